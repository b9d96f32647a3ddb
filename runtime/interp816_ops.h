// The 65816 instruction set of the interpreter as a template over the bus it
// reaches guest memory through (the owner's callbacks, or an owner's own bus
// type compiled in). Where the model departs from the datasheet it is on
// purpose: direct-page and stack-relative addresses never wrap inside a page
// in emulation mode, NMI/IRQ/COP/RTI always take their native form, TCS and
// TXS copy all 16 bits, taken branches never pay a page-crossing cycle.
#pragma once

#include "runtime/cpu_ops.h"
#include "runtime/interp816_internal.h"

// Every member is static and takes the instance explicitly. doOpcode picks an addressing helper,
// which fetches the operand bytes, advances pc and returns the operand's bus addresses as an
// Operand. It then hands that Operand to an operation that reads or writes through Bus. Helpers
// add only the surcharges (16-bit width, index page crossing, unaligned direct page, taken branch)
// to cpu->cycles_used; doOpcode itself adds no base count for any opcode.
template <class Bus>
struct Interp816Ops {
  // ---- bus and stack ----

  static uint8_t read8(Interp816 *cpu, uint32_t address) { return Bus::read8(cpu, address); }
  static void write8(Interp816 *cpu, uint32_t address, uint8_t value) { Bus::write8(cpu, address, value); }

  // A 16-bit read (data, pointer or vector): one word transaction when the
  // bus serves it, else two byte reads, low byte first.
  static uint16_t readWord(Interp816 *cpu, uint32_t address_low, uint32_t address_high) {
    uint16_t value;
    if (Bus::read_word(cpu, address_low, address_high, &value)) return value;
    // The low byte is read in its own statement so the two reads happen low then high; inside one
    // expression the order of the two calls would be unspecified. A bus with side effects on read
    // would see them in this order.
    const uint8_t low = read8(cpu, address_low);
    return uint16_t(low | read8(cpu, address_high) << 8);
  }

  // The stack lives in bank 0; in emulation mode every byte stays in page $01.
  static void push8(Interp816 *cpu, uint8_t value) {
    // The stack pointer names the next free byte: write first, then decrement. In emulation mode
    // only the low byte moves, so with sp = $0100 the byte goes to $0100 and sp becomes $01FF
    // rather than $00FF.
    write8(cpu, cpu->sp, value);
    cpu->sp = cpu->e ? uint16_t(0x100 | ((cpu->sp - 1) & 0xFF)) : uint16_t(cpu->sp - 1);
  }

  static uint8_t pull8(Interp816 *cpu) {
    // Pull is the mirror of push8: increment first, then read. In emulation mode sp = $01FF
    // becomes $0100, never $0200.
    cpu->sp = cpu->e ? uint16_t(0x100 | ((cpu->sp + 1) & 0xFF)) : uint16_t(cpu->sp + 1);
    return read8(cpu, cpu->sp);
  }

  static void push16(Interp816 *cpu, uint16_t value) {
    // High byte goes first so the low byte ends at the lower address. From sp = $01FF, pushing
    // $1234 puts $12 at $01FF and $34 at $01FE, leaving sp = $01FD; pull16 reads them back low
    // first.
    push8(cpu, uint8_t(value >> 8));
    push8(cpu, uint8_t(value));
  }

  static uint16_t pull16(Interp816 *cpu) {
    // Separate statements fix the order: the low byte is pulled before the high byte, matching
    // push16.
    const uint8_t low = pull8(cpu);
    return uint16_t(low | pull8(cpu) << 8);
  }

  // The push-and-vector sequence shared by NMI, IRQ, BRK and COP.
  static void enterVector(Interp816 *cpu, bool push_bank, uint8_t status, uint16_t vector) {
    // The frame order is bank, pc high, pc low, then status, so RTI (status, pc, bank) pulls them
    // in reverse. The pc pushed is whatever the caller left in pc, which for BRK and COP is past
    // the signature byte.
    if (push_bank) push8(cpu, cpu->k);
    push8(cpu, uint8_t(cpu->pc >> 8));
    push8(cpu, uint8_t(cpu->pc));
    push8(cpu, status);
    // The interrupt flag is set and decimal cleared after the status byte is pushed, so the pushed
    // copy keeps the caller's i and d. k is zeroed because every vector address and handler lives
    // in bank 0.
    cpu->i = 1;
    cpu->d = 0;
    cpu->k = 0;
    // The vector is read in bank 0 with plain +1 for the high byte; all vectors used here are
    // below $FFFF, so no wrap is involved.
    cpu->pc = readWord(cpu, vector, vector + 1u);
  }

  // The bus addresses of an operand's low and high byte; each mode forms both
  // with its own wrap rule, and an 8-bit operation uses only the low one.
  struct Operand {
    uint32_t low;
    // For most modes, high is low + 1 wrapped by that mode's rule: inBank0 wraps $FFFF to $0000
    // within bank 0, while linear carries into the next bank and wraps only at $FFFFFF.
    uint32_t high;
  };

  // The bus has 24 address bits: bank in bits 16 to 23, offset in bits 0 to 15.
  static constexpr uint32_t kAddressMask = 0xFFFFFF;
  // Bank-0 addresses of the vectors read by enterVector. COP always uses its native vector; BRK
  // chooses by the emulation flag.
  static constexpr uint16_t kCopVector = 0xFFE4;
  static constexpr uint16_t kBrkNativeVector = 0xFFE6;
  static constexpr uint16_t kBrkEmulationVector = 0xFFFE;
  // PEA with this operand also clears Y.
  static constexpr uint16_t kPeaClearsYOperand = 0xC2AE;

  // ---- operand fetch and flag helpers ----

  static uint8_t fetch8(Interp816 *cpu) {
    // The program bank comes from k, and pc increments as a 16-bit value. So fetching past $FFFF
    // wraps to $0000 in the same bank: k = $02, pc = $FFFF reads $02FFFF and leaves pc = $0000
    // with k still $02.
    const uint8_t value = read8(cpu, uint32_t(cpu->k) << 16 | cpu->pc);
    cpu->pc += 1;
    return value;
  }

  static uint16_t fetch16(Interp816 *cpu) {
    // Two statements keep the operand bytes fetched in ascending order; the low byte comes first.
    const uint8_t low = fetch8(cpu);
    return uint16_t(low | fetch8(cpu) << 8);
  }

  static uint32_t fetch24(Interp816 *cpu) {
    // A long address is the 16-bit offset from the first two bytes plus the third byte as its
    // bank.
    const uint16_t low = fetch16(cpu);
    return low | uint32_t(fetch8(cpu)) << 16;
  }

  // narrow = the width flag of the operation (mf or xf): 1 means 8 bits.
  static uint16_t widthMask(uint8_t narrow) { return cpu_alu_mask(narrow); }

