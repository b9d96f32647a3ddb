// Bank $C2 bouncing debris: the type handler, the initialisation, state 2
// with its substate call and drawing, the resting, knocked-loose and hop
// substates (the flight's start, bounces and rest), and the burst with its
// contact hits.
//
// Our own reconstruction of the guest code fills every routine's span up to
// the burst exactly, so their blocks are named; the burst names its entry and
// the return points of its checked calls only. Every cycle total is derived.
// The flight's start, a rebound and the hop's first frame return with the
// accumulator 16-bit, so the drawing after them takes its M0X1 variant.
#include "game/game_routines.h"
#include "game/hazard_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kBounces = 0x0C, kRestTimer = 0x0D, kOamAttrWord = 0x13, kCleared18 = 0x18, kXSpeedHigh = 0x1B,
                  kYSpeedHigh = 0x1D, kBounceSpeed = 0x21, kHitsTaken = 0x39;
constexpr uint16_t kEnemyTally = 0x0BAD;  // through DB
constexpr uint32_t kSpriteSetTile = 0x7EFE77, kSpriteSetAttr = 0x7EFEF7;  // sprite set $77

constexpr RecompTableEntry kDebrisStates[3] = {
    {0xDDCF, kVariants_bank_C2_DDCF}, {0xDE06, kVariants_bank_C2_DE06}, {0xDED9, kVariants_bank_C2_DED9}};
constexpr RecompTableEntry kDebrisSubstates[3] = {
    {0xDE16, kVariants_bank_C2_DE16}, {0xDE17, kVariants_bank_C2_DE17}, {0xDEA8, kVariants_bank_C2_DEA8}};
constexpr RecompTableEntry kFlightSteps[3] = {
    {0xDE22, kVariants_bank_C2_DE22}, {0xDE47, kVariants_bank_C2_DE47}, {0xDE8B, kVariants_bank_C2_DE8B}};

// LDA $2B / AND #2: the floor bit of the last background collision into Z.
void test_floor(CpuState *cpu) {
  lda(cpu, kContactFlags);
  cpu_op_and<8>(cpu, 0x02);
}

// LDA #4 / STA $01 / STZ $02: the burst starts next frame.
void start_burst(CpuState *cpu) {
  store_imm(cpu, kState, 4);
  stz(cpu, kSubstate);
}

// $DDC4: LDX $01 / JMP ($DDC9,X).
uint32_t debris_handler_body(CpuState *cpu) { return foe_table_handler(cpu, 0xDDC4, kDebrisStates, 3); }

// $DDCF: JSR $F12C; $DDD2: LDA #2 / STA $01 / LDA #2 / STA $0F / LDA #$FF /
// STA $35 / LDA #$4F / STA $12 / STZ $18 / STZ $39 / LDA $7EFE77 / STA $15 /
// LDA $7EFEF7 / ORA $14 / STA $14 / LDA #1 / JSL $C01E8F; $DDFA: REP #$20 /
// LDA #$ABAD / STA $27 / JSL $C01F0A; $DE05: RTS.
uint32_t debris_init_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDDCF, kJsr, r)) return r;
  if (jsr_then(cpu, 0xDDCF, kVariants_bank_C2_F12C, 0xF12C, 55, r)) return r;
  store_imm(cpu, kState, 2);
  store_imm(cpu, kDrawMode, 2);
  store_imm(cpu, kHitPoints, 0xFF);
  store_imm(cpu, kAnimSet, 0x4F);
  stz(cpu, kCleared18);
  stz(cpu, kHitsTaken);
  lda_long(cpu, kSpriteSetTile);
  sta(cpu, kTileBase);
  lda_long(cpu, kSpriteSetAttr);
  cpu_op_ora_mem<8>(cpu, recomp_dp(cpu, kOamAttr));  // the creator's facing bit stays
  sta(cpu, kOamAttr);
  cpu_op_lda_imm<8>(cpu, 1);
  if (jsl_then(cpu, 0xDDF6, kVariants_bank_C0_1E8F, 0xC01E8F, 18, r)) return r;
  cpu_op_rep<0x20>(cpu);
  store_imm16(cpu, kCollisionShape, 0xABAD);
  if (jsl_then(cpu, 0xDE01, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xDE05);
}

// $DE06: LDX $02 / JSR ($DE10,X); $DE0B: JSL $C01F0A; $DE0F: RTS.
uint32_t debris_active_body(CpuState *cpu) { return foe_substate_then_draw(cpu, 0xDE06, kDebrisSubstates, 3); }

