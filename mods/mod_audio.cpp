/*
 * Keeps a fixed table of registered 16-bit PCM clips (private copies) and a fixed pool of voices,
 * each playing one clip from a 32.32 fixed-point frame position with its own gain and pitch. Calls
 * that change clips or voices hold ApuLockScope while doing so. snes_mod_audio_mix adds every busy
 * voice into the caller's block, resampling from clip rate to output rate by linear interpolation,
 * and clears voices that end. A handle joins a voice slot with that voice's serial, so a handle to
 * a voice that has since been replaced or stopped is refused.
 */
#include "mods/mod_audio.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "platform/host_contract.h"
#include "runtime/audio_output.h"

namespace {

// A handle keeps slot + 1 in its low 4 bits and serial bits above them; handle_of masks with
// 0x7FFFFFF0, which keeps the sign bit clear, and 0x7FFFFFF0 >> 4 equals kHandleSerialMask.
constexpr uint32_t kHandleVoiceMask = 0xF;
constexpr uint32_t kHandleSerialMask = 0x7FFFFFF;  // the serial bits a handle keeps
constexpr int kHandleSerialShift = 4;
// A position's top 32 bits are the frame index and its low 32 bits the fraction toward the next
// frame.
constexpr int kFractionBits = 32;
constexpr uint32_t kMinLoopFrames = 2;

ModAudioClip s_clips[kModAudioMaxClips];
// Sum of the byte sizes of all registered clips, never above kModAudioMaxClipBytes.
uint64_t s_clip_bytes;
ModAudioVoice s_voices[kModAudioVoices];
// Raised on each start, so each new voice gets a fresh serial.
uint32_t s_voice_generation;
uint32_t s_replace_cursor;
// Atomic, so it can be read without taking the lock.
std::atomic<uint32_t> s_reset_generation;

// Done in 64 bits, so 2^32 - 1 stereo frames still fit.
uint64_t clip_bytes(uint64_t frames, uint64_t channels) { return frames * channels * sizeof(int16_t); }

// The registered clip of an id, or null.
const ModAudioClip *clip_of(uint32_t id) {
  // Clip ids are 1-based; a slot with null samples is empty.
  if (id < 1 || id > kModAudioMaxClips) return nullptr;
  const ModAudioClip *clip = &s_clips[id - 1];
  return clip->samples ? clip : nullptr;
}

// The voice a valid handle names, or null.
ModAudioVoice *voice_of(int handle) {
  const uint32_t h = uint32_t(handle);
  const uint32_t slot = h & kHandleVoiceMask;
  if (slot < 1 || slot > kModAudioVoices) return nullptr;
  ModAudioVoice *voice = &s_voices[slot - 1];
  // An idle voice has clip 0; only the low 27 serial bits are compared with the handle.
  if (voice->clip == 0 || (voice->serial & kHandleSerialMask) != h >> kHandleSerialShift) return nullptr;
  return voice;
}

int handle_of(int index) {
  // Example: index 2 with serial 5 gives 3 | (5 << 4) = 83.
  return int(uint32_t(index + 1) | ((s_voices[index].serial << kHandleSerialShift) & 0x7FFFFFF0u));
}

// An idle voice first; with all busy the first one-shot from the cursor on,
// else the voice at the cursor, and the cursor moves past the one taken.
int choose_voice() {
  for (int i = 0; i < kModAudioVoices; ++i)
    if (s_voices[i].clip == 0) return i;
  // When every voice loops, the voice at the cursor is taken anyway.
  int taken = int(s_replace_cursor);
  for (int k = 0; k < kModAudioVoices; ++k) {
    const int i = int((s_replace_cursor + uint32_t(k)) % kModAudioVoices);
    if (!s_voices[i].looping) {
      taken = i;
      break;
    }
  }
  s_replace_cursor = uint32_t(taken + 1) % kModAudioVoices;
  return taken;
}

// Starts a voice of a registered clip; the handle, or 0.
int start(int clip, int gain, bool looping, uint32_t loop_start, uint32_t loop_end) {
  const int index = choose_voice();
  ModAudioVoice &voice = s_voices[index];
  // Full reset, so position and pitch of the replaced voice do not carry over.
  voice = ModAudioVoice{};
  voice.clip = uint32_t(clip);
  voice.gain = std::clamp(gain, 0, kModAudioMaxGain);
  voice.pitch = kModAudioUnitPitch;
  voice.looping = looping ? 1 : 0;
  voice.loop_start = loop_start;
  voice.loop_end = loop_end;
  voice.serial = ++s_voice_generation;
  return handle_of(index);
}

int start_one_shot(int clip, int gain) {
  // The lock covers both lookup and start, so the clip cannot be unregistered in between.
  ApuLockScope lock;
  if (!clip_of(uint32_t(clip))) return 0;
  return start(clip, gain, false, 0, 0);
}

// The channel value of a clip at frame n, interpolated toward frame n + 1 by
// the fraction; the last frame has no neighbour.
int64_t sample_at(const ModAudioClip &clip, uint32_t n, uint32_t fraction, uint32_t channel) {
  const int64_t a = clip.samples[uint64_t(n) * clip.channels + channel];
  if (uint64_t(n) + 1 >= clip.frames) return a;
  const int64_t b = clip.samples[(uint64_t(n) + 1) * clip.channels + channel];
  // Example: a = 100, b = 200, fraction = 2^31 gives 150.
  return a + (b - a) * int64_t(fraction) / (int64_t(1) << kFractionBits);
}

// Moves the voice on by one output frame; false when it has ended.
bool advance(ModAudioVoice &voice, const ModAudioClip &clip, uint32_t rate) {
  // Source frames per output frame in 32.32; a 22050 Hz clip at 44100 Hz output gives 2^31, half a
  // frame. A non-positive pitch counts as unit pitch.
  const uint64_t step = (uint64_t(clip.rate) << kFractionBits) / rate;
  const uint64_t pitch = uint64_t(voice.pitch > 0 ? voice.pitch : kModAudioUnitPitch);
  const uint64_t delta = step * pitch / kModAudioUnitPitch;
  // A step that would overflow the position ends the voice.
  if (delta > std::numeric_limits<uint64_t>::max() - voice.position) return false;
  voice.position += delta;
  const uint64_t frame = voice.position >> kFractionBits;
  if (!voice.looping) return frame < clip.frames;
  if (frame >= voice.loop_end) {
    // Moves back by one loop length: a loop of 100..200 at frame 205 goes to 105. A step over
    // several loop lengths lands outside and snaps to loop_start.
    voice.position -= uint64_t(voice.loop_end - voice.loop_start) << kFractionBits;
    const uint64_t wrapped = voice.position >> kFractionBits;
    if (wrapped < voice.loop_start || wrapped >= voice.loop_end)
      voice.position = uint64_t(voice.loop_start) << kFractionBits;
  }
  return true;
}

// Adds the voice's sound for the current output frame to the accumulators;
// false when the voice no longer has anything to play.
bool mix_voice(ModAudioVoice &voice, int channels, int64_t &left, int64_t &right) {
  const ModAudioClip *clip = clip_of(voice.clip);
  const uint32_t n = uint32_t(voice.position >> kFractionBits);
  if (!clip || n >= clip->frames) return false;
  // The low 32 bits of the position are the interpolation fraction.
  const uint32_t fraction = uint32_t(voice.position);
  const int64_t first = sample_at(*clip, n, fraction, 0);
  const int64_t second = clip->channels == 2 ? sample_at(*clip, n, fraction, 1) : first;
  if (channels == 1) {
    // Mono output averages the two channels of a stereo clip; a mono clip feeds both stereo sides.
    const int64_t value = clip->channels == 2 ? (first + second) / 2 : first;
    // Gain is a percentage: 100 leaves the sample as is, 50 halves it.
    left += value * voice.gain / 100;
  } else {
    left += first * voice.gain / 100;
    right += second * voice.gain / 100;
  }
  return true;
}

int16_t saturate(int64_t value) {
  return int16_t(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// The output block is stereo whatever the device has.
void mix_into_output(int16_t *out, int frames) {
  // The device's rate is rounded to the nearest whole hertz before mixing.
  snes_mod_audio_mix(out, frames, uint32_t(RtlAudioOutputRate() + 0.5), 2);
}

}  // namespace

int snes_mod_audio_register_pcm_s16(const int16_t *samples, uint32_t frames, uint32_t rate, uint32_t channels) {
  if (!samples || frames == 0 || rate < kModAudioMinRate || rate > kModAudioMaxRate || (channels != 1 && channels != 2))
    return 0;
  const uint64_t size = clip_bytes(frames, channels);
  if (size > kModAudioMaxClipBytes) return 0;
  // The copy is made before the lock, so a large clip never holds up the
  // audio thread; it is only published under the lock.
  auto *copy = static_cast<int16_t *>(std::malloc(size_t(size)));
  if (!copy) return 0;
  std::memcpy(copy, samples, size_t(size));
  {
    ApuLockScope lock;
    // The budget is checked again under the lock because another registration may have used it
    // since the first check.
    if (s_clip_bytes + size <= kModAudioMaxClipBytes) {
      for (int slot = 0; slot < kModAudioMaxClips; ++slot) {
        if (s_clips[slot].samples) continue;
        s_clips[slot] = ModAudioClip{copy, frames, rate, channels};
        s_clip_bytes += size;
        // No voice plays before a clip exists, so the first one joins the output.
        RtlSetAddOn(RtlAddOnSlot::kMods, mix_into_output, snes_mod_audio_stop_all);
        return slot + 1;
      }
    }
  }
  // Reached when no slot is free or the budget is spent; the copy is never published.
  std::free(copy);
  return 0;
}

void snes_mod_audio_unregister(int clip) {
  int16_t *samples = nullptr;
  {
    ApuLockScope lock;
    if (!clip_of(uint32_t(clip))) return;
    // Voices of the clip are cleared under the lock, and the samples are freed only after the lock
    // is released.
    for (ModAudioVoice &voice : s_voices)
      if (voice.clip == uint32_t(clip)) voice = ModAudioVoice{};
    ModAudioClip &slot = s_clips[clip - 1];
    s_clip_bytes -= clip_bytes(slot.frames, slot.channels);
    samples = slot.samples;
    slot = ModAudioClip{};
  }
  std::free(samples);
}

// Reports only success as 1 or 0 rather than the handle.
int snes_mod_audio_play(int clip, int gain) { return start_one_shot(clip, gain) != 0 ? 1 : 0; }

int snes_mod_audio_play_voice(int clip, int gain) { return start_one_shot(clip, gain); }

int snes_mod_audio_play_loop(int clip, int gain, uint32_t loop_start, uint32_t loop_end) {
  ApuLockScope lock;
  const ModAudioClip *registered = clip_of(uint32_t(clip));
  if (!registered) return 0;
  // A loop_end of 0 or past the clip means the clip's end; a loop_start at or past that end falls
  // back to 0. Example: 1000 frames, start 1200, end 0 gives the loop 0..1000.
  const uint32_t end = loop_end != 0 && loop_end < registered->frames ? loop_end : registered->frames;
  uint32_t start_frame = loop_start;
  if (start_frame >= end) start_frame = 0;
  if (end - start_frame < kMinLoopFrames) return 0;
  return start(clip, gain, true, start_frame, end);
}

int snes_mod_audio_set_voice_gain(int handle, int gain) {
  ApuLockScope lock;
  ModAudioVoice *voice = voice_of(handle);
  if (!voice) return 0;
  voice->gain = std::clamp(gain, 0, kModAudioMaxGain);
  return 1;
}

int snes_mod_audio_set_voice_pitch(int handle, int pitch) {
  ApuLockScope lock;
  ModAudioVoice *voice = voice_of(handle);
  if (!voice) return 0;
  voice->pitch = std::clamp(pitch, kModAudioMinPitch, kModAudioMaxPitch);
  return 1;
}

void snes_mod_audio_stop_voice(int handle) {
  ApuLockScope lock;
  if (ModAudioVoice *voice = voice_of(handle)) *voice = ModAudioVoice{};
}

int snes_mod_audio_voice_active(int handle) {
  ApuLockScope lock;
  return voice_of(handle) ? 1 : 0;
}

void snes_mod_audio_stop_all() {
  ApuLockScope lock;
  for (ModAudioVoice &voice : s_voices) voice = ModAudioVoice{};
  // Readers compare this count to learn that a stop-all happened.
  s_reset_generation.fetch_add(1);
  s_replace_cursor = 0;
}

uint32_t snes_mod_audio_reset_generation() { return s_reset_generation.load(); }

void snes_mod_audio_mix(int16_t *out, int frames, uint32_t rate, int channels) {
  if (!out || frames <= 0 || rate < kModAudioMinRate || rate > kModAudioMaxRate || (channels != 1 && channels != 2))
    return;
  for (int i = 0; i < frames; ++i) {
    bool busy = false;
    for (const ModAudioVoice &voice : s_voices) busy |= voice.clip != 0;
    // With no voice busy the rest of the block is left as it was.
    if (!busy) return;
    int16_t *frame = out + size_t(i) * size_t(channels);
    // Voices are added on top of what the block already holds, then saturated to 16 bits.
    int64_t left = frame[0];
    int64_t right = channels == 2 ? frame[1] : 0;
    for (ModAudioVoice &voice : s_voices) {
      if (voice.clip == 0) continue;
      // clip_of cannot be null here because mix_voice has just found the clip.
      if (!mix_voice(voice, channels, left, right) || !advance(voice, *clip_of(voice.clip), rate))
        voice = ModAudioVoice{};
    }
    frame[0] = saturate(left);
    if (channels == 2) frame[1] = saturate(right);
  }
}

ModAudioVoice snes_mod_audio_voice_at(int index) {
  ApuLockScope lock;
  // Returns a copy; an index out of range gives an idle voice.
  return index >= 0 && index < kModAudioVoices ? s_voices[index] : ModAudioVoice{};
}

void snes_mod_audio_reset() {
  ApuLockScope lock;
  // Frees every clip and clears all voices; it leaves the reset generation unchanged.
  for (ModAudioClip &clip : s_clips) std::free(clip.samples);
  std::fill(std::begin(s_clips), std::end(s_clips), ModAudioClip{});
  std::fill(std::begin(s_voices), std::end(s_voices), ModAudioVoice{});
  s_clip_bytes = 0;
  s_replace_cursor = 0;
}
