/*
 * Checks four bank C0 routines that set up the picture unit and its RAM state. They are a layout
 * routine that writes background registers and one shadow byte, a routine that resets a range of
 * shadows, a palette loader and two entries of a timed effect. The palette loader copies runs of
 * colours from bank $D6 into the colour shadow at $0300 and marks it dirty. Tests read the PPU
 * registers through snes->ppu->regs and compare RAM, registers, flags and exact cycle counts. The
 * last test checks that yielding at each block start resumes in the interpreter to the same end.
 */
#include <gtest/gtest.h>

#include "console/ppu.h"
#include "console/snes.h"
#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// Two bytes per colour in the shadow, low byte first.
constexpr uint16_t kCgramShadow = 0x0300, kPaletteDirty = 0x00C9;
// Fields the timed effect writes: its duration, its parameter and the active flag.
constexpr uint16_t kDuration = 0x1ECE, kParameter = 0x1ECF, kActive = 0x1ED7;

// Our guest code of the layout, the shadows, the palette loader and the
// timed effect; palette sets 3 and 4 with their command lists and colours.
GameCart ppu_cart() {
  GameCart cart;
  cart.poke(0xC01C2B, {0xE2, 0x30, 0xA9, 0x09, 0x8D, 0xC6, 0x00, 0x8D, 0x05, 0x21, 0xA9, 0x51, 0x8D, 0x07, 0x21,
                       0xA9, 0x59, 0x8D, 0x08, 0x21, 0xA9, 0x09, 0x8D, 0x09, 0x21, 0xA9, 0x11, 0x8D, 0x0B, 0x21,
                       0xA9, 0x00, 0x8D, 0x0C, 0x21, 0x60, 0xC2, 0x20, 0x64, 0xAE, 0x64, 0xB0, 0x64, 0xB2, 0x64,
                       0xB4, 0x64, 0xB6, 0x64, 0xB8, 0xE2, 0x30, 0xA9, 0x09, 0x85, 0xC6, 0x64, 0xC3, 0x64, 0xC4,
                       0x64, 0xC5, 0x64, 0xC1, 0x64, 0xC2, 0x64, 0xBC, 0x64, 0xBD, 0x9C, 0xBE, 0x00, 0x9C, 0xBF,
                       0x00, 0x9C, 0xC0, 0x00, 0xA9, 0x17, 0x85, 0xBA, 0x64, 0xBB, 0x64, 0xC8, 0x60});
  guest_code::palette_loader(cart);
  guest_code::timed_effect(cart);
  // Set 3: two colours from $D6:8000 to colour $10, then one from $D6:9000
  // to colour $80. Set 4: two colours from $D6:FFFE to colour $40. Set 5: empty.
  cart.poke16(0xC08312 + 2 * 3, 0x9000);
  cart.poke16(0xC08312 + 2 * 4, 0x9100);
  cart.poke16(0xC08312 + 2 * 5, 0x9200);
  cart.poke(0xC09000, {0x02, 0x00, 0x80, 0x10, 0x01, 0x00, 0x90, 0x80, 0x00});
  cart.poke(0xC09100, {0x02, 0xFE, 0xFF, 0x40, 0x00});
  cart.poke(0xC09200, {0x00});
  cart.poke(0xD68000, {0x11, 0x11, 0x22, 0x22});
  cart.poke(0xD69000, {0x33, 0x33});
  cart.poke(0xD6FFFE, {0x44, 0x44});
  // Holds the second colour of set 4's run, so a run that crosses $D6:FFFF continues into the next
  // bank.
  cart.poke(0xD70000, {0x55, 0x55});
  return cart;
}

class PpuSetup : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(ppu_cart());
  }
  // The expected change for one byte of one colour. For example, colour(0x10, 0x1111, 1) gives
  // offset 0x0300 + 0x20 + 1 = 0x0321 with value 0x11.
  static RamChange colour(int index, uint16_t value, int high) {
    const uint32_t at = kCgramShadow + 2u * index + high;
    return {at, uint8_t(high ? value >> 8 : value)};
  }
};

