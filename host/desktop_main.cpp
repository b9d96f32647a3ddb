/*
 * Brings a recompiled game up on the desktop from its descriptor, runs the main loop, and tears
 * everything down again. tarvix_desktop_main checks the descriptor, then start_up works through a
 * fixed order: titles and frame size, the command line, configuration, the launcher's choice of
 * image, SDL, the console, window, renderer and audio, save housekeeping, and finally any saved
 * state. A Session keeps the options, the image path and the image bytes, which shut_down needs to
 * report timing, write the autosave and the battery save, and release audio, renderer, window, SDL
 * and the image. The exported helpers clamp the window scale and audio settings, check the debug
 * port, and size the first window.
 */
#include "host/desktop_main.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/cart.h"
#include "coprocessors/msu1.h"
#include "host/desktop_loop.h"
#include "host/dulm_config.h"
#include "host/frame_dump.h"
#include "host/gamepad.h"
#include "host/overlay_selftest.h"
#include "host/snes_rewind.h"
#include "host/snes_runahead.h"
#include "host/snes_savestate_menu.h"
#include "host/stale_saves.h"
#include "host/stale_settings.h"
#include "host/host_timing.h"
#include "host/hotkeys.h"
#include "host/desktop_present.h"
#include "host/desktop_renderer.h"
#include "host/desktop_state.h"
#include "host/sdl_render.h"
#include "host/snes_osd.h"
#include "host/host_args.h"
#include "host/host_audio.h"
#include "host/host_clock.h"
#include "platform/host_contract.h"
#include "host/host_env.h"
#include "host/host_exit.h"
#include "host/host_paths.h"
#include "host/host_report.h"
#include "host/post_mortem.h"
#include "host/host_shutdown.h"
#include "host/input_script.h"
#include "host/keybinds.h"
#include "host/launcher.h"
#include "host/launcher_cache.h"
#include "platform/platform.h"
#include "host/sdl_init.h"
#include "host/sdl_window.h"
#include "host/sram_autosave.h"
#include "host/state_autosave.h"
#include "runtime/apu_bridge.h"
#include "runtime/state_owner.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/common_rtl_sram.h"
#include "runtime/tier2_capture.h"
#include "base/util.h"

// Filled by tarvix_parse_rom_identity; the launcher receives this hash only while
// g_rom_identity_ok is nonzero.
uint8_t g_rom_sha256[32];
uint32_t g_rom_crc32 = 0;
int g_rom_identity_ok = 0;
// Reset and filled by set_display_state, then read by create_window.
SdlWindowOptions g_window_options;
char g_launcher_title[128];

