#include "console/snes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/ppu_raster.h"
#include "console/apu.h"
#include "runtime/apu_bridge.h"
#include "base/saveload_stream.h"
#include "platform/host_contract.h"

Snes *g_snes = nullptr;
uint64_t snes_frame_counter = 0;
uint32_t g_snes_beam_hold = 0;

namespace {

constexpr uint32_t kLastDot = kSnesDotsPerLine - 1;
constexpr uint32_t kLastLine = kSnesLinesPerFrame - 1;
constexpr uint32_t kLastVisibleLine = kSnesVblankLine - 1;
constexpr uint16_t kAutoJoyBusyClocks = 4224;
constexpr double kApuDebtCap = 10000.0;
constexpr uint32_t kCurrentSaveloadVersion = 11;

uint8_t s_raster_irq_beam_off = 0;
SnesMasterClockChargeHook s_master_clock_charge_hook = nullptr;
uint64_t s_catchup_calls = 0;
uint64_t s_catchup_cycles_total = 0;
uint32_t s_saveload_version = kCurrentSaveloadVersion;

// The timing block of streams from before the timer-diagnostic fields:
// 40 bytes, read only on the legacy path.
struct LegacyTiming {
  uint16_t hPos, vPos;
  uint8_t unused4[4];
  double apuCatchupDebt;
  uint8_t hIrqEnabled, vIrqEnabled, nmiEnabled, unused19;
  uint16_t hTimer, vTimer;
  uint8_t nmiDeliveryLatch, irqFlag, inVblank, autoJoyRead;
  uint16_t autoJoyTimer;
  uint8_t unused30[2];
  uint16_t multiplyResult, divideA, divideResult;
  uint8_t unused38[2];
};
static_assert(sizeof(LegacyTiming) == 40 && offsetof(LegacyTiming, multiplyResult) == 32);

constexpr char kPpuTag[4] = {'P', 'P', 'U', '0'};

// Streams of version 7 and below may carry the 216-byte DMA block; the
// picture block's tag and old version right behind it give that form away.
bool legacy_middle_ahead(SaveLoadStream *stream) {
  if (s_saveload_version > 7 || !stream->peek) return false;
  uint8_t next[8];
  if (!stream->peek(stream, kDmaLegacySaveBlockSize, next, sizeof next)) return false;
  uint32_t version;
  std::memcpy(&version, next + 4, sizeof version);
  return std::memcmp(next, kPpuTag, 4) == 0 && version == kPpuSaveVersionNoPorts;
}

void load_legacy_timing(Snes *snes, SaveLoadStream *stream) {
  LegacyTiming t{};
  saveload_transfer(stream, t);
  std::memset(&snes->irqFiredCount, 0, offsetof(Snes, multiplyA) + 1 - offsetof(Snes, irqFiredCount));
  snes->hPos = t.hPos;
  snes->vPos = t.vPos;
  snes->apuCatchupDebt = t.apuCatchupDebt;
  snes->hIrqEnabled = t.hIrqEnabled;
  snes->vIrqEnabled = t.vIrqEnabled;
  snes->nmiEnabled = t.nmiEnabled;
  snes->hTimer = t.hTimer;
  snes->vTimer = t.vTimer;
  snes->nmiDeliveryLatch = t.nmiDeliveryLatch;
  snes->irqFlag = t.irqFlag;
  snes->inVblank = t.inVblank ? 1 : 0;
  snes->autoJoyRead = t.autoJoyRead ? 1 : 0;
  snes->autoJoyTimer = t.autoJoyTimer;
  snes->multiplyResult = t.multiplyResult;
  snes->divideA = t.divideA;
  snes->divideResult = t.divideResult;
}

// Loaded flags and timer values are brought back into the ranges the
// register writers produce.
void normalize_loaded_timing(Snes *snes) {
  snes->hIrqEnabled = snes->hIrqEnabled ? 1 : 0;
  snes->vIrqEnabled = snes->vIrqEnabled ? 1 : 0;
  snes->nmiEnabled = snes->nmiEnabled ? 1 : 0;
  snes->hTimer &= 0x1FF;
  snes->vTimer &= 0x1FF;
  snes->inVblank = snes->inVblank ? 1 : 0;
  snes->beamHdmaOff = snes->beamHdmaOff ? 1 : 0;
  snes->autoJoyRead = snes->autoJoyRead ? 1 : 0;
  snes->wrioBit7 = snes->wrioBit7 ? 1 : 0;
}

void clear_ports_and_nmi(Snes *snes) {
  snes->strobe = 0;
  snes->serialCount[0] = snes->serialCount[1] = 0;
  snes->latchedPad[0] = snes->latchedPad[1] = 0;
  snes->nmiFlag = 0;
}

// A restored state may carry any beam position; keep it on the raster.
void clamp_beam(Snes *snes) {
  snes->hPos = std::min<uint16_t>(snes->hPos, kLastDot);
  snes->vPos = std::min<uint16_t>(snes->vPos, kLastLine);
}

uint32_t beam_dot(const Snes *snes) { return std::min<uint32_t>(snes->hPos, kLastDot); }
uint32_t beam_line(const Snes *snes) { return std::min<uint32_t>(snes->vPos, kLastLine); }

// The automatic controller read starts when the beam steps away from the
// first dot of vertical blank.
void start_auto_joy_read_if_due(Snes *snes) {
  if (snes->vPos == kSnesVblankLine && snes->hPos == 0 && snes->autoJoyRead) {
    snes->autoJoyTimer = kAutoJoyBusyClocks;
    joypad_auto_read(snes);
  }
}

void lower_auto_joy_timer(Snes *snes, uint32_t clocks) {
  snes->autoJoyTimer = snes->autoJoyTimer > clocks ? static_cast<uint16_t>(snes->autoJoyTimer - clocks) : 0;
}

void enter_vblank(Snes *snes) {
  snes->nmiFlag = 1;
  ppu_rasterFieldBoundary();
}

// The timer-IRQ point on the beam's current line, or -1 when there is none.
int irq_point_on_line(const Snes *snes) {
  const uint32_t hDot = snes->hTimer * 4u;
  if (snes->hIrqEnabled && snes->vIrqEnabled)
    return snes->vPos == snes->vTimer && hDot <= kLastDot ? static_cast<int>(hDot) : -1;
  if (snes->hIrqEnabled) return hDot <= kLastDot ? static_cast<int>(hDot) : -1;
  if (snes->vIrqEnabled) return snes->vPos == snes->vTimer ? 0 : -1;
  return -1;
}

uint32_t missed_irq_key(const Snes *snes, uint32_t point) { return static_cast<uint32_t>(snes->vPos) << 16 | point; }

// A passed point is noted once, and not at all in a frame whose IRQ fired.
bool missed_irq_is_news(const Snes *snes, uint32_t key) {
  return !snes->irqFiredThisFrame && key != snes->irqMissedKey;
}

void note_missed_irq(Snes *snes, uint32_t point) {
  const uint32_t key = missed_irq_key(snes, point);
  if (!missed_irq_is_news(snes, key)) return;
  snes->irqMissedKey = key;
  snes->irqMissedCount++;
  snes->irqMissedLine = snes->vPos;
  snes->irqMissedLateBy = static_cast<uint16_t>(snes->hPos - point);
}

void wrap_to_new_frame(Snes *snes) {
  snes->vPos = 0;
  snes->nmiFlag = 0;
  if (!snes->beamHdmaOff) dma_initHdma(snes->dma);
  if ((snes->hIrqEnabled || snes->vIrqEnabled) && !snes->irqFiredThisFrame) {
    snes->irqSilentFrames++;
    snes->irqSilentVTimer = snes->vTimer;
  }
  snes->irqFiredThisFrame = 0;
}

// HDMA at the dot of a visible line does anything only when the beam runs it
// and a channel is enabled for it.
bool beam_hdma_live(const Snes *snes) {
  if (snes->beamHdmaOff) return false;
  for (const DmaChannel &ch : snes->dma->channel) {
    if (ch.hdmaActive) return true;
  }
  return false;
}

// The clocks the beam may move with nothing but the move, from where it
// stands: short of a live HDMA dot or the line end, and onto (not past) a
// timer-IRQ point ahead. The point counts whether raster IRQs are switched on
// or not, so the switch leaves the stretch valid. No stretch while the
// controller read counts down or is about to start, nor while a passed point
// is still to be noted as missed.
uint32_t quiet_clocks(const Snes *snes) {
  const uint32_t hPos = snes->hPos;
  const uint32_t vPos = snes->vPos;
  if (snes->autoJoyTimer || (vPos == kSnesVblankLine && hPos == 0 && snes->autoJoyRead)) return 0;
  const bool hdma_ahead = vPos <= kLastVisibleLine && hPos < kSnesHdmaDot && beam_hdma_live(snes);
  uint32_t end = hdma_ahead ? kSnesHdmaDot : kSnesDotsPerLine;
  const int point = irq_point_on_line(snes);
  if (point >= 0) {
    const uint32_t p = static_cast<uint32_t>(point);
    if (p >= hPos) {
      end = std::min(end, p + 1);
    } else if (missed_irq_is_news(snes, missed_irq_key(snes, p))) {
      return 0;
    }
  }
  return end - hPos;
}

// Moves the beam up to n master clocks; returns the clocks advanced, which
// fall short of n only when a timer IRQ is raised (the beam then stands one
// clock past the IRQ point).
uint32_t advance_beam(Snes *snes, uint32_t n) {
  clamp_beam(snes);
  uint32_t advanced = 0;
  while (n > 0) {
    start_auto_joy_read_if_due(snes);
    const bool visible = snes->vPos <= kLastVisibleLine;
    uint32_t step = std::min<uint32_t>(n, kSnesDotsPerLine - snes->hPos);
    if (visible && snes->hPos < kSnesHdmaDot) step = std::min<uint32_t>(step, kSnesHdmaDot - snes->hPos);
    if (snes->autoJoyTimer) lower_auto_joy_timer(snes, step);

    if (!s_raster_irq_beam_off) {
      const int point = irq_point_on_line(snes);
      if (point >= 0) {
        const uint32_t p = static_cast<uint32_t>(point);
        if (p < snes->hPos) {
          note_missed_irq(snes, p);
        } else if (p < snes->hPos + step) {
          snes->irqFlag = 1;
          snes->irqFiredCount++;
          snes->irqFiredThisFrame = 1;
          advanced += p - snes->hPos + 1;
          snes->hPos = static_cast<uint16_t>(p + 1);
          break;
        }
      }
    }

    snes->hPos = static_cast<uint16_t>(snes->hPos + step);
    n -= step;
    advanced += step;
    if (visible && snes->hPos == kSnesHdmaDot && !snes->beamHdmaOff) dma_doHdma(snes->dma);
    if (snes->hPos == kSnesDotsPerLine) {
      snes->hPos = 0;
      snes->vPos++;
      if (snes->vPos == kSnesVblankLine) enter_vblank(snes);
      else if (snes->vPos == kSnesLinesPerFrame) wrap_to_new_frame(snes);
    }
  }
  snes->inVblank = snes->vPos > kLastVisibleLine;
  snes->beamQuietClocks = quiet_clocks(snes);
  return advanced;
}

// Clocks from the beam to (line, dot) ahead of it; a point the beam stands
// on or has passed lies a whole frame ahead.
uint32_t clocks_to_point_ahead(const Snes *snes, uint32_t line, uint32_t dot) {
  const uint32_t here = beam_line(snes) * kSnesDotsPerLine + beam_dot(snes);
  const uint32_t there = line * kSnesDotsPerLine + dot;
  return there > here ? there - here : there + kSnesClocksPerFrame - here;
}

}  // namespace

