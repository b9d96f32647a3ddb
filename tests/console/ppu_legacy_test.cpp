// The pixel-by-pixel legacy renderer: byte-identical to the segment line
// renderer on random scenes both draw alike, and on its own for direct
// colour, the hires modes, EXTBG and the widescreen anchor bands.
#include "console/ppu_legacy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "console/ppu_line.h"
#include "console/ppu_render_fixture.h"
#include "console/ppu_sprites.h"

namespace {

constexpr uint32_t kLegacy = 0;

class PpuLegacy : public PpuRenderTest {
 protected:
  // Mode 7 map of one character everywhere, whose 64 pixels all have `pixel`.
  void mode7_solid(uint8_t pixel) {
    for (int i = 0; i < 0x4000; ++i) ppu->vram[i] = uint16_t(pixel << 8);  // map bytes 0: character 0
    ppu->regs.m7matrix[kM7A] = ppu->regs.m7matrix[kM7D] = 0x100;
  }
  // Frame drawn here, since scene_render's extra-column setter clears bands.
  std::vector<uint32_t> render_keeping_bands(int extra, uint32_t flags) {
    std::vector<uint32_t> rows(size_t(256 + 2 * extra) * 224);
    PpuBeginDrawing(ppu, rows.data(), uint32_t(256 + 2 * extra) * 4, flags);
    for (int line = 0; line <= 224; ++line) ppu_runLine(ppu, line);
    PpuBeginDrawing(ppu, nullptr, 0, flags);
    return rows;
  }
};

// Random picture states in the modes both renderers draw alike: no mosaic,
// widescreen, direct colour, EXTBG or interlace, and no sprites in mode 3
// (the legacy order interleaves its sprites differently).
class PpuLegacyAgreement : public PpuLegacy {
 protected:
  std::mt19937 rng{20261214};
  uint8_t byte() { return uint8_t(rng()); }

