// Bank $C2 swooping flyer: it speeds up in the direction it faces for 48
// frames, then turns toward the player's height at 4 pixels a frame, and
// explodes when hit or when touching the player.
//
// The description states the routines' entries and the span of the shared
// tail at $CFCA-$CFF7, which our reconstruction fills exactly; both states
// run the tail natively as one function. Blocks the reconstruction alone
// places make no deadline test, unless they begin at or after a checked call.
#include "game/hazard_code.h"

using namespace object_code;

namespace {

// $CF4D LDA #2 / STA state / LDA $7EFE26 / STA $15 / LDA $7EFEA6 /
// ORA #$20 / ORA $14 / STA $14 / LDA #$15 / STA $12 / STA $35 / LDA #2 /
// STA $0F / LDA #7 / JSL $C01E8F at $CF6D; $CF71 JSR $F12C; $CF74 STZ $1E /
// BIT $14 / REP #$20 / LDA #$0100 / BVS +; LDA #$FF00; + STA $1A /
// LDA #$0010 / BVS +; LDA #$FFE0; + STA $1F / STZ $1C / SEP #$20 / LDA #$30 /
// STA step / RTS at $CF96. Derived: each speed loads its right-hand value
// and replaces it for the left, as the code must end before the next entry.
uint32_t initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCF4D, 49, r)) return r;  // derived: the cycle totals of this routine
  store_imm(cpu, kState, 2);
  load_tile_base(cpu, 0x26);
  load_set_attr(cpu, 0x26);
  cpu_op_ora<8>(cpu, 0x20);
  cpu_op_ora_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
  store_imm(cpu, kAnimSet, 0x15);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kHitPoints));
  store_imm(cpu, kDrawMode, 2);
  cpu_op_lda_imm<8>(cpu, 7);
  if (jsl_then(cpu, 0xCF6D, kVariants_bank_C0_1E8F, 0xC01E8F, kJsr, r)) return r;
  if (jsr_then(cpu, 0xCF71, kVariants_bank_C2_F12C, 0xF12C, kStzDp + 3 + kSepRep + kLdaImm16 + kBranch, r)) return r;
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kGravity));
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_rep<0x20>(cpu);
  const bool right = cpu->v;
  // LDA #right-hand value / BVS +; LDA #left-hand value; +.
  const auto load_speed = [cpu, right](uint16_t right_value, uint16_t left_value) {
    cpu_op_lda_imm<16>(cpu, right_value);
    if (right) {
      recomp_charge_branch_taken(cpu);
      return;
    }
    recomp_block_unnamed(cpu, kLdaImm16);
    cpu_op_lda_imm<16>(cpu, left_value);
  };
  load_speed(0x0100, 0xFF00);
  recomp_block_unnamed(cpu, kStaDp16 + kLdaImm16 + kBranch);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
  load_speed(0x0010, 0xFFE0);
  recomp_block_unnamed(cpu, kStaDp16 + kStaDp16 + kSepRep + kLdaImm + kStaDp + kRts);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXAccel));
  cpu_op_stz<16>(cpu, recomp_dp(cpu, kYSpeed));
  cpu_op_sep<0x20>(cpu);
  store_imm(cpu, kStep, 0x30);
  return recomp_rts(cpu, frame, 0xCF96);
}

