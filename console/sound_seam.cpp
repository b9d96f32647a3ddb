#include "console/sound_seam.h"

#include <cstdlib>

// A placeholder record so the console owns a real allocation until the
// sound unit's own record replaces it.
struct Apu {
  uint8_t placeholder;
};

uint8_t g_interp_apu_driving = 0;

Apu *apu_init() { return static_cast<Apu *>(std::calloc(1, sizeof(Apu))); }
void apu_free(Apu *apu) { std::free(apu); }
void apu_reset(Apu *) {}
void apu_cycle(Apu *) {}
uint8_t apu_cpu_out_port(const Apu *, int) { return 0; }

void RtlApuWrite(uint16_t, uint8_t) {}
void rtl_sync_apu_to_cpu_locked() {}
uint8_t rtl_apu_port_observers_read(uint16_t, uint8_t value) { return value; }
