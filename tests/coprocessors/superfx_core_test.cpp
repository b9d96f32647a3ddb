// The GSU core: every instruction row in each of its ALT forms with its
// registers, flags and cost (CLSR 0 and 1, from ROM and from the code
// cache), the prefixes, branches and jumps, the ROM and RAM buffers, and
// plotting through the pixel caches into the bitplanes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/superfx_rig.h"

namespace {

using namespace gsutest;

// Only Z, CY, S and OV are compared against a case's flags; the ALT and B bits are checked on
// their own, so no other SFR bit can fail the comparison.
constexpr uint16_t kFlags = kSfrZ | kSfrCy | kSfrS | kSfrOv;

// A row of the instruction table. A run loads the program, lets the pipeline fetch the first byte,
// applies setup, runs the given number of steps, then checks the registers, the flags and the
// cost.
struct Case {
  const char *name;
  std::vector<uint8_t> program;
  // Counts steps, not program bytes: each prefix (ALT1, TO, FROM, WITH) is a step of its own,
  // while immediate bytes belong to their instruction, so IWT R4, #$1234 is three bytes and one
  // step.
  int instructions;
  // Runs after the first step and before the counted ones; a null setup means the case starts from
  // the rig's fresh registers.
  std::function<void(GsuRig &)> setup;
  // Checks after the instructions; base is where the program runs.
  std::function<void(GsuRig &, uint16_t base)> check;
  // Exactly these bits of kFlags must be set and the rest of the four clear, so 0 means all four
  // clear.
  uint16_t flags;  // expected Z, CY, S and OV
  // Master clocks beyond one fetch per program byte, at CLSR 0 and 1.
  uint32_t extra0 = 0, extra1 = 0;
};

// Reads little-endian, low byte at `at`, matching how word stores lay out RAM.
uint16_t word(const GsuRig &g, uint32_t at) { return uint16_t(g.ram[at] | g.ram[at + 1] << 8); }

// Builds a check that ignores the base address and compares one register, naming it in the failure
// message.
auto regIs(int n, uint16_t value) {
  return [n, value](GsuRig &g, uint16_t) { EXPECT_EQ(g.r(n), value) << "R" << n; };
}

// Built on the first call and kept for every later one, so the loops below walk the same rows each
// time.
const std::vector<Case> &cases() {
  // Worked rows: ADD with R0 = 1 and R1 = $7FFF gives $8000, so S is set, and OV is set because
  // two positives gave a negative. MULT takes the signed low bytes, so $FE (-2) times 3 is -6, or
  // $FFFA.
  static const std::vector<Case> table = {
      {"ADD R1 overflows into the sign", {0x51}, 1, [](GsuRig &g) { g.set(0, 1), g.set(1, 0x7FFF); }, regIs(0, 0x8000),
       kSfrOv | kSfrS},
      {"ADC R1 carries out", {kAlt1, 0x51}, 2, [](GsuRig &g) { g.set(0, 0xFFFF), g.fx->sfr |= kSfrCy; },
       regIs(0, 0x0000), kSfrCy | kSfrZ},
      {"ADD #3", {kAlt2, 0x53}, 2, [](GsuRig &g) { g.set(0, 5); }, regIs(0, 8), 0},
      {"TO R2, ADC #15 with carry", {to(2), kAlt3, 0x5F}, 3, [](GsuRig &g) { g.set(0, 0x10), g.fx->sfr |= kSfrCy; },
       regIs(2, 0x20), 0},
      {"SUB R1 borrows", {0x61}, 1, [](GsuRig &g) { g.set(0, 1), g.set(1, 2); }, regIs(0, 0xFFFF), kSfrS},
      {"SBC R1 without carry", {kAlt1, 0x61}, 2, [](GsuRig &g) { g.set(0, 5), g.set(1, 2); }, regIs(0, 2), kSfrCy},
      {"SUB #4 overflows", {kAlt2, 0x64}, 2, [](GsuRig &g) { g.set(0, 0x8000); }, regIs(0, 0x7FFC), kSfrOv | kSfrCy},
      {"CMP R1 keeps Rd", {kAlt3, 0x61}, 2, [](GsuRig &g) { g.set(0, 3), g.set(1, 3); }, regIs(0, 3), kSfrZ | kSfrCy},
      {"AND R1", {0x71}, 1, [](GsuRig &g) { g.set(0, 0xF0F0), g.set(1, 0x3C3C); }, regIs(0, 0x3030), 0},
      {"BIC R1", {kAlt1, 0x71}, 2, [](GsuRig &g) { g.set(0, 0xF0F0), g.set(1, 0x3C3C); }, regIs(0, 0xC0C0), kSfrS},
      {"AND #6", {kAlt2, 0x76}, 2, [](GsuRig &g) { g.set(0, 0x000F); }, regIs(0, 6), 0},
      {"BIC #1", {kAlt3, 0x71}, 2, [](GsuRig &g) { g.set(0, 1); }, regIs(0, 0), kSfrZ},
      {"OR R1", {0xC1}, 1, [](GsuRig &g) { g.set(0, 0x0F00), g.set(1, 0x00F0); }, regIs(0, 0x0FF0), 0},
      {"XOR R1", {kAlt1, 0xC1}, 2, [](GsuRig &g) { g.set(0, 0xFFFF), g.set(1, 0x00FF); }, regIs(0, 0xFF00), kSfrS},
      {"OR #9", {kAlt2, 0xC9}, 2, [](GsuRig &g) { g.set(0, 0x8000); }, regIs(0, 0x8009), kSfrS},
      {"XOR #3", {kAlt3, 0xC3}, 2, [](GsuRig &g) { g.set(0, 3); }, regIs(0, 0), kSfrZ},
      {"MULT R1, signed", {0x81}, 1, [](GsuRig &g) { g.set(0, 0x12FE), g.set(1, 0x0003); }, regIs(0, 0xFFFA), kSfrS,
       2, 1},
      {"UMULT R1", {kAlt1, 0x81}, 2, [](GsuRig &g) { g.set(0, 0x00FE), g.set(1, 0x0003); }, regIs(0, 0x02FA), 0, 2, 1},
      {"MULT #5", {kAlt2, 0x85}, 2, [](GsuRig &g) { g.set(0, 0x00FD); }, regIs(0, 0xFFF1), kSfrS, 2, 1},
      {"UMULT #5", {kAlt3, 0x85}, 2, [](GsuRig &g) { g.set(0, 0x00FD); }, regIs(0, 0x04F1), 0, 2, 1},
      {"FMULT", {0x9F}, 1, [](GsuRig &g) { g.set(0, 0x4000), g.set(6, 0x4000); }, regIs(0, 0x1000), 0, 14, 7},
      {"LMULT",
       {kAlt1, 0x9F},
       2,
       [](GsuRig &g) { g.set(0, 0x8000), g.set(6, 3); },
       [](GsuRig &g, uint16_t) {
         // R0 = $8000 (-32768) times R6 = 3 is -98304, or $FFFE8000 in 32 bits, so the high half
         // $FFFE lands in R0.
         EXPECT_EQ(g.r(0), 0xFFFE);
         // The low half, $8000, goes to R4.
         EXPECT_EQ(g.r(4), 0x8000);
       },
       kSfrS | kSfrCy,
       14,
       7},
      // R4 takes the low half first, then the destination the high half.
      {"WITH R4, LMULT keeps the high half in R4", {with(4), kAlt1, 0x9F}, 3,
       [](GsuRig &g) { g.set(4, 0xFFFF), g.set(6, 0x0800); }, regIs(4, 0xFFFF), kSfrS | kSfrCy, 14, 7},
      {"MERGE: Z from the high nibbles", {kMerge}, 1, [](GsuRig &g) { g.set(7, 0x1234), g.set(8, 0x5678); },
       regIs(0, 0x1256), kSfrZ | kSfrCy | kSfrOv},
      {"SWAP", {0x4D}, 1, [](GsuRig &g) { g.set(0, 0x1280); }, regIs(0, 0x8012), kSfrS},
      {"NOT", {0x4F}, 1, [](GsuRig &g) { g.set(0, 0x00FF); }, regIs(0, 0xFF00), kSfrS},
      {"SEX", {0x95}, 1, [](GsuRig &g) { g.set(0, 0x0080); }, regIs(0, 0xFF80), kSfrS},
      {"LOB", {0x9E}, 1, [](GsuRig &g) { g.set(0, 0x1280); }, regIs(0, 0x0080), kSfrS},
      {"HIB", {0xC0}, 1, [](GsuRig &g) { g.set(0, 0x8012); }, regIs(0, 0x0080), kSfrS},
      {"LSR", {0x03}, 1, [](GsuRig &g) { g.set(0, 0x8001); }, regIs(0, 0x4000), kSfrCy},
      {"ROL", {0x04}, 1, [](GsuRig &g) { g.set(0, 0x8000), g.fx->sfr |= kSfrCy; }, regIs(0, 0x0001), kSfrCy},
      {"ROR", {0x97}, 1, [](GsuRig &g) { g.set(0, 0x0001), g.fx->sfr |= kSfrCy; }, regIs(0, 0x8000), kSfrCy | kSfrS},
      {"ASR of $FFFF", {0x96}, 1, [](GsuRig &g) { g.set(0, 0xFFFF); }, regIs(0, 0xFFFF), kSfrCy | kSfrS},
      {"DIV2 of $FFFF", {kAlt1, 0x96}, 2, [](GsuRig &g) { g.set(0, 0xFFFF); }, regIs(0, 0), kSfrCy | kSfrZ},
      {"ASR, ALT2 form", {kAlt2, 0x96}, 2, [](GsuRig &g) { g.set(0, 0x8002); }, regIs(0, 0xC001), kSfrS},
      {"DIV2, ALT3 form", {kAlt3, 0x96}, 2, [](GsuRig &g) { g.set(0, 0xFFFE); }, regIs(0, 0xFFFF), kSfrS},
      {"INC R3", {inc(3)}, 1, [](GsuRig &g) { g.set(3, 0xFFFF); }, regIs(3, 0), kSfrZ},
      {"DEC R3", {0xE3}, 1, [](GsuRig &g) { g.set(3, 0); }, regIs(3, 0xFFFF), kSfrS},
      {"TO R5, FROM R6, ADD R7", {to(5), from(6), 0x57}, 3, [](GsuRig &g) { g.set(6, 1), g.set(7, 2); }, regIs(5, 3), 0},
      {"WITH R3, ADD R3", {with(3), 0x53}, 2, [](GsuRig &g) { g.set(3, 4); }, regIs(3, 8), 0},
      {"MOVE R9, R2 keeps the flags", {with(2), to(9)}, 2, [](GsuRig &g) { g.set(2, 0xBEEF), g.fx->sfr |= kSfrZ; },
       regIs(9, 0xBEEF), kSfrZ},
      {"MOVES R9, R2", {with(9), from(2)}, 2, [](GsuRig &g) { g.set(2, 0x0080); }, regIs(9, 0x0080), kSfrOv},
      {"ALT1 ends WITH: TO, then ADC", {with(1), kAlt1, to(3), 0x51}, 4, [](GsuRig &g) { g.set(1, 5); }, regIs(3, 10),
       0},
      {"IBT R3, #-2", ibt(3, -2), 1, nullptr, regIs(3, 0xFFFE), 0},
      {"IWT R4, #$1234", iwt(4, 0x1234), 1, nullptr, regIs(4, 0x1234), 0},
      {"LINK #3", {0x93}, 1, nullptr, [](GsuRig &g, uint16_t base) { EXPECT_EQ(g.r(11), base + 4); }, 0},
      {"LMS R5, ($20)",
       {kAlt1, 0xA5, 0x10},
       2,
       [](GsuRig &g) { g.ram[0x20] = 0x34, g.ram[0x21] = 0x12; },
       [](GsuRig &g, uint16_t) {
         // The operand byte is doubled into a word address: $10 gives $20 here, and the ALT3 row's
         // $11 gives $22. SBK later reuses the recorded address.
         EXPECT_EQ(g.r(5), 0x1234);
         EXPECT_EQ(g.fx->lastRamAddress, 0x20);
       },
       0},
      {"LMS, ALT3 form", {kAlt3, 0xA5, 0x11}, 2, [](GsuRig &g) { g.ram[0x22] = 0x78, g.ram[0x23] = 0x56; },
       regIs(5, 0x5678), 0},
      {"SMS ($20), R5", {kAlt2, 0xA5, 0x10}, 2, [](GsuRig &g) { g.set(5, 0xBEEF); },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(word(g, 0x20), 0xBEEF); }, 0, 6, 5},
      {"LM R6, ($0101): the high byte from $0100",
       {kAlt1, 0xF6, 0x01, 0x01},
       2,
       [](GsuRig &g) { g.ram[0x100] = 0x12, g.ram[0x101] = 0x34; },
       regIs(6, 0x1234),
       0},
      {"LM, ALT3 form", {kAlt3, 0xF6, 0x00, 0x01}, 2, [](GsuRig &g) { g.ram[0x100] = 0x12, g.ram[0x101] = 0x34; },
       regIs(6, 0x3412), 0},
      {"SM ($0100), R6", {kAlt2, 0xF6, 0x00, 0x01}, 2, [](GsuRig &g) { g.set(6, 0xCAFE); },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(word(g, 0x100), 0xCAFE); }, 0, 6, 5},
      {"STW (R1)", {0x31}, 1, [](GsuRig &g) { g.set(0, 0xCAFE), g.set(1, 0x40); },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(word(g, 0x40), 0xCAFE); }, 0, 6, 5},
      {"STB (R1)", {kAlt1, 0x31}, 2, [](GsuRig &g) { g.set(0, 0xCAFE), g.set(1, 0x40), g.ram[0x41] = 0x77; },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(word(g, 0x40), 0x77FE); }, 0},
      {"STW, ALT2 form", {kAlt2, 0x31}, 2, [](GsuRig &g) { g.set(0, 0xCAFE), g.set(1, 0x40); },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(word(g, 0x40), 0xCAFE); }, 0, 6, 5},
      {"STB, ALT3 form", {kAlt3, 0x31}, 2, [](GsuRig &g) { g.set(0, 0xCAFE), g.set(1, 0x40); },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(word(g, 0x40), 0x00FE); }, 0},
      {"LDW (R1)", {0x41}, 1, [](GsuRig &g) { g.set(1, 0x40), g.ram[0x40] = 0x34, g.ram[0x41] = 0x12; },
       regIs(0, 0x1234), 0},
      {"LDB (R1)", {kAlt1, 0x41}, 2, [](GsuRig &g) { g.set(0, 0xFFFF), g.set(1, 0x40), g.ram[0x40] = 0x84; },
       regIs(0, 0x0084), 0},
      {"LDW, ALT2 form", {kAlt2, 0x41}, 2, [](GsuRig &g) { g.set(1, 0x40), g.ram[0x40] = 0x34, g.ram[0x41] = 0x12; },
       regIs(0, 0x1234), 0},
      {"LDB, ALT3 form", {kAlt3, 0x41}, 2, [](GsuRig &g) { g.set(1, 0x41), g.ram[0x41] = 0x99; }, regIs(0, 0x0099), 0},
      {"SBK at the last RAM address", {kSbk}, 1, [](GsuRig &g) { g.set(0, 0x1234), g.fx->lastRamAddress = 0x50; },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(word(g, 0x50), 0x1234); }, 0, 6, 5},
      {"LDW, ADD #1, SBK: a word incremented in place", {0x41, kAlt2, 0x51, kSbk}, 4,
       [](GsuRig &g) { g.set(1, 0x40), g.ram[0x40] = 0xFF, g.ram[0x41] = 0x12; },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(word(g, 0x40), 0x1300); }, 0, 6, 5},
      {"GETB", {kGetb}, 1, [](GsuRig &g) { g.fx->romBufferValue = 0x85; }, regIs(0, 0x0085), 0},
      {"GETBH", {kAlt1, kGetb}, 2, [](GsuRig &g) { g.fx->romBufferValue = 0x85, g.set(0, 0x1234); }, regIs(0, 0x8534),
       0},
      {"GETBL", {kAlt2, kGetb}, 2, [](GsuRig &g) { g.fx->romBufferValue = 0x85, g.set(0, 0x1234); }, regIs(0, 0x1285),
       0},
      {"GETBS", {kAlt3, kGetb}, 2, [](GsuRig &g) { g.fx->romBufferValue = 0x85; }, regIs(0, 0xFF85), 0},
      {"GETC", {0xDF}, 1, [](GsuRig &g) { g.fx->romBufferValue = 0x5A; },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(g.fx->colr, 0x5A); }, 0},
      {"GETC, ALT1 form, high nibble", {kAlt1, 0xDF}, 2,
       [](GsuRig &g) { g.fx->romBufferValue = 0x5A, g.fx->por = 0x04, g.fx->colr = 0xC0; },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(g.fx->colr, 0xC5); }, 0},
      {"RAMB", {kAlt2, 0xDF}, 2, [](GsuRig &g) { g.set(0, 0xFF); },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(g.fx->rambr, 1); }, 0},
      {"ROMB", {kAlt3, 0xDF}, 2, [](GsuRig &g) { g.set(0, 0x85); },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(g.fx->rombr, 0x05); }, 0},
      {"COLOR, low nibble frozen high", {0x4E}, 1, [](GsuRig &g) { g.set(0, 0x3C), g.fx->por = 0x08, g.fx->colr = 0xA0; },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(g.fx->colr, 0xAC); }, 0},
      {"CMODE", {kAlt1, 0x4E}, 2, [](GsuRig &g) { g.set(0, 0xFF); },
       [](GsuRig &g, uint16_t) { EXPECT_EQ(g.fx->por, 0x1F); }, 0},
      {"NOP", {kNop}, 1, nullptr, nullptr, 0},
  };
  // A reference to the static table, valid for the whole program.
  return table;
}

