// Bank $C1: the tile lookup over background layer A, the floor, ceiling and
// wall probes with their translated tile responses, and the single-point
// probes that return a tile attribute without a response.
//
// Of the charges only the one-block responses' are given ($04A8, $0612 and
// $06C4: 8; $0564: 40); the other block starts, return sites and cycle
// totals are derived, in the probe shapes' parameters as well.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// dp_scratch (D = 0 while these run).
constexpr uint8_t kMapX = 0x00, kMapXHigh = 0x01, kMapY = 0x02, kMapOffset = 0x04, kLookAhead = 0x06,
                  kSideFlagWord = 0x07, kInTileX = 0x0C, kInTileY = 0x0E, kResponseIndex = 0x10, kParamWord = 0x2C,
                  kAttributePtr = 0xE6;
// game_object fields.
constexpr uint8_t kX = 0x05, kY = 0x08, kOamAttr = 0x14, kProbeX = 0x29, kProbeY = 0x2A, kWallAttr = 0x2E,
                  kFloorAttr = 0x2F;
constexpr uint32_t kScreenMapA = 0x7E2000, kPages = 0x7E2800;

// One offset byte sign-tested: LDA field,X / AND #$00FF / BIT #$0080.
void load_offset(CpuState *cpu, uint8_t field) {
  cpu_op_lda<16>(cpu, recomp_dp(cpu, field, cpu->X));
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_bit_imm<16>(cpu, 0x0080);
}

// CLC / ADC position,X / STA map / AND #$000F / INC / STA in_tile.
void add_offset(CpuState *cpu, uint8_t position, uint8_t map, uint8_t in_tile) {
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, position, cpu->X));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, map));
  cpu_op_and<16>(cpu, 0x000F);
  cpu_op_inc_a<16>(cpu);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, in_tile));
}

// ORA #$FF00 in its own block for a negative offset, else the branch over it.
bool sign_extend(CpuState *cpu, uint16_t block, uint32_t &r) {
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, block, 3, r)) return true;
  cpu_op_ora<16>(cpu, 0xFF00);
  return false;
}

// The probe point from $0717 (X = the object's base, 16-bit registers): map
// X and Y with their in-tile positions plus one. $0717 begins a block of
// 13 cycles (both derived) though the lookup's description lists none
// there: $070D runs into it and $06E6 branches to it.
bool lookup_offsets(CpuState *cpu, uint32_t &r) {
  if (recomp_block_yields(cpu, 0x0717, 13, r)) return true;
  load_offset(cpu, kProbeX);
  if (sign_extend(cpu, 0x0721, r)) return true;
  if (recomp_block_yields(cpu, 0x0724, 33, r)) return true;  // derived: $0724, 33
  add_offset(cpu, kX, kMapX, kInTileX);
  load_offset(cpu, kProbeY);
  if (sign_extend(cpu, 0x0739, r)) return true;
  if (recomp_block_yields(cpu, 0x073C, 20, r)) return true;  // derived: $073C, 20
  add_offset(cpu, kY, kMapY, kInTileY);
  return false;
}

// $0747 on, from the map position in $0000 and $0002: the screen map entry,
// the page word (X its offset, Y the word) and its attribute; then
// PLP / PLD / RTL. The partial sums are disjoint bit fields, joined by ORA.
// $0747 begins a block of 121 cycles (both derived): $06FD branches to it.
uint32_t lookup_from_position(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0747, 121, r)) return r;
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kMapY));
  cpu_op_and<16>(cpu, 0x1F00);
  for (int i = 0; i < 3; ++i) cpu_op_lsr_a<16>(cpu);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kMapOffset));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kMapXHigh));
  cpu_op_and<16>(cpu, 0x001F);
  cpu_op_ora_mem<16>(cpu, recomp_dp(cpu, kMapOffset));
  cpu_op_tax<16>(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_long_indexed(kScreenMapA, cpu->X));
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_xba(cpu);
  cpu_op_asl_a<16>(cpu);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kMapOffset));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kMapX));
  for (int i = 0; i < 3; ++i) cpu_op_lsr_a<16>(cpu);
  cpu_op_and<16>(cpu, 0x001E);
  cpu_op_ora_mem<16>(cpu, recomp_dp(cpu, kMapOffset));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kMapOffset));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kMapY));
  cpu_op_asl_a<16>(cpu);
  cpu_op_and<16>(cpu, 0x01E0);
  cpu_op_ora_mem<16>(cpu, recomp_dp(cpu, kMapOffset));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kMapOffset));
  cpu_op_tax<16>(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_long_indexed(kPages, cpu->X));
  cpu_op_tay<16>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp_long_y(cpu, kAttributePtr));
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_plp(cpu);
  cpu_op_pld(cpu);
  return recomp_rtl(cpu, frame, 0x0787);  // derived: return site
}

