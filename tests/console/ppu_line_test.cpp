/*
 * Checks the line renderer through the shared render fixture. Each test sets registers, CGRAM,
 * VRAM and OAM, renders a 224-line frame with a chosen number of extra columns on each side, and
 * reads pixels back as RGB or as colour indices. The cases cover backdrop and brightness, forced
 * blank, sprite placement, windows, layer priority in each background mode and colour math. They
 * also cover the sprite range and time limits, sprite rotation, and the guards for undersized
 * surfaces and out-of-range lines. The flag loops run the line renderer and the legacy renderer
 * against the same expectations.
 */
#include "console/ppu_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/ppu_render_fixture.h"
#include "console/ppu_sprites.h"

namespace {

using PpuLine = PpuRenderTest;

TEST_F(PpuLine, BackdropAtBrightnessAndForcedBlankCoverEveryColumnOfEveryWidth) {
  ppu->cgram[0] = 0x1234;  // red 20, green 17, blue 4
  // The extra widths give rows of 256, 342, 344 and 800 pixels, so the backdrop must fill both
  // narrow and very wide lines.
  for (const int extra : {0, 43, 44, 272}) {
    for (const int brightness : {15, 8}) {
      // Register 0x00 takes the brightness in its low nibble; the expected pixel is the backdrop
      // scaled by that same brightness.
      reg(0x00, uint8_t(brightness));
      const SceneFrame f = render(extra);
      ASSERT_EQ(f.width, 256 + 2 * extra);
      ASSERT_EQ(f.pixels.size(), size_t(f.width) * 224);
      const uint32_t expected = rgb_of(0x1234, brightness);
      for (size_t i = 0; i < f.pixels.size(); ++i)
        ASSERT_EQ(f.pixels[i], expected) << "extra " << extra << " brightness " << brightness << " pixel " << i;
    }
    // With the top bit set (forced blank), every pixel must be zero whatever CGRAM holds, at every
    // width.
    reg(0x00, 0x8F);
    const SceneFrame blank = render(extra);
    for (uint32_t p : blank.pixels) ASSERT_EQ(p, 0u) << "extra " << extra;
  }
}

// The expected values fit a 5-to-8-bit expansion of v << 3 | v >> 2: a component of 1 gives 0x08,
// and 31 gives 0xFF.
TEST_F(PpuLine, BrightnessZeroIsBlackAndFifteenExpandsEachComponent) {
  ppu->cgram[0] = 0x7FFF;
  reg(0x00, 0x00);
  EXPECT_EQ(at(render(), 10, 10), 0u);
  ppu->cgram[0] = 0x0421;  // 1, 1, 1
  reg(0x00, 0x0F);
  EXPECT_EQ(at(render(), 10, 10), 0x080808u);
  ppu->cgram[0] = 0x7FFF;
  EXPECT_EQ(at(render(), 10, 10), 0xFFFFFFu);
}

TEST_F(PpuLine, EightByEightSpriteLandsOnExactlyItsRectangle) {
  identity_cgram();
  hide_sprites();
  solid_char(0, 4, 0, 5);     // sprite tile 0: pixel 5
  // Attribute 0x02 selects sprite palette 1, so pixel 5 reads back as index 128 + 16 * 1 + 5 =
  // 149.
  sprite(0, 100, 50, 0, 0x02);  // palette 1: colour 128 + 16 + 5
  reg(0x2C, 0x10);
  for (const int extra : {0, 43}) {
    const SceneFrame f = render(extra);
    for (int row = 0; row < 224; ++row)
      for (int x = -extra; x < 256 + extra; ++x) {
        const bool inside = x >= 100 && x < 108 && row >= 50 && row < 58;
        // The sprite keeps its screen position when extra columns are added: it covers only x
        // 100..107 and rows 50..57, and every other column, widened ones included, shows backdrop
        // index 0.
        ASSERT_EQ(index_at(f, x, row), inside ? 149 : 0) << "x " << x << " row " << row;
      }
  }
}

TEST_F(PpuLine, WindowCutsALayerAtExactlyItsEdges) {
  identity_cgram();
  solid_char(0x2000, 4, 1, 3);
  // 2048 map words of tile 1; bgsc 0x10 puts the BG1 map at 0x1000, since 0x1000 / 1024 = 4 and 4
  // << 2 = 0x10.
  fill_map(0x1000, 2048, 0x0001);
  ppu->regs.bgsc[0] = 0x10;
  set_char_base(0, 0x2000);
  reg(0x05, 0x01);
  reg(0x2C, 0x01);
  reg(0x2E, 0x01);   // window on the main screen for BG1
  reg(0x23, 0x02);   // window 1 enabled, not inverted
  reg(0x26, 40);
  reg(0x27, 200);
  for (const int extra : {0, 43}) {
    const SceneFrame f = render(extra);
    for (int x = -extra; x < 256 + extra; ++x) {
      // The window covers both of its edge columns, 40 and 200 inclusive.
      const bool cut = x >= 40 && x <= 200;
      // BG1 keeps to the picture: it does not widen without a layer mask.
      const bool drawn = !cut;
      ASSERT_EQ(index_at(f, x, 100), drawn ? 3 : 0) << "x " << x << " extra " << extra;
    }
  }
}

// Front-to-back orders of the background modes: each item is a layer (4 the
// sprites) and its tile or sprite priority.
struct Item {
  int layer;
  int priority;
};
struct ModeCase {
  const char *name;
  uint8_t bgmode;
  std::vector<Item> order;
};

// Each list runs front to back, so any item ahead of another must win at a shared pixel. In mode 1
// with bgmode 0x09, BG3 priority-1 tiles move to the very front.
const std::vector<ModeCase> kModeOrders = {
    {"mode 0", 0x00,
     {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {3, 1}, {4, 0}, {2, 0}, {3, 0}}},
    {"mode 1 with BG3 priority", 0x09,
     {{2, 1}, {4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {4, 0}, {2, 0}}},
    {"mode 1", 0x01, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {4, 0}, {2, 0}}},
    {"mode 2", 0x02, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {4, 0}}},
    {"mode 3", 0x03, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {4, 0}}},
    {"mode 7", 0x07, {{4, 3}, {4, 2}, {4, 1}, {0, 0}, {4, 0}}},
};

