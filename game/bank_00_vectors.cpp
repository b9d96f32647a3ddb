// Bank $00 vector stubs: the reset stub puts the processor in native mode
// with interrupts, DMA and HDMA off; the interrupt stubs only jump on to
// their handlers in bank $C0. Each is a whole routine inside its variant
// entries.
#include <initializer_list>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint16_t kResetStub = 0xFF98, kNmiStub = 0xFFA8, kIrqStub = 0xFF90;

constexpr RecompFunc kReset[4] = {nullptr, nullptr, nullptr, bank_C0_0000_M1X1};

// JML to the handler: the variant of the same widths takes this frame over.
template <uint16_t Stub, const RecompFunc *Handler, uint32_t Target24>
uint32_t interrupt_stub(CpuState *cpu, const char *name) {
  uint32_t r;
  if (recomp_entry_yields(cpu, name, Stub, r)) return r;
  const RecompFrame frame = recomp_prologue(cpu);
  if (recomp_block_yields(cpu, Stub, 4, r)) return r;
  return recomp_tail_call(cpu, frame, Stub, Handler, Target24);
}

constexpr auto kNmiStubBody = interrupt_stub<kNmiStub, kVariantsC0_04E1, 0xC004E1>;
constexpr auto kIrqStubBody = interrupt_stub<kIrqStub, kVariantsC0_01AB, 0xC001AB>;

constexpr RecompFunc kResetVariants[4] = {nullptr, nullptr, nullptr, I_RESET_M1X1};
constexpr RecompFunc kNmiVariants[4] = {I_NMI_M0X0, I_NMI_M0X1, I_NMI_M1X0, I_NMI_M1X1};
constexpr RecompFunc kIrqVariants[4] = {I_IRQ_M0X0, I_IRQ_M0X1, I_IRQ_M1X0, I_IRQ_M1X1};

}  // namespace

// SEI / CLC / XCE / STZ $4200 / STZ $420C / STZ $420B / JML $C00000.
uint32_t I_RESET_M1X1(CpuState *cpu) {
  uint32_t r;
  if (recomp_entry_yields(cpu, "I_RESET_M1X1", kResetStub, r)) return r;
  const RecompFrame frame = recomp_prologue(cpu);
  if (recomp_block_yields(cpu, kResetStub, 22, r)) return r;
  cpu->i = 1;
  cpu_op_set_carry(cpu, 0);
  cpu_op_xce(cpu);
  for (const uint16_t reg : {0x4200, 0x420C, 0x420B}) cpu_op_stz(cpu, cpu_ea_abs(cpu, reg));
  return recomp_tail_call(cpu, frame, kResetStub + 12, kReset, 0xC00000);
}
uint32_t I_RESET(CpuState *cpu) { return recomp_alias(cpu, kResetVariants, 0x00FF98, "I_RESET"); }

uint32_t I_NMI_M0X0(CpuState *cpu) { return kNmiStubBody(cpu, "I_NMI_M0X0"); }
uint32_t I_NMI_M0X1(CpuState *cpu) { return kNmiStubBody(cpu, "I_NMI_M0X1"); }
uint32_t I_NMI_M1X0(CpuState *cpu) { return kNmiStubBody(cpu, "I_NMI_M1X0"); }
uint32_t I_NMI_M1X1(CpuState *cpu) { return kNmiStubBody(cpu, "I_NMI_M1X1"); }
uint32_t I_NMI(CpuState *cpu) { return recomp_alias(cpu, kNmiVariants, 0x00FFA8, "I_NMI"); }

uint32_t I_IRQ_M0X0(CpuState *cpu) { return kIrqStubBody(cpu, "I_IRQ_M0X0"); }
uint32_t I_IRQ_M0X1(CpuState *cpu) { return kIrqStubBody(cpu, "I_IRQ_M0X1"); }
uint32_t I_IRQ_M1X0(CpuState *cpu) { return kIrqStubBody(cpu, "I_IRQ_M1X0"); }
uint32_t I_IRQ_M1X1(CpuState *cpu) { return kIrqStubBody(cpu, "I_IRQ_M1X1"); }
uint32_t I_IRQ(CpuState *cpu) { return recomp_alias(cpu, kIrqVariants, 0x00FF90, "I_IRQ"); }
