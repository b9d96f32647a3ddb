/*
 * Runs the desktop host's main loop. Each iteration pumps input, handles pause, paces the guest
 * against a HostClock, and may hand the iteration to the launcher request, the rewind filmstrip or
 * the save-state browser; otherwise it runs one guest frame and presents it. The expected order
 * is: read the environment settings, install the runahead capture, run the loop until a quit, a
 * script end or RUN_FRAMES, then call finish to close the state trace and write frame timing. Each
 * overlay runs its own nested pump that freezes the guest and its audio. On closing, the overlay
 * resyncs audio and puts still-held buttons in g_overlay_release_mask, which keeps them from the
 * guest. A change in RtlStateGeneration restarts audio and rewind history.
 */
#include "host/desktop_loop.h"

#include <cstdio>
#include <cstdlib>

#include "console/snes.h"
#include "host/desktop_present.h"
#include "host/desktop_renderer.h"
#include "host/desktop_state.h"
#include "host/dulm_config.h"
#include "host/gamepad.h"
#include "host/hotkeys.h"
#include "host/overlay_selftest.h"
#include "host/host_audio.h"
#include "host/host_clock.h"
#include "host/host_timing.h"
#include "platform/host_contract.h"
#include "host/host_env.h"
#include "host/host_report.h"
#include "host/input_script.h"
#include "host/keybinds.h"
#include "platform/platform.h"
#include "base/util.h"
#include "host/sdl_events.h"
#include "host/sdl_window.h"
#include "host/snes_osd.h"
#include "host/snes_rewind.h"
#include "host/snes_runahead.h"
#include "host/snes_savestate_menu.h"
#include "host/sram_autosave.h"
#include "runtime/apu_bridge.h"
#include "runtime/audio_output.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/cpu_state.h"
#include "base/crc32.h"

// While set, pacing and runahead are off and only every 16th frame is rendered; a release of the
// turbo key clears it.
bool g_turbo = false;
bool g_paused = false;
// Set to ask for a pacing restart, which is done and cleared at the next unpaused iteration.
bool g_reset_clock = false;
// Buttons kept from the guest after an overlay. desktop_read_buttons drops each bit once it is no
// longer held.
uint32_t g_overlay_release_mask = 0;

