// Bank $C1 sprite object kinds of main_object_pool, reached through the
// bank $C2 forwarders: the uploading sprite, which loads its palette and
// graphics and may cycle its palette, and the scripted sprite whose
// animation other code steers through its hit_points byte.
//
// The description states each routine's span and some block starts; the
// rest is our reconstruction, which fills the scripted sprite's span
// exactly. Blocks it alone places make no deadline test, unless they begin
// at a call the start-up site check confirms.
#include "game/object_code.h"

using namespace object_code;

namespace {

constexpr uint8_t kTransferList = 0x21, kCycleTimer = 0x3A, kPaletteStep = 0x3B, kPaletteOffset = 0x3C;
constexpr uint16_t kPaletteTable = 0xA058, kAttributeTable = 0xA098;

// $4136 INC state / LDA #4 / STA $0F / LDA #$65 / STA $12 / REP #$20 /
// LDA #$8FC4 / STA $21 / SEP #$20 / STZ $15 / LDA #$27 / STA $14 /
// STZ $3B / LDX $0B / LDA $A058,X / JSL $C023DB at $4156; $415A LDA $0B /
// JSL $C01E8F at $415C; $4160 JSL $C01CF7; $4164 RTL.
uint32_t upload_initialise(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x4136, 54, r)) return r;  // derived: the cycle totals of this routine
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kState));
  store_imm(cpu, kDrawMode, 4);
  store_imm(cpu, kAnimSet, 0x65);
  cpu_op_rep<0x20>(cpu);
  store_imm16(cpu, kTransferList, 0x8FC4);
  cpu_op_sep<0x20>(cpu);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kTileBase));
  store_imm(cpu, kOamAttr, 0x27);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kPaletteStep));
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kPaletteTable), cpu->X));
  if (jsl_then(cpu, 0x4156, kVariants_bank_C0_23DB, 0xC023DB, kLdaDp + kJsl, r)) return r;  // derived: site
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  if (jsl_then(cpu, 0x415C, kVariants_bank_C0_1E8F, 0xC01E8F, kJsl, r)) return r;  // derived: site
  if (jsl_then(cpu, 0x4160, kVariants_bank_C0_1CF7, 0xC01CF7, kRtl, r)) return r;  // derived: site
  return recomp_rtl(cpu, frame, 0x4164);
}

// LDA $3A / DEC A / STA $3A / AND #mask / BNE tick: whether this frame steps the cycle.
bool cycle_due(CpuState *cpu, uint8_t mask) {
  recomp_block_unnamed(cpu, kLdaDp + 2 + kStaDp + 2 + kBranch);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kCycleTimer));
  cpu_op_dec_a<8>(cpu);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kCycleTimer));
  cpu_op_and<8>(cpu, mask);
  if (cpu->z) return true;
  recomp_charge_branch_taken(cpu);
  return false;
}

// $4165 LDA $0B / BEQ $4187; CMP #6 / BEQ $4187; CMP #5 / BNE $41A8.
// $4171 (subtype 5) the timer by $1F; LDA $3B / INC A / CMP #3 / BNE +2;
// LDA #0; STA $3B / BRA $4197. $4187 (0 and 6) the timer by 7; LDA $3B /
// INC A / AND #3 / STA $3B. $4197 LDA $3B / ASL A / CLC / ADC #6 / STA $3C /
// LDA $14 / AND #$F1 / CLC / ADC $3C / STA $14.
void palette_cycle(CpuState *cpu) {
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  bool cycles_by_eight = cpu->z;
  if (!cycles_by_eight) {
    recomp_block_unnamed(cpu, 2 + kBranch);
    cpu_op_cmp<8>(cpu, 6);
    cycles_by_eight = cpu->z;
  }
  if (cycles_by_eight) {
    recomp_charge_branch_taken(cpu);
    if (!cycle_due(cpu, 0x07)) return;
    recomp_block_unnamed(cpu, kLdaDp + 2 + 2 + kStaDp);
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kPaletteStep));
    cpu_op_inc_a<8>(cpu);
    cpu_op_and<8>(cpu, 0x03);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kPaletteStep));
  } else {
    recomp_block_unnamed(cpu, 2 + kBranch);
    cpu_op_cmp<8>(cpu, 5);
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
      return;
    }
    if (!cycle_due(cpu, 0x1F)) return;
    recomp_block_unnamed(cpu, kLdaDp + 2 + 2 + kBranch);
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kPaletteStep));
    cpu_op_inc_a<8>(cpu);
    cpu_op_cmp<8>(cpu, 3);
    if (cpu->z) {
      recomp_block_unnamed(cpu, kLdaImm);
      cpu_op_lda_imm<8>(cpu, 0);
    } else {
      recomp_charge_branch_taken(cpu);
    }
    recomp_block_unnamed(cpu, kStaDp + kBra);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kPaletteStep));
  }
  recomp_block_unnamed(cpu, 25);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kPaletteStep));
  cpu_op_asl_a<8>(cpu);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<8>(cpu, 6);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kPaletteOffset));
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_and<8>(cpu, 0xF1);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<8>(cpu, recomp_dp(cpu, kPaletteOffset));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
}

