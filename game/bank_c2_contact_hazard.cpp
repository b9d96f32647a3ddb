// Bank $C2 timed contact hazard: the type handler, the initialisation from
// the variant record, the permanent mode and the cyclic mode with its idle
// and active phases (the hidden phase, the alternate-frame drawing, the
// off-screen removal and the contact damage are the first share's).
//
// Our own reconstruction of the guest code: the handler, the two modes and
// the idle phase fill their spans exactly, so their blocks are named; in the
// initialisation and the active phase only the entries and return points
// are. Every cycle total is derived.
#include "game/game_routines.h"
#include "game/object_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kRecordTimes4 = 0x1E, kHazardAnim = 0x1F, kHazardTimer = 0x20;
constexpr uint32_t kVariantTable = 0x80AA7C;  // hazard_variant_table, 5-byte records

constexpr RecompTableEntry kHazardStates[4] = {{0xD229, kVariants_bank_C2_D229},
                                               {0xD27E, kVariants_bank_C2_D27E},
                                               {0xD298, kVariants_bank_C2_D298},
                                               {0xD308, kVariants_bank_C2_D308}};
constexpr RecompTableEntry kHazardPhases[3] = {
    {0xD2AA, kVariants_bank_C2_D2AA}, {0xD2CC, kVariants_bank_C2_D2CC}, {0xD2F3, kVariants_bank_C2_D2F3}};

// $D21A: LDX $01 / BEQ $D229; $D21E: JMP ($D221,X).
uint32_t hazard_handler_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD21A, 5, r)) return r;
  ldx(cpu, kState);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return recomp_tail_call(cpu, frame, 0xD21C, kVariants_bank_C2_D229, 0xC2D229);
  }
  if (recomp_block_yields(cpu, 0xD21E, 6, r)) return r;
  return recomp_resolved_jump(cpu, frame, 0xD21E, 0xD221, kHazardStates, 4);
}

// $D229: LDA #$1E / STA $12 / LDA #8 / STA $0F / LDA $0B / AND #$30 / LSR A /
// STA $1E / LDA $0B / AND #2 / ASL A / CLC / ADC $1E / STA $1E / LSR A /
// LSR A / CLC / ADC $1E / TAX / REP #$21 / LDA $05 / ADC $80AA7C,X / STA $05 /
// LDA $08 / ADC $80AA7E,X / STA $08 / SEP #$20 / LDA $80AA80,X / STA $1F /
// JSL $C01E8F; JSL $C01F0A; LDA $0B / AND #1 / ASL A / INC A / INC A /
// STA $01 / STZ $02 / STZ $03 / STZ $20 / RTS.
uint32_t hazard_init_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD229, 96, r)) return r;
  store_imm(cpu, kAnimSet, 0x1E);
  store_imm(cpu, kDrawMode, 8);
  lda(cpu, kSubtype);
  cpu_op_and<8>(cpu, 0x30);
  cpu_op_lsr_a<8>(cpu);
  sta(cpu, kRecordTimes4);
  lda(cpu, kSubtype);
  cpu_op_and<8>(cpu, 0x02);
  cpu_op_asl_a<8>(cpu);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<8>(cpu, recomp_dp(cpu, kRecordTimes4));
  sta(cpu, kRecordTimes4);
  cpu_op_lsr_a<8>(cpu);
  cpu_op_lsr_a<8>(cpu);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<8>(cpu, recomp_dp(cpu, kRecordTimes4));
  cpu_op_tax<8>(cpu);
  // One carry chain over both words: only the X addition starts clear.
  cpu_op_rep<0x21>(cpu);
  lda16(cpu, kX);
  cpu_op_adc_mem<16>(cpu, cpu_ea_long_indexed(kVariantTable, cpu->X));
  sta16(cpu, kX);
  lda16(cpu, kY);
  cpu_op_adc_mem<16>(cpu, cpu_ea_long_indexed(kVariantTable + 2, cpu->X));
  sta16(cpu, kY);
  cpu_op_sep<0x20>(cpu);
  cpu_op_lda<8>(cpu, cpu_ea_long_indexed(kVariantTable + 4, cpu->X));
  sta(cpu, kHazardAnim);
  if (recomp_call_jsl(cpu, 0xD262, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  if (recomp_block_yields(cpu, 0xD266, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD266, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
  if (recomp_block_yields(cpu, 0xD26A, 29, r)) return r;
  lda(cpu, kSubtype);
  cpu_op_and<8>(cpu, 0x01);
  cpu_op_asl_a<8>(cpu);
  cpu_op_inc_a<8>(cpu);
  cpu_op_inc_a<8>(cpu);
  sta(cpu, kState);
  stz(cpu, kSubstate);
  stz(cpu, kStep);
  stz(cpu, kHazardTimer);
  return recomp_rts(cpu, frame, 0xD279);
}

// $D27E: LDA $02 / BNE $D28A; $D282: INC $02 / LDA $1F / JSL $C01E8F;
// $D28A: JSR $D309; $D28D: JSR $D319; $D290: JSR $D324; $D293: JSL $C01E6D;
// $D297: RTS.
uint32_t hazard_permanent_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD27E, 5, r)) return r;
  lda(cpu, kSubstate);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xD282, 16, r)) return r;
    inc(cpu, kSubstate);
    lda(cpu, kHazardAnim);
    if (recomp_call_jsl(cpu, 0xD286, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xD28A, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD28A, kVariants_bank_C2_D309, 0xD309, r)) return r;
  if (recomp_block_yields(cpu, 0xD28D, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD28D, kVariants_bank_C2_D319, 0xD319, r)) return r;
  if (recomp_block_yields(cpu, 0xD290, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD290, kVariants_bank_C2_D324, 0xD324, r)) return r;
  if (recomp_block_yields(cpu, 0xD293, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD293, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xD297, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD297);
}

