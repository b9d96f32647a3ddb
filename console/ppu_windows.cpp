/*
 * Builds the span list a layer uses on one line: the base span (the widened line, or columns
 * 0..256 when the layer does not widen) is cut at each enabled window's edges, then a bit per span
 * marks what the combined window hides. Window positions are stretched to the widened line or
 * grown by the expansion setting before edges are inserted. PpuWindowsSplit and PpuApplyMarginGap
 * then reshape a finished list together with a caller's per-span offsets array.
 */
#include "console/ppu_windows.h"

#include <algorithm>

namespace {

// Extra widths as stored are within 0..272; a damaged record must not widen
// a span past the 800-entry line buffers.
int clamp_extra(int value) { return std::clamp(value, 0, 272); }

// Four bits per layer: w12sel holds layers 0-1, w34sel 2-3, wobjsel 4-5. In each nibble bit 1
// enables window 1 and bit 0 inverts it, bit 3 and bit 2 do the same for window 2.
uint32_t selection_bits(const PpuRegs &r, int layer) {
  const uint32_t all = uint32_t(r.w12sel) | uint32_t(r.w34sel) << 8 | uint32_t(r.wobjsel) << 16;
  return (all >> (4 * layer)) & 15;
}

// Two logic bits per layer, wbglog for layers 0-3 and wobjlog for 4-5.
uint32_t logic_bits(const PpuRegs &r, int layer) {
  const uint32_t all = uint32_t(r.wbglog) | uint32_t(r.wobjlog) << 8;
  return (all >> (2 * layer)) & 3;
}

// Base span of a layer: the widened line or the picture.
void base_span(const Ppu *ppu, int layer, int line, int extra_left, int extra_right, int &lb, int &rb, bool &extends) {
  // Sprites and the colour window always span the widened line.
  const bool widens = layer >= kPpuLayerObj || ppu_layer_widens(ppu, layer, line);
  lb = widens ? -extra_left : 0;
  rb = widens ? 256 + extra_right : 256;
  extends = widens && (extra_left != 0 || extra_right != 0);
}

// Inserts `value` into the ascending edge list unless it is already there or
// lies outside the base span.
void insert_edge(PpuWindows *win, int value) {
  const int n = win->count;
  // edges[0] and edges[count] are the base bounds, so values on or outside them add no span.
  if (value <= win->edges[0] || value >= win->edges[n]) return;
  int i = 1;
  while (i < n && win->edges[i] < value) ++i;
  if (win->edges[i] == value) return;
  // Moves edges i..n, the end bound included, up one slot.
  for (int k = n + 1; k > i; --k) win->edges[k] = win->edges[k - 1];
  win->edges[i] = int16_t(value);
  win->count = uint8_t(n + 1);
}

int edge_index(const PpuWindows *win, int value) {
  int i = 0;
  while (i < win->count && win->edges[i] < value) ++i;
  return i;
}

// Span bits of one window: enabled and non-empty covers its spans; enabled
// and empty covers nothing, or everything when inverted.
uint32_t window_bits(const PpuWindows *win, bool enabled, bool inverted, int left, int right) {
  if (!enabled) return 0;
  // An empty inverted window hides every span; bits past the span count are cut later.
  if (left > right) return inverted ? 0xFF : 0;
  const int i = edge_index(win, left);
  const int j = edge_index(win, right + 1);
  // E.g. edges -64, 10, 51, 320 with window 10..50: i = 1, j = 2, so only span 1 is set.
  const uint32_t bits = ((1u << (j - i)) - 1) << i;
  return inverted ? bits ^ 0xFF : bits;
}

}  // namespace

bool ppu_band_contains(PpuBand band, int line) { return band.first < band.end && band.first <= line && line < band.end; }

bool ppu_layer_widens(const Ppu *ppu, int layer, int line) {
  if (layer < 0 || layer > 3) return false;
  const uint8_t bit = uint8_t(1u << layer);
  // A zero mask allows every layer.
  if (ppu->ws_layer_mask != 0 && !(ppu->ws_layer_mask & bit)) return false;
  if ((ppu->ws_layer_clamp | ppu->ws_layer_mirror | ppu->ws_layer_repeat) & bit) return false;
  if (ppu_band_contains(ppu->ws_clamp_band[layer], line) || ppu_band_contains(ppu->ws_repeat_band[layer], line) ||
      ppu_band_contains(ppu->ws_stretch_band[layer], line))
    return false;
  // BG3 widens only from line ws_bg3_widen on; 0 keeps it inside the picture.
  if (layer == 2 && (ppu->ws_bg3_widen == 0 || line < ppu->ws_bg3_widen)) return false;
  return true;
}

// Slots are tried from 0, so a lower slot wins where bands overlap.
int ppu_active_elastic_slot(const Ppu *ppu, int layer, int line) {
  for (int slot = 0; slot < 6; ++slot) {
    const PpuElasticBand &band = ppu->ws_elastic_band[slot][layer];
    if (band.count != 0 && ppu_band_contains({band.first, band.end}, line)) return slot;
  }
  return -1;
}

void PpuWindows_Clear(PpuWindows *win, const Ppu *ppu, int layer, int line) {
  int lb, rb;
  bool extends;
  // Clear uses the same clamped widths as the window builder, so both spans agree.
  base_span(ppu, layer, line, clamp_extra(ppu->extra_left), clamp_extra(ppu->extra_right), lb, rb, extends);
  win->edges[0] = int16_t(lb);
  win->edges[1] = int16_t(rb);
  win->count = 1;
  win->hidden = 0;
}

