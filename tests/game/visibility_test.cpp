/*
 * Tests the object visibility checks at $C0:1F0A, $C0:1EDE, $C0:1F30 and $C0:1F04. Each compares
 * the object's position, less the camera, against a window. A pass marks the object visible and
 * hands its draw mode to the drawing; a failure leaves the window value in A. The object record
 * sits at pool::kSmall + 0x40 with D pointing at it. The last test compares yielding runs with the
 * compiled path.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

constexpr uint16_t kObject = pool::kSmall + 0x40;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8;

// Our guest code of the four tests, their exits and the hand-off; the sprite
// drawing at $C0:1F57 is a bare RTL.
GameCart visibility_cart() {
  GameCart cart;
  guest_code::visibility(cart);
  return cart;
}

class Visibility : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(visibility_cart());
  }
  // X, Y and the visible flag get marker values, so a failure can be seen to keep X and Y and a
  // pass to overwrite the flag.
  static void place(uint16_t x, uint16_t y, uint16_t camera_x, uint16_t camera_y, uint8_t m = 1) {
    set_widths(m, 1);
    g_cpu.D = kObject;
    g_cpu.X = 0x12;
    g_cpu.Y = 0x34;
    set_object16(kObject, field::kX, x);
    set_object16(kObject, field::kY, y);
    set_object(kObject, field::kVisible, 0x55);
    set_object(kObject, field::kDrawMode, 0x06);
    set_object16(kCameraX, 0, camera_x);
    set_object16(kCameraY, 0, camera_y);
  }
};

struct WindowCase {
  const char *what;
  RecompFunc routine;
  uint16_t x, y, camera_x, camera_y;
  uint8_t m;
  bool visible;
  uint16_t window_value;  // A when the test fails
};

TEST_F(Visibility, WindowsPassAndFailAtTheirEdges) {
  // On a failure A holds the position plus the window's margin. In the near window that is x + 32
  // (288 gives 320, -33 gives 0xFFFF) and y + 32 (256 gives 288); the tall window's y = 320 gives
  // 416. The wrap case works out to 10 - 65530 = 16 modulo 65536, inside the window.
  const WindowCase cases[] = {
      {"x = -32 passes the near window", bank_C0_1F0A_M1X1, 0xFFE0, 0, 0, 0, 1, true, 0},
      {"x = -33 fails it", bank_C0_1F0A_M1X1, 0xFFDF, 0, 0, 0, 1, false, 0xFFFF},
      {"x = 287 passes", bank_C0_1F0A_M1X1, 287, 0, 0, 0, 1, true, 0},
      {"x = 288 fails", bank_C0_1F0A_M1X1, 288, 0, 0, 0, 1, false, 320},
      {"16-bit entry: a failure still leaves A 8-bit", bank_C0_1F0A_M0X1, 288, 0, 0, 0, 0, false, 320},
      {"coordinates wrap: x = 10 with camera 65530", bank_C0_1F0A_M1X1, 10, 0, 65530, 0, 1, true, 0},
      {"near window, y = 256 fails", bank_C0_1F0A_M1X1, 0, 256, 0, 0, 1, false, 288},
      {"wide window, x = 383 passes", bank_C0_1EDE_M1X1, 383, 255, 0, 0, 1, true, 0},
      {"wide window, y = -33 fails at its own exit", bank_C0_1EDE_M1X1, 0, 0xFFDF, 0, 0, 1, false, 0xFFFF},
      {"tall window, x = -65 fails", bank_C0_1F30_M1X1, 0xFFBF, 0, 0, 0, 1, false, 0xFFFF},
      {"tall window, y = 319 passes", bank_C0_1F30_M1X1, 0, 319, 0, 0, 1, true, 0},
      {"tall window, y = 320 fails", bank_C0_1F30_M1X1, 0, 320, 0, 0, 1, false, 416},
      {"no window: always drawn", bank_C0_1F04_M1X1, 0x8000, 0x8000, 0, 0, 1, true, 0},
  };
  for (const WindowCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(c.x, c.y, c.camera_x, c.camera_y, c.m);
    EXPECT_EQ(call_long(c.routine, 0xC0), 0u);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
    // 0x81 on a pass, 0 on a failure, whatever the 0x55 it was given.
    EXPECT_EQ(g_ram[kObject + field::kVisible], c.visible ? 0x81 : 0x00);
    if (c.visible) {
      EXPECT_EQ(g_cpu.X, 0x06) << "draw_mode handed to the drawing";
      continue;
    }
    EXPECT_EQ(g_cpu.A, c.window_value);
    EXPECT_EQ(g_cpu.m, 1);
    // A failure leaves carry set and the accumulator 8-bit, even after a 16-bit entry.
    EXPECT_EQ(g_cpu.c, 1);
    EXPECT_EQ(g_cpu.X, 0x12);
    EXPECT_EQ(g_cpu.Y, 0x34);
    expect_p_matches_flags();
  }
}

TEST_F(Visibility, AFailedXTestLeavesTheYWindowAlone) {
  place(0x4000, 0, 0, 0);
  EXPECT_EQ(call_long(bank_C0_1F0A_M1X1, 0xC0), 0u);
  // At 41 cycles the run ends without passing the Y test's block.
  EXPECT_EQ(g_cpu.cycles, 26u + 1 + 12 + 2)
      << "the X test's block, its taken branch, the exit and two direct-page cycles at $10C0";
}

TEST_F(Visibility, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = visibility_cart();
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1F30_M1X1, 0xC0, [] { place(10, 20, 0, 0); }),
            (std::set<uint32_t>{0xC01F30, 0xC01F42, 0xC01F51}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1F30_M1X1, 0xC0, [] { place(10, 400, 0, 0); }),
            (std::set<uint32_t>{0xC01F30, 0xC01F42, 0xC01F2B}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1EDE_M1X1, 0xC0, [] { place(10, 400, 0, 0); }),
            (std::set<uint32_t>{0xC01EDE, 0xC01EF0, 0xC01EFF}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1F04_M1X1, 0xC0, [] { place(10, 400, 0, 0); }),
            (std::set<uint32_t>{0xC01F04, 0xC01F51}));
  // Entered with a 16-bit accumulator, the failed test still leaves by the 8-bit exit.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1F0A_M0X1, 0xC0, [] { place(288, 0, 0, 0, 0); }),
            (std::set<uint32_t>{0xC01F0A, 0xC01F2B}));
}

}  // namespace
