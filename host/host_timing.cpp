/*
 * Times each main-loop stage once profiling is on, and can also record one row per presentation.
 * host_timing_configure sets the switches. host_timing_begin_iteration turns g_profile on when the
 * profile frame reaches the start frame, and host_timing_start and host_timing_stop pairs feed
 * durations to host_timing_add. host_timing_add_record turns the running stage totals into
 * per-record amounts using s_previous_totals. At shut-down the records go to a CSV file and the
 * totals go out as breadcrumbs, and host_timing_reset returns every piece of state, the record
 * array included, to its start values.
 */
#include "host/host_timing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_contract.h"
#include "platform/platform.h"
#include "base/util.h"

// The order follows HostStage, and the CSV header in host_timing_write_file lists the same stages
// in the same order.
const char *const kHostStageNames[kStageCount] = {"guest",   "raster-capture", "surface-acquire",
                                                  "compose", "upload-present", "state-trace",
                                                  "game-hook", "event-pump",   "deadline-wait"};

HostStageTiming g_timings[kStageCount];
bool g_profile = false;
double g_profile_start_seconds = 0;
FrameTimingRecord *g_frame_timings = nullptr;
uint32_t g_frame_timing_count = 0;

namespace {
// The stage totals at the previous record.
double s_previous_totals[kStageCount];
// Set only by host_timing_configure and host_timing_reset; profiling can only switch on while this
// is true.
bool s_enabled = false;
// The first profile frame that switches profiling on; never 0, because configure maps 0 to 1.
uint32_t s_start_frame = 1;
// The current iteration's frame_counter + 1, stamped as max_frame on the durations that
// host_timing_stop adds.
uint32_t s_profile_frame = 0;
}  // namespace

// Counter ticks divided by ticks per second; for example, 3,000,000 ticks at 1,000,000 Hz gives
// 3.0 seconds.
double host_seconds_now() { return double(platform_perf_counter()) / double(platform_perf_frequency()); }

void host_timing_add(HostStage stage, double seconds, uint32_t frame) {
  if (!g_profile) return;
  HostStageTiming &t = g_timings[stage];
  t.total += seconds;
  // The count test lets the first sample set max and max_frame even when it does not exceed the
  // zeroed max, such as a first duration of 0.
  if (seconds > t.max || t.count == 0) {
    t.max = seconds;
    t.max_frame = frame;
  }
  ++t.count;
}

// Allocates only once: a repeat call keeps the existing array and its records. calloc returns the
// records zeroed.
bool host_timing_enable_records() {
  if (!g_frame_timings)
    g_frame_timings = static_cast<FrameTimingRecord *>(std::calloc(kFrameTimingCapacity, sizeof(FrameTimingRecord)));
  return g_frame_timings != nullptr;
}

void host_timing_add_record(uint32_t frame, double present_seconds, double guest_periods) {
  // Once kFrameTimingCapacity (36000) records exist, later calls are dropped without notice.
  if (!g_profile || !g_frame_timings || g_frame_timing_count >= kFrameTimingCapacity) return;
  FrameTimingRecord &r = g_frame_timings[g_frame_timing_count++];
  r.frame = frame;
  r.present_seconds = present_seconds;
  r.guest_periods = guest_periods;
  for (int i = 0; i < kStageCount; ++i) {
    // Each record gets the stage time added since the previous record; for example, a total of
    // 0.010 s then and 0.025 s now gives 0.015 s.
    r.stage_seconds[i] = g_timings[i].total - s_previous_totals[i];
    s_previous_totals[i] = g_timings[i].total;
  }
}

void host_timing_configure(bool enabled, uint32_t start_frame, bool records) {
  s_enabled = enabled;
  s_start_frame = start_frame ? start_frame : 1;
  // Records are allocated only when profiling is enabled as well.
  if (enabled && records) host_timing_enable_records();
}

void host_timing_begin_iteration(uint32_t frame_counter, double now) {
  // A frame_counter of 0 gives profile frame 1, so the default start frame switches profiling on
  // at the first iteration.
  s_profile_frame = frame_counter + 1;
  // Once on, profiling stays on until host_timing_reset, and its start time is the now of the
  // first qualifying iteration.
  if (s_enabled && !g_profile && s_profile_frame >= s_start_frame) {
    g_profile = true;
    g_profile_start_seconds = now;
  }
}

// 0 serves as a "not timed" marker: host_timing_stop skips it, so a stage begun before profiling
// switched on adds no bogus duration.
double host_timing_start() { return g_profile ? host_seconds_now() : 0; }

void host_timing_stop(HostStage stage, double start) {
  if (g_profile && start != 0) host_timing_add(stage, host_seconds_now() - start, s_profile_frame);
}

bool host_timing_write_file(const char *path) {
  std::FILE *file = platform_open_output_file(path, "w");
  if (!file) {
    const char *why = FileFailureText(path, platform_last_error());
    host_report_breadcrumb("could not write frame timing file: %s: %s", path, why);
    return false;
  }
  std::fputs("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,"
             "hook_ms,events_ms,wait_ms\n",
             file);
  for (uint32_t i = 0; i < g_frame_timing_count; ++i) {
    const FrameTimingRecord &r = g_frame_timings[i];
    // present_seconds is written with nine decimals, and each stage is converted to milliseconds
    // with six decimals.
    std::fprintf(file, "%u,%.9f,%.6f", r.frame, r.present_seconds, r.guest_periods);
    for (double seconds : r.stage_seconds) std::fprintf(file, ",%.6f", seconds * 1000.0);
    std::fputc('\n', file);
  }
  // A failing fclose counts as a failed write, because buffered rows may not have reached the
  // file.
  const bool ok = std::fclose(file) == 0;
  if (!ok) host_report_breadcrumb("could not write frame timing file: %s", path);
  return ok;
}

void host_timing_summary_breadcrumbs(uint32_t frames, double now) {
  if (!g_profile) return;
  // The presentation count is the number of upload-present stage samples.
  host_report_breadcrumb("video profile window: first=%u last=%u seconds=%.6f presentations=%u", s_start_frame, frames,
                         now - g_profile_start_seconds, g_timings[kStageUploadPresent].count);
  for (int i = 0; i < kStageCount; ++i) {
    const HostStageTiming &t = g_timings[i];
    // A stage that never ran reports a mean of 0 instead of dividing by zero.
    host_report_breadcrumb("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
                           kHostStageNames[i], t.count, t.total * 1000.0, t.count ? t.total * 1000.0 / t.count : 0.0,
                           t.max * 1000.0, t.max_frame);
  }
}

void host_timing_reset() {
  s_enabled = false;
  s_start_frame = 1;
  s_profile_frame = 0;
  std::free(g_frame_timings);
  g_frame_timings = nullptr;
  g_frame_timing_count = 0;
  g_profile = false;
  g_profile_start_seconds = 0;
  std::memset(g_timings, 0, sizeof g_timings);
  std::memset(s_previous_totals, 0, sizeof s_previous_totals);
}
