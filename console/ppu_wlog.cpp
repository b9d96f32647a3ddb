#include "console/ppu_wlog.h"

uint8_t g_ppu_wlog_src = kPpuWriteCpu;

// The ring is not built yet; writes are only marked with their source.
void ppu_wlog_note_reg(uint16_t, uint8_t) {}
