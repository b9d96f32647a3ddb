#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "game/game_routines.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

constexpr uint16_t kFoe = pool::kMain + 4 * 0x50;
constexpr uint16_t kReference = 0x1A00, kStageMode = 0x0B72, kReferenceObject = 0x0BA3;
constexpr uint8_t kVisible = 0x0E, kAnimPtr = 0x10, kAnimSet = 0x12, kAttackBox = 0x33, kBodyBox = 0x34,
                  kHitPoints = 0x35, kHitTimer = 0x36, kHurtLock = 0x3F, kPartIndex = 0x40, kHitAnimBase = 0x42;

// Our guest code of the handler ($C2:2D9F) and the hit reaction ($C2:3378)
// with the routines they call; the state table at $C2:2E00 sends each
// state (and, from the step dispatcher at $C2:3109, each step) to a stub
// that marks it (guest_code::marked_jump_table).
GameCart second_foe_cart() {
  GameCart cart;
  cart.poke(0xC22D9F,
            {0xA5, 0x01, 0xF0, 0x3D, 0xA5, 0x35, 0xF0, 0x30, 0x22, 0x2D, 0x5D, 0xC7, 0xF0, 0x2A, 0x64, 0x35, 0xA5,
             0x01, 0xC9, 0x04, 0xD0, 0x14, 0xA5, 0x02, 0xC9, 0x02, 0xD0, 0x12, 0xA5, 0x03, 0xC9, 0x08, 0xD0, 0x16,
             0xA9, 0x06, 0x85, 0x01, 0x64, 0x02, 0x80, 0x0E, 0xC9, 0x06, 0xF0, 0x0A, 0xA9, 0x04, 0x85, 0x01, 0xA9,
             0x02, 0x85, 0x02, 0x64, 0x03, 0x20, 0xE6, 0x01, 0xB0, 0x09, 0xA5, 0x36, 0xD0, 0x0E, 0xA6, 0x01, 0x7C,
             0x00, 0x2E, 0x22, 0x91, 0x08, 0xC1, 0x22, 0x4E, 0x08, 0xC1, 0x60, 0xC6, 0x36, 0xA5, 0x3F, 0xD0, 0x03,
             0x20, 0x78, 0x33, 0x22, 0xF7, 0x1C, 0xC0, 0x22, 0x30, 0x1F, 0xC0, 0x60});
  cart.poke(0xC23378, {0x20, 0xD5, 0xEE, 0xF0, 0x38, 0x48, 0xAE, 0x02, 0x00, 0xBD, 0x31, 0x99, 0x20, 0x92, 0xF2, 0x68,
                       0xA6, 0x40, 0xF0, 0x04, 0xA9, 0x09, 0x80, 0x08, 0xC9, 0x02, 0xA9, 0x02, 0xB0, 0x02, 0xA9, 0x03,
                       0x18, 0x65, 0x42, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x04, 0x85, 0x01, 0x64, 0x02, 0xA5, 0x35, 0xF0,
                       0x04, 0xA5, 0x30, 0x10, 0x06, 0xA9, 0x02, 0x85, 0x3F, 0x85, 0x02, 0x64, 0x03, 0x60});
  guest_code::marked_jump_table(cart, 0xC22E00, 8);
  cart.poke(0xC23109, {0xA6, 0x03, 0x7C, 0x00, 0x2E});  // the step dispatcher, through the same table
  guest_code::object_helpers(cart);
  guest_code::sprite_slots(cart);
  guest_code::object_deletions(cart);
  guest_code::transfer_queue(cart);
  guest_code::visibility(cart);
  guest_code::animation(cart);
  guest_code::stage_condition(cart);
  guest_code::box_overlap(cart);
  guest_code::body_hit_test(cart);
  guest_code::damage_exchange(cart);
  guest_code::sound_queue(cart);
  guest_code::small_pool_search(cart);
  return cart;
}