// Only $00C6 may change in RAM, X and Y must stay as set, and the last store leaves A's low byte
// at 0 with Z set.
TEST_F(PpuSetup, LayoutGoesToThePictureUnitAndItsShadow) {
  set_widths(1, 1);
  g_cpu.X = 0x12;
  g_cpu.Y = 0x34;
  g_cpu.D = 0x0C80;
  const auto before = ram_snapshot();
  EXPECT_EQ(call_guest(bank_C0_1C2B_M1X1, 0xC0, GuestCall::kNear), 0u);
  const PpuRegs &regs = snes->ppu->regs;
  EXPECT_EQ(regs.bgmode, 0x09);
  EXPECT_EQ(regs.bgsc[0], 0x51);
  EXPECT_EQ(regs.bgsc[1], 0x59);
  EXPECT_EQ(regs.bgsc[2], 0x09);
  EXPECT_EQ(regs.bg12nba, 0x11);
  EXPECT_EQ(regs.bg34nba, 0x00);
  expect_ram_changes(before, {{0x00C6, 0x09}});
  EXPECT_EQ(g_cpu.A & 0xFF, 0);
  EXPECT_EQ(g_cpu.z, 1);
  EXPECT_EQ(g_cpu.n, 0);
  EXPECT_EQ(g_cpu.X, 0x12);
  EXPECT_EQ(g_cpu.Y, 0x34);
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(g_cpu.cycles, 49u) << "no direct-page operand: D's low byte costs nothing";
}

// Fills $00AE-$00C9 with 0xEE so that skipped bytes show. $00BA gets 0x17 and $00C6 gets 0x09,
// while $00C7 and $00C9 keep 0xEE.
TEST_F(PpuSetup, ShadowsTakeTheirStartingValuesAndTheBytesBetweenStay) {
  set_widths(1, 1);
  g_cpu.D = 0;
  for (uint16_t a = 0x00AE; a <= 0x00C9; ++a) g_ram[a] = 0xEE;
  const auto before = ram_snapshot();
  EXPECT_EQ(call_guest(bank_C0_1C4F_M1X1, 0xC0, GuestCall::kNear), 0u);
  std::vector<RamChange> changes;
  for (uint16_t a = 0x00AE; a <= 0x00C8; ++a) {
    if (a == 0x00C7) continue;
    changes.push_back({a, uint8_t(a == 0x00BA ? 0x17 : a == 0x00C6 ? 0x09 : 0x00)});
  }
  for (const RamChange &c : changes) EXPECT_EQ(g_ram[c.offset], c.value) << std::hex << c.offset;
  EXPECT_EQ(g_ram[0x00C7], 0xEE);
  EXPECT_EQ(g_ram[0x00C9], 0xEE);
  EXPECT_EQ(g_cpu.A & 0xFF, 0x17);
  EXPECT_EQ(g_cpu.cycles, 85u);
}

struct PaletteCase {
  const char *what;
  uint16_t a;
  std::vector<RamChange> colours;
  uint64_t cycles;
};

