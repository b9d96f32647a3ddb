// Finding the cartridge image at start-up: the command line, rom.cfg, then a
// file chooser, each candidate checked against the title's expected digest.
#pragma once

#include <cstddef>
#include <cstdint>

// The first argument after argv[0] that is not empty and does not start with
// "-" is used even when its digest differs (after a warning); a remembered or
// picked file must match. A remembered path that leads to no image the
// console would load is dropped in one line naming rom.cfg, before the
// chooser opens (the line says how to give the image when no chooser can
// open). The accepted path goes to out; the caller writes it
// to rom.cfg (tarvix_rom_cache_write) once the image loaded, so that rom.cfg
// never names a file that does not. False when the chooser was cancelled.
// expected may be null (no check).
bool tarvix_launcher_resolve_rom_sha256(int argc, char **argv, char *out, size_t size, const uint8_t *expected);
// The same with a CRC-32 check (0: no check).
bool tarvix_launcher_resolve_rom(int argc, char **argv, char *out, size_t size, uint32_t expected_crc);
// Accepts any readable image, warning when it matches none of the digests.
bool tarvix_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *out, size_t size,
                                              const uint8_t (*digests)[32], size_t count);

// The expected identity from the title's texts: true only when the SHA-256
// text is exactly 64 and the CRC-32 text exactly 8 hexadecimal digits.
bool tarvix_parse_rom_identity(const char *sha256_hex, const char *crc32_hex, uint8_t sha256[32], uint32_t *crc32);

// Start-up's image step. The candidate is cli_rom when given, else
// rom_file_name beside the executable, else in the working directory, when
// it opens. Without a known digest no image is compared and one line says
// so, for a path that names a file. Returns 0 with the path in out, or 1
// (the exit code) after the usage and the ownership line.
int tarvix_launcher_startup(const char *program, const char *cli_rom, const char *rom_file_name,
                            const uint8_t *expected_sha256, const char *display_name, char *out, size_t size);
