// The runner's program: no translated routine at all, so every guest
// instruction runs in the interpreter.
#include "runtime/program_module.h"

// One placeholder entry keeps the array non-empty; the count makes lookups see none.
const DispatchEntry g_dispatch_table[] = {{0, {nullptr, nullptr, nullptr, nullptr}, 0}};
const uint32_t g_dispatch_table_count = 0;
const RamRoutineGuard g_ram_routine_guards[] = {{kRamRoutineGuardEnd, 0, 0}};
const uint32_t g_ram_routine_guard_count = 1;