// From $0717 to the return: the probe point, then the lookup from the position.
uint32_t lookup_from_offsets(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (lookup_offsets(cpu, r)) return r;
  return lookup_from_position(cpu, frame);
}

// $0707: PHD / PHP / REP #$30 / BRA $0717.
uint32_t lookup_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0707, 13, r)) return r;  // derived: 13
  cpu_op_phd(cpu);
  cpu_op_php(cpu);
  cpu_op_rep<0x30>(cpu);
  return lookup_from_offsets(cpu, frame);
}

// REP #$30 / TDC / TAX / LDA #0 / TCD: X = the object's base, D = 0.
void enter_from_object(CpuState *cpu) {
  cpu_op_rep<0x30>(cpu);
  cpu_op_tdc(cpu);
  cpu_op_tax<16>(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0000);
  cpu_op_tcd(cpu);
}

// $070D: PHD / PHP, the object's base, then on into $0717.
uint32_t probe_here_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x070D, 19, r)) return r;  // derived: 19
  cpu_op_phd(cpu);
  cpu_op_php(cpu);
  enter_from_object(cpu);
  return lookup_from_offsets(cpu, frame);
}

// $06E6: PHD / PHP / SEP #$30 / BIT $14 / BVC $06F1; $06EE: EOR #$FF / INC;
// $06F1: STA $29, the object's base / BRA $0717.
uint32_t probe_ahead_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x06E6, 15, r)) return r;  // derived: 15
  cpu_op_phd(cpu);
  cpu_op_php(cpu);
  cpu_op_sep<0x30>(cpu);
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  if (cpu->v) {
    if (recomp_block_yields(cpu, 0x06EE, 4, r)) return r;  // derived: $06EE, 4
    cpu_op_eor<8>(cpu, 0xFF);
    cpu_op_inc_a<8>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x06F1, 18, r)) return r;  // derived: $06F1, 18
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kProbeX));
  enter_from_object(cpu);
  return lookup_from_offsets(cpu, frame);
}

// $06FD: PHD / PHP / REP #$30 / LDA #0 / TCD / BRA $0747.
uint32_t probe_at_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x06FD, 18, r)) return r;  // derived: 18
  cpu_op_phd(cpu);
  cpu_op_php(cpu);
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0000);
  cpu_op_tcd(cpu);
  return lookup_from_position(cpu, frame);
}

// A probe's shape: where its attribute goes, its response table and the
// JSR (table,X) that calls the response.
struct Probe {
  uint16_t after_lookup;  // the lookup's return point
  uint8_t attribute;
  uint16_t table;
};
constexpr Probe kFloorProbe{0x040E, kFloorAttr, 0x0426};
constexpr Probe kCeilingProbe{0x057D, kFloorAttr, 0x0592};
constexpr Probe kWallProbe{0x062F, kWallAttr, 0x0644};

// From the lookup's return: LDX $2C / STA attribute,X / AND #$3F / ASL /
// STA $10 / STZ $11 (the floor probe then PLA / STA $2A,X) / LDX $10 /
// JSR (table,X); at the return point PHP / LDX $2C / PLP / RTS.
template <const Probe &P, bool RestoresY>
uint32_t probe_response(CpuState *cpu, const RecompFrame &frame) {
  constexpr uint16_t kSite = P.after_lookup + (RestoresY ? 16 : 13);
  uint32_t r;
  if (recomp_block_yields(cpu, P.after_lookup, RestoresY ? 38 : 30, r)) return r;
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kParamWord));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, P.attribute, cpu->X));
  cpu_op_and<8>(cpu, 0x3F);
  cpu_op_asl_a<8>(cpu);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kResponseIndex));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kResponseIndex + 1));
  if (RestoresY) {
    cpu_op_pla<8>(cpu);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kProbeY, cpu->X));
  }
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kResponseIndex));
  if (recomp_call_indexed(cpu, kSite, P.table, r)) return r;
  if (recomp_block_yields(cpu, kSite + 3, 17, r)) return r;
  cpu_op_php(cpu);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kParamWord));
  cpu_op_plp(cpu);
  return recomp_rts(cpu, frame, kSite + 7);
}

// $0400: LDA $2A,X / PHA / CLC / ADC $06 / STA $2A,X / STX $2C / JSL $C10707.
uint32_t floor_probe_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0400, 28, r)) return r;  // derived: 28
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kProbeY, cpu->X));
  cpu_op_pha<8>(cpu);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<8>(cpu, recomp_dp(cpu, kLookAhead));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kProbeY, cpu->X));
  cpu_op_stx<16>(cpu, recomp_dp(cpu, kParamWord));
  if (recomp_call_jsl(cpu, 0x040A, kVariants_bank_C1_0707, 0xC10707, r)) return r;
  return probe_response<kFloorProbe, true>(cpu, frame);
}

