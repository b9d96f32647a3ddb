// Mode-7 HD line: a host may bind a second output surface at an integer
// scale. A plain mode-7 line is rendered again into it with scale × scale
// samples per picture pixel, the transform evaluated at each sample, so
// rotated and scaled planes come out smooth; any other line is copied from
// the output row with each pixel repeated.
#pragma once

#include "console/ppu.h"

// Called after line `line` (1-based) was rendered into the output buffer;
// nothing when no surface is bound, for line 0 or beyond the binding's height.
void PpuDrawMode7HdLine(Ppu *ppu, int line);
