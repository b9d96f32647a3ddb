// PPU write log: a ring of recent register writes with their frame, line and
// source, read by the host's state dump.
#pragma once

#include <cstdint>

// Source of the register write in progress.
enum PpuWriteSource : uint8_t {
  kPpuWriteCpu = 0,
  kPpuWriteDma = 1,
  kPpuWriteHdma = 2,
  kPpuWriteReplay = 3,
};
extern uint8_t g_ppu_wlog_src;

struct PpuWriteLogEntry {
  uint32_t frame;  // snes_frame_counter
  int16_t line;    // line being drawn when written; -1 for the previous frame's vertical blank
  uint16_t address;
  uint8_t value;
  uint8_t source;
};

constexpr uint32_t kPpuWriteLogEntries = 131072;

// Appends one entry for a register write (the picture unit's own registers
// and $420C).
void ppu_wlog_note_reg(uint16_t address, uint8_t value);
// The line renderer marks the line it is on; later writes carry line + 1.
void ppu_wlog_stamp_line(int line);
// Current frame and the line a write would be stamped with now; either
// pointer may be null. Returns the frame.
uint32_t ppu_wlog_position(uint32_t *frame, int *line);
// Copies the entries of frame `frame` (its lines and the vertical blank
// before it) oldest first, at most `max`; returns the number copied.
int ppu_wlog_collect(uint32_t frame, PpuWriteLogEntry *out, int max, int *truncated);
// Empties the ring.
void ppu_wlog_reset();
