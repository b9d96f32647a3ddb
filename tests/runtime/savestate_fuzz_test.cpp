// Damaged save states and rollback buffers of the frame test cartridge, made
// by a seeded generator or from a table of damaged fields: each is either
// refused with the machine exactly as it was, or loads; either way the
// machine then runs two frames in normal time. The sanitizer build turns any
// stray index on the way into a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/le_bytes.h"
#include "console/apu.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/execution_residue.h"
#include "runtime/recomp_hw.h"
#include "tests/runtime/frame_fixture.h"

namespace {

constexpr int kMutantsPerKind = 100;
// A loaded machine polls a sound port as games do; each poll runs the sound
// unit up to the guest clock. In step with the guest, two frames are 34,176
// sound clocks; a few seconds of sound owed by a damaged schedule the load
// let through may come on top, never a sync budget on every poll.
constexpr int kPortPollsPerFrame = 64;
constexpr int kFramesAfterLoad = 2;
constexpr uint64_t kMaxSoundClocksAfterLoad = 8'000'000;
// A refused load leaves the machine in step: its frames run their own sound
// clocks, with a frame to spare.
constexpr uint64_t kMaxSoundClocksAfterRefusal = (kFramesAfterLoad + 1) * kApuStepsPerFrame;

class SaveStateFuzz : public FrameFixture {
 protected:
  void SetUp() override {
    power_on();
    run_frames(20);
  }
  // The cartridge (the frame test cartridge unless named) just started, no
  // frame run yet.
  void power_on(const std::vector<uint8_t> &rom = test_cart("frame_cart.sfc")) {
    FrameFixture::SetUp();
    rtl_savestate_reset();
    start(&kBeamDriverTitle, rom);
  }
  static void run_frames(int frames) {
    for (int k = 0; k < frames; ++k) RtlRunFrame(uint32_t(k * 0x35 & 0xF0));
  }
  void TearDown() override {
    rtl_savestate_reset();
    FrameFixture::TearDown();
  }

  // Everything a rollback buffer holds: equal bytes, equal machines.
  static std::vector<uint8_t> machine() {
    std::vector<uint8_t> bytes(RtlRollbackSnapshotBound());
    bytes.resize(RtlRollbackSaveToMemory(bytes.data(), bytes.size()));
    return bytes;
  }
  static std::vector<uint8_t> save_state() {
    std::vector<uint8_t> bytes(RtlSaveSnapshotToMemory(nullptr, 0));
    bytes.resize(RtlSaveSnapshotToMemory(bytes.data(), bytes.size()));
    return bytes;
  }

