#include "console/sound_seam.h"

uint8_t g_interp_apu_driving = 0;

void RtlApuWrite(uint16_t, uint8_t) {}
void rtl_sync_apu_to_cpu_locked() {}
uint8_t rtl_apu_port_observers_read(uint16_t, uint8_t value) { return value; }
