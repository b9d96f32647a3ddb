// Checks the run core makes before each instruction: they end runs that would
// otherwise spin (waiting for an interrupt, for vertical blank, for a flag or
// for controller input) and replace two of the game's polling loops by direct
// clock arithmetic. The run core performs the stops they ask for.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"
#include "runtime/interp816.h"

// The idle loop of the game: LDA $D9 / BEQ back, waiting for its interrupt handler.
constexpr uint32_t kIdleLoopLda = 0xC084B2;
constexpr uint32_t kIdleLoopBeq = 0xC084B4;
constexpr uint32_t kIdleLoopExit = 0xC084B5;

enum class InterpIdleLoop : uint8_t {
  kNotHere,   // preconditions not met: interpret as usual
  kStop,      // stop at the instance's PC with the site given
  kStepDone,  // the loop was left (or its bound reached): the step is over
};

// The idle-loop fast path of an until-quiescent run with I clear. Runs the
// loop by clock arithmetic until the interrupt flag, the deadline or the loop's
// exit; never longer than max_iterations LDA/BEQ pairs nor one frame of master
// clocks, so a missing interrupt cannot hang it.
InterpIdleLoop interp_idle_loop_fast_path(Interp816 *in, CpuState *cpu, uint64_t max_iterations, uint8_t *stop_site);
// Forgets whether the loop's bytes were found as expected.
void interp_idle_loop_reset();

// The vblank fast-forward of an until-quiescent run with I clear and no
// deadline: at one of the game's $4212 polling loops, moves the master clock
// to where the loop would leave in whole iterations.
void interp_vblank_fast_forward(const Interp816 *in, CpuState *cpu);

// One state of the guest as the quiescence check compares it. Laid out without
// implicit padding so that states compare as bytes.
struct InterpGuestState {
  uint16_t a, x, y, s, d;
  uint8_t db, pb;
  uint8_t c, z, v, n, i, dflag, m, xflag, e;
  uint8_t pad[3];
  uint64_t write_epoch;
  uint64_t read_epoch;  // continuous-read or volatile-read epoch
};
static_assert(sizeof(InterpGuestState) == 40);

constexpr int kQuiescenceRingSize = 64;
struct InterpQuiescenceRing {
  uint32_t pc[kQuiescenceRingSize];
  uint32_t step[kQuiescenceRingSize];
  uint32_t repeat[kQuiescenceRingSize];
  InterpGuestState state[kQuiescenceRingSize];
};

// True when the current state was seen twice before within 256 steps (the
// third sighting); otherwise the state is remembered at step.
bool interp_quiescence_check(InterpQuiescenceRing *ring, const Interp816 *in, uint32_t step);

constexpr int kPollCacheSize = 4;
struct InterpPollCache {
  uint32_t pc[kPollCacheSize];
  uint32_t step[kPollCacheSize];
  uint8_t used[kPollCacheSize];
  InterpGuestState state[kPollCacheSize];
  int next;
};

// The poll gate of scheduler-loop runs (and nested runs under one): true with
// the resume address and site when the guest polls without progress
// ("stable_poll") or waits for the controller ("joypad_wait").
bool interp_poll_gate(InterpPollCache *cache, const Interp816 *in, CpuState *cpu, uint32_t prev_pc, uint32_t step,
                      uint32_t *resume_pc, uint8_t *site);

struct InterpStopSwitches {
  bool no_idle_loop;  // TARVIX_NO_D9FF
  bool no_vblank_ff;  // TARVIX_NO_VBLANK_FF
  bool no_pollgate;   // TARVIX_NO_POLLGATE
  bool vff_log;       // TARVIX_VFF_LOG
  bool yield_diag;    // TARVIX_YIELD_DIAG
};
const InterpStopSwitches &interp_stop_switches();
// Re-reads the switches on next use and forgets the idle loop's byte check.
void interp_stops_reset();
