// Bank $C1 hurt and damage step of the player: the collision cooldown, the
// damaging floor, the fall-out, the reactions to a pending hit (flinch,
// crouching flinch, knock-back, defeat) and the hurt window; the knock-back
// start; the hit-timer countdown. Block starts that are neither stated nor
// the return point of a checked call are charged without a deadline test.
#include <initializer_list>
#include <utility>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kY = 0x08, kVisible = 0x0E, kOamAttr = 0x14,
                  kContactFlags = 0x2B, kAirborne = 0x2D, kProbeTile = 0x2F, kHitAttackId = 0x30, kBodyBox = 0x34,
                  kHitPoints = 0x35, kHitTimer = 0x36, kHitResult = 0x4A, kKnockbackDir = 0x4B, kCooldown = 0x4C,
                  kComboTimer = 0x4D, kComboStep = 0x4E, kAttackCount = 0x4F, kStance = 0x50, kHeldFlag = 0x51,
                  kHurtCount = 0x52, kHurtTimer = 0x53, kCommandMove = 0x54, kAltAction = 0x64, kAltAction2 = 0x65,
                  kHeldMarker = 0x6A;
constexpr uint16_t kAttackBlock = 0x0BA9, kCameraY = 0x1EB8, kHeldPlayer = 0x0B9A;
constexpr uint8_t kDamagingFloor = 0x3C;

// LDA dp / branch: Z from the byte.
bool zero(CpuState *cpu, uint8_t field) {
  cpu_op_lda<8>(cpu, recomp_dp(cpu, field));
  return cpu->z;
}

// $1929: LDA $53 / BEQ $1933; DEC $53 / BNE $1933; STZ $52; $1933: RTS.
uint32_t hurt_window(CpuState *cpu, const RecompFrame &frame) {
  recomp_block_unnamed(cpu, 5);
  if (!zero(cpu, kHurtTimer)) {
    recomp_block_unnamed(cpu, 7);
    cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kHurtTimer));
    if (cpu->z) {
      recomp_block_unnamed(cpu, 3);
      cpu_op_stz<8>(cpu, recomp_dp(cpu, kHurtCount));
    } else {
      recomp_charge_branch_taken(cpu);
    }
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, 6);
  return recomp_rts(cpu, frame, 0x1933);
}

// $187E: LDA $4C / ORA $0BA9 / BNE; LDA $34 / BEQ; LDA $35 / BEQ; LDA $2F /
// CMP #$3C / BNE, each to $18A4; $1893: LDA #$80 / TSB $30 / INC $4A /
// LDA $35 / SEC / SBC #8 / BCS $18A2; LDA #0; $18A2: STA $35.
void floor_damage(CpuState *cpu) {
  recomp_block_unnamed(cpu, 9);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kCooldown));
  cpu_op_ora_mem<8>(cpu, cpu_ea_abs(cpu, kAttackBlock));
  bool applies = cpu->z;
  for (const auto &[field, cycles] : {std::pair<uint8_t, uint64_t>{kBodyBox, 5}, {kHitPoints, 5}}) {
    if (!applies) break;
    recomp_block_unnamed(cpu, cycles);
    applies = !zero(cpu, field);
  }
  if (applies) {
    recomp_block_unnamed(cpu, 7);
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kProbeTile));
    cpu_op_cmp<8>(cpu, kDamagingFloor);
    applies = cpu->z;
  }
  if (!applies) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, 21);
  cpu_op_lda_imm<8>(cpu, 0x80);
  cpu_op_tsb<8>(cpu, recomp_dp(cpu, kHitAttackId));
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kHitResult));
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitPoints));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc<8>(cpu, 0x08);
  if (!cpu->c) {
    recomp_block_unnamed(cpu, 2);
    cpu_op_lda_imm<8>(cpu, 0x00);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, 3);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kHitPoints));
}

