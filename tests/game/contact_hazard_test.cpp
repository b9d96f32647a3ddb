#include <gtest/gtest.h>

#include <set>

#include "game/game_routines.h"
#include "support/enemy_kit.h"
#include "support/object_attack_kit.h"

namespace {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kX = 0x05, kY = 0x08, kSubtype = 0x0B,
                  kVisible = 0x0E, kDrawMode = 0x0F, kAnimSet = 0x12, kFrameTimer = 0x16, kFrameCtrl = 0x17,
                  kRecordTimes4 = 0x1E, kHazardAnim = 0x1F, kHazardTimer = 0x20, kHitTimer = 0x36;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8, kPhaseByte = 0x00D2, kPlayerHurt = 0x0C0F,
                   kPlayerLastAttacker = 0x0C31, kPlayerHitPoints = 0x0C35, kPlayerHitTimer = 0x0C36,
                   kKnockbackDir = 0x0C4B, kPlayerCooldown = 0x0C4C;
constexpr uint32_t kVariantTable = 0xC0AA7C;
constexpr uint8_t kSet = 0x1E;  // the animation set the initialisation gives
constexpr uint8_t kAnimPtr = 0x10;
constexpr uint16_t kFrames = 0xA000;  // each animation of the set a first frame of its own

class ContactHazard : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    // Record r: X offset $10 r + 1, Y offset r + 2, idle script r.
    for (uint8_t r = 0; r < 8; ++r) {
      cart.poke16(kVariantTable + 5 * r, uint16_t(0x10 * r + 1));
      cart.poke16(kVariantTable + 5 * r + 2, uint16_t(r + 2));
      cart.poke(kVariantTable + 5 * r + 4, {r});
    }
    object_attack_kit::boxes(cart, kSet);
    // Every tick loads the frame again: the one started stays shown.
    foe_kit::one_frame_animations(cart, kSet, 0x80, 1, kFrames);
    load(cart);
  }
  static void place(uint8_t state, uint8_t substate, uint8_t step = 0, uint16_t x = 0x0200) {
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, kState, state);
    set_object(kObject, kSubstate, substate);
    set_object(kObject, kStep, step);
    set_object16(kObject, kX, x);
    set_object16(kObject, kY, 0x0200);
    set_object16(kCameraX, 0, uint16_t(x - 0x80));
    set_object16(kCameraY, 0, 0x0180);
    set_object(kObject, kFrameTimer, 50);
    g_ram[kPhaseByte] = 0;  // the record at $1780 is drawn only on odd phase bytes
  }
  static uint32_t frame() { return run_handler(bank_C2_D21A_M1X1); }
};

TEST_F(ContactHazard, InitialisationTakesTheRecordOfSubtypeBitsOneFourAndFive) {
  struct Case {
    uint8_t subtype, record, state;
  } cases[] = {{0x00, 0, 2}, {0x02, 1, 2}, {0x10, 2, 2}, {0x21, 4, 4}, {0x33, 7, 4}, {0xCC, 0, 2}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.subtype));
    place(0, 9, 9);
    set_object(kObject, kSubtype, c.subtype);
    set_object(kObject, kHazardTimer, 9);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj16(kX), 0x0200 + 0x10 * c.record + 1);
    EXPECT_EQ(obj16(kY), 0x0200 + c.record + 2);
    EXPECT_EQ(obj(kRecordTimes4), 4 * c.record);
    EXPECT_EQ(obj(kHazardAnim), c.record);
    EXPECT_EQ(obj16(kAnimPtr), foe_kit::own_frame(kFrames, c.record)) << "the record's animation started";
    EXPECT_EQ(obj(kState), c.state);
    EXPECT_EQ(obj(kSubstate), 0);
    EXPECT_EQ(obj(kStep), 0);
    EXPECT_EQ(obj(kHazardTimer), 0);
    EXPECT_EQ(obj(kAnimSet) & 0x7F, 0x1E);
    EXPECT_EQ(obj(kDrawMode), 8);
    EXPECT_EQ(obj(kVisible), 0x81) << "drawn whatever the alternate-frame rule says";
  }
}

