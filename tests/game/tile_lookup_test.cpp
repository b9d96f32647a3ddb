/*
 * Tests the background tile lookup at $C1:0707, the floor, ceiling and wall probes built on it,
 * their snap responses, and the object-relative entries $C1:06E6, $C1:070D and $C1:06FD, each
 * against a map built by the BackgroundFixture. The lookup turns a map position into a screen
 * index, a page, a map word and the word's attribute byte. The probes store that attribute in the
 * object record and call the response that the attribute's low six bits select from the probe's
 * table. The last tests rerun each routine, yielding at every block start to the interpreter, and
 * compare the results.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/background_kit.h"

namespace {

using namespace background;

// The lookup and the single-point probes pull P, then D: the flags are the
// caller's but for N and Z, which PLD takes from D.
uint8_t flags_after_pld(uint8_t p, uint16_t d) {
  // N (0x80) and Z (0x02) are cleared, then Z is set when d is zero and N when bit 15 of d is set.
  // For p = 0x83 and d = 0 this gives 0x01 | 0x02 = 0x03.
  return uint8_t((p & ~0x82) | (d == 0 ? 0x02 : 0) | (d & 0x8000 ? 0x80 : 0));
}

class TileLookup : public BackgroundFixture {};

// One lookup: the object's position, the signed probe offsets, the page byte planted at $2000 +
// screen_index, the map word planted at work-RAM offset word_at, the word's attribute, and the
// in-tile values the lookup leaves at $0C and $0E.
struct LookupCase {
  const char *what;
  uint16_t x, y;
  uint8_t probe_x, probe_y;
  uint16_t screen_index;  // into screen_map_a
  uint8_t page;
  uint32_t word_at;  // work-RAM offset of the map word
  uint16_t offset;   // the map word's offset from $7E:2800
  uint16_t word;
  uint8_t attribute;
  uint16_t in_tile_x, in_tile_y;
};

TEST_F(TileLookup, LookupReadsScreenMapPageWordAndAttribute) {
  // Second case worked through: the probed point is 0x1234 + 0x10 = 0x1244 by 0x0567 - 16 =
  // 0x0557. The screen index is 0x05 * 32 + 0x12 = 0xB2. Page 0x85 counts as 5, giving offset 5 *
  // 512 + (0x57 >> 4) * 32 + (0x44 >> 4) * 2 = 0x0AA8, read at 0x2800 + 0x0AA8. The in-tile values
  // are each low nibble plus one, 5 and 8. In the last case only the high bytes modulo 32 count,
  // so 0xE0 and 0x20 give index 0.
  const LookupCase cases[] = {
      {"map X $FFFF: screen column 31, metatile column 15", 0x0000, 0x0010, 0xFF, 0x00, 0x001F, 3, 0x2E3E, 0x063E,
       0x0100, 0x05, 16, 1},
      {"page $85 is page 5", 0x1234, 0x0567, 0x10, 0xF0, 0x00B2, 0x85, 0x32A8, 0x0AA8, 0x2222, 0x45, 5, 8},
      {"offset $FFE0 reads bank $7F", 0x1F0F, 0x1FF8, 0x00, 0x00, 0x03FF, 0x7F, 0x127E0, 0xFFE0, 0x0010, 0x85, 16,
       9},
      {"positions wrap modulo 8192", 0xE010, 0x2020, 0x00, 0x00, 0x0000, 0x00, 0x2842, 0x0042, 0x0003, 0xC5, 1, 1},
  };
  for (const LookupCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place_object(c.x, c.y);
    g_ram[0x2000 + c.screen_index] = c.page;
    g_ram[c.word_at] = uint8_t(c.word);
    g_ram[c.word_at + 1] = uint8_t(c.word >> 8);
    // The attribute table is indexed by the map word itself.
    cart.poke(kAttributes + c.word, {c.attribute});
    load(cart);
    probe_entry(int8_t(c.probe_x), int8_t(c.probe_y));
    // Carry is set so that the P check below shows the caller's flags, other than N and Z,
    // surviving the call.
    cpu_op_set_carry(&g_cpu, 1);
    const uint8_t p = g_cpu.P;
    const auto before = ram_snapshot();
    ASSERT_EQ(call_long(bank_C1_0707_M1X0), 0u);
    // The probed point, wrapped to 16 bits; the lookup leaves it at $00-$03.
    const uint16_t mx = uint16_t(c.x + int8_t(c.probe_x)), my = uint16_t(c.y + int8_t(c.probe_y));
    EXPECT_EQ(g_cpu.A, c.attribute);
    EXPECT_EQ(g_cpu.X, c.offset);
    EXPECT_EQ(g_cpu.Y, c.word);
    // D is 0 after the PLD, so Z comes back set and N clear.
    EXPECT_EQ(g_cpu.P, flags_after_pld(p, 0));
    EXPECT_EQ(g_cpu.D, 0);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
    expect_p_matches_flags();
    expect_ram_changes(before, {{0x00, uint8_t(mx)},
                                {0x01, uint8_t(mx >> 8)},
                                {0x02, uint8_t(my)},
                                {0x03, uint8_t(my >> 8)},
                                {0x04, uint8_t(c.offset)},
                                {0x05, uint8_t(c.offset >> 8)},
                                {0x0C, uint8_t(c.in_tile_x)},
                                {0x0D, 0},
                                {0x0E, uint8_t(c.in_tile_y)},
                                {0x0F, 0}});
  }
}

// probed_y is probe_y plus look_ahead as a signed byte: 10 + 4 = 14, and 0x7E + 4 = 0x82, which is
// -126. The tile is planted at that row, so a contact shows the lookup used the sum.
struct ProbeCase {
  const char *what;
  RecompFunc probe;
  uint16_t table;
  uint8_t attr_field;
  uint8_t attribute;
  int8_t probe_y;
  uint8_t look_ahead;
  int8_t probed_y;  // offset the lookup uses
  uint8_t seen_a;   // A the response receives
};

TEST_F(TileLookup, ProbesStoreTheAttributeAndCallTheResponseOfItsClass) {
  const ProbeCase cases[] = {
      {"floor, attribute $05", bank_C1_0400_M1X0, kFloorTable, kFloorAttr, 0x05, 10, 4, 14, 10},
      {"floor, attribute $45", bank_C1_0400_M1X0, kFloorTable, kFloorAttr, 0x45, 10, 4, 14, 10},
      {"floor, attribute $85, no look-ahead", bank_C1_0400_M1X0, kFloorTable, kFloorAttr, 0x85, 10, 0, 10, 10},
      {"floor, $7E + 4 probes at -126 and the response sees $7E", bank_C1_0400_M1X0, kFloorTable, kFloorAttr, 0xC5,
       0x7E, 4, -126, 0x7E},
      {"ceiling, attribute $C5: A is the table index", bank_C1_0577_M1X0, kCeilingTable, kFloorAttr, 0xC5, -8, 0,
       -8, 10},
      {"wall, attribute $45", bank_C1_0629_M1X0, kWallTable, kWallAttr, 0x45, 3, 0, 3, 10},
      {"wall, class 63 reads the last entry", bank_C1_0629_M1X0, kWallTable, kWallAttr, 0x3F, 3, 0, 3, 126},
  };
  for (const ProbeCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    // The recorder becomes the response for the attribute's class (its low six bits) in the
    // probe's table.
    set_response(cart, c.table, c.attribute & 0x3F, kRecorder);
    place_object(0x0200, 0x0300);
    // The tile is 5 pixels left of the object, matching the probe's X offset of -5.
    place_tile(uint16_t(0x0200 - 5), uint16_t(0x0300 + c.probed_y), 2, 0x0777, c.attribute);
    probe_entry(-5, c.probe_y);
    // $06 holds the look-ahead that is added to the probe's Y offset.
    g_ram[0x06] = c.look_ahead;
    EXPECT_EQ(call_near(c.probe, 0xC1), 0u);
    EXPECT_EQ(g_ram[kBase + c.attr_field], c.attribute);
    EXPECT_EQ(g_ram[kSeenA], c.seen_a);
    // The response sees X as twice the class, the byte index into the table, and Y as the map
    // word.
    EXPECT_EQ(word_at(kSeenX), uint16_t(2 * (c.attribute & 0x3F)));
    EXPECT_EQ(word_at(kSeenY), 0x0777);
    EXPECT_EQ(word_at(0x2C), kBase);
    EXPECT_EQ(g_cpu.z, 0) << "contact";
    EXPECT_EQ(g_cpu.X, kBase);
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 0);
    EXPECT_EQ(g_ram[kBase + kProbeY], uint8_t(c.probe_y)) << "the probe's Y offset is kept";
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
    expect_p_matches_flags();
  }
}

// Attribute 0 selects class 0, whose response leaves A zero with Z set and N clear; this is the
// probes' no-contact result.
TEST_F(TileLookup, NoContactResponsesSetZero) {
  for (RecompFunc probe : {bank_C1_0400_M1X0, bank_C1_0577_M1X0, bank_C1_0629_M1X0}) {
    SetUp();
    place_object(0x0100, 0x0100);
    place_tile(0x0100, 0x0100, 1, 0x0005, 0x00);
    probe_entry(0, 0);
    EXPECT_EQ(call_near(probe, 0xC1), 0u);
    EXPECT_EQ(g_cpu.A, 0);
    EXPECT_EQ(g_cpu.z, 1);
    EXPECT_EQ(g_cpu.n, 0);
  }
  // The one-block responses alone: 8 cycles, and the vertical snap 40 with D = 0.
  for (RecompFunc response : {bank_C1_04A8_M1X0, bank_C1_0612_M1X0, bank_C1_06C4_M1X0, bank_C1_0564_M1X0}) {
    SetUp();
    set_widths(1, 0);
    g_cpu.D = 0;
    // $2C-$2D point at the object record, as a probe leaves them before it calls a response.
    g_ram[0x2C] = uint8_t(kBase);
    g_ram[0x2D] = uint8_t(kBase >> 8);
    g_cpu.A = 0x5A5A;
    EXPECT_EQ(call_near(response, 0xC1), 0u);
    const bool snap = response == bank_C1_0564_M1X0;
    if (!snap) {
      EXPECT_EQ(g_cpu.A, 0x5A00) << "only the low byte is loaded";
    }
    EXPECT_EQ(g_cpu.cycles, snap ? 40u : 8u);
  }
}

struct SnapCase {
  const char *what;
  uint16_t object, probed;  // y (or x) and the probed map coordinate on that axis
  int8_t offset;
  uint8_t look_ahead_or_side;
  uint16_t after;
};

TEST_F(TileLookup, VerticalSnapLeavesTheProbePointAboveTheTile) {
  const SnapCase cases[] = {
      {"3 pixels into the tile with look-ahead 4: already standing", 0x0100, 0x0113, 12, 4, 0x0100},
      {"the tile's top row: up by 4 - 1", 0x0100, 0x0110, 12, 4, 0x0103},
      {"without look-ahead, 7 pixels in: up by 8", 0x0100, 0x0117, 0x17, 0, 0x00F8},
  };
  // Class 1 of the floor table goes to the snap at $C1:0564; the tile's attribute 0x41 has class
  // 1.
  set_response(cart, kFloorTable, 1, 0x0564);
  for (const SnapCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place_object(0x0400, c.object);
    g_ram[kBase + field::kYFrac] = 0x77;
    place_tile(0x0400, c.probed, 4, 0x0020, 0x41);
    // The Y offset is chosen so that offset plus look-ahead lands on the probed row, e.g. 0x0113 -
    // 0x0100 - 4 = 15.
    probe_entry(0, int8_t(c.probed - c.object - c.look_ahead_or_side));
    g_ram[0x06] = c.look_ahead_or_side;
    EXPECT_EQ(call_near(bank_C1_0400_M1X0, 0xC1), 0u);
    // The last case moves Y from 0x0100 to 0x00F8, 8 up; the first case leaves it unchanged.
    EXPECT_EQ(word_at(kBase + field::kY), c.after);
    // The fractional byte is left as it was.
    EXPECT_EQ(g_ram[kBase + field::kYFrac], 0x77);
    // A's low byte is 1, the class of attribute 0x41.
    EXPECT_EQ(g_cpu.A & 0xFF, 1);
    EXPECT_EQ(g_cpu.z, 0);
  }
}

TEST_F(TileLookup, HorizontalSnapMovesOutOfTheTileOnTheProbedSide) {
  const SnapCase cases[] = {
      {"left side, in-tile X 15: right by 1", 0x0200, 0x01FF, -1, 0x00, 0x0201},
      {"left side, in-tile X 0: right by 16", 0x0200, 0x01F0, -16, 0x00, 0x0210},
      {"right side, in-tile X 4: left by 5", 0x0200, 0x0214, 0x14, 0x80, 0x01FB},
  };
  // Class 2 of the wall table goes to $C1:06C7; the tile's attribute 0x82 has class 2.
  set_response(cart, kWallTable, 2, 0x06C7);
  for (const SnapCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place_object(c.object, 0x0300);
    g_ram[kBase + field::kXFrac] = 0x66;
    place_tile(c.probed, 0x0300, 6, 0x0021, 0x82);
    probe_entry(c.offset, 0);
    // $08 gives the probed side, 0x00 left and 0x80 right. On the left, X rises by 16 minus the
    // in-tile X (15 gives +1, 0 gives +16). On the right, it falls by the in-tile X plus one (4
    // gives 0x0200 - 5 = 0x01FB).
    g_ram[0x08] = c.look_ahead_or_side;
    EXPECT_EQ(call_near(bank_C1_0629_M1X0, 0xC1), 0u);
    EXPECT_EQ(word_at(kBase + field::kX), c.after);
    EXPECT_EQ(g_ram[kBase + field::kXFrac], 0x66);
    EXPECT_EQ(g_ram[kBase + kWallAttr], 0x82);
    EXPECT_EQ(g_cpu.z, 0);
  }
}

struct AheadCase {
  const char *what;
  uint8_t a;
  bool flipped;
  uint8_t stored;
};

// $C1:06E6 stores A as the probe's X offset, negated when bit 0x40 of the OAM attribute is set.
// 0x80 negates to itself in 8 bits, so a flipped -128 stays 0x80.
TEST_F(TileLookup, ProbeAheadMirrorsItsOffsetByTheFacing) {
  const AheadCase cases[] = {
      {"8 to the right", 0x08, false, 0x08},
      {"flipped: 8 to the left", 0x08, true, 0xF8},
      {"-128 negated stays -128", 0x80, true, 0x80},
  };
  for (const AheadCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place_object(0x0300, 0x0200);
    set_object(kBase, kOamAttr, c.flipped ? 0x40 : 0x00);
    set_object(kBase, kProbeY, 0xF0);
    // The tile sits where the stored offset points, at Y 0x0200 - 16 from the preset probe Y of
    // 0xF0.
    place_tile(uint16_t(0x0300 + int8_t(c.stored)), 0x01F0, 9, 0x0044, 0x13);
    set_widths(1, 1);
    g_cpu.D = kBase;
    g_cpu.A = c.a;
    cpu_op_set_carry(&g_cpu, 1);
    const uint8_t p = g_cpu.P;
    EXPECT_EQ(call_long(bank_C1_06E6_M1X1), 0u);
    EXPECT_EQ(g_ram[kBase + kProbeX], c.stored);
    EXPECT_EQ(g_ram[kBase + kProbeY], 0xF0) << "the Y offset is the caller's";
    // A comes back as the tile's attribute, 0x13.
    EXPECT_EQ(g_cpu.A, 0x0013);
    EXPECT_EQ(g_cpu.P, flags_after_pld(p, kBase)) << "the caller's own flags come back, N and Z from D";
    EXPECT_EQ(g_cpu.D, kBase);
    EXPECT_EQ(g_cpu.DB, 0x80);
  }
}

// $C1:070D probes from the object's stored offsets, +8 and -4, at 0x0508 by 0x05FC. The offset is
// 7 * 512 + 15 * 32 + 0 * 2 = 0x0FE0, and the in-tile values are 8 + 1 and 12 + 1. Neither stored
// attribute field is in the change list, so neither is written.
TEST_F(TileLookup, ProbeHereAndProbeAtReturnTheAttributeOnly) {
  place_object(0x0500, 0x0600);
  set_object(kBase, kProbeX, 0x08);
  set_object(kBase, kProbeY, 0xFC);
  set_object(kBase, kWallAttr, 0x11);
  set_object(kBase, kFloorAttr, 0x22);
  place_tile(0x0508, 0x05FC, 7, 0x0123, 0xC7);
  set_widths(1, 1);
  g_cpu.D = kBase;
  auto before = ram_snapshot();
  EXPECT_EQ(call_long(bank_C1_070D_M1X1), 0u);
  EXPECT_EQ(g_cpu.A, 0x00C7);
  EXPECT_EQ(g_cpu.D, kBase);
  expect_ram_changes(before, {{0x00, 0x08}, {0x01, 0x05}, {0x02, 0xFC}, {0x03, 0x05}, {0x04, 0xE0}, {0x05, 0x0F},
                              {0x0C, 9}, {0x0D, 0}, {0x0E, 13}, {0x0F, 0}});

  // $C1:06FD from the map position in work RAM, whatever D, in both widths.
  for (uint8_t m : {0, 1}) {
    SetUp();
    place_tile(0x1234, 0x0FED, 0x11, 0x0456, 0x3A);
    // $00-$03 already hold the map position 0x1234 by 0x0FED. $0C and $0E get values that the
    // change list shows the routine leaves alone.
    g_ram[0x00] = 0x34;
    g_ram[0x01] = 0x12;
    g_ram[0x02] = 0xED;
    g_ram[0x03] = 0x0F;
    g_ram[0x0C] = 0xAB;
    g_ram[0x0E] = 0xCD;
    set_widths(m, 1);
    g_cpu.D = kBase;
    g_cpu.A = 0xFFFF;
    const uint8_t p = g_cpu.P;
    before = ram_snapshot();
    EXPECT_EQ(call_long(m ? bank_C1_06FD_M1X1 : bank_C1_06FD_M0X1), 0u);
    // From 0xFFFF, A ends as 0x003A in either width.
    EXPECT_EQ(g_cpu.A, 0x003A);
    EXPECT_EQ(g_cpu.P, flags_after_pld(p, kBase));
    EXPECT_EQ(g_cpu.D, kBase);
    // 0x2200 + 0x1C0 + 6 = 0x23C6, from page 0x11, row 0xED >> 4 and column 0x34 >> 4.
    const uint16_t offset = uint16_t(0x11 * 512 + 14 * 32 + 3 * 2);
    expect_ram_changes(before, {{0x04, uint8_t(offset)}, {0x05, uint8_t(offset >> 8)}});
  }
}

// Each expect_block_equivalence call returns the block starts the run passed through. The sets pin
// each case's path: the floor probe reaches the snap at $C1:0564, the ceiling probe the recorder,
// and the wall probe $C1:06C7.
TEST_F(TileLookup, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  set_response(cart, kFloorTable, 1, 0x0564);
  set_response(cart, kCeilingTable, 5, kRecorder);
  set_response(cart, kWallTable, 2, 0x06C7);
  place_tile(0x0200, 0x0313, 6, 0x0020, 0x41);   // floor: vertical snap
  place_tile(0x01F0, 0x02F0, 5, 0x0030, 0x05);   // ceiling: the interpreted recorder
  place_tile(0x01FF, 0x0300, 6, 0x0021, 0x82);   // left wall: horizontal snap
  place_tile(0x0208, 0x0300, 6, 0x0022, 0x42);   // right wall
  // The prepare functions rewrite the map and the object on every run, so each resumed run starts
  // from the same state.
  const auto probe = [this](int8_t x, int8_t y, uint8_t look_ahead, uint8_t side) {
    return [=, this] {
      write_map();
      set_object16(kBase, field::kX, 0x0200);
      set_object16(kBase, field::kY, 0x0300);
      probe_entry(x, y);
      g_ram[0x06] = look_ahead;
      g_ram[0x08] = side;
    };
  };
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0400_M1X0, 0xC1, probe(0, 15, 4, 0x80), GuestCall::kNear),
            (std::set<uint32_t>{0xC10400, 0xC10707, 0xC10717, 0xC10724, 0xC1073C, 0xC10747, 0xC1040E, 0xC10564,
                                0xC10421}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0577_M1X0, 0xC1, probe(-16, -16, 0, 0), GuestCall::kNear),
            (std::set<uint32_t>{0xC10577, 0xC10707, 0xC10717, 0xC10721, 0xC10724, 0xC10739, 0xC1073C, 0xC10747,
                                0xC1057D, 0xC1058D}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0629_M1X0, 0xC1, probe(-1, 0, 0, 0x00), GuestCall::kNear),
            (std::set<uint32_t>{0xC10629, 0xC10707, 0xC10717, 0xC10721, 0xC10724, 0xC1073C, 0xC10747, 0xC1062F,
                                0xC106C7, 0xC106D1, 0xC106D5, 0xC1063F}));
  // Probing the right side (0x80 at $08) skips $C1:06D1, which the left-side probe passes.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0629_M1X0, 0xC1, probe(8, 0, 0, 0x80), GuestCall::kNear)
                .count(0xC106D1),
            0u);
  const auto object_call = [this](uint8_t a, uint8_t attr) {
    return [=, this] {
      write_map();
      set_object16(kBase, field::kX, 0x0200);
      set_object16(kBase, field::kY, 0x0300);
      set_object(kBase, kOamAttr, attr);
      set_object(kBase, kProbeY, 0x13);
      g_cpu.D = kBase;
      g_cpu.A = a;
    };
  };
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_06E6_M1X1, 0xC1, object_call(8, 0x40)),
            (std::set<uint32_t>{0xC106E6, 0xC106EE, 0xC106F1, 0xC10717, 0xC10721, 0xC10724, 0xC1073C, 0xC10747}));
  // Unflipped, the run skips $C1:06EE, which the flipped run passes.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_06E6_M1X1, 0xC1, object_call(8, 0x00)).count(0xC106EE), 0u);
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_070D_M1X1, 0xC1, object_call(0, 0)),
            (std::set<uint32_t>{0xC1070D, 0xC10717, 0xC10724, 0xC1073C, 0xC10747}));
  // $C1:06FD runs as two blocks, its own and $C1:0747, which every set here includes.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_06FD_M1X1, 0xC1,
                                     [this] {
                                       write_map();
                                       g_ram[0x00] = 0x08;
                                       g_ram[0x01] = 0x02;
                                       g_ram[0x03] = 0x03;
                                       g_cpu.D = kBase;
                                     }),
            (std::set<uint32_t>{0xC106FD, 0xC10747}));
}

TEST_F(TileLookup, OurGuestCodeHoldsTheProbesCalls) { expect_sites_hold({0xC10400, 0xC10577, 0xC10629}); }

}  // namespace
