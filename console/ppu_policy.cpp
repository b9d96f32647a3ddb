/*
 * Chooses, per layer and line, how a tile layer fills the widescreen side columns, and carries out
 * the merges. ppu_draw_background_policy asks choose_path for a path: the direct path draws
 * straight into the target line, the others fill a scratch line with backdrop, draw the layer into
 * it, then copy columns from scratch into the target through one merge. Each merge keeps the
 * larger word per entry. Band and slot state comes from the Ppu's ws_ fields, and extra_left,
 * extra_right and extra_space set the side widths.
 */
#include "console/ppu_policy.h"

#include <algorithm>

#include "console/ppu_bg.h"
#include "console/ppu_tiles.h"
#include "console/ppu_windows.h"

namespace {

constexpr int kOrigin = kPpuLineOrigin;

enum class Path { kDirect, kPadded, kStretch, kElastic, kWorldMirror };
struct Choice {
  Path path;
  int slot;  // elastic or world-mirror slot
};

// Returns the first of the two slots whose band covers the line and whose range [x0, x1) is
// non-empty, or -1.
int active_world_mirror_slot(const Ppu *ppu, int layer, int line) {
  for (int slot = 0; slot < 2; ++slot) {
    const PpuWorldMirrorBand &b = ppu->ws_world_mirror_band[slot][layer];
    if (ppu_band_contains({b.first, b.end}, line) && b.x0 < b.x1) return slot;
  }
  return -1;
}

// With no side columns, or a restricted layer (outside a nonzero layer mask, flagged clamp, mirror
// or repeat, or in a clamp band), only a repeat or stretch band or a mirror or repeat flag leaves
// the direct path. Otherwise bands come first, then a 2bpp third layer stays direct, then elastic
// and world-mirror slots.
Choice choose_path(const Ppu *ppu, int line, int layer, int bpp) {
  const uint8_t bit = uint8_t(1u << layer);
  const bool repeat_band = ppu_band_contains(ppu->ws_repeat_band[layer], line);
  const bool stretch_band = ppu_band_contains(ppu->ws_stretch_band[layer], line);
  // A line in both a stretch and a repeat band stretches.
  const Choice banded{stretch_band ? Path::kStretch : Path::kPadded, 0};
  const bool restricted = (ppu->ws_layer_mask != 0 && !(ppu->ws_layer_mask & bit)) ||
                          ((ppu->ws_layer_clamp | ppu->ws_layer_mirror | ppu->ws_layer_repeat) & bit) ||
                          ppu_band_contains(ppu->ws_clamp_band[layer], line);
  if ((ppu->extra_left == 0 && ppu->extra_right == 0) || restricted) {
    const bool special = repeat_band || stretch_band || ((ppu->ws_layer_mirror | ppu->ws_layer_repeat) & bit);
    return special ? banded : Choice{Path::kDirect, 0};
  }
  if (repeat_band || stretch_band) return banded;
  // A ws_bg3_widen of 0 keeps a 2bpp third layer direct on every line; 40 keeps it direct only on
  // lines before 40.
  if (bpp == 2 && layer == 2 && (ppu->ws_bg3_widen == 0 || line < ppu->ws_bg3_widen)) return {Path::kDirect, 0};
  if (const int slot = ppu_active_elastic_slot(ppu, layer, line); slot >= 0) return {Path::kElastic, slot};
  if (const int slot = active_world_mirror_slot(ppu, layer, line); slot >= 0) return {Path::kWorldMirror, slot};
  return {Path::kDirect, 0};
}

void draw_layer(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, int bpp, uint16_t high, uint16_t low,
                int mosaic) {
  // bgmode bits 4-7 pick the large tile size per layer; that drawer takes mosaic as an argument.
  if ((ppu->regs.bgmode >> (4 + layer)) & 1)
    PpuDrawBackgroundBig(ppu, dst, line, sub, layer, bpp, high, low, mosaic);
  else if (mosaic)
    (bpp == 4 ? PpuDrawBackground_4bpp_mosaic : PpuDrawBackground_2bpp_mosaic)(ppu, dst, line, sub, layer, high, low);
  else
    (bpp == 4 ? PpuDrawBackground_4bpp : PpuDrawBackground_2bpp)(ppu, dst, line, sub, layer, high, low);
}

// The larger word wins, so a merge never covers a target word that outranks the scratch one.
inline void merge_column(uint16_t *dst, const uint16_t *scratch, int x, int source) {
  uint16_t &out = dst[kOrigin + x];
  out = std::max(out, scratch[kOrigin + source]);
}

// Target columns [x0, x1) from scratch columns starting at `source`.
inline void merge_run(uint16_t *dst, const uint16_t *scratch, int x0, int x1, int source) {
  // Target and source keep the same offset over the run; an empty or reversed range writes
  // nothing.
  uint16_t *out = dst + kOrigin + x0;
  const uint16_t *in = scratch + kOrigin + source;
  for (int i = 0; i < x1 - x0; ++i) out[i] = std::max(out[i], in[i]);
}

// Target columns from `x` on take source columns first + floor(n / den),
// n growing by `step` per column: an exact integer walk of a linear map.
struct SourceWalk {
  int source, remainder;
  int step_quotient, step_remainder, den;
  // Example: first 0, n 256, step 512, den 576 starts at source 0 with remainder 256; each advance
  // adds 512 to the remainder and steps the source once it reaches 576.
  SourceWalk(int first, int n, int step, int den)
      : source(first + n / den), remainder(n % den), step_quotient(step / den), step_remainder(step % den), den(den) {}
  void advance() {
    source += step_quotient;
    remainder += step_remainder;
    if (remainder >= den) {
      remainder -= den;
      ++source;
    }
  }
};

// Side widths stay within 0 to 272, the columns a line holds on each side.
int clamped_extra(int value) { return std::clamp(value, 0, 272); }

}  // namespace