TEST_F(ContactHazard, XPassingTheTopCarriesIntoY) {
  place(0, 0, 0, 0xFFF0);
  set_object(kObject, kSubtype, 0x02);  // X offset $11
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(kX), 0x0001);
  EXPECT_EQ(obj16(kY), 0x0200 + 3 + 1);
}

TEST_F(ContactHazard, PermanentModeRestartsItsIdleAnimationAndHurtsOnContact) {
  place_script(0x1E, 5, {{7, 0}});
  place(2, 0);
  set_object(kObject, kAnimSet, 0x1E);
  set_object(kObject, kHazardAnim, 5);
  set_object(kObject, kVisible, 0x55);
  // Attack 7 takes 3 of the player's 10 hit points; the player stands to the hazard's left.
  object_attack_kit::player_damage(cart, 3, 0x7000);
  load(cart);
  object_attack_kit::attack_reaches(kObject, -8);
  object_attack_kit::player_hit_neighbours();
  g_cpu.A = 0xA500;  // the accumulator's unused high byte
  std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(frame(), 0u);
  // The test's record of the hit on the player, the exchange under mask
  // $12 (3 hit points, both hit timers) and the knock-back away from the
  // hazard; the hazard's substate and its idle animation restarted and
  // ticked (the start's other frame fields as its own tests state them).
  // The scratch as the run leaves it.
  for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
  std::vector<RamChange> changes = object_attack_kit::player_hit_record(kObject);
  changes.insert(changes.end(), {{kPlayerHitPoints, 7},
                                 {kPlayerHitTimer, 6},
                                 {kKnockbackDir, 0x40},
                                 {kObject + uint32_t(kHitTimer), 6},
                                 {kObject + uint32_t(kSubstate), 1},
                                 {kObject + uint32_t(kFrameTimer), 6}});
  for (const uint8_t f : {uint8_t(0x10), uint8_t(0x11), kAnimSet, uint8_t(0x13), kFrameCtrl, uint8_t(0x19)})
    changes.push_back({kObject + uint32_t(f), obj(f)});
  expect_ram_changes(before, changes);
  EXPECT_EQ(obj(kSubstate), 1);
  EXPECT_EQ(obj(kFrameTimer), 6) << "restarted, then ticked";
  EXPECT_EQ(obj(kVisible), 0x55) << "not drawn on an even phase byte";
  // Mask $12: the damage and both hit timers, no hurt request; then the knockback side.
  EXPECT_EQ(ram(kPlayerHitPoints), 7);
  EXPECT_EQ(ram(kPlayerHitTimer), 6);
  EXPECT_EQ(obj(kHitTimer), 6);
  EXPECT_EQ(ram(kPlayerHurt), 0);
  EXPECT_EQ(ram(kKnockbackDir), 0x40) << "away from the hazard";

  g_ram[kPhaseByte] = 1;
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kFrameTimer), 5) << "only ticked";
  EXPECT_EQ(obj(kVisible), 0x81);
}

