#include "console/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/ppu.h"
#include "console/ppu_wlog.h"
#include "console/snes.h"
#include "coprocessors/sdd1.h"
#include "platform/host_contract.h"
#include "runtime/cpu_state.h"
#include "base/saveload_stream.h"

namespace {

constexpr uint8_t kTransferLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};
constexpr uint8_t kBAdrOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
// The same unit sizes, for the HDMA time estimate.
constexpr uint8_t kBytesPerUnit[8] = {1, 2, 2, 4, 4, 4, 2, 4};

// Idle steps of the controller: before the first byte, after each byte and
// after each finished channel. All are even, so a step count never goes odd.
constexpr uint32_t kStartSteps = 16;
constexpr uint32_t kByteSteps = 6;
constexpr uint32_t kChannelDoneSteps = 14;
constexpr uint32_t kMaxSteps = kStartSteps + kChannelDoneSteps;

constexpr uint64_t kGeneralDmaBaseCost = 12;
constexpr uint64_t kGeneralDmaByteCost = 8;

constexpr char kPpuSaveTag[4] = {'P', 'P', 'U', '0'};

DmaVramNotifyHook s_vram_notify_hook = nullptr;

struct LineLimits {
  int cfg_lo = 0, cfg_hi = 0, cfg_bank = 0;
  int sdd1_arm = 0;
  int channel = 0;
  int sdd1_byte = 0;
  int cgram = 0;
  bool offmap_reported = false;
};
LineLimits s_lines;

bool dma_debug() {
  static const bool on = std::getenv("TARVIX_DMA_DEBUG") != nullptr;
  return on;
}

uint32_t count_of(const DmaChannel &ch) { return ch.size ? ch.size : 0x10000u; }

Sdd1 *sdd1_of(const Dma *dma) {
  const Cart *cart = dma->snes ? dma->snes->cart : nullptr;
  return cart && cart->type == kCartSdd1 ? cart->sdd1 : nullptr;
}

// The console's own registers ($2100-$21FF, $4000-$43FF in the banks that map
// them) are not on the A bus while DMA runs: reading them gives open bus and
// writing them does nothing. A DMA aimed at its own start register could
// otherwise restart itself on every byte.
bool a_bus_register(uint32_t address) {
  if (address & 0x400000) return false;
  const uint16_t offset = uint16_t(address);
  return (offset >= 0x2100 && offset <= 0x21FF) || (offset >= 0x4000 && offset <= 0x43FF);
}

uint8_t read_a_bus(Snes *snes, uint32_t address) {
  return a_bus_register(address) ? g_cpu.open_bus : snes_read(snes, address);
}

void write_a_bus(Snes *snes, uint32_t address, uint8_t value) {
  if (!a_bus_register(address)) snes_write(snes, address, value);
}

// One byte from the A bus (or the S-DD1's decompression stream) to the B bus.
void transfer_byte(Dma *dma, int index, uint8_t bank, uint16_t address, uint8_t bAdr) {
  Snes *snes = dma->snes;
  uint8_t value;
  Sdd1 *sdd1 = sdd1_of(dma);
  if (sdd1 && sdd1_dma_active(sdd1, index)) {
    value = sdd1_dma_get_byte(sdd1, index);
    if (dma_debug() && s_lines.sdd1_byte < 30) {
      ++s_lines.sdd1_byte;
      std::fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", index, bAdr, value);
    }
  } else {
    const uint32_t full = uint32_t(bank) << 16 | address;
    value = read_a_bus(snes, full);
    if (dma_debug() && (bAdr == 0x21 || bAdr == 0x22) && s_lines.cgram < 30) {
      ++s_lines.cgram;
      std::fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", index, bAdr, value,
                   bank, address, full);
    }
  }
  snes_writeBBus(snes, bAdr, value);
}

