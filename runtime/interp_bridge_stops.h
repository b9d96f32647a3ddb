// Checks the run core makes before each instruction: they end runs that would
// otherwise spin (waiting for an interrupt, for vertical blank, for a flag or
// for controller input) and replace two of the game's polling loops by direct
// clock arithmetic. The run core performs the stops they ask for.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/cpu_state.h"
#include "runtime/interp816.h"
#include "runtime/interp_bridge_deadline.h"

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
// exit. A missing interrupt cannot hang it: once the run's pairs_left LDA/BEQ
// pairs are spent or the master clock reaches clock_bound, the loop is left to
// the interpreter and its step cap.
InterpIdleLoop interp_idle_loop_fast_path(Interp816 *in, CpuState *cpu, uint64_t *pairs_left, uint64_t clock_bound,
                                          uint8_t *stop_site);
// Forgets whether the loop's bytes were found as expected.
void interp_idle_loop_reset();

// The vblank fast-forward of an until-quiescent run with I clear and no
// deadline: at one of the game's $4212 polling loops, moves the master clock
// to where the loop would leave in whole iterations.
void interp_vblank_fast_forward(const Interp816 *in, CpuState *cpu);

// One state of the guest as the quiescence check compares it: the registers
// and flags as three words taken straight from the instance's record (A, X,
// Y, S; D, PB, DB, C, Z, V, N; I, D, x, m, e), so that a state is captured and
// compared in a handful of word operations.
struct InterpGuestState {
  uint64_t registers;
  uint64_t direct_banks_flags;
  uint64_t mode_flags;
  uint64_t write_epoch;
  uint64_t read_epoch;  // continuous-read or volatile-read epoch
};
static_assert(offsetof(Interp816, x) == offsetof(Interp816, a) + 2 && offsetof(Interp816, y) == offsetof(Interp816, a) + 4 &&
              offsetof(Interp816, sp) == offsetof(Interp816, a) + 6);
static_assert(offsetof(Interp816, k) == offsetof(Interp816, dp) + 2 && offsetof(Interp816, db) == offsetof(Interp816, dp) + 3 &&
              offsetof(Interp816, c) == offsetof(Interp816, dp) + 4 && offsetof(Interp816, n) == offsetof(Interp816, dp) + 7);
static_assert(offsetof(Interp816, d) == offsetof(Interp816, i) + 1 && offsetof(Interp816, xf) == offsetof(Interp816, i) + 2 &&
              offsetof(Interp816, mf) == offsetof(Interp816, i) + 3 && offsetof(Interp816, e) == offsetof(Interp816, i) + 4);

// Everything of the instance the quiescence check compares, as three words
// straight from its record: A, X, Y, S; PC, D, PB, DB, C, Z; V, N, I, D, x, m, e.
struct InterpStepState {
  uint64_t words[3];
};
static_assert(offsetof(Interp816, pc) == offsetof(Interp816, a) + 8 && offsetof(Interp816, v) == offsetof(Interp816, a) + 16 &&
              offsetof(Interp816, e) == offsetof(Interp816, a) + 22 && sizeof(Interp816) >= offsetof(Interp816, a) + 24);

// The third word is read whole and its last byte (the next field) masked off:
// a 7-byte copy would be stored in pieces and read back as one word, which the
// processor cannot forward.
inline InterpStepState interp_capture_step_state(const Interp816 *in) {
  const auto *registers = reinterpret_cast<const unsigned char *>(in) + offsetof(Interp816, a);
  InterpStepState s;
  std::memcpy(&s.words[0], registers, 8);
  std::memcpy(&s.words[1], registers + 8, 8);
  std::memcpy(&s.words[2], registers + 16, 8);
  static_assert(std::endian::native == std::endian::little);
  s.words[2] &= 0x00FFFFFFFFFFFFFFull;
  return s;
}

inline bool interp_same_step_state(const InterpStepState &a, const InterpStepState &b) {
  return ((a.words[0] ^ b.words[0]) | (a.words[1] ^ b.words[1]) | (a.words[2] ^ b.words[2])) == 0;
}

constexpr int kQuiescenceRingSize = 64;
struct InterpQuiescenceRing {
  // Epochs only grow, so states with the current pair of epochs were all
  // seen since stable_since: no earlier record can match, and the records
  // need not keep the epochs.
  uint64_t write_epoch;
  uint64_t read_epoch;
  uint32_t stable_since;
  uint32_t step[kQuiescenceRingSize];
  uint32_t repeat[kQuiescenceRingSize];
  InterpStepState state[kQuiescenceRingSize];
};

// True when the current state was seen twice before within 256 steps (the
// third sighting); otherwise the state is remembered at step. Inline: it runs
// before every instruction of an until-quiescent run.
inline bool interp_quiescence_check(InterpQuiescenceRing *ring, const Interp816 *in, uint32_t step) {
  const uint64_t write_epoch = g_interp_bridge_write_epoch;
  const uint64_t read_epoch = g_interp_bridge_bus.interp_continuous_read_epoch;
  if (write_epoch != ring->write_epoch || read_epoch != ring->read_epoch) {
    ring->write_epoch = write_epoch;
    ring->read_epoch = read_epoch;
    ring->stable_since = step;
  }
  const int slot = static_cast<int>(step & (kQuiescenceRingSize - 1));
  // The record of step - k sits in slot (step - k) & 63 until step - k + 64
  // overwrites it; only the steps since the epochs last changed can match.
  const uint32_t span = step - ring->stable_since;
  const uint32_t back = span < kQuiescenceRingSize - 1 ? span : kQuiescenceRingSize - 1;
  int match = -1;
  const InterpStepState current = interp_capture_step_state(in);
  for (uint32_t k = 1; k <= back; ++k) {
    const int i = static_cast<int>((step - k) & (kQuiescenceRingSize - 1));
    if (ring->step[i] != step - k || ring->step[i] == 0) continue;
    if (!interp_same_step_state(ring->state[i], current)) continue;
    if (ring->repeat[i] >= 1) return true;
    match = i;
  }
  ring->step[slot] = step;
  ring->repeat[slot] = match >= 0 ? ring->repeat[match] + 1 : 0;
  ring->state[slot] = current;
  return false;
}

inline InterpGuestState interp_capture_state(const Interp816 *in, uint64_t write_epoch, uint64_t read_epoch) {
  const auto *record = reinterpret_cast<const unsigned char *>(in);
  InterpGuestState s{};
  std::memcpy(&s.registers, record + offsetof(Interp816, a), 8);
  std::memcpy(&s.direct_banks_flags, record + offsetof(Interp816, dp), 8);
  std::memcpy(&s.mode_flags, record + offsetof(Interp816, i), 5);
  s.write_epoch = write_epoch;
  s.read_epoch = read_epoch;
  return s;
}

inline bool interp_same_state(const InterpGuestState &a, const InterpGuestState &b) {
  return ((a.registers ^ b.registers) | (a.direct_banks_flags ^ b.direct_banks_flags) | (a.mode_flags ^ b.mode_flags) |
          (a.write_epoch ^ b.write_epoch) | (a.read_epoch ^ b.read_epoch)) == 0;
}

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
