// Coverage capture: records, for the people who maintain the translation,
// every place where guest code still runs in the interpreter. Tier entries and
// interpreted calls or jumps into untranslated addresses become discovery
// records keyed by site, target and entry flags; interpreted instructions are
// counted by address; guest code run from work RAM is fingerprinted. A
// JSON-lines journal gets one line each time a record first shows a new kind
// of event, and a JSON checkpoint holds everything, every few seconds and at
// exit. Off unless the title, the configuration, the environment or the
// command line turns it on.
#pragma once

#include <cstdint>
#include <cstdio>

// Site kinds of a discovery record.
constexpr uint8_t kTier2KindIndirectDispatch = 0;
constexpr uint8_t kTier2KindIndirectGoto = 1;
constexpr uint8_t kTier2KindBankMiss = 2;
constexpr uint8_t kTier2KindCallGap = 3;
constexpr uint8_t kTier2KindGotoGap = 4;

// Outcomes of a tier run (and the run core's observed gaps).
constexpr uint8_t kTier2OutcomeBail = 0;
constexpr uint8_t kTier2OutcomeCompleted = 1;
constexpr uint8_t kTier2OutcomeObserved = 2;
constexpr uint8_t kTier2OutcomeYielded = 3;

constexpr uint32_t kTier2MaxRecords = 65536;
constexpr int kTier2MaxRamRoutines = 64;
constexpr int kTier2RamRoutineBytes = 512;

struct Tier2CovRecord {
  uint32_t site;    // 24 bits
  uint32_t target;  // 24 bits
  uint8_t entry_flags;  // bits 0-1 (m << 1) | x, bit 2 e
  uint8_t site_kind;
  uint64_t completed_hits, observed_hits, yielded_hits, pending_hits;
  uint64_t sequence;
  uint32_t journal_flags;  // bit 0 first pending, bit outcome + 1 first of that outcome
  const char *fallback_reason;
  uint64_t bail_hits;
  int32_t first_frame, last_frame;
};

struct Tier2RamRoutine {
  uint32_t entry;
  uint32_t first_caller;
  uint8_t entry_flags;
  uint8_t nondeterministic;
  uint16_t likely_length;  // 0 = unknown
  uint32_t hash;           // FNV-1a of the bytes
  uint64_t hits;
  int32_t first_frame;
  uint8_t bytes[kTier2RamRoutineBytes];
};

// The capture is on; read by the run core once per run and by the SA-1 model.
extern uint32_t g_tier2_capture_active;
extern Tier2CovRecord *g_tier2_cov;
extern uint32_t g_tier2_cov_count;
extern uint64_t g_tier2_cov_overflow;
extern uint64_t g_tier2_journal_failures;
extern Tier2RamRoutine g_ram_routines[kTier2MaxRamRoutines];
extern int g_ram_routine_count;
extern uint64_t g_ram_routine_overflow;

// ---- on/off decision ------------------------------------------------------------

// Decides on first use.
bool tier2_capture_enabled();
// exposed: ExposeCoverageMod / --expose-coverage-mod; config and launch: 0 or
// 1, -1 unset (CoverageCapture, --coverage-capture).
void tier2_capture_configure(int exposed, int config, int launch);
void tier2_capture_set_default_enabled(int enabled);
void tier2_capture_set_selection(int selected);
// "default", "mod", "config", "environment", "journal environment" or "launch".
const char *tier2_capture_setting_source();
int tier2_capture_exposed();

// ---- identity and files -------------------------------------------------------------

void tier2_capture_set_identity(const char *rom_sha256_hex, const char *module_id, const char *program_digest,
                                const char *mapper);
void tier2_capture_set_build_digest(const char *digest);
bool tier2_capture_has_identity();
// The checkpoint and journal paths of this run, set up on first use; empty
// when they could not be made.
const char *tier2_capture_manifest_path(const char *title);
const char *tier2_capture_journal_path(const char *title);
// The open journal, or null.
std::FILE *tier2_capture_journal(const char *title);
// The opening members of a journal line (discovery) or a checkpoint.
void tier2_capture_write_header(std::FILE *file, const char *title, bool discovery);
bool tier2_capture_flush();
bool tier2_capture_close();
// Moves from onto to, replacing it.
bool tier2_capture_replace(const char *from, const char *to);

using Tier2CheckpointHook = void (*)();
using Tier2EntryProbe = const char *(*)(uint32_t target, uint8_t entry_flags);
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook hook);
void tier2_capture_set_entry_probe(Tier2EntryProbe probe);

// ---- records --------------------------------------------------------------------

// Looks up or creates the record of (site, target, entry flags, kind); entry
// flags are (e << 2) | (m << 1) | x. Mode -1 (a tier run about to start) also
// adds a pending hit. The record index, or -1 while off or when full.
int tier2_discover(uint32_t site, uint32_t target, uint8_t entry_flags, uint8_t kind, int mode);
// The outcome of a tier run, or (kTier2OutcomeObserved) a gap the run core met.
void tier2_record(uint32_t site, uint32_t target, uint8_t entry_flags, uint8_t kind, uint8_t outcome);
void tier2_journal_row(const Tier2CovRecord &record);
// The record's journal line (header and row) appended to file; false when it
// could not be written whole.
bool tier2_capture_append_discovery(std::FILE *file, const Tier2CovRecord &record);
// A routine entered in work RAM (banks $7E-$7F), fingerprinted from the bytes
// themselves, never through the bus.
void ram_routine_note(uint32_t entry, uint32_t caller, uint8_t entry_flags);
// One interpreted instruction; processor 0 is the main CPU, 1 the SA-1.
void tier2_capture_cpu_instruction(uint8_t processor, uint32_t address, uint8_t entry_flags, uint8_t e,
                                   uint32_t cycles);
void tier2_capture_instruction(uint32_t address, uint8_t entry_flags, uint8_t e, uint32_t cycles);

// ---- checkpoints ------------------------------------------------------------------

// Time-based journal flush and checkpoint; once per frame and every 16,384
// interpreted instructions.
void Tier2CoverageTick();
// Writes a checkpoint to path through a temporary file; a failure keeps the
// previous file and is reported.
bool Tier2CoverageWriteManifest(const char *path, const char *title);
bool Tier2CoverageWriteDefaultManifest(const char *title);
// A checkpoint of the cost records alone (header, dropped samples, costs and
// the completion marker), written as a checkpoint is.
bool tier2_capture_write_cost_checkpoint(const char *path, const char *title);
// The checkpoint's document written to an open file as it stands (nothing
// while off); false when it could not be written whole.
bool Tier2CoverageDumpJson(std::FILE *file, const char *title);
// Final checkpoint of the current identity, then every table emptied.
void Tier2CoverageReset();

uint64_t tier2_capture_next_sequence();
uint64_t tier2_capture_dropped_costs();
bool tier2_capture_journal_failed();
const char *tier2_capture_entry_reason(uint32_t target, uint8_t entry_flags);

// The capture's counters, as a checkpoint reports them.
struct Tier2Stats {
  uint32_t tier_hits;
  uint32_t distinct_sites;
  uint64_t overflowed_tuples;
  uint64_t journal_write_failures;  // failed lines, plus one once the journal failed
  int ram_routines;
  uint64_t ram_routines_overflow;
  uint64_t dropped_cost_samples;
};
Tier2Stats interp_tier2_stats();

// Tier entries taken.
void tier2_note_tier_hit();
uint32_t tier2_tier_hits();

// Every module-level state of the capture back at rest: off, no identity, no
// paths, empty tables, journal closed (the executable's digest, computed once,
// is kept). Nothing is written.
void tier2_capture_reset();
