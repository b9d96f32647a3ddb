// Bank $C2 falling solid block: the type handler, the initialisation, the
// state-2 frame with its substate call, the rise and wait, the fall cycle's
// step jump, the start of a fall and the falling step with its carrying,
// crushing and landing. Every routine ends in, or calls, the block's solid
// body at $C2:E0CF (bank_c2_block_tails.cpp).
//
// Our own reconstruction of the guest code. The handler, the initialisation,
// the state-2 frame, the rise and wait, the step jump and the fall start
// fill their spans exactly, so their blocks are named; the falling step
// names its entry and the return points of its checked calls only. Every
// cycle total is derived.
#include "game/game_routines.h"
#include "game/object_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kBlockTimer = 0x0B, kBlockDrop = 0x0C, kPushPause = 0x1F, kPrevY = 0x25, kPlayerContact = 0x2E;
constexpr uint16_t kFallCount = 0x0BAE, kPlayerType = 0x0C0A, kOverlapX = 0x0008, kOverlapY = 0x000A;
constexpr uint16_t kCrushHeightTable = 0xABB6;
constexpr uint16_t kFoundList = 0x8000;  // found_object_list, bank $7F
constexpr uint16_t kTopY = 0x00D0, kLandingY = 0x0192, kLowLandingY = 0x0158;
constexpr uint32_t kSpriteSetTile = 0x7EFE77, kSpriteSetAttr = 0x7EFEF7;  // sprite set $77

// The rider result bytes of the solid body, for found_object_list entries 0, 1, 2.
constexpr uint8_t kRiderContact[3] = {0x2F, 0x29, 0x2A};

constexpr RecompTableEntry kBlockStates[3] = {
    {0xDF4B, kVariants_bank_C2_DF4B}, {0xDF7F, kVariants_bank_C2_DF7F}, {0xE0CF, kVariants_bank_C2_E0CF}};
constexpr RecompTableEntry kBlockSubstates[3] = {
    {0xDF8F, kVariants_bank_C2_DF8F}, {0xDFB6, kVariants_bank_C2_DFB6}, {0xE0C8, kVariants_bank_C2_E0C8}};
constexpr RecompTableEntry kFallSteps[3] = {
    {0xDFC1, kVariants_bank_C2_DFC1}, {0xDFD8, kVariants_bank_C2_DFD8}, {0xE0BD, kVariants_bank_C2_E0BD}};

// $DF40: LDX $01 / JMP ($DF45,X).
uint32_t block_handler_body(CpuState *cpu) { return foe_table_handler(cpu, 0xDF40, kBlockStates, 3); }

// $DF4B: LDA #4 / STA $00 / LDA #2 / STA $01 / LDA #$FF / STA $35 / LDA #6 /
// STA $0F / LDA #$4F / STA $12 / STZ $18 / STZ $1F / LDA $7EFE77 / STA $15 /
// LDA $7EFEF7 / ORA #$20 / STA $14 / LDA #0 / JSL $C01E8F; $DF77: REP #$20 /
// LDA #$ABB2 / STA $27 / RTS, with the accumulator left 16-bit.
uint32_t block_init_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDF4B, 59, r)) return r;  // derived
  store_imm(cpu, kInUse, 4);
  store_imm(cpu, kState, 2);
  store_imm(cpu, kHitPoints, 0xFF);
  store_imm(cpu, kDrawMode, 6);
  store_imm(cpu, kAnimSet, 0x4F);
  stz(cpu, 0x18);
  stz(cpu, kPushPause);
  lda_long(cpu, kSpriteSetTile);
  sta(cpu, kTileBase);
  lda_long(cpu, kSpriteSetAttr);
  cpu_op_ora<8>(cpu, 0x20);
  sta(cpu, kOamAttr);
  cpu_op_lda_imm<8>(cpu, 0);
  if (jsl_then(cpu, 0xDF73, kVariants_bank_C0_1E8F, 0xC01E8F, 16, r)) return r;  // derived
  cpu_op_rep<0x20>(cpu);
  store_imm16(cpu, kCollisionShape, 0xABB2);
  return recomp_rts(cpu, frame, 0xDF7E);
}

