/*
 * Translates SDL3-style window flag values to SDL2's and back through one table, kFlags, used in
 * both directions, so a new flag needs only a new row.
 */
#include "host/sdl_video.h"

#include <SDL.h>

namespace {

struct FlagPair {
  SdlWindowFlags ours;
  uint32_t sdl2;
};
// Each row pairs one of our bits with SDL2's; our bits without a row are dropped on creation and
// never reported.
constexpr FlagPair kFlags[] = {
    {kSdlWindowFullscreen, SDL_WINDOW_FULLSCREEN_DESKTOP}, {kSdlWindowOpenGL, SDL_WINDOW_OPENGL},
    {kSdlWindowBorderless, SDL_WINDOW_BORDERLESS},         {kSdlWindowResizable, SDL_WINDOW_RESIZABLE},
    {kSdlWindowMinimized, SDL_WINDOW_MINIMIZED},           {kSdlWindowMaximized, SDL_WINDOW_MAXIMIZED},
};

}  // namespace

SDL_Window *sdl_create_window(const char *title, int width, int height, SdlWindowFlags flags) {
  uint32_t sdl2 = 0;
  for (const FlagPair &f : kFlags)
    if (flags & f.ours) sdl2 |= f.sdl2;
  // Both axes are centred; no parameter places the window anywhere else.
  return SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, sdl2);
}

void sdl_destroy_window(SDL_Window *window) {
  if (window) SDL_DestroyWindow(window);
}

SdlWindowFlags sdl_get_window_flags(SDL_Window *window) {
  if (!window) return 0;
  // A row matches only when all its SDL2 bits are set. The extra test lets a window in exclusive
  // full screen, which has SDL_WINDOW_FULLSCREEN without the desktop bit, still report
  // kSdlWindowFullscreen.
  const uint32_t sdl2 = SDL_GetWindowFlags(window);
  SdlWindowFlags flags = 0;
  // Desktop full screen includes the plain full-screen bit.
  for (const FlagPair &f : kFlags)
    if ((sdl2 & f.sdl2) == f.sdl2 || (f.ours == kSdlWindowFullscreen && (sdl2 & SDL_WINDOW_FULLSCREEN))) flags |= f.ours;
  return flags;
}

bool sdl_get_window_size(SDL_Window *window, int *width, int *height) {
  if (!window) return false;
  SDL_GetWindowSize(window, width, height);
  return true;
}

bool sdl_set_window_bordered(SDL_Window *window, bool bordered) {
  if (!window) return false;
  SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
  return true;
}

float sdl_get_window_display_refresh_rate(SDL_Window *window) {
  if (!window) return 0;
  const int display = SDL_GetWindowDisplayIndex(window);
  SDL_DisplayMode mode;
  // 0 also results when SDL cannot find the window's display or read its current mode.
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return float(mode.refresh_rate);
}
