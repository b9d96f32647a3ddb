// Run-ahead through the runtime's frame runner and rollback buffers: the
// frames-ahead setting and its messages, the render-skip flag in each
// speculative frame, the frame counter, the title that refuses rollback, the
// failures that switch it off, and the frame test cartridge ending every
// run-ahead frame exactly where a plain frame ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/snes.h"
#include "platform/platform.h"
#include "host/snes_runahead.h"
#include "runtime/audio_output.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/cpu_state.h"
#include "base/crc32.h"
#include "runtime/frame_fixture.h"

namespace {

// What the titles and the capture callback saw.
struct Seen {
  // renderSkip as the title saw it in each run_one_frame call; frame_speculative is the matching
  // speculative flag.
  std::vector<int> frame_skips;  // render-skip in each frame the title ran
  std::vector<bool> frame_speculative;
  struct Capture {
    bool last;
    int render_skip;
    bool speculative;
  };
  std::vector<Capture> captures;
  // The title's bound hook returns this value; 0 makes the title refuse rollback for that frame.
  size_t rollback_bound = 4;  // what the title's bound hook answers
  bool rollback_read_ok = true;
};
// A global because the title hooks are free functions or captureless lambdas; SetUp resets it.
Seen s_seen;

void note_frame() {
  s_seen.frame_skips.push_back(g_snes->renderSkip);
  s_seen.frame_speculative.push_back(RtlSpeculativeFrame());
}

void record_capture(void *ctx, bool last) {
  EXPECT_EQ(ctx, &s_seen);
  s_seen.captures.push_back({last, g_snes->renderSkip, RtlSpeculativeFrame()});
}

// A title whose frame only records, with a 4-byte rollback block.
const RtlGameInfo kRecordingTitle = [] {
  RtlGameInfo info{};
  info.title = "recording";
  info.run_one_frame = note_frame;
  info.rollback_ext_bound = [] { return s_seen.rollback_bound; };
  // Fills four bytes with 0x5A and writes nothing when capacity is below 4.
  info.rollback_ext_write = [](uint8_t *dst, size_t capacity) -> size_t {
    if (capacity < 4) return 0;
    std::fill(dst, dst + 4, 0x5A);
    return 4;
  };
  // Succeeds only for a 4-byte block while rollback_read_ok holds, so a test can make the rollback
  // load fail.
  info.rollback_ext_read = [](const uint8_t *, size_t length) { return s_seen.rollback_read_ok && length == 4; };
  return info;
}();

class RunaheadTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    rtl_savestate_reset();
    snes_runahead_reset();
    s_seen = Seen{};
    unsetenv("TARVIX_RUNAHEAD");
    // Wall time stands still, so the sound pacing never depends on it.
    platform_set_tick_ms_source([] { return uint64_t{1000000}; });
  }
  void TearDown() override {
    snes_runahead_reset();
    rtl_savestate_reset();
    unsetenv("TARVIX_RUNAHEAD");
    platform_set_tick_ms_source(nullptr);
    FrameFixture::TearDown();
  }

  static void start_recording(int frames) {
    start(&kRecordingTitle, image({0x80, 0xFE}));  // BRA to itself
    quiet_set_frames(frames);
    snes_runahead_set_capture(record_capture, &s_seen);
  }
  static void quiet_set_frames(int frames) {
    ::testing::internal::CaptureStderr();
    snes_runahead_set_frames(frames);
    ::testing::internal::GetCapturedStderr();
  }
  // Runs `count` run-ahead frames; what they printed.
  static std::string run(int count) {
    ::testing::internal::CaptureStderr();
    // Each run-ahead frame is expected to report true, meaning it ran.
    for (int i = 0; i < count; ++i) EXPECT_TRUE(snes_runahead_run_frame(0));
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(RunaheadTest, SetFramesClampsAndReportsChanges) {
  const struct {
    bool from_env;
    int n;
    const char *env;
    int frames;
    const char *line;
  } steps[] = {
      {false, 7, nullptr, 4, "[runahead] 4 frame(s)\n"},
      {false, 4, nullptr, 4, ""},
      {false, 0, nullptr, 0, "[runahead] 0 frame(s) (off)\n"},
      {false, 0, nullptr, 0, ""},
      {false, -3, nullptr, 0, ""},
      {false, 2, nullptr, 2, "[runahead] 2 frame(s)\n"},
      {false, -1, nullptr, 0, "[runahead] 0 frame(s) (off)\n"},
      {true, 0, "3", 3, "[runahead] 3 frame(s)\n"},
      {true, 0, "", 3, ""},
      {true, 0, nullptr, 3, ""},
      {true, 0, "0", 0, "[runahead] 0 frame(s) (off)\n"},
  };
  for (const auto &s : steps) {
    if (s.env)
      setenv("TARVIX_RUNAHEAD", s.env, 1);
    else
      unsetenv("TARVIX_RUNAHEAD");
    ::testing::internal::CaptureStderr();
    s.from_env ? snes_runahead_configure() : snes_runahead_set_frames(s.n);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), s.line) << s.n << " " << (s.env ? s.env : "unset");
    EXPECT_EQ(snes_runahead_frames(), s.frames);
  }
}

