/*
 * Puts SDL2's window calls behind SDL3-style functions: creation from an options record, size and
 * position, full-screen and border state, cursor, display bounds, refresh rate and a hit test for
 * a borderless window. Queries that test for a null window return false, and setters that test for
 * it do nothing. Size, position and centring pass straight to SDL. The hit test is kept in one
 * file-level pointer that a fixed SDL2 callback reads, so one callback serves the whole process.
 */
#include "host/sdl_window.h"

#include <SDL.h>

namespace {

// One hit test per process: the host has one window.
SdlHitTest s_hit_test = nullptr;

// SDL2 calls this with its own point type. It copies the point and maps our result to SDL2's one
// case at a time. It is registered only while a non-null callback is stored, so s_hit_test is set
// when it runs.
SDL_HitTestResult forward_hit_test(SDL_Window *window, const SDL_Point *point, void *data) {
  const SdlPoint at{point->x, point->y};
  switch (s_hit_test(window, &at, data)) {
    case SdlHitTestResult::kNormal: return SDL_HITTEST_NORMAL;
    case SdlHitTestResult::kDraggable: return SDL_HITTEST_DRAGGABLE;
    case SdlHitTestResult::kResizeTopLeft: return SDL_HITTEST_RESIZE_TOPLEFT;
    case SdlHitTestResult::kResizeTop: return SDL_HITTEST_RESIZE_TOP;
    case SdlHitTestResult::kResizeTopRight: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case SdlHitTestResult::kResizeRight: return SDL_HITTEST_RESIZE_RIGHT;
    case SdlHitTestResult::kResizeBottomRight: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case SdlHitTestResult::kResizeBottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case SdlHitTestResult::kResizeBottomLeft: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case SdlHitTestResult::kResizeLeft: return SDL_HITTEST_RESIZE_LEFT;
  }
  // Reached only for a value outside the named cases; such a value gets ordinary behaviour.
  return SDL_HITTEST_NORMAL;
}

// A null window reads as having no flag set.
bool has_flag(SDL_Window *window, Uint32 flag) { return window && (SDL_GetWindowFlags(window) & flag) != 0; }

}  // namespace

SDL_Window *sdl_create_window(const char *title, int w, int h, SdlWindowOptions options) {
  Uint32 flags = 0;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  // The desktop variant, so entering full screen keeps the display's current mode.
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (options.borderless) flags |= SDL_WINDOW_BORDERLESS;
  if (options.opengl) flags |= SDL_WINDOW_OPENGL;
  return SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
}

void sdl_destroy_window(SDL_Window *window) {
  if (window) SDL_DestroyWindow(window);
}

bool sdl_get_window_size(SDL_Window *window, int *w, int *h) {
  if (!window) return false;
  SDL_GetWindowSize(window, w, h);
  return true;
}

void sdl_set_window_size(SDL_Window *window, int w, int h) { SDL_SetWindowSize(window, w, h); }

void sdl_set_window_position(SDL_Window *window, int x, int y) { SDL_SetWindowPosition(window, x, y); }

void sdl_center_window(SDL_Window *window) {
  SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

bool sdl_window_is_fullscreen(SDL_Window *window) { return has_flag(window, SDL_WINDOW_FULLSCREEN); }
bool sdl_window_is_minimized(SDL_Window *window) { return has_flag(window, SDL_WINDOW_MINIMIZED); }
bool sdl_window_is_maximized(SDL_Window *window) { return has_flag(window, SDL_WINDOW_MAXIMIZED); }

void sdl_set_window_fullscreen(SDL_Window *window, bool fullscreen) {
  // The same desktop variant as at creation; 0 returns to a window.
  if (window) SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void sdl_show_cursor(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

bool sdl_window_is_borderless(SDL_Window *window) {
  return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) != 0;
}

void sdl_set_window_bordered(SDL_Window *window, bool bordered) {
  if (window) SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
}

bool sdl_get_window_borders_size(SDL_Window *window, int *top, int *left, int *bottom, int *right) {
  return window && SDL_GetWindowBordersSize(window, top, left, bottom, right) == 0;
}

namespace {
bool display_usable_bounds(int display, SdlRect *bounds) {
  SDL_Rect rect;
  // A negative index fails here without calling SDL. Such an index is passed for a null window or
  // returned by SDL_GetWindowDisplayIndex on failure. On failure *bounds is left unchanged.
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &rect) != 0) return false;
  *bounds = {rect.x, rect.y, rect.w, rect.h};
  return true;
}
}  // namespace

bool sdl_get_window_display_usable_bounds(SDL_Window *window, SdlRect *bounds) {
  return display_usable_bounds(window ? SDL_GetWindowDisplayIndex(window) : -1, bounds);
}

// Index 0 is SDL2's primary display.
bool sdl_get_primary_display_usable_bounds(SdlRect *bounds) { return display_usable_bounds(0, bounds); }

bool sdl_get_window_display_refresh_rate(SDL_Window *window, double *hz) {
  const int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
  SDL_DisplayMode mode;
  // A rate of 0 or less, which SDL2 gives when it does not know one, counts as unknown, and *hz is
  // left untouched.
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) return false;
  *hz = mode.refresh_rate;
  return true;
}

bool sdl_set_window_hit_test(SDL_Window *window, SdlHitTest callback, void *data) {
  // The pointer is stored before SDL is asked, so it stays stored even if SDL refuses. Passing
  // null removes the forwarder from SDL.
  s_hit_test = callback;
  return SDL_SetWindowHitTest(window, callback ? forward_hit_test : nullptr, data) == 0;
}

void sdl_get_global_mouse_state(int *x, int *y) { SDL_GetGlobalMouseState(x, y); }

// KMOD_CTRL covers both the left and right Ctrl bits.
bool sdl_ctrl_held() { return (SDL_GetModState() & KMOD_CTRL) != 0; }
