#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "support/enemy_kit.h"
#include "support/object_attack_kit.h"

namespace {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kY = 0x08, kTimer = 0x0B, kDrop = 0x0C,
                  kVisible = 0x0E, kYSpeed = 0x1C, kPushPause = 0x1F, kFoundLeft = 0x21, kPrevY = 0x25,
                  kPlayerContact = 0x2E;
constexpr uint8_t kRiderContact[3] = {0x2F, 0x29, 0x2A};
constexpr uint16_t kFallCount = 0x0BAE, kPlayerY = 0x0C08, kPlayerType = 0x0C0A, kOverlapX = 0x0008,
                   kOverlapY = 0x000A, kSoundCommand = 0x0B52, kEffectFrames = 0x1ECE, kEffectParam = 0x1ECF,
                   kPlayerHitPoints = 0x0C35, kPlayerHitTimer = 0x0C36, kPlayerKnockback = 0x0C4B,
                   kPlayerCooldown = 0x0C4C;
constexpr uint16_t kOthers[4] = {0x17D0, 0x1820, 0x1870, 0x18C0};
constexpr uint32_t kCrushHeights = 0xC0ABB6;
constexpr uint8_t kAnimPtr = 0x10;
constexpr uint16_t kFrames = 0xA000;  // each animation of the block's set $4F a first frame of its own

// Our guest code of the falling block $C2:DF40-$C2:E168, its tables included.
void falling_block_code(GameCart &cart) {
  cart.poke(0xC2DF40, {0xA6, 0x01, 0x7C, 0x45, 0xDF});
  cart.poke(0xC2DF45, {0x4B, 0xDF, 0x7F, 0xDF, 0xCF, 0xE0});
  cart.poke(0xC2DF4B, {0xA9, 0x04, 0x85, 0x00, 0xA9, 0x02, 0x85, 0x01, 0xA9, 0xFF, 0x85, 0x35, 0xA9, 0x06, 0x85,
                      0x0F, 0xA9, 0x4F, 0x85, 0x12, 0x64, 0x18, 0x64, 0x1F, 0xAF, 0x77, 0xFE, 0x7E, 0x85, 0x15,
                      0xAF, 0xF7, 0xFE, 0x7E, 0x09, 0x20, 0x85, 0x14, 0xA9, 0x00, 0x22, 0x8F, 0x1E, 0xC0, 0xC2,
                      0x20, 0xA9, 0xB2, 0xAB, 0x85, 0x27, 0x60});
  cart.poke(0xC2DF7F, {0xA6, 0x02, 0xFC, 0x89, 0xDF, 0x22, 0x0A, 0x1F, 0xC0, 0x60});
  cart.poke(0xC2DF89, {0x8F, 0xDF, 0xB6, 0xDF, 0xC8, 0xE0});
  cart.poke(0xC2DF8F, {0xA5, 0x03, 0xD0, 0x16, 0xC2, 0x20, 0xA5, 0x08, 0x3A, 0x85, 0x08, 0xC9, 0xD0, 0x00, 0xE2,
                      0x20, 0xB0, 0x12, 0xE6, 0x03, 0xA9, 0x80, 0x85, 0x0B, 0x80, 0x0A, 0xC6, 0x0B, 0xD0, 0x06,
                      0xA9, 0x02, 0x85, 0x02, 0x64, 0x03, 0x4C, 0xCF, 0xE0});
  cart.poke(0xC2DFB6, {0xA6, 0x03, 0x7C, 0xBB, 0xDF});
  cart.poke(0xC2DFBB, {0xC1, 0xDF, 0xD8, 0xDF, 0xBD, 0xE0});
  cart.poke(0xC2DFC1, {0x20, 0x2C, 0xF1, 0xA9, 0x02, 0x85, 0x03, 0xEE, 0xAE, 0x0B, 0xA9, 0x40, 0x85, 0x1E, 0xC2,
                      0x20, 0x64, 0x1A, 0x64, 0x1C, 0x4C, 0xCF, 0xE0});
  cart.poke(0xC2DFD8, {0x20, 0xCF, 0xE0, 0x22, 0x3F, 0x02, 0xC1, 0xC2, 0x20, 0xA5, 0x08, 0x38, 0xE5, 0x25, 0x85,
                      0x0C, 0xE2, 0x20, 0xA5, 0x2E, 0xF0, 0x48, 0x89, 0x02, 0xF0, 0x0F, 0xC2, 0x20, 0xAD, 0x08,
                      0x0C, 0x18, 0x65, 0x0C, 0x8D, 0x08, 0x0C, 0xE2, 0x20, 0x80, 0x35, 0xAD, 0x0A, 0x00, 0xC9,
                      0x08, 0x90, 0x2E, 0xAD, 0x08, 0x00, 0xC9, 0x05, 0x90, 0x27, 0xAD, 0x0A, 0x0C, 0x0A, 0xAA,
                      0xC2, 0x20, 0xA5, 0x08, 0xDD, 0xB6, 0xAB, 0xE2, 0x20, 0x90, 0x17, 0x20, 0x8D, 0xF0, 0xF0,
                      0x12, 0xA9, 0x05, 0x85, 0x1F, 0xA9, 0x16, 0x20, 0xB1, 0xF3, 0xA9, 0x10, 0x22, 0x06, 0x16,
                      0xC0, 0x20, 0x35, 0x02, 0xA5, 0x2F, 0x29, 0x02, 0xF0, 0x12, 0xC2, 0x30, 0xAF, 0x00, 0x80,
                      0x7F, 0xAA, 0xBD, 0x08, 0x00, 0x18, 0x65, 0x0C, 0x9D, 0x08, 0x00, 0xE2, 0x30, 0xA5, 0x29,
                      0x29, 0x02, 0xF0, 0x12, 0xC2, 0x30, 0xAF, 0x02, 0x80, 0x7F, 0xAA, 0xBD, 0x08, 0x00, 0x18,
                      0x65, 0x0C, 0x9D, 0x08, 0x00, 0xE2, 0x30, 0xA5, 0x2A, 0x29, 0x02, 0xF0, 0x12, 0xC2, 0x30,
                      0xAF, 0x04, 0x80, 0x7F, 0xAA, 0xBD, 0x08, 0x00, 0x18, 0x65, 0x0C, 0x9D, 0x08, 0x00, 0xE2,
                      0x30, 0xAD, 0xAE, 0x0B, 0xC2, 0x20, 0x30, 0x0E, 0xA5, 0x08, 0xC9, 0x92, 0x01, 0x90, 0x2D,
                      0xA9, 0x92, 0x01, 0x85, 0x08, 0x80, 0x07, 0xA5, 0x08, 0xC9, 0x58, 0x01, 0x90, 0x1F, 0xE2,
                      0x20, 0xA5, 0x0E, 0xF0, 0x0E, 0xA9, 0x36, 0x22, 0x06, 0x16, 0xC0, 0xA9, 0x30, 0xA2, 0x02,
                      0x22, 0xFD, 0x63, 0xC0, 0x9C, 0xAE, 0x0B, 0xA9, 0x04, 0x85, 0x03, 0xA9, 0x30, 0x85, 0x0B,
                      0xE2, 0x20, 0x60});
  cart.poke(0xC2E0BD, {0xC6, 0x0B, 0xD0, 0x04, 0x64, 0x02, 0x64, 0x03, 0x4C, 0xCF, 0xE0});
  cart.poke(0xC2E0C8, {0x22, 0x0A, 0x1F, 0xC0, 0x4C, 0x43, 0xF6});
  cart.poke(0xC2E0CF, {0xA5, 0x1F, 0xF0, 0x06, 0xC6, 0x1F, 0xA9, 0x00, 0x80, 0x03, 0x20, 0x43, 0xF6, 0x85, 0x2E,
                      0x64, 0x2F, 0x64, 0x29, 0x64, 0x2A, 0xA9, 0x2B, 0x22, 0x5E, 0x00, 0xC1, 0x8A, 0xF0, 0x7B,
                      0xC2, 0x30, 0x29, 0xFF, 0x00, 0x85, 0x21, 0xAF, 0x00, 0x80, 0x7F, 0xAA, 0xBD, 0x01, 0x00,
                      0xC9, 0x04, 0x04, 0xF0, 0x15, 0x29, 0xFF, 0x00, 0xC9, 0x06, 0x00, 0xD0, 0x05, 0x20, 0xDE,
                      0xF7, 0x80, 0x03, 0x20, 0x2C, 0xF7, 0x29, 0xFF, 0x00, 0x04, 0x2F, 0xC6, 0x21, 0xC6, 0x21,
                      0xF0, 0x4A, 0xAF, 0x02, 0x80, 0x7F, 0xAA, 0xBD, 0x01, 0x00, 0xC9, 0x04, 0x04, 0xF0, 0x15,
                      0x29, 0xFF, 0x00, 0xC9, 0x06, 0x00, 0xD0, 0x05, 0x20, 0xDE, 0xF7, 0x80, 0x03, 0x20, 0x2C,
                      0xF7, 0x29, 0xFF, 0x00, 0x04, 0x29, 0xC6, 0x21, 0xC6, 0x21, 0xF0, 0x22, 0xAF, 0x04, 0x80,
                      0x7F, 0xAA, 0xBD, 0x01, 0x00, 0xC9, 0x04, 0x04, 0xF0, 0x15, 0x29, 0xFF, 0x00, 0xC9, 0x06,
                      0x00, 0xD0, 0x05, 0x20, 0xDE, 0xF7, 0x80, 0x03, 0x20, 0x2C, 0xF7, 0x29, 0xFF, 0x00, 0x04,
                      0x2A, 0xE2, 0x30, 0x60});
}

// The block is a 16 x 16 box at kBlockX; the player and the other type-$2B
// objects are 16 x 16 boxes too.
constexpr uint16_t kBlockX = 0x0100;
constexpr uint32_t kBlockShape = 0xC0ABB2, kOtherShape = 0xC09010;
constexpr uint8_t kShape = 0x27, kSolidContact = 0x2C, kCrushDamage = 3;

class FallingBlock : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    falling_block_code(cart);
    guest_code::same_type_lists(cart);
    guest_code::solid_objects(cart);
    cart.poke(kBlockShape, {0, 0, 8, 8, 4});
    cart.poke(kOtherShape, {0, 0, 8, 8, 8});
    cart.poke16(kCrushHeights + 2 * 3, 0x0180);  // player type 3
    foe_kit::one_frame_animations(cart, 0x4F, 0x80, 1, kFrames);
    // The block's hitboxes (set 0), its attack box widened to half sizes of
    // 16: the attack still reaches a player the solid pass pushed out.
    object_attack_kit::boxes(cart, 0);
    cart.poke(0xC78006, {0x10, 0x10});
    object_attack_kit::player_damage(cart, kCrushDamage, 0x9000);
    load(cart);
  }
  // A block of type $2B at the fixture's record, live in `state`/`substate`/`step` at Y;
  // the player of type 3 far from it.
  static void place(uint8_t state, uint8_t substate, uint8_t step, uint16_t y) {
    set_object(kObject, field::kInUse, 4);
    set_object(kObject, field::kType, 0x2B);
    set_object(kObject, kState, state);
    set_object(kObject, kSubstate, substate);
    set_object(kObject, kStep, step);
    set_object16(kObject, field::kX, kBlockX);
    set_object16(kObject, kY, y);
    set_object16(kObject, kPrevY, y);
    set_object16(kObject, kShape, uint16_t(kBlockShape));
    set_object(pool::kPlayer, field::kType, 3);
    put_player(0, 0);
  }
  // The player's box at the given offset from the block's, standing still.
  static void put_player(int dx, int dy) {
    set_object16(pool::kPlayer, field::kX, uint16_t(kBlockX + dx));
    set_object16(pool::kPlayer, kY, uint16_t(obj16(kY) + dy));
    set_object16(pool::kPlayer, kShape, uint16_t(kOtherShape));
    set_object16(pool::kPlayer, kYSpeed, 0);
  }
  // A standing player on top of the block: the push moves it by nothing and answers bit 1.
  static void player_on_top() { put_player(0, -15); }
  // The player's box at the offset, where the visible block's attack reaches it.
  static void player_in_reach(int dx, int dy) {
    set_object(kObject, kVisible, 0x81);
    object_attack_kit::attack_reaches(kObject, dx);
    put_player(dx, dy);
  }
  // Found object k of type $2B in `state_word` at the offset from the block.
  static void other(int k, uint16_t state_word, int dx, int dy) {
    set_object(kOthers[k], field::kInUse, 1);
    set_object(kOthers[k], field::kType, 0x2B);
    set_object16(kOthers[k], kState, state_word);
    set_object16(kOthers[k], field::kX, uint16_t(kBlockX + dx));
    set_object16(kOthers[k], kY, uint16_t(obj16(kY) + dy));
    set_object16(kOthers[k], kShape, uint16_t(kOtherShape));
    set_object16(kOthers[k], kYSpeed, 0);
    set_object16(kOthers[k], kSolidContact, 0);  // and +$2D: not airborne
    // Unflipped (bit 14 of the attribute word $13 clear), between words that
    // have it set: a read of the wrong word turns the push-out round.
    set_object16(kOthers[k], 0x11, 0x4A21);
    set_object16(kOthers[k], 0x13, uint16_t(0x2153 + k));
    set_object16(kOthers[k], 0x15, 0x5A31);
  }
  // One frame as the object loop runs it: prev_y noted, then the handler.
  static uint32_t frame() {
    set_object16(kObject, kPrevY, obj16(kY));
    return run_handler(bank_C2_DF40_M1X1);
  }
};