// $18F1: LDA $30 / BMI $1934; LDA $2B / AND #2 / BEQ $1934; LDA $2D /
// BNE $1934; LDA $52 / CMP #4 / BCS $1934: whether the hit knocks back.
bool knocks_back(CpuState *cpu) {
  recomp_block_unnamed(cpu, 5);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitAttackId));
  if (cpu->n) return true;
  recomp_block_unnamed(cpu, 7);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kContactFlags));
  cpu_op_and<8>(cpu, 0x02);
  if (cpu->z) return true;
  recomp_block_unnamed(cpu, 5);
  if (!zero(cpu, kAirborne)) return true;
  recomp_block_unnamed(cpu, 7);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHurtCount));
  cpu_op_cmp<8>(cpu, 0x04);
  return cpu->c;
}

// $1905: LDA $50 / BEQ $1911; LDA #2 / STA $02 / LDA #8 / BRA $1920;
// $1911: LDA $6A / BNE $1933; STZ $02 / LDA $4A / CMP #2 / LDA #6 /
// BCC $1920; INC A; $1920: STZ $4A / STZ $54 / JSL $C01E8F; $1928: RTS.
uint32_t flinch(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  recomp_block_unnamed(cpu, 5);
  if (!zero(cpu, kStance)) {
    recomp_block_unnamed(cpu, 10);
    cpu_op_lda_imm<8>(cpu, 0x02);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
    cpu_op_lda_imm<8>(cpu, 0x08);
  } else {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 5);
    if (!zero(cpu, kHeldMarker)) {
      recomp_charge_branch_taken(cpu);
      recomp_block_unnamed(cpu, 6);
      return recomp_rts(cpu, frame, 0x1933);
    }
    recomp_block_unnamed(cpu, 12);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kSubstate));
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitResult));
    cpu_op_cmp<8>(cpu, 0x02);
    cpu_op_lda_imm<8>(cpu, 0x06);
    if (cpu->c) {
      recomp_block_unnamed(cpu, 2);
      cpu_op_inc_a<8>(cpu);
    } else {
      recomp_charge_branch_taken(cpu);
    }
  }
  recomp_block_unnamed(cpu, 14);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kHitResult));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kCommandMove));
  if (recomp_call_jsl(cpu, 0x1924, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;  // derived: call site
  if (recomp_block_yields(cpu, 0x1928, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x1928);
}

// $18BC: LDA #4 / STA $01 / STA $4C / STZ $03 / LDA #1 / STA $0E / STA $51 /
// LDA $14 / AND #$BF / ORA $4B / STA $14 / STZ $4F / STZ $4E / STZ $4D /
// LDA #$3C / STA $53 / INC $52 / LDA $35 / BNE $18F1; $18E2: JSR $1934;
// $18E5: LDA #6 / STA $01 / STZ $02 / STZ $03 / STZ $0B9A / RTS; $18F1:
// the knock-back tests, each a branch to $1934; then the flinches.
uint32_t reaction(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  recomp_block_unnamed(cpu, 54);
  cpu_op_lda_imm<8>(cpu, 0x04);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kState));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kCooldown));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
  cpu_op_lda_imm<8>(cpu, 0x01);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kVisible));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kHeldFlag));
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_and<8>(cpu, 0xBF);
  cpu_op_ora_mem<8>(cpu, recomp_dp(cpu, kKnockbackDir));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
  for (const uint8_t cleared : {kAttackCount, kComboStep, kComboTimer}) cpu_op_stz<8>(cpu, recomp_dp(cpu, cleared));
  cpu_op_lda_imm<8>(cpu, 0x3C);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kHurtTimer));
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kHurtCount));
  if (zero(cpu, kHitPoints)) {
    if (recomp_block_yields(cpu, 0x18E2, 6, r)) return r;
    if (recomp_call_jsr(cpu, 0x18E2, kVariants_bank_C1_1934, 0x1934, r)) return r;
    if (recomp_block_yields(cpu, 0x18E5, 21, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x06);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kState));
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kSubstate));
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
    cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kHeldPlayer));
    return recomp_rts(cpu, frame, 0x18F0);
  }
  recomp_charge_branch_taken(cpu);
  if (knocks_back(cpu)) {
    recomp_charge_branch_taken(cpu);
    return recomp_tail_call(cpu, frame, 0x18F1, kVariants_bank_C1_1934, 0xC11934);  // derived: a branch's site
  }
  return flinch(cpu, frame);
}

