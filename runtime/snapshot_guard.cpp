/*
 * Wraps a state in a 52-byte envelope and checks it on load. The 48-byte header holds the magic, a
 * little-endian 64-bit payload length at offset 8, and the identity zero-padded to 32 bytes at
 * offset 16. A little-endian CRC-32 of header and payload follows the payload. Opening checks each
 * field and hands back the payload in place.
 */
#include "runtime/snapshot_guard.h"

#include <cstring>

#include "base/crc32.h"
#include "base/le_bytes.h"

namespace {

constexpr size_t kIdentityField = 32;

}  // namespace

bool snes_snapshot_guard_identity_valid(const char *id) {
  if (!id) return false;
  const size_t length = strnlen(id, kIdentityField);
  // At most 31 characters leaves at least one zero byte in the 32-byte field.
  return length >= 1 && length < kIdentityField;
}

bool snes_snapshot_guard_present(const uint8_t *data, size_t size) {
  return data && size >= sizeof kSnapshotGuardMagic && std::memcmp(data, kSnapshotGuardMagic, sizeof kSnapshotGuardMagic) == 0;
}

size_t snes_snapshot_guard_finish(uint8_t *buffer, size_t capacity, size_t payload_length, const char *id) {
  if (!snes_snapshot_guard_identity_valid(id) || payload_length > SIZE_MAX - kSnapshotGuardOverhead) return 0;
  const size_t total = payload_length + kSnapshotGuardOverhead;
  // A null buffer asks only for the size: a 100-byte payload needs 152 bytes, with the CRC at 148
  // covering bytes 0-147.
  if (!buffer) return total;
  if (capacity < total) return 0;
  std::memcpy(buffer, kSnapshotGuardMagic, sizeof kSnapshotGuardMagic);
  le_put<uint64_t>(buffer + 8, payload_length);
  std::memset(buffer + 16, 0, kIdentityField);
  std::memcpy(buffer + 16, id, std::strlen(id));
  le_put<uint32_t>(buffer + kSnapshotGuardHeaderSize + payload_length,
                   crc32_compute(buffer, kSnapshotGuardHeaderSize + payload_length));
  return total;
}

int snes_snapshot_guard_open(const uint8_t *data, size_t size, const char *id, const uint8_t **payload,
                             size_t *payload_size) {
  if (!data || !payload || !payload_size) return 0;
  if (!snes_snapshot_guard_present(data, size)) {
    // Unwrapped data is refused whenever an identity is required.
    if (id) return 0;
    *payload = data;
    *payload_size = size;
    return 1;
  }
  if (!snes_snapshot_guard_identity_valid(id) || size < kSnapshotGuardOverhead) return 0;
  if (le_get<uint64_t>(data + 8) != size - kSnapshotGuardOverhead) return 0;
  char expected[kIdentityField] = {};
  std::memcpy(expected, id, std::strlen(id));
  // Padding the expected identity with zeros makes a stored identity that merely begins with id
  // fail.
  if (std::memcmp(data + 16, expected, kIdentityField) != 0) return 0;
  if (crc32_compute(data, size - 4) != le_get<uint32_t>(data + size - 4)) return 0;
  *payload = data + kSnapshotGuardHeaderSize;
  *payload_size = size - kSnapshotGuardOverhead;
  return 1;
}
