#include "host/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

bool platform_sync_file(std::FILE *file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool platform_sync_directory_of(const char *path) {
  std::string dir(path);
  const size_t slash = dir.find_last_of('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool platform_replace_file(const char *from, const char *to) { return std::rename(from, to) == 0; }

bool platform_backup_file(const char *path, const char *backup) {
  if (link(path, backup) == 0) return true;
  std::FILE *in = std::fopen(path, "rb");
  if (!in) return false;
  std::FILE *out = std::fopen(backup, "wb");
  bool ok = out != nullptr;
  char block[4096];
  size_t got;
  while (ok && (got = std::fread(block, 1, sizeof block, in)) > 0) ok = std::fwrite(block, 1, got, out) == got;
  ok = ok && !std::ferror(in) && platform_sync_file(out);
  if (out && std::fclose(out) != 0) ok = false;
  std::fclose(in);
  if (!ok) std::remove(backup);
  return ok;
}

bool platform_file_exists(const char *path) {
  struct stat info{};
  return stat(path, &info) == 0;
}

PlatformWriteResult platform_write_file_atomic(const char *path, const void *data, size_t size) {
  const std::string temp = std::string(path) + ".tmp";
  std::FILE *file = std::fopen(temp.c_str(), "wb");
  if (!file) return PlatformWriteResult::kCreateFailed;
  bool ok = (size == 0 || std::fwrite(data, 1, size, file) == size) && platform_sync_file(file);
  if (std::fclose(file) != 0) ok = false;
  if (ok) ok = platform_replace_file(temp.c_str(), path);
  if (!ok) {
    std::remove(temp.c_str());
    return PlatformWriteResult::kWriteFailed;
  }
  platform_sync_directory_of(path);
  return PlatformWriteResult::kOk;
}

bool platform_make_directory(const char *path) {
  if (mkdir(path, 0777) == 0) return true;
  struct stat info{};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}
