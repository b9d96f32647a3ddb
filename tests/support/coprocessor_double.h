// Recording double of the five cartridge chips' operation sets. A program
// that links it gets these definitions in place of the real models, so the
// cartridge's routing, sync, reset, save and interrupt orders can be checked
// for every board type. Each call is recorded as one line of text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChipDouble {
  std::vector<std::string> calls;
  // What the chips answer.
  bool create_fails = false;
  bool cx4_owns_bus = false;
  uint8_t cx4_irq = 0;
  uint8_t sa1_irq = 0;
  uint8_t superfx_irq = 0;  // copied into the SuperFX record's IRQ byte
  uint8_t *cx4_ram = nullptr;       // cx4_ram_ptr's answer
  uint8_t *sa1_memory = nullptr;    // sa1_cpu_memory_ptr's answer
  bool sdd1_stream_answers = false;  // sdd1_cpu_read's answer
  uint32_t sdd1_offset = 0xFFFFFFFFu;  // both offset queries' answer
  // Every chip read returns this byte, except that with serve_rom the
  // SuperFX's ROM reads and the SA-1's reads from $8000 up give the ROM the
  // chip was created over (low-mapped), so a program can run from it.
  uint8_t read_value = 0xC5;
  bool serve_rom = false;
  const uint8_t *rom = nullptr;
  uint32_t rom_size = 0;
  // Bytes each chip's saveload transfers (a fill on save, read back on load).
  uint8_t block_fill = 0;
  std::vector<uint8_t> loaded_blocks;
};

extern ChipDouble g_chip_double;

void chip_double_reset();
