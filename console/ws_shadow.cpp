#include "console/ws_shadow.h"

// No layer is ever captured until the shadow is built: game writes change
// nothing and every lookup returns the drawer's own tile.
void WsShadowOnVramWrite(uint16_t, uint16_t) {}
int WsShadowLayerActive(int) { return 0; }
uint16_t WsShadowTile(int, int, int, int, uint32_t, uint16_t drawer_tile) { return drawer_tile; }
int WsShadowWorldX(int) { return 0; }
int WsShadowScrollY(int) { return 0; }
int WsShadowPresentWorldY(int) { return 0; }
