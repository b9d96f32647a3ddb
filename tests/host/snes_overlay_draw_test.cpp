// Overlay drawing primitives on small images: the glyph table and its code
// mapping, clipping at every edge, outlines, discs, the badge, the frame
// scaler and the alpha-blending panel blit. Expected pixels are computed
// from the glyph bits and the blending rule, pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/snes_overlay_draw.h"

namespace {

// Every Image starts filled with kBack, so any pixel a primitive leaves alone still reads kBack;
// kInk is the opaque colour the tests draw with.
constexpr uint32_t kBack = 0xFF000000;
constexpr uint32_t kInk = 0xFFFFD24D;

// Row-major pixel buffer whose pitch is exactly its width, passed to the primitives as data(), w
// and h.
struct Image {
  int w, h;
  std::vector<uint32_t> px;
  Image(int width, int height, uint32_t fill = kBack) : w(width), h(height), px(size_t(width) * height, fill) {}
  // Indexes y * w + x with no bounds check, so callers keep x in 0..w-1 and y in 0..h-1.
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
  uint32_t *data() { return px.data(); }
};

// Indexes the table by the offset from kFontFirstCode, so the code must lie inside the table;
// tests pass the mapped glyph code, never a raw out-of-range character.
const uint8_t *glyph(int code) { return kFont8x8[code - kFontFirstCode]; }

// Where glyph lands at (gx, gy) and scale, clipped to the image.
Image expected_glyph(int w, int h, int gx, int gy, const uint8_t *rows, int scale) {
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - gx, dy = y - gy;
      if (dx < 0 || dy < 0 || dx >= 8 * scale || dy >= 8 * scale) continue;
      // Shift binds tighter than &, so this reads as (rows[dy / scale] >> (dx / scale)) & 1.
      if (rows[dy / scale] >> (dx / scale) & 1) out.px[size_t(y) * w + x] = kInk;
    }
  return out;
}

