/*
 * Emulates the sound CPU one instruction at a time. run_instruction fetches an opcode through the
 * sound unit's bus, seeds cyclesUsed from the per-opcode table and hands off to spc_doOpcode,
 * whose cases build operand addresses with the direct-page helpers and update the registers and
 * one-byte flags in Spc. Every memory access goes through apu_cpuRead/apu_cpuWrite on the Apu the
 * Spc holds, so the order of reads and writes inside an instruction is part of its behaviour.
 * spc_init must be followed by spc_reset, which loads pc from the reset vector through that bus;
 * spc_runUntil then drives instructions against the caller's clock. An optional ring-buffer trace,
 * read once from the environment, dumps the most recent instructions when the CPU halts.
 */
#include "console/spc.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>

#include "console/apu.h"
#include "base/saveload_stream.h"

namespace {

// Base clocks per opcode; a taken conditional branch adds 2.
constexpr uint8_t kCyclesPerOpcode[256] = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,  // 0
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,  // 1
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,  // 2
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,  // 3
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,  // 4
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,  // 5
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,  // 6
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,  // 7
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,  // 8
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,  // A
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,  // B
    2, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,  // C
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,  // D
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,  // E
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,  // F
};

// Both SLEEP and STOP only set stopped; from then on run_instruction returns 1 per call without
// fetching anything.
constexpr uint8_t kOpSleep = 0xEF;
constexpr uint8_t kOpStop = 0xFF;
// Example: TCALL 3 (opcode $31) reads its vector word at $FFDE - 6 = $FFD8.
constexpr uint16_t kTcallVectorTop = 0xFFDE;  // TCALL n reads $FFDE - 2n; BRK shares TCALL 0's

// ---- instruction trace (TARVIX_SPC_TRACE) ----

constexpr uint32_t kTraceEntries = 65536;

// One record per executed instruction; pc is the opcode's own address, taken before the fetch
// moves it.
struct TraceEntry {
  uint16_t pc;
  uint8_t opcode;
};

// The environment is consulted only on the first call. If the switch is off or the allocation
// fails, s_trace stays null and tracing is off for the rest of the process.
bool s_traceChecked = false;
TraceEntry *s_trace = nullptr;  // allocated once when the switch is on
// Counts traced instructions since the last halt dump; the ring slot is this count modulo
// kTraceEntries, so older entries are overwritten once the count passes 65536.
uint32_t s_traceCount = 0;

bool trace_enabled() {
  if (!s_traceChecked) {
    s_traceChecked = true;
    if (std::getenv("TARVIX_SPC_TRACE") != nullptr) s_trace = new (std::nothrow) TraceEntry[kTraceEntries];
  }
  return s_trace != nullptr;
}

// Prints the surviving entries oldest first. Example: after 70000 traced instructions, kept is
// 65536 and the first slot printed is (70000 - 65536) % 65536 = 4464, the oldest one not yet
// overwritten. Resetting the count afterwards makes the next halt dump only instructions run after
// this one.
void trace_dump_halt(uint16_t pc, uint8_t opcode) {
  const char *name = opcode == kOpSleep ? "SLEEP" : opcode == kOpStop ? "STOP" : "other";
  std::fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", pc, opcode, name,
               s_traceCount);
  const uint32_t kept = s_traceCount < kTraceEntries ? s_traceCount : kTraceEntries;
  for (uint32_t k = 0; k < kept; ++k) {
    const TraceEntry &e = s_trace[(s_traceCount - kept + k) % kTraceEntries];
    std::fprintf(stderr, "[spc] %04x: %02x\n", e.pc, e.opcode);
  }
  s_traceCount = 0;
}

// ---- bus and operand helpers ----

// Forced inline: every instruction comes through these, and inside the large
// instruction switch the compiler would otherwise keep them out of line.
[[gnu::always_inline]] inline uint8_t rd(Spc *s, uint16_t address) { return apu_cpuRead(s->apu, address); }
[[gnu::always_inline]] inline void wr(Spc *s, uint16_t address, uint8_t value) { apu_cpuWrite(s->apu, address, value); }

[[gnu::always_inline]] inline uint8_t fetch(Spc *s) { return rd(s, s->pc++); }
// low is fetched into its own variable first because two fetch calls in one expression would be
// unsequenced, and each fetch advances pc; the word is little-endian.
inline uint16_t fetchWord(Spc *s) {
  const uint8_t low = fetch(s);
  return uint16_t(low | fetch(s) << 8);
}
// The second address is computed in 16 bits, so a word at $FFFF takes its high byte from $0000.
inline uint16_t readWord(Spc *s, uint16_t address) {
  const uint8_t low = rd(s, address);
  return uint16_t(low | rd(s, uint16_t(address + 1)) << 8);
}

