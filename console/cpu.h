// The console model's own main-CPU register block. The live guest registers
// are CpuState; this block travels in the save-state stream and supplies the
// data bank for indirect pointers.
#pragma once

#include <cstdint>

struct SaveLoadStream;

// 24 bytes, saved raw as the first block of the console stream.
struct Cpu {
  uint16_t a, x, y, sp, pc, dp;
  uint8_t pb, db;
  // One byte per flag; xf and mf are the index and accumulator width flags.
  uint8_t c, z, v, n, i, d, xf, mf, e;
  uint8_t spare;
};
static_assert(sizeof(Cpu) == 24, "Cpu block is saved raw");

Cpu *cpu_init();
void cpu_free(Cpu *cpu);
void cpu_reset(Cpu *cpu);
void cpu_saveload(Cpu *cpu, SaveLoadStream *stream);
uint8_t cpu_getFlags(const Cpu *cpu);
void cpu_setFlags(Cpu *cpu, uint8_t p);
