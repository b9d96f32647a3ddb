#include "console/ppu_bg.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "console/ppu_render_fixture.h"
#include "console/ppu_tiles.h"

namespace {

TEST_F(PpuMode7, IdentityMatrixShowsTheMap) {
  matrix(256, 0, 0, 256);
  for (const int extra : {0, 43}) {
    const SceneFrame f = render(extra);
    for (int row = 0; row < 224; ++row)
      for (int x = -extra; x < 256 + extra; ++x)
        ASSERT_EQ(index_at(f, x, row), map_colour(x & 1023, row + 1)) << "x " << x << " row " << row;
  }
}

TEST_F(PpuMode7, QuarterTurnShowsTheRotatedMap) {
  matrix(0, 256, -256, 0);  // screen column x, line y samples map (y, -x)
  const SceneFrame f = render();
  for (int row = 0; row < 224; ++row)
    for (int x = 0; x < 256; ++x)
      ASSERT_EQ(index_at(f, x, row), map_colour(row + 1, (-x) & 1023)) << "x " << x << " row " << row;
}

TEST_F(PpuMode7, OutsideTheMapRepeatsIsTransparentOrShowsCharacterZero) {
  matrix(256, 0, 0, 256);
  ppu->regs.m7matrix[kM7Hofs] = 1000;  // columns from 24 on fall beyond the map
  ppu->cgram[0] = 0;
  struct Case {
    uint8_t m7sel;
    int beyond;  // colour index at a column past the map's edge; -1 the repeated map
  };
  for (const Case c : {Case{0x00, -1}, Case{0x80, 0}, Case{0xC0, 0x33}}) {
    reg(0x1A, c.m7sel);
    const SceneFrame f = render();
    EXPECT_EQ(index_at(f, 10, 20), map_colour(1010, 21)) << int(c.m7sel);
    for (const int x : {24, 100, 255})
      EXPECT_EQ(index_at(f, x, 20), c.beyond < 0 ? map_colour((1000 + x) & 1023, 21) : c.beyond)
          << int(c.m7sel) << " x " << x;
  }
}

TEST_F(PpuMode7, HorizontalFlipMirrorsThePicture) {
  matrix(256, 0, 0, 256);
  reg(0x1A, 0x01);
  const SceneFrame f = render();
  for (const int x : {0, 7, 8, 100, 255}) EXPECT_EQ(index_at(f, x, 30), map_colour(255 - x, 31)) << x;
}

TEST_F(PpuMode7, SpritesMergeOverThePlaneByPriority) {
  matrix(256, 0, 0, 256);
  hide_sprites();
  reg(0x01, 0x03);  // sprite characters at $6000
  solid_char(0x6000, 4, 0, 5);
  sprite(0, 100, 50, 0, 0x00);  // priority 0: behind the plane
  sprite(1, 120, 50, 0, 0x10);  // priority 1: in front
  reg(0x2C, 0x11);
  const SceneFrame f = render();
  EXPECT_EQ(index_at(f, 103, 53), map_colour(103, 54));
  EXPECT_EQ(index_at(f, 123, 53), 133);
}

TEST_F(PpuRenderTest, ModeThreeFirstLayerUsesTheEightBitIndex) {
  identity_cgram();
  int row[8];
  for (int c = 0; c < 8; ++c) row[c] = 0x40 + 17 * c;
  for (int r = 0; r < 8; ++r) put_char_row(0x2000, 8, 1, r, row);
  fill_map(0x1000, 1024, 1 | 0x4000);  // horizontally flipped
  ppu->regs.bgsc[0] = 0x10;
  set_char_base(0, 0x2000);
  reg(0x05, 0x03);
  reg(0x2C, 0x01);
  const SceneFrame f = render();
  for (int x = 0; x < 16; ++x) EXPECT_EQ(index_at(f, x, 5), 0x40 + 17 * (7 - x % 8)) << x;
}

// The layer is drawn a character row at a time; every pixel must be the one
// the tile pixel rule gives, with 16-pixel tiles, both flips, fine scroll and
// window edges off the character grid.
TEST_F(PpuRenderTest, ModeThreeLargeTilesMatchThePixelRuleEverywhere) {
  identity_cgram();
  std::mt19937 rng(3);
  for (uint32_t i = 0x2000; i < 0x8000; ++i) ppu->vram[i] = uint16_t(rng() & rng());
  for (uint32_t i = 0; i < 0x1000; ++i) ppu->vram[0x1000 + i] = uint16_t(rng() & 0xC0FF);  // flips, characters
  ppu->regs.bgsc[0] = 0x13;  // map $1000, 64 x 64 tiles
  set_char_base(0, 0x2000);
  reg(0x05, 0x13);  // mode 3, BG1 of 16-pixel tiles
  reg(0x0D, 0x35);
  reg(0x0D, 0x01);
  reg(0x0E, 0x0B);
  reg(0x0E, 0x00);
  reg(0x26, 29);  // window 1 hides columns 29..130 of BG1
  reg(0x27, 130);
  reg(0x23, 0x02);
  reg(0x2E, 0x01);
  reg(0x2C, 0x01);
  const SceneFrame f = render();
  for (int row = 0; row < 224; row += 7) {
    const uint32_t v = uint32_t(row + 1 + 0x0B) & 1023;
    for (int x = 0; x < 256; ++x) {
      const uint32_t h = uint32_t(x + 0x135) & 1023;
      const uint16_t entry = ppu->vram[ppu_tilemap_address(0x13, h, v, 4)];
      const int expected = x >= 29 && x <= 130 ? 0 : ppu_tile_pixel(ppu, 0x2000, 8, true, entry, int(h & 15), int(v & 15));
      ASSERT_EQ(index_at(f, x, row), expected) << x << "," << row;
    }
  }
}

// Overlay captures: BG1 the 4bpp ruler in mode 1 (opaque everywhere but map
// column 6, columns 48..55), and surfaces of 344 pixels a row (picture
// column 0 at surface column 44) with 240 rows of a guard pattern, bound
// with fewer rows where a test says so.
class PpuOverlay : public PpuRenderTest {
 protected:
  static constexpr uint32_t kGuard = 0xDEADBEEF;
  static constexpr int kWidth = 344, kMargin = 44;
  std::vector<uint32_t> surface = std::vector<uint32_t>(size_t(kWidth) * 240, kGuard);

