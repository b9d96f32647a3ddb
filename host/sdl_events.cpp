/*
 * Translates SDL2 events into the SdlEvent form and keeps a bool copy of the keyboard state.
 * sdl_poll_event takes one SDL event, zeroes the output and fills only the fields that its kind
 * uses. Device events are named by instance id, other gamepad and joystick events carry
 * kSdlJoystickNone, and anything unlisted becomes kOther. The keyboard state comes from SDL or,
 * once sdl_set_keyboard_source has set a source, from that source instead.
 */
#include "host/sdl_events.h"

#include <SDL.h>

namespace {

// Shared buffer that each sdl_get_keyboard_state call overwrites; callers receive a pointer to it.
bool s_keyboard[kSdlScancodeCount];
SdlKeyboardSource s_keyboard_source = nullptr;

using T = SdlEventType;

void set_device_event(SdlEvent *event, SdlEventType type, SdlJoystickId which, int button = 0, int axis = 0,
                      int16_t value = 0) {
  event->type = type;
  event->which = which;
  event->button = button;
  event->axis = axis;
  event->axis_value = value;
}

}  // namespace

bool sdl_poll_event(SdlEvent *event) {
  SDL_Event e;
  if (!SDL_PollEvent(&e)) return false;
  *event = SdlEvent{};
  switch (e.type) {
    case SDL_QUIT:
      event->type = SdlEventType::kQuit;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      event->type = e.type == SDL_KEYDOWN ? SdlEventType::kKeyDown : SdlEventType::kKeyUp;
      event->key = SdlKeycode(e.key.keysym.sym);
      event->mod = SdlKeymod(e.key.keysym.mod);
      event->repeat = e.key.repeat != 0;
      break;
    case SDL_MOUSEBUTTONDOWN:
      event->type = SdlEventType::kMouseButtonDown;
      event->button = e.button.button;
      event->clicks = e.button.clicks;
      break;
    case SDL_MOUSEWHEEL:
      event->type = SdlEventType::kMouseWheel;
      // Flipped wheels report the opposite sign, so the value is negated here to keep positive
      // meaning away from the user.
      event->wheel_y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -float(e.wheel.y) : float(e.wheel.y);
      break;
    // SDL2 names a newly added device by its index in the device list.
    case SDL_CONTROLLERDEVICEADDED:
      set_device_event(event, T::kGamepadAdded, SDL_JoystickGetDeviceInstanceID(e.cdevice.which));
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      // Removal events already carry the instance id, so no lookup is needed.
      set_device_event(event, T::kGamepadRemoved, e.cdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      set_device_event(event, e.type == SDL_CONTROLLERBUTTONDOWN ? T::kGamepadButtonDown : T::kGamepadButtonUp,
                       e.cbutton.which, e.cbutton.button);
      break;
    case SDL_CONTROLLERAXISMOTION:
      set_device_event(event, T::kGamepadAxisMotion, e.caxis.which, 0, e.caxis.axis, e.caxis.value);
      break;
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_CONTROLLERTOUCHPADDOWN:
    case SDL_CONTROLLERTOUCHPADMOTION:
    case SDL_CONTROLLERTOUCHPADUP:
    case SDL_CONTROLLERSENSORUPDATE:
      set_device_event(event, T::kGamepadOther, kSdlJoystickNone);
      break;
    case SDL_JOYDEVICEADDED:
      set_device_event(event, T::kJoystickAdded, SDL_JoystickGetDeviceInstanceID(e.jdevice.which));
      break;
    case SDL_JOYDEVICEREMOVED:
      set_device_event(event, T::kJoystickRemoved, e.jdevice.which);
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      set_device_event(event, e.type == SDL_JOYBUTTONDOWN ? T::kJoystickButtonDown : T::kJoystickButtonUp,
                       e.jbutton.which, e.jbutton.button);
      break;
    case SDL_JOYAXISMOTION:
      set_device_event(event, T::kJoystickAxisMotion, e.jaxis.which, 0, e.jaxis.axis, e.jaxis.value);
      break;
    case SDL_JOYBALLMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBATTERYUPDATED:
      set_device_event(event, T::kJoystickOther, kSdlJoystickNone);
      break;
    default:
      event->type = SdlEventType::kOther;
      break;
  }
  return true;
}

const bool *sdl_get_keyboard_state() {
  // A set source replaces SDL's state entirely, and s_keyboard is then left untouched.
  if (s_keyboard_source) return s_keyboard_source();
  int count = 0;
  const Uint8 *state = SDL_GetKeyboardState(&count);
  // Entries past SDL's count read false, and so do all entries when SDL gives no state.
  for (int i = 0; i < kSdlScancodeCount; ++i) s_keyboard[i] = state && i < count && state[i] != 0;
  return s_keyboard;
}

SdlKeymod sdl_get_mod_state() { return SdlKeymod(SDL_GetModState()); }

void sdl_set_keyboard_source(SdlKeyboardSource source) { s_keyboard_source = source; }
