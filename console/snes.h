// The console record: owns the parts of the modelled console, keeps the
// master clock and the beam, raises the beam-timed events and decodes the
// console's own 24-bit bus and CPU I/O registers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/cpu.h"

struct Apu;
struct Ppu;
struct Dma;
struct Cart;
struct SaveLoadStream;

constexpr uint32_t kSnesDotsPerLine = 1364;    // master clocks per line
constexpr uint32_t kSnesLinesPerFrame = 262;
constexpr uint32_t kSnesClocksPerFrame = kSnesDotsPerLine * kSnesLinesPerFrame;
constexpr uint32_t kSnesVblankLine = 225;      // first line of vertical blank
constexpr uint32_t kSnesHdmaDot = 1024;        // HDMA runs here on lines 0-224
constexpr uint32_t kSnesWramSize = 0x20000;

struct Snes {
  Cpu *cpu;
  Apu *apu;
  Ppu *ppu;
  Dma *dma;
  Cart *cart;
  uint16_t padWord[2];
  uint8_t strobe;
  uint8_t serialCount[2];
  uint16_t latchedPad[2];
  // Owned by the host (turbo, run-ahead); nothing in the console reads it.
  uint8_t renderSkip;
  uint32_t ramAdr;  // $2181-$2183, 17 bits
  uint8_t *ram;     // 128 KiB work RAM, owned by the runtime
  uint8_t nmiFlag;
  // Master clocks the beam may still move along its line with nothing but
  // the move; 0 when unknown. Set after every full beam walk, cleared
  // wherever what bounds it changes.
  uint64_t beamQuietClocks;
  uint64_t masterClock;

  // Timing block: hPos to the end, saved raw (96 bytes); the unused
  // members make its byte layout explicit.
  uint16_t hPos;  // 0-1363
  uint16_t vPos;  // 0-261
  uint8_t unused4[4];
  double apuCatchupDebt;
  uint8_t hIrqEnabled, vIrqEnabled, nmiEnabled;
  uint8_t unused19;
  uint16_t hTimer, vTimer;
  uint8_t nmiDeliveryLatch;
  uint8_t irqFlag;
  uint8_t unused26[2];
  uint32_t irqFiredCount;
  uint32_t irqSilentFrames;
  uint16_t irqSilentVTimer;
  uint8_t irqFiredThisFrame;
  uint8_t unused39;
  uint32_t irqMissedCount;
  uint32_t irqMissedKey;
  uint16_t irqMissedLine, irqMissedLateBy;
  uint32_t vTimerBehindCount;
  uint16_t vTimerBehindValue, vTimerBehindLine;
  uint8_t reserved[20];
  uint8_t inVblank;
  uint8_t beamHdmaOff;
  uint8_t autoJoyRead;
  uint8_t unused83;
  uint16_t autoJoyTimer;
  uint8_t wrioBit7;
  uint8_t multiplyA;
  uint16_t multiplyResult;
  uint16_t divideA;
  uint16_t divideResult;
  uint8_t unused94[2];
};

constexpr size_t kSnesTimingBlockOffset = offsetof(Snes, hPos);
constexpr size_t kSnesTimingBlockSize = 96;
static_assert(sizeof(Snes) - kSnesTimingBlockOffset == kSnesTimingBlockSize);
static_assert(offsetof(Snes, apuCatchupDebt) - kSnesTimingBlockOffset == 8);
static_assert(offsetof(Snes, irqFiredCount) - kSnesTimingBlockOffset == 28);
static_assert(offsetof(Snes, irqMissedCount) - kSnesTimingBlockOffset == 40);
static_assert(offsetof(Snes, inVblank) - kSnesTimingBlockOffset == 80);
static_assert(offsetof(Snes, divideResult) - kSnesTimingBlockOffset == 92);

// The console record the runtime created (null before SnesInit).
extern Snes *g_snes;
// Frames run since the last pacing reset; the runtime's frame runner counts it.
extern uint64_t snes_frame_counter;

using SnesMasterClockChargeHook = void (*)(Snes *snes, uint64_t cycles);

Snes *snes_init(uint8_t *ram);
void snes_free(Snes *snes);
void snes_reset(Snes *snes, uint32_t clearRam);

// Nonzero while the beam is held (snes_beam_hold).
extern uint32_t g_snes_beam_hold;

// Beam and master clock.
uint32_t snes_advance_master_cycles(Snes *snes, uint32_t n);
// The full beam walk behind snes_sync_master_clock.
void snes_sync_master_clock_walk(Snes *snes, uint64_t target);
// Brings the beam up to the master clock target (an earlier target moves the
// clock back, not the beam). Called after every guest instruction, so the
// common case, a move inside the beam's quiet stretch, stays inline.
inline void snes_sync_master_clock(Snes *snes, uint64_t target) {
  if (!snes || g_snes_beam_hold) return;
  const uint64_t ahead = target - snes->masterClock;  // behind wraps to a huge number
  const uint64_t room = snes->beamQuietClocks;
  if (ahead < room) {
    snes->beamQuietClocks = room - ahead;
    snes->hPos = static_cast<uint16_t>(snes->hPos + ahead);
    snes->masterClock = target;
    return;
  }
  snes_sync_master_clock_walk(snes, target);
}
void snes_beam_hold(uint32_t hold);
// Forgets the beam's quiet stretch: after a change to what bounds it (timer
// IRQ enables and points, the automatic controller read, HDMA enables).
inline void snes_beam_quiet_forget(Snes *snes) { snes->beamQuietClocks = 0; }
uint32_t snes_master_clocks_until_line(const Snes *snes, uint32_t line);
uint32_t snes_master_clocks_until_irq(const Snes *snes);
bool snes_next_irq_master(const Snes *snes, uint64_t now, uint64_t *out);
void snes_set_hdma_beam_enabled(Snes *snes, bool on);
void snes_set_raster_irq_beam_enabled(bool on);
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook fn);
// Charges the time of a general DMA: through the charge hook when one is
// installed, else by advancing the beam and the master clock directly.
void snes_charge_master_clocks(Snes *snes, uint64_t clocks);

// The beam walk of a $4212 status read: moves the beam without the master
// clock, raising no timer IRQ and running no HDMA, so busy-wait loops on the
// status register always make progress.
void snes_status_read_walk(Snes *snes, uint32_t clocks);

// The whole console as one stream, saved or loaded in the stream's direction
// in the layout of the version in force.
void snes_saveload(Snes *snes, SaveLoadStream *stream);
// Layout version of the console state stream (11 at start-up); 0 selects 11.
void snes_saveload_set_version(uint32_t version);
uint32_t snes_saveload_get_version();

// Sound-unit debt; callers hold the audio lock.
void snes_catchupApu(Snes *snes);
void snes_catchup_stats(uint64_t *calls, uint64_t *cycles);

// The console's bus decoding and CPU I/O registers.
#include "console/snes_other.h"
