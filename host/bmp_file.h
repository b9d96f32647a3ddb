// Uncompressed BMP files: the header and the 32-bit top-down form the picture
// captures and the frame dump write.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kBmpHeaderSize = 54;

// The header of a BMP whose rows hold width × bits / 8 bytes without padding;
// a negative height stores the rows top-down.
void bmp_header(uint8_t out[kBmpHeaderSize], int32_t width, int32_t height, uint16_t bits);

// A 32-bit top-down BMP of height rows pitch bytes apart, each row's pixels
// written as they are; false when it cannot be written whole.
bool bmp_write_top_down(const char *path, const uint32_t *pixels, size_t pitch, int width, int height);