// Every case at CLSR 0 and 1, from ROM and from the cache: the same
// registers and flags, and one fetch per byte plus the case's surcharge.
TEST_F(GsuTest, InstructionTable) {
  // Each case runs four times: at CLSR 0 and 1, each from ROM and from the preloaded cache.
  for (const Case &c : cases()) {
    for (const uint8_t clsr : {0, 1}) {
      for (const bool cached : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << (clsr ? ", CLSR 1" : ", CLSR 0") << (cached ? ", cached" : ""));
        // A fresh rig per run, so no registers, flags or cache lines carry over between runs.
        GsuRig g(0x8000, 0x1000);
        g.load(c.program);
        // With the cache filled before start, every fetch from kCachedBase is a cache fetch, so
        // the per-byte cost below holds for the whole program.
        if (cached) g.preloadCache();
        // Register $39 is CLSR. It is written before start, so every fetch in the run uses that
        // clock.
        g.write(0x39, clsr);
        const uint16_t base = cached ? kCachedBase : kUncachedBase;
        g.start(base);
        g.step();  // the NOP in the pipeline fetches the first byte
        if (c.setup) c.setup(g);
        // The master clocks spent on the counted steps, summed.
        const int64_t cost = g.steps(c.instructions);
        // One past the last byte, because the byte after the program has already been fetched: a
        // three-byte IWT from base ends with R15 at base + 4.
        EXPECT_EQ(g.r(15), base + c.program.size() + 1) << "R15 passed every byte";
        // Per-byte fetch cost: 6 or 5 master clocks from ROM, and 2 or 1 from the cache, at CLSR 0
        // or 1.
        const uint32_t fetch = cached ? (clsr ? 1 : 2) : (clsr ? 5 : 6);
        // For example, FMULT from ROM at CLSR 0 costs 1 × 6 + 14 = 20, and from the cache at CLSR
        // 1 it costs 1 × 1 + 7 = 8.
        EXPECT_EQ(cost, int64_t(c.program.size() * fetch + (clsr ? c.extra1 : c.extra0)));
        EXPECT_EQ(g.fx->sfr & kFlags, c.flags);
        EXPECT_EQ(g.fx->sfr & (kSfrAlt1 | kSfrAlt2 | kSfrB), 0) << "prefixes end with the instruction";
        // TO, FROM and WITH last for one instruction, so both registers are back at R0 afterwards.
        EXPECT_EQ(g.fx->sreg | g.fx->dreg, 0);
        // Settled before the checks, which read g.ram directly.
        g.settle();
        if (c.check) c.check(g, base);
      }
    }
  }
}

