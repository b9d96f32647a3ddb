// Bank $C2 stage hazards: the leaping hazard, which waits, drops down the
// view hurting the player and slides out along a line near its bottom; the
// rising hazard, which climbs, turns harmful and bursts into a child; and
// the decor object, which only sets its shadows up once and animates.
//
// The description gives each routine instruction by instruction with its
// blocks and call sites, so every block is named; cycle totals are summed
// from the instructions.
#include <utility>

#include "game/hazard_code.h"

using namespace object_code;

namespace {

constexpr uint16_t kCameraY = 0x1EB8;
constexpr uint8_t kLastAttacker = 0x31, kHitsTaken = 0x39, kHarmLine = 0x3A, kBurstLine = 0x3C;

// $E176: LDA #2 / STA state / LDA $7EFE56 / STA $15 / LDA $7EFED6 / CLC /
// ADC #$22 / STA $14 / LDA #$39 / STA $12 / LDA #2 / STA $0F / LDA #8 /
// JSL $C01E8F; $E197: LDA #16 / STA $35 / RTS.
uint32_t leaping_initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE176, 45, r)) return r;
  store_imm(cpu, kState, 2);
  load_tile_base(cpu, 0x56);
  load_set_attr(cpu, 0x56);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<8>(cpu, 0x22);
  sta(cpu, kOamAttr);
  store_imm(cpu, kAnimSet, 0x39);
  store_imm(cpu, kDrawMode, 2);
  cpu_op_lda_imm<8>(cpu, 8);
  if (jsl_then(cpu, 0xE193, kVariants_bank_C0_1E8F, 0xC01E8F, kLdaImm + kStaDp + kRts, r)) return r;
  store_imm(cpu, kHitPoints, 16);
  return recomp_rts(cpu, frame, 0xE19B);
}

// $E19C: JSL $C01E6D; $E1A0: JSL $C01F0A; $E1A4: RTS.
uint32_t leaping_wait(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE19C, kJsl, r)) return r;
  return tick_draw_return(cpu, frame, 0xE19C);
}

// $E1A5: LDA substate / BNE $E1C4; $E1A9: INC substate / REP #$20 / LDA $08
// / CLC / ADC #$0010 / STA $08 / LDA #$F800 / STA $1C / STZ $1A / SEP #$20 /
// LDA #9 / JSL $C01E8F; $E1C4: JSL $C10206; $E1C8: JSL $C01E6D; $E1CC: the
// contact step under mask $1E; $E1D9: REP #$20 / LDA $08 / SEC / SBC $1EB8
// / CMP #$00D0 / BCC $E1FB; $E1E6: LDA $1EB8 / CLC / ADC #$00C0 / STA $08 /
// SEP #$20 / LDA #6 / STA state / LDA #$0A / JSL $C01E8F; $E1FB: SEP #$20;
// $E1FD: JSL $C01F0A; $E201: RTS.
uint32_t leaping_drop(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE1A5, kLdaDp + kBranch, r)) return r;
  lda(cpu, kSubstate);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE1A9, 45, r)) return r;
    inc(cpu, kSubstate);
    cpu_op_rep<0x20>(cpu);
    lda16(cpu, kY);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<16>(cpu, 0x0010);
    sta16(cpu, kY);
    store_imm16(cpu, kYSpeed, 0xF800);
    stz16(cpu, kXSpeed);
    cpu_op_sep<0x20>(cpu);
    cpu_op_lda_imm<8>(cpu, 9);
    if (recomp_call_jsl(cpu, 0xE1C0, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xE1C4, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE1C4, kVariants_bank_C1_0206, 0xC10206, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE1C8, kVariants_bank_C0_1E6D, 0xC01E6D, kJsr, r)) return r;
  bool hit;
  if (contact_hurts_player(cpu, 0xE1CC, 0x1E, hit, r)) return r;
  if (recomp_block_yields(cpu, 0xE1D9, 19, r)) return r;
  cpu_op_rep<0x20>(cpu);
  lda16(cpu, kY);
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, cpu_ea_abs(cpu, kCameraY));
  cpu_op_cmp<16>(cpu, 0x00D0);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE1E6, 32, r)) return r;
    cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kCameraY));
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<16>(cpu, 0x00C0);
    sta16(cpu, kY);
    cpu_op_sep<0x20>(cpu);
    store_imm(cpu, kState, 6);
    cpu_op_lda_imm<8>(cpu, 0x0A);
    if (recomp_call_jsl(cpu, 0xE1F7, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xE1FB, kSepRep, r)) return r;
  cpu_op_sep<0x20>(cpu);
  if (recomp_block_yields(cpu, 0xE1FD, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE1FD, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE201);
}