  // narrow selects whether Z and N come from the low 8 bits or the full 16.
  static void setZN(Interp816 *cpu, uint16_t value, uint8_t narrow) { cpu_alu_zn(cpu, value, narrow); }

  // Writes an A-width result: at 8 bits the high byte of a keeps its value.
  static void setA(Interp816 *cpu, uint16_t value) {
    // With mf = 1, a = $12FF and value = $0134, a becomes $1234. The flags are computed from value
    // in 8-bit width, so they reflect $34.
    cpu->a = cpu->mf ? uint16_t((cpu->a & 0xFF00) | (value & 0xFF)) : value;
    setZN(cpu, value, cpu->mf);
  }

  // Writes an index-width result: at 8 bits the high byte becomes 0.
  static void setIndex(Interp816 *cpu, uint16_t &reg, uint16_t value) {
    // With xf = 1 and value $01FF, reg becomes $00FF. This keeps the invariant that index high
    // bytes are 0 in 8-bit mode.
    reg = value & widthMask(cpu->xf);
    setZN(cpu, value, cpu->xf);
  }

  // ---- data accesses ----

  static uint16_t readOperand(Interp816 *cpu, Operand at, uint8_t narrow) {
    // An 8-bit operand reads only at.low, so a mode's high address never reaches the bus. The
    // 16-bit path costs one extra cycle whether or not the bus serves it as one word.
    if (narrow) return read8(cpu, at.low);
    cpu->cycles_used += 1;
    return readWord(cpu, at.low, at.high);
  }

  // Stores mirror readOperand: one byte at 8 bits; at 16 bits, one extra cycle plus a word
  // transaction, or two byte writes low then high.
  static void writeOperand(Interp816 *cpu, Operand at, uint16_t value, uint8_t narrow) {
    if (narrow) {
      write8(cpu, at.low, uint8_t(value));
      return;
    }
    cpu->cycles_used += 1;
    if (Bus::write_word(cpu, at.low, at.high, value, false)) return;
    write8(cpu, at.low, uint8_t(value));
    write8(cpu, at.high, uint8_t(value >> 8));
  }

  // Read-modify-write on memory in A-width; the 16-bit write-back goes high
  // byte first.
  template <uint16_t (*Modify)(Interp816 *, uint16_t)>
  static void modifyMemory(Interp816 *cpu, Operand at) {
    // The 8-bit form reads and writes the low address once each and adds no cycle. The Modify
    // kernel runs between the read and the write and sets the flags.
    if (cpu->mf) {
      write8(cpu, at.low, uint8_t(Modify(cpu, read8(cpu, at.low))));
      return;
    }
    // Two extra cycles at 16 bits, one each for the second byte of the read and of the write.
    cpu->cycles_used += 2;
    const uint16_t result = Modify(cpu, readWord(cpu, at.low, at.high));
    if (Bus::write_word(cpu, at.low, at.high, result, true)) return;
    // On fallback the byte order is reversed from writeOperand: high before low. This matches the
    // high_first = true passed to the word callback just above.
    write8(cpu, at.high, uint8_t(result >> 8));
    write8(cpu, at.low, uint8_t(result));
  }

  template <uint16_t (*Modify)(Interp816 *, uint16_t)>
  static void modifyAccumulator(Interp816 *cpu) {
    // The kernel sees a masked to the operation width. At 8 bits its result is merged into the low
    // byte and a's high byte is untouched. The accumulator forms add no cycle here.
    const uint16_t result = Modify(cpu, cpu->a & widthMask(cpu->mf));
    cpu->a = cpu->mf ? uint16_t((cpu->a & 0xFF00) | result) : result;
  }

  // ---- addressing modes ----

  static Operand inBank0(uint32_t address) { return {address & 0xFFFF, (address + 1) & 0xFFFF}; }

  // Masking first keeps a 24-bit sum that overflowed into bit 24 inside the bus range. The high
  // byte may cross into the next bank: $7EFFFF gives high $7F0000, and $FFFFFF gives high $000000.
  static Operand linear(uint32_t address) {
    address &= kAddressMask;
    return {address, (address + 1) & kAddressMask};
  }

  // The data bank as the upper 8 bits of a 24-bit address, to be added to a 16-bit offset.
  static uint32_t dataBank(const Interp816 *cpu) { return uint32_t(cpu->db) << 16; }

  static void addDirectPageCycle(Interp816 *cpu) {
    // A direct page that is not page-aligned costs one cycle: dp = $0100 adds nothing, dp = $0101
    // adds 1.
    if (cpu->dp & 0xFF) cpu->cycles_used += 1;
  }

  // Reads through an indexed mode pay a cycle when the index crosses a page or
  // is 16 bits wide; stores and read-modify-writes have it in their base count.
  static void addIndexCycle(Interp816 *cpu, uint32_t base, uint16_t index, bool write) {
    // base is the 16-bit offset without the bank. With base $12F0 and index $0020 the sum $1310 is
    // in another page, so a read pays 1. With xf = 0 every indexed read pays it regardless of
    // page. The sum is taken in 32 bits, so base $FFF0 plus $0020 also counts as a crossing.
    if (!write && (((base + index) >> 8) != (base >> 8) || !cpu->xf)) cpu->cycles_used += 1;
  }

  // The operand bytes are the ones right after the opcode in the program bank; nothing is read
  // here. The consuming operation reads them through readOperand, and the high address wraps
  // within bank k like a fetch.
  static Operand interp816_adrImm(Interp816 *cpu, uint8_t narrow) {
    const uint32_t bank = uint32_t(cpu->k) << 16;
    const Operand at{bank | cpu->pc, bank | uint16_t(cpu->pc + 1)};
    // Callers pass mf for accumulator operations and xf for index operations, so LDA # and LDX #
    // can skip different byte counts in the same state.
    cpu->pc += narrow ? 1 : 2;
    return at;
  }

  // The sum of dp, offset and index is reduced to 16 bits in bank 0. With dp = $FF00, offset $F0
  // and x = $0020 the sum $10010 gives low $0010 and high $0011. The header's note applies: no
  // page wrap in emulation mode.
  static Operand interp816_adrDp(Interp816 *cpu, uint16_t index = 0) {
    const uint8_t op = fetch8(cpu);
    addDirectPageCycle(cpu);
    return inBank0(uint32_t(cpu->dp) + op + index);
  }

  // Stack-relative operands sit at sp plus an unsigned 8-bit offset in bank 0. Unlike direct page,
  // no alignment cycle is charged.
  static Operand interp816_adrSr(Interp816 *cpu) { return inBank0(uint32_t(cpu->sp) + fetch8(cpu)); }

