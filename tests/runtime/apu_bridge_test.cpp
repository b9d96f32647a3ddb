// The sound-port bridge: due steps of port writes, the writes and syncs with
// and without a frame timeline, debt pacing, port observers, the
// frame-boundary catch-up and the sound-program upload forms.
#include "runtime/apu_bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/spc.h"
#include "platform/host_contract.h"
#include "platform/platform.h"
#include "tests/console/snes_fixture.h"

namespace {

// Stands in for the platform's millisecond clock so wall-clock pacing sees only the time a test
// sets.
uint64_t s_now_ms = 0;
uint64_t test_clock() { return s_now_ms; }

// Master clock at which start_frame places the current frame's start.
constexpr uint64_t kFrameStart = 5000000;

class ApuBridgeTest : public SnesFixture {
 protected:
  Apu *apu = nullptr;

  // Time starts at 1,000,000 ms, and the pace estimate and frame counter start at zero, so a test
  // begins with no measured sound activity.
  void SetUp() override {
    SnesFixture::SetUp();
    apu = snes->apu;
    platform_set_tick_ms_source(test_clock);
    s_now_ms = 1000000;
    g_apu_pace_cycles_estimate = 0;
    snes_frame_counter = 0;
  }

  // Removes each observer added through the helpers, since the observer lists outlive a test, and
  // restores the default clock.
  void TearDown() override {
    for (auto fn : read_observers_) RtlRemoveApuPortReadObserver(fn);
    for (auto fn : write_observers_) RtlRemoveApuPortObserver(fn);
    platform_set_tick_ms_source(nullptr);
    snes_frame_counter = 0;
    SnesFixture::TearDown();
  }

  // A frame timeline: frame `frame` started at kFrameStart, the CPU `into` clocks later.
  void start_frame(uint32_t frame, uint64_t into) {
    g_apu_frame_time_valid = 1;
    snes_frame_counter = frame;
    g_apu_frame_start_master = kFrameStart;
    g_apu_frame_clock.start_master = kFrameStart;
    g_cpu.master_clock = kFrameStart + into;
  }

  // Remembers fn for TearDown and returns the add result: 1 when it is in the list afterwards, 0
  // for null or a full list.
  int add_read_observer(ApuPortReadObserver fn) {
    read_observers_.push_back(fn);
    return RtlAddApuPortReadObserver(fn);
  }
  int add_write_observer(ApuPortWriteObserver fn) {
    write_observers_.push_back(fn);
    return RtlAddApuPortObserver(fn);
  }

  // Kinds of port events the host double traced, oldest first.
  std::vector<HostContractRecord::PortEventKind> port_event_kinds() const {
    std::vector<HostContractRecord::PortEventKind> kinds;
    for (const auto &e : host_double().trace_port_events) kinds.push_back(e.kind);
    return kinds;
  }

