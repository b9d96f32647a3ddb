// Pieces of guest code the composite enemy's roles repeat: the substate call
// through a role's table, hanging below the parent and reading its signal,
// starting and ticking an animation from a substate's first pass, entering
// a substate, and the drawing that ends most passes.
#pragma once

#include <cstdint>

#include "game/object_code.h"

namespace composite {

using namespace object_code;

// Record fields of the composite type beyond the shared ones.
constexpr uint8_t kFrameTimer = 0x16, kDebrisSubtype = 0x1E, kBurstDelay = 0x1F, kSavedAttr = 0x1F, kPartTimer = 0x21,
                  kFollowerCount = 0x21, kShotCount = 0x22;
// parts_signal: bit 7 of the parent's byte +$47.
constexpr uint16_t kPartsSignal = 0x0047;
constexpr uint64_t kJsrIndexed = 8;  // JSR (abs,X)

// STA offset,X on the record in X (absolute, through the data bank), in the
// accumulator's width; with 16-bit index registers no page-cross charge.
template <int Bits>
inline void sta_x(CpuState *cpu, uint16_t offset) {
  cpu_op_sta<Bits>(cpu, cpu_ea_abs_indexed(cpu, offset, cpu->X));
}

// LDA #substate / STA $02 / STZ $03.
inline void enter_substate(CpuState *cpu, uint8_t substate) {
  store_imm(cpu, kSubstate, substate);
  stz(cpu, kStep);
}

// REP #Rep (16-bit accumulator, carry clear) / LDA $08 / ADC #below /
// STA $08 / SEP #$20: the part hangs `below` pixels under the parent's origin.
template <uint8_t Rep>
inline void hang_below(CpuState *cpu, uint16_t below) {
  cpu_op_rep<Rep>(cpu);
  lda16(cpu, kY);
  cpu_op_adc<16>(cpu, below);
  sta16(cpu, kY);
  cpu_op_sep<0x20>(cpu);
}

// REP #$31 and the hang, then LDX $0C / LDA $0047,X / SEP #$10: the
// parent's parts_signal in A, its bit 7 in N. 31 cycles with the branch on it.
inline void hang_and_read_signal(CpuState *cpu, uint16_t below) {
  hang_below<0x31>(cpu, below);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kLink));
  lda_abs_x<8>(cpu, kPartsSignal);
  cpu_op_sep<0x10>(cpu);
}
constexpr uint64_t kHangAndSignal = 31;

// At block: LDX $02 / JSR (table,X) at block + 2.
inline bool substate_call(CpuState *cpu, uint16_t block, uint16_t table, const RecompTableEntry *substates,
                          uint16_t count, uint32_t &r) {
  if (recomp_block_yields(cpu, block, kLdaDp + kJsrIndexed, r)) return true;
  ldx(cpu, kSubstate);
  return recomp_resolved_call(cpu, uint16_t(block + 2), table, substates, count, r);
}

// JSL $C01F0A at site (its block already begun), RTS at site + 4.
inline uint32_t draw_then_return(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  uint32_t r;
  if (jsl_then(cpu, site, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, uint16_t(site + 4));
}

// At block: LDA $03 / BNE past; block + 4: LDA #animation / JSL $C01E8F at
// block + 6; block + $0A: [LDA #timer / STA $21 when timer >= 0] / INC $03;
// past follows. True when the routine ends, with its result in r.
inline bool animation_on_first_pass(CpuState *cpu, uint16_t block, uint8_t animation, int timer, uint32_t &r) {
  if (recomp_block_yields(cpu, block, kLdaDp + kBranch, r)) return true;
  lda(cpu, kStep);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, uint16_t(block + 4), kLdaImm + kJsl, r)) return true;
  cpu_op_lda_imm<8>(cpu, animation);
  const uint64_t first_pass = timer >= 0 ? kLdaImm + kStaDp + kIncDp : kIncDp;
  if (jsl_then(cpu, uint16_t(block + 6), kVariants_bank_C0_1E8F, 0xC01E8F, first_pass, r)) return true;
  if (timer >= 0) store_imm(cpu, kPartTimer, uint8_t(timer));
  inc(cpu, kStep);
  return false;
}

// The animation started on the first pass, then block + $0C: JSL $C01E6D;
// block + $10: LDA $17 and the branch on its bit 7 (N), whose block the
// caller goes on with.
inline bool start_and_tick(CpuState *cpu, uint16_t block, uint8_t animation, uint32_t &r) {
  if (animation_on_first_pass(cpu, block, animation, -1, r)) return true;
  if (recomp_block_yields(cpu, uint16_t(block + 0x0C), kJsl, r)) return true;
  if (jsl_then(cpu, uint16_t(block + 0x0C), kVariants_bank_C0_1E6D, 0xC01E6D, kLdaDp + kBranch, r)) return true;
  lda(cpu, kFrameCtrl);
  return false;
}

}  // namespace composite
