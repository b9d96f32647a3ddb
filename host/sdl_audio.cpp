/*
 * Adapts SDL2's pull callback to a stream-style interface. Opening creates an SdlAudioStream that
 * serves as SDL's userdata. On each device callback, device_callback silences the device buffer,
 * records it as the stream's target and calls the user's callback, whose sdl_put_audio_stream_data
 * calls copy into that target until it is full. The target is cleared when the callback returns,
 * so data can only be put during it.
 */
#include "host/sdl_audio.h"

#include <SDL.h>

#include <cstring>

struct SdlAudioStream {
  SDL_AudioDeviceID device;
  SDL_AudioSpec obtained;
  SdlAudioStreamCallback callback;
  void *userdata;
  // The device buffer being filled, during a callback only.
  Uint8 *target;
  // target_filled counts the bytes already put, from 0 up to target_size.
  int target_size, target_filled;
};

namespace {

void SDLCALL device_callback(void *userdata, Uint8 *buffer, int length) {
  auto *stream = static_cast<SdlAudioStream *>(userdata);
  // Silence first, so that whatever the callback cannot supply plays as silence.
  std::memset(buffer, stream->obtained.silence, size_t(length));
  stream->target = buffer;
  stream->target_size = length;
  stream->target_filled = 0;
  // Both counts are the device buffer's length, because SDL2 asks for exactly one buffer per
  // callback.
  stream->callback(stream->userdata, stream, length, length);
  stream->target = nullptr;
}

}  // namespace

int sdl_get_audio_playback_devices(const char **names, int max) {
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count && i < max; ++i) {
    const char *name = SDL_GetAudioDeviceName(i, 0);
    names[i] = name ? name : "";
  }
  return count;
}

SdlAudioStream *sdl_open_audio_device_stream(const SdlAudioSpec *format, int sample_frames,
                                             SdlAudioStreamCallback callback, void *userdata) {
  auto *stream = new SdlAudioStream{};
  stream->callback = callback;
  stream->userdata = userdata;
  SDL_AudioSpec want{};
  want.freq = format->freq;
  want.format = AUDIO_S16SYS;
  want.channels = Uint8(format->channels);
  want.samples = Uint16(sample_frames);
  want.callback = device_callback;
  want.userdata = stream;
  // Only the frequency may differ from the request, so callers read the obtained format. SDL2
  // opens the device paused.
  stream->device = SDL_OpenAudioDevice(nullptr, 0, &want, &stream->obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (stream->device == 0) {
    delete stream;
    return nullptr;
  }
  return stream;
}

SdlAudioDeviceId sdl_get_audio_stream_device(SdlAudioStream *stream) { return stream ? stream->device : 0; }

bool sdl_get_audio_stream_format(SdlAudioStream *stream, SdlAudioSpec *format) {
  if (!stream) return false;
  format->channels = stream->obtained.channels;
  format->freq = stream->obtained.freq;
  return true;
}

bool sdl_put_audio_stream_data(SdlAudioStream *stream, const void *data, int length) {
  if (!stream || !stream->target || length < 0) return false;
  const int room = stream->target_size - stream->target_filled;
  // Example: with a 4096-byte buffer, putting 3000 and then 2000 bytes copies 3000 and then 1096.
  // The rest is dropped, and both calls return true.
  const int n = length < room ? length : room;
  std::memcpy(stream->target + stream->target_filled, data, size_t(n));
  stream->target_filled += n;
  return true;
}

bool sdl_clear_audio_stream(SdlAudioStream *stream) { return stream != nullptr; }

bool sdl_pause_audio_device(SdlAudioDeviceId device) {
  if (device == 0) return false;
  SDL_PauseAudioDevice(device, 1);
  return true;
}

bool sdl_resume_audio_device(SdlAudioDeviceId device) {
  if (device == 0) return false;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void sdl_destroy_audio_stream(SdlAudioStream *stream) {
  if (!stream) return;
  // Closing the device first stops the callback, which uses the stream, before the stream is
  // deleted.
  SDL_CloseAudioDevice(stream->device);
  delete stream;
}

void sdl_mix_audio_s16(uint8_t *dst, const uint8_t *src, int length, float volume) {
  // Volume maps to SDL's 0..128 scale with rounding: 0.5 gives 64.5, which is cut to 64, and 1.0
  // gives 128.
  const int sdl_volume = int(volume * SDL_MIX_MAXVOLUME + 0.5f);
  SDL_MixAudioFormat(dst, src, AUDIO_S16SYS, Uint32(length), sdl_volume);
}

SdlMutex *sdl_create_mutex() { return reinterpret_cast<SdlMutex *>(SDL_CreateMutex()); }

void sdl_lock_mutex(SdlMutex *mutex) {
  if (mutex) SDL_LockMutex(reinterpret_cast<SDL_mutex *>(mutex));
}

void sdl_unlock_mutex(SdlMutex *mutex) {
  if (mutex) SDL_UnlockMutex(reinterpret_cast<SDL_mutex *>(mutex));
}

void sdl_destroy_mutex(SdlMutex *mutex) {
  if (mutex) SDL_DestroyMutex(reinterpret_cast<SDL_mutex *>(mutex));
}
