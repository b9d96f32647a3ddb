// Bank $C2 horizontal shot: an inline foe handler that forms in place, then
// flies 4 pixels a frame until the background, the player or the edge of
// its visibility window ends it.
//
// Its description states the handler's entry and the initialisation at
// $C983 but no call sites: the rest is our reconstruction of its guest code,
// which fills $C97F-$C9F5 up to the next handler. Return points of its calls
// are yield points; its other derived block starts make no deadline test.
#include "game/object_code.h"

using namespace object_code;

namespace {

// $C983: INC state / LDA #2 / STA $0F / LDA #$33 / STA $12 / LDA $7EFE4F /
// STA $15 / LDA $7EFECF / ORA #$20 / ORA $14 / STA $14 / BIT $14 /
// REP #$20 / LDA #$FC00 / BVC $C9A9; $C9A6 LDA #$0400; $C9A9 STA $1A /
// SEP #$20 / JSR $F12C; $C9B0 LDA #0 / JSL $C01E8F; $C9B6 JSL $C01F0A;
// $C9BA RTS.
uint32_t initialise(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xC983, 47, r)) return r;  // derived: the cycle total
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kState));
  store_imm(cpu, kDrawMode, 2);
  store_imm(cpu, kAnimSet, 0x33);
  load_tile_base(cpu, 0x4F);
  load_set_attr(cpu, 0x4F);
  cpu_op_ora<8>(cpu, 0x20);
  cpu_op_ora_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda_imm<16>(cpu, 0xFC00);
  if (cpu->v) {
    recomp_block_unnamed(cpu, kLdaImm16);
    cpu_op_lda_imm<16>(cpu, 0x0400);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, kStaDp16 + kSepRep + kJsr);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
  cpu_op_sep<0x20>(cpu);
  if (jsr_then(cpu, 0xC9AD, kVariants_bank_C2_F12C, 0xF12C, kLdaImm + kJsl, r)) return r;  // derived: site
  cpu_op_lda_imm<8>(cpu, 0x00);
  if (jsl_then(cpu, 0xC9B2, kVariants_bank_C0_1E8F, 0xC01E8F, kJsl, r)) return r;  // derived: site
  if (jsl_then(cpu, 0xC9B6, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;  // derived: site
  return recomp_rts(cpu, frame, 0xC9BA);
}

// $C9F1 JSL $C1084E; $C9F5 RTS.
uint32_t delete_shot(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  recomp_block_unnamed(cpu, kJsl);
  if (jsl_then(cpu, 0xC9F1, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;  // derived: site
  return recomp_rts(cpu, frame, 0xC9F5);
}

// $C9CE JSL $C101ED; $C9D2 STZ $29 / STZ $2A / JSL $C1070D; $C9DA CMP #$30 /
// BCS $C9F1; $C9DE JSR $F08D; $C9E1 BEQ $C9EA; $C9E3 LDA #$17 / JSR $F3B1;
// $C9E8 BRA $C9F1; $C9EA JSL $C01F0A; $C9EE BCS $C9F1; $C9F0 RTS.
uint32_t fly(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  recomp_block_unnamed(cpu, kJsl);
  if (jsl_then(cpu, 0xC9CE, kVariants_bank_C1_01ED, 0xC101ED, 2 * kStzDp + kJsl, r)) return r;  // derived
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kProbeX));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kProbeY));
  if (jsl_then(cpu, 0xC9D6, kVariants_bank_C1_070D, 0xC1070D, 2 + kBranch, r)) return r;  // derived
  cpu_op_cmp<8>(cpu, 0x30);
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
    return delete_shot(cpu, frame);
  }
  recomp_block_unnamed(cpu, kJsr);
  if (jsr_then(cpu, 0xC9DE, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return r;  // derived
  if (!cpu->z) {
    recomp_block_unnamed(cpu, kLdaImm + kJsr);
    cpu_op_lda_imm<8>(cpu, 0x17);
    if (jsr_then(cpu, 0xC9E5, kVariants_bank_C2_F3B1, 0xF3B1, kBra, r)) return r;  // derived
    return delete_shot(cpu, frame);
  }
  recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, kJsl);
  if (jsl_then(cpu, 0xC9EA, kVariants_bank_C0_1F0A, 0xC01F0A, kBranch, r)) return r;  // derived
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
    return delete_shot(cpu, frame);
  }
  recomp_block_unnamed(cpu, kRts);
  return recomp_rts(cpu, frame, 0xC9F0);
}

// $C97F LDA state / BNE $C9BB; $C983 the initialisation.
// $C9BB LDA substate / BNE $C9CE; $C9BF LDA $17 / BMI $C9CC;
// $C9C3 JSL $C01E6D; $C9C7 JSL $C01F0A; $C9CB RTS; $C9CC INC substate;
// $C9CE the flight.
uint32_t horizontal_shot(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xC97F, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kState));
  if (cpu->z) return initialise(cpu, frame);
  recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, kLdaDp + kBranch);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubstate));
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return fly(cpu, frame);
  }
  recomp_block_unnamed(cpu, kLdaDp + kBranch);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kFrameCtrl));
  if (cpu->n) {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, kIncDp);
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kSubstate));
    return fly(cpu, frame);
  }
  recomp_block_unnamed(cpu, kJsl);
  if (jsl_then(cpu, 0xC9C3, kVariants_bank_C0_1E6D, 0xC01E6D, kJsl, r)) return r;  // derived: site
  if (jsl_then(cpu, 0xC9C7, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;  // derived: site
  return recomp_rts(cpu, frame, 0xC9CB);
}

}  // namespace

uint32_t bank_C2_C97F_body(CpuState *cpu) { return horizontal_shot(cpu); }

GAME_SITES(bank_C2_C97F, {0xC2C9AD, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2C9B2, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2C9B6, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2C9C3, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2C9C7, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2C9CE, RecompSiteForm::kJsl, 0xC101ED},
           {0xC2C9D6, RecompSiteForm::kJsl, 0xC1070D}, {0xC2C9DE, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2C9E5, RecompSiteForm::kJsr, 0xC2F3B1}, {0xC2C9EA, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC2C9F1, RecompSiteForm::kJsl, 0xC1084E})
