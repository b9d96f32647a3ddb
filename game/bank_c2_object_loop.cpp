// Bank $C2 object update loop: once per pass of the game's task code, every
// live main_object_pool slot gets its prev_x/prev_y and a call of the type
// handler object_type_table names, with the direct page on its record.
//
// Every block start and cycle total is given.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint16_t kObjectLoopActive = 0x0B99;  // in the data bank
constexpr uint16_t kObjectTypeTable = 0x030D;   // in the program bank
constexpr uint16_t kMainPoolFirst = 0x1780, kMainPoolEnd = 0x1EB0, kSlotSize = 0x50;
constexpr uint8_t kInUse = 0x00, kX = 0x05, kY = 0x08, kType = 0x0A, kPrevX = 0x23, kPrevY = 0x25;

}  // namespace

// $02DA: REP #$21 / LDX #$01 / STX $0B99 / LDA #$1780.
// $02E4: TCD / LDX $00 / BEQ $02FF.
// $02E9: prev_x, prev_y / SEP #$30 / LDA $0A / ASL / TAX / JSR ($030D,X).
// $02FA: REP #$21 / SEP #$10 / TDC.
// $02FF: ADC #$0050 / CMP #$1EB0 / BCC $02E4.
// $0307: LDX #$00 / STX $0B99 / RTL.
uint32_t bank_C2_02DA_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x02DA, 12, r)) return r;
  cpu_op_rep<kFlagM | kFlagC>(cpu);
  cpu_op_set_index<8>(cpu, cpu->X, 1);
  cpu_op_stx<8>(cpu, cpu_ea_abs(cpu, kObjectLoopActive));
  cpu_op_lda_imm<16>(cpu, kMainPoolFirst);
  for (;;) {
    if (recomp_block_yields(cpu, 0x02E4, 7, r)) return r;
    cpu_op_tcd(cpu);
    cpu_op_ldx<8>(cpu, recomp_dp(cpu, kInUse));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0x02E9, 34, r)) return r;
      cpu_op_lda<16>(cpu, recomp_dp(cpu, kX));
      cpu_op_sta<16>(cpu, recomp_dp(cpu, kPrevX));
      cpu_op_lda<16>(cpu, recomp_dp(cpu, kY));
      cpu_op_sta<16>(cpu, recomp_dp(cpu, kPrevY));
      cpu_op_sep<kFlagM | kFlagX>(cpu);
      cpu_op_lda<8>(cpu, recomp_dp(cpu, kType));
      cpu_op_asl_a<8>(cpu);
      cpu_op_tax<8>(cpu);
      if (recomp_call_indexed(cpu, 0x02F7, kObjectTypeTable, r)) return r;
      if (recomp_block_yields(cpu, 0x02FA, 8, r)) return r;
      cpu_op_rep<kFlagM | kFlagC>(cpu);
      cpu_op_sep<kFlagX>(cpu);
      cpu_op_tdc(cpu);
    }
    if (recomp_block_yields(cpu, 0x02FF, 8, r)) return r;
    cpu_op_adc<16>(cpu, kSlotSize);
    cpu_op_cmp<16>(cpu, kMainPoolEnd);
    if (cpu->c) break;
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x0307, 12, r)) return r;
  cpu_op_set_index<8>(cpu, cpu->X, 0);
  cpu_op_stx<8>(cpu, cpu_ea_abs(cpu, kObjectLoopActive));
  return recomp_rtl(cpu, frame, 0x030C);
}

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_02DA, {0xC202F7, RecompSiteForm::kIndexedCall, 0xC2030D})