// Moves one byte of the lowest active channel; false once no channel is left.
bool general_dma_step(Dma *dma) {
  if (dma->stepCounter) {
    dma->stepCounter = dma->stepCounter > 2 ? dma->stepCounter - 2 : 0;
    return true;
  }
  int index = 0;
  while (index < kDmaChannels && !dma->channel[index].dmaActive) ++index;
  if (index == kDmaChannels) {
    const bool was_busy = dma->dmaBusy != 0;
    dma->dmaBusy = 0;
    return was_busy;
  }
  DmaChannel &ch = dma->channel[index];
  g_ppu_wlog_src = kPpuWriteDma;
  const uint8_t bAdr = uint8_t(ch.bAdr + kBAdrOffsets[ch.mode & 7][ch.offIndex & 3]);
  ch.offIndex = uint8_t((ch.offIndex + 1) & 3);
  if (ch.fromB) {
    const uint8_t value = snes_readBBus(dma->snes, bAdr);
    write_a_bus(dma->snes, uint32_t(ch.aBank) << 16 | ch.aAdr, value);
  } else {
    transfer_byte(dma, index, ch.aBank, ch.aAdr, bAdr);
  }
  g_ppu_wlog_src = kPpuWriteCpu;
  dma->stepCounter = kByteSteps;
  if (!ch.fixed) ch.aAdr = uint16_t(ch.decrement ? ch.aAdr - 1 : ch.aAdr + 1);
  if (--ch.size == 0) {
    ch.offIndex = 0;
    ch.dmaActive = 0;
    dma->stepCounter = kChannelDoneSteps;
  }
  return true;
}

// A channel that moves A to B into the picture unit's memory ports only
// (VRAM, colour RAM, OAM) moves in bulk: those writes reach neither the write
// log nor the raster recorder, and its reads cannot see them, so reading its
// bytes ahead of the writes changes nothing. The S-DD1's stream and the
// debug traces keep the byte path.
bool bulk_channel(const Dma *dma, int index, uint8_t ports[4]) {
  const DmaChannel &ch = dma->channel[index];
  if (ch.fromB || dma_debug()) return false;
  if (Sdd1 *sdd1 = sdd1_of(dma); sdd1 && sdd1_dma_active(sdd1, index)) return false;
  for (int j = 0; j < 4; ++j) {
    ports[j] = uint8_t(ch.bAdr + kBAdrOffsets[ch.mode & 7][j]);
    if (!ppu_is_memory_port(ports[j])) return false;
  }
  return true;
}

uint8_t read_source(Snes *snes, uint8_t bank, uint16_t address) {
  if (bank == 0x7E || bank == 0x7F) return snes->ram[(uint32_t(bank & 1) << 16) | address];
  return read_a_bus(snes, uint32_t(bank) << 16 | address);
}

// The channel's whole transfer, leaving the channel and the controller as
// the byte path leaves them after its last byte.
void move_bulk(Dma *dma, int index, const uint8_t ports[4]) {
  DmaChannel &ch = dma->channel[index];
  Snes *snes = dma->snes;
  const int step = ch.fixed ? 0 : (ch.decrement ? -1 : 1);
  uint32_t left = count_of(ch);
  uint8_t values[512];
  g_ppu_wlog_src = kPpuWriteDma;
  while (left) {
    const uint32_t n = left < sizeof values ? left : uint32_t(sizeof values);
    for (uint32_t k = 0; k < n; ++k) {
      values[k] = read_source(snes, ch.aBank, ch.aAdr);
      ch.aAdr = uint16_t(ch.aAdr + step);
    }
    ppu_write_memory_ports(snes->ppu, ports, ch.offIndex & 3, values, n);
    ch.offIndex = uint8_t((ch.offIndex + n) & 3);
    left -= n;
  }
  g_ppu_wlog_src = kPpuWriteCpu;
  ch.size = 0;
  ch.offIndex = 0;
  ch.dmaActive = 0;
  dma->stepCounter = kChannelDoneSteps;
}

