// What the SuperFX's three modules share: the GSU core (superfx_core), the
// chip as the cartridge sees it (superfx) and the enhancements and hooks
// (superfx_enhance).
#pragma once

#include <cstddef>
#include <cstdint>

#include "coprocessors/superfx.h"

static_assert(offsetof(SuperFx, r) == 32, "the saved block follows the 32 unsaved bytes");
static_assert(offsetof(SuperFx, sfr) - offsetof(SuperFx, r) == 64);
static_assert(offsetof(SuperFx, cbr) - offsetof(SuperFx, r) == 70);
static_assert(offsetof(SuperFx, pipeline) - offsetof(SuperFx, r) == 80);
static_assert(offsetof(SuperFx, lastRamAddress) - offsetof(SuperFx, r) == 82);
static_assert(offsetof(SuperFx, sreg) - offsetof(SuperFx, r) == 84);
static_assert(offsetof(SuperFx, romBufferCountdown) - offsetof(SuperFx, r) == 88);
static_assert(offsetof(SuperFx, romBufferValue) - offsetof(SuperFx, r) == 92);
static_assert(offsetof(SuperFx, ramBufferCountdown) - offsetof(SuperFx, r) == 96);
static_assert(offsetof(SuperFx, ramBufferAddress) - offsetof(SuperFx, r) == 100);
static_assert(offsetof(SuperFx, cache) - offsetof(SuperFx, r) == 103);
static_assert(offsetof(SuperFx, lineValid) - offsetof(SuperFx, r) == 615);
static_assert(offsetof(SuperFx, primary) - offsetof(SuperFx, r) == 648);
static_assert(offsetof(SuperFx, secondary) - offsetof(SuperFx, r) == 660);
static_assert(offsetof(SuperFx, lastSyncTime) - offsetof(SuperFx, r) == 672);
static_assert(offsetof(SuperFx, debt) - offsetof(SuperFx, r) == 680);
static_assert(offsetof(SuperFx, irqLine) - offsetof(SuperFx, r) == 688);
static_assert(offsetof(SuperFx, steps) - offsetof(SuperFx, r) == kSuperFxSavedBlockSize);

constexpr uint8_t kSuperFxNop = 0x01;
constexpr uint16_t kSuperFxEmptyKey = 0xFFFF;

inline uint8_t *superfx_saved_block(SuperFx *fx) { return reinterpret_cast<uint8_t *>(&fx->r); }

// Master clocks of one ROM or RAM byte, and of an opcode from the cache.
inline uint32_t superfx_byte_cost(const SuperFx *fx) { return fx->clsr ? 5 : 6; }
inline uint32_t superfx_fast_cost(const SuperFx *fx) { return fx->clsr ? 1 : 2; }

// The execution state of a freshly created or reset chip.
void superfx_init_execution(SuperFx *fx);
// Charges n master clocks: the ROM and RAM buffers advance, the debt falls.
void superfx_advance_buffers(SuperFx *fx, uint32_t n);
inline void superfx_step_clocks(SuperFx *fx, uint32_t n) {
  if (fx->romBufferCountdown | fx->ramBufferCountdown) superfx_advance_buffers(fx, n);
  fx->debt -= n;
}
// The opcode fetch at PBR:address, through the code cache.
uint8_t superfx_read_opcode(SuperFx *fx, uint16_t address);
// The GSU's view of its bus by 24-bit address.
uint8_t superfx_bus_read(const SuperFx *fx, uint32_t address);
void superfx_invalidate_cache(SuperFx *fx);
// A pixel's colour read back from the bitplanes; charges a byte per plane
// when charged.
uint8_t superfx_read_pixel(SuperFx *fx, uint8_t x, uint8_t y, bool charged);
void superfx_flush_pixel(SuperFx *fx, SuperFxPixelCache *cache);

// The chip module's job log: this chip's job stopped.
void superfx_job_stopped(SuperFx *fx);

// The enhancement module's parts of a step, a job start, a sync and the
// chip's lifetime.
// Calls the hook at the next instruction: true when it redirected.
bool superfx_run_hooks(SuperFx *fx);
void superfx_wide_plot(SuperFx *fx);
void superfx_wide_rpix(SuperFx *fx);
void superfx_enhance_job_started(SuperFx *fx);
void superfx_enhance_after_step(SuperFx *fx);
void superfx_enhance_free(SuperFx *fx);
// A copy of a record that owns none of the live chip's memory.
void superfx_disown_copy(SuperFx *copy);

// Test seams of the enhancement module: the step cap of the copies (0 puts
// back 20,000,000) and failing allocations.
void superfx_set_copy_step_cap(uint32_t cap);
void superfx_set_allocations_fail(bool fail);
