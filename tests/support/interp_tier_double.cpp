/*
 * Stands in for each interpreter tier entry. Each one packs its own arguments and an entry tag
 * into an InterpTierCall, and answer records it in the one file-wide script. Tests read and
 * prepare that script through interp_tier_double() and clear it with interp_tier_double_reset(). A
 * test either queues results in advance or sets an action that computes each answer.
 */
#include "support/interp_tier_double.h"

namespace {

InterpTierScript s_script;

// Value-initialising the call leaves every field an entry does not set at zero, which is what the
// header promises.
InterpTierCall make_call(InterpTierEntry entry) {
  InterpTierCall call{};
  call.entry = entry;
  return call;
}

// The guest S, PB and host-return flag are recorded only when a CPU is given; with null they stay
// 0. The call is pushed before the action runs, so an action can see it in calls. While an action
// is set, queued results are left untouched.
uint32_t answer(CpuState *cpu, InterpTierCall call) {
  if (cpu) {
    call.cpu_s = cpu->S;
    call.cpu_pb = cpu->PB;
    call.cpu_hrv = cpu->host_return_valid;
  }
  s_script.calls.push_back(call);
  if (s_script.action) return s_script.action(cpu, call);
  if (s_script.results.empty()) return 0;
  const uint32_t result = s_script.results.front();
  s_script.results.pop_front();
  return result;
}

}  // namespace

InterpTierScript &interp_tier_double() { return s_script; }

// Replaces the whole script, so the recorded calls, the pending results and the action all go
// together.
void interp_tier_double_reset() { s_script = InterpTierScript{}; }

uint32_t interp_tier_run_call_frame(CpuState *cpu, uint32_t target, uint32_t site, uint8_t hrv,
                                    uint32_t *out_return_pc) {
  InterpTierCall call = make_call(InterpTierEntry::RunCallFrame);
  call.target = target;
  call.site = site;
  call.hrv = hrv;
  call.out_return_pc = out_return_pc;
  return answer(cpu, call);
}

uint32_t interp_tier_run_call(CpuState *cpu, uint32_t target, uint32_t site) {
  InterpTierCall call = make_call(InterpTierEntry::RunCall);
  call.target = target;
  call.site = site;
  // interp_tier_run_call takes no hrv argument, so the double records 2 for it.
  call.hrv = 2;
  return answer(cpu, call);
}

uint32_t interp_tier_dispatch_balanced(CpuState *cpu, uint32_t start, uint32_t site, uint16_t entry_s, uint8_t hrv,
                                       int from_jump) {
  InterpTierCall call = make_call(InterpTierEntry::DispatchBalanced);
  call.start = start;
  call.site = site;
  call.s = entry_s;
  call.hrv = hrv;
  call.from_jump = from_jump;
  return answer(cpu, call);
}

uint32_t interp_tier_dispatch_tail(CpuState *cpu, uint32_t target, uint32_t site, uint16_t entry_s, uint8_t hrv) {
  InterpTierCall call = make_call(InterpTierEntry::DispatchTail);
  call.target = target;
  call.site = site;
  call.s = entry_s;
  call.hrv = hrv;
  return answer(cpu, call);
}

uint32_t interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t target, uint32_t site, uint16_t restore_s) {
  InterpTierCall call = make_call(InterpTierEntry::DispatchPoppedReturn);
  call.target = target;
  call.site = site;
  call.s = restore_s;
  return answer(cpu, call);
}

uint32_t interp_tier_dispatch_rewritten_return(CpuState *cpu, uint32_t target, uint32_t site) {
  InterpTierCall call = make_call(InterpTierEntry::DispatchRewrittenReturn);
  call.target = target;
  call.site = site;
  return answer(cpu, call);
}

uint32_t interp_tier_dispatch_interrupt(CpuState *cpu, uint32_t target) {
  InterpTierCall call = make_call(InterpTierEntry::DispatchInterrupt);
  call.target = target;
  return answer(cpu, call);
}

uint32_t interp_tier_dispatch(CpuState *cpu, uint32_t target) {
  InterpTierCall call = make_call(InterpTierEntry::Dispatch);
  call.target = target;
  return answer(cpu, call);
}

uint32_t interp_tier_dispatch_tail_ex(CpuState *cpu, uint32_t target, uint32_t start, uint16_t entry_s, uint8_t hrv,
                                      int from_jump) {
  InterpTierCall call = make_call(InterpTierEntry::DispatchTailEx);
  call.target = target;
  call.start = start;
  call.s = entry_s;
  call.hrv = hrv;
  call.from_jump = from_jump;
  return answer(cpu, call);
}

uint32_t interp_tier_dispatch_bank_miss(CpuState *cpu, uint32_t site, uint16_t entry_s, uint8_t hrv) {
  InterpTierCall call = make_call(InterpTierEntry::DispatchBankMiss);
  call.site = site;
  call.s = entry_s;
  call.hrv = hrv;
  return answer(cpu, call);
}

// Counts every recorded entry of any kind since the last reset.
uint32_t interp_tier_hit_count() { return static_cast<uint32_t>(s_script.calls.size()); }
