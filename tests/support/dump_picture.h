// The headless runner's dumped frame.png read back as 0xRRGGBB pixels, and
// a colour-RAM entry in the same form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <png.h>

struct DumpPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + size_t(x)]; }
};

// False when the file is missing or not a PNG.
inline bool read_dump_picture(const std::string &path, DumpPicture *out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  out->width = image.width;
  out->height = image.height;
  out->pixels.resize(size_t(image.width) * image.height);
  for (size_t i = 0; i < out->pixels.size(); ++i)
    out->pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return true;
}

// A BGR555 colour as the dump's picture shows it.
inline uint32_t cgram_rgb(uint16_t colour) {
  auto expand = [](int v) { return uint32_t(v << 3 | v >> 2); };
  return expand(colour & 31) << 16 | expand((colour >> 5) & 31) << 8 | expand((colour >> 10) & 31);
}
