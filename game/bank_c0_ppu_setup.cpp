// Bank $C0 picture set-up for interpreted code: the fixed background layout,
// the starting PPU shadows, the palette loader that fills cgram_shadow from
// bank $D6, and the start of the timed effect.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint16_t kBgModeShadow = 0x00C6;

// $1C2B: SEP #$30 / LDA #$09 / STA $00C6 / STA $2105 / then $51, $59, $09,
// $11 and $00 each by LDA # / STA to $2107, $2108, $2109, $210B, $210C / RTS.
uint32_t layout_body(CpuState *cpu) {
  struct RegisterWrite {
    uint16_t addr;
    uint8_t value;
  };
  constexpr RegisterWrite kVariants_bank_C0_1C2B[] = {{0x2107, 0x51}, {0x2108, 0x59}, {0x2109, 0x09}, {0x210B, 0x11}, {0x210C, 0x00}};
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1C2B, 49, r)) return r;
  cpu_op_sep<0x30>(cpu);
  cpu_op_lda_imm<8>(cpu, 0x09);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kBgModeShadow));
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, 0x2105));
  for (const RegisterWrite &w : kVariants_bank_C0_1C2B) {
    cpu_op_lda_imm<8>(cpu, w.value);
    cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, w.addr));
  }
  return recomp_rts(cpu, frame, 0x1C4E);  // derived: return site
}

// $1C4F: REP #$20 / STZ $AE..$B8 (words) / SEP #$30 / LDA #$09 / STA $C6 /
// STZ $C3, $C4, $C5, $C1, $C2, $BC, $BD / STZ $00BE, $00BF, $00C0 /
// LDA #$17 / STA $BA / STZ $BB / STZ $C8 / RTS.
uint32_t shadows_body(CpuState *cpu) {
  constexpr uint8_t kScrollWords[] = {0xAE, 0xB0, 0xB2, 0xB4, 0xB6, 0xB8};
  constexpr uint8_t kClearedBytes[] = {0xC3, 0xC4, 0xC5, 0xC1, 0xC2, 0xBC, 0xBD};
  constexpr uint16_t kClearedAbsolute[] = {0x00BE, 0x00BF, 0x00C0};
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1C4F, 85, r)) return r;
  cpu_op_rep<0x20>(cpu);
  for (const uint8_t word : kScrollWords) cpu_op_stz<16>(cpu, recomp_dp(cpu, word));
  cpu_op_sep<0x30>(cpu);
  cpu_op_lda_imm<8>(cpu, 0x09);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, uint8_t(kBgModeShadow)));
  for (const uint8_t byte : kClearedBytes) cpu_op_stz<8>(cpu, recomp_dp(cpu, byte));
  for (const uint16_t addr : kClearedAbsolute) cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, addr));
  cpu_op_lda_imm<8>(cpu, 0x17);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, 0xBA));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, 0xBB));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, 0xC8));
  return recomp_rts(cpu, frame, 0x1C82);  // derived: return site
}

// The loader's scratch on the direct page at 0.
constexpr uint8_t kColourOffset = 0x00, kCommand = 0x10, kSource = 0x14, kSourceBank = 0x16, kDest = 0x18;
constexpr uint16_t kPaletteSetTable = 0x8312, kPaletteDirty = 0x00C9;

// INC $10 on the 16-bit command pointer.
void advance_command(CpuState *cpu) { cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kCommand)); }

// LDA ($10): the command's next byte or word.
void load_command(CpuState *cpu) { cpu_op_lda(cpu, recomp_dp_indirect(cpu, kCommand)); }

