// SA-1: created, reset, synced and saved by the cartridge; the main CPU's
// accesses go through its memory map. The chip's own 65816 runs as a second
// interpreter instance at two master clocks per cycle, sharing the banked
// ROM, the battery RAM (BW-RAM) and its 2 KiB I-RAM with the main CPU.
#pragma once

#include <cstdint>

#include "base/saveload_stream.h"

struct Sa1;

// Owns its own 65816 interpreter. Null when either allocation fails.
Sa1 *sa1_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize);
void sa1_destroy(Sa1 *sa1);
// Holds the SA-1; its clock is set by sa1_set_time.
void sa1_reset(Sa1 *sa1);
void sa1_saveload(Sa1 *sa1, SaveLoadStream *stream);
// After a state load: a loaded clock more than a frame from the loaded
// master clock is brought to within one frame of it.
void sa1_after_state_load(Sa1 *sa1, uint64_t masterTime);

// The main CPU's current 24-bit bus address, for bus arbitration.
void sa1_set_cpu_bus_address(Sa1 *sa1, uint32_t address);
// Runs the SA-1 up to the master-clock time (the last instruction may
// overshoot; the overshoot is kept).
void sa1_sync(Sa1 *sa1, uint64_t masterTime);
void sa1_set_time(Sa1 *sa1, uint64_t masterTime);

uint8_t sa1_cpu_read(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t openValue);
void sa1_cpu_write(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t value);
// Plain memory (ROM, I-RAM, BW-RAM) under the SA-1 map, else null.
uint8_t *sa1_cpu_memory_ptr(Sa1 *sa1, uint8_t bank, uint16_t address);
// Non-zero while an enabled SA-1 or character-conversion interrupt is pending.
uint8_t sa1_cpu_irq_pending(Sa1 *sa1);

// The SA-1 processor's own bus, by 24-bit address.
uint8_t sa1_bus_read(Sa1 *sa1, uint32_t address);
void sa1_bus_write(Sa1 *sa1, uint32_t address, uint8_t value);

// What an observer sees before a watched instruction runs.
struct Sa1ObserverEvent {
  uint32_t address;
  uint64_t clock;
  const uint8_t *iram;
  const uint8_t *bwram;
  uint64_t iramSize;
  uint64_t bwramSize;
  uint16_t x;
};
using Sa1ObserverFn = void (*)(void *context, const Sa1ObserverEvent *event);

// Up to 4 watched 24-bit addresses; 0 (nothing changed) for more or for an
// address above $FFFFFF. A null callback clears the observer. 1 on success.
int sa1_set_observer(Sa1 *sa1, const uint32_t *addresses, uint32_t count, Sa1ObserverFn callback, void *context);
uint64_t sa1_instructions_executed(Sa1 *sa1);
uint64_t sa1_master_clock(Sa1 *sa1);
