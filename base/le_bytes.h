// Little-endian fields in byte buffers (save-state headers, envelopes and the
// rollback residue): the formats fix the byte order, the host shares it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "stored formats are little-endian byte copies");

template <typename T>
inline void le_put(uint8_t *p, T value) {
  std::memcpy(p, &value, sizeof value);
}

template <typename T>
inline T le_get(const uint8_t *p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}
