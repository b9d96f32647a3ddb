// Sound catch-up and the sound-port bridge: maps the guest master clock
// (357,368 per frame) onto the sound unit's steps (17,088 per frame). Main-CPU
// port writes are queued at the step matching the CPU's time, port reads first
// run the sound unit up to it, and the frame runner closes each frame with a
// catch-up to the frame boundary. Before the first frame (and after a pacing
// reset) no timeline exists and the sound unit is driven by a debt that grows
// with port activity and wall time instead.
#pragma once

#include <cstdint>

struct CpuState;

inline constexpr uint64_t kApuStepsPerFrame = 17088;
inline constexpr uint64_t kMasterClocksPerFrame = 357368;

// The frame runner's clock of the current frame.
struct ApuFrameClock {
  uint64_t start_master;  // master clock at frame start
  uint64_t start_step;    // sound step at frame start (the previous target)
  uint64_t target_step;   // sound step the frame boundary catches up to
  uint64_t steps;         // sound steps of the frame
};

// Pacing and frame-timeline state, filled by the frame runner and saved in the
// rollback residue.
extern uint64_t g_apu_last_sync_cycles;  // pace estimate at the last debt accumulation
extern uint64_t g_apu_last_sync_master;  // master clock at the last sync
extern uint8_t g_apu_frame_time_valid;   // a frame timeline exists
extern uint64_t g_apu_frame_start_master;
extern ApuFrameClock g_apu_frame_clock;
// Measured frame lengths instead of a fixed 17,088 steps per frame.
extern uint8_t g_apu_extended_frame_timing;
// The interpreter drives the sound unit itself: no debt is accumulated here.
extern uint8_t g_interp_apu_driving;

// The sound step a port event at master clock `master` is due at.
uint64_t rtl_apu_due_step(uint64_t master);
// The same on a given timeline (a residue's before it is applied).
uint64_t rtl_apu_due_step_on(uint64_t master, uint64_t frame_start_master, uint32_t frame_counter,
                             const ApuFrameClock &clock);
// True when the clock has a shape the frame runner gives it under either
// timing: the target is the start until the frame's boundary sync sets it the
// frame's steps further, and those steps are none before the first boundary
// sync, else at least 17,088 and no more than any frame can measure.
bool rtl_apu_frame_clock_possible(const ApuFrameClock &clock);

// A main-CPU write to a sound port ($2140-$217F).
void RtlApuWrite(uint16_t addr, uint8_t value);
// Runs the sound unit up to the CPU's current time; the caller holds the lock.
void rtl_sync_apu_to_cpu_locked();
// Adds the debt of CPU port activity and wall time; does nothing and returns
// non-zero while the interpreter drives the sound unit.
int rtl_accumulate_apu_catchup();
// From frame 1 on, syncs when at least 1,024 master clocks passed since the last sync.
void rtl_apu_pace_check();
// The frame runner's end-of-frame catch-up (speculative frames skip it).
void rtl_apu_sync_frame_boundary();
// Time spent in frame-boundary syncs while TARVIX_PHASE_MS is set.
void rtl_apu_perf_snapshot(uint64_t *ns, uint64_t *calls);
void RtlNetplayAudioReset();
// Every module-level state of the bridge back at rest: no frame timeline, no
// pacing history, no observers.
void rtl_apu_bridge_reset();

// Port observers, at most 8 of each kind. A read observer may rewrite the byte
// and stops the walk by returning non-zero; write observers all see the write.
using ApuPortReadObserver = int (*)(uint16_t addr, uint8_t *value);
using ApuPortWriteObserver = int (*)(uint16_t addr, uint8_t value);
uint8_t rtl_apu_port_observers_read(uint16_t addr, uint8_t value);
int rtl_apu_port_observers_filter(uint16_t addr, uint8_t value);
// Add returns 1 when added or already present, 0 for null or a full list.
int RtlAddApuPortReadObserver(ApuPortReadObserver fn);
void RtlRemoveApuPortReadObserver(ApuPortReadObserver fn);
int RtlAddApuPortObserver(ApuPortWriteObserver fn);
void RtlRemoveApuPortObserver(ApuPortWriteObserver fn);

// Uploads the sound program whose boot-format stream the 24-bit pointer at the
// direct page names straight into sound RAM. finish hands the guest its upload
// routine's result; live completes the transfer through a running sound
// program's own protocol. 1 on success, 0 when refused or timed out.
int RtlUploadSpcImageFromDpInternal(CpuState *cpu, bool finish, bool live);
int RtlUploadSpcImageFromDp(CpuState *cpu);
int RtlUploadSpcImageFromDpLive(CpuState *cpu);
int RtlHandleSpcUpload(CpuState *cpu);

// ---- frame timeline and pacing ------------------------------------------------

// The frame clock, frame counter, pacing estimates, sync marks and refresh
// state back to "no frame run yet"; every mod voice stopped.
void rtl_reset_host_pacing();
// The frame-boundary catch-up uses measured frame lengths from now on.
void RtlEnableExtendedFrameTiming();
bool rtl_apu_extended_frame_timing();
// With extended timing and a measured frame, the last frame's sound steps
// over 17,088; else 1.0.
double RtlLastFramePeriods();
bool rtl_apu_frame_timeline_active();
void rtl_apu_snapshot_pacing(uint64_t *start_master, uint8_t *valid);
void rtl_apu_restore_pacing(uint64_t start_master, uint8_t valid);
