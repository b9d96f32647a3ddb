// Events and keyboard state as SDL3 delivers them, over SDL2: the event kinds
// the main loop handles, the keyboard state as bools indexed by scancode and
// the modifier state. Device events name devices by instance id.
#pragma once

#include "host/sdl_gamepad.h"
#include "host/sdl_keyboard.h"

enum class SdlEventType : uint8_t {
  kOther,
  kQuit,
  kKeyDown,
  kKeyUp,
  kMouseButtonDown,
  kMouseWheel,
  kGamepadAdded,
  kGamepadRemoved,
  kGamepadButtonDown,
  kGamepadButtonUp,
  kGamepadAxisMotion,
  kGamepadOther,  // remapping, touch pads, sensors
  kJoystickAdded,
  kJoystickRemoved,
  kJoystickButtonDown,
  kJoystickButtonUp,
  kJoystickAxisMotion,
  kJoystickOther,  // hats, balls, battery
};
constexpr int kSdlButtonLeft = 1;

struct SdlEvent {
  SdlEventType type;
  SdlKeycode key;  // key events
  SdlKeymod mod;
  bool repeat;
  int button;  // mouse, gamepad and joystick button events
  int clicks;
  float wheel_y;        // mouse wheel: positive away from the user
  SdlJoystickId which;  // gamepad and joystick events
  int axis;             // axis events
  int16_t axis_value;
};

// False when no event is pending.
bool sdl_poll_event(SdlEvent *event);
// kSdlScancodeCount entries, true while the key is down, as of the last
// event pumped; copied at each call.
const bool *sdl_get_keyboard_state();
// Tests hold keys themselves; null restores SDL's keyboard.
using SdlKeyboardSource = const bool *(*)();
void sdl_set_keyboard_source(SdlKeyboardSource source);
SdlKeymod sdl_get_mod_state();
