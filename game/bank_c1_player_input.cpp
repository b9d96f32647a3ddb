// Bank $C1 player input: the walk input, the down-held test, the input
// classifier, an empty state routine and the three motion-command detectors.
// Only their entries are guest addresses the game's code names; every other
// block start is our reconstruction, so it is charged without a deadline test.
#include <initializer_list>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kSubstate = 0x02, kStep = 0x03, kType = 0x0A, kOamAttr = 0x14, kXSpeed = 0x1A, kHeld = 0x40,
                  kPrevious = 0x41, kPressed = 0x42, kWalkSpeed = 0x43, kStanceFlag = 0x50;
constexpr uint8_t kFacingRight = 0x40;

// $1785: LDA $40 / AND #3 / BNE; CLC / RTS; AND #2 / BEQ right; left:
// REP #$20 / LDA $43 / EOR #$FFFF / INC A / STA $1A / SEP #$20 / LDA #$40 /
// TRB $14 / SEC / RTS; right: REP #$20 / LDA $43 / STA $1A / SEP #$20 /
// LDA #$40 / TSB $14 / SEC / RTS (to $17B0). Derived: every cycle count.
uint32_t walk_input_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1785, 7, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHeld));
  cpu_op_and<8>(cpu, 0x03);
  if (cpu->z) {
    recomp_block_unnamed(cpu, 8);
    cpu_op_set_carry(cpu, 0);
    return recomp_rts(cpu, frame, 0x178C);
  }
  recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, 4);
  cpu_op_and<8>(cpu, 0x02);
  const bool left = !cpu->z;
  if (left) {
    recomp_block_unnamed(cpu, 34);
  } else {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 29);
  }
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kWalkSpeed));
  if (left) {
    cpu_op_eor<16>(cpu, 0xFFFF);
    cpu_op_inc_a<16>(cpu);
  }
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
  cpu_op_sep<0x20>(cpu);
  cpu_op_lda_imm<8>(cpu, kFacingRight);
  if (left) {
    cpu_op_trb<8>(cpu, recomp_dp(cpu, kOamAttr));
  } else {
    cpu_op_tsb<8>(cpu, recomp_dp(cpu, kOamAttr));
  }
  cpu_op_set_carry(cpu, 1);
  return recomp_rts(cpu, frame, left ? 0x17A2 : 0x17B0);
}

// $16A1: LDA $40 / AND #4 / BEQ; LDA #$0A / STA $02 / STZ $03 / LDA #1 /
// STA $50 / RTS; STZ $50 / RTS (to $16B4, the fall start follows).
// Derived: every cycle count.
uint32_t down_held_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x16A1, 7, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHeld));
  cpu_op_and<8>(cpu, 0x04);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 9);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kStanceFlag));
    return recomp_rts(cpu, frame, 0x16B4);
  }
  recomp_block_unnamed(cpu, 19);
  cpu_op_lda_imm<8>(cpu, 0x0A);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
  cpu_op_lda_imm<8>(cpu, 1);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kStanceFlag));
  return recomp_rts(cpu, frame, 0x16B1);
}

// $1C5D: LDA $40 / CMP $41 / BEQ same; EOR $41 / AND #$0F / BEQ pressed;
// LDA $40 / AND #$0F / BEQ pressed; LDA #3 / RTS; pressed: LDA $42 /
// BEQ done; LDA #2; done: RTS; same: LDA #0 / RTS. Derived: every cycle count.
uint32_t classifier_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1C5D, 8, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHeld));
  cpu_op_cmp_mem<8>(cpu, recomp_dp(cpu, kPrevious));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 8);
    cpu_op_lda_imm<8>(cpu, 0x00);
    return recomp_rts(cpu, frame, 0x1C7B);
  }
  recomp_block_unnamed(cpu, 7);
  cpu_op_eor_mem<8>(cpu, recomp_dp(cpu, kPrevious));
  cpu_op_and<8>(cpu, 0x0F);
  if (!cpu->z) {
    recomp_block_unnamed(cpu, 7);
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kHeld));
    cpu_op_and<8>(cpu, 0x0F);
    if (!cpu->z) {
      recomp_block_unnamed(cpu, 8);
      cpu_op_lda_imm<8>(cpu, 0x03);
      return recomp_rts(cpu, frame, 0x1C71);
    }
  }
  recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, 5);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kPressed));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 2);
    cpu_op_lda_imm<8>(cpu, 0x02);
  }
  recomp_block_unnamed(cpu, 6);
  return recomp_rts(cpu, frame, 0x1C78);
}

// $170B: RTS.
uint32_t empty_state_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x170B, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x170B);
}

// A motion-command detector: its entry, its two offset tables (the first
// is also the base of the sequence records) and its five state bytes.
struct Detector {
  uint16_t entry, right_table, left_table;
  uint8_t state;
};