 private:
  std::vector<ApuPortReadObserver> read_observers_;
  std::vector<ApuPortWriteObserver> write_observers_;
};

// ---- due steps ----------------------------------------------------------------

TEST_F(ApuBridgeTest, DueStepWithinTheFrame) {
  struct Case {
    uint32_t frame;
    uint64_t into;
    uint64_t due;
  };
  // Due step = frame × 17,088 + into × 17,088 / 357,368, rounded down and capped at the frame's
  // last step 17,087. 100,000 clocks in give 1,708,800,000 / 357,368 = 4,781. In the last row,
  // 300,000 × 17,088 = 5,126,400,000 needs 64 bits.
  const Case cases[] = {
      {2, 100000, 2 * 17088 + 4781},           // 38,957
      {2, 0, 2 * 17088},
      {2, 357367, 2 * 17088 + 17087},          // the frame's last clock
      {2, 400000, 2 * 17088 + 17087},          // later: still the frame's last step
      {300000, 0, uint64_t{300000} * 17088},   // past 2^32 steps after about 70 minutes
  };
  for (const Case &c : cases) {
    start_frame(c.frame, c.into);
    EXPECT_EQ(rtl_apu_due_step(g_cpu.master_clock), c.due) << c.frame << " +" << c.into;
  }
}

// Extended timing counts from start_step with no frame cap: 400,000 clocks give 6,835,200,000 /
// 357,368 = 19,126 steps past step 1,000.
TEST_F(ApuBridgeTest, DueStepWithExtendedFrameTiming) {
  g_apu_extended_frame_timing = 1;
  g_apu_frame_clock.start_master = kFrameStart;
  g_apu_frame_clock.start_step = 1000;
  EXPECT_EQ(rtl_apu_due_step(kFrameStart + 400000), 1000u + 19126);
  EXPECT_EQ(rtl_apu_due_step(kFrameStart - 1), 1000u) << "a clock before the frame start is due at its start";
  // A clock far beyond the frame start (a damaged state) must not overflow the product.
  const uint64_t far = uint64_t{1} << 62;
  // 2^62 × 17,088 overflows 64 bits, so the reference is computed in 128 bits.
  const unsigned __int128 exact = static_cast<unsigned __int128>(far) * 17088 / 357368;
  EXPECT_EQ(rtl_apu_due_step(kFrameStart + far), 1000u + static_cast<uint64_t>(exact));
}

// ---- writes and syncs -----------------------------------------------------------

TEST_F(ApuBridgeTest, WriteBeforeTheFirstFrameIsAppliedAtOnceAfterACatchUp) {
  host_double().runahead_active = true;  // no wall-clock credit
  g_apu_pace_cycles_estimate = 7 * 256;  // a debt of 512 sound steps
  g_cpu.master_clock = 1234;
  // With no timeline the write runs the sound unit through the 512-step debt (1,792 × 2 / 7), then
  // applies the byte directly. Nothing is queued, and the last sync moves to the CPU clock.
  RtlApuWrite(0x2141, 0x5A);
  EXPECT_EQ(apu->inPorts[1], 0x5A);
  EXPECT_EQ(apu->stepCount, 512u);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
  EXPECT_EQ(g_apu_last_sync_master, 1234u);
  using Kind = HostContractRecord::PortEventKind;
  // The write and its apply are the last two traced events, in that order.
  const auto kinds = port_event_kinds();
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[kinds.size() - 2], Kind::kCpuWrite);
  EXPECT_EQ(kinds.back(), Kind::kCpuApply);
  EXPECT_EQ(host_double().apu_lock_depth, 0);
}

TEST_F(ApuBridgeTest, WriteWithATimelineIsQueuedAtItsDueStep) {
  // Frame 2, 100,000 clocks in: due step 2 × 17,088 + 4,781 = 38,957.
  start_frame(2, 100000);
  RtlApuWrite(0x217D, 0x77);  // a mirror of port 1
  EXPECT_EQ(apu_portQueueDepth(apu), 1u);
  EXPECT_EQ(apu->inPorts[1], 0) << "not applied before the sound unit reaches it";
  EXPECT_EQ(apu->lastGuest, 38957u);
  EXPECT_EQ(apu->stepCount, 0u) << "no catch-up while a timeline exists";

  g_cpu.master_clock = kFrameStart + 200000;  // due 2 × 17,088 + 9,563
  RtlApuLock();
  // Syncing under the lock runs the unit to in-frame step 9,563, which passes the write's 4,781
  // and applies the byte.
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
  EXPECT_EQ(apu->inPorts[1], 0x77);
  EXPECT_EQ(apu->stepCount, 9563u - 4781u) << "the first write anchored the queue at step 0";
  // This CPU-side sync is traced with kind 0; the frame-boundary sync traces kind 1.
  ASSERT_EQ(host_double().trace_guest_syncs.size(), 1u);
  EXPECT_EQ(host_double().trace_guest_syncs[0].kind, 0);
  EXPECT_EQ(host_double().trace_guest_syncs[0].steps, apu->stepCount);
  EXPECT_EQ(host_double().producer_marks, (std::vector<int>{1, 0}));
}