// build() places each item of a pair as a solid layer or as one sprite covering pixel (103, 53);
// shown() gives the index the front item must produce there.
class PpuPriority : public PpuRenderTest {
 protected:
  // Colour index each layer shows in the mode; the sprite shows 133.
  static int layer_index(uint8_t bgmode, int layer) {
    // In mode 0 each layer has its own 32-colour block, so BG1..BG4 show 1, 33, 65 and 97. Mode 3
    // gives BG1 index 0x41 and mode 7 gives 0x21.
    switch (bgmode & 7) {
      case 0: return 32 * layer + 1;
      case 3: return layer == 0 ? 0x41 : 2;
      case 7: return 0x21;
      default: return layer + 1;
    }
  }
  // Bits per pixel of the layer in the mode: 2 throughout mode 0, 8 for BG1 in mode 3, 2 for BG3,
  // and 4 otherwise.
  static int depth(uint8_t bgmode, int layer) {
    const int mode = bgmode & 7;
    if (mode == 0) return 2;
    if (mode == 3 && layer == 0) return 8;
    return layer == 2 ? 2 : 4;
  }

  void build(uint8_t bgmode, const Item &a, const Item &b) {
    identity_cgram();
    hide_sprites();
    reg(0x05, bgmode);
    uint8_t tm = 0;
    for (const Item &item : {a, b}) {
      tm |= uint8_t(1u << item.layer);
      if (item.layer == 4) {
        reg(0x01, 0x03);  // sprite characters at $6000, clear of the mode-7 data
        solid_char(0x6000, 4, 0, 5);
        sprite(0, 100, 50, 0, uint8_t(item.priority << 4));
      } else if ((bgmode & 7) == 7) {
        for (uint32_t i = 0; i < 0x4000; ++i) ppu->vram[i] = 0x2101;  // every map tile 1, every pixel $21
        ppu->regs.m7matrix[kM7A] = ppu->regs.m7matrix[kM7D] = 0x100;
      } else {
        const uint32_t map = 0x1000 + 0x400 * uint32_t(item.layer), chr = 0x2000 + 0x1000 * uint32_t(item.layer);
        // The index is cut to what the depth can hold. For example, mode 0 BG2 gives 33 & 0x0F & 3
        // = 1, and the 32-colour block brings it back to 33 on screen.
        const int value = layer_index(bgmode, item.layer) & (depth(bgmode, item.layer) == 8 ? 0xFF : 0x0F) &
                          (depth(bgmode, item.layer) == 2 ? 3 : 0xFF);
        solid_char(chr, depth(bgmode, item.layer), 1, value);
        // The map entry holds tile 1 with the item's priority in bit 13.
        fill_map(map, 1024, uint16_t(1 | item.priority << 13));
        // Each layer gets its own map, at 0x1000 + 0x400 * layer, and its own characters, at
        // 0x2000 + 0x1000 * layer, so two layers never share data.
        ppu->regs.bgsc[item.layer] = uint8_t((map / 1024) << 2);
        set_char_base(item.layer, chr);
      }
    }
    // One main-screen bit per item; bit 4 enables the sprites.
    reg(0x2C, tm);
  }
  int shown(const Item &item, uint8_t bgmode) const { return item.layer == 4 ? 133 : layer_index(bgmode, item.layer); }
};

