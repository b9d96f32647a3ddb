// Profiling of the main loop: per-stage accumulators and, with FRAME_TIMING,
// one record per presentation. Main thread only.
#pragma once

#include <cstdint>

enum HostStage : int {
  kStageGuest,
  kStageRasterCapture,
  kStageSurfaceAcquire,
  kStageCompose,
  kStageUploadPresent,
  kStageStateTrace,
  kStageGameHook,
  kStageEventPump,
  kStageDeadlineWait,
  kStageCount,
};
extern const char *const kHostStageNames[kStageCount];

struct HostStageTiming {
  double total, max;  // seconds
  uint32_t count, max_frame;
};

struct FrameTimingRecord {
  uint32_t frame;
  double present_seconds;  // since profiling started
  double guest_periods;
  double stage_seconds[kStageCount];  // accumulated since the previous record
};
constexpr uint32_t kFrameTimingCapacity = 36000;

extern HostStageTiming g_timings[kStageCount];
extern bool g_profile;                  // profiling is on
extern double g_profile_start_seconds;  // when it turned on
extern FrameTimingRecord *g_frame_timings;  // null unless FRAME_TIMING asked for records
extern uint32_t g_frame_timing_count;

// Seconds on the performance counter.
double host_seconds_now();
// Adds one duration of a stage while profiling.
void host_timing_add(HostStage stage, double seconds, uint32_t frame);
// Allocates the record array (zeroed); false when it cannot.
bool host_timing_enable_records();
// Adds one record while profiling with records, until the array is full.
void host_timing_add_record(uint32_t frame, double present_seconds, double guest_periods);
// Profiling off, accumulators and records cleared and freed.
void host_timing_reset();
