/*
 * Exercises the recompiled map builder of bank $C0 against guest memory: the position lookup at
 * $2CC0, the rightward and downward piece stampers at $2C5A and $2C8B, the stamping pass at $2BA8,
 * the build entries at $2B70 and $2B80, and the strip pass at $2CF2 with its row and column
 * renderers. The test cartridge gives every metatile distinct tile words and every run word a
 * value naming its run and index. fill_screen_maps gives every screen its own page, so each
 * expected word can be traced to one source. Stamped words land in work RAM at kPages + page * 512
 * + row * 32 + column * 2, and strip records are read back from strip_buffer up to
 * strip_buffer_pos. Results, cycle counts and stack balance are checked, and the yield tests
 * require a run resumed in the interpreter at each listed block start to finish the same.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// A page is 512 bytes: 16 rows of 16 two-byte map words, so page p starts at kPages + 512 * p.
// kScreenMapA holds one page byte per 256-pixel screen, 32 screens to a stage row.
constexpr uint32_t kPages = 0x2800, kScreenMapA = 0x2000;
constexpr uint32_t kMapData = 0xC19180;  // $81:9180 shows the ROM of bank $C1

// The metatile table at $C3:8000: metatile m's four tile words are
// $1000 + 4m + corner (top-left, top-right, bottom-left, bottom-right).
constexpr uint32_t kMetatileTable = 0xC38000;
// For example, metatile 5's bottom-left word is $1000 + 20 + 2 = $1016.
uint16_t tile_word(uint16_t metatile, int corner) { return uint16_t(0x1000 + 4 * metatile + corner); }

// Loads the map builder's guest code and fills all 512 metatile entries, 8 bytes each, so the
// renderers read tile_word values back.
GameCart maps_cart() {
  GameCart cart;
  guest_code::map_builder(cart);
  for (uint16_t m = 0; m < 512; ++m)
    for (int corner = 0; corner < 4; ++corner) cart.poke16(kMetatileTable + 8 * m + 2 * corner, tile_word(m, corner));
  return cart;
}

class Maps : public GameFixture {
 protected:
  // Every test starts from a freshly loaded cartridge; table-driven tests call SetUp again per
  // case, so no case sees another's RAM.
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
  // Writes at an absolute work-RAM offset, low byte first; word_at_long reads the same way and
  // reaches offsets past $FFFF, which the bank $7F case needs.
  static void set_word(uint32_t offset, uint16_t value) {
    g_ram[offset] = uint8_t(value);
    g_ram[offset + 1] = uint8_t(value >> 8);
  }
  static uint16_t word_at_long(uint32_t offset) { return uint16_t(g_ram[offset] | g_ram[offset + 1] << 8); }
  // Stores the 24-bit table address at $E3-$E5, low word first, where the renderers find it.
  static void set_metatile_table() {
    set_word(0xE3, uint16_t(kMetatileTable));
    g_ram[0xE5] = uint8_t(kMetatileTable >> 16);
  }
};

// map_byte is placed at screen_map + screen; offset is expected in both X and A, screen in Y and
// scratch in $0E.
struct LookupCase {
  const char *what;
  uint16_t x, y, screen_map;
  uint8_t map_byte;
  uint16_t offset, screen, scratch;
};

// Case one: screen = (0x250 >> 8) * 32 + (0x130 >> 8) = 65; page 5 gives $A00, row (0x25 & 15) *
// 32 = $A0 and column (0x13 & 15) * 2 = 6, so $0AA6 without kPages, and the scratch is page base
// plus column bytes, $0A06. Case three: page $5F gives $BE00 + $1E0 + $1E = $BFFE.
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
    // Every case costs the same 94 cycles, the fixed charge that the piece cycle formulas below
    // include.
    EXPECT_EQ(g_cpu.cycles, 94u);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

// Run data in bank $81: the data-offset word of a run at $81:9180 + X names
// its map words at $81:9180 + that offset.
constexpr uint16_t kRunWord = 0x0105, kRunData = 0x0200;

// After the data-offset word come `words` map words $1100, $1101, ..., so the i-th word a run
// consumes reads $1100 + i.
void poke_run_data(GameCart &cart, uint16_t words) {
  cart.poke16(kMapData + kRunWord, kRunData);
  for (uint16_t i = 0; i < words; ++i) cart.poke16(kMapData + kRunData + 2 * i, uint16_t(0x1100 + i));
}

// stamped is the count of run bytes already consumed, kept at $0C; step is the byte distance
// between successive words in work RAM, 2 along a row and 32 down a column.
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

// Case one: row 3, column 12 of page 2 is kPages + 1024 + 96 + 24; four words fill columns 12-15
// and leave x at $0100. Case three: page $6E starts at $2800 + $DC00 = $10400, past $FFFF. Cycles
// are 14 + 94 + 57, plus 29 per rightward or 34 per downward word, plus a short tail.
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
      // stamped counts bytes, so words start at $1100 + stamped / 2: case two skips three words
      // and stamps $1103 and $1104.
      EXPECT_EQ(word_at_long(c.first_word + i * c.step), 0x1100 + c.stamped / 2 + i) << "word " << i;
    }
    EXPECT_EQ(word_at(0x00), c.x_after);
    EXPECT_EQ(word_at(0x02), c.y_after);
    EXPECT_EQ(word_at(0x04), 0);
    // $0C grows two bytes per word, Y ends at the run data byte after the last word, and X keeps
    // the caller's run word offset.
    EXPECT_EQ(word_at(0x0C), c.stamped + 2 * c.count);
    EXPECT_EQ(g_cpu.X, kRunWord) << "the caller's run cursor survives";
    EXPECT_EQ(g_cpu.Y, kRunData + c.stamped + 2 * c.count);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
  }
}

// Only the four words, x at $00 ($00C0 to $0100), the count, $0C and the scratch $0E may change;
// the scratch is page base plus column bytes, 2 * 512 + 24 = $0418, and y at $02 stays as it was.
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
  // A ends holding the last word stamped.
  EXPECT_EQ(g_cpu.A, 0x1103);
}

// $0C is not reset between calls, so each piece resumes where the last stopped: 6 words fill
// columns 10-15 of screen 0 (page 1) and 16 fill screen 1 (page 2), consuming 22 words, 44 bytes,
// and leaving x at $0200. The next one-word piece lands at column 0 of page 3.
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

// Each stamper's yields include $2CC0, the lookup's entry, as well as its own block starts.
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
                                       GuestCall::kNear),
              blocks);
  }
}

// ---- map build entries ----

// A map of the test cartridge: its layer byte and runs. Run r's word n is
// metatile 64 (r + 1) + n, so that every word tells where it came from.
struct TestRun {
  // direction 0 steps 16 pixels along x per word and 1 steps 16 pixels along y, as
  // expect_run_stamped places them.
  uint8_t direction, count;
  uint16_t x, y;
};
struct TestMap {
  // Layer byte $58 makes the build use screen_map_b at $2400 and $50 screen_map_a, as the layer
  // test shows.
  uint8_t number, layer;
  std::vector<TestRun> runs;
};

// Descriptors sit 64 bytes apart from $0400, and run words at $1000 + $400 * map + $80 * run, so
// each run has room for 64 words.
constexpr uint16_t kDescriptors = 0x0400, kRunDataBase = 0x1000;

// For example, run 2's word 3 is metatile $40 * 3 + 3 = $C3.
uint16_t run_word(uint8_t run, uint16_t index) { return uint16_t(0x40 * (run + 1) + index); }

// A descriptor is the layer byte, seven bytes per run (count << 1 | direction, then x, y and data
// offset as little-endian words) and a closing zero; with one run that zero sits at descriptor +
// 8, where the passes leave X and param_word. count shares its byte with direction, so count << 1
// is kept modulo 256.
void poke_map(GameCart &cart, const TestMap &map) {
  const uint16_t descriptor = uint16_t(kDescriptors + map.number * 0x40);
  cart.poke16(kMapData + 2 * map.number, descriptor);
  std::vector<uint8_t> bytes = {map.layer};
  for (size_t r = 0; r < map.runs.size(); ++r) {
    const TestRun &run = map.runs[r];
    const uint16_t data = uint16_t(kRunDataBase + map.number * 0x400 + r * 0x80);
    bytes.insert(bytes.end(), {uint8_t(run.count << 1 | run.direction), uint8_t(run.x), uint8_t(run.x >> 8),
                               uint8_t(run.y), uint8_t(run.y >> 8), uint8_t(data), uint8_t(data >> 8)});
    for (uint16_t i = 0; i < run.count; ++i) cart.poke16(kMapData + data + 2 * i, run_word(uint8_t(r), i));
  }
  bytes.push_back(0);
  cart.poke(kMapData + descriptor, bytes);
}

// Every screen names its own page: screen s of layer A page s + 1 (1-90),
// of layer B page s + 1 as well but through screen_map_b, offset by 0x20 screens.
uint8_t page_of(uint16_t screen_map, uint32_t screen) {
  // For example, screen 65 is page 66 through screen_map_a and (65 + 32) % 90 + 1 = 8 through
  // screen_map_b.
  return uint8_t((screen + (screen_map == 0x2400 ? 0x20 : 0)) % 90 + 1);
}

// Covers all 1024 screens of both maps, so any stage position has a known page.
void fill_screen_maps() {
  for (uint32_t s = 0; s < 1024; ++s) {
    g_ram[0x2000 + s] = page_of(0x2000, s);
    g_ram[0x2400 + s] = page_of(0x2400, s);
  }
}

// The work-RAM offset of the map word at stage position (x, y).
uint32_t map_word_offset(uint16_t screen_map, uint16_t x, uint16_t y) {
  // For example, (0x2000, $0110, $0200) is screen 65, page 66, row 0, column 1: kPages + 66 * 512
  // + 2.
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
    set_metatile_table();
    return call_long(entry, 0xC0);
  }
  // Every word of the run is where its position puts it.
  static void expect_run_stamped(uint16_t screen_map, uint8_t run_index, const TestRun &run, uint16_t origin_x = 0,
                                 uint16_t origin_y = 0) {
    for (uint16_t i = 0; i < run.count; ++i) {
      // Positions wrap at 8192 and drop their low four bits: $0020 + $1FF0 = $2010 masks to $0010.
      const uint16_t x = uint16_t((run.x + origin_x + (run.direction ? 0 : 16 * i)) & 0x1FF0);
      const uint16_t y = uint16_t((run.y + origin_y + (run.direction ? 16 * i : 0)) & 0x1FF0);
      EXPECT_EQ(word_at_long(map_word_offset(screen_map, x, y)), run_word(run_index, i))
          << "run " << int(run_index) << " word " << i << " at x $" << std::hex << x << " y $" << y;
    }
  }
};

struct RunCase {
  const char *what;
  TestRun run;
};

// Forty words from column 10 split into pieces of 6 (columns 10-15), 16, 16 and 2, each stamped
// through its own screen's page.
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
  // Each triple is screen, column and word index; with y = 0 every word lands in row 0 of its
  // screen's page.
  const uint32_t cases[][3] = {{0, 10, 0}, {0, 15, 5}, {1, 0, 6}, {2, 0, 22}, {3, 1, 39}};
  for (const auto &[screen, column, word] : cases) {
    EXPECT_EQ(word_at_long(kPages + page_of(0x2000, screen) * 512 + column * 2), run_word(0, uint16_t(word)))
        << "screen " << screen << " column " << column;
  }
}

TEST_F(MapBuild, EntriesTakeTheOriginAndLeaveTheCallersDAndP) {
  const TestRun run = {0, 2, 0x0020, 0x0040};
  // The entry at $2B70 places the runs where the map puts them and clears the origin.
  set_widths(1, 1);
  // P is captured with carry set and 8-bit widths, the widths build also sets, and must come back
  // unchanged.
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
  EXPECT_EQ(word_at_long(map_word_offset(0x2000, 0x0010, 0x0140)), run_word(0, 0)) << "$0020 + $1FF0 stamps at $0010";
  // Unlike $2B70, which zeroes it, $2B80 leaves the caller's origin in $08/$0A.
  EXPECT_EQ(word_at(0x08), 0x1FF0);
  EXPECT_EQ(word_at(0x0A), 0x0100);
}

TEST_F(MapBuild, LayerBitSelectsTheScreenMapAndRunsGoInTableOrder) {
  // Three runs, the third over the first's place: table order decides.
  const TestMap map = {9, 0x58, {{0, 3, 0x0100, 0x0200}, {1, 2, 0x0300, 0x0100}, {0, 1, 0x0110, 0x0200}}};
  EXPECT_EQ(build(bank_C0_2B70_M1X1, {map}, 9), 0u);
  expect_run_stamped(0x2400, 1, map.runs[1]);
  expect_run_stamped(0x2400, 2, map.runs[2]);
  EXPECT_EQ(word_at_long(map_word_offset(0x2400, 0x0100, 0x0200)), run_word(0, 0));
  EXPECT_EQ(word_at_long(map_word_offset(0x2400, 0x0110, 0x0200)), run_word(2, 0)) << "the later run wins";
  // $0010 ends holding the screen map the layer byte chose.
  EXPECT_EQ(word_at(0x10), 0x2400);
  EXPECT_NE(word_at_long(map_word_offset(0x2000, 0x0100, 0x0200)), run_word(0, 0)) << "screen_map_a's page untouched";
}

struct PassCycles {
  const char *what;
  TestRun run;
  uint64_t cycles;
};

// The pass is called directly with X at the descriptor's layer byte; each total adds the pass's
// own block charges to one piece's charge, which includes the 94-cycle lookup, and a downward run
// adds two more single cycles.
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
  // Eighteen words from column 14 or row 14 cross screen edges in each direction, and a one-word
  // run sits at the stage origin.
  poke_map(cart, {0, 0x50, {{0, 18, 0x00E0, 0x0040}, {1, 18, 0x0040, 0x00E0}, {0, 1, 0x0000, 0x0000}}});
  const std::set<uint32_t> yielded = expect_block_equivalence(
      cart, bank_C0_2BA8_M0X0, 0xC0,
      [] {
        fill_screen_maps();
        builder_state();
        g_cpu.X = kDescriptors;
      },
      GuestCall::kNear);
  for (const uint32_t block : {0xC02BA8, 0xC02BB6, 0xC02BE2, 0xC02BFA, 0xC02C0A, 0xC02C0F, 0xC02C12, 0xC02C1C,
                               0xC02C1D, 0xC02C35, 0xC02C45, 0xC02C4A, 0xC02C4D, 0xC02C57, 0xC02C5A, 0xC02CC0}) {
    EXPECT_EQ(yielded.count(block), 1u) << std::hex << block;
  }
}

// ---- map strip pass and strip renderers ----

constexpr uint16_t kStripPos = 0x00CD;
// kStripPos is the address of strip_buffer_pos, the byte count already written; records start at
// work-RAM $E800.
constexpr uint32_t kStripBuffer = 0xE800;

// A record is a mode byte, a VRAM word address and a byte length, then length / 2 words; these
// tests expect mode $80 for rows and $81 for columns.
struct StripRecord {
  uint8_t mode;
  uint16_t vram;
  uint8_t length;
  std::vector<uint16_t> words;
  bool operator==(const StripRecord &) const = default;
};

// gtest calls this to print records in a failed comparison.
void PrintTo(const StripRecord &r, std::ostream *os) {
  *os << "[$" << std::hex << int(r.mode) << " $" << r.vram << " " << std::dec << int(r.length) << " bytes:";
  for (const uint16_t w : r.words) *os << " $" << std::hex << w;
  *os << "]";
}

// The records in strip_buffer from an offset up to strip_buffer_pos.
std::vector<StripRecord> strip_records(uint16_t from = 0) {
  std::vector<StripRecord> records;
  // Parsing stops once fewer than four bytes remain before the position, so a partial header is
  // never read.
  const uint32_t end = kStripBuffer + uint16_t(g_ram[kStripPos] | g_ram[kStripPos + 1] << 8);
  for (uint32_t at = kStripBuffer + from; at + 4 <= end;) {
    StripRecord r{g_ram[at], uint16_t(g_ram[at + 1] | g_ram[at + 2] << 8), g_ram[at + 3], {}};
    at += 4;
    for (int i = 0; i < r.length / 2; ++i, at += 2) r.words.push_back(uint16_t(g_ram[at] | g_ram[at + 1] << 8));
    records.push_back(r);
  }
  return records;
}

// The VRAM word address of the tile at stage pixel (x, y) in a 64 x 32 tilemap at base.
uint16_t tile_address(uint16_t base, uint16_t x, uint16_t y) {
  // For example, base $5000, x $40, y $80 gives row 16 * 32 = $200 and column 8 in the left half:
  // $5208; x from 256 to 511 adds $400 for the right half.
  return uint16_t(base + ((y >> 3) & 31) * 32 + ((x >> 8) & 1) * 0x400 + ((x >> 3) & 31));
}

// The two records of one renderer call: n metatiles from (x, y), whose
// numbers metatile(i) gives.
template <class Metatile>
void append_call(std::vector<StripRecord> &records, bool column, uint16_t base, uint16_t x, uint16_t y, uint16_t n,
                 const Metatile &metatile) {
  // A row's first record holds top corners 0 and 1 and its second the bottom corners one tile row
  // lower (+32); a column's first holds left corners 0 and 2 and its second the right corners one
  // tile along (+1). Each record is 4n bytes, two words per metatile.
  const uint8_t mode = column ? 0x81 : 0x80;
  const uint16_t first = tile_address(base, x, y);
  StripRecord a{mode, first, uint8_t(4 * n), {}}, b{mode, uint16_t(first + (column ? 1 : 32)), uint8_t(4 * n), {}};
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t m = metatile(i);
    a.words.insert(a.words.end(), {tile_word(m, 0), tile_word(m, column ? 2 : 1)});
    b.words.insert(b.words.end(), {tile_word(m, column ? 1 : 2), tile_word(m, 3)});
  }
  records.push_back(a);
  records.push_back(b);
}

// The records of the visible part of run r: count metatiles from its
// first-th, cut at 256-pixel screen edges.
std::vector<StripRecord> expected_records(uint16_t base, uint8_t r, const TestRun &run, uint16_t first,
                                          uint16_t count) {
  std::vector<StripRecord> records;
  const bool column = run.direction;
  while (count > 0) {
    const uint16_t x = uint16_t(run.x + (column ? 0 : 16 * first)), y = uint16_t(run.y + (column ? 16 * first : 0));
    // Room left in the current screen: from x $E0, (256 - 224) / 16 = 2, so five visible metatiles
    // become calls of 2 and 3.
    const uint16_t room = uint16_t((256 - ((column ? y : x) & 0xFF)) / 16);
    const uint16_t n = room < count ? room : count;
    append_call(records, column, base, x, y, n, [&](uint16_t i) { return run_word(r, uint16_t(first + i)); });
    first = uint16_t(first + n);
    count = uint16_t(count - n);
  }
  return records;
}

class MapStrips : public MapBuild {
 protected:
  // Camera position at $1EB5/$1EB8 and layer B's at $1F15/$1F18; the strip pass leaves the chosen
  // layer's view in $24/$26.
  static void set_views(uint16_t camera_x, uint16_t camera_y, uint16_t layer_b_x, uint16_t layer_b_y) {
    set_word(0x1EB5, camera_x);
    set_word(0x1EB8, camera_y);
    set_word(0x1F15, layer_b_x);
    set_word(0x1F18, layer_b_y);
  }
};

struct ClipCase {
  const char *what;
  TestRun run;
  uint16_t view_x, view_y;
  uint16_t first, count;  // the metatiles drawn
};

// Worked clip: 20 words from x 0 with view x 40; word 1 at x 16 gives 16 + 16 - 40 < 0 and is
// skipped, word 2 gives 8 and is drawn, word 18 at x 288 gives 264, inside 272, and word 19 at 304
// gives 280, so 17 are drawn.
TEST_F(MapStrips, PassDrawsTheVisiblePartOfEachRun) {
  const ClipCase cases[] = {
      {"row at y + 16 - view y = 239 is drawn", {0, 4, 0x0040, 0x0100}, 0x0000, 0x0021, 0, 4},
      {"row at 240 is skipped", {0, 4, 0x0040, 0x0100}, 0x0000, 0x0020, 0, 0},
      {"row above the view is skipped", {0, 4, 0x0040, 0x0100}, 0x0000, 0x0111, 0, 0},
      {"column at x + 16 - view x = 272 (x = view x + 256) is drawn", {1, 3, 0x0140, 0x0040}, 0x0040, 0x0000, 0, 3},
      {"column at 273 is skipped", {1, 3, 0x0140, 0x0040}, 0x003F, 0x0000, 0, 0},
      {"20 from x = 0, view x = 40: the third is the first drawn, 17 in all", {0, 20, 0x0000, 0x0040}, 0x0028, 0x0000,
       2, 17},
      {"20 from x = 0, view x = 0: the falling bound passes 0 and wraps, all 20 drawn", {0, 20, 0x0000, 0x0040},
       0x0000, 0x0000, 0, 20},
      {"a row starting 300 pixels right of the view draws nothing", {0, 4, 0x0140, 0x0040}, 0x0014, 0x0000, 0, 0},
      {"a row wholly left of the view draws nothing", {0, 3, 0x0000, 0x0040}, 0x0100, 0x0000, 0, 0},
      {"a column draws down to y = view y + 224 inclusive", {1, 20, 0x0040, 0x0020}, 0x0000, 0x0020, 0, 15},
      {"5 visible from x = $E0 are cut at the screen edge: 2, then 3", {0, 5, 0x00E0, 0x0040}, 0x0040, 0x0000, 0, 5},
      {"the right half of the tilemap from x = $0130", {0, 2, 0x0130, 0x0040}, 0x0100, 0x0000, 0, 2},
  };
  for (const ClipCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    set_views(c.view_x, c.view_y, 0x1000, 0x1000);
    set_word(kStripPos, 0);
    EXPECT_EQ(build(bank_C0_2B70_M1X1, {{3, 0x50, {c.run}}}, 3), 0u);
    // Layer A's records are built for tilemap base $5000, which the pass also leaves in $14.
    EXPECT_EQ(strip_records(), expected_records(0x5000, 0, c.run, c.first, c.count));
    EXPECT_EQ(word_at(0x24), c.view_x);
    EXPECT_EQ(word_at(0x26), c.view_y);
    EXPECT_EQ(word_at(0x14), 0x5000);
    EXPECT_EQ(word_at(0x2C), kDescriptors + 3 * 0x40 + 8) << "param_word at the closing zero";
  }
}

TEST_F(MapStrips, LayerBRunsAreClippedAgainstItsOriginInTableOrder) {
  // Run 1's column at x $1100 gives $1100 + 16 - $1000 = 272, the last column drawn; run 2 at the
  // stage origin lies outside layer B's view at $1000.
  const TestMap map = {9, 0x58, {{0, 3, 0x1000, 0x1040}, {1, 2, 0x1100, 0x1020}, {0, 2, 0x0000, 0x0000}}};
  set_views(0x0000, 0x0000, 0x1000, 0x1000);
  EXPECT_EQ(build(bank_C0_2B70_M1X1, {map}, 9), 0u);
  std::vector<StripRecord> expected = expected_records(0x5800, 0, map.runs[0], 0, 3);
  for (const StripRecord &r : expected_records(0x5800, 1, map.runs[1], 0, 2)) expected.push_back(r);
  EXPECT_EQ(strip_records(), expected) << "the third run lies in the camera's view, not layer B's";
  EXPECT_EQ(word_at(0x24), 0x1000);
  EXPECT_EQ(word_at(0x14), 0x5800);
}

struct RendererCase {
  const char *what;
  RecompFunc routine;
  std::vector<StripRecord> records;
  uint16_t x_after, y_after;
};

// With x $40 and y $80 the first tile address is $5000 + 16 * 32 + 8 = $5208; three metatiles give
// two 12-byte records, 32 bytes with headers, appended after the 16 bytes already counted at the
// position.
TEST_F(MapStrips, RendererAppendsTwoRecordsOfOneScreensMetatiles) {
  // Metatiles 5, 6, 7 at x = $40-$60 of row 8, and at y = $80-$A0 of column 4.
  const uint16_t m[] = {5, 6, 7};
  auto row = [&](int top_or_bottom) {
    std::vector<uint16_t> w;
    for (const uint16_t v : m) w.insert(w.end(), {tile_word(v, 2 * top_or_bottom), tile_word(v, 2 * top_or_bottom + 1)});
    return w;
  };
  auto column = [&](int left_or_right) {
    std::vector<uint16_t> w;
    for (const uint16_t v : m) w.insert(w.end(), {tile_word(v, left_or_right), tile_word(v, left_or_right + 2)});
    return w;
  };
  const RendererCase cases[] = {
      {"row", bank_C0_2959_M0X0, {{0x80, 0x5208, 12, row(0)}, {0x80, 0x5228, 12, row(1)}}, 0x0070, 0x0080},
      {"column", bank_C0_2891_M0X0, {{0x81, 0x5208, 12, column(0)}, {0x81, 0x5209, 12, column(1)}}, 0x0040,
       0x00B0},
  };
  for (const RendererCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    builder_state();
    g_cpu.DB = 0x7E;
    set_metatile_table();
    set_word(0x00, 0x0040);
    set_word(0x02, 0x0080);
    set_word(0x04, 3);
    set_word(0x14, 0x5000);
    set_word(kStripPos, 0x0010);
    g_ram[kScreenMapA] = 4;
    const bool is_row = c.routine == bank_C0_2959_M0X0;
    // Page 4 holds metatiles 5, 6 and 7 from column 4 of row 8, going right for the row renderer
    // or down rows 8-10 for the column renderer.
    for (uint16_t i = 0; i < 3; ++i) set_word(kPages + 4 * 512 + (8 + (is_row ? 0 : i)) * 32 + 2 * (4 + (is_row ? i : 0)), m[i]);
    EXPECT_EQ(call_near(c.routine), 0u);
    EXPECT_EQ(word_at(kStripPos), 0x0010 + 32);
    EXPECT_EQ(strip_records(0x0010), c.records);
    EXPECT_EQ(g_ram[kStripBuffer + 0x0F], 0) << "nothing before the position";
    // x advances three metatiles to $70 for a row, y to $B0 for a column; the count at $04 is left
    // as it was and $20 holds the page base.
    EXPECT_EQ(word_at(0x00), c.x_after);
    EXPECT_EQ(word_at(0x02), c.y_after);
    EXPECT_EQ(word_at(0x04), 3);
    EXPECT_EQ(word_at(0x20), kPages + 4 * 512);
    EXPECT_EQ(g_cpu.X, 0);
    // The total includes a 188-cycle charge per metatile drawn.
    EXPECT_EQ(g_cpu.cycles, 77u + 208 + 3 * 188 + 2 + 27);
  }
}

TEST_F(MapStrips, StripPassYieldsAtEveryBlockStartAndTheInterpreterFinishesTheSame) {
  // A row and a column cut at a screen edge, a row skipped by its row, a
  // column left of the view, a row and a column starting before the view.
  GameCart cart = maps_cart();
  poke_map(cart, {0, 0x50, {{0, 6, 0x00D0, 0x0040}, {1, 5, 0x0040, 0x00D0}, {0, 2, 0x0040, 0x0400},
                            {1, 2, 0x0000, 0x0040}, {0, 3, 0x0000, 0x0040}, {1, 4, 0x0080, 0x0000}}});
  const std::set<uint32_t> yielded = expect_block_equivalence(
      cart, bank_C0_2CF2_M0X0, 0xC0,
      [] {
        fill_screen_maps();
        builder_state();
        set_metatile_table();
        set_views(0x0030, 0x0040, 0, 0);
        g_cpu.X = kDescriptors;
      },
      GuestCall::kNear);
  for (const uint32_t block :
       {0xC02CF2, 0xC02D00, 0xC02D18, 0xC02D1F, 0xC02D3F, 0xC02D40, 0xC02D45, 0xC02D50, 0xC02D55, 0xC02D5E, 0xC02D66,
        0xC02D6A, 0xC02D6C, 0xC02D78, 0xC02D7C, 0xC02D85, 0xC02D8A, 0xC02D8F, 0xC02D91, 0xC02D9C, 0xC02DA1, 0xC02DAA,
        0xC02DB2, 0xC02DB6, 0xC02DB8, 0xC02DC4, 0xC02DC8, 0xC02DD1, 0xC02DD6, 0xC02DDB, 0xC0291C, 0xC02928, 0xC0292A,
        0xC0293F, 0xC0294E, 0xC02953, 0xC02956, 0xC02854, 0xC02860, 0xC02862, 0xC02877, 0xC02886, 0xC0288B, 0xC0288E,
        0xC02959, 0xC02981, 0xC029CD, 0xC02891, 0xC028B9, 0xC02905, 0xC02A32}) {
    EXPECT_EQ(yielded.count(block), 1u) << std::hex << block;
  }
}

// The entry's yields include both passes' entries, $2BA8 and $2CF2, so a yield in either resumes
// in the interpreter.
TEST_F(MapStrips, BuildEntryYieldsAtEveryBlockStartAndTheInterpreterFinishesTheSame) {
  GameCart cart = maps_cart();
  poke_map(cart, {2, 0x58, {{0, 3, 0x00F0, 0x0040}}});
  const std::set<uint32_t> yielded = expect_block_equivalence(cart, bank_C0_2B70_M1X1, 0xC0, [] {
    fill_screen_maps();
    set_metatile_table();
    g_cpu.A = 2;
    g_cpu.D = 0x1780;
  });
  for (const uint32_t block : {0xC02B70, 0xC02B88, 0xC02BA8, 0xC02B9F, 0xC02CF2, 0xC02D0C, 0xC02BA4})
    EXPECT_EQ(yielded.count(block), 1u) << std::hex << block;
}

}  // namespace
