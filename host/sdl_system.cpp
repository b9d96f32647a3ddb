/*
 * Gathers SDL's versions and current driver names for a report. It also shows an error box, but
 * only when the environment names an X11 or Wayland display and SDL_VIDEODRIVER does not force
 * "dummy" or "offscreen".
 */
#include "host/sdl_system.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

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

namespace {

// Reads only environment variables, so it needs no SDL state. An empty DISPLAY or WAYLAND_DISPLAY
// counts as absent, and a forced headless driver overrides both.
bool display_available() {
  const char *driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) return false;
  const char *x11 = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

void sdl_show_error_box(const char *title, const char *message) {
  if (!display_available()) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message, nullptr);
}
