// Bank $C0 interrupt handlers: the NMI handler that turns the automatic
// controller read into held, previous and pressed words, and the IRQ head
// that acknowledges the timer and hands the body to the interpreter.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// $04E1 / $01AB: REP #$38 / PHA / PHX / PHY / PHD / PHB / LDA #$0000 /
// TCD / SEP #$30 / LDA #$80 / PHA / PLB, then the acknowledging read.
void enter_handler(CpuState *cpu, uint16_t acknowledge) {
  cpu_op_rep<0x38>(cpu);
  cpu_op_pha<16>(cpu);
  cpu_op_phx<16>(cpu);
  cpu_op_phy<16>(cpu);
  cpu_op_phd(cpu);
  cpu_op_phb(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0000);
  cpu_op_tcd(cpu);
  cpu_op_sep<0x30>(cpu);
  cpu_op_lda_imm<8>(cpu, 0x80);
  cpu_op_pha<8>(cpu);
  cpu_op_plb(cpu);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, acknowledge));
}

struct Controller {
  uint8_t held, prev, pressed;
  uint16_t auto_read;
};
constexpr Controller kJoy1{0xA1, 0xA3, 0xA5, 0x4218};
constexpr Controller kJoy2{0xA7, 0xA9, 0xAB, 0x421A};

// LDX auto_read / TXA / AND #$000F / BEQ keep: the word, or no buttons
// ($050A / $0523: LDX #$0000) from a device that is not a standard pad.
bool read_pad(CpuState *cpu, const Controller &pad, uint16_t zero_block, uint32_t &r) {
  cpu_op_ldx<16>(cpu, cpu_ea_abs(cpu, pad.auto_read));
  cpu_op_txa<16>(cpu);
  cpu_op_and<16>(cpu, 0x000F);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, zero_block, 3, r)) return true;
  cpu_op_set_index<16>(cpu, cpu->X, 0x0000);
  return false;
}

// STX held / TXA / EOR prev / AND held / STA pressed.
void store_pad(CpuState *cpu, const Controller &pad) {
  cpu_op_stx<16>(cpu, recomp_dp(cpu, pad.held));
  cpu_op_txa<16>(cpu);
  cpu_op_eor_mem<16>(cpu, recomp_dp(cpu, pad.prev));
  cpu_op_and_mem<16>(cpu, recomp_dp(cpu, pad.held));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, pad.pressed));
}

// LDA held / STA prev.
void keep_previous(CpuState *cpu, const Controller &pad) {
  cpu_op_lda<16>(cpu, recomp_dp(cpu, pad.held));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, pad.prev));
}

// $04E1 on: the entry, then $04F5: LDA $4212 / LSR A / BCS $04F5;
// $04FB: REP #$30 / LDA $A1 / STA $A3 / controller 1; $050D: its words,
// LDA $A7 / STA $A9 / controller 2; $0526: its words, REP #$30 / PLB / PLD /
// PLY / PLX / PLA / RTI.
uint32_t nmi_body(CpuState *cpu) {
  recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x04E1, 43, r)) return r;
  enter_handler(cpu, 0x4210);
  for (;;) {
    if (recomp_block_yields(cpu, 0x04F5, 8, r)) return r;
    cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, 0x4212));
    cpu_op_lsr_a<8>(cpu);
    if (!cpu->c) break;
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x04FB, 23, r)) return r;
  cpu_op_rep<0x30>(cpu);
  keep_previous(cpu, kJoy1);
  if (read_pad(cpu, kJoy1, 0x050A, r)) return r;
  if (recomp_block_yields(cpu, 0x050D, 38, r)) return r;
  store_pad(cpu, kJoy1);
  keep_previous(cpu, kJoy2);
  if (read_pad(cpu, kJoy2, 0x0523, r)) return r;
  if (recomp_block_yields(cpu, 0x0526, 52, r)) return r;
  store_pad(cpu, kJoy2);
  cpu_op_rep<0x30>(cpu);
  cpu_op_plb(cpu);
  cpu_op_pld(cpu);
  cpu_op_ply<16>(cpu);
  cpu_op_plx<16>(cpu);
  cpu_op_pla<16>(cpu);
  return recomp_rti(cpu);
}

// $01AB: the entry, LDX $00D7, then JMP ($xxxx,X) at $01C2 in the
// interpreter, whose body ends the interrupt with its own RTI. The block
// charges up to the LDX; the interpreter charges the jump it executes.
uint32_t irq_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x01AB, 47, r)) return r;  // derived: the entry 43, LDX abs 4
  enter_handler(cpu, 0x4211);
  cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, 0x00D7));
  return recomp_jump_unresolved(cpu, frame, 0x01C2);
}

}  // namespace

uint32_t bank_C0_04E1_body(CpuState *cpu) { return nmi_body(cpu); }
uint32_t bank_C0_01AB_body(CpuState *cpu) { return irq_body(cpu); }


// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C0_01AB, {0xC001C2, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
