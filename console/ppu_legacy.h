// Legacy line renderer: draws a visible line pixel by pixel, walking the
// console's layer priority order of the background mode for each column and
// taking the first opaque pixel, separately for the main and the sub screen,
// then applying windows, colour math and brightness. It also draws what the
// segment renderer leaves aside: direct colour, the hires modes 5 and 6 and
// mode 7's EXTBG layer. Sprites come from obj_line, filled beforehand.
#pragma once

#include <cstdint>

#include "console/ppu.h"

// Layer numbers ppu_resolve_pixel reports besides the backgrounds 0-3.
constexpr int kPpuLegacySprite = 4;        // sprite, palette 4-7
constexpr int kPpuLegacyBackdrop = 5;
constexpr int kPpuLegacySpriteNoMath = 6;  // sprite, palette 0-3

// Draws row line - 1 (columns -extra_left..255 + extra_right).
void ppu_draw_whole_line_legacy(Ppu *ppu, int line);
// Colour (5-bit components) and layer of the topmost opaque pixel at column
// x of the main (screen 0) or sub screen (screen 1).
int ppu_resolve_pixel(const Ppu *ppu, int x, int line, int screen, int *red, int *green, int *blue);
// BG3 tilemap entry of the offset-per-tile modes at tile (x, y) from BG3's
// scrolled origin.
uint16_t ppu_read_offset(const Ppu *ppu, int tile_x, int tile_y);
