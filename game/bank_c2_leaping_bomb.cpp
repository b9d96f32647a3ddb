// Bank $C2 leaping bomb: thrown in an arc its subtype chooses, it falls
// until the background stops it, then explodes, hurting the player while
// the blast touches them, and removes itself when the blast ends.
//
// The description states the routines' entries, the set-up and explosion
// blocks and the span of the substate call; our reconstruction of the rest
// fills each routine up to the next entry exactly. Blocks it alone places
// make no deadline test.
#include <utility>

#include "game/hazard_code.h"

using namespace object_code;

namespace {

constexpr uint16_t kScratchLow = 0x0000, kScratchHigh = 0x0002;  // in the data bank

// $CA0C: LDA #3 / STA $00 / LDA #2 / STA $01 / LDA #$FF / STA $35 / LDA #2 /
// STA $0F / LDA #7 / STA $12 / LDA $7EFE0C / STA $15 / LDA $7EFE8C /
// ORA #$20 / ORA $0C / STA $14 / LDA #4 / JSL $C01E8F; $CA36 JSL $C01F0A;
// $CA3A RTS.
uint32_t initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCA0C, 56, r)) return r;  // derived: the cycle total
  store_imm(cpu, object_code::kInUse, 3);
  store_imm(cpu, kState, 2);
  store_imm(cpu, kHitPoints, 0xFF);
  store_imm(cpu, kDrawMode, 2);
  store_imm(cpu, kAnimSet, 7);
  load_tile_base(cpu, 0x0C);
  load_set_attr(cpu, 0x0C);
  cpu_op_ora<8>(cpu, 0x20);
  cpu_op_ora_mem<8>(cpu, recomp_dp(cpu, kLink));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_lda_imm<8>(cpu, 4);
  if (jsl_then(cpu, 0xCA32, kVariants_bank_C0_1E8F, 0xC01E8F, kJsl, r)) return r;  // derived: site
  if (jsl_then(cpu, 0xCA36, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;  // derived: site
  return recomp_rts(cpu, frame, 0xCA3A);
}

// $CA4D LDA step / BNE $CA91; $CA51 the set-up: INC step / LDA $0B /
// AND #$0F / STA $0000 / LDA $0B / AND #$F0 / STA $0002 / REP #$20 /
// LDA #$A9E2 / STA $27 / LDA #$0180 / LDX $0000 / BEQ $CA73; $CA70
// LDA #$0100; $CA73 LDX $0C / BNE $CA7B; $CA77 EOR #$FFFF / INC A; $CA7B
// STA $1A / LDA #$0300 / LDX $0002 / BEQ $CA88; $CA85 LDA #$0500; $CA88
// STA $1C / SEP #$20 / LDA #$30 / STA $1E / RTS.
// $CA91 JSL $C1023F; $CA95 JSL $C102B4; $CA99 LDA $2B / BEQ $CAA3; $CA9D
// LDA #2 / STA substate / STZ step; $CAA3 RTS.
uint32_t fly(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCA4D, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kStep));
  if (cpu->z) {
    // derived: the cycle totals of the set-up's blocks
    if (recomp_block_yields(cpu, 0xCA51, kIncDp + 2 * (kLdaDp + 2 + 4) + kSepRep + kLdaImm16 + kStaDp16 +
                                             kLdaImm16 + 4 + kBranch,
                            r))
      return r;
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kStep));
    for (const auto &[mask, scratch] : {std::pair{uint8_t(0x0F), kScratchLow}, std::pair{uint8_t(0xF0), kScratchHigh}}) {
      cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
      cpu_op_and<8>(cpu, mask);
      cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, scratch));
    }
    cpu_op_rep<0x20>(cpu);
    store_imm16(cpu, kCollisionShape, 0xA9E2);
    cpu_op_lda_imm<16>(cpu, 0x0180);
    cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, kScratchLow));
    if (!cpu->z) {
      recomp_block_unnamed(cpu, kLdaImm16);
      cpu_op_lda_imm<16>(cpu, 0x0100);
    } else {
      recomp_charge_branch_taken(cpu);
    }
    recomp_block_unnamed(cpu, kLdaDp + kBranch);
    cpu_op_ldx<8>(cpu, recomp_dp(cpu, kLink));
    if (cpu->z) {
      recomp_block_unnamed(cpu, 3 + 2);
      cpu_op_eor<16>(cpu, 0xFFFF);
      cpu_op_inc_a<16>(cpu);
    } else {
      recomp_charge_branch_taken(cpu);
    }
    recomp_block_unnamed(cpu, kStaDp16 + kLdaImm16 + 4 + kBranch);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
    cpu_op_lda_imm<16>(cpu, 0x0300);
    cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, kScratchHigh));
    if (!cpu->z) {
      recomp_block_unnamed(cpu, kLdaImm16);
      cpu_op_lda_imm<16>(cpu, 0x0500);
    } else {
      recomp_charge_branch_taken(cpu);
    }
    recomp_block_unnamed(cpu, kStaDp16 + kSepRep + kLdaImm + kStaDp + kRts);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kYSpeed));
    cpu_op_sep<0x20>(cpu);
    store_imm(cpu, kGravity, 0x30);
    return recomp_rts(cpu, frame, 0xCA90);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xCA91, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCA91, kVariants_bank_C1_023F, 0xC1023F, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCA95, kVariants_bank_C1_02B4, 0xC102B4, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kContactFlags));
  if (!cpu->z) {
    recomp_block_unnamed(cpu, kLdaImm + kStaDp + kStzDp);
    store_imm(cpu, kSubstate, 2);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, kRts);
  return recomp_rts(cpu, frame, 0xCAA3);
}

