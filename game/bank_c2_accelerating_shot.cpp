// Bank $C2 accelerating shot: the type handler with the vanish countdown and
// the camera-range removal, the initialisation, the wind-up, the flight with
// its carry-chained acceleration, the impact, the removal and the shared
// animate-and-draw step.
//
// Our own reconstruction of the guest code: every routine but the
// initialisation and the removal fills its span exactly, so their blocks are
// named; in those two only the entries and return points are. Every cycle
// total is derived.
#include "game/game_routines.h"
#include "game/object_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kCleared18 = 0x18, kShotYAccel = 0x2E, kWindUp = 0x35;
constexpr uint16_t kMotionRecords = 0xAB0D;  // shot_motion_table through DB, 8-byte records
constexpr uint16_t kShotClearFlag = 0x0BB0;  // read through DB
constexpr uint32_t kSpriteSetTile = 0x7EFE07, kSpriteSetAttr = 0x7EFE87;  // sprite set 7

constexpr RecompTableEntry kShotStates[5] = {{0xDB33, kVariants_bank_C2_DB33},
                                             {0xDB79, kVariants_bank_C2_DB79},
                                             {0xDB97, kVariants_bank_C2_DB97},
                                             {0xDBEE, kVariants_bank_C2_DBEE},
                                             {0xDBF9, kVariants_bank_C2_DBF9}};

// $DB08: LDA $01 / BEQ $DB1F; $DB0C: LDA $03 / BEQ $DB19; $DB10: DEC $03 /
// BNE $DB19; $DB14: LDA #8 / STA $01 / RTS; $DB19: JSL $C202C2;
// $DB1D: BCS $DB2E; $DB1F: LDX $01 / JMP ($DB24,X); $DB2E: JSL $C1084E;
// $DB32: RTS.
uint32_t shot_handler_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDB08, 5, r)) return r;
  lda(cpu, kState);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDB0C, 5, r)) return r;
    lda(cpu, kStep);
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0xDB10, 7, r)) return r;
      dec(cpu, kStep);
      if (cpu->z) {
        if (recomp_block_yields(cpu, 0xDB14, 11, r)) return r;
        store_imm(cpu, kState, 8);
        return recomp_rts(cpu, frame, 0xDB18);
      }
      recomp_charge_branch_taken(cpu);
    }
    if (recomp_block_yields(cpu, 0xDB19, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0xDB19, kVariants_bank_C2_02C2, 0xC202C2, r)) return r;
    if (recomp_block_yields(cpu, 0xDB1D, 2, r)) return r;
    if (cpu->c) {
      recomp_charge_branch_taken(cpu);
      return delete_then_return(cpu, frame, 0xDB2E);
    }
  }
  return foe_state_jump(cpu, frame, 0xDB1F, 0xDB21, 0xDB24, kShotStates, 5);
}

