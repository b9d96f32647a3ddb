// Diagnostics and controls of the interpreter bridge: the rings of recent
// control transfers and interpreted steps for post-mortem output, hooks that
// run before the instruction at given addresses, the interpreter-target file
// of addresses that must stay interpreted, the bounce exclusions and the
// scheduler's bounce policy.
#pragma once

#include <cstdint>
#include <cstdio>

#include "console/snes.h"
#include "runtime/cpu_state.h"

// ---- edge ring: control transfers -----------------------------------------

enum InterpEdgeKind : uint8_t {
  kInterpEdgeBranch = 1,
  kInterpEdgeJump,
  kInterpEdgeCall,
  kInterpEdgeReturn,
  kInterpEdgeVector,
  kInterpEdgeExternal,
  kInterpEdgeAotCall,
  kInterpEdgeEntry,
};

struct InterpEdge {
  uint32_t from;  // 24 bits
  uint32_t to;    // 24 bits
  uint32_t first_frame;
  uint32_t last_frame;
  uint32_t count;
  uint16_t s;
  uint8_t kind;
  uint8_t opcode;
};
constexpr int kInterpEdgeRingSize = 16384;
extern InterpEdge g_interp_edges[kInterpEdgeRingSize];
extern uint64_t g_interp_edges_n;  // records ever created

// Records a transfer; a repeat of one of the last 8 records only counts.
void interp_edge_note(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s);
uint64_t interp_bridge_edge_total();
int interp_bridge_edge_capacity();
// 1 with the record when index is still held (below the total, at most a
// ring's length back), else 0.
int interp_bridge_edge_get(uint64_t index, InterpEdge *out);
const char *interp_bridge_edge_kind_name(int kind);

// ---- recent-steps ring ----------------------------------------------------

struct InterpRecentStep {
  uint32_t pc;  // 24 bits
  uint32_t frame;
  uint16_t s;
  uint8_t opcode;
  uint8_t zero;
};
constexpr int kInterpRecentRingSize = 8192;
extern InterpRecentStep g_itrace_recent[kInterpRecentRingSize];
extern uint64_t g_itrace_recent_n;  // every interpreted step

// The run core's record of a step, before the instruction executes.
inline void interp_recent_step_note(uint32_t pc24, uint8_t opcode, uint16_t s) {
  g_itrace_recent[g_itrace_recent_n++ & (kInterpRecentRingSize - 1)] = {
      pc24 & 0xFFFFFF, static_cast<uint32_t>(snes_frame_counter), s, opcode, 0};
}

// ---- dumps (a null file is standard error) -----------------------------------

// The last n steps, edges or resume records, oldest first; n not positive:
// as many as are held.
void interp_bridge_dump_recent_steps(int n, FILE *out);
void interp_bridge_dump_recent_edges(int n, FILE *out);
void interp_bridge_dump_resume_ring(int n, FILE *out);
// Steps (n), edges (n below 4, else n / 4) and 64 resume records.
void interp_bridge_dump_recent(int n, FILE *out);

// One step of a run's own trace.
struct ItraceStep {
  uint32_t pc;  // 24 bits
  uint8_t opcode;
};
constexpr int kItraceEntryPathSize = 8;
constexpr int kItraceRingSize = 256;
// Prints one bailed run: its first steps (at most 8) and the last steps of
// its 256-step ring, the step of index i being at ring[i % 256].
void itrace_dump(uint32_t entry_pc, const ItraceStep *entry_path, int path_length, const ItraceStep *ring,
                 int64_t total_steps);
// Makes interp_bridge_dump_recent the runtime's recent-history dump hook; a
// static constructor does it before main().
void itrace_install_dump_hook();

// ---- pre-opcode hooks -------------------------------------------------------------

using InterpPreOpcodeHook = void (*)(CpuState *cpu, uint32_t pc24);
constexpr int kPreOpcodeHookCapacity = 192;

// 1 when added or already present, 0 for a null hook or a full table.
int interp_bridge_add_pre_opcode_hook(uint32_t addr, InterpPreOpcodeHook hook);
// One hook per address: replaces the address's hook or appends; a null hook
// removes every hook.
void interp_bridge_set_pre_opcode_hook(uint32_t addr, InterpPreOpcodeHook hook);
// Called by a hook: the instruction is not executed and the PC becomes addr.
void interp_bridge_pre_opcode_redirect(uint32_t addr);
// Read before every interpreted step, so inline.
extern int g_interp_pre_opcode_hook_count;
inline int interp_bridge_pre_opcode_hook_count() { return g_interp_pre_opcode_hook_count; }
// The run core's step: calls the hooks registered for pc24 (compared on its
// low 23 bits) in order, until one redirects. True with the new PC when one did.
bool interp_bridge_run_pre_opcode_hooks(CpuState *cpu, uint32_t pc24, uint32_t *redirect_pc24);

// The default opcode hook: does nothing.
int interp816_opcode_hook();

// ---- addresses that stay interpreted ------------------------------------------

// Reads the file named by TARVIX_LLE_INTERP_TARGET_FILE, once.
void ensure_interp_file_targets_loaded();
// Replaces the interpreter targets with those of one file: one hexadecimal
// address per line, "0x" allowed, lines without digits skipped, lines longer
// than 63 characters reported and skipped. A missing or unreadable file, or
// one without addresses, leaves none.
void interp_file_targets_load(const char *path);
// Forgets the targets; the file is read again on next need.
void interp_file_targets_reset();
int interp_file_target_count();
// 1 when the 24-bit address is an interpreter target.
int rtl_aot_node_denied(uint32_t addr);

// Stores the first min(n, 16) addresses.
void interp_bridge_set_lle_bounce_exclusions(const uint32_t *addrs, int n);
// 1 when target matches an exclusion on the low 23 bits (the mirror banks
// compare equal).
int interp_bridge_lle_bounce_excluded(uint32_t target);

// -1: TARVIX_LLE_BOUNCE decides; 0: scheduler runs never bounce; 1: they do.
// A negative p stores -1; returns the stored policy.
int interp_bridge_set_scheduler_aot_policy(int p);
int interp_bridge_scheduler_aot_policy();
