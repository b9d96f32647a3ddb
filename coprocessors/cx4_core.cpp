// The HG51B processor of the Cx4: clock conversion and the sync loop, its
// side of the cartridge bus, the cache pages, the register file and the
// instruction set.
#include <cstdio>
#include <limits>

#include "coprocessors/cx4_internal.h"

namespace {

// The select field (opcode bits 8-9) picks how far A is shifted left before an ALU operation: by
// 0, 1, 8 or 16 bits.
constexpr uint8_t kAluShift[4] = {0, 1, 8, 16};
// Fixed values read back for register numbers $50-$5F, indexed by number & 15; writes to those
// numbers have no effect.
constexpr uint32_t kConstantRegisters[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00,
                                             0x800000, 0x7FFFFF, 0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F,
                                             0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};
// The multiplier result is 48 bits wide; register $01 exposes its upper 24 bits and $02 its lower
// 24.
constexpr uint64_t kMask48 = 0xFFFFFFFFFFFF;
// Extra sync-loop iterations allowed beyond the cycle balance, because some iterations (a cache
// hit, for one) charge no cycles.
constexpr uint32_t kGuardSlack = 4096;

// Set by the first guard trip in cx4_sync so that later trips stay silent; cx4_reset_warnings
// clears it.
bool s_guard_warned = false;

// Shifting left by 8 moves bit 23 into bit 31, and the arithmetic shift back copies it down. For
// example, 0x800000 becomes -8388608 and 0x7FFFFF stays 8388607.
int32_t signExtend24(uint32_t value) { return int32_t(value << 8) >> 8; }

uint8_t sign(uint32_t value) { return uint8_t((value >> 23) & 1); }

// Work-RAM offsets of the program's accesses: 3072-4095 fold down by 1024.
uint32_t ramOffset(uint32_t address) {
  // For example, 0xC10 becomes 0x810 and 0xFFF becomes 0xBFF, so every result indexes the 3 KiB
  // RAM.
  address &= 0xFFF;
  return address >= kCx4RamSize ? address - 1024 : address;
}

// Bank bit 22 must be clear and the low 16 bits must lie in $6000-$7FFF.
bool inChipWindow(uint32_t address) {
  const uint32_t offset = address & 0xFFFF;
  return (address & 0x400000) == 0 && offset >= 0x6000 && offset < 0x8000;
}
// Both bits 10 and 11 are set, which inside the window means $6C00-$6FFF and $7C00-$7FFF.
bool isRegisterSpace(uint32_t address) { return (address & 0xC00) == 0xC00; }

// Bit 15 is dropped and each bank adds 32 KiB. For example, $008000 maps to 0 and $018000 maps to
// $8000. Callers check romSize for zero before the modulo.
uint32_t romOffset(const Cx4 *cx4, uint32_t address) {
  return (((address >> 1) & 0x1F8000) | (address & 0x7FFF)) % cx4->romSize;
}
// Only three bank bits are kept, and the offset wraps modulo the battery RAM size. Callers test
// that size for zero first.
uint32_t batteryRamOffset(const Cx4 *cx4, uint32_t address) {
  return (((address >> 1) & 0x38000) | (address & 0x7FFF)) % cx4->batteryRamSize;
}

void addElapsed(Cx4 *cx4, uint64_t elapsed) {
  // Split by whole seconds so that no product overflows 64 bits however long
  // the chip went without a sync.
  const uint64_t partial = (elapsed % kCx4MasterHz) * kCx4ChipHz + cx4->remainder;
  // The whole seconds convert exactly; the fraction, plus the leftover from earlier calls, is
  // divided once.
  uint64_t cycles = (elapsed / kCx4MasterHz) * kCx4ChipHz + partial / kCx4MasterHz;
  // The sub-cycle remainder carries over to the next call, so repeated syncs never drift from one
  // single long sync.
  cx4->remainder = uint32_t(partial % kCx4MasterHz);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (cycles > uint64_t(kMax)) cycles = uint64_t(kMax);
  // The balance saturates at the int64 maximum instead of wrapping negative.
  cx4->balance = cx4->balance > kMax - int64_t(cycles) ? kMax : cx4->balance + int64_t(cycles);
}

// This is true when the chip is halted and nothing remains to wait for, which lets cx4_sync
// discard the balance without running the loop.
bool idle(const Cx4 *cx4) {
  const Cx4Control &c = cx4->ctl;
  return !c.cacheLoad && !c.dmaRequest && !c.busPending && c.halted && !c.lock && !c.suspended;
}

void completeBusAccess(Cx4 *cx4) {
  Cx4Control &c = cx4->ctl;
  const uint32_t address = c.busAddress & kCx4Mask24;
  const bool read = c.busRead, write = c.busWrite;
  // Pending state is cleared before the transfer, so the transfer happens exactly once. A read
  // takes priority over a write, and a write sends only the low byte of MDR.
  c.busPending = c.busRead = c.busWrite = c.busCountdown = 0;
  if (read)
    cx4->regs.mdr = cx4_bus_read(cx4, address);
  else if (write)
    cx4_bus_write(cx4, address, uint8_t(cx4->regs.mdr));
}

void startBusAccess(Cx4 *cx4, bool read, uint8_t wait) {
  Cx4Control &c = cx4->ctl;
  c.busPending = 1;
  c.busRead = read;
  c.busWrite = !read;
  // The access completes once the charged cycles reach wait + 1. For example, wait 2 gives a
  // countdown of 3: one charged cycle leaves 2, and a further charge of 2 completes it.
  c.busCountdown = uint8_t(wait + 1);
  // The address is latched now, so changing MAR later does not redirect the access.
  c.busAddress = cx4->regs.mar & kCx4Mask24;
}

void fillPage(Cx4 *cx4, uint32_t page, uint32_t base) {
  // The tag is set before the words arrive. Each word costs one wait charge for its two
  // little-endian bytes, and that charge may complete a pending bus access of the program.
  cx4->ctl.pageTag[page] = base;
  for (uint32_t i = 0; i < kCx4PageWords; ++i) {
    const uint32_t address = (base + 2 * i) & kCx4Mask24;
    cx4_charge(cx4, cx4_wait(cx4, address));
    cx4->cache[page][i] =
        uint16_t(cx4_bus_read(cx4, address) | cx4_bus_read(cx4, (address + 1) & kCx4Mask24) << 8);
  }
}

uint32_t pageAddress(const Cx4 *cx4) {
  // Each page holds 512 bytes. For example, pb 3 with a base of 0 gives $000600.
  return (uint32_t(cx4->regs.pb) * 512 + cx4->ctl.programRomBase) & kCx4Mask24;
}

// The program ran off the end of a page: page 0 goes on in page 1 at the page
// P names, page 1 ends the program.
void endOfPage(Cx4 *cx4) {
  Cx4Control &c = cx4->ctl;
  // Running off page 1, or finding page 1 locked, halts the program instead of loading.
  if (c.selectedPage != 0 || c.pageLock[1]) {
    cx4_halt(cx4);
    return;
  }
  cx4->regs.pb = cx4->regs.p;
  c.selectedPage = 1;
  const uint32_t base = pageAddress(cx4);
  // The fill is skipped when page 1 already holds this page.
  if (c.pageTag[1] != base) fillPage(cx4, 1, base);
}

void advancePc(Cx4 *cx4) {
  // A pc of $FF before the increment means the last word of the page was just fetched.
  if (cx4->regs.pc++ == 0xFF) endOfPage(cx4);
}

void jump(Cx4 *cx4, bool far, uint8_t target) {
  // Far forms also load pb from P. The 2 cycles come on top of the 1 that cx4_step charges for
  // every instruction.
  if (far) cx4->regs.pb = cx4->regs.p;
  cx4->regs.pc = target;
  cx4_charge(cx4, 2);
}

void call(Cx4 *cx4, bool far, uint8_t target) {
  // The stack shifts down one slot, so the deepest entry is lost. The pushed pc already points
  // past the call, because cx4_step advances pc before executing.
  for (uint32_t i = kCx4StackDepth - 1; i > 0; --i) cx4->stack[i] = cx4->stack[i - 1];
  cx4->stack[0] = uint32_t(cx4->regs.pb) << 8 | cx4->regs.pc;
  jump(cx4, far, target);
}

void ret(Cx4 *cx4) {
  const uint32_t top = cx4->stack[0];
  for (uint32_t i = 0; i + 1 < kCx4StackDepth; ++i) cx4->stack[i] = cx4->stack[i + 1];
  // Popping refills the bottom slot with 0, so a return with no matching call goes to page 0, pc
  // 0.
  cx4->stack[kCx4StackDepth - 1] = 0;
  cx4->regs.pc = uint8_t(top);
  cx4->regs.pb = uint16_t(top >> 8);
  cx4_charge(cx4, 2);
}

void setNZ(Cx4Registers &r, uint32_t result) {
  r.n = sign(result);
  r.z = (result & kCx4Mask24) == 0;
}

// The result's sign bit is set when x and y share a sign and the result's sign differs from x.
uint32_t overflow(uint32_t x, uint32_t y, uint32_t result) { return sign((x ^ result) & ~(x ^ y)); }

// x - y with the flags of SUB, SUBR, CMP and CMPR.
uint32_t subtract(Cx4Registers &r, uint32_t x, uint32_t y) {
  const uint32_t result = (x - y) & kCx4Mask24;
  setNZ(r, result);
  // The carry means no borrow. For example, 5 - 3 gives 2 with cy 1, and 3 - 5 gives 0xFFFFFE with
  // cy 0.
  r.cy = x >= y;
  r.v = uint8_t(overflow(x, y, result));
  return result;
}

uint32_t add(Cx4Registers &r, uint32_t shiftedA, uint32_t operand) {
  const uint32_t sum = shiftedA + operand;
  const uint32_t result = sum & kCx4Mask24;
  setNZ(r, result);
  // The carry is bit 24 of the sum. For example, 0xFFFFFF + 1 gives 0 with cy 1 and z 1.
  r.cy = sum > kCx4Mask24;
  r.v = uint8_t(overflow(shiftedA, operand, result));
  return result;
}

// Counts above 24 leave A unchanged, and a count of exactly 24 clears it.
uint32_t shiftRight(uint32_t a, uint32_t count) { return count > 24 ? a : a >> count; }

uint32_t arithmeticShiftRight(uint32_t a, uint32_t count) {
  if (count > 24) return a;
  // For example, 0x800000 shifted right by 4 gives 0xF80000, and shifted by 24 gives 0xFFFFFF.
  if (count == 24) return sign(a) ? kCx4Mask24 : 0;
  return uint32_t(signExtend24(a) >> count) & kCx4Mask24;
}

uint32_t rotateRight(uint32_t a, uint32_t count) {
  // The rotation stays within 24 bits. For example, 0x000001 rotated by 1 gives 0x800000.
  if (count == 0 || count >= 24) return a;
  return ((a >> count) | (a << (24 - count))) & kCx4Mask24;
}

uint32_t shiftLeft(uint32_t a, uint32_t count) { return count > 24 ? a : (a << count) & kCx4Mask24; }

uint8_t dataByte(uint32_t value, uint32_t select) { return uint8_t(value >> (8 * select)); }

void readRam(Cx4 *cx4, uint32_t select, uint32_t address) {
  // Select picks a byte lane of DR, and lane 3 does nothing. For example, select 1 replaces only
  // bits 8-15.
  if (select == 3) return;
  const uint32_t shift = 8 * select;
  cx4->regs.dr = (cx4->regs.dr & ~(0xFFu << shift)) | uint32_t(cx4->ram[ramOffset(address)]) << shift;
}

void writeRam(Cx4 *cx4, uint32_t select, uint32_t address) {
  if (select == 3) return;
  cx4->ram[ramOffset(address)] = dataByte(cx4->regs.dr, select);
}

// Groups 4 and 12 test the carry, 5 and 13 the negative flag, and 6 and 14 the overflow flag.
bool condition(const Cx4Registers &r, uint32_t group) {
  switch (group & 3) {
    case 3:  // groups 3 and 11
      return r.z;
    case 0:
      return r.cy;
    case 1:
      return r.n;
    default:
      return r.v;
  }
}

void execute(Cx4 *cx4, uint16_t w) {
  Cx4Registers &r = cx4->regs;
  // Opcode bits 10-15 form the group, bits 8-9 the select field, bit 9 the far flag, the low 8
  // bits the immediate and the low 7 bits the register number.
  const uint32_t group = w >> 10;
  const uint32_t select = (w >> 8) & 3;
  const uint8_t imm = uint8_t(w);
  const uint8_t reg = w & 0x7F;
  const bool far = (w & 0x200) != 0;
  const uint32_t shiftedA = (r.a << kAluShift[select]) & kCx4Mask24;
  // The register is read lazily, only by operations that use it, because reading $2E or $2F starts
  // a bus access.
  const auto value = [&] { return cx4_read_register(cx4, reg); };
  switch (group) {
    case 2:
      jump(cx4, far, imm);
      break;
    case 3:
    case 4:
    case 5:
    case 6:
      if (condition(r, group)) jump(cx4, far, imm);
      break;
    case 7:
      // Charging the remaining countdown completes the pending access within this instruction.
      if (cx4->ctl.busPending) cx4_charge(cx4, cx4->ctl.busCountdown);
      break;
    case 9: {
      static constexpr uint8_t Cx4Registers::*kSkipFlag[4] = {&Cx4Registers::v, &Cx4Registers::cy, &Cx4Registers::z,
                                                              &Cx4Registers::n};
      // When the flag picked by select equals opcode bit 0, the next word is skipped for one extra
      // cycle. The skip can cross the end of the page.
      if (r.*kSkipFlag[select] == (w & 1)) {
        advancePc(cx4);
        cx4_charge(cx4, 1);
      }
      break;
    }
    case 10:
      call(cx4, far, imm);
      break;
    case 11:
    case 12:
    case 13:
    case 14:
      if (condition(r, group)) call(cx4, far, imm);
      break;
    case 15:
      ret(cx4);
      break;
    case 16:
      r.mar = (r.mar + 1) & kCx4Mask24;
      break;
    case 18:
      // Groups 18-21 only set flags. Groups 18 and 19 compute operand minus shifted A, and groups
      // 20 and 21 compute shifted A minus operand.
      subtract(r, value(), shiftedA);
      break;
    case 19:
      subtract(r, imm, shiftedA);
      break;
    case 20:
      subtract(r, shiftedA, value());
      break;
    case 21:
      subtract(r, shiftedA, imm);
      break;
    case 22:
      if (select == 1 || select == 2) {
        const uint32_t bits = select == 1 ? 8 : 16;
        // For example, select 1 with A = 0x000080 gives 0xFFFF80; select 0 and 3 leave A
        // untouched.
        r.a = uint32_t(int32_t(r.a << (32 - bits)) >> (32 - bits)) & kCx4Mask24;
        setNZ(r, r.a);
      }
      break;
    case 24:
      if (select == 0) r.a = value();
      if (select == 1) r.mdr = value();
      if (select == 2) r.mar = value();
      // P takes the low 15 bits of a general register.
      if (select == 3) r.p = uint16_t(r.r[w & 15] & 0x7FFF);
      break;
    case 25:
      if (select == 0) r.a = imm;
      if (select == 1) r.mdr = imm;
      if (select == 2) r.mar = imm;
      if (select == 3) r.p = imm;
      break;
    case 26:
      readRam(cx4, select, r.a);
      break;
    case 27:
      readRam(cx4, select, imm + r.dpr);
      break;
    case 28:
      // The index is masked inside cx4_rdrom. Group 29 indexes with the opcode word itself, so the
      // select bits and the immediate together choose the entry.
      r.romData = cx4_rdrom(cx4, r.a);
      break;
    case 29:
      r.romData = cx4_rdrom(cx4, w);
      break;
    case 31:
      // Select 0 replaces the low byte of P, and select 1 replaces its upper 7 bits.
      if (select == 0) r.p = uint16_t((r.p & 0x7F00) | imm);
      if (select == 1) r.p = uint16_t((r.p & 0xFF) | (w & 0x7F) << 8);
      break;
    case 32:
      r.a = add(r, shiftedA, value());
      break;
    case 33:
      r.a = add(r, shiftedA, imm);
      break;
    case 34:
      r.a = subtract(r, value(), shiftedA);
      break;
    case 35:
      r.a = subtract(r, imm, shiftedA);
      break;
    case 36:
      r.a = subtract(r, shiftedA, value());
      break;
    case 37:
      r.a = subtract(r, shiftedA, imm);
      break;
    case 38:
      // This is a signed 24 x 24 product kept to 48 bits. For example, -1 times 2 gives
      // 0xFFFFFFFFFFFE.
      r.mul = uint64_t(int64_t(signExtend24(r.a)) * signExtend24(value())) & kMask48;
      break;
    case 39:
      // The immediate counts as unsigned here, and A counts as signed.
      r.mul = uint64_t(int64_t(imm) * signExtend24(r.a)) & kMask48;
      break;
    case 40:
    case 41:
      // Odd groups take the immediate and even groups the register. This computes the inverse of
      // the XOR.
      r.a = ~((group & 1 ? imm : value()) ^ shiftedA) & kCx4Mask24;
      setNZ(r, r.a);
      break;
    case 42:
    case 43:
      r.a = (group & 1 ? imm : value()) ^ shiftedA;
      setNZ(r, r.a);
      break;
    case 44:
    case 45:
      r.a = (group & 1 ? imm : value()) & shiftedA;
      setNZ(r, r.a);
      break;
    case 46:
    case 47:
      r.a = (group & 1 ? imm : value()) | shiftedA;
      setNZ(r, r.a);
      break;
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55: {
      // Counts 25-31 leave A unchanged, and only the left shifts update N and Z.
      const uint32_t count = (group & 1 ? w : value()) & 31;
      if (group <= 49) {
        r.a = shiftRight(r.a, count);
      } else if (group <= 51) {
        r.a = arithmeticShiftRight(r.a, count);
      } else if (group <= 53) {
        r.a = rotateRight(r.a, count);
      } else {
        r.a = shiftLeft(r.a, count);
        setNZ(r, r.a);
      }
      break;
    }
    case 56:
      // Storing to $2E or $2F starts a bus write of MDR through cx4_write_register.
      if (select == 0) cx4_write_register(cx4, reg, r.a);
      if (select == 1) cx4_write_register(cx4, reg, r.mdr);
      break;
    case 58:
      writeRam(cx4, select, r.a);
      break;
    case 59:
      writeRam(cx4, select, imm + r.dpr);
      break;
    case 60: {
      const uint32_t swapped = r.r[w & 15];
      r.r[w & 15] = r.a;
      r.a = swapped;
      break;
    }
    case 62:
      r.a = r.p = r.dr = r.dpr = 0;
      break;
    case 63:
      cx4_halt(cx4);
      break;
    default:  // no operation
      break;
  }
}

// One iteration of the sync loop: the first thing the chip is busy with.
void iterate(Cx4 *cx4) {
  Cx4Control &c = cx4->ctl;
  // While locked, each iteration burns one cycle until the lock is lifted.
  if (c.lock) {
    cx4_charge(cx4, 1);
  } else if (c.suspended) {
    // A nonzero suspendCycles is charged in one go and ends the suspension. Zero suspends
    // indefinitely, costing one cycle per iteration.
    const uint32_t cycles = c.suspendCycles ? c.suspendCycles : 1;
    if (c.suspendCycles) c.suspended = c.suspendCycles = 0;
    cx4_charge(cx4, cycles);
  } else if (c.cacheLoad) {
    cx4_cache(cx4);
  } else if (c.dmaRequest) {
    cx4_run_dma(cx4);
  } else if (c.halted) {
    // One cycle an iteration until nothing is left to wait for; then the
    // rest of the balance goes at once, as it would one cycle at a time.
    if (c.busPending)
      cx4_charge(cx4, 1);
    else
      cx4->balance = 0;
  } else {
    cx4_step(cx4);
  }
}

}  // namespace

