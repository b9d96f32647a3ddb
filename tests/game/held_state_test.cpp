/*
 * Exercises three player routines in bank $C1 through call_long: the hold at $1B31, the release at
 * $1B54 and damage while held at $1B9E. The cart holds only the held-state guest code. place fills
 * the player record with marker bytes, so any stray write shows up in the RAM diff. Each test also
 * checks that P and S come back as they were on entry. The last test checks that yielding at block
 * starts and finishing in the interpreter reaches the same result.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

constexpr uint16_t kP = pool::kPlayer;
constexpr uint16_t kHitAttackId = kP + 0x30, kBodyBox = kP + 0x34, kHitPoints = kP + 0x35, kHitResult = kP + 0x4A,
                   kCooldown = kP + 0x4C, kStance = kP + 0x50, kHeldFlag = kP + 0x51, kHeldMarker = kP + 0x6A,
                   kHeldPlayer = 0x0B9A;

// Builds a fresh cart holding only the held-state guest code. Both SetUp and the equivalence test
// use it.
GameCart held_cart() {
  GameCart cart;
  guest_code::held_state(cart);
  return cart;
}

class HeldState : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(held_cart());
  }
  // A player mid-action; the caller runs with a 16-bit accumulator and D elsewhere.
  static void place(uint8_t hit_points) {
    set_widths(1, 1);
    g_cpu.D = pool::kMain;
    for (uint16_t offset = 1; offset < 0x70; ++offset) g_ram[kP + offset] = uint8_t(0x20 + offset);
    g_ram[kHitPoints] = hit_points;
    g_ram[kHeldPlayer] = 0x77;
    g_ram[0] = 0x99;
  }
};

TEST_F(HeldState, HoldAndReleaseWriteTheirFieldsAndKeepTheCallersP) {
  place(5);
  cpu_op_set_p(&g_cpu, 0xC9);  // N V D C, 16-bit registers
  std::vector<uint8_t> before = ram_snapshot();
  // The hold sets state 4 and substate 8, raises both held markers, and returns 1 in the
  // accumulator's low byte.
  EXPECT_EQ(call_long(bank_C1_1B31_M1X1), 0u);
  expect_ram_changes(before, {{kP + 0x01, 4}, {kP + 0x02, 8}, {kP + 0x03, 0}, {kBodyBox, 0}, {kHeldFlag, 1},
                              {kHeldMarker, 1}, {kHeldPlayer, 1}, {kStance, 0}});
  EXPECT_EQ(g_cpu.A & 0xFF, 1);
  EXPECT_EQ(g_cpu.P, 0xC9);
  EXPECT_EQ(g_cpu.S, kEntryS);
  expect_p_matches_flags();

  before = ram_snapshot();
  EXPECT_EQ(call_long(bank_C1_1B54_M1X1), 0u);
  expect_ram_changes(before, {{kHitAttackId, 0x80}, {kCooldown, 4}, {kHitResult, 4}, {kP + 0x03, 0},
                              {kHeldFlag, 0}, {kHeldMarker, 0}, {kP + 0x4F, 0}, {kP + 0x54, 0}, {kP + 0x64, 0},
                              {kP + 0x65, 0}, {kHeldPlayer, 0}});
  EXPECT_EQ(g_ram[kP + 0x01], 4) << "state, substate and hit points stay";
  EXPECT_EQ(g_cpu.A & 0xFF, 4);
  EXPECT_EQ(g_cpu.P, 0xC9);
  expect_p_matches_flags();
}

// A hit at or below the remaining hit points defeats the player, including 0 from 0. The decimal
// flag changes the subtraction: 0x12 minus 5 gives 0x07 in BCD but 0x0D in binary.
TEST_F(HeldState, DamageWhileHeldLowersTheHitPointsOrDefeats) {
  struct Case {
    uint8_t damage, hit_points;
    bool decimal;
    uint8_t left;  // hit points after
    bool defeated;
  } cases[] = {
      {1, 2, false, 1, false}, {1, 1, false, 0, true},    {3, 2, false, 0, true},
      {0, 0, false, 0, true},  {0x05, 0x12, true, 0x07, false}, {0x05, 0x12, false, 0x0D, false},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << int(c.damage) << " from " << int(c.hit_points) << (c.decimal ? " BCD" : ""));
    place(c.hit_points);
    g_ram[kHeldFlag] = 0;
    // 0x30 sets 8-bit accumulator and index widths, and 0x08 adds decimal mode.
    cpu_op_set_p(&g_cpu, uint8_t(0x30 | (c.decimal ? 0x08 : 0)));
    const uint8_t p = g_cpu.P;
    g_cpu.A = c.damage;
    EXPECT_EQ(call_long(bank_C1_1B9E_M1X1), 0u);
    EXPECT_EQ(g_ram[kHitPoints], c.left);
    EXPECT_EQ(g_ram[0], c.damage);
    EXPECT_EQ(g_ram[kHeldFlag], 1);
    // A defeat sets state 6 and clears substate, step and both held markers. Otherwise these bytes
    // keep the markers written by place.
    EXPECT_EQ(g_ram[kP + 0x01], c.defeated ? 6 : 0x21);
    EXPECT_EQ(g_ram[kP + 0x02], c.defeated ? 0 : 0x22);
    EXPECT_EQ(g_ram[kP + 0x03], c.defeated ? 0 : 0x23);
    EXPECT_EQ(g_ram[kHeldMarker], c.defeated ? 0 : 0x20 + 0x6A);
    EXPECT_EQ(g_ram[kHeldPlayer], c.defeated ? 0 : 0x77);
    EXPECT_EQ(g_cpu.A & 0xFF, c.defeated ? 6 : c.left);
    EXPECT_EQ(g_cpu.P, p);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

// Each routine must yield only at its entry block, for hits that leave hit points, that defeat
// exactly, and that overshoot.
TEST_F(HeldState, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = held_cart();
  for (const auto &[hit_points, damage] : {std::pair<uint8_t, uint8_t>{4, 1}, {1, 1}, {1, 2}}) {
    EXPECT_EQ(expect_block_equivalence(cart, bank_C1_1B9E_M1X1, 0xC1,
                                       [hp = hit_points, d = damage] {
                                         place(hp);
                                         g_cpu.A = d;
                                       }),
              (std::set<uint32_t>{0xC11B9E}));
  }
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_1B31_M1X1, 0xC1, [] { place(3); }), (std::set<uint32_t>{0xC11B31}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_1B54_M1X1, 0xC1, [] { place(3); }), (std::set<uint32_t>{0xC11B54}));
}

}  // namespace