Snes *snes_init(uint8_t *ram) {
  Snes *snes = static_cast<Snes *>(std::calloc(1, sizeof(Snes)));
  if (!snes) return nullptr;
  snes->ram = ram;
  snes->cpu = cpu_init();
  snes->apu = apu_init();
  snes->dma = dma_init(snes);
  snes->ppu = ppu_init();
  snes->cart = cart_init(snes);
  if (!snes->cpu || !snes->apu || !snes->dma || !snes->ppu || !snes->cart) {
    std::fprintf(stderr, "[snes] out of memory creating the console\n");
    snes_free(snes);
    return nullptr;
  }
  return snes;
}

void snes_free(Snes *snes) {
  if (!snes) return;
  if (snes->cpu) cpu_free(snes->cpu);
  if (snes->apu) apu_free(snes->apu);
  if (snes->dma) dma_free(snes->dma);
  if (snes->ppu) ppu_free(snes->ppu);
  if (snes->cart) cart_free(snes->cart);
  std::free(snes);
}

void snes_reset(Snes *snes, uint32_t clearRam) {
  cart_reset(snes->cart);
  cpu_reset(snes->cpu);
  apu_reset(snes->apu);
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  ppu_rasterReset();
  if (clearRam & 0xFF) std::memset(snes->ram, 0, kSnesWramSize);
  snes->hIrqEnabled = snes->vIrqEnabled = snes->nmiEnabled = 0;
  snes->ramAdr = 0;
  snes->hPos = snes->vPos = 0;
  snes->apuCatchupDebt = 0.0;
  snes->nmiFlag = 0;
  snes->nmiDeliveryLatch = 0;
  snes->irqFlag = 0;
  snes->inVblank = 0;
  snes->autoJoyRead = 0;
  snes->autoJoyTimer = 0;
  snes->strobe = 0;
  snes->serialCount[0] = snes->serialCount[1] = 0;
  snes->latchedPad[0] = snes->latchedPad[1] = 0;
  snes->hTimer = snes->vTimer = 0x1FF;
  joypad_reset_state();
  snes->wrioBit7 = 0;
  snes->multiplyA = 0xFF;
  snes->multiplyResult = 0xFE01;
  snes->divideA = 0xFFFF;
  snes->divideResult = 0x0101;
  snes_beam_quiet_forget(snes);
}

