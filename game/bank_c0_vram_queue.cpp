// Bank $C0 VRAM transfer queue: transfer lists and object frame graphics
// recorded in vram_queue for the interpreted uploader, split at the end of a
// source bank.
#include <initializer_list>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// The pending transfer and scratch, direct page 0.
constexpr uint8_t kCount = 0x00, kBeyond = 0x02, kHalfFirst = 0x04, kFrameBase = 0x06, kList = 0x10,
                  kSource = 0x14, kSourceBank = 0x16, kVramAddr = 0x18;
constexpr uint8_t kQueueEnd = 0xCB, kUploadCount = 0xD0;
constexpr uint16_t kQueue = 0x0500, kListTable = 0xB530;
constexpr uint8_t kAnimSet = 0x12, kFrame = 0x13, kOamAttr = 0x14, kTileBase = 0x15, kFrameGfxTable = 0x21;

void store_entry_word(CpuState *cpu, uint8_t from, uint16_t field) {
  cpu_op_lda(cpu, recomp_dp(cpu, from));
  cpu_op_sta(cpu, cpu_ea_abs_indexed(cpu, kQueue + field, cpu->X));
}

// X = X + 8 in the 8-bit index: TXA / CLC / ADC #8 / TAX.
void next_entry(CpuState *cpu) {
  cpu_op_txa<8>(cpu);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<8>(cpu, 8);
  cpu_op_tax<8>(cpu);
}

// The pending transfer written as the entry at X: +1, +3, +5 (16-bit),
// SEP #$20, +7, LDA #$80 / STA +0, then X advanced.
void write_entry(CpuState *cpu) {
  store_entry_word(cpu, kVramAddr, 1);
  store_entry_word(cpu, kCount, 3);
  store_entry_word(cpu, kSource, 5);
  cpu_op_sep<0x20>(cpu);
  store_entry_word(cpu, kSourceBank, 7);
  cpu_op_lda_imm<8>(cpu, 0x80);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kQueue, cpu->X));
  next_entry(cpu);
}

// LDA ($10),Y in the accumulator's width: the list's next byte or word.
void load_list(CpuState *cpu) {
  cpu_op_lda(cpu, recomp_dp_indirect_y_read(cpu, kList));
}

void load_list_to(CpuState *cpu, uint8_t to) {
  load_list(cpu);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, to));
}

// $1D99: CLC / LDA $00 / ADC $14 / BCC $1DD8; $1DA0: BEQ $1DD8; $1DA2: the
// split (first part as the entry at X, the pending transfer becomes the
// rest); $1DD8: RTS.
uint32_t split_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1D99, 12, r)) return r;
  cpu_op_set_carry(cpu, 0);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kCount));
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kSource));
  bool split = cpu->c;
  if (split) {
    if (recomp_block_yields(cpu, 0x1DA0, 2, r)) return r;
    split = !cpu->z;
  }
  if (!split) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x1DA2, 100, r)) return r;
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kBeyond));
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kCount));
    cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kBeyond));
    cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, kQueue + 3, cpu->X));
    cpu_op_lsr_a<16>(cpu);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kHalfFirst));
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kBeyond));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kCount));
    store_entry_word(cpu, kVramAddr, 1);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kHalfFirst));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kVramAddr));
    store_entry_word(cpu, kSource, 5);
    cpu_op_stz<16>(cpu, recomp_dp(cpu, kSource));
    cpu_op_sep<0x20>(cpu);
    store_entry_word(cpu, kSourceBank, 7);
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kSourceBank));
    cpu_op_lda_imm<8>(cpu, 0x80);
    cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kQueue, cpu->X));
    next_entry(cpu);
    cpu_op_rep<0x20>(cpu);
  }
  if (recomp_block_yields(cpu, 0x1DD8, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x1DD8);
}

// $1C9C: PHP / PHD / REP #$30 / LDA #0 / TCD / LDA $B530,Y / STA $10 /
// SEP #$10 / LDY #0 / LDX $CB; $1CAF: LDA ($10),Y / BIT #1 / BNE $1CF2;
// $1CB6: the transfer's words into the pending transfer / JSR $1D99;
// $1CCE: the entry / REP #$20 / BRA $1CAF; $1CF2: STX $CB / PLD / PLP / RTS.
uint32_t list_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1C9C, 33, r)) return r;
  cpu_op_php(cpu);
  cpu_op_phd(cpu);
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0000);
  cpu_op_tcd(cpu);
  cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kListTable), cpu->Y));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kList));
  cpu_op_sep<0x10>(cpu);
  cpu_op_set_index<8>(cpu, cpu->Y, 0);
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kQueueEnd));
  for (;;) {
    if (recomp_block_yields(cpu, 0x1CAF, 11, r)) return r;
    load_list(cpu);
    cpu_op_bit_imm<16>(cpu, 0x0001);
    if (!cpu->z) break;
    if (recomp_block_yields(cpu, 0x1CB6, 54, r)) return r;
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kCount));
    for (const uint8_t to : {kVramAddr, kSource, kSourceBank}) {
      cpu_op_step_index<8>(cpu, cpu->Y, 1);
      cpu_op_step_index<8>(cpu, cpu->Y, 1);
      load_list_to(cpu, to);
    }
    cpu_op_step_index<8>(cpu, cpu->Y, 1);
    if (recomp_call_jsr(cpu, 0x1CCB, kVariants_bank_C0_1D99, 0x1D99, r)) return r;  // derived: call site
    if (recomp_block_yields(cpu, 0x1CCE, 62, r)) return r;
    write_entry(cpu);
    cpu_op_rep<0x20>(cpu);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x1CF2, 18, r)) return r;
  cpu_op_stx<8>(cpu, recomp_dp(cpu, kQueueEnd));
  cpu_op_pld(cpu);
  cpu_op_plp(cpu);
  return recomp_rts(cpu, frame, 0x1CF6);  // derived: return site
}

