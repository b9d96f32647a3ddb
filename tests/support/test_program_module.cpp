/*
 * Stands in for a translated program with seven dispatch entries, one guarded work-RAM routine and
 * a module record over both. Each routine is one instance of a template and is told apart only by
 * its name string. Every call appends the name and the entry state to a shared log and returns
 * g_test_routine_result. A static object registers the module before main(), and
 * test_program_reset empties the shared state between tests.
 */
#include "support/test_program_module.h"

uint32_t g_test_routine_result = 0;

namespace {

std::vector<TestRoutineEntry> s_log;

// Name must be an array with linkage to serve as a template argument, which is why the names below
// are namespace-scope constexpr arrays.
template <const char *Name>
uint32_t routine(CpuState *cpu) {
  s_log.push_back({Name, cpu->S, cpu->host_return_valid, cpu->PB});
  return g_test_routine_result;
}

constexpr char k008000[] = "t_008000_M1X1";
constexpr char k7E2000M0X0[] = "t_7E2000_M0X0";
constexpr char k7E2000M1X1[] = "t_7E2000_M1X1";
constexpr char k7E3000[] = "t_7E3000_M1X1";
constexpr char kC01000M0X0[] = "t_C01000_M0X0";
constexpr char kC01000M0X1[] = "t_C01000_M0X1";
constexpr char kC01000M1X0[] = "t_C01000_M1X0";
constexpr char kC01000M1X1[] = "t_C01000_M1X1";
constexpr char kC03000[] = "t_C03000_M1X1";

struct RegisterMain {
  RegisterMain() { snes_program_module_register(&g_test_main_module); }
};
const RegisterMain s_register_main;

}  // namespace

// The variant slots are ordered M0X0, M0X1, M1X0, M1X1, as the all-variants row shows. Null means
// no routine for that mode. The last field is the entry's number of inline argument bytes.
const DispatchEntry g_dispatch_table[] = {
    {kTestEntryM1X1Only, {nullptr, nullptr, nullptr, routine<k008000>}, 0},
    {kTestEntryNoVariant, {nullptr, nullptr, nullptr, nullptr}, 0},
    {kTestEntryGuardedRam, {routine<k7E2000M0X0>, nullptr, nullptr, routine<k7E2000M1X1>}, 0},
    {kTestEntryUnguardedRam, {nullptr, nullptr, nullptr, routine<k7E3000>}, 0},
    {kTestEntryAllVariants,
     {routine<kC01000M0X0>, routine<kC01000M0X1>, routine<kC01000M1X0>, routine<kC01000M1X1>},
     0},
    {kTestEntryBankNoVariant, {nullptr, nullptr, nullptr, nullptr}, 0},
    {kTestEntryInlineArgs, {nullptr, nullptr, nullptr, routine<kC03000>}, 2},
};
const uint32_t g_dispatch_table_count = sizeof g_dispatch_table / sizeof g_dispatch_table[0];

// The guard's length and FNV-1a hash are both taken over kTestGuardedRamBytes. The end record is
// included in the count.
const RamRoutineGuard g_ram_routine_guards[] = {
    {kTestEntryGuardedRam, sizeof kTestGuardedRamBytes, test_fnv1a(kTestGuardedRamBytes, sizeof kTestGuardedRamBytes)},
    {kRamRoutineGuardEnd, 0, 0},
};
const uint32_t g_ram_routine_guard_count = sizeof g_ram_routine_guards / sizeof g_ram_routine_guards[0];

const ProgramModule g_test_main_module = {
    "main", "", g_dispatch_table, g_dispatch_table_count, g_ram_routine_guards, g_ram_routine_guard_count, 0, {},
    "", "",
};

std::vector<TestRoutineEntry> &test_routine_log() { return s_log; }

void test_program_reset() {
  s_log.clear();
  g_test_routine_result = 0;
  snes_program_module_select(nullptr);
}
