// Files a player may hand the program in place of a cartridge image, each
// large enough to pass the size check: only the header search can tell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace not_a_cartridge {

inline std::string text(size_t size) {
  const std::string line = "Orlandine walkthrough, stage 1: jump the first gap, then hold right.\n";
  std::string bytes;
  while (bytes.size() < size) bytes += line;
  bytes.resize(size);
  return bytes;
}

// Bytes of a fixed seed, the same on every machine.
inline std::string random_bytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, 0);
  for (char &byte : bytes) byte = char(generator() & 0xFF);
  return bytes;
}

// A zip archive's frame around compressed (random-looking) data: the local
// file header, the central directory entry and the end record.
inline std::string zip_like(size_t size) {
  std::string bytes = random_bytes(size, 58);
  bytes.replace(0, 30, std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + std::string(20, '\x01'));
  bytes.replace(30, 9, "cart.sfc\n");
  bytes.replace(size - 22 - 46, 4, "PK\x01\x02");
  bytes.replace(size - 22, 22, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  return bytes;
}

}  // namespace not_a_cartridge
