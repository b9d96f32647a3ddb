// Bank $C2 hit reactions of the first two foes: a player-attack hit test
// against the foe's body and, on a hit, a hit animation, the damage
// exchange and the foe's hit state, whose substate tells the interpreted
// code of that state which reaction to play.
//
// The entries, call sites and returns are given; every other block start
// and every cycle total is derived from our own reconstruction of the guest
// code, and those blocks make no deadline test.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// game_object fields.
constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kAirborne = 0x2D, kHitAttackId = 0x30,
                  kHitPoints = 0x35, kHitsLanded = 0x39, kHurtLock = 0x48;
constexpr uint16_t kAttackerKindAbs = 0x0002;
constexpr uint8_t kHitState = 4, kHeavyReaction = 2, kMaskPoolAttack = 0xC1, kMaskStrongPoolAttack = 0xE0;

// The hit state from LDA #4 / STA $01 / LDX #0 on: substate 2 (in X) when
// the foe has no hit points left or the attack has bit 7 (or, with
// airborne, the walking foe is in the air), with hurt_lock 2 where the
// foe has one; else 0. STX $02 / STZ $03. The first block is the caller's.
void enter_hit_state(CpuState *cpu, bool walking_foe) {
  cpu_op_lda_imm<8>(cpu, kHitState);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kState));
  cpu_op_set_index<8>(cpu, cpu->X, 0);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitPoints));
  bool heavy = cpu->z;
  if (heavy) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 5);  // derived: LDA 3, BMI/BPL 2
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitAttackId));
    heavy = cpu->n;
    if (walking_foe) {
      if (heavy) {
        recomp_charge_branch_taken(cpu);  // BMI two
      } else {
        recomp_block_unnamed(cpu, 5);  // derived: LDA 3, BEQ 2
        cpu_op_lda<8>(cpu, recomp_dp(cpu, kAirborne));
        heavy = !cpu->z;
        if (!heavy) recomp_charge_branch_taken(cpu);  // BEQ set
      }
    } else if (!heavy) {
      recomp_charge_branch_taken(cpu);  // BPL set
    }
  }
  if (heavy) {
    recomp_block_unnamed(cpu, walking_foe ? 5 : 2);  // derived: LDX # 2 (and STX 3)
    cpu_op_set_index<8>(cpu, cpu->X, kHeavyReaction);
    if (walking_foe) cpu_op_stx<8>(cpu, recomp_dp(cpu, kHurtLock));
  }
  recomp_block_unnamed(cpu, 6);  // derived: STX 3, STZ 3
  cpu_op_stx<8>(cpu, recomp_dp(cpu, kSubstate));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
}

}  // namespace

