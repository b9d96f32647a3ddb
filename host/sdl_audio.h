// Audio as SDL3 offers it, over SDL2: a playback stream on the default device
// whose callback is asked for bytes and answers by putting them into the
// stream, the device list, pause and resume, the mixer and mutexes.
//
// Over SDL2 the stream is the device's own buffer: a callback's request is
// exactly the bytes the device needs now, its part that nothing put stays
// silent, and there is nothing queued to clear. The format is always signed
// 16-bit native-endian samples.
#pragma once

#include <cstdint>

struct SdlAudioStream;
using SdlAudioDeviceId = uint32_t;
struct SdlAudioSpec {
  int channels;
  int freq;
};
// bytes_wanted: what the device needs now; total: the same over SDL2.
using SdlAudioStreamCallback = void (*)(void *userdata, SdlAudioStream *stream, int bytes_wanted, int total);

// Names of the playback devices (at most max; each valid until the next
// call); the number of devices, or -1 when they cannot be listed.
int sdl_get_audio_playback_devices(const char **names, int max);
// Opened paused. sample_frames sizes the device's buffer. Null on failure.
SdlAudioStream *sdl_open_audio_device_stream(const SdlAudioSpec *format, int sample_frames,
                                             SdlAudioStreamCallback callback, void *userdata);
SdlAudioDeviceId sdl_get_audio_stream_device(SdlAudioStream *stream);
// The device's actual format.
bool sdl_get_audio_stream_format(SdlAudioStream *stream, SdlAudioSpec *format);
// Only from inside the stream's callback; bytes past the request are dropped.
bool sdl_put_audio_stream_data(SdlAudioStream *stream, const void *data, int length);
bool sdl_clear_audio_stream(SdlAudioStream *stream);
bool sdl_pause_audio_device(SdlAudioDeviceId device);
bool sdl_resume_audio_device(SdlAudioDeviceId device);
// Stops the callback for good and closes the device.
void sdl_destroy_audio_stream(SdlAudioStream *stream);
// Adds src scaled by volume (0..1) to dst, saturating; both 16-bit samples.
void sdl_mix_audio_s16(uint8_t *dst, const uint8_t *src, int length, float volume);

// Recursive mutexes.
struct SdlMutex;
SdlMutex *sdl_create_mutex();
void sdl_lock_mutex(SdlMutex *mutex);
void sdl_unlock_mutex(SdlMutex *mutex);
void sdl_destroy_mutex(SdlMutex *mutex);
