// The DMA controller: eight channels ($4300-$437F) that move general DMA at a
// $420B write and HDMA one line at a time. Every byte travels through the
// console bus, so picture-unit writes land in the picture unit.
#pragma once

#include <cstddef>
#include <cstdint>

struct Snes;
struct SaveLoadStream;

constexpr int kDmaChannels = 8;
constexpr size_t kDmaSaveBlockSize = 222;
constexpr size_t kDmaLegacySaveBlockSize = 216;

// 26 bytes, saved raw: the byte layout is part of the save-state format.
struct DmaChannel {
  uint8_t bAdr;  // $43x1
  uint8_t zero1;
  uint16_t aAdr;  // $43x2-3; HDMA: table start
  uint8_t aBank;  // $43x4
  uint8_t zero5;
  uint16_t size;  // $43x5-6: byte count, 0 means 65,536; HDMA: indirect address
  uint8_t indBank;  // $43x7
  uint8_t zero9;
  uint16_t tableAdr;  // $43x8-9
  uint8_t repCount;  // $43xA: HDMA line counter
  uint8_t unusedByte;  // $43xB and $43xF
  uint8_t dmaActive;
  uint8_t hdmaActive;
  uint8_t mode;  // $43x0 bits 0-2
  uint8_t fixed;  // bit 3
  uint8_t decrement;  // bit 4
  uint8_t indirect;  // bit 6
  uint8_t fromB;  // bit 7: B bus to A bus
  uint8_t unusedBit;  // bit 5
  uint8_t doTransfer;  // HDMA transfers on the next line
  uint8_t terminated;  // HDMA table ended for this frame
  uint8_t offIndex;  // byte position within the transfer unit, 0-3
  uint8_t zero25;
};
static_assert(sizeof(DmaChannel) == 26);
static_assert(offsetof(DmaChannel, tableAdr) == 10 && offsetof(DmaChannel, mode) == 16);
static_assert(offsetof(DmaChannel, offIndex) == 24);

struct Dma {
  Snes *snes;
  // Channels enabled for HDMA during the frame that load their table at
  // their next HDMA line; kept in the rollback residue, not the save state.
  uint8_t pendingHdmaInit;
  DmaChannel channel[kDmaChannels];
  uint32_t stepCounter;  // idle steps before the next byte moves
  uint8_t dmaBusy;
};

// Told at general-DMA start of each channel aimed at $2118/$2119.
using DmaVramNotifyHook = void (*)(uint8_t aBank, uint16_t aAdr, uint16_t vramAddr, uint16_t size);

Dma *dma_init(Snes *snes);
void dma_free(Dma *dma);
void dma_reset(Dma *dma);
void dma_saveload(Dma *dma, SaveLoadStream *stream);

// Channel registers: channel = (address >> 4) & 7, register = address & $F.
uint8_t dma_read(Dma *dma, uint16_t address);
void dma_write(Dma *dma, uint16_t address, uint8_t value);

// A $420B write: the transfer's time is charged to the master clock first,
// then every byte moves at once.
void dma_runGeneralDma(Dma *dma, uint8_t value);
// Master clocks a $420B write of `value` costs.
uint64_t dma_generalDmaCost(const Dma *dma, uint8_t value);

// hdma set: latches the HDMA enables ($420C); else arms general DMA.
void dma_startDma(Dma *dma, uint8_t value, bool hdma);
// One step of a general DMA; true while it is still in progress.
bool dma_cycle(Dma *dma);
// One general-DMA step without the busy check.
void dma_doDma(Dma *dma);

// HDMA frame start and one HDMA line. The run of line L sets the registers
// line L + 1 is drawn with.
void dma_initHdma(Dma *dma);
void dma_doHdma(Dma *dma);
// Line 0's run, made before line 1 is drawn: the entries it consumes stay
// consumed, so the run after drawing line L is line L's.
void dma_primeHdmaFirstLine(Dma *dma);
// Master clocks the enabled HDMA channels would take over a frame.
uint64_t dma_hdmaMasterEstimate(const Dma *dma);

uint8_t dma_hdma_pending_init_get(const Dma *dma);
void dma_hdma_pending_init_set(Dma *dma, uint8_t mask);

void dma_set_vram_notify_hook(DmaVramNotifyHook fn);
// A low-mapped board has no ROM below $8000 in banks $80 and up.
bool dma_source_is_offmap(uint8_t cartType, bool fromB, uint8_t bank, uint16_t address);
