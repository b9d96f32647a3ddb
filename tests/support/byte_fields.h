// Little-endian fields of a file's bytes held in a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline uint16_t le16(const std::string &b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

inline uint32_t le32(const std::string &b, size_t at) { return le16(b, at) | uint32_t(le16(b, at + 2)) << 16; }
