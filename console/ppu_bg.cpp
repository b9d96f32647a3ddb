/*
 * Draws one line of background layers into the main- or sub-screen word line. The background mode
 * decides which layer drawers run and which base words they get, so that a plain comparison of
 * words settles which pixel is in front. Sprites are drawn before the comparing layers of modes
 * 0-3 and after the mode-7 plane, which overwrites. A layer taken by an active overlay capture is
 * drawn into a cleared plane, copied as 32-bit pixels into the host surface row and merged back by
 * maximum. The file also computes the mode-7 line start and map lookups, and fills the mode2
 * capture rows with BG1/BG2 colour indices and BG1 palette bases.
 */
#include "console/ppu_bg.h"

#include <algorithm>

#include "console/ppu_policy.h"
#include "console/ppu_sprites.h"
#include "console/ppu_tiles.h"
#include "console/ppu_windows.h"

namespace {

// Used as a wrap mask on the character-row reads below, so it only works while kPpuVramWords is a
// power of two.
constexpr uint32_t kVramMask = kPpuVramWords - 1;
// Index of picture column 0 in a line buffer; columns of the extra space left of the picture are
// negative x, below this index.
constexpr int kOrigin = kPpuLineOrigin;

// Mode 0: each layer gets its own 32 colours on top of these words. Every
// layer carries its own code, so BG3's ranks sit one above BG4's (BG3 low
// still below the sprites of priority 0, BG4 low above the backdrop).
constexpr uint16_t kMode0High[4] = {0xC000, 0xB100, 0x4200, 0x3300};
// PpuDrawBackgrounds adds 32 * layer to both tables, so the colour field gives BG1-BG4 colour
// blocks 0, 32, 64 and 96; BG3's high word, for example, becomes 0x4200 + 64 = 0x4240.
constexpr uint16_t kMode0Low[4] = {0x8000, 0x7100, 0x2200, 0x1300};
// Same ranks as mode 0's BG1 (C high, 8 low) but with colour block 0.
constexpr uint16_t kBg1High = 0xC000, kBg1Low = 0x8000;
// BG2's ranks B and 7 sit one below BG1's, so at equal tile priority BG1 wins the word comparison.
constexpr uint16_t kBg2High = 0xB100, kBg2Low = 0x7100;
constexpr uint16_t kMode7Word = 0x5000;

// Returns 0 when the size nibble (bits 4-7) is 0, since 1-pixel blocks change nothing; otherwise
// it returns the layer's enable bit. For example, mosaic 0x32 gives 1 for layer 1 and 0 for layer
// 0.
int mosaic_flag(const Ppu *ppu, int layer) {
  const uint8_t m = ppu->regs.mosaic;
  return (m >> 4) == 0 ? 0 : (m >> layer) & 1;
}

uint16_t *target_line(Ppu *ppu, int sub) { return sub ? ppu->bg_line_sub : ppu->bg_line_main; }

// One span of mode 3's BG1 without mosaic, a character row (eight pixels of
// eight planes) at a time.
void draw_8bpp_span(Ppu *ppu, uint16_t *dst, int x0, int x1, uint32_t v, uint32_t chr) {
  const PpuRegs &r = ppu->regs;
  const bool big = r.bgmode & 0x10;
  const int shift = big ? 4 : 3, size = 1 << shift;
  // Scroll is 10 bits and the layer 1024 pixels wide, so h wraps at 1023.
  const uint32_t hscroll = r.hscroll[0] & 0x3FF;
  for (int x = x0; x < x1;) {
    const uint32_t h = uint32_t(x + hscroll) & 1023;
    const int fine = int(h & 7);
    // Covers the pixels up to the next character boundary of the scrolled layer. With fine 5, n is
    // 3 unless the span ends sooner, and later iterations start on aligned characters.
    const int n = std::min(8 - fine, x1 - x);
    const uint16_t entry = ppu->vram[ppu_tilemap_address(r.bgsc[0], h, v, shift)];
    const bool hflip = entry & 0x4000;
    // column is the 8-pixel character column inside a 16-pixel tile (0 or 1, always 0 for 8-pixel
    // tiles) and cy is the row inside the tile; both flips mirror them before the character is
    // chosen.
    int column = int(h & uint32_t(size - 1)) >> 3, cy = int(v) & (size - 1);
    if (hflip) column = (size >> 3) - 1 - column;
    if (entry & 0x8000) cy = size - 1 - cy;
    // Characters of a 16-pixel tile follow each other in rows of 16.
    const uint32_t character = ((entry & 0x3FFu) + uint32_t(column) + 16u * uint32_t(cy >> 3)) & 1023;
    // An 8bpp character is 32 words. Words +0, +8, +16 and +24 of a row hold plane pairs 0-1, 2-3,
    // 4-5 and 6-7, which are combined below into one byte per pixel.
    const uint32_t address = chr + 32 * character + uint32_t(cy & 7);
    const uint16_t *vram = ppu->vram;
    const uint64_t row = ppu_row_pixels(vram[address & kVramMask], vram[(address + 8) & kVramMask], hflip) |
                         ppu_row_pixels(vram[(address + 16) & kVramMask], vram[(address + 24) & kVramMask], hflip) << 4;
    // x advances before the transparent and full-row shortcuts so that each continue moves on; out
    // therefore uses x - n.
    x += n;
    // A zero row means all eight pixels are transparent.
    if (!row) continue;
    const uint16_t base = (entry & 0x2000) ? kBg1High : kBg1Low;
    uint16_t *out = dst + kOrigin + x - n;
    // Whole aligned characters go through the bulk writer. Partial ones at span edges use the loop
    // below, where byte fine + j of row is the pixel at column x - n + j.
    if (n == 8) {
      ppu_write_tile_row(out, row, base);
      continue;
    }
    for (int j = 0; j < n; ++j) {
      const uint16_t p = uint16_t((row >> (8 * (fine + j))) & 0xFF);
      // A pixel lands only where the word there is below the base, so anything already written at
      // a higher rank stays in front.
      if (p && out[j] < base) out[j] = uint16_t(base + p);
    }
  }
}

// Mode 3's BG1: 256-colour tiles, pixel value straight into the colour index.
// With mosaic, each block shows the pixel of its first column on the first
// line of its block of lines.
void draw_8bpp_line(Ppu *ppu, int line, int sub, int mosaic) {
  // When the layer is not designated for this screen, the target keeps what it holds.
  if (!ppu_layer_designated(ppu, 0, sub)) return;
  const PpuRegs &r = ppu->regs;
  uint16_t *dst = target_line(ppu, sub);
  PpuWindows win;
  ppu_windows_for_screen(&win, ppu, 0, line, sub);
  const bool big = r.bgmode & 0x10;
  const int size = big ? 16 : 8;
  // Character base in words is the 4-bit field times 4096, e.g. 3 gives 0x3000.
  const uint32_t chr = uint32_t(r.bg12nba & 15) * 4096;
  const int y = mosaic ? ppu_mosaic_line(ppu, line) : line;
  const uint32_t v = uint32_t(y + (r.vscroll[0] & 0x3FF)) & 1023;
  // Per-pixel lookup for mosaic blocks. It also reports the base word, because the priority bit
  // comes from the pixel's own tilemap entry.
  auto pixel_at = [&](int x, uint16_t &base) {
    const uint32_t h = uint32_t(x + (r.hscroll[0] & 0x3FF)) & 1023;
    const uint16_t entry = ppu->vram[ppu_tilemap_address(r.bgsc[0], h, v, big ? 4 : 3)];
    base = (entry & 0x2000) ? kBg1High : kBg1Low;
    return ppu_tile_pixel(ppu, chr, 8, big, entry, int(h) & (size - 1), int(v) & (size - 1));
  };
  auto put = [&](int x0, int x1, uint16_t base, int p) {
    for (int x = x0; x < x1; ++x) {
      uint16_t &out = dst[kOrigin + x];
      // Same rule as the span: only words below the base are replaced.
      if (out < base) out = uint16_t(base + p);
    }
  };
  for (int i = 0; i < win.count; ++i) {
    // A hidden segment is one the window masks for this layer; it is left untouched.
    if ((win.hidden >> i) & 1) continue;
    if (mosaic) {
      // Each piece from start to end is filled with the pixel sampled at start; a transparent
      // sample leaves the piece as it is.
      ppu_for_each_mosaic_block(ppu, win.edges[i], win.edges[i + 1], [&](int start, int end) {
        uint16_t base;
        if (const int p = pixel_at(start, base)) put(start, end, base, p);
      });
      continue;
    }
    draw_8bpp_span(ppu, dst, win.edges[i], win.edges[i + 1], v, chr);
  }
}

// Reads the low 13 bits as a signed value: 0x1FFF gives -1, 0x1000 gives -4096 and 0x0FFF gives
// 4095. The xor flips bit 12 so that subtracting 0x1000 borrows into the upper bits only when that
// bit was set.
int sign_extend13(int16_t value) { return ((int(value) & 0x1FFF) ^ 0x1000) - 0x1000; }

// Keeps the low 10 bits, sign-extended from bit 13.
int clip_offset(int n) { return (n & 0x2000) ? (n | ~0x3FF) : (n & 0x3FF); }

// The rotated and scaled plane of modes 4-7; writes without comparing.
void draw_mode7_line(Ppu *ppu, uint16_t *dst, int line, int sub) {
  if (!ppu_layer_designated(ppu, 0, sub)) return;
  const PpuRegs &r = ppu->regs;
  PpuWindows win;
  ppu_windows_for_screen(&win, ppu, 0, line, sub);
  // When BG1 mosaic (bit 0) is on, the start comes from the mosaic line, so a block of lines
  // shares one map row.
  const PpuMode7Start start = ppu_mode7_start(r, (r.mosaic & 1) ? ppu_mosaic_line(ppu, line) : line);
  // a and c step the map coordinates per screen column, in the same 8.8 units as the start.
  const int a = r.m7matrix[kM7A], c = r.m7matrix[kM7C];
  const bool hflip = r.m7sel & 1;
  auto pixel_at = [&](int x) -> int {
    // With horizontal flip, extra columns beyond 255 read negative columns of the plane.
    const int column = hflip ? 255 - x : x;
    return ppu_mode7_pixel(ppu, start.x + a * column, start.y + c * column);
  };

  const bool mosaic = r.mosaic & 1;
  // Block size is 1-16, taken from the upper nibble.
  const int size = (r.mosaic >> 4) + 1;
  for (int i = 0; i < win.count; ++i) {
    if ((win.hidden >> i) & 1) continue;
    const int x1 = win.edges[i + 1];
    int x = win.edges[i];
    if (!mosaic) {
      for (; x < x1; ++x)
        if (const int p = pixel_at(x)) dst[kOrigin + x] = uint16_t(kMode7Word + p);
      continue;
    }
    // mosaic_table holds each column's block start (x - x % size), so this is the end of x's
    // block: size 4 and x 10 give 8 + 4 = 12. Columns outside 0-255 are clamped first. For a
    // negative x the first piece ends at size; past 255 the clamped end can fall at or before x,
    // and the next line replaces it with x + size.
    int end = ppu->mosaic_table[std::clamp(x, 0, 255)] + size;
    if (end <= x) end = x + size;
    for (; x < x1; end += size) {
      const int block_end = std::min(end, x1);
      // Each piece shows the pixel at its own first column; a transparent pixel leaves the piece
      // unwritten.
      if (const int p = pixel_at(x))
        std::fill(dst + kOrigin + x, dst + kOrigin + block_end, uint16_t(kMode7Word + p));
      x = block_end;
    }
  }
}

// A layer that a capture takes on this line is drawn into its overlay plane,
// handed to the host's surface (main screen only) and merged into the target,
// leaving out the captured rectangle when the capture removes it; any other
// layer is drawn straight into the target.
template <class Draw>
void draw_layer_captured(Ppu *ppu, int plane, int line, int sub, Draw draw) {
  uint16_t *dst = target_line(ppu, sub);
  // Without an active capture on this line, the drawer writes straight into the target.
  if (!ppu_overlay_capture_active(ppu, plane, line)) {
    draw(dst);
    return;
  }
  uint16_t *layer = ppu->overlay_plane[plane];
  // The plane starts at 0 because the comparing drawers only replace words below their base. Zeros
  // let every opaque pixel in and mark the rest as transparent.
  std::fill(layer, layer + kPpuLineEntries, uint16_t(0));
  draw(layer);
  if (line != 0 && !sub) PpuWriteOverlayRenderLine(ppu, plane, line);
  const PpuOverlayCapture &capture = ppu->overlay_capture[plane];
  const int e = ppu_touched_extra(ppu);
  const bool removes = capture.mode & 1;
  for (int x = -e; x < 256 + e; ++x) {
    if (removes && x >= capture.x0 && x < capture.x1) continue;
    // The larger word is the one in front, so taking the maximum merges the plane as if the layer
    // had been drawn into the target.
    dst[kOrigin + x] = std::max(dst[kOrigin + x], layer[kOrigin + x]);
  }
}

// A surface counts as bound only with pixels and a pitch of at least one 32-bit pixel.
const PpuOverlaySurface *bound_surface(const Ppu *ppu, int plane) {
  if (plane < 0 || plane >= kPpuOverlayPlanes) return nullptr;
  const PpuOverlaySurface &s = ppu->overlay_surface[plane];
  return s.pixels && s.pitch >= 4 ? &s : nullptr;
}

uint32_t *surface_row(const PpuOverlaySurface &s, int line) {
  return s.pixels + size_t(line - 1) * (s.pitch / 4);
}

}  // namespace

