/*
 * Records which dispatch sites fall back from the fast tier, keyed by site, target, entry flags
 * and kind. Each key counts pending, observed, yielded, completed and bailed hits. Keys live in a
 * growable array found through an open-addressing lookup, beside a fixed list of work-RAM routines
 * and a hashed table of per-instruction costs. Capture is switched on by decide(), which layers
 * default, selection, config, environment and launch settings. Output goes two ways: a JSONL
 * journal line the first time a record sees each event, and whole JSON checkpoints written by the
 * periodic tick, by resets and at exit. Paths are set up lazily per session and rebuilt after an
 * identity change.
 */
#include "runtime/tier2_capture.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console/snes.h"
#include "platform/platform.h"
#include "runtime/common_cpu_infra.h"
#include "base/sha256.h"
#include "base/util.h"

// One when decide() turned capture on; the cost path reads it directly without forcing a decision.
uint32_t g_tier2_capture_active = 0;
// Grown by realloc, so pointers into it are invalid after any new record. Lookup slot value i + 1
// refers to record i.
Tier2CovRecord *g_tier2_cov = nullptr;
uint32_t g_tier2_cov_count = 0;
// Counts tuples that got no record, because the lookup could not be allocated or the records are
// at their limit.
uint64_t g_tier2_cov_overflow = 0;
uint64_t g_tier2_journal_failures = 0;
Tier2RamRoutine g_ram_routines[kTier2MaxRamRoutines];
int g_ram_routine_count = 0;
// Counts routines seen after g_ram_routines was full.
uint64_t g_ram_routine_overflow = 0;

