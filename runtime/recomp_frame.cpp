/*
 * Carries out the call protocol of translated routines: entry, prologue, block preambles, calls,
 * tail calls, table jumps, returns, RTI and the width-dispatching alias. recomp_enter pushes one
 * recomp-stack frame per activation, and the exit helpers here pop it. Callees come from
 * four-entry variant tables indexed by (m << 1) | x; a null table or a null entry hands the work
 * to the interpreter tier. A result k > 0 unwinds k native levels.
 */
#include "runtime/recomp_frame.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/recomp_site_check.h"

// Pops with the yield form, then unwinds to the interpreter at addr in the current program bank.
uint32_t recomp_yield(CpuState *cpu, uint16_t addr) {
  RecompStackPopYield();
  return interp_bridge_lle_yield_unwind(cpu, recomp_address24(cpu->PB, addr));
}

// Pushes before either early exit, since recomp_yield and recomp_jump_unresolved both pop; a
// reached deadline wins over the hand-over check.
uint32_t recomp_enter(CpuState *cpu, RecompFunc body, const char *name, uint16_t entry_addr) {
  g_last_recomp_func = name;
  RecompStackPush(name);
  cpu_dbg_funcname(name);
  if (g_recomp_block_observer) g_recomp_block_observer(cpu, entry_addr);
  if (interp_bridge_lle_master_deadline_reached(cpu)) return recomp_yield(cpu, entry_addr);
  // The count test skips the per-address lookup while nothing was handed over.
  if (g_recomp_handed_over_count != 0 && recomp_site_check_handed_over(recomp_address24(cpu->PB, entry_addr)))
    return recomp_jump_unresolved(cpu, recomp_prologue(cpu), entry_addr);
  return body(cpu);
}

RecompFrame recomp_prologue(CpuState *cpu) {
  // A tail caller's context, when present, replaces the live S and hrv and is written back to the
  // CPU.
  RecompFrame frame{cpu->S, cpu->host_return_valid, -1};
  if (cpu_take_tailcall_return_context(&frame.entry_s, &frame.hrv)) cpu->host_return_valid = frame.hrv;
  // JSR at $8004 pushes $8006, so the expected return is PB:$8007; a JSL frame takes the bank from
  // E + 3.
  if (frame.hrv == 2 || frame.hrv == 3) {
    const uint8_t lo = cpu_read8(cpu, 0, static_cast<uint16_t>(frame.entry_s + 1));
    const uint8_t hi = cpu_read8(cpu, 0, static_cast<uint16_t>(frame.entry_s + 2));
    const uint8_t bank = frame.hrv == 3 ? cpu_read8(cpu, 0, static_cast<uint16_t>(frame.entry_s + 3)) : cpu->PB;
    frame.expected_return = static_cast<int32_t>(recomp_address24(bank, static_cast<uint16_t>((hi << 8 | lo) + 1)));
  }
  if (const int slot = recomp_stack_running_slot(); slot >= 0) g_cpu_entry_s[slot] = frame.entry_s;
  return frame;
}

void recomp_charge_extra_cycle(CpuState *cpu) {
  // Charged at the current program bank's rate: 6 or 8 master clocks.
  cpu->cycles += 1;
  cpu->master_clock += recomp_clocks_per_cycle(cpu);
}

RecompBlockObserver g_recomp_block_observer = nullptr;

bool recomp_block_yields(CpuState *cpu, uint16_t block_addr, uint64_t cycles, uint32_t &result) {
  WatchdogCheck();
  if (g_recomp_block_observer) g_recomp_block_observer(cpu, block_addr);
  // Tested before the charge, so a yielding block is not charged by this call.
  if (interp_bridge_lle_master_deadline_reached(cpu)) {
    result = recomp_yield(cpu, block_addr);
    return true;
  }
  recomp_charge_block(cpu, cycles);
  return false;
}

void recomp_block_unnamed(CpuState *cpu, uint64_t cycles) {
  WatchdogCheck();
  recomp_charge_block(cpu, cycles);
}