// Offsets of a found object's box from the block's: resting on top, and
// overlapping the block's left side by 5 pixels (pushed out to the left).
constexpr int kOnTop = -15, kLeft = -11;

TEST_F(FallingBlock, CycleRisesWaitsFallsLandsAndRisesAgain) {
  place(0, 0, 0, 0x0192);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kState), 2);
  EXPECT_EQ(obj16(0x27), 0xABB2);
  EXPECT_EQ(obj16(kAnimPtr), foe_kit::own_frame(kFrames, 0)) << "animation 0 started";
  EXPECT_EQ(g_cpu.m, 0) << "the initialisation returns with a 16-bit accumulator";
  int frames = 0;
  while (obj(kStep) == 0 && frames < 400) {
    EXPECT_EQ(frame(), 0u);
    ++frames;
  }
  EXPECT_EQ(frames, 195);
  EXPECT_EQ(obj16(kY), 207);
  EXPECT_EQ(obj(kTimer), 0x80);
  frames = 0;
  while (obj(kSubstate) == 0 && frames < 400) frame(), ++frames;
  EXPECT_EQ(frames, 128);

  // The fall's first frame: no move, the solid body run by the interpreter.
  g_ram[kFallCount] = 0x05;
  player_on_top();
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(kY), 207);
  EXPECT_EQ(obj(kStep), 2);
  EXPECT_EQ(ram(kFallCount), 0x06);
  EXPECT_EQ(obj(kPlayerContact), 0x02) << "the interpreted solid body ran";
  EXPECT_EQ(obj16(kYSpeed), 0);
  frames = 0;
  while (obj(kStep) == 2 && frames < 400) {
    const uint16_t player_y = word_at(kPlayerY), y = obj16(kY);
    set_object(kObject, kVisible, 0x81);  // on screen at the landing
    frame(), ++frames;
    if (obj(kStep) == 2) {
      EXPECT_EQ(obj16(kDrop), obj16(kY) - y);
      EXPECT_EQ(word_at(kPlayerY), uint16_t(player_y + obj16(kDrop))) << "the rider moves by exactly the drop";
    }
  }
  EXPECT_EQ(obj16(kY), 0x0192) << "the overshoot cut back";
  EXPECT_EQ(obj(kTimer), 0x30);
  EXPECT_EQ(ram(kFallCount), 0);
  EXPECT_EQ(ram(kSoundCommand), 0x36);
  EXPECT_EQ(ram(kEffectFrames), 0x30);
  EXPECT_EQ(ram(kEffectParam), 2);
  frames = 0;
  while (obj(kSubstate) == 2 && frames < 100) frame(), ++frames;
  EXPECT_EQ(frames, 48);
  EXPECT_EQ(obj(kStep), 0);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(kY), 0x0191) << "and rises again";
}