// With the player's attack on the foe's body: hitbox sets 0 (the foe's) and
// 1 (the player's) share their lists; attack box 1 has id 7 and box 2 id
// $87; body box 1 is one rectangle around the foe, box 2 a far one and then
// one around it. Animation n of set 0 starts at $C7:8000 + n.
// hit_effect_masks gives the hits of attacker_kind `kind` `mask`, and those
// of the other kinds up to 3 the decoy $50 (bit 4: hit_timer 6 on both
// sides; bit 6: damage 1 from the first row of damage_table), so that a mask
// read by another index tells.
GameCart hit_cart(uint8_t mask, uint8_t kind = 0) {
  GameCart cart = second_foe_cart();
  guest_code::numbered_animations(cart);
  for (const uint8_t set : {0, 1}) {
    cart.poke16(0xC79D69 + 4 * set, 0xA000);
    cart.poke16(0xC79D6B + 4 * set, 0xA100);
  }
  cart.poke(0xC7A005, {0x07, 0x08, 0x08, 0x00, 0x00, 0x87, 0x08, 0x08, 0x00, 0x00});
  cart.poke16(0xC7A102, 0xA200);
  cart.poke16(0xC7A104, 0xA300);
  cart.poke(0xC7A200, {0x08, 0x08, 0x00, 0x00, 0x00});
  cart.poke(0xC7A300, {0x08, 0x08, 0x64, 0x00, 0x08, 0x08, 0x00, 0x00, 0x00});
  for (uint8_t k = 0; k < 4; ++k) cart.poke(0xC09931 + k, {k == kind ? mask : uint8_t(0x50)});
  cart.poke16(0xC7A768, 0xA800);
  cart.poke(0xC7A807, {1});  // attack ids 7 and $87
  return cart;
}

class SecondFoe : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(second_foe_cart());
  }
  // The foe at ($0080, $0080) in the given state with the camera at 0.
  static void place(uint8_t state, uint8_t substate, uint8_t step) {
    set_widths(1, 1);
    g_cpu.D = kFoe;
    set_object(kFoe, field::kInUse, 1);
    set_object(kFoe, field::kState, state);
    set_object(kFoe, field::kSubstate, substate);
    set_object(kFoe, field::kStep, step);
    set_object16(kFoe, field::kX, 0x0080);
    set_object16(kFoe, field::kY, 0x0080);
    set_object(kFoe, kHitPoints, 3);
    set_object16(kReferenceObject, 0, kReference);
  }
  // The player's attack box (0: none) 8 pixels left of the foe, which is
  // visible in hitbox set 0 with the body box given (see hit_cart).
  static void place_hit(uint8_t attack_box, uint8_t body_box) {
    set_object(kFoe, kVisible, 0x81);
    set_object(kFoe, kAnimSet, 0x00);
    set_object(kFoe, kBodyBox, body_box);
    set_object(pool::kPlayer, kAttackBox, attack_box);
    set_object(pool::kPlayer, kAnimSet, 0x01);
    set_object16(pool::kPlayer, field::kX, 0x0078);
    set_object16(pool::kPlayer, field::kY, 0x0080);
  }
  // A pool object with the attack box given where place_hit puts the
  // player; its hit gives attacker_kind 1 in aux_object_pool, else in_use.
  static void place_pool_attacker(uint16_t record, uint8_t in_use, uint8_t attack_box) {
    set_object(record, field::kInUse, in_use);
    set_object(record, kAttackBox, attack_box);
    set_object(record, kAnimSet, 0x01);
    set_object16(record, field::kX, 0x0078);
    set_object16(record, field::kY, 0x0080);
  }
  static void stage_condition_holds() {
    g_ram[kStageMode] = 3;
    set_object(kReference, field::kState, 6);
    set_object16(kReference, field::kY, 0x0010);
  }
};