TEST_F(ContactHazard, CyclicModeIdlesActsAndHides) {
  // Idle: 96 frames of the idle animation, the first one counting.
  place(4, 0);
  set_object(kObject, kAnimSet, kSet);
  set_object(kObject, kHazardAnim, 6);
  int frames = 0;
  while (obj(kSubstate) == 0 && frames < 200) {
    ASSERT_EQ(frame(), 0u);
    ++frames;
  }
  EXPECT_EQ(frames, 96);
  EXPECT_EQ(obj(kSubstate), 2);
  EXPECT_EQ(obj(kStep), 0);
  EXPECT_EQ(obj16(kAnimPtr), foe_kit::own_frame(kFrames, 6)) << "the hazard's idle animation";

  // Active: script 0 (subtype bit 4 clear) ends at its end frame.
  place_script(0x1E, 0, {{2, 0}, {1, 0x80}});
  set_object(kObject, kAnimSet, 0x1E);
  frames = 0;
  while (obj(kSubstate) == 2 && frames < 20) {
    ASSERT_EQ(frame(), 0u);
    ++frames;
  }
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(obj(kSubstate), 4);

  // Hidden: 98 frames undrawn, the contact test on every one: the player,
  // in reach, made ready to be hit again before each.
  set_object(kObject, kVisible, 0x81);
  g_ram[kPhaseByte] = 1;
  object_attack_kit::attack_reaches(kObject, -8);
  const uint8_t timer = obj(kFrameTimer);
  frames = 0;
  int hits = 0;
  while (obj(kSubstate) == 4 && frames < 200) {
    set_object16(kCameraX, 0, 0x0180);
    g_ram[kPlayerCooldown] = 0;
    g_ram[kPlayerHitTimer] = 0;
    g_ram[kPlayerHitPoints] = 10;
    set_object16(kPlayerLastAttacker, 0, 0);
    ASSERT_EQ(frame(), 0u);
    hits += ram(kPlayerHitTimer) == 6;
    ++frames;
  }
  EXPECT_EQ(frames, 98);
  EXPECT_EQ(obj(kSubstate), 0);
  EXPECT_EQ(hits, 98);
  EXPECT_EQ(obj(kFrameTimer), timer) << "not ticked while hidden";
  EXPECT_EQ(obj(kVisible), 0x81) << "the last visibility stays";
}

TEST_F(ContactHazard, ActivePhaseStartsAnimationThreeOnlyWithSubtypeBitFour) {
  // Bit 4 apart from the low bits, both ways, and from the high bits.
  struct Case {
    uint8_t subtype, animation;
  } cases[] = {{0x10, 3}, {0xF0, 3}, {0x0F, 0}, {0xEF, 0}, {0x01, 0}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.subtype));
    place(4, 2);
    set_object(kObject, kAnimSet, kSet);
    set_object(kObject, kHazardAnim, 6);  // the idle animation is neither
    set_object(kObject, kSubtype, c.subtype);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj16(kAnimPtr), foe_kit::own_frame(kFrames, c.animation));
  }
}

TEST_F(ContactHazard, ActiveAnimationStartingOnItsEndFrameEndsAtOnce) {
  place_script(0x1E, 3, {{5, 0x80}});
  place(4, 2);
  set_object(kObject, kAnimSet, 0x1E);
  set_object(kObject, kSubtype, 0x11);  // bit 4: animation 3
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kFrameCtrl), 0x80);
  EXPECT_EQ(obj(kSubstate), 4);
}

TEST_F(ContactHazard, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  // The branch to the initialisation, the state jump into the cyclic mode
  // with its phase call, and the permanent mode.
  const auto init = expect_handler_equivalence(bank_C2_D21A_M1X1, [] {
    place(0, 0);
    set_object(kObject, kSubtype, 0x33);
    g_cpu.D = kObject;
  });
  for (const uint32_t block : {0xC2D21A, 0xC2D229, 0xC2D266, 0xC2D26A}) {
    EXPECT_TRUE(init.count(block)) << std::hex << block;
  }
  const auto cyclic = expect_handler_equivalence(bank_C2_D21A_M1X1, [] {
    place(4, 0, 1);
    set_object(kObject, kAnimSet, kSet);
    set_object(kObject, kHazardTimer, 1);
    g_ram[kPhaseByte] = 1;
    object_attack_kit::attack_reaches(kObject, -8);
    g_cpu.D = kObject;
  });
  for (const uint32_t block :
       {0xC2D21E, 0xC2D298, 0xC2D2AA, 0xC2D2BA, 0xC2D2BE, 0xC2D2C4, 0xC2D29D, 0xC2D2A0, 0xC2D329}) {
    EXPECT_TRUE(cyclic.count(block)) << std::hex << block;
  }
  const auto permanent = expect_handler_equivalence(bank_C2_D21A_M1X1, [] {
    place(2, 0);
    g_cpu.D = kObject;
  });
  for (const uint32_t block : {0xC2D27E, 0xC2D282, 0xC2D28A, 0xC2D293, 0xC2D297}) {
    EXPECT_TRUE(permanent.count(block)) << std::hex << block;
  }
}

}  // namespace