TEST(OverlayFont, TableHoldsTheLetterAAsGiven) {
  const uint8_t a[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
  for (int row = 0; row < 8; ++row) EXPECT_EQ(glyph('A')[row], a[row]) << row;
  // Every printable glyph except the space has ink, and no two letters are alike.
  for (int code = kFontFirstCode + 1; code <= kFontLastCode; ++code) {
    int bits = 0;
    for (int row = 0; row < 8; ++row) bits += __builtin_popcount(glyph(code)[row]);
    EXPECT_GT(bits, 0) << code;
  }
  // Compares each pair of letters as 8-byte strings, so any two identical bitmaps fail.
  for (int a1 = 'A'; a1 <= 'Z'; ++a1)
    for (int b1 = a1 + 1; b1 <= 'Z'; ++b1) EXPECT_NE(std::string((const char *)glyph(a1), 8), std::string((const char *)glyph(b1), 8));
}

TEST(OverlayFont, CharactersMapToTheirGlyphsLowerCaseToUpperAndTheRestToQuestionMark) {
  struct Case {
    int code, glyph_code;
  };
  // Lower case draws its upper-case glyph, and anything outside the table, including control
  // codes, negatives and values above 127, draws '?'.
  const Case cases[] = {{'A', 'A'}, {'a', 'A'}, {'z', 'Z'}, {'0', '0'}, {' ', ' '}, {'[', '?'},
                        {'~', '?'}, {'{', '?'}, {31, '?'}, {200, '?'}, {-5, '?'}};
  for (const Case &c : cases) {
    for (int scale : {1, 3}) {
      Image img(32, 32);
      snes_ovl_draw_char(img.data(), img.w, img.h, 2, 3, c.code, kInk, scale);
      EXPECT_EQ(img.px, expected_glyph(32, 32, 2, 3, glyph(c.glyph_code), scale).px) << c.code << " scale " << scale;
    }
  }
}

TEST(OverlayFont, TextAdvancesEightPixelsPerCharacterAtItsScale) {
  // Seven characters at scale 2 take 7 * 16 = 112 pixels, and starting at x = 1 needs a little
  // margin, hence 116.
  Image img(8 * 2 * 7 + 4, 20);
  snes_ovl_draw_text(img.data(), img.w, img.h, 1, 2, "Save 1?", kInk, 2);
  Image want(img.w, img.h);
  const char shown[] = "SAVE 1?";
  for (int i = 0; i < 7; ++i) {
    // Character i starts at 1 + 16 * i because each advances 8 * scale pixels.
    const Image one = expected_glyph(img.w, img.h, 1 + 16 * i, 2, glyph(shown[i]), 2);
    for (size_t p = 0; p < one.px.size(); ++p)
      if (one.px[p] != kBack) want.px[p] = one.px[p];
  }
  EXPECT_EQ(img.px, want.px);
  snes_ovl_draw_text(img.data(), img.w, img.h, 0, 0, nullptr, kInk, 1);  // nothing, no crash
  EXPECT_EQ(img.px, want.px);
}

// A glyph and a rectangle hanging over each edge, and past the corners, draw
// only their visible part.
TEST(OverlayClip, GlyphsAndRectanglesClipAtEveryEdge) {
  struct Place {
    int x, y;
  };
  // Offsets that hang over the left, right, top and bottom edges and both corners, plus two that
  // lie wholly outside.
  const Place places[] = {{-5, 4}, {14, 4}, {4, -6}, {4, 13}, {-7, -7}, {15, 15}, {-40, 0}, {0, 40}};
  for (const Place &p : places) {
    Image img(20, 18);
    snes_ovl_draw_char(img.data(), img.w, img.h, p.x, p.y, 'M', kInk, 1);
    EXPECT_EQ(img.px, expected_glyph(20, 18, p.x, p.y, glyph('M'), 1).px) << p.x << "," << p.y;

    Image rect(20, 18);
    snes_ovl_fill_rect(rect.data(), rect.w, rect.h, p.x, p.y, 9, 7, kInk);
    for (int y = 0; y < rect.h; ++y)
      for (int x = 0; x < rect.w; ++x) {
        // The unclipped rectangle test; image pixels outside the rectangle are simply never
        // visited, which is what clipping must produce.
        const bool inside = x >= p.x && x < p.x + 9 && y >= p.y && y < p.y + 7;
        ASSERT_EQ(rect.at(x, y), inside ? kInk : kBack) << p.x << "," << p.y << " at " << x << "," << y;
      }
  }
  Image img(4, 4);
  // Zero width, negative height and an x whose x + w overflows int must each draw nothing.
  snes_ovl_fill_rect(img.data(), 4, 4, 0, 0, 0, 3, kInk);
  snes_ovl_fill_rect(img.data(), 4, 4, 0, 0, 3, -1, kInk);
  snes_ovl_fill_rect(img.data(), 4, 4, 0x7FFFFFF0, 0, 0x7FFFFFF0, 2, kInk);
  EXPECT_EQ(img.px, Image(4, 4).px);
}

TEST(OverlayShapes, OutlineDiscAndBadge) {
  Image box(10, 8);
  // Covers x 1..6 and y 2..5; only the border of that area gets ink.
  snes_ovl_stroke_rect(box.data(), box.w, box.h, 1, 2, 6, 4, kInk);
  for (int y = 0; y < box.h; ++y)
    for (int x = 0; x < box.w; ++x) {
      const bool edge = (x >= 1 && x <= 6 && (y == 2 || y == 5)) || (y >= 2 && y <= 5 && (x == 1 || x == 6));
      EXPECT_EQ(box.at(x, y), edge ? kInk : kBack) << x << "," << y;
    }

  Image disc(12, 12);
  snes_ovl_fill_disc(disc.data(), disc.w, disc.h, 2, 9, 4, kInk);  // hangs over the left and bottom edges
  for (int y = 0; y < disc.h; ++y)
    for (int x = 0; x < disc.w; ++x)
      EXPECT_EQ(disc.at(x, y), (x - 2) * (x - 2) + (y - 9) * (y - 9) <= 16 ? kInk : kBack) << x << "," << y;
  // A negative radius draws nothing, not even the centre pixel.
  snes_ovl_fill_disc(disc.data(), disc.w, disc.h, 6, 6, -1, 0xFF123456);
  EXPECT_EQ(disc.at(6, 6), kBack);

  Image badge(24, 24);
  snes_ovl_draw_button(badge.data(), badge.w, badge.h, 2, 1, 'A', kInk);
  // The badge at (2, 1) puts its letter at (7, 6) and its centre at (11, 10). Squared distance up
  // to 64 is the dark fill, 65..81 is the ink ring, and the letter is drawn over both; for example
  // (11, 1) has d2 = 81 and is ring, while (11, 0) has d2 = 100 and stays kBack.
  const Image letter = expected_glyph(24, 24, 7, 6, glyph('A'), 1);
  for (int y = 0; y < badge.h; ++y)
    for (int x = 0; x < badge.w; ++x) {
      const int d2 = (x - 11) * (x - 11) + (y - 10) * (y - 10);
      const uint32_t want = letter.at(x, y) == kInk ? kInk : d2 <= 64 ? 0xFF171B25 : d2 <= 81 ? kInk : kBack;
      EXPECT_EQ(badge.at(x, y), want) << x << "," << y;
    }
}

TEST(OverlayFrames, UpscaleTakesTheNearestSourcePixel) {
  // Source rows are 5 pixels apart but only 3 are used, so reading the padding would show up; each
  // pixel holds y in byte 1 and x in byte 0 so every value names its origin.
  const int sw = 3, sh = 2, src_pitch = 5 * 4;  // padded source rows
  std::vector<uint32_t> src(5 * sh);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) src[size_t(y) * 5 + x] = 0xFF000000u | uint32_t(y << 8 | x);
  const int dw = 7, dh = 5, dst_pitch = 8 * 4;
  std::vector<uint32_t> dst(8 * dh, 0x12345678);
  snes_ovl_upscale_frame(dst.data(), dst_pitch, dw, dh, src.data(), src_pitch, sw, sh);
  for (int y = 0; y < dh; ++y) {
    // Nearest source is x * sw / dw and y * sh / dh, truncated; for example, x = 5 gives 15 / 7 =
    // 2 and y = 4 gives 8 / 5 = 1.
    for (int x = 0; x < dw; ++x) EXPECT_EQ(dst[size_t(y) * 8 + x], src[size_t(y * sh / dh) * 5 + x * sw / dw]);
    EXPECT_EQ(dst[size_t(y) * 8 + 7], 0x12345678u) << "pitch padding untouched";
  }
  // A null source and a zero pitch are only called to show they return without crashing; no pixel
  // is checked afterwards.
  snes_ovl_upscale_frame(dst.data(), dst_pitch, dw, dh, nullptr, src_pitch, sw, sh);
  snes_ovl_upscale_frame(dst.data(), 0, dw, dh, src.data(), src_pitch, sw, sh);
}