// LMULT into R15: R4 gets the low half, then R15 the high half, which acts
// as a jump.
TEST_F(GsuTest, LmultIntoR15JumpsToTheHighHalf) {
  // FROM R4 makes R4 the multiplicand and TO R15 the destination. R4 = $FFFF (-1) times R6 = $0800
  // is -2048, or $FFFFF800.
  GsuRig g(0x8000, 0x1000);
  g.load({from(4), to(15), kAlt1, 0x9F});
  g.start(kUncachedBase);
  g.step();
  g.set(4, 0xFFFF), g.set(6, 0x0800);
  // Four steps: FROM, TO, ALT1 and LMULT.
  g.steps(4);
  EXPECT_EQ(g.r(15), 0xFFFF);
  // The low half, $F800; R15 holding $FFFF shows that the high half went to the destination as
  // well.
  EXPECT_EQ(g.r(4), 0xF800);
  EXPECT_EQ(g.fx->sfr & kFlags, kSfrS | kSfrCy);
}

// The multiplier's surcharges follow CFGR bit 5 and the clock.
TEST_F(GsuTest, MultiplySurchargesFollowCfgrBit5) {
  // Opcode $81 is the MULT R1 row and $9F the FMULT row of the table. Each row gives its
  // surcharges at CLSR 0 and 1 with CFGR bit 5 clear (slow) and set (fast).
  const struct {
    uint8_t opcode;
    uint32_t slow0, slow1, fast0, fast1;
  } rows[] = {{0x81, 2, 1, 0, 0}, {0x9F, 14, 7, 6, 3}};
  for (const auto &row : rows) {
    for (const uint8_t clsr : {0, 1}) {
      // Register $37 is CFGR, and $20 is its bit 5.
      for (const uint8_t cfgr : {0x00, 0x20}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(row.opcode) << " CLSR " << int(clsr) << " CFGR " << int(cfgr));
        GsuRig g;
        g.load({row.opcode});
        g.write(0x39, clsr);
        g.write(0x37, cfgr);
        g.start(kUncachedBase);
        g.step();
        // FMULT at CLSR 0 costs 6 + 14 = 20 with bit 5 clear and 6 + 6 = 12 with it set; MULT
        // costs no more than its fetch with bit 5 set.
        const uint32_t extra = cfgr ? (clsr ? row.fast1 : row.fast0) : (clsr ? row.slow1 : row.slow0);
        EXPECT_EQ(g.step(), int64_t((clsr ? 5 : 6) + extra));
      }
    }
  }
}

