/*
 * Checks that the six guest mover routines of bank $C1 run natively. Each case reloads the movers
 * cart and writes an object record at an aligned direct page with place(). It then calls the mover
 * with call_long and compares the record, the sign byte at $0000, the accumulator, the preserved
 * registers and flags, the stack and the cycle count. A second test moves the record to pool::kAux
 * and expects one extra cycle per direct-page operand. The last test yields at every block start
 * and requires the interpreter to reach the same end.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// Its low byte is zero, so direct-page operands cost no extra cycle; the first test's cycle counts
// are the aligned baseline the second test adds to.
constexpr uint16_t kObject = 0x1000;
constexpr uint8_t kXSpeed = 0x1A, kYSpeed = 0x1C, kGravity = 0x1E, kXAccel = 0x1F;

// Our guest code of the six movers.
GameCart movers_cart() {
  GameCart cart;
  guest_code::movers(cart);
  return cart;
}

// A position is 24-bit fixed point, an 8-bit fraction under a 16-bit pixel, and speeds are signed
// 8.8 values added at the fraction: X $0100.00 with x_speed $FF80 (-0.5) becomes $00FF.80. The Y
// movers subtract y_speed, so $0180 takes $0050.00 to $004E.80.
struct Motion {
  uint8_t x_frac;
  uint16_t x;
  uint8_t y_frac;
  uint16_t y;
  uint16_t x_speed, y_speed;
  uint8_t gravity;
  uint16_t x_accel;
};

class Movers : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(movers_cart());
  }
  static void place(const Motion &m, uint16_t d = kObject) {
    set_widths(1, 1);
    g_cpu.D = d;
    set_object(d, field::kXFrac, m.x_frac);
    set_object16(d, field::kX, m.x);
    set_object(d, field::kYFrac, m.y_frac);
    set_object16(d, field::kY, m.y);
    set_object16(d, kXSpeed, m.x_speed);
    set_object16(d, kYSpeed, m.y_speed);
    set_object(d, kGravity, m.gravity);
    set_object16(d, kXAccel, m.x_accel);
    g_ram[0] = 0x5A;  // the sign byte's old value
  }
};

struct MoverCase {
  const char *what;
  RecompFunc mover;
  Motion in;
  Motion out;
  int sign_byte;  // -1: untouched
  // Cycles with the record at kObject; they follow the path taken, e.g. 47 for a positive X speed
  // and 48 for a negative one.
  uint64_t cycles;
};

TEST_F(Movers, StepsInTwentyFourBitFixedPoint) {
  const MoverCase cases[] = {
      {"X by -0.5", bank_C1_01ED_M1X1, {0x00, 0x0100, 0, 0, 0xFF80, 0, 0, 0}, {0x80, 0x00FF, 0, 0, 0xFF80, 0, 0, 0},
       -1, 48},
      {"X wraps up", bank_C1_01ED_M1X1, {0xFF, 0xFFFF, 0, 0, 0x0001, 0, 0, 0}, {0x00, 0x0000, 0, 0, 0x0001, 0, 0, 0},
       -1, 47},
      {"X wraps down", bank_C1_01ED_M1X1, {0x00, 0x0000, 0, 0, 0xFFFF, 0, 0, 0},
       {0xFF, 0xFFFF, 0, 0, 0xFFFF, 0, 0, 0}, -1, 48},
      {"Y 1.5 upward", bank_C1_0206_M1X1, {0, 0, 0x00, 0x0050, 0, 0x0180, 0, 0}, {0, 0, 0x80, 0x004E, 0, 0x0180, 0, 0},
       0x00, 53},
      {"Y one pixel downward", bank_C1_0206_M1X1, {0, 0, 0x00, 0x0050, 0, 0xFF00, 0, 0},
       {0, 0, 0x00, 0x0051, 0, 0xFF00, 0, 0}, 0xFF, 58},
      {"both, zero speeds still rewrite", bank_C1_0263_M1X1, {0x12, 0x3456, 0x78, 0x9ABC, 0, 0, 0, 0},
       {0x12, 0x3456, 0x78, 0x9ABC, 0, 0, 0, 0}, 0x00, 85},
      {"rise: gravity $40 from rest", bank_C1_023F_M1X1, {0, 0, 0x00, 0x0050, 0, 0x0000, 0x40, 0},
       {0, 0, 0x40, 0x0050, 0, 0xFFC0, 0x40, 0}, 0xFF, 117},
      {"rise: gravity 0 leaves y_speed", bank_C1_023F_M1X1, {0, 0, 0, 0x0050, 0, 0x0100, 0x00, 0},
       {0, 0, 0, 0x004F, 0, 0x0100, 0x00, 0}, 0x00, 112},
      {"rise: gravity $FF on $0100", bank_C1_023F_M1X1, {0, 0, 0, 0x0050, 0, 0x0100, 0xFF, 0},
       {0, 0, 0xFF, 0x004F, 0, 0x0001, 0xFF, 0}, 0x00, 112},
      {"rise: $8000 minus 1, no clamp", bank_C1_023F_M1X1, {0, 0, 0, 0x0100, 0, 0x8000, 0x01, 0},
       {0, 0, 0x01, 0x0080, 0, 0x7FFF, 0x01, 0}, 0x00, 112},
      {"sink: $FFC0 plus $40", bank_C1_0253_M1X1, {0, 0, 0, 0x0050, 0, 0xFFC0, 0x40, 0},
       {0, 0, 0, 0x0050, 0, 0x0000, 0x40, 0}, 0x00, 107},
      {"accelerate: x_speed $0100 plus $FFF0 before X moves", bank_C1_0225_M1X1,
       {0x00, 0x0010, 0, 0x0050, 0x0100, 0x0000, 0x00, 0xFFF0}, {0xF0, 0x0010, 0, 0x0050, 0x00F0, 0, 0, 0xFFF0},
       0x00, 124},
  };
  for (const MoverCase &c : cases) {
    // Rerun per case so each starts from a fresh machine and a freshly loaded cart.
    SetUp();
    SCOPED_TRACE(c.what);
    place(c.in);
    g_cpu.X = 0x11;
    g_cpu.Y = 0x22;
    cpu_op_set_p(&g_cpu, 0xF1);  // N V m x C: the caller's flags come back
    const uint8_t p_entry = g_cpu.P;
    EXPECT_EQ(call_long(c.mover), 0u);
    EXPECT_EQ(g_ram[kObject + field::kXFrac], c.out.x_frac);
    EXPECT_EQ(word_at(kObject + field::kX), c.out.x);
    EXPECT_EQ(g_ram[kObject + field::kYFrac], c.out.y_frac);
    EXPECT_EQ(word_at(kObject + field::kY), c.out.y);
    EXPECT_EQ(word_at(kObject + kXSpeed), c.out.x_speed);
    EXPECT_EQ(word_at(kObject + kYSpeed), c.out.y_speed);
    // The Y movers write $00 or $FF from the sign of the y_speed they move by, e.g. $FF for $FF00
    // and for the $FFC0 that gravity $40 makes from rest; the X mover leaves the $5A from place().
    EXPECT_EQ(g_ram[0], c.sign_byte < 0 ? 0x5A : c.sign_byte);
    // Every mover but $01ED writes Y last; A ends holding that pixel word byte-swapped, e.g. y
    // $004E gives $4E00.
    const bool moves_y = c.mover != bank_C1_01ED_M1X1;
    const uint16_t last = moves_y ? c.out.y : c.out.x;
    EXPECT_EQ(g_cpu.A, uint16_t(last << 8 | last >> 8)) << "new high pixel byte low, new low pixel byte high";
    EXPECT_EQ(g_cpu.P, p_entry);
    EXPECT_EQ(g_cpu.X, 0x11);
    EXPECT_EQ(g_cpu.Y, 0x22);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
    expect_p_matches_flags();
  }
}

// Expected cycles are the aligned count plus one per direct-page operand, e.g. $0263, which moves
// both axes, pays 85 + 12 = 97.
TEST_F(Movers, EveryDirectPageOperandPaysAtAnUnalignedRecord) {
  struct Case {
    RecompFunc mover;
    uint64_t aligned, operands;
  } cases[] = {{bank_C1_01ED_M1X1, 47, 6},  {bank_C1_0206_M1X1, 53, 6},  {bank_C1_0263_M1X1, 85, 12},
               {bank_C1_023F_M1X1, 112, 15}, {bank_C1_0253_M1X1, 107, 15}, {bank_C1_0225_M1X1, 124, 18}};
  for (const Case &c : cases) {
    SetUp();
    // With all speeds zero each mover takes the path of its non-negative-speed case, e.g. 47
    // rather than 48 for $01ED.
    place({0, 0x10, 0, 0x10, 0, 0, 0, 0}, pool::kAux);
    EXPECT_EQ(call_long(c.mover), 0u);
    EXPECT_EQ(g_cpu.cycles, c.aligned + c.operands);
  }
}

TEST_F(Movers, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = movers_cart();
  const auto falling_left = [] { place({0x40, 0x0100, 0x40, 0x0100, 0xFE80, 0xFD00, 0x30, 0x0008}); };
  // Each call returns the block starts where a yield was taken, and the set must match exactly.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_01ED_M1X1, 0xC1, falling_left),
            (std::set<uint32_t>{0xC101ED, 0xC101FF, 0xC10200}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0206_M1X1, 0xC1, falling_left),
            (std::set<uint32_t>{0xC10206, 0xC10219, 0xC1021C}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0263_M1X1, 0xC1, falling_left),
            (std::set<uint32_t>{0xC10263, 0xC10274, 0xC10275, 0xC1028B, 0xC1028E}));
  // $0225 and $0253 pass through the same blocks from $C10266, and from $C10274 they share every
  // block with $0263.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0225_M1X1, 0xC1, falling_left),
            (std::set<uint32_t>{0xC10225, 0xC10266, 0xC10274, 0xC10275, 0xC1028B, 0xC1028E}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0253_M1X1, 0xC1, falling_left),
            (std::set<uint32_t>{0xC10253, 0xC10266, 0xC10274, 0xC10275, 0xC1028B, 0xC1028E}));
}

}  // namespace
