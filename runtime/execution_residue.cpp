#include "runtime/execution_residue.h"

#include <algorithm>
#include <cstring>

#include "console/apu.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "coprocessors/cx4.h"
#include "platform/host_contract.h"
#include "runtime/apu_bridge.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_deadline.h"
#include "base/le_bytes.h"
#include "runtime/recomp_hw.h"
#include "base/saveload_stream.h"

namespace {

// Field offsets of the residue.
constexpr size_t kCpuImage = 8;
constexpr size_t kPortSched = 64;
constexpr size_t kBeamClock = 16504;
constexpr size_t kPaceEstimate = 16512;
constexpr size_t kLastSyncCycles = 16520;
constexpr size_t kLastSyncMaster = 16528;
constexpr size_t kFrameStartMaster = 16536;
constexpr size_t kMainCpuEstimate = 16544;
constexpr size_t kFrameCounter = 16552;
constexpr size_t kFrameTimeValid = 16556;
constexpr size_t kBridgeState = 16560;
constexpr size_t kMemsel = 17584;
constexpr size_t kLastHdmaen = 17585;
constexpr size_t kApuDriving = 17586;
// The frame drivers' positions, in bytes the residue's layout leaves free: a
// flag byte (bit 0 carried, bit 1 the beam driver waits in WAI), the beam
// driver's resume address and the generic driver's.
constexpr size_t kDriverFlags = 17587;
constexpr size_t kBeamResume = 17588;
constexpr size_t kGenericResume = 17612;
constexpr uint8_t kDriversCarried = 1, kBeamWaiHalted = 2;
constexpr size_t kRefreshPhase = 17592;
constexpr size_t kRefreshUpto = 17600;
constexpr size_t kPendingHdma = 17608;
constexpr size_t kPpuResidue = 17616;
constexpr size_t kFrameClock = 18536;

static_assert(sizeof(CpuState) == 56 && offsetof(CpuState, cycles) == 32);
static_assert(kPortSched + kPortSchedSaveSize <= kBeamClock);
static_assert(kBeamResume + 4 <= kRefreshPhase && kGenericResume + 4 <= kPpuResidue);
static_assert(kPpuResidue + sizeof(PpuResidue) == kResidueV6Size);
static_assert(kFrameClock + sizeof(ApuFrameClock) == kResidueSize);
constexpr size_t kBridgeSlot = 1024;

constexpr uint64_t kRefreshLineClocks = 1364;

uint8_t s_pending[kResidueSize];
uint32_t s_pending_version = 0;  // 0: nothing loaded to apply
const char *s_damage = nullptr;  // why the last stream load was refused

uint8_t as_flag(uint8_t value) { return value ? 1 : 0; }

void apply_cpu_image(const uint8_t *image) {
  uint8_t *const wram = g_cpu.wram;
  std::memcpy(&g_cpu, image, sizeof g_cpu);
  g_cpu.wram = wram;
  for (uint8_t *flag : {&g_cpu.m, &g_cpu.x, &g_cpu.e, &g_cpu.n, &g_cpu.v, &g_cpu.z, &g_cpu.c, &g_cpu.i, &g_cpu.d})
    *flag = as_flag(*flag);
  // The mirrors are the live flags; P follows them.
  cpu_mirrors_to_p(&g_cpu);
}

uint64_t cpu_clock_of(const uint8_t *residue) {
  return le_get<uint64_t>(residue + kCpuImage + offsetof(CpuState, master_clock));
}

bool over_a_frame_ahead(uint64_t clock, uint64_t of) { return clock > of && clock - of > kSnesClocksPerFrame; }

// Why the residue's beam or block clock is one no running machine holds, or
// null. The beam keeps within a frame of the CPU clock. The block clock
// stays where the last instruction started while the frame driver skips
// idle time, so a guest halted in WAI leaves it behind by any number of
// frames; only ahead is it bounded.
const char *clock_damage(const uint8_t *residue) {
  const uint64_t cpu = cpu_clock_of(residue);
  const uint64_t beam = le_get<uint64_t>(residue + kBeamClock);
  if (over_a_frame_ahead(beam, cpu) || over_a_frame_ahead(cpu, beam))
    return "its beam clock is more than a frame away from its CPU clock";
  if (over_a_frame_ahead(le_get<uint64_t>(residue + kCpuImage + offsetof(CpuState, block_master_clock)), cpu))
    return "its block clock lies more than a frame ahead of its CPU clock";
  return nullptr;
}

// Why the sound pacing marks are ones no running machine leaves, or null.
// The last sync's master clock is a CPU clock already passed; the last
// sync's estimate is a pace estimate already passed; and every sound-port
// access the pace estimate counts is a register access the main-CPU estimate
// counts too. Only those directions are bounded: a guest halted in WAI, or
// one that leaves the ports alone, lets the marks fall behind by any number
// of frames, and the estimates grow with register traffic, not with time.
const char *pacing_damage(const uint8_t *residue) {
  if (over_a_frame_ahead(le_get<uint64_t>(residue + kLastSyncMaster), cpu_clock_of(residue)))
    return "its last sound sync lies more than a frame ahead of its CPU clock";
  const uint64_t pace = le_get<uint64_t>(residue + kPaceEstimate);
  if (le_get<uint64_t>(residue + kLastSyncCycles) > pace)
    return "its last sound sync lies ahead of its sound-port pace estimate";
  if (pace > le_get<uint64_t>(residue + kMainCpuEstimate))
    return "its sound-port pace estimate lies ahead of its main-CPU estimate";
  return nullptr;
}

}  // namespace

