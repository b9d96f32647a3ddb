// A flat 16 MiB bus for interpreter tests that logs every access, so a test
// can check where, in which order and in which width the processor went.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "runtime/interp816.h"

struct BusAccess {
  enum Kind : uint8_t { kRead, kWrite, kReadWord, kWriteWord } kind;
  uint32_t low;
  uint32_t high;  // word accesses only
  uint16_t value;
  bool high_first;  // word writes only
};

struct FreeDeleter {
  void operator()(uint8_t *memory) const { std::free(memory); }
};

struct FlatBus {
  // calloc leaves the untouched pages to the system, so a bus costs little.
  std::unique_ptr<uint8_t[], FreeDeleter> storage{static_cast<uint8_t *>(std::calloc(1u << 24, 1))};
  uint8_t *memory = storage.get();
  std::vector<BusAccess> log;

  void poke(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) memory[address++ & 0xFFFFFF] = byte;
  }
};

inline uint8_t flat_bus_read(void *ctx, uint32_t address) {
  auto *bus = static_cast<FlatBus *>(ctx);
  const uint8_t value = bus->memory[address & 0xFFFFFF];
  bus->log.push_back({BusAccess::kRead, address, 0, value, false});
  return value;
}

inline void flat_bus_write(void *ctx, uint32_t address, uint8_t value) {
  auto *bus = static_cast<FlatBus *>(ctx);
  bus->memory[address & 0xFFFFFF] = value;
  bus->log.push_back({BusAccess::kWrite, address, 0, value, false});
}

inline bool flat_bus_read_word(void *ctx, uint32_t low, uint32_t high, uint16_t *value) {
  auto *bus = static_cast<FlatBus *>(ctx);
  *value = uint16_t(bus->memory[low & 0xFFFFFF] | bus->memory[high & 0xFFFFFF] << 8);
  bus->log.push_back({BusAccess::kReadWord, low, high, *value, false});
  return true;
}

inline bool flat_bus_write_word(void *ctx, uint32_t low, uint32_t high, uint16_t value, bool high_first) {
  auto *bus = static_cast<FlatBus *>(ctx);
  bus->memory[low & 0xFFFFFF] = uint8_t(value);
  bus->memory[high & 0xFFFFFF] = uint8_t(value >> 8);
  bus->log.push_back({BusAccess::kWriteWord, low, high, value, high_first});
  return true;
}

// An instance on the bus, registers zero; with word_callbacks the owner
// serves 16-bit accesses itself.
inline Interp816 interp816_on(FlatBus &bus, bool word_callbacks = false) {
  Interp816 cpu{};
  cpu.ctx = &bus;
  cpu.read = flat_bus_read;
  cpu.write = flat_bus_write;
  if (word_callbacks) {
    cpu.read_word = flat_bus_read_word;
    cpu.write_word = flat_bus_write_word;
  }
  return cpu;
}
