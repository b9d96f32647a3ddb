// The SuperFX's extras for hosts that use them: the widescreen re-render of
// a chosen job into wide buffers, the presentation replay on a shadow copy,
// runs of snapshot copies, and the debugging access (program-counter hooks,
// registers, RAM). Copies of the record made here never own the live chip's
// memory.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coprocessors/superfx_internal.h"

namespace {

// This caps how many steps a copy may run before it counts as runaway.
constexpr uint32_t kDefaultCopyStepCap = 20000000;
constexpr uint32_t kMaxHooks = 0xFFFF;
constexpr uint32_t kFirstHookCapacity = 8;

// These settings are module state shared by every chip.
uint32_t s_copy_step_cap = kDefaultCopyStepCap;
bool s_allocations_fail = false;

// With the failure switch on, every allocation returns null. A size of 0 still asks for one byte.
void *allocate(size_t size) { return s_allocations_fail ? nullptr : std::calloc(1, std::max<size_t>(size, 1)); }

// Runs a copy of the chip until its GO clears, at most the cap: true when
// it stopped.
bool runCopyToStop(SuperFx *copy) {
  for (uint32_t i = 0; i < s_copy_step_cap && (copy->sfr & kSfrGo); ++i) superfx_step(copy);
  return !(copy->sfr & kSfrGo);
}

// Each pointer is nulled after it is freed, so freeBuffers may be called again and allocateBuffers
// refills from scratch.
void freeBuffers(SuperFx *fx) {
  std::free(fx->renderColour);
  std::free(fx->renderCoverage);
  std::free(fx->presentedColour);
  std::free(fx->presentedCoverage);
  std::free(fx->snapshotRecord);
  std::free(fx->snapshotRam);
  fx->renderColour = fx->renderCoverage = fx->presentedColour = fx->presentedCoverage = fx->snapshotRam = nullptr;
  fx->snapshotRecord = nullptr;
}

// Only missing buffers are allocated. If any of the six fails, all of them are freed, so the
// buffers exist together or not at all.
bool allocateBuffers(SuperFx *fx) {
  for (uint8_t **buffer : {&fx->renderColour, &fx->renderCoverage, &fx->presentedColour, &fx->presentedCoverage})
    if (!*buffer) *buffer = static_cast<uint8_t *>(allocate(kSuperFxWideBufferSize));
  if (!fx->snapshotRecord) fx->snapshotRecord = static_cast<SuperFx *>(allocate(sizeof(SuperFx)));
  if (!fx->snapshotRam) fx->snapshotRam = static_cast<uint8_t *>(allocate(fx->ramSize));
  if (fx->renderColour && fx->renderCoverage && fx->presentedColour && fx->presentedCoverage && fx->snapshotRecord &&
      fx->snapshotRam)
    return true;
  freeBuffers(fx);
  return false;
}

// A word needs both of its bytes inside the RAM.
bool wordInRam(const SuperFx *fx, uint32_t offset) { return fx->ram && offset + 1 < fx->ramSize; }

uint16_t readWord(const uint8_t *ram, uint32_t offset) { return uint16_t(ram[offset] | ram[offset + 1] << 8); }

void writeWord(uint8_t *ram, uint32_t offset, uint16_t value) {
  ram[offset] = uint8_t(value);
  ram[offset + 1] = uint8_t(value >> 8);
}

// The snapshot is taken only at the start of the expected job while widescreen is on. The width is
// the right edge plus the extra columns on both sides plus 1: 255 + 2 × 64 + 1 gives 384. A width
// over 800, or right below left, takes no snapshot.
void takeWidescreenSnapshot(SuperFx *fx) {
  if (!fx->wideExtra || fx->pbr != fx->expectedBank || fx->r[15].value != fx->expectedAddress || !fx->renderColour ||
      !fx->snapshotRecord || !fx->snapshotRam)
    return;
  // The offsets come from the host: words outside the RAM are not read.
  if (!wordInRam(fx, fx->leftOffset) || !wordInRam(fx, fx->rightOffset)) return;
  fx->leftValue = readWord(fx->ram, fx->leftOffset);
  fx->rightValue = readWord(fx->ram, fx->rightOffset);
  const uint32_t width = uint32_t(fx->rightValue) + 2 * uint32_t(fx->wideExtra) + 1;
  if (width > kSuperFxWideMaxWidth || fx->rightValue < fx->leftValue) return;
  fx->wideWidth = uint16_t(width);
  *fx->snapshotRecord = *fx;
  superfx_disown_copy(fx->snapshotRecord);
  std::memcpy(fx->snapshotRam, fx->ram, fx->ramSize);
  fx->snapshotArmed = 1;
}

// At the start of the chosen job, the chip and its RAM are copied into the shadow. The copy's
// enhancements are switched off so the replay cannot trigger another snapshot or shadow offer.
// begin decides whether the job is armed.
void offerToReplayShadow(SuperFx *fx) {
  SuperFxReplayShadow *shadow = fx->shadow;
  if (!shadow || !shadow->begin || fx->pbr != shadow->bank || fx->r[15].value != shadow->address) return;
  SuperFx &copy = shadow->record;
  copy = *fx;
  superfx_disown_copy(&copy);
  if (fx->ram) std::memcpy(shadow->ramCopy, fx->ram, fx->ramSize);
  copy.ram = fx->ram ? shadow->ramCopy : nullptr;
  copy.enhancementMode = 0;
  copy.snapshotArmed = copy.rerenderRequested = copy.widePlotting = 0;
  shadow->armed = shadow->begin(shadow->user, fx, shadow->ramCopy);
  shadow->jobComplete = 0;
}

// jobComplete is cleared first so each stop is replayed once. A copy that reaches the step cap is
// reported to done as null.
void replayShadowJob(SuperFxReplayShadow *shadow) {
  shadow->jobComplete = 0;
  SuperFx *copy = &shadow->record;
  const bool stopped = !(copy->sfr & kSfrGo) || runCopyToStop(copy);
  if (shadow->done) shadow->done(shadow->user, stopped ? copy : nullptr);
}

// Re-runs the snapshot job on a copy with the wide screen: 1 when it ended.
uint8_t rerender(SuperFx *fx) {
  if (fx->enhancementMode != 1 || !fx->snapshotRecord || !fx->snapshotRam || !fx->renderColour ||
      !fx->renderCoverage)
    return 0;
  auto *ram = static_cast<uint8_t *>(allocate(fx->ramSize));
  if (!ram) return 0;
  std::memcpy(ram, fx->snapshotRam, fx->ramSize);
  auto *local = static_cast<SuperFx *>(std::malloc(sizeof(SuperFx)));
  if (!local) {
    std::free(ram);
    return 0;
  }
  *local = *fx->snapshotRecord;
  superfx_disown_copy(local);
  local->ram = fx->ram ? ram : nullptr;
  local->enhancementMode = 1;
  local->widePlotting = 1;
  local->wideWidth = fx->wideWidth;
  local->wideExtra = fx->wideExtra;
  local->wideHeight = fx->wideHeight;
  local->leftValue = fx->leftValue;
  local->rightValue = fx->rightValue;
  local->snapshotArmed = 0;
  local->renderColour = fx->renderColour;
  local->renderCoverage = fx->renderCoverage;

  // The chosen words are cleared in the copy's RAM only.
  for (uint32_t i = 0; i < fx->zeroWordCount; ++i)
    if (wordInRam(local, fx->zeroWordOffsets[i])) writeWord(ram, fx->zeroWordOffsets[i], 0);
  // Plots still pending in the copied pixel caches are flushed into the copy's RAM before the
  // screen is read.
  if (local->secondary.mask) superfx_flush_pixel(local, &local->secondary);
  if (local->primary.mask) superfx_flush_pixel(local, &local->primary);
  // The host may have changed the extra columns since the snapshot: columns
  // past the snapshot's width stay out of the row.
  const uint32_t width = local->wideWidth, extra = local->wideExtra;
  // The normal screen is copied into the wide rows shifted right by the extra columns: with 64
  // extra, column 0 lands at 64 in a 384-wide row.
  for (uint32_t y = 0; y < local->wideHeight; ++y)
    for (uint32_t x = 0; x <= local->rightValue && x + extra < width; ++x)
      local->renderColour[y * width + x + extra] = superfx_read_pixel(local, uint8_t(x), uint8_t(y), false);
  // The job's own left and right bounds are widened in the copy's RAM. For example, a right edge
  // of 255 becomes 383, the last wide column.
  if (wordInRam(local, fx->leftOffset) && wordInRam(local, fx->rightOffset)) {
    writeWord(ram, fx->leftOffset, uint16_t(local->leftValue + extra));
    writeWord(ram, fx->rightOffset, uint16_t(local->rightValue + 2 * extra));
  }
  uint8_t result = 1;
  // Plots in the copy go to superfx_wide_plot, because widePlotting is set in mode 1. A run that
  // hits the step cap returns 0.
  if (!runCopyToStop(local)) {
    std::fputs("[superfx] widescreen replay exceeded guard\n", stderr);
    result = 0;
  }
  std::free(local);
  std::free(ram);
  return result;
}

// This applies the same transparency test as the normal plot.
bool plotSkipped(const SuperFx *fx, uint8_t colour) {
  if (fx->por & 0x01) return false;
  if ((fx->scmr & 3) == 3) return ((fx->por & 0x08) ? colour & 0x0F : colour) == 0;
  return (colour & 0x0F) == 0;
}

void unarmShadow(SuperFx *fx) {
  if (fx->shadow) fx->shadow->armed = 0;
}

// The copy runs in the caller's RAM as given; ramCopy is not filled from the live RAM here. Hook
// addresses are masked to 24 bits to match nextInstruction. The hook list is freed after the run,
// and out's pointer to it is cleared.
int replaySnapshot(SuperFx *fx, uint8_t *ramCopy, SuperFx *out, const SuperFxHook *hooks, uint32_t count) {
  if (!fx || !ramCopy || !out || out == fx || ramCopy == fx->ram || fx->enhancementMode != 2) return 0;
  SuperFxHook *own = nullptr;
  if (count) {
    own = static_cast<SuperFxHook *>(allocate(sizeof(SuperFxHook) * count));
    if (!own) return 0;
    for (uint32_t i = 0; i < count; ++i) own[i] = {hooks[i].address & 0xFFFFFF, hooks[i].callback, hooks[i].user};
  }
  *out = *fx;
  superfx_disown_copy(out);
  out->ram = ramCopy;
  out->enhancementMode = 0;
  out->widePlotting = out->snapshotArmed = out->rerenderRequested = 0;
  out->hooks = own;
  out->hookCount = out->hookCapacity = uint16_t(count);
  const bool stopped = !(out->sfr & kSfrGo) || runCopyToStop(out);
  std::free(own);
  out->hooks = nullptr;
  out->hookCount = out->hookCapacity = 0;
  return stopped ? 1 : 0;
}

}  // namespace

