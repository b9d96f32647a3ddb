// The game's dispatch table: one row per routine of game_routines.def with
// a guest entry the dispatcher looks up, sorted by address, variants by
// (m << 1) | x.
#include "game/game_routines.h"

namespace {

#define GAME_ROUTINE(name, entry24, ...) entry24,
#define GAME_UNDISPATCHED_ROUTINE(...)
constexpr uint32_t kEntries[] = {
#include "game/game_routines.def"
};
#undef GAME_ROUTINE
#undef GAME_UNDISPATCHED_ROUTINE

constexpr bool strictly_increasing(const uint32_t *entries, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i)
    if (entries[i - 1] >= entries[i]) return false;
  return true;
}
static_assert(strictly_increasing(kEntries, sizeof kEntries / sizeof kEntries[0]),
              "game_routines.def must list the routines sorted by entry address");

}  // namespace

#define GAME_ROUTINE(name, entry24, ...) \
  {entry24, {kVariants_##name[0], kVariants_##name[1], kVariants_##name[2], kVariants_##name[3]}, 0},
#define GAME_UNDISPATCHED_ROUTINE(...)
const DispatchEntry g_dispatch_table[] = {
#include "game/game_routines.def"
};
#undef GAME_ROUTINE
#undef GAME_UNDISPATCHED_ROUTINE
const uint32_t g_dispatch_table_count = sizeof g_dispatch_table / sizeof g_dispatch_table[0];

// No routine of the game runs from work RAM.
const RamRoutineGuard g_ram_routine_guards[] = {{kRamRoutineGuardEnd, 0, 0}};
const uint32_t g_ram_routine_guard_count = 1;
