// Tile layer drawers: put one tile-based background layer of one line into a
// pixel line, writing each opaque pixel where its word is in front of what
// the line holds. Six members differ in depth, tile size, mosaic,
// offset-per-tile and the widescreen features they honour.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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
// With mosaic, each block takes the pixel its first column has on the
// block's first line.
void PpuDrawBackground_4bpp_opt(Ppu *ppu, int line, int sub, int layer, uint16_t high, uint16_t low, int mosaic);

// Shared with the other line stages.

// Word address of the tilemap entry at layer position (h, v), both 0..1023,
// for tiles of 8 (shift 3) or 16 (shift 4) pixels.
uint32_t ppu_tilemap_address(uint8_t bgsc, uint32_t h, uint32_t v, int shift);
// The same for tiles whose width and height differ (the hires modes' 16-pixel
// wide tiles).
uint32_t ppu_tilemap_address_sized(uint8_t bgsc, uint32_t h, uint32_t v, int h_shift, int v_shift);
// Character base of a background layer, in words.
uint32_t ppu_char_base(const Ppu *ppu, int layer);
// Pixel value (0 transparent) at (cx, cy) inside the tile of `entry`,
// resolving flips and the 16x16 character rule.
int ppu_tile_pixel(const Ppu *ppu, uint32_t char_base, int bpp, bool big, uint16_t entry, int cx, int cy);
// The same for 2, 4 or 8 bits per pixel and tiles 1 << w_shift wide and
// 1 << h_shift tall (8 or 16 each).
int ppu_tile_pixel_sized(const Ppu *ppu, uint32_t char_base, int bpp, int w_shift, int h_shift, uint16_t entry, int cx,
                         int cy);
// Bit 7 - c of a plane byte moved to byte c (bit c when flipped), so four
// planes make eight pixels of one byte each in one 64-bit word.
constexpr std::array<uint64_t, 256> ppu_make_plane_bytes(bool flipped) {
  std::array<uint64_t, 256> table{};
  for (int b = 0; b < 256; ++b)
    for (int c = 0; c < 8; ++c)
      if ((b >> (flipped ? c : 7 - c)) & 1) table[size_t(b)] |= uint64_t(1) << (8 * c);
  return table;
}
inline constexpr std::array<uint64_t, 256> kPpuPlaneBytes = ppu_make_plane_bytes(false);
inline constexpr std::array<uint64_t, 256> kPpuPlaneBytesFlipped = ppu_make_plane_bytes(true);

// One character row of up to four planes (w0 planes 0-1, w1 planes 2-3) as
// eight pixels, pixel c in byte c.
inline uint64_t ppu_row_pixels(uint16_t w0, uint16_t w1, bool hflip) {
  const std::array<uint64_t, 256> &t = hflip ? kPpuPlaneBytesFlipped : kPpuPlaneBytes;
  return t[w0 & 0xFF] | t[w0 >> 8] << 1 | t[w1 & 0xFF] << 2 | t[w1 >> 8] << 3;
}

// Eight pixels at once, as decoded bytes and as pixel-line words.
typedef uint8_t PpuPixelBytes __attribute__((vector_size(8)));
typedef uint16_t PpuPixelWords __attribute__((vector_size(16)));

inline PpuPixelWords ppu_widen_row(uint64_t row_pixels) {
  PpuPixelBytes bytes;
  std::memcpy(&bytes, &row_pixels, sizeof bytes);  // little-endian: byte c is pixel c
  return __builtin_convertvector(bytes, PpuPixelWords);
}
inline PpuPixelWords ppu_load_words(const uint16_t *line) {
  PpuPixelWords words;
  std::memcpy(&words, line, sizeof words);
  return words;
}
inline void ppu_store_words(uint16_t *line, PpuPixelWords words) { std::memcpy(line, &words, sizeof words); }

// Branch-free, so whole tiles are written eight pixels at a time:
// transparent and covered pixels keep the word they have.
inline void ppu_write_tile_row(uint16_t *out, uint64_t row_pixels, uint16_t base) {
  const PpuPixelWords p = ppu_widen_row(row_pixels), current = ppu_load_words(out);
  const PpuPixelWords bases = PpuPixelWords{} + base;
  const PpuPixelWords write = (p != 0) & (current < bases);
  ppu_store_words(out, (write & (bases + p)) | (~write & current));
}

// The line a vertical mosaic block shows: blocks of (mosaic >> 4) + 1 lines
// counted from mosaic_start, the first visible line or the first line drawn
// after a $2106 write.
int ppu_mosaic_line(const Ppu *ppu, int line);

// Mosaic blocks of the span [x0, x1): fn(start, end) for each. The first
// block ends on the picture's block grid, the rest are S columns; every block
// shows the pixel at its first column. A span starting right of the picture
// has no grid block left, so it starts with a whole block.
template <typename BlockFn>
void ppu_for_each_mosaic_block(const Ppu *ppu, int x0, int x1, BlockFn fn) {
  const int size = (ppu->regs.mosaic >> 4) + 1;
  int end = ppu->mosaic_table[std::clamp(x0, 0, 255)] + size;
  if (end <= x0) end = x0 + size;
  for (int start = x0; start < x1; start = end, end += size) fn(start, std::min(end, x1));
}

// Whether `layer` is designated on the screen, with the debug mask.
bool ppu_layer_designated(const Ppu *ppu, int layer, int sub);