// $23DB: PHP / PHD / PEA $0000 / PLD / STZ $00 / STZ $01 / BRA $23F1.
// $23F1: REP #$30 / ASL $00 / AND #$00FF / ASL A / TAY / LDA $8312,Y /
// STA $10 / LDA #$00D6 / STA $16 / LDA #$0001 / TSB $00C9.
// $240A: SEP #$20 / LDA ($10) / BEQ $243B. $2410: REP #$20 / AND #$00FF /
// DEC A / ASL A / TAY / INC $10 / LDA ($10) / STA $14 / INC $10 / INC $10 /
// LDA ($10) / AND #$00FF / ASL A / ADC #$0300 / ADC $00 / STA $18 / INC $10.
// $2431: LDA [$14],Y / STA ($18),Y / DEY / DEY / BPL $2431. $2439: BRA $240A.
// $243B: PLD / PLP / RTL.
uint32_t palette_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x23DB, 26, r)) return r;
  cpu_op_php(cpu);
  cpu_op_phd(cpu);
  cpu_op_push16(cpu, 0x0000);
  cpu_op_pld(cpu);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kColourOffset));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kColourOffset + 1));
  if (recomp_block_yields(cpu, 0x23F1, 45, r)) return r;
  cpu_op_rep<0x30>(cpu);
  cpu_op_asl_mem<16>(cpu, recomp_dp(cpu, kColourOffset));
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_asl_a<16>(cpu);
  cpu_op_tay<16>(cpu);
  cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kPaletteSetTable), cpu->Y));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kCommand));
  cpu_op_lda_imm<16>(cpu, 0x00D6);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kSourceBank));
  cpu_op_lda_imm<16>(cpu, 0x0001);
  cpu_op_tsb<16>(cpu, cpu_ea_abs(cpu, kPaletteDirty));
  for (;;) {
    if (recomp_block_yields(cpu, 0x240A, 10, r)) return r;
    cpu_op_sep<0x20>(cpu);
    load_command(cpu);
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      break;
    }
    if (recomp_block_yields(cpu, 0x2410, 72, r)) return r;
    cpu_op_rep<0x20>(cpu);
    cpu_op_and<16>(cpu, 0x00FF);
    cpu_op_dec_a<16>(cpu);
    cpu_op_asl_a<16>(cpu);
    cpu_op_tay<16>(cpu);
    advance_command(cpu);
    load_command(cpu);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kSource));
    advance_command(cpu);
    advance_command(cpu);
    load_command(cpu);
    cpu_op_and<16>(cpu, 0x00FF);
    cpu_op_asl_a<16>(cpu);
    cpu_op_adc<16>(cpu, 0x0300);
    cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kColourOffset));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kDest));
    advance_command(cpu);
    for (;;) {
      if (recomp_block_yields(cpu, 0x2431, 20, r)) return r;
      cpu_op_lda<16>(cpu, recomp_dp_long_y(cpu, kSource));
      cpu_op_sta<16>(cpu, recomp_dp_indirect_y_write(cpu, kDest));
      cpu_op_step_index<16>(cpu, cpu->Y, -1);
      cpu_op_step_index<16>(cpu, cpu->Y, -1);
      if (cpu->n) break;
      recomp_charge_branch_taken(cpu);
    }
    if (recomp_block_yields(cpu, 0x2439, 3, r)) return r;
  }
  if (recomp_block_yields(cpu, 0x243B, 15, r)) return r;
  cpu_op_pld(cpu);
  cpu_op_plp(cpu);
  return recomp_rtl(cpu, frame, 0x243D);  // derived: return site
}

// $63FD: SEP #$30 / STA $1ECE / LDA #$01 / STA $1ED7 / STX $1ECF / RTL,
// after the block's preamble.
uint32_t timed_effect_start(CpuState *cpu, const RecompFrame &frame) {
  cpu_op_sep<0x30>(cpu);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, 0x1ECE));
  cpu_op_lda_imm<8>(cpu, 0x01);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, 0x1ED7));
  cpu_op_stx<8>(cpu, cpu_ea_abs(cpu, 0x1ECF));
  return recomp_rtl(cpu, frame, 0x640A);
}

uint32_t timed_effect_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x63FD, 23, r)) return r;
  return timed_effect_start(cpu, frame);
}

// $63F7: SEP #$30 / LDA #$3C / LDX #$02, on into $63FD.
uint32_t timed_effect_default_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x63F7, 30, r)) return r;
  cpu_op_sep<0x30>(cpu);
  cpu_op_lda_imm<8>(cpu, 0x3C);
  cpu_op_set_index<8>(cpu, cpu->X, 0x02);
  return timed_effect_start(cpu, frame);
}

}  // namespace

uint32_t bank_C0_1C2B_body(CpuState *cpu) { return layout_body(cpu); }
uint32_t bank_C0_1C4F_body(CpuState *cpu) { return shadows_body(cpu); }
uint32_t bank_C0_23DB_body(CpuState *cpu) { return palette_body(cpu); }
uint32_t bank_C0_63F7_body(CpuState *cpu) { return timed_effect_default_body(cpu); }
uint32_t bank_C0_63FD_body(CpuState *cpu) { return timed_effect_body(cpu); }

