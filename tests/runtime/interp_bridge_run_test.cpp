// The scheduler's run core over the console bus, running the bridge test
// cartridge, with bounces into the hand-written translated test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/bridge_fixture.h"
#include "runtime/cpu_state.h"
#include "support/temp_path.h"

namespace {

// BridgeFixture supplies the console with the bridge test cartridge, the translated test program,
// and helpers such as with_env, resume_pc and last_resume_site.
class RunCore : public BridgeFixture {};

// Entry points of routines in the test cartridge; kLooper is where the translated looper yields.
constexpr uint32_t kCountDown = 0xC08800;
constexpr uint32_t kCallLeaf = 0xC08840;
constexpr uint32_t kJumpLeaf = 0xC08880;
constexpr uint32_t kJumpLongLeaf = 0xC08890;
constexpr uint32_t kWaitThenCount = 0xC088A0;
constexpr uint32_t kSpin = 0xC088C0;
constexpr uint32_t kBusy = 0xC088D0;
constexpr uint32_t kCountThenWait = 0xC088E0;
constexpr uint32_t kLooper = 0xC08500;

// A deadline equal to the current master clock already counts as passed: no step runs, the resume
// PC stays at the entry and the site is the deadline.
TEST_F(RunCore, RunEnteredAfterItsDeadlineExecutesNothing) {
  g_cpu.master_clock = 5000;
  interp_bridge_set_master_deadline(5000);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kCountThenWait), kInterpRunDone);
  EXPECT_EQ(g_interp_bridge_steps, 0u);
  EXPECT_EQ(g_ram[0x12], 0);
  EXPECT_EQ(resume_pc(), kCountThenWait);
  EXPECT_EQ(last_resume_site(), kResumeSiteDeadline);
}

// A pending interrupt at entry still lets one instruction run, so each run makes progress. The
// 2-byte INC counts once, and the run resumes at entry + 2.
TEST_F(RunCore, PendingInterruptAtEntryLetsTheFirstInstructionRun) {
  snes->irqFlag = 1;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kCountThenWait), kInterpRunDone);
  EXPECT_EQ(g_interp_bridge_steps, 1u);
  EXPECT_EQ(g_ram[0x12], 1);
  EXPECT_EQ(resume_pc(), kCountThenWait + 2);
  EXPECT_EQ(last_resume_site(), kResumeSiteIrqPending);
}

// Only the until-quiescent run stops at the 1-byte WAI and sets the WAI flag. interp_bridge_run
// steps over it and runs the INC; its RTS lifts S from $01FF to $0201, above the entry S, which
// ends the run and clears the flag.
TEST_F(RunCore, WaiStopsAnUntilQuiescentRunButNotANestedOne) {
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kWaitThenCount), kInterpRunDone);
  EXPECT_EQ(resume_pc(), kWaitThenCount + 1) << "resumes after the WAI";
  EXPECT_EQ(last_resume_site(), kResumeSiteWai);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1);
  EXPECT_EQ(g_ram[0x12], 0);

  // A nested run steps over it, and its RTS above the entry S ends it.
  EXPECT_EQ(interp_bridge_run(&g_cpu, kWaitThenCount), kInterpRunDone);
  EXPECT_EQ(g_ram[0x12], 1);
  EXPECT_EQ(g_cpu.S, 0x0201);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0);
}

// The run remembers the states after steps 1 and 2. The third identical state stops it at kSpin
// with the quiescent flag set.
TEST_F(RunCore, QuiescenceStopsOnTheThirdIdenticalState) {
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kSpin), kInterpRunDone);
  EXPECT_EQ(g_interp_bridge_steps, 3u) << "states at steps 1 and 2 are remembered, step 3 stops";
  EXPECT_EQ(resume_pc(), kSpin);
  EXPECT_EQ(last_resume_site(), kResumeSiteQuiescent);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 1);
}

