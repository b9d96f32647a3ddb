// MSU-1 audio and data add-on: a process-wide model, reached by the register
// routing at $2000-$2007 while it is enabled.
#pragma once

#include <cstdint>

// True when the add-on is on and its base path is known.
bool msu1_enabled();
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
