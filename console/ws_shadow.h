// World tile shadow: a large map of world tiles for background layers BG1
// and BG2, filled from the game's tilemap writes, that the widescreen drawers
// consult beyond the console's picture.
#pragma once

#include <cstdint>

// Called after every VRAM data write with the word address and the new word.
void WsShadowOnVramWrite(uint16_t word_address, uint16_t word);

// Whether the drawers ask the shadow for this layer's tiles.
int WsShadowLayerActive(int layer);
// The tile to show at screen column `screen_x` of layer row `layer_y`, given
// the tile the drawer fetched from `map_address` at map column `map_x`.
uint16_t WsShadowTile(int layer, int screen_x, int layer_y, int map_x, uint32_t map_address, uint16_t drawer_tile);
int WsShadowWorldX(int layer);
int WsShadowScrollY(int layer);
int WsShadowPresentWorldY(int layer);