TEST_F(ApuBridgeTest, FullQueueDrainsBeforeTheWriteIsQueued) {
  start_frame(1, 0);
  // Fills every queue slot with writes due at frame 1's first step, 17,088.
  for (uint32_t i = 0; i < kPortQueueEntries; ++i) ASSERT_TRUE(apu_schedulePortWrite(apu, 0, uint8_t(i), 17088));
  // The full queue is drained by running the unit, here a single step, before the new write takes
  // a slot.
  RtlApuWrite(0x2140, 0xEE);
  EXPECT_EQ(apu_portQueueDepth(apu), 1u);
  EXPECT_EQ(apu->stepCount, 1u);
}

TEST_F(ApuBridgeTest, QueueThatCanNeverDrainDropsTheWriteInsteadOfHanging) {
  start_frame(1, 0);
  for (uint32_t i = 0; i < kPortQueueEntries; ++i) ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 1, 17088));
  // A restored scheduler whose due steps lie out of reach.
  for (auto &entry : apu->portQueue) entry.due = uint64_t{1} << 60;
  apu->lastDue = uint64_t{1} << 60;
  testing::internal::CaptureStderr();
  // The bridge gives up instead of running toward step 2^60. It reports on stderr, drops the write
  // and releases the lock.
  RtlApuWrite(0x2142, 0x33);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("port queue stayed full"), std::string::npos) << err;
  EXPECT_EQ(apu_portQueueDepth(apu), kPortQueueEntries);
  EXPECT_EQ(host_double().apu_lock_depth, 0);
}

// ---- debt pacing ---------------------------------------------------------------

TEST_F(ApuBridgeTest, DebtGrowsWithPortActivity) {
  // Run-ahead grants no wall-clock credit, so only port activity adds debt: 2,560 estimated cycles
  // become 2 × 2,560 / 7 ≈ 731.4 steps.
  host_double().runahead_active = true;
  g_apu_pace_cycles_estimate = 256 * 10;
  g_cpu.master_clock = 777;
  EXPECT_EQ(rtl_accumulate_apu_catchup(), 0);
  EXPECT_DOUBLE_EQ(snes->apuCatchupDebt, 2.0 * 2560 / 7);
  EXPECT_EQ(g_apu_last_sync_cycles, 2560u);
  EXPECT_EQ(g_apu_last_sync_master, 777u);
  // With no cycles past the recorded 2,560, the debt stays.
  EXPECT_EQ(rtl_accumulate_apu_catchup(), 0);
  EXPECT_DOUBLE_EQ(snes->apuCatchupDebt, 2.0 * 2560 / 7) << "only new activity counts";
  EXPECT_TRUE(host_double().trace_paces.empty()) << "run-ahead only remembers the time";

  // A restored last sync ahead of the estimate adds nothing (and resynchronises).
  g_apu_last_sync_cycles = 100000;
  EXPECT_EQ(rtl_accumulate_apu_catchup(), 0);
  EXPECT_DOUBLE_EQ(snes->apuCatchupDebt, 2.0 * 2560 / 7);
  EXPECT_EQ(g_apu_last_sync_cycles, 2560u);

  // While the interpreter drives the sound unit the call returns nonzero and does not record the
  // new 2,816 cycles.
  g_interp_apu_driving = 1;
  g_apu_pace_cycles_estimate += 256;
  EXPECT_NE(rtl_accumulate_apu_catchup(), 0);
  EXPECT_EQ(g_apu_last_sync_cycles, 2560u);
}

