// The SA-1 as the main CPU sees it: the banked ROM mapping both processors
// share, the main CPU's windows onto I-RAM and BW-RAM with their write
// protections, its control registers, its interrupt line and the direct
// pointers the runtime asks for.
#include <bit>

#include "coprocessors/sa1_internal.h"

namespace {

// Where a main-CPU access to the BW-RAM windows lands, or -1 outside them.
int64_t cpuBwramOffset(const Sa1 *sa1, uint8_t bank, uint16_t address) {
  // Banks $00-$3F and $80-$BF at $6000-$7FFF form the main CPU's 8 KiB window, placed by the block
  // from $2224; e.g. block 3 and address $6010 give offset $6010 ($6000 plus $0010).
  if (sa1_low_bank(bank) && sa1_in_window6000(address))
    return int64_t(sa1->regs.cpuBwramBlock) << 13 | (address & 0x1FFF);
  // Banks $40-$4F map BW-RAM linearly at 64 KiB per bank; e.g. bank $41, address $2345 gives
  // offset $12345.
  if (bank >= 0x40 && bank <= 0x4F) return int64_t(bank & 0x0F) << 16 | address;
  return -1;
}

// The replaced vector byte of the main CPU's NMI or IRQ vector, or -1.
int replacedVectorByte(const Sa1 *sa1, uint8_t bank, uint16_t address) {
  // Only banks $00 and $80 carry the replaced vectors.
  if ((bank & 0x7F) != 0) return -1;
  const Sa1Registers &r = sa1->regs;
  // Each vector gives its low byte at the even address and its high byte at the odd one, and only
  // while the matching $2209 bit is set.
  if ((address == 0xFFEA || address == 0xFFEB) && (r.sa1Control & kSa1ToCpuNmiVector))
    return uint8_t(r.cpuNmiVector >> ((address & 1) * 8));
  if ((address == 0xFFEE || address == 0xFFEF) && (r.sa1Control & kSa1ToCpuIrqVector))
    return uint8_t(r.cpuIrqVector >> ((address & 1) * 8));
  return -1;
}

// The byte read at $2300: the low nibble and the NMI-vector bit copied from $2209, the conversion
// IRQ flag in bit 5, the IRQ-vector bit 6 and the pending IRQ flag in bit 7.
uint8_t cpuStatus(const Sa1 *sa1) {
  const Sa1Registers &r = sa1->regs;
  return uint8_t((r.sa1Control & 0x0F) | (r.sa1Control & kSa1ToCpuNmiVector) | r.conversionIrqToCpu << 5 |
                 (r.sa1Control & kSa1ToCpuIrqVector) | r.irqToCpu << 7);
}

void cpuRegisterWrite(Sa1 *sa1, uint16_t address, uint8_t value) {
  Sa1Registers &r = sa1->regs;
  switch (address) {
    case 0x2200:
      // Clearing a reset bit that was set restarts the SA-1 at its reset vector; the test must
      // come before control is stored, while the old value is still there.
      if ((r.control & kSa1ControlReset) && !(value & kSa1ControlReset)) sa1_restart_cpu(sa1);
      r.control = value;
      // Setting the IRQ or NMI bit only raises a flag, and writing 0 never clears one. The NMI is
      // taken only if sa1_request_nmi finds the SA-1's NMI enabled.
      if (value & kSa1ControlIrq) r.irqToSa1 = 1;
      if (value & kSa1ControlNmi) {
        r.nmiToSa1 = 1;
        sa1_request_nmi(sa1);
      }
      return;
    case 0x2201:
      // Only bit 7 (SA-1 IRQ) and bit 5 (conversion IRQ) are kept; sa1_cpu_irq_pending tests them.
      r.cpuEnables = value & 0xA0;
      return;
    case 0x2202:
      // A 1 bit clears its flag and a 0 bit leaves it.
      if (value & 0x20) r.conversionIrqToCpu = 0;
      if (value & 0x80) r.irqToCpu = 0;
      return;
    case 0x2203:
    case 0x2204:
      sa1_write_half(r.resetVector, address - 0x2203, value);
      return;
    case 0x2205:
    case 0x2206:
      sa1_write_half(r.nmiVector, address - 0x2205, value);
      return;
    case 0x2207:
    case 0x2208:
      sa1_write_half(r.irqVector, address - 0x2207, value);
      return;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:
      // Bits [2-0] pick the megabyte and bit [7] makes the low area follow it; sa1_rom_offset
      // reads both.
      r.bank[address - 0x2220] = value & 0x87;
      return;
    case 0x2224:
      r.cpuBwramBlock = value & 0x1F;
      return;
    case 0x2226:
      r.cpuBwramWrite = value & 0x80;
      return;
    case 0x2228:
      // sa1_bwram_writable turns this into a protected size of 256 << n bytes.
      r.protectedArea = value & 0x0F;
      return;
    case 0x2229:
      // One bit per 256-byte page of I-RAM, tested by sa1_cpu_write.
      r.cpuIramWrite = value;
      return;
    default:
      // Any other address in $2200-$23FF is dropped.
      if (address >= 0x2231 && address <= 0x2237) io_write_shared(sa1, address, value);
      return;
  }
}

}  // namespace

