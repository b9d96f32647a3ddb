// Bank $C2 hopping walker: its type handler with the hit stop, the empty
// handler before it, the five running states with their end-of-frame tail
// ($C2:D1C9-$C2:D1F8, copied into each state as the guest jumps to it), the
// burst and the ground test.
//
// The handler's, the burst's and the ground test's blocks are the stated
// ones, and the tail's fill its stated span. The states' code is our own
// reconstruction: D13D, D163 and the rebound (whose last instruction is the
// stated jump at $D13A) fill their spans exactly, so their blocks are named;
// in the initialisation and the drop only the entries and return points are.
// Every cycle total is derived.
#include "game/game_routines.h"
#include "game/hazard_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kCleared18 = 0x18, kLastAttacker = 0x31, kHitTimer = 0x36;
constexpr uint32_t kSpriteSetTile = 0x7EFE35, kSpriteSetAttr = 0x7EFEB5;  // sprite set $35
constexpr uint8_t kStateWalk = 4, kStateRise = 2, kStateDrop = 6, kStateFall = 8, kBurstHigh = 0x0A, kBurstLow = 0x0C;

// ---- shared_walker_tail ($D1C9) ---------------------------------------------

// $D1C9: JSR $F08D / BEQ $D1D8; $D1CE: LDA #$12 / JSR $F3B1; $D1D3: JSR $0235 /
// BRA $D1E2; $D1D8: JSR $EEDF / BEQ $D1F0; $D1DD: LDA #$1E / JSR $F292;
// $D1E2: LDA $01 / CMP #$06 / LDA #$0A / BCS $D1EC; $D1EA: LDA #$0C;
// $D1EC: STA $01 / STZ $02; $D1F0: JSL $C01E6D; $D1F4: JSL $C01F0A; $D1F8: RTS.
uint32_t walker_tail(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD1C9, 6, r)) return r;
  bool hit;
  if (contact_hurts_player(cpu, 0xD1C9, 0x12, hit, r)) return r;
  bool dies = true;
  if (hit) {
    if (recomp_block_yields(cpu, 0xD1D6, 3, r)) return r;
  } else {
    if (recomp_block_yields(cpu, 0xD1D8, 6, r)) return r;
    if (recomp_call_jsr(cpu, 0xD1D8, kVariants_bank_C2_EEDF, 0xEEDF, r)) return r;
    if (recomp_block_yields(cpu, 0xD1DB, 2, r)) return r;
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      dies = false;
    } else {
      if (recomp_block_yields(cpu, 0xD1DD, 8, r)) return r;
      cpu_op_lda_imm<8>(cpu, 0x1E);
      if (recomp_call_jsr(cpu, 0xD1DF, kVariants_bank_C2_F292, 0xF292, r)) return r;
    }
  }
  if (dies) {
    if (recomp_block_yields(cpu, 0xD1E2, 9, r)) return r;
    lda(cpu, kState);
    cpu_op_cmp<8>(cpu, kStateDrop);
    cpu_op_lda_imm<8>(cpu, kBurstHigh);
    if (cpu->c) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0xD1EA, 2, r)) return r;
      cpu_op_lda_imm<8>(cpu, kBurstLow);
    }
    if (recomp_block_yields(cpu, 0xD1EC, 6, r)) return r;
    sta(cpu, kState);
    stz(cpu, kSubstate);
  }
  if (recomp_block_yields(cpu, 0xD1F0, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD1F0, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xD1F4, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD1F4, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
  if (recomp_block_yields(cpu, 0xD1F8, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD1F8);
}

// The JMP $D1C9 that ends a state: its block, then the tail.
uint32_t jump_to_tail(CpuState *cpu, const RecompFrame &frame, uint16_t jump_addr, bool named) {
  if (named) {
    uint32_t r;
    if (recomp_block_yields(cpu, jump_addr, 3, r)) return r;
  } else {
    recomp_block_unnamed(cpu, 3);
  }
  return walker_tail(cpu, frame);
}

// ---- handlers ---------------------------------------------------------------

// $CFF8: RTS.
uint32_t empty_handler_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCFF8, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xCFF8);
}

constexpr RecompTableEntry kWalkerStates[7] = {
    {0xD026, kVariants_bank_C2_D026}, {0xD0E5, kVariants_bank_C2_D0E5}, {0xD13D, kVariants_bank_C2_D13D},
    {0xD09A, kVariants_bank_C2_D09A}, {0xD163, kVariants_bank_C2_D163}, {0xD184, kVariants_bank_C2_D184},
    {0xD184, kVariants_bank_C2_D184}};

