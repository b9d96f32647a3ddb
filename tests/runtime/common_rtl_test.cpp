// The frame runner and start-up: input handling, the frame-boundary sound
// step, speculative frames, the input hook, the watchdog's way out of a frame
// and the console reset.
#include <gtest/gtest.h>

#include <cstdio>

#include "console/apu.h"
#include "console/cart.h"
#include "console/dsp.h"
#include "runtime/frame_traces.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "tests/runtime/frame_fixture.h"
#include "support/temp_path.h"

namespace {

// What the title's hooks saw, and how long its frames take.
struct TitleLog {
  // Counts of the title hooks' calls, read back by the tests.
  int frames_run = 0;
  int post_frames = 0;
  int after_resets = 0;
  // Master clocks each run_one_frame adds to g_cpu.master_clock.
  uint64_t frame_length = 0;
  // When set, input_hook returns false.
  bool veto = false;
  // While set, run_one_frame stays in WatchdogCheck. The loop can end only if WatchdogCheck leaves
  // the frame itself.
  bool loop_until_watchdog = false;
};
// The hooks are capture-less lambdas, so they share this state. SetUp resets it.
TitleLog s_log;

RtlGameInfo make_title() {
  RtlGameInfo info{};
  info.title = "runner test";
  // The guest's time for a frame is whatever frame_length adds to the CPU's clock.
  info.run_one_frame = [] {
    ++s_log.frames_run;
    g_cpu.master_clock += s_log.frame_length;
    while (s_log.loop_until_watchdog) WatchdogCheck();
  };
  info.post_frame = [] { ++s_log.post_frames; };
  info.after_reset = [] { ++s_log.after_resets; };
  info.input_hook = [](uint32_t *) { return !s_log.veto; };
  return info;
}

class FrameRunnerTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    s_log = TitleLog{};
    title_ = make_title();
    start(&title_, image({0xDB}));  // STP: the guest never runs here
  }

  // The guest time the sound unit has reached.
  static uint64_t sound_guest_time() {
    // Steps taken since the anchor, plus the guest time at the anchor.
    const Apu *apu = g_snes->apu;
    return apu->stepCount - apu->anchorStep + apu->anchorGuest;
  }

  // start is given this member's address, so the title must live as long as the fixture.
  RtlGameInfo title_{};
};

TEST_F(FrameRunnerTest, OppositeDirectionsAreReleasedForBothPads) {
  struct Case {
    uint32_t input, delivered;
  };
  constexpr uint32_t kUp = 1 << 4, kDown = 1 << 5, kLeft = 1 << 6, kRight = 1 << 7, kB = 1 << 0;
  // When both Up and Down, or both Left and Right, are held, both are dropped. The second pad sits
  // in bits 12-23. Multiplying by $1001 copies the four directions into both pads.
  const Case cases[] = {
      {kUp | kDown | kLeft, kLeft},
      {kLeft | kRight | kB, kB},
      {kUp | kLeft, kUp | kLeft},
      {(kUp | kDown | kRight) << 12 | kUp, kRight << 12 | kUp},
      {0xFFFFFF, 0xFFFFFF & ~((kUp | kDown | kLeft | kRight) * 0x1001u)},
  };
  for (const Case &c : cases) {
    RtlRunFrame(c.input);
    // The console's pad words and the joypad getters agree.
    EXPECT_EQ(g_snes->padWord[0], c.delivered & 0xFFF) << std::hex << c.input;
    EXPECT_EQ(g_snes->padWord[1], c.delivered >> 12) << std::hex << c.input;
    EXPECT_EQ(joypad_get_pad(0), c.delivered & 0xFFF);
    EXPECT_EQ(joypad_get_pad(1), c.delivered >> 12);
  }
}

