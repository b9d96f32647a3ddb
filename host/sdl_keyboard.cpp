/*
 * Maps this program's SDL3-style key and scancode names onto SDL2's calls. The static asserts stop
 * the build if SDL2's values ever differ from the header's constants, which is what lets codes
 * cross between the two by a plain cast.
 */
#include "host/sdl_keyboard.h"

#include <SDL.h>

static_assert(SDLK_SCANCODE_MASK == kSdlkScancodeMask);
static_assert(SDLK_LALT == kSdlkLAlt && SDLK_RSHIFT == kSdlkRShift && SDLK_RCTRL == kSdlkRCtrl);
static_assert(KMOD_LSHIFT == kSdlKmodLShift && KMOD_RCTRL == kSdlKmodRCtrl && KMOD_RALT == kSdlKmodRAlt);
static_assert(SDL_NUM_SCANCODES == kSdlScancodeCount);

// A null name gives 0 without calling SDL.
SdlKeycode sdl_get_key_from_name(const char *name) { return name ? SdlKeycode(SDL_GetKeyFromName(name)) : 0; }

const char *sdl_get_key_name(SdlKeycode key) { return SDL_GetKeyName(SDL_Keycode(key)); }

SdlScancode sdl_get_scancode_from_name(const char *name) {
  return name ? SdlScancode(SDL_GetScancodeFromName(name)) : 0;
}

const char *sdl_get_scancode_name(SdlScancode scancode) {
  // Scancode 0 and anything outside the 512-entry table give "" without reaching SDL.
  if (scancode <= 0 || scancode >= kSdlScancodeCount) return "";
  return SDL_GetScancodeName(SDL_Scancode(scancode));
}
