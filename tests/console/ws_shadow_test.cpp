#include "console/ws_shadow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <utility>

#include "console/ppu_render_fixture.h"
#include "console/snes.h"

namespace {

constexpr uint16_t kMark = 0xABCD;

class WsShadow : public PpuRenderTest {
 protected:
  uint64_t saved_frame_counter = snes_frame_counter;

  void SetUp() override {
    PpuRenderTest::SetUp();
    ws_shadow_reset_all();
  }
  void TearDown() override {
    ws_shadow_reset_all();
    snes_frame_counter = saved_frame_counter;
    PpuRenderTest::TearDown();
  }
  // BG1's map at $0800, two screens wide when `wide`, 16-pixel tiles when `big`.
  void bg1_map(bool wide, bool big) {
    ppu->regs.bgsc[0] = uint8_t(0x08 | (wide ? 1 : 0));
    ppu->regs.bgmode = big ? 0x11 : 0x01;
  }
  // Where kMark landed in the world map's first 128 columns and rows.
  static std::pair<int, int> find_mark() {
    for (int row = 0; row < 128; ++row)
      for (int column = 0; column < 128; ++column) {
        uint16_t tile = 0;
        if (WsShadowLookupWorldTile(0, column, row, &tile) && tile == kMark) return {column, row};
      }
    return {-1, -1};
  }
};

TEST_F(WsShadow, InactiveShadowChangesNothingAndReturnsTheDrawersTile) {
  EXPECT_EQ(WsShadowLayerActive(0), 0);
  WsShadowOnVramWrite(0x0000, kMark);
  WsShadowFrame(ppu);
  EXPECT_EQ(WsShadowLayerActive(0), 0);
  EXPECT_EQ(WsShadowTile(0, -8, 10, 0, 0x0000, 0x1234), 0x1234);
  EXPECT_EQ(WsShadowTile(1, 300, 10, 0, 0x0000, 0x1234), 0x1234);
  EXPECT_EQ(WsShadowTile(2, -8, 10, 0, 0x0000, 0x1234), 0x1234);
  uint64_t stats[kWsStatCount];
  WsShadowGetMarginStats(0, stats);
  for (uint64_t s : stats) EXPECT_EQ(s, 0u);
}

TEST_F(WsShadow, GameTilemapWritesLandAtTheirWorldCells) {
  struct Case {
    bool wide, big;
    int previous_x, world_x, world_y;  // the world moves from previous_x to world_x
    uint32_t offset;                   // word offset of the write in the tilemap
    int column, row;                   // -1: ignored
  };
  const Case cases[] = {
      {false, false, 0, 0, 0, 3 * 32 + 5, 5, 3},
      {false, false, 0, 0, 40 * 8, 3 * 32, 0, 67},       // row 3 under a world 40 tiles down
      {false, false, 0, 100 * 8, 0, 5, 96 + 5, 0},       // world_x in the fourth 32-column screen
      {false, false, 0, 0, -16, 3 * 32 + 1, 1, 3},       // world two rows above 0: rows -2..29
      {false, false, 0, 0, -16, 31 * 32 + 1, -1, -1},    // ...so map row 31 is world row -1
      {false, false, 0, -8, 0, 5, -1, -1},               // world column -27
      {false, true, 0, 512, 32, 1 * 32 + 2, 32 + 2, 33},  // 16-pixel tiles: screen 1, rows 2..33
      {true, false, 0, 256, 0, 1024 + 7, 32 + 7, 0},     // the screen under world_x
      {true, false, 0, 256, 0, 7, 64 + 7, 0},            // the other screen, the world moving right: ahead
      {true, false, 512, 256, 0, 7, 7, 0},               // ...moving left: behind
      {true, false, -16, -8, 0, 7, 7, 0},                // world screen -1, ahead is screen 0
      {true, false, 8, -8, 0, 7, -1, -1},                // behind it is screen -2
  };
  for (const Case &c : cases) {
    ws_shadow_reset_all();
    bg1_map(c.wide, c.big);
    WsShadowSetWorld(0, c.previous_x, c.world_y);
    WsShadowSetWorld(0, c.world_x, c.world_y);
    WsShadowFrame(ppu);
    ASSERT_EQ(WsShadowLayerActive(0), 1);
    WsShadowOnVramWrite(uint16_t(0x0800 + c.offset), kMark);
    const auto [column, row] = find_mark();
    EXPECT_EQ(column, c.column) << "world " << c.world_x << "," << c.world_y << " offset " << c.offset;
    EXPECT_EQ(row, c.row) << "world " << c.world_x << "," << c.world_y << " offset " << c.offset;
  }
  // Writes outside the map, and to BG2 which nothing captures, change nothing.
  ws_shadow_reset_all();
  bg1_map(false, false);
  WsShadowSetWorld(0, 0, 0);
  WsShadowFrame(ppu);
  WsShadowOnVramWrite(0x0800 + 1024, kMark);
  WsShadowOnVramWrite(0x07FF, kMark);
  EXPECT_EQ(find_mark(), std::make_pair(-1, -1));
}

TEST_F(WsShadow, FrameCaptureFillsTheVisibleGridAndLookupsServeTheMargins) {
  bg1_map(false, false);
  for (int i = 0; i < 1024; ++i) ppu->vram[0x0800 + i] = uint16_t(0x100 + i);  // map row r, column c: $100 + 32r + c
  WsShadowSetWorld(0, 80 * 8, 2 * 8);  // world tile (80, 2)
  WsShadowFrame(ppu);
  uint16_t tile = 0;
  ASSERT_TRUE(WsShadowLookupWorldTile(0, 80 + 5, 2 + 4, &tile));
  // Scroll = world: grid column 5 reads map column (80 + 5) mod 32 = 21, row (2 + 4) = 6.
  EXPECT_EQ(tile, 0x100 + 6 * 32 + 21);
  EXPECT_EQ(WsShadowDebugCell(0, 80 + 5, 2 + 4, &tile), 1);
  EXPECT_EQ(WsShadowDebugCell(0, -1, 0, &tile), 0);
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 4096, 0, &tile));

  // Column -8 of layer row 40 (scroll_y 16): world (632, 40) is tile (79, 5),
  // left of what the frame captured: a miss, answered with the blank tile.
  WsShadowSetBlankTile(0, 0x0042);
  EXPECT_EQ(WsShadowTile(0, -8, 16 + 24, 0, 0x0800, 0x1234), 0x0042);
  WsShadowForceTile(0, 79, 5, 0x0777);
  EXPECT_EQ(WsShadowTile(0, -8, 16 + 24, 0, 0x0800, 0x1234), 0x0777);
  EXPECT_EQ(WsShadowTile(0, 0, 16 + 24, 0, 0x0800, 0x1234), 0x1234);  // inside the picture
  EXPECT_EQ(WsShadowTile(0, 248, 16 + 24, 0, 0x0800, 0x1234), 0x1234);
  // Right of the picture: world X 256 + 640 = tile 112, not captured.
  WsShadowSetBlankTile(0, 0x10000);  // no blank tile: the drawer's own
  EXPECT_EQ(WsShadowTile(0, 256, 16 + 24, 0, 0x0800, 0x1234), 0x1234);
  uint64_t stats[kWsStatCount];
  WsShadowGetMarginStats(0, stats);
  EXPECT_EQ(stats[kWsLeftHits], 1u);
  EXPECT_EQ(stats[kWsLeftMisses], 1u);
  EXPECT_EQ(stats[kWsLeftBlanks], 1u);
  EXPECT_EQ(stats[kWsRightMisses], 1u);
  EXPECT_EQ(stats[kWsRightDefaults], 1u);

  // A world left of 0 never hits: column -8 with world_x 4 is world X -4.
  WsShadowSetWorld(0, 4, 16);
  WsShadowFrame(ppu);
  EXPECT_EQ(WsShadowTile(0, -8, 40, 0, 0x0800, 0x1234), 0x1234);
}

