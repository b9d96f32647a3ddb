// Bank $C0 background maps: the build entries that stamp a numbered map's
// runs into the map pages in work RAM, the lookup from a stage position to a
// word of a page, and the stamping of one piece of a run into its page.
#include <initializer_list>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// Direct-page words of the map build (D = 0).
constexpr uint8_t kPosX = 0x00, kPosY = 0x02, kCount = 0x04, kStamped = 0x0C, kScratch = 0x0E, kScreenMap = 0x10;
// Map data in bank $81 is addressed from this base; the pages from $7E:2800.
constexpr uint16_t kMapData = 0x9180;
constexpr uint32_t kPages = 0x7E2800;

// LDA $9180,Y: a word of the map data in DB.
void load_map_data_y(CpuState *cpu) {
  cpu_op_lda(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kMapData), cpu->Y));
}

// CLC / ADC dp.
void add_dp(CpuState *cpu, uint8_t offset) {
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem(cpu, recomp_dp(cpu, offset));
}

// ---- map pages and run stamping ----------------------------------------------

// $2CC0: LDA $00 / XBA / AND #$00FF / STA $0E / LDA $02 / AND #$FF00 /
// LSR x3 / ADC $0E / TAY / LDA [$10],Y / AND #$00FF / XBA / ASL / STA $0E /
// LDA $00 / AND #$00F0 / LSR x3 / ADC $0E / STA $0E / LDA $02 / AND #$00F0 /
// ASL / ADC $0E / TAX / RTS. Every ADC finds the carry clear: the bits
// shifted out before it are zero.
uint32_t page_lookup_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x2CC0, 94, r)) return r;
  cpu_op_lda(cpu, recomp_dp(cpu, kPosX));
  cpu_op_xba(cpu);
  cpu_op_and(cpu, 0x00FF);
  cpu_op_sta(cpu, recomp_dp(cpu, kScratch));
  cpu_op_lda(cpu, recomp_dp(cpu, kPosY));
  cpu_op_and(cpu, 0xFF00);
  for (int i = 0; i < 3; ++i) cpu_op_lsr_a(cpu);
  cpu_op_adc_mem(cpu, recomp_dp(cpu, kScratch));
  cpu_op_tay(cpu);
  cpu_op_lda(cpu, cpu_ea_long_indexed(recomp_dp_long(cpu, kScreenMap), cpu->Y));
  cpu_op_and(cpu, 0x00FF);
  cpu_op_xba(cpu);
  cpu_op_asl_a(cpu);
  cpu_op_sta(cpu, recomp_dp(cpu, kScratch));
  cpu_op_lda(cpu, recomp_dp(cpu, kPosX));
  cpu_op_and(cpu, 0x00F0);
  for (int i = 0; i < 3; ++i) cpu_op_lsr_a(cpu);
  cpu_op_adc_mem(cpu, recomp_dp(cpu, kScratch));
  cpu_op_sta(cpu, recomp_dp(cpu, kScratch));
  cpu_op_lda(cpu, recomp_dp(cpu, kPosY));
  cpu_op_and(cpu, 0x00F0);
  cpu_op_asl_a(cpu);
  cpu_op_adc_mem(cpu, recomp_dp(cpu, kScratch));
  cpu_op_tax(cpu);
  return recomp_rts(cpu, frame, 0x2CF1);
}

// The two stamping routines differ in the axis they move on and in the
// destination step of the copy.
struct PieceShape {
  uint16_t entry, loop, exit;
  uint8_t axis;
  uint64_t loop_cycles;
  bool down;
};
constexpr PieceShape kPieceRight = {0x2C5A, 0x2C7A, 0x2C89, kPosX, 29, false};
constexpr PieceShape kPieceDown = {0x2C8B, 0x2CAB, 0x2CBE, kPosY, 34, true};

