// Bank $C2 timed falling effect: the type handler with its countdown and
// drawing before the state, the initialisation and the falling state with
// its table call of the alternating animations (those two phases and the
// ending state are the first share's).
//
// Our own reconstruction of the guest code: the handler and the falling
// state fill their spans exactly, so their blocks are named; in the
// initialisation only the entry and the return points are. Every cycle total
// is derived.
#include "game/game_routines.h"
#include "game/object_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kFallCountdown = 0x3A;
constexpr uint32_t kSpriteSetTile = 0x7EFE3F, kSpriteSetAttr = 0x7EFEBF;  // sprite set $3F

constexpr RecompTableEntry kFallingStates[3] = {
    {0xD458, kVariants_bank_C2_D458}, {0xD49C, kVariants_bank_C2_D49C}, {0xD4E4, kVariants_bank_C2_D4E4}};
constexpr RecompTableEntry kFallingPhases[2] = {{0xD4AE, kVariants_bank_C2_D4AE}, {0xD4C9, kVariants_bank_C2_D4C9}};

// $D432: LDA $01 / BEQ $D44D; $D436: DEC $3A / BNE $D442; $D43A: LDA #4 /
// STA $01 / STZ $02 / STZ $03; $D442: JSL $C01F0A; $D446: BCC $D44D;
// $D448: JSL $C1084E; $D44C: RTS; $D44D: LDX $01 / JMP ($D452,X).
uint32_t falling_handler_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD432, 5, r)) return r;
  lda(cpu, kState);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xD436, 7, r)) return r;
    dec(cpu, kFallCountdown);
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0xD43A, 11, r)) return r;
      store_imm(cpu, kState, 4);
      stz(cpu, kSubstate);
      stz(cpu, kStep);
    }
    if (recomp_block_yields(cpu, 0xD442, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0xD442, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
    if (recomp_block_yields(cpu, 0xD446, 2, r)) return r;
    if (cpu->c) return delete_then_return(cpu, frame, 0xD448);
    recomp_charge_branch_taken(cpu);
  }
  return foe_state_jump(cpu, frame, 0xD44D, 0xD44F, 0xD452, kFallingStates, 3);
}

// $D458: LDA #2 / STA $01 / STZ $02 / STZ $03 / LDA #8 / STA $0F / LDA #$29 /
// STA $12 / LDA $7EFE3F / STA $15 / LDA $7EFEBF / ORA #$20 / STA $14 /
// LDA #3 / JSL $C01E8F; $D47C: STZ $1E / LDX #$16 / LDA $0B / BEQ; LDX #$18;
// STX $3A / REP #$20 / LDA #$F800 / STA $1C / STZ $1A / STZ $1F / SEP #$20 /
// JSL $C01E6D; $D499: RTS.
uint32_t falling_init_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD458, 49, r)) return r;
  store_imm(cpu, kState, 2);
  stz(cpu, kSubstate);
  stz(cpu, kStep);
  store_imm(cpu, kDrawMode, 8);
  store_imm(cpu, kAnimSet, 0x29);
  lda_long(cpu, kSpriteSetTile);
  sta(cpu, kTileBase);
  lda_long(cpu, kSpriteSetAttr);
  cpu_op_ora<8>(cpu, 0x20);
  sta(cpu, kOamAttr);
  cpu_op_lda_imm<8>(cpu, 3);
  if (recomp_call_jsl(cpu, 0xD478, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  if (recomp_block_yields(cpu, 0xD47C, 10, r)) return r;
  stz(cpu, kGravity);
  cpu_op_set_index<8>(cpu, cpu->X, 0x16);
  lda(cpu, kSubtype);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 2);
    cpu_op_set_index<8>(cpu, cpu->X, 0x18);
  }
  recomp_block_unnamed(cpu, 32);
  stx(cpu, kFallCountdown);
  cpu_op_rep<0x20>(cpu);
  store_imm16(cpu, kYSpeed, 0xF800);
  stz16(cpu, kXSpeed);
  stz16(cpu, kXAccel);
  cpu_op_sep<0x20>(cpu);
  if (recomp_call_jsl(cpu, 0xD495, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xD499, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD499);
}

// $D49C: LDX $02 / JSR ($D4AA,X); $D4A1: JSL $C10206; $D4A5: JSL $C01E6D; $D4A9: RTS.
uint32_t falling_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD49C, 11, r)) return r;
  ldx(cpu, kSubstate);
  if (recomp_resolved_call(cpu, 0xD49E, 0xD4AA, kFallingPhases, 2, r)) return r;
  if (recomp_block_yields(cpu, 0xD4A1, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD4A1, kVariants_bank_C1_0206, 0xC10206, r)) return r;
  if (recomp_block_yields(cpu, 0xD4A5, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD4A5, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xD4A9, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD4A9);
}

}  // namespace

uint32_t bank_C2_D432_body(CpuState *cpu) { return falling_handler_body(cpu); }
uint32_t bank_C2_D458_body(CpuState *cpu) { return falling_init_body(cpu); }
uint32_t bank_C2_D49C_body(CpuState *cpu) { return falling_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_D432, {0xC2D442, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2D448, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2D44F, RecompSiteForm::kIndexedJump, 0xC2D452})
GAME_SITES(bank_C2_D458, {0xC2D478, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D495, RecompSiteForm::kJsl, 0xC01E6D})
GAME_SITES(bank_C2_D49C, {0xC2D49E, RecompSiteForm::kIndexedCall, 0xC2D4AA},
           {0xC2D4A1, RecompSiteForm::kJsl, 0xC10206}, {0xC2D4A5, RecompSiteForm::kJsl, 0xC01E6D})