int ppu_touched_extra(const Ppu *ppu) {
  const int widest = std::max({ppu->extra_space, ppu->extra_left, ppu->extra_right});
  // Rounds up to a multiple of 4 and caps at 272: a widest of 30 gives 32, 270 gives 272, and 300
  // gives 272.
  return std::min((widest + 3) & ~3, 272);
}

void ppu_fill_backdrop(const Ppu *ppu, uint16_t *line) {
  const int e = ppu_touched_extra(ppu);
  std::fill(line + kOrigin - e, line + kOrigin + 256 + e, kPpuBackdropWord);
}

PpuMode7Setup ppu_mode7_setup(const PpuRegs &r) {
  PpuMode7Setup m;
  m.a = r.m7matrix[kM7A];
  m.b = r.m7matrix[kM7B];
  m.c = r.m7matrix[kM7C];
  m.d = r.m7matrix[kM7D];
  m.x0 = sign_extend13(r.m7matrix[kM7X]);
  m.y0 = sign_extend13(r.m7matrix[kM7Y]);
  // h and v are the scroll relative to the centre, clipped to a signed 10-bit range. For example,
  // Hofs 100 and X 300 give -200.
  m.h = clip_offset(sign_extend13(r.m7matrix[kM7Hofs]) - m.x0);
  m.v = clip_offset(sign_extend13(r.m7matrix[kM7Vofs]) - m.y0);
  return m;
}

