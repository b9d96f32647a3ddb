// The stop checks and fast paths of until-quiescent runs, on the bridge test
// cartridge, which holds the game's idle loop (LDA $D9 / BEQ back) at
// $C0:84B2 and a $4212 polling loop at $C0:849E.
#include <gtest/gtest.h>

#include "runtime/bridge_fixture.h"

namespace {

constexpr uint32_t kIdleLda = 0xC084B2;
constexpr uint32_t kIdleBeq = 0xC084B4;
constexpr uint32_t kIdleExit = 0xC084B5;
constexpr uint32_t kVblankWait = 0xC0849E;
constexpr uint64_t kStart = 1000;

class IdleLoop : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    // The game's interrupt set-up: a V-IRQ at line 216. The beam raises no
    // interrupt unless a test wants one.
    snes->vIrqEnabled = 1;
    snes->vTimer = 216;
    snes_set_raster_irq_beam_enabled(false);
    g_cpu.master_clock = kStart;
    snes->masterClock = kStart;
  }
};

TEST_F(IdleLoop, ChargesThirtySixClocksPerPairUntilTheDeadline) {
  struct Case {
    uint64_t deadline;  // after kStart
    uint32_t resume;
  } cases[] = {
      {360, kIdleLda},  // ten whole pairs
      {18, kIdleBeq},   // the LDA of the first pair
      {378, kIdleBeq},  // ten pairs and an LDA
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    interp_bridge_set_master_deadline(kStart + c.deadline);
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kIdleLda), kInterpRunDone);
    EXPECT_EQ(resume_pc(), c.resume) << c.deadline;
    EXPECT_EQ(last_resume_site(), kResumeSiteD9Deadline) << c.deadline;
    EXPECT_EQ(g_cpu.master_clock, kStart + c.deadline);
    EXPECT_EQ(g_cpu.cycles, c.deadline / 6) << "3 cycles per 18 clocks";
    EXPECT_EQ(g_interp_bridge_steps, 0u) << "nothing was interpreted";
    EXPECT_EQ(snes->masterClock, g_cpu.master_clock) << "the beam followed";
  }
}

TEST_F(IdleLoop, SetFlagLeavesAfterOneLoadAndABranchNotTaken) {
  g_ram[0xD9] = 0x81;
  interp_bridge_set_master_deadline(kStart + 30);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kIdleLda), kInterpRunDone);
  EXPECT_EQ(g_cpu.master_clock, kStart + 18 + 12);
  EXPECT_EQ(resume_pc(), kIdleExit) << "the next step met the deadline";
  EXPECT_EQ(last_resume_site(), kResumeSiteDeadline);
  EXPECT_EQ(g_cpu.A & 0xFF, 0x81);
  EXPECT_EQ(g_cpu.n, 1);
  EXPECT_EQ(g_cpu.z, 0);
}

TEST_F(IdleLoop, TheInterruptOfLine216StopsIt) {
  snes_set_raster_irq_beam_enabled(true);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kIdleLda), kInterpRunDone);
  EXPECT_EQ(last_resume_site(), kResumeSiteD9Irq);
  EXPECT_TRUE(resume_pc() == kIdleLda || resume_pc() == kIdleBeq) << std::hex << resume_pc();
  const uint64_t spent = g_cpu.master_clock - kStart;
  EXPECT_EQ(spent % 36, resume_pc() == kIdleLda ? 0u : 18u);
  EXPECT_GE(g_cpu.master_clock, 216u * 1364u);
  EXPECT_LT(g_cpu.master_clock, 217u * 1364u);
}

TEST_F(IdleLoop, WithoutInterruptOrDeadlineItIsBounded) {
  with_env("TARVIX_INTERP_STEP_CAP", "1000");
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kIdleLda), kInterpRunBail);
  testing::internal::GetCapturedStderr();
  with_env("TARVIX_INTERP_STEP_CAP", nullptr);
  // The run's budget of pairs (its step cap) ends the fast path before a
  // frame of clocks; the interpreter and its step cap do the rest.
  EXPECT_GE(g_cpu.master_clock, kStart + 1000 * 36);
  EXPECT_LT(g_cpu.master_clock, kStart + kMasterClocksPerFrame);
}

TEST_F(IdleLoop, DifferentBytesTurnItOffForTheProcess) {
  uint8_t &branch_offset = snes->cart->rom[0x04B5];
  ASSERT_EQ(branch_offset, 0xFC);
  branch_offset = 0xFD;
  interp_bridge_set_master_deadline(kStart + 100);
  interp_bridge_run_until_quiescent(&g_cpu, kIdleLda);
  EXPECT_GT(g_interp_bridge_steps, 0u);
  EXPECT_EQ(last_resume_site(), kResumeSiteDeadline);

  branch_offset = 0xFC;
  const uint64_t steps = g_interp_bridge_steps;
  g_cpu.master_clock = kStart;
  interp_bridge_run_until_quiescent(&g_cpu, kIdleLda);
  EXPECT_GT(g_interp_bridge_steps, steps) << "the bytes are checked once";
  EXPECT_EQ(last_resume_site(), kResumeSiteDeadline);
}

TEST_F(IdleLoop, SwitchTurnsItOff) {
  setenv("TARVIX_NO_D9FF", "1", 1);
  interp_stops_reset();
  interp_bridge_set_master_deadline(kStart + 100);
  interp_bridge_run_until_quiescent(&g_cpu, kIdleLda);
  unsetenv("TARVIX_NO_D9FF");
  interp_stops_reset();
  EXPECT_GT(g_interp_bridge_steps, 0u);
  EXPECT_EQ(last_resume_site(), kResumeSiteDeadline);
}

class VblankFastForward : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    snes_frame_counter = 11;
    const uint64_t line100 = 100u * 1364u;
    g_cpu.master_clock = line100;
    snes_sync_master_clock(snes, line100);
  }
  void TearDown() override {
    snes_frame_counter = 0;
    BridgeFixture::TearDown();
  }
};

TEST_F(VblankFastForward, SkipsWholeIterationsToVerticalBlankWithoutADeadline) {
  const uint64_t f = g_cpu.master_clock;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kVblankWait), kInterpRunDone);
  EXPECT_EQ(last_resume_site(), kResumeSiteWai);
  EXPECT_EQ(resume_pc(), 0xC084A4u);
  // The skip to just past the start of line 225, in whole 42-clock loops.
  EXPECT_GE(g_cpu.master_clock, f + (306899 + 42 - f) / 42 * 42);
  EXPECT_LT(g_interp_bridge_steps, 1000u) << "the polling was skipped, not interpreted";
}

TEST_F(VblankFastForward, NeverFiresWithADeadline) {
  interp_bridge_set_master_deadline(g_cpu.master_clock + kMasterClocksPerFrame);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kVblankWait), kInterpRunDone);
  EXPECT_EQ(last_resume_site(), kResumeSiteWai);
  EXPECT_GT(g_interp_bridge_steps, 4000u) << "every poll up to vertical blank was interpreted";
}

}  // namespace
