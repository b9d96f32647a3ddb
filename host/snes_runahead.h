// Run-ahead: after each real frame, save a rollback buffer, run a few more
// frames with the same input, show the last one's picture and roll back, so
// the player sees the reaction to the input early while the game advances
// one frame at a time. snes_runahead_active is in the host contract.
#pragma once

#include <cstdint>

constexpr int kRunaheadMaxFrames = 4;

// Draws the picture: `last` false after the real frame, true for the frame to show.
using SnesRunaheadCapture = void (*)(void *ctx, bool last);

// Clamps to 0..4 and reports a change.
void snes_runahead_set_frames(int n);
// TARVIX_RUNAHEAD, when set, overrides the configuration.
void snes_runahead_configure();
int snes_runahead_frames();
void snes_runahead_set_capture(SnesRunaheadCapture fn, void *ctx);
// One real frame with run-ahead; false when it ran nothing and the caller
// runs the frame itself.
bool snes_runahead_run_frame(uint32_t input);
// Frees the rollback buffer.
void snes_runahead_shutdown();

// Everything back to off, no capture, no buffer, no warnings given (tests).
void snes_runahead_reset();