// The P flag picks page 0 or page 1. Example: offset $F4 with P=1 gives $01F4.
inline uint16_t dp(const Spc *s, uint8_t offset) { return uint16_t((s->p ? 0x100 : 0) | offset); }
inline uint16_t adrDp(Spc *s) { return dp(s, fetch(s)); }
// The index is added in 8 bits, so dp+X wraps within the page: offset $F0 with X=$20 gives $10,
// not $110.
inline uint16_t adrDpX(Spc *s) { return dp(s, uint8_t(fetch(s) + s->x)); }
inline uint16_t adrDpY(Spc *s) { return dp(s, uint8_t(fetch(s) + s->y)); }
inline uint16_t adrAbs(Spc *s) { return fetchWord(s); }
// Here the index is added in 16 bits and may cross pages, wrapping only at $FFFF.
inline uint16_t adrAbsX(Spc *s) { return uint16_t(fetchWord(s) + s->x); }
inline uint16_t adrAbsY(Spc *s) { return uint16_t(fetchWord(s) + s->y); }
// These forms fetch no operand byte; the index register itself is the direct-page offset.
inline uint16_t adrIndX(const Spc *s) { return dp(s, s->x); }  // (X)
inline uint16_t adrIndY(const Spc *s) { return dp(s, s->y); }  // (Y)
// A pointer in the direct page; its high byte wraps within the page.
inline uint16_t dpPointer(Spc *s, uint8_t offset) {
  const uint8_t low = rd(s, dp(s, offset));
  return uint16_t(low | rd(s, dp(s, uint8_t(offset + 1))) << 8);
}
// For [dp+X] the index is added before the pointer is read; for [dp]+Y it is added to the pointer
// afterwards and can carry into the next page.
inline uint16_t adrDpXInd(Spc *s) { return dpPointer(s, uint8_t(fetch(s) + s->x)); }      // [dp+X]
inline uint16_t adrDpIndY(Spc *s) { return uint16_t(dpPointer(s, fetch(s)) + s->y); }  // [dp]+Y

// Word operands in the direct page: the high byte wraps within the page.
inline uint16_t readDpWord(Spc *s, uint8_t offset) { return dpPointer(s, offset); }
// Low byte is written first, at the same two addresses readDpWord uses, including the wrap within
// the page.
inline void writeDpWord(Spc *s, uint8_t offset, uint16_t value) {
  wr(s, dp(s, offset), uint8_t(value));
  wr(s, dp(s, uint8_t(offset + 1)), uint8_t(value >> 8));
}

// The stack lives in page 1 and grows downward: the byte goes to $0100|SP and SP then drops, so SP
// names the next free slot and pop must increment before reading.
inline void push(Spc *s, uint8_t value) {
  wr(s, uint16_t(0x100 | s->sp), value);
  --s->sp;
}
inline uint8_t pop(Spc *s) {
  ++s->sp;
  return rd(s, uint16_t(0x100 | s->sp));
}
// High byte is pushed first so the low byte sits at the lower address, which is where popPc looks
// for it first.
inline void pushPc(Spc *s) {
  push(s, uint8_t(s->pc >> 8));
  push(s, uint8_t(s->pc));
}
inline void popPc(Spc *s) {
  const uint8_t low = pop(s);
  s->pc = uint16_t(low | pop(s) << 8);
}

// ---- arithmetic ----

inline void setZN(Spc *s, uint8_t value) {
  s->z = value == 0;
  s->n = value >> 7;
}
inline void setZN16(Spc *s, uint16_t value) {
  s->z = value == 0;
  s->n = value >> 15;
}

// V is set when both inputs share a sign and the result's sign differs; H is the carry out of bit
// 3. Example: $7F + $01 with C=0 gives $80 with V=1, H=1, C=0, N=1.
inline uint8_t adc(Spc *s, uint8_t a, uint8_t b) {
  const unsigned r = unsigned(a) + b + s->c;
  s->v = ((~(a ^ b) & (a ^ r)) >> 7) & 1;
  s->h = ((a & 0xF) + (b & 0xF) + s->c) > 0xF;
  s->c = r > 0xFF;
  setZN(s, uint8_t(r));
  return uint8_t(r);
}
// a + ~b + C equals a - b - (1 - C), so C set means no borrow. Example: $05 - $03 with C=1 gives
// $05 + $FC + 1 = $102, so A=$02 and C=1.
inline uint8_t sbc(Spc *s, uint8_t a, uint8_t b) { return adc(s, a, uint8_t(~b)); }
// Only C, N and Z change; V and H keep their values.
inline void cmp(Spc *s, uint8_t a, uint8_t b) {
  s->c = a >= b;
  setZN(s, uint8_t(a - b));
}

enum class AluOp { kOr, kAnd, kEor, kCmp, kAdc, kSbc };

// Exactly one branch is compiled in. kCmp returns a unchanged, so the aluGroup cases that assign
// the result back to A leave A as it was.
template <AluOp Op>
inline uint8_t alu(Spc *s, uint8_t a, uint8_t b) {
  uint8_t r = a;
  if constexpr (Op == AluOp::kOr) setZN(s, r = a | b);
  if constexpr (Op == AluOp::kAnd) setZN(s, r = a & b);
  if constexpr (Op == AluOp::kEor) setZN(s, r = a ^ b);
  if constexpr (Op == AluOp::kCmp) cmp(s, a, b);
  if constexpr (Op == AluOp::kAdc) r = adc(s, a, b);
  if constexpr (Op == AluOp::kSbc) r = sbc(s, a, b);
  return r;
}

// Memory destination: source read first, then the destination; CMP writes nothing.
template <AluOp Op>
inline void aluMemory(Spc *s, uint16_t destination, uint16_t source) {
  const uint8_t b = rd(s, source);
  const uint8_t a = rd(s, destination);
  const uint8_t r = alu<Op>(s, a, b);
  if constexpr (Op != AluOp::kCmp) wr(s, destination, r);
}

