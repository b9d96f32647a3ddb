// Bank $C1 object movers: 24-bit fixed-point steps of X by x_speed and of Y
// by y_speed, after the speed changes by gravity and x_accel.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kXFrac = 0x04, kXHigh = 0x06, kYFrac = 0x07, kYHigh = 0x09, kXSpeed = 0x1A, kXSpeedHigh = 0x1B,
                  kYSpeed = 0x1C, kYSpeedHigh = 0x1D, kGravity = 0x1E, kXAccel = 0x1F;
constexpr uint16_t kSignByte = 0x0000;  // in the data bank

// LDA #$00 / BIT high: A's low byte becomes the speed's sign, after the
// branch over the DEC A at sign_block.
bool speed_negative(CpuState *cpu, uint8_t high) {
  cpu_op_lda_imm<8>(cpu, 0x00);
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, high));
  return cpu->n;
}

// SEP #$20 / STZ sign / BIT $1D: whether y_speed is negative (the sign byte
// then goes to $FF at its own block).
bool y_sign_cleared(CpuState *cpu) {
  cpu_op_sep<0x20>(cpu);
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kSignByte));
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kYSpeedHigh));
  return cpu->n;
}

// SEC / LDA $07 / SBC $1C / STA $07, with the accumulator 16-bit.
void y_word_step(CpuState *cpu) {
  cpu_op_set_carry(cpu, 1);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kYFrac));
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kYSpeed));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kYFrac));
}

// From the BPL over DEC $0000 at sign_block: the sign byte, then
// LDA $09 / SBC $0000 / STA $09 / PLP / RTL at last_block.
uint32_t y_high_step(CpuState *cpu, const RecompFrame &frame, bool negative, uint16_t sign_block,
                     uint16_t last_block) {
  uint32_t r;
  if (negative) {
    if (recomp_block_yields(cpu, sign_block, 6, r)) return r;
    cpu_op_dec_mem<8>(cpu, cpu_ea_abs(cpu, kSignByte));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, last_block, 20, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kYHigh));
  cpu_op_sbc_mem<8>(cpu, cpu_ea_abs(cpu, kSignByte));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kYHigh));
  cpu_op_plp(cpu);
  return recomp_rtl(cpu, frame, last_block + 8);  // derived: return site
}

// $01ED: PHP / REP #$20 / CLC / LDA $1A / ADC $04 / STA $04 / SEP #$20 /
// LDA #0 / BIT $1B / BPL; $01FF: DEC A; $0200: ADC $06 / STA $06 / PLP / RTL.
uint32_t move_x_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x01ED, 30, r)) return r;
  cpu_op_php(cpu);
  cpu_op_rep<0x20>(cpu);
  cpu_op_set_carry(cpu, 0);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kXSpeed));
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kXFrac));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXFrac));
  cpu_op_sep<0x20>(cpu);
  if (speed_negative(cpu, kXSpeedHigh)) {
    if (recomp_block_yields(cpu, 0x01FF, 2, r)) return r;
    cpu_op_dec_a<8>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x0200, 16, r)) return r;
  cpu_op_adc_mem<8>(cpu, recomp_dp(cpu, kXHigh));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kXHigh));
  cpu_op_plp(cpu);
  return recomp_rtl(cpu, frame, 0x0205);  // derived: return site
}

// $0206: PHP / REP #$20 / SEC / LDA $07 / SBC $1C / STA $07 / SEP #$20 /
// STZ $0000 / BIT $1D / BPL; $0219: DEC $0000; $021C: the high byte.
uint32_t move_y_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0206, 32, r)) return r;
  cpu_op_php(cpu);
  cpu_op_rep<0x20>(cpu);
  y_word_step(cpu);
  return y_high_step(cpu, frame, y_sign_cleared(cpu), 0x0219, 0x021C);
}

// $0266 on, with the accumulator 16-bit and the carry clear: LDA $04 /
// ADC $1A / STA $04 / SEP #$20 / LDA #0 / BIT $1B / BPL; $0274: DEC A;
// $0275: ADC $06 / STA $06 / REP #$20 / the Y word / STZ, BIT / BPL;
// $028B: DEC $0000; $028E: the Y high byte and the return. The caller's
// block holds the part before the BPL.
uint32_t move_both_from_0266(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kXFrac));
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kXSpeed));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXFrac));
  cpu_op_sep<0x20>(cpu);
  if (speed_negative(cpu, kXSpeedHigh)) {
    if (recomp_block_yields(cpu, 0x0274, 2, r)) return r;
    cpu_op_dec_a<8>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x0275, 35, r)) return r;
  cpu_op_adc_mem<8>(cpu, recomp_dp(cpu, kXHigh));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kXHigh));
  cpu_op_rep<0x20>(cpu);
  y_word_step(cpu);
  return y_high_step(cpu, frame, y_sign_cleared(cpu), 0x028B, 0x028E);
}

// $0263: PHP / REP #$21, then both axes.
uint32_t move_both_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0263, 28, r)) return r;
  cpu_op_php(cpu);
  cpu_op_rep<0x21>(cpu);
  return move_both_from_0266(cpu, frame);
}

// LDA $1E / AND #$00FF, negated with EOR #$FFFF / INC A when pulling up.
void gravity_word(CpuState *cpu, bool negate) {
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kGravity));
  cpu_op_and<16>(cpu, 0x00FF);
  if (!negate) return;
  cpu_op_eor<16>(cpu, 0xFFFF);
  cpu_op_inc_a<16>(cpu);
}

// CLC / ADC $1C / STA $1C / CLC / BRA $0266, then the block at $0266.
uint32_t add_to_y_speed_and_move(CpuState *cpu, const RecompFrame &frame) {
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kYSpeed));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kYSpeed));
  cpu_op_set_carry(cpu, 0);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0266, 22, r)) return r;
  return move_both_from_0266(cpu, frame);
}

// $023F: PHP / REP #$20 / y_speed -= gravity, then both axes.
uint32_t rise_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x023F, 33, r)) return r;
  cpu_op_php(cpu);
  cpu_op_rep<0x20>(cpu);
  gravity_word(cpu, true);
  return add_to_y_speed_and_move(cpu, frame);
}

// $0253: PHP / REP #$20 / y_speed += gravity, then both axes.
uint32_t sink_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0253, 28, r)) return r;
  cpu_op_php(cpu);
  cpu_op_rep<0x20>(cpu);
  gravity_word(cpu, false);
  return add_to_y_speed_and_move(cpu, frame);
}

// $0225: PHP / REP #$21 / LDA $1A / ADC $1F / STA $1A, then as $023F.
uint32_t accelerate_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0225, 45, r)) return r;
  cpu_op_php(cpu);
  cpu_op_rep<0x21>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kXSpeed));
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kXAccel));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
  gravity_word(cpu, true);
  return add_to_y_speed_and_move(cpu, frame);
}

}  // namespace

uint32_t bank_C1_01ED_body(CpuState *cpu) { return move_x_body(cpu); }
uint32_t bank_C1_0206_body(CpuState *cpu) { return move_y_body(cpu); }
uint32_t bank_C1_0225_body(CpuState *cpu) { return accelerate_body(cpu); }
uint32_t bank_C1_023F_body(CpuState *cpu) { return rise_body(cpu); }
uint32_t bank_C1_0253_body(CpuState *cpu) { return sink_body(cpu); }
uint32_t bank_C1_0263_body(CpuState *cpu) { return move_both_body(cpu); }