TEST_F(WsShadow, ForcedTilesRespectRecentGameWritesAndPrefillsOnlyFillTheUnknown) {
  bg1_map(false, false);
  WsShadowSetWorld(0, 0, 0);
  WsShadowFrame(ppu);
  struct Case {
    int respect;
    bool accepted;
  };
  for (const Case c : {Case{5, false}, Case{2, true}, Case{0, true}}) {
    WsShadowSetRespectGameWrites(0, c.respect == 0 ? 5 : c.respect);
    snes_frame_counter = 1000;  // low byte 232
    WsShadowOnVramWrite(0x0800 + 40, 0x0111);  // row 1, column 8
    snes_frame_counter += 3;
    WsShadowSetRespectGameWrites(0, c.respect);
    WsShadowForceTile(0, 8, 1, 0x0222);
    uint16_t tile = 0;
    ASSERT_TRUE(WsShadowLookupWorldTile(0, 8, 1, &tile));
    EXPECT_EQ(tile, c.accepted ? 0x0222 : 0x0111) << "respect " << c.respect;
  }
  EXPECT_EQ(WsShadowDebugCell(0, 8, 1, nullptr), 1);

  // Prefills: unknown cells take them, marked; a marked cell takes a new one,
  // a confirmed cell does not.
  WsShadowInvalidateTile(0, 8, 1);
  WsShadowPrefillTile(0, 8, 1, 0x0333);
  uint16_t tile = 0;
  EXPECT_EQ(WsShadowDebugCell(0, 8, 1, &tile), 2);
  EXPECT_EQ(tile, 0x0333);
  WsShadowPrefillTile(0, 8, 1, 0x0444);
  EXPECT_EQ(WsShadowDebugCell(0, 8, 1, &tile), 2);
  EXPECT_EQ(tile, 0x0444);
  WsShadowOnVramWrite(0x0800 + 40, 0x0555);
  WsShadowPrefillTile(0, 8, 1, 0x0666);
  EXPECT_EQ(WsShadowDebugCell(0, 8, 1, &tile), 1);
  EXPECT_EQ(tile, 0x0555);
  WsShadowPrefillTile(0, -1, 5, 0x0666);
  WsShadowPrefillTile(0, 5, 512, 0x0666);
  uint64_t stats[kWsStatCount];
  WsShadowGetMarginStats(0, stats);
  EXPECT_EQ(stats[kWsPrefills], 5u);
  EXPECT_EQ(stats[kWsPrefillOverwrites], 1u);
}

