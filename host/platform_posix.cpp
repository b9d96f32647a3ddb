#include "host/platform.h"

#include <time.h>

uint64_t platform_perf_counter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

uint64_t platform_perf_frequency() { return 1000000000u; }
