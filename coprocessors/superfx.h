// SuperFX (GSU): the cartridge's only caller for create, destroy, reset,
// sync, save and bus access; the scheduler and frame driver read irqLine.
// The GSU runs its programs from the cartridge ROM or its work RAM (the
// cartridge's battery RAM), one instruction a step, paying each step's
// master clocks out of a debt that syncs fill from the main CPU's time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/saveload_stream.h"

struct SuperFx;
struct SuperFxReplayShadow;

constexpr uint32_t kSuperFxSavedBlockSize = 696;
constexpr uint32_t kSuperFxCacheSize = 512;
constexpr uint32_t kSuperFxCacheLines = 32;
constexpr uint32_t kSuperFxTraceSize = 256;
constexpr uint32_t kSuperFxJobLogSize = 4096;
constexpr uint32_t kSuperFxNoInstruction = 0xFFFFFFFF;
// The widescreen buffers: 800 columns by 192 lines at most.
constexpr uint32_t kSuperFxWideMaxWidth = 800;
constexpr uint32_t kSuperFxWideMaxHeight = 192;
constexpr uint32_t kSuperFxWideMaxExtra = 288;
constexpr uint32_t kSuperFxWideBufferSize = kSuperFxWideMaxWidth * kSuperFxWideMaxHeight;
constexpr uint32_t kSuperFxMaxZeroWords = 8;

// Status register bits.
constexpr uint16_t kSfrZ = 1 << 1;
constexpr uint16_t kSfrCy = 1 << 2;
constexpr uint16_t kSfrS = 1 << 3;
constexpr uint16_t kSfrOv = 1 << 4;
constexpr uint16_t kSfrGo = 1 << 5;
constexpr uint16_t kSfrR = 1 << 6;
constexpr uint16_t kSfrAlt1 = 1 << 8;
constexpr uint16_t kSfrAlt2 = 1 << 9;
constexpr uint16_t kSfrB = 1 << 12;
constexpr uint16_t kSfrIrq = 1 << 15;

// A program-counter hook: called with the chip before the instruction at
// its 24-bit address executes.
using SuperFxHookFn = void (*)(SuperFx *fx, uint32_t address, void *user);
// The replay shadow's callbacks: begin decides whether the job is replayed;
// done receives the shadow after its run, or null when it ran away.
using SuperFxReplayBeginFn = bool (*)(void *user, SuperFx *live, uint8_t *ramCopy);
using SuperFxReplayDoneFn = void (*)(void *user, SuperFx *shadow);

struct SuperFxHook {
  uint32_t address;
  SuperFxHookFn callback;
  void *user;
};

struct SuperFxRegister {
  uint16_t value;
  uint8_t modified;
  uint8_t spare;
};

// Eight horizontal pixels waiting to be written as bitplane bytes. Colour i
// belongs to the pixel whose bit in the bitplane byte is i.
struct SuperFxPixelCache {
  uint16_t key;  // y << 5 | x >> 3; $FFFF empty
  uint8_t mask;  // pixels plotted
  uint8_t colours[8];
  uint8_t spare;
};

struct SuperFxTraceEntry {
  uint64_t step;
  uint16_t r15;
  uint16_t sfr;
  uint8_t pbr;
  uint8_t opcode;
  uint8_t spare[6];
};

struct SuperFx {
  // Not saved: the borrowed memories.
  uint8_t *rom;
  uint32_t romSize;
  uint32_t romMask;
  uint8_t *ram;
  uint32_t ramSize;
  uint32_t ramMask;

  // The saved block, byte for byte.
  SuperFxRegister r[16];
  uint16_t sfr;
  uint8_t pbr;  // 7 bits
  uint8_t rombr;  // 7 bits
  uint8_t rambr;  // 1 bit
  uint8_t spare0;
  uint16_t cbr;  // code-cache base, a multiple of 16
  uint8_t scbr;  // screen base in KiB
  uint8_t scmr;  // 6 bits
  uint8_t colr;
  uint8_t por;  // 5 bits
  uint8_t bramr;
  uint8_t vcr;
  uint8_t cfgr;  // bits 7 (IRQ masked) and 5 (fast multiplier)
  uint8_t clsr;  // 1: 21 MHz
  uint8_t pipeline;  // the opcode fetched ahead
  uint8_t spare1;
  uint16_t lastRamAddress;
  uint8_t sreg;
  uint8_t dreg;
  uint8_t spare2[2];
  uint32_t romBufferCountdown;
  uint8_t romBufferValue;
  uint8_t spare3[3];
  uint32_t ramBufferCountdown;
  uint16_t ramBufferAddress;
  uint8_t ramBufferValue;
  uint8_t cache[kSuperFxCacheSize];  // by address & $1FF
  uint8_t lineValid[kSuperFxCacheLines];
  uint8_t spare4;
  SuperFxPixelCache primary;
  SuperFxPixelCache secondary;
  uint64_t lastSyncTime;
  int64_t debt;  // master clocks the GSU is behind
  uint8_t irqLine;  // non-zero: the main CPU's IRQ is asserted
  uint8_t spare5[7];

