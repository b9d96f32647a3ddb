/*
 * Records diagnostics for the audio path in one global Trace that starts zeroed. Each produced
 * stereo sample goes into a sample ring and updates counters. Register writes, consume calls, drop
 * runs and sound-port transfers become records in fixed rings, each indexed by an ever-growing
 * total modulo the ring size. Per-port marks filter port reads and writes so that a repeated
 * identical byte is logged once, until the other side touches the port. About once a second of
 * wall time, checked only as samples arrive, a snapshot is stored and, if AUDIO_STATS asks for it,
 * appended to a statistics log that is opened on the first snapshot. The readers copy the rings
 * and counters under RtlApuLock, and reset closes the log and zeroes everything.
 */
#include "host/audio_trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "console/snes.h"
#include "platform/host_contract.h"
#include "host/host_env.h"
#include "platform/platform.h"
#include "base/util.h"

namespace {

// Snapshots are only checked from note_sample, so a stretch with no samples delays the next
// snapshot rather than producing several at once.
constexpr uint64_t kSnapshotIntervalMs = 1000;
// A dropped sample counts as audible when either channel's magnitude exceeds this: (300, 0)
// counts, while (256, -256) does not.
constexpr int16_t kAudibleLimit = 256;
// Each stereo frame is four bytes, two 16-bit channels, so at 32040 Hz this is 128160 bytes per
// second, the value of the WAV header's byte-rate field.
constexpr uint32_t kWavBytesPerSecond = kAudioTraceWavRate * 4;

// One slot of the sample ring, written to the WAV data chunk as it is, so the field order puts
// left before right in the file.
struct StereoFrame {
  int16_t left, right;
};

// Per-port state shared by the CPU side and the sound side. The fresh flags let the next read be
// logged even when it repeats the previous byte, because the other side acted in between.
struct PortMarks {
  uint8_t applied = 0;        // the last byte applied on the sound side
  bool pending = false;       // applied, non-zero and not yet read by the sound CPU
  // Set by an apply and cleared once a sound-side read is logged.
  bool spc_read_fresh = false;
  // Set by a sound-side write and cleared once a CPU-side read is logged.
  bool cpu_read_fresh = false;
  // The have_ flags tell a real first value apart from the zero the last_ fields start at, so a
  // first read of 0 is still logged.
  bool have_spc_read = false, have_spc_write = false, have_cpu_read = false;
  uint8_t last_spc_read = 0, last_spc_write = 0, last_cpu_read = 0;
};

// All trace state. Every ring is addressed by its running count modulo its size, so once a count
// passes the ring size the oldest records are overwritten.
struct Trace {
  AudioTraceStats stats;
  StereoFrame samples[kAudioTraceSampleRing];
  AudioTraceEvent events[kAudioTraceEventRing];
  AudioTracePortEvent ports[kAudioTracePortRing];
  // The running count of port records; stats has no field for it, so the port ring is indexed from
  // here.
  uint64_t port_total;
  AudioTraceSnap snaps[kAudioTraceSnapRing];
  PortMarks marks[4];
  // The producer mark, stamped into each event; 1 and 2 select the produced_cpu and produced_audio
  // counters.
  uint8_t producer;
  // True while consecutive dropped samples keep extending one drop-run event.
  bool drop_run_open;
  uint64_t drop_run_event;  // index of the open run's event
  // The largest frame count passed to a consume call, read by audio_trace_consume_quantum.
  uint32_t largest_consume;
  bool snap_clock_started;
  uint64_t last_snap_ms;
  AudioTraceBeamProbe beam_probe;
  // kUnread makes the next snapshot read AUDIO_STATS; kOff covers a missing setting, "0", or a
  // file that could not be opened.
  enum class Log { kUnread, kOff, kOpen } log;
  std::FILE *log_file;
};

Trace s_trace;

// Stamps each event with the current produced count, which is the index the next sample will take.
// Once events_logged passes the ring size, the oldest slot is overwritten.
void log_event(uint8_t kind, uint8_t a, uint8_t b, uint32_t value) {
  AudioTraceStats &st = s_trace.stats;
  s_trace.events[st.events_logged % kAudioTraceEventRing] = {st.produced, value, kind, a, b, s_trace.producer};
  ++st.events_logged;
}

// A port transfer goes both into the general event ring, with the guest frame counter as its
// value, and into the port ring. The beam line and dot are filled in only when a probe is set and
// stay 0 otherwise.
void log_port(uint8_t kind, uint8_t port, uint8_t byte) {
  log_event(kind, port, byte, snes_frame_counter);
  AudioTracePortEvent record{s_trace.stats.produced, static_cast<uint32_t>(snes_frame_counter), 0, 0, kind, port, byte, 0};
  if (s_trace.beam_probe) s_trace.beam_probe(&record.line, &record.dot);
  s_trace.ports[s_trace.port_total++ % kAudioTracePortRing] = record;
}

// Runs at most once per reset, on the first snapshot. "1" means standard error, and any value
// other than "0" is a path opened for appending. An open failure is reported once and leaves
// logging off.
void open_stats_log() {
  const char *setting = HostGetenv("AUDIO_STATS");
  s_trace.log = Trace::Log::kOff;
  if (!setting || std::strcmp(setting, "0") == 0) return;
  s_trace.log_file = std::strcmp(setting, "1") == 0 ? stderr : platform_open_output_file(setting, "a");
  if (!s_trace.log_file) {
    const char *why = FileFailureText(setting, platform_last_error());
    std::fprintf(stderr, "audio_trace: cannot write %s: %s\n", setting, why);
    return;
  }
  s_trace.log = Trace::Log::kOpen;
  // The column header is written at each opening, so an appended file gains one header per
  // opening.
  std::fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater "
             "prod_cpu prod_audio missing_frames priming\n",
             s_trace.log_file);
}

