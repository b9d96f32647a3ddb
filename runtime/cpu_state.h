// The one guest 65816 register file shared by translated routines, the
// interpreter bridge and the console model.
#pragma once

#include <cstdint>

struct Snes;

struct CpuState {
  uint16_t A, X, Y, S, D;
  uint8_t DB, PB;
  // Return-address bytes the caller pushed: 2 after JSR, 3 after JSL, 0 none.
  // 1 is a legacy "size unknown" form some writers still store.
  uint8_t host_return_valid;
  uint8_t P;
  // Mirrors of P (and e), each exactly 0 or 1, equal to P at every instruction boundary.
  uint8_t m, x, e, n, v, z, c, i, d;
  uint8_t open_bus;
  uint8_t *wram;
  uint64_t cycles;
  uint64_t master_clock;
  uint64_t block_master_clock;
};

extern CpuState g_cpu;
extern uint32_t g_interrupt_context_depth;

void cpu_state_init(CpuState *cpu, uint8_t *wram);
// The processor's reset line: the registers as at power-on (emulation mode,
// 8-bit registers, I set, stack in page 1); the clocks run on.
void cpu_state_reset(CpuState *cpu);
void cpu_p_to_mirrors(CpuState *cpu);
uint8_t cpu_mirrors_to_p(CpuState *cpu);
// P from the eight flag bytes (any non-zero byte sets its bit).
inline uint8_t cpu_pack_p(uint8_t c, uint8_t z, uint8_t i, uint8_t d, uint8_t x, uint8_t m, uint8_t v, uint8_t n) {
  return uint8_t((c ? 0x01 : 0) | (z ? 0x02 : 0) | (i ? 0x04 : 0) | (d ? 0x08 : 0) | (x ? 0x10 : 0) | (m ? 0x20 : 0) |
                 (v ? 0x40 : 0) | (n ? 0x80 : 0));
}

void cpu_interrupt_context_enter();
uint32_t cpu_interrupt_context_leave();
int cpu_interrupt_context_active();

// Called by every translated variant entry with its name; a hook point only.
void cpu_dbg_funcname(const char *name);

// The console's master-clock charge hook: adds n to the guest master clock
// and brings the console model up to it, so DMA time advances guest time.
void rtl_snes_charge_master_cycles(Snes *snes, uint64_t n);
// Puts the console model's own CPU register block (not g_cpu) in native mode.
void SnesEnterNativeMode();
