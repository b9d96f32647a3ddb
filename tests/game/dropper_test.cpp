/*
 * Runs the translated dropper handler of bank $C2, which picks its code from a state table,
 * against guest code of it written into the cartridge. SetUp adds a collision shape, a floor
 * response, a stub that counts runs of an odd state, and three animation scripts of set $55. Each
 * test places the object in a state and calls pass() once a frame. The states run in order: 0 sets
 * up the fall and goes to 2; 2 falls a pixel a frame until it lands and goes to 4; 4 waits 60
 * frames, releases a child and a sound, and goes to 6; 6 plays the release script until the object
 * is deleted.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "stage_object_kit.h"

namespace {

using namespace stage_object_kit;
using namespace background;

// Object-relative offsets; the dropper's direct page is its own object.
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kWaitTimer = 0x21;
// kOddStateRuns is the byte that the stub at $C2:2FED increments.
constexpr uint16_t kSoundEnd = 0x0B50, kSoundCommand = 0x0B52, kOddStateRuns = 0x1F40;
// The floor tile's top edge at $0300 is where landing snaps the dropper to, at $02FF.
constexpr uint16_t kX = 0x0208, kFloorTop = 0x0300;
// Only its low six bits, 1, select the floor response set in SetUp.
constexpr uint8_t kFloorAttr = 0x41;
// Animation set $55's scripts, in the order place_script lays them out in bank $C7.
constexpr uint16_t kFallingScript = 0x1000, kLandedScript = 0x1007, kReleaseScript = 0x100E;

// Our guest code of the dropper, $C2:ECCE-$C2:ED63, its state table included.
void dropper_code(GameCart &cart) {
  cart.poke(0xC2ECCE, {0xA6, 0x01, 0x7C, 0xD3, 0xEC, 0xDB, 0xEC, 0x0A, 0xED, 0x2F, 0xED, 0x52, 0xED});
  cart.poke(0xC2ECDB, {0xA9, 0x02, 0x85, 0x01, 0xA9, 0x80, 0x85, 0x00, 0xAF, 0xFE, 0xFE, 0x7E, 0x09, 0x20, 0x85, 0x14,
                       0xAF, 0x7E, 0xFE, 0x7E, 0x85, 0x15, 0xA9, 0x55, 0x85, 0x12, 0xA9, 0x00, 0x22, 0x8F, 0x1E, 0xC0,
                       0xC2, 0x20, 0xA9, 0x00, 0xFF, 0x85, 0x1C, 0xA9, 0xFD, 0xAB, 0x85, 0x27, 0xE2, 0x20, 0x60});
  cart.poke(0xC2ED0A, {0x22, 0x06, 0x02, 0xC1, 0x22, 0x6D, 0x1E, 0xC0, 0x22, 0xB4, 0x02, 0xC1, 0xA5, 0x2B, 0x29, 0x02,
                       0xF0, 0x0E, 0xA9, 0x04, 0x85, 0x01, 0xA9, 0x01, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x3C, 0x85, 0x21,
                       0x22, 0x0A, 0x1F, 0xC0, 0x60});
  cart.poke(0xC2ED2F, {0x22, 0x6D, 0x1E, 0xC0, 0xC6, 0x21, 0xD0, 0x16, 0xA9, 0x02, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x08,
                       0x22, 0x1F, 0x01, 0xC1, 0xA9, 0x1F, 0x22, 0x31, 0x16, 0xC0, 0xA9, 0x06, 0x85, 0x01, 0x22, 0x0A,
                       0x1F, 0xC0, 0x60});
  cart.poke(0xC2ED52, {0x22, 0x6D, 0x1E, 0xC0, 0xA5, 0x17, 0x10, 0x05, 0x22, 0x4E, 0x08, 0xC1, 0x60, 0x22, 0x0A, 0x1F,
                       0xC0, 0x60});
}

class Dropper : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    dropper_code(cart);
    // kDraws then rises by one for each drawn frame: 40 over the 40 falling frames below.
    count_draws(cart);
    // The shape at $ABFD: centre (0, -8), half size 6 x 8, foot inset 3.
    cart.poke(0xC0ABFD, {0x00, 0xF8, 0x06, 0x08, 0x03});
    set_response(cart, kFloorTable, kFloorAttr & 0x3F, kVerticalSnap);
    // The word past the table that an odd state 3 reads: INC $1F40 / RTS there.
    cart.poke(0xC22FED, {0xEE, 0x40, 0x1F, 0x60});
    // Scripts 0 and 1 are the falling and landed ones at $1000 and $1007. Script 2, the release,
    // starts with a frame of 2 ticks, which the release test counts down.
    place_script(0x55, 0, {{0xF0, 0x80}});
    place_script(0x55, 1, {{0xF0, 0x80}});
    place_script(0x55, 2, {{2, 0x00}, {5, 0x80}});
    write_map();
  }
  // Puts the floor tile under kX with its top at kFloorTop and rewrites the map, so tests call it
  // before place().
  void floor_below() { place_tile(kX, kFloorTop, 1, 0x0100, kFloorAttr), write_map(); }
  static void place(uint8_t state, uint16_t y) {
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, field::kState, state);
    set_object16(kObject, field::kX, kX);
    set_object16(kObject, field::kY, y);
    camera_near(kX, y);
  }
  static uint32_t pass() { return run_handler(bank_C2_ECCE_M1X1); }
  static uint16_t y() { return obj16(field::kY); }
};

TEST_F(Dropper, InitialisationSetsTheFallUpAndDrawsNothing) {
  place(0, 0x0200);
  // The set-up reads these two bytes: $05 turns into $25 at byte $14, and $44 is copied to byte
  // $15.
  g_ram[0xFEFE] = 0x05;
  g_ram[0xFE7E] = 0x44;
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kState), 2);
  EXPECT_EQ(obj(field::kInUse), 0x80);
  EXPECT_EQ(obj(0x14), 0x25);
  EXPECT_EQ(obj(0x15), 0x44);
  // The top bit of the animation set is left out of the check.
  EXPECT_EQ(obj(kAnimSet) & 0x7F, 0x55);
  EXPECT_EQ(obj16(kAnimPtr), kFallingScript);
  EXPECT_EQ(obj16(kYSpeed), 0xFF00);
  EXPECT_EQ(obj16(kShape), 0xABFD);
  EXPECT_EQ(ram(kDraws), 0);
  EXPECT_EQ(y(), 0x0200) << "no move in the initialisation frame";
}

TEST_F(Dropper, FallsAPixelAFrameAndLandsInTheFirstFrameOnTheFloor) {
  place(0, 0x02F0);
  // The first pass is the set-up frame, which does not move.
  pass();
  int frames = 0;
  // The cap of 40 ends the loop when there is no floor.
  while (obj(field::kState) == 2 && frames < 40) {
    const uint16_t before = y();
    EXPECT_EQ(pass(), 0u);
    ++frames;
    // Each falling frame moves exactly 1 and is drawn, so 40 frames leave 40 draws.
    if (obj(field::kState) == 2) { EXPECT_EQ(y(), before + 1); }
  }
  EXPECT_EQ(frames, 40) << "no floor: still falling";
  EXPECT_EQ(ram(kDraws), 40);

  // A fresh fixture for the run with the floor.
  SetUp();
  floor_below();
  place(0, 0x02F0);
  pass();
  frames = 0;
  while (obj(field::kState) == 2 && frames < 40) pass(), ++frames;
  // The floor probe looks 4 below the shape's bottom: the move to $02FC reaches the tile.
  EXPECT_EQ(frames, 12);
  EXPECT_EQ(y(), kFloorTop - 1) << "the collision's snap stays";
  EXPECT_EQ(obj(kWaitTimer), 60);
  EXPECT_EQ(obj16(kAnimPtr), kLandedScript);
}

TEST_F(Dropper, ReleasesItsChildSixtyFramesAfterLandingAndVanishes) {
  floor_below();
  // From $02FB the first falling pass moves to $02FC and lands, so state 4 begins with the second
  // pass.
  place(0, 0x02FB);
  pass();
  EXPECT_EQ(pass(), 0u);
  ASSERT_EQ(obj(field::kState), 4);
  // Landing set the wait timer to 60; these 59 passes bring it to 1, so the next pass is the
  // release.
  for (int frame = 1; frame < 60; ++frame) {
    EXPECT_EQ(pass(), 0u);
    ASSERT_EQ(obj(field::kState), 4) << frame;
  }
  // No child and no sound before the release pass.
  EXPECT_EQ(ram(pool::kSmall), 0);
  EXPECT_EQ(ram(kSoundEnd), 0);
  // The bytes beside the state and the wait timer, which the dropper never
  // uses, non-zero: a store of the wrong width shows.
  for (const uint8_t i : {0x02, 0x20, 0x22}) set_object(kObject, i, uint8_t(0x50 + i));
  g_cpu.A = 0xA500;  // the accumulator's unused high byte
  std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(pass(), 0u);
  // The release: state 6, the wait timer out, the release animation
  // started; the child of type 1 and subtype 8 at the dropper's position;
  // the sound $1F, its pan as the queue's tests state it; drawn. The
  // scratch as the run leaves it.
  for (uint32_t at = 0; at < 0x20; ++at) before[at] = g_ram[at];
  const uint16_t child_y = y();
  // Each pair is an address and the byte expected there after the pass. Byte $16 gets 2, the
  // length of the release script's first frame.
  expect_ram_changes(before, {{kObject + field::kState, 6},
                              {kObject + kWaitTimer, 0},
                              {kObject + kAnimPtr, uint8_t(kReleaseScript)},
                              {kObject + kAnimPtr + 1u, uint8_t(kReleaseScript >> 8)},
                              {kObject + 0x16u, 2},
                              {kObject + 0x17u, 0},
                              {pool::kSmall + 0u, 1},
                              {pool::kSmall + field::kType, 1},
                              {pool::kSmall + field::kSubtype, 8},
                              {pool::kSmall + field::kX, uint8_t(kX)},
                              {pool::kSmall + field::kX + 1u, uint8_t(kX >> 8)},
                              {pool::kSmall + field::kY, uint8_t(child_y)},
                              {pool::kSmall + field::kY + 1u, uint8_t(child_y >> 8)},
                              {kSoundEnd, 2},
                              {kSoundCommand, 0x1F},
                              {kSoundCommand + 1u, ram(kSoundCommand + 1)},
                              {kDraws, uint8_t(before[kDraws] + 1)}});
  EXPECT_EQ(obj(field::kState), 6);
  EXPECT_EQ(obj16(kAnimPtr), kReleaseScript);
  EXPECT_EQ(ram(pool::kSmall + field::kType), 1);
  EXPECT_EQ(ram(pool::kSmall + field::kSubtype), 8);
  EXPECT_EQ(word_at(pool::kSmall + field::kX), kX);
  EXPECT_EQ(word_at(pool::kSmall + field::kY), y());
  EXPECT_EQ(ram(kSoundEnd), 2);
  EXPECT_EQ(ram(kSoundCommand), 0x1F);

  // After the release the object stays in use and is drawn for one more pass, then it is deleted
  // without a draw on the pass after that.
  const int draws = ram(kDraws);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kInUse), 0x80) << "the release script's first frame lasts two ticks";
  EXPECT_EQ(ram(kDraws), draws + 1);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kInUse), 0) << "deleted at the end frame";
  EXPECT_EQ(ram(kDraws), draws + 1) << "and not drawn";
}

TEST_F(Dropper, FullSmallPoolStillSoundsAndVanishes) {
  // All 48 small-pool slots, $20 bytes apart, are marked in use, so no child can be placed.
  for (int i = 0; i < 48; ++i) g_ram[pool::kSmall + 0x20 * i] = 1;
  place(4, 0x0200);
  // A wait timer of 1 in state 4 makes this single pass the release.
  set_object(kObject, kWaitTimer, 1);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kState), 6);
  EXPECT_EQ(ram(kSoundCommand), 0x1F);
  // The first slot's type stays 0, so no child was written over it.
  EXPECT_EQ(ram(pool::kSmall + field::kType), 0);
}

TEST_F(Dropper, OddOrOutsideStatesGoToTheInterpreterWithTheLiveWord) {
  place(3, 0x0200);
  // The stub at $C2:2FED runs once and returns through the interpreter, leaving S at its entry
  // value and the position untouched.
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(ram(kOddStateRuns), 1) << "the word at $ECD6 names $2FED";
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(y(), 0x0200) << "not the falling state";
}

TEST_F(Dropper, YieldAtEveryBlockOfTheFallResumesToTheSameEnd) {
  floor_below();
  // $02F0 keeps falling through the pass, while $02FB lands during it and takes the landing path.
  for (const uint16_t start : {uint16_t(0x02F0), uint16_t(0x02FB)}) {
    // Runs the state-2 code at $C2:ED0A from the given start after rewriting the map, and returns
    // the block addresses yielded at.
    const auto blocks = expect_handler_equivalence(bank_C2_ED0A_M1X1, [this, start] {
      write_map();
      place(2, start);
      set_object16(kObject, kYSpeed, 0xFF00);
      set_object16(kObject, kShape, 0xABFD);
      g_cpu.D = kObject;
    });
    // Block $C2:ED2A is reached whether or not the dropper lands.
    EXPECT_TRUE(blocks.count(0xC2ED2A));
    if (start == 0x02FB) {
      // The landing pass goes through all eight listed blocks.
      for (const uint32_t block : {0xC2ED0A, 0xC2ED0E, 0xC2ED12, 0xC2ED16, 0xC2ED1C, 0xC2ED26, 0xC2ED2A, 0xC2ED2E})
        EXPECT_TRUE(blocks.count(block)) << std::hex << block;
    }
  }
  expect_sites_hold({0xC2ECCE, 0xC2ECDB, 0xC2ED0A, 0xC2ED2F, 0xC2ED52});
}

}  // namespace