namespace {

// stdout and stderr are switched to full buffering with buffers of this size, so their output
// comes out in blocks rather than line by line.
constexpr int kStdioBufferSize = 4096;
// Upper bound applied by tarvix_window_scale; a configured scale of 15 becomes 10.
constexpr uint8_t kMaxWindowScale = 10;
// SDL3's values of the window flags, for the breadcrumb.
constexpr uint32_t kWindowFlagFullscreen = 0x1, kWindowFlagResizable = 0x20;

// What start-up keeps for the loop and shut-down.
struct Session {
  HostOptions options;
  char rom_path[kHostPathSize];
  // Null until start_console reads the file; owned here and released with std::free at the end of
  // shut_down.
  uint8_t *image;
};

// Treats a null pointer and an empty string alike, so a descriptor may leave a title out either
// way.
bool is_empty(const char *text) { return !text || !*text; }

// Reports go where the run keeps its files: beside the program until start-up
// anchored the working directory (a run that stops at its command line
// included), then in that directory. Left as they are when it is not known.
void set_report_directory(bool anchored) {
  char dir[kHostPathSize];
  // An anchored run uses the current directory, otherwise the program's own directory; if the
  // lookup fails the report directory stays as it was.
  if (!(anchored ? platform_current_dir(dir, sizeof dir) : tarvix_exe_dir_path("", dir, sizeof dir))) return;
  const size_t length = std::strlen(dir);
  // A single trailing slash is dropped, except when the whole path is one character such as "/".
  if (length > 1 && dir[length - 1] == '/') dir[length - 1] = 0;
  host_report_set_output_directory(dir);
}

// Base 0 accepts "0x10" and "010"; text that does not parse reads as 0 and gives false.
bool parse_nonzero(const char *text) { return text && std::strtol(text, nullptr, 0) != 0; }

void set_titles(const DesktopDescriptor *game) {
  if (is_empty(game->window_title)) {
    // With no window title, a display name of "Foo" becomes "Foo (Recompiled)"; snprintf cuts
    // anything longer than the buffer.
    std::snprintf(g_window_title, sizeof g_window_title, "%s (Recompiled)", game->display_name);
  } else {
    std::snprintf(g_window_title, sizeof g_window_title, "%s", game->window_title);
  }
  if (is_empty(game->launcher_title)) {
    std::snprintf(g_launcher_title, sizeof g_launcher_title, "%s \u2014 Launcher", game->display_name);
  } else {
    std::snprintf(g_launcher_title, sizeof g_launcher_title, "%s", game->launcher_title);
  }
  // A zero or negative width or height falls back to 256x224, and a non-positive rate falls back
  // to the host's default rate.
  g_snes_width = game->frame_width > 0 ? game->frame_width : 256;
  g_snes_height = game->frame_height > 0 ? game->frame_height : 224;
  g_simulation_hz = game->simulation_hz > 0 ? game->simulation_hz : kHostDefaultSimulationHz;
}

void read_configuration(const DesktopDescriptor *game, const HostOptions &options) {
  // Descriptor defaults are chosen before the files are parsed, so values in config.ini override
  // them; post_config runs after the user's file, and the audio settings are clamped after
  // post_config so its changes are clamped too.
  if (game->state_menu_defaults) ConfigUseStateMenuDefaults();
  if (game->ingame_launcher) ConfigUseInGameLauncherDefaults();
  ParseConfigFiles(options.config);
  if (game->rewind_keys) ConfigEnableRewindKeys();
  if (game->post_config) game->post_config();
  tarvix_sanitize_audio_settings();
  ConfigMarkLoaded();
  const char *keymap_dump = HostGetenv("KEYMAP_DUMP");
  // Any value that starts with '0' leaves the dump off.
  if (keymap_dump && keymap_dump[0] != '0') HotkeysKeymapDump();
  // Each migration rewrites the file on its own, so a config needing both is written twice.
  if (ConfigKeyMapMigrated()) {
    host_report_breadcrumb(
        "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
    WriteConfigFile(options.config);
  }
  if (ConfigDeadzoneMigrated()) {
    host_report_breadcrumb(
        "config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting config.ini)",
        kGamepadDeadzoneDefault);
    WriteConfigFile(options.config);
  }
  const HostConfig &c = g_config;
  host_report_breadcrumb("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
                         c.output_method, c.new_renderer, c.window_scale, c.fullscreen, c.enable_audio, c.audio_freq,
                         c.audio_samples);
  PadGestureConfigure(&g_rewind_gesture, c.rewind_gesture, kRewindGestureDefault, "rewind", "RewindGesture");
  // The launcher gesture is configured only for games that have the in-game launcher.
  if (game->ingame_launcher)
    PadGestureConfigure(&g_launcher_gesture, c.launcher_gesture, kLauncherGestureDefault, "launcher",
                        "LauncherGesture");
  // The command line's coverage switch forces the mod on; without it the config value decides.
  tier2_capture_configure(options.expose_coverage_mod ? 1 : c.expose_coverage_mod, c.coverage_capture,
                          options.coverage_capture);
}

void set_display_state(const DesktopDescriptor *game) {
  // The extra columns are split between the two sides: a frame width of 400 gives (400 - 256) / 2
  // = 72. A widescreen game with width 256 gets 0 and stays inactive.
  g_ws_extra = game->widescreen ? (g_snes_width - 256) / 2 : 0;
  g_ws_active = g_ws_extra != 0;
  g_ppu_render_flags = (g_config.new_renderer ? kPpuRenderLineRenderer : 0) |
                       (g_config.no_sprite_limits ? kPpuRenderNoSpriteLimits : 0);
  g_window_options = SdlWindowOptions{};
  g_window_options.resizable = true;
  // Fullscreen values 1 and 2 both open the window fullscreen; any other value opens it windowed.
  g_window_options.fullscreen = g_config.fullscreen == 1 || g_config.fullscreen == 2;
  g_current_window_scale = tarvix_window_scale(g_config.window_scale);
  tarvix_sanitize_audio_settings();
}

bool start_sdl() {
  sdl_set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  sdl_set_main_ready();
  // Sound starts with the audio device, only when it is wanted, so that a
  // machine without one runs silent with EnableAudio = 0.
  if (!sdl_init(kSdlInitVideo | kSdlInitGamepad)) {
    host_report_breadcrumb("SDL_Init FAILED: %s", sdl_get_error());
    std::printf("Failed to init SDL: %s\n", sdl_get_error());
    return false;
  }
  // Either driver name can be missing; the breadcrumb then reads "(none)".
  const char *video = sdl_get_current_video_driver();
  const char *audio = sdl_get_current_audio_driver();
  host_report_breadcrumb("SDL init ok: video=%s audio=%s", video ? video : "(none)", audio ? audio : "(none)");
  return true;
}

// The image's path and why it cannot be read: what it is when it is no
// regular file (a directory, a FIFO, a device), else the system's reason
// when it does not open.
[[noreturn]] void die_unreadable_image(const char *path) {
  std::string message = std::string("unable to load rom: ") + path;
  if (const char *kind = NonRegularFileKind(path)) {
    message += std::string(" is ") + kind;
  } else if (std::FILE *file = platform_open_regular_file(path)) {
    std::fclose(file);
    message += " cannot be read";
  } else {
    message += ": ";
    message += platform_error_text(platform_last_error());
  }
  Die(message.c_str());
}

// Reads the image and brings the console up over it; failures are fatal.
// rom.cfg is written only after the image loaded, so a file that is no
// cartridge is not started again by the next run without an argument.
void start_console(const DesktopDescriptor *game, Session *session) {
  uint64_t file_size = 0;
  // The size is checked before the file is read, so an image refused on size alone is never read
  // in full.
  if (!RegularFileSize(session->rom_path, &file_size)) die_unreadable_image(session->rom_path);
  if (const char *refusal = cart_image_size_refusal(file_size)) {
    const std::string message = std::string(session->rom_path) + " " + refusal;
    Die(message.c_str());
  }
  size_t size = 0;
  session->image = ReadWholeFile(session->rom_path, &size);
  if (!session->image) die_unreadable_image(session->rom_path);
  host_report_breadcrumb("rom loaded: %u bytes", unsigned(size));
  // The game's hook sees the raw image before the console is created from it.
  if (game->rom_loaded) game->rom_loaded(session->image, uint32_t(size));
  RtlRegisterGame(game->game_info);
  msu1_set_rom_path(session->rom_path);
  const bool ok = SnesInit(session->image, uint32_t(size)) != nullptr;
  host_report_breadcrumb("SnesInit: %s", ok ? "ok" : "FAILED");
  if (!ok) {
    // The loader says why on standard output; the box and the terminal's
    // error line name the file as well.
    const char *refusal = cart_load_refusal();
    const std::string message = std::string("unable to load rom: ") + session->rom_path + ": " +
                                (*refusal ? refusal : "the console could not be created");
    Die(message.c_str());
  }
  tarvix_rom_cache_write(session->rom_path);
  // The run-ahead frame count is set before run-ahead is configured.
  snes_runahead_set_frames(g_config.run_ahead);
  snes_runahead_configure();
}

bool create_window() {
  int width = 0, height = 0;
  tarvix_initial_window_size(&width, &height);
  g_window = sdl_create_window(g_window_title, width, height, g_window_options);
  if (!g_window) {
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", sdl_get_error());
    std::printf("Failed to create window: %s\n", sdl_get_error());
    return false;
  }
  sdl_set_window_hit_test(g_window, HitTestCallback, nullptr);
  // Rebuilt from the requested options for the breadcrumb, not read back from the window.
  const uint32_t flags =
      (g_window_options.resizable ? kWindowFlagResizable : 0) | (g_window_options.fullscreen ? kWindowFlagFullscreen : 0);
  host_report_breadcrumb("window created: %dx%d flags=0x%x", width, height, flags);
  return true;
}

bool start_renderer() {
  // The renderer was chosen earlier by RendererChoose; Init needs the window, so this has to
  // follow create_window.
  if (!g_renderer_funcs.Init(g_window)) {
    host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.output_method);
    return false;
  }
  // Output method 2 is reported as opengl, 1 as sdl-software, and every other value as sdl.
  host_report_breadcrumb("renderer initialized: %s", g_config.output_method == 2   ? "opengl"
                                                     : g_config.output_method == 1 ? "sdl-software"
                                                                                   : "sdl");
  return true;
}

bool start_audio() {
  // The mutex is created even with audio turned off, and failing to create it is fatal.
  if (!host_audio_create_mutex()) Die("No mutex");
  if (!g_config.enable_audio) {
    host_report_breadcrumb("audio disabled in config");
    return true;
  }
  // The audio subsystem is started only here; a failure makes start_up return exit code 1.
  if (!sdl_init(kSdlInitAudio)) {
    host_report_breadcrumb("audio init FAILED: %s", sdl_get_error());
    host_audio_print_open_failure();
    return false;
  }
  return host_audio_open(g_config.audio_freq, g_config.audio_samples);
}

void load_saved_state(const HostOptions &options) {
  // The autosave loads first, so a resume state that loads afterwards replaces it.
  if (g_config.autosave) {
    host_state_autosave_load();
    desktop_after_load_or_reset();
  }
  if (const char *path = options.resume_state) {
    // A resume state that fails to load keeps its file on disk.
    if (!RtlLoadSnapshot(path)) {
      host_report_breadcrumb("resume state %s: %s", "FAILED to load (kept)", path);
    } else {
      desktop_after_load_or_reset();
      host_report_breadcrumb("resume state %s: %s", "loaded", path);
      // The state first: cut off between, a record without its state is
      // left, never a state without its record. The record goes too: left
      // behind, it would name a later file of that name.
      platform_file_remove(path);
      rtl_state_owner_forget(path);
    }
  }
}

// Start-up; kHostArgsContinue when the loop may run, else the exit code.
int start_up(const DesktopDescriptor *game, int argc, char **argv, Session *session) {
  set_titles(game);
  tarvix_install_crash_handlers();
  // Both streams are fully buffered with 4096-byte buffers before anything is printed.
  std::setvbuf(stdout, nullptr, _IOFBF, kStdioBufferSize);
  std::setvbuf(stderr, nullptr, _IOFBF, kStdioBufferSize);
  host_env_set_prefix(game->env_prefix);
  host_report_init(game->display_name, game->version ? game->version : "dev");
  // Reports first go beside the program; they move to the config directory once it is set up
  // below.
  set_report_directory(false);

  // argv[0] is saved first, because tarvix_host_args_startup takes argc and argv by address and
  // may change them.
  const char *program = argc > 0 ? argv[0] : nullptr;
  const int args = tarvix_host_args_startup(&argc, &argv, &session->options);
  // Any result other than continue is returned as the process's exit code, before SDL or the
  // console are started.
  if (args != kHostArgsContinue) return args;
  const HostOptions &options = session->options;

  ScriptReadDumpDir();
  desktop_present_read_switches();
  // Only when no config path was given: the config directory is prepared, with the descriptor's
  // default text taking precedence over the generated text.
  if (!options.config) {
    const std::string generated = ConfigDefaultText(game->state_menu_defaults != 0);
    tarvix_setup_config_dir(program, game->default_config_text ? game->default_config_text : generated.c_str());
    set_report_directory(true);
  }
  read_configuration(game, options);
  g_rom_identity_ok = tarvix_parse_rom_identity(game->rom_sha256_hex, game->rom_crc32_hex, g_rom_sha256, &g_rom_crc32);
  // A nonzero result from the launcher ends start-up with exit code 1.
  if (tarvix_launcher_startup(program, options.rom, game->rom_file_name, g_rom_identity_ok ? g_rom_sha256 : nullptr,
                              game->display_name, session->rom_path, sizeof session->rom_path) != 0)
    return 1;

  // Read with std::getenv, so the game's environment prefix is not applied; an invalid value is
  // only reported and start-up continues.
  const char *debug_port = std::getenv("TARVIX_DEBUG_PORT");
  if (!tarvix_debug_port_valid(debug_port))
    std::fprintf(stderr, "[main] Ignoring invalid TARVIX_DEBUG_PORT='%s'\n", debug_port);
  set_display_state(game);
  if (!start_sdl()) return 1;
  keybinds_init(program);
  RendererChoose();
  // The console is created before the window, and its failures are fatal, so a bad image never
  // opens a window.
  start_console(game, session);
  // Because of short-circuit evaluation, a failed window skips the renderer and audio; the early
  // return skips shut_down as well.
  if (!create_window() || !start_renderer() || !start_audio()) return 1;

  PreparePpuFrame();
  // The saves directory is created before its stale temporaries are removed and before the SRAM is
  // read.
  platform_make_directory("saves");
  host_remove_stale_save_temporaries();
  host_report_remove_unfinished_minidumps();
  post_mortem_remove_unfinished_reports();
  host_remove_stale_settings_temporaries();
  RtlReadSram();
  host_sram_autosave_init(host_seconds_now());
  OverlaySelftestPadAttach();
  GamepadListDevices();
  // The loop runs on measured frame lengths, and a state's frame clock is
  // checked under the timing that will run it: switch before any state loads.
  RtlEnableExtendedFrameTiming();
  load_saved_state(options);
  // The pause from the command line applies to the loop's first frame.
  g_paused = options.paused != 0;
  if (game->rewind_keys)
    snes_rewind_set_defaults(g_config.rewind_enabled != 0, g_config.rewind_depth, g_config.rewind_interval);
  if (options.script) LoadInputScript(options.script);
  if (options.framedump) FrameDump_Init(options.framedump);
  // Done last: the simulated-frame counter goes back to 0 here, so frames are counted from the
  // loop's start.
  tarvix_desktop_loop_install_capture();
  return kHostArgsContinue;
}

// False when the autosave or the battery save could not be written.
bool shut_down(const DesktopDescriptor *game, const Session &session, const DesktopRun &run) {
  // The end time and CPU time are taken before the loop's files are written, so the totals leave
  // shut-down's own work out; CPU time reads -1 when it cannot be read.
  const double end = host_seconds_now();
  double cpu_now = -1;
  if (!platform_process_cpu_seconds(&cpu_now)) cpu_now = -1;
  tarvix_desktop_loop_finish();
  tarvix_exit_breadcrumbs({run.exit_reason, run.frames, run.presentations, end - run.start_seconds, run.cpu_at_start,
                           cpu_now});
  host_timing_summary_breadcrumbs(run.frames, end);
  // With autosave off, the missing autosave still counts as a success.
  const bool autosaved = !g_config.autosave || host_state_autosave_save();
  HotkeysSaveChangedSettings(session.options.config);
  const bool battery_saved = RtlWriteSram();
  snes_rewind_shutdown();
  snes_runahead_shutdown();
  // The game's own shutdown hook runs before audio, renderer and window are released.
  if (game->shutdown) game->shutdown();
  host_audio_close();
  // Destroy is optional and is called only when the renderer provides it.
  if (g_renderer_funcs.Destroy) g_renderer_funcs.Destroy();
  sdl_destroy_window(g_window);
  g_window = nullptr;
  sdl_quit();
  // The image is freed only after SDL has quit.
  std::free(session.image);
  return autosaved && battery_saved;
}

}  // namespace

