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
// A late frame drops the backlog (next deadline one period after now)
// unless catch_up is set.
void snes_host_clock_simulation_done(HostClock *clock, double now, bool catch_up, double periods);
bool snes_host_clock_presentation_due(const HostClock *clock, double now);
void snes_host_clock_presentation_done(HostClock *clock, double now);
// The fraction of the current simulation period that has passed, 0..1.
double snes_host_clock_alpha(const HostClock *clock, double now);
double snes_host_clock_next_deadline(const HostClock *clock);

// The pacing sleep: coarse sleeps while more than 1.5 ms remain, then
// zero-length ones, until the deadline.
void host_clock_sleep_until(double deadline);
