/*
 * Keeps the interpreter's diagnostic history and per-address policy tables. Control transfers go
 * into an edge ring, where a repeat of one of the latest records only adds to its count; dumps
 * print the latest steps, edges and resume-ring records. Pre-opcode hooks are kept per address,
 * and a hook can redirect the interpreter by calling the redirect setter while it runs. An address
 * list is read from a file once, on first query, sorted, and then searched to deny translated
 * nodes. The module also keeps a short list of bounce exclusions and a three-valued scheduler
 * policy.
 */
#include "runtime/interp_bridge_diag.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/util.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/interp_bridge_deadline.h"

// Indexed by count masked by kInterpEdgeRingSize - 1; each count only grows.
InterpEdge g_interp_edges[kInterpEdgeRingSize];
uint64_t g_interp_edges_n = 0;
InterpRecentStep g_itrace_recent[kInterpRecentRingSize];
uint64_t g_itrace_recent_n = 0;

int g_interp_pre_opcode_hook_count = 0;

namespace {

constexpr uint32_t kAddrMask = 0xFFFFFF;
// Hooks and exclusions compare addresses without the bank's top bit, so the
// FastROM mirror banks meet.
constexpr uint32_t kMirrorAddrMask = 0x7FFFFF;
// A repeat of one of this many latest edges only counts.
constexpr uint64_t kEdgeMergeWindow = 8;
// 2^6 = 64 hint slots, chosen by the top 6 bits of the mixed value.
constexpr int kEdgeHintBits = 6;
constexpr int kBounceExclusionCapacity = 16;
// The number of resume records that the combined dump always shows.
constexpr int kResumeRecordsInRecentDump = 64;
// The number of latest steps a bail dump prints as the spin.
constexpr int64_t kItraceSpinSteps = 48;
constexpr size_t kInterpTargetsInitialRoom = 256;
// A line of the interpreter-target file holds one address: one this long or longer is refused.
constexpr int kInterpTargetLineSize = 64;

// The hook table's address keys have the bank's top bit cleared, so mirrored banks share a key.
struct PreOpcodeHookSlot {
  uint32_t addr;  // 23 bits
  InterpPreOpcodeHook hook;
};
PreOpcodeHookSlot s_pre_opcode_hooks[kPreOpcodeHookCapacity];
// The index of the latest record per hash of (from, to, kind), so a loop's
// repeated edges skip the window scan. Only a guess: checked before use.
uint64_t s_edge_hints[1 << kEdgeHintBits];
bool s_pre_opcode_table_full_reported = false;
bool s_pre_opcode_redirect_valid = false;
uint32_t s_pre_opcode_redirect_pc24 = 0;

std::vector<uint32_t> s_interp_file_targets;  // sorted
bool s_interp_file_targets_loaded = false;

uint32_t s_lle_bounce_exclusions[kBounceExclusionCapacity];
int s_lle_bounce_exclusion_count = 0;

// -1 until set; the setter stores only -1, 0 or 1.
int s_scheduler_aot_policy = -1;

FILE *or_stderr(FILE *out) { return out ? out : stderr; }

// How many of the held records a dump of n shows.
uint64_t records_to_show(int n, uint64_t total, uint64_t capacity) {
  // A dump of n <= 0 shows every held record. With total 5000 and capacity 1024, n = 10 shows 10
  // and n = 0 shows 1024.
  const uint64_t held = std::min(total, capacity);
  return n <= 0 ? held : std::min<uint64_t>(static_cast<uint64_t>(n), held);
}

// An unsigned hexadecimal number at the start of a line (after blanks, "0x"
// allowed); false when the line has no digits there.
bool parse_hex_line(const char *line, uint32_t *value) {
  const auto hex_digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (*line == ' ' || *line == '\t') ++line;
  // "0x" is skipped only when a hex digit follows, so "0" or "0xg" read as 0.
  if (line[0] == '0' && (line[1] == 'x' || line[1] == 'X') && hex_digit(line[2]) >= 0) line += 2;
  if (hex_digit(*line) < 0) return false;
  uint32_t result = 0;
  // Reading stops at the first non-digit, so a trailing comment is fine. Extra leading digits
  // shift out and the mask keeps 24 bits: "12345678" gives $345678.
  for (int digit; (digit = hex_digit(*line)) >= 0; ++line) result = (result << 4) | static_cast<uint32_t>(digit);
  *value = result & kAddrMask;
  return true;
}

// Installed before main() so the write log's halt can always show the history.
[[maybe_unused]] const bool s_dump_hook_installed = (itrace_install_dump_hook(), true);

}  // namespace

