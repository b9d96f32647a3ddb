#include "console/ppu_raster.h"

// The recorder is not built yet: nothing is recorded, so the renderer will
// see the registers as they stand when it runs.
void ppu_rasterReset() {}
void ppu_rasterFieldBoundary() {}
void ppu_rasterRecord(uint16_t, uint16_t, uint8_t) {}