TEST_F(FallingBlock, LandingHeightsAndTheQuietLanding) {
  struct Case {
    uint8_t fall_count;
    uint8_t visible;
    uint16_t y_before, drop, y_after;
    bool landed;
  } cases[] = {
      {0x00, 0x81, 0x0180, 0x14, 0x0192, true},   // the overshoot below 402 cut back
      {0x00, 0x81, 0x0170, 0x10, 0x0180, false},  // above 402: still falling
      {0x80, 0x81, 0x0150, 0x09, 0x0159, true},   // the lower landing keeps its overshoot
      {0x80, 0x00, 0x0150, 0x09, 0x0159, true},   // off screen: silent, the count still cleared
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << std::hex << c.y_before << " " << int(c.fall_count));
    place(2, 2, 2, c.y_before);
    set_object(kObject, kVisible, c.visible);
    set_object16(kObject, kYSpeed, uint16_t(-c.drop * 256 + 0x40));
    set_object(kObject, 0x1E, 0x40);
    g_ram[kFallCount] = c.fall_count;
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj16(kY), c.y_after);
    if (c.landed) {
      EXPECT_EQ(obj(kStep), 4);
      EXPECT_EQ(ram(kFallCount), 0);
      EXPECT_EQ(ram(kSoundCommand), c.visible ? 0x36 : 0x00);
      EXPECT_EQ(ram(kEffectFrames), c.visible ? 0x30 : 0x00);
    } else {
      EXPECT_EQ(obj(kStep), 2);
      EXPECT_EQ(ram(kFallCount), c.fall_count);
    }
  }
}

