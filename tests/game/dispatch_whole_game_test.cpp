// The game's whole dispatch table against the routine indexes of its
// subsystems: every entry with exactly its variants, sorted, each variant
// naming itself, and the table's declared figures.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_frame.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"

namespace {

// Checks the game's generated dispatch table against seven hand-kept indexes, one per subsystem,
// each listing routine addresses with a four-bit mask of the width variants expected there. The
// indexes are joined into kGameIndex. The tests check each index against its own counts and the
// whole against the table's declared figures, walk g_dispatch_table both ways against the index,
// run the entries without a variant through the interpreter, and call every variant past its
// deadline to see it yield at its own address under its own name. Bit v of a mask stands for
// variant v = (m << 1) | x, so M1X0 is bit 2 and ALL sets all four.
constexpr uint8_t NONE = 0, M0X0 = 1 << 0, M0X1 = 1 << 1, M1X0 = 1 << 2, M1X1 = 1 << 3, ALL = 0xF;

// One routine of an index: its 24-bit bank:offset address and the variant slots the table must
// fill for it.
struct IndexEntry {
  uint32_t addr;
  uint8_t variants;  // bit (m << 1) | x; NONE: an entry that stays interpreted
};

// Every entry the indexes name, index by index, each sorted by address.
// The kernel, background maps and object services.
constexpr IndexEntry kKernelIndex[] = {
    {0x00FF90, ALL}, {0x00FF98, M1X1}, {0x00FFA8, ALL}, {0xC00000, M1X1}, {0xC00159, M0X0 | M0X1}, {0xC001AB, ALL},
    {0xC004E1, ALL}, {0xC0127E, M1X1}, {0xC01586, M1X1}, {0xC01606, M1X1}, {0xC01631, M1X1}, {0xC01C2B, M1X1},
    {0xC01C4F, M1X1}, {0xC01C9C, M1X1}, {0xC01CF7, M1X1}, {0xC01D99, M0X1}, {0xC01E6D, M1X1}, {0xC01E8F, M1X1},
    {0xC01EDE, M1X1}, {0xC01F04, M1X1}, {0xC01F0A, M0X1 | M1X1}, {0xC01F30, M1X1}, {0xC023DB, M1X1}, {0xC02854, M0X0},
    {0xC02891, M0X0}, {0xC0291C, M0X0}, {0xC02959, M0X0}, {0xC02A32, M0X0}, {0xC02B70, M1X1}, {0xC02B80, M1X1},
    {0xC02BA8, M0X0}, {0xC02C5A, M0X0}, {0xC02C8B, M0X0}, {0xC02CC0, M0X0}, {0xC02CF2, M0X0}, {0xC063F7, M1X1},
    {0xC063FD, M1X1}, {0xC06DF3, M1X1}, {0xC06F83, M1X1}, {0xC10000, M1X1}, {0xC1001D, M1X1}, {0xC1005E, M0X0 | M1X1},
    {0xC100FE, M1X1}, {0xC1011F, M1X0 | M1X1}, {0xC10166, M1X1}, {0xC101A4, M1X1}, {0xC101AB, M0X0}, {0xC101D3, ALL},
    {0xC101ED, M1X1}, {0xC10206, M1X1}, {0xC10225, M1X1}, {0xC1023F, M1X1}, {0xC10253, M1X1}, {0xC10263, M1X1},
    {0xC102B4, M1X1}, {0xC102CB, M1X0}, {0xC10390, M0X0}, {0xC10400, M1X0}, {0xC104A8, M1X0}, {0xC10564, M1X0},
    {0xC10577, M1X0}, {0xC10612, M1X0}, {0xC10629, M1X0}, {0xC106C4, M1X0}, {0xC106C7, M1X0}, {0xC106E6, M1X1},
    {0xC106FD, M0X1 | M1X1}, {0xC10707, M1X0}, {0xC1070D, M1X1}, {0xC10788, M1X1}, {0xC107A8, M1X0},
    {0xC107B5, M0X0 | M1X0 | M1X1}, {0xC107F4, M1X1}, {0xC1080D, M1X1}, {0xC10826, M0X0 | M1X0 | M1X1},
    {0xC1083F, M0X1 | M1X1}, {0xC1084E, M0X0 | M1X0 | M1X1}, {0xC10859, M1X1}, {0xC10891, M1X1}, {0xC11CA8, M1X1},
    {0xC11CC1, M1X1}, {0xC11D3B, M0X0}, {0xC11D5E, M0X0}, {0xC11DDD, M0X0}, {0xC758BD, M1X1}, {0xC75D2D, M1X1},
    {0xC75F11, M1X1}, {0xC75F3A, M1X1},
};
// Hit detection and damage.
constexpr IndexEntry kHitIndex[] = {
    {0xC2EED5, M1X1}, {0xC2EEDF, M1X1}, {0xC2F08D, M1X1}, {0xC2F12C, M1X1}, {0xC2F13A, M0X0 | M0X1}, {0xC2F237, M1X1},
    {0xC2F292, M1X1}, {0xC2F367, M1X1}, {0xC2F3B1, M1X1}, {0xC2F414, M1X1}, {0xC2F460, M0X1 | M1X1},
    {0xC2F550, M0X0 | M1X0}, {0xC2F643, M0X1 | M1X1}, {0xC2F72C, M0X0}, {0xC2F7DE, M0X0}, {0xC2F8AE, M1X1},
};
// The object update loop, its helpers and the first foes.
constexpr IndexEntry kObjectLoopIndex[] = {
    {0xC20000, M1X1}, {0xC20136, M1X1}, {0xC20167, M1X1}, {0xC2018D, M1X1}, {0xC201B8, M1X1}, {0xC201CF, M1X1},
    {0xC201E6, M1X1}, {0xC20207, M1X1}, {0xC20235, M1X1}, {0xC202C2, M1X1}, {0xC202DA, M0X1 | M1X1}, {0xC203DC, M1X1},
    {0xC203E6, M1X1}, {0xC20431, M1X1}, {0xC204D8, M1X1}, {0xC20635, M1X1}, {0xC20664, M1X1}, {0xC206D5, M1X1},
    {0xC2074E, M1X1}, {0xC207B7, M1X1}, {0xC20850, M1X1}, {0xC20906, M1X1}, {0xC20AE9, M1X1}, {0xC20BE4, M1X1},
    {0xC20C0B, M1X1}, {0xC20C2E, M1X1}, {0xC20C5B, M1X1}, {0xC20CA8, M1X1}, {0xC20D2B, M1X1}, {0xC20D69, M1X1},
    {0xC20E7E, M1X1}, {0xC226B1, M1X1}, {0xC2270E, M1X1}, {0xC22784, M1X1}, {0xC22D9F, M1X1}, {0xC23109, M1X1},
    {0xC23378, M1X1}, {0xC233D9, M1X1}, {0xC236E5, M1X1},
};
// The player character and the effect and display objects.
constexpr IndexEntry kPlayerAndEffectIndex[] = {
    {0xC10EFE, M1X1}, {0xC112CC, M1X1}, {0xC116A1, M1X1}, {0xC116B5, M1X1}, {0xC116D6, M1X1}, {0xC1170B, M1X1},
    {0xC1170C, M1X1}, {0xC11785, M1X0 | M1X1}, {0xC117B1, M1X1}, {0xC117CC, M1X1}, {0xC1186F, M1X1}, {0xC11934, M1X1},
    {0xC11958, M1X1}, {0xC119C1, M1X1}, {0xC11A2A, M1X1}, {0xC11B31, M1X1}, {0xC11B54, M1X1}, {0xC11B9E, M1X1},
    {0xC11C5D, M1X1}, {0xC11FBF, M1X1}, {0xC1212B, M1X1}, {0xC12556, M1X1}, {0xC12674, M1X1}, {0xC127BB, M1X1},
    {0xC1294B, M1X1}, {0xC12A2F, M1X1}, {0xC12A48, M1X1}, {0xC12A6B, M1X1}, {0xC12A99, M1X1}, {0xC12B21, M1X1},
    {0xC13E1A, M1X1}, {0xC13E38, M1X1}, {0xC13EA5, M1X1}, {0xC14132, M1X1}, {0xC141EB, M1X1}, {0xC15557, M1X1},
    {0xC158D0, M1X1}, {0xC16909, M1X1}, {0xC16963, M1X1}, {0xC16C81, M1X1}, {0xC16D6A, M1X1}, {0xC16DF1, M1X1},
    {0xC172DD, M1X1}, {0xC173C0, M1X1}, {0xC17A3D, M1X1}, {0xC17A7B, M1X1},
};
// The first enemy group's handlers and states.
constexpr IndexEntry kFirstGroupIndex[] = {
    {0xC2C97F, M1X1}, {0xC2C9F6, M1X1}, {0xC2CA0C, M1X1}, {0xC2CA3B, M1X1}, {0xC2CA4D, M1X1}, {0xC2CAA4, M1X1},
    {0xC2CAE1, M1X1}, {0xC2CAE6, M1X1}, {0xC2CAFC, M1X1}, {0xC2CB3A, M1X1}, {0xC2CBCA, M1X1}, {0xC2CBDB, M1X1},
    {0xC2CBF1, M1X1}, {0xC2CC31, M1X1}, {0xC2CC6D, M1X1}, {0xC2CC8C, M1X1}, {0xC2CC9F, M1X1}, {0xC2CD03, M1X1},
    {0xC2CD62, M1X1}, {0xC2CD8E, M1X1}, {0xC2CDA4, M1X1}, {0xC2CDDD, M1X1}, {0xC2CE92, M1X1}, {0xC2CEB5, M1X1},
    {0xC2CF42, M1X1}, {0xC2CF4D, M1X1}, {0xC2CF97, M1X1}, {0xC2CFC6, M1X1}, {0xC2D2F3, M1X1}, {0xC2D308, M1X1},
    {0xC2D309, M1X1}, {0xC2D319, M1X1}, {0xC2D324, M1X1}, {0xC2D40D, M1X1}, {0xC2D423, M1X1}, {0xC2D4AE, M1X1},
    {0xC2D4C9, M1X1}, {0xC2D4E4, M1X1}, {0xC2D517, M1X1},
};
// The first group's second half and the second group, with the entries that stay interpreted.
constexpr IndexEntry kSecondGroupIndex[] = {
    {0xC2CFF8, M1X1}, {0xC2CFF9, M1X1}, {0xC2D026, M1X1}, {0xC2D09A, M1X1}, {0xC2D0E5, M1X1}, {0xC2D13D, M1X1},
    {0xC2D163, M1X1}, {0xC2D184, M1X1}, {0xC2D1F9, M1X1}, {0xC2D21A, M1X1}, {0xC2D229, M1X1}, {0xC2D27E, M1X1},
    {0xC2D298, M1X1}, {0xC2D2AA, M1X1}, {0xC2D2CC, M1X1}, {0xC2D332, M1X1}, {0xC2D33D, M1X1}, {0xC2D3CD, M1X1},
    {0xC2D3E1, M1X1}, {0xC2D432, M1X1}, {0xC2D458, M1X1}, {0xC2D49C, M1X1}, {0xC2D502, M1X1}, {0xC2D53F, M1X1},
    {0xC2D54F, M1X1}, {0xC2D5C9, M1X1}, {0xC2D61F, M1X1}, {0xC2D65C, M1X1}, {0xC2D664, M1X1}, {0xC2D69B, NONE},
    {0xC2D6CB, M1X1}, {0xC2D756, NONE}, {0xC2D781, M1X1}, {0xC2D7A0, M1X1}, {0xC2D7AD, M1X1}, {0xC2D7C5, M1X1},
    {0xC2D7E9, M1X1}, {0xC2D809, M1X1}, {0xC2D81A, M1X1}, {0xC2D825, M1X1}, {0xC2D83D, M1X1}, {0xC2D867, M1X1},
    {0xC2D890, M1X1}, {0xC2D8D6, M1X1}, {0xC2D8E3, M1X1}, {0xC2D90A, M1X1}, {0xC2D918, M1X1}, {0xC2D926, M1X1},
    {0xC2D942, M1X1}, {0xC2D947, NONE}, {0xC2D955, NONE}, {0xC2D978, NONE}, {0xC2D99B, NONE}, {0xC2D9BE, NONE},
    {0xC2D9DE, M1X1}, {0xC2D9F9, M1X1}, {0xC2D9FA, M1X1}, {0xC2DA17, M1X1}, {0xC2DA26, M1X1}, {0xC2DA31, M1X1},
    {0xC2DA3A, M1X1}, {0xC2DA58, M1X1}, {0xC2DA79, M1X1}, {0xC2DA9E, M1X1}, {0xC2DAAF, M1X1}, {0xC2DAD9, M1X1},
    {0xC2DB08, M1X1}, {0xC2DB33, M1X1}, {0xC2DB79, M1X1}, {0xC2DB97, M1X1}, {0xC2DBEE, M1X1}, {0xC2DBF9, M1X1},
    {0xC2DC04, M1X1}, {0xC2DC12, M1X1}, {0xC2DC2E, M1X1}, {0xC2DC5F, M1X1}, {0xC2DCC8, M1X1}, {0xC2DCD3, M1X1},
    {0xC2DD04, M1X1}, {0xC2DD20, M1X1}, {0xC2DD6B, M1X1}, {0xC2DD9C, M1X1}, {0xC2DDB7, M1X1}, {0xC2DDC4, M1X1},
    {0xC2DDCF, M1X1}, {0xC2DE06, M1X1}, {0xC2DE16, M1X1}, {0xC2DE17, M1X1}, {0xC2DE22, M1X1}, {0xC2DE47, M1X1},
    {0xC2DE8B, M1X1}, {0xC2DEA8, M1X1}, {0xC2DED9, M1X1}, {0xC2DF40, M1X1}, {0xC2DF4B, M1X1}, {0xC2DF7F, M1X1},
    {0xC2DF8F, M1X1}, {0xC2DFB6, M1X1}, {0xC2DFC1, M1X1}, {0xC2DFD8, M1X1},
};
// Stage hazards and the composite enemy.
constexpr IndexEntry kStageHazardIndex[] = {
    {0xC2E0BD, M1X1}, {0xC2E0C8, M1X1}, {0xC2E0CF, M1X1}, {0xC2E169, M1X1}, {0xC2E176, M1X1}, {0xC2E19C, M1X1},
    {0xC2E1A5, M1X1}, {0xC2E202, M1X1}, {0xC2E22C, M1X1}, {0xC2E2DB, M1X1}, {0xC2E312, M1X1}, {0xC2E31D, M1X1},
    {0xC2E36C, M1X1}, {0xC2E3AD, M1X1}, {0xC2E3F7, M1X1}, {0xC2E400, M1X1}, {0xC2E46F, M1X1}, {0xC2E495, M1X1},
    {0xC2E4AB, M1X1}, {0xC2E4E9, M1X1}, {0xC2E517, M1X1}, {0xC2E554, M1X1}, {0xC2E55F, M1X1}, {0xC2E5C2, M1X1},
    {0xC2E614, M1X1}, {0xC2E674, M1X1}, {0xC2E67F, M1X1}, {0xC2E6A7, M1X1}, {0xC2E6E0, M1X1}, {0xC2E715, M1X1},
    {0xC2E786, M1X1}, {0xC2E870, M1X1}, {0xC2E87D, M1X1}, {0xC2E8A9, M1X1}, {0xC2E8B1, M1X1}, {0xC2E8BE, M1X1},
    {0xC2E929, M1X1}, {0xC2E937, M1X1}, {0xC2E961, M1X1}, {0xC2E98F, M1X1}, {0xC2E9EA, M1X1}, {0xC2E9EF, M1X1},
    {0xC2EA28, M1X1}, {0xC2EA43, M1X1}, {0xC2EA5E, M1X1}, {0xC2EAA4, M1X1}, {0xC2EACB, M1X1}, {0xC2EB1E, M1X1},
    {0xC2EB44, M1X1}, {0xC2EB67, M1X1}, {0xC2EBB7, M1X1}, {0xC2EBD5, M1X1}, {0xC2EBF4, M1X1}, {0xC2EC43, M1X1},
    {0xC2EC58, M1X1}, {0xC2EC81, M1X1}, {0xC2ECCE, M1X1}, {0xC2ECDB, M1X1}, {0xC2ED0A, M1X1}, {0xC2ED2F, M1X1},
    {0xC2ED52, M1X1},
};

// An index with a name for failure messages and the two counts the first test recomputes from its
// entries.
struct IndexGroup {
  const char *name;
  std::span<const IndexEntry> entries;
  uint32_t routines, variants;  // entries with a variant, and their variants
};
// Expected counts per index. For hit detection, 16 entries each carry a variant, twelve with one
// bit and four with two, giving 16 + 4 = 20 variants. The second enemy group lists 100 entries,
// and its 7 NONE ones are left out of both counts.
const IndexGroup kIndexGroups[] = {
    {"kernel", kKernelIndex, 88, 115},
    {"hit detection", kHitIndex, 16, 20},
    {"object loop", kObjectLoopIndex, 39, 40},
    {"player and effects", kPlayerAndEffectIndex, 46, 47},
    {"first enemy group", kFirstGroupIndex, 39, 39},
    {"second enemy group", kSecondGroupIndex, 93, 93},
    {"stage hazards", kStageHazardIndex, 61, 61},
};

// Concatenates the indexes in kIndexGroups order at static initialisation, so the result is sorted
// only within each index: the kernel ends at $C7:5F3A and hit detection then starts at $C2:EED5.
// Lookups therefore go through indexed() rather than by order.
const std::vector<IndexEntry> kGameIndex = [] {
  std::vector<IndexEntry> all;
  for (const IndexGroup &group : kIndexGroups) all.insert(all.end(), group.entries.begin(), group.entries.end());
  return all;
}();

// The table's declared size: 399 entries (3 at $00, 36 in $C0, 99 in $C1,
// 256 in $C2, 5 in $C7), 17 of them without a variant. The indexes name only
// seven of those 17, all in bank $C2; the other ten (eight in $C1, one each
// in $C2 and $C7) have no address given, so the table cannot hold them.
constexpr uint32_t kDeclaredEntries = 399, kDeclaredWithoutVariant = 17, kTranslatedRoutines = 382,
                   kVariantEntries = 415;
// Per-bank counts of the table. For $C7 the index names four routines and one more is unnamed,
// giving 5.
const std::map<uint8_t, uint32_t> kDeclaredPerBank = {{0x00, 3}, {0xC0, 36}, {0xC1, 99}, {0xC2, 256}, {0xC7, 5}};
// Added to the index's per-bank counts in the second test. Their sum, 10, with the index's 389
// entries makes the declared 399, and with its 7 NONE entries the declared 17.
const std::map<uint8_t, uint32_t> kUnnamedWithoutVariant = {{0xC1, 8}, {0xC2, 1}, {0xC7, 1}};

// Builds the expected name of variant index 0 to 3 of a routine, in the same order as the mask
// bits. $C1:73C0 with index 3 gives bank_C1_73C0_M1X1, while the three bank-$00 vector addresses
// take a vector name instead, as in I_NMI_M0X0.
std::string variant_name(uint32_t addr, int index) {
  char name[40];
  const char *suffix[] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  const char *vector = addr == 0x00FF90 ? "I_IRQ" : addr == 0x00FFA8 ? "I_NMI" : addr == 0x00FF98 ? "I_RESET" : nullptr;
  if (vector)
    std::snprintf(name, sizeof name, "%s_%s", vector, suffix[index]);
  else
    std::snprintf(name, sizeof name, "bank_%02X_%04X_%s", addr >> 16, addr & 0xFFFF, suffix[index]);
  // The buffer is copied into the returned string; its 40 bytes hold the longest form,
  // bank_XX_XXXX_M1X1, plus the terminator.
  return name;
}

// Linear search of the joined index that returns the first entry at addr, or nullptr when there is
// none. The second test keeps addresses unique, so the first match is the only one.
const IndexEntry *indexed(uint32_t addr) {
  for (const IndexEntry &e : kGameIndex)
    if (e.addr == addr) return &e;
  return nullptr;
}

class WholeGameDispatch : public GameFixture {};

TEST_F(WholeGameDispatch, EachIndexHoldsItsRoutinesAndVariants) {
  for (const IndexGroup &group : kIndexGroups) {
    uint32_t routines = 0, variants = 0;
    for (const IndexEntry &e : group.entries) {
      // A bool adds 1 for each entry with at least one variant, so NONE entries count toward
      // neither figure.
      routines += e.variants != NONE;
      // Counts the set bits of the mask: ALL adds 4, and M0X0 | M1X1 adds 2.
      variants += uint32_t(__builtin_popcount(e.variants));
    }
    EXPECT_EQ(routines, group.routines) << group.name;
    EXPECT_EQ(variants, group.variants) << group.name;
  }
  // The second enemy group ($C2:D781-$C2:DFD8): 63 routines with their M1X1
  // variant; with the first group's second half from $C2:D026, 102 routines
  // and seven entries without a variant.
  uint32_t second_group = 0, from_d026 = 0, without_variant = 0;
  // The scan runs over the joined index, so it also picks up the first enemy group's eleven
  // entries from $C2:D2F3 to $C2:D517. With the 91 variant entries of kSecondGroupIndex from
  // $C2:D026 onward, that makes the 102. Both bounds are inclusive.
  for (const IndexEntry &e : kGameIndex) {
    if (e.addr < 0xC2D026 || e.addr > 0xC2DFD8) continue;
    // Every entry in the range must be M1X1 alone or NONE. Any other mask fails here but is still
    // counted below.
    EXPECT_TRUE(e.variants == M1X1 || e.variants == NONE) << std::hex << e.addr;
    if (e.variants == NONE) {
      ++without_variant;
      continue;
    }
    ++from_d026;
    // Only the part from $C2:D781 onward counts toward the second group's 63.
    second_group += e.addr >= 0xC2D781;
  }
  EXPECT_EQ(second_group, 63u);
  EXPECT_EQ(from_d026, 102u);
  EXPECT_EQ(without_variant, 7u);
}

TEST_F(WholeGameDispatch, IndexHasTheDeclaredFiguresBesideTheUnnamedEntries) {
  std::set<uint32_t> seen;
  std::map<uint8_t, uint32_t> per_bank;
  uint32_t variants = 0, translated = 0, without = 0;
  for (const IndexEntry &e : kGameIndex) {
    // insert's second member is false for a repeated address, so any address listed twice, within
    // one index or across two, fails.
    EXPECT_TRUE(seen.insert(e.addr).second) << std::hex << e.addr << " twice";
    // The bank is the top byte of the 24-bit address; the three vectors fall under $00.
    ++per_bank[uint8_t(e.addr >> 16)];
    variants += uint32_t(__builtin_popcount(e.variants));
    (e.variants ? translated : without) += 1;
  }
  uint32_t unnamed_total = 0;
  for (const auto &[bank, unnamed] : kUnnamedWithoutVariant) {
    per_bank[bank] += unnamed;
    unnamed_total += unnamed;
  }
  // Map equality compares every bank and count, so an index entry in a bank absent from
  // kDeclaredPerBank also fails.
  EXPECT_EQ(per_bank, kDeclaredPerBank);
  // seen.size() counts distinct addresses: 389 + 10 = 399.
  EXPECT_EQ(seen.size() + unnamed_total, kDeclaredEntries);
  EXPECT_EQ(without + unnamed_total, kDeclaredWithoutVariant);
  EXPECT_EQ(translated, kTranslatedRoutines);
  EXPECT_EQ(variants, kVariantEntries);
}

TEST_F(WholeGameDispatch, TableIsTheIndex) {
  std::set<uint32_t> in_table;
  for (uint32_t i = 0; i < g_dispatch_table_count; ++i) {
    const DispatchEntry &entry = g_dispatch_table[i];
    if (i > 0) {
      // Strictly increasing addresses also rule out duplicate table entries.
      EXPECT_LT(g_dispatch_table[i - 1].addr, entry.addr) << "sorted by address";
    }
    in_table.insert(entry.addr);
    // Every entry of this game is expected to carry no inline argument bytes.
    EXPECT_EQ(entry.inline_arg_bytes, 0);
    const IndexEntry *in_index = indexed(entry.addr);
    // ASSERT ends the test at the first table address the index lacks, since in_index is
    // dereferenced just below.
    ASSERT_NE(in_index, nullptr) << std::hex << entry.addr << " is not in the index";
    // Slot v must be filled exactly when bit v of the mask is set. NONE entries therefore sit in
    // the table with all four slots empty. The message names the variant being checked.
    for (int v = 0; v < 4; ++v)
      EXPECT_EQ(entry.variant[v] != nullptr, ((in_index->variants >> v) & 1) != 0) << variant_name(entry.addr, v);
  }
  // Every index address, NONE ones included, must appear in the table; together with the count
  // check, this makes the two address sets equal.
  for (const IndexEntry &e : kGameIndex) EXPECT_EQ(in_table.count(e.addr), 1u) << std::hex << e.addr;
  EXPECT_EQ(g_dispatch_table_count, kGameIndex.size());
}

TEST_F(WholeGameDispatch, CallsToTheEntriesWithoutAVariantStayInterpreted) {
  // Each entry counts its runs in our guest code; an interpreted caller calls them all, then returns.
  GameCart cart;
  std::vector<uint8_t> caller;
  std::vector<uint32_t> entries;
  for (const IndexEntry &e : kGameIndex) {
    // Only the seven NONE entries are stubbed and called.
    if (e.variants != NONE) continue;
    entries.push_back(e.addr);
    cart.poke(e.addr, {0xEE, 0x00, 0x1F, 0x60});  // INC $1F00 / RTS
    // Each call carries only the low 16 bits of the entry's address. It therefore depends on every
    // NONE entry sitting in bank $C2, like the caller at $C2:9000 with PB set to $C2.
    caller.insert(caller.end(), {0x20, uint8_t(e.addr), uint8_t(e.addr >> 8)});
  }
  caller.push_back(0x60);
  cart.poke(0xC29000, caller);
  load(cart);
  set_widths(1, 1);
  // With 8-bit widths, the runtime must report no translated entry at any of these addresses.
  for (const uint32_t entry : entries) EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, entry), 0) << std::hex << entry;
  g_cpu.S = kEntryS;
  // This is the return address the caller's final byte pops. push16 drops S by 2, so the
  // interpreter starts at kEntryS - 2, and after that return S is back at kEntryS.
  cpu_op_push16(&g_cpu, uint16_t(kCallerSite + 2));
  g_cpu.PB = 0xC2;
  run_interpreted(0xC29000, uint16_t(kEntryS - 2));
  // Each stub runs once, so the counter equals the number of entries, seven here.
  EXPECT_EQ(g_ram[0x1F00], entries.size());
  EXPECT_EQ(g_cpu.S, kEntryS);
  // An empty recomp stack shows that no translated routine was entered along the way.
  EXPECT_EQ(g_recomp_stack_top, 0);
}

