#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "console/snes.h"
#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"

namespace {

constexpr uint16_t kAreaIndex = 0x0B73;
constexpr uint32_t kColumnIndex = 0xF000, kOrder = 0xF200, kBandStart = 0xF300, kTable = 0xF500;
constexpr uint32_t kListTable = 0xC198E1;  // a word per area, areas 0-127
constexpr uint32_t kAreaLists = 0xC1A000;  // area a's list at $81:A000 + $100a
constexpr uint32_t kEmptyList = 0xC19F00;  // every other area's

struct Record {
  uint8_t object[3];
  uint16_t first, second;
  int column() const { return first >> 5; }
  int band() const { return (second & 0x7FFF) >> 5; }
};

// Our guest code of the five routines, $C1:1CA8-$C1:1E24, and an empty list
// for every area, ended as the game ends its lists, until a test places the
// area's own: a build that takes a neighbouring area reads a list that ends.
GameCart placement_cart() {
  GameCart cart(0x20000);
  for (uint32_t area = 0; area < 128; ++area) cart.poke16(kListTable + 2 * area, uint16_t(kEmptyList));
  cart.poke(kEmptyList, {0x80});
  cart.poke(0xC11CA8, {
      0x08, 0xC2, 0x30, 0xA9, 0x00, 0xF0, 0x8D, 0x81, 0x21, 0xE2, 0x20, 0x9C, 0x83, 0x21, 0xA2,  // $1CA8
      0x00, 0x05,
      0x9C, 0x80, 0x21, 0xCA, 0xD0, 0xFA, 0x28, 0x60,  // $1CB9
      0x0B, 0x8B, 0x20, 0xA8, 0x1C, 0xF4, 0x00, 0x00, 0x2B, 0xA9, 0x81, 0x48, 0xAB, 0xAD, 0x73,  // $1CC1
      0x0B, 0x0A, 0xAA, 0xC2, 0x30, 0xBD, 0xE1, 0x98, 0x85, 0x10, 0x64, 0x00, 0xA2, 0x00, 0x00,
      0x9B,
      0xE2, 0x20, 0xB1, 0x10, 0x30, 0x35, 0xC8, 0x9F, 0x01, 0xF5, 0x7E, 0xA9, 0x00, 0x9F, 0x00,  // $1CE0
      0xF5, 0x7E, 0xB1, 0x10, 0x9F, 0x02, 0xF5, 0x7E, 0xC8, 0xB1, 0x10, 0x9F, 0x03, 0xF5, 0x7E,
      0xC8, 0xC2, 0x21, 0xB1, 0x10, 0x9F, 0x04, 0xF5, 0x7E, 0x20, 0x3B, 0x1D, 0xC8, 0xC8, 0xB1,
      0x10, 0x9F, 0x06, 0xF5, 0x7E, 0xC8, 0xC8, 0x8A, 0x69, 0x08, 0x00, 0xAA, 0x80, 0xC5,
      0xC2, 0x20, 0x86, 0x18, 0xA5, 0x00, 0x0A, 0xAA, 0xA5, 0x18, 0x69, 0x00, 0xF5,  // $1D1B
      0x9F, 0x00, 0xF0, 0x7E, 0xE8, 0xE8, 0xE0, 0x00, 0x02, 0x90, 0xF5, 0x20, 0x5E, 0x1D, 0xE2,  // $1D28
      0x30, 0xAB, 0x2B, 0x6B,
      0x5A, 0x86, 0x02, 0x4A, 0x4A, 0x4A, 0x4A, 0x4A, 0xA8,  // $1D3B
      0xC4, 0x00, 0x90, 0x12, 0xA5, 0x00, 0x0A, 0xAA, 0xA5, 0x02, 0x18, 0x69, 0x00, 0xF5, 0x9F,  // $1D44
      0x00, 0xF0, 0x7E, 0xE6, 0x00, 0x80, 0xEA,
      0xA6, 0x02, 0x7A, 0x60,  // $1D5A
      0xF4, 0x7E, 0x7E, 0xAB, 0xAB, 0xA9, 0x00, 0xF5, 0x85, 0x14, 0x64, 0x00, 0x64, 0x04, 0xA2,  // $1D5E
      0x00, 0x00,
      0x64, 0x06, 0x64, 0x02, 0xA0, 0x06, 0x00, 0xA5, 0x18, 0xF0, 0x38,  // $1D6F
      0xB1, 0x14, 0x29, 0xFF, 0x7F, 0x4A, 0x4A, 0x4A, 0x4A, 0x4A, 0xC5, 0x00, 0xF0, 0x0C, 0xA5,  // $1D7A
      0x02, 0xC9, 0x02, 0x00, 0x90, 0x13, 0x20, 0xDD, 0x1D, 0x80, 0x0E,
      0xE6, 0x02, 0xE6, 0x04, 0xA5, 0x06, 0x0A, 0x0A, 0x0A, 0x9D, 0x00, 0xF2, 0xE8, 0xE8,  // $1D94
      0xC8, 0xC8, 0xC4, 0x18, 0xF0, 0x0A, 0x18, 0x98, 0x69, 0x06, 0x00, 0xA8, 0xE6, 0x06, 0x80,  // $1DA2
      0xC8,
      0xA5, 0x02, 0xC9, 0x02, 0x00, 0x90, 0x03, 0x20, 0xDD, 0x1D,  // $1DB2
      0x9B, 0xA6, 0x00, 0xE0, 0xFF, 0x00, 0xF0, 0x18, 0xE2, 0x20, 0xA5, 0x02, 0xD0, 0x05, 0xBD,  // $1DBC
      0x00, 0xF3, 0x80, 0x02,
      0xA5, 0x04,  // $1DCF
      0x9D, 0x01, 0xF3, 0xBB, 0xC2, 0x20, 0xE6, 0x00, 0x4C, 0x6F, 0x1D,  // $1DD1
      0x60,  // $1DDC
      0xDA, 0x5A, 0x3A, 0x85, 0x08, 0x85, 0x0E, 0xCA, 0xCA, 0x86, 0x0C,  // $1DDD
      0xBD, 0x00, 0xF2, 0x85, 0x28, 0x18, 0x69, 0x04, 0x00, 0xA8, 0xB1, 0x14, 0x85, 0x0A, 0xBD,  // $1DE8
      0xFE, 0xF1, 0x85, 0x2A, 0x18, 0x69, 0x04, 0x00, 0xA8, 0xB1, 0x14, 0xC5, 0x0A, 0x90, 0x0A,
      0xA5, 0x28, 0x9D, 0x00, 0xF2, 0xA5, 0x2A, 0x9D, 0xFE, 0xF1,
      0xCA, 0xCA, 0xC6, 0x0E, 0xD0, 0xD2, 0xC6, 0x08, 0xF0, 0x08, 0xA5, 0x08, 0x85, 0x0E, 0xA6,  // $1E10
      0x0C, 0x80, 0xC6,
      0x7A, 0xFA, 0x60,  // $1E22
  });
  return cart;
}

// Area a's list in the cartridge, ended by end_marker.
void place_list(GameCart &cart, int area, const std::vector<Record> &records, uint8_t end_marker = 0x80) {
  const uint16_t at = uint16_t((kAreaLists & 0xFFFF) + 0x100 * area);
  cart.poke16(kListTable + 2 * area, at);
  std::vector<uint8_t> bytes;
  for (const Record &r : records) {
    bytes.insert(bytes.end(), {r.object[0], r.object[1], r.object[2], uint8_t(r.first), uint8_t(r.first >> 8),
                               uint8_t(r.second), uint8_t(r.second >> 8)});
  }
  bytes.push_back(end_marker);
  cart.poke(0xC10000 | at, bytes);
}

// The structures as the layout defines them (status bytes 0, records in list
// order; column entries naming the first record at or past the column; order
// entries by band; band starts as running counts).
std::vector<RamChange> expected_structures(const std::vector<Record> &records) {
  const int n = int(records.size());
  std::vector<RamChange> changes;
  auto word = [&](uint32_t at, uint16_t v) {
    changes.push_back({at, uint8_t(v)});
    changes.push_back({at + 1, uint8_t(v >> 8)});
  };
  for (uint32_t at = kColumnIndex; at < kTable; ++at) changes.push_back({at, 0});
  for (int c = 0; c < 256; ++c) {
    int k = 0;
    while (k < n && records[k].column() < c) ++k;
    word(kColumnIndex + 2 * c, uint16_t(kTable + 8 * k));
  }
  std::vector<uint16_t> order;
  std::vector<int> counts(257, 0);
  for (int band = 0; band < 256; ++band) {
    for (int k = 0; k < n; ++k)
      if (records[k].band() == band) order.push_back(uint16_t(8 * k));
    counts[band + 1] = int(order.size());
  }
  for (size_t i = 0; i < order.size(); ++i) word(kOrder + 2 * uint32_t(i), order[i]);
  for (int c = 1; c < 256; ++c) changes.push_back({kBandStart + uint32_t(c), uint8_t(counts[c])});
  for (int k = 0; k < n; ++k) {
    const Record &r = records[k];
    const uint32_t at = kTable + 8 * k;
    changes.push_back({at, 0});
    for (int i = 0; i < 3; ++i) changes.push_back({at + 1 + i, r.object[i]});
    word(at + 4, r.first);
    word(at + 6, r.second);
  }
  // Later entries override the clear's zero of the same byte.
  std::map<uint32_t, uint8_t> last;
  for (const RamChange &c : changes) last[c.offset] = c.value;
  std::vector<RamChange> result;
  for (const auto &[offset, value] : last) result.push_back({offset, value});
  return result;
}

// The ordering pass's charge: 26 on entry; per comparison 92 with a write-back
// (the earlier record's first coordinate at least the later one's) or 73,
// one less at a pass's last; 9 + 15 between passes, 10 after the last; 16 on
// the return. coords are the band's entries so far, in order.
uint64_t ordering_cycles(const std::vector<uint16_t> &coords) {
  const int a = int(coords.size());
  uint64_t cycles = 26 + 16;
  for (int pass = a - 1; pass >= 1; --pass) {
    for (int i = 0; i < pass; ++i) {
      const int later = a - 1 - i;
      cycles += coords[later - 1] >= coords[later] ? 92 : 73;
    }
    cycles += pass == 1 ? 10 - 1 : 9 + 15 - 1;
  }
  return cycles;
}

// The build's charges that depend on the list: copy loop, column fill and
// band grouping, from the loop costs of the layout.
uint64_t list_dependent_cycles(const std::vector<Record> &records) {
  const int n = int(records.size());
  int filled = 0;
  for (const Record &r : records) filled = std::max(filled, r.column() + 1);
  uint64_t cycles = 146u * n + 39u * filled + 12 + 16u * (256 - filled) - 1;
  for (int band = 0; band < 256; ++band) {
    std::vector<uint16_t> entries;
    if (n == 0) cycles += 1;
    for (int k = 0; k < n; ++k) {
      if (records[k].band() == band) {
        cycles += 90;
        entries.push_back(records[k].first);
      } else if (entries.size() < 2) {
        cycles += 65;
      } else {
        cycles += 73 + ordering_cycles(entries);
      }
      if (k == n - 1) cycles -= 18;
    }
    if (entries.size() >= 2) cycles += ordering_cycles(entries);
    const size_t count = entries.size();
    if (band == 255)
      cycles += count >= 2 ? 50 : 45;
    else
      cycles += count == 0 ? 74 : count == 1 ? 70 : 75;
  }
  return cycles;
}

class Placement : public GameFixture {
 protected:
  GameCart cart = placement_cart();

