/*
 * Runs one HDMA channel by hand for frame drivers that draw line by line. SimpleHdma_Init copies
 * the channel's table address, mode, indirect flag and target register from the console's
 * DmaChannel and turns the beam-driven HDMA off. After that, each SimpleHdma_DoLine call advances
 * the channel by one scanline. Every table and data byte is reached through host_pointer and
 * checked by readable before it is read. A null table marks the channel finished for all later
 * lines.
 */
#include "runtime/simple_hdma.h"

#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_wlog.h"
#include "console/snes.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"

namespace {

// Bytes written per line for each transfer mode (control bits 0-2); the j-th byte goes to
// b_register plus kRegisterOffsets[mode][j].
constexpr uint8_t kTransferLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};
constexpr uint8_t kRegisterOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
constexpr uint8_t kIndirectBit = 0x40;
constexpr uint8_t kRepeatBit = 0x80;
constexpr uint8_t kLinesMask = 0x7F;

// Work RAM for banks $7E/$7F and the low mirror of banks with bit 6 clear,
// the cartridge's ROM everywhere else.
const uint8_t *host_pointer(uint8_t bank, uint16_t address) {
  // For example, bank $7F with address $1234 gives g_ram + $11234, and bank $80 with address $1000
  // has bit 6 clear and gives g_ram + $1000. Bank $C0 goes to the ROM.
  if ((bank & 0xFE) == 0x7E) return g_ram + (uint32_t(bank & 1) << 16 | address);
  if (!(bank & 0x40) && address < 0x2000) return g_ram + address;
  return RomPtr(uint32_t(bank) << 16 | address);
}

// Table and data bytes are read only from work RAM or the ROM image.
bool readable(const uint8_t *p) {
  if (p >= g_ram && p < g_ram + sizeof g_ram) return true;
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  return cart && cart->romSize && p >= cart->rom && p < cart->rom + cart->romSize;
}

// Loads the next entry; false when the channel ends here.
bool load_entry(SimpleHdma *hdma) {
  if (!readable(hdma->table)) return false;
  // A count byte of zero ends the table.
  hdma->line_counter = *hdma->table++;
  if (hdma->line_counter == 0) return false;
  if (hdma->control & kIndirectBit) {
    if (!readable(hdma->table) || !readable(hdma->table + 1)) return false;
    // An indirect entry carries a little-endian data address, which is taken in indirect_bank.
    const uint16_t address = uint16_t(hdma->table[0] | hdma->table[1] << 8);
    hdma->table += 2;
    hdma->indirect = host_pointer(hdma->indirect_bank, address);
  }
  return true;
}

void transfer(SimpleHdma *hdma) {
  const int mode = hdma->control & 7;
  // Without the indirect bit the data bytes follow the count in the table itself, so table
  // advances past them.
  const uint8_t **source = hdma->control & kIndirectBit ? &hdma->indirect : &hdma->table;
  const uint8_t saved_source = g_ppu_wlog_src;
  // Marks these writes as HDMA writes in the write log, and the previous source is put back
  // afterwards.
  g_ppu_wlog_src = kPpuWriteHdma;
  for (int j = 0; j < kTransferLength[mode]; ++j) {
    if (!readable(*source)) {
      // This ends the channel in indirect mode too, because DoLine tests only table.
      hdma->table = nullptr;
      break;
    }
    ppu_write(g_ppu, uint8_t(hdma->b_register + kRegisterOffsets[mode][j]), **source);
    ++*source;
  }
  g_ppu_wlog_src = saved_source;
}

}  // namespace

void SimpleHdma_Init(SimpleHdma *hdma, const DmaChannel *channel) {
  if (g_snes) snes_set_hdma_beam_enabled(g_snes, false);
  *hdma = SimpleHdma{};
  if (!channel->hdmaActive) return;
  hdma->table = host_pointer(channel->aBank, channel->aAdr);
  hdma->control = uint8_t((channel->indirect ? kIndirectBit : 0) | (channel->mode & 7));
  hdma->b_register = channel->bAdr;
  hdma->indirect_bank = channel->indBank;
}

void SimpleHdma_DoLine(SimpleHdma *hdma) {
  if (!hdma->table) return;
  // Count $03 transfers on its first line and then idles for two lines. Count $82 transfers on
  // both of its lines. The next entry loads on the line after the low seven bits reach zero.
  if (hdma->line_counter & kLinesMask) {
    if (!(hdma->line_counter & kRepeatBit)) {
      --hdma->line_counter;
      return;
    }
  } else if (!load_entry(hdma)) {
    hdma->table = nullptr;
    return;
  }
  // The first line of each entry always transfers, whether or not the repeat bit is set.
  transfer(hdma);
  --hdma->line_counter;
}
