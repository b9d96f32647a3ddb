/*
 * Hands guest code that translated routines cannot run to a nested interpreter run, and turns the
 * end of that run into the translated caller's result. Each entry notes a tier hit and opens a
 * coverage record before the run. It closes the record afterwards as yielded, completed or bail.
 * maps_outward settles an active unwind and a skip count the same way for every entry. A bail or a
 * plain completion is then handled per entry: S is repaired, the frame is abandoned, or S is
 * compared with where the frame's return leaves it. Tail and rewritten-return entries may first
 * divert to the interrupt path, or unwind to the interpreter run that owns a bounce.
 */
#include "runtime/interp_tier.h"

#include <cstdlib>

#include "runtime/common_cpu_infra.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_run.h"
#include "runtime/recomp_stack.h"
#include "runtime/tier2_capture.h"

namespace {

constexpr uint32_t kDefaultWlogInterpTarget = 0xBB8CB5;

InterpBridgeLleState &lle() { return g_interp_bridge_lle; }

// Packs e, m and x into bits 2, 1 and 0. With e 0, m 1 and x 0 the flags are 2.
uint8_t entry_flags(const CpuState *cpu) { return static_cast<uint8_t>(cpu->e << 2 | cpu->m << 1 | cpu->x); }

// Signed 16-bit distance with wraparound: a $01F0 and b $01FE give -14.
int16_t s_diff(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

// The address whose interpreted runs get a write-log scope (TARVIX_WLOG_INTERP_TARGET).
uint32_t wlog_interp_target() {
  // Read once on first use. The value is hex, masked to 24 bits, and an unset or empty variable
  // gives the default.
  static const uint32_t target = [] {
    const char *text = std::getenv("TARVIX_WLOG_INTERP_TARGET");
    return text && text[0] ? static_cast<uint32_t>(std::strtoul(text, nullptr, 16)) & 0xFFFFFF
                           : kDefaultWlogInterpTarget;
  }();
  return target;
}

// One coverage record of a tier run: opened before it, closed after.
struct TierRecord {
  uint32_t site;
  uint32_t target;
  uint8_t flags;
  uint8_t kind;
};

void open_record(const TierRecord &rec) { tier2_discover(rec.site, rec.target, rec.flags, rec.kind, -1); }

void close_record(const TierRecord &rec, uint32_t r) {
  // A pending unwind outranks the run's return value, so a run that returned normally during an
  // unwind is recorded as yielded.
  const uint8_t outcome = lle().lle_unwind_active ? kTier2OutcomeYielded
                          : r != kInterpRunBail   ? kTier2OutcomeCompleted
                                                  : kTier2OutcomeBail;
  tier2_record(rec.site, rec.target, rec.flags, rec.kind, outcome);
}

uint32_t run_nested(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *out_first_pc, uint32_t *out_return_pc,
                    bool interrupt = false) {
  return interp_bridge_run_ex2(cpu, pc24, exit_s, out_first_pc, out_return_pc, kInterpRunNested, 0, 0,
                               interrupt ? kInterpInterruptHandler : 0);
}

// A nested run from pc with its coverage record opened before and closed after.
uint32_t run_recorded(CpuState *cpu, const TierRecord &rec, uint32_t pc24, uint16_t exit_s,
                      uint32_t *out_return_pc = nullptr, bool interrupt = false) {
  open_record(rec);
  const uint32_t r = run_nested(cpu, pc24, exit_s, nullptr, out_return_pc, interrupt);
  close_record(rec, r);
  return r;
}

// A run at the write-log target is a scope of the write log of its own.
uint32_t run_nested_scoped(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *out_first_pc) {
  // The scope is entered only for the exact 24-bit target, and exit runs only when enter
  // succeeded, so scopes stay paired.
  const bool scoped = (pc24 & 0xFFFFFF) == wlog_interp_target() && wlog_scope_enter("interp:scoped_target");
  const uint32_t r = run_nested(cpu, pc24, exit_s, out_first_pc, nullptr);
  if (scoped) wlog_scope_exit();
  return r;
}

// The results every entry maps alike: an active unwind, and a skip handed outward.
bool maps_outward(uint32_t r, uint32_t &result) {
  if (lle().lle_unwind_active) {
    result = kLleYieldUnwind;
    return true;
  }
  // Values of 2 and up carry a skip count offset by two: r 5 asks the caller to skip 3 levels, and
  // r 2 becomes 0.
  if (r >= 2) {
    result = r - 2;
    return true;
  }
  return false;
}

// A completed run whose S is not where the frame's return leaves it: the
// levels an ancestor's post-return S names, else fallback.
uint32_t skip_for_s(uint16_t s, uint32_t fallback) {
  const int skip = cpu_resolve_post_return_skip(s);
  // If no ancestor claims this S, the skip is not positive and the fallback is used; callers pass
  // 0 or 1.
  return skip > 0 ? static_cast<uint32_t>(skip) : fallback;
}

uint32_t run_balanced(CpuState *cpu, uint32_t start, uint32_t site, uint16_t entry_s, uint8_t hrv, int from_jump,
                      uint8_t kind) {
  const uint8_t flags = entry_flags(cpu);
  // For a jump, the record's target is the first pc the run reaches, which is known only
  // afterwards. So only the plain case opens its record before the run.
  if (!from_jump) open_record({site, start, flags, kind});
  uint32_t resolved = 0;
  const uint32_t r = run_nested_scoped(cpu, start, entry_s, from_jump ? &resolved : nullptr);
  close_record(from_jump ? TierRecord{start, resolved, flags, kTier2KindIndirectGoto}
                         : TierRecord{site, start, flags, kind},
               r);
  uint32_t result;
  if (maps_outward(r, result)) return result;
  // The abandon is keyed on the jump itself when from_jump is set, and on the call site otherwise.
  if (r == kInterpRunBail) return cpu_unresolved_abandon_balanced(cpu, from_jump ? start : site, entry_s, hrv);
  // The frame's own return pops the hrv bytes: entry_s $1FF0 with hrv 2 expects S $1FF2.
  if (cpu->S == static_cast<uint16_t>(entry_s + hrv)) return 0;
  return skip_for_s(cpu->S, 0);
}

bool bounce_owns_run() { return lle().interp_bounce_owner_depth > 0; }

}  // namespace

uint32_t interp_tier_run_call_frame(CpuState *cpu, uint32_t target, uint32_t site, uint8_t hrv,
                                    uint32_t *out_return_pc) {
  tier2_note_tier_hit();
  // This is S after the caller pushed the hrv return bytes. It is also the run's exit stack level.
  const uint16_t entry_s = cpu->S;
  const uint32_t r =
      run_recorded(cpu, {site, target, entry_flags(cpu), kTier2KindIndirectDispatch}, target, entry_s, out_return_pc);
  uint32_t result;
  if (maps_outward(r, result)) return result;
  const uint16_t expected_s = static_cast<uint16_t>(entry_s + hrv);
  if (r == kInterpRunBail) {
    // A bail is treated as a normal return: S is put where the callee's return would leave it.
    cpu->S = expected_s;
    return 0;
  }
  // A mismatched S with no claiming ancestor skips one level.
  return cpu->S == expected_s ? 0 : skip_for_s(cpu->S, 1);
}

uint32_t interp_tier_run_call(CpuState *cpu, uint32_t target, uint32_t site) {
  // JSR pushes two return bytes, hence hrv 2 and no return pc.
  return interp_tier_run_call_frame(cpu, target, site, 2, nullptr);
}

uint32_t interp_tier_dispatch_balanced(CpuState *cpu, uint32_t start, uint32_t site, uint16_t entry_s, uint8_t hrv,
                                       int from_jump) {
  tier2_note_tier_hit();
  return run_balanced(cpu, start, site, entry_s, hrv, from_jump, kTier2KindIndirectDispatch);
}

uint32_t interp_tier_dispatch_tail(CpuState *cpu, uint32_t target, uint32_t site, uint16_t entry_s, uint8_t hrv) {
  tier2_note_tier_hit();
  // The interrupt context is checked before the bounce owner, so a tail jump inside an interrupt
  // never unwinds the owner run.
  if (cpu_interrupt_context_active()) return interp_tier_dispatch_interrupt(cpu, target);
  // The interpreter run that made the bounce goes on at the target itself,
  // instead of a nested run under the translated frames.
  if (bounce_owns_run()) return interp_bridge_lle_yield_unwind(cpu, target);
  return run_balanced(cpu, target, site, entry_s, hrv, 0, kTier2KindIndirectDispatch);
}

uint32_t interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t target, uint32_t site, uint16_t restore_s) {
  tier2_note_tier_hit();
  const uint32_t r = run_recorded(cpu, {site, target, entry_flags(cpu), kTier2KindIndirectDispatch}, target, cpu->S);
  uint32_t result;
  if (maps_outward(r, result)) return result;
  // Only a bail restores S, to restore_s. The result is 0 either way.
  if (r == kInterpRunBail) cpu->S = restore_s;
  return 0;
}

