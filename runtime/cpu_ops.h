// The 65816's instruction semantics, once, for the interpreter and for
// translated routines.
//
// The flag and arithmetic kernels (cpu_alu_*) are templates over any register
// record with the flag bytes c, z, v, n and d, so the interpreter's own record
// and CpuState run the same decimal arithmetic and flag rules. The cpu_op_*
// functions apply them to CpuState the way a translated routine executes an
// instruction: every guest access through the bus, and only the bits of P an
// instruction changes written beside their flag bytes.
//
// Width-dependent operations take the width as a template argument: 8 or 16
// where the translated code knows it (inside a variant it does at every
// instruction), so only that width is compiled, or kLiveWidth, the default,
// to read m or x at run time. Builds with assertions check a fixed width
// against the live flag.
#pragma once

#include <cassert>
#include <cstdint>

#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"

// ---- kernels over any register record ---------------------------------------

// narrow = the width flag of the operation (m or x): 1 means 8 bits.
constexpr uint16_t cpu_alu_mask(uint8_t narrow) { return narrow ? 0x00FF : 0xFFFF; }
constexpr uint16_t cpu_alu_top(uint8_t narrow) { return narrow ? 0x0080 : 0x8000; }

template <class R>
inline void cpu_alu_zn(R *r, uint16_t value, uint8_t narrow) {
  const uint16_t masked = value & cpu_alu_mask(narrow);
  r->z = masked == 0;
  r->n = (masked & cpu_alu_top(narrow)) != 0;
}

// Decimal sum of every digit below the top one, each corrected as it carries
// into the next; the top digit is added plain and corrected by the caller.
inline int cpu_alu_decimal_digits(int acc, int operand, int carry, int digits, bool subtract) {
  int r = carry;
  for (int digit = 0; digit < digits - 1; ++digit) {
    const int shift = 4 * digit;
    const int unit = 0x10 << shift;  // one in the next digit
    const int six = 0x6 << shift;
    r += (acc & (0xF << shift)) + (operand & (0xF << shift));
    if (!subtract) {
      if (r >= (0xA << shift)) r = ((r + six) & (unit - 1)) + unit;
    } else if (r <= unit - 1) {
      r = (r - six) & (r > six - 1 ? 2 * unit - 1 : unit - 1);
    }
  }
  const int top_digit = 0xF << (4 * (digits - 1));
  return r + (acc & top_digit) + (operand & top_digit);
}

// The decimal path of ADC and SBC, out of line: packed BCD, the carry
// corrected digit by digit and v taken before the top digit's correction.
template <class R>
[[gnu::noinline]] uint16_t cpu_alu_add_decimal(R *r, uint16_t acc_in, uint16_t value, uint8_t narrow, bool subtract) {
  const int mask = cpu_alu_mask(narrow);
  const int top = cpu_alu_top(narrow);
  const int acc = acc_in & mask;
  const int operand = (subtract ? ~value : value) & mask;
  int sum = cpu_alu_decimal_digits(acc, operand, r->c, narrow ? 2 : 4, subtract);
  r->v = (~(acc ^ operand) & (acc ^ sum) & top) != 0;
  const int top_six = narrow ? 0x60 : 0x6000;
  if (!subtract && sum > (narrow ? 0x9F : 0x9FFF)) sum += top_six;
  if (subtract && sum <= mask) sum -= top_six;
  r->c = sum > mask;
  return uint16_t(sum & mask);
}
// One instance for CpuState, in cpu_ops.cpp, in place of a copy in every
// translated routine's object.
extern template uint16_t cpu_alu_add_decimal<CpuState>(CpuState *, uint16_t, uint16_t, uint8_t, bool);

// ADC (and SBC, which adds the complement) in binary or, with d set, packed
// BCD. Returns the result in the operation width and sets v and c; n and z
// come from storing it as an A-width result.
template <class R>
inline uint16_t cpu_alu_add(R *r, uint16_t acc_in, uint16_t value, uint8_t narrow, bool subtract) {
  if (r->d) [[unlikely]]
    return cpu_alu_add_decimal(r, acc_in, value, narrow, subtract);
  const int mask = cpu_alu_mask(narrow);
  const int acc = acc_in & mask;
  const int operand = (subtract ? ~value : value) & mask;
  const int sum = acc + operand + r->c;
  r->v = (~(acc ^ operand) & (acc ^ sum) & cpu_alu_top(narrow)) != 0;
  r->c = sum > mask;
  return uint16_t(sum & mask);
}

