// Widescreen layer policies: how a tile layer fills the extra columns of a
// line. The direct path draws the layer straight into the target line with
// the drawer its tile size and mosaic call for; the other paths draw it into
// a scratch line and merge that into the target, repeating or mirroring the
// picture, mirroring a region of the world, remapping column ranges or
// stretching the whole picture.
#pragma once

#include <cstdint>

#include "console/ppu.h"

void PpuDrawBackground_4bpp_policy(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low,
                                   int mosaic);
void PpuDrawBackground_2bpp_policy(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low,
                                   int mosaic);
// Both policies over a caller's scratch line of kPpuLineEntries words, whose
// contents on entry do not matter.
void ppu_draw_background_policy(Ppu *ppu, uint16_t *dst, uint16_t *scratch, int line, int sub, int layer, int bpp,
                                uint16_t high, uint16_t low, int mosaic);

// The merges: each writes a scratch word into a target entry only when it is
// larger. Lines are kPpuLineEntries words, entry X + 272 for column X.
// Picture columns as drawn; the sides repeat the picture (tile) or mirror it
// about columns 0 and 255, over the full extra width on a repeat band's lines.
void PpuMergePaddedBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *scratch, int tile, int repeat_band);
// The world columns [x0, x1) shown as drawn and reflected at both edges.
void PpuMergeWorldMirroredBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *scratch, int x0, int x1,
                                     int hscroll);
// Each segment maps picture columns [src_x0, src_x1) onto [dst_x0, dst_x1).
void PpuMergeElasticBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *scratch,
                               const PpuElasticSegment *segments, int count);
// The 256 picture columns spread over the whole widened line.
void ppu_merge_stretched_background(const Ppu *ppu, uint16_t *dst, const uint16_t *scratch);