// Every ordered pair from each mode's list is checked, and each pair is also built in reverse so
// that the setup order cannot decide the winner.
TEST_F(PpuPriority, EveryPairOfLayersInEveryModeShowsTheFrontOne) {
  for (const ModeCase &mode : kModeOrders) {
    for (size_t front = 0; front < mode.order.size(); ++front) {
      for (size_t back = front + 1; back < mode.order.size(); ++back) {
        const Item a = mode.order[front], b = mode.order[back];
        if (a.layer == b.layer) continue;  // one layer has one priority at a pixel
        for (const bool reversed : {false, true}) {
          // Each build starts from a reset PPU so no state from the previous pair leaks into the
          // next.
          ppu_reset(ppu);
          reg(0x00, 0x0F);
          reversed ? build(mode.bgmode, b, a) : build(mode.bgmode, a, b);
          const SceneFrame f = render();
          EXPECT_EQ(index_at(f, 103, 53), shown(a, mode.bgmode))
              << mode.name << ": layer " << a.layer << " priority " << a.priority << " in front of layer " << b.layer
              << " priority " << b.priority;
        }
      }
    }
  }
}

// BG4's colour math bit must be honoured on its own in mode 0. CGRAM entry 97 (3 * 32 + 1) holds
// red 8.
TEST_F(PpuPriority, ModeZeroLayerFourTakesItsOwnColourMathBit) {
  build(0x00, {3, 0}, {3, 0});
  ppu->cgram[3 * 32 + 1] = 0x0008;
  reg(0x32, 0x20 | 4);  // fixed red 4
  for (const uint32_t flags : {1u, 0u}) {  // line renderer, legacy renderer
    reg(0x31, 0x08);    // math on BG4
    // With math on BG4 the fixed red 4 is added: 8 + 4 = 12, which is 0x000C.
    EXPECT_EQ(at(render(0, flags), 10, 10), rgb_of(0x000C)) << "flags " << flags;
    reg(0x31, 0x02);    // math on BG2 only
    EXPECT_EQ(at(render(0, flags), 10, 10), rgb_of(0x0008)) << "flags " << flags;
  }
}

// Colour math: BG1 on the main screen, BG2 (or nothing) on the sub screen,
// colour window 1 over columns 64..127.
struct MathCase {
  const char *name;
  uint8_t cgwsel, cgadsub;
  bool sub_layer;  // BG2 on the sub screen
  // Expected colour inside and outside the colour window.
  uint16_t inside, outside;
};

// Main, sub and fixed colours are packed as 5-bit red, green and blue fields, the same packing
// c555 builds.
constexpr uint16_t kMain = 10 | 20 << 5 | 30 << 10;
constexpr uint16_t kSub = 25 | 4 << 5 | 10 << 10;
constexpr uint16_t kFixed = 3 | 6 << 5 | 9 << 10;

constexpr uint16_t c555(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }

// Worked sums: add fixed gives 10+3, 20+6, 30+9 = 13, 26, 39, clamped to 31. Half add halves
// before clamping, giving 6, 13, 19. Subtracting the sub screen floors red at 0 (10 - 25). Where
// the main colour is clipped to black inside the window, the half add is not halved and the result
// is kSub.
const MathCase kMathCases[] = {
    {"add fixed", 0x00, 0x01, false, c555(13, 26, 31), c555(13, 26, 31)},
    {"subtract fixed", 0x00, 0x81, false, c555(7, 14, 21), c555(7, 14, 21)},
    {"half add fixed", 0x00, 0x41, false, c555(6, 13, 19), c555(6, 13, 19)},
    {"half subtract fixed", 0x00, 0xC1, false, c555(3, 7, 10), c555(3, 7, 10)},
    {"add sub screen", 0x02, 0x01, true, c555(31, 24, 31), c555(31, 24, 31)},
    {"subtract sub screen", 0x02, 0x81, true, c555(0, 16, 20), c555(0, 16, 20)},
    {"half add sub screen", 0x02, 0x41, true, c555(17, 12, 20), c555(17, 12, 20)},
    {"half over a transparent sub pixel adds the fixed colour whole", 0x02, 0x41, false, c555(13, 26, 31),
     c555(13, 26, 31)},
    {"math on another layer only", 0x00, 0x02, false, kMain, kMain},
    {"clip outside the window", 0x40, 0x00, false, kMain, 0},
    {"clip inside the window", 0x80, 0x00, false, 0, kMain},
    {"clip always, add fixed: the fixed colour", 0xC0, 0x01, false, kFixed, kFixed},
    {"clip always, half add fixed: the fixed colour whole", 0xC0, 0x41, false, kFixed, kFixed},
    {"clip inside, half add sub screen: halved only where shown", 0x82, 0x41, true, kSub, c555(17, 12, 20)},
    {"math allowed inside only", 0x10, 0x01, false, c555(13, 26, 31), kMain},
    {"math allowed outside only", 0x20, 0x01, false, kMain, c555(13, 26, 31)},
    {"math never", 0x30, 0x01, false, kMain, kMain},
    {"backdrop takes part through bit 5", 0x00, 0x20, false, kMain, kMain},
};