// Columns 4-9 of rows 0-B: one operation over twelve operand forms.
template <AluOp Op>
inline void aluGroup(Spc *s, uint8_t opcode) {
  // Masking with $1F folds the two rows of one operation together. Example: $B7 & $1F = $17, the
  // [dp]+Y form of SBC.
  switch (opcode & 0x1F) {
    case 0x04: s->a = alu<Op>(s, s->a, rd(s, adrDp(s))); break;
    case 0x05: s->a = alu<Op>(s, s->a, rd(s, adrAbs(s))); break;
    case 0x06: s->a = alu<Op>(s, s->a, rd(s, adrIndX(s))); break;
    case 0x07: s->a = alu<Op>(s, s->a, rd(s, adrDpXInd(s))); break;
    case 0x08: s->a = alu<Op>(s, s->a, fetch(s)); break;
    case 0x09: {  // dp, dp: source operand first
      // The source address must be fetched in its own statement, because both operands come from
      // the byte stream and two adrDp calls in one argument list would be unsequenced.
      const uint16_t source = adrDp(s);
      aluMemory<Op>(s, adrDp(s), source);
      break;
    }
    case 0x14: s->a = alu<Op>(s, s->a, rd(s, adrDpX(s))); break;
    case 0x15: s->a = alu<Op>(s, s->a, rd(s, adrAbsX(s))); break;
    case 0x16: s->a = alu<Op>(s, s->a, rd(s, adrAbsY(s))); break;
    case 0x17: s->a = alu<Op>(s, s->a, rd(s, adrDpIndY(s))); break;
    case 0x18: {  // dp, #imm: the immediate byte is the source
      // The immediate's own address becomes the source, so aluMemory reads it with rd; pc++ steps
      // past it before the destination offset is fetched.
      const uint16_t source = s->pc++;
      aluMemory<Op>(s, adrDp(s), source);
      break;
    }
    // Neither operand fetches a byte, so the order of evaluation does not matter here.
    case 0x19: aluMemory<Op>(s, adrIndX(s), adrIndY(s)); break;  // (X), (Y)
  }
}

inline uint8_t asl(Spc *s, uint8_t v) {
  s->c = v >> 7;
  v = uint8_t(v << 1);
  setZN(s, v);
  return v;
}
// Example: v=$81 with C=0 gives C=1 and a result of $02.
inline uint8_t rol(Spc *s, uint8_t v) {
  const uint8_t carry = s->c;
  s->c = v >> 7;
  v = uint8_t(v << 1 | carry);
  setZN(s, v);
  return v;
}
inline uint8_t lsr(Spc *s, uint8_t v) {
  s->c = v & 1;
  v >>= 1;
  setZN(s, v);
  return v;
}
inline uint8_t ror(Spc *s, uint8_t v) {
  const uint8_t carry = s->c;
  s->c = v & 1;
  // The old carry enters at bit 7. Example: v=$01 with C=1 gives C=1 and a result of $80.
  v = uint8_t(v >> 1 | carry << 7);
  setZN(s, v);
  return v;
}
inline uint8_t inc(Spc *s, uint8_t v) {
  setZN(s, ++v);
  return v;
}
inline uint8_t dec(Spc *s, uint8_t v) {
  setZN(s, --v);
  return v;
}

// The address is computed once, so operand bytes are fetched once, and the read and the write hit
// the same location.
template <uint8_t (*Op)(Spc *, uint8_t)>
inline void modify(Spc *s, uint16_t address) {
  wr(s, address, Op(s, rd(s, address)));
}

// Register moves set N and Z; stores through wr and MOV SP, X leave the flags alone.
inline void load(Spc *s, uint8_t &reg, uint8_t value) {
  reg = value;
  setZN(s, value);
}

// The displacement is relative to pc after the operand bytes. Example: pc=$0202 with displacement
// $FE (-2) gives $0200.
inline void jumpRelative(Spc *s, int8_t displacement) { s->pc = uint16_t(s->pc + displacement); }

// Conditional branches $10-$F0: bits 6-7 pick N, V, C or Z; taken when it equals bit 5.
[[gnu::always_inline]] inline bool condition_holds(const Spc *s, uint8_t opcode) {
  // Example: BNE ($D0) is at least $C0, so it tests Z; bit 5 of $D0 is 0, so the branch is taken
  // when Z is 0. BMI ($30) tests N and is taken when N is 1.
  const uint8_t flag = opcode < 0x40 ? s->n : opcode < 0x80 ? s->v : opcode < 0xC0 ? s->c : s->z;
  return flag == ((opcode >> 5) & 1);
}

// The displacement byte is always fetched so that pc skips it when not taken; the 2 extra clocks
// add to the table count that run_instruction stored before dispatch.
[[gnu::always_inline]] inline void branch(Spc *s, bool taken) {
  const int8_t displacement = int8_t(fetch(s));
  if (taken) {
    jumpRelative(s, displacement);
    s->cyclesUsed += 2;
  }
}

// The pushed return address is pc after the instruction's operand bytes have been fetched.
inline void call(Spc *s, uint16_t target) {
  pushPc(s);
  s->pc = target;
}

inline uint16_t ya(const Spc *s) { return uint16_t(s->y << 8 | s->a); }
inline void setYa(Spc *s, uint16_t value) {
  s->a = uint8_t(value);
  s->y = uint8_t(value >> 8);
}

