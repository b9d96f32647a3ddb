/*
 * Draws background layers into a line of 16-bit words where a larger word wins. Each drawer gets
 * the layer's window spans, may lay them out again for an anchor band, the BG3 HUD split or
 * PpuApplyMarginGap, then reads tilemap entries and character rows from VRAM. A word is written as
 * base plus pixel only where the stored word is below the tile's base. Variants cover 8x8 tiles at
 * 2 or 4 bpp, mosaic, 16x16 tiles, and offset-per-tile, where BG3's entries replace the scroll.
 * The 4bpp paths may take entries from WsShadowTile and are limited by the line-enhancer gate.
 */
#include "console/ppu_tiles.h"

#include <algorithm>
#include <cstring>

#include "console/ppu_windows.h"
#include "console/ws_shadow.h"

namespace {

constexpr uint32_t kVramMask = kPpuVramWords - 1;
// Scroll registers keep 10 bits, and layer positions wrap at 1024.
constexpr uint32_t kScrollMask = 0x3FF;
constexpr uint32_t kPositionMask = 1023;  // every map is at most 1024 pixels a side
constexpr int kOrigin = kPpuLineOrigin;

// Offsets are added to screen X per span to choose the layer column, so a span can show map
// content from elsewhere.
struct Spans {
  PpuWindows win;
  int16_t offsets[8];
};

// True only when drawing into this ppu's own main or sub line.
bool is_screen_line(const Ppu *ppu, const uint16_t *dst, int sub) {
  return dst == (sub ? ppu->bg_line_sub : ppu->bg_line_main);
}

int extra_space(const Ppu *ppu) { return std::min<int>(ppu->extra_space, 272); }
int extra_left(const Ppu *ppu) { return std::min<int>(ppu->extra_left, 272); }
int extra_right(const Ppu *ppu) { return std::min<int>(ppu->extra_right, 272); }

// Five spans that keep [lo, hi) in place and push what lies left of lo and
// right of hi out by the side shifts, with hidden gaps between.
void push_out_layout(Spans &s, int lo, int hi, int shift_left, int shift_right) {
  PpuWindows &w = s.win;
  const int edges[6] = {-shift_left, lo - shift_left, lo, hi, hi + shift_right, 256 + shift_right};
  for (int i = 0; i < 6; ++i) w.edges[i] = int16_t(edges[i]);
  w.count = 5;
  w.hidden = 0x0A;
  const int16_t offsets[5] = {int16_t(shift_left), 0, 0, 0, int16_t(-shift_right)};
  std::copy(offsets, offsets + 5, s.offsets);
}

// Anchor band: returns true when it laid the spans out.
bool apply_anchor(const Ppu *ppu, int layer, int line, Spans &s) {
  // Only a single open window is laid out again. An active elastic widening of the layer takes
  // precedence.
  if (s.win.count != 1 || s.win.hidden) return false;
  if ((ppu->extra_left || ppu->extra_right) && ppu_layer_widens(ppu, layer, line) &&
      ppu_active_elastic_slot(ppu, layer, line) >= 0)
    return false;
  const PpuAnchorBand *band = nullptr;
  for (int slot = 0; slot < 2 && !band; ++slot) {
    const PpuAnchorBand &b = ppu->ws_anchor_band[slot][layer];
    if (b.first <= line && line < b.end) band = &b;
  }
  // The first of the two slots covering the line is used. A lo of 0, or lo not below hi, disables
  // the band.
  if (!band || band->lo == 0 || band->lo >= band->hi) return false;
  int shift_left, shift_right;
  // Under HUD split both sides shift by extra_space. Otherwise the sides shift by their own extra
  // columns, and with none there is no layout.
  if ((ppu->hud_split & 0x80) && ppu->extra_space) {
    shift_left = shift_right = extra_space(ppu);
  } else if (ppu->extra_left || ppu->extra_right) {
    shift_left = extra_left(ppu);
    shift_right = extra_right(ppu);
  } else {
    return false;
  }
  push_out_layout(s, band->lo, band->hi, shift_left, shift_right);
  return true;
}

// HUD split of BG3: the HUD's centre stays, its sides move to the line's edges.
bool apply_hud_split(const Ppu *ppu, const uint16_t *dst, int line, int sub, int layer, Spans &s) {
  const int e = extra_space(ppu);
  // Applies to BG3 only, on lines above hud_split's low 7 bits, on the screen line itself, and
  // with extra space.
  if (layer != 2 || line >= (ppu->hud_split & 0x7F) || !is_screen_line(ppu, dst, sub) || e == 0) return false;
  // Without HUD split bit 7 the window must be single and open.
  if (!(ppu->hud_split & 0x80) && (s.win.count != 1 || s.win.hidden)) return false;
  push_out_layout(s, ppu->hud_x_left, ppu->hud_x_right, e, e);
  return true;
}

void start_spans(const Ppu *ppu, int layer, int line, int sub, Spans &s) {
  ppu_windows_for_screen(&s.win, ppu, layer, line, sub);
  std::fill(s.offsets, s.offsets + 8, int16_t(0));
}

// Columns a drawer may write while a line enhancer is installed: a range of
// X + offset with viewport insets, else the picture (BG2 and BG4 unlimited).
struct Gate {
  bool on;
  int lo, hi;  // allowed X + offset (insets) or X (no insets)
  bool uses_offset;
};

// No enhancer means no gate. Viewport insets limit X + offset; otherwise odd layers (BG2, BG4) are
// unlimited and even layers are held to the picture.
Gate enhancer_gate(const Ppu *ppu, int layer) {
  if (!ppu->line_enhancer.fn) return {false, 0, 0, false};
  const PpuSideBytes inset = ppu->ws_viewport_inset[layer];
  if (inset.left || inset.right) return {true, inset.left, 256 - inset.right, true};
  if (layer & 1) return {false, 0, 0, false};
  return {true, 0, 256, false};
}

bool gate_allows(const Gate &g, int x, int offset) {
  if (!g.on) return true;
  const int v = g.uses_offset ? x + offset : x;
  return v >= g.lo && v < g.hi;
}

// Priority bit 13 picks the high or low base. The palette steps by 16 colours at 4bpp or 4 at
// 2bpp, so palette 3 at 2bpp adds 12.
uint16_t tile_base_word(uint16_t entry, uint16_t high, uint16_t low, int bpp) {
  const int palette = (entry >> 10) & 7;
  return uint16_t((entry & 0x2000 ? high : low) + palette * (bpp == 4 ? 16 : 4));
}

// One span of 8x8 tiles, a tile at a time; the map row's two screens are
// located once.
template <int kBpp>
void draw_span_8x8(Ppu *ppu, uint16_t *dst, int layer, int x0, int x1, int offset, uint32_t v, bool shadow,
                   const Gate &gate, uint16_t high, uint16_t low) {
  const uint8_t bgsc = ppu->regs.bgsc[layer];
  const int hscroll = ppu->regs.hscroll[layer] & kScrollMask;
  const uint32_t chr = ppu_char_base(ppu, layer);
  // The map row is found once at h = 0. Only the horizontal screen is added per tile, from h bit 8
  // when BGSC bit 0 makes the map two screens wide.
  const uint32_t map_row = ppu_tilemap_address(bgsc, 0, v, 3);
  const uint32_t right_screen = (bgsc & 1) ? 1024 : 0;
  const uint32_t fine_row = v & 7;
  int x = x0;
  while (x < x1) {
    const uint32_t h = uint32_t(hscroll + x + offset) & kPositionMask;
    const int fine = int(h & 7);
    // Pixels left in this tile: a fine offset of 5 gives 3, or fewer at the span's end.
    const int n = std::min(8 - fine, x1 - x);
    const uint32_t map_address = (map_row + ((h >> 3) & 31) + ((h & 256) ? right_screen : 0)) & kVramMask;
    uint16_t entry = ppu->vram[map_address];
    if (shadow) entry = WsShadowTile(layer, x, int(v), hscroll, map_address, entry);
    // Vertical flip reverses the row within the character.
    const uint32_t row = (entry & 0x8000) ? fine_row ^ 7 : fine_row;
    // A character is kBpp × 4 words: 8 at 2bpp, 16 at 4bpp. The second plane pair is 8 words
    // further on.
    const uint32_t address = chr + uint32_t(kBpp * 4) * (entry & 0x3FF) + row;
    const uint16_t w0 = ppu->vram[address & kVramMask];
    const uint16_t w1 = kBpp == 4 ? ppu->vram[(address + 8) & kVramMask] : 0;
    // Empty rows are skipped without touching the line.
    if (w0 | w1) {
      uint8_t px[8];
      const uint64_t row_pixels = ppu_row_pixels(w0, w1, entry & 0x4000);
      std::memcpy(px, &row_pixels, sizeof px);  // little-endian: byte c is pixel c
      const uint16_t base = tile_base_word(entry, high, low, kBpp);
      uint16_t *out = dst + kOrigin + x;
      if (gate.on) {
        for (int j = 0; j < n; ++j) {
          const int p = px[fine + j];
          if (p && out[j] < base && gate_allows(gate, x + j, offset)) out[j] = uint16_t(base + p);
        }
      } else if (n == 8) {
        ppu_write_tile_row(out, row_pixels, base);
      } else {
        for (int j = 0; j < n; ++j) {
          const uint16_t p = px[fine + j], current = out[j];
          out[j] = (p != 0) & (current < base) ? uint16_t(base + p) : current;
        }
      }
    }
    x += n;
  }
}

void draw_8x8(Ppu *ppu, uint16_t *dst, int line, int layer, int bpp, const Spans &s, bool shadow, const Gate &gate,
              uint16_t high, uint16_t low) {
  // v is shared by every span of the line.
  const uint32_t v = uint32_t((ppu->regs.vscroll[layer] & kScrollMask) + line) & kPositionMask;
  for (int i = 0; i < s.win.count; ++i) {
    if ((s.win.hidden >> i) & 1) continue;
    (bpp == 4 ? draw_span_8x8<4> : draw_span_8x8<2>)(ppu, dst, layer, s.win.edges[i], s.win.edges[i + 1],
                                                    s.offsets[i], v, shadow, gate, high, low);
  }
}

// Each mosaic block samples one pixel at its first column and fills the whole block with it.
// Shadow entries and the gate apply only at 4bpp.
void draw_mosaic(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, int bpp, uint16_t high, uint16_t low) {
  if (layer < 0 || layer > 3 || !ppu_layer_designated(ppu, layer, sub)) return;
  PpuWindows win;
  ppu_windows_for_screen(&win, ppu, layer, line, sub);
  const uint8_t bgsc = ppu->regs.bgsc[layer];
  const int hscroll = ppu->regs.hscroll[layer] & kScrollMask;
  // Uses the first line of the mosaic block.
  const uint32_t v = uint32_t((ppu->regs.vscroll[layer] & kScrollMask) + ppu_mosaic_line(ppu, line)) & kPositionMask;
  const uint32_t chr = ppu_char_base(ppu, layer);
  const bool shadow = bpp == 4 && WsShadowLayerActive(layer);
  const Gate gate = bpp == 4 ? enhancer_gate(ppu, layer) : Gate{false, 0, 0, false};
  for (int i = 0; i < win.count; ++i) {
    if ((win.hidden >> i) & 1) continue;
    ppu_for_each_mosaic_block(ppu, win.edges[i], win.edges[i + 1], [&](int start, int end) {
      const uint32_t h = uint32_t(hscroll + start) & kPositionMask;
      const uint32_t map_address = ppu_tilemap_address(bgsc, h, v, 3);
      uint16_t entry = ppu->vram[map_address];
      if (shadow) entry = WsShadowTile(layer, start, int(v), hscroll, map_address, entry);
      const int p = ppu_tile_pixel(ppu, chr, bpp, false, entry, int(h & 7), int(v & 7));
      if (!p) return;
      const uint16_t base = tile_base_word(entry, high, low, bpp);
      for (int x = start; x < end; ++x) {
        uint16_t &out = dst[kOrigin + x];
        if (out < base && gate_allows(gate, x, 0)) out = uint16_t(base + p);
      }
    });
  }
}

}  // namespace

