/*
 * Tests the audio output stage that turns the sound unit's ring of stereo frames into host blocks,
 * and the fast-forward and producer-rewind controls around it. The fixture builds a console, sets
 * the output rate to 32,040 and resets the audio state. It then clears the host double, so each
 * test sees only its own lock counts and priming, underflow and discard traces. produce writes
 * ramp frames straight into the ring, and render calls RtlRenderAudio and splits the block into
 * frames. Expected values are rebuilt from the ramp with the same truncating integer arithmetic.
 */
#include "runtime/audio_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "runtime/common_cpu_infra.h"
#include "support/host_contract_double.h"

namespace {

// The c-th frame ever written to the ring. The channels run in opposite
// directions through zero, so truncation toward zero shows on both signs.
int16_t ramp_left(uint32_t c) { return int16_t(int(c) * 3 - 12000); }
int16_t ramp_right(uint32_t c) { return int16_t(9000 - int(c) * 2); }

// Plain ints, so expected values built with products and divisions compare directly with rendered
// samples.
struct Frame {
  int left, right;
};

bool operator==(Frame a, Frame b) { return a.left == b.left && a.right == b.right; }

// Lets gtest print both frames when an assertion on them fails.
std::ostream &operator<<(std::ostream &os, Frame f) { return os << '(' << f.left << ", " << f.right << ')'; }

Frame ramp(uint32_t c) { return {ramp_left(c), ramp_right(c)}; }

// Division truncates toward zero, e.g. scaled(ramp(0), 1, 64) is (-187, 140) from -187.5 and
// 140.625.
Frame scaled(Frame f, int numerator, int denominator) {
  return {f.left * numerator / denominator, f.right * numerator / denominator};
}

// Ring frame c faded in: the k-th frame after a start gets k/64 of its value.
Frame faded_in(Frame f, int k) { return k < 64 ? scaled(f, k, 64) : f; }

// The linear interpolation of the ramp at ring position p (relative to first).
Frame ramp_at(uint32_t first, double p) {
  // v is the whole ring step and t the fraction: for p = 1.005, frames 1 and 2 blend by 0.005,
  // giving (-11996, 8997) after truncation.
  const uint32_t v = uint32_t(p);
  const double t = p - v;
  const Frame a = ramp(first + v), b = ramp(first + v + 1);
  return {int(a.left + (b.left - a.left) * t), int(a.right + (b.right - a.right) * t)};
}

class AudioOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snes_ = snes_init(g_ram);
    ASSERT_NE(snes_, nullptr);
    g_snes = snes_;
    dsp_ = snes_->apu->dsp;
    RtlSetAudioOutputRate(32040);
    RtlAudioResetOnConsoleReset();
    // A reset fades out whatever was last held; let that finish on an empty ring.
    render(64);
    // Setup's silent render leaves a priming trace; clearing here is what lets a test expect
    // exactly one.
    host_double_reset();
  }

  void TearDown() override {
    // Cleared before the free so the runtime never reaches a freed console.
    g_snes = nullptr;
    snes_free(snes_);
  }

  // The sound unit adds `count` ramp frames.
  void produce(uint32_t count) {
    // Keeps the write counter from lapping the read counter; the ASSERT_ returns from produce
    // early on failure.
    ASSERT_LE(dsp_available(dsp_) + count, kOutputRingFrames);
    for (uint32_t i = 0; i < count; ++i) {
      // The absolute write counter picks the ramp value, so ring frame c always holds ramp(c)
      // however the index wraps.
      const uint32_t c = dsp_->ring.ringWrite++;
      dsp_->ring.frames[c & kOutputRingMask][0] = ramp_left(c);
      dsp_->ring.frames[c & kOutputRingMask][1] = ramp_right(c);
    }
  }

  std::vector<Frame> render(int frames, int channels = 2) {
    // The block is always two samples a frame, whatever channel count is passed; 0x5555 shows any
    // sample left unwritten.
    std::vector<int16_t> block(size_t(2 * frames), int16_t(0x5555));
    RtlRenderAudio(block.data(), frames, channels);
    std::vector<Frame> out;
    for (int i = 0; i < frames; ++i) out.push_back({block[2 * i], block[2 * i + 1]});
    return out;
  }

  uint32_t read_counter() const { return dsp_->ring.ringRead; }

  Snes *snes_ = nullptr;
  Dsp *dsp_ = nullptr;
};

