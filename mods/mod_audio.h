// PCM voices that mods play on top of the console's sound.
#pragma once

#include <cstdint>

// Silences every voice; console resets, the start-up reset and state loads call it.
void snes_mod_audio_stop_all();

// Adds the active voices into an interleaved block of `frames` frames of
// `channels` (1 or 2) samples at `rate` Hz, saturating each sum. Runs on the
// audio thread with the audio lock held.
void snes_mod_audio_mix(int16_t *out, int frames, int rate, int channels);
