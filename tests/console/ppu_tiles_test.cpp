#include "console/ppu_tiles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "console/ppu_line.h"
#include "console/ppu_render_fixture.h"

namespace {

class PpuTiles : public PpuRenderTest {
 protected:
  // Mode 1 with BG1 the 4bpp ruler (map $1000, characters $2000) on the main screen.
  void bg1_ruler() {
    identity_cgram();
    make_ruler(0, 4, 0x1000, 0x2000);
    reg(0x05, 0x01);
    reg(0x2C, 0x01);
  }
  // Mode 1 with BG3 the 2bpp ruler (map $1800, characters $3000).
  void bg3_ruler() {
    identity_cgram();
    make_ruler(2, 2, 0x1800, 0x3000);
    reg(0x05, 0x01);
    reg(0x2C, 0x04);
  }
  // BG1 (map $1000, characters $2000) whose every tile row r shows colour r + 1.
  void bg1_row_ruler() {
    identity_cgram();
    for (int r = 0; r < 8; ++r) {
      const int row[8] = {r + 1, r + 1, r + 1, r + 1, r + 1, r + 1, r + 1, r + 1};
      put_char_row(0x2000, 4, 1, r, row);
    }
    fill_map(0x1000, 1024, 1);
    ppu->regs.bgsc[0] = 0x10;
    set_char_base(0, 0x2000);
  }
  void clear_line(uint16_t *line) { std::fill(line, line + kPpuLineEntries, uint16_t(0x0500)); }
};

TEST_F(PpuTiles, TileWordIsLayerWordPlusPaletteAndPixelAndLosesToAHigherWord) {
  solid_char(0x2000, 4, 1, 5);
  fill_map(0x1000, 1024, uint16_t(1 | 3 << 10 | 0x2000));
  ppu->regs.bgsc[0] = 0x10;
  set_char_base(0, 0x2000);
  reg(0x2C, 0x01);
  clear_line(ppu->bg_line_main);
  ppu->bg_line_main[kPpuLineOrigin + 20] = 0xE405;  // a priority-3 sprite pixel
  PpuDrawBackground_4bpp(ppu, ppu->bg_line_main, 1, 0, 0, 0xC000, 0x8000);
  EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin + 19], 0xC035);
  EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin + 20], 0xE405);
  EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin - 1], 0x0500);  // no extra columns: the picture only
  EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin + 256], 0x0500);
}

TEST_F(PpuTiles, LayerArgumentsOutsideTheFourLayersDrawNothing) {
  solid_char(0x2000, 4, 1, 5);
  fill_map(0x1000, 1024, 1);
  ppu->regs.bgsc[0] = 0x10;
  set_char_base(0, 0x2000);
  reg(0x2C, 0x0F);
  for (const int layer : {-1, -272, 4, 99}) {
    clear_line(ppu->bg_line_main);
    PpuDrawBackground_4bpp(ppu, ppu->bg_line_main, 1, 0, layer, 0xC000, 0x8000);
    PpuDrawBackground_2bpp(ppu, ppu->bg_line_main, 1, 0, layer, 0xC000, 0x8000);
    PpuDrawBackground_4bpp_mosaic(ppu, ppu->bg_line_main, 1, 0, layer, 0xC000, 0x8000);
    PpuDrawBackground_2bpp_mosaic(ppu, ppu->bg_line_main, 1, 0, layer, 0xC000, 0x8000);
    PpuDrawBackgroundBig(ppu, ppu->bg_line_main, 1, 0, layer, 4, 0xC000, 0x8000, 0);
    PpuDrawBackground_4bpp_opt(ppu, 1, 0, layer, 0xC000, 0x8000, 1);
    for (uint16_t w : ppu->bg_line_main) ASSERT_EQ(w, 0x0500) << "layer " << layer;
  }
}

TEST_F(PpuTiles, WidenedLayerContinuesTheScrolledMapIntoTheExtraColumns) {
  bg1_ruler();
  for (const int hscroll : {0, 100, 1023}) {
    ppu->regs.hscroll[0] = uint16_t(hscroll);
    const SceneFrame f = render(43);
    for (int x = -43; x < 299; ++x)
      ASSERT_EQ(index_at(f, x, 10), ruler_index(4, hscroll + x)) << "hscroll " << hscroll << " x " << x;
  }
  ppu->regs.hscroll[0] = 0;
  EXPECT_EQ(index_at(render(43), -43, 10), ruler_index(4, 469));
  EXPECT_NE(ruler_index(4, 469), ruler_index(4, 213));  // the wrap is to the second screen
}

