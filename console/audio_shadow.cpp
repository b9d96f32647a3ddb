/*
 * Decides, window by window, whether a shadow audio mix follows the hardware mix closely enough to
 * stand in for it. shadow_verifier_judge smooths the absolute value of all four channels on each
 * sample and stores one envelope point every kShadowSamplesPerPoint samples. When
 * kShadowHistoryPoints points are filled, it passes the window to judge_window. That function
 * compares the mean level ratio and the best lagged correlation, calibrating the shadow gain
 * first. apply_outcome then turns the result into trust: passing windows build trust, and repeated
 * failures while trusted take it away and raise the number of passes needed.
 */
#include "console/audio_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Weight of each sample in the one-pole envelope: levelAvg moves 0.75% of the way toward |sample|,
// which gives a time constant of about 133 samples.
constexpr float kLevelSmoothing = 0.0075f;
// When the hardware mean level is below this, the window gives no verdict, because silence has
// nothing to compare.
constexpr double kSilentLevel = 0.002;
// Mean squared deviation per value at or below which the hardware envelope counts as flat, so
// correlation is skipped.
constexpr double kFlatDeviation = 1e-10;
// Floor for each side's summed squared deviation; at or below it the correlation is treated as
// unmeasurable.
constexpr double kMinDeviation = 1e-12;
// Correlation skips the first points so every lag has a full range to compare.
constexpr uint32_t kMaxLag = 56;
// The lags tried are 0, 2, ..., 56, which makes 29 in all.
constexpr uint32_t kLagStep = 2;
constexpr double kCalibrateCorrelation = 0.7;
constexpr double kPassCorrelation = 0.5;
constexpr double kLevelLow = 0.55;
constexpr double kLevelHigh = 1.6;
// A trusted shadow may reach this mismatch count; the next failure beyond it degrades trust.
constexpr uint32_t kMismatchesBeforeDegrade = 2;

enum class Outcome { kPass, kMismatch, kFail };

double channel_mean(const float (*points)[2], uint32_t first, uint32_t count, int channel) {
  double sum = 0;
  for (uint32_t i = 0; i < count; i++) sum += points[first + i][channel];
  return sum / count;
}

// Mean level over both channels of a whole history.
double history_level(const float (*points)[2]) {
  return (channel_mean(points, 0, kShadowHistoryPoints, 0) + channel_mean(points, 0, kShadowHistoryPoints, 1)) / 2;
}

bool history_is_flat(const float (*points)[2]) {
  double deviation = 0;
  for (int channel = 0; channel < 2; channel++) {
    const double mean = channel_mean(points, 0, kShadowHistoryPoints, channel);
    for (uint32_t i = 0; i < kShadowHistoryPoints; i++) {
      const double d = points[i][channel] - mean;
      deviation += d * d;
    }
  }
  return deviation / (2.0 * kShadowHistoryPoints) <= kFlatDeviation;
}

// Pearson correlation of hardware points kMaxLag.. against shadow points
// lag earlier; false when either side does not vary.
bool lag_correlation(const AudioShadow *state, uint32_t lag, int channel, double *correlation) {
  // With 1024 points, each lag compares 968 pairs. For example, lag 10 pairs hardware point 56
  // with shadow point 46, so the shadow is taken to lead the hardware.
  const uint32_t count = kShadowHistoryPoints - kMaxLag;
  const uint32_t hw_first = kMaxLag;
  const uint32_t shadow_first = kMaxLag - lag;
  const double hw_mean = channel_mean(state->hwHistory, hw_first, count, channel);
  const double shadow_mean = channel_mean(state->shadowHistory, shadow_first, count, channel);
  double covariance = 0, hw_var = 0, shadow_var = 0;
  for (uint32_t i = 0; i < count; i++) {
    const double x = state->hwHistory[hw_first + i][channel] - hw_mean;
    const double y = state->shadowHistory[shadow_first + i][channel] - shadow_mean;
    covariance += x * y;
    hw_var += x * x;
    shadow_var += y * y;
  }
  if (hw_var <= kMinDeviation || shadow_var <= kMinDeviation) return false;
  *correlation = covariance / std::sqrt(hw_var * shadow_var);
  return true;
}

// Best correlation over the shadow lags; false when no lag could be measured.
bool best_correlation(const AudioShadow *state, double *best) {
  bool any = false;
  for (uint32_t lag = 0; lag <= kMaxLag; lag += kLagStep) {
    double sum = 0;
    int counted = 0;
    for (int channel = 0; channel < 2; channel++) {
      double correlation;
      if (lag_correlation(state, lag, channel, &correlation)) {
        sum += correlation;
        ++counted;
      }
    }
    if (counted == 0) continue;
    const double value = sum / counted;
    if (!any || value > *best) *best = value;
    any = true;
  }
  return any;
}

bool level_in_range(double ratio) { return ratio >= kLevelLow && ratio <= kLevelHigh; }

