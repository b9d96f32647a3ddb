// Bank $C0 background maps: the build entries that stamp a numbered map's
// runs into the map pages in work RAM, the lookup from a stage position to a
// word of a page, the stamping of one piece of a run into its page, and the
// strip pass that turns the part of the runs in view into strip records for
// the VRAM upload.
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
  cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kMapData), cpu->Y));
}

// CLC / ADC dp.
void add_dp(CpuState *cpu, uint8_t offset) {
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, offset));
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
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kPosX));
  cpu_op_xba(cpu);
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kScratch));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kPosY));
  cpu_op_and<16>(cpu, 0xFF00);
  for (int i = 0; i < 3; ++i) cpu_op_lsr_a<16>(cpu);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kScratch));
  cpu_op_tay<16>(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_long_indexed(recomp_dp_long(cpu, kScreenMap), cpu->Y));
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_xba(cpu);
  cpu_op_asl_a<16>(cpu);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kScratch));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kPosX));
  cpu_op_and<16>(cpu, 0x00F0);
  for (int i = 0; i < 3; ++i) cpu_op_lsr_a<16>(cpu);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kScratch));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kScratch));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kPosY));
  cpu_op_and<16>(cpu, 0x00F0);
  cpu_op_asl_a<16>(cpu);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kScratch));
  cpu_op_tax<16>(cpu);
  return recomp_rts(cpu, frame, 0x2CF1);  // derived: return site
}

// The two stamping routines differ in the axis they move on and in the
// destination step of the copy.
struct PieceShape {
  uint16_t entry, loop, exit;
  uint8_t axis;
  uint64_t loop_cycles;
  bool down;
};
// The rightward copy loop begins at $2C7A (derived, against a stated $2C7C):
// the instructions from entry + 5 take 27 bytes in both routines, which puts
// the downward loop at the stated $2CAB and the rightward one at $2C7A.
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
  cpu_op_phx<16>(cpu);
  cpu_op_phx<16>(cpu);
  if (recomp_call_jsr(cpu, uint16_t(shape.entry + 2), kVariants_bank_C0_2CC0, 0x2CC0, r)) return r;
  if (recomp_block_yields(cpu, uint16_t(shape.entry + 5), 57, r)) return r;
  cpu_op_ply<16>(cpu);
  load_map_data_y(cpu);
  add_dp(cpu, kStamped);
  cpu_op_tay<16>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kCount));
  cpu_op_asl_a<16>(cpu);
  add_dp(cpu, kStamped);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kStamped));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kCount));
  for (int i = 0; i < 4; ++i) cpu_op_asl_a<16>(cpu);
  add_dp(cpu, shape.axis);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, shape.axis));
  for (;;) {
    if (recomp_block_yields(cpu, shape.loop, shape.loop_cycles, r)) return r;
    load_map_data_y(cpu);
    cpu_op_sta<16>(cpu, cpu_ea_long_indexed(kPages, cpu->X));
    cpu_op_step_index<16>(cpu, cpu->Y, 1);
    cpu_op_step_index<16>(cpu, cpu->Y, 1);
    if (shape.down) {
      cpu_op_txa<16>(cpu);
      cpu_op_set_carry(cpu, 0);
      cpu_op_adc<16>(cpu, 0x0020);
      cpu_op_tax<16>(cpu);
    } else {
      cpu_op_step_index<16>(cpu, cpu->X, 1);
      cpu_op_step_index<16>(cpu, cpu->X, 1);
    }
    cpu_op_dec_mem<16>(cpu, recomp_dp(cpu, kCount));
    if (cpu->z) break;
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, shape.exit, 11, r)) return r;
  cpu_op_plx<16>(cpu);
  return recomp_rts(cpu, frame, uint16_t(shape.exit + 1));  // derived: return site
}

uint32_t stamp_right_body(CpuState *cpu) { return stamp_piece(cpu, kPieceRight); }
uint32_t stamp_down_body(CpuState *cpu) { return stamp_piece(cpu, kPieceDown); }