TEST_F(PpuLine, ColourMathTableInBothRenderers) {
  for (const uint32_t flags : {1u, 0u}) {  // line renderer, legacy renderer
    for (const MathCase &c : kMathCases) {
      // Every case starts from a reset PPU, with BG1 showing kMain at index 1 and BG2 showing kSub
      // at index 2.
      ppu_reset(ppu);
      reg(0x00, 0x0F);
      ppu->cgram[1] = kMain;
      ppu->cgram[2] = kSub;
      solid_char(0x2000, 4, 1, 1);
      solid_char(0x3000, 4, 1, 2);
      fill_map(0x1000, 1024, 0x0001);
      fill_map(0x1400, 1024, 0x0001);
      ppu->regs.bgsc[0] = 0x10;
      ppu->regs.bgsc[1] = 0x14;
      set_char_base(0, 0x2000);
      set_char_base(1, 0x3000);
      reg(0x05, 0x01);
      reg(0x2C, 0x01);
      reg(0x2D, c.sub_layer ? 0x02 : 0x00);
      reg(0x25, 0x20);  // colour window: window 1 enabled
      reg(0x26, 64);
      reg(0x27, 127);
      reg(0x30, c.cgwsel);
      reg(0x31, c.cgadsub);
      // The top three bits pick the component the low five set, giving a fixed colour of 3, 6, 9.
      reg(0x32, 0x20 | 3);
      reg(0x32, 0x40 | 6);
      reg(0x32, 0x80 | 9);
      const SceneFrame f = render(0, flags);
      EXPECT_EQ(at(f, 100, 30), rgb_of(c.inside)) << c.name << " inside, flags " << flags;
      EXPECT_EQ(at(f, 200, 30), rgb_of(c.outside)) << c.name << " outside, flags " << flags;
    }
  }
}

// Bit 5 of 0x31 lets the backdrop itself take part when no layer covers the pixel: red 10 + 3 =
// 13.
TEST_F(PpuLine, BackdropOnlyScreenTakesColourMathThroughItsBit) {
  ppu->cgram[0] = kMain;
  reg(0x31, 0x20);
  reg(0x32, 0x20 | 3);
  EXPECT_EQ(at(render(), 0, 0), rgb_of(c555(13, 20, 30)));
}

// A sprite at x 300 stays there only if 300 <= 255 + extra. Otherwise the 9-bit position wraps to
// 300 - 512 = -212.
TEST_F(PpuLine, SpriteRightOfThePictureStaysThereOnlyWhenTheExtraColumnsReachIt) {
  identity_cgram();
  hide_sprites();
  solid_char(0, 4, 0, 5);
  sprite(0, 300, 50, 0, 0x00);
  reg(0x2C, 0x10);
  PpuSetExtraSpace(ppu, 45);
  EXPECT_EQ(ppu_sprite_x(ppu, 0), 300);
  const SceneFrame wide = render(45);
  // The sprite's left column is 300, so column 299 still shows the backdrop.
  EXPECT_EQ(index_at(wide, 300, 50), 133);
  EXPECT_EQ(index_at(wide, 299, 50), 0);
  PpuSetExtraSpace(ppu, 0);
  EXPECT_EQ(ppu_sprite_x(ppu, 0), -212);
  PpuSetExtraSpace(ppu, 44);
  EXPECT_EQ(ppu_sprite_x(ppu, 0), -212);  // 300 > 255 + 44
}

