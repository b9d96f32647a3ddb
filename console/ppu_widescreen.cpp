/*
 * Stores the widescreen settings into the Ppu's fields through small setters that clamp, mask or
 * clear bad input instead of reporting it; only the surface, capture and split-band calls return
 * whether they took effect. PpuSetExtraSpace and PpuSetExtraSpaceCentered set the extra width and
 * then wipe every band, inset, layer switch and window expansion, so per-frame rules must be set
 * after the width. PpuSetExtraSideSpace clamps against the stored extra_space, so it must follow
 * them too. Setters that take a slot or layer ignore out-of-range values, and a band with bad
 * values leaves its slot empty. The environment override is cached in file-level statics until
 * ppu_ws_reset_switches clears them.
 */
#include "console/ppu_widescreen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// False until PpuWsExtraOverride has looked at the environment once; the value beside it is -1 for
// no override.
bool s_extra_override_read = false;
int s_extra_override = -1;

// Only the four background layers have per-layer bands, insets and gaps; sprites and the colour
// window do not.
bool valid_layer(int layer) { return layer >= 0 && layer <= 3; }

// Bands, insets, expansion and layer switches belong to one frame's
// preparation: a new extra width clears them.
void reset_bands(Ppu *ppu) {
  // Only the per-frame rules are cleared; the layer mask, BG3 widen line, HUD fields, OAM hints
  // and bound surfaces survive a width change.
  ppu->ws_layer_clamp = ppu->ws_layer_mirror = ppu->ws_layer_repeat = 0;
  std::memset(ppu->ws_clamp_band, 0, sizeof ppu->ws_clamp_band);
  std::memset(ppu->ws_repeat_band, 0, sizeof ppu->ws_repeat_band);
  std::memset(ppu->ws_stretch_band, 0, sizeof ppu->ws_stretch_band);
  std::memset(ppu->ws_anchor_band, 0, sizeof ppu->ws_anchor_band);
  std::memset(ppu->ws_margin_gap, 0, sizeof ppu->ws_margin_gap);
  std::memset(ppu->ws_world_mirror_band, 0, sizeof ppu->ws_world_mirror_band);
  std::memset(ppu->ws_elastic_band, 0, sizeof ppu->ws_elastic_band);
  std::memset(ppu->ws_viewport_inset, 0, sizeof ppu->ws_viewport_inset);
  ppu->ws_window_expand = {};
}

// A null set16 turns the hints off and zeroes the set; otherwise exactly sizeof hints.set bytes
// are read from set16.
void set_hints(PpuOamHints &hints, const uint8_t *set16) {
  hints.enable = set16 ? 1 : 0;
  if (set16)
    std::memcpy(hints.set, set16, sizeof hints.set);
  else
    std::memset(hints.set, 0, sizeof hints.set);
}

// The range is clipped to the 128 OAM entries, e.g. first 120 with count 20 keeps 8; a first past
// the end or a zero count stores 0/0, which switches the range off.
void set_oam_range(uint8_t &first_out, uint8_t &count_out, unsigned first, unsigned count) {
  if (first < 128 && count != 0) {
    first_out = uint8_t(first);
    count_out = uint8_t(std::min(count, 128 - first));
  } else {
    first_out = count_out = 0;
  }
}

// Accepts 1 to 8 segments, each with a non-empty source inside 0..256 and a non-empty destination;
// destinations may be negative but must run left to right without overlapping (touching is
// allowed).
bool elastic_segments_valid(const PpuElasticSegment *segments, int count) {
  if (!segments || count < 1 || count > 8) return false;
  for (int i = 0; i < count; ++i) {
    const PpuElasticSegment &s = segments[i];
    if (s.src_x0 >= s.src_x1 || s.dst_x0 >= s.dst_x1 || s.src_x0 < 0 || s.src_x1 > 256) return false;
    if (i > 0 && s.dst_x0 < segments[i - 1].dst_x1) return false;
  }
  return true;
}

}  // namespace

// Both sides get the full capped width, e.g. n = 300 gives 272 columns left and right.
void PpuSetExtraSpace(Ppu *ppu, uint16_t n) {
  const uint16_t width = std::min<uint16_t>(n, kPpuMaxExtra);
  ppu->extra_left = ppu->extra_right = ppu->extra_space = width;
  reset_bands(ppu);
}

// Only the total is recorded; both sides stay 0 until PpuSetExtraSideSpace hands them out.
void PpuSetExtraSpaceCentered(Ppu *ppu, uint16_t n) {
  ppu->extra_space = std::min<uint16_t>(n, kPpuMaxExtra);
  ppu->extra_left = ppu->extra_right = 0;
  reset_bands(ppu);
}

