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

// Appends one entry for a register write (the picture unit's own registers
// and $420C).
void ppu_wlog_note_reg(uint16_t address, uint8_t value);
