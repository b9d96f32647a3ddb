/*
 * Tests for the mod audio mixer: the limits on registering clips (slot count, byte budget,
 * argument ranges), how voices are allocated and named by handles, gain and pitch clamping, loop
 * bounds, and the sample arithmetic of the mix. That arithmetic covers channel averaging,
 * interpolation between frames, loop wrapping and saturation. Each test starts from
 * snes_mod_audio_reset and a reset host double that counts APU lock calls. Helpers register mono
 * clips and mix into stereo or left-only blocks, so expected samples can be written out as plain
 * numbers.
 */
#include "mods/mod_audio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/host_contract_double.h"

namespace {

// Used both as the clip rate and as the output rate, so by default a clip steps one frame per
// output frame.
constexpr uint32_t kRate = 32000;

class ModAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snes_mod_audio_reset();
    host_double_reset();
  }
  void TearDown() override { snes_mod_audio_reset(); }

  // Returns the clip id, or 0 when registration is refused.
  static int mono(std::vector<int16_t> samples, uint32_t rate = kRate) {
    return snes_mod_audio_register_pcm_s16(samples.data(), uint32_t(samples.size()), rate, 1);
  }
  static int silent(uint32_t frames) { return mono(std::vector<int16_t>(frames, 0)); }

  static int voice_index(int handle) { return (handle & 0xF) - 1; }

  // Fills all eight voices with one-shots of a long clip; their handles.
  static std::vector<int> fill_with_one_shots(int clip) {
    std::vector<int> handles;
    // The clip only needs to outlast the test, so every voice stays a busy one-shot.
    for (int i = 0; i < kModAudioVoices; ++i) handles.push_back(snes_mod_audio_play_voice(clip, 100));
    return handles;
  }

  // Mixes a stereo block that starts as `base` everywhere; its frames.
  static std::vector<std::pair<int, int>> mix_stereo(int frames, int16_t base = 0, uint32_t rate = kRate) {
    // The mix adds onto the block's existing samples, so base is the signal the voices are summed
    // with.
    std::vector<int16_t> block(size_t(2 * frames), base);
    snes_mod_audio_mix(block.data(), frames, rate, 2);
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < frames; ++i) out.emplace_back(block[2 * i], block[2 * i + 1]);
    return out;
  }
  static std::vector<int> mix_left(int frames, uint32_t rate = kRate) {
    std::vector<int> left;
    // For a mono clip both channels carry the same value, so the left one is enough.
    for (auto [l, r] : mix_stereo(frames, 0, rate)) left.push_back(l);
    return left;
  }
};

TEST_F(ModAudioTest, SixteenMebibytesFitExactlyAndThenNothingMoreUntilAClipGoes) {
  // kModAudioMaxClipBytes / 2 samples of 16 bits use the whole byte budget. After that even a
  // one-frame clip is refused until this one is unregistered, and then id 1 is free again.
  const std::vector<int16_t> big(kModAudioMaxClipBytes / 2, 1);
  const int id = snes_mod_audio_register_pcm_s16(big.data(), uint32_t(big.size()), kRate, 1);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(silent(1), 0);
  snes_mod_audio_unregister(id);
  EXPECT_EQ(silent(1), 1);
}

TEST_F(ModAudioTest, SixtyFifthClipIsRefusedAndAFreedSlotIsReusedFirst) {
  // Ids are handed out 1, 2, … in order. One past kModAudioMaxClips is refused with 0, and the
  // single freed id 5 is the next one given.
  for (int i = 1; i <= kModAudioMaxClips; ++i) ASSERT_EQ(silent(1), i);
  EXPECT_EQ(silent(1), 0);
  snes_mod_audio_unregister(5);
  EXPECT_EQ(silent(1), 5);
}

