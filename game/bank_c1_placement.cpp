// Bank $C1: the object-placement build. An area's list of 7-byte records
// becomes the placement table at $7E:F500 with its column index, and the
// records grouped by band of the second coordinate.
#include <initializer_list>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// dp_scratch words of the build (D = 0).
constexpr uint8_t kColumns = 0x00, kRecord = 0x02, kPlaced = 0x04, kScanIndex = 0x06, kPasses = 0x08,
                  kLaterCoord = 0x0A, kBandLast = 0x0C, kCompares = 0x0E, kList = 0x10, kTable = 0x14,
                  kLength = 0x18, kLaterEntry = 0x28, kEarlierEntry = 0x2A;
constexpr uint16_t kAreaIndex = 0x0B73, kListTable = 0x98E1;
constexpr uint32_t kPlacementTable = 0x7EF500, kColumnIndex = 0x7EF000;
// In bank $7E, the data bank of the band grouping.
constexpr uint16_t kOrder = 0xF200, kBandStart = 0xF300;
constexpr uint16_t kTableAddress = 0xF500;

void load_list(CpuState *cpu) { cpu_op_lda(cpu, recomp_dp_indirect_y_read(cpu, kList)); }

// $1CA8: PHP / REP #$30 / LDA #$F000 / STA $2181 / SEP #$20 / STZ $2183 /
// LDX #$0500; $1CB9: STZ $2180 / DEX / BNE $1CB9; $1CBF: PLP / RTS.
uint32_t clear_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1CA8, 24, r)) return r;  // derived: cycles
  cpu_op_php(cpu);
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda_imm<16>(cpu, 0xF000);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, 0x2181));
  cpu_op_sep<0x20>(cpu);
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, 0x2183));
  cpu_op_set_index<16>(cpu, cpu->X, 0x0500);
  for (;;) {
    if (recomp_block_yields(cpu, 0x1CB9, 8, r)) return r;
    cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, 0x2180));
    cpu_op_step_index<16>(cpu, cpu->X, -1);
    if (cpu->z) break;
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x1CBF, 10, r)) return r;  // derived: block start and cycles
  cpu_op_plp(cpu);
  return recomp_rts(cpu, frame, 0x1CC0);  // derived: return site
}