// The ratio is 1 + (fill - 2136) / 2136 x 0.05, clamped to [0.995, 1.005]; the clamp is reached at
// 10% off target, e.g. 2349.6 and 1922.4.
TEST(AudioRateRatio, LeansTowardTheTargetFillWithinHalfAPercent) {
  const struct {
    double fill, ratio;
  } cases[] = {
      {2136, 1.0},
      {2200, 1.0 + 64.0 / 2136.0 * 0.05},
      {2000, 1.0 - 136.0 / 2136.0 * 0.05},
      {2349.6, 1.005},
      {10000, 1.005},
      {1922.4, 0.995},
      {0, 0.995},
  };
  for (const auto &c : cases) EXPECT_DOUBLE_EQ(rtl_audio_rate_ratio(c.fill), c.ratio) << "fill " << c.fill;
}

// Setting 44,100 first tells a rejected rate, which leaves it stored, from an accepted one.
TEST(AudioOutputRate, AcceptsOnlyEightToOneHundredNinetyTwoKilohertz) {
  const struct {
    int rate;
    double stored;
  } cases[] = {{7999, 44100}, {8000, 8000}, {192000, 192000}, {192001, 44100}, {0, 44100}, {-48000, 44100}};
  for (const auto &c : cases) {
    RtlSetAudioOutputRate(44100);
    RtlSetAudioOutputRate(c.rate);
    EXPECT_EQ(RtlAudioOutputRate(), c.stored) << "rate " << c.rate;
  }
  // Puts back the rate the fixture's tests start from.
  RtlSetAudioOutputRate(32040);
}

// At rate 32,040 and the target fill the step is exactly 1, so output i is ring frame i and 534
// ring frames are read.
TEST_F(AudioOutputTest, AtTheTargetFillEachOutputFrameIsOneRingFrameFadedInOverSixtyFour) {
  produce(kAudioTargetFill);
  const std::vector<Frame> out = render(534);
  for (int i = 0; i < 534; ++i) ASSERT_EQ(out[i], faded_in(ramp(i), i)) << "frame " << i;
  EXPECT_EQ(read_counter(), 534u);
  EXPECT_TRUE(host_double().trace_primings.empty());
  EXPECT_TRUE(host_double().trace_underflows.empty());
  EXPECT_GT(host_double().apu_lock_calls, 0);
  // Lock calls happened and every one was released.
  EXPECT_EQ(host_double().apu_lock_depth, 0);
}

TEST_F(AudioOutputTest, BelowTheTargetFillOutputStaysSilentAndTheRingUntouched) {
  produce(kAudioTargetFill - 1);
  // One frame short: nothing is read and the single priming trace records the fill it saw.
  for (const Frame &f : render(534)) ASSERT_EQ(f, (Frame{0, 0}));
  EXPECT_EQ(read_counter(), 0u);
  ASSERT_EQ(host_double().trace_primings.size(), 1u);
  EXPECT_EQ(host_double().trace_primings[0], kAudioTargetFill - 1);
}

// The step through the ring is 32,040 / rate x ratio; a first block after
// priming measures the fill as the whole ring.
TEST_F(AudioOutputTest, StepThroughTheRingFollowsTheFillAndTheDeviceRate) {
  // consumed is the whole part of frames x h, e.g. 100 x 4.025 = 402.5 gives 402; a fill of 8000
  // is past the clamp, so its ratio is 1.005.
  const struct {
    uint32_t fill;
    int rate, frames;
    double ratio;
    uint32_t consumed;
  } cases[] = {
      {2136, 32040, 534, 1.0, 534},      // one ring frame per output frame
      {8000, 32040, 534, 1.005, 536},    // 536.67 ring frames
      {8000, 48000, 800, 1.005, 536},    // h = 0.6675 x 1.005
      {2136, 16000, 267, 1.0, 534},      // h = 2.0025: 534.67 ring frames
      {8000, 8000, 100, 1.005, 402},     // h = 4.005 x 1.005
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "fill " << c.fill << " rate " << c.rate);
    // Restarts console and audio state for each case; SetUp resets the rate, so the case's rate is
    // set after it.
    TearDown();
    SetUp();
    RtlSetAudioOutputRate(c.rate);
    produce(c.fill);
    const std::vector<Frame> out = render(c.frames);
    const double h = 32040.0 / c.rate * c.ratio;
    for (int i = 0; i < c.frames; ++i) ASSERT_EQ(out[i], faded_in(ramp_at(0, i * h), i)) << "frame " << i;
    EXPECT_EQ(read_counter(), c.consumed);
  }
}

