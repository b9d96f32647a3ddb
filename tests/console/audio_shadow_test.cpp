/*
 * Tests the audio shadow mixer: the environment switch that arms it, the mixer's choice between
 * the hardware mix and the shadow mix, and the verifier that judges windows of paired samples to
 * grant or withdraw trust. The fixture feeds shadow_verifier_judge one sample at a time until a
 * window closes. Its signals alternate in sign, and their magnitude follows a slow sine swell so
 * there is a shape to correlate. The shadow sample is multiplied by the verifier's own gain, as
 * the mixer would do, so calibration feeds back into the next window. After each window the tests
 * read the verdict and the state counters (goodCount, mismatchCount, degradeCount, requiredGood)
 * and the trusted and calibrated flags.
 */
#include "console/audio_shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "console/dsp.h"
#include "console/dsp_shadow.h"

namespace {

// Used only by swell to turn a period in samples into radians.
constexpr double kPi = 3.14159265358979323846;

// Lets ShadowPtr release a created shadow through dsp_shadow_free rather than delete.
struct ShadowDeleter {
  void operator()(AudioShadow *state) const { dsp_shadow_free(state); }
};
using ShadowPtr = std::unique_ptr<AudioShadow, ShadowDeleter>;

// Sets the switch to the given text, or removes it for null, then creates a shadow. The result is
// null when the switch leaves the shadow unarmed.
ShadowPtr create_with_switch(const char *value) {
  if (value)
    setenv("TARVIX_AUDIO_SHADOW", value, 1);
  else
    unsetenv("TARVIX_AUDIO_SHADOW");
  ShadowPtr state(dsp_shadow_create());
  // Clearing the switch again means later tests that call dsp_init start without a shadow.
  unsetenv("TARVIX_AUDIO_SHADOW");
  return state;
}

// Level envelope of a signal whose magnitude is level(t), alternating sign.
using Level = std::function<double(uint64_t)>;

// Magnitude between 0.5 and 1.5 over one period. For example, with period 8192 it is 1.5 at t =
// 2048 and 0.5 at t = 6144.
double swell(uint64_t t, double period) { return 1.0 + 0.5 * std::sin(2 * kPi * double(t) / period); }

class ShadowVerifierTest : public testing::Test {
 protected:
  void SetUp() override { shadow_verifier_init(&state); }

  // Feeds samples up to the end of the current window; the shadow is scaled
  // by the verifier's gain as the shadow mixer would. Returns its verdict.
  ShadowVerdict window(const Level &hw, const Level &shadow) {
    // t is a fixture member, so consecutive windows continue one timeline instead of restarting at
    // zero.
    for (;; t++) {
      // Even t gives a negative sample and odd t a positive one. The envelope lives only in the
      // magnitude.
      const float sign = (t & 1) ? 1.0f : -1.0f;
      const float h = sign * float(hw(t));
      const float s = sign * float(shadow(t)) * state.gain;
      // The same value goes to both channels, so left and right are judged alike.
      const ShadowVerdict verdict = shadow_verifier_judge(&state, h, h, s, s);
      // Both counts at zero after a call means that sample closed the window. The return skips the
      // loop increment, so t is advanced by hand to keep the next window from repeating it.
      if (state.historyCount == 0 && state.sampleCount == 0) {
        ++t;
        return verdict;
      }
      // Any verdict before the closing sample would mean the verifier judged a partial window.
      EXPECT_EQ(verdict, kShadowNoVerdict);
    }
  }
  // Captures amplitude and period by value, so the returned level outlives this call.
  Level scaled(double amplitude, double period = 8192) {
    return [=](uint64_t t) { return amplitude * swell(t, period); };
  }
  // Brings the verifier to trusted with a matching, calibrated shadow.
  void become_trusted() {
    // A single passing window must be enough for trust here, which every test built on it relies
    // on.
    ASSERT_EQ(window(scaled(0.2), scaled(0.2)), kShadowPass);
    ASSERT_TRUE(state.trusted);
  }

