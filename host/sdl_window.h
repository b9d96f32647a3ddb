// The window as SDL3 has it, over SDL2: creation, size and place, its state,
// the display it is on, and the hit test of a borderless window.
#pragma once

#include <cstdint>

struct SDL_Window;

struct SdlRect {
  int x, y, w, h;
};
struct SdlPoint {
  int x, y;
};

enum class SdlHitTestResult {
  kNormal,
  kDraggable,
  kResizeTopLeft,
  kResizeTop,
  kResizeTopRight,
  kResizeRight,
  kResizeBottomRight,
  kResizeBottom,
  kResizeBottomLeft,
  kResizeLeft,
};
using SdlHitTest = SdlHitTestResult (*)(SDL_Window *window, const SdlPoint *point, void *data);

struct SdlWindowOptions {
  bool resizable, fullscreen, borderless, opengl;
};

// Centred on the primary display; null when it cannot be made.
SDL_Window *sdl_create_window(const char *title, int w, int h, SdlWindowOptions options);
void sdl_destroy_window(SDL_Window *window);
bool sdl_get_window_size(SDL_Window *window, int *w, int *h);
void sdl_set_window_size(SDL_Window *window, int w, int h);
void sdl_set_window_position(SDL_Window *window, int x, int y);
void sdl_center_window(SDL_Window *window);
bool sdl_window_is_fullscreen(SDL_Window *window);
bool sdl_window_is_minimized(SDL_Window *window);
bool sdl_window_is_maximized(SDL_Window *window);
bool sdl_window_is_borderless(SDL_Window *window);
void sdl_set_window_bordered(SDL_Window *window, bool bordered);
// The frame around the client area; false when the window system cannot tell.
bool sdl_get_window_borders_size(SDL_Window *window, int *top, int *left, int *bottom, int *right);
// The usable area of the window's display (without task bars).
bool sdl_get_window_display_usable_bounds(SDL_Window *window, SdlRect *bounds);
// The same for the primary display, where new windows are centred.
bool sdl_get_primary_display_usable_bounds(SdlRect *bounds);
// The refresh rate of the window's display; false when unknown.
bool sdl_get_window_display_refresh_rate(SDL_Window *window, double *hz);
// Full screen at the desktop's resolution, or back to the window.
void sdl_set_window_fullscreen(SDL_Window *window, bool fullscreen);
// The mouse cursor shown or hidden.
void sdl_show_cursor(bool shown);
bool sdl_set_window_hit_test(SDL_Window *window, SdlHitTest callback, void *data);

// The mouse pointer in desktop coordinates.
void sdl_get_global_mouse_state(int *x, int *y);
// Either Ctrl key is held.
bool sdl_ctrl_held();