// $4132 LDA state / BNE $4165; $4136 the initialisation; $4165 the
// palette cycle; $41A8 JSL $C01E6D; $41AC LDA $0B / CMP #3 / BEQ $41B6;
// CMP #5 / BNE $41BA; $41B6 JSL $C01CF7; $41BA JSL $C01F0A; $41BE RTL.
uint32_t uploading_sprite(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x4132, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kState));
  if (cpu->z) return upload_initialise(cpu, frame);
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x4165, kLdaDp + kBranch, r)) return r;
  palette_cycle(cpu);
  if (recomp_block_yields(cpu, 0x41A8, kJsl, r)) return r;
  if (jsl_then(cpu, 0x41A8, kVariants_bank_C0_1E6D, 0xC01E6D, kLdaDp + 2 + kBranch, r)) return r;  // derived
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_cmp<8>(cpu, 3);
  bool uploads = cpu->z;
  if (!uploads) {
    recomp_block_unnamed(cpu, 2 + kBranch);
    cpu_op_cmp<8>(cpu, 5);
    uploads = cpu->z;
    if (!uploads) recomp_charge_branch_taken(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (uploads) {
    if (recomp_block_yields(cpu, 0x41B6, kJsl, r)) return r;
    if (recomp_call_jsl(cpu, 0x41B6, kVariants_bank_C0_1CF7, 0xC01CF7, r)) return r;  // derived: site
  }
  if (recomp_block_yields(cpu, 0x41BA, kJsl, r)) return r;
  if (jsl_then(cpu, 0x41BA, kVariants_bank_C0_1F0A, 0xC01F0A, kRtl, r)) return r;  // derived: site
  return recomp_rtl(cpu, frame, 0x41BE);
}

// JSL $C01E6D at site; JSL $C01F0A at site + 4; RTL at site + 8.
uint32_t tick_and_draw(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  uint32_t r;
  if (recomp_block_yields(cpu, site, kJsl, r)) return r;
  if (jsl_then(cpu, site, kVariants_bank_C0_1E6D, 0xC01E6D, kJsl, r)) return r;
  if (jsl_then(cpu, site + 4, kVariants_bank_C0_1F0A, 0xC01F0A, kRtl, r)) return r;
  return recomp_rtl(cpu, frame, site + 8);
}

// $41EB LDA state / BNE $421B; $41EF INC state / STZ substate / LDA #4 /
// STA $0F / LDA #$45 / STA $12 / LDA #$10 / STA $15 / LDX $0B /
// LDA $A098,X / STA $14 / REP #$20 / LDA #$0018 / STA $05 / LDA #$00B0 /
// STA $08 / SEP #$20 / LDA $0B / JSL $C01E8F at $4216; $421A RTL.
// $421B LDA $0B / CMP #5 / BEQ $4230; $4221 LDA $35 / BMI $4239; $4225
// BNE $4230; $4227 LDA $17 / BPL $4230; $422B JSL $C01F0A; $422F RTL;
// $4230 the tick and drawing; $4239 LDA substate / BNE $4245; $423D
// INC substate / LDA #6 / JSL $C01E8F at $4241; $4245 the tick and drawing.
uint32_t scripted_sprite(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x41EB, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kState));
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0x41EF, 64, r)) return r;  // derived: the cycle total
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kState));
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kSubstate));
    store_imm(cpu, kDrawMode, 4);
    store_imm(cpu, kAnimSet, 0x45);
    store_imm(cpu, kTileBase, 0x10);
    cpu_op_ldx<8>(cpu, recomp_dp(cpu, kSubtype));
    cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kAttributeTable), cpu->X));
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
    cpu_op_rep<0x20>(cpu);
    store_imm16(cpu, kX, 0x0018);
    store_imm16(cpu, kY, 0x00B0);
    cpu_op_sep<0x20>(cpu);
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
    if (jsl_then(cpu, 0x4216, kVariants_bank_C0_1E8F, 0xC01E8F, kRtl, r)) return r;
    return recomp_rtl(cpu, frame, 0x421A);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x421B, kLdaDp + 2 + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_cmp<8>(cpu, 5);
  if (!cpu->z) {
    recomp_block_unnamed(cpu, kLdaDp + kBranch);
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitPoints));
    if (cpu->n) {
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0x4239, kLdaDp + kBranch, r)) return r;
      cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubstate));
      if (cpu->z) {
        recomp_block_unnamed(cpu, kIncDp + kLdaImm + kJsl);
        cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kSubstate));
        cpu_op_lda_imm<8>(cpu, 6);
        if (recomp_call_jsl(cpu, 0x4241, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
      } else {
        recomp_charge_branch_taken(cpu);
      }
      return tick_and_draw(cpu, frame, 0x4245);
    }
    recomp_block_unnamed(cpu, kBranch);
    if (cpu->z) {
      if (recomp_block_yields(cpu, 0x4227, kLdaDp + kBranch, r)) return r;
      cpu_op_lda<8>(cpu, recomp_dp(cpu, kFrameCtrl));
      if (cpu->n) {
        if (recomp_block_yields(cpu, 0x422B, kJsl, r)) return r;
        if (jsl_then(cpu, 0x422B, kVariants_bank_C0_1F0A, 0xC01F0A, kRtl, r)) return r;
        return recomp_rtl(cpu, frame, 0x422F);
      }
    }
  }
  recomp_charge_branch_taken(cpu);
  return tick_and_draw(cpu, frame, 0x4230);
}

}  // namespace

uint32_t bank_C1_4132_body(CpuState *cpu) { return uploading_sprite(cpu); }
uint32_t bank_C1_41EB_body(CpuState *cpu) { return scripted_sprite(cpu); }

GAME_SITES(bank_C1_4132, {0xC14156, RecompSiteForm::kJsl, 0xC023DB}, {0xC1415C, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC14160, RecompSiteForm::kJsl, 0xC01CF7}, {0xC141A8, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC141B6, RecompSiteForm::kJsl, 0xC01CF7}, {0xC141BA, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C1_41EB, {0xC14216, RecompSiteForm::kJsl, 0xC01E8F}, {0xC1422B, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC14230, RecompSiteForm::kJsl, 0xC01E6D}, {0xC14234, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC14241, RecompSiteForm::kJsl, 0xC01E8F}, {0xC14245, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC14249, RecompSiteForm::kJsl, 0xC01F0A})
