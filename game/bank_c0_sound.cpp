// Bank $C0 sound command queue: the two producers and the pump that hands
// one command per pass to the sound ports once the previous one is
// acknowledged.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint16_t kWriteIndex = 0x0B50, kReadIndex = 0x0B51, kCommand = 0x0B52, kParameter = 0x0B53;
constexpr uint16_t kPlayerX = 0x0C05;
constexpr uint32_t kAckCounter = 0x7EFFFE;
constexpr uint16_t kPort0 = 0x2140, kPort1 = 0x2141, kPort2 = 0x2142, kPort3 = 0x2143;
constexpr uint8_t kObjectX = 0x05;

// $1638-$164F: SEP #$31 / LDX $0B50 / STA $0B52,X / TYA / STA $0B53,X /
// INX / INX / TXA / AND #$1E / STA $0B50 / PLP / PLY / PLX / RTL, after the
// block's preamble.
uint32_t queue_entry(CpuState *cpu, const RecompFrame &frame) {
  cpu_op_sep<0x31>(cpu);
  cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, kWriteIndex));
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kCommand, cpu->X));
  cpu_op_tya<8>(cpu);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kParameter, cpu->X));
  cpu_op_step_index<8>(cpu, cpu->X, 1);
  cpu_op_step_index<8>(cpu, cpu->X, 1);
  cpu_op_txa<8>(cpu);
  cpu_op_and<8>(cpu, 0x1E);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kWriteIndex));
  cpu_op_plp(cpu);
  cpu_op_ply<8>(cpu);
  cpu_op_plx<8>(cpu);
  return recomp_rtl(cpu, frame, 0x164F);
}

void push_x_y_p(CpuState *cpu) {
  cpu_op_phx<8>(cpu);
  cpu_op_phy<8>(cpu);
  cpu_op_php(cpu);
}

// $1631: PHX / PHY / PHP / SEP #$30 / LDY #0, falling into the queueing.
uint32_t queue_plain_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1631, 63, r)) return r;
  push_x_y_p(cpu);
  cpu_op_sep<0x30>(cpu);
  cpu_op_set_index<8>(cpu, cpu->Y, 0);
  return queue_entry(cpu, frame);
}

// $1606: PHX / PHY / PHP / REP #$20 / SEP #$10 / PHA / LDA $05 / SEC /
// SBC $0C05 / BPL $1624. Left: $1616: LSR A / ORA #$8000 / CMP #$FF81 /
// BCS $162D; $161F: LDA #$FF81 / BRA $162D. Right: $1624: LSR A /
// CMP #$007F / BCC $162D; $162A: LDA #$007F. $162D: TAY / PLA / BRA $1638.
uint32_t queue_panned_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1606, 32, r)) return r;
  push_x_y_p(cpu);
  cpu_op_rep<0x20>(cpu);
  cpu_op_sep<0x10>(cpu);
  cpu_op_pha<16>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kObjectX));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, cpu_ea_abs(cpu, kPlayerX));
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0x1616, 10, r)) return r;
    cpu_op_lsr_a<16>(cpu);
    cpu_op_ora<16>(cpu, 0x8000);
    cpu_op_cmp<16>(cpu, 0xFF81);
    if (cpu->c) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0x161F, 6, r)) return r;
      cpu_op_lda_imm<16>(cpu, 0xFF81);
    }
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x1624, 7, r)) return r;
    cpu_op_lsr_a<16>(cpu);
    cpu_op_cmp<16>(cpu, 0x007F);
    if (!cpu->c) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0x162A, 3, r)) return r;
      cpu_op_lda_imm<16>(cpu, 0x007F);
    }
  }
  if (recomp_block_yields(cpu, 0x162D, 10, r)) return r;
  cpu_op_tay<8>(cpu);
  cpu_op_pla<16>(cpu);
  if (recomp_block_yields(cpu, 0x1638, 49, r)) return r;
  return queue_entry(cpu, frame);
}

// $1586: SEP #$30 / LDX $0B51 / CPX $0B50 / BEQ $15CA; $1590: LDA $2142 /
// CMP $7EFFFE / BNE $15CA; $1599: INC A / STA $7EFFFE / LDY $0B53,X /
// STY $2141 / LDA $0B52,X / CMP #$F0 / BCC $15BF; $15AB: CMP #$FE /
// BCC $15B9; $15AF: STZ $2142 / LDY #2 / STY $2143 / BRA $15BF; $15B9:
// STZ $2142 / STY $2143; $15BF: STA $2140 / INX / INX / TXA / AND #$1E /
// STA $0B51; $15CA: RTS.
uint32_t pump_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1586, 13, r)) return r;
  cpu_op_sep<0x30>(cpu);
  cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, kReadIndex));
  cpu_op_cpx_mem<8>(cpu, cpu_ea_abs(cpu, kWriteIndex));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    goto done;
  }
  if (recomp_block_yields(cpu, 0x1590, 11, r)) return r;
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPort2));
  cpu_op_cmp_mem<8>(cpu, kAckCounter);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    goto done;
  }
  if (recomp_block_yields(cpu, 0x1599, 23, r)) return r;
  cpu_op_inc_a<8>(cpu);
  cpu_op_sta<8>(cpu, kAckCounter);
  cpu_op_ldy<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kParameter), cpu->X));
  cpu_op_sty<8>(cpu, cpu_ea_abs(cpu, kPort1));
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kCommand), cpu->X));
  cpu_op_cmp<8>(cpu, 0xF0);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x15AB, 4, r)) return r;
    cpu_op_cmp<8>(cpu, 0xFE);
    if (cpu->c) {
      if (recomp_block_yields(cpu, 0x15AF, 13, r)) return r;
      cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kPort2));
      cpu_op_set_index<8>(cpu, cpu->Y, 2);
      cpu_op_sty<8>(cpu, cpu_ea_abs(cpu, kPort3));
    } else {
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0x15B9, 8, r)) return r;
      cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kPort2));
      cpu_op_sty<8>(cpu, cpu_ea_abs(cpu, kPort3));
    }
  }
  if (recomp_block_yields(cpu, 0x15BF, 16, r)) return r;
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kPort0));
  cpu_op_step_index<8>(cpu, cpu->X, 1);
  cpu_op_step_index<8>(cpu, cpu->X, 1);
  cpu_op_txa<8>(cpu);
  cpu_op_and<8>(cpu, 0x1E);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kReadIndex));
done:
  if (recomp_block_yields(cpu, 0x15CA, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x15CA);
}

}  // namespace

uint32_t bank_C0_1586_body(CpuState *cpu) { return pump_body(cpu); }
uint32_t bank_C0_1606_body(CpuState *cpu) { return queue_panned_body(cpu); }
uint32_t bank_C0_1631_body(CpuState *cpu) { return queue_plain_body(cpu); }
