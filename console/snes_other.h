// The console's own decoding of the 24-bit address space: work RAM, the
// B bus ($2100-$21FF), the CPU I/O registers ($4016/$4017, $4200-$421F), the
// DMA channel registers and the cartridge. Unmapped reads give 0; the
// runtime keeps the open-bus byte.
#pragma once

#include <cstdint>

struct Snes;

// Told of every work-RAM byte written through the console bus or the $2180
// port: 17-bit offset, value, and "snes_write", "snes_write_mirror" or "wmdata".
using SnesWramWriteLogHook = void (*)(uint32_t address, uint8_t value, const char *label);
void snes_set_wram_write_log_hook(SnesWramWriteLogHook fn);

// address = bank << 16 | offset.
uint8_t snes_read(Snes *snes, uint32_t address);
void snes_write(Snes *snes, uint32_t address, uint8_t value);
// port = the low byte of $21xx.
uint8_t snes_readBBus(Snes *snes, uint8_t port);
void snes_writeBBus(Snes *snes, uint8_t port, uint8_t value);
// address = the 16-bit register address.
uint8_t snes_readReg(Snes *snes, uint16_t address);
void snes_writeReg(Snes *snes, uint16_t address, uint8_t value);
