#include "runtime/common_rtl_watchdog.h"

#include <cstdio>

#include "console/snes.h"
#include "platform/platform.h"
#include "runtime/apu_bridge.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_stack.h"

int32_t g_watchdog_enabled = 0;
int32_t g_watchdog_tripped = 0;
int32_t g_watchdog_counter = 0;
int64_t g_frame_start_clock = 0;
std::jmp_buf g_watchdog_jmp;
uint64_t g_refresh_charged_upto = 0;
uint64_t g_refresh_line_end = 0;

namespace {

constexpr uint64_t kRefreshLineClocks = 1364;
constexpr uint64_t kRefreshClocksPerLine = 40;
// A longer gap (more than 4097 lines, such as a state load) is not refresh time.
constexpr uint64_t kRefreshMaxGap = 5588307;
constexpr uint16_t kGameModeByte = 0x0100;

// Master clocks accumulated toward the next refresh, 0 to 1363, as of the
// last full charge; while the line's end is known, the inline charge moves
// on without it and the phase follows from the line's end.
uint64_t s_refresh_phase = 0;
// Clock readings taken this frame.
uint64_t s_clock_reads = 0;

uint64_t refresh_phase() {
  const uint64_t upto = g_refresh_charged_upto;
  return g_refresh_line_end != upto ? kRefreshLineClocks - (g_refresh_line_end - upto) : s_refresh_phase;
}

// Lets the inline charge take the calls that stay short of the line; with
// nothing charged yet, or a phase outside the line, every call takes the
// full path.
void arm_refresh_line_end() {
  const uint64_t upto = g_refresh_charged_upto;
  const bool armed = upto != 0 && s_refresh_phase < kRefreshLineClocks;
  g_refresh_line_end = armed ? upto + (kRefreshLineClocks - s_refresh_phase) : upto;
}

int64_t monotonic_ms() {
  const uint64_t ticks = platform_perf_counter();
  const uint64_t rate = platform_perf_frequency();
  return static_cast<int64_t>(ticks / rate * 1000 + ticks % rate * 1000 / rate);
}

WatchdogClockFn s_clock = monotonic_ms;

// Prints the report and leaves the frame. Nothing here may own a destructor:
// the jump abandons this frame and every one up to the frame runner.
[[noreturn]] void trip(double seconds) {
  std::fprintf(stderr,
               "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %llu\nCall stack "
               "(most recent first):\n",
               static_cast<int>(snes_frame_counter), seconds, g_ram[kGameModeByte],
               static_cast<unsigned long long>(s_clock_reads * kWatchdogChecksPerClockRead));
  if (g_recomp_stack_top > 0) {
    for (int i = g_recomp_stack_top - 1; i >= 0; --i) {
      std::fprintf(stderr, "  [%d] %s\n", i, g_recomp_stack[i] ? g_recomp_stack[i] : "?");
    }
  } else {
    std::fprintf(stderr, "  (empty — last was %s)\n", g_last_recomp_func ? g_last_recomp_func : "(none)");
  }
  std::fputc('\n', stderr);
  RecompStackBalDumpStderr();
  std::fflush(stderr);
  g_watchdog_tripped = 1;
  g_watchdog_enabled = 0;
  std::longjmp(g_watchdog_jmp, 1);
}

}  // namespace

void watchdog_set_clock(WatchdogClockFn clock) { s_clock = clock ? clock : monotonic_ms; }

void WatchdogRestAbandonedRun() {
  RecompStackReset();
  interp_bridge_lle_reset_to_rest();
  // Held by the interpreter runs a trip abandoned: left set, sound pacing
  // would stop and status reads would no longer move the beam.
  g_interp_apu_driving = 0;
  g_interp_wlog_pc24 = 0;
  g_interrupt_context_depth = 0;
}

void WatchdogFrameStart() {
  WatchdogRestAbandonedRun();
  g_frame_start_clock = s_clock();
  g_watchdog_enabled = 1;
  g_watchdog_tripped = 0;
  g_watchdog_counter = 0;
  s_clock_reads = 0;
}

void WatchdogCheck() {
  snes_refresh_charge();
  if (snes_frame_counter == 0 || !g_watchdog_enabled) return;
  if (++g_watchdog_counter < kWatchdogChecksPerClockRead) return;
  g_watchdog_counter = 0;
  ++s_clock_reads;
  const double seconds = static_cast<double>(s_clock() - g_frame_start_clock) / 1000.0;
  if (seconds > kWatchdogFrameLimitSeconds) trip(seconds);
}

void snes_refresh_charge_full() {
  uint64_t &master = g_cpu.master_clock;
  const uint64_t charged_upto = g_refresh_charged_upto;
  s_refresh_phase = refresh_phase();
  if (charged_upto != 0 && charged_upto <= master) {
    const uint64_t delta = s_refresh_phase + (master - charged_upto);
    if (delta > kRefreshMaxGap) {
      s_refresh_phase = 0;
    } else if (delta < kRefreshLineClocks) {
      s_refresh_phase = delta;
    } else {
      s_refresh_phase = delta % kRefreshLineClocks;
      master += kRefreshClocksPerLine * (delta / kRefreshLineClocks);
    }
  }
  g_refresh_charged_upto = master;
  arm_refresh_line_end();
}

void snes_refresh_exempt() { snes_refresh_state_set(refresh_phase(), g_cpu.master_clock); }

void snes_refresh_state_get(uint64_t *phase, uint64_t *charged_upto) {
  if (phase) *phase = refresh_phase();
  if (charged_upto) *charged_upto = g_refresh_charged_upto;
}

void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto) {
  s_refresh_phase = phase;
  g_refresh_charged_upto = charged_upto;
  arm_refresh_line_end();
}
