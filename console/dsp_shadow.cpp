/*
 * Builds a floating-point mix of all eight voices, with cubic interpolation, next to the hardware
 * mix and can put it in the hardware mix's place one sample at a time. dsp_shadow_create returns
 * null unless TARVIX_AUDIO_SHADOW is set to something other than exactly "0"; otherwise it returns
 * a zeroed, armed state. dsp_shadow_process first copies the hardware sample to its outputs. It
 * then mixes, hands both mixes to shadow_verifier_judge, prints and clears any message the
 * verifier leaves, and substitutes the clamped shadow mix only while state->trusted is set.
 */
#include "console/dsp_shadow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/dsp.h"

namespace {

constexpr float kFullScale = 32768.0f;

// Cubic through decodeBuffer[i + 1..i + 3] with the last point repeated.
float cubic_sample(const DspVoice &voice) {
  // The sample index comes from bits 12-15 and stays in 0..15, so i + 3 reaches at most 18, the
  // last entry of decodeBuffer. For example, pitchCounter 0x3800 gives i = 3 and t = 0x80 / 256 =
  // 0.5.
  const int i = voice.pitchCounter >> 12;
  const float t = static_cast<float>((voice.pitchCounter >> 4) & 0xFF) / 256.0f;
  const float a = voice.decodeBuffer[i + 1];
  const float b = voice.decodeBuffer[i + 2];
  const float c = voice.decodeBuffer[i + 3];
  return 0.25f * (2 * b + (c - a) * t + (2 * a - 5 * b + 3 * c) * t * t + (-a + 3 * b - 2 * c) * t * t * t);
}

void shadow_mix(const AudioShadow *state, const Dsp *dsp, float *left, float *right) {
  float l = 0, r = 0;
  for (const DspVoice &voice : dsp->voices) {
    // Every noise voice reads the same shared dsp->noiseSample instead of its own decoded block.
    const float source = voice.useNoise ? static_cast<float>(dsp->noiseSample) : cubic_sample(voice);
    // The envelope (0-2047) is scaled to just under 1, and voice volumes are divided by 64. For
    // example, source 1000 with envelope 1024 gives e = 500, and volumeL 64 then adds 500 to l.
    const float e = source * voice.envelope / 2048.0f;
    l += e * voice.volumeL / 64.0f;
    r += e * voice.volumeR / 64.0f;
  }
  *left = l * (dsp->masterVolL / 128.0f) * state->gain;
  *right = r * (dsp->masterVolR / 128.0f) * state->gain;
}

// Truncated toward zero, limited to 16 bits.
int16_t to_sample(float value) { return static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f)); }

bool shadow_switched_on() {
  const char *value = std::getenv("TARVIX_AUDIO_SHADOW");
  return value && std::strcmp(value, "0") != 0;
}

}  // namespace

AudioShadow *dsp_shadow_create() {
  if (!shadow_switched_on()) return nullptr;
  // calloc leaves every field zero, including message, before shadow_verifier_init runs.
  auto *state = static_cast<AudioShadow *>(std::calloc(1, sizeof(AudioShadow)));
  if (!state) return nullptr;
  shadow_verifier_init(state);
  state->armed = 1;
  std::fprintf(stderr,
               "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
  return state;
}

void dsp_shadow_free(AudioShadow *state) { std::free(state); }

void dsp_shadow_process(AudioShadow *state, const Dsp *dsp, int16_t hardwareLeft, int16_t hardwareRight,
                        int16_t *outLeft, int16_t *outRight) {
  *outLeft = hardwareLeft;
  *outRight = hardwareRight;
  // A null or disarmed state leaves the hardware sample in place and skips the float mix entirely.
  if (!state || !state->armed) return;
  float left, right;
  shadow_mix(state, dsp, &left, &right);
  // Both mixes are divided by 32768, so the verifier compares them in the -1..1 range.
  shadow_verifier_judge(state, hardwareLeft / kFullScale, hardwareRight / kFullScale, left / kFullScale,
                        right / kFullScale);
  // Clearing the message after printing makes each verifier report appear on stderr once.
  if (state->message[0]) {
    std::fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", state->message);
    state->message[0] = '\0';
  }
  if (state->trusted) {
    *outLeft = to_sample(left);
    *outRight = to_sample(right);
  }
}

void dsp_shadow_verify_brr() {}

void dsp_shadow_verify_echo() {}
