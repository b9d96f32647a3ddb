// Bank $C2 composite enemy, firing part: it hangs 7 pixels below its
// parent and cycles through a wait, an opening animation, a volley of four
// attack objects and a closing animation; the parent's signal, seen after
// the pass's substate, sends it to the break-up, which spawns a child, a
// sound and eight debris pieces and deletes the part in one pass.
//
// Every block and call site is given; cycle totals are derived from the
// guest code the steps name.
#include "game/composite_enemy.h"
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace composite;

constexpr uint16_t kHangBelow = 7;
constexpr uint8_t kBreakUp = 8;

// Substate $0A is the aimed shot's routine, called like the others.
constexpr RecompTableEntry kSubstates[6] = {{0xEA28, kVariants_bank_C2_EA28}, {0xEA43, kVariants_bank_C2_EA43},
                                            {0xEA5E, kVariants_bank_C2_EA5E}, {0xEAA4, kVariants_bank_C2_EAA4},
                                            {0xEACB, kVariants_bank_C2_EACB}, {0xEB1E, kVariants_bank_C2_EB1E}};

// $E9EF: LDX $02 / JSR ($EA1C,X) at $E9F1; $E9F4: JSR $EC58; $E9F7: the hang
// and the signal / BPL $EA17; $EA0B: LDA $02 / CMP #8 / BEQ $EA17; $EA11:
// LDA #8 / STA $02 / STZ $03; $EA17: JSL $C01F0A; $EA1B: RTS.
uint32_t firing_part_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (substate_call(cpu, 0xE9EF, 0xEA1C, kSubstates, 6, r)) return r;
  if (recomp_block_yields(cpu, 0xE9F4, kJsr, r)) return r;
  if (jsr_then(cpu, 0xE9F4, kVariants_bank_C2_EC58, 0xEC58, kHangAndSignal, r)) return r;
  hang_and_read_signal(cpu, kHangBelow);
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0xEA0B, kLdaDp + kLdaImm + kBranch, r)) return r;
    lda(cpu, kSubstate);
    cpu_op_cmp<8>(cpu, kBreakUp);
    if (!cpu->z) {
      if (recomp_block_yields(cpu, 0xEA11, 8, r)) return r;
      enter_substate(cpu, kBreakUp);
    } else {
      recomp_charge_branch_taken(cpu);
    }
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xEA17, kJsl, r)) return r;
  return draw_then_return(cpu, frame, 0xEA17);
}

// $EA28: LDA $03 / BNE $EA38; $EA2C: LDA #3 / JSL $C01E8F; $EA32: LDA #$FF /
// STA $21 / INC $03; $EA38: DEC $21 / BNE $EA42; $EA3C: LDA #2 / STA $02 /
// STZ $03; $EA42: RTS.
uint32_t wait_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (animation_on_first_pass(cpu, 0xEA28, 3, 0xFF, r)) return r;
  if (recomp_block_yields(cpu, 0xEA38, 5 + kBranch, r)) return r;
  dec(cpu, kPartTimer);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xEA3C, 8, r)) return r;
    enter_substate(cpu, 2);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xEA42, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xEA42);
}

// $EA43: LDA $03 / BNE $EA4F; $EA47: LDA #4 / JSL $C01E8F; $EA4D: INC $03;
// $EA4F: JSL $C01E6D; $EA53: LDA $17 / BPL $EA5D; $EA57: LDA #4 / STA $02 /
// STZ $03; $EA5D: RTS.
uint32_t opening_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (start_and_tick(cpu, 0xEA43, 4, r)) return r;
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0xEA57, 8, r)) return r;
    enter_substate(cpu, 4);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xEA5D, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xEA5D);
}

