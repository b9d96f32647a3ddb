#include "console/ppu_line.h"

#include <algorithm>

#include "console/ppu_bg.h"
#include "console/ppu_sprites.h"
#include "console/ppu_windows.h"
#include "console/ppu_wlog.h"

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

// Backdrop over every column the drawers touch, in whole groups of four.
void fill_backdrop(const Ppu *ppu, uint16_t *line) {
  const int e = std::min((extra_space(ppu) + 3) & ~3, 272);
  std::fill(line + kOrigin - e, line + kOrigin + 256 + e, kPpuBackdropWord);
}

uint32_t *output_row(const Ppu *ppu, int line) {
  const uint32_t needed = uint32_t(256 + 2 * extra_space(ppu)) * 4;
  if (!ppu->pixels || (ppu->pitch & 3) || ppu->pitch < needed) return nullptr;
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(ppu->pixels) + size_t(line - 1) * ppu->pitch);
}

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

bool is_sprite_code(int code) { return code == 4 || code == 6; }

uint16_t entry_colour(const Ppu *ppu, uint16_t word, int index) {
  if (ppu->extra_objects && is_sprite_code((word >> 8) & 15) && (ppu->extra_obj_color[index] & 0x8000))
    return ppu->extra_obj_color[index] & 0x7FFF;
  return ppu->cgram[word & 0xFF];
}

void compose_row(const Ppu *ppu, int line, bool sub_drawn, uint32_t *row) {
  const LinePolicy p = line_policy(ppu, line);
  const PpuRegs &r = ppu->regs;
  const int e = extra_space(ppu);
  const int clip_mode = r.cgwsel >> 6, prevent_mode = (r.cgwsel >> 4) & 3;
  const uint8_t math_layers = r.cgadsub & 0x3F;
  const bool half = r.cgadsub & 0x40, subtract = r.cgadsub & 0x80;
  const bool use_sub = r.cgwsel & 2;
  const bool math_possible = math_layers && (r.fixed_color != 0 || half || sub_drawn);
  const uint8_t *table = half ? ppu->half_table : ppu->color_table;
  const uint8_t *plain = ppu->color_table;
  const uint16_t fixed = r.fixed_color;

  for (int k = 0; k < p.segments.count; ++k) {
    const uint8_t inside = ((p.segments.hidden >> k) & 1) ? 255 : 0;
    const bool keep = ((inside & kCwAnd[clip_mode]) ^ kCwXor[clip_mode]) != 0;
    const bool math_allowed = math_possible && ((inside & kCwAnd[prevent_mode]) ^ kCwXor[prevent_mode]) != 0;
    const int x0 = std::max<int>(p.segments.edges[k], -e), x1 = std::min<int>(p.segments.edges[k + 1], 256 + e);
    for (int x = x0; x < x1; ++x) {
      const int i = kOrigin + x;
      const uint16_t m = ppu->bg_line_main[i];
      const int code = (m >> 8) & 15;
      uint16_t colour;
      if (p.force_bg3 && code == 2) {
        colour = ppu->cgram[m & 0xFF];
      } else if (code == p.anchored || (p.sprites_outside && is_sprite_code(code)) ||
                 (x >= p.visible_lo && x < p.visible_hi)) {
        colour = entry_colour(ppu, m, i);
      } else {
        row[x + e] = 0;
        continue;
      }
      if (!keep) colour = 0;
      const int mr = colour & 31, mg = (colour >> 5) & 31, mb = (colour >> 10) & 31;
      if (math_allowed && ((math_layers >> code) & 1)) {
        uint16_t source = fixed;
        const uint8_t *t = table;
        if (use_sub) {
          const uint16_t s = ppu->bg_line_sub[i];
          if (s & 0xFF)
            source = entry_colour(ppu, s, i);
          else
            t = plain;  // a transparent sub pixel gives the fixed colour, never halved
        }
        const int sr = source & 31, sg = (source >> 5) & 31, sb = (source >> 10) & 31;
        if (subtract)
          row[x + e] = uint32_t(t[std::max(mr - sr, 0)]) << 16 | uint32_t(t[std::max(mg - sg, 0)]) << 8 |
                       t[std::max(mb - sb, 0)];
        else
          row[x + e] = uint32_t(t[mr + sr]) << 16 | uint32_t(t[mg + sg]) << 8 | t[mb + sb];
      } else {
        row[x + e] = uint32_t(plain[mr]) << 16 | uint32_t(plain[mg]) << 8 | plain[mb];
      }
    }
  }
}

void prepare_frame(Ppu *ppu) {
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

}  // namespace

void ppu_runLine(Ppu *ppu, int line) {
  if (line < 0 || line > 224) return;
  ppu_wlog_stamp_line(line);
  ppu_update_oam_history(ppu, line);
  if (line == 0) {
    prepare_frame(ppu);
    return;
  }
  rebuild_brightness(ppu);
  fill_backdrop(ppu, ppu->obj_line);
  const PpuRegs &r = ppu->regs;
  const bool forced_blank = r.inidisp & 0x80;
  ppu->line_has_objects = forced_blank ? 0 : ppu_evaluate_sprites(ppu, line);

  uint32_t *row = output_row(ppu, line);
  const int width = 256 + 2 * extra_space(ppu);
  if (forced_blank) {
    if (row) std::fill(row, row + width, 0u);
    return;
  }
  fill_backdrop(ppu, ppu->bg_line_main);
  PpuDrawBackgrounds(ppu, line, 0);
  call_enhancer(ppu, line, 0);

  bool sub_drawn = false;
  if (((r.cgwsel >> 4) & 3) != 3 && (r.cgwsel & 2) && (r.cgadsub & 0x3F)) {
    fill_backdrop(ppu, ppu->bg_line_sub);
    if (r.ts) {
      PpuDrawBackgrounds(ppu, line, 1);
      call_enhancer(ppu, line, 1);
      sub_drawn = true;
    }
  }
  if (row) compose_row(ppu, line, sub_drawn, row);
}
