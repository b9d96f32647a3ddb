// Stand-ins for the runtime's sound-port bridge, which joins this build
// later. Each keeps the name and signature of the real entry, so joining
// means deleting this pair and including the real header; until then port
// writes go nowhere and reads see the sound CPU's output ports unsynchronised.
#pragma once

#include <cstdint>

extern uint8_t g_interp_apu_driving;
void RtlApuWrite(uint16_t addr, uint8_t value);
void rtl_sync_apu_to_cpu_locked();
uint8_t rtl_apu_port_observers_read(uint16_t addr, uint8_t value);