// YA + operand + carry-in on 16 bits; H is the carry out of bit 11.
inline uint16_t addWord(Spc *s, uint16_t a, uint16_t b, unsigned carry) {
  const unsigned r = unsigned(a) + b + carry;
  s->v = ((~(a ^ b) & (a ^ r)) >> 15) & 1;
  s->h = ((a & 0xFFF) + (b & 0xFFF) + carry) > 0xFFF;
  s->c = r > 0xFFFF;
  setZN16(s, uint16_t(r));
  return uint16_t(r);
}

// Absolute bit operand: address in the low 13 bits, bit number in the top 3.
struct MemBit {
  uint16_t address;
  uint8_t bit;
};
// Example: operand $E123 gives address $0123 and bit 7.
inline MemBit fetchMemBit(Spc *s) {
  const uint16_t operand = fetchWord(s);
  return {uint16_t(operand & 0x1FFF), uint8_t(operand >> 13)};
}
inline uint8_t readBit(Spc *s, MemBit m) { return (rd(s, m.address) >> m.bit) & 1; }

// H comes from the original Y and X before either changes. When X is 0, the results are fixed: Y
// takes A, A becomes $FF, and V and N are set. Otherwise A gets the quotient of YA by X and Y the
// remainder, with V flagging a quotient above 8 bits. Example: YA=$0107 and X=$02 give 263 / 2 =
// 131, so A=$83, Y=$01, V=0 and N=1.
void divide(Spc *s) {
  const uint8_t oldY = s->y;
  s->h = (oldY & 0xF) >= (s->x & 0xF);
  if (s->x == 0) {
    s->y = s->a;
    s->a = 0xFF;
    s->v = 1;
    s->n = 1;
    s->z = 0;
    return;
  }
  const unsigned dividend = ya(s);
  const unsigned quotient = dividend / s->x;
  s->y = uint8_t(dividend % s->x);
  s->a = uint8_t(quotient);
  s->v = quotient > 0xFF;
  setZN(s, s->a);
}

// Uses C and H as left by the preceding ADC. Example: $19 + $28 gives $41 with H=1 and C=0; there
// is no +$60 step, but H adds 6, giving $47.
void decimalAdjustAdd(Spc *s) {
  if (s->a > 0x99 || s->c) {
    s->c = 1;
    s->a = uint8_t(s->a + 0x60);
  }
  if ((s->a & 0xF) > 9 || s->h) s->a = uint8_t(s->a + 6);
  setZN(s, s->a);
}

// Here a clear C or a clear H means a borrow. Example: $42 - $19 via SBC gives $29 with C=1 and
// H=0, so only the 6 is subtracted, giving $23.
void decimalAdjustSubtract(Spc *s) {
  if (s->a > 0x99 || !s->c) {
    s->c = 0;
    s->a = uint8_t(s->a - 0x60);
  }
  if ((s->a & 0xF) > 9 || !s->h) s->a = uint8_t(s->a - 6);
  setZN(s, s->a);
}

