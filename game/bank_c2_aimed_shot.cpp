// Bank $C2 aimed shot of the composite enemy: the burst check, the phases
// (charge, launch with three followers, flight, burst) called through the
// substate table, and the hit and contact tests the first three phases run.
//
// Only the substate call at $EB34 and the table at $EB3C are given; every
// other call site and block is our reconstruction of the guest code from
// the steps (decision 1: its sites are checked at start-up). It fills each
// routine's span exactly except in two places, whose blocks make no
// deadline test: the launch's entry into flight (two bytes of the span are
// not accounted for) and the contact test's list walk. Cycle totals are
// derived from it.
#include <initializer_list>

#include "game/composite_enemy.h"
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace composite;

constexpr uint8_t kBurst = 6, kFlight = 4;
constexpr uint16_t kBurstByte = 0x0001;  // dp_scratch $0001 through the data bank
constexpr uint16_t kDistanceX = 0x0000;  // dp_scratch $0000 through the data bank
constexpr uint32_t kFoundObjectList = 0x7F8000;

constexpr RecompTableEntry kPhases[4] = {{0xEB44, kVariants_bank_C2_EB44},
                                         {0xEB67, kVariants_bank_C2_EB67},
                                         {0xEBB7, kVariants_bank_C2_EBB7},
                                         {0xEBD5, kVariants_bank_C2_EBD5}};

// $EB1E: REP #$10 / LDX $0C / LDA $0001 / SEP #$10 / CMP #4 / BNE $EB32;
// $EB2B: LDA #6 / STA $02 / STZ $03 / RTS; $EB32: LDX $02 / JSR ($EB3C,X) at
// $EB34; $EB37: JSL $C01F0A; $EB3B: RTS. The check compares the work-RAM
// byte $0001, not the byte the loaded link names. A firing part in substate
// $0A reaches the table with an index past it: the live word is called.
uint32_t aimed_shot_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xEB1E, 18, r)) return r;
  cpu_op_rep<0x10>(cpu);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kLink));
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kBurstByte));
  cpu_op_sep<0x10>(cpu);
  cpu_op_cmp<8>(cpu, 4);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xEB2B, 8 + kRts, r)) return r;
    enter_substate(cpu, kBurst);
    return recomp_rts(cpu, frame, 0xEB31);
  }
  recomp_charge_branch_taken(cpu);
  if (substate_call(cpu, 0xEB32, 0xEB3C, kPhases, 4, r)) return r;
  if (recomp_block_yields(cpu, 0xEB37, kJsl, r)) return r;
  return draw_then_return(cpu, frame, 0xEB37);
}

// JSR $EC43 at site (its block already begun); site + 3: JSR $EBF4;
// site + 6: RTS.
uint32_t tests_then_return(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  uint32_t r;
  if (jsr_then(cpu, site, kVariants_bank_C2_EC43, 0xEC43, kJsr, r)) return r;
  if (jsr_then(cpu, uint16_t(site + 3), kVariants_bank_C2_EBF4, 0xEBF4, kRts, r)) return r;
  return recomp_rts(cpu, frame, uint16_t(site + 6));
}

// $EB44: JSL $C01E6D; $EB48: LDA $17 / BPL $EB60; $EB4C: LDA #7 /
// JSL $C01E8F; $EB52: LDA #2 / STA $02 / LDA #$12 / JSL $C01606; $EB5C:
// LDA #3 / STA $21; $EB60: the tests. The shot does not move while it charges.
uint32_t charge_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xEB44, kJsl, r)) return r;
  if (jsl_then(cpu, 0xEB44, kVariants_bank_C0_1E6D, 0xC01E6D, kLdaDp + kBranch, r)) return r;
  lda(cpu, kFrameCtrl);
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0xEB4C, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, 7);
    if (jsl_then(cpu, 0xEB4E, kVariants_bank_C0_1E8F, 0xC01E8F, kLdaImm + kStaDp + kLdaImm + kJsl, r)) return r;
    store_imm(cpu, kSubstate, 2);
    cpu_op_lda_imm<8>(cpu, 0x12);
    if (jsl_then(cpu, 0xEB58, kVariants_bank_C0_1606, 0xC01606, kLdaImm + kStaDp, r)) return r;
    store_imm(cpu, kFollowerCount, 3);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xEB60, kJsr, r)) return r;
  return tests_then_return(cpu, frame, 0xEB60);
}

