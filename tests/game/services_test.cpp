/*
 * Checks four bank C1 routines on a cart built from guest code: a seeded random step, an
 * off-screen bounds test, an input-change classifier and an index step over a 16-byte table. Each
 * test seeds RAM and CPU registers, calls a recompiled variant through the GameFixture helpers,
 * and compares RAM, registers, flags and the cycle count with fixed values. The last test runs
 * each routine through expect_block_equivalence and compares the address set it returns with an
 * expected set.
 */
#include <gtest/gtest.h>

#include <bitset>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

constexpr uint16_t kSeed = 0x00F5;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8;
// Three consecutive bytes read by the input query: the held, previous and newly pressed button
// bits, as the case comments use them.
constexpr uint16_t kHeld = 0x0C40, kPrevious = 0x0C41, kPressed = 0x0C42;
constexpr uint16_t kObject = 0x1200;

// Our guest code of the four services; cycle_table at $C0:B520 (data bank $80).
GameCart services_cart() {
  GameCart cart;
  guest_code::random_generator(cart);
  guest_code::off_screen_test(cart);
  guest_code::input_query(cart);
  // Sixteen table bytes 0x90..0x9F at $C0:B520, so the byte the cycle step copies is always 0x90
  // plus the new index.
  for (int i = 0; i < 16; ++i) cart.poke(0xC0B520 + i, {uint8_t(0x90 + i)});
  return cart;
}

class Services : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(services_cart());
  }
};

TEST_F(Services, RandomSequenceFromTheBootSeed) {
  struct Step {
    uint16_t after;
    uint16_t a16;
  } steps[] = {{0x275E, 0xA55E}, {0x76D4, 0x1AD4}, {0x6438, 0x7C38}, {0x2C64, 0xA864}, {0x85E9, 0x2CE9}};
  // Indexed by v, matching set_widths(v >> 1, v & 1) below: v = 2 runs the M1X0 variant with
  // widths (1, 0).
  const RecompFunc variants[4] = {bank_C1_01D3_M0X0, bank_C1_01D3_M0X1, bank_C1_01D3_M1X0, bank_C1_01D3_M1X1};
  for (int v = 0; v < 4; ++v) {
    SetUp();
    set_widths(uint8_t(v >> 1), uint8_t(v & 1));
    set_object16(kSeed, 0, 0x0D37);
    g_cpu.X = 0x33;
    g_cpu.Y = 0x44;
    for (const Step &s : steps) {
      // Carry is set before every call, and P must come back unchanged, along with X, Y and
      // exactly 50 cycles in every width.
      cpu_op_set_carry(&g_cpu, 1);
      const uint8_t p_entry = g_cpu.P;
      g_cpu.cycles = 0;
      ASSERT_EQ(call_long(variants[v]), 0u);
      // Worked example: the old seed 0x0D37 times 3 is 0x27A5, so A's high byte is 0xA5; A's low
      // byte, 0x5E, is the new seed's low byte. The next step gives 3 x 0x275E = 0x761A, hence
      // 0x1AD4.
      EXPECT_EQ(word_at(kSeed), s.after);
      EXPECT_EQ(g_cpu.A, s.a16) << "high byte: the low byte of 3 x the old seed";
      EXPECT_EQ(g_cpu.P, p_entry);
      EXPECT_EQ(g_cpu.X, 0x33);
      EXPECT_EQ(g_cpu.Y, 0x44);
      EXPECT_EQ(g_cpu.cycles, 50u);
    }
  }
}

TEST_F(Services, RandomPeriodFromTheBootSeedAndFixedPoints) {
  set_object16(kSeed, 0, 0x0D37);
  std::bitset<256> low_bytes;
  uint32_t period = 0;
  do {
    ASSERT_EQ(call_long(bank_C1_01D3_M1X1), 0u);
    ASSERT_GT(word_at(kSeed), 0x0055) << "never a fixed point";
    low_bytes.set(g_ram[kSeed]);
    ++period;
  } while (word_at(kSeed) != 0x0D37 && period <= 70000);
  EXPECT_EQ(period, 43534u);
  EXPECT_TRUE(low_bytes.all());
  // Seeds 0, 1 and 0x55 map to themselves, with A's low byte equal to the seed's low byte; the
  // loop above asserts that the cycle from the boot seed never falls to 0x0055 or below.
  for (const uint16_t seed : {0x0000, 0x0001, 0x0055}) {
    set_object16(kSeed, 0, seed);
    ASSERT_EQ(call_long(bank_C1_01D3_M1X1), 0u);
    EXPECT_EQ(word_at(kSeed), seed);
    EXPECT_EQ(g_cpu.A & 0xFF, seed & 0xFF);
  }
}

struct ScreenCase {
  int16_t dx, dy;
  bool outside;
  uint64_t cycles;  // at a record whose D low byte is 0
};

