// The pacing clock: rates that are not finite positive numbers, a late frame
// dropping its backlog (or not, in catch-up mode), presentation periods
// that passed unpresented, and the interpolation factor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "host/host_clock.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(HostClock, ResetReplacesRatesThatAreNotFinitePositive) {
  const struct {
    double simulation, presentation, want_simulation, want_presentation;
  } cases[] = {
      {50, 75, 50, 75},
      {0, 0, kHostDefaultSimulationHz, kHostDefaultPresentationHz},
      {-60, -1, kHostDefaultSimulationHz, kHostDefaultPresentationHz},
      {kNaN, kInf, kHostDefaultSimulationHz, kHostDefaultPresentationHz},
  };
  for (const auto &c : cases) {
    HostClock clock{};
    clock.simulations = clock.presentations = clock.skipped_presentations = 9;
    snes_host_clock_reset(&clock, 12.5, c.simulation, c.presentation);
    EXPECT_EQ(clock.simulation_hz, c.want_simulation);
    EXPECT_EQ(clock.presentation_hz, c.want_presentation);
    EXPECT_EQ(clock.simulation_deadline, 12.5);
    EXPECT_EQ(clock.presentation_deadline, 12.5);
    EXPECT_EQ(clock.simulations + clock.presentations + clock.skipped_presentations, 0u);
  }
}

TEST(HostClock, OnTimeFramesAdvanceByTheirPeriods) {
  HostClock clock;
  snes_host_clock_reset(&clock, 10.0, 50, 50);
  EXPECT_TRUE(snes_host_clock_simulation_due(&clock, 10.0));
  snes_host_clock_simulation_done(&clock, 10.005, false, 1.0);
  EXPECT_DOUBLE_EQ(clock.simulation_deadline, 10.02);
  EXPECT_FALSE(snes_host_clock_simulation_due(&clock, 10.019));
  EXPECT_TRUE(snes_host_clock_simulation_due(&clock, 10.02));
  snes_host_clock_simulation_done(&clock, 10.021, false, 2.0);  // a frame of two periods
  EXPECT_DOUBLE_EQ(clock.simulation_deadline, 10.06);
  EXPECT_EQ(clock.simulations, 2u);
}

TEST(HostClock, ALateFrameKeepsItsDeadlineAndAStallDropsTheBacklogUnlessCatchingUp) {
  HostClock clock;
  snes_host_clock_reset(&clock, 10.0, 50, 50);
  snes_host_clock_simulation_done(&clock, 10.1, false, 1.0);  // 4 periods late: the next frames run sooner
  EXPECT_DOUBLE_EQ(clock.simulation_deadline, 10.02);
  snes_host_clock_reset(&clock, 10.0, 50, 50);
  snes_host_clock_simulation_done(&clock, 10.5, false, 1.0);  // 24 periods late
  EXPECT_DOUBLE_EQ(clock.simulation_deadline, 10.52);
  snes_host_clock_reset(&clock, 10.0, 50, 50);
  snes_host_clock_simulation_done(&clock, 10.5, true, 1.0);
  EXPECT_DOUBLE_EQ(clock.simulation_deadline, 10.02);
}

// A fake performance clock that the loop's work and sleeps advance; a sleep
// wakes a little late, as real ones do.
double s_fake_seconds = 0;
double fake_now() { return s_fake_seconds; }
void fake_sleep_ms(uint32_t ms) { s_fake_seconds += ms / 1000.0 + 0.0003; }

// The main loop's pacing with the fake clock: wait while no frame is due, run
// the frame, mark it done, present. The rate of frame starts per second.
double paced_rate(int frames, double guest_seconds, const std::vector<double> &present_seconds) {
  host_clock_set_source(fake_now, fake_sleep_ms);
  s_fake_seconds = 100.0;
  HostClock clock;
  snes_host_clock_reset(&clock, fake_now(), 0, 0);
  double first_start = 0, last_start = 0;
  for (int frame = 0; frame < frames;) {
    if (!snes_host_clock_simulation_due(&clock, fake_now())) {
      host_clock_sleep_until(clock.simulation_deadline);
      continue;
    }
    (frame == 0 ? first_start : last_start) = fake_now();
    s_fake_seconds += guest_seconds;
    snes_host_clock_simulation_done(&clock, fake_now(), false, 1.0);
    s_fake_seconds += present_seconds[size_t(frame) % present_seconds.size()];
    ++frame;
  }
  host_clock_set_source(nullptr, nullptr);
  return (frames - 1) / (last_start - first_start);
}

