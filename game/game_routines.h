// Variant entries and flag-dispatching aliases of the translated game
// routines. A variant is named after the guest bank, address and the m and x
// flags it is entered with; the alias under the plain name picks the variant
// by the live flags.
#pragma once

#include "runtime/program_module.h"

// ---- bank $00: vector stubs ----
uint32_t I_IRQ_M0X0(CpuState *cpu);
uint32_t I_IRQ_M0X1(CpuState *cpu);
uint32_t I_IRQ_M1X0(CpuState *cpu);
uint32_t I_IRQ_M1X1(CpuState *cpu);
uint32_t I_IRQ(CpuState *cpu);
uint32_t I_NMI_M0X0(CpuState *cpu);
uint32_t I_NMI_M0X1(CpuState *cpu);
uint32_t I_NMI_M1X0(CpuState *cpu);
uint32_t I_NMI_M1X1(CpuState *cpu);
uint32_t I_NMI(CpuState *cpu);
uint32_t I_RESET_M1X1(CpuState *cpu);
uint32_t I_RESET(CpuState *cpu);

// ---- bank $C0: reset routine, task scheduler and task queueing ----
uint32_t bank_C0_0000_M1X1(CpuState *cpu);
uint32_t bank_C0_0000(CpuState *cpu);
uint32_t bank_C0_0159_M0X0(CpuState *cpu);
uint32_t bank_C0_0159_M0X1(CpuState *cpu);
uint32_t bank_C0_0159(CpuState *cpu);
uint32_t bank_C0_127E_M1X1(CpuState *cpu);
uint32_t bank_C0_127E(CpuState *cpu);

// ---- bank $C0: interrupt handlers ----
uint32_t bank_C0_01AB_M0X0(CpuState *cpu);
uint32_t bank_C0_01AB_M0X1(CpuState *cpu);
uint32_t bank_C0_01AB_M1X0(CpuState *cpu);
uint32_t bank_C0_01AB_M1X1(CpuState *cpu);
uint32_t bank_C0_01AB(CpuState *cpu);
uint32_t bank_C0_04E1_M0X0(CpuState *cpu);
uint32_t bank_C0_04E1_M0X1(CpuState *cpu);
uint32_t bank_C0_04E1_M1X0(CpuState *cpu);
uint32_t bank_C0_04E1_M1X1(CpuState *cpu);
uint32_t bank_C0_04E1(CpuState *cpu);

// ---- bank $C0: PPU set-up, palette loader and timed effect ----
uint32_t bank_C0_1C2B_M1X1(CpuState *cpu);
uint32_t bank_C0_1C2B(CpuState *cpu);
uint32_t bank_C0_1C4F_M1X1(CpuState *cpu);
uint32_t bank_C0_1C4F(CpuState *cpu);
uint32_t bank_C0_23DB_M1X1(CpuState *cpu);
uint32_t bank_C0_23DB(CpuState *cpu);
uint32_t bank_C0_63F7_M1X1(CpuState *cpu);
uint32_t bank_C0_63F7(CpuState *cpu);
uint32_t bank_C0_63FD_M1X1(CpuState *cpu);
uint32_t bank_C0_63FD(CpuState *cpu);

// ---- bank $C0: trigger and tile-animation actors ----
uint32_t bank_C0_6DF3_M1X1(CpuState *cpu);
uint32_t bank_C0_6DF3(CpuState *cpu);
uint32_t bank_C0_6F83_M1X1(CpuState *cpu);
uint32_t bank_C0_6F83(CpuState *cpu);

// ---- bank $C0: sound command queue ----
uint32_t bank_C0_1586_M1X1(CpuState *cpu);
uint32_t bank_C0_1586(CpuState *cpu);
uint32_t bank_C0_1606_M1X1(CpuState *cpu);
uint32_t bank_C0_1606(CpuState *cpu);
uint32_t bank_C0_1631_M1X1(CpuState *cpu);
uint32_t bank_C0_1631(CpuState *cpu);

// ---- bank $C0: VRAM transfer queue ----
uint32_t bank_C0_1C9C_M1X1(CpuState *cpu);
uint32_t bank_C0_1C9C(CpuState *cpu);
uint32_t bank_C0_1CF7_M1X1(CpuState *cpu);
uint32_t bank_C0_1CF7(CpuState *cpu);
uint32_t bank_C0_1D99_M0X1(CpuState *cpu);
uint32_t bank_C0_1D99(CpuState *cpu);

// ---- bank $C0: animation and visibility ----
uint32_t bank_C0_1E6D_M1X1(CpuState *cpu);
uint32_t bank_C0_1E6D(CpuState *cpu);
uint32_t bank_C0_1E8F_M1X1(CpuState *cpu);
uint32_t bank_C0_1E8F(CpuState *cpu);
uint32_t bank_C0_1EDE_M1X1(CpuState *cpu);
uint32_t bank_C0_1EDE(CpuState *cpu);
uint32_t bank_C0_1F04_M1X1(CpuState *cpu);
uint32_t bank_C0_1F04(CpuState *cpu);
uint32_t bank_C0_1F0A_M0X1(CpuState *cpu);
uint32_t bank_C0_1F0A_M1X1(CpuState *cpu);
uint32_t bank_C0_1F0A(CpuState *cpu);
uint32_t bank_C0_1F30_M1X1(CpuState *cpu);
uint32_t bank_C0_1F30(CpuState *cpu);