// entry: BIT $14 / BVC left; right: LDX $0A / LDY right,X / TYA / SEC /
// ADC progress / TAX / LDA $40 / AND #$0F / CMP right,X / BNE countdown;
// INC progress / LDA #$0A / STA timer / BRA check; left: the same with the
// left table, progress and timer, falling into check: LDA right,Y /
// CMP left progress / BEQ complete; CMP right progress / BNE countdown;
// complete: STZ both progresses / STA both timers / LDA #8 / STA armed /
// RTS; countdown: DEC timer / BPL; STZ timer / STZ progress, for each
// facing; DEC armed / BPL done; STZ armed; done: RTS. Entry + $66 is the
// last RTS. Derived: every cycle count.
template <const Detector &D>
uint32_t detector_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  const uint8_t right_progress = D.state, left_progress = D.state + 1, armed = D.state + 4;
  uint32_t r;
  if (recomp_block_yields(cpu, D.entry, 5, r)) return r;
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  const bool right = cpu->v;
  if (!right) recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, 27);
  const uint8_t progress = right ? right_progress : left_progress;
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kType));
  const uint32_t offsets = cpu_ea_abs(cpu, right ? D.right_table : D.left_table);
  cpu_op_ldy<8>(cpu, recomp_indexed_read_ea(cpu, offsets, cpu->X));
  cpu_op_tya(cpu);
  cpu_op_set_carry(cpu, 1);
  cpu_op_adc_mem<8>(cpu, recomp_dp(cpu, progress));
  cpu_op_tax(cpu);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHeld));
  cpu_op_and<8>(cpu, 0x0F);
  const uint32_t base = cpu_ea_abs(cpu, D.right_table);
  cpu_op_cmp_mem<8>(cpu, recomp_indexed_read_ea(cpu, base, cpu->X));
  bool complete = false;
  if (cpu->z) {
    recomp_block_unnamed(cpu, right ? 13 : 10);
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, progress));
    cpu_op_lda_imm<8>(cpu, 0x0A);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, uint8_t(progress + 2)));
    recomp_block_unnamed(cpu, 9);
    cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, base, cpu->Y));
    cpu_op_cmp_mem<8>(cpu, recomp_dp(cpu, left_progress));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      complete = true;
    } else {
      recomp_block_unnamed(cpu, 5);
      cpu_op_cmp_mem<8>(cpu, recomp_dp(cpu, right_progress));
      complete = cpu->z;
      if (!complete) recomp_charge_branch_taken(cpu);
    }
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (complete) {
    recomp_block_unnamed(cpu, 23);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, right_progress));
    cpu_op_stz<8>(cpu, recomp_dp(cpu, left_progress));
    cpu_op_sta<8>(cpu, recomp_dp(cpu, uint8_t(right_progress + 2)));
    cpu_op_sta<8>(cpu, recomp_dp(cpu, uint8_t(left_progress + 2)));
    cpu_op_lda_imm<8>(cpu, 0x08);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, armed));
    return recomp_rts(cpu, frame, uint16_t(D.entry + 0x4F));
  }
  for (const uint8_t facing_progress : {right_progress, left_progress}) {
    recomp_block_unnamed(cpu, 7);
    const uint8_t timer = uint8_t(facing_progress + 2);
    cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, timer));
    if (!cpu->n) {
      recomp_charge_branch_taken(cpu);
      continue;
    }
    recomp_block_unnamed(cpu, 6);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, timer));
    cpu_op_stz<8>(cpu, recomp_dp(cpu, facing_progress));
  }
  recomp_block_unnamed(cpu, 7);
  cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, armed));
  if (!cpu->n) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 3);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, armed));
  }
  recomp_block_unnamed(cpu, 6);
  return recomp_rts(cpu, frame, uint16_t(D.entry + 0x66));
}

constexpr Detector kCommand1 = {0x1958, 0x9570, 0x9575, 0x55};
constexpr Detector kCommand2 = {0x19C1, 0x957A, 0x957F, 0x5A};
constexpr Detector kCommand3 = {0x1A2A, 0x9584, 0x9589, 0x5F};

}  // namespace

uint32_t bank_C1_16A1_body(CpuState *cpu) { return down_held_body(cpu); }
uint32_t bank_C1_170B_body(CpuState *cpu) { return empty_state_body(cpu); }
uint32_t bank_C1_1785_body(CpuState *cpu) { return walk_input_body(cpu); }
uint32_t bank_C1_1958_body(CpuState *cpu) { return detector_body<kCommand1>(cpu); }
uint32_t bank_C1_19C1_body(CpuState *cpu) { return detector_body<kCommand2>(cpu); }
uint32_t bank_C1_1A2A_body(CpuState *cpu) { return detector_body<kCommand3>(cpu); }
uint32_t bank_C1_1C5D_body(CpuState *cpu) { return classifier_body(cpu); }