TEST_F(RunCore, StepCapHasAMinimumAndReportsTheRun) {
  // The cap is raised to 1000 when the variable asks for less. The settings are read while the
  // variable is set, and it is removed only after the run.
  with_env("TARVIX_INTERP_STEP_CAP", "500");
  EXPECT_EQ(interp_run_settings().step_cap, 1000u);
  testing::internal::CaptureStderr();
  const uint32_t r = interp_bridge_run_until_quiescent(&g_cpu, kBusy);
  const std::string err = testing::internal::GetCapturedStderr();
  const uint64_t steps = g_interp_bridge_steps;
  with_env("TARVIX_INTERP_STEP_CAP", nullptr);
  EXPECT_EQ(r, kInterpRunBail);
  EXPECT_EQ(steps, 1000u);
  // Each INC/BRA pair returns to kBusy, so after 1000 steps, 500 pairs, the resume PC is kBusy
  // again.
  EXPECT_EQ(resume_pc(), kBusy) << "1000 steps: 500 INC/BRA pairs";
  EXPECT_EQ(last_resume_site(), kResumeSiteStepCap);
  // The report gives the entry, the last PC and the registers, the run's first eight steps, its
  // edges with repeat counts, and a [diag] register line.
  EXPECT_NE(err.find("[interp_cap] entry=$C088D0 last=$C088D0 op=$E6 m=1 x=1 db=$00 sp=$01FF a=$0000 flag=$00\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[interp_cap] head: $C088D0/E6 $C088D2/80 $C088D0/E6 $C088D2/80 $C088D0/E6 $C088D2/80 "
                     "$C088D0/E6 $C088D2/80\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[interp_cap] edges: $000000>$C088D0(entry x1) $C088D2>$C088D0(branch x499)\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("[diag] PC=$C088D0 op=$E6 m=1 x=1 db=$00 a=$0000 x16=$0000 y16=$0000 sp=$01FF\n"),
            std::string::npos)
      << err;
}

// Every place where the next instruction is not the last one's fall-through
// is an edge: a block move that reruns itself, and each step of a stopped
// processor, which runs nothing while the opcode byte after STP is read.
TEST_F(RunCore, EdgesAreWhereThePcLeavesTheFallThrough) {
  const uint8_t code[] = {
      0xA9, 0x01,        // $7E2000 LDA #$01: A + 1 = 2 bytes to move
      0x54, 0x7E, 0x7E,  // $7E2002 MVN $7E,$7E: two passes
      0xDB,              // $7E2005 STP
      0xA2, 0x05,        // $7E2006 LDX #$05, never run
  };
  // The code goes into work RAM at $7E:2000, which is offset 0x2000 of g_ram.
  std::copy(std::begin(code), std::end(code), g_ram + 0x2000);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x7E2000), kInterpRunDone);
  EXPECT_EQ(last_resume_site(), kResumeSiteQuiescent);
  std::vector<std::string> edges;
  // Each record becomes one text line so the whole list is compared at once: the entry from
  // $000000, then one self-edge for the second MVN pass and one for the stopped processor at
  // $7E:2006.
  for (uint64_t i = 0; i < interp_bridge_edge_total(); ++i) {
    InterpEdge edge;
    ASSERT_TRUE(interp_bridge_edge_get(i, &edge));
    char line[64];
    std::snprintf(line, sizeof line, "$%06X>$%06X %s x%u", edge.from, edge.to, interp_bridge_edge_kind_name(edge.kind),
                  edge.count);
    edges.emplace_back(line);
  }
  EXPECT_EQ(edges, (std::vector<std::string>{"$000000>$7E2000 entry x1", "$7E2002>$7E2002 external x1",
                                             "$7E2006>$7E2006 external x1"}));
}

// Both calls bounce into translated routines, giving two bounces. The leaf sees $C08843, the
// address after the interpreted JSR, as its expected return, and the far leaf runs in bank $C1.
// After both return, S is back at $01FF, PB at $C0, the translated call stack is empty, and the
// run resumes at $C0884A.
TEST_F(RunCore, JsrAndJslBounceIntoTranslatedRoutinesAndReturnToInterpretedCode) {
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kCallLeaf), kInterpRunDone);
  EXPECT_EQ(g_interp_bridge_bounces, 2u);
  EXPECT_EQ(g_ram[0x10], 1) << "the translated leaf counted";
  EXPECT_EQ(g_recomp_test_probe.leaf_expected, 0xC08843) << "entered with the interpreted JSR's return address";
  EXPECT_EQ(g_recomp_test_probe.far_leaf_pb, 0xC1);
  EXPECT_EQ(g_ram[0x12], 1) << "the interpreted code after both calls ran";
  EXPECT_EQ(g_cpu.S, 0x01FF);
  EXPECT_EQ(g_cpu.PB, 0xC0);
  EXPECT_EQ(resume_pc(), 0xC0884A);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

