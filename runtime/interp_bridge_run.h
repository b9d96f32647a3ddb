// The interpreter-driven scheduler: one run core through which every run of
// the 65816 interpreter goes (frame drivers, interrupt handlers, the tier
// entries of translated code), and the run entries that wrap it with the
// bridge's nesting and ownership state. A run builds a fresh interpreter on
// the shared CpuState, charges each instruction's time to the master clock,
// and after every step goes on, stops at a resumable point, skips guest time
// or calls a translated routine in place of the interpreted callee (a bounce).
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"

struct Interp816;

// Run modes: nested (ends on a return above its entry S), until-quiescent
// (frame drivers); any other value is scheduler-loop mode with that yield
// address.
constexpr int32_t kInterpRunNested = 0;
constexpr int32_t kInterpRunUntilQuiescent = -2;

// Interrupt-mode bits of a run: an interrupt handler, which RTI ends; and a
// frame driver's handler run, which also stops at the frame's deadline like
// the driver's other runs, so a handler that never executes RTI (it returns
// to its main loop some other way) cannot hold the frame past its end.
constexpr int32_t kInterpInterruptHandler = 1;
constexpr int32_t kInterpInterruptStopsAtDeadline = 2;

// Run results: 0 bail (step cap, or a contained non-local result), 1 done or
// stopped at a resumable point, k + 2 a skip of k native levels handed outward.
constexpr uint32_t kInterpRunBail = 0;
constexpr uint32_t kInterpRunDone = 1;

extern uint64_t g_interp_bridge_steps;    // instructions executed by every run
extern uint64_t g_interp_bridge_bounces;  // bounces into translated code

// Called with (24-bit address, m, x); null in this build.
using InterpBridgeAddressHook = void (*)(uint32_t pc24, uint8_t m, uint8_t x);
extern InterpBridgeAddressHook g_interp_bridge_bounce_hook;
// Called before each interpreted instruction with its address, its opcode
// and the interpreter's registers; null unless a test census sets it.
using InterpBridgeStepHook = void (*)(uint32_t pc24, uint8_t opcode, const Interp816 &in);
extern InterpBridgeStepHook g_interp_bridge_step_hook;

// The run core. Only interp_bridge_run_ex2 and interp_bridge_resume_task call it.
uint32_t _interp_run_core(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *out_first_pc,
                          uint32_t *out_return_pc, int32_t mode, uint16_t flag_addr, uint8_t flag_value,
                          int32_t resume_task, const uint32_t *targets, int32_t target_count, int32_t interrupt_mode);

// The common wrapper: sched 0 nested, -2 until-quiescent, else a yield address.
uint32_t interp_bridge_run_ex2(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *out_first_pc,
                               uint32_t *out_return_pc, int32_t sched, uint16_t flag_addr, uint8_t flag_value,
                               int32_t interrupt);

// Run entries; the exit S is the current S.
uint32_t interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc24);
// A frame driver's handler entered through a vector after the interrupt
// frame was pushed (bank in native mode, return address, P); RTI ends it, and
// so does the deadline, which leaves the resume address where it stopped
// (the interrupt frame stays on the guest stack for the handler's own RTI). A
// bail puts S and P back as they were before the push.
uint32_t interp_bridge_run_interrupt(CpuState *cpu, uint32_t pc24);
uint32_t interp_bridge_run(CpuState *cpu, uint32_t pc24);
uint32_t interp_bridge_run_loop(CpuState *cpu, uint32_t pc24, int32_t yield_pc, uint16_t flag_addr, uint8_t flag_value);
uint32_t interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc24, int32_t yield_pc, uint16_t flag_addr);
// Task-resume mode: stops at a listed address and hands it to its translated
// variant; after each completed bounce the step count restarts at 1.
uint32_t interp_bridge_resume_task(CpuState *cpu, uint32_t pc24, uint16_t exit_s, const uint32_t *targets,
                                   int32_t target_count);

// The crash-report name of a run started at pc24 ("interp@$C08000"), from a
// 4096-slot table that lives for the process ("interp@(table full)" beyond).
const char *interp_bridge_scope_name(uint32_t pc24);

// The run core's settings, read once from the environment.
struct InterpRunSettings {
  uint64_t step_cap;
  bool bounce_off;  // TARVIX_LLE_BOUNCE starts with "0"
  bool has_interp_target;
  uint32_t interp_target;
  uint64_t apu_flush_thresh;
  bool trace;     // TARVIX_INTERP_TRACE
  bool trap_badpb;
  bool wlog_state;
};
const InterpRunSettings &interp_run_settings();

// Every module-level state of the run core and its wrapper back at rest
// (settings re-read on next use, scope names forgotten, counters zeroed).
void interp_bridge_run_reset();
void interp_run_core_reset();