// $DE16: RTS. A resting debris is only drawn.
uint32_t debris_rest_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDE16, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xDE16);
}

// $DE17: LDX $03 / JMP ($DE1C,X).
uint32_t debris_flight_body(CpuState *cpu) { return foe_table_handler(cpu, 0xDE17, kFlightSteps, 3, kStep); }

// $DE22: INC $00 / LDA #2 / STA $03 / LDA #3 / STA $0C / LDA #$40 / STA $1E /
// REP #$20 / LDA #$0100 / BIT $13 / BVS $DE3C; $DE39: LDA #$FF00; $DE3C:
// STA $1A / LDA #$0800 / STA $21 / LSR A / STA $1C / RTS. BIT of the word at
// $13 puts the facing bit 6 of $14 into V.
uint32_t debris_flight_start_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDE22, 32, r)) return r;
  inc(cpu, kInUse);
  store_imm(cpu, kStep, 2);
  store_imm(cpu, kBounces, 3);
  store_imm(cpu, kGravity, 0x40);
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0100);
  cpu_op_bit_mem<16>(cpu, recomp_dp(cpu, kOamAttrWord));
  if (cpu->v) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDE39, kLdaImm16, r)) return r;
    cpu_op_lda_imm<16>(cpu, 0xFF00);
  }
  if (recomp_block_yields(cpu, 0xDE3C, 23, r)) return r;
  sta16(cpu, kXSpeed);
  store_imm16(cpu, kBounceSpeed, 0x0800);
  cpu_op_lsr_a<16>(cpu);
  sta16(cpu, kYSpeed);
  return recomp_rts(cpu, frame, 0xDE46);
}

// $DE47: JSL $C1023F; $DE4B: JSL $C102B4; $DE4F: LDA $2B / AND #$0C /
// BEQ $DE59; $DE55: STZ $1A / STZ $1B; $DE59: LDA $1D / BPL $DE6F; $DE5D:
// LDA $2B / AND #2 / BEQ $DE6F; $DE63: DEC $0C / BEQ $DE70; $DE67: REP #$20 /
// LSR $21 / LDA $21 / STA $1C; $DE6F: RTS; $DE70: LDA #$40 / STA $1E /
// LSR A / STA $0D / STZ $1A / STZ $1B / STZ $1C / STZ $1D / LDA #4 / STA $03 /
// LSR A / JSL $C01E8F; $DE88: INC $00 / RTS.
uint32_t debris_bounce_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDE47, kJsl, r)) return r;
  if (jsl_then(cpu, 0xDE47, kVariants_bank_C1_023F, 0xC1023F, kJsl, r)) return r;
  if (jsl_then(cpu, 0xDE4B, kVariants_bank_C1_02B4, 0xC102B4, 7, r)) return r;
  lda(cpu, kContactFlags);
  cpu_op_and<8>(cpu, 0x0C);  // a wall, or bit 3
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDE55, 2 * kStzDp, r)) return r;
    stz(cpu, kXSpeed);
    stz(cpu, kXSpeedHigh);
  }
  if (recomp_block_yields(cpu, 0xDE59, kLdaDp + kBranch, r)) return r;
  lda(cpu, kYSpeedHigh);
  bool landed = false;
  if (!cpu->n) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDE5D, 7, r)) return r;
    test_floor(cpu);
    landed = !cpu->z;
    if (!landed) recomp_charge_branch_taken(cpu);
  }
  if (landed) {
    if (recomp_block_yields(cpu, 0xDE63, 7, r)) return r;
    dec(cpu, kBounces);
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0xDE70, 37, r)) return r;
      store_imm(cpu, kGravity, 0x40);
      cpu_op_lsr_a<8>(cpu);
      sta(cpu, kRestTimer);
      stz(cpu, kXSpeed);
      stz(cpu, kXSpeedHigh);
      stz(cpu, kYSpeed);
      stz(cpu, kYSpeedHigh);
      store_imm(cpu, kStep, 4);
      cpu_op_lsr_a<8>(cpu);
      if (jsl_then(cpu, 0xDE84, kVariants_bank_C0_1E8F, 0xC01E8F, kIncDp + kRts, r)) return r;
      inc(cpu, kInUse);
      return recomp_rts(cpu, frame, 0xDE8A);
    }
    if (recomp_block_yields(cpu, 0xDE67, 18, r)) return r;
    cpu_op_rep<0x20>(cpu);
    cpu_op_lsr_mem<16>(cpu, recomp_dp(cpu, kBounceSpeed));
    lda16(cpu, kBounceSpeed);
    sta16(cpu, kYSpeed);
  }
  if (recomp_block_yields(cpu, 0xDE6F, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xDE6F);
}