// $DB33: JSR $F12C; $DB36: LDA #2 / STA $01 / STZ $02 / STZ $03 / LDA #2 /
// STA $0F / LDA #$30 / STA $12 / LDA #8 / STA $37 / STZ $18 / LDA $7EFE07 /
// STA $15 / LDA $0B / AND #4 / BEQ flip; LDA $7EFE87 / ORA #$20 / BRA add;
// flip: LDA $7EFE87 / ORA #$60; add: CLC / ADC #4 / STA $14 / LDA #6 /
// JSL $C01E8F; $DB71: LDA $0B / AND #$0F / STA $0B / RTS.
uint32_t shot_init_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDB33, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xDB33, kVariants_bank_C2_F12C, 0xF12C, r)) return r;
  if (recomp_block_yields(cpu, 0xDB36, 44, r)) return r;
  store_imm(cpu, kState, 2);
  stz(cpu, kSubstate);
  stz(cpu, kStep);
  store_imm(cpu, kDrawMode, 2);
  store_imm(cpu, kAnimSet, 0x30);
  store_imm(cpu, kDamageClass, 8);
  stz(cpu, kCleared18);
  lda_long(cpu, kSpriteSetTile);
  sta(cpu, kTileBase);
  lda(cpu, kSubtype);
  cpu_op_and<8>(cpu, 0x04);
  if (!cpu->z) {
    recomp_block_unnamed(cpu, 10);
    lda_long(cpu, kSpriteSetAttr);
    cpu_op_ora<8>(cpu, 0x20);
  } else {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 7);
    lda_long(cpu, kSpriteSetAttr);
    cpu_op_ora<8>(cpu, 0x60);
  }
  recomp_block_unnamed(cpu, 17);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<8>(cpu, 0x04);
  sta(cpu, kOamAttr);
  cpu_op_lda_imm<8>(cpu, 6);
  if (recomp_call_jsl(cpu, 0xDB6D, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  if (recomp_block_yields(cpu, 0xDB71, 14, r)) return r;
  lda(cpu, kSubtype);
  cpu_op_and<8>(cpu, 0x0F);
  sta(cpu, kSubtype);
  return recomp_rts(cpu, frame, 0xDB77);
}

// $DB79: LDA $02 / BNE $DB83; $DB7D: INC $02 / LDA #$10 / STA $35;
// $DB83: DEC $35 / BEQ $DB8A; $DB87: JMP $DC04; $DB8A: LDA #$17 /
// JSL $C01606; $DB90: LDA #4 / STA $01 / STZ $02 / RTS.
uint32_t shot_windup_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDB79, 5, r)) return r;
  lda(cpu, kSubstate);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDB7D, 10, r)) return r;
    inc(cpu, kSubstate);
    store_imm(cpu, kWindUp, 0x10);
  }
  if (recomp_block_yields(cpu, 0xDB83, 7, r)) return r;
  dec(cpu, kWindUp);
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xDB87, 3, r)) return r;
    return recomp_tail_call(cpu, frame, 0xDB87, kVariants_bank_C2_DC04, 0xC2DC04);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xDB8A, 10, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x17);
  if (recomp_call_jsl(cpu, 0xDB8C, kVariants_bank_C0_1606, 0xC01606, r)) return r;
  if (recomp_block_yields(cpu, 0xDB90, 14, r)) return r;
  store_imm(cpu, kState, 4);
  stz(cpu, kSubstate);
  return recomp_rts(cpu, frame, 0xDB96);
}

// $DB97: LDA $02 / BNE $DBBB; $DB9B: INC $02 / LDA $0B / ASL A x3 / TAX /
// REP #$20 / the four words of the motion record into $1A, $1C, $1F, $2E /
// SEP #$20; $DBBB: JSL $C10263; $DBBF: LDA $03 / BNE $DBCC; $DBC3: LDA $0BB0 /
// BEQ $DBCC; $DBC8: LDA #8 / STA $03; $DBCC: REP #$20 / LDA $1A / ADC $1F /
// STA $1A / LDA $1C / ADC $2E / STA $1C / SEP #$20 / JSR $DC04; $DBDF:
// JSR $F08D; $DBE2: BEQ $DBED; $DBE4: JSR $F367; $DBE7: LDA #6 / STA $01 /
// STZ $02; $DBED: RTS.
uint32_t shot_flight_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDB97, 5, r)) return r;
  lda(cpu, kSubstate);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDB9B, 58, r)) return r;
    inc(cpu, kSubstate);
    lda(cpu, kSubtype);
    for (int i = 0; i < 3; ++i) cpu_op_asl_a<8>(cpu);
    cpu_op_tax<8>(cpu);
    cpu_op_rep<0x20>(cpu);
    constexpr uint8_t kFields[4] = {kXSpeed, kYSpeed, kXAccel, kShotYAccel};
    for (int i = 0; i < 4; ++i) {
      lda_abs_x<16>(cpu, static_cast<uint16_t>(kMotionRecords + 2 * i));
      sta16(cpu, kFields[i]);
    }
    cpu_op_sep<0x20>(cpu);
  }
  if (recomp_block_yields(cpu, 0xDBBB, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xDBBB, kVariants_bank_C1_0263, 0xC10263, r)) return r;
  if (recomp_block_yields(cpu, 0xDBBF, 5, r)) return r;
  lda(cpu, kStep);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDBC3, 6, r)) return r;
    cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kShotClearFlag));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0xDBC8, 5, r)) return r;
      store_imm(cpu, kStep, 8);
    }
  }
  if (recomp_block_yields(cpu, 0xDBCC, 36, r)) return r;
  // One carry chain: the Y addition takes the carry of the X addition.
  cpu_op_rep<0x20>(cpu);
  lda16(cpu, kXSpeed);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kXAccel));
  sta16(cpu, kXSpeed);
  lda16(cpu, kYSpeed);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kShotYAccel));
  sta16(cpu, kYSpeed);
  cpu_op_sep<0x20>(cpu);
  if (recomp_call_jsr(cpu, 0xDBDC, kVariants_bank_C2_DC04, 0xDC04, r)) return r;
  if (recomp_block_yields(cpu, 0xDBDF, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xDBDF, kVariants_bank_C2_F08D, 0xF08D, r)) return r;
  if (recomp_block_yields(cpu, 0xDBE2, 2, r)) return r;
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDBE4, 6, r)) return r;
    if (recomp_call_jsr(cpu, 0xDBE4, kVariants_bank_C2_F367, 0xF367, r)) return r;
    if (recomp_block_yields(cpu, 0xDBE7, 8, r)) return r;
    store_imm(cpu, kState, 6);
    stz(cpu, kSubstate);
  }
  if (recomp_block_yields(cpu, 0xDBED, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xDBED);
}

