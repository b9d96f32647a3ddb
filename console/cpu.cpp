#include "console/cpu.h"

#include <cstdlib>

#include "runtime/saveload_stream.h"

Cpu *cpu_init() { return static_cast<Cpu *>(std::calloc(1, sizeof(Cpu))); }

void cpu_free(Cpu *cpu) { std::free(cpu); }

void cpu_reset(Cpu *cpu) { (void)cpu; }

void cpu_saveload(Cpu *cpu, SaveLoadStream *stream) { saveload_transfer(stream, *cpu); }

uint8_t cpu_getFlags(const Cpu *cpu) { (void)cpu; return 0; }

void cpu_setFlags(Cpu *cpu, uint8_t p) { (void)cpu; (void)p; }
