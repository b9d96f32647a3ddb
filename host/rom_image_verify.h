// Loading a cartridge image for checking: whether the console would take it,
// and how its digest compares with the title's expected one.
#pragma once

#include <cstddef>
#include <cstdint>

struct RomImage {
  uint8_t *data;  // the whole file; the caller frees it with free()
  uint8_t *rom;   // the image inside data: past a 512-byte copier header when there was one
  size_t size;    // the image length without that header
};

// Reads the file; a length of 512 modulo 1024 means a copier header, which
// rom and size leave out. False, with all three fields zero, on failure.
bool rom_image_load(const char *path, RomImage *out);
bool tarvix_rom_is_readable(const char *path);
// Why the file at path is no image the console would load, for a message
// after its name and "which": what keeps it from being read, as
// UnreadableFileText says it, "cannot be opened (No such file or
// directory)", "is empty", "is larger than the largest cartridge (16 MiB)"
// or "is no cartridge image (image too small (5 bytes))". Null when the
// loader takes its header. Nothing but a regular file is opened. The text
// lasts until the next call.
const char *tarvix_rom_image_refusal(const char *path);
// A digest to compare with: not null and not all zeros, which stands for a
// digest this build does not know.
bool tarvix_rom_digest_known(const uint8_t *expected);
// True without a known digest. A mismatch is reported on standard error and
// in a "Wrong ROM" warning box.
bool tarvix_rom_verify_sha256(const char *path, const uint8_t *expected);
// True when expected is 0; otherwise as the SHA-256 check.
bool tarvix_rom_verify_crc32(const char *path, uint32_t expected);
// The index of the first digest the image matches; -1 when none or unreadable.
int tarvix_rom_match_sha256(const char *path, const uint8_t (*digests)[32], size_t count);