PpuMode7Start ppu_mode7_start(const PpuRegs &r, int y) {
  const PpuMode7Setup m = ppu_mode7_setup(r);
  // m7sel bit 1 flips the plane vertically, mirroring the line within 0-255.
  if (r.m7sel & 2) y = 255 - y;
  // Gives the line start in 8.8 fixed point: the centre times 256 plus each matrix product with
  // its low 6 bits cleared, so the start moves in quarter-pixel steps. For example, a * h = 0x1234
  // enters as 0x1200.
  return {m.x0 * 256 + ((m.a * m.h) & ~63) + ((m.b * m.v) & ~63) + ((m.b * y) & ~63),
          m.y0 * 256 + ((m.c * m.h) & ~63) + ((m.d * m.v) & ~63) + ((m.d * y) & ~63)};
}

int ppu_mode7_pixel(const Ppu *ppu, int px, int py) {
  const uint8_t m7sel = ppu->regs.m7sel;
  // The map is 1024 pixels, 0x3FFFF in 8.8. Negative coordinates become large unsigned values and
  // also count as outside; with bit 7 clear, the map wraps instead.
  if ((m7sel & 0x80) && (uint32_t(px) > 0x3FFFF || uint32_t(py) > 0x3FFFF))
    return (m7sel & 0x40) ? ppu->vram[8 * ((py >> 8) & 7) + ((px >> 8) & 7)] >> 8 : 0;  // character 0, or nothing
  // Takes the integer part of each coordinate, wrapped to the 1024-pixel map.
  return ppu_mode7_texel(ppu, uint32_t(px >> 8) & 1023, uint32_t(py >> 8) & 1023);
}

