/*
 * Renders a mode-7 line a second time into a host-bound surface at an integer scale, or copies the
 * finished output row with each pixel enlarged. PpuDrawMode7HdLine first checks the binding and
 * that the surface width matches the widened line. render_hd runs only when hd_render_applies
 * finds a plain mode-7 line with nothing it cannot reproduce; otherwise copy_line repeats the row
 * the line renderer already produced. render_hd builds per-column window masks, walks the mode-7
 * transform at scale × scale sample points per picture pixel, merges sprites from obj_line and
 * applies colour math and brightness per sample through shade.
 */
#include "console/ppu_m7hd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "console/ppu_bg.h"
#include "console/ppu_line.h"
#include "console/ppu_tiles.h"
#include "console/ppu_windows.h"

namespace {

constexpr int kOrigin = kPpuLineOrigin;
// The colour index goes in the low byte; the code nibble (bits 8-11) is 0, so shade tests
// colour-math bit 0 for mode-7 pixels.
constexpr uint16_t kMode7Word = 0x5000;

// Per-column mask bits.
constexpr uint8_t kMainLayer = 1, kSubLayer = 2, kMainObj = 4, kSubObj = 8, kInsideColourWindow = 16;

// Rows are pitch bytes apart; the 64-bit product keeps row × pitch from overflowing int on a tall
// surface.
uint32_t *surface_row(const PpuMode7Hd &hd, int row) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(hd.pixels) + uint64_t(row) * hd.pitch);
}

// Zeroes width × scale words, the whole scaled row, before returning it.
uint32_t *cleared_surface_row(const PpuMode7Hd &hd, int row) {
  uint32_t *out = surface_row(hd, row);
  std::fill_n(out, size_t(hd.width) * hd.scale, 0u);
  return out;
}

// Side columns are capped at 272, the most a line holds on each side under the entry layout X +
// 272.
int extra_space(const Ppu *ppu) { return std::min<int>(ppu->extra_space, 272); }

// Every check here sends the line to copy_line instead, so anything the resampler cannot draw
// still shows as the line renderer made it, only enlarged.
bool hd_render_applies(const Ppu *ppu, int line) {
  const PpuRegs &r = ppu->regs;
  if (ppu->m7hd.scale < 2 || (r.bgmode & 7) != 7 || (r.inidisp & 0x80)) return false;
  if ((r.setini & 0x48) || ((r.setini | r.cgwsel) & 1)) return false;  // EXTBG, pseudo-hires, interlace, direct colour
  // Mosaic blocks the line only when bit 0 is set and the size in the high nibble is nonzero.
  if ((r.mosaic & 1) && (r.mosaic >> 4)) return false;
  if (ppu->line_enhancer.fn || (ppu->hud_split & 0x80)) return false;
  for (int plane = 0; plane < kPpuOverlayPlanes; ++plane)
    if (ppu_overlay_capture_active(ppu, plane, line)) return false;
  return true;
}

// Spans run from edges[i] to edges[i + 1]; with hidden_ones false it marks the spans whose hidden
// bit is clear, with true those whose bit is set.
void mark_spans(uint8_t *mask, const PpuWindows &win, bool hidden_ones, uint8_t bit) {
  for (int i = 0; i < win.count; ++i) {
    if ((((win.hidden >> i) & 1) != 0) != hidden_ones) continue;
    for (int x = win.edges[i]; x < win.edges[i + 1]; ++x) mask[kOrigin + x] |= bit;
  }
}

// Starts all-zero, so a layer not designated on a screen keeps its bit clear across the line and
// that screen shows backdrop there.
void build_masks(const Ppu *ppu, int line, uint8_t *mask) {
  std::fill(mask, mask + kPpuLineEntries, uint8_t(0));
  PpuWindows win;
  for (int s = 0; s < 2; ++s) {
    if (ppu_layer_designated(ppu, 0, s)) {
      ppu_windows_for_screen(&win, ppu, 0, line, s);
      mark_spans(mask, win, false, s ? kSubLayer : kMainLayer);
    }
    if (ppu_layer_designated(ppu, kPpuLayerObj, s)) {
      ppu_windows_for_screen(&win, ppu, kPpuLayerObj, line, s);
      mark_spans(mask, win, false, s ? kSubObj : kMainObj);
    }
  }
  // The colour window spans the widened line; its hidden spans become the bit that shade's two
  // window modes test.
  PpuWindows_CalcWithExtra(&win, ppu, kPpuLayerColor, line, ppu->extra_left, ppu->extra_right);
  mark_spans(mask, win, true, kInsideColourWindow);
}