TEST_F(FallingBlock, CrushNeedsBothOverlapsTheHeightAndAHit) {
  // The block's attack reaches the player in every case; it is tested only
  // past both overlaps and the height, and then a landed hit (collision
  // cooldown 4) crushes.
  struct Case {
    const char *what;
    int player_dx, player_dy;
    uint16_t y;
    uint8_t cooldown;  // the player's collision cooldown before the frame
    bool crushed;
  } cases[] = {
      {"beside, overlaps 5 and 16", kLeft, 0, 0x0180, 0, true},
      {"below, vertical overlap 7", 0, 9, 0x0190, 0, false},
      {"beside, horizontal overlap 4", kLeft - 1, 0, 0x0190, 0, false},
      {"one pixel above the crush height", kLeft, 0, 0x017F, 0, false},
      {"no hit: the player's collision cooldown runs", kLeft, 0, 0x0180, 2, false},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    // A speed that gravity brings to 0: the block stays at the Y the crush height is compared with.
    place(2, 2, 2, c.y);
    set_object16(kObject, kYSpeed, 0x0040);
    set_object(kObject, 0x1E, 0x40);
    player_in_reach(c.player_dx, c.player_dy);
    g_ram[kPlayerCooldown] = c.cooldown;
    EXPECT_EQ(frame(), 0u);
    EXPECT_NE(obj(kPlayerContact), 0) << "touched";
    EXPECT_EQ(obj(kPlayerContact) & 0x02, 0) << "not on top";
    EXPECT_EQ(ram(kPlayerCooldown), c.crushed ? 4 : c.cooldown) << "the attack test hit only when crushing";
    EXPECT_EQ(obj(kPushPause), c.crushed ? 5 : 0);
    // Mask $16: the damage, a spark and the hit timers; the sound; the
    // positional knockback away from the block on the player's right.
    EXPECT_EQ(ram(kPlayerHitPoints), 10 - (c.crushed ? kCrushDamage : 0));
    EXPECT_EQ(ram(kPlayerHitTimer), c.crushed ? 6 : 0);
    EXPECT_EQ(obj(field::kInUse, pool::kSmall), c.crushed ? 1 : 0);
    EXPECT_EQ(ram(kSoundCommand), c.crushed ? 0x10 : 0);
    EXPECT_EQ(ram(kPlayerKnockback), c.crushed ? 0x40 : 0);
  }
}

