// The audio device's refill and the guest-audio lock, over a console whose
// output ring is set by hand: block sizes, priming and running dry, the
// producer's wait with a stalled device, and the lock before its mutex exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <vector>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "host/host_audio.h"
#include "host/host_timing.h"
#include "runtime/audio_output.h"
#include "runtime/common_cpu_infra.h"
#include "support/host_contract_double.h"

namespace {

class HostAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_double_reset();
    host_audio_reset();
    snes_ = snes_init(g_ram);
    ASSERT_NE(snes_, nullptr);
    g_snes = snes_;
    RtlSetAudioOutputRate(32040);
    RtlAudioResetOnConsoleReset();
  }
  void TearDown() override {
    host_audio_reset();
    g_snes = nullptr;
    snes_free(snes_);
    RtlSetAudioOutputRate(32040);
    RtlAudioResetOnConsoleReset();
    host_double_reset();
  }
  OutputRing &ring() { return snes_->apu->dsp->ring; }
  // frames of a constant level queued after what the ring holds.
  void queue(uint32_t frames, int16_t level) {
    for (uint32_t i = 0; i < frames; ++i) {
      int16_t *f = ring().frames[ring().ringWrite++ & kOutputRingMask];
      f[0] = f[1] = level;
    }
  }
  uint32_t fill() { return dsp_available(snes_->apu->dsp); }
  // Blocks the runtime's output rendered: each leaves a priming or consume record.
  size_t renders() { return host_double().trace_primings.size() + host_double().trace_consumes.size(); }
  std::vector<uint8_t> pull(int bytes) {
    std::vector<uint8_t> out(size_t(bytes), 0xEE);
    host_audio_fill(out.data(), bytes);
    return out;
  }

  Snes *snes_ = nullptr;
};

TEST_F(HostAudioTest, BlockSizesAndMixerVolumes) {
  EXPECT_EQ(host_audio_frames_per_block(32040), 534);
  EXPECT_EQ(host_audio_frames_per_block(48000), 800);
  EXPECT_EQ(host_audio_frames_per_block(44100), 735);
  EXPECT_EQ(host_audio_frames_per_block(32000), 533);
  EXPECT_EQ(host_audio_mixer_volume(100), 128);
  EXPECT_EQ(host_audio_mixer_volume(50), 64);
  EXPECT_EQ(host_audio_mixer_volume(0), 0);
}

TEST_F(HostAudioTest, RefillWaitsForPrimingThenRendersUntilTheRingRunsDry) {
  ASSERT_TRUE(host_audio_create_mutex());
  host_audio_configure_output(32040);  // 534-frame blocks
  queue(kAudioPrimeFrames, 1000);     // not yet more than 2135
  std::vector<uint8_t> out = pull(534 * 4);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), long(out.size())) << "silence while priming";
  ASSERT_EQ(host_double().trace_underflows.size(), 1u);
  EXPECT_EQ(host_double().trace_underflows[0].fill, kAudioPrimeFrames);
  EXPECT_EQ(host_double().trace_underflows[0].frames, 534u);
  EXPECT_EQ(renders(), 0u);
  EXPECT_EQ(fill(), kAudioPrimeFrames);

  queue(1, 1000);  // 2136 frames: the output renders from now on
  bool sound = false;
  for (int block = 0; block < 8 && !sound; ++block) {
    queue(534, 1000);
    out = pull(534 * 4);
    sound = std::count(out.begin(), out.end(), 0) != long(out.size());
  }
  EXPECT_TRUE(sound);
  EXPECT_GT(renders(), 0u);
  EXPECT_EQ(host_double().trace_underflows.size(), 1u);

  // Run dry: the block that finds 3 frames or fewer left ends the playing.
  ring().ringRead = ring().ringWrite - 2;
  pull(534 * 4);
  const size_t renders_then = renders();
  pull(534 * 4);
  EXPECT_EQ(renders(), renders_then) << "unprimed: silence without rendering";
  EXPECT_EQ(host_double().trace_underflows.back().frames, 534u);
}

TEST_F(HostAudioTest, RequestsAreServedFromWholeBlocksAndResyncDropsTheRest) {
  ASSERT_TRUE(host_audio_create_mutex());
  host_audio_configure_output(32040);
  queue(3000, 500);
  pull(100);
  const size_t one = renders();
  ASSERT_EQ(one, 1u);
  pull(100);
  EXPECT_EQ(renders(), one) << "the rest of the block serves the next request";
  host_audio_resync();
  pull(100);
  EXPECT_EQ(renders(), one + 1) << "the resynchronised output starts a new block";
}

TEST_F(HostAudioTest, WithoutAnOutputBlockTheCallbackGivesSilence) {
  ASSERT_TRUE(host_audio_create_mutex());
  queue(3000, 700);
  const std::vector<uint8_t> out = pull(256);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), long(out.size()));
}

TEST_F(HostAudioTest, LockCountsDepthBeforeTheMutexExists) {
  host_audio_lock();
  host_audio_lock();
  ASSERT_TRUE(host_audio_create_mutex());  // created while a level is open
  host_audio_lock();
  host_audio_unlock();
  host_audio_unlock();
  host_audio_unlock();
  host_audio_unlock();  // one too many: nothing happens
  // The mutex is free again: another thread can take it.
  std::thread other([] {
    host_audio_lock();
    host_audio_unlock();
  });
  other.join();
}

TEST_F(HostAudioTest, ProducerWaitsAQuarterSecondForAStalledDeviceThenNoMore) {
  ASSERT_TRUE(host_audio_create_mutex());
  queue(5000, 1);
  host_audio_set_producer(true);
  host_audio_lock();
  host_audio_lock();
  double start = host_seconds_now();
  host_audio_unlock();  // nested: never waits
  EXPECT_LT(host_seconds_now() - start, 0.1);
  start = host_seconds_now();
  host_audio_unlock();  // outermost: waits for the device, which never pulls
  const double waited = host_seconds_now() - start;
  EXPECT_GE(waited, 0.25);
  EXPECT_LT(waited, 2.0);
  // The stall is remembered: later frames do not wait until callbacks move.
  host_audio_set_producer(true);
  host_audio_lock();
  start = host_seconds_now();
  host_audio_unlock();
  EXPECT_LT(host_seconds_now() - start, 0.1);
}

TEST_F(HostAudioTest, ProducerStopsWaitingWhenTheDeviceDrains) {
  ASSERT_TRUE(host_audio_create_mutex());
  host_audio_configure_output(32040);  // 534-frame blocks
  queue(5000, 1);
  std::atomic<bool> done{false};
  std::thread device([&] {
    std::vector<uint8_t> out(534 * 4);
    while (!done) {
      AudioStreamCallback(nullptr, nullptr, int(out.size()), int(out.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  host_audio_set_producer(true);
  host_audio_lock();
  host_audio_unlock();
  const uint32_t left = fill();
  done = true;
  device.join();
  EXPECT_LE(left, kAudioProducerLimitFrames);
}

TEST_F(HostAudioTest, WithoutADeviceTheProducerNeverWaits) {
  queue(8000, 1);
  host_audio_set_producer(true);
  host_audio_lock();
  const double start = host_seconds_now();
  host_audio_unlock();
  EXPECT_LT(host_seconds_now() - start, 0.1);
}

}  // namespace
