// The run core of the interpreter-driven scheduler.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/cx4.h"
#include "coprocessors/sa1.h"
#include "coprocessors/superfx.h"
#include "platform/host_contract.h"
#include "runtime/apu_bridge.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/interp816_step.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_diag.h"
#include "runtime/interp_bridge_run.h"
#include "runtime/interp_bridge_stops.h"
#include "runtime/interp_run_diag.h"
#include "runtime/program_module.h"
#include "runtime/recomp_stack.h"
#include "runtime/tier2_capture.h"

// Drives the 65816 interpreter over a CpuState one instruction at a time for the scheduler.
// _interp_run_core copies the registers into an Interp816 and loops up to a step cap. Before each
// step it checks for stops: a deadline, a pending interrupt, quiescence, the yield flag, a poll
// gate and listed targets. It then executes through the bridge bus, charges the master clock,
// keeps the console and coprocessors in step and flushes sound past a threshold. After each call
// instruction, bounce may hand the callee to translated code through cpu_dispatch_pc_paired and
// then resume, unwind or end the run. Every exit writes the registers back with
// sync_interp_to_cpu; resumable stops also record lle_resume_pc24 in the shared
// g_interp_bridge_lle state.
uint64_t g_interp_bridge_steps = 0;
// Counts the calls that bounce actually handed to translated code; interp_run_core_reset zeroes
// this and the step counter.
uint64_t g_interp_bridge_bounces = 0;
// When set, called just before each dispatch with the target and the CpuState's m and x flags.
InterpBridgeAddressHook g_interp_bridge_bounce_hook = nullptr;
// When set, sees the PC, the opcode and the instance just before each interp816_step.
InterpBridgeStepHook g_interp_bridge_step_hook = nullptr;

namespace {

// Used when TARVIX_INTERP_STEP_CAP is unset or empty.
constexpr uint64_t kDefaultStepCap = 2000000;
// Any parsed cap below this becomes this, including 0, negatives and text strtoll cannot parse
// (which yields 0).
constexpr uint64_t kMinStepCap = 1000;
// Pending sound master clocks at which a flush is forced, unless TARVIX_LLE_APU_FLUSH_THRESH sets
// it.
constexpr uint64_t kDefaultApuFlushThresh = 1024;
// Tier2CoverageTick runs once per this many captured instructions in a run.
constexpr uint32_t kCoverageTickInterval = 16384;
// Each report limit counts from the last interp_run_core_reset.
constexpr int kCapReportLimit = 32;
constexpr int kContainedBailReportLimit = 8;
// Distinct PCs print_cap_diag_once remembers; once full, no new PC is reported.
constexpr int kCapDiagPcCapacity = 256;
constexpr int kCapEdgesShown = 8;
// A scheduler-loop run that reaches its flag-wait loop after at least this many steps ends instead
// of spinning.
constexpr uint32_t kYieldFlagSteps = 16;
constexpr int kYieldDiagLimit = 64;
// yield_stack lines print only once snes_frame_counter is past this.
constexpr uint32_t kYieldStackFirstFrame = 5389;
// Keeps 24 address bits.
constexpr uint32_t kAddrMask = 0xFFFFFF;
// Drops bit 23 too, so banks $80-$FF compare equal to $00-$7F: $808000 and $008000 match.
constexpr uint32_t kMirrorMask = 0x7FFFFF;

// Instruction lengths with 8-bit immediates; the fall-through adds one for
// 16-bit immediates.
constexpr uint8_t kInterpOpLen[256] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 0
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 1
    3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 2
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 3
    1, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 4
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,  // 5
    1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 6
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 7
    2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 8
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 9
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // A
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // B
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // C
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // D
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // E
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // F
};

// Guards the one-time environment read in interp_run_settings.
bool s_settings_read = false;
InterpRunSettings s_settings;
int s_cap_reports = 0;
int s_contained_bail_reports = 0;
int s_yield_diag_reports = 0;
// PCs already reported by print_cap_diag_once; only the first s_cap_diag_pc_count entries are
// valid.
uint32_t s_cap_diag_pcs[kCapDiagPcCapacity];
int s_cap_diag_pc_count = 0;

// Shorthand for the shared bridge state that bounce, stops and unwinds read and write.
InterpBridgeLleState &lle() { return g_interp_bridge_lle; }

// Bank in bits 16-23, PC below: k=$80, pc=$8123 gives $808123.
uint32_t pc24_of(const Interp816 &in) { return static_cast<uint32_t>(in.k) << 16 | in.pc; }

// Parses base 10, so "500" becomes the 1000 floor and "2000" stays 2000.
uint64_t read_step_cap() {
  const char *text = std::getenv("TARVIX_INTERP_STEP_CAP");
  if (!text || !text[0]) return kDefaultStepCap;
  const long long value = std::strtoll(text, nullptr, 10);
  return value < static_cast<long long>(kMinStepCap) ? kMinStepCap : static_cast<uint64_t>(value);
}

// Base 0 accepts "0x400" as hex; a negative value becomes 0, which makes every step flush because
// the pending count is never below 0.
uint64_t read_flush_thresh() {
  const char *text = std::getenv("TARVIX_LLE_APU_FLUSH_THRESH");
  if (!text || !text[0]) return kDefaultApuFlushThresh;
  const long long value = std::strtoll(text, nullptr, 0);
  return value < 0 ? 0 : static_cast<uint64_t>(value);
}

// Registers from the CpuState; the PC stays.
void load_from_cpu(Interp816 &in, const CpuState *cpu) {
  // k comes from PB here; the PC is left for the caller, which sets k and pc together when it
  // needs a new address.
  in.a = cpu->A;
  in.x = cpu->X;
  in.y = cpu->Y;
  in.sp = cpu->S;
  in.dp = cpu->D;
  in.db = cpu->DB;
  in.k = cpu->PB;
  in.c = cpu->c;
  in.z = cpu->z;
  in.v = cpu->v;
  in.n = cpu->n;
  in.i = cpu->i;
  in.d = cpu->d;
  in.mf = cpu->m;
  in.xf = cpu->x;
  in.e = cpu->e;
}