namespace {

// Record room doubles from here: 256, 512, 1024 and so on, up to kTier2MaxRecords.
constexpr uint32_t kFirstRecordRoom = 256;
// Both table sizes are powers of two, so masking with size - 1 wraps a slot index.
constexpr uint32_t kLookupSlots = 131072;
constexpr uint32_t kCostSlots = 131072;
// A cost sample that finds neither its own slot nor a free one within 32 slots of its hash is
// dropped.
constexpr int kCostProbes = 32;
constexpr size_t kPathMax = 1024;
constexpr size_t kJournalBuffer = 64 * 1024;
constexpr uint64_t kExecutableMaxBytes = 256ull << 20;
// A checkpoint is due once more than 4 whole seconds have passed, so with whole-second stamps the
// gap is 5.
constexpr int64_t kCheckpointIntervalSeconds = 4;
constexpr uint32_t kFnvOffset = 0x811C9DC5;
constexpr uint32_t kFnvPrime = 16777619;
// Routine bytes are rechecked on each hit while fewer than 64 have been counted, and after that
// only when the count is a multiple of 256.
constexpr uint64_t kRamRecheckHits = 64;
constexpr uint64_t kRamRecheckEvery = 256;

// One slot per processor, address, entry flags and e; used marks a taken slot.
struct CostRecord {
  uint32_t address;
  uint8_t entry_flags;
  uint8_t e;
  uint8_t used;
  uint8_t processor;
  uint64_t instructions;
  uint64_t cycles;
};

// The inputs of the on/off decision and its result.
struct Decision {
  bool decided = false;
  int default_enabled = 0;
  int selection = 0;
  // config and launch are -1 when unset; only 0 or 1 overrides the lower layers.
  int config = -1;
  int launch = -1;
  int exposed = 0;
  // Names the layer that settled the last decision.
  const char *source = "default";
};

struct Identity {
  std::string rom, module = "main", program, mapper, build;
  std::string executable_digest;
};

struct Files {
  // ready means the paths of the current session are built. set_up_while_off means they were built
  // while capture was off, so no directories were made and no digest was computed.
  bool ready = false;
  bool set_up_while_off = false;
  // After a failed archive, the next manifest from the environment gets the capture id in its
  // name, so the old file is not written over.
  bool archive_failed = false;
  // Raised each time paths are built; it ends the capture id.
  unsigned session = 0;
  std::string title;  // the last title a caller named
  std::string capture_id;
  std::string manifest;
  std::string journal_path;
  std::FILE *journal = nullptr;
  bool journal_failed = false;
  bool exit_hook_installed = false;
};

struct Timing {
  bool started = false;
  int64_t last_flush = 0;
  int64_t last_checkpoint = 0;
};

Decision s_decision;
Identity s_identity;
Files s_files;
Timing s_timing;
uint64_t s_sequence = 0;
uint32_t s_record_room = 0;
std::vector<uint32_t> s_lookup;
std::vector<CostRecord> s_costs;
uint64_t s_dropped_costs = 0;
uint32_t s_tier_hits = 0;
Tier2CheckpointHook s_checkpoint_hook = nullptr;
Tier2EntryProbe s_entry_probe = nullptr;

// Indexed by site kind; kind_name prints any kind of 5 or more as the first name.
const char *kKindNames[] = {"indirect_dispatch", "indirect_goto", "bank_miss", "call_gap", "goto_gap"};
// Indexed by bits 0-1 of the entry flags.
const char *kEntryNames[] = {"M0X0", "M0X1", "M1X0", "M1X1"};

const char *kind_name(uint8_t kind) { return kind < 5 ? kKindNames[kind] : kKindNames[0]; }

// Characters below space, the double quote and the backslash become "_".
std::string sanitized(const char *text, size_t limit) {
  std::string out;
  for (const char *p = text ? text : ""; *p && out.size() < limit; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    out += (c < 0x20 || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
  }
  return out;
}

// Titles in file names: letters, digits and "-", everything else "_".
std::string file_title(const char *title) {
  // Output is capped at 79 characters, and bytes of 0x80 and above become "_". For example, "My
  // Game!" gives "My_Game_".
  if (!title) return "unknown";
  std::string out;
  for (const char *p = title; *p && out.size() < 79; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    out += (std::isalnum(c) && c < 0x80) || c == '-' ? static_cast<char>(c) : '_';
  }
  return out;
}

// An empty variable counts as unset.
const char *env_value(const char *name) {
  const char *value = std::getenv(name);
  return value && value[0] ? value : nullptr;
}

// Any value but "0" turns the journal on. set_up_paths then uses that value as the journal path.
bool journal_env_on() {
  const char *value = env_value("TARVIX_TIER2_JOURNAL");
  return value && std::strcmp(value, "0") != 0;
}

std::string hex_digest(const uint8_t *digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < kSha256DigestSize; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

void compute_executable_digest() {
  char path[kPathMax];
  if (!platform_exe_path(path, sizeof path)) return;
  size_t length = 0;
  uint8_t *bytes = ReadWholeFile(path, &length);
  if (!bytes) return;
  // An executable above 256 MiB is not hashed, and its digest stays empty.
  if (length <= kExecutableMaxBytes) {
    uint8_t digest[kSha256DigestSize];
    sha256_compute(bytes, length, digest);
    s_identity.executable_digest = hex_digest(digest);
  }
  std::free(bytes);
}

void at_exit();

int64_t wall_seconds() {
  int64_t seconds = 0;
  // Zero when the platform clock cannot be read.
  return platform_utc_seconds(&seconds) ? seconds : 0;
}

// Registers at_exit at most once per process. The flag survives tier2_capture_reset because a
// registration cannot be undone.
void install_exit_hook() {
  if (s_files.exit_hook_installed) return;
  s_files.exit_hook_installed = true;
  std::atexit(at_exit);
}

void remember_title(const char *title) {
  // A null title keeps the one remembered before.
  if (title) s_files.title = title;
}

const char *known_title() { return s_files.title.empty() ? nullptr : s_files.title.c_str(); }

// Empty paths make export_checkpoint refuse to write, and journal_failed keeps
// tier2_capture_journal from trying to open a file.
void path_failure() {
  s_files.manifest.clear();
  s_files.journal_path.clear();
  s_files.journal_failed = true;
  std::fprintf(stderr, "[coverage] cannot create capture directory/path\n");
}

void set_up_paths(const char *title) {
  remember_title(title);
  // Runs once per session, until set_up_tier2_capture_set_identity or decide() clears ready.
  if (s_files.ready) return;
  const bool on = g_tier2_capture_active != 0;
  // The digest is computed only when capture is on.
  if (on && s_identity.executable_digest.empty()) compute_executable_digest();
  s_files.journal_failed = false;
  const std::string safe_title = file_title(known_title());
  char id[256];
  // For example, title "My Game!" at clock second 1000 in process 42, first session, gives
  // "My_Game__1000_p42_s1".
  std::snprintf(id, sizeof id, "%s_%lld_p%ld_s%u", safe_title.c_str(), static_cast<long long>(wall_seconds()),
                platform_process_id(), ++s_files.session);
  s_files.capture_id = id;
  s_files.ready = true;
  s_files.set_up_while_off = !on;

  std::string manifest;
  if (const char *named = env_value("TARVIX_TIER2_MANIFEST")) {
    // For example, "out.json" after a failed archive becomes "out.json.My_Game__1000_p42_s2.json".
    manifest = s_files.archive_failed ? std::string(named) + "." + s_files.capture_id + ".json" : named;
  } else {
    std::string dir;
    if (const char *own = env_value("TARVIX_COVERAGE_DIR")) {
      dir = own;
    } else {
      const char *base = env_value("LOCALAPPDATA");
      // Without LOCALAPPDATA the directory goes under the current directory.
      dir = std::string(base ? base : ".") + "/tarvix-coverage";
    }
    const std::string title_dir = dir + "/" + safe_title;
    // Directories are made only while capture is on. A path computed while off is rebuilt when
    // capture turns on.
    if (on && (!platform_make_directory(dir.c_str()) || !platform_make_directory(title_dir.c_str()))) {
      path_failure();
      return;
    }
    manifest = title_dir + "/" + s_files.capture_id + ".json";
  }
  std::string journal;
  if (journal_env_on()) {
    journal = std::getenv("TARVIX_TIER2_JOURNAL");
  } else {
    const size_t n = manifest.size();
    // "a/b.json" gives the journal "a/b.jsonl", and "out.txt" gives "out.txt.jsonl".
    journal = n >= 5 && manifest.compare(n - 5, 5, ".json") == 0 ? manifest + "l" : manifest + ".jsonl";
  }
  // Paths of 1024 characters or more fail, the same limit export_checkpoint applies.
  if (manifest.size() >= kPathMax || journal.size() >= kPathMax) {
    path_failure();
    return;
  }
  s_files.manifest = manifest;
  s_files.journal_path = journal;
  // Quiet while off: the line is for those who capture.
  if (!on) return;
  std::fprintf(stderr, "[coverage] %s (%s); export: %s\n", "enabled", s_decision.source, manifest.c_str());
  install_exit_hook();
}

void decide() {
  const bool was_on = g_tier2_capture_active != 0;
  Decision &d = s_decision;
  d.decided = true;
  // Layers from lowest to highest: selection or default, then config, then environment, then the
  // journal variable (only when the environment did not decide), then launch. For example, config
  // 1 with TARVIX_TIER2_CAPTURE=off and launch -1 gives off from "environment".
  bool on = d.selection || d.default_enabled;
  d.source = d.selection ? "mod" : "default";
  if (d.config == 0 || d.config == 1) {
    on = d.config == 1;
    d.source = "config";
  }
  const char *env = env_value("TARVIX_TIER2_CAPTURE");
  // TARVIX_TIER2_CAPTURE wins whenever both variables are set.
  if (!env) env = env_value("TARVIX_TIER2");
  bool env_decided = false;
  // Values longer than 7 characters do not fit the lowered copy and are ignored without a message.
  if (env && std::strlen(env) <= 7) {
    char lower[8] = {};
    for (size_t i = 0; env[i]; ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(env[i])));
    const auto is = [&](const char *word) { return std::strcmp(lower, word) == 0; };
    if (is("1") || is("true") || is("on") || is("yes")) {
      on = true;
      env_decided = true;
    } else if (is("0") || is("false") || is("off") || is("no")) {
      on = false;
      env_decided = true;
    } else {
      std::fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", lower);
    }
    if (env_decided) d.source = "environment";
  }
  if (!env_decided && journal_env_on()) {
    on = true;
    d.source = "journal environment";
  }
  if (d.launch == 0 || d.launch == 1) {
    on = d.launch == 1;
    d.source = "launch";
  }
  g_tier2_capture_active = on ? 1 : 0;
  // Paths built while off are rebuilt on the next request, so directories get made and the digest
  // gets computed.
  if (on && !was_on && s_files.set_up_while_off) s_files.ready = false;
  if (!on && was_on) {
    // Turning off writes a last checkpoint through the hook and flushes the journal.
    if (s_checkpoint_hook) s_checkpoint_hook();
    if (!tier2_capture_flush()) {
      std::fprintf(stderr, "[coverage] journal flush failed\n");
      s_files.journal_failed = true;
    }
  }
}

void ensure_decided() {
  if (!s_decision.decided) decide();
}

// ---- records --------------------------------------------------------------------

uint32_t lookup_start(uint32_t site, uint32_t target, uint8_t flags, uint8_t kind) {
  // Hashes the whole key, masked to the lookup's slot range.
  return ((static_cast<uint32_t>(flags) << 8) ^ kind ^ site ^ (target * 0x9E3779B1u)) & (kLookupSlots - 1);
}

bool grow_records() {
  // When a record is added the caller still holds no reference into the array, so a move by
  // realloc is harmless here.
  if (g_tier2_cov_count < s_record_room) return true;
  if (s_record_room >= kTier2MaxRecords) return false;
  const uint32_t room = s_record_room ? s_record_room * 2 : kFirstRecordRoom;
  auto *grown = static_cast<Tier2CovRecord *>(std::realloc(g_tier2_cov, room * sizeof(Tier2CovRecord)));
  if (!grown) return false;
  g_tier2_cov = grown;
  s_record_room = room;
  return true;
}

// The index of the record, created when missing; -1 when full.
int find_or_create(uint32_t site, uint32_t target, uint8_t flags, uint8_t kind) {
  site &= 0xFFFFFF;
  target &= 0xFFFFFF;
  if (s_lookup.empty()) {
    try {
      s_lookup.assign(kLookupSlots, 0);
    } catch (const std::bad_alloc &) {
      ++g_tier2_cov_overflow;
      return -1;
    }
  }
  uint32_t slot = lookup_start(site, target, flags, kind);
  for (uint32_t probe = 0; probe < kLookupSlots; ++probe, slot = (slot + 1) & (kLookupSlots - 1)) {
    const uint32_t held = s_lookup[slot];
    // A zero slot is empty, because stored values are index + 1.
    if (held == 0) break;
    const Tier2CovRecord &r = g_tier2_cov[held - 1];
    if (r.site == site && r.target == target && r.entry_flags == flags && r.site_kind == kind)
      return static_cast<int>(held - 1);
  }
  if (!grow_records()) {
    ++g_tier2_cov_overflow;
    return -1;
  }
  // The frame counter is stored truncated to 32 signed bits.
  const int32_t frame = static_cast<int32_t>(snes_frame_counter);
  Tier2CovRecord &r = g_tier2_cov[g_tier2_cov_count];
  r = Tier2CovRecord{};
  r.site = site;
  r.target = target;
  r.entry_flags = flags;
  r.site_kind = kind;
  r.fallback_reason = tier2_capture_entry_reason(target, flags);
  r.first_frame = r.last_frame = frame;
  s_lookup[slot] = ++g_tier2_cov_count;
  return static_cast<int>(g_tier2_cov_count - 1);
}

// Each record writes one journal row per event bit: bit 1 for a counted discovery, and 1 <<
// (outcome + 1) for each outcome. Later repeats of an event only update the counts.
void journal_first(Tier2CovRecord &r, uint32_t bit) {
  if (r.journal_flags & bit) return;
  r.journal_flags |= bit;
  tier2_journal_row(r);
}

uint32_t fnv1a(const uint8_t *bytes, size_t n) {
  uint32_t hash = kFnvOffset;
  for (size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
  return hash;
}

// The routine's bytes straight from work RAM, wrapping within its bank: the
// capture must not touch the open-bus byte or the cartridge's bus view.
void read_ram_routine(uint32_t entry, uint8_t *out) {
  const uint32_t bank_base = ((entry >> 16) - 0x7E) << 16;
  for (int i = 0; i < kTier2RamRoutineBytes; ++i) out[i] = g_ram[bank_base | ((entry + i) & 0xFFFF)];
}

// ---- JSON -------------------------------------------------------------------------

void appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 1024-byte stack buffer first. Longer output is formatted again into an exact-size
// string, which needs va_start again because the first pass used up the list. A result of zero or
// an error appends nothing.
void appendf(std::string &out, const char *format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n <= 0) return;
  if (static_cast<size_t>(n) < sizeof line) {
    out.append(line, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  out.append(big.data(), static_cast<size_t>(n));
}

// Opens an object without closing it; callers append members and the closing brace. build_digest
// carries the executable digest, and generation_digest carries the digest set by
// tier2_capture_set_build_digest.
void header(std::string &out, const char *title, bool discovery) {
  remember_title(title);
  appendf(out,
          "{\"schema\":\"tarvix tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%llu,"
          "\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\","
          "\"build_digest\":\"%s\",\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
          discovery ? "discovery" : "coverage", s_files.capture_id.c_str(),
          sanitized(title ? title : "unknown", 127).c_str(), static_cast<unsigned long long>(s_sequence),
          s_identity.rom.c_str(), s_identity.module.c_str(), s_identity.program.c_str(),
          s_identity.executable_digest.c_str(), s_identity.build.c_str(), s_identity.mapper.c_str());
}

// entry_mx comes from bits 0-1 of the entry flags and emulation from bit 2.
void write_row(std::string &out, const Tier2CovRecord &r) {
  appendf(out,
               "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
               "\"site_kind\":\"%s\",\"fallback_reason\":\"%s\",\"observed_hits\":%llu,\"completed_hits\":%llu,"
               "\"yielded_hits\":%llu,\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,"
               "\"first_frame\":%d,\"last_frame\":%d}",
               r.site, r.target, kEntryNames[r.entry_flags & 3], (r.entry_flags >> 2) & 1u, kind_name(r.site_kind),
               sanitized(r.fallback_reason, 127).c_str(), static_cast<unsigned long long>(r.observed_hits),
               static_cast<unsigned long long>(r.completed_hits), static_cast<unsigned long long>(r.yielded_hits),
               static_cast<unsigned long long>(r.pending_hits), static_cast<unsigned long long>(r.bail_hits),
               static_cast<unsigned long long>(r.sequence), r.first_frame, r.last_frame);
}

void write_ram_routine(std::string &out, const Tier2RamRoutine &r) {
  // A zero likely_length writes all kTier2RamRoutineBytes bytes and terminated false.
  const int length = r.likely_length ? r.likely_length : kTier2RamRoutineBytes;
  appendf(out,
               "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%d,\"terminated\":%s,\"hash\":\"0x%08X\",\"hits\":%llu,"
               "\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
               "\"nondeterministic\":%s,\"bytes\":\"",
               r.entry, length, r.likely_length ? "true" : "false", r.hash, static_cast<unsigned long long>(r.hits),
               r.first_frame, r.first_caller, kEntryNames[r.entry_flags & 3], (r.entry_flags >> 2) & 1u,
               r.nondeterministic ? "true" : "false");
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < length && i < kTier2RamRoutineBytes; ++i) {
    out += kHex[r.bytes[i] >> 4];
    out += kHex[r.bytes[i] & 15];
  }
  out += "\"}";
}

void write_costs(std::string &out) {
  out += "\"costs\":[";
  bool first = true;
  for (const CostRecord &c : s_costs) {
    // Only taken slots are written, in table order rather than first-seen order.
    if (!c.used) continue;
    appendf(out,
                 "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":\"0x%06X\","
                 "\"entry_mx\":\"M%uX%u\",\"emulation\":%u,\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
                 first ? "" : ",", c.processor ? "sa1" : "snes_cpu", c.address, (c.entry_flags >> 1) & 1u,
                 c.entry_flags & 1u, c.e, static_cast<unsigned long long>(c.instructions),
                 static_cast<unsigned long long>(c.cycles));
    first = false;
  }
  out += "],";
}

// The closing members of a checkpoint: the dropped count, the costs and the
// completion marker.
void write_cost_members(std::string &out) {
  appendf(out, "\"dropped_cost_samples\":%llu,", static_cast<unsigned long long>(s_dropped_costs));
  write_costs(out);
  out += "\"checkpoint_complete\":true}\n";
}

// Failed journal rows, plus one when the journal could not be opened or flushed.
uint64_t journal_write_failures() { return g_tier2_journal_failures + (s_files.journal_failed ? 1 : 0); }

void write_checkpoint(std::string &out, const char *title) {
  // Each checkpoint takes its own sequence number from the counter that the records share.
  tier2_capture_next_sequence();
  header(out, title, false);
  appendf(out, "\"total_tier_hits\":%u,\"distinct_sites\":%u,\"overflowed_tuples\":%llu,\"journal_write_failures\":%llu,",
               s_tier_hits, g_tier2_cov_count, static_cast<unsigned long long>(g_tier2_cov_overflow),
               static_cast<unsigned long long>(journal_write_failures()));
  out += "\"discoveries\":[";
  // Records appear in the order they were created.
  for (uint32_t i = 0; i < g_tier2_cov_count; ++i) {
    out += i == 0 ? "\n  " : ",\n  ";
    write_row(out, g_tier2_cov[i]);
  }
  appendf(out, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[",
               static_cast<unsigned long long>(g_ram_routine_overflow));
  for (int i = 0; i < g_ram_routine_count; ++i) {
    out += i == 0 ? "\n  " : ",\n  ";
    write_ram_routine(out, g_ram_routines[i]);
  }
  out += "],";
  write_cost_members(out);
}

// The cost records alone, in the checkpoint's form.
void write_cost_checkpoint(std::string &out, const char *title) {
  tier2_capture_next_sequence();
  header(out, title, false);
  write_cost_members(out);
}

// Written beside the export, synced and renamed over it: a failure at any
// step leaves the previous export whole.
bool export_checkpoint(const char *path, void (*write)(std::string &, const char *), const char *title) {
  // Refuses while capture is off, with an empty path (as after path_failure), or with a path of
  // 1024 characters or more.
  if (!g_tier2_capture_active || !path || !path[0] || std::strlen(path) >= kPathMax) return false;
  std::string checkpoint;
  write(checkpoint, title);
  const bool ok = platform_write_file_replacing(path, checkpoint.data(), checkpoint.size());
  if (!ok) std::fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", path);
  // The journal is flushed whether or not the checkpoint was written.
  tier2_capture_flush();
  return ok;
}

bool write_all(std::FILE *file, const std::string &text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// The discovery records, their lookup, the work-RAM routines and the counters.
void empty_tables() {
  std::free(g_tier2_cov);
  g_tier2_cov = nullptr;
  s_record_room = 0;
  g_tier2_cov_count = 0;
  s_lookup.clear();
  s_lookup.shrink_to_fit();
  g_tier2_journal_failures = 0;
  g_tier2_cov_overflow = 0;
  g_ram_routine_count = 0;
  g_ram_routine_overflow = 0;
  s_tier_hits = 0;
}

void at_exit() {
  if (g_tier2_capture_active) {
    // A registered hook writes the final checkpoint in place of the default manifest. The default
    // manifest is written only once an identity is set.
    if (s_checkpoint_hook)
      s_checkpoint_hook();
    else if (tier2_capture_has_identity())
      Tier2CoverageWriteDefaultManifest(known_title());
  }
  tier2_capture_close();
}

}  // namespace

// ---- on/off decision ------------------------------------------------------------

bool tier2_capture_enabled() {
  // The decision is made on first use, so a query before any setting sees the default and
  // environment layers.
  ensure_decided();
  return g_tier2_capture_active != 0;
}

// Any config or launch value other than 0 or 1 leaves the decision to the layers below it.
void tier2_capture_configure(int exposed, int config, int launch) {
  s_decision.exposed = exposed;
  s_decision.config = config;
  s_decision.launch = launch;
  decide();
}

void tier2_capture_set_default_enabled(int enabled) {
  s_decision.default_enabled = enabled ? 1 : 0;
  decide();
}

void tier2_capture_set_selection(int selected) {
  s_decision.selection = selected ? 1 : 0;
  decide();
}

const char *tier2_capture_setting_source() {
  ensure_decided();
  return s_decision.source;
}

// Stored only; it takes no part in the decision.
int tier2_capture_exposed() { return s_decision.exposed; }

// ---- identity and files -------------------------------------------------------------

void tier2_capture_set_identity(const char *rom_sha256_hex, const char *module_id, const char *program_digest,
                                const char *mapper) {
  // Closes the journal first, so the next row opens the new session's journal.
  if (!tier2_capture_close()) std::fprintf(stderr, "[coverage] journal close failed\n");
  // An explicit manifest of an earlier identity is renamed to "<manifest>.<capture
  // id>.previous.json" before the new session can reuse its name.
  if (env_value("TARVIX_TIER2_MANIFEST") && tier2_capture_has_identity() && !s_files.manifest.empty() &&
      platform_path_exists(s_files.manifest.c_str())) {
    const std::string archived = s_files.manifest + "." + s_files.capture_id + ".previous.json";
    if (!platform_file_rename(s_files.manifest.c_str(), archived.c_str())) {
      std::fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", s_files.manifest.c_str());
      s_files.archive_failed = true;
    }
  }
  // Clearing ready gives the next path request a new capture id. Costs start over, while the
  // discovery tables are kept.
  s_files.ready = false;
  s_files.manifest.clear();
  s_files.journal_path.clear();
  s_costs.clear();
  s_costs.shrink_to_fit();
  s_dropped_costs = 0;
  // A null hash leaves rom empty, so tier2_capture_has_identity is false.
  s_identity.rom = sanitized(rom_sha256_hex, 64);
  s_identity.module = module_id ? sanitized(module_id, 127) : "main";
  s_identity.program = sanitized(program_digest, 64);
  s_identity.mapper = sanitized(mapper, 31);
}

void tier2_capture_set_build_digest(const char *digest) { s_identity.build = sanitized(digest, 64); }

bool tier2_capture_has_identity() { return !s_identity.rom.empty(); }

const char *tier2_capture_manifest_path(const char *title) {
  ensure_decided();
  set_up_paths(title);
  // The pointer stays valid only until the paths are rebuilt or cleared.
  return s_files.manifest.c_str();
}

const char *tier2_capture_journal_path(const char *title) {
  ensure_decided();
  set_up_paths(title);
  return s_files.journal_path.c_str();
}

std::FILE *tier2_capture_journal(const char *title) {
  ensure_decided();
  set_up_paths(title);
  // After a failed open the journal stays null until the next path setup resets journal_failed.
  if (s_files.journal || s_files.journal_failed || s_files.journal_path.empty()) return s_files.journal;
  const char *path = s_files.journal_path.c_str();
  s_files.journal = platform_open_output_file(path, "a");
  if (!s_files.journal) {
    const char *why = FileFailureText(path, platform_last_error());
    std::fprintf(stderr, "[coverage] cannot open journal: %s: %s\n", path, why);
    s_files.journal_failed = true;
    return nullptr;
  }
  // Rows are fully buffered and reach the disk on a flush: each new second in the tick, after each
  // checkpoint, and at close.
  std::setvbuf(s_files.journal, nullptr, _IOFBF, kJournalBuffer);
  install_exit_hook();
  return s_files.journal;
}

void tier2_capture_write_header(std::FILE *file, const char *title, bool discovery) {
  std::string out;
  header(out, title, discovery);
  std::fputs(out.c_str(), file);
}

// With no journal open, a flush counts as success.
bool tier2_capture_flush() { return !s_files.journal || std::fflush(s_files.journal) == 0; }

bool tier2_capture_close() {
  if (!s_files.journal) return true;
  const bool ok = std::fclose(s_files.journal) == 0;
  s_files.journal = nullptr;
  return ok;
}

bool tier2_capture_replace(const char *from, const char *to) { return platform_file_rename(from, to); }

void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook hook) { s_checkpoint_hook = hook; }
void tier2_capture_set_entry_probe(Tier2EntryProbe probe) { s_entry_probe = probe; }

// ---- records --------------------------------------------------------------------

int tier2_discover(uint32_t site, uint32_t target, uint8_t entry_flags, uint8_t kind, int mode) {
  if (!tier2_capture_enabled()) return -1;
  const int index = find_or_create(site, target, entry_flags, kind);
  // Any mode other than -1 only finds or creates the record. Mode -1 also counts a pending hit,
  // which a later non-observed outcome in tier2_record retires.
  if (index < 0 || mode != -1) return index;
  Tier2CovRecord &r = g_tier2_cov[index];
  r.pending_hits += 1;
  r.sequence = tier2_capture_next_sequence();
  journal_first(r, 1u);
  return index;
}

void tier2_record(uint32_t site, uint32_t target, uint8_t entry_flags, uint8_t kind, uint8_t outcome) {
  if (!tier2_capture_enabled()) return;
  const int index = find_or_create(site, target, entry_flags, kind);
  if (index < 0) return;
  Tier2CovRecord &r = g_tier2_cov[index];
  if (outcome == kTier2OutcomeObserved) {
    r.observed_hits += 1;
  } else {
    // Pending never goes below zero. Any outcome other than observed, yielded or completed counts
    // as a bail.
    if (r.pending_hits > 0) r.pending_hits -= 1;
    if (outcome == kTier2OutcomeYielded)
      r.yielded_hits += 1;
    else if (outcome == kTier2OutcomeCompleted)
      r.completed_hits += 1;
    else
      r.bail_hits += 1;
  }
  r.sequence = tier2_capture_next_sequence();
  r.last_frame = static_cast<int32_t>(snes_frame_counter);
  // Counts the target as a work-RAM routine called from the site; other banks are ignored there.
  ram_routine_note(r.target, r.site, r.entry_flags);
  journal_first(r, 1u << (outcome + 1));
}

void tier2_journal_row(const Tier2CovRecord &record) {
  std::FILE *f = tier2_capture_journal(known_title());
  // On a failed write, the stream's error is cleared so later rows can try again.
  if (f && !tier2_capture_append_discovery(f, record)) {
    ++g_tier2_journal_failures;
    std::clearerr(f);
  }
}

bool tier2_capture_append_discovery(std::FILE *file, const Tier2CovRecord &record) {
  if (!file) return false;
  std::string line;
  // Each journal line is a standalone JSON object: the discovery header, then "row", then the
  // closing brace.
  header(line, known_title(), true);
  line += "\"row\":";
  write_row(line, record);
  line += "}\n";
  return write_all(file, line);
}

void ram_routine_note(uint32_t entry, uint32_t caller, uint8_t entry_flags) {
  entry &= 0xFFFFFF;
  const uint32_t bank = entry >> 16;
  if (bank != 0x7E && bank != 0x7F) return;
  for (int i = 0; i < g_ram_routine_count; ++i) {
    Tier2RamRoutine &r = g_ram_routines[i];
    if (r.entry != entry || r.entry_flags != entry_flags) continue;
    // The check runs before the count rises, so it fires at hit counts 1 to 63, then 256, 512 and
    // so on. Once a routine is marked nondeterministic it is never checked again.
    if (!r.nondeterministic && (r.hits < kRamRecheckHits || r.hits % kRamRecheckEvery == 0)) {
      uint8_t now[kTier2RamRoutineBytes];
      read_ram_routine(entry, now);
      if (fnv1a(now, sizeof now) != r.hash || r.likely_length != 0) r.nondeterministic = 1;
    }
    r.hits += 1;
    return;
  }
  if (g_ram_routine_count == kTier2MaxRamRoutines) {
    ++g_ram_routine_overflow;
    return;
  }
  // The bytes and hash are the snapshot taken when the routine is first seen. Later checks compare
  // against them.
  Tier2RamRoutine &r = g_ram_routines[g_ram_routine_count++];
  r = Tier2RamRoutine{};
  r.entry = entry;
  r.first_caller = caller & 0xFFFFFF;
  r.entry_flags = entry_flags;
  r.first_frame = static_cast<int32_t>(snes_frame_counter);
  read_ram_routine(entry, r.bytes);
  r.hash = fnv1a(r.bytes, sizeof r.bytes);
  r.hits = 1;
}

void tier2_capture_cpu_instruction(uint8_t processor, uint32_t address, uint8_t entry_flags, uint8_t e,
                                   uint32_t cycles) {
  // The flag is read directly and no decision is forced, so before any decision costs are not
  // counted.
  if (!g_tier2_capture_active) return;
  if (s_costs.empty()) {
    try {
      // 131072 slots are allocated on the first sample; after an allocation failure each sample is
      // dropped and a later one tries again.
      s_costs.assign(kCostSlots, CostRecord{});
    } catch (const std::bad_alloc &) {
      ++s_dropped_costs;
      return;
    }
  }
  address &= 0xFFFFFF;
  uint32_t slot = (processor * 97u + e + address * 0x9E3779B1u + entry_flags * 17u) & (kCostSlots - 1);
  for (int probe = 0; probe < kCostProbes; ++probe, slot = (slot + 1) & (kCostSlots - 1)) {
    CostRecord &c = s_costs[slot];
    // A free slot met while probing is claimed at once and then matches the sample.
    if (!c.used) c = CostRecord{address, entry_flags, e, 1, processor, 0, 0};
    if (c.address == address && c.entry_flags == entry_flags && c.e == e && c.processor == processor) {
      c.instructions += 1;
      c.cycles += cycles;
      return;
    }
  }
  ++s_dropped_costs;
}

void tier2_capture_instruction(uint32_t address, uint8_t entry_flags, uint8_t e, uint32_t cycles) {
  // Processor 0 prints as "snes_cpu".
  tier2_capture_cpu_instruction(0, address, entry_flags, e, cycles);
}

// ---- checkpoints ------------------------------------------------------------------

void Tier2CoverageTick() {
  const int64_t now = wall_seconds();
  // The first call only stamps the time.
  if (!s_timing.started) {
    s_timing.started = true;
    s_timing.last_flush = s_timing.last_checkpoint = now;
    return;
  }
  if (now != s_timing.last_flush) {
    tier2_capture_flush();
    s_timing.last_flush = now;
  }
  // With last checkpoint at 100, now 104 waits and now 105 writes. The stamp moves even while
  // capture is off or has no identity, so a checkpoint comes a full interval after either changes.
  if (now - s_timing.last_checkpoint <= kCheckpointIntervalSeconds) return;
  s_timing.last_checkpoint = now;
  if (!g_tier2_capture_active || !tier2_capture_has_identity()) return;
  Tier2CoverageWriteDefaultManifest(known_title());
  // The variable is read once per process.
  static const bool verbose = [] {
    const char *value = std::getenv("TARVIX_TIER2_VERBOSE");
    return value && value[0] && value[0] != '0';
  }();
  if (verbose) std::fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", s_files.manifest.c_str());
}

bool Tier2CoverageWriteManifest(const char *path, const char *title) {
  return export_checkpoint(path, write_checkpoint, title);
}

bool tier2_capture_write_cost_checkpoint(const char *path, const char *title) {
  return export_checkpoint(path, write_cost_checkpoint, title);
}

// Writes to the caller's stream and flushes it; the journal and the export file are left alone.
bool Tier2CoverageDumpJson(std::FILE *file, const char *title) {
  if (!g_tier2_capture_active || !file) return false;
  std::string checkpoint;
  write_checkpoint(checkpoint, title);
  return write_all(file, checkpoint) && std::fflush(file) == 0;
}

bool Tier2CoverageWriteDefaultManifest(const char *title) {
  return Tier2CoverageWriteManifest(tier2_capture_manifest_path(title), title);
}

void Tier2CoverageReset() {
  // Writes the old tables out before they are emptied.
  if (tier2_capture_has_identity()) Tier2CoverageWriteDefaultManifest(known_title());
  empty_tables();
}

// Shared by records, journal rows and checkpoints. The first value is 1.
uint64_t tier2_capture_next_sequence() { return ++s_sequence; }
uint64_t tier2_capture_dropped_costs() { return s_dropped_costs; }
bool tier2_capture_journal_failed() { return s_files.journal_failed; }

const char *tier2_capture_entry_reason(uint32_t target, uint8_t entry_flags) {
  return s_entry_probe ? s_entry_probe(target, entry_flags) : "exact_entry_unavailable";
}

Tier2Stats interp_tier2_stats() {
  return Tier2Stats{s_tier_hits,         g_tier2_cov_count,       g_tier2_cov_overflow, journal_write_failures(),
                    g_ram_routine_count, g_ram_routine_overflow, s_dropped_costs};
}

void tier2_note_tier_hit() { ++s_tier_hits; }
uint32_t tier2_tier_hits() { return s_tier_hits; }

void tier2_capture_reset() {
  tier2_capture_close();
  empty_tables();
  // Capture turns off without decide(), so no final checkpoint is written. The next query decides
  // again from scratch, with config and launch unset.
  g_tier2_capture_active = 0;
  s_costs.clear();
  s_dropped_costs = 0;
  s_sequence = 0;
  s_decision = Decision{};
  // The executable does not change while the process runs.
  const std::string executable_digest = s_identity.executable_digest;
  s_identity = Identity{};
  s_identity.executable_digest = executable_digest;
  const bool hook_installed = s_files.exit_hook_installed;
  s_files = Files{};
  s_files.exit_hook_installed = hook_installed;
  s_timing = Timing{};
  s_checkpoint_hook = nullptr;
  s_entry_probe = nullptr;
}
