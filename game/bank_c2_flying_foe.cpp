// Bank $C2 flying foe: it shows itself in place, then flies straight at the
// speeds its subtype picks, mirrored by its facing, and vanishes against
// anything ahead of it or after hurting the player. Its description states
// every block.
#include <initializer_list>

#include "game/object_code.h"

using namespace object_code;

namespace {

constexpr uint16_t kAnimTable = 0xAA27, kXSpeedTable = 0xAA2A, kYSpeedTable = 0xAA30;

// $CBF1 JSR $F12C; $CBF4 LDA #2 / STA state / LDA #$FF / STA $35 / LDA #2 /
// STA $0F / LDA #$0D / STA $12 / LDA $7EFE1A / STA $15 / LDA $0B / ASL A /
// TAX / BIT $14 / REP #$20 / LDA $AA2A,X / BVC $CC1B; $CC17 EOR #$FFFF /
// INC A; $CC1B STA $1A / LDA $AA30,X / STA $1C / SEP #$20 / STZ $04 /
// STZ $07 / STZ $1E / LDA #6 / JSL $C01E8F at $CC2C; $CC30 RTS.
uint32_t initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCBF1, kJsr, r)) return r;
  if (jsr_then(cpu, 0xCBF1, kVariants_bank_C2_F12C, 0xF12C, 48, r)) return r;  // derived: the cycle total
  store_imm(cpu, kState, 2);
  store_imm(cpu, kHitPoints, 0xFF);
  store_imm(cpu, kDrawMode, 2);
  store_imm(cpu, kAnimSet, 0x0D);
  load_tile_base(cpu, 0x1A);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_asl_a<8>(cpu);
  cpu_op_tax<8>(cpu);
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kXSpeedTable), cpu->X));
  if (cpu->v) {
    if (recomp_block_yields(cpu, 0xCC17, 3 + 2, r)) return r;
    cpu_op_eor<16>(cpu, 0xFFFF);
    cpu_op_inc_a<16>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xCC1B, kStaDp16 + 5 + kStaDp16 + kSepRep + 3 * kStzDp + kLdaImm + kJsl, r)) return r;
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
  cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kYSpeedTable), cpu->X));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kYSpeed));
  cpu_op_sep<0x20>(cpu);
  for (const uint8_t offset : {kXFrac, kYFrac, kGravity}) cpu_op_stz<8>(cpu, recomp_dp(cpu, offset));
  cpu_op_lda_imm<8>(cpu, 6);
  if (jsl_then(cpu, 0xCC2C, kVariants_bank_C0_1E8F, 0xC01E8F, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCC30);
}

// $CC58 JSL $C01E6D; $CC5C JSL $C01F0A; $CC60 RTS.
uint32_t tick_and_draw(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCC58, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCC58, kVariants_bank_C0_1E6D, 0xC01E6D, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCC5C, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCC60);
}

// $CC66 LDA #4 / STA state / STZ substate / RTS.
uint32_t start_vanishing(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCC66, kLdaImm + kStaDp + kStzDp + kRts, r)) return r;
  store_imm(cpu, kState, 4);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kSubstate));
  return recomp_rts(cpu, frame, 0xCC6C);
}

// $CC31 LDA substate / BNE $CC44; $CC35 LDA $17 / BPL $CC58; $CC39
// INC substate / LDX $0B / LDA $AA27,X / JSL $C01E8F at $CC40; $CC44
// JSL $C10263; $CC48 STZ $2A / LDA #$FE / JSL $C106E6 at $CC4C; $CC50 TAX /
// BNE $CC66; $CC53 JSR $F08D; $CC56 BNE $CC61; $CC58 the tick and drawing;
// $CC61 LDA #$13 / JSR $F3B1 at $CC63; $CC66 the vanishing.
uint32_t fly(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCC31, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubstate));
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xCC35, kLdaDp + kBranch, r)) return r;
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kFrameCtrl));
    if (!cpu->n) {
      recomp_charge_branch_taken(cpu);
      return tick_and_draw(cpu, frame);
    }
    if (recomp_block_yields(cpu, 0xCC39, kIncDp + kLdaDp + 4 + kJsl, r)) return r;
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kSubstate));
    cpu_op_ldx<8>(cpu, recomp_dp(cpu, kSubtype));
    cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kAnimTable), cpu->X));
    if (recomp_call_jsl(cpu, 0xCC40, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xCC44, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCC44, kVariants_bank_C1_0263, 0xC10263, kStzDp + kLdaImm + kJsl, r)) return r;
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kProbeY));
  cpu_op_lda_imm<8>(cpu, 0xFE);
  if (jsl_then(cpu, 0xCC4C, kVariants_bank_C1_06E6, 0xC106E6, 2 + kBranch, r)) return r;
  cpu_op_tax<8>(cpu);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return start_vanishing(cpu, frame);
  }
  if (recomp_block_yields(cpu, 0xCC53, kJsr, r)) return r;
  if (jsr_then(cpu, 0xCC53, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return r;
  if (cpu->z) return tick_and_draw(cpu, frame);
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xCC61, kLdaImm + kJsr, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x13);
  if (recomp_call_jsr(cpu, 0xCC63, kVariants_bank_C2_F3B1, 0xF3B1, r)) return r;
  return start_vanishing(cpu, frame);
}

// $CC6D LDA substate / BNE $CC7A; $CC71 INC substate / LDA #7 /
// JSL $C01E8F at $CC75; $CC79 RTS; $CC7A LDA $17 / BPL $CC83; $CC7E
// JSL $C1084E; $CC82 RTS; $CC83 JSL $C01E6D; $CC87 JSL $C01F0A; $CC8B RTS.
uint32_t vanish(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCC6D, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubstate));
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xCC71, kIncDp + kLdaImm + kJsl, r)) return r;
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kSubstate));
    cpu_op_lda_imm<8>(cpu, 7);
    if (jsl_then(cpu, 0xCC75, kVariants_bank_C0_1E8F, 0xC01E8F, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0xCC79);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xCC7A, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kFrameCtrl));
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0xCC7E, kJsl, r)) return r;
    if (jsl_then(cpu, 0xCC7E, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0xCC82);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xCC83, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCC83, kVariants_bank_C0_1E6D, 0xC01E6D, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCC87, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCC8B);
}

}  // namespace

uint32_t bank_C2_CBF1_body(CpuState *cpu) { return initialise(cpu); }
uint32_t bank_C2_CC31_body(CpuState *cpu) { return fly(cpu); }
uint32_t bank_C2_CC6D_body(CpuState *cpu) { return vanish(cpu); }

GAME_SITES(bank_C2_CBF1, {0xC2CBF1, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2CC2C, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_CC31, {0xC2CC40, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2CC44, RecompSiteForm::kJsl, 0xC10263},
           {0xC2CC4C, RecompSiteForm::kJsl, 0xC106E6}, {0xC2CC53, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2CC58, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2CC5C, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC2CC63, RecompSiteForm::kJsr, 0xC2F3B1})
GAME_SITES(bank_C2_CC6D, {0xC2CC75, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2CC7E, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2CC83, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2CC87, RecompSiteForm::kJsl, 0xC01F0A})
