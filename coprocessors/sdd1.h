// S-DD1: created, reset and saved by the cartridge, which also routes its
// registers and ROM banking; the DMA controller feeds its decompression.
#pragma once

#include <cstdint>

#include "base/saveload_stream.h"

// Offsets answer this when the address is not mapped.
constexpr uint32_t kSdd1Unmapped = 0xFFFFFFFFu;
constexpr int kSdd1Channels = 8;

// Decompression fed to the console's DMA, one per channel. The buffer holds
// the whole block, decompressed at the transfer's first byte.
struct Sdd1DmaStream {
  uint8_t active;
  uint32_t startAddress;
  uint32_t streamAddress;  // next compressed byte
  uint32_t bytesRemaining;
  uint8_t bufferValid;
  uint8_t *buffer;
  uint32_t bufferSize;
  uint32_t readPosition;
};

// Decompression served to CPU reads of a channel's programmed source address.
struct Sdd1CpuStream {
  uint32_t sourceAddress;  // mirrored from $43x2-$43x4
  uint16_t byteCount;      // mirrored from $43x5-$43x6; 0 means 65,536
  uint8_t armed;
  uint8_t *buffer;
  uint32_t bufferSize;
  uint32_t readPosition;
};

struct Sdd1 {
  // $4800 and $4801, the two DMA-enable masks; the DMA start trace prints
  // them. A channel decompresses while its bit is set in both.
  uint8_t reg4800;
  uint8_t reg4801;
  uint8_t bank[4];  // $4804-$4807: the 1 MiB ROM windows of $C0-$CF ... $F0-$FF
  uint8_t pad[2];
  const uint8_t *rom;  // borrowed from the cartridge
  uint32_t romSize;
  Sdd1DmaStream dma[kSdd1Channels];
  Sdd1CpuStream cpu[kSdd1Channels];
};

Sdd1 *sdd1_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize);
void sdd1_destroy(Sdd1 *sdd1);
void sdd1_reset(Sdd1 *sdd1);
void sdd1_saveload(Sdd1 *sdd1, SaveLoadStream *stream);
// The chip needs no time; kept so every coprocessor syncs alike.
void sdd1_sync(Sdd1 *sdd1, uint64_t masterTime);

// Only the low four address bits count.
uint8_t sdd1_read(Sdd1 *sdd1, uint16_t address);
void sdd1_write(Sdd1 *sdd1, uint16_t address, uint8_t value);

// The bank map: window (address >> 20) & 3 places 1 MiB of ROM by its bank
// register; kSdd1Unmapped past the ROM's end (there is no mirroring).
inline uint32_t sdd1_bank_map(const Sdd1 *sdd1, uint32_t address) {
  const uint32_t offset = uint32_t(sdd1->bank[(address >> 20) & 3] & 0x0F) << 20 | (address & 0xFFFFF);
  return sdd1->rom && offset < sdd1->romSize ? offset : kSdd1Unmapped;
}

// True with the byte when a decompression stream answers the read.
bool sdd1_cpu_read(Sdd1 *sdd1, uint32_t address, uint8_t *out);
// ROM through the bank registers for banks $C0-$FF; 0 (or kSdd1Unmapped for
// the offset) past the ROM's end.
uint8_t sdd1_mmc_read(Sdd1 *sdd1, uint32_t address);
uint32_t sdd1_mmc_offset(Sdd1 *sdd1, uint32_t address);
// The ROM offset of a low-mapped address the chip folds, else kSdd1Unmapped.
uint32_t sdd1_lorom_window_offset(Sdd1 *sdd1, uint8_t bank, uint16_t address);

// Mirror of a write to $4300-$437F.
void sdd1_dma_channel_write(Sdd1 *sdd1, uint16_t address, uint8_t value);
// byteCount 0 means 65,536.
void sdd1_dma_init(Sdd1 *sdd1, int channel, uint32_t sourceAddress, uint32_t byteCount);
bool sdd1_dma_active(Sdd1 *sdd1, int channel);
uint8_t sdd1_dma_get_byte(Sdd1 *sdd1, int channel);
uint32_t sdd1_dma_src_addr(Sdd1 *sdd1, int channel);

// Forgets the cached diagnostic switches and the trace line counts.
void sdd1_diagnostics_reset();