void PpuDrawBackgrounds(Ppu *ppu, int line, int sub) {
  const PpuRegs &r = ppu->regs;
  uint16_t *dst = target_line(ppu, sub);
  const int mode = r.bgmode & 7;
  // Modes 4-7 all take the mode-7 path here. Its drawer writes without comparing, so it runs
  // before the sprites, which it would otherwise overwrite.
  if (mode >= 4) {
    draw_layer_captured(ppu, 0, line, sub, [&](uint16_t *to) { draw_mode7_line(ppu, to, line, sub); });
    PpuDrawSprites(ppu, line, sub, 0);
    return;
  }
  // Layers compare words, so the sprites go in first.
  PpuDrawSprites(ppu, line, sub, 1);
  switch (mode) {
    case 0:
      for (int n = 0; n < 4; ++n)
        draw_layer_captured(ppu, n, line, sub, [&](uint16_t *to) {
          PpuDrawBackground_2bpp_policy(ppu, to, line, sub, n, uint16_t(kMode0High[n] + 32 * n),
                                        uint16_t(kMode0Low[n] + 32 * n), mosaic_flag(ppu, n));
        });
      break;
    case 1:
      // Capture rows are filled straight from VRAM whenever a capture layer is set;
      // PpuCaptureBackground_4bpp itself decides which call fills which row.
      if (ppu->mode2_capture_layer) {
        PpuCaptureBackground_4bpp(ppu, line, sub, 0);
        PpuCaptureBackground_4bpp(ppu, line, sub, 1);
      }
      draw_layer_captured(ppu, 0, line, sub, [&](uint16_t *to) {
        PpuDrawBackground_4bpp_policy(ppu, to, line, sub, 0, kBg1High, kBg1Low, mosaic_flag(ppu, 0));
      });
      draw_layer_captured(ppu, 1, line, sub, [&](uint16_t *to) {
        PpuDrawBackground_4bpp_policy(ppu, to, line, sub, 1, kBg2High, kBg2Low, mosaic_flag(ppu, 1));
      });
      draw_layer_captured(ppu, 2, line, sub, [&](uint16_t *to) {
        // BG3's priority bit (bgmode bit 3) puts its high tiles at rank F, above every other word;
        // otherwise they get rank 3.
        PpuDrawBackground_2bpp_policy(ppu, to, line, sub, 2, (r.bgmode & 8) ? 0xF200 : 0x3200, 0x1200,
                                      mosaic_flag(ppu, 2));
      });
      break;
    case 2:
      // Mode 2 draws straight into the target, outside draw_layer_captured, so no overlay capture
      // takes these layers.
      PpuDrawBackground_4bpp_opt(ppu, line, sub, 0, kBg1High, kBg1Low, mosaic_flag(ppu, 0));
      PpuDrawBackground_4bpp_opt(ppu, line, sub, 1, kBg2High, kBg2Low, mosaic_flag(ppu, 1));
      break;
    default:
      // Mode 3 draws BG1 at 8bpp and then BG2 at 4bpp.
      draw_8bpp_line(ppu, line, sub, mosaic_flag(ppu, 0));
      // bgmode bit 5 is BG2's tile-size bit and selects the 16-pixel drawer, which is passed the
      // mosaic flag; the 8-pixel case picks a separate mosaic drawer.
      if (r.bgmode & 0x20)
        PpuDrawBackgroundBig(ppu, dst, line, sub, 1, 4, kBg2High, kBg2Low, mosaic_flag(ppu, 1));
      else if (mosaic_flag(ppu, 1))
        PpuDrawBackground_4bpp_mosaic(ppu, dst, line, sub, 1, kBg2High, kBg2Low);
      else
        PpuDrawBackground_4bpp(ppu, dst, line, sub, 1, kBg2High, kBg2Low);
      break;
  }
}

