// Line renderer driver: turns the picture unit's state into one output row
// of 32-bit pixels (R << 16 | G << 8 | B), 256 columns plus the widescreen
// columns on each side.
#pragma once

#include "console/ppu.h"

// Line 0 prepares a frame; lines 1-224 render row line - 1 into the buffer
// bound by PpuBeginDrawing. A buffer whose pitch cannot hold 256 + 2E
// columns is left untouched.
void ppu_runLine(Ppu *ppu, int line);
// Row line - 1 of the bound buffer, or null when there is none or its pitch
// cannot hold 256 + 2E columns.
uint32_t *ppu_output_row(const Ppu *ppu, int line);