// ---- bank $C0: background maps ----
uint32_t bank_C0_2854_M0X0(CpuState *cpu);
uint32_t bank_C0_2854(CpuState *cpu);
uint32_t bank_C0_2891_M0X0(CpuState *cpu);
uint32_t bank_C0_2891(CpuState *cpu);
uint32_t bank_C0_291C_M0X0(CpuState *cpu);
uint32_t bank_C0_291C(CpuState *cpu);
uint32_t bank_C0_2959_M0X0(CpuState *cpu);
uint32_t bank_C0_2959(CpuState *cpu);
uint32_t bank_C0_2A32_M0X0(CpuState *cpu);
uint32_t bank_C0_2A32(CpuState *cpu);
uint32_t bank_C0_2B70_M1X1(CpuState *cpu);
uint32_t bank_C0_2B70(CpuState *cpu);
uint32_t bank_C0_2B80_M1X1(CpuState *cpu);
uint32_t bank_C0_2B80(CpuState *cpu);
uint32_t bank_C0_2BA8_M0X0(CpuState *cpu);
uint32_t bank_C0_2BA8(CpuState *cpu);
uint32_t bank_C0_2C5A_M0X0(CpuState *cpu);
uint32_t bank_C0_2C5A(CpuState *cpu);
uint32_t bank_C0_2C8B_M0X0(CpuState *cpu);
uint32_t bank_C0_2C8B(CpuState *cpu);
uint32_t bank_C0_2CC0_M0X0(CpuState *cpu);
uint32_t bank_C0_2CC0(CpuState *cpu);
uint32_t bank_C0_2CF2_M0X0(CpuState *cpu);
uint32_t bank_C0_2CF2(CpuState *cpu);

// ---- bank $C1: random generator, screen test, input query, cycle step ----
uint32_t bank_C1_0000_M1X1(CpuState *cpu);
uint32_t bank_C1_0000(CpuState *cpu);
uint32_t bank_C1_00FE_M1X1(CpuState *cpu);
uint32_t bank_C1_00FE(CpuState *cpu);
uint32_t bank_C1_01D3_M0X0(CpuState *cpu);
uint32_t bank_C1_01D3_M0X1(CpuState *cpu);
uint32_t bank_C1_01D3_M1X0(CpuState *cpu);
uint32_t bank_C1_01D3_M1X1(CpuState *cpu);
uint32_t bank_C1_01D3(CpuState *cpu);
uint32_t bank_C1_0788_M1X1(CpuState *cpu);
uint32_t bank_C1_0788(CpuState *cpu);

// ---- bank $C1: movers ----
uint32_t bank_C1_01ED_M1X1(CpuState *cpu);
uint32_t bank_C1_01ED(CpuState *cpu);
uint32_t bank_C1_0206_M1X1(CpuState *cpu);
uint32_t bank_C1_0206(CpuState *cpu);
uint32_t bank_C1_0225_M1X1(CpuState *cpu);
uint32_t bank_C1_0225(CpuState *cpu);
uint32_t bank_C1_023F_M1X1(CpuState *cpu);
uint32_t bank_C1_023F(CpuState *cpu);
uint32_t bank_C1_0253_M1X1(CpuState *cpu);
uint32_t bank_C1_0253(CpuState *cpu);
uint32_t bank_C1_0263_M1X1(CpuState *cpu);
uint32_t bank_C1_0263(CpuState *cpu);

// ---- bank $C1: object pools ----
uint32_t bank_C1_07A8_M1X0(CpuState *cpu);
uint32_t bank_C1_07A8(CpuState *cpu);
uint32_t bank_C1_07B5_M0X0(CpuState *cpu);
uint32_t bank_C1_07B5_M1X0(CpuState *cpu);
uint32_t bank_C1_07B5_M1X1(CpuState *cpu);
uint32_t bank_C1_07B5(CpuState *cpu);
uint32_t bank_C1_07F4_M1X1(CpuState *cpu);
uint32_t bank_C1_07F4(CpuState *cpu);
uint32_t bank_C1_080D_M1X1(CpuState *cpu);
uint32_t bank_C1_080D(CpuState *cpu);
uint32_t bank_C1_0826_M0X0(CpuState *cpu);
uint32_t bank_C1_0826_M1X0(CpuState *cpu);
uint32_t bank_C1_0826_M1X1(CpuState *cpu);
uint32_t bank_C1_0826(CpuState *cpu);
uint32_t bank_C1_083F_M0X1(CpuState *cpu);
uint32_t bank_C1_083F_M1X1(CpuState *cpu);
uint32_t bank_C1_083F(CpuState *cpu);
uint32_t bank_C1_084E_M0X0(CpuState *cpu);
uint32_t bank_C1_084E_M1X0(CpuState *cpu);
uint32_t bank_C1_084E_M1X1(CpuState *cpu);
uint32_t bank_C1_084E(CpuState *cpu);