// Branches take the byte after the displacement as their delay slot and
// keep the prefixes; LOOP counts R12 down to R13.
TEST_F(GsuTest, BranchesLoopAndJumps) {
  // Each row gives the opcode, the SFR flags set before it, and whether the branch is expected to
  // be taken.
  const struct {
    uint8_t opcode;
    uint16_t flags;
    bool taken;
  } branches[] = {
      {0x05, 0, true},           {0x06, kSfrS | kSfrOv, true}, {0x06, kSfrS, false}, {0x07, kSfrOv, true},
      {0x07, 0, false},          {0x08, 0, true},              {0x08, kSfrZ, false}, {0x09, kSfrZ, true},
      {0x0A, kSfrS, false},      {0x0A, 0, true},              {0x0B, kSfrS, true},  {0x0C, kSfrCy, false},
      {0x0C, 0, true},           {0x0D, kSfrCy, true},         {0x0E, kSfrOv, false}, {0x0E, 0, true},
      {0x0F, kSfrOv, true},      {0x0F, 0, false},
  };
  // Both outcomes are covered for each flag-testing opcode: $06 is taken with S and OV both set
  // but not with S alone, and $08 is taken only while Z is clear.
  for (const auto &b : branches) {
    SCOPED_TRACE(testing::Message() << std::hex << int(b.opcode) << " flags " << b.flags);
    GsuRig g;
    // Branch +2: the delay slot (INC R1), then INC R3 when taken, else INC R2.
    g.load({b.opcode, 0x02, inc(1), inc(2), inc(3), inc(4)});
    g.start(kUncachedBase);
    g.step();
    // Set after the first step, so the flags the branch sees are exactly these.
    g.fx->sfr |= b.flags;
    // The branch, its delay slot, then two more: taken, the target is the delay slot plus 2 (INC
    // R3, then INC R4); not taken, INC R2 and INC R3 run.
    g.steps(4);
    EXPECT_EQ(g.r(1), 1);
    EXPECT_EQ(g.r(2), b.taken ? 0 : 1);
    EXPECT_EQ(g.r(3), 1);
    EXPECT_EQ(g.r(4), b.taken ? 1 : 0);
  }

  {
    // Bytes: ALT1, the branch, displacement 2, $96, STOP, INC R5. The target is the delay slot
    // plus 2, which is INC R5, so STOP never runs.
    SCOPED_TRACE("ALT1 lives through a branch into its delay slot");
    GsuRig g;
    g.load({kAlt1, 0x05, 0x02, 0x96, kStop, inc(5)});
    g.start(kUncachedBase);
    g.step();
    g.set(0, 0xFFFF);
    // ALT1 and the branch; ALT1 is still set going into the delay slot.
    g.steps(2);
    EXPECT_TRUE(g.flag(kSfrAlt1));
    g.step();
    EXPECT_EQ(g.r(0), 0) << "the delay slot ran as DIV2";
    EXPECT_FALSE(g.flag(kSfrAlt1));
    g.step();
    EXPECT_EQ(g.r(5), 1) << "the target";
  }

  // With R12 = 1, LOOP counts it to 0, sets Z and falls through to base + 2. With R12 = 0, the
  // count wraps to $FFFF, sets S and jumps to R13 = $9000.
  for (const uint16_t count : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "LOOP with R12 = " << count);
    GsuRig g;
    g.load({kLoop, inc(1), inc(2)});
    g.start(kUncachedBase);
    g.step();
    g.set(12, count);
    g.set(13, 0x9000);
    // One step runs LOOP alone; R15 then shows where the next fetch comes from.
    g.step();
    EXPECT_EQ(g.r(12), uint16_t(count - 1));
    EXPECT_EQ(g.flag(kSfrZ), count == 1);
    EXPECT_EQ(g.flag(kSfrS), count == 0);
    EXPECT_EQ(g.r(15), count == 1 ? kUncachedBase + 2 : 0x9000);
  }

  {
    SCOPED_TRACE("JMP R8 jumps after its delay slot");
    GsuRig g;
    g.load({0x98, inc(1), inc(2)});
    // ROM index $30 is address kUncachedBase + $30, the target in R8.
    g.rom[0x30] = inc(3);
    g.start(kUncachedBase);
    g.step();
    g.set(8, kUncachedBase + 0x30);
    // JMP, the delay slot INC R1, then INC R3 at the target; INC R2 is skipped.
    g.steps(3);
    EXPECT_EQ(g.r(1), 1);
    EXPECT_EQ(g.r(2), 0);
    EXPECT_EQ(g.r(3), 1);
  }

  {
    // Writing R15 is a jump, so INC R1 after the IWT runs as its delay slot and INC R2 is skipped.
    SCOPED_TRACE("IWT into R15 jumps after its delay slot");
    GsuRig g;
    g.load(code({iwt(15, kUncachedBase + 0x20), {inc(1), inc(2)}}));
    g.rom[0x20] = inc(3);
    g.start(kUncachedBase);
    // The pipeline's first fetch, IWT, the delay slot and the target.
    g.steps(4);
    EXPECT_EQ(g.r(1), 1);
    EXPECT_EQ(g.r(2), 0);
    EXPECT_EQ(g.r(3), 1);
  }

  {
    SCOPED_TRACE("LJMP R11 changes bank, base and cache");
    GsuRig g(0x40000);
    g.load({kAlt1, 0x9B, kNop});
    g.rom[0x10100] = inc(4);  // $02:8100
    g.preloadCache();
    g.start(kUncachedBase);
    g.step();
    g.set(11, 0x0002);
    g.set(0, 0x8100);
    // ALT1 and LJMP; the two steps after them run the delay slot NOP and INC R4 from bank 2.
    g.steps(2);
    EXPECT_EQ(g.fx->pbr, 2);
    EXPECT_EQ(g.fx->cbr, 0x8100);
    EXPECT_EQ(g.r(15), 0x8100);
    EXPECT_EQ(g.fx->lineValid[0], 0) << "the cache was emptied";
    g.steps(2);
    EXPECT_EQ(g.r(4), 1);
  }
}

