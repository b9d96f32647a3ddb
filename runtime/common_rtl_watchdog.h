// The check at the start of every translated block: charges the console's
// DRAM refresh pauses to the guest master clock, and guards against a guest
// frame that never ends by abandoning it after 5 seconds through a long jump
// back into the frame runner.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "runtime/cpu_state.h"

// The frame is abandoned once it has run longer than this.
constexpr double kWatchdogFrameLimitSeconds = 5.0;
// The clock is read once per this many checks.
constexpr int32_t kWatchdogChecksPerClockRead = 10000;

extern int32_t g_watchdog_enabled;
extern int32_t g_watchdog_tripped;
// Checks since the clock was last read.
extern int32_t g_watchdog_counter;
// Clock reading at frame start, in milliseconds.
extern int64_t g_frame_start_clock;
// Armed by the frame runner right after WatchdogFrameStart; a trip jumps back
// to it with value 1. Frames the jump crosses must hold no object with a
// destructor.
extern std::jmp_buf g_watchdog_jmp;
// Master clock up to which refresh has been charged; 0 = nothing yet.
extern uint64_t g_refresh_charged_upto;
// The clock at which the time since the last refresh pause fills a line, or
// g_refresh_charged_upto when the next charge must take the full path.
extern uint64_t g_refresh_line_end;

// The clock frames are timed with, in milliseconds; the default is the
// process's monotonic clock. Tests may put a scripted one in; null restores
// the default.
using WatchdogClockFn = int64_t (*)();
void watchdog_set_clock(WatchdogClockFn clock);

// Puts back at rest everything guest code abandoned by a long jump left
// behind: the recomp stack and its tail hand-over, the interpreter bridge's
// nesting, ownership, unwind and deadline state, the sound-driving mark and
// write-log PC of abandoned interpreter runs, and the interrupt-context depth.
void WatchdogRestAbandonedRun();
// Starts watching a guest frame, after putting a tripped frame's leftovers at rest.
void WatchdogFrameStart();
// Refresh charge, then the watchdog test.
void WatchdogCheck();

// The refresh charge alone: 40 master clocks per 1364 elapsed since the last
// charge. Called after every guest instruction, so the common case, a clock
// still short of the line's end, stays inline.
void snes_refresh_charge_full();
inline void snes_refresh_charge() {
  const uint64_t master = g_cpu.master_clock;
  if (master < g_refresh_line_end && master >= g_refresh_charged_upto) {
    g_refresh_charged_upto = master;
    return;
  }
  snes_refresh_charge_full();
}
// Time advanced since the last charge is never charged.
void snes_refresh_exempt();
void snes_refresh_state_get(uint64_t *phase, uint64_t *charged_upto);
void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto);
