// Stand-ins for the sound unit and the runtime's sound-port bridge, which
// are built elsewhere and join this build later. Each keeps the name and
// signature of the real entry, so joining means deleting this pair and
// including the real headers; until then the sound unit is silent and its
// ports read 0.
#pragma once

#include <cstdint>

struct Apu;

// Sound unit.
Apu *apu_init();
void apu_free(Apu *apu);
void apu_reset(Apu *apu);
void apu_cycle(Apu *apu);
// The sound CPU's output port (port & 3) as the main CPU sees it; becomes a
// read of the unit's outPorts when it joins.
uint8_t apu_cpu_out_port(const Apu *apu, int port);

// Sound-port bridge.
extern uint8_t g_interp_apu_driving;
void RtlApuWrite(uint16_t addr, uint8_t value);
void rtl_sync_apu_to_cpu_locked();
uint8_t rtl_apu_port_observers_read(uint16_t addr, uint8_t value);