  // A few changes of one kind: bits flipped, a word overwritten, the end cut
  // or extended, bytes removed. Half of them land near the header or in the
  // last 20 KiB, where the residue and the block boundaries lie.
  std::vector<uint8_t> mutant(std::vector<uint8_t> bytes) {
    auto position = [&] {
      const size_t size = bytes.size();
      switch (rng_() % 4) {
        case 0: return size_t(rng_() % std::min<size_t>(size, 256));
        case 1: return size - 1 - size_t(rng_() % std::min<size_t>(size, 20 * 1024));
        default: return size_t(rng_() % size);
      }
    };
    switch (rng_() % 5) {
      case 0:
        for (uint32_t n = 1 + rng_() % 8; n > 0; --n) bytes[position()] ^= uint8_t(1u << (rng_() % 8));
        break;
      case 1: {
        const size_t at = std::min(position(), bytes.size() - 8);
        const uint64_t value = uint64_t(rng_()) << 32 | rng_();
        for (int i = 0; i < 8; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
        break;
      }
      case 2: bytes.resize(position()); break;
      case 3: bytes.resize(bytes.size() + 1 + rng_() % 64, uint8_t(rng_())); break;
      default: {
        const size_t at = position();
        bytes.erase(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), at + 1 + rng_() % 16)));
        break;
      }
    }
    return bytes;
  }

  // Loads one damaged form: refused, it must leave the machine as it was.
  // Either way the machine must then run two frames in normal time, and then
  // the machine of `restore` comes back. True when it loaded.
  bool load_and_run(const std::vector<uint8_t> &bytes, bool (*load)(const uint8_t *, size_t),
                    const std::vector<uint8_t> &restore, const std::string &what) {
    const std::vector<uint8_t> before = machine();
    ::testing::internal::CaptureStdout();
    const bool took = load(bytes.data(), bytes.size());
    ::testing::internal::GetCapturedStdout();
    if (!took) {
      EXPECT_TRUE(machine() == before) << what << " changed the machine when refused";
    }
    const uint64_t steps = g_snes->apu->stepCount;
    const uint32_t frames = snes_frame_counter;
    for (int frame = 0; frame < kFramesAfterLoad; ++frame) {
      for (int read = 0; read < kPortPollsPerFrame; ++read) ReadReg(0x2140);
      RtlRunFrame(0);
    }
    EXPECT_EQ(snes_frame_counter, frames + kFramesAfterLoad) << what;
    EXPECT_LE(g_snes->apu->stepCount - steps, took ? kMaxSoundClocksAfterLoad : kMaxSoundClocksAfterRefusal)
        << what << " left the sound unit chasing a step out of reach";
    EXPECT_TRUE(RtlRollbackLoadFromMemory(restore.data(), restore.size())) << what;
    return took;
  }

  // Loads every mutant through load_and_run. The good machine comes back
  // between mutants (a rollback keeps the buffered sound, so each mutant is
  // compared with the machine just before it).
  void try_mutants(const std::vector<uint8_t> &good, bool (*load)(const uint8_t *, size_t), const char *kind,
                   bool residue_fields = false) {
    const std::vector<uint8_t> start_machine = machine();
    int refused = 0, loaded = 0;
    for (int i = 0; i < kMutantsPerKind && !HasFailure(); ++i) {
      const std::vector<uint8_t> bytes = residue_fields ? residue_mutant(good) : mutant(good);
      if (load_and_run(bytes, load, start_machine, std::string(kind) + " mutant " + std::to_string(i)))
        ++loaded;
      else
        ++refused;
    }
    EXPECT_GT(refused, 0) << kind;
    EXPECT_GT(loaded, 0) << kind;
  }

  // A few bytes of one execution-residue field overwritten, as a whole or in
  // a run of up to nine from a random byte of it: large values, small
  // changes and values just past the field's end all come up.
  std::vector<uint8_t> residue_mutant(std::vector<uint8_t> bytes) {
    struct Field {
      size_t offset, size;
    };
    // CPU image, the sound-port schedule (a queue entry, head, tail, step
    // count, anchors, last guest time and due step, anchored flag), beam
    // clock, pacing, frame counter and flag, bridge state, latches, refresh,
    // picture-unit residue, frame clock (start master, start step, target
    // step, steps).
    static constexpr Field kFields[] = {
        {8, 56},     {64, 16},    {16448, 4},  {16452, 4},  {16456, 8},  {16464, 8},  {16472, 8},
        {16480, 8},  {16488, 8},  {16496, 1},  {16504, 8},  {16512, 32}, {16544, 8},  {16552, 4},
        {16556, 1},  {16560, 64}, {17584, 8},  {17592, 16}, {17608, 1},  {17616, 64}, {18536, 8},
        {18544, 8},  {18552, 8},  {18560, 8},
    };
    const size_t residue = residue_at(bytes);
    const Field &field = kFields[rng_() % std::size(kFields)];
    size_t at = residue + field.offset, count = field.size;
    if (rng_() % 2) {
      at += rng_() % field.size;
      count = 1 + rng_() % 9;
    }
    for (size_t end = std::min(bytes.size(), at + count); at < end; ++at) bytes[at] = uint8_t(rng_());
    return bytes;
  }

  // Where the residue starts in a state or a rollback buffer.
  static size_t residue_at(const std::vector<uint8_t> &bytes) {
    const auto tag = std::search(bytes.begin(), bytes.end(), kResidueTag, kResidueTag + sizeof kResidueTag);
    EXPECT_NE(tag, bytes.end());
    return size_t(tag - bytes.begin());
  }

  std::mt19937 rng_{20261215};
};

constexpr size_t kFrameClockInResidue = 18536;
constexpr size_t kCpuClockInResidue = 8 + 40;
constexpr size_t kBlockClockInResidue = 8 + 48;
constexpr size_t kPaceEstimateInResidue = 16512;
constexpr size_t kLastSyncEstimateInResidue = 16520;
constexpr size_t kLastSyncMasterInResidue = 16528;
constexpr size_t kMainCpuEstimateInResidue = 16544;
// The frame counter (u32) and its frame-time flag (u8) share one 8-byte slot
// whose last three bytes are zero: written whole, as counter | flag << 32.
constexpr size_t kFrameCounterAndFlagInResidue = 16552;

// The sound pacing marks of a residue and the clock and counts they follow.
struct PacingMarks {
  uint64_t cpu_clock, last_sync_master, last_sync_estimate, pace_estimate, main_estimate;
  uint32_t frame_counter;
};