// CMP, CPX, CPY: c = reg >= operand, n and z from the difference.
template <class R>
inline void cpu_alu_compare(R *r, uint16_t reg, uint16_t operand, uint8_t narrow) {
  const uint32_t mask = cpu_alu_mask(narrow);
  const uint32_t result = (reg & mask) + (~operand & mask) + 1;
  r->c = result > mask;
  cpu_alu_zn(r, uint16_t(result), narrow);
}

// BIT on memory: z from acc AND value, n and v from the value's top bits.
template <class R>
inline void cpu_alu_bit(R *r, uint16_t acc, uint16_t value, uint8_t narrow) {
  const uint16_t top = cpu_alu_top(narrow);
  r->z = (acc & value & cpu_alu_mask(narrow)) == 0;
  r->n = (value & top) != 0;
  r->v = (value & (top >> 1)) != 0;
}

// BIT #: z only.
template <class R>
inline void cpu_alu_bit_immediate(R *r, uint16_t acc, uint16_t value, uint8_t narrow) {
  r->z = (acc & value & cpu_alu_mask(narrow)) == 0;
}

// Read-modify-write kernels: value and result in the operation width.
template <class R>
inline uint16_t cpu_alu_asl(R *r, uint16_t value, uint8_t narrow) {
  r->c = (value & cpu_alu_top(narrow)) != 0;
  const uint16_t result = uint16_t(value << 1) & cpu_alu_mask(narrow);
  cpu_alu_zn(r, result, narrow);
  return result;
}

template <class R>
inline uint16_t cpu_alu_lsr(R *r, uint16_t value, uint8_t narrow) {
  r->c = value & 1;
  const uint16_t result = value >> 1;
  cpu_alu_zn(r, result, narrow);
  return result;
}

template <class R>
inline uint16_t cpu_alu_rol(R *r, uint16_t value, uint8_t narrow) {
  const uint16_t result = uint16_t((value << 1) | r->c) & cpu_alu_mask(narrow);
  r->c = (value & cpu_alu_top(narrow)) != 0;
  cpu_alu_zn(r, result, narrow);
  return result;
}

template <class R>
inline uint16_t cpu_alu_ror(R *r, uint16_t value, uint8_t narrow) {
  const uint16_t result = uint16_t((value >> 1) | (r->c ? cpu_alu_top(narrow) : 0));
  r->c = value & 1;
  cpu_alu_zn(r, result, narrow);
  return result;
}

template <class R>
inline uint16_t cpu_alu_inc(R *r, uint16_t value, uint8_t narrow) {
  const uint16_t result = uint16_t(value + 1) & cpu_alu_mask(narrow);
  cpu_alu_zn(r, result, narrow);
  return result;
}

template <class R>
inline uint16_t cpu_alu_dec(R *r, uint16_t value, uint8_t narrow) {
  const uint16_t result = uint16_t(value - 1) & cpu_alu_mask(narrow);
  cpu_alu_zn(r, result, narrow);
  return result;
}

// TSB and TRB: z from acc AND value; the result sets or clears acc's bits.
template <class R>
inline uint16_t cpu_alu_tsb(R *r, uint16_t acc, uint16_t value, uint8_t narrow) {
  acc &= cpu_alu_mask(narrow);
  r->z = (acc & value) == 0;
  return value | acc;
}

template <class R>
inline uint16_t cpu_alu_trb(R *r, uint16_t acc, uint16_t value, uint8_t narrow) {
  acc &= cpu_alu_mask(narrow);
  r->z = (acc & value) == 0;
  return value & ~acc;
}

// ---- CpuState: status ---------------------------------------------------------

// The bits of P.
enum : uint8_t {
  kFlagC = 0x01,
  kFlagZ = 0x02,
  kFlagI = 0x04,
  kFlagD = 0x08,
  kFlagX = 0x10,
  kFlagM = 0x20,
  kFlagV = 0x40,
  kFlagN = 0x80,
};

// Copies the named flag bytes into their bits of P; the other bits stay.
template <uint8_t Bits>
inline void cpu_sync_p(CpuState *cpu) {
  uint8_t p = cpu->P & uint8_t(~Bits);
  if constexpr ((Bits & kFlagC) != 0) p |= cpu->c;
  if constexpr ((Bits & kFlagZ) != 0) p |= cpu->z << 1;
  if constexpr ((Bits & kFlagI) != 0) p |= cpu->i << 2;
  if constexpr ((Bits & kFlagD) != 0) p |= cpu->d << 3;
  if constexpr ((Bits & kFlagX) != 0) p |= cpu->x << 4;
  if constexpr ((Bits & kFlagM) != 0) p |= cpu->m << 5;
  if constexpr ((Bits & kFlagV) != 0) p |= cpu->v << 6;
  if constexpr ((Bits & kFlagN) != 0) p |= cpu->n << 7;
  cpu->P = p;
}

