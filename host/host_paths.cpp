/*
 * Finds and settles the directories the program works in. Path queries ask the platform layer for
 * absolute paths and for the executable's path, name and directory, and fits copies each result
 * out, refusing any result that would not fit with its NUL. Start-up setup tries
 * tarvix_anchor_to_exe_dir first, and only when that declines does it search upward for an
 * existing config.ini. Only after the working directory is settled does it decide whether to write
 * defaults, so a written file lands where the program then reads it. The working directory is the
 * state every step reads or changes.
 */
#include "host/host_paths.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host_contract.h"
#include "platform/platform.h"
#include "base/util.h"

namespace {
// Both slash kinds count, so paths written either way split at the same places.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// Length of the directory part of path with its final separator; 0 when none.
size_t directory_length(const char *path) {
  size_t length = 0;
  // Example: "/opt/game/run" has its last separator at index 9, giving 10 ("/opt/game/"); "run"
  // alone gives 0.
  for (size_t i = 0; path[i]; ++i)
    if (is_separator(path[i])) length = i + 1;
  return length;
}

bool fits(const std::string &text, char *out, size_t size) {
  // A 9-character text needs size 10 for its NUL; with size 9 it fails and out is left untouched.
  if (out == nullptr || size == 0 || text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

bool exe_dir(std::string *dir) {
  char exe[kHostPathSize];
  if (!tarvix_exe_path(exe, sizeof exe)) return false;
  const size_t length = directory_length(exe);
  // A bare file name has no directory part and counts as failure rather than an empty directory.
  if (length == 0) return false;
  *dir = std::string(exe, length);
  return true;
}

// Whole or not at all: a full disk leaves no empty config.ini behind.
bool write_text_file(const char *path, const char *text) {
  return platform_write_file_replacing(path, text, std::strlen(text));
}

// The current directory and its parent and grandparent, which may already
// hold a config.ini when the executable's directory is refused.
bool find_config_upwards() {
  char cwd[kHostPathSize];
  if (!platform_current_dir(cwd, sizeof cwd)) return false;
  std::string dir = cwd;
  for (int level = 0; level < 3; ++level) {
    // At the root the candidate is "/config.ini", not "//config.ini".
    const std::string candidate = (dir == "/" ? std::string() : dir) + "/config.ini";
    if (tarvix_file_readable(candidate.c_str())) {
      // Level 0 is the working directory itself; only a parent found higher up needs the change of
      // directory, whose result is not checked.
      if (level > 0) {
        std::printf("Found config.ini in %s\n", dir.c_str());
        platform_change_dir(dir.c_str());
      }
      return true;
    }
    const size_t slash = dir.find_last_of('/');
    // "/home/u" becomes "/home" (slash at 5), "/home" becomes "/" (slash at 0), and "/" stays "/",
    // so a short path may test the root more than once.
    dir = slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
  }
  return false;
}
}  // namespace

bool tarvix_file_readable(const char *path) {
  std::FILE *file = platform_open_regular_file(path);
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

bool tarvix_abspath(const char *path, char *out, size_t size) {
  if (path == nullptr || *path == 0 || out == nullptr || size == 0) return false;
  char full[kHostPathSize];
  if (!platform_absolute_path(path, full, sizeof full)) return false;
  return fits(full, out, size);
}

std::string tarvix_abspath_or_given(const char *path) {
  if (!path || !*path) return "";
  char full[kHostPathSize];
  return tarvix_abspath(path, full, sizeof full) ? full : path;
}

bool tarvix_exe_path(char *out, size_t size) {
  char exe[kHostPathSize];
  // An empty path from the platform is treated like a failed query.
  if (!platform_exe_path(exe, sizeof exe) || exe[0] == 0) return false;
  return fits(exe, out, size);
}

bool tarvix_exe_basename(char *out, size_t size) {
  char exe[kHostPathSize];
  if (!tarvix_exe_path(exe, sizeof exe)) return false;
  // Skipping the directory part of a path that ends in a separator leaves an empty name, which is
  // refused below.
  std::string name = exe + directory_length(exe);
  if (name.empty()) return false;
  // "game.EXE" becomes "game"; a name that is exactly ".exe" is kept, because the test needs more
  // than four characters.
  if (name.size() > 4 && StringEqualsNoCase(name.c_str() + name.size() - 4, ".exe")) name.resize(name.size() - 4);
  return fits(name, out, size);
}

bool tarvix_exe_dir_path(const char *name, char *out, size_t size) {
  std::string dir;
  if (!exe_dir(&dir)) return false;
  // A null name yields just the directory with its trailing separator.
  return fits(dir + (name ? name : ""), out, size);
}

bool tarvix_anchor_to_exe_dir() {
  std::string dir;
  if (!exe_dir(&dir)) return false;
  // A directory that is "." or begins with "./" is declined, and the working directory is left as
  // it is.
  if (dir[0] == '.' && (dir.size() == 1 || is_separator(dir[1]))) return false;
  const std::string probe = dir + ".tarvix_write_probe";
  // Writability is tested by actually creating a file; a probe path too long for kHostPathSize
  // skips the attempt and counts as not writable.
  std::FILE *file = probe.size() < kHostPathSize ? std::fopen(probe.c_str(), "wb") : nullptr;
  if (file == nullptr) {
    std::fprintf(stderr,
                 "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current "
                 "directory.\n",
                 dir.c_str());
    return false;
  }
  std::fclose(file);
  // The probe is removed at once so that it never stays beside the executable.
  std::remove(probe.c_str());
  if (!platform_change_dir(dir.c_str())) {
    std::fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir.c_str());
    return false;
  }
  std::fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir.c_str());
  return true;
}

namespace {
// In the working directory, else beside argv[0] (never over settings
// there), from where the program then runs; one line with the system's
// reason when neither takes it.
void write_default_config(const char *argv0, const char *text) {
  // The relative name means the working directory that anchoring or the upward search has just
  // settled.
  if (write_text_file("config.ini", text)) {
    std::printf("[config.ini] Generated config.ini in the anchored directory\n");
    return;
  }
  std::string failed = "config.ini";
  // The error is saved now because later calls may replace it; the final message names the
  // working-directory file unless the second place was tried.
  int error = platform_last_error();
  const size_t length = argv0 ? directory_length(argv0) : 0;
  // Example: argv0 "/usr/games/tv" gives length 11 and dir "/usr/games"; argv0 "/tv" gives an
  // empty dir, so the path is "/config.ini" and the change is to "/".
  if (length > 0 && length < 1012) {
    const std::string dir(argv0, length - 1);
    const std::string path = dir + "/config.ini";
    // Settings already beside argv[0] are never overwritten; only a missing or empty file is
    // replaced there.
    if (tarvix_settings_file_wanted(path.c_str())) {
      if (write_text_file(path.c_str(), text)) {
        std::printf("[config.ini] Generated %s\n", path.c_str());
        // The program moves to where it wrote the file so that later reads of config.ini find it.
        if (!platform_change_dir(dir.empty() ? "/" : dir.c_str()))
          std::fprintf(stderr, "Warning: could not chdir to %s\n", dir.c_str());
        return;
      }
      failed = path;
      error = platform_last_error();
    }
  }
  std::fprintf(stderr, "Warning: could not write default config.ini to %s: %s\n", failed.c_str(),
               FileFailureText(failed.c_str(), error));
}
}  // namespace

bool tarvix_settings_file_wanted(const char *path) {
  uint64_t size = 0;
  // A regular file is wanted only when it is empty; for anything else, only a name that does not
  // exist at all is wanted.
  if (RegularFileSize(path, &size)) return size == 0;
  return !platform_name_exists(path);
}

void tarvix_setup_config_dir(const char *argv0, const char *default_text) {
  // Anchoring takes precedence; the upward search runs only when it declines.
  const bool anchored = tarvix_anchor_to_exe_dir();
  if (!anchored) find_config_upwards();
  // One that is there but cannot be read (a FIFO, another user's file) still
  // holds the player's settings; reading it says why they are not used.
  if (tarvix_settings_file_wanted("config.ini")) write_default_config(argv0, default_text);
  // The breadcrumb records the resulting directory whether or not a file was written.
  char cwd[kHostPathSize];
  host_report_breadcrumb("config dir anchored: %s (exe-dir anchor: %s)",
                         platform_current_dir(cwd, sizeof cwd) ? cwd : "(unknown)", anchored ? "ok" : "declined");
}
