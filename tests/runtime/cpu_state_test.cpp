/*
 * Checks the power-on values set by cpu_state_init, and the two conversions between the packed
 * status byte P and the per-flag mirror bytes. Unpacking sets each mirror to 0 or 1 and leaves e
 * alone, and packing counts any nonzero mirror as set. The interrupt-context depth counter must
 * clamp at zero.
 */
#include "runtime/cpu_state.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(CpuState, PowerOnValuesAgreeWithStatusByte) {
  CpuState cpu;
  uint8_t wram[16];
  cpu_state_init(&cpu, wram);
  EXPECT_EQ(cpu.S, 0x01FF);
  EXPECT_EQ(cpu.wram, wram);
  EXPECT_EQ(cpu_mirrors_to_p(&cpu), 0x34);
  const CpuState before = cpu;
  cpu_p_to_mirrors(&cpu);
  EXPECT_EQ(0, memcmp(&before, &cpu, sizeof cpu));
}

TEST(CpuState, StatusByteSpreadsToEveryMirrorButEmulation) {
  CpuState cpu;
  cpu_state_init(&cpu, nullptr);
  for (uint8_t p : {uint8_t(0xFF), uint8_t(0x00)}) {
    cpu.P = p;
    cpu_p_to_mirrors(&cpu);
    const uint8_t want = p ? 1 : 0;
    for (uint8_t mirror : {cpu.c, cpu.z, cpu.i, cpu.d, cpu.x, cpu.m, cpu.v, cpu.n}) EXPECT_EQ(mirror, want);
    EXPECT_EQ(cpu.e, 1);
  }
}

TEST(CpuState, AnyNonZeroMirrorCountsAsSet) {
  CpuState cpu;
  cpu_state_init(&cpu, nullptr);
  cpu.n = 7;
  cpu.m = cpu.x = cpu.i = 0;
  EXPECT_EQ(cpu_mirrors_to_p(&cpu), 0x80);
}

TEST(CpuState, InterruptContextDepthNeverGoesBelowZero) {
  g_interrupt_context_depth = 0;
  // Leaving at depth zero returns 0 and leaves the counter at zero, so the two later enters give
  // depths 1 and then 0 on leave.
  EXPECT_EQ(cpu_interrupt_context_leave(), 0u);
  cpu_interrupt_context_enter();
  cpu_interrupt_context_enter();
  EXPECT_TRUE(cpu_interrupt_context_active());
  EXPECT_EQ(cpu_interrupt_context_leave(), 1u);
  EXPECT_EQ(cpu_interrupt_context_leave(), 0u);
  EXPECT_FALSE(cpu_interrupt_context_active());
}