  // Zeroed first, then filled by shadow_verifier_init in SetUp.
  AudioShadow state{};
  uint64_t t = 0;
};

TEST(AudioShadowSwitch, OnlyExactZeroOrUnsetLeavesItUnarmed) {
  EXPECT_EQ(create_with_switch(nullptr), nullptr);
  EXPECT_EQ(create_with_switch("0"), nullptr);
  // "00" arms the shadow even though it reads as zero numerically, so the test is on the exact
  // text "0".
  for (const char *on : {"00", "1"}) {
    testing::internal::CaptureStderr();
    ShadowPtr state = create_with_switch(on);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(state, nullptr) << on;
    EXPECT_EQ(state->armed, 1u);
    EXPECT_EQ(state->gain, 1.0f);
    EXPECT_EQ(state->requiredGood, 1u);
    EXPECT_EQ(err,
              "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
  }
}

TEST(AudioShadowSwitch, WithoutSwitchTheMixerKeepsTheHardwareMix) {
  unsetenv("TARVIX_AUDIO_SHADOW");
  std::vector<uint8_t> ram(0x10000);
  Dsp *dsp = dsp_init(ram.data());
  EXPECT_EQ(dsp->shadow, nullptr);
  int16_t left = 0, right = 0;
  // With a null state the hardware samples are copied straight to the outputs.
  dsp_shadow_process(nullptr, dsp, 1234, -567, &left, &right);
  EXPECT_EQ(left, 1234);
  EXPECT_EQ(right, -567);
  dsp_free(dsp);
}

TEST(AudioShadowMix, TrustedShadowReplacesMainOutput) {
  std::vector<uint8_t> ram(0x10000);
  unsetenv("TARVIX_AUDIO_SHADOW");
  Dsp *dsp = dsp_init(ram.data());
  dsp_reset(dsp);
  DspVoice &voice = dsp->voices[0];
  for (int16_t &s : voice.decodeBuffer) s = 1000;
  voice.envelope = 1024;
  voice.volumeL = 64;
  voice.volumeR = -64;
  dsp->masterVolL = 64;
  dsp->masterVolR = 64;
  AudioShadow state{};
  shadow_verifier_init(&state);
  // Armed but not yet trusted: the first call must still return the hardware samples.
  state.armed = 1;

  int16_t left = 0, right = 0;
  dsp_shadow_process(&state, dsp, 111, 222, &left, &right);
  EXPECT_EQ(left, 111);
  EXPECT_EQ(right, 222);
  // Trust is set directly, bypassing the verifier, so only the mixing path is tested.
  state.trusted = 1;
  dsp_shadow_process(&state, dsp, 111, 222, &left, &right);
  // Cubic at t = 0 is half the middle point: 500, x 1024/2048, x 64/64, x 64/128.
  EXPECT_EQ(left, 125);
  EXPECT_EQ(right, -125);

  // The offline checks leave the verifier and the mix as they were, silently.
  const AudioShadow before = state;
  testing::internal::CaptureStderr();
  dsp_shadow_verify_brr();
  dsp_shadow_verify_echo();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0);
  // The shadow output is unchanged after the checks, at 125 as before.
  dsp_shadow_process(&state, dsp, 111, 222, &left, &right);
  EXPECT_EQ(left, 125);
  dsp_free(dsp);
}

TEST_F(ShadowVerifierTest, SilenceNeverChangesTrust) {
  // The hardware level of 0.001 is too quiet to judge. Even against a shadow 500 times louder, no
  // window calibrates, counts a ratio or changes trust.
  for (int w = 0; w < 3; w++) EXPECT_EQ(window(scaled(0.001), scaled(0.5)), kShadowNoVerdict);
  EXPECT_FALSE(state.trusted);
  EXPECT_FALSE(state.calibrated);
  EXPECT_EQ(state.ratioCount, 0u);

  become_trusted();
  // Once trusted, a quiet window neither withdraws trust nor counts a mismatch.
  EXPECT_EQ(window(scaled(0.001), scaled(0.5)), kShadowNoVerdict);
  EXPECT_TRUE(state.trusted);
  EXPECT_EQ(state.mismatchCount, 0u);
}

TEST_F(ShadowVerifierTest, LouderShadowCalibratesAfterThreeWindowsThenPasses) {
  for (int w = 0; w < 3; w++) {
    // A shadow 1.3 times louder correlates almost perfectly, but for three windows it only
    // calibrates and gives no verdict.
    EXPECT_EQ(window(scaled(0.2), scaled(0.26)), kShadowNoVerdict) << w;
    EXPECT_GT(state.lastCorrelation, 0.99f);
    EXPECT_NEAR(state.lastRatio, 1.3, 0.01);
  }
  EXPECT_TRUE(state.calibrated);
  // Gain is set to about 1/1.3 ≈ 0.77. The fixture applies it to the shadow from the next window
  // on, so the measured ratio comes back to about 1.
  EXPECT_NEAR(state.gain, 1 / 1.3, 0.01);
  EXPECT_EQ(window(scaled(0.2), scaled(0.26)), kShadowPass);
  EXPECT_NEAR(state.lastRatio, 1.0, 0.02);
  EXPECT_TRUE(state.trusted);
}

TEST_F(ShadowVerifierTest, UnrelatedShapeIsAMismatchAndResetsProgress) {
  // With two passes required, one pass leaves goodCount at 1 and the verifier untrusted.
  state.requiredGood = 2;
  EXPECT_EQ(window(scaled(0.2), scaled(0.2)), kShadowPass);
  EXPECT_EQ(state.goodCount, 1u);
  // Swell periods of 8192 and 2371 give unrelated shapes, so correlation falls below 0.5. The fail
  // clears the progress made so far.
  EXPECT_EQ(window(scaled(0.2, 8192), scaled(0.2, 2371)), kShadowFail);
  EXPECT_LT(state.lastCorrelation, 0.5f);
  EXPECT_EQ(state.lastMismatch, 1);
  EXPECT_EQ(state.goodCount, 0u);
  EXPECT_FALSE(state.trusted);
}

TEST_F(ShadowVerifierTest, FlatHardwareJudgesOnLevelAlone) {
  const Level flat = [](uint64_t) { return 0.2; };
  // The first window still holds the averages' rise, and its settled part
  // does not vary at all: no lag can be correlated.
  EXPECT_EQ(window(flat, flat), kShadowFail);
  EXPECT_EQ(state.lastCorrelation, 0.0f);
  EXPECT_EQ(state.lastMismatch, 1);
  // In the second window both levels are settled and equal. Correlation is reported as exactly 1
  // and the window passes on level alone.
  EXPECT_EQ(window(flat, flat), kShadowPass);
  EXPECT_EQ(state.lastCorrelation, 1.0f);
  EXPECT_TRUE(state.trusted);
}

TEST_F(ShadowVerifierTest, ThreeFailuresWhileTrustedDegradeOnceAndDoubleRequirement) {
  become_trusted();
  // Uncalibrated, a ratio above 5 fails outright (smaller ones calibrate).
  const Level loud = scaled(1.2);
  // Amplitudes 1.2 against 0.2 give a ratio of 6.
  EXPECT_EQ(window(scaled(0.2), loud), kShadowFail);
  EXPECT_EQ(window(scaled(0.2), loud), kShadowFail);
  // Two mismatches in a row do not yet withdraw trust.
  EXPECT_TRUE(state.trusted);
  EXPECT_EQ(state.mismatchCount, 2u);
  EXPECT_EQ(state.degradeCount, 0u);
  // The third mismatch degrades: trust goes, degradeCount reaches 1, requiredGood doubles from 1
  // to 2, lastMismatch is cleared and the reason is kept in message.
  EXPECT_EQ(window(scaled(0.2), loud), kShadowFail);
  EXPECT_FALSE(state.trusted);
  EXPECT_EQ(state.degradeCount, 1u);
  EXPECT_EQ(state.requiredGood, 2u);
  EXPECT_EQ(state.lastMismatch, 0);
  EXPECT_STREQ(state.message,
               "shadow/canon correlation 1.00, level ratio 6.00 (driver variant or unsupported feature)");

  // The next mixer call reports the reason once.
  std::vector<uint8_t> ram(0x10000);
  unsetenv("TARVIX_AUDIO_SHADOW");
  Dsp *dsp = dsp_init(ram.data());
  dsp_reset(dsp);
  int16_t left, right;
  // Armed so the mixer reports. Trust is already gone, so the outputs stay the hardware samples.
  state.armed = 1;
  testing::internal::CaptureStderr();
  dsp_shadow_process(&state, dsp, 0, 0, &left, &right);
  // Two calls, yet only one line is captured: the degrade reason is printed once.
  dsp_shadow_process(&state, dsp, 0, 0, &left, &right);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[audio] SNES S-DSP shadow DEGRADED: shadow/canon correlation 1.00, level ratio 6.00 (driver variant or "
            "unsupported feature)\n");
  dsp_free(dsp);

  // Trust now needs two passing windows.
  EXPECT_EQ(window(scaled(0.2), scaled(0.2)), kShadowPass);
  EXPECT_FALSE(state.trusted);
  EXPECT_EQ(window(scaled(0.2), scaled(0.2)), kShadowPass);
  EXPECT_TRUE(state.trusted);
}

TEST_F(ShadowVerifierTest, PassWhileTrustedForgivesOneMismatchAndRequirementCapsAt16) {
  become_trusted();
  EXPECT_EQ(window(scaled(0.2), scaled(1.2)), kShadowFail);
  EXPECT_EQ(state.mismatchCount, 1u);
  // A pass while trusted takes one mismatch back off the count, from 1 to 0.
  EXPECT_EQ(window(scaled(0.2), scaled(0.2)), kShadowPass);
  EXPECT_EQ(state.mismatchCount, 0u);

  state.requiredGood = 16;
  // Two mismatches already counted, so the next failure is the third and degrades.
  state.mismatchCount = 2;
  EXPECT_EQ(window(scaled(0.2), scaled(1.2)), kShadowFail);
  // Doubling 16 would give 32, but requiredGood stays at 16.
  EXPECT_EQ(state.requiredGood, 16u);
  EXPECT_FALSE(state.trusted);
}

}  // namespace