  void SetUp() override {
    PpuRenderTest::SetUp();
    identity_cgram();
    make_ruler(0, 4, 0x1000, 0x2000);
    for (int y = 0; y < 32; ++y) ppu->vram[0x1000 + 32 * y + 6] = 70;  // an empty character
    reg(0x05, 0x01);
    reg(0x2C, 0x01);
  }
  uint32_t surface_at(int x, int row) const { return surface[size_t(row) * kWidth + size_t(kMargin + x)]; }
  static int bg1(int x) { return x >= 48 && x < 56 ? 0 : ruler_index(4, x); }
  static uint32_t captured(int index) { return index ? 0xFF000000u | rgb_of(uint16_t(index)) : 0u; }
};

TEST_F(PpuOverlay, CaptureTakesTheLayerOutOfItsRectangleAndWritesTheSurface) {
  for (const uint8_t mode : {1, 0}) {
    ASSERT_TRUE(PpuBindOverlaySurface(ppu, 0, surface.data(), kWidth * 4, 224));
    ASSERT_TRUE(PpuSetOverlayCapture(ppu, 0, 40, 10, 60, 10, mode));  // columns 40..99, rows 10..19
    const SceneFrame f = render();
    for (const int row : {9, 10, 19, 20}) {
      EXPECT_EQ(surface_at(-kMargin, row), 0u) << "the rest of a bound row is cleared";
      for (const int x : {0, 39, 40, 50, 99, 100, 255}) {
        const bool inside = row >= 10 && row < 20 && x >= 40 && x < 100;
        EXPECT_EQ(index_at(f, x, row), inside && mode ? 0 : bg1(x)) << "mode " << int(mode) << " x " << x << " row " << row;
        EXPECT_EQ(surface_at(x, row), inside ? captured(bg1(x)) : 0u) << "mode " << int(mode) << " x " << x << " row " << row;
      }
    }
    EXPECT_EQ(surface[size_t(224) * kWidth], kGuard) << "rows past the binding stay untouched";
  }
}

TEST_F(PpuOverlay, RowsBeyondTheBoundSurfaceAreRefused) {
  ASSERT_TRUE(PpuBindOverlaySurface(ppu, 0, surface.data(), kWidth * 4, 12));
  ASSERT_TRUE(PpuSetOverlayCapture(ppu, 0, 40, 10, 60, 10, 1));
  const SceneFrame f = render();
  EXPECT_EQ(surface_at(60, 11), captured(bg1(60)));
  EXPECT_EQ(index_at(f, 60, 11), 0);
  for (int row = 12; row < 240; ++row)
    for (int x = -kMargin; x < kWidth - kMargin; ++x) ASSERT_EQ(surface_at(x, row), kGuard) << x << " row " << row;
  EXPECT_EQ(index_at(f, 60, 12), bg1(60)) << "a row the surface cannot take keeps the layer in the picture";
}

TEST_F(PpuOverlay, CaptureOfALineOutsideThePictureWritesNothing) {
  render();  // brightness tables
  ASSERT_TRUE(PpuBindOverlaySurface(ppu, 0, surface.data(), kWidth * 4, 240));
  ASSERT_TRUE(PpuSetOverlayCapture(ppu, 0, -272, 0, 800, 240, 0));
  std::fill(std::begin(ppu->overlay_plane[0]), std::end(ppu->overlay_plane[0]), uint16_t(0x8001));
  for (const int line : {-1, 0, 225, 239, 240}) PpuWriteOverlayRenderLine(ppu, 0, line);
  EXPECT_EQ(std::count(surface.begin(), surface.end(), kGuard), ptrdiff_t(surface.size()));
  PpuWriteOverlayRenderLine(ppu, 0, 224);
  EXPECT_EQ(surface_at(-kMargin, 223), captured(1));
  EXPECT_EQ(surface_at(kWidth - kMargin - 1, 223), captured(1));
}

TEST_F(PpuOverlay, SpriteCaptureTakesTheSpritesPixelsInsideItsRectangle) {
  hide_sprites();
  reg(0x01, 0x03);  // sprite characters at $6000
  solid_char(0x6000, 4, 0, 5);
  sprite(0, 100, 50, 0, 0x00);  // columns 100..107, rows 50..57, colour 133
  reg(0x2C, 0x10);
  ASSERT_TRUE(PpuBindOverlaySurface(ppu, 4, surface.data(), kWidth * 4, 224));
  ASSERT_TRUE(PpuSetOverlayCapture(ppu, 4, 104, 0, 20, 224, 1));
  const SceneFrame f = render();
  EXPECT_EQ(index_at(f, 103, 53), 133);
  EXPECT_EQ(surface_at(103, 53), 0u);
  EXPECT_EQ(index_at(f, 104, 53), 0);
  EXPECT_EQ(surface_at(104, 53), captured(133));
  EXPECT_EQ(surface_at(107, 57), captured(133));
  EXPECT_EQ(surface_at(108, 53), 0u);
}

}  // namespace
