/*
 * Provides a 65816-style interpreter that reaches memory through read/write callbacks and runs one
 * opcode per `interp816_runOpcode`. It creates, resets, saves and loads the register state, and
 * packs and unpacks the status flags. It also holds the diagnostics the step loop uses:
 * environment switches read lazily on the first step, a hashed PC sampler and an opcode timing
 * histogram, both printed and cleared by their dump functions, BRK reports capped at 8, and totals
 * and per-page instruction and cycle counters.
 */
#include "runtime/interp816.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/platform.h"
#include "runtime/interp816_step.h"
#include "base/saveload_stream.h"

uint32_t g_interp816_cur_pc;
Interp816Counters g_interp816_counters;

// One base cycle count per opcode byte, indexed by opcode: the row is the high nibble and the
// column the low nibble.
const uint8_t kInterp816CyclesPerOpcode[256] = {
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // A
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // B
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // C
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // D
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // E
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // F
};

namespace {

// Diagnostic switches, read from the environment on the first step. While
// none is on the step tests one zero byte.
constexpr uint8_t kSwitchPcSampling = 0x01;
constexpr uint8_t kSwitchOpcodeHist = 0x02;
// Starting with this bit set makes the first step call load_switches, which replaces the whole
// byte.
constexpr uint8_t kSwitchesUnread = 0x80;

}  // namespace

uint8_t g_interp816_switches = kSwitchesUnread;

namespace {

constexpr uint32_t kPageCount = Interp816Counters::kPageCount;
// 4096 buckets match the 12 bits the PC hash keeps.
constexpr int kPcBucketCount = 4096;
constexpr uint32_t kPcSampleInterval = 8;
constexpr uint32_t kOpcodeHistInterval = 64;
constexpr uint32_t kBrkReportLimit = 8;
constexpr uint16_t kResetVector = 0xFFFC;

uint32_t s_pc_buckets[kPcBucketCount];
// The last PC seen in each bucket; colliding PCs share a count, and the dump shows the most recent
// one.
uint32_t s_pc24[kPcBucketCount];
uint32_t s_pc_bucket_total;
uint32_t s_pc_sample_skip;

uint32_t s_oh_count[256];
uint32_t s_oh_tot[256];
uint32_t s_oh_sample;

uint32_t s_brk_reports;

bool s_ns_factor_known;
double s_ns_factor;

void load_switches() {
  uint8_t switches = 0;
  // Any value of TARVIX_PHASE_MS, even an empty one, turns PC sampling on; the histogram needs a
  // value not starting with '0'.
  if (std::getenv("TARVIX_PHASE_MS")) switches |= kSwitchPcSampling;
  const char *hist = std::getenv("TARVIX_INTERP_OPCODE_HIST");
  if (hist && hist[0] != '\0' && hist[0] != '0') switches |= kSwitchOpcodeHist;
  g_interp816_switches = switches;
}

double ns_factor() {
  if (!s_ns_factor_known) {
    const uint64_t frequency = platform_perf_frequency();
    // A 10 MHz counter gives 100 ns per tick; a frequency of 0 makes every host time 0 instead of
    // dividing by zero.
    s_ns_factor = frequency > 0 ? 1e9 / double(frequency) : 0.0;
    s_ns_factor_known = true;
  }
  return s_ns_factor;
}

void sample_pc(const Interp816 *cpu) {
  // Only every 8th step is sampled.
  if (++s_pc_sample_skip < kPcSampleInterval) return;
  s_pc_sample_skip = 0;
  s_pc_bucket_total += 1;
  const uint32_t pc24 = uint32_t(cpu->k) << 16 | cpu->pc;
  // Multiplies and keeps the top 12 bits of the 32-bit product, a bucket from 0 to 4095.
  const uint32_t bucket = (pc24 * 0x9E3779B1u) >> 20;
  s_pc_buckets[bucket] += 1;
  s_pc24[bucket] = pc24;
}

}  // namespace

Interp816 *interp816_init(void *ctx, Interp816ReadFn read, Interp816WriteFn write) {
  // Returns null instead of throwing when allocation fails; value-initialisation zeroes every
  // register.
  auto *cpu = new (std::nothrow) Interp816{};
  if (!cpu) return nullptr;
  cpu->ctx = ctx;
  cpu->read = read;
  cpu->write = write;
  cpu->brk_hook_enabled = 1;
  return cpu;
}

void interp816_free(Interp816 *cpu) { delete cpu; }

