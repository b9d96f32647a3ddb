/*
 * Reports 0 as the interpreter bridge's last program counter on every call.
 */
#include "runtime/recomp_diag_seam.h"

uint32_t interp_bridge_last_pc() { return 0; }