// $EA5E: LDA $03 / BNE $EA6C; $EA62: LDA #$13 / STA $21 / LDA #4 / STA $22 /
// INC $03; $EA6C: DEC $21 / BNE $EAA1; $EA70: REP #$10 / JSL $C10826 at
// $EA72; $EA76: BNE $EAA1; $EA78: REP #$20 / LDA $05 / STA $0005,X /
// LDA $08 / STA $0008,X / SEP #$20 / INC $0000,X / LDA #$1D / STA $000A,X /
// LDA #2 / STA $000B,X / LDA #$20 / STA $21 / DEC $22 / BNE $EAA1; $EA9B:
// LDA #6 / STA $02 / STZ $03; $EAA1: SEP #$10 / RTS at $EAA3. A refused
// attempt leaves the timer at 0: the next comes 256 passes later.
uint32_t volley_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xEA5E, kLdaDp + kBranch, r)) return r;
  lda(cpu, kStep);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xEA62, 15, r)) return r;
    store_imm(cpu, kPartTimer, 0x13);
    store_imm(cpu, kShotCount, 4);
    inc(cpu, kStep);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xEA6C, 5 + kBranch, r)) return r;
  dec(cpu, kPartTimer);
  bool branched = true;  // $EAA1 reached by a taken BNE
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xEA70, kSepRep + kJsl, r)) return r;
    cpu_op_rep<0x10>(cpu);
    if (jsl_then(cpu, 0xEA72, kVariants_bank_C1_0826, 0xC10826, kBranch, r)) return r;
    if (cpu->z) {
      if (recomp_block_yields(cpu, 0xEA78, 59, r)) return r;
      cpu_op_rep<0x20>(cpu);
      lda16(cpu, kX);
      sta_x<16>(cpu, kX);
      lda16(cpu, kY);
      sta_x<16>(cpu, kY);
      cpu_op_sep<0x20>(cpu);
      cpu_op_inc_mem<8>(cpu, cpu_ea_abs_indexed(cpu, kInUse, cpu->X));
      cpu_op_lda_imm<8>(cpu, 0x1D);
      sta_x<8>(cpu, kType);
      cpu_op_lda_imm<8>(cpu, 2);
      sta_x<8>(cpu, kSubtype);
      store_imm(cpu, kPartTimer, 0x20);
      dec(cpu, kShotCount);
      if (cpu->z) {  // the volley's last
        if (recomp_block_yields(cpu, 0xEA9B, 8, r)) return r;
        enter_substate(cpu, 6);
        branched = false;
      }
    }
  }
  if (branched) recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xEAA1, kSepRep + kRts, r)) return r;
  cpu_op_sep<0x10>(cpu);
  return recomp_rts(cpu, frame, 0xEAA3);
}

// $EAA4: LDA $03 / BNE $EAB4; $EAA8: LDA #5 / JSL $C01E8F; $EAAE: LDA #$30 /
// STA $21 / INC $03; $EAB4: LDA $21 / BEQ $EABC; $EAB8: DEC $21 / BRA $EACA;
// $EABC: JSL $C01E6D; $EAC0: LDA $17 / BPL $EACA; $EAC4: LDA #0 / STA $02 /
// STA $03; $EACA: RTS.
uint32_t closing_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (animation_on_first_pass(cpu, 0xEAA4, 5, 0x30, r)) return r;
  if (recomp_block_yields(cpu, 0xEAB4, kLdaDp + kBranch, r)) return r;
  lda(cpu, kPartTimer);
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xEAB8, 5 + kBra, r)) return r;
    dec(cpu, kPartTimer);
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xEABC, kJsl, r)) return r;
    if (jsl_then(cpu, 0xEABC, kVariants_bank_C0_1E6D, 0xC01E6D, kLdaDp + kBranch, r)) return r;
    lda(cpu, kFrameCtrl);
    if (cpu->n) {
      if (recomp_block_yields(cpu, 0xEAC4, 8, r)) return r;
      cpu_op_lda_imm<8>(cpu, 0);
      sta(cpu, kSubstate);
      sta(cpu, kStep);
    } else {
      recomp_charge_branch_taken(cpu);
    }
  }
  if (recomp_block_yields(cpu, 0xEACA, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xEACA);
}

// The flipped pieces after the random ones: LDA from / ORA #bits / STA $14,
// then JSR $EC81 at site.
struct FlippedPiece {
  uint8_t from;
  uint8_t bits;
  uint16_t site;
};
constexpr FlippedPiece kFlippedPieces[3] = {
    {kOamAttr, 0x40, 0xEB04}, {kOamAttr, 0x80, 0xEB0D}, {kSavedAttr, 0x80, 0xEB16}};

