#include "console/ws_shadow.h"

// No layer is ever captured until the shadow is built: game writes change nothing.
void WsShadowOnVramWrite(uint16_t, uint16_t) {}
