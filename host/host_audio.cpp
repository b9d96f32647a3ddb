/*
 * Connects the guest sound unit's output ring to an SDL playback stream. The SDL audio thread's
 * AudioStreamCallback takes the mutex, counts the callback and copies bytes out of s_block.
 * refill_block renders that block from the ring, 1/60 s at a time, or fills it with silence until
 * the ring holds enough to prime. Volume scaling and the hand-off to SDL happen after the mutex is
 * released. The main thread takes the same mutex through host_audio_lock and host_audio_unlock,
 * re-entrant by a per-thread depth, and as the marked producer it is held back at its outermost
 * unlock while the ring is over its limit. Until host_audio_configure_output sizes the block,
 * fills give only silence.
 */
#include "host/host_audio.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "host/host_clock.h"
#include "host/host_timing.h"
#include "platform/host_contract.h"
#include "platform/platform.h"
#include "host/sdl_init.h"
#include "runtime/audio_output.h"

// Null until host_audio_create_mutex; the lock functions skip the mutex while it is null.
SdlMutex *g_audio_mutex = nullptr;
SdlAudioStream *g_audio_stream = nullptr;
SdlAudioDeviceId g_audio_device = 0;
uint8_t g_audio_channels = 2;
// Set by host_audio_configure_output; zero before that and after a reset.
int g_frames_per_block = 0;
// Incremented under the mutex once per callback; producer_wait compares it with the count saved at
// a stall to tell whether the device has pulled since.
uint64_t g_audio_callback_count = 0;
int g_sdl_audio_mixer_volume = 128;

