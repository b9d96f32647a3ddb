#include "console/ppu_line.h"

#include <algorithm>
#include <cstring>

#include "console/ppu_bg.h"
#include "console/ppu_legacy.h"
#include "console/ppu_m7hd.h"
#include "console/ppu_sprites.h"
#include "console/ppu_windows.h"
#include "console/ppu_wlog.h"
#include "console/ws_shadow.h"

namespace {

constexpr int kOrigin = kPpuLineOrigin;
// Colour-window modes (never, outside, inside, always) as a mask and flip of
// the span's inside bit.
constexpr uint8_t kCwAnd[4] = {0, 255, 255, 0};
constexpr uint8_t kCwXor[4] = {255, 0, 255, 0};

// Brightness-scaled 8-bit value of every 5-bit component and of sums up to
// 62, so colour math and brightness are one lookup per component.
void rebuild_brightness(Ppu *ppu) {
  const uint8_t b = ppu->regs.inidisp & 15;
  if (b == ppu->brightness_cache) return;
  for (int v = 0; v < 32; ++v) {
    const uint32_t e = uint32_t(v << 3 | v >> 2);
    ppu->color_table[v] = uint8_t((e * b * 34953) >> 19);
  }
  std::fill(ppu->color_table + 32, ppu->color_table + 63, ppu->color_table[31]);
  for (int s = 0; s < 64; ++s) ppu->half_table[s] = ppu->color_table[s >> 1];
  ppu->brightness_cache = b;
}

void rebuild_mosaic(Ppu *ppu) {
  const int size = (ppu->regs.mosaic >> 4) + 1;
  if (size == ppu->mosaic_cache) return;
  for (int x = 0; x < 256; ++x) ppu->mosaic_table[x] = uint8_t(x - x % size);
  ppu->mosaic_cache = uint8_t(size);
}

int extra_space(const Ppu *ppu) { return std::min<int>(ppu->extra_space, 272); }

struct LinePolicy {
  PpuWindows segments;
  int visible_lo, visible_hi;
  int anchored;  // layer kept in place by an anchor band, or -1
  bool sprites_outside;
  bool force_bg3;
};

bool in_repeat_or_stretch_band(const Ppu *ppu, int line) {
  for (int k = 0; k < 4; ++k)
    if (ppu_band_contains(ppu->ws_repeat_band[k], line) || ppu_band_contains(ppu->ws_stretch_band[k], line))
      return true;
  return false;
}

int anchored_layer(const Ppu *ppu, int line) {
  for (int k = 0; k < 4; ++k)
    for (const auto &slot : ppu->ws_anchor_band) {
      const PpuAnchorBand &b = slot[k];
      if (b.first <= line && line < b.end && 0 < b.lo && b.lo < b.hi) return k;
    }
  return -1;
}

void widen_single_segment(PpuWindows &w, int e) {
  if (e == 0 || w.count != 1) return;
  w.edges[0] = int16_t(-e);
  w.edges[1] = int16_t(256 + e);
}

LinePolicy line_policy(const Ppu *ppu, int line) {
  const int hud_lines = ppu->hud_split & 0x7F;
  const bool always = ppu->hud_split & 0x80;
  const bool hud_line = hud_lines != 0 && line < hud_lines;
  const int e = extra_space(ppu), t = ppu->hud_oam_line;
  const bool hud_sprites = ppu->hud_oam_count != 0 || ppu->hud_oam_count2 != 0;
  LinePolicy p{};
  p.visible_lo = -std::min<int>(ppu->extra_left, 272);
  p.visible_hi = 256 + std::min<int>(ppu->extra_right, 272);
  p.anchored = -1;
  if (!always || e == 0) {
    PpuWindows_CalcWithExtra(&p.segments, ppu, kPpuLayerColor, line, ppu->extra_left, ppu->extra_right);
    if (hud_line || in_repeat_or_stretch_band(ppu, line)) widen_single_segment(p.segments, e);
    return p;
  }
  if (hud_line) {
    p.sprites_outside = t != 0 && line < t && hud_sprites;
    p.force_bg3 = true;
  } else {
    p.sprites_outside = t != 0 && (line < t || line >= 224) && hud_sprites;
  }
  p.anchored = anchored_layer(ppu, line);
  if (p.anchored >= 0 || p.sprites_outside || hud_line) {
    PpuWindows_CalcWithExtra(&p.segments, ppu, kPpuLayerColor, line, e, e);
  } else {
    PpuWindows_CalcWithExtra(&p.segments, ppu, kPpuLayerColor, line, ppu->extra_left, ppu->extra_right);
    if (in_repeat_or_stretch_band(ppu, line)) widen_single_segment(p.segments, e);
  }
  return p;
}


// A colour's components spread apart (red bits 0-4, green 10-14, blue 20-24),
// so two colours add or subtract in one operation without carries between
// components; the guard bits show which differences stayed non-negative.
constexpr uint32_t spread(uint16_t c) {
  return uint32_t(c & 31) | uint32_t((c >> 5) & 31) << 10 | uint32_t((c >> 10) & 31) << 20;
}
constexpr uint32_t kGuardBits = 1u << 9 | 1u << 19 | 1u << 29;

// Colour RAM spread and as output pixels at the current brightness, rebuilt
// only when either changed since the last line.
struct ColourCache {
  uint16_t source[256];
  uint32_t spread[256];
  uint32_t output[256];
  uint8_t brightness;
  bool valid;
};
ColourCache s_colours;

const ColourCache &cached_colours(const Ppu *ppu) {
  ColourCache &c = s_colours;
  const bool same_ram = c.valid && std::memcmp(c.source, ppu->cgram, sizeof c.source) == 0;
  if (same_ram && c.brightness == ppu->brightness_cache) return c;
  if (!same_ram) {
    std::memcpy(c.source, ppu->cgram, sizeof c.source);
    for (int i = 0; i < 256; ++i) c.spread[i] = spread(ppu->cgram[i]);
  }
  for (int i = 0; i < 256; ++i) c.output[i] = ppu_output_pixel(ppu, ppu->cgram[i]);
  c.brightness = ppu->brightness_cache;
  c.valid = true;
  return c;
}

// Colour math and brightness of one pixel, the main colour given spread.
struct Shading {
  const Ppu *ppu;
  const uint8_t *table;   // color_table
  const uint8_t *halved;  // half_table
  uint32_t fixed;         // spread
  uint8_t math_layers;
  bool half, subtract, use_sub, extra_objects;
  const uint32_t *cgram;   // colour RAM spread
  const uint32_t *output;  // colour RAM as output pixels