// $CAA4 LDA step / BNE $CACB; $CAA8 INC step / LDA #6 / STA $12 / LDA #$22 /
// STA $14 / STZ $15 / LDA #2 / JSL $C1011F; $CABA LDA #$1F / JSL $C01606;
// $CAC0 JSL $C063F7; $CAC4 LDA #1 / JSL $C01E8F; $CACA RTS.
// $CACB LDA $17 / BPL $CAD3; $CACF LDA #4 / STA state; $CAD3 JSR $F08D;
// $CAD6 BEQ $CAE0; $CAD8 LDA #$12 / JSR $F3B1; $CADD JSR $0235; $CAE0 RTS.
uint32_t explode(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCAA4, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kStep));
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xCAA8, kIncDp + 2 * (kLdaImm + kStaDp) + kStzDp + kLdaImm + kJsl, r)) return r;
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kStep));
    store_imm(cpu, kAnimSet, 6);
    store_imm(cpu, kOamAttr, 0x22);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kTileBase));
    cpu_op_lda_imm<8>(cpu, 2);
    if (jsl_then(cpu, 0xCAB6, kVariants_bank_C1_011F, 0xC1011F, kLdaImm + kJsl, r)) return r;  // derived: site
    cpu_op_lda_imm<8>(cpu, 0x1F);
    if (jsl_then(cpu, 0xCABC, kVariants_bank_C0_1606, 0xC01606, kJsl, r)) return r;  // derived: site
    if (jsl_then(cpu, 0xCAC0, kVariants_bank_C0_63F7, 0xC063F7, kLdaImm + kJsl, r)) return r;  // derived: site
    cpu_op_lda_imm<8>(cpu, 1);
    if (jsl_then(cpu, 0xCAC6, kVariants_bank_C0_1E8F, 0xC01E8F, kRts, r)) return r;  // derived: site
    return recomp_rts(cpu, frame, 0xCACA);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xCACB, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kFrameCtrl));
  if (cpu->n) {
    recomp_block_unnamed(cpu, kLdaImm + kStaDp);
    store_imm(cpu, kState, 4);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, kJsr);
  bool hit;
  if (contact_hurts_player(cpu, 0xCAD3, 0x12, hit, r)) return r;  // derived: sites
  if (recomp_block_yields(cpu, 0xCAE0, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCAE0);
}

// Substate 0 and 2 of the table at $CA49.
constexpr RecompTableEntry kSubstates[] = {{0xCA4D, kVariants_bank_C2_CA4D}, {0xCAA4, kVariants_bank_C2_CAA4}};

// $CA3B LDX substate / JSR ($CA49,X) at $CA3D; $CA40 JSL $C01E6D; $CA44
// JSL $C01F0A; $CA48 RTS.
uint32_t run(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCA3B, kLdaDp + 8, r)) return r;
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kSubstate));
  if (recomp_resolved_call(cpu, 0xCA3D, 0xCA49, kSubstates, 2, r)) return r;
  if (recomp_block_yields(cpu, 0xCA40, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCA40, kVariants_bank_C0_1E6D, 0xC01E6D, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCA44, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCA48);
}

// $CAE1 JSL $C1084E; $CAE5 RTS.
uint32_t remove(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCAE1, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCAE1, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCAE5);
}

}  // namespace

uint32_t bank_C2_CA0C_body(CpuState *cpu) { return initialise(cpu); }
uint32_t bank_C2_CA3B_body(CpuState *cpu) { return run(cpu); }
uint32_t bank_C2_CA4D_body(CpuState *cpu) { return fly(cpu); }
uint32_t bank_C2_CAA4_body(CpuState *cpu) { return explode(cpu); }
uint32_t bank_C2_CAE1_body(CpuState *cpu) { return remove(cpu); }

GAME_SITES(bank_C2_CA0C, {0xC2CA32, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2CA36, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_CA3B, {0xC2CA3D, RecompSiteForm::kIndexedCall, 0xC2CA49},
           {0xC2CA40, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2CA44, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_CA4D, {0xC2CA91, RecompSiteForm::kJsl, 0xC1023F}, {0xC2CA95, RecompSiteForm::kJsl, 0xC102B4})
GAME_SITES(bank_C2_CAA4, {0xC2CAB6, RecompSiteForm::kJsl, 0xC1011F}, {0xC2CABC, RecompSiteForm::kJsl, 0xC01606},
           {0xC2CAC0, RecompSiteForm::kJsl, 0xC063F7}, {0xC2CAC6, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2CAD3, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2CADA, RecompSiteForm::kJsr, 0xC2F3B1},
           {0xC2CADD, RecompSiteForm::kJsr, 0xC20235})
GAME_SITES(bank_C2_CAE1, {0xC2CAE1, RecompSiteForm::kJsl, 0xC1084E})
