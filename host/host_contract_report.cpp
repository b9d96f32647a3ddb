// Breadcrumbs, debugger hook points and run-ahead as the host provides them.
#include "console/snes.h"
#include "platform/host_contract.h"
#include "host/host_report.h"
#include "host/snes_runahead.h"

void host_report_breadcrumb(const char *format, ...) {
  va_list args;
  va_start(args, format);
  host_report_vbreadcrumb(format, args);
  va_end(args);
}

// No debugger is attached in this build.
void debug_on_wram_write_byte(uint32_t, uint8_t, uint8_t) {}
void debug_on_wram_write_word(uint32_t, uint16_t, uint16_t) {}
void debug_on_block_enter(uint32_t, uint16_t, uint16_t, uint16_t) {}

bool snes_runahead_active() { return snes_runahead_frames() > 0 && g_snes != nullptr; }