// $CFCA JSR $EEDF; $CFCD BNE $CFDC; $CFCF JSR $F08D; $CFD2 BEQ $CFED; $CFD4
// LDA #$12 / JSR $F3B1 at $CFD6; $CFD9 JSR $0235; $CFDC LDA #$0A /
// JSL $C1011F at $CFDE; $CFE2 LDA #$1F / JSL $C01606 at $CFE4; $CFE8
// JSL $C1084E; $CFEC RTS; $CFED JSL $C100FE; $CFF1 BCS $CFE8; $CFF3
// JSL $C01F0A; $CFF7 RTS.
uint32_t shared_tail(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCFCA, kJsr, r)) return r;
  if (jsr_then(cpu, 0xCFCA, kVariants_bank_C2_EEDF, 0xEEDF, kBranch, r)) return r;
  bool explodes = !cpu->z;
  if (explodes) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xCFCF, kJsr, r)) return r;
    if (contact_hurts_player(cpu, 0xCFCF, 0x12, explodes, r)) return r;
  }
  if (explodes) {
    if (burst_child_and_sound(cpu, 0xCFDC, 0x0A, r)) return r;
  } else {
    if (recomp_block_yields(cpu, 0xCFED, kJsl, r)) return r;
    if (jsl_then(cpu, 0xCFED, kVariants_bank_C1_00FE, 0xC100FE, kBranch, r)) return r;
    if (!cpu->c) {
      if (recomp_block_yields(cpu, 0xCFF3, kJsl, r)) return r;
      if (jsl_then(cpu, 0xCFF3, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
      return recomp_rts(cpu, frame, 0xCFF7);
    }
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xCFE8, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCFE8, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCFEC);
}

// $CF97 JSL $C10225; $CF9B DEC step / BNE $CFCA; $CF9F LDA #8 /
// JSL $C01E8F at $CFA1; $CFA5 REP #$20 / STZ $1F / LDA $08 / CMP $0C08 /
// LDA #$0400 / BCS +; LDA #$FC00; STA $1C / SEP #$20 / BCS $CFCA; LDA $14 /
// ORA #$80 / STA $14 / BRA $CFCA.
uint32_t accelerate_and_swoop(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCF97, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCF97, kVariants_bank_C1_0225, 0xC10225, kIncDp + kBranch, r)) return r;
  cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kStep));
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return shared_tail(cpu, frame);
  }
  recomp_block_unnamed(cpu, kLdaImm + kJsl);
  cpu_op_lda_imm<8>(cpu, 8);
  if (jsl_then(cpu, 0xCFA1, kVariants_bank_C0_1E8F, 0xC01E8F, kSepRep + 4 + 4 + 5 + kLdaImm16 + kBranch, r)) return r;
  cpu_op_rep<0x20>(cpu);
  cpu_op_stz<16>(cpu, recomp_dp(cpu, kXAccel));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kY));
  cpu_op_cmp_mem<16>(cpu, cpu_ea_abs(cpu, kPlayerY));
  cpu_op_lda_imm<16>(cpu, 0x0400);
  if (!cpu->c) {
    recomp_block_unnamed(cpu, kLdaImm16);
    cpu_op_lda_imm<16>(cpu, 0xFC00);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, kStaDp16 + kSepRep + kBranch);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kYSpeed));
  cpu_op_sep<0x20>(cpu);
  if (!cpu->c) {
    recomp_block_unnamed(cpu, kLdaDp + 2 + kStaDp + kBra);
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kOamAttr));
    cpu_op_ora<8>(cpu, 0x80);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  return shared_tail(cpu, frame);
}

// $CFC6 JSL $C10263, then the shared tail at $CFCA.
uint32_t plain_flight(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCFC6, kJsl, r)) return r;
  if (recomp_call_jsl(cpu, 0xCFC6, kVariants_bank_C1_0263, 0xC10263, r)) return r;
  return shared_tail(cpu, frame);
}

}  // namespace

uint32_t bank_C2_CF4D_body(CpuState *cpu) { return initialise(cpu); }
uint32_t bank_C2_CF97_body(CpuState *cpu) { return accelerate_and_swoop(cpu); }
uint32_t bank_C2_CFC6_body(CpuState *cpu) { return plain_flight(cpu); }

#define SWOOP_TAIL_SITES                                                                                      \
  {0xC2CFCA, RecompSiteForm::kJsr, 0xC2EEDF}, {0xC2CFCF, RecompSiteForm::kJsr, 0xC2F08D},                     \
      {0xC2CFD6, RecompSiteForm::kJsr, 0xC2F3B1}, {0xC2CFD9, RecompSiteForm::kJsr, 0xC20235},                 \
      {0xC2CFDE, RecompSiteForm::kJsl, 0xC1011F}, {0xC2CFE4, RecompSiteForm::kJsl, 0xC01606},                 \
      {0xC2CFE8, RecompSiteForm::kJsl, 0xC1084E}, {0xC2CFED, RecompSiteForm::kJsl, 0xC100FE},                 \
      {0xC2CFF3, RecompSiteForm::kJsl, 0xC01F0A}
GAME_SITES(bank_C2_CF4D, {0xC2CF6D, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2CF71, RecompSiteForm::kJsr, 0xC2F12C})
GAME_SITES(bank_C2_CF97, {0xC2CF97, RecompSiteForm::kJsl, 0xC10225}, {0xC2CFA1, RecompSiteForm::kJsl, 0xC01E8F},
           SWOOP_TAIL_SITES)
GAME_SITES(bank_C2_CFC6, {0xC2CFC6, RecompSiteForm::kJsl, 0xC10263}, SWOOP_TAIL_SITES)
#undef SWOOP_TAIL_SITES
