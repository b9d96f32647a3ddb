#include <gtest/gtest.h>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"

namespace {

constexpr uint16_t kRandomSeed = 0x00F5;
constexpr uint8_t kXSpeed = 0x1A, kYSpeed = 0x1C, kXAccel = 0x1F;

class FastFlyer : public FoeFixture {
 protected:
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
    uint8_t struck, hits;
    std::vector<uint8_t> log;
    bool bursts;
  } cases[] = {
      {"16 pixels left of the camera", 0x0100, 0x0110, 1, 1, {}, false},
      {"camera below 16: the test wraps", 0x0100, 0x0008, 0, 0, {}, false},
      {"hit and touching: no damage", 0x0200, 0x0100, 1, 1, {foe_kit::kEEDF}, true},
      {"touching", 0x0200, 0x0100, 0, 1, {foe_kit::kEEDF, foe_kit::kF08D, foe_kit::kF3B1, foe_kit::k0235}, true},
      {"neither: drawn", 0x0200, 0x0100, 0, 0, {foe_kit::kEEDF, foe_kit::kF08D}, false},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(1, c.x, c.camera_x);
    g_ram[foe_kit::kBodyStruck] = c.struck;
    g_ram[foe_kit::kAttackHits] = c.hits;
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(foe_kit::service_log(), c.log);
    const bool drawn = c.log.size() == 2;
    EXPECT_EQ(g_ram[kFoe + field::kInUse], drawn ? 1 : 0);
    EXPECT_EQ(g_ram[kFoe + field::kVisible], drawn ? 0x81 : 0);
    EXPECT_EQ(g_ram[pool::kSmall + field::kSubtype], c.bursts ? 0x0A : 0);
    EXPECT_EQ(g_ram[0x0B52], c.bursts ? 0x1F : 0);
    if (c.log.size() == 4) {
      EXPECT_EQ(g_ram[foe_kit::kMaskGiven], 0x12);
    }
  }
}

}  // namespace
