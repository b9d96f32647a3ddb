// The Cx4 as the cartridge and the runtime see it: the record's lifetime, the
// main CPU's window (work RAM and control registers), DMA, program start,
// suspension, the interrupt line, the vector bytes, the save block and the
// diagnostic counters.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "coprocessors/cx4_internal.h"

namespace {

constexpr uint16_t kDmaSource = 0x340;
constexpr uint16_t kDmaLength = 0x343;
constexpr uint16_t kDmaTarget = 0x345;
constexpr uint16_t kCachePage = 0x348;
constexpr uint16_t kProgramRomBase = 0x349;
constexpr uint16_t kPageLocks = 0x34C;
constexpr uint16_t kProgramPage = 0x34D;
constexpr uint16_t kProgramStart = 0x34F;
constexpr uint16_t kWaitStates = 0x350;
constexpr uint16_t kIrqDisable = 0x351;
constexpr uint16_t kRomConfig = 0x352;
constexpr uint16_t kStop = 0x353;
// $356-$35C suspend for a timed count. For example, $356 gives 32 cycles and $35C gives 224.
constexpr uint16_t kSuspend = 0x355;  // $356-$35C suspend for 32 cycles per step
constexpr uint16_t kResume = 0x35D;
constexpr uint16_t kClearIrqFlag = 0x35E;
constexpr uint16_t kVectors = 0x360;
// Sixteen 24-bit registers, three bytes each, at $380-$3AF; offsets whose low six bits reach $30
// fall through to the register switch.
constexpr uint16_t kGeneralRegisters = 0x380;  // and the mirror at $3C0

// A loaded balance never owes the chip more than a frame; a loaded debt is
// never deeper than the longest DMA at the slowest wait states could run up.
constexpr int64_t kMaxLoadedBalance = int64_t(uint64_t(kSnesClocksPerFrame) * kCx4ChipHz / kCx4MasterHz);
// A 65,535-byte DMA with two accesses per byte at 8 clocks each, plus a page load at 8 clocks per
// word.
constexpr int64_t kMaxLoadedDebt = int64_t(0xFFFF) * 2 * 8 + int64_t(kCx4PageWords) * 8;

// For example, byteOf(0x123456, 1) = 0x34, and withByte(0x123456, 0, 0xAB) = 0x1234AB.
uint8_t byteOf(uint32_t value, uint32_t index) { return uint8_t(value >> (8 * index)); }
uint32_t withByte(uint32_t value, uint32_t index, uint8_t byte) {
  const uint32_t shift = 8 * index;
  return (value & ~(0xFFu << shift)) | uint32_t(byte) << shift;
}

uint8_t status(Cx4 *cx4) {
  // Bit 0 is set while suspended and bit 1 reflects the interrupt flag. Bits 6 and 7 are both set
  // while the chip owns the bus; otherwise bit 6 alone is set while it runs.
  uint8_t value = uint8_t(cx4->ctl.suspended | cx4->regs.irqFlag << 1);
  if (cx4_owns_bus(cx4))
    value |= 0xC0;
  else if (!cx4->ctl.halted)
    value |= 0x40;
  return value;
}

// Leaves the ROM and RAM pointers, the run ring and the diagnostic counters untouched; only
// create's calloc zeroes those.
void clearExecutionState(Cx4 *cx4) {
  std::memset(cx4->cache, 0, sizeof cx4->cache);
  std::memset(cx4->ram, 0, sizeof cx4->ram);
  cx4->regs = {};
  cx4->ctl = {};
  std::memset(cx4->stack, 0, sizeof cx4->stack);
  cx4->ctl.halted = 1;
  cx4->ctl.romConfig = 1;
  cx4->ctl.romWait = 3;
  cx4->ctl.ramWait = 3;
  cx4->irqLine = 0;
  cx4->lastSyncTime = 0;
  cx4->balance = 0;
  cx4->remainder = 0;
}

void startProgram(Cx4 *cx4, uint8_t pc) {
  Cx4Control &c = cx4->ctl;
  // The start byte is always recorded, but the program only starts from a halted state; a write
  // while running does not move the PC.
  c.pcStart = pc;
  if (!c.halted) return;
  c.halted = 0;
  cx4->regs.pb = c.programPage;
  cx4->regs.pc = pc;
  // Entries are overwritten in a ring indexed by runCount modulo the ring size.
  cx4->runRing[cx4->runCount % kCx4RunRingSize] = {cx4->runCount, c.programPage, pc, 0, c.programRomBase};
  ++cx4->runCount;
}

uint8_t flag(uint8_t value) { return value != 0; }

// Every loaded field used as an index, a count or a flag compared by value
// is brought back to its width.
void sanitizeLoaded(Cx4 *cx4) {
  Cx4Registers &r = cx4->regs;
  for (uint8_t *f : {&r.n, &r.z, &r.cy, &r.v, &r.irqFlag, &cx4->irqLine}) *f = flag(*f);
  for (uint32_t *v : {&r.a, &r.mdr, &r.romData, &r.dr, &r.mar, &r.dpr}) *v &= kCx4Mask24;
  for (uint32_t &v : r.r) v &= kCx4Mask24;
  r.p &= 0x7FFF;
  r.mul &= 0xFFFFFFFFFFFF;
  Cx4Control &c = cx4->ctl;
  c.selectedPage &= 1;
  c.romWait &= 7;
  c.ramWait &= 7;
  for (uint8_t &lock : c.pageLock) lock &= 1;
  c.programPage &= 0x7FFF;
  for (uint32_t *v : {&c.programRomBase, &c.dmaSource, &c.dmaTarget, &c.busAddress}) *v &= kCx4Mask24;
  // Keeps the fractional clock remainder below one master-clock second's worth.
  cx4->remainder %= kCx4MasterHz;
  cx4->balance = std::clamp(cx4->balance, -kMaxLoadedDebt, kMaxLoadedBalance);
}

}  // namespace