void cx4_reset_warnings() { s_guard_warned = false; }

// The balance may go negative; cx4_sync stops once it drops below 1. A pending access completes as
// soon as the charge reaches its countdown.
void cx4_charge(Cx4 *cx4, uint32_t cycles) {
  cx4->balance -= cycles;
  Cx4Control &c = cx4->ctl;
  if (!c.busPending) return;
  if (c.busCountdown > cycles)
    c.busCountdown = uint8_t(c.busCountdown - cycles);
  else
    completeBusAccess(cx4);
}

void cx4_halt(Cx4 *cx4) {
  cx4->ctl.halted = 1;
  // With irqDisable set, the chip still halts but raises neither the flag nor the line.
  if (cx4->ctl.irqDisable) return;
  cx4->regs.irqFlag = 1;
  cx4->irqLine = 1;
}

uint32_t cx4_wait(const Cx4 *cx4, uint32_t address) {
  // ROM and battery-RAM accesses cost their wait state plus 1; everything else costs 1 cycle.
  if (cx4_is_rom_address(address)) return cx4->ctl.romWait + 1u;
  if (cx4_is_battery_ram_address(address)) return cx4->ctl.ramWait + 1u;
  return 1;
}

uint8_t cx4_bus_read(Cx4 *cx4, uint32_t address) {
  if (!cx4) return 0;
  address &= kCx4Mask24;
  if (cx4_is_rom_address(address)) return cx4->romSize ? cx4->rom[romOffset(cx4, address)] : 0;
  if (cx4_is_battery_ram_address(address))
    return cx4->batteryRamSize ? cx4->batteryRam[batteryRamOffset(cx4, address)] : 0;
  if (inChipWindow(address)) {
    if (isRegisterSpace(address)) return cx4_io_read(cx4, address & 0x3FF);
    // RAM here uses address & 0xFFF directly. $7000-$7BFF gives $000-$BFF, the same bytes as
    // $6000-$6BFF.
    return cx4->ram[address & 0xFFF];
  }
  return 0;
}