// Screens are 32×32 entries of 1024 words. BGSC bit 0 adds a second screen to the right, and bit 1
// adds one below, which comes after two screens when both bits are set. BGSC 3, h 300, v 260 and
// shift 3 give 5 + 1024 + 2048 = 3077.
uint32_t ppu_tilemap_address_sized(uint8_t bgsc, uint32_t h, uint32_t v, int h_shift, int v_shift) {
  uint32_t address = (bgsc >> 2) * 1024u + 32u * ((v >> v_shift) & 31) + ((h >> h_shift) & 31);
  if ((h & (32u << h_shift)) && (bgsc & 1)) address += 1024;
  if ((v & (32u << v_shift)) && (bgsc & 2)) address += (bgsc & 1) ? 2048 : 1024;
  return address & kVramMask;
}

uint32_t ppu_tilemap_address(uint8_t bgsc, uint32_t h, uint32_t v, int shift) {
  return ppu_tilemap_address_sized(bgsc, h, v, shift, shift);
}

int ppu_mosaic_line(const Ppu *ppu, int line) {
  const int size = (ppu->regs.mosaic >> 4) + 1;
  const int into = (line - ppu->mosaic_start) % size;
  return line - (into < 0 ? into + size : into);
}

uint32_t ppu_char_base(const Ppu *ppu, int layer) {
  // One nibble per layer in 4K-word units; layer 1 uses bg12nba bits 4-7.
  const uint32_t nibbles = uint32_t(ppu->regs.bg12nba) | uint32_t(ppu->regs.bg34nba) << 8;
  return ((nibbles >> (4 * (layer & 3))) & 15) * 4096;
}

