// DSP-1: created, reset, synced and saved by the cartridge, which also routes
// its two ports.
#pragma once

#include <cstdint>

#include "base/saveload_stream.h"

struct Dsp1;

Dsp1 *dsp1_create();
// Looks for the firmware by its own rules, and beside the image when path (the
// image's) is given; without it the model runs its firmware-free fallback.
// 1 when a file was loaded; never fails for the caller.
int dsp1_load_firmware(Dsp1 *dsp, const char *path);
void dsp1_destroy(Dsp1 *dsp);
void dsp1_reset(Dsp1 *dsp);
void dsp1_saveload(Dsp1 *dsp, SaveLoadStream *stream);
void dsp1_sync(Dsp1 *dsp, uint64_t masterTime);
void dsp1_set_time(Dsp1 *dsp, uint64_t masterTime);

// Port 0 the data register, port 1 the status register (read only).
uint8_t dsp1_read(Dsp1 *dsp, uint8_t port);
void dsp1_write(Dsp1 *dsp, uint8_t port, uint8_t value);

// Tries one firmware file (8192 bytes, either byte order); 1 when it loaded.
int dsp1_load_firmware_file(Dsp1 *dsp, const char *path);

// Inspection; each gives 0 for a null record.
// Byte access to the data RAM: word (address >> 1) & $FF, high byte at odd.
uint8_t dsp1_read_data_ram(Dsp1 *dsp, uint16_t address);
void dsp1_write_data_ram(Dsp1 *dsp, uint16_t address, uint8_t value);
int dsp1_firmware_loaded(const Dsp1 *dsp);
int dsp1_hle_active(const Dsp1 *dsp);
int dsp1_hle_failed(const Dsp1 *dsp);
uint8_t dsp1_hle_failed_command(const Dsp1 *dsp);
uint64_t dsp1_instructions_executed(const Dsp1 *dsp);
uint64_t dsp1_host_reads(const Dsp1 *dsp);
uint64_t dsp1_host_writes(const Dsp1 *dsp);
uint64_t dsp1_command_count(const Dsp1 *dsp, uint8_t command);

// The once-per-process messages and the timing-trace switch (read from the
// environment on first use) start over.
void dsp1_reset_diagnostics();