// $0C5B: JSR $EED5; $0C5E: BEQ $0CA7; the animation ($0A with hits_landed,
// else 4 for the first rectangle, else 5) and JSL $C01E8F at $0C72; $0C76:
// LDX $0002 / CPX #2 / BCC to JSR $F237 at $0C8A; BNE; LDA #$C1 or #$E0
// and JSR $F292 at $0C85; $0C88: BRA; $0C8D: the hit state; RTS at $0CA7.
uint32_t bank_C2_0C5B_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0C5B, 6, r)) return r;  // derived: JSR 6
  if (recomp_call_jsr(cpu, 0x0C5B, kVariants_bank_C2_EED5, 0xEED5, r)) return r;
  if (recomp_block_yields(cpu, 0x0C5E, 2, r)) return r;  // derived: BEQ 2
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 5);  // derived: LDX 3, BEQ 2
    cpu_op_ldx<8>(cpu, recomp_dp(cpu, kHitsLanded));
    if (!cpu->z) {
      recomp_block_unnamed(cpu, 5);  // derived: LDA # 2, BRA 3
      cpu_op_lda_imm<8>(cpu, 0x0A);
    } else {
      recomp_charge_branch_taken(cpu);
      recomp_block_unnamed(cpu, 4);  // derived: CMP # 2, BEQ 2
      cpu_op_cmp<8>(cpu, 0x01);
      if (!cpu->z) {
        recomp_block_unnamed(cpu, 5);  // derived: LDA # 2, BRA 3
        cpu_op_lda_imm<8>(cpu, 0x05);
      } else {
        recomp_charge_branch_taken(cpu);
        recomp_block_unnamed(cpu, 2);  // derived: LDA # 2
        cpu_op_lda_imm<8>(cpu, 0x04);
      }
    }
    if (recomp_block_yields(cpu, 0x0C72, 8, r)) return r;  // derived: JSL 8
    if (recomp_call_jsl(cpu, 0x0C72, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
    if (recomp_block_yields(cpu, 0x0C76, 8, r)) return r;  // derived: LDX 4, CPX # 2, BCC 2
    cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, kAttackerKindAbs));
    cpu_op_cpx<8>(cpu, 0x02);
    if (!cpu->c) {
      // The player's own attack or an auxiliary object: the complete exchange.
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0x0C8A, 6, r)) return r;  // derived: JSR 6
      if (recomp_call_jsr(cpu, 0x0C8A, kVariants_bank_C2_F237, 0xF237, r)) return r;
    } else {
      // An attack-pool object: the exchange by mask.
      recomp_block_unnamed(cpu, 2);  // derived: BNE 2
      if (cpu->z) {
        recomp_block_unnamed(cpu, 5);  // derived: LDA # 2, BRA 3
        cpu_op_lda_imm<8>(cpu, kMaskPoolAttack);
      } else {
        recomp_charge_branch_taken(cpu);
        recomp_block_unnamed(cpu, 2);  // derived: LDA # 2
        cpu_op_lda_imm<8>(cpu, kMaskStrongPoolAttack);
      }
      if (recomp_block_yields(cpu, 0x0C85, 6, r)) return r;  // derived: JSR 6
      if (recomp_call_jsr(cpu, 0x0C85, kVariants_bank_C2_F292, 0xF292, r)) return r;
      if (recomp_block_yields(cpu, 0x0C88, 3, r)) return r;  // derived: BRA 3
    }
    if (recomp_block_yields(cpu, 0x0C8D, 12, r)) return r;  // derived: LDA # 2, STA 3, LDX # 2, LDA 3, BEQ 2
    enter_hit_state(cpu, true);
  }
  if (recomp_block_yields(cpu, 0x0CA7, 6, r)) return r;  // derived: RTS 6
  return recomp_rts(cpu, frame, 0x0CA7);
}

// $0E7E: JSR $EEDF; $0E81: BEQ $0EA0; LDA #2 / JSL $C01E8F at $0E85; $0E89:
// JSR $F237; $0E8C: the hit state; RTS at $0EA0.
uint32_t bank_C2_0E7E_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0E7E, 6, r)) return r;  // derived: JSR 6
  if (recomp_call_jsr(cpu, 0x0E7E, kVariants_bank_C2_EEDF, 0xEEDF, r)) return r;
  if (recomp_block_yields(cpu, 0x0E81, 2, r)) return r;  // derived: BEQ 2
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 10);  // derived: LDA # 2, JSL 8
    cpu_op_lda_imm<8>(cpu, 0x02);
    if (recomp_call_jsl(cpu, 0x0E85, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
    if (recomp_block_yields(cpu, 0x0E89, 6, r)) return r;  // derived: JSR 6
    if (recomp_call_jsr(cpu, 0x0E89, kVariants_bank_C2_F237, 0xF237, r)) return r;
    if (recomp_block_yields(cpu, 0x0E8C, 12, r)) return r;  // derived: LDA # 2, STA 3, LDX # 2, LDA 3, BEQ 2
    enter_hit_state(cpu, false);
  }
  if (recomp_block_yields(cpu, 0x0EA0, 6, r)) return r;  // derived: RTS 6
  return recomp_rts(cpu, frame, 0x0EA0);
}

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_0C5B, {0xC20C5B, RecompSiteForm::kJsr, 0xC2EED5}, {0xC20C72, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC20C85, RecompSiteForm::kJsr, 0xC2F292}, {0xC20C8A, RecompSiteForm::kJsr, 0xC2F237})
GAME_SITES(bank_C2_0E7E, {0xC20E7E, RecompSiteForm::kJsr, 0xC2EEDF}, {0xC20E85, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC20E89, RecompSiteForm::kJsr, 0xC2F237})