// The snapshot enters its ring before the log is consulted, so the ring fills even with logging
// off. The printed columns follow the header's order.
void take_snapshot(uint64_t now) {
  AudioTraceStats &st = s_trace.stats;
  s_trace.snaps[st.snapshots++ % kAudioTraceSnapRing] = {now, st.produced, st.dropped, st.consumed, st.last_fill};
  if (s_trace.log == Trace::Log::kUnread) open_stats_log();
  if (s_trace.log != Trace::Log::kOpen) return;
  std::fprintf(s_trace.log_file, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
               static_cast<unsigned long long>(now), static_cast<unsigned long long>(st.produced),
               static_cast<unsigned long long>(st.consumed), static_cast<unsigned long long>(st.dropped),
               static_cast<unsigned long long>(st.dropped_audible), static_cast<unsigned long long>(st.drop_runs),
               static_cast<unsigned long long>(st.underflows), static_cast<unsigned long long>(st.consume_calls),
               st.last_fill, st.hiwater, static_cast<unsigned long long>(st.produced_cpu),
               static_cast<unsigned long long>(st.produced_audio), static_cast<unsigned long long>(st.missing_frames),
               static_cast<unsigned long long>(st.priming_blocks));
  // Flushed after each line so the file holds every snapshot as soon as it is printed.
  std::fflush(s_trace.log_file);
}

// Keeps the count, the sum of squares and the largest magnitude, from which a reader can derive
// RMS as sqrt(sum_squares / count).
void add_divergence(AudioTraceDivergence &d, double difference) {
  ++d.count;
  d.sum_squares += difference * difference;
  d.largest = std::max(d.largest, std::fabs(difference));
}

// The oldest record a ring of size still holds, and the first to copy.
uint64_t first_held(uint64_t total, uint64_t size) { return total > size ? total - size : 0; }

// Copies from max(from, oldest held) up to total, at most max records. For example, size 512,
// total 600 and from 10 give an oldest of 88, so copying starts at 88. A from at or past total, or
// a max of 0 or less, copies nothing.
template <typename Record>
int copy_ring(const Record *ring, uint64_t size, uint64_t total, uint64_t from, int max, Record *dst,
              uint64_t *first) {
  const uint64_t oldest = first_held(total, size);
  if (first) *first = oldest;
  int copied = 0;
  for (uint64_t i = std::max(from, oldest); i < total && copied < max; ++i) dst[copied++] = ring[i % size];
  return copied;
}

// Writes the low bytes of value least significant first, whatever the host's byte order.
void put_le(uint8_t *out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * i));
}

}  // namespace