PacingMarks pacing_marks(const std::vector<uint8_t> &bytes, size_t residue) {
  const auto at = [&](size_t field) { return le_get<uint64_t>(&bytes[residue + field]); };
  return {at(kCpuClockInResidue),        at(kLastSyncMasterInResidue),  at(kLastSyncEstimateInResidue),
          at(kPaceEstimateInResidue),    at(kMainCpuEstimateInResidue),
          le_get<uint32_t>(&bytes[residue + kFrameCounterAndFlagInResidue])};
}

constexpr uint64_t counter_and_flag(uint64_t counter, bool frame_time_valid) {
  return counter | uint64_t(frame_time_valid) << 32;
}

// The buffer with its residue's frame clock changed by `damage`.
std::vector<uint8_t> with_frame_clock(std::vector<uint8_t> bytes, size_t residue, void (*damage)(ApuFrameClock &)) {
  ApuFrameClock clock;
  std::memcpy(&clock, &bytes[residue + kFrameClockInResidue], sizeof clock);
  damage(clock);
  std::memcpy(&bytes[residue + kFrameClockInResidue], &clock, sizeof clock);
  return bytes;
}

// States and rollback buffers the program writes at every kind of point of
// a run keep loading: at power-on, after a sound-port read before the first
// frame (the one time the last sync's estimate moves), at frame boundaries,
// after run-ahead threw a frame away, after a reset (the pacing starts over,
// the clocks go on), after a state load and a rollback load, and under
// extended frame timing.
TEST_F(SaveStateFuzz, BuffersTakenAllThroughARunLoad) {
  struct Taken {
    std::string when;
    bool extended;
    std::vector<uint8_t> state, rollback;
  };
  std::vector<Taken> taken;
  const auto take = [&](const std::string &when) {
    taken.push_back({when, rtl_apu_extended_frame_timing(), save_state(), machine()});
  };
  power_on();
  take("power-on");
  cpu_read8(&g_cpu, 0, 0x2140);
  take("a sound-port read before the first frame");
  for (int k = 1; k <= 8; ++k) {
    run_frames(1);
    take("frame " + std::to_string(k));
  }
  const std::vector<uint8_t> before_run_ahead = machine();
  RtlSetSpeculativeFrame(true);
  run_frames(2);
  RtlSetSpeculativeFrame(false);
  ASSERT_TRUE(RtlRollbackLoadFromMemory(before_run_ahead.data(), before_run_ahead.size()));
  take("run-ahead threw two frames away");
  RtlReset(1);
  take("a reset");
  run_frames(3);
  take("3 frames after a reset");
  const auto at = [&](const std::string &when) -> const Taken & {
    return *std::find_if(taken.begin(), taken.end(), [&](const Taken &t) { return t.when == when; });
  };
  const std::vector<uint8_t> state_of_frame_3 = at("frame 3").state;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(state_of_frame_3.data(), state_of_frame_3.size()));
  take("a state load");
  const std::vector<uint8_t> rollback_of_frame_6 = at("frame 6").rollback;
  ASSERT_TRUE(RtlRollbackLoadFromMemory(rollback_of_frame_6.data(), rollback_of_frame_6.size()));
  take("a rollback load");
  RtlEnableExtendedFrameTiming();
  for (int k = 1; k <= 4; ++k) {
    run_frames(1);
    take(std::to_string(k) + " frames under extended timing");
  }

  const std::vector<uint8_t> end_machine = machine();
  for (const Taken &t : taken) {
    g_apu_extended_frame_timing = t.extended;
    EXPECT_TRUE(load_and_run(t.state, RtlLoadSnapshotFromMemory, end_machine, "state after " + t.when));
    EXPECT_TRUE(load_and_run(t.rollback, RtlRollbackLoadFromMemory, end_machine, "rollback after " + t.when));
  }
}

