// Bank $C2 homing flyer: it flies in one of 32 directions, turns one step
// toward the player every 16 frames, leaves a trail on alternate frames and
// blows up when it touches the player or is hit.
//
// The description states the routines' entries; our reconstruction fills
// the flight state and the blast exactly (the flight runs on into the
// blast's code), while the initialisation's calls are placed back from the
// end of its span. Blocks the reconstruction alone places make no deadline
// test, unless they begin at or after a checked call.
#include <initializer_list>

#include "game/object_code.h"

using namespace object_code;

namespace {

constexpr uint8_t kSteerCountdown = 0x0C, kDirection = 0x0D;
constexpr uint32_t kWram = 0x7E0000;
constexpr uint16_t kSpeedX = 0xC2A3, kSpeedY = 0xC2A5, kAnimTable = 0xAA07, kFlipTable = 0xA9F7;

// $CAFC LDA #2 / STA state / LDA #1 / STA $35 / LDA #2 / STA $0F / STA $12 /
// STZ $37 / LDA $7EFE07 / STA $15 / LDA $7EFE87 / ORA $14 / STA $14 /
// LDX #8 / AND #$40 / BNE +; LDX #$18; + STX $0D / LDA #1 / STA $0C /
// JSR $F12C at $CB2A; $CB2D LDA #$0F / JSL $C01E8F at $CB2F; $CB33 ...
// JSL $C01F0A at $CB35; $CB39 RTS.
uint32_t initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCAFC, 51, r)) return r;  // derived: the cycle totals of this routine
  store_imm(cpu, kState, 2);
  store_imm(cpu, kHitPoints, 1);
  store_imm(cpu, kDrawMode, 2);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kAnimSet));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kDamageClass));
  load_tile_base(cpu, 0x07);
  load_set_attr(cpu, 0x07);
  cpu_op_ora_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_set_index<8>(cpu, cpu->X, 0x08);  // LDX #8
  cpu_op_and<8>(cpu, 0x40);
  if (cpu->z) {
    recomp_block_unnamed(cpu, 2);
    cpu_op_set_index<8>(cpu, cpu->X, 0x18);  // LDX #$18
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, kStaDp + kLdaImm + kStaDp + kJsr);
  cpu_op_stx<8>(cpu, recomp_dp(cpu, kDirection));
  store_imm(cpu, kSteerCountdown, 1);
  if (jsr_then(cpu, 0xCB2A, kVariants_bank_C2_F12C, 0xF12C, kLdaImm + kJsl, r)) return r;  // derived: site
  cpu_op_lda_imm<8>(cpu, 0x0F);
  if (jsl_then(cpu, 0xCB2F, kVariants_bank_C0_1E8F, 0xC01E8F, kJsl, r)) return r;  // derived: site
  if (jsl_then(cpu, 0xCB35, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;  // derived: site
  return recomp_rts(cpu, frame, 0xCB39);
}

// $CB3A LDA $00D2 / LSR A / BCC $CB65; $CB40 JSL $C107B5; $CB44 BNE $CB63;
// $CB46 INC $0000,X / LDA #5 / STA $7E000A,X / LDA $14 / STA $7E0014,X /
// REP #$20 / LDA $05 / STA $7E0005,X / LDA $08 / STA $7E0008,X; $CB63
// SEP #$30. Derived: the stores are long ones, as only they fill the span to
// $CB63; they take the cycles of absolute ones.
bool leave_trail(CpuState *cpu, uint32_t &r) {
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPhaseByte));
  cpu_op_lsr_a<8>(cpu);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, 0xCB40, kJsl, r)) return true;
  if (jsl_then(cpu, 0xCB40, kVariants_bank_C1_07B5, 0xC107B5, kBranch, r)) return true;
  if (cpu->z) {
    recomp_block_unnamed(cpu, 45);
    const uint16_t trail = cpu->X;
    cpu_op_inc_mem<8>(cpu, cpu_ea_abs_indexed(cpu, 0x0000, trail));
    cpu_op_lda_imm<8>(cpu, 5);
    cpu_op_sta<8>(cpu, cpu_ea_long_indexed(kWram | kType, trail));
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kOamAttr));
    cpu_op_sta<8>(cpu, cpu_ea_long_indexed(kWram | kOamAttr, trail));
    cpu_op_rep<0x20>(cpu);
    for (const uint8_t word : {kX, kY}) {
      cpu_op_lda<16>(cpu, recomp_dp(cpu, word));
      cpu_op_sta<16>(cpu, cpu_ea_long_indexed(kWram | word, trail));
    }
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, kSepRep);
  cpu_op_sep<0x30>(cpu);
  return false;
}

