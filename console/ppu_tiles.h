// Tile layer drawers: put one tile-based background layer of one line into a
// pixel line, writing each opaque pixel where its word is in front of what
// the line holds. Six members differ in depth, tile size, mosaic,
// offset-per-tile and the widescreen features they honour.
#pragma once

#include <cstdint>

#include "console/ppu.h"

// `dst` is an 800-entry pixel line (entry X + 272 for column X); `line` is
// 1-based; `sub` selects the sub screen's designation and window registers.
void PpuDrawBackground_4bpp(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low);
void PpuDrawBackground_2bpp(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low);
void PpuDrawBackground_4bpp_mosaic(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low);
void PpuDrawBackground_2bpp_mosaic(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low);
void PpuDrawBackgroundBig(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, int bpp, uint16_t high, uint16_t low,
                          int mosaic);
// Mode 2: offset-per-tile from BG3's map; draws into the screen's own line.
void PpuDrawBackground_4bpp_opt(Ppu *ppu, int line, int sub, int layer, uint16_t high, uint16_t low);

// Shared with the other line stages.

// Word address of the tilemap entry at layer position (h, v), both 0..1023,
// for tiles of 8 (shift 3) or 16 (shift 4) pixels.
uint32_t ppu_tilemap_address(uint8_t bgsc, uint32_t h, uint32_t v, int shift);
// Character base of a background layer, in words.
uint32_t ppu_char_base(const Ppu *ppu, int layer);
// Pixel value (0 transparent) at (cx, cy) inside the tile of `entry`,
// resolving flips and the 16x16 character rule.
int ppu_tile_pixel(const Ppu *ppu, uint32_t char_base, int bpp, bool big, uint16_t entry, int cx, int cy);
// Whether `layer` is designated on the screen, with the debug mask.
bool ppu_layer_designated(const Ppu *ppu, int layer, int sub);
