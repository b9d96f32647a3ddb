// The game's dispatch table: one entry per translated guest entry address,
// sorted by address, variants by (m << 1) | x.
#include "game/game_routines.h"

const DispatchEntry g_dispatch_table[] = {
    {0xC01586, {nullptr, nullptr, nullptr, bank_C0_1586_M1X1}, 0},
    {0xC01606, {nullptr, nullptr, nullptr, bank_C0_1606_M1X1}, 0},
    {0xC01631, {nullptr, nullptr, nullptr, bank_C0_1631_M1X1}, 0},
    {0xC01C9C, {nullptr, nullptr, nullptr, bank_C0_1C9C_M1X1}, 0},
    {0xC01CF7, {nullptr, nullptr, nullptr, bank_C0_1CF7_M1X1}, 0},
    {0xC01D99, {nullptr, bank_C0_1D99_M0X1, nullptr, nullptr}, 0},
    {0xC01E6D, {nullptr, nullptr, nullptr, bank_C0_1E6D_M1X1}, 0},
    {0xC01E8F, {nullptr, nullptr, nullptr, bank_C0_1E8F_M1X1}, 0},
    {0xC01EDE, {nullptr, nullptr, nullptr, bank_C0_1EDE_M1X1}, 0},
    {0xC01F04, {nullptr, nullptr, nullptr, bank_C0_1F04_M1X1}, 0},
    {0xC01F0A, {nullptr, bank_C0_1F0A_M0X1, nullptr, bank_C0_1F0A_M1X1}, 0},
    {0xC01F30, {nullptr, nullptr, nullptr, bank_C0_1F30_M1X1}, 0},
    {0xC02B70, {nullptr, nullptr, nullptr, bank_C0_2B70_M1X1}, 0},
    {0xC02B80, {nullptr, nullptr, nullptr, bank_C0_2B80_M1X1}, 0},
    {0xC02BA8, {kVariantsC0_2BA8[0], kVariantsC0_2BA8[1], kVariantsC0_2BA8[2], kVariantsC0_2BA8[3]}, 0},
    {0xC02C5A, {kVariantsC0_2C5A[0], kVariantsC0_2C5A[1], kVariantsC0_2C5A[2], kVariantsC0_2C5A[3]}, 0},
    {0xC02C8B, {kVariantsC0_2C8B[0], kVariantsC0_2C8B[1], kVariantsC0_2C8B[2], kVariantsC0_2C8B[3]}, 0},
    {0xC02CC0, {kVariantsC0_2CC0[0], kVariantsC0_2CC0[1], kVariantsC0_2CC0[2], kVariantsC0_2CC0[3]}, 0},
    {0xC10000, {nullptr, nullptr, nullptr, bank_C1_0000_M1X1}, 0},
    {0xC1001D, {nullptr, nullptr, nullptr, bank_C1_001D_M1X1}, 0},
    {0xC1005E, {bank_C1_005E_M0X0, nullptr, nullptr, bank_C1_005E_M1X1}, 0},
    {0xC100FE, {nullptr, nullptr, nullptr, bank_C1_00FE_M1X1}, 0},
    {0xC1011F, {nullptr, nullptr, bank_C1_011F_M1X0, bank_C1_011F_M1X1}, 0},
    {0xC10166, {nullptr, nullptr, nullptr, bank_C1_0166_M1X1}, 0},
    {0xC101A4, {nullptr, nullptr, nullptr, bank_C1_01A4_M1X1}, 0},
    {0xC101AB, {bank_C1_01AB_M0X0, nullptr, nullptr, nullptr}, 0},
    {0xC101D3, {bank_C1_01D3_M0X0, bank_C1_01D3_M0X1, bank_C1_01D3_M1X0, bank_C1_01D3_M1X1}, 0},
    {0xC101ED, {nullptr, nullptr, nullptr, bank_C1_01ED_M1X1}, 0},
    {0xC10206, {nullptr, nullptr, nullptr, bank_C1_0206_M1X1}, 0},
    {0xC10225, {nullptr, nullptr, nullptr, bank_C1_0225_M1X1}, 0},
    {0xC1023F, {nullptr, nullptr, nullptr, bank_C1_023F_M1X1}, 0},
    {0xC10253, {nullptr, nullptr, nullptr, bank_C1_0253_M1X1}, 0},
    {0xC10263, {nullptr, nullptr, nullptr, bank_C1_0263_M1X1}, 0},
    {0xC10788, {nullptr, nullptr, nullptr, bank_C1_0788_M1X1}, 0},
    {0xC107A8, {nullptr, nullptr, bank_C1_07A8_M1X0, nullptr}, 0},
    {0xC107B5, {kVariantsC1_07B5[0], kVariantsC1_07B5[1], kVariantsC1_07B5[2], kVariantsC1_07B5[3]}, 0},
    {0xC107F4, {nullptr, nullptr, nullptr, bank_C1_07F4_M1X1}, 0},
    {0xC1080D, {nullptr, nullptr, nullptr, bank_C1_080D_M1X1}, 0},
    {0xC10826, {bank_C1_0826_M0X0, nullptr, bank_C1_0826_M1X0, bank_C1_0826_M1X1}, 0},
    {0xC1083F, {nullptr, bank_C1_083F_M0X1, nullptr, bank_C1_083F_M1X1}, 0},
    {0xC1084E, {bank_C1_084E_M0X0, nullptr, bank_C1_084E_M1X0, bank_C1_084E_M1X1}, 0},
    {0xC10859, {nullptr, nullptr, nullptr, bank_C1_0859_M1X1}, 0},
    {0xC10891, {nullptr, nullptr, nullptr, bank_C1_0891_M1X1}, 0},
};
const uint32_t g_dispatch_table_count = sizeof g_dispatch_table / sizeof g_dispatch_table[0];

// No routine of the game runs from work RAM.
const RamRoutineGuard g_ram_routine_guards[] = {{kRamRoutineGuardEnd, 0, 0}};
const uint32_t g_ram_routine_guard_count = 1;
