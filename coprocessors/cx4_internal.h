// The Cx4 record and what its three modules share: the processor (cx4_core),
// the main CPU's side (cx4) and the data ROM (cx4_data_rom).
#pragma once

#include <cstddef>
#include <cstdint>

#include "coprocessors/cx4.h"

constexpr uint32_t kCx4PageWords = 256;
constexpr uint32_t kCx4RamSize = 3072;
constexpr uint32_t kCx4DataRomEntries = 1024;
constexpr uint32_t kCx4StackDepth = 8;
constexpr uint32_t kCx4RunRingSize = 4096;
constexpr uint32_t kCx4Mask24 = 0xFFFFFF;
constexpr uint64_t kCx4ChipHz = 20000000;
constexpr uint64_t kCx4MasterHz = 21477272;

// The register block as the save state holds it.
struct Cx4Registers {
  uint16_t pb;  // program page the cache serves
  uint8_t pc;
  uint8_t n, z, cy, v;
  uint8_t irqFlag;
  uint32_t a;
  uint16_t p;  // 15 bits
  uint8_t spare0[2];
  uint64_t mul;  // 48 bits
  uint32_t mdr;
  uint32_t romData;
  uint32_t dr;
  uint32_t mar;
  uint32_t dpr;
  uint32_t r[16];
  uint8_t spare1[4];
};
static_assert(sizeof(Cx4Registers) == 112);

// The control block as the save state holds it.
struct Cx4Control {
  uint8_t lock;
  uint8_t halted;
  uint8_t irqDisable;
  uint8_t romConfig;
  uint8_t vectors[32];
  uint8_t romWait;  // 0-7
  uint8_t ramWait;  // 0-7
  uint8_t suspended;
  uint8_t suspendCycles;  // 0: until resumed
  uint8_t cacheLoad;
  uint8_t selectedPage;  // 0-1
  uint8_t pageLock[2];
  uint32_t pageTag[2];
  uint32_t programRomBase;
  uint16_t programPage;
  uint8_t pcStart;
  uint8_t spare0;
  uint8_t dmaRequest;
  uint8_t spare1[3];
  uint32_t dmaSource;
  uint32_t dmaTarget;
  uint16_t dmaLength;
  uint8_t spare2[2];
  uint8_t busPending;
  uint8_t busRead;
  uint8_t busWrite;
  uint8_t busCountdown;
  uint32_t busAddress;
};
static_assert(sizeof(Cx4Control) == 84);

struct Cx4 {
  // Saved, in this order.
  uint16_t cache[2][kCx4PageWords];
  uint8_t ram[kCx4RamSize];
  Cx4Registers regs;
  Cx4Control ctl;
  uint32_t stack[kCx4StackDepth];  // PB << 8 | PC, newest first
  uint8_t irqLine;
  int64_t balance;  // cycles owed to the chip
  uint32_t remainder;  // of the master-clock conversion, below kCx4MasterHz

  uint64_t lastSyncTime;
  uint32_t busy;  // inside cx4_sync

  uint8_t *rom;
  uint32_t romSize;
  uint8_t *batteryRam;
  uint32_t batteryRamSize;

  uint32_t dataRom[kCx4DataRomEntries];
  uint8_t dataRomReady;

  Cx4RunEntry runRing[kCx4RunRingSize];
  uint32_t runCount;

  uint64_t instructions;
  uint32_t rdromHits;
  uint8_t rdromWarned;
  uint8_t rdromSeen[kCx4DataRomEntries / 8];
  uint32_t rdromBlockHits[4];
  uint32_t rdromLowest;
  uint32_t rdromHighest;
  uint8_t rdromRangeValid;
};

// The chip's bus map: ROM, and the battery-RAM window of banks $70-$77.
inline bool cx4_is_rom_address(uint32_t address) {
  return (address & 0x408000) == 0x008000 || (address >> 16) >= 0xC0;
}
inline bool cx4_is_battery_ram_address(uint32_t address) {
  const uint32_t bank = address >> 16;
  return bank >= 0x70 && bank <= 0x77 && (address & 0xFFFF) < 0x8000;
}

// Charges k cycles against the balance; a counting bus access advances by
// them and completes when its countdown runs out.
void cx4_charge(Cx4 *cx4, uint32_t cycles);
// Halts the chip, raising the interrupt unless it is disabled.
void cx4_halt(Cx4 *cx4);
// Wait cycles of one access to a 24-bit address.
uint32_t cx4_wait(const Cx4 *cx4, uint32_t address);
// Runs the requested DMA in one go (cx4 module).
void cx4_run_dma(Cx4 *cx4);
// One instruction: fetch, charge and execute (cx4_core module).
void cx4_step(Cx4 *cx4);
// The data-ROM entry RDROM reads, counted for the diagnostics.
uint32_t cx4_rdrom(Cx4 *cx4, uint32_t index);