// A guest halted in WAI with no interrupt to wake it runs no instruction,
// so neither its block clock nor its last sound sync moves: both fall frames
// behind the CPU clock, and the machine's buffers still load.
TEST_F(SaveStateFuzz, BuffersOfAGuestHaltedForFramesLoad) {
  power_on(image({0x78, 0x9C, 0x00, 0x42, 0xCB, 0x80, 0xFD}));  // SEI; STZ $4200; WAI; BRA to the WAI
  run_frames(30);
  const uint64_t frames_20 = 20 * uint64_t(kSnesClocksPerFrame);
  ASSERT_GT(g_cpu.master_clock, frames_20);
  ASSERT_LT(g_cpu.block_master_clock, g_cpu.master_clock - frames_20);
  ASSERT_LT(g_apu_last_sync_master, g_cpu.master_clock - frames_20);
  const std::vector<uint8_t> state = save_state(), rollback = machine();
  run_frames(1);
  EXPECT_TRUE(load_and_run(state, RtlLoadSnapshotFromMemory, rollback, "state"));
  EXPECT_TRUE(load_and_run(rollback, RtlRollbackLoadFromMemory, rollback, "rollback"));
}

// Each sound pacing mark of a residue, and its block clock, set ahead of the
// clock or count it was taken from is refused, in states and rollback
// buffers alike, with the machine kept and the reason named; after the
// refusal the next frames run in step. Behind them every value is one a
// running machine can hold (a halted guest, a run that never touched a port
// before its first frame) and loads; so does a main-CPU estimate far on,
// which grows with register traffic, not with time. The frame counter, which
// places every due step of the fixed timing, is refused out of the sound
// unit's reach whether its frame-time flag is set or not: with the flag
// clear it was let through, and the next frames ran a sync budget on every
// poll.
TEST_F(SaveStateFuzz, MarksAheadOfTheClocksTheyFollowAreRefused) {
  power_on();
  cpu_read8(&g_cpu, 0, 0x2140);  // moves the last sync's estimate off zero
  run_frames(20);
  const std::vector<uint8_t> good_state = save_state(), good_rollback = machine();
  const PacingMarks marks = pacing_marks(good_rollback, residue_at(good_rollback));
  ASSERT_LT(marks.last_sync_master, marks.cpu_clock);
  ASSERT_GT(marks.last_sync_estimate, 0u);
  ASSERT_LT(marks.last_sync_estimate, marks.pace_estimate);
  ASSERT_LT(marks.pace_estimate, marks.main_estimate);

  constexpr uint64_t k40 = uint64_t(1) << 40, kFrame = kSnesClocksPerFrame;
  constexpr const char *kBlockAhead = "its block clock lies more than a frame ahead of its CPU clock";
  constexpr const char *kMasterAhead = "its last sound sync lies more than a frame ahead of its CPU clock";
  constexpr const char *kSyncAhead = "its last sound sync lies ahead of its sound-port pace estimate";
  constexpr const char *kPaceAhead = "its sound-port pace estimate lies ahead of its main-CPU estimate";
  constexpr const char *kCounterAhead = "its frame counter lies beyond its sound unit's reach";
  // The port schedule lets due steps lead the sound unit by 2^22 steps, some
  // 245 frames.
  constexpr uint64_t kFramesOutOfReach = 300, kFramesInReach = 200;
  const struct {
    const char *what;
    size_t field;
    uint64_t (*value)(const PacingMarks &);
    const char *refusal;  // null: loads
  } cases[] = {
      {"block clock 2^40 ahead", kBlockClockInResidue, [](const PacingMarks &m) { return m.cpu_clock + k40; },
       kBlockAhead},
      {"block clock a frame and a clock ahead", kBlockClockInResidue,
       [](const PacingMarks &m) { return m.cpu_clock + kFrame + 1; }, kBlockAhead},
      {"block clock a frame ahead", kBlockClockInResidue, [](const PacingMarks &m) { return m.cpu_clock + kFrame; },
       nullptr},
      {"block clock 0, far behind", kBlockClockInResidue, [](const PacingMarks &) { return uint64_t(0); }, nullptr},
      {"last sync master 2^40 ahead", kLastSyncMasterInResidue, [](const PacingMarks &m) { return m.cpu_clock + k40; },
       kMasterAhead},
      {"last sync master at the top of its range", kLastSyncMasterInResidue, [](const PacingMarks &) { return ~uint64_t(0); },
       kMasterAhead},
      {"last sync master a frame and a clock ahead", kLastSyncMasterInResidue,
       [](const PacingMarks &m) { return m.cpu_clock + kFrame + 1; }, kMasterAhead},
      {"last sync master a frame ahead", kLastSyncMasterInResidue,
       [](const PacingMarks &m) { return m.cpu_clock + kFrame; }, nullptr},
      {"last sync master 0, far behind", kLastSyncMasterInResidue, [](const PacingMarks &) { return uint64_t(0); }, nullptr},
      {"last sync estimate 2^40 ahead", kLastSyncEstimateInResidue,
       [](const PacingMarks &m) { return m.pace_estimate + k40; }, kSyncAhead},
      {"last sync estimate one past the pace estimate", kLastSyncEstimateInResidue,
       [](const PacingMarks &m) { return m.pace_estimate + 1; }, kSyncAhead},
      {"last sync estimate at the pace estimate", kLastSyncEstimateInResidue,
       [](const PacingMarks &m) { return m.pace_estimate; }, nullptr},
      {"last sync estimate 0, far behind", kLastSyncEstimateInResidue, [](const PacingMarks &) { return uint64_t(0); },
       nullptr},
      {"pace estimate 2^40 ahead", kPaceEstimateInResidue, [](const PacingMarks &m) { return m.main_estimate + k40; },
       kPaceAhead},
      {"pace estimate one past the main-CPU estimate", kPaceEstimateInResidue,
       [](const PacingMarks &m) { return m.main_estimate + 1; }, kPaceAhead},
      {"pace estimate at the main-CPU estimate", kPaceEstimateInResidue,
       [](const PacingMarks &m) { return m.main_estimate; }, nullptr},
      {"pace estimate one behind its last sync", kPaceEstimateInResidue,
       [](const PacingMarks &m) { return m.last_sync_estimate - 1; }, kSyncAhead},
      {"pace estimate 0, far behind its last sync", kPaceEstimateInResidue, [](const PacingMarks &) { return uint64_t(0); },
       kSyncAhead},
      {"main-CPU estimate one behind the pace estimate", kMainCpuEstimateInResidue,
       [](const PacingMarks &m) { return m.pace_estimate - 1; }, kPaceAhead},
      {"main-CPU estimate 0, far behind", kMainCpuEstimateInResidue, [](const PacingMarks &) { return uint64_t(0); },
       kPaceAhead},
      {"main-CPU estimate 2^40 on", kMainCpuEstimateInResidue,
       [](const PacingMarks &m) { return m.main_estimate + k40; }, nullptr},
      {"frame counter 2^31 on, flag clear", kFrameCounterAndFlagInResidue,
       [](const PacingMarks &m) { return counter_and_flag(m.frame_counter + (1u << 31), false); }, kCounterAhead},
      {"frame counter 2^31 on, flag set", kFrameCounterAndFlagInResidue,
       [](const PacingMarks &m) { return counter_and_flag(m.frame_counter + (1u << 31), true); }, kCounterAhead},
      {"frame counter out of reach, flag clear", kFrameCounterAndFlagInResidue,
       [](const PacingMarks &m) { return counter_and_flag(m.frame_counter + kFramesOutOfReach, false); },
       kCounterAhead},
      {"frame counter in reach, flag clear", kFrameCounterAndFlagInResidue,
       [](const PacingMarks &m) { return counter_and_flag(m.frame_counter + kFramesInReach, false); }, nullptr},
      {"frame counter as saved, flag clear", kFrameCounterAndFlagInResidue,
       [](const PacingMarks &m) { return counter_and_flag(m.frame_counter, false); }, nullptr},
      {"frame counter 0, far behind", kFrameCounterAndFlagInResidue,
       [](const PacingMarks &) { return counter_and_flag(0, true); }, nullptr},
  };
  const std::vector<uint8_t> start_machine = machine();
  for (const auto &c : cases) {
    for (const bool rollback : {false, true}) {
      std::vector<uint8_t> bytes = rollback ? good_rollback : good_state;
      const size_t residue = residue_at(bytes);
      le_put<uint64_t>(&bytes[residue + c.field], c.value(pacing_marks(bytes, residue)));
      const std::string what = std::string(rollback ? "rollback, " : "state, ") + c.what;
      RtlHoldStateRefusals(true);
      const bool loaded =
          load_and_run(bytes, rollback ? RtlRollbackLoadFromMemory : RtlLoadSnapshotFromMemory, start_machine, what);
      const std::string refusal = RtlHeldStateRefusal();
      RtlHoldStateRefusals(false);
      EXPECT_EQ(loaded, c.refusal == nullptr) << what;
      if (c.refusal) {
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << what << ": " << refusal;
      }
    }
  }
}

