// The SA-1's own 65816: the record's lifetime, the processor's bus and control
// registers, running it to a master-clock time at two master clocks per
// cycle with memory wait cycles, its H/V or linear timer, the interrupts
// between the two processors, and the save block.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "console/snes.h"
#include "coprocessors/sa1_internal.h"
#include "runtime/interp816.h"
#include "runtime/tier2_capture.h"

namespace {

constexpr uint32_t kHvLineLength = 1364;
constexpr uint32_t kHvLastLine = 261;
// Linear mode has 2048 clocks per line, and V wraps at 512 lines.
constexpr uint32_t kLinearLineLength = 2048;
constexpr uint32_t kLinearLineMask = 0x1FF;
// vectorMode values: which SA-1 vector sa1_bus_read substitutes while an interrupt is being taken.
constexpr uint8_t kVectorModeNmi = 1;
constexpr uint8_t kVectorModeIrq = 2;

// The interpreter calls these adapters with the Sa1 record as context.
uint8_t busRead(void *context, uint32_t address) { return sa1_bus_read(static_cast<Sa1 *>(context), address); }
void busWrite(void *context, uint32_t address, uint8_t value) {
  sa1_bus_write(static_cast<Sa1 *>(context), address, value);
}

bool linearTimer(const Sa1 *sa1) { return sa1->regs.timerControl & kSa1TimerLinear; }
uint32_t lineLength(const Sa1 *sa1) { return linearTimer(sa1) ? kLinearLineLength : kHvLineLength; }

uint16_t nextLine(const Sa1 *sa1) {
  if (linearTimer(sa1)) return uint16_t((sa1->v + 1) & kLinearLineMask);
  return sa1->v + 1u > kHvLastLine ? 0 : uint16_t(sa1->v + 1);
}

// The timer over n master clocks, one line at a time: H counts each clock,
// a full line starts the next, and the clock whose H (and V) match the
// targets raises the timer interrupt.
void advanceTimer(Sa1 *sa1, uint64_t clocks) {
  Sa1Registers &r = sa1->regs;
  const bool hIrq = r.timerControl & kSa1TimerH;
  const bool vIrq = r.timerControl & kSa1TimerV;
  const uint32_t length = lineLength(sa1);
  const uint32_t hMatch = uint32_t(r.hTarget) * 4;
  // Each pass handles what is left of the current line, so a long span crosses lines one by one.
  while (clocks > 0) {
    const uint32_t toNextLine = length - sa1->h;
    const bool lineMatches = !vIrq || sa1->v == r.vTarget;
    if (clocks < toNextLine) {
      // A match within the span needs the target strictly after the current H and no later than
      // its end; e.g. h=100, clocks=50 and hTarget 30 give hMatch 120, inside (100, 150], so it
      // raises.
      if (hIrq && lineMatches && hMatch > sa1->h && hMatch <= sa1->h + clocks) r.timerIrq = 1;
      sa1->h += uint32_t(clocks);
      return;
    }
    if (hIrq && lineMatches && hMatch > sa1->h && hMatch < length) r.timerIrq = 1;
    sa1->h = 0;
    sa1->v = nextLine(sa1);
    const bool newLineMatches = sa1->v == r.vTarget;
    // At a line start H is 0. An H target of 0 can only match here, because the tests above need
    // hMatch > h. With only V enabled, the interrupt fires at the start of the target line.
    if (hIrq ? hMatch == 0 && (!vIrq || newLineMatches) : vIrq && newLineMatches) r.timerIrq = 1;
    clocks -= toNextLine;
  }
}

// Which interrupt the next step may take; the NMI was requested when it
// arrived (sa1_request_nmi), the IRQ is a level.
void selectInterrupt(Sa1 *sa1) {
  Interp816 *cpu = sa1->cpu;
  const Sa1Registers &r = sa1->regs;
  // While an NMI is wanted, irq_wanted is left as it was and the NMI vector is chosen.
  if (cpu->nmi_wanted) {
    sa1->vectorMode = kVectorModeNmi;
    return;
  }
  const uint8_t enables = r.sa1Enables;
  // There are three IRQ sources: the timer, DMA and the main CPU's IRQ, each counted only with its
  // $220A enable bit.
  const bool irq = ((enables & kSa1EnableTimer) && r.timerIrq) || ((enables & kSa1EnableDma) && r.dmaIrq) ||
                   ((enables & kSa1EnableIrq) && r.irqToSa1);
  cpu->irq_wanted = irq;
  sa1->vectorMode = irq ? kVectorModeIrq : 0;
}

bool plainInstructionNext(const Interp816 *cpu) {
  // True when the next step runs an ordinary instruction, and is not taking an interrupt, waiting
  // or stopped.
  return !cpu->nmi_wanted && !(cpu->irq_wanted && !cpu->i) && !cpu->waiting && !cpu->stopped;
}

void notifyObserver(Sa1 *sa1) {
  const Sa1Observer &o = sa1->observer;
  const Interp816 *cpu = sa1->cpu;
  // Only an instruction about to run triggers the observer, never a step that takes an interrupt
  // or idles.
  if (!plainInstructionNext(cpu)) return;
  const uint32_t address = uint32_t(cpu->k) << 16 | cpu->pc;
  // The first matching address fires, and only one callback is made per step.
  for (uint32_t i = 0; i < o.count; ++i) {
    if (o.addresses[i] != address) continue;
    const Sa1ObserverEvent event{address, sa1->clock, sa1->iram, sa1->bwram, kSa1IramSize, sa1->bwramSize, cpu->x};
    o.callback(o.context, &event);
    return;
  }
}

// Main-CPU accesses to ROM delay the SA-1's own.
bool cpuOnRom(const Sa1 *sa1) {
  const uint32_t bank = sa1->cpuBusAddress >> 16;
  return bank >= 0xC0 || (sa1_low_bank(uint8_t(bank)) && (sa1->cpuBusAddress & 0x8000));
}

uint8_t romRead(Sa1 *sa1, uint8_t bank, uint16_t address) {
  // The access costs one wait cycle while the main CPU is also on ROM. Unmapped places give
  // lastBus.
  if (cpuOnRom(sa1)) sa1->waitCycles += 1;
  return rom_cpu_read(sa1, bank, address, sa1->lastBus);
}

// These are the native NMI/IRQ vectors ($FFEA/B, $FFEE/F) and the emulation ones ($FFFA/B,
// $FFFE/F), all replaced during an SA-1 interrupt.
bool interruptVectorAddress(uint16_t address) {
  switch (address) {
    case 0xFFEA:
    case 0xFFEB:
    case 0xFFEE:
    case 0xFFEF:
    case 0xFFFA:
    case 0xFFFB:
    case 0xFFFE:
    case 0xFFFF:
      return true;
    default:
      return false;
  }
}

uint8_t bwramByte(Sa1 *sa1, uint32_t offset) {
  // Each byte access to BW-RAM costs one wait cycle; without BW-RAM the read gives lastBus.
  sa1->waitCycles += 1;
  return sa1->bwramSize ? sa1->bwram[sa1_bwram_index(sa1, offset)] : sa1->lastBus;
}

uint32_t windowOffset(const Sa1 *sa1, uint16_t address) {
  // The SA-1's $6000 window: block bits [6-0] pick an 8 KiB slice, e.g. block 2 and $6004 give
  // $4004. In the bitmap view the result is a pixel index.
  return uint32_t(sa1->regs.sa1BwramBlock & 0x7F) << 13 | (address & 0x1FFF);
}
bool bitmapView(const Sa1 *sa1) { return sa1->regs.sa1BwramBlock & 0x80; }

uint8_t statusRead(Sa1 *sa1, uint16_t address) {
  Sa1Registers &r = sa1->regs;
  uint8_t value;
  // The units' registers ($2306-$230D) are tried first.
  if (sa1_units_read(sa1, address, &value)) return value;
  switch (address) {
    case 0x2301:
      // The low nibble of $2200, then the pending NMI, DMA, timer and IRQ flags in bits 4-7.
      return uint8_t((r.control & 0x0F) | r.nmiToSa1 << 4 | r.dmaIrq << 5 | r.timerIrq << 6 | r.irqToSa1 << 7);
    case 0x2302:
      // Reading $2302 latches H (in 4-clock units) and V. $2303-$2305 return the latched halves,
      // so $2302 must be read first.
      r.hLatch = uint16_t(sa1->h >> 2);
      r.vLatch = sa1->v;
      return uint8_t(r.hLatch);
    case 0x2303:
      return uint8_t(r.hLatch >> 8);
    case 0x2304:
      return uint8_t(r.vLatch);
    case 0x2305:
      return uint8_t(r.vLatch >> 8);
    default:
      return 0xFF;
  }
}

void registerWrite(Sa1 *sa1, uint16_t address, uint8_t value) {
  Sa1Registers &r = sa1->regs;
  switch (address) {
    case 0x2209:
      // Bit 5 is dropped. The IRQ bit only sets irqToCpu, and writing 0 never clears it.
      r.sa1Control = value & 0xDF;
      if (value & kSa1ToCpuIrq) r.irqToCpu = 1;
      return;
    case 0x220A: {
      const bool nmiWasEnabled = r.sa1Enables & kSa1EnableNmi;
      r.sa1Enables = value & 0xF0;
      // When the NMI goes from disabled to enabled, an NMI the main CPU left pending is taken now,
      // since sa1_request_nmi checks the new enable and the flag.
      if (!nmiWasEnabled) sa1_request_nmi(sa1);
      return;
    }
    case 0x220B:
      // A 1 bit clears its flag.
      if (value & 0x10) r.nmiToSa1 = 0;
      if (value & 0x20) r.dmaIrq = 0;
      if (value & 0x40) r.timerIrq = 0;
      if (value & 0x80) r.irqToSa1 = 0;
      return;
    case 0x220C:
    case 0x220D:
      sa1_write_half(r.cpuNmiVector, address - 0x220C, value);
      return;
    case 0x220E:
    case 0x220F:
      sa1_write_half(r.cpuIrqVector, address - 0x220E, value);
      return;
    case 0x2210:
      r.timerControl = value & (kSa1TimerH | kSa1TimerV | kSa1TimerLinear);
      // H and V are pulled into the new mode's range; e.g. going from linear with h=1500 to HV
      // gives 136.
      sa1_timer_normalize(sa1);
      return;
    case 0x2211:
      // Only the count restarts; the targets and flags stay.
      sa1->h = 0;
      sa1->v = 0;
      return;
    case 0x2212:
    case 0x2213:
      sa1_write_half(r.hTarget, address - 0x2212, value);
      return;
    case 0x2214:
    case 0x2215:
      sa1_write_half(r.vTarget, address - 0x2214, value);
      return;
    case 0x2225:
      // The whole byte is kept, because bit 7 selects the bitmap view.
      r.sa1BwramBlock = value;
      return;
    case 0x2227:
      r.sa1BwramWrite = value & 0x80;
      return;
    case 0x222A:
      r.sa1IramWrite = value;
      return;
    case 0x223F:
      r.bitmapFormat = value & 0x80;
      return;
    default:
      // An address that neither the shared registers nor the units claim is dropped.
      if (address >= 0x2231 && address <= 0x2237)
        io_write_shared(sa1, address, value);
      else
        sa1_units_write(sa1, address, value);
      return;
  }
}

// Any non-zero loaded byte becomes 1.
uint8_t flag(uint8_t value) { return value != 0; }

// Every loaded field used as an index, a shift or in an equality test is
// brought back into its range; the clock is bounded by sa1_after_state_load.
void sanitizeLoaded(Sa1 *sa1) {
  Interp816 *cpu = sa1->cpu;
  cpu->e = flag(cpu->e);
  for (uint8_t *f : {&cpu->irq_wanted, &cpu->nmi_wanted, &cpu->waiting, &cpu->stopped, &cpu->brk_hook_enabled})
    *f = flag(*f);
  interp816_setFlags(cpu, uint8_t(flag(cpu->n) << 7 | flag(cpu->v) << 6 | flag(cpu->mf) << 5 | flag(cpu->xf) << 4 |
                                  flag(cpu->d) << 3 | flag(cpu->i) << 2 | flag(cpu->z) << 1 | flag(cpu->c)));
  Sa1Registers &r = sa1->regs;
  // The same masks as the register writes, so loaded values fit the shifts and tables that use
  // them.
  for (uint8_t &bank : r.bank) bank &= 0x87;
  r.cpuBwramBlock &= 0x1F;
  r.protectedArea &= 0x0F;
  for (uint8_t *f : {&r.irqToCpu, &r.conversionIrqToCpu, &r.irqToSa1, &r.timerIrq, &r.dmaIrq, &r.nmiToSa1, &r.overflow,
                     &r.varAuto})
    *f = flag(*f);
  r.timerControl &= kSa1TimerH | kSa1TimerV | kSa1TimerLinear;
  r.conversion = sa1_conversion_setting(r.conversion);
  r.dmaSource &= kSa1Mask24;
  r.dmaDest &= kSa1Mask24;
  r.mathControl &= 3;
  r.mr &= 0xFFFFFFFFFF;
  // A width of 0 or above 16 becomes 16, the reset width.
  if (r.varWidth == 0 || r.varWidth > 16) r.varWidth = 16;
  r.varOffset &= 7;
  r.varAddress &= kSa1Mask24;
  // This runs after timerControl is masked, so H and V follow the loaded mode.
  sa1_timer_normalize(sa1);
  sa1->conversionRow &= 15;
  sa1->conversionActive = flag(sa1->conversionActive);
  // An unknown vector mode becomes none.
  if (sa1->vectorMode > kVectorModeIrq) sa1->vectorMode = 0;
  sa1->cpuBusAddress &= kSa1Mask24;
}

}  // namespace

