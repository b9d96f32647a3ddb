/*
 * Tests two guest routines, at $C12556 and $C12B21, that read the controller bytes and player
 * fields and decide whether to start a special move, an attack or nothing. Each case fills a
 * Situation, place() writes it into the player's record, and check() runs one form translated with
 * call_near and compares the record, sound queue and animation pointer against an Outcome. An
 * outcome with substate 0 means no RAM byte may change at all. The last tests run the forms under
 * expect_block_equivalence, which yields to the interpreter at block starts and expects the same
 * end, and check the first form's call sites.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// The field offsets below are direct-page addresses inside the player's record, because place()
// points D at kP before each run.
constexpr uint16_t kP = pool::kPlayer, kDirectSpecial = 0x0B89, kSoundWrite = 0x0B50, kSoundQueue = 0x0B52;
constexpr uint8_t kAnimPtr = 0x10, kFrameCtrl = 0x17, kContact = 0x2B, kAirborne = 0x2D, kHitTimer = 0x36,
                  kHeld = 0x40, kPrevious = 0x41, kPressed = 0x42, kComboTimer = 0x4D, kComboStep = 0x4E,
                  kAttackCount = 0x4F, kStance = 0x50, kHeldFlag = 0x51, kCommandMove = 0x54, kArmed1 = 0x59,
                  kArmed2 = 0x5E, kArmed3 = 0x63, kAltAction = 0x64, kMoveId = 0x68;
// Bit masks within the held, previous and pressed bytes; a release is kAttack set in previous and
// clear in held.
constexpr uint8_t kAttack = 0x40, kShortcut = 0x20, kDown = 0x04;

// Our guest code of both forms and of what the first form calls.
GameCart action_cart() {
  // Only bytes are placed here; call_near with bank $C1 enters them at these addresses.
  GameCart cart;
  cart.poke(0xC12556, {0xA5, 0x54, 0x05, 0x51, 0x05, 0x36, 0xF0, 0x01, 0x60, 0xAD, 0x89, 0x0B, 0xF0, 0x12, 0xA5, 0x64,
                       0xD0, 0x0E, 0xA5, 0x2D, 0xD0, 0x0A, 0xA5, 0x42, 0x29, 0x20, 0xF0, 0x04, 0xA9, 0x18, 0x80, 0x73,
                       0xA5, 0x40, 0x45, 0x41, 0x29, 0x40, 0xF0, 0xE0, 0xA5, 0x2D, 0xD0, 0x3A, 0xA5, 0x64, 0xD0, 0x10,
                       0xA5, 0x59, 0xF0, 0x04, 0xA9, 0x18, 0x80, 0x5B, 0xA5, 0x5E, 0xF0, 0x04, 0xA9, 0x1A, 0x80, 0x53,
                       0xA5, 0x4F, 0xF0, 0x04, 0x24, 0x17, 0x50, 0xC0, 0xA5, 0x42, 0x29, 0x40, 0xF0, 0xBA, 0xA5, 0x64,
                       0xF0, 0xB6, 0xA9, 0x0A, 0x22, 0x31, 0x16, 0xC0, 0xA9, 0x07, 0x85, 0x68, 0xA9, 0x26, 0x22, 0x8F,
                       0x1E, 0xC0, 0xA9, 0x14, 0x80, 0x22, 0xA5, 0x4F, 0xD0, 0x9E, 0xA5, 0x42, 0x29, 0x40, 0xF0, 0x98,
                       0xA5, 0x40, 0x29, 0x04, 0xF0, 0x92, 0xA5, 0x2B, 0x29, 0x02, 0xD0, 0x8C, 0xA9, 0x0A, 0x22, 0x31,
                       0x16, 0xC0, 0xA9, 0x07, 0x85, 0x68, 0xA9, 0x1C, 0x85, 0x02, 0x64, 0x03, 0xE6, 0x4F, 0x64, 0x4E,
                       0x64, 0x4D, 0x60, 0x85, 0x02, 0x64, 0x03, 0x64, 0x59, 0x64, 0x5E, 0x64, 0x63, 0x64, 0x4E, 0x64,
                       0x4D, 0xA9, 0x01, 0x85, 0x54, 0xE6, 0x4F, 0x64, 0x50, 0x60});
  cart.poke(0xC12B21, {0xA5, 0x54, 0x05, 0x51, 0x05, 0x36, 0xD0, 0x37, 0xAD, 0x89, 0x0B, 0xF0, 0x12, 0xA5, 0x42, 0x29,
                       0x20, 0xF0, 0x0C, 0xA5, 0x2D, 0xD0, 0x47, 0xA5, 0x40, 0x29, 0x04, 0xD0, 0x2D, 0x80, 0x21, 0xA5,
                       0x40, 0x45, 0x41, 0x29, 0x40, 0xF0, 0x18, 0xA5, 0x2D, 0xF0, 0x08, 0xA5, 0x59, 0x05, 0x5E, 0xF0,
                       0x0E, 0x80, 0x2B, 0xA5, 0x59, 0xD0, 0x09, 0xA5, 0x5E, 0xD0, 0x0F, 0xA5, 0x63, 0xD0, 0x15, 0x60,
                       0xA9, 0x01, 0x85, 0x4F, 0x64, 0x50, 0xA9, 0x12, 0x80, 0x1C, 0xE6, 0x4F, 0xA9, 0x01, 0x85, 0x50,
                       0xA9, 0x14, 0x80, 0x12, 0xA9, 0x01, 0x85, 0x4F, 0x85, 0x50, 0xA9, 0x16, 0x80, 0x08, 0xA9, 0x01,
                       0x85, 0x4F, 0x64, 0x50, 0xA9, 0x18, 0x85, 0x02, 0x64, 0x03, 0x64, 0x59, 0x64, 0x5E, 0x64, 0x63,
                       0x64, 0x4E, 0x64, 0x4D, 0xA9, 0x01, 0x85, 0x54, 0x60});
  // The routines the first form calls come from guest_code, so its animation and sound requests
  // land in RAM that check() can read.
  guest_code::animation(cart);
  guest_code::numbered_animations(cart);
  guest_code::sound_queue(cart);
  return cart;
}

// The controller and the player's fields one case sets; zero elsewhere.
struct Situation {
  uint8_t held, previous, pressed;
  uint8_t airborne, contact, attack_count, frame_ctrl, alt_action, direct_special;
  uint8_t armed1, armed2, armed3;
  // The offset itself is stored, and place() writes 1 there; 0 is skipped, so no offset-0 field
  // can be chosen.
  uint8_t blocking;  // a field among $54, $51, $36 set to 1, or 0
};

// What a case expects: substate 0 = nothing started.
struct Outcome {
  uint8_t substate, attack_count, stance;
  bool attack;  // sound $0A and move 7
  uint8_t anim;  // 0: none started
};

class ActionChoice : public GameFixture {
 protected:
  // Cases call SetUp again, so each one starts from a freshly loaded cart and cleared RAM.
  void SetUp() override {
    GameFixture::SetUp();
    load(action_cart());
  }
  // Both widths are 8-bit, matching the _M1X1 entries. Combo step 3, combo timer 9, stance $77,
  // move $EE and animation $803F are marks: check() expects them cleared, kept or replaced, so a
  // field the routine skipped shows up.
  static void place(const Situation &s) {
    set_widths(1, 1);
    g_cpu.D = kP;
    set_object(kP, field::kSubstate, 0x0C);
    set_object(kP, field::kStep, 0x02);
    set_object(kP, kHeld, s.held);
    set_object(kP, kPrevious, s.previous);
    set_object(kP, kPressed, s.pressed);
    set_object(kP, kAirborne, s.airborne);
    set_object(kP, kContact, s.contact);
    set_object(kP, kAttackCount, s.attack_count);
    set_object(kP, kFrameCtrl, s.frame_ctrl);
    set_object(kP, kAltAction, s.alt_action);
    set_object(kP, kArmed1, s.armed1);
    set_object(kP, kArmed2, s.armed2);
    set_object(kP, kArmed3, s.armed3);
    set_object(kP, kComboStep, 3);
    set_object(kP, kComboTimer, 9);
    set_object(kP, kStance, 0x77);
    set_object(kP, kMoveId, 0xEE);
    set_object16(kP, kAnimPtr, 0x803F);
    if (s.blocking) set_object(kP, s.blocking, 1);
    g_ram[kDirectSpecial] = s.direct_special;
    g_ram[kSoundWrite] = 0;
  }
  // Takes a snapshot before the run so an outcome of nothing started can demand that not one byte
  // changed.
  void check(RecompFunc form, const Situation &s, const Outcome &o) {
    place(s);
    const std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(call_near(form, 0xC1), 0u);
    // The stack pointer back at its entry value shows the routine returned through balanced pushes
    // and pulls.
    EXPECT_EQ(g_cpu.S, kEntryS);
    if (o.substate == 0) {
      expect_ram_changes(before, {});
      return;
    }
    EXPECT_EQ(g_ram[kP + field::kSubstate], o.substate);
    EXPECT_EQ(g_ram[kP + field::kStep], 0);
    EXPECT_EQ(g_ram[kP + kAttackCount], o.attack_count);
    EXPECT_EQ(g_ram[kP + kStance], o.stance);
    EXPECT_EQ(g_ram[kP + kComboStep], 0);
    EXPECT_EQ(g_ram[kP + kComboTimer], 0);
    // Only an attack writes move 7 and queues sound $0A; otherwise the marks $EE and 0 must
    // survive.
    EXPECT_EQ(g_ram[kP + kMoveId], o.attack ? 7 : 0xEE);
    EXPECT_EQ(g_ram[kSoundQueue], o.attack ? 0x0A : 0);
    // A started animation is expected at $8000 plus its number, so $26 gives $8026; 0 demands the
    // seeded $803F untouched.
    EXPECT_EQ(word_at(kP + kAnimPtr), o.anim ? 0x8000 + o.anim : 0x803F);
    // A started outcome that is not an attack counts as a special move, which must set the
    // command-move flag and zero all three armed countdowns.
    const bool special = !o.attack;
    EXPECT_EQ(g_ram[kP + kCommandMove], special ? 1 : 0);
    if (special) {
      EXPECT_EQ(g_ram[kP + kArmed1] | g_ram[kP + kArmed2] | g_ram[kP + kArmed3], 0) << "every countdown cleared";
    }
  }
};

struct Case {
  const char *what;
  Situation in;
  Outcome out;
};

TEST_F(ActionChoice, FirstFormStartsItsMovesAndAttacks) {
  // Situation order: held, previous, pressed, airborne, contact, attack_count, frame_ctrl,
  // alt_action, direct_special, armed1-3, blocking. Outcome order: substate, attack_count, stance,
  // attack, anim; {} means nothing started. In the first row a release with count 2 expects
  // substate $18 and count 3.
  const Case cases[] = {
      {"a release with command 1 armed", {0, kAttack, 0, 0, 2, 2, 0, 0, 0, 1, 0, 0, 0}, {0x18, 3, 0, false, 0}},
      {"commands 1 and 2 armed", {kAttack, 0, kAttack, 0, 2, 0, 0, 0, 0, 5, 5, 0, 0}, {0x18, 1, 0, false, 0}},
      {"command 2 armed", {kAttack, 0, kAttack, 0, 2, 0, 0, 0, 0, 0, 5, 0, 0}, {0x1A, 1, 0, false, 0}},
      {"alt action: a press attacks", {kAttack, 0, kAttack, 0, 2, 0, 0, 1, 0, 5, 0, 0, 0}, {0x14, 1, 0x77, true, 0x26}},
      {"alt action, attacking, no follow-up frame", {kAttack, 0, kAttack, 0, 2, 1, 0x80, 1, 0, 0, 0, 0, 0}, {}},
      {"alt action, attacking, a follow-up frame", {kAttack, 0, kAttack, 0, 2, 1, 0x40, 1, 0, 0, 0, 0, 0},
       {0x14, 2, 0x77, true, 0x26}},
      {"no alt action, no command, a press", {kAttack, 0, kAttack, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"air attack", {kAttack | kDown, 0, kAttack, 0xFF, 0, 0, 0, 0, 0, 5, 0, 0, 0}, {0x1C, 1, 0x77, true, 0}},
      {"air without down", {kAttack, 0, kAttack, 0xFF, 0, 0, 0, 0, 0, 5, 0, 0, 0}, {}},
      {"air touching a floor", {kAttack | kDown, 0, kAttack, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"air while attacking", {kAttack | kDown, 0, kAttack, 0xFF, 0, 1, 0x40, 0, 0, 0, 0, 0, 0}, {}},
      {"shortcut on the ground", {0, 0, kShortcut, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0}, {0x18, 1, 0, false, 0}},
      {"shortcut in the air", {0, 0, kShortcut, 0xFF, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {}},
      {"shortcut with alt action", {0, 0, kShortcut, 0, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {}},
      {"hit stop", {kAttack, 0, kAttack, 0, 2, 0, 0, 0, 1, 5, 0, 0, kHitTimer}, {}},
      {"held", {kAttack, 0, kAttack, 0, 2, 0, 0, 0, 1, 5, 0, 0, kHeldFlag}, {}},
      {"a move runs", {kAttack, 0, kAttack, 0, 2, 0, 0, 0, 1, 5, 0, 0, kCommandMove}, {}},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    check(bank_C1_2556_M1X1, c.in, c.out);
  }
}

// Here a count of 3 with command 2 expects 4, and command 3 expects 1, so this form does not
// simply add one to the count.
TEST_F(ActionChoice, SecondFormStartsItsMoves) {
  const Case cases[] = {
      {"a release with command 1 armed", {0, kAttack, 0, 0, 2, 2, 0, 0, 0, 1, 0, 0, 0}, {0x12, 1, 0, false, 0}},
      {"commands 1 and 2 armed", {kAttack, 0, kAttack, 0, 2, 3, 0, 0, 0, 5, 5, 0, 0}, {0x12, 1, 0, false, 0}},
      {"command 2", {kAttack, 0, kAttack, 0, 2, 3, 0, 0, 0, 0, 5, 0, 0}, {0x14, 4, 1, false, 0}},
      {"command 3 leaves attack_count 1", {kAttack, 0, kAttack, 0, 2, 7, 0, 0, 0, 0, 0, 5, 0}, {0x16, 1, 1, false, 0}},
      {"in the air command 2", {kAttack, 0, kAttack, 0xFF, 0, 3, 0, 0, 0, 0, 5, 0, 0}, {0x18, 1, 0, false, 0}},
      {"in the air command 3 only", {kAttack, 0, kAttack, 0xFF, 0, 3, 0, 0, 0, 0, 0, 5, 0}, {}},
      {"a press with no command armed", {kAttack, 0, kAttack, 0, 2, 3, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"no button change", {kAttack, kAttack, 0, 0, 2, 0, 0, 0, 0, 5, 0, 0, 0}, {}},
      {"shortcut on the ground", {0, 0, kShortcut, 0, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {0x12, 1, 0, false, 0}},
      {"shortcut with down", {kDown, 0, kShortcut, 0, 2, 2, 0, 1, 1, 0, 0, 0, 0}, {0x14, 3, 1, false, 0}},
      {"shortcut in the air", {kDown, 0, kShortcut, 0xFF, 0, 2, 0, 0, 1, 0, 0, 0, 0}, {0x18, 1, 0, false, 0}},
      {"hit stop", {kAttack, 0, kAttack, 0, 2, 0, 0, 0, 1, 5, 0, 0, kHitTimer}, {}},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    check(bank_C1_2B21_M1X1, c.in, c.out);
    // Moves that differ only in the values stored, which the automatic walk
    // does not tell apart: every case compared.
    const Situation in = c.in;
    // The lambda copies the Situation so each equivalence run places the same case again.
    expect_block_equivalence(action_cart(), bank_C1_2B21_M1X1, 0xC1, [in] { place(in); }, GuestCall::kNear);
  }
}

// Only the first form's entry is given, the form whose code calls other routines.
TEST_F(ActionChoice, OurGuestCodeHoldsItsCalls) { expect_sites_hold({0xC12556}); }

TEST_F(ActionChoice, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = action_cart();
  const auto near = GuestCall::kNear;
  // The returned set holds the block starts the walk reached; the asserted members show the
  // alternate-action attack path was covered.
  const std::set<uint32_t> attack = expect_block_equivalence(
      cart, bank_C1_2556_M1X1, 0xC1, [] { place({kAttack, 0, kAttack, 0, 2, 1, 0x40, 1, 0, 0, 0, 0, 0}); }, near);
  EXPECT_TRUE(attack.count(0xC12556) && attack.count(0xC125AE) && attack.count(0xC125B8));
  const std::set<uint32_t> air = expect_block_equivalence(
      cart, bank_C1_2556_M1X1, 0xC1, [] { place({kAttack | kDown, 0, kAttack, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}); },
      near);
  EXPECT_TRUE(air.count(0xC125D8));
  // These situations reach no block start past the entry, so the set holds it alone.
  for (const Situation &s : {Situation{0, kAttack, 0, 0, 2, 2, 0, 0, 0, 0, 1, 0, 0},
                             Situation{0, 0, kShortcut, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0}}) {
    EXPECT_EQ(expect_block_equivalence(cart, bank_C1_2556_M1X1, 0xC1, [s] { place(s); }, near),
              (std::set<uint32_t>{0xC12556}));
  }
  for (const Situation &s : {Situation{kAttack, 0, kAttack, 0, 2, 7, 0, 0, 0, 0, 0, 5, 0},
                             Situation{kDown, 0, kShortcut, 0, 2, 2, 0, 1, 1, 0, 0, 0, 0},
                             Situation{kAttack, 0, kAttack, 0xFF, 0, 3, 0, 0, 0, 0, 0, 5, 0}}) {
    EXPECT_EQ(expect_block_equivalence(cart, bank_C1_2B21_M1X1, 0xC1, [s] { place(s); }, near),
              (std::set<uint32_t>{0xC12B21}));
  }
}

}  // namespace