// Each side is capped by extra_space, so a call before the width is set clamps to the old width;
// bands are not reset here.
void PpuSetExtraSideSpace(Ppu *ppu, int left, int right, int limit) {
  ppu->extra_left = uint16_t(std::clamp(left, 0, int(ppu->extra_space)));
  ppu->extra_right = uint16_t(std::clamp(right, 0, int(ppu->extra_space)));
  ppu->extra_side_limit = uint8_t(std::clamp(limit, 0, 16));
}

// Bit 7 of hud_split is the always-visible flag and is kept; the low seven bits take the line
// count, e.g. lines = 200 stores 72. A column range with x_left 0 or x_left not below x_right
// zeroes the count.
void PpuSetWidescreenHudSplit(Ppu *ppu, uint8_t lines, uint8_t x_left, uint8_t x_right) {
  const uint8_t count = (x_left != 0 && x_left < x_right) ? uint8_t(lines & 0x7F) : 0;
  ppu->hud_oam_line = count;
  ppu->hud_split = uint8_t((ppu->hud_split & 0x80) | count);
  ppu->hud_x_left = x_left;
  ppu->hud_x_right = x_right;
}

// Changes only the flag bit, leaving the line count written by PpuSetWidescreenHudSplit.
void PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, bool on) {
  ppu->hud_split = uint8_t((ppu->hud_split & 0x7F) | (on ? 0x80 : 0));
}

// Same validity rule as the split, but the line is stored unmasked and hud_split is left alone.
void PpuSetWsHudOamBand(Ppu *ppu, uint8_t line, uint8_t x_left, uint8_t x_right) {
  ppu->hud_oam_line = (x_left != 0 && x_left < x_right) ? line : 0;
  ppu->hud_x_left = x_left;
  ppu->hud_x_right = x_right;
}

// Shifts a range that starts at OAM entry 0, capped at 128 entries.
void PpuSetWsHudOamShift(Ppu *ppu, unsigned count) {
  ppu->hud_oam_first = 0;
  ppu->hud_oam_count = uint8_t(std::min(count, 128u));
}

void PpuSetWsHudOamShiftRange(Ppu *ppu, unsigned first, unsigned count) {
  set_oam_range(ppu->hud_oam_first, ppu->hud_oam_count, first, count);
}

// A second range kept apart from the first, with the same clipping.
void PpuSetWsHudOamShiftRange2(Ppu *ppu, unsigned first, unsigned count) {
  set_oam_range(ppu->hud_oam_first2, ppu->hud_oam_count2, first, count);
}

void PpuSetWidescreenBg3Widen(Ppu *ppu, uint8_t value) { ppu->ws_bg3_widen = value; }
void PpuWsSetOamLeftHints(Ppu *ppu, const uint8_t *set16) { set_hints(ppu->oam_left_hints, set16); }
void PpuWsSetOamRightHints(Ppu *ppu, const uint8_t *set16) { set_hints(ppu->oam_right_hints, set16); }
// One bit per background layer; ppu_layer_widens reads 0 as every layer allowed.
void PpuSetWidescreenLayerMask(Ppu *ppu, uint8_t mask) { ppu->ws_layer_mask = mask & 15; }

void PpuSetMode2LayerCapture(Ppu *ppu, unsigned layer) {
  // Layer 0 or 1 is stored as 1 or 2 so that 0 means off; larger values turn capture off.
  ppu->mode2_capture_layer = layer < 2 ? uint8_t(layer + 1) : 0;
}

// Null while capture is off, so callers can test the result directly.
uint8_t *PpuGetMode2LayerCapture(Ppu *ppu) { return ppu->mode2_capture_layer ? ppu->mode2_capture : nullptr; }
uint8_t *PpuGetMode2Bg1Palette(Ppu *ppu) { return ppu->mode2_bg1_palette; }
void PpuSetWidescreenLayerClamp(Ppu *ppu, uint8_t value) { ppu->ws_layer_clamp = value; }
void PpuSetWidescreenLayerMirror(Ppu *ppu, uint8_t value) { ppu->ws_layer_mirror = value; }
void PpuSetWidescreenLayerRepeat(Ppu *ppu, uint8_t value) { ppu->ws_layer_repeat = value; }

void PpuSetWidescreenWindowExpansion(Ppu *ppu, uint8_t amount, uint8_t mode) {
  // amount keeps one bit per layer 0-5, mode one bit per window, as PpuWindows_CalcWithExtra reads
  // them.
  ppu->ws_window_expand = {uint8_t(amount & 63), uint8_t(mode & 3)};
}