// Each variant names itself and, with the deadline passed, yields at its own address.
TEST_F(WholeGameDispatch, EveryVariantNamesItselfAndYieldsAtItsEntry) {
  for (uint32_t i = 0; i < g_dispatch_table_count; ++i) {
    const DispatchEntry &entry = g_dispatch_table[i];
    for (int v = 0; v < 4; ++v) {
      if (!entry.variant[v]) continue;
      SCOPED_TRACE(variant_name(entry.addr, v));
      // SetUp is called by hand for every variant, so each call starts from a fresh fixture within
      // this single test.
      SetUp();
      g_recomp_block_observer = nullptr;  // a yield before the first block: no scenario of the routine's
      // For example, v = 2 gives m = 1 and x = 0, the M1X0 variant.
      set_widths(uint8_t(v >> 1), uint8_t(v & 1));
      // The clock, 100, already stands beyond the value 1 armed next, which is the passed deadline
      // the heading refers to.
      g_cpu.master_clock = 100;
      arm_deadline(1);
      // The bank passed to call_long is the routine's own, taken from the top byte of its address.
      EXPECT_EQ(call_long(entry.variant[v], uint8_t(entry.addr >> 16)), kLleYieldUnwind);
      EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, entry.addr);
      // After unwinding, the bottom recomp-stack slot still holds the variant's name, and the top
      // back at 0 shows its frame was popped.
      EXPECT_EQ(std::string(g_recomp_stack[0]), variant_name(entry.addr, v));
      EXPECT_EQ(g_recomp_stack_top, 0);
    }
  }
}

}  // namespace