// Each entry gets a fresh fixture, so the counters and the probe start at zero. A JMP or JML
// reaches the leaf interpreted, with no bounce and leaf_depth 0.
TEST_F(RunCore, JumpsNeverBounce) {
  for (const uint32_t entry : {kJumpLeaf, kJumpLongLeaf}) {
    TearDown();
    SetUp();
    EXPECT_EQ(interp_bridge_run(&g_cpu, entry), kInterpRunDone);
    EXPECT_EQ(g_interp_bridge_bounces, 0u) << std::hex << entry;
    EXPECT_EQ(g_ram[0x10], 1) << "the leaf ran interpreted";
    EXPECT_EQ(g_recomp_test_probe.leaf_depth, 0) << "the translated leaf never ran";
  }
}

// Targets from the environment and from the exclusion list also match mirror bank $40 of $C0,
// while the target file matches only the exact address, so its mirror-bank line still bounces.
// Either way the leaf counts once and the code after it runs.
TEST_F(RunCore, InterpreterTargetsAreNeverBounced) {
  const TestTempDir temp;
  const std::string file = temp.file("interp_targets.txt");
  struct Case {
    const char *what;
    const char *env_target;
    uint32_t exclusion;
    const char *file_line;
    bool bounced;
  } cases[] = {
      {"nothing excluded", nullptr, 0, nullptr, true},
      {"environment, exact", "C08000", 0, nullptr, false},
      {"environment, mirror bank", "408000", 0, nullptr, false},
      {"exclusion list, mirror bank", nullptr, 0x408000, nullptr, false},
      {"target file, exact", nullptr, 0, "C08000\n", false},
      {"target file, mirror bank", nullptr, 0, "408000\n", true},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    with_env("TARVIX_LLE_INTERP_TARGET", c.env_target);
    if (c.exclusion) interp_bridge_set_lle_bounce_exclusions(&c.exclusion, 1);
    // The file is rewritten for each case and loaded explicitly, so no earlier case's table
    // remains.
    if (c.file_line) {
      FILE *f = std::fopen(file.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(c.file_line, f);
      std::fclose(f);
      interp_file_targets_load(file.c_str());
    }
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kCallLeaf), kInterpRunDone) << c.what;
    EXPECT_EQ(g_recomp_test_probe.leaf_depth != 0, c.bounced) << c.what;
    EXPECT_EQ(g_ram[0x10], 1) << c.what << ": the leaf ran once either way";
    EXPECT_EQ(g_ram[0x12], 1) << c.what;
    with_env("TARVIX_LLE_INTERP_TARGET", nullptr);
  }
}

// TARVIX_LLE_BOUNCE=0 stops bounces in a scheduler run, and policy 1 turns them back on despite
// the variable. S is put back to $01FF before the second run.
TEST_F(RunCore, BounceOffForSchedulerRunsButNotForNestedOnes) {
  with_env("TARVIX_LLE_BOUNCE", "0");
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kCallLeaf), kInterpRunDone);
  EXPECT_EQ(g_interp_bridge_bounces, 0u);
  interp_bridge_set_scheduler_aot_policy(1);
  g_cpu.S = 0x01FF;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kCallLeaf), kInterpRunDone);
  EXPECT_EQ(g_interp_bridge_bounces, 2u) << "the policy overrides the variable";
  with_env("TARVIX_LLE_BOUNCE", nullptr);
}

