// Widescreen settings: small validating setters over the picture unit's
// widescreen fields. The host sets the extra columns before every frame; the
// other settings drive per-title rules for the extra columns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/ppu.h"

// Widest extra per side in columns: 256 + 2 × 272 = 800, the pixel-line size.
constexpr int kPpuMaxExtra = 272;

// The same width on both sides; clears all per-frame bands and switches.
void PpuSetExtraSpace(Ppu *ppu, uint16_t n);
// Total only; the sides stay 0 until PpuSetExtraSideSpace.
void PpuSetExtraSpaceCentered(Ppu *ppu, uint16_t n);
// Call after one of the two width setters, whose value caps each side; limit is clamped to 0..16.
void PpuSetExtraSideSpace(Ppu *ppu, int left, int right, int limit);
// Line count keeps seven bits; an empty column range turns the split off.
void PpuSetWidescreenHudSplit(Ppu *ppu, uint8_t lines, uint8_t x_left, uint8_t x_right);
void PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, bool on);
void PpuSetWsHudOamBand(Ppu *ppu, uint8_t line, uint8_t x_left, uint8_t x_right);
void PpuSetWsHudOamShift(Ppu *ppu, unsigned count);
void PpuSetWsHudOamShiftRange(Ppu *ppu, unsigned first, unsigned count);
void PpuSetWsHudOamShiftRange2(Ppu *ppu, unsigned first, unsigned count);
void PpuSetWidescreenBg3Widen(Ppu *ppu, uint8_t value);
void PpuWsSetOamLeftHints(Ppu *ppu, const uint8_t *set16);
void PpuWsSetOamRightHints(Ppu *ppu, const uint8_t *set16);
void PpuSetWidescreenLayerMask(Ppu *ppu, uint8_t mask);
void PpuSetMode2LayerCapture(Ppu *ppu, unsigned layer);
uint8_t *PpuGetMode2LayerCapture(Ppu *ppu);
uint8_t *PpuGetMode2Bg1Palette(Ppu *ppu);
void PpuSetWidescreenLayerClamp(Ppu *ppu, uint8_t value);
void PpuSetWidescreenLayerMirror(Ppu *ppu, uint8_t value);
void PpuSetWidescreenLayerRepeat(Ppu *ppu, uint8_t value);
// amount: one bit per layer 0-5; mode: one bit per window.
void PpuSetWidescreenWindowExpansion(Ppu *ppu, uint8_t amount, uint8_t mode);
// Per-layer byte pairs; a layer outside 0..3 changes nothing.
void PpuSetWidescreenLayerClampBand(Ppu *ppu, int layer, uint8_t first, uint8_t end);
void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, int layer, uint8_t first, uint8_t end);
void PpuSetWidescreenLayerStretchBand(Ppu *ppu, int layer, uint8_t first, uint8_t end);
void PpuSetWidescreenLayerMarginGap(Ppu *ppu, int layer, uint8_t left, uint8_t right);
void PpuSetWidescreenLayerViewportInset(Ppu *ppu, int layer, uint8_t left, uint8_t right);
// Slot 0 of two; needs 0 < lo < hi and first < end, else clears the slot.
void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, int layer, uint8_t first, uint8_t end, uint8_t lo, uint8_t hi);
void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, int slot, int layer, uint8_t first, uint8_t end, uint8_t lo,
                                         uint8_t hi);
void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, int layer, uint8_t first, uint8_t end, uint16_t x0, uint16_t x1);
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, int slot, int layer, uint8_t first, uint8_t end, uint16_t x0,
                                              uint16_t x1);
// Slot 0 of six; up to eight segments, destinations left to right.
void PpuSetWidescreenLayerElasticBand(Ppu *ppu, int layer, uint8_t first, uint8_t end,
                                      const PpuElasticSegment *segments, int count);
void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, int slot, int layer, uint8_t first, uint8_t end,
                                          const PpuElasticSegment *segments, int count);
// False when the ranges are out of order or the band could not be stored.
bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *ppu, int slot, int layer, uint8_t first, uint8_t end, uint16_t l0,
                                               uint16_t l1, uint16_t r0, uint16_t r1);
int PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancerFn fn, void *context);
// False on bad geometry; null pixels unbinds.
bool PpuBindMode7HdSurface(Ppu *ppu, uint32_t *pixels, size_t size, uint64_t pitch, uint32_t width, uint32_t height,
                           uint32_t scale);
// `rows` is how many rows of `pitch` bytes the surface holds (at least 1).
bool PpuBindOverlaySurface(Ppu *ppu, int index, uint32_t *pixels, uint32_t pitch, uint32_t rows);
void PpuClearOverlayBindings(Ppu *ppu);
// Clipped to x -272..528, y 0..240; the last index is the sprite plane.
bool PpuSetOverlayCapture(Ppu *ppu, int index, int x, int y, int w, int h, uint8_t mode);
void PpuClearOverlayCaptures(Ppu *ppu);
// Needs the sprite plane's capture set first; the range must fit in 128 entries.
bool PpuSetOverlayOamRange(Ppu *ppu, unsigned first, unsigned count);
// TARVIX_WS_EXTRA, read once: -1 when unset or empty, else at most 272.
int PpuWsExtraOverride();
// Forgets the cached TARVIX_WS_EXTRA answer.
void ppu_ws_reset_switches();
