// The SA-1's processor: time while held, cycles and memory wait cycles,
// release at the reset vector, its I-RAM write enables, the H/V and linear
// timer, the interrupts in both directions and the coverage capture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "runtime/interp816.h"
#include "runtime/tier2_capture.h"
#include "support/sa1_rig.h"
#include "support/temp_path.h"

namespace {

using sa1test::Sa1Rig;

// 65816 opcodes of the programs below (emulation mode, 8-bit registers).
constexpr uint8_t LDA_IMM = 0xA9, LDA_DP = 0xA5, STA_ABS = 0x8D, INC_ABS = 0xEE, XBA = 0xEB, TCD = 0x5B,
                  CLI = 0x58, BRA = 0x80, STP = 0xDB, NOP = 0xEA;
// A branch offset of -2, so BRA lands on itself.
constexpr uint8_t kLoopHere = 0xFE;  // BRA to itself

// A held SA-1 catches up in steps of two master clocks. Syncing from 1000 to 1101 means 101 clocks
// are owed, which rounds up to 102.
TEST(Sa1Cpu, HeldSa1OnlyAdvancesItsClockInStepsOfTwo) {
  Sa1Rig rig;
  sa1_set_time(rig.sa1, 1000);
  sa1_sync(rig.sa1, 1101);
  EXPECT_EQ(sa1_master_clock(rig.sa1), 1102u);
  sa1_sync(rig.sa1, 1102);
  EXPECT_EQ(sa1_master_clock(rig.sa1), 1102u) << "nothing owed";
  EXPECT_EQ(sa1_instructions_executed(rig.sa1), 0u);
  rig.cpuWrite(0x002200, 0x40);  // released but parked
  rig.runFor(10);
  EXPECT_EQ(sa1_master_clock(rig.sa1), 1112u);
  EXPECT_EQ(sa1_instructions_executed(rig.sa1), 0u);
}

// Each step returns master clocks, two per SA-1 cycle. 3 cycles plus 1 BW-RAM wait = 4 cycles = 8
// clocks. With the main CPU on ROM, the opcode and operand fetches add two more waits: 6 cycles =
// 12 clocks.
TEST(Sa1Cpu, CyclesAndWaitCyclesBecomeMasterClocks) {
  Sa1Rig rig;
  // D = $6000, then LDA $10 (3 cycles) reads BW-RAM at $6010, three times.
  rig.program(0x8000, {LDA_IMM, 0x60, XBA, LDA_IMM, 0x00, TCD, LDA_DP, 0x10, LDA_DP, 0x10, LDA_DP, 0x10, STP});
  rig.release(0x8000);
  for (int i = 0; i < 4; ++i) rig.step();
  EXPECT_EQ(rig.sa1->cpu->dp, 0x6000);
  EXPECT_EQ(rig.step(), 8u) << "3 cycles and one BW-RAM wait";
  sa1_set_cpu_bus_address(rig.sa1, 0x808123);
  EXPECT_EQ(rig.step(), 12u) << "the opcode and operand fetches wait while the main CPU is on ROM";
  sa1_set_cpu_bus_address(rig.sa1, 0x7E8123);
  EXPECT_EQ(rig.step(), 8u) << "work RAM is not ROM";
  // Four setup instructions plus three LDA.
  EXPECT_EQ(sa1_instructions_executed(rig.sa1), 7u);
}

// The second program stores to I-RAM page 0 before and after enabling that page through $222A.
// Only the later store, $43 at $3004, may land.
TEST(Sa1Cpu, ReleaseRestartsAtTheResetVectorWithIramProtected) {
  Sa1Rig rig;
  rig.program(0x8000, {NOP, BRA, kLoopHere});
  rig.program(0x8100, {LDA_IMM, 0x42, STA_ABS, 0x00, 0x30, LDA_IMM, 0x01, STA_ABS, 0x2A, 0x22, LDA_IMM, 0x43,
                       STA_ABS, 0x04, 0x30, STP});
  rig.release(0x8000);
  EXPECT_EQ(rig.sa1->cpu->pc, 0x8000);
  for (int i = 0; i < 5; ++i) rig.step();
  rig.cpuWrite(0x002200, 0x00);  // not held: no restart
  EXPECT_NE(rig.sa1->cpu->pc, 0x8000);

  // Every page is enabled here, yet the first store is still lost, so the release itself must
  // clear these enables.
  rig.sa1Write(0x00222A, 0xFF);
  rig.cpuWrite(0x002200, 0x20);
  rig.release(0x8100);
  EXPECT_EQ(rig.sa1->cpu->pc, 0x8100);
  EXPECT_EQ(rig.sa1->cpu->k, 0);
  // Seven steps run all seven instructions, including STP.
  for (int i = 0; i < 7; ++i) rig.step();
  EXPECT_EQ(rig.sa1->iram[0], 0x00) << "written before $222A enabled the page";
  EXPECT_EQ(rig.sa1->iram[4], 0x43);
}

// In H/V mode, H counts in units of 4 master clocks and a line is 1364 clocks, so H = 5 fires 20
// clocks after the restart write to $2211.
TEST(Sa1Cpu, TimerInHvMode) {
  Sa1Rig rig;
  sa1_set_time(rig.sa1, 5000);
  const auto pending = [&] { return rig.sa1->regs.timerIrq; };
  rig.sa1Write16(0x002212, 5);
  rig.sa1Write(0x002210, 0x01);
  rig.sa1Write(0x002211, 0);
  rig.runFor(18);
  EXPECT_EQ(pending(), 0);
  rig.runFor(2);
  EXPECT_EQ(pending(), 1) << "H = 5 x 4, 20 master clocks after $2211";

  // With V-IRQ too: only on line 2.
  rig.sa1Write16(0x002214, 2);
  rig.sa1Write(0x002210, 0x03);
  rig.sa1Write(0x00220B, 0x40);
  rig.sa1Write(0x002211, 0);
  rig.runFor(1364 + 20);
  EXPECT_EQ(pending(), 0);
  rig.runFor(1364 - 2);
  EXPECT_EQ(pending(), 0);
  rig.runFor(2);
  EXPECT_EQ(pending(), 1);

  // V-IRQ alone: as line 2 begins.
  rig.sa1Write(0x002210, 0x02);
  rig.sa1Write(0x00220B, 0x40);
  rig.sa1Write(0x002211, 0);
  rig.runFor(2 * 1364 - 2);
  EXPECT_EQ(pending(), 0);
  rig.runFor(2);
  EXPECT_EQ(pending(), 1);
  EXPECT_EQ(rig.sa1Read(0x002301) & 0x40, 0x40);

  // 262 lines of 1364 clocks.
  rig.sa1Write(0x002211, 0);
  rig.runFor(1364 * 262);
  rig.sa1Read(0x002302);
  EXPECT_EQ(rig.sa1Read(0x002304), 0);
  rig.runFor(1364 * 261 + 8);
  EXPECT_EQ(rig.sa1Read(0x002302), 2);
  EXPECT_EQ(rig.sa1Read(0x002304), 5);  // 261 = $105
  EXPECT_EQ(rig.sa1Read(0x002305), 1);
}

// In linear mode H counts to 2048 clocks / 4 = 512 before V steps, and V wraps after 512. So 2044
// clocks give H = $1FF, 4 more give H = 0 and V = 1, then 510 more units give V = $1FF, and one
// more wraps V to 0.
TEST(Sa1Cpu, LinearTimerWrapsAt2048And512) {
  Sa1Rig rig;
  rig.sa1Write(0x002210, 0x80);
  rig.sa1Write(0x002211, 0);
  rig.runFor(2044);
  EXPECT_EQ(rig.sa1Read(0x002302), 0xFF);  // 2044 / 4 = $1FF
  EXPECT_EQ(rig.sa1Read(0x002303), 0x01);
  rig.runFor(4);
  rig.sa1Read(0x002302);
  EXPECT_EQ(rig.sa1Read(0x002303), 0x00);
  EXPECT_EQ(rig.sa1Read(0x002304), 0x01);
  rig.runFor(2048 * 510);
  rig.sa1Read(0x002302);
  EXPECT_EQ(rig.sa1Read(0x002304), 0xFF);
  EXPECT_EQ(rig.sa1Read(0x002305), 0x01);
  rig.runFor(2048);
  rig.sa1Read(0x002302);
  EXPECT_EQ(rig.sa1Read(0x002304), 0x00);
  EXPECT_EQ(rig.sa1Read(0x002305), 0x00);
}

TEST(Sa1Cpu, HAndVReadoutsAreLatchedByReading2302) {
  Sa1Rig rig;
  rig.sa1Write(0x002211, 0);
  rig.runFor(1100);
  EXPECT_EQ(rig.sa1Read(0x002302), 0x13);  // 1100 / 4 = $113
  rig.runFor(400);                         // H = 136 on line 1
  EXPECT_EQ(rig.sa1Read(0x002303), 0x01);
  EXPECT_EQ(rig.sa1Read(0x002304), 0x00);
  EXPECT_EQ(rig.sa1Read(0x002302), 34);
  EXPECT_EQ(rig.sa1Read(0x002304), 0x01);
}

// The IRQ comes from the main CPU's $2200 bit 7, enabled by $220A bit 7. The assertion makes sure
// the ROM's own vector differs from $8200, so that taking the interrupt proves the $2207 vector
// was used.
TEST(Sa1Cpu, TakenIrqUsesTheIrqVectorRegister) {
  Sa1Rig rig;
  rig.program(0x8000, {CLI, BRA, kLoopHere});
  rig.program(0x8200, {STP});
  rig.cpuWrite16(0x002207, 0x8200);
  ASSERT_NE(rig.rom[0x7FEE] | rig.rom[0x7FEF] << 8, 0x8200);
  rig.sa1Write(0x00220A, 0x80);
  rig.release(0x8000);
  for (int i = 0; i < 3; ++i) rig.step();
  rig.cpuWrite(0x002200, 0x80);
  EXPECT_EQ(rig.sa1Read(0x002301) & 0x80, 0x80);
  rig.step();
  EXPECT_EQ(rig.sa1->cpu->pc, 0x8200);
  EXPECT_EQ(rig.sa1->cpu->k, 0);
  EXPECT_EQ(rig.sa1->cpu->i, 1);

  // A masked IRQ request does not outlive its source.
  Sa1Rig masked;
  masked.program(0x8000, {NOP, NOP, CLI, BRA, kLoopHere});
  masked.cpuWrite16(0x002207, 0x8200);
  masked.sa1Write(0x00220A, 0x80);
  masked.release(0x8000);
  masked.cpuWrite(0x002200, 0x80);
  masked.step();
  masked.sa1Write(0x00220B, 0x80);
  for (int i = 0; i < 4; ++i) masked.step();
  // The four steps are NOP, CLI, BRA, BRA, leaving PC on the BRA at $8003.
  EXPECT_EQ(masked.sa1->cpu->pc, 0x8003) << "looping, no interrupt taken";
}

// The main program enables I-RAM page 0 so that the handler's INC $0010 lands in iram[$10]. The
// handler never clears the flag, so the count shows how many times the NMI was entered.
TEST(Sa1Cpu, NmiIsTakenOncePerRequest) {
  Sa1Rig rig;
  rig.program(0x8000, {LDA_IMM, 0x01, STA_ABS, 0x2A, 0x22, BRA, kLoopHere});
  rig.program(0x8300, {INC_ABS, 0x10, 0x00, BRA, kLoopHere});  // never clears the flag
  rig.cpuWrite16(0x002205, 0x8300);
  rig.sa1Write(0x00220A, 0x10);
  rig.release(0x8000);
  rig.runFor(40);
  rig.cpuWrite(0x002200, 0x10);
  rig.runFor(400);
  EXPECT_EQ(rig.sa1->iram[0x10], 1);
  EXPECT_EQ(rig.sa1Read(0x002301) & 0x10, 0x10) << "pending until $220B clears it";
  rig.sa1Write(0x00220B, 0x10);
  EXPECT_EQ(rig.sa1Read(0x002301) & 0x10, 0x00);
  rig.cpuWrite(0x002200, 0x10);
  rig.runFor(400);
  EXPECT_EQ(rig.sa1->iram[0x10], 2);

  // Requested while disabled: taken when $220A enables it.
  rig.sa1Write(0x00220A, 0x00);
  rig.sa1Write(0x00220B, 0x10);
  rig.cpuWrite(0x002200, 0x10);
  rig.runFor(400);
  EXPECT_EQ(rig.sa1->iram[0x10], 2);
  rig.sa1Write(0x00220A, 0x10);
  rig.runFor(400);
  EXPECT_EQ(rig.sa1->iram[0x10], 3);
}

// $2300 shows the bits the SA-1 wrote to $2209. The IRQ line needs bit 7 enabled through $2201,
// and a $2202 acknowledge clears only bit 7, leaving $03.
TEST(Sa1Cpu, MainCpuIrqFollowsEnablesAndAcknowledge) {
  Sa1Rig rig;
  EXPECT_EQ(sa1_cpu_irq_pending(rig.sa1), 0);
  rig.sa1Write(0x002209, 0x83);
  EXPECT_EQ(sa1_cpu_irq_pending(rig.sa1), 0) << "not enabled";
  EXPECT_EQ(rig.cpuRead(0x002300), 0x83);
  rig.cpuWrite(0x002201, 0x80);
  EXPECT_NE(sa1_cpu_irq_pending(rig.sa1), 0);
  rig.cpuWrite(0x002202, 0x80);
  EXPECT_EQ(sa1_cpu_irq_pending(rig.sa1), 0);
  EXPECT_EQ(rig.cpuRead(0x002300), 0x03);

  // Starting a type 1 conversion with the $2236 write sets bit 5 of $2300. It raises the IRQ line
  // only once $2201 enables bit 5, and $2202 acknowledges it in the same way.
  rig.sa1Write(0x002230, 0xB0);  // DMA on, character conversion type 1
  rig.cpuWrite(0x002236, 0x00);
  EXPECT_EQ(sa1_cpu_irq_pending(rig.sa1), 0) << "conversion IRQ not enabled";
  EXPECT_EQ(rig.cpuRead(0x002300) & 0x20, 0x20);
  rig.cpuWrite(0x002201, 0x20);
  EXPECT_NE(sa1_cpu_irq_pending(rig.sa1), 0);
  rig.cpuWrite(0x002202, 0x20);
  EXPECT_EQ(sa1_cpu_irq_pending(rig.sa1), 0);
}

TEST(Sa1Cpu, ObserverSeesWatchedInstructionsBeforeTheyRun) {
  Sa1Rig rig;
  rig.program(0x8000, {NOP, NOP, BRA, 0xFC});
  struct Seen {
    int calls = 0;
    Sa1ObserverEvent last{};
  } seen;
  const auto callback = [](void *context, const Sa1ObserverEvent *event) {
    auto *s = static_cast<Seen *>(context);
    s->calls += 1;
    s->last = *event;
  };
  const uint32_t tooMany[5] = {0x8000, 0x8001, 0x8002, 0x8003, 0x8004};
  const uint32_t beyond[1] = {0x1000000};
  // Five addresses are refused, and so is an address above 24 bits. Both calls return 0 and leave
  // no observer.
  EXPECT_EQ(sa1_set_observer(rig.sa1, tooMany, 5, callback, &seen), 0);
  EXPECT_EQ(sa1_set_observer(rig.sa1, beyond, 1, callback, &seen), 0);
  const uint32_t watched[2] = {0x008001, 0x00C000};
  ASSERT_EQ(sa1_set_observer(rig.sa1, watched, 2, callback, &seen), 1);
  rig.release(0x8000);
  // BRA $FC jumps back 4 bytes to $8000, so $8001 is reached twice in six steps. $00C000 is never
  // reached.
  for (int i = 0; i < 6; ++i) rig.step();  // NOP, NOP, BRA, NOP, NOP, BRA
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.last.address, 0x008001u);
  EXPECT_EQ(seen.last.iram, rig.sa1->iram);
  EXPECT_EQ(seen.last.iramSize, 2048u);
  EXPECT_EQ(seen.last.bwram, rig.bwram.data());
  EXPECT_EQ(seen.last.bwramSize, rig.bwram.size());
  // Passing null clears the observer and still returns 1.
  EXPECT_EQ(sa1_set_observer(rig.sa1, nullptr, 0, nullptr, nullptr), 1);
  for (int i = 0; i < 3; ++i) rig.step();
  EXPECT_EQ(seen.calls, 2) << "cleared";
}