// Every flag byte from P.
inline void cpu_flags_from_p(CpuState *cpu) {
  const uint8_t p = cpu->P;
  cpu->c = p & 1;
  cpu->z = (p >> 1) & 1;
  cpu->i = (p >> 2) & 1;
  cpu->d = (p >> 3) & 1;
  cpu->x = (p >> 4) & 1;
  cpu->m = (p >> 5) & 1;
  cpu->v = (p >> 6) & 1;
  cpu->n = (p >> 7) & 1;
}

// Loads P and every flag byte together (PLP, RTI, and REP and SEP with bits
// known only at run time); m and x as loaded, and 8-bit index registers lose
// their high bytes. Out of line: every flag byte changes.
void cpu_op_set_p(CpuState *cpu, uint8_t p);

inline void cpu_op_rep(CpuState *cpu, uint8_t bits) { cpu_op_set_p(cpu, uint8_t(cpu->P & ~bits)); }
inline void cpu_op_sep(CpuState *cpu, uint8_t bits) { cpu_op_set_p(cpu, uint8_t(cpu->P | bits)); }

// REP and SEP as translated code has them, the bits in the instruction:
// only the named flag bytes and bits change.
template <uint8_t Bits, uint8_t On>
inline void cpu_op_set_bits(CpuState *cpu) {
  if constexpr ((Bits & kFlagC) != 0) cpu->c = On;
  if constexpr ((Bits & kFlagZ) != 0) cpu->z = On;
  if constexpr ((Bits & kFlagI) != 0) cpu->i = On;
  if constexpr ((Bits & kFlagD) != 0) cpu->d = On;
  if constexpr ((Bits & kFlagX) != 0) cpu->x = On;
  if constexpr ((Bits & kFlagM) != 0) cpu->m = On;
  if constexpr ((Bits & kFlagV) != 0) cpu->v = On;
  if constexpr ((Bits & kFlagN) != 0) cpu->n = On;
  cpu->P = On ? uint8_t(cpu->P | Bits) : uint8_t(cpu->P & ~Bits);
  if constexpr (On && (Bits & kFlagX) != 0) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
}
template <uint8_t Bits>
inline void cpu_op_rep(CpuState *cpu) {
  cpu_op_set_bits<Bits, 0>(cpu);
}
template <uint8_t Bits>
inline void cpu_op_sep(CpuState *cpu) {
  cpu_op_set_bits<Bits, 1>(cpu);
}

// The single-flag instructions: CLC and SEC (kFlagC), CLI and SEI (kFlagI),
// CLD and SED (kFlagD), CLV (kFlagV).
template <uint8_t Flag>
inline void cpu_op_set_flag(CpuState *cpu, uint8_t on) {
  static_assert(Flag == kFlagC || Flag == kFlagI || Flag == kFlagD || Flag == kFlagV);
  if constexpr (Flag == kFlagC) cpu->c = on;
  if constexpr (Flag == kFlagI) cpu->i = on;
  if constexpr (Flag == kFlagD) cpu->d = on;
  if constexpr (Flag == kFlagV) cpu->v = on;
  cpu->P = on ? uint8_t(cpu->P | Flag) : uint8_t(cpu->P & ~Flag);
}

inline void cpu_op_set_carry(CpuState *cpu, uint8_t carry) { cpu_op_set_flag<kFlagC>(cpu, carry); }

// XCE: exchange carry and e; entering emulation mode forces 8-bit widths.
inline void cpu_op_xce(CpuState *cpu) {
  const uint8_t carry = cpu->c;
  cpu->c = cpu->e;
  cpu->e = carry;
  if (cpu->e) {
    cpu->m = cpu->x = 1;
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
    cpu->S = uint16_t(0x100 | (cpu->S & 0xFF));
  }
  cpu_sync_p<kFlagC | kFlagM | kFlagX>(cpu);
}

// ---- CpuState: operation width ----------------------------------------------------

constexpr int kLiveWidth = 0;