TEST_F(FrameRunnerTest, MultitapSettingIsReadOnceAndReported) {
  // The value "2" turns on port 2 only, giving 5 seats. The second value is set before the next
  // frame but is not read.
  setenv("SNES_MULTITAP", "2", 1);
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  setenv("SNES_MULTITAP", "both", 1);
  RtlRunFrame(0);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(joypad_get_multitap(0));
  EXPECT_TRUE(joypad_get_multitap(1));
  EXPECT_NE(messages.find("tarvix: multitap port1=0 port2=1 (5 seats)\n"), std::string::npos) << messages;
  EXPECT_EQ(messages.find("tarvix: multitap port1=1"), std::string::npos) << "read once: the second value is ignored";

  // After shutdown and a new start the setting is read again. The unknown word is reported, and
  // the ports stay as they were.
  rtl_shutdown();
  setenv("SNES_MULTITAP", "three", 1);
  testing::internal::CaptureStderr();
  start(&title_, image({0xDB}));
  RtlRunFrame(0);
  const std::string notice = testing::internal::GetCapturedStderr();
  EXPECT_NE(notice.find("SNES_MULTITAP=three not understood (expected port1, port2, both, or off) — ignoring\n"),
            std::string::npos)
      << notice;
  EXPECT_TRUE(joypad_get_multitap(1)) << "the ports are left as they are";
}

TEST_F(FrameRunnerTest, FrameBoundaryBringsTheSoundUnitToTheFramesStep) {
  // Three frames of exactly one frame's clocks end at step 3 x 17,088 = 51,264. The sound unit has
  // reached that step, and the last frame measured one period.
  s_log.frame_length = kMasterClocksPerFrame;
  for (int frame = 1; frame <= 3; ++frame) RtlRunFrame(0);
  EXPECT_EQ(snes_frame_counter, 3u);
  EXPECT_EQ(g_apu_frame_clock.target_step, 51264u);
  EXPECT_EQ(sound_guest_time(), 51264u);
  EXPECT_EQ(s_log.post_frames, 3);
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);
}

TEST_F(FrameRunnerTest, ExtendedTimingMeasuresTheFrame) {
  RtlEnableExtendedFrameTiming();
  EXPECT_TRUE(rtl_apu_extended_frame_timing());
  s_log.frame_length = 400000;
  RtlRunFrame(0);
  // The exact count is about 19,126.5, and the fraction is dropped.
  EXPECT_EQ(g_apu_frame_clock.steps, 19126u);  // 400,000 x 17,088 / 357,368
  EXPECT_EQ(g_apu_frame_clock.target_step, 19126u);
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 19126.0 / 17088.0);
  s_log.frame_length = 1000;  // a short frame still counts a whole frame of steps
  RtlRunFrame(0);
  EXPECT_EQ(g_apu_frame_clock.steps, 17088u);
  EXPECT_EQ(g_apu_frame_clock.start_step, 19126u);
  // The next frame starts at the previous target.
  EXPECT_EQ(g_apu_frame_clock.target_step, 19126u + 17088u);
}

TEST_F(FrameRunnerTest, FrameStepsStayExactPastThirtyTwoBits) {
  snes_frame_counter = 300000;  // 300,001 x 17,088 does not fit in 32 bits
  RtlRunFrame(0);
  // 300,001 x 17,088 = 5,126,417,088.
  EXPECT_EQ(g_apu_frame_clock.target_step, 5126417088u);
  // 100,000 clocks into the frame is 100,000 x 17,088 / 357,368, about 4,781.6 steps, and the
  // fraction is dropped.
  EXPECT_EQ(rtl_apu_due_step(g_apu_frame_start_master + 100000), 5126417088u + 4781u);
}

TEST_F(FrameRunnerTest, RawSoundTraceAppendsAtMostOneRingPerFrame) {
  const TestTempDir temp;
  const std::string path = temp.file("dspout.raw");
  setenv("TARVIX_DSPOUT", path.c_str(), 1);
  RtlRunFrame(0);  // remembers where the ring stands
  OutputRing &ring = g_snes->apu->dsp->ring;
  // Read and write are moved together, so the ring looks drained, yet 20,000 frames have passed.
  ring.ringWrite += 20000;  // a consumer drained far more than a ring meanwhile
  ring.ringRead = ring.ringWrite;
  RtlRunFrame(0);
  rtl_frame_traces_reset();
  unsetenv("TARVIX_DSPOUT");
  std::FILE *file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::fseek(file, 0, SEEK_END);
  // Only one ring's worth was appended, at 4 bytes per ring frame.
  EXPECT_EQ(std::ftell(file), long{kOutputRingFrames} * 4);
  std::fclose(file);
}

