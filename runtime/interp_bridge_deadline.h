// Deadline, yield and resume: the contract between the interpreter-driven
// scheduler and translated code. Translated code tests the frame's
// master-clock deadline at every entry and block; once it has passed inside a
// scheduler run that bounced into translated code, the routine arms a yield
// unwind and every translated level returns to the run that made the bounce,
// which resumes interpretation at the recorded address. Also the resume ring
// that records every change of the resume address, and the block of bridge
// state that rollback buffers carry.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"

struct Interp816;

// Result by which translated code unwinds every level to the scheduler.
constexpr uint32_t kLleYieldUnwind = 0x40000000;

// Nesting, ownership, unwind and resume state of the interpreter bridge,
// shared by its run wrapper, run core and tier entries. Main thread only.
struct InterpBridgeLleState {
  uint64_t lle_master_deadline = 0;        // deadline of the current scheduler run; 0 = none
  int32_t lle_sched_depth = 0;             // scheduler runs in progress
  int32_t interp_bridge_depth = 0;         // interpreter runs in progress
  int32_t interp_bounce_owner_depth = 0;   // bridge depth of the run whose bounce runs translated code; 0 = none
  int32_t interp_bounce_recomp_base = -1;  // recomp-stack depth when that bounce began; -1 = none
  uint16_t interp_owner_exit_s = 0;        // exit S of the innermost interpreter run
  int32_t interp_owner_exit_valid = 0;     // 1 while an interpreter run is active
  int32_t interp_owner_is_scheduler = 0;   // the innermost run is a scheduler run
  uint32_t lle_resume_pc24 = 0;            // where the next scheduler run resumes; 0 = none
  int32_t lle_unwind_active = 0;           // an unwind is travelling out through translated code
  uint32_t lle_unwind_pc24 = 0;            // where interpretation resumes once it is consumed
  int32_t lle_unwind_owner_depth = 0;      // bridge depth of the run that consumes it
  int32_t lle_unwind_is_deadline = 0;
  int32_t lle_next_unwind_is_deadline = 0;  // set by the deadline test, taken by the next unwind
  int32_t lle_wai_yield = 0;                // the last scheduler run stopped on WAI
  int32_t lle_quiescent_yield = 0;          // the last scheduler run stopped on quiescence
  int32_t sched_yield_pc = 0;               // scheduler-loop run: yield address and flag
  uint16_t sched_yield_flag_addr = 0;
  uint8_t sched_yield_flag_value = 0;
};
extern InterpBridgeLleState g_interp_bridge_lle;

// One slot of the bridge bus's progress cache.
struct BridgeDynamicValue {
  uint32_t address;
  uint8_t value;
  uint8_t valid;
};
constexpr int kBridgeDynamicValueSlots = 64;

// The bridge bus's timing, epochs and progress cache that rollback buffers
// carry; the bridge bus keeps them current.
struct InterpBridgeBusState {
  uint64_t apu_pending_master;  // guest time not yet given to the sound unit
  uint64_t interp_continuous_read_epoch;
  uint64_t interp_dynamic_progress_epoch;
  uint64_t interp_bus_master;
  uint32_t interp_bus_cycles;
  uint32_t interp_bus_timing_active;
  BridgeDynamicValue bridge_dynamic_values[kBridgeDynamicValueSlots];
};
extern InterpBridgeBusState g_interp_bridge_bus;
extern uint64_t g_interp_bridge_write_epoch;

// Puts every nesting, ownership, unwind, scheduler-loop and deadline field
// back at rest. The frame start calls it: a watchdog trip long-jumps past the
// restore steps of every run it abandons. The resume address and the WAI and
// quiescence marks survive, as they do between frames.
void interp_bridge_lle_reset_to_rest();

void interp_bridge_set_master_deadline(uint64_t deadline);
int32_t interp_bridge_lle_deadline_passed(CpuState *cpu);
// The deadline test of translated code: true only inside a scheduler run that
// entered translated code through a bounce, once the master clock has reached
// the deadline.
inline int32_t interp_bridge_lle_master_deadline_reached(CpuState *cpu) {
  const uint64_t deadline = g_interp_bridge_lle.lle_master_deadline;
  if (!cpu || deadline == 0 || cpu->master_clock < deadline) return 0;
  return interp_bridge_lle_deadline_passed(cpu);
}
// Arms a yield unwind that resumes interpretation at resume; returns kLleYieldUnwind.
uint32_t interp_bridge_lle_yield_unwind(CpuState *cpu, uint32_t resume);
int32_t interp_bridge_in_lle_scheduler();
uint32_t interp_bridge_lle_resume_pc();
void interp_bridge_set_lle_resume_pc(uint32_t pc24);
int32_t interp_bridge_lle_took_wai();
int32_t interp_bridge_lle_took_quiescent();
// The translated frames of the current bounce all began at one S, so a
// return goes straight back to the interpreter.
int32_t interp_bridge_has_direct_paired_bounce();
// A translated return lands in the frame of the interpreted code that owns
// the current bounce.
int32_t interp_bridge_return_targets_owner(uint16_t s_before, uint16_t s_after);

// A poll or hand-off yield of the run core. A scheduler-loop run (mode not 0)
// makes pc its resume address; a nested run (mode 0) arms an unwind to pc that
// the next outer run consumes. Then the registers go to the CpuState and the
// pending sound time is flushed.
void bridge_cooperative_yield(CpuState *cpu, const Interp816 *interp, uint32_t pc, int32_t mode, uint8_t site);

// ---- resume ring ------------------------------------------------------------

enum ResumeSite : uint8_t {
  kResumeSiteIrqPending = 0,
  kResumeSiteDeadline,
  kResumeSiteD9Irq,
  kResumeSiteD9Deadline,
  kResumeSiteQuiescent,
  kResumeSiteStablePoll,
  kResumeSiteJoypadWait,
  kResumeSiteNestedHandoff,
  kResumeSiteYieldFlag,
  kResumeSiteWai,
  kResumeSiteDeadlineUnwind,
  kResumeSiteYieldUnwind,
  kResumeSiteYieldPrimitive,
  kResumeSiteStepCap,
  kResumeSiteExternal,
  kResumeSiteRollback,
};

enum ResumeKind : uint8_t {
  kResumeKindSet = 0,
  kResumeKindUnwindArm,
  kResumeKindUnwindConsume,
  kResumeKindRestore,
};

struct ResumeRingRecord {
  uint32_t from;  // previous address, 24 bits
  uint32_t to;    // new address, 24 bits
  uint32_t frame;
  uint16_t s;
  uint8_t site;
  uint8_t kind;
  uint8_t bridge_depth;
  uint8_t sched_depth;
};
constexpr int kResumeRingSize = 1024;
extern ResumeRingRecord g_resume_ring[kResumeRingSize];
extern uint64_t g_resume_ring_n;  // records ever written

void resume_ring_note(uint8_t site, uint8_t kind, uint32_t from, uint32_t to, uint16_t s);
uint64_t interp_bridge_resume_total();
int interp_bridge_resume_capacity();
// 1 with the record when index is still held (below the total, at most a
// ring's length back), else 0.
int interp_bridge_resume_get(uint64_t index, ResumeRingRecord *out);
const char *interp_bridge_resume_site_name(int site);
const char *interp_bridge_resume_kind_name(int kind);

// ---- rollback block -----------------------------------------------------------

int interp_bridge_rb_state_size();
void interp_bridge_rb_state_save(uint8_t *buffer);
// A null buffer or one without the block's magic changes nothing.
void interp_bridge_rb_state_load(const uint8_t *buffer);