// Under a window without vertical sync the present's cost varies; a present
// that ran past the next deadline used to lose that time for good (58 fps
// instead of 60.1). The console's rate holds whatever a present costs, as
// long as a frame and its present fit a period on average.
TEST(HostClock, TheConsolesRateHoldsWithSlowPresents) {
  const struct {
    const char *name;
    std::vector<double> presents;
  } cases[] = {
      {"quick presents", {0.002}},
      {"every tenth present takes two periods", {0.005, 0.005, 0.005, 0.005, 0.005, 0.005, 0.005, 0.005, 0.005, 0.035}},
      {"every fourth present takes almost two periods", {0.002, 0.002, 0.002, 0.030}},
      {"presents that take most of a period", {0.013}},
  };
  for (const auto &c : cases) EXPECT_NEAR(paced_rate(1200, 0.003, c.presents), kHostDefaultSimulationHz, 0.01) << c.name;
}

TEST(HostClock, DisplayRatesAndThePresentationRate) {
  for (uint32_t hz : {0u, 60u, 90u, 120u, 144u, 165u, 240u, 360u}) EXPECT_TRUE(snes_host_valid_fps(hz)) << hz;
  for (uint32_t hz : {1u, 59u, 75u, 100u, 361u}) EXPECT_FALSE(snes_host_valid_fps(hz)) << hz;
  const struct {
    uint32_t hz;
    double display, want;
  } cases[] = {
      {144, 60, 144}, {360, 0, 360}, {0, 75, 75}, {100, 75, 75}, {0, 500, 360},
      {0, 0.5, 60},   {0, kNaN, 60}, {0, kInf, 60},
  };
  for (const auto &c : cases) EXPECT_EQ(snes_host_presentation_hz(c.hz, c.display), c.want) << c.hz << " " << c.display;
}

TEST(HostClock, PresentationCountsThePeriodsItSkipped) {
  HostClock clock;
  snes_host_clock_reset(&clock, 0.0, 60, 100);
  EXPECT_TRUE(snes_host_clock_presentation_due(&clock, 0.0));
  snes_host_clock_presentation_done(&clock, 0.0);
  EXPECT_DOUBLE_EQ(clock.presentation_deadline, 0.01);
  EXPECT_FALSE(snes_host_clock_presentation_due(&clock, 0.009));
  snes_host_clock_presentation_done(&clock, 0.0355);  // 2.55 periods after the deadline
  EXPECT_EQ(clock.presentations, 2u);
  EXPECT_EQ(clock.skipped_presentations, 2u);
  EXPECT_DOUBLE_EQ(clock.presentation_deadline, 0.04);
  EXPECT_DOUBLE_EQ(snes_host_clock_next_deadline(&clock), 0.0);
}

TEST(HostClock, AlphaIsThePassedFractionOfThePeriodClamped) {
  HostClock clock;
  snes_host_clock_reset(&clock, 1.0, 50, 50);
  snes_host_clock_simulation_done(&clock, 1.0, false, 1.0);  // deadline 1.02
  EXPECT_NEAR(snes_host_clock_alpha(&clock, 1.005), 0.25, 1e-9);
  EXPECT_DOUBLE_EQ(snes_host_clock_alpha(&clock, 0.9), 0.0);
  EXPECT_DOUBLE_EQ(snes_host_clock_alpha(&clock, 1.5), 1.0);
  EXPECT_DOUBLE_EQ(snes_host_clock_next_deadline(&clock), 1.0);
}

}  // namespace
