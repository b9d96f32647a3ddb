// Stand-ins for two diagnostics of parts not built yet: the translated-call
// stack's last routine name and the interpreter bridge's last program
// counter. The bus's reports print them; joining means deleting this pair.
#pragma once

#include <cstdint>

// Name of the last translated routine entered or returned to; null = none.
extern const char *g_last_recomp_func;
// 24-bit address of the interpreter's last step; 0 until the bridge joins.
uint32_t interp_bridge_last_pc();
