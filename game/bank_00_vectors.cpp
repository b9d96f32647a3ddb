// Bank $00 vector stubs: the reset stub puts the processor in native mode
// with interrupts, DMA and HDMA off; the interrupt stubs only jump on to
// their handlers in bank $C0.
#include <initializer_list>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint16_t kResetStub = 0xFF98, kNmiStub = 0xFFA8, kIrqStub = 0xFF90;

// JML to the handler: the variant of the same widths takes this frame over.
template <uint16_t Stub, const RecompFunc *Handler, uint32_t Target24>
uint32_t interrupt_stub_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, Stub, 4, r)) return r;
  return recomp_tail_call(cpu, frame, Stub, Handler, Target24);
}

}  // namespace

// SEI / CLC / XCE / STZ $4200 / STZ $420C / STZ $420B / JML $C00000.
uint32_t I_RESET_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, kResetStub, 22, r)) return r;
  cpu_op_set_flag<kFlagI>(cpu, 1);
  cpu_op_set_carry(cpu, 0);
  cpu_op_xce(cpu);
  for (const uint16_t reg : {0x4200, 0x420C, 0x420B}) cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, reg));
  return recomp_tail_call(cpu, frame, kResetStub + 12, kVariants_bank_C0_0000, 0xC00000);  // derived: the JML site
}

uint32_t I_NMI_body(CpuState *cpu) { return interrupt_stub_body<kNmiStub, kVariants_bank_C0_04E1, 0xC004E1>(cpu); }
uint32_t I_IRQ_body(CpuState *cpu) { return interrupt_stub_body<kIrqStub, kVariants_bank_C0_01AB, 0xC001AB>(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(I_IRQ, {0x00FF90, RecompSiteForm::kJml, 0xC001AB})
GAME_SITES(I_RESET, {0x00FFA4, RecompSiteForm::kJml, 0xC00000})
GAME_SITES(I_NMI, {0x00FFA8, RecompSiteForm::kJml, 0xC004E1})
