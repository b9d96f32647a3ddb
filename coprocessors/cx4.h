// Cx4: created, reset, synced and saved by the cartridge; the guest bus also
// asks it for RAM pointers, bus ownership and its interrupt. The chip runs its
// program from two cache pages loaded over the cartridge bus, in 20 MHz cycles
// converted exactly from the master clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/saveload_stream.h"

struct Cx4;

// The cartridge keeps ownership of rom and ram. Null when allocation fails.
Cx4 *cx4_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize);
// Builds the data ROM, then cross-checks it against the first data-ROM file
// found (imagePath may be null). 1, or 0 only without a record.
int cx4_load_firmware(Cx4 *cx4, const char *imagePath);
void cx4_destroy(Cx4 *cx4);
// Keeps the data ROM, the run ring and the diagnostics.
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
// A DMA, a cache-page load or a bus access of the chip's program is under way.
bool cx4_owns_bus(Cx4 *cx4);
// What the main CPU reads at $FFC0-$FFFF while the chip owns the bus.
uint8_t cx4_read_vector_override(Cx4 *cx4, uint16_t address);
uint8_t cx4_irq_pending(Cx4 *cx4);
void cx4_irq_acknowledge(Cx4 *cx4);

// The register space at offset & $3FF of the window ($7F40 is offset $340).
uint8_t cx4_io_read(Cx4 *cx4, uint16_t offset);
void cx4_io_write(Cx4 *cx4, uint16_t offset, uint8_t value);

// The chip's side of the cartridge bus, by 24-bit address.
uint8_t cx4_bus_read(Cx4 *cx4, uint32_t address);
void cx4_bus_write(Cx4 *cx4, uint32_t address, uint8_t value);
// Makes the page the program page selects present: 1, or 0 when both cache
// pages are locked against it.
int cx4_cache(Cx4 *cx4);
// The processor's register file by 7-bit number.
uint32_t cx4_read_register(Cx4 *cx4, uint8_t number);
void cx4_write_register(Cx4 *cx4, uint8_t number, uint32_t value);

// Data ROM: the closed forms alone (null accepted), and the cross-check
// against one file: 1 when the file was used, 0 when it could not be opened
// or has the wrong size.
void cx4_synthesize_data_rom(Cx4 *cx4);
int cx4_verify_against_file(Cx4 *cx4, const char *path);

// One program start as the run ring keeps it.
struct Cx4RunEntry {
  uint32_t sequence;
  uint16_t programPage;
  uint8_t pcStart;
  uint8_t spare;
  uint32_t programRomBase;
};

// Diagnostics: they survive resets and are not saved.
bool cx4_firmware_loaded(Cx4 *cx4);
bool cx4_locked(Cx4 *cx4);
uint32_t cx4_run_ring_count(Cx4 *cx4);
// Copies the newest min(count, 4096, starts) entries, oldest first.
size_t cx4_run_ring_copy(Cx4 *cx4, Cx4RunEntry *out, size_t count);
uint64_t cx4_instructions_executed(Cx4 *cx4);
uint32_t cx4_rdrom_hits(Cx4 *cx4);
// Reads of data-ROM entries 256k to 256k + 255 (k 0-3).
uint32_t cx4_rdrom_block_hits(Cx4 *cx4, int block);
uint32_t cx4_rdrom_distinct(Cx4 *cx4);
// Lowest and highest entry read; 0 and 0 before any read. Either may be null.
void cx4_rdrom_index_range(Cx4 *cx4, uint32_t *lowest, uint32_t *highest);

// Once-per-process warnings; tests put them back.
void cx4_reset_warnings();
