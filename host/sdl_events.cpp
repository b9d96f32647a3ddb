#include "host/sdl_events.h"

#include <SDL.h>

namespace {

bool s_keyboard[kSdlScancodeCount];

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
      event->wheel_y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -float(e.wheel.y) : float(e.wheel.y);
      break;
    case SDL_CONTROLLERDEVICEADDED:
      event->type = SdlEventType::kGamepadAdded;
      event->which = SDL_JoystickGetDeviceInstanceID(e.cdevice.which);  // SDL2 gives the device index
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      event->type = SdlEventType::kGamepadRemoved;
      event->which = e.cdevice.which;
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      event->type =
          e.type == SDL_CONTROLLERBUTTONDOWN ? SdlEventType::kGamepadButtonDown : SdlEventType::kGamepadButtonUp;
      event->which = e.cbutton.which;
      event->button = e.cbutton.button;
      break;
    case SDL_CONTROLLERAXISMOTION:
      event->type = SdlEventType::kGamepadAxisMotion;
      event->which = e.caxis.which;
      event->axis = e.caxis.axis;
      event->axis_value = e.caxis.value;
      break;
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_CONTROLLERTOUCHPADDOWN:
    case SDL_CONTROLLERTOUCHPADMOTION:
    case SDL_CONTROLLERTOUCHPADUP:
    case SDL_CONTROLLERSENSORUPDATE:
      event->type = SdlEventType::kGamepadOther;
      break;
    case SDL_JOYDEVICEADDED:
      event->type = SdlEventType::kJoystickAdded;
      event->which = SDL_JoystickGetDeviceInstanceID(e.jdevice.which);
      break;
    case SDL_JOYDEVICEREMOVED:
      event->type = SdlEventType::kJoystickRemoved;
      event->which = e.jdevice.which;
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      event->type = e.type == SDL_JOYBUTTONDOWN ? SdlEventType::kJoystickButtonDown : SdlEventType::kJoystickButtonUp;
      event->which = e.jbutton.which;
      event->button = e.jbutton.button;
      break;
    case SDL_JOYAXISMOTION:
      event->type = SdlEventType::kJoystickAxisMotion;
      event->which = e.jaxis.which;
      event->axis = e.jaxis.axis;
      event->axis_value = e.jaxis.value;
      break;
    case SDL_JOYBALLMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBATTERYUPDATED:
      event->type = SdlEventType::kJoystickOther;
      break;
    default:
      event->type = SdlEventType::kOther;
      break;
  }
  return true;
}

const bool *sdl_get_keyboard_state() {
  int count = 0;
  const Uint8 *state = SDL_GetKeyboardState(&count);
  for (int i = 0; i < kSdlScancodeCount; ++i) s_keyboard[i] = state && i < count && state[i] != 0;
  return s_keyboard;
}

SdlKeymod sdl_get_mod_state() { return SdlKeymod(SDL_GetModState()); }