namespace {

constexpr int kListedDevices = 8;
constexpr double kProducerWaitSeconds = 0.25;
constexpr int kFullVolume = 128;

// The output block and its unread part (under the mutex).
std::vector<int16_t> s_block;
// Read position and end of s_block in bytes, not samples; a position at or past the end means the
// block is used up and the next fill renders another.
size_t s_block_cur = 0, s_block_end = 0;
// Set once the ring has held more than kAudioPrimeFrames; while set, blocks are rendered even from
// a nearly empty ring, until one leaves it at or below kAudioRunDryFrames.
bool s_audio_primed = false;
// Atomic so the first-callback breadcrumb is written once, by whichever callback swaps it from
// true; host_audio_reset rearms it.
std::atomic<bool> s_first_callback{true};
// One callback's bytes before and after volume scaling (audio thread only).
std::vector<uint8_t> s_stream_buffer, s_mixed_buffer;

// This thread's nesting depth of the guest-audio lock, counted whether or not the mutex existed
// when each level was taken.
thread_local int g_apu_lock_depth = 0;
// Levels of this thread's depth that locked the mutex (it may be created
// while a level taken without it is open).
thread_local int s_mutex_levels = 0;
// Set by host_audio_set_producer; producer_wait clears it on a stall, so no further waits happen
// until it is set again.
thread_local bool g_audio_producer_active = false;
// After a stall, waits are skipped until the callback count moves past the one saved here.
thread_local bool g_audio_consumer_stalled = false;
thread_local uint64_t g_audio_stalled_callback = 0;

// Frames waiting in the DSP's output ring, or 0 when there is no console, sound unit or DSP.
uint32_t ring_frames() {
  const Dsp *dsp = g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
  return dsp ? dsp_available(dsp) : 0;
}

// Runs with the mutex held, from host_audio_fill. Unprimed with the ring at or below
// kAudioPrimeFrames, the block is silence and an underflow is traced; otherwise a whole block is
// rendered, and priming is dropped when that leaves the ring at or below kAudioRunDryFrames, so
// playback waits until the ring is above the prime threshold again.
void refill_block() {
  const uint32_t available = ring_frames();
  int16_t *block = s_block.data();
  if (s_audio_primed || available > kAudioPrimeFrames) {
    s_audio_primed = true;
    RtlRenderAudio(block, g_frames_per_block, g_audio_channels);
    if (ring_frames() <= kAudioRunDryFrames) s_audio_primed = false;
  } else {
    std::memset(block, 0, s_block.size() * sizeof(int16_t));
    audio_trace_on_output_underflow(available, uint32_t(g_frames_per_block));
  }
  s_block_cur = 0;
  // The end is in bytes: an 800-frame stereo block is 1600 samples, 3200 bytes.
  s_block_end = s_block.size() * sizeof(int16_t);
}

// Grows the buffer to at least size bytes and never shrinks it; false when the allocation throws.
bool grow(std::vector<uint8_t> &buffer, size_t size) {
  if (buffer.size() >= size) return true;
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

// Releases the mutex only while this thread still counts a level that locked it.
void release_one_level() {
  if (s_mutex_levels > 0) {
    --s_mutex_levels;
    sdl_unlock_mutex(g_audio_mutex);
  }
}

// Holds the producer back while the ring is over its limit, giving the
// mutex up while it sleeps; a device that stops pulling is waited for once.
void producer_wait() {
  // Once the device has pulled again since the stall, the stall is forgotten and waiting resumes.
  if (g_audio_consumer_stalled) {
    if (g_audio_callback_count == g_audio_stalled_callback) return;
    g_audio_consumer_stalled = false;
  }
  if (ring_frames() <= kAudioProducerLimitFrames) return;
  // The wait gives up after kProducerWaitSeconds: the producer is then marked stalled at the
  // current callback count and unmarked, so a device that stopped pulling costs the main loop one
  // 0.25 s wait.
  const double deadline = host_seconds_now() + kProducerWaitSeconds;
  while (ring_frames() > kAudioProducerLimitFrames) {
    // Unlocking around the sleep lets the callback take the mutex and drain the ring.
    sdl_unlock_mutex(g_audio_mutex);
    platform_sleep_ms(1);
    sdl_lock_mutex(g_audio_mutex);
    if (host_seconds_now() > deadline) {
      g_audio_consumer_stalled = true;
      g_audio_stalled_callback = g_audio_callback_count;
      g_audio_producer_active = false;
      return;
    }
  }
}

}  // namespace

// 534/32040 reduces to 1/60 and 16020 is half the divisor, so this rounds rate/60: 48000 Hz gives
// 800 frames, 32000 Hz gives 533.
int host_audio_frames_per_block(int rate) { return int((int64_t(rate) * 534 + 16020) / 32040); }

// Rounds to the nearest step of 128: 75 percent gives (9600 + 50) / 100 = 96, 100 percent gives
// 128.
int host_audio_mixer_volume(int volume_percent) { return (volume_percent * kFullVolume + 50) / 100; }

bool host_audio_create_mutex() {
  g_audio_mutex = sdl_create_mutex();
  return g_audio_mutex != nullptr;
}

void host_audio_print_open_failure() {
  std::printf("Failed to open audio device: %s\nNo sound device: set EnableAudio = 0 in config.ini to run silent.\n",
              sdl_get_error());
}

bool host_audio_open(int freq, int sample_frames) {
  const char *names[kListedDevices];
  const int count = sdl_get_audio_playback_devices(names, kListedDevices);
  host_report_breadcrumb("audio outputs: %d device(s)", count);
  for (int i = 0; i < count && i < kListedDevices; ++i) host_report_breadcrumb("audio output[%d]: %s", i, names[i]);

  // Two channels at freq are asked for; have keeps these values when no stream opened, else takes
  // the format the stream reports.
  const SdlAudioSpec want{2, freq};
  g_audio_stream = sdl_open_audio_device_stream(&want, sample_frames, AudioStreamCallback, nullptr);
  SdlAudioSpec have = want;
  if (g_audio_stream) {
    g_audio_device = sdl_get_audio_stream_device(g_audio_stream);
    sdl_get_audio_stream_format(g_audio_stream, &have);
  }
  if (!g_audio_device) {
    host_report_breadcrumb("audio device open FAILED: %s", sdl_get_error());
    host_audio_print_open_failure();
    return false;
  }
  // Configured at the rate the device actually runs, which may differ from freq.
  host_audio_configure_output(have.freq);
  host_report_breadcrumb("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", have.freq,
                         freq, have.channels, sample_frames, g_frames_per_block);
  return true;
}

bool host_audio_device_open() { return g_audio_device != 0; }

void host_audio_configure_output(int rate) {
  g_audio_channels = 2;
  RtlSetAudioOutputRate(rate);
  g_frames_per_block = host_audio_frames_per_block(rate);
  // One zeroed block of interleaved samples, frames times channels; with position and end both 0,
  // the next fill renders.
  s_block.assign(size_t(g_frames_per_block) * g_audio_channels, 0);
  s_block_cur = s_block_end = 0;
}

void host_audio_set_paused(bool paused) {
  if (!g_audio_device) return;
  if (paused) {
    sdl_pause_audio_device(g_audio_device);
  } else {
    sdl_resume_audio_device(g_audio_device);
  }
}

void host_audio_resync() {
  host_audio_lock();
  s_audio_primed = false;
  // Setting the position to the end discards the rest of the current block, so the next fill
  // renders afresh.
  s_block_cur = s_block_end;
  host_audio_unlock();
  // SDL's own lock is taken only after ours is released.
  if (g_audio_stream) sdl_clear_audio_stream(g_audio_stream);
}

void host_audio_set_producer(bool active) { g_audio_producer_active = active; }

void host_audio_close() {
  if (g_audio_stream) {
    sdl_pause_audio_device(g_audio_device);
    sdl_destroy_audio_stream(g_audio_stream);
  }
  g_audio_stream = nullptr;
  g_audio_device = 0;
  sdl_destroy_mutex(g_audio_mutex);
  g_audio_mutex = nullptr;
  // Swapping with an empty vector releases the capacity, which clear would keep.
  std::vector<int16_t>().swap(s_block);
  s_block_cur = s_block_end = 0;
}

// The caller holds the mutex. A request may span several blocks: with 3200-byte blocks and 1000
// bytes unread, 4096 bytes take those 1000 and then 3096 of a freshly rendered block.
void host_audio_fill(uint8_t *out, int n) {
  int filled = 0;
  while (filled < n) {
    if (s_block_cur >= s_block_end) refill_block();
    const auto *bytes = reinterpret_cast<const uint8_t *>(s_block.data());
    const size_t take = std::min(size_t(n - filled), s_block_end - s_block_cur);
    if (take == 0) {  // no output block: the rest is silence
      std::memset(out + filled, 0, size_t(n - filled));
      break;
    }
    std::memcpy(out + filled, bytes + s_block_cur, take);
    s_block_cur += take;
    filled += int(take);
  }
}

void AudioStreamCallback(void *, SdlAudioStream *stream, int bytes_wanted, int) {
  if (bytes_wanted <= 0) return;
  const size_t n = size_t(bytes_wanted);
  // Without a buffer nothing is put, and the device plays silence.
  if (!grow(s_stream_buffer, n)) return;
  bool first = true;
  // The exchange succeeds only for the callback that finds true.
  if (s_first_callback.compare_exchange_strong(first, false))
    host_report_breadcrumb("first audio callback (len=%d)", bytes_wanted);

  sdl_lock_mutex(g_audio_mutex);
  ++g_audio_callback_count;
  // Copied while the mutex is held and used after it is released.
  const int volume = g_sdl_audio_mixer_volume;
  host_audio_fill(s_stream_buffer.data(), bytes_wanted);
  sdl_unlock_mutex(g_audio_mutex);

  // SDL's mixer and stream take SDL's own locks: only outside ours.
  const uint8_t *data = s_stream_buffer.data();
  if (volume != kFullVolume) {
    if (!grow(s_mixed_buffer, n)) return;
    // The destination starts as silence, so the result is the source scaled by volume/128; a
    // volume of 64 gives 0.5.
    std::memset(s_mixed_buffer.data(), 0, n);
    sdl_mix_audio_s16(s_mixed_buffer.data(), data, bytes_wanted, float(volume) / kFullVolume);
    data = s_mixed_buffer.data();
  }
  sdl_put_audio_stream_data(stream, data, bytes_wanted);
}

// s_mutex_levels counts only the levels that actually locked, apart from the depth, so a level
// opened before host_audio_create_mutex never unlocks the mutex.
void host_audio_lock() {
  if (g_audio_mutex) {
    sdl_lock_mutex(g_audio_mutex);
    ++s_mutex_levels;
  }
  ++g_apu_lock_depth;
}

void host_audio_unlock() {
  if (g_apu_lock_depth <= 0) return;  // unbalanced: nothing is held
  --g_apu_lock_depth;
  // Only the outermost release, with exactly one mutex level held, waits, so the wait's unlock and
  // relock leave the mutex free for the callback.
  if (g_apu_lock_depth == 0 && g_audio_producer_active && s_mutex_levels == 1) producer_wait();
  release_one_level();
}

void host_audio_reset() {
  while (s_mutex_levels > 0) release_one_level();
  g_apu_lock_depth = 0;
  g_audio_producer_active = false;
  g_audio_consumer_stalled = false;
  g_audio_stalled_callback = 0;
  host_audio_close();
  g_audio_channels = 2;
  g_frames_per_block = 0;
  g_audio_callback_count = 0;
  g_sdl_audio_mixer_volume = kFullVolume;
  s_audio_primed = false;
  s_first_callback = true;
  std::vector<uint8_t>().swap(s_stream_buffer);
  std::vector<uint8_t>().swap(s_mixed_buffer);
}