  // Branch-free, since neighbouring pixels often differ in layer: without
  // math the source is 0 and nothing is halved. `layers` holds the layers
  // with math where the colour window allows it.
  template <bool kUseSub, bool kSubtract, bool kExtraObjects>
  uint32_t shade(uint32_t main, int code, int index, uint8_t layers) const {
    const uint32_t math = (layers >> code) & 1;
    uint32_t source = fixed, halve = half;
    if (kUseSub) {
      // The fixed colour standing in for a transparent sub pixel is never halved.
      const uint16_t s = ppu->bg_line_sub[index];
      const uint32_t shown = (s & 0xFF) != 0, pick = 0u - shown;
      const uint32_t sub_colour = kExtraObjects ? spread(ppu_entry_colour(ppu, s, index)) : cgram[s & 0xFF];
      source = (sub_colour & pick) | (fixed & ~pick);
      halve &= shown;
    }
    source &= 0u - math;
    halve &= math;
    uint32_t r, g, b;
    if (kSubtract) {
      const uint32_t v = main + kGuardBits - source;
      r = (v & 63) & (0u - ((v >> 9) & 1));
      g = ((v >> 10) & 63) & (0u - ((v >> 19) & 1));
      b = ((v >> 20) & 63) & (0u - ((v >> 29) & 1));
    } else {
      const uint32_t v = main + source;
      r = v & 63;
      g = (v >> 10) & 63;
      b = (v >> 20) & 63;
    }
    const uint8_t *t = halve ? halved : table;
    return uint32_t(t[r]) << 16 | uint32_t(t[g]) << 8 | t[b];
  }

  uint32_t operator()(uint32_t main, int code, int index, uint8_t layers) const {
    if (extra_objects) return dispatch<true>(main, code, index, layers);
    return dispatch<false>(main, code, index, layers);
  }
  template <bool kExtraObjects>
  uint32_t dispatch(uint32_t main, int code, int index, uint8_t layers) const {
    if (use_sub)
      return subtract ? shade<true, true, kExtraObjects>(main, code, index, layers)
                      : shade<true, false, kExtraObjects>(main, code, index, layers);
    return subtract ? shade<false, true, kExtraObjects>(main, code, index, layers)
                    : shade<false, false, kExtraObjects>(main, code, index, layers);
  }