// The opcode has already been fetched, and operand bytes are consumed from pc as each case needs
// them. An opcode without a case changes nothing but the cycle count run_instruction set.
[[gnu::always_inline]] inline void spc_doOpcode(Spc *s, uint8_t opcode) {
  switch (opcode) {
    // ALU group: columns 4-9 of rows 0-B
    case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09:
    case 0x14: case 0x15: case 0x16: case 0x17: case 0x18: case 0x19:
      aluGroup<AluOp::kOr>(s, opcode); break;
    case 0x24: case 0x25: case 0x26: case 0x27: case 0x28: case 0x29:
    case 0x34: case 0x35: case 0x36: case 0x37: case 0x38: case 0x39:
      aluGroup<AluOp::kAnd>(s, opcode); break;
    case 0x44: case 0x45: case 0x46: case 0x47: case 0x48: case 0x49:
    case 0x54: case 0x55: case 0x56: case 0x57: case 0x58: case 0x59:
      aluGroup<AluOp::kEor>(s, opcode); break;
    case 0x64: case 0x65: case 0x66: case 0x67: case 0x68: case 0x69:
    case 0x74: case 0x75: case 0x76: case 0x77: case 0x78: case 0x79:
      aluGroup<AluOp::kCmp>(s, opcode); break;
    case 0x84: case 0x85: case 0x86: case 0x87: case 0x88: case 0x89:
    case 0x94: case 0x95: case 0x96: case 0x97: case 0x98: case 0x99:
      aluGroup<AluOp::kAdc>(s, opcode); break;
    case 0xA4: case 0xA5: case 0xA6: case 0xA7: case 0xA8: case 0xA9:
    case 0xB4: case 0xB5: case 0xB6: case 0xB7: case 0xB8: case 0xB9:
      aluGroup<AluOp::kSbc>(s, opcode); break;

    // Column 0: flag instructions and conditional branches
    case 0x00: break;  // NOP
    case 0x20: s->p = 0; break;  // CLRP
    case 0x40: s->p = 1; break;  // SETP
    case 0x60: s->c = 0; break;  // CLRC
    case 0x80: s->c = 1; break;  // SETC
    case 0xA0: s->i = 1; break;  // EI
    case 0xC0: s->i = 0; break;  // DI
    case 0xE0: s->v = 0; s->h = 0; break;  // CLRV
    case 0x10: branch(s, condition_holds(s, 0x10)); break;  // BPL
    case 0x30: branch(s, condition_holds(s, 0x30)); break;  // BMI
    case 0x50: branch(s, condition_holds(s, 0x50)); break;  // BVC
    case 0x70: branch(s, condition_holds(s, 0x70)); break;  // BVS
    case 0x90: branch(s, condition_holds(s, 0x90)); break;  // BCC
    case 0xB0: branch(s, condition_holds(s, 0xB0)); break;  // BCS
    case 0xD0: branch(s, condition_holds(s, 0xD0)); break;  // BNE
    case 0xF0: branch(s, condition_holds(s, 0xF0)); break;  // BEQ

    // Column 1: TCALL n
    case 0x01: case 0x11: case 0x21: case 0x31: case 0x41: case 0x51: case 0x61: case 0x71:
    case 0x81: case 0x91: case 0xA1: case 0xB1: case 0xC1: case 0xD1: case 0xE1: case 0xF1:
      // opcode >> 4 is n; for example $31 reads the vector at $FFDE - 6.
      call(s, readWord(s, uint16_t(kTcallVectorTop - 2 * (opcode >> 4))));
      break;

    // Column 2: SET1 / CLR1 dp.bit (bit = row / 2)
    case 0x02: case 0x22: case 0x42: case 0x62: case 0x82: case 0xA2: case 0xC2: case 0xE2: {
      // The bit number is opcode >> 5; for example $42 sets bit 2 and $52 clears bit 2.
      const uint16_t address = adrDp(s);
      wr(s, address, uint8_t(rd(s, address) | 1 << (opcode >> 5)));
      break;
    }
    case 0x12: case 0x32: case 0x52: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2: {
      const uint16_t address = adrDp(s);
      wr(s, address, uint8_t(rd(s, address) & ~(1 << (opcode >> 5))));
      break;
    }

    // Column 3: BBS / BBC dp.bit, rel (the byte is read before the displacement)
    case 0x03: case 0x23: case 0x43: case 0x63: case 0x83: case 0xA3: case 0xC3: case 0xE3: {
      // Operands come in the order dp then displacement, so the tested byte is read before branch
      // fetches the displacement.
      const uint8_t value = rd(s, adrDp(s));
      branch(s, (value >> (opcode >> 5)) & 1);
      break;
    }
    case 0x13: case 0x33: case 0x53: case 0x73: case 0x93: case 0xB3: case 0xD3: case 0xF3: {
      const uint8_t value = rd(s, adrDp(s));
      branch(s, !((value >> (opcode >> 5)) & 1));
      break;
    }

    // Moves into memory
    case 0xC4: wr(s, adrDp(s), s->a); break;
    case 0xC5: wr(s, adrAbs(s), s->a); break;
    case 0xC6: wr(s, adrIndX(s), s->a); break;
    case 0xC7: wr(s, adrDpXInd(s), s->a); break;
    case 0xC9: wr(s, adrAbs(s), s->x); break;
    case 0xD4: wr(s, adrDpX(s), s->a); break;
    case 0xD5: wr(s, adrAbsX(s), s->a); break;
    case 0xD6: wr(s, adrAbsY(s), s->a); break;
    case 0xD7: wr(s, adrDpIndY(s), s->a); break;
    case 0xD8: wr(s, adrDp(s), s->x); break;
    case 0xD9: wr(s, adrDpY(s), s->x); break;
    case 0xCB: wr(s, adrDp(s), s->y); break;
    case 0xDB: wr(s, adrDpX(s), s->y); break;
    case 0xCC: wr(s, adrAbs(s), s->y); break;
    // X steps after the store, so repeated use walks forward through the direct page.
    case 0xAF: wr(s, adrIndX(s), s->a); ++s->x; break;  // MOV (X)+, A
    case 0x8F: {  // MOV dp, #imm
      // The immediate precedes the dp offset in the byte stream, so it is fetched first.
      const uint8_t value = fetch(s);
      wr(s, adrDp(s), value);
      break;
    }
    case 0xFA: {  // MOV dp, dp
      // The source offset comes first in the stream and is read before the destination offset is
      // fetched.
      const uint8_t value = rd(s, adrDp(s));
      wr(s, adrDp(s), value);
      break;
    }

    // Loads into registers
    case 0xE4: load(s, s->a, rd(s, adrDp(s))); break;
    case 0xE5: load(s, s->a, rd(s, adrAbs(s))); break;
    case 0xE6: load(s, s->a, rd(s, adrIndX(s))); break;
    case 0xE7: load(s, s->a, rd(s, adrDpXInd(s))); break;
    case 0xE8: load(s, s->a, fetch(s)); break;
    case 0xF4: load(s, s->a, rd(s, adrDpX(s))); break;
    case 0xF5: load(s, s->a, rd(s, adrAbsX(s))); break;
    case 0xF6: load(s, s->a, rd(s, adrAbsY(s))); break;
    case 0xF7: load(s, s->a, rd(s, adrDpIndY(s))); break;
    case 0xBF: load(s, s->a, rd(s, adrIndX(s))); ++s->x; break;  // MOV A, (X)+
    case 0xE9: load(s, s->x, rd(s, adrAbs(s))); break;
    case 0xF8: load(s, s->x, rd(s, adrDp(s))); break;
    case 0xF9: load(s, s->x, rd(s, adrDpY(s))); break;
    case 0xCD: load(s, s->x, fetch(s)); break;
    case 0xEB: load(s, s->y, rd(s, adrDp(s))); break;
    case 0xEC: load(s, s->y, rd(s, adrAbs(s))); break;
    case 0xFB: load(s, s->y, rd(s, adrDpX(s))); break;
    case 0x8D: load(s, s->y, fetch(s)); break;

    // Register transfers
    case 0x5D: load(s, s->x, s->a); break;   // MOV X, A
    case 0x7D: load(s, s->a, s->x); break;   // MOV A, X
    case 0xDD: load(s, s->a, s->y); break;   // MOV A, Y
    case 0xFD: load(s, s->y, s->a); break;   // MOV Y, A
    case 0x9D: load(s, s->x, s->sp); break;  // MOV X, SP
    // Unlike the other transfers, this one leaves N and Z unchanged.
    case 0xBD: s->sp = s->x; break;          // MOV SP, X

    // Compares of X and Y
    case 0xC8: cmp(s, s->x, fetch(s)); break;
    case 0x3E: cmp(s, s->x, rd(s, adrDp(s))); break;
    case 0x1E: cmp(s, s->x, rd(s, adrAbs(s))); break;
    case 0xAD: cmp(s, s->y, fetch(s)); break;
    case 0x7E: cmp(s, s->y, rd(s, adrDp(s))); break;
    case 0x5E: cmp(s, s->y, rd(s, adrAbs(s))); break;

    // Shifts, rotates, increments and decrements
    case 0x0B: modify<asl>(s, adrDp(s)); break;
    case 0x1B: modify<asl>(s, adrDpX(s)); break;
    case 0x0C: modify<asl>(s, adrAbs(s)); break;
    case 0x1C: s->a = asl(s, s->a); break;
    case 0x2B: modify<rol>(s, adrDp(s)); break;
    case 0x3B: modify<rol>(s, adrDpX(s)); break;
    case 0x2C: modify<rol>(s, adrAbs(s)); break;
    case 0x3C: s->a = rol(s, s->a); break;
    case 0x4B: modify<lsr>(s, adrDp(s)); break;
    case 0x5B: modify<lsr>(s, adrDpX(s)); break;
    case 0x4C: modify<lsr>(s, adrAbs(s)); break;
    case 0x5C: s->a = lsr(s, s->a); break;
    case 0x6B: modify<ror>(s, adrDp(s)); break;
    case 0x7B: modify<ror>(s, adrDpX(s)); break;
    case 0x6C: modify<ror>(s, adrAbs(s)); break;
    case 0x7C: s->a = ror(s, s->a); break;
    case 0x8B: modify<dec>(s, adrDp(s)); break;
    case 0x9B: modify<dec>(s, adrDpX(s)); break;
    case 0x8C: modify<dec>(s, adrAbs(s)); break;
    case 0x9C: s->a = dec(s, s->a); break;
    case 0x1D: s->x = dec(s, s->x); break;
    case 0xDC: s->y = dec(s, s->y); break;
    case 0xAB: modify<inc>(s, adrDp(s)); break;
    case 0xBB: modify<inc>(s, adrDpX(s)); break;
    case 0xAC: modify<inc>(s, adrAbs(s)); break;
    case 0xBC: s->a = inc(s, s->a); break;
    case 0x3D: s->x = inc(s, s->x); break;
    case 0xFC: s->y = inc(s, s->y); break;

    // Word operations on the direct page
    case 0x1A: {  // DECW
      // Example: a word of $0000 becomes $FFFF, giving N=1 and Z=0; C, V and H are untouched.
      const uint8_t offset = fetch(s);
      const uint16_t value = uint16_t(readDpWord(s, offset) - 1);
      writeDpWord(s, offset, value);
      setZN16(s, value);
      break;
    }
    case 0x3A: {  // INCW
      const uint8_t offset = fetch(s);
      const uint16_t value = uint16_t(readDpWord(s, offset) + 1);
      writeDpWord(s, offset, value);
      setZN16(s, value);
      break;
    }
    case 0x5A: {  // CMPW YA, dp
      // Only C, N and Z change; V and H keep their values.
      const uint16_t operand = readDpWord(s, fetch(s));
      s->c = ya(s) >= operand;
      setZN16(s, uint16_t(ya(s) - operand));
      break;
    }
    case 0x7A: setYa(s, addWord(s, ya(s), readDpWord(s, fetch(s)), 0)); break;  // ADDW
    // Complementing the operand and feeding a carry of 1 yields YA minus the operand; C=1 then
    // means no borrow.
    case 0x9A: setYa(s, addWord(s, ya(s), uint16_t(~readDpWord(s, fetch(s))), 1)); break;  // SUBW
    case 0xBA: {  // MOVW YA, dp
      setYa(s, readDpWord(s, fetch(s)));
      setZN16(s, ya(s));
      break;
    }
    case 0xDA: writeDpWord(s, fetch(s), ya(s)); break;  // MOVW dp, YA

    // Multiply, divide, decimal adjust, nibble exchange
    case 0xCF: {  // MUL YA
      // N and Z come from the high byte in Y only. Example: $10 * $20 = $0200 gives Y=$02, A=$00
      // and Z=0.
      setYa(s, uint16_t(s->y * s->a));
      setZN(s, s->y);
      break;
    }
    case 0x9E: divide(s); break;
    case 0xDF: decimalAdjustAdd(s); break;
    case 0xBE: decimalAdjustSubtract(s); break;
    // Example: A=$A5 becomes $5A.
    case 0x9F: load(s, s->a, uint8_t(s->a >> 4 | s->a << 4)); break;  // XCN

    // Absolute bit operations
    case 0x0A: { const MemBit m = fetchMemBit(s); s->c |= readBit(s, m); break; }   // OR1 C, m.b
    case 0x2A: { const MemBit m = fetchMemBit(s); s->c |= !readBit(s, m); break; }  // OR1 C, /m.b
    case 0x4A: { const MemBit m = fetchMemBit(s); s->c &= readBit(s, m); break; }   // AND1 C, m.b
    case 0x6A: { const MemBit m = fetchMemBit(s); s->c &= !readBit(s, m); break; }  // AND1 C, /m.b
    case 0x8A: { const MemBit m = fetchMemBit(s); s->c ^= readBit(s, m); break; }   // EOR1 C, m.b
    case 0xAA: { const MemBit m = fetchMemBit(s); s->c = readBit(s, m); break; }    // MOV1 C, m.b
    case 0xCA: {  // MOV1 m.b, C
      const MemBit m = fetchMemBit(s);
      const uint8_t value = rd(s, m.address);
      // Only the selected bit is replaced by C; the other seven bits are written back as read.
      wr(s, m.address, uint8_t((value & ~(1 << m.bit)) | s->c << m.bit));
      break;
    }
    case 0xEA: {  // NOT1 m.b
      const MemBit m = fetchMemBit(s);
      wr(s, m.address, uint8_t(rd(s, m.address) ^ 1 << m.bit));
      break;
    }

    // Test-and-set / test-and-clear against A
    case 0x0E: case 0x4E: {
      // N and Z reflect A minus the original byte. $0E then sets A's bits in memory and $4E clears
      // them.
      const uint16_t address = adrAbs(s);
      const uint8_t value = rd(s, address);
      setZN(s, uint8_t(s->a - value));
      wr(s, address, opcode == 0x0E ? uint8_t(value | s->a) : uint8_t(value & ~s->a));
      break;
    }

    // Compare-and-branch and decrement-and-branch
    case 0x2E: {  // CBNE dp, rel
      // The branch is taken when A differs from the byte; no flags change.
      const uint8_t value = rd(s, adrDp(s));
      branch(s, s->a != value);
      break;
    }
    case 0xDE: {  // CBNE dp+X, rel
      const uint8_t value = rd(s, adrDpX(s));
      branch(s, s->a != value);
      break;
    }
    case 0x6E: {  // DBNZ dp, rel
      // The decrement is written back before the branch test. A byte of $01 becomes $00 and falls
      // through, while $00 becomes $FF and branches.
      const uint16_t address = adrDp(s);
      const uint8_t value = uint8_t(rd(s, address) - 1);
      wr(s, address, value);
      branch(s, value != 0);
      break;
    }
    case 0xFE: branch(s, --s->y != 0); break;  // DBNZ Y, rel

    // Jumps, calls and returns
    case 0x2F: {  // BRA: unconditional, so its table count is the whole cost
      const int8_t displacement = int8_t(fetch(s));
      jumpRelative(s, displacement);
      break;
    }
    case 0x5F: s->pc = adrAbs(s); break;                    // JMP !abs
    // X is added to the operand address, not to the target, and the jump goes to the word stored
    // there.
    case 0x1F: s->pc = readWord(s, adrAbsX(s)); break;      // JMP [!abs+X]
    case 0x3F: call(s, adrAbs(s)); break;                   // CALL
    // The target always lies in page $FF: the operand byte $20 jumps to $FF20.
    case 0x4F: call(s, uint16_t(0xFF00 | fetch(s))); break;  // PCALL
    case 0x6F: popPc(s); break;                             // RET
    // Pops in the reverse of BRK's push order: the PSW first, then pc.
    case 0x7F: spc_setPsw(s, pop(s)); popPc(s); break;      // RETI
    case 0x0F:                                              // BRK
      // Vectors through the same word as TCALL 0 after pushing pc and then the PSW.
      pushPc(s);
      push(s, spc_psw(s));
      s->b = 1;
      s->i = 0;
      s->pc = readWord(s, kTcallVectorTop);
      break;

    // Stack
    case 0x0D: push(s, spc_psw(s)); break;
    case 0x2D: push(s, s->a); break;
    case 0x4D: push(s, s->x); break;
    case 0x6D: push(s, s->y); break;
    case 0x8E: spc_setPsw(s, pop(s)); break;
    case 0xAE: s->a = pop(s); break;
    case 0xCE: s->x = pop(s); break;
    case 0xEE: s->y = pop(s); break;

    case 0xED: s->c ^= 1; break;  // NOTC
    // run_instruction returns 1 per call from now on; reset and spc_saveload are the only code
    // shown that clears the flag.
    case kOpSleep: case kOpStop: s->stopped = 1; break;
  }
}

}  // namespace

