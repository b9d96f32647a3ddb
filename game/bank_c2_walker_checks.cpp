// Bank $C2 walking foe checks and range randomiser. The attack-range check
// ($0BE4) and the ground check ($0C0B) end the calling behaviour routine
// when they fire: two PLA drop its return address and their RTS returns to
// its caller, which the frame's return protocol turns into an ancestor skip
// or a continuation. The randomiser ($0C2E) draws new approach and attack
// ranges.
//
// Block starts and call sites are the stated ones; the cycle totals are
// derived from the instructions the routines' descriptions name.
#include "game/bank_c2_walker.h"

namespace walker {
namespace {

// PLA / PLA: the caller's return address dropped, A = its high byte.
void drop_callers_return(CpuState *cpu) {
  cpu_op_pla<8>(cpu);
  cpu_op_pla<8>(cpu);
}

// $0BE4: LDX $3D / JSR $01B8; $0BE9: BCC $0BFE; $0BEB: LDY #$40 /
// JSR $01CF; $0BF0: BCC $0BF6; $0BF2: LDA #$0A / BRA; $0BF6: LDA #$10;
// $0BF8: STA $02 / STZ $03 / PLA / PLA; $0BFE: RTS.
uint32_t attack_range_check_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0BE4, 9, r)) return r;
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kAttackRangeX));
  if (recomp_call_jsr(cpu, 0x0BE6, kHorizontalDistanceTest, 0x01B8, r)) return r;
  if (recomp_block_yields(cpu, 0x0BE9, 2, r)) return r;
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x0BEB, 8, r)) return r;
    cpu_op_set_index<8>(cpu, cpu->Y, 0x40);
    if (recomp_call_jsr(cpu, 0x0BED, kVerticalDistanceTest, 0x01CF, r)) return r;
    if (recomp_block_yields(cpu, 0x0BF0, 2, r)) return r;
    if (cpu->c) {
      if (recomp_block_yields(cpu, 0x0BF2, 5, r)) return r;
      cpu_op_lda_imm<8>(cpu, 0x0A);
    } else {
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0x0BF6, 2, r)) return r;
      cpu_op_lda_imm<8>(cpu, 0x10);
    }
    if (recomp_block_yields(cpu, 0x0BF8, 14, r)) return r;
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
    drop_callers_return(cpu);
  }
  if (recomp_block_yields(cpu, 0x0BFE, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x0BFE);
}

// $0C0B: LDA $2B / BIT #$02 / BNE $0C2D; $0C11: the saved state, state 2,
// substate $0E, step 0, airborne_flag 1, PLA / PLA; $0C2D: RTS.
uint32_t ground_check_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0C0B, 7, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kContactFlags));
  cpu_op_bit_imm<8>(cpu, 0x02);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x0C11, 44, r)) return r;
    for (uint8_t i = 0; i < 3; ++i) {
      cpu_op_lda<8>(cpu, recomp_dp(cpu, uint8_t(kState + i)));
      cpu_op_sta<8>(cpu, recomp_dp(cpu, uint8_t(kSavedState + i)));
    }
    store_imm(cpu, kState, 0x02);
    store_imm(cpu, kSubstate, 0x0E);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
    store_imm(cpu, kAirborne, 0x01);
    drop_callers_return(cpu);
  }
  if (recomp_block_yields(cpu, 0x0C2D, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x0C2D);
}

// AND #$0F / CLC / ADC #base / STA range, after a random draw.
void random_range(CpuState *cpu, uint8_t base, uint8_t range) {
  cpu_op_and<8>(cpu, 0x0F);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<8>(cpu, base);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, range));
}

// $0C2E: LDX $0B / LDA $9746,X / BEQ $0C42; $0C35: JSL random; $0C39:
// approach 72..87 / BRA $0C4D; $0C42: JSL random; $0C46: approach 64..79;
// $0C4D: JSL random; $0C51: attack 40..55 / STZ $3E / RTS.
uint32_t range_randomiser_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0C2E, 9, r)) return r;
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kHigherApproachBase), cpu->X));
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0x0C35, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0x0C35, kVariants_bank_C1_01D3, 0xC101D3, r)) return r;
    if (recomp_block_yields(cpu, 0x0C39, 12, r)) return r;
    random_range(cpu, 0x48, kApproachRangeX);
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x0C42, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0x0C42, kVariants_bank_C1_01D3, 0xC101D3, r)) return r;
    if (recomp_block_yields(cpu, 0x0C46, 9, r)) return r;
    random_range(cpu, 0x40, kApproachRangeX);
  }
  if (recomp_block_yields(cpu, 0x0C4D, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0x0C4D, kVariants_bank_C1_01D3, 0xC101D3, r)) return r;
  if (recomp_block_yields(cpu, 0x0C51, 18, r)) return r;
  random_range(cpu, 0x28, kAttackRangeX);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kRangeSpare));
  return recomp_rts(cpu, frame, 0x0C5A);
}

}  // namespace
}  // namespace walker

uint32_t bank_C2_0BE4_body(CpuState *cpu) { return walker::attack_range_check_body(cpu); }
uint32_t bank_C2_0C0B_body(CpuState *cpu) { return walker::ground_check_body(cpu); }
uint32_t bank_C2_0C2E_body(CpuState *cpu) { return walker::range_randomiser_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_0BE4, {0xC20BE6, RecompSiteForm::kJsr, 0xC201B8}, {0xC20BED, RecompSiteForm::kJsr, 0xC201CF})
GAME_SITES(bank_C2_0C2E, {0xC20C35, RecompSiteForm::kJsl, 0xC101D3}, {0xC20C42, RecompSiteForm::kJsl, 0xC101D3},
           {0xC20C4D, RecompSiteForm::kJsl, 0xC101D3})
