// Bank $C2 fast flyer: an inline foe handler that enters moving right, is
// braked into a 6-pixel-a-frame flight to the left with a small random drift,
// and bursts when hit or when touching the player. Its description states
// every block.
#include "game/hazard_code.h"
#include "game/object_code.h"

using namespace object_code;

namespace {

// $CEB9 INC state / LDA $7EFE26 / STA $15 / LDA $7EFEA6 / ORA #$20 /
// STA $14 / LDA #$15 / STA $12 / STA $35 / LDA #2 / STA $0F / LDA #3 /
// JSL $C01E8F at $CED5; $CED9 JSR $F12C; $CEDC STZ $1E / REP #$20 /
// LDA #$0400 / STA $1A / LDA #$FFE0 / STA $1F / JSL $C101D3 at $CEEA;
// $CEEE AND #$01FF / LSR A / BCC $CEF8; $CEF4 EOR #$FFFF / INC A; $CEF8
// STA $1C / SEP #$20.
bool initialise(CpuState *cpu, uint32_t &r) {
  if (recomp_block_yields(cpu, 0xCEB9, 46, r)) return true;  // derived: the cycle totals of this routine
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kState));
  load_tile_base(cpu, 0x26);
  load_set_attr(cpu, 0x26);
  cpu_op_ora<8>(cpu, 0x20);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
  store_imm(cpu, kAnimSet, 0x15);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kHitPoints));
  store_imm(cpu, kDrawMode, 2);
  cpu_op_lda_imm<8>(cpu, 3);
  if (jsl_then(cpu, 0xCED5, kVariants_bank_C0_1E8F, 0xC01E8F, kJsr, r)) return true;
  if (jsr_then(cpu, 0xCED9, kVariants_bank_C2_F12C, 0xF12C, 28, r)) return true;
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kGravity));
  cpu_op_rep<0x20>(cpu);
  store_imm16(cpu, kXSpeed, 0x0400);
  store_imm16(cpu, kXAccel, 0xFFE0);
  if (jsl_then(cpu, 0xCEEA, kVariants_bank_C1_01D3, 0xC101D3, 3 + 2 + kBranch, r)) return true;
  cpu_op_and<16>(cpu, 0x01FF);
  cpu_op_lsr_a<16>(cpu);
  if (cpu->c) {
    if (recomp_block_yields(cpu, 0xCEF4, 3 + 2, r)) return true;
    cpu_op_eor<16>(cpu, 0xFFFF);
    cpu_op_inc_a<16>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xCEF8, kStaDp16 + kSepRep, r)) return true;
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kYSpeed));
  cpu_op_sep<0x20>(cpu);
  return false;
}

// $CEB5 LDA state / BNE $CEFC; $CEB9 the initialisation; $CEFC
// JSL $C10225; $CF00 REP #$20 / LDA #$FA00 / CMP $1A / BMI $CF0D; $CF09
// STA $1A / STZ $1F; $CF0D LDA $1EB5 / SEC / SBC #$0010 / CMP $05 /
// SEP #$20 / BCS $CF38; $CF1A JSR $EEDF; $CF1D BNE $CF2C; $CF1F JSR $F08D;
// $CF22 BEQ $CF3D; $CF24 LDA #$12 / JSR $F3B1 at $CF26; $CF29 JSR $0235;
// $CF2C the burst; $CF38 JSL $C1084E; $CF3C RTS; $CF3D JSL $C01F0A; $CF41 RTS.
uint32_t fast_flyer(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCEB5, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kState));
  if (cpu->z) {
    if (initialise(cpu, r)) return r;
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xCEFC, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCEFC, kVariants_bank_C1_0225, 0xC10225, kSepRep + kLdaImm16 + 4 + kBranch, r)) return r;
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda_imm<16>(cpu, 0xFA00);
  cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kXSpeed));
  if (!cpu->n) {
    if (recomp_block_yields(cpu, 0xCF09, 2 * kStaDp16, r)) return r;
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
    cpu_op_stz<16>(cpu, recomp_dp(cpu, kXAccel));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xCF0D, 5 + 2 + 3 + 4 + kSepRep + kBranch, r)) return r;
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kCameraX));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc<16>(cpu, 0x0010);
  cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kX));
  cpu_op_sep<0x20>(cpu);
  bool ends = cpu->c;
  if (ends) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xCF1A, kJsr, r)) return r;
    if (jsr_then(cpu, 0xCF1A, kVariants_bank_C2_EEDF, 0xEEDF, kBranch, r)) return r;
    if (cpu->z) {
      if (recomp_block_yields(cpu, 0xCF1F, kJsr, r)) return r;
      bool hit;
      if (contact_hurts_player(cpu, 0xCF1F, 0x12, hit, r)) return r;
      if (!hit) {
        if (recomp_block_yields(cpu, 0xCF3D, kJsl, r)) return r;
        if (jsl_then(cpu, 0xCF3D, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
        return recomp_rts(cpu, frame, 0xCF41);
      }
    } else {
      recomp_charge_branch_taken(cpu);
    }
    if (burst_child_and_sound(cpu, 0xCF2C, 0x0A, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xCF38, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCF38, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCF3C);
}

}  // namespace

uint32_t bank_C2_CEB5_body(CpuState *cpu) { return fast_flyer(cpu); }

GAME_SITES(bank_C2_CEB5, {0xC2CED5, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2CED9, RecompSiteForm::kJsr, 0xC2F12C},
           {0xC2CEEA, RecompSiteForm::kJsl, 0xC101D3}, {0xC2CEFC, RecompSiteForm::kJsl, 0xC10225},
           {0xC2CF1A, RecompSiteForm::kJsr, 0xC2EEDF}, {0xC2CF1F, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2CF26, RecompSiteForm::kJsr, 0xC2F3B1}, {0xC2CF29, RecompSiteForm::kJsr, 0xC20235},
           {0xC2CF2E, RecompSiteForm::kJsl, 0xC1011F}, {0xC2CF34, RecompSiteForm::kJsl, 0xC01606},
           {0xC2CF38, RecompSiteForm::kJsl, 0xC1084E}, {0xC2CF3D, RecompSiteForm::kJsl, 0xC01F0A})