// $DE8B: JSL $C102B4; $DE8F: LDA $2B / AND #2 / BNE $DE99; $DE95:
// JSL $C1023F; $DE99: DEC $0D / BNE $DEA3; $DE9D: LDA #4 / STA $01 /
// STZ $02; $DEA3: JSL $C01E6D; $DEA7: RTS.
uint32_t debris_lying_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDE8B, kJsl, r)) return r;
  if (jsl_then(cpu, 0xDE8B, kVariants_bank_C1_02B4, 0xC102B4, 7, r)) return r;
  test_floor(cpu);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDE95, kJsl, r)) return r;
    if (recomp_call_jsl(cpu, 0xDE95, kVariants_bank_C1_023F, 0xC1023F, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xDE99, 7, r)) return r;
  dec(cpu, kRestTimer);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDE9D, 8, r)) return r;
    start_burst(cpu);
  }
  if (recomp_block_yields(cpu, 0xDEA3, kJsl, r)) return r;
  if (jsl_then(cpu, 0xDEA3, kVariants_bank_C0_1E6D, 0xC01E6D, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xDEA7);
}

// $DEA8: LDA $03 / BNE $DEC0; $DEAC: INC $00 / INC $00 / INC $03 / LDA #$40 /
// STA $1E / REP #$20 / LDA #$00C8 / STA $1C / STZ $1A / RTS; $DEC0:
// JSL $C1023F; $DEC4: LDA $1D / BPL $DED8; $DEC8: JSL $C102B4; $DECC:
// LDA $2B / AND #2 / BEQ $DED8; $DED2: LDA #4 / STA $01 / STZ $02; $DED8: RTS.
uint32_t debris_hop_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDEA8, kLdaDp + kBranch, r)) return r;
  lda(cpu, kStep);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xDEAC, 40, r)) return r;
    inc(cpu, kInUse);
    inc(cpu, kInUse);
    inc(cpu, kStep);
    store_imm(cpu, kGravity, 0x40);
    cpu_op_rep<0x20>(cpu);
    store_imm16(cpu, kYSpeed, 0x00C8);
    stz16(cpu, kXSpeed);
    return recomp_rts(cpu, frame, 0xDEBF);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xDEC0, kJsl, r)) return r;
  if (jsl_then(cpu, 0xDEC0, kVariants_bank_C1_023F, 0xC1023F, kLdaDp + kBranch, r)) return r;
  lda(cpu, kYSpeedHigh);
  if (!cpu->n) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDEC8, kJsl, r)) return r;
    if (jsl_then(cpu, 0xDEC8, kVariants_bank_C1_02B4, 0xC102B4, 7, r)) return r;
    test_floor(cpu);
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0xDED2, 8, r)) return r;
      start_burst(cpu);
    }
  }
  if (recomp_block_yields(cpu, 0xDED8, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xDED8);
}