namespace {

uint64_t &edge_hint(uint32_t from, uint32_t to, uint8_t kind) {
  // Multiplicative hashing spreads from, to and kind into the top bits that pick the slot.
  const uint32_t mixed = (from ^ to << 1 ^ kind) * 0x9E3779B1u;
  return s_edge_hints[mixed >> (32 - kEdgeHintBits)];
}

bool edge_is(const InterpEdge &edge, uint32_t from, uint32_t to, uint8_t kind) {
  return edge.to == to && edge.from == from && edge.kind == kind;
}

}  // namespace

void interp_edge_note(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s) {
  from &= kAddrMask;
  to &= kAddrMask;
  const uint64_t total = g_interp_edges_n;
  // Only the last 8 records are searched (fewer when fewer exist), so a repeat farther back starts
  // a new record.
  const uint64_t window = std::min(total, kEdgeMergeWindow);
  uint64_t &hint = edge_hint(from, to, kind);
  // A record is only added when the window holds no match, so the window
  // holds at most one: a hinted record in it that matches is the one the
  // scan would find.
  uint64_t found = UINT64_MAX;
  // The hint is used only if it still lies in the window and its record matches exactly, because
  // another edge may share its slot.
  if (hint < total && total - hint <= window && edge_is(g_interp_edges[hint & (kInterpEdgeRingSize - 1)], from, to, kind)) {
    found = hint;
  } else {
    for (uint64_t back = 1; back <= window; ++back) {
      if (edge_is(g_interp_edges[(total - back) & (kInterpEdgeRingSize - 1)], from, to, kind)) {
        found = total - back;
        break;
      }
    }
  }
  if (found != UINT64_MAX) {
    InterpEdge &edge = g_interp_edges[found & (kInterpEdgeRingSize - 1)];
    // The count saturates rather than wrapping.
    if (edge.count != UINT32_MAX) ++edge.count;
    edge.last_frame = static_cast<uint32_t>(snes_frame_counter);
    hint = found;
    return;
  }
  // A new record starts with a count of 1, and the hint points at it for the next repeat.
  hint = total;
  g_interp_edges[total & (kInterpEdgeRingSize - 1)] = {
      from, to, static_cast<uint32_t>(snes_frame_counter), static_cast<uint32_t>(snes_frame_counter), 1, s, kind, opcode};
  g_interp_edges_n = total + 1;
}

uint64_t interp_bridge_edge_total() { return g_interp_edges_n; }

int interp_bridge_edge_capacity() { return kInterpEdgeRingSize; }

int interp_bridge_edge_get(uint64_t index, InterpEdge *out) {
  // Holds the same rule as the resume ring. A null out still returns 1, so the call also tests
  // whether the index is held.
  if (index >= g_interp_edges_n || g_interp_edges_n - index > kInterpEdgeRingSize) return 0;
  if (out) *out = g_interp_edges[index & (kInterpEdgeRingSize - 1)];
  return 1;
}

const char *interp_bridge_edge_kind_name(int kind) {
  static const char *const kNames[] = {"branch", "jump", "call", "return", "vector", "external", "aot_call", "entry"};
  // Kinds from kInterpEdgeBranch to kInterpEdgeEntry index the table at kind minus one; any other
  // kind reads "?".
  return kind >= kInterpEdgeBranch && kind <= kInterpEdgeEntry ? kNames[kind - 1] : "?";
}

