// SuperFX: the cartridge's only caller for create, destroy, reset, sync,
// save and bus access; the scheduler and frame driver read irqPending.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/saveload_stream.h"

struct SuperFx {
  // Set when the chip stops with its interrupt unmasked; a main-CPU read of
  // $3031 clears it. The model's own state follows this byte.
  uint8_t irqPending;
};

struct SuperFxJob {
  uint64_t startMaster;
  uint64_t stopMaster;  // 0 while the job runs
  uint32_t entryAddress;
};

// The cartridge keeps ownership of rom and ram. Null when allocation fails.
SuperFx *superfx_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize);
void superfx_destroy(SuperFx *fx);
void superfx_reset(SuperFx *fx);
void superfx_saveload(SuperFx *fx, SaveLoadStream *stream);
void superfx_sync(SuperFx *fx, uint64_t masterTime);
void superfx_set_time(SuperFx *fx, uint64_t masterTime);

uint8_t superfx_cpu_read_io(SuperFx *fx, uint16_t address);
void superfx_cpu_write_io(SuperFx *fx, uint16_t address, uint8_t value);
uint8_t superfx_cpu_read_rom(SuperFx *fx, uint32_t romOffset, uint8_t ignored);
uint8_t superfx_cpu_read_ram(SuperFx *fx, uint32_t ramOffset, uint8_t openValue);
void superfx_cpu_write_ram(SuperFx *fx, uint32_t ramOffset, uint8_t value);

// Copies the most recent jobs (at most 4096), oldest first; returns the count.
size_t superfx_job_log(SuperFxJob *jobs, size_t capacity);