// The width flag an operation runs with (1 = 8 bits) from the live one, m or x.
template <int Bits>
inline uint8_t cpu_narrow(uint8_t live_flag) {
  static_assert(Bits == kLiveWidth || Bits == 8 || Bits == 16);
  if constexpr (Bits == kLiveWidth) {
    return live_flag;
  } else {
    assert(live_flag == (Bits == 8) && "the translated width disagrees with the live flag");
    return Bits == 8;
  }
}

// ---- CpuState: addressing -------------------------------------------------------

inline uint32_t cpu_addr24(uint8_t bank, uint16_t addr) { return uint32_t(bank) << 16 | addr; }

// Absolute: DB:addr. Absolute indexed: DB:addr + index as a 24-bit sum.
inline uint32_t cpu_ea_abs(const CpuState *cpu, uint16_t addr) { return cpu_addr24(cpu->DB, addr); }
inline uint32_t cpu_ea_abs_indexed(const CpuState *cpu, uint16_t addr, uint16_t index) {
  return (cpu_addr24(cpu->DB, addr) + index) & 0xFFFFFF;
}
inline uint32_t cpu_ea_long_indexed(uint32_t addr24, uint16_t index) { return (addr24 + index) & 0xFFFFFF; }

// Direct page: bank 0, D + operand (+ index) wrapping at $FFFF.
inline uint32_t cpu_ea_dp(const CpuState *cpu, uint8_t offset, uint16_t index = 0) {
  return uint16_t(cpu->D + offset + index);
}

// (dp): the pointer from the direct page, in DB. (dp),Y adds Y as a 24-bit sum.
inline uint32_t cpu_ea_dp_indirect(CpuState *cpu, uint8_t offset) {
  return cpu_addr24(cpu->DB, cpu_read16(cpu, 0, uint16_t(cpu->D + offset)));
}
inline uint32_t cpu_ea_dp_indirect_y(CpuState *cpu, uint8_t offset) {
  return (cpu_ea_dp_indirect(cpu, offset) + cpu->Y) & 0xFFFFFF;
}
// [dp] and [dp],Y: a 24-bit pointer from the direct page.
inline uint32_t cpu_ea_dp_long(CpuState *cpu, uint8_t offset) {
  const uint16_t at = uint16_t(cpu->D + offset);
  const uint16_t low = cpu_read16(cpu, 0, at);
  return low | uint32_t(cpu_read8(cpu, 0, uint16_t(at + 2))) << 16;
}
inline uint32_t cpu_ea_dp_long_y(CpuState *cpu, uint8_t offset) {
  return (cpu_ea_dp_long(cpu, offset) + cpu->Y) & 0xFFFFFF;
}

// ---- CpuState: memory by width -----------------------------------------------------

inline uint8_t cpu_bus_read8(CpuState *cpu, uint32_t ea) { return cpu_read8(cpu, uint8_t(ea >> 16), uint16_t(ea)); }
inline uint16_t cpu_bus_read16(CpuState *cpu, uint32_t ea) {
  return cpu_read16(cpu, uint8_t(ea >> 16), uint16_t(ea));
}
inline void cpu_bus_write8(CpuState *cpu, uint32_t ea, uint8_t v) {
  cpu_write8(cpu, uint8_t(ea >> 16), uint16_t(ea), v);
}
inline void cpu_bus_write16(CpuState *cpu, uint32_t ea, uint16_t v) {
  cpu_write16(cpu, uint8_t(ea >> 16), uint16_t(ea), v);
}

// One operand of the given width: a byte, or one word access at its low address.
inline uint16_t cpu_bus_read(CpuState *cpu, uint32_t ea, uint8_t narrow) {
  return narrow ? cpu_bus_read8(cpu, ea) : cpu_bus_read16(cpu, ea);
}
inline void cpu_bus_write(CpuState *cpu, uint32_t ea, uint16_t v, uint8_t narrow) {
  if (narrow)
    cpu_bus_write8(cpu, ea, uint8_t(v));
  else
    cpu_bus_write16(cpu, ea, v);
}

// ---- CpuState: registers ------------------------------------------------------------
// Bits is the width of the register an operation reads or writes: A's (m)
// for the accumulator and memory forms, the index registers' (x) for LDX,
// CPX, INX, TAX and the like.

