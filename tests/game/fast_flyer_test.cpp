#include <gtest/gtest.h>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/object_attack_kit.h"

namespace {

constexpr uint16_t kRandomSeed = 0x00F5;
constexpr uint8_t kAnimSet = 0x12, kXSpeed = 0x1A, kYSpeed = 0x1C, kXAccel = 0x1F;
constexpr uint16_t kPlayerAttackBox = 0x0C33, kPlayerHitPoints = 0x0C35, kPlayerHitTimer = 0x0C36,
                   kPlayerHitsLanded = 0x0C49, kKnockbackDir = 0x0C4B;
constexpr uint8_t kSet = 0x15;  // the flyer's animation set, with the kit's hitboxes

class FastFlyer : public FoeFixture {
 protected:
  void place_tables() override {
    object_attack_kit::boxes(cart, kSet);
    object_attack_kit::player_damage(cart, 3);
  }
  static void place(uint8_t state, uint16_t x, uint16_t camera_x) { place_foe(state, x, 0x0080, camera_x); }
  static uint32_t frame() { return frame_of(bank_C2_CEB5_M1X1); }
};

TEST_F(FastFlyer, BrakesFromRightToSixPixelsLeft) {
  place(0, 0x0200, 0x0100);
  int right = 0, still = 0;
  for (int n = 1; n <= 90; ++n) {
    const auto position = [] { return int32_t(word_at(kFoe + field::kX)) << 8 | g_ram[kFoe + field::kXFrac]; };
    const int32_t x = position();
    EXPECT_EQ(frame(), 0u);
    const int32_t moved = position() - x;
    if (n <= 31) right += moved > 0;
    if (n == 32) still = moved == 0 && word_at(kFoe + kXSpeed) == 0;
    if (n == 79) {
      EXPECT_NE(word_at(kFoe + kXSpeed), 0xFA00);
    }
    if (n == 80) {
      EXPECT_EQ(word_at(kFoe + kXSpeed), 0xFA00);
      EXPECT_EQ(word_at(kFoe + kXAccel), 0);
    }
    if (n > 80) {
      EXPECT_EQ(moved, -6 * 256);
    }
  }
  EXPECT_EQ(right, 31);
  EXPECT_TRUE(still);
  EXPECT_EQ(g_ram[kFoe + field::kState], 1);
  EXPECT_EQ(g_ram[kFoe + 0x35], 0x15);
}

TEST_F(FastFlyer, RandomWordSetsTheDrift) {
  struct Case {
    uint16_t seed, y_speed;  // seeds whose next random word is $0003 and $0102
  } cases[] = {{0x0100, 0xFFFF}, {0xC7AB, 0x0081}};
  for (const Case &c : cases) {
    SetUp();
    place(0, 0x0200, 0x0100);
    set_object16(kRandomSeed, 0, c.seed);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(word_at(kFoe + kYSpeed), c.y_speed) << std::hex << c.seed;
  }
}

TEST_F(FastFlyer, LeavingDeletesSilentlyAndHitsBurst) {
  struct Case {
    const char *what;
    uint16_t x, camera_x;
    bool attacking, touching;  // the player's attack out; the player beside the flyer
    bool drawn, bursts, hurt;
  } cases[] = {
      {"16 pixels left of the camera", 0x0100, 0x0110, true, true, false, false, false},
      {"camera below 16: the test wraps", 0x0100, 0x0008, false, false, false, false, false},
      {"hit and touching: no damage", 0x0200, 0x0100, true, true, false, true, false},
      {"touching", 0x0200, 0x0100, false, true, false, true, true},
      {"neither: drawn", 0x0200, 0x0100, false, false, true, false, false},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(1, c.x, c.camera_x);
    set_object(kFoe, kAnimSet, kSet);
    object_attack_kit::player_attack_reaches(kFoe, kSet, kSet);
    object_attack_kit::attack_reaches(kFoe, c.touching ? -8 : 40);
    g_ram[kPlayerAttackBox] = c.attacking;
    set_object(kFoe, field::kVisible, 1);  // drawn before; the drawing writes $81
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kInUse], c.drawn ? 1 : 0);
    EXPECT_EQ(g_ram[kFoe + field::kVisible], c.drawn ? 0x81 : 0);
    EXPECT_EQ(g_ram[pool::kSmall + field::kSubtype], c.bursts ? 0x0A : 0) << "the burst, and no hit spark before it";
    EXPECT_EQ(g_ram[0x0B52], c.bursts ? 0x1F : 0);
    EXPECT_EQ(g_ram[kPlayerHitsLanded], c.bursts && !c.hurt ? 1 : 0) << "the player's attack landed";
    // Mask $12: damage and the hit timers; the knockback from the flyer's side of the player.
    EXPECT_EQ(g_ram[kPlayerHitPoints], c.hurt ? 7 : 10);
    EXPECT_EQ(g_ram[kPlayerHitTimer], c.hurt ? 6 : 0);
    EXPECT_EQ(g_ram[kKnockbackDir], c.hurt ? 0x40 : 0);
  }
}

}  // namespace