void sa1_timer_normalize(Sa1 *sa1) {
  if (linearTimer(sa1)) {
    // Linear mode wraps H by 2048 and masks V to 0-511. HV mode wraps H by 1364 and V by 262.
    sa1->h %= kLinearLineLength;
    sa1->v &= kLinearLineMask;
  } else {
    sa1->h %= kHvLineLength;
    sa1->v %= kHvLastLine + 1;
  }
}

void sa1_request_nmi(Sa1 *sa1) {
  // Both the enable and the pending flag are needed. It is called for the main CPU's $2200 NMI and
  // when the SA-1 enables its NMI.
  if ((sa1->regs.sa1Enables & kSa1EnableNmi) && sa1->regs.nmiToSa1) sa1->cpu->nmi_wanted = 1;
}

void sa1_restart_cpu(Sa1 *sa1) {
  Interp816 *cpu = sa1->cpu;
  interp816_reset(cpu);
  // Execution starts at the reset vector in bank 0 with the data bank 0. The SA-1's I-RAM write
  // enables all close.
  cpu->pc = sa1->regs.resetVector;
  cpu->k = 0;
  cpu->db = 0;
  cpu->waiting = 0;
  cpu->stopped = 0;
  sa1->regs.sa1IramWrite = 0;
}

Sa1 *sa1_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize) {
  // calloc zeroes the whole record, observer included.
  auto *sa1 = static_cast<Sa1 *>(std::calloc(1, sizeof(Sa1)));
  if (!sa1) return nullptr;
  // ROM and BW-RAM are each kept only with both a pointer and a non-zero size; otherwise the
  // pointer is null and the size 0, which the accesses test.
  sa1->rom = romSize ? rom : nullptr;
  sa1->romSize = rom ? romSize : 0;
  sa1->bwram = ramSize ? ram : nullptr;
  sa1->bwramSize = ram ? ramSize : 0;
  sa1->cpu = interp816_init(sa1, busRead, busWrite);
  if (!sa1->cpu) {
    std::free(sa1);
    return nullptr;
  }
  sa1_reset(sa1);
  return sa1;
}

