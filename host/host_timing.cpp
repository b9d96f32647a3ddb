#include "host/host_timing.h"

#include <cstdlib>
#include <cstring>

#include "host/platform.h"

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
}  // namespace

double host_seconds_now() { return double(platform_perf_counter()) / double(platform_perf_frequency()); }

void host_timing_add(HostStage stage, double seconds, uint32_t frame) {
  if (!g_profile) return;
  HostStageTiming &t = g_timings[stage];
  t.total += seconds;
  if (seconds > t.max || t.count == 0) {
    t.max = seconds;
    t.max_frame = frame;
  }
  ++t.count;
}

bool host_timing_enable_records() {
  if (!g_frame_timings)
    g_frame_timings = static_cast<FrameTimingRecord *>(std::calloc(kFrameTimingCapacity, sizeof(FrameTimingRecord)));
  return g_frame_timings != nullptr;
}

void host_timing_add_record(uint32_t frame, double present_seconds, double guest_periods) {
  if (!g_profile || !g_frame_timings || g_frame_timing_count >= kFrameTimingCapacity) return;
  FrameTimingRecord &r = g_frame_timings[g_frame_timing_count++];
  r.frame = frame;
  r.present_seconds = present_seconds;
  r.guest_periods = guest_periods;
  for (int i = 0; i < kStageCount; ++i) {
    r.stage_seconds[i] = g_timings[i].total - s_previous_totals[i];
    s_previous_totals[i] = g_timings[i].total;
  }
}

void host_timing_reset() {
  std::free(g_frame_timings);
  g_frame_timings = nullptr;
  g_frame_timing_count = 0;
  g_profile = false;
  g_profile_start_seconds = 0;
  std::memset(g_timings, 0, sizeof g_timings);
  std::memset(s_previous_totals, 0, sizeof s_previous_totals);
}
