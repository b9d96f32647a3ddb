// The frame every translated routine is built on: variant entry, body
// prologue, block preamble with its time charge, calls, tail calls, the
// hand-off of an unresolved indirect jump, the return decision of RTS and
// RTL, RTI and the flag-dispatching alias. Translated code calls these and
// nothing else of the call protocol, so each rule lives here once.
//
// Helpers that may end the routine return true with the routine's result in
// `result` and its recomp-stack frame already closed:
//
//   uint32_t r;
//   if (recomp_block_yields(cpu, 0x8012, 7, r)) return r;
//   if (recomp_call_jsr(cpu, 0x8015, kCallee, 0x9000, r)) return r;
//   return recomp_rts(cpu, frame, 0x8020);
//
// Everything here is plain functions over plain records: a watchdog trip
// long-jumps across these frames.
#pragma once

#include <cstdint>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_tier.h"
#include "runtime/program_module.h"
#include "runtime/recomp_hw.h"
#include "runtime/recomp_stack.h"

// Values a routine's body keeps for one activation.
struct RecompFrame {
  uint16_t entry_s;         // S at entry, or the tail caller's
  uint8_t hrv;              // return bytes the caller pushed (2, 3), else unknown
  int32_t expected_return;  // 24-bit address a normal return reaches; -1 none
};

// Variant index of the live register widths: (m << 1) | x.
inline int recomp_variant_index(const CpuState *cpu) { return cpu->m << 1 | cpu->x; }

inline uint32_t recomp_address24(uint8_t bank, uint16_t addr) { return static_cast<uint32_t>(bank) << 16 | addr; }

// Closes the frame and arms the unwind that resumes interpretation at addr in
// the program bank.
inline uint32_t recomp_yield(CpuState *cpu, uint16_t addr) {
  RecompStackPopYield();
  return interp_bridge_lle_yield_unwind(cpu, recomp_address24(cpu->PB, addr));
}

// ---- entry and prologue -----------------------------------------------------

// Entry steps of a variant: name, frame, debug hook, then the deadline test
// naming the routine's own entry address.
inline bool recomp_entry_yields(CpuState *cpu, const char *name, uint16_t entry_addr, uint32_t &result) {
  g_last_recomp_func = name;
  RecompStackPush(name);
  cpu_dbg_funcname(name);
  if (!interp_bridge_lle_master_deadline_reached(cpu)) return false;
  result = recomp_yield(cpu, entry_addr);
  return true;
}

// A variant entry over a body: `uint32_t f(CpuState *cpu) { return recomp_variant<body>(cpu, "name", 0x8000); }`
template <RecompFunc Body>
inline uint32_t recomp_variant(CpuState *cpu, const char *name, uint16_t entry_addr) {
  uint32_t result;
  if (recomp_entry_yields(cpu, name, entry_addr, result)) return result;
  return Body(cpu);
}

// Body prologue: the frame values, taken over from a tail caller when one
// handed its context, and the running frame's entry S.
inline RecompFrame recomp_prologue(CpuState *cpu) {
  RecompFrame frame{cpu->S, cpu->host_return_valid, -1};
  if (cpu_take_tailcall_return_context(&frame.entry_s, &frame.hrv)) cpu->host_return_valid = frame.hrv;
  if (frame.hrv == 2 || frame.hrv == 3) {
    const uint8_t lo = cpu_read8(cpu, 0, static_cast<uint16_t>(frame.entry_s + 1));
    const uint8_t hi = cpu_read8(cpu, 0, static_cast<uint16_t>(frame.entry_s + 2));
    const uint8_t bank = frame.hrv == 3 ? cpu_read8(cpu, 0, static_cast<uint16_t>(frame.entry_s + 3)) : cpu->PB;
    frame.expected_return = static_cast<int32_t>(recomp_address24(bank, static_cast<uint16_t>((hi << 8 | lo) + 1)));
  }
  if (const int slot = recomp_stack_running_slot(); slot >= 0) g_cpu_entry_s[slot] = frame.entry_s;
  return frame;
}

// ---- blocks and time --------------------------------------------------------

// Master clocks per CPU cycle: 6 in FastROM banks ($80 and up) once FastROM is latched, else 8.
inline uint64_t recomp_clocks_per_cycle(const CpuState *cpu) { return (g_memsel && cpu->PB >= 0x80) ? 6 : 8; }