TEST_F(FallingBlock, HoldOffSkipsThePlayerPushForItsPasses) {
  place(4, 0, 0, 0x0100);
  set_object(kObject, kPushPause, 3);
  player_on_top();
  for (const uint8_t left : {2, 1, 0}) {
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kPushPause), left);
    EXPECT_EQ(obj(kPlayerContact), 0);
  }
  EXPECT_EQ(obj(kSolidContact, pool::kPlayer), 0) << "no push in the hold-off";
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kPlayerContact), 0x02);
  EXPECT_EQ(obj(kSolidContact, pool::kPlayer), 0x02);
}

TEST_F(FallingBlock, SolidBodyHandlesTheFirstThreeFoundObjectsByState) {
  // Alone: back with 8-bit registers and every result byte 0.
  place(4, 0, 0, 0x0100);
  for (const uint8_t f : kRiderContact) set_object(kObject, f, 0xEE);
  EXPECT_EQ(frame(), 0u);
  for (const uint8_t f : kRiderContact) EXPECT_EQ(obj(f), 0);
  EXPECT_EQ(g_cpu.m, 1);
  EXPECT_EQ(g_cpu.x, 1);

  // Beside the block a push-out moves an object; the platform routine does not.
  other(0, 0x0006, 0, kOnTop);  // state 6: lands on the platform
  other(1, 0x0404, kLeft, 0);   // state 4 with substate 4: skipped
  other(2, 0x0306, kLeft, 0);   // state 6 with another substate: the platform too
  other(3, 0x0002, kLeft, 0);   // the fourth: never handled
  set_object(kObject, 0x30, 0x55);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(0x2F), 0x02);
  EXPECT_EQ(obj(0x30), 0x55) << "TSB of a word ORs 0 into the high byte";
  EXPECT_EQ(obj(0x29), 0x00);
  EXPECT_EQ(obj(0x2A), 0x00);
  for (const uint16_t record : {kOthers[1], kOthers[2], kOthers[3]}) {
    EXPECT_EQ(obj16(field::kX, record), kBlockX + kLeft) << std::hex << record;
    EXPECT_EQ(obj(kSolidContact, record), 0) << std::hex << record;
  }
  EXPECT_EQ(obj16(kFoundLeft), 4) << "four found (8), two counted off, the third pass the last";

  other(0, 0x0002, kLeft, 0);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(0x2F), 0x08) << "any other state is pushed out, here to the left";
  EXPECT_LT(obj16(field::kX, kOthers[0]), kBlockX + kLeft);
  EXPECT_EQ(g_cpu.m, 1);
}