// CACHE sets the base only when it changes; the lines it filled stay.
TEST_F(GsuTest, CacheTwiceOnTheSameLineKeepsTheLines) {
  GsuRig g;
  g.load({kCache, kNop, kNop, kCache, kNop, kNop, kStop});
  g.start(kUncachedBase);
  g.step();
  EXPECT_EQ(g.step(), 6) << "CACHE: the NOP after it still comes from ROM";
  EXPECT_EQ(g.fx->cbr, kUncachedBase);
  EXPECT_EQ(g.step(), 16 * 6) << "the first fetch inside the window fills its line";
  // 2 is the cache fetch cost at CLSR 0, against 6 from ROM.
  EXPECT_EQ(g.step(), 2);
  EXPECT_EQ(g.step(), 2) << "the second CACHE";
  EXPECT_EQ(g.fx->lineValid[0], 1);
  EXPECT_EQ(g.step(), 2) << "the line is still valid";
}

// A write to R14 starts a ROM buffer fetch that GETB waits for; word stores
// go through the RAM write buffer that the next store waits for.
TEST_F(GsuTest, RomAndRamBuffers) {
  {
    // IWT R14 then GETB, both from the cache at CLSR 1, where a fetch costs 1.
    GsuRig g;
    g.load(code({iwt(14, 0x1234), {kGetb}}));
    g.rom[0x1234] = 0xA7;
    g.preloadCache();
    g.write(0x39, 1);
    g.start(kCachedBase);
    g.step();
    // IWT is three bytes at 1 each; its write to R14 starts the ROM buffer fetch and sets R.
    EXPECT_EQ(g.step(), 3);
    EXPECT_TRUE(g.flag(kSfrR));
    EXPECT_EQ(g.step(), 5) << "the fetch (1) and the rest of the buffer's 5";
    EXPECT_EQ(g.r(0), 0xA7);
    EXPECT_FALSE(g.flag(kSfrR));
  }
  {
    // R0 = $BEEF is stored at $10 by STW, and its low byte at $20 by STB.
    GsuRig g;
    // STW (R1), then STB (R2): the byte store waits for the high byte.
    g.load({0x31, kAlt1, 0x32, 0x41});
    g.preloadCache();
    g.write(0x39, 1);
    g.start(kCachedBase);
    g.step();
    g.set(0, 0xBEEF);
    g.set(1, 0x10);
    g.set(2, 0x20);
    // One fetch plus 5; the low byte $EF lands at once, and the high byte waits in the buffer.
    EXPECT_EQ(g.step(), 1 + 5);
    EXPECT_EQ(superfx_ram_peek(g.fx, 0x11), 0xBE) << "the pending high byte";
    EXPECT_EQ(g.ram[0x11], 0);
    EXPECT_EQ(g.steps(2), 1 + 1 + 3) << "ALT1 and STB fetch, then STB waits out the buffer";
    EXPECT_EQ(g.ram[0x11], 0xBE);
    EXPECT_EQ(g.step(), 1 + 4) << "LDW waits for the byte STB left pending";
    EXPECT_EQ(g.r(0), 0xBEEF);
    // STB stored only R0's low byte.
    EXPECT_EQ(g.ram[0x20], 0xEF);
  }
}