// Packs the flags as NVPBHIZC. Each flag must hold 0 or 1, or it would spill into its neighbours'
// bits.
uint8_t spc_psw(const Spc *s) {
  return uint8_t(s->n << 7 | s->v << 6 | s->p << 5 | s->b << 4 | s->h << 3 | s->i << 2 | s->z << 1 | s->c);
}

void spc_setPsw(Spc *s, uint8_t psw) {
  s->n = (psw >> 7) & 1;
  s->v = (psw >> 6) & 1;
  s->p = (psw >> 5) & 1;
  s->b = (psw >> 4) & 1;
  s->h = (psw >> 3) & 1;
  s->i = (psw >> 2) & 1;
  s->z = (psw >> 1) & 1;
  s->c = psw & 1;
}

// Applies a value that was read outside this file to the register or flags for a few load and
// compare opcodes, touching neither pc nor the bus; any other opcode is ignored. $78 compares the
// memory byte against the immediate.
void spc_applyRead(Spc *s, uint8_t opcode, uint8_t value, uint8_t immediate) {
  switch (opcode) {
    case 0xE4: case 0xE5: load(s, s->a, value); break;
    case 0xF8: case 0xE9: load(s, s->x, value); break;
    case 0xEB: case 0xEC: load(s, s->y, value); break;
    case 0x64: case 0x65: cmp(s, s->a, value); break;
    case 0x3E: case 0x1E: cmp(s, s->x, value); break;
    case 0x7E: case 0x5E: cmp(s, s->y, value); break;
    case 0x78: cmp(s, value, immediate); break;  // memory minus the immediate
    default: break;
  }
}