int64_t sa1_rom_offset(const Sa1 *sa1, uint8_t bank, uint16_t address) {
  // Without ROM every address is unmapped.
  if (!sa1->rom || sa1->romSize == 0) return -1;
  const Sa1Registers &r = sa1->regs;
  uint64_t offset;
  if (sa1_low_bank(bank) && address >= 0x8000) {
    // Bank bits 7 and 5 pick one of the four bank registers; e.g. bank $A0 gives 2 | 1 = region 3.
    // Linear is the plain position, e.g. bank $20 at $8000 gives $100000. A register with bit 7
    // set replaces the top with its megabyte and keeps the low 20 bits.
    const uint32_t region = (bank & 0x80) >> 6 | (bank & 0x20) >> 5;
    const uint32_t linear = ((bank & 0x80) ? 0x200000u : 0u) + (bank & 0x3Fu) * 0x8000u + (address & 0x7FFFu);
    const uint8_t reg = r.bank[region];
    offset = (reg & 0x80) ? uint64_t(reg & 7) << 20 | (linear & 0xFFFFF) : linear;
  } else if (bank >= 0xC0) {
    // Each group of 16 banks uses its own register; e.g. bank $D2 uses bank[1], giving megabyte <<
    // 20 | $2xxxx.
    const uint8_t reg = r.bank[(bank - 0xC0) >> 4];
    offset = uint64_t(reg & 7) << 20 | ((uint32_t(bank - 0xC0) << 16 | address) & 0xFFFFF);
  } else {
    // Low banks below $8000 and banks $40-$BF with bit 6 set hold no ROM.
    return -1;
  }
  const uint32_t size = sa1->romSize;
  // Offsets wrap to the ROM size, by mask for a power of two and by remainder otherwise; e.g. in a
  // 3 MiB ROM offset $300000 becomes 0.
  return int64_t(std::has_single_bit(size) ? offset & (size - 1) : offset % size);
}

uint8_t rom_cpu_read(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t openValue) {
  // The replaced vectors are checked first, so they override the ROM bytes beneath.
  const int vector = replacedVectorByte(sa1, bank, address);
  if (vector >= 0) return uint8_t(vector);
  const int64_t offset = sa1_rom_offset(sa1, bank, address);
  return offset >= 0 ? sa1->rom[offset] : openValue;
}

bool sa1_bwram_writable(const Sa1 *sa1, uint32_t offset) {
  const Sa1Registers &r = sa1->regs;
  // Either write enable opens all of BW-RAM. Otherwise only offsets, taken within 256 KiB, at or
  // above 256 << protectedArea are written. Area 2 protects the first 1024 bytes, and the reset
  // value 15 protects all of it.
  return r.cpuBwramWrite || r.sa1BwramWrite || (offset & 0x3FFFF) >= (256u << r.protectedArea);
}

