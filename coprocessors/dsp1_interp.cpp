// The uPD77C25 instruction set: 24-bit OP, RT, JP and LD words, one per DSP
// cycle, over the record's registers.
#include <cstring>

#include "coprocessors/dsp1_internal.h"

namespace {

// Values match the 4-bit source field (instruction bits 4 to 7) read in dsp1_op. kSrcDr raises
// RQM, while kSrcDrQuiet reads the same register without that effect.
enum Source : uint8_t {
  kSrcTrb, kSrcA, kSrcB, kSrcTr, kSrcDp, kSrcRp, kSrcRom, kSrcSaturation,
  kSrcDr, kSrcDrQuiet, kSrcSr, kSrcSi, kSrcSiAlias, kSrcK, kSrcL, kSrcRam,
};

// Values match the 4-bit destination field (instruction bits 0 to 3) used by OP, RT and LD words.
enum Destination : uint8_t {
  kDstNone, kDstA, kDstB, kDstTr, kDstDp, kDstRp, kDstDr, kDstSr,
  kDstSo, kDstSoAlias, kDstK, kDstKRom, kDstLRam, kDstL, kDstTrb, kDstRam,
};

// The data ROM is indexed by the low 10 bits of RP, and the data RAM by the low 8 bits of DP. Any
// source not listed above reads RAM.
uint16_t readSource(Dsp1 *d, unsigned source) {
  switch (source) {
    case kSrcTrb: return d->trb;
    case kSrcA: return d->a;
    case kSrcB: return d->b;
    case kSrcTr: return d->tr;
    case kSrcDp: return d->dp;
    case kSrcRp: return d->rp;
    case kSrcRom: return d->dataRom[d->rp & 0x3FF];
    // Gives the saturated value for A's S1 sign: 0x7FFF when S1 is set, 0x8000 when it is clear.
    case kSrcSaturation: return d->flagsA.s1 ? 0x7FFF : 0x8000;
    case kSrcDr:
      // Reading DR through this source raises RQM; this is the handshake towards the host.
      d->sr.rqm = 1;
      return d->dr;
    case kSrcDrQuiet: return d->dr;
    case kSrcSr: return dsp1_status_pack(d);
    case kSrcSi:
    case kSrcSiAlias: return d->si;
    case kSrcK: return static_cast<uint16_t>(d->k);
    case kSrcL: return static_cast<uint16_t>(d->l);
    default: return d->dataRam[d->dp & 0xFF];
  }
}

void writeStatus(Dsp1 *d, uint16_t value) {
  // Keeps bits 0x907C of the current packed status and takes bits 0x6F83 from the value, so RQM is
  // never changed here. DRS is re-read from the packed form, which clears it whenever DRC was
  // already set; bits 2 to 6 are dropped.
  const unsigned s = (dsp1_status_pack(d) & 0x907C) | (value & 0x6F83);
  d->sr.p0 = s & 1;
  d->sr.p1 = s >> 1 & 1;
  d->sr.ei = s >> 7 & 1;
  d->sr.sic = s >> 8 & 1;
  d->sr.soc = s >> 9 & 1;
  d->sr.drc = s >> 10 & 1;
  d->sr.dma = s >> 11 & 1;
  d->sr.drs = s >> 12 & 1;
  d->sr.usf0 = s >> 13 & 1;
  d->sr.usf1 = s >> 14 & 1;
}

void writeDestination(Dsp1 *d, uint16_t value, unsigned destination) {
  switch (destination) {
    case kDstNone: break;
    case kDstA: d->a = value; break;
    case kDstB: d->b = value; break;
    case kDstTr: d->tr = value; break;
    case kDstDp: d->dp = value & 0xFF; break;
    case kDstRp: d->rp = value & 0x3FF; break;
    case kDstDr:
      d->dr = value;
      // Writing DR raises RQM for the host.
      d->sr.rqm = 1;
      break;
    case kDstSr: writeStatus(d, value); break;
    case kDstSo:
    case kDstSoAlias: d->so = value; break;
    case kDstK: d->k = static_cast<int16_t>(value); break;
    // Loads K from the bus and L from the data ROM at RP; kDstLRam loads L from the bus and K from
    // RAM at DP with bit 6 forced, so DP 0x05 reads RAM 0x45 and DP 0x85 reads 0xC5.
    case kDstKRom:
      d->k = static_cast<int16_t>(value);
      d->l = static_cast<int16_t>(d->dataRom[d->rp & 0x3FF]);
      break;
    case kDstLRam:
      d->l = static_cast<int16_t>(value);
      d->k = static_cast<int16_t>(d->dataRam[(d->dp & 0xFF) | 0x40]);
      break;
    case kDstL: d->l = static_cast<int16_t>(value); break;
    case kDstTrb: d->trb = value; break;
    default: d->dataRam[d->dp & 0xFF] = value; break;
  }
}

// Values match instruction bits 16 to 19; kAluNone skips the ALU entirely in dsp1_op.
enum AluOp : uint8_t {
  kAluNone, kAluOr, kAluAnd, kAluXor, kAluSub, kAluAdd, kAluSbb, kAluAdc,
  kAluDec, kAluInc, kAluCmp, kAluShr1, kAluShl1, kAluShl2, kAluShl4, kAluXchg,
};

// Bit 15 picks accumulator A or B, and bits 20 and 21 pick P from RAM[DP], the bus value, M or N.
// The carry input of SBB, ADC and SHL1 is taken from the other accumulator's C flag.
void runAlu(Dsp1 *d, unsigned op, unsigned pSelect, bool onB, uint16_t idb) {
  uint16_t &q = onB ? d->b : d->a;
  Dsp1Flags &f = onB ? d->flagsB : d->flagsA;
  const unsigned otherCarry = onB ? d->flagsA.c : d->flagsB.c;
  unsigned p;
  switch (pSelect) {
    case 0: p = d->dataRam[d->dp & 0xFF]; break;
    case 1: p = idb; break;
    case 2: p = static_cast<uint16_t>(d->m); break;
    default: p = static_cast<uint16_t>(d->n); break;
  }
  const unsigned oldOv1 = f.ov1;
  unsigned r = 0;
  unsigned carry = 0;
  bool arithmetic = false;
  bool subtract = false;
  switch (op) {
    case kAluOr: r = q | p; break;
    case kAluAnd: r = q & p; break;
    case kAluXor: r = q ^ p; break;
    case kAluSub: r = q - p; arithmetic = subtract = true; break;
    case kAluAdd: r = q + p; arithmetic = true; break;
    case kAluSbb: r = q - p - otherCarry; arithmetic = subtract = true; break;
    case kAluAdc: r = q + p + otherCarry; arithmetic = true; break;
    case kAluDec: p = 1; r = q - 1; arithmetic = subtract = true; break;
    case kAluInc: p = 1; r = q + 1; arithmetic = true; break;
    case kAluCmp: r = ~q; break;
    // SHR1 is arithmetic, keeping the sign bit; C receives the bit shifted out.
    case kAluShr1: r = (q >> 1) | (q & 0x8000); carry = q & 1; break;
    case kAluShl1: r = (q << 1) | otherCarry; carry = q >> 15; break;
    // SHL2 and SHL4 fill the vacated low bits with ones, and Z is forced to 0 for them.
    case kAluShl2: r = (q << 2) | 3; break;
    case kAluShl4: r = (q << 4) | 15; break;
    default: r = static_cast<uint16_t>(q << 8 | q >> 8); break;
  }
  r &= 0xFFFF;
  f.z = op == kAluShl2 || op == kAluShl4 ? 0 : r == 0;
  f.s0 = r >> 15;
  // S1 follows the new sign only while OV1 was clear before this operation.
  if (!oldOv1) f.s1 = f.s0;
  if (arithmetic) {
    // Bit 15 of overflow is the signed overflow, and XOR with p, q and r turns it into the carry
    // or borrow out. For example, 0x7FFF + 1 gives r = 0x8000, overflow = 0x8001, so OV0 = 1 and C
    // = 0.
    const unsigned overflow = subtract ? (q ^ p) & (q ^ r) : (q ^ r) & (p ^ r);
    f.ov0 = overflow >> 15 & 1;
    f.c = (overflow ^ p ^ q ^ r) >> 15 & 1;
    // A second overflow while OV1 is already set leaves OV1 set only when S1 equals the new sign;
    // otherwise OV1 is the OR of the old OV1 and the new OV0.
    f.ov1 = f.ov0 && oldOv1 ? f.s1 == f.s0 : (oldOv1 | f.ov0);
  } else {
    f.ov0 = f.ov1 = 0;
    f.c = carry;
  }
  q = static_cast<uint16_t>(r);
}

// condition is the 9-bit field from instruction bits 13 to 21. The 0x100, 0x101, 0x140 and 0x141
// codes always jump, and codes not listed never do. RQM tests use its value from before the
// instruction.
bool jumpTaken(const Dsp1 *d, unsigned condition, unsigned rqmBefore) {
  switch (condition) {
    case 0x080: return !d->flagsA.c;
    case 0x082: return d->flagsA.c;
    case 0x084: return !d->flagsB.c;
    case 0x086: return d->flagsB.c;
    case 0x088: return !d->flagsA.z;
    case 0x08A: return d->flagsA.z;
    case 0x08C: return !d->flagsB.z;
    case 0x08E: return d->flagsB.z;
    case 0x090: return !d->flagsA.ov0;
    case 0x092: return d->flagsA.ov0;
    case 0x094: return !d->flagsB.ov0;
    case 0x096: return d->flagsB.ov0;
    case 0x098: return !d->flagsA.ov1;
    case 0x09A: return d->flagsA.ov1;
    case 0x09C: return !d->flagsB.ov1;
    case 0x09E: return d->flagsB.ov1;
    case 0x0A0: return !d->flagsA.s0;
    case 0x0A2: return d->flagsA.s0;
    case 0x0A4: return !d->flagsB.s0;
    case 0x0A6: return d->flagsB.s0;
    case 0x0A8: return !d->flagsA.s1;
    case 0x0AA: return d->flagsA.s1;
    case 0x0AC: return !d->flagsB.s1;
    case 0x0AE: return d->flagsB.s1;
    case 0x0B0: return (d->dp & 15) == 0;
    case 0x0B1: return (d->dp & 15) != 0;
    case 0x0B2: return (d->dp & 15) == 15;
    case 0x0B3: return (d->dp & 15) != 15;
    case 0x0B4: return !d->sr.siack;
    case 0x0B6: return d->sr.siack;
    case 0x0B8: return !d->sr.soack;
    case 0x0BA: return d->sr.soack;
    case 0x0BC: return !rqmBefore;
    case 0x0BE: return rqmBefore;
    case 0x100:
    case 0x101:
    case 0x140:
    case 0x141: return true;
    default: return false;
  }
}

void jump(Dsp1 *d, uint32_t instruction, unsigned rqmBefore) {
  const unsigned condition = instruction >> 13 & 0x1FF;
  // Condition 0 jumps to the low 11 bits of SO.
  if (condition == 0) {  // JMPSO
    d->pc = d->so & 0x7FF;
    return;
  }
  if (!jumpTaken(d, condition, rqmBefore)) return;
  // Codes from 0x140 up push PC, which dsp1_step has already advanced, onto the 16-entry stack; SP
  // wraps, so a 17th push overwrites the oldest entry.
  if (condition >= 0x140) {
    d->stack[d->sp & 15] = d->pc;
    d->sp = (d->sp + 1) & 15;
  }
  // The target is instruction bits 2 to 12.
  d->pc = instruction >> 2 & 0x7FF;
}

}  // namespace

