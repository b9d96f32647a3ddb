// Audio output: plays the S-DSP's 32,040 Hz output ring at the device rate.
// The resampler leans slightly faster or slower to hold the ring near a target
// fill, fades over underruns and restarts, mixes in a cartridge add-on's
// track and the mod voices, and crossfades over audio discarded after fast-forward.
#pragma once

#include <cstdint>

// Fills `frames` interleaved stereo frames (left, right) for the device.
// Always stereo: `channels` is the host's device channel count and does not
// change the block's layout. Audio thread; takes the audio lock itself.
void RtlRenderAudio(int16_t *out, int frames, int channels);

// Add-ons mixed into every stereo block after the console's sound, in slot
// order: a cartridge add-on's track, then the mod voices. The mixer runs on the
// audio thread with the lock held; the silencer (may be null) runs on console
// resets and successful state loads. A null mixer empties the slot.
enum class RtlAddOnSlot { kCartridge, kMods };
using RtlAddOnMixer = void (*)(int16_t *out, int frames);
using RtlAddOnSilencer = void (*)();
void RtlSetAddOn(RtlAddOnSlot slot, RtlAddOnMixer mixer, RtlAddOnSilencer silencer = nullptr);
void RtlSilenceAddOns();

// Device rate in frames per second; values outside 8,000..192,000 are ignored.
void RtlSetAudioOutputRate(int rate);
double RtlAudioOutputRate();

// Turning fast-forward off crossfades from the last output and trims the ring
// back to the target fill on this and the following calls.
void RtlAudioSetFastForward(bool on);

// The output ring's write counter (0 without a console), and moving it back
// so that audio of speculative frames is dropped. The counter never moves
// behind the consumer: a cursor the device has already played past empties
// the ring instead.
uint32_t RtlAudioProducerCursor();
void RtlAudioRewindProducer(uint32_t cursor);

// After a state load: output primes again and fades the held frame out.
void RtlAudioResetOutput();
// After a console reset: also drops fast-forward, its crossfade and trimming,
// and the last output frame.
void RtlAudioResetOnConsoleReset();

// Resampling ratio for a smoothed ring fill: 1 at the target fill, leaning by
// 5% of the relative distance from it, clamped to [0.995, 1.005].
double rtl_audio_rate_ratio(double smoothed_fill);

inline constexpr uint32_t kAudioTargetFill = 2136;  // 1/15 s at 32,040 Hz

extern uint8_t g_audio_fast_forward;
// Fast-forward recovery: calls left that trim the ring, frames left of the
// crossfade and the frame it starts from.
extern int32_t g_audio_recovery_frames;
extern int32_t g_audio_recovery_remaining;
extern int16_t g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;
// Last frame of the previous block, after mixing.
extern int16_t g_audio_last_output_l, g_audio_last_output_r;