// entry: PHX / PHX / JSR $2CC0; entry + 5: PLY / LDA $9180,Y / CLC /
// ADC $0C / TAY / LDA $04 / ASL / CLC / ADC $0C / STA $0C / LDA $04 / ASL x4 /
// CLC / ADC axis / STA axis; loop: LDA $9180,Y / STA $7E2800,X / INY / INY /
// INX / INX (down: TXA / CLC / ADC #$0020 / TAX) / DEC $04 / BNE loop;
// exit: PLX / RTS.
uint32_t stamp_piece(CpuState *cpu, const PieceShape &shape) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, shape.entry, 14, r)) return r;
  cpu_op_phx(cpu);
  cpu_op_phx(cpu);
  if (recomp_call_jsr(cpu, uint16_t(shape.entry + 2), kVariantsC0_2CC0, 0x2CC0, r)) return r;
  if (recomp_block_yields(cpu, uint16_t(shape.entry + 5), 57, r)) return r;
  cpu_op_ply(cpu);
  load_map_data_y(cpu);
  add_dp(cpu, kStamped);
  cpu_op_tay(cpu);
  cpu_op_lda(cpu, recomp_dp(cpu, kCount));
  cpu_op_asl_a(cpu);
  add_dp(cpu, kStamped);
  cpu_op_sta(cpu, recomp_dp(cpu, kStamped));
  cpu_op_lda(cpu, recomp_dp(cpu, kCount));
  for (int i = 0; i < 4; ++i) cpu_op_asl_a(cpu);
  add_dp(cpu, shape.axis);
  cpu_op_sta(cpu, recomp_dp(cpu, shape.axis));
  for (;;) {
    if (recomp_block_yields(cpu, shape.loop, shape.loop_cycles, r)) return r;
    load_map_data_y(cpu);
    cpu_op_sta(cpu, cpu_ea_long_indexed(kPages, cpu->X));
    cpu_op_step_index(cpu, cpu->Y, 1);
    cpu_op_step_index(cpu, cpu->Y, 1);
    if (shape.down) {
      cpu_op_txa(cpu);
      cpu_op_set_carry(cpu, 0);
      cpu_op_adc(cpu, 0x0020);
      cpu_op_tax(cpu);
    } else {
      cpu_op_step_index(cpu, cpu->X, 1);
      cpu_op_step_index(cpu, cpu->X, 1);
    }
    cpu_op_dec_mem(cpu, recomp_dp(cpu, kCount));
    if (cpu->z) break;
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, shape.exit, 11, r)) return r;
  cpu_op_plx(cpu);
  return recomp_rts(cpu, frame, uint16_t(shape.exit + 1));
}

uint32_t stamp_right_body(CpuState *cpu) { return stamp_piece(cpu, kPieceRight); }
uint32_t stamp_down_body(CpuState *cpu) { return stamp_piece(cpu, kPieceDown); }

// ---- map build entries and the stamping pass ------------------------------------

constexpr uint8_t kOriginX = 0x08, kOriginY = 0x0A, kScreenMapBank = 0x12, kParamWord = 0x2C;

// LDA abs,X on the map data: a word of the run or descriptor at X.
void load_map_data_x(CpuState *cpu, uint16_t field) {
  cpu_op_lda(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, uint16_t(kMapData + field)), cpu->X));
}

// LDA $917F,X / INX / AND #$0800: the layer byte of the descriptor at X as
// its bit 3 in the high byte; X names the first run.
void load_layer_bit(CpuState *cpu) {
  load_map_data_x(cpu, 0xFFFF);
  cpu_op_step_index(cpu, cpu->X, 1);
  cpu_op_and(cpu, 0x0800);
}

// LDA field,X / CLC / ADC origin / AND #$1FF0 / STA to: a run's position on
// the 16-pixel grid of the stage.
void run_position(CpuState *cpu, uint16_t field, uint8_t origin, uint8_t to) {
  load_map_data_x(cpu, field);
  add_dp(cpu, origin);
  cpu_op_and(cpu, 0x1FF0);
  cpu_op_sta(cpu, recomp_dp(cpu, to));
}

// A run's two positions, in pixels: x from its bytes +1, y from +3.
void run_positions(CpuState *cpu) {
  run_position(cpu, 1, kOriginX, kPosX);
  run_position(cpu, 3, kOriginY, kPosY);
}

// The piece loop of one direction: its head, where the split and the last
// piece go, and the stamping routine. The rest lies at fixed distances.
struct PieceLoop {
  uint16_t head;
  uint8_t axis;
  const RecompFunc *stamp;
  uint16_t stamp_addr;
};
constexpr PieceLoop kRunRight = {0x2BE2, kPosX, kVariantsC0_2C5A, 0x2C5A};
constexpr PieceLoop kRunDown = {0x2C1D, kPosY, kVariantsC0_2C8B, 0x2C8B};

