// The pacing clock: rates that are not finite positive numbers, a late frame
// dropping its backlog (or not, in catch-up mode), presentation periods
// that passed unpresented, and the interpolation factor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST(HostClock, ALateFrameDropsTheBacklogUnlessCatchingUp) {
  HostClock clock;
  snes_host_clock_reset(&clock, 10.0, 50, 50);
  snes_host_clock_simulation_done(&clock, 10.5, false, 1.0);  // 24 periods late
  EXPECT_DOUBLE_EQ(clock.simulation_deadline, 10.52);
  snes_host_clock_reset(&clock, 10.0, 50, 50);
  snes_host_clock_simulation_done(&clock, 10.5, true, 1.0);
  EXPECT_DOUBLE_EQ(clock.simulation_deadline, 10.02);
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
