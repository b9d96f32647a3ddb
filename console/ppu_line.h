// Line renderer driver: turns the picture unit's state into one output row
// of 32-bit pixels (R << 16 | G << 8 | B), 256 columns plus the widescreen
// columns on each side.
#pragma once

#include "console/ppu.h"

// Line 0 prepares a frame; lines 1-224 render row line - 1 into the buffer
// bound by PpuBeginDrawing. A buffer whose pitch cannot hold 256 + 2E
// columns is left untouched.
void ppu_runLine(Ppu *ppu, int line);

// Layer codes 4 and 6 are sprites (palettes 4-7 and 0-3).
inline bool ppu_is_sprite_code(int code) { return code == 4 || code == 6; }
// Colour of the pixel word at line entry `index`: a host object's own colour
// where one won the sprite pixel, else the word's colour-RAM entry.
inline uint16_t ppu_entry_colour(const Ppu *ppu, uint16_t word, int index) {
  if (ppu->extra_objects && ppu_is_sprite_code((word >> 8) & 15) && (ppu->extra_obj_color[index] & 0x8000))
    return ppu->extra_obj_color[index] & 0x7FFF;
  return ppu->cgram[word & 0xFF];
}