uint16_t dsp1_status_pack(const Dsp1 *d) {
  const Dsp1Status &s = d->sr;
  // DRS appears in bit 12 only while DRC is clear.
  return static_cast<uint16_t>(s.rqm << 15 | s.usf1 << 14 | s.usf0 << 13 | (s.drc ? 0 : s.drs << 12) | s.dma << 11 |
                               s.drc << 10 | s.soc << 9 | s.sic << 8 | s.ei << 7 | s.p1 << 1 | s.p0);
}

// The source is read before the ALU runs, and the destination is written afterwards, so an OP with
// destination A or B overwrites that accumulator's ALU result with the bus value.
void dsp1_op(Dsp1 *d, uint32_t instruction) {
  const unsigned destination = instruction & 15;
  const uint16_t idb = readSource(d, instruction >> 4 & 15);
  const unsigned op = instruction >> 16 & 15;
  if (op != kAluNone) runAlu(d, op, instruction >> 20 & 3, instruction >> 15 & 1, idb);
  writeDestination(d, idb, destination);
  if (destination != kDstDp) {
    unsigned low = d->dp & 15;
    // Bits 13 and 14 step the low nibble of DP, and bits 9 to 12 XOR its high nibble. For example,
    // DP 0x3F with an increment and an XOR field of 1 becomes 0x20. All of this is skipped when DP
    // is the destination.
    switch (instruction >> 13 & 3) {
      case 1: low = (low + 1) & 15; break;
      case 2: low = (low - 1) & 15; break;
      case 3: low = 0; break;
      default: break;
    }
    d->dp = ((d->dp & 0xF0) | low) ^ ((instruction >> 9 & 15) << 4);
    d->dp &= 0xFF;
  }
  // Bit 8 decrements RP modulo 0x400, unless RP was just written.
  if (destination != kDstRp && (instruction >> 8 & 1)) d->rp = (d->rp - 1) & 0x3FF;
}