// An A-width result: with m = 1 the high byte of A keeps its value.
template <int Bits>
inline void cpu_store_a(CpuState *cpu, uint16_t value) {
  const uint8_t narrow = cpu_narrow<Bits>(cpu->m);
  cpu->A = narrow ? uint16_t((cpu->A & 0xFF00) | (value & 0xFF)) : value;
  cpu_alu_zn(cpu, value, narrow);
}
template <int Bits = kLiveWidth>
inline void cpu_op_set_a(CpuState *cpu, uint16_t value) {
  cpu_store_a<Bits>(cpu, value);
  cpu_sync_p<kFlagN | kFlagZ>(cpu);
}

// An index-width result: with x = 1 the high byte becomes 0.
template <int Bits = kLiveWidth>
inline void cpu_op_set_index(CpuState *cpu, uint16_t &reg, uint16_t value) {
  const uint8_t narrow = cpu_narrow<Bits>(cpu->x);
  reg = value & cpu_alu_mask(narrow);
  cpu_alu_zn(cpu, value, narrow);
  cpu_sync_p<kFlagN | kFlagZ>(cpu);
}

template <int Bits = kLiveWidth>
inline uint16_t cpu_read_a_width(CpuState *cpu, uint32_t ea) {
  return cpu_bus_read(cpu, ea, cpu_narrow<Bits>(cpu->m));
}
template <int Bits = kLiveWidth>
inline uint16_t cpu_read_index_width(CpuState *cpu, uint32_t ea) {
  return cpu_bus_read(cpu, ea, cpu_narrow<Bits>(cpu->x));
}

template <int Bits = kLiveWidth>
inline void cpu_op_lda(CpuState *cpu, uint32_t ea) {
  cpu_op_set_a<Bits>(cpu, cpu_read_a_width<Bits>(cpu, ea));
}
template <int Bits = kLiveWidth>
inline void cpu_op_lda_imm(CpuState *cpu, uint16_t value) {
  cpu_op_set_a<Bits>(cpu, value);
}
template <int Bits = kLiveWidth>
inline void cpu_op_ldx(CpuState *cpu, uint32_t ea) {
  cpu_op_set_index<Bits>(cpu, cpu->X, cpu_read_index_width<Bits>(cpu, ea));
}
template <int Bits = kLiveWidth>
inline void cpu_op_ldy(CpuState *cpu, uint32_t ea) {
  cpu_op_set_index<Bits>(cpu, cpu->Y, cpu_read_index_width<Bits>(cpu, ea));
}
template <int Bits = kLiveWidth>
inline void cpu_op_sta(CpuState *cpu, uint32_t ea) {
  cpu_bus_write(cpu, ea, cpu->A, cpu_narrow<Bits>(cpu->m));
}
template <int Bits = kLiveWidth>
inline void cpu_op_stx(CpuState *cpu, uint32_t ea) {
  cpu_bus_write(cpu, ea, cpu->X, cpu_narrow<Bits>(cpu->x));
}
template <int Bits = kLiveWidth>
inline void cpu_op_sty(CpuState *cpu, uint32_t ea) {
  cpu_bus_write(cpu, ea, cpu->Y, cpu_narrow<Bits>(cpu->x));
}
template <int Bits = kLiveWidth>
inline void cpu_op_stz(CpuState *cpu, uint32_t ea) {
  cpu_bus_write(cpu, ea, 0, cpu_narrow<Bits>(cpu->m));
}

template <int Bits = kLiveWidth>
inline void cpu_op_and(CpuState *cpu, uint16_t value) {
  cpu_op_set_a<Bits>(cpu, cpu->A & value);
}
template <int Bits = kLiveWidth>
inline void cpu_op_ora(CpuState *cpu, uint16_t value) {
  cpu_op_set_a<Bits>(cpu, cpu->A | value);
}
template <int Bits = kLiveWidth>
inline void cpu_op_eor(CpuState *cpu, uint16_t value) {
  cpu_op_set_a<Bits>(cpu, cpu->A ^ value);
}

template <int Bits = kLiveWidth>
inline void cpu_op_add(CpuState *cpu, uint16_t value, bool subtract) {
  cpu_store_a<Bits>(cpu, cpu_alu_add(cpu, cpu->A, value, cpu_narrow<Bits>(cpu->m), subtract));
  cpu_sync_p<kFlagN | kFlagV | kFlagZ | kFlagC>(cpu);
}
template <int Bits = kLiveWidth>
inline void cpu_op_adc(CpuState *cpu, uint16_t value) {
  cpu_op_add<Bits>(cpu, value, false);
}
template <int Bits = kLiveWidth>
inline void cpu_op_sbc(CpuState *cpu, uint16_t value) {
  cpu_op_add<Bits>(cpu, value, true);
}

