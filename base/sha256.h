// SHA-256 of FIPS 180-4: identifies cartridge images and program modules.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kSha256DigestSize = 32;

// Writes the 32-byte digest of the bytes to out.
void sha256_compute(const void *data, size_t length, uint8_t out[kSha256DigestSize]);