  // The data-bank offset and a 16-bit operand form a 24-bit address; the high byte of a 16-bit
  // access may carry into the next bank.
  static Operand interp816_adrAbs(Interp816 *cpu) { return linear(dataBank(cpu) + fetch16(cpu)); }

  // The index is added to the full 24-bit base, so it may leave the data bank: db = $7E, operand
  // $FFFF, x = $0002 addresses $7F0001. The page-crossing test uses only the 16-bit operand.
  static Operand interp816_adrAbx(Interp816 *cpu, bool write) {
    const uint16_t op = fetch16(cpu);
    addIndexCycle(cpu, op, cpu->x, write);
    return linear(dataBank(cpu) + op + cpu->x);
  }

  // Same as interp816_adrAbx with Y as the index.
  static Operand interp816_adrAby(Interp816 *cpu, bool write) {
    const uint16_t op = fetch16(cpu);
    addIndexCycle(cpu, op, cpu->y, write);
    return linear(dataBank(cpu) + op + cpu->y);
  }

  // The whole 24-bit address comes from the instruction; db is not used.
  static Operand interp816_adrAbl(Interp816 *cpu) { return linear(fetch24(cpu)); }

  // The X-indexed long address carries across banks and wraps at the top of memory: $FFFFF0 plus x
  // = $0020 addresses $000010.
  static Operand interp816_adrAlx(Interp816 *cpu) { return linear(fetch24(cpu) + cpu->x); }

  // The 16-bit pointer of the (direct) modes, its bytes in bank 0.
  static uint16_t directPointer(Interp816 *cpu, uint16_t index) {
    // The pointer's two bytes come from bank 0 at the direct-page address, wrapping at $FFFF. The
    // unaligned-dp cycle is charged through interp816_adrDp, and the bus may serve the pointer as
    // one word.
    const Operand at = interp816_adrDp(cpu, index);
    return readWord(cpu, at.low, at.high);
  }

  // (dp) mode: the 16-bit pointer becomes an offset in the data bank.
  static Operand interp816_adrIdp(Interp816 *cpu) { return linear(dataBank(cpu) + directPointer(cpu, 0)); }

  // (dp,X) mode: X is added before the pointer is read, so it selects which pointer to use, not an
  // offset from it.
  static Operand interp816_adrIdx(Interp816 *cpu) { return linear(dataBank(cpu) + directPointer(cpu, cpu->x)); }

  // (dp),Y mode: Y is added after the pointer is read. The page-crossing test is on the pointer
  // value, and the sum may carry past the data bank.
  static Operand interp816_adrIdy(Interp816 *cpu, bool write) {
    const uint16_t pointer = directPointer(cpu, 0);
    addIndexCycle(cpu, pointer, cpu->y, write);
    return linear(dataBank(cpu) + pointer + cpu->y);
  }

  // The 24-bit pointer of the [direct] modes: two low bytes as one word, the
  // bank byte as a separate read.
  static uint32_t longDirectPointer(Interp816 *cpu) {
    // The bank byte sits two past the pointer's low byte, wrapped to bank 0. A pointer at $FFFE
    // reads its word at $FFFE/$FFFF and its bank at $0000.
    const Operand at = interp816_adrDp(cpu);
    const uint16_t low = readWord(cpu, at.low, at.high);
    return low | uint32_t(read8(cpu, (at.low + 2) & 0xFFFF)) << 16;
  }

  // [dp] mode: the 24-bit pointer from direct page is the operand address itself; db is not used.
  static Operand interp816_adrIdl(Interp816 *cpu) { return linear(longDirectPointer(cpu)); }

  // [dp],Y mode: Y is added to the 24-bit pointer and may carry into the next bank. No index cycle
  // is charged here.
  static Operand interp816_adrIly(Interp816 *cpu) { return linear(longDirectPointer(cpu) + cpu->y); }

  // (sr,S),Y mode: a 16-bit pointer at sp plus offset in bank 0, then data bank plus pointer plus
  // Y. No index cycle is added for crossings.
  static Operand interp816_adrIsy(Interp816 *cpu) {
    const Operand at = interp816_adrSr(cpu);
    return linear(dataBank(cpu) + readWord(cpu, at.low, at.high) + cpu->y);
  }

  // JMP/JSR (abs,X): the pointer lives in the program bank; returns the new pc.
  static uint16_t interp816_adrIax(Interp816 *cpu) {
    // Operand plus X wraps within 16 bits, so the pointer always stays in the program bank. The
    // pointer's high byte also wraps within that bank.
    const uint16_t pointer = uint16_t(fetch16(cpu) + cpu->x);
    const uint32_t bank = uint32_t(cpu->k) << 16;
    return readWord(cpu, bank | pointer, bank | uint16_t(pointer + 1));
  }

  // ---- loads, stores, logic, compare ----

  static void interp816_lda(Interp816 *cpu, Operand at) { setA(cpu, readOperand(cpu, at, cpu->mf)); }
  // Index loads read in index width; setIndex then keeps the high byte 0 at 8 bits.
  static void interp816_ldx(Interp816 *cpu, Operand at) { setIndex(cpu, cpu->x, readOperand(cpu, at, cpu->xf)); }
  static void interp816_ldy(Interp816 *cpu, Operand at) { setIndex(cpu, cpu->y, readOperand(cpu, at, cpu->xf)); }
  // At 8 bits only the low byte of a reaches memory; a's high byte is neither stored nor changed.
  static void interp816_sta(Interp816 *cpu, Operand at) { writeOperand(cpu, at, cpu->a, cpu->mf); }
  static void interp816_stx(Interp816 *cpu, Operand at) { writeOperand(cpu, at, cpu->x, cpu->xf); }
  static void interp816_sty(Interp816 *cpu, Operand at) { writeOperand(cpu, at, cpu->y, cpu->xf); }
  static void interp816_stz(Interp816 *cpu, Operand at) { writeOperand(cpu, at, 0, cpu->mf); }
  // At 8 bits readOperand returns one byte, so the combined value's high byte is meaningless. setA
  // keeps a's old high byte and takes only the low byte of the result.
  static void interp816_and(Interp816 *cpu, Operand at) { setA(cpu, cpu->a & readOperand(cpu, at, cpu->mf)); }
  static void interp816_ora(Interp816 *cpu, Operand at) { setA(cpu, cpu->a | readOperand(cpu, at, cpu->mf)); }
  static void interp816_eor(Interp816 *cpu, Operand at) { setA(cpu, cpu->a ^ readOperand(cpu, at, cpu->mf)); }

  static void compare(Interp816 *cpu, uint16_t reg, Operand at, uint8_t narrow) {
    // The register and operand are compared in the given width; the kernel only sets flags and no
    // register changes.
    cpu_alu_compare(cpu, reg, readOperand(cpu, at, narrow), narrow);
  }

