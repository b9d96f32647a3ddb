// The GSU core: the clock charge, the opcode fetch through the pipeline and
// the code cache, the ROM and RAM buffers, the instruction set and the
// plotting through the two pixel caches.
#include <algorithm>
#include <cstring>

#include "coprocessors/superfx_internal.h"

namespace {

// superfx_bus_read maps the RAM at banks $70 and $71, so adding RAMBR shifted into the bank byte
// selects one of the two 64 KiB halves.
constexpr uint32_t kRamBase = 0x700000;
constexpr uint32_t kStoppedStepCost = 6;

// --- Memory -----------------------------------------------------------------

void writeRam(SuperFx *fx, uint32_t offset, uint8_t value) {
  // The offset wraps through ramMask; with no RAM the byte is dropped.
  if (fx->ram) fx->ram[offset & fx->ramMask] = value;
}

// Charges whatever is left of a pending ROM fetch before the caller uses romBufferValue; nothing
// is charged when no fetch is pending.
void waitRomBuffer(SuperFx *fx) {
  if (fx->romBufferCountdown) superfx_step_clocks(fx, fx->romBufferCountdown);
}

void waitRamBuffer(SuperFx *fx) {
  if (fx->ramBufferCountdown) superfx_step_clocks(fx, fx->ramBufferCountdown);
}

// A store is queued, not written: any earlier pending write is waited out first, then this byte
// sits in the RAM buffer until superfx_advance_buffers counts its byte cost down to zero and
// commits it.
void storeByte(SuperFx *fx, uint16_t address, uint8_t value) {
  waitRamBuffer(fx);
  fx->ramBufferAddress = address;
  fx->ramBufferValue = value;
  fx->ramBufferCountdown = superfx_byte_cost(fx);
  fx->lastRamAddress = address;
}

// The low byte goes to the given address and the high byte to address ^ 1, with a byte cost
// charged between the two queued writes. For example, $1001 puts the low byte at $1001 and the
// high byte at $1000.
void storeWord(SuperFx *fx, uint16_t address, uint16_t value) {
  storeByte(fx, address, uint8_t(value));
  superfx_step_clocks(fx, superfx_byte_cost(fx));
  fx->ramBufferAddress = uint16_t(address ^ 1);
  fx->ramBufferValue = uint8_t(value >> 8);
  fx->ramBufferCountdown = superfx_byte_cost(fx);
  fx->lastRamAddress = address;
}

// Waiting out the RAM buffer first means a load right after a store sees the stored byte rather
// than the old one.
uint8_t loadByte(SuperFx *fx, uint16_t address) {
  waitRamBuffer(fx);
  fx->lastRamAddress = address;
  return superfx_bus_read(fx, kRamBase + (uint32_t(fx->rambr) << 16) + address);
}

// The same XOR pairing as storeWord applies: $2003 reads its low byte from $2003 and its high byte
// from $2002.
uint16_t loadWord(SuperFx *fx, uint16_t address) {
  const uint8_t low = loadByte(fx, address);
  const uint8_t high = loadByte(fx, uint16_t(address ^ 1));
  fx->lastRamAddress = address;
  return uint16_t(low | high << 8);
}

}  // namespace

uint8_t superfx_read_opcode(SuperFx *fx, uint16_t address) {
  const uint16_t offset = uint16_t(address - fx->cbr);
  if (offset < kSuperFxCacheSize) {
    const uint32_t line = (address & 0x1FF) >> 4;
    if (!fx->lineValid[line]) {
      const uint16_t start = uint16_t(address & 0xFFF0);
      for (uint32_t i = 0; i < 16; ++i) {
        const uint16_t a = uint16_t(start + i);
        superfx_step_clocks(fx, superfx_byte_cost(fx));
        fx->cache[a & 0x1FF] = superfx_bus_read(fx, uint32_t(fx->pbr) << 16 | a);
      }
      fx->lineValid[line] = 1;
    } else {
      superfx_step_clocks(fx, superfx_fast_cost(fx));
    }
    return fx->cache[address & 0x1FF];
  }
  // Outside the cache, banks below $60 are ROM and the rest are RAM. The fetch waits out the
  // matching buffer and then pays one byte cost.
  if (fx->pbr < 0x60)
    waitRomBuffer(fx);
  else
    waitRamBuffer(fx);
  superfx_step_clocks(fx, superfx_byte_cost(fx));
  return superfx_bus_read(fx, uint32_t(fx->pbr) << 16 | address);
}

