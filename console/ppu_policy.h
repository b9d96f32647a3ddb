// Widescreen layer policies: how a tile layer fills the extra columns of a
// line. The direct path draws the layer straight into the target line with
// the drawer its tile size and mosaic call for.
#pragma once

#include <cstdint>

#include "console/ppu.h"

void PpuDrawBackground_4bpp_policy(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low,
                                   int mosaic);
void PpuDrawBackground_2bpp_policy(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low,
                                   int mosaic);