uint8_t tarvix_window_scale(uint8_t configured) {
  // A scale of 0 means the default of 2; any other value is capped at kMaxWindowScale, so 3 stays
  // 3.
  if (configured == 0) return 2;
  return configured > kMaxWindowScale ? kMaxWindowScale : configured;
}

void tarvix_sanitize_audio_settings() {
  HostConfig &c = g_config;
  // A frequency outside 11025..48000 becomes 44100. x & (x - 1) clears the lowest set bit and is
  // zero only for powers of two, so 1024 samples are kept while 1500 becomes 2048. The volume is
  // clamped to 0..100 before the mixer volume is derived from it.
  if (c.audio_freq < 11025 || c.audio_freq > 48000) c.audio_freq = 44100;
  if (c.audio_channels != 1 && c.audio_channels != 2) c.audio_channels = 2;
  if (c.audio_samples == 0 || (c.audio_samples & (c.audio_samples - 1)) != 0) c.audio_samples = 2048;
  c.volume = c.volume < 0 ? 0 : c.volume > 100 ? 100 : c.volume;
  g_sdl_audio_mixer_volume = host_audio_mixer_volume(c.volume);
}

bool tarvix_debug_port_valid(const char *text) {
  // An unset or empty value means no port and counts as valid.
  if (is_empty(text)) return true;
  char *end = nullptr;
  const long port = std::strtol(text, &end, 0);
  // Base 0 accepts "0x1F90"; trailing text such as "80a" or "8080 " fails the end check; accepted
  // ports are 1..65535.
  return *end == 0 && port >= 1 && port <= 65535;
}

