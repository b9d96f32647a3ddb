// The rewind filmstrip's scrub repeat while a direction is held, and the
// keys and buttons an overlay took, kept from the guest.
#include "host/desktop_loop.h"

#include <gtest/gtest.h>

#include "host/dulm_config.h"
#include "host/gamepad.h"
#include "host/keybinds.h"
#include "host/sdl_events.h"
#include "host/snes_savestate_menu.h"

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

// keybinds.ini's defaults: Return is Start, X is A (input-word bits).
constexpr int kReturn = 40, kKeyX = 27;
constexpr uint32_t kStart = 0x008, kA = 0x100;

bool s_keys[kSdlScancodeCount];

class OverlayTakenInputTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    ConfigReset();
    keybinds_reset();
    snes_savestate_menu_reset();
    g_config.source_p1 = 1;  // the keyboard plays player 1
    g_overlay_release_mask = 0;
    g_input_state = 0;
    g_pad_buttons = 0;
    for (bool &key : s_keys) key = false;
    sdl_set_keyboard_source(nullptr);
  }
  static const bool *keys() { return s_keys; }
  uint32_t frame() { return desktop_read_buttons().guest; }
};

// The filmstrip is committed with Return while the loop's last frame saw no
// key: Return stays Start for the overlays (held) but the game sees it only
// once it is let go and pressed again; a key pressed after the overlay
// closed goes through at once.
TEST_F(OverlayTakenInputTest, KeyThatCommittedTheFilmstripReachesTheGameOnlyWhenPressedAgain) {
  sdl_set_keyboard_source(keys);
  EXPECT_EQ(frame(), 0u);
  s_keys[kReturn] = true;  // taken by the open filmstrip, through its own events
  desktop_withhold_held_buttons();
  for (int i = 0; i < 3; ++i) {
    const DesktopButtons buttons = desktop_read_buttons();
    EXPECT_EQ(buttons.held, kStart) << i;
    EXPECT_EQ(buttons.guest, 0u) << i;
  }
  s_keys[kKeyX] = true;
  EXPECT_EQ(frame(), kA);
  s_keys[kReturn] = false;
  EXPECT_EQ(frame(), kA);
  s_keys[kReturn] = true;
  EXPECT_EQ(frame(), kStart | kA);
}

// A pad button that closed an overlay, and a key held through it, are both
// withheld; each comes back on its own once released.
TEST_F(OverlayTakenInputTest, PadButtonAndKeyHeldAtCloseComeBackEachWhenPressedAgain) {
  sdl_set_keyboard_source(keys);
  s_keys[kKeyX] = true;
  g_pad_buttons = kButtonB;
  desktop_withhold_held_buttons();
  EXPECT_EQ(frame(), 0u);
  g_pad_buttons = 0;
  EXPECT_EQ(frame(), 0u);
  g_pad_buttons = kButtonB;
  EXPECT_EQ(frame(), kButtonB);
  s_keys[kKeyX] = false;
  EXPECT_EQ(frame(), kButtonB);
  s_keys[kKeyX] = true;
  EXPECT_EQ(frame(), kButtonB | kA);
}

}  // namespace