Cx4 *cx4_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize) {
  auto *cx4 = static_cast<Cx4 *>(std::calloc(1, sizeof(Cx4)));
  if (!cx4) return nullptr;
  cx4->rom = rom;
  // A null buffer forces its size to 0.
  cx4->romSize = rom ? romSize : 0;
  cx4->batteryRam = ram;
  cx4->batteryRamSize = ram ? ramSize : 0;
  clearExecutionState(cx4);
  return cx4;
}

void cx4_destroy(Cx4 *cx4) { std::free(cx4); }

void cx4_reset(Cx4 *cx4) {
  if (cx4) clearExecutionState(cx4);
}

void cx4_saveload(Cx4 *cx4, SaveLoadStream *stream) {
  if (!cx4 || !stream) return;
  stream->transfer(stream, cx4->cache, sizeof cx4->cache);
  stream->transfer(stream, cx4->ram, sizeof cx4->ram);
  saveload_transfer(stream, cx4->regs);
  saveload_transfer(stream, cx4->ctl);
  saveload_transfer(stream, cx4->stack);
  saveload_transfer(stream, cx4->irqLine);
  saveload_transfer(stream, cx4->balance);
  saveload_transfer(stream, cx4->remainder);
  // Runs after saving as well as loading. On save this only re-masks values that are already in
  // range.
  sanitizeLoaded(cx4);
}

void cx4_saveload_clock(Cx4 *cx4, SaveLoadStream *stream) {
  // The sync time travels separately from the block above.
  if (cx4 && stream) saveload_transfer(stream, cx4->lastSyncTime);
}

uint8_t cx4_read(Cx4 *cx4, uint16_t address) {
  // The window is $6000-$7FFF. Addresses with bits 10 and 11 both set ($6C00-$6FFF, $7C00-$7FFF)
  // are I/O. The rest is RAM masked to 4K, so $6000 and $7000 reach the same byte.
  if (!cx4 || address < 0x6000 || address >= 0x8000) return 0;
  if ((address & 0xC00) == 0xC00) return cx4_io_read(cx4, address & 0x3FF);
  return cx4->ram[address & 0xFFF];
}

void cx4_write(Cx4 *cx4, uint16_t address, uint8_t value) {
  if (!cx4 || address < 0x6000 || address >= 0x8000) return;
  if ((address & 0xC00) == 0xC00)
    cx4_io_write(cx4, address & 0x3FF, value);
  else
    cx4->ram[address & 0xFFF] = value;
}

uint8_t *cx4_ram_ptr(Cx4 *cx4, uint16_t address) {
  // Returns null for I/O addresses, so callers can only point into work RAM.
  if (!cx4 || address < 0x6000 || address >= 0x8000 || (address & 0xC00) == 0xC00) return nullptr;
  return &cx4->ram[address & 0xFFF];
}

bool cx4_owns_bus(Cx4 *cx4) { return cx4 && (cx4->ctl.dmaRequest || cx4->ctl.cacheLoad || cx4->ctl.busPending); }

uint8_t cx4_read_vector_override(Cx4 *cx4, uint16_t address) {
  // The address's low six bits select from $340-$37F. For example, $FFEA gives $36A, which is
  // vector byte 10.
  return cx4_io_read(cx4, uint16_t(kDmaSource + (address & 0x3F)));
}