TEST_F(WsShadow, PeriodicRowFoldsColumnsBeyondItsFirstThirtyTwo) {
  // A wide map; row 4 repeats every 8 tiles over the 40 columns from m = 3,
  // and holds stale tiles beyond them. No world maps: folding alone.
  ppu->regs.bgsc[0] = 0x09;
  const int m = 3, r = 4;
  const auto address = [&](int column) { return uint32_t(0x0800 + r * 32 + (column & 31) + (column >= 32 ? 1024 : 0)); };
  for (int column = 0; column < 64; ++column) {
    const int u = (column - m) & 63;
    ppu->vram[address(column)] = uint16_t(u < 40 ? 0x200 + u % 8 : 0x300 + column);
  }
  WsShadowSetPeriodicFold(0);
  WsShadowFrame(ppu);
  ASSERT_EQ(WsShadowLayerActive(0), 1);
  const int hscroll = m * 8;
  const auto fold = [&](int u) { return WsShadowTile(0, 300, 0, hscroll, address(m + u), 0x0999); };
  EXPECT_EQ(fold(40), 0x200 + 40 % 8);  // the worked case: m + (40 mod 8)
  EXPECT_EQ(fold(45), 0x200 + 45 % 8);
  EXPECT_EQ(fold(20), 0x0999);  // within the 32 columns from m: the drawer's tile
  // A row without a period folds nothing.
  for (int column = 0; column < 64; ++column) ppu->vram[0x0800 + 5 * 32 + (column & 31) + (column >= 32 ? 1024 : 0)] = uint16_t(column);
  EXPECT_EQ(WsShadowTile(0, 300, 0, hscroll, uint32_t(0x0800 + 5 * 32 + 1024 + 10), 0x0999), 0x0999);
  uint64_t stats[kWsStatCount];
  WsShadowGetMarginStats(0, stats);
  EXPECT_EQ(stats[kWsRightFolds], 2u);
  EXPECT_EQ(stats[kWsRightDefaults], 2u);
}

