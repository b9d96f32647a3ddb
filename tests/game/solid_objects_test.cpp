/*
 * Exercises the bank $C2 solid-object routines against hand-built scenes. A solid body sits on the
 * direct page, and a second body is either the player record or the record at X. Each body points
 * at a five-byte shape poked into the cartridge: signed X and Y offsets, half-width, half-height
 * and landing threshold. The overlap routines are checked for the flags, registers and bank-0
 * scratch words they leave, and the push-out and platform routines for how far they move the other
 * body and which contact bit they set. Table-driven tests call SetUp per case, and the last two
 * tests compare each routine with the interpreter block by block and check its entry sites.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "game/game_routines.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// The solid's record doubles as the direct page, since D is set to it, so the routines reach the
// solid's fields through direct-page offsets.
constexpr uint16_t kSolid = pool::kMain;          // the direct page
constexpr uint16_t kRecord = pool::kMain + 0xA0;  // the other when it is a record at X
// Only the low 16 bits of these addresses go into a record's shape field; put never writes the
// bank.
constexpr uint32_t kSolidShape = 0xC09000, kOtherShape = 0xC09010;
// kYSpeed and kSolidContact are read as words, so the contact word's high byte is the kAirborne
// byte at +$2D, which is why the platform test sees the airborne byte in A's high byte.
constexpr uint8_t kAttr = 0x14, kYSpeed = 0x1C, kShape = 0x27, kSolidContact = 0x2C, kAirborne = 0x2D;
// dp_scratch of the solid tests.
constexpr uint16_t kPushX = 0x0000, kPushY = 0x0002, kHalfSizes = 0x0004, kDepthX = 0x0008, kDepthY = 0x000A,
                   kOtherLeft = 0x000C, kOtherAbove = 0x000E, kOtherShapeWord = 0x0010, kLanding = 0x0014;

// Mirrors the five shape bytes in cartridge order. dx and dy shift the box centre from the body's
// position, and landing is the Y depth under which a body above the solid is put on top.
struct Box {
  int8_t dx, dy;
  uint8_t half_w, half_h, landing;
};

// flipped becomes attribute bit $40, which mirrors the box's X offset but never its Y offset.
struct Body {
  uint16_t x, y;
  bool flipped;
  Box box;
};

// A 16 x 16 box centred on the body's position, with landing threshold 4.
constexpr Box kSquare{0, 0, 8, 8, 4};

class SolidObjects : public GameFixture {
 protected:
  // The solid at the direct page, the other as the player or the record at
  // X, their shapes in the cartridge; the player's record when the other is
  // a record, and the reverse, stay zero.
  void place(const Body &solid, const Body &other, bool other_is_player) {
    GameCart cart;
    guest_code::solid_objects(cart);
    cart.poke(kSolidShape,
              {uint8_t(solid.box.dx), uint8_t(solid.box.dy), solid.box.half_w, solid.box.half_h, solid.box.landing});
    cart.poke(kOtherShape,
              {uint8_t(other.box.dx), uint8_t(other.box.dy), other.box.half_w, other.box.half_h, other.box.landing});
    load(cart);
    put(kSolid, solid, kSolidShape);
    put(other_is_player ? pool::kPlayer : kRecord, other, kOtherShape);
    g_cpu.D = kSolid;
    g_cpu.X = kRecord;
  }
  // Writes only position, facing and shape pointer; speeds, contact words and the airborne byte
  // keep whatever the fixture left, so tests that need them set them themselves.
  static void put(uint16_t record, const Body &body, uint32_t shape) {
    set_object16(record, field::kX, body.x);
    set_object16(record, field::kY, body.y);
    set_object(record, kAttr, body.flipped ? 0x40 : 0x00);
    set_object16(record, kShape, uint16_t(shape));
  }
};

// Each depth is the sum of the two half sizes minus the distance between centres, each push is
// that depth signed toward the side the other body lies on, and each side word is $8000 when the
// other is left or above. Example: squares at $100 and $10F give 16 - 15 = 1 deep in X and 16 in
// Y.
struct OverlapCase {
  const char *what;
  Body solid, other;
  bool overlap;
  uint16_t depth_x = 0, depth_y = 0, push_x = 0, push_y = 0, other_left = 0, other_above = 0;
};

// Two 16 x 16 boxes whose centres meet: 16 deep each way, pushed right and down.
constexpr OverlapCase centres_meet(const char *what, Body solid, Body other) {
  return {what, solid, other, true, 16, 16, 16, 16, 0, 0};
}

// The same cases serve the player and record-at-X entries. Half-widths 200 and 100 sum to 300,
// which wraps to 44 in a byte, so centres 43 apart overlap by 1 and 44 apart do not. In the
// mirrored solid case the +10 X offset becomes -10, putting the centre at $0F6, while the +4 Y
// offset still moves it to $104.
const OverlapCase kOverlapCases[] = {
    {"centres the sum of the half-widths apart", {0x100, 0x100, false, kSquare}, {0x110, 0x100, false, kSquare}, false},
    {"one pixel closer", {0x100, 0x100, false, kSquare}, {0x10F, 0x100, false, kSquare}, true, 1, 16, 1, 16, 0, 0},
    {"equal X pushes right",
     {0x100, 0x100, false, kSquare},
     {0x100, 0x104, false, kSquare},
     true,
     16,
     12,
     16,
     12,
     0,
     0},
    {"left and above",
     {0x100, 0x100, false, kSquare},
     {0x0F8, 0x0FA, false, kSquare},
     true,
     8,
     10,
     0xFFF8,
     0xFFF6,
     0x8000,
     0x8000},
    {"half-widths 200 and 100 add to 44",
     {0x100, 0x100, false, {0, 0, 200, 8, 0}},
     {0x12B, 0x100, false, {0, 0, 100, 8, 0}},
     true,
     1,
     16,
     1,
     16,
     0,
     0},
    {"half-widths 200 and 100, 44 apart",
     {0x100, 0x100, false, {0, 0, 200, 8, 0}},
     {0x12C, 0x100, false, {0, 0, 100, 8, 0}},
     false},
    {"the solid's X offset mirrored, its Y offset not",
     {0x100, 0x100, true, {10, 4, 8, 8, 0}},
     {0x0F6, 0x104, false, kSquare},
     true,
     16,
     16,
     16,
     16,
     0,
     0},
    {"the other's X offset mirrored",
     {0x100, 0x100, false, kSquare},
     {0x104, 0x100, true, {4, 0, 8, 8, 0}},
     true,
     16,
     16,
     16,
     16,
     0,
     0},
    {"$0010 against $FFF0", {0x0010, 0x100, false, kSquare}, {0xFFF0, 0x100, false, kSquare}, false},
    // The offset bytes either side of the sign: a wrong one puts a centre 256 pixels off.
    centres_meet("the solid's offsets $7F and $80 are +127 and -128", {0x400, 0x400, false, {127, -128, 8, 8, 0}},
                 {0x47F, 0x380, false, kSquare}),
    centres_meet("the other's offsets $80 and $7F are -128 and +127", {0x400, 0x400, false, kSquare},
                 {0x480, 0x381, false, {-128, 127, 8, 8, 0}}),
    centres_meet("the solid's X offset $80 mirrored is +128", {0x400, 0x400, true, {-128, -1, 8, 8, 0}},
                 {0x480, 0x3FF, false, kSquare}),
    centres_meet("the other's X offset $FF mirrored is +1", {0x400, 0x400, false, kSquare},
                 {0x3FF, 0x480, true, {-1, -128, 8, 8, 0}}),
};

// m 0 and 1 pick the 16-bit and 8-bit accumulator entries. Both return with m and x set and D and
// S unchanged, and Z is the only sign of whether the bodies overlap.
TEST_F(SolidObjects, OverlapWithThePlayerLeavesDepthsPushesAndSides) {
  for (const OverlapCase &c : kOverlapCases) {
    for (const uint8_t m : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.what << ", m = " << int(m));
      // Rebuilding the fixture per run keeps a scratch word left by the previous case from passing
      // for a result.
      SetUp();
      place(c.solid, c.other, true);
      set_widths(m, 1);
      EXPECT_EQ(call_near(m ? bank_C2_F460_M1X1 : bank_C2_F460_M0X1, 0xC2), 0u);
      EXPECT_EQ(g_cpu.m, 1);
      EXPECT_EQ(g_cpu.x, 1);
      EXPECT_EQ(g_cpu.z, !c.overlap) << "only Z tells";
      EXPECT_EQ(g_cpu.D, kSolid);
      EXPECT_EQ(g_cpu.S, kEntryS);
      if (!c.overlap) continue;
      EXPECT_EQ(g_cpu.A & 0xFF, 0x01);
      EXPECT_EQ(g_cpu.X, c.other_left ? 0x80 : 0x00) << "the last side test";
      EXPECT_EQ(g_cpu.Y, 1);
      EXPECT_EQ(word_at(kDepthX), c.depth_x);
      EXPECT_EQ(word_at(kDepthY), c.depth_y);
      EXPECT_EQ(word_at(kPushX), c.push_x);
      EXPECT_EQ(word_at(kPushY), c.push_y);
      EXPECT_EQ(word_at(kOtherLeft), c.other_left);
      EXPECT_EQ(word_at(kOtherAbove), c.other_above);
      // The solid's half sizes come back packed as one word, with the width in the low byte.
      EXPECT_EQ(word_at(kHalfSizes), c.solid.box.half_w | c.solid.box.half_h << 8);
      EXPECT_EQ(word_at(kOtherShapeWord), uint16_t(kOtherShape));
      EXPECT_EQ(word_at(kLanding), c.other.box.landing);
    }
  }
}

// This entry runs with 16-bit index registers and returns with both widths 16-bit whatever m was.
// It reports the overlap in A as well as Z and keeps the record address in X.
TEST_F(SolidObjects, OverlapWithTheRecordAtXKeepsXAndReturnsSixteenBit) {
  for (const OverlapCase &c : kOverlapCases) {
    for (const uint8_t m : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.what << ", m = " << int(m));
      SetUp();
      place(c.solid, c.other, false);
      set_widths(m, 0);
      // X is written after set_widths so the routine starts with the full record address in X.
      g_cpu.X = kRecord;
      EXPECT_EQ(call_near(m ? bank_C2_F550_M1X0 : bank_C2_F550_M0X0, 0xC2), 0u);
      EXPECT_EQ(g_cpu.m, 0);
      EXPECT_EQ(g_cpu.x, 0);
      EXPECT_EQ(g_cpu.A, c.overlap ? 0x0001 : 0x0000);
      EXPECT_EQ(g_cpu.z, !c.overlap);
      EXPECT_EQ(g_cpu.X, kRecord);
      EXPECT_EQ(g_cpu.D, kSolid);
      if (!c.overlap) continue;
      EXPECT_EQ(word_at(kDepthX), c.depth_x);
      EXPECT_EQ(word_at(kDepthY), c.depth_y);
      EXPECT_EQ(word_at(kPushX), c.push_x);
      EXPECT_EQ(word_at(kPushY), c.push_y);
      EXPECT_EQ(word_at(kOtherLeft), c.other_left);
      EXPECT_EQ(word_at(kOtherAbove), c.other_above);
      EXPECT_EQ(word_at(kLanding), c.other.box.landing);
    }
  }
}

// bit is the side bit ORed into the other body's contact word: $01 below, $02 on top, $04 right,
// $08 left. vertical selects which scratch push word holds push_after.
struct PushCase {
  const char *what;
  Body other;
  uint16_t y_speed;
  bool pushed;
  uint8_t bit;
  uint16_t x_after, y_after, push_after;  // push_after: the clamped push of the axis taken
  bool vertical;
};

// The solid is a 16 x 16 box at ($0100, $0100); the other's box is 16 x 16
// with the landing threshold given.
Body other_at(uint16_t x, uint16_t y, uint8_t landing) { return {x, y, false, {0, 0, 8, 8, landing}}; }

// Pushes are clamped to 8. Down or sideways the body moves by the clamped push, and up it moves
// one pixel less. At $0FC the body is 12 deep, the push -12 is clamped to -8 ($FFF8) and Y rises 7
// to $0F5, while a push of -1 leaves Y where it was. A body above goes on top when its Y depth is
// under the landing threshold; otherwise the smaller depth picks the axis, and the tie at 12 each
// way below the solid goes sideways.
const PushCase kPushCases[] = {
    {"resting on top moves by 0", other_at(0x100, 0x0F1, 4), 0, true, 0x02, 0x100, 0x0F1, 0xFFFF, true},
    {"landing 12 deep is clamped to 8 and moves up 7", other_at(0x100, 0x0FC, 16), 0xFF00, true, 0x02, 0x100, 0x0F5,
     0xFFF8, true},
    {"a tie below is horizontal", other_at(0x104, 0x104, 4), 0, true, 0x04, 0x10C, 0x104, 8, false},
    {"above, under the threshold, is put on top though depth_x is smaller", other_at(0x10E, 0x0F6, 12), 0, true, 0x02,
     0x10E, 0x0F1, 0xFFFA, true},
    {"above at the threshold: the smaller depth decides", other_at(0x10E, 0x0F6, 6), 0, true, 0x04, 0x110, 0x0F6, 2,
     false},
    {"left of the solid is pushed left by at most 8", other_at(0x0FC, 0x0FE, 0), 0, true, 0x08, 0x0F4, 0x0FE, 0xFFF8,
     false},
    {"rising through the solid is let through, the push kept clamped", other_at(0x100, 0x0FC, 16), 0x0100, false, 0,
     0x100, 0x0FC, 0xFFF8, true},
    {"below is pushed down whatever its speed", other_at(0x100, 0x104, 4), 0x0100, true, 0x01, 0x100, 0x10C, 8, true},
    {"below 9 deep is clamped to 8", other_at(0x100, 0x107, 4), 0, true, 0x01, 0x100, 0x10F, 8, true},
    {"right of the solid 9 deep is clamped to 8", other_at(0x107, 0x100, 4), 0, true, 0x04, 0x10F, 0x100, 8, false},
};

// $5510 in the contact word makes the OR visible: a plain store of the bit would change the other
// bits.
TEST_F(SolidObjects, PushOutMovesThePlayerAtMostEightPixelsAndSetsItsSideBit) {
  for (const PushCase &c : kPushCases) {
    SCOPED_TRACE(c.what);
    SetUp();
    place({0x100, 0x100, false, kSquare}, c.other, true);
    set_widths(1, 1);
    set_object16(pool::kPlayer, kYSpeed, c.y_speed);
    set_object16(pool::kPlayer, kSolidContact, 0x5510);
    EXPECT_EQ(call_near(bank_C2_F643_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
    EXPECT_EQ(g_cpu.z, !c.pushed);
    EXPECT_EQ(g_cpu.A & 0xFF, c.bit);
    EXPECT_EQ(word_at(pool::kPlayer + field::kX), c.x_after);
    EXPECT_EQ(word_at(pool::kPlayer + field::kY), c.y_after);
    EXPECT_EQ(word_at(c.vertical ? kPushY : kPushX), c.push_after);
    EXPECT_EQ(word_at(pool::kPlayer + kSolidContact), 0x5510 | c.bit) << "ORed, +$2D kept";
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

// The record entry returns the updated contact word in A when it pushes and zero when it does not,
// so Z follows A.
TEST_F(SolidObjects, PushOutOfTheRecordAtXReturnsItsContactWord) {
  for (const PushCase &c : kPushCases) {
    SCOPED_TRACE(c.what);
    SetUp();
    place({0x100, 0x100, false, kSquare}, c.other, false);
    set_widths(0, 0);
    g_cpu.X = kRecord;
    set_object16(kRecord, kYSpeed, c.y_speed);
    set_object16(kRecord, kSolidContact, 0x5510);
    EXPECT_EQ(call_near(bank_C2_F72C_M0X0, 0xC2), 0u);
    EXPECT_EQ(g_cpu.m, 0);
    EXPECT_EQ(g_cpu.x, 0);
    EXPECT_EQ(g_cpu.z, !c.pushed);
    EXPECT_EQ(g_cpu.A, c.pushed ? 0x5510 | c.bit : 0);
    EXPECT_EQ(g_cpu.X, kRecord);
    EXPECT_EQ(word_at(kRecord + field::kX), c.x_after);
    EXPECT_EQ(word_at(kRecord + field::kY), c.y_after);
    EXPECT_EQ(word_at(c.vertical ? kPushY : kPushX), c.push_after);
    EXPECT_EQ(word_at(kRecord + kSolidContact), 0x5510 | c.bit);
  }
}

// tested says whether the overlap test ran at all, which shows through the landing scratch word;
// y_after is the only coordinate allowed to change.
struct PlatformCase {
  const char *what;
  Body other;
  uint8_t airborne;
  uint16_t y_speed;
  bool tested, pushed;
  uint16_t y_after;
};

// Platform pushes are not clamped to 8: depth 20 under a threshold of 24 lifts the body 19 pixels,
// from $0FC to $0E9. Only a body above the solid with its depth under the threshold moves, and
// only an airborne body moving up skips the test, since the grounded one moving up is still put on
// top.
TEST_F(SolidObjects, PlatformPutsAnObjectComingDownOnTop) {
  const PlatformCase cases[] = {
      {"not airborne, moving up, above: put on top", other_at(0x100, 0x0F4, 8), 0, 0x0100, true, true, 0x0F1},
      {"depth 20 under a threshold of 24 moves up 19",
       {0x100, 0x0FC, false, {0, 0, 8, 16, 24}},
       1,
       0xFF00,
       true,
       true,
       0x0E9},
      {"depth 20 at the threshold", {0x100, 0x0FC, false, {0, 0, 8, 16, 20}}, 1, 0, true, false, 0x0FC},
      {"centre below is never pushed", other_at(0x100, 0x104, 24), 0, 0, true, false, 0x104},
      {"airborne and rising: no test", other_at(0x100, 0x0F4, 8), 1, 0x0100, false, false, 0x0F4},
  };
  for (const PlatformCase &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    place({0x100, 0x100, false, kSquare}, c.other, false);
    set_widths(0, 0);
    g_cpu.X = kRecord;
    set_object(kRecord, kAirborne, c.airborne);
    set_object16(kRecord, kYSpeed, c.y_speed);
    // Contact byte $10 ORed with the on-top bit $02 gives $12 in A's low byte, for example $0112
    // when airborne is 1.
    set_object(kRecord, kSolidContact, 0x10);
    // $ABCD in the landing scratch word changes only if the overlap test runs, which is how tested
    // is observed.
    set_object16(0, kLanding, 0xABCD);
    EXPECT_EQ(call_near(bank_C2_F7DE_M0X0, 0xC2), 0u);
    EXPECT_EQ(g_cpu.z, !c.pushed);
    EXPECT_EQ(g_cpu.A, c.pushed ? (c.airborne << 8 | 0x12) : 0);
    EXPECT_EQ(word_at(kRecord + field::kY), c.y_after);
    EXPECT_EQ(word_at(kRecord + field::kX), 0x100) << "never moved sideways";
    EXPECT_EQ(word_at(kLanding) != 0xABCD, c.tested);
    EXPECT_EQ(g_cpu.X, kRecord);
  }
}

// With two 16 x 16 boxes, centres 8 apart overlap and 32 apart do not. The long entry must hand
// the player overlap result back through a long return.
TEST_F(SolidObjects, LongEntryReturnsTheOverlapToTheLongCaller) {
  for (const bool touching : {true, false}) {
    SCOPED_TRACE(touching ? "touching" : "apart");
    SetUp();
    place({0x100, 0x100, false, kSquare}, other_at(touching ? 0x108 : 0x120, 0x100, 0), true);
    set_widths(1, 1);
    EXPECT_EQ(call_long(bank_C2_F8AE_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_cpu.z, !touching);
    if (touching) {
      EXPECT_EQ(g_cpu.A & 0xFF, 1);
    }
    EXPECT_EQ(g_cpu.S, kEntryS) << "both return frames consumed";
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

// Both shapes here are 16 x 16 with landing threshold 16. Each run returns the set of block starts
// it yielded at, and comparing that set with the expected one pins down the path taken.
TEST_F(SolidObjects, EveryRoutineYieldsAtItsBlocksAndTheInterpreterFinishesTheSame) {
  GameCart cart;
  guest_code::solid_objects(cart);
  cart.poke(kSolidShape, {0, 0, 8, 8, 16});
  cart.poke(kOtherShape, {0, 0, 8, 8, 16});
  // Returns a prepare step that places the standard solid and the given body, then sets D and X
  // last.
  const auto bodies = [](uint16_t other, const Body &body, uint8_t airborne, uint16_t y_speed) {
    return [=] {
      put(kSolid, {0x100, 0x100, false, kSquare}, kSolidShape);
      put(other, body, kOtherShape);
      set_object(other, kAirborne, airborne);
      set_object16(other, kYSpeed, y_speed);
      g_cpu.D = kSolid;
      g_cpu.X = kRecord;
    };
  };
  // Puts set_widths before the body's setup so the X written there is not followed by another
  // width change.
  const auto widths = [&](uint8_t m, uint8_t x, const std::function<void()> &prepare) {
    return [=] {
      set_widths(m, x);
      prepare();
    };
  };
  const auto wide = [&](const std::function<void()> &prepare) { return widths(0, 0, prepare); };
  struct Run {
    const char *what;
    RecompFunc routine;
    GuestCall kind;
    std::function<void()> prepare;
    std::vector<uint32_t> blocks;
  };
  // The 8-bit and 16-bit accumulator player entries take the same blocks. Landing ends at $C2F6E5
  // and a rising or distant player at $C2F6A6, and a miss in the player overlap test adds $C2F54C.
  // For the record, a push ends at $C2F7D5 and a miss adds $C2F63E and ends at $C2F792, while the
  // rising platform never reaches the overlap test at $C2F550.
  const Run runs[] = {
      {"player landing",
       bank_C2_F643_M1X1,
       GuestCall::kNear,
       bodies(pool::kPlayer, other_at(0x100, 0x0F4, 16), 0, 0),
       {0xC2F643, 0xC2F460, 0xC2F646, 0xC2F6E5}},
      {"player landing on a 16-bit accumulator's entry",
       bank_C2_F643_M0X1,
       GuestCall::kNear,
       widths(0, 1, bodies(pool::kPlayer, other_at(0x100, 0x0F4, 16), 0, 0)),
       {0xC2F643, 0xC2F460, 0xC2F646, 0xC2F6E5}},
      {"player rising, not pushed",
       bank_C2_F643_M1X1,
       GuestCall::kNear,
       bodies(pool::kPlayer, other_at(0x100, 0x0F4, 16), 0, 0x0100),
       {0xC2F643, 0xC2F460, 0xC2F646, 0xC2F6A6}},
      {"player apart",
       bank_C2_F643_M1X1,
       GuestCall::kNear,
       bodies(pool::kPlayer, other_at(0x140, 0x0F4, 16), 0, 0),
       {0xC2F643, 0xC2F460, 0xC2F54C, 0xC2F646, 0xC2F6A6}},
      {"record pushed left",
       bank_C2_F72C_M0X0,
       GuestCall::kNear,
       wide(bodies(kRecord, other_at(0x0F4, 0x0FE, 0), 0, 0)),
       {0xC2F72C, 0xC2F550, 0xC2F731, 0xC2F7D5}},
      {"record apart",
       bank_C2_F72C_M0X0,
       GuestCall::kNear,
       wide(bodies(kRecord, other_at(0x140, 0x0FE, 0), 0, 0)),
       {0xC2F72C, 0xC2F550, 0xC2F63E, 0xC2F731, 0xC2F792}},
      {"platform landing",
       bank_C2_F7DE_M0X0,
       GuestCall::kNear,
       wide(bodies(kRecord, other_at(0x100, 0x0F4, 16), 1, 0xFF00)),
       {0xC2F7DE, 0xC2F7EF, 0xC2F550, 0xC2F7F2}},
      {"platform, rising",
       bank_C2_F7DE_M0X0,
       GuestCall::kNear,
       wide(bodies(kRecord, other_at(0x100, 0x0F4, 16), 1, 0x0100)),
       {0xC2F7DE, 0xC2F817}},
      {"long entry",
       bank_C2_F8AE_M1X1,
       GuestCall::kLong,
       bodies(pool::kPlayer, other_at(0x108, 0x100, 0), 0, 0),
       {0xC2F8AE, 0xC2F460, 0xC2F8B1}},
  };
  for (const Run &run : runs) {
    SCOPED_TRACE(run.what);
    const std::set<uint32_t> yielded = expect_block_equivalence(cart, run.routine, 0xC2, run.prepare, run.kind);
    EXPECT_EQ(yielded, std::set<uint32_t>(run.blocks.begin(), run.blocks.end()));
  }
}

// These are the four entries the tests above call.
TEST_F(SolidObjects, OurGuestCodeHoldsTheirCallSites) {
  GameCart cart;
  guest_code::solid_objects(cart);
  load(cart);
  expect_sites_hold({0xC2F643, 0xC2F72C, 0xC2F7DE, 0xC2F8AE});
}

}  // namespace
