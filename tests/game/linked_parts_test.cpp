#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/enemy_kit.h"
#include "support/guest_code.h"

namespace {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kXFrac = 0x04, kX = 0x05, kYFrac = 0x07, kY = 0x08,
                  kLink = 0x0C, kVisible = 0x0E, kAnimSet = 0x12, kFrameTimer = 0x16, kXAccel = 0x1F;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8;
constexpr uint16_t kParent = 0x1820;
constexpr uint8_t kPartSet = 0x30;
// Where the word at $C2:DA58 (the first bytes of $C2:DA58's own code) sends
// a substate-4 table call: a marker counting its calls and keeping the
// return bytes it was called with.
constexpr uint32_t kPastTable = 0xC203A5;
constexpr uint16_t kMarkerCalls = 0x1F40, kMarkerReturn = 0x1F41;

// Our guest code of the linked parts and their services, $C2:D9DE-$C2:DB07, tables included.
void linked_part_code(GameCart &cart) {
  cart.poke(0xC2D9DE, {0xC2, 0x30, 0xA6, 0x0C, 0xBD, 0x05, 0x00, 0x85, 0x05, 0xBD, 0x08, 0x00, 0x85, 0x08, 0xE2,
                      0x30, 0xA6, 0x02, 0x7C, 0xF3, 0xD9, 0xF9, 0xD9, 0xFA, 0xD9, 0x17, 0xDA, 0x60});
  cart.poke(0xC2D9FA, {0xA5, 0x03, 0xD0, 0x08, 0xA9, 0x00, 0x22, 0x8F, 0x1E, 0xC0, 0xE6, 0x03, 0x22, 0x6D, 0x1E,
                      0xC0, 0xA5, 0x17, 0x10, 0x04, 0x64, 0x02, 0x64, 0x03, 0x22, 0x0A, 0x1F, 0xC0, 0x60});
  cart.poke(0xC2DA17, {0xA6, 0x03, 0x7C, 0x1C, 0xDA, 0x26, 0xDA, 0x31, 0xDA, 0x3A, 0xDA, 0x3A, 0xDA, 0x3A, 0xDA});
  cart.poke(0xC2DA26, {0xA9, 0x06, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x02, 0x85, 0x03, 0x60});
  cart.poke(0xC2DA31, {0x22, 0x6D, 0x1E, 0xC0, 0x22, 0x0A, 0x1F, 0xC0, 0x60});
  cart.poke(0xC2DA3A, {0xC2, 0x30, 0xA6, 0x0C, 0xBD, 0x05, 0x00, 0x85, 0x05, 0xBD, 0x08, 0x00, 0x85, 0x08, 0xE2,
                      0x30, 0xA6, 0x02, 0xFC, 0x54, 0xDA, 0x22, 0x0A, 0x1F, 0xC0, 0x60, 0x58, 0xDA, 0x79, 0xDA});
  cart.poke(0xC2DA58, {0xA5, 0x03, 0xD0, 0x08, 0xA9, 0x04, 0x22, 0x8F, 0x1E, 0xC0, 0xE6, 0x03, 0xC2, 0x10, 0xA6,
                      0x0C, 0xBD, 0x1F, 0x00, 0x1D, 0x20, 0x00, 0xF0, 0x06, 0xA9, 0x02, 0x85, 0x02, 0x64, 0x03,
                      0xE2, 0x10, 0x60});
  cart.poke(0xC2DA79, {0xA5, 0x03, 0xD0, 0x08, 0xA9, 0x03, 0x22, 0x8F, 0x1E, 0xC0, 0xE6, 0x03, 0x22, 0x6D, 0x1E,
                      0xC0, 0xC2, 0x10, 0xA6, 0x0C, 0xBD, 0x1F, 0x00, 0x1D, 0x20, 0x00, 0xD0, 0x06, 0xA9, 0x00,
                      0x85, 0x02, 0x85, 0x03, 0xE2, 0x10, 0x60});
  cart.poke(0xC2DA9E, {0x20, 0x8D, 0xF0, 0xF0, 0x0B, 0xA9, 0x1F, 0x20, 0xB1, 0xF3, 0xA9, 0x0F, 0x22, 0x06, 0x16,
                      0xC0, 0x60});
  cart.poke(0xC2DAAF, {0xA5, 0x2A, 0x0A, 0x0A, 0xAA, 0xC2, 0x30, 0xA4, 0x0C, 0xA5, 0x05, 0x85, 0x27, 0xA5, 0x08,
                      0x85, 0x21, 0xB9, 0x05, 0x00, 0x18, 0x7D, 0xE9, 0xAA, 0x65, 0x27, 0x85, 0x05, 0xB9, 0x08,
                      0x00, 0x18, 0x7D, 0xEB, 0xAA, 0x65, 0x21, 0x85, 0x08, 0xE2, 0x30, 0x60});
  cart.poke(0xC2DAD9, {0x20, 0xDF, 0xEE, 0xF0, 0x17, 0xA9, 0x1E, 0x20, 0x92, 0xF2, 0xA5, 0x35, 0xD0, 0x0E, 0xA9,
                      0x08, 0x85, 0x35, 0xC6, 0x2B, 0xF0, 0x07, 0xA9, 0x06, 0x85, 0x02, 0x64, 0x03, 0x60, 0xA9,
                      0x08, 0x85, 0x01, 0x64, 0x02, 0xC2, 0x10, 0xA6, 0x0C, 0xA9, 0x01, 0x9D, 0x3C, 0x00, 0xE2,
                      0x10, 0x60});
}

class LinkedParts : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    linked_part_code(cart);
    // LDA $01,S / STA $1F41 / LDA $02,S / STA $1F42 / INC $1F40 / RTS.
    cart.poke(kPastTable, {0xA3, 0x01, 0x8D, 0x41, 0x1F, 0xA3, 0x02, 0x8D, 0x42, 0x1F, 0xEE, 0x40, 0x1F, 0x60});
    load(cart);
    // Each animation of the part's set tells itself apart by its first frame's duration.
    place_script(kPartSet, 3, {{30, 0}, {1, 0x80}});
    place_script(kPartSet, 4, {{40, 0}, {1, 0x80}});
    place_script(kPartSet, 6, {{60, 0}, {1, 0x80}});
  }
  // The part on its parent's link, in substate/step; the parent live and in view.
  static void place(uint8_t substate, uint8_t step, uint16_t parent_accel = 0) {
    set_object(kParent, field::kInUse, 1);
    set_object16(kParent, kX, 0x0140);
    set_object16(kParent, kY, 0x00C0);
    set_object16(kParent, kXAccel, parent_accel);
    set_object(kObject, field::kInUse, 1);
    set_object16(kObject, kLink, kParent);
    set_object(kObject, kSubstate, substate);
    set_object(kObject, kStep, step);
    set_object(kObject, kAnimSet, kPartSet);
    set_object16(kCameraX, 0, 0x0100);
    set_object16(kCameraY, 0, 0x0080);
  }
  // One call by the part's own code; visible is cleared first, so it tells whether the call drew.
  static uint32_t call(RecompFunc routine) {
    set_object(kObject, kVisible, 0);
    return run_handler(routine);
  }
  static bool drawn() { return obj(kVisible) == 0x81; }
};

