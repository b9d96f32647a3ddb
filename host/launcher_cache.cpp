/*
 * Reads and writes rom.cfg, a one-line file beside the executable (or in the working directory
 * when that path cannot be formed) naming the image last loaded. Reading accepts only a first line
 * that fits out whole. Writing replaces the file but leaves alone one that exists and cannot be
 * read.
 */
#include "host/launcher_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/host_paths.h"
#include "platform/platform.h"
#include "base/util.h"

std::string tarvix_rom_cache_path() {
  char path[kHostPathSize];
  return tarvix_exe_dir_path("rom.cfg", path, sizeof path) ? path : "rom.cfg";
}

// out is emptied first, so on false it holds an empty string.
bool tarvix_rom_cache_read(char *out, size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = 0;
  const std::string path = tarvix_rom_cache_path();
  size_t length = 0;
  // The buffer is freed on every return.
  const std::unique_ptr<char, decltype(&std::free)> text(reinterpret_cast<char *>(ReadWholeFile(path.c_str(), &length)),
                                                         &std::free);
  if (!text) {
    if (const char *why = UnreadableFileText(path.c_str()))
      std::fprintf(stderr, "[Launcher] %s %s: it is left as it is, and the image it names is not used\n", path.c_str(),
                   why);
    return false;
  }
  TextLines lines = TextLinesOver(text.get(), length, path.c_str());
  const char *line = NextTextLine(&lines);
  // The path must be the file's first line.
  if (line == nullptr || lines.number != 1) return false;
  const size_t line_length = std::strlen(line);
  // A path cut to fit would name another file.
  if (line_length == 0 || line_length >= size) return false;
  std::memcpy(out, line, line_length);
  out[line_length] = 0;
  return true;
}

bool tarvix_rom_cache_write(const char *path) {
  if (path == nullptr || *path == 0) return false;
  // The newline ends the single line tarvix_rom_cache_read takes back.
  const std::string line = std::string(path) + "\n";
  const std::string cache = tarvix_rom_cache_path();
  // A file there that cannot be read may name what its owner wants kept.
  if (const char *why = UnreadableFileText(cache.c_str())) {
    std::fprintf(stderr, "Warning: unable to write %s: it %s\n", cache.c_str(), why);
    return false;
  }
  // The file is replaced whole with the one line.
  if (platform_write_file_replacing(cache.c_str(), line.data(), line.size())) return true;
  std::fprintf(stderr, "Warning: unable to write %s: %s\n", cache.c_str(),
               FileFailureText(cache.c_str(), platform_last_error()));
  return false;
}
