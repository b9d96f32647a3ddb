// DRAM-refresh charge and the frame watchdog: the worked refresh figures, a
// frame that never ends being abandoned through the long jump, and the next
// frame starting with every piece of nesting state at rest.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "console/snes.h"
#include "runtime/apu_bridge.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/program_module.h"
#include "runtime/recomp_stack.h"
#include "support/stepping_clock.h"

namespace {

// A clock that never moves.
int64_t frozen_clock() { return 0; }

class WatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_ram, 0, sizeof g_ram);
    cpu_state_init(&g_cpu, g_ram);
    s_fake_ms = 0;
    snes_frame_counter = 1;
    RecompStackReset();
    g_interp_bridge_lle = InterpBridgeLleState{};
  }

  void TearDown() override {
    watchdog_set_clock(nullptr);
    snes_frame_counter = 0;
    g_watchdog_enabled = 0;
    g_watchdog_tripped = 0;
    snes_refresh_state_set(0, 0);
    RecompStackReset();
    g_interp_bridge_lle = InterpBridgeLleState{};
    g_interrupt_context_depth = 0;
  }
};

struct RefreshCase {
  uint64_t phase, charged_upto, master;
  uint64_t expected_master, expected_phase;
};

TEST_F(WatchdogTest, RefreshChargesFortyClocksPerLineElapsed) {
  const RefreshCase cases[] = {
      {0, 1000, 1000 + 2728, 1000 + 2728 + 80, 0},              // two whole lines
      {1000, 5000, 5400, 5440, 36},                             // the phase carries into one line
      {0, 1000, 1000 + 1363, 1000 + 1363, 1363},                // short of a line: phase only
      {0, 1000, 1000 + 6000000, 1000 + 6000000, 0},             // a jump: nothing charged
      {700, 1000, 1000 + 5588307 - 700, 1000 + 5588307 - 700 + 40 * (5588307 / 1364), 5588307 % 1364},  // longest charged
      {500, 0, 9000, 9000, 500},                                // nothing charged yet
      {500, 9000, 8000, 8000, 500},                             // the clock went back
      {0, 0x10000000000ull, 0x10000000000ull + 1364 * 3000, 0x10000000000ull + 1364 * 3000 + 40 * 3000, 0},
  };
  for (const RefreshCase &c : cases) {
    snes_refresh_state_set(c.phase, c.charged_upto);
    g_cpu.master_clock = c.master;
    snes_refresh_charge();
    uint64_t phase, charged_upto;
    snes_refresh_state_get(&phase, &charged_upto);
    EXPECT_EQ(g_cpu.master_clock, c.expected_master) << c.phase << " " << c.charged_upto << " " << c.master;
    EXPECT_EQ(phase, c.expected_phase) << c.master;
    EXPECT_EQ(charged_upto, g_cpu.master_clock) << "charged up to the clock after the charge";
  }

  // Time the beam frame driver advanced itself is exempt; the phase carries
  // over it.
  snes_refresh_state_set(100, 1000);
  g_cpu.master_clock = 1000 + 1364 * 5;
  snes_refresh_exempt();
  WatchdogCheck();
  EXPECT_EQ(g_cpu.master_clock, 1000u + 1364 * 5);
  g_cpu.master_clock += 1263;
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master_clock, 1000u + 1364 * 5 + 1263) << "one clock short of the line";
  g_cpu.master_clock += 1;
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master_clock, 1000u + 1364 * 5 + 1264 + 40);
}

// Charged after every instruction, a few clocks at a time, refresh still
// comes to 40 clocks per 1364 the guest ran, and the phase read back at any
// point (as a rewind snapshot does) is the time since the last pause.
TEST_F(WatchdogTest, RefreshChargedInSmallStepsMatchesTheLineCount) {
  constexpr uint64_t kStart = 50000, kPhase = 1300;
  snes_refresh_state_set(kPhase, kStart);
  g_cpu.master_clock = kStart;
  uint64_t ran = 0;
  uint32_t seed = 99;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint64_t step = 1 + (seed >> 16) % 48;
    g_cpu.master_clock += step;
    ran += step;
    snes_refresh_charge();
    uint64_t phase, charged_upto;
    snes_refresh_state_get(&phase, &charged_upto);
    ASSERT_EQ(g_cpu.master_clock, kStart + ran + 40 * ((kPhase + ran) / 1364)) << "step " << i;
    ASSERT_EQ(phase, (kPhase + ran) % 1364) << "step " << i;
    ASSERT_EQ(charged_upto, g_cpu.master_clock) << "step " << i;
    if (i % 1000 == 0) snes_refresh_state_set(phase, charged_upto);  // a snapshot put back
  }
}

