/*
 * Tests two sprite-slot routines and two same-type list walks in bank $C1, run from guest code in
 * a small cartridge. The take routine claims the lowest of three free slot flags at $0B90 and
 * writes the slot's tile base and attribute into the caller's record at D+$15 and D+$14; release
 * frees the slot that the record's tile base names. The walks list the other live records of a
 * type, from the main pool or the mini pool, as 16-bit addresses at $7F:8000. Tests check
 * registers, flags, cycle counts and exact RAM changes, and equivalence with the interpreter at
 * every block.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// Three flag bytes, one per slot; non-zero means taken.
constexpr uint16_t kFlags = 0x0B90;
constexpr uint32_t kFoundList = 0x18000;  // $7F:8000 as a work-RAM offset

// Our guest code of the slot routines and the list walks; the slot tables
// at $C0:82CC (tile bases $40, $48, $50) and $C0:82CF (attributes $0B, $31, $02).
GameCart slots_lists_cart() {
  GameCart cart;
  guest_code::sprite_slots(cart);
  cart.poke(0xC082CC, {0x40, 0x48, 0x50, 0x0B, 0x31, 0x02});
  guest_code::same_type_lists(cart);
  return cart;
}

class SlotsAndLists : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(slots_lists_cart());
  }
};

// One take case: the slot flags on entry, the slot expected (or -1), the attribute and X expected,
// and the cycle count.
struct TakeCase {
  const char *what;
  uint8_t flags[3];
  int slot;  // -1: none free
  uint8_t attr, x;
  uint64_t cycles;
};

TEST_F(SlotsAndLists, TakeGivesTheLowestFreeSlot) {
  // Each attribute expected is the table's entry with bit 5 set: $0B gives $2B, $31 stays $31, $02
  // gives $22.
  const TakeCase cases[] = {
      {"all free: slot 0", {0, 0, 0}, 0, 0x2B, 0x50, 64},
      {"slots 0 and 2 taken: slot 1", {1, 0, 1}, 1, 0x31, 0x80, 72},
      {"slot 2", {1, 1, 0}, 2, 0x22, 0x10, 80},
      {"all taken", {1, 1, 1}, -1, 0, 2, 42},
  };
  for (const TakeCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    set_widths(1, 1);
    g_cpu.D = 0x1200;
    for (int i = 0; i < 3; ++i) g_ram[kFlags + i] = c.flags[i];
    set_object(0x1200, 0x14, 0x77);
    set_object(0x1200, 0x15, 0x66);
    cpu_op_set_p(&g_cpu, 0x71);  // V m x C
    const uint8_t p_entry = g_cpu.P;
    const auto before = ram_snapshot();
    EXPECT_EQ(call_long(bank_C1_0859_M1X1), 0u);
    EXPECT_EQ(g_cpu.X, c.x);
    // On success A's low byte is 0 and Z is set; with no free slot it is 1 and Z is clear.
    EXPECT_EQ(g_cpu.A & 0xFF, c.slot < 0 ? 1 : 0);
    EXPECT_EQ(g_cpu.z, c.slot < 0 ? 0 : 1);
    // The mask $7D keeps every flag but N ($80) and Z ($02).
    EXPECT_EQ(g_cpu.P & 0x7D, p_entry & 0x7D) << "only N and Z change";
    EXPECT_EQ(g_cpu.cycles, c.cycles);
    if (c.slot < 0) {
      expect_ram_changes(before, {});
      continue;
    }
    // The slot's flag, its tile base $40 + 8 x slot at $15 and its attribute at $14 are the only
    // writes.
    expect_ram_changes(before, {{uint32_t(kFlags + c.slot), 1},
                                {0x1215, uint8_t(0x40 + 8 * c.slot)},
                                {0x1214, c.attr}});
  }
}

// Bases $40 and $48 free slots 0 and 1; $50 and an unmatched $99 both free slot 2 at the same
// cost.
TEST_F(SlotsAndLists, ReleaseFreesTheSlotNamedByTheTileBase) {
  for (const auto &[tile_base, slot, cycles] :
       {std::tuple<uint8_t, int, uint64_t>{0x40, 0, 33}, {0x48, 1, 41}, {0x50, 2, 42}, {0x99, 2, 42}}) {
    SetUp();
    set_widths(1, 1);
    g_cpu.D = 0x1200;
    for (int i = 0; i < 3; ++i) g_ram[kFlags + i] = 1;
    set_object(0x1200, 0x15, tile_base);
    g_cpu.A = 0x3300;
    EXPECT_EQ(call_long(bank_C1_0891_M1X1), 0u);
    EXPECT_EQ(g_ram[kFlags + slot], 0);
    // The next slot stays taken: only the named flag is cleared.
    EXPECT_EQ(g_ram[kFlags + (slot + 1) % 3], 1);
    EXPECT_EQ(g_cpu.X, slot);
    // A's high byte is kept and its low byte holds the tile base.
    EXPECT_EQ(g_cpu.A, 0x3300 | tile_base);
    EXPECT_EQ(g_cpu.cycles, cycles);
  }
}

struct ListCase {
  const char *what;
  RecompFunc routine;
  uint8_t m, x;
  uint16_t a;
  uint16_t caller;
  std::vector<uint16_t> live_of_type;
  std::vector<uint16_t> listed;
};

TEST_F(SlotsAndLists, ListsTheOtherLiveObjectsOfTheTypeInSlotOrder) {
  const ListCase cases[] = {
      {"main pool, 16-bit A $122B lists type $2B", bank_C1_005E_M0X0, 0, 0, 0x122B, 0x1820, {0x1780, 0x1820, 0x1E60},
       {0x1780, 0x1E60}},
      {"main pool, the caller alone", bank_C1_005E_M1X1, 1, 1, 0x002B, 0x1820, {0x1820}, {}},
      {"mini pool by the caller's type", bank_C1_001D_M1X1, 1, 1, 0, 0x16A0, {0x1680, 0x16A0, 0x1770},
       {0x1680, 0x1770}},
  };
  for (const ListCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    set_widths(c.m, c.x);
    g_cpu.A = c.a;
    g_cpu.D = c.caller;
    const bool main = c.routine != bank_C1_001D_M1X1;
    // Main pool: 23 records of $50 bytes from $1780; mini pool: 16 records of $10 bytes from
    // $1680.
    const uint16_t base = main ? 0x1780 : 0x1680, stride = main ? 0x50 : 0x10, end = main ? 0x1EB0 : 0x1780;
    for (uint16_t rec = base; rec < end; rec += stride) {
      g_ram[rec] = 1;
      g_ram[rec + 0x0A] = 0x11;  // live, another type
    }
    // The second record has the type but is free, so the walk must skip it.
    g_ram[base + stride] = 0;  // a free record of the type is not listed
    g_ram[base + stride + 0x0A] = 0x2B;
    for (const uint16_t rec : c.live_of_type) g_ram[rec + 0x0A] = 0x2B;
    set_object16(uint16_t(kFoundList & 0xFFFF), 0, 0);
    const uint8_t p_entry = g_cpu.P;
    EXPECT_EQ(call_long(c.routine), 0u);
    // Two bytes per entry, so X counts the bytes written.
    EXPECT_EQ(g_cpu.X, 2 * c.listed.size());
    EXPECT_EQ(g_cpu.P, p_entry);
    // Y stops at the pool's end, only its low byte with 8-bit index registers.
    EXPECT_EQ(g_cpu.Y, c.x ? (end & 0xFF) : end);
    // Scratch left at $00-$03: the caller's address, then the type with a zero high byte.
    std::vector<RamChange> changes = {{0, uint8_t(c.caller)}, {1, uint8_t(c.caller >> 8)}, {2, 0x2B}, {3, 0}};
    for (size_t i = 0; i < c.listed.size(); ++i) {
      changes.push_back({uint32_t(kFoundList + 2 * i), uint8_t(c.listed[i])});
      changes.push_back({uint32_t(kFoundList + 2 * i + 1), uint8_t(c.listed[i] >> 8)});
    }
    for (const RamChange &change : changes) EXPECT_EQ(g_ram[change.offset], change.value);
    // The list has no end marker; callers go by X.
    EXPECT_EQ(g_ram[kFoundList + 2 * c.listed.size()], 0) << "no terminator";
  }
}

// Every record's cost: 30 on entry, 10 on exit, and the last record one cycle less, 1018 in all.
TEST_F(SlotsAndLists, PerRecordCostsOfTheWalk) {
  // The player record at $0C00 lists every record of the type; a free record
  // costs 29, another type 40, a listed one 61, the last record one less.
  set_widths(1, 1);
  g_cpu.D = pool::kPlayer;
  g_cpu.A = 0x2B;
  for (int i = 0; i < 23; ++i) {
    const uint16_t rec = uint16_t(0x1780 + 0x50 * i);
    g_ram[rec] = i % 3 != 0;
    g_ram[rec + 0x0A] = i % 3 == 2 ? 0x2B : 0x11;
  }
  EXPECT_EQ(call_long(bank_C1_005E_M1X1), 0u);
  // i % 3: 0 free (8 of them), 1 other type (8), 2 listed (7); the last (i = 22) is another type.
  EXPECT_EQ(g_cpu.cycles, 30u + 8 * 29 + 8 * 40 + 7 * 61 - 1 + 10);
  // Seven listed records, two bytes each.
  EXPECT_EQ(g_cpu.X, 14);
}

TEST_F(SlotsAndLists, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = slots_lists_cart();
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0859_M1X1, 0xC1,
                                     [] {
                                       // Slots 0 and 1 taken, so the take reaches slot 2.
                                       g_ram[kFlags] = 1;
                                       g_ram[kFlags + 1] = 1;
                                     }),
            (std::set<uint32_t>{0xC10859, 0xC10863, 0xC10869, 0xC10873}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0891_M1X1, 0xC1, [] { g_cpu.D = 0x1200; }),
            (std::set<uint32_t>{0xC10891, 0xC1089D, 0xC108A3, 0xC108A4}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_001D_M1X1, 0xC1,
                                     [] {
                                       g_cpu.D = 0x1690;
                                       // Records from $1680 to $16B0 have the type but $16B0 is
                                       // free; the caller at $1690 is left out, so $1680 and $16A0
                                       // are listed.
                                       for (uint16_t rec = 0x1680; rec < 0x1780; rec += 0x10) {
                                         g_ram[rec] = rec != 0x16B0;
                                         g_ram[rec + 0x0A] = rec < 0x16C0 ? 0x2B : 0x11;
                                       }
                                     }),
            (std::set<uint32_t>{0xC1001D, 0xC10032, 0xC10039, 0xC10041, 0xC10046, 0xC1004F, 0xC1005C}));
}

}  // namespace
