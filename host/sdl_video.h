// Windows as SDL3 has them, over SDL2: creation with SDL3's flag values,
// size, border and the refresh rate of the window's display.
#pragma once

#include <cstdint>

struct SDL_Window;

using SdlWindowFlags = uint64_t;
constexpr SdlWindowFlags kSdlWindowFullscreen = 0x1;  // full screen on the desktop's mode
constexpr SdlWindowFlags kSdlWindowOpenGL = 0x2;
constexpr SdlWindowFlags kSdlWindowBorderless = 0x10;
constexpr SdlWindowFlags kSdlWindowResizable = 0x20;
constexpr SdlWindowFlags kSdlWindowMinimized = 0x40;
constexpr SdlWindowFlags kSdlWindowMaximized = 0x80;

// Centred on the primary display; null on failure (see sdl_get_error).
SDL_Window *sdl_create_window(const char *title, int width, int height, SdlWindowFlags flags);
void sdl_destroy_window(SDL_Window *window);
SdlWindowFlags sdl_get_window_flags(SDL_Window *window);
bool sdl_get_window_size(SDL_Window *window, int *width, int *height);
bool sdl_set_window_bordered(SDL_Window *window, bool bordered);
// The refresh rate of the display the window is on; 0 when unknown.
float sdl_get_window_display_refresh_rate(SDL_Window *window);