TEST_F(WsShadow, RowScoreCountsMatchesOverTheCommonColumns) {
  uint16_t live[32 * 32] = {}, ref[32 * 32] = {};
  uint8_t live_flags[32 * 32] = {}, ref_flags[32 * 32] = {};
  // Reference rows 0-3, columns 10-17: tiles 1..; the live grid holds the same
  // tiles two rows lower and starts two columns further right.
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 8; ++c) {
      ref[row * 32 + c] = uint16_t(1 + row * 8 + c);
      ref_flags[row * 32 + c] = 1;
      live[(row + 2) * 32 + c] = uint16_t(1 + row * 8 + c + 2);
      live_flags[(row + 2) * 32 + c] = 1;
    }
  int n = 0;
  // Columns 12-17 are common; offset 2 compares live rows 2-5 with ref rows 0-3.
  EXPECT_EQ(ScoreLiveViewportDy(live, live_flags, 8, 8, 12, ref, ref_flags, 8, 4, 10, 2, &n), 2 * 24);
  EXPECT_EQ(n, 24);
  // Offset 0: live rows 0-1 blank against non-blank (count only), rows 2-3
  // non-blank against non-blank but different (1 each).
  EXPECT_EQ(ScoreLiveViewportDy(live, live_flags, 8, 8, 12, ref, ref_flags, 8, 4, 10, 0, &n), 12);
  EXPECT_EQ(n, 24);
  EXPECT_EQ(ScoreLiveViewportDy(live, live_flags, 8, 8, 15, ref, ref_flags, 8, 4, 10, 2, &n), -1);  // 3 columns
  EXPECT_EQ(ScoreLiveViewportDy(live, live_flags, 8, 3, 12, ref, ref_flags, 8, 4, 10, 2, &n), -1);  // 6 counted
  EXPECT_EQ(n, 6);
}

class WsShadowViewport : public WsShadow {
 protected:
  std::mt19937 rng{7};

  void SetUp() override {
    WsShadow::SetUp();
    bg1_map(false, false);
    for (int i = 0; i < 1024; ++i) ppu->vram[0x0800 + i] = uint16_t(1 + rng() % 0x1FF);  // non-blank
    WsShadowSetRetainHistory(0, 1);
    WsShadowSetWestKeep(0, 4);
    frame(0);
    // The four world columns kept west of the view: tile $100 + row.
    for (int column = 28; column < 32; ++column)
      for (int row = 0; row < 29; ++row) WsShadowForceWestViewportTile(0, column, row, uint16_t(0x100 + row));
  }
  void frame(int scroll_rows) {
    WsShadowSetWorld(0, 256, 0);
    WsShadowSetScroll(0, 256, scroll_rows * 8);
    WsShadowFrame(ppu);
  }
};

TEST_F(WsShadowViewport, PictureMovingUpMovesTheKeptColumnsWithIt) {
  uint16_t tile = 0;
  ASSERT_TRUE(WsShadowLookupWorldTile(0, 28, 10, &tile));
  EXPECT_EQ(tile, 0x10A);
  frame(3);  // the tilemap scrolled three rows: the picture moved up by three
  for (int column = 28; column < 32; ++column) {
    for (int row = 0; row < 26; ++row) {
      ASSERT_TRUE(WsShadowLookupWorldTile(0, column, row, &tile)) << column << "," << row;
      EXPECT_EQ(tile, 0x100 + row + 3) << column << "," << row;
    }
    EXPECT_FALSE(WsShadowLookupWorldTile(0, column, 27, &tile));
  }
  // Lookups in viewport mode read screen rows: line 8 of the scrolled layer
  // (layer row 24 + 8) is screen row 1.
  EXPECT_EQ(WsShadowTile(0, -8, 24 + 8, 0, 0x0800, 0), 0x100 + 1 + 3);
}

TEST_F(WsShadowViewport, KeptColumnsNeverMoveMoreThanEightRowsAFrame) {
  for (const int scroll : {12, 12 + 20, 12 + 20 + 9}) {
    frame(scroll);
    for (int column = 28; column < 32; ++column)
      for (int row = 0; row < 29; ++row) {
        uint16_t tile = 0;
        if (WsShadowLookupWorldTile(0, column, row, &tile)) {
          EXPECT_LE(std::abs(int(tile) - 0x100 - row), 8) << "scroll " << scroll << " row " << row;
        }
      }
    // Start each frame from level columns again.
    for (int column = 28; column < 32; ++column)
      for (int row = 0; row < 29; ++row) WsShadowForceWestViewportTile(0, column, row, uint16_t(0x100 + row));
  }
  // West viewport tiles only go west of the view and within the grid's rows.
  uint16_t tile = 0;
  WsShadowForceWestViewportTile(0, 32, 0, 0x0999);
  WsShadowForceWestViewportTile(0, 20, 29, 0x0999);
  WsShadowForceWestViewportTile(0, -1, 0, 0x0999);
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 32, 0, &tile) && tile == 0x0999);
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 20, 29, &tile));
  // Prefill leaves known tiles alone.
  WsShadowPrefillWestViewportTile(0, 28, 0, 0x0999);
  ASSERT_TRUE(WsShadowLookupWorldTile(0, 28, 0, &tile));
  EXPECT_EQ(tile, 0x100);
}