bool ppu_overlay_capture_active(const Ppu *ppu, int plane, int line) {
  const PpuOverlaySurface *surface = bound_surface(ppu, plane);
  // The 1-based line must lie within 1..rows of the surface.
  if (!surface || line < 1 || uint32_t(line) > surface->rows) return false;
  const PpuOverlayCapture &c = ppu->overlay_capture[plane];
  // The rectangle must be non-empty and hold row line - 1, with y1 exclusive.
  return c.x0 < c.x1 && c.y0 < c.y1 && c.y0 <= line - 1 && line - 1 < c.y1;
}

void PpuWriteOverlayRenderLine(Ppu *ppu, int plane, int line) {
  // Only picture lines have a row: a capture rectangle may reach row 239.
  if (line < 1 || line > 224 || !ppu_overlay_capture_active(ppu, plane, line)) return;
  const PpuOverlaySurface &surface = ppu->overlay_surface[plane];
  const PpuOverlayCapture &capture = ppu->overlay_capture[plane];
  const int width = int(surface.pitch / 4);
  // For example, width 512 gives margin 128, and a surface 256 wide or narrower gets 0.
  const int margin = std::max((width - 256) / 2, 0);  // surface column of picture column 0
  // Clamps the span to the surface columns, which are picture columns -margin..width - margin - 1.
  const int x0 = std::max<int>(capture.x0, -margin), x1 = std::min<int>(capture.x1, width - margin);
  if (x0 >= x1 || x0 < -272 || x1 > 528) return;
  const uint16_t *words = ppu->overlay_plane[plane];
  uint32_t *row = surface_row(surface, line);
  for (int x = x0; x < x1; ++x) {
    // The low byte is the colour index. Index 0 is transparent and written as 0; any other index
    // becomes an opaque pixel at the current brightness.
    const uint8_t c = words[kOrigin + x] & 0xFF;
    row[margin + x] = c ? 0xFF000000u | ppu_output_pixel(ppu, ppu->cgram[c]) : 0;
  }
}