  static void interp816_cmp(Interp816 *cpu, Operand at) { compare(cpu, cpu->a, at, cpu->mf); }
  static void interp816_cpx(Interp816 *cpu, Operand at) { compare(cpu, cpu->x, at, cpu->xf); }
  static void interp816_cpy(Interp816 *cpu, Operand at) { compare(cpu, cpu->y, at, cpu->xf); }

  static void interp816_bit(Interp816 *cpu, Operand at) {
    cpu_alu_bit(cpu, cpu->a, readOperand(cpu, at, cpu->mf), cpu->mf);
  }

  // BIT #: only Z, and its 16-bit operand comes as two byte reads.
  static void bitImmediate(Interp816 *cpu) {
    // The immediate bytes are fetched directly rather than through interp816_adrImm and
    // readOperand, so a bus word transaction is never used for them.
    uint16_t value;
    if (cpu->mf) {
      value = fetch8(cpu);
    } else {
      // The extra cycle matches the 16-bit surcharge readOperand charges for other operands.
      cpu->cycles_used += 1;
      value = fetch16(cpu);
    }
    cpu_alu_bit_immediate(cpu, cpu->a, value, cpu->mf);
  }

  // ---- arithmetic ----

  // ADC adds the operand; SBC adds its complement in the operation width.
  static void addWithCarry(Interp816 *cpu, uint16_t value, bool subtract) {
    // Subtraction is chosen by the flag rather than by negating value here. The result goes
    // through setA, so the 8-bit width rules apply as for loads.
    setA(cpu, cpu_alu_add(cpu, cpu->a, value, cpu->mf, subtract));
  }

  static void interp816_adc(Interp816 *cpu, Operand at) { addWithCarry(cpu, readOperand(cpu, at, cpu->mf), false); }
  static void interp816_sbc(Interp816 *cpu, Operand at) { addWithCarry(cpu, readOperand(cpu, at, cpu->mf), true); }

  // ---- read-modify-write kernels (value and result in A-width) ----

  static uint16_t shiftLeft(Interp816 *cpu, uint16_t value) { return cpu_alu_asl(cpu, value, cpu->mf); }
  // Each kernel receives the value already in A-width and returns the value to store. The flags
  // are left to the cpu_alu_ routine.
  static uint16_t shiftRight(Interp816 *cpu, uint16_t value) { return cpu_alu_lsr(cpu, value, cpu->mf); }
  static uint16_t rotateLeft(Interp816 *cpu, uint16_t value) { return cpu_alu_rol(cpu, value, cpu->mf); }
  static uint16_t rotateRight(Interp816 *cpu, uint16_t value) { return cpu_alu_ror(cpu, value, cpu->mf); }
  static uint16_t increment(Interp816 *cpu, uint16_t value) { return cpu_alu_inc(cpu, value, cpu->mf); }
  static uint16_t decrement(Interp816 *cpu, uint16_t value) { return cpu_alu_dec(cpu, value, cpu->mf); }
  // TSB and TRB use a as the bit mask against the memory value; the returned value is what gets
  // written back.
  static uint16_t testAndSet(Interp816 *cpu, uint16_t value) { return cpu_alu_tsb(cpu, cpu->a, value, cpu->mf); }
  static uint16_t testAndReset(Interp816 *cpu, uint16_t value) { return cpu_alu_trb(cpu, cpu->a, value, cpu->mf); }

  // Each memory read-modify-write instruction is modifyMemory instantiated with its kernel. The
  // kernel therefore runs between the bus read and the bus write and sees only the operation-width
  // value.
  static void interp816_asl(Interp816 *cpu, Operand at) { modifyMemory<shiftLeft>(cpu, at); }
  static void interp816_lsr(Interp816 *cpu, Operand at) { modifyMemory<shiftRight>(cpu, at); }
  static void interp816_rol(Interp816 *cpu, Operand at) { modifyMemory<rotateLeft>(cpu, at); }
  static void interp816_ror(Interp816 *cpu, Operand at) { modifyMemory<rotateRight>(cpu, at); }
  static void interp816_inc(Interp816 *cpu, Operand at) { modifyMemory<increment>(cpu, at); }
  static void interp816_dec(Interp816 *cpu, Operand at) { modifyMemory<decrement>(cpu, at); }
  static void interp816_tsb(Interp816 *cpu, Operand at) { modifyMemory<testAndSet>(cpu, at); }
  static void interp816_trb(Interp816 *cpu, Operand at) { modifyMemory<testAndReset>(cpu, at); }

  // Index increment and decrement wrap in the index width.
  static void stepIndex(Interp816 *cpu, uint16_t &reg, int delta) { setIndex(cpu, reg, uint16_t(reg + delta)); }

  // ---- stack ----

  static void pushRegister(Interp816 *cpu, uint16_t value, uint8_t narrow) {
    // Width-dependent push for PHA, PHX and PHY. At 16 bits it costs one extra cycle and pushes
    // high byte first through push16.
    if (narrow) {
      push8(cpu, uint8_t(value));
      return;
    }
    cpu->cycles_used += 1;
    push16(cpu, value);
  }

  // At 8 bits only one byte is pulled. The caller's setA or setIndex places it and keeps the width
  // invariants.
  static uint16_t pullRegister(Interp816 *cpu, uint8_t narrow) {
    if (narrow) return pull8(cpu);
    cpu->cycles_used += 1;
    return pull16(cpu);
  }

  // ---- control flow ----

  static void branch(Interp816 *cpu, bool taken, uint8_t taken_cycles = 1) {
    // The offset byte is fetched even when the branch is not taken, so pc always ends past the
    // instruction. The target is computed from that pc and wraps within the bank: pc $8010 with
    // offset $F0 (-16) gives $8000.
    const int8_t offset = int8_t(fetch8(cpu));
    if (!taken) return;
    cpu->cycles_used += taken_cycles;
    cpu->pc = uint16_t(cpu->pc + offset);
  }

  // Bits 16 to 23 of the target become the program bank and the low 16 bits become pc.
  static void jumpLong(Interp816 *cpu, uint32_t target) {
    cpu->k = uint8_t(target >> 16);
    cpu->pc = uint16_t(target);
  }

  // BRK alone follows the emulation flag: no bank push and the emulation vector
  // there, and the pushed bit 4 is xf OR e.
  static void breakInstruction(Interp816 *cpu) {
    // The step has already fetched the opcode, so pc - 1 is the address of the BRK byte. The
    // report comes before the signature fetch and the stack frame so it sees the state at the
    // instruction.
    interp816_report_brk(cpu, uint16_t(cpu->pc - 1));
    // The signature byte is skipped, so the return address pushed is the BRK address plus 2.
    fetch8(cpu);
    // Bit 4 of the packed status is xf, so in emulation mode the pushed bit 4 is always 1 even
    // when xf is 0.
    const uint8_t status = uint8_t((interp816_getFlags(cpu) & ~0x10) | (cpu->xf | cpu->e) << 4);
    enterVector(cpu, !cpu->e, status, cpu->e ? kBrkEmulationVector : kBrkNativeVector);
  }

