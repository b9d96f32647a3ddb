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
