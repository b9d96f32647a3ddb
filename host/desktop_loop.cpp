#include "host/desktop_loop.h"

#include <cstdio>
#include <cstdlib>

#include "console/snes.h"
#include "host/desktop_present.h"
#include "host/desktop_renderer.h"
#include "host/desktop_state.h"
#include "host/dulm_config.h"
#include "host/host_audio.h"
#include "host/host_clock.h"
#include "host/host_timing.h"
#include "host/host_contract.h"
#include "host/host_env.h"
#include "host/host_report.h"
#include "host/input_script.h"
#include "host/keybinds.h"
#include "host/platform.h"
#include "host/sdl_events.h"
#include "host/sdl_window.h"
#include "host/snes_osd.h"
#include "host/sram_autosave.h"
#include "runtime/apu_bridge.h"
#include "runtime/audio_output.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/cpu_state.h"
#include "runtime/crc32.h"

bool g_turbo = false;
bool g_paused = false;
bool g_reset_clock = false;

namespace {

constexpr double kDisplayRateCheckSeconds = 0.25;
constexpr uint32_t kPausedSleepMs = 16;
constexpr uint32_t kHeartbeatFrames = 3600;
constexpr uint32_t kTurboPresentEvery = 16;
constexpr uint32_t kPlayer1Connected = 1u << 30, kPlayer2Connected = 1u << 31;
constexpr int32_t kSourceKeyboard = 1;
// Input-word bit of each controller command (Up, Down, Left, Right, Select,
// Start, A, B, X, Y, L, R).
constexpr uint8_t kCommandBit[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

struct LoopSettings {
  uint32_t run_frames;
  std::FILE *state_trace;
  const char *frame_timing_path;
};
LoopSettings s_settings;

struct LoopState {
  uint32_t frame_counter;
  uint32_t keyboard_state;  // controller bits of both players
  bool previous_paused;     // starts paused so the first iteration resumes audio
  double presentation_hz;
  double next_rate_check;
  uint64_t state_generation;
  bool running;
  const char *exit_reason;
};

uint32_t parse_decimal(const char *text) { return text ? uint32_t(std::strtoul(text, nullptr, 10)) : 0; }

bool parse_nonzero(const char *text) { return text && std::strtol(text, nullptr, 0) != 0; }

void set_controller_bit(LoopState *s, int command, bool down) {
  const int player = command >= kCmdControlsP2 ? 1 : 0;
  const uint32_t bit = 1u << (kCommandBit[command - (player ? kCmdControlsP2 : kCmdControlsP1)] + 12 * player);
  s->keyboard_state = down ? s->keyboard_state | bit : s->keyboard_state & ~bit;
}

bool is_controller_command(int command) { return command >= kCmdControlsP1 && command < kCmdLoadFirst; }

void toggle_border() {
  if (!g_window || sdl_window_is_fullscreen(g_window)) return;
  sdl_set_window_bordered(g_window, sdl_window_is_borderless(g_window));
}

void pump_events(LoopState *s) {
  const double start = host_timing_start();
  SdlEvent event;
  while (sdl_poll_event(&event)) {
    switch (event.type) {
      case SdlEventType::kKeyDown: {
        const int command = FindCmdForSdlKey(event.key, event.mod);
        if (is_controller_command(command)) set_controller_bit(s, command, true);
        break;
      }
      case SdlEventType::kKeyUp: {
        const int command = FindCmdForSdlKey(event.key, event.mod);
        if (is_controller_command(command)) set_controller_bit(s, command, false);
        if (command == kCmdTurbo) g_turbo = false;
        break;
      }
      case SdlEventType::kMouseButtonDown:
        if (event.button == kSdlButtonLeft && event.clicks == 2 && (sdl_get_mod_state() & kSdlKmodShift)) toggle_border();
        break;
      case SdlEventType::kMouseWheel:
        if (event.wheel_y != 0 && (sdl_get_mod_state() & kSdlKmodCtrl)) ChangeWindowScale(event.wheel_y > 0 ? 1 : -1);
        break;
      case SdlEventType::kQuit:
        s->running = false;
        s->exit_reason = "SDL_QUIT event";
        break;
      default:
        break;
    }
  }
  host_timing_stop(kStageEventPump, start);
}

double display_rate() {
  double hz = 0;
  return sdl_get_window_display_refresh_rate(g_window, &hz) && hz > 0 ? hz : 60.0;
}

// Every quarter second: follow the display's rate when the title presents
// on its own clock, else present at the simulation rate.
void check_presentation_rate(LoopState *s, HostClock *clock, double now) {
  if (now < s->next_rate_check) return;
  s->next_rate_check = now + kDisplayRateCheckSeconds;
  const double asked = g_game->presentation_hz ? g_game->presentation_hz(display_rate()) : 0;
  const double rate = asked > 0 ? asked : g_simulation_hz;
  if (rate != s->presentation_hz) {
    s->presentation_hz = rate;
    clock->presentation_hz = rate;
    clock->presentation_deadline = now;
  }
}

uint32_t keyboard_players() {
  const bool *keys = sdl_get_keyboard_state();
  uint32_t bits = 0;
  if (g_config.source_p1 == kSourceKeyboard) bits |= keybinds_read_player_runner(keys, 1);
  if (g_config.source_p2 == kSourceKeyboard) bits |= keybinds_read_player_runner(keys, 2) << 12;
  return bits;
}

uint32_t input_word(uint32_t guest_buttons) {
  uint32_t input = guest_buttons;
  if (g_config.source_p1 == kSourceKeyboard) input |= kPlayer1Connected;
  if (g_config.source_p2 == kSourceKeyboard) input |= kPlayer2Connected;
  return input;
}

void write_state_trace() {
  if (!s_settings.state_trace) return;
  const double start = host_timing_start();
  const CpuState &c = g_cpu;
  std::fprintf(s_settings.state_trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", g_present_frame,
               crc32_compute(g_ram, sizeof g_ram), c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P);
  host_timing_stop(kStageStateTrace, start);
}

void report_frame(const DesktopRun *run, double frame_start) {
  if (g_game->frame_stats) {
    const double now = host_seconds_now();
    const DesktopFrameStats stats{g_present_frame, now - run->start_seconds, now - frame_start,
                                  host_audio_device_open() ? int32_t(RtlAudioOutputRate()) : 0};
    const double start = host_timing_start();
    g_game->frame_stats(&stats);
    host_timing_stop(kStageGameHook, start);
  }
  if (g_present_frame == 1) host_report_breadcrumb("first frame simulated");
  if (g_present_frame % kHeartbeatFrames == 0) host_report_breadcrumb("heartbeat: frame=%u", g_present_frame);
}

// The picture unit draws the frame into the host's frame buffer.
void draw_frame(int frame) {
  PreparePpuFrame();
  if (g_game->draw_before) g_game->draw_before(frame);
  const double start = host_timing_start();
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  host_timing_stop(kStageRasterCapture, start);
  if (g_game->draw_after) g_game->draw_after(g_my_pixels, frame);
}

// One guest frame for the input word, with what follows it up to pacing.
void run_frame(LoopState *s, DesktopRun *run, bool paced, uint32_t script_buttons) {
  const double frame_start = host_seconds_now();
  if (g_game->pre_frame) g_game->pre_frame();
  if (paced && host_audio_device_open()) host_audio_set_producer(true);
  const uint32_t input = input_word(s->keyboard_state | script_buttons) | ScriptConnectedBits();

  const double guest_start = host_timing_start();
  RtlRunFrame(input);
  host_timing_stop(kStageGuest, guest_start);
  ScriptApplyForcePokes();
  snes_osd_note_frame();

  g_present_frame = ++s->frame_counter;
  report_frame(run, frame_start);
  if (g_snes) g_snes->renderSkip = g_turbo && s->frame_counter % kTurboPresentEvery != 0;
  snes_osd_set_turbo(g_turbo);
  draw_frame(int(g_present_frame));
  host_audio_set_producer(false);
  write_state_trace();
}

// A separate presentation interpolates between frames unless both clocks run at one rate.
double separate_alpha(const HostClock *clock, double now) {
  return clock->presentation_hz == clock->simulation_hz ? 1.0 : snes_host_clock_alpha(clock, now);
}

void present(DesktopRun *run, HostClock *clock, double alpha) {
  g_present_alpha = alpha;
  DrawPpuFrameWithPerf();
  ++run->presentations;
  snes_host_clock_presentation_done(clock, host_seconds_now());
}

}  // namespace

void tarvix_desktop_loop_read_settings() {
  s_settings = {};
  s_settings.run_frames = parse_decimal(HostGetenv("RUN_FRAMES"));
  if (const char *path = HostGetenv("STATE_TRACE")) {
    s_settings.state_trace = std::fopen(path, "w");
    if (!s_settings.state_trace) std::fprintf(stderr, "could not open state trace file: %s\n", path);
  }
  s_settings.frame_timing_path = HostGetenv("FRAME_TIMING");
  const bool profile = s_settings.frame_timing_path || parse_nonzero(HostGetenv("HOST_PROFILE"));
  host_timing_configure(profile, parse_decimal(HostGetenv("HOST_PROFILE_START_FRAME")),
                        s_settings.frame_timing_path != nullptr);
}

void tarvix_desktop_loop(DesktopRun *run) {
  LoopState s{};
  s.previous_paused = true;
  s.running = true;
  s.exit_reason = "loop ended";
  s.presentation_hz = g_simulation_hz;
  s.state_generation = RtlStateGeneration();
  HostClock clock;
  snes_host_clock_reset(&clock, host_seconds_now(), g_simulation_hz, s.presentation_hz);

  while (s.running) {
    double now = host_seconds_now();
    host_timing_begin_iteration(s.frame_counter, now);
    if (RtlStateGeneration() != s.state_generation) {
      host_audio_resync();
      s.state_generation = RtlStateGeneration();
    }
    host_report_crash_test_tick();
    pump_events(&s);
    if (!s.running) break;

    if (g_paused != s.previous_paused) {
      host_audio_set_paused(g_paused);
      s.previous_paused = g_paused;
    }
    if (g_paused) {
      snes_host_clock_reset(&clock, host_seconds_now(), g_simulation_hz, s.presentation_hz);
      platform_sleep_ms(kPausedSleepMs);
      continue;
    }

    const bool paced = !g_turbo && !g_config.disable_frame_delay;
    const bool separate = paced && g_game->presentation_hz && g_game->presentation_hz(display_rate()) > 0;
    now = host_seconds_now();
    check_presentation_rate(&s, &clock, now);
    if (g_reset_clock) {
      snes_host_clock_reset(&clock, now, g_simulation_hz, s.presentation_hz);
      g_reset_clock = false;
    }
    if (paced && !snes_host_clock_simulation_due(&clock, now)) {
      if (separate && snes_host_clock_presentation_due(&clock, now))
        present(run, &clock, separate_alpha(&clock, now));
      const double wait_start = host_timing_start();
      host_clock_sleep_until(separate ? snes_host_clock_next_deadline(&clock) : clock.simulation_deadline);
      host_timing_stop(kStageDeadlineWait, wait_start);
      continue;
    }

    s.keyboard_state = keyboard_players();
    ScriptApplyForcePokes();
    const ScriptFrame script = ScriptStep();
    if (script.end) {
      s.exit_reason = ScriptEndReason();
      break;
    }
    run_frame(&s, run, paced, script.buttons);
    now = host_seconds_now();
    host_sram_autosave_tick(now);
    if (paced) {
      snes_host_clock_simulation_done(&clock, now, g_game->catch_up && g_game->catch_up(), RtlLastFramePeriods());
    } else {
      snes_host_clock_reset(&clock, now, g_simulation_hz, s.presentation_hz);
    }
    const bool last = s_settings.run_frames && s.frame_counter >= s_settings.run_frames;
    if (!(g_snes && g_snes->renderSkip)) {
      if (!separate) {
        present(run, &clock, 1.0);
      } else if (snes_host_clock_presentation_due(&clock, now) || last) {
        present(run, &clock, separate_alpha(&clock, now));
      }
    }
    if (last) {
      s.running = false;
      s.exit_reason = "RUN_FRAMES reached";
    }
  }
  run->exit_reason = s.exit_reason;
  run->frames = s.frame_counter;
}

void tarvix_desktop_loop_finish() {
  if (s_settings.state_trace) std::fclose(s_settings.state_trace);
  s_settings.state_trace = nullptr;
  if (s_settings.frame_timing_path) host_timing_write_file(s_settings.frame_timing_path);
}
