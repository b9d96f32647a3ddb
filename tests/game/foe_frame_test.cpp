#include <gtest/gtest.h>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_run.h"
#include "runtime/recomp_stack.h"
#include "support/background_kit.h"
#include "support/game_kit.h"
#include "support/guest_code.h"
#include "support/object_attack_kit.h"

namespace {

constexpr uint16_t kMarkers = 0x1F30;  // each marker routine counts its runs at kMarkers + n
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kFrameCtrl = 0x17, kXSpeed = 0x1A, kProbe = 0x29;
constexpr uint16_t kPlayerHurt = 0x0C0F, kPlayerLastAttacker = 0x0C31, kPlayerHitPoints = 0x0C35,
                   kPlayerHitTimer = 0x0C36, kKnockbackDir = 0x0C4B;

// $C2:D800 + 4n: marker n, INC kMarkers + n / RTS.
void place_markers(GameCart &cart) {
  for (uint8_t n = 0; n < 4; ++n) cart.poke(0xC2D800 + 4 * n, {0xEE, uint8_t(0x30 + n), 0x1F, 0x60});
}

// The frame's handlers, tables and markers over the kit's services: our
// guest code of every handler the frame's cases enter.
void place_frame(GameCart &cart) {
  place_markers(cart);
  foe_kit::offscreen_handler(cart, 0xC9F6, {0xCA0C, 0xCA3B, 0xCAE1});
  foe_kit::offscreen_handler(cart, 0xCAE6, {0xCAFC, 0xCB3A, 0xCBCA});
  foe_kit::offscreen_handler(cart, 0xCBDB, {0xCBF1, 0xCC31, 0xCC6D});
  foe_kit::crashing_flyer_handler(cart);
  foe_kit::table_handler(cart, 0xCF42, {0xCF4D, 0xCF97, 0xCFC6});
  // The bomb's state 4.
  cart.poke(0xC2CAE1, {0x22, 0x4E, 0x08, 0xC1, 0x60});
  // The launcher's table: entries 3 and 4 hold the bytes of a misaligned
  // word $D804 at +7; the word at +14 (the code of state 0) reads $D808.
  foe_kit::table_handler(cart, 0xCC8C, {});
  cart.poke(0xC2CC91, {0x9F, 0xCC, 0x03, 0xCD, 0x03, 0xCD, 0x03, 0x04, 0xD8, 0x62, 0x62, 0xCD, 0x62, 0xCD, 0x08, 0xD8});
}

GameCart frame_cart() {
  GameCart cart;
  foe_kit::place_services(cart);
  place_frame(cart);
  return cart;
}

class FoeFrame : public FoeFixture {
 protected:
  void place_tables() override {
    walk_every_scenario(true);  // the cartridge holds our guest code of the handlers under test
    place_frame(cart);
  }
  static void place(uint16_t x, uint8_t state) { place_foe(state, x, 0x0050); }
};

TEST_F(FoeFrame, HandlersDeleteOffScreenFoesAndJumpByState) {
  struct Case {
    const char *what;
    RecompFunc handler;
    uint16_t x;
    uint8_t state, m;
    bool deleted;
    int marker;  // the marker routine the interpreter runs, -1 none
  } cases[] = {
      {"bomb off screen in state 0", bank_C2_C9F6_M1X1, 0x0400, 0, 1, true, -1},
      {"homing flyer off screen", bank_C2_CAE6_M1X1, 0x0400, 2, 1, true, -1},
      {"flying foe off screen", bank_C2_CBDB_M1X1, 0x0400, 2, 1, true, -1},
      {"crashing flyer off screen", bank_C2_CD8E_M1X1, 0x0400, 4, 1, true, -1},
      {"bomb on screen, state 4 removes it", bank_C2_C9F6_M1X1, 0x0100, 4, 1, true, -1},
      {"launcher state 14: the live word at $CC91 + 14", bank_C2_CC8C_M1X1, 0x0100, 14, 1, false, 2},
      {"launcher state 7: a high and a low byte of two entries", bank_C2_CC8C_M1X1, 0x0100, 7, 1, false, 1},
      {"swooping flyer state 9: past its table", bank_C2_CF42_M1X1, 0x0100, 9, 1, false, -1},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(c.x, c.state);
    const std::vector<uint8_t> before = ram_snapshot();
    const uint32_t result = call_near(c.handler, 0xC2);
    if (c.handler == bank_C2_CF42_M1X1) {
      // The cart's zero word at $CF47 + 9 sends the interpreter to $C2:0000, the direction to the
      // player, which leaves the foe's X and Y in scratch $0000 and $0002.
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(word_at(0x0000), c.x);
      EXPECT_EQ(word_at(0x0002), 0x0050);
      continue;
    }
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(g_recomp_stack_top, 0);
    EXPECT_EQ(g_cpu.S, kEntryS);
    if (c.deleted) {
      expect_ram_changes(before, {{kFoe + field::kInUse, 0}, {kFoe + field::kState, 0}});
    } else {
      for (int n = 0; n < 4; ++n) EXPECT_EQ(g_ram[kMarkers + n], n == c.marker ? 1 : 0) << "marker " << n;
    }
  }
}

TEST_F(FoeFrame, AStateEnteredByTheTableReturnsToTheLoopOnTheFastPath) {
  // The bomb's state 4 at $C2:CAE1, tail-called with the handler's return
  // context: its RTS meets the handler's expected return, so nothing but
  // translated code runs.
  place(0x0100, 4);
  const uint64_t interpreted = g_interp_bridge_steps;
  EXPECT_EQ(call_near(bank_C2_C9F6_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_interp_bridge_steps, interpreted) << "no instruction interpreted";
  EXPECT_EQ(g_ram[kFoe + field::kInUse], 0);
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(g_recomp_stack_top, 0);
  // A state past the launcher's table is interpreted, and counted.
  place(0x0100, 14);
  EXPECT_EQ(call_near(bank_C2_CC8C_M1X1, 0xC2), 0u);
  EXPECT_GT(g_interp_bridge_steps, interpreted);
}

TEST_F(FoeFrame, AStateOfAnotherWidthGoesToTheInterpreterAtItsAddress) {
  GameCart cart = frame_cart();
  cart.poke(0xC2CC9F, {0xEE, 0x33, 0x1F, 0x60});
  load(cart);
  place(0x0100, 0);
  set_widths(0, 1);
  EXPECT_EQ(call_near(bank_C2_CC8C_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kMarkers + 3], 1);
  EXPECT_EQ(g_cpu.S, kEntryS);
}

TEST_F(FoeFrame, OffScreenHandlerYieldsAtItsStatedBlocks) {
  const GameCart cart = frame_cart();
  for (const uint16_t x : {0x0100, 0x0400}) {
    const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C2_C9F6_M1X1, 0xC2, [x] { place(x, 4); },
                                                           GuestCall::kNear);
    const std::set<uint32_t> own = x == 0x0100 ? std::set<uint32_t>{0xC2C9F6, 0xC2C9FA, 0xC2C9FC, 0xC2CAE1, 0xC2CAE5}
                                               : std::set<uint32_t>{0xC2C9F6, 0xC2C9FA, 0xC2CA01, 0xC2CA05};
    for (const uint32_t block : own) EXPECT_TRUE(at.count(block)) << std::hex << block;
  }
}

// ---- horizontal shot ----------------------------------------------------------

class HorizontalShot : public FoeFrame {
 protected:
  static constexpr uint8_t kSet = 0x33;  // the shot's animation set, with the kit's hitboxes
  static constexpr uint16_t kFrames = 0xA000;  // each animation of the set has a first frame of its own

