// The SA-1 record and what its three modules share: the memory map and the
// main CPU's side (sa1), the second 65816 with its bus, timer, interrupts and
// state (sa1_cpu), and the DMA, character conversion, arithmetic unit and bit
// reader (sa1_units).
#pragma once

#include <cstddef>
#include <cstdint>

#include "coprocessors/sa1.h"

struct Interp816;

constexpr uint32_t kSa1IramSize = 2048;
constexpr uint32_t kSa1Mask24 = 0xFFFFFF;

// Bits of the main CPU's control byte ($2200).
constexpr uint8_t kSa1ControlIrq = 0x80;
constexpr uint8_t kSa1ControlWait = 0x40;
constexpr uint8_t kSa1ControlReset = 0x20;
constexpr uint8_t kSa1ControlNmi = 0x10;
// Bits of the SA-1's control byte towards the main CPU ($2209).
constexpr uint8_t kSa1ToCpuIrq = 0x80;
constexpr uint8_t kSa1ToCpuIrqVector = 0x40;
constexpr uint8_t kSa1ToCpuNmiVector = 0x10;
// Bits of the SA-1's interrupt enables ($220A) and clears ($220B).
constexpr uint8_t kSa1EnableIrq = 0x80;
constexpr uint8_t kSa1EnableTimer = 0x40;
constexpr uint8_t kSa1EnableDma = 0x20;
constexpr uint8_t kSa1EnableNmi = 0x10;
// Bits of the timer control ($2210).
constexpr uint8_t kSa1TimerH = 0x01;
constexpr uint8_t kSa1TimerV = 0x02;
constexpr uint8_t kSa1TimerLinear = 0x80;
// Bits of the DMA control ($2230).
constexpr uint8_t kSa1DmaEnable = 0x80;
constexpr uint8_t kSa1DmaCharConversion = 0x20;
constexpr uint8_t kSa1DmaType1 = 0x10;
constexpr uint8_t kSa1DmaDestBwram = 0x04;

// Every register and interrupt flag, saved as one 128-byte block.
struct Sa1Registers {
  uint8_t control;       // $2200 from the main CPU
  uint8_t cpuEnables;    // $2201: SA-1 IRQ [7], conversion IRQ [5]
  uint8_t sa1Control;    // $2209 from the SA-1
  uint8_t sa1Enables;    // $220A
  uint16_t resetVector;  // $2203/$2204
  uint16_t nmiVector;    // $2205/$2206
  uint16_t irqVector;    // $2207/$2208
  uint16_t cpuNmiVector;  // $220C/$220D, replaces the main CPU's
  uint16_t cpuIrqVector;  // $220E/$220F
  uint8_t bank[4];        // C-F: number [2-0], low area follows [7]
  uint8_t cpuBwramBlock;  // 0-31
  uint8_t sa1BwramBlock;  // block [6-0], bitmap view [7]
  uint8_t cpuBwramWrite;  // [7]
  uint8_t sa1BwramWrite;  // [7]
  uint8_t protectedArea;  // 0-15
  uint8_t cpuIramWrite;   // one bit per 256-byte page
  uint8_t sa1IramWrite;
  uint8_t bitmapFormat;  // [7] set: 2 bits per pixel
  // Pending flags, 0 or 1.
  uint8_t irqToCpu;
  uint8_t conversionIrqToCpu;
  uint8_t irqToSa1;
  uint8_t timerIrq;
  uint8_t dmaIrq;
  uint8_t nmiToSa1;
  // Timer.
  uint8_t timerControl;  // $2210
  uint8_t spare0;
  uint16_t hTarget;
  uint16_t vTarget;
  uint16_t hLatch;
  uint16_t vLatch;
  // DMA and character conversion.
  uint8_t dmaControl;   // $2230
  uint8_t conversion;   // $2231: depth code [1-0] (0-2), width code [4-2] (0-5), end [7]
  uint16_t dmaLength;   // 0 means 65536
  uint32_t dmaSource;   // 24 bits
  uint32_t dmaDest;     // 24 bits
  uint8_t bitmapFile[16];
  // Arithmetic unit.
  uint8_t mathControl;  // divide [0], accumulate [1]
  uint8_t overflow;
  uint16_t ma;  // signed
  uint16_t mb;
  uint8_t spare1[2];
  uint64_t mr;  // 40 bits
  // Bit reader.
  uint8_t varWidth;  // 1-16
  uint8_t varAuto;
  uint8_t varOffset;  // 0-7
  uint8_t spare2;
  uint32_t varAddress;  // 24 bits
  uint8_t spare3[32];
};
static_assert(sizeof(Sa1Registers) == 128);

