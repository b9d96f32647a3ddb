// The identity envelope around a save state: a magic, the payload length, the
// title's identity string and a CRC-32 over everything before it, so a state
// is only ever loaded into the title (and build) that wrote it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kSnapshotGuardHeaderSize = 48;
inline constexpr size_t kSnapshotGuardOverhead = kSnapshotGuardHeaderSize + 4;
inline constexpr uint8_t kSnapshotGuardMagic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 0x01};

// An identity of 1 to 31 characters.
bool snes_snapshot_guard_identity_valid(const char *id);
// Wraps the payload_length bytes at buffer + 48 in place; the envelope's total
// size (payload_length + 52), with a null buffer the size it would take, 0 when
// the identity is not valid or the buffer too small.
size_t snes_snapshot_guard_finish(uint8_t *buffer, size_t capacity, size_t payload_length, const char *id);
// 1 with the payload when data is an intact envelope of identity id, or when
// data carries no envelope and none is required (id null); else 0.
int snes_snapshot_guard_open(const uint8_t *data, size_t size, const char *id, const uint8_t **payload,
                             size_t *payload_size);
// data begins with the envelope's magic.
bool snes_snapshot_guard_present(const uint8_t *data, size_t size);
