/*
 * Resolves 24-bit guest targets to translated routines, routes misses to the interpreter tier, and
 * keeps the registry of program modules that supply the routines. Lookups binary-search an
 * address-sorted dispatch table, either the built-in one or the one installed by
 * cpu_select_program, and take the variant for the live m and x. A work-RAM routine runs only
 * while an FNV-1a hash of its live bytes matches its guard record. A target with no usable routine
 * may borrow its mirror bank's entry when the cartridge maps both banks to the same ROM byte.
 * Selecting a module installs its tables, so selection must come before dispatch for its routines
 * to be found.
 */
#include "runtime/program_module.h"

#include <cstring>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/interp_tier.h"
#include "base/sha256.h"
#include "runtime/tier2_capture.h"

// Counts dispatches that entered a translated routine. g_dispatch_found0 counts the ones that went
// to the interpreter or found nothing.
uint64_t g_dispatch_found1 = 0;
uint64_t g_dispatch_found0 = 0;

namespace {

constexpr uint32_t kAddrMask = 0xFFFFFF;
constexpr uint32_t kMirrorBankBit = 0x800000;
constexpr uint32_t kFnvBasis = 0x811C9DC5;
constexpr uint32_t kFnvPrime = 16777619;
// Marks a return dispatch that has no calling site.
constexpr uint32_t kNoSite = 0xFFFFFF;

// Active tables; a null dispatch pointer means the built-in ones.
const DispatchEntry *s_dispatch = nullptr;
uint32_t s_dispatch_count = 0;
const RamRoutineGuard *s_guards = nullptr;
uint32_t s_guard_count = 0;

// An empty table for a program with nothing translated.
constexpr DispatchEntry kNoRoutines[1] = {};

// Holds registered modules in registration order; only the first s_module_count slots are set.
const ProgramModule *s_modules[kProgramModuleCapacity];
uint32_t s_module_count = 0;
const ProgramModule *s_active_module = nullptr;

// Refusal counts of the RAM guard per address, for its rate-limited reports.
// Addresses beyond the table share one count.
constexpr int kGuardReportSlots = 32;
// One tracked address and how many times its guard refused it.
struct GuardRefusals {
  uint32_t addr;
  uint64_t count;
};
GuardRefusals s_guard_refusals[kGuardReportSlots];
// Slots fill in first-refusal order and are never freed.
int s_guard_refusal_slots = 0;
uint64_t s_untracked_guard_refusals = 0;

uint8_t bank_of(uint32_t target) { return static_cast<uint8_t>(target >> 16); }
uint16_t offset_of(uint32_t target) { return static_cast<uint16_t>(target); }
// Banks $7E and $7F are work RAM, and only targets there are checked against guards.
bool in_wram_bank(uint32_t target) { return bank_of(target) == 0x7E || bank_of(target) == 0x7F; }

// Indexes an entry's four variants: m 1 with x 0 gives 2.
uint8_t variant_index(const CpuState *cpu) { return static_cast<uint8_t>(((cpu->m << 1) | cpu->x) & 3); }

// Tables are sorted by address; an exact match ends the search.
template <typename Record>
const Record *bisect(const Record *table, uint32_t count, uint32_t target) {
  // A null table or a count of 0 finds nothing. Among duplicate addresses, whichever the halving
  // reaches first is returned.
  if (!table) return nullptr;
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const uint32_t addr = table[middle].addr;
    if (addr == target) return &table[middle];
    if (addr < target) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

const DispatchEntry *find_entry(uint32_t target) {
  if (!s_dispatch) return bisect(g_dispatch_table, g_dispatch_table_count, target);
  return bisect(s_dispatch, s_dispatch_count, target);
}

const RamRoutineGuard *find_guard(uint32_t target) {
  // Guards follow s_dispatch, not s_guards, so a selected program without guards finds none even
  // though built-in guards exist.
  if (!s_dispatch) return bisect(g_ram_routine_guards, g_ram_routine_guard_count, target);
  return bisect(s_guards, s_guard_count, target);
}

// One 32-bit FNV-1a round: xor the byte in, then multiply by the prime modulo 2^32.
uint32_t fnv1a_step(uint32_t hash, uint8_t byte) { return (hash ^ byte) * kFnvPrime; }

// Reports print on an address's 1st, 2nd, 4th and 8th refusal and so on, so a looping refusal logs
// only about log2 of its count lines.
bool is_power_of_two(uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Counts a refusal of target and returns its count.
uint64_t count_guard_refusal(uint32_t target) {
  for (int i = 0; i < s_guard_refusal_slots; ++i) {
    if (s_guard_refusals[i].addr == target) return ++s_guard_refusals[i].count;
  }
  // Once all 32 slots are taken, every new address shares this counter, so their reports follow
  // the combined count.
  if (s_guard_refusal_slots == kGuardReportSlots) return ++s_untracked_guard_refusals;
  s_guard_refusals[s_guard_refusal_slots++] = {target, 1};
  return 1;
}

// The guard of a work-RAM target: true refuses its translated body. The live
// bytes are read through the bus, as the guest would read them.
bool ram_guard_blocks(CpuState *cpu, uint32_t target) {
  if (!in_wram_bank(target)) return false;
  const RamRoutineGuard *guard = find_guard(target);
  uint32_t hash = kFnvBasis;
  if (guard) {
    const uint8_t bank = bank_of(target);
    const uint16_t start = offset_of(target);
    // Hashes guard->length bytes, with the offset wrapping within the bank: a body at $7EFFFE of
    // length 4 reads $7EFFFE, $7EFFFF, $7E0000 and $7E0001.
    for (uint32_t i = 0; i < guard->length; ++i) {
      hash = fnv1a_step(hash, cpu_read8(cpu, bank, static_cast<uint16_t>(start + i)));
    }
    if (hash == guard->fnv1a) return false;
  }
  // Every refusal is counted, including those not reported, and a missing guard record always
  // refuses.
  const uint64_t refusals = count_guard_refusal(target);
  if (!is_power_of_two(refusals)) return true;
  if (guard) {
    std::fprintf(stderr,
                 "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected FNV %08X, got "
                 "%08X); running interpreter floor [x%llu]\n",
                 target, guard->fnv1a, hash, static_cast<unsigned long long>(refusals));
  } else {
    std::fprintf(stderr,
                 "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running interpreter "
                 "floor [x%llu]\n",
                 target, static_cast<unsigned long long>(refusals));
  }
  return true;
}

RecompFunc lookup_exact(CpuState *cpu, uint32_t target) {
  const DispatchEntry *entry = find_entry(target);
  if (!entry) return nullptr;
  const RecompFunc routine = entry->variant[variant_index(cpu)];
  // The guard is consulted only when the live variant has a routine, so an absent variant never
  // counts a refusal.
  if (routine && in_wram_bank(target) && ram_guard_blocks(cpu, target)) return nullptr;
  return routine;
}

// Below $8000 and in banks with bit 6 set the two halves of the bus differ.
bool mirrorable(uint32_t target) { return (target & 0x400000) == 0 && offset_of(target) >= 0x8000; }

// The mirror bank may stand in only when the cartridge shows the same ROM
// byte through both banks (or there is no cartridge to ask).
bool mirror_maps_same_rom(uint32_t target) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart) return true;
  const uint8_t *here = cart_getRomPtr(cart, bank_of(target), offset_of(target));
  const uint8_t *there = cart_getRomPtr(cart, bank_of(target ^ kMirrorBankBit), offset_of(target));
  // Both banks must resolve to the same non-null host byte; two null pointers do not match.
  return here && here == there;
}

// The table is searched first: most targets have no mirror entry, and the
// cartridge's map is the dearer question.
const DispatchEntry *find_mirror_entry(uint32_t target) {
  if (!mirrorable(target)) return nullptr;
  const DispatchEntry *entry = find_entry(target ^ kMirrorBankBit);
  // Work-RAM targets never reach this check, because banks $7E and $7F have bit 6 set.
  return entry && mirror_maps_same_rom(target) ? entry : nullptr;
}

// The exact routine, else the mirror's (which no RAM guard concerns).
RecompFunc lookup(CpuState *cpu, uint32_t target) {
  if (const RecompFunc routine = lookup_exact(cpu, target)) return routine;
  const DispatchEntry *mirror = find_mirror_entry(target);
  return mirror ? mirror->variant[variant_index(cpu)] : nullptr;
}

uint32_t enter_at_return(CpuState *cpu, RecompFunc routine, uint32_t target) {
  ++g_dispatch_found1;
  // host_return_valid carries the number of return bytes the caller pushed. A return dispatch
  // pushed none, hence 0.
  cpu->host_return_valid = 0;
  cpu->PB = bank_of(target);
  return routine(cpu);
}

uint32_t interpret_at_return(CpuState *cpu, uint32_t target, uint16_t s_after, uint32_t site) {
  ++g_dispatch_found0;
  cpu->host_return_valid = 0;
  cpu->PB = bank_of(target);
  return interp_tier_dispatch_popped_return(cpu, target, site, s_after);
}

}  // namespace

