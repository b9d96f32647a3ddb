// Puts the translated-call state back at rest around each test: the recomp
// stack and tail hand-over, the bridge's deadline and nesting state, the
// resume address, the bridge bus and the guest state over a zeroed work RAM.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_hw.h"
#include "runtime/recomp_stack.h"

class RecompStateFixture : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override { reset_all(); }

  static void reset_all() {
    RecompStackReset();
    cpu_unresolved_abandon_reset();
    g_interp_bridge_lle = InterpBridgeLleState{};
    interp_bridge_bus_reset();
    std::memset(g_ram, 0, sizeof g_ram);
    cpu_state_init(&g_cpu, g_ram);
    g_memsel = 0;
  }

  // A translated frame as its variant entry pushes it: S and hrv as given.
  static void push_frame(const char *name, uint16_t entry_s, uint8_t hrv = 2) {
    g_cpu.S = entry_s;
    g_cpu.host_return_valid = hrv;
    RecompStackPush(name);
  }

  // Makes the scheduler run own a bounce into translated code that began at
  // recomp depth base, so the deadline test may fire.
  static void own_bounce(int32_t base = 0) {
    g_interp_bridge_lle.lle_sched_depth = 1;
    g_interp_bridge_lle.interp_bridge_depth = 1;
    g_interp_bridge_lle.interp_bounce_owner_depth = 1;
    g_interp_bridge_lle.interp_bounce_recomp_base = base;
  }
};
