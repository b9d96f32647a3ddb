// The routine frame on the enemy behaviours of $C2:CFF8-$C2:DD03: state
// tables and table calls with odd or outside indexes, long calls into bank
// $C1, the aliases and the entries without a variant, and the call sites
// the translations rely on against our guest code.
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_stack.h"
#include "support/enemy_kit.h"
#include "support/object_attack_kit.h"

namespace {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kY = 0x08, kAnimSet = 0x12, kFrameTimer = 0x16, kYSpeed = 0x1C;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8, kMarker = 0x1F30, kPlayerHitTimer = 0x0C36;

class EnemyFrame : public EnemyFixture {
 protected:
  // INC $1F30 / RTS at a live table word's target: what the interpreter runs.
  void place_marker(uint32_t addr24) { place_rom(addr24, {0xEE, 0x30, 0x1F, 0x60}); }
  static void place(uint8_t state, uint8_t substate) {
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, kState, state);
    set_object(kObject, kSubstate, substate);
    set_object16(kObject, field::kX, 0x0200);
    set_object16(kObject, kY, 0x0200);
    set_object16(kCameraX, 0, 0x0180);
    set_object16(kCameraY, 0, 0x0180);
    set_object(kObject, kFrameTimer, 10);
  }
};

TEST_F(EnemyFrame, StateTablesSendOddAndOutsideIndexesToTheLiveWord) {
  struct Case {
    const char *what;
    RecompFunc handler;
    uint8_t state;
    uint32_t word_target;  // the live word at table + state, in bank $C2
  } cases[] = {
      {"hazard state 5: entry 2's high byte and entry 3's low byte", bank_C2_D21A_M1X1, 5, 0xC208D2},
      {"hazard state 8: past the four entries", bank_C2_D21A_M1X1, 8, 0xC21EA9},
      {"weapon state 16: past the eight entries", bank_C2_D502_M1X1, 16, 0xC247AF},
      {"walker state 14: past the seven entries", bank_C2_CFF9_M1X1, 14, 0xC22C20},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place_marker(c.word_target);
    place(c.state, 0);
    EXPECT_EQ(run_handler(c.handler), 0u);
    EXPECT_EQ(ram(kMarker), 1);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

TEST_F(EnemyFrame, WeaponStatesEightAndTenBothRunTheEmitter) {
  for (const uint8_t state : {8, 10}) {
    SetUp();
    place(state, 0);
    EXPECT_EQ(run_handler(bank_C2_D502_M1X1), 0u);
    EXPECT_EQ(obj(kFrameTimer), 9) << "the emitter's tick";
    EXPECT_EQ(obj(field::kVisible), 0x81) << "and its drawing";
  }
}

TEST_F(EnemyFrame, TableCallsRunOutsideIndexesInTheInterpreterAndGoOn) {
  // The hazard's phase call with substate 6, then its removal and contact
  // tests, the player in reach of the hazard's attack.
  place_marker(0xC203A5);
  place_square_boxes(0x1E);
  place(4, 6);
  set_object(kObject, field::kVisible, 0x81);
  set_object(kObject, kAnimSet, 0x1E);
  object_attack_kit::attack_reaches(kObject, -8);
  EXPECT_EQ(run_handler(bank_C2_D21A_M1X1), 0u);
  EXPECT_EQ(ram(kMarker), 1);
  EXPECT_EQ(ram(kPlayerHitTimer), 6) << "the contact test still runs and hits";
  EXPECT_EQ(obj(field::kInUse), 1) << "on screen: not removed";

  // The falling effect's phase call: 0 and 2 natively, 1 and 3 through the
  // live words; each still moves 8 pixels down and ticks.
  struct Case {
    uint8_t substate;
    uint32_t word_target;  // 0: a translated phase
    uint8_t hit_points_after;
  } cases[] = {{0, 0, 2}, {1, 0xC2C9D4, 3}, {2, 0, 2}, {3, 0xC2A5D4, 3}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.substate));
    if (c.word_target) place_marker(c.word_target);
    place(2, c.substate);
    set_object(kObject, 0x03, 1);  // step: the phase's set-up has run
    set_object(kObject, 0x35, 3);  // hit_points, the phase counter
    set_object(kObject, 0x3A, 7);  // fall_countdown
    set_object16(kObject, kYSpeed, 0xF800);
    EXPECT_EQ(run_handler(bank_C2_D432_M1X1), 0u);
    EXPECT_EQ(obj16(kY), 0x0208);
    EXPECT_EQ(obj(kFrameTimer), 9);
    EXPECT_EQ(obj(0x35), c.hit_points_after);
    EXPECT_EQ(ram(kMarker), c.word_target ? 1 : 0);
  }
}

TEST_F(EnemyFrame, LongCallIntoBankC1KeepsTheCallersBankAfterAYield) {
  place(4, 1);
  set_widths(1, 1);
  g_cpu.D = kObject;
  g_cpu.master_clock = 5000;
  arm_deadline(5001);  // past once the first block is charged
  EXPECT_EQ(call_near(bank_C2_D3E1_M1X1, 0xC2), kLleYieldUnwind - 1);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, 0xC10263u) << "the mover yields naming its own bank";
  EXPECT_EQ(g_cpu.PB, 0xC2);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(EnemyFrame, AliasesAndEntriesWithoutAVariantRunInTheInterpreter) {
  place(6, 0);  // the hazard's inert state: a lone RTS
  set_widths(0, 1);
  g_cpu.D = kObject;
  EXPECT_EQ(call_near(bank_C2_D21A, 0xC2), 0u);
  EXPECT_EQ(g_cpu.S, kEntryS);

  for (const uint32_t entry : {0xC2D69Bu, 0xC2D756u}) {
    const DispatchEntry *row = nullptr;
    for (uint32_t i = 0; i < g_dispatch_table_count; ++i)
      if (g_dispatch_table[i].addr == entry) row = &g_dispatch_table[i];
    ASSERT_NE(row, nullptr) << std::hex << entry;
    for (const RecompFunc variant : row->variant) EXPECT_EQ(variant, nullptr);
  }
  set_widths(1, 1);
  place_marker(0xC2D69B);
  EXPECT_EQ(call_near(bank_C2_D69B, 0xC2), 0u);
  EXPECT_EQ(ram(kMarker), 1) << "the interpreter ran the entry's guest code";
}

TEST_F(EnemyFrame, CallSitesHoldInOurGuestCode) {
  expect_sites_hold({0xC2CFF9, 0xC2D026, 0xC2D09A, 0xC2D0E5, 0xC2D13D, 0xC2D163, 0xC2D184, 0xC2D1F9, 0xC2D21A,
                     0xC2D229, 0xC2D27E, 0xC2D298, 0xC2D2AA, 0xC2D2CC, 0xC2D332, 0xC2D33D, 0xC2D3CD, 0xC2D3E1,
                     0xC2D432, 0xC2D458, 0xC2D49C, 0xC2D502, 0xC2D53F, 0xC2D54F, 0xC2D5C9, 0xC2D61F, 0xC2D65C,
                     0xC2D664, 0xC2D6CB, 0xC2DB08, 0xC2DB33, 0xC2DB79, 0xC2DB97, 0xC2DBEE, 0xC2DBF9, 0xC2DC04,
                     0xC2DC12, 0xC2DC2E, 0xC2DC5F, 0xC2DCC8, 0xC2DCD3});
}

}  // namespace