TEST_F(PpuTiles, MosaicBlocksFollowThePictureGridAndAFirstBlockFromTheLeftEdge) {
  bg1_ruler();
  struct Case {
    int size, extra;
  };
  for (const Case c : {Case{4, 43}, Case{4, 0}, Case{16, 44}, Case{1, 43}}) {
    reg(0x06, uint8_t((c.size - 1) << 4 | 1));
    const SceneFrame f = render(c.extra);
    for (int x = -c.extra; x < 256 + c.extra; ++x) {
      // The first block runs from the span's start to the first grid line.
      const int source = x < c.size ? (c.extra ? -c.extra : 0) : x - x % c.size;
      const int expected = c.size == 1 ? ruler_index(4, x) : ruler_index(4, source);
      ASSERT_EQ(index_at(f, x, 10), expected) << "size " << c.size << " extra " << c.extra << " x " << x;
    }
  }
}

TEST_F(PpuTiles, MosaicRepeatsTheFirstLineOfEachBlockOfLines) {
  bg1_row_ruler();
  reg(0x05, 0x01);
  reg(0x2C, 0x01);
  reg(0x06, 0x31);  // size 4 on BG1
  const SceneFrame f = render();
  for (int row = 0; row < 224; ++row) {
    const int line = row + 1;
    ASSERT_EQ(index_at(f, 10, row), ((line - (line - 1) % 4) & 7) + 1) << "row " << row;  // blocks from line 1
  }
}

TEST_F(PpuTiles, SixteenBySixteenTileShowsAllFourFlips) {
  identity_cgram();
  // Characters 2, 3, 18, 19 form the tile; pixel (cx, cy) has value (cx + 2cy) mod 15 + 1.
  auto value = [](int cx, int cy) { return (cx + 2 * cy) % 15 + 1; };
  for (int cy = 0; cy < 16; ++cy)
    for (int half = 0; half < 2; ++half) {
      int row[8];
      for (int c = 0; c < 8; ++c) row[c] = value(half * 8 + c, cy);
      put_char_row(0x2000, 4, 2 + half + 16 * (cy / 8), cy % 8, row);
    }
  for (int i = 0; i < 1024; ++i) ppu->vram[0x1000 + i] = uint16_t(2 | (i & 3) << 14);  // flips by map column
  ppu->regs.bgsc[0] = 0x10;
  set_char_base(0, 0x2000);
  reg(0x05, 0x11);  // mode 1, BG1 16x16 tiles
  reg(0x2C, 0x01);
  const SceneFrame f = render();
  for (int row = 0; row < 224; ++row)
    for (int x = 0; x < 256; ++x) {
      const int flips = (x / 16) & 3, line = row + 1;
      int cx = x % 16, cy = line % 16;
      if (flips & 1) cx = 15 - cx;
      if (flips & 2) cy = 15 - cy;
      ASSERT_EQ(index_at(f, x, row), value(cx, cy)) << "x " << x << " row " << row;
    }
}

TEST_F(PpuTiles, OffsetPerTileInModeTwo) {
  bg1_ruler();
  reg(0x05, 0x02);
  // BG3's map at $1800: horizontal entries in row 31 (BG3 scroll 0), vertical in row 0.
  ppu->regs.bgsc[2] = uint8_t((0x1800 / 1024) << 2);
  fill_map(0x1800, 1024, 0);
  ppu->vram[0x1800 + 32 * 31 + 0] = 0x2013;  // applies to BG1 from the second tile on
  ppu->vram[0x1800 + 32 * 31 + 1] = 0x4013;  // BG2 only
  struct Case {
    int hscroll;
    int from, to, shows;  // columns [from, to) show layer columns from `shows`
  };
  for (const Case c : {Case{0, 0, 8, 0}, Case{0, 8, 16, 24}, Case{0, 16, 40, 16}, Case{3, 0, 5, 3},
                       Case{3, 5, 13, 24}, Case{3, 13, 40, 16}}) {
    ppu->regs.hscroll[0] = uint16_t(c.hscroll);
    const SceneFrame f = render();
    for (int x = c.from; x < c.to; ++x)
      ASSERT_EQ(index_at(f, x, 10), ruler_index(4, c.shows + x - c.from)) << "hscroll " << c.hscroll << " x " << x;
  }
}

TEST_F(PpuTiles, OffsetPerTileVerticalEntryScrollsTheTileItApplies) {
  bg1_row_ruler();
  ppu->regs.bgsc[2] = uint8_t((0x1800 / 1024) << 2);
  fill_map(0x1800, 1024, 0);
  ppu->vram[0x1800 + 0] = 0x2002;  // row 0, column 0: vertical scroll 3 for BG1's second tile
  reg(0x05, 0x02);
  reg(0x2C, 0x01);
  const SceneFrame f = render();
  const int line = 11;
  EXPECT_EQ(index_at(f, 3, line - 1), (line & 7) + 1);
  EXPECT_EQ(index_at(f, 10, line - 1), ((line + 3) & 7) + 1);
  EXPECT_EQ(index_at(f, 20, line - 1), (line & 7) + 1);
}