// head: LDA axis / AND #$00F0 / LSR x4 / EOR #$000F / INC / STA $0E (room) /
// SEP #$20 / SEC / SBC $04 / REP #$20 / BCS head + 45; head + 24: LDA $04 /
// SEC / SBC $0E / AND #$00FF / PHA / LDA $0E / STA $04 / JSR stamp;
// head + 40: PLA / STA $04 / BRA head; head + 45: JSR stamp. The run is cut
// at each screen edge it crosses.
bool stamp_run(CpuState *cpu, const PieceLoop &loop, uint32_t &r) {
  for (;;) {
    if (recomp_block_yields(cpu, loop.head, 37, r)) return true;
    cpu_op_lda(cpu, recomp_dp(cpu, loop.axis));
    cpu_op_and(cpu, 0x00F0);
    for (int i = 0; i < 4; ++i) cpu_op_lsr_a(cpu);
    cpu_op_eor(cpu, 0x000F);
    cpu_op_inc_a(cpu);
    cpu_op_sta(cpu, recomp_dp(cpu, kScratch));
    cpu_op_sep(cpu, 0x20);
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc_mem(cpu, recomp_dp(cpu, kCount));
    cpu_op_rep(cpu, 0x20);
    if (cpu->c) break;
    if (recomp_block_yields(cpu, uint16_t(loop.head + 24), 31, r)) return true;
    cpu_op_lda(cpu, recomp_dp(cpu, kCount));
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc_mem(cpu, recomp_dp(cpu, kScratch));
    cpu_op_and(cpu, 0x00FF);
    cpu_op_pha(cpu);
    cpu_op_lda(cpu, recomp_dp(cpu, kScratch));
    cpu_op_sta(cpu, recomp_dp(cpu, kCount));
    if (recomp_call_jsr(cpu, uint16_t(loop.head + 37), loop.stamp, loop.stamp_addr, r)) return true;
    if (recomp_block_yields(cpu, uint16_t(loop.head + 40), 12, r)) return true;
    cpu_op_pla(cpu);
    cpu_op_sta(cpu, recomp_dp(cpu, kCount));
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, uint16_t(loop.head + 45), 6, r)) return true;
  return recomp_call_jsr(cpu, uint16_t(loop.head + 45), loop.stamp, loop.stamp_addr, r);
}

// INX / INX / LDA $9180,X / AND #$00FF: the byte after the run, its first
// byte or the closing zero.
void next_run_byte(CpuState *cpu) {
  cpu_op_step_index(cpu, cpu->X, 1);
  cpu_op_step_index(cpu, cpu->X, 1);
  load_map_data_x(cpu, 0);
  cpu_op_and(cpu, 0x00FF);
}

// $2BA8: the layer's screen map: LDA $917F,X / INX / AND #$0800 / LSR / CLC /
// ADC #$2000 / STA $10. $2BB6, each run: STZ $04, $0C, $0E / the positions /
// LDA $9180,X / AND #$007F / LSR / STA $04 / INX x5 / BCS $2C1D. $2C12:
// next run byte / BNE $2BB6; $2C1C: RTS; $2C4D: next run byte / BEQ $2C1C;
// $2C57: JMP $2BB6.
uint32_t stamp_pass_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x2BA8, 22, r)) return r;
  load_layer_bit(cpu);
  cpu_op_lsr_a(cpu);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc(cpu, 0x2000);
  cpu_op_sta(cpu, recomp_dp(cpu, kScreenMap));
  for (;;) {
    if (recomp_block_yields(cpu, 0x2BB6, 77, r)) return r;
    for (const uint8_t word : {kCount, kStamped, kScratch}) cpu_op_stz(cpu, recomp_dp(cpu, word));
    run_positions(cpu);
    load_map_data_x(cpu, 0);
    cpu_op_and(cpu, 0x007F);
    cpu_op_lsr_a(cpu);
    cpu_op_sta(cpu, recomp_dp(cpu, kCount));
    for (int i = 0; i < 5; ++i) cpu_op_step_index(cpu, cpu->X, 1);
    const bool down = cpu->c;
    if (down) recomp_charge_branch_taken(cpu);
    const PieceLoop &loop = down ? kRunDown : kRunRight;
    if (stamp_run(cpu, loop, r)) return r;
    if (recomp_block_yields(cpu, uint16_t(loop.head + 48), 15, r)) return r;
    next_run_byte(cpu);
    if (!down) {
      if (cpu->z) break;
      recomp_charge_branch_taken(cpu);
      continue;
    }
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      break;
    }
    if (recomp_block_yields(cpu, 0x2C57, 3, r)) return r;
  }
  if (recomp_block_yields(cpu, 0x2C1C, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x2C1C);
}

// PHP / PHD / PEA $8081 / PLB / REP #$30: DB = $81 with $80 left on the
// stack for the return.
void build_entry(CpuState *cpu) {
  cpu_op_php(cpu);
  cpu_op_phd(cpu);
  cpu_op_push16(cpu, 0x8081);
  cpu_op_plb(cpu);
  cpu_op_rep(cpu, 0x30);
}

