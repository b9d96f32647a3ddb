// The interpreter core: creation and reset, the step with interrupt entry and
// the wait and stop states, the status load, the save block, the counters and
// the diagnostic reports.
#include "runtime/interp816.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/interp816_internal.h"
#include "base/saveload_stream.h"
#include "tests/runtime/interp816_test_bus.h"

namespace {

// Native mode, 8-bit registers, interrupts enabled, pc at $12:8000 with a NOP
// there, vectors pointing at distinct handlers.
Interp816 native_cpu(FlatBus &bus, bool word_callbacks = false) {
  Interp816 cpu = interp816_on(bus, word_callbacks);
  cpu.sp = 0x01FF;
  cpu.pc = 0x8000;
  cpu.k = 0x12;
  interp816_setFlags(&cpu, 0x30);
  bus.poke(0x128000, {0xEA, 0xEA});
  // Vectors are little-endian: $FFEA holds $00,$A0, so NMI enters at $A000, and IRQ at $B000.
  bus.poke(0xFFEA, {0x00, 0xA0});  // NMI
  bus.poke(0xFFEE, {0x00, 0xB0});  // IRQ
  return cpu;
}

int count_lines(const std::string &text, const std::string &prefix) {
  int count = 0;
  // Searching again from at + 1 counts every occurrence of prefix anywhere in text, not only at
  // line starts.
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) ++count;
  return count;
}

TEST(Interp816Core, InitGivesZeroedInstanceWithBrkReportOn) {
  FlatBus bus;
  // The test expects a heap instance with no word callbacks and the BRK report on by default.
  Interp816 *cpu = interp816_init(&bus, flat_bus_read, flat_bus_write);
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->ctx, &bus);
  EXPECT_EQ(cpu->read_word, nullptr);
  EXPECT_EQ(cpu->write_word, nullptr);
  EXPECT_EQ(cpu->brk_hook_enabled, 1);
  EXPECT_EQ(cpu->sp, 0);
  EXPECT_EQ(cpu->e, 0);
  interp816_set_brk_hook_enabled(cpu, false);
  EXPECT_EQ(cpu->brk_hook_enabled, 0);
  // Both a null instance here and a null free below are expected to return without effect.
  interp816_set_brk_hook_enabled(nullptr, true);
  interp816_free(cpu);
  interp816_free(nullptr);
}

TEST(Interp816Core, ResetEntersEmulationModeThroughByteReadsOfTheResetVector) {
  FlatBus bus;
  bus.poke(0xFFFC, {0x34, 0x82});
  bus.poke(0x8234, {0x48});  // PHA
  // Word callbacks are installed on purpose, so the all-reads check below proves reset fetches its
  // vector byte by byte.
  Interp816 cpu = interp816_on(bus, true);
  cpu.brk_hook_enabled = 0;
  cpu.a = 0x1199;
  cpu.stopped = cpu.waiting = cpu.nmi_wanted = 1;
  // Reset loads pc from $FFFC (low $34, high $82 gives $8234), sets sp to $0100, clears a and the
  // stop, wait and NMI states, and enters emulation with status $34, while the BRK report setting
  // survives.
  interp816_reset(&cpu);
  for (const BusAccess &access : bus.log) EXPECT_EQ(access.kind, BusAccess::kRead);
  EXPECT_EQ(cpu.pc, 0x8234);
  EXPECT_EQ(cpu.sp, 0x0100);
  EXPECT_EQ(cpu.a, 0);
  EXPECT_EQ(interp816_getFlags(&cpu), 0x34);
  EXPECT_EQ(cpu.e, 1);
  EXPECT_EQ(cpu.stopped | cpu.waiting | cpu.nmi_wanted, 0);
  EXPECT_EQ(cpu.brk_hook_enabled, 0);

  // In emulation PHA pushes one byte at $0100, and sp wraps within page one to $01FF rather than
  // leaving it.
  cpu.a = 0x77;
  interp816_runOpcode(&cpu);
  EXPECT_EQ(bus.memory[0x0100], 0x77);
  EXPECT_EQ(cpu.sp, 0x01FF);
}

