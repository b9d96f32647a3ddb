// Background layer stage of the line renderer: fills the main- or sub-screen
// pixel line with the line's layers in the order and priorities of the
// background mode, and places the sprite line among them.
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

// Mode 7, shared by both line renderers. Source position (8.8 fixed point)
// of column 0 of source line `y` (the vertical flip of m7sel applied here).
struct PpuMode7Start {
  int x, y;
};
PpuMode7Start ppu_mode7_start(const PpuRegs &r, int y);
// Pixel (0 transparent) at source position (px, py), with m7sel's rules for
// positions outside the 1024 x 1024 map.
int ppu_mode7_pixel(const Ppu *ppu, int px, int py);