void interp_bridge_dump_recent_steps(int n, FILE *out) {
  out = or_stderr(out);
  const uint64_t shown = records_to_show(n, g_itrace_recent_n, kInterpRecentRingSize);
  std::fprintf(out, "[interp_recent] last %d interp steps (of %llu total):\n", static_cast<int>(shown),
               static_cast<unsigned long long>(g_itrace_recent_n));
  for (uint64_t i = g_itrace_recent_n - shown; i < g_itrace_recent_n; ++i) {
    const InterpRecentStep &step = g_itrace_recent[i & (kInterpRecentRingSize - 1)];
    std::fprintf(out, "  f%-6d $%06X op=%02X sp=%04X\n", static_cast<int>(step.frame), step.pc, step.opcode, step.s);
  }
}

void interp_bridge_dump_recent_edges(int n, FILE *out) {
  out = or_stderr(out);
  const uint64_t shown = records_to_show(n, g_interp_edges_n, kInterpEdgeRingSize);
  std::fprintf(out, "[interp_edges] last %d control transfers (of %llu recorded):\n", static_cast<int>(shown),
               static_cast<unsigned long long>(g_interp_edges_n));
  for (uint64_t i = g_interp_edges_n - shown; i < g_interp_edges_n; ++i) {
    const InterpEdge &edge = g_interp_edges[i & (kInterpEdgeRingSize - 1)];
    std::fprintf(out, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", static_cast<int>(edge.first_frame),
                 static_cast<int>(edge.last_frame), interp_bridge_edge_kind_name(edge.kind), edge.from, edge.to,
                 edge.opcode, edge.s, edge.count);
  }
}

void interp_bridge_dump_resume_ring(int n, FILE *out) {
  out = or_stderr(out);
  const uint64_t total = interp_bridge_resume_total();
  const uint64_t shown = records_to_show(n, total, static_cast<uint64_t>(interp_bridge_resume_capacity()));
  std::fprintf(out, "[interp_resume] last %d resume-PC writes (of %llu total):\n", static_cast<int>(shown),
               static_cast<unsigned long long>(total));
  for (uint64_t i = total - shown; i < total; ++i) {
    ResumeRingRecord record;
    if (!interp_bridge_resume_get(i, &record)) continue;
    std::fprintf(out, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", static_cast<int>(record.frame),
                 interp_bridge_resume_site_name(record.site), interp_bridge_resume_kind_name(record.kind), record.from,
                 record.to, record.s, record.bridge_depth, record.sched_depth);
  }
}

void interp_bridge_dump_recent(int n, FILE *out) {
  interp_bridge_dump_recent_steps(n, out);
  // Edges get a quarter of n once n is 4 or more, e.g. 64 steps show 16 edges; n <= 0 passes
  // through and shows all.
  interp_bridge_dump_recent_edges(n < 4 ? n : n / 4, out);
  interp_bridge_dump_resume_ring(kResumeRecordsInRecentDump, out);
}

void itrace_dump(uint32_t entry_pc, const ItraceStep *entry_path, int path_length, const ItraceStep *ring,
                 int64_t total_steps) {
  std::fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%lld\n", entry_pc,
               static_cast<long long>(total_steps));
  std::fprintf(stderr, "[interp_trace] entry path:\n");
  // A null path prints no entries, and a length is clamped to 0..kItraceEntryPathSize.
  const int path_shown = entry_path ? std::clamp(path_length, 0, kItraceEntryPathSize) : 0;
  for (int i = 0; i < path_shown; ++i) {
    std::fprintf(stderr, "    [%d] $%06X op=$%02X\n", i, entry_path[i].pc, entry_path[i].opcode);
  }
  // At most 48 of the latest steps: with total 100, steps 52 to 99 are printed from the ring
  // modulo kItraceRingSize.
  const int64_t spin = ring ? std::clamp<int64_t>(total_steps, 0, kItraceSpinSteps) : 0;
  std::fprintf(stderr, "[interp_trace] last %lld steps (the spin):\n", static_cast<long long>(spin));
  for (int64_t i = total_steps - spin; i < total_steps; ++i) {
    const ItraceStep &step = ring[i % kItraceRingSize];
    std::fprintf(stderr, "    $%06X op=$%02X\n", step.pc, step.opcode);
  }
}