TEST_F(PpuLine, ThirtyThreeSpritesOnALineDrawThirtyTwoUnlessTheLimitsAreLifted) {
  identity_cgram();
  hide_sprites();
  solid_char(0, 4, 0, 5);
  for (int s = 0; s < 32; ++s) sprite(s, 0, 100, 0, 0x00);
  sprite(32, 100, 100, 0, 0x02);  // the 33rd in range, palette 1
  reg(0x2C, 0x10);
  const SceneFrame limited = render(0, kPpuRenderNewRenderer);
  EXPECT_EQ(ppu->range_over, 1);
  EXPECT_EQ(ppu->time_over, 0);
  // The first 32 sprites draw, and the 33rd, with palette 1 at x 100, is dropped because the range
  // limit was hit.
  EXPECT_EQ(index_at(limited, 3, 100), 133);
  EXPECT_EQ(index_at(limited, 103, 100), 0);
  ppu_runLine(ppu, 0);
  EXPECT_EQ(ppu->range_over, 0);  // cleared at each frame's start

  const SceneFrame all = render(0, kPpuRenderNewRenderer | kPpuRenderNoSpriteLimits);
  EXPECT_EQ(index_at(all, 103, 100), 149);
  EXPECT_EQ(index_at(all, 3, 100), 133);
}

// The sprite evaluated first wins where sprites overlap. With no rotation that is sprite 3
// (palette 1, index 149). Once evaluation starts at sprite 4, sprite 5 comes first and palette 2
// gives 128 + 32 + 5 = 165.
TEST_F(PpuLine, LowerSpriteIndexWinsAfterRotation) {
  identity_cgram();
  hide_sprites();
  solid_char(0, 4, 0, 5);
  sprite(3, 50, 50, 0, 0x02);  // palette 1
  sprite(5, 50, 50, 0, 0x04);  // palette 2
  reg(0x2C, 0x10);
  EXPECT_EQ(index_at(render(), 52, 52), 149);
  reg(0x02, 8);     // rotation: evaluation starts at sprite 4
  reg(0x03, 0x80);
  EXPECT_EQ(index_at(render(), 52, 52), 165);
}

TEST_F(PpuLine, ThirtyFifthSpriteTileSetsTimeOver) {
  identity_cgram();
  hide_sprites();
  solid_char(0, 4, 0, 5);
  reg(0x01, 0x60);  // sizes 16/32: large sprites are 32 wide, four tiles each
  for (int s = 0; s < 9; ++s) sprite(s, s * 16, 100, 0, 0x00, true);
  reg(0x2C, 0x10);
  render(0, kPpuRenderNewRenderer);
  // Nine sprites of four tiles each make 36 tiles on the line, which is over the limit while still
  // within the 32-sprite range.
  EXPECT_EQ(ppu->time_over, 1);  // 9 × 4 tiles
  EXPECT_EQ(ppu->range_over, 0);
  sprite(8, 0, 240, 0, 0x00);
  render(0, kPpuRenderNewRenderer);
  EXPECT_EQ(ppu->time_over, 0);  // 32 tiles
}

// A 43-column widening needs 342 pixels a row, so a pitch of 300 pixels is too small and nothing
// may be written.
TEST_F(PpuLine, SurfaceTooSmallForTheWidenedRowIsLeftUntouched) {
  ppu->cgram[0] = 0x7FFF;
  PpuSetExtraSpace(ppu, 43);
  // Every pixel starts as a guard pattern that any write would change.
  std::vector<uint32_t> surface(size_t(300) * 224 + 16, 0xDEADBEEF);
  PpuBeginDrawing(ppu, surface.data(), 300 * 4, 1);
  for (int line = 0; line <= 224; ++line) ppu_runLine(ppu, line);
  for (uint32_t p : surface) ASSERT_EQ(p, 0xDEADBEEFu);
  PpuBeginDrawing(ppu, surface.data(), 342 * 4 + 2, 1);  // not a whole number of pixels
  for (int line = 0; line <= 224; ++line) ppu_runLine(ppu, line);
  for (uint32_t p : surface) ASSERT_EQ(p, 0xDEADBEEFu);
  PpuBeginDrawing(ppu, nullptr, 0, 1);
}

TEST_F(PpuLine, LinesOutsideTheFrameDrawNothing) {
  ppu->cgram[0] = 0x7FFF;
  std::vector<uint32_t> surface(256 * 226, 0);
  // The surface starts one row into the vector, so the vector has a zeroed row on each side of the
  // bound area.
  PpuBeginDrawing(ppu, surface.data() + 256, 256 * 4, 1);
  ppu_runLine(ppu, -1);
  ppu_runLine(ppu, 225);
  for (uint32_t p : surface) ASSERT_EQ(p, 0u);
  PpuBeginDrawing(ppu, nullptr, 0, 1);
}

}  // namespace