bool recomp_call_jsr(CpuState *cpu, uint16_t site, const RecompFunc *variants, uint16_t target, uint32_t &result) {
  // High byte first, so the low byte lands at S + 1, where the prologue and returns read it; site
  // $8004 pushes $8006.
  const uint16_t pushed = static_cast<uint16_t>(site + 2);
  cpu_op_push8(cpu, static_cast<uint8_t>(pushed >> 8));
  cpu_op_push8(cpu, static_cast<uint8_t>(pushed));
  // hrv 2 tells the callee's prologue that two return bytes sit above its entry S.
  cpu->host_return_valid = 2;
  const RecompFunc callee = variants ? variants[recomp_variant_index(cpu)] : nullptr;
  const uint32_t r = callee ? callee(cpu)
                            : recomp_call_interpreted(cpu, recomp_address24(cpu->PB, target),
                                                      recomp_address24(cpu->PB, site), 2);
  return recomp_leaves_after_call(r, result);
}

bool recomp_call_jsl(CpuState *cpu, uint16_t site, const RecompFunc *variants, uint32_t target24, uint32_t &result) {
  // Saved before PB changes: it is pushed first (ending at S + 3) and restored whatever the callee
  // leaves.
  const uint8_t caller_bank = cpu->PB;
  const uint16_t pushed = static_cast<uint16_t>(site + 3);
  cpu_op_push8(cpu, caller_bank);
  cpu_op_push8(cpu, static_cast<uint8_t>(pushed >> 8));
  cpu_op_push8(cpu, static_cast<uint8_t>(pushed));
  cpu->PB = static_cast<uint8_t>(target24 >> 16);
  cpu->host_return_valid = 3;
  const RecompFunc callee = variants ? variants[recomp_variant_index(cpu)] : nullptr;
  const uint32_t r =
      callee ? callee(cpu) : recomp_call_interpreted(cpu, target24 & 0xFFFFFF, recomp_address24(caller_bank, site), 3);
  cpu->PB = caller_bank;
  return recomp_leaves_after_call(r, result);
}

uint32_t recomp_call_interpreted(CpuState *cpu, uint32_t target24, uint32_t site24, uint8_t hrv) {
  return interp_tier_run_call_frame(cpu, target24, site24, hrv, nullptr);
}

bool recomp_call_indexed(CpuState *cpu, uint16_t site, uint16_t table, uint32_t &result) {
  // Read live, wrapping within the program bank.
  const uint16_t target = cpu_read16(cpu, cpu->PB, static_cast<uint16_t>(table + cpu->X));
  const uint32_t r = cpu_dispatch_call_pc(cpu, recomp_address24(cpu->PB, target), recomp_address24(cpu->PB, site));
  return recomp_leaves_after_call(r, result);
}

namespace {

// The target takes over the activation's return context; its result passes through.
uint32_t tail_enter(CpuState *cpu, const RecompFrame &frame, RecompFunc target) {
  // This activation's frame stays open while the target runs; the result is not decremented, since
  // the target takes this level's place.
  cpu->host_return_valid = frame.hrv;
  cpu_tailcall_inherit_return_context(frame.entry_s, frame.hrv);
  const uint32_t r = target(cpu);
  RecompStackPop();
  return r;
}

}  // namespace

uint32_t recomp_tail_call(CpuState *cpu, const RecompFrame &frame, uint16_t site, const RecompFunc *variants,
                          uint32_t target24) {
  // Formed before PB changes, so the site is in the caller's bank.
  const uint32_t site24 = recomp_address24(cpu->PB, site);
  cpu->PB = static_cast<uint8_t>(target24 >> 16);
  const RecompFunc target = variants ? variants[recomp_variant_index(cpu)] : nullptr;
  if (target) return tail_enter(cpu, frame, target);
  // The frame is popped only after the interpreter's tail jump returns.
  const uint32_t r = interp_tier_dispatch_tail(cpu, target24 & 0xFFFFFF, site24, frame.entry_s, frame.hrv);
  RecompStackPop();
  return r;
}

uint32_t recomp_jump_unresolved(CpuState *cpu, const RecompFrame &frame, uint16_t jump_addr) {
  // The jump's own address is both target and site, so the interpreter executes the jump itself.
  const uint32_t jump24 = recomp_address24(cpu->PB, jump_addr);
  RecompStackPop();
  return interp_tier_dispatch_balanced(cpu, jump24, jump24, frame.entry_s, frame.hrv, 1);
}