  // The visible columns of a plain line: the common case, specialised.
  template <bool kUseSub, bool kSubtract>
  void math_span(uint32_t *out, const uint16_t *main_line, int i0, int i1, uint32_t keep, uint8_t layers) const {
    for (int i = i0; i < i1; ++i) {
      const uint16_t m = main_line[i];
      *out++ = shade<kUseSub, kSubtract, false>(cgram[m & 0xFF] & keep, (m >> 8) & 15, i, layers);
    }
  }
  void span(uint32_t *out, const uint16_t *main_line, int i0, int i1, uint32_t keep, uint8_t layers) const {
    if (extra_objects) {
      for (int i = i0; i < i1; ++i) {
        const uint16_t m = main_line[i];
        *out++ = dispatch<true>(spread(ppu_entry_colour(ppu, m, i)) & keep, (m >> 8) & 15, i, layers);
      }
    } else if (!layers) {
      // No math: one lookup a pixel; a main screen clipped to black shows black.
      for (int i = i0; i < i1; ++i) *out++ = output[main_line[i] & 0xFF] & keep;
    } else if (use_sub) {
      subtract ? math_span<true, true>(out, main_line, i0, i1, keep, layers)
               : math_span<true, false>(out, main_line, i0, i1, keep, layers);
    } else {
      subtract ? math_span<false, true>(out, main_line, i0, i1, keep, layers)
               : math_span<false, false>(out, main_line, i0, i1, keep, layers);
    }
  }
};

void compose_row(const Ppu *ppu, int line, bool sub_drawn, uint32_t *row) {
  const LinePolicy p = line_policy(ppu, line);
  const PpuRegs &r = ppu->regs;
  const int e = extra_space(ppu);
  const int clip_mode = r.cgwsel >> 6, prevent_mode = (r.cgwsel >> 4) & 3;
  const uint8_t math_layers = r.cgadsub & 0x3F;
  const bool half = r.cgadsub & 0x40;
  const bool math_possible = math_layers && (r.fixed_color != 0 || half || sub_drawn);
  const ColourCache &colours = cached_colours(ppu);
  const Shading shade{ppu,
                      ppu->color_table,
                      ppu->half_table,
                      spread(r.fixed_color),
                      math_layers,
                      half,
                      bool(r.cgadsub & 0x80),
                      bool(r.cgwsel & 2),
                      ppu->extra_objects != nullptr,
                      colours.spread,
                      colours.output};
  const bool plain_line = !p.force_bg3 && p.anchored < 0 && !p.sprites_outside;
  const uint16_t *main = ppu->bg_line_main;

  for (int k = 0; k < p.segments.count; ++k) {
    const uint8_t inside = ((p.segments.hidden >> k) & 1) ? 255 : 0;
    const uint32_t keep = ((inside & kCwAnd[clip_mode]) ^ kCwXor[clip_mode]) ? ~0u : 0u;
    const bool math_allowed = math_possible && ((inside & kCwAnd[prevent_mode]) ^ kCwXor[prevent_mode]) != 0;
    const uint8_t layers = math_allowed ? math_layers : 0;
    // Where the main screen is clipped to black, the sum is not halved.
    Shading seg = shade;
    if (!keep) seg.half = false;
    const int x0 = std::max<int>(p.segments.edges[k], -e), x1 = std::min<int>(p.segments.edges[k + 1], 256 + e);
    if (plain_line) {
      // Only the visible range shows; the rest of the segment is black.
      const int v0 = std::clamp(p.visible_lo, x0, std::max(x0, x1)), v1 = std::clamp(p.visible_hi, v0, std::max(v0, x1));
      for (int x = x0; x < v0; ++x) row[x + e] = 0;
      for (int x = v1; x < x1; ++x) row[x + e] = 0;
      seg.span(row + v0 + e, main, kOrigin + v0, kOrigin + v1, keep, layers);
      continue;
    }
    for (int x = x0; x < x1; ++x) {
      const int i = kOrigin + x;
      const uint16_t m = main[i];
      const int code = (m >> 8) & 15;
      uint16_t colour;
      if (p.force_bg3 && code == 2) {
        colour = ppu->cgram[m & 0xFF];
      } else if (code == p.anchored || (p.sprites_outside && ppu_is_sprite_code(code)) ||
                 (x >= p.visible_lo && x < p.visible_hi)) {
        colour = ppu_entry_colour(ppu, m, i);
      } else {
        row[x + e] = 0;
        continue;
      }
      row[x + e] = seg(spread(colour) & keep, code, i, layers);
    }
  }
}

// Settings the layer drawers lack, drawn by the legacy renderer: mode 4's
// 256-colour layer with offset-per-tile, the hires modes 5 and 6 (with their
// interlace and offset-per-tile), mode 7's EXTBG layer and direct colour on
// the 256-colour layers of modes 3, 4 and 7.
bool left_to_legacy(const PpuRegs &r) {
  const int mode = r.bgmode & 7;
  if (mode >= 4 && mode <= 6) return true;
  if (mode == 7 && (r.setini & 0x40)) return true;
  return (r.cgwsel & 1) && (mode == 3 || mode == 7);
}

// Out of line, so the common line's code stays as it is.
[[gnu::cold, gnu::noinline]] void draw_line_left_to_legacy(Ppu *ppu, int line) {
  ppu_draw_whole_line_legacy(ppu, line);
  PpuWriteOverlayRenderLine(ppu, kPpuOverlayPlanes - 1, line);
  if (ppu->m7hd.pixels) PpuDrawMode7HdLine(ppu, line);
}

void prepare_frame(Ppu *ppu) {
  WsShadowFrame(ppu);
  rebuild_mosaic(ppu);
  ppu->frame_odd ^= 1;
  ppu->mosaic_start = 1;
  ppu->time_over = 0;
  ppu->range_over = 0;
}

void call_enhancer(Ppu *ppu, int line, int screen) {
  if (ppu->line_enhancer.fn && (ppu->extra_left || ppu->extra_right))
    ppu->line_enhancer.fn(ppu, line, screen, ppu->line_enhancer.context);
}

void draw_screens(Ppu *ppu, int line, uint32_t *row) {
  const PpuRegs &r = ppu->regs;
  ppu_fill_backdrop(ppu, ppu->bg_line_main);
  PpuDrawBackgrounds(ppu, line, 0);
  call_enhancer(ppu, line, 0);

  bool sub_drawn = false;
  if (((r.cgwsel >> 4) & 3) != 3 && (r.cgwsel & 2) && (r.cgadsub & 0x3F)) {
    ppu_fill_backdrop(ppu, ppu->bg_line_sub);
    if (r.ts) {
      PpuDrawBackgrounds(ppu, line, 1);
      call_enhancer(ppu, line, 1);
      sub_drawn = true;
    }
  }
  if (row) compose_row(ppu, line, sub_drawn, row);
}

}  // namespace

