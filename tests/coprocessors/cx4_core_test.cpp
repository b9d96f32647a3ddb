// The HG51B processor: instruction set, cache pages, bus accesses and the
// master-clock conversion, on a chip of its own.
#include <gtest/gtest.h>

#include <string>

#include "support/cx4_rig.h"
#include "support/output_capture.h"

namespace {

using namespace cx4test;

// Each test gets its own BareChip with the warning state reset and the data ROM synthesized, so
// RDROM here reads the built table. The test that needs a chip without a data ROM makes a second
// BareChip that skips this step.
class Cx4CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cx4_reset_warnings();
    cx4_synthesize_data_rom(chip.cx4);
  }

  Cx4Registers &regs() { return chip.cx4->regs; }

  // Writes the words into program page 0 from pc, starts there and requires a halt. ASSERT_TRUE
  // inside a helper returns only from the helper, so the caller's EXPECTs still run after a chip
  // that never halts.
  void runProgram(std::initializer_list<uint16_t> words, uint8_t pc = 0) {
    chip.program(words, 0, pc);
    chip.start(pc);
    ASSERT_TRUE(chip.runUntilHalted());
  }

  BareChip chip;
};

// The four flags are compared as one value, so a mismatch prints all of them through the
// operator<< below.
struct Flags {
  uint8_t n, z, cy, v;
  bool operator==(const Flags &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Flags &f) {
  return out << "N" << int(f.n) << " Z" << int(f.z) << " CY" << int(f.cy) << " V" << int(f.v);
}

TEST_F(Cx4CoreTest, AluFormsThroughTheShiftTable) {
  // Every case starts with N and Z clear and CY and V set, so flags an
  // instruction leaves alone show.
  const struct Case {
    const char *what;
    uint32_t a, r0;
    uint16_t word;
    uint32_t result;
    Flags flags;
  } cases[] = {
      {"ADD #1, A", 0xFFFFFF, 0, op(kAddI, 1), 0x000000, {0, 1, 1, 0}},
      {"ADD R0, A << 1", 0x400000, 0x800000, op(kAddR | 1, kR0), 0x000000, {0, 1, 1, 1}},
      {"SUB #$FF, A << 8", 0x000001, 0, op(kSubI | 2, 0xFF), 0xFFFFFF, {1, 0, 0, 1}},
      {"SUB R0, A", 0x000001, 0x000003, op(kSubR, kR0), 0x000002, {0, 0, 1, 0}},
      {"SUBR R0, A << 16", 0x000012, 0x020000, op(kSubrR | 3, kR0), 0x100000, {0, 0, 1, 0}},
      {"SUBR #1, A", 0x000000, 0, op(kSubrI, 1), 0xFFFFFF, {1, 0, 0, 1}},
      {"CMP R0 against A << 8, truncated", 0x123456, 0x345600, op(kCmpR | 2, kR0), 0x123456, {0, 1, 1, 0}},
      {"CMP #$10 against A << 1", 0x000008, 0, op(kCmpI | 1, 0x10), 0x000008, {0, 1, 1, 0}},
      {"CMPR #$20", 0x000010, 0, op(kCmprI, 0x20), 0x000010, {1, 0, 0, 1}},
      {"CMPR R0 with A << 16", 0x000001, 0x010001, op(kCmprR | 3, kR0), 0x000001, {1, 0, 0, 1}},
      {"XNOR #$0F", 0x00FF00, 0, op(kXnorI, 0x0F), 0xFF00F0, {1, 0, 1, 1}},
      {"XOR R0, A << 1", 0x400000, 0x800000, op(kXorR | 1, kR0), 0x000000, {0, 1, 1, 1}},
      {"AND #$80", 0xFFFFFF, 0, op(kAndI, 0x80), 0x000080, {0, 0, 1, 1}},
      {"OR R0, A << 16", 0x0000FF, 0x0000FF, op(kOrR | 3, kR0), 0xFF00FF, {1, 0, 1, 1}},
      {"sign-extend byte", 0x000080, 0, op(kSignExtendByte), 0xFFFF80, {1, 0, 1, 1}},
      {"sign-extend word", 0x127FFF, 0, op(kSignExtendWord), 0x007FFF, {0, 0, 1, 1}},
      {"SHR #0", 0xC00001, 0, op(kShrI, 0), 0xC00001, {0, 0, 1, 1}},
      {"SHR #23", 0xC00001, 0, op(kShrI, 23), 0x000001, {0, 0, 1, 1}},
      {"SHR #24", 0xC00001, 0, op(kShrI, 24), 0x000000, {0, 0, 1, 1}},
      {"SHR #25 does not shift", 0xC00001, 0, op(kShrI, 25), 0xC00001, {0, 0, 1, 1}},
      {"SHR R0 = 23", 0xC00001, 23, op(kShrR, kR0), 0x000001, {0, 0, 1, 1}},
      {"ASR #0", 0xC00001, 0, op(kAsrI, 0), 0xC00001, {0, 0, 1, 1}},
      {"ASR #23", 0xC00001, 0, op(kAsrI, 23), 0xFFFFFF, {0, 0, 1, 1}},
      {"ASR #24", 0xC00001, 0, op(kAsrI, 24), 0xFFFFFF, {0, 0, 1, 1}},
      {"ASR #24, positive", 0x400001, 0, op(kAsrI, 24), 0x000000, {0, 0, 1, 1}},
      {"ASR #25 does not shift", 0xC00001, 0, op(kAsrI, 25), 0xC00001, {0, 0, 1, 1}},
      {"ROR #0", 0xC00001, 0, op(kRorI, 0), 0xC00001, {0, 0, 1, 1}},
      {"ROR #23", 0xC00001, 0, op(kRorI, 23), 0x800003, {0, 0, 1, 1}},
      {"ROR #24", 0xC00001, 0, op(kRorI, 24), 0xC00001, {0, 0, 1, 1}},
      {"ROR #25", 0xC00001, 0, op(kRorI, 25), 0xC00001, {0, 0, 1, 1}},
      {"SHL #0", 0xC00001, 0, op(kShlI, 0), 0xC00001, {1, 0, 1, 1}},
      {"SHL #23", 0xC00001, 0, op(kShlI, 23), 0x800000, {1, 0, 1, 1}},
      {"SHL #24", 0xC00001, 0, op(kShlI, 24), 0x000000, {0, 1, 1, 1}},
      {"SHL #25 does not shift", 0xC00001, 0, op(kShlI, 25), 0xC00001, {1, 0, 1, 1}},
  };
  // chip.reset() between cases keeps one case's registers and flags from reaching the next.
  for (const Case &c : cases) {
    chip.reset();
    regs().a = c.a;
    regs().r[0] = c.r0;
    // CY and V are set only after the reset, which would otherwise decide them. N and Z keep
    // whatever the reset leaves.
    regs().cy = regs().v = 1;
    runProgram({c.word, op(kHalt)});
    EXPECT_EQ(regs().a, c.result) << c.what;
    EXPECT_EQ((Flags{regs().n, regs().z, regs().cy, regs().v}), c.flags) << c.what;
  }
}

// The product is signed 24 x 24 into 48 bits. The immediate form takes $FF as +255: -$800000 x 255
// = -$7F800000, which is $FFFF80800000 in 48 bits. -2 x 3 = -6 gives $FFFFFFFFFFFA.
TEST_F(Cx4CoreTest, MultiplySignedOperandsInto48Bits) {
  const struct Case {
    uint32_t a, r0;
    uint16_t word;
    uint64_t product;
  } cases[] = {
      {0xFFFFFE, 3, op(kMulR, kR0), 0xFFFFFFFFFFFA},
      {0x7FFFFF, 0x7FFFFF, op(kMulR, kR0), 0x3FFFFF000001},
      {0x800000, 0x800000, op(kMulR, kR0), 0x400000000000},
      {0x800000, 0, op(kMulI, 0xFF), 0xFFFF80800000},
  };
  for (const Case &c : cases) {
    chip.reset();
    regs().a = c.a;
    regs().r[0] = c.r0;
    // Copies the product's upper 24 bits through A into R1 and the lower 24 bits into R2. This
    // checks both halves as the program sees them, not only the mul register.
    runProgram({c.word, op(kLdAR, kMulHigh), op(kStA, kR0 + 1), op(kLdAR, kMulLow), op(kStA, kR0 + 2), op(kHalt)});
    EXPECT_EQ(regs().mul, c.product);
    EXPECT_EQ(regs().r[1], uint32_t(c.product >> 24));
    EXPECT_EQ(regs().r[2], uint32_t(c.product & 0xFFFFFF));
  }
}

TEST_F(Cx4CoreTest, SkipTestsEachFlag) {
  // The order V, CY, Z, N must match the opcodes from kSkipV up, since kSkipV + flag picks the
  // skip for the flag set here.
  static constexpr uint8_t Cx4Registers::*kFlags[4] = {&Cx4Registers::v, &Cx4Registers::cy, &Cx4Registers::z,
                                                       &Cx4Registers::n};
  for (uint8_t flag = 0; flag < 4; ++flag) {
    for (uint8_t state = 0; state < 2; ++state) {
      for (uint8_t wanted = 0; wanted < 2; ++wanted) {
        chip.reset();
        regs().*kFlags[flag] = state;
        // The skip is taken only when the flag equals the operand. It passes over LD A,#1, so A
        // stays 0 exactly when state == wanted.
        runProgram({op(uint8_t(kSkipV + flag), wanted), op(kLdAI, 1), op(kHalt)});
        EXPECT_EQ(regs().a, state == wanted ? 0u : 1u) << "flag " << int(flag) << " state " << int(state);
      }
    }
  }
}

TEST_F(Cx4CoreTest, ProgramRunsFromCachePage0IntoPage1) {
  const struct Case {
    const char *what;
    uint8_t irqDisable, pageLocks;
    bool skipLast;
    uint32_t a;
    uint8_t page;
    uint64_t instructions;
    uint8_t irq;
  } cases[] = {
      {"runs on, halts at the end of page 1", 0, 0, false, 0x12, 1, 512, 1},
      {"IRQ disabled", 1, 0, false, 0x12, 1, 512, 0},
      {"page 1 locked: halts at the end of page 0", 0, 2, false, 0x11, 0, 256, 1},
      {"a skip past the end of page 0", 0, 0, true, 0x01, 1, 511, 1},
  };
  for (const Case &c : cases) {
    chip.recreate();
    // Words at 254 and 255 of page 0 end with LD A,#$11, and program page 1 starts with ADD #1. A
    // reaching $12 shows execution crossed from page 0 into page 1. In the skip case V is 0, so
    // SKIP V,0 at 254 jumps over 255. A is then only 0 + 1, and one fewer instruction (511) is
    // counted.
    chip.program({c.skipLast ? op(kSkipV, 0) : op(kNop), op(kLdAI, 0x11)}, 0, 254);
    chip.program({op(kAddI, 1)}, 1);
    chip.preloadIntoPage0();
    cx4_io_write(chip.cx4, 0x351, c.irqDisable);
    // In the locked case the chip stops after page 0's 256 instructions with A at $11 and page 0
    // still selected. The halt still raises the IRQ.
    cx4_io_write(chip.cx4, 0x34C, c.pageLocks);
    regs().p = 1;  // page 1 continues with program page 1
    chip.start();
    ASSERT_TRUE(chip.runUntilHalted()) << c.what;
    EXPECT_EQ(regs().a, c.a) << c.what;
    EXPECT_EQ(chip.cx4->ctl.selectedPage, c.page) << c.what;
    EXPECT_EQ(cx4_instructions_executed(chip.cx4), c.instructions) << c.what;
    EXPECT_EQ(cx4_irq_pending(chip.cx4), c.irq) << c.what;
    EXPECT_EQ(regs().irqFlag, c.irq) << c.what;
  }
}

TEST_F(Cx4CoreTest, CallStackKeepsTheNewestEight) {
  // 100 calls 10, 10 calls 20, ... 80 calls 90: nine calls, so the return to
  // 101 is lost and the last return lands on the empty entry, page 0 PC 0.
  chip.program({op(kLdAI, 0x55), op(kHalt)}, 0, 0);
  for (uint8_t k = 1; k <= 8; ++k) chip.program({op(kCall, uint8_t(10 * (k + 1))), op(kRet)}, 0, 10 * k);
  chip.program({op(kRet)}, 0, 90);
  chip.program({op(kCall, 10), op(kLdAI, 0x77), op(kHalt)}, 0, 100);
  chip.start(100);
  ASSERT_TRUE(chip.runUntilHalted());
  EXPECT_EQ(regs().a, 0x55u);
  // After the returns every stack entry reads 0.
  for (uint32_t entry : chip.cx4->stack) EXPECT_EQ(entry, 0u);

  // A far call switches to page P and the return comes back to page 0.
  chip.reset();
  // CALL with the page field 2 goes to program page P (1) at PC 5. RET comes back to page 0 after
  // the call, where HALT at PC 2 leaves PC at 3.
  chip.program({op(kLdPI, 1), op(kCall | 2, 5), op(kHalt)}, 0, 0);
  chip.program({op(kLdAI, 0x42), op(kRet)}, 1, 5);
  chip.start();
  ASSERT_TRUE(chip.runUntilHalted());
  EXPECT_EQ(regs().a, 0x42u);
  EXPECT_EQ(regs().pb, 0);
  EXPECT_EQ(regs().pc, 3);
}

TEST_F(Cx4CoreTest, MovesAndConditionalJumps) {
  regs().a = 0xABCDEF;
  regs().r[5] = 0x123456;
  regs().p = 0x1234;
  regs().dr = 1;
  regs().dpr = 2;
  // Trace: SWAP 5 leaves A $123456 and R5 $ABCDEF. MDR and MAR load from R5, and MAR then steps to
  // $ABCDF0. PLOW and PHIGH replace both bytes of P, turning $1234 into $5678. After CLEAR, CMP #0
  // sets Z, so JZ 15 reaches LD A,#2. CMP #1 then fails, JZ 13 falls through, and HALT leaves A at
  // 2.
  runProgram({op(kSwap, 5), op(kStA, kR0 + 7), op(kLdMdrR, kR0 + 5), op(kLdMarR, kR0 + 5), op(kIncMar),
              op(kStMdr, kR0 + 6), op(kPLow, 0x78), op(kPHigh, 0x56), op(kLdAR, kP), op(kStA, kR0 + 8), op(kClear),
              op(kCmpI, 0), op(kJz, 15), op(kLdAI, 1), op(kHalt), op(kLdAI, 2), op(kCmpI, 1), op(kJz, 13),
              op(kHalt)});
  EXPECT_EQ(regs().a, 2u) << "JZ taken, then not taken";
  EXPECT_EQ(regs().r[5], 0xABCDEFu);
  EXPECT_EQ(regs().r[7], 0x123456u);
  EXPECT_EQ(regs().mdr, 0xABCDEFu);
  EXPECT_EQ(regs().mar, 0xABCDF0u);
  EXPECT_EQ(regs().r[6], 0xABCDEFu);
  EXPECT_EQ(regs().r[8], 0x5678u);
  // The sum can only be 0 if P, DR and DPR are each 0, so CLEAR cleared all three.
  EXPECT_EQ(regs().p + regs().dr + regs().dpr, 0u);
}

TEST_F(Cx4CoreTest, WorkRamByteSelectsAndWrap) {
  Cx4 *cx4 = chip.cx4;
  regs().a = 0xFFF;  // folds to $BFF
  regs().dr = 0x332211;
  regs().dpr = 0xC00;  // imm + DPR folds to $800 + imm
  cx4->ram[0x10] = 0xAA;
  cx4->ram[0x11] = 0xBB;
  cx4->ram[0x12] = 0xCC;
  cx4->ram[0x803] = 0xEE;
  cx4->ram[0x805] = 0x5A;
  // Each byte select moves one byte of DR: select n writes byte n of DR, or reads into byte n of
  // DR, and leaves the other bytes alone. The writes put $11 at $BFF and $11, $22, $33 at $800 to
  // $802. The reads rebuild $CCBBAA from $10 to $12. The last read, at $C05 folded to $805,
  // replaces only DR's low byte with $5A.
  runProgram({op(kWrRamA), op(kWrRamI, 0), op(kWrRamI | 1, 1), op(kWrRamI | 2, 2), op(kWrRamI | 3, 3),
              op(kLdAI, 0x10), op(kRdRamA), op(kLdAI, 0x11), op(kRdRamA | 1), op(kLdAI, 0x12),
              op(kRdRamA | 2), op(kRdRamA | 3), op(kLdAR, kDr), op(kStA, kR0), op(kRdRamI, 5), op(kHalt)});
  EXPECT_EQ(cx4->ram[0xBFF], 0x11);
  EXPECT_EQ(cx4->ram[0x800], 0x11);
  EXPECT_EQ(cx4->ram[0x801], 0x22);
  EXPECT_EQ(cx4->ram[0x802], 0x33);
  EXPECT_EQ(cx4->ram[0x803], 0xEE) << "byte select 3 writes nothing";
  EXPECT_EQ(regs().r[0], 0xCCBBAAu) << "byte select 3 reads nothing";
  EXPECT_EQ(regs().dr, 0xCCBB5Au);
}

TEST_F(Cx4CoreTest, DataRomReadsByAccumulatorAndImmediate) {
  regs().a = 0x401;  // entry 1
  // A = $401 reads entry 1 ($800000). The select field 1 with immediate $01 reads entry 257
  // ($100000). The counters then show one hit in each of blocks 0 and 1, and none in block 4.
  runProgram({op(kRdRomA), op(kLdAR, kRomData), op(kStA, kR0), op(kRdRomI | 1, 0x01), op(kHalt)});
  EXPECT_EQ(regs().r[0], 0x800000u);
  EXPECT_EQ(regs().romData, 0x100000u);  // entry 257
  EXPECT_EQ(cx4_rdrom_hits(chip.cx4), 2u);
  EXPECT_EQ(cx4_rdrom_distinct(chip.cx4), 2u);
  EXPECT_EQ(cx4_rdrom_block_hits(chip.cx4, 0), 1u);
  EXPECT_EQ(cx4_rdrom_block_hits(chip.cx4, 1), 1u);
  EXPECT_EQ(cx4_rdrom_block_hits(chip.cx4, 4), 0u);
  uint32_t lowest = 0, highest = 0;
  cx4_rdrom_index_range(chip.cx4, &lowest, &highest);
  EXPECT_EQ(lowest, 1u);
  EXPECT_EQ(highest, 257u);
}

TEST_F(Cx4CoreTest, RdromBeforeTheDataRomExistsWarnsOnceAndReadsZero) {
  BareChip bare;
  // Both outputs start at 1, so a sum of 0 shows the call wrote 0 to each while no RDROM had run.
  uint32_t lowest = 1, highest = 1;
  cx4_rdrom_index_range(bare.cx4, &lowest, &highest);
  EXPECT_EQ(lowest + highest, 0u);
  bare.program({op(kRdRomI, 1), op(kLdAR, kRomData), op(kRdRomI, 2), op(kHalt)});
  // Capture begins after programming, so only the run's output is compared. The two RDROMs print
  // the warning a single time.
  StderrCapture err;
  bare.start();
  ASSERT_TRUE(bare.runUntilHalted());
  const std::string out = err.take();
  EXPECT_EQ(out,
            "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \u2014\n"
            "[cx4] every result derived from it will be wrong (reading zeros).\n"
            "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
  EXPECT_EQ(bare.cx4->regs.a, 0u);
  EXPECT_EQ(bare.cx4->regs.romData, 0u);
}

TEST_F(Cx4CoreTest, ConstantRegisters) {
  const uint32_t expected[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF,
                                 0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};
  for (uint8_t n = 0; n < 16; ++n) {
    // The pair at PC 2n copies constant register $50 + n into Rn. The 16 pairs fill PC 0 to 31,
    // and PC 32 follows.
    chip.program({op(kLdAR, uint8_t(0x50 + n)), op(kStA, uint8_t(kR0 + n))}, 0, 2 * n);
  }
  // A store to $51 must leave it reading $FFFFFF afterwards.
  chip.program({op(kStA, 0x51), op(kHalt)}, 0, 32);
  chip.start();
  ASSERT_TRUE(chip.runUntilHalted());
  for (int n = 0; n < 16; ++n) EXPECT_EQ(regs().r[n], expected[n]) << "register $5" << std::hex << n;
  EXPECT_EQ(cx4_read_register(chip.cx4, 0x51), 0xFFFFFFu) << "writes are ignored";
}

TEST_F(Cx4CoreTest, BusAccessesStartedByRegisters) {
  chip.rom()[0x10] = 0x5A;
  regs().mar = 0x008010;  // ROM
  // Reading the ROM-read register starts the fetch and gives A 0. WAIT lets the fetch finish,
  // putting ROM byte $10 into MDR and giving the bus back.
  runProgram({op(kLdAR, kRomRead), op(kWait), op(kHalt)});
  EXPECT_EQ(regs().a, 0u) << "the read itself gives 0";
  EXPECT_EQ(regs().mdr, 0x5Au);
  EXPECT_FALSE(cx4_owns_bus(chip.cx4));

  // A write through register $2F stores MDR's low byte at MAR once it has
  // counted down, here into the chip's own work RAM.
  chip.reset();
  regs().mar = 0x006020;
  regs().mdr = 0x123477;
  regs().a = 0xABCDEF;
  chip.program({op(kStA, 0x2F), op(kNop), op(kHalt)});
  chip.start();
  // 256 words at 4 cycles each make 1024 cycles, and one more reaches the store. By then the chip
  // holds the bus but the byte has not yet reached RAM.
  chip.runCycles(1024 + 1);  // the page load at 4 cycles a word, then the store
  ASSERT_TRUE(cx4_owns_bus(chip.cx4));
  EXPECT_EQ(chip.cx4->ram[0x20], 0);
  ASSERT_TRUE(chip.runUntilHalted());
  chip.sync(kFrame);
  EXPECT_FALSE(cx4_owns_bus(chip.cx4));
  // Offset $20 gets MDR's low byte $77, not A's $EF.
  EXPECT_EQ(chip.cx4->ram[0x20], 0x77);
}

TEST_F(Cx4CoreTest, ClockConvertsMasterClocksExactly) {
  Cx4 *cx4 = chip.cx4;
  // A deep debt keeps the chip from running, so the balance shows every
  // cycle the conversion hands out.
  constexpr int64_t kDebt = -int64_t(1) << 50;
  cx4->balance = kDebt;
  chip.sync(21477272);
  // 21477272 master clocks convert to exactly 20000000 cycles, leaving no remainder.
  EXPECT_EQ(cx4->balance, kDebt + 20000000);
  EXPECT_EQ(cx4->remainder, 0u);

  cx4->balance = kDebt;
  for (int i = 0; i < 1000; ++i) chip.sync(21477);
  // The remainder carries between syncs. One sync of 21477 alone would give 19999 cycles, and 1000
  // of those would give 19999000. Carried, the total is floor(21477000 x 20000000 / 21477272) =
  // 19999746.
  EXPECT_EQ(cx4->balance, kDebt + int64_t(uint64_t(21477000) * 20000000 / 21477272));

  const int64_t before = cx4->balance;
  chip.sync(0);
  EXPECT_EQ(cx4->balance, before) << "a sync to the same time does nothing";

  // Twelve hours between syncs: the plain product would pass 64 bits.
  cx4->balance = kDebt;
  cx4->remainder = 0;
  // 12 x 3600 x 21477272 is about 9.28e11 master clocks. Times 20000000 that is about 1.86e19,
  // above 2^64 (about 1.84e19).
  chip.sync(uint64_t(12) * 3600 * 21477272);
  EXPECT_EQ(cx4->balance, kDebt + int64_t(12) * 3600 * 20000000);

  // Setting the time owes nothing and keeps what is owed.
  cx4_set_time(cx4, chip.clock + 5000000);
  // cx4_set_time moved the chip's time 5000000 ahead, so this sync reaches the chip's own time and
  // adds no cycles.
  chip.sync(5000000);
  EXPECT_EQ(cx4->balance, kDebt + int64_t(12) * 3600 * 20000000);

  // An idle chip is owed nothing.
  cx4->balance = 0;
  chip.sync(kFrame);
  EXPECT_EQ(cx4->balance, 0);
}

}  // namespace
