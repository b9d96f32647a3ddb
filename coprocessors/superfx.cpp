// The SuperFX as the cartridge sees it: the record's lifetime, the main
// CPU's register window and its view of ROM and RAM while the GSU owns them,
// job starts and the job log, the sync that pays the GSU's debt, and the
// saved block.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "console/snes.h"
#include "coprocessors/superfx_internal.h"

namespace {

// Caps the GSU steps one sync may run; whatever debt is left when the cap is reached stays in the
// record for the next sync.
constexpr uint32_t kSyncStepCap = 2000000;
// The sync loop runs only while the debt is above this many clocks, so up to 5 clocks of debt are
// carried over rather than paid.
constexpr int64_t kSettledDebt = 5;
// A stopped GSU is charged 6 clocks per step: debt 100 gives 16 steps and 96 clocks in one call.
// Since the loop needs debt of at least 6, each pass takes at least one step.
constexpr uint32_t kStoppedStepCost = 6;
// The widest gap, either way, that superfx_clamp_time allows between the GSU's clock and the
// master clock, and the largest debt or credit it keeps.
constexpr uint64_t kFrame = kSnesClocksPerFrame;
// What the main CPU reads from ROM while the GSU owns it: its interrupt
// vectors point at $0100, $0104, $0108 and $010C.
constexpr uint8_t kVectorPattern[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};

// A ring of the newest jobs, shared by every chip, indexed by the job count modulo its size.
SuperFxJob s_jobs[kSuperFxJobLogSize];
uint32_t s_job_head = 0;  // jobs ever started
// Only this chip's stops are written to the log; destroy and log reset clear it.
const SuperFx *s_job_owner = nullptr;  // the chip that started the newest job

// A size of 0 gives mask 0; for a power-of-two size the mask wraps an offset into the buffer.
uint32_t maskOf(uint32_t size) { return size ? size - 1 : 0; }

// Registers $100-$3FF map onto the 512-byte cache from cbr on, wrapping: reg $100 with cbr $20
// gives index $020.
uint16_t cacheIndex(const SuperFx *fx, uint16_t reg) { return uint16_t((reg - 0x100 + fx->cbr) & 0x1FF); }

void startJob(SuperFx *fx) {
  s_job_owner = fx;
  fx->sfr |= kSfrGo;
  fx->jobStartAddress = fx->r[15].value;
  // stopMaster 0 marks the job as still running; superfx_job_stopped fills it once.
  s_jobs[s_job_head % kSuperFxJobLogSize] = {fx->lastSyncTime, 0, uint32_t(fx->pbr) << 16 | fx->r[15].value};
  ++s_job_head;
  superfx_enhance_job_started(fx);
}

// Register numbers and widths come back to what the register writes allow.
void sanitizeLoaded(SuperFx *fx) {
  // Done before superfx_saveload compares, so loaded values that mask back to the old ones count
  // as no change.
  fx->sreg &= 15;
  fx->dreg &= 15;
  fx->pbr &= 0x7F;
  fx->rombr &= 0x7F;
  fx->rambr &= 1;
  fx->scmr &= 0x3F;
  fx->por &= 0x1F;
  fx->clsr &= 1;
}

// A rerender request or a finished shadow job keeps the sync stepping the GSU even while Go is
// clear.
bool enhancementPending(const SuperFx *fx) {
  return fx->rerenderRequested || (fx->shadow && fx->shadow->jobComplete);
}

}  // namespace

// A zero size drops the pointer and a null pointer zeroes the size, so a missing ROM or RAM has
// mask 0 and is skipped by the null checks in the readers.
SuperFx *superfx_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize) {
  auto *fx = static_cast<SuperFx *>(std::calloc(1, sizeof(SuperFx)));
  if (!fx) return nullptr;
  fx->rom = romSize ? rom : nullptr;
  fx->romSize = fx->rom ? romSize : 0;
  fx->romMask = maskOf(fx->romSize);
  fx->ram = ramSize ? ram : nullptr;
  fx->ramSize = fx->ram ? ramSize : 0;
  fx->ramMask = maskOf(fx->ramSize);
  superfx_init_execution(fx);
  return fx;
}

void superfx_destroy(SuperFx *fx) {
  if (!fx) return;
  if (s_job_owner == fx) s_job_owner = nullptr;
  superfx_enhance_free(fx);
  std::free(fx);
}

// Clears the whole record but keeps the memory views and the enhancement, snapshot, shadow and
// hook pointers, so those allocations outlive a reset; the shadow is disarmed.
void superfx_reset(SuperFx *fx) {
  if (!fx) return;
  const SuperFx kept = *fx;
  std::memset(static_cast<void *>(fx), 0, sizeof *fx);
  fx->rom = kept.rom;
  fx->romSize = kept.romSize;
  fx->romMask = kept.romMask;
  fx->ram = kept.ram;
  fx->ramSize = kept.ramSize;
  fx->ramMask = kept.ramMask;
  fx->enhancementMode = kept.enhancementMode;
  fx->wideExtra = kept.wideExtra;
  fx->renderColour = kept.renderColour;
  fx->renderCoverage = kept.renderCoverage;
  fx->presentedColour = kept.presentedColour;
  fx->presentedCoverage = kept.presentedCoverage;
  fx->snapshotRecord = kept.snapshotRecord;
  fx->snapshotRam = kept.snapshotRam;
  fx->shadow = kept.shadow;
  if (fx->shadow) fx->shadow->armed = 0;
  fx->hooks = kept.hooks;
  fx->hookCount = kept.hookCount;
  fx->hookCapacity = kept.hookCapacity;
  superfx_init_execution(fx);
}