// ---- map build entries and the stamping pass ------------------------------------

constexpr uint8_t kOriginX = 0x08, kOriginY = 0x0A, kScreenMapBank = 0x12, kParamWord = 0x2C;

// LDA abs,X on the map data: a word of the run or descriptor at X.
void load_map_data_x(CpuState *cpu, uint16_t field) {
  cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, uint16_t(kMapData + field)), cpu->X));
}

// LDA $917F,X: the layer byte of the descriptor at X, in the high byte.
void load_layer_word(CpuState *cpu) { load_map_data_x(cpu, uint16_t(-1)); }

// LDA $917F,X / INX / AND #$0800: the layer byte's bit 3; X names the first run.
void load_layer_bit(CpuState *cpu) {
  load_layer_word(cpu);
  cpu_op_step_index<16>(cpu, cpu->X, 1);
  cpu_op_and<16>(cpu, 0x0800);
}

// LDA field,X / CLC / ADC origin / AND #$1FF0 / STA to: a run's position on
// the 16-pixel grid of the stage.
void run_position(CpuState *cpu, uint16_t field, uint8_t origin, uint8_t to) {
  load_map_data_x(cpu, field);
  add_dp(cpu, origin);
  cpu_op_and<16>(cpu, 0x1FF0);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, to));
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
constexpr PieceLoop kRunRight = {0x2BE2, kPosX, kVariants_bank_C0_2C5A, 0x2C5A};
constexpr PieceLoop kRunDown = {0x2C1D, kPosY, kVariants_bank_C0_2C8B, 0x2C8B};

// head: LDA axis / AND #$00F0 / LSR x4 / EOR #$000F / INC / STA $0E (room) /
// SEP #$20 / SEC / SBC $04 / REP #$20 / BCS head + 45; head + 24: LDA $04 /
// SEC / SBC $0E / AND #$00FF / PHA / LDA $0E / STA $04 / JSR stamp;
// head + 40: PLA / STA $04 / BRA head; head + 45: JSR stamp. The run is cut
// at each screen edge it crosses.
bool stamp_run(CpuState *cpu, const PieceLoop &loop, uint32_t &r) {
  for (;;) {
    if (recomp_block_yields(cpu, loop.head, 37, r)) return true;
    cpu_op_lda<16>(cpu, recomp_dp(cpu, loop.axis));
    cpu_op_and<16>(cpu, 0x00F0);
    for (int i = 0; i < 4; ++i) cpu_op_lsr_a<16>(cpu);
    cpu_op_eor<16>(cpu, 0x000F);
    cpu_op_inc_a<16>(cpu);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kScratch));
    cpu_op_sep<0x20>(cpu);
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc_mem<8>(cpu, recomp_dp(cpu, kCount));
    cpu_op_rep<0x20>(cpu);
    if (cpu->c) break;
    if (recomp_block_yields(cpu, uint16_t(loop.head + 24), 31, r)) return true;
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kCount));
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kScratch));
    cpu_op_and<16>(cpu, 0x00FF);
    cpu_op_pha<16>(cpu);
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kScratch));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kCount));
    if (recomp_call_jsr(cpu, uint16_t(loop.head + 37), loop.stamp, loop.stamp_addr, r)) return true;
    if (recomp_block_yields(cpu, uint16_t(loop.head + 40), 12, r)) return true;
    cpu_op_pla<16>(cpu);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kCount));
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, uint16_t(loop.head + 45), 6, r)) return true;
  return recomp_call_jsr(cpu, uint16_t(loop.head + 45), loop.stamp, loop.stamp_addr, r);
}

