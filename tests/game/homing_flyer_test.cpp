#include <gtest/gtest.h>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"

namespace {

constexpr uint16_t kPhaseByte = 0x00D2;
constexpr uint8_t kCountdown = 0x0C, kDirection = 0x0D, kOamAttr = 0x14, kXSpeed = 0x1A, kYSpeed = 0x1C;

class HomingFlyer : public FoeFixture {
 protected:
  void place_tables() override {
    for (int d = 0; d < 32; ++d) {
      cart.poke16(0xC0C2A3 + 4 * d, uint16_t(0x0100 + d));
      cart.poke16(0xC0C2A5 + 4 * d, uint16_t(0x0200 + d));
    }
    for (int k = 0; k < 16; ++k) cart.poke(0xC0A9F7 + k, {uint8_t(k << 4)});  // flip bits show the index
  }
  static void place(uint8_t direction, uint8_t countdown, uint8_t player_direction) {
    place_foe(2, 0x0100, 0x0080, 0x0080);
    set_object(kFoe, kDirection, direction);
    set_object(kFoe, kCountdown, countdown);
    g_ram[foe_kit::kDirection] = player_direction;
  }
};

TEST_F(HomingFlyer, TurnsOneStepTowardThePlayerEverySixteenFrames) {
  struct Case {
    uint8_t direction, player, turned, flip_index;
  } cases[] = {{5, 5, 6, 3}, {5, 0x15, 4, 2}, {0x1F, 0x02, 0x00, 0}, {0x1E, 0x1E, 0x1F, 0}, {2, 2, 3, 2}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.direction));
    place(c.direction, 1, c.player);
    set_object(kFoe, kOamAttr, 0xC5);
    EXPECT_EQ(call_near(bank_C2_CAE6_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + kDirection], c.turned);
    EXPECT_EQ(g_ram[kFoe + kCountdown], 0x10);
    EXPECT_EQ(word_at(kFoe + kXSpeed), 0x0100 + c.turned);
    EXPECT_EQ(word_at(kFoe + kYSpeed), 0x0200 + c.turned);
    EXPECT_EQ(word_at(kFoe + field::kX), 0x0101) << "moved in the turning frame";
    EXPECT_EQ(g_ram[kFoe + kOamAttr], uint8_t(0x05 | c.flip_index << 4));
  }
  place(5, 2, 0x15);
  EXPECT_EQ(call_near(bank_C2_CAE6_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + kDirection], 5) << "no turn while the countdown runs";
}

TEST_F(HomingFlyer, TrailOnlyOnOddPhasesAndWithAFreeRecord) {
  struct Case {
    uint8_t phase;
    bool full;
    bool trail;
  } cases[] = {{1, false, true}, {0, false, false}, {1, true, false}};
  for (const Case &c : cases) {
    SetUp();
    place(5, 2, 5);
    g_ram[kPhaseByte] = c.phase;
    set_object(kFoe, kOamAttr, 0x2A);
    if (c.full) {
      for (int i = 0; i < 48; ++i) g_ram[pool::kSmall + 0x20 * i] = 1;
    }
    EXPECT_EQ(call_near(bank_C2_CAE6_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[pool::kSmall + field::kType], c.trail ? 5 : 0);
    if (c.trail) {
      EXPECT_EQ(g_ram[pool::kSmall + kOamAttr], 0x2A);
      EXPECT_EQ(word_at(pool::kSmall + field::kX), 0x0100);
    }
    EXPECT_EQ(g_ram[kFoe + field::kInUse], 1) << "flies on";
    EXPECT_TRUE(g_cpu.x) << "index registers back to 8 bits";
  }
}

TEST_F(HomingFlyer, TouchedAndTouchingBlowsUpOnce) {
  place(5, 2, 5);
  g_ram[foe_kit::kAttackHits] = 1;
  g_ram[foe_kit::kBodyStruck] = 1;
  EXPECT_EQ(call_near(bank_C2_CAE6_M1X1, 0xC2), 0u);
  EXPECT_EQ(foe_kit::service_log(), (std::vector<uint8_t>{foe_kit::kF08D, foe_kit::kF3B1}));
  EXPECT_EQ(g_ram[foe_kit::kMaskGiven], 0x13);
  EXPECT_EQ(g_ram[kFoe + field::kInUse], 0);
  EXPECT_EQ(g_ram[pool::kSmall + field::kSubtype], 7);
  EXPECT_EQ(g_ram[pool::kSmall + 0x20 + field::kInUse], 0) << "one blast";
  EXPECT_EQ(g_ram[0x0B50], 2) << "one sound";
}

}  // namespace
