#include "console/ppu_m7hd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "console/ppu_render_fixture.h"

namespace {

// The mode-7 scene of PpuMode7 with an HD surface of the given width, scale
// and 224 lines, pre-filled with a guard pattern.
class PpuMode7HdTest : public PpuMode7 {
 protected:
  std::vector<uint32_t> hd;
  int width = 256, scale = 1;

  void bind(int surface_width, int f) {
    width = surface_width;
    scale = f;
    hd.assign(size_t(width) * size_t(f) * 224 * size_t(f), 0xDEADBEEF);
    ASSERT_TRUE(PpuBindMode7HdSurface(ppu, hd.data(), hd.size() * 4, uint64_t(width) * uint64_t(f) * 4, uint32_t(width),
                                      224, uint32_t(f)));
  }
  uint32_t hd_at(int column, int row) const { return hd[size_t(row) * size_t(width * scale) + size_t(column)]; }
  // Every surface pixel equals the output pixel it covers.
  void expect_nearest_upscale(const SceneFrame &f, const char *what) {
    ASSERT_EQ(f.width, width) << what;
    for (int row = 0; row < 224 * scale; ++row)
      for (int c = 0; c < width * scale; ++c)
        ASSERT_EQ(hd_at(c, row), f.pixels[size_t(row / scale) * size_t(width) + size_t(c / scale)])
            << what << ": column " << c << " row " << row;
  }
  void sprite_and_colour_math() {
    hide_sprites();
    reg(0x01, 0x03);  // sprite characters at $6000
    solid_char(0x6000, 4, 0, 5);
    sprite(0, 100, 50, 0, 0x10);
    sprite(1, 250, 80, 0, 0x30, true);
    reg(0x2C, 0x11);
    reg(0x31, 0x41);  // half add of the fixed colour on BG1
    ppu->regs.fixed_color = 0x1CE7;
  }
};

TEST_F(PpuMode7HdTest, ScaleTwoWithTheIdentityMatrixIsANearestUpscale) {
  matrix(256, 0, 0, 256);
  sprite_and_colour_math();
  for (const int extra : {0, 43}) {
    bind(256 + 2 * extra, 2);
    expect_nearest_upscale(render(extra), extra ? "43 extra columns" : "no extra columns");
  }
}

TEST_F(PpuMode7HdTest, ScaleOneAndEveryLineTheHdRenderDoesNotTakeAreCopies) {
  matrix(222, 128, -128, 222);
  sprite_and_colour_math();
  struct Case {
    const char *name;
    int scale;
    std::function<void()> set;
  };
  const std::vector<Case> cases = {
      {"scale 1", 1, [] {}},
      {"mode 1", 3, [this] { reg(0x05, 0x01); }},
      {"forced blank", 2, [this] { reg(0x00, 0x8F); }},
      {"mosaic", 4, [this] { reg(0x06, 0x31); }},
      {"direct colour", 2, [this] { reg(0x30, 0x01); }},
      {"overlay capture", 2,
       [this] {
         static uint32_t overlay[256 * 224];
         ASSERT_TRUE(PpuBindOverlaySurface(ppu, 0, overlay, 1024, 224));
         ASSERT_TRUE(PpuSetOverlayCapture(ppu, 0, 0, 0, 10, 224, 0));
       }},
  };
  for (const Case &c : cases) {
    SetUp();
    matrix(222, 128, -128, 222);
    sprite_and_colour_math();
    c.set();
    bind(342, c.scale);
    expect_nearest_upscale(render(43), c.name);
    PpuClearOverlayBindings(ppu);
  }
}

TEST_F(PpuMode7HdTest, AWidthThatDoesNotMatchTheLineGivesZeroRows) {
  matrix(256, 0, 0, 256);
  bind(342, 2);
  render(0);
  EXPECT_EQ(std::count(hd.begin(), hd.end(), 0u), ptrdiff_t(hd.size()));
}

// Each 4 x 4 block of a rotated plane at scale 4, averaged, matches the 1x
// picture within one level wherever the pixel's footprint on the map, widened
// by a texel, lies inside one 8 x 8 cell (the scene's colour changes only at
// cell edges); near edges the blocks mix colours.
TEST_F(PpuMode7HdTest, ScaleFourRotationBoxDownsamplesToTheOneTimesPicture) {
  const int a = 222, b = 128, c = -128, d = 222;  // about 30 degrees
  matrix(a, b, c, d);
  bind(256, 4);
  const SceneFrame f = render(0);
  int compared = 0, mixed = 0;
  for (int row = 0; row < 224; ++row)
    for (int x = 0; x < 256; ++x) {
      double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
      for (const int u : {0, 1})
        for (const int v : {0, 1}) {
          const double px = (a * (x + u) + b * (row + 1 + v)) / 256.0, py = (c * (x + u) + d * (row + 1 + v)) / 256.0;
          lo[0] = std::min(lo[0], px), hi[0] = std::max(hi[0], px);
          lo[1] = std::min(lo[1], py), hi[1] = std::max(hi[1], py);
        }
      int sum[3] = {0, 0, 0};
      bool uniform = true;
      for (int s = 0; s < 16; ++s) {
        const uint32_t p = hd_at(x * 4 + s % 4, row * 4 + s / 4);
        uniform = uniform && p == hd_at(x * 4, row * 4);
        for (int k = 0; k < 3; ++k) sum[k] += int(p >> (8 * k)) & 0xFF;
      }
      mixed += !uniform;
      const bool inside_cell = std::floor((lo[0] - 1) / 8) == std::floor((hi[0] + 1) / 8) &&
                               std::floor((lo[1] - 1) / 8) == std::floor((hi[1] + 1) / 8);
      if (!inside_cell) continue;
      ++compared;
      const uint32_t one = f.pixels[size_t(row) * 256 + size_t(x)];
      for (int k = 0; k < 3; ++k)
        ASSERT_LE(std::abs(sum[k] / 16 - int(one >> (8 * k) & 0xFF)), 1) << "x " << x << " row " << row;
    }
  EXPECT_GT(compared, 15000);
  EXPECT_GT(mixed, 1000) << "cell edges are sampled finer than the picture's pixels";
}

}  // namespace
