// PCM voices that mods play on top of the console's sound and the MSU-1
// track: a table of registered clips (signed 16-bit, mono or interleaved
// stereo) and eight voices that the runtime's audio output mixes into every
// block. Every operation but the mixer and the reset-generation read takes the
// guest-audio lock, so changes land between two mixed blocks.
#pragma once

#include <cstdint>

constexpr int kModAudioMaxClips = 64;
constexpr int kModAudioVoices = 8;
constexpr uint64_t kModAudioMaxClipBytes = 16u * 1024 * 1024;
constexpr uint32_t kModAudioMinRate = 8000;
constexpr uint32_t kModAudioMaxRate = 192000;
constexpr int kModAudioMaxGain = 200;
constexpr int kModAudioMinPitch = 256;
constexpr int kModAudioUnitPitch = 1024;
constexpr int kModAudioMaxPitch = 4096;

struct ModAudioClip {
  int16_t *samples;  // the module's own copy, frames x channels, interleaved
  uint32_t frames;   // at least 1
  uint32_t rate;     // Hz
  uint32_t channels; // 1 or 2
};

// An idle voice is all zero.
struct ModAudioVoice {
  uint32_t clip;       // clip id; 0 = idle
  uint64_t position;   // frames of the clip, 32.32 fixed point
  int32_t gain;        // percent, 0-200
  int32_t pitch;       // 1/1024ths of the clip's own rate, 256-4096
  uint32_t looping;
  uint32_t loop_start; // first frame of the loop
  uint32_t loop_end;   // frame after its last
  uint32_t serial;     // the start that gave the voice its sound
};

// A copy of the samples becomes clip 1-64; 0 when refused (bad arguments,
// the 16 MiB total, a full table, no memory). The caller keeps its buffer.
int snes_mod_audio_register_pcm_s16(const int16_t *samples, uint32_t frames, uint32_t rate, uint32_t channels);
// Stops the clip's voices and frees it; unknown ids are ignored.
void snes_mod_audio_unregister(int clip);

// One-shot starts: 1 / the voice handle when a voice was started, else 0.
int snes_mod_audio_play(int clip, int gain);
int snes_mod_audio_play_voice(int clip, int gain);
// A looping start over [loop_start, loop_end) (0 = the clip's end); frames
// before the loop play once. Loops shorter than two frames are refused.
int snes_mod_audio_play_loop(int clip, int gain, uint32_t loop_start, uint32_t loop_end);

// A handle names one sound: it stops working once that sound ends, is
// stopped or loses its voice to a later start. 1 when the handle was valid.
int snes_mod_audio_set_voice_gain(int handle, int gain);
int snes_mod_audio_set_voice_pitch(int handle, int pitch);
void snes_mod_audio_stop_voice(int handle);
int snes_mod_audio_voice_active(int handle);

// Silences every voice; console resets, the start-up reset and state loads call it.
void snes_mod_audio_stop_all();
// How many times every voice was silenced; readable from any thread without the lock.
uint32_t snes_mod_audio_reset_generation();

// Adds the busy voices into an interleaved block of `frames` frames of
// `channels` (1 or 2) samples at `rate` Hz, saturating each sum; leaves the
// block as it was when no voice is busy. Runs on the audio thread with the
// audio lock held and takes none itself.
void snes_mod_audio_mix(int16_t *out, int frames, uint32_t rate, int channels);

// A copy of voice index 0-7 (all zero for another index).
ModAudioVoice snes_mod_audio_voice_at(int index);
// Frees every clip and clears every voice and counter but the reset
// generation (tests).
void snes_mod_audio_reset();
