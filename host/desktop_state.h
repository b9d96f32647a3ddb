// The title's descriptor and the host state that start-up establishes and the
// main loop and presentation share (main thread only).
#pragma once

#include <cstddef>
#include <cstdint>

struct RtlGameInfo;
struct SDL_Window;
struct SpcPlayer;

// Where the frame lands inside the renderer's output.
struct DesktopRect {
  int x, y, w, h;
};

// Statistics of one simulated frame for the descriptor's frame_stats hook.
struct DesktopFrameStats {
  uint32_t frame;
  double seconds_since_start;
  double seconds_this_frame;
  int32_t output_rate;  // 0 without audio
};

// Read-only, in static data; the host never writes it. Fields the host does
// not read are kept as placeholders so a title's initialiser keeps its order.
struct DesktopDescriptor {
  const char *display_name = nullptr;
  const char *window_title = nullptr;    // null or empty: display name + " (Recompiled)"
  const char *launcher_title = nullptr;  // null or empty: display name + " — Launcher"
  const char *region = nullptr;
  const char *rom_file_name = nullptr;
  const char *rom_sha256_hex = nullptr;
  const char *rom_crc32_hex = nullptr;
  const char *game_id = nullptr;
  const char *version = nullptr;     // null: "dev"
  const char *env_prefix = nullptr;  // second spelling of the host's switches
  const void *unused11 = nullptr;
  const char *default_config_text = nullptr;  // null: the generated config.ini
  const RtlGameInfo *game_info = nullptr;
  int unused14 = 0;
  const void *unused15 = nullptr;
  double simulation_hz = 0;  // not positive: 60.098811862
  int frame_width = 0;       // not positive: 256
  int frame_height = 0;      // not positive: 224
  int widescreen = 0;        // the frame may be up to 800 wide with side columns
  int state_menu_defaults = 0;
  int unused21 = 0;
  SpcPlayer *(*spc_player_create)() = nullptr;
  const void *unused23 = nullptr;
  void (*post_config)() = nullptr;
  void (*rom_loaded)(uint8_t *image, uint32_t size) = nullptr;
  void (*after_load_or_reset)() = nullptr;
  void (*pre_frame)() = nullptr;
  void (*frame_stats)(const DesktopFrameStats *stats) = nullptr;
  int (*catch_up)() = nullptr;
  void (*prepare_frame)(int drawable_w, int drawable_h, int *width, int *height) = nullptr;
  void (*draw_before)(int frame) = nullptr;
  void (*draw_after)(uint32_t *pixels, int frame) = nullptr;
  int (*compose)(uint32_t *dst, size_t dst_pitch, const uint32_t *src, int w, int h, double alpha) = nullptr;
  double (*presentation_hz)(double display_hz) = nullptr;
  int (*window_base_width)(int frame_width) = nullptr;
  int (*window_base_height)() = nullptr;
  void (*viewport)(int w, int h, int out_w, int out_h, DesktopRect *dst) = nullptr;
  const void *unused38[5] = {};
  int unused38_int = 0;
  int rewind_keys = 0;
  int ingame_launcher = 0;
  const void *unused41[3] = {};
  void (*shutdown)() = nullptr;
};

extern const DesktopDescriptor *g_game;
extern SDL_Window *g_window;

// The current frame size; every frame preparation sets it.
extern int g_snes_width, g_snes_height;
// Guest frames per second.
extern double g_simulation_hz;
// Extra columns on each side of a widescreen frame, and whether there are any.
extern int g_ws_extra;
extern bool g_ws_active;
// The window's scale; the WindowBigger and WindowSmaller commands change it.
extern uint8_t g_current_window_scale;
// The frame a window system adds around a window, when it cannot tell.
struct WindowFrame {
  int top, left, bottom, right;
};
inline constexpr WindowFrame kWindowFrameGuess = {31, 1, 1, 1};
// Bit 0 the line renderer, bit 3 no sprite limit per line.
extern int g_ppu_render_flags;
constexpr int kPpuRenderLineRenderer = 1 << 0;
constexpr int kPpuRenderNoSpriteLimits = 1 << 3;

// The simulated-frame counter after the last simulated frame: stamps
// screenshots, the present log and the timing records.
extern uint32_t g_present_frame;
// Interpolation factor handed to the compose hook; the loop sets it.
extern double g_present_alpha;

// Window size at scale 1: the descriptor's hooks, else (frame width * 5 + 2) / 4 by 240.
int desktop_window_base_width();
int desktop_window_base_height();

// After a state was loaded or the console reset: the descriptor's
// after_load_or_reset hook, then a pacing-clock reset is requested.
void desktop_after_load_or_reset();