// Plain boards have nothing to keep in step or to raise an interrupt.
bool has_coprocessor(const Cart *cart) {
  // A null cart counts as plain.
  return cart && (cart->superfx || cart->cx4 || cart->dsp1 || cart->sdd1 || cart->sa1);
}

// Always false without a console; the cart's coprocessor line is asked only when the board has
// one.
bool interrupt_pending(bool coprocessor) {
  if (!g_snes) return false;
  return g_snes->irqFlag || (coprocessor && cart_coprocessor_irq_pending(g_snes->cart));
}

// Classifies the opcode that led to a PC other than the expected one; anything unlisted, block
// moves included, is reported as external.
constexpr uint8_t edge_kind_of(uint8_t opcode) {
  switch (opcode) {
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x80: case 0x82: case 0x90: case 0xB0: case 0xD0: case 0xF0:
      return kInterpEdgeBranch;
    case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC:
      return kInterpEdgeJump;
    case 0x20: case 0x22: case 0xFC:
      return kInterpEdgeCall;
    case 0x40: case 0x60: case 0x6B:
      return kInterpEdgeReturn;
    case 0x00: case 0x02:
      return kInterpEdgeVector;
    default:
      return kInterpEdgeExternal;
  }
}

// Immediates that widen with the accumulator (bit 0) or the index registers
// (bit 1).
constexpr uint8_t kWideAccumulatorImmediate = 1;
// Bits returned by wide_immediate_of and masked by fall_through.
constexpr uint8_t kWideIndexImmediate = 2;
// The 0x1F test picks the eight column-9 immediates, such as 0xA9 and 0x29; the four listed index
// immediates widen with x instead.
constexpr uint8_t wide_immediate_of(uint8_t opcode) {
  if ((opcode & 0x1F) == 0x09) return kWideAccumulatorImmediate;
  if (opcode == 0xA0 || opcode == 0xA2 || opcode == 0xC0 || opcode == 0xE0) return kWideIndexImmediate;
  return 0;
}

// What the run core does after an instruction, by opcode.
enum class After : uint8_t { kNothing, kIndirectJump, kReturn, kCall };
// The indirect jumps are followed by a tier-2 gap check, returns by the nested-exit test and calls
// by bounce.
constexpr After after_of(uint8_t opcode) {
  switch (opcode) {
    case 0x6C: case 0x7C: case 0xDC:
      return After::kIndirectJump;
    case 0x40: case 0x60: case 0x6B:  // RTI too: a nested run handed an interrupt handler's rest ends with it
      return After::kReturn;
    case 0x20: case 0x22: case 0xFC:  // the bounce candidates
      return After::kCall;
    default:
      return After::kNothing;
  }
}

// Block moves rerun themselves by stepping the PC back.
constexpr bool is_block_move(uint8_t opcode) { return opcode == 0x44 || opcode == 0x54; }

// One entry per opcode, built at compile time so each step needs a single table lookup.
struct OpcodeFacts {
  uint8_t length;  // with 8-bit immediates
  uint8_t wide_immediate;
  After after;
  bool flow;  // may leave the PC elsewhere than at its fall-through
};
struct OpcodeTable {
  OpcodeFacts facts[256];
};
// flow is true for every opcode with a branch, jump, call, return or vector edge kind, and for the
// two block moves.
constexpr OpcodeTable opcode_table() {
  OpcodeTable t{};
  for (int op = 0; op < 256; ++op) {
    const auto opcode = static_cast<uint8_t>(op);
    t.facts[op] = {kInterpOpLen[op], wide_immediate_of(opcode), after_of(opcode),
                   edge_kind_of(opcode) != kInterpEdgeExternal || is_block_move(opcode)};
  }
  return t;
}
// Indexed by the opcode byte fetched each step.
constexpr OpcodeTable kOpcodes = opcode_table();

// The mask sets bit 0 when mf is 0 and bit 1 when xf is 0. LDA #imm with mf=0 at $80FFFF gives
// length 3 and wraps inside the bank to $800002, since only the low 16 bits advance.
uint32_t fall_through(const Interp816 &in, uint32_t pc24, const OpcodeFacts &facts) {
  const uint32_t wide = facts.wide_immediate & ((in.mf ^ 1u) | (in.xf ^ 1u) << 1);
  const uint32_t length = facts.length + (wide != 0);
  return (pc24 & 0xFF0000) | static_cast<uint16_t>(pc24 + length);
}

// e in bit 2, m in bit 1, x in bit 0: e=0, m=1, x=1 gives 3.
uint8_t entry_flags(const CpuState *cpu) { return static_cast<uint8_t>(cpu->e << 2 | cpu->m << 1 | cpu->x); }

// True only when a console exists and its cart is an SA-1 board with the SA-1 allocated.
bool sa1_present() {
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  return cart && cart->type == kCartSa1 && cart->sa1;
}

