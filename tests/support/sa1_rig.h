// An SA-1 record over a synthetic ROM and BW-RAM, driven straight through
// its two bus sides: the main CPU's (sa1_cpu_read/write) and the SA-1's own
// (sa1_bus_read/write). SA-1 programs are 65816 bytes put into ROM at the
// bank $00 address they run from.
#pragma once


#include <cstdint>
#include <initializer_list>
#include <vector>

#include "coprocessors/sa1_internal.h"

namespace sa1test {

// A byte pattern that tells ROM offsets apart.
inline uint8_t romPattern(uint32_t offset) { return uint8_t((offset * 0x9E3779B1u) >> 24 ^ offset >> 20); }

class Sa1Rig {
 public:
  explicit Sa1Rig(uint32_t romSize = 0x80000, uint32_t bwramSize = 0x40000) : rom(romSize), bwram(bwramSize) {
    for (uint32_t i = 0; i < romSize; ++i) rom[i] = romPattern(i);
    sa1 = sa1_create(rom.data(), romSize, bwramSize ? bwram.data() : nullptr, bwramSize);
  }
  ~Sa1Rig() { sa1_destroy(sa1); }
  Sa1Rig(const Sa1Rig &) = delete;
  Sa1Rig &operator=(const Sa1Rig &) = delete;

  uint8_t cpuRead(uint32_t address, uint8_t open = 0x5A) {
    return sa1_cpu_read(sa1, uint8_t(address >> 16), uint16_t(address), open);
  }
  void cpuWrite(uint32_t address, uint8_t value) {
    sa1_cpu_write(sa1, uint8_t(address >> 16), uint16_t(address), value);
  }
  void cpuWrite16(uint32_t address, uint16_t value) {
    cpuWrite(address, uint8_t(value));
    cpuWrite(address + 1, uint8_t(value >> 8));
  }
  uint8_t sa1Read(uint32_t address) { return sa1_bus_read(sa1, address); }
  void sa1Write(uint32_t address, uint8_t value) { sa1_bus_write(sa1, address, value); }
  void sa1Write16(uint32_t address, uint16_t value) {
    sa1Write(address, uint8_t(value));
    sa1Write(address + 1, uint8_t(value >> 8));
  }

  // Code at a bank $00 address of $8000 and up (ROM offset address & $7FFF
  // under the reset bank registers).
  void program(uint16_t address, std::initializer_list<uint8_t> code) {
    uint32_t offset = address & 0x7FFF;
    for (uint8_t byte : code) rom[offset++] = byte;
  }
  // Sets the reset vector and releases the SA-1 at the current time.
  void release(uint16_t resetVector) {
    cpuWrite16(0x002203, resetVector);
    cpuWrite(0x002200, 0x00);
  }
  // Runs exactly one SA-1 step; the master clocks it took.
  uint64_t step() {
    const uint64_t before = sa1->clock;
    sa1_sync(sa1, before + 1);
    return sa1->clock - before;
  }
  void runFor(uint64_t clocks) { sa1_sync(sa1, sa1->clock + clocks); }

  std::vector<uint8_t> rom;
  std::vector<uint8_t> bwram;
  Sa1 *sa1 = nullptr;
};

}  // namespace sa1test