void rtl_rb_residue_capture(uint8_t *out) {
  std::memset(out, 0, kResidueSize);
  std::memcpy(out, kResidueTag, sizeof kResidueTag);
  le_put<uint32_t>(out + 4, kResidueVersion);
  // P is brought up to date with its mirrors, as every reader of P does.
  CpuState cpu = g_cpu;
  cpu_mirrors_to_p(&cpu);
  cpu.wram = nullptr;
  std::memcpy(out + kCpuImage, &cpu, sizeof cpu);
  Snes *snes = g_snes;
  apu_port_sched_save(snes->apu, out + kPortSched);
  le_put<uint64_t>(out + kBeamClock, snes->masterClock);
  le_put<uint64_t>(out + kPaceEstimate, g_apu_pace_cycles_estimate);
  le_put<uint64_t>(out + kLastSyncCycles, g_apu_last_sync_cycles);
  le_put<uint64_t>(out + kLastSyncMaster, g_apu_last_sync_master);
  le_put<uint64_t>(out + kFrameStartMaster, g_apu_frame_start_master);
  le_put<uint64_t>(out + kMainCpuEstimate, g_main_cpu_cycles_estimate);
  le_put<uint32_t>(out + kFrameCounter, snes_frame_counter);
  out[kFrameTimeValid] = g_apu_frame_time_valid;
  interp_bridge_rb_state_save(out + kBridgeState);
  out[kMemsel] = g_memsel;
  out[kLastHdmaen] = g_tarvix_last_hdmaen;
  out[kApuDriving] = as_flag(g_interp_apu_driving);
  uint64_t phase = 0, upto = 0;
  snes_refresh_state_get(&phase, &upto);
  le_put<uint64_t>(out + kRefreshPhase, phase);
  le_put<uint64_t>(out + kRefreshUpto, upto);
  uint32_t resume = 0;
  uint8_t wai = 0;
  snes_beam_frame_driver_state_get(&resume, &wai);
  out[kDriverFlags] = uint8_t(kDriversCarried | (wai ? kBeamWaiHalted : 0));
  le_put<uint32_t>(out + kBeamResume, resume);
  le_put<uint32_t>(out + kGenericResume, snes_generic_frame_driver_resume_pc());
  out[kPendingHdma] = dma_hdma_pending_init_get(snes->dma);
  PpuResidue ppu{};
  ppu_rb_residue_get(snes->ppu, &ppu);
  std::memcpy(out + kPpuResidue, &ppu, sizeof ppu);
  std::memcpy(out + kFrameClock, &g_apu_frame_clock, sizeof g_apu_frame_clock);
}

bool rtl_rb_residue_is(const uint8_t *residue, uint32_t version) {
  return std::memcmp(residue, kResidueTag, sizeof kResidueTag) == 0 && le_get<uint32_t>(residue + 4) == version;
}

const char *rtl_rb_residue_damage(const uint8_t *residue, uint32_t version) {
  constexpr const char *kSchedDamage = "its sound-port schedule is one no running machine holds";
  if (const char *damage = clock_damage(residue)) return damage;
  if (const char *damage = pacing_damage(residue)) return damage;
  const uint8_t *sched = residue + kPortSched;
  if (!apu_port_sched_valid(sched)) return kSchedDamage;
  ApuFrameClock clock = g_apu_frame_clock;
  if (version >= kResidueVersion) {
    std::memcpy(&clock, residue + kFrameClock, sizeof clock);
    if (!rtl_apu_frame_clock_possible(clock)) return "its sound frame clock is one no frame makes";
  }
  if (g_apu_extended_frame_timing && !apu_port_sched_reaches(sched, clock.target_step))
    return "its sound frame clock lies beyond its sound unit's reach";
  // Under the fixed timing the frame counter places every due step, the
  // next frame's too, flag or not: out of reach, each sync would run its
  // whole budget. Under extended timing only the frame clock does, and
  // without a frame timeline the next frame starts at its target step.
  if (!residue[kFrameTimeValid] && g_apu_extended_frame_timing) return nullptr;
  const uint64_t now = rtl_apu_due_step_on(cpu_clock_of(residue), le_get<uint64_t>(residue + kFrameStartMaster),
                                           le_get<uint32_t>(residue + kFrameCounter), clock);
  if (apu_port_sched_reaches(sched, now)) return nullptr;
  return g_apu_extended_frame_timing ? kSchedDamage : "its frame counter lies beyond its sound unit's reach";
}

