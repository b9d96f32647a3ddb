// Placeholder until the MSU-1 model is built: the add-on is never enabled.
#include "coprocessors/msu1.h"

bool msu1_enabled() { return false; }
uint8_t msu1_read(uint16_t) { return 0; }
void msu1_write(uint16_t, uint8_t) {}