uint8_t cx4_irq_pending(Cx4 *cx4) { return cx4 ? cx4->irqLine : 0; }

void cx4_irq_acknowledge(Cx4 *cx4) {
  if (cx4) cx4->irqLine = 0;
}

uint8_t cx4_io_read(Cx4 *cx4, uint16_t offset) {
  if (!cx4) return 0;
  const Cx4Control &c = cx4->ctl;
  offset &= 0x3FF;
  if (offset >= kGeneralRegisters && (offset & 0x3F) < 0x30) {
    // For example, offset $385 gives index 5, which is byte 2 of register 1.
    const uint32_t index = offset & 0x3F;
    return byteOf(cx4->regs.r[index / 3], index % 3);
  }
  if (offset >= kVectors && offset < kVectors + 32) return c.vectors[offset - kVectors];
  switch (offset) {
    case kDmaSource:
    case kDmaSource + 1:
    case kDmaSource + 2:
      return byteOf(c.dmaSource, offset - kDmaSource);
    case kDmaLength:
    case kDmaLength + 1:
      return byteOf(c.dmaLength, offset - kDmaLength);
    case kDmaTarget:
    case kDmaTarget + 1:
    case kDmaTarget + 2:
      return byteOf(c.dmaTarget, offset - kDmaTarget);
    case kCachePage:
      return c.selectedPage;
    case kProgramRomBase:
    case kProgramRomBase + 1:
    case kProgramRomBase + 2:
      return byteOf(c.programRomBase, offset - kProgramRomBase);
    case kPageLocks:
      return uint8_t(c.pageLock[0] | c.pageLock[1] << 1);
    case kProgramPage:
    case kProgramPage + 1:
      return byteOf(c.programPage, offset - kProgramPage);
    case kProgramStart:
      return c.pcStart;
    case kWaitStates:
      return uint8_t(c.romWait << 4 | c.ramWait);
    case kIrqDisable:
      return c.irqDisable;
    case kRomConfig:
      return c.romConfig;
    // $358 and $35A read 0 even though they fall within the status range.
    case 0x358:
    case 0x35A:
      return 0;
    default:
      // Other offsets from $353 up to the vectors read the status byte.
      return offset >= kStop && offset < kVectors ? status(cx4) : 0;
  }
}

void cx4_io_write(Cx4 *cx4, uint16_t offset, uint8_t value) {
  if (!cx4) return;
  Cx4Control &c = cx4->ctl;
  offset &= 0x3FF;
  if (offset >= kGeneralRegisters && (offset & 0x3F) < 0x30) {
    const uint32_t index = offset & 0x3F;
    uint32_t &r = cx4->regs.r[index / 3];
    r = withByte(r, index % 3, value) & kCx4Mask24;
    return;
  }
  if (offset >= kVectors && offset < kVectors + 32) {
    c.vectors[offset - kVectors] = value;
    return;
  }
  if (offset > kSuspend && offset < kResume) {
    c.suspended = 1;
    // The suspend length is stored in a byte; the largest, 224, fits.
    c.suspendCycles = uint8_t(32 * (offset - kSuspend));
    return;
  }
  switch (offset) {
    case kDmaSource:
    case kDmaSource + 1:
    case kDmaSource + 2:
      c.dmaSource = withByte(c.dmaSource, offset - kDmaSource, value);
      break;
    case kDmaLength:
    case kDmaLength + 1:
      c.dmaLength = uint16_t(withByte(c.dmaLength, offset - kDmaLength, value));
      break;
    case kDmaTarget:
    case kDmaTarget + 1:
      c.dmaTarget = withByte(c.dmaTarget, offset - kDmaTarget, value);
      break;
    case kDmaTarget + 2:
      c.dmaTarget = withByte(c.dmaTarget, 2, value);
      // Writing the third target byte starts a DMA, but only while the chip is halted.
      if (c.halted) c.dmaRequest = 1;
      break;
    case kCachePage:
      c.selectedPage = value & 1;
      // Selecting a cache page requests a page load, but only while halted.
      if (c.halted) c.cacheLoad = 1;
      break;
    case kProgramRomBase:
    case kProgramRomBase + 1:
    case kProgramRomBase + 2:
      c.programRomBase = withByte(c.programRomBase, offset - kProgramRomBase, value);
      break;
    case kPageLocks:
      c.pageLock[0] = value & 1;
      c.pageLock[1] = (value >> 1) & 1;
      break;
    case kProgramPage:
      c.programPage = uint16_t((c.programPage & 0x7F00) | value);
      break;
    case kProgramPage + 1:
      // The program page is 15 bits; bit 7 of the high byte is dropped.
      c.programPage = uint16_t((c.programPage & 0xFF) | (value & 0x7F) << 8);
      break;
    case kProgramStart:
      startProgram(cx4, value);
      break;
    case kWaitStates:
      c.romWait = (value >> 4) & 7;
      c.ramWait = value & 7;
      break;
    case kIrqDisable:
      c.irqDisable = value & 1;
      // Disabling the interrupt drops both the flag and the pending line.
      if (value & 1) {
        cx4->regs.irqFlag = 0;
        cx4->irqLine = 0;
      }
      break;
    case kRomConfig:
      c.romConfig = value & 1;
      break;
    case kStop:
      // The request a conflicting DMA left behind goes too: kept, it would
      // lock the chip again at the next sync and never let it go.
      c.lock = 0;
      c.dmaRequest = 0;
      c.halted = 1;
      break;
    case kSuspend:
      c.suspended = 1;
      c.suspendCycles = 0;
      break;
    case kResume:
      c.suspended = 0;
      break;
    case kClearIrqFlag:
      // Clears the flag but leaves irqLine as it is.
      cx4->regs.irqFlag = 0;
      break;
    default:
      break;
  }
}

