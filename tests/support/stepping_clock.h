// A watchdog clock that moves one second forward at every reading, so a
// routine that never returns trips the watchdog without a test waiting.
#pragma once

#include <cstdint>

inline int64_t s_fake_ms = 0;
inline int64_t stepping_clock() {
  const int64_t now = s_fake_ms;
  s_fake_ms += 1000;
  return now;
}