void PpuWindows_CalcWithExtra(PpuWindows *win, const Ppu *ppu, int layer, int line, int extra_left, int extra_right) {
  // Any out-of-range layer is treated as the colour window.
  if (layer < 0 || layer > kPpuLayerColor) layer = kPpuLayerColor;
  extra_left = clamp_extra(extra_left);
  extra_right = clamp_extra(extra_right);
  int lb, rb;
  bool extends;
  base_span(ppu, layer, line, extra_left, extra_right, lb, rb, extends);

  const PpuRegs &r = ppu->regs;
  int w[4] = {r.window[0], r.window[1], r.window[2], r.window[3]};
  if (extends) {
    // A window touching a picture edge reaches the edge of the widened line.
    for (int k = 0; k < 4; k += 2) {
      // Column 0 moves to the left edge of the widened line and 255 to its last column, 255 +
      // extra_right.
      if (w[k] == 0) w[k] = lb;
      if (w[k + 1] == 255) w[k + 1] = 255 + extra_right;
    }
  }
  const PpuWindowExpand &grow = ppu->ws_window_expand;
  // Grows only windows valid in the raw registers whose mode bit is set, by the extra width on
  // each side, kept inside the base span.
  if (layer < 6 && (grow.amount >> layer) & 1) {
    for (int k = 0; k < 2; ++k) {
      if (!((grow.mode >> k) & 1) || r.window[2 * k] > r.window[2 * k + 1]) continue;
      w[2 * k] = std::max(w[2 * k] - extra_left, lb);
      w[2 * k + 1] = std::min(w[2 * k + 1] + extra_right, rb - 1);
    }
  }

  win->edges[0] = int16_t(lb);
  win->edges[1] = int16_t(rb);
  win->count = 1;
  win->hidden = 0;
  const uint32_t s = selection_bits(r, layer);
  const bool on1 = s & 2, on2 = s & 8;
  if (on1 && w[0] <= w[1]) {
    insert_edge(win, w[0]);
    insert_edge(win, w[1] + 1);
  }
  if (on2 && w[2] <= w[3]) {
    insert_edge(win, w[2]);
    insert_edge(win, w[3] + 1);
  }
  const uint32_t bits1 = window_bits(win, on1, s & 1, w[0], w[1]);
  const uint32_t bits2 = window_bits(win, on2, s & 4, w[2], w[3]);
  uint32_t hidden = bits1 | bits2;
  // Logic applies only when both windows are on; with one on, the OR is just that window's bits.
  if (on1 && on2) {
    switch (logic_bits(r, layer)) {
      case 0: hidden = bits1 | bits2; break;
      case 1: hidden = bits1 & bits2; break;
      case 2: hidden = bits1 ^ bits2; break;
      default: hidden = ~(bits1 ^ bits2); break;
    }
  }
  // Drops bits above the span count, which inversion and XNOR can set.
  win->hidden = uint8_t(hidden & ((1u << win->count) - 1));
}

void ppu_windows_for_screen(PpuWindows *win, const Ppu *ppu, int layer, int line, int sub) {
  const uint8_t enables = sub ? ppu->regs.tsw : ppu->regs.tmw;
  if ((enables >> layer) & 1)
    PpuWindows_CalcWithExtra(win, ppu, layer, line, ppu->extra_left, ppu->extra_right);
  else
    PpuWindows_Clear(win, ppu, layer, line);
}

// Nothing happens when seven spans exist or when x lies on an edge or outside; the new span copies
// the offset and hidden bit of the span it cuts.
void PpuWindowsSplit(PpuWindows *win, int16_t offsets[8], int x) {
  if (win->count > kPpuMaxSpans - 1) return;
  const int n = win->count;
  int i = 0;
  while (i < n && !(win->edges[i] < x && x < win->edges[i + 1])) ++i;
  if (i == n) return;
  for (int k = n + 1; k > i + 1; --k) win->edges[k] = win->edges[k - 1];
  win->edges[i + 1] = int16_t(x);
  for (int k = n; k > i + 1; --k) offsets[k] = offsets[k - 1];
  offsets[i + 1] = offsets[i];
  const uint32_t low = win->hidden & ((1u << (i + 1)) - 1);
  // E.g. hidden 0b101 split in span 1: low 0b01, copy 0, high 0b1000, giving 0b1001.
  const uint32_t high = (uint32_t(win->hidden) >> (i + 1)) << (i + 2);
  const uint32_t copy = ((win->hidden >> i) & 1u) << (i + 1);
  win->hidden = uint8_t(low | copy | high);
  win->count = uint8_t(n + 1);
}

void PpuApplyMarginGap(const Ppu *ppu, int layer, PpuWindows *win, int16_t offsets[8]) {
  if (layer < 0 || layer > 3) return;
  const PpuSideBytes gap = ppu->ws_margin_gap[layer];
  // Nothing to do without a gap or without extra columns.
  if ((gap.left == 0 && gap.right == 0) || (ppu->extra_left == 0 && ppu->extra_right == 0)) return;
  // Cutting at 0 and 256 gives the margins spans of their own, so their offsets can move apart
  // from the picture's.
  PpuWindowsSplit(win, offsets, 0);
  PpuWindowsSplit(win, offsets, 256);
  for (int i = 0; i < win->count; ++i) {
    // Spans wholly left of column 0 move left by the left gap; spans at or past 256 move right by
    // the right gap.
    if (win->edges[i + 1] <= 0)
      offsets[i] = int16_t(offsets[i] - gap.left);
    else if (win->edges[i] >= 256)
      offsets[i] = int16_t(offsets[i] + gap.right);
  }
}
