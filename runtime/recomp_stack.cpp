/*
 * Keeps a shadow stack of active translated and interpreted frames in parallel per-slot arrays. A
 * push records the frame's name, the guest S, the return-address size and the matchability and
 * tail flags. Frames past the last slot are only counted, and pops use up that count before any
 * slot. The skip resolvers scan ancestor slots for an entry S or post-return S equal to the given
 * S and turn the match into a number of levels. The file also holds the one-shot tail-call
 * hand-over, the per-site count of abandoned calls and the diagnostic dumps, some of which are
 * fixed stubs.
 */
#include "runtime/recomp_stack.h"

#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "runtime/common_cpu_infra.h"

const char *g_recomp_stack[kRecompStackSlots];
int32_t g_recomp_stack_top = 0;
int32_t g_recomp_stack_overflow = 0;
uint16_t g_cpu_entry_s[kRecompStackSlots];
uint8_t g_cpu_entry_return_frame[kRecompStackSlots];
uint8_t g_cpu_entry_s_valid[kRecompStackSlots];
uint8_t g_cpu_entry_tailcall[kRecompStackSlots];
const char *g_last_recomp_func = "(none)";

// Set by cpu_tailcall_inherit_return_context and consumed once by
// cpu_take_tailcall_return_context_slow.
uint8_t g_tailcall_context_valid = 0;
uint16_t g_tailcall_entry_s = 0;
uint8_t g_tailcall_hrv = 0;

namespace {

constexpr const char *kNoFrame = "(none)";
constexpr int kAbandonSites = 256;

// Slot whose push opened the scope write log, or -1.
int s_scope_slot = -1;

// Per call site: hits, the first and latest frame counter values seen, and the latest hrv after
// normalisation.
struct AbandonSite {
  uint32_t site;
  uint64_t hits;
  uint32_t first_frame;
  uint32_t last_frame;
  uint8_t last_hrv;
};

struct AbandonTable {
  AbandonSite sites[kAbandonSites];
  int count;
  uint64_t total_hits;
  uint64_t overflowed_hits;
  // Makes the hrv==1 message print only once until the table is reset.
  bool legacy_hrv_reported;
};
AbandonTable s_abandons;

const char *or_null_text(const char *name) { return name ? name : "(null)"; }

void push_frame(const char *name, uint8_t s_valid) {
  // Updated even when the frame is only counted as overflow.
  g_last_recomp_func = name;
  if (g_recomp_stack_top >= kRecompStackSlots) {
    // Any value, even "0", turns an overflow into a dump and abort.
    if (std::getenv("TARVIX_STACK_CAP_ABORT")) {
      std::fprintf(stderr, "\n[recomp-stack-cap] next=%s depth=%d\n", or_null_text(name),
                   g_recomp_stack_top + g_recomp_stack_overflow);
      RecompStackDump();
      std::abort();
    }
    ++g_recomp_stack_overflow;
    return;
  }
  const int slot = g_recomp_stack_top++;
  const uint8_t hrv = g_cpu.host_return_valid;
  g_recomp_stack[slot] = name;
  // Only 2 or 3 are kept as return sizes; any other host_return_valid value records 0.
  g_cpu_entry_return_frame[slot] = (hrv == 2 || hrv == 3) ? hrv : 0;
  g_cpu_entry_s[slot] = g_cpu.S;
  g_cpu_entry_s_valid[slot] = s_valid;
  g_cpu_entry_tailcall[slot] = 0;
  // Only one scope log is open at a time; while one is open, later pushes do not try
  // wlog_scope_enter.
  if (s_scope_slot < 0 && wlog_scope_enter(name)) s_scope_slot = slot;
}

// How many of the slots first..top-1 are not tail frames: each such frame's
// caller consumes one level of a skip.
int non_tail_frames_from(int first) {
  int count = 0;
  for (int j = first; j < g_recomp_stack_top; ++j) count += g_cpu_entry_tailcall[j] == 0;
  return count;
}

// Skips are counted from the running routine's slot; without one (pushed past
// the last slot) no count can be trusted.
bool skip_resolution_possible() {
  // The resolvers scan from top-2, one below the running frame, so at least two live slots are
  // needed.
  return g_recomp_stack_overflow == 0 && g_recomp_stack_top >= 2 && g_recomp_stack_top <= kRecompStackSlots;
}

// TARVIX_TRAP_ANCESTOR: comma-separated name fragments; TARVIX_TRAP_ANCESTOR_FRAMES: "%d-%d".
struct AncestorTrap {
  const char *fragments = nullptr;
  bool has_range = false;
  int first = 0, last = 0;
};

const AncestorTrap &ancestor_trap() {
  // The environment is read once, on the first call; later changes have no effect.
  static const AncestorTrap trap = [] {
    AncestorTrap t;
    const char *names = std::getenv("TARVIX_TRAP_ANCESTOR");
    if (names && names[0]) t.fragments = names;
    if (const char *range = std::getenv("TARVIX_TRAP_ANCESTOR_FRAMES")) {
      // The range applies only when both numbers parse.
      t.has_range = std::sscanf(range, "%d-%d", &t.first, &t.last) == 2;
    }
    return t;
  }();
  return trap;
}

bool stack_names_contain(const char *fragments) {
  // Splits on commas and skips empty fragments. A fragment matches as a substring anywhere in any
  // live frame's name.
  for (const char *p = fragments; *p;) {
    const char *end = std::strchr(p, ',');
    const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len > 0) {
      for (int i = 0; i < g_recomp_stack_top; ++i) {
        const char *name = g_recomp_stack[i];
        if (!name) continue;
        for (const char *at = name; *at; ++at) {
          if (std::strncmp(at, p, len) == 0) return true;
        }
      }
    }
    if (!end) break;
    p = end + 1;
  }
  return false;
}

