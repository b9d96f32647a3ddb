#include <gtest/gtest.h>

#include <set>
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

GameCart maps_cart() {
  GameCart cart;
  poke_page_routines(cart);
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

}  // namespace
