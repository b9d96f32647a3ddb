// Writes 32-bit pixels (R << 16 | G << 8 | B) as an 8-bit RGB PNG.
#pragma once

#include <cstdint>
#include <string>

struct Ppu;

// `pitch` is in bytes. Returns false with a message in `error` when the file
// cannot be written or the arguments describe no picture.
bool tarvix_write_png(const std::string &path, const uint32_t *pixels, int width, int height, uint32_t pitch,
                      std::string *error);

// Writes the frame the picture unit last drew: the buffer bound with
// PpuBeginDrawing, 224 rows of 256 + 2 × extra_space pixels.
bool tarvix_write_frame_png(const std::string &path, const Ppu *ppu, std::string *error);
