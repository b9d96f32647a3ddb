// Raster recorder: keeps the picture registers at the start of each field and
// every later register write stamped with its beam line, so the renderer can
// replay mid-frame changes line by line.
#pragma once

#include <cstddef>
#include <cstdint>

struct Ppu;

constexpr int kRasterFieldEntries = 4096;

// Disarms the recorder; called by the console reset.
void ppu_rasterReset();
// Start of each frame's run; the first call after a reset arms the recorder.
void ppu_rasterBegin(Ppu *ppu);
// The beam entered line 225: the field being recorded becomes the one drawn.
void ppu_rasterFieldBoundary();
// One register write ($2100-$2133 or $420C) at beam line `line` (0-261).
void ppu_rasterRecord(uint16_t address, uint16_t line, uint8_t value);
// After a state or rollback load: the field being recorded starts from the
// loaded registers, nothing recorded before the load is kept, and no
// completed field remains to be drawn.
void ppu_rasterRebase(Ppu *ppu);

// Replay, in this order per frame: begin; for each line L = 1..224 apply line
// L - 1, take the HDMA enable, render line L; then end.
void ppu_rasterRenderBegin(Ppu *ppu);
void ppu_rasterApplyLine(Ppu *ppu, int line);
// Returns 1 and stores the value when a $420C write was met during replay.
int ppu_rasterTakeHdmaen(uint8_t *out);
void ppu_rasterRenderEnd(Ppu *ppu);

// JSON description of both fields into `buffer`, always terminated within
// `size`; returns the length the whole text would have.
int ppu_rasterDebugDump(char *buffer, size_t size);
