// Copies the finished picture-unit frame into a destination surface, and
// writes presented frames as BMP files when the TARVIX_FRAME_BMP switches
// ask for it (read once, at the first call).
#pragma once

#include <cstdint>

// height rows of width contiguous source pixels into rows dst_pitch bytes apart.
void RtlWidescreenPresent(uint32_t *dst, int dst_pitch, const uint32_t *src, int width, int height);

// A 32-bit top-down BMP of the pixels as they are; false when it cannot be written.
bool widescreen_write_bmp(const char *path, const uint32_t *pixels, int width, int height);

// Forgets the switches and the capture state (tests).
void widescreen_reset();
