// Game controllers and raw joysticks as SDL3 has them, over SDL2: devices are
// named by their instance id everywhere, including the added events, and a
// virtual gamepad can be attached and driven in code.
#pragma once

#include <cstdint>

// An instance id names one connection of one device; -1 names none.
using SdlJoystickId = int32_t;
constexpr SdlJoystickId kSdlJoystickNone = -1;

struct SdlGamepad;
struct SdlJoystick;

// Gamepad buttons in SDL's order; the trigger axes.
constexpr int kSdlGamepadButtonSouth = 0;
constexpr int kSdlGamepadButtonBack = 4;
constexpr int kSdlGamepadButtonLeftStick = 7;
constexpr int kSdlGamepadButtonRightStick = 8;
constexpr int kSdlGamepadButtonRightShoulder = 10;
constexpr int kSdlGamepadButtonDpadUp = 11;
constexpr int kSdlGamepadButtonCount = 15;
constexpr int kSdlGamepadAxisLeftX = 0;
constexpr int kSdlGamepadAxisLeftY = 1;
constexpr int kSdlGamepadAxisLeftTrigger = 4;
constexpr int kSdlGamepadAxisRightTrigger = 5;

// The connected devices: up to capacity ids stored, the number connected
// returned.
int sdl_get_joysticks(SdlJoystickId *ids, int capacity);
bool sdl_is_gamepad(SdlJoystickId id);
// Null for an id that is not connected.
const char *sdl_get_joystick_name_for_id(SdlJoystickId id);

// Null on failure (sdl_get_error says why).
SdlGamepad *sdl_open_gamepad(SdlJoystickId id);
void sdl_close_gamepad(SdlGamepad *gamepad);
SdlJoystickId sdl_get_gamepad_id(SdlGamepad *gamepad);
const char *sdl_get_gamepad_name(SdlGamepad *gamepad);
// -1 when the device has none.
int sdl_get_gamepad_player_index(SdlGamepad *gamepad);

SdlJoystick *sdl_open_joystick(SdlJoystickId id);
void sdl_close_joystick(SdlJoystick *joystick);
SdlJoystickId sdl_get_joystick_id(SdlJoystick *joystick);
const char *sdl_get_joystick_name(SdlJoystick *joystick);
void sdl_set_joystick_player_index(SdlJoystick *joystick, int player_index);

// A virtual device, of the gamepad type or a plain joystick; kSdlJoystickNone
// on failure.
SdlJoystickId sdl_attach_virtual_joystick(const char *name, int axes, int buttons, bool gamepad);
bool sdl_detach_virtual_joystick(SdlJoystickId id);
// The change reaches the event queue at the next event pump.
bool sdl_set_joystick_virtual_button(SdlJoystick *joystick, int button, bool down);