// $1CC1: PHD / PHB / JSR $1CA8; $1CC6: PEA $0000 / PLD / LDA #$81 / PHA /
// PLB / LDA $0B73 / ASL / TAX / REP #$30 / LDA $98E1,X / STA $10 / STZ $00 /
// LDX #0 / TXY; $1CE0: SEP #$20 / LDA ($10),Y / BMI $1D1B; $1CE6: the
// record's first five bytes / JSR $1D3B; $1D0A: its last word / X += 8 /
// BRA $1CE0; $1D1B: STX $18 and the column fill from $1D28 / JSR $1D5E;
// $1D36: SEP #$30 / PLB / PLD / RTL.
uint32_t build_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1CC1, 13, r)) return r;  // derived: cycles
  cpu_op_phd(cpu);
  cpu_op_phb(cpu);
  if (recomp_call_jsr(cpu, 0x1CC3, kVariants_bank_C1_1CA8, 0x1CA8, r)) return r;
  if (recomp_block_yields(cpu, 0x1CC6, 49, r)) return r;  // derived: block start and cycles
  cpu_op_push16(cpu, 0x0000);
  cpu_op_pld(cpu);
  cpu_op_lda_imm<8>(cpu, 0x81);
  cpu_op_pha<8>(cpu);
  cpu_op_plb(cpu);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kAreaIndex));
  cpu_op_asl_a<8>(cpu);
  cpu_op_tax<8>(cpu);
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kListTable), cpu->X));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kList));
  cpu_op_stz<16>(cpu, recomp_dp(cpu, kColumns));
  cpu_op_set_index<16>(cpu, cpu->X, 0);
  cpu_op_txy<16>(cpu);
  for (;;) {
    if (recomp_block_yields(cpu, 0x1CE0, 11, r)) return r;
    cpu_op_sep<0x20>(cpu);
    load_list(cpu);
    if (cpu->n) break;
    if (recomp_block_yields(cpu, 0x1CE6, 62, r)) return r;  // derived: block start and cycles
    cpu_op_step_index<16>(cpu, cpu->Y, 1);
    cpu_op_sta<8>(cpu, cpu_ea_long_indexed(kPlacementTable + 1, cpu->X));
    cpu_op_lda_imm<8>(cpu, 0x00);
    cpu_op_sta<8>(cpu, cpu_ea_long_indexed(kPlacementTable, cpu->X));
    for (const uint32_t to : {kPlacementTable + 2, kPlacementTable + 3}) {
      load_list(cpu);
      cpu_op_sta<8>(cpu, cpu_ea_long_indexed(to, cpu->X));
      cpu_op_step_index<16>(cpu, cpu->Y, 1);
    }
    cpu_op_rep<0x21>(cpu);
    load_list(cpu);
    cpu_op_sta<16>(cpu, cpu_ea_long_indexed(kPlacementTable + 4, cpu->X));
    if (recomp_call_jsr(cpu, 0x1D07, kVariants_bank_C1_1D3B, 0x1D3B, r)) return r;
    if (recomp_block_yields(cpu, 0x1D0A, 31, r)) return r;  // derived: block start and cycles
    cpu_op_step_index<16>(cpu, cpu->Y, 2);
    load_list(cpu);
    cpu_op_sta<16>(cpu, cpu_ea_long_indexed(kPlacementTable + 6, cpu->X));
    cpu_op_step_index<16>(cpu, cpu->Y, 2);
    cpu_op_txa<16>(cpu);
    cpu_op_adc<16>(cpu, 0x0008);
    cpu_op_tax<16>(cpu);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x1D1B, 22, r)) return r;  // derived: block start and cycles
  cpu_op_rep<0x20>(cpu);
  cpu_op_stx<16>(cpu, recomp_dp(cpu, kLength));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kColumns));
  cpu_op_asl_a<16>(cpu);
  cpu_op_tax<16>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kLength));
  cpu_op_adc<16>(cpu, kTableAddress);
  for (;;) {
    if (recomp_block_yields(cpu, 0x1D28, 15, r)) return r;
    cpu_op_sta<16>(cpu, cpu_ea_long_indexed(kColumnIndex, cpu->X));
    cpu_op_step_index<16>(cpu, cpu->X, 2);
    cpu_op_cpx<16>(cpu, 0x0200);
    if (cpu->c) break;
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x1D33, 6, r)) return r;  // derived: cycles
  if (recomp_call_jsr(cpu, 0x1D33, kVariants_bank_C1_1D5E, 0x1D5E, r)) return r;
  if (recomp_block_yields(cpu, 0x1D36, 18, r)) return r;  // derived: block start and cycles
  cpu_op_sep<0x30>(cpu);
  cpu_op_plb(cpu);
  cpu_op_pld(cpu);
  return recomp_rtl(cpu, frame, 0x1D3A);  // derived: return site
}

// $1D3B: PHY / STX $02 / LSR x5 / TAY; $1D44: CPY $00 / BCC $1D5A; $1D48:
// entry $00 = $F500 + word $02 / INC $00 / BRA $1D44; $1D5A: LDX $02 / PLY / RTS.
uint32_t column_step_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1D3B, 20, r)) return r;  // derived: cycles
  cpu_op_phy<16>(cpu);
  cpu_op_stx<16>(cpu, recomp_dp(cpu, kRecord));
  for (int i = 0; i < 5; ++i) cpu_op_lsr_a<16>(cpu);
  cpu_op_tay<16>(cpu);
  for (;;) {
    if (recomp_block_yields(cpu, 0x1D44, 6, r)) return r;  // derived: cycles
    cpu_op_cpy_mem<16>(cpu, recomp_dp(cpu, kColumns));
    if (!cpu->c) break;
    if (recomp_block_yields(cpu, 0x1D48, 33, r)) return r;  // derived: block start and cycles
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kColumns));
    cpu_op_asl_a<16>(cpu);
    cpu_op_tax<16>(cpu);
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kRecord));
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<16>(cpu, kTableAddress);
    cpu_op_sta<16>(cpu, cpu_ea_long_indexed(kColumnIndex, cpu->X));
    cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kColumns));
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x1D5A, 15, r)) return r;  // derived: block start and cycles
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kRecord));
  cpu_op_ply<16>(cpu);
  return recomp_rts(cpu, frame, 0x1D5D);  // derived: return site
}

// LDA $02 / CMP #2 / BCC over / JSR $1DDD at site: the ordering pass once
// the band has two entries. The test's block begins at test_block; the
// branch's target is the caller's next block.
bool order_band_so_far(CpuState *cpu, uint16_t test_block, uint16_t site, bool &called, uint32_t &r) {
  if (recomp_block_yields(cpu, test_block, 9, r)) return true;  // derived: cycles
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kRecord));
  cpu_op_cmp<16>(cpu, 0x0002);
  called = cpu->c;
  if (!called) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, site, 6, r)) return true;  // derived: cycles
  return recomp_call_jsr(cpu, site, kVariants_bank_C1_1DDD, 0x1DDD, r);
}

