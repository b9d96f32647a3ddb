// Bank $C2 second foe type: its type handler ($2D9F) with the forced defeat,
// the removal out of the camera range and the hit stop before the
// interpreted state jump; its step dispatcher ($3109); its hit reaction
// ($3378), whose effect mask comes from hit_effect_masks by the attacker.
//
// Block starts and call sites are the stated ones; cycle totals and the
// instructions the description leaves open are derived from our
// reconstruction, which puts every stated address in place.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kHitAttackId = 0x30, kHitPoints = 0x35,
                  kHitTimer = 0x36, kHurtLock = 0x3F, kPartIndex = 0x40, kHitAnimBase = 0x42;
constexpr uint16_t kAttackerKind = 0x0002;    // dp_scratch, through the data bank
constexpr uint16_t kHitEffectMasks = 0x9931;  // through data bank $80

// A conditional branch: the taken cycle, and whether it was taken.
bool branch(CpuState *cpu, bool taken) {
  if (taken) recomp_charge_branch_taken(cpu);
  return taken;
}

void store_imm(CpuState *cpu, uint8_t offset, uint8_t value) {
  cpu_op_lda_imm<8>(cpu, value);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, offset));
}

// CMP #value on a field loaded in the block, BNE: whether it equals.
bool field_is(CpuState *cpu, uint8_t offset, uint8_t value) {
  cpu_op_lda<8>(cpu, recomp_dp(cpu, offset));
  cpu_op_cmp<8>(cpu, value);
  return !branch(cpu, !cpu->z);
}

// $2DAD: STZ $35 / LDA $01 / CMP #$04 / BNE; $2DB5: substate 2?; $2DBB:
// step 8? then $2DC1: state 6, substate 0 / BRA; $2DC9: CMP #$06 / BEQ;
// $2DCD: state 4, substate 2, step 0. The defeat the stage condition forces.
void forced_defeat(CpuState *cpu) {
  recomp_block_unnamed(cpu, 10);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kHitPoints));
  bool restart = true;
  if (field_is(cpu, kState, 0x04)) {
    recomp_block_unnamed(cpu, 7);
    if (field_is(cpu, kSubstate, 0x02)) {
      restart = false;
      recomp_block_unnamed(cpu, 7);
      if (field_is(cpu, kStep, 0x08)) {
        recomp_block_unnamed(cpu, 11);
        store_imm(cpu, kState, 0x06);
        cpu_op_stz<8>(cpu, recomp_dp(cpu, kSubstate));
      }
    }
  } else {
    recomp_block_unnamed(cpu, 4);
    cpu_op_cmp<8>(cpu, 0x06);
    restart = !branch(cpu, cpu->z);
  }
  if (restart) {
    recomp_block_unnamed(cpu, 13);
    store_imm(cpu, kState, 0x04);
    store_imm(cpu, kSubstate, 0x02);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
  }
}

uint32_t second_foe_handler_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x2D9F, 5, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kState));
  if (!branch(cpu, cpu->z)) {
    if (recomp_block_yields(cpu, 0x2DA3, 5, r)) return r;
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitPoints));
    if (!branch(cpu, cpu->z)) {
      if (recomp_block_yields(cpu, 0x2DA7, 8, r)) return r;
      if (recomp_call_jsl(cpu, 0x2DA7, kVariants_bank_C7_5D2D, 0xC75D2D, r)) return r;
      if (recomp_block_yields(cpu, 0x2DAB, 2, r)) return r;
      if (!branch(cpu, cpu->z)) forced_defeat(cpu);
    }
    // $2DD7: JSR $01E6; $2DDA: BCS remove; $2DDC: LDA $36 / BNE hit.
    if (recomp_block_yields(cpu, 0x2DD7, 6, r)) return r;
    if (recomp_call_jsr(cpu, 0x2DD7, kVariants_bank_C2_01E6, 0x01E6, r)) return r;
    if (recomp_block_yields(cpu, 0x2DDA, 2, r)) return r;
    if (branch(cpu, cpu->c)) {
      if (recomp_block_yields(cpu, 0x2DE5, 8, r)) return r;
      if (recomp_call_jsl(cpu, 0x2DE5, kVariants_bank_C1_0891, 0xC10891, r)) return r;
      if (recomp_block_yields(cpu, 0x2DE9, 8, r)) return r;
      if (recomp_call_jsl(cpu, 0x2DE9, kVariants_bank_C1_084E, 0xC1084E, r)) return r;
      if (recomp_block_yields(cpu, 0x2DED, 6, r)) return r;
      return recomp_rts(cpu, frame, 0x2DED);
    }
    recomp_block_unnamed(cpu, 5);
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitTimer));
    if (branch(cpu, !cpu->z)) {
      // $2DEE: DEC $36 / LDA $3F / BNE upload; $2DF4: JSR $3378; $2DF7:
      // JSL $C01CF7; $2DFB: JSL $C01F30; $2DFF: RTS.
      if (recomp_block_yields(cpu, 0x2DEE, 10, r)) return r;
      cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kHitTimer));
      cpu_op_lda<8>(cpu, recomp_dp(cpu, kHurtLock));
      if (!branch(cpu, !cpu->z)) {
        if (recomp_block_yields(cpu, 0x2DF4, 6, r)) return r;
        if (recomp_call_jsr(cpu, 0x2DF4, kVariants_bank_C2_3378, 0x3378, r)) return r;
      }
      if (recomp_block_yields(cpu, 0x2DF7, 8, r)) return r;
      if (recomp_call_jsl(cpu, 0x2DF7, kVariants_bank_C0_1CF7, 0xC01CF7, r)) return r;
      if (recomp_block_yields(cpu, 0x2DFB, 8, r)) return r;
      if (recomp_call_jsl(cpu, 0x2DFB, kVariants_bank_C0_1F30, 0xC01F30, r)) return r;
      if (recomp_block_yields(cpu, 0x2DFF, 6, r)) return r;
      return recomp_rts(cpu, frame, 0x2DFF);
    }
  }
  // The block charges the LDX; the interpreter charges the jump it executes.
  if (recomp_block_yields(cpu, 0x2DE0, 3, r)) return r;  // derived: LDX dp 3
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kState));
  return recomp_jump_unresolved(cpu, frame, 0x2DE2);
}