int cpu_dispatch_has_entry(CpuState *cpu, uint32_t target) { return lookup(cpu, target & kAddrMask) ? 1 : 0; }

uint32_t cpu_dispatch_call_pc(CpuState *cpu, uint32_t target, uint32_t site) {
  // Pushes the address JSR leaves, the last byte of the three-byte call, always into bank 0. Site
  // $8123 pushes $8125: high byte $81 at S, low byte $25 at S-1, then S drops by 2.
  const uint16_t return_addr = static_cast<uint16_t>(site + 2);
  cpu_write8(cpu, 0x00, cpu->S, static_cast<uint8_t>(return_addr >> 8));
  cpu_write8(cpu, 0x00, static_cast<uint16_t>(cpu->S - 1), static_cast<uint8_t>(return_addr));
  cpu->S = static_cast<uint16_t>(cpu->S - 2);
  target &= kAddrMask;
  if (const RecompFunc routine = lookup(cpu, target)) {
    ++g_dispatch_found1;
    // Matches the two bytes pushed above.
    cpu->host_return_valid = 2;
    return routine(cpu);
  }
  ++g_dispatch_found0;
  return interp_tier_run_call(cpu, target, site);
}

uint32_t cpu_dispatch_call_pc_pushed(CpuState *cpu, uint32_t target, uint32_t site, uint8_t hrv,
                                     uint32_t *out_return_pc) {
  target &= kAddrMask;
  if (const RecompFunc routine = lookup(cpu, target)) {
    ++g_dispatch_found1;
    // The caller has already pushed the hrv return bytes, so nothing is pushed here.
    cpu->host_return_valid = hrv;
    return routine(cpu);
  }
  ++g_dispatch_found0;
  return interp_tier_run_call_frame(cpu, target, site, hrv, out_return_pc);
}