// One band's scan from $1D7A over every record: LDA ($14),Y / AND #$7FFF /
// LSR x5 / CMP $00 / BEQ $1D94; $1D88: the ordering test with its JSR at
// $1D8F, then $1D92: BRA $1DA2; $1D94: the entry appended; $1DA2: INY / INY /
// CPY $18 / BEQ $1DB2; $1DA8: CLC / TYA / ADC #6 / TAY / INC $06 / BRA $1D7A.
bool scan_band(CpuState *cpu, uint32_t &r) {
  for (;;) {
    if (recomp_block_yields(cpu, 0x1D7A, 26, r)) return true;  // derived: cycles
    cpu_op_lda<16>(cpu, recomp_dp_indirect_y_read(cpu, kTable));
    cpu_op_and<16>(cpu, 0x7FFF);
    for (int i = 0; i < 5; ++i) cpu_op_lsr_a<16>(cpu);
    cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kColumns));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0x1D94, 34, r)) return true;  // derived: block start and cycles
      cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kRecord));
      cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kPlaced));
      cpu_op_lda<16>(cpu, recomp_dp(cpu, kScanIndex));
      for (int i = 0; i < 3; ++i) cpu_op_asl_a<16>(cpu);
      cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, kOrder, cpu->X));
      cpu_op_step_index<16>(cpu, cpu->X, 2);
    } else {
      bool called;
      if (order_band_so_far(cpu, 0x1D88, 0x1D8F, called, r)) return true;  // derived: $1D88
      if (called && recomp_block_yields(cpu, 0x1D92, 3, r)) return true;  // derived: block start and cycles
    }
    if (recomp_block_yields(cpu, 0x1DA2, 10, r)) return true;  // derived: block start and cycles
    cpu_op_step_index<16>(cpu, cpu->Y, 2);
    cpu_op_cpy_mem<16>(cpu, recomp_dp(cpu, kLength));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      return false;
    }
    if (recomp_block_yields(cpu, 0x1DA8, 19, r)) return true;  // derived: block start and cycles
    cpu_op_set_carry(cpu, 0);
    cpu_op_tya<16>(cpu);
    cpu_op_adc<16>(cpu, 0x0006);
    cpu_op_tay<16>(cpu);
    cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kScanIndex));
  }
}

// $1D5E: PEA $7E7E / PLB / PLB / LDA #$F500 / STA $14 / STZ $00 / STZ $04 /
// LDX #0; per band from $1D6F: STZ $06 / STZ $02 / LDY #6 / LDA $18 /
// BEQ $1DB2, the scan, $1DB2: the ordering test with its JSR at $1DB9;
// $1DBC: TXY / LDX $00 / CPX #$FF / BEQ $1DDC; $1DC4: SEP #$20 / LDA $02 /
// BNE $1DCF; $1DCA: LDA $F300,X / BRA $1DD1; $1DCF: LDA $04; $1DD1:
// STA $F301,X / TYX / REP #$20 / INC $00 / JMP $1D6F; $1DDC: RTS.
uint32_t band_grouping_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1D5E, 31, r)) return r;  // derived: cycles
  cpu_op_push16(cpu, 0x7E7E);
  cpu_op_plb(cpu);
  cpu_op_plb(cpu);
  cpu_op_lda_imm<16>(cpu, kTableAddress);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kTable));
  cpu_op_stz<16>(cpu, recomp_dp(cpu, kColumns));
  cpu_op_stz<16>(cpu, recomp_dp(cpu, kPlaced));
  cpu_op_set_index<16>(cpu, cpu->X, 0);
  for (;;) {
    if (recomp_block_yields(cpu, 0x1D6F, 17, r)) return r;  // derived: cycles
    cpu_op_stz<16>(cpu, recomp_dp(cpu, kScanIndex));
    cpu_op_stz<16>(cpu, recomp_dp(cpu, kRecord));
    cpu_op_set_index<16>(cpu, cpu->Y, 0x0006);
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kLength));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else if (scan_band(cpu, r)) {
      return r;
    }
    bool called;
    if (order_band_so_far(cpu, 0x1DB2, 0x1DB9, called, r)) return r;  // derived: $1DB2
    if (recomp_block_yields(cpu, 0x1DBC, 11, r)) return r;  // derived: block start and cycles
    cpu_op_txy<16>(cpu);
    cpu_op_ldx<16>(cpu, recomp_dp(cpu, kColumns));
    cpu_op_cpx<16>(cpu, 0x00FF);
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0x1DDC, 6, r)) return r;  // derived: block start and cycles
      return recomp_rts(cpu, frame, 0x1DDC);  // derived: return site
    }
    if (recomp_block_yields(cpu, 0x1DC4, 8, r)) return r;  // derived: block start and cycles
    cpu_op_sep<0x20>(cpu);
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kRecord));
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0x1DCF, 3, r)) return r;  // derived: block start and cycles
      cpu_op_lda<8>(cpu, recomp_dp(cpu, kPlaced));
    } else {
      if (recomp_block_yields(cpu, 0x1DCA, 8, r)) return r;  // derived: block start and cycles
      cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kBandStart), cpu->X));
    }
    if (recomp_block_yields(cpu, 0x1DD1, 20, r)) return r;  // derived: block start and cycles
    cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kBandStart + 1, cpu->X));
    cpu_op_tyx<16>(cpu);
    cpu_op_rep<0x20>(cpu);
    cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kColumns));
  }
}