namespace {

// --- Registers and flags ----------------------------------------------------

uint16_t reg(const SuperFx *fx, uint32_t n) { return fx->r[n].value; }

// The modified mark is read by superfx_step: on R14 it starts a ROM buffer fetch, and on R15 it
// replaces the end-of-step increment.
void setReg(SuperFx *fx, uint32_t n, uint16_t value) {
  fx->r[n].value = value;
  fx->r[n].modified = 1;
}

void setFlag(SuperFx *fx, uint16_t flag, bool on) { fx->sfr = uint16_t(on ? fx->sfr | flag : fx->sfr & ~flag); }

// Only S and Z change here; CY and OV are left as they were.
void setSZ(SuperFx *fx, uint16_t value) {
  setFlag(fx, kSfrS, value & 0x8000);
  setFlag(fx, kSfrZ, value == 0);
}

// Rd = value with S from bit 15 and Z.
void result(SuperFx *fx, uint16_t value) {
  setSZ(fx, value);
  setReg(fx, fx->dreg, value);
}

// Takes the operand byte in the pipeline and fetches the one after it, the
// instruction that comes next.
uint8_t operand(SuperFx *fx) {
  // At this point R15 addresses the operand byte that the pipeline holds. For example, with the
  // opcode at $100, the operand comes from $101, the pipeline is refilled from $102, and the
  // end-of-step increment leaves R15 at $103.
  const uint8_t value = fx->pipeline;
  ++fx->r[15].value;
  fx->nextInstruction = uint32_t(fx->pbr) << 16 | fx->r[15].value;
  fx->pipeline = superfx_read_opcode(fx, fx->r[15].value);
  return value;
}

// The operand is little-endian: the first byte after the opcode is the low half.
uint16_t operandWord(SuperFx *fx) {
  const uint8_t low = operand(fx);
  return uint16_t(low | operand(fx) << 8);
}

// POR bit $04 puts the value's high nibble into COLR's low nibble and wins over bit $08, which
// uses the low nibble. In both cases COLR's high nibble is kept. For example, COLR $A3 with value
// $5C becomes $A5 under bit $04.
void applyColour(SuperFx *fx, uint8_t value) {
  if (fx->por & 0x04)
    fx->colr = uint8_t((fx->colr & 0xF0) | (value >> 4));
  else if (fx->por & 0x08)
    fx->colr = uint8_t((fx->colr & 0xF0) | (value & 0x0F));
  else
    fx->colr = value;
}

// This is only reached for opcodes $05 to $0F, because execute handles $00 to $04 itself; $0F
// falls to the default and takes the branch on OV set.
bool branchTaken(const SuperFx *fx, uint8_t opcode) {
  const uint16_t f = fx->sfr;
  const bool s = f & kSfrS, ov = f & kSfrOv, z = f & kSfrZ, cy = f & kSfrCy;
  switch (opcode) {
    case 0x05: return true;
    case 0x06: return s == ov;
    case 0x07: return s != ov;
    case 0x08: return !z;
    case 0x09: return z;
    case 0x0A: return !s;
    case 0x0B: return s;
    case 0x0C: return !cy;
    case 0x0D: return cy;
    case 0x0E: return !ov;
    default: return ov;
  }
}

// --- Plotting ---------------------------------------------------------------

uint32_t bitsPerPixel(const SuperFx *fx) {
  // The low two bits of SCMR pick the depth: 0 gives 2 planes, 1 and 2 give 4, and 3 gives 8.
  static constexpr uint32_t kBpp[4] = {2, 4, 4, 8};
  return kBpp[fx->scmr & 3];
}

// The pixel's byte in bitplane 0, as an offset from $70:0000.
uint32_t pixelOffset(const SuperFx *fx, uint32_t x, uint32_t y) {
  // SCMR bit 5 becomes bit 1 and bit 2 becomes bit 0, so $20 gives mode 2. Mode 3, or POR bit $10,
  // interleaves x and y into the character number; otherwise characters run down columns of 16, 20
  // or 24. For example, in mode 0 with 4 planes, (20, 10) is character 1 + 2 × 16 = 33, at byte 33
  // × 32 + 2 × 2 = 1060 past the screen base.
  const uint32_t heightMode = (fx->scmr >> 4 & 2) | (fx->scmr >> 2 & 1);
  uint32_t cn;
  if ((fx->por & 0x10) || heightMode == 3) {
    cn = ((y & 0x80) << 2) | ((x & 0x80) << 1) | ((y & 0x78) << 1) | ((x & 0x78) >> 3);
  } else {
    static constexpr uint32_t kColumnChars[3] = {16, 20, 24};
    cn = (y >> 3) + (x >> 3) * kColumnChars[heightMode];
  }
  return uint32_t(fx->scbr) * 1024 + cn * bitsPerPixel(fx) * 8 + (y & 7) * 2;
}

// Planes come in pairs of adjacent bytes, with each pair 16 bytes after the last: plane 0 is at
// +0, 1 at +1, 2 at +16, 3 at +17, and so on.
uint32_t planeOffset(uint32_t plane) { return (plane & 1) + (plane >> 1) * 16; }

// Offsets past the RAM's size read as zero bits and are never written.
bool inRam(const SuperFx *fx, uint32_t offset) { return fx->ram && offset < fx->ramSize; }

// A colour of zero is skipped unless POR bit $01 is set. In 8-bit mode the whole byte is tested,
// or its low nibble under POR $08; in other modes the low nibble is tested. Dithering, when not in
// 8-bit mode and POR $02 is set, picks the high nibble on odd x ^ y: $3A gives $03 at (1, 0) and
// $0A at (0, 0).
void plot(SuperFx *fx) {
  const uint8_t x = uint8_t(reg(fx, 1)), y = uint8_t(reg(fx, 2));
  uint8_t k = fx->colr;
  const bool eightBit = (fx->scmr & 3) == 3;
  // The skip test looks at the colour before dithering.
  const bool skipped = !(fx->por & 0x01) && (eightBit ? ((fx->por & 0x08) ? k & 0x0F : k) : k & 0x0F) == 0;
  if (!skipped) {
    if (!eightBit && (fx->por & 0x02)) k = ((x ^ y) & 1) ? uint8_t(k >> 4) : uint8_t(k & 0x0F);
    // The key names a row and an 8-pixel column group, and x = 0 maps to bit 7. A completed group
    // is handed to the secondary cache; a new group pushes the primary cache there. Either way the
    // older secondary is flushed first, so at most two groups are ever pending.
    const uint16_t key = uint16_t(y << 5 | x >> 3);
    const uint32_t bit = 7 - (x & 7);
    SuperFxPixelCache &primary = fx->primary;
    if (key == primary.key) {
      primary.colours[bit] = k;
      primary.mask = uint8_t(primary.mask | 1 << bit);
      if (primary.mask == 0xFF) {
        if (fx->secondary.mask) superfx_flush_pixel(fx, &fx->secondary);
        fx->secondary = primary;
        primary.mask = 0;
      }
    } else {
      if (fx->secondary.mask) superfx_flush_pixel(fx, &fx->secondary);
      fx->secondary = primary;
      primary.key = key;
      primary.colours[bit] = k;
      primary.mask = uint8_t(1 << bit);
    }
  }
  // R1 advances even for a skipped pixel.
  setReg(fx, 1, uint16_t(reg(fx, 1) + 1));
}

// The secondary cache is flushed before the primary because it holds the older plots. Both must
// reach RAM before the read, since superfx_read_pixel reads only RAM.
void rpix(SuperFx *fx) {
  if (fx->secondary.mask) superfx_flush_pixel(fx, &fx->secondary);
  if (fx->primary.mask) superfx_flush_pixel(fx, &fx->primary);
  const uint8_t value = superfx_read_pixel(fx, uint8_t(reg(fx, 1)), uint8_t(reg(fx, 2)), true);
  setFlag(fx, kSfrS, false);
  setFlag(fx, kSfrZ, value == 0);
  setReg(fx, fx->dreg, value);
}

// --- Instructions -----------------------------------------------------------

void stop(SuperFx *fx) {
  // Stopping completes an armed shadow job, which superfx_enhance_after_step then replays. It also
  // turns an armed widescreen snapshot into a re-render request in mode 1. Clearing
  // nextInstruction keeps superfx_step from running hooks until a new instruction is fetched.
  if (fx->shadow && fx->shadow->armed) {
    fx->shadow->armed = 0;
    fx->shadow->jobComplete = 1;
  }
  if (fx->snapshotArmed) {
    fx->snapshotArmed = 0;
    if (fx->enhancementMode == 1) fx->rerenderRequested = 1;
  }
  // CFGR bit 7 masks the interrupt; while it is set, stopping leaves both the line and the status
  // bit alone.
  if (!(fx->cfgr & 0x80)) {
    fx->irqLine = 1;
    fx->sfr |= kSfrIrq;
  }
  superfx_job_stopped(fx);
  fx->pipeline = kSuperFxNop;
  fx->nextInstruction = kSuperFxNoInstruction;
  fx->sfr &= uint16_t(~(kSfrGo | kSfrAlt1 | kSfrAlt2 | kSfrB));
  fx->sreg = fx->dreg = 0;
}

// ALT2 makes n an immediate and ALT1 adds the carry. OV is set when both operands have the same
// sign and the sum's sign differs: $7FFF + 1 gives $8000 with OV set and CY clear.
void add(SuperFx *fx, uint32_t alt, uint32_t n) {
  const uint32_t rs = reg(fx, fx->sreg);
  const uint32_t value = (alt & 2) ? n : reg(fx, n);
  const uint32_t sum = rs + value + ((alt & 1) && (fx->sfr & kSfrCy) ? 1 : 0);
  setFlag(fx, kSfrOv, ~(rs ^ value) & (value ^ sum) & 0x8000);
  setFlag(fx, kSfrCy, sum > 0xFFFF);
  result(fx, uint16_t(sum));
}

// alt 2 subtracts the immediate n, and alt 1 subtracts an extra 1 when CY is clear. alt 3 only
// compares: it sets the flags and writes no register. CY means no borrow, so 3 − 5 leaves $FFFE
// with CY clear.
void subtract(SuperFx *fx, uint32_t alt, uint32_t n) {
  const int32_t rs = reg(fx, fx->sreg);
  const int32_t value = alt == 2 ? int32_t(n) : int32_t(reg(fx, n));
  const int32_t borrow = alt == 1 && !(fx->sfr & kSfrCy) ? 1 : 0;
  const int32_t difference = rs - value - borrow;
  setFlag(fx, kSfrOv, (rs ^ difference) & (rs ^ value) & 0x8000);
  setFlag(fx, kSfrCy, difference >= 0);
  if (alt == 3)
    setSZ(fx, uint16_t(difference));
  else
    result(fx, uint16_t(difference));
}

// Only the low bytes are multiplied: unsigned under ALT1 and signed otherwise. For example, $FF ×
// $02 gives $01FE unsigned and $FFFE signed. Without CFGR bit 5 the step pays an extra fast cost.
void multiply(SuperFx *fx, uint32_t alt, uint32_t n) {
  const uint16_t rs = reg(fx, fx->sreg);
  const uint16_t value = (alt & 2) ? uint16_t(n) : reg(fx, n);
  const uint16_t product = (alt & 1) ? uint16_t(uint8_t(rs) * uint8_t(value))
                                     : uint16_t(int8_t(uint8_t(rs)) * int8_t(uint8_t(value)));
  result(fx, product);
  if (!(fx->cfgr & 0x20)) superfx_step_clocks(fx, superfx_fast_cost(fx));
}

// The signed 16 × 16 product of Rs and R6 puts its high half in Rd, and CY comes from bit 15 of
// the low half. For example, $4000 × $4000 gives $1000 in Rd and 0 in R4. The charge is 3, 6, 7 or
// 14 clocks, chosen by CFGR bit 5 and CLSR.
void fractionalMultiply(SuperFx *fx, bool longForm) {
  const int32_t product = int32_t(int16_t(reg(fx, fx->sreg))) * int32_t(int16_t(reg(fx, 6)));
  const uint16_t high = uint16_t(uint32_t(product) >> 16);
  // LMULT writes R4 first: a destination of R4 keeps the high half.
  if (longForm) setReg(fx, 4, uint16_t(product));
  setReg(fx, fx->dreg, high);
  setFlag(fx, kSfrS, uint32_t(product) & 0x80000000u);
  setFlag(fx, kSfrCy, product & 0x8000);
  setFlag(fx, kSfrZ, high == 0);
  const bool fast = fx->cfgr & 0x20;
  superfx_step_clocks(fx, fast ? (fx->clsr ? 3 : 6) : (fx->clsr ? 7 : 14));
}

// $03 shifts in a zero and $97 shifts in the carry; the rest shift arithmetically, where under
// ALT1 $FFFF gives 0 instead of staying $FFFF. In every form, CY takes Rs bit 0.
void shiftRight(SuperFx *fx, uint8_t opcode, uint32_t alt) {
  const uint16_t rs = reg(fx, fx->sreg);
  uint16_t value;
  if (opcode == 0x03) {
    value = uint16_t(rs >> 1);
  } else if (opcode == 0x97) {
    value = uint16_t((fx->sfr & kSfrCy ? 0x8000 : 0) | rs >> 1);
  } else {
    value = (alt & 1) && rs == 0xFFFF ? 0 : uint16_t(int16_t(rs) >> 1);
  }
  setFlag(fx, kSfrCy, rs & 1);
  result(fx, value);
}

// The byte comes from the ROM buffer after its fetch completes. alt 0 zero-extends it, 1 places it
// in the high byte, 2 places it in the low byte (each keeping the other half of Rs), and 3
// sign-extends it.
void getByte(SuperFx *fx, uint32_t alt) {
  waitRomBuffer(fx);
  const uint8_t b = fx->romBufferValue;
  const uint16_t rs = reg(fx, fx->sreg);
  switch (alt) {
    case 0: setReg(fx, fx->dreg, b); break;
    case 1: setReg(fx, fx->dreg, uint16_t(b << 8 | (rs & 0xFF))); break;
    case 2: setReg(fx, fx->dreg, uint16_t((rs & 0xFF00) | b)); break;
    default: setReg(fx, fx->dreg, uint16_t(int16_t(int8_t(b)))); break;
  }
}

// Executes one opcode; false for the prefixes and branches, which keep the
// prefix state for the next instruction.
bool execute(SuperFx *fx, uint8_t opcode) {
  const uint32_t n = opcode & 15;
  // These are SFR bits 8 and 9: 1 for ALT1, 2 for ALT2 and 3 for both.
  const uint32_t alt = (fx->sfr >> 8) & 3;
  const uint16_t rs = reg(fx, fx->sreg);
  switch (opcode >> 4) {
    case 0x0:
      switch (opcode) {
        case 0x00: stop(fx); return false;
        case 0x01: break;
        case 0x02: {
          // R15 already points past the opcode here. The lines are invalidated only when the
          // 16-byte base actually changes.
          const uint16_t base = uint16_t(reg(fx, 15) & 0xFFF0);
          if (base != fx->cbr) {
            fx->cbr = base;
            superfx_invalidate_cache(fx);
          }
          break;
        }
        case 0x03:
          shiftRight(fx, opcode, alt);
          break;
        case 0x04: {
          const uint16_t value = uint16_t(rs << 1 | (fx->sfr & kSfrCy ? 1 : 0));
          setFlag(fx, kSfrCy, rs & 0x8000);
          result(fx, value);
          break;
        }
        default: {
          // The displacement is added to R15 after the operand fetch, and the pipeline already
          // holds the following byte, which still executes. For example, a branch at $100 with
          // displacement 5 runs the byte at $102 and then continues from $107.
          const int8_t displacement = int8_t(operand(fx));
          if (branchTaken(fx, opcode)) setReg(fx, 15, uint16_t(reg(fx, 15) + displacement));
          return false;
        }
      }
      break;
    case 0x1:
      // Without the B flag this only chooses Rd; after a $2n prefix it copies Rs into Rn.
      if (!(fx->sfr & kSfrB)) {
        fx->dreg = uint8_t(n);
        return false;
      }
      setReg(fx, n, rs);
      break;
    case 0x2:
      fx->sreg = fx->dreg = uint8_t(n);
      fx->sfr |= kSfrB;
      return false;
    case 0x3:
      // $30–$3B store Rs at the address in Rn: a byte under ALT1, otherwise a word.
      if (n < 12) {
        if (alt & 1)
          storeByte(fx, reg(fx, n), uint8_t(rs));
        else
          storeWord(fx, reg(fx, n), rs);
      } else if (n == 12) {
        // The counter in R12 is decremented and sets S and Z; while it is non-zero, R15 jumps to
        // R13.
        const uint16_t count = uint16_t(reg(fx, 12) - 1);
        setSZ(fx, count);
        setReg(fx, 12, count);
        if (count) setReg(fx, 15, reg(fx, 13));
      } else {
        // These prefixes set the alt bits and clear B, so a pending $2n prefix no longer applies.
        fx->sfr = uint16_t((fx->sfr & ~kSfrB) | (n == 13 ? kSfrAlt1 : n == 14 ? kSfrAlt2 : kSfrAlt1 | kSfrAlt2));
        return false;
      }
      break;
    case 0x4:
      if (n < 12) {
        setReg(fx, fx->dreg, (alt & 1) ? loadByte(fx, reg(fx, n)) : loadWord(fx, reg(fx, n)));
      } else if (n == 12) {
        // In the widescreen copy, plots and pixel reads go to the wide buffers instead of RAM.
        if (fx->widePlotting && fx->enhancementMode == 1)
          (alt & 1) ? superfx_wide_rpix(fx) : superfx_wide_plot(fx);
        else
          (alt & 1) ? rpix(fx) : plot(fx);
      } else if (n == 13) {
        // S and Z are tested on Rs before the swap; its bit 7 becomes the result's bit 15.
        setFlag(fx, kSfrS, rs & 0x80);
        setFlag(fx, kSfrZ, rs == 0);
        setReg(fx, fx->dreg, uint16_t(rs << 8 | rs >> 8));
      } else if (n == 14) {
        if (alt & 1)
          fx->por = rs & 0x1F;
        else
          applyColour(fx, uint8_t(rs));
      } else {
        result(fx, uint16_t(~rs));
      }
      break;
    case 0x5: add(fx, alt, n); break;
    case 0x6: subtract(fx, alt, n); break;
    case 0x7:
      if (n == 0) {
        // The result joins the high bytes of R7 and R8, and each flag is set when any of its
        // tested bits is set in either byte.
        const uint16_t merged = uint16_t((reg(fx, 7) & 0xFF00) | reg(fx, 8) >> 8);
        setFlag(fx, kSfrOv, merged & 0xC0C0);
        setFlag(fx, kSfrS, merged & 0x8080);
        setFlag(fx, kSfrCy, merged & 0xE0E0);
        setFlag(fx, kSfrZ, merged & 0xF0F0);
        setReg(fx, fx->dreg, merged);
      } else {
        // ALT1 ANDs with the complement of the operand, and ALT2 makes n an immediate.
        const uint16_t value = (alt & 2) ? uint16_t(n) : reg(fx, n);
        result(fx, uint16_t(rs & ((alt & 1) ? ~value : value)));
      }
      break;
    case 0x8: multiply(fx, alt, n); break;
    case 0x9:
      if (n == 0) {
        // The word is stored back at the last RAM address that a load or store used.
        storeWord(fx, fx->lastRamAddress, rs);
      } else if (n <= 4) {
        // R15 is the address after the opcode, so n = 4 at $200 sets R11 to $205.
        setReg(fx, 11, uint16_t(reg(fx, 15) + n));
      } else if (n == 5) {
        result(fx, uint16_t(int16_t(int8_t(uint8_t(rs)))));
      } else if (n == 6 || n == 7) {
        shiftRight(fx, opcode, alt);
      } else if (n <= 13) {
        // Under ALT1 the jump also sets PBR from Rn, sets CBR to Rs rounded down to 16 and empties
        // the cache before jumping to Rs.
        if (alt & 1) {
          fx->pbr = reg(fx, n) & 0x7F;
          fx->cbr = uint16_t(rs & 0xFFF0);
          superfx_invalidate_cache(fx);
          setReg(fx, 15, rs);
        } else {
          setReg(fx, 15, reg(fx, n));
        }
      } else if (n == 14) {
        const uint16_t low = rs & 0xFF;
        setFlag(fx, kSfrS, low & 0x80);
        setFlag(fx, kSfrZ, low == 0);
        setReg(fx, fx->dreg, low);
      } else {
        fractionalMultiply(fx, alt & 1);
      }
      break;
    case 0xA:
      // alt 0 loads a sign-extended byte immediate. The other alts address RAM at the operand × 2:
      // ALT2 stores, while ALT1 and ALT3 load.
      if (alt == 0) {
        setReg(fx, n, uint16_t(int16_t(int8_t(operand(fx)))));
      } else {
        const uint16_t address = uint16_t(operand(fx) * 2);
        if (alt == 2)
          storeWord(fx, address, reg(fx, n));
        else
          setReg(fx, n, loadWord(fx, address));
      }
      break;
    case 0xB:
      // Without B this only chooses Rs; with B the value is copied into Rd, with OV taken from bit
      // 7.
      if (!(fx->sfr & kSfrB)) {
        fx->sreg = uint8_t(n);
        return false;
      } else {
        const uint16_t value = reg(fx, n);
        setFlag(fx, kSfrOv, value & 0x80);
        setSZ(fx, value);
        setReg(fx, fx->dreg, value);
      }
      break;
    case 0xC:
      if (n == 0) {
        const uint16_t high = rs >> 8;
        setFlag(fx, kSfrS, high & 0x80);
        setFlag(fx, kSfrZ, high == 0);
        setReg(fx, fx->dreg, high);
      } else {
        const uint16_t value = (alt & 2) ? uint16_t(n) : reg(fx, n);
        result(fx, (alt & 1) ? uint16_t(rs ^ value) : uint16_t(rs | value));
      }
      break;
    case 0xD:
      if (n < 15) {
        const uint16_t value = uint16_t(reg(fx, n) + 1);
        setSZ(fx, value);
        setReg(fx, n, value);
      } else if (alt < 2) {
        waitRomBuffer(fx);
        applyColour(fx, fx->romBufferValue);
      } else if (alt == 2) {
        waitRamBuffer(fx);
        fx->rambr = rs & 1;
      } else {
        waitRomBuffer(fx);
        fx->rombr = rs & 0x7F;
      }
      break;
    case 0xE:
      if (n < 15) {
        const uint16_t value = uint16_t(reg(fx, n) - 1);
        setSZ(fx, value);
        setReg(fx, n, value);
      } else {
        getByte(fx, alt);
      }
      break;
    default: {
      // alt 0 loads the word immediate; ALT2 stores Rn at that address, and ALT1 and ALT3 load
      // from it.
      const uint16_t word = operandWord(fx);
      if (alt == 0)
        setReg(fx, n, word);
      else if (alt == 2)
        storeWord(fx, word, reg(fx, n));
      else
        setReg(fx, n, loadWord(fx, word));
      break;
    }
  }
  // Returning true lets superfx_step clear the prefixes, Sreg and Dreg.
  return true;
}

}  // namespace