void dsp1_step(Dsp1 *d) {
  const unsigned rqmBefore = d->sr.rqm;
  // PC is advanced before execution, so calls push the next address and RT returns there. Bits 22
  // and 23 select OP, RT, JP or LD.
  const uint32_t instruction = d->programRom[d->pc & 0x7FF];
  d->pc = (d->pc + 1) & 0x7FF;
  switch (instruction >> 22 & 3) {
    case 0:
      dsp1_op(d, instruction);
      break;
    case 1:
      dsp1_op(d, instruction);
      d->sp = (d->sp - 1) & 15;
      d->pc = d->stack[d->sp] & 0x7FF;
      break;
    case 2:
      jump(d, instruction, rqmBefore);
      break;
    default:
      // LD writes the 16-bit immediate from bits 6 to 21; it leaves the ALU, DP and RP alone.
      writeDestination(d, static_cast<uint16_t>(instruction >> 6), instruction & 15);
      break;
  }
  ++d->instructionsExecuted;
  // The multiplier runs after every instruction on the current K and L. For example, K = L =
  // 0x4000 gives a product of 0x10000000, so M = 0x2000 and N = 0x0000.
  const int32_t product = int32_t{d->k} * d->l;
  d->m = static_cast<int16_t>(product >> 15);
  d->n = static_cast<int16_t>(static_cast<uint32_t>(product) << 1);
  // Trace only when RQM went from low to high during this instruction.
  if (!rqmBefore && d->sr.rqm && dsp1_timing_trace_enabled()) dsp1_trace_rqm_raised(d);
}

// ROM, RAM, counters and the firmware-free model block are left as they are.
void dsp1_clear_processor(Dsp1 *d) {
  std::memset(d->stack, 0, sizeof d->stack);
  d->pc = d->rp = d->dp = 0;
  d->sp = 0;
  d->si = d->so = 0;
  d->k = d->l = d->m = d->n = 0;
  d->a = d->b = d->tr = d->trb = d->dr = 0;
  d->sr = {};
  d->flagsA = {};
  d->flagsB = {};
  d->pendingCycles = 0;
  d->clockRemainder = 0;
  d->lastSyncTime = 0;
}