TEST_F(SecondFoe, StageConditionForcesTheDefeatByTheStateItFinds) {
  struct Case {
    const char *what;
    uint8_t state, substate, step, hit_points;
    uint8_t state_after, substate_after, step_after, hit_points_after;
    bool state_ran;
  };
  const Case cases[] = {
      {"state 0 skips everything", 0, 0, 0, 3, 0, 0, 0, 3, true},
      {"hit points 0: no stage test", 2, 1, 1, 0, 2, 1, 1, 0, true},
      {"4/2 at step 3: only the hit points", 4, 2, 3, 3, 4, 2, 3, 0, true},
      {"4/2 at step 8: state 6", 4, 2, 8, 3, 6, 0, 8, 0, true},
      {"state 6: nothing more", 6, 1, 2, 3, 6, 1, 2, 0, true},
      {"state 4/0: the hit state again", 4, 0, 5, 3, 4, 2, 0, 0, true},
      {"state 2: the hit state", 2, 1, 1, 3, 4, 2, 0, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    place(c.state, c.substate, c.step);
    set_object(kFoe, kHitPoints, c.hit_points);
    set_object(kFoe, kHitTimer, c.state ? 0 : 2);
    stage_condition_holds();
    EXPECT_EQ(call_near(bank_C2_2D9F_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kState], c.state_after);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], c.substate_after);
    EXPECT_EQ(g_ram[kFoe + field::kStep], c.step_after);
    EXPECT_EQ(g_ram[kFoe + kHitPoints], c.hit_points_after);
    EXPECT_EQ(g_ram[guest_code::kJumpMark], c.state_ran ? guest_code::jump_mark(c.state_after / 2) : 0);
    EXPECT_EQ(g_ram[kFoe + kHitTimer], c.state ? 0 : 2) << "state 0 runs no hit stop";
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

TEST_F(SecondFoe, HitStopFramesReactUploadAndDrawButRunNoStateCode) {
  for (const uint8_t lock : {0, 2}) {
    SCOPED_TRACE(lock ? "locked" : "unlocked");
    SetUp();
    place(2, 1, 1);
    set_object(kFoe, kHitTimer, 1);
    set_object(kFoe, kHurtLock, lock);
    EXPECT_EQ(call_near(bank_C2_2D9F_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + kHitTimer], 0);
    EXPECT_EQ(g_ram[guest_code::kJumpMark], 0);
    EXPECT_EQ(g_ram[kFoe + kVisible], 0x81) << "drawn";
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
  SetUp();
  place(2, 1, 1);
  set_object16(kFoe, field::kX, 0x0400);
  set_object(kFoe, 0x15, 0x20);
  EXPECT_EQ(call_near(bank_C2_2D9F_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kInUse], 0) << "out of the camera range: deleted";
  EXPECT_EQ(g_ram[guest_code::kJumpMark], 0);
}

TEST_F(SecondFoe, HitReactionChoosesItsAnimationStateAndLockFromTheHit) {
  // The attacker: the player, or a pool object whose attacker_kind names
  // the mask of hit_effect_masks (see hit_cart).
  struct Case {
    const char *what;
    uint16_t attacker;
    uint8_t kind;
    uint8_t attack_box, body_box, part_index, anim_base, mask;
    uint8_t animation, substate, lock, hit_timer, hit_points;
  };
  constexpr uint16_t kAuxSlot = pool::kAux + 0x80, kAttackSlot = pool::kAttack + 0x40;
  const Case cases[] = {
      {"first rectangle: animation 3", pool::kPlayer, 0, 1, 1, 0, 0x10, 0x00, 0x13, 0, 0x33, 0, 3},
      {"second rectangle: animation 2", pool::kPlayer, 0, 1, 2, 0, 0x10, 0x00, 0x12, 0, 0x33, 0, 3},
      {"a part index: animation 9, wrapping", pool::kPlayer, 0, 1, 1, 1, 0xFA, 0x00, 0x03, 0, 0x33, 0, 3},
      {"bit 7 of the attack: substate 2 and the lock with hit points left", pool::kPlayer, 0, 2, 1, 0, 0x10, 0x00,
       0x13, 2, 2, 0, 3},
      {"the player's mask from hit_effect_masks: hit_timer 6 on the foe", pool::kPlayer, 0, 1, 1, 0, 0x10, 0x80,
       0x13, 0, 0x33, 6, 3},
      {"an aux_object_pool object's mask (kind 1): hit_timer 6", kAuxSlot, 1, 1, 1, 0, 0x10, 0x80, 0x13, 0, 0x33, 6,
       3},
      {"an attack_object_pool object's mask (in use 2): damage", kAttackSlot, 2, 1, 2, 0, 0x10, 0x40, 0x12, 0, 0x33,
       0, 2},
      {"in use 3: its own mask, damage and hit_timer", kAttackSlot, 3, 1, 1, 0, 0x10, 0xC0, 0x13, 0, 0x33, 6, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    load(hit_cart(c.mask, c.kind));
    place(2, 1, 5);
    if (c.attacker == pool::kPlayer) {
      place_hit(c.attack_box, c.body_box);
    } else {
      place_hit(0, c.body_box);
      place_pool_attacker(c.attacker, c.kind, c.attack_box);
    }
    set_object(kFoe, kPartIndex, c.part_index);
    set_object(kFoe, kHitAnimBase, c.anim_base);
    set_object(kFoe, kHurtLock, 0x33);
    EXPECT_EQ(call_near(bank_C2_3378_M1X1, 0xC2), 0u);
    EXPECT_EQ(word_at(kFoe + kAnimPtr), 0x8000 + c.animation);
    EXPECT_EQ(g_ram[kFoe + field::kState], 4);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], c.substate);
    EXPECT_EQ(g_ram[kFoe + field::kStep], 0);
    EXPECT_EQ(g_ram[kFoe + kHurtLock], c.lock);
    EXPECT_EQ(g_ram[kFoe + kHitPoints], c.hit_points) << "damage by mask bit 6 only";
    EXPECT_EQ(g_ram[kFoe + kHitTimer], c.hit_timer);
    EXPECT_EQ(g_ram[pool::kPlayer + kHitTimer], 0) << "mask bit 4 only";
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
  // No hit: nothing changes.
  SetUp();
  load(hit_cart(0x80));
  place(2, 1, 5);
  place_hit(0, 1);
  EXPECT_EQ(call_near(bank_C2_3378_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kState], 2);
  EXPECT_EQ(g_ram[kFoe + field::kSubstate], 1);
  EXPECT_EQ(g_ram[kFoe + field::kStep], 5);
  EXPECT_EQ(word_at(kFoe + kAnimPtr), 0);
  EXPECT_EQ(g_ram[kFoe + kHitTimer], 0);
  const std::set<uint32_t> hit = expect_block_equivalence(
      hit_cart(0x80), bank_C2_3378_M1X1, 0xC2,
      [] {
        place(2, 1, 5);
        place_hit(2, 2);
      },
      GuestCall::kNear);
  for (const uint32_t block : {0xC23378u, 0xC2337Bu, 0xC2F292u, 0xC23387u, 0xC2339Fu})
    EXPECT_EQ(hit.count(block), 1u) << std::hex << block;  // A part index (animation 9): the same stores as the walks above, so no
  // automatic walk takes it.
  expect_block_equivalence(
      hit_cart(0x00), bank_C2_3378_M1X1, 0xC2,
      [] {
        place(2, 1, 5);
        place_hit(1, 1);
        set_object(kFoe, kPartIndex, 1);
        set_object(kFoe, kHitAnimBase, 0xFA);
      },
      GuestCall::kNear);
}

TEST_F(SecondFoe, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = second_foe_cart();
  expect_block_equivalence(
      cart, bank_C2_2D9F_M1X1, 0xC2,
      [] {
        place(2, 1, 1);
        set_object(kFoe, kHitTimer, 1);
        stage_condition_holds();
      },
      GuestCall::kNear);
  expect_block_equivalence(
      cart, bank_C2_2D9F_M1X1, 0xC2,
      [] {
        place(4, 2, 8);
        set_object16(kFoe, field::kX, 0x0400);
        stage_condition_holds();
      },
      GuestCall::kNear);
  // The state jump: its block charges the LDX and the interpreter the JMP, each once.
  EXPECT_EQ(expect_block_equivalence(
                cart, bank_C2_2D9F_M1X1, 0xC2, [] { place(2, 1, 1); }, GuestCall::kNear)
                .count(0xC22DE0),
            1u);
  // The step dispatcher stub: a yield at its own address, then the step code.
  EXPECT_EQ(expect_block_equivalence(
                cart, bank_C2_3109_M1X1, 0xC2, [] { place(2, 1, 2); }, GuestCall::kNear),
            (std::set<uint32_t>{0xC23109}));
}

TEST_F(SecondFoe, OurGuestCodeHoldsTheirCallSites) { expect_sites_hold({0xC22D9F, 0xC23109, 0xC23378}); }

}  // namespace