uint32_t recomp_index_jump_stub(CpuState *cpu, uint16_t entry_addr, uint8_t index_offset) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, entry_addr, 3, r)) return r;
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, index_offset));
  return recomp_jump_unresolved(cpu, frame, static_cast<uint16_t>(entry_addr + 2));
}

uint32_t recomp_table_jump(CpuState *cpu, const RecompFrame &frame, uint16_t site, const RecompFunc *const *entries,
                           uint16_t count) {
  const uint16_t index = cpu->X;
  // With count 3, X = 0, 2 and 4 pick entries 0, 1 and 2; X = 3 or 6 goes to the interpreter.
  const RecompFunc *variants = ((index & 1) == 0 && index < 2u * count) ? entries[index >> 1] : nullptr;
  const RecompFunc target = variants ? variants[recomp_variant_index(cpu)] : nullptr;
  if (target) return tail_enter(cpu, frame, target);
  return recomp_jump_unresolved(cpu, frame, site);
}

namespace {

// The entry an aligned index inside the table names, else null.
const RecompTableEntry *resolved_entry(uint16_t index, const RecompTableEntry *entries, uint16_t count) {
  return ((index & 1) == 0 && index < 2u * count) ? &entries[index >> 1] : nullptr;
}

}  // namespace

uint32_t recomp_resolved_jump(CpuState *cpu, const RecompFrame &frame, uint16_t site, uint16_t table,
                              const RecompTableEntry *entries, uint16_t count) {
  const RecompTableEntry *entry = resolved_entry(cpu->X, entries, count);
  const RecompFunc target = entry && entry->variants ? entry->variants[recomp_variant_index(cpu)] : nullptr;
  if (target) return tail_enter(cpu, frame, target);
  // Set before either interpreter hand-off below.
  cpu->host_return_valid = frame.hrv;
  const uint32_t site24 = recomp_address24(cpu->PB, site);
  // A resolved word without a variant for the live widths still hands over its translated target.
  if (entry) {
    const uint32_t r =
        interp_tier_dispatch_tail(cpu, recomp_address24(cpu->PB, entry->target), site24, frame.entry_s, frame.hrv);
    RecompStackPop();
    return r;
  }
  // A word the translation never saw: this activation ends here, before the
  // interpreter takes the jump over.
  RecompStackPop();
  const uint16_t word = cpu_read16(cpu, cpu->PB, static_cast<uint16_t>(table + cpu->X));
  return interp_tier_dispatch_tail(cpu, recomp_address24(cpu->PB, word), site24, frame.entry_s, frame.hrv);
}

bool recomp_resolved_call(CpuState *cpu, uint16_t site, uint16_t table, const RecompTableEntry *entries,
                          uint16_t count, uint32_t &result) {
  const RecompTableEntry *entry = resolved_entry(cpu->X, entries, count);
  // An unresolved index calls the live word with a null table, which recomp_call_jsr sends to the
  // interpreter.
  if (entry) return recomp_call_jsr(cpu, site, entry->variants, entry->target, result);
  const uint16_t word = cpu_read16(cpu, cpu->PB, static_cast<uint16_t>(table + cpu->X));
  return recomp_call_jsr(cpu, site, nullptr, word, result);
}