uint32_t cpu_dispatch_pc_paired(CpuState *cpu, uint32_t target, uint8_t hrv) {
  const RecompFunc routine = lookup(cpu, target & kAddrMask);
  // There is no interpreter fallback: a miss returns 0 and changes only the miss count.
  if (!routine) {
    ++g_dispatch_found0;
    return 0;
  }
  ++g_dispatch_found1;
  cpu->host_return_valid = hrv;
  return routine(cpu);
}

uint32_t cpu_dispatch_pc_from(CpuState *cpu, uint32_t target, uint16_t s_after, uint32_t site) {
  target &= kAddrMask;
  // The lookup is spelled out so that, after a refused routine, the code still knows the exact
  // entry exists.
  const uint8_t variant = variant_index(cpu);
  const DispatchEntry *entry = find_entry(target);
  if (entry) {
    const RecompFunc routine = entry->variant[variant];
    // The exact routine wins unless its variant is missing or the guard refuses it. A refusal is
    // counted and may be reported.
    if (routine && !(in_wram_bank(target) && ram_guard_blocks(cpu, target))) {
      return enter_at_return(cpu, routine, target);
    }
  }
  // A mirror entry without the live variant sends the target to the interpreter instead of falling
  // further.
  if (const DispatchEntry *mirror = find_mirror_entry(target)) {
    if (mirror->variant[variant]) return enter_at_return(cpu, mirror->variant[variant], target);
    return interpret_at_return(cpu, target, s_after, site);
  }
  // The exact entry exists but its variant is missing or guarded, so the interpreter runs the
  // body.
  if (entry) return interpret_at_return(cpu, target, s_after, site);
  // No entry point there: the target is a return point inside the code that
  // called us (translated or interpreted), which carries on by itself once the
  // return reads as a plain one. Running it here would run it twice. The
  // coverage capture still learns of the target, so the return is not silent.
  tier2_discover(site, target, static_cast<uint8_t>((cpu->e << 2) | variant), kTier2KindIndirectDispatch, 0);
  ++g_dispatch_found0;
  // S becomes s_after, the level left by the return's pop.
  cpu->S = s_after;
  cpu->PB = bank_of(target);
  return 0;
}

