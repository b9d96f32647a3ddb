// The BPS patch encoding, shared by the patch appliers: variable-length
// numbers, actions and the signed offsets that move a copy cursor. Each
// applier keeps its own checks of what the actions may touch.
#pragma once

#include <cstdint>

enum class BpsCommand : uint8_t { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2, kTargetCopy = 3 };

struct BpsAction {
  BpsCommand command;
  uint64_t length;  // at least 1
};

struct BpsReader {
  // Nine bytes already reach 2^63; a longer number is no size or offset.
  static constexpr int kMaxNumberBytes = 9;

  const uint8_t *at;
  const uint8_t *end;

  // 7 bits a byte, low first, the last byte flagged by bit 7; every byte
  // after the first also adds its place value, so no value has two forms.
  bool number(uint64_t *value) {
    uint64_t result = 0, place = 1;
    for (int i = 0; i < kMaxNumberBytes && at < end; ++i) {
      const uint8_t b = *at++;
      result += (b & 0x7F) * place;
      if (b & 0x80) {
        *value = result;
        return true;
      }
      place <<= 7;
      result += place;
    }
    return false;
  }

  bool action(BpsAction *action) {
    uint64_t encoded = 0;
    if (!number(&encoded)) return false;
    *action = {BpsCommand(encoded & 3), (encoded >> 2) + 1};
    return true;
  }

  // Moves a cursor in [0, limit] by the next signed offset (bit 0 the sign);
  // false, with the cursor unmoved, when the offset is unreadable or would
  // take the cursor out of that range. Checked as differences, never as sums
  // that could wrap.
  bool move_cursor(uint64_t *cursor, uint64_t limit) {
    uint64_t encoded = 0;
    if (!number(&encoded) || *cursor > limit) return false;
    const uint64_t magnitude = encoded >> 1;
    if (encoded & 1) {
      if (magnitude > *cursor) return false;
      *cursor -= magnitude;
    } else {
      if (magnitude > limit - *cursor) return false;
      *cursor += magnitude;
    }
    return true;
  }
};