void ppu_draw_background_policy(Ppu *ppu, uint16_t *dst, uint16_t *scratch, int line, int sub, int layer, int bpp,
                                uint16_t high, uint16_t low, int mosaic) {
  // Only the four tile layers have bands and flags.
  if (layer < 0 || layer > 3) return;
  const Choice choice = choose_path(ppu, line, layer, bpp);
  if (choice.path == Path::kDirect) {
    draw_layer(ppu, dst, line, sub, layer, bpp, high, low, mosaic);
    return;
  }
  // Every column a drawer or a merge can reach starts as backdrop, so no
  // stale word ever reaches the picture.
  ppu_fill_backdrop(ppu, scratch);
  // The layer lands in scratch exactly as the direct path would put it in dst, over a backdrop
  // fill.
  draw_layer(ppu, scratch, line, sub, layer, bpp, high, low, mosaic);
  const uint8_t bit = uint8_t(1u << layer);
  switch (choice.path) {
    case Path::kPadded: {
      const bool repeat_band = ppu_band_contains(ppu->ws_repeat_band[layer], line);
      // A repeat band tiles over the full extra_space on both sides, a repeat flag tiles over
      // extra_left and extra_right, and otherwise the sides mirror.
      PpuMergePaddedBackground(ppu, dst, scratch, repeat_band || (ppu->ws_layer_repeat & bit), repeat_band);
      break;
    }
    case Path::kStretch:
      ppu_merge_stretched_background(ppu, dst, scratch);
      break;
    case Path::kElastic: {
      const PpuElasticBand &band = ppu->ws_elastic_band[choice.slot][layer];
      PpuMergeElasticBackground(ppu, dst, scratch, band.segments, band.count);
      break;
    }
    case Path::kWorldMirror: {
      const PpuWorldMirrorBand &band = ppu->ws_world_mirror_band[choice.slot][layer];
      // The scroll is taken modulo 1024 so the band's world columns turn into screen columns.
      PpuMergeWorldMirroredBackground(ppu, dst, scratch, band.x0, band.x1, ppu->regs.hscroll[layer] & 0x3FF);
      break;
    }
    case Path::kDirect:
      break;
  }
}

void PpuDrawBackground_4bpp_policy(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low,
                                   int mosaic) {
  // One scratch line on the stack per call, so callers need not supply one.
  uint16_t scratch[kPpuLineEntries];
  ppu_draw_background_policy(ppu, dst, scratch, line, sub, layer, 4, high, low, mosaic);
}

void PpuDrawBackground_2bpp_policy(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low,
                                   int mosaic) {
  uint16_t scratch[kPpuLineEntries];
  ppu_draw_background_policy(ppu, dst, scratch, line, sub, layer, 2, high, low, mosaic);
}

void PpuMergePaddedBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *scratch, int tile, int repeat_band) {
  const int left = clamped_extra(repeat_band ? ppu->extra_space : ppu->extra_left);
  const int right = clamped_extra(repeat_band ? ppu->extra_space : ppu->extra_right);
  // Picture columns merge in place first. Tiling with left 16: columns -16 to -1 take 240 to 255,
  // and columns 256 to 271 take 0 to 15.
  merge_run(dst, scratch, 0, 256, 0);
  if (tile) {
    merge_run(dst, scratch, -left, 0, 256 - left);
    merge_run(dst, scratch, 256, 256 + right, 0);
    return;
  }
  // Mirroring skips the edge columns: column -1 takes 1 and column 256 takes 254.
  for (int x = -left; x < 0; ++x) merge_column(dst, scratch, x, -x);
  for (int x = 256; x < 256 + right; ++x) merge_column(dst, scratch, x, 510 - x);
}

void PpuMergeWorldMirroredBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *scratch, int x0, int x1,
                                     int hscroll) {
  const int left = -clamped_extra(ppu->extra_left), end = 256 + clamped_extra(ppu->extra_right);
  // World columns 100 to 200 with hscroll 40 give a = 60, b = 160 on screen.
  const int a = x0 - hscroll, b = x1 - hscroll;
  // Left of the band, reflected at its left edge; sources stay inside it and the line.
  for (int x = left; x < std::min(a, end); ++x) {
    // With a = 60, column 59 takes 60 and column 0 takes 119; sources at or past b or the line's
    // end are skipped.
    const int source = 2 * a - 1 - x;
    if (source < b && source < end) merge_column(dst, scratch, x, source);
  }
  // Clamping keeps inside0 ≤ inside1, so a band wholly off the line merges nothing.
  const int inside0 = std::clamp(a, left, end), inside1 = std::clamp(b, inside0, end);
  merge_run(dst, scratch, inside0, inside1, inside0);
  // Right of the band, reflected at its right edge.
  for (int x = std::max(b, left); x < end; ++x) {
    // With b = 160, column 160 takes 159 and column 161 takes 158.
    const int source = 2 * b - 1 - x;
    if (source >= a && source >= left) merge_column(dst, scratch, x, source);
  }
}

void PpuMergeElasticBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *scratch,
                               const PpuElasticSegment *segments, int count) {
  const int left = clamped_extra(ppu->extra_left), right = clamped_extra(ppu->extra_right);
  // At most 8 segments are read; empty source or target ranges are skipped and targets are clipped
  // to the widened line.
  for (int n = 0; n < std::min(count, 8); ++n) {
    const PpuElasticSegment &s = segments[n];
    const int src_width = s.src_x1 - s.src_x0, dst_width = s.dst_x1 - s.dst_x0;
    if (src_width <= 0 || dst_width <= 0) continue;
    // Example: source [0, 256) onto target [-16, 272) with left 16: column -16 takes 256 / 576 = 0
    // and column 271 takes 575 × 256 / 576 = 255.
    const int first = std::max<int>(s.dst_x0, -left), end = std::min<int>(s.dst_x1, 256 + right);
    if (first >= end) continue;
    // Sampled at pixel centres: source = src_x0 + ((x - dst_x0) * 2 + 1) * src_width / (dst_width * 2).
    SourceWalk walk(s.src_x0, ((first - s.dst_x0) * 2 + 1) * src_width, 2 * src_width, 2 * dst_width);
    // Sources outside picture columns 0-255 are dropped, leaving the target entry as it was.
    for (int x = first; x < end; ++x, walk.advance())
      if (walk.source >= 0 && walk.source < 256) merge_column(dst, scratch, x, walk.source);
  }
}

void ppu_merge_stretched_background(const Ppu *ppu, uint16_t *dst, const uint16_t *scratch) {
  // With extra_space 32 the width is 320: column -32 takes 0, column 0 takes floor(256 × 32 / 320)
  // = 25, and column 287 takes 255.
  const int s = clamped_extra(ppu->extra_space);
  const int width = 256 + 2 * s;
  // Source floor(256 i / width) for i = x + s, which never passes 255.
  SourceWalk walk(0, 0, 256, width);
  for (int x = -s; x < 256 + s; ++x, walk.advance()) merge_column(dst, scratch, x, walk.source);
}
