/*
 * Defines the host state that start-up, the loop and presentation share, and the window-size and
 * post-load helpers, each deferring to the title descriptor's hook when g_game supplies one.
 */
#include "host/desktop_state.h"

#include "host/desktop_loop.h"

const DesktopDescriptor *g_game = nullptr;
SDL_Window *g_window = nullptr;
int g_snes_width = 256, g_snes_height = 224;
double g_simulation_hz = 60.098811862;
int g_ws_extra = 0;
bool g_ws_active = false;
uint8_t g_current_window_scale = 2;
int g_ppu_render_flags = 0;
uint32_t g_present_frame = 0;
double g_present_alpha = 1.0;

int desktop_window_base_width() {
  if (g_game && g_game->window_base_width) return g_game->window_base_width(g_snes_width);
  // A 256-wide frame gives (1280 + 2) / 4 = 320.
  return (g_snes_width * 5 + 2) / 4;
}

int desktop_window_base_height() {
  if (g_game && g_game->window_base_height) return g_game->window_base_height();
  return 240;
}

void desktop_after_load_or_reset() {
  if (g_game && g_game->after_load_or_reset) g_game->after_load_or_reset();
  g_reset_clock = true;
}