uint32_t snes_advance_master_cycles(Snes *snes, uint32_t n) {
  if (!snes) return 0;
  const uint32_t advanced = advance_beam(snes, n);
  snes->masterClock += advanced;
  return advanced;
}

// Everything but the common case: the clock stepping back, or a move past the
// beam's quiet stretch.
void snes_sync_master_clock_walk(Snes *snes, uint64_t target) {
  if (target < snes->masterClock) {
    snes->masterClock = target;
    return;
  }
  while (snes->masterClock < target) {
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(target - snes->masterClock, 0xFFFFFFFFu));
    const uint32_t advanced = advance_beam(snes, piece);
    snes->masterClock += advanced;
    if (advanced < piece) break;
  }
}

void snes_beam_hold(uint32_t hold) { g_snes_beam_hold = hold; }

void snes_status_read_walk(Snes *snes, uint32_t clocks) {
  clamp_beam(snes);
  while (clocks > 0) {
    start_auto_joy_read_if_due(snes);
    const uint32_t step = std::min<uint32_t>(clocks, kSnesDotsPerLine - snes->hPos);
    if (snes->autoJoyTimer) lower_auto_joy_timer(snes, step);
    snes->hPos = static_cast<uint16_t>(snes->hPos + step);
    clocks -= step;
    if (snes->hPos == kSnesDotsPerLine) {
      snes->hPos = 0;
      snes->vPos++;
      if (snes->vPos == kSnesVblankLine) {
        enter_vblank(snes);
      } else if (snes->vPos == kSnesLinesPerFrame) {
        snes->vPos = 0;
        snes->nmiFlag = 0;
        snes->irqFiredThisFrame = 0;
      }
    }
  }
  snes->inVblank = snes->vPos > kLastVisibleLine;
  snes->beamQuietClocks = quiet_clocks(snes);
}