TEST_F(RunaheadTest, RenderSkipIsSetForEverySpeculativeFrameButTheLast) {
  const struct {
    int ahead;
    uint8_t before;
    std::vector<int> skips;  // the real frame, then the speculative ones
  } cases[] = {
      {1, 0, {0, 0}},
      {3, 0, {0, 1, 1, 0}},
      {3, 1, {1, 1, 1, 0}},
  };
  for (const auto &c : cases) {
    FrameFixture::reset_all();
    snes_runahead_reset();
    s_seen = Seen{};
    start_recording(c.ahead);
    // Set before the call, this value must be restored afterwards and shown in the final capture.
    g_snes->renderSkip = c.before;
    const uint64_t counter = snes_frame_counter;
    const uint32_t audio = RtlAudioProducerCursor();
    // Only the first run-ahead frame prints the snapshot buffer size.
    EXPECT_EQ(run(1), "[runahead] snapshot buffer is " + std::to_string(RtlRollbackSnapshotBound()) + " bytes\n");
    EXPECT_EQ(s_seen.frame_skips, c.skips) << c.ahead;
    std::vector<bool> speculative(c.skips.size(), true);
    speculative[0] = false;
    EXPECT_EQ(s_seen.frame_speculative, speculative) << c.ahead;
    // Two captures per call: one after the real frame, and the last one after the final
    // speculative frame, whose renderSkip matches the caller's.
    ASSERT_EQ(s_seen.captures.size(), 2u);
    EXPECT_FALSE(s_seen.captures[0].last) << "after the real frame";
    EXPECT_TRUE(s_seen.captures[1].last) << "the picture to show";
    EXPECT_EQ(s_seen.captures[1].render_skip, c.before);
    EXPECT_TRUE(s_seen.captures[1].speculative) << "drawn before speculation ends";
    EXPECT_EQ(g_snes->renderSkip, c.before) << c.ahead;
    EXPECT_FALSE(RtlSpeculativeFrame());
    // The counter advances by one however many frames the title ran.
    EXPECT_EQ(snes_frame_counter, counter + 1) << c.ahead;
    EXPECT_EQ(RtlAudioProducerCursor(), audio) << "no sound runs in this title's frames";
    EXPECT_EQ(snes_runahead_frames(), c.ahead);
  }
}