TEST(Interp816Core, NmiWinsOverIrqAndMasksIt) {
  FlatBus bus;
  Interp816 cpu = native_cpu(bus);
  // The pushed status keeps D set ($38) even though the entry then clears D.
  interp816_setFlags(&cpu, 0x38);  // D set: the entry clears it
  cpu.nmi_wanted = cpu.irq_wanted = 1;
  // NMI entry costs 8 cycles, pushes four bytes (sp $01FF down to $01FB), clears the bank to 0 and
  // sets I, while the lower-priority IRQ stays pending.
  EXPECT_EQ(interp816_runOpcode(&cpu), 8);
  EXPECT_EQ(cpu.nmi_wanted, 0);
  EXPECT_EQ(cpu.irq_wanted, 1);
  EXPECT_EQ(cpu.pc, 0xA000);
  EXPECT_EQ(cpu.k, 0);
  EXPECT_EQ(cpu.i, 1);
  EXPECT_EQ(cpu.d, 0);
  EXPECT_EQ(cpu.sp, 0x01FB);
  // Bank, pc high, pc low, status, from the top of the stack down.
  EXPECT_EQ(bus.memory[0x01FF], 0x12);
  EXPECT_EQ(bus.memory[0x01FE], 0x80);
  EXPECT_EQ(bus.memory[0x01FD], 0x00);
  EXPECT_EQ(bus.memory[0x01FC], 0x38);

  // The IRQ stays pending while I is set; instructions run.
  bus.poke(0xA000, {0x58, 0xEA});  // CLI; NOP
  EXPECT_EQ(interp816_runOpcode(&cpu), 2);
  EXPECT_EQ(cpu.irq_wanted, 1);
  EXPECT_EQ(interp816_runOpcode(&cpu), 8);
  EXPECT_EQ(cpu.irq_wanted, 0);
  EXPECT_EQ(cpu.pc, 0xB000);
}

TEST(Interp816Core, InterruptInEmulationModePushesBankAndUsesNativeVectors) {
  FlatBus bus;
  // Word callbacks let the log show the vector read as a single word access.
  Interp816 cpu = native_cpu(bus, true);
  cpu.e = 1;
  // With sp at $0101 the four pushes go $0101, $0100, then wrap to $01FF and $01FE, ending at
  // $01FD.
  cpu.sp = 0x0101;
  interp816_setFlags(&cpu, 0x30);
  cpu.irq_wanted = 1;
  bus.log.clear();
  // Emulation mode here still pushes the bank byte and reads the native IRQ vector at $FFEE.
  EXPECT_EQ(interp816_runOpcode(&cpu), 8);
  EXPECT_EQ(cpu.pc, 0xB000);
  EXPECT_EQ(cpu.sp, 0x01FD);
  EXPECT_EQ(bus.memory[0x0101], 0x12);
  EXPECT_EQ(bus.memory[0x0100], 0x80);
  EXPECT_EQ(bus.memory[0x01FF], 0x00);
  EXPECT_EQ(bus.memory[0x01FE], 0x30);
  ASSERT_EQ(bus.log.size(), 5u);
  // The fifth logged access is the vector fetch, one word with low byte $FFEE and high byte $FFEF.
  EXPECT_EQ(bus.log[4].kind, BusAccess::kReadWord);
  EXPECT_EQ(bus.log[4].low, 0xFFEEu);
  EXPECT_EQ(bus.log[4].high, 0xFFEFu);
}

