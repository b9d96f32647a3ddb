// The main loop's pacing clock: when the next guest frame and the next
// separate presentation are due, in seconds of the performance counter.
#pragma once

#include <cstdint>

struct HostClock {
  double simulation_deadline;
  double presentation_deadline;
  double simulation_hz;
  double presentation_hz;
  uint64_t simulations;
  uint64_t presentations;
  uint64_t skipped_presentations;
};

constexpr double kHostDefaultSimulationHz = 60.098811862;
constexpr double kHostDefaultPresentationHz = 60.0;

void snes_host_clock_reset(HostClock *clock, double now, double simulation_hz, double presentation_hz);
bool snes_host_clock_simulation_due(const HostClock *clock, double now);
// Deadlines stay absolute, so a frame that ends late (a slow present) makes
// the next wait shorter and the rate holds. A frame that ends more than
// kHostClockMaxLagPeriods late (a stall) drops the backlog instead, the next
// deadline one period after now, unless catch_up is set.
constexpr double kHostClockMaxLagPeriods = 6;
void snes_host_clock_simulation_done(HostClock *clock, double now, bool catch_up, double periods);
bool snes_host_clock_presentation_due(const HostClock *clock, double now);
void snes_host_clock_presentation_done(HostClock *clock, double now);
// The fraction of the current simulation period that has passed, 0..1.
double snes_host_clock_alpha(const HostClock *clock, double now);
double snes_host_clock_next_deadline(const HostClock *clock);

// Display rates the presentation may be set to: 0 (none) and 60, 90, 120,
// 144, 165, 240 and 360 Hz.
bool snes_host_valid_fps(uint32_t hz);
// The presentation rate for a configured rate and the display's: hz itself
// when it is one of the rates above (0 aside), else the display's rate up to
// 360, or 60 when the display's is unknown (not finite or below 1).
double snes_host_presentation_hz(uint32_t hz, double display_hz);

// The pacing sleep: coarse sleeps while more than 1.5 ms remain, then
// zero-length ones, until the deadline.
void host_clock_sleep_until(double deadline);
// Tests pace on a clock and a sleep of their own; null restores the real ones.
using HostClockNow = double (*)();
using HostClockSleepMs = void (*)(uint32_t ms);
void host_clock_set_source(HostClockNow now, HostClockSleepMs sleep_ms);
