#include "console/ppu_raster.h"

// The recorder is not built yet: nothing is recorded, so the renderer will
// see the registers as they stand when it runs.
void ppu_rasterReset() {}
void ppu_rasterFieldBoundary() {}
void ppu_rasterRecord(uint16_t, uint16_t, uint8_t) {}
void ppu_rasterBegin(Ppu *) {}
void ppu_rasterRenderBegin(Ppu *) {}
void ppu_rasterApplyLine(Ppu *, int) {}
int ppu_rasterTakeHdmaen(uint8_t *) { return 0; }
void ppu_rasterRenderEnd(Ppu *) {}