uint32_t cpu_dispatch_pc(CpuState *cpu, uint32_t target, uint16_t s_after) {
  return cpu_dispatch_pc_from(cpu, target, s_after, kNoSite);
}

uint8_t cpu_dispatch_inline_arg_bytes(uint32_t target) {
  target &= kAddrMask;
  const DispatchEntry *entry = find_entry(target);
  if (!entry) entry = find_mirror_entry(target);
  return entry ? entry->inline_arg_bytes : 0;
}

const char *cpu_dispatch_entry_reason(uint32_t target, uint8_t variant) {
  target &= kAddrMask;
  const DispatchEntry *entry = find_entry(target);
  if (!entry) entry = find_mirror_entry(target);
  if (!entry) return "missing_entry";
  if (!entry->variant[variant & 3]) return "missing_exact_variant";
  // Outside work RAM, as with a matching hash below, a routine exists and the decision is left to
  // the caller's policy.
  if (!in_wram_bank(target)) return "compiled_entry_available_check_policy";
  const RamRoutineGuard *guard = find_guard(target);
  if (!guard) return "ram_guard_missing";
  // A probe must not disturb the bus: read work RAM directly.
  const uint32_t bank_base = static_cast<uint32_t>(bank_of(target) - 0x7E) << 16;
  // Unlike ram_guard_blocks, the probe counts no refusal and prints nothing.
  uint32_t hash = kFnvBasis;
  for (uint32_t i = 0; i < guard->length; ++i) {
    hash = fnv1a_step(hash, g_ram[bank_base | static_cast<uint16_t>(offset_of(target) + i)]);
  }
  return hash == guard->fnv1a ? "compiled_entry_available_check_policy" : "ram_guard_mismatch";
}

void cpu_dispatch_found_totals(uint64_t *hits, uint64_t *misses) {
  if (hits) *hits = g_dispatch_found1;
  if (misses) *misses = g_dispatch_found0;
}

// The dispatch log is disabled: no events are kept, so the count is 0 and every lookup gives null.
int cpu_dispatch_log_count() { return 0; }

const DispatchLogEvent *cpu_dispatch_log_at(int) { return nullptr; }

void CpuDispatchLogDumpJson(FILE *out) {
  if (!out) return;
  // Writes a fixed member with a trailing comma, so the caller must place it inside an enclosing
  // JSON object.
  std::fputs("  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n", out);
}