// INX / INX / LDA $9180,X / AND #$00FF: the byte after the run, its first
// byte or the closing zero.
void next_run_byte(CpuState *cpu) {
  cpu_op_step_index<16>(cpu, cpu->X, 1);
  cpu_op_step_index<16>(cpu, cpu->X, 1);
  load_map_data_x(cpu, 0);
  cpu_op_and<16>(cpu, 0x00FF);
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
  cpu_op_lsr_a<16>(cpu);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, 0x2000);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kScreenMap));
  for (;;) {
    if (recomp_block_yields(cpu, 0x2BB6, 77, r)) return r;
    for (const uint8_t word : {kCount, kStamped, kScratch}) cpu_op_stz<16>(cpu, recomp_dp(cpu, word));
    run_positions(cpu);
    load_map_data_x(cpu, 0);
    cpu_op_and<16>(cpu, 0x007F);
    cpu_op_lsr_a<16>(cpu);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kCount));
    for (int i = 0; i < 5; ++i) cpu_op_step_index<16>(cpu, cpu->X, 1);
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
  cpu_op_rep<0x30>(cpu);
}

// $2B88: AND #$00FF / ASL / TAX / LDA #0 / TCD / LDA $9180,X / TAX /
// STX $2C / LDA #$007E / STA $12 / JSR $2BA8; $2B9F: LDX $2C / JSR $2CF2;
// $2BA4: PLB / PLD / PLP / RTL. Entered after $2B88's preamble.
uint32_t build_map(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_asl_a<16>(cpu);
  cpu_op_tax<16>(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0000);
  cpu_op_tcd(cpu);
  load_map_data_x(cpu, 0);
  cpu_op_tax<16>(cpu);
  cpu_op_stx<16>(cpu, recomp_dp(cpu, kParamWord));
  cpu_op_lda_imm<16>(cpu, 0x007E);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kScreenMapBank));
  if (recomp_call_jsr(cpu, 0x2B9C, kVariants_bank_C0_2BA8, 0x2BA8, r)) return r;
  if (recomp_block_yields(cpu, 0x2B9F, 10, r)) return r;
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kParamWord));
  if (recomp_call_jsr(cpu, 0x2BA1, kVariants_bank_C0_2CF2, 0x2CF2, r)) return r;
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
  cpu_op_stz<16>(cpu, cpu_ea_abs(cpu, kOriginX));
  cpu_op_stz<16>(cpu, cpu_ea_abs(cpu, kOriginY));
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

// ---- map strip pass and strip renderers --------------------------------------

constexpr uint8_t kStep = 0x06, kLayerBase = 0x14, kFirstRecord = 0x18, kSecondRecord = 0x1C, kPage = 0x20,
                  kViewX = 0x24, kViewY = 0x26, kStripPos = 0xCD, kMetatiles = 0xE3;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8, kLayerBOriginX = 0x1F15, kLayerBOriginY = 0x1F18;
constexpr uint16_t kStripBuffer = 0xE800;

// STA (pointer) / INC pointer x step: a word or byte of a strip record.
void store_record(CpuState *cpu, uint8_t pointer, int step) {
  cpu_op_sta<16>(cpu, recomp_dp_indirect(cpu, pointer));
  for (int i = 0; i < step; ++i) cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, pointer));
}

// LDA dp / CLC / ADC #16 (/ STA dp when kept).
void add_metatile(CpuState *cpu, uint8_t position) {
  cpu_op_lda<16>(cpu, recomp_dp(cpu, position));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, 0x0010);
}

// SEC / SBC #16.
void back_one_metatile(CpuState *cpu) {
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc<16>(cpu, 0x0010);
}

