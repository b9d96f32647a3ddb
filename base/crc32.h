// CRC-32 of IEEE 802.3 (reflected polynomial $EDB88320): save-state
// envelopes, ROM patch checks, work-RAM checksums and frame fingerprints.
#pragma once

#include <cstddef>
#include <cstdint>

// Register starts at $FFFFFFFF and is inverted at the end; empty input gives 0.
uint32_t crc32_compute(const void *data, size_t length);

// Folds bytes into a running register with neither the initial value nor the
// final inversion, so a checksum can be built from pieces.
uint32_t crc32_update(uint32_t crc, const void *data, size_t length);
