#include "runtime/apu_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/apu.h"
#include "console/cart.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "console/spc.h"
#include "platform/host_contract.h"
#include "platform/platform.h"
#include "runtime/audio_output.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/cpu_state.h"

uint64_t g_apu_last_sync_cycles = 0;
uint64_t g_apu_last_sync_master = 0;
uint8_t g_apu_frame_time_valid = 0;
uint64_t g_apu_frame_start_master = 0;
ApuFrameClock g_apu_frame_clock = {};
uint8_t g_apu_extended_frame_timing = 0;
uint8_t g_interp_apu_driving = 0;

namespace {

constexpr uint64_t kSyncBudget = 0x100000;
// A frame stops at its deadline, at most one frame of master clocks after it
// starts; only the operation that crosses the deadline runs on, and the
// longest one a guest can start, a general DMA of eight 64 KiB channels
// (4,194,380 clocks), measures a frame of about 217,700 steps. The bound is
// the boundary sync's budget, nearly five times that: every frame a guest
// makes fits, and a target within it is reached without a time-out.
constexpr uint64_t kMaxFrameSteps = kSyncBudget;
constexpr uint64_t kUploadQueueBudget = 0x400000;
constexpr uint64_t kLastClockOfFrame = kMasterClocksPerFrame - 1;
constexpr uint64_t kConsumingHoldMs = 250;
constexpr uint64_t kCreditPerMs = 1024;
constexpr uint64_t kMaxCreditedMs = 32;
constexpr int kMaxObservers = 8;
constexpr int kMaxUploadBlocks = 513;

// clocks × 17,088 / 357,368 without the product overflowing, however long the
// session: split clocks into whole frames and a remainder.
uint64_t master_to_steps(uint64_t clocks) {
  return clocks / kMasterClocksPerFrame * kApuStepsPerFrame +
         clocks % kMasterClocksPerFrame * kApuStepsPerFrame / kMasterClocksPerFrame;
}

uint64_t cpu_master() { return g_cpu.master_clock; }

// ---- debt pacing ------------------------------------------------------------

double touch_scale() {
  static const double scale = [] {
    const char *text = std::getenv("TARVIX_APU_TOUCH_CYCLES");
    const double cycles = text && text[0] ? std::strtod(text, nullptr) : 0.0;
    return cycles > 0.0 ? cycles / 256.0 : 1.0;
  }();
  return scale;
}

struct WallPacing {
  bool called = false;  // no credit before a first time is known
  uint64_t last_ms = 0;
  uint32_t last_read_counter = 0;
  uint64_t read_changed_ms = 0;
};
WallPacing s_wall;

// Debt for the wall time since the last call, unless the audio device is
// consuming the output ring (then the device paces the sound unit).
void credit_wall_time(Snes *snes) {
  const uint64_t now = platform_tick_ms();
  if (snes_runahead_active()) {
    s_wall.called = true;
    s_wall.last_ms = now;
    return;
  }
  const uint32_t read_counter = snes->apu->dsp->ring.ringRead;
  bool consuming = true;
  if (read_counter != s_wall.last_read_counter) {
    s_wall.last_read_counter = read_counter;
    s_wall.read_changed_ms = now;
  } else if (now - s_wall.read_changed_ms >= kConsumingHoldMs) {
    consuming = false;
  }
  uint64_t credit = 0;
  if (!consuming && s_wall.called) credit = kCreditPerMs * std::min(now - s_wall.last_ms, kMaxCreditedMs);
  snes->apuCatchupDebt += static_cast<double>(credit);
  s_wall.called = true;
  s_wall.last_ms = now;
  audio_trace_on_pace(consuming, credit);
}

// Catch-up without a frame timeline: grow the debt, then pay it.
void catch_up_by_debt(Snes *snes) {
  rtl_accumulate_apu_catchup();
  snes_catchupApu(snes);
}

// ---- observers --------------------------------------------------------------

template <typename Fn>
struct ObserverList {
  Fn fns[kMaxObservers] = {};
  int count = 0;

  int add(Fn fn) {
    if (!fn) return 0;
    if (std::find(fns, fns + count, fn) != fns + count) return 1;
    if (count == kMaxObservers) return 0;
    fns[count++] = fn;
    return 1;
  }

