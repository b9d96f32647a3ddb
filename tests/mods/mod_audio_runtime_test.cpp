// The mod voices inside the running runtime: mixed into the audio output,
// silenced by resets and state loads.
#include <gtest/gtest.h>

#include <vector>

#include "mods/mod_audio.h"
#include "runtime/audio_output.h"
#include "runtime/common_rtl_savestate.h"
#include "tests/runtime/frame_fixture.h"

namespace {

// Each test starts with empty mod-audio and savestate registries, a started program that only
// branches to itself, and a 32000 Hz output with its leftover sound drained, so rendered blocks
// differ only by what the test adds.
class ModAudioRuntimeTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    snes_mod_audio_reset();
    rtl_savestate_reset();
    start(&title_, image({0x80, 0xFE}));  // BRA *
    // This is the rate the clips register with, so a clip advances exactly one sample per output
    // frame, which the sample-by-sample comparison below relies on.
    RtlSetAudioOutputRate(32000);
    // Whatever an earlier test left fading out ends on the empty ring.
    RtlAudioResetOnConsoleReset();
    render(256);
  }
  void TearDown() override {
    snes_mod_audio_reset();
    rtl_savestate_reset();
    FrameFixture::TearDown();
  }

  // Returns frames × 2 samples, left then right, rendered into a zeroed block.
  static std::vector<int16_t> render(int frames) {
    std::vector<int16_t> block(size_t(2 * frames), 0);
    RtlRenderAudio(block.data(), frames, 2);
    return block;
  }

  RtlGameInfo title_{};
};

TEST_F(ModAudioRuntimeTest, APlayingClipIsAddedToTheRenderedBlock) {
  // The clip's share is the difference from this block, which only holds if the runtime's own
  // output repeats between the two renders.
  const std::vector<int16_t> without = render(4);
  const int16_t clip[] = {1000, -2000, 3000, -4000};
  // Gain 100 leaves samples unscaled, and the mono clip lands on both channels, so frame 0 adds
  // 1000 to left and to right.
  snes_mod_audio_play(snes_mod_audio_register_pcm_s16(clip, 4, 32000, 1), 100);
  const std::vector<int16_t> with = render(4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(with[2 * i] - without[2 * i], clip[i]) << i;
    EXPECT_EQ(with[2 * i + 1] - without[2 * i + 1], clip[i]) << i;
  }
}

TEST_F(ModAudioRuntimeTest, ResetsAndSuccessfulLoadsSilenceTheVoicesButKeepTheClips) {
  const std::vector<int16_t> samples(1000, 100);
  const int clip = snes_mod_audio_register_pcm_s16(samples.data(), 1000, 32000, 1);
  std::vector<uint8_t> state(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_EQ(RtlSaveSnapshotToMemory(state.data(), state.size()), state.size());

  int handle = snes_mod_audio_play_loop(clip, 100, 0, 0);
  uint32_t generation = snes_mod_audio_reset_generation();
  // RtlReset ends the looping voice and bumps the reset generation by exactly one, but leaves the
  // registered clip in place.
  RtlReset(0);
  EXPECT_EQ(snes_mod_audio_voice_active(handle), 0) << "after RtlReset";
  EXPECT_EQ(snes_mod_audio_reset_generation(), generation + 1);

  handle = snes_mod_audio_play_loop(clip, 100, 0, 0);
  ASSERT_NE(handle, 0) << "the clip survived the reset";
  const std::vector<uint8_t> truncated(state.begin(), state.begin() + state.size() / 2);
  // Half a snapshot is refused and the voice keeps playing, so voices are silenced only when a
  // load succeeds.
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(truncated.data(), truncated.size()));
  EXPECT_EQ(snes_mod_audio_voice_active(handle), 1) << "a refused state changes nothing";

  ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size()));
  EXPECT_EQ(snes_mod_audio_voice_active(handle), 0) << "after a successful load";
  EXPECT_NE(snes_mod_audio_play_voice(clip, 100), 0) << "the clip survived the load";
}

}  // namespace
