// World tile shadow: a large map of world tiles for background layers BG1
// and BG2, filled from the game's tilemap writes, that the widescreen drawers
// consult beyond the console's picture.
#pragma once

#include <cstdint>

// Called after every VRAM data write with the word address and the new word.
void WsShadowOnVramWrite(uint16_t word_address, uint16_t word);