  void remove(Fn fn) {
    Fn *end = std::remove(fns, fns + count, fn);
    count = static_cast<int>(end - fns);
  }
};
ObserverList<ApuPortReadObserver> s_read_observers;
ObserverList<ApuPortWriteObserver> s_write_observers;

// ---- frame-boundary timing ----------------------------------------------------

// Read at every frame, so the switch can be flipped while the game runs; a
// value beginning with "0" is off.
bool phase_timing_on() {
  const char *text = std::getenv("TARVIX_PHASE_MS");
  return text && text[0] && text[0] != '0';
}

uint64_t s_phase_ns = 0;
uint64_t s_phase_calls = 0;

// ---- upload -----------------------------------------------------------------

// Where a stream's bytes may be read: from its first byte to the end of the
// cartridge image. A pointer that resolves anywhere else (a coprocessor's
// memory, no image at all) gives an empty span, so the stream is refused.
struct StreamSpan {
  const uint8_t *data;
  size_t size;
};

StreamSpan stream_span(const uint8_t *p) {
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || cart->romSize == 0 || p < cart->rom || p >= cart->rom + cart->romSize) return {};
  return {p, size_t(cart->rom + cart->romSize - p)};
}

uint16_t read_u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t dp_pointer(const CpuState *cpu) {
  const auto at = [&](int i) -> uint32_t { return g_ram[static_cast<uint16_t>(cpu->D + i)]; };
  return at(0) | at(1) << 8 | at(2) << 16;
}

void report_bad_stream(uint32_t pointer) {
  std::fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", pointer >> 16, pointer & 0xFFFF);
}

// Copies the stream's data blocks into sound RAM. The start address of the
// terminator, or -1 (reported) when the stream is malformed.
int32_t copy_stream_blocks(Apu *apu, StreamSpan stream, uint32_t pointer) {
  size_t at = 0;
  for (int blocks = 0;; ++blocks) {
    if (stream.size - at < 4) break;
    const uint16_t length = read_u16(stream.data + at);
    const uint16_t address = read_u16(stream.data + at + 2);
    at += 4;
    if (length == 0) return address;
    if (blocks == kMaxUploadBlocks || stream.size - at < length) break;
    for (uint32_t i = 0; i < length; ++i) apu->ram[static_cast<uint16_t>(address + i)] = stream.data[at + i];
    at += length;
  }
  report_bad_stream(pointer);
  return -1;
}

void report_transfer_ready_timeout(const Apu *apu) {
  std::fprintf(stderr,
               "[apu] SPC transfer-ready timeout pc=%04x stopped=%d in=%02x%02x out=%02x%02x edge=%02x%02x "
               "buf=%02x%02x\n",
               apu->spc->pc, apu->spc->stopped, apu->inPorts[0], apu->inPorts[1], apu->outPorts[0], apu->outPorts[1],
               apu->inPorts[2], apu->inPorts[3], apu->outPorts[2], apu->outPorts[3]);
}

void clear_ports(Apu *apu) {
  std::memset(apu->inPorts, 0, sizeof apu->inPorts);
  std::memset(apu->outPorts, 0, sizeof apu->outPorts);
}

// The boot ROM's handshake is skipped: the program is in place, so the sound
// CPU jumps straight to it.
void replace_boot_handshake(Snes *snes, uint16_t start) {
  Apu *apu = snes->apu;
  audio_trace_on_cpu_port_read(1, apu->outPorts[1]);
  clear_ports(apu);
  apu->romReadable = 0;
  snes->apuCatchupDebt = 0.0;
  if (start == 0) return;
  Spc *spc = apu->spc;
  spc->a = 0;
  spc->y = 0;
  if (spc->sp == 0) spc->sp = 0xEF;
  spc->pc = start;
}

// The guest's upload routine returns with A low = 0, X = Y = 0, Z set, N clear.
void hand_back_upload_result(CpuState *cpu) {
  cpu->A &= 0xFF00;
  cpu->X = 0;
  cpu->Y = 0;
  cpu->z = 1;
  cpu->n = 0;
  cpu->P = cpu_mirrors_to_p(cpu);
}

// Steps 2-5 of an upload, under the lock; false when refused or timed out.
bool upload_locked(Snes *snes, StreamSpan stream, uint32_t pointer, bool live) {
  Apu *apu = snes->apu;
  if (!apu_runUntilPortQueueEmpty(apu, kUploadQueueBudget)) {
    std::fprintf(stderr, "[apu] queued port events did not reach upload boundary\n");
    return false;
  }
  if (!apu->romReadable && live && !apu_waitForTransferReady(apu, 1, 0, kSyncBudget)) {
    report_transfer_ready_timeout(apu);
    return false;
  }
  apu_clearPortQueue(apu);
  const int32_t start = copy_stream_blocks(apu, stream, pointer);
  if (start < 0) return false;
  if (apu->romReadable) {
    replace_boot_handshake(snes, static_cast<uint16_t>(start));
  } else if (!live) {
    clear_ports(apu);
  } else if (!apu_finishHleTransfer(apu, static_cast<uint16_t>(start), kSyncBudget)) {
    std::fprintf(stderr, "[apu] SPC transfer terminator timed out\n");
    return false;
  }
  return true;
}

}  // namespace

