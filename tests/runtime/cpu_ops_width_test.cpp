// The fixed-width forms of the instruction helpers, which translated code
// uses, against the run-time-width forms over the same inputs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <type_traits>

#include "runtime/cpu_ops.h"
#include "runtime/recomp_state_fixture.h"

namespace {

// The test writes the input operand's two bytes here, and the four bytes captured from this
// address also reveal any write one or two bytes past a 16-bit operand.
constexpr uint32_t kOperand = 0x000200;  // work RAM, through the bus
// S at the start of every run; the capture spans kStackTop - 1 to kStackTop + 2, which covers a
// 16-bit push below S and a 16-bit pull above it.
constexpr uint16_t kStackTop = 0x01F0;

// One instruction in its three forms: run-time width, 8 and 16 bits.
struct WidthOp {
  const char *name;
  uint8_t width_flag;  // kFlagM or kFlagX: the width the form names
  // Index 0 runs the helper with kLiveWidth, index 1 with 8 and index 2 with 16, each as a plain
  // function pointer taking the CPU.
  std::array<void (*)(CpuState *), 3> forms;
};

// Carries a width as a type, so a generic lambda can read it back as a compile-time template
// argument through decltype.
template <int Bits>
using WidthTag = std::integral_constant<int, Bits>;

// Turns one generic lambda into three capture-less function pointers; the lambda is
// default-constructed inside each, which works only because the macros' lambdas capture nothing.
template <class Op>
constexpr WidthOp width_op(const char *name, uint8_t width_flag, Op) {
  return {name,
          width_flag,
          {[](CpuState *cpu) { Op{}(WidthTag<kLiveWidth>{}, cpu); }, [](CpuState *cpu) { Op{}(WidthTag<8>{}, cpu); },
           [](CpuState *cpu) { Op{}(WidthTag<16>{}, cpu); }}};
}

// The stringized expression becomes the name in failure traces, and the flag records which width
// bit the helper reads: m for A_OP, x for X_OP.
#define A_OP(expr) width_op(#expr, kFlagM, [](auto bits, CpuState *cpu) { expr; })
#define X_OP(expr) width_op(#expr, kFlagX, [](auto bits, CpuState *cpu) { expr; })
// Inside those lambdas, B yields the width carried by the tag, so one expression produces the
// live, 8-bit and 16-bit form.
#define B decltype(bits)::value

// Every entry is run at both widths, under every flag pattern and register input, against its own
// live form.
const WidthOp kOps[] = {
    A_OP(cpu_op_lda<B>(cpu, kOperand)),      A_OP(cpu_op_lda_imm<B>(cpu, 0x8001)),
    X_OP(cpu_op_ldx<B>(cpu, kOperand)),      X_OP(cpu_op_ldy<B>(cpu, kOperand)),
    A_OP(cpu_op_sta<B>(cpu, kOperand)),      X_OP(cpu_op_stx<B>(cpu, kOperand)),
    X_OP(cpu_op_sty<B>(cpu, kOperand)),      A_OP(cpu_op_stz<B>(cpu, kOperand)),
    A_OP(cpu_op_and<B>(cpu, 0x80F0)),        A_OP(cpu_op_ora<B>(cpu, 0x0180)),
    A_OP(cpu_op_eor<B>(cpu, 0xFFFF)),        A_OP(cpu_op_adc<B>(cpu, 0x7F99)),
    A_OP(cpu_op_sbc<B>(cpu, 0x0199)),        A_OP(cpu_op_cmp<B>(cpu, 0x8000)),
    X_OP(cpu_op_cpx<B>(cpu, 0x0080)),        X_OP(cpu_op_cpy<B>(cpu, 0x1234)),
    A_OP(cpu_op_bit<B>(cpu, 0x40C0)),        A_OP(cpu_op_bit_imm<B>(cpu, 0x0100)),
    A_OP(cpu_op_and_mem<B>(cpu, kOperand)),  A_OP(cpu_op_ora_mem<B>(cpu, kOperand)),
    A_OP(cpu_op_eor_mem<B>(cpu, kOperand)),  A_OP(cpu_op_adc_mem<B>(cpu, kOperand)),
    A_OP(cpu_op_sbc_mem<B>(cpu, kOperand)),  A_OP(cpu_op_cmp_mem<B>(cpu, kOperand)),
    A_OP(cpu_op_bit_mem<B>(cpu, kOperand)),  X_OP(cpu_op_cpx_mem<B>(cpu, kOperand)),
    X_OP(cpu_op_cpy_mem<B>(cpu, kOperand)),  A_OP(cpu_op_asl_a<B>(cpu)),
    A_OP(cpu_op_lsr_a<B>(cpu)),              A_OP(cpu_op_rol_a<B>(cpu)),
    A_OP(cpu_op_ror_a<B>(cpu)),              A_OP(cpu_op_inc_a<B>(cpu)),
    A_OP(cpu_op_dec_a<B>(cpu)),              A_OP(cpu_op_asl_mem<B>(cpu, kOperand)),
    A_OP(cpu_op_lsr_mem<B>(cpu, kOperand)),  A_OP(cpu_op_rol_mem<B>(cpu, kOperand)),
    A_OP(cpu_op_ror_mem<B>(cpu, kOperand)),  A_OP(cpu_op_inc_mem<B>(cpu, kOperand)),
    A_OP(cpu_op_dec_mem<B>(cpu, kOperand)),  A_OP(cpu_op_tsb<B>(cpu, kOperand)),
    A_OP(cpu_op_trb<B>(cpu, kOperand)),      X_OP(cpu_op_step_index<B>(cpu, cpu->X, 1)),
    X_OP(cpu_op_step_index<B>(cpu, cpu->Y, -1)), X_OP(cpu_op_tax<B>(cpu)),
    X_OP(cpu_op_tay<B>(cpu)),                A_OP(cpu_op_txa<B>(cpu)),
    A_OP(cpu_op_tya<B>(cpu)),                X_OP(cpu_op_txy<B>(cpu)),
    X_OP(cpu_op_tyx<B>(cpu)),                A_OP(cpu_op_pha<B>(cpu)),
    X_OP(cpu_op_phx<B>(cpu)),                X_OP(cpu_op_phy<B>(cpu)),
    A_OP(cpu_op_pla<B>(cpu)),                X_OP(cpu_op_plx<B>(cpu)),
    X_OP(cpu_op_ply<B>(cpu)),
};
#undef B
#undef A_OP
#undef X_OP

// Register and memory inputs: carries and borrows at both widths, BCD digits.
struct Inputs {
  uint16_t a, x, y, operand;
};
// The values straddle byte and sign boundaries (0x00FF, 0x12FF, 0x7FFF, 0x8000) and hold valid
// decimal digits (0x0958, 0x4699) for the decimal-mode flag patterns.
constexpr Inputs kInputs[] = {
    {0x0000, 0x0000, 0x0000, 0x0000}, {0x12FF, 0x00FF, 0x0080, 0x0001}, {0x7FFF, 0x7FFF, 0x8000, 0x8001},
    {0x0958, 0x0046, 0x0099, 0x4699}, {0x8080, 0x0100, 0xFFFF, 0xFF7F},
};
// P below the widths: n v d i z c combinations, decimal mode included.
constexpr uint8_t kFlagInputs[] = {0x00, kFlagC, kFlagD, kFlagD | kFlagC, kFlagN | kFlagV | kFlagZ | kFlagI};

class CpuOpsWidthTest : public RecompStateFixture {
 protected:
  // Everything a helper may change: the whole CPU state, plus four bytes at the operand and four
  // around the stack top.
  struct Outcome {
    CpuState cpu;
    std::array<uint8_t, 4> operand;
    std::array<uint8_t, 4> stack;
  };

