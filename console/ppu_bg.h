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
