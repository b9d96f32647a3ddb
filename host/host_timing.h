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
// The loop's profiling switches: on from start_frame (0: 1), with the
// record array when records is set.
void host_timing_configure(bool enabled, uint32_t start_frame, bool records);
// Loop step 1: the profile frame becomes frame_counter + 1, and profiling
// turns on once it reaches the start frame.
void host_timing_begin_iteration(uint32_t frame_counter, double now);
// A stage's start time (0 while not profiling), and the stop that adds the
// duration with the profile frame.
double host_timing_start();
void host_timing_stop(HostStage stage, double start);
// The FRAME_TIMING file; false, with a breadcrumb, when it cannot be written.
bool host_timing_write_file(const char *path);
// At shut-down while profiling: the window line and one line per stage.
void host_timing_summary_breadcrumbs(uint32_t frames, double now);
// Profiling off, accumulators and records cleared and freed.
void host_timing_reset();
