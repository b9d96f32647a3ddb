// CRC-32 of IEEE 802.3 computed bit by bit, straight from its definition, as
// an independent reference for the checksums the program writes.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint32_t bitwise_crc32(const uint8_t *data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320u : 0);
  }
  return ~crc;
}
