#include "host/gamepad.h"

uint32_t g_input_state;
uint32_t g_pad_buttons;
GamepadSlot g_gamepad[2];
PadGesture g_rewind_gesture;
PadGesture g_launcher_gesture;
bool g_overlay_modal;

void OpenOneGamepad(SdlJoystickId) {}
void OpenOneJoystick(SdlJoystickId) {}
bool HandleDeviceEvent(const SdlEvent &) { return false; }
void HandleGamepadInput(int, int, bool) {}
void HandleGamepadAxisInput(int, int, int16_t) {}
uint8_t GamepadStickDirection(int16_t, int16_t, int32_t) { return 0; }
void GamepadListDevices() {}
SdlJoystick *GamepadAttachSelftestPad(const char *) { return nullptr; }
void PadGestureConfigure(PadGesture *, const char *, const char *, const char *, const char *) {}
int PadGestureParse(const char *, PadGesture *, uint32_t *, const char *, const char *) { return 0; }
bool PadGestureFires(PadGesture *, uint32_t) { return false; }
void GamepadReset() {}