// $DF7F: LDX $02 / JSR ($DF89,X); $DF84: JSL $C01F0A; $DF88: RTS.
uint32_t block_active_body(CpuState *cpu) { return foe_substate_then_draw(cpu, 0xDF7F, kBlockSubstates, 3); }

// $DF8F: LDA $03 / BNE $DFA9; $DF93: REP #$20 / LDA $08 / DEC A / STA $08 /
// CMP #$00D0 / SEP #$20 / BCS $DFB3; $DFA1: INC $03 / LDA #$80 / STA $0B /
// BRA $DFB3; $DFA9: DEC $0B / BNE $DFB3; $DFAD: LDA #2 / STA $02 / STZ $03;
// $DFB3: JMP $E0CF.
uint32_t block_rise_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDF8F, 5, r)) return r;  // derived
  lda(cpu, kStep);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xDF93, 21, r)) return r;  // derived
    cpu_op_rep<0x20>(cpu);
    lda16(cpu, kY);
    cpu_op_dec_a<16>(cpu);
    sta16(cpu, kY);
    cpu_op_cmp<16>(cpu, kTopY);
    cpu_op_sep<0x20>(cpu);
    if (cpu->c) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0xDFA1, 13, r)) return r;  // derived
      inc(cpu, kStep);
      store_imm(cpu, kBlockTimer, 0x80);
    }
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xDFA9, 7, r)) return r;  // derived
    dec(cpu, kBlockTimer);
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0xDFAD, 8, r)) return r;  // derived
      store_imm(cpu, kSubstate, 2);
      stz(cpu, kStep);
    }
  }
  if (recomp_block_yields(cpu, 0xDFB3, 3, r)) return r;  // derived
  return recomp_tail_call(cpu, frame, 0xDFB3, kVariants_bank_C2_E0CF, 0xC2E0CF);
}

// $DFB6: LDX $03 / JMP ($DFBB,X).
uint32_t block_fall_cycle_body(CpuState *cpu) { return foe_table_handler(cpu, 0xDFB6, kFallSteps, 3, kStep); }

// $DFC1: JSR $F12C; $DFC4: LDA #2 / STA $03 / INC $0BAE / LDA #$40 / STA $1E /
// REP #$20 / STZ $1A / STZ $1C / JMP $E0CF, the accumulator still 16-bit: no
// variant fits there, so the solid body runs in the interpreter this frame.
uint32_t block_fall_start_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDFC1, kJsr, r)) return r;
  if (jsr_then(cpu, 0xDFC1, kVariants_bank_C2_F12C, 0xF12C, 30, r)) return r;  // derived
  store_imm(cpu, kStep, 2);
  cpu_op_inc_mem<8>(cpu, cpu_ea_abs(cpu, kFallCount));
  store_imm(cpu, kGravity, 0x40);
  cpu_op_rep<0x20>(cpu);
  stz16(cpu, kXSpeed);
  stz16(cpu, kYSpeed);
  return recomp_tail_call(cpu, frame, 0xDFD5, kVariants_bank_C2_E0CF, 0xC2E0CF);
}

