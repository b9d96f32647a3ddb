// Cx4: created, reset, synced and saved by the cartridge; the guest bus also
// asks it for RAM pointers, bus ownership and its interrupt.
#pragma once

#include <cstdint>

#include "runtime/saveload_stream.h"

struct Cx4;

// The cartridge keeps ownership of rom and ram. Null when allocation fails.
Cx4 *cx4_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize);
// Builds the data ROM; a null path means the chip's own search. Never fails.
void cx4_load_firmware(Cx4 *cx4, const char *path);
void cx4_destroy(Cx4 *cx4);
void cx4_reset(Cx4 *cx4);
void cx4_saveload(Cx4 *cx4, SaveLoadStream *stream);
// The chip's 64-bit clock alone (8 bytes); nothing without a record.
void cx4_saveload_clock(Cx4 *cx4, SaveLoadStream *stream);
void cx4_sync(Cx4 *cx4, uint64_t masterTime);
void cx4_set_time(Cx4 *cx4, uint64_t masterTime);

// RAM at $6000-$6BFF, registers at $6C00-$6FFF and $7C00-$7FFF; 0 elsewhere.
uint8_t cx4_read(Cx4 *cx4, uint16_t address);
void cx4_write(Cx4 *cx4, uint16_t address, uint8_t value);
// Host pointer into the 3 KiB RAM for $6000-$6BFF and $7000-$7BFF, else null.
uint8_t *cx4_ram_ptr(Cx4 *cx4, uint16_t address);
bool cx4_owns_bus(Cx4 *cx4);
uint8_t cx4_read_vector_override(Cx4 *cx4, uint16_t address);
uint8_t cx4_irq_pending(Cx4 *cx4);