// The block's static cycle total, with the block-start clock noted.
inline void recomp_charge_block(CpuState *cpu, uint64_t cycles) {
  cpu->cycles += cycles;
  cpu->block_master_clock = cpu->master_clock;
  cpu->master_clock += cycles * recomp_clocks_per_cycle(cpu);
}

// One run-time extra cycle, charged where it arises.
inline void recomp_charge_extra_cycle(CpuState *cpu) {
  cpu->cycles += 1;
  cpu->master_clock += recomp_clocks_per_cycle(cpu);
}

// At an instruction with a direct-page operand: one more while D's low byte is not 0.
inline void recomp_charge_direct_page(CpuState *cpu) {
  if (cpu->D & 0xFF) recomp_charge_extra_cycle(cpu);
}

// At an indexed read with 8-bit index registers whose address left the base's page.
inline void recomp_charge_page_cross(CpuState *cpu, uint32_t base24, uint32_t effective24) {
  if (cpu->x && (base24 >> 8) != (effective24 >> 8)) recomp_charge_extra_cycle(cpu);
}

// On the taken path of a conditional branch, before the target block's preamble.
inline void recomp_charge_branch_taken(CpuState *cpu) { recomp_charge_extra_cycle(cpu); }

// Block preamble: watchdog, deadline test naming the block, then its charge.
inline bool recomp_block_yields(CpuState *cpu, uint16_t block_addr, uint64_t cycles, uint32_t &result) {
  WatchdogCheck();
  if (interp_bridge_lle_master_deadline_reached(cpu)) {
    result = recomp_yield(cpu, block_addr);
    return true;
  }
  recomp_charge_block(cpu, cycles);
  return false;
}

// ---- calls ------------------------------------------------------------------

inline void recomp_push8(CpuState *cpu, uint8_t value) {
  cpu_write8(cpu, 0, cpu->S, value);
  cpu->S = static_cast<uint16_t>(cpu->S - 1);
}

// A callee's result: non-zero closes the caller's frame and hands one level less outward.
inline bool recomp_leaves_after_call(uint32_t callee_result, uint32_t &result) {
  if (callee_result == 0) return false;
  RecompStackPop();
  result = callee_result - 1;
  return true;
}

// JSR absolute at site to target in the program bank. variants is the
// callee's table by (m << 1) | x (null entries, or a null table, run the call
// in the interpreter).
inline bool recomp_call_jsr(CpuState *cpu, uint16_t site, const RecompFunc *variants, uint16_t target,
                            uint32_t &result) {
  const uint16_t pushed = static_cast<uint16_t>(site + 2);
  recomp_push8(cpu, static_cast<uint8_t>(pushed >> 8));
  recomp_push8(cpu, static_cast<uint8_t>(pushed));
  cpu->host_return_valid = 2;
  const RecompFunc callee = variants ? variants[recomp_variant_index(cpu)] : nullptr;
  const uint32_t r = callee ? callee(cpu)
                            : interp_tier_run_call_frame(cpu, recomp_address24(cpu->PB, target),
                                                         recomp_address24(cpu->PB, site), 2, nullptr);
  return recomp_leaves_after_call(r, result);
}

// JSL at site to a 24-bit target; the caller's bank is back afterwards, whatever the callee left.
inline bool recomp_call_jsl(CpuState *cpu, uint16_t site, const RecompFunc *variants, uint32_t target24,
                            uint32_t &result) {
  const uint8_t caller_bank = cpu->PB;
  const uint16_t pushed = static_cast<uint16_t>(site + 3);
  recomp_push8(cpu, caller_bank);
  recomp_push8(cpu, static_cast<uint8_t>(pushed >> 8));
  recomp_push8(cpu, static_cast<uint8_t>(pushed));
  cpu->PB = static_cast<uint8_t>(target24 >> 16);
  cpu->host_return_valid = 3;
  const RecompFunc callee = variants ? variants[recomp_variant_index(cpu)] : nullptr;
  const uint32_t r =
      callee ? callee(cpu)
             : interp_tier_run_call_frame(cpu, target24 & 0xFFFFFF, recomp_address24(caller_bank, site), 3, nullptr);
  cpu->PB = caller_bank;
  return recomp_leaves_after_call(r, result);
}