void trap_ancestor(uint16_t s_before_pop, int skip) {
  const AncestorTrap &trap = ancestor_trap();
  if (!trap.fragments) return;
  const int frame = static_cast<int>(snes_frame_counter);
  // The frame range is inclusive at both ends.
  if (trap.has_range && (frame < trap.first || frame > trap.last)) return;
  if (!stack_names_contain(trap.fragments)) return;
  std::fprintf(stderr, "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", frame, s_before_pop, g_recomp_stack_top, skip);
  recomp_dump_frame_array(stderr, s_before_pop);
}

}  // namespace

void RecompStackPush(const char *name) { push_frame(name, 1); }

void RecompStackPushInterpreter(const char *label) { push_frame(label, 0); }

const char *RecompStackPop() {
  // Overflowed frames pop first; with an empty stack and no overflow, the pop changes nothing and
  // returns "(none)".
  if (g_recomp_stack_overflow > 0) {
    --g_recomp_stack_overflow;
  } else if (g_recomp_stack_top > 0) {
    const int slot = --g_recomp_stack_top;
    // The scope log closes only when the slot that opened it pops.
    if (slot == s_scope_slot) {
      wlog_scope_exit();
      s_scope_slot = -1;
    }
  }
  // Frames past the last slot have no name kept: the deepest recorded one stands in.
  g_last_recomp_func = g_recomp_stack_top > 0 ? g_recomp_stack[g_recomp_stack_top - 1] : kNoFrame;
  return g_last_recomp_func;
}

const char *RecompStackPopYield() { return RecompStackPop(); }

void RecompStackReset() {
  if (s_scope_slot >= 0) {
    wlog_scope_exit();
    s_scope_slot = -1;
  }
  g_recomp_stack_top = 0;
  g_recomp_stack_overflow = 0;
  g_tailcall_context_valid = 0;
  g_tailcall_entry_s = 0;
  g_tailcall_hrv = 0;
  g_last_recomp_func = kNoFrame;
}

void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t hrv) {
  g_tailcall_context_valid = 1;
  g_tailcall_entry_s = entry_s;
  g_tailcall_hrv = hrv;
}

bool cpu_take_tailcall_return_context_slow(uint16_t *entry_s, uint8_t *hrv) {
  const int slot = recomp_stack_running_slot();
  // Dropping a hand-over marks the running frame unmatchable even when nothing was pending.
  if (!entry_s && slot >= 0) g_cpu_entry_s_valid[slot] = 0;
  if (!g_tailcall_context_valid) return false;
  if (entry_s) {
    *entry_s = g_tailcall_entry_s;
    if (slot >= 0) g_cpu_entry_tailcall[slot] = 1;
  }
  if (hrv) *hrv = g_tailcall_hrv;
  // One-shot: a second take without a new inherit returns false.
  g_tailcall_context_valid = 0;
  return true;
}

void cpu_tailcall_context_save(TailcallContext *out) {
  if (!out) return;
  *out = TailcallContext{g_tailcall_context_valid, g_tailcall_entry_s, g_tailcall_hrv};
}

void cpu_tailcall_context_restore(const TailcallContext *in) {
  if (!in) return;
  g_tailcall_context_valid = in->valid;
  g_tailcall_entry_s = in->entry_s;
  g_tailcall_hrv = in->hrv;
}

int cpu_resolve_ancestor_skip(uint16_t s_before_pop) {
  if (!skip_resolution_possible()) return -1;
  // Scans downward from the frame below the running one, so the innermost matching ancestor wins.
  // Example: top=5, a match at n=1, no tail frames: slots 3 and 4 count, and skip is 1+2=3.
  for (int n = g_recomp_stack_top - 2; n >= 0; --n) {
    if (g_cpu_entry_s_valid[n] == 1 && g_cpu_entry_s[n] == s_before_pop) {
      const int skip = 1 + non_tail_frames_from(n + 2);
      trap_ancestor(s_before_pop, skip);
      return skip;
    }
  }
  return -1;
}