TEST_F(FallingBlock, RidersWithBitOneMoveByTheDropBeforeTheLandingCut) {
  place(2, 2, 2, 0x0188);
  set_object16(kObject, kYSpeed, uint16_t(-0x0C00 + 0x40));  // falls 12: overshoots 402 by 2
  set_object(kObject, 0x1E, 0x40);
  other(0, 0x0006, 0, kOnTop);
  other(1, 0x0002, kLeft, 0);  // beside the block: pushed out, not carried
  other(2, 0x0002, 0, kOnTop);
  // The bytes beside the riders' Y words non-zero: a store of the wrong
  // width shows.
  for (const uint16_t record : kOthers) set_object(record, kY - 1, 0x5A);
  g_cpu.A = 0xA500;  // the accumulator's unused high byte
  set_object16(kObject, kPrevY, obj16(kY));
  std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(frame(), 0u);
  // Outside the block's own record (checked here where it tells), the
  // scratch and the found-object list, only the riders' Y words, carried
  // by the drop, and what the solid pass does to the player and the found
  // objects (their X words pushed out and their contact bytes, as its own
  // tests state them).
  for (uint32_t at = 0; at < 0x20; ++at) before[at] = g_ram[at];
  for (uint32_t at = 0x18000; at < 0x18010; ++at) before[at] = g_ram[at];
  for (uint32_t at = kObject; at < kObject + 0x50u; ++at) before[at] = g_ram[at];
  for (const uint16_t record : {pool::kPlayer, kOthers[0], kOthers[1], kOthers[2], kOthers[3]})
    for (const uint8_t f : {field::kX, uint8_t(field::kX + 1), kSolidContact}) before[record + f] = g_ram[record + f];
  const uint16_t carried = 0x0188 + kOnTop + 12;
  expect_ram_changes(before, {{kOthers[0] + uint32_t(kY), uint8_t(carried)},
                              {kOthers[0] + uint32_t(kY) + 1, uint8_t(carried >> 8)},
                              {kOthers[2] + uint32_t(kY), uint8_t(carried)},
                              {kOthers[2] + uint32_t(kY) + 1, uint8_t(carried >> 8)}});
  EXPECT_EQ(obj16(kDrop), 12);
  EXPECT_EQ(obj16(kY, kOthers[0]), 0x0188 + kOnTop + 12);
  EXPECT_EQ(obj16(kY, kOthers[1]), 0x0188);
  EXPECT_EQ(obj16(kY, kOthers[2]), 0x0188 + kOnTop + 12);
  EXPECT_EQ(obj16(kY), 0x0192);
}