TEST(Interp816Core, WaitAndStopStates) {
  FlatBus bus;
  Interp816 cpu = native_cpu(bus);
  bus.poke(0x128000, {0xCB, 0xEA});  // WAI; NOP
  // WAI costs 3 cycles; each later step while waiting returns 1 and leaves pc just past the WAI.
  EXPECT_EQ(interp816_runOpcode(&cpu), 3);
  ASSERT_EQ(cpu.waiting, 1);
  EXPECT_EQ(interp816_runOpcode(&cpu), 1);
  EXPECT_EQ(cpu.pc, 0x8001);

  // A masked IRQ wakes the processor, which goes on after WAI.
  cpu.i = 1;
  cpu.irq_wanted = 1;
  // The masked IRQ clears waiting without being taken: the NOP runs in 2 cycles and irq_wanted
  // stays set.
  EXPECT_EQ(interp816_runOpcode(&cpu), 2);
  EXPECT_EQ(cpu.waiting, 0);
  EXPECT_EQ(cpu.irq_wanted, 1);
  EXPECT_EQ(cpu.pc, 0x8002);

  // Stopped ignores even an NMI, which stays pending.
  cpu.stopped = 1;
  cpu.nmi_wanted = 1;
  // A stopped step returns 1, moves nothing and leaves the NMI pending.
  EXPECT_EQ(interp816_runOpcode(&cpu), 1);
  EXPECT_EQ(cpu.nmi_wanted, 1);
  EXPECT_EQ(cpu.pc, 0x8002);
}

TEST(Interp816Core, StatusLoadAppliesWidthRules) {
  FlatBus bus;
  Interp816 cpu = interp816_on(bus);
  cpu.a = 0xABCD;
  cpu.x = 0x1234;
  cpu.y = 0x5678;
  cpu.sp = 0x3F80;
  // With the x bit clear the index registers stay 16-bit, so x keeps its high byte.
  interp816_setFlags(&cpu, 0x00);
  EXPECT_EQ(cpu.x, 0x1234);
  // $D3 sets N, V, x, Z and C; setting x truncates x and y to their low bytes, while a and a
  // native sp keep all 16 bits.
  interp816_setFlags(&cpu, 0xD3);
  EXPECT_EQ(interp816_getFlags(&cpu), 0xD3);
  EXPECT_EQ(cpu.x, 0x0034);
  EXPECT_EQ(cpu.y, 0x0078);
  EXPECT_EQ(cpu.sp, 0x3F80);

  cpu.e = 1;
  // In emulation the status load forces m and x on (read back as $30) and moves sp into page one,
  // $3F80 becoming $0180, yet a keeps its high byte.
  interp816_setFlags(&cpu, 0x00);
  EXPECT_EQ(interp816_getFlags(&cpu), 0x30);
  EXPECT_EQ(cpu.sp, 0x0180);
  EXPECT_EQ(cpu.a, 0xABCD);
}

TEST(Interp816Core, SaveBlockRoundTripsAllTwentyEightBytes) {
  FlatBus bus;
  Interp816 saved = interp816_on(bus);
  saved.a = 0x1122;
  saved.x = 0x3344;
  saved.y = 0x5566;
  saved.sp = 0x7788;
  saved.pc = 0x99AA;
  saved.dp = 0xBBCC;
  uint8_t *bytes[] = {&saved.k,          &saved.db,      &saved.c,       &saved.z,
                      &saved.v,          &saved.n,       &saved.i,       &saved.d,
                      &saved.xf,         &saved.mf,      &saved.e,       &saved.irq_wanted,
                      &saved.nmi_wanted, &saved.waiting, &saved.stopped, &saved.brk_hook_enabled};
  uint8_t value = 0xE0;
  // The sixteen byte fields get $E0 through $EF, so their order in the block can be checked at
  // offsets 12 to 27.
  for (uint8_t *field : bytes) *field = value++;
  saved.cycles_used = 0x55;

  uint8_t buffer[kInterp816SaveBlockSize] = {};
  auto save = memory_saveload_stream(buffer, sizeof buffer, 0, true);
  interp816_saveload(&saved, &save.base);
  ASSERT_FALSE(RtlStateStreamFailed(&save.base));
  // The block is six little-endian words (a first, at 0 and 1, dp at 10 and 11), then the byte
  // fields in the order listed above; cycles_used is not stored.
  EXPECT_EQ(save.position, 28u);
  EXPECT_EQ(buffer[0], 0x22);
  EXPECT_EQ(buffer[1], 0x11);
  EXPECT_EQ(buffer[10], 0xCC);
  EXPECT_EQ(buffer[12], 0xE0);
  EXPECT_EQ(buffer[27], 0xEF);

  FlatBus other_bus;
  Interp816 loaded = interp816_on(other_bus, true);
  auto load = memory_saveload_stream(buffer, sizeof buffer, 0, false);
  interp816_saveload(&loaded, &load.base);
  // Loading leaves the bus context, the callbacks and cycles_used as they were.
  EXPECT_EQ(loaded.ctx, &other_bus);
  EXPECT_NE(loaded.read_word, nullptr);
  EXPECT_EQ(loaded.cycles_used, 0);
  uint8_t again[kInterp816SaveBlockSize] = {};
  auto resave = memory_saveload_stream(again, sizeof again, 0, true);
  interp816_saveload(&loaded, &resave.base);
  // Saving the loaded instance again gives identical bytes, so every stored field was restored.
  EXPECT_EQ(0, std::memcmp(buffer, again, sizeof buffer));

  // A truncated load leaves the instance as it was.
  Interp816 untouched = interp816_on(other_bus);
  untouched.a = 0x4242;
  // One byte short of the block, the load fails, and the test expects no field to change, not even
  // the leading a.
  auto short_load = memory_saveload_stream(buffer, 27, 0, false);
  interp816_saveload(&untouched, &short_load.base);
  EXPECT_TRUE(RtlStateStreamFailed(&short_load.base));
  EXPECT_EQ(untouched.a, 0x4242);
  EXPECT_EQ(untouched.x, 0);
}