int ppu_tile_pixel_sized(const Ppu *ppu, uint32_t char_base, int bpp, int w_shift, int h_shift, uint16_t entry, int cx,
                         int cy) {
  // Flips mirror across the whole tile size, not just one 8x8 character.
  if (entry & 0x4000) cx = (1 << w_shift) - 1 - cx;
  if (entry & 0x8000) cy = (1 << h_shift) - 1 - cy;
  // Characters of a tile larger than 8 pixels follow each other in rows of 16.
  const uint32_t character = ((entry & 0x3FFu) + uint32_t(cx >> 3) + 16u * uint32_t(cy >> 3)) & 1023;
  // For 16x16 tiles, cx 9 and cy 3 read the next character, same row.
  const uint32_t address = char_base + uint32_t(4 * bpp) * character + uint32_t(cy & 7);
  const int bit = 7 - (cx & 7);
  int p = 0;
  // Bitplanes come in pairs 8 words apart. The low byte gives the even plane and the high byte the
  // odd plane, with pixel 0 in bit 7.
  for (int pair = 0; pair < bpp / 2; ++pair) {
    const uint16_t w = ppu->vram[(address + 8u * uint32_t(pair)) & kVramMask];
    p |= ((w >> bit) & 1) << (2 * pair) | ((w >> (8 + bit)) & 1) << (2 * pair + 1);
  }
  return p;
}