void ppu_clear_overlay_rows(Ppu *ppu, int line) {
  for (int plane = 0; plane < kPpuOverlayPlanes; ++plane) {
    const PpuOverlaySurface *surface = bound_surface(ppu, plane);
    if (surface && line >= 1 && uint32_t(line) <= surface->rows)
      std::fill_n(surface_row(*surface, line), surface->pitch / 4, 0u);
  }
}

void PpuCaptureBackground_4bpp(Ppu *ppu, int line, int sub, int layer) {
  const int row_index = line - 1;
  if (sub || layer < 0 || layer > 1 || row_index < 0 || row_index >= 224) return;
  uint8_t *capture = nullptr, *palette_row = nullptr;
  // mode2_capture_layer 1 selects BG1's colour indices and 2 selects BG2's; any non-zero value
  // also records BG1's palette bases.
  if (ppu->mode2_capture_layer == layer + 1) capture = ppu->mode2_capture + row_index * 256;
  if (ppu->mode2_capture_layer != 0 && layer == 0) palette_row = ppu->mode2_bg1_palette + row_index * 256;
  if (!capture && !palette_row) return;
  // Rows are cleared before the designation check, so an undesignated layer leaves zeros rather
  // than stale bytes.
  if (capture) std::fill(capture, capture + 256, uint8_t(0));
  if (palette_row) std::fill(palette_row, palette_row + 256, uint8_t(0));
  if (!ppu_layer_designated(ppu, layer, 0)) return;

  const PpuRegs &r = ppu->regs;
  PpuWindows win;
  ppu_windows_for_screen(&win, ppu, layer, line, 0);
  // bgmode bits 4 and 5 are the tile-size bits of layers 0 and 1.
  const bool big = (r.bgmode >> (4 + layer)) & 1;
  const int size = big ? 16 : 8;
  const uint32_t chr = ppu_char_base(ppu, layer);
  const uint32_t v = uint32_t((r.vscroll[layer] & 0x3FF) + line) & 1023;
  for (int i = 0; i < win.count; ++i) {
    if ((win.hidden >> i) & 1) continue;
    const int x1 = std::min<int>(win.edges[i + 1], 256);
    // Only picture columns 0-255 are captured; the extra columns of the windows are cut off.
    for (int x = std::max<int>(win.edges[i], 0); x < x1; ++x) {
      const uint32_t h = uint32_t((r.hscroll[layer] & 0x3FF) + x) & 1023;
      const uint16_t entry = ppu->vram[ppu_tilemap_address(r.bgsc[layer], h, v, big ? 4 : 3)];
      // This is the first colour index of the 4bpp palette, e.g. palette 3 gives 48.
      const uint8_t palette16 = uint8_t(((entry >> 10) & 7) * 16);
      if (palette_row) palette_row[x] = palette16;
      if (!capture) continue;
      const int p = ppu_tile_pixel(ppu, chr, 4, big, entry, int(h) & (size - 1), int(v) & (size - 1));
      // Transparent pixels keep the cleared 0. For example, palette 3 and pixel 5 give 53. No
      // mosaic is applied here.
      if (p) capture[x] = uint8_t(p + palette16);
    }
  }
}
