#include "mods/mod_audio.h"

// Placeholder until the mod voice mixer is built: no clip can be loaded, so no
// voice is ever active and there is nothing to stop or mix.

void snes_mod_audio_stop_all() {}

void snes_mod_audio_mix(int16_t *, int, int, int) {}