// Crush test, reached with the player touching from below or a side: the
// overlaps of the player push, the crush height of the player's type, the
// attack test; then the hit, its sound and the knock-back direction.
// LDA $000A / CMP #8 / BCC; LDA $0008 / CMP #5 / BCC; LDA $0C0A / ASL /
// TAX / REP #$20 / LDA $08 / CMP $ABB6,X / SEP #$20 / BCC; $E01F: JSR $F08D;
// $E022: BEQ; LDA #5 / STA $1F / LDA #$16 / JSR $F3B1; $E02D: LDA #$10 /
// JSL $C01606; $E033: JSR $0235. All derived.
bool block_crush(CpuState *cpu, uint32_t &r) {
  recomp_block_unnamed(cpu, 8);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kOverlapY));
  cpu_op_cmp<8>(cpu, 0x08);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  recomp_block_unnamed(cpu, 8);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kOverlapX));
  cpu_op_cmp<8>(cpu, 0x05);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  recomp_block_unnamed(cpu, 25);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPlayerType));
  cpu_op_asl_a<8>(cpu);
  cpu_op_tax<8>(cpu);
  cpu_op_rep<0x20>(cpu);
  lda16(cpu, kY);
  cpu_op_cmp_mem<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kCrushHeightTable), cpu->X));
  cpu_op_sep<0x20>(cpu);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  recomp_block_unnamed(cpu, kJsr);
  if (jsr_then(cpu, 0xE01F, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return true;
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  recomp_block_unnamed(cpu, 13);
  store_imm(cpu, kPushPause, 5);
  cpu_op_lda_imm<8>(cpu, 0x16);
  if (jsr_then(cpu, 0xE02A, kVariants_bank_C2_F3B1, 0xF3B1, 10, r)) return true;
  cpu_op_lda_imm<8>(cpu, 0x10);
  if (jsl_then(cpu, 0xE02F, kVariants_bank_C0_1606, 0xC01606, kJsr, r)) return true;
  return recomp_call_jsr(cpu, 0xE033, kVariants_bank_C2_0235, 0x0235, r);
}

// Rider k: LDA +$2F/+$29/+$2A / AND #2 / BEQ; REP #$30 / LDA $7F8000+2k /
// TAX / LDA $0008,X / CLC / ADC $0C / STA $0008,X / SEP #$30. Derived.
void block_carry_rider(CpuState *cpu, int k) {
  recomp_block_unnamed(cpu, 7);
  lda(cpu, kRiderContact[k]);
  cpu_op_and<8>(cpu, 0x02);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, 32);
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda<16>(cpu, cpu_addr24(0x7F, uint16_t(kFoundList + 2 * k)));
  cpu_op_tax<16>(cpu);
  const uint32_t rider_y = cpu_ea_abs_indexed(cpu, kY, cpu->X);
  cpu_op_lda<16>(cpu, rider_y);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kBlockDrop));
  cpu_op_sta<16>(cpu, rider_y);
  cpu_op_sep<0x30>(cpu);
}

// Landing: LDA $0BAE / REP #$20 / BMI high; LDA $08 / CMP #$0192 / BCC done;
// LDA #$0192 / STA $08 / BRA landed; high: LDA $08 / CMP #$0158 / BCC done;
// landed: SEP #$20 / LDA $0E / BEQ quiet; LDA #$36 / JSL $C01606; $E0A6:
// LDA #$30 / LDX #2 / JSL $C063FD; quiet $E0AE: STZ $0BAE / LDA #4 / STA $03 /
// LDA #$30 / STA $0B; done: SEP #$20 / RTS. Derived.
uint32_t block_landing(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  recomp_block_unnamed(cpu, 9);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kFallCount));
  cpu_op_rep<0x20>(cpu);
  bool landed;
  if (!cpu->n) {
    recomp_block_unnamed(cpu, 9);
    lda16(cpu, kY);
    cpu_op_cmp<16>(cpu, kLandingY);
    landed = cpu->c;
    if (landed) {
      recomp_block_unnamed(cpu, 10);
      store_imm16(cpu, kY, kLandingY);
    }
  } else {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 9);
    lda16(cpu, kY);
    cpu_op_cmp<16>(cpu, kLowLandingY);
    landed = cpu->c;
  }
  if (landed) {
    recomp_block_unnamed(cpu, 8);
    cpu_op_sep<0x20>(cpu);
    lda(cpu, kVisible);
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      recomp_block_unnamed(cpu, 10);
      cpu_op_lda_imm<8>(cpu, 0x36);
      if (jsl_then(cpu, 0xE0A2, kVariants_bank_C0_1606, 0xC01606, 12, r)) return r;
      cpu_op_lda_imm<8>(cpu, 0x30);
      cpu_op_set_index<8>(cpu, cpu->X, 0x02);
      if (recomp_call_jsl(cpu, 0xE0AA, kVariants_bank_C0_63FD, 0xC063FD, r)) return r;
    }
    recomp_block_unnamed(cpu, 14);
    cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kFallCount));
    store_imm(cpu, kStep, 4);
    store_imm(cpu, kBlockTimer, 0x30);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, 9);
  cpu_op_sep<0x20>(cpu);
  return recomp_rts(cpu, frame, 0xE0BB);
}

