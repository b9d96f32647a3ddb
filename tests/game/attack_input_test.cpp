/*
 * Checks the player's attack-input routine at $C1:17CC. It runs as a near call in bank $C1 with
 * the player record as direct page, against a cart that holds its guest code, its callees and type
 * 1's tables. place() sets the pad bytes, the combo step, the hits and the window timer, and fills
 * the other touched fields with marker values; call() runs the routine. The tests cover the
 * guards, what a press starts, how the window runs down, a type without step 0 running into the
 * deadline, and resumption in the interpreter at each block.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// A queued sound goes to the queue entry that the write index selects, so with the index at 2 the
// press's command lands at $0B54.
constexpr uint16_t kP = pool::kPlayer, kSoundWrite = 0x0B50, kSoundQueue = 0x0B52;
constexpr uint8_t kAnimPtr = 0x10, kFrameCtrl = 0x17, kXSpeed = 0x1A, kAirborne = 0x2D, kHitTimer = 0x36,
                  kHeld = 0x40, kPressed = 0x42, kWalkSpeed = 0x43, kHitsLanded = 0x49, kComboTimer = 0x4D,
                  kComboStep = 0x4E, kAttackCount = 0x4F, kStance = 0x50, kHeldFlag = 0x51, kCommandMove = 0x54,
                  kMoveId = 0x68;
// kAttack is tested in the pressed byte and the directions in the held byte; up together with left
// is not taken as up alone and falls to the ordinary combo.
constexpr uint8_t kAttack = 0x40, kUp = 0x08, kDown = 0x04, kLeft = 0x02;
// Type 2's table rows are left unwritten, and the deadline test uses it as a type without step 0.
constexpr uint8_t kType = 1, kLoopingType = 2;

// Our guest code, its callees and type 1's tables: steps 0-3 with
// substates $30-$36, animations $20-$23 and moves $40-$43, no step 4, the
// up-alone step 3, crouching move $50 and air move $51. Type 2 has no steps.
GameCart attack_cart() {
  GameCart cart;
  guest_code::attack_input(cart);
  guest_code::player_input(cart);
  guest_code::animation(cart);
  guest_code::numbered_animations(cart);
  guest_code::sound_queue(cart);
  // Five-byte rows per type start at 5 * type and one-byte entries at type, so type 1's rows begin
  // five bytes in and its single entries one byte in. The $00 substate in column 4 marks step 4 as
  // missing.
  cart.poke(0xC09516 + 5 * kType, {0x20, 0x21, 0x22, 0x23, 0x24});
  cart.poke(0xC0952F + 5 * kType, {0x30, 0x32, 0x34, 0x36, 0x00});
  cart.poke(0xC09548 + kType, {3});
  cart.poke(0xC0954D + 5 * kType, {0x40, 0x41, 0x42, 0x43, 0x44});
  cart.poke(0xC09566 + kType, {0x50});
  cart.poke(0xC0956B + kType, {0x51});
  return cart;
}

class AttackInput : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(attack_cart());
  }
  // Substate $08 and step $02 are the values the routine keeps when nothing starts. Move $EE,
  // stance $77 and X speed $1234 are markers that show whether an attack or the walk input wrote
  // them; walk speed $0100 with left held yields X speed $FF00.
  static void place(uint8_t held, uint8_t pressed, uint8_t step = 0, uint8_t hits = 0, uint8_t timer = 0x10) {
    set_widths(1, 1);
    g_cpu.D = kP;
    set_object(kP, field::kType, kType);
    set_object(kP, field::kSubstate, 0x08);
    set_object(kP, field::kStep, 0x02);
    set_object(kP, kHeld, held);
    set_object(kP, kPressed, pressed);
    set_object(kP, kComboStep, step);
    set_object(kP, kHitsLanded, hits);
    set_object(kP, kComboTimer, timer);
    set_object(kP, kMoveId, 0xEE);
    set_object16(kP, kWalkSpeed, 0x0100);
    set_object16(kP, kXSpeed, 0x1234);
    set_object(kP, kStance, 0x77);
  }
  static uint32_t call() { return call_near(bank_C1_17CC_M1X1, 0xC1); }
  // The numbered animations' frames lie at $8000 plus the animation number, so the pointer's
  // offset names the animation started: $8022 reads back as $22.
  static uint8_t animation_started() { return uint8_t(word_at(kP + kAnimPtr) - 0x8000); }
};

// Each case sets one blocking field. With a press or without one, no RAM byte changes, so the
// guard also comes before the window countdown and the timer of 5 stays.
TEST_F(AttackInput, GuardsLeaveEverythingAsItWas) {
  struct Case {
    const char *what;
    uint8_t field, value, frame_ctrl;
  } cases[] = {
      {"a motion-command move", kCommandMove, 1, 0x40},
      {"held", kHeldFlag, 1, 0x40},
      {"hit stop", kHitTimer, 1, 0x40},
      {"an attack without a follow-up frame", kAttackCount, 1, 0xBF},
  };
  for (const Case &c : cases) {
    for (const uint8_t pressed : {kAttack, uint8_t(0)}) {
      SetUp();
      SCOPED_TRACE(testing::Message() << c.what << (pressed ? " with a press" : " without"));
      place(0, pressed, 1, 0, 5);
      set_object(kP, c.field, c.value);
      // $40 marks a frame that accepts a follow-up; $BF has every bit but that one set, so the
      // attack count of 1 blocks.
      set_object(kP, kFrameCtrl, c.frame_ctrl);
      const std::vector<uint8_t> before = ram_snapshot();
      EXPECT_EQ(call(), 0u);
      expect_ram_changes(before, {});
      EXPECT_EQ(g_cpu.S, kEntryS);
    }
  }
}

TEST_F(AttackInput, PressStartsTheAttackOfItsKind) {
  struct Case {
    const char *what;
    uint8_t held, airborne, step, hits, attack_count, frame_ctrl;
    uint8_t substate, anim, move, out_step, out_timer, out_stance;
    uint16_t x_speed;
  } cases[] = {
      {"air, up and down held", kUp | kDown, 0xFF, 2, 1, 0, 0, 0x10, 0x11, 0x51, 0, 0, 0x77, 0x1234},
      {"crouching, over the down-held test's $0A", kDown, 0, 2, 1, 0, 0, 0x0E, 0x10, 0x50, 0, 0, 1, 0x1234},
      {"combo goes on after a hit", 0, 0, 2, 1, 0, 0, 0x34, 0x22, 0x42, 3, 0x28, 0, 0x1234},
      {"combo restarts after a miss", 0, 0, 2, 0, 0, 0, 0x30, 0x20, 0x40, 1, 0x28, 0, 0x1234},
      {"up alone takes the type's up step", kUp, 0, 0, 0, 0, 0, 0x36, 0x23, 0x43, 4, 0x28, 0, 0x1234},
      {"up with left is no up-alone press", kUp | kLeft, 0, 2, 0, 0, 0, 0x30, 0x20, 0x40, 1, 0x28, 0, 0xFF00},
      {"a missing step goes back to step 0", 0, 0, 4, 1, 0, 0, 0x30, 0x20, 0x40, 1, 0x28, 0, 0x1234},
      {"a follow-up frame accepts the press", 0, 0, 1, 1, 1, 0x40, 0x32, 0x21, 0x41, 2, 0x28, 0, 0x1234},
  };
  // Every case presses attack, and the expected columns are the chosen step's table entries. For
  // example, step 2 after a hit takes column 2 ($34, $22, $42) and moves the combo on to step 3
  // with a $28 window.
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(c.held, kAttack, c.step, c.hits);
    set_object(kP, kAirborne, c.airborne);
    set_object(kP, kAttackCount, c.attack_count);
    set_object(kP, kFrameCtrl, c.frame_ctrl);
    g_ram[kSoundWrite] = 2;
    EXPECT_EQ(call(), 0u);
    EXPECT_EQ(g_ram[kSoundQueue + 2], 0x0A) << "the press's sound";
    EXPECT_EQ(g_ram[kP + field::kSubstate], c.substate);
    EXPECT_EQ(g_ram[kP + field::kStep], 0);
    EXPECT_EQ(animation_started(), c.anim);
    EXPECT_EQ(g_ram[kP + kMoveId], c.move);
    EXPECT_EQ(g_ram[kP + kComboStep], c.out_step);
    EXPECT_EQ(g_ram[kP + kComboTimer], c.out_timer);
    // Every started attack raises the attack count by one, whatever its kind.
    EXPECT_EQ(g_ram[kP + kAttackCount], c.attack_count + 1);
    EXPECT_EQ(g_ram[kP + kStance], c.out_stance);
    EXPECT_EQ(word_at(kP + kXSpeed), c.x_speed) << "the walk input runs only with a combo step";
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

// Without a press, a step that has a table entry counts its window down, and it falls back to step
// 0 only once the timer is already 0: (3,1) gives (3,0), while (3,0) gives (0,0). Step 4 has no
// entry, so it returns to 0 at once and leaves its timer untouched.
TEST_F(AttackInput, WithoutAPressTheWindowRunsDown) {
  struct Case {
    uint8_t step, timer, out_step, out_timer;
  } cases[] = {{3, 5, 3, 4}, {3, 1, 3, 0}, {3, 0, 0, 0}, {4, 5, 0, 5}, {0, 0, 0, 0}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << "step " << int(c.step) << " timer " << int(c.timer));
    place(0, 0, c.step, 1, c.timer);
    EXPECT_EQ(call(), 0u);
    EXPECT_EQ(g_ram[kP + kComboStep], c.out_step);
    EXPECT_EQ(g_ram[kP + kComboTimer], c.out_timer);
    EXPECT_EQ(g_ram[kP + field::kSubstate], 0x08);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

// Sound form: a type whose step 0 is missing loops through $180C and $180E
// as the guest does, and the deadline ends it there.
TEST_F(AttackInput, ARowWithoutStepZeroEndsAtTheDeadline) {
  // Starting the master clock at 0 with a deadline of 20000 bounds the endless lookup. The unwind
  // must come from one of the loop's two blocks and must leave the recompiled stack empty.
  place(0, kAttack, 0, 0);
  set_object(kP, field::kType, kLoopingType);
  g_cpu.master_clock = 0;
  arm_deadline(20000);
  EXPECT_EQ(call(), kLleYieldUnwind);
  EXPECT_TRUE(g_interp_bridge_lle.lle_unwind_pc24 == 0xC1180C || g_interp_bridge_lle.lle_unwind_pc24 == 0xC1180E)
      << std::hex << g_interp_bridge_lle.lle_unwind_pc24;
  EXPECT_EQ(g_recomp_stack_top, 0);
  disarm_deadline();
}

TEST_F(AttackInput, OurGuestCodeHoldsItsCalls) { expect_sites_hold({0xC117CC}); }

// Each run yields at every block its path reaches, resumes in the interpreter and returns the
// blocks reached. The five setups together cover the window, combo, restart, crouch and air paths.
TEST_F(AttackInput, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = attack_cart();
  const auto near = GuestCall::kNear;
  // No press at step 3 with timer 0 takes the window path, which also passes through the blocks
  // from $C1:17B8 to $17CB below the entry.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_17CC_M1X1, 0xC1, [] { place(0, 0, 3, 0, 0); }, near),
            (std::set<uint32_t>{0xC117CC, 0xC117D0, 0xC117D4, 0xC117D8, 0xC117E0, 0xC117B8, 0xC117C1, 0xC117C9,
                                0xC117CB}));
  const std::set<uint32_t> combo = expect_block_equivalence(
      cart, bank_C1_17CC_M1X1, 0xC1,
      [] {
        place(kUp, kAttack, 4, 0);
        set_object(kP, kAttackCount, 1);
        set_object(kP, kFrameCtrl, 0x40);
      },
      near);
  for (const uint32_t block : {0xC117DCu, 0xC117E6u, 0xC117ECu, 0xC117F0u, 0xC117F8u, 0xC11801u, 0xC11804u,
                               0xC11808u, 0xC1180Eu, 0xC1181Du, 0xC1182Du, 0xC1183Au, 0xC11785u}) {
    EXPECT_TRUE(combo.count(block)) << std::hex << block;
  }
  const std::set<uint32_t> restart =
      expect_block_equivalence(cart, bank_C1_17CC_M1X1, 0xC1, [] { place(0, kAttack, 4, 1); }, near);
  EXPECT_TRUE(restart.count(0xC1180C));
  const std::set<uint32_t> crouch =
      expect_block_equivalence(cart, bank_C1_17CC_M1X1, 0xC1, [] { place(kDown, kAttack); }, near);
  EXPECT_TRUE(crouch.count(0xC1183B) && crouch.count(0xC11841));
  const std::set<uint32_t> air = expect_block_equivalence(
      cart, bank_C1_17CC_M1X1, 0xC1,
      [] {
        place(0, kAttack);
        set_object(kP, kAirborne, 0xFF);
      },
      near);
  EXPECT_TRUE(air.count(0xC11855) && air.count(0xC1185B));
}

}  // namespace