TEST_F(AudioOutputTest, UnderrunFadesTheLastFrameOutThenOutputReprimesAndFadesIn) {
  produce(kAudioTargetFill);
  // 2,135 frames can be made: the last one needs ring frames 2134 and 2135.
  const std::vector<Frame> out = render(2200);
  for (int i = 0; i < 2135; ++i) ASSERT_EQ(out[i], faded_in(ramp(i), i)) << "frame " << i;
  // The fade-out holds the last made frame, ring frame 2134, at 63/64 down to 0/64 over output
  // frames 2135 to 2198.
  for (int c = 63, i = 2135; c >= 0; --c, ++i) ASSERT_EQ(out[i], scaled(ramp(2134), c, 64)) << "frame " << i;
  EXPECT_EQ(out[2199], (Frame{0, 0}));
  ASSERT_EQ(host_double().trace_underflows.size(), 1u);
  EXPECT_EQ(host_double().trace_underflows[0].fill, kAudioTargetFill);
  // 65 is the part of the 2200-frame request not made from the ring; ring frame 2135 stays unread.
  EXPECT_EQ(host_double().trace_underflows[0].frames, 65u);
  EXPECT_EQ(read_counter(), 2135u);

  // The single leftover frame is below target, so this block is silent and adds the one priming
  // trace.
  for (const Frame &f : render(534)) ASSERT_EQ(f, (Frame{0, 0}));
  EXPECT_EQ(host_double().trace_primings.size(), 1u);

  // The leftover frame plus 2135 new ones reach the target, and output resumes at frame 2135 with
  // a fresh fade-in.
  produce(kAudioTargetFill - 1);
  const std::vector<Frame> resumed = render(534);
  for (int i = 0; i < 534; ++i) ASSERT_EQ(resumed[i], faded_in(ramp(2135 + i), i)) << "frame " << i;
  EXPECT_EQ(read_counter(), 2135u + 534u);
}

TEST_F(AudioOutputTest, PrimingWaitsForAnUnfinishedFadeOutEvenWithAFullRing) {
  produce(kAudioTargetFill);
  // 2135 ring frames and then ten fade-out steps, 63/64 to 54/64.
  const std::vector<Frame> out = render(2145);  // ten frames short
  for (int c = 63, i = 2135; i < 2145; --c, ++i) ASSERT_EQ(out[i], scaled(ramp(2134), c, 64)) << "frame " << i;

  produce(3000);
  const std::vector<Frame> rest = render(100);
  // Though the ring now holds 3001 frames, the fade goes on from 53/64 to 0 before priming, which
  // records that fill.
  for (int c = 53, i = 0; c >= 0; --c, ++i) ASSERT_EQ(rest[i], scaled(ramp(2134), c, 64)) << "frame " << i;
  for (int i = 54; i < 100; ++i) ASSERT_EQ(rest[i], (Frame{0, 0})) << "frame " << i;
  EXPECT_EQ(read_counter(), 2135u);
  ASSERT_EQ(host_double().trace_primings.size(), 1u);
  EXPECT_EQ(host_double().trace_primings[0], 3001u);

  // Output frame 0 of the fade-in is scaled by 0; frame 1 sits at step 1.005 and is scaled by
  // 1/64.
  EXPECT_EQ(render(2)[1], scaled(ramp_at(2135, 1.005), 1, 64));
}

