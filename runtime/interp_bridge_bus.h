// The interpreter bridge's bus: the four callbacks through which every
// interpreter run reaches guest memory, with the shared CpuState as context.
// Besides forwarding to the guest bus they count the master clocks of the
// instruction being executed, keep the progress epochs and the small cache of
// last values by which the run core sees that the guest made no progress, and
// keep the sound unit in step whenever the guest touches the sound ports.
#pragma once

#include <cstdint>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/apu_bridge.h"
#include "runtime/common_cpu_infra.h"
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
// and end forget it. Its key holds the fast-ROM switch beside the page, since
// the page's access time follows the switch.
constexpr uint32_t kInterpRomPageMask = 0xFFF000;
constexpr uint32_t kInterpNoRomPage = 0xFFFFFFFF;
struct InterpRomPage {
  uint32_t key = kInterpNoRomPage;
  uint32_t speed = 0;  // master clocks per access
  const uint8_t *base = nullptr;
  Cart *cart = nullptr;
};
extern InterpRomPage g_interp_rom_page;
void interp_bridge_bus_run_begin();
void interp_bridge_bus_run_end();

inline uint32_t interp_rom_page_key(uint32_t address) {
  return (address & kInterpRomPageMask) | static_cast<uint32_t>(g_memsel) << 24;
}

// A read that hits the ROM page, with the bus effects of bridge_bus_read
// (open bus, the cartridge's bus address) but not its charge.
inline bool interp_rom_page_read(CpuState *cpu, uint32_t address, uint8_t *value) {
  const InterpRomPage &page = g_interp_rom_page;
  if (interp_rom_page_key(address) != page.key) return false;
  page.cart->cpuBusAddress = address;
  *value = page.base[address & ~kInterpRomPageMask];
  cpu->open_bus = *value;
  return true;
}

// Adds one access's master clocks while an instruction's bus timing runs;
// kInStep: the caller is the interpreter's step, throughout which it runs.
template <bool kInStep>
inline void interp_bridge_charge_clocks(uint32_t clocks) {
  InterpBridgeBusState &b = g_interp_bridge_bus;
  if (!kInStep && !b.interp_bus_timing_active) return;
  b.interp_bus_cycles += 1;
  b.interp_bus_master += clocks;
}
inline void interp_bridge_charge(uint32_t address) { interp_bridge_charge_clocks<false>(cpu_region_speed(address)); }

// Last values of the reads that can change without a CPU write; a new value
// is progress.
inline void interp_bridge_note_dynamic_value(uint32_t address, uint8_t value) {
  InterpBridgeBusState &b = g_interp_bridge_bus;
  BridgeDynamicValue &slot = b.bridge_dynamic_values[((address >> 8) ^ (address >> 16) ^ address) & 63];
  if (slot.valid && slot.address == address && slot.value == value) return;
  b.interp_dynamic_progress_epoch += 1;
  slot = BridgeDynamicValue{address, value, 1};
}

// A work-RAM byte as the guest bus reads it, without its decoder.
inline uint8_t interp_bridge_wram_read(CpuState *cpu, Cart *cart, uint32_t address, uint32_t wram_offset) {
  if (cart) cart->cpuBusAddress = address;
  const uint8_t value = g_ram[wram_offset];
  cpu->open_bus = value;
  return value;
}

// Every read the inline paths below leave to the decoder: registers,
// cartridge space, ROM off the page. Charged by the caller.
uint8_t bridge_bus_read_other(CpuState *cpu, Cart *cart, uint32_t address);

// Work RAM, wherever it is mapped, is an 8-clock region.
constexpr uint32_t kInterpWramClocks = 8;

template <bool kInStep>
inline uint8_t bridge_bus_read_inline(CpuState *cpu, uint32_t address) {
  uint8_t value;
  if (interp_rom_page_read(cpu, address, &value)) {
    interp_bridge_charge_clocks<kInStep>(g_interp_rom_page.speed);
    return value;
  }
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  // Low work RAM ($0000-$1FFF of a bank with bit 6 clear): a tracked read
  // that never reaches a register.
  if ((address & 0x40E000) == 0) {
    interp_bridge_charge_clocks<kInStep>(kInterpWramClocks);
    g_interp_bridge_bus.interp_continuous_read_epoch += 1;
    value = interp_bridge_wram_read(cpu, cart, address, address & 0x1FFF);
    interp_bridge_note_dynamic_value(address, value);
    return value;
  }
  const uint32_t bank = address >> 16;
  if ((bank == 0x7E || bank == 0x7F) && !(cart && cart->type == kCartSdd1)) {
    interp_bridge_charge_clocks<kInStep>(kInterpWramClocks);
    return interp_bridge_wram_read(cpu, cart, address, address - 0x7E0000);
  }
  interp_bridge_charge_clocks<kInStep>(cpu_region_speed(address));
  return bridge_bus_read_other(cpu, cart, address);
}

// The run core's read of an opcode byte, made while no instruction's bus
// timing is active.
inline uint8_t bridge_bus_read_opcode(CpuState *cpu, uint32_t pc24) {
  uint8_t value;
  if (interp_rom_page_read(cpu, pc24, &value)) return value;
  return bridge_bus_read(cpu, pc24);
}

void bridge_bus_write(void *ctx, uint32_t address, uint8_t value);
// Register-space words only (register space of the low banks, both bytes in
// it, low byte first); anything else is left to two byte accesses.
inline bool bridge_bus_word_handled(uint32_t address_low, uint32_t address_high) {
  const uint16_t offset = address_low & 0xFFFF;
  return address_high == address_low + 1 && offset >= 0x2000 && offset <= 0x5FFE && !(address_low & 0x400000);
}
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

// The bridge bus as the interpreter's compiled-in bus (interp816_step.h): the
// same accesses as the four callbacks, without the calls through pointers on
// the paths that stay inline.
struct InterpBridgeBus {
  static CpuState *cpu_of(Interp816 *in) { return static_cast<CpuState *>(in->ctx); }
  static uint8_t read8(Interp816 *in, uint32_t address) { return bridge_bus_read_inline<true>(cpu_of(in), address); }
  static void write8(Interp816 *in, uint32_t address, uint8_t value) {
    uint32_t wram_offset;
    if ((address & 0x40E000) == 0) {
      wram_offset = address & 0x1FFF;
    } else if ((address >> 16) - 0x7Eu < 2) {
      wram_offset = address - 0x7E0000;
    } else {
      bridge_bus_write(in->ctx, address, value);
      return;
    }
    interp_bridge_charge_clocks<true>(kInterpWramClocks);
    g_interp_bridge_write_epoch += 1;
    cpu_write8_wram(cpu_of(in), static_cast<uint8_t>(address >> 16), static_cast<uint16_t>(address), wram_offset, value);
  }
  static bool read_word(Interp816 *in, uint32_t address_low, uint32_t address_high, uint16_t *value) {
    return bridge_bus_word_handled(address_low, address_high) &&
           bridge_bus_read_word(in->ctx, address_low, address_high, value);
  }
  static bool write_word(Interp816 *in, uint32_t address_low, uint32_t address_high, uint16_t value,
                         bool high_first) {
    return !high_first && bridge_bus_word_handled(address_low, address_high) &&
           bridge_bus_write_word(in->ctx, address_low, address_high, value, high_first);
  }
};