namespace {

// How often, in seconds, the presentation rate is rechecked.
constexpr double kDisplayRateCheckSeconds = 0.25;
constexpr uint32_t kPausedSleepMs = 16;
constexpr uint32_t kOverlayPumpSleepMs = 8;
constexpr uint32_t kHeartbeatFrames = 3600;
constexpr uint32_t kTurboPresentEvery = 16;
constexpr int32_t kSourceKeyboard = 1;
// Player 2's d-pad bits, shifted like the rest of its controller word.
constexpr uint32_t kDpadMaskP2 = kInputDpadMaskP1 << kInputPlayer2Shift;
// The filmstrip's scrub repeat: after a hold of more than 349 ms, every more than 89 ms.
constexpr uint64_t kScrubRepeatDelayMs = 349, kScrubRepeatEveryMs = 89;

// Filled from the environment by tarvix_desktop_loop_read_settings; state_trace is null when it is
// unset or could not be opened.
struct LoopSettings {
  uint32_t run_frames;
  std::FILE *state_trace;
  const char *frame_timing_path;
};
LoopSettings s_settings;

struct LoopState {
  uint32_t frame_counter;
  bool previous_paused;  // starts paused so the first iteration resumes audio
  // The presentation rate last given to the clock; a check changes the clock only when this
  // differs.
  double presentation_hz;
  double next_rate_check;
  // The RtlStateGeneration last seen; a different value means a state load or a reset.
  uint64_t state_generation;
  bool running;
  // Why the loop ended, copied into the run at the end.
  const char *exit_reason;
};
LoopState s_loop;

// Missing text gives 0, and strtoul stops at the first non-digit, so "60x" gives 60 and "abc"
// gives 0.
uint32_t parse_decimal(const char *text) { return text ? uint32_t(std::strtoul(text, nullptr, 10)) : 0; }

// Base 0 accepts decimal, hex and octal, so "0x1" is on and "0" or a missing value is off.
bool parse_nonzero(const char *text) { return text && std::strtol(text, nullptr, 0) != 0; }

// Commands with an input bit are controller buttons; all other commands go to HandleCommand.
bool is_controller_command(int command) { return InputBitForCommand(command) != 0; }

void stop(LoopState *s, const char *reason) {
  s->running = false;
  s->exit_reason = reason;
}

void toggle_border() {
  // Flips the window between bordered and borderless; nothing happens without a window or in
  // fullscreen.
  if (!g_window || sdl_window_is_fullscreen(g_window)) return;
  sdl_set_window_bordered(g_window, sdl_window_is_borderless(g_window));
}

// A key release ends its controller button, and turbo.
void key_up(const SdlEvent &event) {
  // The command's bit is cleared even when the key is not a controller button, which then clears
  // nothing.
  const int command = FindCmdForSdlKey(event.key, event.mod);
  g_input_state &= ~InputBitForCommand(command);
  if (command == kCmdTurbo) g_turbo = false;
}

// Who gets the key presses: the main loop's commands or an open overlay.
enum class Events { kLoop, kBrowser, kRewind };

// In the browser, only commands from kCmdControlsP1 up to but not including kCmdControlsP2 reach
// g_input_state, and the menu also gets the raw key. The filmstrip gets only the raw key.
void key_down(const SdlEvent &event, Events events) {
  const int command = FindCmdForSdlKey(event.key, event.mod);
  switch (events) {
    case Events::kLoop:
      if (is_controller_command(command)) g_input_state |= InputBitForCommand(command);
      else HandleCommand(command, true);
      break;
    case Events::kBrowser:
      if (command >= kCmdControlsP1 && command < kCmdControlsP2) g_input_state |= InputBitForCommand(command);
      snes_savestate_menu_handle_key(event.key, event.repeat);
      break;
    case Events::kRewind:
      RewindKeyDown(int(event.key));
      break;
  }
}

// All pending events; device events go to the gamepads first.
void pump_events(LoopState *s, Events events) {
  // Timing is recorded, and window gestures handled, only for the main loop's pump.
  const double start = events == Events::kLoop ? host_timing_start() : 0;
  const bool windowing = events == Events::kLoop;
  SdlEvent event;
  while (sdl_poll_event(&event)) {
    // An event taken by the gamepad handler skips the key and window handling.
    if (HandleDeviceEvent(event)) continue;
    switch (event.type) {
      case SdlEventType::kKeyDown:
        key_down(event, events);
        break;
      case SdlEventType::kKeyUp:
        key_up(event);
        break;
      case SdlEventType::kMouseButtonDown:
        // A left double-click with Shift held toggles the border.
        if (windowing && event.button == kSdlButtonLeft && event.clicks == 2 && (sdl_get_mod_state() & kSdlKmodShift))
          toggle_border();
        break;
      case SdlEventType::kMouseWheel:
        // Ctrl with the wheel changes the window scale by one step per event.
        if (windowing && event.wheel_y != 0 && (sdl_get_mod_state() & kSdlKmodCtrl))
          ChangeWindowScale(event.wheel_y > 0 ? 1 : -1);
        break;
      case SdlEventType::kQuit:
        stop(s, "SDL_QUIT event");
        break;
      default:
        break;
    }
  }
  if (windowing) host_timing_stop(kStageEventPump, start);
}

// The keyboard players' controller bits, from keybinds.ini's keys held now.
uint32_t keyboard_players() {
  const bool *keys = sdl_get_keyboard_state();
  uint32_t bits = 0;
  if (g_config.source_p1 == kSourceKeyboard) bits |= keybinds_read_player_runner(keys, 1);
  if (g_config.source_p2 == kSourceKeyboard) bits |= keybinds_read_player_runner(keys, 2) << kInputPlayer2Shift;
  return bits;
}

// Keyboard, pad buttons and pad 1's stick: what the overlays and gestures read.
uint32_t held_buttons() { return g_input_state | g_pad_buttons | g_gamepad[0].stick_direction; }

// The guest and its sound freeze while an overlay is open.
void freeze_for_overlay(const char *breadcrumb) {
  // Sets the modal flag and pauses audio before the overlay's own pump starts.
  host_report_breadcrumb("%s", breadcrumb);
  g_overlay_modal = true;
  host_audio_set_paused(true);
}

// The sound resumes from a fresh start, buttons still held stay away from the
// guest until released, and pacing restarts.
void thaw_after_overlay(const char *breadcrumb, uint32_t pumps) {
  // Audio is resynced before its pause state is restored to g_paused, so it stays paused if the
  // game was paused before the overlay opened. Buttons still held are then withheld from the
  // guest.
  g_overlay_modal = false;
  host_audio_resync();
  host_audio_set_paused(g_paused);
  host_report_breadcrumb(breadcrumb, pumps);
  desktop_withhold_held_buttons();
  desktop_after_load_or_reset();
}

// Pumps while the overlay is open and the program runs; step does the
// overlay's own part of each pump. The number of pumps.
template <typename Step>
uint32_t pump_overlay(LoopState *s, Events overlay, bool (*is_open)(), void (*close)(), Step step) {
  uint32_t pumps = 0;
  // Stops when the overlay closes itself or the program is ending. A quit seen during a pump
  // closes the overlay first.
  for (; is_open() && s->running; ++pumps) {
    pump_events(s, overlay);
    if (!s->running) {
      close();
      break;
    }
    OverlaySelftestPadTick(pumps);
    step();
    PresentFrozenWithOverlay();
    // A fixed 8 ms sleep between pumps, rather than the frame clock, paces the frozen screen.
    platform_sleep_ms(kOverlayPumpSleepMs);
  }
  return pumps;
}

void browser_loop(LoopState *s) {
  freeze_for_overlay(
      "save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  const uint32_t pumps = pump_overlay(s, Events::kBrowser, snes_savestate_menu_is_open, snes_savestate_menu_close, [] {
    // Each pump gives the menu the held buttons and the current tick for its navigation.
    snes_savestate_menu_poll_nav(held_buttons(), uint32_t(platform_tick_ms()));
  });
  thaw_after_overlay("save-state browser CLOSED after %u pumps - guest resuming", pumps);
}

