// Window masks: the span list of one layer on one line, cut at the edges of
// the console's two windows, with one bit per span for the parts the layer's
// combined window hides. Also decides which layers reach into the widescreen
// extra columns.
#pragma once

#include <cstdint>

#include "console/ppu.h"

// Layers 0-3 are BG1-BG4, 4 the sprites, 5 the colour window.
constexpr int kPpuLayerObj = 4;
constexpr int kPpuLayerColor = 5;
constexpr int kPpuMaxSpans = 7;

struct PpuWindows {
  int16_t edges[8];  // span i covers edges[i] <= X < edges[i+1]
  uint8_t count;     // 1..7
  uint8_t hidden;    // bit i: span i is inside the combined window
};

// [first, end) holds `line` only when first < end.
bool ppu_band_contains(PpuBand band, int line);
// Background layer `layer` reaches into the extra columns on `line` (before
// looking at whether any extra columns exist).
bool ppu_layer_widens(const Ppu *ppu, int layer, int line);
// First of the layer's six elastic slots active on `line`, or -1.
int ppu_active_elastic_slot(const Ppu *ppu, int layer, int line);

void PpuWindows_Clear(PpuWindows *win, const Ppu *ppu, int layer, int line);
void PpuWindows_CalcWithExtra(PpuWindows *win, const Ppu *ppu, int layer, int line, int extra_left, int extra_right);
// The builder each screen uses: with windows when the layer's bit is set in
// tmw (main) or tsw (sub).
void ppu_windows_for_screen(PpuWindows *win, const Ppu *ppu, int layer, int line, int sub);
void PpuWindowsSplit(PpuWindows *win, int16_t offsets[8], int x);
void PpuApplyMarginGap(const Ppu *ppu, int layer, PpuWindows *win, int16_t offsets[8]);
