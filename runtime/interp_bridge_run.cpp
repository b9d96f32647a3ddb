// The run entries: the wrapper that keeps the bridge's nesting, ownership and
// scheduler-loop state around each run of the core, and the scope names that
// make interpreted frames visible on the recomp stack.
#include "runtime/interp_bridge_run.h"

#include <cstdio>
#include <cstring>

#include "platform/host_contract.h"
#include "runtime/apu_bridge.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_stack.h"

namespace {

// The scope-name table uses open addressing over 4096 slots. Each name is kept for the life of the
// process, so the pointers pushed on the recomp stack and stored in g_last_recomp_func stay valid
// after their run ends.
constexpr int kScopeNameSlots = 4096;
constexpr int kScopeNameLength = 20;
constexpr const char *kScopeTableFull = "interp@(table full)";

// The used flag marks a slot as taken, because address 0 is itself a valid key.
struct ScopeName {
  uint8_t used;
  uint32_t address;
  char name[kScopeNameLength];
};
ScopeName s_scope_names[kScopeNameSlots];

InterpBridgeLleState &lle() { return g_interp_bridge_lle; }

// The state a run changes and puts back, whatever its result.
struct SavedRunState {
  uint8_t apu_driving;
  int32_t sched_yield_pc;
  uint16_t sched_yield_flag_addr;
  uint8_t sched_yield_flag_value;
  int32_t owner_is_scheduler;
  uint16_t owner_exit_s;
  int32_t owner_exit_valid;
  const char *last_recomp_func;
};

// The snapshot is taken before any field changes, so leave_run and the tail of
// interp_bridge_run_ex2 can give the caller back its own values however deeply runs nest.
SavedRunState save_run_state() {
  const InterpBridgeLleState &st = lle();
  return SavedRunState{g_interp_apu_driving,         st.sched_yield_pc,       st.sched_yield_flag_addr,
                       st.sched_yield_flag_value,    st.interp_owner_is_scheduler, st.interp_owner_exit_s,
                       st.interp_owner_exit_valid,   g_last_recomp_func};
}

// Marks the bridge as driving the APU, records the run's owner and its exit S, counts one more
// nesting level and pushes the run's scope name. leave_run must follow every call of this.
void enter_run(uint32_t pc24, uint16_t exit_s, bool scheduler) {
  g_interp_apu_driving = 1;
  lle().interp_owner_is_scheduler = scheduler ? 1 : 0;
  lle().interp_owner_exit_s = exit_s;
  lle().interp_owner_exit_valid = 1;
  lle().interp_bridge_depth += 1;
  const char *name = interp_bridge_scope_name(pc24);
  RecompStackPushInterpreter(name);
  g_last_recomp_func = name;
}

// Pops the scope and undoes the nesting count by decrement, then restores the owner and yield
// fields from the snapshot, so an inner scheduler run's yield address cannot outlive it.
// g_interp_wlog_pc24 is zeroed, not restored.
void leave_run(const SavedRunState &saved) {
  g_interp_wlog_pc24 = 0;
  RecompStackPop();
  lle().interp_bridge_depth -= 1;
  g_last_recomp_func = saved.last_recomp_func;
  lle().interp_owner_is_scheduler = saved.owner_is_scheduler;
  lle().interp_owner_exit_s = saved.owner_exit_s;
  lle().interp_owner_exit_valid = saved.owner_exit_valid;
  lle().sched_yield_pc = saved.sched_yield_pc;
  lle().sched_yield_flag_addr = saved.sched_yield_flag_addr;
  lle().sched_yield_flag_value = saved.sched_yield_flag_value;
}

// A scheduler run owns every unwind: one still travelling at its end has no
// consumer left.
void clear_stale_unwind() {
  InterpBridgeLleState &st = lle();
  if (!st.lle_unwind_active) return;
  std::fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
               st.lle_unwind_pc24);
  st.lle_unwind_active = 0;
  st.lle_unwind_pc24 = 0;
  st.lle_unwind_owner_depth = 0;
  st.lle_unwind_is_deadline = 0;
  st.lle_next_unwind_is_deadline = 0;
}

}  // namespace

const char *interp_bridge_scope_name(uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  // A multiplicative hash masked to the slot count picks the start slot; the mask needs the count
  // to be a power of two. Linear probing from there visits each slot once.
  const uint32_t start = (pc24 * 0x9E3779B1u) & (kScopeNameSlots - 1);
  for (uint32_t probe = 0; probe < kScopeNameSlots; ++probe) {
    ScopeName &slot = s_scope_names[(start + probe) & (kScopeNameSlots - 1)];
    // An empty slot ends the search, since slots are only freed all at once by
    // interp_bridge_run_reset. For example, $C08000 gives "interp@$C08000": 14 characters plus the
    // terminator, which fits in 20.
    if (!slot.used) {
      slot.used = 1;
      slot.address = pc24;
      std::snprintf(slot.name, sizeof slot.name, "interp@$%06X", pc24);
      return slot.name;
    }
    if (slot.address == pc24) return slot.name;
  }
  // When all 4096 slots hold other addresses, every further run shares this one fixed name.
  return kScopeTableFull;
}