TEST_F(ApuBridgeTest, WallClockCreditOnlyWhileTheDeviceIsIdle) {
  OutputRing &ring = apu->dsp->ring;
  struct Step {
    uint64_t advance_ms;
    bool device_reads;
    bool consuming;
    uint64_t credit;
  };
  // Credit is 1,024 per idle millisecond, at most 32 ms a call. At +100 ms the last read is 100 ms
  // old, so there is no credit. At +200 it is 300 ms old, and the 200 ms are capped to 32 × 1,024.
  // The next 10 ms give 10 × 1,024.
  const Step steps[] = {
      {0, true, true, 0},       // the device just consumed
      {100, false, true, 0},    // consumed less than 250 ms ago
      {200, false, false, 32 * 1024},  // idle: 200 ms, credited at most 32
      {10, false, false, 10 * 1024},
      {5, true, true, 0},
  };
  host_double().runahead_active = true;
  rtl_accumulate_apu_catchup();  // a known time of the last call
  host_double().runahead_active = false;
  for (const Step &s : steps) {
    s_now_ms += s.advance_ms;
    // Moving the ring's read position is how the test shows the device consuming.
    if (s.device_reads) ring.ringRead += 100;
    const double before = snes->apuCatchupDebt;
    rtl_accumulate_apu_catchup();
    ASSERT_FALSE(host_double().trace_paces.empty());
    const auto pace = host_double().trace_paces.back();
    EXPECT_EQ(pace.consuming, s.consuming) << "at +" << s.advance_ms;
    EXPECT_EQ(pace.credit, s.credit) << "at +" << s.advance_ms;
    // The debt grows by exactly the traced credit.
    EXPECT_DOUBLE_EQ(snes->apuCatchupDebt - before, double(s.credit));
  }
}

// ---- frame boundary --------------------------------------------------------------

TEST_F(ApuBridgeTest, FrameBoundaryTargets) {
  // Without extended timing the target is the step where frame 3 starts, 3 × 17,088 = 51,264,
  // whatever the clocks into it.
  start_frame(3, 300000);
  rtl_apu_sync_frame_boundary();
  EXPECT_EQ(g_apu_frame_clock.target_step, 51264u);

  // With extended timing the steps come from the clocks since start_master: 400,000 give 19,126,
  // added to start_step.
  g_apu_extended_frame_timing = 1;
  g_apu_frame_clock.start_step = 51264;
  g_cpu.master_clock = kFrameStart + 400000;
  rtl_apu_sync_frame_boundary();
  EXPECT_EQ(g_apu_frame_clock.steps, 19126u);
  EXPECT_EQ(g_apu_frame_clock.target_step, 51264u + 19126);

  g_cpu.master_clock = kFrameStart - 10;  // the clock went backwards: a whole frame
  rtl_apu_sync_frame_boundary();
  EXPECT_EQ(g_apu_frame_clock.steps, 17088u);
}

TEST_F(ApuBridgeTest, FrameBoundaryRunsTheSoundUnitToTheTarget) {
  start_frame(0, 0);
  RtlApuWrite(0x2140, 0x42);  // anchors the queue at guest step 0
  // Moving to frame 1 makes the boundary run the unit through all 17,088 steps of frame 0, which
  // applies the queued byte.
  snes_frame_counter = 1;
  rtl_apu_sync_frame_boundary();
  EXPECT_EQ(apu->stepCount, 17088u);
  EXPECT_EQ(apu->inPorts[0], 0x42);
  ASSERT_EQ(host_double().trace_guest_syncs.size(), 1u);
  EXPECT_EQ(host_double().trace_guest_syncs[0].kind, 1);
  EXPECT_EQ(host_double().trace_guest_syncs[0].steps, 17088u);
}