// $2A32: the VRAM word address of the metatile at ($00, $02) into both
// records, then their length byte, then the page of its screen into $20:
// LDA $02 / AND #$00F8 / ASL x2 / STA $0E / LDA $00 / AND #$0100 / ASL x2 /
// ADC $0E / STA $0E / LDA $00 / LSR x3 / AND #$001E / CLC / ADC $0E /
// ADC $14 / STA ($18) / CLC / ADC $06 / STA ($1C) / INC $18 x2 / INC $1C x2 /
// LDA $04 / ASL x2 / SEP #$20 / STA ($18) / STA ($1C) / REP #$20 /
// INC $18 / INC $1C / LDA $01 / AND #$001F / STA $0E / LDA $02 / XBA /
// AND #$001F / ASL x5 / ADC $0E / TAY / LDA ($10),Y / AND #$00FF / XBA /
// ASL / CLC / ADC #$2800 / STA $20 / RTS.
uint32_t record_header_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x2A32, 208, r)) return r;  // derived: 208
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kPosY));
  cpu_op_and<16>(cpu, 0x00F8);
  cpu_op_asl_a<16>(cpu);
  cpu_op_asl_a<16>(cpu);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kScratch));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kPosX));
  cpu_op_and<16>(cpu, 0x0100);
  cpu_op_asl_a<16>(cpu);
  cpu_op_asl_a<16>(cpu);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kScratch));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kScratch));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kPosX));
  for (int i = 0; i < 3; ++i) cpu_op_lsr_a<16>(cpu);
  cpu_op_and<16>(cpu, 0x001E);
  add_dp(cpu, kScratch);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kLayerBase));
  cpu_op_sta<16>(cpu, recomp_dp_indirect(cpu, kFirstRecord));
  add_dp(cpu, kStep);
  cpu_op_sta<16>(cpu, recomp_dp_indirect(cpu, kSecondRecord));
  for (const uint8_t pointer : {kFirstRecord, kFirstRecord, kSecondRecord, kSecondRecord})
    cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, pointer));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kCount));
  cpu_op_asl_a<16>(cpu);
  cpu_op_asl_a<16>(cpu);
  cpu_op_sep<0x20>(cpu);
  cpu_op_sta<8>(cpu, recomp_dp_indirect(cpu, kFirstRecord));
  cpu_op_sta<8>(cpu, recomp_dp_indirect(cpu, kSecondRecord));
  cpu_op_rep<0x20>(cpu);
  cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kFirstRecord));
  cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kSecondRecord));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kPosX + 1));
  cpu_op_and<16>(cpu, 0x001F);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kScratch));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kPosY));
  cpu_op_xba(cpu);
  cpu_op_and<16>(cpu, 0x001F);
  for (int i = 0; i < 5; ++i) cpu_op_asl_a<16>(cpu);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kScratch));
  cpu_op_tay<16>(cpu);
  cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, recomp_dp_indirect(cpu, kScreenMap), cpu->Y));
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_xba(cpu);
  cpu_op_asl_a<16>(cpu);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, kPages & 0xFFFF);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kPage));
  return recomp_rts(cpu, frame, 0x2A94);  // derived: return site
}

// The row and the column renderer: the step mode of their records, the
// VRAM distance between the two, the position they move on and which record
// takes each of a metatile's four tile words.
struct RendererShape {
  uint16_t entry;
  uint16_t mode, step;
  uint8_t axis;
  uint8_t tile_record[4];
};
constexpr RendererShape kRowRenderer = {
    0x2959, 0x0080, 0x0020, kPosX, {kFirstRecord, kFirstRecord, kSecondRecord, kSecondRecord}};
constexpr RendererShape kColumnRenderer = {
    0x2891, 0x0081, 0x0001, kPosY, {kFirstRecord, kSecondRecord, kFirstRecord, kSecondRecord}};