// $DED9: LDA $02 / BNE later; INC $02 / DEC $0BAD / LDA #6 / STA $12 /
// LDA #$22 / STA $14 / STZ $15 / LDA #$0B / JSL $C1011F; $DEF2: LDA $0E /
// BEQ shown; JSL $C063F7; $DEFA: LDA #$1F / JSL $C01606; $DF00 (shown):
// LDA #1 / JSL $C01E8F; $DF06: JSL $C01F0A; $DF0A: RTS.
uint32_t burst_first_frame(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  recomp_block_unnamed(cpu, 34);
  inc(cpu, kSubstate);
  cpu_op_dec_mem<8>(cpu, cpu_ea_abs(cpu, kEnemyTally));
  store_imm(cpu, kAnimSet, 6);
  store_imm(cpu, kOamAttr, 0x22);
  stz(cpu, kTileBase);
  cpu_op_lda_imm<8>(cpu, 0x0B);
  if (jsl_then(cpu, 0xDEEE, kVariants_bank_C1_011F, 0xC1011F, kLdaDp + kBranch, r)) return r;
  lda(cpu, kVisible);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, kJsl);
    if (recomp_call_jsl(cpu, 0xDEF6, kVariants_bank_C0_63F7, 0xC063F7, r)) return r;  // X: what the spawn left
    if (recomp_block_yields(cpu, 0xDEFA, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x1F);
    if (recomp_call_jsl(cpu, 0xDEFC, kVariants_bank_C0_1606, 0xC01606, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xDF00, kLdaImm + kJsl, r)) return r;
  cpu_op_lda_imm<8>(cpu, 1);
  if (jsl_then(cpu, 0xDF02, kVariants_bank_C0_1E8F, 0xC01E8F, kJsl, r)) return r;
  if (jsl_then(cpu, 0xDF06, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xDF0A);
}

// later: LDA $17 / BPL hurt; JSL $C1084E; $DF13: RTS; hurt: JSR $F08D;
// $DF17: BEQ tick; LDA #$12 / JSR $F3B1; $DF1E: JSR $0235; $DF21 (tick):
// JSL $C01E6D; $DF25: JSL $C01F0A; $DF29: RTS.
uint32_t burst_later_frame(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  recomp_block_unnamed(cpu, kLdaDp + kBranch);
  lda(cpu, kFrameCtrl);
  if (cpu->n) {
    recomp_block_unnamed(cpu, kJsl);
    if (jsl_then(cpu, 0xDF0F, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0xDF13);
  }
  recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, kJsr);
  bool hit;
  if (contact_hurts_player(cpu, 0xDF14, 0x12, hit, r)) return r;
  if (recomp_block_yields(cpu, 0xDF21, kJsl, r)) return r;
  return tick_draw_return(cpu, frame, 0xDF21);
}

uint32_t debris_burst_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDED9, kLdaDp + kBranch, r)) return r;
  lda(cpu, kSubstate);
  if (cpu->z) return burst_first_frame(cpu, frame);
  recomp_charge_branch_taken(cpu);
  return burst_later_frame(cpu, frame);
}

}  // namespace

uint32_t bank_C2_DDC4_body(CpuState *cpu) { return debris_handler_body(cpu); }
uint32_t bank_C2_DDCF_body(CpuState *cpu) { return debris_init_body(cpu); }
uint32_t bank_C2_DE06_body(CpuState *cpu) { return debris_active_body(cpu); }
uint32_t bank_C2_DE16_body(CpuState *cpu) { return debris_rest_body(cpu); }
uint32_t bank_C2_DE17_body(CpuState *cpu) { return debris_flight_body(cpu); }
uint32_t bank_C2_DE22_body(CpuState *cpu) { return debris_flight_start_body(cpu); }
uint32_t bank_C2_DE47_body(CpuState *cpu) { return debris_bounce_body(cpu); }
uint32_t bank_C2_DE8B_body(CpuState *cpu) { return debris_lying_body(cpu); }
uint32_t bank_C2_DEA8_body(CpuState *cpu) { return debris_hop_body(cpu); }
uint32_t bank_C2_DED9_body(CpuState *cpu) { return debris_burst_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_DDC4, {0xC2DDC6, RecompSiteForm::kIndexedJump, 0xC2DDC9})
GAME_SITES(bank_C2_DDCF, {0xC2DDCF, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2DDF6, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2DE01, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_DE06, {0xC2DE08, RecompSiteForm::kIndexedCall, 0xC2DE10},
           {0xC2DE0B, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_DE17, {0xC2DE19, RecompSiteForm::kIndexedJump, 0xC2DE1C})
GAME_SITES(bank_C2_DE47, {0xC2DE47, RecompSiteForm::kJsl, 0xC1023F}, {0xC2DE4B, RecompSiteForm::kJsl, 0xC102B4},
           {0xC2DE84, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_DE8B, {0xC2DE8B, RecompSiteForm::kJsl, 0xC102B4}, {0xC2DE95, RecompSiteForm::kJsl, 0xC1023F},
           {0xC2DEA3, RecompSiteForm::kJsl, 0xC01E6D})
GAME_SITES(bank_C2_DEA8, {0xC2DEC0, RecompSiteForm::kJsl, 0xC1023F}, {0xC2DEC8, RecompSiteForm::kJsl, 0xC102B4})
GAME_SITES(bank_C2_DED9, {0xC2DEEE, RecompSiteForm::kJsl, 0xC1011F}, {0xC2DEF6, RecompSiteForm::kJsl, 0xC063F7},
           {0xC2DEFC, RecompSiteForm::kJsl, 0xC01606}, {0xC2DF02, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2DF06, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2DF0F, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2DF14, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2DF1B, RecompSiteForm::kJsr, 0xC2F3B1},
           {0xC2DF1E, RecompSiteForm::kJsr, 0xC20235}, {0xC2DF21, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2DF25, RecompSiteForm::kJsl, 0xC01F0A})