void cx4_bus_write(Cx4 *cx4, uint32_t address, uint8_t value) {
  if (!cx4) return;
  address &= kCx4Mask24;
  // Writes to ROM are dropped.
  if (cx4_is_rom_address(address)) return;
  if (cx4_is_battery_ram_address(address)) {
    if (cx4->batteryRamSize) cx4->batteryRam[batteryRamOffset(cx4, address)] = value;
  } else if (inChipWindow(address)) {
    if (isRegisterSpace(address))
      cx4_io_write(cx4, address & 0x3FF, value);
    else
      cx4->ram[address & 0xFFF] = value;
  }
}

int cx4_cache(Cx4 *cx4) {
  if (!cx4) return 0;
  Cx4Control &c = cx4->ctl;
  const uint32_t base = pageAddress(cx4);
  const uint32_t selected = c.selectedPage & 1, other = selected ^ 1;
  uint32_t chosen;
  // A hit in either page avoids any bus traffic or cycle charge.
  if (c.pageTag[selected] == base) {
    chosen = selected;
  } else if (c.pageTag[other] == base) {
    chosen = other;
  } else if (!c.pageLock[other] || !c.pageLock[selected]) {
    // On a miss, the other page is refilled unless it is locked; then the selected page is
    // refilled instead.
    chosen = c.pageLock[other] ? selected : other;
    fillPage(cx4, chosen, base);
  } else {
    // With both pages locked, the request is dropped and cx4_step halts the chip.
    c.cacheLoad = 0;
    return 0;
  }
  c.selectedPage = uint8_t(chosen);
  c.cacheLoad = 0;
  return 1;
}

