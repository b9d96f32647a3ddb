#include "console/ppu_policy.h"

#include "console/ppu_tiles.h"

namespace {

// The window builders already keep restricted layers, and BG3 above its
// widen line, to the picture; the scratch-line merges are not built, so every
// line takes the direct path.
void draw_direct(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, int bpp, uint16_t high, uint16_t low,
                 int mosaic) {
  if (layer < 0 || layer > 3) return;
  if ((ppu->regs.bgmode >> (4 + layer)) & 1)
    PpuDrawBackgroundBig(ppu, dst, line, sub, layer, bpp, high, low, mosaic);
  else if (mosaic)
    (bpp == 4 ? PpuDrawBackground_4bpp_mosaic : PpuDrawBackground_2bpp_mosaic)(ppu, dst, line, sub, layer, high, low);
  else
    (bpp == 4 ? PpuDrawBackground_4bpp : PpuDrawBackground_2bpp)(ppu, dst, line, sub, layer, high, low);
}

}  // namespace

void PpuDrawBackground_4bpp_policy(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low,
                                   int mosaic) {
  draw_direct(ppu, dst, line, sub, layer, 4, high, low, mosaic);
}

void PpuDrawBackground_2bpp_policy(Ppu *ppu, uint16_t *dst, int line, int sub, int layer, uint16_t high, uint16_t low,
                                   int mosaic) {
  draw_direct(ppu, dst, line, sub, layer, 2, high, low, mosaic);
}