TEST_F(ApuBridgeTest, PhaseTimingCountsFrameBoundarySyncsOnlyWhileSwitchedOn) {
  struct Case {
    const char *value;  // null: unset
    bool counted;
  };
  // "1" and "yes" switch the counting on; unset, "0", "00" and the empty value leave it off.
  const Case cases[] = {{nullptr, false}, {"1", true}, {"yes", true}, {"0", false}, {"00", false}, {"", false}};
  start_frame(1, 0);
  for (const Case &c : cases) {
    uint64_t ns = 0, calls = 0, calls_before = 0;
    rtl_apu_perf_snapshot(&ns, &calls_before);
    if (c.value) {
      setenv("TARVIX_PHASE_MS", c.value, 1);  // read at every frame
    } else {
      unsetenv("TARVIX_PHASE_MS");
    }
    rtl_apu_sync_frame_boundary();
    // Unset at once so the value cannot reach later cases or tests.
    unsetenv("TARVIX_PHASE_MS");
    rtl_apu_perf_snapshot(&ns, &calls);
    EXPECT_EQ(calls, calls_before + (c.counted ? 1 : 0)) << (c.value ? c.value : "unset");
  }
}

TEST_F(ApuBridgeTest, PaceCheckSyncsFromFrameOneAfter1024Clocks) {
  // In frame 0 no sync happens, though the clock is already 5,000 past the last sync.
  start_frame(0, 5000);
  g_apu_last_sync_master = kFrameStart;
  rtl_apu_pace_check();
  EXPECT_EQ(host_double().apu_lock_calls, 0) << "frame 0";
  // From frame 1 a sync needs the CPU clock at least 1,024 past the last sync. At 1,023 nothing
  // happens; at 1,024 it locks once, syncs and records the new clock.
  snes_frame_counter = 1;
  g_cpu.master_clock = kFrameStart + 1023;
  rtl_apu_pace_check();
  EXPECT_EQ(host_double().apu_lock_calls, 0);
  g_cpu.master_clock = kFrameStart + 1024;
  rtl_apu_pace_check();
  EXPECT_EQ(host_double().apu_lock_calls, 1);
  EXPECT_EQ(host_double().trace_guest_syncs.size(), 1u);
  EXPECT_EQ(g_apu_last_sync_master, kFrameStart + 1024);
}

// ---- observers -------------------------------------------------------------------

std::vector<std::string> s_calls;

// Write observers return nonzero to swallow the write.
int swallow_writes(uint16_t, uint8_t) {
  s_calls.push_back("swallow");
  return 1;
}
int watch_writes(uint16_t, uint8_t) {
  s_calls.push_back("watch");
  return 0;
}
// Read observers may rewrite the byte; a nonzero return stops the chain.
int add_one(uint16_t, uint8_t *value) {
  s_calls.push_back("add_one");
  ++*value;
  return 0;
}
int double_and_stop(uint16_t, uint8_t *value) {
  s_calls.push_back("double");
  *value = uint8_t(*value * 2);
  return 1;
}
int never_reached(uint16_t, uint8_t *value) {
  s_calls.push_back("never");
  *value = 0;
  return 0;
}

TEST_F(ApuBridgeTest, WriteObserversAllSeeTheWriteAndAnyCanSwallowIt) {
  s_calls.clear();
  ASSERT_EQ(add_write_observer(swallow_writes), 1);
  ASSERT_EQ(add_write_observer(watch_writes), 1);
  // The filter runs every observer even after one swallowed, and returns 1.
  EXPECT_EQ(rtl_apu_port_observers_filter(0x2140, 1), 1);
  RtlApuWrite(0x2140, 0x99);
  EXPECT_EQ(apu->inPorts[0], 0);
  EXPECT_EQ(host_double().apu_lock_calls, 0) << "swallowed before the lock";
  // Both the filter call and the write ran both observers, in the order added.
  EXPECT_EQ(s_calls, (std::vector<std::string>{"swallow", "watch", "swallow", "watch"}));

  RtlRemoveApuPortObserver(swallow_writes);
  EXPECT_EQ(rtl_apu_port_observers_filter(0x2140, 1), 0);
  RtlApuWrite(0x2140, 0x99);
  EXPECT_EQ(apu->inPorts[0], 0x99);
}