// Signed 16-bit distance with wrap: a=$0001, b=$FFFF gives 2.
int16_t s_diff(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

// Consumes a pending unwind so no later bounce acts on it again.
void clear_unwind() {
  lle().lle_unwind_active = 0;
  lle().lle_unwind_pc24 = 0;
  lle().lle_unwind_owner_depth = 0;
  lle().lle_unwind_is_deadline = 0;
}

// One run's state on the stack.
struct Run {
  // Receives the registers on every exit through sync_interp_to_cpu.
  CpuState *cpu;
  Interp816 in;
  // kInterpRunNested, kInterpRunUntilQuiescent, or otherwise the scheduler loop's yield address,
  // compared against the PC each step.
  int32_t mode;
  // Set for interrupt-handler runs: these end on RTI and leave the resume address alone at the
  // step cap.
  bool interrupt;
  bool interrupt_stops_at_deadline;
  uint32_t entry_pc;
  uint32_t prev_pc;
  uint8_t prev_opcode;
  // Where the last instruction lands if it does not transfer; a different PC on the next step
  // records an edge.
  uint32_t expected_pc;
  // Records the first kItraceEntryPathSize steps for the cap report and trace dumps.
  ItraceStep entry_path[kItraceEntryPathSize];
  int entry_path_length;
  ItraceStep *trace;  // the 256-step ring under TARVIX_INTERP_TRACE, else null
  // Write and dynamic-progress epochs last seen, so an until-quiescent run reacts only to new
  // progress.
  uint64_t noted_write_epoch;
  uint64_t noted_dynamic_epoch;
  // Budget for the idle-loop fast path: the step cap in pairs and one frame of master clocks from
  // entry.
  uint64_t idle_loop_pairs_left;
  uint64_t idle_loop_clock_bound;
  bool coverage;
  uint32_t coverage_steps;
  bool diag;     // a diagnostic switch is on
  bool watched;  // TARVIX_IBRWATCH names this run
  // Tracks write and read epochs for interp_quiescence_check.
  InterpQuiescenceRing quiescence;
  // Per-run cache for interp_poll_gate, zeroed at entry.
  InterpPollCache poll;
};

// Every mode but nested counts as scheduler mode.
bool scheduler_mode(const Run &run) { return run.mode != kInterpRunNested; }
// Scheduler-loop runs are scheduler-mode runs that are not until-quiescent, so mode holds a yield
// address.
bool loop_mode(const Run &run) { return run.mode != kInterpRunNested && run.mode != kInterpRunUntilQuiescent; }

// Stop at a resumable point: registers out, resume address recorded, sound flushed.
uint32_t stop_at(Run &run, uint32_t pc24, uint8_t site) {
  // Points the instance at pc24, writes the registers out, logs the old and new resume addresses,
  // records the masked resume address and flushes sound; always returns kInterpRunDone.
  run.in.pc = static_cast<uint16_t>(pc24);
  run.in.k = static_cast<uint8_t>(pc24 >> 16);
  sync_interp_to_cpu(&run.in, run.cpu);
  resume_ring_note(site, kResumeKindSet, lle().lle_resume_pc24, pc24, run.cpu->S);
  lle().lle_resume_pc24 = pc24 & kAddrMask;
  bridge_apu_flush(run.cpu);
  return kInterpRunDone;
}

// An end that is not a resumable point.
uint32_t end_run(Run &run, uint32_t result) {
  // Writes registers and flushes sound like stop_at but records no resume address.
  sync_interp_to_cpu(&run.in, run.cpu);
  bridge_apu_flush(run.cpu);
  return result;
}

// Logs a transfer with no translated entry as an observed tier-2 gap, tagged with the CpuState's
// e/m/x.
void note_gap(CpuState *cpu, uint32_t site, uint32_t target, uint8_t kind) {
  tier2_record(site, target, entry_flags(cpu), kind, kTier2OutcomeObserved);
}

// Prints the entry, the last PC, the entry path and up to the eight newest edges; edges that
// cannot be fetched are skipped.
void print_cap_report(const Run &run, uint32_t pc24, uint8_t opcode, uint8_t flag) {
  if (s_cap_reports >= kCapReportLimit) return;
  ++s_cap_reports;
  const Interp816 &in = run.in;
  std::fprintf(stderr, "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
               run.entry_pc, pc24, opcode, in.mf, in.xf, in.db, in.sp, in.a, flag);
  std::fprintf(stderr, "[interp_cap] head:");
  for (int i = 0; i < run.entry_path_length; ++i)
    std::fprintf(stderr, " $%06X/%02X", run.entry_path[i].pc, run.entry_path[i].opcode);
  std::fprintf(stderr, "\n[interp_cap] edges:");
  const uint64_t total = interp_bridge_edge_total();
  for (uint64_t i = total > kCapEdgesShown ? total - kCapEdgesShown : 0; i < total; ++i) {
    InterpEdge edge;
    if (!interp_bridge_edge_get(i, &edge)) continue;
    std::fprintf(stderr, " $%06X>$%06X(%s x%u)", edge.from, edge.to, interp_bridge_edge_kind_name(edge.kind),
                 edge.count);
  }
  std::fprintf(stderr, "\n");
}

// Prints each PC once; for 0xCD it also reads the absolute operand and the byte at db:operand it
// compares against.
void print_cap_diag_once(CpuState *cpu, const Interp816 &in, uint32_t pc24) {
  for (int i = 0; i < s_cap_diag_pc_count; ++i) {
    if (s_cap_diag_pcs[i] == pc24) return;
  }
  if (s_cap_diag_pc_count == kCapDiagPcCapacity) return;
  s_cap_diag_pcs[s_cap_diag_pc_count++] = pc24;
  const uint8_t opcode = cpu_read8(cpu, static_cast<uint8_t>(pc24 >> 16), static_cast<uint16_t>(pc24));
  std::fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", pc24,
               opcode, in.mf, in.xf, in.db, in.a, in.x, in.y, in.sp);
  if (opcode == 0xCD) {
    const uint16_t operand = static_cast<uint16_t>(cpu_read8(cpu, static_cast<uint8_t>(pc24 >> 16), static_cast<uint16_t>(pc24 + 1)) |
                                                   cpu_read8(cpu, static_cast<uint8_t>(pc24 >> 16), static_cast<uint16_t>(pc24 + 2)) << 8);
    std::fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand, cpu_read8(cpu, in.db, operand));
  }
}

