/*
 * Tests the scripted-actor guest routines poked into bank $C2 by running each recompiled handler
 * on one object record and checking its fields. Two one-run maps, $13 and $14, let built_map()
 * tell which map a call built, from the screen-map pointer word. SetUp loads the poked cart and
 * marks the object in use with animation set kSet. Tests that loop over cases call SetUp() again
 * so each case starts from the same record and an unbuilt pointer. The later tests yield at block
 * starts and require the interpreter to reach the same end, and check that every poked block start
 * still holds a call site.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "support/enemy_kit.h"
#include "support/map_kit.h"

namespace {

// Byte offsets into the object record at kObject. kX, kAnimPtr, kXSpeed, kYSpeed, kXAccel and kY
// are read and written as words with obj16/set_object16, so each spans two bytes. kXFrac sits just
// below kX, so fraction and pixel word read together as one 1/256-pixel position.
constexpr uint8_t kSubstate = 0x02, kStep = 0x03, kXFrac = 0x04, kX = 0x05, kY = 0x08, kAnimPtr = 0x10,
                  kAnimSet = 0x12, kFrameTimer = 0x16, kFrameCtrl = 0x17, kXSpeed = 0x1A, kYSpeed = 0x1C,
                  kGravity = 0x1E, kXAccel = 0x1F, kScriptCounter = 0x29, kAltMapFlag = 0x2A, kLastAttacker = 0x31;
// kSet is the animation set SetUp stores in kAnimSet, and every place_script call uses it.
// kHandBack is the substate an actor writes when it is done, which calls_until_hand_back watches
// for.
constexpr uint8_t kSet = 5, kHandBack = 0x0A;
// A RAM byte the alternating-map actor reads at its fourth pass: with 0 the test sees animation 1
// playing, with $02 animation 3.
constexpr uint16_t kPhaseByte = 0x00D2;
// The map builder's screen-map pointer (direct page 0): map $13 builds on
// screen_map_a, map $14 on screen_map_b, so the word tells the map built.
constexpr uint16_t kScreenMapPointer = 0x0010, kNoBuild = 0xFFFF;
// tiny_map writes each map's pointer at this address plus 2 × map, and the descriptor and data at
// this address plus the offset that pointer holds.
constexpr uint32_t kMapDescriptorTable = 0xC19180;  // $81:9180

// Our guest code of the scripted actors, $C2:D781-$C2:D946, their step tables included.
void scripted_actor_code(GameCart &cart) {
  // Each poke is one guest block, and the blocks sit back to back from $C2:D781 to $C2:D946. Their
  // start addresses are the list in OurGuestCodeHoldsTheirCalls and feed the block lists of the
  // yield tests, so any change here must be matched there.
  cart.poke(0xC2D781, {0xA5, 0x03, 0xD0, 0x0E, 0xA9, 0x01, 0x22, 0x8F, 0x1E, 0xC0, 0x64, 0x2A, 0xA9, 0x40, 0x85,
                       0x29, 0xE6, 0x03, 0x22, 0x6D, 0x1E, 0xC0, 0xC6, 0x29, 0xD0, 0x04, 0xA9, 0x0A, 0x85, 0x02,
                       0x60});
  // Entry of the alternating-map actor. The yield tests start it at steps 0, 2, 4 and 6 and see it
  // enter the blocks at $C2:D7AD, $C2:D7C5, $C2:D7E9 and $C2:D809 in turn.
  cart.poke(0xC2D7A0, {0xA6, 0x03, 0x7C, 0xA5, 0xD7, 0xAD, 0xD7, 0xC5, 0xD7, 0xE9, 0xD7, 0x09, 0xD8});
  cart.poke(0xC2D7AD, {0xA9, 0x03, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x00, 0x85, 0x2A, 0xA9, 0x13, 0x22, 0x70, 0x2B,
                       0xC0, 0xA9, 0x04, 0x85, 0x29, 0xA9, 0x02, 0x85, 0x03});
  cart.poke(0xC2D7C5, {0x22, 0x6D, 0x1E, 0xC0, 0xA5, 0x17, 0x10, 0x1B, 0xA5, 0x16, 0x3A, 0xD0, 0x16, 0xC6, 0x29,
                       0xD0, 0x12, 0xA9, 0x04, 0x85, 0x03, 0xAD, 0xD2, 0x00, 0x29, 0x02, 0x1A, 0x22, 0x8F, 0x1E,
                       0xC0, 0xA9, 0x08, 0x85, 0x29, 0x60});
  cart.poke(0xC2D7E9, {0xC6, 0x29, 0xF0, 0x01, 0x60, 0xA5, 0x2A, 0x18, 0x69, 0x01, 0x29, 0x01, 0x85, 0x2A, 0xA9,
                       0x13, 0x18, 0x65, 0x2A, 0x22, 0x70, 0x2B, 0xC0, 0xA9, 0x04, 0x85, 0x29, 0xA9, 0x02, 0x85,
                       0x03, 0x60});
  cart.poke(0xC2D809, {0xA9, 0x13, 0x22, 0x70, 0x2B, 0xC0, 0xA9, 0x00, 0x85, 0x2A, 0xA9, 0x0A, 0x85, 0x02, 0x64,
                       0x03, 0x60});
  // Entry of the map-flash actor. Steps 0, 2 and 4 lead to the blocks at $C2:D825, $C2:D83D and
  // $C2:D867.
  cart.poke(0xC2D81A, {0xA6, 0x03, 0x7C, 0x1F, 0xD8, 0x25, 0xD8, 0x3D, 0xD8, 0x67, 0xD8});
  cart.poke(0xC2D825, {0xA9, 0x04, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x13, 0x22, 0x70, 0x2B, 0xC0, 0xA9, 0x00, 0x85,
                       0x2A, 0xA9, 0x0B, 0x85, 0x29, 0xA9, 0x02, 0x85, 0x03});
  cart.poke(0xC2D83D, {0x22, 0x6D, 0x1E, 0xC0, 0xA5, 0x17, 0x10, 0x21, 0xA5, 0x16, 0x3A, 0xD0, 0x1C, 0xC6, 0x29,
                       0xD0, 0x18, 0xA9, 0x01, 0x85, 0x29, 0xA9, 0x01, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x14, 0x22,
                       0x70, 0x2B, 0xC0, 0xA9, 0x01, 0x85, 0x2A, 0xA9, 0x04, 0x85, 0x03, 0x60});
  cart.poke(0xC2D867, {0x22, 0x6D, 0x1E, 0xC0, 0xA5, 0x17, 0x10, 0x20, 0xA5, 0x16, 0xC9, 0x01, 0xD0, 0x1A, 0xC6,
                       0x29, 0xD0, 0x16, 0xA9, 0x13, 0x22, 0x70, 0x2B, 0xC0, 0xA9, 0x00, 0x85, 0x2A, 0xA9, 0x03,
                       0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x0A, 0x85, 0x02, 0x64, 0x03, 0x60});
  // The long-pose actor is one block of its own, entered at $C2:D890, with no step table.
  cart.poke(0xC2D890, {0xA5, 0x03, 0xD0, 0x16, 0xA9, 0x02, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x13, 0x22, 0x70, 0x2B,
                       0xC0, 0xA9, 0x00, 0x85, 0x2A, 0xA9, 0x28, 0x85, 0x29, 0xE6, 0x03, 0x22, 0x6D, 0x1E, 0xC0,
                       0xA5, 0x17, 0x10, 0x23, 0xA5, 0x16, 0xC9, 0x01, 0xD0, 0x1D, 0xC6, 0x29, 0xD0, 0x19, 0x20,
                       0x2C, 0xF1, 0xA9, 0x13, 0x22, 0x70, 0x2B, 0xC0, 0xA9, 0x00, 0x85, 0x2A, 0xA9, 0x03, 0x22,
                       0x8F, 0x1E, 0xC0, 0xA9, 0x0A, 0x85, 0x02, 0x64, 0x03, 0x60});
  // Entry of the slide-back actor. Steps 0, 2, 4 and 6 lead to the blocks at $C2:D8E3, $C2:D90A,
  // $C2:D918 and $C2:D926.
  cart.poke(0xC2D8D6, {0xA6, 0x03, 0x7C, 0xDB, 0xD8, 0xE3, 0xD8, 0x0A, 0xD9, 0x18, 0xD9, 0x26, 0xD9});
  cart.poke(0xC2D8E3, {0xA9, 0x00, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x00, 0x85, 0x2A, 0xA9, 0x13, 0x22, 0x70, 0x2B,
                       0xC0, 0xC2, 0x20, 0xA9, 0xF0, 0xFF, 0x85, 0x1F, 0xA9, 0x00, 0x03, 0x85, 0x1A, 0x64, 0x1C,
                       0xE2, 0x20, 0x64, 0x1E, 0xA9, 0x02, 0x85, 0x03, 0x60});
  cart.poke(0xC2D90A, {0xA5, 0x1B, 0x30, 0x05, 0x22, 0x25, 0x02, 0xC1, 0x60, 0xA9, 0x04, 0x85, 0x03, 0x60});
  cart.poke(0xC2D918, {0xC2, 0x20, 0xA9, 0xD8, 0xFF, 0x85, 0x1F, 0xE2, 0x20, 0xA9, 0x06, 0x85, 0x03, 0x60});
  cart.poke(0xC2D926, {0xA5, 0x05, 0x30, 0x05, 0x22, 0x25, 0x02, 0xC1, 0x60, 0x64, 0x05, 0x64, 0x06, 0xA9, 0x01,
                       0x85, 0x2A, 0xA9, 0x14, 0x22, 0x70, 0x2B, 0xC0, 0xA9, 0x0A, 0x85, 0x02, 0x60});
  // The animation-only actor at $C2:D942.
  cart.poke(0xC2D942, {0x22, 0x6D, 0x1E, 0xC0, 0x60});
}

// Map n's descriptor: its layer byte and one run of one metatile far from
// the view, so a build is cheap and draws no strip.
void tiny_map(GameCart &cart, uint8_t map, uint8_t layer) {
  // Each map gets its own 16-byte slot, so the maps cannot overlap. For map $13 the descriptor is
  // at $0530 and its data word at $053A; for map $14 they are at $0540 and $054A.
  const uint16_t descriptor = uint16_t(0x0400 + 0x10 * map), data = uint16_t(descriptor + 10);
  // Map $13's pointer lands at $C191A6 and map $14's at $C191A8.
  cart.poke16(kMapDescriptorTable + 2 * map, descriptor);
  // The layer byte comes first, and the data word's address goes little-endian into bytes 6 and 7.
  cart.poke(kMapDescriptorTable + descriptor,
            {layer, 0x02, 0x00, 0x10, 0x00, 0x10, uint8_t(data), uint8_t(data >> 8), 0x00});
  cart.poke16(kMapDescriptorTable + data, 0x0042);
}

// Fixture for the scripted-actor tests; its helpers are static so the lambdas in the yield tests
// can call them.
class ScriptedActors : public EnemyFixture {
 protected:
  // Everything is poked into the cart before load(cart), so the loaded image holds the actor code,
  // the map routines and both maps together.
  void SetUp() override {
    EnemyFixture::SetUp();
    scripted_actor_code(cart);
    map_kit::map_routines(cart);
    tiny_map(cart, 0x13, 0x50);
    tiny_map(cart, 0x14, 0x58);
    load(cart);
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, kAnimSet, kSet);
    // Starting the pointer at kNoBuild is what lets built_map report 0 when no build happened.
    set_object16(0, kScreenMapPointer, kNoBuild);
  }
  // One call as the object's code makes it: JSR from bank $C2, D at the record.
  static uint32_t call(RecompFunc actor) { return run_handler(actor); }
  // The map the last calls built (0 for none), forgotten for the next calls.
  static uint8_t built_map() {
    // Only the two screen-map words and kNoBuild are expected here. Any other word maps to $FF,
    // which matches no map a test expects, so a stray pointer fails the check.
    const uint16_t pointer = word_at(kScreenMapPointer);
    // The reset makes each built_map() see only the builds since the previous one.
    set_object16(0, kScreenMapPointer, kNoBuild);
    return pointer == 0x2000 ? 0x13 : pointer == 0x2400 ? 0x14 : pointer == kNoBuild ? 0 : 0xFF;
  }
  // Calls until substate reads the hand-back, at most `limit`: how many it took.
  static int calls_until_hand_back(RecompFunc actor, int limit) {
    // n counts from 1, so a hand-back on the first call returns 1. Running out of calls returns 0,
    // which no success can return.
    for (int n = 1; n <= limit; ++n) {
      // Every call must return 0; a failing call is reported but the loop still goes on.
      EXPECT_EQ(call(actor), 0u);
      if (obj(kSubstate) == kHandBack) return n;
    }
    return 0;
  }
  // Clearing substate matters, because a hand-back left over from an earlier run would end
  // calls_until_hand_back at once.
  static void begin(uint8_t step = 0) {
    set_object(kObject, kSubstate, 0);
    set_object(kObject, kStep, step);
  }
};

// The first call sets the counter to $40 and takes it to $3F. The next 63 calls bring it to 0, so
// the hand-back comes on the 64th call.
TEST_F(ScriptedActors, TimedPoseHandsBackOnItsSixtyFourthCallAndAgainAfterAWrap) {
  // Two frames: 3 ticks, then an end frame of 2 ticks.
  const uint16_t pose = place_script(kSet, 1, {{3, 0x00}, {2, 0x80}});
  begin();
  // A nonzero flag shows that the first call clears it.
  set_object(kObject, kAltMapFlag, 7);
  EXPECT_EQ(call(bank_C2_D781_M1X1), 0u);
  EXPECT_EQ(obj(kStep), 1);
  EXPECT_EQ(obj(kAltMapFlag), 0);
  EXPECT_EQ(obj(kScriptCounter), 0x3F) << "the first call counts";
  EXPECT_EQ(obj16(kAnimPtr), pose);
  EXPECT_EQ(obj(kFrameTimer), 2) << "and ticks";
  EXPECT_EQ(calls_until_hand_back(bank_C2_D781_M1X1, 100), 63);
  EXPECT_EQ(obj(kStep), 1);
  EXPECT_EQ(obj(kScriptCounter), 0);
  EXPECT_EQ(built_map(), 0) << "no map is built";

  // Only the substate is cleared: step stays 1 and the counter is 0. The next decrement wraps to
  // $FF, and 255 more calls bring it back to 0, 256 calls in all.
  set_object(kObject, kSubstate, 0);
  EXPECT_EQ(calls_until_hand_back(bank_C2_D781_M1X1, 300), 256) << "no new start: the counter wraps";
}

TEST_F(ScriptedActors, AlternatingMapPlaysFourPassesHoldsEightCallsAndSwitchesMaps) {
  // Script 3's only frame is its end frame of 2 ticks: a pass every other call, the first call's included.
  const uint16_t three = place_script(kSet, 3, {{2, 0x80}});
  // Script 1 never ends, so at phase 0 the object sits on it through the hold.
  const uint16_t one = place_script(kSet, 1, {{5, 0x00}});
  for (const uint8_t phase : {0x00, 0x02}) {
    // SetUp() again for each phase, so the second phase starts from the same record and an unbuilt
    // pointer.
    SetUp();
    SCOPED_TRACE(int(phase));
    g_ram[kPhaseByte] = phase;
    begin();
    EXPECT_EQ(call(bank_C2_D7A0_M1X1), 0u);
    EXPECT_EQ(built_map(), 0x13);
    EXPECT_EQ(obj(kStep), 2);
    EXPECT_EQ(obj(kScriptCounter), 3) << "step 2 ran in the first call and counted";
    EXPECT_EQ(obj(kAltMapFlag), 0);
    // Passes fall on calls 1, 3, 5 and 7, and the counter goes 4, 3, 2, 1, 0. The fourth pass
    // moves the object to step 4 with a hold counter of 8.
    for (int n = 2; n <= 7; ++n) EXPECT_EQ(call(bank_C2_D7A0_M1X1), 0u);
    EXPECT_EQ(obj(kStep), 4) << "the fourth pass on the seventh call";
    EXPECT_EQ(obj(kScriptCounter), 8);
    EXPECT_EQ(obj16(kAnimPtr), phase ? three : one);
    // The timer is saved to prove step 4 does not tick the animation while it holds.
    const uint8_t timer = obj(kFrameTimer);
    for (int n = 1; n <= 7; ++n) EXPECT_EQ(call(bank_C2_D7A0_M1X1), 0u);
    EXPECT_EQ(obj(kFrameTimer), timer) << "the hold does not tick";
    EXPECT_EQ(built_map(), 0);
    EXPECT_EQ(call(bank_C2_D7A0_M1X1), 0u);
    EXPECT_EQ(built_map(), 0x14) << "the eighth call of the hold switches";
    EXPECT_EQ(obj(kAltMapFlag), 1);
    EXPECT_EQ(obj(kStep), 2);
    EXPECT_EQ(obj(kScriptCounter), 4);
    EXPECT_NE(obj(kSubstate), kHandBack);
  }
}

// The new flag is (flag + 1) & 1 and the map built is $13 + the new flag. For example, flag 2
// gives 3 & 1 = 1 and map $14; flag 3 gives 4 & 1 = 0 and map $13.
TEST_F(ScriptedActors, AlternatingMapToggleKeepsOnlyBitZero) {
  // The object's interpreted code leaves the carry as it was: either way the toggle adds 1.
  struct Case {
    uint8_t flag, carry, flag_after, map;
  } cases[] = {{0, 0, 1, 0x14}, {0, 1, 1, 0x14}, {1, 1, 0, 0x13}, {2, 0, 1, 0x14}, {3, 0, 0, 0x13}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << int(c.flag) << ", carry " << int(c.carry));
    // Step 4 with counter 1: the hold ends in this one call, so the toggle and the build both
    // happen at once.
    begin(4);
    set_object(kObject, kScriptCounter, 1);
    set_object(kObject, kAltMapFlag, c.flag);
    cpu_op_set_carry(&g_cpu, c.carry);
    EXPECT_EQ(call(bank_C2_D7A0_M1X1), 0u);
    EXPECT_EQ(obj(kAltMapFlag), c.flag_after);
    EXPECT_EQ(built_map(), c.map);
  }
}

// Step 6 always builds map $13, clears the flag and step, and hands back. The counter, animation
// pointer and frame timer are left as they were.
TEST_F(ScriptedActors, AlternatingMapEndsOnStepSixFromAnyPoint) {
  const uint16_t three = place_script(kSet, 3, {{4, 0x00}, {2, 0x80}});
  struct Case {
    const char *what;
    uint8_t counter, flag;
  } cases[] = {{"map $13 already shown: built again", 3, 0}, {"in the middle of step 4's hold", 5, 1}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    begin(6);
    set_object16(kObject, kAnimPtr, three);
    set_object(kObject, kFrameTimer, 3);
    set_object(kObject, kScriptCounter, c.counter);
    set_object(kObject, kAltMapFlag, c.flag);
    EXPECT_EQ(call(bank_C2_D7A0_M1X1), 0u);
    EXPECT_EQ(built_map(), 0x13);
    EXPECT_EQ(obj(kSubstate), kHandBack);
    EXPECT_EQ(obj(kStep), 0);
    EXPECT_EQ(obj(kAltMapFlag), 0);
    EXPECT_EQ(obj(kScriptCounter), c.counter);
    EXPECT_EQ(obj16(kAnimPtr), three) << "neither ticked nor restarted";
    EXPECT_EQ(obj(kFrameTimer), 3);
  }
}

// The counter starts at $0B. Passes every other call from call 1 reach the eleventh pass on call
// 21, which builds map $14, sets the flag and starts animation 1 with counter 1.
TEST_F(ScriptedActors, MapFlashPlaysElevenPassesThenOneOnTheOtherMap) {
  const uint16_t four = place_script(kSet, 4, {{2, 0x80}});
  const uint16_t one = place_script(kSet, 1, {{3, 0x00}, {2, 0x80}});
  const uint16_t three = place_script(kSet, 3, {{9, 0x00}});
  begin();
  EXPECT_EQ(call(bank_C2_D81A_M1X1), 0u);
  EXPECT_EQ(built_map(), 0x13);
  EXPECT_EQ(obj16(kAnimPtr), four);
  EXPECT_EQ(obj(kScriptCounter), 0x0A) << "step 2 ran in the first call and counted";
  // The calls in between build nothing and stay in step 2.
  for (int n = 2; n <= 20; ++n) EXPECT_EQ(call(bank_C2_D81A_M1X1), 0u);
  EXPECT_EQ(obj(kStep), 2);
  EXPECT_EQ(built_map(), 0);
  EXPECT_EQ(call(bank_C2_D81A_M1X1), 0u);
  EXPECT_EQ(built_map(), 0x14) << "the eleventh pass on the 21st call";
  EXPECT_EQ(obj(kStep), 4);
  EXPECT_EQ(obj(kAltMapFlag), 1);
  EXPECT_EQ(obj(kScriptCounter), 1);
  EXPECT_EQ(obj16(kAnimPtr), one);
  // Animation 1 reaches its end frame on the third tick and passes on the fourth.
  EXPECT_EQ(calls_until_hand_back(bank_C2_D81A_M1X1, 10), 4) << "one pass ends it";
  EXPECT_EQ(built_map(), 0x13);
  EXPECT_EQ(obj(kStep), 0);
  EXPECT_EQ(obj(kAltMapFlag), 0);
  EXPECT_EQ(obj16(kAnimPtr), three);
}

// The counter starts at 40 and the first call's pass takes it to 39. Passes every other call put
// the fortieth on call 1 + 2 × 39 = 79, which is 78 calls after the first.
TEST_F(ScriptedActors, LongPoseHandsBackAfterItsFortiethPassAndReleasesItsOwnAttackRecord) {
  // Script 2 passes on every other call, the first call's included.
  const uint16_t two = place_script(kSet, 2, {{2, 0x80}});
  const uint16_t three = place_script(kSet, 3, {{9, 0x00}});
  begin();
  // The player's last-attacker word names this object, so the end of the pose clears it.
  set_object16(pool::kPlayer, kLastAttacker, kObject);
  EXPECT_EQ(call(bank_C2_D890_M1X1), 0u);
  EXPECT_EQ(built_map(), 0x13);
  EXPECT_EQ(obj(kStep), 1);
  EXPECT_EQ(obj(kScriptCounter), 39) << "the first call counts a pass";
  EXPECT_EQ(obj16(kAnimPtr), two);
  EXPECT_EQ(calls_until_hand_back(bank_C2_D890_M1X1, 100), 78) << "the fortieth pass on the 79th call";
  EXPECT_EQ(built_map(), 0x13);
  EXPECT_EQ(obj(kStep), 0);
  EXPECT_EQ(obj(kAltMapFlag), 0);
  EXPECT_EQ(obj16(kAnimPtr), three);
  EXPECT_EQ(word_at(pool::kPlayer + kLastAttacker), 0);

  // A record naming another object stays; the last pass alone, set up directly.
  SetUp();
  // Step 1, counter 1, and an end frame with 2 ticks: the next call makes the last pass.
  set_object(kObject, kStep, 1);
  set_object(kObject, kScriptCounter, 1);
  set_object16(kObject, kAnimPtr, two);
  set_object(kObject, kFrameTimer, 2);
  set_object(kObject, kFrameCtrl, 0x80);
  // A word naming another record must survive the hand-back.
  set_object16(pool::kPlayer, kLastAttacker, 0x17D0);
  EXPECT_EQ(call(bank_C2_D890_M1X1), 0u);
  EXPECT_EQ(obj(kSubstate), kHandBack);
  EXPECT_EQ(word_at(pool::kPlayer + kLastAttacker), 0x17D0);
}

// Step 0 sets speed $0300 and accel $FFF0, clears Y speed and gravity, and moves nothing.
TEST_F(ScriptedActors, SlideBackDecaysFortyNineMovesThenLeavesUntilBitSevenOfItsX) {
  place_script(kSet, 0, {{3, 0x00}});
  begin();
  set_object16(kObject, kX, 0x0100);
  set_object(kObject, kXFrac, 0);
  set_object16(kObject, kY, 0x0080);
  set_object(kObject, kGravity, 9);
  set_object16(kObject, kYSpeed, 0x1234);
  EXPECT_EQ(call(bank_C2_D8D6_M1X1), 0u);
  EXPECT_EQ(built_map(), 0x13);
  EXPECT_EQ(obj(kStep), 2);
  EXPECT_EQ(obj16(kXSpeed), 0x0300);
  EXPECT_EQ(obj16(kXAccel), 0xFFF0);
  EXPECT_EQ(obj16(kYSpeed), 0);
  EXPECT_EQ(obj(kGravity), 0);
  EXPECT_EQ(obj16(kX), 0x0100) << "no move on the first call";
  int moves = 0;
  // Step 2 lowers the speed by $10 each call. It keeps moving until the speed reads negative
  // ($FFF0), which takes 49 moves and adds $46.70 pixels to X.
  while (obj(kStep) == 2 && moves < 100) {
    EXPECT_EQ(call(bank_C2_D8D6_M1X1), 0u);
    if (obj(kStep) == 2) ++moves;  // the call that turns to step 4 does not move
  }
  EXPECT_EQ(moves, 49);
  EXPECT_EQ(obj(kStep), 4);
  EXPECT_EQ(obj16(kX), 0x0146);
  EXPECT_EQ(obj(kXFrac), 0x70) << "$4670 in all";
  EXPECT_EQ(obj16(kXSpeed), 0xFFF0);
  // Step 4 only swaps in the stronger accel $FFD8 (−$28) and goes on to step 6.
  EXPECT_EQ(call(bank_C2_D8D6_M1X1), 0u);
  EXPECT_EQ(obj(kStep), 6);
  EXPECT_EQ(obj16(kXAccel), 0xFFD8);
  EXPECT_EQ(obj16(kX), 0x0146) << "no move in step 4";
  uint16_t speed = obj16(kXSpeed);
  // Each step-6 call either leaves, when bit 7 of X's low byte is set, or moves and lowers the
  // speed by $28. The speed bound stops a runaway loop if the hand-back never comes.
  while (obj(kSubstate) != kHandBack && speed > 0x8000) {
    const uint8_t frac = obj(kXFrac);
    // Read before the call, because the leaving call clears X.
    const bool leaves = obj(kX) & 0x80;
    EXPECT_EQ(call(bank_C2_D8D6_M1X1), 0u);
    if (leaves) {
      EXPECT_EQ(obj16(kX), 0) << "only the pixel word is cleared";
      EXPECT_EQ(obj(kXFrac), frac);
    } else {
      EXPECT_EQ(obj16(kXSpeed), uint16_t(speed - 0x28));
    }
    speed = obj16(kXSpeed);
  }
  EXPECT_EQ(obj(kSubstate), kHandBack);
  EXPECT_EQ(built_map(), 0x14);
  EXPECT_EQ(obj(kAltMapFlag), 1);
  EXPECT_EQ(obj(kStep), 6);
  EXPECT_EQ(obj16(kY), 0x0080) << "Y never moves";

  // Called again it stays in step 6: from X = 0 it moves on at the faster speed.
  set_object(kObject, kSubstate, 0);
  EXPECT_EQ(call(bank_C2_D8D6_M1X1), 0u);
  EXPECT_EQ(obj(kStep), 6);
  EXPECT_EQ(obj16(kXSpeed), uint16_t(speed - 0x28));
  EXPECT_NE(obj16(kX), 0);
  EXPECT_EQ(built_map(), 0);
}

// The ending test reads the low byte of X before any move. $00A0 and $0180 have bit 7 set and end
// at once. From $0100.00 the new speed $FFF0 + $FFD8 = $FFC8 moves X to $00FF.C8, and on the next
// call $FF ends it.
TEST_F(ScriptedActors, SlideBackEndTestLooksAtTheLowByteBeforeTheMove) {
  struct Case {
    const char *what;
    uint16_t x;
    int calls;  // until the hand-back
  } cases[] = {{"X $00A0 ends at once, without a move", 0x00A0, 1},
               {"X $0100 moves to $00FF, then ends", 0x0100, 2},
               {"X $0180: the low byte alone counts", 0x0180, 1}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    begin(6);
    set_object16(kObject, kX, c.x);
    set_object(kObject, kXFrac, 0x00);
    set_object16(kObject, kXSpeed, 0xFFF0);
    set_object16(kObject, kXAccel, 0xFFD8);
    EXPECT_EQ(calls_until_hand_back(bank_C2_D8D6_M1X1, 3), c.calls);
    // Whichever call leaves clears the pixel word but not the fraction, which is why the one-call
    // cases keep $00 and the two-call case keeps $C8.
    EXPECT_EQ(obj16(kX), 0);
    EXPECT_EQ(obj(kXFrac), c.calls == 1 ? 0x00 : 0xC8);
  }
}

// An end frame of 2 ticks: the timer goes 2 → 1, restarts at 2, then 1 again. Substate and step
// are never written.
TEST_F(ScriptedActors, AnimationOnlyActorTicksAndNeverHandsBack) {
  const uint16_t script = place_script(kSet, 0, {{2, 0x80}});
  set_object16(kObject, kAnimPtr, script);
  set_object(kObject, kFrameTimer, 2);
  set_object(kObject, kFrameCtrl, 0x80);
  set_object(kObject, kSubstate, 0x55);
  for (const uint8_t timer : {1, 2, 1}) {
    EXPECT_EQ(call(bank_C2_D942_M1X1), 0u);
    EXPECT_EQ(obj(kFrameTimer), timer);
  }
  EXPECT_EQ(obj(kSubstate), 0x55);
  EXPECT_EQ(obj(kStep), 0);
}

TEST_F(ScriptedActors, SlideBackYieldsAtEveryBlockAndTheInterpreterEndsTheSame) {
  place_script(kSet, 0, {{3, 0x00}});
  struct Case {
    uint8_t step;
    uint16_t x, speed;
    std::vector<uint32_t> blocks;  // the actor's own, besides $C2:D8D6
  } cases[] = {
      {0, 0x0100, 0x0000, {0xC2D8E3, 0xC2D8E9, 0xC2D8F3}},
      {2, 0x0100, 0x0010, {0xC2D90A, 0xC2D90E, 0xC2D912}},
      {2, 0x0100, 0xFFF0, {0xC2D90A, 0xC2D913}},
      {4, 0x0100, 0xFFF0, {0xC2D918}},
      {6, 0x0146, 0xFFC8, {0xC2D926, 0xC2D92A, 0xC2D92E}},
      {6, 0x00FF, 0xFFC8, {0xC2D926, 0xC2D92F, 0xC2D93D}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.step) << " " << std::hex << c.x);
    // The lambda rebuilds the record before each run, including D = kObject, so every run starts
    // from the same state. The result is the set of block starts the handler yielded at.
    const auto yielded = expect_handler_equivalence(bank_C2_D8D6_M1X1, [&c] {
      set_object(kObject, field::kInUse, 1);
      set_object(kObject, kAnimSet, kSet);
      begin(c.step);
      set_object16(kObject, kX, c.x);
      set_object(kObject, kXFrac, 0x70);
      set_object16(kObject, kXSpeed, c.speed);
      set_object16(kObject, kXAccel, 0xFFD8);
      g_cpu.D = kObject;
    });
    // The entry block is yielded at in every case, besides the step blocks listed.
    EXPECT_TRUE(yielded.count(0xC2D8D6));
    for (const uint32_t block : c.blocks) EXPECT_TRUE(yielded.count(block)) << std::hex << block;
  }
}

TEST_F(ScriptedActors, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  // Every script a single end frame of 2 ticks: the tick in the call counts a pass.
  for (const uint8_t script : {1, 2, 3, 4}) place_script(kSet, script, {{2, 0x80}});
  struct Case {
    const char *what;
    RecompFunc actor;
    uint8_t step, counter, flag;
    std::vector<uint32_t> blocks;
  } cases[] = {
      {"timed pose, first call", bank_C2_D781_M1X1, 0, 0, 0, {0xC2D781, 0xC2D785, 0xC2D78B, 0xC2D793, 0xC2D797}},
      {"timed pose, hand-back", bank_C2_D781_M1X1, 1, 1, 0, {0xC2D781, 0xC2D793, 0xC2D797, 0xC2D79B, 0xC2D79F}},
      {"alternating map, first call", bank_C2_D7A0_M1X1, 0, 0, 0,
       {0xC2D7A0, 0xC2D7AD, 0xC2D7B3, 0xC2D7BD, 0xC2D7C5, 0xC2D7C9, 0xC2D7CD, 0xC2D7D2, 0xC2D7E8}},
      {"alternating map, into the hold", bank_C2_D7A0_M1X1, 2, 1, 0,
       {0xC2D7C5, 0xC2D7C9, 0xC2D7CD, 0xC2D7D2, 0xC2D7D6, 0xC2D7E4, 0xC2D7E8}},
      {"alternating map, the other map", bank_C2_D7A0_M1X1, 4, 1, 1, {0xC2D7E9, 0xC2D7EE, 0xC2D800}},
      // The tail call into the step the cartridge keeps in its other module.
      {"alternating map, the end", bank_C2_D7A0_M1X1, 6, 2, 1, {0xC2D7A0, 0xC2D809, 0xC2D80F}},
      {"map flash, first call", bank_C2_D81A_M1X1, 0, 0, 0, {0xC2D81A, 0xC2D825, 0xC2D82B, 0xC2D831, 0xC2D83D}},
      {"map flash, the other map", bank_C2_D81A_M1X1, 2, 1, 0,
       {0xC2D841, 0xC2D845, 0xC2D84A, 0xC2D84E, 0xC2D858, 0xC2D85E, 0xC2D866}},
      {"map flash, the end", bank_C2_D81A_M1X1, 4, 1, 1,
       {0xC2D867, 0xC2D86B, 0xC2D86F, 0xC2D875, 0xC2D879, 0xC2D87F, 0xC2D889, 0xC2D88F}},
      {"long pose, first call", bank_C2_D890_M1X1, 0, 0, 0, {0xC2D890, 0xC2D894, 0xC2D89A, 0xC2D8A0, 0xC2D8AA}},
      {"long pose, the end", bank_C2_D890_M1X1, 1, 1, 0,
       {0xC2D8AA, 0xC2D8B8, 0xC2D8BC, 0xC2D8BF, 0xC2D8C5, 0xC2D8CF, 0xC2D8D5}},
      {"animation only", bank_C2_D942_M1X1, 0, 0, 0, {0xC2D942, 0xC2D946}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto yielded = expect_handler_equivalence(c.actor, [&c] {
      set_object(kObject, field::kInUse, 1);
      set_object(kObject, kAnimSet, kSet);
      begin(c.step);
      set_object(kObject, kScriptCounter, c.counter);
      set_object(kObject, kAltMapFlag, c.flag);
      set_object(kObject, kFrameTimer, 2);
      set_object(kObject, kFrameCtrl, 0x80);
      // The player's last-attacker word names kObject, so the long-pose end case takes the branch
      // that clears it.
      set_object16(pool::kPlayer, kLastAttacker, kObject);
      // Phase $02 picks animation 3 at the alternating map's fourth pass.
      g_ram[kPhaseByte] = 0x02;
      g_cpu.D = kObject;
    });
    for (const uint32_t block : c.blocks) EXPECT_TRUE(yielded.count(block)) << std::hex << block;
  }
}

// These are the same start addresses as the pokes in scripted_actor_code, one for each block.
TEST_F(ScriptedActors, OurGuestCodeHoldsTheirCalls) {
  expect_sites_hold({0xC2D781, 0xC2D7A0, 0xC2D7AD, 0xC2D7C5, 0xC2D7E9, 0xC2D809, 0xC2D81A, 0xC2D825, 0xC2D83D,
                     0xC2D867, 0xC2D890, 0xC2D8D6, 0xC2D8E3, 0xC2D90A, 0xC2D918, 0xC2D926, 0xC2D942});
}

}  // namespace
