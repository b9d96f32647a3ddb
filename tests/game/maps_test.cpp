#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "support/game_kit.h"

namespace {

constexpr uint32_t kPages = 0x2800, kScreenMapA = 0x2000;
constexpr uint32_t kMapData = 0xC19180;  // $81:9180 shows the ROM of bank $C1

// Our guest code of the map routines, assembled by hand.
void poke_page_routines(GameCart &cart) {
  // $2C5A and $2C8B: the stamping of a rightward and of a downward piece.
  const std::vector<uint8_t> head = {0xDA, 0xDA, 0x20, 0xC0, 0x2C};
  const std::vector<uint8_t> advance = {0x7A, 0xB9, 0x80, 0x91, 0x18, 0x65, 0x0C, 0xA8, 0xA5, 0x04, 0x0A, 0x18, 0x65,
                                        0x0C, 0x85, 0x0C, 0xA5, 0x04, 0x0A, 0x0A, 0x0A, 0x0A, 0x18, 0x65};
  cart.poke(0xC02C5A, head);
  cart.poke(0xC02C5F, advance);
  cart.poke(0xC02C77, {0x00, 0x85, 0x00});
  cart.poke(0xC02C7A, {0xB9, 0x80, 0x91, 0x9F, 0x00, 0x28, 0x7E, 0xC8, 0xC8, 0xE8, 0xE8, 0xC6, 0x04, 0xD0, 0xF1,
                       0xFA, 0x60});
  cart.poke(0xC02C8B, head);
  cart.poke(0xC02C90, advance);
  cart.poke(0xC02CA8, {0x02, 0x85, 0x02});
  cart.poke(0xC02CAB, {0xB9, 0x80, 0x91, 0x9F, 0x00, 0x28, 0x7E, 0xC8, 0xC8, 0x8A, 0x18, 0x69, 0x20, 0x00, 0xAA,
                       0xC6, 0x04, 0xD0, 0xED, 0xFA, 0x60});
  // $2CC0: the position lookup.
  cart.poke(0xC02CC0, {0xA5, 0x00, 0xEB, 0x29, 0xFF, 0x00, 0x85, 0x0E, 0xA5, 0x02, 0x29, 0x00, 0xFF, 0x4A, 0x4A,
                       0x4A, 0x65, 0x0E, 0xA8, 0xB7, 0x10, 0x29, 0xFF, 0x00, 0xEB, 0x0A, 0x85, 0x0E, 0xA5, 0x00,
                       0x29, 0xF0, 0x00, 0x4A, 0x4A, 0x4A, 0x65, 0x0E, 0x85, 0x0E, 0xA5, 0x02, 0x29, 0xF0, 0x00,
                       0x0A, 0x65, 0x0E, 0xAA, 0x60});
}

void poke_build_routines(GameCart &cart) {
  // $2B70 and $2B80: the entries; $2B88-$2BA7 their common part.
  cart.poke(0xC02B70, {0x08, 0x0B, 0xF4, 0x81, 0x80, 0xAB, 0xC2, 0x30, 0x9C, 0x08, 0x00, 0x9C, 0x0A, 0x00, 0x80,
                       0x08});
  cart.poke(0xC02B80, {0x08, 0x0B, 0xF4, 0x81, 0x80, 0xAB, 0xC2, 0x30});
  cart.poke(0xC02B88, {0x29, 0xFF, 0x00, 0x0A, 0xAA, 0xA9, 0x00, 0x00, 0x5B, 0xBD, 0x80, 0x91, 0xAA, 0x86, 0x2C,
                       0xA9, 0x7E, 0x00, 0x85, 0x12, 0x20, 0xA8, 0x2B, 0xA6, 0x2C, 0x20, 0xF2, 0x2C, 0xAB, 0x2B,
                       0x28, 0x6B});
  // $2BA8: the stamping pass; $2BE2 and $2C1D its two piece loops.
  cart.poke(0xC02BA8, {0xBD, 0x7F, 0x91, 0xE8, 0x29, 0x00, 0x08, 0x4A, 0x18, 0x69, 0x00, 0x20, 0x85, 0x10});
  cart.poke(0xC02BB6, {0x64, 0x04, 0x64, 0x0C, 0x64, 0x0E, 0xBD, 0x81, 0x91, 0x18, 0x65, 0x08, 0x29, 0xF0, 0x1F,
                       0x85, 0x00, 0xBD, 0x83, 0x91, 0x18, 0x65, 0x0A, 0x29, 0xF0, 0x1F, 0x85, 0x02, 0xBD, 0x80,
                       0x91, 0x29, 0x7F, 0x00, 0x4A, 0x85, 0x04, 0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xB0, 0x3B});
  for (const auto &[head, axis, stamp] : {std::tuple<uint32_t, uint8_t, uint8_t>{0xC02BE2, 0x00, 0x5A},
                                          {0xC02C1D, 0x02, 0x8B}}) {
    cart.poke(head, {0xA5, axis, 0x29, 0xF0, 0x00, 0x4A, 0x4A, 0x4A, 0x4A, 0x49, 0x0F, 0x00, 0x1A, 0x85, 0x0E, 0xE2,
                     0x20, 0x38, 0xE5, 0x04, 0xC2, 0x20, 0xB0, 0x15,
                     0xA5, 0x04, 0x38, 0xE5, 0x0E, 0x29, 0xFF, 0x00, 0x48, 0xA5, 0x0E, 0x85, 0x04, 0x20, stamp, 0x2C,
                     0x68, 0x85, 0x04, 0x80, 0xD3,
                     0x20, stamp, 0x2C,
                     0xE8, 0xE8, 0xBD, 0x80, 0x91, 0x29, 0xFF, 0x00});
  }
  cart.poke(0xC02C1A, {0xD0, 0x9A, 0x60});
  cart.poke(0xC02C55, {0xF0, 0xC5, 0x4C, 0xB6, 0x2B});
}

GameCart maps_cart() {
  GameCart cart;
  poke_page_routines(cart);
  poke_build_routines(cart);
  cart.stub(0xC02CF2, GuestStub::kRts);
  return cart;
}

class Maps : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(maps_cart());
  }
  // The map builder's state: 16-bit registers, D = 0, DB = $81, the screen
  // map pointer at $0010 on screen_map_a.
  static void builder_state() {
    set_widths(0, 0);
    g_cpu.D = 0;
    g_cpu.DB = 0x81;
    set_object16(0, 0x10, uint16_t(kScreenMapA));
    set_object16(0, 0x12, 0x007E);
  }
  static void set_word(uint32_t offset, uint16_t value) {
    g_ram[offset] = uint8_t(value);
    g_ram[offset + 1] = uint8_t(value >> 8);
  }
  static uint16_t word_at_long(uint32_t offset) { return uint16_t(g_ram[offset] | g_ram[offset + 1] << 8); }
};

