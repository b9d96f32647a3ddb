// Entries by which translated routines hand guest code they do not have to
// the interpreter: a callee without a variant for the live widths, a jump
// whose target is computed at run time, a rewritten or popped return, a tail
// jump inside an interrupt. Each runs a nested interpreter and maps its end
// back to the translated result protocol (0 return, k skip k levels,
// 0x40000000 unwind).
//
// Declared here; the interpreter bridge defines them. Tests link a scripted
// double (tests/support/interp_tier_double.h).
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"

// Calls of translated code whose callee has no variant for the live m and x;
// the return bytes (hrv of them) are already pushed. out_return_pc may be null.
uint32_t interp_tier_run_call_frame(CpuState *cpu, uint32_t target, uint32_t site, uint8_t hrv,
                                    uint32_t *out_return_pc);
// JSR (absolute,X) dispatch after the two return bytes were pushed.
uint32_t interp_tier_run_call(CpuState *cpu, uint32_t target, uint32_t site);
// An indirect jump no rule resolved (from_jump set: start is the jump itself):
// runs until the frame judged by entry_s and hrv is left, else abandons it.
uint32_t interp_tier_dispatch_balanced(CpuState *cpu, uint32_t start, uint32_t site, uint16_t entry_s, uint8_t hrv,
                                       int from_jump);
// A tail jump to a target without a matching variant.
uint32_t interp_tier_dispatch_tail(CpuState *cpu, uint32_t target, uint32_t site, uint16_t entry_s, uint8_t hrv);
// A return whose target is not the expected one; restore_s repairs S on a bail.
uint32_t interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t target, uint32_t site, uint16_t restore_s);
// A return to a rewritten address.
uint32_t interp_tier_dispatch_rewritten_return(CpuState *cpu, uint32_t target, uint32_t site);
// A tail jump taken inside an interrupt context.
uint32_t interp_tier_dispatch_interrupt(CpuState *cpu, uint32_t target);
// The flag-dispatching aliases' fallback.
uint32_t interp_tier_dispatch(CpuState *cpu, uint32_t target);
uint32_t interp_tier_dispatch_tail_ex(CpuState *cpu, uint32_t target, uint32_t start, uint16_t entry_s, uint8_t hrv,
                                      int from_jump);
uint32_t interp_tier_dispatch_bank_miss(CpuState *cpu, uint32_t site, uint16_t entry_s, uint8_t hrv);
// Tier entries taken since start-up.
uint32_t interp_tier_hit_count();
