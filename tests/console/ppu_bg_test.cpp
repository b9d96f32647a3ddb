#include "console/ppu_bg.h"

#include <gtest/gtest.h>

#include "console/ppu_render_fixture.h"

namespace {

// Mode 7: a 128 x 128 map of tiles (low bytes of words 0-16383) and 256
// characters of 8 x 8 pixels (high bytes). Map tile (tx, ty) is
// (3 tx + ty) mod 4 + 1, and character n is a solid colour 16 n + 1, so a
// picture that is mirrored instead of rotated is told apart.
class PpuMode7 : public PpuRenderTest {
 protected:
  static int map_tile(int tx, int ty) { return (3 * tx + ty) % 4 + 1; }
  static int map_colour(int mx, int my) { return 16 * map_tile((mx >> 3) & 127, (my >> 3) & 127) + 1; }

  void SetUp() override {
    PpuRenderTest::SetUp();
    identity_cgram();
    for (uint32_t i = 0; i < 0x4000; ++i) {
      const uint32_t character = i / 64;
      const int pixel = character >= 1 && character <= 4 ? int(16 * character + 1) : character == 0 ? 0x33 : 0;
      ppu->vram[i] = uint16_t(pixel << 8 | map_tile(int(i % 128), int(i / 128)));
    }
    reg(0x05, 0x07);
    reg(0x2C, 0x01);
  }
  void matrix(int a, int b, int c, int d) {
    ppu->regs.m7matrix[kM7A] = int16_t(a);
    ppu->regs.m7matrix[kM7B] = int16_t(b);
    ppu->regs.m7matrix[kM7C] = int16_t(c);
    ppu->regs.m7matrix[kM7D] = int16_t(d);
  }
};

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

TEST_F(PpuMode7, ModeFiveDrawsTheModeSevenPicture) {
  matrix(256, 0, 0, 256);
  reg(0x05, 0x05);
  EXPECT_EQ(index_at(render(), 40, 40), map_colour(40, 41));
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

}  // namespace
