/*
 * Holds the guest register file g_cpu and a nesting counter for interrupt context. Init zeroes the
 * registers and sets power-on values. Reset reruns init but keeps the wram pointer and the three
 * clocks. The P byte and the one-byte flag mirrors are kept in step by the set and pack helpers.
 */
#include "runtime/cpu_state.h"

#include "console/snes.h"
#include "runtime/cpu_ops.h"

CpuState g_cpu;
uint32_t g_interrupt_context_depth;

void cpu_state_init(CpuState *cpu, uint8_t *wram) {
  *cpu = CpuState{};
  cpu->S = 0x01FF;
  // 0x34 is m (0x20), x (0x10) and i (0x04), matching the mirrors set on the next line; e has no
  // bit in P.
  cpu->P = 0x34;
  cpu->m = cpu->x = cpu->e = cpu->i = 1;
  cpu->wram = wram;
}

void cpu_state_reset(CpuState *cpu) {
  const CpuState kept = *cpu;
  cpu_state_init(cpu, kept.wram);
  cpu->cycles = kept.cycles;
  cpu->master_clock = kept.master_clock;
  cpu->block_master_clock = kept.block_master_clock;
}

void cpu_p_to_mirrors(CpuState *cpu) { cpu_flags_from_p(cpu); }

void cpu_op_set_p(CpuState *cpu, uint8_t p) {
  cpu->P = p;
  cpu_flags_from_p(cpu);
  // With 8-bit index registers the high bytes are dropped, e.g. X=0x1234 becomes 0x0034.
  if (cpu->x) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
}

uint8_t cpu_mirrors_to_p(CpuState *cpu) {
  cpu->P = cpu_pack_p(cpu->c, cpu->z, cpu->i, cpu->d, cpu->x, cpu->m, cpu->v, cpu->n);
  return cpu->P;
}

void cpu_interrupt_context_enter() { ++g_interrupt_context_depth; }

uint32_t cpu_interrupt_context_leave() {
  // An unmatched leave stays at 0 instead of wrapping.
  if (g_interrupt_context_depth != 0) --g_interrupt_context_depth;
  return g_interrupt_context_depth;
}

int cpu_interrupt_context_active() { return g_interrupt_context_depth != 0; }

void cpu_dbg_funcname(const char *) {}

void rtl_snes_charge_master_cycles(Snes *snes, uint64_t n) {
  g_cpu.master_clock += n;
  snes_sync_master_clock(snes, g_cpu.master_clock);
}

void SnesEnterNativeMode() {
  if (!g_snes || !g_snes->cpu) return;
  Cpu *cpu = g_snes->cpu;
  cpu->e = 0;
  cpu->sp = 0x01FF;
  cpu->dp = 0;
  cpu->i = 1;
  cpu->d = cpu->xf = cpu->mf = 0;
}
