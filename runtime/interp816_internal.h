// Shared between the interpreter's step (interp816.cpp, interp816_step.h) and
// its instruction set (interp816_ops.h); not for owners of an instance.
#pragma once

#include "runtime/interp816.h"

// The bus every instance reaches through its owner's callbacks. An owner may
// instead compile the step against a bus type of its own with the same four
// members (interp816_step.h), which leaves the callbacks unused.
struct Interp816CallbackBus {
  static uint8_t read8(Interp816 *cpu, uint32_t address) { return cpu->read(cpu->ctx, address); }
  static void write8(Interp816 *cpu, uint32_t address, uint8_t value) { cpu->write(cpu->ctx, address, value); }
  // False: the interpreter falls back to byte accesses.
  static bool read_word(Interp816 *cpu, uint32_t address_low, uint32_t address_high, uint16_t *value) {
    return cpu->read_word && cpu->read_word(cpu->ctx, address_low, address_high, value);
  }
  static bool write_word(Interp816 *cpu, uint32_t address_low, uint32_t address_high, uint16_t value,
                         bool high_first) {
    return cpu->write_word && cpu->write_word(cpu->ctx, address_low, address_high, value, high_first);
  }
};

// Prints the BRK report while the instance has it on and the process-wide
// limit is not reached; address is that of the BRK opcode.
void interp816_report_brk(const Interp816 *cpu, uint16_t address);

// Rereads the cached diagnostic switches (TARVIX_PHASE_MS,
// TARVIX_INTERP_OPCODE_HIST) on the next step, so tests can turn them on.
void interp816_reread_switches();
