// One interpreter step (an instruction or an interrupt entry) as a template
// over the bus, so that an owner with a bus of its own can compile the step
// against it; interp816_runOpcode is the step over the owner's callbacks.
// Every form keeps the same process-wide counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/interp816_ops.h"

// The counters and diagnostic switches behind interp816.h's reports.
struct Interp816Counters {
  static constexpr uint32_t kPageCount = 0x10000;
  uint64_t opcodes_run;
  uint64_t insns;
  uint64_t cycles;
  uint64_t page_insns[kPageCount];
  uint64_t page_cycles[kPageCount];
};
extern Interp816Counters g_interp816_counters;

// Non-zero while a diagnostic switch is on or the switches are still unread.
extern uint8_t g_interp816_switches;
// Reads unread switches and samples the PC; called only while
// g_interp816_switches is non-zero.
void interp816_step_switches(const Interp816 *cpu);
// Whether the opcode histogram is on, and, if so, whether this step is timed.
bool interp816_hist_on();
bool interp816_hist_sample_due();
void interp816_hist_note(uint8_t opcode, uint64_t elapsed_ns);

// Base cost per opcode: the datasheet's counts for 8-bit registers in
// emulation mode, indexed stores and read-modify-writes including their
// indexing cycle. The instructions add the rest.
extern const uint8_t kInterp816CyclesPerOpcode[256];

static_assert(offsetof(Interp816, nmi_wanted) == offsetof(Interp816, irq_wanted) + 1 &&
              offsetof(Interp816, waiting) == offsetof(Interp816, irq_wanted) + 2 &&
              offsetof(Interp816, stopped) == offsetof(Interp816, irq_wanted) + 3);

template <class Bus>
int interp816_step(Interp816 *cpu) {
  using Ops = Interp816Ops<Bus>;
  constexpr uint16_t kNmiVector = 0xFFEA;
  constexpr uint16_t kIrqVector = 0xFFEE;
  Interp816Counters &counters = g_interp816_counters;
  counters.opcodes_run += 1;
  cpu->cycles_used = 0;
  if (g_interp816_switches) interp816_step_switches(cpu);
  // The four request and sleep bytes sit side by side: one test sees that
  // none is set, as in nearly every step.
  uint32_t pending;
  std::memcpy(&pending, &cpu->irq_wanted, sizeof pending);
  if (pending) {
    if (cpu->stopped) return 1;
    // NMI and IRQ always take the native form: the bank is pushed and the
    // native vectors are used in emulation mode too; only the stack wrap
    // follows e.
    if (cpu->nmi_wanted) {
      cpu->waiting = 0;
      cpu->nmi_wanted = 0;
      cpu->cycles_used = 8;
      Ops::enterVector(cpu, true, interp816_getFlags(cpu), kNmiVector);
      return cpu->cycles_used;
    }
    if (cpu->irq_wanted) {
      // A pending IRQ wakes WAI even while masked; execution then goes on
      // with the next instruction and the request stays pending.
      cpu->waiting = 0;
      if (!cpu->i) {
        cpu->irq_wanted = 0;
        cpu->cycles_used = 8;
        Ops::enterVector(cpu, true, interp816_getFlags(cpu), kIrqVector);
        return cpu->cycles_used;
      }
    } else if (cpu->waiting) {
      return 1;
    }
  }

  const uint32_t pc24 = uint32_t(cpu->k) << 16 | cpu->pc;
  const uint8_t opcode = Ops::read8(cpu, pc24);
  cpu->pc += 1;
  g_interp816_cur_pc = pc24;
  cpu->cycles_used = kInterp816CyclesPerOpcode[opcode];
  if (g_interp816_switches && interp816_hist_on() && interp816_hist_sample_due()) {
    const uint64_t start = tarvix_host_now_ns();
    Ops::doOpcode(cpu, opcode);
    interp816_hist_note(opcode, tarvix_host_now_ns() - start);
  } else {
    Ops::doOpcode(cpu, opcode);
  }

  const uint8_t cycles = cpu->cycles_used;
  counters.insns += 1;
  counters.cycles += cycles;
  counters.page_cycles[pc24 >> 8] += cycles;
  counters.page_insns[pc24 >> 8] += 1;
  return cycles;
}
