// Bank $C2 walking foe: its type handler (defeat by the stage condition or
// walker_defeat_flag, deletion out of the camera range, the hit-timer
// frames) and its step dispatcher. The state jump and the step jump, and
// the code they reach, run in the interpreter.
//
// Every block start and call site of the handler is given but $04F3 and
// $04F9; those two and every cycle total are derived from our own
// reconstruction of its guest code.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// game_object fields.
constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kHitPoints = 0x35, kHitTimer = 0x36,
                  kHurtLock = 0x48, kDespawnGuard = 0x49;
constexpr uint16_t kWalkerDefeatFlag = 0x0BAB;  // in the data bank
constexpr uint8_t kGuarded = 0x10;

// LDA field / CMP #value / BNE: true when equal.
bool field_is(CpuState *cpu, uint8_t field, uint8_t value) {
  cpu_op_lda<8>(cpu, recomp_dp(cpu, field));
  cpu_op_cmp<8>(cpu, value);
  if (cpu->z) return true;
  recomp_charge_branch_taken(cpu);
  return false;
}

}  // namespace

// $04D8: LDA $01 / BEQ $0520; $04DC: LDA $35 / BEQ $0517; $04E0: JSL
// $C75D2D; $04E4: BNE $04EB; $04E6: LDA $0BAB / BEQ $0511; $04EB: the
// defeat; $0511: LDA $49 / CMP #$10 / BEQ $051C; $0517: JSR $01E6; $051A:
// BCS $0525; $051C: LDA $36 / BNE $052E; $0520: LDX $01 / JMP ($table,X)
// at $0522; $0525/$0529: JSL $C10891 / JSL $C1084E / RTS; $052E: DEC $36 /
// LDA $48 / BNE $0537; $0534: JSR $0C5B; $0537/$053B: JSL $C01CF7 / JSL
// $C01F0A / RTS.
uint32_t bank_C2_04D8_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x04D8, 5, r)) return r;  // derived: LDA 3, BEQ 2
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kState));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    goto state_jump;
  }
  if (recomp_block_yields(cpu, 0x04DC, 5, r)) return r;  // derived: LDA 3, BEQ 2
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitPoints));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    goto range_test;
  }
  if (recomp_block_yields(cpu, 0x04E0, 8, r)) return r;  // derived: JSL 8
  if (recomp_call_jsl(cpu, 0x04E0, kVariants_bank_C7_5D2D, 0xC75D2D, r)) return r;
  if (recomp_block_yields(cpu, 0x04E4, 2, r)) return r;  // derived: BNE 2
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x04E6, 6, r)) return r;  // derived: LDA 4, BEQ 2
    cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kWalkerDefeatFlag));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      goto guard_test;
    }
  }
  // The defeat: STZ $35, then state 4 / substate 2 / step 8 leads to the
  // second phase (state 6, substate 0), anything else to state 4, substate 2.
  if (recomp_block_yields(cpu, 0x04EB, 10, r)) return r;  // derived: STZ 3, LDA 3, CMP # 2, BNE 2
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kHitPoints));
  {
    bool second_phase = field_is(cpu, kState, 4);
    if (second_phase) {
      recomp_block_unnamed(cpu, 7);  // $04F3, derived: LDA 3, CMP # 2, BNE 2
      second_phase = field_is(cpu, kSubstate, 2);
    }
    if (second_phase) {
      recomp_block_unnamed(cpu, 7);  // $04F9, derived: LDA 3, CMP # 2, BNE 2
      second_phase = field_is(cpu, kStep, 8);
    }
    if (second_phase) {
      if (recomp_block_yields(cpu, 0x04FF, 11, r)) return r;  // derived: LDA # 2, STA 3, STZ 3, BRA 3
      cpu_op_lda_imm<8>(cpu, 6);
      cpu_op_sta<8>(cpu, recomp_dp(cpu, kState));
      cpu_op_stz<8>(cpu, recomp_dp(cpu, kSubstate));
    } else {
      if (recomp_block_yields(cpu, 0x0507, 10, r)) return r;  // derived: LDA # 2, STA 3, LDA # 2, STA 3
      cpu_op_lda_imm<8>(cpu, 4);
      cpu_op_sta<8>(cpu, recomp_dp(cpu, kState));
      cpu_op_lda_imm<8>(cpu, 2);
      cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
    }
  }
  if (recomp_block_yields(cpu, 0x050F, 3, r)) return r;  // derived: STZ 3
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
guard_test:
  // A living foe with despawn_guard $10 is never deleted here.
  if (recomp_block_yields(cpu, 0x0511, 7, r)) return r;  // derived: LDA 3, CMP # 2, BEQ 2
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kDespawnGuard));
  cpu_op_cmp<8>(cpu, kGuarded);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    goto hit_timer_test;
  }