// General DMA to completion: each channel in turn, once the controller's
// idle steps before it have passed.
void run_general_dma(Dma *dma) {
  for (;;) {
    int index = 0;
    while (index < kDmaChannels && !dma->channel[index].dmaActive) ++index;
    uint8_t ports[4];
    if (dma->dmaBusy && index < kDmaChannels && bulk_channel(dma, index, ports)) {
      dma->stepCounter = 0;
      move_bulk(dma, index, ports);
    } else if (!dma_cycle(dma)) {
      return;
    }
  }
}

void report_offmap_source(const Dma *dma, uint8_t value) {
  if (s_lines.offmap_reported || !dma->snes || !dma->snes->cart) return;
  const uint8_t type = dma->snes->cart->type;
  for (int i = 0; i < kDmaChannels; ++i) {
    const DmaChannel &ch = dma->channel[i];
    if (!(value >> i & 1) || !dma_source_is_offmap(type, ch.fromB, ch.aBank, ch.aAdr)) continue;
    s_lines.offmap_reported = true;
    std::fprintf(stderr, "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n",
                 i, ch.aBank, ch.aAdr, unsigned(ch.size), ch.bAdr);
    return;
  }
}

void arm_sdd1(Dma *dma, uint8_t value) {
  Sdd1 *sdd1 = sdd1_of(dma);
  if (!sdd1) return;
  const bool trace = dma_debug() && s_lines.sdd1_arm < 20;
  for (int i = 0; i < kDmaChannels; ++i) {
    const DmaChannel &ch = dma->channel[i];
    if (!(value >> i & 1)) continue;
    if (trace) {
      ++s_lines.sdd1_arm;
      std::fprintf(stderr, "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n", i,
                   ch.mode, ch.bAdr, ch.aBank, ch.aAdr, ch.size, sdd1->reg4800, sdd1->reg4801);
    }
    if (!ch.fromB && ch.aBank >= 0xC0) sdd1_dma_init(sdd1, i, uint32_t(ch.aBank) << 16 | ch.aAdr, ch.size);
  }
}

void notify_vram_channels(const Dma *dma, uint8_t value) {
  const Ppu *ppu = dma->snes ? dma->snes->ppu : nullptr;
  const uint16_t vmadd = ppu ? ppu->vram_addr : 0;
  for (int i = 0; i < kDmaChannels; ++i) {
    const DmaChannel &ch = dma->channel[i];
    if (!(value >> i & 1)) continue;
    if ((ch.bAdr == 0x18 || ch.bAdr == 0x19) && s_vram_notify_hook) s_vram_notify_hook(ch.aBank, ch.aAdr, vmadd, ch.size);
    const bool traced_port = ch.bAdr == 0x18 || ch.bAdr == 0x19 || ch.bAdr == 0x21 || ch.bAdr == 0x22;
    if (traced_port && dma_debug() && s_lines.channel < 50) {
      ++s_lines.channel;
      std::fprintf(stderr, "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n", i,
                   ch.mode, ch.bAdr, ch.aBank, ch.aAdr, ch.size, vmadd, ch.fixed, ch.decrement, ch.fromB);
    }
  }
}

void start_general_dma(Dma *dma, uint8_t value) {
  report_offmap_source(dma, value);
  for (int i = 0; i < kDmaChannels; ++i) dma->channel[i].dmaActive = value >> i & 1;
  dma->dmaBusy = value != 0;
  if (dma->dmaBusy) dma->stepCounter += kStartSteps;
  arm_sdd1(dma, value);
  if (value) notify_vram_channels(dma, value);
}

void latch_hdma_enables(Dma *dma, uint8_t value) {
  for (int i = 0; i < kDmaChannels; ++i) {
    DmaChannel &ch = dma->channel[i];
    const uint8_t bit = uint8_t(1u << i);
    if (value & bit) {
      if (!ch.hdmaActive) dma->pendingHdmaInit |= bit;
      ch.hdmaActive = 1;
    } else {
      ch.hdmaActive = 0;
      dma->pendingHdmaInit &= uint8_t(~bit);
    }
  }
}