TEST_F(FallingBlock, TailStatesCountDownAndDrawThenPushThePlayer) {
  place(2, 2, 4, 0x0192);
  set_object(kObject, kTimer, 1);
  player_on_top();
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kSubstate), 0);
  EXPECT_EQ(obj(kStep), 0);
  EXPECT_EQ(obj(kPlayerContact), 0x02) << "the solid pass still runs";

  place(2, 4, 0, 0x0192);
  player_on_top();
  other(0, 0x0002, kLeft, 0);
  const uint16_t s = g_cpu.S;
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kSolidContact, pool::kPlayer), 0x02) << "the still block pushes the player";
  EXPECT_EQ(obj16(field::kX, kOthers[0]), kBlockX + kLeft) << "and nothing else";
  EXPECT_EQ(g_cpu.S, s);
  EXPECT_EQ(obj16(kY), 0x0192);
}

TEST_F(FallingBlock, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  const auto run = [this](RecompFunc routine, const std::function<void()> &prepare) {
    return expect_block_equivalence(
        cart, routine, 0xC2,
        [&prepare] {
          prepare();
          g_cpu.D = kObject;
        },
        GuestCall::kNear);
  };
  const auto solid = run(bank_C2_E0CF_M1X1, [] {
    place(4, 0, 0, 0x0100);
    player_on_top();
    other(0, 0x0006, 0, kOnTop);
    other(1, 0x0002, kLeft, 0);
    other(2, 0x0404, kLeft, 0);
  });
  for (const uint32_t block : {0xC2E0CF, 0xC2E0D9, 0xC2E0DC, 0xC2E0EA, 0xC2E0ED, 0xC2E101, 0xC2E109, 0xC2E10C,
                               0xC2E111, 0xC2E116, 0xC2E11C, 0xC2E129, 0xC2E136, 0xC2E139, 0xC2E13E, 0xC2E144,
                               0xC2E166, 0xC2E168}) {
    EXPECT_TRUE(solid.count(block)) << std::hex << block;
  }

  // The fall start: its 16-bit jump to the solid body yields there inside a
  // bounce, and the interpreter runs that body as it does outside one.
  const auto fall_start = run(bank_C2_DFC1_M1X1, [] {
    place(2, 2, 0, 0x00CF);
    player_on_top();
    other(0, 0x0006, 0, kOnTop);
  });
  for (const uint32_t block : {0xC2DFC1, 0xC2DFC4, 0xC2E0CF}) {
    EXPECT_TRUE(fall_start.count(block)) << std::hex << block;
  }

  // A falling frame that calls the solid body, carries the player and two
  // riders and lands on screen; and one that crushes the player.
  const auto falling = run(bank_C2_DFD8_M1X1, [] {
    place(2, 2, 2, 0x0188);
    set_object16(kObject, kYSpeed, uint16_t(-0x0C00 + 0x40));
    set_object(kObject, 0x1E, 0x40);
    set_object(kObject, kVisible, 0x81);
    player_on_top();
    other(0, 0x0006, 0, kOnTop);
    other(1, 0x0002, kLeft, 0);
    other(2, 0x0002, 0, kOnTop);
  });
  for (const uint32_t block : {0xC2DFD8, 0xC2DFDB, 0xC2DFDF, 0xC2E0CF, 0xC2E0A6}) {
    EXPECT_TRUE(falling.count(block)) << std::hex << block;
  }
  const auto crushing = run(bank_C2_DFD8_M1X1, [] {
    place(2, 2, 2, 0x0180);
    set_object16(kObject, kYSpeed, 0x0040);
    set_object(kObject, 0x1E, 0x40);
    player_in_reach(kLeft, 0);
  });
  for (const uint32_t block : {0xC2E022, 0xC2E02D, 0xC2E033}) {
    EXPECT_TRUE(crushing.count(block)) << std::hex << block;
  }
  // A falling frame with the player clear of the block: neither carried nor crushed.
  const auto clear = run(bank_C2_DFD8_M1X1, [] {
    place(2, 2, 2, 0x0180);
    set_object16(kObject, kYSpeed, 0x0040);
    set_object(kObject, 0x1E, 0x40);
    put_player(0x60, 0);
  });
  EXPECT_FALSE(clear.count(0xC2E022)) << "no crush test";
}

}  // namespace