  void place_tables() override {
    FoeFrame::place_tables();
    foe_kit::one_frame_animations(cart, kSet, 0x00, 5, kFrames);
    object_attack_kit::boxes(cart, kSet);
    object_attack_kit::player_damage(cart, 3);
    guest_code::movers(cart);
    guest_code::small_pool_search(cart);  // the hit spark's record
    background::single_point_probes(cart);
    // Our guest code of the handler, $C2:C97F-$C2:C9F5.
    cart.poke(0xC2C97F, {0xA5, 0x01, 0xD0, 0x38,
                         // $C983
                         0xE6, 0x01, 0xA9, 0x02, 0x85, 0x0F, 0xA9, 0x33, 0x85, 0x12, 0xAF, 0x4F, 0xFE, 0x7E, 0x85,
                         0x15, 0xAF, 0xCF, 0xFE, 0x7E, 0x09, 0x20, 0x05, 0x14, 0x85, 0x14, 0x24, 0x14, 0xC2, 0x20,
                         0xA9, 0x00, 0xFC, 0x50, 0x03, 0xA9, 0x00, 0x04, 0x85, 0x1A, 0xE2, 0x20, 0x20, 0x2C, 0xF1,
                         0xA9, 0x00, 0x22, 0x8F, 0x1E, 0xC0, 0x22, 0x0A, 0x1F, 0xC0, 0x60,
                         // $C9BB
                         0xA5, 0x02, 0xD0, 0x0F, 0xA5, 0x17, 0x30, 0x09, 0x22, 0x6D, 0x1E, 0xC0, 0x22, 0x0A, 0x1F,
                         0xC0, 0x60, 0xE6, 0x02,
                         // $C9CE
                         0x22, 0xED, 0x01, 0xC1, 0x64, 0x29, 0x64, 0x2A, 0x22, 0x0D, 0x07, 0xC1, 0xC9, 0x30, 0xB0,
                         0x13, 0x20, 0x8D, 0xF0, 0xF0, 0x07, 0xA9, 0x17, 0x20, 0xB1, 0xF3, 0x80, 0x07, 0x22, 0x0A,
                         0x1F, 0xC0, 0xB0, 0x01, 0x60, 0x22, 0x4E, 0x08, 0xC1, 0x60});
  }
  static void place_shot(uint8_t state, uint8_t substate, uint8_t attr, uint8_t tile) {
    place(0x0100, state);
    set_object(kFoe, field::kSubstate, substate);
    set_object(kFoe, kOamAttr, attr);
    set_object16(kFoe, kXSpeed, attr & 0x40 ? 0x0400 : 0xFC00);
    answer_every_tile(tile);
  }
};

TEST_F(HorizontalShot, InitialisesFacingTheCreatorsWay) {
  struct Case {
    uint8_t attr, attr_after;
    uint16_t x_speed;
  } cases[] = {{0x40, 0x65, 0x0400}, {0x00, 0x25, 0xFC00}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.attr));
    const auto prepare = [&c] {
      place_shot(0, 0, c.attr, 0);
      set_object16(kFoe, kXSpeed, 0x1234);
      g_ram[0xFE4F] = 0x21;
      g_ram[0xFECF] = 0x05;
      set_object16(kPlayerLastAttacker, 0, kFoe);
    };
    prepare();
    EXPECT_EQ(call_near(bank_C2_C97F_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kState], 1);
    EXPECT_EQ(g_ram[kFoe + field::kDrawMode], 2);
    EXPECT_EQ(g_ram[kFoe + 0x12] & 0x7F, 0x33);
    EXPECT_EQ(word_at(kFoe + kAnimPtr), foe_kit::own_frame(kFrames, 0)) << "its first animation";
    EXPECT_EQ(g_ram[kFoe + 0x15], 0x21);
    EXPECT_EQ(g_ram[kFoe + kOamAttr], c.attr_after);
    EXPECT_EQ(word_at(kFoe + kXSpeed), c.x_speed);
    EXPECT_EQ(word_at(kPlayerLastAttacker), 0) << "the player's hit test re-armed";
    EXPECT_EQ(g_cpu.S, kEntryS);
    // The facings differ only in a value stored, which the automatic walk
    // does not tell apart.
    expect_block_equivalence(cart, bank_C2_C97F_M1X1, 0xC2, prepare, GuestCall::kNear);
  }
}