uint32_t cx4_read_register(Cx4 *cx4, uint8_t number) {
  if (!cx4) return 0;
  const Cx4Registers &r = cx4->regs;
  number &= 0x7F;
  switch (number) {
    case 0x01:
      return uint32_t(r.mul >> 24) & kCx4Mask24;
    case 0x02:
      return uint32_t(r.mul) & kCx4Mask24;
    case 0x03:
      return r.mdr;
    case 0x08:
      return r.romData;
    case 0x0C:
      return r.dr;
    case 0x13:
      return r.mar;
    case 0x1C:
      return r.dpr;
    case 0x20:
      return r.pc;
    case 0x28:
      return r.p;
    case 0x2E:
      // Reading $2E or $2F starts a bus read and returns 0; the byte reaches MDR only when the
      // countdown completes.
      startBusAccess(cx4, true, cx4->ctl.romWait);
      return 0;
    case 0x2F:
      startBusAccess(cx4, true, cx4->ctl.ramWait);
      return 0;
    default:
      if (number >= 0x60) return r.r[number & 15];
      if (number >= 0x50) return kConstantRegisters[number & 15];
      return 0;
  }
}

void cx4_write_register(Cx4 *cx4, uint8_t number, uint32_t value) {
  if (!cx4) return;
  Cx4Registers &r = cx4->regs;
  value &= kCx4Mask24;
  number &= 0x7F;
  switch (number) {
    case 0x01:
      // Writing one half of the multiplier keeps the other half.
      r.mul = (r.mul & kCx4Mask24) | uint64_t(value) << 24;
      break;
    case 0x02:
      r.mul = (r.mul & (kMask48 ^ kCx4Mask24)) | value;
      break;
    case 0x03:
      r.mdr = value;
      break;
    case 0x08:
      r.romData = value;
      break;
    case 0x0C:
      r.dr = value;
      break;
    case 0x13:
      r.mar = value;
      break;
    case 0x1C:
      r.dpr = value;
      break;
    case 0x20:
      r.pc = uint8_t(value);
      break;
    case 0x28:
      r.p = uint16_t(value & 0x7FFF);
      break;
    case 0x2E:
      startBusAccess(cx4, false, cx4->ctl.romWait);
      break;
    case 0x2F:
      startBusAccess(cx4, false, cx4->ctl.ramWait);
      break;
    default:
      // Writes to $50-$5F and to unlisted numbers are ignored.
      if (number >= 0x60) r.r[number & 15] = value;
      break;
  }
}