// $E202: REP #$20 / LDA $1EB8 / CLC / ADC #$00C0 / STA $08 / LDA $05 / SEC
// / SBC #8 / STA $05 / SEP #$20 / JSL $C01E6D; $E21B: LDA $17 / BMI $E227;
// $E21F: JSL $C01F0A; $E223: LDA $0E / BNE $E22B; $E227: JSL $C1084E;
// $E22B: RTS.
uint32_t leaping_slide(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE202, 41, r)) return r;
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kCameraY));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, 0x00C0);
  sta16(cpu, kY);
  lda16(cpu, kX);
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc<16>(cpu, 0x0008);
  sta16(cpu, kX);
  cpu_op_sep<0x20>(cpu);
  if (jsl_then(cpu, 0xE217, kVariants_bank_C0_1E6D, 0xC01E6D, kLdaDp + kBranch, r)) return r;
  lda(cpu, kFrameCtrl);
  if (cpu->n) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE21F, kJsl, r)) return r;
    if (jsl_then(cpu, 0xE21F, kVariants_bank_C0_1F0A, 0xC01F0A, kLdaDp + kBranch, r)) return r;
    lda(cpu, kVisible);
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0xE22B, kRts, r)) return r;
      return recomp_rts(cpu, frame, 0xE22B);
    }
  }
  return delete_then_return(cpu, frame, 0xE227);
}

constexpr RecompTableEntry kLeapingStates[] = {{0xE176, kVariants_bank_C2_E176},
                                               {0xE19C, kVariants_bank_C2_E19C},
                                               {0xE1A5, kVariants_bank_C2_E1A5},
                                               {0xE202, kVariants_bank_C2_E202}};

// $E2A2 and its contact step under mask $12, then $E2AF: INC $39; $E2B1:
// LDA $39 / BEQ $E2B7; $E2B5: STZ $39. The caller's block holds the
// JSR at $E2A2.
bool rising_contact(CpuState *cpu, uint32_t &r) {
  bool hit;
  if (contact_hurts_player(cpu, 0xE2A2, 0x12, hit, r)) return true;
  if (hit) {
    if (recomp_block_yields(cpu, 0xE2AF, kIncDp, r)) return true;
    inc(cpu, kHitsTaken);
  }
  if (recomp_block_yields(cpu, 0xE2B1, kLdaDp + kBranch, r)) return true;
  lda(cpu, kHitsTaken);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, 0xE2B5, kStzDp, r)) return true;
  stz(cpu, kHitsTaken);
  return false;
}

// REP #$20 / LDA $08 / CMP line / SEP #$20 and the branch after it: y
// against one of the climb lines, unsigned, the carry set at or below it.
void compare_y_with(CpuState *cpu, uint8_t line) {
  cpu_op_rep<0x20>(cpu);
  lda16(cpu, kY);
  cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, line));
  cpu_op_sep<0x20>(cpu);
}

