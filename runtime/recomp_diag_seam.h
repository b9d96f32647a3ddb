// Stand-in for the interpreter bridge's last program counter, which the bus's
// reports print until the bridge joins; joining means deleting this pair.
#pragma once

#include <cstdint>

// 24-bit address of the interpreter's last step; 0 until the bridge joins.
uint32_t interp_bridge_last_pc();
