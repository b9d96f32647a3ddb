/*
 * Routes each guest register access by address to the part of the console model that owns it, and
 * falls back to the open-bus byte when nothing answers a read. The SA-1 windows are tested first,
 * so they take $3000-$32FF before the SuperFX range does. Coprocessor accesses first bring the
 * coprocessors up to the CPU's master clock. Word accesses are split into two byte accesses, with
 * the low byte acting as the open-bus value for the high one. The sound-port pair is instead read
 * under one APU lock, and a $2118 word goes straight into VRAM.
 */
#include "runtime/recomp_hw.h"

#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "console/apu.h"
#include "runtime/apu_bridge.h"
#include "console/ws_shadow.h"
#include "coprocessors/msu1.h"
#include "coprocessors/sa1.h"
#include "coprocessors/sdd1.h"
#include "platform/host_contract.h"
#include "runtime/cpu_state.h"

// Set only by WriteReg, before the $420D write is forwarded, so it already holds the new value
// when the console model sees that write.
uint8_t g_memsel = 0;
// Recorded in WriteReg before the write is forwarded, as g_memsel is.
uint8_t g_tarvix_last_hdmaen = 0;

namespace {

bool in_range(uint16_t addr, uint16_t first, uint16_t last) { return addr >= first && addr <= last; }

// A cartridge typed SA-1 without a chip object counts as having no SA-1, so its addresses fall
// through to the other ranges.
bool has_sa1_chip(const Cart *cart) { return cart->type == kCartSa1 && cart->sa1; }

bool is_sa1_window(uint16_t addr) { return in_range(addr, 0x2200, 0x23FF) || in_range(addr, 0x3000, 0x37FF); }

bool is_sound_port(uint16_t addr) { return in_range(addr, 0x2140, 0x217F); }

// Runs the coprocessors up to the CPU's master clock, so the access sees their state at the moment
// the CPU makes it.
void sync_coprocessors(Cart *cart) { cart_sync_coprocessors(cart, g_cpu.master_clock); }

// $2118 written as one word: the whole VRAM word at the current address,
// without the address remapping or the high/low step choice of $2115.
void write_vram_word(Ppu *ppu, uint16_t value) {
  // The mask keeps the index within 32K words: an address of $8003 writes word $0003.
  const uint16_t address = ppu->vram_addr & 0x7FFF;
  ppu->vram[address] = value;
  WsShadowOnVramWrite(address, value);
  // Steps by vram_incr and wraps at 16 bits.
  ppu->vram_addr = static_cast<uint16_t>(ppu->vram_addr + ppu->vram_incr);
}

}  // namespace

uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus) {
  Snes *snes = g_snes;
  if (!snes) return open_bus;
  Cart *cart = snes->cart;
  const bool sa1 = has_sa1_chip(cart);
  // The SA-1 test comes before the MSU-1 and SuperFX ranges, so on an SA-1 cartridge $3000-$32FF
  // never reaches the SuperFX path.
  if (sa1 && is_sa1_window(addr)) {
    sync_coprocessors(cart);
    return sa1_cpu_read(cart->sa1, 0, addr, open_bus);
  }
  // With MSU-1 off these ports answer with the open-bus byte.
  if (in_range(addr, 0x2000, 0x2007)) return msu1_enabled() ? msu1_read(addr) : open_bus;
  if (addr == 0x2137) {
    // The latched counters must show the beam at the CPU's time.
    snes_sync_master_clock(snes, g_cpu.master_clock);
    return static_cast<uint8_t>(ppu_read(snes->ppu, 0x37));
  }
  if (!sa1 && in_range(addr, 0x3000, 0x32FF)) {
    // Without a SuperFX, this range gives open bus and no coprocessor sync takes place.
    if (cart->type != kCartSuperFx) return open_bus;
    sync_coprocessors(cart);
    return cart_read(cart, 0, addr);
  }
  // Only $2137 syncs the beam first; other picture-unit reads go straight to ppu_read with the low
  // address byte.
  if (in_range(addr, 0x2100, 0x213F)) return static_cast<uint8_t>(ppu_read(snes->ppu, addr & 0xFF));
  if (is_sound_port(addr)) return snes_read(snes, addr);
  if (addr == 0x2180) return snes_readBBus(snes, 0x80);
  // Of $4000-$41FF only the two serial ports are read; the rest fall to open bus.
  if (addr == 0x4016 || addr == 0x4017) return snes_readReg(snes, addr);
  if (in_range(addr, 0x4200, 0x421F)) return recomp_read_internal_reg(addr);
  if (in_range(addr, 0x4300, 0x437F)) return dma_read(snes->dma, addr);
  if (in_range(addr, 0x4800, 0x4807) && cart->type == kCartSdd1) {
    sync_coprocessors(cart);
    return cart_read(cart, 0, addr);
  }
  return open_bus;
}

