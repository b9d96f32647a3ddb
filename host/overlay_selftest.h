// Drills that drive the host's overlays by themselves at a chosen frame, so
// the save-state browser, the rewind filmstrip, the pad gestures and the
// volume bar can be exercised with no one at the controls: a virtual gamepad
// that performs both gestures and closes the overlays again, a browser drill
// that saves and loads through the browser's pad navigation, a load drill, a
// launcher drill and a volume drill. Each is switched on by a host variable
// holding its frame (OVERLAY_SELFTEST_PAD, OVERLAY_SELFTEST, ...); a negative
// or missing value leaves it off. Main thread only.
#pragma once

#include <cstdint>

// Start-up: attaches the virtual gamepad when OVERLAY_SELFTEST_PAD is set.
void OverlaySelftestPadAttach();
// Once per loop iteration with the simulated-frame counter: the pad's
// gestures and verdict, and the volume drill.
void OverlaySelftestFrameTick(uint32_t frame);
// Inside the browser and rewind loops, once per pump: the pad notes the
// overlay as opened, then presses its way out of it.
void OverlaySelftestPadTick(uint32_t pump);
// The frame path of the loop: the load drill (before the guest buttons are
// read) and the browser and launcher drills (after).
void OverlaySelftestLoadAt(uint32_t frame);
void OverlaySelftestBrowserAndLauncher(uint32_t frame);

// Back to program start (tests); the virtual pad is left to SDL's shut-down.
void overlay_selftest_reset();
