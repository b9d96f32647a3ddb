/*
 * CRC-32 by table: each of the 256 entries is one byte's remainder after eight reflected shift
 * steps, so crc32_update folds a whole byte per lookup, and crc32_compute adds the all-ones start
 * and the final inversion.
 */
#include "base/crc32.h"

#include <array>

namespace {

// Built at compile time, so no caller ever races on first use.
constexpr std::array<uint32_t, 256> kCrc32Table = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t r = n;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    table[n] = r;
  }
  return table;
}();

}  // namespace

uint32_t crc32_update(uint32_t crc, const void *data, size_t length) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kCrc32Table[(crc ^ bytes[i]) & 0xFF];
  return crc;
}

uint32_t crc32_compute(const void *data, size_t length) { return ~crc32_update(0xFFFFFFFFu, data, length); }