RecompReturnDecision recomp_return_decide(CpuState *cpu, const RecompFrame &frame, uint8_t pulled, uint16_t s0,
                                          uint32_t target) {
  const uint16_t s1 = static_cast<uint16_t>(s0 + pulled);
  const uint16_t e = frame.entry_s;
  // S unchanged since entry means the pull takes the caller's own return bytes; with a matching
  // byte count, a changed target that has no dispatch entry is a rewritten return.
  if (s0 == e) {
    if (frame.hrv == pulled) {
      if (static_cast<int32_t>(target) == frame.expected_return) return {RecompReturnPath::kNormal, 0};
      if (!cpu_dispatch_has_entry(cpu, target)) return {RecompReturnPath::kRewrittenReturn, 0};
    }
    return {RecompReturnPath::kContinuation, 0};
  }
  // When S has moved, an ancestor's popped return is checked first, then a return into the
  // bounce's interpreted owner.
  if (const int skip = cpu_resolve_ancestor_skip(s0); skip >= 0) return {RecompReturnPath::kAncestorSkip, skip};
  if (interp_bridge_return_targets_owner(s0, s1)) return {RecompReturnPath::kOwnerYield, 0};
  // e = $01F0 and s0 = $01F4 give +4 (above); e = $FFFE and s0 = $0002 also give +4, across the
  // wrap.
  const bool s0_above = static_cast<int16_t>(static_cast<uint16_t>(s0 - e)) > 0;
  const bool s1_above = static_cast<int16_t>(static_cast<uint16_t>(s1 - e)) > 0;
  if ((s0_above || s1 == e) && interp_bridge_has_direct_paired_bounce()) return {RecompReturnPath::kRewrittenReturn, 0};
  if (s0_above) return {RecompReturnPath::kContinuation, 0};
  if (s1_above) return {RecompReturnPath::kRewrittenReturn, 0};
  // When neither S is above the entry, a translated target continues by dispatch and any other
  // target runs as a popped return.
  if (cpu_dispatch_has_entry(cpu, target)) return {RecompReturnPath::kContinuation, 0};
  return {RecompReturnPath::kPoppedReturn, 0};
}

uint32_t recomp_return_take(CpuState *cpu, const RecompFrame &frame, uint8_t pulled, RecompReturnDecision decision,
                            uint32_t target, uint32_t site24) {
  // Computed from the entry S, not the live S: the stack a plain return from this frame leaves.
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
      // The skip count becomes the result, unwinding that many levels.
      return static_cast<uint32_t>(decision.skip);
    case RecompReturnPath::kOwnerYield:
      return interp_bridge_lle_yield_unwind(cpu, target);
  }
  // Reached only by a path value outside the enumerators.
  return 0;
}

uint32_t recomp_return(CpuState *cpu, const RecompFrame &frame, uint8_t pulled, uint16_t site) {
  const uint16_t s0 = cpu->S;
  // RTS at S = $01F0 with $06 $80 above it continues at PB:$8007 and leaves S = $01F2.
  const uint8_t lo = cpu_read8(cpu, 0, static_cast<uint16_t>(s0 + 1));
  const uint8_t hi = cpu_read8(cpu, 0, static_cast<uint16_t>(s0 + 2));
  const uint8_t bank = pulled == 3 ? cpu_read8(cpu, 0, static_cast<uint16_t>(s0 + 3)) : cpu->PB;
  cpu->S = static_cast<uint16_t>(s0 + pulled);
  const uint32_t target = recomp_address24(bank, static_cast<uint16_t>((hi << 8 | lo) + 1));
  const RecompReturnDecision decision = recomp_return_decide(cpu, frame, pulled, s0, target);
  return recomp_return_take(cpu, frame, pulled, decision, target, recomp_address24(cpu->PB, site));
}

uint32_t recomp_rti(CpuState *cpu) {
  // The bank byte exists only in native mode, so emulation mode pulls one byte fewer.
  cpu_op_plp(cpu);
  cpu_op_pull8(cpu);
  cpu_op_pull8(cpu);
  if (!cpu->e) cpu_op_pull8(cpu);
  RecompStackPop();
  return 0;
}

void recomp_alias_leaked(uint32_t result, const char *alias_name) {
  std::fprintf(stderr, "[recomp] non-local-return SKIP_%d leaked past void alias %s\n", static_cast<int>(result),
               alias_name ? alias_name : "?");
  std::abort();
}

uint32_t recomp_alias(CpuState *cpu, const RecompFunc *variants, uint32_t entry24, const char *alias_name) {
  // The table has no null check; a null entry runs the interpreter from entry24.
  const RecompFunc variant = variants[recomp_variant_index(cpu)];
  const uint32_t r = variant ? variant(cpu) : interp_tier_dispatch(cpu, entry24);
  // Every non-zero result aborts, so an alias always returns 0.
  if (r != 0) recomp_alias_leaked(r, alias_name);
  return 0;
}