FirstWindow tarvix_first_window_size(int size_w, int size_h, uint8_t scale, int base_w, int base_h,
                                     const SdlRect *usable) {
  // Without the display's area nothing is too large.
  const WindowFrame &frame = kWindowFrameGuess;
  // The guessed window frame is subtracted from the usable area; with no usable area known, the
  // limit is INT32_MAX.
  const int max_w = usable ? usable->w - frame.left - frame.right : INT32_MAX;
  const int max_h = usable ? usable->h - frame.top - frame.bottom : INT32_MAX;
  FirstWindow window{};
  // A requested size of 0x0 means automatic. If only one side is zero, the request counts as not
  // positive and the automatic size is used.
  if (size_w != 0 || size_h != 0) {
    if (size_w <= 0 || size_h <= 0) {
      window.fallback = WindowSizeFallback::kNotPositive;
    } else if (size_w > max_w || size_h > max_h) {
      window.fallback = WindowSizeFallback::kTooLarge;
    } else {
      window.width = size_w;
      window.height = size_h;
      return window;
    }
  }
  // The scale's size, cut only along a side the display cannot hold; the
  // picture keeps its aspect inside the window.
  window.width = base_w * scale;
  window.height = base_h * scale;
  // The max > 0 test leaves a side uncut when the frame guess is larger than the usable area. For
  // example, 256x224 at scale 4 is 1024x896; with 800 usable rows it becomes 1024x800.
  if (window.width > max_w && max_w > 0) window.width = max_w;
  if (window.height > max_h && max_h > 0) window.height = max_h;
  return window;
}

