#include "runtime/tier2_capture.h"

// The capture joins later; until then it is off and records nothing.
int tier2_discover(uint32_t, uint32_t, uint8_t, uint8_t, int) { return -1; }
