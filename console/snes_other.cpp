/*
 * Decodes the console's 24-bit bus and its CPU I/O registers. snes_read and snes_write route each
 * address to work RAM, the B-bus ports, snes_readReg or snes_writeReg, the DMA registers or the
 * cartridge, and every write also reaches the cartridge. Register writes change the IRQ, timer,
 * controller and arithmetic fields of the Snes record that the beam walk reads. Any write that
 * moves what bounds the beam's quiet stretch must clear that stretch first. With TARVIX_REG_TRACE
 * set, a capped number of $4200 and $420B writes are traced to stderr.
 */
#include "console/snes_other.h"

#include <cstdio>
#include <cstdlib>

#include "console/cart.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/ppu_raster.h"
#include "console/ppu_wlog.h"
#include "console/snes.h"
#include "console/apu.h"
#include "runtime/apu_bridge.h"
#include "coprocessors/sdd1.h"
#include "platform/host_contract.h"
#include "runtime/recomp_hw.h"

namespace {

// kSnesWramSize is 0x20000, so this masks any offset into the 128 KiB of work RAM.
constexpr uint32_t kWramMask = kSnesWramSize - 1;
// Master clocks the beam moves on each $4212 read.
constexpr uint32_t kStatusReadWalkClocks = 64;
// The caps on trace output, counted by the two counters below.
constexpr int kCpuWriteTraceLines = 20;
constexpr int kDmaTriggerTraceWrites = 30;

SnesWramWriteLogHook s_wram_write_log_hook = nullptr;

// TARVIX_REG_TRACE, read on the first $4200 or $420B write.
int s_reg_trace = -1;
int s_cpu_write_trace_lines = 0;
int s_dma_trigger_trace_writes = 0;

// The variable is read once and cached, with -1 meaning unread. Tracing is on when the value is
// non-empty and does not start with '0'.
bool reg_trace_on() {
  if (s_reg_trace < 0) {
    const char *value = std::getenv("TARVIX_REG_TRACE");
    s_reg_trace = value && value[0] && value[0] != '0';
  }
  return s_reg_trace;
}

// Banks with bit 6 clear, 00-3F and 80-BF, carry the system area. For example, 0x80 counts as a
// low bank and 0x40 does not.
bool is_low_bank(uint8_t bank) { return !(bank & 0x40); }

// The old byte is read before the overwrite so the debug hook sees both the old and the new value.
// The log hook gets a label naming the path of the write.
void store_wram(Snes *snes, uint32_t offset, uint8_t value, const char *label) {
  offset &= kWramMask;
  const uint8_t old = snes->ram[offset];
  snes->ram[offset] = value;
  if (s_wram_write_log_hook) s_wram_write_log_hook(offset, value, label);
  debug_on_wram_write_byte(offset, old, value);
}

// The sound unit is synced to the CPU under the lock before the read, so the port shows its output
// as of this access. Port & 3 makes $2140-$217F mirror the four ports, and observers may replace
// the value.
uint8_t read_sound_port(Snes *snes, uint8_t port) {
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  uint8_t value = snes->apu->outPorts[port & 3];
  value = rtl_apu_port_observers_read(static_cast<uint16_t>(0x2100 + port), value);
  audio_trace_on_cpu_port_read(port & 3, value);
  RtlApuUnlock();
  return value;
}

// Each read walks the beam 64 clocks unless the interpreter is driving the sound unit, so polling
// loops see the bits change. Bit 7 is vertical blank, bit 6 is the beam at or past dot 1024, and
// bit 0 is the controller read still counting down.
uint8_t read_status_4212(Snes *snes) {
  if (!g_interp_apu_driving) snes_status_read_walk(snes, kStatusReadWalkClocks);
  uint8_t value = 0;
  if (snes->inVblank || snes->vPos > kSnesVblankLine - 1) value |= 0x80;
  if (snes->hPos >= kSnesHdmaDot) value |= 0x40;
  if (snes->autoJoyTimer) value |= 0x01;
  return value;
}

// Bit 0 enables the automatic controller read, bit 4 the H IRQ, bit 5 the V IRQ and bit 7 the NMI.
// For example, $81 enables the NMI and the controller read, disables both IRQs and so drops a
// pending irqFlag.
void write_nmitimen(Snes *snes, uint8_t value) {
  if (reg_trace_on() && s_cpu_write_trace_lines < kCpuWriteTraceLines) {
    s_cpu_write_trace_lines++;
    std::fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value, value >> 7 & 1,
                 value >> 4 & 1, value >> 5 & 1, value & 1);
  }
  snes->autoJoyRead = value & 1;
  if (!snes->autoJoyRead) snes->autoJoyTimer = 0;
  snes->hIrqEnabled = value >> 4 & 1;
  snes->vIrqEnabled = value >> 5 & 1;
  snes->nmiEnabled = value >> 7 & 1;
  if (!snes->hIrqEnabled && !snes->vIrqEnabled) snes->irqFlag = 0;
}

