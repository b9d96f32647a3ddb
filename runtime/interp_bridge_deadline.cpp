/*
 * Implements the deadline test, the yield-unwind arming and the resume-address bookkeeping that
 * let a scheduler run hand control to translated code and get it back. All of this lives in one
 * global InterpBridgeLleState, next to the bridge bus state that rollback carries. A deadline test
 * that fires sets a flag, and the next yield unwind takes that flag, so the unwind is marked as a
 * deadline unwind. Changes of the resume or unwind address made here are noted in a fixed-size
 * ring with the frame, S and both nesting depths. The rollback block writes the bus state and
 * three LLE fields in a fixed little-endian layout and reads them back.
 */
#include "runtime/interp_bridge_deadline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "console/snes.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/recomp_stack.h"

InterpBridgeLleState g_interp_bridge_lle;
InterpBridgeBusState g_interp_bridge_bus;
// Carried by the rollback block, so a reload brings it back to its saved value.
uint64_t g_interp_bridge_write_epoch = 0;
ResumeRingRecord g_resume_ring[kResumeRingSize];
// Counts every record ever written and never wraps back: the ring slot is this count masked by
// kResumeRingSize - 1, which relies on the size being a power of two.
uint64_t g_resume_ring_n = 0;

namespace {

// Layout: a 72-byte header (magic at 0, bytes 4-7 unused, last field at 64-71), then 64 slots of 8
// bytes each, so 72 + 512 = 584.
constexpr int kRbStateSize = 584;
constexpr uint32_t kRbMagic = 0x49425253;  // "SRBI"
constexpr int kRbDynamicValuesOffset = 72;

// Indexed by ResumeSite, so the order must match that enum entry for entry; there are 16 names for
// its 16 values.
constexpr const char *kResumeSiteNames[] = {
    "irq_pending",     "deadline",       "d9_irq",     "d9_deadline", "quiescent",       "stable_poll",
    "joypad_wait",     "nested_handoff", "yield_flag", "wai",         "deadline_unwind", "yield_unwind",
    "yield_primitive", "step_cap",       "external",   "rollback",
};
// Indexed by ResumeKind, in the same order.
constexpr const char *kResumeKindNames[] = {"set", "unwind_arm", "unwind_consume", "restore"};

InterpBridgeLleState &lle() { return g_interp_bridge_lle; }

// Clamps a depth into one ring byte: -1 becomes 0 and 300 becomes 255.
uint8_t depth_byte(int32_t depth) { return static_cast<uint8_t>(depth < 0 ? 0 : depth > 255 ? 255 : depth); }

bool deadline_diag_on() {
  // Read once on first use, so setting the variable later has no effect.
  static const bool on = std::getenv("TARVIX_DEADLINE_DIAG") != nullptr;
  return on;
}

// An inclusive range of resume addresses that makes a yield unwind print a trace line.
struct YieldTrap {
  bool set = false;
  unsigned long first = 0, last = 0;
};

const YieldTrap &yield_trap() {
  static const YieldTrap trap = [] {
    YieldTrap t;
    if (const char *range = std::getenv("TARVIX_TRAP_YIELD"))
      t.set = std::sscanf(range, "%lx-%lx", &t.first, &t.last) == 2;
    return t;
  }();
  return trap;
}

// The recomp-stack slot of the bounce's first translated frame, or -1.
int bounce_base_slot() {
  const int base = lle().interp_bounce_recomp_base;
  // A base at or above the current top means that frame has already returned, so it counts as no
  // bounce.
  return (base >= 0 && base < g_recomp_stack_top) ? base : -1;
}

// A wrap-safe signed difference, so a positive result means a sits above b even across the wrap:
// s_diff(0x0001, 0xFFFF) is 2.
int16_t s_diff(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

// Little-endian whatever the host's byte order, so rollback buffers have one layout.
void put_u32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_u32(const uint8_t *p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint64_t get_u64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

void interp_bridge_lle_reset_to_rest() {
  // The default member initializers define the resting values, e.g. a recomp base of -1 and all
  // depths at 0.
  InterpBridgeLleState rest;
  rest.lle_resume_pc24 = lle().lle_resume_pc24;
  rest.lle_wai_yield = lle().lle_wai_yield;
  rest.lle_quiescent_yield = lle().lle_quiescent_yield;
  lle() = rest;
}

void interp_bridge_set_master_deadline(uint64_t deadline) { lle().lle_master_deadline = deadline; }

// Reached only once the master clock is at or past a nonzero deadline. It fires only when a
// scheduler run is active and a bounce owns translated code, and then it marks the next unwind as
// a deadline unwind. Otherwise it returns 0 and translated code keeps running past the deadline.
// Diagnostic output is capped at 4 fired and 8 suppressed reports per process.
int32_t interp_bridge_lle_deadline_passed(CpuState *cpu) {
  InterpBridgeLleState &st = lle();
  if (st.lle_sched_depth > 0 && st.interp_bounce_owner_depth > 0) {
    st.lle_next_unwind_is_deadline = 1;
    static int s_fired_reports = 0;
    if (deadline_diag_on() && s_fired_reports < 4) {
      ++s_fired_reports;
      std::fprintf(stderr,
                   "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X Y=%04X DB=%02X "
                   "D=%04X PB=%02X m=%u x=%u\n",
                   static_cast<unsigned long long>(cpu->master_clock),
                   static_cast<unsigned long long>(st.lle_master_deadline), st.lle_sched_depth,
                   st.interp_bounce_owner_depth, cpu->S, cpu->X, cpu->Y, cpu->DB, cpu->D, cpu->PB, cpu->m, cpu->x);
    }
    return 1;
  }
  static int s_suppressed_reports = 0;
  if (deadline_diag_on() && s_suppressed_reports < 8) {
    ++s_suppressed_reports;
    std::fprintf(stderr,
                 "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d master=%llu "
                 "deadline=%llu\n",
                 st.lle_sched_depth, st.interp_bounce_owner_depth, static_cast<unsigned long long>(cpu->master_clock),
                 static_cast<unsigned long long>(st.lle_master_deadline));
  }
  return 0;
}

uint32_t interp_bridge_lle_yield_unwind(CpuState *cpu, uint32_t resume) {
  InterpBridgeLleState &st = lle();
  // The resume address and every ring address are 24-bit bank:offset values.
  resume &= 0xFFFFFF;
  cpu_take_tailcall_return_context(nullptr, nullptr);
  // The ring's "from" value is the previous unwind address only while an unwind is already active,
  // and 0 otherwise.
  resume_ring_note(kResumeSiteYieldPrimitive, kResumeKindUnwindArm, st.lle_unwind_active ? st.lle_unwind_pc24 : 0,
                   resume, cpu ? cpu->S : 0);
  st.lle_unwind_pc24 = resume;
  st.lle_unwind_active = 1;
  // The run that made the bounce is the one that consumes this unwind.
  st.lle_unwind_owner_depth = st.interp_bounce_owner_depth;
  // The flag moves into the unwind and is cleared, so one fired deadline test marks exactly one
  // unwind.
  st.lle_unwind_is_deadline = st.lle_next_unwind_is_deadline;
  st.lle_next_unwind_is_deadline = 0;
  const YieldTrap &trap = yield_trap();
  if (trap.set && resume >= trap.first && resume <= trap.last) {
    std::fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n",
                 static_cast<int>(snes_frame_counter), resume, cpu ? cpu->S : 0,
                 g_last_recomp_func ? g_last_recomp_func : "?", st.lle_unwind_is_deadline, st.interp_bridge_depth);
    std::fflush(stderr);
  }
  return kLleYieldUnwind;
}

int32_t interp_bridge_in_lle_scheduler() { return lle().lle_sched_depth > 0; }

uint32_t interp_bridge_lle_resume_pc() { return lle().lle_resume_pc24; }

void interp_bridge_set_lle_resume_pc(uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  // There is no interpreter here, so the ring takes S from the global CPU state.
  resume_ring_note(kResumeSiteExternal, kResumeKindSet, lle().lle_resume_pc24, pc24, g_cpu.S);
  lle().lle_resume_pc24 = pc24;
}

// Read-and-clear: each WAI stop is reported to one caller only; the quiescent mark below works the
// same way.
int32_t interp_bridge_lle_took_wai() {
  const int32_t took = lle().lle_wai_yield;
  lle().lle_wai_yield = 0;
  return took;
}

int32_t interp_bridge_lle_took_quiescent() {
  const int32_t took = lle().lle_quiescent_yield;
  lle().lle_quiescent_yield = 0;
  return took;
}

// With no bounce the answer is 0. An invalid base, or no frames above the base (e.g. base 3 with
// top 4), counts as direct. Otherwise every frame above the base must have entered at the base's
// S.
int32_t interp_bridge_has_direct_paired_bounce() {
  const InterpBridgeLleState &st = lle();
  if (st.interp_bounce_owner_depth <= 0) return 0;
  const int base = st.interp_bounce_recomp_base;
  if (base < 0 || base + 1 >= g_recomp_stack_top) return 1;
  for (int slot = base + 1; slot < g_recomp_stack_top; ++slot) {
    if (g_cpu_entry_s[slot] != g_cpu_entry_s[base]) return 0;
  }
  return 1;
}

int32_t interp_bridge_return_targets_owner(uint16_t s_before, uint16_t s_after) {
  const InterpBridgeLleState &st = lle();
  // Both an owning bounce and a live owner exit S are needed to judge the return.
  if (st.interp_bounce_owner_depth <= 0 || !st.interp_owner_exit_valid) return 0;
  const int base = bounce_base_slot();
  if (base < 0) return 0;
  // The return must start above the S at which the bounce's first translated frame entered, e.g.
  // entry $1F00 and s_before $1F02 give 2 and pass.
  if (s_diff(s_before, g_cpu_entry_s[base]) <= 0) return 0;
  // A scheduler owner accepts any such return; any other owner needs s_after at or below its
  // recorded exit S.
  return st.interp_owner_is_scheduler || s_diff(s_after, st.interp_owner_exit_s) <= 0;
}

void bridge_cooperative_yield(CpuState *cpu, const Interp816 *interp, uint32_t pc, int32_t mode, uint8_t site) {
  InterpBridgeLleState &st = lle();
  pc &= 0xFFFFFF;
  if (mode != 0) {
    resume_ring_note(site, kResumeKindSet, st.lle_resume_pc24, pc, interp->sp);
    st.lle_resume_pc24 = pc;
  } else {
    resume_ring_note(site, kResumeKindUnwindArm, st.lle_unwind_active ? st.lle_unwind_pc24 : 0, pc, interp->sp);
    st.lle_unwind_pc24 = pc;
    st.lle_unwind_active = 1;
    // One below the current bridge depth, so the enclosing run consumes the unwind. An unwind
    // armed here is never a deadline unwind.
    st.lle_unwind_owner_depth = st.interp_bridge_depth - 1;
    st.lle_unwind_is_deadline = 0;
  }
  // The state changes come first, and then the registers move to the CpuState and the pending
  // sound time is flushed.
  sync_interp_to_cpu(interp, cpu);
  bridge_apu_flush(cpu);
}

// ---- resume ring ------------------------------------------------------------

void resume_ring_note(uint8_t site, uint8_t kind, uint32_t from, uint32_t to, uint16_t s) {
  const InterpBridgeLleState &st = lle();
  // The record overwrites the oldest one once the ring is full: the 1031st record (n = 1030) lands
  // in slot 6.
  g_resume_ring[g_resume_ring_n & (kResumeRingSize - 1)] = ResumeRingRecord{from & 0xFFFFFF,
                                                                            to & 0xFFFFFF,
                                                                            static_cast<uint32_t>(snes_frame_counter),
                                                                            s,
                                                                            site,
                                                                            kind,
                                                                            depth_byte(st.interp_bridge_depth),
                                                                            depth_byte(st.lle_sched_depth)};
  ++g_resume_ring_n;
}

uint64_t interp_bridge_resume_total() { return g_resume_ring_n; }

int interp_bridge_resume_capacity() { return kResumeRingSize; }

int interp_bridge_resume_get(uint64_t index, ResumeRingRecord *out) {
  // An index is held only if it is below the total and no more than a ring's length back: with n =
  // 1030, indices 6 through 1029 are held.
  if (!out || index >= g_resume_ring_n || g_resume_ring_n - index > kResumeRingSize) return 0;
  *out = g_resume_ring[index & (kResumeRingSize - 1)];
  return 1;
}

const char *interp_bridge_resume_site_name(int site) {
  // Values outside the table read as "?"; the kind names below work the same way.
  return (site >= 0 && site < static_cast<int>(std::size(kResumeSiteNames))) ? kResumeSiteNames[site] : "?";
}

const char *interp_bridge_resume_kind_name(int kind) {
  return (kind >= 0 && kind < static_cast<int>(std::size(kResumeKindNames))) ? kResumeKindNames[kind] : "?";
}

// ---- rollback block -----------------------------------------------------------

int interp_bridge_rb_state_size() { return kRbStateSize; }

// The buffer must hold kRbStateSize bytes. Of the LLE state only the resume address, the WAI mark
// and the deadline are saved; nesting and unwind state are not.
void interp_bridge_rb_state_save(uint8_t *buffer) {
  if (!buffer) return;
  const InterpBridgeBusState &bus = g_interp_bridge_bus;
  const InterpBridgeLleState &st = lle();
  // Zeroing first leaves the gaps at zero: bytes 4-7, and bytes 6-7 of each slot.
  std::memset(buffer, 0, kRbStateSize);
  put_u32(buffer + 0, kRbMagic);
  put_u64(buffer + 8, bus.apu_pending_master);
  put_u64(buffer + 16, g_interp_bridge_write_epoch);
  put_u64(buffer + 24, bus.interp_continuous_read_epoch);
  put_u64(buffer + 32, bus.interp_dynamic_progress_epoch);
  put_u64(buffer + 40, bus.interp_bus_master);
  put_u32(buffer + 48, bus.interp_bus_cycles);
  put_u32(buffer + 52, bus.interp_bus_timing_active);
  put_u32(buffer + 56, st.lle_resume_pc24);
  put_u32(buffer + 60, static_cast<uint32_t>(st.lle_wai_yield));
  put_u64(buffer + 64, st.lle_master_deadline);
  for (int i = 0; i < kBridgeDynamicValueSlots; ++i) {
    // Each slot holds a 4-byte address, then the value byte and the valid byte.
    uint8_t *slot = buffer + kRbDynamicValuesOffset + 8 * i;
    put_u32(slot, bus.bridge_dynamic_values[i].address);
    slot[4] = bus.bridge_dynamic_values[i].value;
    slot[5] = bus.bridge_dynamic_values[i].valid;
  }
}

void interp_bridge_rb_state_load(const uint8_t *buffer) {
  // A block without the magic is ignored whole, so a zeroed or foreign buffer leaves the state
  // untouched.
  if (!buffer || get_u32(buffer) != kRbMagic) return;
  InterpBridgeBusState &bus = g_interp_bridge_bus;
  InterpBridgeLleState &st = lle();
  const uint32_t resume = get_u32(buffer + 56);
  // The ring notes the restore before the field is overwritten, and only when the address actually
  // changes. S is recorded as 0 because there is none to take.
  if (resume != st.lle_resume_pc24)
    resume_ring_note(kResumeSiteRollback, kResumeKindRestore, st.lle_resume_pc24, resume, 0);
  bus.apu_pending_master = get_u64(buffer + 8);
  g_interp_bridge_write_epoch = get_u64(buffer + 16);
  bus.interp_continuous_read_epoch = get_u64(buffer + 24);
  bus.interp_dynamic_progress_epoch = get_u64(buffer + 32);
  bus.interp_bus_master = get_u64(buffer + 40);
  bus.interp_bus_cycles = get_u32(buffer + 48);
  bus.interp_bus_timing_active = get_u32(buffer + 52);
  st.lle_resume_pc24 = resume;
  st.lle_wai_yield = static_cast<int32_t>(get_u32(buffer + 60));
  st.lle_master_deadline = get_u64(buffer + 64);
  for (int i = 0; i < kBridgeDynamicValueSlots; ++i) {
    const uint8_t *slot = buffer + kRbDynamicValuesOffset + 8 * i;
    bus.bridge_dynamic_values[i] = BridgeDynamicValue{get_u32(slot), slot[4], slot[5]};
  }
}