TEST_F(SaveStateFuzz, DamagedStatesAreRefusedWithTheMachineKeptOrRunOn) {
  try_mutants(save_state(), RtlLoadSnapshotFromMemory, "state");
}

TEST_F(SaveStateFuzz, DamagedRollbackBuffersAreRefusedWithTheMachineKeptOrRunOn) {
  try_mutants(machine(), RtlRollbackLoadFromMemory, "rollback");
}

TEST_F(SaveStateFuzz, DamagedResidueFieldsAreRefusedWithTheMachineKeptOrRunOn) {
  try_mutants(save_state(), RtlLoadSnapshotFromMemory, "state residue", true);
  try_mutants(machine(), RtlRollbackLoadFromMemory, "rollback residue", true);
}

// The desktop program runs extended frame timing: the residue's fields are
// damaged the same way in states and rollback buffers made under it.
TEST_F(SaveStateFuzz, DamagedResidueFieldsUnderExtendedFrameTimingAreRefusedOrRunOn) {
  RtlEnableExtendedFrameTiming();
  for (int k = 0; k < 5; ++k) RtlRunFrame(0);
  try_mutants(save_state(), RtlLoadSnapshotFromMemory, "state residue", true);
  try_mutants(machine(), RtlRollbackLoadFromMemory, "rollback residue", true);
}

