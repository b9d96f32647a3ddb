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
  cpu_op_rep<0x31>(cpu);
  cpu_op_set_index<16>(cpu, cpu->X, Pool.first);
  for (;;) {
    if (recomp_block_yields(cpu, kLoopHead, 8, r)) return r;
    cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, 0x0000, cpu->X));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      break;
    }
    if (recomp_block_yields(cpu, kAdvance, 12, r)) return r;
    cpu_op_txa<16>(cpu);
    cpu_op_adc<16>(cpu, Pool.size);
    cpu_op_tax<16>(cpu);
    cpu_op_cpx<16>(cpu, Pool.end);
    if (cpu->c) {
      if (recomp_block_yields(cpu, kFull, 11, r)) return r;
      cpu_op_sep<0x20>(cpu);
      cpu_op_lda_imm<8>(cpu, 0x01);
      return recomp_rtl(cpu, frame, kFull + 4);
    }
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, kFoundExit, 9, r)) return r;
  cpu_op_sep<0x20>(cpu);
  return recomp_rtl(cpu, frame, kFoundReturn);
}

// $C1:084F on: REP #$20 / STZ $00 / STZ $02 / STZ $0E / PLP / RTL, after
// the block's preamble.
uint32_t clear_record_and_return(CpuState *cpu, const RecompFrame &frame) {
  cpu_op_rep<0x20>(cpu);
  for (const uint8_t field : {0x00, 0x02, 0x0E}) cpu_op_stz<16>(cpu, recomp_dp(cpu, field));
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
  cpu_op_sep<0x20>(cpu);
  cpu_op_rep<0x10>(cpu);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, 0x0C));
  cpu_op_lda_imm<8>(cpu, 0x00);
  cpu_op_sta<8>(cpu, cpu_ea_long_indexed(0x7EF500, cpu->X));
  if (recomp_block_yields(cpu, 0x084F, 25, r)) return r;
  return clear_record_and_return(cpu, frame);
}

}  // namespace

// REP #$31, then the jump at $07AA in the interpreter, which charges it.
uint32_t bank_C1_07A8_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x07A8, 3, r)) return r;  // derived: REP 3
  cpu_op_rep<0x31>(cpu);
  return recomp_jump_unresolved(cpu, frame, 0x07AA);
}

uint32_t bank_C1_07B5_body(CpuState *cpu) { return pool_search_body<kSmallPool>(cpu); }
uint32_t bank_C1_07F4_body(CpuState *cpu) { return pool_search_body<kMainPool>(cpu); }
uint32_t bank_C1_080D_body(CpuState *cpu) { return pool_search_body<kAuxPool>(cpu); }
uint32_t bank_C1_0826_body(CpuState *cpu) { return pool_search_body<kAttackPool>(cpu); }
uint32_t bank_C1_083F_body(CpuState *cpu) { return delete_placed_body(cpu); }
uint32_t bank_C1_084E_body(CpuState *cpu) { return delete_body(cpu); }