// Plotting in 4-bit mode at SCBR 0: the bitplane bytes of character 0.
class GsuPlotTest : public GsuTest {
 protected:
  // Sixty-four PLOTs, so each step plots one pixel at (R1, R2) in colour COLR and advances R1.
  // SCMR $01 selects the 4-bit, 128-line screen at SCBR 0.
  void SetUp() override {
    GsuTest::SetUp();
    load(std::vector<uint8_t>(64, kPlot));
    write(0x3A, 0x01);  // 4 bits per pixel, 128 lines
    start(kUncachedBase);
    step();
  }
  // Plane bytes of row 0 of character 0.
  std::vector<uint8_t> planes() const { return {ram[0], ram[1], ram[16], ram[17]}; }
  // Turns the next instruction into RPIX: ALT1 goes into the pipeline and PLOT into the ROM byte
  // R15 points at (ROM index R15 minus kUncachedBase). Returns the cost of both steps.
  int64_t rpix() {
    fx->pipeline = kAlt1;
    rom[r(15) - kUncachedBase] = kPlot;
    return steps(2);
  }
};

// Colour 5 is 0101, so planes 0 and 2 take all eight bits, planes 1 and 3 none.
TEST_F(GsuPlotTest, AFullGroupIsWrittenWithoutAReadWhenTheNextGroupStarts) {
  fx->colr = 0x05;
  // Eight plots of pixels 0 to 7 complete the group, which has moved to the secondary cache by the
  // time the steps end.
  EXPECT_EQ(steps(8), 8 * 6);
  EXPECT_EQ(fx->secondary.mask, 0xFF);
  EXPECT_EQ(fx->primary.mask, 0);
  EXPECT_EQ(planes(), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(r(1), 8);
  EXPECT_EQ(step(), 6 + 4 * 6) << "four plane writes, no reads";
  EXPECT_EQ(planes(), (std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0x00}));
}

