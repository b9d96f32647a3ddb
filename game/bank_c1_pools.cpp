// Bank $C1 object pools: the four free-slot searches, the two deletions and
// the short entry ahead of the searches.
#include <initializer_list>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint16_t kFoundExit = 0x07E7;
constexpr uint16_t kFoundReturn = 0x07E9;

// One search's guest code: REP #$31 / LDX #first / loop: LDA $0000,X /
// BEQ found / TXA / ADC #size / TAX / CPX #end / BCC loop / SEP #$20 /
// LDA #$01 / RTL, with the shared found exit SEP #$20 / RTL at $07E7.
struct PoolSearch {
  uint16_t entry;
  uint16_t first;
  uint16_t size;
  uint16_t end;
};
constexpr PoolSearch kSmallPool{0x07B5, 0x1080, 0x20, 0x1680};
constexpr PoolSearch kMainPool{0x07F4, 0x1780, 0x50, 0x1EB0};
constexpr PoolSearch kAuxPool{0x080D, 0x0C80, 0x40, 0x0E80};
constexpr PoolSearch kAttackPool{0x0826, 0x0E80, 0x40, 0x1080};

template <const PoolSearch &Pool>
uint32_t pool_search_body(CpuState *cpu) {
  constexpr uint16_t kLoopHead = Pool.entry + 5;
  constexpr uint16_t kAdvance = Pool.entry + 10;
  constexpr uint16_t kFull = Pool.entry + 20;
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, Pool.entry, 6, r)) return r;
  cpu_op_rep(cpu, 0x31);
  cpu_op_set_index(cpu, cpu->X, Pool.first);
  for (;;) {
    if (recomp_block_yields(cpu, kLoopHead, 8, r)) return r;
    cpu_op_lda(cpu, cpu_ea_abs_indexed(cpu, 0x0000, cpu->X));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      break;
    }
    if (recomp_block_yields(cpu, kAdvance, 12, r)) return r;
    cpu_op_txa(cpu);
    cpu_op_adc(cpu, Pool.size);
    cpu_op_tax(cpu);
    cpu_op_cpx(cpu, Pool.end);
    if (cpu->c) {
      if (recomp_block_yields(cpu, kFull, 11, r)) return r;
      cpu_op_sep(cpu, 0x20);
      cpu_op_lda_imm(cpu, 0x01);
      return recomp_rtl(cpu, frame, kFull + 4);
    }
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, kFoundExit, 9, r)) return r;
  cpu_op_sep(cpu, 0x20);
  return recomp_rtl(cpu, frame, kFoundReturn);
}

// $C1:084F on: REP #$20 / STZ $00 / STZ $02 / STZ $0E / PLP / RTL, after
// the block's preamble.
uint32_t clear_record_and_return(CpuState *cpu, const RecompFrame &frame) {
  cpu_op_rep(cpu, 0x20);
  for (const uint8_t field : {0x00, 0x02, 0x0E}) cpu_op_stz(cpu, recomp_dp(cpu, field));
  cpu_op_plp(cpu);
  return recomp_rtl(cpu, frame, 0x0858);
}

// $C1:084E: PHP, then the record's live words cleared.
uint32_t delete_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x084E, 28, r)) return r;
  cpu_op_php(cpu);
  return clear_record_and_return(cpu, frame);
}

// $C1:083F: PHP / SEP #$20 / REP #$10 / LDX $0C / LDA #$00 /
// STA $7EF500,X / BRA $084F.
uint32_t delete_placed_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x083F, 23, r)) return r;
  cpu_op_php(cpu);
  cpu_op_sep(cpu, 0x20);
  cpu_op_rep(cpu, 0x10);
  cpu_op_ldx(cpu, recomp_dp(cpu, 0x0C));
  cpu_op_lda_imm(cpu, 0x00);
  cpu_op_sta(cpu, cpu_ea_long_indexed(0x7EF500, cpu->X));
  if (recomp_block_yields(cpu, 0x084F, 25, r)) return r;
  return clear_record_and_return(cpu, frame);
}

constexpr RecompFunc kMainSearch[4] = {nullptr, nullptr, nullptr, bank_C1_07F4_M1X1};
constexpr RecompFunc kAuxSearch[4] = {nullptr, nullptr, nullptr, bank_C1_080D_M1X1};
constexpr RecompFunc kAttackSearch[4] = {bank_C1_0826_M0X0, nullptr, bank_C1_0826_M1X0, bank_C1_0826_M1X1};
constexpr RecompFunc kDeletePlaced[4] = {nullptr, bank_C1_083F_M0X1, nullptr, bank_C1_083F_M1X1};
constexpr RecompFunc kDelete[4] = {bank_C1_084E_M0X0, nullptr, bank_C1_084E_M1X0, bank_C1_084E_M1X1};
constexpr RecompFunc kShortEntry[4] = {nullptr, nullptr, bank_C1_07A8_M1X0, nullptr};

}  // namespace