// An order entry's record and that record's first coordinate: LDA entry /
// STA keep / CLC / ADC #4 / TAY / LDA ($14),Y.
void load_entry_coordinate(CpuState *cpu, uint16_t entry, uint8_t keep) {
  cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, entry), cpu->X));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, keep));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, 0x0004);
  cpu_op_tay<16>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp_indirect_y_read(cpu, kTable));
}

// $1DDD: PHX / PHY / DEC / STA $08 / STA $0E / DEX / DEX / STX $0C; $1DE8:
// both entries and coordinates / CMP $0A / BCC $1E10; $1E06: each entry
// written back to its own place; $1E10: DEX / DEX / DEC $0E / BNE $1DE8;
// $1E16: DEC $08 / BEQ $1E22; $1E1A: LDA $08 / STA $0E / LDX $0C /
// BRA $1DE8; $1E22: PLY / PLX / RTS.
uint32_t ordering_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1DDD, 26, r)) return r;
  cpu_op_phx<16>(cpu);
  cpu_op_phy<16>(cpu);
  cpu_op_dec_a<16>(cpu);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kPasses));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kCompares));
  cpu_op_step_index<16>(cpu, cpu->X, -2);
  cpu_op_stx<16>(cpu, recomp_dp(cpu, kBandLast));
  for (;;) {
    if (recomp_block_yields(cpu, 0x1DE8, 58, r)) return r;  // derived: cycles
    load_entry_coordinate(cpu, kOrder, kLaterEntry);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kLaterCoord));
    load_entry_coordinate(cpu, kOrder - 2, kEarlierEntry);
    cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kLaterCoord));
    if (cpu->c) {
      if (recomp_block_yields(cpu, 0x1E06, 20, r)) return r;  // derived: block start and cycles
      cpu_op_lda<16>(cpu, recomp_dp(cpu, kLaterEntry));
      cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, kOrder, cpu->X));
      cpu_op_lda<16>(cpu, recomp_dp(cpu, kEarlierEntry));
      cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, kOrder - 2, cpu->X));
    } else {
      recomp_charge_branch_taken(cpu);
    }
    if (recomp_block_yields(cpu, 0x1E10, 13, r)) return r;  // derived: block start and cycles
    cpu_op_step_index<16>(cpu, cpu->X, -2);
    cpu_op_dec_mem<16>(cpu, recomp_dp(cpu, kCompares));
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
      continue;
    }
    if (recomp_block_yields(cpu, 0x1E16, 9, r)) return r;  // derived: block start
    cpu_op_dec_mem<16>(cpu, recomp_dp(cpu, kPasses));
    if (cpu->z) break;
    if (recomp_block_yields(cpu, 0x1E1A, 15, r)) return r;  // derived: block start
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kPasses));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kCompares));
    cpu_op_ldx<16>(cpu, recomp_dp(cpu, kBandLast));
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x1E22, 16, r)) return r;  // derived: block start
  cpu_op_ply<16>(cpu);
  cpu_op_plx<16>(cpu);
  return recomp_rts(cpu, frame, 0x1E24);  // derived: return site
}

}  // namespace

uint32_t bank_C1_1CA8_body(CpuState *cpu) { return clear_body(cpu); }
uint32_t bank_C1_1CC1_body(CpuState *cpu) { return build_body(cpu); }
uint32_t bank_C1_1D3B_body(CpuState *cpu) { return column_step_body(cpu); }
uint32_t bank_C1_1D5E_body(CpuState *cpu) { return band_grouping_body(cpu); }
uint32_t bank_C1_1DDD_body(CpuState *cpu) { return ordering_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C1_1CC1, {0xC11CC3, RecompSiteForm::kJsr, 0xC11CA8}, {0xC11D07, RecompSiteForm::kJsr, 0xC11D3B},
           {0xC11D33, RecompSiteForm::kJsr, 0xC11D5E})
