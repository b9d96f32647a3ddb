/*
 * Fills the caller's record with the SDL version the headers declare (the SDL_VERSION macro) and
 * the one loaded at run time (SDL_GetVersion), plus the current driver names.
 */
#include "host/sdl_version.h"

#include <SDL.h>

void sdl_report_versions(SdlVersions *out) {
  SDL_version compiled;
  SDL_VERSION(&compiled);
  SDL_version linked;
  SDL_GetVersion(&linked);
  out->compiled[0] = compiled.major;
  out->compiled[1] = compiled.minor;
  out->compiled[2] = compiled.patch;
  out->linked[0] = linked.major;
  out->linked[1] = linked.minor;
  out->linked[2] = linked.patch;
  const char *video = SDL_GetCurrentVideoDriver();
  const char *audio = SDL_GetCurrentAudioDriver();
  out->video_driver = video ? video : "(none)";
  out->audio_driver = audio ? audio : "(none)";
}