void sa1_destroy(Sa1 *sa1) {
  if (!sa1) return;
  interp816_free(sa1->cpu);
  std::free(sa1);
}

void sa1_reset(Sa1 *sa1) {
  if (!sa1) return;
  sa1->regs = {};
  std::memset(sa1->iram, 0, sizeof sa1->iram);
  Sa1Registers &r = sa1->regs;
  // The reset bit holds the SA-1 until the main CPU clears it through $2200.
  r.control = kSa1ControlReset;
  // Each C-F area gets its own megabyte in order, and bit 7 is clear, so the low areas use the
  // linear mapping.
  for (uint8_t i = 0; i < 4; ++i) r.bank[i] = i;
  // With both write enables closed, area 15 leaves no BW-RAM writable.
  r.protectedArea = 15;
  r.varWidth = 16;
  interp816_reset(sa1->cpu);
  interp816_set_brk_hook_enabled(sa1->cpu, false);
  sa1->h = 0;
  sa1->v = 0;
  sa1->conversionRow = 0;
  sa1->conversionActive = 0;
  sa1->lastBus = 0xFF;
  sa1->vectorMode = 0;
  sa1->waitCycles = 0;
  sa1->cpuBusAddress = 0;
  sa1->clock = 0;
  sa1->instructions = 0;
}