// Pixels 0 to 7 in colour 5 fill the secondary group, then pixel 0 in colour 9 (1001) starts a new
// primary group.
TEST_F(GsuPlotTest, RpixFlushesSecondaryThenPrimaryAndReadsThePixel) {
  fx->colr = 0x05;
  steps(8);
  set(1, 0);
  fx->colr = 0x09;
  step();  // x = 0 again: the primary holds it
  set(1, 0);
  // Merged result: plane 0 keeps $FF, plane 2 loses pixel 0's bit ($7F), plane 3 gains it ($80),
  // and RPIX reads 9, so Z stays clear.
  EXPECT_EQ(rpix(), 2 * 6 + 4 * 6 + 4 * 12 + 4 * 6) << "full write, merged write, four reads";
  EXPECT_EQ(r(0), 9) << "the primary was written last";
  EXPECT_EQ(planes(), (std::vector<uint8_t>{0xFF, 0x00, 0x7F, 0x80}));
  EXPECT_FALSE(flag(kSfrZ));
}

// RAM starts with colour 15 across row 0. Colour 6 (0110) at pixels 0 and 1 clears their bits in
// planes 0 and 3, giving $3F, and leaves planes 1 and 2 at $FF.
TEST_F(GsuPlotTest, APartialGroupMergesWithTheBytesInRam) {
  for (uint32_t plane : {0u, 1u, 16u, 17u}) ram[plane] = 0xFF;
  fx->colr = 0x06;
  steps(2);
  set(1, 5);
  // RPIX at pixel 5 flushes the two-pixel primary group, merging it with the bytes read from RAM.
  rpix();
  EXPECT_EQ(planes(), (std::vector<uint8_t>{0x3F, 0xFF, 0xFF, 0x3F}));
  EXPECT_EQ(r(0), 0x0F) << "pixel 5 kept its colour";
}