// A cap of 0 restores the default.
void superfx_set_copy_step_cap(uint32_t cap) { s_copy_step_cap = cap ? cap : kDefaultCopyStepCap; }
void superfx_set_allocations_fail(bool fail) { s_allocations_fail = fail; }

// Every pointer to memory owned by the live chip is cleared, while rom and ram are kept. Freeing
// or reallocating through a copy then leaves the live chip's buffers alone.
void superfx_disown_copy(SuperFx *copy) {
  copy->hooks = nullptr;
  copy->hookCount = copy->hookCapacity = 0;
  copy->shadow = nullptr;
  copy->renderColour = copy->renderCoverage = copy->presentedColour = copy->presentedCoverage = nullptr;
  copy->snapshotRecord = nullptr;
  copy->snapshotRam = nullptr;
}

void superfx_enhance_free(SuperFx *fx) {
  freeBuffers(fx);
  if (fx->shadow) {
    std::free(fx->shadow->ramCopy);
    std::free(fx->shadow);
    fx->shadow = nullptr;
  }
  std::free(fx->hooks);
  fx->hooks = nullptr;
  fx->hookCount = fx->hookCapacity = 0;
}

void superfx_enhance_job_started(SuperFx *fx) {
  // The mode holds a single value, so at most one of these runs for a given job start.
  if (fx->enhancementMode == 2) offerToReplayShadow(fx);
  if (fx->enhancementMode == 1) takeWidescreenSnapshot(fx);
}

