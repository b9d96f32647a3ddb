// The variant entries and aliases of every routine game_routines.def declares.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

// Each variant function enters the shared name_body through recomp_enter, passing its name and
// suffix as one string and only the low 16 bits of entry24.
#define GAME_VARIANT_DEFINE(name, entry24, suffix)                          \
  uint32_t name##_##suffix(CpuState *cpu) {                                 \
    return recomp_enter(cpu, name##_body, #name "_" #suffix, uint16_t(entry24)); \
  }
#define GAME_VARIANT_DEFINE_M0X0(name, entry24) GAME_VARIANT_DEFINE(name, entry24, M0X0)
#define GAME_VARIANT_DEFINE_M0X1(name, entry24) GAME_VARIANT_DEFINE(name, entry24, M0X1)
#define GAME_VARIANT_DEFINE_M1X0(name, entry24) GAME_VARIANT_DEFINE(name, entry24, M1X0)
#define GAME_VARIANT_DEFINE_M1X1(name, entry24) GAME_VARIANT_DEFINE(name, entry24, M1X1)
// A "__" slot expands to nothing, so no function is defined there, matching the nullptr slot
// game_routines.h puts in kVariants_<name>.
#define GAME_VARIANT_DEFINE___(name, entry24)

// Defines the four slots' variants, then the plain-named alias, which hands kVariants_<name> to
// recomp_alias.
#define GAME_ROUTINE(name, entry24, v0, v1, v2, v3)                                                         \
  GAME_VARIANT_DEFINE_##v0(name, entry24) GAME_VARIANT_DEFINE_##v1(name, entry24)                           \
      GAME_VARIANT_DEFINE_##v2(name, entry24) GAME_VARIANT_DEFINE_##v3(name, entry24)                       \
          uint32_t name(CpuState *cpu) { return recomp_alias(cpu, kVariants_##name, entry24, #name); }
// Undispatched routines get the same definitions; only g_dispatch_table leaves them out.
#define GAME_UNDISPATCHED_ROUTINE GAME_ROUTINE
#include "game/game_routines.def"