uint32_t interp_tier_dispatch_rewritten_return(CpuState *cpu, uint32_t target, uint32_t site) {
  tier2_note_tier_hit();
  if (bounce_owns_run()) {
    const InterpBridgeLleState &st = lle();
    // The frame counts as the owner's when any of these holds: no translated base is recorded, the
    // owner exit S is unknown, the owner is the scheduler, or S is at or below the owner's exit S
    // by wrap-aware comparison.
    const bool owner_frame = st.interp_bounce_recomp_base == 0 || !st.interp_owner_exit_valid ||
                             st.interp_owner_is_scheduler || s_diff(cpu->S, st.interp_owner_exit_s) <= 0;
    // A base of -1 always unwinds. Otherwise the run unwinds only with a direct paired bounce in
    // the owner's frame, and every other case runs nested below.
    if (st.interp_bounce_recomp_base == -1 || (interp_bridge_has_direct_paired_bounce() && owner_frame))
      return interp_bridge_lle_yield_unwind(cpu, target);
  }
  const uint16_t entry_s = cpu->S;
  const uint32_t r = run_recorded(cpu, {site, target, entry_flags(cpu), kTier2KindIndirectDispatch}, target, entry_s);
  uint32_t result;
  if (maps_outward(r, result)) return result;
  if (r == kInterpRunBail) {
    cpu->S = entry_s;
    return 0;
  }
  // A completed run here is never taken as a plain return: it skips the levels an ancestor claims,
  // else 1.
  return skip_for_s(cpu->S, 1);
}

