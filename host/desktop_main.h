// The desktop program: the title's descriptor, the host state start-up
// establishes, and tarvix_desktop_main, which owns start-up, the main loop
// and shut-down.
#pragma once

#include <cstddef>
#include <cstdint>

struct RtlGameInfo;
struct SDL_Window;

struct DesktopRect {
  int x, y, w, h;
};

// What a title hands the host; read-only, kept in g_game for the whole run.
// Null hooks are absent.
struct DesktopDescriptor {
  const char *display_name = nullptr;    // required
  const char *window_title = nullptr;    // null or empty: display name + " (Recompiled)"
  const char *launcher_title = nullptr;  // null or empty: display name + " — Launcher"
  const char *region = nullptr;
  const char *rom_file_name = nullptr;  // tried beside the executable, then in the working directory
  const char *rom_sha256_hex = nullptr;
  const char *rom_crc32_hex = nullptr;
  const char *game_id = nullptr;
  const char *version = nullptr;     // null: "dev"
  const char *env_prefix = nullptr;  // second spelling of the host's switches
  const char *default_config_text = nullptr;  // null: the generated config.ini
  const RtlGameInfo *game_info = nullptr;     // required
  double simulation_hz = 0;             // not positive: 60.098811862
  int frame_width = 0;                  // not positive: 256
  int frame_height = 0;                 // not positive: 224
  int widescreen = 0;           // the picture may be widened up to 800 columns
  int state_menu_defaults = 0;  // the save-state browser's key defaults apply
  void (*post_config)() = nullptr;
  void (*rom_loaded)(uint8_t *image, uint32_t size) = nullptr;
  void (*after_load_or_reset)() = nullptr;
  void (*pre_frame)() = nullptr;
  void (*frame_stats)(const struct DesktopFrameStats *stats) = nullptr;
  int (*catch_up)() = nullptr;
  void (*prepare_frame)(int drawable_w, int drawable_h, int *width, int *height) = nullptr;
  void (*draw_before)(int frame) = nullptr;
  void (*draw_after)(uint32_t *pixels, int frame) = nullptr;
  int (*compose)(uint32_t *dst, size_t dst_pitch, const uint32_t *src, int w, int h, double alpha) = nullptr;
  double (*presentation_hz)(double display_hz) = nullptr;
  int (*window_base_width)(int frame_width) = nullptr;
  int (*window_base_height)() = nullptr;
  void (*viewport)(int w, int h, int out_w, int out_h, DesktopRect *dst) = nullptr;
  int rewind_keys = 0;      // the [Rewind] keys and defaults apply
  int ingame_launcher = 0;  // the in-game launcher hotkey and gesture are armed
  void (*shutdown)() = nullptr;
};

// The per-frame record of the descriptor's frame_stats hook.
struct DesktopFrameStats {
  uint32_t frame;
  double seconds_since_start;
  double seconds_this_frame;
  int32_t output_rate;  // 0 without audio
};

constexpr double kDesktopDefaultSimulationHz = 60.098811862;
constexpr int kDesktopMaxFrameWidth = 800;

// Host state start-up establishes.
extern const DesktopDescriptor *g_game;
extern int g_snes_width, g_snes_height;
extern double g_simulation_hz;
extern int g_ws_extra;
extern bool g_ws_active;
extern uint8_t g_rom_sha256[32];
extern uint32_t g_rom_crc32;
extern int g_rom_identity_ok;
extern int g_ppu_render_flags;  // bit 0 NewRenderer, bit 3 NoSpriteLimits
extern uint32_t g_win_flags;
extern uint8_t g_current_window_scale;
extern SDL_Window *g_window;
extern char g_launcher_title[128];

// The process exit code: 0 normal (also after --help), 1 start-up failure or
// failed relaunch, 2 bad descriptor or arguments, 3 failed script.
int tarvix_desktop_main(const DesktopDescriptor *game, int argc, char **argv);

// Start-up pieces, apart for tests.
// Window scale from [Graphics] WindowScale: 0 gives 2, above 10 gives 10.
uint8_t tarvix_window_scale(uint8_t configured);
// The [Sound] settings made sane, and the mixer volume set.
void tarvix_sanitize_audio_settings();
// TARVIX_DEBUG_PORT: true when unset, empty or a whole number 1..65535.
bool tarvix_debug_port_valid(const char *text);
// The window size at start-up: [Graphics] WindowSize, else the base size
// times the scale.
void tarvix_initial_window_size(int *width, int *height);