TEST_F(LinkedParts, OneShotPhaseEndsOnTheTickThatLoadsTheEndFrameAndDrawsItOnce) {
  struct Case {
    const char *what;
    std::initializer_list<enemy_kit::AnimFrame> script;
    int calls_in_phase;  // calls until the one that ends the phase, included
  } cases[] = {
      {"started on its end frame", {{5, 0x80}}, 1},
      {"the first frame's one tick loads the end frame", {{1, 0}, {3, 0x80}}, 1},
      {"two ticks, then the end frame", {{2, 0}, {3, 0x80}}, 2},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place_script(kPartSet, 0, c.script);
    place(2, 0);
    for (int n = 1; n <= c.calls_in_phase; ++n) {
      ASSERT_EQ(call(bank_C2_D9DE_M1X1), 0u);
      EXPECT_TRUE(drawn()) << "call " << n;
      EXPECT_EQ(obj(kSubstate), n == c.calls_in_phase ? 0 : 2) << "call " << n;
      EXPECT_EQ(obj(kStep), n == c.calls_in_phase ? 0 : 1) << "call " << n;
    }
    set_object16(kParent, kX, 0x0150);
    ASSERT_EQ(call(bank_C2_D9DE_M1X1), 0u);
    EXPECT_FALSE(drawn()) << "hidden from the next call on";
    EXPECT_EQ(obj16(kX), 0x0150) << "but still on its parent";
  }
}