// REP #$31, then the jump at $07AA in the interpreter.
uint32_t bank_C1_07A8_M1X0(CpuState *cpu) {
  uint32_t r;
  if (recomp_entry_yields(cpu, "bank_C1_07A8_M1X0", 0x07A8, r)) return r;
  const RecompFrame frame = recomp_prologue(cpu);
  if (recomp_block_yields(cpu, 0x07A8, 9, r)) return r;
  cpu_op_rep(cpu, 0x31);
  return recomp_jump_unresolved(cpu, frame, 0x07AA);
}
uint32_t bank_C1_07A8(CpuState *cpu) { return recomp_alias(cpu, kShortEntry, 0xC107A8, "bank_C1_07A8"); }

uint32_t bank_C1_07B5_M0X0(CpuState *cpu) {
  return recomp_variant<pool_search_body<kSmallPool>>(cpu, "bank_C1_07B5_M0X0", 0x07B5);
}
uint32_t bank_C1_07B5_M1X0(CpuState *cpu) {
  return recomp_variant<pool_search_body<kSmallPool>>(cpu, "bank_C1_07B5_M1X0", 0x07B5);
}
uint32_t bank_C1_07B5_M1X1(CpuState *cpu) {
  return recomp_variant<pool_search_body<kSmallPool>>(cpu, "bank_C1_07B5_M1X1", 0x07B5);
}
uint32_t bank_C1_07B5(CpuState *cpu) { return recomp_alias(cpu, kVariantsC1_07B5, 0xC107B5, "bank_C1_07B5"); }

uint32_t bank_C1_07F4_M1X1(CpuState *cpu) {
  return recomp_variant<pool_search_body<kMainPool>>(cpu, "bank_C1_07F4_M1X1", 0x07F4);
}
uint32_t bank_C1_07F4(CpuState *cpu) { return recomp_alias(cpu, kMainSearch, 0xC107F4, "bank_C1_07F4"); }

uint32_t bank_C1_080D_M1X1(CpuState *cpu) {
  return recomp_variant<pool_search_body<kAuxPool>>(cpu, "bank_C1_080D_M1X1", 0x080D);
}
uint32_t bank_C1_080D(CpuState *cpu) { return recomp_alias(cpu, kAuxSearch, 0xC1080D, "bank_C1_080D"); }

uint32_t bank_C1_0826_M0X0(CpuState *cpu) {
  return recomp_variant<pool_search_body<kAttackPool>>(cpu, "bank_C1_0826_M0X0", 0x0826);
}
uint32_t bank_C1_0826_M1X0(CpuState *cpu) {
  return recomp_variant<pool_search_body<kAttackPool>>(cpu, "bank_C1_0826_M1X0", 0x0826);
}
uint32_t bank_C1_0826_M1X1(CpuState *cpu) {
  return recomp_variant<pool_search_body<kAttackPool>>(cpu, "bank_C1_0826_M1X1", 0x0826);
}
uint32_t bank_C1_0826(CpuState *cpu) { return recomp_alias(cpu, kAttackSearch, 0xC10826, "bank_C1_0826"); }

uint32_t bank_C1_083F_M0X1(CpuState *cpu) {
  return recomp_variant<delete_placed_body>(cpu, "bank_C1_083F_M0X1", 0x083F);
}
uint32_t bank_C1_083F_M1X1(CpuState *cpu) {
  return recomp_variant<delete_placed_body>(cpu, "bank_C1_083F_M1X1", 0x083F);
}
uint32_t bank_C1_083F(CpuState *cpu) { return recomp_alias(cpu, kDeletePlaced, 0xC1083F, "bank_C1_083F"); }

uint32_t bank_C1_084E_M0X0(CpuState *cpu) { return recomp_variant<delete_body>(cpu, "bank_C1_084E_M0X0", 0x084E); }
uint32_t bank_C1_084E_M1X0(CpuState *cpu) { return recomp_variant<delete_body>(cpu, "bank_C1_084E_M1X0", 0x084E); }
uint32_t bank_C1_084E_M1X1(CpuState *cpu) { return recomp_variant<delete_body>(cpu, "bank_C1_084E_M1X1", 0x084E); }
uint32_t bank_C1_084E(CpuState *cpu) { return recomp_alias(cpu, kDelete, 0xC1084E, "bank_C1_084E"); }