void rewind_loop(LoopState *s) {
  freeze_for_overlay(
      "rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter commits)");
  // previous starts with what is held at opening, so the button that opened the filmstrip does not
  // count as a press on the first pump.
  uint32_t previous = held_buttons();
  RewindScrub repeat{};
  const uint32_t pumps = pump_overlay(s, Events::kRewind, snes_rewind_is_open, snes_rewind_close, [&] {
    // pressed has only buttons that went down since the last pump. Holding Left steps once here,
    // and further steps come from RewindScrubRepeat.
    const uint32_t held = held_buttons(), pressed = held & ~previous;
    previous = held;
    if (pressed & kButtonLeft) snes_rewind_step(-1);
    if (pressed & kButtonRight) snes_rewind_step(1);
    if (pressed & kButtonA) snes_rewind_commit();
    if (pressed & kButtonB) snes_rewind_close();
    if (const int direction = RewindScrubRepeat(&repeat, held, platform_tick_ms())) snes_rewind_step(direction);
  });
  thaw_after_overlay("rewind filmstrip CLOSED after %u pumps - guest resuming", pumps);
  // A committed snapshot is the ring's own; it does not restart the ring.
  s->state_generation = RtlStateGeneration();
}

// Loop steps 16 to 18: the launcher request, the filmstrip and the browser.
// True when one of them took this iteration.
bool serve_overlays(LoopState *s, uint32_t held, uint32_t guest) {
  // Sampled once, so a launcher request is not honoured while the filmstrip or the browser is
  // already open.
  const bool overlay_open = snes_rewind_is_open() || snes_savestate_menu_is_open();
  if (g_game->ingame_launcher) {
    const bool asked = PadGestureFires(&g_launcher_gesture, held) || g_open_launcher_hotkey;
    // The hotkey flag is cleared every iteration, whether or not the request was honoured.
    g_open_launcher_hotkey = false;
    if (asked && !overlay_open) {
      host_report_breadcrumb("in-game launcher: this build has no launcher");
      desktop_withhold_held_buttons();
      return true;
    }
  }
  const bool rewind_asked = PadGestureFires(&g_rewind_gesture, held) || g_rewind_hotkey;
  g_rewind_hotkey = false;
  // When snes_rewind_open fails, the iteration goes on to the browser check.
  if (rewind_asked && !overlay_open && snes_rewind_open()) {
    rewind_loop(s);
    return true;
  }
  // Guest input is checked for the browser's gesture, and the hotkey opens the browser through the
  // same call with kSavestateMenuGesture.
  snes_savestate_menu_poll_open(guest);
  if (g_savestate_menu_hotkey && !snes_savestate_menu_is_open()) snes_savestate_menu_poll_open(kSavestateMenuGesture);
  g_savestate_menu_hotkey = false;
  if (!snes_savestate_menu_is_open()) return false;
  browser_loop(s);
  return true;
}

