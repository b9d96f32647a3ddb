// S-DD1: created, reset and saved by the cartridge, which also routes its
// registers and ROM banking; the DMA controller feeds its decompression.
#pragma once

#include <cstdint>

#include "runtime/saveload_stream.h"

// Offsets answer this when the address is not mapped.
constexpr uint32_t kSdd1Unmapped = 0xFFFFFFFFu;

struct Sdd1 {
  // $4800 and $4801, the two DMA-enable masks; the DMA start trace prints
  // them. The model's own state follows these two bytes.
  uint8_t reg4800;
  uint8_t reg4801;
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

// True with the byte when a decompression stream answers the read.
bool sdd1_cpu_read(Sdd1 *sdd1, uint32_t address, uint8_t *out);
uint8_t sdd1_mmc_read(Sdd1 *sdd1, uint32_t address);
uint32_t sdd1_mmc_offset(Sdd1 *sdd1, uint32_t address);
uint32_t sdd1_lorom_window_offset(Sdd1 *sdd1, uint8_t bank, uint16_t address);

void sdd1_dma_channel_write(Sdd1 *sdd1, uint16_t address, uint8_t value);
// byteCount 0 means 65,536.
void sdd1_dma_init(Sdd1 *sdd1, int channel, uint32_t sourceAddress, uint32_t byteCount);
bool sdd1_dma_active(Sdd1 *sdd1, int channel);
uint8_t sdd1_dma_get_byte(Sdd1 *sdd1, int channel);