TEST_F(LinkedParts, LoopingPhaseStartsUndrawnThenTicksAndDrawsEveryCall) {
  place(4, 0);
  ASSERT_EQ(call(bank_C2_D9DE_M1X1), 0u);
  EXPECT_FALSE(drawn());
  EXPECT_EQ(obj(kStep), 2);
  EXPECT_EQ(obj(kFrameTimer), 60) << "animation 6 started, not ticked";
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(call(bank_C2_D9DE_M1X1), 0u);
    EXPECT_TRUE(drawn());
    EXPECT_EQ(obj(kFrameTimer), 60 - n);
    EXPECT_EQ(obj(kSubstate), 4);
    EXPECT_EQ(obj(kStep), 2);
  }
}

TEST_F(LinkedParts, LoopingPhaseStepsPastTwoRunTheAccelerationPartWhoseCallGoesPastItsTable) {
  for (const uint8_t step : {4, 6, 8}) {
    SetUp();
    SCOPED_TRACE(int(step));
    place(4, step, 0x0100);
    EXPECT_EQ(call(bank_C2_D9DE_M1X1), 0u);
    EXPECT_EQ(ram(kMarkerCalls), 1) << "substate 4 called the word at $C2:DA58";
    EXPECT_EQ(word_at(kMarkerReturn), 0xDA4E) << "from the call at $C2:DA4C";
    EXPECT_TRUE(drawn()) << "then the acceleration part drew";
    EXPECT_EQ(obj(kSubstate), 4);
    EXPECT_EQ(obj(kStep), step);
  }
  // Also from the acceleration part's own entry, called directly.
  place(4, 0);
  EXPECT_EQ(call(bank_C2_DA3A_M1X1), 0u);
  EXPECT_EQ(ram(kMarkerCalls), 2);
}

TEST_F(LinkedParts, AccelerationPartSwitchesOnTheParentsWholeAccelWord) {
  struct Case {
    uint8_t substate, step;
    uint16_t accel;
    uint8_t substate_after, step_after, timer_after;
  } cases[] = {
      {0, 0, 0x0000, 0, 1, 40},  // animation 4 started, held on its first frame
      {0, 1, 0x0000, 0, 1, 33},  // no tick in phase 0
      {0, 0, 0x0001, 2, 0, 40},  // either byte switches
      {0, 1, 0x0100, 2, 0, 33},
      {2, 0, 0x0100, 2, 1, 29},  // animation 3 started and ticked
      {2, 1, 0x0001, 2, 1, 32},
      {2, 1, 0x0000, 0, 0, 32},  // back to phase 0 once both bytes are 0
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << int(c.substate) << "/" << int(c.step) << " accel " << std::hex << c.accel);
    place(c.substate, c.step, c.accel);
    set_object(kObject, kFrameTimer, 33);
    EXPECT_EQ(call(bank_C2_DA3A_M1X1), 0u);
    EXPECT_EQ(obj(kSubstate), c.substate_after);
    EXPECT_EQ(obj(kStep), c.step_after);
    EXPECT_EQ(obj(kFrameTimer), c.timer_after);
    EXPECT_TRUE(drawn()) << "drawn in both phases";
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
  }
}

