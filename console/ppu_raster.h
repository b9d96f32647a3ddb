// Raster recorder: keeps the picture registers at the start of each field and
// every later register write stamped with its beam line, so the renderer can
// replay mid-frame changes line by line.
#pragma once

#include <cstdint>

struct Ppu;

// Disarms the recorder; called by the console reset.
void ppu_rasterReset();
// The beam entered line 225: the field being recorded becomes the one drawn.
void ppu_rasterFieldBoundary();
// One register write ($2100-$2133 or $420C) at beam line `line` (0-261).
void ppu_rasterRecord(uint16_t address, uint16_t line, uint8_t value);

// The beam frame driver's calls: arm the recorder at the start of a frame's
// run, then replay at draw time: render begin, for each visible line apply
// the line before it and take a recorded $420C value (true with it in *out),
// render end.
void ppu_rasterBegin(Ppu *ppu);
void ppu_rasterRenderBegin(Ppu *ppu);
void ppu_rasterApplyLine(Ppu *ppu, int line);
int ppu_rasterTakeHdmaen(uint8_t *out);
void ppu_rasterRenderEnd(Ppu *ppu);
