// This title: its descriptor for the desktop host, its runtime hooks (every
// frame through the beam frame driver) and its frame-size choice.
#pragma once

struct DesktopDescriptor;
struct RtlGameInfo;

extern const RtlGameInfo kKelmGameInfo;
extern const DesktopDescriptor kVaskDescriptor;

// Points the runtime at the interpreter-target file when one is found and
// sets the interpreter's step cap, unless the environment already does.
void KelmInitialize();
void KelmRunOneFrame();
void KelmDrawPpuFrame();
void KelmSessionReset();

// Height 224; width 256, or with [Graphics] Widescreen the drawable's aspect
// (at least 16:9) in the DisplayAspect's units, even, at most 800.
void VaskPrepareFrame(int drawable_w, int drawable_h, int *width, int *height);
