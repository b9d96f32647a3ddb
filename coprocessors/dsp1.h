// DSP-1: created, reset, synced and saved by the cartridge, which also routes
// its two ports.
#pragma once

#include <cstdint>

#include "runtime/saveload_stream.h"

struct Dsp1;

Dsp1 *dsp1_create();
// Looks for the firmware by its own rules (null path); without it the model
// runs its firmware-free fallback. Never fails.
void dsp1_load_firmware(Dsp1 *dsp, const char *path);
void dsp1_destroy(Dsp1 *dsp);
void dsp1_reset(Dsp1 *dsp);
void dsp1_saveload(Dsp1 *dsp, SaveLoadStream *stream);
void dsp1_sync(Dsp1 *dsp, uint64_t masterTime);
void dsp1_set_time(Dsp1 *dsp, uint64_t masterTime);

// Port 0 the data register, port 1 the status register (read only).
uint8_t dsp1_read(Dsp1 *dsp, uint8_t port);
void dsp1_write(Dsp1 *dsp, uint8_t port, uint8_t value);