  // The signature byte is skipped as for BRK. Unlike BRK, COP always pushes the bank and uses the
  // native vector, regardless of e.
  static void coprocessorInstruction(Interp816 *cpu) {
    fetch8(cpu);
    cpu->cycles_used += 1;
    enterVector(cpu, true, interp816_getFlags(cpu), kCopVector);
  }

  // Status is pulled first, and setFlags applies the width rules immediately: restoring xf = 1
  // clears the index high bytes. The bank is then always pulled, matching the frame enterVector
  // builds with push_bank = true.
  static void returnFromInterrupt(Interp816 *cpu) {
    interp816_setFlags(cpu, pull8(cpu));
    cpu->pc = pull16(cpu);
    cpu->k = pull8(cpu);
    cpu->cycles_used += 1;
  }

  // MVN/MVP move one byte per step and rerun themselves until a wraps to $FFFF.
  static void blockMove(Interp816 *cpu, int delta) {
    // The operand bytes come destination bank first, then source bank. Both are fetched again on
    // every rerun, because pc is rewound to the opcode.
    const uint8_t destination = fetch8(cpu);
    const uint8_t source = fetch8(cpu);
    // db is left equal to the destination bank, even after the last byte.
    cpu->db = destination;
    const uint8_t value = read8(cpu, uint32_t(source) << 16 | cpu->x);
    write8(cpu, uint32_t(destination) << 16 | cpu->y, value);
    // a counts bytes remaining minus one: a = $0002 moves three bytes, and a ends as $FFFF.
    cpu->a -= 1;
    cpu->x = uint16_t(cpu->x + delta);
    cpu->y = uint16_t(cpu->y + delta);
    // Rewinding 3 bytes (opcode plus two operands) makes the next step execute the same
    // instruction again. Interrupts can therefore be taken between bytes.
    if (cpu->a != 0xFFFF) cpu->pc -= 3;
    // Indexes are stepped in 16 bits and then masked, so at 8 bits x = $00FF plus 1 becomes $0000.
    if (cpu->xf) {
      cpu->x &= 0xFF;
      cpu->y &= 0xFF;
    }
  }

  // ---- status ----

  static void exchangeCarryEmulation(Interp816 *cpu) {
    const uint8_t carry = cpu->c;
    cpu->c = cpu->e;
    cpu->e = carry;
    // Rewriting the flags through setFlags applies the width rules of the new e value right away,
    // without waiting for the next flag-changing instruction.
    interp816_setFlags(cpu, interp816_getFlags(cpu));
  }

