/*
 * Checks a foe's per-frame handler ($C2:0CA8), aiming phase ($C2:0D2B) and firing phase
 * ($C2:0D69). The cart holds their bytes, shared guest code, a state table of marking stubs and
 * one-frame animations. The fixture's place puts the foe at kFoe with hit points and an animation
 * set, the player 0x40 pixels to its right, and the reference pointer; stage_condition_holds then
 * fills in the referenced record. Each test calls a routine near in bank C2 and compares foe
 * fields, attack-pool slots, the jump mark and the stack. The last tests rerun the routines
 * through expect_block_equivalence and expect_sites_hold.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// The foe's record, three 0x50-byte strides past the start of pool::kMain.
constexpr uint16_t kFoe = pool::kMain + 3 * 0x50;
// kReferenceObject holds a 16-bit pointer, which place sets to kReference; stage_condition_holds
// then writes the state and Y of the record it points at.
constexpr uint16_t kReference = 0x1A00, kStageMode = 0x0B72, kReferenceObject = 0x0BA3;
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kAttr = 0x14, kFrameCtrl = 0x17, kHitPoints = 0x35,
                  kHitTimer = 0x36, kFireDelay = 0x3A, kShotKind = 0x3B;
// The shooter's animation set: each animation a first frame of its own.
constexpr uint8_t kSet = 0x0D, kAimingAnimation = 0, kFiringAnimation = 1;
// Base address handed to foe_kit for the set's frames; own_frame(kFrames, n) is the pointer the
// foe's animation field should hold once animation n starts.
constexpr uint16_t kFrames = 0xA000;

// Our guest code of the three routines ($C2:0CA8-$C2:0DBB) and of the
// routines they call; the state table at $C2:0CE0 sends each state to a
// stub that marks it (guest_code::marked_jump_table).
GameCart shooter_cart() {
  GameCart cart;
  cart.poke(0xC20CA8, {0xA5, 0x01, 0xF0, 0x20, 0xA5, 0x35, 0xF0, 0x18, 0x22, 0x2D, 0x5D, 0xC7, 0xF0, 0x0C,
                       0x64, 0x35, 0xA9, 0x04, 0x85, 0x01, 0xA9, 0x02, 0x85, 0x02, 0x64, 0x03, 0x22, 0xFE,
                       0x00, 0xC1, 0xB0, 0x09, 0xA5, 0x36, 0xD0, 0x0A, 0xA6, 0x01, 0x7C, 0xE0, 0x0C, 0x22,
                       0x3F, 0x08, 0xC1, 0x60, 0xC6, 0x36, 0x20, 0x7E, 0x0E, 0x22, 0x0A, 0x1F, 0xC0, 0x60});
  // Eight entries; a state stub that runs writes jump_mark(state / 2) to guest_code::kJumpMark,
  // which the handler cases read back.
  guest_code::marked_jump_table(cart, 0xC20CE0, 8);
  cart.poke(
      0xC20D2B,
      {0xA5, 0x03, 0xD0, 0x15, 0xE6, 0x03, 0xA9, 0x00, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x80, 0xA6, 0x0B, 0xF0, 0x02, 0xA9,
       0x40, 0x85, 0x3A, 0x64, 0x3B, 0x60, 0x20, 0x67, 0x01, 0xC6, 0x3A, 0xD0, 0x1D, 0xA2, 0x80, 0xA0, 0xA0, 0x20, 0x8D,
       0x01, 0x90, 0x10, 0xAD, 0x00, 0x00, 0xC9, 0x60, 0xB0, 0x02, 0xE6, 0x3B, 0xA9, 0x02, 0x85, 0x02, 0x64, 0x03, 0x60,
       0xA9, 0x80, 0x85, 0x3A, 0x60, 0xA5, 0x03, 0xD0, 0x09, 0xE6, 0x03, 0xA9, 0x01, 0x22, 0x8F, 0x1E, 0xC0, 0x60, 0xA5,
       0x17, 0x30, 0x39, 0xF0, 0x36, 0x64, 0x17, 0x22, 0x26, 0x08, 0xC1, 0xD0, 0x2F, 0xFE, 0x00, 0x00, 0xA9, 0x01, 0x9D,
       0x0A, 0x00, 0xA5, 0x3B, 0x05, 0x0B, 0x9D, 0x0B, 0x00, 0xA5, 0x14, 0x29, 0x40, 0x9D, 0x0C, 0x00, 0xC2, 0x30, 0xA9,
       0x20, 0x00, 0x24, 0x13, 0x70, 0x03, 0xA9, 0xE0, 0xFF, 0x65, 0x05, 0x9D, 0x05, 0x00, 0xA5, 0x08, 0x9D, 0x08, 0x00,
       0xE2, 0x30, 0x60, 0xE2, 0x30, 0xA9, 0x00, 0x85, 0x02, 0x85, 0x03, 0x60});
  guest_code::hit_reactions(cart);
  guest_code::box_overlap(cart);
  guest_code::body_hit_test(cart);
  guest_code::damage_exchange(cart);
  guest_code::sound_queue(cart);
  guest_code::object_helpers(cart);
  guest_code::off_screen_test(cart);
  guest_code::object_deletions(cart);
  guest_code::animation(cart);
  guest_code::visibility(cart);
  guest_code::pool_searches(cart);
  guest_code::stage_condition(cart);
  foe_kit::one_frame_animations(cart, kSet, 0x00, 5, kFrames);
  return cart;
}

class Shooter : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(shooter_cart());
  }
  // The shooter at (x, $0080) with the camera at 0; the player to its right.
  static void place(uint8_t state, uint16_t x = 0x0080) {
    set_widths(1, 1);
    g_cpu.D = kFoe;
    // The in-use word's low byte is 1 and its high byte is the state, so a single store both marks
    // the record used and sets its state.
    set_object16(kFoe, field::kInUse, uint16_t(state << 8 | 1));
    set_object16(kFoe, field::kX, x);
    set_object16(kFoe, field::kY, 0x0080);
    set_object(kFoe, kHitPoints, 3);
    set_object(kFoe, kAnimSet, kSet);
    set_object16(pool::kPlayer, field::kX, uint16_t(x + 0x40));
    set_object16(pool::kPlayer, field::kY, 0x0080);
    // The pointer is always set; stage_condition_holds only fills in the record it points at.
    set_object16(kReferenceObject, 0, kReference);
  }
  // The stage condition met: stage mode 3, the reference in state 6 above the foe.
  static void stage_condition_holds() {
    g_ram[kStageMode] = 3;
    set_object(kReference, field::kState, 6);
    set_object16(kReference, field::kY, 0x0010);
  }
};

TEST_F(Shooter, HandlerRunsTheStageConditionTheOffScreenTestAndTheHitStop) {
  struct Case {
    const char *what;
    uint8_t state, hit_points, hit_timer;
    bool condition;
    uint16_t x;
    bool deleted, state_ran;
    uint8_t state_after, hit_timer_after;
  };
  // Columns: state, hit points, hit timer, condition and X, then whether the foe is deleted,
  // whether a state stub ran, and the state and hit timer afterwards. With the camera at 0, X
  // 0x0200 is off screen and 0x0080 is on.
  const Case cases[] = {
      {"state 0: only the state jump", 0, 3, 2, true, 0x0200, false, true, 0, 2},
      {"alive on screen: the state code", 2, 3, 0, false, 0x0080, false, true, 2, 0},
      {"hit points 0 off screen: kept, the timer counts", 2, 0, 2, true, 0x0200, false, false, 2, 1},
      {"the condition and off screen in one frame: deleted", 2, 3, 0, true, 0x0200, true, false, 0, 0},
      {"the condition on screen: state 4", 2, 3, 0, true, 0x0080, false, true, 4, 0},
      {"hit timer 1: counted to 0, no state code", 2, 3, 1, false, 0x0080, false, false, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    place(c.state, c.x);
    set_object(kFoe, kHitPoints, c.hit_points);
    set_object(kFoe, kHitTimer, c.hit_timer);
    if (c.condition) stage_condition_holds();
    EXPECT_EQ(call_near(bank_C2_0CA8_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kInUse] == 0, c.deleted);
    // A stub that ran leaves jump_mark(state / 2); the mark stays 0 after a deletion or a hit-stop
    // frame.
    EXPECT_EQ(g_ram[guest_code::kJumpMark], c.state_ran ? guest_code::jump_mark(c.state_after / 2) : 0);
    EXPECT_EQ(g_ram[kFoe + field::kState], c.state_after);
    EXPECT_EQ(g_ram[kFoe + kHitTimer], c.hit_timer_after);
    // The switch to state 4 also clears the hit points and sets the substate to 2.
    if (c.state_after == 4) {
      EXPECT_EQ(g_ram[kFoe + kHitPoints], 0);
      EXPECT_EQ(g_ram[kFoe + field::kSubstate], 2);
    }
    // S and the recomp stack are back at their entry values on every path, deletion included.
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

TEST_F(Shooter, AimingWaitsThenTestsTheRange) {
  struct Case {
    const char *what;
    uint8_t subtype;
    int16_t dx, dy;
    uint8_t substate, shot_kind, delay_after;
  };
  // dx and dy place the player relative to the foe at (0x0080, 0x0080). At $5F away the shot kind
  // is 1, and at $60 it is 0. Beyond $80 horizontally or $A0 vertically, the delay is reloaded
  // with $80 whatever the subtype.
  const Case cases[] = {
      {"subtype 0 waits $80, player $5F away", 0, 0x5F, 0, 2, 1, 0},
      {"subtype 1 waits $40, player $60 away", 1, -0x60, 0, 2, 0, 0},
      {"beyond $80: a new wait", 0, 0x81, 0, 0, 0, 0x80},
      {"beyond $A0 vertically: a new wait", 1, 0x10, 0xA1, 0, 0, 0x80},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    place(2);
    set_object(kFoe, field::kSubtype, c.subtype);
    set_object16(pool::kPlayer, field::kX, uint16_t(0x0080 + c.dx));
    set_object16(pool::kPlayer, field::kY, uint16_t(0x0080 + c.dy));
    // A stale shot kind of 5 must be cleared by the first call.
    set_object(kFoe, kShotKind, 5);
    EXPECT_EQ(call_near(bank_C2_0D2B_M1X1, 0xC2), 0u);
    const uint8_t wait = c.subtype ? 0x40 : 0x80;
    EXPECT_EQ(g_ram[kFoe + kFireDelay], wait);
    EXPECT_EQ(g_ram[kFoe + kShotKind], 0);
    EXPECT_EQ(word_at(kFoe + kAnimPtr), foe_kit::own_frame(kFrames, kAimingAnimation));
    // The first call loaded the delay, and the wait - 1 calls here keep substate 0. The next call,
    // the wait-th after the first, runs the range test: for subtype 1 that is 1 + 63 + 1 calls in
    // all.
    for (int call = 1; call < wait; ++call) call_near(bank_C2_0D2B_M1X1, 0xC2);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0) << "still waiting";
    call_near(bank_C2_0D2B_M1X1, 0xC2);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], c.substate);
    EXPECT_EQ(g_ram[kFoe + kShotKind], c.shot_kind);
    EXPECT_EQ(g_ram[kFoe + kFireDelay], c.delay_after);
    // The facing bit 0x40 ends up set only when the player is to the right, that is, when dx > 0.
    EXPECT_EQ(g_ram[kFoe + kAttr] & 0x40, c.dx > 0 ? 0x40 : 0x00) << "turned to the player";
  }
}

TEST_F(Shooter, FiringPutsOneShotPerControlEventBesideTheFoe) {
  for (const uint8_t attr : {0x40, 0x00}) {
    SCOPED_TRACE(attr ? "facing right" : "facing left");
    SetUp();
    // With the foe at X 0x0100, a shot 32 pixels to the side lands at 0x0120 when facing right and
    // at 0x00E0 when facing left.
    place(2, 0x0100);
    set_object(kFoe, field::kSubtype, 0x02);
    // Shot kind 1 ORed with subtype 0x02 gives the shots' subtype 0x03.
    set_object(kFoe, kShotKind, 1);
    set_object(kFoe, kAttr, attr);
    set_object(pool::kAttack, field::kInUse, 1);  // the first slot busy
    EXPECT_EQ(call_near(bank_C2_0D69_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kStep], 1);
    EXPECT_EQ(word_at(kFoe + kAnimPtr), foe_kit::own_frame(kFrames, kFiringAnimation));
    // The free slots' fields past those a deletion clears, left over from
    // earlier objects, each non-zero: the shots' stores of the wrong width
    // show.
    for (uint16_t slot = pool::kAttack + 0x40; slot < pool::kAttack + 0x100; slot += 0x40)
      for (uint8_t i = 4; i < 0x40; ++i)
        if (i != field::kVisible && i != field::kDrawMode) g_ram[slot + i] = uint8_t(0x40 + i);
    int shots = 0;
    // Events 0x01 and 0x05 each put a shot and 0x00 puts none, so the shots fill the slots at
    // +0x40 and +0x80 in turn.
    for (const uint8_t event : {0x01, 0x00, 0x05}) {
      set_object(kFoe, kFrameCtrl, event);
      g_cpu.P |= 0x01;  // a carry at entry changes nothing
      g_cpu.c = 1;
      g_cpu.A = 0xA500;  // the accumulator's unused high byte
      const std::vector<uint8_t> before = ram_snapshot();
      EXPECT_EQ(call_near(bank_C2_0D69_M1X1, 0xC2), 0u);
      // The event taken; on one a shot in the next free slot: type 1, the
      // kind ORed with the subtype, the foe's facing, 32 pixels to the side
      // it faces.
      std::vector<RamChange> changes = {{kFoe + uint32_t(kFrameCtrl), 0}};
      if (event) {
        // The n-th shot's slot: the first event uses +0x40 and the second +0x80, because slot +0
        // is busy.
        const uint32_t slot = pool::kAttack + 0x40u * uint32_t(++shots);
        const uint16_t x = attr ? 0x0120 : 0x00E0;
        changes.insert(changes.end(), {{slot + 0, 1},
                                       {slot + field::kType, 1},
                                       {slot + field::kSubtype, 0x03},
                                       {slot + field::kLink, attr},
                                       {slot + field::kX, uint8_t(x)},
                                       {slot + field::kX + 1u, uint8_t(x >> 8)},
                                       {slot + field::kY, 0x80},
                                       {slot + field::kY + 1u, 0x00}});
      }
      // The leftover bytes prefilled above are part of the compared RAM, so a shot store that
      // touches them shows up here.
      expect_ram_changes(before, changes);
      EXPECT_EQ(g_ram[kFoe + kFrameCtrl], 0);
      EXPECT_EQ(g_cpu.m, 1);
      EXPECT_EQ(g_cpu.x, 1);
    }
    for (const uint16_t slot : {uint16_t(pool::kAttack + 0x40), uint16_t(pool::kAttack + 0x80)}) {
      EXPECT_EQ(g_ram[slot + field::kInUse], 1);
      EXPECT_EQ(g_ram[slot + field::kType], 1);
      EXPECT_EQ(g_ram[slot + field::kSubtype], 0x03);
      EXPECT_EQ(g_ram[slot + field::kLink], attr);
      EXPECT_EQ(word_at(slot + field::kX), attr ? 0x0120 : 0x00E0);
      EXPECT_EQ(word_at(slot + field::kY), 0x0080);
    }
    // The third slot stays free because the 0x00 event made no shot.
    EXPECT_EQ(g_ram[pool::kAttack + 0xC0], 0) << "two events, two shots";
    // Frame control 0x80 marks the end frame, and the call returns the foe to substate 0.
    set_object(kFoe, kFrameCtrl, 0x80);
    EXPECT_EQ(call_near(bank_C2_0D69_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0) << "the end frame ends the phase";
  }
}

TEST_F(Shooter, AFullAttackPoolEndsTheFiringPhase) {
  place(2);
  set_object(kFoe, field::kStep, 1);
  set_object(kFoe, field::kSubstate, 2);
  // All eight attack slots are busy, so no shot can be placed.
  for (int slot = 0; slot < 8; ++slot) set_object(uint16_t(pool::kAttack + slot * 0x40), field::kInUse, 1);
  set_object(kFoe, kFrameCtrl, 0x01);
  EXPECT_EQ(call_near(bank_C2_0D69_M1X1, 0xC2), 0u);
  // The phase ends with substate and step both 0, and the index width flag is left at 1.
  EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0);
  EXPECT_EQ(g_ram[kFoe + field::kStep], 0);
  EXPECT_EQ(g_cpu.x, 1);
}

TEST_F(Shooter, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = shooter_cart();
  // First run: off screen with the stage condition met, the path that deletes the foe; each listed
  // block must be among the addresses returned.
  const std::set<uint32_t> deleted = expect_block_equivalence(
      cart, bank_C2_0CA8_M1X1, 0xC2,
      [] {
        place(2, 0x0200);
        stage_condition_holds();
      },
      GuestCall::kNear);
  for (const uint32_t block :
       {0xC20CA8u, 0xC20CACu, 0xC20CB0u, 0xC20CB4u, 0xC20CB6u, 0xC20CC2u, 0xC20CC6u, 0xC20CD1u, 0xC20CD5u})
    EXPECT_EQ(deleted.count(block), 1u) << std::hex << block;
  // Second run: a hit timer of 3 takes the hit-stop path.
  const std::set<uint32_t> hit_stop = expect_block_equivalence(
      cart, bank_C2_0CA8_M1X1, 0xC2,
      [] {
        place(2);
        set_object(kFoe, kHitTimer, 3);
      },
      GuestCall::kNear);
  for (const uint32_t block : {0xC20CC8u, 0xC20CD6u, 0xC20CDBu, 0xC20CDFu}) EXPECT_EQ(hit_stop.count(block), 1u);
  // The state jump: its block charges the LDX and the interpreter the JMP, each once.
  EXPECT_EQ(expect_block_equivalence(
                cart, bank_C2_0CA8_M1X1, 0xC2, [] { place(2); }, GuestCall::kNear)
                .count(0xC20CCC),
            1u);
  // Firing with a control event: the expected blocks include $C1:0826, outside the routine's own
  // bank.
  const std::set<uint32_t> shot = expect_block_equivalence(
      cart, bank_C2_0D69_M1X1, 0xC2,
      [] {
        place(2);
        set_object(kFoe, field::kStep, 1);
        set_object(kFoe, kFrameCtrl, 0x01);
      },
      GuestCall::kNear);
  for (const uint32_t block : {0xC20D69u, 0xC10826u, 0xC20D82u, 0xC20DB2u}) EXPECT_EQ(shot.count(block), 1u);
  // Aiming with a fire delay of 1 reaches the range test; only the equivalence itself is checked,
  // not the block set.
  expect_block_equivalence(
      cart, bank_C2_0D2B_M1X1, 0xC2,
      [] {
        place(2);
        set_object(kFoe, field::kStep, 1);
        set_object(kFoe, kFireDelay, 1);
      },
      GuestCall::kNear);
  // The aiming's first frame by subtype: the waits differ only in the value
  // stored, which the automatic walk does not tell apart.
  for (const uint8_t subtype : {0, 1}) {
    expect_block_equivalence(
        cart, bank_C2_0D2B_M1X1, 0xC2,
        [subtype] {
          place(2);
          set_object(kFoe, field::kSubtype, subtype);
        },
        GuestCall::kNear);
  }
}

TEST_F(Shooter, OurGuestCodeHoldsTheirCallSites) { expect_sites_hold({0xC20CA8, 0xC20D2B, 0xC20D69}); }

}  // namespace