TEST_F(ModAudioTest, BadRegistrationsAreRefusedWithoutTakingTheLock) {
  const int16_t one[2] = {1, 2};
  struct Case {
    const char *name;
    const int16_t *samples;
    uint32_t frames, rate, channels;
  };
  const Case cases[] = {
      {"null samples", nullptr, 1, kRate, 1},
      {"no frames", one, 0, kRate, 1},
      {"rate below 8000", one, 1, 7999, 1},
      {"rate above 192000", one, 1, 192001, 1},
      {"no channels", one, 1, kRate, 0},
      {"three channels", one, 1, kRate, 3},
      {"one frame over 16 MiB", one, uint32_t(kModAudioMaxClipBytes / 4 + 1), kRate, 2},
      {"size past 32 bits", one, 0xFFFFFFFF, kRate, 2},
  };
  // The two-sample `one` array is too short for most of these frame counts, so each refusal has to
  // come before any sample is read.
  for (const Case &c : cases) EXPECT_EQ(snes_mod_audio_register_pcm_s16(c.samples, c.frames, c.rate, c.channels), 0) << c.name;
  // The host double counts lock calls, and zero proves that every check runs before the APU lock
  // is taken.
  EXPECT_EQ(host_double().apu_lock_calls, 0);
  EXPECT_EQ(silent(1), 1) << "nothing was taken";
  // Ids that name no clip change nothing either.
  for (int id : {-1, 0, 2, 65}) {
    snes_mod_audio_unregister(id);
    EXPECT_EQ(snes_mod_audio_play(id, 100), 0) << id;
    EXPECT_EQ(snes_mod_audio_play_loop(id, 100, 0, 0), 0) << id;
  }
  // Id 2 is still free, so nothing in the loop registered a clip.
  EXPECT_EQ(silent(1), 2);
}

TEST_F(ModAudioTest, GainAndPitchAreClamped) {
  const int clip = silent(100);
  const int quiet = snes_mod_audio_play_voice(clip, -10);
  const int loud = snes_mod_audio_play_loop(clip, 250, 0, 0);
  EXPECT_EQ(snes_mod_audio_voice_at(voice_index(quiet)).gain, 0);
  EXPECT_EQ(snes_mod_audio_voice_at(voice_index(loud)).gain, 200);
  EXPECT_EQ(snes_mod_audio_set_voice_gain(quiet, 250), 1);
  EXPECT_EQ(snes_mod_audio_voice_at(voice_index(quiet)).gain, 200);
  EXPECT_EQ(snes_mod_audio_set_voice_pitch(quiet, 100), 1);
  EXPECT_EQ(snes_mod_audio_voice_at(voice_index(quiet)).pitch, 256);
  EXPECT_EQ(snes_mod_audio_set_voice_pitch(quiet, 9000), 1);
  EXPECT_EQ(snes_mod_audio_voice_at(voice_index(quiet)).pitch, 4096);
  EXPECT_EQ(snes_mod_audio_voice_at(voice_index(loud)).pitch, 1024);
}

// The sequence shows the rule the test expects. With every voice busy, the first one-shot at or
// after the cursor is replaced, or the cursor's own voice if all are looping. The cursor then
// moves past the chosen voice and wraps to 0 after voice 7. An idle voice is always taken before
// any replacement.
TEST_F(ModAudioTest, AStartWithEveryVoiceBusyReplacesFromTheCursor) {
  const int clip = silent(1000);
  fill_with_one_shots(clip);
  // Eight one-shots, cursor at 0: voice 0, then voice 1.
  EXPECT_EQ(voice_index(snes_mod_audio_play_voice(clip, 100)), 0);
  EXPECT_EQ(voice_index(snes_mod_audio_play_voice(clip, 100)), 1);
  // Cursor now at 2. Voices 0-6 looping and 7 one-shot: voice 7, cursor back to 0.
  for (int i = 0; i < 7; ++i) {
    // The handle is rebuilt from the voice's current serial and slot so that the stop reaches the
    // sound on that voice.
    snes_mod_audio_stop_voice(snes_mod_audio_voice_at(i).serial << 4 | uint32_t(i + 1));
    ASSERT_EQ(voice_index(snes_mod_audio_play_loop(clip, 100, 0, 0)), i) << "an idle voice is taken first";
  }
  EXPECT_EQ(voice_index(snes_mod_audio_play_voice(clip, 100)), 7);
  // All eight looping (the new one-shot on 7 replaced by a loop), cursor 0:
  // voice 0; from cursor 3 voice 3, and the cursor moves to 4.
  snes_mod_audio_stop_voice(snes_mod_audio_voice_at(7).serial << 4 | 8u);
  ASSERT_EQ(voice_index(snes_mod_audio_play_loop(clip, 100, 0, 0)), 7);
  for (int expected : {0, 1, 2}) EXPECT_EQ(voice_index(snes_mod_audio_play_loop(clip, 100, 0, 0)), expected);
  EXPECT_EQ(voice_index(snes_mod_audio_play_loop(clip, 100, 0, 0)), 3);
  EXPECT_EQ(voice_index(snes_mod_audio_play_loop(clip, 100, 0, 0)), 4);
}

