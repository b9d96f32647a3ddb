/*
 * Exercises a set of object state routines in bank $C2 through their translated entry points: a
 * hidden pause countdown, a hazard that draws on alternate frames and hurts the player on contact,
 * a spout that switches between two animations, a projectile whose hit spawns a child, and a
 * weapon set up from its subtype. The StateRoutines fixture writes guest code and tables into the
 * cart through place_tables. Each test places one object record, calls one routine with call_near
 * and then reads RAM. Tests that loop over cases call SetUp again, so every case starts from fresh
 * RAM.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_site_check.h"
#include "runtime/recomp_stack.h"
#include "support/enemy_kit.h"
#include "support/game_kit.h"
#include "support/guest_code.h"
#include "support/object_attack_kit.h"

namespace {

// The phase byte that, together with the record's address, decides which frames the hazard is
// drawn on.
constexpr uint16_t kPhaseByte = 0x00D2;
// Offsets inside an object record, added to the record's address.
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kFrameTimer = 0x16, kFrameCtrl = 0x17,
                  kCountdown = 0x20, kHitPoints = 0x35;
// Absolute addresses in the player's record. The player starts at 10 hit points, so a full hit of
// 3 leaves 7.
constexpr uint16_t kPlayerHurt = 0x0C0F, kPlayerLastAttacker = 0x0C31, kPlayerHitPoints = 0x0C35,
                   kPlayerHitTimer = 0x0C36, kKnockbackDir = 0x0C4B;
constexpr uint8_t kSet = 0x2E;  // the animation set of the objects that hit, with the kit's hitboxes
constexpr uint16_t kFrames = 0xA000;  // each animation of the set a first frame of its own
// The weapon's draw modes ($AAD6) and animations ($AADD) by subtype, and
// the byte past them that subtype 7 takes for its animation.
constexpr uint8_t kWeaponTables[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                     0x0B, 0x03, 0x0E, 0x06, 0x09, 0x01, 0x0C, 0x0F};

// Routine tests with walk_every_scenario switched on for every test.
class StateRoutines : public FoeFixture {
 protected:
  void SetUp() override {
    FoeFixture::SetUp();
    walk_every_scenario(true);
  }
  void place_tables() override {
    // The routines' own guest code and the spawner the projectile's impact calls.
    enemy_kit::enemy_behaviours(cart);
    guest_code::spawners(cart);
    guest_code::small_pool_search(cart);
    foe_kit::one_frame_animations(cart, kSet, 0x00, 5, kFrames);
    // Subtype n reads its draw mode at $AAD6+n and its animation at $AADD+n. Subtype 7's draw mode
    // therefore falls on $AADD (0x0B) and its animation on $AAE4 (0x0F), the array's last byte.
    // This matches the third weapon case.
    cart.poke(0xC0AAD6, std::vector<uint8_t>(std::begin(kWeaponTables), std::end(kWeaponTables)));
    object_attack_kit::boxes(cart, kSet);
    // Each full hit takes 3 hit points, as the 10 to 7 checks expect.
    object_attack_kit::player_damage(cart, 3);
  }
  // Places a record at `d` in `state`, then sets substate and step, the two fields these routines
  // advance.
  static void place(uint16_t d, uint8_t state, uint8_t substate, uint8_t step) {
    place_object(d, state, 0x0100, 0x0080);
    set_object(d, field::kSubstate, substate);
    set_object(d, field::kStep, step);
  }
  // The object at `d`, drawn before, in set kSet with the player `dx` pixels right of it (touching while |dx| < 16).
  static void player_beside(uint16_t d, int dx) {
    set_object(d, kAnimSet, kSet);
    // 0x81 is the value the tests read as drawn.
    set_object(d, field::kVisible, 0x81);
    object_attack_kit::attack_reaches(d, dx);
  }
};

// The pause starts with a count of 0x61 (97). The call on frame 1 sets it, and the 97 calls on
// frames 2 to 98 bring it to zero and return substate and step to 0.
TEST_F(StateRoutines, HiddenPauseLasts98FramesAndEndsAtOnceOnACountOfOne) {
  place(pool::kMain, 4, 4, 0);
  EXPECT_EQ(call_near(bank_C2_D2F3_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[pool::kMain + field::kStep], 1);
  EXPECT_EQ(g_ram[pool::kMain + kCountdown], 0x61);
  for (int frame = 2; frame <= 98; ++frame) EXPECT_EQ(call_near(bank_C2_D2F3_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[pool::kMain + field::kSubstate], 0);
  EXPECT_EQ(g_ram[pool::kMain + field::kStep], 0);
  EXPECT_EQ(g_ram[pool::kMain + kCountdown], 0);
  EXPECT_EQ(g_ram[pool::kMain + field::kVisible], 0) << "never drawn";

  // Entering at step 1 with a count of 1 ends the pause on the first call.
  place(pool::kMain, 4, 4, 1);
  set_object(pool::kMain, kCountdown, 1);
  EXPECT_EQ(call_near(bank_C2_D2F3_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[pool::kMain + field::kSubstate], 0);
  EXPECT_EQ(g_ram[pool::kMain + field::kStep], 0);

  // In state 6, substate 2, routine $D308 leaves every byte of RAM unchanged for two frames. An
  // empty change list means no byte may differ.
  place(pool::kMain, 6, 2, 1);
  const std::vector<uint8_t> before = ram_snapshot();
  for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(call_near(bank_C2_D308_M1X1, 0xC2), 0u);
  expect_ram_changes(before, {});
}

// Each record address is drawn on exactly one of the two phases, and the two addresses take
// opposite phases.
TEST_F(StateRoutines, HazardDrawsOnAlternateFramesByItsRecordAddress) {
  struct Case {
    uint16_t record;
    uint8_t phase;
    bool drawn;
  } cases[] = {{0x17D0, 0, true}, {0x17D0, 1, false}, {0x1780, 0, false}, {0x1780, 1, true}};
  for (const Case &c : cases) {
    // Resets RAM, so the previous case's drawing or phase does not carry over.
    SetUp();
    place(c.record, 4, 0, 1);
    g_ram[kPhaseByte] = c.phase;
    EXPECT_EQ(call_near(bank_C2_D309_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[c.record + field::kVisible], c.drawn ? 0x81 : 0x00) << std::hex << c.record << " " << int(c.phase);
  }
}

TEST_F(StateRoutines, HazardDeletionAndContact) {
  place(pool::kMain, 4, 2, 1);
  const std::vector<uint8_t> before = ram_snapshot();
  // With the camera as SetUp leaves it, the deletion test changes nothing.
  EXPECT_EQ(call_near(bank_C2_D319_M1X1, 0xC2), 0u);
  expect_ram_changes(before, {});
  // After the camera word moves to 0x0400, the same call deletes the record and clears its in-use
  // and substate words.
  set_object16(kCameraX, 0, 0x0400);
  EXPECT_EQ(call_near(bank_C2_D319_M1X1, 0xC2), 0u);
  EXPECT_EQ(word_at(pool::kMain + field::kInUse), 0);
  EXPECT_EQ(word_at(pool::kMain + field::kSubstate), 0);

  // An offset of -8 is inside the 16-pixel reach and 40 is outside it. Only the touching case may
  // change the player.
  for (const bool touching : {false, true}) {
    SetUp();
    SCOPED_TRACE(touching);
    place(pool::kMain, 4, 0, 1);
    player_beside(pool::kMain, touching ? -8 : 40);
    EXPECT_EQ(call_near(bank_C2_D324_M1X1, 0xC2), 0u);
    // Mask $12: damage and the hit timers, no spark; then the knockback from the hazard's side of the player.
    EXPECT_EQ(g_ram[kPlayerHitPoints], touching ? 7 : 10);
    EXPECT_EQ(g_ram[kPlayerHitTimer], touching ? 6 : 0);
    EXPECT_EQ(g_ram[pool::kSmall + field::kInUse], 0);
    EXPECT_EQ(g_ram[kKnockbackDir], touching ? 0x40 : 0);
  }
}

// Both spout phases last three frames. $D4AE starts animation 4 and sets step 1 with a count of 2,
// which the next two frames run down. $D4C9 then does the same with animation 3 and returns to
// substate 0.
TEST_F(StateRoutines, SpoutPhasesAlternateEveryThreeFrames) {
  place(pool::kMain, 2, 0, 0);
  set_object(pool::kMain, kAnimSet, 0x2E);
  EXPECT_EQ(call_near(bank_C2_D4AE_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[pool::kMain + field::kStep], 1);
  EXPECT_EQ(g_ram[pool::kMain + kHitPoints], 2);
  EXPECT_EQ(word_at(pool::kMain + kAnimPtr), foe_kit::own_frame(kFrames, 4)) << "animation 4 of set $2E started";
  for (int frame = 2; frame <= 3; ++frame) EXPECT_EQ(call_near(bank_C2_D4AE_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[pool::kMain + field::kSubstate], 2);
  EXPECT_EQ(g_ram[pool::kMain + field::kStep], 0);
  EXPECT_EQ(g_ram[pool::kMain + kHitPoints], 0);
  EXPECT_EQ(call_near(bank_C2_D4C9_M1X1, 0xC2), 0u);
  EXPECT_EQ(word_at(pool::kMain + kAnimPtr), foe_kit::own_frame(kFrames, 3)) << "then animation 3";
  for (int frame = 2; frame <= 3; ++frame) EXPECT_EQ(call_near(bank_C2_D4C9_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[pool::kMain + field::kSubstate], 0);
  EXPECT_EQ(g_ram[pool::kMain + field::kStep], 0);
}

// The spout's end ticks its frame timer from 5 to 4 while the frame control byte is clear. Once
// that byte is 0x80, the record is deleted and the timer is left alone. Entered at step 0, the
// routine instead sets draw mode 6 and starts animation 5.
TEST_F(StateRoutines, SpoutEndTicksUntilItsEndFrameThenDeletesWithoutATick) {
  place(pool::kMain, 4, 0, 1);
  set_object(pool::kMain, kFrameTimer, 5);
  EXPECT_EQ(call_near(bank_C2_D4E4_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[pool::kMain + kFrameTimer], 4);
  EXPECT_EQ(g_ram[pool::kMain + field::kInUse], 1);
  set_object(pool::kMain, kFrameCtrl, 0x80);
  EXPECT_EQ(call_near(bank_C2_D4E4_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[pool::kMain + kFrameTimer], 4);
  EXPECT_EQ(g_ram[pool::kMain + field::kInUse], 0);

  place(pool::kMain, 4, 0, 0);
  set_object(pool::kMain, kAnimSet, 0x2E);
  EXPECT_EQ(call_near(bank_C2_D4E4_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[pool::kMain + field::kDrawMode], 6);
  EXPECT_EQ(g_ram[pool::kMain + field::kStep], 1);
  EXPECT_EQ(word_at(pool::kMain + kAnimPtr), foe_kit::own_frame(kFrames, 5));
}

// A touching projectile gives the full hit and then deletes itself. The spark takes the first
// small-pool record and the child takes the next one.
TEST_F(StateRoutines, ProjectileContacts) {
  place(pool::kMain, 4, 0, 0);
  set_object16(pool::kMain, field::kX, 0x0123);
  player_beside(pool::kMain, 8);
  EXPECT_EQ(call_near(bank_C2_D40D_M1X1, 0xC2), 0u);
  // The full hit: the hurt request, damage, the hit timers and a spark before the child.
  EXPECT_EQ(g_ram[kPlayerHurt], 2);
  EXPECT_EQ(g_ram[kPlayerHitPoints], 7);
  EXPECT_EQ(g_ram[kPlayerHitTimer], 6);
  EXPECT_EQ(g_ram[pool::kSmall + field::kInUse], 1) << "the hit spark";
  EXPECT_EQ(word_at(kPlayerLastAttacker), 0) << "the hit named the projectile; the re-arming forgets it";
  EXPECT_EQ(g_ram[pool::kMain + field::kInUse], 0);
  // Small-pool records are 0x20 bytes apart, so the spark in the first record pushes the child
  // into the second.
  const uint16_t child = pool::kSmall + 0x20;
  EXPECT_EQ(g_ram[child + field::kType], 1);
  EXPECT_EQ(g_ram[child + field::kSubtype], 0);
  EXPECT_EQ(word_at(child + field::kX), 0x0123) << "the child at the projectile's last position";

  // A fresh state-2 projectile 40 pixels away misses, so it stays in use and spawns nothing.
  SetUp();
  place(pool::kMain, 2, 0, 0);
  player_beside(pool::kMain, 40);
  EXPECT_EQ(call_near(bank_C2_D40D_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kPlayerHitTimer], 0);
  EXPECT_EQ(g_ram[pool::kMain + field::kInUse], 1);
  EXPECT_EQ(g_ram[pool::kSmall + field::kInUse], 0);

  // Without a SetUp, the missed state's RAM remains. Moving the player into reach lets $D423 give
  // the full hit and queue a sound while keeping the record.
  object_attack_kit::attack_reaches(pool::kMain, 8);
  EXPECT_EQ(call_near(bank_C2_D423_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kPlayerHurt], 2) << "the full hit";
  EXPECT_EQ(g_ram[kPlayerHitPoints], 7);
  EXPECT_EQ(g_ram[0x0B52], 0x10) << "sound $10 queued";
  EXPECT_EQ(g_ram[pool::kMain + field::kInUse], 1);
}

// The state is twice the subtype plus 2, so 0 gives 2, 6 gives 14 and 7 gives 16. The draw mode
// and animation come from kWeaponTables. The set byte is $2E with bit 7 added, giving $AE.
TEST_F(StateRoutines, WeaponStateFollowsItsSubtype) {
  struct Case {
    uint8_t subtype, state, draw_mode, animation;
  } cases[] = {{0, 2, 0x10, 0x0B}, {6, 14, 0x16, 0x0C}, {7, 16, 0x0B, 0x0F}};
  for (const Case &c : cases) {
    SetUp();
    place(pool::kMain, 0, 0, 0);
    set_object(pool::kMain, field::kSubtype, c.subtype);
    g_ram[0xFEC7] = 0x01;
    g_cpu.Y = 3;  // the tables are read with X, the subtype
    EXPECT_EQ(call_near(bank_C2_D517_M1X1, 0xC2), 0u);
    EXPECT_EQ(word_at(pool::kMain + kAnimPtr), foe_kit::own_frame(kFrames, c.animation));
    EXPECT_EQ(g_ram[pool::kMain + field::kState], c.state);
    EXPECT_EQ(g_ram[pool::kMain + field::kDrawMode], c.draw_mode) << "past seven entries, the next table's bytes";
    EXPECT_EQ(g_ram[pool::kMain + kOamAttr], 0x71);
    EXPECT_EQ(g_ram[pool::kMain + kHitPoints], 0x2E);
    EXPECT_EQ(g_ram[pool::kMain + kAnimSet], 0xAE) << "set $2E with the tile reload request";
  }
}

// The hazard drawing with carry set must yield at the same blocks as the interpreter, and at least
// at $D309, $D314 and $D318.
TEST_F(StateRoutines, AlternateDrawingYieldsWhereTheGuestWould) {
  const std::set<uint32_t> at = expect_block_equivalence(
      cart, bank_C2_D309_M1X1, 0xC2,
      [] {
        place(0x17D0, 4, 0, 1);
        cpu_op_set_carry(&g_cpu, 1);
      },
      GuestCall::kNear);
  for (const uint32_t block : {0xC2D309, 0xC2D314, 0xC2D318}) EXPECT_TRUE(at.count(block)) << std::hex << block;
  // The site check must not report that the routine's entry was handed over. The reset clears its
  // record so that later tests start empty.
  recomp_site_check_run();
  EXPECT_FALSE(recomp_site_check_handed_over(0xC2D309));
  recomp_site_check_reset();
}

}  // namespace