// Called once per produced sample, dropped or not. The sample always lands in the ring at index
// produced, and fill updates both the last fill and the high-water mark.
void audio_trace_note_sample(int16_t left, int16_t right, bool dropped, uint32_t fill) {
  AudioTraceStats &st = s_trace.stats;
  s_trace.samples[st.produced % kAudioTraceSampleRing] = {left, right};
  if (dropped) {
    ++st.dropped;
    if (std::abs(left) > kAudibleLimit || std::abs(right) > kAudibleLimit) ++st.dropped_audible;
    // The open run's event is extended only while its slot still holds it. Once more than a ring's
    // worth of events has been logged since, the slot may hold another event, so a new run starts
    // instead.
    if (s_trace.drop_run_open && st.events_logged - s_trace.drop_run_event <= kAudioTraceEventRing) {
      ++s_trace.events[s_trace.drop_run_event % kAudioTraceEventRing].value;
    } else {
      s_trace.drop_run_open = true;
      s_trace.drop_run_event = st.events_logged;
      ++st.drop_runs;
      log_event(kAudioEventDropRun, 0, 0, 1);
    }
  } else {
    // Any kept sample closes the run, so the next drop opens a new one.
    s_trace.drop_run_open = false;
  }
  // Counted after the drop event, which carries this sample's own index.
  ++st.produced;
  if (s_trace.producer == 1) ++st.produced_cpu;
  if (s_trace.producer == 2) ++st.produced_audio;
  st.last_fill = fill;
  st.hiwater = std::max(st.hiwater, fill);
  // The first sample after start or reset only starts the clock. After that, a snapshot is taken
  // whenever at least 1000 ms have passed since the last one.
  const uint64_t now = audio_trace_wall_ms();
  if (!s_trace.snap_clock_started) {
    s_trace.snap_clock_started = true;
    s_trace.last_snap_ms = now;
  } else if (now - s_trace.last_snap_ms >= kSnapshotIntervalMs) {
    s_trace.last_snap_ms = now;
    take_snapshot(now);
  }
}

void audio_trace_note_reg_write(uint8_t reg, uint8_t value) {
  ++s_trace.stats.reg_writes;
  // Any non-zero value written to register 0x4C adds exactly one to key_ons.
  if (reg == 0x4C && value != 0) ++s_trace.stats.key_ons;
  log_event(kAudioEventRegWrite, reg, value, 0);
}

void audio_trace_note_consume(uint32_t frames, uint32_t fill) {
  s_trace.stats.consumed += frames;
  ++s_trace.stats.consume_calls;
  s_trace.largest_consume = std::max(s_trace.largest_consume, frames);
  // The consume event stores the fill level, not the frame count.
  log_event(kAudioEventConsume, 0, 0, fill);
}

// The fill argument is ignored; only the underflow count and the missing frames are kept.
void audio_trace_note_output_underflow(uint32_t, uint32_t frames) {
  ++s_trace.stats.underflows;
  s_trace.stats.missing_frames += frames;
}

void audio_trace_note_output_priming(uint32_t) { ++s_trace.stats.priming_blocks; }

void audio_trace_note_fast_forward_discard(uint32_t frames, uint32_t) { s_trace.stats.ff_discarded += frames; }

void audio_trace_note_pace(bool consuming, uint64_t credit) {
  s_trace.stats.pace_credit += credit;
  ++s_trace.stats.pace_calls;
  s_trace.stats.pace_last_consuming = consuming;
}

// Kind 1 adds to frame_sync_steps, and any other kind adds to port_sync_steps.
void audio_trace_note_guest_sync(int kind, uint64_t steps) {
  (kind == 1 ? s_trace.stats.frame_sync_steps : s_trace.stats.port_sync_steps) += steps;
}

void audio_trace_note_cpu_port_write(uint8_t port, uint8_t byte) {
  ++s_trace.stats.cpu_port_writes;
  log_port(kAudioEventCpuPortWrite, port & 3, byte);
}

// Applying any byte while the previous non-zero byte is still unread counts in replaced_pending. A
// byte of 0 never becomes pending itself.
void audio_trace_note_cpu_port_apply(uint8_t port, uint8_t byte) {
  PortMarks &m = s_trace.marks[port & 3];
  if (m.applied != 0 && m.pending) ++s_trace.stats.replaced_pending[port & 3];
  m.applied = byte;
  m.pending = byte != 0;
  m.spc_read_fresh = true;
  log_port(kAudioEventCpuPortApply, port & 3, byte);
}