TEST_F(ModAudioTest, LoopBoundsAreSettledOrRefused) {
  // Loop ends of 0 and ends past the clip both settle to the clip length, 400. A start past the
  // clip (500) falls back to the whole clip.
  const int long_clip = silent(400);
  const int short_clip = silent(1);
  const int loop = snes_mod_audio_play_loop(long_clip, 100, 500, 0);
  ASSERT_NE(loop, 0);
  const ModAudioVoice v = snes_mod_audio_voice_at(voice_index(loop));
  EXPECT_EQ(v.looping, 1u);
  EXPECT_EQ(v.loop_start, 0u);
  EXPECT_EQ(v.loop_end, 400u);
  EXPECT_EQ(v.position, 0u);
  const ModAudioVoice capped = snes_mod_audio_voice_at(voice_index(snes_mod_audio_play_loop(long_clip, 100, 7, 900)));
  EXPECT_EQ(capped.loop_start, 7u);
  EXPECT_EQ(capped.loop_end, 400u);
  // Both refusals would leave a loop one frame long: the one-frame clip, and the bounds 10 to 11.
  EXPECT_EQ(snes_mod_audio_play_loop(short_clip, 100, 0, 0), 0);
  EXPECT_EQ(snes_mod_audio_play_loop(long_clip, 100, 10, 11), 0);
}

TEST_F(ModAudioTest, HandlesNameOneSoundAndStopAllEndsThemAll) {
  const int clip = silent(1000);
  const std::vector<int> first = fill_with_one_shots(clip);
  const int replacing = snes_mod_audio_play_voice(clip, 100);
  EXPECT_EQ(voice_index(replacing), 0);
  EXPECT_EQ(snes_mod_audio_voice_active(first[0]), 0) << "the replaced sound";
  // The stale handle still names voice 0 but its serial no longer matches, so setters refuse it
  // with 0.
  EXPECT_EQ(snes_mod_audio_set_voice_gain(first[0], 50), 0);
  EXPECT_EQ(snes_mod_audio_voice_active(replacing), 1);
  EXPECT_EQ(snes_mod_audio_voice_active(first[1]), 1);
  EXPECT_EQ(snes_mod_audio_play(clip, 100), 1) << "plain play reports a start, not a handle";

  // Bits 0-3 outside 1 to 8 name no voice.
  for (uint32_t slot : {0u, 9u, 15u}) {
    // Keeps the live serial and swaps only the slot field. This shows that slots 0, 9 and 15 are
    // rejected even with a valid serial.
    const int malformed = int((uint32_t(replacing) & ~0xFu) | slot);
    EXPECT_EQ(snes_mod_audio_voice_active(malformed), 0) << slot;
    EXPECT_EQ(snes_mod_audio_set_voice_pitch(malformed, 2048), 0) << slot;
  }

  const uint32_t generation = snes_mod_audio_reset_generation();
  // Stop all bumps the reset generation once, just as RtlReset does in the runtime test.
  snes_mod_audio_stop_all();
  EXPECT_EQ(snes_mod_audio_reset_generation(), generation + 1);
  EXPECT_EQ(snes_mod_audio_voice_active(replacing), 0);
  for (int handle : first) EXPECT_EQ(snes_mod_audio_voice_active(handle), 0);
  // Stop all also puts the cursor back: with all busy again, voice 0 goes first.
  fill_with_one_shots(clip);
  EXPECT_EQ(voice_index(snes_mod_audio_play_voice(clip, 100)), 0);
}

TEST_F(ModAudioTest, AMonoClipAtTheOutputRateAdvancesOneFramePerFrameOnBothChannels) {
  const int clip = mono({100, 200, 300, 400, 500, 600, 700, 800, 900, 1000});
  const int handle = snes_mod_audio_play_voice(clip, 100);
  EXPECT_EQ(mix_stereo(3), (std::vector<std::pair<int, int>>{{100, 100}, {200, 200}, {300, 300}}));
  // Pitch 2048 steps two frames per output frame. From position 3 after the first block it reads
  // frames 3, 5 and 7: 400, 600 and 800.
  snes_mod_audio_set_voice_pitch(handle, 2048);
  EXPECT_EQ(mix_left(3), (std::vector<int>{400, 600, 800}));
}

TEST_F(ModAudioTest, StereoClipOnMonoOutputAveragesItsChannelsThenScales) {
  const int16_t quiet[] = {3, -4};
  const int16_t lopsided[] = {101, 0};
  struct Case {
    const int16_t *frame;
    int gain;
    int added;
  };
  // On mono output a stereo frame is averaged and then scaled. (3 + -4) / 2 truncates to 0, while
  // (101 + 0) / 2 = 50 at gain 50 gives 25.
  for (const Case &c : {Case{quiet, 100, 0}, Case{lopsided, 50, 25}}) {
    snes_mod_audio_reset();
    snes_mod_audio_play(snes_mod_audio_register_pcm_s16(c.frame, 1, kRate, 2), c.gain);
    int16_t block[2] = {1000, 1000};
    snes_mod_audio_mix(block, 2, kRate, 1);
    EXPECT_EQ(block[0], 1000 + c.added);
    EXPECT_EQ(block[1], 1000) << "the one-frame clip ended after its frame";
  }
}