void tarvix_initial_window_size(int *width, int *height) {
  SdlRect usable{};
  const bool known = sdl_get_primary_display_usable_bounds(&usable);
  const int size_w = g_config.window_width, size_h = g_config.window_height;
  const FirstWindow window =
      tarvix_first_window_size(size_w, size_h, g_current_window_scale, desktop_window_base_width(),
                               desktop_window_base_height(), known ? &usable : nullptr);
  // Both fallbacks are reported on stderr together with the automatic size that replaces the
  // request.
  if (window.fallback == WindowSizeFallback::kNotPositive) {
    std::fprintf(stderr, "[Graphics] WindowSize = %dx%d is not a window size; using the automatic size %dx%d\n",
                 size_w, size_h, window.width, window.height);
  } else if (window.fallback == WindowSizeFallback::kTooLarge) {
    std::fprintf(stderr,
                 "[Graphics] WindowSize = %dx%d does not fit the display (%dx%d usable); using the automatic size "
                 "%dx%d\n",
                 size_w, size_h, usable.w, usable.h, window.width, window.height);
  }
  *width = window.width;
  *height = window.height;
}

// An unset or non-positive width reads as 256, the same default set_titles uses.
int tarvix_desktop_frame_width() { return g_snes_width > 0 ? g_snes_width : 256; }

