/*
 * Checks the generated dispatch table, g_dispatch_table, against hand-kept indexes of translated
 * guest routines, each an address with a bitmask of its compiled width variants. indexed() finds
 * an address in any of the lists, and kNotYetTranslated derives the kIndex addresses not yet
 * built. The tests pin the index sizes and require the services called by bank $C2 and the
 * player's routines to exist with the variants their callers name. They also check that the table
 * is sorted, holds exactly the indexed variants, and that each variant yields at its own address
 * with its name on the recomp stack. The last test covers the width-selecting alias.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"

namespace {

// Variant bits sit at (m << 1) | x: M0X0 is bit 0, M0X1 bit 1, M1X0 (m=1, x=0) bit 2 and M1X1 bit
// 3; ALL sets all four.
constexpr uint8_t M0X0 = 1 << 0, M0X1 = 1 << 1, M1X0 = 1 << 2, M1X1 = 1 << 3, ALL = 0xF;

// One index row: a guest entry address and the set of variants the table must hold for it, no more
// and no fewer.
struct IndexEntry {
  uint32_t addr;
  uint8_t variants;  // bit (m << 1) | x
};

// The index of the translated routines of the game kernel, background maps
// and object services: guest entry and compiled variants.
constexpr IndexEntry kIndex[] = {
    {0x00FF90, ALL}, {0x00FFA8, ALL}, {0x00FF98, M1X1},  // I_IRQ, I_NMI, I_RESET
    {0xC00000, M1X1}, {0xC00159, M0X0 | M0X1}, {0xC0127E, M1X1},
    {0xC004E1, ALL}, {0xC001AB, ALL},
    {0xC01586, M1X1}, {0xC01606, M1X1}, {0xC01631, M1X1},
    {0xC01C2B, M1X1}, {0xC01C4F, M1X1}, {0xC023DB, M1X1}, {0xC063F7, M1X1}, {0xC063FD, M1X1},
    {0xC01C9C, M1X1}, {0xC01CF7, M1X1}, {0xC01D99, M0X1},
    {0xC01E6D, M1X1}, {0xC01E8F, M1X1},
    {0xC01EDE, M1X1}, {0xC01F30, M1X1}, {0xC01F04, M1X1}, {0xC01F0A, M0X1 | M1X1},
    {0xC06DF3, M1X1}, {0xC06F83, M1X1},
    {0xC758BD, M1X1}, {0xC75D2D, M1X1}, {0xC75F11, M1X1}, {0xC75F3A, M1X1},
    {0xC02B70, M1X1}, {0xC02B80, M1X1}, {0xC02BA8, M0X0},
    {0xC02854, M0X0}, {0xC02891, M0X0}, {0xC0291C, M0X0}, {0xC02959, M0X0}, {0xC02A32, M0X0}, {0xC02CF2, M0X0},
    {0xC02C5A, M0X0}, {0xC02C8B, M0X0}, {0xC02CC0, M0X0},
    {0xC10000, M1X1}, {0xC100FE, M1X1}, {0xC10788, M1X1}, {0xC101D3, ALL},
    {0xC101ED, M1X1}, {0xC10206, M1X1}, {0xC10225, M1X1}, {0xC1023F, M1X1}, {0xC10253, M1X1}, {0xC10263, M1X1},
    {0xC102B4, M1X1}, {0xC102CB, M1X0}, {0xC10390, M0X0},
    {0xC10400, M1X0}, {0xC104A8, M1X0}, {0xC10564, M1X0}, {0xC10577, M1X0}, {0xC10612, M1X0}, {0xC10629, M1X0},
    {0xC106C4, M1X0}, {0xC106C7, M1X0}, {0xC10707, M1X0},
    {0xC106E6, M1X1}, {0xC1070D, M1X1}, {0xC106FD, M0X1 | M1X1},
    {0xC107B5, M0X0 | M1X0 | M1X1}, {0xC10826, M0X0 | M1X0 | M1X1}, {0xC1084E, M0X0 | M1X0 | M1X1},
    {0xC107F4, M1X1}, {0xC1080D, M1X1}, {0xC1083F, M0X1 | M1X1}, {0xC107A8, M1X0},
    {0xC1011F, M1X0 | M1X1}, {0xC10166, M1X1}, {0xC101A4, M1X1}, {0xC101AB, M0X0},
    {0xC10859, M1X1}, {0xC10891, M1X1},
    {0xC1001D, M1X1}, {0xC1005E, M0X0 | M1X1},
    {0xC11CA8, M1X1}, {0xC11CC1, M1X1}, {0xC11D3B, M0X0}, {0xC11D5E, M0X0}, {0xC11DDD, M0X0},
};

// The index of the translated routines of the hit detection and the object
// loop with its helpers and first foes (bank $C2).
constexpr IndexEntry kBankC2Index[] = {
    // Object update loop and first enemy types.
    {0xC20000, M1X1}, {0xC20136, M1X1}, {0xC20167, M1X1}, {0xC2018D, M1X1}, {0xC201B8, M1X1}, {0xC201CF, M1X1},
    {0xC201E6, M1X1}, {0xC20207, M1X1}, {0xC20235, M1X1}, {0xC202C2, M1X1}, {0xC202DA, M0X1 | M1X1}, {0xC203DC, M1X1},
    {0xC203E6, M1X1}, {0xC20431, M1X1}, {0xC204D8, M1X1}, {0xC20635, M1X1}, {0xC20664, M1X1}, {0xC206D5, M1X1},
    {0xC2074E, M1X1}, {0xC207B7, M1X1}, {0xC20850, M1X1}, {0xC20906, M1X1}, {0xC20AE9, M1X1}, {0xC20BE4, M1X1},
    {0xC20C0B, M1X1}, {0xC20C2E, M1X1}, {0xC20C5B, M1X1}, {0xC20E7E, M1X1}, {0xC20CA8, M1X1}, {0xC20D2B, M1X1},
    {0xC20D69, M1X1}, {0xC226B1, M1X1}, {0xC2270E, M1X1}, {0xC22784, M1X1}, {0xC22D9F, M1X1}, {0xC23109, M1X1},
    {0xC23378, M1X1}, {0xC233D9, M1X1}, {0xC236E5, M1X1},
    // Hit detection and damage.
    {0xC2EED5, M1X1}, {0xC2EEDF, M1X1}, {0xC2F08D, M1X1}, {0xC2F12C, M1X1}, {0xC2F13A, M0X0 | M0X1},
    {0xC2F237, M1X1}, {0xC2F292, M1X1}, {0xC2F367, M1X1}, {0xC2F3B1, M1X1}, {0xC2F414, M1X1},
    {0xC2F460, M0X1 | M1X1}, {0xC2F550, M0X0 | M1X0}, {0xC2F643, M0X1 | M1X1}, {0xC2F72C, M0X0}, {0xC2F7DE, M0X0},
    {0xC2F8AE, M1X1},
};

// The routines of $C2:CFF8-$C2:DCD3 built with the hopping walker: the one
// M1X1 variant each; $C2:D69B and $C2:D756 are entries without a variant.
constexpr uint32_t kPiece05Index[] = {
    0xC2CFF8, 0xC2CFF9, 0xC2D026, 0xC2D09A, 0xC2D0E5, 0xC2D13D, 0xC2D163, 0xC2D184, 0xC2D1F9,
    0xC2D21A, 0xC2D229, 0xC2D27E, 0xC2D298, 0xC2D2AA, 0xC2D2CC, 0xC2D332, 0xC2D33D, 0xC2D3CD,
    0xC2D3E1, 0xC2D432, 0xC2D458, 0xC2D49C, 0xC2D502, 0xC2D53F, 0xC2D54F, 0xC2D5C9, 0xC2D61F,
    0xC2D65C, 0xC2D664, 0xC2D6CB, 0xC2DB08, 0xC2DB33, 0xC2DB79, 0xC2DB97, 0xC2DBEE, 0xC2DBF9,
    0xC2DC04, 0xC2DC12, 0xC2DC2E, 0xC2DC5F, 0xC2DCC8, 0xC2DCD3, 0xC2DF40, 0xC2DF4B, 0xC2DF7F,
    0xC2DF8F, 0xC2DFB6, 0xC2DFC1, 0xC2DFD8,
};
// The index of subsystem 11 so far, M1X1 each: the falling block's tail states,
constexpr uint32_t kStageHazardIndex[] = {
    0xC2E0BD, 0xC2E0C8, 0xC2E0CF,
    // the leaping and rising hazards, the decor object, the bouncing bomb, the parent-relative shot and the falling object
    0xC2E169, 0xC2E176, 0xC2E19C, 0xC2E1A5, 0xC2E202, 0xC2E22C, 0xC2E2DB, 0xC2E312, 0xC2E31D,
    0xC2E36C, 0xC2E3AD, 0xC2E3F7, 0xC2E400, 0xC2E46F, 0xC2E495, 0xC2E4AB, 0xC2E4E9, 0xC2E517,
};
// These addresses sit in the table with no compiled variant. indexed() maps them to an entry with
// no bits, so all four of their slots must be null.
constexpr uint32_t kEntriesWithoutVariant[] = {0xC2D69B, 0xC2D756};

// The index of the player's routines and the effect dispatch of bank $C1
// (subsystem 8, its first part): guest entry and compiled variants.
constexpr IndexEntry kPlayerIndex[] = {
    {0xC10EFE, M1X1}, {0xC112CC, M1X1}, {0xC11FBF, M1X1}, {0xC1212B, M1X1}, {0xC127BB, M1X1}, {0xC1294B, M1X1},
    {0xC11785, M1X0 | M1X1}, {0xC116A1, M1X1}, {0xC11C5D, M1X1}, {0xC1170B, M1X1}, {0xC11958, M1X1},
    {0xC119C1, M1X1}, {0xC11A2A, M1X1}, {0xC11B31, M1X1}, {0xC11B54, M1X1}, {0xC11B9E, M1X1},
    {0xC116B5, M1X1}, {0xC116D6, M1X1}, {0xC1170C, M1X1}, {0xC12674, M1X1}, {0xC12A2F, M1X1},
    {0xC12A48, M1X1}, {0xC12A6B, M1X1}, {0xC12A99, M1X1}, {0xC117B1, M1X1}, {0xC117CC, M1X1},
    {0xC12556, M1X1}, {0xC1186F, M1X1}, {0xC11934, M1X1}, {0xC12B21, M1X1}, {0xC13E1A, M1X1},
    {0xC13E38, M1X1}, {0xC13EA5, M1X1}, {0xC15557, M1X1}, {0xC16963, M1X1}, {0xC16C81, M1X1},
    {0xC172DD, M1X1},
};

// The index of the first enemy group's foes and states built so far (subsystem 9), each with its one M1X1 variant.
constexpr IndexEntry kFoeIndex[] = {
    {0xC2C97F, M1X1}, {0xC2C9F6, M1X1}, {0xC2CA0C, M1X1}, {0xC2CA3B, M1X1}, {0xC2CA4D, M1X1}, {0xC2CAA4, M1X1},
    {0xC2CAE1, M1X1}, {0xC2CAE6, M1X1}, {0xC2CAFC, M1X1}, {0xC2CB3A, M1X1}, {0xC2CBCA, M1X1}, {0xC2CBDB, M1X1}, {0xC2CBF1, M1X1}, {0xC2CC31, M1X1}, {0xC2CC6D, M1X1},
    {0xC2CC8C, M1X1}, {0xC2CC9F, M1X1}, {0xC2CD03, M1X1}, {0xC2CD62, M1X1}, {0xC2CD8E, M1X1}, {0xC2CDA4, M1X1}, {0xC2CDDD, M1X1}, {0xC2CE92, M1X1}, {0xC2CEB5, M1X1}, {0xC2CF42, M1X1}, {0xC2CF4D, M1X1}, {0xC2CF97, M1X1}, {0xC2CFC6, M1X1}, {0xC2D2F3, M1X1}, {0xC2D308, M1X1}, {0xC2D309, M1X1},
    {0xC2D319, M1X1}, {0xC2D324, M1X1}, {0xC2D40D, M1X1}, {0xC2D423, M1X1}, {0xC2D4AE, M1X1}, {0xC2D4C9, M1X1},
    {0xC2D4E4, M1X1}, {0xC2D517, M1X1},
};

// The effect and display objects of bank $C1 built so far (the rest of subsystem 8).
constexpr IndexEntry kEffectIndex[] = {
    {0xC14132, M1X1}, {0xC141EB, M1X1}, {0xC158D0, M1X1}, {0xC16909, M1X1},
};

// Searches the lists in a fixed order and returns the first match, so an address in two lists
// takes the earlier list's variants. Returns nullptr for an address found in no list.
const IndexEntry *indexed(uint32_t addr) {
  // The plain address lists carry no variant bits, so their members share one of these static
  // entries. Their addr is 0, so callers may read only the variants.
  static constexpr IndexEntry kOnlyM1X1 = {0, M1X1}, kNoVariant = {0, 0};
  for (const IndexEntry &e : kEffectIndex)
    if (e.addr == addr) return &e;
  for (const IndexEntry &e : kFoeIndex)
    if (e.addr == addr) return &e;
  for (const IndexEntry &e : kIndex)
    if (e.addr == addr) return &e;
  for (const IndexEntry &e : kBankC2Index)
    if (e.addr == addr) return &e;
  for (const IndexEntry &e : kPlayerIndex)
    if (e.addr == addr) return &e;
  for (const uint32_t piece05 : kPiece05Index)
    if (piece05 == addr) return &kOnlyM1X1;
  for (const uint32_t hazard : kStageHazardIndex)
    if (hazard == addr) return &kOnlyM1X1;
  for (const uint32_t entry : kEntriesWithoutVariant)
    if (entry == addr) return &kNoVariant;
  return nullptr;
}

// Routines of the bank $C2 index whose translation is still to come: the breakable objects.
const std::set<uint32_t> kBankC2NotYetTranslated = {0xC226B1, 0xC2270E, 0xC22784};

// Routines of the indexes whose translation is still to come.
const std::set<uint32_t> kNotYetTranslated = [] {
  // The kIndex addresses already translated; the lambda runs once during static initialization and
  // keeps every other kIndex address as not yet translated.
  std::set<uint32_t> built = {0x00FF90, 0x00FF98, 0x00FFA8, 0xC00000, 0xC00159, 0xC001AB, 0xC004E1, 0xC0127E, 0xC01586, 0xC01606, 0xC01631, 0xC01C2B, 0xC01C4F, 0xC01C9C, 0xC01CF7, 0xC01D99, 0xC01E6D, 0xC01E8F, 0xC01EDE, 0xC01F04, 0xC01F0A, 0xC01F30, 0xC023DB, 0xC02854, 0xC02891, 0xC0291C, 0xC02959, 0xC02A32, 0xC02B70, 0xC02B80, 0xC02BA8, 0xC02C5A, 0xC02C8B, 0xC02CC0, 0xC02CF2, 0xC063F7, 0xC063FD, 0xC06DF3, 0xC06F83, 0xC10000, 0xC1001D, 0xC1005E, 0xC100FE, 0xC1011F, 0xC10166, 0xC101A4, 0xC101AB, 0xC101D3, 0xC101ED, 0xC10206, 0xC10225, 0xC1023F, 0xC10253, 0xC10263, 0xC10788, 0xC107A8, 0xC107B5, 0xC107F4, 0xC1080D, 0xC10826, 0xC1083F, 0xC1084E, 0xC10859, 0xC10891, 0xC758BD, 0xC75D2D, 0xC75F11, 0xC75F3A,
                                 0xC102B4, 0xC102CB, 0xC10390, 0xC10400, 0xC104A8, 0xC10564, 0xC10577, 0xC10612, 0xC10629, 0xC106C4, 0xC106C7,
                                 0xC106E6, 0xC106FD, 0xC10707, 0xC1070D, 0xC11CA8, 0xC11CC1, 0xC11D3B, 0xC11D5E, 0xC11DDD};
  std::set<uint32_t> rest;
  for (const IndexEntry &e : kIndex)
    if (!built.count(e.addr)) rest.insert(e.addr);
  return rest;
}();

// Builds a variant's symbol name from its address and a variant index 0 to 3. The three vectors
// give names such as I_RESET_M1X1; any other address gives bank, offset and suffix, so 0xC2F237
// with index 3 gives bank_C2_F237_M1X1.
std::string variant_name(uint32_t addr, int index) {
  char name[40];
  const char *suffix[] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  // Only these three addresses take a vector name; everything else, bank $00 included, takes the
  // bank form.
  const char *vector = addr == 0x00FF90 ? "I_IRQ" : addr == 0x00FFA8 ? "I_NMI" : addr == 0x00FF98 ? "I_RESET" : nullptr;
  if (vector)
    std::snprintf(name, sizeof name, "%s_%s", vector, suffix[index]);
  else
    std::snprintf(name, sizeof name, "bank_%02X_%04X_%s", addr >> 16, addr & 0xFFFF, suffix[index]);
  return name;
}

// Adds nothing to GameFixture; each test reuses its RAM, CPU and call helpers.
class GameDispatch : public GameFixture {};

// Pins kIndex at 88 routines with 115 variants and kPlayerIndex at 37 with 38. Adding an entry or
// a variant bit means updating these numbers.
TEST_F(GameDispatch, IndexHasTheRoutineAndVariantCounts) {
  int variants = 0;
  for (const IndexEntry &e : kIndex) variants += __builtin_popcount(e.variants);
  EXPECT_EQ(sizeof kIndex / sizeof kIndex[0], 88u);
  EXPECT_EQ(variants, 115);
  variants = 0;
  for (const IndexEntry &e : kPlayerIndex) variants += __builtin_popcount(e.variants);
  EXPECT_EQ(sizeof kPlayerIndex / sizeof kPlayerIndex[0], 37u);
  EXPECT_EQ(variants, 38);
}

// Pins kBankC2Index at 55 routines and 60 variants, then checks the kernel and object services
// that its routines call.
TEST_F(GameDispatch, BankC2IndexAndTheServicesItCalls) {
  int variants = 0;
  for (const IndexEntry &e : kBankC2Index) variants += __builtin_popcount(e.variants);
  EXPECT_EQ(sizeof kBankC2Index / sizeof kBankC2Index[0], 55u);
  EXPECT_EQ(variants, 60);
  // Every variant of the kernel and object services these routines call.
  constexpr IndexEntry kServices[] = {
      {0xC01606, M1X1}, {0xC01631, M1X1}, {0xC01CF7, M1X1}, {0xC01E8F, M1X1}, {0xC01F0A, M0X1 | M1X1},
      {0xC01F30, M1X1}, {0xC02B70, M1X1}, {0xC02B80, M1X1}, {0xC758BD, M1X1}, {0xC75D2D, M1X1},
      {0xC100FE, M1X1}, {0xC1011F, M1X0 | M1X1}, {0xC101D3, ALL}, {0xC1023F, M1X1}, {0xC102B4, M1X1},
      {0xC106E6, M1X1}, {0xC107B5, M0X0 | M1X0 | M1X1}, {0xC107F4, M1X1}, {0xC10826, M0X0 | M1X0 | M1X1},
      {0xC1083F, M0X1 | M1X1}, {0xC1084E, M0X0 | M1X0 | M1X1}, {0xC10891, M1X1},
  };
  // Finds each service's row by a linear scan and requires every variant bit set in the list to
  // have a non-null function. Bits not set are not checked, so the table may hold more variants
  // than a caller names.
  for (const IndexEntry &service : kServices) {
    const DispatchEntry *found = nullptr;
    // Keeps the last matching row; the sorted-table test rules out a second one.
    for (uint32_t i = 0; i < g_dispatch_table_count; ++i)
      if (g_dispatch_table[i].addr == service.addr) found = &g_dispatch_table[i];
    ASSERT_NE(found, nullptr) << std::hex << service.addr;
    for (int v = 0; v < 4; ++v) {
      if ((service.variants >> v) & 1) EXPECT_NE(found->variant[v], nullptr) << variant_name(service.addr, v);
    }
  }
}

// Walks the table in order, requiring strictly rising addresses, which also excludes duplicates,
// and an index entry for every address.
TEST_F(GameDispatch, TableHoldsEachTranslatedRoutineWithExactlyItsVariantsSorted) {
  std::set<uint32_t> in_table;
  for (uint32_t i = 0; i < g_dispatch_table_count; ++i) {
    const DispatchEntry &entry = g_dispatch_table[i];
    if (i > 0) {
      EXPECT_LT(g_dispatch_table[i - 1].addr, entry.addr) << "sorted by address";
    }
    in_table.insert(entry.addr);
    const IndexEntry *in_index = indexed(entry.addr);
    ASSERT_NE(in_index, nullptr) << std::hex << entry.addr << " is not in the index";
    for (int v = 0; v < 4; ++v) {
      SCOPED_TRACE(variant_name(entry.addr, v));
      // A slot must be filled exactly when its bit is set in the index, so an unexpected variant
      // fails just as a missing one does.
      EXPECT_EQ(entry.variant[v] != nullptr, ((in_index->variants >> v) & 1) != 0);
      if (!entry.variant[v]) continue;
      // The entry names itself and, with the deadline passed, yields at its own address.
      SetUp();
      // m is bit 1 of v and x is bit 0, the same layout as the variant bits.
      set_widths(uint8_t(v >> 1), uint8_t(v & 1));
      // A deadline of 1 against a master clock of 100 is already behind the clock, so the call
      // must yield before running a block.
      g_cpu.master_clock = 100;
      arm_deadline(1);
      // The bank byte passed is the top byte of the 24-bit entry address.
      EXPECT_EQ(call_long(entry.variant[v], uint8_t(entry.addr >> 16)), kLleYieldUnwind);
      EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, entry.addr);
      // The yielding variant's own name must be the bottom frame, and the stack must be empty
      // after the unwind.
      EXPECT_EQ(std::string(g_recomp_stack[0]), variant_name(entry.addr, v));
      EXPECT_EQ(g_recomp_stack_top, 0);
    }
  }
  // EXPECT_NE on two booleans requires each kIndex address to be in the table exactly when it is
  // not listed as not yet translated.
  for (const IndexEntry &e : kIndex) {
    EXPECT_NE(in_table.count(e.addr) != 0, kNotYetTranslated.count(e.addr) != 0)
        << std::hex << e.addr << ": in the table exactly when translated";
  }
  // The same rule for bank $C2, where only the three routines in kBankC2NotYetTranslated may be
  // absent.
  for (const IndexEntry &e : kBankC2Index) {
    EXPECT_NE(in_table.count(e.addr) != 0, kBankC2NotYetTranslated.count(e.addr) != 0)
        << std::hex << e.addr << ": in the table exactly when translated";
  }
  // These lists have no not-yet set, so every address in them must be in the table.
  for (const uint32_t addr : kPiece05Index) EXPECT_EQ(in_table.count(addr), 1u) << std::hex << addr;
  for (const uint32_t addr : kStageHazardIndex) EXPECT_EQ(in_table.count(addr), 1u) << std::hex << addr;
  for (const uint32_t addr : kEntriesWithoutVariant) EXPECT_EQ(in_table.count(addr), 1u) << std::hex << addr;
  for (const IndexEntry &e : kPlayerIndex) EXPECT_EQ(in_table.count(e.addr), 1u) << std::hex << e.addr;
}

// The runtime, kernel, object, hit-detection and update-loop services that
// subsystems 8 and 9 call, with the variants their callers name.
TEST_F(GameDispatch, ServicesOfThePlayersRoutinesArePresent) {
  // The variant bits here are those named by the calling routines, not necessarily every variant
  // the table holds.
  constexpr IndexEntry kServices[] = {
      {0xC01606, M1X1}, {0xC01631, M1X1}, {0xC01CF7, M1X1}, {0xC01E6D, M1X1}, {0xC01E8F, M1X1},
      {0xC01F0A, M0X1 | M1X1}, {0xC023DB, M1X1}, {0xC063F7, M1X1}, {0xC063FD, M1X1}, {0xC06DF3, M1X1},
      {0xC06F83, M1X1}, {0xC1005E, M0X0 | M1X1}, {0xC100FE, M1X1}, {0xC1011F, M1X0 | M1X1}, {0xC101AB, M0X0},
      {0xC101D3, ALL}, {0xC101ED, M1X1}, {0xC10225, M1X1}, {0xC1023F, M1X1}, {0xC10263, M1X1},
      {0xC102B4, M1X1}, {0xC106E6, M1X1}, {0xC106FD, M0X1 | M1X1}, {0xC1070D, M1X1},
      {0xC107B5, M0X0 | M1X0 | M1X1}, {0xC10826, M0X0 | M1X0 | M1X1}, {0xC1083F, M0X1 | M1X1},
      {0xC1084E, M0X0 | M1X0 | M1X1}, {0xC2EEDF, M1X1}, {0xC2F08D, M1X1}, {0xC2F12C, M1X1},
      {0xC2F13A, M0X0 | M0X1}, {0xC2F292, M1X1}, {0xC2F367, M1X1}, {0xC2F3B1, M1X1}, {0xC20000, M1X1},
      {0xC20235, M1X1}, {0xC202C2, M1X1}, {0xC202DA, M0X1 | M1X1}, {0xC203DC, M1X1}, {0xC203E6, M1X1},
  };
  // The same lookup as the bank $C2 services: the last match is kept, and variants that no caller
  // names are not checked.
  for (const IndexEntry &service : kServices) {
    const DispatchEntry *row = nullptr;
    for (uint32_t i = 0; i < g_dispatch_table_count; ++i)
      if (g_dispatch_table[i].addr == service.addr) row = &g_dispatch_table[i];
    ASSERT_NE(row, nullptr) << std::hex << service.addr;
    for (int v = 0; v < 4; ++v) {
      if ((service.variants >> v) & 1) EXPECT_NE(row->variant[v], nullptr) << variant_name(service.addr, v);
    }
  }
}

// bank_C1_07B5 carries no width suffix and is expected to run the variant matching the live
// widths. Under 8-bit widths it returns 0 and leaves X at the small pool.
TEST_F(GameDispatch, AliasRunsTheVariantOfTheLiveWidthsAndAbortsOnALeak) {
  set_widths(1, 1);
  EXPECT_EQ(call_long(bank_C1_07B5), 0u);
  EXPECT_EQ(g_cpu.X, pool::kSmall);
  // With an expired deadline, the yield turns into a non-local return that reaches the void alias.
  // The process must die with exactly this message, its brackets escaped for the
  // regular-expression matcher.
  EXPECT_DEATH(
      {
        set_widths(1, 1);
        g_cpu.master_clock = 100;
        arm_deadline(1);
        call_long(bank_C1_07B5);
      },
      "\\[recomp\\] non-local-return SKIP_1073741824 leaked past void alias bank_C1_07B5");
}

}  // namespace