uint8_t read_table_byte(Dma *dma, DmaChannel &ch) {
  return read_a_bus(dma->snes, uint32_t(ch.aBank) << 16 | ch.tableAdr++);
}

// Loads the entry at tableAdr: its line count and, for indirect tables with
// a non-zero count, the data address.
void load_hdma_entry(Dma *dma, DmaChannel &ch) {
  ch.repCount = read_table_byte(dma, ch);
  ch.terminated = ch.repCount == 0;
  if (ch.indirect && ch.repCount) {
    const uint8_t lo = read_table_byte(dma, ch);
    const uint8_t hi = read_table_byte(dma, ch);
    ch.size = uint16_t(hi << 8 | lo);
  }
  ch.doTransfer = !ch.terminated;
}

// HDMA always moves A to B; fromB is not consulted.
void transfer_hdma_unit(Dma *dma, int index) {
  DmaChannel &ch = dma->channel[index];
  const int mode = ch.mode & 7;
  for (int j = 0; j < kTransferLength[mode]; ++j) {
    const uint8_t bAdr = uint8_t(ch.bAdr + kBAdrOffsets[mode][j]);
    g_ppu_wlog_src = kPpuWriteHdma;
    if (ch.indirect)
      transfer_byte(dma, index, ch.indBank, ch.size++, bAdr);
    else
      transfer_byte(dma, index, ch.aBank, ch.tableAdr++, bAdr);
    g_ppu_wlog_src = kPpuWriteCpu;
  }
}

uint8_t as_flag(uint8_t value) { return value ? 1 : 0; }

// Fields the register writers keep in range may come back from a state in
// any form; bring them back before the tables they index see them.
void normalize_loaded(Dma *dma) {
  for (DmaChannel &ch : dma->channel) {
    ch.zero1 = ch.zero5 = ch.zero9 = ch.zero25 = 0;
    ch.mode &= 7;
    ch.offIndex &= 3;
    ch.dmaActive = as_flag(ch.dmaActive);
    ch.hdmaActive = as_flag(ch.hdmaActive);
    ch.fixed = as_flag(ch.fixed);
    ch.decrement = as_flag(ch.decrement);
    ch.indirect = as_flag(ch.indirect);
    ch.fromB = as_flag(ch.fromB);
    ch.unusedBit = as_flag(ch.unusedBit);
    ch.doTransfer = as_flag(ch.doTransfer);
    ch.terminated = as_flag(ch.terminated);
  }
  dma->dmaBusy = as_flag(dma->dmaBusy);
  if (dma->stepCounter > kMaxSteps) dma->stepCounter = kMaxSteps;
}

bool legacy_block_ahead(SaveLoadStream *stream) {
  if (!stream->peek) return false;
  uint8_t next[8];
  if (!stream->peek(stream, kDmaLegacySaveBlockSize, next, sizeof next)) return false;
  uint32_t version;
  std::memcpy(&version, next + 4, sizeof version);
  return std::memcmp(next, kPpuSaveTag, 4) == 0 && version == kPpuSaveVersionNoPorts;
}

}  // namespace

Dma *dma_init(Snes *snes) {
  Dma *dma = static_cast<Dma *>(std::calloc(1, sizeof(Dma)));
  if (dma) dma->snes = snes;
  return dma;
}

void dma_free(Dma *dma) { std::free(dma); }

void dma_reset(Dma *dma) {
  for (DmaChannel &ch : dma->channel) {
    ch = DmaChannel{};
    ch.bAdr = 0xFF;
    ch.aAdr = 0xFFFF;
    ch.aBank = 0xFF;
    ch.size = 0xFFFF;
    ch.indBank = 0xFF;
    ch.tableAdr = 0xFFFF;
    ch.repCount = 0xFF;
    ch.unusedByte = 0xFF;
    ch.mode = 7;
    ch.fixed = ch.decrement = ch.indirect = ch.fromB = ch.unusedBit = 1;
  }
  dma->pendingHdmaInit = 0;
  dma->stepCounter = 0;
  dma->dmaBusy = 0;
}