// Colour-window modes: 0 never, 1 outside the window, 2 inside, 3 always.
bool window_mode_applies(int mode, bool inside) { return mode == 3 || (mode == 1 && !inside) || (mode == 2 && inside); }

// Colour math and brightness of one sample.
uint32_t shade(const Ppu *ppu, uint16_t main, uint16_t sub, uint8_t m, int index) {
  const PpuRegs &r = ppu->regs;
  const bool inside = m & kInsideColourWindow;
  const int code = (main >> 8) & 15;
  // Clip-to-black uses the mode in cgwsel bits 6-7, giving colour 0; math is blocked by the mode
  // in bits 4-5, and codes 6 and above never blend.
  const uint16_t main_colour = window_mode_applies(r.cgwsel >> 6, inside) ? 0 : ppu_entry_colour(ppu, main, index);
  const bool math = !window_mode_applies((r.cgwsel >> 4) & 3, inside) && code < 6 && ((r.cgadsub >> code) & 1);
  if (!math) return ppu_output_pixel(ppu, main_colour);
  uint16_t operand = r.fixed_color;
  bool halving = true;
  if (r.cgwsel & 2) {
    // A sub word with a zero low byte is transparent.
    if (sub & 0xFF)
      operand = ppu_entry_colour(ppu, sub, index);
    else
      halving = false;  // the fixed colour standing in for a transparent sub pixel
  }
  const bool subtract = r.cgadsub & 0x80, halve = halving && (r.cgadsub & 0x40);
  uint16_t out = 0;
  // Each of the three 5-bit channels: adding 20 and 15 gives 35, clamped to 31, or 17 when halved;
  // subtracting clamps at 0 before any halving.
  for (int shift = 0; shift < 15; shift += 5) {
    const int a = (main_colour >> shift) & 31, b = (operand >> shift) & 31;
    int v = subtract ? std::max(a - b, 0) : a + b;
    v = halve ? v >> 1 : std::min(v, 31);
    out = uint16_t(out | v << shift);
  }
  return ppu_output_pixel(ppu, out);
}

// Colour index of map texel (tx, ty), which may lie outside the map.
int texel_colour(const Ppu *ppu, int64_t tx, int64_t ty) {
  const uint8_t m7sel = ppu->regs.m7sel;
  // Negative coordinates become huge as uint64_t and count as outside the 1024 × 1024 map; without
  // bit 7 the map wraps instead.
  if ((m7sel & 0x80) && (uint64_t(tx) > 1023 || uint64_t(ty) > 1023)) {
    if (!(m7sel & 0x40)) return 0;
    return ppu->vram[8 * (ty & 7) + (tx & 7)] >> 8;  // character 0
  }
  return ppu_mode7_texel(ppu, uint32_t(tx & 1023), uint32_t(ty & 1023));
}