void interp816_reset(Interp816 *cpu) {
  cpu->a = cpu->x = cpu->y = 0;
  // Reset enters emulation mode with 8-bit registers, interrupts masked and the stack on page 1.
  cpu->sp = 0x0100;
  cpu->dp = 0;
  cpu->k = cpu->db = 0;
  cpu->c = cpu->z = cpu->v = cpu->n = 0;
  cpu->i = 1;
  cpu->d = 0;
  cpu->xf = cpu->mf = cpu->e = 1;
  cpu->irq_wanted = cpu->nmi_wanted = cpu->waiting = cpu->stopped = 0;
  cpu->cycles_used = 0;
  // K is already 0, so the reset vector is read from bank 0 through the callbacks, low byte first.
  const uint8_t low = Interp816CallbackBus::read8(cpu, kResetVector);
  cpu->pc = uint16_t(low | Interp816CallbackBus::read8(cpu, kResetVector + 1u) << 8);
}

void interp816_brk_reports_reset() { s_brk_reports = 0; }

void interp816_set_brk_hook_enabled(Interp816 *cpu, bool enabled) {
  if (cpu) cpu->brk_hook_enabled = enabled ? 1 : 0;
}

int interp816_runOpcode(Interp816 *cpu) { return interp816_step<Interp816CallbackBus>(cpu); }

void interp816_step_switches(const Interp816 *cpu) {
  if (g_interp816_switches & kSwitchesUnread) load_switches();
  if (g_interp816_switches & kSwitchPcSampling) sample_pc(cpu);
}

bool interp816_hist_on() { return (g_interp816_switches & kSwitchOpcodeHist) != 0; }

// True on the first call and then on every 64th: counts 0, 64, 128 and so on.
bool interp816_hist_sample_due() { return s_oh_sample++ % kOpcodeHistInterval == 0; }

void interp816_hist_note(uint8_t opcode, uint64_t elapsed_ns) {
  s_oh_count[opcode] += 1;
  // Per-opcode time saturates at 0xFFFFFFFF instead of wrapping.
  s_oh_tot[opcode] = uint32_t(std::min<uint64_t>(uint64_t(s_oh_tot[opcode]) + elapsed_ns, 0xFFFFFFFFu));
}

void interp816_saveload(Interp816 *cpu, SaveLoadStream *stream) {
  // Layout: bytes 0-11 hold A, X, Y, SP, PC and DP as little-endian words, bytes 12-27 the sixteen
  // byte fields in the order below.
  uint8_t block[kInterp816SaveBlockSize];
  const uint16_t words[6] = {cpu->a, cpu->x, cpu->y, cpu->sp, cpu->pc, cpu->dp};
  for (int w = 0; w < 6; ++w) {
    block[2 * w] = uint8_t(words[w]);
    block[2 * w + 1] = uint8_t(words[w] >> 8);
  }
  uint8_t *const bytes[16] = {&cpu->k,          &cpu->db,      &cpu->c,       &cpu->z,
                              &cpu->v,          &cpu->n,       &cpu->i,       &cpu->d,
                              &cpu->xf,         &cpu->mf,      &cpu->e,       &cpu->irq_wanted,
                              &cpu->nmi_wanted, &cpu->waiting, &cpu->stopped, &cpu->brk_hook_enabled};
  for (int b = 0; b < 16; ++b) block[12 + b] = *bytes[b];

  // On save this copies the block out; on load it refills it, and a failed
  // load leaves the packed copy of the current registers in place.
  stream->transfer(stream, block, sizeof block);

  uint16_t *const word_fields[6] = {&cpu->a, &cpu->x, &cpu->y, &cpu->sp, &cpu->pc, &cpu->dp};
  // Unpacking runs after both save and load; on save it writes back the same values.
  for (int w = 0; w < 6; ++w) *word_fields[w] = uint16_t(block[2 * w] | block[2 * w + 1] << 8);
  for (int b = 0; b < 16; ++b) *bytes[b] = block[12 + b];
}

// Bit order from 7 down: N, V, M, X, D, I, Z, C.
uint8_t interp816_getFlags(const Interp816 *cpu) {
  return uint8_t(cpu->n << 7 | cpu->v << 6 | cpu->mf << 5 | cpu->xf << 4 | cpu->d << 3 | cpu->i << 2 | cpu->z << 1 |
                 cpu->c);
}