// Each traced write prints one line per channel bit set in the value. The cap counts writes, not
// lines.
void trace_dma_trigger(const Snes *snes, uint8_t value) {
  if (!value || !reg_trace_on() || s_dma_trigger_trace_writes >= kDmaTriggerTraceWrites) return;
  s_dma_trigger_trace_writes++;
  for (int ch = 0; ch < kDmaChannels; ++ch) {
    if (!(value >> ch & 1)) continue;
    const DmaChannel &c = snes->dma->channel[ch];
    std::fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch, c.bAdr, c.aBank, c.aAdr,
                 c.size);
  }
}

// Bit 8 is kept. The write is counted when the V IRQ is on, the beam is on a visible line and the
// new target is already behind it. For example, writing 50 while vPos is 100 is counted.
void write_vtimer_low(Snes *snes, uint8_t value) {
  snes->vTimer = static_cast<uint16_t>((snes->vTimer & 0x100) | value);
  if (snes->vIrqEnabled && snes->vPos <= kSnesVblankLine - 1 && snes->vTimer < snes->vPos) {
    snes->vTimerBehindCount++;
    snes->vTimerBehindValue = snes->vTimer;
    snes->vTimerBehindLine = snes->vPos;
  }
}

// The write is logged and recorded for the raster before the HDMA channels are started.
void write_hdmaen(Snes *snes, uint8_t value) {
  g_tarvix_last_hdmaen = value;
  ppu_wlog_note_reg(0x420C, value);
  ppu_rasterRecord(0x420C, snes->vPos, value);
  dma_startDma(snes->dma, value, true);
}

}  // namespace

void snes_set_wram_write_log_hook(SnesWramWriteLogHook fn) { s_wram_write_log_hook = fn; }

// Banks 7E/7F are tested first. Other high banks go wholly to the cartridge. In a low bank,
// $0000-$1FFF mirrors the first 8 KiB of work RAM, so $80:1234 reads ram[0x1234]. Addresses no
// branch claims fall through to the cartridge.
uint8_t snes_read(Snes *snes, uint32_t address) {
  const uint8_t bank = address >> 16 & 0xFF;
  const uint16_t adr = address & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F) return snes->ram[address & kWramMask];
  if (!is_low_bank(bank)) return cart_read(snes->cart, bank, adr);
  if (adr < 0x2000) return snes->ram[adr];
  if (adr >= 0x2100 && adr < 0x2200) return snes_readBBus(snes, adr & 0xFF);
  if (adr == 0x4016 || adr == 0x4017 || (adr >= 0x4200 && adr < 0x4220)) return snes_readReg(snes, adr);
  if (adr >= 0x4300 && adr < 0x4380) return dma_read(snes->dma, adr);
  return cart_read(snes->cart, bank, adr);
}

void snes_write(Snes *snes, uint32_t address, uint8_t value) {
  const uint8_t bank = address >> 16 & 0xFF;
  const uint16_t adr = address & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F) {
    store_wram(snes, address, value, "snes_write");
  } else if (is_low_bank(bank)) {
    if (adr < 0x2000) {
      store_wram(snes, adr, value, "snes_write_mirror");
    } else if (adr >= 0x2100 && adr < 0x2200) {
      snes_writeBBus(snes, adr & 0xFF, value);
    } else if (adr >= 0x4200 && adr < 0x4220) {
      snes_writeReg(snes, adr, value);
    } else if (adr == 0x4016) {
      joypad_write_strobe(snes, value);
    } else if (adr >= 0x4300 && adr < 0x4380) {
      dma_write(snes->dma, adr, value);
      Cart *cart = snes->cart;
      if (cart->type == kCartSdd1 && cart->sdd1) sdd1_dma_channel_write(cart->sdd1, adr, value);
    }
  }
  // The cartridge sees every write and ignores what its map does not cover.
  cart_write(snes->cart, bank, adr, value);
}

// Ports $00-$3F go to the picture unit and $40-$7F to the sound ports. Port $80 reads work RAM at
// ramAdr and then steps it, wrapping within 17 bits. Other ports read 0.
uint8_t snes_readBBus(Snes *snes, uint8_t port) {
  if (port < 0x40) return static_cast<uint8_t>(ppu_read(snes->ppu, port));
  if (port < 0x80) return read_sound_port(snes, port);
  if (port == 0x80) {
    const uint32_t adr = snes->ramAdr & kWramMask;
    snes->ramAdr = (adr + 1) & kWramMask;
    return snes->ram[adr];
  }
  return 0;
}

