// Bank $C0 background maps: the map pages in work RAM with the lookup from a
// stage position to a word of a page, and the stamping of one piece of a
// map run into its page.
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

}  // namespace

uint32_t bank_C0_2C5A_M0X0(CpuState *cpu) { return recomp_variant<stamp_right_body>(cpu, "bank_C0_2C5A_M0X0", 0x2C5A); }
uint32_t bank_C0_2C5A(CpuState *cpu) { return recomp_alias(cpu, kVariantsC0_2C5A, 0xC02C5A, "bank_C0_2C5A"); }
uint32_t bank_C0_2C8B_M0X0(CpuState *cpu) { return recomp_variant<stamp_down_body>(cpu, "bank_C0_2C8B_M0X0", 0x2C8B); }
uint32_t bank_C0_2C8B(CpuState *cpu) { return recomp_alias(cpu, kVariantsC0_2C8B, 0xC02C8B, "bank_C0_2C8B"); }
uint32_t bank_C0_2CC0_M0X0(CpuState *cpu) { return recomp_variant<page_lookup_body>(cpu, "bank_C0_2CC0_M0X0", 0x2CC0); }
uint32_t bank_C0_2CC0(CpuState *cpu) { return recomp_alias(cpu, kVariantsC0_2CC0, 0xC02CC0, "bank_C0_2CC0"); }
