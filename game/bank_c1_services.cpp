// Bank $C1 small services: the random generator, the off-screen test, the
// input query and the 16-step cycle.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint16_t kRandomSeed = 0x00F5, kRandomSeedHigh = 0x00F6;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8;
constexpr uint16_t kButtonsHeld = 0x0C40, kButtonsPrevious = 0x0C41, kButtonsPressed = 0x0C42;
constexpr uint16_t kCycleTable = 0xB520;
constexpr uint8_t kX = 0x05, kY = 0x08, kCycleValue = 0x18, kCycleIndex = 0x38;

// $01D3: PHP / REP #$20 / LDA $00F5 / ASL A / CLC / ADC $00F5 / SEP #$20 /
// XBA / STA $00F6 / CLC / ADC $00F5 / STA $00F5 / PLP / RTL.
uint32_t random_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x01D3, 50, r)) return r;
  cpu_op_php(cpu);
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kRandomSeed));
  cpu_op_asl_a<16>(cpu);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, cpu_ea_abs(cpu, kRandomSeed));
  cpu_op_sep<0x20>(cpu);
  cpu_op_xba(cpu);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kRandomSeedHigh));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<8>(cpu, cpu_ea_abs(cpu, kRandomSeed));
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kRandomSeed));
  cpu_op_plp(cpu);
  return recomp_rtl(cpu, frame, 0x01EC);  // derived: return site
}

// LDA pos / SEC / SBC camera / CLC / ADC #72 / CMP #400: carry set when outside.
void screen_window(CpuState *cpu, uint8_t position, uint16_t camera) {
  cpu_op_lda<16>(cpu, recomp_dp(cpu, position));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, cpu_ea_abs(cpu, camera));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, 72);
  cpu_op_cmp<16>(cpu, 400);
}

// $00FE: REP #$20 / X window / BCS $011C; $010F: Y window; $011C: SEP #$20 / RTL.
uint32_t off_screen_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x00FE, 24, r)) return r;
  cpu_op_rep<0x20>(cpu);
  screen_window(cpu, kX, kCameraX);
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x010F, 19, r)) return r;
    screen_window(cpu, kY, kCameraY);
  }
  if (recomp_block_yields(cpu, 0x011C, 9, r)) return r;
  cpu_op_sep<0x20>(cpu);
  return recomp_rtl(cpu, frame, 0x011E);  // derived: return site
}

// $0788: SEP #$20 / LDA held / EOR previous / BEQ $07A7; $0792: AND #$0F /
// BEQ $07A0; $0796: LDA held / AND #$0F / BNE $07A0; $079D: LDA #2 / RTL;
// $07A0: LDA pressed / BEQ $07A7; $07A5: LDA #1; $07A7: RTL.
uint32_t input_query_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0788, 13, r)) return r;
  cpu_op_sep<0x20>(cpu);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kButtonsHeld));
  cpu_op_eor_mem<8>(cpu, cpu_ea_abs(cpu, kButtonsPrevious));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    goto answer;
  }
  if (recomp_block_yields(cpu, 0x0792, 4, r)) return r;
  cpu_op_and<8>(cpu, 0x0F);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    goto pressed;
  }
  if (recomp_block_yields(cpu, 0x0796, 8, r)) return r;
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kButtonsHeld));
  cpu_op_and<8>(cpu, 0x0F);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    goto pressed;
  }
  if (recomp_block_yields(cpu, 0x079D, 8, r)) return r;
  cpu_op_lda_imm<8>(cpu, 2);
  return recomp_rtl(cpu, frame, 0x079F);  // derived: return site
pressed:
  if (recomp_block_yields(cpu, 0x07A0, 6, r)) return r;
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kButtonsPressed));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    goto answer;
  }
  if (recomp_block_yields(cpu, 0x07A5, 2, r)) return r;
  cpu_op_lda_imm<8>(cpu, 1);
answer:
  if (recomp_block_yields(cpu, 0x07A7, 6, r)) return r;
  return recomp_rtl(cpu, frame, 0x07A7);
}

// $0000: LDA $38 / INC A / AND #$0F / STA $38 / TAX / LDA $B520,X / STA $18 / RTL.
uint32_t cycle_step_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0000, 25, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kCycleIndex));
  cpu_op_inc_a<8>(cpu);
  cpu_op_and<8>(cpu, 0x0F);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kCycleIndex));
  cpu_op_tax<8>(cpu);
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kCycleTable), cpu->X));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kCycleValue));
  return recomp_rtl(cpu, frame, 0x000D);  // derived: return site
}

}  // namespace

uint32_t bank_C1_0000_body(CpuState *cpu) { return cycle_step_body(cpu); }
uint32_t bank_C1_00FE_body(CpuState *cpu) { return off_screen_body(cpu); }
uint32_t bank_C1_01D3_body(CpuState *cpu) { return random_body(cpu); }
uint32_t bank_C1_0788_body(CpuState *cpu) { return input_query_body(cpu); }
