// Shadow-mix verifier: follows the level envelopes of the hardware mix and of
// a shadow mix and decides whether the shadow may stand in for the hardware.
#pragma once

#include <cstdint>

inline constexpr uint32_t kShadowHistoryPoints = 1024;
inline constexpr uint32_t kShadowSamplesPerPoint = 64;
inline constexpr uint32_t kShadowMaxRequiredGood = 16;

enum ShadowVerdict : int {
  kShadowNoVerdict = 0,
  kShadowPass = 1,
  kShadowFail = 2,
};

struct AudioShadow {
  float levelAvg[4];  // |hardware L|, |hardware R|, |shadow L|, |shadow R|
  float hwHistory[kShadowHistoryPoints][2];
  float shadowHistory[kShadowHistoryPoints][2];
  uint32_t historyCount;
  uint32_t sampleCount;
  uint32_t mismatchCount;  // consecutive failed windows while trusted
  float gain;              // level correction applied to the shadow mix
  uint8_t calibrated;
  float ratioSamples[3];
  uint32_t ratioCount;
  uint8_t trusted;        // the shadow replaces the hardware mix
  uint32_t requiredGood;  // passing windows needed before trusting
  uint32_t goodCount;
  uint32_t degradeCount;
  char message[160];  // pending degradation reason, empty when none
  float lastCorrelation;
  float lastRatio;
  uint8_t lastMismatch;
  uint32_t armed;
};

void shadow_verifier_init(AudioShadow *state);
// One sample of both signals as fractions of full scale; a window is judged
// every kShadowHistoryPoints x kShadowSamplesPerPoint samples.
ShadowVerdict shadow_verifier_judge(AudioShadow *state, float hwLeft, float hwRight, float shadowLeft,
                                    float shadowRight);