TEST_F(HorizontalShot, FliesUntilTheBackgroundThePlayerOrTheWindowEndsIt) {
  struct Case {
    const char *what;
    uint8_t substate, frame_ctrl, tile;
    bool touching;  // the player beside the shot
    uint16_t x;
    bool deleted, hurt;
  } cases[] = {
      {"flying over $2F", 1, 0, 0x2F, false, 0x0100, false, false},
      {"$30 deletes it before any hit test", 1, 0, 0x30, true, 0x0100, true, false},
      {"touching the player the frame it forms", 0, 0x80, 0, true, 0x0100, true, true},
      {"outside its window once flying", 1, 0, 0, false, 0x0200, true, false},
      {"forming outside its window is kept", 0, 0, 0, false, 0x0200, false, false},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place_shot(1, c.substate, 0x40, c.tile);
    set_object16(kFoe, field::kX, c.x);
    set_object(kFoe, kFrameCtrl, c.frame_ctrl);
    set_object(kFoe, kAnimSet, kSet);
    object_attack_kit::attack_reaches(kFoe, c.touching ? 8 : 40);
    set_object(kFoe, field::kVisible, 1);  // drawn before
    g_ram[kKnockbackDir] = 0x40;
    g_ram[kFoe + kProbe] = 0x11;
    EXPECT_EQ(call_near(bank_C2_C97F_M1X1, 0xC2), 0u);
    const bool flew = c.substate || c.frame_ctrl;
    EXPECT_EQ(word_at(kFoe + field::kX), flew ? c.x + 4 : c.x) << "exactly 4 pixels once formed";
    EXPECT_EQ(g_ram[kFoe + field::kInUse], c.deleted ? 0 : 1);
    // Mask $17: the knockback from the shot's facing (right: 0), damage, a spark, the hit timers; no hurt request.
    EXPECT_EQ(g_ram[kKnockbackDir], c.hurt ? 0 : 0x40);
    EXPECT_EQ(g_ram[kPlayerHitPoints], c.hurt ? 7 : 10);
    EXPECT_EQ(g_ram[pool::kSmall + field::kInUse], c.hurt ? 1 : 0);
    EXPECT_EQ(g_ram[kPlayerHitTimer], c.hurt ? 6 : 0);
    EXPECT_EQ(g_ram[kPlayerHurt], 0);
    if (flew) {
      EXPECT_EQ(g_ram[kFoe + kProbe], 0) << "the probe offset is cleared";
    }
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

}  // namespace