// ---- bank $C1: child spawners ----
uint32_t bank_C1_011F_M1X0(CpuState *cpu);
uint32_t bank_C1_011F_M1X1(CpuState *cpu);
uint32_t bank_C1_011F(CpuState *cpu);
uint32_t bank_C1_0166_M1X1(CpuState *cpu);
uint32_t bank_C1_0166(CpuState *cpu);
uint32_t bank_C1_01A4_M1X1(CpuState *cpu);
uint32_t bank_C1_01A4(CpuState *cpu);
uint32_t bank_C1_01AB_M0X0(CpuState *cpu);
uint32_t bank_C1_01AB(CpuState *cpu);

// ---- bank $C1: shared sprite slots and same-type lists ----
uint32_t bank_C1_001D_M1X1(CpuState *cpu);
uint32_t bank_C1_001D(CpuState *cpu);
uint32_t bank_C1_005E_M0X0(CpuState *cpu);
uint32_t bank_C1_005E_M1X1(CpuState *cpu);
uint32_t bank_C1_005E(CpuState *cpu);
uint32_t bank_C1_0859_M1X1(CpuState *cpu);
uint32_t bank_C1_0859(CpuState *cpu);
uint32_t bank_C1_0891_M1X1(CpuState *cpu);
uint32_t bank_C1_0891(CpuState *cpu);

// ---- bank $C2: long entry of the body-overlap test ----
uint32_t bank_C2_F8AE_M1X1(CpuState *cpu);
uint32_t bank_C2_F8AE(CpuState *cpu);

// ---- bank $C7: pickup actor, condition test and display object ----
uint32_t bank_C7_58BD_M1X1(CpuState *cpu);
uint32_t bank_C7_58BD(CpuState *cpu);
uint32_t bank_C7_5D2D_M1X1(CpuState *cpu);
uint32_t bank_C7_5D2D(CpuState *cpu);
uint32_t bank_C7_5F11_M1X1(CpuState *cpu);
uint32_t bank_C7_5F11(CpuState *cpu);
uint32_t bank_C7_5F3A_M1X1(CpuState *cpu);
uint32_t bank_C7_5F3A(CpuState *cpu);

// Variant tables, by (m << 1) | x, of routines that translated code calls.
inline constexpr RecompFunc kVariantsC0_01AB[4] = {bank_C0_01AB_M0X0, bank_C0_01AB_M0X1, bank_C0_01AB_M1X0,
                                                    bank_C0_01AB_M1X1};
inline constexpr RecompFunc kVariantsC0_04E1[4] = {bank_C0_04E1_M0X0, bank_C0_04E1_M0X1, bank_C0_04E1_M1X0,
                                                    bank_C0_04E1_M1X1};
inline constexpr RecompFunc kVariantsC0_2854[4] = {bank_C0_2854_M0X0, nullptr, nullptr, nullptr};
inline constexpr RecompFunc kVariantsC0_2891[4] = {bank_C0_2891_M0X0, nullptr, nullptr, nullptr};
inline constexpr RecompFunc kVariantsC0_291C[4] = {bank_C0_291C_M0X0, nullptr, nullptr, nullptr};
inline constexpr RecompFunc kVariantsC0_2959[4] = {bank_C0_2959_M0X0, nullptr, nullptr, nullptr};
inline constexpr RecompFunc kVariantsC0_2A32[4] = {bank_C0_2A32_M0X0, nullptr, nullptr, nullptr};
inline constexpr RecompFunc kVariantsC0_2BA8[4] = {bank_C0_2BA8_M0X0, nullptr, nullptr, nullptr};
inline constexpr RecompFunc kVariantsC0_2C5A[4] = {bank_C0_2C5A_M0X0, nullptr, nullptr, nullptr};
inline constexpr RecompFunc kVariantsC0_2C8B[4] = {bank_C0_2C8B_M0X0, nullptr, nullptr, nullptr};
inline constexpr RecompFunc kVariantsC0_2CC0[4] = {bank_C0_2CC0_M0X0, nullptr, nullptr, nullptr};
inline constexpr RecompFunc kVariantsC0_2CF2[4] = {bank_C0_2CF2_M0X0, nullptr, nullptr, nullptr};
inline constexpr RecompFunc kVariantsC1_07B5[4] = {bank_C1_07B5_M0X0, nullptr, bank_C1_07B5_M1X0, bank_C1_07B5_M1X1};

// The game's dispatch table is g_dispatch_table (program_module.h); its module:
extern const ProgramModule g_game_main_module;