TEST_F(PpuTiles, HudSplitMovesTheHudSidesToTheEdgesOfTheWidenedLine) {
  bg3_ruler();
  PpuSetExtraSpace(ppu, 43);
  PpuSetWidescreenHudSplit(ppu, 24, 64, 192);
  ASSERT_EQ(ppu->hud_split, 24);
  // render() sets the extra columns again, which keeps the HUD settings.
  const SceneFrame f = render(43);
  struct Band {
    int from, to, shift;
    bool shown;
  };
  const Band hud[] = {{-43, 21, 43, true}, {21, 64, 0, false}, {64, 192, 0, true}, {192, 235, 0, false},
                      {235, 299, -43, true}};
  for (const Band &b : hud)
    for (int x = b.from; x < b.to; ++x)
      ASSERT_EQ(index_at(f, x, 9), b.shown ? ruler_index(2, x + b.shift) : 0) << "HUD line, x " << x;
  // Below the HUD BG3 keeps to the picture.
  for (int x = -43; x < 299; ++x)
    ASSERT_EQ(index_at(f, x, 29), x >= 0 && x < 256 ? ruler_index(2, x) : 0) << "line 30, x " << x;
}

TEST_F(PpuTiles, AnchorBandKeepsTheCentreAndPushesTheSidesOut) {
  bg1_ruler();
  PpuSetExtraSpace(ppu, 43);
  PpuSetWidescreenLayerAnchorBand(ppu, 0, 1, 225, 16, 240);
  // Rendering through scene_render would clear the band with the extra
  // columns, so the frame is drawn here.
  std::vector<uint32_t> rows(size_t(342) * 224);
  PpuBeginDrawing(ppu, rows.data(), 342 * 4, 1);
  for (int line = 0; line <= 224; ++line) ppu_runLine(ppu, line);
  PpuBeginDrawing(ppu, nullptr, 0, 1);
  struct Band {
    int from, to, shift;
    bool shown;
  };
  const Band bands[] = {{-43, -27, 43, true}, {-27, 16, 0, false}, {16, 240, 0, true}, {240, 283, 0, false},
                        {283, 299, -43, true}};
  for (const Band &b : bands)
    for (int x = b.from; x < b.to; ++x)
      ASSERT_EQ(index_of(rows[size_t(50) * 342 + size_t(x + 43)]), b.shown ? ruler_index(4, x + b.shift) : 0)
          << "x " << x;

  // lo = 0 never anchors: the setter stores nothing and a stored 0 is ignored.
  PpuSetWidescreenLayerAnchorBand(ppu, 0, 1, 225, 0, 240);
  EXPECT_EQ(ppu->ws_anchor_band[0][0].hi, 0);
  ppu->ws_anchor_band[0][0] = {1, 225, 0, 240};
  PpuBeginDrawing(ppu, rows.data(), 342 * 4, 1);
  for (int line = 0; line <= 224; ++line) ppu_runLine(ppu, line);
  PpuBeginDrawing(ppu, nullptr, 0, 1);
  for (int x = -43; x < 299; ++x) ASSERT_EQ(index_of(rows[size_t(50) * 342 + size_t(x + 43)]), ruler_index(4, x));
}

void count_enhancer_call(Ppu *, int, int, void *context) { ++*static_cast<int *>(context); }

TEST_F(PpuTiles, WithALineEnhancerTheFirstLayerKeepsToThePictureAndTheSecondDoesNot) {
  solid_char(0x2000, 4, 1, 5);
  fill_map(0x1000, 1024, 1);
  ppu->regs.bgsc[0] = ppu->regs.bgsc[1] = 0x10;
  set_char_base(0, 0x2000);
  set_char_base(1, 0x2000);
  reg(0x2C, 0x03);
  PpuSetExtraSpace(ppu, 43);
  int calls = 0;
  PpuSetWidescreenLineEnhancer(ppu, count_enhancer_call, &calls);
  for (const int layer : {0, 1}) {
    clear_line(ppu->bg_line_main);
    PpuDrawBackground_4bpp(ppu, ppu->bg_line_main, 1, 0, layer, 0xC000, 0x8000);
    EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin - 1], layer == 0 ? 0x0500 : 0x8005) << layer;
    EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin + 256], layer == 0 ? 0x0500 : 0x8005) << layer;
    EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin], 0x8005) << layer;
  }
  // Insets limit the first layer by its source columns.
  PpuSetWidescreenLayerViewportInset(ppu, 0, 8, 8);
  clear_line(ppu->bg_line_main);
  PpuDrawBackground_4bpp(ppu, ppu->bg_line_main, 1, 0, 0, 0xC000, 0x8000);
  EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin + 7], 0x0500);
  EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin + 8], 0x8005);
  EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin + 247], 0x8005);
  EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin + 248], 0x0500);
  // The driver calls the enhancer once per screen line it draws.
  std::vector<uint32_t> rows(size_t(342) * 224);
  PpuBeginDrawing(ppu, rows.data(), 342 * 4, 1);
  ppu_runLine(ppu, 1);
  PpuBeginDrawing(ppu, nullptr, 0, 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