// $2B88: AND #$00FF / ASL / TAX / LDA #0 / TCD / LDA $9180,X / TAX /
// STX $2C / LDA #$007E / STA $12 / JSR $2BA8; $2B9F: LDX $2C / JSR $2CF2;
// $2BA4: PLB / PLD / PLP / RTL. Entered after $2B88's preamble.
uint32_t build_map(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  cpu_op_and(cpu, 0x00FF);
  cpu_op_asl_a(cpu);
  cpu_op_tax(cpu);
  cpu_op_lda_imm(cpu, 0x0000);
  cpu_op_tcd(cpu);
  load_map_data_x(cpu, 0);
  cpu_op_tax(cpu);
  cpu_op_stx(cpu, recomp_dp(cpu, kParamWord));
  cpu_op_lda_imm(cpu, 0x007E);
  cpu_op_sta(cpu, recomp_dp(cpu, kScreenMapBank));
  if (recomp_call_jsr(cpu, 0x2B9C, kVariantsC0_2BA8, 0x2BA8, r)) return r;
  if (recomp_block_yields(cpu, 0x2B9F, 10, r)) return r;
  cpu_op_ldx(cpu, recomp_dp(cpu, kParamWord));
  if (recomp_call_jsr(cpu, 0x2BA1, nullptr, 0x2CF2, r)) return r;
  if (recomp_block_yields(cpu, 0x2BA4, 19, r)) return r;
  cpu_op_plb(cpu);
  cpu_op_pld(cpu);
  cpu_op_plp(cpu);
  return recomp_rtl(cpu, frame, 0x2BA7);
}

// $2B70: the entry / STZ $0008 / STZ $000A / BRA $2B88.
uint32_t build_at_map_positions_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x2B70, 32, r)) return r;
  build_entry(cpu);
  cpu_op_stz(cpu, cpu_ea_abs(cpu, kOriginX));
  cpu_op_stz(cpu, cpu_ea_abs(cpu, kOriginY));
  if (recomp_block_yields(cpu, 0x2B88, 37, r)) return r;
  return build_map(cpu, frame);
}

// $2B80: the entry, falling into $2B88 with the caller's origin.
uint32_t build_at_origin_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x2B80, 56, r)) return r;
  build_entry(cpu);
  return build_map(cpu, frame);
}

constexpr RecompFunc kBuildAtMapPositions[4] = {nullptr, nullptr, nullptr, bank_C0_2B70_M1X1};
constexpr RecompFunc kBuildAtOrigin[4] = {nullptr, nullptr, nullptr, bank_C0_2B80_M1X1};

}  // namespace

uint32_t bank_C0_2B70_M1X1(CpuState *cpu) {
  return recomp_variant<build_at_map_positions_body>(cpu, "bank_C0_2B70_M1X1", 0x2B70);
}
uint32_t bank_C0_2B70(CpuState *cpu) { return recomp_alias(cpu, kBuildAtMapPositions, 0xC02B70, "bank_C0_2B70"); }
uint32_t bank_C0_2B80_M1X1(CpuState *cpu) {
  return recomp_variant<build_at_origin_body>(cpu, "bank_C0_2B80_M1X1", 0x2B80);
}
uint32_t bank_C0_2B80(CpuState *cpu) { return recomp_alias(cpu, kBuildAtOrigin, 0xC02B80, "bank_C0_2B80"); }
uint32_t bank_C0_2BA8_M0X0(CpuState *cpu) { return recomp_variant<stamp_pass_body>(cpu, "bank_C0_2BA8_M0X0", 0x2BA8); }
uint32_t bank_C0_2BA8(CpuState *cpu) { return recomp_alias(cpu, kVariantsC0_2BA8, 0xC02BA8, "bank_C0_2BA8"); }
uint32_t bank_C0_2C5A_M0X0(CpuState *cpu) { return recomp_variant<stamp_right_body>(cpu, "bank_C0_2C5A_M0X0", 0x2C5A); }
uint32_t bank_C0_2C5A(CpuState *cpu) { return recomp_alias(cpu, kVariantsC0_2C5A, 0xC02C5A, "bank_C0_2C5A"); }
uint32_t bank_C0_2C8B_M0X0(CpuState *cpu) { return recomp_variant<stamp_down_body>(cpu, "bank_C0_2C8B_M0X0", 0x2C8B); }
uint32_t bank_C0_2C8B(CpuState *cpu) { return recomp_alias(cpu, kVariantsC0_2C8B, 0xC02C8B, "bank_C0_2C8B"); }
uint32_t bank_C0_2CC0_M0X0(CpuState *cpu) { return recomp_variant<page_lookup_body>(cpu, "bank_C0_2CC0_M0X0", 0x2CC0); }
uint32_t bank_C0_2CC0(CpuState *cpu) { return recomp_alias(cpu, kVariantsC0_2CC0, 0xC02CC0, "bank_C0_2CC0"); }