TEST_F(AudioOutputTest, AfterAStateLoadTheHeldFrameFadesOutBeforeOutputPrimesAgain) {
  produce(3000);
  render(534);
  // The fill of 3000 clamps the ratio at 1.005, so the last output frame sat at ring position 533
  // x 1.005.
  const Frame held = ramp_at(0, 533 * 1.005);
  RtlAudioResetOutput();
  const std::vector<Frame> out = render(100);
  for (int c = 63, i = 0; c >= 0; --c, ++i) ASSERT_EQ(out[i], scaled(held, c, 64)) << "frame " << i;
  for (int i = 64; i < 100; ++i) ASSERT_EQ(out[i], (Frame{0, 0})) << "frame " << i;
  EXPECT_EQ(host_double().trace_primings.size(), 1u);
  EXPECT_EQ(render(1)[0], (Frame{0, 0}));  // first frame of the fade-in
  // The fade-out after a reset of the output is not traced as an underflow.
  EXPECT_TRUE(host_double().trace_underflows.empty());
}

TEST_F(AudioOutputTest, LeavingFastForwardTrimsTheRingAndCrossfadesFromTheLastOutput) {
  produce(kAudioTargetFill);
  render(534);
  const Frame anchor = ramp(533);
  EXPECT_EQ((Frame{g_audio_last_output_l, g_audio_last_output_r}), anchor);

  RtlAudioSetFastForward(true);
  // 1602 frames remain from the first block, so adding 3398 brings the fill to 5000.
  produce(5000 - (kAudioTargetFill - 534));
  RtlAudioSetFastForward(false);
  ASSERT_EQ(host_double().trace_discards.size(), 1u);
  // Trimming drops 5000 - 2136 = 2864 frames and leaves exactly the target.
  EXPECT_EQ(host_double().trace_discards[0].frames, 2864u);
  EXPECT_EQ(host_double().trace_discards[0].left, kAudioTargetFill);
  EXPECT_EQ(read_counter(), 534u + 2864u);
  EXPECT_EQ(g_audio_recovery_frames, 30);

  // r counts the crossfade's frames left: (anchor x (r - 1) + new x (129 - r)) / 128.
  const std::vector<Frame> out = render(534);
  for (int i = 0; i < 534; ++i) {
    const Frame fresh = ramp(3398 + i);
    const int r = 128 - i;
    // At i = 0 the mix is (anchor x 127 + new) / 128; at i = 127 it is all new, and afterwards the
    // ring plays unmixed.
    const Frame want = i < 128 ? Frame{(anchor.left * (r - 1) + fresh.left * (129 - r)) / 128,
                                       (anchor.right * (r - 1) + fresh.right * (129 - r)) / 128}
                               : fresh;
    ASSERT_EQ(out[i], want) << "frame " << i;
  }

  // A trim call with nothing above the target uses one call up.
  RtlAudioSetFastForward(false);
  EXPECT_EQ(g_audio_recovery_frames, 29);
  EXPECT_TRUE(host_double().trace_discards.size() == 1u);

  // Audio piling up again within the trim calls is dropped and crossfaded anew.
  produce(3000 - dsp_available(dsp_));
  RtlAudioSetFastForward(false);
  ASSERT_EQ(host_double().trace_discards.size(), 2u);
  EXPECT_EQ(host_double().trace_discards[1].frames, 3000u - kAudioTargetFill);
  EXPECT_EQ(g_audio_recovery_frames, 30);
  EXPECT_EQ(g_audio_recovery_remaining, 128);
  // The new anchor is the last frame output, ring frame 3398 + 533.
  EXPECT_EQ((Frame{g_audio_recovery_anchor_l, g_audio_recovery_anchor_r}), ramp(3398 + 533));
}

TEST_F(AudioOutputTest, FastForwardOffWithoutTrimCallsLeavesTheRingAlone) {
  produce(5000);
  RtlAudioSetFastForward(false);
  // Without trim calls armed, leaving fast-forward keeps all 5000 frames.
  EXPECT_EQ(dsp_available(dsp_), 5000u);
  EXPECT_TRUE(host_double().trace_discards.empty());
  EXPECT_EQ(g_audio_recovery_remaining, 0);
}

