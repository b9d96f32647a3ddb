/*
 * Profiling of the main loop's stages. Each stage is bracketed by host_timing_start and
 * host_timing_stop, which add its duration, its count and its longest case into g_timings while
 * profiling is on. Profiling turns on in host_timing_begin_iteration once the profile frame
 * reaches the start frame, and it stays on until host_timing_reset. At each presentation
 * host_timing_add_record can store the time each stage took since the previous record. At
 * shut-down the records go to a CSV file and the accumulators go to breadcrumbs.
 */
#include "host/frame_timing.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/host_clock.h"
#include "host/host_contract.h"

StageTiming g_timings[kStageCount];

namespace {

constexpr const char *kStageNames[kStageCount] = {"guest",        "raster-capture", "surface-acquire",
                                                  "compose",      "upload-present", "state-trace",
                                                  "game-hook",    "event-pump",     "deadline-wait"};

bool s_enabled = false;
bool s_profile = false;
uint32_t s_start_frame = 1;
uint32_t s_profile_frame = 0;
double s_profile_start = 0;
bool s_records_enabled = false;
std::vector<FrameTimingRecord> s_records;
double s_previous_totals[kStageCount];

}  // namespace

void host_timing_configure(bool enabled, uint32_t start_frame, bool records) {
  s_enabled = enabled;
  // A start frame of 0 is taken as 1.
  s_start_frame = start_frame ? start_frame : 1;
  s_records_enabled = enabled && records;
  // The reserve covers the cap that host_timing_add_record enforces, so recording never
  // reallocates.
  if (s_records_enabled) s_records.reserve(kFrameTimingRecordMax);
}

void host_timing_begin_iteration(uint32_t frame_counter, double now) {
  // With frame_counter 99 the profile frame is 100. With start frame 100, profiling begins in this
  // iteration and its start time is now.
  s_profile_frame = frame_counter + 1;
  if (s_enabled && !s_profile && s_profile_frame >= s_start_frame) {
    s_profile = true;
    s_profile_start = now;
  }
}

bool host_timing_profiling() { return s_profile; }

double host_timing_start() { return s_profile ? host_clock_now() : 0; }

void host_timing_stop(HostTimingStage stage, double start) {
  // A start of 0 came from host_timing_start while profiling was off, so a stage that began before
  // profiling turned on is not counted.
  if (!s_profile || start == 0) return;
  const double seconds = host_clock_now() - start;
  StageTiming &t = g_timings[stage];
  t.total += seconds;
  ++t.count;
  if (seconds > t.longest) {
    t.longest = seconds;
    t.longest_frame = s_profile_frame;
  }
}

void host_timing_add_record(uint32_t frame, double now, double guest_periods) {
  if (!s_profile || !s_records_enabled || s_records.size() >= kFrameTimingRecordMax) return;
  FrameTimingRecord record{frame, now, guest_periods, {}};
  for (int i = 0; i < kStageCount; ++i) {
    // Per-stage time since the previous record comes from running totals: a compose total of 0.030
    // s after 0.022 s at the last record gives 0.008 s. The first record holds everything since
    // profiling began.
    record.stage_seconds[i] = g_timings[i].total - s_previous_totals[i];
    s_previous_totals[i] = g_timings[i].total;
  }
  s_records.push_back(record);
}

bool host_timing_write_file(const char *path) {
  std::FILE *file = std::fopen(path, "w");
  if (!file) {
    host_report_breadcrumb("could not write frame timing file: %s", path);
    return false;
  }
  std::fputs("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,"
             "hook_ms,events_ms,wait_ms\n",
             file);
  for (const FrameTimingRecord &r : s_records) {
    std::fprintf(file, "%u,%.9f,%.6f", r.frame, r.present_seconds - s_profile_start, r.guest_periods);
    for (double seconds : r.stage_seconds) std::fprintf(file, ",%.6f", seconds * 1000.0);
    std::fputc('\n', file);
  }
  // Checking fclose catches a failure to write buffered output.
  const bool ok = std::fclose(file) == 0;
  if (!ok) host_report_breadcrumb("could not write frame timing file: %s", path);
  return ok;
}

void host_timing_summary_breadcrumbs(uint32_t frames, double now) {
  if (!s_profile) return;
  // Presentations are counted by the number of stops of the upload-present stage.
  host_report_breadcrumb("video profile window: first=%u last=%u seconds=%.6f presentations=%u", s_start_frame, frames,
                         now - s_profile_start, g_timings[kStageUploadPresent].count);
  for (int i = 0; i < kStageCount; ++i) {
    const StageTiming &t = g_timings[i];
    host_report_breadcrumb("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
                           kStageNames[i], t.count, t.total * 1000.0, t.count ? t.total * 1000.0 / t.count : 0.0,
                           t.longest * 1000.0, t.longest_frame);
  }
}

void host_timing_reset() {
  s_enabled = s_profile = s_records_enabled = false;
  s_start_frame = 1;
  s_profile_frame = 0;
  s_profile_start = 0;
  // Swapping with an empty vector releases the capacity, which clear would keep.
  std::vector<FrameTimingRecord>().swap(s_records);
  std::memset(g_timings, 0, sizeof g_timings);
  std::memset(s_previous_totals, 0, sizeof s_previous_totals);
}