// entry: LDA $00CD / CLC / ADC #$E800 / STA $18 / LDX $04 / TXA / ASL x2 /
// ADC #4 / ADC $18 / STA $1C / LDA #mode / STA ($18) / STA ($1C) / INC $18 /
// INC $1C / LDA #step / STA $06 / JSR $2A32; entry + 40, per metatile:
// LDA $00 / LSR x4 / AND #$000F / STA $0E / LDA $02 / AND #$00F0 / CLC /
// ADC $0E / ASL / TAY / LDA ($20),Y / ASL x3 / TAY / four times
// LDA [$E3],Y / STA (record) / INC record x2, with INY x2 between /
// LDA axis / CLC / ADC #16 / STA axis / DEX / BNE; entry + 116: LDA $04 /
// ASL x3 / ADC $CD / ADC #8 / STA $CD / RTS.
uint32_t render_strip(CpuState *cpu, const RendererShape &shape) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, shape.entry, 77, r)) return r;
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kStripPos));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, kStripBuffer);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kFirstRecord));
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kCount));
  cpu_op_txa<16>(cpu);
  cpu_op_asl_a<16>(cpu);
  cpu_op_asl_a<16>(cpu);
  cpu_op_adc<16>(cpu, 4);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kFirstRecord));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kSecondRecord));
  cpu_op_lda_imm<16>(cpu, shape.mode);
  cpu_op_sta<16>(cpu, recomp_dp_indirect(cpu, kFirstRecord));
  cpu_op_sta<16>(cpu, recomp_dp_indirect(cpu, kSecondRecord));
  cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kFirstRecord));
  cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kSecondRecord));
  cpu_op_lda_imm<16>(cpu, shape.step);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kStep));
  if (recomp_call_jsr(cpu, uint16_t(shape.entry + 37), kVariants_bank_C0_2A32, 0x2A32, r)) return r;
  for (;;) {
    if (recomp_block_yields(cpu, uint16_t(shape.entry + 40), 188, r)) return r;
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kPosX));
    for (int i = 0; i < 4; ++i) cpu_op_lsr_a<16>(cpu);
    cpu_op_and<16>(cpu, 0x000F);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kScratch));
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kPosY));
    cpu_op_and<16>(cpu, 0x00F0);
    add_dp(cpu, kScratch);
    cpu_op_asl_a<16>(cpu);
    cpu_op_tay<16>(cpu);
    cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, recomp_dp_indirect(cpu, kPage), cpu->Y));
    for (int i = 0; i < 3; ++i) cpu_op_asl_a<16>(cpu);
    cpu_op_tay<16>(cpu);
    for (int tile = 0; tile < 4; ++tile) {
      if (tile > 0) {
        cpu_op_step_index<16>(cpu, cpu->Y, 1);
        cpu_op_step_index<16>(cpu, cpu->Y, 1);
      }
      cpu_op_lda<16>(cpu, cpu_ea_long_indexed(recomp_dp_long(cpu, kMetatiles), cpu->Y));
      store_record(cpu, shape.tile_record[tile], 2);
    }
    add_metatile(cpu, shape.axis);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, shape.axis));
    cpu_op_step_index<16>(cpu, cpu->X, -1);
    if (cpu->z) break;
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, uint16_t(shape.entry + 116), 27, r)) return r;
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kCount));
  for (int i = 0; i < 3; ++i) cpu_op_asl_a<16>(cpu);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kStripPos));
  cpu_op_adc<16>(cpu, 8);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kStripPos));
  return recomp_rts(cpu, frame, uint16_t(shape.entry + 128));  // derived: return site
}

uint32_t render_row_body(CpuState *cpu) { return render_strip(cpu, kRowRenderer); }
uint32_t render_column_body(CpuState *cpu) { return render_strip(cpu, kColumnRenderer); }

// The row and the column splitter.
struct SplitterShape {
  uint16_t entry;
  uint8_t axis;
  const RecompFunc *renderer;
  uint16_t renderer_addr;
};
constexpr SplitterShape kRowSplitter = {0x291C, kPosX, kVariants_bank_C0_2959, 0x2959};
constexpr SplitterShape kColumnSplitter = {0x2854, kPosY, kVariants_bank_C0_2891, 0x2891};

