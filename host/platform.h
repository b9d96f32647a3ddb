// The one place that knows the operating system. Everything above it calls
// these functions; the POSIX implementation lives in platform_posix.cpp.
#pragma once

#include <cstdint>
#include <cstdio>

// A monotonic tick counter and its rate, for measuring intervals.
uint64_t platform_perf_counter();
uint64_t platform_perf_frequency();

// The size of an open regular file in bytes; false for anything else (a
// directory, a pipe, a device) or when the size cannot be read.
bool platform_regular_file_size(std::FILE *file, uint64_t *size);

// Milliseconds of a monotonic clock (the sound pacing's wall-clock credit).
uint64_t platform_tick_ms();
// Tests drive the millisecond clock themselves; null restores the system clock.
using PlatformTickMsSource = uint64_t (*)();
void platform_set_tick_ms_source(PlatformTickMsSource source);

// Creates one directory; true when it exists afterwards (also when it already did).
bool platform_make_directory(const char *path);