// The flag byte is read only in loop mode and is 0 otherwise; interrupt runs keep the existing
// resume address. Returns kInterpRunBail after syncing and flushing.
uint32_t step_cap_stop(Run &run, uint32_t flag_addr, uint64_t steps) {
  const uint32_t pc24 = pc24_of(run.in);
  const uint8_t opcode = bridge_bus_read(run.cpu, pc24);
  const uint8_t flag = loop_mode(run) ? cpu_read8(run.cpu, 0, static_cast<uint16_t>(flag_addr)) : 0;
  print_cap_report(run, pc24, opcode, flag);
  if (run.trace) {
    itrace_dump(run.entry_pc, run.entry_path, run.entry_path_length, run.trace, static_cast<int64_t>(steps));
    interp_bridge_dump_recent_edges(64, stderr);
    interp_bridge_dump_resume_ring(32, stderr);
  }
  if (!run.interrupt) {
    resume_ring_note(kResumeSiteStepCap, kResumeKindSet, lle().lle_resume_pc24, pc24, run.in.sp);
    lle().lle_resume_pc24 = pc24;
  }
  sync_interp_to_cpu(&run.in, run.cpu);
  bridge_apu_flush(run.cpu);
  print_cap_diag_once(run.cpu, run.in, pc24);
  return kInterpRunBail;
}

// Prints the state, dumps the trace ring when there is one and recent history, flushes all streams
// and exits the process with status 43.
[[noreturn]] void trap_bad_program_bank(const Run &run, uint32_t pc24, uint8_t opcode, uint32_t steps) {
  std::fprintf(stderr,
               "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X \xE2\x80\x94 corrupted "
               "control transfer\n",
               run.in.k, pc24, opcode, static_cast<int>(snes_frame_counter), run.in.sp);
  if (run.trace)
    itrace_dump(run.entry_pc, run.entry_path, run.entry_path_length, run.trace, static_cast<int64_t>(steps));
  interp_bridge_dump_recent(512, stderr);
  std::fflush(nullptr);
  std::exit(43);
}

// The bridge bus keeps its ROM page for the run's length only.
struct BusRunScope {
  // Construction and destruction bracket the run, so every return path of _interp_run_core, early
  // ones included, ends the bus run.
  BusRunScope() { interp_bridge_bus_run_begin(); }
  ~BusRunScope() { interp_bridge_bus_run_end(); }
  BusRunScope(const BusRunScope &) = delete;
  BusRunScope &operator=(const BusRunScope &) = delete;
};

// kEnd means the caller returns result at once.
enum class BounceOutcome : uint8_t { kContinue, kEnd };