// The NOP in the pipeline makes the first step fetch the real first opcode while executing
// nothing. The empty key matches no plotted group.
void superfx_init_execution(SuperFx *fx) {
  fx->vcr = 4;
  fx->pipeline = kSuperFxNop;
  fx->primary.key = fx->secondary.key = kSuperFxEmptyKey;
  fx->nextInstruction = kSuperFxNoInstruction;
}

// Each countdown drops by at most what is left. A finished ROM fetch clears R and reads ROMBR:R14
// as R14 stands at that moment. A finished RAM write commits the queued byte in the RAMBR bank.
void superfx_advance_buffers(SuperFx *fx, uint32_t n) {
  if (fx->romBufferCountdown) {
    fx->romBufferCountdown -= std::min(n, fx->romBufferCountdown);
    if (!fx->romBufferCountdown) {
      fx->sfr &= uint16_t(~kSfrR);
      fx->romBufferValue = superfx_bus_read(fx, uint32_t(fx->rombr) << 16 | reg(fx, 14));
    }
  }
  if (fx->ramBufferCountdown) {
    fx->ramBufferCountdown -= std::min(n, fx->ramBufferCountdown);
    if (!fx->ramBufferCountdown)
      writeRam(fx, uint32_t(fx->rambr) << 16 | fx->ramBufferAddress, fx->ramBufferValue);
  }
}

