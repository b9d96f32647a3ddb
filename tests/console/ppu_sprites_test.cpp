#include "console/ppu_sprites.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "console/ppu_line.h"
#include "console/ppu_render_fixture.h"

namespace {

class PpuSpriteMerge : public PpuRenderTest {
 protected:
  // obj_line holds a sprite word on every column of the widest line.
  void fill_obj_line() {
    std::fill(std::begin(ppu->obj_line), std::end(ppu->obj_line), uint16_t(0xE685));
    std::fill(std::begin(ppu->bg_line_main), std::end(ppu->bg_line_main), uint16_t(0x0500));
    ppu->line_has_objects = 1;
    reg(0x2C, 0x10);
  }
  bool shown(int x) const { return ppu->bg_line_main[kPpuLineOrigin + x] == 0xE685; }
};

TEST_F(PpuSpriteMerge, NothingWithoutSpritesOnTheLineEvenInCopyMode) {
  fill_obj_line();
  ppu->line_has_objects = 0;
  PpuDrawSprites(ppu, 10, 0, 1);
  for (uint16_t w : ppu->bg_line_main) ASSERT_EQ(w, 0x0500);
}

TEST_F(PpuSpriteMerge, SpriteWindowOverTheWholePictureHidesTheWidenedLine) {
  PpuSetExtraSpace(ppu, 43);
  fill_obj_line();
  reg(0x2E, 0x10);
  reg(0x25, 0x02);
  reg(0x26, 0);
  reg(0x27, 255);
  PpuDrawSprites(ppu, 10, 0, 1);
  for (int x = -272; x < 528; ++x) ASSERT_FALSE(shown(x)) << x;
}

TEST_F(PpuSpriteMerge, CopyWritesBackdropWordsAndMergeKeepsTheLarger) {
  fill_obj_line();
  ppu->obj_line[kPpuLineOrigin + 5] = 0x0500;
  ppu->bg_line_main[kPpuLineOrigin + 5] = 0x8001;
  PpuDrawSprites(ppu, 10, 0, 1);
  EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin + 5], 0x0500);
  ppu->bg_line_main[kPpuLineOrigin + 5] = 0x8001;
  ppu->bg_line_main[kPpuLineOrigin + 6] = 0xF001;
  PpuDrawSprites(ppu, 10, 0, 0);
  EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin + 5], 0x8001);
  EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin + 6], 0xF001);
  EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin + 7], 0xE685);
}

TEST_F(PpuSpriteMerge, AlwaysVisibleHudWidensTheSpriteAreaOnHudLines) {
  PpuSetExtraSpace(ppu, 43);
  PpuSetExtraSideSpace(ppu, 20, 43, 0);
  PpuSetWidescreenHudAlwaysVisible(ppu, true);
  PpuSetWsHudOamBand(ppu, 24, 64, 192);
  PpuSetWsHudOamShift(ppu, 4);
  fill_obj_line();
  PpuDrawSprites(ppu, 10, 0, 1);
  EXPECT_TRUE(shown(-43));
  EXPECT_TRUE(shown(-21));
  EXPECT_FALSE(shown(-44));
  std::fill(std::begin(ppu->bg_line_main), std::end(ppu->bg_line_main), uint16_t(0x0500));
  PpuDrawSprites(ppu, 30, 0, 1);
  EXPECT_FALSE(shown(-21));
  EXPECT_TRUE(shown(-20));
  EXPECT_TRUE(shown(298));
}

TEST_F(PpuRenderTest, ExtraObjectSitsBetweenSpritesByOrder) {
  identity_cgram();
  hide_sprites();
  solid_char(0, 4, 0, 5);
  sprite(5, 100, 50, 0, 0x02);  // palette 1
  sprite(6, 110, 50, 0, 0x04);  // palette 2
  reg(0x2C, 0x10);
  uint16_t pixels[20 * 8];
  std::fill(std::begin(pixels), std::end(pixels), uint16_t(0x8000 | 0x001F));
  const ExtraObject object{96, 50, 20, 8, 20, 0, 0, 5, 1, pixels};
  PpuSetExtraObjects(ppu, &object, 1);
  const SceneFrame f = render();
  EXPECT_EQ(at(f, 102, 52), rgb_of(ppu->cgram[149]));  // sprite 5 in front
  EXPECT_EQ(at(f, 112, 52), rgb_of(0x001F));           // over sprite 6
  EXPECT_EQ(at(f, 97, 52), rgb_of(0x001F));
  PpuSetExtraObjects(ppu, nullptr, 5);
  EXPECT_EQ(ppu->extra_object_count, 0);
}

TEST_F(PpuRenderTest, HiddenExtraObjectsPlaceNothing) {
  uint16_t pixel = 0x8001;
  uint16_t entries[kPpuLineEntries], colours[kPpuLineEntries];
  uint64_t depths[kPpuLineEntries];
  std::fill(std::begin(depths), std::end(depths), ~uint64_t(0));
  const ExtraObject hidden[] = {
      {0, 0, 1, 1, 1, 0, 0, -1, 1, &pixel},   // negative order
      {0, 0, 1, 1, 1, 0, 0, 0, 0, &pixel},    // depth 0
      {0, 0, 1, 1, 1, 4, 0, 0, 1, &pixel},    // priority 4
      {0, 0, 2, 1, 1, 0, 0, 0, 1, &pixel},    // stride below width
      {-300, 0, 1, 1, 1, 0, 0, 0, 1, &pixel},  // left of every column
      {0, 0, 1, 1, 1, 0, 0, 0, 1, nullptr},
  };
  EXPECT_EQ(PpuComposeExtraObjects(hidden, 6, 0, -272, 800, 0, entries, colours, depths), 0);
}

