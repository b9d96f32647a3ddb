// Placeholder until the DSP-1 model is built: no chip is ever created.
#include "coprocessors/dsp1.h"

Dsp1 *dsp1_create() { return nullptr; }
void dsp1_load_firmware(Dsp1 *, const char *) {}
void dsp1_destroy(Dsp1 *) {}
void dsp1_reset(Dsp1 *) {}
void dsp1_saveload(Dsp1 *, SaveLoadStream *) {}
void dsp1_sync(Dsp1 *, uint64_t) {}

uint8_t dsp1_read(Dsp1 *, uint8_t) { return 0; }
void dsp1_write(Dsp1 *, uint8_t, uint8_t) {}
void dsp1_set_time(Dsp1 *, uint64_t) {}
