/*
 * Drives the collision pass at $C1:02B4 over a shape record and hand-placed map tiles. It checks
 * where the pass leaves the object, which contact flags and attributes it records, and that
 * nothing else in RAM changes. Each case reruns SetUp, which builds and loads the cartridge, then
 * calls place before set_motion, so the pass runs with both register widths at 1 and the direct
 * page on the object. A second test shows the floor look-ahead wrapping as a signed byte. A third
 * resumes the pass in the interpreter at every block start and requires each listed block to be
 * reached, and the last checks the entry's call site.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/background_kit.h"

namespace {

using namespace background;

// The shape record at $80:9000: centre (2, -8), half size 6 x 8, foot inset 3.
// Probe offsets: walls X +4 (right) or -4 (left), Y -9, -8, -3; floor Y 0
// (+4 look-ahead), X 2, -4, 8 (flipped -2, -8, 4); ceiling Y -16, X 8, 2, -4
// (flipped 4, -2, -8).
constexpr uint16_t kShapeRecord = 0x9000;
// Only the low six bits pick a response in SetUp: 0x41 & 0x3F is 0x01 and 0x82 & 0x3F is 0x02. The
// cases still expect the full byte, high bits included, in the wall and floor attribute fields.
constexpr uint8_t kFloorSnapAttr = 0x41, kWallSnapAttr = 0x82, kRecorderAttr = 0x05;

// One object's motion as set_motion writes it. The cases show x against prev_x choosing the side
// probed, with x_speed used only when the two are equal. flipped sets bit 6 (0x40) of the OAM
// attribute.
struct Motion {
  uint16_t x, prev_x, x_speed;
  uint16_t y, prev_y, y_speed;
  uint8_t airborne;
  bool flipped;
};

// A map tile at pixel coordinates; bits 8-12 of each coordinate pick its screen.
struct Tile {
  uint16_t mx, my;
  uint8_t attribute;
};

class Collision : public BackgroundFixture {
 protected:
  // The table-driven tests call this again at the start of each case, so every case begins from
  // the fixture's state afresh. load comes last so the loaded image holds the record and the three
  // responses.
  void SetUp() override {
    BackgroundFixture::SetUp();
    // 0xF8 is -8 as a signed byte, the centre's y in the header comment.
    cart.poke(0xC00000 | kShapeRecord, {0x02, 0xF8, 0x06, 0x08, 0x03});
    set_response(cart, kFloorTable, kFloorSnapAttr & 0x3F, kVerticalSnap);
    set_response(cart, kWallTable, kWallSnapAttr & 0x3F, kHorizontalSnap);
    set_response(cart, kCeilingTable, kRecorderAttr, kRecorder);
    load(cart);
  }

  // Each tile with a map word of its own; a page for each screen. A probe
  // leaves the word in Y, and the byte $2B past it is non-zero, so that the
  // contact flags taken through Y in place of X show.
  void place(const std::vector<Tile> &tiles) {
    std::map<int, uint8_t> pages;
    // Words start at 0x0100 and rise by one per tile, so no two tiles share a word and the first
    // tile's marker byte is 0x40.
    uint16_t word = 0x0100;
    for (const Tile &t : tiles) {
      // The screen index is row * 32 + column: a tile at (0x020A, 0x0302) is screen 3 * 32 + 2 =
      // 98.
      const int screen = (t.my >> 8 & 31) * 32 + (t.mx >> 8 & 31);
      // The new page number is computed before emplace inserts, so screens get pages 1, 2 and so
      // on in order of first appearance. A repeated screen keeps the page it already has.
      const uint8_t page = pages.emplace(screen, uint8_t(1 + pages.size())).first->second;
      g_ram[kContactFlags + word] = uint8_t(0x40 + (word & 0x0F));
      place_tile(t.mx, t.my, page, word++, t.attribute);
    }
  }

  // Besides the motion, this seeds fields with distinct values so their fate shows. Contact flags
  // 0xF0 and wall attribute 0xEE are cleared in the "nothing solid" case, while an at-rest floor
  // case keeps 0xEE. The fractions 0x11 and 0x22 must come back untouched.
  static void set_motion(const Motion &m) {
    set_object16(kBase, field::kX, m.x);
    set_object16(kBase, kPrevX, m.prev_x);
    set_object16(kBase, kXSpeed, m.x_speed);
    set_object16(kBase, field::kY, m.y);
    set_object16(kBase, kPrevY, m.prev_y);
    set_object16(kBase, kYSpeed, m.y_speed);
    set_object(kBase, kAirborne, m.airborne);
    set_object(kBase, kOamAttr, m.flipped ? 0x40 : 0x00);
    set_object16(kBase, kShape, kShapeRecord);
    set_object(kBase, kContactFlags, 0xF0);
    set_object(kBase, kWallAttr, 0xEE);
    set_object(kBase, field::kXFrac, 0x11);
    set_object(kBase, field::kYFrac, 0x22);
    set_widths(1, 1);
    // With the direct page on the object, the pass's direct-page fields are this object's fields.
    g_cpu.D = kBase;
  }
};

// One table row: the motion and tiles go in; out come the contact byte, the final x and y, the
// byte at $08, and the wall and floor attributes. $08 is seeded with 0xAA, so 0xAA means it was
// left alone.
struct CollideCase {
  const char *what;
  Motion motion;
  std::vector<Tile> tiles;
  uint8_t contact;
  uint16_t x, y;
  uint8_t side_flag, wall_attr, floor_attr;
};

TEST_F(Collision, PassesKeepTheObjectOutOfSolidTilesAndReportTheSides) {
  // Traces: in the first case the floor probe sits at y + 0 + 4 = 0x02FE + 4 = 0x0302, the tile's
  // row, so the grounded object reaches it. The airborne twin has no look-ahead and finds nothing.
  // In the wall case x moved right (0x0208 > 0x0206), so the right probe lands at x + 4 = 0x020C,
  // y - 9 = 0x02F5, exactly the placed tile.
  const std::vector<CollideCase> cases = {
      {"at rest, a floor 2 below the box bottom: pulled down onto it",
       {0x0208, 0x0208, 0, 0x02FE, 0x02FE, 0, 0, false}, {{0x020A, 0x0302, kFloorSnapAttr}}, 0x02, 0x0208, 0x02FF,
       0x80, 0xEE, kFloorSnapAttr},
      {"airborne: no look-ahead, the floor below is not reached",
       {0x0208, 0x0208, 0, 0x02FE, 0x02FE, 0, 1, false}, {{0x020A, 0x0302, kFloorSnapAttr}}, 0x00, 0x0208, 0x02FE,
       0x00, 0xEE, 0x00},
      {"moving right into a wall at the top point", {0x0208, 0x0206, 0xFFFF, 0x02FE, 0x02FE, 0, 1, false},
       {{0x020C, 0x02F5, kWallSnapAttr}}, 0x08, 0x01FB, 0x02FE, 0x00, kWallSnapAttr, kWallSnapAttr},
      {"x unchanged, x_speed negative: the left side", {0x0208, 0x0208, 0xFFF0, 0x02FE, 0x02FE, 0, 1, false},
       {{0x0204, 0x02F5, kWallSnapAttr}}, 0x04, 0x0214, 0x02FE, 0x00, kWallSnapAttr, 0x00},
      {"x moved left: the difference decides, not x_speed", {0x0208, 0x020A, 0x0005, 0x02FE, 0x02FE, 0, 1, false},
       {{0x0204, 0x02F5, kWallSnapAttr}}, 0x04, 0x0214, 0x02FE, 0x00, kWallSnapAttr, 0x00},
      {"the bottom wall point alone", {0x0208, 0x0206, 0, 0x0305, 0x0305, 0, 1, false},
       {{0x020C, 0x0302, kWallSnapAttr}}, 0x08, 0x01FB, 0x0305, 0x00, kWallSnapAttr, kWallSnapAttr},
      {"moving up: the ceiling's right point stops the pass", {0x0208, 0x0208, 0, 0x0300, 0x0304, 0, 1, false},
       {{0x0210, 0x02F0, kRecorderAttr}, {0x020A, 0x02F0, kRecorderAttr | 0x40}}, 0x01, 0x0208, 0x0300, 0xAA, 0xEE,
       kRecorderAttr},
      {"flipped: the centre floor point is at -centre_x", {0x0201, 0x0201, 0, 0x02FE, 0x02FE, 0, 0, true},
       {{0x01FF, 0x0302, kFloorSnapAttr}}, 0x02, 0x0201, 0x02FF, 0x80, 0xEE, kFloorSnapAttr},
      {"unflipped, the same tile is found by the left point", {0x0201, 0x0201, 0, 0x02FE, 0x02FE, 0, 0, false},
       {{0x01FF, 0x0302, kFloorSnapAttr}}, 0x02, 0x0201, 0x02FF, 0x00, 0xEE, kFloorSnapAttr},
      {"nothing solid", {0x0208, 0x0206, 0, 0x0300, 0x02F0, 0, 0, false}, {}, 0x00, 0x0208, 0x0300, 0x00, 0x00,
       0x00},
  };
  for (const CollideCase &c : cases) {
    // Rerunning SetUp keeps one case's tiles and motion from carrying into the next.
    SetUp();
    SCOPED_TRACE(c.what);
    place(c.tiles);
    set_motion(c.motion);
    g_ram[0x08] = 0xAA;
    // The carry is set before P is captured, so the comparison after the call covers a flag the
    // routine must hand back as it found it.
    cpu_op_set_carry(&g_cpu, 1);
    const uint8_t p = g_cpu.P;
    std::vector<uint8_t> before = ram_snapshot();
    // Zero means the pass ran to its end without yielding.
    EXPECT_EQ(call_long(bank_C1_02B4_M1X1), 0u);
    EXPECT_EQ(g_ram[kBase + kContactFlags], c.contact);
    EXPECT_EQ(word_at(kBase + field::kX), c.x);
    EXPECT_EQ(word_at(kBase + field::kY), c.y);
    EXPECT_EQ(g_ram[0x08], c.side_flag);
    EXPECT_EQ(g_ram[kBase + kWallAttr], c.wall_attr);
    EXPECT_EQ(g_ram[kBase + kFloorAttr], c.floor_attr);
    EXPECT_EQ(g_cpu.P, p) << "the caller's flags come back";
    EXPECT_EQ(g_cpu.D, kBase);
    EXPECT_EQ(g_cpu.DB, 0x80);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
    // Speeds and fractions are never written; only scratch, the probe
    // offsets and the fields above change.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint8_t f : {kProbeX, kProbeY}) before[kBase + f] = g_ram[kBase + f];
    expect_ram_changes(before, {{kBase + field::kX, uint8_t(c.x)},
                                {kBase + field::kX + 1u, uint8_t(c.x >> 8)},
                                {kBase + field::kY, uint8_t(c.y)},
                                {kBase + field::kY + 1u, uint8_t(c.y >> 8)},
                                {kBase + kContactFlags, c.contact},
                                {kBase + kWallAttr, c.wall_attr},
                                {kBase + kFloorAttr, c.floor_attr}});
  }
}

TEST_F(Collision, FloorLookAheadWrapsAtEightBits) {
  // centre_y + half_height = $7E: with the look-ahead the floor points are at -126.
  cart.poke(0xC00000 | kShapeRecord, {0x00, 0x76, 0x06, 0x08, 0x03});
  // The record is rewritten after SetUp already loaded the cartridge, so load runs again to pick
  // it up.
  load(cart);
  // 0x0400 - 126 is 0x0382. 0x76 + 8 = 0x7E, and the look-ahead of 4 makes 0x82, read as the
  // signed byte -126.
  place({{0x0400, 0x0400 - 126, kFloorSnapAttr}});
  set_motion({0x0400, 0x0400, 0, 0x0400, 0x0400, 0, 0, false});
  EXPECT_EQ(call_long(bank_C1_02B4_M1X1), 0u);
  EXPECT_EQ(g_ram[kBase + kContactFlags], 0x02);
  EXPECT_EQ(g_ram[kBase + kProbeY], 0x7E) << "the floor probe restores the offset it lowered";
}

TEST_F(Collision, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  struct Scenario {
    Motion motion;
    std::vector<Tile> tiles;
  };
  const Scenario scenarios[] = {
      // Right wall at the bottom point, then at rest on a floor found by the centre point.
      {{0x0208, 0x0206, 0, 0x0305, 0x0305, 0, 0, false},
       {{0x020C, 0x0302, kWallSnapAttr}, {0x01FD, 0x0309, kFloorSnapAttr}}},
      // Left by x_speed, nothing solid; moved down while airborne, flipped.
      {{0x0208, 0x0208, 0xFFF0, 0x0300, 0x02F0, 0, 1, true}, {}},
      // No horizontal motion; moved up, flipped, nothing above.
      {{0x0208, 0x0208, 0, 0x0300, 0x0310, 0, 1, true}, {}},
      // Moved left into a wall at the top point; rising by y_speed into a ceiling.
      {{0x0208, 0x020A, 0, 0x0300, 0x0300, 0x0100, 1, false},
       {{0x0204, 0x02F7, kWallSnapAttr}, {0x021C, 0x02F0, kRecorderAttr}}},
  };
  // This is the union over all four scenarios; no single scenario need reach every block.
  std::set<uint32_t> yielded;
  for (const Scenario &s : scenarios) {
    SetUp();
    place(s.tiles);
    const Motion motion = s.motion;
    // The lambda captures the motion by value and sets each run up: it writes the map placed above
    // and sets the motion again.
    for (uint32_t at : expect_block_equivalence(cart, bank_C1_02B4_M1X1, 0xC1, [&, motion] {
           write_map();
           set_motion(motion);
         }))
      yielded.insert(at);
  }
  // Each block start here must be yielded at in at least one scenario. A block added to or dropped
  // from the pass means updating this set.
  const std::set<uint32_t> pass_blocks = {
      0xC102B4, 0xC102C5, 0xC102C8, 0xC102CB, 0xC102D5, 0xC102D7, 0xC102D9, 0xC102DD, 0xC102DF, 0xC102E8,
      0xC102EB, 0xC10303, 0xC10306, 0xC1030B, 0xC1030D, 0xC10318, 0xC1031B, 0xC10324, 0xC10326, 0xC1032F,
      0xC10332, 0xC1033B, 0xC1033D, 0xC1033E, 0xC10345, 0xC10359, 0xC1035C, 0xC10365, 0xC10367, 0xC10374,
      0xC10376, 0xC10383, 0xC10385, 0xC10386, 0xC10390, 0xC10398, 0xC1039A, 0xC1039C, 0xC103A0, 0xC103A3,
      0xC103A5, 0xC103B4, 0xC103BF, 0xC103D0, 0xC103D2, 0xC103DC, 0xC103DE, 0xC103F0, 0xC103F2, 0xC103F3,
      0xC103F9, 0xC103FB};
  for (uint32_t block : pass_blocks) EXPECT_EQ(yielded.count(block), 1u) << std::hex << block;
}

// The pass's entry at 0xC102B4 is the one call site checked.
TEST_F(Collision, OurGuestCodeHoldsItsCallSites) { expect_sites_hold({0xC102B4}); }

}  // namespace