// entry: PHD / LDA #0 / TCD / PHB / SEP #$20 / LDA #$7E / PHA / PLB;
// entry + 12: REP #$21; entry + 14: LDA axis / STA $0E / ADC #$0100 /
// AND #$FF00 / SEC / SBC $0E / LSR x4 (room to the screen edge) / CMP $04 /
// BCS entry + 55; entry + 35: STA $0E / LDA $04 / SEC / SBC $0E / PHA /
// LDA $0E / STA $04 / JSR renderer; entry + 50: PLA / STA $04 /
// BRA entry + 12; entry + 55: JSR renderer; entry + 58: PLB / PLD / RTS.
uint32_t split_strip(CpuState *cpu, const SplitterShape &shape) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  // 24 (derived, against a stated 27): PHD 4, LDA # 3, TCD 2, PHB 3, SEP 3,
  // LDA # 2, PHA 3, PLB 4. The stated 27 also counts the REP #$21 at
  // entry + 12, which the loop's BRA returns to and which is therefore the
  // block of its own, 3 cycles, that follows.
  if (recomp_block_yields(cpu, shape.entry, 24, r)) return r;
  cpu_op_phd(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0000);
  cpu_op_tcd(cpu);
  cpu_op_phb(cpu);
  cpu_op_sep<0x20>(cpu);
  cpu_op_lda_imm<8>(cpu, 0x7E);
  cpu_op_pha<8>(cpu);
  cpu_op_plb(cpu);
  for (;;) {
    if (recomp_block_yields(cpu, uint16_t(shape.entry + 12), 3, r)) return r;
    cpu_op_rep<0x21>(cpu);
    if (recomp_block_yields(cpu, uint16_t(shape.entry + 14), 34, r)) return r;
    cpu_op_lda<16>(cpu, recomp_dp(cpu, shape.axis));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kScratch));
    cpu_op_adc<16>(cpu, 0x0100);
    cpu_op_and<16>(cpu, 0xFF00);
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kScratch));
    for (int i = 0; i < 4; ++i) cpu_op_lsr_a<16>(cpu);
    cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kCount));
    if (cpu->c) break;
    if (recomp_block_yields(cpu, uint16_t(shape.entry + 35), 32, r)) return r;
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kScratch));
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kCount));
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kScratch));
    cpu_op_pha<16>(cpu);
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kScratch));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kCount));
    if (recomp_call_jsr(cpu, uint16_t(shape.entry + 47), shape.renderer, shape.renderer_addr, r)) return r;
    if (recomp_block_yields(cpu, uint16_t(shape.entry + 50), 12, r)) return r;
    cpu_op_pla<16>(cpu);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kCount));
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, uint16_t(shape.entry + 55), 6, r)) return r;
  if (recomp_call_jsr(cpu, uint16_t(shape.entry + 55), shape.renderer, shape.renderer_addr, r)) return r;
  if (recomp_block_yields(cpu, uint16_t(shape.entry + 58), 15, r)) return r;
  cpu_op_plb(cpu);
  cpu_op_pld(cpu);
  return recomp_rts(cpu, frame, uint16_t(shape.entry + 60));  // derived: return site
}

uint32_t split_row_body(CpuState *cpu) { return split_strip(cpu, kRowSplitter); }
uint32_t split_column_body(CpuState *cpu) { return split_strip(cpu, kColumnSplitter); }

// How the strip pass clips a run of one direction: the other axis decides
// whether the run's row or column is in view at all; along the run the
// first visible metatile and the count are found against the view.
struct ClipShape {
  uint16_t head;
  uint8_t cross_pos, cross_view;
  uint16_t cross_limit;
  uint8_t along_pos, along_view;
  uint16_t along_span;
  bool skip_direct;  // a skipped run branches straight to $2D18, not through head + 74
  const RecompFunc *splitter;
  uint16_t splitter_addr;
};
constexpr ClipShape kClipRow = {0x2D45, kPosY, kViewY, 0x00F0, kPosX, kViewX, 0x0100, true,
                                kVariants_bank_C0_291C, 0x291C};