TEST_F(ApuBridgeTest, ReadObserversRewriteInOrderUntilOneStops) {
  s_calls.clear();
  EXPECT_EQ(rtl_apu_port_observers_read(0x2141, 5), 5);
  add_read_observer(add_one);
  add_read_observer(double_and_stop);
  add_read_observer(never_reached);
  // 5 + 1 = 6, doubled to 12, and never_reached is not called.
  EXPECT_EQ(rtl_apu_port_observers_read(0x2141, 5), 12);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"add_one", "double"}));

  // The console's locked port read offers the byte too.
  RtlRemoveApuPortReadObserver(double_and_stop);
  apu->outPorts[1] = 0x40;
  EXPECT_EQ(snes_readBBus(snes, 0x41), 0);  // add_one, then never_reached zeroes it
}

int observer_slot(uint16_t, uint8_t) { return 0; }
// Distinct powers of two make the filter's result show which observers ran: all eight give 255,
// and without 8 it gives 247.
template <int N>
int numbered_observer(uint16_t, uint8_t) { return N; }

TEST_F(ApuBridgeTest, ObserverListLimits) {
  EXPECT_EQ(RtlAddApuPortObserver(nullptr), 0);
  EXPECT_EQ(RtlAddApuPortReadObserver(nullptr), 0);
  const ApuPortWriteObserver eight[] = {numbered_observer<1>,  numbered_observer<2>,  numbered_observer<4>,
                                        numbered_observer<8>,  numbered_observer<16>, numbered_observer<32>,
                                        numbered_observer<64>, numbered_observer<128>};
  // The list takes eight observers.
  for (auto fn : eight) EXPECT_EQ(add_write_observer(fn), 1);
  EXPECT_EQ(add_write_observer(eight[3]), 1) << "already present";
  EXPECT_EQ(add_write_observer(observer_slot), 0) << "full";
  EXPECT_EQ(rtl_apu_port_observers_filter(0x2140, 0), 255);
  RtlRemoveApuPortObserver(eight[3]);
  EXPECT_EQ(rtl_apu_port_observers_filter(0x2140, 0), 255 - 8);
  EXPECT_EQ(add_write_observer(observer_slot), 1) << "the gap is closed and the slot free again";
}

// ---- upload ----------------------------------------------------------------------

constexpr uint16_t kDp = 0x0010;

class ApuUploadTest : public ApuBridgeTest {
 protected:
  // One 32 KiB LoROM bank the stream is copied into.
  std::vector<uint8_t> image = std::vector<uint8_t>(0x8000);

  // Places the stream at ROM offset `offset` ($00:8000 + offset, low-mapped)
  // and points the direct page at it.
  void place_stream(const std::vector<uint8_t> &stream, uint32_t offset = 0) {
    std::copy(stream.begin(), stream.end(), image.begin() + offset);
    load_cart(kCartLorom, image, 0);
    point_at(0x008000 + offset);
  }

  // Stores the 24-bit address little-endian at the direct page, where the upload reads its stream
  // pointer.
  void point_at(uint32_t addr24) {
    g_cpu.D = kDp;
    g_ram[kDp] = addr24 & 0xFF;
    g_ram[kDp + 1] = addr24 >> 8 & 0xFF;
    g_ram[kDp + 2] = addr24 >> 16 & 0xFF;
  }

  // Each block is a little-endian 16-bit length, a 16-bit SPC address, then the data.
  static void block(std::vector<uint8_t> &s, uint16_t address, std::vector<uint8_t> data) {
    s.insert(s.end(), {uint8_t(data.size()), uint8_t(data.size() >> 8), uint8_t(address), uint8_t(address >> 8)});
    s.insert(s.end(), data.begin(), data.end());
  }
  // A zero length ends the stream; its address is where the sound program starts.
  static void terminator(std::vector<uint8_t> &s, uint16_t start) {
    s.insert(s.end(), {0, 0, uint8_t(start), uint8_t(start >> 8)});
  }
};