void itrace_install_dump_hook() { g_interp_recent_dump_hook = interp_bridge_dump_recent; }

// Several hooks may share an address. An identical (address, hook) pair is not added twice and
// still returns 1. A null hook or a full table returns 0.
int interp_bridge_add_pre_opcode_hook(uint32_t addr, InterpPreOpcodeHook hook) {
  if (!hook) return 0;
  addr &= kMirrorAddrMask;
  for (int i = 0; i < g_interp_pre_opcode_hook_count; ++i) {
    if (s_pre_opcode_hooks[i].addr == addr && s_pre_opcode_hooks[i].hook == hook) return 1;
  }
  if (g_interp_pre_opcode_hook_count == kPreOpcodeHookCapacity) return 0;
  s_pre_opcode_hooks[g_interp_pre_opcode_hook_count++] = {addr, hook};
  return 1;
}

// A null hook clears the whole table and rearms the full-table report. A non-null hook replaces
// the first hook at that address or appends one. The full-table message prints only once until the
// table is cleared.
void interp_bridge_set_pre_opcode_hook(uint32_t addr, InterpPreOpcodeHook hook) {
  if (!hook) {
    g_interp_pre_opcode_hook_count = 0;
    s_pre_opcode_table_full_reported = false;
    return;
  }
  const uint32_t key = addr & kMirrorAddrMask;
  for (int i = 0; i < g_interp_pre_opcode_hook_count; ++i) {
    if (s_pre_opcode_hooks[i].addr == key) {
      s_pre_opcode_hooks[i].hook = hook;
      return;
    }
  }
  if (g_interp_pre_opcode_hook_count == kPreOpcodeHookCapacity) {
    if (!s_pre_opcode_table_full_reported) {
      s_pre_opcode_table_full_reported = true;
      std::fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n",
                   kPreOpcodeHookCapacity, addr & kAddrMask);
    }
    return;
  }
  s_pre_opcode_hooks[g_interp_pre_opcode_hook_count++] = {key, hook};
}

void interp_bridge_pre_opcode_redirect(uint32_t addr) {
  s_pre_opcode_redirect_valid = true;
  s_pre_opcode_redirect_pc24 = addr & kAddrMask;
}


// Matching hooks run in table order until one calls the redirect setter. The flag is cleared
// before each hook, so a redirect left over from earlier is never taken. The result is true with
// the 24-bit redirect target.
bool interp_bridge_run_pre_opcode_hooks(CpuState *cpu, uint32_t pc24, uint32_t *redirect_pc24) {
  const uint32_t key = pc24 & kMirrorAddrMask;
  for (int i = 0; i < g_interp_pre_opcode_hook_count; ++i) {
    if (s_pre_opcode_hooks[i].addr != key) continue;
    s_pre_opcode_redirect_valid = false;
    s_pre_opcode_hooks[i].hook(cpu, pc24);
    if (s_pre_opcode_redirect_valid) {
      if (redirect_pc24) *redirect_pc24 = s_pre_opcode_redirect_pc24;
      return true;
    }
  }
  return false;
}

// Always 0.
int interp816_opcode_hook() { return 0; }

void ensure_interp_file_targets_loaded() {
  // Loads at most once: the loader marks the list loaded even when the path is missing or
  // unreadable, until interp_file_targets_reset.
  if (!s_interp_file_targets_loaded) interp_file_targets_load(std::getenv("TARVIX_LLE_INTERP_TARGET_FILE"));
}

