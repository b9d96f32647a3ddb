/*
 * Drives the run-time-width instruction helpers on the shared globals g_cpu and g_ram. It covers
 * binary and decimal add and subtract, REP/SEP/PHP/PLP/XCE flag handling, register width rules,
 * effective-address wrapping, stack byte order and read-modify-write operations. Each test starts
 * from the fixture's state in native mode. After operations, the packed status byte P is checked
 * against one rebuilt from the separate flag bytes, so every helper must keep both forms in step.
 */
#include "runtime/cpu_ops.h"

#include <gtest/gtest.h>

#include "runtime/recomp_state_fixture.h"

namespace {

class CpuOpsTest : public RecompStateFixture {
 protected:
  // The base fixture runs first; e is then cleared for native mode, and REP is issued with a zero
  // mask, which clears no flag.
  void SetUp() override {
    RecompStateFixture::SetUp();
    g_cpu.e = 0;
    cpu_op_rep(&g_cpu, 0x00);
  }
  // P must equal the flag bytes after every operation.
  static void expect_p_matches() {
    // The rebuild runs on a copy, so whatever cpu_mirrors_to_p does to its argument cannot alter
    // the state that later steps of the test see.
    CpuState copy = g_cpu;
    EXPECT_EQ(g_cpu.P, cpu_mirrors_to_p(&copy));
  }
};

// One ADC/SBC case: m and d select 8-bit and decimal mode, and carry is the incoming C. result, c,
// z and n are the expected accumulator and flags.
struct AddCase {
  uint8_t m, d, carry;
  bool subtract;
  uint16_t a, operand;
  uint16_t result;
  uint8_t c, z, n;
};

TEST_F(CpuOpsTest, AddAndSubtractBinaryAndDecimalInBothWidths) {
  const AddCase cases[] = {
      {1, 0, 0, false, 0x7F, 0x01, 0x80, 0, 0, 1},
      {1, 0, 1, false, 0xFF, 0x00, 0x00, 1, 1, 0},
      {1, 1, 0, false, 0x58, 0x46, 0x04, 1, 0, 0},      // 58 + 46 = 104
      {1, 1, 1, false, 0x99, 0x00, 0x00, 1, 1, 0},      // 99 + 0 + 1 = 100
      {1, 1, 1, true, 0x46, 0x12, 0x34, 1, 0, 0},       // 46 - 12 = 34
      {1, 1, 1, true, 0x12, 0x21, 0x91, 0, 0, 1},       // 12 - 21 borrows: 91
      {0, 0, 0, false, 0x1234, 0x4321, 0x5555, 0, 0, 0},
      {0, 1, 0, false, 0x1999, 0x0001, 0x2000, 0, 0, 0},
      {0, 1, 0, false, 0x9999, 0x0001, 0x0000, 1, 1, 0},
      {0, 1, 1, true, 0x1000, 0x0001, 0x0999, 1, 0, 0},
      {0, 0, 1, true, 0x0000, 0x0001, 0xFFFF, 0, 0, 1},
  };
  for (const AddCase &t : cases) {
    SCOPED_TRACE(testing::Message() << "a=" << t.a << " op=" << t.operand << " m=" << int(t.m) << " d=" << int(t.d));
    // Builds P with 0x20 when m is set, 0x08 when d is set, and the carry in bit 0; every other
    // flag, x included, is clear.
    cpu_op_set_p(&g_cpu, uint8_t((t.m ? 0x20 : 0) | (t.d ? 0x08 : 0) | t.carry));
    // In 8-bit mode a high byte of 0xAB is planted in A, and the check after the operation expects
    // it back unchanged, so only the low byte may change.
    g_cpu.A = t.m ? uint16_t(0xAB00 | t.a) : t.a;
    if (t.subtract)
      cpu_op_sbc(&g_cpu, t.operand);
    else
      cpu_op_adc(&g_cpu, t.operand);
    EXPECT_EQ(g_cpu.A, t.m ? uint16_t(0xAB00 | t.result) : t.result);
    EXPECT_EQ(g_cpu.c, t.c);
    EXPECT_EQ(g_cpu.z, t.z);
    EXPECT_EQ(g_cpu.n, t.n);
    expect_p_matches();
  }
}

TEST_F(CpuOpsTest, WidthChangesKeepPAndTheRegisterRules) {
  cpu_op_rep(&g_cpu, 0x30);
  g_cpu.X = 0x0D37;
  g_cpu.Y = 0x1234;
  // Setting x narrows both index registers to their low bytes: 0x0D37 becomes 0x0037 and 0x1234
  // becomes 0x0034.
  cpu_op_sep(&g_cpu, 0x30);
  EXPECT_EQ(g_cpu.X, 0x0037);
  EXPECT_EQ(g_cpu.Y, 0x0034);
  EXPECT_EQ(g_cpu.m, 1);
  expect_p_matches();

  // PHP pushes what the flag bytes say; PLP restores every byte.
  g_cpu.S = 0x01F0;
  // PHP captures a P with m clear and carry set; SEP and a cleared carry then change both, so PLP
  // has to bring them back, and S returns to 0x01F0.
  cpu_op_rep(&g_cpu, 0x20);
  cpu_op_set_carry(&g_cpu, 1);
  cpu_op_php(&g_cpu);
  EXPECT_EQ(g_ram[0x01F0], g_cpu.P);
  cpu_op_sep(&g_cpu, 0x20);
  cpu_op_set_carry(&g_cpu, 0);
  cpu_op_plp(&g_cpu);
  EXPECT_EQ(g_cpu.m, 0);
  EXPECT_EQ(g_cpu.c, 1);
  EXPECT_EQ(g_cpu.S, 0x01F0);
  expect_p_matches();

  // XCE into emulation forces 8-bit widths; back out keeps them.
  cpu_op_set_carry(&g_cpu, 1);
  // XCE exchanges carry and e: the carry of 1 becomes e, and the old e of 0 comes back out as the
  // carry.
  cpu_op_xce(&g_cpu);
  EXPECT_EQ(g_cpu.e, 1);
  EXPECT_EQ(g_cpu.c, 0);
  EXPECT_EQ(g_cpu.m, 1);
  EXPECT_EQ(g_cpu.x, 1);
  expect_p_matches();
}

TEST_F(CpuOpsTest, RegisterWritesFollowTheWidths) {
  cpu_op_sep(&g_cpu, 0x30);
  g_cpu.A = 0x12FF;
  // With m set, INC wraps only the low byte: 0x12FF becomes 0x1200, and z is set because that byte
  // is zero.
  cpu_op_inc_a(&g_cpu);
  EXPECT_EQ(g_cpu.A, 0x1200);
  EXPECT_EQ(g_cpu.z, 1);
  // XBA swaps the two bytes, giving 0x0012, and z clears because the new low byte 0x12 is nonzero.
  cpu_op_xba(&g_cpu);
  EXPECT_EQ(g_cpu.A, 0x0012);
  EXPECT_EQ(g_cpu.z, 0);
  g_cpu.X = 0x00;
  // An 8-bit decrement of zero wraps to 0xFF, sets n, and keeps the high byte at zero.
  cpu_op_step_index(&g_cpu, g_cpu.X, -1);
  EXPECT_EQ(g_cpu.X, 0x00FF);
  EXPECT_EQ(g_cpu.n, 1);
  cpu_op_rep(&g_cpu, 0x10);
  // After REP 0x10 widens the index registers, 0x00FF + 1 carries into the high byte and gives
  // 0x0100.
  cpu_op_step_index(&g_cpu, g_cpu.X, 1);
  EXPECT_EQ(g_cpu.X, 0x0100);
  expect_p_matches();
}

TEST_F(CpuOpsTest, AddressingModesCarryAndWrapAsStated) {
  g_cpu.DB = 0x7E;
  // 0x7EFFF0 + 0x20 = 0x7F0010; the sum is not cut to 16 bits.
  EXPECT_EQ(cpu_ea_abs_indexed(&g_cpu, 0xFFF0, 0x20), 0x7F0010u);  // into the next bank
  // 0xFFFFF0 + 0x20 = 0x1000010, kept to 24 bits as 0x000010.
  EXPECT_EQ(cpu_ea_long_indexed(0xFFFFF0, 0x20), 0x000010u);
  g_cpu.D = 0xFFF0;
  // 0xFFF0 + 0x20 = 0x10010, cut to 0x0010.
  EXPECT_EQ(cpu_ea_dp(&g_cpu, 0x20), 0x0010u);  // bank 0, wraps at $FFFF
  // 0xFFF0 + 0x08 + 0x10 = 0x10008, also cut to 16 bits as 0x0008.
  EXPECT_EQ(cpu_ea_dp(&g_cpu, 0x08, 0x10), 0x0008u);
  // (dp),Y adds Y to DB:pointer as a 24-bit sum.
  g_cpu.D = 0x0100;
  g_ram[0x0110] = 0xF0;
  g_ram[0x0111] = 0xFF;
  g_cpu.Y = 0x0020;
  // The pointer at D + 0x10 = 0x0110 reads 0xFFF0, and 0x7EFFF0 + 0x20 = 0x7F0010.
  EXPECT_EQ(cpu_ea_dp_indirect_y(&g_cpu, 0x10), 0x7F0010u);
  // [dp]: three pointer bytes from the direct page.
  g_ram[0x0112] = 0x7F;
  // Bytes 0xF0, 0xFF, 0x7F at 0x0110 to 0x0112 are read low byte first, giving 0x7FFFF0.
  EXPECT_EQ(cpu_ea_dp_long(&g_cpu, 0x10), 0x7FFFF0u);
}

TEST_F(CpuOpsTest, StackWrapsAtSixteenBitsAndKeepsByteOrder) {
  g_cpu.S = 0x0101;
  // Two bytes are pushed downward from S, so S drops from 0x0101 to 0x00FF, across the page
  // boundary.
  cpu_op_push16(&g_cpu, 0xBEEF);
  EXPECT_EQ(g_cpu.S, 0x00FF);
  EXPECT_EQ(g_ram[0x0101], 0xBE);  // high byte at S
  EXPECT_EQ(g_ram[0x0100], 0xEF);
  EXPECT_EQ(cpu_op_pull16(&g_cpu), 0xBEEF);
  g_cpu.S = 0x0000;
  // S wraps from 0x0000 to 0xFFFF after the byte is stored at 0x0000.
  cpu_op_push8(&g_cpu, 0x12);
  EXPECT_EQ(g_cpu.S, 0xFFFF);
  EXPECT_EQ(g_ram[0x0000], 0x12);
}

TEST_F(CpuOpsTest, ReadModifyWriteAndBitOperations) {
  cpu_op_sep(&g_cpu, 0x20);
  g_cpu.DB = 0x00;
  g_ram[0x0200] = 0x81;
  // ASL of 0x81 moves bit 7 into carry and leaves 0x02.
  cpu_op_asl_mem(&g_cpu, 0x000200);
  EXPECT_EQ(g_ram[0x0200], 0x02);
  EXPECT_EQ(g_cpu.c, 1);
  g_cpu.A = 0x03;
  // TSB ORs A into memory (0x02 | 0x03 = 0x03); z clears because A AND the old value 0x02 is
  // nonzero.
  cpu_op_tsb(&g_cpu, 0x000200);
  EXPECT_EQ(g_ram[0x0200], 0x03);
  EXPECT_EQ(g_cpu.z, 0);
  // TRB clears A's bits in memory: 0x03 AND NOT 0x03 = 0x00.
  cpu_op_trb(&g_cpu, 0x000200);
  EXPECT_EQ(g_ram[0x0200], 0x00);
  // BIT copies bits 7 and 6 of 0xC0 into n and v; z is set because A (0x03) AND 0xC0 is zero.
  cpu_op_bit(&g_cpu, 0xC0);
  EXPECT_EQ(g_cpu.n, 1);
  EXPECT_EQ(g_cpu.v, 1);
  EXPECT_EQ(g_cpu.z, 1);
  // A equals the operand, so the compare sets both carry and zero.
  cpu_op_cmp(&g_cpu, 0x03);
  EXPECT_EQ(g_cpu.c, 1);
  EXPECT_EQ(g_cpu.z, 1);
  expect_p_matches();
}

}  // namespace