TEST_F(FrameRunnerTest, SpeculativeFrameSkipsTheSoundCatchUp) {
  s_log.frame_length = kMasterClocksPerFrame;
  RtlRunFrame(0);
  RtlRunFrame(0);
  // This is where the sound unit and the guest-sync trace stand before the speculative frame.
  const uint64_t steps = g_snes->apu->stepCount;
  const size_t syncs = host_double().trace_guest_syncs.size();
  RtlSetSpeculativeFrame(true);
  EXPECT_TRUE(RtlSpeculativeFrame());
  RtlRunFrame(0);
  EXPECT_EQ(g_snes->apu->stepCount, steps);
  EXPECT_EQ(host_double().trace_guest_syncs.size(), syncs);
  EXPECT_EQ(snes_frame_counter, 3u) << "the frame itself ran";
  RtlSetSpeculativeFrame(false);
  RtlRunFrame(0);
  // The first normal frame afterwards catches the sound unit up through all 4 frames.
  EXPECT_EQ(sound_guest_time(), 4 * kApuStepsPerFrame);
}

TEST_F(FrameRunnerTest, InputHookCanSkipTheWholeFrame) {
  s_log.veto = true;
  // A vetoed frame runs no hooks, counts no frame, delivers no pad and leaves frame timing
  // invalid.
  RtlRunFrame(0x10);
  EXPECT_EQ(s_log.frames_run, 0);
  EXPECT_EQ(s_log.post_frames, 0);
  EXPECT_EQ(snes_frame_counter, 0u);
  EXPECT_EQ(g_snes->padWord[0], 0);
  EXPECT_EQ(g_apu_frame_time_valid, 0);
  s_log.veto = false;
  RtlRunFrame(0x10);
  EXPECT_EQ(s_log.frames_run, 1);
  EXPECT_EQ(g_snes->padWord[0], 0x10);
}

// Each call moves the fake clock 1 ms forward, so the watchdog sees time pass on every check.
int64_t s_fake_ms = 0;

TEST_F(FrameRunnerTest, WatchdogTripEndsTheFrameAndTheNextOneRuns) {
  // The fake clock is installed before the first frame, so the watchdog reads time only from it.
  watchdog_set_clock([] { return s_fake_ms += 1; });
  RtlRunFrame(0);  // the watchdog is idle on the first frame
  s_log.loop_until_watchdog = true;
  testing::internal::CaptureStderr();
  // The report numbers the frame that overran as frame 1, which is the second frame run.
  RtlRunFrame(0);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("=== WATCHDOG: Frame 1 exceeded"), std::string::npos) << report;
  EXPECT_EQ(g_watchdog_tripped, 1);
  // post_frame still ran for the frame that tripped, and the frame was counted.
  EXPECT_EQ(s_log.post_frames, 2) << "the frame was closed after the trip";
  EXPECT_EQ(snes_frame_counter, 2u);
  s_log.loop_until_watchdog = false;
  RtlRunFrame(0);
  // A frame that ends normally clears the trip flag.
  EXPECT_EQ(g_watchdog_tripped, 0);
  EXPECT_EQ(s_log.post_frames, 3);
}

TEST_F(FrameRunnerTest, StartUpHandsOutTheConsolesParts) {
  // start hands out the console's parts through these globals.
  EXPECT_EQ(g_ppu, g_snes->ppu);
  EXPECT_EQ(g_dma, g_snes->dma);
  EXPECT_EQ(g_snes_cpu, g_snes->cpu);
  EXPECT_EQ(g_rom, g_snes->cart->rom);
  EXPECT_EQ(g_sram, g_snes->cart->ram);
  EXPECT_EQ(g_sram_size, 2048);
  EXPECT_EQ(g_snes->cpu->e, 0) << "the console's own CPU block is in native mode";
  EXPECT_STREQ(rtl_game_title(), "runner test");
  g_snes->vPos = 100;
  g_snes->hPos = 7;
  int16_t line = 0;
  uint16_t dot = 0;
  // The probe reports the console's current line and dot.
  snes_beam_probe_for_audio_trace(&line, &dot);
  EXPECT_EQ(line, 100);
  EXPECT_EQ(dot, 7);

  // After shutdown the probe gives 0 and 0, and the title falls back to "unknown".
  rtl_shutdown();
  snes_beam_probe_for_audio_trace(&line, &dot);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(dot, 0);
  EXPECT_STREQ(rtl_game_title(), "unknown");
}