uint32_t snes_master_clocks_until_line(const Snes *snes, uint32_t line) {
  if (!snes || line > kLastLine) return 0;
  const uint32_t vPos = beam_line(snes), hPos = beam_dot(snes);
  if (vPos == line && hPos == 0) return 0;
  const uint32_t linesAhead = vPos < line ? line - vPos : line + kSnesLinesPerFrame - vPos;
  return linesAhead * kSnesDotsPerLine - hPos;
}

uint32_t snes_master_clocks_until_irq(const Snes *snes) {
  if (!snes || snes->irqFlag) return 0;
  if (!snes->hIrqEnabled && !snes->vIrqEnabled) return 0;
  const uint32_t hDot = snes->hTimer * 4u;
  if (snes->hIrqEnabled && hDot > kLastDot) return 0;
  if (snes->vIrqEnabled && snes->vTimer > kLastLine) return 0;
  if (!snes->vIrqEnabled) {
    const uint32_t hPos = beam_dot(snes);
    return hDot > hPos ? hDot - hPos : kSnesDotsPerLine - hPos + hDot;
  }
  return clocks_to_point_ahead(snes, snes->vTimer, snes->hIrqEnabled ? hDot : 0);
}

bool snes_next_irq_master(const Snes *snes, uint64_t now, uint64_t *out) {
  if (!snes || !out) return false;
  if (!snes->hIrqEnabled && !snes->vIrqEnabled) return false;
  const uint32_t hDot = snes->hTimer * 4u;
  if (snes->hIrqEnabled && hDot > kLastDot) return false;
  if (!snes->vIrqEnabled) {
    const uint32_t hPos = beam_dot(snes);
    *out = now + (hDot >= hPos ? hDot - hPos : kSnesDotsPerLine - hPos + hDot);
    return true;
  }
  if (snes->vTimer > kLastLine) return false;
  const uint32_t dot = snes->hIrqEnabled ? hDot : 0;
  const uint32_t here = beam_line(snes) * kSnesDotsPerLine + beam_dot(snes);
  const uint32_t there = snes->vTimer * kSnesDotsPerLine + dot;
  *out = now + (there >= here ? there - here : there + kSnesClocksPerFrame - here);
  return true;
}

