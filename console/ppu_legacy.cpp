/*
 * Computes each visible line column by column. For every column it walks a table of layer and
 * priority pairs for the background mode, samples each background at most once, and takes the
 * first opaque match; sprites come from the prefilled obj_line and colour RAM entry 0 is the
 * backdrop. The main screen's result is clipped by the colour window, mixed with the sub screen or
 * the fixed colour, scaled by brightness and written as a 32-bit pixel. Backgrounds are sampled
 * straight from VRAM with scroll, mosaic, offset-per-tile, hires doubling, anchor bands and mode
 * 7. The mode-7 line start must be stored by mode7_line_setup before that line's columns are
 * sampled.
 */
#include "console/ppu_legacy.h"

#include <algorithm>

#include "console/ppu_bg.h"
#include "console/ppu_line.h"
#include "console/ppu_tiles.h"
#include "console/ppu_windows.h"

namespace {

// Index of picture column 0 in obj_line.
constexpr int kOrigin = kPpuLineOrigin;
constexpr int kNoLayer = 5;     // an unused table entry, or a mode without the layer
constexpr int kExtBgDepth = 7;  // mode 7's EXTBG layer: bit 7 priority, bits 0-6 colour

// Rows 0-7 are the background modes, row 8 mode 1 with the BG3 priority
// bit, row 9 mode 7 with EXTBG. Layer 4 is the sprites; a sprite entry's
// priority is the sprite priority, a background entry's the tile's bit.
constexpr int kLayerCountPerMode[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};
constexpr uint8_t kLayersPerMode[10][12] = {
    {4, 0, 1, 4, 0, 1, 4, 2, 3, 4, 2, 3}, {4, 0, 1, 4, 0, 1, 4, 2, 4, 2, 5, 5}, {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5},
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5}, {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5}, {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5},
    {4, 0, 4, 4, 0, 4, 5, 5, 5, 5, 5, 5}, {4, 4, 4, 0, 4, 5, 5, 5, 5, 5, 5, 5}, {2, 4, 0, 1, 4, 0, 1, 4, 4, 2, 5, 5},
    {4, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5, 5}};
