/*
 * Checks the recompiled routines that search four object pools for a free record, and the routines
 * that delete objects, by running them over a cartridge that holds their guest code. Each test
 * sets registers and work RAM, calls one entry, then compares registers, flags, cycle and
 * master-clock counts and RAM changes with fixed expectations. PoolShape ties each search entry to
 * its pool's first record, record stride, full-pool X value and record count, and the expected
 * found address and cost are derived from these. The last tests check that a run cut at block
 * starts and resumed in the interpreter ends the same.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/game_routines.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_hw.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// One pool as its search sees it: first is the record at index 0, size the stride between records,
// end the X value a search leaves when every record is taken, and records the number of records
// checked.
struct PoolShape {
  const char *name;
  RecompFunc search;
  uint16_t entry;
  uint16_t first;
  uint16_t size;
  uint16_t end;
  int records;
};

// The cost of a full-pool search grows with records at 21 cycles each plus 16, so the 48 small
// records cost 1024 cycles and the 8 aux records 184.
const PoolShape kSmall{"small", bank_C1_07B5_M1X1, 0x07B5, pool::kSmall, 0x20, 0x1680, 48};
const PoolShape kMain{"main", bank_C1_07F4_M1X1, 0x07F4, pool::kMain, 0x50, 0x1EB0, 23};
const PoolShape kAux{"aux", bank_C1_080D_M1X1, 0x080D, pool::kAux, 0x40, 0x0E80, 8};
const PoolShape kAttack{"attack", bank_C1_0826_M1X1, 0x0826, pool::kAttack, 0x40, 0x1080, 8};

// Builds a cartridge with only the pool-search and object-deletion guest code, which covers every
// routine these tests call.
GameCart pools_cart() {
  GameCart cart;
  guest_code::pool_searches(cart);
  guest_code::object_deletions(cart);
  return cart;
}

class ObjectPools : public GameFixture {
 protected:
  // The looping tests call this again for each case, so each case starts from the same loaded
  // cartridge.
  void SetUp() override {
    GameFixture::SetUp();
    load(pools_cart());
  }
  // Every record of the pool occupied, the listed ones free.
  static void fill_pool(const PoolShape &p, std::initializer_list<int> free_records) {
    // Marks every record taken with a nonzero in-use byte, then clears the listed records' in-use
    // word, so a search meets exactly those free records.
    for (int i = 0; i < p.records; ++i) set_object(p.first + i * p.size, field::kInUse, 1);
    for (int i : free_records) set_object16(p.first + i * p.size, field::kInUse, 0);
  }
};

// free_record is the one record left free, or -1 for a full pool; memsel set means FastROM is
// latched, which drops the master clocks per cycle from 8 to 6.
struct SearchCase {
  const char *what;
  const PoolShape *pool;
  int free_record;  // -1: pool full
  uint8_t m, x;     // entry widths
  uint8_t memsel;
};

TEST_F(ObjectPools, FreeSlotSearchFindsTheFirstFreeRecordOrReportsTheFullPool) {
  const SearchCase cases[] = {
      {"small pool full", &kSmall, -1, 1, 1, 0},
      {"only the last small record free", &kSmall, 47, 1, 1, 0},
      {"first small record free, entered with 8-bit registers", &kSmall, 0, 1, 1, 0},
      {"small record 5, FastROM latched", &kSmall, 5, 1, 1, 1},
      {"main pool full", &kMain, -1, 1, 1, 0},
      {"main record 3", &kMain, 3, 1, 1, 0},
      {"aux pool full", &kAux, -1, 1, 1, 0},
      {"aux record 0", &kAux, 0, 1, 1, 0},
      {"attack pool full", &kAttack, -1, 1, 1, 1},
      {"attack record 7", &kAttack, 7, 1, 1, 0},
  };
  for (const SearchCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    fill_pool(*c.pool, c.free_record < 0 ? std::initializer_list<int>{} : std::initializer_list<int>{c.free_record});
    set_widths(c.m, c.x);
    // Y and D get values the search must hand back unchanged, as the checks below require.
    g_cpu.Y = 0x0042;
    g_cpu.D = 0x1780;
    g_memsel = c.memsel;
    const auto before = ram_snapshot();
    EXPECT_EQ(call_long(c.pool->search), 0u);
    const bool full = c.free_record < 0;
    // Only used when a record is free; for main record 3 it is first + 3 * $50.
    const uint16_t found = uint16_t(c.pool->first + c.free_record * c.pool->size);
    EXPECT_EQ(g_cpu.X, full ? c.pool->end : found);
    // A full pool leaves A holding end's high byte with low byte 1, so the small pool's $1680
    // gives $1601; a hit leaves A zero.
    EXPECT_EQ(g_cpu.A, full ? uint16_t((c.pool->end & 0xFF00) | 1) : 0);
    // z set with c clear reports a hit, z clear with c set a full pool, and n is clear either way.
    EXPECT_EQ(g_cpu.z, full ? 0 : 1);
    EXPECT_EQ(g_cpu.c, full ? 1 : 0);
    EXPECT_EQ(g_cpu.n, 0);
    // Entered with m = x = 1, the search returns with an 8-bit accumulator and 16-bit index
    // registers.
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 0);
    EXPECT_EQ(g_cpu.Y, 0x0042);
    EXPECT_EQ(g_cpu.D, 0x1780);
    EXPECT_EQ(g_cpu.DB, 0x80);
    EXPECT_EQ(g_cpu.S, kEntryS);
    expect_p_matches_flags();
    // Each record passed over costs 21 cycles; a hit costs 24 plus that, a full pool 16 extra
    // after the last record, so main record 3 costs 24 + 63 = 87 cycles.
    const uint64_t cycles = full ? 21u * c.pool->records + 16 : 24u + 21u * c.free_record;
    EXPECT_EQ(g_cpu.cycles, cycles);
    // Below one refresh period (1364 master clocks) nothing else is charged.
    if (cycles * 8 < 1364) {
      // 87 cycles make 696 clocks at 8 per cycle, under one refresh period; the small pool's full
      // search, 1024 cycles, is above it and skips this check.
      EXPECT_EQ(g_cpu.master_clock, cycles * (c.memsel ? 6 : 8));
    }
    // The recompiled call stack must be empty again once the call returns.
    EXPECT_EQ(g_recomp_stack_top, 0);
    expect_ram_changes(before, {});
  }
}

TEST_F(ObjectPools, FullPoolCostsAndRecordsWithOnlyAStateAreLive) {
  EXPECT_EQ(21 * kSmall.records + 16, 1024);
  EXPECT_EQ(21 * kMain.records + 16, 499);
  EXPECT_EQ(21 * kAux.records + 16, 184);
  fill_pool(kSmall, {0, 2});
  // Record 0's in-use word is clear but its state is 2, so the search passes it and stops at
  // record 2, also free: a clear in-use word alone does not make a record free.
  set_object(kSmall.first, field::kState, 2);  // in_use 0, state 2: not free
  EXPECT_EQ(call_long(bank_C1_07B5_M1X1), 0u);
  EXPECT_EQ(g_cpu.X, kSmall.first + 2 * kSmall.size);
}

// A variant entry and the widths it is entered with.
struct Variant {
  RecompFunc entry;
  uint8_t m, x;
};

// Each width a search may be entered with reaches the same body; a hit on record 0 costs 24 cycles
// and leaves X's low byte $80 in both pools tried.
TEST_F(ObjectPools, EveryVariantOfASearchRunsTheSameBody) {
  for (const Variant &v : {Variant{bank_C1_07B5_M0X0, 0, 0}, Variant{bank_C1_07B5_M1X0, 1, 0},
                           Variant{bank_C1_0826_M0X0, 0, 0}, Variant{bank_C1_0826_M1X0, 1, 0}}) {
    SetUp();
    set_widths(v.m, v.x);
    EXPECT_EQ(call_long(v.entry), 0u);
    EXPECT_EQ(g_cpu.X & 0xFF, 0x80);
    EXPECT_EQ(g_cpu.z, 1);
    EXPECT_EQ(g_cpu.cycles, 24u);
  }
}

// A D whose low byte is not zero costs 3 cycles more (31 against 28), the 65816's extra cycle on
// each direct-page access in that case.
struct DeleteCase {
  const char *what;
  uint16_t d;
  uint8_t m, x;
  uint64_t cycles;
};

TEST_F(ObjectPools, DeleteClearsTheLiveWordsAndKeepsEverythingElse) {
  const DeleteCase cases[] = {
      {"main record at $1780 pays the direct-page cycles", 0x1780, 1, 1, 31},
      {"aux record at $0C80", 0x0C80, 0, 0, 31},
      {"player record at $0C00", 0x0C00, 1, 0, 28},
      {"small record at $1A00", 0x1A00, 1, 1, 28},
  };
  for (const DeleteCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    // A distinct byte at each of the record's first $40 bytes shows exactly which ones the
    // deletion zeroes.
    for (int i = 0; i < 0x40; ++i) g_ram[c.d + i] = uint8_t(0xA0 + i);
    set_widths(c.m, c.x);
    g_cpu.D = c.d;
    g_cpu.A = 0x1234;
    // X and Y get values that fit the index width, so they can compare unchanged after the call.
    g_cpu.X = c.x ? 0x56 : 0x5678;
    g_cpu.Y = c.x ? 0x9A : 0x9ABC;
    cpu_op_set_carry(&g_cpu, 1);
    const GuestRegisters entry = registers();
    const auto before = ram_snapshot();
    // m = 0 selects the 16-bit entry; with m = 1, x chooses between the two 8-bit-accumulator
    // entries.
    const RecompFunc variant = c.m == 0 ? bank_C1_084E_M0X0 : c.x ? bank_C1_084E_M1X1 : bank_C1_084E_M1X0;
    EXPECT_EQ(call_long(variant), 0u);
    EXPECT_EQ(g_cpu.A, entry.A);
    EXPECT_EQ(g_cpu.X, entry.X);
    EXPECT_EQ(g_cpu.Y, entry.Y);
    EXPECT_EQ(g_cpu.P, entry.P);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
    expect_p_matches_flags();
    const uint32_t d = c.d;
    EXPECT_EQ(g_ram[kEntryS - 3], entry.P) << "P pushed below the return address";
    // Only the words at offsets 0, 2 and $0E are cleared; every other byte keeps its pattern.
    expect_ram_changes(before, {{d, 0}, {d + 1, 0}, {d + 2, 0}, {d + 3, 0}, {d + 0x0E, 0}, {d + 0x0F, 0}});
  }
}

// The byte cleared lies at $F500 plus link in work RAM: link $0123 gives $F623, and link $0B00
// gives $10000, past bank $7E into $7F.
struct DeletePlacedCase {
  const char *what;
  uint16_t link;
  uint32_t placement_offset;  // work-RAM offset of the byte cleared
  uint8_t x;
  // With 8-bit index registers only the link's low byte comes back in X, so $0123 returns as
  // $0023.
  uint16_t x_after;
  uint16_t d;
  uint64_t cycles;
};

TEST_F(ObjectPools, DeletePlacedFreesThePlacementRecordThenTheObject) {
  const DeletePlacedCase cases[] = {
      {"link $0123, aux record at $0D00", 0x0123, 0xF623, 0, 0x0123, 0x0D00, 48},
      {"link $0B00 carries into bank $7F", 0x0B00, 0x10000, 0, 0x0B00, 0x0D00, 48},
      {"8-bit index registers come back; main record 1 at $17D0", 0x0123, 0xF623, 1, 0x0023, 0x17D0, 52},
  };
  for (const DeletePlacedCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    const uint16_t d = c.d;
    for (int i = 0; i < 0x50; ++i) g_ram[d + i] = uint8_t(0x60 + i);
    set_object16(d, field::kLink, c.link);
    // A nonzero marker, so the check after the call shows the placement byte was cleared.
    g_ram[c.placement_offset] = 0x55;
    set_widths(1, c.x);
    g_cpu.D = d;
    g_cpu.A = 0x3377;
    g_cpu.Y = 0x0011;
    const uint8_t p_entry = g_cpu.P;
    EXPECT_EQ(call_long(c.x ? bank_C1_083F_M1X1 : bank_C1_083F_M0X1), 0u);
    EXPECT_EQ(g_ram[c.placement_offset], 0);
    EXPECT_EQ(word_at(d + field::kInUse), 0);
    EXPECT_EQ(word_at(d + field::kSubstate), 0);
    EXPECT_EQ(word_at(d + field::kVisible), 0);
    EXPECT_EQ(word_at(d + field::kLink), c.link);
    // Byte 4 lies outside the cleared words and keeps its pattern value $60 + 4.
    EXPECT_EQ(g_ram[d + 0x04], 0x64);
    EXPECT_EQ(g_cpu.X, c.x_after);
    // A returns as $3300: its high byte kept from $3377, its low byte zeroed.
    EXPECT_EQ(g_cpu.A, 0x3300);
    EXPECT_EQ(g_cpu.Y, 0x0011);
    EXPECT_EQ(g_cpu.P, p_entry);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
    expect_p_matches_flags();
  }
}

TEST_F(ObjectPools, ShortEntryHandsTheRestToTheInterpreter) {
  // The code after the entry's REP #$31 is the image's own; a jump through a table stands in for it.
  GameCart cart = pools_cart();
  cart.poke(0xC107A8, {0xC2, 0x31, 0x7C, 0xB0, 0x07});  // REP #$31 / JMP ($07B0,X)
  cart.poke16(0xC107B0, 0x9100);
  cart.stub(0xC19100, GuestStub::kRtl);
  load(cart);
  set_widths(1, 0);
  g_cpu.X = 0;
  // Carry set before the call so that REP #$31's clearing of c, along with m and x, shows in the
  // checks below.
  cpu_op_set_carry(&g_cpu, 1);
  EXPECT_EQ(call_long(bank_C1_07A8_M1X0), 0u);
  EXPECT_EQ(g_cpu.m, 0);
  EXPECT_EQ(g_cpu.x, 0);
  EXPECT_EQ(g_cpu.c, 0);
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(g_cpu.cycles, 3u + 6u + 6u) << "its block (REP), then JMP (abs,X) and RTL interpreted, each once";
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(ObjectPools, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = pools_cart();
  // Small pool with only record 2 free; the aux case below runs over a full pool.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_07B5_M1X1, 0xC1, [] { fill_pool(kSmall, {2}); }),
            (std::set<uint32_t>{0xC107B5, 0xC107BA, 0xC107BF, 0xC107E7}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_080D_M1X1, 0xC1, [] { fill_pool(kAux, {}); }),
            (std::set<uint32_t>{0xC1080D, 0xC10812, 0xC10817, 0xC10821}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_083F_M1X1, 0xC1,
                                     [] {
                                       // A live aux record with link $0040 for the deletion that
                                       // also frees its placement byte.
                                       g_cpu.D = pool::kAux;
                                       set_object16(pool::kAux, field::kLink, 0x0040);
                                       set_object(pool::kAux, field::kInUse, 1);
                                     }),
            (std::set<uint32_t>{0xC1083F, 0xC1084F}));
  // Each width the deletion is entered with is its own entry.
  for (const Variant &v : {Variant{bank_C1_084E_M0X0, 0, 0}, Variant{bank_C1_084E_M1X0, 1, 0},
                           Variant{bank_C1_084E_M1X1, 1, 1}}) {
    EXPECT_EQ(expect_block_equivalence(cart, v.entry, 0xC1,
                                       [&v] {
                                         // The widths must be set before each run, since each
                                         // width pair is a separate entry.
                                         set_widths(v.m, v.x);
                                         g_cpu.D = pool::kAux;
                                         set_object(pool::kAux, field::kInUse, 1);
                                       }),
              std::set<uint32_t>{0xC1084E});
  }
}

}  // namespace