  void SetUp() override {
    GameFixture::SetUp();
    load(cart);
  }
  // The build as interpreted code calls it: m = x = 1, DB $80, an object's D;
  // area_index set by the test.
  uint32_t build() {
    load(cart);
    g_cpu.D = 0x1780;
    return call_long(bank_C1_1CC1_M1X1);
  }
};

struct BuildCase {
  const char *what;
  uint8_t area_index;
  int area;
  std::vector<Record> records;
  uint8_t end_marker;
};

TEST_F(Placement, BuildGivesTheTableColumnIndexAndBandGrouping) {
  // The build's loops run long: its walk names only the first start of each block.
  walk_every_scenario(false);
  const std::vector<BuildCase> cases = {
      {"an empty list", 0, 0, {}, 0x80},
      {"an empty list ended by $FF", 1, 1, {}, 0xFF},
      {"one record in column 3", 2, 2, {{{1, 2, 3}, 0x0065, 0x0010}}, 0x80},
      {"columns 5, 2, 7: the second record adds nothing", 3, 3,
       {{{4, 5, 6}, 0x00A0, 0x0000}, {{7, 8, 9}, 0x0040, 0x0020}, {{10, 11, 12}, 0x00E0, 0x0040}}, 0x80},
      {"area_index $85 builds area 5", 0x85, 5, {{{0x7F, 0xFF, 0x80}, 0x1FDF, 0x9FE5}}, 0xC0},
      {"$8040 and $0040 share band 2", 6, 6, {{{1, 1, 1}, 0x0010, 0x8040}, {{2, 2, 2}, 0x0020, 0x0040}}, 0x80},
      {"band 256 is copied and indexed but not grouped", 7, 7,
       {{{1, 0, 0}, 0x0100, 0x2000}, {{2, 0, 0}, 0x0030, 0x0021}}, 0x80},
      {"descending and equal first coordinates stay in list order", 8, 8,
       {{{1, 0, 0}, 0x0300, 0x0050},
        {{2, 0, 0}, 0x0200, 0x0051},
        {{3, 0, 0}, 0x0400, 0x0400},
        {{4, 0, 0}, 0x0200, 0x005F},
        {{5, 0, 0}, 0x0200, 0x0042}},
       0x80},
      {"bands 2 and 0: band starts 0, 1, 1, 2, ...", 9, 9,
       {{{1, 0, 0}, 0x0000, 0x0055}, {{2, 0, 0}, 0x0000, 0x001F}}, 0x80},
  };
  uint64_t empty_cycles = 0;
  for (const BuildCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place_list(cart, c.area, c.records, c.end_marker);
    for (uint32_t at = kColumnIndex; at < 0xFE00; ++at) g_ram[at] = 0xA5;
    g_ram[kAreaIndex] = c.area_index;
    const auto before = ram_snapshot();
    g_cpu.Y = 0x77;
    ASSERT_EQ(build(), 0u);
    const int n = int(c.records.size());
    int placed = 0, in_band_255 = 0;
    for (const Record &r : c.records) {
      placed += r.band() < 256;
      in_band_255 += r.band() == 255;
    }
    EXPECT_EQ(g_cpu.X, 0x00FF);
    EXPECT_EQ(g_cpu.Y, uint16_t(2 * placed) & 0xFF);
    EXPECT_EQ(g_cpu.D, 0x1780);
    EXPECT_EQ(g_cpu.DB, 0x80);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
    EXPECT_EQ(g_cpu.c, 1);
    EXPECT_EQ(g_cpu.z, 0);
    EXPECT_EQ(g_cpu.n, 0);
    expect_p_matches_flags();
    EXPECT_EQ(g_recomp_stack_top, 0);
    EXPECT_EQ(snes->ramAdr, kTable) << "the work-RAM port is left at $7E:F500";
    std::vector<RamChange> changes = expected_structures(c.records);
    const uint16_t list = uint16_t((kAreaLists & 0xFFFF) + 0x100 * c.area);
    for (const RamChange &w : std::vector<RamChange>{{0x00, 0xFF},
                                                     {0x01, 0x00},
                                                     {0x02, uint8_t(in_band_255)},
                                                     {0x03, 0},
                                                     {0x04, uint8_t(placed)},
                                                     {0x05, 0},
                                                     {0x10, uint8_t(list)},
                                                     {0x11, uint8_t(list >> 8)},
                                                     {0x14, 0x00},
                                                     {0x15, 0xF5},
                                                     {0x18, uint8_t(8 * n)},
                                                     {0x19, 0}})
      changes.push_back(w);
    std::vector<uint8_t> expected_before = before;
    // The ordering pass's and the scan's other working words are not compared.
    for (uint32_t at : {0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x28, 0x29, 0x2A, 0x2B})
      expected_before[at] = g_ram[at];
    expect_ram_changes(expected_before, changes);
    if (n == 0 && c.end_marker == 0x80) {
      empty_cycles = g_cpu.cycles;
    } else {
      EXPECT_EQ(g_cpu.cycles - empty_cycles, list_dependent_cycles(c.records) - list_dependent_cycles({}));
    }
  }
}

TEST_F(Placement, ClearEmptiesTheFiveIndexPagesThroughTheWorkRamPort) {
  for (uint32_t at = 0xEF00; at < 0xF600; ++at) g_ram[at] = 0x3C;
  const auto before = ram_snapshot();
  g_cpu.D = 0x0C80;
  cpu_op_set_carry(&g_cpu, 1);
  const uint8_t p = g_cpu.P;
  EXPECT_EQ(call_near(bank_C1_1CA8_M1X1, 0xC1), 0u);
  std::vector<RamChange> zeros;
  for (uint32_t at = 0xF000; at < 0xF500; ++at) zeros.push_back({at, 0});
  expect_ram_changes(before, zeros);
  EXPECT_EQ(snes->ramAdr, kTable);
  EXPECT_EQ(g_cpu.X, 0);
  EXPECT_EQ(g_cpu.A, 0xF000);
  EXPECT_EQ(g_cpu.P, p);
  EXPECT_EQ(g_cpu.S, kEntryS);
}

struct OrderingCase {
  const char *what;
  std::vector<uint16_t> coords;  // first coordinates of the band's entries, in order
};

TEST_F(Placement, OrderingPassWritesEachEntryBackToItsOwnPlace) {
  const OrderingCase cases[] = {
      {"two ascending: one comparison, no write-back", {0x10, 0x20}},
      {"two descending: one comparison with write-back", {0x20, 0x10}},
      {"two equal", {0x30, 0x30}},
      {"four mixed: three passes", {0x40, 0x10, 0x40, 0x05}},
  };
  for (const OrderingCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    // The band's entries, from entry 3 on, name records 2, 5, 8, ... whose
    // first coordinates are given.
    const int a = int(c.coords.size());
    for (int i = 0; i < a; ++i) {
      const uint16_t offset = uint16_t(8 * (2 + 3 * i));
      g_ram[kOrder + 6 + 2 * i] = uint8_t(offset);
      g_ram[kOrder + 7 + 2 * i] = uint8_t(offset >> 8);
      g_ram[kTable + offset + 4] = uint8_t(c.coords[i]);
      g_ram[kTable + offset + 5] = uint8_t(c.coords[i] >> 8);
    }
    g_ram[0x14] = 0x00;
    g_ram[0x15] = 0xF5;
    set_widths(0, 0);
    g_cpu.DB = 0x7E;
    g_cpu.D = 0;
    g_cpu.A = uint16_t(a);
    g_cpu.X = uint16_t(2 * a + 6);
    g_cpu.Y = 0x1234;
    const auto before = ram_snapshot();
    EXPECT_EQ(call_near(bank_C1_1DDD_M0X0, 0xC1), 0u);
    EXPECT_EQ(g_cpu.X, 2 * a + 6);
    EXPECT_EQ(g_cpu.Y, 0x1234);
    EXPECT_EQ(g_cpu.cycles, ordering_cycles(c.coords));
    std::vector<uint8_t> expected_before = before;
    for (uint32_t at = 0x08; at < 0x30; ++at) expected_before[at] = g_ram[at];
    expect_ram_changes(expected_before, {});
  }
}

TEST_F(Placement, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameBuild) {
  // Band 1 gets records 0, 1 and 3 (first coordinates $50, $30, $40: one
  // write-back and one kept comparison), band 3 record 2, which comes after
  // two band-1 entries.
  place_list(cart, 4, {{{1, 0x11, 0x21}, 0x0050, 0x0020}, {{2, 0x12, 0x22}, 0x0030, 0x0021},
                       {{3, 0x13, 0x23}, 0x0090, 0x0060}, {{4, 0x14, 0x24}, 0x0040, 0x0022}});
  const std::set<uint32_t> blocks = {
      0xC11CC1, 0xC11CA8, 0xC11CB9, 0xC11CBF, 0xC11CC6, 0xC11CE0, 0xC11CE6, 0xC11D3B, 0xC11D44, 0xC11D48,
      0xC11D5A, 0xC11D0A, 0xC11D1B, 0xC11D28, 0xC11D33, 0xC11D5E, 0xC11D6F, 0xC11D7A, 0xC11D88, 0xC11D8F,
      0xC11DDD, 0xC11DE8, 0xC11E06, 0xC11E10, 0xC11E16, 0xC11E1A, 0xC11E22, 0xC11D92, 0xC11D94, 0xC11DA2,
      0xC11DA8, 0xC11DB2, 0xC11DB9, 0xC11DBC, 0xC11DC4, 0xC11DCA, 0xC11DCF, 0xC11DD1, 0xC11DDC, 0xC11D36};
  // The clear's 1,280 rounds and the 256 band scans repeat their blocks: a
  // deadline at each block's first start.
  expect_first_block_starts_equivalent(
      cart, bank_C1_1CC1_M1X1, 0xC1,
      [] {
        g_ram[kAreaIndex] = 4;
        g_cpu.D = 0x1780;
      },
      GuestCall::kLong, blocks, {0xC11CC1, 0xC11CA8, 0xC11D3B, 0xC11D5E, 0xC11DDD});
}

TEST_F(Placement, OurGuestCodeHoldsItsCallSites) { expect_sites_hold({0xC11CC1}); }

}  // namespace
