// The run core's diagnostic switches (TARVIX_INTERP_DTRACE, _PCTRACE,
// TARVIX_XCE_TRACE, TARVIX_C2WATCH, TARVIX_CYC_WATCH, TARVIX_IBRWATCH,
// TARVIX_YIELD_STACK_DIAG and the COP and low-execution reports of
// TARVIX_INTERP_TRACE): read once, and looked at by the run core only when
// one of them is on.
#pragma once

#include <cstdint>

#include "runtime/interp816.h"

struct InterpRunDiag {
  bool any;
  bool dtrace;
  long pctrace;  // every n steps; 0 off
  bool xce;
  bool c2watch;
  bool cyc;
  unsigned long cyc_first, cyc_last;
  bool ibr;
  unsigned long ibr_first, ibr_last;
  long ibr_frame;  // -1: any frame
  bool yield_stack;
  bool trace;  // TARVIX_INTERP_TRACE: COP and low-execution reports
};
const InterpRunDiag &interp_run_diag();
void interp_run_diag_reset();

// What an instruction looked like before it ran.
struct InterpStepDiag {
  uint32_t pc;
  uint8_t opcode;
  uint32_t step;
  uint16_t d, s;
  uint64_t master;
  uint32_t prev_pc;
  uint8_t prev_opcode;
};

// Before and after one instruction; recent is the run's step ring (null
// without TARVIX_INTERP_TRACE) and steps the run's count so far.
void interp_run_diag_before(const InterpStepDiag &step, const Interp816 &in);
void interp_run_diag_after(const InterpStepDiag &step, const Interp816 &in, int cycles, uint32_t bus_cycles,
                           uint64_t bus_master, uint64_t master_now);

// TARVIX_IBRWATCH: whether a run entered at pc24 is watched.
bool interp_run_diag_watched(uint32_t pc24);