uint8_t ReadReg(uint16_t addr) { return ReadRegOpenBus(addr, g_cpu.open_bus); }

void WriteReg(uint16_t addr, uint8_t value) {
  Snes *snes = g_snes;
  if (!snes) return;
  // Every write syncs the console to the CPU's master clock first, even when nothing then takes
  // the write.
  snes_sync_master_clock(snes, g_cpu.master_clock);
  Cart *cart = snes->cart;
  const bool sa1 = has_sa1_chip(cart);
  if (sa1 && is_sa1_window(addr)) {
    sync_coprocessors(cart);
    cart_write(cart, 0, addr, value);
  } else if (in_range(addr, 0x2000, 0x2007)) {
    // With MSU-1 off the write is dropped.
    if (msu1_enabled()) msu1_write(addr, value);
  } else if (!sa1 && in_range(addr, 0x3000, 0x32FF)) {
    if (cart->type == kCartSuperFx) {
      sync_coprocessors(cart);
      cart_write(cart, 0, addr, value);
    }
  } else if (in_range(addr, 0x2100, 0x213F)) {
    ppu_write(snes->ppu, addr & 0xFF, value);
  } else if (is_sound_port(addr)) {
    // Sound-port writes go through the APU bridge rather than through snes_read's counterpart.
    RtlApuWrite(addr, value);
  } else if (in_range(addr, 0x2180, 0x2183)) {
    // $2180-$2183 goes to the B-bus by its low byte.
    snes_writeBBus(snes, addr & 0xFF, value);
  } else if (addr == 0x4016) {
    // The controller strobe: without it the serial ports never latch.
    snes_writeReg(snes, addr, value);
  } else if (in_range(addr, 0x4200, 0x421F)) {
    if (addr == 0x420C) g_tarvix_last_hdmaen = value;
    if (addr == 0x420D) g_memsel = value & 1;
    recomp_write_internal_reg(addr, value);
  } else if (in_range(addr, 0x4300, 0x437F)) {
    dma_write(snes->dma, addr, value);
    // The S-DD1 keeps its own copy of the channels' sources and counts.
    if (cart->type == kCartSdd1 && cart->sdd1) sdd1_dma_channel_write(cart->sdd1, addr, value);
  } else if (in_range(addr, 0x4800, 0x4807) && cart->type == kCartSdd1) {
    sync_coprocessors(cart);
    cart_write(cart, 0, addr, value);
  }
}

// For ordinary registers, the low byte's result is passed as the open-bus value for the high
// address, so a high address that nothing answers repeats the low byte.
uint16_t ReadRegWord(uint16_t addr) {
  const uint16_t next = static_cast<uint16_t>(addr + 1);
  if (!is_sound_port(addr)) {
    const uint8_t lo = ReadRegOpenBus(addr, g_cpu.open_bus);
    g_cpu.open_bus = lo;
    const uint8_t hi = ReadRegOpenBus(next, lo);
    g_cpu.open_bus = hi;
    return static_cast<uint16_t>(lo | hi << 8);
  }
  // Without a console both bytes are the open-bus byte.
  uint8_t lo = g_cpu.open_bus, hi = g_cpu.open_bus;
  if (g_snes) {
    RtlApuLock();
    // Both ports are read under one lock after the APU is synced, so the pair comes from the same
    // APU moment; the observers may then replace either byte outside the lock.
    rtl_sync_apu_to_cpu_locked();
    // Only the low two address bits pick the port: a word read at $2143 takes port 3 and then port
    // 0, because $2144 & 3 is 0.
    lo = g_snes->apu->outPorts[addr & 3];
    hi = g_snes->apu->outPorts[next & 3];
    RtlApuUnlock();
    lo = rtl_apu_port_observers_read(addr, lo);
    hi = rtl_apu_port_observers_read(next, hi);
  }
  g_cpu.open_bus = hi;
  return static_cast<uint16_t>(lo | hi << 8);
}

void WriteRegWord(uint16_t addr, uint16_t value) {
  const uint16_t next = static_cast<uint16_t>(addr + 1);
  const uint8_t lo = value & 0xFF, hi = value >> 8;
  // Without a console, $2118 falls to the byte path, where WriteReg returns at once.
  if (addr == 0x2118 && g_snes) {
    write_vram_word(g_snes->ppu, value);
  } else if (is_sound_port(addr)) {
    // Port pairs are written high first, so the low port's write is the
    // one the sound program sees last.
    WriteReg(next, hi);
    WriteReg(addr, lo);
  } else {
    // Outside the sound ports, the low byte is written first.
    WriteReg(addr, lo);
    WriteReg(next, hi);
  }
}

uint8_t recomp_read_internal_reg(uint16_t addr) { return snes_readReg(g_snes, addr); }

void recomp_write_internal_reg(uint16_t addr, uint8_t value) { snes_writeReg(g_snes, addr, value); }