// Reference blend: alpha 0 keeps the destination, its alpha byte included, alpha 255 copies the
// panel, and otherwise each colour channel is (p * a + u * (255 - a)) / 255 truncated, with the
// result's alpha forced to FF.
uint32_t blended(uint32_t panel, uint32_t under) {
  const uint32_t a = panel >> 24;
  if (a == 0) return under;
  if (a == 255) return panel;
  uint32_t out = 0xFF000000;
  for (int s : {0, 8, 16}) out |= ((((panel >> s) & 255) * a + ((under >> s) & 255) * (255 - a)) / 255) << s;
  return out;
}

TEST(OverlayBlit, AlphaBlendsEachChannelAndStoresOpaque) {
  // The worked case: white at alpha 128 over black is grey 128.
  uint32_t dst = 0xFF000000;
  const uint32_t white_half = 0x80FFFFFF;
  // Destination pitch 4 bytes for a 1 x 1 image, a 1 x 1 panel, drawn into a 1 x 1 rectangle at
  // (0, 0).
  snes_ovl_blit_panel_rect(&dst, 4, 1, 1, &white_half, 1, 1, 0, 0, 1, 1);
  EXPECT_EQ(dst, 0xFF808080u);

  struct Case {
    uint32_t panel, under, want;
  };
  const Case cases[] = {
      {0x00FFFFFF, 0x00112233, 0x00112233},  // alpha 0 leaves the destination, its alpha too
      {0xFF0A0B0C, 0x80112233, 0xFF0A0B0C},  // alpha 255 replaces
      {0x40FF0000, 0xFF0000FF, 0xFF4000BF},  // 255*64/255, 0, 255*191/255
      {0xC0202020, 0xFF808080, 0xFF373737},  // (32*192 + 128*63) / 255 = 55
  };
  for (const Case &c : cases) {
    uint32_t d = c.under;
    snes_ovl_blit_panel_rect(&d, 4, 1, 1, &c.panel, 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(d, c.want) << std::hex << c.panel;
    EXPECT_EQ(d, blended(c.panel, c.under));
  }
}

TEST(OverlayBlit, PanelIsScaledIntoItsRectangleAndClipped) {
  const int pw = 4, ph = 3;
  std::vector<uint32_t> panel(pw * ph);
  for (int i = 0; i < pw * ph; ++i) panel[i] = 0xFF000000u | uint32_t(i + 1);
  struct Case {
    int x, y, rw, rh;
  };
  // An enlarged rectangle inside the image, one hanging over the top-left, one past the
  // bottom-right, a single pixel, and a zero-width one that must draw nothing.
  const Case cases[] = {{1, 1, 8, 6}, {-3, -2, 7, 5}, {6, 5, 9, 9}, {2, 0, 1, 1}, {0, 0, 0, 4}};
  for (const Case &c : cases) {
    Image img(10, 8);
    snes_ovl_blit_panel_rect(img.data(), img.w * 4, img.w, img.h, panel.data(), pw, ph, c.x, c.y, c.rw, c.rh);
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) {
        const int i = x - c.x, j = y - c.y;
        // Each covered pixel samples panel column i * pw / rw and row j * ph / rh. For case (1, 1,
        // 8, 6), pixel (5, 4) has i = 4 and j = 3, giving column 2 and row 1, so panel[6], which
        // is 0xFF000007.
        const bool in = c.rw >= 1 && i >= 0 && j >= 0 && i < c.rw && j < c.rh;
        ASSERT_EQ(img.at(x, y), in ? panel[size_t(j * ph / c.rh) * pw + i * pw / c.rw] : kBack)
            << c.x << "," << c.y << " at " << x << "," << y;
      }
  }
}

