// Bank $C2 spawning services for the object at the direct page: the part
// spawner ($33D9) puts a part from part_spawn_tables into the attack pool,
// the item drop ($36E5) puts an item into the main pool, 24 times in 64.
//
// Sure block starts: the entries, the calls' return points and the exits
// fixed by their stated RTS/RTL; the blocks between keep their watchdog and
// charge only. Every instruction and cycle total is derived from our
// reconstruction, which fills the stated spans exactly.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kX = 0x05, kY = 0x08, kType = 0x0A, kSubtype = 0x0B, kAttr = 0x14, kPartIndex = 0x40;
// part_spawn_tables, unscaled byte index into word tables, through data bank $80.
constexpr uint16_t kPartOffsetX = 0x990F, kPartOffsetY = 0x9915, kPartType = 0x992B;
constexpr uint16_t kChosenSubtype = 0x0000;  // dp_scratch, through the data bank

// A field of the new record at X (16-bit index).
uint32_t new_record(CpuState *cpu, uint8_t offset) { return cpu_ea_abs_indexed(cpu, offset, cpu->X); }

// LDA word / STA record,X twice: the caller's x and y words into the new record (16-bit A).
void copy_position_word(CpuState *cpu, uint8_t offset) {
  cpu_op_lda<16>(cpu, recomp_dp(cpu, offset));
  cpu_op_sta<16>(cpu, new_record(cpu, offset));
}

// $33D9: LDY $40 / JSL $C10826; $33DF: BNE full; INC $0000,X / type /
// oam_attr AND $C0 / BIT $14 / REP #$21 / LDA $990F,Y / BVC; EOR / INC;
// ADC $05 / STA $0005,X / LDA $9915,Y / CLC / ADC $08 / STA $0008,X;
// $340C: SEP #$30 / RTS.
uint32_t part_spawner_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x33D9, 11, r)) return r;
  cpu_op_ldy<8>(cpu, recomp_dp(cpu, kPartIndex));
  if (recomp_call_jsl(cpu, 0x33DB, kVariants_bank_C1_0826, 0xC10826, r)) return r;
  if (recomp_block_yields(cpu, 0x33DF, 2, r)) return r;
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 41);
    cpu_op_inc_mem<8>(cpu, new_record(cpu, 0x00));
    cpu_op_lda<8>(cpu, cpu_ea_abs_indexed(cpu, kPartType, cpu->Y));
    cpu_op_sta<8>(cpu, new_record(cpu, kType));
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kAttr));
    cpu_op_and<8>(cpu, 0xC0);
    cpu_op_sta<8>(cpu, new_record(cpu, kAttr));
    cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kAttr));
    cpu_op_rep<0x21>(cpu);
    cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, kPartOffsetX, cpu->Y));
    if (!cpu->v) {
      recomp_charge_branch_taken(cpu);
    } else {
      recomp_block_unnamed(cpu, 5);
      cpu_op_eor<16>(cpu, 0xFFFF);
      cpu_op_inc_a<16>(cpu);
    }
    recomp_block_unnamed(cpu, 28);
    cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kX));
    cpu_op_sta<16>(cpu, new_record(cpu, kX));
    cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, kPartOffsetY, cpu->Y));
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kY));
    cpu_op_sta<16>(cpu, new_record(cpu, kY));
  }
  if (recomp_block_yields(cpu, 0x340C, 9, r)) return r;  // derived: SEP #$30 before the RTS at $340E
  cpu_op_sep<0x30>(cpu);
  return recomp_rts(cpu, frame, 0x340E);
}

// $36E5: JSL $C101D3; $36E9: AND #$3F / CMP #$18 / BCS done; CMP #$10 /
// LDA #$81 / BCC keep; LDA #$80; keep: STA $0000 / JSL $C107F4 (at
// $36FA); $36FE: BNE done; INC $0000,X / type $16 / subtype / REP #$20 /
// x and y words; $371A: SEP #$30 / RTL.
uint32_t item_drop_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x36E5, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0x36E5, kVariants_bank_C1_01D3, 0xC101D3, r)) return r;
  if (recomp_block_yields(cpu, 0x36E9, 6, r)) return r;
  cpu_op_and<8>(cpu, 0x3F);
  cpu_op_cmp<8>(cpu, 0x18);
  bool spawn = !cpu->c;
  if (spawn) {
    recomp_block_unnamed(cpu, 6);
    cpu_op_cmp<8>(cpu, 0x10);
    cpu_op_lda_imm<8>(cpu, 0x81);
    if (!cpu->c) {
      recomp_charge_branch_taken(cpu);
    } else {
      recomp_block_unnamed(cpu, 2);
      cpu_op_lda_imm<8>(cpu, 0x80);
    }
    recomp_block_unnamed(cpu, 12);
    cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kChosenSubtype));
    if (recomp_call_jsl(cpu, 0x36FA, kVariants_bank_C1_07F4, 0xC107F4, r)) return r;
    if (recomp_block_yields(cpu, 0x36FE, 2, r)) return r;
    spawn = cpu->z;
  }
  if (spawn) {
    recomp_block_unnamed(cpu, 46);
    cpu_op_inc_mem<8>(cpu, new_record(cpu, 0x00));
    cpu_op_lda_imm<8>(cpu, 0x16);
    cpu_op_sta<8>(cpu, new_record(cpu, kType));
    cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kChosenSubtype));
    cpu_op_sta<8>(cpu, new_record(cpu, kSubtype));
    cpu_op_rep<0x20>(cpu);
    copy_position_word(cpu, kX);
    copy_position_word(cpu, kY);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x371A, 9, r)) return r;  // derived: SEP #$30 before the RTL at $371C
  cpu_op_sep<0x30>(cpu);
  return recomp_rtl(cpu, frame, 0x371C);
}

}  // namespace

uint32_t bank_C2_33D9_body(CpuState *cpu) { return part_spawner_body(cpu); }
uint32_t bank_C2_36E5_body(CpuState *cpu) { return item_drop_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_33D9, {0xC233DB, RecompSiteForm::kJsl, 0xC10826})
GAME_SITES(bank_C2_36E5, {0xC236E5, RecompSiteForm::kJsl, 0xC101D3}, {0xC236FA, RecompSiteForm::kJsl, 0xC107F4})