// Returns true only when the transfer changed the block; only then are the pipeline and redirect
// rebuilt.
bool superfx_saveload(SuperFx *fx, SaveLoadStream *stream) {
  if (!fx || !stream) return false;
  uint8_t before[kSuperFxSavedBlockSize];
  uint8_t *block = superfx_saved_block(fx);
  std::memcpy(before, block, sizeof before);
  stream->transfer(stream, block, kSuperFxSavedBlockSize);
  sanitizeLoaded(fx);
  if (std::memcmp(before, block, sizeof before) == 0) return false;
  // The instruction in the pipeline is the one the loaded chip runs next.
  fx->nextInstruction =
      (fx->sfr & kSfrGo) ? uint32_t(fx->pbr) << 16 | uint16_t(fx->r[15].value - 1) : kSuperFxNoInstruction;
  fx->redirectRequested = 0;
  return true;
}

void superfx_sync(SuperFx *fx, uint64_t masterTime) {
  if (!fx) return;
  // A master clock that went backwards resynchronises without running the GSU and drops its debt.
  if (masterTime < fx->lastSyncTime) {
    fx->lastSyncTime = masterTime;
    fx->debt = 0;
    return;
  }
  constexpr int64_t kMaxDebt = std::numeric_limits<int64_t>::max() / 2;
  const uint64_t elapsed = masterTime - fx->lastSyncTime;
  // Saturates at half the int64 range; both tests are made before adding, so the sum never
  // overflows.
  fx->debt = elapsed > uint64_t(kMaxDebt) || fx->debt > kMaxDebt - int64_t(elapsed) ? kMaxDebt
                                                                                    : fx->debt + int64_t(elapsed);
  fx->lastSyncTime = masterTime;
  for (uint32_t steps = 0; fx->debt > kSettledDebt && steps < kSyncStepCap;) {
    if (!(fx->sfr & kSfrGo) && !enhancementPending(fx)) {
      // Nothing but the main CPU starts a stopped GSU: its 6-clock steps
      // are paid in one charge.
      const uint64_t stoppedSteps = std::min<uint64_t>(uint64_t(fx->debt) / kStoppedStepCost, kSyncStepCap - steps);
      // The charge skips superfx_step, so a stopped GSU's debt is paid in one call per pass.
      superfx_step_clocks(fx, uint32_t(stoppedSteps * kStoppedStepCost));
      steps += uint32_t(stoppedSteps);
      continue;
    }
    superfx_step(fx);
    ++steps;
    // The enhancement hook runs after each real step for as long as something is pending.
    if (enhancementPending(fx)) superfx_enhance_after_step(fx);
  }
}

// Moves the GSU's clock without running it or touching its debt.
void superfx_set_time(SuperFx *fx, uint64_t masterTime) {
  if (fx) fx->lastSyncTime = masterTime;
}

void superfx_clamp_time(SuperFx *fx, uint64_t masterTime) {
  if (!fx) return;
  // Floors at 0 so that an early master time does not wrap around.
  const uint64_t earliest = masterTime > kFrame ? masterTime - kFrame : 0;
  fx->lastSyncTime = std::clamp(fx->lastSyncTime, earliest, masterTime + kFrame);
  fx->debt = std::clamp(fx->debt, -int64_t(kFrame), int64_t(kFrame));
}

bool superfx_is_running(SuperFx *fx) { return fx && (fx->sfr & kSfrGo); }

uint8_t superfx_cpu_read_io(SuperFx *fx, uint16_t address) {
  if (!fx) return 0;
  const uint16_t reg = address & 0x3FF;
  // Bytes $00-$1F are the 16 registers, low byte first: $1D is the high byte of r14.
  if (reg < 0x20) return uint8_t(fx->r[reg >> 1].value >> (8 * (reg & 1)));
  if (reg >= 0x100) return fx->cache[cacheIndex(fx, reg)];
  switch (reg) {
    case 0x030:
      return uint8_t(fx->sfr);
    // Reading the high byte of SFR clears the IRQ flag and line, but returns the byte as it was
    // before.
    case 0x031: {
      const uint8_t high = uint8_t(fx->sfr >> 8);
      fx->sfr &= uint16_t(~kSfrIrq);
      fx->irqLine = 0;
      return high;
    }
    case 0x034:
      return fx->pbr;
    case 0x036:
      return fx->rombr;
    case 0x03B:
      return fx->vcr;
    case 0x03C:
      return fx->rambr;
    case 0x03E:
      return uint8_t(fx->cbr);
    case 0x03F:
      return uint8_t(fx->cbr >> 8);
    default:
      return 0;
  }
}

