/*
 * Reads the run core's diagnostic switches from the environment once into a shared record, and
 * prints per-instruction reports to stderr before and after each interpreted step.
 * interp_run_diag() fills the record on its first call and sets any when at least one switch is
 * on. interp_run_diag_before, interp_run_diag_after and interp_run_diag_watched read the record
 * directly, so until that first call they see every switch off. interp_run_diag_reset clears the
 * record and the report caps, so the next interp_run_diag() rereads the environment.
 */
#include "runtime/interp_run_diag.h"

#include <cstdio>
#include <cstdlib>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/interp_bridge_diag.h"

namespace {

constexpr uint32_t kC2WatchFirst = 0xC2FC40;
constexpr uint32_t kC2WatchLast = 0xC2FF00;
// The c2watch budget is shared across frames and lasts until a reset.
constexpr int kC2WatchLimit = 3000;
// The COP and low-execution reports each stop after this many lines, and each keeps its own
// counter.
constexpr int kTraceReportLimit = 8;
constexpr int kCopPriorSteps = 16;
constexpr int kLowExecPriorSteps = 64;
constexpr long kPctraceDetailSteps = 4;

bool s_read = false;
InterpRunDiag s_diag;
int s_c2watch_lines = 0;
int s_cop_reports = 0;
int s_low_exec_reports = 0;

// Parses an inclusive hex range such as "8000-80FF". It returns false when the variable is unset
// or either bound fails to parse, and in that case first may already have been written.
bool range(const char *name, unsigned long *first, unsigned long *last) {
  const char *text = std::getenv(name);
  return text && std::sscanf(text, "%lx-%lx", first, last) == 2;
}

int frame() { return static_cast<int>(snes_frame_counter); }

// The last n interpreted steps before the current one, oldest first.
void print_prior(int n) {
  const uint64_t total = g_itrace_recent_n;
  // Skips the newest entry, which is the current step, and clamps to what the ring has seen. With
  // total 10 and n 16, shown is 9 and entries 0 to 8 print. With total 100, entries 83 to 98
  // print. With total 0 nothing prints.
  const uint64_t shown = total > 0 ? (total - 1 < static_cast<uint64_t>(n) ? total - 1 : static_cast<uint64_t>(n)) : 0;
  for (uint64_t i = total - 1 - shown; i < total - 1; ++i) {
    // Indices grow without bound and are masked into the ring, which relies on
    // kInterpRecentRingSize being a power of two.
    const InterpRecentStep &step = g_itrace_recent[i & (kInterpRecentRingSize - 1)];
    std::fprintf(stderr, " $%06X/%02X", step.pc, step.opcode);
  }
  std::fputc('\n', stderr);
}

uint8_t sdd1_register(uint16_t addr) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  // Gives 0xFF when there is no console, no cartridge or no sdd1 unit. Otherwise the register is
  // read through the cartridge at bank 0.
  return cart && cart->sdd1 ? cart_read(cart, 0, addr) : 0xFF;
}

}  // namespace

const InterpRunDiag &interp_run_diag() {
  if (!s_read) {
    s_read = true;
    InterpRunDiag &d = s_diag;
    d.dtrace = std::getenv("TARVIX_INTERP_DTRACE") != nullptr;
    // Parsed in base 10, so 1000 reports every thousandth step. Text that does not parse gives 0,
    // which leaves the trace off.
    if (const char *n = std::getenv("TARVIX_INTERP_PCTRACE")) d.pctrace = std::strtol(n, nullptr, 10);
    if (d.pctrace < 0) d.pctrace = 0;
    d.xce = std::getenv("TARVIX_XCE_TRACE") != nullptr;
    d.c2watch = std::getenv("TARVIX_C2WATCH") != nullptr;
    d.cyc = range("TARVIX_CYC_WATCH", &d.cyc_first, &d.cyc_last);
    d.ibr = range("TARVIX_IBRWATCH", &d.ibr_first, &d.ibr_last);
    d.ibr_frame = -1;
    // Base 0 accepts decimal or 0x-prefixed hex. An unset or empty variable keeps -1, which
    // interp_run_diag_watched treats as any frame.
    if (const char *f = std::getenv("TARVIX_IBRWATCH_FRAME"); f && f[0]) d.ibr_frame = std::strtol(f, nullptr, 0);
    d.yield_stack = std::getenv("TARVIX_YIELD_STACK_DIAG") != nullptr;
    d.trace = std::getenv("TARVIX_INTERP_TRACE") != nullptr;
    d.any = d.dtrace || d.pctrace > 0 || d.xce || d.c2watch || d.cyc || d.ibr || d.yield_stack || d.trace;
  }
  return s_diag;
}

