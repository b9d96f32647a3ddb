#include "host/snes_runahead.h"

void snes_runahead_set_frames(int) {}
void snes_runahead_configure() {}
int snes_runahead_frames() { return 0; }
void snes_runahead_set_capture(SnesRunaheadCapture, void *) {}
bool snes_runahead_run_frame(uint32_t) { return false; }
void snes_runahead_shutdown() {}
void snes_runahead_reset() {}
