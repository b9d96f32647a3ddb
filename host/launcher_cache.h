// rom.cfg: the path of the image that loaded last time, one line beside the
// executable.
#pragma once

#include <cstddef>
#include <string>

// Where rom.cfg is: beside the executable, else in the working directory.
std::string tarvix_rom_cache_path();
// The first line without its line ending; false (out empty) when the file is
// missing, or the line is empty, holds a NUL byte or does not fit.
bool tarvix_rom_cache_read(char *out, size_t size);
// Replaces rom.cfg with the path; nothing for an empty path. A failed write
// says why on standard error.
bool tarvix_rom_cache_write(const char *path);
