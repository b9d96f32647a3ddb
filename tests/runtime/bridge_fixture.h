// The console with the interpreter-bridge test cartridge (tests/carts/
// bridge_run.s, or another one a test loads) loaded, the hand-written
// translated test program selected, and every module-level state of the
// bridge, the scheduler and the translated-call protocol put back at rest
// around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/apu_bridge.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_diag.h"
#include "runtime/interp_bridge_run.h"
#include "runtime/interp_bridge_stops.h"
#include "runtime/program_module.h"
#include "runtime/recomp_stack.h"
#include "runtime/tier2_capture.h"
#include "support/bridge_reset.h"
#include "support/recomp_test_module.h"
#include "tests/console/snes_fixture.h"

class BridgeFixture : public SnesFixture {
 protected:
  void SetUp() override {
    SnesFixture::SetUp();
    reset_bridge();
    load_test_cart("bridge_run.sfc");
    recomp_test_module_select();
    // Native mode, 8-bit registers, interrupts enabled.
    g_cpu.e = 0;
    g_cpu.m = 1;
    g_cpu.x = 1;
    g_cpu.i = 0;
    g_cpu.P = cpu_mirrors_to_p(&g_cpu);
    g_cpu.S = 0x01FF;
    g_cpu.PB = 0xC0;
  }

  void TearDown() override {
    reset_bridge();
    snes_program_module_select(nullptr);
    SnesFixture::TearDown();
  }

  // One of the assembled test cartridges, handed to the guest bus.
  void load_test_cart(const char *name) {
    SnesFixture::load_test_cart(name);
    g_rom = snes->cart->rom;
  }

  static void reset_bridge() {
    reset_interpreter_bridge();
    g_interp_apu_driving = 0;
    g_interrupt_context_depth = 0;
    g_interp_edges_n = 0;
    g_itrace_recent_n = 0;
    g_resume_ring_n = 0;
  }

  // Reads the run settings again with one variable set (or unset for null).
  static void with_env(const char *name, const char *value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
    interp_bridge_run_reset();
  }

  static uint32_t resume_pc() { return interp_bridge_lle_resume_pc(); }
  static uint8_t last_resume_site() { return g_resume_ring[(g_resume_ring_n - 1) & (kResumeRingSize - 1)].site; }
};
