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
  const char *display_name;
  const char *window_title;    // null or empty: display name + " (Recompiled)"
  const char *launcher_title;  // null or empty: display name + " — Launcher"
  const char *region;
  const char *rom_file_name;
  const char *rom_sha256_hex;
  const char *rom_crc32_hex;
  const char *game_id;
  const char *version;     // null: "dev"
  const char *env_prefix;  // second spelling of the host's switches
  const void *unused11;
  const char *default_config_text;  // null: the generated config.ini
  const RtlGameInfo *game_info;
  int unused14;
  const void *unused15;
  double simulation_hz;  // not positive: 60.098811862
  int frame_width;       // not positive: 256
  int frame_height;      // not positive: 224
  int widescreen;        // the frame may be up to 800 wide with side columns
  int state_menu_defaults;
  int unused21;
  SpcPlayer *(*spc_player_create)();
  const void *unused23;
  void (*post_config)();
  void (*rom_loaded)(uint8_t *image, uint32_t size);
  void (*after_load_or_reset)();
  void (*pre_frame)();
  void (*frame_stats)(const DesktopFrameStats *stats);
  int (*catch_up)();
  void (*prepare_frame)(int drawable_w, int drawable_h, int *width, int *height);
  void (*draw_before)(int frame);
  void (*draw_after)(uint32_t *pixels, int frame);
  int (*compose)(uint32_t *dst, size_t dst_pitch, const uint32_t *src, int w, int h, double alpha);
  double (*presentation_hz)(double display_hz);
  int (*window_base_width)(int frame_width);
  int (*window_base_height)();
  void (*viewport)(int w, int h, int out_w, int out_h, DesktopRect *dst);
  const void *unused38[5];
  int unused38_int;
  int rewind_keys;
  int ingame_launcher;
  const void *unused41[3];
  void (*shutdown)();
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