TEST_F(ModAudioTest, HalfFramesInterpolateTowardZeroAndTheLastFrameStandsAlone) {
  // 16000 Hz on a 32000 Hz output: half a frame per output frame.
  const int clip = mono({0, -3, 7}, 16000);
  const int handle = snes_mod_audio_play_voice(clip, 100);
  // 0, 0 + (-3 / 2 -> -1), -3, -3 + 10 / 2, 7, 7 with no neighbour, then the clip has ended.
  EXPECT_EQ(mix_left(8), (std::vector<int>{0, -1, -3, 2, 7, 7, 0, 0}));
  // Once the position passes the last frame the voice frees itself and its handle reports
  // inactive.
  EXPECT_EQ(snes_mod_audio_voice_active(handle), 0);
}

TEST_F(ModAudioTest, LoopWrapsAcrossBlocksAndDropsTheFractionWhenItOvershoots) {
  // 88000 Hz on 32000 Hz: 2.75 frames a step, looping over frames 2-3.
  const int clip = mono({10, 20, 30, 40}, 88000);
  // End 0 means the clip's end, so the loop covers frames 2-3. Interpolating at 2.75 gives 30 +
  // 0.75 × 10 = 37.5, truncated to 37. At 3.5, frame 3 is the loop's last frame and stands alone
  // as 40.
  const int handle = snes_mod_audio_play_loop(clip, 100, 2, 0);
  // Positions 0, 2.75, 3.5 (5.5 wrapped by 2), 2.0 (4.25 is still past the
  // end, so the loop start exactly), 2.75, 3.5, 2.0.
  const std::vector<int> first = mix_left(3);
  // The second block goes on from position 3.5 where the first stopped, so the position is kept
  // across mix calls.
  const std::vector<int> second = mix_left(4);
  EXPECT_EQ(first, (std::vector<int>{10, 37, 40}));
  EXPECT_EQ(second, (std::vector<int>{30, 37, 40, 30}));
  EXPECT_EQ(snes_mod_audio_voice_active(handle), 1);
}

TEST_F(ModAudioTest, SumsSaturateAndTheBlockEntersUnscaled) {
  struct Case {
    int16_t sample;
    int gain;
    int16_t base;
    int expected;
  };
  // 30000 at gain 200 is 60000, plus 1000 it clamps to 32767, and the negative case clamps to
  // -32768. 5 at gain 50 is 2.5, truncated to 2, and the unscaled base -1000 makes -998.
  const Case cases[] = {{30000, 200, 1000, 32767}, {-30000, 200, -1000, -32768}, {5, 50, -1000, -998}};
  for (const Case &c : cases) {
    snes_mod_audio_reset();
    snes_mod_audio_play(mono({c.sample}), c.gain);
    EXPECT_EQ(mix_stereo(1, c.base)[0], std::make_pair(c.expected, c.expected)) << c.sample;
  }
}

TEST_F(ModAudioTest, WithoutABusyVoiceOrWithBadArgumentsTheBlockIsUntouched) {
  std::mt19937 random(7);
  std::vector<int16_t> block(512), before;
  for (int16_t &s : block) s = int16_t(random());
  before = block;
  // With no voice playing, a block of random samples comes back bit for bit.
  snes_mod_audio_mix(block.data(), 256, kRate, 2);
  EXPECT_EQ(std::memcmp(block.data(), before.data(), block.size() * 2), 0);

  snes_mod_audio_play(mono({1000, 1000}), 100);
  // Rates outside 8000 to 192000, three channels, zero frames or a null block are each ignored,
  // even with a voice playing.
  snes_mod_audio_mix(block.data(), 256, 7999, 2);
  snes_mod_audio_mix(block.data(), 256, 192001, 2);
  snes_mod_audio_mix(block.data(), 256, kRate, 3);
  snes_mod_audio_mix(block.data(), 0, kRate, 2);
  snes_mod_audio_mix(nullptr, 256, kRate, 2);
  EXPECT_EQ(std::memcmp(block.data(), before.data(), block.size() * 2), 0);
}

}  // namespace