range_test:
  if (recomp_block_yields(cpu, 0x0517, 6, r)) return r;  // derived: JSR 6
  if (recomp_call_jsr(cpu, 0x0517, kVariants_bank_C2_01E6, 0x01E6, r)) return r;
  if (recomp_block_yields(cpu, 0x051A, 2, r)) return r;  // derived: BCS 2
  if (cpu->c) {
    // Out of the camera range: the sprite slot released and the record freed.
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x0525, 8, r)) return r;  // derived: JSL 8
    if (recomp_call_jsl(cpu, 0x0525, kVariants_bank_C1_0891, 0xC10891, r)) return r;
    if (recomp_block_yields(cpu, 0x0529, 8, r)) return r;  // derived: JSL 8
    if (recomp_call_jsl(cpu, 0x0529, kVariants_bank_C1_084E, 0xC1084E, r)) return r;
    if (recomp_block_yields(cpu, 0x052D, 6, r)) return r;  // derived: RTS 6
    return recomp_rts(cpu, frame, 0x052D);
  }
hit_timer_test:
  if (recomp_block_yields(cpu, 0x051C, 5, r)) return r;  // derived: LDA 3, BNE 2
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitTimer));
  if (!cpu->z) {
    // The hit-timer frames: the countdown, the hit reaction, graphics and visibility.
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x052E, 10, r)) return r;  // derived: DEC 5, LDA 3, BNE 2
    cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kHitTimer));
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kHurtLock));
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0x0534, 6, r)) return r;  // derived: JSR 6
      if (recomp_call_jsr(cpu, 0x0534, kVariants_bank_C2_0C5B, 0x0C5B, r)) return r;
    }
    if (recomp_block_yields(cpu, 0x0537, 8, r)) return r;  // derived: JSL 8
    if (recomp_call_jsl(cpu, 0x0537, kVariants_bank_C0_1CF7, 0xC01CF7, r)) return r;
    if (recomp_block_yields(cpu, 0x053B, 8, r)) return r;  // derived: JSL 8
    if (recomp_call_jsl(cpu, 0x053B, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
    if (recomp_block_yields(cpu, 0x053F, 6, r)) return r;  // derived: RTS 6
    return recomp_rts(cpu, frame, 0x053F);
  }
state_jump:
  // LDX $01 / JMP ($table,X): the state code runs in the interpreter and
  // returns to the handler's caller.
  // The block charges the LDX; the interpreter charges the jump it executes.
  if (recomp_block_yields(cpu, 0x0520, 3, r)) return r;  // derived: LDX dp 3
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kState));
  return recomp_jump_unresolved(cpu, frame, 0x0522);
}

// $0AE9: LDX $03 / JMP ($table,X) at $0AEB, the step code in the interpreter.
uint32_t bank_C2_0AE9_body(CpuState *cpu) { return recomp_index_jump_stub(cpu, 0x0AE9, kStep); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_04D8, {0xC204E0, RecompSiteForm::kJsl, 0xC75D2D}, {0xC20517, RecompSiteForm::kJsr, 0xC201E6},
           {0xC20522, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand}, {0xC20525, RecompSiteForm::kJsl, 0xC10891},
           {0xC20529, RecompSiteForm::kJsl, 0xC1084E}, {0xC20534, RecompSiteForm::kJsr, 0xC20C5B},
           {0xC20537, RecompSiteForm::kJsl, 0xC01CF7}, {0xC2053B, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_0AE9, {0xC20AEB, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