void interp816_setFlags(Interp816 *cpu, uint8_t flags) {
  cpu->n = flags >> 7;
  cpu->v = (flags >> 6) & 1;
  cpu->mf = (flags >> 5) & 1;
  cpu->xf = (flags >> 4) & 1;
  cpu->d = (flags >> 3) & 1;
  cpu->i = (flags >> 2) & 1;
  cpu->z = (flags >> 1) & 1;
  cpu->c = flags & 1;
  // In emulation mode the stack stays on page 1 and M and X are forced to 1 whatever the flags
  // byte says.
  if (cpu->e) {
    cpu->sp = uint16_t(0x100 | (cpu->sp & 0xFF));
    cpu->xf = cpu->mf = 1;
  }
  // With 8-bit index registers the high bytes of X and Y are cleared.
  if (cpu->xf) {
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  }
}

uint64_t interp816_insns_total() { return g_interp816_counters.insns; }
uint64_t interp816_cycles_total() { return g_interp816_counters.cycles; }
// Pages outside the counter table report 0.
uint64_t interp816_page_insns(uint32_t page) { return page < kPageCount ? g_interp816_counters.page_insns[page] : 0; }
uint64_t interp816_page_cycles(uint32_t page) { return page < kPageCount ? g_interp816_counters.page_cycles[page] : 0; }
uint32_t interp816_page_count() { return kPageCount; }

void interp816_perf_dump() {
  std::array<uint16_t, kPcBucketCount> order;
  for (int b = 0; b < kPcBucketCount; ++b) order[b] = uint16_t(b);
  // Ranks buckets by sample count; the stable sort keeps equal counts in bucket order.
  std::stable_sort(order.begin(), order.end(),
                   [](uint16_t l, uint16_t r) { return s_pc_buckets[l] > s_pc_buckets[r]; });
  std::fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s_pc_bucket_total);
  // Prints at most 16 PCs and stops at the first empty bucket, so `s_pc_bucket_total` is nonzero
  // when a percentage is printed.
  for (int rank = 0; rank < 16; ++rank) {
    const uint32_t count = s_pc_buckets[order[rank]];
    if (count == 0) break;
    std::fprintf(stderr, "  $%06X  %u (%.1f%%)\n", s_pc24[order[rank]], count,
                 double(count) * 100.0 / double(s_pc_bucket_total));
  }
  // Dumping clears the sampler, so each dump covers only the time since the previous one.
  std::fill(std::begin(s_pc_buckets), std::end(s_pc_buckets), 0u);
  std::fill(std::begin(s_pc24), std::end(s_pc24), 0u);
  s_pc_bucket_total = 0;
}

void interp816_opcode_hist_dump() {
  std::array<uint8_t, 256> order;
  int samples = 0;
  unsigned long long total_ns = 0;
  for (int op = 0; op < 256; ++op) {
    order[op] = uint8_t(op);
    samples += int(s_oh_count[op]);
    total_ns += s_oh_tot[op];
  }
  // Ranks opcodes by total host time, not by sample count.
  std::stable_sort(order.begin(), order.end(), [](uint8_t l, uint8_t r) { return s_oh_tot[l] > s_oh_tot[r]; });
  std::fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", samples, total_ns);
  for (int rank = 0; rank < 24; ++rank) {
    const uint8_t op = order[rank];
    const uint32_t count = s_oh_count[op];
    if (count == 0) break;
    const uint32_t ns = s_oh_tot[op];
    // The average is total nanoseconds over samples, in integer division: 1000 ns over 3 samples
    // prints 333.
    std::fprintf(stderr, "  op=%02X cnt=%u tot_ns=%u avg=%llu (%.1f%%)\n", op, count, ns,
                 static_cast<unsigned long long>(ns / count), total_ns ? double(ns) * 100.0 / double(total_ns) : 0.0);
  }
  // The counts and times are cleared, but the sampling phase in `s_oh_sample` carries on.
  std::fill(std::begin(s_oh_count), std::end(s_oh_count), 0u);
  std::fill(std::begin(s_oh_tot), std::end(s_oh_tot), 0u);
}

uint64_t tarvix_host_now_ns() { return uint64_t(double(platform_perf_counter()) * ns_factor()); }

// The next step reads the environment again.
void interp816_reread_switches() { g_interp816_switches = kSwitchesUnread; }

void interp816_report_brk(const Interp816 *cpu, uint16_t address) {
  // Reports stop after 8 until interp816_brk_reports_reset; a CPU with the hook off reports
  // nothing and uses up none of them.
  if (!cpu->brk_hook_enabled || s_brk_reports >= kBrkReportLimit) return;
  s_brk_reports += 1;
  std::fprintf(stderr,
               "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that reaches BRK "
               "is off the rails\n",
               cpu->k, address, cpu->mf, cpu->xf, cpu->e, cpu->sp);
}