// Every read clears pending and is counted. It is logged only as the first read, after an apply,
// or when the byte differs, so polling a port that keeps reading 5 logs one event.
void audio_trace_note_spc_port_read(uint8_t port, uint8_t byte) {
  PortMarks &m = s_trace.marks[port & 3];
  ++s_trace.stats.spc_port_reads;
  m.pending = false;
  if (!m.spc_read_fresh && m.have_spc_read && byte == m.last_spc_read) return;
  m.spc_read_fresh = false;
  m.have_spc_read = true;
  m.last_spc_read = byte;
  ++s_trace.stats.spc_port_reads_logged;
  log_port(kAudioEventSpcPortRead, port & 3, byte);
}

// Every write marks the CPU side fresh, even a repeated byte that is not logged, so the CPU's next
// read is logged.
void audio_trace_note_spc_port_write(uint8_t port, uint8_t byte) {
  PortMarks &m = s_trace.marks[port & 3];
  ++s_trace.stats.spc_port_writes;
  m.cpu_read_fresh = true;
  if (m.have_spc_write && byte == m.last_spc_write) return;
  m.have_spc_write = true;
  m.last_spc_write = byte;
  log_port(kAudioEventSpcPortWrite, port & 3, byte);
}

// Filtered like sound-side reads, with freshness coming from sound-side writes. Only logged reads
// are counted here.
void audio_trace_note_cpu_port_read(uint8_t port, uint8_t byte) {
  PortMarks &m = s_trace.marks[port & 3];
  if (!m.cpu_read_fresh && m.have_cpu_read && byte == m.last_cpu_read) return;
  m.cpu_read_fresh = false;
  m.have_cpu_read = true;
  m.last_cpu_read = byte;
  ++s_trace.stats.cpu_port_reads_logged;
  log_port(kAudioEventCpuPortRead, port & 3, byte);
}

void audio_trace_note_producer(int mark) { s_trace.producer = uint8_t(mark); }

void audio_trace_on_shadow_div(double a, double b) { add_divergence(s_trace.stats.shadow, a - b); }

void audio_trace_on_faithful_div(double x) { add_divergence(s_trace.stats.faithful, x); }

void audio_trace_on_echo_div(double x) { add_divergence(s_trace.stats.echo, x); }

void audio_trace_on_brr_compare(uint16_t block, uint8_t voice, uint8_t index, int32_t expected, int32_t got,
                                int32_t aux0, int32_t aux1) {
  // Scaled by 1/32768, so a difference of 16384 adds 0.5. Only the first mismatch since reset is
  // captured, with its captured flag set to 1.
  add_divergence(s_trace.stats.brr, double(got - expected) / 32768.0);
  auto &first = s_trace.stats.first_brr_mismatch;
  if (got != expected && !first.captured) first = {1, block, voice, index, expected, got, aux0, aux1};
}

void audio_trace_set_beam_probe(AudioTraceBeamProbe probe) { s_trace.beam_probe = probe; }

// The whole block is copied under the lock, so the counters agree with one another.
void audio_trace_get_stats(AudioTraceStats *dst) {
  RtlApuLock();
  *dst = s_trace.stats;
  RtlApuUnlock();
}

int audio_trace_copy_events(uint64_t from, int max, AudioTraceEvent *dst, uint64_t *first) {
  RtlApuLock();
  const int n = copy_ring(s_trace.events, kAudioTraceEventRing, s_trace.stats.events_logged, from, max, dst, first);
  RtlApuUnlock();
  return n;
}

// total tells the caller how far the ring has advanced, which is the from for the next call.
int audio_trace_copy_port_events(uint64_t from, int max, AudioTracePortEvent *dst, uint64_t *first,
                                 uint64_t *total) {
  RtlApuLock();
  const int n = copy_ring(s_trace.ports, kAudioTracePortRing, s_trace.port_total, from, max, dst, first);
  if (total) *total = s_trace.port_total;
  RtlApuUnlock();
  return n;
}

int audio_trace_copy_snaps(uint64_t from, int max, AudioTraceSnap *dst, uint64_t *first) {
  RtlApuLock();
  const int n = copy_ring(s_trace.snaps, kAudioTraceSnapRing, s_trace.stats.snapshots, from, max, dst, first);
  RtlApuUnlock();
  return n;
}

void audio_trace_sample_clocks(uint64_t *produced, uint64_t *consumed) {
  RtlApuLock();
  if (produced) *produced = s_trace.stats.produced;
  if (consumed) *consumed = s_trace.stats.consumed;
  RtlApuUnlock();
}

// The floor of kAudioTraceMinConsumeQuantum also applies before any consume call has been seen.
uint32_t audio_trace_consume_quantum() { return std::max(s_trace.largest_consume, kAudioTraceMinConsumeQuantum); }

