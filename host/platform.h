// The one place that knows the operating system. Everything above it calls
// these functions; the POSIX implementation lives in platform_posix.cpp.
#pragma once

#include <cstdint>
#include <cstddef>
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

// The running executable's full path (the module file name); false when it
// cannot be found or does not fit.
bool platform_executable_path(char *out, size_t size);
// Creates one directory; true when it exists afterwards (also when it already did).
bool platform_make_directory(const char *path);
// True when path names an existing file or directory.
bool platform_path_exists(const char *path);
// Pushes a written file's data to the disk; false on a write or sync error.
bool platform_file_sync(std::FILE *file);
// Moves from onto to, replacing it, and makes the move itself durable; on
// failure to is left as it was.
bool platform_replace_file(const char *from, const char *to);
// The id of this process.
long platform_process_id();
// Whole seconds of the wall clock since 1970.
int64_t platform_wall_seconds();