template <int Bits = kLiveWidth>
inline void cpu_op_cmp(CpuState *cpu, uint16_t value) {
  cpu_alu_compare(cpu, cpu->A, value, cpu_narrow<Bits>(cpu->m));
  cpu_sync_p<kFlagN | kFlagZ | kFlagC>(cpu);
}
template <int Bits = kLiveWidth>
inline void cpu_op_cpx(CpuState *cpu, uint16_t value) {
  cpu_alu_compare(cpu, cpu->X, value, cpu_narrow<Bits>(cpu->x));
  cpu_sync_p<kFlagN | kFlagZ | kFlagC>(cpu);
}
template <int Bits = kLiveWidth>
inline void cpu_op_cpy(CpuState *cpu, uint16_t value) {
  cpu_alu_compare(cpu, cpu->Y, value, cpu_narrow<Bits>(cpu->x));
  cpu_sync_p<kFlagN | kFlagZ | kFlagC>(cpu);
}
template <int Bits = kLiveWidth>
inline void cpu_op_bit(CpuState *cpu, uint16_t value) {
  cpu_alu_bit(cpu, cpu->A, value, cpu_narrow<Bits>(cpu->m));
  cpu_sync_p<kFlagN | kFlagV | kFlagZ>(cpu);
}
template <int Bits = kLiveWidth>
inline void cpu_op_bit_imm(CpuState *cpu, uint16_t value) {
  cpu_alu_bit_immediate(cpu, cpu->A, value, cpu_narrow<Bits>(cpu->m));
  cpu_sync_p<kFlagZ>(cpu);
}

// Memory-operand forms, in the accumulator's width (CPX and CPY: the index registers').
template <int Bits = kLiveWidth>
inline void cpu_op_and_mem(CpuState *cpu, uint32_t ea) {
  cpu_op_and<Bits>(cpu, cpu_read_a_width<Bits>(cpu, ea));
}
template <int Bits = kLiveWidth>
inline void cpu_op_ora_mem(CpuState *cpu, uint32_t ea) {
  cpu_op_ora<Bits>(cpu, cpu_read_a_width<Bits>(cpu, ea));
}
template <int Bits = kLiveWidth>
inline void cpu_op_eor_mem(CpuState *cpu, uint32_t ea) {
  cpu_op_eor<Bits>(cpu, cpu_read_a_width<Bits>(cpu, ea));
}
template <int Bits = kLiveWidth>
inline void cpu_op_adc_mem(CpuState *cpu, uint32_t ea) {
  cpu_op_adc<Bits>(cpu, cpu_read_a_width<Bits>(cpu, ea));
}
template <int Bits = kLiveWidth>
inline void cpu_op_sbc_mem(CpuState *cpu, uint32_t ea) {
  cpu_op_sbc<Bits>(cpu, cpu_read_a_width<Bits>(cpu, ea));
}
template <int Bits = kLiveWidth>
inline void cpu_op_cmp_mem(CpuState *cpu, uint32_t ea) {
  cpu_op_cmp<Bits>(cpu, cpu_read_a_width<Bits>(cpu, ea));
}
template <int Bits = kLiveWidth>
inline void cpu_op_bit_mem(CpuState *cpu, uint32_t ea) {
  cpu_op_bit<Bits>(cpu, cpu_read_a_width<Bits>(cpu, ea));
}
template <int Bits = kLiveWidth>
inline void cpu_op_cpx_mem(CpuState *cpu, uint32_t ea) {
  cpu_op_cpx<Bits>(cpu, cpu_read_index_width<Bits>(cpu, ea));
}
template <int Bits = kLiveWidth>
inline void cpu_op_cpy_mem(CpuState *cpu, uint32_t ea) {
  cpu_op_cpy<Bits>(cpu, cpu_read_index_width<Bits>(cpu, ea));
}

using CpuModifyKernel = uint16_t (*)(CpuState *, uint16_t, uint8_t);

// Accumulator forms of the read-modify-write kernels; Flags are the bits of
// P the kernel writes.
template <CpuModifyKernel Kernel, uint8_t Flags, int Bits>
inline void cpu_op_modify_a(CpuState *cpu) {
  const uint8_t narrow = cpu_narrow<Bits>(cpu->m);
  const uint16_t result = Kernel(cpu, cpu->A & cpu_alu_mask(narrow), narrow);
  cpu->A = narrow ? uint16_t((cpu->A & 0xFF00) | result) : result;
  cpu_sync_p<Flags>(cpu);
}

