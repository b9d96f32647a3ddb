// SA-1: created, reset, synced and saved by the cartridge; the main CPU's
// accesses go through its memory map.
#pragma once

#include <cstdint>

#include "runtime/saveload_stream.h"

struct Sa1;

// Owns its own 65816 interpreter. Null when either allocation fails.
Sa1 *sa1_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize);
void sa1_destroy(Sa1 *sa1);
void sa1_reset(Sa1 *sa1);
void sa1_saveload(Sa1 *sa1, SaveLoadStream *stream);

// The main CPU's current 24-bit bus address, for bus arbitration.
void sa1_set_cpu_bus_address(Sa1 *sa1, uint32_t address);
void sa1_sync(Sa1 *sa1, uint64_t masterTime);
void sa1_set_time(Sa1 *sa1, uint64_t masterTime);

uint8_t sa1_cpu_read(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t openValue);
void sa1_cpu_write(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t value);
// Plain memory (ROM, RAM) under the SA-1 map, else null.
uint8_t *sa1_cpu_memory_ptr(Sa1 *sa1, uint8_t bank, uint16_t address);
// The raised byte of an enabled SA-1 to main-CPU interrupt, else 0.
uint8_t sa1_cpu_irq_pending(Sa1 *sa1);
