// Colour lookup table: reinterprets the console's 15-bit colours as shown on
// a given kind of television (primaries, gamma, gain and black floor) and
// converts them to sRGB, through one 32,768-entry table per process that
// finished frames of 32-bit pixels are mapped through.
#pragma once

#include <cstddef>
#include <cstdint>

// Display kinds.
constexpr int kColorLutRaw = 0;
constexpr int kColorLutCrt = 1;
constexpr int kColorLutComposite = 2;
constexpr int kColorLutTrinitron = 3;

// "raw", "crt", "composite" or "trinitron", exactly: 1 and the kind stored,
// else 0 with nothing stored.
int snes_color_lut_kind_from_name(const char *name, int *kind);
// Display name; any kind above 3 gives "Raw".
const char *snes_color_lut_kind_name(int kind);
// Builds the kind's table and makes it active: 1; kind 0 leaves it inactive
// and returns 0; an unknown kind or a failed build returns -1.
int snes_color_lut_setup_kind(int kind);
// The kind named by TARVIX_SCREEN: 1 when a table was built and made active,
// 0 otherwise ("raw", unset, empty and unknown values change nothing).
int snes_color_lut_setup();
int snes_color_lut_active();
// destination[i] = the mapped source[i], top byte kept; a plain copy while no
// table is active. Source and destination may be the same buffer.
void snes_color_lut_map(const uint32_t *source, uint32_t *destination, size_t count);