// JSR (absolute,X) through a table in the program bank.
inline bool recomp_call_indexed(CpuState *cpu, uint16_t site, uint16_t table, uint32_t &result) {
  const uint16_t target = cpu_read16(cpu, cpu->PB, static_cast<uint16_t>(table + cpu->X));
  const uint32_t r = cpu_dispatch_call_pc(cpu, recomp_address24(cpu->PB, target), recomp_address24(cpu->PB, site));
  return recomp_leaves_after_call(r, result);
}

// JMP or JML at site to another routine's entry: the target takes over this
// activation's return context, and its result passes through unchanged. A
// target without a variant for the live widths goes to the interpreter.
inline uint32_t recomp_tail_call(CpuState *cpu, const RecompFrame &frame, uint16_t site, const RecompFunc *variants,
                                 uint32_t target24) {
  const uint32_t site24 = recomp_address24(cpu->PB, site);
  cpu->PB = static_cast<uint8_t>(target24 >> 16);
  const RecompFunc target = variants ? variants[recomp_variant_index(cpu)] : nullptr;
  uint32_t r;
  if (target) {
    cpu->host_return_valid = frame.hrv;
    cpu_tailcall_inherit_return_context(frame.entry_s, frame.hrv);
    r = target(cpu);
  } else {
    r = interp_tier_dispatch_tail(cpu, target24 & 0xFFFFFF, site24, frame.entry_s, frame.hrv);
  }
  RecompStackPop();
  return r;
}

// An indirect jump at jump_addr that the translation does not resolve: the
// interpreter executes it and runs on until this frame is left, its stack
// balance judged by the frame's entry S and return bytes.
inline uint32_t recomp_jump_unresolved(CpuState *cpu, const RecompFrame &frame, uint16_t jump_addr) {
  const uint32_t jump24 = recomp_address24(cpu->PB, jump_addr);
  RecompStackPop();
  return interp_tier_dispatch_balanced(cpu, jump24, jump24, frame.entry_s, frame.hrv, 1);
}

// ---- returns ----------------------------------------------------------------

enum class RecompReturnPath : uint8_t {
  kNormal,           // the expected address at the entry S: back to the caller
  kContinuation,     // continue at the popped address through dispatch
  kRewrittenReturn,  // the interpreter runs the rewritten return target
  kPoppedReturn,     // the interpreter runs a popped target nothing translated
  kAncestorSkip,     // an ancestor's return address was popped: unwind levels
  kOwnerYield,       // the return lands in the interpreted code owning the bounce
};

struct RecompReturnDecision {
  RecompReturnPath path;
  int skip;  // levels, for kAncestorSkip
};

// The return decision of RTS (pulled 2) and RTL (pulled 3): s0 is S before the
// pull, target the pulled address + 1 in its bank. Stack addresses compare by
// the sign of their 16-bit difference.
inline RecompReturnDecision recomp_return_decide(CpuState *cpu, const RecompFrame &frame, uint8_t pulled, uint16_t s0,
                                                 uint32_t target) {
  const uint16_t s1 = static_cast<uint16_t>(s0 + pulled);
  const uint16_t e = frame.entry_s;
  if (s0 == e) {
    if (frame.hrv == pulled) {
      if (static_cast<int32_t>(target) == frame.expected_return) return {RecompReturnPath::kNormal, 0};
      if (!cpu_dispatch_has_entry(cpu, target)) return {RecompReturnPath::kRewrittenReturn, 0};
    }
    return {RecompReturnPath::kContinuation, 0};
  }
  if (const int skip = cpu_resolve_ancestor_skip(s0); skip >= 0) return {RecompReturnPath::kAncestorSkip, skip};
  if (interp_bridge_return_targets_owner(s0, s1)) return {RecompReturnPath::kOwnerYield, 0};
  const bool s0_above = static_cast<int16_t>(static_cast<uint16_t>(s0 - e)) > 0;
  const bool s1_above = static_cast<int16_t>(static_cast<uint16_t>(s1 - e)) > 0;
  if ((s0_above || s1 == e) && interp_bridge_has_direct_paired_bounce()) return {RecompReturnPath::kRewrittenReturn, 0};
  if (s0_above) return {RecompReturnPath::kContinuation, 0};
  if (s1_above) return {RecompReturnPath::kRewrittenReturn, 0};
  if (cpu_dispatch_has_entry(cpu, target)) return {RecompReturnPath::kContinuation, 0};
  return {RecompReturnPath::kPoppedReturn, 0};
}