int ppu_tile_pixel(const Ppu *ppu, uint32_t char_base, int bpp, bool big, uint16_t entry, int cx, int cy) {
  const int shift = big ? 4 : 3;
  return ppu_tile_pixel_sized(ppu, char_base, bpp, shift, shift, entry, cx, cy);
}

bool ppu_layer_designated(const Ppu *ppu, int layer, int sub) {
  // The debug layer mask can hide layers on both screens.
  const uint8_t designation = (sub ? ppu->regs.ts : ppu->regs.tm) & g_snes_ppu_dbg_layer_mask;
  return (designation >> layer) & 1;
}

void PpuDrawBackground_4bpp(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low) {
  if (layer < 0 || layer > 3 || !ppu_layer_designated(ppu, layer, sub)) return;
  Spans s;
  start_spans(ppu, layer, line, sub, s);
  // An anchor band takes precedence over the margin gap.
  if (!apply_anchor(ppu, layer, line, s)) PpuApplyMarginGap(ppu, layer, &s.win, s.offsets);
  draw_8x8(ppu, dst, line, layer, 4, s, WsShadowLayerActive(layer) != 0, enhancer_gate(ppu, layer), high, low);
}

void PpuDrawBackground_2bpp(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low) {
  if (layer < 0 || layer > 3 || !ppu_layer_designated(ppu, layer, sub)) return;
  Spans s;
  start_spans(ppu, layer, line, sub, s);
  // Only BG3 can take the HUD split; otherwise the margin gap applies. There is no shadow or gate
  // at 2bpp.
  if (!apply_hud_split(ppu, dst, line, sub, layer, s)) PpuApplyMarginGap(ppu, layer, &s.win, s.offsets);
  draw_8x8(ppu, dst, line, layer, 2, s, false, Gate{false, 0, 0, false}, high, low);
}