void cx4_run_dma(Cx4 *cx4) {
  Cx4Control &c = cx4->ctl;
  for (uint32_t i = 0; i < c.dmaLength; ++i) {
    const uint32_t source = (c.dmaSource + i) & kCx4Mask24;
    const uint32_t target = (c.dmaTarget + i) & kCx4Mask24;
    // A byte whose source and target are both in ROM, or both in battery RAM, locks the chip and
    // returns. The request stays set and the bytes already copied remain.
    if ((cx4_is_rom_address(source) && cx4_is_rom_address(target)) ||
        (cx4_is_battery_ram_address(source) && cx4_is_battery_ram_address(target))) {
      c.lock = 1;
      return;
    }
    // Each byte is charged the wait states of its source read, then of its target write.
    cx4_charge(cx4, cx4_wait(cx4, source));
    const uint8_t byte = cx4_bus_read(cx4, source);
    cx4_charge(cx4, cx4_wait(cx4, target));
    cx4_bus_write(cx4, target, byte);
  }
  // A length of 0 copies nothing and simply clears the request.
  c.dmaRequest = 0;
}

bool cx4_firmware_loaded(Cx4 *cx4) { return cx4 && cx4->dataRomReady; }
bool cx4_locked(Cx4 *cx4) { return cx4 && cx4->ctl.lock; }
uint32_t cx4_run_ring_count(Cx4 *cx4) { return cx4 ? cx4->runCount : 0; }

size_t cx4_run_ring_copy(Cx4 *cx4, Cx4RunEntry *out, size_t count) {
  if (!cx4 || !out || count == 0) return 0;
  // Copies the newest `copied` entries, oldest first. For example, with runCount 10 and count 3,
  // entries 7, 8 and 9 are copied.
  const size_t copied = std::min<size_t>({count, kCx4RunRingSize, cx4->runCount});
  for (size_t i = 0; i < copied; ++i) out[i] = cx4->runRing[(cx4->runCount - copied + i) % kCx4RunRingSize];
  return copied;
}

uint64_t cx4_instructions_executed(Cx4 *cx4) { return cx4 ? cx4->instructions : 0; }
uint32_t cx4_rdrom_hits(Cx4 *cx4) { return cx4 ? cx4->rdromHits : 0; }
uint32_t cx4_rdrom_block_hits(Cx4 *cx4, int block) {
  return cx4 && block >= 0 && block < 4 ? cx4->rdromBlockHits[block] : 0;
}

uint32_t cx4_rdrom_distinct(Cx4 *cx4) {
  if (!cx4) return 0;
  uint32_t distinct = 0;
  // Distinct entries are the set bits of the seen bitmap.
  for (uint8_t bits : cx4->rdromSeen) distinct += uint32_t(std::popcount(bits));
  return distinct;
}

void cx4_rdrom_index_range(Cx4 *cx4, uint32_t *lowest, uint32_t *highest) {
  // Both bounds read 0 until a range has been recorded.
  const bool valid = cx4 && cx4->rdromRangeValid;
  if (lowest) *lowest = valid ? cx4->rdromLowest : 0;
  if (highest) *highest = valid ? cx4->rdromHighest : 0;
}
