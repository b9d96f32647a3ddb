#include "host/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <time.h>

uint64_t platform_perf_counter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

uint64_t platform_perf_frequency() { return 1000000000u; }

namespace {
PlatformTickMsSource s_tick_ms_source = nullptr;
}

uint64_t platform_tick_ms() {
  if (s_tick_ms_source) return s_tick_ms_source();
  return platform_perf_counter() / 1000000u;
}

void platform_set_tick_ms_source(PlatformTickMsSource source) { s_tick_ms_source = source; }

bool platform_regular_file_size(std::FILE *file, uint64_t *size) {
  struct stat info{};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
  *size = uint64_t(info.st_size);
  return true;
}

bool platform_executable_path(char *out, size_t size) {
  if (!out || size == 0) return false;
  const ssize_t length = readlink("/proc/self/exe", out, size);
  if (length <= 0 || static_cast<size_t>(length) >= size) return false;
  out[length] = '\0';
  return true;
}

bool platform_make_directory(const char *path) {
  if (mkdir(path, 0755) == 0) return true;
  struct stat info{};
  return errno == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool platform_path_exists(const char *path) {
  struct stat info{};
  return stat(path, &info) == 0;
}

bool platform_file_sync(std::FILE *file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool platform_replace_file(const char *from, const char *to) {
  if (rename(from, to) != 0) return false;
  // The rename lives in the directory: sync it so the move survives a crash.
  std::string dir(to);
  const size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return true;
}

long platform_process_id() { return static_cast<long>(getpid()); }

int64_t platform_wall_seconds() { return static_cast<int64_t>(time(nullptr)); }