constexpr ClipShape kClipColumn = {0x2D91, kPosX, kViewX, 0x0111, kPosY, kViewY, 0x00E0, false,
                                   kVariants_bank_C0_2854, 0x2854};

// The end of one run's part: a skip's taken branch, and the BRA or JMP to
// $2D18 at head + 74 where the path goes through it.
bool end_run(CpuState *cpu, const ClipShape &clip, bool skipped, uint32_t &r) {
  if (skipped) {
    recomp_charge_branch_taken(cpu);
    if (clip.skip_direct) return false;
  }
  return recomp_block_yields(cpu, uint16_t(clip.head + 74), 3, r);
}

// head: LDA cross / CLC / ADC #16 / SEC / SBC view / BCC skip; head + 11:
// CMP #limit / BCS skip; head + 16: LDA $04 / STA $0E / LDY #0 / LDA along;
// head + 25, passing metatiles left of the view: CLC / ADC #16 / CMP view /
// BCS head + 39; head + 33: DEC $0E / BEQ skip; head + 37: BRA head + 25;
// head + 39: SEC / SBC #16 / STA along / LDA view / CLC / ADC #span;
// head + 51, counting: CMP along / BCC head + 64; head + 55: INY / SEC /
// SBC #16 / DEC $0E / BNE head + 51; head + 64: CPY #0 / BEQ skip;
// head + 69: STY $04 / JSR splitter; head + 74: to $2D18. True when the
// routine leaves with r.
bool draw_run(CpuState *cpu, const ClipShape &clip, uint32_t &r) {
  if (recomp_block_yields(cpu, clip.head, 17, r)) return true;
  add_metatile(cpu, clip.cross_pos);
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, clip.cross_view));
  if (!cpu->c) return end_run(cpu, clip, true, r);
  if (recomp_block_yields(cpu, uint16_t(clip.head + 11), 5, r)) return true;
  cpu_op_cmp<16>(cpu, clip.cross_limit);
  if (cpu->c) return end_run(cpu, clip, true, r);
  if (recomp_block_yields(cpu, uint16_t(clip.head + 16), 15, r)) return true;
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kCount));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kScratch));
  cpu_op_set_index<16>(cpu, cpu->Y, 0);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, clip.along_pos));
  for (;;) {
    if (recomp_block_yields(cpu, uint16_t(clip.head + 25), 11, r)) return true;
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<16>(cpu, 0x0010);
    cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, clip.along_view));
    if (cpu->c) break;
    if (recomp_block_yields(cpu, uint16_t(clip.head + 33), 9, r)) return true;
    cpu_op_dec_mem<16>(cpu, recomp_dp(cpu, kScratch));
    if (cpu->z) return end_run(cpu, clip, true, r);
    if (recomp_block_yields(cpu, uint16_t(clip.head + 37), 3, r)) return true;
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, uint16_t(clip.head + 39), 18, r)) return true;
  back_one_metatile(cpu);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, clip.along_pos));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, clip.along_view));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, clip.along_span);
  // The bound falls by 16 per metatile and is compared unsigned, as the guest
  // compares it: from view x = 0 it passes 0 and wraps, and a rightward run of
  // 20 metatiles at x = 0 draws all 20, not the 17 an edge case expects.
  for (;;) {
    if (recomp_block_yields(cpu, uint16_t(clip.head + 51), 6, r)) return true;
    cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, clip.along_pos));
    if (!cpu->c) {
      recomp_charge_branch_taken(cpu);
      break;
    }
    if (recomp_block_yields(cpu, uint16_t(clip.head + 55), 16, r)) return true;
    cpu_op_step_index<16>(cpu, cpu->Y, 1);
    back_one_metatile(cpu);
    cpu_op_dec_mem<16>(cpu, recomp_dp(cpu, kScratch));
    if (cpu->z) break;
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, uint16_t(clip.head + 64), 5, r)) return true;
  cpu_op_cpy<16>(cpu, 0x0000);
  if (cpu->z) return end_run(cpu, clip, true, r);
  if (recomp_block_yields(cpu, uint16_t(clip.head + 69), 10, r)) return true;
  cpu_op_sty<16>(cpu, recomp_dp(cpu, kCount));
  if (recomp_call_jsr(cpu, uint16_t(clip.head + 71), clip.splitter, clip.splitter_addr, r)) return true;
  return end_run(cpu, clip, false, r);
}

