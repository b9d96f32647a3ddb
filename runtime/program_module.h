// The dispatch table of translated routines and its lookup by guest address
// and live register widths (exact address, then the FastROM mirror bank), the
// dispatch operations by which translated code and the interpreter bridge
// enter a routine by address, the guard that refuses translated code for
// work-RAM routines whose bytes changed, and the registry of program modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/cpu_state.h"

// A translated routine. Result: 0 normal return, k > 0 unwind k native
// levels, 0x40000000 unwind to the scheduler.
using RecompFunc = uint32_t (*)(CpuState *cpu);

struct DispatchEntry {
  uint32_t addr;          // 24-bit guest entry address; tables are sorted by it
  RecompFunc variant[4];  // index (m << 1) | x; null = not translated
  uint8_t inline_arg_bytes;  // inline data after a call that the caller skips
};

// A work-RAM routine's translated snapshot: FNV-1a of the bytes it was
// translated from. Tables are sorted and end with kRamRoutineGuardEnd.
struct RamRoutineGuard {
  uint32_t addr;  // in bank $7E or $7F
  uint32_t length;
  uint32_t fnv1a;
};
constexpr uint32_t kRamRoutineGuardEnd = 0xFFFFFFFF;

struct ProgramModule {
  const char *id;     // "main" for the built-in one
  const char *label;  // read by nothing
  const DispatchEntry *dispatch;
  uint32_t dispatch_count;
  const RamRoutineGuard *guards;
  uint32_t guard_count;
  uint32_t rom_size;  // 0 = any size
  uint8_t rom_sha256[32];
  const char *program_digest;  // 64 hexadecimal characters
  const char *build_digest;
};

constexpr uint32_t kProgramModuleCapacity = 16;

// The generated tables of the built-in program. They come with the translated
// game code (test binaries link tables of their own); lookups use them while
// no program is selected.
extern const DispatchEntry g_dispatch_table[];
extern const uint32_t g_dispatch_table_count;
extern const RamRoutineGuard g_ram_routine_guards[];
extern const uint32_t g_ram_routine_guard_count;

// Dispatches that reached a translated routine, and those that did not.
extern uint64_t g_dispatch_found1;
extern uint64_t g_dispatch_found0;

// Target addresses are 24-bit; the variant always comes from the live m and x.
// 1 when the exact or the mirror lookup gives a routine.
int cpu_dispatch_has_entry(CpuState *cpu, uint32_t target);
// JSR (absolute,X): pushes site + 2 and runs the routine with hrv 2, else the interpreter.
uint32_t cpu_dispatch_call_pc(CpuState *cpu, uint32_t target, uint32_t site);
// The return address is already pushed: runs the routine with this hrv, else the interpreter.
uint32_t cpu_dispatch_call_pc_pushed(CpuState *cpu, uint32_t target, uint32_t site, uint8_t hrv,
                                     uint32_t *out_return_pc);
// The scheduler's bounce: the routine's result, or 0 with nothing run.
uint32_t cpu_dispatch_pc_paired(CpuState *cpu, uint32_t target, uint8_t hrv);
// Continues at a popped or rewritten return address; s_after is the S a
// plain return would leave.
uint32_t cpu_dispatch_pc_from(CpuState *cpu, uint32_t target, uint16_t s_after, uint32_t site);
uint32_t cpu_dispatch_pc(CpuState *cpu, uint32_t target, uint16_t s_after);
// The entry's inline-argument byte count (exact, else mirror), else 0.
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t target);
// Why target has (or lacks) a usable routine for variant ((m << 1) | x; higher
// bits are ignored): the coverage capture's entry probe.
const char *cpu_dispatch_entry_reason(uint32_t target, uint8_t variant);
void cpu_dispatch_found_totals(uint64_t *hits, uint64_t *misses);

// The dispatch log is disabled: no events.
struct DispatchLogEvent;
int cpu_dispatch_log_count();
const DispatchLogEvent *cpu_dispatch_log_at(int index);
void CpuDispatchLogDumpJson(FILE *out);

// Makes these the active tables; a null dispatch table restores the built-in
// ones, a null guard table means no guard records.
void cpu_select_program(const DispatchEntry *dispatch, uint32_t count, const RamRoutineGuard *guards,
                        uint32_t guard_count);
// Nothing translated: every target runs interpreted.
void cpu_select_interpreted_program();
// 1 when len is 1-4, the image holds start + len bytes and the cartridge maps
// target .. target + len - 1 onto image offsets start .. start + len - 1.
int cpu_aot_rom_mapping_matches(uint32_t target, uint32_t start, uint32_t len);

// Registry of program modules, filled before the entry point runs.
int snes_program_module_register(const ProgramModule *module);
uint32_t snes_program_module_count();
const ProgramModule *snes_program_module_at(int index);
const ProgramModule *snes_program_module_find(const char *id);
int snes_program_module_rom_matches(const ProgramModule *module, const uint8_t *rom, size_t size);
// Makes the module active with its tables; null returns to the built-in tables.
void snes_program_module_select(const ProgramModule *module);
const ProgramModule *snes_program_module_active();