// $E230: REP #$20 / LDA $08 / SEC / SBC #$70 / STA $3A / LDA $08 / SEC /
// SBC #$78 / STA $3C / LDA #$1000 / LDX $0B / BEQ $E24C; $E249: LDA #$F000;
// $E24C: STA $1A / LDA #$0800 / STA $1C / SEP #$20 / JSR $F12C; $E258:
// STZ $31 / STZ $32 / STZ $39 / LDA #2 / STA $0F / LDA #$3E / STA $12 /
// LDA #5 / STA $37 / STZ $18 / LDA $7EFE63 / STA $15 / LDA $7EFEE3 /
// ORA #$30 / STA $14 / LDA #4 / LDX $0B / BEQ $E282; $E280: LDA #3; $E282:
// JSL $C01E8F; $E286: INC state.
bool rising_set_up(CpuState *cpu, uint32_t &r) {
  if (recomp_block_yields(cpu, 0xE230, 37, r)) return true;
  cpu_op_rep<0x20>(cpu);
  for (const auto &[line, height] : {std::pair{kHarmLine, uint16_t(0x0070)}, std::pair{kBurstLine, uint16_t(0x0078)}}) {
    lda16(cpu, kY);
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc<16>(cpu, height);
    sta16(cpu, line);
  }
  cpu_op_lda_imm<16>(cpu, 0x1000);
  ldx(cpu, kSubtype);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE249, kLdaImm16, r)) return true;
    cpu_op_lda_imm<16>(cpu, 0xF000);
  }
  if (recomp_block_yields(cpu, 0xE24C, kStaDp16 + kLdaImm16 + kStaDp16 + kSepRep + kJsr, r)) return true;
  sta16(cpu, kXSpeed);
  store_imm16(cpu, kYSpeed, 0x0800);
  cpu_op_sep<0x20>(cpu);
  if (jsr_then(cpu, 0xE255, kVariants_bank_C2_F12C, 0xF12C, 52, r)) return true;
  stz(cpu, kLastAttacker);
  stz(cpu, kLastAttacker + 1);
  stz(cpu, kHitsTaken);
  store_imm(cpu, kDrawMode, 2);
  store_imm(cpu, kAnimSet, 0x3E);
  store_imm(cpu, kDamageClass, 5);
  stz(cpu, 0x18);
  load_tile_base(cpu, 0x63);
  load_set_attr(cpu, 0x63);
  cpu_op_ora<8>(cpu, 0x30);
  sta(cpu, kOamAttr);
  cpu_op_lda_imm<8>(cpu, 4);
  ldx(cpu, kSubtype);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE280, kLdaImm, r)) return true;
    cpu_op_lda_imm<8>(cpu, 3);
  }
  if (recomp_block_yields(cpu, 0xE282, kJsl, r)) return true;
  if (jsl_then(cpu, 0xE282, kVariants_bank_C0_1E8F, 0xC01E8F, kIncDp, r)) return true;
  inc(cpu, kState);
  return false;
}

// $E22C: LDA state / BNE $E288; the set-up; $E288: JSL $C10263; $E28C: y
// against the harm line / BCS $E2B7; $E296: LDA #3 / STA $00 / LDA step /
// BNE $E2B7; $E29E: LDA #3 / STA $00 / the contact step; $E2B7: y against
// the burst line / BCC $E2C6; $E2C1: JSL $C01F0A; $E2C5: RTS. The burst:
// $E2C6: LDA #0 / JSL $C1011F; $E2CC: LDA #$1F / JSL $C01606; $E2D2:
// JSL $C1084E; $E2D6: LDA step / BNE $E2DA; $E2DA: RTS.
uint32_t rising_hazard(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE22C, kLdaDp + kBranch, r)) return r;
  lda(cpu, kState);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else if (rising_set_up(cpu, r)) {
    return r;
  }
  if (recomp_block_yields(cpu, 0xE288, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE288, kVariants_bank_C1_0263, 0xC10263, kSepRep + 4 + 4 + kSepRep + kBranch, r)) return r;
  compare_y_with(cpu, kHarmLine);
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE296, kLdaImm + kStaDp + kLdaDp + kBranch, r)) return r;
    store_imm(cpu, kInUse, 3);
    lda(cpu, kStep);
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0xE29E, kLdaImm + kStaDp + kJsr, r)) return r;
      store_imm(cpu, kInUse, 3);
      if (rising_contact(cpu, r)) return r;
    }
  }
  if (recomp_block_yields(cpu, 0xE2B7, kSepRep + 4 + 4 + kSepRep + kBranch, r)) return r;
  compare_y_with(cpu, kBurstLine);
  if (cpu->c) {
    if (recomp_block_yields(cpu, 0xE2C1, kJsl, r)) return r;
    if (jsl_then(cpu, 0xE2C1, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0xE2C5);
  }
  recomp_charge_branch_taken(cpu);
  if (burst_child_and_sound(cpu, 0xE2C6, 0, r)) return r;
  if (recomp_block_yields(cpu, 0xE2D2, kJsl, r)) return r;
  // derived: the branch after LDA step, whose target is the next instruction, is a BNE
  if (jsl_then(cpu, 0xE2D2, kVariants_bank_C1_084E, 0xC1084E, kLdaDp + kBranch, r)) return r;
  lda(cpu, kStep);
  if (!cpu->z) recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xE2DA, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE2DA);
}