TEST_F(RunaheadTest, OnlyATitleRefusingRollbackFor120FramesInARowTurnsItOff) {
  start_recording(2);
  s_seen.rollback_bound = 0;
  // With bound 0 no run-ahead happens and only the real frame runs, silently.
  EXPECT_EQ(run(119), "");
  EXPECT_EQ(s_seen.frame_skips.size(), 119u) << "real frames only";
  EXPECT_EQ(s_seen.captures.size(), 119u);
  s_seen.rollback_bound = 4;
  // One allowed frame runs ahead and restarts the refusal count.
  run(1);
  EXPECT_EQ(snes_runahead_frames(), 2);
  EXPECT_EQ(s_seen.frame_skips.size(), 119u + 3u) << "the allowed frame ran ahead";

  s_seen.rollback_bound = 0;
  EXPECT_EQ(run(119), "") << "the count started again";
  EXPECT_EQ(snes_runahead_frames(), 2);
  // The 120th refusal in a row prints this and turns run-ahead off.
  EXPECT_EQ(run(1),
            "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_TRUE(s_seen.captures.back().last) << "the 120th frame is still shown";
  // Once off, a run-ahead frame reports false.
  EXPECT_FALSE(snes_runahead_run_frame(0));
}

TEST_F(RunaheadTest, FailuresThatTurnItOff) {
  start_recording(2);
  snes_runahead_set_capture(nullptr, nullptr);
  const uint64_t counter = snes_frame_counter;
  ::testing::internal::CaptureStderr();
  // Without a capture callback the call refuses and turns itself off before any frame runs.
  EXPECT_FALSE(snes_runahead_run_frame(0));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[runahead] host provided no frame capture; disabling run-ahead\n");
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_EQ(snes_frame_counter, counter) << "nothing ran";
  EXPECT_TRUE(s_seen.frame_skips.empty());

  quiet_set_frames(3);
  snes_runahead_set_capture(record_capture, &s_seen);
  s_seen.rollback_read_ok = false;
  // The real frame and three speculative frames run before the failed load, as the message
  // reports.
  const std::string out = run(1);
  EXPECT_NE(out.find("[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced 3 extra "
                     "frame(s))\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_EQ(snes_frame_counter, counter + 1);
}

TEST_F(RunaheadTest, NothingRunsWhenOffOrWithoutAConsole) {
  snes_runahead_set_capture(record_capture, &s_seen);
  quiet_set_frames(2);
  // Frames are set but no console has started, so nothing runs; then zero frames means off.
  EXPECT_FALSE(snes_runahead_run_frame(0)) << "no console";
  start_recording(0);
  EXPECT_FALSE(snes_runahead_run_frame(0)) << "off";
  EXPECT_TRUE(s_seen.frame_skips.empty());
  EXPECT_TRUE(s_seen.captures.empty());
}

// What the program's state trace prints after a frame.
struct TraceLine {
  uint32_t wram_crc;
  uint16_t a, x, y, s, d;
  uint8_t db, pb, p;
  uint64_t frame_counter;
  // Defaulted equality compares every field.
  bool operator==(const TraceLine &) const = default;
};

TraceLine trace_line() {
  const CpuState &c = g_cpu;
  return {crc32_compute(g_ram, kSnesWramSize), c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P, snes_frame_counter};
}

TEST_F(RunaheadTest, RunAheadFramesEndExactlyWherePlainFramesEnd) {
  constexpr int kFrames = 24;
  // Bit 8 is set when f & 4 and bits 4..7 come from f * 0x35; for example, f = 1 gives 0x35 & 0xF0
  // = 0x30.
  auto input = [](int f) { return uint32_t((f & 4 ? 0x100 : 0) | (f * 0x35 & 0x0F0)); };
  auto play = [&](int ahead, std::vector<uint8_t> *machine) {
    FrameFixture::reset_all();
    rtl_savestate_reset();
    snes_runahead_reset();
    start(&kBeamDriverTitle, test_cart("frame_cart.sfc"));
    quiet_set_frames(ahead);
    snes_runahead_set_capture(record_capture, &s_seen);
    host_double().runahead_active = ahead > 0;
    std::vector<TraceLine> trace;
    ::testing::internal::CaptureStderr();
    for (int f = 0; f < kFrames; ++f) {
      // When run-ahead is off the plain frame runner gets the same input, so both plays see
      // identical input sequences.
      if (!snes_runahead_run_frame(input(f))) RtlRunFrame(input(f));
      trace.push_back(trace_line());
    }
    ::testing::internal::GetCapturedStderr();
    // Sized first to the bound, then shrunk to the bytes actually written.
    machine->resize(RtlRollbackSnapshotBound());
    machine->resize(RtlRollbackSaveToMemory(machine->data(), machine->size()));
    return trace;
  };
  std::vector<uint8_t> plain_machine, ahead_machine;
  const std::vector<TraceLine> plain = play(0, &plain_machine);
  // The cartridge must change work RAM, so the equality checks below test something real.
  EXPECT_NE(plain.front().wram_crc, plain.back().wram_crc) << "the cartridge ran";
  const std::vector<TraceLine> ahead = play(3, &ahead_machine);
  EXPECT_EQ(snes_runahead_frames(), 3) << "stayed on";
  for (int f = 0; f < kFrames; ++f) ASSERT_TRUE(ahead[f] == plain[f]) << "frame " << f;
  EXPECT_TRUE(ahead_machine == plain_machine) << "the whole machine, the output ring included";
}

}  // namespace
