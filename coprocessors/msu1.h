// The MSU-1 add-on: a data file and 44.1 kHz stereo tracks a game pack may
// supply beside the cartridge image, reached through $2000-$2007.
#pragma once

#include <cstddef>
#include <cstdint>

// Clears the model (closing its files, resetting the mixer) and reads the
// switch that turns the add-on on.
void msu1_init();
// Gives the cartridge image path, the base of the pack's file names when the
// switch asked for it.
void msu1_set_rom_path(const char *image_path);
// True when the add-on is on and its base is known.
bool msu1_enabled();

// Register file at $2000-$2007 (only the low three address bits count).
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);

// Adds the playing track into a block of interleaved stereo frames at the
// runtime's output rate. Runs on the audio thread with the audio lock held.
void msu1_mix(int16_t *out, int frames);

// Maps a track number to its file path (into out, size bytes, NUL-ended);
// false when there is none. Without one the path is "<base>-<track>.pcm".
using Msu1TrackResolver = bool (*)(void *context, const char *base, uint16_t track, char *out, size_t size);
void msu1_set_track_resolver(Msu1TrackResolver resolver, void *context);
