#include "console/snes.h"

#include <cstdlib>

Snes *g_snes = nullptr;
uint32_t snes_frame_counter = 0;

Snes *snes_init(uint8_t *ram) {
  Snes *snes = static_cast<Snes *>(std::calloc(1, sizeof(Snes)));
  if (snes) snes->ram = ram;
  return snes;
}

void snes_free(Snes *snes) { std::free(snes); }
void snes_reset(Snes *, uint32_t) {}
uint32_t snes_advance_master_cycles(Snes *, uint32_t) { return 0; }
void snes_sync_master_clock(Snes *, uint64_t) {}
void snes_beam_hold(uint32_t) {}
uint32_t snes_master_clocks_until_line(const Snes *, uint32_t) { return 0; }
uint32_t snes_master_clocks_until_irq(const Snes *) { return 0; }
bool snes_next_irq_master(const Snes *, uint64_t, uint64_t *) { return false; }
void snes_set_hdma_beam_enabled(Snes *, bool) {}
void snes_set_raster_irq_beam_enabled(bool) {}
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook) {}
void snes_set_wram_write_log_hook(SnesWramWriteLogHook) {}
void snes_charge_master_clocks(Snes *, uint64_t) {}
void snes_catchupApu(Snes *) {}
void snes_catchup_stats(uint64_t *, uint64_t *) {}
uint8_t snes_read(Snes *, uint32_t) { return 0; }
void snes_write(Snes *, uint32_t, uint8_t) {}
uint8_t snes_readBBus(Snes *, uint8_t) { return 0; }
void snes_writeBBus(Snes *, uint8_t, uint8_t) {}
uint8_t snes_readReg(Snes *, uint16_t) { return 0; }
void snes_writeReg(Snes *, uint16_t, uint8_t) {}
void snes_status_read_walk(Snes *, uint32_t) {}
void snes_saveload_set_version(uint32_t) {}
uint32_t snes_saveload_get_version() { return 10; }