  void random_scene(uint8_t bgmode) {
    ppu_reset(ppu);
    for (uint16_t &w : ppu->vram) w = uint16_t(rng());
    for (uint16_t &c : ppu->cgram) c = uint16_t(rng() & 0x7FFF);
    for (uint16_t &w : ppu->oam) w = uint16_t(rng());
    for (uint8_t &b : ppu->high_oam) b = byte();
    PpuRegs &r = ppu->regs;
    r.inidisp = uint8_t((rng() % 32 == 0 ? 0x80 : 0) | (1 + rng() % 15));
    r.obsel = byte();
    r.oamaddl = byte();
    r.oamaddh = byte() & 0x81;
    r.bgmode = uint8_t(bgmode | (byte() & 0xF0));
    for (int n = 0; n < 4; ++n) {
      r.bgsc[n] = byte();
      r.hscroll[n] = uint16_t(rng() & 0x3FF);
      r.vscroll[n] = uint16_t(rng() & 0x3FF);
    }
    r.bg12nba = byte();
    r.bg34nba = byte();
    r.m7sel = byte() & 0xC3;
    for (int k = 0; k < 4; ++k) r.m7matrix[k] = int16_t(rng());
    for (int k = 4; k < 8; ++k) r.m7matrix[k] = int16_t(rng() & 0x1FFF);
    r.w12sel = byte();
    r.w34sel = byte();
    r.wobjsel = byte();
    for (uint8_t &w : r.window) w = byte();
    r.wbglog = byte();
    r.wobjlog = byte();
    r.tm = (byte() & 0x1F) | 1;
    r.ts = byte() & 0x1F;
    r.tmw = byte() & 0x1F;
    r.tsw = byte() & 0x1F;
    r.cgwsel = byte() & 0xFE;
    if (rng() & 1) r.cgwsel &= 0x3F;  // clipping to black leaves little to compare
    r.cgadsub = byte();
    r.fixed_color = uint16_t(rng() & 0x7FFF);
    if ((bgmode & 7) == 3) {
      r.tm &= 0x0F;
      r.ts &= 0x0F;
    }
  }
};

TEST_F(PpuLegacyAgreement, RandomScenesGiveByteIdenticalRows) {
  const uint8_t modes[] = {0, 1, 1 | 8, 3, 7};
  for (int scene = 0; scene < 30; ++scene) {
    const uint8_t mode = modes[scene % 5];
    random_scene(mode);
    const SceneFrame segments = render(0, kPpuRenderNewRenderer);
    const SceneFrame legacy = render(0, kLegacy);
    for (int row = 0; row < 224; ++row)
      for (int x = 0; x < 256; ++x)
        ASSERT_EQ(legacy.pixels[size_t(row) * 256 + size_t(x)], segments.pixels[size_t(row) * 256 + size_t(x)])
            << "scene " << scene << " mode " << int(mode) << " row " << row << " x " << x;
  }
}

// Index of the first pixel where two frames differ, -1 when they are equal.
long first_difference(const SceneFrame &a, const SceneFrame &b) {
  if (a.pixels.size() != b.pixels.size()) return 0;
  const auto m = std::mismatch(a.pixels.begin(), a.pixels.end(), b.pixels.begin());
  return m.first == a.pixels.end() ? -1 : long(m.first - a.pixels.begin());
}

TEST_F(PpuLegacyAgreement, HiresLinesAreTheLegacyRenderersRowsAndModeOneStaysWithTheLineRenderer) {
  struct Case {
    const char *name;
    uint8_t bgmode, setini;
    bool legacy;  // drawn by the legacy renderer with render flag bit 0 set
  };
  const Case cases[] = {
      {"mode 5", 5, 0x00, true},
      {"mode 5, interlace", 5, 0x01, true},
      {"mode 6", 6, 0x00, true},
      {"mode 6, interlace", 6, 0x01, true},
      {"mode 1", 1, 0x00, false},
  };
  // No layer word has layer code 15, so this one in the line renderer's main
  // line after the frame shows that its layer stage drew none of the lines.
  constexpr uint16_t kUntouched = 0xFFFF;
  for (const Case &c : cases) {
    for (int scene = 0; scene < 4; ++scene) {
      random_scene(c.bgmode);
      ppu->regs.inidisp &= 0x7F;
      ppu->regs.setini = c.setini;
      for (const uint8_t field : {0, 1}) {  // line 0 flips the field
        std::fill(std::begin(ppu->bg_line_main), std::end(ppu->bg_line_main), kUntouched);
        ppu->frame_odd = field;
        const SceneFrame drawn = render(0, kPpuRenderNewRenderer);
        EXPECT_EQ(ppu->bg_line_main[kPpuLineOrigin] == kUntouched, c.legacy) << c.name << " scene " << scene;
        ppu->frame_odd = field;
        const SceneFrame legacy = render(0, kLegacy);
        const long at = first_difference(drawn, legacy);
        ASSERT_EQ(at, -1) << c.name << " scene " << scene << " field " << int(field) << " row " << at / 256
                          << " x " << at % 256;
      }
    }
  }
}

// Mosaic on the layers of modes 2 and 3 (the 256-colour layer among them) in
// random scenes without sprites (modes 2 and 3 order them differently in the
// two renderers) and without layer windows (the line renderer starts a block
// at a window edge, the legacy renderer keeps the picture's grid). BG3's map,
// which mode 2 reads for offset-per-tile, holds no entry that applies.
TEST_F(PpuLegacyAgreement, MosaicOnTheLayersOfModesTwoAndThreeMatchesTheLegacyRenderer) {
  struct Case {
    const char *name;
    uint8_t bgmode, layers;  // mosaic enables
  };
  const Case cases[] = {
      {"mode 2, BG1", 0x02, 0x01},
      {"mode 2, BG2 16x16", 0x22, 0x02},
      {"mode 2, both", 0x02, 0x03},
      {"mode 3, 256-colour BG1", 0x03, 0x01},
      {"mode 3, 256-colour BG1 16x16", 0x13, 0x01},
      {"mode 3, BG2", 0x03, 0x02},
      {"mode 3, BG2 16x16", 0x23, 0x02},
  };
  // The write after line 0 is the raster replay's write of vertical blank:
  // both renderers still count their blocks of lines from line 1.
  const auto render_mosaic = [this](uint8_t mosaic, uint32_t flags) {
    SceneFrame f;
    f.width = 256;
    f.height = 224;
    f.pixels.assign(256 * 224, 0);
    reg(0x06, mosaic);
    PpuBeginDrawing(ppu, f.pixels.data(), 256 * 4, flags);
    ppu_runLine(ppu, 0);
    reg(0x06, mosaic);
    for (int line = 1; line <= 224; ++line) ppu_runLine(ppu, line);
    PpuBeginDrawing(ppu, nullptr, 0, flags);
    return f;
  };
  for (const Case &c : cases) {
    for (const int size : {2, 16}) {
      for (int scene = 0; scene < 2; ++scene) {
        random_scene(c.bgmode & 7);
        PpuRegs &r = ppu->regs;
        r.bgmode = c.bgmode;
        r.inidisp &= 0x7F;
        r.tm = uint8_t((r.tm | c.layers) & 0x0F);
        r.ts &= 0x0F;
        r.tmw = r.tsw = 0;
        r.bgsc[2] = 0x7C;
        std::fill(ppu->vram + 0x7C00, ppu->vram + 0x8000, uint16_t(0));
        const uint8_t mosaic = uint8_t((size - 1) << 4 | c.layers);
        const SceneFrame drawn = render_mosaic(mosaic, kPpuRenderNewRenderer);
        const SceneFrame legacy = render_mosaic(mosaic, kLegacy);
        const long at = first_difference(drawn, legacy);
        ASSERT_EQ(at, -1) << c.name << " size " << size << " scene " << scene << " row " << at / 256 << " x "
                          << at % 256;
      }
    }
  }
}

// Blocks of mosaic lines start on the first visible line and again on the
// first line drawn after a $2106 write, in every drawer of both renderers; a
// write replayed before the first line leaves them. Random pictures differ
// from line to line, so each row equals its block's first row, and that row
// differs from the row above it.
TEST_F(PpuLegacyAgreement, MosaicLineBlocksStartOnTheFirstLineAndAfterEachWrite) {
  struct Case {
    const char *name;
    uint8_t bgmode;  // BG1 is the mosaic layer
  };
  const Case cases[] = {
      {"mode 0, 2bpp", 0x00},   {"mode 1, 4bpp", 0x01},     {"mode 1, 16x16", 0x11}, {"mode 2, offset-per-tile", 0x02},
      {"mode 3, 256-colour", 0x03}, {"mode 5, hires", 0x05}, {"mode 7", 0x07},
  };
  constexpr int kSize = 3, kRestart = 101;
  constexpr uint8_t kMosaic = (kSize - 1) << 4 | 0x01;
  const auto block_start = [](int line) {
    const int start = line < kRestart ? 1 : kRestart;
    return line - (line - start) % kSize;
  };
  for (const Case &c : cases) {
    for (const uint32_t flags : {kPpuRenderNewRenderer, kLegacy}) {
      random_scene(c.bgmode & 7);
      PpuRegs &r = ppu->regs;
      r.bgmode = c.bgmode;
      r.inidisp = 0x0F;
      r.tm = 0x01;
      r.tmw = 0;
      r.cgadsub = 0;
      r.cgwsel = 0;
      r.setini = 0;
      r.m7sel = 0;
      r.m7matrix[kM7A] = r.m7matrix[kM7D] = 0x100;
      r.m7matrix[kM7B] = r.m7matrix[kM7C] = 0;
      std::vector<uint32_t> rows(256 * 224);
      PpuBeginDrawing(ppu, rows.data(), 256 * 4, flags);
      ppu_runLine(ppu, 0);
      reg(0x06, kMosaic);
      for (int line = 1; line <= 224; ++line) {
        if (line == kRestart) reg(0x06, kMosaic);
        ppu_runLine(ppu, line);
      }
      PpuBeginDrawing(ppu, nullptr, 0, flags);
      const auto row = [&](int line) {
        const auto first = rows.begin() + (line - 1) * 256;
        return std::vector<uint32_t>(first, first + 256);
      };
      const char *renderer = flags ? "line renderer" : "legacy renderer";
      for (int line = 1; line <= 224; ++line) {
        const int start = block_start(line);
        ASSERT_EQ(row(line), row(start)) << c.name << ", " << renderer << ": line " << line;
        if (start == line && line > 1) {
          ASSERT_NE(row(line), row(line - 1)) << c.name << ", " << renderer << ": block at line " << line;
        }
      }
    }
  }
}

// Interlace keeps its doubled line under mosaic: each field shows every other
// line of the 448-line layer, and a block of S lines spans 2 S of them.
TEST_F(PpuLegacy, HiresInterlaceWithMosaicKeepsTheDoubledLine) {
  // Every layer line one colour: map row t holds the 16-pixel wide tile of
  // characters 2t and 2t + 1, whose row r has colour (8t + r) mod 15 + 1.
  identity_cgram();
  for (int t = 0; t < 32; ++t) {
    for (int r = 0; r < 8; ++r) {
      const int v = (8 * t + r) % 15 + 1;
      const int row[8] = {v, v, v, v, v, v, v, v};
      put_char_row(0x2000, 4, 2 * t, r, row);
      put_char_row(0x2000, 4, 2 * t + 1, r, row);
    }
    fill_map(0x1000 + 32 * uint32_t(t), 32, uint16_t(2 * t));
  }
  reg(0x07, 0x10);  // map at $1000
  reg(0x0B, 0x02);  // characters at $2000
  reg(0x05, 0x05);
  reg(0x2C, 0x01);
  reg(0x33, 0x01);  // interlace
  reg(0x06, 0x31);  // blocks of 4 lines on BG1
  for (const int field : {0, 1}) {
    ppu->frame_odd = uint8_t(field ^ 1);  // line 0 flips it
    const SceneFrame f = render(0, kLegacy);
    for (int row = 0; row < 224; ++row) {
      const int line = row + 1, block = line - (line - 1) % 4;
      const int doubled = 2 * block + (field ? 0 : 1);
      ASSERT_EQ(index_at(f, 100, row), (doubled & 255) % 15 + 1) << "field " << field << " row " << row;
    }
  }
}

TEST_F(PpuLegacy, DirectColourTakesTheEightBitPixelAndPaletteBits) {
  // Pixel $B5 = blue 2, green 6, red 5; palette 5 = bits 0 and 2.
  reg(0x05, 0x03);
  reg(0x07, 0x04);  // map at $0400
  reg(0x0B, 0x01);  // characters at $1000
  reg(0x2C, 0x01);
  solid_char(0x1000, 8, 1, 0xB5);
  fill_map(0x400, 1024, uint16_t(1 | 5 << 10));
  ppu->cgram[0xB5] = 0x1234;
  EXPECT_EQ(at(render(0, kLegacy), 10, 10), rgb_of(0x1234));
  reg(0x30, 0x01);
  const uint16_t direct = uint16_t((5 << 2 | 1 << 1) | (6 << 2) << 5 | (2 << 3 | 1 << 2) << 10);
  EXPECT_EQ(at(render(0, kLegacy), 10, 10), rgb_of(direct));

  // Mode 7's plane is eight bits deep too, with no palette bits.
  ppu_reset(ppu);
  reg(0x00, 0x0F);
  reg(0x05, 0x07);
  reg(0x2C, 0x01);
  reg(0x30, 0x01);
  mode7_solid(0xB5);
  EXPECT_EQ(at(render(0, kLegacy), 10, 10), rgb_of(uint16_t(5 << 2 | (6 << 2) << 5 | (2 << 3) << 10)));
}

TEST_F(PpuLegacy, HiresModesShowOddLayerColumnsOnTheMainAndEvenOnTheSubScreen) {
  // One 16-pixel-wide tile everywhere: layer column h of it has value
  // (h mod 16) mod 15 + 1, characters 0 and 1 side by side.
  identity_cgram();
  reg(0x07, 0x04);
  reg(0x0B, 0x01);
  for (int k = 0; k < 2; ++k) {
    int row[8];
    for (int c = 0; c < 8; ++c) row[c] = (8 * k + c) % 15 + 1;
    for (int r = 0; r < 8; ++r) put_char_row(0x1000, 4, k, r, row);
  }
  fill_map(0x400, 1024, 0);
  const auto value = [](int h) { return (h & 15) % 15 + 1; };
  for (const uint8_t mode : {5, 6}) {
    reg(0x05, mode);
    reg(0x2C, 0x01);
    reg(0x2D, 0x00);
    reg(0x30, 0x00);
    reg(0x31, 0x00);
    SceneFrame f = render(0, kLegacy);
    for (int x = 0; x < 256; ++x) ASSERT_EQ(index_at(f, x, 40), value(2 * x + 1)) << "mode " << int(mode) << " x " << x;
    // Sub screen only, added to the black backdrop: the even columns.
    reg(0x2C, 0x00);
    reg(0x2D, 0x01);
    reg(0x30, 0x02);
    reg(0x31, 0x20);
    f = render(0, kLegacy);
    for (int x = 0; x < 256; ++x) ASSERT_EQ(index_at(f, x, 40), value(2 * x)) << "mode " << int(mode) << " x " << x;
  }
}

// Mosaic blocks of the hires modes are counted in the layer's 512 columns,
// of which the main screen shows the odd and the sub screen the even ones: a
// block of an even size S is S / 2 picture columns wide, blocks of an odd
// size alternate between the two halves, and each block shows its first layer
// column. Both renderers draw it so.
TEST_F(PpuLegacy, HiresMosaicBlocksAreCountedInTheLayersOwnColumns) {
  // Map column t: characters 2t and 2t + 1 side by side with palette t mod 8;
  // layer column h = 16 t + k has value (k + t) mod 15 + 1. Columns less than
  // 15 apart differ in colour.
  identity_cgram();
  reg(0x07, 0x04);  // map at $0400, 32 tiles of 16 columns
  reg(0x0B, 0x01);  // characters at $1000
  for (int t = 0; t < 32; ++t) {
    for (int half = 0; half < 2; ++half) {
      int row[8];
      for (int c = 0; c < 8; ++c) row[c] = (8 * half + c + t) % 15 + 1;
      for (int r = 0; r < 8; ++r) put_char_row(0x1000, 4, 2 * t + half, r, row);
    }
    for (int y = 0; y < 32; ++y) ppu->vram[0x400 + 32 * y + t] = uint16_t(2 * t | (t & 7) << 10);
  }
  const auto colour = [](int h) {
    const int t = (h >> 4) & 31, k = h & 15;
    return 16 * (t & 7) + (k + t) % 15 + 1;
  };
  struct Case {
    int size;
    int main_widths[2], sub_widths[2];  // of blocks 0, 2, 4... and 1, 3, 5...
    int main_first, step;               // layer column of block j: first + j × step (0 + j × step on the sub screen)
  };
  const Case cases[] = {
      {1, {1, 1}, {1, 1}, 1, 2},  // no mosaic
      {2, {1, 1}, {1, 1}, 0, 2},   {3, {1, 2}, {2, 1}, 0, 3},   {4, {2, 2}, {2, 2}, 0, 4},
      {5, {2, 3}, {3, 2}, 0, 5},   {6, {3, 3}, {3, 3}, 0, 6},   {7, {3, 4}, {4, 3}, 0, 7},
      {8, {4, 4}, {4, 4}, 0, 8},   {9, {4, 5}, {5, 4}, 0, 9},   {10, {5, 5}, {5, 5}, 0, 10},
      {11, {5, 6}, {6, 5}, 0, 11}, {12, {6, 6}, {6, 6}, 0, 12}, {13, {6, 7}, {7, 6}, 0, 13},
      {14, {7, 7}, {7, 7}, 0, 14}, {15, {7, 8}, {8, 7}, 0, 15}, {16, {8, 8}, {8, 8}, 0, 16},
  };
  for (const uint8_t mode : {5, 6}) {
    reg(0x05, mode);
    for (const uint32_t flags : {kPpuRenderNewRenderer, kLegacy}) {
      for (const Case &c : cases) {
        reg(0x06, uint8_t((c.size - 1) << 4 | 0x01));
        for (const int sub : {0, 1}) {
          if (sub) {  // sub screen only, added to the black backdrop
            reg(0x2C, 0x00);
            reg(0x2D, 0x01);
            reg(0x30, 0x02);
            reg(0x31, 0x20);
          } else {
            reg(0x2C, 0x01);
            reg(0x2D, 0x00);
            reg(0x30, 0x00);
            reg(0x31, 0x00);
          }
          const int *widths = sub ? c.sub_widths : c.main_widths;
          const SceneFrame f = render(0, flags);
          int block = 0, block_end = widths[0];
          for (int x = 0; x < 256; ++x) {
            if (x == block_end) block_end += widths[++block & 1];
            const int source = (sub ? 0 : c.main_first) + block * c.step;
            ASSERT_EQ(index_at(f, x, 60), colour(source))
                << "mode " << int(mode) << (flags ? ", line renderer" : ", legacy renderer") << ", size " << c.size
                << (sub ? ", sub" : ", main") << " screen, x " << x;
          }
        }
      }
    }
  }
}

// Outside the hires modes a block stays S picture columns wide.
TEST_F(PpuLegacy, ModeOneMosaicBlocksAreTheSizeInPictureColumns) {
  identity_cgram();
  make_ruler(0, 4, 0x400, 0x1000);
  reg(0x05, 0x01);
  reg(0x2C, 0x01);
  for (const uint32_t flags : {kPpuRenderNewRenderer, kLegacy}) {
    for (int size = 1; size <= 16; ++size) {
      reg(0x06, uint8_t((size - 1) << 4 | 0x01));
      const SceneFrame f = render(0, flags);
      for (int x = 0; x < 256; ++x)
        ASSERT_EQ(index_at(f, x, 60), ruler_index(4, x - x % size))
            << (flags ? "line renderer" : "legacy renderer") << ", size " << size << ", x " << x;
    }
  }
}

TEST_F(PpuLegacy, ExtbgLayerTakesItsPriorityFromPixelBitSeven) {
  identity_cgram();
  reg(0x05, 0x07);
  reg(0x33, 0x40);
  reg(0x01, 0x02);  // sprite characters at $4000, clear of the mode-7 data
  hide_sprites();
  solid_char(0x4000, 4, 0, 3);
  struct Case {
    uint8_t tm, pixel;
    int sprite_priority;  // -1: none
    int expected;
  };
  const Case cases[] = {
      {0x01, 0x85, -1, 0x85},  // BG1 shows all eight bits
      {0x02, 0x85, -1, 0x05},  // BG2 the low seven
      {0x03, 0x85, -1, 0x05},  // a priority-1 BG2 pixel is in front of BG1
      {0x03, 0x05, -1, 0x05},  // ...a priority-0 one behind it: BG1's $05
      {0x12, 0x85, 1, 0x05},   // priority-1 BG2 over a priority-1 sprite
      {0x12, 0x05, 1, 0x83},   // priority-0 BG2 under it
      {0x12, 0x05, 0, 0x83},   // ...and under a priority-0 sprite
      {0x12, 0x85, 2, 0x83},
      {0x11, 0x85, 0, 0x85},  // BG1 over a priority-0 sprite
  };
  for (const Case &c : cases) {
    mode7_solid(c.pixel);
    hide_sprites();
    if (c.sprite_priority >= 0) sprite(0, 8, 20, 0, uint8_t(c.sprite_priority << 4));
    reg(0x2C, c.tm);
    EXPECT_EQ(index_at(render(0, kLegacy), 10, 24), c.expected)
        << "tm " << int(c.tm) << " pixel " << int(c.pixel) << " sprite " << c.sprite_priority;
  }
  // The layer found: BG2 for a priority-1 pixel, else BG1.
  hide_sprites();
  reg(0x2C, 0x03);
  int red, green, blue;
  mode7_solid(0x85);
  EXPECT_EQ(ppu_resolve_pixel(ppu, 10, 25, 0, &red, &green, &blue), 1);
  EXPECT_EQ(red, 5);
  mode7_solid(0x05);
  EXPECT_EQ(ppu_resolve_pixel(ppu, 10, 25, 0, &red, &green, &blue), 0);
  EXPECT_EQ(ppu_resolve_pixel(ppu, 10, 25, 1, &red, &green, &blue), kPpuLegacyBackdrop);  // nothing on the sub screen
}

TEST_F(PpuLegacy, ModeOneBg3PriorityBitPutsBg3OverPriorityThreeSprites) {
  identity_cgram();
  reg(0x09, 0x04);  // BG3 map at $0400
  reg(0x0C, 0x01);  // BG3 characters at $1000
  solid_char(0x1000, 2, 1, 2);
  fill_map(0x400, 1024, uint16_t(1 | 0x2000));
  hide_sprites();
  solid_char(0, 4, 0, 3);
  sprite(0, 8, 20, 0, 0x30);
  reg(0x2C, 0x14);
  reg(0x05, 0x01);
  EXPECT_EQ(index_at(render(0, kLegacy), 10, 24), 0x83);
  reg(0x05, 0x09);
  EXPECT_EQ(index_at(render(0, kLegacy), 10, 24), 2);
}

TEST_F(PpuLegacy, HalfMathOverABackdropSubPixelAddsTheFixedColourWhole) {
  ppu->cgram[0] = uint16_t(4 | 4 << 5 | 4 << 10);
  reg(0x30, 0x02);  // sub screen as the source; it holds nothing
  reg(0x31, 0x60);  // half add on the backdrop
  reg(0x32, 0xE0 | 10);
  EXPECT_EQ(at(render(0, kLegacy), 100, 100), rgb_of(uint16_t(14 | 14 << 5 | 14 << 10)));
  reg(0x30, 0x00);  // the fixed colour as the source is halved
  EXPECT_EQ(at(render(0, kLegacy), 100, 100), rgb_of(uint16_t(7 | 7 << 5 | 7 << 10)));
}

TEST_F(PpuLegacy, ExtraColumnsShowScrolledContentAndAnchorBandsPushTheSidesOut) {
  identity_cgram();
  make_ruler(0, 4, 0x400, 0x1000);
  reg(0x05, 0x01);
  reg(0x2C, 0x01);
  const SceneFrame f = render(43, kLegacy);
  for (int x = -43; x < 299; ++x) ASSERT_EQ(index_at(f, x, 50), ruler_index(4, x)) << "x " << x;

  PpuSetExtraSpace(ppu, 32);
  PpuSetWidescreenLayerAnchorBand(ppu, 0, 1, 225, 16, 240);
  const std::vector<uint32_t> rows = render_keeping_bands(32, kLegacy);
  const auto shown = [&](int x) { return index_of(rows[size_t(50) * 320 + size_t(x + 32)]); };
  for (int x = -32; x <= -17; ++x) EXPECT_EQ(shown(x), ruler_index(4, x + 32)) << x;
  for (int x = -16; x <= 15; ++x) EXPECT_EQ(shown(x), 0) << x;
  for (int x = 16; x <= 239; ++x) EXPECT_EQ(shown(x), ruler_index(4, x)) << x;
  for (int x = 240; x <= 271; ++x) EXPECT_EQ(shown(x), 0) << x;
  for (int x = 272; x <= 287; ++x) EXPECT_EQ(shown(x), ruler_index(4, x - 32)) << x;
}

TEST_F(PpuLegacy, ColumnsBeyondTheDrawnSidesAreBlackAndModeSevenSetsTheLineStart) {
  ppu->cgram[0] = 0x7FFF;
  PpuSetExtraSpace(ppu, 20);
  PpuSetExtraSideSpace(ppu, 5, 10, 0);
  std::vector<uint32_t> rows(size_t(296) * 224, 0xDEADBEEF);
  PpuBeginDrawing(ppu, rows.data(), 296 * 4, kLegacy);
  for (int line = 0; line <= 224; ++line) ppu_runLine(ppu, line);
  PpuBeginDrawing(ppu, nullptr, 0, kLegacy);
  for (int i = 0; i < 296; ++i) {
    const int x = i - 20;
    EXPECT_EQ(rows[size_t(7) * 296 + size_t(i)], x >= -5 && x < 266 ? 0xFFFFFFu : 0u) << x;
  }

  // Mode 7 line 10 with A = D = 1.0, B = 0.25, C = 0, centre (3, 2), scroll
  // (10, 20): h = 7, v = 18, so x = 1792 + 640 + 1152 + 768 and
  // y = 2560 + 4608 + 512 in 8.8 fixed point.
  reg(0x05, 0x07);
  const int16_t matrix[8] = {0x100, 0x40, 0, 0x100, 3, 2, 10, 20};
  std::copy(matrix, matrix + 8, ppu->regs.m7matrix);
  ppu_draw_whole_line_legacy(ppu, 10);
  EXPECT_EQ(ppu->m7_start_x, 4352);
  EXPECT_EQ(ppu->m7_start_y, 7680);
}

}  // namespace
