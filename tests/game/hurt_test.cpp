/*
 * Tests guest code of the player's damage step and knock-back start, poked at $C1186F, and the
 * hit-timer countdown at $C117B1. SetUp loads hurt_cart() each time. place() puts the player in
 * state 2 on a floor with the given hit points and pending hit result, and call() runs the step as
 * a near call in bank $C1 with D at the player. The tests read the chosen reaction (flinch,
 * knock-back or defeat) from state, substate and the animation started. They also check exact RAM
 * changes, that the stack and the recompiler stack come back level, and that a yield at any block
 * resumes in the interpreter to the same end.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_tier.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// Player fields by absolute address. A non-zero kAttackBlock stops floor damage, and the defeat
// clears kHeldPlayer.
constexpr uint16_t kP = pool::kPlayer, kAttackBlock = 0x0BA9, kCameraY = 0x1EB8, kHeldPlayer = 0x0B9A;
// Byte offsets into the player's object record, read back through at().
constexpr uint8_t kAnimPtr = 0x10, kOamAttr = 0x14, kContact = 0x2B, kAirborne = 0x2D, kProbeTile = 0x2F,
                  kHitAttackId = 0x30, kBodyBox = 0x34, kHitPoints = 0x35, kHitTimer = 0x36, kHitResult = 0x4A,
                  kKnockbackDir = 0x4B, kCooldown = 0x4C, kStance = 0x50, kHeldFlag = 0x51, kHurtCount = 0x52,
                  kHurtTimer = 0x53, kCommandMove = 0x54, kHeldMarker = 0x6A;

// Our guest code of the damage step and the knock-back start, with the
// hit-timer countdown and the animation start they call.
GameCart hurt_cart() {
  GameCart cart;
  cart.poke(0xC1186F, {0xA5, 0x4C, 0xF0, 0x02, 0xC6, 0x4C, 0xA5, 0x01, 0xC9, 0x06, 0xD0, 0x03, 0x4C, 0x29, 0x19, 0xA5,
                       0x4C, 0x0D, 0xA9, 0x0B, 0xD0, 0x1F, 0xA5, 0x34, 0xF0, 0x1B, 0xA5, 0x35, 0xF0, 0x17, 0xA5, 0x2F,
                       0xC9, 0x3C, 0xD0, 0x11, 0xA9, 0x80, 0x04, 0x30, 0xE6, 0x4A, 0xA5, 0x35, 0x38, 0xE9, 0x08, 0xB0,
                       0x02, 0xA9, 0x00, 0x85, 0x35, 0xA5, 0x4A, 0xD0, 0x14, 0xC2, 0x20, 0xA5, 0x08, 0x38, 0xED, 0xB8,
                       0x1E, 0xC9, 0x18, 0x01, 0xE2, 0x20, 0x10, 0x03, 0x4C, 0x29, 0x19, 0x64, 0x35, 0xA9, 0x04, 0x85,
                       0x01, 0x85, 0x4C, 0x64, 0x03, 0xA9, 0x01, 0x85, 0x0E, 0x85, 0x51, 0xA5, 0x14, 0x29, 0xBF, 0x05,
                       0x4B, 0x85, 0x14, 0x64, 0x4F, 0x64, 0x4E, 0x64, 0x4D, 0xA9, 0x3C, 0x85, 0x53, 0xE6, 0x52, 0xA5,
                       0x35, 0xD0, 0x0F, 0x20, 0x34, 0x19, 0xA9, 0x06, 0x85, 0x01, 0x64, 0x02, 0x64, 0x03, 0x9C, 0x9A,
                       0x0B, 0x60, 0xA5, 0x30, 0x30, 0x3F, 0xA5, 0x2B, 0x29, 0x02, 0xF0, 0x39, 0xA5, 0x2D, 0xD0, 0x35,
                       0xA5, 0x52, 0xC9, 0x04, 0xB0, 0x2F, 0xA5, 0x50, 0xF0, 0x08, 0xA9, 0x02, 0x85, 0x02, 0xA9, 0x08,
                       0x80, 0x0F, 0xA5, 0x6A, 0xD0, 0x1E, 0x64, 0x02, 0xA5, 0x4A, 0xC9, 0x02, 0xA9, 0x06, 0x90, 0x01,
                       0x1A, 0x64, 0x4A, 0x64, 0x54, 0x22, 0x8F, 0x1E, 0xC0, 0x60, 0xA5, 0x53, 0xF0, 0x06, 0xC6, 0x53,
                       0xD0, 0x02, 0x64, 0x52, 0x60, 0xA9, 0xFF, 0x85, 0x2D, 0xA9, 0x09, 0x22, 0x8F, 0x1E, 0xC0, 0xA9,
                       0x04, 0x85, 0x02, 0x64, 0x4A, 0x64, 0x64, 0x64, 0x65, 0x64, 0x54, 0x64, 0x6A, 0x60});
  // The attack-input, animation-start and numbered-animation code comes from the kits.
  // animation_started() assumes a started animation's pointer is $8000 plus its number.
  guest_code::attack_input(cart);
  guest_code::animation(cart);
  guest_code::numbered_animations(cart);
  return cart;
}

class Hurt : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(hurt_cart());
  }
  // Standing on an ordinary floor, no hit pending, well inside the camera.
  static void place(uint8_t hit_points, uint8_t hit_result = 0) {
    set_widths(1, 1);
    g_cpu.D = kP;
    // State 2, substate 0x0C and step 2 are non-zero, so a reaction's writes show.
    set_object(kP, field::kState, 2);
    set_object(kP, field::kSubstate, 0x0C);
    set_object(kP, field::kStep, 0x02);
    set_object16(kP, field::kY, 0x0080);
    // OAM attr 0x71 with knock-back direction 0. The reaction copies bit 6 from the direction,
    // giving 0x31 here and keeping 0x71 when the direction is 0x40.
    set_object(kP, kOamAttr, 0x71);
    set_object(kP, kKnockbackDir, 0x00);
    // Contact bit 1 is the floor. The no-floor case uses 0x01 and gets a knock-back.
    set_object(kP, kContact, 0x02);
    // A body box is needed for floor damage.
    set_object(kP, kBodyBox, 1);
    set_object(kP, kHitPoints, hit_points);
    set_object(kP, kHitResult, hit_result);
    set_object(kP, kCommandMove, 1);
    // 0x10, so a frame without a reaction shows the countdown to 0x0F.
    set_object(kP, kHurtTimer, 0x10);
    // Y $0080 against camera Y 0 is far above the defeat distance of $0118.
    set_object16(kCameraY, 0, 0x0000);
    // Set, so the defeat's clear shows.
    g_ram[kHeldPlayer] = 1;
  }
  static uint32_t call() { return call_near(bank_C1_186F_M1X1, 0xC1); }
  // Takes the low byte of the animation pointer minus $8000.
  static uint8_t animation_started() { return uint8_t(word_at(kP + kAnimPtr) - 0x8000); }
  static uint8_t at(uint8_t field) { return g_ram[kP + field]; }
};

TEST_F(Hurt, DamagingFloorHurtsUntilTheHitPointsRunOut) {
  place(5);
  // A probe tile of 0x3C is the damaging floor. It takes 8 hit points, as 12 → 4 below shows, and
  // 5 is clamped to 0, which defeats.
  set_object(kP, kProbeTile, 0x3C);
  // The bytes beside the held-player flag (the one below is the object
  // loop's flag, which the animation start reads), the hit state's fields
  // and the cleared counters non-zero: a store of the wrong width shows.
  g_ram[kHeldPlayer + 1] = 0x5B;
  // Non-zero bytes beside the fields the code writes, so an extra byte from a 16-bit store shows
  // as a change.
  for (const uint8_t i : {0x04, 0x0D, 0x2C, 0x36, 0x55, 0x63, 0x66, 0x69, 0x6B}) set_object(kP, i, uint8_t(0x50 + i));
  g_cpu.A = 0xA500;  // the accumulator's unused high byte
  std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(call(), 0u);
  // The floor's damage (attack bit 7, the hit point clamped to 0), the
  // reaction start (cooldown, shown, facing from the knock-back direction
  // 0, the attack counters cleared, the hurt window and count, the held
  // flag), the knock-back start (airborne, animation 9, its cleared flags)
  // and the defeat (state 6, the held-player flag cleared). The animation
  // start's frame fields as its own tests state them.
  std::vector<RamChange> changes = {{kP + uint32_t(kHitAttackId), 0x80},
                                    {kP + uint32_t(kHitPoints), 0},
                                    {kP + uint32_t(field::kState), 6},
                                    {kP + uint32_t(field::kSubstate), 0},
                                    {kP + uint32_t(field::kStep), 0},
                                    {kP + uint32_t(kCooldown), 4},
                                    {kP + uint32_t(field::kVisible), 1},
                                    {kP + uint32_t(kOamAttr), 0x31},
                                    {kP + 0x4Du, 0},
                                    {kP + 0x4Eu, 0},
                                    {kP + 0x4Fu, 0},
                                    {kP + uint32_t(kHurtTimer), 0x3C},
                                    {kP + uint32_t(kHurtCount), 1},
                                    {kP + uint32_t(kHeldFlag), 1},
                                    {kP + uint32_t(kAirborne), 0xFF},
                                    {kP + uint32_t(kHitResult), 0},
                                    {kP + 0x64u, 0},
                                    {kP + 0x65u, 0},
                                    {kP + uint32_t(kCommandMove), 0},
                                    {kP + uint32_t(kHeldMarker), 0},
                                    {kHeldPlayer, 0}};
  // The animation start's fields take whatever values the call left. Their exact contents belong
  // to the animation tests.
  for (const uint8_t f : {kAnimPtr, uint8_t(kAnimPtr + 1), uint8_t(0x12), uint8_t(0x13), uint8_t(0x16), uint8_t(0x17),
                          uint8_t(0x19)})
    changes.push_back({kP + uint32_t(f), g_ram[kP + f]});
  expect_ram_changes(before, changes);
  EXPECT_EQ(at(kHitPoints), 0);
  EXPECT_EQ(at(kHitResult), 0) << "raised, then cleared by the knock-back start";
  EXPECT_EQ(at(field::kState), 6);
  EXPECT_EQ(at(field::kSubstate), 0);
  EXPECT_EQ(at(field::kStep), 0);
  EXPECT_EQ(animation_started(), 9);
  EXPECT_EQ(at(kAirborne), 0xFF);
  EXPECT_EQ(g_ram[kHeldPlayer], 0);
  EXPECT_EQ(g_cpu.S, kEntryS);

  // With 12 hit points the floor leaves 4, and the reaction is a knock-back (substate 4) because
  // attack bit 7 is set.
  SetUp();
  place(12);
  set_object(kP, kProbeTile, 0x3C);
  EXPECT_EQ(call(), 0u);
  EXPECT_EQ(at(kHitPoints), 4);
  EXPECT_EQ(at(kHitAttackId) & 0x80, 0x80);
  EXPECT_EQ(at(field::kState), 4);
  EXPECT_EQ(at(field::kSubstate), 4) << "a knock-back";
  EXPECT_EQ(at(kCooldown), 4);
  EXPECT_EQ(animation_started(), 9);
  EXPECT_EQ(g_cpu.S, kEntryS);
  // The cooldown holds the next floor damage off.
  set_object(kP, kHitAttackId, 0);
  EXPECT_EQ(call(), 0u);
  EXPECT_EQ(at(kHitPoints), 4);
  EXPECT_EQ(at(kCooldown), 3);
}

TEST_F(Hurt, FloorDamageNeedsNoBlockAndABody) {
  // Each case blocks the floor damage alone: an attack block of 1, or no body box. The pending
  // result 1 still gives the light flinch, animation 6.
  for (const auto &[field16, value] : {std::pair<uint16_t, uint8_t>{kAttackBlock, 1}, {kP + kBodyBox, 0}}) {
    SetUp();
    place(12, 1);
    set_object(kP, kProbeTile, 0x3C);
    g_ram[field16] = value;
    EXPECT_EQ(call(), 0u);
    EXPECT_EQ(at(kHitPoints), 12);
    EXPECT_EQ(at(field::kState), 4) << "the pending hit still reacts";
    EXPECT_EQ(at(field::kSubstate), 0);
    EXPECT_EQ(animation_started(), 6);
  }
}

TEST_F(Hurt, FallingFarBelowTheCameraDefeats) {
  // The expectation counts the distance below the camera as out when it lies from $0118 to $8117,
  // as if $0118 were subtracted and the sign tested. So $0117 stays, $0118 defeats, $8118 gives
  // $8000, which is negative and stays, and $FFFF (above the camera) stays.
  for (const uint16_t below : {0x8118, 0xFFFF, 0x0000, 0x0117, 0x0118, 0x8117}) {
    SetUp();
    SCOPED_TRACE(below);
    place(5);
    set_object16(kCameraY, 0, 0x1000);
    set_object16(kP, field::kY, uint16_t(0x1000 + below));
    EXPECT_EQ(call(), 0u);
    const bool out = below >= 0x0118 && below <= 0x8117;
    EXPECT_EQ(at(kHitPoints), out ? 0 : 5);
    EXPECT_EQ(at(field::kState), out ? 6 : 2);
    EXPECT_EQ(at(kHurtTimer), out ? 0x3C : 0x0F) << "the window runs only without a reaction";
  }
}

// The pending result picks the flinch: 1 gives animation 6, 2 gives 7, and a non-zero stance gives
// substate 2 with animation 8. Any of these turn it into a knock-back (substate 4, animation 9):
// attack bit 7, no floor contact, being airborne, or a hurt count of 3 or more before this hurt. A
// held marker keeps substate 0x0C, the animation, the result and the command move.
TEST_F(Hurt, PendingHitChoosesTheReaction) {
  struct Case {
    const char *what;
    uint8_t hit_result, hit_attack_id, contact, airborne, hurt_count, stance, held_marker;
    uint8_t substate, anim, out_hit_result;
  } cases[] = {
      {"light flinch", 1, 0x05, 0x02, 0, 0, 0, 0, 0, 6, 0},
      {"heavy flinch", 2, 0x05, 0x02, 0, 0, 0, 0, 0, 7, 0},
      {"crouching flinch", 3, 0x05, 0x02, 0, 0, 1, 0, 2, 8, 0},
      {"bit 7 knocks back on the ground", 1, 0x85, 0x02, 0, 0, 0, 0, 4, 9, 0},
      {"no floor", 1, 0x05, 0x01, 0, 0, 0, 0, 4, 9, 0},
      {"in the air", 1, 0x05, 0x02, 0xFF, 0, 0, 0, 4, 9, 0},
      {"the fourth hurt", 1, 0x05, 0x02, 0, 3, 0, 0, 4, 9, 0},
      {"the third hurt", 1, 0x05, 0x02, 0, 2, 0, 0, 0, 6, 0},
      {"held keeps its behaviour", 2, 0x05, 0x02, 0, 0, 0, 1, 0x0C, 0x3F, 2},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(5, c.hit_result);
    set_object(kP, kHitAttackId, c.hit_attack_id);
    set_object(kP, kContact, c.contact);
    set_object(kP, kAirborne, c.airborne);
    set_object(kP, kHurtCount, c.hurt_count);
    set_object(kP, kStance, c.stance);
    set_object(kP, kHeldMarker, c.held_marker);
    set_object(kP, kKnockbackDir, 0x40);
    // A pointer of $803F reads as animation $3F when no animation starts.
    set_object16(kP, kAnimPtr, 0x803F);
    EXPECT_EQ(call(), 0u);
    EXPECT_EQ(at(field::kState), 4);
    EXPECT_EQ(at(field::kStep), 0);
    EXPECT_EQ(at(kCooldown), 4);
    EXPECT_EQ(at(field::kVisible), 1);
    EXPECT_EQ(at(kOamAttr), 0x71) << "bit 6 from player_knockback_dir";
    EXPECT_EQ(at(kHurtCount), c.hurt_count + 1);
    EXPECT_EQ(at(kHurtTimer), 0x3C);
    EXPECT_EQ(at(kHeldFlag), 1);
    EXPECT_EQ(at(field::kSubstate), c.substate);
    EXPECT_EQ(animation_started(), c.anim);
    EXPECT_EQ(at(kHitResult), c.out_hit_result);
    EXPECT_EQ(at(kCommandMove), c.held_marker ? 1 : 0);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

// With the hurt window at 0 and no hit pending, the call writes nothing and visits only its first
// block.
TEST_F(Hurt, ClosedHurtWindowKeepsTheHurtCount) {
  const auto prepare = [] {
    place(5);
    set_object(kP, kHurtTimer, 0);
    set_object(kP, kHurtCount, 2);
  };
  prepare();
  const std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(call(), 0u);
  expect_ram_changes(before, {});
  EXPECT_EQ(expect_block_equivalence(hurt_cart(), bank_C1_186F_M1X1, 0xC1, prepare, GuestCall::kNear),
            (std::set<uint32_t>{0xC1186F}));
}

// In state 6 only the counters move: the cooldown from 2 to 1 and the hurt window from 1 to 0,
// which clears the hurt count. The pending result stays.
TEST_F(Hurt, DefeatedPlayerOnlyCountsDown) {
  place(5, 1);
  set_object(kP, field::kState, 6);
  set_object(kP, kCooldown, 2);
  set_object(kP, kHurtTimer, 1);
  set_object(kP, kHurtCount, 2);
  EXPECT_EQ(call(), 0u);
  EXPECT_EQ(at(field::kState), 6);
  EXPECT_EQ(at(kHitResult), 1);
  EXPECT_EQ(at(kCooldown), 1);
  EXPECT_EQ(at(kHurtTimer), 0);
  EXPECT_EQ(at(kHurtCount), 0);
}

TEST_F(Hurt, KnockBackTailReturnsStraightToTheCaller) {
  place(5, 1);
  set_object(kP, kHitAttackId, 0x80);
  // The interpreter hit count must not change, so the knock-back's end returns without going
  // through the interpreter.
  const uint32_t hits = interp_tier_hit_count();
  EXPECT_EQ(call(), 0u);
  EXPECT_EQ(interp_tier_hit_count(), hits) << "no interpreter on the way back";
  EXPECT_EQ(at(field::kSubstate), 4);
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(Hurt, HitTimerCountsDownToZero) {
  // The countdown stops at 0: 0 stays 0, 1 gives 0, 6 gives 5. place() alone resets the player
  // between cases.
  for (const auto &[timer, after] : {std::pair<uint8_t, uint8_t>{0, 0}, {1, 0}, {6, 5}}) {
    place(5);
    set_object(kP, kHitTimer, timer);
    EXPECT_EQ(call_near(bank_C1_17B1_M1X1, 0xC1), 0u);
    EXPECT_EQ(at(kHitTimer), after);
  }
}

TEST_F(Hurt, OurGuestCodeHoldsItsCalls) { expect_sites_hold({0xC1186F, 0xC11934}); }

TEST_F(Hurt, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = hurt_cart();
  const auto near = GuestCall::kNear;
  // The floor defeat path must pass through the listed block starts, among them the knock-back
  // start at $C11934.
  const std::set<uint32_t> defeat = expect_block_equivalence(
      cart, bank_C1_186F_M1X1, 0xC1,
      [] {
        place(5);
        set_object(kP, kProbeTile, 0x3C);
      },
      near);
  for (const uint32_t block : {0xC1186Fu, 0xC118E2u, 0xC11934u, 0xC1193Eu, 0xC118E5u}) {
    EXPECT_TRUE(defeat.count(block)) << std::hex << block;
  }
  const std::set<uint32_t> knock = expect_block_equivalence(
      cart, bank_C1_186F_M1X1, 0xC1,
      [] {
        place(5, 1);
        set_object(kP, kAirborne, 1);
      },
      near);
  EXPECT_TRUE(knock.count(0xC11934) && knock.count(0xC1193E));
  // The heavy flinch must reach $C11928.
  const std::set<uint32_t> flinch = expect_block_equivalence(cart, bank_C1_186F_M1X1, 0xC1, [] { place(5, 2); }, near);
  EXPECT_TRUE(flinch.count(0xC11928));
  // The crouching flinch (substate 2) stores the bytes the standing one
  // does, so no automatic walk takes it.
  expect_block_equivalence(
      cart, bank_C1_186F_M1X1, 0xC1,
      [] {
        place(5, 3);
        set_object(kP, kStance, 1);
      },
      near);
  // With nothing pending, only the first block runs, both here and in the countdown below.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_186F_M1X1, 0xC1, [] { place(5); }, near),
            (std::set<uint32_t>{0xC1186F}));
  EXPECT_EQ(expect_block_equivalence(
                cart, bank_C1_17B1_M1X1, 0xC1,
                [] {
                  place(5);
                  set_object(kP, kHitTimer, 3);
                },
                near),
            (std::set<uint32_t>{0xC117B1}));
}

}  // namespace
