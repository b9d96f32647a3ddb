#include "host/launcher_cache.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_paths.h"
#include "platform/platform.h"

namespace {
std::string cache_path() {
  char path[kHostPathSize];
  return tarvix_exe_dir_path("rom.cfg", path, sizeof path) ? path : "rom.cfg";
}
}  // namespace

bool tarvix_rom_cache_read(char *out, size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = 0;
  std::FILE *file = std::fopen(cache_path().c_str(), "rb");
  if (file == nullptr) return false;
  if (std::fgets(out, int(size), file) == nullptr) out[0] = 0;
  std::fclose(file);
  size_t length = std::strcspn(out, "\n");
  while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == '\n')) --length;
  out[length] = 0;
  return length > 0;
}

bool tarvix_rom_cache_write(const char *path) {
  if (path == nullptr || *path == 0) return false;
  const std::string line = std::string(path) + "\n";
  return platform_write_file_replacing(cache_path().c_str(), line.data(), line.size());
}