void PpuSetWidescreenLayerClampBand(Ppu *ppu, int layer, uint8_t first, uint8_t end) {
  if (valid_layer(layer)) ppu->ws_clamp_band[layer] = {first, end};
}
void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, int layer, uint8_t first, uint8_t end) {
  if (valid_layer(layer)) ppu->ws_repeat_band[layer] = {first, end};
}
void PpuSetWidescreenLayerStretchBand(Ppu *ppu, int layer, uint8_t first, uint8_t end) {
  if (valid_layer(layer)) ppu->ws_stretch_band[layer] = {first, end};
}
void PpuSetWidescreenLayerMarginGap(Ppu *ppu, int layer, uint8_t left, uint8_t right) {
  if (valid_layer(layer)) ppu->ws_margin_gap[layer] = {left, right};
}
void PpuSetWidescreenLayerViewportInset(Ppu *ppu, int layer, uint8_t left, uint8_t right) {
  if (valid_layer(layer)) ppu->ws_viewport_inset[layer] = {left, right};
}

void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, int layer, uint8_t first, uint8_t end, uint8_t lo, uint8_t hi) {
  // The single-slot call is slot 0 of the two anchor slots.
  PpuSetWidescreenLayerAnchorBandSlot(ppu, 0, layer, first, end, lo, hi);
}

void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, int slot, int layer, uint8_t first, uint8_t end, uint8_t lo,
                                         uint8_t hi) {
  if (slot < 0 || slot > 1 || !valid_layer(layer)) return;
  // lo must be non-zero and below hi and the line band non-empty; otherwise the slot is cleared.
  const bool valid = lo != 0 && lo < hi && first < end;
  ppu->ws_anchor_band[slot][layer] = valid ? PpuAnchorBand{first, end, lo, hi} : PpuAnchorBand{};
}

void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, int layer, uint8_t first, uint8_t end, uint16_t x0, uint16_t x1) {
  PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, 0, layer, first, end, x0, x1);
}

void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, int slot, int layer, uint8_t first, uint8_t end, uint16_t x0,
                                              uint16_t x1) {
  if (slot < 0 || slot > 1 || !valid_layer(layer)) return;
  // An empty line band or an x0 not below x1 clears the slot.
  const bool valid = first < end && x0 < x1;
  ppu->ws_world_mirror_band[slot][layer] = valid ? PpuWorldMirrorBand{first, end, x0, x1} : PpuWorldMirrorBand{};
}

void PpuSetWidescreenLayerElasticBand(Ppu *ppu, int layer, uint8_t first, uint8_t end,
                                      const PpuElasticSegment *segments, int count) {
  PpuSetWidescreenLayerElasticBandSlot(ppu, 0, layer, first, end, segments, count);
}

void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, int slot, int layer, uint8_t first, uint8_t end,
                                          const PpuElasticSegment *segments, int count) {
  // Six elastic slots per layer; the slot is emptied before validation so a rejected call never
  // leaves old segments behind.
  if (slot < 0 || slot > 5 || !valid_layer(layer)) return;
  PpuElasticBand &band = ppu->ws_elastic_band[slot][layer];
  band = {};
  if (first >= end || !elastic_segments_valid(segments, count)) return;
  band.first = first;
  band.end = end;
  band.count = uint8_t(count);
  std::memcpy(band.segments, segments, sizeof(PpuElasticSegment) * size_t(count));
}

// Builds up to five segments that pull picture columns [l0, l1) out over the left extra and [r0,
// r1) over the right one, with plain shifts outside them. With 64 extra columns each side and 0,
// 32, 224, 256: columns 0-32 land on -64..32, 32-224 stay put, 224-256 land on 224..320. Both
// ranges empty gives the identity; one empty, or ranges out of order, clears the slot and returns
// false.
bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *ppu, int slot, int layer, uint8_t first, uint8_t end, uint16_t l0,
                                               uint16_t l1, uint16_t r0, uint16_t r1) {
  if (slot < 0 || slot > 5 || !valid_layer(layer)) return false;
  const int left = ppu->extra_left, right = ppu->extra_right;
  PpuElasticSegment list[5];
  int n = 0;
  if (l0 >= l1 && r0 >= r1) {
    list[n++] = {0, 256, 0, 256};
  } else {
    if (!(l0 < l1 && l1 <= r0 && r0 < r1 && r1 <= 256)) {
      ppu->ws_elastic_band[slot][layer] = {};
      return false;
    }
    if (l0 != 0) list[n++] = {0, int16_t(l0), int16_t(-left), int16_t(l0 - left)};
    list[n++] = {int16_t(l0), int16_t(l1), int16_t(l0 - left), int16_t(l1)};
    if (l1 < r0) list[n++] = {int16_t(l1), int16_t(r0), int16_t(l1), int16_t(r0)};
    list[n++] = {int16_t(r0), int16_t(r1), int16_t(r0), int16_t(r1 + right)};
    if (r1 != 256) list[n++] = {int16_t(r1), 256, int16_t(r1 + right), int16_t(256 + right)};
  }
  PpuSetWidescreenLayerElasticBandSlot(ppu, slot, layer, first, end, list, n);
  // False also when the slot setter rejected the list, e.g. an empty line band.
  return ppu->ws_elastic_band[slot][layer].count == n;
}

int PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancerFn fn, void *context) {
  // Always returns 0; a null function drops the context too.
  ppu->line_enhancer = {fn, fn ? context : nullptr};
  return 0;
}

// Null pixels unbinds and succeeds. Otherwise width must be even in 256..800, height 1..240, scale
// 1..4, pixels and pitch 4-byte aligned, pitch at least width × scale × 4, and size at least pitch
// × height × scale; e.g. width 512, scale 2 needs pitch 4096.
bool PpuBindMode7HdSurface(Ppu *ppu, uint32_t *pixels, size_t size, uint64_t pitch, uint32_t width, uint32_t height,
                           uint32_t scale) {
  if (!ppu) return false;
  if (!pixels) {
    ppu->m7hd = {};
    return true;
  }
  if (width < 256 || width > 800 || (width & 1) || height < 1 || height > 240 || scale < 1 || scale > 4) return false;
  if ((reinterpret_cast<uintptr_t>(pixels) & 3) || (pitch & 3) || pitch < uint64_t(width) * scale * 4) return false;
  // height × scale ≤ 960, so the product overflows 64 bits only for absurd pitches.
  const uint64_t rows = uint64_t(height) * scale;
  if (pitch > UINT64_MAX / rows || uint64_t(size) < pitch * rows) return false;
  ppu->m7hd = {pixels, pitch, width, height, scale};
  return true;
}

// Null pixels clears both the surface and its capture. Pitch must be a multiple of 4 from 1024 to
// 3200, i.e. 256 to 800 four-byte pixels.
bool PpuBindOverlaySurface(Ppu *ppu, int index, uint32_t *pixels, uint32_t pitch, uint32_t rows) {
  if (index < 0 || index >= kPpuOverlayPlanes) return false;
  if (!pixels) {
    ppu->overlay_surface[index] = {};
    ppu->overlay_capture[index] = {};
    return true;
  }
  if (pitch < 1024 || pitch > 3203 || (pitch & 3) || rows == 0) return false;
  ppu->overlay_surface[index] = {pixels, pitch, rows};
  return true;
}

// Captures go too, since a capture without a surface has nothing to read.
void PpuClearOverlayBindings(Ppu *ppu) {
  std::memset(ppu->overlay_surface, 0, sizeof ppu->overlay_surface);
  PpuClearOverlayCaptures(ppu);
}

// The rectangle is clipped to x -272..528 and y 0..240 in 64-bit arithmetic so x + w cannot
// overflow, e.g. x = -300, w = 100 keeps -272..-200. Only the last plane gets the 128 marker; only
// the low bit of mode is kept.
bool PpuSetOverlayCapture(Ppu *ppu, int index, int x, int y, int w, int h, uint8_t mode) {
  if (w <= 0 || h <= 0 || index < 0 || index >= kPpuOverlayPlanes) return false;
  const int64_t x0 = std::max<int64_t>(x, -272), x1 = std::min<int64_t>(int64_t(x) + w, 528);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t(y) + h, 240);
  if (x0 >= x1 || y0 >= y1) return false;
  const bool sprites = index == kPpuOverlayPlanes - 1;
  ppu->overlay_capture[index] = {int16_t(x0), int16_t(x1), int16_t(y0), int16_t(y1), uint8_t(mode & 1), 0,
                                 uint8_t(sprites ? 128 : 0), 0};
  return true;
}

void PpuClearOverlayCaptures(Ppu *ppu) { std::memset(ppu->overlay_capture, 0, sizeof ppu->overlay_capture); }

bool PpuSetOverlayOamRange(Ppu *ppu, unsigned first, unsigned count) {
  PpuOverlayCapture &capture = ppu->overlay_capture[kPpuOverlayPlanes - 1];
  // The sprite plane's capture must already be set, and unlike set_oam_range an oversize count is
  // refused rather than clipped: first 100 allows at most 28.
  if (first >= 128 || count == 0 || count > 128 - first || capture.x0 >= capture.x1 || capture.y0 >= capture.y1)
    return false;
  capture.oam_first = uint8_t(first);
  capture.oam_count = uint8_t(count);
  return true;
}

// Read once per process until reset; atoi turns non-numeric text into 0, and the value is capped
// only from above.
int PpuWsExtraOverride() {
  if (!s_extra_override_read) {
    s_extra_override_read = true;
    const char *text = std::getenv("TARVIX_WS_EXTRA");
    s_extra_override = (text && *text) ? std::min(std::atoi(text), kPpuMaxExtra) : -1;
  }
  return s_extra_override;
}

// The next PpuWsExtraOverride call reads the environment again.
void ppu_ws_reset_switches() {
  s_extra_override_read = false;
  s_extra_override = -1;
}
