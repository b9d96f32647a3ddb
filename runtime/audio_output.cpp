#include "runtime/audio_output.h"

#include <algorithm>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "platform/host_contract.h"

uint8_t g_audio_fast_forward;
int32_t g_audio_recovery_frames;
int32_t g_audio_recovery_remaining;
int16_t g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;
int16_t g_audio_last_output_l, g_audio_last_output_r;

namespace {

constexpr double kRingRate = 32040.0;
constexpr int kMinOutputRate = 8000;
constexpr int kMaxOutputRate = 192000;
constexpr double kFillSmoothing = 0.05;
constexpr double kRatioLean = 0.05;
constexpr double kMinRatio = 0.995;
constexpr double kMaxRatio = 1.005;
constexpr int kFadeFrames = 64;
constexpr int kCrossfadeFrames = 128;
constexpr int kTrimCalls = 30;

double s_render_output_rate = kRingRate;
uint8_t s_render_priming = 1;
double s_render_occ_ema = -1.0;  // negative: not yet measured
double s_render_phase;
int32_t s_render_starved;
int32_t s_render_fade_pos;
int32_t s_render_fade_out;
int16_t s_render_hold_l, s_render_hold_r;
struct AddOn {
  RtlAddOnMixer mix;
  RtlAddOnSilencer silence;
};
AddOn s_add_ons[2];  // by RtlAddOnSlot

// Frames [from, to) of the block: the rest of the held frame's fade-out, then silence.
void fill_with_fade_out(int16_t *out, int from, int to) {
  for (int i = from; i < to; ++i) {
    int16_t left = 0, right = 0;
    if (s_render_fade_out > 0) {
      --s_render_fade_out;
      left = int16_t(s_render_hold_l * s_render_fade_out / kFadeFrames);
      right = int16_t(s_render_hold_r * s_render_fade_out / kFadeFrames);
      if (s_render_fade_out == 0) s_render_hold_l = s_render_hold_r = 0;
    }
    out[2 * i] = left;
    out[2 * i + 1] = right;
  }
}

// How many of the n frames the ring can supply at step h: the last one
// interpolates between ring frames v and v + 1, both of which must be there.
int frames_available_to_make(uint32_t available, int n, double h) {
  const double needed_for_all = (n - 1) * h + s_render_phase;
  if (available >= uint32_t(needed_for_all) + 2) return n;
  const double headroom = double(available) - 2.0 - s_render_phase;
  if (available < 2 || headroom <= 0) return 0;
  return std::min(n, int(headroom / h) + 1);
}

// The S-DSP of the running console, whose output ring is played.
Dsp *console_dsp() { return g_snes ? g_snes->apu->dsp : nullptr; }

int16_t interpolate(int16_t s0, int16_t s1, double fraction) { return int16_t(s0 + (s1 - s0) * fraction); }

// Makes d frames from the ring at step h, fading in while starved, then
// consumes the ring frames passed and keeps the fractional position.
void resample_from_ring(Dsp *dsp, int16_t *out, int d, double h) {
  if (d <= 0) return;
  for (int i = 0; i < d; ++i) {
    const double position = i * h + s_render_phase;
    const uint32_t v = uint32_t(position);
    const double fraction = position - v;
    int16_t l0, r0, l1, r1;
    dsp_peek(dsp, v, &l0, &r0);
    dsp_peek(dsp, v + 1, &l1, &r1);
    int left = interpolate(l0, l1, fraction);
    int right = interpolate(r0, r1, fraction);
    if (s_render_starved) {
      const int gain = std::min(s_render_fade_pos, kFadeFrames);
      left = left * gain / kFadeFrames;
      right = right * gain / kFadeFrames;
      if (++s_render_fade_pos >= kFadeFrames) s_render_starved = 0;
    }
    out[2 * i] = int16_t(left);
    out[2 * i + 1] = int16_t(right);
  }
  s_render_hold_l = out[2 * (d - 1)];
  s_render_hold_r = out[2 * (d - 1) + 1];
  const double end = d * h + s_render_phase;
  const uint32_t consumed = uint32_t(end);
  dsp_advance(dsp, consumed);
  s_render_phase = end - consumed;
}

void begin_priming() {
  s_render_priming = 1;
  s_render_starved = 1;
  s_render_fade_pos = 0;
  s_render_phase = 0.0;
  s_render_fade_out = kFadeFrames;
}

// The block's own sound: ring content at the device rate, or fades and silence
// while the ring fills or after it ran dry.
void render_from_ring(int16_t *out, int n) {
  Dsp *dsp = console_dsp();
  const uint32_t available = dsp ? dsp_available(dsp) : 0;
  if (s_render_priming) {
    if (available < kAudioTargetFill || s_render_fade_out > 0) {
      fill_with_fade_out(out, 0, n);
      audio_trace_on_output_priming(available);
      return;
    }
    s_render_priming = 0;
    s_render_starved = 1;
    s_render_fade_pos = 0;
    s_render_occ_ema = available;
  }
  if (s_render_occ_ema < 0) {
    s_render_occ_ema = available;
  } else {
    s_render_occ_ema += (available - s_render_occ_ema) * kFillSmoothing;
  }
  const double h = kRingRate / s_render_output_rate * rtl_audio_rate_ratio(s_render_occ_ema);
  const int d = frames_available_to_make(available, n, h);
  resample_from_ring(dsp, out, d, h);
  if (d < n) {
    begin_priming();
    audio_trace_on_output_underflow(available, uint32_t(n - d));
    fill_with_fade_out(out, d, n);
  }
}

// Blends the first frames of the block from the anchor toward the new signal.
void apply_crossfade(int16_t *out, int n) {
  for (int i = 0; i < n && g_audio_recovery_remaining > 0; ++i) {
    const int r = g_audio_recovery_remaining--;
    out[2 * i] = int16_t((g_audio_recovery_anchor_l * (r - 1) + out[2 * i] * (kCrossfadeFrames + 1 - r)) /
                         kCrossfadeFrames);
    out[2 * i + 1] = int16_t(
        (g_audio_recovery_anchor_r * (r - 1) + out[2 * i + 1] * (kCrossfadeFrames + 1 - r)) / kCrossfadeFrames);
  }
}

void start_crossfade_from_last_output() {
  g_audio_recovery_anchor_l = g_audio_last_output_l;
  g_audio_recovery_anchor_r = g_audio_last_output_r;
  g_audio_recovery_remaining = kCrossfadeFrames;
}

// One trim call: audio piled up beyond the target fill is dropped, the jump
// crossfaded and the trim calls granted again; a call with nothing to drop
// uses one up.
void trim_after_fast_forward() {
  Dsp *dsp = console_dsp();
  const uint32_t dropped = dsp ? dsp_trimSamples(dsp, kAudioTargetFill) : 0;
  if (dropped == 0) {
    --g_audio_recovery_frames;
    return;
  }
  audio_trace_on_fast_forward_discard(dropped, dsp_available(dsp));
  start_crossfade_from_last_output();
  g_audio_recovery_frames = kTrimCalls;
}

}  // namespace

