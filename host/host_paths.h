// Where the program lives and where it keeps its files: absolute paths, the
// executable's own path and directory, and the working-directory anchor that
// decides where configuration, saves and reports go.
#pragma once

#include <cstddef>
#include <string>

// Paths the host builds fit in this many bytes with their NUL.
constexpr size_t kHostPathSize = 1024;

// The absolute form of path (worked out lexically; the path need not exist).
// False for a null or empty path or output, or a result that does not fit.
bool tarvix_abspath(const char *path, char *out, size_t size);
// path made absolute against the working directory of now, or path itself
// when that fails; empty for a null or empty path.
std::string tarvix_abspath_or_given(const char *path);
// The executable's absolute path; true when it is not empty and fits.
bool tarvix_exe_path(char *out, size_t size);
// The executable's file name without directory and without a final ".exe"
// (any case, only when the name is longer than four characters).
bool tarvix_exe_basename(char *out, size_t size);
// The executable's directory with its final separator, followed by name.
bool tarvix_exe_dir_path(const char *name, char *out, size_t size);
// A regular file that opens for reading (a FIFO is never waited on).
bool tarvix_file_readable(const char *path);
// Makes the executable's directory the working directory when it is
// writable; false, leaving the working directory, otherwise.
bool tarvix_anchor_to_exe_dir();

// Whether start-up writes a settings file's defaults at path: nothing is
// there, or a regular file that reads as empty (a start on a full disk left
// it; it holds no settings to lose). Anything else, a file that cannot be
// read or a link that leads nowhere included, is kept as it is.
bool tarvix_settings_file_wanted(const char *path);

// Start-up's working directory and config.ini (used when no --config is
// given): anchors, else looks for config.ini in the working directory and two
// parents; writes default_text as config.ini, whole or not at all, where
// tarvix_settings_file_wanted; breadcrumbs the outcome. Nothing here stops
// the program.
void tarvix_setup_config_dir(const char *argv0, const char *default_text);