// $EB67: REP #$10 / JSL $C107B5; $EB6D: BNE (flight); $EB6F: INC $0000,X /
// LDA #$1A / STA $000A,X / LDA $21 / ASL A / STA $001E,X / LDA #$FF /
// STA $000B,X / REP #$20 / TDC / STA $000C,X / the words $05, $08, $1A and $1C
// copied / SEP #$20 / INC $21 / LDA $21 / CMP #6 / BNE $EBAE; (flight):
// LDA #4 / STA $02 / LDA #4 / STA $0F; $EBAE: SEP #$10 / JSR $EC43 at $EBB0;
// $EBB3: JSR $EBF4; $EBB6: RTS.
uint32_t launch_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xEB67, kSepRep + kJsl, r)) return r;
  cpu_op_rep<0x10>(cpu);
  if (jsl_then(cpu, 0xEB69, kVariants_bank_C1_07B5, 0xC107B5, kBranch, r)) return r;
  bool enters_flight = true;  // a full pool ends the launch at once
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xEB6F, 97, r)) return r;
    cpu_op_inc_mem<8>(cpu, cpu_ea_abs_indexed(cpu, kInUse, cpu->X));
    cpu_op_lda_imm<8>(cpu, 0x1A);
    sta_x<8>(cpu, kType);
    lda(cpu, kFollowerCount);
    cpu_op_asl_a<8>(cpu);
    sta_x<8>(cpu, kGravity);
    cpu_op_lda_imm<8>(cpu, 0xFF);
    sta_x<8>(cpu, kSubtype);
    cpu_op_rep<0x20>(cpu);
    cpu_op_tdc(cpu);
    sta_x<16>(cpu, kLink);
    for (const uint8_t word : {kX, kY, kXSpeed, kYSpeed}) {
      lda16(cpu, word);
      sta_x<16>(cpu, word);
    }
    cpu_op_sep<0x20>(cpu);
    inc(cpu, kFollowerCount);
    lda(cpu, kFollowerCount);
    cpu_op_cmp<8>(cpu, 6);
    enters_flight = cpu->z;
    if (!enters_flight) recomp_charge_branch_taken(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (enters_flight) {
    recomp_block_unnamed(cpu, 2 * (kLdaImm + kStaDp));
    store_imm(cpu, kSubstate, kFlight);
    store_imm(cpu, kDrawMode, 4);
  }
  if (recomp_block_yields(cpu, 0xEBAE, kSepRep + kJsr, r)) return r;
  cpu_op_sep<0x10>(cpu);
  return tests_then_return(cpu, frame, 0xEBB0);
}

// $EBB7: JSL $C10263; $EBBB: JSL $C01E6D; $EBBF: LDA #0 / JSL $C106E6;
// $EBC5: TAX / BEQ $EBCE; $EBC8: LDA #6 / STA $02 / STZ $03; $EBCE: the
// tests, also in the pass whose probe fired.
uint32_t flight_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xEBB7, kJsl, r)) return r;
  if (jsl_then(cpu, 0xEBB7, kVariants_bank_C1_0263, 0xC10263, kJsl, r)) return r;
  if (jsl_then(cpu, 0xEBBB, kVariants_bank_C0_1E6D, 0xC01E6D, kLdaImm + kJsl, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0);
  if (jsl_then(cpu, 0xEBC1, kVariants_bank_C1_06E6, 0xC106E6, 2 + kBranch, r)) return r;
  cpu_op_tax<8>(cpu);
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xEBC8, 8, r)) return r;
    enter_substate(cpu, kBurst);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xEBCE, kJsr, r)) return r;
  return tests_then_return(cpu, frame, 0xEBCE);
}

// $EBD5: LDA $03 / BNE $EBE1; $EBD9: LDA #$0F / JSL $C01E8F; $EBDF: INC $03;
// $EBE1: JSL $C01E6D; $EBE5: LDA $17 / BPL $EBF3; $EBE9: LDA $16 / CMP #2 /
// BNE $EBF3; $EBEF: JSL $C1084E; $EBF3: RTS. No test and no move.
uint32_t burst_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (start_and_tick(cpu, 0xEBD5, 0x0F, r)) return r;
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0xEBE9, kLdaDp + kLdaImm + kBranch, r)) return r;
    lda(cpu, kFrameTimer);
    cpu_op_cmp<8>(cpu, 2);
    if (cpu->z) return delete_then_return(cpu, frame, 0xEBEF);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xEBF3, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xEBF3);
}

// |A - the shot's word at field|: SEC / SBC field / BPL past; EOR #$FFFF /
// INC A. The blocks are the walk's, without a deadline test.
void distance_to(CpuState *cpu, uint8_t field) {
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, field));
  if (!cpu->n) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, 3 + 2);
  cpu_op_eor<16>(cpu, 0xFFFF);
  cpu_op_inc_a<16>(cpu);
}