uint32_t interp_bridge_run_ex2(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *out_first_pc,
                               uint32_t *out_return_pc, int32_t sched, uint16_t flag_addr, uint8_t flag_value,
                               int32_t interrupt) {
  const SavedRunState saved = save_run_state();
  // Until-quiescent and yield-address modes both count as scheduler runs; only kInterpRunNested
  // does not.
  const bool scheduler = sched != kInterpRunNested;
  if (scheduler) {
    lle().lle_sched_depth += 1;
    // Until-quiescent runs keep the caller's yield settings. Only scheduler-loop mode installs its
    // own, and leave_run puts the old ones back.
    if (sched != kInterpRunUntilQuiescent) {
      lle().sched_yield_pc = sched;
      lle().sched_yield_flag_addr = flag_addr;
      lle().sched_yield_flag_value = flag_value;
    }
  }
  enter_run(pc24, exit_s, scheduler);
  const uint32_t result = _interp_run_core(cpu, pc24, exit_s, out_first_pc, out_return_pc, sched, flag_addr,
                                           flag_value, 0, nullptr, 0, interrupt);
  leave_run(saved);
  // The depth drops and stale unwinds are cleared only when a scheduler run ends. A nested run
  // inside a scheduler run therefore leaves an unwind in flight for its outer scheduler to
  // consume.
  if (scheduler) {
    lle().lle_sched_depth -= 1;
    clear_stale_unwind();
  }
  // Restored after every result, bail included.
  g_interp_apu_driving = saved.apu_driving;
  return result;
}

uint32_t interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc24) {
  return interp_bridge_run_ex2(cpu, pc24, cpu->S, nullptr, nullptr, kInterpRunUntilQuiescent, 0, 0, 0);
}

uint32_t interp_bridge_run_interrupt(CpuState *cpu, uint32_t pc24) {
  ppudma_note_interrupt(pc24 & 0xFFFFFF);
  const uint16_t exit_s = cpu->S;
  // The frame the delivery pushed: bank (native mode), return address, P.
  const uint16_t pushed = cpu->e ? 3 : 4;
  // P was pushed last, so it sits just above exit_s in bank 0.
  const uint8_t pushed_p = cpu_read8(cpu, 0, static_cast<uint16_t>(exit_s + 1));
  const uint32_t result = interp_bridge_run_ex2(cpu, pc24, exit_s, nullptr, nullptr, kInterpRunNested, 0, 0,
                                                kInterpInterruptHandler | kInterpInterruptStopsAtDeadline);
  if (result == kInterpRunBail) {
    // A handler abandoned at the step cap never pulled its frame; repeated
    // bails would otherwise leak the guest stack.
    cpu->S = static_cast<uint16_t>(exit_s + pushed);
    cpu->P = pushed_p;
    cpu_p_to_mirrors(cpu);
  }
  return result;
}

uint32_t interp_bridge_run(CpuState *cpu, uint32_t pc24) {
  return interp_bridge_run_ex2(cpu, pc24, cpu->S, nullptr, nullptr, kInterpRunNested, 0, 0, 0);
}

uint32_t interp_bridge_run_loop(CpuState *cpu, uint32_t pc24, int32_t yield_pc, uint16_t flag_addr,
                                uint8_t flag_value) {
  return interp_bridge_run_ex2(cpu, pc24, cpu->S, nullptr, nullptr, yield_pc, flag_addr, flag_value, 0);
}

uint32_t interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc24, int32_t yield_pc, uint16_t flag_addr) {
  return interp_bridge_run_loop(cpu, pc24, yield_pc, flag_addr, 0);
}

// Bypasses interp_bridge_run_ex2: a task resume is always a non-scheduler run, so lle_sched_depth,
// the yield settings and stale unwinds are left alone. resume_task 1 with the target list makes
// the core stop at the listed addresses.
uint32_t interp_bridge_resume_task(CpuState *cpu, uint32_t pc24, uint16_t exit_s, const uint32_t *targets,
                                   int32_t target_count) {
  const SavedRunState saved = save_run_state();
  enter_run(pc24, exit_s, false);
  const uint32_t result = _interp_run_core(cpu, pc24, exit_s, nullptr, nullptr, kInterpRunNested, 0, 0, 1, targets,
                                           target_count, 0);
  leave_run(saved);
  g_interp_apu_driving = saved.apu_driving;
  return result;
}

void interp_bridge_run_reset() {
  // Zeroes the name buffers in place, so names handed out earlier read as empty strings
  // afterwards.
  std::memset(s_scope_names, 0, sizeof s_scope_names);
  interp_run_core_reset();
}
