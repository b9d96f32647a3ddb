// A stand-alone HDMA engine for frame drivers that draw line by line
// themselves: it walks one channel's table through host pointers and writes
// the picture-unit registers for each line, in place of the console model's
// beam-driven HDMA.
#pragma once

#include <cstdint>

struct DmaChannel;

struct SimpleHdma {
  const uint8_t *table;     // next table byte; null once the channel finished
  const uint8_t *indirect;  // next data byte in indirect mode
  uint8_t line_counter;     // bit 7 repeat, bits 0-6 lines left
  uint8_t control;          // bit 6 indirect, bits 0-2 transfer mode
  uint8_t b_register;       // low byte of $21xx
  uint8_t indirect_bank;
};

// Switches the console's beam-driven HDMA off and loads the channel; a channel
// not enabled for HDMA starts finished.
void SimpleHdma_Init(SimpleHdma *hdma, const DmaChannel *channel);
// One scanline of the channel.
void SimpleHdma_DoLine(SimpleHdma *hdma);