void render_hd(Ppu *ppu, int line) {
  const PpuMode7Hd &hd = ppu->m7hd;
  const PpuRegs &r = ppu->regs;
  const int f = int(hd.scale), e = extra_space(ppu);
  uint8_t mask[kPpuLineEntries];
  build_masks(ppu, line, mask);

  const PpuMode7Setup m = ppu_mode7_setup(r);
  // Vertical flip mirrors the screen row and negates the per-row terms; horizontal flip starts at
  // column 255 and walks backwards.
  const int yy = (r.m7sel & 2) ? 255 - line : line;
  double b = m.b / 256.0, d = m.d / 256.0;
  // Map position of screen column 0 on this line; dx, dy step it per column and b, d per row, all
  // in texels.
  double x0 = (double(m.a) * m.h + double(m.b) * (m.v + yy)) / 256.0 + m.x0;
  double y0 = (double(m.c) * m.h + double(m.d) * (m.v + yy)) / 256.0 + m.y0;
  double dx = m.a / 256.0, dy = m.c / 256.0;
  if (r.m7sel & 1) {
    x0 += 255 * dx;
    y0 += 255 * dy;
    dx = -dx;
    dy = -dy;
  }
  if (r.m7sel & 2) {
    b = -b;
    d = -d;
  }
  // The output columns: the widened line, within the surface's width.
  const int first = -std::min<int>(ppu->extra_left, e), last = 255 + std::min<int>(ppu->extra_right, e);
  // Sub-row s sits s / f of a row down, moving the origin by that share of (b, d).
  for (int s = 0; s < f; ++s) {
    uint32_t *row = cleared_surface_row(hd, (line - 1) * f + s);
    const double ox = x0 + b * s / f, oy = y0 + d * s / f;
    // Adjacent samples often hit the same texel, so the lookup is reused until the coordinates
    // change.
    int64_t last_tx = INT64_MIN, last_ty = INT64_MIN;
    int colour = 0;
    for (int x = first; x <= last; ++x) {
      const int index = kOrigin + x;
      const uint8_t bits = mask[index];
      const uint16_t obj = ppu->obj_line[index];
      for (int k = 0; k < f; ++k) {
        // With f = 3, column 10 is sampled at 10, 10.33 and 10.67.
        const double column = x + double(k) / f;
        const int64_t tx = int64_t(std::floor(dx * column + ox)), ty = int64_t(std::floor(dy * column + oy));
        if (tx != last_tx || ty != last_ty) {
          colour = texel_colour(ppu, tx, ty);
          last_tx = tx;
          last_ty = ty;
        }
        // Colour 0 is transparent and shows the backdrop.
        const uint16_t layer = colour ? uint16_t(kMode7Word + colour) : kPpuBackdropWord;
        uint16_t main = (bits & kMainLayer) ? layer : kPpuBackdropWord;
        uint16_t sub = (bits & kSubLayer) ? layer : kPpuBackdropWord;
        // Sprites win by word value over the layer or backdrop on each screen whose window allows
        // them.
        if (bits & kMainObj) main = std::max(main, obj);
        if (bits & kSubObj) sub = std::max(sub, obj);
        // Surface column (e + x) × f + k puts column -e at 0.
        row[(e + x) * f + k] = shade(ppu, main, sub, bits, index);
      }
    }
  }
}

// Every pixel of the output row repeated scale × scale times.
void copy_line(Ppu *ppu, int line, const uint32_t *source) {
  // The first sub-row gets each of the hd.width source pixels f times, then every other sub-row
  // copies it whole.
  const PpuMode7Hd &hd = ppu->m7hd;
  const int f = int(hd.scale);
  uint32_t *first = surface_row(hd, (line - 1) * f);
  for (uint32_t i = 0; i < hd.width; ++i) std::fill_n(first + size_t(i) * f, f, source[i]);
  for (int s = 1; s < f; ++s) std::memcpy(surface_row(hd, (line - 1) * f + s), first, size_t(hd.width) * f * 4);
}

}  // namespace

void PpuDrawMode7HdLine(Ppu *ppu, int line) {
  const PpuMode7Hd &hd = ppu->m7hd;
  if (!hd.pixels || line < 1 || uint32_t(line) > hd.height) return;
  const uint32_t width = uint32_t(256 + 2 * extra_space(ppu));
  // With no output buffer, a pitch too small, or a surface width that disagrees with the widened
  // line, the line's rows are cleared so no stale pixels remain.
  if (!ppu->pixels || hd.width != width || ppu->pitch < 4 * width) {
    for (int s = 0; s < int(hd.scale); ++s) cleared_surface_row(hd, (line - 1) * int(hd.scale) + s);
    return;
  }
  if (hd_render_applies(ppu, line)) {
    render_hd(ppu, line);
    return;
  }
  copy_line(ppu, line, reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(ppu->pixels) +
                                                           size_t(line - 1) * ppu->pitch));
}
