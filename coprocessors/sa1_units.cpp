// The SA-1's units, each completed at once by the register write that starts
// it: normal DMA between ROM, BW-RAM and I-RAM; character conversion of
// packed-pixel bitmaps into planar tiles, read by the main CPU's DMA
// (type 1) or fed row by row by the SA-1 (type 2); the signed multiply,
// divide and accumulate unit; and the bit-stream reader.
#include "coprocessors/sa1_internal.h"

namespace {

constexpr uint64_t kMr40 = 0xFFFFFFFFFF;
constexpr uint8_t kDeviceRom = 0, kDeviceBwram = 1, kDeviceIram = 2;

uint32_t depthCode(const Sa1 *sa1) { return sa1->regs.conversion & 3; }
uint32_t widthCode(const Sa1 *sa1) { return (sa1->regs.conversion >> 2) & 7; }
bool dmaEnabled(const Sa1 *sa1) { return sa1->regs.dmaControl & kSa1DmaEnable; }
bool charConversion(const Sa1 *sa1) { return sa1->regs.dmaControl & kSa1DmaCharConversion; }
bool type1Selected(const Sa1 *sa1) { return sa1->regs.dmaControl & kSa1DmaType1; }

uint32_t withByte(uint32_t value, uint32_t index, uint8_t byte) {
  const uint32_t shift = 8 * index;
  return (value & ~(0xFFu << shift)) | uint32_t(byte) << shift;
}

uint8_t bwramOrOpen(const Sa1 *sa1, uint64_t offset) {
  return sa1->bwramSize ? sa1->bwram[offset % sa1->bwramSize] : sa1->lastBus;
}

// Type 2: one row of 8 pixels from the register file into planar bytes.
void convertRow(Sa1 *sa1) {
  const Sa1Registers &r = sa1->regs;
  const uint32_t row = sa1->conversionRow & 15;
  const uint8_t *pixels = r.bitmapFile + (row & 1) * 8;
  const uint32_t planes = 8u >> depthCode(sa1);
  const uint32_t pairSize = 16 * planes;
  const uint32_t base = (row & 7) * 2 + (row & 8) * planes + (r.dmaDest & 0x7FF & ~(pairSize - 1));
  for (uint32_t plane = 0; plane < planes; ++plane) {
    uint8_t byte = 0;
    for (uint32_t j = 0; j < 8; ++j) byte = uint8_t(byte | ((pixels[j] >> plane) & 1) << (7 - j));
    sa1->iram[(base + (plane & 1) + (plane >> 1) * 16) & 0x7FF] = byte;
  }
  sa1->conversionRow = uint8_t((row + 1) & 15);
}

// Type 1: the tile holding BW-RAM offset d, from the bitmap at the DMA
// source into planar form at the DMA destination in I-RAM.
void convertTile(Sa1 *sa1, uint32_t offset) {
  const Sa1Registers &r = sa1->regs;
  const uint32_t depth = depthCode(sa1);
  const uint32_t width = widthCode(sa1);
  const uint32_t bitsPerPixel = 8u >> depth;
  const uint64_t size = sa1->bwramSize;
  const int64_t distance = int64_t(offset) - int64_t(r.dmaSource);
  const uint64_t relative = size ? uint64_t((distance % int64_t(size) + int64_t(size)) % int64_t(size)) : 0;
  const uint64_t tile = relative >> (6 - depth);
  const uint64_t lineBytes = (8u << width) >> depth;
  const uint64_t first = r.dmaSource + (tile >> width) * 8 * lineBytes + (tile & ((1u << width) - 1)) * bitsPerPixel;
  const uint32_t pixelMask = (1u << bitsPerPixel) - 1;
  for (uint32_t line = 0; line < 8; ++line) {
    uint8_t bytes[8];
    for (uint32_t b = 0; b < bitsPerPixel; ++b) bytes[b] = bwramOrOpen(sa1, first + line * lineBytes + b);
    uint8_t planes[8] = {};
    for (uint32_t j = 0; j < 8; ++j) {
      const uint32_t bit = j * bitsPerPixel;
      const uint32_t pixel = (bytes[bit >> 3] >> (bit & 7)) & pixelMask;
      for (uint32_t p = 0; p < bitsPerPixel; ++p) planes[p] = uint8_t(planes[p] | ((pixel >> p) & 1) << (7 - j));
    }
    for (uint32_t p = 0; p < bitsPerPixel; ++p)
      sa1->iram[(r.dmaDest + 2 * line + (p & 1) + (p >> 1) * 16) & 0x7FF] = planes[p];
  }
}

void multiplyOrDivide(Sa1 *sa1) {
  Sa1Registers &r = sa1->regs;
  const int32_t ma = int16_t(r.ma);
  const int64_t product = int64_t(ma) * int16_t(r.mb);
  if (r.mathControl & 2) {
    const uint64_t sum = r.mr + uint64_t(product);
    r.overflow = sum > kMr40;
    r.mr = sum & kMr40;
    r.mb = 0;
  } else if (r.mathControl & 1) {
    if (r.mb == 0) {
      r.mr = 0;
    } else {
      const int32_t divisor = r.mb;
      const int32_t remainder = ((ma % divisor) + divisor) % divisor;
      const int32_t quotient = (ma - remainder) / divisor;
      r.mr = uint64_t(uint32_t(remainder) << 16 | (uint32_t(quotient) & 0xFFFF));
    }
    r.ma = 0;
    r.mb = 0;
  } else {
    r.mr = uint32_t(product);
    r.mb = 0;
  }
}

void advanceBitReader(Sa1 *sa1) {
  Sa1Registers &r = sa1->regs;
  const uint32_t width = r.varWidth >= 1 && r.varWidth <= 16 ? r.varWidth : 16;
  const uint32_t step = (r.varOffset & 7) + width;
  r.varAddress = (r.varAddress + (step >> 3)) & kSa1Mask24;
  r.varOffset = uint8_t(step & 7);
}

uint32_t bitReaderWindow(Sa1 *sa1) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    const int byte = variable_read(sa1, (sa1->regs.varAddress + i) & kSa1Mask24);
    value |= uint32_t(byte < 0 ? 0xFF : byte) << (8 * i);
  }
  return value >> (sa1->regs.varOffset & 7);
}

}  // namespace