// $186F: LDA $4C / BEQ $1875; DEC $4C; $1875: LDA $01 / CMP #6 / BNE $187E;
// JMP $1929; the floor damage; $18A4: LDA $4A / BNE $18BC; $18A8: REP #$20 /
// LDA $08 / SEC / SBC $1EB8 / CMP #$0118 / SEP #$20 / BPL $18BA; JMP $1929;
// $18BA: STZ $35; the reaction from $18BC.
uint32_t damage_step_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x186F, 5, r)) return r;
  if (!zero(cpu, kCooldown)) {
    recomp_block_unnamed(cpu, 5);
    cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kCooldown));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, 7);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kState));
  cpu_op_cmp<8>(cpu, 0x06);
  if (cpu->z) {
    recomp_block_unnamed(cpu, 3);
    return hurt_window(cpu, frame);
  }
  recomp_charge_branch_taken(cpu);
  floor_damage(cpu);
  recomp_block_unnamed(cpu, 5);
  if (!zero(cpu, kHitResult)) {
    recomp_charge_branch_taken(cpu);
    return reaction(cpu, frame);
  }
  recomp_block_unnamed(cpu, 22);
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kY));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, cpu_ea_abs(cpu, kCameraY));
  cpu_op_cmp<16>(cpu, 0x0118);
  cpu_op_sep<0x20>(cpu);
  if (cpu->n) {
    recomp_block_unnamed(cpu, 3);
    return hurt_window(cpu, frame);
  }
  recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, 3);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kHitPoints));
  return reaction(cpu, frame);
}

// $1934: LDA #$FF / STA $2D / LDA #9 / JSL $C01E8F; $193E: LDA #4 /
// STA $02 / STZ $4A / STZ $64 / STZ $65 / STZ $54 / STZ $6A / RTS.
uint32_t knockback_start_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1934, 15, r)) return r;  // derived: cycles
  cpu_op_lda_imm<8>(cpu, 0xFF);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kAirborne));
  cpu_op_lda_imm<8>(cpu, 0x09);
  if (recomp_call_jsl(cpu, 0x193A, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;  // derived: call site
  if (recomp_block_yields(cpu, 0x193E, 26, r)) return r;                           // derived: cycles
  cpu_op_lda_imm<8>(cpu, 0x04);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
  for (const uint8_t cleared : {kHitResult, kAltAction, kAltAction2, kCommandMove, kHeldMarker}) {
    cpu_op_stz<8>(cpu, recomp_dp(cpu, cleared));
  }
  return recomp_rts(cpu, frame, 0x194C);
}

// $17B1: LDA $36 / BEQ $17B7; DEC $36; $17B7: RTS.
uint32_t hit_timer_countdown_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x17B1, 5, r)) return r;  // derived: cycles
  if (!zero(cpu, kHitTimer)) {
    recomp_block_unnamed(cpu, 5);
    cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kHitTimer));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, 6);
  return recomp_rts(cpu, frame, 0x17B7);
}

}  // namespace

uint32_t bank_C1_17B1_body(CpuState *cpu) { return hit_timer_countdown_body(cpu); }
uint32_t bank_C1_186F_body(CpuState *cpu) { return damage_step_body(cpu); }
uint32_t bank_C1_1934_body(CpuState *cpu) { return knockback_start_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C1_186F, {0xC118E2, RecompSiteForm::kJsr, 0xC11934}, {0xC11924, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C1_1934, {0xC1193A, RecompSiteForm::kJsl, 0xC01E8F})
