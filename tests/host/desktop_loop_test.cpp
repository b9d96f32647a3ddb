// The rewind filmstrip's scrub repeat while a direction is held.
#include "host/desktop_loop.h"

#include <gtest/gtest.h>

namespace {

struct Pump {
  uint32_t held;
  uint64_t ms;
  int step;  // the repeat's direction, 0 none
};

void expect_pumps(std::initializer_list<Pump> pumps) {
  RewindScrub scrub{};
  for (const Pump &p : pumps) EXPECT_EQ(RewindScrubRepeat(&scrub, p.held, p.ms), p.step) << "at " << p.ms << " ms";
}

TEST(RewindScrubRepeat, RepeatsAfter350ThenEvery90Milliseconds) {
  // Pressed at 1000 (the press itself is the caller's step).
  expect_pumps({{kButtonLeft, 1000, 0},
                {kButtonLeft, 1349, 0},
                {kButtonLeft, 1350, -1},
                {kButtonLeft, 1439, 0},
                {kButtonLeft, 1440, -1},
                {kButtonLeft, 1530, -1},
                {0, 1540, 0},
                {kButtonRight, 1600, 0},
                {kButtonRight, 1950, 1}});
}

TEST(RewindScrubRepeat, BothDirectionsOrAChangeOfDirectionDoNotRepeat) {
  expect_pumps({{kButtonLeft | kButtonRight, 0, 0}, {kButtonLeft | kButtonRight, 2000, 0}});
  // Turning from Left to Right restarts the delay.
  expect_pumps({{kButtonLeft, 0, 0}, {kButtonRight, 300, 0}, {kButtonRight, 600, 0}, {kButtonRight, 651, 1}});
}

}  // namespace
