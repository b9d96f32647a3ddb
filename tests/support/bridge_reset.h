// Puts every piece of interpreter-bridge state back as a fresh process has it:
// the recomp stack, the bridge bus and run core, stop detection, the target
// lists and the coverage capture. Fixtures that run guest code call it.
#pragma once

#include "runtime/interp816.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_diag.h"
#include "runtime/interp_bridge_run.h"
#include "runtime/interp_bridge_stops.h"
#include "runtime/recomp_stack.h"
#include "runtime/tier2_capture.h"

inline void reset_interpreter_bridge() {
  RecompStackReset();
  cpu_unresolved_abandon_reset();
  g_interp_bridge_lle = InterpBridgeLleState{};
  interp_bridge_bus_reset();
  interp_bridge_run_reset();
  interp_run_core_reset();
  interp_stops_reset();
  interp_idle_loop_reset();
  interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
  interp_bridge_set_scheduler_aot_policy(-1);
  interp_file_targets_reset();
  tier2_capture_reset();
  interp816_brk_reports_reset();
}
