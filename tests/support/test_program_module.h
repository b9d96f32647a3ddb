// The built-in translated program of the test binaries (the game's generated
// tables are not linked into them): a small dispatch table whose routines log
// their entry and return a settable result, one guarded work-RAM routine, and
// the module "main" registered before main() as the generated code does.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/program_module.h"

// Entries of g_dispatch_table.
constexpr uint32_t kTestEntryM1X1Only = 0x008000;     // M1X1
constexpr uint32_t kTestEntryNoVariant = 0x00A000;    // none
constexpr uint32_t kTestEntryGuardedRam = 0x7E2000;   // M0X0, M1X1; guarded
constexpr uint32_t kTestEntryUnguardedRam = 0x7E3000; // M1X1; no guard record
constexpr uint32_t kTestEntryAllVariants = 0xC01000;  // all four
constexpr uint32_t kTestEntryBankNoVariant = 0xC02000;  // none
constexpr uint32_t kTestEntryInlineArgs = 0xC03000;   // M1X1, 2 inline argument bytes

// The bytes the guarded work-RAM routine was translated from.
constexpr uint8_t kTestGuardedRamBytes[] = {0xA9, 0x01, 0x8D, 0x00, 0x02, 0x60};

constexpr uint32_t test_fnv1a(const uint8_t *bytes, uint32_t length) {
  uint32_t hash = 0x811C9DC5;
  for (uint32_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// One entry into a test routine: its name ("t_C01000_M0X1") and the guest
// state it was entered with.
struct TestRoutineEntry {
  const char *name;
  uint16_t s;
  uint8_t hrv;
  uint8_t pb;
};

std::vector<TestRoutineEntry> &test_routine_log();
// What every test routine returns.
extern uint32_t g_test_routine_result;
// The module "main" over the tables above.
extern const ProgramModule g_test_main_module;

// Empties the log, zeroes the result and puts the built-in tables back.
void test_program_reset();
