// The instruction shapes the object code of bank $C2 repeats on the record
// at the direct page, with the widths each is written for. Every operand
// charges what the guest instruction does (the direct-page cycle while D's
// low byte is not 0).
#pragma once

#include <cstdint>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace object_code {

// LDA, LDX, STA, STX, STZ, INC and DEC of a record byte.
inline void lda(CpuState *cpu, uint8_t field) { cpu_op_lda<8>(cpu, recomp_dp(cpu, field)); }
inline void ldx(CpuState *cpu, uint8_t field) { cpu_op_ldx<8>(cpu, recomp_dp(cpu, field)); }
inline void sta(CpuState *cpu, uint8_t field) { cpu_op_sta<8>(cpu, recomp_dp(cpu, field)); }
inline void stx(CpuState *cpu, uint8_t field) { cpu_op_stx<8>(cpu, recomp_dp(cpu, field)); }
inline void stz(CpuState *cpu, uint8_t field) { cpu_op_stz<8>(cpu, recomp_dp(cpu, field)); }
inline void inc(CpuState *cpu, uint8_t field) { cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, field)); }
inline void dec(CpuState *cpu, uint8_t field) { cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, field)); }

// LDA #value / STA field.
inline void set(CpuState *cpu, uint8_t field, uint8_t value) {
  cpu_op_lda_imm<8>(cpu, value);
  sta(cpu, field);
}

// The same shapes on a record word, with a 16-bit accumulator.
inline void lda16(CpuState *cpu, uint8_t field) { cpu_op_lda<16>(cpu, recomp_dp(cpu, field)); }
inline void sta16(CpuState *cpu, uint8_t field) { cpu_op_sta<16>(cpu, recomp_dp(cpu, field)); }
inline void stz16(CpuState *cpu, uint8_t field) { cpu_op_stz<16>(cpu, recomp_dp(cpu, field)); }
inline void set16(CpuState *cpu, uint8_t field, uint16_t value) {
  cpu_op_lda_imm<16>(cpu, value);
  sta16(cpu, field);
}

// LDA abs,X / LDA long,X in the accumulator's width (Bits), charging the page cross of an abs,X read.
template <int Bits>
void lda_abs_x(CpuState *cpu, uint16_t table) {
  cpu_op_lda<Bits>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, table), cpu->X));
}

// LDA long: a byte of sprite_set_directory and the like.
inline void lda_long(CpuState *cpu, uint32_t addr24) { cpu_op_lda<8>(cpu, addr24); }

// $site: JSL $C1084E (the record is deleted); $site + 4: RTS. Both blocks named.
inline uint32_t delete_then_return(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  uint32_t r;
  if (recomp_block_yields(cpu, site, 8, r)) return r;
  if (recomp_call_jsl(cpu, site, kVariants_bank_C1_084E, 0xC1084E, r)) return r;
  if (recomp_block_yields(cpu, static_cast<uint16_t>(site + 4), 6, r)) return r;
  return recomp_rts(cpu, frame, static_cast<uint16_t>(site + 4));
}

// Bank $C2 routines the object code calls that are not translated in this
// branch yet: null variants, so the interpreter runs them.
inline constexpr const RecompFunc *kPlayerHitTest = nullptr;           // $C2:F08D, JSR
inline constexpr const RecompFunc *kPlayerAttackTest = nullptr;        // $C2:EEDF, JSR
inline constexpr const RecompFunc *kHitOnPlayer = nullptr;             // $C2:F3B1, JSR
inline constexpr const RecompFunc *kFullHitOnPlayer = nullptr;         // $C2:F367, JSR
inline constexpr const RecompFunc *kHitOnObject = nullptr;             // $C2:F292, JSR
inline constexpr const RecompFunc *kForgetAsAttacker = nullptr;        // $C2:F12C, JSR
inline constexpr const RecompFunc *kKnockbackFromPositions = nullptr;  // $C2:0235, JSR
inline constexpr const RecompFunc *kCameraRangeTest = nullptr;         // $C2:02C2, JSL

}  // namespace object_code
