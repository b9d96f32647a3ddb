// The main loop's profiling: per-stage accumulators, the per-presentation
// timing records written as the FRAME_TIMING file, and the summary printed
// at shut-down.
#pragma once

#include <cstdint>

enum HostTimingStage : int {
  kStageGuest,
  kStageRasterCapture,
  kStageSurfaceAcquire,
  kStageCompose,
  kStageUploadPresent,
  kStageStateTrace,
  kStageGameHook,
  kStageEventPump,
  kStageDeadlineWait,
  kStageCount
};

struct StageTiming {
  double total;    // seconds
  double longest;  // seconds
  uint32_t count;
  uint32_t longest_frame;
};
extern StageTiming g_timings[kStageCount];

struct FrameTimingRecord {
  uint32_t frame;
  double present_seconds;  // absolute; written relative to the profiling start
  double guest_periods;
  double stage_seconds[kStageCount];  // since the previous record
};
constexpr uint32_t kFrameTimingRecordMax = 36000;

// Profiling from start_frame on (0: 1); records only when asked.
void host_timing_configure(bool enabled, uint32_t start_frame, bool records);
// Loop step 1: the profile frame becomes frame_counter + 1 and profiling
// turns on once it reaches the start frame.
void host_timing_begin_iteration(uint32_t frame_counter, double now);
bool host_timing_profiling();
// A stage's start time, 0 while not profiling; the stop adds the duration.
double host_timing_start();
void host_timing_stop(HostTimingStage stage, double start);
// One record at a presentation, while profiling with records enabled.
void host_timing_add_record(uint32_t frame, double now, double guest_periods);
// The FRAME_TIMING file; false (with a breadcrumb) when it cannot be created.
bool host_timing_write_file(const char *path);
// The shut-down summary while profiling: the window line and one per stage.
void host_timing_summary_breadcrumbs(uint32_t frames, double now);

// Back to program start (tests); frees the records.
void host_timing_reset();
