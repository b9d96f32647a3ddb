/*
 * Tests a thrown bomb object's routines in bank $C2, run as recompiled functions against a cart
 * built from the shared kits with the bomb's code poked in. LeapingBomb rebuilds that cart in each
 * SetUp and adds the two animation sets, the explosion's attack boxes and player damage.
 * place_bomb points D at the bomb's record, so the routines read its fields as direct-page
 * offsets. Most cases run a routine, check its stores, then replay the same preparation through
 * expect_block_equivalence, which needs the kept cart. The wall test drives the handler through a
 * set-up frame and a flight frame against a placed tile, then asks the site checker whether any
 * listed routine was handed over.
 */
#include <gtest/gtest.h>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_site_check.h"
#include "runtime/recomp_stack.h"
#include "support/background_kit.h"
#include "support/game_kit.h"
#include "support/object_attack_kit.h"

namespace {

// The bomb's record; place_bomb sets D here, so the one-byte offsets below address its fields as
// direct-page operands.
constexpr uint16_t kBomb = pool::kMain;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8;
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kFrameTimer = 0x16, kFrameCtrl = 0x17,
                  kXSpeed = 0x1A, kYSpeed = 0x1C, kGravity = 0x1E, kShape = 0x27, kContact = 0x2B, kHitTimer = 0x36;
// Where the substate-1 target keeps its return bytes, read back as a word; the test expects $CA3F,
// the return point of the table call in the routine at $CA3B.
constexpr uint16_t kReturnSeen = 0x1F40;
constexpr uint16_t kPlayerDrawMode = 0x0C0F, kPlayerHitPoints = 0x0C35, kPlayerHitTimer = 0x0C36,
                   kKnockbackDir = 0x0C4B;
constexpr uint8_t kBombSet = 7, kBlastSet = 6;  // the thrown bomb's and the explosion's animation sets
// Each animation of the two sets has a first frame of its own.
constexpr uint16_t kBombFrames = 0xA000, kBlastFrames = 0xA100;
// Hit points the explosion takes from the player, so 10 become 7 in the explosion test.
constexpr uint8_t kDamage = 3;

// The substate table at $CA49, the first bytes of $CA4D (LDA $03), and the
// routines the misaligned words name: $A4CA notes its return bytes, $A5CA
// counts at $1F42, $03A5 drops its return address (PLA / PLA / RTS).
void place_substate_targets(GameCart &cart) {
  // The table's two words are followed by the start of $CA4D's code, so indexes 1, 3 and 4 read
  // words that straddle entries; each such word gets a body here so those calls land somewhere
  // observable.
  cart.poke(0xC2CA49, {0x4D, 0xCA, 0xA4, 0xCA, 0xA5, 0x03});
  cart.poke(0xC2A4CA, {0xA3, 0x01, 0x8D, 0x40, 0x1F, 0xA3, 0x02, 0x8D, 0x41, 0x1F, 0x60});
  cart.poke(0xC2A5CA, {0xEE, 0x42, 0x1F, 0x60});
  cart.poke(0xC203A5, {0x68, 0x68, 0x60});
}

// Our guest code of the handler, the bomb's states and their callees.
GameCart bomb_cart() {
  // Starts from the collision cart, so the flight's contact test has its background routines; the
  // kits then add the services the bomb's routines call.
  GameCart cart = background::collision_cart();
  foe_kit::place_services(cart);
  guest_code::movers(cart);
  guest_code::spawners(cart);
  guest_code::small_pool_search(cart);
  guest_code::timed_effect(cart);
  // Installs a handler at $C9F6 over the three listed routines; the tests reach $CA0C through
  // state 0 and $CA3B through state 2.
  foe_kit::offscreen_handler(cart, 0xC9F6, {0xCA0C, 0xCA3B, 0xCAE1});
  cart.poke(0xC2CA0C, {0xA9, 0x03, 0x85, 0x00, 0xA9, 0x02, 0x85, 0x01, 0xA9, 0xFF, 0x85, 0x35, 0xA9, 0x02, 0x85,
                       0x0F, 0xA9, 0x07, 0x85, 0x12, 0xAF, 0x0C, 0xFE, 0x7E, 0x85, 0x15, 0xAF, 0x8C, 0xFE, 0x7E,
                       0x09, 0x20, 0x05, 0x0C, 0x85, 0x14, 0xA9, 0x04, 0x22, 0x8F, 0x1E, 0xC0, 0x22, 0x0A, 0x1F,
                       0xC0, 0x60});
  cart.poke(0xC2CA3B, {0xA6, 0x02, 0xFC, 0x49, 0xCA, 0x22, 0x6D, 0x1E, 0xC0, 0x22, 0x0A, 0x1F, 0xC0, 0x60, 0x4D,
                       0xCA, 0xA4, 0xCA});
  cart.poke(0xC2CA4D, {0xA5, 0x03, 0xD0, 0x40, 0xE6, 0x03, 0xA5, 0x0B, 0x29, 0x0F, 0x8D, 0x00, 0x00, 0xA5, 0x0B,
                       0x29, 0xF0, 0x8D, 0x02, 0x00, 0xC2, 0x20, 0xA9, 0xE2, 0xA9, 0x85, 0x27, 0xA9, 0x80, 0x01,
                       0xAE, 0x00, 0x00, 0xF0, 0x03, 0xA9, 0x00, 0x01, 0xA6, 0x0C, 0xD0, 0x04, 0x49, 0xFF, 0xFF,
                       0x1A, 0x85, 0x1A, 0xA9, 0x00, 0x03, 0xAE, 0x02, 0x00, 0xF0, 0x03, 0xA9, 0x00, 0x05, 0x85,
                       0x1C, 0xE2, 0x20, 0xA9, 0x30, 0x85, 0x1E, 0x60, 0x22, 0x3F, 0x02, 0xC1, 0x22, 0xB4, 0x02,
                       0xC1, 0xA5, 0x2B, 0xF0, 0x06, 0xA9, 0x02, 0x85, 0x02, 0x64, 0x03, 0x60,
                       // $CAA4
                       0xA5, 0x03, 0xD0, 0x23, 0xE6, 0x03, 0xA9, 0x06, 0x85, 0x12, 0xA9, 0x22, 0x85, 0x14, 0x64,
                       0x15, 0xA9, 0x02, 0x22, 0x1F, 0x01, 0xC1, 0xA9, 0x1F, 0x22, 0x06, 0x16, 0xC0, 0x22, 0xF7,
                       0x63, 0xC0, 0xA9, 0x01, 0x22, 0x8F, 0x1E, 0xC0, 0x60, 0xA5, 0x17, 0x10, 0x04, 0xA9, 0x04,
                       0x85, 0x01, 0x20, 0x8D, 0xF0, 0xF0, 0x08, 0xA9, 0x12, 0x20, 0xB1, 0xF3, 0x20, 0x35, 0x02,
                       0x60});
  return cart;
}

class LeapingBomb : public GameFixture {
 protected:
  // Kept so expect_block_equivalence can replay runs on the same cart after load.
  GameCart cart;  // kept for the block equivalence runs