// $1CF7: SEP #$30 / LDA $12 / BMI $1CFE; $1CFD: RTL. $1CFE: the request
// cleared, DB = $81, the tile offset and the VRAM base ($1D1D: the $7000
// one); $1D20: the frame's list, D = 0, X = vram_queue_end, Y = 0; $1D41:
// LDA ($10),Y / BEQ $1D91; $1D45: the entry's fields / JSR $1D99; $1D6A:
// the entry, LDA ($10),Y / BMI $1D91; $1D8E: INY / BRA $1D41; $1D91:
// STX $00CB / INC $D0 / PLD / PLB / RTL.
uint32_t frame_upload_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1CF7, 8, r)) return r;
  cpu_op_sep<0x30>(cpu);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kAnimSet));
  if (!cpu->n) {
    if (recomp_block_yields(cpu, 0x1CFD, 6, r)) return r;
    return recomp_rtl(cpu, frame, 0x1CFD);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x1CFE, 51, r)) return r;
  cpu_op_and<8>(cpu, 0x7F);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kAnimSet));
  cpu_op_phb(cpu);
  cpu_op_lda_imm<8>(cpu, 0x81);
  cpu_op_pha<8>(cpu);
  cpu_op_plb(cpu);
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kTileBase));
  cpu_op_and<16>(cpu, 0x00FF);
  for (int i = 0; i < 4; ++i) cpu_op_asl_a<16>(cpu);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kCount));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_lsr_a<16>(cpu);
  cpu_op_lda_imm<16>(cpu, 0x6000);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x1D1D, 3, r)) return r;
    cpu_op_lda_imm<16>(cpu, 0x7000);
  }
  if (recomp_block_yields(cpu, 0x1D20, 55, r)) return r;
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, cpu_ea_abs(cpu, kCount));
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kFrameBase));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kFrame));
  cpu_op_and<16>(cpu, 0x007F);
  cpu_op_asl_a<16>(cpu);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kFrameGfxTable));
  cpu_op_tax<16>(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, 0x0000, cpu->X));
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kList));
  cpu_op_phd(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0000);
  cpu_op_tcd(cpu);
  cpu_op_sep<0x30>(cpu);
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kQueueEnd));
  cpu_op_set_index<8>(cpu, cpu->Y, 0);
  for (;;) {
    if (recomp_block_yields(cpu, 0x1D41, 7, r)) return r;
    load_list(cpu);
    if (cpu->z) break;
    if (recomp_block_yields(cpu, 0x1D45, 74, r)) return r;
    cpu_op_rep<0x20>(cpu);
    cpu_op_and<16>(cpu, 0x00FF);
    for (int i = 0; i < 4; ++i) cpu_op_asl_a<16>(cpu);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kCount));
    cpu_op_step_index<8>(cpu, cpu->Y, 1);
    load_list_to(cpu, kSource);
    cpu_op_step_index<8>(cpu, cpu->Y, 1);
    cpu_op_step_index<8>(cpu, cpu->Y, 1);
    load_list_to(cpu, kSourceBank);
    cpu_op_step_index<8>(cpu, cpu->Y, 1);
    load_list(cpu);
    cpu_op_and<16>(cpu, 0x007F);
    cpu_op_xba(cpu);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kFrameBase));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kVramAddr));
    if (recomp_call_jsr(cpu, 0x1D67, kVariants_bank_C0_1D99, 0x1D99, r)) return r;  // derived: call site
    if (recomp_block_yields(cpu, 0x1D6A, 63, r)) return r;
    write_entry(cpu);
    load_list(cpu);
    if (cpu->n) break;
    if (recomp_block_yields(cpu, 0x1D8E, 5, r)) return r;
    cpu_op_step_index<8>(cpu, cpu->Y, 1);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x1D91, 24, r)) return r;
  cpu_op_stx<8>(cpu, cpu_ea_abs(cpu, kQueueEnd));
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kUploadCount));
  cpu_op_pld(cpu);
  cpu_op_plb(cpu);
  return recomp_rtl(cpu, frame, 0x1D98);  // derived: return site
}

}  // namespace

uint32_t bank_C0_1C9C_body(CpuState *cpu) { return list_body(cpu); }
uint32_t bank_C0_1CF7_body(CpuState *cpu) { return frame_upload_body(cpu); }
uint32_t bank_C0_1D99_body(CpuState *cpu) { return split_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C0_1C9C, {0xC01CCB, RecompSiteForm::kJsr, 0xC01D99})
GAME_SITES(bank_C0_1CF7, {0xC01D67, RecompSiteForm::kJsr, 0xC01D99})
