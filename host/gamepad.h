// Gamepads and the keyboard's share of the input word: the two pad slots
// with hot-plugging, button commands, the left stick as a d-pad, the
// triggers as buttons, and the button chords (pad gestures) that open the
// host's overlays.
#pragma once

#include <cstdint>

#include "host/sdl_events.h"
#include "host/sdl_gamepad.h"

// The input word: bits 0-11 player 1 (B, Y, Select, Start, Up, Down, Left,
// Right, A, X, L, R), 12-23 player 2 in the same order, 30 and 31 the
// players' connected flags.
constexpr uint32_t kInputSelect = 1u << 2;
constexpr uint32_t kInputR = 1u << 11;
constexpr int kInputPlayer2Shift = 12;
constexpr uint32_t kInputDpadMaskP1 = 0xF0;
constexpr uint32_t kInputConnectedP1 = 1u << 30;
constexpr uint32_t kInputConnectedP2 = 1u << 31;

// Input-word bit of controller commands 1-12 (Up, Down, Left, Right, Select,
// Start, A, B, X, Y, L, R); 13-24 add kInputPlayer2Shift.
inline constexpr uint8_t kKbdRemap[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};
// The input-word bit of a controller command (1-24); 0 for any other.
constexpr uint32_t InputBitForCommand(int command) {
  if (command < 1 || command > 24) return 0;
  return command <= 12 ? 1u << kKbdRemap[command - 1] : 1u << (kKbdRemap[command - 13] + kInputPlayer2Shift);
}

// Held-mask bits of the triggers, which act as buttons 15 and 16.
constexpr int kPadButtonLeftTrigger = 15;
constexpr int kPadButtonRightTrigger = 16;
constexpr int kPadButtonCount = 17;
constexpr uint32_t kPadHeldLeftStick = 1u << 7;
constexpr uint32_t kPadHeldRightStick = 1u << 8;

struct GamepadSlot {
  uint32_t held;                      // bit n while button n is down
  int32_t instance;                   // kSdlJoystickNone: free
  SdlJoystick *joystick;              // a raw joystick the slot opened itself
  uint8_t raw;                        // 1 for a raw (non-gamepad) joystick
  uint8_t player;                     // the slot's own index
  uint8_t stick_direction;            // d-pad bits 0x10 up, 0x20 down, 0x40 left, 0x80 right
  uint16_t command[kPadButtonCount];  // bound when the button went down
  int16_t stick_x, stick_y;
};

struct PadGesture {
  uint16_t buttons;       // player-1 input-word bits that must all be held
  uint32_t stick_clicks;  // held bits of pad slot 0 that must be held
  uint8_t enabled;
  uint8_t latched;        // the chord was complete at the last test
};

// Keyboard controller bits (the main loop rebuilds them every frame) and
// gamepad controller bits.
extern uint32_t g_input_state;
extern uint32_t g_pad_buttons;
extern GamepadSlot g_gamepad[2];
extern PadGesture g_rewind_gesture;
extern PadGesture g_launcher_gesture;
// Set by the main loop while an overlay loop runs: pad hotkeys are ignored.
extern bool g_overlay_modal;

// Offer a newly seen device to the slots.
void OpenOneGamepad(SdlJoystickId id);
void OpenOneJoystick(SdlJoystickId id);
// True for every joystick and gamepad event, handled or not.
bool HandleDeviceEvent(const SdlEvent &event);
// One button change of a slot; button 0-16.
void HandleGamepadInput(int slot, int button, bool pressed);
// One axis change of a slot.
void HandleGamepadAxisInput(int slot, int axis, int16_t value);

// The d-pad bits of a left-stick position with the dead zone in axis units.
uint8_t GamepadStickDirection(int16_t x, int16_t y, int32_t dead_zone);

// Start-up: lists the devices SDL reports on standard output and offers
// each to OpenOneGamepad.
void GamepadListDevices();

// The self-test pad: a virtual gamepad named name, opened as a joystick
// for driving its buttons. While it exists the slots take no other device
// and it takes slot 0. Null when it could not be attached.
SdlJoystick *GamepadAttachSelftestPad(const char *name);

inline constexpr char kRewindGestureDefault[] = "Select+R3";
inline constexpr char kLauncherGestureDefault[] = "Select+L3";
// Sets a gesture from its configured text, falling back to default_text
// when it is empty or unusable; "none" disables it. Messages name tag and key.
void PadGestureConfigure(PadGesture *gesture, const char *text, const char *default_text, const char *tag,
                         const char *key);
// Adds the buttons of text to gesture and its stick clicks to *stick_clicks;
// the number of words recognised, -1 when one was unknown.
int PadGestureParse(const char *text, PadGesture *gesture, uint32_t *stick_clicks, const char *tag, const char *key);
// Once per main-loop iteration with keyboard | pad buttons | pad-1 stick
// direction: true on the iteration where the chord becomes complete.
bool PadGestureFires(PadGesture *gesture, uint32_t buttons);

// Back to program start: slots free, no buttons, gestures cleared, no
// self-test pad. SDL's devices and handles are left to SDL's shut-down.
void GamepadReset();