void io_write_shared(Sa1 *sa1, uint16_t address, uint8_t value) {
  Sa1Registers &r = sa1->regs;
  switch (address) {
    case 0x2231:
      r.conversion = sa1_conversion_setting(value);
      if (value & 0x80) sa1->conversionActive = 0;
      return;
    case 0x2232:
    case 0x2233:
    case 0x2234:
      r.dmaSource = withByte(r.dmaSource, address - 0x2232u, value);
      return;
    case 0x2235:
      r.dmaDest = withByte(r.dmaDest, 0, value);
      return;
    case 0x2236:
      r.dmaDest = withByte(r.dmaDest, 1, value);
      if (!dmaEnabled(sa1)) return;
      if (charConversion(sa1) && type1Selected(sa1)) {
        sa1->conversionActive = 1;
        r.conversionIrqToCpu = 1;
      } else if (!charConversion(sa1) && !(r.dmaControl & kSa1DmaDestBwram)) {
        dma_normal(sa1);
      }
      return;
    case 0x2237:
      r.dmaDest = withByte(r.dmaDest, 2, value);
      if (dmaEnabled(sa1) && !charConversion(sa1) && (r.dmaControl & kSa1DmaDestBwram)) dma_normal(sa1);
      return;
    default:
      return;
  }
}

void dma_normal(Sa1 *sa1) {
  Sa1Registers &r = sa1->regs;
  const uint32_t length = r.dmaLength ? r.dmaLength : 0x10000;
  const uint8_t device = r.dmaControl & 3;
  const bool toBwram = r.dmaControl & kSa1DmaDestBwram;
  const uint32_t waitPerByte = device != kDeviceRom || toBwram ? 2 : 1;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t source = r.dmaSource;
    uint8_t byte;
    if (device == kDeviceRom)
      byte = rom_cpu_read(sa1, uint8_t(source >> 16), uint16_t(source), sa1->lastBus);
    else if (device == kDeviceBwram)
      byte = bwramOrOpen(sa1, source);
    else if (device == kDeviceIram)
      byte = sa1->iram[source & 0x7FF];
    else
      byte = sa1->lastBus;
    if (toBwram)
      sa1_bwram_write(sa1, r.dmaDest, byte);
    else
      sa1->iram[r.dmaDest & 0x7FF] = byte;
    sa1->waitCycles += waitPerByte;
    r.dmaSource = (source + 1) & kSa1Mask24;
    r.dmaDest = (r.dmaDest + 1) & kSa1Mask24;
  }
  r.dmaIrq = 1;
  r.dmaLength = 0;
}

