#include "runtime/recomp_diag_seam.h"

const char *g_last_recomp_func = nullptr;

uint32_t interp_bridge_last_pc() { return 0; }
