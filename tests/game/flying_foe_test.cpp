#include <gtest/gtest.h>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/object_attack_kit.h"

namespace {

constexpr uint8_t kAnimSet = 0x12, kOamAttr = 0x14, kFrameCtrl = 0x17, kXSpeed = 0x1A, kYSpeed = 0x1C,
                  kProbeX = 0x29;
constexpr uint16_t kPlayerHurt = 0x0C0F, kPlayerLastAttacker = 0x0C31, kPlayerHitPoints = 0x0C35,
                   kPlayerHitTimer = 0x0C36, kKnockbackDir = 0x0C4B;
constexpr uint8_t kSet = 0x0D;  // the foe's animation set, with the kit's hitboxes

class FlyingFoe : public FoeFixture {
 protected:
  void place_tables() override {
    cart.poke(0xC0AA27, {0x01, 0x02, 0x03});
    cart.poke(0xC0AA2A, {0x00, 0x01, 0x80, 0xFE, 0x40, 0x00});
    cart.poke(0xC0AA30, {0x00, 0x00, 0x20, 0xFF, 0x00, 0x02});
    object_attack_kit::boxes(cart, kSet);
    object_attack_kit::player_damage(cart, 3);
  }
  static void place(uint8_t state, uint8_t substate, uint8_t attr, uint8_t tile_ahead) {
    place_foe(state, 0x0100, 0x0080);
    set_object(kFoe, field::kSubstate, substate);
    set_object(kFoe, field::kSubtype, 1);
    set_object(kFoe, kOamAttr, attr);
    set_object16(kFoe, kXSpeed, 0x0100);
    set_object16(kFoe, kYSpeed, 0x0000);
    set_object(kFoe, kProbeX, 0x55);
    answer_every_tile(tile_ahead);
  }
};

TEST_F(FlyingFoe, SubtypeSpeedsMirrorWithTheFacing) {
  for (const uint8_t attr : {0x00, 0x40}) {
    SetUp();
    place(0, 0, attr, 0);
    set_object(kFoe, field::kXFrac, 0x77);
    set_object16(kPlayerLastAttacker, 0, kFoe);
    EXPECT_EQ(call_near(bank_C2_CBDB_M1X1, 0xC2), 0u);
    EXPECT_EQ(word_at(kFoe + kXSpeed), attr ? 0x0180 : 0xFE80);
    EXPECT_EQ(word_at(kFoe + kYSpeed), 0xFF20);
    EXPECT_EQ(g_ram[kFoe + field::kState], 2);
    EXPECT_EQ(g_ram[kFoe + kOamAttr], attr) << "the creator's attribute stands";
    EXPECT_EQ(g_ram[kFoe + field::kXFrac], 0);
    EXPECT_EQ(g_ram[kFoe + field::kVisible], 0) << "not drawn in its first frame";
    EXPECT_EQ(word_at(kPlayerLastAttacker), 0) << "the player's hit test re-armed";
  }
}

TEST_F(FlyingFoe, AppearsInPlaceThenFliesUntilBlockedOrItHits) {
  struct Case {
    const char *what;
    uint8_t substate, frame_ctrl, tile;
    bool touching;  // the player beside the foe
    uint16_t x;
    uint8_t state;
    bool hurt;
  } cases[] = {
      {"appearing: no move, probe or test", 0, 0x00, 0x05, true, 0x0100, 2, false},
      {"blocked on its first flying frame: moved once, no attack test", 0, 0x80, 0x05, true, 0x0101, 4, false},
      {"flying in the open", 1, 0x00, 0x00, false, 0x0101, 2, false},
      {"hitting the player", 1, 0x00, 0x00, true, 0x0101, 4, true},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(2, c.substate, 0x40, c.tile);
    set_object(kFoe, kFrameCtrl, c.frame_ctrl);
    set_object(kFoe, kAnimSet, kSet);
    object_attack_kit::attack_reaches(kFoe, c.touching ? 8 : 40);
    set_object(kFoe, field::kVisible, 1);  // drawn before; the drawing writes $81
    g_ram[kKnockbackDir] = 0x40;
    EXPECT_EQ(call_near(bank_C2_CC31_M1X1, 0xC2), 0u);
    EXPECT_EQ(word_at(kFoe + field::kX), c.x);
    EXPECT_EQ(g_ram[kFoe + field::kState], c.state);
    EXPECT_EQ(g_ram[kFoe + kProbeX], c.x == 0x0100 ? 0x55 : 0x02);
    // Mask $13: the knockback from the foe's facing (right: 0), damage, the hit timers; no spark, no hurt request.
    EXPECT_EQ(g_ram[kKnockbackDir], c.hurt ? 0 : 0x40);
    EXPECT_EQ(g_ram[kPlayerHitPoints], c.hurt ? 7 : 10);
    EXPECT_EQ(g_ram[kPlayerHitTimer], c.hurt ? 6 : 0);
    EXPECT_EQ(g_ram[pool::kSmall + field::kInUse], 0);
    EXPECT_EQ(g_ram[kPlayerHurt], 0);
    if (c.state == 4) {
      EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0);
      EXPECT_EQ(g_ram[kFoe + field::kVisible], 1) << "not drawn";
    }
  }
}

TEST_F(FlyingFoe, VanishesAtTheEndOfAnimationSevenUndrawn) {
  place(4, 0, 0, 0);
  EXPECT_EQ(call_near(bank_C2_CC6D_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kSubstate], 1);
  EXPECT_EQ(g_ram[kFoe + field::kVisible], 0);
  EXPECT_EQ(call_near(bank_C2_CC6D_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kVisible], 0x81) << "drawn while vanishing";
  set_object(kFoe, kFrameCtrl, 0x80);
  EXPECT_EQ(call_near(bank_C2_CC6D_M1X1, 0xC2), 0u);
  EXPECT_EQ(word_at(kFoe + field::kInUse), 0);
  EXPECT_EQ(word_at(kFoe + field::kVisible), 0);
}

}  // namespace