  // Diagnostics, not saved.
  uint64_t steps;
  SuperFxTraceEntry trace[kSuperFxTraceSize];
  uint32_t nextInstruction;  // PBR:address of the instruction about to execute

  // Enhancements and hooks, not saved.
  SuperFxHook *hooks;
  uint16_t hookCount;
  uint16_t hookCapacity;
  uint8_t redirectRequested;
  uint16_t redirectAddress;
  uint32_t enhancementMode;  // 0 off, 1 widescreen re-render, 2 presentation replay
  uint8_t *renderColour;
  uint8_t *renderCoverage;
  uint8_t *presentedColour;
  uint8_t *presentedCoverage;
  SuperFx *snapshotRecord;
  uint8_t *snapshotRam;
  uint16_t wideWidth;
  uint16_t wideExtra;
  uint8_t wideHeight;
  uint8_t snapshotArmed;
  uint8_t rerenderRequested;
  uint8_t widePlotting;
  uint8_t frameReady;
  uint8_t lastRerenderResult;
  uint8_t zeroWordCount;
  uint16_t zeroWordOffsets[kSuperFxMaxZeroWords];
  uint16_t leftValue;
  uint16_t rightValue;
  uint16_t jobStartAddress;
  uint16_t expectedAddress;
  uint16_t leftOffset;
  uint16_t rightOffset;
  uint8_t expectedBank;
  SuperFxReplayShadow *shadow;
};

// The presentation replay's copy of the chip and its RAM.
struct SuperFxReplayShadow {
  SuperFx record;
  uint8_t *ramCopy;
  uint8_t bank;
  uint16_t address;
  uint8_t armed;
  uint8_t jobComplete;
  SuperFxReplayBeginFn begin;
  SuperFxReplayDoneFn done;
  void *user;
};

struct SuperFxJob {
  uint64_t startMaster;
  uint64_t stopMaster;  // 0 while the job runs
  uint32_t entryAddress;
};

// The cartridge keeps ownership of rom and ram. Null when allocation fails.
SuperFx *superfx_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize);
void superfx_destroy(SuperFx *fx);
void superfx_reset(SuperFx *fx);
// True when a load brought bytes that differ from the chip's.
bool superfx_saveload(SuperFx *fx, SaveLoadStream *stream);
void superfx_sync(SuperFx *fx, uint64_t masterTime);
void superfx_set_time(SuperFx *fx, uint64_t masterTime);
// After a state load: keeps the loaded time and debt within a frame of the
// loaded master clock.
void superfx_clamp_time(SuperFx *fx, uint64_t masterTime);
bool superfx_is_running(SuperFx *fx);

uint8_t superfx_cpu_read_io(SuperFx *fx, uint16_t address);
void superfx_cpu_write_io(SuperFx *fx, uint16_t address, uint8_t value);
uint8_t superfx_cpu_read_rom(SuperFx *fx, uint32_t romOffset, uint8_t ignored);
uint8_t superfx_cpu_read_ram(SuperFx *fx, uint32_t ramOffset, uint8_t openValue);
void superfx_cpu_write_ram(SuperFx *fx, uint32_t ramOffset, uint8_t value);

// Copies the most recent jobs (at most 4096), oldest first; returns the
// count. A count below 0 copies nothing.
size_t superfx_job_log(SuperFxJob *jobs, int count);
// Forgets every job (module state shared by all chips).
void superfx_job_log_reset();

// One GSU step, as the sync runs it.
void superfx_step(SuperFx *fx);

// Enhancements for hosts that use them.
void superfx_set_enhancement_mode(SuperFx *fx, uint32_t mode);
uint32_t superfx_get_enhancement_mode(SuperFx *fx);
void superfx_set_widescreen(SuperFx *fx, uint16_t extra, uint8_t bank, uint16_t address, uint16_t leftOffset,
                            uint16_t rightOffset, uint16_t height);
void superfx_set_widescreen_replay_zero_words(SuperFx *fx, const uint16_t *offsets, uint32_t count);
int superfx_get_widescreen_frame(SuperFx *fx, const uint8_t **colour, const uint8_t **coverage, uint16_t *width,
                                 uint8_t *height);
void superfx_latch_widescreen_frame(SuperFx *fx);
int superfx_set_presentation_replay(SuperFx *fx, uint8_t bank, uint16_t address, SuperFxReplayBeginFn begin,
                                    SuperFxReplayDoneFn done, void *user);
int superfx_replay_snapshot(SuperFx *fx, uint8_t *ramCopy, SuperFx *out);
int superfx_replay_snapshot_with_hooks(SuperFx *fx, uint8_t *ramCopy, SuperFx *out, const SuperFxHook *hooks,
                                       uint32_t count);

// Debugging access.
int superfx_set_pc_hook(SuperFx *fx, uint32_t address, SuperFxHookFn callback, void *user);
void superfx_clear_pc_hooks(SuperFx *fx);
void superfx_hook_redirect(SuperFx *fx, uint16_t address);
uint16_t superfx_reg(SuperFx *fx, uint32_t n);
void superfx_set_reg(SuperFx *fx, uint32_t n, uint16_t value);
uint8_t superfx_ram_peek(SuperFx *fx, uint32_t address);