void sa1_set_time(Sa1 *sa1, uint64_t masterTime) {
  if (sa1) sa1->clock = masterTime;
}

void sa1_after_state_load(Sa1 *sa1, uint64_t masterTime) {
  if (!sa1) return;
  const uint64_t frame = kSnesClocksPerFrame;
  // E.g. a loaded clock three frames ahead becomes masterTime plus one frame.
  if (sa1->clock > masterTime + frame) sa1->clock = masterTime + frame;
  if (sa1->clock + frame < masterTime) sa1->clock = masterTime - frame;
}

void sa1_sync(Sa1 *sa1, uint64_t masterTime) {
  if (!sa1) return;
  Interp816 *cpu = sa1->cpu;
  while (sa1->clock < masterTime) {
    // A held or waiting SA-1 runs no instructions.
    if (sa1->regs.control & (kSa1ControlReset | kSa1ControlWait)) {
      // Held or parked: time and the timer run on in steps of 2.
      const uint64_t clocks = (masterTime - sa1->clock + 1) & ~uint64_t(1);
      sa1->clock += clocks;
      advanceTimer(sa1, clocks);
      return;
    }
    // Before each step the interrupt is chosen afresh, and waitCycles starts at 0 so the step's
    // bus accesses add to it.
    selectInterrupt(sa1);
    sa1->waitCycles = 0;
    if (sa1->observer.callback) notifyObserver(sa1);
    // The PC, register widths and emulation flag are taken before the step, for the capture of
    // processor 1.
    const uint32_t pc24 = uint32_t(cpu->k) << 16 | cpu->pc;
    const uint8_t mode = uint8_t(cpu->mf << 1 | cpu->xf);
    const uint8_t e = cpu->e;
    int cycles = interp816_runOpcode(cpu);
    // A step reporting no cycles counts one, so the clock always advances.
    if (cycles <= 0) cycles = 1;
    if (g_tier2_capture_active) tier2_capture_cpu_instruction(1, pc24, mode, e, uint32_t(cycles));
    // Each cycle and each wait cycle costs 2 master clocks; e.g. 3 cycles with one BW-RAM access
    // give 8.
    const uint64_t clocks = 2 * (uint64_t(cycles) + sa1->waitCycles);
    sa1->clock += clocks;
    advanceTimer(sa1, clocks);
    sa1->instructions += 1;
    // Vector substitution lasts only for the step that took the interrupt.
    sa1->vectorMode = 0;
  }
}

