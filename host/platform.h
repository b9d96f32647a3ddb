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
// Creates one directory; true when it exists afterwards (also when it already did).
bool platform_make_directory(const char *path);

// The executable's absolute path (from /proc/self/exe). False when it cannot
// be had or does not fit in size bytes with its NUL.
bool platform_exe_path(char *out, size_t size);
// Tests place the executable elsewhere; null restores the real path.
void platform_set_exe_path_override(const char *path);

// The absolute form of a path, worked out lexically from the current
// directory: "." and ".." are folded and repeated separators merged, but no
// link is followed and the path need not exist. False for an empty path or a
// result that does not fit.
bool platform_absolute_path(const char *path, char *out, size_t size);
// The current working directory; false when unknown or too long.
bool platform_current_dir(char *out, size_t size);
bool platform_change_dir(const char *path);

// Replaces the file at path with the bytes: written to a temporary file beside
// it, flushed to disk and closed, each step checked, then renamed over it. On
// any failure the old file is left as it was and false comes back, with
// *create_failed telling whether the temporary file could not even be made.
bool platform_write_file_replacing(const char *path, const void *bytes, size_t size, bool *create_failed = nullptr);

// Whether a dialog or message box may be shown, and so block: false without a
// display, under SDL's dummy or offscreen video driver, and in CI when
// standard input is not a terminal.
bool platform_dialogs_possible();

// Runs a program found on PATH with the argument array (never through a
// shell), capturing what it writes on standard output. True when it ran and
// exited with status 0.
bool platform_run_capture(const char *const *argv, char *out, size_t size);

// One entry of a file chooser's filter list: a label and patterns such as
// "*.sfc" separated by blanks.
struct PlatformFileFilter {
  const char *label;
  const char *patterns;
};
// A file chooser for one existing file, through zenity or kdialog when one is
// installed and dialogs are possible. The chosen path goes to out (empty
// first); false when cancelled, unavailable or the path does not fit.
bool platform_open_file_dialog(const char *title, const PlatformFileFilter *filters, size_t filter_count, char *out,
                               size_t size);