// Ports $81-$83 set the low, middle and high address bytes, and $83 keeps only bit 0. For example,
// writing $00, $20 and $01 gives ramAdr 0x12000.
void snes_writeBBus(Snes *snes, uint8_t port, uint8_t value) {
  if (port < 0x40) {
    ppu_write(snes->ppu, port, value);
  } else if (port < 0x80) {
    RtlApuWrite(static_cast<uint16_t>(0x2100 + port), value);
  } else if (port == 0x80) {
    const uint32_t adr = snes->ramAdr & kWramMask;
    store_wram(snes, adr, value, "wmdata");
    snes->ramAdr = (adr + 1) & kWramMask;
  } else if (port == 0x81) {
    snes->ramAdr = (snes->ramAdr & 0x1FF00) | value;
  } else if (port == 0x82) {
    snes->ramAdr = (snes->ramAdr & 0x100FF) | static_cast<uint32_t>(value) << 8;
  } else if (port == 0x83) {
    snes->ramAdr = (snes->ramAdr & 0x0FFFF) | static_cast<uint32_t>(value & 1) << 16;
  }
}

// Both $4210 and $4211 clear their flags on read. $4210 gives $82 while nmiFlag is set and
// otherwise $02, with bit 7 taken from the delivery latch.
uint8_t snes_readReg(Snes *snes, uint16_t address) {
  switch (address) {
    case 0x4016:
    case 0x4017:
      return joypad_read_port(snes, address - 0x4016);
    case 0x4210: {
      const uint8_t value = snes->nmiFlag ? 0x82 : static_cast<uint8_t>((snes->nmiDeliveryLatch ? 0x80 : 0) | 0x02);
      snes->nmiFlag = 0;
      snes->nmiDeliveryLatch = 0;
      return value;
    }
    case 0x4211: {
      const uint8_t value = snes->irqFlag ? 0x80 : 0;
      snes->irqFlag = 0;
      return value;
    }
    case 0x4212:
      return read_status_4212(snes);
    case 0x4213:
      return joypad_read_iobit(snes);
    case 0x4214:
      return snes->divideResult & 0xFF;
    case 0x4215:
      return snes->divideResult >> 8;
    case 0x4216:
      return snes->multiplyResult & 0xFF;
    case 0x4217:
      return snes->multiplyResult >> 8;
    default:
      // $4218-$421F return the automatic controller read's results.
      if (address >= 0x4218 && address < 0x4220) return joypad_auto_read_reg_addr(snes, address);
      return 0;
  }
}

void snes_writeReg(Snes *snes, uint16_t address, uint8_t value) {
  // The IRQ enables, the controller read and the timer points bound the
  // beam's quiet stretch.
  if (address == 0x4200 || (address >= 0x4207 && address <= 0x420A)) snes_beam_quiet_forget(snes);
  switch (address) {
    case 0x4016:
      joypad_write_strobe(snes, value);
      break;
    case 0x4200:
      write_nmitimen(snes, value);
      break;
    case 0x4201:
      // The falling edge of bit 7 latches the picture unit's beam counters.
      if (snes->wrioBit7 && !(value & 0x80)) ppu_read(snes->ppu, 0x37);
      snes->wrioBit7 = value >> 7;
      joypad_write_iobit(snes, value);
      break;
    case 0x4202:
      snes->multiplyA = value;
      break;
    case 0x4203:
      // An 8-by-8 product always fits 16 bits, for example 255 × 255 = $FE01.
      snes->multiplyResult = static_cast<uint16_t>(snes->multiplyA * value);
      break;
    case 0x4204:
      snes->divideA = static_cast<uint16_t>((snes->divideA & 0xFF00) | value);
      break;
    case 0x4205:
      snes->divideA = static_cast<uint16_t>((snes->divideA & 0x00FF) | value << 8);
      break;
    case 0x4206:
      // The quotient goes to divideResult and the remainder to multiplyResult. For example, 1000 /
      // 7 gives 142, remainder 6. Dividing by zero gives $FFFF and the dividend as the remainder.
      if (value) {
        snes->divideResult = static_cast<uint16_t>(snes->divideA / value);
        snes->multiplyResult = static_cast<uint16_t>(snes->divideA % value);
      } else {
        snes->divideResult = 0xFFFF;
        snes->multiplyResult = snes->divideA;
      }
      break;
    case 0x4207:
      // hTimer is 9 bits. The beam code turns it into the dot hTimer × 4, so $4207/$4208 only set
      // bits 0-7 and bit 8.
      snes->hTimer = static_cast<uint16_t>((snes->hTimer & 0x100) | value);
      break;
    case 0x4208:
      snes->hTimer = static_cast<uint16_t>((snes->hTimer & 0xFF) | (value & 1) << 8);
      break;
    case 0x4209:
      write_vtimer_low(snes, value);
      break;
    case 0x420A:
      snes->vTimer = static_cast<uint16_t>((snes->vTimer & 0xFF) | (value & 1) << 8);
      break;
    case 0x420B:
      reg_trace_on();
      trace_dma_trigger(snes, value);
      dma_runGeneralDma(snes->dma, value);
      break;
    case 0x420C:
      write_hdmaen(snes, value);
      break;
    default:
      break;
  }
}
