#include "host/state_dump.h"

int snes_state_dump(const char *, const char *, const uint32_t *, int, int, int, uint32_t) { return -1; }