uint64_t rtl_apu_due_step(uint64_t master) {
  return rtl_apu_due_step_on(master, g_apu_frame_start_master, snes_frame_counter, g_apu_frame_clock);
}

uint64_t rtl_apu_due_step_on(uint64_t master, uint64_t frame_start_master, uint32_t frame_counter,
                             const ApuFrameClock &clock) {
  if (g_apu_extended_frame_timing)
    return clock.start_step + (master >= clock.start_master ? master_to_steps(master - clock.start_master) : 0);
  const uint64_t into_frame = std::min(master - frame_start_master, kLastClockOfFrame);
  return into_frame * kApuStepsPerFrame / kMasterClocksPerFrame + uint64_t(frame_counter) * kApuStepsPerFrame;
}

bool rtl_apu_frame_clock_possible(const ApuFrameClock &clock) {
  if (clock.target_step < clock.start_step) return false;
  const uint64_t distance = clock.target_step - clock.start_step;
  const bool steps_possible =
      clock.steps == 0 || (clock.steps >= kApuStepsPerFrame && clock.steps <= kMaxFrameSteps);
  return steps_possible && (distance == 0 || distance == clock.steps);
}

int rtl_accumulate_apu_catchup() {
  if (g_interp_apu_driving) return 1;
  if (!g_snes) return 0;
  // A restored state can leave the last sync ahead of the estimate: no new activity.
  const uint64_t estimate = g_apu_pace_cycles_estimate;
  const uint64_t delta = estimate >= g_apu_last_sync_cycles ? estimate - g_apu_last_sync_cycles : 0;
  g_apu_last_sync_cycles = estimate;
  g_snes->apuCatchupDebt += 2.0 * std::trunc(static_cast<double>(delta) * touch_scale()) / 7.0;
  g_apu_last_sync_master = cpu_master();
  credit_wall_time(g_snes);
  return 0;
}

void RtlApuWrite(uint16_t addr, uint8_t value) {
  int swallowed = 0;
  for (int i = 0; i < s_write_observers.count; ++i) swallowed |= s_write_observers.fns[i](addr, value);
  if (swallowed || !g_snes) return;
  RtlApuLock();
  Apu *apu = g_snes->apu;
  if (!g_apu_frame_time_valid) catch_up_by_debt(g_snes);
  const uint8_t port = addr & 3;
  audio_trace_on_cpu_port_write(port, value);
  if (g_apu_frame_time_valid) {
    const uint64_t due = rtl_apu_due_step(cpu_master());
    // A full queue drains as the sound unit runs; the budget only guards
    // against due steps a damaged restored state pushed out of reach.
    uint64_t budget = kSyncBudget;
    while (!apu_schedulePortWrite(apu, port, value, due)) {
      if (budget-- == 0) {
        std::fprintf(stderr, "[apu] port queue stayed full; write to $%04X dropped\n", addr);
        break;
      }
      apu_cycle(apu);
    }
  } else {
    apu_writePortNow(apu, port, value);
  }
  RtlApuUnlock();
}

void rtl_sync_apu_to_cpu_locked() {
  if (!g_snes) return;
  if (!g_apu_frame_time_valid) {
    catch_up_by_debt(g_snes);
    return;
  }
  Apu *apu = g_snes->apu;
  audio_trace_set_producer(1);
  const uint64_t before = apu->stepCount;
  const bool reached = apu_runToGuestCycle(apu, rtl_apu_due_step(cpu_master()), kSyncBudget);
  audio_trace_on_guest_sync(0, apu->stepCount - before);
  audio_trace_set_producer(0);
  if (!reached) std::fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
}

void rtl_apu_pace_check() {
  if (!g_snes || snes_frame_counter == 0) return;
  const uint64_t now = cpu_master();
  if (now - g_apu_last_sync_master < 1024) return;
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
  g_apu_last_sync_master = now;
}

void rtl_apu_sync_frame_boundary() {
  if (!g_snes) return;
  const bool timed = phase_timing_on();
  const uint64_t started = timed ? platform_perf_counter() : 0;
  ApuFrameClock &clock = g_apu_frame_clock;
  if (g_apu_extended_frame_timing) {
    const uint64_t now = cpu_master();
    const uint64_t measured = now >= g_apu_frame_start_master ? master_to_steps(now - g_apu_frame_start_master) : 0;
    clock.steps = std::max(kApuStepsPerFrame, measured);
    clock.target_step = clock.start_step + clock.steps;
  } else {
    clock.steps = kApuStepsPerFrame;
    clock.target_step = snes_frame_counter * kApuStepsPerFrame;
  }
  RtlApuLock();
  Apu *apu = g_snes->apu;
  audio_trace_set_producer(1);
  const uint64_t before = apu->stepCount;
  const bool reached = apu_runToGuestCycle(apu, clock.target_step, kSyncBudget);
  audio_trace_on_guest_sync(1, apu->stepCount - before);
  audio_trace_set_producer(0);
  RtlApuUnlock();
  if (!reached) std::fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
  if (timed) {
    s_phase_ns += (platform_perf_counter() - started) * 1000000000u / platform_perf_frequency();
    ++s_phase_calls;
  }
}

