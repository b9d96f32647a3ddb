/*
 * Thin pass-throughs from the SDL3-style init calls to SDL2.
 */
#include "host/sdl_init.h"

#include <SDL.h>

// The constants must equal SDL2's, so flags pass to SDL_Init unchanged.
static_assert(SDL_INIT_AUDIO == kSdlInitAudio && SDL_INIT_VIDEO == kSdlInitVideo &&
              SDL_INIT_GAMECONTROLLER == kSdlInitGamepad);

bool sdl_set_hint(const char *name, const char *value) { return SDL_SetHint(name, value) == SDL_TRUE; }

void sdl_set_main_ready() { SDL_SetMainReady(); }

// SDL2 needs the joystick subsystem named beside the game controllers.
bool sdl_init(SdlInitFlags flags) {
  // Example: kSdlInitGamepad alone reaches SDL_Init with the joystick flag added.
  if (flags & kSdlInitGamepad) flags |= SDL_INIT_JOYSTICK;
  return SDL_Init(flags) == 0;
}

void sdl_quit() { SDL_Quit(); }

const char *sdl_get_error() { return SDL_GetError(); }

const char *sdl_get_current_video_driver() { return SDL_GetCurrentVideoDriver(); }

const char *sdl_get_current_audio_driver() { return SDL_GetCurrentAudioDriver(); }