// $0577 and $0629: STX $2C / JSL $C10707.
template <const Probe &P>
uint32_t edge_probe_body(CpuState *cpu) {
  constexpr uint16_t kEntry = P.after_lookup - 6;
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, kEntry, 12, r)) return r;
  cpu_op_stx<16>(cpu, recomp_dp(cpu, kParamWord));
  if (recomp_call_jsl(cpu, kEntry + 2, kVariants_bank_C1_0707, 0xC10707, r)) return r;
  return probe_response<P, false>(cpu, frame);
}

// $04A8, $0612, $06C4: LDA #$00 / RTS.
template <uint16_t Entry>
uint32_t no_contact_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, Entry, 8, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x00);
  return recomp_rts(cpu, frame, Entry + 2);
}

// $0564: REP #$20 / LDX $2C / LDA $08,X / CLC / ADC $06 / SEC / SBC $0E /
// STA $08,X / SEP #$20 / LDA #1 / RTS.
uint32_t vertical_snap_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0564, 40, r)) return r;
  cpu_op_rep<0x20>(cpu);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kParamWord));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kY, cpu->X));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kLookAhead));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kInTileY));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kY, cpu->X));
  cpu_op_sep<0x20>(cpu);
  cpu_op_lda_imm<8>(cpu, 0x01);
  return recomp_rts(cpu, frame, 0x0576);  // derived: return site
}

// $06C7: REP #$30 / LDX $2C / LDA $05,X / BIT $07 / BMI $06D5; $06D1: CLC /
// ADC #$11; $06D5: SEC / SBC $0C / STA $05,X / SEP #$20 / LDA #1 / RTS.
uint32_t horizontal_snap_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x06C7, 18, r)) return r;  // derived: $06C7, 18
  cpu_op_rep<0x30>(cpu);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kParamWord));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kX, cpu->X));
  cpu_op_bit_mem<16>(cpu, recomp_dp(cpu, kSideFlagWord));
  if (cpu->n) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x06D1, 5, r)) return r;  // derived: $06D1, 5
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<16>(cpu, 0x0011);
  }
  if (recomp_block_yields(cpu, 0x06D5, 22, r)) return r;  // derived: $06D5, 22
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kInTileX));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kX, cpu->X));
  cpu_op_sep<0x20>(cpu);
  cpu_op_lda_imm<8>(cpu, 0x01);
  return recomp_rts(cpu, frame, 0x06DE);  // derived: return site
}

}  // namespace

uint32_t bank_C1_0400_body(CpuState *cpu) { return floor_probe_body(cpu); }
uint32_t bank_C1_04A8_body(CpuState *cpu) { return no_contact_body<0x04A8>(cpu); }
uint32_t bank_C1_0564_body(CpuState *cpu) { return vertical_snap_body(cpu); }
uint32_t bank_C1_0577_body(CpuState *cpu) { return edge_probe_body<kCeilingProbe>(cpu); }
uint32_t bank_C1_0612_body(CpuState *cpu) { return no_contact_body<0x0612>(cpu); }
uint32_t bank_C1_0629_body(CpuState *cpu) { return edge_probe_body<kWallProbe>(cpu); }
uint32_t bank_C1_06C4_body(CpuState *cpu) { return no_contact_body<0x06C4>(cpu); }
uint32_t bank_C1_06C7_body(CpuState *cpu) { return horizontal_snap_body(cpu); }
uint32_t bank_C1_06E6_body(CpuState *cpu) { return probe_ahead_body(cpu); }
uint32_t bank_C1_06FD_body(CpuState *cpu) { return probe_at_body(cpu); }
uint32_t bank_C1_0707_body(CpuState *cpu) { return lookup_body(cpu); }
uint32_t bank_C1_070D_body(CpuState *cpu) { return probe_here_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C1_0400, {0xC1040A, RecompSiteForm::kJsl, 0xC10707},
           {0xC1041E, RecompSiteForm::kIndexedCall, 0xC10426})
GAME_SITES(bank_C1_0577, {0xC10579, RecompSiteForm::kJsl, 0xC10707},
           {0xC1058A, RecompSiteForm::kIndexedCall, 0xC10592})
GAME_SITES(bank_C1_0629, {0xC1062B, RecompSiteForm::kJsl, 0xC10707},
           {0xC1063C, RecompSiteForm::kIndexedCall, 0xC10644})
