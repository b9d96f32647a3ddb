// Bank $C1: the three shared sprite slots, and the lists of live objects of
// one type in the main and mini pools.
#include <initializer_list>
#include <utility>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// ---- shared sprite slots ------------------------------------------------------

constexpr uint16_t kSlotFlags = 0x0B90, kSlotTileBase = 0x82CC, kSlotAttr = 0x82CF;
constexpr uint8_t kOamAttr = 0x14, kTileBase = 0x15;

uint16_t slot_table_read(CpuState *cpu, uint16_t table) {
  return cpu_bus_read8(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, table), cpu->X));
}

// $0859: PHP / SEP #$30 / LDX #0 / LDA $0B90 / BEQ take; $0863 and $0869:
// INX / LDA $0B91 (or $0B92) / BEQ take; $086F: PLP / LDA #1 / RTL;
// $0873: the take.
uint32_t slot_take_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0859, 14, r)) return r;
  cpu_op_php(cpu);
  cpu_op_sep<0x30>(cpu);
  cpu_op_set_index<8>(cpu, cpu->X, 0);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kSlotFlags));
  // Slots 1 and 2, each tested in its own block.
  for (const auto &[block, flag] : {std::pair<uint16_t, uint16_t>{0x0863, kSlotFlags + 1}, {0x0869, kSlotFlags + 2}}) {
    if (cpu->z) break;
    if (recomp_block_yields(cpu, block, 8, r)) return r;
    cpu_op_step_index<8>(cpu, cpu->X, 1);
    cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, flag));
  }
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0x086F, 12, r)) return r;
    cpu_op_plp(cpu);
    cpu_op_lda_imm<8>(cpu, 1);
    return recomp_rtl(cpu, frame, 0x0872);
  }
  recomp_charge_branch_taken(cpu);
  // $0873: LDA #1 / STA $0B90,X / LDA $82CC,X / STA $15 / LDA $82CF,X /
  // ORA #$20 / STA $14 / LDA $82CF,X / AND #$FE / ASL x3 / TAX / PLP / LDA #0 / RTL.
  if (recomp_block_yields(cpu, 0x0873, 49, r)) return r;
  cpu_op_lda_imm<8>(cpu, 1);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kSlotFlags, cpu->X));
  cpu_op_lda_imm<8>(cpu, slot_table_read(cpu, kSlotTileBase));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kTileBase));
  cpu_op_lda_imm<8>(cpu, slot_table_read(cpu, kSlotAttr));
  cpu_op_ora<8>(cpu, 0x20);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_lda_imm<8>(cpu, slot_table_read(cpu, kSlotAttr));
  cpu_op_and<8>(cpu, 0xFE);
  for (int i = 0; i < 3; ++i) cpu_op_asl_a<8>(cpu);
  cpu_op_tax<8>(cpu);
  cpu_op_plp(cpu);
  cpu_op_lda_imm<8>(cpu, 0);
  return recomp_rtl(cpu, frame, 0x0890);
}

// $0891: PHP / SEP #$30 / LDX #0 / LDA $15 / CMP $82CC / BEQ release;
// $089D: INX / CMP $82CD / BEQ release; $08A3: INX; $08A4: STZ $0B90,X / PLP / RTL.
uint32_t slot_release_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0891, 17, r)) return r;
  cpu_op_php(cpu);
  cpu_op_sep<0x30>(cpu);
  cpu_op_set_index<8>(cpu, cpu->X, 0);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kTileBase));
  cpu_op_cmp_mem<8>(cpu, cpu_ea_abs(cpu, kSlotTileBase));
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0x089D, 8, r)) return r;
    cpu_op_step_index<8>(cpu, cpu->X, 1);
    cpu_op_cmp_mem<8>(cpu, cpu_ea_abs(cpu, kSlotTileBase + 1));
  }
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0x08A3, 2, r)) return r;
    cpu_op_step_index<8>(cpu, cpu->X, 1);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x08A4, 15, r)) return r;
  cpu_op_stz<8>(cpu, cpu_ea_abs_indexed(cpu, kSlotFlags, cpu->X));
  cpu_op_plp(cpu);
  return recomp_rtl(cpu, frame, 0x08A8);
}

// ---- same-type lists --------------------------------------------------------------

constexpr uint16_t kCaller = 0x0000, kSearchedType = 0x0002;
constexpr uint32_t kFoundObjectList = 0x7F8000;

