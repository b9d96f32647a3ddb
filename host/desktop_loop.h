// The main loop: events, pacing, the input word, one guest frame, drawing
// and presentation, until the user quits or a frame limit is reached.
#pragma once

#include <cstdint>

// Loop state shared with the commands and the presentation.
extern bool g_turbo;
extern bool g_paused;
extern bool g_reset_clock;  // reset the pacing clock at the next iteration
// Buttons held when an overlay closed, withheld from the guest until released.
extern uint32_t g_overlay_release_mask;

// A key or button that an overlay took (to open, steer, commit or close it)
// reaches the guest only when pressed again after the overlay closed.
// Everything held now, the keyboard players' keys included (the overlays
// read keys through their own events), is withheld until released.
void desktop_withhold_held_buttons();
// Once per simulated frame: the keyboard players' keys read into
// g_input_state; held is them with the pad buttons and pad 1's stick (what
// the overlays and gestures read), guest what of it the guest may see.
struct DesktopButtons {
  uint32_t held, guest;
};
DesktopButtons desktop_read_buttons();

// Player-1 buttons of the input word the rewind filmstrip reads.
constexpr uint32_t kButtonB = 0x001, kButtonLeft = 0x040, kButtonRight = 0x080, kButtonA = 0x100;

// The filmstrip's scrub repeat: Left or Right (not both) held since
// since_ms steps again after more than 349 ms, then every more than 89 ms.
struct RewindScrub {
  int direction;  // -1 Left, 1 Right, 0 neither or both
  uint64_t since_ms, last_ms;
};
// One pump with the held buttons: the direction to step again, or 0. The
// press itself is stepped by the caller.
int RewindScrubRepeat(RewindScrub *scrub, uint32_t held, uint64_t now_ms);

struct DesktopRun {
  const char *exit_reason;
  uint32_t frames;  // simulated
  uint64_t presentations;
  double start_seconds;
  double cpu_at_start;  // negative when it could not be read
};

// The simulated-frame counter back to 0, and run-ahead's capture installed
// over it.
void tarvix_desktop_loop_install_capture();
// The loop's diagnostic switches (RUN_FRAMES, STATE_TRACE, FRAME_TIMING,
// HOST_PROFILE, HOST_PROFILE_START_FRAME), read once.
void tarvix_desktop_loop_read_settings();
// Runs until the loop ends; run holds the start time on entry and the
// totals and exit reason afterwards.
void tarvix_desktop_loop(DesktopRun *run);
// Shut-down's part: the STATE_TRACE file closed, the FRAME_TIMING file written.
void tarvix_desktop_loop_finish();