uint32_t cx4_rdrom(Cx4 *cx4, uint32_t index) {
  // This mask assumes kCx4DataRomEntries is a power of two; blocks are 256 entries, and rdromSeen
  // holds one bit per entry.
  index &= kCx4DataRomEntries - 1;
  ++cx4->rdromHits;
  ++cx4->rdromBlockHits[index >> 8];
  cx4->rdromSeen[index >> 3] |= uint8_t(1u << (index & 7));
  if (!cx4->rdromRangeValid || index < cx4->rdromLowest) cx4->rdromLowest = index;
  if (!cx4->rdromRangeValid || index > cx4->rdromHighest) cx4->rdromHighest = index;
  cx4->rdromRangeValid = 1;
  // Before the data ROM is built, every read returns 0, with a single warning for each chip.
  if (cx4->dataRomReady) return cx4->dataRom[index];
  if (!cx4->rdromWarned) {
    cx4->rdromWarned = 1;
    std::fprintf(stderr,
                 "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \u2014\n[cx4] every result "
                 "derived from it will be wrong (reading zeros).\n[cx4] Call cx4_load_firmware() during cartridge "
                 "initialization.\n");
  }
  return 0;
}

void cx4_step(Cx4 *cx4) {
  // When neither cache page can hold the program page, the program ends as if it had halted.
  if (!cx4_cache(cx4)) {
    cx4_halt(cx4);
    return;
  }
  const uint16_t word = cx4->cache[cx4->ctl.selectedPage][cx4->regs.pc];
  // pc advances before execute, so calls push the address of the following word and jumps simply
  // overwrite it.
  advancePc(cx4);
  cx4_charge(cx4, 1);
  ++cx4->instructions;
  execute(cx4, word);
}