// Holds the priority paired with each kLayersPerMode entry. Row 8 opens with BG3 priority 1, which
// puts BG3's high tiles in front of everything.
constexpr uint8_t kPrioritiesPerMode[10][12] = {
    {3, 1, 1, 2, 0, 0, 1, 1, 1, 0, 0, 0}, {3, 1, 1, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {3, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {3, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {3, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {3, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 3, 1, 1, 2, 0, 0, 1, 0, 0, 0, 0},
    {3, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}};
// Bits per pixel of BG1-BG4.
constexpr uint8_t kBitDepthsPerMode[10][4] = {{2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5}, {8, 2, 5, 5},
                                              {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5}, {4, 4, 2, 5}, {8, 7, 5, 5}};

// Returns a remainder in 0..n-1 even for a negative a. For example, floor_mod(-3, 4) is 1, so
// column -3 snaps to block start -4.
int floor_mod(int a, int n) {
  const int m = a % n;
  return m < 0 ? m + n : m;
}

struct Line {
  const Ppu *ppu;
  int line;
  int mode;  // bgmode & 7
  int row;   // of the tables above
  int extra_left, extra_right;
};

Line line_setup(const Ppu *ppu, int line) {
  const PpuRegs &r = ppu->regs;
  const int mode = r.bgmode & 7;
  int row = mode;
  // Row 8 is mode 1 with BG3 priority (bgmode bit 3), and row 9 is mode 7 with EXTBG (setini bit
  // 6).
  if (mode == 1 && (r.bgmode & 8)) row = 8;
  if (mode == 7 && (r.setini & 0x40)) row = 9;
  // The extra widths are capped by extra_space, which is itself capped at 272.
  const int e = std::min<int>(ppu->extra_space, 272);
  return {ppu, line, mode, row, std::min<int>(ppu->extra_left, e), std::min<int>(ppu->extra_right, e)};
}

struct Sample {
  bool opaque;
  uint8_t priority;
  uint16_t colour;  // BGR555
};
constexpr Sample kTransparent{false, 0, 0};

// layer is 0-3 for backgrounds or one of the kPpuLegacy codes.
struct Pixel {
  uint16_t colour;
  int layer;
};

// Pixel bits 0-2, 3-5 and 6-7 give red, green and blue, and the tile's palette bits add one low
// bit each. For example, v 0xFF with palette 7 gives red 30, green 30 and blue 28.
uint16_t direct_colour(int v, int palette) {
  const int red = (v & 7) << 2 | (palette & 1) << 1;
  const int green = ((v >> 3) & 7) << 2 | ((palette >> 1) & 1) << 1;
  const int blue = ((v >> 6) & 3) << 3 | ((palette >> 2) & 1) << 2;
  return uint16_t(red | green << 5 | blue << 10);
}

uint16_t colour_of(const Ppu *ppu, const Line &ln, int layer, int depth, int p, int palette) {
  if (depth == 8 && (ppu->regs.cgwsel & 1)) return direct_colour(p, palette);
  const int colours = depth == 2 ? 4 : depth == 4 ? 16 : 256;
  // Mode 0 gives each layer its own 8 palettes of 4 colours: BG3 (layer 2), palette 1 and pixel 2
  // give 2 + (1 + 16) * 4 = 70. For 8bpp the palette term is a multiple of 256 and drops out under
  // the mask.
  const int index = (p + (palette + (ln.mode == 0 ? 8 * layer : 0)) * colours) & 0xFF;
  return ppu->cgram[index];
}

// The anchor band's source column for screen column x; false in the gaps.
bool anchor_column(const Line &ln, int layer, int &x) {
  const PpuAnchorBand *band = nullptr;
  // The first slot whose band covers this line wins; end is exclusive.
  for (int slot = 0; slot < 2 && !band; ++slot) {
    const PpuAnchorBand &b = ln.ppu->ws_anchor_band[slot][layer];
    if (b.first <= ln.line && ln.line < b.end) band = &b;
  }
  // With no band, or a band with lo 0 or an empty range, x is unchanged.
  if (!band || band->lo == 0 || band->lo >= band->hi) return true;
  const int lo = band->lo, hi = band->hi;
  // Example with lo 64, hi 192 and both extras 32: x 10 reads 42, columns 32-63 and 192-223 are
  // gaps, 64-191 read themselves, and 230 reads 198. The band stays in place while the layer's
  // sides move out by the extra widths.
  if (x < lo - ln.extra_left) {
    x += ln.extra_left;
  } else if (x < lo) {
    return false;
  } else if (x >= hi + ln.extra_right) {
    x -= ln.extra_right;
  } else if (x >= hi) {
    return false;
  }
  return true;
}

// Offset-per-tile: BG3's map rows 0 and 1 replace the scroll of BG1 or BG2
// per tile column; mode 4 has one row whose bit 15 picks the direction.
void offset_per_tile(const Line &ln, int layer, int x, int y, int &h, int &v) {
  const Ppu *ppu = ln.ppu;
  // w counts the scrolled layer's 8-pixel tile columns from the screen's left edge. The leftmost
  // partial column (w 0) keeps the layer's own scroll.
  const int w = (x + (ppu->regs.hscroll[layer] & 7)) >> 3;
  if (w < 1) return;
  // BG3 entry bit 13 enables the offset for BG1, and bit 14 enables it for BG2.
  const uint16_t applies = layer == 0 ? 0x2000 : 0x4000;
  const int fine = h & 7;
  // Replaces the coarse horizontal scroll with the entry's bits 3-9 and keeps the layer's fine
  // scroll.
  const auto horizontal = [&](uint16_t e) { h = w * 8 + (e & 0x3F8) + fine; };
  // The whole entry, flag bits included, becomes the vertical scroll; only its low 10 bits survive
  // the later mask.
  const auto vertical = [&](uint16_t e) { v = e + y; };
  // Offsets for tile column w are read from BG3 column w - 1.
  const uint16_t first = ppu_read_offset(ppu, w - 1, 0);
  if (ln.mode == 4) {
    if (first & applies) (first & 0x8000) ? vertical(first) : horizontal(first);
    return;
  }
  if (first & applies) horizontal(first);
  const uint16_t second = ppu_read_offset(ppu, w - 1, 1);
  // Outside mode 4, row 0 sets the horizontal offset and row 1 the vertical one, each with its own
  // enable bit.
  if (second & applies) vertical(second);
}

Sample mode7_sample(const Line &ln, int layer, int x) {
  const Ppu *ppu = ln.ppu;
  const PpuRegs &r = ppu->regs;
  const int size = (r.mosaic >> 4) + 1;
  // Mosaic snaps x to its block start before the flip, using BG1's or BG2's own enable bit.
  if (((r.mosaic >> layer) & 1) && size > 1) x -= floor_mod(x, size);
  if (r.m7sel & 1) x = 255 - x;
  // The start values come from mode7_line_setup, which must have run for this line.
  const int p =
      ppu_mode7_pixel(ppu, r.m7matrix[kM7A] * x + ppu->m7_start_x, r.m7matrix[kM7C] * x + ppu->m7_start_y);
  // For EXTBG, bit 7 is the pixel's priority and bits 0-6 its colour; colour 0 is transparent.
  if (layer == 1) {
    if (!(p & 0x7F)) return kTransparent;
    return {true, uint8_t(p >> 7), ppu->cgram[p & 0x7F]};
  }
  if (!p) return kTransparent;
  // BG1 goes through colour_of as an 8bpp layer, so direct colour applies with palette 0.
  return {true, 0, colour_of(ppu, ln, 0, 8, p, 0)};
}

Sample bg_sample(const Line &ln, int layer, int x, int sub) {
  const Ppu *ppu = ln.ppu;
  const PpuRegs &r = ppu->regs;
  const int depth = kBitDepthsPerMode[ln.row][layer];
  if (depth == kNoLayer) return kTransparent;
  if (ln.mode == 7) return mode7_sample(ln, layer, x);
  const uint8_t windowed = sub ? r.tsw : r.tmw;
  // Anchor bands apply only when the line has extra width and the layer is not windowed on this
  // screen; a gap column is transparent.
  if ((ln.extra_left || ln.extra_right) && !((windowed >> layer) & 1) && !anchor_column(ln, layer, x))
    return kTransparent;
  int y = ln.line;
  const int size = (r.mosaic >> 4) + 1;
  const bool mosaic = ((r.mosaic >> layer) & 1) && size > 1;
  if (mosaic) y = ppu_mosaic_line(ppu, y);
  const bool hires = ln.mode == 5 || ln.mode == 6;
  if (hires) {
    // Main and sub screen each show every other column of the 512-column layer.
    x = 2 * x + (sub ? 0 : 1);
    // Interlace doubles the line after mosaic, so a block spans twice its
    // size in the doubled picture.
    if (r.setini & 1) y = 2 * y + (ppu->frame_odd ? 0 : 1);
  }
  // Blocks are counted in the layer's own columns, hires ones included.
  if (mosaic) x -= floor_mod(x, size);
  // In hires, x is already in the 512-column layer when the scroll is added.
  int h = x + (r.hscroll[layer] & 0x3FF), v = y + (r.vscroll[layer] & 0x3FF);
  // Offset-per-tile affects BG1 and BG2 of modes 2, 4 and 6; in mode 6 it sees the doubled x.
  if ((ln.mode == 2 || ln.mode == 4 || ln.mode == 6) && layer < 2) offset_per_tile(ln, layer, x, y, h, v);
  const bool big = (r.bgmode >> (4 + layer)) & 1;
  // Hires tiles are 16 pixels wide even with 8-pixel height, so the width and height shifts are
  // kept separate.
  const int w_shift = big || hires ? 4 : 3, h_shift = big ? 4 : 3;
  const uint32_t hu = uint32_t(h) & 1023, vu = uint32_t(v) & 1023;
  const uint16_t entry = ppu->vram[ppu_tilemap_address_sized(r.bgsc[layer], hu, vu, w_shift, h_shift)];
  const int p = ppu_tile_pixel_sized(ppu, ppu_char_base(ppu, layer), depth, w_shift, h_shift, entry,
                                     int(hu & ((1u << w_shift) - 1)), int(vu & ((1u << h_shift) - 1)));
  if (!p) return kTransparent;
  // Priority is the entry's bit 13, and the palette is bits 10-12.
  return {true, uint8_t((entry >> 13) & 1), colour_of(ppu, ln, layer, depth, p, (entry >> 10) & 7)};
}

bool sprite_at(const Ppu *ppu, int x, int priority, Pixel &out) {
  const int i = kOrigin + x;
  if (i < 0 || i >= kPpuLineEntries) return false;
  const uint16_t entry = ppu->obj_line[i];
  // A sprite word of priority p has rank 4p + 2 in bits 12-15, so only a sprite of the entry's
  // priority matches. The backdrop word 0x0500 has rank 0 and never matches.
  if ((entry >> 12) != priority * 4 + 2) return false;
  out.colour = ppu_entry_colour(ppu, entry, i);
  // Colour indices below 192 are reported with the no-math sprite code.
  out.layer = (entry & 0xFF) < 192 ? kPpuLegacySpriteNoMath : kPpuLegacySprite;
  return true;
}

Pixel resolve(const Line &ln, int x, int sub) {
  const Ppu *ppu = ln.ppu;
  const PpuRegs &r = ppu->regs;
  // g_snes_ppu_dbg_layer_mask hides layers in addition to the screen designation.
  const uint8_t enabled = (sub ? r.ts : r.tm) & g_snes_ppu_dbg_layer_mask;
  const uint8_t windowed = sub ? r.tsw : r.tmw;
  Sample samples[4];
  unsigned fetched = 0;
  for (int i = 0; i < kLayerCountPerMode[ln.row]; ++i) {
    const int layer = kLayersPerMode[ln.row][i], priority = kPrioritiesPerMode[ln.row][i];
    if (!((enabled >> layer) & 1)) continue;
    // A windowed layer is skipped at every priority for columns inside its window.
    if (((windowed >> layer) & 1) && ppu_window_contains(ppu, layer, x)) continue;
    if (layer == kPpuLegacySprite) {
      Pixel p;
      if (sprite_at(ppu, x, priority, p)) return p;
      continue;
    }
    // A background appears in the order once per priority. It is sampled on its first appearance
    // and reused afterwards, and matches only the entry of its own priority.
    if (!((fetched >> layer) & 1)) {
      samples[layer] = bg_sample(ln, layer, x, sub);
      fetched |= 1u << layer;
    }
    if (samples[layer].opaque && samples[layer].priority == priority) return {samples[layer].colour, layer};
  }
  // With no opaque match, colour RAM entry 0 is the backdrop.
  return {ppu->cgram[0], kPpuLegacyBackdrop};
}

// Colour-window modes: 0 never, 1 outside the window, 2 inside, 3 always.
bool window_mode_applies(int mode, bool inside) {
  return mode == 3 || (mode == 1 && !inside) || (mode == 2 && inside);
}

uint32_t column_colour(const Line &ln, int x, const uint8_t brightness[32]) {
  const Ppu *ppu = ln.ppu;
  const PpuRegs &r = ppu->regs;
  const Pixel main = resolve(ln, x, 0);
  const bool inside = ppu_window_contains(ppu, kPpuLayerColor, x);
  int c[3] = {main.colour & 31, (main.colour >> 5) & 31, (main.colour >> 10) & 31};
  // Clipping forces the main colour to black, but math can still add to it.
  const bool clipped = window_mode_applies(r.cgwsel >> 6, inside);
  if (clipped) c[0] = c[1] = c[2] = 0;
  const int prevent = (r.cgwsel >> 4) & 3;  // 0 always allowed, 1 inside, 2 outside, 3 never
  const bool math_allowed = prevent == 0 || (prevent == 1 && inside) || (prevent == 2 && !inside);
  // cgadsub bits 0-5 enable math for BG1-BG4, sprites and the backdrop; the no-math sprite code 6
  // fails the first test.
  if (main.layer <= kPpuLegacyBackdrop && ((r.cgadsub >> main.layer) & 1) && math_allowed) {
    uint16_t source = r.fixed_color;
    bool halve = (r.cgadsub & 0x40) && !clipped;  // only a shown main pixel is halved
    // cgwsel bit 1 takes the sub screen instead of the fixed colour.
    if (r.cgwsel & 2) {
      const Pixel sub = resolve(ln, x, 1);
      if (sub.layer == kPpuLegacyBackdrop)
        halve = false;  // the fixed colour standing in for a transparent sub screen
      else
        source = sub.colour;
    }
    for (int k = 0; k < 3; ++k) {
      const int s = (source >> (5 * k)) & 31;
      // Bit 7 selects subtraction. The result is halved before the clamp: 20 + 25 = 45 becomes 22
      // when halved, or 31 without halving.
      int v = (r.cgadsub & 0x80) ? c[k] - s : c[k] + s;
      if (halve) v >>= 1;
      c[k] = std::clamp(v, 0, 31);
    }
  }
  return uint32_t(brightness[c[0]]) << 16 | uint32_t(brightness[c[1]]) << 8 | brightness[c[2]];
}

void mode7_line_setup(Ppu *ppu, int line) {
  const PpuRegs &r = ppu->regs;
  const PpuMode7Start start = ppu_mode7_start(r, (r.mosaic & 1) ? ppu_mosaic_line(ppu, line) : line);
  // Stored for mode7_sample, which reads it for every column of this line; ppu_resolve_pixel does
  // not refresh it.
  ppu->m7_start_x = start.x;
  ppu->m7_start_y = start.y;
}

}  // namespace

void ppu_draw_whole_line_legacy(Ppu *ppu, int line) {
  if (line < 1 || line > 224) return;
  const PpuRegs &r = ppu->regs;
  // Stored before the row check, so mode-7 sampling has this line's start even when there is no
  // output row.
  if ((r.bgmode & 7) == 7) mode7_line_setup(ppu, line);
  uint32_t *row = ppu_output_row(ppu, line);
  // ppu_output_row gives null when there is no buffer or its pitch is too small.
  if (!row) return;
  const Line ln = line_setup(ppu, line);
  // e is the full margin on each side; extra_left and extra_right may be narrower, which leaves
  // black borders.
  const int e = std::min<int>(ppu->extra_space, 272);
  uint32_t *out = row + e;  // column 0
  // Columns of the row beyond the drawn ones stay black, not last frame's.
  std::fill(row, out - ln.extra_left, 0u);
  std::fill(out + 256 + ln.extra_right, out + 256 + e, 0u);
  // Forced blank (inidisp bit 7) draws the visible columns black.
  if (r.inidisp & 0x80) {
    std::fill(out - ln.extra_left, out + 256 + ln.extra_right, 0u);
    return;
  }
  uint8_t brightness[32];
  // Expands 5 bits to 8 by repeating the top bits, then scales by brightness 0-15: 31 gives 255 at
  // brightness 15 and 255 * 8 / 15 = 136 at brightness 8.
  for (int c = 0; c < 32; ++c) brightness[c] = uint8_t(((c << 3) | (c >> 2)) * (r.inidisp & 15) / 15);
  for (int x = -ln.extra_left; x < 256 + ln.extra_right; ++x) out[x] = column_colour(ln, x, brightness);
}

int ppu_resolve_pixel(const Ppu *ppu, int x, int line, int screen, int *red, int *green, int *blue) {
  // No colour math or brightness is applied here, but windows still apply. Mode 7 uses the start
  // last stored by a drawn line.
  const Pixel p = resolve(line_setup(ppu, line), x, screen ? 1 : 0);
  *red = p.colour & 31;
  *green = (p.colour >> 5) & 31;
  *blue = (p.colour >> 10) & 31;
  return p.layer;
}

uint16_t ppu_read_offset(const Ppu *ppu, int tile_x, int tile_y) {
  const PpuRegs &r = ppu->regs;
  const uint32_t h = uint32_t((r.hscroll[2] & 0x3FF) + 8 * tile_x) & 1023;
  const uint32_t v = uint32_t((r.vscroll[2] & 0x3FF) + 8 * tile_y) & 1023;
  // bgmode bit 6 is BG3's tile-size bit. The tile offset is added after BG3's scroll and wrapped
  // to 1024.
  return ppu->vram[ppu_tilemap_address(r.bgsc[2], h, v, (r.bgmode & 0x40) ? 4 : 3)];
}