void superfx_cpu_write_io(SuperFx *fx, uint16_t address, uint8_t value) {
  if (!fx) return;
  const uint16_t reg = address & 0x3FF;
  if (reg < 0x20) {
    SuperFxRegister &r = fx->r[reg >> 1];
    r.value = (reg & 1) ? uint16_t((r.value & 0x00FF) | value << 8) : uint16_t((r.value & 0xFF00) | value);
    r.modified = 1;
    // Writing either byte of r14 sets the R flag and restarts the ROM buffer's countdown.
    if ((reg >> 1) == 14) {
      fx->sfr |= kSfrR;
      fx->romBufferCountdown = superfx_byte_cost(fx);
    }
    // Only the high byte of r15 starts a job, so the low byte must be written first.
    if (reg == 0x1F) startJob(fx);
    return;
  }
  if (reg >= 0x100) {
    const uint16_t index = cacheIndex(fx, reg);
    fx->cache[index] = value;
    // Writing the last byte of a 16-byte line marks that line (index >> 4, 0-31) valid.
    if ((index & 15) == 15) fx->lineValid[index >> 4] = 1;
    return;
  }
  switch (reg) {
    case 0x030: {
      const bool wasRunning = fx->sfr & kSfrGo;
      fx->sfr = uint16_t((fx->sfr & 0xFF00) | value);
      // Clearing Go while the GSU is running resets cbr and empties the cache.
      if (wasRunning && !(value & kSfrGo)) {
        fx->cbr = 0;
        superfx_invalidate_cache(fx);
      }
      break;
    }
    case 0x031:
      fx->sfr = uint16_t((fx->sfr & 0x00FF) | value << 8);
      break;
    case 0x033:
      fx->bramr = value & 1;
      break;
    case 0x034:
      fx->pbr = value & 0x7F;
      superfx_invalidate_cache(fx);
      break;
    case 0x037:
      fx->cfgr = value & 0xA0;
      break;
    case 0x038:
      fx->scbr = value;
      break;
    case 0x039:
      fx->clsr = value & 1;
      break;
    case 0x03A:
      fx->scmr = value & 0x3F;
      break;
    default:
      break;
  }
}

uint8_t superfx_cpu_read_rom(SuperFx *fx, uint32_t romOffset, uint8_t) {
  if (!fx) return 0;
  // With Go set and SCMR bit 4 set, the CPU sees the vector pattern: offset $FFEA gives entry 10
  // (8) and $FFEB entry 11 (1), which is $0108.
  if ((fx->sfr & kSfrGo) && (fx->scmr & 0x10)) return kVectorPattern[romOffset & 15];
  return fx->rom ? fx->rom[romOffset & fx->romMask] : 0;
}

uint8_t superfx_cpu_read_ram(SuperFx *fx, uint32_t ramOffset, uint8_t openValue) {
  if (!fx) return 0;
  // With Go set and SCMR bit 3 set, the CPU reads the open-bus value it passes in.
  if ((fx->sfr & kSfrGo) && (fx->scmr & 0x08)) return openValue;
  return fx->ram ? fx->ram[ramOffset & fx->ramMask] : 0;
}

void superfx_cpu_write_ram(SuperFx *fx, uint32_t ramOffset, uint8_t value) {
  // Writes reach RAM whether or not the GSU is running.
  if (fx && fx->ram) fx->ram[ramOffset & fx->ramMask] = value;
}

void superfx_job_stopped(SuperFx *fx) {
  // Records only the newest job of the owning chip, and only its first stop.
  if (s_job_owner != fx || s_job_head == 0) return;
  SuperFxJob &job = s_jobs[(s_job_head - 1) % kSuperFxJobLogSize];
  if (job.stopMaster) return;
  // The GSU's own time: the last sync less what it still owes.
  const uint64_t now = fx->lastSyncTime;
  // Positive debt means the GSU lags the last sync, so it stopped earlier (floored at 0); negative
  // debt means it ran ahead.
  if (fx->debt >= 0)
    job.stopMaster = now > uint64_t(fx->debt) ? now - uint64_t(fx->debt) : 0;
  else
    job.stopMaster = now + uint64_t(-fx->debt);
}

size_t superfx_job_log(SuperFxJob *jobs, int count) {
  if (!jobs || count <= 0) return 0;
  const size_t copied = std::min<size_t>({size_t(count), s_job_head, kSuperFxJobLogSize});
  // Copies oldest first: with count 3 and 10 jobs started, it copies jobs 7, 8 and 9.
  for (size_t i = 0; i < copied; ++i) jobs[i] = s_jobs[(s_job_head - copied + i) % kSuperFxJobLogSize];
  return copied;
}

void superfx_job_log_reset() {
  std::memset(s_jobs, 0, sizeof s_jobs);
  s_job_head = 0;
  s_job_owner = nullptr;
}