// Sizes 6 and 7 are taller than wide (16x32 small; 32x64 and 32x32 large).
// Each tile row of the characters has its own colour, so the rows show where
// a sprite's height ends, a flipped sprite shows them bottom up, and one at
// Y 240 wraps onto the top lines by its own height.
TEST_F(PpuRenderTest, SpriteSizesSixAndSevenAreTallerThanWide) {
  struct Case {
    uint8_t size;  // OBSEL bits 5-7
    bool large;
    int width, height;
  };
  const Case cases[] = {
      {6, false, 16, 32}, {6, true, 32, 64}, {7, false, 16, 32}, {7, true, 32, 32}, {5, true, 64, 64},
  };
  identity_cgram();
  for (int k = 0; k < 256; ++k) solid_char(0, 4, k, ((k >> 4) & 7) + 1);  // tile row t: colour 129 + t
  reg(0x2C, 0x10);
  for (const Case &c : cases) {
    for (const bool vflip : {false, true}) {
      for (int s = 0; s < 128; ++s) sprite(s, 0, 224, 0, 0x00);  // below the picture, whatever the size
      reg(0x01, uint8_t(c.size << 5));
      sprite(0, 40, 50, 0, vflip ? 0x80 : 0x00, c.large);
      sprite(1, 120, 240, 0, 0x00, c.large);
      const SceneFrame f = render();
      for (int row = 0; row < 224; ++row) {
        for (int x = 0; x < 256; ++x) {
          int want = 0;
          const int r0 = row - 50, r1 = row + 16;
          if (x >= 40 && x < 40 + c.width && r0 >= 0 && r0 < c.height)
            want = 129 + ((vflip ? c.height - 1 - r0 : r0) >> 3);
          if (x >= 120 && x < 120 + c.width && r1 < c.height) want = 129 + (r1 >> 3);
          ASSERT_EQ(index_at(f, x, row), want) << "size " << int(c.size) << (c.large ? " large" : " small")
                                               << (vflip ? " flipped" : "") << " at " << x << ", " << row;
        }
      }
    }
  }
}

TEST_F(PpuRenderTest, SmoothlyMovingSpriteIsHeldForFourFrames) {
  hide_sprites();
  // Each frame draws line 0 first and line 224 last.
  auto frame = [&] {
    ppu_update_oam_history(ppu, 0);
    ppu_update_oam_history(ppu, 224);
  };
  sprite(0, 10, 50, 0, 0);
  frame();
  EXPECT_EQ(ppu->oam_history.hold[0], 0);
  sprite(0, 14, 50, 0, 0);
  frame();
  EXPECT_EQ(ppu->oam_history.hold[0], 4);
  ppu_update_oam_history(ppu, 0);  // standing still
  EXPECT_EQ(ppu->oam_history.hold[0], 3);
  sprite(0, 40, 50, 0, 0);  // moved within a frame: seen only at the next frame's start
  ppu_update_oam_history(ppu, 100);
  EXPECT_EQ(ppu->oam_history.last_x[0], 14);
  sprite(0, 14, 50, 0, 0);
  ppu_update_oam_history(ppu, 224);
  frame();
  EXPECT_EQ(ppu->oam_history.hold[0], 2);
  sprite(0, 100, 50, 0, 0);  // a jump
  frame();
  EXPECT_EQ(ppu->oam_history.hold[0], 1);
  sprite(0, 104, 50, 1, 0);  // another tile: a new sprite
  frame();
  EXPECT_EQ(ppu->oam_history.hold[0], 0);
  PpuResetWidescreenOamHistory(ppu);
  EXPECT_EQ(ppu->oam_history.line, -1);
}

TEST_F(PpuRenderTest, LeftHintsKeepOnlyHintedOrHeldSpritesInTheLeftColumns) {
  identity_cgram();
  hide_sprites();
  solid_char(0, 4, 0, 5);
  sprite(0, 0x1E0, 50, 0, 0x00);  // X -32: wholly in the left extra columns
  sprite(1, 0x1E0, 70, 0, 0x00);
  reg(0x2C, 0x10);
  uint8_t hints[16] = {};
  hints[0] = 0x02;  // sprite 1
  PpuWsSetOamLeftHints(ppu, hints);
  PpuSetExtraSpace(ppu, 43);
  std::vector<uint32_t> rows(size_t(342) * 224);
  PpuBeginDrawing(ppu, rows.data(), 342 * 4, 1);
  for (int line = 0; line <= 224; ++line) ppu_runLine(ppu, line);
  PpuBeginDrawing(ppu, nullptr, 0, 1);
  EXPECT_EQ(index_of(rows[size_t(52) * 342 + 43 - 30]), 0);
  EXPECT_EQ(index_of(rows[size_t(72) * 342 + 43 - 30]), 133);
}

}  // namespace
