// The one place that knows the operating system. Everything above it calls
// these functions; the POSIX implementation lives in platform_posix.cpp.
#pragma once

#include <cstddef>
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

// Files written so that a crash or power loss never leaves a damaged one
// under the final name.
// Flushes the stream and commits its file to the disk.
bool platform_sync_file(std::FILE *file);
// Commits the directory holding path (its entries: a rename or a new file).
bool platform_sync_directory_of(const char *path);
// Renames from over to in one step: to holds either its old or the new file.
bool platform_replace_file(const char *from, const char *to);
// Makes backup a copy of path's current content while path stays in place
// (a hard link where the file system has them, else a byte copy).
bool platform_backup_file(const char *path, const char *backup);
bool platform_file_exists(const char *path);

enum class PlatformWriteResult { kOk, kCreateFailed, kWriteFailed };
// Writes data to "path.tmp", syncs it, renames it over path and syncs the
// directory; on any failure the temporary file is removed and path is as it was.
PlatformWriteResult platform_write_file_atomic(const char *path, const void *data, size_t size);
// Creates one directory; true when it exists afterwards (also when it already did).
bool platform_make_directory(const char *path);
