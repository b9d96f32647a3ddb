#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"

namespace {

constexpr uint8_t M0X0 = 1 << 0, M0X1 = 1 << 1, M1X0 = 1 << 2, M1X1 = 1 << 3, ALL = 0xF;

struct IndexEntry {
  uint32_t addr;
  uint8_t variants;  // bit (m << 1) | x
};

class GameDispatch : public GameFixture {};

TEST_F(GameDispatch, ServicesOfTheHitDetectionAndObjectLoopArePresent) {
  // Every variant of the kernel and object services these routines call.
  constexpr IndexEntry kServices[] = {
      {0xC01606, M1X1}, {0xC01631, M1X1}, {0xC01CF7, M1X1}, {0xC01E8F, M1X1}, {0xC01F0A, M0X1 | M1X1},
      {0xC01F30, M1X1}, {0xC02B70, M1X1}, {0xC02B80, M1X1}, {0xC758BD, M1X1}, {0xC75D2D, M1X1},
      {0xC100FE, M1X1}, {0xC1011F, M1X0 | M1X1}, {0xC101D3, ALL}, {0xC1023F, M1X1}, {0xC102B4, M1X1},
      {0xC106E6, M1X1}, {0xC107B5, M0X0 | M1X0 | M1X1}, {0xC107F4, M1X1}, {0xC10826, M0X0 | M1X0 | M1X1},
      {0xC1083F, M0X1 | M1X1}, {0xC1084E, M0X0 | M1X0 | M1X1}, {0xC10891, M1X1},
  };
  for (const IndexEntry &service : kServices) {
    const DispatchEntry *found = nullptr;
    for (uint32_t i = 0; i < g_dispatch_table_count; ++i)
      if (g_dispatch_table[i].addr == service.addr) found = &g_dispatch_table[i];
    ASSERT_NE(found, nullptr) << std::hex << service.addr;
    for (int v = 0; v < 4; ++v) {
      if ((service.variants >> v) & 1) {
        EXPECT_NE(found->variant[v], nullptr) << std::hex << service.addr << " variant " << v;
      }
    }
  }
}

// The runtime, kernel, object, hit-detection and update-loop services that
// subsystems 8 and 9 call, with the variants their callers name.
TEST_F(GameDispatch, ServicesOfThePlayersRoutinesArePresent) {
  constexpr IndexEntry kServices[] = {
      {0xC01606, M1X1}, {0xC01631, M1X1}, {0xC01CF7, M1X1}, {0xC01E6D, M1X1}, {0xC01E8F, M1X1},
      {0xC01F0A, M0X1 | M1X1}, {0xC023DB, M1X1}, {0xC063F7, M1X1}, {0xC063FD, M1X1}, {0xC06DF3, M1X1},
      {0xC06F83, M1X1}, {0xC1005E, M0X0 | M1X1}, {0xC100FE, M1X1}, {0xC1011F, M1X0 | M1X1}, {0xC101AB, M0X0},
      {0xC101D3, ALL}, {0xC101ED, M1X1}, {0xC10225, M1X1}, {0xC1023F, M1X1}, {0xC10263, M1X1},
      {0xC102B4, M1X1}, {0xC106E6, M1X1}, {0xC106FD, M0X1 | M1X1}, {0xC1070D, M1X1},
      {0xC107B5, M0X0 | M1X0 | M1X1}, {0xC10826, M0X0 | M1X0 | M1X1}, {0xC1083F, M0X1 | M1X1},
      {0xC1084E, M0X0 | M1X0 | M1X1}, {0xC2EEDF, M1X1}, {0xC2F08D, M1X1}, {0xC2F12C, M1X1},
      {0xC2F13A, M0X0 | M0X1}, {0xC2F292, M1X1}, {0xC2F367, M1X1}, {0xC2F3B1, M1X1}, {0xC20000, M1X1},
      {0xC20235, M1X1}, {0xC202C2, M1X1}, {0xC202DA, M0X1 | M1X1}, {0xC203DC, M1X1}, {0xC203E6, M1X1},
  };
  for (const IndexEntry &service : kServices) {
    const DispatchEntry *row = nullptr;
    for (uint32_t i = 0; i < g_dispatch_table_count; ++i)
      if (g_dispatch_table[i].addr == service.addr) row = &g_dispatch_table[i];
    ASSERT_NE(row, nullptr) << std::hex << service.addr;
    for (int v = 0; v < 4; ++v) {
      if ((service.variants >> v) & 1) {
        EXPECT_NE(row->variant[v], nullptr) << std::hex << service.addr << " variant " << v;
      }
    }
  }
}

TEST_F(GameDispatch, AliasRunsTheVariantOfTheLiveWidthsAndAbortsOnALeak) {
  set_widths(1, 1);
  EXPECT_EQ(call_long(bank_C1_07B5), 0u);
  EXPECT_EQ(g_cpu.X, pool::kSmall);
  EXPECT_DEATH(
      {
        set_widths(1, 1);
        g_cpu.master_clock = 100;
        arm_deadline(1);
        call_long(bank_C1_07B5);
      },
      "\\[recomp\\] non-local-return SKIP_1073741824 leaked past void alias bank_C1_07B5");
}

}  // namespace