// The view origin of the layer: LDA abs / STA $24 / LDA abs / STA $26 /
// BRA $2D1F.
void take_view(CpuState *cpu, uint16_t view_x, uint16_t view_y) {
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, view_x));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kViewX));
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, view_y));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kViewY));
}

// $2CF2: LDA $917F,X / AND #$FF00 / STA $14 / INX / AND #$0800 / BNE $2D0C;
// $2D00: the camera (layer A); $2D0C: the layer-B origin; $2D18, next run:
// LDA $2C / CLC / ADC #7 / TAX; $2D1F, each run: STX $2C / the positions /
// LDA $9180,X / AND #$007F / BNE $2D40; $2D3F: RTS; $2D40: LSR / STA $04 /
// BCS $2D91 (columns); rows from $2D45.
uint32_t strip_pass_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x2CF2, 20, r)) return r;
  load_layer_word(cpu);
  cpu_op_and<16>(cpu, 0xFF00);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kLayerBase));
  cpu_op_step_index<16>(cpu, cpu->X, 1);
  cpu_op_and<16>(cpu, 0x0800);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0x2D00, 21, r)) return r;
    take_view(cpu, kCameraX, kCameraY);
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x2D0C, 21, r)) return r;
    take_view(cpu, kLayerBOriginX, kLayerBOriginY);
  }
  for (;;) {
    if (recomp_block_yields(cpu, 0x2D1F, 53, r)) return r;
    cpu_op_stx<16>(cpu, recomp_dp(cpu, kParamWord));
    run_positions(cpu);
    load_map_data_x(cpu, 0);
    cpu_op_and<16>(cpu, 0x007F);
    if (cpu->z) break;
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x2D40, 8, r)) return r;
    cpu_op_lsr_a<16>(cpu);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kCount));
    const bool down = cpu->c;
    if (down) recomp_charge_branch_taken(cpu);
    if (draw_run(cpu, down ? kClipColumn : kClipRow, r)) return r;
    if (recomp_block_yields(cpu, 0x2D18, 11, r)) return r;
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kParamWord));
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<16>(cpu, 7);
    cpu_op_tax<16>(cpu);
  }
  if (recomp_block_yields(cpu, 0x2D3F, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x2D3F);
}

}  // namespace

uint32_t bank_C0_2854_body(CpuState *cpu) { return split_column_body(cpu); }
uint32_t bank_C0_2891_body(CpuState *cpu) { return render_column_body(cpu); }
uint32_t bank_C0_291C_body(CpuState *cpu) { return split_row_body(cpu); }
uint32_t bank_C0_2959_body(CpuState *cpu) { return render_row_body(cpu); }
uint32_t bank_C0_2A32_body(CpuState *cpu) { return record_header_body(cpu); }
uint32_t bank_C0_2B70_body(CpuState *cpu) { return build_at_map_positions_body(cpu); }
uint32_t bank_C0_2B80_body(CpuState *cpu) { return build_at_origin_body(cpu); }
uint32_t bank_C0_2BA8_body(CpuState *cpu) { return stamp_pass_body(cpu); }
uint32_t bank_C0_2C5A_body(CpuState *cpu) { return stamp_right_body(cpu); }
uint32_t bank_C0_2C8B_body(CpuState *cpu) { return stamp_down_body(cpu); }
uint32_t bank_C0_2CF2_body(CpuState *cpu) { return strip_pass_body(cpu); }
uint32_t bank_C0_2CC0_body(CpuState *cpu) { return page_lookup_body(cpu); }