int tarvix_desktop_frame_height() { return g_snes_height > 0 ? g_snes_height : 224; }

// The flag is consumed by the loop, which resets its pacing clock at its next iteration.
void tarvix_desktop_request_clock_reset() { g_reset_clock = true; }

void tarvix_desktop_set_widescreen(int on) {
  // Only the config value is changed and written to the active file; g_ws_extra is left as it is.
  g_config.widescreen = on ? 1 : 0;
  WriteConfigFile(ConfigActivePath());
}

int tarvix_desktop_main(const DesktopDescriptor *game, int argc, char **argv) {
  // A descriptor without these fields is refused with exit code 2 before any global is set.
  if (!game || !game->game_info || !game->display_name) {
    std::fprintf(stderr, "tarvix_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  g_game = game;
  static Session s_session;
  // The static session is reset on every call, so no fields carry over from an earlier run.
  s_session = Session{};
  const int started = start_up(game, argc, argv, &s_session);
  // When start-up stops early, shut_down is skipped.
  if (started != kHostArgsContinue) return started;

  // Settings are read after start-up and before the run's start time and CPU time are taken.
  tarvix_desktop_loop_read_settings();
  DesktopRun run{};
  run.start_seconds = host_seconds_now();
  // A negative CPU value marks a start time that could not be read, as DesktopRun expects.
  if (!platform_process_cpu_seconds(&run.cpu_at_start)) run.cpu_at_start = -1;
  snes_rewind_configure();
  // The FPS display turns on through OSD_FPS with any nonzero number, or through the config's
  // display_perf_in_title.
  if (parse_nonzero(HostGetenv("OSD_FPS")) || g_config.display_perf_in_title) snes_osd_set_fps_visible(true);
  snes_savestate_menu_set_compose(ComposeStateThumbnail);
  host_report_breadcrumb("entering main loop");
  tarvix_desktop_loop(&run);

  const bool saved = shut_down(game, s_session, run);
  // The relaunch decision comes after everything is shut down; the exit code combines it with the
  // save result and the input script's code.
  const int relaunch = tarvix_shutdown_relaunch(s_session.options.config);
  return tarvix_exit_code(relaunch, saved, ScriptExitCode());
}
