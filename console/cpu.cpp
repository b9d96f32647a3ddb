/*
 * Allocates, resets and saves the Cpu register block and converts its flags to and from the packed
 * status byte. Bit 0 is carry, then zero, interrupt, decimal, index width, accumulator width,
 * overflow, and bit 7 is negative.
 */
#include "console/cpu.h"

#include <cstdlib>

#include "base/saveload_stream.h"

Cpu *cpu_init() { return static_cast<Cpu *>(std::calloc(1, sizeof(Cpu))); }

void cpu_free(Cpu *cpu) { std::free(cpu); }

void cpu_reset(Cpu *cpu) {
  cpu->a = cpu->x = cpu->y = 0;
  cpu->sp = 0x0100;
  cpu->pc = cpu->dp = 0;
  cpu->pb = cpu->db = 0;
  cpu->c = cpu->z = cpu->v = cpu->n = cpu->d = 0;
  cpu->i = cpu->xf = cpu->mf = cpu->e = 1;
}

void cpu_saveload(Cpu *cpu, SaveLoadStream *stream) { saveload_transfer(stream, *cpu); }

uint8_t cpu_getFlags(const Cpu *cpu) {
  return (cpu->c ? 0x01 : 0) | (cpu->z ? 0x02 : 0) | (cpu->i ? 0x04 : 0) | (cpu->d ? 0x08 : 0) |
         (cpu->xf ? 0x10 : 0) | (cpu->mf ? 0x20 : 0) | (cpu->v ? 0x40 : 0) | (cpu->n ? 0x80 : 0);
}

// Flags are stored first, so in emulation mode a p with bits 4 and 5 clear still leaves xf and mf
// at 1. x and y lose their high bytes whenever the index width is 8 bits.
void cpu_setFlags(Cpu *cpu, uint8_t p) {
  cpu->c = p & 0x01 ? 1 : 0;
  cpu->z = p & 0x02 ? 1 : 0;
  cpu->i = p & 0x04 ? 1 : 0;
  cpu->d = p & 0x08 ? 1 : 0;
  cpu->xf = p & 0x10 ? 1 : 0;
  cpu->mf = p & 0x20 ? 1 : 0;
  cpu->v = p & 0x40 ? 1 : 0;
  cpu->n = p & 0x80 ? 1 : 0;
  if (cpu->e) {
    // Emulation mode pins the stack to page 1 and both widths to 8 bits.
    cpu->sp = (cpu->sp & 0xFF) | 0x100;
    cpu->xf = cpu->mf = 1;
  }
  if (cpu->e || cpu->xf) {
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  }
}
