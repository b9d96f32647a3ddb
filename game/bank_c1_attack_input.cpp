// Bank $C1 attack input of the player: the guards, the air, crouching and
// combo attacks chosen from the cartridge's per-type tables, and the combo
// window that runs down on frames without a press. Its guest code begins at
// $17B8, in front of the entry, with the no-press path.
#include <initializer_list>
#include <utility>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kSubstate = 0x02, kStep = 0x03, kType = 0x0A, kFrameCtrl = 0x17, kAirborne = 0x2D,
                  kHitTimer = 0x36, kHeld = 0x40, kPressed = 0x42, kHitsLanded = 0x49, kComboTimer = 0x4D,
                  kComboStep = 0x4E, kAttackCount = 0x4F, kStance = 0x50, kHeldFlag = 0x51, kCommandMove = 0x54,
                  kMoveId = 0x68;
constexpr uint16_t kComboAnim = 0x9516, kComboSubstate = 0x952F, kUpAttackStep = 0x9548, kComboMove = 0x954D,
                   kCrouchMove = 0x9566, kAirMove = 0x956B;

// LDA table,X through the data bank; the index stays 8-bit, as the guest's.
void load_indexed(CpuState *cpu, uint16_t table) {
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, table), cpu->X));
}

// $17CB: the RTS every early exit branches back to.
uint32_t return_at_17CB(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x17CB, 6, r)) return r;  // derived: cycles
  return recomp_rts(cpu, frame, 0x17CB);
}

// $17C9: STZ $4E, then the RTS.
uint32_t clear_step_and_return(CpuState *cpu, const RecompFrame &frame) {
  recomp_charge_branch_taken(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x17C9, 3, r)) return r;  // derived: cycles
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kComboStep));
  return return_at_17CB(cpu, frame);
}

// $17B8: LDX $0A / LDA $9548,X / CMP $4E / BCC $17C9; $17C1: LDA $4D /
// BEQ $17C9; $17C5: DEC A / STA $4D / RTS.
uint32_t run_window_down(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x17B8, 12, r)) return r;  // derived: cycles
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kType));
  load_indexed(cpu, kUpAttackStep);
  cpu_op_cmp_mem<8>(cpu, recomp_dp(cpu, kComboStep));
  if (!cpu->c) return clear_step_and_return(cpu, frame);
  if (recomp_block_yields(cpu, 0x17C1, 5, r)) return r;  // derived: cycles
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kComboTimer));
  if (cpu->z) return clear_step_and_return(cpu, frame);
  if (recomp_block_yields(cpu, 0x17C5, 11, r)) return r;  // derived: cycles
  cpu_op_dec_a<8>(cpu);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kComboTimer));
  return recomp_rts(cpu, frame, 0x17C8);
}

// The crouching or the air attack: at block, LDA #anim / JSL $C01E8F; at
// block + 6, LDA #substate / STA $02 / STZ $03 / INC $4F / STZ $4E /
// STZ $4D / LDX $0A / LDA move_table,X / STA $68 / RTS.
uint32_t start_single_attack(CpuState *cpu, const RecompFrame &frame, uint16_t block, uint8_t anim, uint8_t substate,
                             uint16_t move_table) {
  uint32_t r;
  if (recomp_block_yields(cpu, block, 10, r)) return r;  // derived: cycles
  cpu_op_lda_imm<8>(cpu, anim);
  if (recomp_call_jsl(cpu, uint16_t(block + 2), kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  if (recomp_block_yields(cpu, uint16_t(block + 6), 35, r)) return r;  // derived: cycles
  cpu_op_lda_imm<8>(cpu, substate);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kAttackCount));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kComboStep));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kComboTimer));
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kType));
  load_indexed(cpu, move_table);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kMoveId));
  return recomp_rts(cpu, frame, uint16_t(block + 0x19));
}

