// The 65816's instruction semantics, once, for the interpreter and for
// translated routines.
//
// The flag and arithmetic kernels (cpu_alu_*) are templates over any register
// record with the flag bytes c, z, v, n and d, so the interpreter's own record
// and CpuState run the same decimal arithmetic and flag rules. The cpu_op_*
// functions apply them to CpuState the way a translated routine executes an
// instruction: widths from the live m and x, every guest access through the
// bus, and P rebuilt whenever a flag changes.
#pragma once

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

// ADC (and SBC, which adds the complement) in binary or, with d set, packed
// BCD. Returns the result in the operation width and sets v and c; n and z
// come from storing it as an A-width result.
template <class R>
inline uint16_t cpu_alu_add(R *r, uint16_t acc_in, uint16_t value, uint8_t narrow, bool subtract) {
  const int mask = cpu_alu_mask(narrow);
  const int top = cpu_alu_top(narrow);
  const int acc = acc_in & mask;
  const int operand = (subtract ? ~value : value) & mask;
  int sum;
  if (r->d)
    sum = cpu_alu_decimal_digits(acc, operand, r->c, narrow ? 2 : 4, subtract);
  else
    sum = acc + operand + r->c;
  r->v = (~(acc ^ operand) & (acc ^ sum) & top) != 0;
  if (r->d) {
    const int top_six = narrow ? 0x60 : 0x6000;
    if (!subtract && sum > (narrow ? 0x9F : 0x9FFF)) sum += top_six;
    if (subtract && sum <= mask) sum -= top_six;
  }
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

// P from the flag bytes; every cpu_op_ that changes a flag ends with it.
inline void cpu_sync_p(CpuState *cpu) {
  cpu->P = uint8_t(cpu->c | cpu->z << 1 | cpu->i << 2 | cpu->d << 3 | cpu->x << 4 | cpu->m << 5 | cpu->v << 6 |
                   cpu->n << 7);
}

// Loads P and every flag byte together (REP, SEP, PLP, RTI); m and x as
// loaded, and 8-bit index registers lose their high bytes.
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

inline void cpu_op_set_p(CpuState *cpu, uint8_t p) {
  cpu->P = p;
  cpu_flags_from_p(cpu);
  if (cpu->x) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
}

inline void cpu_op_rep(CpuState *cpu, uint8_t bits) { cpu_op_set_p(cpu, uint8_t(cpu->P & ~bits)); }
inline void cpu_op_sep(CpuState *cpu, uint8_t bits) { cpu_op_set_p(cpu, uint8_t(cpu->P | bits)); }

inline void cpu_op_set_carry(CpuState *cpu, uint8_t carry) {
  cpu->c = carry;
  cpu_sync_p(cpu);
}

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
  cpu_sync_p(cpu);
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

// An A-width result: with m = 1 the high byte of A keeps its value.
inline void cpu_op_set_a(CpuState *cpu, uint16_t value) {
  cpu->A = cpu->m ? uint16_t((cpu->A & 0xFF00) | (value & 0xFF)) : value;
  cpu_alu_zn(cpu, value, cpu->m);
  cpu_sync_p(cpu);
}

// An index-width result: with x = 1 the high byte becomes 0.
inline void cpu_op_set_index(CpuState *cpu, uint16_t &reg, uint16_t value) {
  reg = value & cpu_alu_mask(cpu->x);
  cpu_alu_zn(cpu, value, cpu->x);
  cpu_sync_p(cpu);
}

inline uint16_t cpu_a_operand(const CpuState *cpu) { return cpu->A & cpu_alu_mask(cpu->m); }

inline void cpu_op_lda(CpuState *cpu, uint32_t ea) { cpu_op_set_a(cpu, cpu_bus_read(cpu, ea, cpu->m)); }
inline void cpu_op_lda_imm(CpuState *cpu, uint16_t value) { cpu_op_set_a(cpu, value); }
inline void cpu_op_ldx(CpuState *cpu, uint32_t ea) { cpu_op_set_index(cpu, cpu->X, cpu_bus_read(cpu, ea, cpu->x)); }
inline void cpu_op_ldy(CpuState *cpu, uint32_t ea) { cpu_op_set_index(cpu, cpu->Y, cpu_bus_read(cpu, ea, cpu->x)); }
inline void cpu_op_sta(CpuState *cpu, uint32_t ea) { cpu_bus_write(cpu, ea, cpu->A, cpu->m); }
inline void cpu_op_stx(CpuState *cpu, uint32_t ea) { cpu_bus_write(cpu, ea, cpu->X, cpu->x); }
inline void cpu_op_sty(CpuState *cpu, uint32_t ea) { cpu_bus_write(cpu, ea, cpu->Y, cpu->x); }
inline void cpu_op_stz(CpuState *cpu, uint32_t ea) { cpu_bus_write(cpu, ea, 0, cpu->m); }

inline void cpu_op_and(CpuState *cpu, uint16_t value) { cpu_op_set_a(cpu, cpu->A & value); }
inline void cpu_op_ora(CpuState *cpu, uint16_t value) { cpu_op_set_a(cpu, cpu->A | value); }
inline void cpu_op_eor(CpuState *cpu, uint16_t value) { cpu_op_set_a(cpu, cpu->A ^ value); }

inline void cpu_op_adc(CpuState *cpu, uint16_t value) {
  cpu_op_set_a(cpu, cpu_alu_add(cpu, cpu->A, value, cpu->m, false));
}
inline void cpu_op_sbc(CpuState *cpu, uint16_t value) {
  cpu_op_set_a(cpu, cpu_alu_add(cpu, cpu->A, value, cpu->m, true));
}

inline void cpu_op_cmp(CpuState *cpu, uint16_t value) {
  cpu_alu_compare(cpu, cpu->A, value, cpu->m);
  cpu_sync_p(cpu);
}
inline void cpu_op_cpx(CpuState *cpu, uint16_t value) {
  cpu_alu_compare(cpu, cpu->X, value, cpu->x);
  cpu_sync_p(cpu);
}
inline void cpu_op_cpy(CpuState *cpu, uint16_t value) {
  cpu_alu_compare(cpu, cpu->Y, value, cpu->x);
  cpu_sync_p(cpu);
}
inline void cpu_op_bit(CpuState *cpu, uint16_t value) {
  cpu_alu_bit(cpu, cpu->A, value, cpu->m);
  cpu_sync_p(cpu);
}
inline void cpu_op_bit_imm(CpuState *cpu, uint16_t value) {
  cpu_alu_bit_immediate(cpu, cpu->A, value, cpu->m);
  cpu_sync_p(cpu);
}

// Memory-operand forms, in the accumulator's width.
inline void cpu_op_and_mem(CpuState *cpu, uint32_t ea) { cpu_op_and(cpu, cpu_bus_read(cpu, ea, cpu->m)); }
inline void cpu_op_ora_mem(CpuState *cpu, uint32_t ea) { cpu_op_ora(cpu, cpu_bus_read(cpu, ea, cpu->m)); }
inline void cpu_op_eor_mem(CpuState *cpu, uint32_t ea) { cpu_op_eor(cpu, cpu_bus_read(cpu, ea, cpu->m)); }
inline void cpu_op_adc_mem(CpuState *cpu, uint32_t ea) { cpu_op_adc(cpu, cpu_bus_read(cpu, ea, cpu->m)); }
inline void cpu_op_sbc_mem(CpuState *cpu, uint32_t ea) { cpu_op_sbc(cpu, cpu_bus_read(cpu, ea, cpu->m)); }
inline void cpu_op_cmp_mem(CpuState *cpu, uint32_t ea) { cpu_op_cmp(cpu, cpu_bus_read(cpu, ea, cpu->m)); }
inline void cpu_op_bit_mem(CpuState *cpu, uint32_t ea) { cpu_op_bit(cpu, cpu_bus_read(cpu, ea, cpu->m)); }
inline void cpu_op_cpx_mem(CpuState *cpu, uint32_t ea) { cpu_op_cpx(cpu, cpu_bus_read(cpu, ea, cpu->x)); }
inline void cpu_op_cpy_mem(CpuState *cpu, uint32_t ea) { cpu_op_cpy(cpu, cpu_bus_read(cpu, ea, cpu->x)); }

// Accumulator forms of the read-modify-write kernels.
template <uint16_t (*Kernel)(CpuState *, uint16_t, uint8_t)>
inline void cpu_op_modify_a(CpuState *cpu) {
  const uint16_t result = Kernel(cpu, cpu_a_operand(cpu), cpu->m);
  cpu->A = cpu->m ? uint16_t((cpu->A & 0xFF00) | result) : result;
  cpu_sync_p(cpu);
}

// Memory forms: one read and one write of the operand width.
template <uint16_t (*Kernel)(CpuState *, uint16_t, uint8_t)>
inline void cpu_op_modify_mem(CpuState *cpu, uint32_t ea) {
  cpu_bus_write(cpu, ea, Kernel(cpu, cpu_bus_read(cpu, ea, cpu->m), cpu->m), cpu->m);
  cpu_sync_p(cpu);
}

inline void cpu_op_asl_a(CpuState *cpu) { cpu_op_modify_a<cpu_alu_asl<CpuState>>(cpu); }
inline void cpu_op_lsr_a(CpuState *cpu) { cpu_op_modify_a<cpu_alu_lsr<CpuState>>(cpu); }
inline void cpu_op_rol_a(CpuState *cpu) { cpu_op_modify_a<cpu_alu_rol<CpuState>>(cpu); }
inline void cpu_op_ror_a(CpuState *cpu) { cpu_op_modify_a<cpu_alu_ror<CpuState>>(cpu); }
inline void cpu_op_inc_a(CpuState *cpu) { cpu_op_modify_a<cpu_alu_inc<CpuState>>(cpu); }
inline void cpu_op_dec_a(CpuState *cpu) { cpu_op_modify_a<cpu_alu_dec<CpuState>>(cpu); }
inline void cpu_op_asl_mem(CpuState *cpu, uint32_t ea) { cpu_op_modify_mem<cpu_alu_asl<CpuState>>(cpu, ea); }
inline void cpu_op_lsr_mem(CpuState *cpu, uint32_t ea) { cpu_op_modify_mem<cpu_alu_lsr<CpuState>>(cpu, ea); }
inline void cpu_op_rol_mem(CpuState *cpu, uint32_t ea) { cpu_op_modify_mem<cpu_alu_rol<CpuState>>(cpu, ea); }
inline void cpu_op_ror_mem(CpuState *cpu, uint32_t ea) { cpu_op_modify_mem<cpu_alu_ror<CpuState>>(cpu, ea); }
inline void cpu_op_inc_mem(CpuState *cpu, uint32_t ea) { cpu_op_modify_mem<cpu_alu_inc<CpuState>>(cpu, ea); }
inline void cpu_op_dec_mem(CpuState *cpu, uint32_t ea) { cpu_op_modify_mem<cpu_alu_dec<CpuState>>(cpu, ea); }

inline void cpu_op_tsb(CpuState *cpu, uint32_t ea) {
  cpu_bus_write(cpu, ea, cpu_alu_tsb(cpu, cpu->A, cpu_bus_read(cpu, ea, cpu->m), cpu->m), cpu->m);
  cpu_sync_p(cpu);
}
inline void cpu_op_trb(CpuState *cpu, uint32_t ea) {
  cpu_bus_write(cpu, ea, cpu_alu_trb(cpu, cpu->A, cpu_bus_read(cpu, ea, cpu->m), cpu->m), cpu->m);
  cpu_sync_p(cpu);
}

// INX, INY, DEX, DEY wrap in the index width.
inline void cpu_op_step_index(CpuState *cpu, uint16_t &reg, int delta) {
  cpu_op_set_index(cpu, reg, uint16_t(reg + delta));
}

// Transfers.
inline void cpu_op_tax(CpuState *cpu) { cpu_op_set_index(cpu, cpu->X, cpu->A); }
inline void cpu_op_tay(CpuState *cpu) { cpu_op_set_index(cpu, cpu->Y, cpu->A); }
inline void cpu_op_txa(CpuState *cpu) { cpu_op_set_a(cpu, cpu->X); }
inline void cpu_op_tya(CpuState *cpu) { cpu_op_set_a(cpu, cpu->Y); }
inline void cpu_op_txy(CpuState *cpu) { cpu_op_set_index(cpu, cpu->Y, cpu->X); }
inline void cpu_op_tyx(CpuState *cpu) { cpu_op_set_index(cpu, cpu->X, cpu->Y); }
inline void cpu_op_tcd(CpuState *cpu) {
  cpu->D = cpu->A;
  cpu_alu_zn(cpu, cpu->D, 0);
  cpu_sync_p(cpu);
}
inline void cpu_op_tdc(CpuState *cpu) {
  cpu->A = cpu->D;
  cpu_alu_zn(cpu, cpu->A, 0);
  cpu_sync_p(cpu);
}
// XBA: the two bytes of A exchange; n and z from the new low byte.
inline void cpu_op_xba(CpuState *cpu) {
  cpu->A = uint16_t(cpu->A << 8 | cpu->A >> 8);
  cpu_alu_zn(cpu, cpu->A, 1);
  cpu_sync_p(cpu);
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

inline void cpu_op_pha(CpuState *cpu) { cpu_op_push_width(cpu, cpu->A, cpu->m); }
inline void cpu_op_phx(CpuState *cpu) { cpu_op_push_width(cpu, cpu->X, cpu->x); }
inline void cpu_op_phy(CpuState *cpu) { cpu_op_push_width(cpu, cpu->Y, cpu->x); }
inline void cpu_op_pla(CpuState *cpu) { cpu_op_set_a(cpu, cpu_op_pull_width(cpu, cpu->m)); }
inline void cpu_op_plx(CpuState *cpu) { cpu_op_set_index(cpu, cpu->X, cpu_op_pull_width(cpu, cpu->x)); }
inline void cpu_op_ply(CpuState *cpu) { cpu_op_set_index(cpu, cpu->Y, cpu_op_pull_width(cpu, cpu->x)); }
// PHP pushes P rebuilt from the flag bytes.
inline void cpu_op_php(CpuState *cpu) {
  cpu_sync_p(cpu);
  cpu_op_push8(cpu, cpu->P);
}
inline void cpu_op_plp(CpuState *cpu) { cpu_op_set_p(cpu, cpu_op_pull8(cpu)); }
inline void cpu_op_phb(CpuState *cpu) { cpu_op_push8(cpu, cpu->DB); }
inline void cpu_op_plb(CpuState *cpu) {
  cpu->DB = cpu_op_pull8(cpu);
  cpu_alu_zn(cpu, cpu->DB, 1);
  cpu_sync_p(cpu);
}
inline void cpu_op_phd(CpuState *cpu) { cpu_op_push16(cpu, cpu->D); }
inline void cpu_op_pld(CpuState *cpu) {
  cpu->D = cpu_op_pull16(cpu);
  cpu_alu_zn(cpu, cpu->D, 0);
  cpu_sync_p(cpu);
}
inline void cpu_op_phk(CpuState *cpu) { cpu_op_push8(cpu, cpu->PB); }
