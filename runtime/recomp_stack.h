// The recomp stack: a shadow of the translated routines (and interpreter runs
// on their behalf) currently active, with the guest S at each entry, so that a
// return which popped an ancestor's return address can be turned into the
// number of native levels to unwind. Also the tail-call hand-over of a
// caller's return context and the table of calls abandoned unresolved.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/cpu_state.h"

constexpr int kRecompStackSlots = 64;

// Slot 0 is the outermost frame; g_recomp_stack_top slots are live.
extern const char *g_recomp_stack[kRecompStackSlots];
extern int32_t g_recomp_stack_top;
// Frames pushed while every slot was taken. Their pops consume this count
// before any slot, so a deep chain never removes outer frames early.
extern int32_t g_recomp_stack_overflow;
// Guest S at the frame's entry (after its caller pushed the return address).
extern uint16_t g_cpu_entry_s[kRecompStackSlots];
// Return-address bytes the frame's caller pushed: 2 or 3, else 0.
extern uint8_t g_cpu_entry_return_frame[kRecompStackSlots];
// 1 when skip resolution may match the slot's entry S (translated frames).
extern uint8_t g_cpu_entry_s_valid[kRecompStackSlots];
// 1 when the frame was entered by a tail call: its caller passes results through.
extern uint8_t g_cpu_entry_tailcall[kRecompStackSlots];
// Name of the routine entered or returned to last; "(none)" when the stack is empty.
extern const char *g_last_recomp_func;

// The pending tail-call hand-over.
extern uint8_t g_tailcall_context_valid;
extern uint16_t g_tailcall_entry_s;
extern uint8_t g_tailcall_hrv;

struct TailcallContext {
  uint8_t valid;
  uint16_t entry_s;
  uint8_t hrv;
};

void RecompStackPush(const char *name);
// A frame of interpreted code run on behalf of a call: never matched by skips.
void RecompStackPushInterpreter(const char *label);
// Drops the innermost frame; returns the name of the new innermost one.
const char *RecompStackPop();
// The same operation, used on the yield path.
const char *RecompStackPopYield();
// Empties the stack, drops the pending hand-over and closes a scope write log
// a frame left open: the state at the start of a guest frame, whatever
// abandoned the previous one.
void RecompStackReset();

// Slot of the running routine, or -1 when it has none (empty stack, or the
// routine was pushed past the last slot).
inline int recomp_stack_running_slot() {
  return (g_recomp_stack_overflow == 0 && g_recomp_stack_top > 0) ? g_recomp_stack_top - 1 : -1;
}

void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t hrv);
bool cpu_take_tailcall_return_context_slow(uint16_t *entry_s, uint8_t *hrv);
// With entry_s given: takes a pending hand-over into entry_s and hrv and marks
// the running frame as a tail frame. With entry_s null (dropping it): first
// marks the running frame's entry S unmatchable. True when one was pending.
inline bool cpu_take_tailcall_return_context(uint16_t *entry_s, uint8_t *hrv) {
  if (entry_s && !g_tailcall_context_valid) return false;
  return cpu_take_tailcall_return_context_slow(entry_s, hrv);
}
void cpu_tailcall_context_save(TailcallContext *out);
void cpu_tailcall_context_restore(const TailcallContext *in);

// Levels to unwind for a return whose pull began at s_before_pop, the entry S
// of an ancestor frame; -1 when no ancestor matches.
int cpu_resolve_ancestor_skip(uint16_t s_before_pop);
// Levels to unwind for an interpreted return that left S at an ancestor
// frame's post-return S; -1 when none matches.
int cpu_resolve_post_return_skip(uint16_t s_after_pop);

// Abandons a call no rule resolved: S as the caller expects after a return
// (entry_s + hrv), the site counted; returns 0.
uint32_t cpu_unresolved_abandon_balanced(CpuState *cpu, uint32_t site, uint16_t entry_s, uint8_t hrv);
// Forgets every abandoned site (the table otherwise lives for the run).
void cpu_unresolved_abandon_reset();

// Marks the last byte of work RAM; returns 0.
uint32_t Unreachable();

void RecompStackDump();
void recomp_dump_frame_array(FILE *out, uint16_t match_s);
void CpuUnresolvedAbandonDumpJson(FILE *out);
void RecompStackBalDumpStderr();
void RecompStackBalDumpJson(FILE *out);
// The call-snapshot ring is disabled: always null.
const void *recomp_snap_lookup();
