#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>

#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_run.h"
#include "runtime/recomp_stack.h"
#include "game/game_routines.h"
#include "support/entry_flags.h"
#include "support/game_kit.h"
#include "support/run_budget.h"

namespace {

class GameKit : public GameFixture {};

// A countdown that saves X and A on the stack around its work:
// LDX #$03 / loop: LDA #$10 / PHX / PHA / PLA / PLX / DEX / BNE loop / RTL.
// With the two pulls swapped X gets $10 back on every pass, and the loop
// never ends.
constexpr uint32_t kCountdown = 0xC08000;
const std::vector<uint8_t> kPullsInOrder = {0xA2, 0x03, 0xA9, 0x10, 0xDA, 0x48, 0x68, 0xFA, 0xCA, 0xD0, 0xF7, 0x6B};
const std::vector<uint8_t> kPullsSwapped = {0xA2, 0x03, 0xA9, 0x10, 0xDA, 0x48, 0xFA, 0x68, 0xCA, 0xD0, 0xF7, 0x6B};

// As an interpreted JSL would have entered it: three return bytes below kEntryS.
void push_return(uint16_t entry_s) {
  g_cpu.S = entry_s;
  for (const uint8_t byte : {0xC0, 0x90, 0x03}) cpu_op_push8(&g_cpu, byte);
}

TEST_F(GameKit, AWrongInstructionStopsAtTheStepCapWithItsMessage) {
  GameCart cart;
  cart.poke(kCountdown, kPullsInOrder);
  load(cart);
  push_return(kEntryS);
  run_interpreted(kCountdown, kEntryS - 3);
  EXPECT_EQ(g_cpu.X, 0);

  cart.poke(kCountdown, kPullsSwapped);
  load(cart);
  push_return(kEntryS);
  const uint64_t steps_before = g_interp_bridge_steps;
  EXPECT_NONFATAL_FAILURE(run_interpreted(kCountdown, kEntryS - 3), "step cap of 100000 steps");
  EXPECT_LE(g_interp_bridge_steps - steps_before, kStepCap + 1);
}

// The band grouping scans each band until its record index meets the
// table's length 8n; a length of 9, which the index it compares (8, 16,
// 24, ...) never meets, keeps the scan running for ever. Entered translated, or by
// interpreted code whose JSR bounces into it, the run stops at the budget
// with a failure naming the routines it was in, and the next run starts at rest.
TEST_F(GameKit, ATranslatedLoopThatNeverEndsStopsAtTheBudgetNamingItsRoutines) {
  walk_every_scenario(false);  // no guest code of the grouping to resume into
  constexpr uint32_t kCaller = 0xC19000;  // JSR $1D5E / RTL
  struct Case {
    std::function<uint32_t()> enter;
    const char *failure;
  } cases[] = {
      {[] { return call_near(bank_C1_1D5E_M0X0, 0xC1); },
       "ran past the kit's budget of 5000000 guest cycles at $C11E10 in bank_C1_1D5E_M0X0 > bank_C1_1DDD_M0X0"},
      {[] {
         push_return(kEntryS);
         g_cpu.PB = 0xC1;
         return run_interpreted(kCaller, kEntryS - 3);
       },
       "at $C11E10 in interp@$C19000 > bank_C1_1D5E_M0X0 > bank_C1_1DDD_M0X0"},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.failure);
    GameCart cart;
    cart.poke(kCaller, {0x20, 0x5E, 0x1D, 0x6B});
    load(cart);
    set_widths(0, 0);
    g_cpu.D = 0;
    g_ram[0x18] = 9;
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(c.enter(), kRanPastBudget), c.failure);
    EXPECT_LT(g_cpu.cycles, run_budget::kCycles + 100) << "stopped at the first block start past the budget";
    EXPECT_EQ(g_recomp_stack_top, 0);
    EXPECT_EQ(g_interp_bridge_lle.interp_bridge_depth, 0);

    g_ram[0x18] = 0;  // an empty table: every band's scan ends at once
    set_widths(0, 0);
    EXPECT_EQ(call_near(bank_C1_1D5E_M0X0, 0xC1), 0u);
    EXPECT_EQ(g_cpu.X, 0x00FF);
  }
}

TEST_F(GameKit, ALoadKeepsOnlyTheNewCartsBytes) {
  GameCart first;
  first.poke(0xC01234, {0x11, 0x22});
  first.poke(0x00FFFC, {0x00, 0x80});  // the mirror of $C0:FFFC
  load(first);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xC0, 0x1235), 0x22);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xC0, 0xFFFD), 0x80);

  GameCart second;
  second.poke(0xC01235, {0x33});
  load(second);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xC0, 0x1234), 0x00);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xC0, 0x1235), 0x33);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xC0, 0xFFFD), 0x00);
}

// The check of entry flags over ends made by hand, entered with C = V = 0:
// a flag each run passes through and the pushes below the end S are no
// difference; anything else is.
TEST_F(GameKit, EntryFlagCheckLooksPastPassedFlagsAndPulledPushesOnly) {
  struct Case {
    const char *what;
    uint8_t test_p, rerun_p;
    uint16_t rerun_a;
    uint32_t rerun_changed;  // a work-RAM byte only the rerun changed, 0 for none
    const char *failure;     // nullptr: none
  } cases[] = {
      {"C and V passed through", 0x34, 0x75, 0x12, 0, nullptr},
      {"the carry added in", 0x34, 0x75, 0x13, 0, "rerun.cpu.A"},
      {"a carry that follows the entry's the other way round", 0x35, 0x34, 0x12, 0, "P"},
      {"the entry P pushed and pulled again", 0x34, 0x75, 0x12, kEntryS - 3, nullptr},
      {"a byte above the end S", 0x34, 0x75, 0x12, kEntryS + 1, "work RAM differs first at offset $1f1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CpuState test_cpu{};
    test_cpu.A = 0x12;
    test_cpu.S = kEntryS;
    test_cpu.P = c.test_p;
    CpuState rerun_cpu = test_cpu;
    rerun_cpu.P = c.rerun_p;
    rerun_cpu.A = c.rerun_a;
    std::vector<uint8_t> test_ram(0x2000), rerun_ram(0x2000);
    if (c.rerun_changed) rerun_ram[c.rerun_changed] = 0x75;
    const entry_flags::RunEnd test_run{0, test_cpu, test_ram, {}}, rerun{0, rerun_cpu, rerun_ram, {}};
    if (c.failure) {
      EXPECT_NONFATAL_FAILURE(entry_flags::expect_same_end(bank_C2_D7A0_M1X1, 0x34, test_run, rerun), c.failure);
    } else {
      entry_flags::expect_same_end(bank_C2_D7A0_M1X1, 0x34, test_run, rerun);
    }
  }
}

}  // namespace