// Memory forms: one read and one write of the operand width.
template <CpuModifyKernel Kernel, uint8_t Flags, int Bits>
inline void cpu_op_modify_mem(CpuState *cpu, uint32_t ea) {
  const uint8_t narrow = cpu_narrow<Bits>(cpu->m);
  cpu_bus_write(cpu, ea, Kernel(cpu, cpu_bus_read(cpu, ea, narrow), narrow), narrow);
  cpu_sync_p<Flags>(cpu);
}

#define CPU_OP_MODIFY(name, kernel, flags)                          \
  template <int Bits = kLiveWidth>                                  \
  inline void cpu_op_##name##_a(CpuState *cpu) {                    \
    cpu_op_modify_a<kernel<CpuState>, flags, Bits>(cpu);            \
  }                                                                 \
  template <int Bits = kLiveWidth>                                  \
  inline void cpu_op_##name##_mem(CpuState *cpu, uint32_t ea) {     \
    cpu_op_modify_mem<kernel<CpuState>, flags, Bits>(cpu, ea);      \
  }
CPU_OP_MODIFY(asl, cpu_alu_asl, kFlagN | kFlagZ | kFlagC)
CPU_OP_MODIFY(lsr, cpu_alu_lsr, kFlagN | kFlagZ | kFlagC)
CPU_OP_MODIFY(rol, cpu_alu_rol, kFlagN | kFlagZ | kFlagC)
CPU_OP_MODIFY(ror, cpu_alu_ror, kFlagN | kFlagZ | kFlagC)
CPU_OP_MODIFY(inc, cpu_alu_inc, kFlagN | kFlagZ)
CPU_OP_MODIFY(dec, cpu_alu_dec, kFlagN | kFlagZ)
#undef CPU_OP_MODIFY

template <int Bits = kLiveWidth>
inline void cpu_op_tsb(CpuState *cpu, uint32_t ea) {
  const uint8_t narrow = cpu_narrow<Bits>(cpu->m);
  cpu_bus_write(cpu, ea, cpu_alu_tsb(cpu, cpu->A, cpu_bus_read(cpu, ea, narrow), narrow), narrow);
  cpu_sync_p<kFlagZ>(cpu);
}
template <int Bits = kLiveWidth>
inline void cpu_op_trb(CpuState *cpu, uint32_t ea) {
  const uint8_t narrow = cpu_narrow<Bits>(cpu->m);
  cpu_bus_write(cpu, ea, cpu_alu_trb(cpu, cpu->A, cpu_bus_read(cpu, ea, narrow), narrow), narrow);
  cpu_sync_p<kFlagZ>(cpu);
}

// INX, INY, DEX, DEY wrap in the index width.
template <int Bits = kLiveWidth>
inline void cpu_op_step_index(CpuState *cpu, uint16_t &reg, int delta) {
  cpu_op_set_index<Bits>(cpu, reg, uint16_t(reg + delta));
}

// Transfers, in the width of the register written.
template <int Bits = kLiveWidth>
inline void cpu_op_tax(CpuState *cpu) {
  cpu_op_set_index<Bits>(cpu, cpu->X, cpu->A);
}
template <int Bits = kLiveWidth>
inline void cpu_op_tay(CpuState *cpu) {
  cpu_op_set_index<Bits>(cpu, cpu->Y, cpu->A);
}
template <int Bits = kLiveWidth>
inline void cpu_op_txa(CpuState *cpu) {
  cpu_op_set_a<Bits>(cpu, cpu->X);
}
template <int Bits = kLiveWidth>
inline void cpu_op_tya(CpuState *cpu) {
  cpu_op_set_a<Bits>(cpu, cpu->Y);
}
template <int Bits = kLiveWidth>
inline void cpu_op_txy(CpuState *cpu) {
  cpu_op_set_index<Bits>(cpu, cpu->Y, cpu->X);
}
template <int Bits = kLiveWidth>
inline void cpu_op_tyx(CpuState *cpu) {
  cpu_op_set_index<Bits>(cpu, cpu->X, cpu->Y);
}

