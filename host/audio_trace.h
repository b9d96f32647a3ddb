// A diagnostic recorder for the audio path: counters, rings of recent
// samples, events and sound-port transfers, a once-a-second snapshot ring
// with an optional statistics log, and a WAV dump of the recent samples.
// The host contract's audio_trace_on_* hooks forward to the note functions.
#pragma once

#include <cstdint>

struct AudioTraceDivergence {
  uint64_t count;
  double sum_squares;
  double largest;
};

struct AudioTraceStats {
  uint64_t produced;
  uint64_t produced_cpu;    // while the producer mark was 1
  uint64_t produced_audio;  // while it was 2
  uint64_t dropped;
  uint64_t drop_runs;
  uint64_t dropped_audible;  // a channel outside -256..256
  uint64_t consumed;
  uint64_t ff_discarded;
  uint64_t underflows;
  uint64_t priming_blocks;
  uint64_t missing_frames;
  uint64_t consume_calls;
  uint64_t reg_writes;
  uint64_t key_ons;
  uint32_t hiwater;
  uint32_t last_fill;
  uint64_t events_logged;
  uint64_t snapshots;
  uint64_t pace_credit;
  uint64_t pace_calls;
  uint8_t pace_last_consuming;
  uint64_t frame_sync_steps;
  uint64_t port_sync_steps;
  uint64_t cpu_port_writes;
  uint64_t spc_port_reads;
  uint64_t spc_port_reads_logged;
  uint64_t spc_port_writes;
  uint64_t cpu_port_reads_logged;
  uint64_t replaced_pending[4];
  AudioTraceDivergence shadow, faithful, brr;
  struct {
    uint8_t captured;
    uint16_t block;
    uint8_t voice, index;
    int32_t expected, got, aux0, aux1;
  } first_brr_mismatch;
  AudioTraceDivergence echo;
};

enum AudioTraceEventKind : uint8_t {
  kAudioEventRegWrite = 1,
  kAudioEventDropRun = 2,
  kAudioEventConsume = 3,
  kAudioEventCpuPortWrite = 4,
  kAudioEventSpcPortRead = 5,
  kAudioEventSpcPortWrite = 6,
  kAudioEventCpuPortRead = 7,
  kAudioEventCpuPortApply = 8,
};

struct AudioTraceEvent {
  uint64_t sample;
  uint32_t value;
  uint8_t kind, a, b, producer;
};

struct AudioTracePortEvent {
  uint64_t sample;
  uint32_t frame;
  int16_t line;
  uint16_t dot;
  uint8_t kind, port, byte, zero;
};

struct AudioTraceSnap {
  uint64_t wall_ms, produced, dropped, consumed;
  uint32_t fill;
};

constexpr uint32_t kAudioTraceSampleRing = 65536;
constexpr uint32_t kAudioTraceEventRing = 16384;
constexpr uint32_t kAudioTracePortRing = 65536;
constexpr uint32_t kAudioTraceSnapRing = 512;
constexpr uint32_t kAudioTraceWavRate = 32040;
constexpr uint32_t kAudioTraceWavHeaderSize = 44;
constexpr uint32_t kAudioTraceMinConsumeQuantum = 534;

// The hooks (run under the audio lock the caller holds).
void audio_trace_note_sample(int16_t left, int16_t right, bool dropped, uint32_t fill);
void audio_trace_note_reg_write(uint8_t reg, uint8_t value);
void audio_trace_note_consume(uint32_t frames, uint32_t fill);
void audio_trace_note_output_underflow(uint32_t fill, uint32_t frames);
void audio_trace_note_output_priming(uint32_t fill);
void audio_trace_note_fast_forward_discard(uint32_t frames, uint32_t left);
void audio_trace_note_pace(bool consuming, uint64_t credit);
void audio_trace_note_guest_sync(int kind, uint64_t steps);
void audio_trace_note_cpu_port_write(uint8_t port, uint8_t byte);
void audio_trace_note_cpu_port_apply(uint8_t port, uint8_t byte);
void audio_trace_note_spc_port_read(uint8_t port, uint8_t byte);
void audio_trace_note_spc_port_write(uint8_t port, uint8_t byte);
void audio_trace_note_cpu_port_read(uint8_t port, uint8_t byte);
void audio_trace_note_producer(int mark);
void audio_trace_on_shadow_div(double a, double b);
void audio_trace_on_faithful_div(double x);
void audio_trace_on_echo_div(double x);
void audio_trace_on_brr_compare(uint16_t block, uint8_t voice, uint8_t index, int32_t expected, int32_t got,
                                int32_t aux0, int32_t aux1);
// Where the beam is, for the port-transfer ring.
using AudioTraceBeamProbe = void (*)(int16_t *line, uint16_t *dot);
void audio_trace_set_beam_probe(AudioTraceBeamProbe probe);

// Readers (each takes the audio lock). first = the oldest record still held;
// copying starts at max(from, first); the result is the number copied.
void audio_trace_get_stats(AudioTraceStats *dst);
int audio_trace_copy_events(uint64_t from, int max, AudioTraceEvent *dst, uint64_t *first);
int audio_trace_copy_port_events(uint64_t from, int max, AudioTracePortEvent *dst, uint64_t *first, uint64_t *total);
int audio_trace_copy_snaps(uint64_t from, int max, AudioTraceSnap *dst, uint64_t *first);
void audio_trace_sample_clocks(uint64_t *produced, uint64_t *consumed);
// The largest consume chunk seen, at least 534.
uint32_t audio_trace_consume_quantum();
uint64_t audio_trace_wall_ms();
uint64_t audio_trace_wall_ns();

// The 44-byte header of a 32040 Hz 16-bit stereo PCM WAV file.
void audio_trace_wav_header(uint8_t out[kAudioTraceWavHeaderSize], uint32_t data_bytes);
// Writes up to 65,536 recent frames (max when 1..65,536) from
// max(from, produced - 65,536) as a WAV file; 0 with first and count set,
// -1 (both 0) with a line on standard error.
int audio_trace_dump_wav(const char *path, uint64_t from, int max, uint64_t *first, uint64_t *count);

// Empties every counter and ring and closes the statistics log (tests).
void audio_trace_reset();