void cpu_select_program(const DispatchEntry *dispatch, uint32_t count, const RamRoutineGuard *guards,
                        uint32_t guard_count) {
  s_dispatch = dispatch;
  // A null dispatch table drops the count and the guards and returns lookups to the built-in
  // tables. Guards given without a dispatch table are ignored.
  s_dispatch_count = dispatch ? count : 0;
  s_guards = dispatch ? guards : nullptr;
  s_guard_count = dispatch && guards ? guard_count : 0;
}

// A non-null empty table blocks the fall-back to the built-in tables, so every lookup misses and
// all code is interpreted.
void cpu_select_interpreted_program() { cpu_select_program(kNoRoutines, 0, nullptr, 0); }

int cpu_aot_rom_mapping_matches(uint32_t target, uint32_t start, uint32_t len) {
  if (len < 1 || len > 4) return 0;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  // The sum is taken in 64 bits so a start near the top of the 32-bit range cannot wrap past
  // romSize.
  if (!cart || uint64_t{start} + len > cart->romSize) return 0;
  for (uint32_t i = 0; i < len; ++i) {
    const uint32_t addr = (target + i) & kAddrMask;
    // Each byte must map to the very same ROM byte, not just an equal value: target $808000 with
    // start 0 and len 3 checks that $808000 to $808002 map to rom+0 to rom+2.
    if (cart_getRomPtr(cart, bank_of(addr), offset_of(addr)) != cart->rom + start + i) return 0;
  }
  return 1;
}

int snes_program_module_register(const ProgramModule *module) {
  // Modules are kept by pointer, so each must outlive its registration. A refusal prints a message
  // and returns 0.
  if (!module || !module->id || !module->id[0]) {
    std::fprintf(stderr, "[program-module] refusing a module with no id\n");
    return 0;
  }
  // The first module registered under an id keeps it.
  if (snes_program_module_find(module->id)) {
    std::fprintf(stderr,
                 "[program-module] duplicate module id '%s' -- two generated trees claim the same identity; the "
                 "second is ignored\n",
                 module->id);
    return 0;
  }
  // Nothing can be unregistered, so the fixed capacity bounds registrations for the process.
  if (s_module_count == kProgramModuleCapacity) {
    std::fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n", kProgramModuleCapacity,
                 module->id);
    return 0;
  }
  s_modules[s_module_count++] = module;
  return 1;
}

uint32_t snes_program_module_count() { return s_module_count; }

const ProgramModule *snes_program_module_at(int index) {
  if (index < 0 || static_cast<uint32_t>(index) >= s_module_count) return nullptr;
  return s_modules[index];
}

const ProgramModule *snes_program_module_find(const char *id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < s_module_count; ++i) {
    if (std::strcmp(s_modules[i]->id, id) == 0) return s_modules[i];
  }
  return nullptr;
}

int snes_program_module_rom_matches(const ProgramModule *module, const uint8_t *rom, size_t size) {
  if (!module || !rom || size == 0) return 0;
  // A rom_size of 0 skips the size check and leaves only the digest.
  if (module->rom_size != 0 && module->rom_size != size) return 0;
  uint8_t digest[kSha256DigestSize];
  // Hashes the whole image with SHA-256 and compares the digest byte for byte with the module's
  // stored one.
  sha256_compute(rom, size, digest);
  return std::memcmp(digest, module->rom_sha256, kSha256DigestSize) == 0 ? 1 : 0;
}

void snes_program_module_select(const ProgramModule *module) {
  s_active_module = module;
  if (module) {
    cpu_select_program(module->dispatch, module->dispatch_count, module->guards, module->guard_count);
  } else {
    // With no module, lookups go back to the built-in tables.
    cpu_select_program(nullptr, 0, nullptr, 0);
  }
}

const ProgramModule *snes_program_module_active() { return s_active_module; }