// $1808: LDA $49 / BNE $180E; $180C: STZ $4E; $180E: LDA $0A / ASL A /
// ASL A / ADC $0A / CLC / ADC $4E / TAX / LDA $952F,X / BEQ $180C, for as
// long as the entry is 0 (a row without step 0 never ends: the watchdog
// and the deadline still do); $181D: STA $02 / STZ $03 / LDA $954D,X /
// STA $68 / LDA $9516,X / JSL $C01E8F; $182D: INC $4E / LDA #$28 /
// STA $4D / STZ $49 / INC $4F / JSR $1785; $183A: RTS.
uint32_t start_combo_step(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1808, 5, r)) return r;  // derived: cycles
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitsLanded));
  bool restart = cpu->z;
  if (!restart) recomp_charge_branch_taken(cpu);
  for (;;) {
    if (restart) {
      if (recomp_block_yields(cpu, 0x180C, 3, r)) return r;  // derived: cycles
      cpu_op_stz<8>(cpu, recomp_dp(cpu, kComboStep));
    }
    if (recomp_block_yields(cpu, 0x180E, 23, r)) return r;  // derived: cycles
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kType));
    cpu_op_asl_a<8>(cpu);
    cpu_op_asl_a<8>(cpu);
    cpu_op_adc_mem<8>(cpu, recomp_dp(cpu, kType));
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<8>(cpu, recomp_dp(cpu, kComboStep));
    cpu_op_tax(cpu);
    load_indexed(cpu, kComboSubstate);
    if (!cpu->z) break;
    recomp_charge_branch_taken(cpu);
    restart = true;
  }
  if (recomp_block_yields(cpu, 0x181D, 25, r)) return r;  // derived: cycles
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
  load_indexed(cpu, kComboMove);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kMoveId));
  load_indexed(cpu, kComboAnim);
  if (recomp_call_jsl(cpu, 0x1829, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  if (recomp_block_yields(cpu, 0x182D, 24, r)) return r;  // derived: cycles
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kComboStep));
  cpu_op_lda_imm<8>(cpu, 0x28);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kComboTimer));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kHitsLanded));
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kAttackCount));
  if (recomp_call_jsr(cpu, 0x1837, kVariants_bank_C1_1785, 0x1785, r)) return r;
  if (recomp_block_yields(cpu, 0x183A, 6, r)) return r;  // derived: cycles
  return recomp_rts(cpu, frame, 0x183A);
}

// $17CC, $17D0, $17D4: the three guards; $17D8: LDA $4F / BEQ $17E0;
// $17DC: BIT $17 / BVC $17CB; $17E0: LDA $42 / AND #$40 / BEQ $17B8;
// $17E6: LDA #$0A / JSL $C01631; $17EC: LDA $2D / BNE $1855; $17F0:
// LDA $40 / AND #$0F / CMP #8 / BNE $1801; $17F8: LDX $0A / LDA $9548,X /
// STA $4E / INC $49; $1801: JSR $16A1; $1804: LDA $50 / BNE $183B; then
// the combo step.
uint32_t attack_input_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  for (const auto &[block, field] : {std::pair<uint16_t, uint8_t>{0x17CC, kCommandMove}, {0x17D0, kHeldFlag},
                                     {0x17D4, kHitTimer}}) {
    if (recomp_block_yields(cpu, block, 5, r)) return r;  // derived: cycles
    cpu_op_lda<8>(cpu, recomp_dp(cpu, field));
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
      return return_at_17CB(cpu, frame);
    }
  }
  if (recomp_block_yields(cpu, 0x17D8, 5, r)) return r;  // derived: cycles
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kAttackCount));
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0x17DC, 5, r)) return r;  // derived: cycles
    cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kFrameCtrl));
    if (!cpu->v) {
      recomp_charge_branch_taken(cpu);
      return return_at_17CB(cpu, frame);
    }
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x17E0, 7, r)) return r;  // derived: cycles
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kPressed));
  cpu_op_and<8>(cpu, 0x40);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return run_window_down(cpu, frame);
  }
  if (recomp_block_yields(cpu, 0x17E6, 10, r)) return r;  // derived: cycles
  cpu_op_lda_imm<8>(cpu, 0x0A);
  if (recomp_call_jsl(cpu, 0x17E8, kVariants_bank_C0_1631, 0xC01631, r)) return r;
  if (recomp_block_yields(cpu, 0x17EC, 5, r)) return r;  // derived: cycles
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kAirborne));
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return start_single_attack(cpu, frame, 0x1855, 0x11, 0x10, kAirMove);
  }
  if (recomp_block_yields(cpu, 0x17F0, 9, r)) return r;  // derived: cycles
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHeld));
  cpu_op_and<8>(cpu, 0x0F);
  cpu_op_cmp<8>(cpu, 0x08);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0x17F8, 15, r)) return r;  // derived: cycles
    cpu_op_ldx<8>(cpu, recomp_dp(cpu, kType));
    load_indexed(cpu, kUpAttackStep);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kComboStep));
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kHitsLanded));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x1801, 6, r)) return r;  // derived: cycles
  if (recomp_call_jsr(cpu, 0x1801, kVariants_bank_C1_16A1, 0x16A1, r)) return r;
  if (recomp_block_yields(cpu, 0x1804, 5, r)) return r;  // derived: cycles
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kStance));
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return start_single_attack(cpu, frame, 0x183B, 0x10, 0x0E, kCrouchMove);
  }
  return start_combo_step(cpu, frame);
}

}  // namespace

uint32_t bank_C1_17CC_body(CpuState *cpu) { return attack_input_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C1_17CC, {0xC117E8, RecompSiteForm::kJsl, 0xC01631}, {0xC11801, RecompSiteForm::kJsr, 0xC116A1},
           {0xC11829, RecompSiteForm::kJsl, 0xC01E8F}, {0xC11837, RecompSiteForm::kJsr, 0xC11785},
           {0xC1183D, RecompSiteForm::kJsl, 0xC01E8F}, {0xC11857, RecompSiteForm::kJsl, 0xC01E8F})