void PpuDrawBackground_4bpp_mosaic(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low) {
  draw_mosaic(ppu, dst, line, sub, layer, 4, high, low);
}

void PpuDrawBackground_2bpp_mosaic(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low) {
  draw_mosaic(ppu, dst, line, sub, layer, 2, high, low);
}

// Works pixel by pixel, so each column looks up its own 16x16 entry.
void PpuDrawBackgroundBig(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, int bpp, uint16_t high, uint16_t low,
                          int mosaic) {
  if (layer < 0 || layer > 3 || (bpp != 2 && bpp != 4) || !ppu_layer_designated(ppu, layer, sub)) return;
  PpuWindows win;
  ppu_windows_for_screen(&win, ppu, layer, line, sub);
  const uint8_t bgsc = ppu->regs.bgsc[layer];
  const int hscroll = ppu->regs.hscroll[layer] & kScrollMask;
  const int row_line = mosaic ? ppu_mosaic_line(ppu, line) : line;
  const uint32_t v = uint32_t((ppu->regs.vscroll[layer] & kScrollMask) + row_line) & kPositionMask;
  const uint32_t chr = ppu_char_base(ppu, layer);
  const bool shadow = WsShadowLayerActive(layer) != 0;
  for (int i = 0; i < win.count; ++i) {
    if ((win.hidden >> i) & 1) continue;
    for (int x = win.edges[i]; x < win.edges[i + 1]; ++x) {
      // With mosaic, the source column comes from mosaic_table, clamped to the picture.
      const int source = mosaic ? ppu->mosaic_table[std::clamp(x, 0, 255)] : x;
      const uint32_t h = uint32_t(hscroll + source) & kPositionMask;
      const uint32_t map_address = ppu_tilemap_address(bgsc, h, v, 4);
      uint16_t entry = ppu->vram[map_address];
      int cx = int(h & 15), cy = int(v & 15);
      if (shadow && (x < 0 || x > 255)) {
        // Beyond the picture the tile and its inner position come from the world.
        entry = WsShadowTile(layer, x, int(v), hscroll, map_address, entry);
        const int world_row = ((int(v) - WsShadowScrollY(layer)) & 1023) + WsShadowPresentWorldY(layer);
        if (world_row >= 0) cy = world_row & 15;
        const int world_col = x + WsShadowWorldX(layer);
        if (world_col >= 0) cx = world_col & 15;
      }
      const int p = ppu_tile_pixel(ppu, chr, bpp, true, entry, cx, cy);
      if (!p) continue;
      const uint16_t base = tile_base_word(entry, high, low, bpp);
      uint16_t &out = dst[kOrigin + x];
      if (out < base) out = uint16_t(base + p);
    }
  }
}

