/*
 * Tests the walking foe's per-frame handler at $C2:04D8 and its step dispatcher at $C2:0AE9
 * against guest code. walker_cart fills the state and step jump tables with stubs that write
 * markers, so a test can read from $0300 and $0301 which state or step code ran. place writes a
 * Foe into the record at kFoe and fixes the camera, so in_range chooses an X near it or far from
 * it. Each case checks the record after one translated call, and the equivalence tests compare
 * yields at block starts, or a whole interpreted run, with the translated result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

constexpr uint16_t kFoe = pool::kMain + 0x50;
constexpr uint8_t kHitPoints = 0x35, kHitTimer = 0x36, kHurtLock = 0x48, kDespawnGuard = 0x49;
constexpr uint16_t kDefeatFlag = 0x0BAB, kHitTestMode = 0x0026, kStateRan = 0x0300, kStepRan = 0x0301;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8;

// The handler with everything it calls; each state and each step of the
// jump tables marks which one ran (LDA #n / STA marker / RTS).
GameCart walker_cart() {
  GameCart cart;
  guest_code::walking_foe_handler(cart);
  guest_code::object_helpers(cart);
  guest_code::hit_reactions(cart);
  guest_code::body_hit_test(cart);
  guest_code::box_overlap(cart);
  guest_code::object_deletions(cart);
  guest_code::transfer_queue(cart);
  guest_code::visibility(cart);
  guest_code::sprite_slots(cart);
  guest_code::stage_condition(cart);
  // Only the even entries 0 to 6 get a stub, each table entry being a word at $9E00 + n or $9E80 +
  // n. State 4, for example, reads $9E04, jumps to $9F20 and writes $14 to $0300.
  for (uint8_t n = 0; n < 8; n += 2) {
    const uint16_t state = uint16_t(0x9F00 + 8 * n);
    cart.poke16(0xC29E00 + n, state);
    cart.poke(0xC20000 | state, {0xA9, uint8_t(0x10 + n), 0x8D, 0x00, 0x03, 0x60});
    const uint16_t step = uint16_t(0x9F80 + 8 * n);
    cart.poke16(0xC29E80 + n, step);
    cart.poke(0xC20000 | step, {0xA9, uint8_t(0x20 + n), 0x8D, 0x01, 0x03, 0x60});
  }
  return cart;
}

struct Foe {
  // Fields follow the order the cases' initialisers give them; guard goes to the despawn guard
  // byte and in_range chooses the foe's X.
  uint8_t state, substate, step, hit_points, hit_timer, hurt_lock, guard;
  bool in_range;
  uint8_t defeat_flag;
};

class WalkerHandler : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(walker_cart());
  }
  static void place(const Foe &f) {
    set_widths(1, 1);
    g_cpu.D = kFoe;
    set_object(kFoe, field::kInUse, 1);
    set_object(kFoe, field::kState, f.state);
    set_object(kFoe, field::kSubstate, f.substate);
    set_object(kFoe, field::kStep, f.step);
    set_object(kFoe, kHitPoints, f.hit_points);
    set_object(kFoe, kHitTimer, f.hit_timer);
    set_object(kFoe, kHurtLock, f.hurt_lock);
    set_object(kFoe, kDespawnGuard, f.guard);
    // $0180 lies $80 past the camera X of $0100 and $0700 lies $600 past it; among the cases only
    // a far foe is ever deleted.
    set_object16(kFoe, field::kX, f.in_range ? 0x0180 : 0x0700);
    set_object16(kFoe, field::kY, 0x0100);
    set_object16(kCameraX, 0, 0x0100);
    set_object16(kCameraY, 0, 0x0100);
    g_ram[kDefeatFlag] = f.defeat_flag;
    // Set to $55 before each call, so reading 1 afterwards shows the hit reaction ran.
    g_ram[kHitTestMode] = 0x55;
  }
};

struct HandlerCase {
  const char *what;
  Foe foe;
  bool deleted;
  uint8_t state, substate, step, hit_points, hit_timer;
  uint8_t state_ran;  // the marker of the state code run, 0: none
  bool reaction_ran;
};

TEST_F(WalkerHandler, OneFrameOfTheHandler) {
  // Defeat, from the flag at $0BAB, sends a foe at state 4, substate 2, step 8 to state 6; any
  // other defeated foe restarts at state 4/2, step 0, and every defeated case clears its hit
  // points. A non-zero hit timer counts down by one and takes the hit path instead of the state
  // code, and hurt_lock keeps the countdown but skips the reaction.
  const HandlerCase cases[] = {
      {"state 0: only the state jump", {0, 3, 8, 5, 3, 0, 0, false, 1}, false, 0, 3, 8, 5, 3, 0x10, false},
      {"no hit points: the guard no longer protects", {2, 1, 1, 0, 0, 0, 0x10, false, 1}, true, 0, 0, 1, 0, 0, 0,
       false},
      {"the guard protects a living foe also in its defeat frame", {2, 1, 1, 5, 0, 0, 0x10, false, 1}, false, 4, 2, 0,
       0, 0, 0x14, false},
      {"out of range, alive, unguarded: deleted", {2, 1, 1, 5, 0, 0, 0, false, 0}, true, 0, 0, 1, 5, 0, 0, false},
      {"defeat at state 4/2/8: the second phase", {4, 2, 8, 5, 0, 0, 0, true, 1}, false, 6, 0, 0, 0, 0, 0x16, false},
      {"defeat at state 4/2, step 3: restarted", {4, 2, 3, 5, 0, 0, 0, true, 1}, false, 4, 2, 0, 0, 0, 0x14, false},
      {"defeat in state 6: state 4/2", {6, 0, 2, 5, 0, 0, 0, true, 1}, false, 4, 2, 0, 0, 0, 0x14, false},
      {"no defeat: the state code runs", {2, 1, 1, 5, 0, 0, 0, true, 0}, false, 2, 1, 1, 5, 0, 0x12, false},
      {"hit_timer 1 to 0: still the hit path", {2, 1, 1, 5, 1, 0, 0, true, 0}, false, 2, 1, 1, 5, 0, 0, true},
      {"hurt_lock: the countdown without the reaction", {2, 1, 1, 5, 2, 1, 0, true, 0}, false, 2, 1, 1, 5, 1, 0,
       false},
      {"defeated in a hit-timer frame: the hit path first", {2, 1, 1, 5, 3, 0, 0, true, 1}, false, 4, 2, 0, 0, 2, 0,
       true},
  };
  for (const HandlerCase &c : cases) {
    // Each case starts from a freshly loaded cart, so no marker or record byte carries over from
    // the case before.
    SetUp();
    SCOPED_TRACE(c.what);
    place(c.foe);
    EXPECT_EQ(call_near(bank_C2_04D8_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kInUse], c.deleted ? 0 : 1);
    if (!c.deleted) {
      EXPECT_EQ(g_ram[kFoe + field::kState], c.state);
      EXPECT_EQ(g_ram[kFoe + field::kSubstate], c.substate);
      EXPECT_EQ(g_ram[kFoe + kHitTimer], c.hit_timer);
    }
    // A deleted foe's step must read 0; its state, substate and hit timer are not checked.
    EXPECT_EQ(g_ram[kFoe + field::kStep], c.deleted ? 0 : c.step);
    EXPECT_EQ(g_ram[kFoe + kHitPoints], c.hit_points);
    EXPECT_EQ(g_ram[kStateRan], c.state_ran);
    EXPECT_EQ(g_ram[kHitTestMode] == 1, c.reaction_ran);
    EXPECT_EQ(g_ram[kDefeatFlag], c.foe.defeat_flag) << "never cleared";
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

TEST_F(WalkerHandler, StageConditionDefeatsWithoutTheFlag) {
  // The condition's stage ($0B72 = 3) and its record in state 6 above the foe.
  constexpr uint16_t kConditionStage = 0x0B72, kConditionRecord = 0x0BA3;
  const auto prepare = [] {
    place({2, 1, 1, 5, 0, 0, 0, true, 0});
    g_ram[kConditionStage] = 3;
    set_object16(kConditionRecord, 0, pool::kMain);
    set_object(pool::kMain, field::kState, 6);
    set_object16(pool::kMain, field::kY, 0x0080);
  };
  prepare();
  EXPECT_EQ(call_near(bank_C2_04D8_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kState], 4);
  EXPECT_EQ(g_ram[kFoe + field::kSubstate], 2);
  EXPECT_EQ(g_ram[kFoe + kHitPoints], 0);
  EXPECT_EQ(g_ram[kStateRan], 0x14);
  // Run again through the equivalence test: block $C204EB is among those reached and $C204E6 is
  // not, so the defeat comes from the stage condition rather than from the flag.
  const auto at = expect_block_equivalence(walker_cart(), bank_C2_04D8_M1X1, 0xC2, prepare, GuestCall::kNear);
  EXPECT_TRUE(at.count(0xC204EB)) << "the defeat";
  EXPECT_FALSE(at.count(0xC204E6)) << "the flag not read";
}

TEST_F(WalkerHandler, StepDispatcherHandsItsJumpToTheInterpreter) {
  place({2, 1, 4, 5, 0, 0, 0, true, 0});
  // Step 4 reads the word at $9E84 and lands on the stub at $9FA0, which writes $24.
  EXPECT_EQ(call_near(bank_C2_0AE9_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kStepRan], 0x24);
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(g_recomp_stack_top, 0);
  // The deadline already met: the stub yields at its own address and changes nothing.
  SetUp();
  place({2, 1, 4, 5, 0, 0, 0, true, 0});
  g_cpu.master_clock = 100;
  // With master_clock at 100, a deadline of 1 has already passed before the first block runs.
  arm_deadline(1);
  const auto before = ram_snapshot();
  EXPECT_EQ(call_near(bank_C2_0AE9_M1X1, 0xC2), kLleYieldUnwind);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, 0xC20AE9u);
  expect_ram_changes(before, {});
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(WalkerHandler, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  // Frames that end in the handler's own RTS: deleted, or the hit-timer path.
  const Foe foes[] = {
      {2, 1, 1, 0, 0, 0, 0x10, false, 0}, {4, 2, 8, 5, 2, 0, 0, false, 1}, {4, 2, 3, 5, 3, 0, 0x10, true, 1},
      {6, 0, 2, 5, 2, 0, 0, true, 1},     {2, 1, 1, 5, 2, 1, 0, true, 0},  {2, 1, 1, 5, 1, 0, 0, false, 0},
  };
  // The sets are merged over all foes, because each foe takes a different path and a block need
  // only be yielded at in one of them.
  std::set<uint32_t> yielded;
  for (const Foe &foe : foes) {
    SetUp();
    const Foe f = foe;
    for (const uint32_t at :
         expect_block_equivalence(walker_cart(), bank_C2_04D8_M1X1, 0xC2, [f] { place(f); }, GuestCall::kNear)) {
      yielded.insert(at);
    }
  }
  for (const uint32_t block : {0xC204D8, 0xC204DC, 0xC204E0, 0xC204E4, 0xC204E6, 0xC204EB, 0xC204FF, 0xC20507,
                               0xC2050F, 0xC20511, 0xC20517, 0xC2051A, 0xC2051C, 0xC20525, 0xC20529, 0xC2052D,
                               0xC2052E, 0xC20534, 0xC20537, 0xC2053B, 0xC2053F}) {
    EXPECT_EQ(yielded.count(block), 1u) << std::hex << block;
  }
}

// The state jump's block charges the LDX and the interpreter the jump it
// executes: the hand-off ends exactly like the guest code alone.
TEST_F(WalkerHandler, StateJumpEndsLikeTheGuestCode) {
  // The first foe runs the state-0 jump out of range; the second is in range at state 2 with the
  // defeat flag set.
  for (const Foe &f : {Foe{0, 0, 0, 5, 3, 0, 0, false, 1}, Foe{2, 1, 1, 5, 0, 0, 0, true, 1}}) {
    SetUp();
    place(f);
    EXPECT_EQ(call_near(bank_C2_04D8_M1X1, 0xC2), 0u);
    const GuestRegisters translated = registers();
    const auto translated_ram = ram_snapshot();
    SetUp();
    place(f);
    g_cpu.S = kEntryS;
    // A JSR pushes its return address minus one, and a JSR is three bytes long, hence kCallerSite
    // + 2.
    cpu_op_push16(&g_cpu, uint16_t(kCallerSite + 2));
    g_cpu.PB = 0xC2;
    run_interpreted(0xC204D8, uint16_t(kEntryS - 2));
    EXPECT_EQ(g_cpu.cycles, translated.cycles);
    EXPECT_EQ(g_cpu.A, translated.A);
    EXPECT_EQ(g_cpu.X, translated.X);
    EXPECT_EQ(g_cpu.S, translated.S);
    EXPECT_EQ(g_cpu.P, translated.P);
    EXPECT_TRUE(std::equal(translated_ram.begin(), translated_ram.end(), g_ram)) << "the same memory";
  }
}

TEST_F(WalkerHandler, OurGuestCodeHoldsTheirCallSites) { expect_sites_hold({0xC204D8, 0xC20AE9, 0xC20C5B, 0xC20E7E}); }

}  // namespace
