// Bank $C2 shot launcher and directed shots, one object type told apart by
// subtype: launchers put pairs of shots into attack_object_pool on the
// frames their animation marks; each shot flies one fixed direction and
// bursts on the player or any background surface. The description states
// every block.
#include <utility>

#include "game/object_code.h"

using namespace object_code;

namespace {

constexpr uint16_t kAnimTable = 0xAA36, kAttrTable = 0xAA3C, kDirectionTable = 0xAA3F, kLaunchX = 0xAA45,
                   kLaunchY = 0xAA51, kShapes = 0xAA4E, kSpeedX = 0xC2A3, kSpeedY = 0xC2A5, kCount = 0x0000;

// $CC9F LDX $0B / TXA / INC A / ASL A / STA state / CPX #3 / BCC $CCAE;
// $CCAA LDA #$80 / STA in_use; $CCAE LDA #$12 / STA $12 / LDA $7EFE1F /
// STA $15 / LDA $7EFE9F / CLC / ADC #2 / ORA #$20 / ORA $AA3C,X / STA $14 /
// LDA #4 / STA $0F / LDA $AA36,X / JSL $C01E8F at $CCCD; $CCD1 LDX $0B /
// CPX #3 / BCC $CCFE; $CCD7 LDY $0B / LDX $AA3F,Y / REP #$20 /
// LDA $80C2A3,X / STA $1A / LDA $80C2A5,X / STA $1C / LDA $0B /
// AND #$00FF / STA $0000 / ASL A / ASL A / ADC $0000 / ADC #$AA4E /
// STA $27 / SEP #$20; $CCFE JSL $C01F0A; $CD02 RTS.
uint32_t initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCC9F, 16, r)) return r;  // derived: the cycle totals of this routine
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_txa<8>(cpu);
  cpu_op_inc_a<8>(cpu);
  cpu_op_asl_a<8>(cpu);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kState));
  cpu_op_cpx<8>(cpu, 3);
  if (cpu->c) {
    if (recomp_block_yields(cpu, 0xCCAA, kLdaImm + kStaDp, r)) return r;
    store_imm(cpu, kInUse, 0x80);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xCCAE, 48, r)) return r;
  store_imm(cpu, kAnimSet, 0x12);
  load_tile_base(cpu, 0x1F);
  load_set_attr(cpu, 0x1F);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<8>(cpu, 2);
  cpu_op_ora<8>(cpu, 0x20);
  cpu_op_ora_mem<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kAttrTable), cpu->X));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
  store_imm(cpu, kDrawMode, 4);
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kAnimTable), cpu->X));
  if (jsl_then(cpu, 0xCCCD, kVariants_bank_C0_1E8F, 0xC01E8F, kLdaDp + 2 + kBranch, r)) return r;
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_cpx<8>(cpu, 3);
  if (cpu->c) {
    if (recomp_block_yields(cpu, 0xCCD7, 61, r)) return r;
    cpu_op_ldy<8>(cpu, recomp_dp(cpu, kSubtype));
    cpu_op_ldx<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kDirectionTable), cpu->Y));
    cpu_op_rep<0x20>(cpu);
    cpu_op_lda<16>(cpu, cpu_ea_long_indexed(cpu_addr24(0x80, kSpeedX), cpu->X));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
    cpu_op_lda<16>(cpu, cpu_ea_long_indexed(cpu_addr24(0x80, kSpeedY), cpu->X));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kYSpeed));
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kSubtype));
    cpu_op_and<16>(cpu, 0x00FF);
    cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kCount));
    cpu_op_asl_a<16>(cpu);
    cpu_op_asl_a<16>(cpu);
    cpu_op_adc_mem<16>(cpu, cpu_ea_abs(cpu, kCount));
    cpu_op_adc<16>(cpu, kShapes);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kCollisionShape));
    cpu_op_sep<0x20>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xCCFE, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCCFE, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCD02);
}

// $CD2A, in the free record X (index registers 16-bit): INC $0000,X /
// LDA #4 / STA $000A,X / LDA $0B / CLC / ADC #3 / STA $000B,X / REP #$20 /
// LDA $AA45,Y / CLC / ADC $05 / STA $0005,X / LDA $AA51,Y / CLC / ADC $08 /
// STA $0008,X / INY / INY / DEC $0000 / BNE $CD24.
void make_shot(CpuState *cpu) {
  const uint16_t record = cpu->X;
  cpu_op_inc_mem<8>(cpu, cpu_ea_abs_indexed(cpu, 0x0000, record));
  cpu_op_lda_imm<8>(cpu, 4);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kType, record));
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<8>(cpu, 3);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kSubtype, record));
  cpu_op_rep<0x20>(cpu);
  for (const auto &[table, word] : {std::pair{kLaunchX, kX}, std::pair{kLaunchY, kY}}) {
    cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, table, cpu->Y));
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, word));
    cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, word, record));
  }
  cpu_op_step_index<16>(cpu, cpu->Y, 1);
  cpu_op_step_index<16>(cpu, cpu->Y, 1);
  cpu_op_dec_mem<16>(cpu, cpu_ea_abs(cpu, kCount));
}

