// The console's planar tile format, worked out independently of the SA-1's
// character conversion: a tile of b bits per pixel is 8 x b bytes, rows of
// plane pairs interleaved (planes 0 and 1 at 2y and 2y + 1, planes 2 and 3
// at 16 + 2y and 17 + 2y, and so on).
#pragma once

#include <cstdint>
#include <vector>

namespace sa1test {

// pixel(x, y) gives the tile's pixels.
template <class PixelFn>
std::vector<uint8_t> planarTile(int bitsPerPixel, PixelFn pixel) {
  std::vector<uint8_t> tile(8 * bitsPerPixel);
  for (int y = 0; y < 8; ++y)
    for (int plane = 0; plane < bitsPerPixel; ++plane)
      for (int x = 0; x < 8; ++x)
        if (pixel(x, y) >> plane & 1) tile[(plane / 2) * 16 + 2 * y + (plane & 1)] |= uint8_t(0x80 >> x);
  return tile;
}

// A packed bitmap of 8 << widthCode pixels per line: pixel (x, y) of
// bitsPerPixel bits, counted from bit 0 of each line's bytes upward.
inline uint8_t packedPixel(const uint8_t *bitmap, int widthCode, int bitsPerPixel, int x, int y) {
  const int lineBytes = (8 << widthCode) * bitsPerPixel / 8;
  const int bit = x * bitsPerPixel;
  return uint8_t(bitmap[y * lineBytes + bit / 8] >> (bit % 8) & ((1 << bitsPerPixel) - 1));
}

}  // namespace sa1test