// The bounce rule for a call the interpreter just executed: call_pc is the
// call's address, length its length; the return address is on the guest stack
// and the instance's PC is the callee. kEnd sets result.
BounceOutcome bounce(Run &run, uint32_t call_pc, uint8_t opcode, uint32_t length, int32_t resume_task,
                     uint32_t &step, uint32_t &result) {
  // Translated code works on the CpuState, so the registers go out first.
  CpuState *cpu = run.cpu;
  sync_interp_to_cpu(&run.in, cpu);
  const uint32_t target = pc24_of(run.in);
  bool may_bounce = true;
  // A scheduler policy below 0 defers to TARVIX_LLE_BOUNCE, 1 allows and any other value forbids;
  // nested runs may always bounce.
  if (scheduler_mode(run)) {
    const int policy = interp_bridge_scheduler_aot_policy();
    may_bounce = policy < 0 ? !s_settings.bounce_off : policy == 1;
  }
  // The instance already sits at the callee, so continuing just interprets into it.
  const auto interpreted_call = [&] {
    if (run.watched)
      std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", opcode, call_pc,
                   target, cpu->S);
    return BounceOutcome::kContinue;
  };
  if (!may_bounce) return interpreted_call();
  // The TARVIX_LLE_INTERP_TARGET address, in either mirror, and targets excluded or denied
  // elsewhere always stay interpreted.
  const bool excluded = (s_settings.has_interp_target && (target & kMirrorMask) == (s_settings.interp_target & kMirrorMask)) ||
                        interp_bridge_lle_bounce_excluded(target) || rtl_aot_node_denied(target);
  if (excluded) return interpreted_call();
  // A callee with no translated entry is logged as a call gap and interpreted.
  if (!cpu_dispatch_has_entry(cpu, target)) {
    note_gap(cpu, call_pc, target, kTier2KindCallGap);
    return interpreted_call();
  }

  // An until-quiescent run may keep its sound time pending between port
  // accesses; translated code reaches the ports without the bridge's flush,
  // so the callee starts with the sound unit caught up to the call.
  InterpBridgeBusState &bus = g_interp_bridge_bus;
  if (run.mode == kInterpRunUntilQuiescent || bus.apu_pending_master >= s_settings.apu_flush_thresh) bridge_apu_flush(cpu);
  // The sound-driving flag and the bounce base and owner are swapped for the call and restored
  // afterwards, so nested bounces see their own values.
  ++g_interp_bridge_bounces;
  const uint8_t saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = 0;
  const int32_t saved_base = lle().interp_bounce_recomp_base;
  const int32_t saved_owner = lle().interp_bounce_owner_depth;
  // Translated code sees the recomp stack top and bridge depth at this call as its base and owner.
  lle().interp_bounce_recomp_base = g_recomp_stack_top;
  lle().interp_bounce_owner_depth = lle().interp_bridge_depth;
  if (g_interp_bridge_bounce_hook) g_interp_bridge_bounce_hook(target, cpu->m, cpu->x);
  lle().lle_next_unwind_is_deadline = 0;
  interp_edge_note(call_pc, target, kInterpEdgeAotCall, opcode, cpu->S);
  // Cleared so writes made by translated code are not attributed to an interpreted PC.
  g_interp_wlog_pc24 = 0;
  const uint16_t sp_pre = cpu->S;
  const uint32_t r = cpu_dispatch_pc_paired(cpu, target, opcode == 0x22 ? 3 : 2);
  if (run.watched)
    std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n", opcode,
                 call_pc, target, sp_pre, static_cast<int>(r), cpu->S);
  lle().interp_bounce_recomp_base = saved_base;
  lle().interp_bounce_owner_depth = saved_owner;
  g_interp_apu_driving = saved_driving;
  // Translated code may have changed every register, so the instance reloads them; its PC is then
  // set below.
  load_from_cpu(run.in, cpu);

  // Resumes after the call and its inline argument bytes: a 4-byte JSL at $808000 with 2 inline
  // bytes resumes at $808006. A nonzero resume_task resets the loop's step counter to that value.
  const auto continue_after_call = [&] {
    const uint32_t next = (call_pc + length + cpu_dispatch_inline_arg_bytes(target)) & kAddrMask;
    run.in.k = static_cast<uint8_t>(next >> 16);
    run.in.pc = static_cast<uint16_t>(next);
    if (resume_task) step = static_cast<uint32_t>(resume_task);
    return BounceOutcome::kContinue;
  };
  // A zero result is a normal return from the callee.
  if (r == 0) return continue_after_call();

  if (lle().lle_unwind_active) {
    // A deadline unwind ends a nested run without consuming it, leaving it for a scheduler-mode
    // run, which consumes it and stops resumably at the unwind address.
    if (lle().lle_unwind_is_deadline) {
      if (!scheduler_mode(run)) {
        sync_interp_to_cpu(&run.in, cpu);
        result = kInterpRunDone;
        return BounceOutcome::kEnd;
      }
      const uint32_t resume = lle().lle_unwind_pc24;
      clear_unwind();
      result = stop_at(run, resume, kResumeSiteDeadlineUnwind);
      return BounceOutcome::kEnd;
    }
    // An unwind owned by another bridge depth stays active, and this run ends so an outer one can
    // take it.
    if (lle().lle_unwind_owner_depth != lle().interp_bridge_depth) {
      sync_interp_to_cpu(&run.in, cpu);
      result = kInterpRunDone;
      return BounceOutcome::kEnd;
    }
    // This depth owns the unwind: it is consumed and interpretation continues at its address with
    // the registers as unwound.
    const uint32_t resume = lle().lle_unwind_pc24;
    resume_ring_note(kResumeSiteYieldUnwind, kResumeKindUnwindConsume, target, resume, cpu->S);
    if (run.watched)
      std::fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n", resume, cpu->S,
                   static_cast<uint32_t>(lle().sched_yield_pc) & kAddrMask, lle().lle_sched_depth,
                   lle().interp_bridge_depth);
    if (interp_run_diag().yield_stack && snes_frame_counter > kYieldStackFirstFrame)
      std::fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
                   static_cast<int>(snes_frame_counter), target, sp_pre, cpu->S, resume);
    clear_unwind();
    load_from_cpu(run.in, cpu);
    run.in.k = static_cast<uint8_t>(resume >> 16);
    run.in.pc = static_cast<uint16_t>(resume);
    interp_edge_note(call_pc, resume, kInterpEdgeExternal, opcode, cpu->S);
    return BounceOutcome::kContinue;
  }

  // True when the stack has moved above a non-scheduler owner's recorded exit S, compared with
  // wrap-aware signed distance.
  const bool above_owner = lle().interp_owner_exit_valid && !lle().interp_owner_is_scheduler &&
                           s_diff(cpu->S, lle().interp_owner_exit_s) > 0;
  // Scheduler modes contain this as a bail; nested runs above depth 1 pass r+2 up, so r=2 returns
  // 4, and the outermost returns kInterpRunDone.
  if (r != 1 || above_owner) {
    if (scheduler_mode(run)) {
      if (s_contained_bail_reports < kContainedBailReportLimit) {
        ++s_contained_bail_reports;
        std::fprintf(stderr,
                     "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d site=$%06X "
                     "sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                     static_cast<int>(r), target, static_cast<int>(snes_frame_counter), call_pc,
                     static_cast<uint16_t>(run.in.sp), cpu->S, lle().interp_owner_exit_s);
      }
      result = end_run(run, kInterpRunBail);
      return BounceOutcome::kEnd;
    }
    sync_interp_to_cpu(&run.in, cpu);
    result = lle().interp_bridge_depth > 1 ? r + 2 : kInterpRunDone;
    return BounceOutcome::kEnd;
  }
  // r == 1 within the owner's stack is continued like a normal return.
  return continue_after_call();
}

// LDA flag_addr / BNE back to it: the scheduler's wait for its own flag.
bool flag_wait_loop_at(CpuState *cpu, uint32_t pc24, uint16_t flag_addr) {
  const uint8_t bank = static_cast<uint8_t>(pc24 >> 16);
  const auto at = [&](int i) { return cpu_read8(cpu, bank, static_cast<uint16_t>(pc24 + i)); };
  return at(0) == 0xAD && at(1) == (flag_addr & 0xFF) && at(2) == (flag_addr >> 8) && at(3) == 0xD0 && at(4) == 0xFB;
}

void report_yield_flag(const Interp816 &in, uint32_t pc24, uint8_t flag, uint8_t want) {
  // Prints only with the yield_diag switch on and at most kYieldDiagLimit times per reset.
  if (!interp_stop_switches().yield_diag || s_yield_diag_reports >= kYieldDiagLimit) return;
  ++s_yield_diag_reports;
  std::fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X z=%u\n", pc24,
               flag, want, in.mf, in.xf, in.db, in.sp, in.a, in.z);
}

// Compares in mirror space, so a listed $008000 also matches $808000.
bool is_listed_target(uint32_t pc24, const uint32_t *targets, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if ((targets[i] & kMirrorMask) == (pc24 & kMirrorMask)) return true;
  }
  return false;
}

}  // namespace