// $CB65 DEC $0C / BNE $CBAC; $CB69 LDA #$10 / STA $0C / JSR $0000 at $CB6D;
// $CB70 SEC / SBC $0D / AND #$1F / CMP #$10 / LDA $0D / BCC $CB7D; DEC A /
// DEC A; $CB7D INC A / AND #$1F / STA $0D / ASL A / ASL A / TAX / REP #$20 /
// LDA $C2A3,X / STA $1A / LDA $C2A5,X / STA $1C / SEP #$20 / LDX $0D /
// LDA $AA07,X / JSL $C01E8F at $CB98; $CB9C LDA $0D / INC A / LSR A /
// AND #$0F / TAX / LDA $14 / AND #$3F / ORA $A9F7,X / STA $14.
bool steer(CpuState *cpu, uint32_t &r) {
  recomp_block_unnamed(cpu, kIncDp + kBranch);
  cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kSteerCountdown));
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  recomp_block_unnamed(cpu, kLdaImm + kStaDp + kJsr);
  store_imm(cpu, kSteerCountdown, 0x10);
  if (jsr_then(cpu, 0xCB6D, kVariants_bank_C2_0000, 0x0000, 14, r)) return true;
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<8>(cpu, recomp_dp(cpu, kDirection));
  cpu_op_and<8>(cpu, 0x1F);
  cpu_op_cmp<8>(cpu, 0x10);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kDirection));
  if (cpu->c) {
    recomp_block_unnamed(cpu, 4);
    cpu_op_dec_a<8>(cpu);
    cpu_op_dec_a<8>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, 52);
  cpu_op_inc_a<8>(cpu);
  cpu_op_and<8>(cpu, 0x1F);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kDirection));
  cpu_op_asl_a<8>(cpu);
  cpu_op_asl_a<8>(cpu);
  cpu_op_tax<8>(cpu);
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kSpeedX), cpu->X));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
  cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kSpeedY), cpu->X));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kYSpeed));
  cpu_op_sep<0x20>(cpu);
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kDirection));
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kAnimTable), cpu->X));
  if (jsl_then(cpu, 0xCB98, kVariants_bank_C0_1E8F, 0xC01E8F, 23, r)) return true;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kDirection));
  cpu_op_inc_a<8>(cpu);
  cpu_op_lsr_a<8>(cpu);
  cpu_op_and<8>(cpu, 0x0F);
  cpu_op_tax<8>(cpu);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_and<8>(cpu, 0x3F);
  cpu_op_ora_mem<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kFlipTable), cpu->X));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
  return false;
}

// $CBCA LDA #7 / JSL $C1011F at $CBCC; $CBD0 LDA #$1F / JSL $C01606 at
// $CBD2; $CBD6 JSL $C1084E; $CBDA RTS.
uint32_t blast(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (burst_child_and_sound(cpu, 0xCBCA, 7, r)) return r;
  if (recomp_block_yields(cpu, 0xCBD6, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCBD6, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCBDA);
}

// $CB3A the trail; $CB65 the steering; $CBAC JSR $F08D; $CBAF BEQ $CBB8;
// $CBB1 LDA #$13 / JSR $F3B1 at $CBB3; $CBB6 BRA $CBCA; $CBB8 JSR $EEDF;
// $CBBB BNE $CBCA; $CBBD JSL $C01E6D; $CBC1 JSL $C10263; $CBC5
// JSL $C01F0A; $CBC9 RTS; $CBCA the blast.
uint32_t fly(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCB3A, 4 + 2 + kBranch, r)) return r;
  if (leave_trail(cpu, r) || steer(cpu, r)) return r;
  if (recomp_block_yields(cpu, 0xCBAC, kJsr, r)) return r;
  if (jsr_then(cpu, 0xCBAC, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return r;
  if (!cpu->z) {
    recomp_block_unnamed(cpu, kLdaImm + kJsr);
    cpu_op_lda_imm<8>(cpu, 0x13);
    if (jsr_then(cpu, 0xCBB3, kVariants_bank_C2_F3B1, 0xF3B1, kBra, r)) return r;
    return blast(cpu, frame);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xCBB8, kJsr, r)) return r;
  if (jsr_then(cpu, 0xCBB8, kVariants_bank_C2_EEDF, 0xEEDF, kBranch, r)) return r;
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return blast(cpu, frame);
  }
  if (recomp_block_yields(cpu, 0xCBBD, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCBBD, kVariants_bank_C0_1E6D, 0xC01E6D, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCBC1, kVariants_bank_C1_0263, 0xC10263, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCBC5, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCBC9);
}

uint32_t blast_state(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  return blast(cpu, frame);
}

}  // namespace

uint32_t bank_C2_CAFC_body(CpuState *cpu) { return initialise(cpu); }
uint32_t bank_C2_CB3A_body(CpuState *cpu) { return fly(cpu); }
uint32_t bank_C2_CBCA_body(CpuState *cpu) { return blast_state(cpu); }

#define BLAST_SITES                                                                                           \
  {0xC2CBCC, RecompSiteForm::kJsl, 0xC1011F}, {0xC2CBD2, RecompSiteForm::kJsl, 0xC01606},                     \
      {0xC2CBD6, RecompSiteForm::kJsl, 0xC1084E}
GAME_SITES(bank_C2_CAFC, {0xC2CB2A, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2CB2F, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2CB35, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_CB3A, {0xC2CB40, RecompSiteForm::kJsl, 0xC107B5}, {0xC2CB6D, RecompSiteForm::kJsr, 0xC20000},
           {0xC2CB98, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2CBAC, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2CBB3, RecompSiteForm::kJsr, 0xC2F3B1}, {0xC2CBB8, RecompSiteForm::kJsr, 0xC2EEDF},
           {0xC2CBBD, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2CBC1, RecompSiteForm::kJsl, 0xC10263},
           {0xC2CBC5, RecompSiteForm::kJsl, 0xC01F0A}, BLAST_SITES)
GAME_SITES(bank_C2_CBCA, BLAST_SITES)
#undef BLAST_SITES
