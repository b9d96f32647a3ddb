/*
 * Builds the 54-byte BMP header, with its 40-byte info header, and writes 32-bit images as
 * top-down BMPs one row at a time from a buffer whose rows are pitch bytes apart.
 */
#include "host/bmp_file.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/le_bytes.h"
#include "platform/platform.h"

void bmp_header(uint8_t out[kBmpHeaderSize], int32_t width, int32_t height, uint16_t bits) {
  // Rows carry no padding, and the height's magnitude is used so top-down images get the same
  // size. For example, 256×224 at 32 bits gives 229376 bytes.
  const uint32_t image_size = uint32_t(width) * uint32_t(std::abs(height)) * (bits / 8u);
  out[0] = 'B';
  out[1] = 'M';
  le_put<uint32_t>(out + 2, kBmpHeaderSize + image_size);
  le_put<uint32_t>(out + 6, 0);
  le_put<uint32_t>(out + 10, kBmpHeaderSize);
  le_put<uint32_t>(out + 14, 40);
  le_put<int32_t>(out + 18, width);
  le_put<int32_t>(out + 22, height);
  le_put<uint16_t>(out + 26, 1);
  le_put<uint16_t>(out + 28, bits);
  le_put<uint32_t>(out + 30, 0);
  le_put<uint32_t>(out + 34, image_size);
  // Zeroes the resolution and colour-count fields from offset 38 up to 54.
  for (int at = 38; at < kBmpHeaderSize; at += 4) le_put<uint32_t>(out + at, 0);
}

bool bmp_write_top_down(const char *path, const uint32_t *pixels, size_t pitch, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(platform_open_output_file(path, "wb"), &std::fclose);
  if (!file) return false;
  uint8_t header[kBmpHeaderSize];
  // The negative height stores the rows top-down, so the buffer's first row comes first in the
  // file.
  bmp_header(header, width, -height, 32);
  bool ok = std::fwrite(header, 1, sizeof header, file.get()) == sizeof header;
  const auto *row = reinterpret_cast<const uint8_t *>(pixels);
  for (int y = 0; ok && y < height; ++y, row += pitch)
    ok = std::fwrite(row, 4, size_t(width), file.get()) == size_t(width);
  // The pointer is released before closing, so fclose runs once and a failure in its final flush
  // also returns false.
  return std::fclose(file.release()) == 0 && ok;
}