// The translated looper passes the deadline inside its loop: it yields at its
// loop head, the run stops there, and the next run finishes the work
// interpreted. Registers and memory end as in a run without a deadline.
TEST_F(RunCore, DeadlineYieldResumesAtTheBlockWithTheSameState) {
  // This is the reference run without a deadline; its registers, first 8 KiB of RAM and resume PC
  // are what the split run must reach.
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kCountDown), kInterpRunDone);
  const CpuState whole = g_cpu;
  std::vector<uint8_t> whole_ram(g_ram, g_ram + 0x2000);
  const uint32_t whole_resume = resume_pc();
  ASSERT_EQ(whole_resume, 0xC0880Au);

  TearDown();
  SetUp();
  // A deadline 200 master cycles after the start falls inside the translated loop, which yields at
  // its head. The unwind leaves the unwind flag and the translated call stack cleared, but keeps
  // the guest's two 2-byte return addresses on the stack, so S = $01FF - 4.
  interp_bridge_set_master_deadline(g_cpu.master_clock + 200);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kCountDown), kInterpRunDone);
  EXPECT_EQ(resume_pc(), kLooper) << "yielded at the loop head";
  EXPECT_EQ(last_resume_site(), kResumeSiteDeadlineUnwind);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_active, 0);
  EXPECT_EQ(g_recomp_stack_top, 0);
  EXPECT_NE(g_cpu.X, 0) << "the loop was not finished";
  EXPECT_EQ(g_cpu.S, 0x01FF - 4) << "both return addresses stay on the stack";

  // A deadline of 0 means none, so the resumed run finishes interpreted and must match the
  // reference run.
  interp_bridge_set_master_deadline(0);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, resume_pc()), kInterpRunDone);
  EXPECT_EQ(resume_pc(), whole_resume);
  EXPECT_EQ(g_cpu.A, whole.A);
  EXPECT_EQ(g_cpu.X, whole.X);
  EXPECT_EQ(g_cpu.Y, whole.Y);
  EXPECT_EQ(g_cpu.S, whole.S);
  EXPECT_EQ(g_cpu.P, whole.P);
  EXPECT_EQ(g_cpu.DB, whole.DB);
  EXPECT_EQ(std::vector<uint8_t>(g_ram, g_ram + 0x2000), whole_ram);
}

// S = $01FB with P at $01FC models the four bytes the delivery pushed. On bail, the run drops that
// frame, putting S back at $01FF, and reloads P from it. With $A5, n and c, which were clear under
// the $30 that cpu_p_to_mirrors had set, come out set.
TEST_F(RunCore, InterruptRunBailingAtTheStepCapRestoresStackAndStatus) {
  with_env("TARVIX_INTERP_STEP_CAP", "1000");
  // The delivery pushed bank, return address and P = $A5 below S = $01FF.
  g_cpu.S = 0x01FB;
  g_ram[0x01FC] = 0xA5;
  g_cpu.P = 0x30;
  cpu_p_to_mirrors(&g_cpu);
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run_interrupt(&g_cpu, kBusy), kInterpRunBail);
  testing::internal::GetCapturedStderr();
  with_env("TARVIX_INTERP_STEP_CAP", nullptr);
  EXPECT_EQ(g_cpu.S, 0x01FF);
  EXPECT_EQ(g_cpu.P, 0xA5);
  EXPECT_EQ(g_cpu.n, 1);
  EXPECT_EQ(g_cpu.m, 1);
  EXPECT_EQ(g_cpu.c, 1);
  EXPECT_EQ(resume_pc(), 0u) << "an interrupt run leaves no resume address";
}

// A frame driver's handler run that never reaches RTI stops at the frame's
// deadline like an until-quiescent run; its interrupt frame stays on the
// guest stack for the RTI the handler still owes.
TEST_F(RunCore, InterruptRunStopsAtTheDeadlineWhereTheNextRunResumes) {
  g_cpu.S = 0x01FB;
  g_cpu.master_clock = 1000;
  interp_bridge_set_master_deadline(1000 + 5000);
  EXPECT_EQ(interp_bridge_run_interrupt(&g_cpu, kBusy), kInterpRunDone);
  EXPECT_GE(g_cpu.master_clock, 6000u);
  EXPECT_LT(g_cpu.master_clock, 6000u + 100);
  EXPECT_EQ(last_resume_site(), kResumeSiteDeadline);
  EXPECT_TRUE(resume_pc() == kBusy || resume_pc() == kBusy + 2) << std::hex << resume_pc();
  EXPECT_EQ(g_cpu.S, 0x01FB);
  EXPECT_EQ(host_double().interrupt_notes, std::vector<uint32_t>{kBusy}) << "noted for the PPU/DMA trace";

  // Without a deadline only RTI or the step cap ends it.
  interp_bridge_set_master_deadline(0);
  // Without a deadline, the cap of 1000 steps ends the busy loop with a bail.
  with_env("TARVIX_INTERP_STEP_CAP", "1000");
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run_interrupt(&g_cpu, kBusy), kInterpRunBail);
  testing::internal::GetCapturedStderr();
  with_env("TARVIX_INTERP_STEP_CAP", nullptr);
}