// Closes the frame and takes the decided path.
inline uint32_t recomp_return_take(CpuState *cpu, const RecompFrame &frame, uint8_t pulled,
                                   RecompReturnDecision decision, uint32_t target, uint32_t site24) {
  const uint16_t s_after = static_cast<uint16_t>(frame.entry_s + pulled);
  if (decision.path == RecompReturnPath::kOwnerYield) {
    RecompStackPopYield();
  } else {
    RecompStackPop();
  }
  switch (decision.path) {
    case RecompReturnPath::kNormal:
      return 0;
    case RecompReturnPath::kContinuation:
      return cpu_dispatch_pc_from(cpu, target, s_after, site24);
    case RecompReturnPath::kRewrittenReturn:
      return interp_tier_dispatch_rewritten_return(cpu, target, site24);
    case RecompReturnPath::kPoppedReturn:
      return interp_tier_dispatch_popped_return(cpu, target, site24, s_after);
    case RecompReturnPath::kAncestorSkip:
      return static_cast<uint32_t>(decision.skip);
    case RecompReturnPath::kOwnerYield:
      return interp_bridge_lle_yield_unwind(cpu, target);
  }
  return 0;
}

// RTS (pulled 2) or RTL (pulled 3) at site in the program bank. The program
// bank stays as it is: a translated caller of RTL restores its own.
inline uint32_t recomp_return(CpuState *cpu, const RecompFrame &frame, uint8_t pulled, uint16_t site) {
  const uint16_t s0 = cpu->S;
  const uint8_t lo = cpu_read8(cpu, 0, static_cast<uint16_t>(s0 + 1));
  const uint8_t hi = cpu_read8(cpu, 0, static_cast<uint16_t>(s0 + 2));
  const uint8_t bank = pulled == 3 ? cpu_read8(cpu, 0, static_cast<uint16_t>(s0 + 3)) : cpu->PB;
  cpu->S = static_cast<uint16_t>(s0 + pulled);
  const uint32_t target = recomp_address24(bank, static_cast<uint16_t>((hi << 8 | lo) + 1));
  const RecompReturnDecision decision = recomp_return_decide(cpu, frame, pulled, s0, target);
  return recomp_return_take(cpu, frame, pulled, decision, target, recomp_address24(cpu->PB, site));
}

inline uint32_t recomp_rts(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  return recomp_return(cpu, frame, 2, site);
}

inline uint32_t recomp_rtl(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  return recomp_return(cpu, frame, 3, site);
}

inline uint8_t recomp_pull8(CpuState *cpu) {
  cpu->S = static_cast<uint16_t>(cpu->S + 1);
  return cpu_read8(cpu, 0, cpu->S);
}

// RTI: P with every flag byte, the return address dropped; whoever entered
// the handler continues the interrupted code.
inline uint32_t recomp_rti(CpuState *cpu) {
  cpu->P = recomp_pull8(cpu);
  cpu_p_to_mirrors(cpu);
  if (cpu->x) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
  recomp_pull8(cpu);
  recomp_pull8(cpu);
  if (!cpu->e) recomp_pull8(cpu);
  RecompStackPop();
  return 0;
}

// ---- flag-dispatching alias -------------------------------------------------

// Prints the leak and aborts: a skip or an unwind cannot pass an alias.
[[noreturn]] void recomp_alias_leaked(uint32_t result, const char *alias_name);

// Runs the variant for the live widths, else the interpreter from entry24.
inline uint32_t recomp_alias(CpuState *cpu, const RecompFunc *variants, uint32_t entry24, const char *alias_name) {
  const RecompFunc variant = variants[recomp_variant_index(cpu)];
  const uint32_t r = variant ? variant(cpu) : interp_tier_dispatch(cpu, entry24);
  if (r != 0) recomp_alias_leaked(r, alias_name);
  return 0;
}
