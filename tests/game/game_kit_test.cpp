#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_run.h"
#include "support/game_kit.h"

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

}  // namespace