// Uses the same flag and bit 5 rule as the executed branches, so it is meaningful only for the
// $10-$F0 conditional opcodes.
bool spc_branchTaken(const Spc *spc, uint8_t opcode) { return condition_holds(spc, opcode); }

// Same reads, flags and write as the in-switch ADC and SBC memory forms, with the source read
// before the destination.
void spc_adcm(Spc *spc, uint16_t destination, uint16_t source) { aluMemory<AluOp::kAdc>(spc, destination, source); }

void spc_sbcm(Spc *spc, uint16_t destination, uint16_t source) { aluMemory<AluOp::kSbc>(spc, destination, source); }

// Returns null if allocation fails. All registers and flags start at zero, and pc stays 0 until
// spc_reset reads the vector.
Spc *spc_init(Apu *apu) {
  Spc *spc = new (std::nothrow) Spc{};
  if (spc) spc->apu = apu;
  return spc;
}

void spc_free(Spc *spc) { delete spc; }

// Value-initialises every field except the Apu pointer. The reset vector is read through the sound
// bus, so the Apu must already be usable.
void spc_reset(Spc *spc) {
  Apu *apu = spc->apu;
  *spc = Spc{};
  spc->apu = apu;
  spc->pc = readWord(spc, 0xFFFE);
}

namespace {

// Returns the clocks the instruction took. A stopped CPU costs 1 clock and fetches nothing, and pc
// is captured before the fetch advances it.
[[gnu::always_inline]] inline int run_instruction(Spc *spc, bool tracing) {
  if (spc->stopped) return 1;
  const uint16_t pc = spc->pc;
  const uint8_t opcode = fetch(spc);
  if (tracing) s_trace[s_traceCount++ % kTraceEntries] = {pc, opcode};
  // Seeding the count before dispatch lets branch add its 2 clocks on top of the table cost.
  spc->cyclesUsed = kCyclesPerOpcode[opcode];
  spc_doOpcode(spc, opcode);
  if (tracing && spc->stopped) trace_dump_halt(pc, opcode);
  return spc->cyclesUsed;
}

}  // namespace