TEST_F(Services, OffScreenTestBounds) {
  // The camera sits at (0x0400, 0x0200). On either axis, offsets -72 and 327 are inside and -73
  // and 328 are outside. A failed X test ends after 34 cycles, while any run that reaches the Y
  // test takes 52.
  const ScreenCase cases[] = {
      {-72, 0, false, 52}, {-73, 0, true, 34}, {327, 0, false, 52}, {328, 0, true, 34},
      {0, -72, false, 52}, {0, -73, true, 52}, {0, 327, false, 52}, {0, 328, true, 52},
  };
  for (const ScreenCase &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dy " << c.dy);
    set_widths(1, 1);
    g_cpu.D = kObject;
    set_object16(kCameraX, 0, 0x0400);
    set_object16(kCameraY, 0, 0x0200);
    set_object16(kObject, field::kX, uint16_t(0x0400 + c.dx));
    set_object16(kObject, field::kY, uint16_t(0x0200 + c.dy));
    EXPECT_EQ(call_long(bank_C1_00FE_M1X1), 0u);
    EXPECT_EQ(g_cpu.c, c.outside ? 1 : 0);
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
    // A failing X test leaves its own window value.
    const int16_t last = c.cycles == 34 ? c.dx : c.dy;
    // Worked example: dx -73 leaves A = uint16(-73 + 72) = 0xFFFF. A run that reaches the Y test
    // leaves dy + 72, which is 0 for the dx rows.
    EXPECT_EQ(g_cpu.A, uint16_t(last + 72));
    expect_p_matches_flags();
  }
}

struct InputCase {
  uint8_t held, previous, pressed;
  uint8_t answer;
  uint64_t cycles;
};

TEST_F(Services, InputQueryClassifiesTheChange) {
  // Each row gives the three input bytes, the answer expected in A's low byte, and the cycle count
  // of the path that row takes.
  const InputCase cases[] = {
      {0x81, 0x81, 0xFF, 0, 20},  // nothing changed, whatever is pressed
      {0x00, 0x01, 0x00, 2, 33},  // the last direction released
      {0x01, 0x00, 0x01, 1, 40},  // a direction pressed
      {0x81, 0x01, 0x80, 1, 32},  // another button pressed while a direction is held
      {0x01, 0x81, 0x00, 0, 31},  // a button released
      {0x03, 0x01, 0x00, 0, 39},  // a direction changed while one is still held
  };
  for (const InputCase &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << "held " << int(c.held) << " previous " << int(c.previous));
    set_widths(1, 1);
    g_ram[kHeld] = c.held;
    g_ram[kPrevious] = c.previous;
    g_ram[kPressed] = c.pressed;
    // A's high byte 0x77, X and the carry must survive the call; only A's low byte and the Z and N
    // flags are set from the answer.
    g_cpu.A = 0x7700;
    g_cpu.X = 0x12;
    cpu_op_set_carry(&g_cpu, 1);
    EXPECT_EQ(call_long(bank_C1_0788_M1X1), 0u);
    EXPECT_EQ(g_cpu.A, 0x7700 | c.answer);
    EXPECT_EQ(g_cpu.z, c.answer == 0 ? 1 : 0);
    EXPECT_EQ(g_cpu.n, 0);
    EXPECT_EQ(g_cpu.c, 1);
    EXPECT_EQ(g_cpu.X, 0x12);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
  }
}

TEST_F(Services, CycleStepWrapsTheIndexAndCopiesTheTableByte) {
  // Pairs of starting index and expected next index: 15 and 0xFF both wrap to 0, so the result
  // always stays within the 16-byte table.
  for (const auto &[index, next] : {std::pair<uint8_t, uint8_t>{0, 1}, {15, 0}, {0xFF, 0}, {7, 8}}) {
    SetUp();
    set_widths(1, 1);
    g_cpu.D = pool::kAux;
    g_cpu.A = 0x5500;
    set_object(pool::kAux, 0x38, index);
    EXPECT_EQ(call_long(bank_C1_0000_M1X1), 0u);
    EXPECT_EQ(g_ram[pool::kAux + 0x38], next);
    EXPECT_EQ(g_ram[pool::kAux + 0x18], 0x90 + next);
    EXPECT_EQ(g_cpu.X, next);
    // The high byte 0x55 is kept and the low byte is the copied table byte; N is set because every
    // table byte is 0x90 or more.
    EXPECT_EQ(g_cpu.A, 0x5590 + next);
    EXPECT_EQ(g_cpu.n, 1);
    EXPECT_EQ(g_cpu.cycles, 25u + 3) << "three direct-page operands at $0C80";
  }
}

// Each returned set must match exactly. The input query is run twice because its two preparations
// drive the routine down different branches, which yield different sets.
TEST_F(Services, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = services_cart();
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_01D3_M1X1, 0xC1, [] { set_object16(kSeed, 0, 0x0D37); }),
            (std::set<uint32_t>{0xC101D3}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_00FE_M1X1, 0xC1,
                                     [] {
                                       g_cpu.D = kObject;
                                       set_object16(kObject, field::kY, 0x0300);
                                     }),
            (std::set<uint32_t>{0xC100FE, 0xC1010F, 0xC1011C}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0788_M1X1, 0xC1,
                                     [] {
                                       g_ram[kHeld] = 0x00;
                                       g_ram[kPrevious] = 0x01;
                                     }),
            (std::set<uint32_t>{0xC10788, 0xC10792, 0xC10796, 0xC1079D}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0788_M1X1, 0xC1,
                                     [] {
                                       g_ram[kHeld] = 0x01;
                                       g_ram[kPressed] = 0x01;
                                     }),
            (std::set<uint32_t>{0xC10788, 0xC10792, 0xC10796, 0xC107A0, 0xC107A5, 0xC107A7}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0000_M1X1, 0xC1, [] { g_cpu.D = pool::kAux; }),
            (std::set<uint32_t>{0xC10000}));
}

}  // namespace