void interp_file_targets_load(const char *path) {
  s_interp_file_targets_loaded = true;
  s_interp_file_targets.clear();
  // A null or empty path leaves an empty list.
  if (!path || !path[0]) return;
  size_t length = 0;
  const std::unique_ptr<char, decltype(&std::free)> text(reinterpret_cast<char *>(ReadWholeFile(path, &length)),
                                                         &std::free);
  if (!text) {
    // An unreadable path prints a message only when it names something other than a regular file;
    // other failures are silent.
    if (const char *kind = NonRegularFileKind(path))
      std::fprintf(stderr, "[interp_bridge] %s is %s, not a regular file; no interpreter targets read\n", path, kind);
    return;
  }
  std::vector<uint32_t> targets;
  TextLines lines = TextLinesOver(text.get(), length, path);
  try {
    targets.reserve(kInterpTargetsInitialRoom);
    while (const char *line = NextTextLine(&lines)) {
      // An over-long line is reported with its line number and skipped; a line without a leading
      // hex number is skipped silently.
      if (std::strlen(line) >= size_t(kInterpTargetLineSize)) {
        std::fprintf(stderr, "[interp_bridge] %s:%d: line longer than %d characters; ignored\n", path, lines.number,
                     kInterpTargetLineSize - 1);
        continue;
      }
      uint32_t value;
      if (!parse_hex_line(line, &value)) continue;
      // Capacity is doubled here, so running out of memory shows up as bad_alloc inside the try
      // block.
      if (targets.size() == targets.capacity()) targets.reserve(targets.capacity() * 2);
      targets.push_back(value);
    }
  } catch (const std::bad_alloc &) {
    // Out of memory: keep what was read.
  }
  // Sorting is needed by the binary search in rtl_aot_node_denied. Duplicates are kept, which the
  // search tolerates.
  std::sort(targets.begin(), targets.end());
  s_interp_file_targets = std::move(targets);
}

void interp_file_targets_reset() {
  s_interp_file_targets_loaded = false;
  s_interp_file_targets.clear();
}

int interp_file_target_count() { return static_cast<int>(s_interp_file_targets.size()); }

int rtl_aot_node_denied(uint32_t addr) {
  ensure_interp_file_targets_loaded();
  // Compares all 24 bits, so a bank and its top-bit mirror are distinct entries here, unlike with
  // hooks and exclusions.
  return std::binary_search(s_interp_file_targets.begin(), s_interp_file_targets.end(), addr & kAddrMask) ? 1 : 0;
}

void interp_bridge_set_lle_bounce_exclusions(const uint32_t *addrs, int n) {
  // A null list or n <= 0 clears the exclusions; entries past 16 are dropped.
  s_lle_bounce_exclusion_count = addrs && n > 0 ? std::min(n, kBounceExclusionCapacity) : 0;
  for (int i = 0; i < s_lle_bounce_exclusion_count; ++i) s_lle_bounce_exclusions[i] = addrs[i] & kAddrMask;
}

int interp_bridge_lle_bounce_excluded(uint32_t target) {
  for (int i = 0; i < s_lle_bounce_exclusion_count; ++i) {
    // Stored with 24 bits but compared with the bank's top bit cleared, so $80xxxx matches
    // $00xxxx.
    if ((s_lle_bounce_exclusions[i] & kMirrorAddrMask) == (target & kMirrorAddrMask)) return 1;
  }
  return 0;
}

int interp_bridge_set_scheduler_aot_policy(int p) {
  // Any negative value becomes -1 and any nonzero value becomes 1, e.g. 7 stores 1 and -3 stores
  // -1.
  s_scheduler_aot_policy = p < 0 ? -1 : (p != 0 ? 1 : 0);
  return s_scheduler_aot_policy;
}

int interp_bridge_scheduler_aot_policy() { return s_scheduler_aot_policy; }