// The first case totals 26 + 45 + 126 + 105 + 11 + 15 = 328 cycles, with A's low byte 0x03
// choosing set 3.
TEST_F(PpuSetup, PaletteLoaderCopiesEachRunAndRaisesTheDirtyBit) {
  // Cycles: entry 26 + 45, per run 10 + 72 + 21n - 1 + 3, then the zero
  // count 10 + 1 and the exit 15.
  const PaletteCase cases[] = {
      {"two runs; A's high byte is ignored", 0x1203,
       {colour(0x10, 0x1111, 0), colour(0x10, 0x1111, 1), colour(0x11, 0x2222, 0), colour(0x11, 0x2222, 1),
        colour(0x80, 0x3333, 0), colour(0x80, 0x3333, 1)},
       26 + 45 + (82 + 42 - 1 + 3) + (82 + 21 - 1 + 3) + 11 + 15},
      {"a run across the source bank's end", 0x0004,
       {colour(0x40, 0x4444, 0), colour(0x40, 0x4444, 1), colour(0x41, 0x5555, 0), colour(0x41, 0x5555, 1)},
       26 + 45 + (82 + 42 - 1 + 3) + 11 + 15},
      {"an empty list still marks the palette", 0x0005, {}, 26 + 45 + 11 + 15},
  };
  for (const PaletteCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    set_widths(1, 1);
    g_cpu.D = 0x1780;
    g_cpu.A = c.a;
    g_cpu.X = 0x56;
    // The dirty word starts at 0x8000 and only its low byte becomes 0x01. The word at $0000 starts
    // nonzero so that clearing it shows.
    set_object16(0, kPaletteDirty, 0x8000);
    set_object16(0, 0x0000, 0x1234);
    const uint8_t p_entry = g_cpu.P;
    const auto before = ram_snapshot();
    EXPECT_EQ(call_long(bank_C0_23DB_M1X1, 0xC0), 0u);
    // Outside the scratch at $0000-$0019 only the colours and the dirty bit change.
    std::vector<uint8_t> expected = before;
    for (const RamChange &ch : c.colours) expected[ch.offset] = ch.value;
    expected[kPaletteDirty] = 0x01;
    // Compares everything from $001A to $1FFF except the 256 bytes up to kEntryS, which the call's
    // stack may use.
    for (uint32_t i = 0x001A; i < 0x2000; ++i) {
      if (i < kEntryS - 0xFF || i > kEntryS) {
        EXPECT_EQ(g_ram[i], expected[i]) << std::hex << i;
      }
    }
    EXPECT_EQ(word_at(0x0000), 0) << "the colour offset is cleared";
    EXPECT_EQ(word_at(0x0016), 0x00D6) << "the source bank";
    // P, D, DB and X must all come back as they were on entry.
    EXPECT_EQ(g_cpu.P, p_entry);
    EXPECT_EQ(g_cpu.D, 0x1780);
    EXPECT_EQ(g_cpu.DB, 0x80);
    EXPECT_EQ(g_cpu.X, 0x56);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
  }
}

struct EffectCase {
  const char *what;
  RecompFunc routine;
  uint16_t a, x;
  uint8_t duration, parameter;
  uint64_t cycles;
};

TEST_F(PpuSetup, TimedEffectStartsWithItsDurationAndParameter) {
  // The default entry ignores A and X and uses duration 60 with parameter 2, costing 7 cycles
  // more. The second entry takes the duration from A (0x30) and the parameter from X.
  const EffectCase cases[] = {
      {"default start ignores A and X", bank_C0_63F7_M1X1, 0x0030, 0x0007, 60, 2, 30},
      {"start with A and X", bank_C0_63FD_M1X1, 0x0030, 0x0002, 0x30, 2, 23},
  };
  for (const EffectCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    set_widths(1, 1);
    g_cpu.A = c.a;
    g_cpu.X = c.x;
    g_ram[kActive] = 0;
    const auto before = ram_snapshot();
    EXPECT_EQ(call_long(c.routine, 0xC0), 0u);
    expect_ram_changes(before, {{kDuration, c.duration}, {kParameter, c.parameter}, {kActive, 1}});
    EXPECT_EQ(g_cpu.A & 0xFF, 1);
    EXPECT_EQ(g_cpu.X, 2);
    EXPECT_EQ(g_cpu.n + g_cpu.z, 0);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
  }
}

TEST_F(PpuSetup, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = ppu_cart();
  // The palette loader with set 3 passes through seven block starts. The other routines each reach
  // only their entry.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_23DB_M1X1, 0xC0, [] { g_cpu.A = 3; }),
            (std::set<uint32_t>{0xC023DB, 0xC023F1, 0xC0240A, 0xC02410, 0xC02431, 0xC02439, 0xC0243B}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1C2B_M1X1, 0xC0, [] {}, GuestCall::kNear),
            (std::set<uint32_t>{0xC01C2B}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1C4F_M1X1, 0xC0, [] {}, GuestCall::kNear),
            (std::set<uint32_t>{0xC01C4F}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_63F7_M1X1, 0xC0, [] {}), (std::set<uint32_t>{0xC063F7}));
}

}  // namespace
