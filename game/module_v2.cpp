// The game's program module "main", registered before the entry point runs.
#include "game/game_routines.h"

const ProgramModule g_game_main_module = {
    "main", "", g_dispatch_table, g_dispatch_table_count, g_ram_routine_guards, g_ram_routine_guard_count, 0, {},
    "", "",
};

namespace {

struct RegisterMain {
  RegisterMain() { snes_program_module_register(&g_game_main_module); }
};
const RegisterMain s_register_main;

}  // namespace