// $CFF9: JSL $C100FE; $CFFD: BCS $D008; $CFFF: LDA $36 / BNE $D00D;
// $D003: LDX $01 / JMP ($D018,X); $D008: JSL $C1084E; $D00C: RTS;
// $D00D: LDA $01 / BEQ $D003; $D011: DEC $36 / JSL $C01F0A; $D017: RTS.
uint32_t walker_handler_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCFF9, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xCFF9, kVariants_bank_C1_00FE, 0xC100FE, r)) return r;
  if (recomp_block_yields(cpu, 0xCFFD, 2, r)) return r;
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xD008, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0xD008, kVariants_bank_C1_084E, 0xC1084E, r)) return r;
    if (recomp_block_yields(cpu, 0xD00C, 6, r)) return r;
    return recomp_rts(cpu, frame, 0xD00C);
  }
  if (recomp_block_yields(cpu, 0xCFFF, 5, r)) return r;
  lda(cpu, kHitTimer);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xD00D, 5, r)) return r;
    lda(cpu, kState);
    if (!cpu->z) {
      if (recomp_block_yields(cpu, 0xD011, 13, r)) return r;
      dec(cpu, kHitTimer);
      if (recomp_call_jsl(cpu, 0xD013, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
      if (recomp_block_yields(cpu, 0xD017, 6, r)) return r;
      return recomp_rts(cpu, frame, 0xD017);
    }
    recomp_charge_branch_taken(cpu);
  }
  return foe_state_jump(cpu, frame, 0xD003, 0xD005, 0xD018, kWalkerStates, 7);
}

// ---- states -----------------------------------------------------------------

// State 0, $D026: JSR $F12C / STZ $31 / STZ $32 / the graphics and fields /
// LDA #2 / JSL $C01E8F / LDA #6 / STA $01 / the clears / LDA $03 / BMI left;
// AND #$40 / BEQ tail; REP #$20 / LDA #$0080 / BRA store; left: REP #$20 /
// LDA #$FF80; store: STA $1A / SEP #$20 / LDA #6 / STA $0F / LDA $14 /
// ORA #$20 / STA $14 / LDA #4 / STA $01; tail: JMP $D1C9.
uint32_t walker_init_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD026, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD026, kVariants_bank_C2_F12C, 0xF12C, r)) return r;
  if (recomp_block_yields(cpu, 0xD029, 55, r)) return r;
  stz(cpu, kLastAttacker);
  stz(cpu, kLastAttacker + 1);
  store_imm(cpu, kHitPoints, 1);
  store_imm(cpu, kDrawMode, 0x0A);
  store_imm(cpu, kAnimSet, 0x1F);
  store_imm(cpu, kDamageClass, 6);
  stz(cpu, kCleared18);
  lda_long(cpu, kSpriteSetTile);
  sta(cpu, kTileBase);
  lda_long(cpu, kSpriteSetAttr);
  sta(cpu, kOamAttr);
  cpu_op_lda_imm<8>(cpu, 2);
  if (recomp_call_jsl(cpu, 0xD04D, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  if (recomp_block_yields(cpu, 0xD051, 28, r)) return r;
  store_imm(cpu, kState, kStateDrop);
  stz(cpu, kHitTimer);
  stz(cpu, kYSpeed);
  stz(cpu, kYSpeed + 1);
  stz(cpu, kGravity);
  stz(cpu, kXSpeed);
  stz(cpu, kXSpeed + 1);
  lda(cpu, kStep);
  bool walks = true;
  if (cpu->n) {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 6);
    cpu_op_rep<0x20>(cpu);
    cpu_op_lda_imm<16>(cpu, 0xFF80);
  } else {
    recomp_block_unnamed(cpu, 4);
    cpu_op_and<8>(cpu, 0x40);
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      walks = false;
    } else {
      recomp_block_unnamed(cpu, 9);
      cpu_op_rep<0x20>(cpu);
      cpu_op_lda_imm<16>(cpu, 0x0080);
    }
  }
  if (walks) {
    recomp_block_unnamed(cpu, 25);
    sta16(cpu, kXSpeed);
    cpu_op_sep<0x20>(cpu);
    store_imm(cpu, kDrawMode, 6);
    lda(cpu, kOamAttr);
    cpu_op_ora<8>(cpu, 0x20);
    sta(cpu, kOamAttr);
    store_imm(cpu, kState, kStateWalk);
  }
  return jump_to_tail(cpu, frame, 0xD087, false);
}