TEST_F(LinkedParts, PositionIsTheParentsOnEveryCallAndTheFractionsStay) {
  for (const RecompFunc routine : {bank_C2_D9DE_M1X1, bank_C2_DA3A_M1X1}) {
    place(0, 1);
    set_object(kParent, field::kInUse, 0);  // a freed parent's slot is read all the same
    set_object16(kObject, kX, 0x7777);
    set_object16(kObject, kY, 0x8888);
    set_object(kObject, kXFrac, 0x12);
    set_object(kObject, kYFrac, 0x34);
    set_object16(kParent, kX, 0x0155);
    set_object16(kParent, kY, 0x00AA);
    EXPECT_EQ(call(routine), 0u);
    EXPECT_EQ(obj16(kX), 0x0155);
    EXPECT_EQ(obj16(kY), 0x00AA);
    EXPECT_EQ(obj(kXFrac), 0x12);
    EXPECT_EQ(obj(kYFrac), 0x34);
  }
}

TEST_F(LinkedParts, OddAndOutsideIndexesGoToTheInterpreterAtTheTableWord) {
  // Anchored part: substate 6 reads the word past $C2:D9F3, the first
  // bytes of $C2:D9F9-$C2:D9FA (RTS, LDA): $A560; point it at the marker.
  cart.poke(0xC2A560, {0xEE, 0x40, 0x1F, 0x60});
  load(cart);
  place(6, 0);
  EXPECT_EQ(call(bank_C2_D9DE_M1X1), 0u);
  EXPECT_EQ(ram(kMarkerCalls), 1);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(LinkedParts, PastTableCalleeThatSkipsMakesThePartReturnAtOnce) {
  // PLA / PLA / RTS: the callee drops the part's return bytes and returns to the part's caller.
  cart.poke(kPastTable, {0x68, 0x68, 0x60});
  load(cart);
  place(4, 0);
  EXPECT_EQ(call(bank_C2_DA3A_M1X1), 0u) << "skip 1 from the call, one level released";
  EXPECT_FALSE(drawn()) << "nothing after the call ran";
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(LinkedParts, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  const auto phases = [this](uint8_t substate, uint8_t step, uint16_t accel) {
    return expect_handler_equivalence(bank_C2_DA3A_M1X1, [=] {
      place(substate, step, accel);
      g_cpu.D = kObject;
    });
  };
  std::set<uint32_t> blocks;
  for (const auto &run : {phases(0, 0, 0x0137), phases(2, 0, 0), phases(4, 0, 0)}) blocks.insert(run.begin(), run.end());
  for (const uint32_t block : {0xC2DA3A, 0xC2DA4F, 0xC2DA53, 0xC2DA58, 0xC2DA5C, 0xC2DA62, 0xC2DA64, 0xC2DA70,
                               0xC2DA76, 0xC2DA79, 0xC2DA7D, 0xC2DA83, 0xC2DA85, 0xC2DA89, 0xC2DA95, 0xC2DA9B}) {
    EXPECT_TRUE(blocks.count(block)) << std::hex << block;
  }
  place_script(kPartSet, 0, {{1, 0}, {3, 0x80}});
  const auto anchored = [this](uint8_t substate, uint8_t step) {
    return expect_handler_equivalence(bank_C2_D9DE_M1X1, [=] {
      place(substate, step);
      g_cpu.D = kObject;
    });
  };
  blocks.clear();
  for (const auto &run : {anchored(2, 0), anchored(4, 0), anchored(4, 2), anchored(0, 0)})
    blocks.insert(run.begin(), run.end());
  for (const uint32_t block : {0xC2D9DE, 0xC2D9F9, 0xC2D9FA, 0xC2D9FE, 0xC2DA04, 0xC2DA06, 0xC2DA0A, 0xC2DA0E,
                               0xC2DA12, 0xC2DA16, 0xC2DA17, 0xC2DA26, 0xC2DA2C, 0xC2DA31, 0xC2DA35, 0xC2DA39}) {
    EXPECT_TRUE(blocks.count(block)) << std::hex << block;
  }
}

TEST_F(LinkedParts, SitesHoldInOurGuestCode) {
  expect_sites_hold({0xC2D9DE, 0xC2D9FA, 0xC2DA17, 0xC2DA26, 0xC2DA31, 0xC2DA3A, 0xC2DA58, 0xC2DA79, 0xC2DA9E,
                     0xC2DAD9});
}

// The part services over the real hit tests and damage routines: the
// player's attack reaches the part's body and the part's attack the
// player's body (8 x 8 boxes, attack id 7), and attack id 7 takes 3 hit
// points from a part of damage class 0.
class PartServices : public LinkedParts {
 protected:
  static constexpr uint8_t kSavedY = 0x21, kSavedX = 0x27, kOffsetIndex = 0x2A, kLives = 0x2B, kAttackBox = 0x33,
                           kBodyBox = 0x34, kHitPoints = 0x35, kHitTimer = 0x36, kDamageClass = 0x37,
                           kHitAttackId = 0x30, kLastAttacker = 0x31, kPartLost = 0x3C;
  static constexpr uint16_t kSoundWrite = 0x0B50, kSoundRing = 0x0B52, kPlayerDrawMode = 0x0C0F,
                            kPlayerHitAttackId = 0x0C30, kPlayerLastAttacker = 0x0C31, kPlayerHitTimer = 0x0C36,
                            kPlayerHitsLanded = 0x0C49, kPlayerHitResult = 0x0C4A, kPlayerKnockbackDir = 0x0C4B,
                            kPlayerCooldown = 0x0C4C;
  static constexpr uint32_t kOffsetTable = 0xC0AAE9;
  void SetUp() override {
    LinkedParts::SetUp();
    cart.poke16(0xC7A7B3, 0xB000);
    cart.poke(0xC7B007, {3});
    player_attack_reaches(kPartSet);  // the hitbox directory; the scene below
    scene();
  }
  // The part in substate 2, step 1 at its parent's position, both boxes of
  // each side touching the other's.
  static void scene() {
    place(2, 1);
    set_object16(kObject, kX, 0x0140);
    set_object16(kObject, kY, 0x00C0);
    set_object(kObject, kDamageClass, 0);
    set_object(kObject, kBodyBox, 1);
    set_object(kObject, kVisible, 0x81);
    set_object(kObject, kHitPoints, 1);
    set_object(pool::kPlayer, kAttackBox, 1);
    set_object(pool::kPlayer, kAnimSet, 1);
    set_object(pool::kPlayer, kBodyBox, 1);
    set_object(pool::kPlayer, kHitPoints, 16);
    set_object16(pool::kPlayer, kX, 0x0138);
    set_object16(pool::kPlayer, kY, 0x00C0);
  }
  // The parent's fields past those the scene reads, each non-zero and its
  // own: a store wider than the part's flag byte shows.
  static void mark_parent_fields() {
    for (uint8_t f = kSavedY; f < 0x50; ++f) set_object(kParent, f, uint8_t(0x40 + f));
  }
  // The hit tests' direct-page scratch and the hit spark's record are theirs:
  // taken as the run left them.
  static void take_hit_scratch(std::vector<uint8_t> &before) {
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x20u; ++at) before[at] = g_ram[at];
  }
  // The part's offset record n.
  void place_offset(uint8_t n, uint16_t dx, uint16_t dy) {
    cart.poke16(kOffsetTable + 4 * n, dx);
    cart.poke16(kOffsetTable + 4 * n + 2, dy);
    load(cart);
  }
};

TEST_F(PartServices, ContactHitsThePlayerThenQueuesItsSound) {
  for (const bool touching : {false, true}) {
    SetUp();
    SCOPED_TRACE(touching);
    set_object(kObject, kAttackBox, touching ? 1 : 0);
    mark_parent_fields();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(run_handler(bank_C2_DA9E_M1X1), 0u);
    EXPECT_EQ(ram(kSoundWrite), touching ? 2 : 0);
    EXPECT_EQ(ram(kSoundRing), touching ? 0x0F : 0x00) << "the one sound, the part's own";
    EXPECT_EQ(ram(kPlayerHitTimer), touching ? 6 : 0);
    EXPECT_EQ(obj(kHitTimer), touching ? 6 : 0);
    EXPECT_EQ(ram(kPlayerDrawMode), touching ? 2 : 0) << "the hurt request of mask $1F";
    take_hit_scratch(before);
    if (!touching) {
      expect_ram_changes(before, {});
      continue;
    }
    // The full hit of mask $1F on the player: attack id 7 from the part, the
    // hit result and cooldown of the attack test, knockback $40 (the part's
    // oam_attr has bit 6 clear), no damage (the player's damage row is
    // empty), the hurt request, both hit timers; then the part's sound $0F,
    // panned 4 ((part x - player x) / 2).
    expect_ram_changes(before, {{kPlayerHitAttackId, 7},
                                {kPlayerLastAttacker, uint8_t(kObject)},
                                {kPlayerLastAttacker + 1u, uint8_t(kObject >> 8)},
                                {kPlayerKnockbackDir, 0x40},
                                {kPlayerHitResult, 1},
                                {kPlayerCooldown, 4},
                                {kPlayerDrawMode, 2},
                                {kPlayerHitTimer, 6},
                                {kObject + kHitTimer, 6},
                                {kSoundWrite, 2},
                                {kSoundRing, 0x0F},
                                {kSoundRing + 1u, 4}});
  }
}

TEST_F(PartServices, HitHandlingRefillsCountsLivesAndTellsTheParentAtTheLast) {
  struct Case {
    const char *what;
    bool struck;
    uint8_t hit_points, lives;
    uint8_t hit_points_after, lives_after, state_after, substate_after, step_after;
    bool parent_told;
  } cases[] = {
      {"not struck", false, 3, 2, 3, 2, 2, 2, 1, false},
      {"struck, points left: phase untouched", true, 5, 2, 2, 2, 2, 2, 1, false},
      {"emptied below 0 with lives left", true, 2, 2, 8, 1, 2, 6, 0, false},
      {"the last life: refilled too, the parent told", true, 3, 1, 8, 0, 8, 0, 1, true},
      {"no lives left: wraps to 255", true, 3, 0, 8, 0xFF, 2, 6, 0, false},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    set_object(kObject, kState, 2);
    set_object(kObject, kHitPoints, c.hit_points);
    set_object(kObject, kLives, c.lives);
    if (!c.struck) set_object(pool::kPlayer, kAttackBox, 0);
    mark_parent_fields();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(run_handler(bank_C2_DAD9_M1X1), 0u);
    EXPECT_EQ(g_cpu.x, 1);
    take_hit_scratch(before);
    std::vector<RamChange> changes = {{kObject + kHitPoints, c.hit_points_after},
                                      {kObject + kLives, c.lives_after},
                                      {kObject + kState, c.state_after},
                                      {kObject + kSubstate, c.substate_after},
                                      {kObject + kStep, c.step_after},
                                      {kParent + kPartLost, uint8_t(c.parent_told ? 1 : 0x40 + kPartLost)}};
    if (c.struck) {
      // The hit's own effects: attack id 7 of the player recorded, the hit
      // timers of both sides, the player's landed hits, the hit sound (the
      // player's, 0) queued.
      changes.insert(changes.end(), {{kObject + kHitAttackId, 7},
                                     {kObject + kLastAttacker, 0x00},
                                     {kObject + kLastAttacker + 1u, 0x0C},
                                     {kObject + kHitTimer, 6},
                                     {kPlayerHitTimer, 6},
                                     {kPlayerHitsLanded, 1},
                                     {kSoundWrite, 2},
                                     {kSoundRing, 0},
                                     {kSoundRing + 1u, 0}});
    }
    expect_ram_changes(before, changes);
  }
}

TEST_F(PartServices, PlacementAddsParentOffsetAndOwnWordsWithTheFirstSumsCarry) {
  struct Case {
    const char *what;
    uint8_t index;
    uint16_t dx, dy, parent_x, parent_y, own_x, own_y, x_after, y_after;
  } cases[] = {
      {"zero record, own words 0: on the parent", 3, 0x0000, 0x0000, 0x0140, 0x00C0, 0, 0, 0x0140, 0x00C0},
      {"$FFF0 carries: parent - 15", 3, 0xFFF0, 0xFFF0, 0x0140, 0x00C0, 0, 0, 0x0131, 0x00B1},
      {"no carry below 16", 3, 0xFFF0, 0x0000, 0x0008, 0x00C0, 0, 0, 0xFFF8, 0x00C0},
      {"own words added", 3, 0x0010, 0x0020, 0x0140, 0x00C0, 5, 0xFFFF, 0x0155, 0x00DF},
      {"index 64 is record 0", 64, 0x0004, 0x0008, 0x0140, 0x00C0, 0, 0, 0x0144, 0x00C8},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place_offset(uint8_t(c.index & 0x3F), c.dx, c.dy);
    set_object(kObject, kOffsetIndex, c.index);
    set_object16(kParent, kX, c.parent_x);
    set_object16(kParent, kY, c.parent_y);
    set_object16(kObject, kX, c.own_x);
    set_object16(kObject, kY, c.own_y);
    mark_parent_fields();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    const std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(run_handler(bank_C2_DAAF_M1X1), 0u);
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
    // The part's four words alone; the parent is only read.
    expect_ram_changes(before, {{kObject + kX, uint8_t(c.x_after)},
                                {kObject + kX + 1u, uint8_t(c.x_after >> 8)},
                                {kObject + kY, uint8_t(c.y_after)},
                                {kObject + kY + 1u, uint8_t(c.y_after >> 8)},
                                {kObject + kSavedX, uint8_t(c.own_x)},
                                {kObject + kSavedX + 1u, uint8_t(c.own_x >> 8)},
                                {kObject + kSavedY, uint8_t(c.own_y)},
                                {kObject + kSavedY + 1u, uint8_t(c.own_y >> 8)}});
  }
}

TEST_F(PartServices, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  place_offset(3, 0xFFF0, 0x0010);
  expect_handler_equivalence(bank_C2_DAAF_M1X1, [] {
    scene();
    set_object(kObject, kOffsetIndex, 3);
    g_cpu.D = kObject;
  });
  const auto contact = expect_handler_equivalence(bank_C2_DA9E_M1X1, [] {
    scene();
    set_object(kObject, kAttackBox, 1);
    g_cpu.D = kObject;
  });
  for (const uint32_t block : {0xC2DA9E, 0xC2DAA1, 0xC2DAA3, 0xC2DAA8, 0xC2DAAE}) {
    EXPECT_TRUE(contact.count(block)) << std::hex << block;
  }
  std::set<uint32_t> blocks;
  for (const uint8_t lives : {1, 2}) {
    const auto run = expect_handler_equivalence(bank_C2_DAD9_M1X1, [=] {
      scene();
      set_object(kObject, kHitPoints, 3);
      set_object(kObject, kLives, lives);
      g_cpu.D = kObject;
    });
    blocks.insert(run.begin(), run.end());
  }
  for (const uint32_t block : {0xC2DAD9, 0xC2DADC, 0xC2DADE, 0xC2DAE3, 0xC2DAE7, 0xC2DAEF, 0xC2DAF5, 0xC2DAF6}) {
    EXPECT_TRUE(blocks.count(block)) << std::hex << block;
  }
}

}  // namespace