struct Sa1Observer {
  Sa1ObserverFn callback;
  void *context;
  uint32_t addresses[4];
  uint32_t count;
};

struct Sa1 {
  uint8_t *rom;
  uint32_t romSize;
  uint8_t *bwram;  // null when the board has none
  uint32_t bwramSize;
  uint8_t iram[kSa1IramSize];
  Interp816 *cpu;
  Sa1Registers regs;
  // Run state, saved in this order.
  uint64_t clock;  // master-clock time the SA-1 has reached
  uint64_t instructions;
  uint32_t h;  // HV mode 0-1363, linear 0-2047
  uint16_t v;  // HV mode 0-261, linear 0-511
  uint8_t conversionRow;     // 0-15
  uint8_t conversionActive;  // type 1 running
  uint8_t lastBus;
  uint8_t vectorMode;  // 0 none, 1 NMI, 2 IRQ being taken
  uint32_t waitCycles;  // charged to the instruction in progress
  uint32_t cpuBusAddress;
  // Not saved.
  Sa1Observer observer;
};

// Byte index (0 low, 1 high) of a 16-bit register written on its own.
inline void sa1_write_half(uint16_t &word, uint32_t index, uint8_t value) {
  word = index == 0 ? uint16_t((word & 0xFF00) | value) : uint16_t((word & 0x00FF) | value << 8);
}

inline bool sa1_low_bank(uint8_t bank) { return (bank & 0x40) == 0; }
inline bool sa1_in_window6000(uint16_t address) { return address >= 0x6000 && address < 0x8000; }
inline bool sa1_in_iram_window(uint16_t address) { return address >= 0x3000 && address < 0x3800; }

// The ROM mapping shared by both processors, with the main CPU's vector
// replacement; open for unmapped places.
uint8_t rom_cpu_read(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t openValue);
// ROM offset behind an address, or -1 where the mapping holds no ROM (the
// vector replacement not included).
int64_t sa1_rom_offset(const Sa1 *sa1, uint8_t bank, uint16_t address);
// BW-RAM offset into the buffer; only while there is BW-RAM.
inline uint32_t sa1_bwram_index(const Sa1 *sa1, uint32_t offset) { return offset % sa1->bwramSize; }
// Either write enable open, or the offset beyond the protected area.
bool sa1_bwram_writable(const Sa1 *sa1, uint32_t offset);
// A byte write to BW-RAM under the protection rule; dropped without BW-RAM.
void sa1_bwram_write(Sa1 *sa1, uint32_t offset, uint8_t value);
// The bitmap view: one pixel of 2 or 4 bits.
uint8_t sa1_bwram_read_bitmap(Sa1 *sa1, uint32_t pixel);
void bwram_write_bitmap(Sa1 *sa1, uint32_t pixel, uint8_t value);

// The stored form of $2231: a depth code of 3 counts as 2 and width codes
// above 5 as 5.
inline uint8_t sa1_conversion_setting(uint8_t value) {
  const uint8_t depth = (value & 3) == 3 ? 2 : value & 3;
  const uint8_t width = ((value >> 2) & 7) > 5 ? 5 : (value >> 2) & 7;
  return uint8_t((value & 0x80) | width << 2 | depth);
}

// Registers $2231-$2237, written by either processor.
void io_write_shared(Sa1 *sa1, uint16_t address, uint8_t value);
void dma_normal(Sa1 *sa1);
// A main-CPU read of BW-RAM offset while type 1 conversion runs.
uint8_t sa1_conversion_read(Sa1 *sa1, uint32_t offset);
// The SA-1's writes to $2230, $2238-$225B that belong to the units; false
// for an address that is not theirs.
bool sa1_units_write(Sa1 *sa1, uint16_t address, uint8_t value);
// The SA-1's reads of $2306-$230D; false for another address.
bool sa1_units_read(Sa1 *sa1, uint16_t address, uint8_t *value);
// The bit reader's byte fetch; -1 for an unmapped address.
int variable_read(Sa1 *sa1, uint32_t address);

// Raises the SA-1's NMI request for a new NMI while the NMI is enabled.
void sa1_request_nmi(Sa1 *sa1);
// Restarts the held SA-1 at its reset vector (the main CPU's $2200 release).
void sa1_restart_cpu(Sa1 *sa1);
// Brings H and V into the range of the timer's mode.
void sa1_timer_normalize(Sa1 *sa1);