// Reads the environment once until the next reset. Bounce is off only when TARVIX_LLE_BOUNCE
// starts with '0'; the target is parsed as hex and masked to 24 bits; the three switches are on
// whenever set, even empty.
const InterpRunSettings &interp_run_settings() {
  if (!s_settings_read) {
    s_settings_read = true;
    s_settings.step_cap = read_step_cap();
    const char *bounce = std::getenv("TARVIX_LLE_BOUNCE");
    s_settings.bounce_off = bounce && bounce[0] == '0';
    const char *target = std::getenv("TARVIX_LLE_INTERP_TARGET");
    s_settings.has_interp_target = target && target[0];
    s_settings.interp_target =
        s_settings.has_interp_target ? static_cast<uint32_t>(std::strtoul(target, nullptr, 16)) & kAddrMask : 0;
    s_settings.apu_flush_thresh = read_flush_thresh();
    s_settings.trace = std::getenv("TARVIX_INTERP_TRACE") != nullptr;
    s_settings.trap_badpb = std::getenv("TARVIX_TRAP_BADPB") != nullptr;
    s_settings.wlog_state = std::getenv("TARVIX_WLOG_STATE") != nullptr;
  }
  return s_settings;
}

// Clears the settings so the next interp_run_settings call rereads the environment.
void interp_run_core_reset() {
  s_settings_read = false;
  s_settings = InterpRunSettings{};
  s_cap_reports = 0;
  s_contained_bail_reports = 0;
  s_yield_diag_reports = 0;
  s_cap_diag_pc_count = 0;
  interp_run_diag_reset();
  g_interp_bridge_steps = 0;
  g_interp_bridge_bounces = 0;
}

