// The file chooser that asks the player for a cartridge image.
#pragma once

#include <cstddef>

// True when the player chose a file (its path in out, which starts empty);
// false when cancelled or when no chooser can be shown.
bool tarvix_pick_rom_file(char *out, size_t size);