TEST_F(AudioOutputTest, EnteringFastForwardOrResettingTheConsoleDropsTheRecovery) {
  produce(kAudioTargetFill);
  render(534);
  RtlAudioSetFastForward(true);
  produce(4000);
  RtlAudioSetFastForward(false);
  ASSERT_EQ(g_audio_recovery_remaining, 128);

  RtlAudioSetFastForward(true);
  // Entering fast-forward cancels both the crossfade and the remaining trim calls.
  EXPECT_EQ(g_audio_recovery_remaining, 0);
  EXPECT_EQ(g_audio_recovery_frames, 0);
  EXPECT_EQ(g_audio_fast_forward, 1);

  RtlAudioResetOnConsoleReset();
  EXPECT_EQ(g_audio_fast_forward, 0);
  // A console reset also clears the fast-forward flag and the last output frame.
  EXPECT_EQ((Frame{g_audio_last_output_l, g_audio_last_output_r}), (Frame{0, 0}));
  RtlAudioSetFastForward(false);
  EXPECT_EQ(host_double().trace_discards.size(), 1u);  // no trim calls left after the reset
}

TEST_F(AudioOutputTest, RewindingTheProducerNeverPutsItBehindTheConsumer) {
  // The write counter goes back to the cursor, but never past the read counter, comparing the
  // counters modulo 2^32 so wrapped values order correctly.
  const struct {
    uint32_t write, read, cursor, want_write;
  } cases[] = {
      {3500, 0, 3000, 3000},                        // speculative frames dropped
      {3000, 2000, 1000, 2000},                     // device already played past the cursor: empty
      {5, 0xFFFFFF00u, 0xFFFFFFF0u, 0xFFFFFFF0u},   // counters wrapped between cursor and now
      {10, 3, 0xFFFFFFFEu, 3},                      // cursor behind the consumer across the wrap
  };
  for (const auto &c : cases) {
    dsp_->ring.ringWrite = c.write;
    dsp_->ring.ringRead = c.read;
    // The producer cursor is the ring's write counter.
    EXPECT_EQ(RtlAudioProducerCursor(), c.write);
    RtlAudioRewindProducer(c.cursor);
    EXPECT_EQ(dsp_->ring.ringWrite, c.want_write) << "cursor " << c.cursor;
    EXPECT_LE(dsp_available(dsp_), kOutputRingFrames);
  }
}

TEST_F(AudioOutputTest, WithoutAConsoleTheProducerCursorIsZeroAndOutputSilent) {
  g_snes = nullptr;
  EXPECT_EQ(RtlAudioProducerCursor(), 0u);
  RtlAudioRewindProducer(100);
  for (const Frame &f : render(64)) ASSERT_EQ(f, (Frame{0, 0}));
  RtlAudioSetFastForward(true);
  RtlAudioSetFastForward(false);
  // The counter ends at 29, as after a trim call that found nothing above the target.
  EXPECT_EQ(g_audio_recovery_frames, 29);
}

TEST_F(AudioOutputTest, AnEmptyRequestTouchesNeitherTheBlockNorTheRing) {
  produce(kAudioTargetFill);
  int16_t sentinel[2] = {77, -77};
  // A zero-frame request must not write even the first sample.
  RtlRenderAudio(sentinel, 0, 2);
  EXPECT_EQ(sentinel[0], 77);
  EXPECT_EQ(sentinel[1], -77);
  EXPECT_EQ(read_counter(), 0u);
  EXPECT_TRUE(host_double().trace_primings.empty());
}

TEST_F(AudioOutputTest, TheBlockIsStereoWhateverChannelCountTheHostPasses) {
  produce(2 * kAudioTargetFill);
  // A mono request still gets stereo frames, the same as a stereo request on the same ring.
  const std::vector<Frame> mono_request = render(300, 1);
  TearDown();
  SetUp();
  produce(2 * kAudioTargetFill);
  EXPECT_EQ(render(300, 2), mono_request);
}

}  // namespace