void cx4_sync(Cx4 *cx4, uint64_t masterTime) {
  // busy is set while the loop runs, so a nested sync returns at once.
  if (!cx4 || cx4->busy) return;
  const uint64_t previous = cx4->lastSyncTime;
  // The new time is stored even when it does not move forward; a backward step then yields no
  // cycles rather than a negative count.
  cx4->lastSyncTime = masterTime;
  if (previous >= masterTime) return;
  addElapsed(cx4, masterTime - previous);
  if (cx4->balance < 1) return;
  if (idle(cx4)) {
    cx4->balance = 0;
    return;
  }
  cx4->busy = 1;
  // Each iteration normally charges at least one cycle, so balance + slack iterations bound the
  // loop; hitting that bound discards the rest of the balance.
  for (uint64_t guard = uint64_t(cx4->balance) + kGuardSlack; guard > 0; --guard) {
    iterate(cx4);
    if (cx4->balance < 1) {
      cx4->busy = 0;
      return;
    }
  }
  if (!s_guard_warned) {
    s_guard_warned = true;
    std::fprintf(stderr, "[cx4] sync guard tripped \u2014 DSP is not converging\n");
  }
  cx4->balance = 0;
  cx4->busy = 0;
}

void cx4_set_time(Cx4 *cx4, uint64_t masterTime) {
  // This rebases the clock without running the chip, so the next sync counts only from masterTime.
  if (cx4) cx4->lastSyncTime = masterTime;
}
