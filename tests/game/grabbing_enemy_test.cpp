/*
 * Tests the grabbing enemy's handler at $C2:E715, which dispatches on the enemy's state through
 * its state table. In state 0 it catches the player: it places the enemy and the held player,
 * turns the player and starts the catch animation. In state 2 it waits for that animation to end.
 * In state 4 it drains a hit point every sixteenth pass and counts input events towards an escape.
 * It releases or defeats the player and then removes itself. The fixture adds the enemy's guest
 * code, the held-state and input services, a draw counter, hold offset rows for player type 3 and
 * the animation scripts of set $53 to the enemy cartridge. Each test places the enemy and player,
 * runs single passes and checks fields or exact RAM changes. Bytes beside every stored word are
 * marked so that a store of the wrong width shows.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "game/game_routines.h"
#include "stage_object_kit.h"
#include "support/guest_code.h"

namespace {

using namespace stage_object_kit;

// Offsets within the enemy's record.
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kTileBase = 0x15, kDrainTimer = 0x1A,
                  kEscapeCount = 0x1B, kDrainCount = 0x1E, kHitPoints = 0x35;
// The player's record fields and the globals the handler touches; kLiveWordRuns counts the runs of
// the stubs placed past the state table.
constexpr uint16_t kPlayerX = 0x0C05, kPlayerY = 0x0C08, kPlayerType = 0x0C0A, kPlayerAttr = 0x0C14,
                   kPlayerHitAttackId = 0x0C30, kPlayerHitPoints = 0x0C35, kKnockbackDir = 0x0C4B,
                   kHoldMarker = 0x0C6A, kHeldInput = 0x0C40, kPressedInput = 0x0C42, kFirstMainHitPoints = 0x17B5,
                   kEnemyTally = 0x0BAD, kHoldActive = 0x0B9A, kSoundEnd = 0x0B50, kSoundCommand = 0x0B52, kLiveWordRuns = 0x1F40;
// The enemy's position, which place keeps near the camera.
constexpr uint16_t kEnemyX = 0x0200, kEnemyY = 0x0180;
// Animation set $53's scripts as place_script lays them out in bank $C7.
constexpr uint16_t kCatchScript = 0x1000, kReleaseScript = 0x100C;

// Our guest code of the grabbing enemy, $C2:E715-$C2:E8B0, its state table included.
void grabber_code(GameCart &cart) {
  // The handler and its state table, placed byte for byte at their guest addresses so translated,
  // interpreted and yielding runs read the same code.
  cart.poke(0xC2E715, {0xA5, 0x01, 0xC9, 0x04, 0xD0, 0x55, 0xAD, 0x6A, 0x0C, 0xD0, 0x14, 0xA9, 0x06, 0x85, 0x01, 0xAD,
                       0x14, 0x0C, 0x29, 0x40, 0x8D, 0x4B, 0x0C, 0xA9, 0x03, 0x22, 0x8F, 0x1E, 0xC0, 0x80, 0x3C, 0xA5,
                       0x1A, 0x29, 0x0F, 0x3A, 0x85, 0x1A, 0xD0, 0x33, 0xAD, 0xB5, 0x17, 0xC9, 0x40, 0x10, 0x03, 0xEE,
                       0xB5, 0x17, 0xA9, 0x2A, 0x22, 0x06, 0x16, 0xC0, 0xA9, 0x01, 0x22, 0x9E, 0x1B, 0xC1, 0xAD, 0x35,
                       0x0C, 0xF0, 0x08, 0xC6, 0x1E, 0xD0, 0x14, 0x22, 0x54, 0x1B, 0xC1, 0xA9, 0x06, 0x85, 0x01, 0x64,
                       0x02, 0x64, 0x03, 0xAD, 0x14, 0x0C, 0x29, 0x40, 0x8D, 0x4B, 0x0C, 0xA6, 0x01, 0xFC, 0x7E, 0xE7,
                       0x22, 0x6D, 0x1E, 0xC0, 0x22, 0x0A, 0x1F, 0xC0, 0x60, 0x86, 0xE7, 0x70, 0xE8, 0x7D, 0xE8, 0xA9,
                       0xE8});
  // The state routines follow at their own addresses, each one reached through the state table.
  cart.poke(0xC2E786, {0xA9, 0x10, 0x85, 0x1E, 0x22, 0x31, 0x1B, 0xC1, 0xA9, 0x02, 0x85, 0x01, 0x64, 0x02, 0x64, 0x03,
                       0x85, 0x0F, 0xA9, 0x53, 0x85, 0x12, 0xAF, 0x7C, 0xFE, 0x7E, 0x85, 0x15, 0xAF, 0xFC, 0xFE, 0x7E,
                       0x09, 0x20, 0x05, 0x14, 0x85, 0x14, 0x29, 0x40, 0xF0, 0x07, 0xA9, 0x40, 0x1C, 0x14, 0x0C, 0x80,
                       0x05, 0xA9, 0x40, 0x0C, 0x14, 0x0C, 0xAD, 0x0A, 0x0C, 0x0A, 0x0A, 0xAA, 0xA4, 0x0B, 0xA5, 0x35,
                       0xD0, 0x39, 0x24, 0x14, 0x50, 0x13, 0xC2, 0x20, 0xA5, 0x05, 0x18, 0x79, 0xF1, 0xAB, 0x85, 0x05,
                       0x18, 0x7D, 0xC9, 0xAB, 0x8D, 0x05, 0x0C, 0x80, 0x11, 0xC2, 0x20, 0xA5, 0x05, 0x18, 0x79, 0xF7,
                       0xAB, 0x85, 0x05, 0x18, 0x7D, 0xDD, 0xAB, 0x8D, 0x05, 0x0C, 0xA5, 0x08, 0x18, 0x69, 0x07, 0x00,
                       0x85, 0x08, 0x18, 0x7D, 0xCB, 0xAB, 0x8D, 0x08, 0x0C, 0x80, 0x37, 0x24, 0x14, 0x50, 0x13, 0xC2,
                       0x20, 0xA5, 0x05, 0x18, 0x69, 0x0A, 0x00, 0x85, 0x05, 0x18, 0x7D, 0xC9, 0xAB, 0x8D, 0x05, 0x0C,
                       0x80, 0x11, 0xC2, 0x20, 0xA5, 0x05, 0x38, 0xE9, 0x0A, 0x00, 0x85, 0x05, 0x18, 0x7D, 0xDD, 0xAB,
                       0x8D, 0x05, 0x0C, 0xA5, 0x08, 0x38, 0xE9, 0x2F, 0x00, 0x85, 0x08, 0x18, 0x7D, 0xCB, 0xAB, 0x8D,
                       0x08, 0x0C, 0xE2, 0x20, 0xA9, 0x02, 0x22, 0x8F, 0x1E, 0xC0, 0x60});
  cart.poke(0xC2E870, {0xA5, 0x17, 0x10, 0x08, 0xA9, 0x04, 0x85, 0x01, 0x64, 0x02, 0x64, 0x03, 0x60});
  cart.poke(0xC2E87D, {0xA5, 0x03, 0xD0, 0x08, 0xE6, 0x03, 0xA9, 0x1F, 0x85, 0x1B, 0x85, 0x1A, 0x22, 0x88, 0x07, 0xC1,
                       0xF0, 0x04, 0xC6, 0x1B, 0xF0, 0x01, 0x60, 0xA9, 0x06, 0x85, 0x01, 0x64, 0x02, 0x64, 0x03, 0xAD,
                       0x14, 0x0C, 0x29, 0x40, 0x8D, 0x4B, 0x0C, 0x22, 0x54, 0x1B, 0xC1, 0x60});
  cart.poke(0xC2E8A9, {0xEE, 0xAD, 0x0B, 0x22, 0x4E, 0x08, 0xC1, 0x60});
}

class GrabbingEnemy : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    grabber_code(cart);
    guest_code::held_state(cart);
    guest_code::input_query(cart);
    count_draws(cart);
    // Player type 3: row 12 of hold_offset_table.
    cart.poke16(0xC0ABC9 + 12, 0x0011);
    cart.poke16(0xC0ABCB + 12, 0xFFF0);
    cart.poke16(0xC0ABDD + 12, 0xFFEB);
    // At offset 2, the table placement shifts the enemy by +3 facing right and by -5 ($FFFB)
    // facing left.
    cart.poke16(0xC0ABF1 + 2, 0x0003);
    cart.poke16(0xC0ABF7 + 2, 0xFFFB);
    // The words past the state table that X = 3 and X = 8 read: INC $1F40 / RTS at each.
    cart.poke(0xC27DE8, {0xEE, 0x40, 0x1F, 0x60});
    cart.poke(0xC210A9, {0xEE, 0x40, 0x1F, 0x60});
    // Animation 2 is the catch: a frame of 3 ticks, then an end frame with control $80. Animation
    // 3 is the release, that end frame alone.
    place_script(0x53, 2, {{3, 0x00}, {0x40, 0x80}});
    place_script(0x53, 3, {{0x40, 0x80}});
  }
  // A grabbing enemy in `state`; the player held, at 20 hit points, facing right.
  static void place(uint8_t state, uint8_t hit_points = 0, uint8_t attr = 0x40) {
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, field::kState, state);
    set_object(kObject, field::kSubtype, 2);
    set_object(kObject, kHitPoints, hit_points);
    set_object(kObject, kOamAttr, attr);
    set_object(kObject, kDrainCount, 0x10);
    set_object16(kObject, field::kX, kEnemyX);
    set_object16(kObject, field::kY, kEnemyY);
    set_object(kObject, kAnimSet, 0x53);
    g_ram[kPlayerType] = 3;
    g_ram[kPlayerHitPoints] = 20;
    g_ram[kPlayerAttr] = 0x40;
    // The hold marker is set only for state 4, whose pass releases the enemy at once when it finds
    // the marker clear.
    g_ram[kHoldMarker] = state == 4 ? 1 : 0;
    camera_near(kEnemyX, kEnemyY);
  }
  static void pad_event(bool on) {
    // An event needs both the held and the pressed input word non-zero.
    g_ram[kHeldInput] = on ? 1 : 0;
    g_ram[kPressedInput] = on ? 1 : 0;
  }
  // One pass runs the handler as the object loop would, including its tick and drawing.
  static uint32_t pass() { return run_handler(bank_C2_E715_M1X1); }
  // The bytes on both sides of each address, each non-zero and its own.
  static void mark_neighbours(std::initializer_list<uint16_t> addresses) {
    // The values run $5A, $5B, ... so every marked byte is non-zero and different from the rest.
    uint8_t value = 0x5A;
    for (const uint16_t at : addresses) {
      g_ram[at - 1] = value++;
      g_ram[at + 1] = value++;
    }
  }
};

TEST_F(GrabbingEnemy, CatchPlacesEnemyAndPlayerByHitPointsAndFacing) {
  struct Case {
    const char *what;
    uint8_t hit_points, attr;
    uint16_t enemy_x, enemy_y, player_x;
    uint8_t player_facing;
  } cases[] = {
      {"table placement, facing right", 0, 0x40, kEnemyX + 3, kEnemyY + 7, kEnemyX + 3 + 0x11, 0x00},
      {"table placement, facing left", 0, 0x00, kEnemyX - 5, kEnemyY + 7, kEnemyX - 5 - 0x15, 0x40},
      {"fixed placement, facing right", 5, 0x40, kEnemyX + 10, kEnemyY - 47, kEnemyX + 10 + 0x11, 0x00},
      {"fixed placement, facing left", 5, 0x00, kEnemyX - 10, kEnemyY - 47, kEnemyX - 10 - 0x15, 0x40},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(0, c.hit_points, c.attr);
    // The player starts facing the other way, so the turn shows in bit 6.
    g_ram[kPlayerAttr] = c.player_facing ^ 0x40;  // the opposite of the result
    g_ram[0xFEFC] = 0x01;
    g_ram[0xFE7C] = 0x66;
    // The bytes beside the player's and the enemy's placed words and the
    // player's attribute, non-zero: a store of the wrong width shows.
    g_ram[kPlayerX - 1] = 0x5A;
    g_ram[kPlayerY - 1] = 0x5B;
    g_ram[kPlayerAttr - 1] = 0x5C;
    g_ram[kPlayerAttr + 1] = 0x5D;
    set_object(kObject, field::kXFrac, 0x5E);
    set_object(kObject, field::kYFrac, 0x5F);
    // The accumulator's high byte is $A5, so an 8-bit value stored as a word would write $A5
    // beside it.
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    const std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(obj16(field::kX), c.enemy_x);
    EXPECT_EQ(obj16(field::kY), c.enemy_y);
    EXPECT_EQ(word_at(kPlayerX), c.player_x);
    EXPECT_EQ(word_at(kPlayerY), uint16_t(c.enemy_y - 0x10));
    EXPECT_EQ(ram(kPlayerAttr) & 0x40, c.player_facing);
    EXPECT_EQ(obj(field::kState), 2);
    EXPECT_EQ(obj(kDrainCount), 0x10);
    EXPECT_EQ(obj(field::kDrawMode), 2);
    EXPECT_EQ(obj(kAnimSet) & 0x7F, 0x53);
    EXPECT_EQ(obj(kTileBase), 0x66);
    // The attribute keeps its facing bit and gains $21, bit 0 from $FEFC and bit 5 set by the
    // handler.
    EXPECT_EQ(obj(kOamAttr), c.attr | 0x21);
    EXPECT_EQ(obj16(kAnimPtr), kCatchScript);
    EXPECT_EQ(ram(kHoldMarker), 1) << "the player is held";
    // The player's substate becomes 8.
    EXPECT_EQ(ram(pool::kPlayer + 2), 8);
    EXPECT_EQ(ram(kDraws), 1) << "ticked and drawn in the same pass";
    // The enemy placed, caught and animated; the player placed, turned and
    // held (state 4, substate 8, step 0, no body box, the held flags).
    const uint16_t player_y = uint16_t(c.enemy_y - 0x10);
    // Each byte not listed must equal its snapshot value.
    expect_ram_changes(before, {{kObject + field::kState, 2},
                                {kObject + field::kSubstate, 0},
                                {kObject + field::kStep, 0},
                                {kObject + field::kX, uint8_t(c.enemy_x)},
                                {kObject + field::kX + 1u, uint8_t(c.enemy_x >> 8)},
                                {kObject + field::kY, uint8_t(c.enemy_y)},
                                {kObject + field::kY + 1u, uint8_t(c.enemy_y >> 8)},
                                {kObject + field::kVisible, 0x81},
                                {kObject + field::kDrawMode, 2},
                                {kObject + kAnimPtr, uint8_t(kCatchScript)},
                                {kObject + kAnimPtr + 1u, uint8_t(kCatchScript >> 8)},
                                {kObject + kAnimSet, obj(kAnimSet)},
                                {kObject + 0x13u, obj(0x13)},
                                {kObject + kOamAttr, uint8_t(c.attr | 0x21)},
                                {kObject + kTileBase, 0x66},
                                {kObject + 0x16u, obj(0x16)},
                                {kObject + 0x17u, obj(0x17)},
                                {kObject + 0x19u, obj(0x19)},
                                {kObject + kDrainCount, 0x10},
                                {kPlayerX, uint8_t(c.player_x)},
                                {kPlayerX + 1u, uint8_t(c.player_x >> 8)},
                                {kPlayerY, uint8_t(player_y)},
                                {kPlayerY + 1u, uint8_t(player_y >> 8)},
                                {kPlayerAttr, c.player_facing},
                                {pool::kPlayer + field::kState, 4},
                                {pool::kPlayer + field::kSubstate, 8},
                                {pool::kPlayer + field::kStep, 0},
                                {pool::kPlayer + 0x34u, 0},
                                {pool::kPlayer + 0x50u, 0},
                                {pool::kPlayer + 0x51u, 1},
                                {kHoldMarker, 1},
                                {kHoldActive, 1},
                                {kDraws, 1}});
  }
}

TEST_F(GrabbingEnemy, WaitsForTheCatchAnimationsEnd) {
  place(2);
  // A frame timer of 1 runs out on this pass's tick, which comes after the state check, so the
  // state changes only on the next pass.
  set_object(kObject, 0x16, 1);
  set_object16(kObject, kAnimPtr, kCatchScript);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kState), 2) << "the end frame is reached by this pass's tick, after the state";
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kState), 4);
}

TEST_F(GrabbingEnemy, DrainsEverySixteenthPassAndRaisesTheFirstRecordUpToForty) {
  struct Case {
    uint8_t first_before, first_after;
  } cases[] = {{0x3F, 0x40}, {0x40, 0x40}, {0xBF, 0xBF}, {0xC5, 0xC6}, {0xFF, 0x00}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.first_before));
    place(4);
    // A drain timer of 1 counts down to 0 in this pass, so the drain comes before the struggle is
    // set up.
    set_object(kObject, kDrainTimer, 0x01);
    g_ram[kFirstMainHitPoints] = c.first_before;
    // The bytes beside the first record's and the player's hit points,
    // non-zero: a store of the wrong width shows.
    mark_neighbours({kFirstMainHitPoints, kPlayerHitPoints});
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(ram(kPlayerHitPoints), 19) << "a timer of 1 drains at once, before the set-up";
    EXPECT_EQ(ram(kFirstMainHitPoints), c.first_after);
    EXPECT_EQ(ram(kSoundCommand), 0x2A);
    EXPECT_EQ(obj(kDrainCount), 0x0F);
    EXPECT_EQ(obj(kDrainTimer), 0x1F) << "then the struggle sets up";
    EXPECT_EQ(obj(kEscapeCount), 0x1F);
    EXPECT_EQ(obj(field::kStep), 1);
    // The drain: the first record's hit points, the sound and the player's
    // hit point with its held flag; the struggle set up, the animation
    // ticked (its frame timer from 0) and drawn. The scratch is the damage
    // service's.
    before[0x0000] = g_ram[0x0000];
    expect_ram_changes(before, {{kFirstMainHitPoints, c.first_after},
                                {kSoundCommand, 0x2A},
                                {kSoundCommand + 1u, ram(kSoundCommand + 1)},
                                {kSoundEnd, 2},
                                {kPlayerHitPoints, 19},
                                {pool::kPlayer + 0x51u, 1},
                                {kObject + field::kStep, 1},
                                {kObject + field::kVisible, 0x81},
                                {kObject + 0x16u, 0xFF},
                                {kObject + kDrainTimer, 0x1F},
                                {kObject + kEscapeCount, 0x1F},
                                {kObject + kDrainCount, 0x0F},
                                {kDraws, 1}});
  }
}

TEST_F(GrabbingEnemy, SixteenthDrainReleasesAndRemovesInThatPass) {
  place(4);
  int passes = 0;
  // The pass cap keeps a handler that never removes itself from looping the test for ever.
  while (obj(field::kInUse) && passes < 400) {
    EXPECT_EQ(pass(), 0u);
    ++passes;
  }
  // Sixteen drains take the player from 20 to 4 hit points, and the sixteenth one releases the
  // player and removes the enemy in that pass.
  EXPECT_EQ(passes, 1 + 255) << "the set-up pass, then 255 passes of state 4";
  EXPECT_EQ(ram(kPlayerHitPoints), 20 - 16);
  EXPECT_EQ(ram(kHoldMarker), 0);
  EXPECT_EQ(ram(kPlayerHitAttackId), 0x80) << "released";
  EXPECT_EQ(ram(kEnemyTally), 1);
  EXPECT_EQ(ram(kKnockbackDir), 0x40);
}

TEST_F(GrabbingEnemy, DefeatingDrainRemovesWithoutTheRelease) {
  place(4);
  set_object(kObject, kDrainTimer, 0x01);
  // With one hit point left, the first drain defeats the player, putting the player into state 6.
  g_ram[kPlayerHitPoints] = 1;
  // The bytes beside the knock-back direction and the tally non-zero (the
  // release would store to the first and the last): a store of the wrong
  // width shows.
  mark_neighbours({kKnockbackDir, kEnemyTally});
  g_cpu.A = 0xA500;  // the accumulator's unused high byte
  std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(ram(kPlayerHitPoints), 0);
  EXPECT_EQ(ram(pool::kPlayer + 1), 6) << "defeated";
  EXPECT_EQ(ram(kPlayerHitAttackId), 0) << "no release";
  EXPECT_EQ(obj(field::kInUse), 0);
  EXPECT_EQ(ram(kEnemyTally), 1);
  // The drain defeats the player (hit points 0, state 6, the hold flags
  // cleared, the held flag kept), the knock-back direction from the
  // player's facing, the tally; the record, deleted by its service, and the
  // damage service's scratch as the run leaves them.
  before[0x0000] = g_ram[0x0000];
  // The deleting service rewrites the record's $50 bytes, so they are taken from after the run.
  for (uint8_t i = 0; i < 0x50; ++i) before[kObject + i] = g_ram[kObject + i];
  expect_ram_changes(before, {{kFirstMainHitPoints, 1},
                              {kSoundCommand, 0x2A},
                              {kSoundCommand + 1u, ram(kSoundCommand + 1)},
                              {kSoundEnd, 2},
                              {kPlayerHitPoints, 0},
                              {pool::kPlayer + field::kState, 6},
                              {pool::kPlayer + field::kSubstate, 0},
                              {pool::kPlayer + field::kStep, 0},
                              {pool::kPlayer + 0x51u, 1},
                              {kHoldMarker, 0},
                              {kHoldActive, 0},
                              {kKnockbackDir, 0x40},
                              {kEnemyTally, 1},
                              {kDraws, 1}});
}

TEST_F(GrabbingEnemy, ThirtyFirstInputEventReleasesAndTheNextPassRemoves) {
  place(4);
  pad_event(true);
  // Each of the 30 passes counts an event, taking the escape count from $1F down to 1.
  for (int event = 1; event < 31; ++event) EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kEscapeCount), 1);
  EXPECT_EQ(ram(kPlayerHitPoints), 19) << "the drain of pass 16 counted beside the event";
  // The player's fields beside those the release stores to, non-zero: a
  // store of the wrong width shows.
  for (const uint8_t i : {0x2F, 0x31, 0x49, 0x4E, 0x53, 0x55, 0x63, 0x66}) g_ram[pool::kPlayer + i] = uint8_t(0x50 + i);
  g_cpu.A = 0xA500;  // the accumulator's unused high byte
  std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(pass(), 0u);
  // The escape: state 6, the knock-back direction from the player's
  // facing, the player released; the drain countdown ticked, the animation
  // ticked and drawn.
  expect_ram_changes(before, {{kObject + field::kState, 6},
                              {kObject + field::kSubstate, 0},
                              {kObject + field::kStep, 0},
                              {kObject + kDrainTimer, obj(kDrainTimer)},
                              {kObject + kEscapeCount, 0},
                              {kObject + 0x16u, obj(0x16)},
                              {kKnockbackDir, 0x40},
                              {kPlayerHitAttackId, 0x80},
                              {pool::kPlayer + 0x4Cu, 4},
                              {pool::kPlayer + 0x4Au, 4},
                              {pool::kPlayer + field::kStep, 0},
                              {pool::kPlayer + 0x51u, 0},
                              {pool::kPlayer + 0x4Fu, 0},
                              {pool::kPlayer + 0x54u, 0},
                              {pool::kPlayer + 0x64u, 0},
                              {pool::kPlayer + 0x65u, 0},
                              {kHoldMarker, 0},
                              {kHoldActive, 0},
                              {kDraws, ram(kDraws)}});
  EXPECT_EQ(obj(field::kState), 6);
  EXPECT_EQ(ram(kHoldMarker), 0);
  EXPECT_EQ(ram(kPlayerHitAttackId), 0x80);
  EXPECT_EQ(obj(field::kInUse), 1);
  // The escape leaves the enemy in use in state 6; the next pass removes it and raises the tally.
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kInUse), 0);
  EXPECT_EQ(ram(kEnemyTally), 1);
}

TEST_F(GrabbingEnemy, FreedByOtherCodeStartsAnimationThreeAndRemovesAtOnce) {
  place(4);
  // The marker cleared by other code and the player facing left: animation 3 starts, the record is
  // removed in the same pass and the knock-back direction is 0.
  g_ram[kHoldMarker] = 0;
  g_ram[kPlayerAttr] = 0x00;
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj16(kAnimPtr), kReleaseScript) << "animation 3";
  EXPECT_EQ(obj(field::kInUse), 0);
  EXPECT_EQ(ram(kEnemyTally), 1);
  EXPECT_EQ(ram(kKnockbackDir), 0x00);
  EXPECT_EQ(ram(kPlayerHitAttackId), 0) << "no release call";
  EXPECT_EQ(obj(field::kVisible), 0x81) << "the visibility test ran on the cleared record";
  EXPECT_EQ(ram(kDraws), 1);
}

TEST_F(GrabbingEnemy, StateCallOutsideTheTableRunsTheLiveWordInTheInterpreter) {
  // Both states index past the table; the handler still ticks, draws and returns with S at its
  // entry value.
  for (const uint8_t state : {uint8_t(3), uint8_t(8)}) {
    SetUp();
    SCOPED_TRACE(int(state));
    place(state);
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(ram(kLiveWordRuns), 1);
    EXPECT_EQ(ram(kDraws), 1) << "then the tick and the drawing";
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

TEST_F(GrabbingEnemy, YieldAtEveryBlockResumesToTheSameEnd) {
  // A sixteenth drain with the first record at $10 passes through the drain, the raise and the
  // release.
  const auto released = expect_handler_equivalence(bank_C2_E715_M1X1, [] {
    place(4);
    set_object(kObject, kDrainTimer, 0x01);
    set_object(kObject, kDrainCount, 0x01);
    g_ram[kFirstMainHitPoints] = 0x10;
    g_cpu.D = kObject;
  });
  for (const uint32_t block : {0xC2E715, 0xC2E71B, 0xC2E734, 0xC2E73D, 0xC2E744, 0xC2E747, 0xC2E74D, 0xC2E753,
                               0xC2E758, 0xC2E75C, 0xC2E760, 0xC2E770, 0xC2E8A9, 0xC2E8B0, 0xC2E775, 0xC2E779,
                               0xC2E77D})
    EXPECT_TRUE(released.count(block)) << std::hex << block;
  // At $40 the first record's hit points stay: the branch past the raise is taken.
  const auto full = expect_handler_equivalence(bank_C2_E715_M1X1, [] {
    place(4);
    set_object(kObject, kDrainTimer, 0x01);
    g_ram[kFirstMainHitPoints] = 0x40;
    g_cpu.D = kObject;
  });
  // Block $C2:E744 is the raise, skipped when the first record is at $40.
  EXPECT_FALSE(full.count(0xC2E744));
  // A struggle with one escape left and an input event passes through the escape blocks.
  const auto struggled = expect_handler_equivalence(bank_C2_E715_M1X1, [] {
    place(4);
    set_object(kObject, kDrainTimer, 0x01);
    set_object(kObject, field::kStep, 1);
    set_object(kObject, kEscapeCount, 1);
    pad_event(true);
    g_cpu.D = kObject;
  });
  for (const uint32_t block : {0xC2E87D, 0xC2E889, 0xC2E88D, 0xC2E88F, 0xC2E894, 0xC2E8A8})
    EXPECT_TRUE(struggled.count(block)) << std::hex << block;
  // The cleared marker takes the freed path.
  const auto freed = expect_handler_equivalence(bank_C2_E715_M1X1, [] {
    place(4);
    g_ram[kHoldMarker] = 0;
    g_cpu.D = kObject;
  });
  for (const uint32_t block : {0xC2E720, 0xC2E732}) EXPECT_TRUE(freed.count(block)) << std::hex << block;
  // Both catch placements, table and fixed, must end alike when yielding.
  for (const uint8_t hit_points : {uint8_t(0), uint8_t(5)}) {
    expect_handler_equivalence(bank_C2_E715_M1X1, [hit_points] {
      place(0, hit_points, 0x00);
      g_cpu.D = kObject;
    });
  }
  expect_sites_hold({0xC2E715, 0xC2E786, 0xC2E87D, 0xC2E8A9});
}

}  // namespace