// State 6, $D09A: LDA $02 / BNE fall; LDA $17 / BMI end; JSL $C01E6D;
// JSL $C01F0A; RTS; end: LDA #1 / STA $02 / LDA #$FF / STA $1E / STZ $1C /
// STZ $1D / LDA #1 / JSL $C01E8F; fall: JSL $C1023F; REP #$20 / LDA $1C /
// CMP #$FC00 / BCS; LDA #$FC00 / STA $1C; LDA $08 / CMP #$03A3 / SEP #$20 /
// BCC tail; LDA #2 / STA $01 / STZ $02; tail: JMP $D1C9.
uint32_t walker_drop_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD09A, 5, r)) return r;
  lda(cpu, kSubstate);
  if (cpu->z) {
    recomp_block_unnamed(cpu, 5);
    lda(cpu, kFrameCtrl);
    if (!cpu->n) {
      recomp_block_unnamed(cpu, 8);
      if (recomp_call_jsl(cpu, 0xD0A2, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
      if (recomp_block_yields(cpu, 0xD0A6, 8, r)) return r;
      if (recomp_call_jsl(cpu, 0xD0A6, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
      if (recomp_block_yields(cpu, 0xD0AA, 6, r)) return r;
      return recomp_rts(cpu, frame, 0xD0AA);
    }
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 26);
    store_imm(cpu, kSubstate, 1);
    store_imm(cpu, kGravity, 0xFF);
    stz(cpu, kYSpeed);
    stz(cpu, kYSpeed + 1);
    cpu_op_lda_imm<8>(cpu, 1);
    if (recomp_call_jsl(cpu, 0xD0B9, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xD0BD, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD0BD, kVariants_bank_C1_023F, 0xC1023F, r)) return r;
  if (recomp_block_yields(cpu, 0xD0C1, 12, r)) return r;
  cpu_op_rep<0x20>(cpu);
  lda16(cpu, kYSpeed);
  cpu_op_cmp<16>(cpu, 0xFC00);
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 7);
    store_imm16(cpu, kYSpeed, 0xFC00);
  }
  recomp_block_unnamed(cpu, 12);
  lda16(cpu, kY);
  cpu_op_cmp<16>(cpu, 0x03A3);
  cpu_op_sep<0x20>(cpu);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 8);
    store_imm(cpu, kState, kStateRise);
    stz(cpu, kSubstate);
  }
  return jump_to_tail(cpu, frame, 0xD0DE, false);
}