// Banks $00–$3F use 32 KiB each, from the offset's low 15 bits, and $40–$5F use 64 KiB each; any
// other bank reads 0. For example, $01:8123 reads ROM byte $8123 before masking.
uint8_t superfx_bus_read(const SuperFx *fx, uint32_t address) {
  const uint32_t bank = (address >> 16) & 0xFF, offset = address & 0xFFFF;
  if (bank < 0x40) return fx->rom ? fx->rom[(bank << 15 | (offset & 0x7FFF)) & fx->romMask] : 0;
  if (bank < 0x60) return fx->rom ? fx->rom[(bank << 16 | offset) & fx->romMask] : 0;
  if (bank == 0x70 || bank == 0x71) return fx->ram ? fx->ram[((bank & 1) << 16 | offset) & fx->ramMask] : 0;
  return 0;
}

// Only the valid flags are cleared; the stale bytes are refetched line by line on the next miss.
void superfx_invalidate_cache(SuperFx *fx) { std::memset(fx->lineValid, 0, sizeof fx->lineValid); }

// The pixel's bit is gathered from each plane byte, and a charged read pays one byte cost per
// plane. Pending pixel caches are not consulted.
uint8_t superfx_read_pixel(SuperFx *fx, uint8_t x, uint8_t y, bool charged) {
  const uint32_t base = pixelOffset(fx, x, y), bpp = bitsPerPixel(fx), bit = 7 - (x & 7);
  uint8_t value = 0;
  for (uint32_t i = 0; i < bpp; ++i) {
    if (charged) superfx_step_clocks(fx, superfx_byte_cost(fx));
    const uint32_t offset = base + planeOffset(i);
    if (inRam(fx, offset)) value = uint8_t(value | ((fx->ram[offset] >> bit) & 1) << i);
  }
  return value;
}