void rtl_rb_residue_apply(const uint8_t *residue, uint32_t version) {
  static_assert(kBridgeSlot >= 584);
  Snes *snes = g_snes;
  apply_cpu_image(residue + kCpuImage);
  apu_port_sched_restore(snes->apu, residue + kPortSched);
  snes->masterClock = le_get<uint64_t>(residue + kBeamClock);
  g_apu_pace_cycles_estimate = le_get<uint64_t>(residue + kPaceEstimate);
  g_apu_last_sync_cycles = le_get<uint64_t>(residue + kLastSyncCycles);
  g_apu_last_sync_master = le_get<uint64_t>(residue + kLastSyncMaster);
  g_apu_frame_start_master = le_get<uint64_t>(residue + kFrameStartMaster);
  g_main_cpu_cycles_estimate = le_get<uint64_t>(residue + kMainCpuEstimate);
  snes_frame_counter = le_get<uint32_t>(residue + kFrameCounter);
  g_apu_frame_time_valid = as_flag(residue[kFrameTimeValid]);
  interp_bridge_rb_state_load(residue + kBridgeState);
  g_memsel = residue[kMemsel] & 1;
  g_tarvix_last_hdmaen = residue[kLastHdmaen];
  g_interp_apu_driving = as_flag(residue[kApuDriving]);
  snes_refresh_state_set(le_get<uint64_t>(residue + kRefreshPhase) % kRefreshLineClocks,
                         le_get<uint64_t>(residue + kRefreshUpto));
  if (residue[kDriverFlags] & kDriversCarried) {
    snes_beam_frame_driver_state_set(le_get<uint32_t>(residue + kBeamResume), residue[kDriverFlags] & kBeamWaiHalted);
    snes_generic_frame_driver_set_resume_pc(le_get<uint32_t>(residue + kGenericResume));
  }
  dma_hdma_pending_init_set(snes->dma, residue[kPendingHdma]);
  PpuResidue ppu;
  std::memcpy(&ppu, residue + kPpuResidue, sizeof ppu);
  ppu_rb_residue_set(snes->ppu, &ppu);
  if (version >= kResidueVersion) std::memcpy(&g_apu_frame_clock, residue + kFrameClock, sizeof g_apu_frame_clock);
}

void RtlSaveExecutionState(SaveLoadStream *stream) {
  uint8_t residue[kResidueSize];
  RtlApuLock();
  rtl_rb_residue_capture(residue);
  RtlApuUnlock();
  uint32_t length = kResidueSize;
  saveload_transfer(stream, length);
  stream->transfer(stream, residue, sizeof residue);
  cx4_saveload_clock(g_snes && g_snes->cart ? g_snes->cart->cx4 : nullptr, stream);
}

void RtlLoadExecutionState(SaveLoadStream *stream) {
  s_pending_version = 0;
  s_damage = nullptr;
  uint32_t length = 0;
  saveload_transfer(stream, length);
  if (length != kResidueSize && length != kResidueV6Size) {
    RtlStateStreamFail(stream);
    return;
  }
  std::memset(s_pending, 0, sizeof s_pending);
  stream->transfer(stream, s_pending, length);
  cx4_saveload_clock(g_snes && g_snes->cart ? g_snes->cart->cx4 : nullptr, stream);
  if (RtlStateStreamFailed(stream)) return;
  const uint32_t version = length == kResidueSize ? kResidueVersion : 6;
  if (!rtl_rb_residue_is(s_pending, version)) {
    RtlStateStreamFail(stream);
    return;
  }
  s_damage = rtl_rb_residue_damage(s_pending, version);
  if (s_damage) {
    RtlStateStreamFail(stream);
    return;
  }
  s_pending_version = version;
}

void RtlApplyExecutionState() {
  if (!s_pending_version || !g_snes) return;
  RtlApuLock();
  rtl_rb_residue_apply(s_pending, s_pending_version);
  RtlApuUnlock();
  s_pending_version = 0;
}

const char *rtl_execution_state_damage() { return s_damage; }

void rtl_execution_state_reset() {
  s_pending_version = 0;
  s_damage = nullptr;
}
