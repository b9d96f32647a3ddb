// The translated game routines as game_routines.def declares them. A variant
// is named after its routine and the m and x flags it is entered with; the
// alias under the plain name picks the variant by the live flags, and
// kVariants_<name> holds the variants by (m << 1) | x for callers.
#pragma once

#include "runtime/program_module.h"
#include "runtime/recomp_site_check.h"

#define GAME_VARIANT_DECLARE_M0X0(name) uint32_t name##_M0X0(CpuState *cpu);
#define GAME_VARIANT_DECLARE_M0X1(name) uint32_t name##_M0X1(CpuState *cpu);
#define GAME_VARIANT_DECLARE_M1X0(name) uint32_t name##_M1X0(CpuState *cpu);
#define GAME_VARIANT_DECLARE_M1X1(name) uint32_t name##_M1X1(CpuState *cpu);
#define GAME_VARIANT_DECLARE___(name)
#define GAME_VARIANT_ENTRY_M0X0(name) name##_M0X0
#define GAME_VARIANT_ENTRY_M0X1(name) name##_M0X1
#define GAME_VARIANT_ENTRY_M1X0(name) name##_M1X0
#define GAME_VARIANT_ENTRY_M1X1(name) name##_M1X1
#define GAME_VARIANT_ENTRY___(name) nullptr

#define GAME_ROUTINE(name, entry24, v0, v1, v2, v3)                                                              \
  uint32_t name##_body(CpuState *cpu);                                                                           \
  GAME_VARIANT_DECLARE_##v0(name) GAME_VARIANT_DECLARE_##v1(name) GAME_VARIANT_DECLARE_##v2(name)                \
      GAME_VARIANT_DECLARE_##v3(name) uint32_t name(CpuState *cpu);                                               \
  inline constexpr uint32_t kEntry_##name = entry24;                                                           \
  inline constexpr RecompFunc kVariants_##name[4] = {GAME_VARIANT_ENTRY_##v0(name), GAME_VARIANT_ENTRY_##v1(name), \
                                                     GAME_VARIANT_ENTRY_##v2(name), GAME_VARIANT_ENTRY_##v3(name)};
#define GAME_UNDISPATCHED_ROUTINE GAME_ROUTINE
#include "game/game_routines.def"
#undef GAME_ROUTINE
#undef GAME_UNDISPATCHED_ROUTINE

// The call sites and handed-over jumps a routine relies on, checked against
// the image at start-up: GAME_SITES(bank_C1_0EFE, {0xC10F35,
// RecompSiteForm::kIndexedCall, 0xC10F4F}, ...) in the routine's bank file.
#define GAME_SITES(name, ...)                                                                          \
  namespace {                                                                                          \
  constexpr RecompSite kSites_##name[] = {__VA_ARGS__};                                                \
  constexpr RecompSiteRoutine kSiteList_##name = {#name, kEntry_##name, kSites_##name,                 \
                                                  sizeof kSites_##name / sizeof kSites_##name[0]};     \
  const int s_sites_registered_##name = recomp_site_check_register(&kSiteList_##name);                 \
  }

// The game's dispatch table is g_dispatch_table (program_module.h); its module:
extern const ProgramModule g_game_main_module;