struct TypeList {
  uint16_t head;  // the loop head; the rest of the loop follows it
  uint16_t base, stride, end;
};
constexpr TypeList kMainList{0x0082, 0x1780, 0x50, 0x1EB0};
constexpr TypeList kMiniList{0x0032, 0x1680, 0x10, 0x1780};

// The walk from the loop head: SEP #$20 / LDA $0000,Y / BEQ advance /
// LDA $000A,Y / CMP $0002 / BNE advance / CPY $0000 / BEQ advance /
// REP #$20 / TYA / STA $7F8000,X / INX / INX; advance: REP #$20 / TYA /
// CLC / ADC #stride / TAY / CPY #end / BCC head / PLP / RTL.
template <const TypeList &L>
uint32_t list_walk(CpuState *cpu, const RecompFrame &frame) {
  constexpr uint16_t kTypeTest = L.head + 7, kOwnTest = L.head + 15, kList = L.head + 20, kAdvance = L.head + 29,
                     kReturn = L.head + 42;  // derived: block starts
  uint32_t r;
  for (;;) {
    if (recomp_block_yields(cpu, L.head, 10, r)) return r;  // derived: cycles
    cpu_op_sep<0x20>(cpu);
    cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, 0x0000), cpu->Y));
    bool skip = cpu->z;
    if (!skip) {
      if (recomp_block_yields(cpu, kTypeTest, 11, r)) return r;  // derived: cycles
      cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, 0x000A), cpu->Y));
      cpu_op_cmp_mem<8>(cpu, cpu_ea_abs(cpu, kSearchedType));
      skip = !cpu->z;
    }
    if (!skip) {
      if (recomp_block_yields(cpu, kOwnTest, 7, r)) return r;  // derived: cycles
      cpu_op_cpy_mem<16>(cpu, cpu_ea_abs(cpu, kCaller));
      skip = cpu->z;
    }
    if (!skip) {
      if (recomp_block_yields(cpu, kList, 15, r)) return r;  // derived: cycles
      cpu_op_rep<0x20>(cpu);
      cpu_op_tya<16>(cpu);
      cpu_op_sta<16>(cpu, cpu_ea_long_indexed(kFoundObjectList, cpu->X));
      cpu_op_step_index<16>(cpu, cpu->X, 1);
      cpu_op_step_index<16>(cpu, cpu->X, 1);
    } else {
      recomp_charge_branch_taken(cpu);
    }
    if (recomp_block_yields(cpu, kAdvance, 17, r)) return r;  // derived: cycles
    cpu_op_rep<0x20>(cpu);
    cpu_op_tya<16>(cpu);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<16>(cpu, L.stride);
    cpu_op_tay<16>(cpu);
    cpu_op_cpy<16>(cpu, L.end);
    if (cpu->c) break;
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, kReturn, 10, r)) return r;
  cpu_op_plp(cpu);
  return recomp_rtl(cpu, frame, kReturn + 1);  // derived: return site
}

// PHP / REP #$30 then, for $005E: AND #$00FF / STA $0002 / TDC / STA $0000;
// for $001D: TDC / STA $0000 / LDA $0A / AND #$00FF / STA $0002; both
// LDX #0 / LDY #base ($005E then BRA $0082).
uint32_t list_main_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x005E, 30, r)) return r;
  cpu_op_php(cpu);
  cpu_op_rep<0x30>(cpu);
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kSearchedType));
  cpu_op_tdc(cpu);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kCaller));
  cpu_op_set_index<16>(cpu, cpu->X, 0);
  cpu_op_set_index<16>(cpu, cpu->Y, kMainList.base);
  return list_walk<kMainList>(cpu, frame);
}

uint32_t list_mini_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x001D, 31, r)) return r;
  cpu_op_php(cpu);
  cpu_op_rep<0x30>(cpu);
  cpu_op_tdc(cpu);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kCaller));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, 0x0A));
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kSearchedType));
  cpu_op_set_index<16>(cpu, cpu->X, 0);
  cpu_op_set_index<16>(cpu, cpu->Y, kMiniList.base);
  return list_walk<kMiniList>(cpu, frame);
}

}  // namespace

uint32_t bank_C1_001D_body(CpuState *cpu) { return list_mini_body(cpu); }
uint32_t bank_C1_005E_body(CpuState *cpu) { return list_main_body(cpu); }
uint32_t bank_C1_0859_body(CpuState *cpu) { return slot_take_body(cpu); }
uint32_t bank_C1_0891_body(CpuState *cpu) { return slot_release_body(cpu); }