// $E2DB: LDA state / BNE $E309; $E2DF: INC state / STZ $02 / STZ $03 /
// LDA #$0A / STA $0F / LDA #$43 / STA $12 / STZ $15 / LDA #$0E / STA $14 /
// LDA #$10 / STA $00BB / LDA #2 / STA $00BC / LDA #$43 / STA $00BD / LDA #0
// / JSL $C01E8F; $E308: RTS; $E309: JSL $C01E6D; $E30D: JSL $C01F0A;
// $E311: RTS.
uint32_t decor_object(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE2DB, kLdaDp + kBranch, r)) return r;
  lda(cpu, kState);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xE309, kJsl, r)) return r;
    return tick_draw_return(cpu, frame, 0xE309);
  }
  if (recomp_block_yields(cpu, 0xE2DF, 57, r)) return r;
  inc(cpu, kState);
  stz(cpu, kSubstate);
  stz(cpu, kStep);
  store_imm(cpu, kDrawMode, 0x0A);
  store_imm(cpu, kAnimSet, 0x43);
  stz(cpu, kTileBase);
  store_imm(cpu, kOamAttr, 0x0E);
  for (const auto &[shadow, value] : {std::pair{uint16_t(0x00BB), uint8_t(0x10)}, std::pair{uint16_t(0x00BC), uint8_t(0x02)},
                                      std::pair{uint16_t(0x00BD), uint8_t(0x43)}}) {
    cpu_op_lda_imm<8>(cpu, value);
    cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, shadow));
  }
  cpu_op_lda_imm<8>(cpu, 0);
  if (jsl_then(cpu, 0xE304, kVariants_bank_C0_1E8F, 0xC01E8F, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE308);
}

}  // namespace

uint32_t bank_C2_E169_body(CpuState *cpu) { return foe_table_handler(cpu, 0xE169, kLeapingStates, 4); }
uint32_t bank_C2_E176_body(CpuState *cpu) { return leaping_initialise(cpu); }
uint32_t bank_C2_E19C_body(CpuState *cpu) { return leaping_wait(cpu); }
uint32_t bank_C2_E1A5_body(CpuState *cpu) { return leaping_drop(cpu); }
uint32_t bank_C2_E202_body(CpuState *cpu) { return leaping_slide(cpu); }
uint32_t bank_C2_E22C_body(CpuState *cpu) { return rising_hazard(cpu); }
uint32_t bank_C2_E2DB_body(CpuState *cpu) { return decor_object(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_E169, {0xC2E16B, RecompSiteForm::kIndexedJump, 0xC2E16E})
GAME_SITES(bank_C2_E176, {0xC2E193, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_E19C, {0xC2E19C, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2E1A0, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_E1A5, {0xC2E1C0, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2E1C4, RecompSiteForm::kJsl, 0xC10206},
           {0xC2E1C8, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2E1CC, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2E1D3, RecompSiteForm::kJsr, 0xC2F3B1}, {0xC2E1D6, RecompSiteForm::kJsr, 0xC20235},
           {0xC2E1F7, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2E1FD, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_E202, {0xC2E217, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2E21F, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC2E227, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_E22C, {0xC2E255, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2E282, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2E288, RecompSiteForm::kJsl, 0xC10263}, {0xC2E2A2, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2E2A9, RecompSiteForm::kJsr, 0xC2F3B1}, {0xC2E2AC, RecompSiteForm::kJsr, 0xC20235},
           {0xC2E2C1, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2E2C8, RecompSiteForm::kJsl, 0xC1011F},
           {0xC2E2CE, RecompSiteForm::kJsl, 0xC01606}, {0xC2E2D2, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_E2DB, {0xC2E304, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2E309, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2E30D, RecompSiteForm::kJsl, 0xC01F0A})
