// Register routing of the guest bus: every access to $2000-$5FFF of banks
// $00-$3F and $80-$BF reaches its owner here (picture unit, sound ports,
// work-RAM port, CPU I/O and DMA, coprocessor windows, MSU-1). A read that
// nothing answers returns the open-bus byte.
#pragma once

#include <cstdint>

// Bit 0 of the last $420D write (FastROM): 6 instead of 8 master clocks per
// access to banks $80 and up.
extern uint8_t g_memsel;
// The last value written to $420C (HDMA enables).
extern uint8_t g_tarvix_last_hdmaen;

uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus);
// ReadRegOpenBus with g_cpu's open-bus byte.
uint8_t ReadReg(uint16_t addr);
void WriteReg(uint16_t addr, uint8_t value);
uint16_t ReadRegWord(uint16_t addr);
void WriteRegWord(uint16_t addr, uint16_t value);

// $4200-$421F, forwarded to the console model.
uint8_t recomp_read_internal_reg(uint16_t addr);
void recomp_write_internal_reg(uint16_t addr, uint8_t value);