void dma_saveload(Dma *dma, SaveLoadStream *stream) {
  const bool legacy = legacy_block_ahead(stream);
  uint8_t zeros[7] = {};
  stream->transfer(stream, dma->channel, sizeof dma->channel);
  if (!legacy) stream->transfer(stream, zeros, 2);
  saveload_transfer(stream, dma->stepCounter);
  saveload_transfer(stream, dma->dmaBusy);
  stream->transfer(stream, zeros, legacy ? 3 : 7);
  normalize_loaded(dma);
}

uint8_t dma_read(Dma *dma, uint16_t address) {
  const DmaChannel &ch = dma->channel[(address >> 4) & 7];
  switch (address & 0xF) {
    case 0x0:
      return uint8_t((ch.mode & 7) | ch.fixed << 3 | ch.decrement << 4 | ch.unusedBit << 5 | ch.indirect << 6 |
                     ch.fromB << 7);
    case 0x1: return ch.bAdr;
    case 0x2: return uint8_t(ch.aAdr);
    case 0x3: return uint8_t(ch.aAdr >> 8);
    case 0x4: return ch.aBank;
    case 0x5: return uint8_t(ch.size);
    case 0x6: return uint8_t(ch.size >> 8);
    case 0x7: return ch.indBank;
    case 0x8: return uint8_t(ch.tableAdr);
    case 0x9: return uint8_t(ch.tableAdr >> 8);
    case 0xA: return ch.repCount;
    case 0xB: case 0xF: return ch.unusedByte;
    default: return 0;
  }
}

void dma_write(Dma *dma, uint16_t address, uint8_t value) {
  const int index = (address >> 4) & 7;
  const int reg = address & 0xF;
  DmaChannel &ch = dma->channel[index];
  switch (reg) {
    case 0x0:
      ch.mode = value & 7;
      ch.fixed = value >> 3 & 1;
      ch.decrement = value >> 4 & 1;
      ch.unusedBit = value >> 5 & 1;
      ch.indirect = value >> 6 & 1;
      ch.fromB = value >> 7 & 1;
      break;
    case 0x1: ch.bAdr = value; break;
    case 0x2:
      ch.aAdr = uint16_t((ch.aAdr & 0xFF00) | value);
      if (dma_debug() && s_lines.cfg_lo < 40) {
        ++s_lines.cfg_lo;
        std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", index, reg, value, ch.aAdr);
      }
      break;
    case 0x3:
      ch.aAdr = uint16_t((ch.aAdr & 0x00FF) | value << 8);
      if (dma_debug() && s_lines.cfg_hi < 40) {
        ++s_lines.cfg_hi;
        std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", index, reg, value, ch.aAdr);
      }
      break;
    case 0x4: {
      const uint8_t was = ch.aBank;
      ch.aBank = value;
      if (dma_debug() && s_lines.cfg_bank < 40) {
        ++s_lines.cfg_bank;
        std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", index, reg, value, was,
                     ch.aBank, ch.aAdr);
      }
      break;
    }
    case 0x5: ch.size = uint16_t((ch.size & 0xFF00) | value); break;
    case 0x6: ch.size = uint16_t((ch.size & 0x00FF) | value << 8); break;
    case 0x7: ch.indBank = value; break;
    case 0x8: ch.tableAdr = uint16_t((ch.tableAdr & 0xFF00) | value); break;
    case 0x9: ch.tableAdr = uint16_t((ch.tableAdr & 0x00FF) | value << 8); break;
    case 0xA: ch.repCount = value; break;
    case 0xB: case 0xF: ch.unusedByte = value; break;
    default: break;  // $43xC-$43xE hold nothing
  }
}

uint64_t dma_generalDmaCost(const Dma *dma, uint8_t value) {
  uint64_t cost = kGeneralDmaBaseCost;
  for (int i = 0; i < kDmaChannels; ++i)
    if (value >> i & 1) cost += kGeneralDmaByteCost * (uint64_t(count_of(dma->channel[i])) + 1);
  return cost;
}