uint32_t *ppu_output_row(const Ppu *ppu, int line) {
  const uint32_t needed = uint32_t(256 + 2 * extra_space(ppu)) * 4;
  if (!ppu->pixels || (ppu->pitch & 3) || ppu->pitch < needed) return nullptr;
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(ppu->pixels) + size_t(line - 1) * ppu->pitch);
}

void ppu_runLine(Ppu *ppu, int line) {
  if (line < 0 || line > 224) return;
  ppu_wlog_stamp_line(line);
  ppu_update_oam_history(ppu, line);
  if (line == 0) {
    prepare_frame(ppu);
    return;
  }
  // A $2106 write restarts the blocks of mosaic lines at the next line drawn;
  // written before the first line, it leaves them starting there.
  if (ppu->mosaic_start == 0) ppu->mosaic_start = uint8_t(line);
  rebuild_brightness(ppu);
  ppu_fill_backdrop(ppu, ppu->obj_line);
  uint16_t *sprite_plane = ppu->overlay_plane[kPpuOverlayPlanes - 1];
  if (ppu->overlay_surface[kPpuOverlayPlanes - 1].pixels)
    std::fill(sprite_plane, sprite_plane + kPpuLineEntries, uint16_t(0));
  const PpuRegs &r = ppu->regs;
  const bool forced_blank = r.inidisp & 0x80;
  ppu->line_has_objects = forced_blank ? 0 : ppu_evaluate_sprites(ppu, line);
  if (!(ppu->render_flags & kPpuRenderNewRenderer)) {
    ppu_draw_whole_line_legacy(ppu, line);
    if (ppu->m7hd.pixels) PpuDrawMode7HdLine(ppu, line);
    return;
  }
  ppu_clear_overlay_rows(ppu, line);
  if (left_to_legacy(r)) {
    draw_line_left_to_legacy(ppu, line);
    return;
  }

  uint32_t *row = ppu_output_row(ppu, line);
  const int width = 256 + 2 * extra_space(ppu);
  if (forced_blank) {
    if (row) std::fill(row, row + width, 0u);
  } else {
    draw_screens(ppu, line, row);
    PpuWriteOverlayRenderLine(ppu, kPpuOverlayPlanes - 1, line);
  }
  if (ppu->m7hd.pixels) PpuDrawMode7HdLine(ppu, line);
}
