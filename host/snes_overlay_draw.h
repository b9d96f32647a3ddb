// Drawing primitives of the in-game overlays, into plain 0xAARRGGBB pixel
// arrays. Every primitive clips per pixel; coordinates may be negative.
// Image functions take the row length as the width; the frame functions take
// a destination pitch in bytes.
#pragma once

#include <cstdint>

#include "platform/host_contract.h"  // snes_ovl_fill_rect, snes_ovl_draw_text

// 8 x 8 glyphs for the codes 32 to 126, one byte per row, top row first, bit 0
// the leftmost pixel. The overlays use the codes 32 to 90 (upper case).
constexpr int kFontFirstCode = 32;
constexpr int kFontLastCode = 126;
constexpr int kOverlayFontLastCode = 90;
extern const uint8_t kFont8x8[kFontLastCode - kFontFirstCode + 1][8];

// Draws glyph's set bits as scale x scale blocks; the background stays.
void ovl_draw_glyph(uint32_t *img, int w, int h, int x, int y, const uint8_t *glyph, uint32_t colour, int scale);

void snes_ovl_stroke_rect(uint32_t *img, int w, int h, int x, int y, int rw, int rh, uint32_t colour);
void snes_ovl_fill_disc(uint32_t *img, int w, int h, int cx, int cy, int r, uint32_t colour);
// Lower case draws as upper case; codes outside 32..90 draw "?".
void snes_ovl_draw_char(uint32_t *img, int w, int h, int x, int y, int ch, uint32_t colour, int scale);
// A 19 x 19 round badge with a letter, top-left at (x, y).
void snes_ovl_draw_button(uint32_t *img, int w, int h, int x, int y, int letter, uint32_t colour);
// Nearest-neighbour resampling of a whole frame.
void snes_ovl_upscale_frame(uint32_t *dst, int dst_pitch_bytes, int dw, int dh, const uint32_t *src,
                            int src_pitch_bytes, int sw, int sh);
// The panel scaled to rw x rh at (x, y), alpha-blended.
void snes_ovl_blit_panel_rect(uint32_t *dst, int dst_pitch_bytes, int dw, int dh, const uint32_t *panel, int pw, int ph,
                              int x, int y, int rw, int rh);
// The panel fitted into the destination keeping its aspect, centred.
void snes_ovl_blit_panel(uint32_t *dst, int dst_pitch_bytes, int dw, int dh, const uint32_t *panel, int pw, int ph);
