/*
 * Tests the bank $C1 spawners, which give a parent object on the direct page a child in the first
 * free record of the 48-record small pool, using the pool search they share. Each entry is called
 * long with several register widths and pool fills. The tests check the carry for success, X for
 * the child address, every changed RAM byte, the cycle count, and that the caller's P and stack
 * come back. A last test yields at each block start and compares the result with the interpreter.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

constexpr uint16_t kParent = pool::kMain;  // D's low byte $80: one cycle per direct-page operand
// A bank-0 word that receives the child's address; it starts at $BEEF so the store shows.
constexpr uint16_t kChildWord = 0x0010;

// Our guest code of the spawners and of the pool searches they call.
GameCart spawners_cart() {
  GameCart cart;
  guest_code::spawners(cart);
  guest_code::pool_searches(cart);
  return cart;
}

class Spawners : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(spawners_cart());
  }
  // k records of the small pool live; the parent at (x, y) with its attribute.
  static void prepare(int live, uint8_t parent_attr = 0x7A) {
    for (int i = 0; i < 48; ++i) {
      const uint16_t record = uint16_t(pool::kSmall + 0x20 * i);
      for (int b = 0; b < 0x20; ++b) g_ram[record + b] = uint8_t(0xC0 + b);
      set_object16(record, field::kInUse, i < live ? 0x0101 : 0);
    }
    g_cpu.D = kParent;
    set_object16(kParent, field::kX, 0x0123);
    set_object16(kParent, field::kY, 0x0080);
    set_object(kParent, 0x14, parent_attr);
    set_object16(0, kChildWord, 0xBEEF);
  }
};

// base_cycles is the cost with no live records, and each live record before the free one adds 21;
// refused_cycles is the cost with all 48 live.
struct SpawnCase {
  const char *what;
  RecompFunc spawner;
  uint8_t m, x;
  uint16_t a;
  uint8_t parent_attr;
  uint8_t type, subtype, attr;
  uint64_t base_cycles, refused_cycles;  // direct-page cycles at $1780 included
};

// On success the child gets in-use byte 1, the type at +$0A, the subtype at +$0B, the attribute at
// +$14, and the parent's X and Y at +5 and +8. Scratch bytes 0 to 2 take subtype, type and
// attribute even when the pool is full. A type 2 child takes $40 from parent attribute $7A and $00
// from $3A, and type 1 children get $00.
TEST_F(Spawners, ChildTakesTheFirstFreeSmallRecordAtTheParentsPosition) {
  const SpawnCase cases[] = {
      {"type 1 with the subtype in A", bank_C1_011F_M1X1, 1, 1, 0x0005, 0x7A, 1, 5, 0x00, 131 + 2, 1070},
      {"type 1, 16-bit index registers", bank_C1_011F_M1X0, 1, 0, 0x0005, 0x7A, 1, 5, 0x00, 131 + 2, 1070},
      {"subtype 0 whatever A holds", bank_C1_0166_M1X1, 1, 1, 0x0009, 0x7A, 1, 0, 0x00, 128 + 2, 1067},
      {"type 2 facing as the parent", bank_C1_01A4_M1X1, 1, 1, 0x0009, 0x7A, 2, 2, 0x40, 141 + 3, 1080 + 1},
      {"type 2, parent facing the other way", bank_C1_01A4_M1X1, 1, 1, 0x0009, 0x3A, 2, 2, 0x00, 141 + 3, 1080 + 1},
      {"16-bit A: its low byte is the subtype", bank_C1_01AB_M0X0, 0, 0, 0x0003, 0x7A, 2, 3, 0x40, 136 + 3, 1075 + 1},
  };
  for (const SpawnCase &c : cases) {
    for (const int live : {0, 3, 48}) {
      SetUp();
      SCOPED_TRACE(testing::Message() << c.what << ", " << live << " live");
      prepare(live, c.parent_attr);
      set_widths(c.m, c.x);
      g_cpu.A = c.a;
      const uint8_t p_entry = g_cpu.P;
      const auto before = ram_snapshot();
      EXPECT_EQ(call_long(c.spawner), 0u);
      EXPECT_EQ(g_cpu.P & ~0x01, p_entry & ~0x01) << "the caller's P but for the carry";
      EXPECT_EQ(g_cpu.S, kEntryS);
      EXPECT_EQ(g_recomp_stack_top, 0);
      expect_p_matches_flags();
      // With all 48 records live, the carry reports refusal and only the three scratch bytes
      // change.
      if (live == 48) {
        EXPECT_EQ(g_cpu.c, 1);
        EXPECT_EQ(g_cpu.X, c.x ? 0x80 : 0x1680);
        EXPECT_EQ(g_cpu.cycles, c.refused_cycles);
        expect_ram_changes(before, {{0x0000, c.subtype}, {0x0001, c.type}, {0x0002, c.attr}});
        continue;
      }
      const uint32_t child = pool::kSmall + 0x20u * live;
      EXPECT_EQ(g_cpu.c, 0);
      EXPECT_EQ(g_cpu.X, c.x ? (child & 0xFF) : child);
      EXPECT_EQ(g_cpu.A, 0x0080) << "the parent's Y word";
      EXPECT_EQ(g_cpu.cycles, c.base_cycles + 21u * live);
      expect_ram_changes(before, {{0x0000, c.subtype}, {0x0001, c.type}, {0x0002, c.attr},
                                  {kChildWord, uint8_t(child)}, {kChildWord + 1, uint8_t(child >> 8)},
                                  {child, 1}, {child + 0x0A, c.type}, {child + 0x0B, c.subtype},
                                  {child + 0x14, c.attr}, {child + 5, 0x23}, {child + 6, 0x01},
                                  {child + 8, 0x80}, {child + 9, 0x00}});
    }
  }
}

// Every entry ends in the same search and tail. Found and full differ in the search's exit block
// ($C107E7 or $C107C9) and the tail's last block ($C1017A or $C101A1), and type 2 and the
// 16-bit-index entries pass through $C10174.
TEST_F(Spawners, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  struct WalkCase {
    const char *what;
    RecompFunc spawner;
    uint8_t m, x;
    int live;
    std::set<uint32_t> entry_part;  // blocks before the common part
  };
  const WalkCase cases[] = {
      {"subtype 0, one record live", bank_C1_0166_M1X1, 1, 1, 1, {0xC10166}},
      {"subtype 0, pool full", bank_C1_0166_M1X1, 1, 1, 48, {0xC10166}},
      {"type 2 joining the 16-bit entry, pool full", bank_C1_01A4_M1X1, 1, 1, 48, {0xC101A4, 0xC101AE, 0xC10174}},
      {"16-bit index registers, one record live", bank_C1_011F_M1X0, 1, 0, 1, {0xC1011F, 0xC10174}},
      {"16-bit index registers, pool full", bank_C1_011F_M1X0, 1, 0, 48, {0xC1011F, 0xC10174}},
      {"16-bit registers, pool full", bank_C1_01AB_M0X0, 0, 0, 48, {0xC101AB, 0xC10174}},
  };
  const GameCart cart = spawners_cart();
  for (const WalkCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::set<uint32_t> blocks = c.entry_part;
    if (c.live < 48) {
      blocks.insert({0xC107B5, 0xC107BA, 0xC107BF, 0xC107E7, 0xC10178, 0xC1017A});
    } else {
      blocks.insert({0xC107B5, 0xC107BA, 0xC107BF, 0xC107C9, 0xC10178, 0xC101A1});
    }
    EXPECT_EQ(expect_block_equivalence(cart, c.spawner, 0xC1,
                                       [&c] {
                                         prepare(c.live);
                                         set_widths(c.m, c.x);
                                         g_cpu.A = 0x0003;
                                       }),
              blocks);
  }
}

// These are the four spawner entries the tests above call.
TEST_F(Spawners, OurGuestCodeHoldsItsCallSites) { expect_sites_hold({0xC1011F, 0xC10166, 0xC101A4, 0xC101AB}); }

}  // namespace