TEST_F(ApuUploadTest, WithTheBootRomMappedTheUploadReplacesTheHandshake) {
  std::vector<uint8_t> s;
  block(s, 0x0400, {0x11, 0x22, 0x33});
  block(s, 0xFFFF, {0xAA, 0xBB});  // wraps to $0000
  terminator(s, 0x0400);
  place_stream(s);
  apu->outPorts[1] = 0xBB;
  apu->inPorts[2] = 7;
  snes->apuCatchupDebt = 100.0;
  apu->spc->sp = 0;
  g_apu_pace_cycles_estimate = 4096;
  g_cpu.master_clock = 999;
  g_cpu.A = 0x12FF;
  g_cpu.X = g_cpu.Y = 5;
  g_cpu.n = 1;
  g_cpu.z = 0;

  // Copies the blocks, unmaps the boot ROM and clears all four ports and the debt. It starts the
  // SPC at 0x0400 with sp 0xEF and a and y zero.
  ASSERT_EQ(RtlHandleSpcUpload(&g_cpu), 1);
  EXPECT_EQ(apu->ram[0x0400], 0x11);
  EXPECT_EQ(apu->ram[0x0402], 0x33);
  EXPECT_EQ(apu->ram[0xFFFF], 0xAA);
  EXPECT_EQ(apu->ram[0x0000], 0xBB);
  EXPECT_EQ(apu->romReadable, 0);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(apu->inPorts[p] | apu->outPorts[p], 0) << p;
  EXPECT_EQ(snes->apuCatchupDebt, 0.0);
  EXPECT_EQ(apu->spc->pc, 0x0400);
  EXPECT_EQ(apu->spc->sp, 0xEF);
  EXPECT_EQ(apu->spc->a | apu->spc->y, 0);
  ASSERT_FALSE(host_double().cpu_port_reads.empty());
  // The last CPU port read recorded is port 1 with 0xBB, the value set above.
  EXPECT_EQ(host_double().cpu_port_reads.back(), (std::pair<int, uint8_t>{1, 0xBB}));
  // The guest's upload routine result.
  EXPECT_EQ(g_cpu.A, 0x1200);
  // X and Y are cleared, A keeps only its high byte (0x12FF to 0x1200), and z is set and n clear,
  // both as flags and as P's bits 0x02 and 0x80.
  EXPECT_EQ(g_cpu.X | g_cpu.Y, 0);
  EXPECT_EQ(g_cpu.z, 1);
  EXPECT_EQ(g_cpu.n, 0);
  EXPECT_EQ(g_cpu.P & 0x82, 0x02);
  // Pacing is resynchronised to the current estimate and clock.
  EXPECT_EQ(g_apu_last_sync_cycles, 4096u);
  EXPECT_EQ(g_apu_last_sync_master, 999u);
  EXPECT_EQ(host_double().apu_lock_depth, 0);
}

// A terminator alone writes no RAM but still sets the SPC program counter.
TEST_F(ApuUploadTest, FirstBlockOfLengthZeroOnlyRunsTheTerminatorStep) {
  std::vector<uint8_t> s;
  terminator(s, 0x1234);
  place_stream(s);
  const std::vector<uint8_t> ram_before(apu->ram, apu->ram + 0x10000);
  const uint16_t a_before = g_cpu.A;
  ASSERT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 1);
  EXPECT_EQ(std::vector<uint8_t>(apu->ram, apu->ram + 0x10000), ram_before);
  EXPECT_EQ(apu->spc->pc, 0x1234);
  EXPECT_EQ(g_cpu.A, a_before) << "without finish the guest registers stay";
}

// With the boot ROM already unmapped, the blocks are still written and the ports cleared, but the
// SPC program counter stays.
TEST_F(ApuUploadTest, NotLiveWithTheBootRomUnmappedOnlyClearsThePorts) {
  std::vector<uint8_t> s;
  block(s, 0x0300, {0x5E});
  terminator(s, 0x0300);
  place_stream(s);
  apu->romReadable = 0;
  apu->outPorts[0] = 0xAA;
  apu->inPorts[3] = 0x01;
  const uint16_t pc = apu->spc->pc;
  ASSERT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 1);
  EXPECT_EQ(apu->ram[0x0300], 0x5E);
  EXPECT_EQ(apu->outPorts[0] | apu->inPorts[3], 0);
  EXPECT_EQ(apu->spc->pc, pc);
}

