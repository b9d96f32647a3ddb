// The audio device and the guest-audio lock. SDL's audio thread pulls whole
// 1/60 s blocks rendered from the sound unit's output ring; the main thread
// produces into that ring under the same mutex, and as the marked producer
// waits while too much sound is buffered.
#pragma once

#include <cstdint>

#include "host/sdl_audio.h"

extern SdlMutex *g_audio_mutex;
extern SdlAudioStream *g_audio_stream;
extern SdlAudioDeviceId g_audio_device;  // 0 when none
extern uint8_t g_audio_channels;
extern int g_frames_per_block;
extern uint64_t g_audio_callback_count;
extern int g_sdl_audio_mixer_volume;  // 0..128, 128 unchanged

// Playing starts above this many ring frames and stops at or below the other;
// the producer is held back above the third.
constexpr uint32_t kAudioPrimeFrames = 2135;
constexpr uint32_t kAudioRunDryFrames = 3;
constexpr uint32_t kAudioProducerLimitFrames = 4096;

// Output frames of 1/60 s at the device rate.
int host_audio_frames_per_block(int rate);
// The mixer volume of a [Sound] Volume percentage.
int host_audio_mixer_volume(int volume_percent);

// Start-up: false when the mutex cannot be created.
bool host_audio_create_mutex();
// Opens the default device paused at freq Hz with sample_frames of buffer;
// false, after the failure messages, when it cannot be opened.
bool host_audio_open(int freq, int sample_frames);
// "Failed to open audio device: <SDL's error>" and how to run silent, on
// standard output.
void host_audio_print_open_failure();
bool host_audio_device_open();
// The output of a stereo device of rate Hz: the runtime's output rate and
// the block of 1/60 s (part of opening the device).
void host_audio_configure_output(int rate);
void host_audio_set_paused(bool paused);
// After a state change or an overlay: output unprimed, the block dropped and
// the stream's queue cleared.
void host_audio_resync();
// Marks this thread as the producer to be held back (the main loop, around
// a paced frame while a device is open).
void host_audio_set_producer(bool active);
// Shut-down: device paused, stream and mutex destroyed, block freed.
void host_audio_close();

// The SDL stream callback (audio thread).
void AudioStreamCallback(void *userdata, SdlAudioStream *stream, int bytes_wanted, int total);
// Its refill under the mutex: n bytes of output into out, unscaled.
void host_audio_fill(uint8_t *out, int n);

// The guest-audio lock (RtlApuLock, RtlApuUnlock). Before the mutex exists
// only the depth is counted.
void host_audio_lock();
void host_audio_unlock();

// Back to program start (tests); this thread's lock state included.
void host_audio_reset();