TEST(Sa1Cpu, CoverageCaptureListsSa1InstructionsUnderSa1) {
  // Unsetting these variables and pointing the coverage directory at a temporary directory leaves
  // only the settings made below in effect. Capturing stderr keeps the capture's messages out of
  // the test log.
  const char *const vars[] = {"TARVIX_TIER2_CAPTURE", "TARVIX_TIER2", "TARVIX_TIER2_JOURNAL", "TARVIX_TIER2_MANIFEST",
                              "TARVIX_COVERAGE_DIR", "LOCALAPPDATA"};
  for (const char *name : vars) unsetenv(name);
  TestTempDir temp;
  setenv("TARVIX_COVERAGE_DIR", temp.file("coverage").c_str(), 1);
  testing::internal::CaptureStderr();
  tier2_capture_reset();
  tier2_capture_configure(0, 1, -1);
  tier2_capture_set_identity("ab12", "main", "cd34", "sa1");
  testing::internal::GetCapturedStderr();
  // A path of our own: the capture's own paths would digest the executable.
  const std::string path = temp.file("checkpoint.json");

  Sa1Rig rig;
  rig.program(0x8000, {NOP, BRA, kLoopHere});
  rig.release(0x8000);
  for (int i = 0; i < 4; ++i) rig.step();
  ASSERT_TRUE(Tier2CoverageWriteManifest(path.c_str(), "Test Title"));
  std::ifstream in(path);
  const nlohmann::json doc = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  int loops = 0;
  // Every cost must be an SA-1 entry in M1X1, the 8-bit registers of emulation mode.
  for (const auto &cost : doc["costs"]) {
    EXPECT_EQ(cost["processor"], "sa1");
    EXPECT_EQ(cost["entry_mx"], "M1X1");
    if (cost["target_pc24"] == "0x008001") loops = cost["interpreted_instructions"];
  }
  // The four steps are NOP then BRA three times, so the entry at $8001 counts 3 interpreted
  // instructions.
  EXPECT_EQ(loops, 3);

  // The capture is reset and the variables cleared again, so later tests do not inherit this
  // configuration.
  testing::internal::CaptureStderr();
  tier2_capture_reset();
  testing::internal::GetCapturedStderr();
  for (const char *name : vars) unsetenv(name);
}

}  // namespace