// $D298: LDX $02 / JSR ($D2A4,X); $D29D: JSR $D319; $D2A0: JSR $D324; $D2A3: RTS.
uint32_t hazard_cyclic_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD298, 11, r)) return r;
  ldx(cpu, kSubstate);
  if (recomp_resolved_call(cpu, 0xD29A, 0xD2A4, kHazardPhases, 3, r)) return r;
  if (recomp_block_yields(cpu, 0xD29D, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD29D, kVariants_bank_C2_D319, 0xD319, r)) return r;
  if (recomp_block_yields(cpu, 0xD2A0, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD2A0, kVariants_bank_C2_D324, 0xD324, r)) return r;
  if (recomp_block_yields(cpu, 0xD2A3, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD2A3);
}

// $D2AA: LDA $03 / BNE $D2BA; $D2AE: INC $03 / LDA $1F / JSL $C01E8F;
// $D2B6: LDA #$60 / STA $20; $D2BA: DEC $20 / BNE $D2C4; $D2BE: LDA #2 /
// STA $02 / STZ $03; $D2C4: JSR $D309; $D2C7: JSL $C01E6D; $D2CB: RTS.
uint32_t hazard_idle_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD2AA, 5, r)) return r;
  lda(cpu, kStep);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xD2AE, 16, r)) return r;
    inc(cpu, kStep);
    lda(cpu, kHazardAnim);
    if (recomp_call_jsl(cpu, 0xD2B2, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
    if (recomp_block_yields(cpu, 0xD2B6, 5, r)) return r;
    store_imm(cpu, kHazardTimer, 0x60);
  }
  if (recomp_block_yields(cpu, 0xD2BA, 7, r)) return r;
  dec(cpu, kHazardTimer);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xD2BE, 8, r)) return r;
    store_imm(cpu, kSubstate, 2);
    stz(cpu, kStep);
  }
  if (recomp_block_yields(cpu, 0xD2C4, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD2C4, kVariants_bank_C2_D309, 0xD309, r)) return r;
  if (recomp_block_yields(cpu, 0xD2C7, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD2C7, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xD2CB, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD2CB);
}

// $D2CC: LDA $03 / BNE $D2DE; INC $03 / LDA $0B / AND #$10 / BEQ $D2DA;
// LDA #3; $D2DA: JSL $C01E8F; $D2DE: JSR $D309; $D2E1: JSL $C01E6D;
// $D2E5: LDA $17 / BPL $D2EF; LDA #4 / STA $02 / STZ $03; $D2EF: RTS.
uint32_t hazard_active_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD2CC, 5, r)) return r;
  lda(cpu, kStep);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 12);
    inc(cpu, kStep);
    lda(cpu, kSubtype);
    cpu_op_and<8>(cpu, 0x10);  // bit 4 clear leaves A = 0: animation 0
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      recomp_block_unnamed(cpu, 2);
      cpu_op_lda_imm<8>(cpu, 3);
    }
    recomp_block_unnamed(cpu, 8);
    if (recomp_call_jsl(cpu, 0xD2DA, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xD2DE, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD2DE, kVariants_bank_C2_D309, 0xD309, r)) return r;
  if (recomp_block_yields(cpu, 0xD2E1, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD2E1, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xD2E5, 5, r)) return r;
  lda(cpu, kFrameCtrl);
  if (!cpu->n) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 8);
    store_imm(cpu, kSubstate, 4);
    stz(cpu, kStep);
  }
  recomp_block_unnamed(cpu, 6);
  return recomp_rts(cpu, frame, 0xD2EF);
}

}  // namespace

uint32_t bank_C2_D21A_body(CpuState *cpu) { return hazard_handler_body(cpu); }
uint32_t bank_C2_D229_body(CpuState *cpu) { return hazard_init_body(cpu); }
uint32_t bank_C2_D27E_body(CpuState *cpu) { return hazard_permanent_body(cpu); }
uint32_t bank_C2_D298_body(CpuState *cpu) { return hazard_cyclic_body(cpu); }
uint32_t bank_C2_D2AA_body(CpuState *cpu) { return hazard_idle_body(cpu); }
uint32_t bank_C2_D2CC_body(CpuState *cpu) { return hazard_active_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_D21A, {0xC2D21E, RecompSiteForm::kIndexedJump, 0xC2D221})
GAME_SITES(bank_C2_D229, {0xC2D262, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D266, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_D27E, {0xC2D286, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D28A, RecompSiteForm::kJsr, 0xC2D309},
           {0xC2D28D, RecompSiteForm::kJsr, 0xC2D319}, {0xC2D290, RecompSiteForm::kJsr, 0xC2D324},
           {0xC2D293, RecompSiteForm::kJsl, 0xC01E6D})
GAME_SITES(bank_C2_D298, {0xC2D29A, RecompSiteForm::kIndexedCall, 0xC2D2A4},
           {0xC2D29D, RecompSiteForm::kJsr, 0xC2D319}, {0xC2D2A0, RecompSiteForm::kJsr, 0xC2D324})
GAME_SITES(bank_C2_D2AA, {0xC2D2B2, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D2C4, RecompSiteForm::kJsr, 0xC2D309},
           {0xC2D2C7, RecompSiteForm::kJsl, 0xC01E6D})
GAME_SITES(bank_C2_D2CC, {0xC2D2DA, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D2DE, RecompSiteForm::kJsr, 0xC2D309},
           {0xC2D2E1, RecompSiteForm::kJsl, 0xC01E6D})
