// Background layer stage of the line renderer: fills the main- or sub-screen
// pixel line with the line's layers in the order and priorities of the
// background mode, and places the sprite line among them. Layers that a host
// capture takes go through their overlay plane into the host's surface.
#pragma once

#include "console/ppu.h"

// Pixel words: a larger word is in front. Bits 0-7 colour index, 8-11 layer
// code, 12-15 priority rank.
constexpr uint16_t kPpuBackdropWord = 0x0500;

// `line` is 1-based. The target line must hold the backdrop word over the
// touched columns and obj_line the line's sprites.
void PpuDrawBackgrounds(Ppu *ppu, int line, int sub);
// Mode-2 capture rows of `line` from layer 0 or 1 of the main screen.
void PpuCaptureBackground_4bpp(Ppu *ppu, int line, int sub, int layer);

// Line stages touch columns -E..255 + E: the widest extra width rounded up
// to whole groups of four, at most 272.
int ppu_touched_extra(const Ppu *ppu);
// The backdrop word over every touched column.
void ppu_fill_backdrop(const Ppu *ppu, uint16_t *line);

// Overlay capture `plane` (0-3 layers, 4 sprites) takes pixels from `line`
// (1-based): its surface is bound, holds the row, and the rectangle covers it.
bool ppu_overlay_capture_active(const Ppu *ppu, int plane, int line);
// Converts the captured columns of overlay_plane[plane] into row line - 1 of
// its surface: $FFrrggbb, transparent columns 0.
void PpuWriteOverlayRenderLine(Ppu *ppu, int plane, int line);
// Clears row line - 1 of every bound overlay surface that holds it.
void ppu_clear_overlay_rows(Ppu *ppu, int line);

// Output pixel of a BGR555 colour at the current brightness.
inline uint32_t ppu_output_pixel(const Ppu *ppu, uint16_t colour) {
  const uint8_t *t = ppu->color_table;
  return uint32_t(t[colour & 31]) << 16 | uint32_t(t[(colour >> 5) & 31]) << 8 | t[(colour >> 10) & 31];
}

// Mode-7 transform inputs: the matrix and the 10-bit scroll offsets.
struct PpuMode7Setup {
  int a, b, c, d;  // 8.8 fixed point
  int x0, y0;      // centre
  int h, v;        // scroll relative to the centre
};
PpuMode7Setup ppu_mode7_setup(const PpuRegs &regs);
// Colour of map texel (tx, ty), both 0..1023.
inline int ppu_mode7_texel(const Ppu *ppu, uint32_t tx, uint32_t ty) {
  const uint32_t character = ppu->vram[128 * (ty >> 3) + (tx >> 3)] & 0xFF;
  return ppu->vram[64 * character + 8 * (ty & 7) + (tx & 7)] >> 8;
}