// $DBEE: LDA #0 / JSL $C1011F; $DBF4: JSL $C1084E; $DBF8: RTS.
uint32_t shot_impact_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDBEE, 10, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0);
  if (recomp_call_jsl(cpu, 0xDBF0, kVariants_bank_C1_011F, 0xC1011F, r)) return r;
  return delete_then_return(cpu, frame, 0xDBF4);
}

// $DBF9: JSL $C1084E; $DBFD: RTS.
uint32_t shot_removal_body(CpuState *cpu) { return delete_then_return(cpu, recomp_prologue(cpu), 0xDBF9); }

// $DC04: JSL $C01E6D; $DC08: LDA $03 / LSR A / BCS $DC11; $DC0D: JSL $C01F0A; $DC11: RTS.
uint32_t shot_animate_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDC04, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xDC04, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xDC08, 7, r)) return r;
  lda(cpu, kStep);
  cpu_op_lsr_a<8>(cpu);
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDC0D, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0xDC0D, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xDC11, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xDC11);
}

}  // namespace

uint32_t bank_C2_DB08_body(CpuState *cpu) { return shot_handler_body(cpu); }
uint32_t bank_C2_DB33_body(CpuState *cpu) { return shot_init_body(cpu); }
uint32_t bank_C2_DB79_body(CpuState *cpu) { return shot_windup_body(cpu); }
uint32_t bank_C2_DB97_body(CpuState *cpu) { return shot_flight_body(cpu); }
uint32_t bank_C2_DBEE_body(CpuState *cpu) { return shot_impact_body(cpu); }
uint32_t bank_C2_DBF9_body(CpuState *cpu) { return shot_removal_body(cpu); }
uint32_t bank_C2_DC04_body(CpuState *cpu) { return shot_animate_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_DB08, {0xC2DB19, RecompSiteForm::kJsl, 0xC202C2},
           {0xC2DB21, RecompSiteForm::kIndexedJump, 0xC2DB24}, {0xC2DB2E, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_DB33, {0xC2DB33, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2DB6D, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_DB79, {0xC2DB87, RecompSiteForm::kJmp, 0xC2DC04}, {0xC2DB8C, RecompSiteForm::kJsl, 0xC01606})
GAME_SITES(bank_C2_DB97, {0xC2DBBB, RecompSiteForm::kJsl, 0xC10263}, {0xC2DBDC, RecompSiteForm::kJsr, 0xC2DC04},
           {0xC2DBDF, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2DBE4, RecompSiteForm::kJsr, 0xC2F367})
GAME_SITES(bank_C2_DBEE, {0xC2DBF0, RecompSiteForm::kJsl, 0xC1011F}, {0xC2DBF4, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_DBF9, {0xC2DBF9, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_DC04, {0xC2DC04, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2DC0D, RecompSiteForm::kJsl, 0xC01F0A})
