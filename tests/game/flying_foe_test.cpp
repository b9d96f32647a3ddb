/*
 * Tests the flying foe's handler at $C2:CBDB and its three states: a start that sets speeds by
 * subtype and facing, a flight that appears, moves, probes the background and tests the player,
 * and a vanish that ends the foe. place_tables fills the cartridge with the routines and every
 * table, animation, hitbox and service they read. place then puts one foe in a known state, with
 * fixed speeds and every background tile giving the same answer. Tests that loop over cases call
 * SetUp again for each case, so every case starts from fresh memory. The last test checks that
 * yielding at any block and resuming in the interpreter gives the same end state.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <vector>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/background_kit.h"
#include "support/game_kit.h"
#include "support/guest_code.h"
#include "support/object_attack_kit.h"

namespace {

// Offsets into the foe's object record, added to kFoe; the shared offsets come from the field
// namespace.
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kFrameCtrl = 0x17, kXSpeed = 0x1A,
                  kYSpeed = 0x1C, kProbeX = 0x29;
// Player addresses in RAM, read directly to see exactly what a hit on the player changed.
constexpr uint16_t kPlayerHurt = 0x0C0F, kPlayerLastAttacker = 0x0C31, kPlayerHitPoints = 0x0C35,
                   kPlayerHitTimer = 0x0C36, kKnockbackDir = 0x0C4B;
constexpr uint8_t kSet = 0x0D;  // the foe's animation set, with the kit's hitboxes
constexpr uint16_t kFrames = 0xA000;  // each animation of the set has a first frame of its own
constexpr uint8_t kFlightAnimations[] = {0x04, 0x02, 0x09};  // $AA27, by subtype

// The pointer that one_frame_animations gives to animation n of the set, so comparing kAnimPtr
// tells which animation a state started.
constexpr uint16_t first_frame(uint8_t animation) { return foe_kit::own_frame(kFrames, animation); }

class FlyingFoe : public FoeFixture {
 protected:
  // Builds the cartridge the routines read: the subtype tables at $AA27, $AA2A and $AA30, the
  // animation set with its hitboxes, the player damage, the movers and probes, and the code of the
  // handler and its states.
  void place_tables() override {
    walk_every_scenario(true);  // the cartridge holds our guest code of the routines under test
    // Three entries, one per subtype, so FlightStartsTheAnimationOfItsSubtype can index
    // kFlightAnimations the same way the routine indexes $AA27.
    cart.poke(0xC0AA27, std::vector<uint8_t>(std::begin(kFlightAnimations), std::end(kFlightAnimations)));
    // Speed tables indexed by subtype; with subtype 1 the start is expected to give X speed $FE80
    // (negated to $0180 when the attribute has bit 6 set) and Y speed $FF20.
    cart.poke(0xC0AA2A, {0x00, 0x01, 0x80, 0xFE, 0x40, 0x00});
    cart.poke(0xC0AA30, {0x00, 0x00, 0x20, 0xFF, 0x00, 0x02});
    foe_kit::one_frame_animations(cart, kSet, 0x00, 5, kFrames);
    object_attack_kit::boxes(cart, kSet);
    // A damage of 3 takes the player's hit points from 10 to 7, which the hit cases expect.
    object_attack_kit::player_damage(cart, 3);
    guest_code::movers(cart);
    background::single_point_probes(cart);
    // Our guest code of the handler at $C2:CBDB with its state table at
    // $CBEB, and of the three states, $C2:CBF1-$C2:CC8B.
    foe_kit::offscreen_handler(cart, 0xCBDB, {0xCBF1, 0xCC31, 0xCC6D});
    // The three state routines placed back to back; the $CC31 and $CC6D marks split them at the
    // addresses listed in the handler's state table.
    cart.poke(0xC2CBF1, {0x20, 0x2C, 0xF1, 0xA9, 0x02, 0x85, 0x01, 0xA9, 0xFF, 0x85, 0x35, 0xA9, 0x02, 0x85, 0x0F,
                         0xA9, 0x0D, 0x85, 0x12, 0xAF, 0x1A, 0xFE, 0x7E, 0x85, 0x15, 0xA5, 0x0B, 0x0A, 0xAA, 0x24,
                         0x14, 0xC2, 0x20, 0xBD, 0x2A, 0xAA, 0x50, 0x04, 0x49, 0xFF, 0xFF, 0x1A, 0x85, 0x1A, 0xBD,
                         0x30, 0xAA, 0x85, 0x1C, 0xE2, 0x20, 0x64, 0x04, 0x64, 0x07, 0x64, 0x1E, 0xA9, 0x06, 0x22,
                         0x8F, 0x1E, 0xC0, 0x60,
                         // $CC31
                         0xA5, 0x02, 0xD0, 0x0F, 0xA5, 0x17, 0x10, 0x1F, 0xE6, 0x02, 0xA6, 0x0B, 0xBD, 0x27, 0xAA,
                         0x22, 0x8F, 0x1E, 0xC0, 0x22, 0x63, 0x02, 0xC1, 0x64, 0x2A, 0xA9, 0xFE, 0x22, 0xE6, 0x06,
                         0xC1, 0xAA, 0xD0, 0x13, 0x20, 0x8D, 0xF0, 0xD0, 0x09, 0x22, 0x6D, 0x1E, 0xC0, 0x22, 0x0A,
                         0x1F, 0xC0, 0x60, 0xA9, 0x13, 0x20, 0xB1, 0xF3, 0xA9, 0x04, 0x85, 0x01, 0x64, 0x02, 0x60,
                         // $CC6D
                         0xA5, 0x02, 0xD0, 0x09, 0xE6, 0x02, 0xA9, 0x07, 0x22, 0x8F, 0x1E, 0xC0, 0x60, 0xA5, 0x17,
                         0x10, 0x05, 0x22, 0x4E, 0x08, 0xC1, 0x60, 0x22, 0x6D, 0x1E, 0xC0, 0x22, 0x0A, 0x1F, 0xC0,
                         0x60});
  }
  // Puts the foe at X $0100, Y $0080 with subtype 1, moving right at $0100 and not vertically, and
  // makes every tile probe answer tile_ahead.
  static void place(uint8_t state, uint8_t substate, uint8_t attr, uint8_t tile_ahead) {
    place_foe(state, 0x0100, 0x0080);
    set_object(kFoe, field::kSubstate, substate);
    set_object(kFoe, field::kSubtype, 1);
    set_object(kFoe, kOamAttr, attr);
    set_object16(kFoe, kXSpeed, 0x0100);
    set_object16(kFoe, kYSpeed, 0x0000);
    // A marker value: the cases that leave X at $0100 expect it unchanged, while the cases that
    // move expect the flight to overwrite it with $02.
    set_object(kFoe, kProbeX, 0x55);
    answer_every_tile(tile_ahead);
  }
};

// Both facings run the start state through the handler, with subtype 1 set by place.
TEST_F(FlyingFoe, SubtypeSpeedsMirrorWithTheFacing) {
  for (const uint8_t attr : {0x00, 0x40}) {
    // Resets RAM and the CPU so the second facing does not see the first one's writes.
    SetUp();
    place(0, 0, attr, 0);
    // A nonzero fraction, to show that the start clears the sub-pixel X to 0.
    set_object(kFoe, field::kXFrac, 0x77);
    // Names the foe as the player's last attacker, so the start's clearing of it to 0 shows.
    set_object16(kPlayerLastAttacker, 0, kFoe);
    EXPECT_EQ(call_near(bank_C2_CBDB_M1X1, 0xC2), 0u);
    EXPECT_EQ(word_at(kFoe + kXSpeed), attr ? 0x0180 : 0xFE80);
    EXPECT_EQ(word_at(kFoe + kYSpeed), 0xFF20);
    EXPECT_EQ(g_ram[kFoe + field::kState], 2);
    EXPECT_EQ(g_ram[kFoe + kOamAttr], attr) << "the creator's attribute stands";
    EXPECT_EQ(g_ram[kFoe + field::kXFrac], 0);
    EXPECT_EQ(g_ram[kFoe + field::kVisible], 0) << "not drawn in its first frame";
    EXPECT_EQ(word_at(kPlayerLastAttacker), 0) << "the player's hit test re-armed";
    EXPECT_EQ(word_at(kFoe + kAnimPtr), first_frame(6)) << "the appearing animation";
  }
}

// Four flight cases: appearing leaves X at $0100 and state 2; a blocked first flying frame moves
// once to $0101 and goes to state 4 without testing the player; open flight moves and stays in
// state 2; a touch on the player moves, hurts and goes to state 4.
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
    // A reach of 8 puts the player within the foe's hitbox; a reach of 40 keeps it out.
    object_attack_kit::attack_reaches(kFoe, c.touching ? 8 : 40);
    set_object(kFoe, field::kVisible, 1);  // drawn before; the drawing writes $81
    // Preset so the hit's write of 0, the knockback for a foe facing right, is visible.
    g_ram[kKnockbackDir] = 0x40;
    object_attack_kit::player_hit_neighbours();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    // Snapshot taken before the call; after the call the scratch and the foe's record are copied
    // into it, so only the changes listed below are compared.
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(call_near(bank_C2_CC31_M1X1, 0xC2), 0u);
    // Outside the foe's own record (checked here where it tells) and the
    // scratch, as the run leaves them: on the hit only the test's record of
    // it on the player and the exchange under mask $13.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    // $50 bytes from kFoe are treated as the foe's record; its fields are checked one by one
    // below.
    for (uint32_t at = kFoe; at < kFoe + 0x50u; ++at) before[at] = g_ram[at];
    std::vector<RamChange> changes;
    // A hit adds the kit's record of the hit plus knockback 0, hit points 10−3=7 and hit timer 6;
    // a case without a hit expects no change outside the masked ranges.
    if (c.hurt) {
      changes = object_attack_kit::player_hit_record(kFoe);
      changes.insert(changes.end(), {{kKnockbackDir, 0}, {kPlayerHitPoints, 7}, {kPlayerHitTimer, 6}});
    }
    expect_ram_changes(before, changes);
    EXPECT_EQ(word_at(kFoe + field::kX), c.x);
    EXPECT_EQ(g_ram[kFoe + field::kState], c.state);
    // The flight's probe leaves $02 whenever the foe moved; an appearing foe (X still $0100) keeps
    // the $55 that place wrote.
    EXPECT_EQ(g_ram[kFoe + kProbeX], c.x == 0x0100 ? 0x55 : 0x02);
    // Mask $13: the knockback from the foe's facing (right: 0), damage, the hit timers; no spark, no hurt request.
    EXPECT_EQ(g_ram[kKnockbackDir], c.hurt ? 0 : 0x40);
    EXPECT_EQ(g_ram[kPlayerHitPoints], c.hurt ? 7 : 10);
    EXPECT_EQ(g_ram[kPlayerHitTimer], c.hurt ? 6 : 0);
    EXPECT_EQ(g_ram[pool::kSmall + field::kInUse], 0);
    EXPECT_EQ(g_ram[kPlayerHurt], 0);
    // Entering state 4 resets the substate for the vanish and does not draw the foe this frame, so
    // visible keeps the 1 set before the call.
    if (c.state == 4) {
      EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0);
      EXPECT_EQ(g_ram[kFoe + field::kVisible], 1) << "not drawn";
    }
  }
}

// The first flying frame starts the animation $AA27 names for the subtype,
// read with X; Y holds what the caller left, naming no entry of the table.
TEST_F(FlyingFoe, FlightStartsTheAnimationOfItsSubtype) {
  // One run per entry of kFlightAnimations, which are subtypes 0 to 2.
  for (uint8_t subtype = 0; subtype < std::size(kFlightAnimations); ++subtype) {
    SetUp();
    SCOPED_TRACE(int(subtype));
    place(2, 0, 0x40, 0);
    set_object(kFoe, field::kSubtype, subtype);
    // Frame control $80 ends the appearing animation, so this call is the first flying frame.
    set_object(kFoe, kFrameCtrl, 0x80);
    set_object(kFoe, kAnimSet, kSet);
    g_cpu.Y = 0x07;
    EXPECT_EQ(call_near(bank_C2_CC31_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], 1);
    EXPECT_EQ(word_at(kFoe + kAnimPtr), first_frame(kFlightAnimations[subtype]));
  }
}

// Three calls to state 4: the first starts animation 7, sets substate 1 and leaves the foe
// undrawn; the second draws it ($81); the third, with frame control $80 marking the animation's
// end, clears the in-use and visible words.
TEST_F(FlyingFoe, VanishesAtTheEndOfAnimationSevenUndrawn) {
  place(4, 0, 0, 0);
  set_object(kFoe, kAnimSet, kSet);
  EXPECT_EQ(call_near(bank_C2_CC6D_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kSubstate], 1);
  EXPECT_EQ(word_at(kFoe + kAnimPtr), first_frame(7));
  EXPECT_EQ(g_ram[kFoe + field::kVisible], 0);
  EXPECT_EQ(call_near(bank_C2_CC6D_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kVisible], 0x81) << "drawn while vanishing";
  set_object(kFoe, kFrameCtrl, 0x80);
  EXPECT_EQ(call_near(bank_C2_CC6D_M1X1, 0xC2), 0u);
  EXPECT_EQ(word_at(kFoe + field::kInUse), 0);
  EXPECT_EQ(word_at(kFoe + field::kVisible), 0);
}

// Each case compares the translated routine with the interpreter. The block addresses listed for a
// case must all appear in the set that expect_block_equivalence returns; other blocks may appear
// too.
TEST_F(FlyingFoe, EveryStateYieldsWhereTheGuestWould) {
  struct Case {
    const char *what;
    RecompFunc routine;
    uint8_t state, substate, attr, frame_ctrl, tile;
    bool touching;
    uint16_t x;
    std::set<uint32_t> blocks;
  } cases[] = {
      {"handler: off screen", bank_C2_CBDB_M1X1, 2, 1, 0x00, 0x00, 0x00, false, 0x0400,
       {0xC2CBDB, 0xC2CBDF, 0xC2CBE6, 0xC2CBEA}},
      {"handler into the start, facing right", bank_C2_CBDB_M1X1, 0, 0, 0x40, 0x00, 0x00, false, 0x0100,
       {0xC2CBDB, 0xC2CBDF, 0xC2CBE1, 0xC2CBF1, 0xC2CBF4, 0xC2CC17, 0xC2CC1B, 0xC2CC30}},
      {"handler into the flight: the state in X, not Y", bank_C2_CBDB_M1X1, 2, 1, 0x40, 0x00, 0x00, false, 0x0100,
       {0xC2CBDB, 0xC2CBDF, 0xC2CBE1, 0xC2CC31}},
      {"start facing left", bank_C2_CBF1_M1X1, 0, 0, 0x00, 0x00, 0x00, false, 0x0100,
       {0xC2CBF1, 0xC2CBF4, 0xC2CC1B, 0xC2CC30}},
      {"appearing", bank_C2_CC31_M1X1, 2, 0, 0x40, 0x00, 0x05, true, 0x0100,
       {0xC2CC31, 0xC2CC35, 0xC2CC58, 0xC2CC5C, 0xC2CC60}},
      {"appeared, blocked", bank_C2_CC31_M1X1, 2, 0, 0x40, 0x80, 0x05, true, 0x0100,
       {0xC2CC31, 0xC2CC35, 0xC2CC39, 0xC2CC44, 0xC2CC48, 0xC2CC50, 0xC2CC66}},
      {"flying in the open", bank_C2_CC31_M1X1, 2, 1, 0x40, 0x00, 0x00, false, 0x0100,
       {0xC2CC31, 0xC2CC44, 0xC2CC48, 0xC2CC50, 0xC2CC53, 0xC2CC56, 0xC2CC58, 0xC2CC5C, 0xC2CC60}},
      {"hitting the player", bank_C2_CC31_M1X1, 2, 1, 0x40, 0x00, 0x00, true, 0x0100,
       {0xC2CC53, 0xC2CC56, 0xC2CC61, 0xC2CC66}},
      {"vanishing starts", bank_C2_CC6D_M1X1, 4, 0, 0x00, 0x00, 0x00, false, 0x0100, {0xC2CC6D, 0xC2CC71, 0xC2CC79}},
      {"vanishing ends", bank_C2_CC6D_M1X1, 4, 1, 0x00, 0x80, 0x00, false, 0x0100,
       {0xC2CC6D, 0xC2CC7A, 0xC2CC7E, 0xC2CC82}},
      {"vanishing", bank_C2_CC6D_M1X1, 4, 1, 0x00, 0x00, 0x00, false, 0x0100,
       {0xC2CC6D, 0xC2CC7A, 0xC2CC83, 0xC2CC87, 0xC2CC8B}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Re-run before every run that expect_block_equivalence makes, so each run starts from the
    // same foe.
    const auto prepare = [&c] {
      place(c.state, c.substate, c.attr, c.tile);
      // The off-screen case sets X to $0400 so the handler removes the foe without entering a
      // state.
      set_object16(kFoe, field::kX, c.x);
      set_object(kFoe, kFrameCtrl, c.frame_ctrl);
      set_object(kFoe, kAnimSet, kSet);
      set_object(kFoe, field::kVisible, 1);
      object_attack_kit::attack_reaches(kFoe, c.touching ? 8 : 40);
    };
    const std::set<uint32_t> at = expect_block_equivalence(cart, c.routine, 0xC2, prepare, GuestCall::kNear);
    for (const uint32_t block : c.blocks) EXPECT_TRUE(at.count(block)) << std::hex << block;
  }
  // Checks the four entry points: the handler and its three states.
  expect_sites_hold({0xC2CBDB, 0xC2CBF1, 0xC2CC31, 0xC2CC6D});
}

}  // namespace