void rtl_apu_perf_snapshot(uint64_t *ns, uint64_t *calls) {
  if (ns) *ns = s_phase_ns;
  if (calls) *calls = s_phase_calls;
}

void RtlNetplayAudioReset() {}

void rtl_apu_bridge_reset() {
  g_apu_last_sync_cycles = 0;
  g_apu_last_sync_master = 0;
  g_apu_frame_time_valid = 0;
  g_apu_frame_start_master = 0;
  g_apu_frame_clock = {};
  g_apu_extended_frame_timing = 0;
  g_interp_apu_driving = 0;
  s_wall = WallPacing{};
  s_read_observers = {};
  s_write_observers = {};
  s_phase_ns = 0;
  s_phase_calls = 0;
}

uint8_t rtl_apu_port_observers_read(uint16_t addr, uint8_t value) {
  for (int i = 0; i < s_read_observers.count; ++i) {
    if (s_read_observers.fns[i](addr, &value)) break;
  }
  return value;
}

int rtl_apu_port_observers_filter(uint16_t addr, uint8_t value) {
  int result = 0;
  for (int i = 0; i < s_write_observers.count; ++i) result |= s_write_observers.fns[i](addr, value);
  return result;
}

int RtlAddApuPortReadObserver(ApuPortReadObserver fn) { return s_read_observers.add(fn); }
void RtlRemoveApuPortReadObserver(ApuPortReadObserver fn) { s_read_observers.remove(fn); }
int RtlAddApuPortObserver(ApuPortWriteObserver fn) { return s_write_observers.add(fn); }
void RtlRemoveApuPortObserver(ApuPortWriteObserver fn) { s_write_observers.remove(fn); }

int RtlUploadSpcImageFromDpInternal(CpuState *cpu, bool finish, bool live) {
  if (!cpu || !g_snes) return 0;
  const uint32_t pointer = dp_pointer(cpu);
  const StreamSpan stream = stream_span(RomPtr(pointer));
  RtlApuLock();
  const bool done = upload_locked(g_snes, stream, pointer, live);
  if (done) {
    g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
    g_apu_last_sync_master = cpu_master();
  }
  RtlApuUnlock();
  if (!done) return 0;
  if (finish) hand_back_upload_result(cpu);
  return 1;
}

int RtlUploadSpcImageFromDp(CpuState *cpu) { return RtlUploadSpcImageFromDpInternal(cpu, false, false); }
int RtlUploadSpcImageFromDpLive(CpuState *cpu) { return RtlUploadSpcImageFromDpInternal(cpu, false, true); }
int RtlHandleSpcUpload(CpuState *cpu) { return RtlUploadSpcImageFromDpInternal(cpu, true, false); }

void rtl_reset_host_pacing() {
  g_apu_frame_clock = {};
  snes_frame_counter = 0;
  g_apu_frame_start_master = cpu_master();
  g_apu_last_sync_master = cpu_master();
  g_apu_frame_time_valid = 0;
  g_apu_pace_cycles_estimate = 0;
  g_main_cpu_cycles_estimate = 0;
  g_apu_last_sync_cycles = 0;
  RtlSilenceAddOns();
  snes_refresh_state_set(0, cpu_master());
}

void RtlEnableExtendedFrameTiming() { g_apu_extended_frame_timing = 1; }

bool rtl_apu_extended_frame_timing() { return g_apu_extended_frame_timing != 0; }

double RtlLastFramePeriods() {
  if (!g_apu_extended_frame_timing || g_apu_frame_clock.steps == 0) return 1.0;
  return static_cast<double>(g_apu_frame_clock.steps) / static_cast<double>(kApuStepsPerFrame);
}

bool rtl_apu_frame_timeline_active() { return g_apu_frame_time_valid != 0; }

void rtl_apu_snapshot_pacing(uint64_t *start_master, uint8_t *valid) {
  if (start_master) *start_master = g_apu_frame_start_master;
  if (valid) *valid = g_apu_frame_time_valid;
}

void rtl_apu_restore_pacing(uint64_t start_master, uint8_t valid) {
  g_apu_frame_start_master = start_master;
  g_apu_frame_time_valid = valid ? 1 : 0;
}