// Level rules before calibration. Returns true when the ratio was kept as a
// calibration sample (the window gives no verdict), else sets the outcome.
bool calibrate(AudioShadow *state, double ratio, Outcome *outcome) {
  // A ratio within 15% of 1 passes at once and is not stored, so calibration can go on in later
  // windows.
  if (ratio >= 0.85 && ratio <= 1.15) {
    *outcome = Outcome::kPass;
    return false;
  }
  if (ratio > 5 || ratio < 0.2) {
    *outcome = Outcome::kFail;
    return false;
  }
  // Once six samples are stored without agreeing, only the plain level range decides.
  if (state->ratioCount >= 6) {
    *outcome = level_in_range(ratio) ? Outcome::kPass : Outcome::kFail;
    return false;
  }
  // Samples go into a ring of three. For example, 1.30, 1.35 and 1.40 average 1.35 and each lies
  // within 0.135 of it, so a gain of 1.0 becomes 1/1.35, about 0.74.
  state->ratioSamples[state->ratioCount % 3] = static_cast<float>(ratio);
  ++state->ratioCount;
  if (state->ratioCount >= 3) {
    const double mean = (state->ratioSamples[0] + state->ratioSamples[1] + state->ratioSamples[2]) / 3.0;
    const bool consistent = std::all_of(std::begin(state->ratioSamples), std::end(state->ratioSamples),
                                        [mean](float r) { return std::fabs(r - mean) <= 0.1 * mean; });
    if (consistent) {
      state->calibrated = 1;
      state->mismatchCount = 0;
      state->gain = static_cast<float>(std::clamp(state->gain / mean, 0.25, 4.0));
    }
  }
  return true;
}

ShadowVerdict degrade(AudioShadow *state, double correlation, double ratio) {
  std::snprintf(state->message, sizeof state->message,
                "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", correlation,
                ratio);
  // Each degradation doubles the passes needed to trust again: 1, 2, 4, 8, then capped at 16.
  state->requiredGood = std::min(state->requiredGood * 2, kShadowMaxRequiredGood);
  state->trusted = 0;
  state->goodCount = 0;
  state->mismatchCount = 0;
  ++state->degradeCount;
  return kShadowFail;
}

ShadowVerdict apply_outcome(AudioShadow *state, Outcome outcome, double correlation, double ratio) {
  if (outcome == Outcome::kPass) {
    if (state->trusted) {
      if (state->mismatchCount > 0) --state->mismatchCount;
    } else if (++state->goodCount >= state->requiredGood) {
      state->trusted = 1;
      state->mismatchCount = 0;
    }
    state->lastMismatch = 0;
    return kShadowPass;
  }
  state->lastMismatch = outcome == Outcome::kMismatch;
  if (!state->trusted) {
    state->goodCount = 0;
    return kShadowFail;
  }
  // Each trusted pass lowers mismatchCount by one, so fail, fail, fail degrades, while fail, pass,
  // fail, fail does not.
  if (++state->mismatchCount <= kMismatchesBeforeDegrade) return kShadowFail;
  return degrade(state, correlation, ratio);
}

ShadowVerdict judge_window(AudioShadow *state) {
  const double hw_level = history_level(state->hwHistory);
  if (hw_level < kSilentLevel) return kShadowNoVerdict;
  const double ratio = history_level(state->shadowHistory) / hw_level;
  double correlation = 1;
  // A flat hardware envelope leaves correlation at 1, so the level alone decides. A varying
  // envelope with no measurable lag gets correlation 0 and can at best be a mismatch.
  if (!history_is_flat(state->hwHistory) && !best_correlation(state, &correlation)) {
    state->lastCorrelation = 0;
    state->lastRatio = static_cast<float>(ratio);
    return apply_outcome(state, level_in_range(ratio) ? Outcome::kMismatch : Outcome::kFail, 0, ratio);
  }
  state->lastCorrelation = static_cast<float>(correlation);
  state->lastRatio = static_cast<float>(ratio);

  Outcome outcome;
  // Only a well-correlated window may calibrate. Until calibration succeeds, calibrate's level
  // rules give the verdict.
  if (!state->calibrated && correlation >= kCalibrateCorrelation) {
    if (calibrate(state, ratio, &outcome)) return kShadowNoVerdict;
  } else if (!level_in_range(ratio)) {
    outcome = Outcome::kFail;
  } else {
    outcome = correlation >= kPassCorrelation ? Outcome::kPass : Outcome::kMismatch;
  }
  return apply_outcome(state, outcome, correlation, ratio);
}

}  // namespace

void shadow_verifier_init(AudioShadow *state) {
  std::memset(state, 0, sizeof *state);
  state->gain = 1.0f;
  // Because requiredGood starts at 1, the first passing window grants trust.
  state->requiredGood = 1;
}

ShadowVerdict shadow_verifier_judge(AudioShadow *state, float hwLeft, float hwRight, float shadowLeft,
                                    float shadowRight) {
  const float values[4] = {hwLeft, hwRight, shadowLeft, shadowRight};
  for (int i = 0; i < 4; i++) state->levelAvg[i] += (std::fabs(values[i]) - state->levelAvg[i]) * kLevelSmoothing;
  if (++state->sampleCount < kShadowSamplesPerPoint) return kShadowNoVerdict;
  state->sampleCount = 0;
  // historyCount goes back to 0 after every window, so points 0-1023 are in time order when the
  // window is judged.
  const uint32_t point = state->historyCount % kShadowHistoryPoints;
  state->hwHistory[point][0] = state->levelAvg[0];
  state->hwHistory[point][1] = state->levelAvg[1];
  state->shadowHistory[point][0] = state->levelAvg[2];
  state->shadowHistory[point][1] = state->levelAvg[3];
  if (++state->historyCount < kShadowHistoryPoints) return kShadowNoVerdict;
  state->historyCount = 0;
  return judge_window(state);
}