void snes_set_hdma_beam_enabled(Snes *snes, bool on) {
  snes->beamHdmaOff = on ? 0 : 1;
  snes_beam_quiet_forget(snes);
}

void snes_set_raster_irq_beam_enabled(bool on) { s_raster_irq_beam_off = on ? 0 : 1; }

void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook fn) { s_master_clock_charge_hook = fn; }

void snes_charge_master_clocks(Snes *snes, uint64_t clocks) {
  if (s_master_clock_charge_hook) {
    s_master_clock_charge_hook(snes, clocks);
    return;
  }
  // The beam stops at a timer IRQ it raises; the DMA's time goes on after it.
  while (clocks > 0) {
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(clocks, 0xFFFFFFFFu));
    const uint32_t advanced = advance_beam(snes, piece);
    snes->masterClock += advanced;
    clocks -= advanced;
  }
}

void snes_catchupApu(Snes *snes) {
  double debt = snes->apuCatchupDebt;
  if (!(debt > 0.0)) debt = 0.0;  // also catches a NaN from a restored state
  debt = std::min(debt, kApuDebtCap);
  const uint64_t clocks = static_cast<uint64_t>(debt);
  audio_trace_set_producer(1);
  apu_runClocks(snes->apu, clocks);
  audio_trace_set_producer(0);
  s_catchup_calls++;
  s_catchup_cycles_total += clocks;
  snes->apuCatchupDebt = debt - static_cast<double>(clocks);
}

void snes_catchup_stats(uint64_t *calls, uint64_t *cycles) {
  if (calls) *calls = s_catchup_calls;
  if (cycles) *cycles = s_catchup_cycles_total;
}

void snes_saveload(Snes *snes, SaveLoadStream *stream) {
  const uint32_t version = s_saveload_version;
  cpu_saveload(snes->cpu, stream);
  apu_saveload(snes->apu, stream);
  if (legacy_middle_ahead(stream)) {
    dma_saveload(snes->dma, stream);  // recognises the 216-byte form itself
    dma_hdma_pending_init_set(snes->dma, 0);
    ppu_saveload(snes->ppu, stream);
    cart_saveload(snes->cart, stream);
    if (version >= 6) load_legacy_timing(snes, stream);
  } else {
    dma_saveload(snes->dma, stream);
    ppu_saveload(snes->ppu, stream);
    cart_saveload(snes->cart, stream);
    if (version >= 6) stream->transfer(stream, &snes->hPos, kSnesTimingBlockSize);
  }
  normalize_loaded_timing(snes);
  clamp_beam(snes);
  stream->transfer(stream, snes->ram, kSnesWramSize);
  saveload_transfer(stream, snes->ramAdr);
  snes->ramAdr &= kSnesWramSize - 1;
  if (version >= 7) {
    saveload_transfer(stream, snes->strobe);
    stream->transfer(stream, snes->serialCount, sizeof snes->serialCount);
    stream->transfer(stream, snes->latchedPad, sizeof snes->latchedPad);
    snes->strobe &= 1;
    for (uint8_t &count : snes->serialCount) count = std::min<uint8_t>(count, 16);
  } else {
    clear_ports_and_nmi(snes);
  }
  if (version >= 8) joypad_saveload(stream);
  if (version >= 10) {
    saveload_transfer(stream, snes->nmiFlag);
    snes->nmiFlag = snes->nmiFlag ? 1 : 0;
  } else {
    snes->nmiFlag = 0;
  }
  snes->cpu->e = 0;
  snes_beam_quiet_forget(snes);
}

void snes_saveload_set_version(uint32_t version) { s_saveload_version = version ? version : kCurrentSaveloadVersion; }

uint32_t snes_saveload_get_version() { return s_saveload_version; }
