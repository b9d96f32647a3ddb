// Bank $C2 routines of three foes whose handlers lie elsewhere: the flying
// projectile's two contact tests, the rising spout's two alternating
// animation phases and its end, and the enemy weapon's initialisation.
// Their descriptions state every block.
#include "game/object_code.h"

using namespace object_code;

namespace {

constexpr uint8_t kPhaseCountdown = 0x35;
constexpr uint16_t kWeaponDrawModes = 0xAAD6, kWeaponAnimations = 0xAADD;

// $D40D JSR $F08D; $D410 BEQ $D422; $D412 JSR $F367; $D415 JSR $F12C;
// $D418 JSL $C1084E; $D41C LDA #0 / JSL $C1011F at $D41E; $D422 RTS.
uint32_t projectile_contact_removing(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD40D, kJsr, r)) return r;
  if (jsr_then(cpu, 0xD40D, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return r;
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xD412, kJsr, r)) return r;
    if (jsr_then(cpu, 0xD412, kVariants_bank_C2_F367, 0xF367, kJsr, r)) return r;
    if (jsr_then(cpu, 0xD415, kVariants_bank_C2_F12C, 0xF12C, kJsl, r)) return r;
    if (jsl_then(cpu, 0xD418, kVariants_bank_C1_084E, 0xC1084E, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x00);
    if (recomp_call_jsl(cpu, 0xD41E, kVariants_bank_C1_011F, 0xC1011F, r)) return r;
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xD422, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xD422);
}

// $D423 JSR $F08D; $D426 BEQ $D431; $D428 JSR $F367; $D42B LDA #$10 /
// JSL $C01606 at $D42D; $D431 RTS.
uint32_t projectile_contact_sounding(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD423, kJsr, r)) return r;
  if (jsr_then(cpu, 0xD423, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return r;
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xD428, kJsr, r)) return r;
    if (jsr_then(cpu, 0xD428, kVariants_bank_C2_F367, 0xF367, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x10);
    if (recomp_call_jsl(cpu, 0xD42D, kVariants_bank_C0_1606, 0xC01606, r)) return r;
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xD431, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xD431);
}

// One phase of the spout at `entry` ($D4AE or $D4C9): LDA step / BNE +$0C;
// INC step / LDA #animation / JSL $C01E8F at entry + 8; entry + $0C LDA #3 /
// STA $35; entry + $10 DEC $35 / BNE entry + $1A; entry + $14 the next
// substate and step 0 (LDA #2 / STA / STZ, or LDA #0 / STA / STA);
// entry + $1A RTS.
uint32_t spout_phase(CpuState *cpu, uint16_t entry, uint8_t animation, uint8_t next_substate) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, entry, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kStep));
  if (cpu->z) {
    if (recomp_block_yields(cpu, entry + 4, kIncDp + kLdaImm + kJsl, r)) return r;
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kStep));
    cpu_op_lda_imm<8>(cpu, animation);
    if (jsl_then(cpu, entry + 8, kVariants_bank_C0_1E8F, 0xC01E8F, kLdaImm + kStaDp, r)) return r;
    store_imm(cpu, kPhaseCountdown, 3);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, entry + 0x10, kIncDp + kBranch, r)) return r;
  cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kPhaseCountdown));
  if (cpu->z) {
    if (recomp_block_yields(cpu, entry + 0x14, kLdaImm + kStaDp + kStzDp, r)) return r;
    store_imm(cpu, kSubstate, next_substate);
    if (next_substate)
      cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
    else
      cpu_op_sta<8>(cpu, recomp_dp(cpu, kStep));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, entry + 0x1A, kRts, r)) return r;
  return recomp_rts(cpu, frame, entry + 0x1A);
}

// $D4E4 LDA step / BNE $D4F4; $D4E8 LDA #6 / STA $0F / INC step / LDA #5 /
// JSL $C01E8F at $D4F0; $D4F4 LDA $17 / BPL $D4FD; $D4F8 JSL $C1084E;
// $D4FC RTS; $D4FD JSL $C01E6D; $D501 RTS.
uint32_t spout_end(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD4E4, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kStep));
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xD4E8, kLdaImm + kStaDp + kIncDp + kLdaImm + kJsl, r)) return r;
    store_imm(cpu, kDrawMode, 6);
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kStep));
    cpu_op_lda_imm<8>(cpu, 5);
    if (recomp_call_jsl(cpu, 0xD4F0, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xD4F4, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kFrameCtrl));
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0xD4F8, kJsl, r)) return r;
    if (jsl_then(cpu, 0xD4F8, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0xD4FC);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xD4FD, kJsl, r)) return r;
  if (jsl_then(cpu, 0xD4FD, kVariants_bank_C0_1E6D, 0xC01E6D, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xD501);
}

// $D517 LDA $7EFE47 / STA $15 / LDA $7EFEC7 / ORA #$70 / STA $14 /
// LDA #$2E / STA $12 / STA $35 / LDX $0B / TXA / INC A / ASL A / STA state /
// LDA $AAD6,X / STA $0F / LDA $AADD,X / JSL $C01E8F at $D53A; $D53E RTS.
uint32_t weapon_initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD517, 57, r)) return r;  // derived: the cycle total
  load_tile_base(cpu, 0x47);
  load_set_attr(cpu, 0x47);
  cpu_op_ora<8>(cpu, 0x70);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
  store_imm(cpu, kAnimSet, 0x2E);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kHitPoints));
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_txa<8>(cpu);
  cpu_op_inc_a<8>(cpu);
  cpu_op_asl_a<8>(cpu);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kState));
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kWeaponDrawModes), cpu->X));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kDrawMode));
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kWeaponAnimations), cpu->X));
  if (jsl_then(cpu, 0xD53A, kVariants_bank_C0_1E8F, 0xC01E8F, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xD53E);
}

}  // namespace

uint32_t bank_C2_D40D_body(CpuState *cpu) { return projectile_contact_removing(cpu); }
uint32_t bank_C2_D423_body(CpuState *cpu) { return projectile_contact_sounding(cpu); }
uint32_t bank_C2_D4AE_body(CpuState *cpu) { return spout_phase(cpu, 0xD4AE, 4, 2); }
uint32_t bank_C2_D4C9_body(CpuState *cpu) { return spout_phase(cpu, 0xD4C9, 3, 0); }
uint32_t bank_C2_D4E4_body(CpuState *cpu) { return spout_end(cpu); }
uint32_t bank_C2_D517_body(CpuState *cpu) { return weapon_initialise(cpu); }

GAME_SITES(bank_C2_D40D, {0xC2D40D, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2D412, RecompSiteForm::kJsr, 0xC2F367},
           {0xC2D415, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2D418, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2D41E, RecompSiteForm::kJsl, 0xC1011F})
GAME_SITES(bank_C2_D423, {0xC2D423, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2D428, RecompSiteForm::kJsr, 0xC2F367},
           {0xC2D42D, RecompSiteForm::kJsl, 0xC01606})
GAME_SITES(bank_C2_D4AE, {0xC2D4B6, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_D4C9, {0xC2D4D1, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_D4E4, {0xC2D4F0, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D4F8, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2D4FD, RecompSiteForm::kJsl, 0xC01E6D})
GAME_SITES(bank_C2_D517, {0xC2D53A, RecompSiteForm::kJsl, 0xC01E8F})