// $EBF4: REP #$30 / LDA #$0044 / JSL $C1005E; $EBFD: TXY; then from the
// list's last word to its first: DEY / DEY / BMI (end); TYX /
// LDA $7F8000,X / TAX / LDA $000B,X / AND #$00F0 / BNE (next); LDA $0005,X /
// |difference| / STA $0000 / LDA $0008,X / |difference| / CMP #$0014 /
// BCS (next) / LDA $0000 / CMP #$0010 / BCS (next) / LDA #$0006 / STA $02;
// (end): SEP #$30 / RTS.
uint32_t contact_test_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xEBF4, kSepRep + kLdaImm16 + kJsl, r)) return r;
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0044);
  if (jsl_then(cpu, 0xEBF9, kVariants_bank_C1_005E, 0xC1005E, 2, r)) return r;
  cpu_op_txy<16>(cpu);
  for (;;) {
    recomp_block_unnamed(cpu, 2 + 2 + kBranch);
    cpu_op_step_index<16>(cpu, cpu->Y, -1);
    cpu_op_step_index<16>(cpu, cpu->Y, -1);
    if (cpu->n) {
      recomp_charge_branch_taken(cpu);
      break;
    }
    recomp_block_unnamed(cpu, 21);
    cpu_op_tyx<16>(cpu);
    cpu_op_lda<16>(cpu, cpu_ea_long_indexed(kFoundObjectList, cpu->X));
    cpu_op_tax<16>(cpu);
    lda_abs_x<16>(cpu, kSubtype);
    cpu_op_and<16>(cpu, 0x00F0);
    if (!cpu->z) {  // subtype $10 and above never touch it
      recomp_charge_branch_taken(cpu);
      continue;
    }
    recomp_block_unnamed(cpu, 14);
    lda_abs_x<16>(cpu, kX);
    distance_to(cpu, kX);
    recomp_block_unnamed(cpu, 19);
    cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kDistanceX));
    lda_abs_x<16>(cpu, kY);
    distance_to(cpu, kY);
    recomp_block_unnamed(cpu, 5);
    cpu_op_cmp<16>(cpu, 20);
    if (cpu->c) {
      recomp_charge_branch_taken(cpu);
      continue;
    }
    recomp_block_unnamed(cpu, 10);
    cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kDistanceX));
    cpu_op_cmp<16>(cpu, 16);
    if (cpu->c) {
      recomp_charge_branch_taken(cpu);
      continue;
    }
    recomp_block_unnamed(cpu, 7);
    store_imm16(cpu, kSubstate, 0x0006);
    break;
  }
  recomp_block_unnamed(cpu, kSepRep + kRts);
  cpu_op_sep<0x30>(cpu);
  return recomp_rts(cpu, frame, 0xEC42);  // derived: the byte before $EC43
}

// $EC43: JSR $F08D; $EC46: BEQ $EC57; $EC48: JSR $F367; $EC4B: LDA #$10 /
// JSL $C01606; $EC51: LDA #6 / STA $02 / STZ $03; $EC57: RTS.
uint32_t hit_test_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xEC43, kJsr, r)) return r;
  if (jsr_then(cpu, 0xEC43, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return r;
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xEC48, kJsr, r)) return r;
    if (jsr_then(cpu, 0xEC48, kVariants_bank_C2_F367, 0xF367, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x10);
    if (jsl_then(cpu, 0xEC4D, kVariants_bank_C0_1606, 0xC01606, 8, r)) return r;
    enter_substate(cpu, kBurst);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xEC57, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xEC57);
}

}  // namespace

uint32_t bank_C2_EB1E_body(CpuState *cpu) { return aimed_shot_body(cpu); }
uint32_t bank_C2_EB44_body(CpuState *cpu) { return charge_body(cpu); }
uint32_t bank_C2_EB67_body(CpuState *cpu) { return launch_body(cpu); }
uint32_t bank_C2_EBB7_body(CpuState *cpu) { return flight_body(cpu); }
uint32_t bank_C2_EBD5_body(CpuState *cpu) { return burst_body(cpu); }
uint32_t bank_C2_EBF4_body(CpuState *cpu) { return contact_test_body(cpu); }
uint32_t bank_C2_EC43_body(CpuState *cpu) { return hit_test_body(cpu); }

// Call sites, checked against the image at start-up; all but $EB34 derived.
GAME_SITES(bank_C2_EB1E, {0xC2EB34, RecompSiteForm::kIndexedCall, 0xC2EB3C},
           {0xC2EB37, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_EB44, {0xC2EB44, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2EB4E, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2EB58, RecompSiteForm::kJsl, 0xC01606}, {0xC2EB60, RecompSiteForm::kJsr, 0xC2EC43},
           {0xC2EB63, RecompSiteForm::kJsr, 0xC2EBF4})
GAME_SITES(bank_C2_EB67, {0xC2EB69, RecompSiteForm::kJsl, 0xC107B5}, {0xC2EBB0, RecompSiteForm::kJsr, 0xC2EC43},
           {0xC2EBB3, RecompSiteForm::kJsr, 0xC2EBF4})
GAME_SITES(bank_C2_EBB7, {0xC2EBB7, RecompSiteForm::kJsl, 0xC10263}, {0xC2EBBB, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2EBC1, RecompSiteForm::kJsl, 0xC106E6}, {0xC2EBCE, RecompSiteForm::kJsr, 0xC2EC43},
           {0xC2EBD1, RecompSiteForm::kJsr, 0xC2EBF4})
GAME_SITES(bank_C2_EBD5, {0xC2EBDB, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2EBE1, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2EBEF, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_EBF4, {0xC2EBF9, RecompSiteForm::kJsl, 0xC1005E})
GAME_SITES(bank_C2_EC43, {0xC2EC43, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2EC48, RecompSiteForm::kJsr, 0xC2F367},
           {0xC2EC4D, RecompSiteForm::kJsl, 0xC01606})