uint64_t audio_trace_wall_ms() { return platform_tick_ms(); }

uint64_t audio_trace_wall_ns() {
  const uint64_t ticks = platform_perf_counter(), rate = platform_perf_frequency();
  // The tick count is split into whole seconds and a remainder before scaling, which keeps the
  // product by 10^9 in range. For example, 25000000 ticks at 10 MHz give 2·10^9 +
  // 5000000·10^9/10^7 = 2.5·10^9 ns.
  return ticks / rate * 1000000000u + ticks % rate * 1000000000u / rate;
}

// The RIFF size is 36 plus the data bytes, the fmt chunk is 16 bytes long, and a block align of 4
// matches one StereoFrame.
void audio_trace_wav_header(uint8_t out[kAudioTraceWavHeaderSize], uint32_t data_bytes) {
  std::memcpy(out, "RIFF", 4);
  put_le(out + 4, 36 + data_bytes, 4);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  put_le(out + 16, 16, 4);
  put_le(out + 20, 1, 2);  // PCM
  put_le(out + 22, 2, 2);  // channels
  put_le(out + 24, kAudioTraceWavRate, 4);
  put_le(out + 28, kWavBytesPerSecond, 4);
  put_le(out + 32, 4, 2);  // block align
  // Bits per sample.
  put_le(out + 34, 16, 2);
  std::memcpy(out + 36, "data", 4);
  put_le(out + 40, data_bytes, 4);
}

// The chosen frames are copied out of the ring under the lock, and the file is written after the
// lock is released.
int audio_trace_dump_wav(const char *path, uint64_t from, int max, uint64_t *first, uint64_t *count) {
  if (first) *first = 0;
  if (count) *count = 0;
  // A max outside 1..65536 means the whole ring, so -1 and 0 both take 65536 frames.
  const uint64_t limit = (max >= 1 && uint32_t(max) <= kAudioTraceSampleRing) ? uint64_t(max) : kAudioTraceSampleRing;
  RtlApuLock();
  const uint64_t produced = s_trace.stats.produced;
  // start is clamped to [oldest held, produced]. With produced at 70000, a from of 0 gives 4464,
  // and a from of 90000 gives 70000, which means no frames.
  const uint64_t start = std::min(std::max(from, first_held(produced, kAudioTraceSampleRing)), produced);
  const uint64_t frames = std::min(produced - start, limit);
  // At least one element is allocated, so an empty dump still has a buffer and writes a header
  // with an empty data chunk.
  auto *data = new (std::nothrow) StereoFrame[frames ? frames : 1];
  if (data) {
    for (uint64_t i = 0; i < frames; ++i) data[i] = s_trace.samples[(start + i) % kAudioTraceSampleRing];
  }
  RtlApuUnlock();
  if (!data) {
    std::fprintf(stderr, "audio_trace_dump_wav: out of memory for %llu samples\n",
                 static_cast<unsigned long long>(frames));
    return -1;
  }
  std::FILE *file = platform_open_output_file(path, "wb");
  if (!file) {
    const char *why = FileFailureText(path, platform_last_error());
    delete[] data;
    std::fprintf(stderr, "audio_trace_dump_wav: cannot open %s: %s\n", path, why);
    return -1;
  }
  uint8_t header[kAudioTraceWavHeaderSize];
  audio_trace_wav_header(header, uint32_t(frames * sizeof(StereoFrame)));
  // Samples are stored little-endian, as the file wants them on this host.
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
            std::fwrite(data, sizeof(StereoFrame), frames, file) == frames;
  // The file is closed even after a failed write, and a failed close also counts as a failure.
  ok = std::fclose(file) == 0 && ok;
  delete[] data;
  if (!ok) {
    std::fprintf(stderr, "audio_trace_dump_wav: write failed for %s\n", path);
    // A partly written file is removed before returning -1.
    std::remove(path);
    return -1;
  }
  if (first) *first = start;
  if (count) *count = frames;
  return 0;
}

void audio_trace_reset() {
  // The log is closed only when it was opened from a path; standard error is left open. Zeroing
  // also clears the beam probe, so the probe must be set again after a reset.
  if (s_trace.log == Trace::Log::kOpen && s_trace.log_file != stderr) std::fclose(s_trace.log_file);
  std::memset(static_cast<void *>(&s_trace), 0, sizeof s_trace);
  s_trace.log = Trace::Log::kUnread;
}