uint8_t sa1_bus_read(Sa1 *sa1, uint32_t address) {
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t offset = uint16_t(address);
  uint8_t value;
  // While an interrupt is taken, the bank 0 vector addresses give the SA-1's own NMI or IRQ vector
  // from $2205 or $2207.
  if (sa1->vectorMode && bank == 0 && interruptVectorAddress(offset)) {
    const uint16_t vector = sa1->vectorMode == kVectorModeNmi ? sa1->regs.nmiVector : sa1->regs.irqVector;
    value = uint8_t(vector >> ((offset & 1) * 8));
  } else if (sa1_low_bank(bank)) {
    // In the low banks both $0000-$07FF and $3000-$37FF reach the 2 KiB of I-RAM.
    if (offset < 0x0800 || sa1_in_iram_window(offset)) {
      value = sa1->iram[offset & 0x7FF];
    } else if (offset >= 0x2200 && offset < 0x2400) {
      value = statusRead(sa1, offset);
    } else if (sa1_in_window6000(offset)) {
      if (bitmapView(sa1)) {
        sa1->waitCycles += 1;
        value = sa1_bwram_read_bitmap(sa1, windowOffset(sa1, offset));
      } else {
        value = bwramByte(sa1, windowOffset(sa1, offset));
      }
    } else {
      value = romRead(sa1, bank, offset);
    }
  } else if (bank < 0x60) {
    // Banks $40-$5F map BW-RAM linearly; e.g. $412345 gives $12345.
    value = bwramByte(sa1, address - 0x400000);
  } else if (bank < 0x70) {
    // Banks $60-$6F are the bitmap view, with the pixel index being the address minus $600000.
    sa1->waitCycles += 1;
    value = sa1_bwram_read_bitmap(sa1, address - 0x600000);
  } else {
    // Banks $C0-$FF reach ROM; banks $70-$7F hold no ROM and give lastBus.
    value = romRead(sa1, bank, offset);
  }
  sa1->lastBus = value;
  return value;
}