double rtl_audio_rate_ratio(double smoothed_fill) {
  const double ratio = 1.0 + (smoothed_fill - kAudioTargetFill) / kAudioTargetFill * kRatioLean;
  return std::clamp(ratio, kMinRatio, kMaxRatio);
}

void RtlRenderAudio(int16_t *out, int frames, int) {
  ApuLockScope lock;
  if (frames > 0) render_from_ring(out, frames);
  for (const AddOn &add_on : s_add_ons)
    if (add_on.mix) add_on.mix(out, frames);
  if (frames > 0) {
    apply_crossfade(out, frames);
    g_audio_last_output_l = out[2 * (frames - 1)];
    g_audio_last_output_r = out[2 * (frames - 1) + 1];
  }
}

void RtlSetAddOn(RtlAddOnSlot slot, RtlAddOnMixer mixer, RtlAddOnSilencer silencer) {
  ApuLockScope lock;
  s_add_ons[size_t(slot)] = mixer ? AddOn{mixer, silencer} : AddOn{};
}

void RtlSilenceAddOns() {
  ApuLockScope lock;
  for (const AddOn &add_on : s_add_ons)
    if (add_on.silence) add_on.silence();
}

void RtlSetAudioOutputRate(int rate) {
  if (rate < kMinOutputRate || rate > kMaxOutputRate) return;
  ApuLockScope lock;
  s_render_output_rate = rate;
}

double RtlAudioOutputRate() {
  ApuLockScope lock;
  return s_render_output_rate;
}

void RtlAudioSetFastForward(bool on) {
  ApuLockScope lock;
  if (on) {
    if (!g_audio_fast_forward) {
      g_audio_recovery_remaining = 0;
      g_audio_recovery_frames = 0;
    }
    g_audio_fast_forward = 1;
    return;
  }
  if (g_audio_fast_forward) {
    g_audio_fast_forward = 0;
    start_crossfade_from_last_output();
    g_audio_recovery_frames = kTrimCalls;
  }
  if (g_audio_recovery_frames > 0) trim_after_fast_forward();
}

uint32_t RtlAudioProducerCursor() {
  ApuLockScope lock;
  Dsp *dsp = console_dsp();
  return dsp ? dsp_output_ring_write(dsp) : 0;
}

void RtlAudioRewindProducer(uint32_t cursor) {
  ApuLockScope lock;
  // The ring clamps a cursor behind its read counter to an empty ring, so a
  // rewind past what the device already played cannot wrap the fill around.
  if (Dsp *dsp = console_dsp()) dsp_output_ring_set_write(dsp, cursor);
}

void RtlAudioResetOutput() {
  ApuLockScope lock;
  begin_priming();
  s_render_occ_ema = -1.0;
}

void RtlAudioResetOnConsoleReset() {
  ApuLockScope lock;
  g_audio_fast_forward = 0;
  g_audio_recovery_frames = 0;
  g_audio_recovery_remaining = 0;
  g_audio_recovery_anchor_l = g_audio_recovery_anchor_r = 0;
  g_audio_last_output_l = g_audio_last_output_r = 0;
  RtlAudioResetOutput();
}