  // Every run clears RAM and re-initialises the CPU, so the two forms compared start from
  // identical state and nothing carries between runs.
  static Outcome run(void (*form)(CpuState *), uint8_t p, const Inputs &in) {
    std::memset(g_ram, 0, sizeof g_ram);
    cpu_state_init(&g_cpu, g_ram);
    // e is cleared before P is loaded; the cpu_state tests show it still at 1 after
    // initialisation.
    g_cpu.e = 0;
    cpu_op_set_p(&g_cpu, p);
    g_cpu.A = in.a;
    // With x set, X and Y get only their low bytes, matching what SEP leaves in 8-bit index
    // registers.
    g_cpu.X = g_cpu.x ? in.x & 0xFF : in.x;
    g_cpu.Y = g_cpu.x ? in.y & 0xFF : in.y;
    g_cpu.S = kStackTop;
    g_ram[kOperand] = uint8_t(in.operand);
    g_ram[kOperand + 1] = uint8_t(in.operand >> 8);
    // Two different bytes above S, so a pull of the wrong width or in the wrong byte order yields
    // a different register value.
    g_ram[kStackTop + 1] = 0x5A;  // what a pull finds
    g_ram[kStackTop + 2] = 0xA5;
    form(&g_cpu);
    // The state is copied out before the next run re-initialises g_cpu and clears g_ram.
    Outcome out{g_cpu, {}, {}};
    std::memcpy(out.operand.data(), g_ram + kOperand, out.operand.size());
    // Starts one byte below S, to include the low byte of a 16-bit push.
    std::memcpy(out.stack.data(), g_ram + kStackTop - 1, out.stack.size());
    return out;
  }
};

TEST_F(CpuOpsWidthTest, FixedWidthFormsMatchTheRunTimeFormsInBothWidths) {
  for (const WidthOp &op : kOps) {
    for (const int bits : {8, 16}) {
      // An 8-bit run sets the helper's own width flag in P, and a 16-bit run leaves it clear.
      const uint8_t widths = bits == 8 ? op.width_flag : 0;
      for (const uint8_t flags : kFlagInputs) {
        for (const Inputs &in : kInputs) {
          // The other width flag both ways: it must not matter to the fixed form.
          for (const uint8_t other : {uint8_t(0), uint8_t((kFlagM | kFlagX) & ~op.width_flag)}) {
            const uint8_t p = uint8_t(flags | widths | other);
            SCOPED_TRACE(testing::Message() << op.name << " at " << bits << " bits, P=$" << std::hex << int(p)
                                            << " A=$" << in.a << " X=$" << in.x << " Y=$" << in.y << " M=$"
                                            << in.operand);
            // Both forms start from the same P and inputs; the live form must take its width from
            // P, while the fixed form has the width built in.
            const Outcome live = run(op.forms[0], p, in);
            const Outcome fixed = run(op.forms[bits == 8 ? 1 : 2], p, in);
            EXPECT_EQ(fixed.cpu.A, live.cpu.A);
            EXPECT_EQ(fixed.cpu.X, live.cpu.X);
            EXPECT_EQ(fixed.cpu.Y, live.cpu.Y);
            EXPECT_EQ(fixed.cpu.S, live.cpu.S);
            EXPECT_EQ(fixed.cpu.P, live.cpu.P);
            // Cycle counts are compared as well, so a fixed form must charge the same cycles as
            // the live form at that width.
            EXPECT_EQ(fixed.cpu.cycles, live.cpu.cycles);
            EXPECT_EQ(fixed.operand, live.operand);
            EXPECT_EQ(fixed.stack, live.stack);
            CpuState copy = fixed.cpu;
            EXPECT_EQ(fixed.cpu.P, cpu_mirrors_to_p(&copy)) << "P and the flag bytes";
          }
        }
      }
    }
  }
}

// REP and SEP with the bits in the instruction, and the single-flag
// instructions, against loading the whole of P.
TEST_F(CpuOpsWidthTest, FlagInstructionsChangeOnlyTheirBits) {
  // P values with every flag clear, every flag set, and two mixed patterns.
  for (const uint8_t p : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x34), uint8_t(0xCB)}) {
    SCOPED_TRACE(testing::Message() << "P=$" << std::hex << int(p));
    // Re-initialises the CPU, loads p in native mode, sizes X and Y to the current x flag, applies
    // one form and returns a copy of the state.
    auto from = [&](void (*form)(CpuState *)) {
      cpu_state_init(&g_cpu, g_ram);
      g_cpu.e = 0;
      cpu_op_set_p(&g_cpu, p);
      g_cpu.X = g_cpu.x ? 0x12 : 0x1234;
      g_cpu.Y = g_cpu.x ? 0x56 : 0x5678;
      form(&g_cpu);
      return g_cpu;
    };
    auto expect_same = [](const CpuState &a, const CpuState &b) {
      EXPECT_EQ(a.P, b.P);
      EXPECT_EQ(a.X, b.X);
      EXPECT_EQ(a.Y, b.Y);
      CpuState copy = a;
      EXPECT_EQ(a.P, cpu_mirrors_to_p(&copy));
    };
    // Compile-time mask against run-time mask; REP 0xFF clears every flag, the width bits
    // included.
    expect_same(from([](CpuState *c) { cpu_op_rep<0x31>(c); }), from([](CpuState *c) { cpu_op_rep(c, 0x31); }));
    expect_same(from([](CpuState *c) { cpu_op_rep<0xFF>(c); }), from([](CpuState *c) { cpu_op_rep(c, 0xFF); }));
    expect_same(from([](CpuState *c) { cpu_op_sep<0x30>(c); }), from([](CpuState *c) { cpu_op_sep(c, 0x30); }));
    expect_same(from([](CpuState *c) { cpu_op_sep<0xC3>(c); }), from([](CpuState *c) { cpu_op_sep(c, 0xC3); }));
    // Changing one flag must equal rewriting P with just that bit changed, and must leave X and Y
    // as they were.
    expect_same(from([](CpuState *c) { cpu_op_set_flag<kFlagI>(c, 1); }),
                from([](CpuState *c) { cpu_op_set_p(c, uint8_t(c->P | kFlagI)); }));
    expect_same(from([](CpuState *c) { cpu_op_set_flag<kFlagD>(c, 0); }),
                from([](CpuState *c) { cpu_op_set_p(c, uint8_t(c->P & ~kFlagD)); }));
    expect_same(from([](CpuState *c) { cpu_op_set_flag<kFlagV>(c, 0); }),
                from([](CpuState *c) { cpu_op_set_p(c, uint8_t(c->P & ~kFlagV)); }));
    expect_same(from([](CpuState *c) { cpu_op_set_carry(c, 1); }),
                from([](CpuState *c) { cpu_op_set_p(c, uint8_t(c->P | kFlagC)); }));
  }
}

}  // namespace