TEST(Interp816Core, CountersCountInstructionsOnly) {
  FlatBus bus;
  Interp816 cpu = native_cpu(bus);
  bus.poke(0x128000, {0xAD, 0x00, 0x20});  // LDA $2000
  const uint64_t insns = interp816_insns_total();
  const uint64_t cycles = interp816_cycles_total();
  // Pages are 24-bit addresses shifted right by 8, so $128000 falls in page $1280.
  const uint64_t page_insns = interp816_page_insns(0x1280);
  const uint64_t page_cycles = interp816_page_cycles(0x1280);
  interp816_runOpcode(&cpu);
  EXPECT_EQ(g_interp816_cur_pc, 0x128000u);
  cpu.nmi_wanted = 1;
  // Neither the NMI entry step nor the stopped step adds to the counters; only the 4-cycle LDA
  // does.
  interp816_runOpcode(&cpu);
  cpu.stopped = 1;
  interp816_runOpcode(&cpu);
  EXPECT_EQ(interp816_insns_total() - insns, 1u);
  EXPECT_EQ(interp816_cycles_total() - cycles, 4u);
  EXPECT_EQ(interp816_page_insns(0x1280) - page_insns, 1u);
  EXPECT_EQ(interp816_page_cycles(0x1280) - page_cycles, 4u);
  // 65536 pages cover the 16 MiB space, and an index past the end reads as zero.
  EXPECT_EQ(interp816_page_count(), 65536u);
  EXPECT_EQ(interp816_page_insns(65536), 0u);
  EXPECT_EQ(interp816_page_cycles(65536), 0u);
}

// The report limit is process-wide; every other test runs BRK with the
// report off, so this one sees the whole allowance.
TEST(Interp816Core, BrkReportsEightTimesPerProcessAndAlwaysVectors) {
  FlatBus bus;
  Interp816 cpu = native_cpu(bus);
  bus.poke(0x128000, {0x00, 0x00});
  // The BRK vector at $FFE6 points at $8000, so each BRK lands back at $8000 in bank 0.
  bus.poke(0xFFE6, {0x00, 0x80});
  interp816_set_brk_hook_enabled(&cpu, true);
  // Resets the process-wide count of printed reports before measuring it.
  interp816_brk_reports_reset();
  testing::internal::CaptureStderr();
  interp816_runOpcode(&cpu);
  const std::string first = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first,
            "[brk] architectural BRK at $12:8000 (m=1 x=1 e=0 sp=$01FF) -- vectoring; a guest that reaches BRK is off "
            "the rails\n");

  testing::internal::CaptureStderr();
  // Eight more BRKs make nine in total, but only seven more lines print, so the report stops after
  // eight while vectoring continues.
  for (int brk = 2; brk <= 9; ++brk) {
    cpu.k = 0x12;
    cpu.pc = 0x8000;
    interp816_runOpcode(&cpu);
    EXPECT_EQ(cpu.pc, 0x8000);
    EXPECT_EQ(cpu.k, 0);
  }
  EXPECT_EQ(count_lines(testing::internal::GetCapturedStderr(), "[brk]"), 7);
}

