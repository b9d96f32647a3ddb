// Scripted double of the interpreter tier entries: records every entry with
// its arguments and answers with a scripted result, or with what a test's
// action returns (an action can also move S or arm an unwind as a real
// interpreter run would).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "runtime/interp_tier.h"

enum class InterpTierEntry {
  RunCallFrame,
  RunCall,
  DispatchBalanced,
  DispatchTail,
  DispatchPoppedReturn,
  DispatchRewrittenReturn,
  DispatchInterrupt,
  Dispatch,
  DispatchTailEx,
  DispatchBankMiss,
};

// One entry as made. Fields an entry does not take stay 0.
struct InterpTierCall {
  InterpTierEntry entry;
  uint32_t target;
  uint32_t site;
  uint32_t start;
  uint16_t s;          // entry_s or restore_s
  uint8_t hrv;
  int from_jump;
  uint32_t *out_return_pc;
  uint16_t cpu_s;      // the guest S when the entry was made
  uint8_t cpu_pb;
  uint8_t cpu_hrv;
};

struct InterpTierScript {
  std::vector<InterpTierCall> calls;
  // Results handed out in order; 0 once they run out.
  std::deque<uint32_t> results;
  // When set, called in place of taking a scripted result.
  std::function<uint32_t(CpuState *cpu, const InterpTierCall &call)> action;
};

InterpTierScript &interp_tier_double();
void interp_tier_double_reset();
