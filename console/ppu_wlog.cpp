/*
 * Keeps a ring of recent picture-unit register writes, each tagged with the frame, the line
 * stamped by the renderer and the write source, and lets a caller pull one frame's writes back
 * out. The ring index is masked, so it depends on kPpuWriteLogEntries being a power of two.
 * ppu_wlog_stamp_line sets the line that later writes carry. ppu_wlog_collect walks the kept
 * entries oldest first.
 */
#include "console/ppu_wlog.h"

#include <algorithm>

#include "console/snes.h"

uint8_t g_ppu_wlog_src = kPpuWriteCpu;

namespace {

PpuWriteLogEntry s_wlog[kPpuWriteLogEntries];
uint32_t s_wlog_head = 0;
int s_wlog_line = 0;
uint32_t s_wlog_line_frame = 0;

// Entries carry the frame counter's low 32 bits.
uint32_t current_frame() { return uint32_t(snes_frame_counter); }

int stamped_line() { return current_frame() == s_wlog_line_frame ? s_wlog_line : 0; }

// Frame F's window: its own lines and the previous frame's vertical blank.
bool in_window(const PpuWriteLogEntry &e, uint32_t frame) {
  return (e.frame == frame && e.line <= 224) || (e.frame == frame - 1 && e.line > 224);
}

}  // namespace

void ppu_wlog_note_reg(uint16_t address, uint8_t value) {
  s_wlog[s_wlog_head & (kPpuWriteLogEntries - 1)] = {current_frame(), int16_t(stamped_line()), address, value,
                                                     g_ppu_wlog_src};
  ++s_wlog_head;
}

void ppu_wlog_stamp_line(int line) {
  // Stored as line + 1, so 0 stays free for writes made before any stamp in the frame.
  s_wlog_line = line + 1;
  s_wlog_line_frame = current_frame();
}

uint32_t ppu_wlog_position(uint32_t *frame, int *line) {
  if (frame) *frame = current_frame();
  if (line) *line = stamped_line();
  return current_frame();
}

int ppu_wlog_collect(uint32_t frame, PpuWriteLogEntry *out, int max, int *truncated) {
  // Once the ring has wrapped, only the last kPpuWriteLogEntries writes remain: with a head of
  // 131075, kept is 131072 and oldest is 3.
  const uint32_t kept = std::min<uint32_t>(s_wlog_head, kPpuWriteLogEntries);
  const uint32_t oldest = s_wlog_head - kept;
  int copied = 0;
  for (uint32_t n = oldest; n != s_wlog_head && copied < max; ++n) {
    const PpuWriteLogEntry &e = s_wlog[n & (kPpuWriteLogEntries - 1)];
    if (!in_window(e, frame)) continue;
    PpuWriteLogEntry copy = e;
    // Entries from the previous frame's vertical blank are relabelled with the requested frame and
    // line -1.
    if (e.frame != frame) {
      copy.frame = frame;
      copy.line = -1;
    }
    out[copied++] = copy;
  }
  if (truncated) {
    const PpuWriteLogEntry &first = s_wlog[oldest & (kPpuWriteLogEntries - 1)];
    // The loss is reported only once the ring has wrapped and its oldest entry falls after the
    // start of the window. The start of the window is the vertical blank of frame - 1.
    const bool newer_than_start =
        (first.frame != frame - 1 && first.frame - (frame - 1) < 0x80000000u) || (first.frame == frame - 1 && first.line > 224);
    *truncated = (s_wlog_head >= kPpuWriteLogEntries && newer_than_start) ? 1 : 0;
  }
  return copied;
}

void ppu_wlog_reset() {
  s_wlog_head = 0;
  s_wlog_line = 0;
  s_wlog_line_frame = 0;
  g_ppu_wlog_src = kPpuWriteCpu;
}