// Each damaged form of the frame clock, in states and rollback buffers made
// under either frame timing and loaded under either: refused with the
// machine kept, or run in normal time. A target far past its start is
// refused under both timings. A clock moved whole far ahead of the sound
// unit is harmless under the fixed timing, which takes every frame's steps
// from the frame counter, and refused under extended timing, where it would
// set every later frame's start out of the sound unit's reach.
TEST_F(SaveStateFuzz, DamagedFrameClocksAreRefusedOrRunInNormalTime) {
  enum Outcome { kRefused, kLoads, kEither };
  struct Form {
    const char *what;
    void (*damage)(ApuFrameClock &);
    Outcome fixed, extended;
  };
  constexpr uint64_t k30 = uint64_t(1) << 30, k24 = uint64_t(1) << 24;
  const Form forms[] = {
      {"intact", [](ApuFrameClock &) {}, kLoads, kLoads},
      {"target 2^30 past", [](ApuFrameClock &c) { c.target_step += k30; }, kRefused, kRefused},
      {"target 2^24 past", [](ApuFrameClock &c) { c.target_step += k24; }, kRefused, kRefused},
      {"target a step past", [](ApuFrameClock &c) { c.target_step += 1; }, kRefused, kRefused},
      {"target before the start", [](ApuFrameClock &c) { c.target_step = c.start_step - 1; }, kRefused, kRefused},
      {"steps and target 2^24 further", [](ApuFrameClock &c) { c.steps += k24, c.target_step += k24; }, kRefused,
       kRefused},
      {"steps shorter than a frame", [](ApuFrameClock &c) { c.steps = 100, c.target_step = c.start_step + 100; },
       kRefused, kRefused},
      {"target still at the start, as within a frame", [](ApuFrameClock &c) { c.target_step = c.start_step; }, kLoads,
       kLoads},
      {"whole clock 2^30 on", [](ApuFrameClock &c) { c.start_step += k30, c.target_step += k30; }, kLoads, kRefused},
      {"whole clock 2^24 on", [](ApuFrameClock &c) { c.start_step += k24, c.target_step += k24; }, kLoads, kRefused},
      {"start master 2^40 back", [](ApuFrameClock &c) { c.start_master -= uint64_t(1) << 40; }, kEither, kEither},
  };
  struct Made {
    const char *timing;
    std::vector<uint8_t> state, rollback;
  };
  std::vector<Made> made;
  made.push_back({"fixed", save_state(), machine()});
  RtlEnableExtendedFrameTiming();
  for (int k = 0; k < 5; ++k) RtlRunFrame(0);
  made.push_back({"extended", save_state(), machine()});
  const std::vector<uint8_t> start_machine = machine();

  for (const bool extended : {false, true}) {
    g_apu_extended_frame_timing = extended;
    for (const Made &m : made) {
      for (const Form &form : forms) {
        const Outcome expected = extended ? form.extended : form.fixed;
        for (const bool rollback : {false, true}) {
          const std::vector<uint8_t> &good = rollback ? m.rollback : m.state;
          const std::string what = std::string(rollback ? "rollback" : "state") + " made under " + m.timing +
                                   " timing, " + form.what + ", loaded under " + (extended ? "extended" : "fixed");
          const bool loaded =
              load_and_run(with_frame_clock(good, residue_at(good), form.damage),
                           rollback ? RtlRollbackLoadFromMemory : RtlLoadSnapshotFromMemory, start_machine, what);
          if (expected != kEither) {
            EXPECT_EQ(loaded, expected == kLoads) << what;
          }
        }
      }
    }
  }
}

}  // namespace