void sa1_bus_write(Sa1 *sa1, uint32_t address, uint8_t value) {
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t offset = uint16_t(address);
  sa1->lastBus = value;
  if (sa1_low_bank(bank)) {
    if (offset < 0x0800 || sa1_in_iram_window(offset)) {
      // The SA-1's own $222A bits guard I-RAM pages; e.g. $0300 and $3300 both test bit 3.
      if (sa1->regs.sa1IramWrite >> ((offset >> 8) & 7) & 1) sa1->iram[offset & 0x7FF] = value;
    } else if (offset >= 0x2200 && offset < 0x2400) {
      registerWrite(sa1, offset, value);
    } else if (sa1_in_window6000(offset)) {
      sa1->waitCycles += 1;
      if (bitmapView(sa1))
        bwram_write_bitmap(sa1, windowOffset(sa1, offset), value);
      else
        sa1_bwram_write(sa1, windowOffset(sa1, offset), value);
    } else if (offset >= 0x8000 && cpuOnRom(sa1)) {
      // A ROM write changes nothing but still waits while the main CPU is on ROM.
      sa1->waitCycles += 1;
    }
  } else if (bank < 0x60) {
    sa1->waitCycles += 1;
    sa1_bwram_write(sa1, address - 0x400000, value);
  } else if (bank < 0x70) {
    sa1->waitCycles += 1;
    bwram_write_bitmap(sa1, address - 0x600000, value);
  } else if (bank >= 0xC0 && cpuOnRom(sa1)) {
    sa1->waitCycles += 1;
  }
}

