#include "host/platform.h"

#include <sys/stat.h>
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

bool platform_make_directory(const char *path) {
  if (mkdir(path, 0777) == 0) return true;
  struct stat info{};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}