// State 2, $D0E5: LDA $02 / BNE run; $D0E9: LDA #1 / STA $02 / LDA $14 /
// ORA #$20 / STA $14 / LDA #0 / JSL $C01E8F; $D0F9: STZ $1C / STZ $1D /
// LDA #$40 / STA $1E / LDA $0B / BEQ $D10C; $D105: REP #$20 / LDA #$0080 /
// BRA $D111; $D10C: REP #$20 / LDA #$FF80; $D111: STA $1A / SEP #$20;
// $D115: REP #$20 / LDA $08 / CMP #$03A1 / BCC $D127; $D11E: SEP #$20 /
// JSL $C10253; $D124: JMP $D1C9; $D127: LDA #$039F / STA $08 / SEP #$20 /
// LDA #4 / STA $01 / STZ $02 / LDA #3 / JSL $C01E8F; $D13A: JMP $D1C9.
uint32_t walker_rise_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD0E5, 5, r)) return r;
  lda(cpu, kSubstate);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xD0E9, 23, r)) return r;
    store_imm(cpu, kSubstate, 1);
    lda(cpu, kOamAttr);
    cpu_op_ora<8>(cpu, 0x20);
    sta(cpu, kOamAttr);
    cpu_op_lda_imm<8>(cpu, 0);
    if (recomp_call_jsl(cpu, 0xD0F5, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
    if (recomp_block_yields(cpu, 0xD0F9, 16, r)) return r;
    stz(cpu, kYSpeed);
    stz(cpu, kYSpeed + 1);
    store_imm(cpu, kGravity, 0x40);
    lda(cpu, kSubtype);
    if (!cpu->z) {
      if (recomp_block_yields(cpu, 0xD105, 9, r)) return r;
      cpu_op_rep<0x20>(cpu);
      cpu_op_lda_imm<16>(cpu, 0x0080);
    } else {
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0xD10C, 6, r)) return r;
      cpu_op_rep<0x20>(cpu);
      cpu_op_lda_imm<16>(cpu, 0xFF80);
    }
    if (recomp_block_yields(cpu, 0xD111, 7, r)) return r;
    sta16(cpu, kXSpeed);
    cpu_op_sep<0x20>(cpu);
  }
  if (recomp_block_yields(cpu, 0xD115, 12, r)) return r;
  cpu_op_rep<0x20>(cpu);
  lda16(cpu, kY);
  cpu_op_cmp<16>(cpu, 0x03A1);
  if (cpu->c) {
    if (recomp_block_yields(cpu, 0xD11E, 11, r)) return r;
    cpu_op_sep<0x20>(cpu);
    if (recomp_call_jsl(cpu, 0xD120, kVariants_bank_C1_0253, 0xC10253, r)) return r;
    return jump_to_tail(cpu, frame, 0xD124, true);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xD127, 28, r)) return r;
  store_imm16(cpu, kY, 0x039F);
  cpu_op_sep<0x20>(cpu);
  store_imm(cpu, kState, kStateWalk);
  stz(cpu, kSubstate);
  cpu_op_lda_imm<8>(cpu, 3);
  if (recomp_call_jsl(cpu, 0xD136, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  return jump_to_tail(cpu, frame, 0xD13A, true);
}

// State 4, $D13D: LDA $02 / BNE $D159; $D141: JSL $C101ED; $D145: LDA $17 /
// BPL $D13A; $D149: LDA #1 / STA $02 / LDA #2 / JSL $C01E8F; $D153: STZ $1E /
// STZ $1C / STZ $1D; $D159: JSL $C101ED; $D15D: JSR $D1F9; $D160: JMP $D1C9.
uint32_t walker_walk_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD13D, 5, r)) return r;
  lda(cpu, kSubstate);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xD141, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0xD141, kVariants_bank_C1_01ED, 0xC101ED, r)) return r;
    if (recomp_block_yields(cpu, 0xD145, 5, r)) return r;
    lda(cpu, kFrameCtrl);
    if (!cpu->n) {
      recomp_charge_branch_taken(cpu);
      return jump_to_tail(cpu, frame, 0xD13A, true);
    }
    if (recomp_block_yields(cpu, 0xD149, 15, r)) return r;
    store_imm(cpu, kSubstate, 1);
    cpu_op_lda_imm<8>(cpu, 2);
    if (recomp_call_jsl(cpu, 0xD14F, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
    if (recomp_block_yields(cpu, 0xD153, 9, r)) return r;
    stz(cpu, kGravity);
    stz(cpu, kYSpeed);
    stz(cpu, kYSpeed + 1);
  }
  if (recomp_block_yields(cpu, 0xD159, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD159, kVariants_bank_C1_01ED, 0xC101ED, r)) return r;
  if (recomp_block_yields(cpu, 0xD15D, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD15D, kVariants_bank_C2_D1F9, 0xD1F9, r)) return r;
  return jump_to_tail(cpu, frame, 0xD160, true);
}

// State 8, $D163: LDA $02 / BNE $D16D; $D167: INC $02 / LDA #$40 / STA $1E;
// $D16D: JSL $C1023F; $D171: REP #$20 / LDA $1C / CMP #$FA00 / BCS $D17F;
// $D17A: LDA #$FA00 / STA $1C; $D17F: SEP #$20 / JMP $D1C9.
uint32_t walker_fall_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD163, 5, r)) return r;
  lda(cpu, kSubstate);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xD167, 10, r)) return r;
    inc(cpu, kSubstate);
    store_imm(cpu, kGravity, 0x40);
  }
  if (recomp_block_yields(cpu, 0xD16D, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD16D, kVariants_bank_C1_023F, 0xC1023F, r)) return r;
  if (recomp_block_yields(cpu, 0xD171, 12, r)) return r;
  cpu_op_rep<0x20>(cpu);
  lda16(cpu, kYSpeed);
  cpu_op_cmp<16>(cpu, 0xFA00);
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xD17A, 7, r)) return r;
    store_imm16(cpu, kYSpeed, 0xFA00);
  }
  if (recomp_block_yields(cpu, 0xD17F, 6, r)) return r;
  cpu_op_sep<0x20>(cpu);
  return walker_tail(cpu, frame);
}

