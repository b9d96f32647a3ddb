#include "coprocessors/msu1.h"

// Placeholder until the MSU-1 model is built: the add-on stays off, reads give
// 0, writes are dropped and no track ever plays.

void msu1_init() {}

void msu1_set_rom_path(const char *) {}

bool msu1_enabled() { return false; }

uint8_t msu1_read(uint16_t) { return 0; }

void msu1_write(uint16_t, uint8_t) {}

void msu1_mix(int16_t *, int) {}