// Returns kInterpRunDone, kInterpRunBail, or a translated result plus 2 passed up from bounce.
uint32_t _interp_run_core(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *out_first_pc,
                          uint32_t *out_return_pc, int32_t mode, uint16_t flag_addr, uint8_t flag_value,
                          int32_t resume_task, const uint32_t *targets, int32_t target_count, int32_t interrupt_mode) {
  const InterpRunSettings &settings = interp_run_settings();
  const BusRunScope bus_run;
  pc24 &= kAddrMask;
  // Each run logs an entry edge from address 0.
  interp_edge_note(0, pc24, kInterpEdgeEntry, 0, cpu->S);

  Run run;
  std::memset(&run.in, 0, sizeof run.in);
  run.cpu = cpu;
  run.mode = mode;
  run.interrupt = (interrupt_mode & kInterpInterruptHandler) != 0;
  run.interrupt_stops_at_deadline = run.interrupt && (interrupt_mode & kInterpInterruptStopsAtDeadline) != 0;
  run.entry_pc = pc24;
  run.prev_pc = 0;
  run.prev_opcode = 0;
  run.expected_pc = pc24;
  run.entry_path_length = 0;
  // Lives on this frame and is reached only through run.trace, which is null unless tracing is on.
  ItraceStep trace_ring[kItraceRingSize];
  run.trace = settings.trace ? trace_ring : nullptr;
  run.noted_write_epoch = g_interp_bridge_write_epoch;
  run.noted_dynamic_epoch = g_interp_bridge_bus.interp_dynamic_progress_epoch;
  // Allows the fast path up to the step cap in pairs and one frame of master clocks from entry.
  run.idle_loop_pairs_left = settings.step_cap;
  run.idle_loop_clock_bound = cpu->master_clock + kMasterClocksPerFrame;
  run.coverage = g_tier2_capture_active != 0;
  run.coverage_steps = 0;
  run.diag = interp_run_diag().any;
  run.watched = run.diag && interp_run_diag_watched(pc24);
  if (run.watched)
    std::fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", static_cast<int>(snes_frame_counter),
                 pc24, exit_s, cpu->S);
  std::memset(run.quiescence.step, 0, sizeof run.quiescence.step);
  run.quiescence.write_epoch = g_interp_bridge_write_epoch;
  run.quiescence.read_epoch = g_interp_bridge_bus.interp_continuous_read_epoch;
  run.quiescence.stable_since = 0;
  std::memset(&run.poll, 0, sizeof run.poll);

  Interp816 &in = run.in;
  in.ctx = cpu;
  in.read = bridge_bus_read;
  in.write = bridge_bus_write;
  in.read_word = bridge_bus_read_word;
  in.write_word = bridge_bus_write_word;
  in.brk_hook_enabled = 1;
  // load_from_cpu takes k from PB, so the entry address overrides the bank and PC afterwards.
  load_from_cpu(in, cpu);
  in.k = static_cast<uint8_t>(pc24 >> 16);
  in.pc = static_cast<uint16_t>(pc24);

  const bool until_quiescent = mode == kInterpRunUntilQuiescent;
  const bool loop = loop_mode(run);
  // With the SA-1 on the frame timeline, steps add nothing to pending sound time here.
  const bool timeline_sa1 = !g_apu_extended_frame_timing && sa1_present() && g_apu_frame_time_valid;
  const bool coprocessor = has_coprocessor(g_snes ? g_snes->cart : nullptr);
  // Scheduler-loop runs, and nested runs under one, watch for polling; the
  // scheduler-loop fields stay as they are for the whole run.
  const bool under_loop = lle().lle_sched_depth >= 1 && lle().sched_yield_pc != 0 &&
                          lle().sched_yield_pc != kInterpRunUntilQuiescent && lle().interp_bridge_depth >= 2;
  // Only scheduler-loop runs, and nested runs under one, test the poll gate.
  const bool poll_gate = loop || (mode == kInterpRunNested && under_loop);
  // The scheduler's rules, listed targets, traces, diagnostics and coverage:
  // none applies to most runs, which then test this once per step for all.
  const bool extras = loop || mode == kInterpRunNested || target_count > 0 || run.trace || settings.trap_badpb ||
                      settings.wlog_state || run.diag || run.coverage || run.interrupt;

  // Falling out of this loop means the cap was reached.
  for (uint32_t step = 0; step < settings.step_cap; ++step) {
    // The CpuState changes between steps only where the run hands it out
    // (hooks, bounces), and each of those reloads the instance, so the
    // registers need not make the round trip every step; the block-enter
    // hook only observes them.
    uint32_t pc = pc24_of(in);
    debug_on_block_enter(pc, in.a, in.x, in.y);

    if (until_quiescent) {
      // Checked only after step 0, so a run entered with an interrupt pending still executes at
      // least one instruction.
      if (step > 0 && !in.i && interrupt_pending(coprocessor)) return stop_at(run, pc, kResumeSiteIrqPending);
      const uint64_t deadline = lle().lle_master_deadline;
      if (deadline != 0 && cpu->master_clock >= deadline) return stop_at(run, pc, kResumeSiteDeadline);
      if (!in.i && g_snes) {
        // At the idle loop's two addresses the fast path may stop the run or handle the step
        // itself; kStepDone skips the normal step but still counts toward the cap.
        if (pc == kIdleLoopLda || pc == kIdleLoopBeq) {
          uint8_t site = 0;
          const InterpIdleLoop idle =
              interp_idle_loop_fast_path(&in, cpu, &run.idle_loop_pairs_left, run.idle_loop_clock_bound, &site);
          if (idle == InterpIdleLoop::kStop) return stop_at(run, pc24_of(in), site);
          if (idle == InterpIdleLoop::kStepDone) continue;
        }
        // The fast-forward never applies while a deadline is set.
        if (deadline == 0) interp_vblank_fast_forward(&in, cpu);
      }
      // A quiescent run sets the shared flag before stopping so the caller knows why it yielded.
      if (interp_quiescence_check(&run.quiescence, &in, step)) {
        lle().lle_quiescent_yield = 1;
        return stop_at(run, pc, kResumeSiteQuiescent);
      }
    } else if (run.interrupt_stops_at_deadline) {
      const uint64_t deadline = lle().lle_master_deadline;
      if (deadline != 0 && cpu->master_clock >= deadline) return stop_at(run, pc, kResumeSiteDeadline);
    }

    // Hooks work on the CpuState, so registers go out and are reloaded; a redirect skips this
    // instruction and restarts the step at the new address.
    if (interp_bridge_pre_opcode_hook_count() > 0) {
      sync_interp_to_cpu(&in, cpu);
      uint32_t redirect = 0;
      const bool redirected = interp_bridge_run_pre_opcode_hooks(cpu, pc, &redirect);
      load_from_cpu(in, cpu);
      if (redirected) {
        in.k = static_cast<uint8_t>(redirect >> 16);
        in.pc = static_cast<uint16_t>(redirect);
        continue;
      }
    }

    if (extras) {
      if (poll_gate && step > 0) {
        uint32_t resume = 0;
        uint8_t site = 0;
        // On a poll hit the run yields cooperatively; loop runs pass their yield address and
        // nested ones 0.
        if (interp_poll_gate(&run.poll, &in, cpu, run.prev_pc, step, &resume, &site)) {
          bridge_cooperative_yield(cpu, &in, resume, loop ? mode : 0, site);
          return kInterpRunDone;
        }
      }
      // At the yield address, a flag already at flag_value stops resumably; otherwise, in its wait
      // loop, m and the data bank are forced before the LDA, and after 16 steps the run ends
      // without a resume record.
      if (loop && (pc & kMirrorMask) == (static_cast<uint32_t>(mode) & kMirrorMask)) {
        const uint8_t flag = cpu_read8(cpu, 0, flag_addr);
        if (flag == flag_value) return stop_at(run, pc, kResumeSiteYieldFlag);
        if (flag_wait_loop_at(cpu, pc, flag_addr)) {
          in.mf = 1;
          in.db = in.k;
          if (step >= kYieldFlagSteps) {
            report_yield_flag(in, pc, flag, flag_value);
            return end_run(run, kInterpRunDone);
          }
        }
      } else if (mode == kInterpRunNested && lle().lle_sched_depth > 0 && lle().sched_yield_pc != 0 &&
                 lle().interp_bridge_depth > 1 &&
                 (pc & kMirrorMask) == (static_cast<uint32_t>(lle().sched_yield_pc) & kMirrorMask) &&
                 cpu_read8(cpu, 0, lle().sched_yield_flag_addr) == lle().sched_yield_flag_value) {
        if (run.watched)
          std::fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n", pc, in.sp,
                       lle().sched_yield_flag_value, lle().interp_bridge_depth - 1);
        bridge_cooperative_yield(cpu, &in, pc, 0, kResumeSiteNestedHandoff);
        return kInterpRunDone;
      }

      // A listed target ends the run: registers out, sound flushed, and its translated entry run
      // if there is one; the run ends even without an entry.
      if (target_count > 0 && is_listed_target(pc, targets, target_count)) {
        sync_interp_to_cpu(&in, cpu);
        bridge_apu_flush(cpu);
        if (cpu_dispatch_has_entry(cpu, pc)) cpu_dispatch_pc_paired(cpu, pc, 0);
        return kInterpRunDone;
      }
    }

    const uint8_t opcode = bridge_bus_read_opcode(cpu, pc);
    const OpcodeFacts &facts = kOpcodes.facts[opcode];
    interp_recent_step_note(pc, opcode, in.sp);
    if (run.entry_path_length < kItraceEntryPathSize) run.entry_path[run.entry_path_length++] = {pc, opcode};
    // Only a PC that differs from the expected fall-through becomes an edge, tagged by the
    // previous opcode.
    if (step > 0 && pc != run.expected_pc) interp_edge_note(run.prev_pc, pc, edge_kind_of(run.prev_opcode), run.prev_opcode, in.sp);
    InterpStepDiag step_diag;
    if (extras) {
      if (run.trace) run.trace[step % kItraceRingSize] = {pc, opcode};
      // Aborts the process when the program bank is $40-$7D or $C0 and above.
      if (settings.trap_badpb && ((in.k >= 0x40 && in.k <= 0x7D) || in.k >= 0xC0)) trap_bad_program_bank(run, pc, opcode, step);
      // Keeps the CpuState current every step, since the write log reads it.
      if (settings.wlog_state) sync_interp_to_cpu(&in, cpu);
      if (run.diag) {
        step_diag = InterpStepDiag{pc, opcode, step, in.dp, in.sp, cpu->master_clock, run.prev_pc, run.prev_opcode};
        interp_run_diag_before(step_diag, in);
      }
    }
    g_interp_wlog_pc24 = pc;
    interp_bridge_bus_timing_start();
    // Marks the step's start so bus timing can work from it.
    cpu->block_master_clock = cpu->master_clock;
    if (g_interp_bridge_step_hook) g_interp_bridge_step_hook(pc, opcode, in);
    int cycles = interp816_step<InterpBridgeBus>(&in);
    interp_bridge_bus_timing_stop();
    // At least one cycle is charged, so the clock always advances.
    if (cycles < 1) cycles = 1;

    const InterpBridgeBusState &bus = g_interp_bridge_bus;
    const uint32_t c = static_cast<uint32_t>(cycles);
    // The bus's master clocks plus 6 per cycle the bus did not account for: 4 cycles with 3 on the
    // bus and 20 bus master clocks charge 26.
    const uint64_t charge = bus.interp_bus_master + (c > bus.interp_bus_cycles ? 6ull * (c - bus.interp_bus_cycles) : 0);
    cpu->master_clock += charge;
    ++g_interp_bridge_steps;
    snes_refresh_charge();
    // Apart from the clock: the two adjacent counters updated as one vector
    // would be read back across the refresh charge's store of the clock,
    // which the processor cannot forward.
    cpu->cycles += c;
    cpu->block_master_clock = cpu->master_clock;
    if (g_snes) {
      // The console, and any coprocessor, catch up to the new clock after each step.
      snes_sync_master_clock(g_snes, cpu->master_clock);
      if (coprocessor) cart_sync_coprocessors(g_snes->cart, cpu->master_clock);
    }

    if (extras) {
      if (run.diag) interp_run_diag_after(step_diag, in, cycles, bus.interp_bus_cycles, bus.interp_bus_master, cpu->master_clock);
      if (run.coverage) {
        // Coverage flags pack m in bit 1 and x in bit 0.
        tier2_capture_instruction(pc, static_cast<uint8_t>(in.mf << 1 | in.xf), in.e, c);
        if (++run.coverage_steps % kCoverageTickInterval == 0) Tier2CoverageTick();
      }
    }

    if (!timeline_sa1) g_interp_bridge_bus.apu_pending_master += charge;
    // The flush check runs every step, even when timeline_sa1 stopped this run adding to the
    // pending time.
    if (g_interp_bridge_bus.apu_pending_master >= settings.apu_flush_thresh) bridge_apu_flush(cpu);

    // New writes or dynamic progress optionally flush sound, and the epochs are noted so each
    // change is seen once.
    if (until_quiescent && (g_interp_bridge_write_epoch != run.noted_write_epoch ||
                            g_interp_bridge_bus.interp_dynamic_progress_epoch != run.noted_dynamic_epoch)) {
      if (bridge_apu_flush_on_progress()) bridge_apu_flush(cpu);
      run.noted_write_epoch = g_interp_bridge_write_epoch;
      run.noted_dynamic_epoch = g_interp_bridge_bus.interp_dynamic_progress_epoch;
    }
    // WAI stops scheduler-mode runs resumably after the instruction; nested runs clear the flag
    // and keep stepping.
    if (in.waiting) {
      in.waiting = 0;
      if (scheduler_mode(run)) {
        lle().lle_wai_yield = 1;
        return stop_at(run, pc24_of(in), kResumeSiteWai);
      }
    }

    // An interrupt-handler run ends at its RTI.
    if (extras && run.interrupt && opcode == 0x40) return end_run(run, kInterpRunDone);
    // out_first_pc receives where the first instruction left the PC.
    if (step == 0 && out_first_pc) *out_first_pc = pc24_of(in);

    switch (facts.after) {
      case After::kNothing:
        break;
      case After::kIndirectJump:
        // The jump's target must be in the CpuState for the entry check; a missing entry is logged
        // as a goto gap.
        sync_interp_to_cpu(&in, cpu);
        if (!cpu_dispatch_has_entry(cpu, pc24_of(in))) note_gap(cpu, pc, pc24_of(in), kTier2KindGotoGap);
        break;
      case After::kReturn: {
        // A nested, non-interrupt run ends when a return lifts the stack pointer above exit_s,
        // reporting the PC it returned to.
        const bool leaves = mode == kInterpRunNested && !run.interrupt && in.sp > exit_s;
        if (run.watched)
          std::fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", opcode, pc24_of(in),
                       in.sp, exit_s, leaves ? 1 : 0);
        if (leaves) {
          if (out_return_pc) *out_return_pc = pc24_of(in);
          return end_run(run, kInterpRunDone);
        }
        break;
      }
      case After::kCall: {
        uint32_t result = 0;
        // The 8-bit length is passed because no call has a width-dependent immediate.
        if (bounce(run, pc, opcode, facts.length, resume_task, step, result) == BounceOutcome::kEnd) return result;
        break;
      }
    }
    // Where the instruction falls through to: for all but those that can
    // jump, where it left the PC, unless a stopped processor never ran it.
    // No instruction that can jump has a width-dependent immediate.
    run.expected_pc = facts.flow || in.stopped ? fall_through(in, pc, facts) : pc24_of(in);
    // Kept for the next step's edge check and trace records.
    run.prev_pc = pc;
    run.prev_opcode = opcode;
  }
  // The cap was reached without any stop: report, dump and bail.
  return step_cap_stop(run, flag_addr, settings.step_cap);
}