// States 10 and 12, the burst, at its stated blocks.
uint32_t walker_burst_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD184, 5, r)) return r;
  lda(cpu, kSubstate);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xD188, 27, r)) return r;
    inc(cpu, kSubstate);
    store_imm(cpu, kAnimSet, 6);
    store_imm(cpu, kOamAttr, 0x22);
    stz(cpu, kTileBase);
    cpu_op_lda_imm<8>(cpu, 2);
    ldx(cpu, kState);
    cpu_op_cpx<8>(cpu, kBurstLow);
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0xD19C, 2, r)) return r;
      cpu_op_lda_imm<8>(cpu, 7);
    }
    if (recomp_block_yields(cpu, 0xD19E, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0xD19E, kVariants_bank_C1_011F, 0xC1011F, r)) return r;
    if (recomp_block_yields(cpu, 0xD1A2, 10, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x1F);
    if (recomp_call_jsl(cpu, 0xD1A4, kVariants_bank_C0_1606, 0xC01606, r)) return r;
    if (recomp_block_yields(cpu, 0xD1A8, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0xD1A8, kVariants_bank_C0_63F7, 0xC063F7, r)) return r;
    if (recomp_block_yields(cpu, 0xD1AC, 10, r)) return r;
    cpu_op_lda_imm<8>(cpu, 1);
    if (recomp_call_jsl(cpu, 0xD1AE, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
    if (recomp_block_yields(cpu, 0xD1B2, 3, r)) return r;
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xD1B4, 5, r)) return r;
    lda(cpu, kFrameCtrl);
    if (cpu->n) {
      if (recomp_block_yields(cpu, 0xD1B8, 6, r)) return r;
      if (recomp_call_jsr(cpu, 0xD1B8, kVariants_bank_C2_F12C, 0xF12C, r)) return r;
      if (recomp_block_yields(cpu, 0xD1BB, 8, r)) return r;
      if (recomp_call_jsl(cpu, 0xD1BB, kVariants_bank_C1_084E, 0xC1084E, r)) return r;
      if (recomp_block_yields(cpu, 0xD1BF, 6, r)) return r;
      return recomp_rts(cpu, frame, 0xD1BF);
    }
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xD1C0, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD1C0, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xD1C4, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD1C4, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
  if (recomp_block_yields(cpu, 0xD1C8, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD1C8);
}

// The ground test at its stated blocks: two probes 8 pixels down, 8 to
// either side; neither finding ground starts the fall.
uint32_t ground_test_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  constexpr struct {
    uint16_t block, site, test;
    uint8_t offset;
  } kProbes[2] = {{0xD1F9, 0xD1FF, 0xD203, 0x08}, {0xD206, 0xD20C, 0xD210, 0xF8}};
  for (const auto &probe : kProbes) {
    if (recomp_block_yields(cpu, probe.block, 15, r)) return r;
    store_imm(cpu, kProbeY, 8);
    cpu_op_lda_imm<8>(cpu, probe.offset);
    if (recomp_call_jsl(cpu, probe.site, kVariants_bank_C1_06E6, 0xC106E6, r)) return r;
    if (recomp_block_yields(cpu, probe.test, 4, r)) return r;
    cpu_op_tax<8>(cpu);
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0xD219, 6, r)) return r;
      return recomp_rts(cpu, frame, 0xD219);
    }
  }
  if (recomp_block_yields(cpu, 0xD213, 8, r)) return r;
  store_imm(cpu, kState, kStateFall);
  stz(cpu, kSubstate);
  if (recomp_block_yields(cpu, 0xD219, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD219);
}

}  // namespace

