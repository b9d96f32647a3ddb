/*
 * Writes per-frame diagnostic traces, each opened lazily from the environment variable that names
 * its file. The three byte traces keep a snapshot of their memory and log one JSON line for each
 * byte that changed since the previous frame. The PCM trace copies the stereo frames the S-DSP
 * added to its output ring since the last call. Sound RAM, DSP registers and PCM are read under
 * the APU lock, and a reset closes every file and clears each "read" flag so the variables are
 * consulted again.
 */
#include "runtime/frame_traces.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "platform/host_contract.h"
#include "platform/platform.h"
#include "base/util.h"
#include "runtime/common_cpu_infra.h"

namespace {

constexpr uint32_t kFlushEveryFrames = 30;
constexpr size_t kWramTraceBytes = 0x2000;
constexpr size_t kApuRamTraceBytes = 0x10000;
constexpr size_t kDspRegTraceBytes = 128;
constexpr size_t kLargestTrace = kApuRamTraceBytes;

// A trace of one memory's byte changes, one JSON object per line.
struct ByteTrace {
  const char *variable;
  size_t size;
  bool read = false;
  FILE *file = nullptr;
  uint32_t frames = 0;
  // Snapshot of the traced memory as of the previous frame; sized for the largest trace, and only
  // the first `size` bytes are used.
  uint8_t last[kLargestTrace] = {};
};

ByteTrace s_wram{"TARVIX_WRAM_TRACE_FILE", kWramTraceBytes};
ByteTrace s_apuram{"TARVIX_APURAM_TRACE_FILE", kApuRamTraceBytes};
ByteTrace s_dspreg{"TARVIX_DSPREG_TRACE_FILE", kDspRegTraceBytes};

struct PcmTrace {
  bool read = false;
  FILE *file = nullptr;
  bool started = false;
  uint32_t write_counter = 0;
};
PcmTrace s_dspout;

// The `read` flag makes each variable be looked at once: an unset variable or a file that fails to
// open stays off until reset clears the flag.
FILE *open_once(bool &read, const char *variable, const char *mode) {
  if (read) return nullptr;
  read = true;
  const char *path = std::getenv(variable);
  if (!path || !path[0]) return nullptr;
  FILE *file = platform_open_output_file(path, mode);
  if (!file) std::fprintf(stderr, "[trace] cannot write %s: %s\n", path, FileFailureText(path, platform_last_error()));
  return file;
}

void trace_bytes(ByteTrace &trace, const uint8_t *bytes) {
  if (!trace.file) {
    trace.file = open_once(trace.read, trace.variable, "a");
    if (!trace.file) return;
  }
  // Frames are counted per trace from 1, and frame 1 logs every byte with old value 0, so the
  // 128-byte DSP register trace starts with 128 lines.
  const uint32_t frame = ++trace.frames;
  for (size_t i = 0; i < trace.size; ++i) {
    const uint8_t old_value = frame == 1 ? 0 : trace.last[i];
    if (frame != 1 && old_value == bytes[i]) continue;
    std::fprintf(trace.file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", frame,
                 static_cast<unsigned>(i), old_value, bytes[i]);
  }
  // The snapshot is taken after logging, so the next frame compares against exactly what this
  // frame saw.
  std::memcpy(trace.last, bytes, trace.size);
  // Flushes on frames 30, 60, 90 and so on, which bounds what a crash can lose without flushing on
  // every frame.
  if (frame % kFlushEveryFrames == 0) std::fflush(trace.file);
}

// Every stereo frame the S-DSP wrote since the last frame, at most one ring's
// worth: older frames are already overwritten in the ring.
void trace_pcm(const Dsp *dsp) {
  if (!s_dspout.file) {
    s_dspout.file = open_once(s_dspout.read, "TARVIX_DSPOUT", "wb");
    if (!s_dspout.file) return;
  }
  const uint32_t now = dsp->ring.ringWrite;
  // The first call only records the ring position, so the PCM file starts with the frames written
  // after tracing was switched on.
  if (!s_dspout.started) {
    s_dspout.started = true;
    s_dspout.write_counter = now;
    return;
  }
  // Unsigned subtraction keeps the count right across wrap: 0xFFFFFFF0 to 0x10 gives 0x20, which
  // is 32 frames.
  uint32_t count = now - s_dspout.write_counter;
  uint32_t from = s_dspout.write_counter;
  // More than a ring's worth since the last call means the older frames are already overwritten,
  // so only the newest ring-full is written.
  if (count > kOutputRingFrames) {
    from = now - kOutputRingFrames;
    count = kOutputRingFrames;
  }
  // Each stereo frame is written as 4 bytes; the index is masked, so it wraps inside the ring.
  for (uint32_t k = 0; k < count; ++k) std::fwrite(dsp->ring.frames[(from + k) & kOutputRingMask], 4, 1, s_dspout.file);
  s_dspout.write_counter = now;
}

void close_trace(FILE *&file) {
  if (file) std::fclose(file);
  file = nullptr;
}

}  // namespace

void rtl_frame_traces_run() {
  if (!g_snes) return;
  trace_bytes(s_wram, g_ram);
  const Apu *apu = g_snes->apu;
  // The WRAM trace has already run, so it works even when there is no sound unit.
  if (!apu) return;
  RtlApuLock();
  trace_bytes(s_apuram, apu->ram);
  trace_bytes(s_dspreg, apu->dsp->regs);
  trace_pcm(apu->dsp);
  RtlApuUnlock();
}

void rtl_frame_traces_reset() {
  // Zeroing `frames` makes each restarted trace begin with a full dump, so the stale snapshot is
  // never compared against.
  for (ByteTrace *trace : {&s_wram, &s_apuram, &s_dspreg}) {
    close_trace(trace->file);
    trace->read = false;
    trace->frames = 0;
  }
  close_trace(s_dspout.file);
  s_dspout = PcmTrace{};
}
