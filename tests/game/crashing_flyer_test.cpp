#include <gtest/gtest.h>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/object_attack_kit.h"

namespace {

constexpr uint8_t kAnimSet = 0x12, kOamAttr = 0x14, kXSpeed = 0x1A, kYSpeed = 0x1C, kGravity = 0x1E;
constexpr uint16_t kPlayerHurt = 0x0C0F, kPlayerHitPoints = 0x0C35, kPlayerHitTimer = 0x0C36;
constexpr uint8_t kSet = 0x0E;  // the flyer's animation set, with the kit's hitboxes

class CrashingFlyer : public FoeFixture {
 protected:
  void place_tables() override {
    for (int i = 0; i < 16; ++i) cart.poke(0xC0AA6C + i, {uint8_t(0x40 + i)});
    object_attack_kit::boxes(cart, kSet);
    object_attack_kit::player_damage(cart, 3);
  }
  static void place(uint8_t state, uint8_t subtype, uint8_t attr, uint8_t ground) {
    place_foe(state, 0x0100, 0x0080, 0x0080);
    set_object(kFoe, field::kSubtype, subtype);
    set_object(kFoe, kOamAttr, attr);
    answer_every_tile(ground);
  }
  static uint32_t frame() { return frame_of(bank_C2_CD8E_M1X1); }
};

TEST_F(CrashingFlyer, FacingDecidesTheDiagonal) {
  for (const uint8_t attr : {0x00, 0x40}) {
    SetUp();
    place(0, 1, attr, 0);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kState], 2);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(word_at(kFoe + field::kX), attr ? 0x0106 : 0x00FA);
    EXPECT_EQ(word_at(kFoe + field::kY), 0x0083);
  }
}

TEST_F(CrashingFlyer, GroundBelowOnTheFirstFlyingFrameLandsInPlaceAndVanishesNineFramesLater) {
  place(2, 0, 0x00, 0x01);
  set_object16(kFoe, kXSpeed, 0xFA00);
  set_object16(kFoe, kYSpeed, 0xFD00);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(word_at(kFoe + field::kX), 0x0100);
  EXPECT_EQ(g_ram[kFoe + field::kState], 4);
  int frames = 0;
  while (g_ram[kFoe + field::kInUse] && frames < 20) {
    EXPECT_EQ(frame(), 0u);
    ++frames;
  }
  EXPECT_EQ(frames, 9);
  EXPECT_EQ(g_ram[kFoe + field::kVisible], 0) << "not drawn in the deleting frame";
  EXPECT_EQ(g_ram[0x1ED7], 0) << "light: no timed effect";
}

TEST_F(CrashingFlyer, SubtypeDecidesHarmAndWeight) {
  struct Case {
    uint8_t subtype;
    bool harmful, heavy;
  } cases[] = {{1, false, false}, {2, true, true}, {3, false, true}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.subtype));
    place(2, c.subtype, 0x40, 0x00);
    set_object(kFoe, kAnimSet, kSet);
    object_attack_kit::attack_reaches(kFoe, 0);  // still touching after the frame's diagonal step
    EXPECT_EQ(frame(), 0u);
    // The full hit: the hurt request, 3 points of damage, the hit timers.
    EXPECT_EQ(g_ram[kPlayerHurt], c.harmful ? 2 : 0);
    EXPECT_EQ(g_ram[kPlayerHitPoints], c.harmful ? 7 : 10);
    EXPECT_EQ(g_ram[kPlayerHitTimer], c.harmful ? 6 : 0);
    EXPECT_EQ(g_ram[kFoe + field::kInUse], c.harmful ? 0 : 1);
    EXPECT_EQ(g_ram[0x0B52], c.harmful ? 0x10 : 0x00);
    if (c.harmful) continue;
    g_ram[0x3000] = 0x01;
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kState], 4);
    EXPECT_EQ(g_ram[0x1ED7], c.heavy ? 1 : 0);
    EXPECT_EQ(g_ram[pool::kSmall + field::kType], c.heavy ? 0x0D : 0x00);
  }
}

TEST_F(CrashingFlyer, HeavyLandingThrowsOneFragmentUnlessThePoolIsFull) {
  for (const bool full : {false, true}) {
    SetUp();
    place(2, 2, 0x00, 0x01);
    if (full) {
      for (int i = 0; i < 48; ++i) g_ram[pool::kSmall + 0x20 * i] = 1;
    }
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(g_ram[0x1ECE], 0x20);
    EXPECT_EQ(g_ram[0x1ECF], 0x02);
    EXPECT_EQ(g_ram[kFoe + field::kState], 4);
    if (full) continue;
    const uint16_t f = pool::kSmall;
    EXPECT_EQ(g_ram[f + field::kInUse], 1);
    EXPECT_EQ(g_ram[f + field::kType], 0x0D);
    EXPECT_EQ(g_ram[f + kGravity], 0x40);
    EXPECT_EQ(g_ram[f + field::kSubtype] & 0xF0, 0x40) << "from the subtype table";
    EXPECT_EQ(word_at(f + field::kX), 0x0100);
    EXPECT_EQ(word_at(f + field::kY), 0x0078);
    const int16_t x_speed = int16_t(word_at(f + kXSpeed));
    EXPECT_TRUE(x_speed <= -0x0100 && x_speed >= -0x02FF) << x_speed << ": left, as the flyer faces";
    EXPECT_GE(word_at(f + kYSpeed), 0x0100);
    EXPECT_LE(word_at(f + kYSpeed), 0x04FF);
    EXPECT_TRUE(g_cpu.m && g_cpu.x) << "back to 8-bit registers";
  }
}

}  // namespace
