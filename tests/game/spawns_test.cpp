/*
 * Tests the item drop ($36E5, called long) and the part spawner ($33D9, called near) running as
 * recompiled code. Each test loads a cartridge that holds their guest code, the random generator
 * and the pool searches. It places a caller object, runs one routine and compares the RAM changes,
 * register widths and stack pointer with the expected ones. The last tests make the routines yield
 * at each block start and compare the interpreter's finish with the direct run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "game/game_routines.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// The caller sits in the sixth slot of the main pool, so the first slot, at pool::kMain, stays
// free for the drop to fill.
constexpr uint16_t kCaller = pool::kMain + 5 * 0x50;
constexpr uint16_t kSeed = 0x00F5, kChosenSubtype = 0x0000;
constexpr uint8_t kAttr = 0x14, kPartIndex = 0x40;

// Our guest code of the part spawner and the item drop, with the services they call.
GameCart spawns_cart() {
  GameCart cart;
  guest_code::part_spawner_and_item_drop(cart);
  guest_code::random_generator(cart);
  guest_code::pool_searches(cart);
  // part_spawn_tables: X offsets $0010, $2000 (overlapping), $FFF0; Y offsets; types.
  cart.poke(0xC0990F, {0x10, 0x00, 0x20, 0xF0, 0xFF});
  cart.poke(0xC09915, {0x08, 0x00, 0xFC, 0xFF});
  cart.poke(0xC0992B, {0x21, 0x22, 0x23});
  return cart;
}

// The first seed from the boot seed on whose next random byte AND $3F is the value.
uint16_t seed_for(uint8_t masked) {
  // Counts up from the boot seed, wrapping as a 16-bit value, and returns the first seed whose
  // next random byte masked with $3F matches. Each case can then pick its branch through the
  // masked value instead of a magic seed.
  for (uint16_t seed = 0x0D37;; ++seed)
    if ((guest_code::random_seed_after(seed) & 0x3F) == masked) return seed;
}

class Spawns : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    // Every test gets a freshly loaded cartridge, and looping tests call SetUp again per case so
    // that no state carries over.
    load(spawns_cart());
  }
  // The caller at ($1234, $0567) with its fractions $11 and $22, attribute and part index given.
  static void place_caller(uint8_t attr, uint8_t part_index) {
    // Both widths are 8-bit and D points at the caller's slot, because the routines read the
    // caller's fields through the direct page.
    set_widths(1, 1);
    g_cpu.D = kCaller;
    set_object16(kCaller, field::kInUse, 0x0101);
    set_object(kCaller, field::kXFrac, 0x11);
    set_object16(kCaller, field::kX, 0x1234);
    set_object(kCaller, field::kYFrac, 0x22);
    set_object16(kCaller, field::kY, 0x0567);
    set_object(kCaller, kAttr, attr);
    set_object(kCaller, kPartIndex, part_index);
  }
};

TEST_F(Spawns, ItemDropByTheMaskedRandomValue) {
  struct Case {
    uint8_t masked;
    int subtype;  // -1: nothing dropped
  };
  // These cases pin the range edges: $00 and $0F give subtype $81, $10 and $17 give $80, and $18
  // and $3F drop nothing.
  for (const Case c :
       {Case{0x17, 0x80}, Case{0x18, -1}, Case{0x0F, 0x81}, Case{0x10, 0x80}, Case{0x00, 0x81}, Case{0x3F, -1}}) {
    SCOPED_TRACE(testing::Message() << "masked $" << std::hex << int(c.masked));
    SetUp();
    place_caller(0x00, 0);
    const uint16_t seed = seed_for(c.masked);
    set_object16(0, kSeed, seed);
    // The fractions and the chosen-subtype byte are preset so that the change list can show that
    // the drop keeps the slot's fractions and overwrites the byte only when something drops.
    set_object(pool::kMain, field::kXFrac, 0xAA);
    set_object(pool::kMain, field::kYFrac, 0xBB);
    set_object(kChosenSubtype, 0, 0x5A);
    const auto before = ram_snapshot();
    EXPECT_EQ(call_long(bank_C2_36E5_M1X1, 0xC2), 0u);
    // The seed must change in every case, including the ones that drop nothing.
    EXPECT_NE(word_at(kSeed), seed) << "drawn";
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
    EXPECT_EQ(g_cpu.S, kEntryS);
    if (c.subtype < 0) {
      expect_ram_changes(before, {{kSeed, g_ram[kSeed]}, {kSeed + 1, g_ram[kSeed + 1]}});
      continue;
    }
    // The item on the caller's pixel position, the slot's old fractions kept.
    expect_ram_changes(before, {{kSeed, g_ram[kSeed]},
                                {kSeed + 1, g_ram[kSeed + 1]},
                                {kChosenSubtype, uint8_t(c.subtype)},
                                {pool::kMain + field::kInUse, 1},
                                {pool::kMain + field::kType, 0x16},
                                {pool::kMain + field::kSubtype, uint8_t(c.subtype)},
                                {pool::kMain + field::kX, 0x34},
                                {pool::kMain + field::kX + 1, 0x12},
                                {pool::kMain + field::kY, 0x67},
                                {pool::kMain + field::kY + 1, 0x05}});
  }
}

TEST_F(Spawns, ItemDropIntoAFullPoolCreatesNothingButDrawsAndChooses) {
  place_caller(0x00, 0);
  // Marks all 23 slots of the main pool busy, so the search finds no free slot.
  for (int slot = 0; slot < 23; ++slot) set_object(uint16_t(pool::kMain + slot * 0x50), field::kState, 1);
  set_object16(0, kSeed, seed_for(0x05));
  const auto before = ram_snapshot();
  EXPECT_EQ(call_long(bank_C2_36E5_M1X1, 0xC2), 0u);
  // With no slot found, the subtype is still chosen and stored: masked $05 falls in the $00–$0F
  // range, so $81.
  expect_ram_changes(before, {{kSeed, g_ram[kSeed]}, {kSeed + 1, g_ram[kSeed + 1]}, {kChosenSubtype, 0x81}});
  EXPECT_EQ(g_cpu.x, 1);
  EXPECT_EQ(g_cpu.X, 0x1EB0 & 0xFF) << "the search's end, its high byte cleared by SEP #$30";
}

TEST_F(Spawns, PartSpawnerMirrorsTheXOffsetByTheFacingBit) {
  struct Case {
    const char *what;
    uint8_t attr, part_index;
    uint16_t x, y;
    uint8_t type;
  };
  // The table offsets are read by byte index: index 0 gives X $0010 and Y $0008, so ($1244,
  // $056F). Index 1 reads $2000 and $FC00. Negated by bit 6 of $C0, the first becomes $E000, and
  // $1234 + $E000 = $F234, while $0567 + $FC00 wraps to $0167.
  const Case cases[] = {
      {"facing left", 0x00, 0, 0x1244, 0x056F, 0x21},
      {"facing right: negated", 0x40, 0, 0x1224, 0x056F, 0x21},
      {"bit 7 passes, the offset unchanged", 0x80, 0, 0x1244, 0x056F, 0x21},
      {"index 1 reads the overlapping words", 0xC0, 1, 0xF234, 0x0167, 0x22},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    place_caller(c.attr, c.part_index);
    set_object(pool::kAttack, 0x20, 0x77);
    set_object(pool::kAttack, field::kState, 0);
    EXPECT_EQ(call_near(bank_C2_33D9_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[pool::kAttack + field::kInUse], 1);
    EXPECT_EQ(g_ram[pool::kAttack + field::kType], c.type);
    EXPECT_EQ(g_ram[pool::kAttack + kAttr], c.attr & 0xC0);
    EXPECT_EQ(word_at(pool::kAttack + field::kX), c.x);
    EXPECT_EQ(word_at(pool::kAttack + field::kY), c.y);
    EXPECT_EQ(g_ram[pool::kAttack + 0x20], 0x77) << "nothing else written";
    EXPECT_EQ(g_cpu.Y, c.part_index);
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

TEST_F(Spawns, PartSpawnerIntoAFullPoolCreatesNothing) {
  place_caller(0x40, 0);
  // Marks all 8 attack slots (stride $40) in use, so the spawner writes nothing at all.
  for (int slot = 0; slot < 8; ++slot) set_object(uint16_t(pool::kAttack + slot * 0x40), field::kInUse, 2);
  const auto before = ram_snapshot();
  EXPECT_EQ(call_near(bank_C2_33D9_M1X1, 0xC2), 0u);
  expect_ram_changes(before, {});
}

TEST_F(Spawns, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = spawns_cart();
  // Builds a prepare function for a drop whose masked random value and pool fill are given, so
  // each call below runs one branch.
  const auto drop = [](uint8_t masked, bool full) {
    return [=] {
      place_caller(0x00, 0);
      set_object16(0, kSeed, seed_for(masked));
      if (full)
        for (int slot = 0; slot < 23; ++slot) set_object(uint16_t(pool::kMain + slot * 0x50), field::kState, 1);
    };
  };
  // A drop that creates an item passes through the search and generator blocks. Masked $20 drops
  // nothing, so it passes through only four blocks.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C2_36E5_M1X1, 0xC2, drop(0x12, false)),
            (std::set<uint32_t>{0xC236E5, 0xC101D3, 0xC236E9, 0xC107F4, 0xC107F9, 0xC107E7, 0xC236FE, 0xC2371A}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C2_36E5_M1X1, 0xC2, drop(0x20, false)),
            (std::set<uint32_t>{0xC236E5, 0xC101D3, 0xC236E9, 0xC2371A}));
  const std::set<uint32_t> full = expect_block_equivalence(cart, bank_C2_36E5_M1X1, 0xC2, drop(0x02, true));
  EXPECT_TRUE(full.count(0xC236FE));
  EXPECT_TRUE(full.count(0xC2371A));
  // The part spawner is entered by a near call, unlike the drop, so the call kind is given.
  EXPECT_EQ(expect_block_equivalence(
                cart, bank_C2_33D9_M1X1, 0xC2, [] { place_caller(0x40, 1); }, GuestCall::kNear),
            (std::set<uint32_t>{0xC233D9, 0xC10826, 0xC1082B, 0xC107E7, 0xC233DF, 0xC2340C}));
}

TEST_F(Spawns, OurGuestCodeHoldsTheirCallSites) { expect_sites_hold({0xC233D9, 0xC236E5}); }

}  // namespace
