// The one place that knows the operating system. Everything above it calls
// these functions; the POSIX implementation lives in platform_posix.cpp.
#pragma once

#include <cstdint>

// A monotonic tick counter and its rate, for measuring intervals.
uint64_t platform_perf_counter();
uint64_t platform_perf_frequency();