double display_rate() {
  double hz = 0;
  // Falls back to 60 Hz when the query fails or reports a rate that is not positive.
  return sdl_get_window_display_refresh_rate(g_window, &hz) && hz > 0 ? hz : 60.0;
}

// Every quarter second: follow the display's rate when the title presents
// on its own clock, else present at the simulation rate.
void check_presentation_rate(LoopState *s, HostClock *clock, double now) {
  // A changed rate also sets the presentation deadline to now, so a presentation is due at once;
  // an unchanged rate leaves the clock alone.
  if (now < s->next_rate_check) return;
  s->next_rate_check = now + kDisplayRateCheckSeconds;
  // A title without the hook, or one whose hook returns 0 or less, presents at g_simulation_hz.
  const double asked = g_game->presentation_hz ? g_game->presentation_hz(display_rate()) : 0;
  const double rate = asked > 0 ? asked : g_simulation_hz;
  if (rate != s->presentation_hz) {
    s->presentation_hz = rate;
    clock->presentation_hz = rate;
    clock->presentation_deadline = now;
  }
}

bool pad_connected(int slot) { return g_gamepad[slot].instance != kSdlJoystickNone; }

uint32_t input_word(uint32_t guest_buttons, uint32_t pad2_stick, uint32_t script_buttons) {
  // Each player is also marked connected when it plays from the keyboard or has a pad in its slot.
  uint32_t input = guest_buttons | pad2_stick | script_buttons | ScriptConnectedBits();
  if (g_config.source_p1 == kSourceKeyboard || pad_connected(0)) input |= kInputConnectedP1;
  if (g_config.source_p2 == kSourceKeyboard || pad_connected(1)) input |= kInputConnectedP2;
  return input;
}

void write_state_trace() {
  if (!s_settings.state_trace) return;
  const double start = host_timing_start();
  const CpuState &c = g_cpu;
  // One CSV line per frame: the frame number, the CRC-32 of RAM, then the CPU registers.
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
  // Breadcrumbs mark frame 1 and every 3600th frame.
  if (g_present_frame % kHeartbeatFrames == 0) host_report_breadcrumb("heartbeat: frame=%u", g_present_frame);
}

// The overlays' latest picture, and rewind's snapshot cadence.
void note_frame_for_overlays() {
  // The picture is 256 wide unless the title is widescreen.
  const int width = g_game->widescreen ? g_snes_width : 256;
  snes_savestate_menu_note_frame(g_my_pixels, width, g_snes_height);
  snes_rewind_note_framebuffer(g_my_pixels, width, g_snes_height);
  snes_rewind_note_frame();
}

// One guest frame for the input word, with what follows it up to pacing.
void run_frame(LoopState *s, DesktopRun *run, bool paced, uint32_t input) {
  const double frame_start = host_seconds_now();
  if (g_game->pre_frame) g_game->pre_frame();
  // The producer mark is set only for paced frames with an open device, and it is cleared after
  // every frame.
  if (paced && host_audio_device_open()) host_audio_set_producer(true);

  const double guest_start = host_timing_start();
  // When runahead takes the frame, both RtlRunFrame and DrawGuestFrame are skipped; in turbo
  // runahead is never tried.
  const bool ran_ahead = !g_turbo && snes_runahead_run_frame(input);
  if (!ran_ahead) RtlRunFrame(input);
  host_timing_stop(kStageGuest, guest_start);
  ScriptApplyForcePokes();
  snes_osd_note_frame();

  g_present_frame = ++s->frame_counter;
  report_frame(run, frame_start);
  // In turbo, frames 16, 32, 48 and so on render. Every other frame sets renderSkip, which also
  // stops the loop from presenting it.
  if (g_snes) g_snes->renderSkip = g_turbo && s->frame_counter % kTurboPresentEvery != 0;
  snes_osd_set_turbo(g_turbo);
  if (!ran_ahead) DrawGuestFrame(int(g_present_frame));
  note_frame_for_overlays();
  host_audio_set_producer(false);
  write_state_trace();
}