  // The opcode byte has already been fetched and pc points past it. An opcode with no case leaves
  // the state unchanged apart from that fetch.
  static void doOpcode(Interp816 *c, uint8_t opcode) {
    switch (opcode) {
      // ORA
      case 0x01: interp816_ora(c, interp816_adrIdx(c)); break;
      case 0x03: interp816_ora(c, interp816_adrSr(c)); break;
      case 0x05: interp816_ora(c, interp816_adrDp(c)); break;
      case 0x07: interp816_ora(c, interp816_adrIdl(c)); break;
      // Immediate width follows mf for accumulator operations; the X and Y immediates below pass
      // xf instead.
      case 0x09: interp816_ora(c, interp816_adrImm(c, c->mf)); break;
      case 0x0D: interp816_ora(c, interp816_adrAbs(c)); break;
      case 0x0F: interp816_ora(c, interp816_adrAbl(c)); break;
      // Reads pass false so the (dp),Y, abs,Y and abs,X forms can pay the index cycle; the stores
      // and read-modify-writes pass true.
      case 0x11: interp816_ora(c, interp816_adrIdy(c, false)); break;
      case 0x12: interp816_ora(c, interp816_adrIdp(c)); break;
      case 0x13: interp816_ora(c, interp816_adrIsy(c)); break;
      // dp,X wraps within bank 0 through interp816_adrDp.
      case 0x15: interp816_ora(c, interp816_adrDp(c, c->x)); break;
      case 0x17: interp816_ora(c, interp816_adrIly(c)); break;
      case 0x19: interp816_ora(c, interp816_adrAby(c, false)); break;
      case 0x1D: interp816_ora(c, interp816_adrAbx(c, false)); break;
      case 0x1F: interp816_ora(c, interp816_adrAlx(c)); break;
      // AND
      case 0x21: interp816_and(c, interp816_adrIdx(c)); break;
      case 0x23: interp816_and(c, interp816_adrSr(c)); break;
      case 0x25: interp816_and(c, interp816_adrDp(c)); break;
      case 0x27: interp816_and(c, interp816_adrIdl(c)); break;
      case 0x29: interp816_and(c, interp816_adrImm(c, c->mf)); break;
      case 0x2D: interp816_and(c, interp816_adrAbs(c)); break;
      case 0x2F: interp816_and(c, interp816_adrAbl(c)); break;
      case 0x31: interp816_and(c, interp816_adrIdy(c, false)); break;
      case 0x32: interp816_and(c, interp816_adrIdp(c)); break;
      case 0x33: interp816_and(c, interp816_adrIsy(c)); break;
      case 0x35: interp816_and(c, interp816_adrDp(c, c->x)); break;
      case 0x37: interp816_and(c, interp816_adrIly(c)); break;
      case 0x39: interp816_and(c, interp816_adrAby(c, false)); break;
      case 0x3D: interp816_and(c, interp816_adrAbx(c, false)); break;
      case 0x3F: interp816_and(c, interp816_adrAlx(c)); break;
      // EOR
      case 0x41: interp816_eor(c, interp816_adrIdx(c)); break;
      case 0x43: interp816_eor(c, interp816_adrSr(c)); break;
      case 0x45: interp816_eor(c, interp816_adrDp(c)); break;
      case 0x47: interp816_eor(c, interp816_adrIdl(c)); break;
      case 0x49: interp816_eor(c, interp816_adrImm(c, c->mf)); break;
      case 0x4D: interp816_eor(c, interp816_adrAbs(c)); break;
      case 0x4F: interp816_eor(c, interp816_adrAbl(c)); break;
      case 0x51: interp816_eor(c, interp816_adrIdy(c, false)); break;
      case 0x52: interp816_eor(c, interp816_adrIdp(c)); break;
      case 0x53: interp816_eor(c, interp816_adrIsy(c)); break;
      case 0x55: interp816_eor(c, interp816_adrDp(c, c->x)); break;
      case 0x57: interp816_eor(c, interp816_adrIly(c)); break;
      case 0x59: interp816_eor(c, interp816_adrAby(c, false)); break;
      case 0x5D: interp816_eor(c, interp816_adrAbx(c, false)); break;
      case 0x5F: interp816_eor(c, interp816_adrAlx(c)); break;
      // ADC
      case 0x61: interp816_adc(c, interp816_adrIdx(c)); break;
      case 0x63: interp816_adc(c, interp816_adrSr(c)); break;
      case 0x65: interp816_adc(c, interp816_adrDp(c)); break;
      case 0x67: interp816_adc(c, interp816_adrIdl(c)); break;
      case 0x69: interp816_adc(c, interp816_adrImm(c, c->mf)); break;
      case 0x6D: interp816_adc(c, interp816_adrAbs(c)); break;
      case 0x6F: interp816_adc(c, interp816_adrAbl(c)); break;
      case 0x71: interp816_adc(c, interp816_adrIdy(c, false)); break;
      case 0x72: interp816_adc(c, interp816_adrIdp(c)); break;
      case 0x73: interp816_adc(c, interp816_adrIsy(c)); break;
      case 0x75: interp816_adc(c, interp816_adrDp(c, c->x)); break;
      case 0x77: interp816_adc(c, interp816_adrIly(c)); break;
      case 0x79: interp816_adc(c, interp816_adrAby(c, false)); break;
      case 0x7D: interp816_adc(c, interp816_adrAbx(c, false)); break;
      case 0x7F: interp816_adc(c, interp816_adrAlx(c)); break;
      // STA
      case 0x81: interp816_sta(c, interp816_adrIdx(c)); break;
      case 0x83: interp816_sta(c, interp816_adrSr(c)); break;
      case 0x85: interp816_sta(c, interp816_adrDp(c)); break;
      case 0x87: interp816_sta(c, interp816_adrIdl(c)); break;
      case 0x8D: interp816_sta(c, interp816_adrAbs(c)); break;
      case 0x8F: interp816_sta(c, interp816_adrAbl(c)); break;
      case 0x91: interp816_sta(c, interp816_adrIdy(c, true)); break;
      case 0x92: interp816_sta(c, interp816_adrIdp(c)); break;
      case 0x93: interp816_sta(c, interp816_adrIsy(c)); break;
      case 0x95: interp816_sta(c, interp816_adrDp(c, c->x)); break;
      case 0x97: interp816_sta(c, interp816_adrIly(c)); break;
      case 0x99: interp816_sta(c, interp816_adrAby(c, true)); break;
      case 0x9D: interp816_sta(c, interp816_adrAbx(c, true)); break;
      case 0x9F: interp816_sta(c, interp816_adrAlx(c)); break;
      // LDA
      case 0xA1: interp816_lda(c, interp816_adrIdx(c)); break;
      case 0xA3: interp816_lda(c, interp816_adrSr(c)); break;
      case 0xA5: interp816_lda(c, interp816_adrDp(c)); break;
      case 0xA7: interp816_lda(c, interp816_adrIdl(c)); break;
      case 0xA9: interp816_lda(c, interp816_adrImm(c, c->mf)); break;
      case 0xAD: interp816_lda(c, interp816_adrAbs(c)); break;
      case 0xAF: interp816_lda(c, interp816_adrAbl(c)); break;
      case 0xB1: interp816_lda(c, interp816_adrIdy(c, false)); break;
      case 0xB2: interp816_lda(c, interp816_adrIdp(c)); break;
      case 0xB3: interp816_lda(c, interp816_adrIsy(c)); break;
      case 0xB5: interp816_lda(c, interp816_adrDp(c, c->x)); break;
      case 0xB7: interp816_lda(c, interp816_adrIly(c)); break;
      case 0xB9: interp816_lda(c, interp816_adrAby(c, false)); break;
      case 0xBD: interp816_lda(c, interp816_adrAbx(c, false)); break;
      case 0xBF: interp816_lda(c, interp816_adrAlx(c)); break;
      // CMP
      case 0xC1: interp816_cmp(c, interp816_adrIdx(c)); break;
      case 0xC3: interp816_cmp(c, interp816_adrSr(c)); break;
      case 0xC5: interp816_cmp(c, interp816_adrDp(c)); break;
      case 0xC7: interp816_cmp(c, interp816_adrIdl(c)); break;
      case 0xC9: interp816_cmp(c, interp816_adrImm(c, c->mf)); break;
      case 0xCD: interp816_cmp(c, interp816_adrAbs(c)); break;
      case 0xCF: interp816_cmp(c, interp816_adrAbl(c)); break;
      case 0xD1: interp816_cmp(c, interp816_adrIdy(c, false)); break;
      case 0xD2: interp816_cmp(c, interp816_adrIdp(c)); break;
      case 0xD3: interp816_cmp(c, interp816_adrIsy(c)); break;
      case 0xD5: interp816_cmp(c, interp816_adrDp(c, c->x)); break;
      case 0xD7: interp816_cmp(c, interp816_adrIly(c)); break;
      case 0xD9: interp816_cmp(c, interp816_adrAby(c, false)); break;
      case 0xDD: interp816_cmp(c, interp816_adrAbx(c, false)); break;
      case 0xDF: interp816_cmp(c, interp816_adrAlx(c)); break;
      // SBC
      case 0xE1: interp816_sbc(c, interp816_adrIdx(c)); break;
      case 0xE3: interp816_sbc(c, interp816_adrSr(c)); break;
      case 0xE5: interp816_sbc(c, interp816_adrDp(c)); break;
      case 0xE7: interp816_sbc(c, interp816_adrIdl(c)); break;
      case 0xE9: interp816_sbc(c, interp816_adrImm(c, c->mf)); break;
      case 0xED: interp816_sbc(c, interp816_adrAbs(c)); break;
      case 0xEF: interp816_sbc(c, interp816_adrAbl(c)); break;
      case 0xF1: interp816_sbc(c, interp816_adrIdy(c, false)); break;
      case 0xF2: interp816_sbc(c, interp816_adrIdp(c)); break;
      case 0xF3: interp816_sbc(c, interp816_adrIsy(c)); break;
      case 0xF5: interp816_sbc(c, interp816_adrDp(c, c->x)); break;
      case 0xF7: interp816_sbc(c, interp816_adrIly(c)); break;
      case 0xF9: interp816_sbc(c, interp816_adrAby(c, false)); break;
      case 0xFD: interp816_sbc(c, interp816_adrAbx(c, false)); break;
      case 0xFF: interp816_sbc(c, interp816_adrAlx(c)); break;
      // LDX, LDY, STX, STY, STZ
      case 0xA2: interp816_ldx(c, interp816_adrImm(c, c->xf)); break;
      case 0xA6: interp816_ldx(c, interp816_adrDp(c)); break;
      case 0xAE: interp816_ldx(c, interp816_adrAbs(c)); break;
      // LDX dp,Y indexes with Y, since X is the destination; STX dp,Y below does the same.
      case 0xB6: interp816_ldx(c, interp816_adrDp(c, c->y)); break;
      case 0xBE: interp816_ldx(c, interp816_adrAby(c, false)); break;
      case 0xA0: interp816_ldy(c, interp816_adrImm(c, c->xf)); break;
      case 0xA4: interp816_ldy(c, interp816_adrDp(c)); break;
      case 0xAC: interp816_ldy(c, interp816_adrAbs(c)); break;
      case 0xB4: interp816_ldy(c, interp816_adrDp(c, c->x)); break;
      case 0xBC: interp816_ldy(c, interp816_adrAbx(c, false)); break;
      case 0x86: interp816_stx(c, interp816_adrDp(c)); break;
      case 0x8E: interp816_stx(c, interp816_adrAbs(c)); break;
      case 0x96: interp816_stx(c, interp816_adrDp(c, c->y)); break;
      case 0x84: interp816_sty(c, interp816_adrDp(c)); break;
      case 0x8C: interp816_sty(c, interp816_adrAbs(c)); break;
      case 0x94: interp816_sty(c, interp816_adrDp(c, c->x)); break;
      case 0x64: interp816_stz(c, interp816_adrDp(c)); break;
      case 0x74: interp816_stz(c, interp816_adrDp(c, c->x)); break;
      case 0x9C: interp816_stz(c, interp816_adrAbs(c)); break;
      case 0x9E: interp816_stz(c, interp816_adrAbx(c, true)); break;
      // CPX, CPY
      case 0xE0: interp816_cpx(c, interp816_adrImm(c, c->xf)); break;
      case 0xE4: interp816_cpx(c, interp816_adrDp(c)); break;
      case 0xEC: interp816_cpx(c, interp816_adrAbs(c)); break;
      case 0xC0: interp816_cpy(c, interp816_adrImm(c, c->xf)); break;
      case 0xC4: interp816_cpy(c, interp816_adrDp(c)); break;
      case 0xCC: interp816_cpy(c, interp816_adrAbs(c)); break;
      // BIT, TSB, TRB
      case 0x24: interp816_bit(c, interp816_adrDp(c)); break;
      case 0x2C: interp816_bit(c, interp816_adrAbs(c)); break;
      case 0x34: interp816_bit(c, interp816_adrDp(c, c->x)); break;
      case 0x3C: interp816_bit(c, interp816_adrAbx(c, false)); break;
      // BIT immediate is handled apart from the other BIT forms because it updates only Z.
      case 0x89: bitImmediate(c); break;
      case 0x04: interp816_tsb(c, interp816_adrDp(c)); break;
      case 0x0C: interp816_tsb(c, interp816_adrAbs(c)); break;
      case 0x14: interp816_trb(c, interp816_adrDp(c)); break;
      case 0x1C: interp816_trb(c, interp816_adrAbs(c)); break;
      // Shifts and rotates
      case 0x06: interp816_asl(c, interp816_adrDp(c)); break;
      case 0x0E: interp816_asl(c, interp816_adrAbs(c)); break;
      case 0x16: interp816_asl(c, interp816_adrDp(c, c->x)); break;
      case 0x1E: interp816_asl(c, interp816_adrAbx(c, true)); break;
      // Accumulator forms of the shifts, rotates, INC and DEC go through modifyAccumulator and add
      // no cycle.
      case 0x0A: modifyAccumulator<shiftLeft>(c); break;
      case 0x46: interp816_lsr(c, interp816_adrDp(c)); break;
      case 0x4E: interp816_lsr(c, interp816_adrAbs(c)); break;
      case 0x56: interp816_lsr(c, interp816_adrDp(c, c->x)); break;
      case 0x5E: interp816_lsr(c, interp816_adrAbx(c, true)); break;
      case 0x4A: modifyAccumulator<shiftRight>(c); break;
      case 0x26: interp816_rol(c, interp816_adrDp(c)); break;
      case 0x2E: interp816_rol(c, interp816_adrAbs(c)); break;
      case 0x36: interp816_rol(c, interp816_adrDp(c, c->x)); break;
      case 0x3E: interp816_rol(c, interp816_adrAbx(c, true)); break;
      case 0x2A: modifyAccumulator<rotateLeft>(c); break;
      case 0x66: interp816_ror(c, interp816_adrDp(c)); break;
      case 0x6E: interp816_ror(c, interp816_adrAbs(c)); break;
      case 0x76: interp816_ror(c, interp816_adrDp(c, c->x)); break;
      case 0x7E: interp816_ror(c, interp816_adrAbx(c, true)); break;
      case 0x6A: modifyAccumulator<rotateRight>(c); break;
      // INC, DEC and the index steps
      case 0xE6: interp816_inc(c, interp816_adrDp(c)); break;
      case 0xEE: interp816_inc(c, interp816_adrAbs(c)); break;
      case 0xF6: interp816_inc(c, interp816_adrDp(c, c->x)); break;
      case 0xFE: interp816_inc(c, interp816_adrAbx(c, true)); break;
      case 0x1A: modifyAccumulator<increment>(c); break;
      case 0xC6: interp816_dec(c, interp816_adrDp(c)); break;
      case 0xCE: interp816_dec(c, interp816_adrAbs(c)); break;
      case 0xD6: interp816_dec(c, interp816_adrDp(c, c->x)); break;
      case 0xDE: interp816_dec(c, interp816_adrAbx(c, true)); break;
      case 0x3A: modifyAccumulator<decrement>(c); break;
      // INX, INY, DEX and DEY: at 8 bits x = $00FF plus 1 gives $0000, and x = $0000 minus 1 gives
      // $00FF.
      case 0xE8: stepIndex(c, c->x, 1); break;
      case 0xC8: stepIndex(c, c->y, 1); break;
      case 0xCA: stepIndex(c, c->x, -1); break;
      case 0x88: stepIndex(c, c->y, -1); break;
      // Stack
      case 0x48: pushRegister(c, c->a, c->mf); break;
      case 0xDA: pushRegister(c, c->x, c->xf); break;
      case 0x5A: pushRegister(c, c->y, c->xf); break;
      // PLA sets Z and N from the pulled value, as PLX and PLY do.
      case 0x68: setA(c, pullRegister(c, c->mf)); break;
      case 0xFA: setIndex(c, c->x, pullRegister(c, c->xf)); break;
      case 0x7A: setIndex(c, c->y, pullRegister(c, c->xf)); break;
      // PHP and PLP always move one byte. PLP then applies the width rules of the pulled mf and
      // xf.
      case 0x08: push8(c, interp816_getFlags(c)); break;
      case 0x28: interp816_setFlags(c, pull8(c)); break;
      case 0x8B: push8(c, c->db); break;
      // PLB sets Z and N from the 8-bit bank value.
      case 0xAB:
        c->db = pull8(c);
        setZN(c, c->db, 1);
        break;
      case 0x4B: push8(c, c->k); break;
      // PHD and PLD always move 16 bits, independent of mf and xf, and add no width cycle.
      case 0x0B: push16(c, c->dp); break;
      case 0x2B:
        c->dp = pull16(c);
        setZN(c, c->dp, 0);
        break;
      // PEA pushes its 16-bit operand as a literal value; nothing is read from memory.
      case 0xF4: {
        const uint16_t value = fetch16(c);
        if (value == kPeaClearsYOperand) c->y = 0;
        push16(c, value);
        break;
      }
      // PEI pushes the 16-bit word found at the direct-page address, not the address itself.
      case 0xD4: push16(c, directPointer(c, 0)); break;
      // The offset is added to pc after the operand bytes: pc $8003 with offset $0010 pushes
      // $8013, wrapping within 16 bits.
      case 0x62: {
        const uint16_t offset = fetch16(c);
        push16(c, uint16_t(c->pc + offset));
        break;
      }
      // Transfers
      case 0xAA: setIndex(c, c->x, c->a); break;
      case 0xA8: setIndex(c, c->y, c->a); break;
      // TXA and TYA keep a's high byte when mf = 1.
      case 0x8A: setA(c, c->x); break;
      case 0x98: setA(c, c->y); break;
      case 0x9B: setIndex(c, c->y, c->x); break;
      case 0xBB: setIndex(c, c->x, c->y); break;
      // TSX at 8-bit index width keeps only the low byte of sp.
      case 0xBA: setIndex(c, c->x, c->sp); break;
      case 0x9A: c->sp = c->x; break;
      case 0x1B: c->sp = c->a; break;
      // TSC and TDC fill all 16 bits of a and set Z and N in 16-bit width, whatever mf is.
      case 0x3B:
        c->a = c->sp;
        setZN(c, c->a, 0);
        break;
      case 0x7B:
        c->a = c->dp;
        setZN(c, c->a, 0);
        break;
      // TCD copies all 16 bits of a into dp, whatever mf is.
      case 0x5B:
        c->dp = c->a;
        setZN(c, c->dp, 0);
        break;
      // XBA swaps the bytes and sets Z and N from the new low byte only: $12AB becomes $AB12 with
      // flags from $12.
      case 0xEB:
        c->a = uint16_t(c->a << 8 | c->a >> 8);
        setZN(c, c->a, 1);
        break;
      // Status and mode
      case 0x18: c->c = 0; break;
      case 0x38: c->c = 1; break;
      case 0x58: c->i = 0; break;
      case 0x78: c->i = 1; break;
      case 0xB8: c->v = 0; break;
      case 0xD8: c->d = 0; break;
      case 0xF8: c->d = 1; break;
      // REP clears the given bits and SEP below sets them. Both go through setFlags, so SEP with
      // the xf bit clears the index high bytes at once.
      case 0xC2: interp816_setFlags(c, interp816_getFlags(c) & ~fetch8(c)); break;
      case 0xE2: interp816_setFlags(c, interp816_getFlags(c) | fetch8(c)); break;
      case 0xFB: exchangeCarryEmulation(c); break;
      // Branches
      case 0x10: branch(c, !c->n); break;
      case 0x30: branch(c, c->n); break;
      case 0x50: branch(c, !c->v); break;
      case 0x70: branch(c, c->v); break;
      case 0x90: branch(c, !c->c); break;
      case 0xB0: branch(c, c->c); break;
      case 0xD0: branch(c, !c->z); break;
      case 0xF0: branch(c, c->z); break;
      case 0x80: branch(c, true, 0); break;  // its base count holds the taken cycle
      // BRL adds a 16-bit offset to the pc after its operand, wrapping within the bank, and
      // charges no taken cycle here.
      case 0x82: {
        const uint16_t offset = fetch16(c);
        c->pc = uint16_t(c->pc + offset);
        break;
      }
      // Jumps, calls and returns
      case 0x4C: c->pc = fetch16(c); break;
      // The pointer is a 16-bit value used as a bus address, so JMP (abs) reads it from bank 0 and
      // its high byte wraps at $FFFF.
      case 0x6C: {
        const uint16_t pointer = fetch16(c);
        c->pc = readWord(c, pointer, uint16_t(pointer + 1));
        break;
      }
      case 0x7C: c->pc = interp816_adrIax(c); break;
      case 0x5C: jumpLong(c, fetch24(c)); break;
      // JML [abs] reads a 3-byte pointer from bank 0, each byte wrapping at $FFFF. The target word
      // is read before k changes.
      case 0xDC: {
        const uint16_t pointer = fetch16(c);
        const uint16_t target = readWord(c, pointer, uint16_t(pointer + 1));
        c->k = read8(c, uint16_t(pointer + 2));
        c->pc = target;
        break;
      }
      // JSR pushes the address of its last operand byte, and RTS adds 1 back: JSR at $8000 leaves
      // pc $8003, pushes $8002, and RTS returns to $8003.
      case 0x20: {
        const uint16_t target = fetch16(c);
        push16(c, uint16_t(c->pc - 1));
        c->pc = target;
        break;
      }
      // The target is read before the push, so pc is already past the operand when pc - 1 is
      // pushed.
      case 0xFC: {
        const uint16_t target = interp816_adrIax(c);
        push16(c, uint16_t(c->pc - 1));
        c->pc = target;
        break;
      }
      // JSL pushes the bank first, then pc - 1, the reverse of RTL's pull order.
      case 0x22: {
        const uint32_t target = fetch24(c);
        push8(c, c->k);
        push16(c, uint16_t(c->pc - 1));
        jumpLong(c, target);
        break;
      }
      case 0x60: c->pc = uint16_t(pull16(c) + 1); break;
      // RTL pulls pc, adds 1, then pulls the bank byte JSL pushed first.
      case 0x6B:
        c->pc = uint16_t(pull16(c) + 1);
        c->k = pull8(c);
        break;
      case 0x40: returnFromInterrupt(c); break;
      case 0x00: breakInstruction(c); break;
      case 0x02: coprocessorInstruction(c); break;
      // Block moves
      case 0x54: blockMove(c, 1); break;
      case 0x44: blockMove(c, -1); break;
      // Others
      case 0xEA: break;
      // WDM only skips its operand byte.
      case 0x42: fetch8(c); break;
      // WAI only sets the flag; the step, not this code, holds the instance asleep until an
      // interrupt is requested.
      case 0xCB: c->waiting = 1; break;
      case 0xDB: c->stopped = 1; break;
    }
  }
};