uint32_t interp_tier_dispatch_interrupt(CpuState *cpu, uint32_t target) {
  tier2_note_tier_hit();
  // No early return sits between enter and leave, so leave always follows enter whatever the run
  // returns.
  cpu_interrupt_context_enter();
  const uint32_t r = run_recorded(cpu, {target, target, entry_flags(cpu), kTier2KindIndirectDispatch}, target,
                                  cpu->S, nullptr, true);
  uint32_t result = 0;
  // A bail and a completion both give 0.
  if (!maps_outward(r, result)) result = 0;
  cpu_interrupt_context_leave();
  return result;
}

uint32_t interp_tier_dispatch(CpuState *cpu, uint32_t target) {
  tier2_note_tier_hit();
  const uint32_t r = run_recorded(cpu, {target, target, entry_flags(cpu), kTier2KindIndirectDispatch}, target, cpu->S);
  uint32_t result;
  // There is no S repair: a bail and a completion both return 0 with S as the run left it.
  return maps_outward(r, result) ? result : 0;
}

uint32_t interp_tier_dispatch_tail_ex(CpuState *cpu, uint32_t target, uint32_t start, uint16_t entry_s, uint8_t hrv,
                                      int from_jump) {
  tier2_note_tier_hit();
  if (cpu_interrupt_context_active()) return interp_tier_dispatch_interrupt(cpu, target);
  if (bounce_owns_run()) return interp_bridge_lle_yield_unwind(cpu, target);
  // Goes through the balanced entry so a jump start is recorded and abandoned as the jump itself.
  return interp_tier_dispatch_balanced(cpu, target, start, entry_s, hrv, from_jump);
}

uint32_t interp_tier_dispatch_bank_miss(CpuState *cpu, uint32_t site, uint16_t entry_s, uint8_t hrv) {
  tier2_note_tier_hit();
  const uint32_t r = run_recorded(cpu, {site, site, entry_flags(cpu), kTier2KindBankMiss}, site, entry_s);
  uint32_t result;
  if (maps_outward(r, result)) return result;
  // A bail abandons the frame at the site. A completion returns 0 without checking S.
  return r == kInterpRunBail ? cpu_unresolved_abandon_balanced(cpu, site, entry_s, hrv) : 0;
}

uint32_t interp_tier_hit_count() { return tier2_tier_hits(); }