void sa1_bwram_write(Sa1 *sa1, uint32_t offset, uint8_t value) {
  // Without BW-RAM the write is dropped before sa1_bwram_index, which would divide by zero.
  if (sa1->bwramSize && sa1_bwram_writable(sa1, offset)) sa1->bwram[sa1_bwram_index(sa1, offset)] = value;
}

uint8_t sa1_cpu_read(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t openValue) {
  if (!sa1) return openValue;
  // lastBus holds the last byte on the bus: the open value before the access and the result after
  // it. The SA-1's own open reads use it.
  sa1->lastBus = openValue;
  uint8_t value;
  const int64_t bwram = cpuBwramOffset(sa1, bank, address);
  if (sa1_low_bank(bank) && address >= 0x2200 && address < 0x2400) {
    // Only $2300 reads back on this side of $2200-$23FF; the other addresses give the open value.
    value = address == 0x2300 ? cpuStatus(sa1) : openValue;
  } else if (sa1_low_bank(bank) && sa1_in_iram_window(address)) {
    value = sa1->iram[address & 0x7FF];
  } else if (bwram >= 0) {
    // While type 1 conversion runs, BW-RAM reads go through the conversion.
    if (sa1->conversionActive)
      value = sa1_conversion_read(sa1, uint32_t(bwram));
    else
      value = sa1->bwramSize ? sa1->bwram[sa1_bwram_index(sa1, uint32_t(bwram))] : openValue;
  } else {
    value = rom_cpu_read(sa1, bank, address, openValue);
  }
  sa1->lastBus = value;
  return value;
}

void sa1_cpu_write(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t value) {
  if (!sa1) return;
  sa1->lastBus = value;
  if (sa1_low_bank(bank) && address >= 0x2200 && address < 0x2400) {
    cpuRegisterWrite(sa1, address, value);
  } else if (sa1_low_bank(bank) && sa1_in_iram_window(address)) {
    // The page bit is (address >> 8) & 7; e.g. $3500 tests bit 5.
    if (sa1->regs.cpuIramWrite >> ((address >> 8) & 7) & 1) sa1->iram[address & 0x7FF] = value;
  } else if (const int64_t bwram = cpuBwramOffset(sa1, bank, address); bwram >= 0) {
    sa1_bwram_write(sa1, uint32_t(bwram), value);
  }
}

uint8_t *sa1_cpu_memory_ptr(Sa1 *sa1, uint8_t bank, uint16_t address) {
  if (!sa1) return nullptr;
  if (sa1_low_bank(bank) && sa1_in_iram_window(address)) return &sa1->iram[address & 0x7FF];
  if (const int64_t bwram = cpuBwramOffset(sa1, bank, address); bwram >= 0)
    return sa1->bwramSize ? &sa1->bwram[sa1_bwram_index(sa1, uint32_t(bwram))] : nullptr;
  // A replaced vector gets no pointer, because a pointer would expose the ROM bytes instead of the
  // vector.
  if (replacedVectorByte(sa1, bank, address) >= 0) return nullptr;
  const int64_t offset = sa1_rom_offset(sa1, bank, address);
  return offset >= 0 ? &sa1->rom[offset] : nullptr;
}

uint8_t sa1_cpu_irq_pending(Sa1 *sa1) {
  if (!sa1) return 0;
  const Sa1Registers &r = sa1->regs;
  // A pending flag counts only when its $2201 enable bit is set; the result is 0 or 1.
  return ((r.cpuEnables & 0x80) && r.irqToCpu) || ((r.cpuEnables & 0x20) && r.conversionIrqToCpu);
}

void sa1_set_cpu_bus_address(Sa1 *sa1, uint32_t address) {
  // cpuOnRom reads this to charge the SA-1 wait cycles.
  if (sa1) sa1->cpuBusAddress = address & kSa1Mask24;
}
