/*
 * Tests a recompiled handler for a hazard that waits beside a source object, then slides sideways
 * and bursts after hitting the player. sliding_hazard_code pokes the guest code with its state
 * table, and SetUp adds attack boxes, per-subtype speed and offset tables and two animation
 * scripts. place puts the hazard and its source record in chosen states, and frame runs the
 * handler once. Tests cover the initialisation, the wait and release decided by the source's state
 * and frame control, the slide with its hit and burst, removal out of camera range, and yields
 * matching the interpreter at every block.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "support/enemy_kit.h"
#include "support/object_attack_kit.h"

namespace {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kX = 0x05, kY = 0x08, kSubtype = 0x0B, kVisible = 0x0E,
                  kDrawMode = 0x0F, kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kTileBase = 0x15,
                  kFrameTimer = 0x16, kFrameCtrl = 0x17, kCleared18 = 0x18, kXSpeed = 0x1A, kSource = 0x1C,
                  kLastAttacker = 0x31;
// The source is the second record of the main pool; the hazard keeps this address in its kSource
// word.
constexpr uint16_t kSourceRecord = pool::kMain + 0x50, kPlayerHurt = 0x0C0F, kPlayerHitTimer = 0x0C36;
// Every expected position is this start plus an offset or a move.
constexpr uint16_t kStartX = 0x0100, kStartY = 0x0080;
constexpr uint8_t kSet = 0x37;
// Where the fixture's animation scripts 0 and 1 of the set begin in bank $C7.
constexpr uint16_t kScript0 = 0x1000, kScript1 = 0x100C;

// Our guest code of the sliding hazard $C2:DD04-$C2:DDC3, its state table included.
void sliding_hazard_code(GameCart &cart) {
  cart.poke(0xC2DD04, {0xA5, 0x01, 0xF0, 0x06, 0x22, 0xC2, 0x02, 0xC2, 0xB0, 0x0D, 0xA6, 0x01, 0x7C, 0x13, 0xDD,
                       0x20, 0xDD, 0x6B, 0xDD, 0x9C, 0xDD, 0xB7, 0xDD, 0x22, 0x4E, 0x08, 0xC1, 0x60});
  cart.poke(0xC2DD20, {0x20, 0x2C, 0xF1, 0xA9, 0x02, 0x85, 0x01, 0x64, 0x02, 0xA9, 0x02, 0x85, 0x0F, 0xA9, 0x37,
                       0x85, 0x12, 0x64, 0x18, 0xAF, 0x53, 0xFE, 0x7E, 0x85, 0x15, 0xAF, 0xD3, 0xFE, 0x7E, 0xA6,
                       0x0B, 0xF0, 0x02, 0x09, 0x40, 0x09, 0x20, 0x85, 0x14, 0xA9, 0x01, 0x22, 0x8F, 0x1E, 0xC0,
                       0xC2, 0x20, 0xA5, 0x0B, 0x0A, 0xAA, 0xBD, 0xA5, 0xAB, 0x85, 0x1A, 0xA5, 0x05, 0x18, 0x7D,
                       0xA9, 0xAB, 0x85, 0x05, 0xA5, 0x08, 0x18, 0x69, 0x0A, 0x00, 0x85, 0x08, 0xE2, 0x20, 0x60});
  cart.poke(0xC2DD6B, {0xC2, 0x10, 0xA6, 0x1C, 0xBD, 0x01, 0x00, 0xC9, 0x04, 0xD0, 0x47, 0xBD, 0x17, 0x00, 0xE2,
                       0x10, 0xF0, 0x16, 0xA9, 0x00, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x04, 0x85, 0x01, 0xC2, 0x20,
                       0xA5, 0x08, 0x18, 0x69, 0x05, 0x00, 0x85, 0x08, 0xE2, 0x20, 0x22, 0x6D, 0x1E, 0xC0, 0x22,
                       0x0A, 0x1F, 0xC0, 0x60});
  cart.poke(0xC2DD9C, {0x22, 0xED, 0x01, 0xC1, 0x22, 0x6D, 0x1E, 0xC0, 0x22, 0x0A, 0x1F, 0xC0, 0x20, 0x8D, 0xF0,
                       0xF0, 0x09, 0x20, 0x67, 0xF3, 0xA9, 0x06, 0x85, 0x01, 0x64, 0x02, 0x60});
  cart.poke(0xC2DDB7, {0xA9, 0x00, 0x22, 0x1F, 0x01, 0xC1, 0xE2, 0x30, 0x22, 0x4E, 0x08, 0xC1, 0x60});
}

class SlidingHazard : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    sliding_hazard_code(cart);
    object_attack_kit::boxes(cart, kSet);
    // slider_speed_table and slider_offset_table: subtype 0 left, subtype 1 right.
    cart.poke16(0xC0ABA5, 0xFE80);
    cart.poke16(0xC0ABA7, 0x0180);
    // X offsets from the start: -8 for subtype 0, +8 for subtype 1.
    cart.poke16(0xC0ABA9, 0xFFF8);
    cart.poke16(0xC0ABAB, 0x0008);
    // The first frame of script 0 lasts 3, so a release that starts and ticks it in one frame
    // leaves the timer at 2.
    place_script(kSet, 0, {{3, 0x00}, {2, 0x80}});  // at kScript0
    place_script(kSet, 1, {{4, 0x00}, {2, 0x80}});  // at kScript1
  }
  // A hazard in `state` beside its source, which is in `source_state`.
  static void place(uint8_t state, uint8_t subtype = 0, uint8_t source_state = 4, uint8_t source_ctrl = 0) {
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, kState, state);
    set_object(kObject, kSubstate, 0);
    set_object(kObject, kSubtype, subtype);
    set_object16(kObject, kX, kStartX);
    set_object16(kObject, kY, kStartY);
    // The hazard reaches its source only through this pointer.
    set_object16(kObject, kSource, kSourceRecord);
    set_object(kObject, kAnimSet, kSet);
    set_object(kSourceRecord, field::kInUse, 1);
    set_object(kSourceRecord, kState, source_state);
    set_object(kSourceRecord, kFrameCtrl, source_ctrl);
    g_ram[0xFE53] = 0x21;  // sprite set $53: tile base and attribute byte
    g_ram[0xFED3] = 0x05;
  }
  // Runs one frame of the handler and returns its result; 0 is a normal return.
  static uint32_t frame() { return run_handler(bank_C2_DD04_M1X1); }
};

// State 0 moves to the wait, state 2, and takes speed and X offset from the subtype's table
// entries; it does no visibility test this frame.
TEST_F(SlidingHazard, InitialisationPlacesTheHazardBySubtypeAndDrawsNothing) {
  struct Case {
    uint8_t subtype;
    uint16_t x_speed, x;
    uint8_t oam_attr;
  } cases[] = {
      {0x00, 0xFE80, kStartX - 8, 0x25},  // the sprite set's bit 6 kept clear
      {0x01, 0x0180, kStartX + 8, 0x65},  // any subtype sets it
      {0x80, 0xFE80, kStartX - 8, 0x65},  // 2 x $80 wraps to index 0
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.subtype));
    SetUp();
    place(0, c.subtype);
    // Non-zero so the test can see the initialisation clear byte $18.
    set_object(kObject, kCleared18, 0x77);
    set_object16(kObject, kXSpeed, 0);
    // The player's last-attacker word points at this hazard; the initialisation zeroes it.
    set_object16(pool::kPlayer, kLastAttacker, kObject);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kState), 2);
    EXPECT_EQ(obj(kDrawMode), 2);
    EXPECT_EQ(obj(kAnimSet) & 0x7F, kSet);
    EXPECT_EQ(obj(kCleared18), 0);
    EXPECT_EQ(obj(kTileBase), 0x21);
    EXPECT_EQ(obj(kOamAttr), c.oam_attr);
    EXPECT_EQ(obj16(kXSpeed), c.x_speed);
    EXPECT_EQ(obj16(kX), c.x);
    // Placed 10 below the spawn point.
    EXPECT_EQ(obj16(kY), kStartY + 10);
    // The wait runs script 1.
    EXPECT_EQ(obj16(kAnimPtr), kScript1);
    EXPECT_EQ(obj(kVisible), 0) << "no visibility test on the first frame";
    EXPECT_EQ(word_at(pool::kPlayer + kLastAttacker), 0);
    // The accumulator is 8-bit again on return.
    EXPECT_EQ(g_cpu.m, 1);
  }
}

// Each frame of the wait reads the source first: if it has left state 4 the hazard is deleted;
// otherwise a frame control with an event or end bit releases it into the slide.
TEST_F(SlidingHazard, WaitChecksTheSourceBeforeTheRelease) {
  struct Case {
    const char *what;
    uint8_t source_state, source_ctrl;
    bool deleted, released;
  } cases[] = {
      {"source in state 4, plain frame: waits", 4, 0x00, false, false},
      {"an event frame releases", 4, 0x01, false, true},
      {"an end frame releases", 4, 0x80, false, true},
      {"source leaves state 4 in the frame it signals: deleted", 6, 0x80, true, false},
      {"a freed source reads state 0: deleted", 0, 0x00, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    place(2, 0, c.source_state, c.source_ctrl);
    // Timer 4 so a plain tick leaves 3.
    set_object16(kObject, kAnimPtr, kScript1);
    set_object(kObject, kFrameTimer, 4);
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(frame(), 0u);
    // Nothing of the source's record changes: it is only read. A deleted
    // hazard's record freed; a waiting one ticked and drawn; a released one
    // in state 4, 5 lower, its animation 0 started (the start's other frame
    // fields as its own tests state them), ticked and drawn.
    std::vector<RamChange> changes;
    // Deletion clears the record's in-use byte and its state, and nothing else.
    if (c.deleted) {
      changes = {{kObject + 0u, 0}, {kObject + uint32_t(kState), 0}};
    } else {
      changes = {{kObject + uint32_t(kVisible), 0x81},
                 {kObject + uint32_t(kFrameTimer), uint8_t(c.released ? 2 : 3)}};
    }
    // The release's other animation fields are taken from RAM after the run, so only their being
    // written is accepted, not their values.
    if (c.released) {
      changes.insert(changes.end(), {{kObject + uint32_t(kState), 4},
                                     {kObject + uint32_t(kY), uint8_t(kStartY + 5)},
                                     {kObject + uint32_t(kY) + 1, uint8_t((kStartY + 5) >> 8)},
                                     {kObject + uint32_t(kAnimPtr), uint8_t(kScript0)},
                                     {kObject + uint32_t(kAnimPtr) + 1, uint8_t(kScript0 >> 8)},
                                     {kObject + uint32_t(kAnimSet), obj(kAnimSet)},
                                     {kObject + 0x13u, obj(0x13)},
                                     {kObject + uint32_t(kFrameCtrl), obj(kFrameCtrl)},
                                     {kObject + 0x19u, obj(0x19)}});
    }
    expect_ram_changes(before, changes);
    EXPECT_EQ(g_cpu.m, 1);
    // Every exit, deleted or not, leaves both widths 8-bit.
    EXPECT_EQ(g_cpu.x, 1) << "8-bit registers on every way out";
    if (c.deleted) {
      EXPECT_EQ(obj(field::kInUse), 0);
      EXPECT_EQ(obj(kState), 0);
      continue;
    }
    EXPECT_EQ(obj(kState), c.released ? 4 : 2);
    EXPECT_EQ(obj16(kY), c.released ? kStartY + 5 : kStartY);
    EXPECT_EQ(obj16(kAnimPtr), c.released ? kScript0 : kScript1);
    EXPECT_EQ(obj(kFrameTimer), c.released ? 2 : 3) << "started and ticked in the same frame";
    EXPECT_EQ(obj(kVisible), 0x81);
  }
}

// Speed $0180 adds 1.5 pixels a frame: frame 1 gives X +1 with $80 left in the fraction byte at 4,
// and frame 2 carries it for +2 more, X +3.
TEST_F(SlidingHazard, SlideMovesTicksDrawsAndBurstsTheFrameAfterAHit) {
  place(4);
  set_object16(kObject, kXSpeed, 0x0180);
  object_attack_kit::attack_reaches(kObject, 40);  // out of reach
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(kX), kStartX + 1);
  EXPECT_EQ(obj(0x04), 0x80);
  EXPECT_EQ(obj(kState), 4);
  EXPECT_EQ(obj(kVisible), 0x81);

  // Now in reach of the player: the hit comes after the move and sets state 6, so the burst runs
  // next frame.
  object_attack_kit::attack_reaches(kObject, 8);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(kX), kStartX + 3) << "moved before the test";
  EXPECT_EQ(obj(kState), 6);
  EXPECT_EQ(obj(kSubstate), 0);
  EXPECT_EQ(ram(kPlayerHurt), 2) << "the full hit";
  EXPECT_EQ(ram(kPlayerHitTimer), 6);
  EXPECT_EQ(obj(kVisible), 0x81) << "drawn in the hit frame";

  const uint16_t small = pool::kSmall;
  // Frees the first small record for the burst's effect child.
  set_object16(small, field::kInUse, 0);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(field::kInUse), 0) << "deleted in the burst frame";
  EXPECT_EQ(obj(kVisible), 0);
  EXPECT_EQ(ram(small + field::kType), 1) << "the effect child";
  EXPECT_EQ(ram(small + field::kSubtype), 0);
  // The child starts at the hazard's last X.
  EXPECT_EQ(obj16(field::kX, small), kStartX + 3);
  EXPECT_EQ(g_cpu.x, 1);
}

// A hazard 512 right of the camera is deleted before any state but 0 runs; state 0 runs no range
// test and still initialises.
TEST_F(SlidingHazard, CameraRangeRemovesTheHazardBeforeItsStateRuns) {
  for (const uint8_t state : {0, 2, 4, 6}) {
    SCOPED_TRACE(int(state));
    SetUp();
    place(state);
    set_object16(kObject, kX, 0x0200);  // 512 right of the camera: out of range
    g_ram[pool::kSmall] = 0;
    EXPECT_EQ(frame(), 0u);
    // Removal frees the record without making an effect child.
    EXPECT_EQ(obj(field::kInUse) == 0, state != 0) << "state 0 runs no range test";
    EXPECT_EQ(ram(pool::kSmall), 0) << "no effect child";
    EXPECT_EQ(obj(kState), state == 0 ? 2 : 0);
  }
}

// Collects the blocks yielded at over six scenarios, one or more for each state and exit, and then
// checks that every listed block was reached.
TEST_F(SlidingHazard, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  std::set<uint32_t> yielded;
  const auto run = [&](const std::function<void()> &prepare) {
    for (const uint32_t block : expect_handler_equivalence(bank_C2_DD04_M1X1, [&prepare] {
           prepare();
           // The handler expects the direct page on the hazard's record.
           g_cpu.D = kObject;
         }))
      yielded.insert(block);
  };
  run([] { place(0, 1); });
  run([] { place(2, 0, 4, 0x01); });
  // A source in state 2 takes the deletion exit of the wait.
  run([] { place(2, 0, 2, 0x00); });
  run([] {
    place(4);
    set_object16(kObject, kXSpeed, 0x0100);
    object_attack_kit::attack_reaches(kObject, 8);
  });
  run([] { place(6); });
  // Out of camera range while sliding, to reach the removal path.
  run([] {
    place(4);
    set_object16(kObject, kX, 0x0200);
  });
  for (const uint32_t block : {0xC2DD04, 0xC2DD08, 0xC2DD0C, 0xC2DD0E, 0xC2DD1B, 0xC2DD1F, 0xC2DD20, 0xC2DD23,
                               0xC2DD41, 0xC2DD43, 0xC2DD4D, 0xC2DD6B, 0xC2DD76, 0xC2DD7D, 0xC2DD83, 0xC2DD93,
                               0xC2DD97, 0xC2DD9B, 0xC2DD9C, 0xC2DDA0, 0xC2DDA4, 0xC2DDA8, 0xC2DDAB, 0xC2DDAD,
                               0xC2DDB0, 0xC2DDB6, 0xC2DDB7, 0xC2DDBD, 0xC2DDC3}) {
    EXPECT_TRUE(yielded.count(block)) << std::hex << block;
  }
  expect_sites_hold({0xC2DD04, 0xC2DD20, 0xC2DD6B, 0xC2DD9C, 0xC2DDB7});
}

}  // namespace