TEST_F(ApuUploadTest, QueuedPortWritesLandBeforeTheUpload) {
  std::vector<uint8_t> s;
  terminator(s, 0);
  place_stream(s);
  apu->romReadable = 0;
  // Both queued writes are applied first: the queue empties, the unit reaches at least step 500
  // and the anchor is cleared.
  ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 0x66, 0));
  ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 0x67, 500));
  ASSERT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 1);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
  EXPECT_GE(apu->stepCount, 500u);
  EXPECT_EQ(apu->anchored, 0);
}

TEST_F(ApuUploadTest, BlockCountLimit) {
  // 513 blocks are accepted and 514 refused; block 512 writes uint8_t(512), which is 0, at 0x1200.
  for (int blocks : {513, 514}) {
    std::vector<uint8_t> s;
    // Each block is 5 bytes, so 514 blocks and a terminator take 2,574 bytes, well inside the
    // image.
    for (int i = 0; i < blocks; ++i) block(s, uint16_t(0x1000 + i), {uint8_t(i)});
    terminator(s, 0x1000);
    image.assign(0x8000, 0);
    place_stream(s);
    testing::internal::CaptureStderr();
    const int result = RtlUploadSpcImageFromDp(&g_cpu);
    const std::string err = testing::internal::GetCapturedStderr();
    if (blocks == 513) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(apu->ram[0x1000 + 512], uint8_t(512));
    } else {
      EXPECT_EQ(result, 0);
      // The message gives the bank and address where the stream starts.
      EXPECT_EQ(err, "[apu] bad SPC upload stream at 00:8000\n");
    }
    EXPECT_EQ(host_double().apu_lock_depth, 0);
  }
}

TEST_F(ApuUploadTest, StreamRunningOffTheImageIsRefused) {
  struct Case {
    const char *what;
    uint32_t offset;
    std::vector<uint8_t> stream;
  };
  // At 0x7FF8 eight bytes remain: a 16-byte block overruns them, and a 4-byte block fills them
  // with no room for a terminator. At 0x7FFE only two header bytes fit.
  const Case cases[] = {
      {"data past the end", 0x7FF8, {0x10, 0x00, 0x00, 0x04, 1, 2, 3, 4}},
      {"header cut short", 0x7FFE, {0x01, 0x00}},
      {"no terminator", 0x7FF8, {0x04, 0x00, 0x00, 0x04, 1, 2, 3, 4}},
  };
  for (const Case &c : cases) {
    image.assign(0x8000, 0);
    place_stream(c.stream, c.offset);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 0) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    char expected[64];
    std::snprintf(expected, sizeof expected, "[apu] bad SPC upload stream at 00:%04X\n", 0x8000 + c.offset);
    EXPECT_EQ(err, expected) << c.what;
    EXPECT_EQ(apu->romReadable, 1) << c.what << ": nothing past the refusal runs";
  }
}

TEST_F(ApuUploadTest, LiveUploadWaitsForTheSoundProgramAndReportsATimeout) {
  std::vector<uint8_t> s;
  terminator(s, 0x0400);
  place_stream(s);
  apu->romReadable = 0;  // a sound program that never signals readiness (RAM of NOPs)
  testing::internal::CaptureStderr();
  // The live form waits for the sound program to signal readiness; it returns 0 with a timeout
  // report naming the SPC pc.
  EXPECT_EQ(RtlUploadSpcImageFromDpLive(&g_cpu), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[apu] SPC transfer-ready timeout pc=", 0), 0u) << err;
  EXPECT_EQ(host_double().apu_lock_depth, 0);
}

}  // namespace
