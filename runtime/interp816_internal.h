// Shared between the interpreter's step (interp816.cpp) and its instruction
// set (interp816_ops.cpp); not for owners of an instance.
#pragma once

#include "runtime/interp816.h"

// Executes one fetched opcode; pc already points past it and cycles_used holds
// its base count, to which the instruction adds.
void interp816_doOpcode(Interp816 *cpu, uint8_t opcode);

// Prints the BRK report while the instance has it on and the process-wide
// limit is not reached; address is that of the BRK opcode.
void interp816_report_brk(const Interp816 *cpu, uint16_t address);

// Rereads the cached diagnostic switches (TARVIX_PHASE_MS,
// TARVIX_INTERP_OPCODE_HIST) on the next step, so tests can turn them on.
void interp816_reread_switches();

inline uint8_t interp816_read8(Interp816 *cpu, uint32_t address) { return cpu->read(cpu->ctx, address); }

inline void interp816_write8(Interp816 *cpu, uint32_t address, uint8_t value) { cpu->write(cpu->ctx, address, value); }

// A 16-bit read (data, pointer or vector): one word transaction when the owner
// serves it, else two byte reads, low byte first.
inline uint16_t interp816_readWord(Interp816 *cpu, uint32_t address_low, uint32_t address_high) {
  uint16_t value;
  if (cpu->read_word && cpu->read_word(cpu->ctx, address_low, address_high, &value)) return value;
  const uint8_t low = interp816_read8(cpu, address_low);
  return uint16_t(low | interp816_read8(cpu, address_high) << 8);
}

// The stack lives in bank 0; in emulation mode every byte stays in page $01.
inline void interp816_push8(Interp816 *cpu, uint8_t value) {
  interp816_write8(cpu, cpu->sp, value);
  cpu->sp = cpu->e ? uint16_t(0x100 | ((cpu->sp - 1) & 0xFF)) : uint16_t(cpu->sp - 1);
}

inline uint8_t interp816_pull8(Interp816 *cpu) {
  cpu->sp = cpu->e ? uint16_t(0x100 | ((cpu->sp + 1) & 0xFF)) : uint16_t(cpu->sp + 1);
  return interp816_read8(cpu, cpu->sp);
}

inline void interp816_push16(Interp816 *cpu, uint16_t value) {
  interp816_push8(cpu, uint8_t(value >> 8));
  interp816_push8(cpu, uint8_t(value));
}

inline uint16_t interp816_pull16(Interp816 *cpu) {
  const uint8_t low = interp816_pull8(cpu);
  return uint16_t(low | interp816_pull8(cpu) << 8);
}

// The push-and-vector sequence shared by NMI, IRQ, BRK and COP.
inline void interp816_enterVector(Interp816 *cpu, bool push_bank, uint8_t status, uint16_t vector) {
  if (push_bank) interp816_push8(cpu, cpu->k);
  interp816_push8(cpu, uint8_t(cpu->pc >> 8));
  interp816_push8(cpu, uint8_t(cpu->pc));
  interp816_push8(cpu, status);
  cpu->i = 1;
  cpu->d = 0;
  cpu->k = 0;
  cpu->pc = interp816_readWord(cpu, vector, vector + 1u);
}