TEST_F(GsuPlotTest, SkipTestLooksAtTheColourBeforeDithering) {
  const struct {
    uint8_t scmr, por, colr;
    bool plotted;
  } rows[] = {
      {0x01, 0x02, 0x50, false},  // dithered it would be 5: skipped anyway
      {0x01, 0x03, 0x50, true},   // POR bit 0: no skip test
      {0x03, 0x00, 0x50, true},   // 8-bit: the whole colour
      {0x03, 0x08, 0x50, false},  // 8-bit, high nibble frozen: the low nibble
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << "SCMR " << int(row.scmr) << " POR " << int(row.por));
    fx->scmr = row.scmr;
    fx->por = row.por;
    fx->colr = row.colr;
    // The primary group is emptied between rows, so its mask shows only whether this row's plot
    // landed.
    fx->primary.mask = 0;
    fx->primary.key = kSuperFxEmptyKey;
    const uint16_t x = r(1);
    step();
    // R1 advances whether or not the skip test dropped the pixel.
    EXPECT_EQ(r(1), x + 1);
    EXPECT_EQ(fx->primary.mask != 0, row.plotted);
  }
}

// POR bit 1 dithers COLR $5A: pixel (0, 0) takes the low nibble $A and pixel (1, 0) the high
// nibble $5.
TEST_F(GsuPlotTest, DitherPicksANibbleByTheParityOfXPlusY) {
  fx->por = 0x02;
  fx->colr = 0x5A;
  steps(2);
  // colours is indexed 7 - x % 8, the same order as the bit 0x80 >> (x % 8).
  EXPECT_EQ(fx->primary.colours[7], 0x0A) << "x 0, y 0";
  EXPECT_EQ(fx->primary.colours[6], 0x05) << "x 1, y 0";
}

// Pixel addresses in every colour depth, height mode and OBJ mode, worked
// out from the character layouts: columns of 16, 20 or 24 characters, or
// the OBJ layout of four 128 x 128 quarters of 16 x 16 characters.
TEST_F(GsuTest, PixelAddressesInEveryMode) {
  struct Point {
    uint8_t x, y;
  };
  const Point points[] = {{0, 0}, {13, 9}, {130, 150}, {255, 191}};
  for (const uint8_t depth : {0, 1, 3}) {
    // SCMR depth codes 0, 1 and 3 select 2, 4 and 8 bits per pixel.
    const uint32_t bpp = depth == 0 ? 2 : depth == 1 ? 4 : 8;
    for (const uint8_t height : {0, 1, 2, 3}) {
      for (const bool obj : {false, true}) {
        for (const Point p : points) {
          SCOPED_TRACE(testing::Message() << "bpp " << bpp << " height " << int(height) << (obj ? " OBJ" : "") << " at "
                                          << int(p.x) << "," << int(p.y));
          GsuRig g(0x8000, 0x10000);
          g.load({kPlot, kAlt1, kPlot});
          // Register $38 is SCBR; 2 puts the screen at RAM offset 2048, the 2048 in the row sum
          // below.
          g.write(0x38, 2);  // screen at 2 KiB
          // Depth goes in bits 0 and 1; height bit 0 goes to SCMR bit 2 and height bit 1 to bit 5,
          // so height 2 sets $20.
          g.write(0x3A, uint8_t(depth | (height & 1) << 2 | (height & 2) << 4));
          g.start(kUncachedBase);
          g.step();
          // POR bit 0 turns off the skip test, as in the skip-test rows; bit 4 selects the OBJ
          // layout.
          g.fx->por = uint8_t(0x01 | (obj ? 0x10 : 0));
          // All ones, so each plane of the pixel takes its bit.
          g.fx->colr = uint8_t((1u << bpp) - 1);
          g.set(1, p.x);
          g.set(2, p.y);
          g.steps(1);
          // PLOT advanced R1, so it is set back before RPIX reads the same pixel.
          g.set(1, p.x);
          g.steps(2);
          EXPECT_EQ(g.r(0), uint8_t((1u << bpp) - 1)) << "RPIX read it back";
          uint32_t character;
          // For example, (130, 150) at 4 bits and height 0 is character 16 × 16 + 18 = 274, at row
          // 2048 + 274 × 32 + 6 × 2 = 10828; in OBJ mode the same point is character 512 + 256 + 2
          // × 16 + 0 = 800.
          if (obj || height == 3)
            character = (p.y / 128) * 512 + (p.x / 128) * 256 + (p.y % 128 / 8) * 16 + (p.x % 128 / 8);
          else
            character = (p.x / 8) * (16 + 4 * height) + p.y / 8;
          // A character takes bpp × 8 bytes, and each of its rows takes two bytes per plane pair.
          const uint32_t row = 2048 + character * bpp * 8 + (p.y % 8) * 2;
          std::vector<uint32_t> expected;
          // Planes 0 and 1 share a row's two bytes; each later pair sits 16 bytes further on.
          for (uint32_t plane = 0; plane < bpp; ++plane) expected.push_back(row + plane % 2 + plane / 2 * 16);
          std::vector<uint32_t> written;
          // The whole RAM is scanned, so a stray byte fails too, and each written byte must hold
          // only the pixel's own bit.
          for (uint32_t i = 0; i < g.ram.size(); ++i)
            if (g.ram[i]) {
              written.push_back(i);
              EXPECT_EQ(g.ram[i], 0x80 >> (p.x % 8)) << i;
            }
          EXPECT_EQ(written, expected);
        }
      }
    }
  }
}

}  // namespace
