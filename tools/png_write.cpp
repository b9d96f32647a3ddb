#include "tools/png_write.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "console/ppu.h"
#include "platform/platform.h"
#include "base/util.h"

namespace {

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};

void png_error_to_jump(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }

}  // namespace

bool tarvix_write_png(const std::string &path, const uint32_t *pixels, int width, int height, uint32_t pitch,
                      std::string *error) {
  auto fail = [&](const std::string &message) {
    if (error) *error = message;
    return false;
  };
  if (!pixels || width <= 0 || height <= 0 || pitch < uint32_t(width) * 4) return fail("no picture to write");
  std::unique_ptr<FILE, FileCloser> file(platform_open_output_file(path.c_str(), "wb"));
  if (!file) {
    const int error = platform_last_error();
    return fail("cannot open " + path + " for writing: " + FileFailureText(path.c_str(), error));
  }

  // Rows are converted before libpng runs, so nothing with a destructor
  // lives across its error jump.
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint32_t *src = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + size_t(y) * pitch);
    uint8_t *dst = rgb.data() + size_t(y) * size_t(width) * 3;
    for (int x = 0; x < width; ++x) {
      dst[3 * x] = uint8_t(src[x] >> 16);
      dst[3 * x + 1] = uint8_t(src[x] >> 8);
      dst[3 * x + 2] = uint8_t(src[x]);
    }
    rows[size_t(y)] = dst;
  }

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_to_jump, nullptr);
  if (!png) return fail("out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail("cannot write " + path);
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(file.get()) != 0) return fail("cannot write " + path);
  return true;
}

bool tarvix_write_frame_png(const std::string &path, const Ppu *ppu, std::string *error) {
  if (!ppu || !ppu->pixels) {
    if (error) *error = "no frame has been drawn";
    return false;
  }
  const int width = 256 + 2 * (ppu->extra_space < 272 ? ppu->extra_space : 272);
  return tarvix_write_png(path, ppu->pixels, width, 224, ppu->pitch, error);
}