uint32_t bank_C2_CFF8_body(CpuState *cpu) { return empty_handler_body(cpu); }
uint32_t bank_C2_CFF9_body(CpuState *cpu) { return walker_handler_body(cpu); }
uint32_t bank_C2_D026_body(CpuState *cpu) { return walker_init_body(cpu); }
uint32_t bank_C2_D09A_body(CpuState *cpu) { return walker_drop_body(cpu); }
uint32_t bank_C2_D0E5_body(CpuState *cpu) { return walker_rise_body(cpu); }
uint32_t bank_C2_D13D_body(CpuState *cpu) { return walker_walk_body(cpu); }
uint32_t bank_C2_D163_body(CpuState *cpu) { return walker_fall_body(cpu); }
uint32_t bank_C2_D184_body(CpuState *cpu) { return walker_burst_body(cpu); }
uint32_t bank_C2_D1F9_body(CpuState *cpu) { return ground_test_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_CFF9, {0xC2CFF9, RecompSiteForm::kJsl, 0xC100FE},
           {0xC2D005, RecompSiteForm::kIndexedJump, 0xC2D018}, {0xC2D008, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2D013, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_D026, {0xC2D026, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2D04D, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2D087, RecompSiteForm::kJmp, 0xC2D1C9}, {0xC2D1C9, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2D1D0, RecompSiteForm::kJsr, 0xC2F3B1}, {0xC2D1D3, RecompSiteForm::kJsr, 0xC20235},
           {0xC2D1D8, RecompSiteForm::kJsr, 0xC2EEDF}, {0xC2D1DF, RecompSiteForm::kJsr, 0xC2F292},
           {0xC2D1F0, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D1F4, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_D09A, {0xC2D0A2, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D0A6, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC2D0B9, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D0BD, RecompSiteForm::kJsl, 0xC1023F},
           {0xC2D0DE, RecompSiteForm::kJmp, 0xC2D1C9}, {0xC2D1C9, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2D1D0, RecompSiteForm::kJsr, 0xC2F3B1}, {0xC2D1D3, RecompSiteForm::kJsr, 0xC20235},
           {0xC2D1D8, RecompSiteForm::kJsr, 0xC2EEDF}, {0xC2D1DF, RecompSiteForm::kJsr, 0xC2F292},
           {0xC2D1F0, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D1F4, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_D0E5, {0xC2D0F5, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D120, RecompSiteForm::kJsl, 0xC10253},
           {0xC2D124, RecompSiteForm::kJmp, 0xC2D1C9}, {0xC2D136, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2D13A, RecompSiteForm::kJmp, 0xC2D1C9}, {0xC2D1C9, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2D1D0, RecompSiteForm::kJsr, 0xC2F3B1}, {0xC2D1D3, RecompSiteForm::kJsr, 0xC20235},
           {0xC2D1D8, RecompSiteForm::kJsr, 0xC2EEDF}, {0xC2D1DF, RecompSiteForm::kJsr, 0xC2F292},
           {0xC2D1F0, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D1F4, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_D13D, {0xC2D13A, RecompSiteForm::kJmp, 0xC2D1C9}, {0xC2D141, RecompSiteForm::kJsl, 0xC101ED},
           {0xC2D14F, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D159, RecompSiteForm::kJsl, 0xC101ED},
           {0xC2D15D, RecompSiteForm::kJsr, 0xC2D1F9}, {0xC2D160, RecompSiteForm::kJmp, 0xC2D1C9},
           {0xC2D1C9, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2D1D0, RecompSiteForm::kJsr, 0xC2F3B1},
           {0xC2D1D3, RecompSiteForm::kJsr, 0xC20235}, {0xC2D1D8, RecompSiteForm::kJsr, 0xC2EEDF},
           {0xC2D1DF, RecompSiteForm::kJsr, 0xC2F292}, {0xC2D1F0, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2D1F4, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_D163, {0xC2D16D, RecompSiteForm::kJsl, 0xC1023F}, {0xC2D181, RecompSiteForm::kJmp, 0xC2D1C9},
           {0xC2D1C9, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2D1D0, RecompSiteForm::kJsr, 0xC2F3B1},
           {0xC2D1D3, RecompSiteForm::kJsr, 0xC20235}, {0xC2D1D8, RecompSiteForm::kJsr, 0xC2EEDF},
           {0xC2D1DF, RecompSiteForm::kJsr, 0xC2F292}, {0xC2D1F0, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2D1F4, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_D184, {0xC2D19E, RecompSiteForm::kJsl, 0xC1011F}, {0xC2D1A4, RecompSiteForm::kJsl, 0xC01606},
           {0xC2D1A8, RecompSiteForm::kJsl, 0xC063F7}, {0xC2D1AE, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2D1B8, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2D1BB, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2D1C0, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D1C4, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_D1F9, {0xC2D1FF, RecompSiteForm::kJsl, 0xC106E6}, {0xC2D20C, RecompSiteForm::kJsl, 0xC106E6})