  void SetUp() override {
    GameFixture::SetUp();
    cart = bomb_cart();
    place_substate_targets(cart);
    // Five one-frame animations per set, each with its own first frame, so the animation pointer
    // shows which animation started; own_frame gives the expected address.
    foe_kit::one_frame_animations(cart, kBombSet, 0x00, 5, kBombFrames);
    foe_kit::one_frame_animations(cart, kBlastSet, 0x00, 5, kBlastFrames);
    object_attack_kit::boxes(cart, kBlastSet);
    object_attack_kit::player_damage(cart, kDamage, 0xA900);
    load(cart);
  }
  // Leaves 8-bit widths with D on the bomb, marks the record in use and sets state, substate, step
  // and a fixed position; subtype, link and timers are set by each test afterwards.
  static void place_bomb(uint8_t state, uint8_t substate, uint8_t step) {
    set_widths(1, 1);
    g_cpu.D = kBomb;
    set_object(kBomb, field::kInUse, 3);
    set_object(kBomb, field::kState, state);
    set_object(kBomb, field::kSubstate, substate);
    set_object(kBomb, field::kStep, step);
    set_object16(kBomb, field::kX, 0x0100);
    set_object16(kBomb, field::kY, 0x0080);
  }
};

TEST_F(LeapingBomb, SubtypeAndDirectionChooseTheThrow) {
  // From the cases: a non-zero high nibble of subtype gives y speed $0500, else $0300; a non-zero
  // low nibble gives x magnitude $0100, else $0180; link 0 negates x, so subtype $00 with link 0
  // throws at $FE80 (-$180) and subtype $10 with link 1 at +$0180.
  struct Case {
    uint8_t subtype, link;
    uint16_t x_speed, y_speed;
  } cases[] = {{0x00, 0x00, 0xFE80, 0x0300}, {0x11, 0x40, 0x0100, 0x0500}, {0x01, 0x00, 0xFF00, 0x0300},
               {0x10, 0x01, 0x0180, 0x0500}};
  for (const Case &c : cases) {
    // TEST_F runs SetUp once, so each case calls it again for a freshly loaded cart and RAM.
    SetUp();
    // Shared by the direct run and the equivalence replay, so both start from the same record.
    const auto prepare = [&c] {
      place_bomb(2, 0, 0);
      set_object(kBomb, field::kSubtype, c.subtype);
      set_object(kBomb, field::kLink, c.link);
    };
    prepare();
    EXPECT_EQ(call_near(bank_C2_CA4D_M1X1, 0xC2), 0u);
    EXPECT_EQ(word_at(kBomb + kXSpeed), c.x_speed) << int(c.subtype);
    EXPECT_EQ(word_at(kBomb + kYSpeed), c.y_speed) << int(c.subtype);
    EXPECT_EQ(g_ram[kBomb + kGravity], 0x30);
    EXPECT_EQ(word_at(kBomb + kShape), 0xA9E2);
    EXPECT_EQ(g_ram[kBomb + field::kStep], 1);
    EXPECT_EQ(word_at(kBomb + field::kX), 0x0100) << "no move in the set-up frame";
    EXPECT_EQ(g_ram[0x0000], c.subtype & 0x0F);
    EXPECT_EQ(g_ram[0x0002], c.subtype & 0xF0);
    // The throws differ only in the values stored, which the automatic walk
    // does not tell apart.
    expect_block_equivalence(cart, bank_C2_CA4D_M1X1, 0xC2, prepare, GuestCall::kNear);
  }
  // A separate run through the handler in state 0 checks what the set-up frame writes before the
  // throw routine runs.
  SetUp();
  place_bomb(0, 0, 0);
  set_object(kBomb, field::kLink, 0x40);
  g_ram[0xFE8C] = 0x01;
  EXPECT_EQ(call_near(bank_C2_C9F6_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kBomb + kOamAttr], 0x61) << "the throw's direction mirrors the sprite";
  EXPECT_EQ(g_ram[kBomb + field::kState], 2);
  EXPECT_EQ(g_ram[kBomb + field::kInUse], 3);
  EXPECT_EQ(g_ram[kBomb + kAnimSet] & 0x7F, kBombSet);
  EXPECT_EQ(word_at(kBomb + kAnimPtr), foe_kit::own_frame(kBombFrames, 4)) << "the throw's animation";
}

TEST_F(LeapingBomb, OnlyTheExplosionHurtsAndItHurtsInItsLastFrameToo) {
  struct Case {
    const char *what;
    uint8_t substate, frame_ctrl;
    uint8_t state_after;
    bool hurts;
  } cases[] = {
      {"in flight", 0, 0x80, 2, false},
      {"exploding", 2, 0x00, 2, true},
      {"the explosion's end frame", 2, 0x80, 4, true},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place_bomb(2, c.substate, 1);
    set_object(kBomb, kFrameCtrl, c.frame_ctrl);
    // Every case uses the blast set, whose attack boxes are installed, so only the substate
    // decides whether the player is hit.
    set_object(kBomb, kAnimSet, kBlastSet);
    set_object(kBomb, field::kVisible, 0x81);  // drawn last frame
    // Puts the player within the bomb's attack reach, so a miss can come only from the routine not
    // testing the hit.
    object_attack_kit::attack_reaches(kBomb, -8);
    object_attack_kit::player_hit_neighbours();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(call_near(bank_C2_CA3B_M1X1, 0xC2), 0u);
    // Outside the bomb's own record (checked here where it tells) and the
    // scratch, as the run leaves them: while it explodes only the test's
    // record of the hit on the player, the damage, the player's hit timer
    // and the knock-back.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = kBomb; at < kBomb + 0x50u; ++at) before[at] = g_ram[at];
    std::vector<RamChange> changes;
    if (c.hurts) {
      // The kit's record of the hit, plus 10 - kDamage = 7 hit points, hit timer 6 and knockback
      // $40.
      changes = object_attack_kit::player_hit_record(kBomb);
      changes.insert(changes.end(),
                     {{kPlayerHitPoints, 10 - kDamage}, {kPlayerHitTimer, 6}, {kKnockbackDir, 0x40}});
    }
    expect_ram_changes(before, changes);
    // State 4 only when the explosion reaches its end frame (frame_ctrl $80); the same end flag in
    // flight leaves state 2.
    EXPECT_EQ(g_ram[kBomb + field::kState], c.state_after);
    // Mask $12: damage and both hit timers, no hurt request and no spark;
    // then the knockback away from the bomb, right of the player.
    EXPECT_EQ(g_ram[kPlayerHitPoints], c.hurts ? 10 - kDamage : 10);
    EXPECT_EQ(g_ram[kPlayerHitTimer], c.hurts ? 6 : 0);
    EXPECT_EQ(g_ram[kBomb + kHitTimer], c.hurts ? 6 : 0);
    EXPECT_EQ(g_ram[kKnockbackDir], c.hurts ? 0x40 : 0);
    EXPECT_EQ(g_ram[kPlayerDrawMode], 0);
    EXPECT_EQ(g_ram[pool::kSmall], 0);
    // The stack is back at its entry value, so no call left bytes behind.
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

// From step 0 in substate 2, one call sets up the explosion: step 1, blast animation 1, attribute
// $22, a small-pool object of type 1 subtype 2, sound $1F and the timed effect's two bytes.
TEST_F(LeapingBomb, ExplosionSetUpSpawnsSoundsAndStartsTheTimedEffect) {
  place_bomb(2, 2, 0);
  EXPECT_EQ(call_near(bank_C2_CAA4_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kBomb + field::kStep], 1);
  EXPECT_EQ(g_ram[kBomb + kAnimSet] & 0x7F, kBlastSet);
  EXPECT_EQ(word_at(kBomb + kAnimPtr), foe_kit::own_frame(kBlastFrames, 1)) << "the explosion's animation";
  EXPECT_EQ(g_ram[kBomb + kOamAttr], 0x22);
  EXPECT_EQ(g_ram[pool::kSmall + field::kType], 1);
  EXPECT_EQ(g_ram[pool::kSmall + field::kSubtype], 2);
  EXPECT_EQ(g_ram[0x0B52], 0x1F) << "sound $1F queued";
  EXPECT_EQ(g_ram[0x1ECE], 0x3C);
  EXPECT_EQ(g_ram[0x1ED7], 1);
}

// Indexes 1 and 3 call their bodies and return, so the routine goes on and ticks the frame timer
// from 5 to 4; index 4's body drops its return address and returns to the routine's caller, so the
// tick is skipped while S still ends at entry.
TEST_F(LeapingBomb, SubstateCallTakesItsTwoRoutinesAndSendsEveryOtherIndexLive) {
  struct Case {
    uint8_t substate;
    bool ticked;
  } cases[] = {{1, true}, {3, true}, {4, false}};
  for (const Case &c : cases) {
    SetUp();
    place_bomb(2, c.substate, 1);
    set_object(kBomb, kFrameTimer, 5);
    EXPECT_EQ(call_near(bank_C2_CA3B_M1X1, 0xC2), 0u) << int(c.substate);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_ram[kBomb + kFrameTimer], c.ticked ? 4 : 5) << int(c.substate) << ": an unwinding call skips the rest";
    if (c.substate == 1) {
      EXPECT_EQ(word_at(kReturnSeen), 0xCA3F) << "the JSR's return bytes";
    }
    if (c.substate == 3) {
      EXPECT_EQ(g_ram[0x1F42], 1);
    }
  }
}

// BackgroundFixture supplies write_map, place_tile and the collision tables; the cart is built
// inside the test.
class BombAgainstAWall : public BackgroundFixture {};

TEST_F(BombAgainstAWall, ExplodesAtTheEndOfItsFirstFlightFrameAndYieldsWhereTheGuestWould) {
  // The collision test's shape at the bomb's $A9E2, and a wall 4 pixels right of it.
  cart = bomb_cart();
  // Placed at $A9E2, the word the throw's set-up stores as the bomb's shape.
  cart.poke(0xC0A9E2, {0x02, 0xF8, 0x06, 0x08, 0x03});
  background::set_response(cart, background::kWallTable, 2, background::kHorizontalSnap);
  load(cart);
  const auto prepare = [this] {
    write_map();
    set_widths(1, 1);
    g_cpu.D = kBomb;
    set_object(kBomb, field::kInUse, 3);
    set_object(kBomb, field::kState, 2);
    set_object(kBomb, field::kStep, 0);
    // A non-zero link gives a positive x speed, toward the wall on the right.
    set_object(kBomb, field::kLink, 1);
    set_object16(kBomb, field::kX, 0x0208);
    set_object16(kBomb, field::kY, 0x02FE);
    set_object16(kCameraX, 0, 0x0180);
    set_object16(kCameraY, 0, 0x0280);
  };
  // The wall tile at x $020C, 4 pixels right of the bomb at $0208.
  place_tile(0x020C, 0x02F5, 1, 0x0100, 0x82);
  prepare();
  EXPECT_EQ(call_near(bank_C2_C9F6_M1X1, 0xC2), 0u);  // the set-up frame
  EXPECT_EQ(g_ram[kBomb + field::kSubstate], 0);
  // The first flight frame finds contact and moves to substate 2 with step 0, so the explosion's
  // set-up runs on the next call.
  EXPECT_EQ(call_near(bank_C2_C9F6_M1X1, 0xC2), 0u);  // the first flight frame
  EXPECT_NE(g_ram[kBomb + kContact], 0);
  EXPECT_EQ(g_ram[kBomb + field::kSubstate], 2);
  EXPECT_EQ(g_ram[kBomb + field::kStep], 0);

  // Starts from step 1 so the replay walks the flight path, not the set-up.
  const auto flying = [&] {
    prepare();
    set_object(kBomb, field::kStep, 1);
  };
  const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C2_C9F6_M1X1, 0xC2, flying, GuestCall::kNear);
  // $CA3F + 1 is the point just after the table call returns; the list checks the walk yielded
  // inside the flight body and around that call.
  for (const uint32_t block : {0xC2CA3B, 0xC2CA3F + 1, 0xC2CA4D, 0xC2CA91, 0xC2CA95, 0xC2CA99, 0xC2CA44, 0xC2CA48})
    EXPECT_TRUE(at.count(block)) << std::hex << block;
  // Our guest code holds every call the routines rely on.
  recomp_site_check_run();
  for (const uint32_t routine : {0xC2C9F6, 0xC2CA0C, 0xC2CA3B, 0xC2CA4D, 0xC2CAA4})
    EXPECT_FALSE(recomp_site_check_handed_over(routine)) << std::hex << routine;
  recomp_site_check_reset();
}

}  // namespace