// A translated routine stuck in a loop: two frames deep, inside a scheduler
// run that bounced into it, the deadline set. Holds nothing with a destructor.
uint32_t never_returns(CpuState *) {
  RecompStackPush("bank_C0_1000_M1X1");
  RecompStackPush("bank_C0_2000_M1X1");
  g_interp_bridge_lle.lle_master_deadline = 357368;
  g_interp_bridge_lle.lle_sched_depth = 1;
  g_interp_bridge_lle.interp_bridge_depth = 2;
  g_interp_bridge_lle.interp_bounce_owner_depth = 1;
  g_interp_bridge_lle.interp_bounce_recomp_base = 0;
  g_interp_bridge_lle.interp_owner_exit_valid = 1;
  g_interp_bridge_lle.interp_owner_is_scheduler = 1;
  g_interp_bridge_lle.lle_unwind_active = 1;
  g_interp_bridge_lle.lle_next_unwind_is_deadline = 1;
  cpu_tailcall_inherit_return_context(0x01F0, 3);
  cpu_interrupt_context_enter();
  for (;;) WatchdogCheck();
}

int64_t s_checks_made = 0;
uint32_t returns_after_many_checks(CpuState *) {
  RecompStackPush("bank_C1_0000_M1X1");
  for (int i = 0; i < 50000; ++i) {
    WatchdogCheck();
    ++s_checks_made;
  }
  RecompStackPop();
  return 0;
}

// The frame runner's shape: 1 when the watchdog cut the frame short.
int run_frame(RecompFunc frame) {
  WatchdogFrameStart();
  if (setjmp(g_watchdog_jmp) != 0) return 1;
  frame(&g_cpu);
  return 0;
}

TEST_F(WatchdogTest, StuckFrameIsAbandonedAndTheNextStartsAtRest) {
  watchdog_set_clock(stepping_clock);
  snes_frame_counter = 7;
  g_ram[0x0100] = 42;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_frame(never_returns), 1);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(report,
            "\n=== WATCHDOG: Frame 7 exceeded 6.0s ===\n"
            "Game mode: 42 | WatchdogCheck calls: 60000\n"
            "Call stack (most recent first):\n"
            "  [1] bank_C0_2000_M1X1\n"
            "  [0] bank_C0_1000_M1X1\n"
            "\n=== stack-balance auditor: disabled ===\n");
  EXPECT_EQ(g_watchdog_tripped, 1);
  EXPECT_EQ(g_watchdog_enabled, 0);
  WatchdogCheck();  // a tripped watchdog stays off until the next frame start
  // What an interpreter run abandoned by the trip leaves behind.
  g_interp_apu_driving = 1;
  g_interp_wlog_pc24 = 0xC08123;

  // The next frame: everything the abandoned runs would have restored is at rest.
  s_checks_made = 0;
  watchdog_set_clock(frozen_clock);
  EXPECT_EQ(run_frame(returns_after_many_checks), 0);
  EXPECT_EQ(s_checks_made, 50000);
  EXPECT_EQ(g_watchdog_tripped, 0);
  EXPECT_EQ(g_watchdog_enabled, 1);
  EXPECT_EQ(g_recomp_stack_top, 0);
  EXPECT_EQ(g_tailcall_context_valid, 0);
  EXPECT_EQ(g_interrupt_context_depth, 0u);
  EXPECT_EQ(g_interp_apu_driving, 0) << "sound pacing and beam-moving status reads work again";
  EXPECT_EQ(g_interp_wlog_pc24, 0u);
  const InterpBridgeLleState &lle = g_interp_bridge_lle;
  EXPECT_EQ(lle.lle_master_deadline, 0u);
  EXPECT_EQ(lle.lle_sched_depth, 0);
  EXPECT_EQ(lle.interp_bridge_depth, 0);
  EXPECT_EQ(lle.interp_bounce_owner_depth, 0);
  EXPECT_EQ(lle.interp_bounce_recomp_base, -1);
  EXPECT_EQ(lle.interp_owner_exit_valid, 0);
  EXPECT_EQ(lle.interp_owner_is_scheduler, 0);
  EXPECT_EQ(lle.lle_unwind_active, 0);
  EXPECT_EQ(lle.lle_next_unwind_is_deadline, 0);
}

TEST_F(WatchdogTest, EmptyStackReportNamesTheLastRoutine) {
  watchdog_set_clock(stepping_clock);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_frame([](CpuState *) -> uint32_t {
              g_last_recomp_func = "bank_C2_0100_M0X0";  // a variant entry's first step
              for (;;) WatchdogCheck();
            }),
            1);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("Call stack (most recent first):\n  (empty — last was bank_C2_0100_M0X0)\n"), std::string::npos)
      << report;
}

TEST_F(WatchdogTest, NeverTripsDuringFrameZero) {
  watchdog_set_clock(stepping_clock);
  snes_frame_counter = 0;
  s_checks_made = 0;
  EXPECT_EQ(run_frame(returns_after_many_checks), 0);
  EXPECT_EQ(s_checks_made, 50000);
  EXPECT_EQ(s_fake_ms, 1000) << "only the frame start read the clock";
}

}  // namespace