// $CD17 LDA #2 / STA $0000 / STZ $0001 / LDA $0B / ASL A / ASL A / TAY;
// $CD24 JSL $C10826; $CD28 BNE $CD55; $CD2A one shot, back to $CD24 while
// the count lasts; $CD55 SEP #$30 / LDA #$1A / JSL $C01606 at $CD59; $CD5D
// JSL $C01F0A; $CD61 RTS.
uint32_t fire(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCD17, 19, r)) return r;
  cpu_op_lda_imm<8>(cpu, 2);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kCount));
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kCount + 1));
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_asl_a<8>(cpu);
  cpu_op_asl_a<8>(cpu);
  cpu_op_tay<8>(cpu);
  for (;;) {
    if (recomp_block_yields(cpu, 0xCD24, kJsl, r)) return r;
    if (jsl_then(cpu, 0xCD24, kVariants_bank_C1_0826, 0xC10826, kBranch, r)) return r;
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
      break;
    }
    if (recomp_block_yields(cpu, 0xCD2A, 79, r)) return r;
    make_shot(cpu);
    if (cpu->z) break;
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xCD55, kSepRep + kLdaImm + kJsl, r)) return r;
  cpu_op_sep<0x30>(cpu);
  cpu_op_lda_imm<8>(cpu, 0x1A);
  if (jsl_then(cpu, 0xCD59, kVariants_bank_C0_1606, 0xC01606, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCD5D, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCD61);
}

// $CD03 JSL $C01E6D; $CD07 BIT $17 / BVS $CD17; $CD0B BPL $CD12; $CD0D
// JSL $C1084E; $CD11 RTS; $CD12 JSL $C01F0A; $CD16 RTS; $CD17 the firing.
uint32_t launch(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCD03, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCD03, kVariants_bank_C0_1E6D, 0xC01E6D, kLdaDp + kBranch, r)) return r;
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kFrameCtrl));
  if (cpu->v) {
    recomp_charge_branch_taken(cpu);
    return fire(cpu, frame);
  }
  if (recomp_block_yields(cpu, 0xCD0B, kBranch, r)) return r;
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0xCD0D, kJsl, r)) return r;
    if (jsl_then(cpu, 0xCD0D, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0xCD11);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xCD12, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCD12, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCD16);
}

// $CD62 JSL $C10263; $CD66 JSR $F08D; $CD69 BEQ $CD70; $CD6B JSR $F367;
// $CD6E BRA $CD78; $CD70 JSL $C102B4; $CD74 LDA $2B / BEQ $CD89; $CD78
// LDA #$0B / JSL $C1011F at $CD7A; $CD7E LDA #$1F / JSL $C01606 at $CD80;
// $CD84 JSL $C1084E; $CD88 RTS; $CD89 JSL $C01F0A; $CD8D RTS.
uint32_t directed_shot(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCD62, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCD62, kVariants_bank_C1_0263, 0xC10263, kJsr, r)) return r;
  if (jsr_then(cpu, 0xCD66, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return r;
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xCD6B, kJsr, r)) return r;
    if (jsr_then(cpu, 0xCD6B, kVariants_bank_C2_F367, 0xF367, kBra, r)) return r;
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xCD70, kJsl, r)) return r;
    if (jsl_then(cpu, 0xCD70, kVariants_bank_C1_02B4, 0xC102B4, kLdaDp + kBranch, r)) return r;
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kContactFlags));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0xCD89, kJsl, r)) return r;
      if (jsl_then(cpu, 0xCD89, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
      return recomp_rts(cpu, frame, 0xCD8D);
    }
  }
  if (burst_child_and_sound(cpu, 0xCD78, 0x0B, r)) return r;
  if (recomp_block_yields(cpu, 0xCD84, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCD84, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCD88);
}

}  // namespace

uint32_t bank_C2_CC9F_body(CpuState *cpu) { return initialise(cpu); }
uint32_t bank_C2_CD03_body(CpuState *cpu) { return launch(cpu); }
uint32_t bank_C2_CD62_body(CpuState *cpu) { return directed_shot(cpu); }

GAME_SITES(bank_C2_CC9F, {0xC2CCCD, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2CCFE, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_CD03, {0xC2CD03, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2CD0D, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2CD12, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2CD24, RecompSiteForm::kJsl, 0xC10826},
           {0xC2CD59, RecompSiteForm::kJsl, 0xC01606}, {0xC2CD5D, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_CD62, {0xC2CD62, RecompSiteForm::kJsl, 0xC10263}, {0xC2CD66, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2CD6B, RecompSiteForm::kJsr, 0xC2F367}, {0xC2CD70, RecompSiteForm::kJsl, 0xC102B4},
           {0xC2CD7A, RecompSiteForm::kJsl, 0xC1011F}, {0xC2CD80, RecompSiteForm::kJsl, 0xC01606},
           {0xC2CD84, RecompSiteForm::kJsl, 0xC1084E}, {0xC2CD89, RecompSiteForm::kJsl, 0xC01F0A})