// $3109: LDX $03 / JMP ($table,X) at $310B, the step code in the interpreter.
uint32_t step_dispatcher_body(CpuState *cpu) { return recomp_index_jump_stub(cpu, 0x3109, kStep); }

// $3378: JSR $EED5; $337B: BEQ done; PHA / LDX $0002 / LDA $9931,X /
// JSR $F292 at $3384; $3387: PLA / LDX $40 / BEQ; LDA #$09 / BRA; CMP #$02 /
// LDA #$02 / BCS; LDA #$03; CLC / ADC $42 / JSL $C01E8F at $339B; $339F:
// state 4 / STZ $02 / LDA $35 / BEQ lock / LDA $30 / BPL; lock: LDA #$02 /
// STA $3F / STA $02; STZ $03; $33B5: RTS.
uint32_t hit_reaction_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x3378, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0x3378, kVariants_bank_C2_EED5, 0xEED5, r)) return r;
  if (recomp_block_yields(cpu, 0x337B, 2, r)) return r;
  if (!branch(cpu, cpu->z)) {
    recomp_block_unnamed(cpu, 17);
    cpu_op_pha<8>(cpu);
    cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, kAttackerKind));
    cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kHitEffectMasks), cpu->X));
    if (recomp_call_jsr(cpu, 0x3384, kVariants_bank_C2_F292, 0xF292, r)) return r;
    if (recomp_block_yields(cpu, 0x3387, 9, r)) return r;
    cpu_op_pla<8>(cpu);
    cpu_op_ldx<8>(cpu, recomp_dp(cpu, kPartIndex));
    if (!branch(cpu, cpu->z)) {
      recomp_block_unnamed(cpu, 5);
      cpu_op_lda_imm<8>(cpu, 0x09);
    } else {
      recomp_block_unnamed(cpu, 6);
      cpu_op_cmp<8>(cpu, 0x02);
      cpu_op_lda_imm<8>(cpu, 0x02);
      if (!branch(cpu, cpu->c)) {
        recomp_block_unnamed(cpu, 2);
        cpu_op_lda_imm<8>(cpu, 0x03);
      }
    }
    recomp_block_unnamed(cpu, 13);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<8>(cpu, recomp_dp(cpu, kHitAnimBase));
    if (recomp_call_jsl(cpu, 0x339B, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
    if (recomp_block_yields(cpu, 0x339F, 13, r)) return r;
    store_imm(cpu, kState, 0x04);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kSubstate));
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitPoints));
    bool lock = branch(cpu, cpu->z);
    if (!lock) {
      recomp_block_unnamed(cpu, 5);
      cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitAttackId));
      lock = !branch(cpu, !cpu->n);
    }
    if (lock) {
      recomp_block_unnamed(cpu, 8);
      cpu_op_lda_imm<8>(cpu, 0x02);
      cpu_op_sta<8>(cpu, recomp_dp(cpu, kHurtLock));
      cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
    }
    recomp_block_unnamed(cpu, 3);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
  }
  if (recomp_block_yields(cpu, 0x33B5, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x33B5);
}

}  // namespace

uint32_t bank_C2_2D9F_body(CpuState *cpu) { return second_foe_handler_body(cpu); }
uint32_t bank_C2_3109_body(CpuState *cpu) { return step_dispatcher_body(cpu); }
uint32_t bank_C2_3378_body(CpuState *cpu) { return hit_reaction_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_2D9F, {0xC22DA7, RecompSiteForm::kJsl, 0xC75D2D}, {0xC22DD7, RecompSiteForm::kJsr, 0xC201E6},
           {0xC22DE2, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand}, {0xC22DE5, RecompSiteForm::kJsl, 0xC10891},
           {0xC22DE9, RecompSiteForm::kJsl, 0xC1084E}, {0xC22DF4, RecompSiteForm::kJsr, 0xC23378},
           {0xC22DF7, RecompSiteForm::kJsl, 0xC01CF7}, {0xC22DFB, RecompSiteForm::kJsl, 0xC01F30})
GAME_SITES(bank_C2_3109, {0xC2310B, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
GAME_SITES(bank_C2_3378, {0xC23378, RecompSiteForm::kJsr, 0xC2EED5}, {0xC23384, RecompSiteForm::kJsr, 0xC2F292},
           {0xC2339B, RecompSiteForm::kJsl, 0xC01E8F})