void PpuDrawBackground_4bpp_opt(Ppu *ppu, int line, int sub, int layer, uint16_t high, uint16_t low, int mosaic) {
  if (layer < 0 || layer > 1) return;  // offset-per-tile entries apply to BG1 and BG2 only
  const PpuRegs &r = ppu->regs;
  const int row_index = line - 1;
  // Capture happens on the main screen for rows 0-223 only. The rows are cleared before the
  // designation check, so a hidden layer leaves them zero.
  const bool capture_row = !sub && row_index >= 0 && row_index < 224;
  uint8_t *capture = nullptr, *palette_row = nullptr;
  if (capture_row && ppu->mode2_capture_layer == layer + 1) {
    capture = ppu->mode2_capture + row_index * 256;
    std::fill(capture, capture + 256, uint8_t(0));
  }
  // BG1's palettes are recorded whenever any capture layer is selected.
  if (capture_row && ppu->mode2_capture_layer != 0 && layer == 0) {
    palette_row = ppu->mode2_bg1_palette + row_index * 256;
    std::fill(palette_row, palette_row + 256, uint8_t(0));
  }
  if (!ppu_layer_designated(ppu, layer, sub)) return;
  uint16_t *dst = sub ? ppu->bg_line_sub : ppu->bg_line_main;
  Spans s;
  start_spans(ppu, layer, line, sub, s);
  apply_anchor(ppu, layer, line, s);
  const Gate gate = enhancer_gate(ppu, layer);

  const bool big = (r.bgmode >> (4 + layer)) & 1;
  const int size = big ? 16 : 8;
  const int mask = big ? 1023 : 511;
  // BG3 tile size comes from BGMODE bit 6, and its map wraps at 32 tiles.
  const int z3 = (r.bgmode & 0x40) ? 16 : 8;
  const int z3_shift = z3 == 16 ? 4 : 3;
  const int m3 = 32 * z3 - 1;
  const int h3 = r.hscroll[2] & kScrollMask, v3 = r.vscroll[2] & kScrollMask;
  // row_h is the BG3 map row holding horizontal entries. row_v is the row eight pixels further
  // down, holding vertical entries.
  const uint32_t row_h = uint32_t(((v3 - 1) & m3) / z3), row_v = uint32_t(((v3 + 7) & m3) / z3);
  // Entry bit 13 applies to BG1 and bit 14 to BG2.
  const uint16_t applies = layer == 0 ? 0x2000 : 0x4000;
  const int own_h = r.hscroll[layer] & kScrollMask, own_v = r.vscroll[layer] & kScrollMask;
  const uint32_t chr = ppu_char_base(ppu, layer);
  // With mosaic every line of a block shows the block's first line.
  const int y = mosaic ? ppu_mosaic_line(ppu, line) : line;

  // Layer position (ph, pv) and tilemap entry under layer column w (screen
  // column plus the span's offset), BG3's entries replacing the scroll.
  struct Tile {
    int ph, pv;
    uint16_t entry;
  };
  auto locate = [&](int w) {
    int hs = own_h, vs = own_v;
    // Columns before the first tile boundary keep the layer's own scroll.
    if (w >= 8 - (own_h & 7)) {
      const uint32_t column = uint32_t(((h3 - 1 + w) & m3) / z3);
      const uint16_t h_entry = ppu->vram[ppu_tilemap_address(r.bgsc[2], column * z3, row_h * z3, z3_shift)];
      const uint16_t v_entry = ppu->vram[ppu_tilemap_address(r.bgsc[2], column * z3, row_v * z3, z3_shift)];
      // The horizontal entry replaces the coarse scroll and keeps the layer's fine bits. The
      // vertical entry plus one replaces the vertical scroll.
      if (h_entry & applies) hs = (h_entry & 0xFFF8) | (own_h & 7);
      if (v_entry & applies) vs = v_entry + 1;
    }
    Tile t{(w + hs) & mask, (y + vs) & mask, 0};
    t.entry = ppu->vram[ppu_tilemap_address(r.bgsc[layer], uint32_t(t.ph), uint32_t(t.pv), big ? 4 : 3)];
    return t;
  };
  // Capture records the pixel even where priority then stops it being drawn.
  auto put = [&](int column, int offset, uint16_t entry, int p) {
    const int palette16 = ((entry >> 10) & 7) * 16;
    if (column >= 0 && column < 256) {
      if (capture) capture[column] = p ? uint8_t(p + palette16) : 0;
      if (palette_row) palette_row[column] = uint8_t(palette16);
    }
    const uint16_t base = tile_base_word(entry, high, low, 4);
    uint16_t &out = dst[kOrigin + column];
    if (p && out < base && gate_allows(gate, column, offset)) out = uint16_t(base + p);
  };

  for (int i = 0; i < s.win.count; ++i) {
    if ((s.win.hidden >> i) & 1) continue;
    const int x1 = s.win.edges[i + 1], offset = s.offsets[i];
    if (mosaic) {
      ppu_for_each_mosaic_block(ppu, s.win.edges[i], x1, [&](int start, int end) {
        const Tile t = locate(start + offset);
        const int p = ppu_tile_pixel(ppu, chr, 4, big, t.entry, t.ph & (size - 1), t.pv & (size - 1));
        // One lookup per mosaic block, with the sampled pixel repeated across the block.
        for (int column = start; column < end; ++column) put(column, offset, t.entry, p);
      });
      continue;
    }
    for (int x = s.win.edges[i]; x < x1;) {
      const Tile t = locate(x + offset);
      // Pixels run to the tile's edge in layer space, so each entry is looked up once per tile.
      const int n = std::min(size - (t.ph & (size - 1)), x1 - x);
      for (int j = 0; j < n; ++j) {
        const int p = ppu_tile_pixel(ppu, chr, 4, big, t.entry, (t.ph + j) & (size - 1), t.pv & (size - 1));
        put(x + j, offset, t.entry, p);
      }
      x += n;
    }
  }
}