void superfx_enhance_after_step(SuperFx *fx) {
  if (fx->shadow && fx->shadow->jobComplete) replayShadowJob(fx->shadow);
  if (fx->rerenderRequested) {
    fx->rerenderRequested = 0;
    // The render buffers are cleared first, so columns the re-render never plots read back as
    // colour 0 with no coverage.
    if (fx->renderColour) std::memset(fx->renderColour, 0, kSuperFxWideBufferSize);
    if (fx->renderCoverage) std::memset(fx->renderCoverage, 0, kSuperFxWideBufferSize);
    fx->lastRerenderResult = rerender(fx);
  }
}

void superfx_wide_plot(SuperFx *fx) {
  // X uses all 16 bits of R1, so plots past 255 land in the extra columns, while Y keeps only the
  // low byte.
  const uint32_t x = fx->r[1].value, y = fx->r[2].value & 0xFF;
  uint8_t k = fx->colr;
  if (!plotSkipped(fx, k) && x < fx->wideWidth && y < fx->wideHeight) {
    // The dither parity uses x minus the extra columns, so a pixel dithers as it would at its
    // unwidened column.
    if ((fx->scmr & 3) != 3 && (fx->por & 0x02))
      k = (((x - fx->wideExtra) ^ y) & 1) ? uint8_t(k >> 4) : uint8_t(k & 0x0F);
    const uint32_t at = y * fx->wideWidth + x;
    fx->renderColour[at] = k;
    // Coverage marks only non-zero colours. These plots skip the pixel caches and charge no
    // clocks.
    if (k) fx->renderCoverage[at] = 1;
  }
  fx->r[1].value = uint16_t(x + 1);
  fx->r[1].modified = 1;
}