struct LookupCase {
  const char *what;
  uint16_t x, y, screen_map;
  uint8_t map_byte;
  uint16_t offset, screen, scratch;
};

TEST_F(Maps, LookupFindsTheMapWordOfAStagePosition) {
  const LookupCase cases[] = {
      {"screen 65, page 5", 0x0130, 0x0250, 0x2000, 0x05, 0x0AA6, 0x0041, 0x0A06},
      {"bit 7 of the screen map byte is ignored", 0x0130, 0x0250, 0x2000, 0x85, 0x0AA6, 0x0041, 0x0A06},
      {"last screen of the stage, through screen_map_b", 0x1FF0, 0x1FF0, 0x2400, 0x5F, 0xBFFE, 0x03FF, 0xBE1E},
  };
  for (const LookupCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    builder_state();
    set_word(0x10, c.screen_map);
    set_word(0x00, c.x);
    set_word(0x02, c.y);
    g_ram[c.screen_map + c.screen] = c.map_byte;
    EXPECT_EQ(call_near(bank_C0_2CC0_M0X0), 0u);
    EXPECT_EQ(g_cpu.X, c.offset);
    EXPECT_EQ(g_cpu.A, c.offset);
    EXPECT_EQ(g_cpu.Y, c.screen);
    EXPECT_EQ(word_at(0x0E), c.scratch);
    EXPECT_EQ(g_cpu.cycles, 94u);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

// Run data in bank $81: the data-offset word of a run at $81:9180 + X names
// its map words at $81:9180 + that offset.
constexpr uint16_t kRunWord = 0x0105, kRunData = 0x0200;

void poke_run_data(GameCart &cart, uint16_t words) {
  cart.poke16(kMapData + kRunWord, kRunData);
  for (uint16_t i = 0; i < words; ++i) cart.poke16(kMapData + kRunData + 2 * i, uint16_t(0x1100 + i));
}

struct PieceCase {
  const char *what;
  RecompFunc routine;
  uint16_t x, y, stamped, count;
  uint8_t page;
  uint32_t first_word;  // work-RAM offset of the piece's first map word
  uint16_t step;
  uint16_t x_after, y_after;
  uint64_t cycles;
};

TEST_F(Maps, StampingAPieceCopiesItsWordsIntoThePage) {
  const PieceCase cases[] = {
      {"4 rightward from column 12: bytes 24-30 of the row, then column 0 of the next screen", bank_C0_2C5A_M0X0,
       0x00C0, 0x0130, 0, 4, 2, kPages + 2 * 512 + 3 * 32 + 24, 2, 0x0100, 0x0130, 14 + 94 + 57 + 4 * 29 + 3 + 11},
      {"2 downward from row 14: rows 14 and 15, then row 0 of the next screen down", bank_C0_2C8B_M0X0, 0x0050,
       0x00E0, 6, 2, 7, kPages + 7 * 512 + 14 * 32 + 10, 32, 0x0050, 0x0100, 14 + 94 + 57 + 2 * 34 + 1 + 11},
      {"a page past $7E:FFFF goes on into bank $7F", bank_C0_2C5A_M0X0, 0x0000, 0x0000, 0, 1, 0x6E,
       kPages + 0x6E * 512, 2, 0x0010, 0x0000, 14 + 94 + 57 + 29 + 11},
  };
  for (const PieceCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    GameCart cart = maps_cart();
    poke_run_data(cart, 16);
    load(cart);
    builder_state();
    set_word(0x00, c.x);
    set_word(0x02, c.y);
    set_word(0x04, c.count);
    set_word(0x0C, c.stamped);
    g_ram[kScreenMapA + (c.y >> 8) * 32 + (c.x >> 8)] = c.page;
    g_cpu.X = kRunWord;
    EXPECT_EQ(call_near(c.routine), 0u);
    for (uint16_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(word_at_long(c.first_word + i * c.step), 0x1100 + c.stamped / 2 + i) << "word " << i;
    }
    EXPECT_EQ(word_at(0x00), c.x_after);
    EXPECT_EQ(word_at(0x02), c.y_after);
    EXPECT_EQ(word_at(0x04), 0);
    EXPECT_EQ(word_at(0x0C), c.stamped + 2 * c.count);
    EXPECT_EQ(g_cpu.X, kRunWord) << "the caller's run cursor survives";
    EXPECT_EQ(g_cpu.Y, kRunData + c.stamped + 2 * c.count);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
  }
}

TEST_F(Maps, StampingChangesOnlyThePiecesWordsAndTheBuildsScratch) {
  GameCart cart = maps_cart();
  poke_run_data(cart, 4);
  load(cart);
  builder_state();
  set_word(0x00, 0x00C0);
  set_word(0x02, 0x0130);
  set_word(0x04, 4);
  g_ram[kScreenMapA + 32] = 2;
  g_cpu.X = kRunWord;
  const auto before = ram_snapshot();
  EXPECT_EQ(call_near(bank_C0_2C5A_M0X0), 0u);
  const uint32_t first = kPages + 2 * 512 + 3 * 32 + 24;
  expect_ram_changes(before, {{first, 0x00}, {first + 1, 0x11}, {first + 2, 0x01}, {first + 3, 0x11},
                              {first + 4, 0x02}, {first + 5, 0x11}, {first + 6, 0x03}, {first + 7, 0x11},
                              {0x00, 0x00}, {0x01, 0x01}, {0x04, 0x00}, {0x0C, 0x08}, {0x0E, 0x18}, {0x0F, 0x04}});
  EXPECT_EQ(g_cpu.A, 0x1103);
}

TEST_F(Maps, PiecesOfOneRunConsumeItsWordsInOrder) {
  GameCart cart = maps_cart();
  poke_run_data(cart, 40);
  load(cart);
  builder_state();
  set_word(0x00, 0x00A0);
  g_ram[kScreenMapA + 0] = 1;
  g_ram[kScreenMapA + 1] = 2;
  g_ram[kScreenMapA + 2] = 3;
  g_cpu.X = kRunWord;
  for (const uint16_t n : {6, 16}) {
    set_word(0x04, n);
    EXPECT_EQ(call_near(bank_C0_2C5A_M0X0), 0u);
  }
  EXPECT_EQ(word_at(0x0C), 44);
  EXPECT_EQ(word_at(0x00), 0x0200);
  set_word(0x04, 1);
  EXPECT_EQ(call_near(bank_C0_2C5A_M0X0), 0u);
  EXPECT_EQ(word_at_long(kPages + 3 * 512), 0x1100 + 22) << "the next piece starts with the run's 23rd word";
  EXPECT_EQ(word_at_long(kPages + 2 * 512 + 30), 0x1100 + 21);
}

TEST_F(Maps, StampingYieldsAtEveryBlockStartAndTheInterpreterFinishesTheSame) {
  GameCart cart = maps_cart();
  poke_run_data(cart, 3);
  for (const auto &[routine, blocks] :
       {std::pair<RecompFunc, std::set<uint32_t>>{bank_C0_2C5A_M0X0, {0xC02C5A, 0xC02CC0, 0xC02C5F, 0xC02C7A, 0xC02C89}},
        {bank_C0_2C8B_M0X0, {0xC02C8B, 0xC02CC0, 0xC02C90, 0xC02CAB, 0xC02CBE}}}) {
    EXPECT_EQ(expect_block_equivalence(cart, routine, 0xC0,
                                       [] {
                                         builder_state();
                                         set_word(0x00, 0x01D0);
                                         set_word(0x02, 0x0220);
                                         set_word(0x04, 3);
                                         set_word(0x0C, 0);
                                         g_ram[kScreenMapA + 2 * 32 + 1] = 4;
                                         g_cpu.X = kRunWord;
                                       },
                                       true),
              blocks);
  }
}

// ---- map build entries ----

// A map of the test cartridge: its layer byte and runs; the run data words
// are $r0nn (run r, word n) so that every word tells where it came from.
struct TestRun {
  uint8_t direction, count;
  uint16_t x, y;
};
struct TestMap {
  uint8_t number, layer;
  std::vector<TestRun> runs;
};

constexpr uint16_t kDescriptors = 0x0400, kRunDataBase = 0x1000;

void poke_map(GameCart &cart, const TestMap &map) {
  const uint16_t descriptor = uint16_t(kDescriptors + map.number * 0x40);
  cart.poke16(kMapData + 2 * map.number, descriptor);
  std::vector<uint8_t> bytes = {map.layer};
  for (size_t r = 0; r < map.runs.size(); ++r) {
    const TestRun &run = map.runs[r];
    const uint16_t data = uint16_t(kRunDataBase + map.number * 0x400 + r * 0x80);
    bytes.insert(bytes.end(), {uint8_t(run.count << 1 | run.direction), uint8_t(run.x), uint8_t(run.x >> 8),
                               uint8_t(run.y), uint8_t(run.y >> 8), uint8_t(data), uint8_t(data >> 8)});
    for (uint16_t i = 0; i < run.count; ++i) cart.poke16(kMapData + data + 2 * i, uint16_t((r + 1) << 12 | i));
  }
  bytes.push_back(0);
  cart.poke(kMapData + descriptor, bytes);
}

// Every screen names its own page: screen s of layer A page s + 1 (1-90),
// of layer B page s + 1 as well but through screen_map_b, offset by 0x20 screens.
uint8_t page_of(uint16_t screen_map, uint32_t screen) {
  return uint8_t((screen + (screen_map == 0x2400 ? 0x20 : 0)) % 90 + 1);
}

void fill_screen_maps() {
  for (uint32_t s = 0; s < 1024; ++s) {
    g_ram[0x2000 + s] = page_of(0x2000, s);
    g_ram[0x2400 + s] = page_of(0x2400, s);
  }
}

// The work-RAM offset of the map word at stage position (x, y).
uint32_t map_word_offset(uint16_t screen_map, uint16_t x, uint16_t y) {
  const uint32_t screen = (y >> 8) * 32 + (x >> 8);
  return kPages + page_of(screen_map, screen) * 512 + ((y >> 4) & 15) * 32 + ((x >> 4) & 15) * 2;
}

class MapBuild : public Maps {
 protected:
  // The build as an object handler calls it: 8-bit registers, its own D and DB.
  uint32_t build(RecompFunc entry, const std::vector<TestMap> &maps, uint16_t a, uint16_t origin_x = 0,
                 uint16_t origin_y = 0) {
    GameCart cart = maps_cart();
    for (const TestMap &m : maps) poke_map(cart, m);
    load(cart);
    fill_screen_maps();
    set_widths(1, 1);
    g_cpu.D = 0x1780;
    g_cpu.DB = 0x7F;
    g_cpu.A = a;
    set_word(0x08, origin_x);
    set_word(0x0A, origin_y);
    return call_long(entry, 0xC0);
  }
  // Every word of the run is where its position puts it.
  static void expect_run_stamped(uint16_t screen_map, uint8_t run_index, const TestRun &run, uint16_t origin_x = 0,
                                 uint16_t origin_y = 0) {
    for (uint16_t i = 0; i < run.count; ++i) {
      const uint16_t x = uint16_t((run.x + origin_x + (run.direction ? 0 : 16 * i)) & 0x1FF0);
      const uint16_t y = uint16_t((run.y + origin_y + (run.direction ? 16 * i : 0)) & 0x1FF0);
      EXPECT_EQ(word_at_long(map_word_offset(screen_map, x, y)), (run_index + 1) << 12 | i)
          << "run " << int(run_index) << " word " << i << " at x $" << std::hex << x << " y $" << y;
    }
  }
};

struct RunCase {
  const char *what;
  TestRun run;
};

TEST_F(MapBuild, RunsAreStampedWordByWordAcrossScreenEdges) {
  const RunCase cases[] = {
      {"rightward from column 15: one in screen 0, two in screen 1", {0, 3, 0x00F0, 0x0040}},
      {"rightward from column 8, exactly the room left: one piece", {0, 8, 0x0080, 0x0040}},
      {"rightward from column 8, one more: the ninth in column 0 of the next screen", {0, 9, 0x0080, 0x0040}},
      {"rightward, 40 from column 10: pieces of 6, 16, 16 and 2", {0, 40, 0x00A0, 0x0330}},
      {"downward from row 15, the split at y = 256", {1, 3, 0x0040, 0x00F0}},
      {"downward, 40 from row 10 across three screen edges", {1, 40, 0x0120, 0x00A0}},
      {"x = $0008 is stamped at x = 0: the low four bits drop", {0, 1, 0x0008, 0x0010}},
  };
  for (const RunCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(build(bank_C0_2B70_M1X1, {{3, 0x50, {c.run}}}, 0x0103), 0u);
    expect_run_stamped(0x2000, 0, c.run);
  }
}

TEST_F(MapBuild, SplitPiecesAreStampedInTheirOwnScreensPages) {
  // 40 from column 10: words 0-5 in screen 0, 6-21 in screen 1, 22-37 in
  // screen 2, 38-39 in screen 3, each in its own page.
  const TestRun run = {0, 40, 0x00A0, 0x0000};
  EXPECT_EQ(build(bank_C0_2B70_M1X1, {{0, 0x50, {run}}}, 0), 0u);
  const uint32_t cases[][3] = {{0, 10, 0x1000}, {0, 15, 0x1005}, {1, 0, 0x1006}, {2, 0, 0x1016}, {3, 1, 0x1027}};
  for (const auto &[screen, column, word] : cases) {
    EXPECT_EQ(word_at_long(kPages + page_of(0x2000, screen) * 512 + column * 2), word)
        << "screen " << screen << " column " << column;
  }
}

TEST_F(MapBuild, EntriesTakeTheOriginAndLeaveTheCallersDAndP) {
  const TestRun run = {0, 2, 0x0020, 0x0040};
  // The entry at $2B70 places the runs where the map puts them and clears the origin.
  set_widths(1, 1);
  cpu_op_set_carry(&g_cpu, 1);
  const uint8_t p_entry = g_cpu.P;
  EXPECT_EQ(build(bank_C0_2B70_M1X1, {{7, 0x50, {run}}}, 0x0007, 0x1FF0, 0x0100), 0u);
  expect_run_stamped(0x2000, 0, run);
  EXPECT_EQ(word_at(0x08), 0);
  EXPECT_EQ(word_at(0x0A), 0);
  EXPECT_EQ(g_cpu.DB, 0x80) << "DB is $80 on return, whatever the caller's";
  EXPECT_EQ(g_cpu.D, 0x1780);
  EXPECT_EQ(g_cpu.P, p_entry);
  EXPECT_EQ(g_cpu.S, kEntryS);

  // The entry at $2B80 adds the caller's origin, which wraps at 8192, and keeps it.
  SetUp();
  EXPECT_EQ(build(bank_C0_2B80_M1X1, {{4, 0x50, {run}}}, 0x0004, 0x1FF0, 0x0100), 0u);
  expect_run_stamped(0x2000, 0, run, 0x1FF0, 0x0100);
  EXPECT_EQ(word_at_long(map_word_offset(0x2000, 0x0010, 0x0140)), 0x1000) << "$0020 + $1FF0 stamps at $0010";
  EXPECT_EQ(word_at(0x08), 0x1FF0);
  EXPECT_EQ(word_at(0x0A), 0x0100);
}

TEST_F(MapBuild, LayerBitSelectsTheScreenMapAndRunsGoInTableOrder) {
  // Three runs, the third over the first's place: table order decides.
  const TestMap map = {9, 0x58, {{0, 3, 0x0100, 0x0200}, {1, 2, 0x0300, 0x0100}, {0, 1, 0x0110, 0x0200}}};
  EXPECT_EQ(build(bank_C0_2B70_M1X1, {map}, 9), 0u);
  expect_run_stamped(0x2400, 1, map.runs[1]);
  expect_run_stamped(0x2400, 2, map.runs[2]);
  EXPECT_EQ(word_at_long(map_word_offset(0x2400, 0x0100, 0x0200)), 0x1000);
  EXPECT_EQ(word_at_long(map_word_offset(0x2400, 0x0110, 0x0200)), 0x3000) << "the later run wins";
  EXPECT_EQ(word_at(0x10), 0x2400);
  EXPECT_NE(word_at_long(map_word_offset(0x2000, 0x0100, 0x0200)), 0x1000) << "screen_map_a's page untouched";
}

struct PassCycles {
  const char *what;
  TestRun run;
  uint64_t cycles;
};

TEST_F(MapBuild, StampingPassChargesItsBlocks) {
  const uint64_t right_piece = 14 + 94 + 57 + 29 + 11, down_piece = 14 + 94 + 57 + 34 + 11;
  const PassCycles cases[] = {
      {"one rightward metatile", {0, 1, 0x0040, 0x0040}, 22 + 77 + 37 + 1 + 6 + right_piece + 15 + 6},
      {"one downward metatile", {1, 1, 0x0040, 0x0040}, 22 + 77 + 1 + 37 + 1 + 6 + down_piece + 15 + 1 + 6},
  };
  for (const PassCycles &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    GameCart cart = maps_cart();
    poke_map(cart, {0, 0x50, {c.run}});
    load(cart);
    builder_state();
    g_cpu.X = kDescriptors;
    EXPECT_EQ(call_near(bank_C0_2BA8_M0X0), 0u);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
    EXPECT_EQ(g_cpu.X, kDescriptors + 8) << "X names the closing zero";
    EXPECT_EQ(g_cpu.A, 0);
  }
}

TEST_F(MapBuild, StampingPassYieldsAtEveryBlockStartAndTheInterpreterFinishesTheSame) {
  GameCart cart = maps_cart();
  poke_map(cart, {0, 0x50, {{0, 18, 0x00E0, 0x0040}, {1, 18, 0x0040, 0x00E0}, {0, 1, 0x0000, 0x0000}}});
  const std::set<uint32_t> yielded = expect_block_equivalence(
      cart, bank_C0_2BA8_M0X0, 0xC0,
      [] {
        fill_screen_maps();
        builder_state();
        g_cpu.X = kDescriptors;
      },
      true);
  for (const uint32_t block : {0xC02BA8, 0xC02BB6, 0xC02BE2, 0xC02BFA, 0xC02C0A, 0xC02C0F, 0xC02C12, 0xC02C1C,
                               0xC02C1D, 0xC02C35, 0xC02C45, 0xC02C4A, 0xC02C4D, 0xC02C57, 0xC02C5A, 0xC02CC0}) {
    EXPECT_EQ(yielded.count(block), 1u) << std::hex << block;
  }
}

}  // namespace