TEST_F(WsShadow, DrawersShowWorldTilesInTheExtraColumns) {
  // BG1 in mode 1 over an empty map; world tile (98, 2) holds character 1,
  // solid colour 5. With the world at X 800 the screen columns -16..-9 are
  // world X 784..791: that tile, on lines 16-23 (layer rows 16-23).
  reg(0x05, 0x01);
  reg(0x07, 0x04);
  reg(0x0B, 0x01);
  reg(0x2C, 0x01);
  solid_char(0x1000, 4, 1, 5);
  identity_cgram();
  WsShadowSetWorld(0, 800, 0);
  render(43);
  WsShadowForceTile(0, 98, 2, 0x0001);
  const SceneFrame f = render(43);
  for (int row = 10; row < 30; ++row)
    for (int x = -43; x < 299; ++x) {
      const bool tile = row >= 15 && row < 23 && x >= -16 && x < -8;
      ASSERT_EQ(index_at(f, x, row), tile ? 5 : 0) << "row " << row << " x " << x;
    }
  WsShadowReset();  // forgets the world: the drawer's own (empty) tiles again
  EXPECT_EQ(index_at(render(43), -12, 20), 0);
}

TEST_F(WsShadow, RandomWorldsFeedTheDrawersWithinTheirBuffers) {
  std::mt19937 rng(99);
  for (int frame = 0; frame < 6; ++frame) {
    for (uint16_t &w : ppu->vram) w = uint16_t(rng());
    ppu->regs.bgmode = uint8_t((rng() & 0xF0) | (frame % 2 ? 1 : 3));
    ppu->regs.bgsc[0] = uint8_t(rng());
    ppu->regs.bgsc[1] = uint8_t(rng());
    ppu->regs.tm = 0x03;
    ppu->regs.mosaic = uint8_t(rng() & 0xF3);
    for (int layer = 0; layer < 2; ++layer) {
      WsShadowSetWorld(layer, int(rng() % 50000) - 10000, int(rng() % 10000) - 5000);
      WsShadowSetScroll(layer, int(rng() % 4000) - 2000, int(rng() % 4000) - 2000);
      if (rng() & 1) WsShadowSetPeriodicFold(layer);
      WsShadowSetRetainHistory(layer, int(rng() & 1));
      WsShadowSetBlankTile(layer, rng() % 0x18000);
      WsShadowSetCaptureCols(layer, int(rng() % 80) - 20);
      WsShadowSetEastKeep(layer, int(rng() % 40));
    }
    for (uint32_t flags : {1u, 0u}) {
      const SceneFrame f = render(frame % 3 == 0 ? 272 : int(rng() % 272), flags);
      for (uint32_t p : f.pixels) ASSERT_EQ(p >> 24, 0u) << "frame " << frame;
    }
  }
}

TEST_F(WsShadow, SettersClampAndIgnoreBadLayers) {
  WsShadowSetWorld(2, 10, 10);
  WsShadowSetWorld(-1, 10, 10);
  EXPECT_EQ(WsShadowWorldX(2), 0);
  WsShadowSetWorld(1, 10, 20);
  WsShadowSetScroll(1, 30, 40);
  EXPECT_EQ(WsShadowWorldX(1), 10);
  EXPECT_EQ(WsShadowWorldY(1), 20);
  EXPECT_EQ(WsShadowScrollX(1), 30);
  EXPECT_EQ(WsShadowScrollY(1), 40);
  EXPECT_EQ(WsShadowPresentWorldY(1), 20);
  WsShadowSetRetainHistory(1, 1);
  EXPECT_EQ(WsShadowPresentWorldY(1), 40);
  EXPECT_EQ(WsShadowLayerActive(1), 0);  // requested, not yet captured
  WsShadowFrame(ppu);
  EXPECT_EQ(WsShadowLayerActive(1), 1);
  WsShadowReset();
  EXPECT_EQ(WsShadowLayerActive(1), 0);
  EXPECT_EQ(WsShadowWorldX(1), 10);  // positions outlive a reset
}

}  // namespace