void superfx_wide_rpix(SuperFx *fx) {
  const uint32_t x = fx->r[1].value, y = fx->r[2].value & 0xFF;
  // Reads outside the wide frame return 0, and S is always cleared.
  const uint8_t value = x < fx->wideWidth && y < fx->wideHeight ? fx->renderColour[y * fx->wideWidth + x] : 0;
  fx->sfr = uint16_t((fx->sfr & ~(kSfrS | kSfrZ)) | (value == 0 ? kSfrZ : 0));
  fx->r[fx->dreg].value = value;
  fx->r[fx->dreg].modified = 1;
}

// Only the first hook at nextInstruction runs. A callback that did not call superfx_hook_redirect
// lets the step execute normally.
bool superfx_run_hooks(SuperFx *fx) {
  for (uint32_t i = 0; i < fx->hookCount; ++i) {
    if (fx->hooks[i].address != fx->nextInstruction) continue;
    const SuperFxHook hook = fx->hooks[i];
    fx->redirectRequested = 0;
    hook.callback(fx, hook.address, hook.user);
    if (!fx->redirectRequested) return false;
    fx->redirectRequested = 0;
    const uint16_t target = fx->redirectAddress;
    // After the jump, the state matches a normal fetch: the pipeline holds the target's byte and
    // R15 is one past it, within the current PBR bank.
    fx->nextInstruction = uint32_t(fx->pbr) << 16 | target;
    fx->pipeline = superfx_read_opcode(fx, target);
    fx->r[15].value = uint16_t(target + 1);
    fx->r[15].modified = 0;
    return true;
  }
  return false;
}

void superfx_set_enhancement_mode(SuperFx *fx, uint32_t mode) {
  if (!fx) return;
  // Out-of-range modes mean off. Any real change of mode unarms the shadow and drops the
  // widescreen setup and frame, but keeps the buffers.
  if (mode >= 3) mode = 0;
  if (mode == fx->enhancementMode) return;
  fx->enhancementMode = mode;
  unarmShadow(fx);
  fx->zeroWordCount = 0;
  fx->wideWidth = fx->wideExtra = 0;
  fx->frameReady = fx->lastRerenderResult = 0;
}

uint32_t superfx_get_enhancement_mode(SuperFx *fx) { return fx ? fx->enhancementMode : 0; }