// A separate presentation interpolates between frames unless both clocks run at one rate.
double separate_alpha(const HostClock *clock, double now) {
  return clock->presentation_hz == clock->simulation_hz ? 1.0 : snes_host_clock_alpha(clock, now);
}

// Counts the presentation and then tells the clock it is done, with the time after drawing.
void present(DesktopRun *run, HostClock *clock, double alpha) {
  g_present_alpha = alpha;
  DrawPpuFrameWithPerf();
  ++run->presentations;
  snes_host_clock_presentation_done(clock, host_seconds_now());
}

}  // namespace

// Everything held now, including the keyboard players' keys, joins the release mask.
void desktop_withhold_held_buttons() { g_overlay_release_mask |= held_buttons() | keyboard_players(); }

// Rebuilds g_input_state from the keyboard, drops mask bits that are no longer held, then filters
// the guest word through the browser and the mask. For example, B held as an overlay closed stays
// off the guest until it is released, and then works again.
DesktopButtons desktop_read_buttons() {
  g_input_state = keyboard_players();
  const uint32_t held = held_buttons();
  g_overlay_release_mask &= held;
  return {held, snes_savestate_menu_filter_guest_input(held) & ~g_overlay_release_mask};
}

// Both or neither direction gives 0. A change of direction restarts the timing and returns 0.
// After that, a step fires once the hold exceeds 349 ms and whenever more than 89 ms have passed
// since the last step. Left held from 0 ms and polled every millisecond fires at 350, 440 and 530
// ms.
int RewindScrubRepeat(RewindScrub *scrub, uint32_t held, uint64_t now_ms) {
  const bool left = held & kButtonLeft, right = held & kButtonRight;
  const int direction = left == right ? 0 : left ? -1 : 1;
  if (direction != scrub->direction) {
    *scrub = {direction, now_ms, now_ms};
    return 0;
  }
  if (direction == 0 || now_ms - scrub->since_ms <= kScrubRepeatDelayMs || now_ms - scrub->last_ms <= kScrubRepeatEveryMs)
    return 0;
  scrub->last_ms = now_ms;
  return direction;
}

void tarvix_desktop_loop_read_settings() {
  // Settings are cleared first. FRAME_TIMING both names the timing file and turns profiling on,
  // and a non-zero HOST_PROFILE also turns profiling on.
  s_settings = {};
  s_settings.run_frames = parse_decimal(HostGetenv("RUN_FRAMES"));
  if (const char *path = HostGetenv("STATE_TRACE")) {
    s_settings.state_trace = platform_open_output_file(path, "w");
    if (!s_settings.state_trace) {
      const char *why = FileFailureText(path, platform_last_error());
      std::fprintf(stderr, "could not open state trace file: %s: %s\n", path, why);
    }
  }
  s_settings.frame_timing_path = HostGetenv("FRAME_TIMING");
  const bool profile = s_settings.frame_timing_path || parse_nonzero(HostGetenv("HOST_PROFILE"));
  host_timing_configure(profile, parse_decimal(HostGetenv("HOST_PROFILE_START_FRAME")),
                        s_settings.frame_timing_path != nullptr);
}

void tarvix_desktop_loop_install_capture() {
  // The frame counter is reset before runahead gets a pointer to it, so the capture reads the
  // loop's own count.
  s_loop.frame_counter = 0;
  snes_runahead_set_capture(RunaheadCapture, &s_loop.frame_counter);
}