void interp_run_diag_reset() {
  s_read = false;
  // Value-initialised, so every switch is off and pctrace is 0 until interp_run_diag() reads
  // again.
  s_diag = InterpRunDiag{};
  s_c2watch_lines = 0;
  s_cop_reports = 0;
  s_low_exec_reports = 0;
}

void interp_run_diag_before(const InterpStepDiag &step, const Interp816 &in) {
  // Reads the record as it stands, so the caller must have called interp_run_diag() for any switch
  // to take effect.
  const InterpRunDiag &d = s_diag;
  const long n = static_cast<long>(step.step);
  // Fires on step 0 and then on every pctrace-th step: with pctrace 1000, on steps 0, 1000 and
  // 2000.
  if (d.pctrace > 0 && n % d.pctrace == 0)
    std::fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", n, step.pc, step.opcode);
  // Steps 0 to 3 also get this detail line, paired with a post-run line in interp_run_diag_after.
  if (d.pctrace > 0 && n < kPctraceDetailSteps)
    std::fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", n, step.pc);
  // $FB is XCE. e prints as it was before the step, next to the carry it swaps in.
  if (d.xce && step.opcode == 0xFB)
    std::fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", frame(), step.pc, in.e, in.c, in.sp);
  if (d.c2watch && step.pc >= kC2WatchFirst && step.pc <= kC2WatchLast && s_c2watch_lines < kC2WatchLimit) {
    ++s_c2watch_lines;
    // The watched range is ROM: its bytes are read without a bus access.
    const auto byte = [&](int i) { return *RomPtr((step.pc & 0xFF0000) | static_cast<uint16_t>(step.pc + i)); };
    // byte() wraps within the bank: at an offset of $FFFF, byte(1) reads offset $0000 of the same
    // bank.
    std::fprintf(stderr,
                 "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X r4804=%02X "
                 "r4805=%02X r4806=%02X r4807=%02X\n",
                 frame(), step.pc, in.mf, in.xf, in.e, in.db, in.sp, in.a, byte(0), byte(1), byte(2), byte(3),
                 sdd1_register(0x4804), sdd1_register(0x4805), sdd1_register(0x4806), sdd1_register(0x4807));
  }
  if (!d.trace) return;
  // $02 is COP. The report lists up to 16 earlier steps.
  if (step.opcode == 0x02 && s_cop_reports < kTraceReportLimit) {
    ++s_cop_reports;
    std::fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", step.pc, in.mf, in.xf,
                 in.db, in.sp, in.a);
    print_prior(kCopPriorSteps);
  }
  // Catches a step from offsets $8000-$FFFF into offsets below $8000, comparing only 16-bit
  // offsets. Step 0 is skipped because it has no previous instruction.
  if (step.step > 0 && (step.prev_pc & 0xFFFF) >= 0x8000 && (step.pc & 0xFFFF) < 0x8000 &&
      s_low_exec_reports < kTraceReportLimit) {
    ++s_low_exec_reports;
    std::fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
                 step.prev_pc, step.prev_opcode, step.pc, in.mf, in.xf, in.db, in.sp, in.a);
    print_prior(kLowExecPriorSteps);
  }
}

void interp_run_diag_after(const InterpStepDiag &step, const Interp816 &in, int cycles, uint32_t bus_cycles,
                           uint64_t bus_master, uint64_t master_now) {
  const InterpRunDiag &d = s_diag;
  const long n = static_cast<long>(step.step);
  // Prints the pc from the state after the step, as bank:offset, so it shows where execution goes
  // next.
  if (d.pctrace > 0 && n < kPctraceDetailSteps)
    std::fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", n, cycles, in.k, in.pc);
  if (d.dtrace && in.dp != step.d)
    std::fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n", frame(), step.pc,
                 step.opcode, step.d, in.dp, step.s, in.sp);
  if (d.cyc && step.pc >= d.cyc_first && step.pc <= d.cyc_last) {
    // Counts the cycles not spent on bus transfers, floored at 0. 6 cycles with 4 transfers give
    // 2, while 3 cycles with 5 transfers give 0 instead of wrapping.
    const uint32_t internal = static_cast<uint32_t>(cycles) > bus_cycles ? static_cast<uint32_t>(cycles) - bus_cycles : 0;
    std::fprintf(stderr,
                 "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u master_delta=%llu\n",
                 frame(), step.pc, step.opcode, cycles, bus_cycles, static_cast<unsigned long long>(bus_master),
                 internal, static_cast<unsigned long long>(master_now - step.master));
  }
}

bool interp_run_diag_watched(uint32_t pc24) {
  const InterpRunDiag &d = s_diag;
  if (!d.ibr || pc24 < d.ibr_first || pc24 > d.ibr_last) return false;
  // Applies the frame filter: with ibr_frame 120, only runs entered while the frame counter reads
  // 120 are watched.
  return d.ibr_frame < 0 || d.ibr_frame == static_cast<long>(snes_frame_counter);
}