uint8_t sa1_conversion_read(Sa1 *sa1, uint32_t offset) {
  const uint32_t tileSize = 64u >> depthCode(sa1);
  const uint32_t within = offset & (tileSize - 1);
  if (within == 0) convertTile(sa1, offset);
  return sa1->iram[(sa1->regs.dmaDest + within) & 0x7FF];
}

bool sa1_units_write(Sa1 *sa1, uint16_t address, uint8_t value) {
  Sa1Registers &r = sa1->regs;
  if (address >= 0x2240 && address <= 0x224F) {
    r.bitmapFile[address - 0x2240] = value;
    if ((address == 0x2247 || address == 0x224F) && dmaEnabled(sa1) && charConversion(sa1) && !type1Selected(sa1))
      convertRow(sa1);
    return true;
  }
  switch (address) {
    case 0x2230:
      r.dmaControl = value;
      if (!(value & kSa1DmaEnable)) sa1->conversionRow = 0;
      return true;
    case 0x2238:
    case 0x2239:
      sa1_write_half(r.dmaLength, address - 0x2238u, value);
      return true;
    case 0x2250:
      r.mathControl = value & 3;
      if (value & 2) r.mr = 0;
      return true;
    case 0x2251:
    case 0x2252:
      sa1_write_half(r.ma, address - 0x2251u, value);
      return true;
    case 0x2253:
    case 0x2254:
      sa1_write_half(r.mb, address - 0x2253u, value);
      if (address == 0x2254) multiplyOrDivide(sa1);
      return true;
    case 0x2258:
      r.varWidth = (value & 15) ? value & 15 : 16;
      r.varAuto = value >> 7;
      if (!(value & 0x80)) advanceBitReader(sa1);
      return true;
    case 0x2259:
    case 0x225A:
      r.varAddress = withByte(r.varAddress, address - 0x2259u, value);
      return true;
    case 0x225B:
      r.varAddress = withByte(r.varAddress, 2, value);
      r.varOffset = 0;
      return true;
    default:
      return false;
  }
}

bool sa1_units_read(Sa1 *sa1, uint16_t address, uint8_t *value) {
  Sa1Registers &r = sa1->regs;
  if (address >= 0x2306 && address <= 0x230A) {
    *value = uint8_t(r.mr >> (8 * (address - 0x2306)));
    return true;
  }
  switch (address) {
    case 0x230B:
      *value = uint8_t(r.overflow << 7);
      return true;
    case 0x230C:
      *value = uint8_t(bitReaderWindow(sa1));
      return true;
    case 0x230D:
      *value = uint8_t(bitReaderWindow(sa1) >> 8);
      if (r.varAuto) advanceBitReader(sa1);
      return true;
    default:
      return false;
  }
}

int variable_read(Sa1 *sa1, uint32_t address) {
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t offset = uint16_t(address);
  if ((sa1_low_bank(bank) && offset >= 0x8000) || bank >= 0xC0) {
    const int64_t rom = sa1_rom_offset(sa1, bank, offset);
    return rom >= 0 ? sa1->rom[rom] : -1;
  }
  if (bank >= 0x40 && bank <= 0x4F) return bwramOrOpen(sa1, uint32_t(bank - 0x40) << 16 | offset);
  if (sa1_low_bank(bank) && sa1_in_window6000(offset))
    return bwramOrOpen(sa1, uint32_t(sa1->regs.cpuBwramBlock) << 13 | (offset & 0x1FFF));
  if (sa1_low_bank(bank) && (offset < 0x0800 || sa1_in_iram_window(offset))) return sa1->iram[offset & 0x7FF];
  return -1;
}