// A 16-bit transfer or pull: n and z from the whole word.
inline void cpu_set_word_zn(CpuState *cpu, uint16_t value) {
  cpu_alu_zn(cpu, value, 0);
  cpu_sync_p<kFlagN | kFlagZ>(cpu);
}
inline void cpu_op_tcd(CpuState *cpu) {
  cpu->D = cpu->A;
  cpu_set_word_zn(cpu, cpu->D);
}
inline void cpu_op_tdc(CpuState *cpu) {
  cpu->A = cpu->D;
  cpu_set_word_zn(cpu, cpu->A);
}
// XBA: the two bytes of A exchange; n and z from the new low byte.
inline void cpu_op_xba(CpuState *cpu) {
  cpu->A = uint16_t(cpu->A << 8 | cpu->A >> 8);
  cpu_alu_zn(cpu, cpu->A, 1);
  cpu_sync_p<kFlagN | kFlagZ>(cpu);
}

// ---- CpuState: stack (bank 0, S wrapping at 16 bits) ---------------------------------

inline void cpu_op_push8(CpuState *cpu, uint8_t value) {
  cpu_write8(cpu, 0, cpu->S, value);
  cpu->S = uint16_t(cpu->S - 1);
}
inline uint8_t cpu_op_pull8(CpuState *cpu) {
  cpu->S = uint16_t(cpu->S + 1);
  return cpu_read8(cpu, 0, cpu->S);
}
// High byte at S, low byte at S - 1.
inline void cpu_op_push16(CpuState *cpu, uint16_t value) {
  cpu_op_push8(cpu, uint8_t(value >> 8));
  cpu_op_push8(cpu, uint8_t(value));
}
inline uint16_t cpu_op_pull16(CpuState *cpu) {
  const uint8_t low = cpu_op_pull8(cpu);
  return uint16_t(low | cpu_op_pull8(cpu) << 8);
}
inline void cpu_op_push_width(CpuState *cpu, uint16_t value, uint8_t narrow) {
  if (narrow)
    cpu_op_push8(cpu, uint8_t(value));
  else
    cpu_op_push16(cpu, value);
}
inline uint16_t cpu_op_pull_width(CpuState *cpu, uint8_t narrow) {
  return narrow ? cpu_op_pull8(cpu) : cpu_op_pull16(cpu);
}

template <int Bits = kLiveWidth>
inline void cpu_op_pha(CpuState *cpu) {
  cpu_op_push_width(cpu, cpu->A, cpu_narrow<Bits>(cpu->m));
}
template <int Bits = kLiveWidth>
inline void cpu_op_phx(CpuState *cpu) {
  cpu_op_push_width(cpu, cpu->X, cpu_narrow<Bits>(cpu->x));
}
template <int Bits = kLiveWidth>
inline void cpu_op_phy(CpuState *cpu) {
  cpu_op_push_width(cpu, cpu->Y, cpu_narrow<Bits>(cpu->x));
}
template <int Bits = kLiveWidth>
inline void cpu_op_pla(CpuState *cpu) {
  cpu_op_set_a<Bits>(cpu, cpu_op_pull_width(cpu, cpu_narrow<Bits>(cpu->m)));
}
template <int Bits = kLiveWidth>
inline void cpu_op_plx(CpuState *cpu) {
  cpu_op_set_index<Bits>(cpu, cpu->X, cpu_op_pull_width(cpu, cpu_narrow<Bits>(cpu->x)));
}
template <int Bits = kLiveWidth>
inline void cpu_op_ply(CpuState *cpu) {
  cpu_op_set_index<Bits>(cpu, cpu->Y, cpu_op_pull_width(cpu, cpu_narrow<Bits>(cpu->x)));
}
// P equals the flag bytes at every instruction boundary, so PHP pushes it as it stands.
inline void cpu_op_php(CpuState *cpu) { cpu_op_push8(cpu, cpu->P); }
inline void cpu_op_plp(CpuState *cpu) { cpu_op_set_p(cpu, cpu_op_pull8(cpu)); }
inline void cpu_op_phb(CpuState *cpu) { cpu_op_push8(cpu, cpu->DB); }
inline void cpu_op_plb(CpuState *cpu) {
  cpu->DB = cpu_op_pull8(cpu);
  cpu_alu_zn(cpu, cpu->DB, 1);
  cpu_sync_p<kFlagN | kFlagZ>(cpu);
}
inline void cpu_op_phd(CpuState *cpu) { cpu_op_push16(cpu, cpu->D); }
inline void cpu_op_pld(CpuState *cpu) {
  cpu->D = cpu_op_pull16(cpu);
  cpu_set_word_zn(cpu, cpu->D);
}
inline void cpu_op_phk(CpuState *cpu) { cpu_op_push8(cpu, cpu->PB); }
