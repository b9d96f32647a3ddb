/*
 * Keeps a registry of translated routines, each listing the call and jump sites it relies on.
 * Routines register before the run. At start-up, recomp_site_check_run compares each site's
 * opcode, and its operand where one is given, with the bytes the cartridge maps at that address.
 * The entry address of every routine with a mismatch goes into a sorted array, which
 * recomp_site_check_handed_over then searches. Resetting empties only that array, not the
 * registry.
 */
#include "runtime/recomp_site_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "console/cart.h"
#include "console/snes.h"

// Number of live entries in s_handed_over; it bounds the binary search.
uint32_t g_recomp_handed_over_count = 0;

namespace {

// Comfortably above the game's routine count.
constexpr uint32_t kRegistryCapacity = 1024;
// Holds the registered pointers, not copies, so the listed routines must outlive the registry.
const RecompSiteRoutine *s_routines[kRegistryCapacity];
uint32_t s_routine_count = 0;

// Each routine adds at most one entry, so this array can never outgrow the registry.
uint32_t s_handed_over[kRegistryCapacity];  // sorted entry addresses

// Every enumerator has a case; the final return is reached only for a value outside the
// enumeration.
uint8_t opcode_of(RecompSiteForm form) {
  switch (form) {
    case RecompSiteForm::kJsr:
      return 0x20;
    case RecompSiteForm::kJsl:
      return 0x22;
    case RecompSiteForm::kIndexedCall:
      return 0xFC;
    case RecompSiteForm::kJmp:
      return 0x4C;
    case RecompSiteForm::kJml:
      return 0x5C;
    case RecompSiteForm::kIndexedJump:
      return 0x7C;
  }
  return 0;
}

bool is_long(RecompSiteForm form) { return form == RecompSiteForm::kJsl || form == RecompSiteForm::kJml; }

// The image byte at a 24-bit address, through the cartridge's own mapping;
// false where no image byte is mapped.
bool image_byte(Cart *cart, uint32_t addr24, uint8_t &value) {
  const uint8_t *p = cart_getRomPtr(cart, uint8_t(addr24 >> 16), uint16_t(addr24));
  if (!p) return false;
  value = *p;
  return true;
}

bool site_matches(Cart *cart, const RecompSite &site) {
  uint8_t bytes[4];
  // Long forms are an opcode plus a 24-bit operand; the others carry a 16-bit operand.
  const uint32_t length = is_long(site.form) ? 4 : 3;
  for (uint32_t i = 0; i < length; ++i) {
    // Offsets wrap within the bank: a site at $01FFFE reads $01FFFE, $01FFFF, then $010000.
    const uint32_t addr = (site.site24 & 0xFF0000) | ((site.site24 + i) & 0xFFFF);
    // A site whose bytes are not all mapped counts as a mismatch.
    if (!image_byte(cart, addr, bytes[i])) return false;
  }
  if (bytes[0] != opcode_of(site.form)) return false;
  if (site.operand24 == kRecompSiteAnyOperand) return true;
  // Operands are little-endian: the bytes 22 56 34 12 give $123456.
  uint32_t operand = uint32_t(bytes[1]) | uint32_t(bytes[2]) << 8;
  if (length == 4) return (operand | uint32_t(bytes[3]) << 16) == site.operand24;
  // Short forms compare only the low 16 bits of operand24; its bank byte is ignored.
  return operand == (site.operand24 & 0xFFFF);
}

}  // namespace

int recomp_site_check_register(const RecompSiteRoutine *routine) {
  if (s_routine_count == kRegistryCapacity) return 0;
  s_routines[s_routine_count++] = routine;
  return 1;
}

uint32_t recomp_site_check_run() {
  // Clears the previous result first, so a second run does not append duplicates.
  recomp_site_check_reset();
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  // With no cartridge, nothing is handed over and no summary line is printed.
  if (!cart) return 0;
  // Read at every run: one line per routine only when asked, so that an
  // image of another revision does not bury the start-up in hundreds.
  const char *list_switch = std::getenv("TARVIX_SITE_CHECK_LIST");
  // Listing is on when the variable is set, is not empty and does not start with '0'.
  const bool list = list_switch && *list_switch && *list_switch != '0';
  uint32_t sites = 0;
  for (uint32_t i = 0; i < s_routine_count; ++i) {
    const RecompSiteRoutine &routine = *s_routines[i];
    // Counts all of a routine's sites, including any after its first mismatch.
    sites += routine.count;
    for (uint32_t k = 0; k < routine.count; ++k) {
      if (site_matches(cart, routine.sites[k])) continue;
      if (list)
        std::fprintf(stderr, "[recomp] site check failed: %s at $%06X\n", routine.name, routine.sites[k].site24);
      // The break stops at the first mismatch, so a routine's entry is added at most once.
      s_handed_over[g_recomp_handed_over_count++] = routine.entry24;
      break;
    }
  }
  // The sort is needed for the binary search; two routines with the same entry leave equal
  // neighbours, which the search still finds.
  std::sort(s_handed_over, s_handed_over + g_recomp_handed_over_count);
  if (g_recomp_handed_over_count == 0) {
    std::fprintf(stderr, "[recomp] site check: all %u routines (%u call sites) match the image\n", s_routine_count,
                 sites);
  } else {
    std::fprintf(stderr, "[recomp] site check: %u of %u routines (%u call sites) differ from the image and run interpreted%s\n",
                 g_recomp_handed_over_count, s_routine_count, sites, list ? "" : "; TARVIX_SITE_CHECK_LIST=1 lists them");
  }
  return g_recomp_handed_over_count;
}

bool recomp_site_check_site_holds(const RecompSite &site) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  return cart && site_matches(cart, site);
}

bool recomp_site_check_handed_over(uint32_t entry24) {
  return std::binary_search(s_handed_over, s_handed_over + g_recomp_handed_over_count, entry24);
}

// Only the count is cleared; the registered lists stay.
void recomp_site_check_reset() { g_recomp_handed_over_count = 0; }

uint32_t recomp_site_check_routine_count() { return s_routine_count; }

const RecompSiteRoutine *recomp_site_check_routine_at(uint32_t index) {
  return index < s_routine_count ? s_routines[index] : nullptr;
}
