// Bank $C1 child spawners: a child in the small object pool at the parent's
// position, with the type, subtype and sprite attribute of the entry.
#include <initializer_list>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint16_t kSubtype = 0x0000, kType = 0x0001, kAttr = 0x0002, kChild = 0x0010;
constexpr uint8_t kX = 0x05, kY = 0x08, kOamAttr = 0x14;

void store_abs(CpuState *cpu, uint16_t addr) { cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, addr)); }

// Copies scratch byte from to the child's field at X + offset.
void copy_to_child(CpuState *cpu, uint16_t from, uint16_t offset) {
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, from));
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, offset, cpu->X));
}

// The common part from $C1:0174 after its block's preamble: JSL $C107B5;
// $0178: BNE $01A1; $017A: claim and fill / PLP / CLC / RTL;
// $01A1: PLP / SEC / RTL.
uint32_t spawn_from_0174(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_call_jsl(cpu, 0x0174, kVariants_bank_C1_07B5, 0xC107B5, r)) return r;
  if (recomp_block_yields(cpu, 0x0178, 2, r)) return r;
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x01A1, 12, r)) return r;
    cpu_op_plp(cpu);
    cpu_op_set_carry(cpu, 1);
    return recomp_rtl(cpu, frame, 0x01A3);
  }
  if (recomp_block_yields(cpu, 0x017A, 74, r)) return r;
  cpu_op_inc_mem<8>(cpu, cpu_ea_abs_indexed(cpu, 0x0000, cpu->X));
  copy_to_child(cpu, kType, 0x0A);
  copy_to_child(cpu, kSubtype, 0x0B);
  copy_to_child(cpu, kAttr, 0x14);
  cpu_op_rep<0x20>(cpu);
  for (const uint8_t axis : {kX, kY}) {
    cpu_op_lda<16>(cpu, recomp_dp(cpu, axis));
    cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, axis, cpu->X));
  }
  cpu_op_stx<16>(cpu, cpu_ea_abs(cpu, kChild));
  cpu_op_plp(cpu);
  cpu_op_set_carry(cpu, 0);
  return recomp_rtl(cpu, frame, 0x01A0);
}

// PHP / SEP #$30: every entry's start.
void enter_8bit(CpuState *cpu) {
  cpu_op_php(cpu);
  cpu_op_sep<0x30>(cpu);
}

// The jump to $C1:0174 and its block.
uint32_t jump_to_0174(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0174, 8, r)) return r;
  return spawn_from_0174(cpu, frame);
}

// $011F: PHP / SEP #$30 / STA $0000 / LDA #1 / STA $0001 / STZ $0002 / JMP $0174.
uint32_t spawn_type1_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x011F, 23, r)) return r;
  enter_8bit(cpu);
  store_abs(cpu, kSubtype);
  cpu_op_lda_imm<8>(cpu, 1);
  store_abs(cpu, kType);
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kAttr));
  return jump_to_0174(cpu, frame);
}

// $0166: PHP / SEP #$30 / STZ $0000 / LDA #1 / STA $0001 / STZ $0002, the call in the same block.
uint32_t spawn_plain_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0166, 28, r)) return r;
  enter_8bit(cpu);
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kSubtype));
  cpu_op_lda_imm<8>(cpu, 1);
  store_abs(cpu, kType);
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kAttr));
  return spawn_from_0174(cpu, frame);
}

// From $01AE: STA $0000 / LDA #2 / STA $0001 / LDA $14 / AND #$40 / STA $0002 / JMP $0174.
uint32_t spawn_type2_from_01AE(CpuState *cpu, const RecompFrame &frame) {
  store_abs(cpu, kSubtype);
  cpu_op_lda_imm<8>(cpu, 2);
  store_abs(cpu, kType);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_and<8>(cpu, 0x40);
  store_abs(cpu, kAttr);
  return jump_to_0174(cpu, frame);
}

// $01A4: PHP / SEP #$30 / LDA #2 / BRA $01AE.
uint32_t spawn_type2_fixed_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x01A4, 11, r)) return r;
  enter_8bit(cpu);
  cpu_op_lda_imm<8>(cpu, 2);
  if (recomp_block_yields(cpu, 0x01AE, 22, r)) return r;
  return spawn_type2_from_01AE(cpu, frame);
}

// $01AB: PHP / SEP #$30, then $01AE in the same block.
uint32_t spawn_type2_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x01AB, 28, r)) return r;
  enter_8bit(cpu);
  return spawn_type2_from_01AE(cpu, frame);
}

}  // namespace

uint32_t bank_C1_011F_body(CpuState *cpu) { return spawn_type1_body(cpu); }
uint32_t bank_C1_0166_body(CpuState *cpu) { return spawn_plain_body(cpu); }
uint32_t bank_C1_01A4_body(CpuState *cpu) { return spawn_type2_fixed_body(cpu); }
uint32_t bank_C1_01AB_body(CpuState *cpu) { return spawn_type2_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C1_011F, {0xC1012D, RecompSiteForm::kJmp, 0xC10174}, {0xC10174, RecompSiteForm::kJsl, 0xC107B5})
GAME_SITES(bank_C1_0166, {0xC10174, RecompSiteForm::kJsl, 0xC107B5})
GAME_SITES(bank_C1_01A4, {0xC101BD, RecompSiteForm::kJmp, 0xC10174}, {0xC10174, RecompSiteForm::kJsl, 0xC107B5})
GAME_SITES(bank_C1_01AB, {0xC101BD, RecompSiteForm::kJmp, 0xC10174}, {0xC10174, RecompSiteForm::kJsl, 0xC107B5})
