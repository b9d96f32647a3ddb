// The state dump: a named set of files describing the machine at the end of a
// frame (picture, memories, registers, the frame's register writes and DMA,
// sound-port traffic, coprocessor jobs and a summary).
#pragma once

#include <cstdint>

// Writes every file as dir + "/" + name + suffix (name + suffix when dir is
// null or empty). fb may be null; otherwise fb_height rows of 32-bit pixels,
// pitch bytes apart, of which the 256 from first_column are dumped. 0 when the
// picture, work RAM, VRAM, CGRAM, OAM and battery RAM files were all written
// completely, else -1.
int snes_state_dump(const char *dir, const char *name, const uint32_t *fb, int pitch, int first_column, int fb_height,
                    uint32_t frame);