// $EACB: LDA $03 / BNE $EAE1; $EACF: LDA #7 / JSL $C1011F; $EAD5: LDA #$1F /
// JSL $C01606; $EADB: LDA #4 / STA $21 / INC $03; $EAE1: JSL $C101D3;
// $EAE5: AND #1 / CLC / ADC #$13 / STA $1E / JSR $EC81; $EAEF: DEC $21 /
// BNE $EAE1; $EAF3: LDA $14 / STA $1F / LDA #$10 / STA $1E / JSR $EC81;
// $EAFE, $EB07, $EB10: the three flipped pieces; $EB19: JSL $C1084E; $EB1D: RTS.
uint32_t break_up_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xEACB, kLdaDp + kBranch, r)) return r;
  lda(cpu, kStep);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xEACF, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, 7);
    if (jsl_then(cpu, 0xEAD1, kVariants_bank_C1_011F, 0xC1011F, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x1F);
    if (jsl_then(cpu, 0xEAD7, kVariants_bank_C0_1606, 0xC01606, kLdaImm + kStaDp + kIncDp, r)) return r;
    store_imm(cpu, kPartTimer, 4);
    inc(cpu, kStep);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  for (;;) {
    if (recomp_block_yields(cpu, 0xEAE1, kJsl, r)) return r;
    if (jsl_then(cpu, 0xEAE1, kVariants_bank_C1_01D3, 0xC101D3, 2 + 2 + 2 + kStaDp + kJsr, r)) return r;
    cpu_op_and<8>(cpu, 1);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<8>(cpu, 0x13);
    sta(cpu, kDebrisSubtype);
    if (jsr_then(cpu, 0xEAEC, kVariants_bank_C2_EC81, 0xEC81, 5 + kBranch, r)) return r;
    dec(cpu, kPartTimer);
    if (cpu->z) break;
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xEAF3, 17, r)) return r;
  lda(cpu, kOamAttr);
  sta(cpu, kSavedAttr);
  store_imm(cpu, kDebrisSubtype, 0x10);
  uint16_t site = 0xEAFB;
  for (const FlippedPiece &piece : kFlippedPieces) {
    if (jsr_then(cpu, site, kVariants_bank_C2_EC81, 0xEC81, kLdaDp + kLdaImm + kStaDp + kJsr, r)) return r;
    lda(cpu, piece.from);
    cpu_op_ora<8>(cpu, piece.bits);
    sta(cpu, kOamAttr);
    site = piece.site;
  }
  if (recomp_call_jsr(cpu, site, kVariants_bank_C2_EC81, 0xEC81, r)) return r;
  return delete_then_return(cpu, frame, 0xEB19);
}

}  // namespace

uint32_t bank_C2_E9EF_body(CpuState *cpu) { return firing_part_body(cpu); }
uint32_t bank_C2_EA28_body(CpuState *cpu) { return wait_body(cpu); }
uint32_t bank_C2_EA43_body(CpuState *cpu) { return opening_body(cpu); }
uint32_t bank_C2_EA5E_body(CpuState *cpu) { return volley_body(cpu); }
uint32_t bank_C2_EAA4_body(CpuState *cpu) { return closing_body(cpu); }
uint32_t bank_C2_EACB_body(CpuState *cpu) { return break_up_body(cpu); }

// Call sites, checked against the image at start-up.
GAME_SITES(bank_C2_E9EF, {0xC2E9F1, RecompSiteForm::kIndexedCall, 0xC2EA1C},
           {0xC2E9F4, RecompSiteForm::kJsr, 0xC2EC58}, {0xC2EA17, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_EA28, {0xC2EA2E, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_EA43, {0xC2EA49, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2EA4F, RecompSiteForm::kJsl, 0xC01E6D})
GAME_SITES(bank_C2_EA5E, {0xC2EA72, RecompSiteForm::kJsl, 0xC10826})
GAME_SITES(bank_C2_EAA4, {0xC2EAAA, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2EABC, RecompSiteForm::kJsl, 0xC01E6D})
GAME_SITES(bank_C2_EACB, {0xC2EAD1, RecompSiteForm::kJsl, 0xC1011F}, {0xC2EAD7, RecompSiteForm::kJsl, 0xC01606},
           {0xC2EAE1, RecompSiteForm::kJsl, 0xC101D3}, {0xC2EAEC, RecompSiteForm::kJsr, 0xC2EC81},
           {0xC2EAFB, RecompSiteForm::kJsr, 0xC2EC81}, {0xC2EB04, RecompSiteForm::kJsr, 0xC2EC81},
           {0xC2EB0D, RecompSiteForm::kJsr, 0xC2EC81}, {0xC2EB16, RecompSiteForm::kJsr, 0xC2EC81},
           {0xC2EB19, RecompSiteForm::kJsl, 0xC1084E})