TEST(Interp816Core, BrkReportOffPrintsNothing) {
  FlatBus bus;
  Interp816 cpu = native_cpu(bus);
  bus.poke(0x128000, {0x00, 0x00});
  interp816_set_brk_hook_enabled(&cpu, false);
  testing::internal::CaptureStderr();
  interp816_runOpcode(&cpu);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Turns a diagnostic switch on or off for one test and rereads the cache.
class ScopedSwitch {
 public:
  // A null value removes the variable; the switches are cached, so the reread is needed for the
  // change to take effect.
  ScopedSwitch(const char *name, const char *value) : name_(name) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
    interp816_reread_switches();
  }
  // Removes the variable rather than restoring any earlier value.
  ~ScopedSwitch() {
    unsetenv(name_);
    interp816_reread_switches();
  }

 private:
  // Must outlive the object; every use here passes a string literal.
  const char *name_;
};

TEST(Interp816Diagnostics, PcSamplingTakesEveryEighthStep) {
  // The test expects PC sampling even with this switch set to an empty value.
  ScopedSwitch phase("TARVIX_PHASE_MS", "");
  testing::internal::CaptureStderr();
  // A dump also empties the buckets, as the second dump below, showing zero samples, confirms.
  interp816_perf_dump();  // start from empty buckets
  testing::internal::GetCapturedStderr();

  FlatBus bus;
  Interp816 cpu = native_cpu(bus);
  bus.poke(0x128000, {0x80, 0xFE});  // BRA to itself
  // Sixteen steps at one sample per eight give the two samples, all at the looping BRA.
  for (int step = 0; step < 16; ++step) interp816_runOpcode(&cpu);
  testing::internal::CaptureStderr();
  interp816_perf_dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[phase] top interp PCs (sampled 2):\n"
            "  $128000  2 (100.0%)\n");
  testing::internal::CaptureStderr();
  interp816_perf_dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[phase] top interp PCs (sampled 0):\n");
}

TEST(Interp816Diagnostics, OpcodeHistogramTimesEverySixtyFourthExecution) {
  ScopedSwitch hist("TARVIX_INTERP_OPCODE_HIST", "1");
  testing::internal::CaptureStderr();
  interp816_opcode_hist_dump();
  testing::internal::GetCapturedStderr();

  FlatBus bus;
  Interp816 cpu = native_cpu(bus);
  bus.poke(0x128000, {0x80, 0xFE});
  // Sixty-five executions give two timed samples at one per sixty-four.
  for (int step = 0; step < 65; ++step) interp816_runOpcode(&cpu);
  testing::internal::CaptureStderr();
  interp816_opcode_hist_dump();
  const std::string report = testing::internal::GetCapturedStderr();
  // Only the prefix is compared, since the measured host time varies from run to run.
  EXPECT_EQ(report.rfind("[opcode_hist] samples=2 totalhost_ns=", 0), 0u) << report;
}

TEST(Interp816Diagnostics, OpcodeHistogramOffForZeroOrEmpty) {
  for (const char *value : {"0", ""}) {
    // Each pass builds its own switch, so it is removed again before the next value is tried.
    ScopedSwitch hist("TARVIX_INTERP_OPCODE_HIST", value);
    FlatBus bus;
    Interp816 cpu = native_cpu(bus);
    for (int step = 0; step < 2; ++step) interp816_runOpcode(&cpu);
    testing::internal::CaptureStderr();
    interp816_opcode_hist_dump();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[opcode_hist] samples=0 totalhost_ns=0\n") << value;
  }
}

TEST(Interp816Diagnostics, HostTimeAdvances) {
  // The host clock is expected to be nonzero and never to go backwards between two reads.
  const uint64_t start = tarvix_host_now_ns();
  EXPECT_GT(start, 0u);
  EXPECT_GE(tarvix_host_now_ns(), start);
}

}  // namespace
