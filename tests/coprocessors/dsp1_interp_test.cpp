// The DSP-1 instruction set, one instruction word (or a few) at a time, with
// the registers before and after.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "coprocessors/dsp1_internal.h"
#include "support/dsp1_firmware_kit.h"

namespace {

using namespace dsp1_kit;

// Lets unique_ptr free a chip with dsp1_destroy.
struct Dsp1Deleter {
  void operator()(Dsp1 *dsp) const { dsp1_destroy(dsp); }
};
using Dsp1Ptr = std::unique_ptr<Dsp1, Dsp1Deleter>;

// Copies the program into the program ROM from address 0 and marks firmware as loaded. Words past
// the program keep what dsp1_create left, which is what the empty-program "PC wraps" case steps at
// $7FF.
Dsp1Ptr chipWith(const std::vector<uint32_t> &program) {
  Dsp1Ptr dsp(dsp1_create());
  for (size_t i = 0; i < program.size(); ++i) dsp->programRom[i] = program[i];
  dsp->firmwareLoaded = 1;
  return dsp;
}

// One instruction test: before sets registers on a fresh chip, steps counts the instructions to
// run, and after checks the registers.
struct StepCase {
  const char *what;
  std::vector<uint32_t> program;
  std::function<void(Dsp1 &)> before;
  int steps;
  std::function<void(const Dsp1 &)> after;
};

TEST(Dsp1Interp, InstructionTable) {
  const StepCase cases[] = {
      {"ADD into A with destination A keeps the moved value, flags of the sum",
       {op({.pSelect = 1, .alu = 5, .src = kTr, .dst = kToA})},
       [](Dsp1 &d) { d.a = 0xFFFF, d.tr = 0x0001; }, 1,
       [](const Dsp1 &d) {
         // The move of TR into A wins over the ALU result, so A ends as 1. The flags still come
         // from the sum $FFFF + 1, which wraps to 0 with a carry out.
         EXPECT_EQ(d.a, 0x0001);
         EXPECT_EQ(d.flagsA.z, 1);
         EXPECT_EQ(d.flagsA.c, 1);
         EXPECT_EQ(d.flagsA.s0, 0);
       }},
      {"SHL2 of $FFFF", {op({.alu = 13})}, [](Dsp1 &d) { d.a = 0xFFFF, d.flagsA.c = 1; }, 1,
       [](const Dsp1 &d) {
         // $FFFF stays $FFFF, so the two vacated low bits fill with ones, and the carry set
         // beforehand is cleared.
         EXPECT_EQ(d.a, 0xFFFF);
         EXPECT_EQ(d.flagsA.z, 0);
         EXPECT_EQ(d.flagsA.c, 0);
         EXPECT_EQ(d.flagsA.s0, 1);
       }},
      {"ADC on A adds B's carry", {op({.pSelect = 1, .alu = 7, .src = kTr})},
       [](Dsp1 &d) { d.a = 1, d.tr = 1, d.flagsB.c = 1, d.flagsA.c = 0; }, 1,
       [](const Dsp1 &d) { EXPECT_EQ(d.a, 3); }},
      {"ADC on A ignores its own carry", {op({.pSelect = 1, .alu = 7, .src = kTr})},
       [](Dsp1 &d) { d.a = 1, d.tr = 1, d.flagsB.c = 0, d.flagsA.c = 1; }, 1,
       [](const Dsp1 &d) { EXPECT_EQ(d.a, 2); }},
      {"SBB on B borrows A's carry", {op({.pSelect = 1, .alu = 6, .onB = 1, .src = kTr})},
       [](Dsp1 &d) { d.b = 5, d.tr = 1, d.flagsA.c = 1; }, 1, [](const Dsp1 &d) { EXPECT_EQ(d.b, 3); }},
      {"source 8 reads DR and sets RQM", {op({.pSelect = 1, .alu = 1, .src = kDr, .dst = kToB})},
       [](Dsp1 &d) { d.dr = 0x1234; }, 1,
       [](const Dsp1 &d) {
         // The same read feeds A through the ALU's P input and B through the destination, and
         // reading DR this way raises RQM.
         EXPECT_EQ(d.sr.rqm, 1);
         EXPECT_EQ(d.a, 0x1234);
         EXPECT_EQ(d.b, 0x1234);
       }},
      {"source 9 reads DR and leaves RQM", {op({.src = kDrQuiet, .dst = kToB})}, [](Dsp1 &d) { d.dr = 0x1234; }, 1,
       [](const Dsp1 &d) {
         // Source 9 reads the same register but leaves RQM at 0.
         EXPECT_EQ(d.sr.rqm, 0);
         EXPECT_EQ(d.b, 0x1234);
       }},
      {"SR write of $FFFF keeps RQM and sets DRC", {ld(0xFFFF, kToSr)},
       [](Dsp1 &d) { d.sr.drs = 1; }, 1,
       [](const Dsp1 &d) {
         // RQM keeps its old 0 and DRS its old 1 whatever the written word holds there, while DRC
         // follows the write.
         EXPECT_EQ(d.sr.rqm, 0);
         EXPECT_EQ(d.sr.drc, 1);
         EXPECT_EQ(d.sr.drs, 1);
         EXPECT_EQ(dsp1_status_pack(&d), 0x6F83);  // bit 12 hidden in 8-bit mode
       }},
      {"SR write leaves a set RQM set", {ld(0x0000, kToSr)}, [](Dsp1 &d) { d.sr.rqm = 1; }, 1,
       [](const Dsp1 &d) { EXPECT_EQ(dsp1_status_pack(&d), 0x8000); }},
      {"destination DP is not moved by DPL", {op({.dpl = 1, .dphm = 3, .src = kTr, .dst = kToDp})},
       [](Dsp1 &d) { d.tr = 0x1235; }, 1, [](const Dsp1 &d) { EXPECT_EQ(d.dp, 0x35); }},
      {"DPL and DPHM move DP otherwise", {op({.dpl = 1, .dphm = 3, .src = kTr, .dst = kToA})},
       [](Dsp1 &d) { d.dp = 0x4F; }, 1, [](const Dsp1 &d) { EXPECT_EQ(d.dp, 0x70); }},
      {"destination RP is not moved by RPDCR", {op({.rpdcr = 1, .src = kTr, .dst = kToRp})},
       [](Dsp1 &d) { d.tr = 0x1123; }, 1, [](const Dsp1 &d) { EXPECT_EQ(d.rp, 0x123); }},
      {"RPDCR wraps RP otherwise", {op({.rpdcr = 1, .src = kRom, .dst = kToA})},
       [](Dsp1 &d) { d.dataRom[0] = 0xBEEF; }, 1,
       [](const Dsp1 &d) {
         // The data ROM read uses RP as it was, 0. RP then steps down and wraps to $3FF, the top
         // of a 10-bit range.
         EXPECT_EQ(d.a, 0xBEEF);
         EXPECT_EQ(d.rp, 0x3FF);
       }},
      {"JRQM jumps on RQM at fetch", {jp(kJrqm, 0x123)}, [](Dsp1 &d) { d.sr.rqm = 1; }, 1,
       [](const Dsp1 &d) { EXPECT_EQ(d.pc, 0x123); }},
      {"JNRQM falls through on RQM", {jp(kJnrqm, 0x123)}, [](Dsp1 &d) { d.sr.rqm = 1; }, 1,
       [](const Dsp1 &d) { EXPECT_EQ(d.pc, 1); }},
      {"K and L from two LDs are multiplied for the next instruction",
       {ld(0x4000, kToK), ld(0x6000, kToL), op({.pSelect = 2, .alu = 1}), op({.pSelect = 3, .alu = 1, .onB = 1})},
       [](Dsp1 &) {}, 4,
       [](const Dsp1 &d) {
         // K x L = $4000 x $6000 = $18000000. M is that >> 15 = $3000, and N is it x 2 =
         // $30000000, whose low 16 bits are 0. Both are ready for the third and fourth
         // instructions.
         EXPECT_EQ(d.a, 0x3000);
         EXPECT_EQ(d.b, 0x0000);  // N = product x 2, low 16 bits
         EXPECT_EQ(d.m, 0x3000);
       }},
      {"a K written by an LD is multiplied for the very next instruction",
       {ld(0x4000, kToK), op({.pSelect = 2, .alu = 1})}, [](Dsp1 &d) { d.l = 2; }, 2,
       [](const Dsp1 &d) { EXPECT_EQ(d.a, 1); }},
      {"destination 11 loads L from the data ROM, 12 loads K from RAM[DP | $40]",
       {op({.src = kTr, .dst = kToKRom}), op({.src = kTrb, .dst = kToLRam})},
       [](Dsp1 &d) { d.tr = 7, d.trb = 9, d.rp = 5, d.dataRom[5] = 11, d.dp = 3, d.dataRam[0x43] = 13; }, 2,
       [](const Dsp1 &d) {
         // The first step sets K = TR = 7 and L = data ROM[5] = 11. The second sets L = TRB = 9
         // and K = RAM[3 | $40] = 13. N = 13 x 9 x 2 = 234 shows the product uses the last step's
         // values.
         EXPECT_EQ(d.k, 13);
         EXPECT_EQ(d.l, 9);
         EXPECT_EQ(d.n, 13 * 9 * 2);
       }},
      {"OV0 twice in a row: OV1 compares S1 with S0",
       {op({.pSelect = 1, .alu = 5, .src = kTr}), op({.pSelect = 1, .alu = 5, .src = kTrb})},
       [](Dsp1 &d) { d.a = 0x7FFF, d.tr = 1, d.trb = 0x8000; }, 2,
       [](const Dsp1 &d) {
         // $7FFF + 1 overflows to $8000, then $8000 + $8000 overflows to 0. S1 keeps the sign from
         // the first overflow and S0 follows the zero result, and with the two differing OV1 is
         // clear.
         EXPECT_EQ(d.a, 0x0000);
         EXPECT_EQ(d.flagsA.ov0, 1);
         EXPECT_EQ(d.flagsA.s1, 1);  // kept from the first overflow
         EXPECT_EQ(d.flagsA.s0, 0);
         EXPECT_EQ(d.flagsA.ov1, 0);
       }},
      {"OV0 once sets OV1 and S1 follows S0", {op({.pSelect = 1, .alu = 9})}, [](Dsp1 &d) { d.a = 0x7FFF; }, 1,
       [](const Dsp1 &d) {
         // ALU code 9 takes $7FFF to $8000. That single overflow sets OV1 and copies the new sign
         // into S1.
         EXPECT_EQ(d.a, 0x8000);
         EXPECT_EQ(d.flagsA.ov0, 1);
         EXPECT_EQ(d.flagsA.ov1, 1);
         EXPECT_EQ(d.flagsA.s1, 1);
       }},
      {"source 7 saturates by S1 of A", {op({.src = kSat, .dst = kToB})}, [](Dsp1 &d) { d.flagsA.s1 = 1; }, 1,
       [](const Dsp1 &d) { EXPECT_EQ(d.b, 0x7FFF); }},
      {"shifts and exchange", {op({.alu = 11}), op({.alu = 12, .onB = 1}), op({.alu = 15})},
       [](Dsp1 &d) { d.a = 0x8003, d.b = 0x4000; }, 3,
       [](const Dsp1 &d) {
         // SHR1 on A is arithmetic, turning $8003 into $C001 with carry 1. SHL1 on B shifts $4000
         // to $8000 and brings that carry into bit 0. XCHG then swaps A's bytes to give $01C0, and
         // B's carry is its old top bit, 0.
         EXPECT_EQ(d.a, 0x01C0);  // SHR1 then XCHG
         EXPECT_EQ(d.b, 0x8001);  // SHL1 pulls in A's carry from SHR1
         EXPECT_EQ(d.flagsB.c, 0);
       }},
      {"RT returns through the stack after its data move", {rt({.src = kTr, .dst = kToA})},
       [](Dsp1 &d) { d.tr = 4, d.sp = 1, d.stack[0] = 0x1234; }, 1,
       [](const Dsp1 &d) {
         // The move A = TR happens first. The pop then takes SP from 1 to 0 and PC from stack[0],
         // masked to 11 bits, so $1234 gives $234.
         EXPECT_EQ(d.a, 4);
         EXPECT_EQ(d.sp, 0);
         EXPECT_EQ(d.pc, 0x234);
       }},
      {"JMPSO jumps to SO", {jp(kJmpSo, 0)}, [](Dsp1 &d) { d.so = 0xF812; }, 1,
       [](const Dsp1 &d) { EXPECT_EQ(d.pc, 0x012); }},
      {"PC wraps at 2048", {}, [](Dsp1 &d) { d.pc = 0x7FF; }, 1, [](const Dsp1 &d) { EXPECT_EQ(d.pc, 0); }},
  };
  // Each case gets a new chip, and the instruction counter must equal the steps run.
  for (const StepCase &c : cases) {
    SCOPED_TRACE(c.what);
    Dsp1Ptr dsp = chipWith(c.program);
    c.before(*dsp);
    for (int i = 0; i < c.steps; ++i) dsp1_step(dsp.get());
    c.after(*dsp);
    EXPECT_EQ(dsp->instructionsExecuted, uint64_t(c.steps));
  }
}

// Pairs each branch code with a setter that arranges the state so the jump is taken or not.
TEST(Dsp1Interp, EveryJumpConditionOnce) {
  struct Condition {
    uint16_t brch;
    std::function<void(Dsp1 &, bool)> make;  // true: the jump is taken
  };
  // Builds a setter for one flag of A or B that sets the flag to 'when' if the jump should be
  // taken and to its opposite otherwise. So 'when' is the flag value that makes the condition
  // true; for example, code $080 jumps when A's carry is 0.
  const auto flag = [](Dsp1Flags Dsp1::*acc, uint8_t Dsp1Flags::*bit, bool when) {
    return [=](Dsp1 &d, bool take) { d.*acc.*bit = take == when; };
  };
  // The codes step by 2 in pairs, the lower testing the flag clear and the higher testing it set,
  // for C, Z, OV0, OV1, S0 and S1 of A and then B. $0B0 to $0B3 are tried with DP $30/$31 and
  // $3F/$3E, and $0B4 to $0BE with the SIACK, SOACK and RQM bits.
  std::vector<Condition> conditions = {
      {0x080, flag(&Dsp1::flagsA, &Dsp1Flags::c, false)},   {0x082, flag(&Dsp1::flagsA, &Dsp1Flags::c, true)},
      {0x084, flag(&Dsp1::flagsB, &Dsp1Flags::c, false)},   {0x086, flag(&Dsp1::flagsB, &Dsp1Flags::c, true)},
      {0x088, flag(&Dsp1::flagsA, &Dsp1Flags::z, false)},   {0x08A, flag(&Dsp1::flagsA, &Dsp1Flags::z, true)},
      {0x08C, flag(&Dsp1::flagsB, &Dsp1Flags::z, false)},   {0x08E, flag(&Dsp1::flagsB, &Dsp1Flags::z, true)},
      {0x090, flag(&Dsp1::flagsA, &Dsp1Flags::ov0, false)}, {0x092, flag(&Dsp1::flagsA, &Dsp1Flags::ov0, true)},
      {0x094, flag(&Dsp1::flagsB, &Dsp1Flags::ov0, false)}, {0x096, flag(&Dsp1::flagsB, &Dsp1Flags::ov0, true)},
      {0x098, flag(&Dsp1::flagsA, &Dsp1Flags::ov1, false)}, {0x09A, flag(&Dsp1::flagsA, &Dsp1Flags::ov1, true)},
      {0x09C, flag(&Dsp1::flagsB, &Dsp1Flags::ov1, false)}, {0x09E, flag(&Dsp1::flagsB, &Dsp1Flags::ov1, true)},
      {0x0A0, flag(&Dsp1::flagsA, &Dsp1Flags::s0, false)},  {0x0A2, flag(&Dsp1::flagsA, &Dsp1Flags::s0, true)},
      {0x0A4, flag(&Dsp1::flagsB, &Dsp1Flags::s0, false)},  {0x0A6, flag(&Dsp1::flagsB, &Dsp1Flags::s0, true)},
      {0x0A8, flag(&Dsp1::flagsA, &Dsp1Flags::s1, false)},  {0x0AA, flag(&Dsp1::flagsA, &Dsp1Flags::s1, true)},
      {0x0AC, flag(&Dsp1::flagsB, &Dsp1Flags::s1, false)},  {0x0AE, flag(&Dsp1::flagsB, &Dsp1Flags::s1, true)},
      {0x0B0, [](Dsp1 &d, bool take) { d.dp = take ? 0x30 : 0x31; }},
      {0x0B1, [](Dsp1 &d, bool take) { d.dp = take ? 0x31 : 0x30; }},
      {0x0B2, [](Dsp1 &d, bool take) { d.dp = take ? 0x3F : 0x3E; }},
      {0x0B3, [](Dsp1 &d, bool take) { d.dp = take ? 0x3E : 0x3F; }},
      {0x0B4, [](Dsp1 &d, bool take) { d.sr.siack = !take; }},
      {0x0B6, [](Dsp1 &d, bool take) { d.sr.siack = take; }},
      {0x0B8, [](Dsp1 &d, bool take) { d.sr.soack = !take; }},
      {0x0BA, [](Dsp1 &d, bool take) { d.sr.soack = take; }},
      {0x0BC, [](Dsp1 &d, bool take) { d.sr.rqm = !take; }},
      {0x0BE, [](Dsp1 &d, bool take) { d.sr.rqm = take; }},
  };
  for (const Condition &c : conditions) {
    for (bool take : {true, false}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.brch << (take ? " taken" : " not taken"));
      // Uses a fresh chip for every run. The target $5A5 is far from 1, so a taken jump is told
      // apart from a fall-through.
      Dsp1Ptr dsp = chipWith({jp(c.brch, 0x5A5)});
      c.make(*dsp, take);
      dsp1_step(dsp.get());
      EXPECT_EQ(dsp->pc, take ? 0x5A5 : 1);
      // A conditional jump pushes nothing, so SP stays 0 either way.
      EXPECT_EQ(dsp->sp, 0);
    }
  }
  // $100 and $101 jump without pushing, while $140 and $141 also push a return address, as SP = 1
  // shows.
  for (uint16_t always : {0x100, 0x101, 0x140, 0x141}) {
    Dsp1Ptr dsp = chipWith({jp(always, 0x2AA)});
    dsp1_step(dsp.get());
    EXPECT_EQ(dsp->pc, 0x2AA);
    EXPECT_EQ(dsp->sp, always >= 0x140 ? 1 : 0);
  }
  Dsp1Ptr other = chipWith({jp(0x0FF, 0x2AA)});  // not a condition: nothing happens
  dsp1_step(other.get());
  EXPECT_EQ(other->pc, 1);
}

// Seventeen calls each jump to the next address. The stack has 16 slots and SP wraps, so the 17th
// call writes its return address 17 into slot 0 and leaves SP at 1.
TEST(Dsp1Interp, SeventeenthCallOverwritesTheOldestReturn) {
  std::vector<uint32_t> program;
  for (uint16_t i = 0; i < 17; ++i) program.push_back(jp(kCall, i + 1));
  program.push_back(rt());
  Dsp1Ptr dsp = chipWith(program);
  for (int i = 0; i < 17; ++i) dsp1_step(dsp.get());
  EXPECT_EQ(dsp->sp, 1);
  EXPECT_EQ(dsp->stack[0], 17);  // was 1, the first call's return
  EXPECT_EQ(dsp->stack[1], 2);
  // The RT at address 17 pops slot 0, so PC comes back to 17 rather than to the first call's
  // return address 1.
  dsp1_step(dsp.get());
  EXPECT_EQ(dsp->pc, 17);
  EXPECT_EQ(dsp->sp, 0);
}

}  // namespace