// The key is turned back into the group's first x and its y. A full group writes each plane byte
// outright, while a partial group first reads the old byte at an extra byte cost and keeps its
// unplotted bits. Only the mask is cleared.
void superfx_flush_pixel(SuperFx *fx, SuperFxPixelCache *cache) {
  const uint32_t x = (cache->key & 31) * 8, y = cache->key >> 5;
  const uint32_t base = pixelOffset(fx, x, y), bpp = bitsPerPixel(fx);
  for (uint32_t i = 0; i < bpp; ++i) {
    uint8_t data = 0;
    for (uint32_t j = 0; j < 8; ++j) data = uint8_t(data | ((cache->colours[j] >> i) & 1) << j);
    const uint32_t offset = base + planeOffset(i);
    const bool present = inRam(fx, offset);
    if (cache->mask != 0xFF) {
      superfx_step_clocks(fx, superfx_byte_cost(fx));
      const uint8_t old = present ? fx->ram[offset] : 0;
      data = uint8_t((data & cache->mask) | (old & ~cache->mask));
    }
    superfx_step_clocks(fx, superfx_byte_cost(fx));
    if (present) fx->ram[offset] = data;
  }
  cache->mask = 0;
}

void superfx_step(SuperFx *fx) {
  // A stopped chip still pays a fixed charge per step.
  if (!(fx->sfr & kSfrGo)) {
    superfx_step_clocks(fx, kStoppedStepCost);
    return;
  }
  // A hook that redirects uses up this step without executing anything.
  if (fx->hookCount && fx->nextInstruction != kSuperFxNoInstruction && superfx_run_hooks(fx)) return;
  const uint64_t step = ++fx->steps;
  fx->trace[step % kSuperFxTraceSize] = {step, reg(fx, 15), fx->sfr, fx->pbr, fx->pipeline, {}};

  // The pipelined opcode executes while the next byte is fetched at R15; that byte's address
  // becomes nextInstruction for hooks and tracing.
  const uint8_t opcode = fx->pipeline;
  fx->nextInstruction = uint32_t(fx->pbr) << 16 | reg(fx, 15);
  fx->r[15].modified = 0;
  fx->pipeline = superfx_read_opcode(fx, reg(fx, 15));
  if (execute(fx, opcode)) {
    fx->sfr &= uint16_t(~(kSfrAlt1 | kSfrAlt2 | kSfrB));
    fx->sreg = fx->dreg = 0;
  }
  // Any write to R14 starts a new ROM buffer fetch, which superfx_advance_buffers reads from R14
  // when the countdown ends.
  if (fx->r[14].modified) {
    fx->sfr |= kSfrR;
    fx->romBufferCountdown = superfx_byte_cost(fx);
    fx->r[14].modified = 0;
  }
  // A write to R15 by a jump, branch or loop replaces the normal increment.
  if (fx->r[15].modified)
    fx->r[15].modified = 0;
  else
    ++fx->r[15].value;
}