int spc_runOpcode(Spc *spc) { return run_instruction(spc, trace_enabled()); }

bool spc_tracing() { return trace_enabled(); }

// Before each instruction *clock is set to its start time, so bus accesses during it can see that
// time. The return value is the time after the last instruction and can pass limit. Example: with
// next=100 and limit=104, a 3-clock and then a 2-clock instruction leave *clock=103 and return
// 105. If next is already at or past limit, nothing runs and *clock is left untouched.
uint64_t spc_runUntil(Spc *spc, uint64_t *clock, uint64_t next, uint64_t limit) {
  if (next >= limit) return next;
  const bool tracing = trace_enabled();
  do {
    *clock = next;
    next += run_instruction(spc, tracing);
  } while (next < limit);
  return next;
}

void spc_saveload(Spc *spc, SaveLoadStream *stream) {
  // One routine serves both directions: the block is filled from the current state, transfer
  // either writes it out or overwrites it, and the fields are then copied back from it, which
  // leaves the same values after a save.
  uint8_t block[kSpcSaveBlockSize] = {spc->a,   spc->x, spc->y, spc->sp, uint8_t(spc->pc), uint8_t(spc->pc >> 8),
                                      spc->c,   spc->z, spc->v, spc->n,  spc->i,           spc->h,
                                      spc->p,   spc->b, spc->stopped};
  stream->transfer(stream, block, sizeof block);
  spc->a = block[0];
  spc->x = block[1];
  spc->y = block[2];
  spc->sp = block[3];
  spc->pc = uint16_t(block[4] | block[5] << 8);
  // Flags are single bits in the PSW: a damaged byte must not leak into its neighbours.
  uint8_t *flags[] = {&spc->c, &spc->z, &spc->v, &spc->n, &spc->i, &spc->h, &spc->p, &spc->b, &spc->stopped};
  // Any nonzero byte becomes 1; for example a stored $02 loads as 1.
  for (size_t k = 0; k < std::size(flags); ++k) *flags[k] = block[6 + k] != 0;
}