// Fitting keeps the aspect and centres: the worked case 512 x 448 into 684 x 448.
TEST(OverlayBlit, FitCentresThePanelKeepingItsAspect) {
  struct Case {
    int dw, dh, pw, ph, x, y, w, h;
  };
  // 684 x 448 is height-limited, so the panel stays 512 wide and x = (684 - 512) / 2 = 86; the
  // third case is also height-limited, fitting 4 x 4 into 10 x 10 at x = (40 - 10) / 2 = 15.
  const Case cases[] = {
      {684, 448, 512, 448, 86, 0, 512, 448},
      {512, 600, 512, 448, 0, 76, 512, 448},  // taller destination: full width, centred vertically
      {40, 10, 4, 4, 15, 0, 10, 10},
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> panel(size_t(c.pw) * c.ph, 0xFFFFFFFF);
    Image img(c.dw, c.dh);
    snes_ovl_blit_panel(img.data(), c.dw * 4, c.dw, c.dh, panel.data(), c.pw, c.ph);
    // The bounding box starts inverted, so the first white pixel sets all four bounds.
    int x0 = c.dw, y0 = c.dh, x1 = -1, y1 = -1;
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x)
        if (img.at(x, y) == 0xFFFFFFFF) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    EXPECT_EQ(x0, c.x) << c.dw;
    EXPECT_EQ(y0, c.y) << c.dw;
    EXPECT_EQ(x1 - x0 + 1, c.w) << c.dw;
    EXPECT_EQ(y1 - y0 + 1, c.h) << c.dw;
  }
}

}  // namespace