void superfx_set_widescreen(SuperFx *fx, uint16_t extra, uint8_t bank, uint16_t address, uint16_t leftOffset,
                            uint16_t rightOffset, uint16_t height) {
  if (!fx) return;
  // Outside mode 1, only the extra width is cleared, and the other settings are left untouched.
  if (fx->enhancementMode != 1) {
    fx->wideExtra = 0;
    return;
  }
  // The extra width is limited to 288; a new non-zero value drops the current frame, and 0 turns
  // off every widescreen flag.
  extra = uint16_t(std::min<uint32_t>(extra, kSuperFxWideMaxExtra));
  if (extra && extra != fx->wideExtra) fx->frameReady = fx->lastRerenderResult = 0;
  if (!extra) {
    fx->lastRerenderResult = 0;
    fx->snapshotArmed = fx->rerenderRequested = fx->widePlotting = fx->frameReady = 0;
  }
  fx->expectedBank = bank;
  fx->expectedAddress = address;
  fx->leftOffset = leftOffset;
  fx->rightOffset = rightOffset;
  fx->wideHeight = uint8_t(std::min<uint32_t>(height, kSuperFxWideMaxHeight));
  fx->wideExtra = extra;
  // If the buffers cannot be allocated, the extra stays 0, so no snapshot is ever taken.
  if (extra && !allocateBuffers(fx)) fx->wideExtra = 0;
}

void superfx_set_widescreen_replay_zero_words(SuperFx *fx, const uint16_t *offsets, uint32_t count) {
  if (!fx) return;
  if (fx->enhancementMode != 1 || !offsets) {
    fx->zeroWordCount = 0;
    return;
  }
  // At most eight offsets are kept and any beyond that are ignored.
  fx->zeroWordCount = uint8_t(std::min(count, kSuperFxMaxZeroWords));
  std::copy(offsets, offsets + fx->zeroWordCount, fx->zeroWordOffsets);
}

int superfx_get_widescreen_frame(SuperFx *fx, const uint8_t **colour, const uint8_t **coverage, uint16_t *width,
                                 uint8_t *height) {
  if (!fx || fx->enhancementMode != 1 || !fx->frameReady || !fx->presentedColour || !fx->presentedCoverage) return 0;
  if (colour) *colour = fx->presentedColour;
  if (coverage) *coverage = fx->presentedCoverage;
  if (width) *width = fx->wideWidth;
  if (height) *height = fx->wideHeight;
  return fx->frameReady;
}

void superfx_latch_widescreen_frame(SuperFx *fx) {
  if (!fx || fx->enhancementMode != 1 || !fx->lastRerenderResult) return;
  // Swapping turns the finished re-render into the presented frame and recycles the old presented
  // buffers as the next render target. This only happens once per successful re-render.
  std::swap(fx->renderColour, fx->presentedColour);
  std::swap(fx->renderCoverage, fx->presentedCoverage);
  fx->frameReady = 1;
  fx->lastRerenderResult = 0;
}

int superfx_set_presentation_replay(SuperFx *fx, uint8_t bank, uint16_t address, SuperFxReplayBeginFn begin,
                                    SuperFxReplayDoneFn done, void *user) {
  if (!fx || fx->enhancementMode != 2) return 0;
  // The shadow and its RAM copy are allocated once. The shadow starts zero-filled, and its RAM
  // copy has the RAM size at that call.
  if (!fx->shadow) {
    auto *shadow = static_cast<SuperFxReplayShadow *>(allocate(sizeof(SuperFxReplayShadow)));
    uint8_t *ramCopy = shadow ? static_cast<uint8_t *>(allocate(fx->ramSize)) : nullptr;
    if (!ramCopy) {
      std::free(shadow);
      return 0;
    }
    shadow->ramCopy = ramCopy;
    fx->shadow = shadow;
  }
  SuperFxReplayShadow *shadow = fx->shadow;
  // Any change of target or callbacks cancels a job that is already armed.
  if (shadow->bank != bank || shadow->address != address || shadow->begin != begin || shadow->done != done ||
      shadow->user != user)
    shadow->armed = 0;
  shadow->bank = bank;
  shadow->address = address;
  shadow->begin = begin;
  shadow->done = done;
  shadow->user = user;
  return 1;
}

