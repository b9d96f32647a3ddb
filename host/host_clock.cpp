/*
 * Paces the main loop with two absolute deadlines, one for guest frames and one for presentation,
 * each advanced by its own done call once the caller has found it due. The loop waits for the
 * earlier of the two through host_clock_sleep_until, which reads the time and sleeps through two
 * function pointers that tests may replace.
 */
#include "host/host_clock.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "host/host_timing.h"
#include "platform/platform.h"

namespace {

// NaN, infinities, zero and negatives all take the fallback.
double finite_positive_or(double value, double fallback) { return std::isfinite(value) && value > 0 ? value : fallback; }

constexpr uint32_t kDisplayRates[] = {60, 90, 120, 144, 165, 240, 360};
constexpr double kMaxPresentationHz = 360;

void real_sleep_ms(uint32_t ms) { platform_sleep_ms(ms); }

HostClockNow s_now = host_seconds_now;
HostClockSleepMs s_sleep_ms = real_sleep_ms;

}  // namespace

void snes_host_clock_reset(HostClock *clock, double now, double simulation_hz, double presentation_hz) {
  clock->simulation_deadline = now;
  clock->presentation_deadline = now;
  clock->simulation_hz = finite_positive_or(simulation_hz, kHostDefaultSimulationHz);
  clock->presentation_hz = finite_positive_or(presentation_hz, kHostDefaultPresentationHz);
  clock->simulations = 0;
  clock->presentations = 0;
  clock->skipped_presentations = 0;
}

bool snes_host_clock_simulation_due(const HostClock *clock, double now) { return now >= clock->simulation_deadline; }

void snes_host_clock_simulation_done(HostClock *clock, double now, bool catch_up, double periods) {
  const double period = 1.0 / clock->simulation_hz;
  double next = clock->simulation_deadline + periods * period;
  // At 60 Hz, with a deadline of 1.0 and one period, next is about 1.0167; a frame ending at 1.2
  // puts that before now minus six periods (1.1), so the deadline becomes about 1.2167.
  if (!catch_up && next < now - kHostClockMaxLagPeriods * period) next = now + period;
  ++clock->simulations;
  clock->simulation_deadline = next;
}

bool snes_host_clock_presentation_due(const HostClock *clock, double now) {
  return now >= clock->presentation_deadline;
}

void snes_host_clock_presentation_done(HostClock *clock, double now) {
  const double period = 1.0 / clock->presentation_hz;
  // k counts whole periods missed: 35 ms late at 60 Hz gives k 2, both counted as skipped, and the
  // deadline moves three periods (50 ms) past its old value, which is beyond now.
  const double k = std::floor(std::max(now - clock->presentation_deadline, 0.0) / period);
  ++clock->presentations;
  clock->skipped_presentations += uint64_t(k);
  clock->presentation_deadline += (k + 1) * period;
}

double snes_host_clock_alpha(const HostClock *clock, double now) {
  // Time remaining times the rate is the fraction still to go: 5 ms left at 60 Hz is 0.3, so alpha
  // is 0.7.
  return std::clamp(1.0 - (clock->simulation_deadline - now) * clock->simulation_hz, 0.0, 1.0);
}

double snes_host_clock_next_deadline(const HostClock *clock) {
  return std::min(clock->simulation_deadline, clock->presentation_deadline);
}

bool snes_host_valid_fps(uint32_t hz) {
  return hz == 0 || std::find(std::begin(kDisplayRates), std::end(kDisplayRates), hz) != std::end(kDisplayRates);
}

double snes_host_presentation_hz(uint32_t hz, double display_hz) {
  // A nonzero rate outside the list, such as 75, falls through to the display's rate.
  if (hz != 0 && snes_host_valid_fps(hz)) return hz;
  if (!std::isfinite(display_hz) || display_hz < 1) return kHostDefaultPresentationHz;
  return std::min(display_hz, kMaxPresentationHz);
}

void host_clock_sleep_until(double deadline) {
  for (double now = s_now(); now < deadline; now = s_now()) {
    const double ms = (deadline - now) * 1000.0;
    // With 10.2 ms left the sleep is 9 ms; at 1.5 ms or less, zero-length sleeps repeat until the
    // deadline passes.
    s_sleep_ms(ms > 1.5 ? uint32_t(ms - 0.5) : 0);
  }
}

void host_clock_set_source(HostClockNow now, HostClockSleepMs sleep_ms) {
  s_now = now ? now : host_seconds_now;
  s_sleep_ms = sleep_ms ? sleep_ms : real_sleep_ms;
}