void dma_runGeneralDma(Dma *dma, uint8_t value) {
  for (int i = 0; i < kDmaChannels; ++i) {
    if (!(value >> i & 1)) continue;
    const DmaChannel &ch = dma->channel[i];
    ppudma_record_dma(i, ch.fromB, ch.aBank, ch.aAdr, ch.bAdr, ch.size);
  }
  snes_charge_master_clocks(dma->snes, dma_generalDmaCost(dma, value));
  dma_startDma(dma, value, false);
  run_general_dma(dma);
}

void dma_startDma(Dma *dma, uint8_t value, bool hdma) {
  if (hdma) {
    latch_hdma_enables(dma, value);
    // The beam's quiet stretch may run past the HDMA dot while no channel
    // is enabled for HDMA.
    snes_beam_quiet_forget(dma->snes);
  } else {
    start_general_dma(dma, value);
  }
}

bool dma_cycle(Dma *dma) {
  if (!dma->dmaBusy) return false;
  return general_dma_step(dma);
}

void dma_doDma(Dma *dma) { general_dma_step(dma); }

void dma_initHdma(Dma *dma) {
  for (int i = 0; i < kDmaChannels; ++i) {
    DmaChannel &ch = dma->channel[i];
    if (!ch.hdmaActive) continue;
    dma->pendingHdmaInit &= uint8_t(~(1u << i));
    ch.tableAdr = ch.aAdr;
    load_hdma_entry(dma, ch);
    ch.offIndex = 0;
  }
}

void dma_doHdma(Dma *dma) {
  for (int i = 0; i < kDmaChannels; ++i) {
    DmaChannel &ch = dma->channel[i];
    if (!ch.hdmaActive) continue;
    const uint8_t bit = uint8_t(1u << i);
    if (dma->pendingHdmaInit & bit) {
      // Enabled mid-frame: the table starts here, the first transfer on the next line.
      dma->pendingHdmaInit &= uint8_t(~bit);
      ch.tableAdr = ch.aAdr;
      load_hdma_entry(dma, ch);
      ch.offIndex = 0;
      continue;
    }
    if (ch.terminated) continue;
    if (ch.doTransfer) transfer_hdma_unit(dma, i);
    --ch.repCount;
    ch.doTransfer = ch.repCount >> 7;
    if ((ch.repCount & 0x7F) == 0) load_hdma_entry(dma, ch);
  }
}

// The console runs HDMA once per line from line 0, and the run of line L sets
// the registers line L + 1 is drawn with: line 0's run is an ordinary line
// that keeps what it consumed, so the run after drawing line L is line L's.
void dma_primeHdmaFirstLine(Dma *dma) { dma_doHdma(dma); }

uint64_t dma_hdmaMasterEstimate(const Dma *dma) {
  uint64_t per_line = 0;
  bool any = false;
  for (const DmaChannel &ch : dma->channel) {
    if (!ch.hdmaActive) continue;
    any = true;
    per_line += 8 * uint64_t(kBytesPerUnit[ch.mode & 7]) + 16 * uint64_t(ch.indirect ? 1 : 0) + 8;
  }
  return any ? 224 * per_line + 4160 : 0;
}

uint8_t dma_hdma_pending_init_get(const Dma *dma) { return dma ? dma->pendingHdmaInit : 0; }

void dma_hdma_pending_init_set(Dma *dma, uint8_t mask) {
  if (dma) dma->pendingHdmaInit = mask;
}

void dma_set_vram_notify_hook(DmaVramNotifyHook fn) { s_vram_notify_hook = fn; }

bool dma_source_is_offmap(uint8_t cartType, bool fromB, uint8_t bank, uint16_t address) {
  const bool low_mapped = cartType == kCartLorom || cartType == kCartDsp1;
  return low_mapped && !fromB && bank >= 0x80 && address < 0x8000;
}