// The debugger hook sees every interpreted instruction before it runs, with
// its address and registers.
TEST_F(RunCore, BlockEnterHookSeesEveryInstruction) {
  // The hook count equals the step count, 2. The last call was for the WAI at entry + 2 and
  // carried the registers set here.
  g_cpu.A = 0x1234;
  g_cpu.X = 0x56;
  g_cpu.Y = 0x78;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kCountThenWait), kInterpRunDone);
  EXPECT_EQ(host_double().block_enters, g_interp_bridge_steps);
  EXPECT_EQ(host_double().block_enters, 2u) << "INC, then the WAI that stops the run";
  const HostContractRecord::BlockEnter &last = host_double().last_block_enter;
  EXPECT_EQ(last.pc24, kCountThenWait + 2);
  EXPECT_EQ(last.a, 0x1234);
  EXPECT_EQ(last.x, 0x56);
  EXPECT_EQ(last.y, 0x78);
}

// After the run returns, the sound-driving mark, the write-log PC and both depth counters are 0
// again.
TEST_F(RunCore, RunsKeepTheSoundDrivingMarkOnlyWhileTheyRun) {
  g_interp_apu_driving = 0;
  interp_bridge_run_until_quiescent(&g_cpu, kCountThenWait);
  EXPECT_EQ(g_interp_apu_driving, 0);
  EXPECT_EQ(g_interp_wlog_pc24, 0u);
  EXPECT_EQ(g_interp_bridge_lle.interp_bridge_depth, 0);
  EXPECT_EQ(g_interp_bridge_lle.lle_sched_depth, 0);
}

}  // namespace

namespace {

// Four diagnostic variables are set and interp_bridge_run_reset rereads them; afterwards they are
// unset and reread, so later tests run without them. TCD copies A to D ($0000 to $1234), XCE
// leaves e at 0, and RTS lifts S from $01FD to $01FF, past the entry S, which ends the run with
// exit=1.
TEST_F(RunCore, DiagnosticSwitchesReportTheRunsTheyName) {
  const char *const vars[][2] = {{"TARVIX_INTERP_DTRACE", "1"},
                                 {"TARVIX_XCE_TRACE", "1"},
                                 {"TARVIX_IBRWATCH", "7E4000-7E4000"},
                                 {"TARVIX_INTERP_PCTRACE", "2"}};
  for (const auto &v : vars) setenv(v[0], v[1], 1);
  interp_bridge_run_reset();
  g_ram[0x4000] = 0x5B;  // TCD
  g_ram[0x4001] = 0xFB;  // XCE
  g_ram[0x4002] = 0x60;  // RTS
  g_cpu.A = 0x1234;
  g_cpu.S = 0x01FD;
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x7E4000), kInterpRunDone);
  const std::string err = testing::internal::GetCapturedStderr();
  for (const auto &v : vars) unsetenv(v[0]);
  interp_bridge_run_reset();
  for (const char *line : {
           "[ibr] ENTER frame=0 pc=$7E4000 s_exit=$01FD cpu->S=$01FD\n",
           "[pctrace] step=0 pc=7E4000 op=5B\n",
           "[pctrace] step=0 pre-runOpcode pc=7E4000\n",
           "[pctrace] step=0 post-runOpcode cyc=2 pc=7E:4001\n",
           "[interp_d] f=0 pc=$7E4000 op=$5B D=$0000->$1234 S=$01FD->$01FD\n",
           "[xce] f=0 pc=$7E4001 e=0->0 sp=$01FD\n",
           "[pctrace] step=2 pc=7E4002 op=60\n",
           "[ibr] ret  op=$60 pc=$7E0001 sp=$01FF (s_enter=$01FD exit=1)\n",
       }) {
    EXPECT_NE(err.find(line), std::string::npos) << line << "in:\n" << err;
  }
  // With TARVIX_INTERP_PCTRACE=2, steps 0 and 2 are printed but step 1 is not.
  EXPECT_EQ(err.find("[pctrace] step=1 pc="), std::string::npos) << "every second step only";
}

}  // namespace