void tarvix_desktop_loop(DesktopRun *run) {
  LoopState &s = s_loop;
  s.previous_paused = true;
  s.running = true;
  s.exit_reason = "loop ended";
  s.presentation_hz = g_simulation_hz;
  s.next_rate_check = 0;
  s.state_generation = RtlStateGeneration();
  HostClock clock;
  snes_host_clock_reset(&clock, host_seconds_now(), g_simulation_hz, s.presentation_hz);

  while (s.running) {
    double now = host_seconds_now();
    host_timing_begin_iteration(s.frame_counter, now);
    // A state loaded or a reset: the sound restarts and rewind's history with it.
    if (RtlStateGeneration() != s.state_generation) {
      host_audio_resync();
      snes_rewind_shutdown();
      snes_rewind_configure();
      s.state_generation = RtlStateGeneration();
    }
    host_report_crash_test_tick();
    pump_events(&s, Events::kLoop);
    if (!s.running) break;
    OverlaySelftestFrameTick(s.frame_counter);

    if (g_paused != s.previous_paused) {
      host_audio_set_paused(g_paused);
      s.previous_paused = g_paused;
    }
    // A paused iteration still goes on while an overlay hotkey is pending, so the browser,
    // filmstrip or launcher can open while paused. Otherwise the clock is reset on each paused
    // pass, so no backlog of frames builds up.
    if (g_paused && !g_savestate_menu_hotkey && !g_rewind_hotkey && !g_open_launcher_hotkey) {
      snes_host_clock_reset(&clock, host_seconds_now(), g_simulation_hz, s.presentation_hz);
      platform_sleep_ms(kPausedSleepMs);
      continue;
    }
    // The keyboard's d-pad wins over a stick.
    if (g_input_state & kInputDpadMaskP1) g_gamepad[0].stick_direction = 0;
    if (g_input_state & kDpadMaskP2) g_gamepad[1].stick_direction = 0;

    // In turbo, or with frame delay disabled, frames run back to back and the clock is reset after
    // each one.
    const bool paced = !g_turbo && !g_config.disable_frame_delay;
    // Separate presentation needs pacing and a title hook that returns a positive rate.
    const bool separate = paced && g_game->presentation_hz && g_game->presentation_hz(display_rate()) > 0;
    now = host_seconds_now();
    check_presentation_rate(&s, &clock, now);
    if (g_reset_clock) {
      snes_host_clock_reset(&clock, now, g_simulation_hz, s.presentation_hz);
      g_reset_clock = false;
    }
    // Until the next frame is due, a separate presentation may be drawn. The loop then sleeps
    // until the nearer deadline, or until the simulation deadline when presentation is not
    // separate.
    if (paced && !snes_host_clock_simulation_due(&clock, now)) {
      if (separate && snes_host_clock_presentation_due(&clock, now))
        present(run, &clock, separate_alpha(&clock, now));
      const double wait_start = host_timing_start();
      host_clock_sleep_until(separate ? snes_host_clock_next_deadline(&clock) : clock.simulation_deadline);
      host_timing_stop(kStageDeadlineWait, wait_start);
      continue;
    }

    OverlaySelftestLoadAt(s.frame_counter);
    const DesktopButtons buttons = desktop_read_buttons();
    const uint32_t pad2_stick = uint32_t(g_gamepad[1].stick_direction) << kInputPlayer2Shift;
    OverlaySelftestBrowserAndLauncher(s.frame_counter);
    if (serve_overlays(&s, buttons.held, buttons.guest)) continue;
    // A paused iteration got this far only to serve an overlay hotkey, so no guest frame runs.
    if (g_paused) continue;

    ScriptApplyForcePokes();
    const ScriptFrame script = ScriptStep();
    // A finished script ends the loop with its own reason and runs no further frames.
    if (script.end) {
      s.exit_reason = ScriptEndReason();
      break;
    }
    run_frame(&s, run, paced, input_word(buttons.guest, pad2_stick, script.buttons));
    now = host_seconds_now();
    host_sram_autosave_tick(now);
    if (paced) {
      // Paced frames report the title's catch_up answer and the last frame's periods to the clock.
      snes_host_clock_simulation_done(&clock, now, g_game->catch_up && g_game->catch_up(), RtlLastFramePeriods());
    } else {
      snes_host_clock_reset(&clock, now, g_simulation_hz, s.presentation_hz);
    }
    // A RUN_FRAMES of 0 means no limit. With separate presentation, the last frame is presented
    // even if not due, unless rendering was skipped.
    const bool last = s_settings.run_frames && s.frame_counter >= s_settings.run_frames;
    if (!(g_snes && g_snes->renderSkip)) {
      if (!separate) {
        present(run, &clock, 1.0);
      } else if (snes_host_clock_presentation_due(&clock, now) || last) {
        present(run, &clock, separate_alpha(&clock, now));
      }
    }
    if (last) stop(&s, "RUN_FRAMES reached");
  }
  run->exit_reason = s.exit_reason;
  run->frames = s.frame_counter;
}

void tarvix_desktop_loop_finish() {
  // The trace pointer is cleared after closing, so a second call does not close it again; frame
  // timing is written only when FRAME_TIMING was set.
  if (s_settings.state_trace) std::fclose(s_settings.state_trace);
  s_settings.state_trace = nullptr;
  if (s_settings.frame_timing_path) host_timing_write_file(s_settings.frame_timing_path);
}