TEST_F(FrameRunnerTest, ImagesThatDoNotLoadGiveNoConsole) {
  const std::vector<uint8_t> tiny(100, 0);
  // A 100-byte image fails to load and leaves g_snes and g_sram null.
  EXPECT_EQ(SnesInit(tiny.data(), static_cast<uint32_t>(tiny.size())), nullptr);
  EXPECT_EQ(g_snes, nullptr);
  EXPECT_EQ(g_sram, nullptr);
  // With no console the frame does nothing.
  RtlRunFrame(0);  // nothing to run
  EXPECT_EQ(s_log.frames_run, 0);

  // Without an image the console still comes up, with 2 KiB of battery RAM.
  ASSERT_NE(SnesInit(nullptr, 0), nullptr);
  EXPECT_EQ(g_sram_size, 2048);
}

TEST_F(FrameRunnerTest, ResetKeepsOrClearsBatteryRam) {
  s_log.frame_length = kMasterClocksPerFrame;
  RtlRunFrame(0);
  g_sram[0] = 0x55;
  g_sram[2047] = 0x66;
  g_ram[0x100] = 0x77;
  const uint32_t generation = g_rtl_state_generation;
  // RtlReset(1) keeps battery RAM, clears work RAM, restarts the frame count, invalidates frame
  // timing, raises the generation by one, runs after_reset and aligns the console's clock with the
  // CPU's.
  RtlReset(1);
  EXPECT_EQ(g_sram[0], 0x55);
  EXPECT_EQ(g_sram[2047], 0x66);
  EXPECT_EQ(g_ram[0x100], 0) << "work RAM is cleared by the hard reset";
  EXPECT_EQ(snes_frame_counter, 0u);
  EXPECT_EQ(g_apu_frame_time_valid, 0);
  EXPECT_EQ(g_rtl_state_generation, generation + 1);
  EXPECT_EQ(s_log.after_resets, 1);
  EXPECT_EQ(g_snes->masterClock, g_cpu.master_clock);
  // RtlReset(0) clears battery RAM as well.
  RtlReset(0);
  EXPECT_EQ(g_sram[0], 0);
  EXPECT_EQ(g_sram[2047], 0);
  EXPECT_EQ(s_log.after_resets, 2);
}

TEST_F(FrameRunnerTest, PacingSnapshotAndPadForwards) {
  s_log.frame_length = 1234;
  RtlRunFrame(0);
  EXPECT_TRUE(rtl_apu_frame_timeline_active());
  uint64_t start = 0;
  uint8_t valid = 0;
  // The snapshot gives the frame's start clock and a valid flag.
  rtl_apu_snapshot_pacing(&start, &valid);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(start, g_apu_frame_start_master);
  // Resetting the host pacing ends the timeline and moves the frame start to the CPU's current
  // clock.
  rtl_reset_host_pacing();
  EXPECT_FALSE(rtl_apu_frame_timeline_active());
  EXPECT_EQ(g_apu_frame_start_master, g_cpu.master_clock);
  // A nonzero valid value is stored as 1.
  rtl_apu_restore_pacing(start, 7);
  EXPECT_EQ(g_apu_frame_time_valid, 1);
  EXPECT_EQ(g_apu_frame_start_master, start);

  // Only 12 bits are kept, and Up with Down held together are both cleared, leaving 0.
  RtlSetPadState(1, 0xF030);  // Up+Down cleared, 12 bits kept
  EXPECT_EQ(RtlGetPadState(1), 0x000);
  EXPECT_EQ(g_snes->padWord[1], 0x000);
  // Pad 5 can be set and read back.
  RtlSetPadState(5, 0x0101);
  EXPECT_EQ(RtlGetPadState(5), 0x0101);
  // The multitap on port index 1 brings the player count to 5.
  RtlSetMultitap(1, true);
  EXPECT_TRUE(RtlGetMultitap(1));
  EXPECT_EQ(RtlPlayerCount(), 5);
  RtlSetPadConnected(3, false);
  EXPECT_FALSE(RtlGetPadConnected(3));
}

}  // namespace
