#include <gtest/gtest.h>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"

namespace {

constexpr uint8_t kOamAttr = 0x14, kFrameCtrl = 0x17, kXSpeed = 0x1A, kYSpeed = 0x1C, kProbeX = 0x29;

class FlyingFoe : public FoeFixture {
 protected:
  void place_tables() override {
    cart.poke(0xC0AA27, {0x01, 0x02, 0x03});
    cart.poke(0xC0AA2A, {0x00, 0x01, 0x80, 0xFE, 0x40, 0x00});
    cart.poke(0xC0AA30, {0x00, 0x00, 0x20, 0xFF, 0x00, 0x02});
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
    EXPECT_EQ(call_near(bank_C2_CBDB_M1X1, 0xC2), 0u);
    EXPECT_EQ(word_at(kFoe + kXSpeed), attr ? 0x0180 : 0xFE80);
    EXPECT_EQ(word_at(kFoe + kYSpeed), 0xFF20);
    EXPECT_EQ(g_ram[kFoe + field::kState], 2);
    EXPECT_EQ(g_ram[kFoe + kOamAttr], attr) << "the creator's attribute stands";
    EXPECT_EQ(g_ram[kFoe + field::kXFrac], 0);
    EXPECT_EQ(g_ram[kFoe + field::kVisible], 0) << "not drawn in its first frame";
    EXPECT_EQ(foe_kit::service_log(), std::vector<uint8_t>{foe_kit::kF12C});
  }
}

TEST_F(FlyingFoe, AppearsInPlaceThenFliesUntilBlockedOrItHits) {
  struct Case {
    const char *what;
    uint8_t substate, frame_ctrl, tile, hits;
    uint16_t x;
    uint8_t state;
    std::vector<uint8_t> log;
  } cases[] = {
      {"appearing: no move, probe or test", 0, 0x00, 0x05, 1, 0x0100, 2, {}},
      {"blocked on its first flying frame: moved once, no attack test", 0, 0x80, 0x05, 1, 0x0101, 4, {}},
      {"flying in the open", 1, 0x00, 0x00, 0, 0x0101, 2, {foe_kit::kF08D}},
      {"hitting the player", 1, 0x00, 0x00, 1, 0x0101, 4, {foe_kit::kF08D, foe_kit::kF3B1}},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(2, c.substate, 0x40, c.tile);
    set_object(kFoe, kFrameCtrl, c.frame_ctrl);
    g_ram[foe_kit::kAttackHits] = c.hits;
    EXPECT_EQ(call_near(bank_C2_CC31_M1X1, 0xC2), 0u);
    EXPECT_EQ(word_at(kFoe + field::kX), c.x);
    EXPECT_EQ(g_ram[kFoe + field::kState], c.state);
    EXPECT_EQ(foe_kit::service_log(), c.log);
    EXPECT_EQ(g_ram[kFoe + kProbeX], c.x == 0x0100 ? 0x55 : 0x02);
    if (c.log.size() == 2) {
      EXPECT_EQ(g_ram[foe_kit::kMaskGiven], 0x13);
    }
    if (c.state == 4) {
      EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0);
      EXPECT_EQ(g_ram[kFoe + field::kVisible], 0) << "not drawn";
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