// $DFD8: JSR $E0CF; $DFDB: JSL $C1023F; $DFDF: REP #$20 / LDA $08 / SEC /
// SBC $25 / STA $0C / SEP #$20 / LDA $2E / BEQ riders; BIT #2 / BEQ crush;
// REP #$20 / LDA $0C08 / CLC / ADC $0C / STA $0C08 / SEP #$20 / BRA riders;
// then the crush test, the three riders and the landing.
uint32_t block_falling_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDFD8, kJsr, r)) return r;
  if (jsr_then(cpu, 0xDFD8, kVariants_bank_C2_E0CF, 0xE0CF, kJsl, r)) return r;  // derived
  if (jsl_then(cpu, 0xDFDB, kVariants_bank_C1_023F, 0xC1023F, 25, r)) return r;  // derived
  cpu_op_rep<0x20>(cpu);
  lda16(cpu, kY);
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kPrevY));
  sta16(cpu, kBlockDrop);
  cpu_op_sep<0x20>(cpu);
  lda(cpu, kPlayerContact);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 4);
    cpu_op_bit_imm<8>(cpu, 0x02);
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      if (block_crush(cpu, r)) return r;
    } else {
      recomp_block_unnamed(cpu, 25);
      cpu_op_rep<0x20>(cpu);
      cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerY));
      cpu_op_set_carry(cpu, 0);
      cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kBlockDrop));
      cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kPlayerY));
      cpu_op_sep<0x20>(cpu);
    }
  }
  for (int k = 0; k < 3; ++k) block_carry_rider(cpu, k);
  return block_landing(cpu, frame);
}

}  // namespace

uint32_t bank_C2_DF40_body(CpuState *cpu) { return block_handler_body(cpu); }
uint32_t bank_C2_DF4B_body(CpuState *cpu) { return block_init_body(cpu); }
uint32_t bank_C2_DF7F_body(CpuState *cpu) { return block_active_body(cpu); }
uint32_t bank_C2_DF8F_body(CpuState *cpu) { return block_rise_body(cpu); }
uint32_t bank_C2_DFB6_body(CpuState *cpu) { return block_fall_cycle_body(cpu); }
uint32_t bank_C2_DFC1_body(CpuState *cpu) { return block_fall_start_body(cpu); }
uint32_t bank_C2_DFD8_body(CpuState *cpu) { return block_falling_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_DF40, {0xC2DF42, RecompSiteForm::kIndexedJump, 0xC2DF45})
GAME_SITES(bank_C2_DF4B, {0xC2DF73, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_DF7F, {0xC2DF81, RecompSiteForm::kIndexedCall, 0xC2DF89},
           {0xC2DF84, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_DF8F, {0xC2DFB3, RecompSiteForm::kJmp, 0xC2E0CF})
GAME_SITES(bank_C2_DFB6, {0xC2DFB8, RecompSiteForm::kIndexedJump, 0xC2DFBB})
GAME_SITES(bank_C2_DFC1, {0xC2DFC1, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2DFD5, RecompSiteForm::kJmp, 0xC2E0CF})
GAME_SITES(bank_C2_DFD8, {0xC2DFD8, RecompSiteForm::kJsr, 0xC2E0CF}, {0xC2DFDB, RecompSiteForm::kJsl, 0xC1023F},
           {0xC2E01F, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2E02A, RecompSiteForm::kJsr, 0xC2F3B1},
           {0xC2E02F, RecompSiteForm::kJsl, 0xC01606}, {0xC2E033, RecompSiteForm::kJsr, 0xC20235},
           {0xC2E0A2, RecompSiteForm::kJsl, 0xC01606}, {0xC2E0AA, RecompSiteForm::kJsl, 0xC063FD})