uint8_t sa1_bwram_read_bitmap(Sa1 *sa1, uint32_t pixel) {
  const bool twoBits = sa1->regs.bitmapFormat & 0x80;
  // 2 bits per pixel packs four pixels per byte and 4 bits packs two, with pixel 0 in the lowest
  // bits; e.g. 4-bit pixel 5 is byte 2, shift 4.
  const uint32_t byteOffset = twoBits ? pixel >> 2 : pixel >> 1;
  const uint32_t shift = twoBits ? (pixel & 3) * 2 : (pixel & 1) * 4;
  const uint8_t byte = sa1->bwramSize ? sa1->bwram[sa1_bwram_index(sa1, byteOffset)] : sa1->lastBus;
  return uint8_t((byte >> shift) & (twoBits ? 0x03 : 0x0F));
}

void bwram_write_bitmap(Sa1 *sa1, uint32_t pixel, uint8_t value) {
  const bool twoBits = sa1->regs.bitmapFormat & 0x80;
  const uint32_t byteOffset = twoBits ? pixel >> 2 : pixel >> 1;
  // Protection is tested on the byte offset, not on the pixel index.
  if (!sa1->bwramSize || !sa1_bwram_writable(sa1, byteOffset)) return;
  const uint32_t shift = twoBits ? (pixel & 3) * 2 : (pixel & 1) * 4;
  const uint8_t mask = uint8_t((twoBits ? 0x03 : 0x0F) << shift);
  uint8_t &byte = sa1->bwram[sa1_bwram_index(sa1, byteOffset)];
  // Only the pixel's bits change, and value bits beyond its width are dropped.
  byte = uint8_t((byte & ~mask) | ((value << shift) & mask));
}

void sa1_saveload(Sa1 *sa1, SaveLoadStream *stream) {
  if (!sa1 || !stream) return;
  // The fields go in the saved order, and sanitizeLoaded runs after saving too, where in-range
  // values pass unchanged. The observer is not saved.
  interp816_saveload(sa1->cpu, stream);
  saveload_transfer(stream, sa1->regs);
  stream->transfer(stream, sa1->iram, sizeof sa1->iram);
  saveload_transfer(stream, sa1->clock);
  saveload_transfer(stream, sa1->instructions);
  saveload_transfer(stream, sa1->h);
  saveload_transfer(stream, sa1->v);
  saveload_transfer(stream, sa1->conversionRow);
  saveload_transfer(stream, sa1->conversionActive);
  saveload_transfer(stream, sa1->lastBus);
  saveload_transfer(stream, sa1->vectorMode);
  saveload_transfer(stream, sa1->waitCycles);
  saveload_transfer(stream, sa1->cpuBusAddress);
  sanitizeLoaded(sa1);
}

int sa1_set_observer(Sa1 *sa1, const uint32_t *addresses, uint32_t count, Sa1ObserverFn callback, void *context) {
  // A rejected call leaves the observer as it was.
  if (!sa1 || count > 4 || (count > 0 && !addresses)) return 0;
  for (uint32_t i = 0; i < count; ++i)
    if (addresses[i] > kSa1Mask24) return 0;
  // A null callback clears the observer whatever addresses come with it.
  if (!callback) {
    sa1->observer = {};
    return 1;
  }
  // The addresses are copied, so the caller's array need not outlive the call.
  Sa1Observer o{callback, context, {}, count};
  for (uint32_t i = 0; i < count; ++i) o.addresses[i] = addresses[i];
  sa1->observer = o;
  return 1;
}

uint64_t sa1_instructions_executed(Sa1 *sa1) { return sa1 ? sa1->instructions : 0; }
uint64_t sa1_master_clock(Sa1 *sa1) { return sa1 ? sa1->clock : 0; }