int superfx_replay_snapshot(SuperFx *fx, uint8_t *ramCopy, SuperFx *out) {
  return replaySnapshot(fx, ramCopy, out, nullptr, 0);
}

int superfx_replay_snapshot_with_hooks(SuperFx *fx, uint8_t *ramCopy, SuperFx *out, const SuperFxHook *hooks,
                                       uint32_t count) {
  // The count has to fit the 16-bit hook count, and every hook needs a callback because
  // superfx_run_hooks calls it unchecked.
  if (count > kMaxHooks || (count && !hooks)) return 0;
  for (uint32_t i = 0; i < count; ++i)
    if (!hooks[i].callback) return 0;
  return replaySnapshot(fx, ramCopy, out, hooks, count);
}

int superfx_set_pc_hook(SuperFx *fx, uint32_t address, SuperFxHookFn callback, void *user) {
  if (!fx) return 0;
  address &= 0xFFFFFF;
  for (uint32_t i = 0; i < fx->hookCount; ++i) {
    if (fx->hooks[i].address != address) continue;
    // With a null callback, the hook is removed by moving the last hook into its slot, so the
    // order is not kept. Removing an absent address still returns 1.
    if (callback)
      fx->hooks[i] = {address, callback, user};
    else
      fx->hooks[i] = fx->hooks[--fx->hookCount];
    return 1;
  }
  if (!callback) return 1;
  if (fx->hookCount == fx->hookCapacity) {
    // Count and capacity are 16-bit: the list stops at 65,535 hooks.
    if (fx->hookCapacity == kMaxHooks) return 0;
    // Capacity grows from 8 and doubles each time until it is clamped at 65,535: 8, 16, … 32,768,
    // then 65,535.
    const uint32_t capacity =
        fx->hookCapacity ? std::min<uint32_t>(uint32_t(fx->hookCapacity) * 2, kMaxHooks) : kFirstHookCapacity;
    auto *grown = static_cast<SuperFxHook *>(allocate(sizeof(SuperFxHook) * capacity));
    if (!grown) return 0;
    if (fx->hookCount) std::memcpy(grown, fx->hooks, sizeof(SuperFxHook) * fx->hookCount);
    std::free(fx->hooks);
    fx->hooks = grown;
    fx->hookCapacity = uint16_t(capacity);
  }
  fx->hooks[fx->hookCount++] = {address, callback, user};
  return 1;
}

void superfx_clear_pc_hooks(SuperFx *fx) {
  // The allocation is kept for later hooks.
  if (fx) fx->hookCount = 0;
}

void superfx_hook_redirect(SuperFx *fx, uint16_t address) {
  if (!fx) return;
  // superfx_run_hooks clears this flag before each callback, so only a request made inside a hook
  // callback takes effect.
  fx->redirectRequested = 1;
  fx->redirectAddress = address;
}

// n is taken modulo 16.
uint16_t superfx_reg(SuperFx *fx, uint32_t n) { return fx ? fx->r[n & 15].value : 0; }

void superfx_set_reg(SuperFx *fx, uint32_t n, uint16_t value) {
  if (!fx) return;
  fx->r[n & 15].value = value;
  // Writing R14 starts a ROM buffer fetch, as an instruction's write would.
  if ((n & 15) == 14) {
    fx->sfr |= kSfrR;
    fx->romBufferCountdown = superfx_byte_cost(fx);
  }
}

uint8_t superfx_ram_peek(SuperFx *fx, uint32_t address) {
  if (!fx || !fx->ram) return 0;
  // The byte is read in the RAMBR bank and wraps through ramMask.
  const uint32_t offset = ((uint32_t(fx->rambr & 1) << 16) | address) & fx->ramMask;
  const uint32_t pending = ((uint32_t(fx->rambr & 1) << 16) | fx->ramBufferAddress) & fx->ramMask;
  // A byte still queued in the RAM buffer is returned instead of the stale RAM.
  if (fx->ramBufferCountdown && pending == offset) return fx->ramBufferValue;
  return fx->ram[offset];
}
