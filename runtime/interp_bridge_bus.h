// The interpreter bridge's bus: the four callbacks through which every
// interpreter run reaches guest memory, with the shared CpuState as context.
// Besides forwarding to the guest bus they count the master clocks of the
// instruction being executed, keep the progress epochs and the small cache of
// last values by which the run core sees that the guest made no progress, and
// keep the sound unit in step whenever the guest touches the sound ports.
#pragma once

#include <cstdint>

#include "console/cart.h"
#include "runtime/apu_bridge.h"
#include "runtime/cpu_state.h"
#include "runtime/interp816.h"
#include "runtime/interp_bridge_deadline.h"

// PC of the instruction being executed (0 while a bounce runs and after a
// run), reported by the work-RAM write log.
extern uint32_t g_interp_wlog_pc24;

uint8_t bridge_bus_read(void *ctx, uint32_t address);

// The 4 KiB page of plain-board ROM the last code or data read came from. ROM
// from $8000 up maps linearly within such a page on those boards, and
// instruction streams stay in one for long runs. The map cannot change during
// a run, so the page is kept only while one is in progress: each run's start
// and end forget it.
constexpr uint32_t kInterpRomPageMask = 0xFFF000;
constexpr uint32_t kInterpNoRomPage = 0xFFFFFFFF;
struct InterpRomPage {
  uint32_t page = kInterpNoRomPage;
  const uint8_t *base = nullptr;
  Cart *cart = nullptr;
};
extern InterpRomPage g_interp_rom_page;
void interp_bridge_bus_run_begin();
void interp_bridge_bus_run_end();

// A read that hits the ROM page, with the bus effects of bridge_bus_read
// (open bus, the cartridge's bus address) but not its charge.
inline bool interp_rom_page_read(CpuState *cpu, uint32_t address, uint8_t *value) {
  const InterpRomPage &page = g_interp_rom_page;
  if ((address & kInterpRomPageMask) != page.page) return false;
  page.cart->cpuBusAddress = address;
  *value = page.base[address & ~kInterpRomPageMask];
  cpu->open_bus = *value;
  return true;
}

// The run core's read of an opcode byte, made while no instruction's bus
// timing is active.
inline uint8_t bridge_bus_read_opcode(CpuState *cpu, uint32_t pc24) {
  uint8_t value;
  if (interp_rom_page_read(cpu, pc24, &value)) return value;
  return bridge_bus_read(cpu, pc24);
}
void bridge_bus_write(void *ctx, uint32_t address, uint8_t value);
// Register-space words only; anything else is left to two byte accesses.
bool bridge_bus_read_word(void *ctx, uint32_t address_low, uint32_t address_high, uint16_t *value);
bool bridge_bus_write_word(void *ctx, uint32_t address_low, uint32_t address_high, uint16_t value, bool high_first);

// Copies the instance's registers into the CpuState and packs P.
void sync_interp_to_cpu(const Interp816 *interp, CpuState *cpu);
// Hands the interpreter's pending guest time to the sound unit (dropped under
// TARVIX_INTERP_NOAPU).
void bridge_apu_flush(CpuState *cpu);
// Whether an until-quiescent run must hand pending sound time over as soon as
// the guest makes progress instead of at the next sound-port access,
// threshold or stop. Only the frame timeline's debt form needs it: there every
// flush both pays the debt and catches the sound unit up to the CPU's clock,
// so where the sound unit stands depends on how its time was cut. On sound
// debt alone, on the timeline form and with the time dropped, only the total
// counts, and the ports flush before every access. Inline: it is asked after
// every step that made progress, and mostly no timeline exists.
bool bridge_apu_flush_on_progress_in_timeline();
inline bool bridge_apu_flush_on_progress() {
  return g_apu_frame_time_valid && bridge_apu_flush_on_progress_in_timeline();
}
// Zeroes the progress cache and the four epochs.
void interp_bridge_reset_dynamic_cache();

// Reads that were neither low work RAM nor mapped ROM.
uint64_t interp_bridge_volatile_read_epoch();
void interp_bridge_set_volatile_read_epoch(uint64_t epoch);

// Starts counting the bus accesses of one instruction; stop returns to idle.
inline void interp_bridge_bus_timing_start() {
  g_interp_bridge_bus.interp_bus_cycles = 0;
  g_interp_bridge_bus.interp_bus_master = 0;
  g_interp_bridge_bus.interp_bus_timing_active = 1;
}
inline void interp_bridge_bus_timing_stop() { g_interp_bridge_bus.interp_bus_timing_active = 0; }

// TARVIX_INTERP_NOAPU: pending sound time is dropped instead of flushed.
bool interp_bridge_noapu();
// Everything module-level of the bridge bus back at rest, the cached switches
// re-read on next use.
void interp_bridge_bus_reset();