int cpu_resolve_post_return_skip(uint16_t s_after_pop) {
  if (!skip_resolution_possible()) return -1;
  for (int i = g_recomp_stack_top - 2; i >= 0; --i) {
    // Post-return S is entry S plus the return size, wrapping at 16 bits: $01F0 with 3 gives
    // $01F3.
    const uint16_t post_return_s = static_cast<uint16_t>(g_cpu_entry_s[i] + g_cpu_entry_return_frame[i]);
    if (g_cpu_entry_s_valid[i] == 1 && post_return_s == s_after_pop) return 1 + non_tail_frames_from(i + 2);
  }
  return -1;
}

uint32_t cpu_unresolved_abandon_balanced(CpuState *cpu, uint32_t site, uint16_t entry_s, uint8_t hrv) {
  // An hrv of 1 is reported once and then treated as 0.
  if (hrv == 1) {
    if (!s_abandons.legacy_hrv_reported) {
      s_abandons.legacy_hrv_reported = true;
      std::fprintf(stderr,
                   "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) — a "
                   "host_return_valid setter still writes boolean 1; frame size unknown, restoring entry baseline "
                   "only\n",
                   site, cpu ? cpu->S : 0, entry_s);
    }
    hrv = 0;
  }
  const uint32_t frame = snes_frame_counter;
  ++s_abandons.total_hits;
  AbandonSite *found = nullptr;
  for (int i = 0; i < s_abandons.count; ++i) {
    if (s_abandons.sites[i].site == site) {
      found = &s_abandons.sites[i];
      break;
    }
  }
  if (found) {
    ++found->hits;
    found->last_frame = frame;
    found->last_hrv = hrv;
  } else if (s_abandons.count >= kAbandonSites) {
    ++s_abandons.overflowed_hits;
  } else {
    s_abandons.sites[s_abandons.count++] = AbandonSite{site, 1, frame, frame, hrv};
    std::fprintf(stderr,
                 "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler side effects "
                 "SKIPPED — authorize this dispatch)\n",
                 site, static_cast<int>(frame), entry_s, hrv);
  }
  // S becomes entry_s + hrv: $01F0 with hrv 3 gives $01F3; with hrv 0 it stays at entry_s.
  if (cpu) cpu->S = static_cast<uint16_t>(entry_s + hrv);
  return 0;
}

// Also re-arms the one-time hrv==1 message.
void cpu_unresolved_abandon_reset() { s_abandons = AbandonTable{}; }

uint32_t Unreachable() {
  std::printf("Unreachable!\n");
  // Sets the last byte of g_ram to 1.
  g_ram[sizeof g_ram - 1] = 1;
  return 0;
}

void RecompStackDump() {
  std::fprintf(stderr, "Recomp call stack (%d deep):\n", g_recomp_stack_top);
  // Lists innermost first, numbered from 0; frames counted as overflow are not shown.
  for (int i = g_recomp_stack_top - 1, n = 0; i >= 0; --i, ++n) {
    std::fprintf(stderr, "  [%d] %s\n", n, or_null_text(g_recomp_stack[i]));
  }
}

void recomp_dump_frame_array(FILE *out, uint16_t match_s) {
  if (!out) return;
  for (int i = g_recomp_stack_top - 1; i >= 0; --i) {
    // Slot indices run from 0 at the outermost frame. The MATCH mark needs a nonzero match_s equal
    // to the slot's entry S.
    std::fprintf(out, "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", i, g_cpu_entry_s[i], g_cpu_entry_return_frame[i],
                 g_recomp_stack[i] ? g_recomp_stack[i] : "?", g_cpu_entry_tailcall[i] ? " (tail)" : "",
                 i == g_recomp_stack_top - 1 ? "   <- innermost" : "",
                 (match_s != 0 && match_s == g_cpu_entry_s[i]) ? "   <== MATCH" : "");
  }
  std::fflush(out);
}

void CpuUnresolvedAbandonDumpJson(FILE *out) {
  if (!out) return;
  // Writes a member and a trailing comma, for use inside an enclosing JSON object.
  std::fprintf(out,
               "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n"
               "    \"overflowed_hits\": %llu,\n    \"sites\": [",
               static_cast<unsigned long long>(s_abandons.total_hits), s_abandons.count,
               static_cast<unsigned long long>(s_abandons.overflowed_hits));
  for (int i = 0; i < s_abandons.count; ++i) {
    const AbandonSite &site = s_abandons.sites[i];
    std::fprintf(out,
                 "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, "
                 "\"last_hrv\": %u}",
                 i ? "," : "", site.site, static_cast<unsigned long long>(site.hits),
                 static_cast<int>(site.first_frame), static_cast<int>(site.last_frame), site.last_hrv);
  }
  std::fprintf(out, "\n    ]\n  },\n");
}

// A fixed line: nothing is audited here.
void RecompStackBalDumpStderr() { std::fprintf(stderr, "=== stack-balance auditor: disabled ===\n"); }

void RecompStackBalDumpJson(FILE *out) {
  if (!out) return;
  std::fprintf(out, "  \"stack_balance\": [],\n");
  std::fprintf(out, "  \"stack_balance_disabled\": true,\n");
}

// Always returns null.
const void *recomp_snap_lookup() { return nullptr; }
