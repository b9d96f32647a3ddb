/*
 * Loads a cartridge file and checks it against what the console accepts and against an expected
 * digest. rom_image_load reads the whole file into a malloc'd buffer and points rom past a copier
 * header when the length shows one. The verify and match functions hash only that rom part, free
 * the buffer, and then compare. tarvix_rom_image_refusal works on its own, asking the cart code
 * for a reason to refuse and formatting it into a per-thread text.
 */
#include "host/rom_image_verify.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console/cart.h"
#include "host/host_paths.h"
#include "platform/platform.h"
#include "host/sdl_message_box.h"
#include "base/crc32.h"
#include "base/sha256.h"
#include "base/util.h"

namespace {
constexpr size_t kCopierHeaderSize = 512;

// Each snprintf writes two hex digits and a terminator, and the next pair overwrites that
// terminator, so the last pair leaves the 64-digit string terminated at out[64].
void digest_hex(const uint8_t digest[kSha256DigestSize], char out[2 * kSha256DigestSize + 1]) {
  for (size_t i = 0; i < kSha256DigestSize; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

void sha256_of_image(const RomImage &image, uint8_t digest[kSha256DigestSize]) {
  sha256_compute(image.rom, image.size, digest);
}

void report_mismatch(const char *message) {
  std::fprintf(stderr, "[Launcher] %s\n", message);
  sdl_show_simple_message_box(kSdlMessageBoxWarning, "Wrong ROM", message);
}
}  // namespace

bool rom_image_load(const char *path, RomImage *out) {
  *out = RomImage{};
  std::FILE *file = platform_open_regular_file(path);
  if (file == nullptr) {
    std::fprintf(stderr, "[Launcher] Cannot open '%s'\n", path);
    return false;
  }
  uint64_t length = 0;
  uint8_t *data = nullptr;
  // A size that the cart code refuses stops the load before any allocation.
  bool ok = platform_regular_file_size(file, &length) && !cart_image_size_refusal(length);
  if (ok) ok = (data = static_cast<uint8_t *>(std::malloc(size_t(length)))) != nullptr;
  if (ok) ok = std::fread(data, 1, size_t(length), file) == size_t(length);
  std::fclose(file);
  if (!ok) {
    std::free(data);
    return false;
  }
  out->data = data;
  // Example: a file of 1,049,088 bytes is 512 modulo 1024, so rom starts 512 bytes in and size is
  // 1,048,576. A file of 1,048,576 bytes has no header.
  const bool header = length % 1024 == kCopierHeaderSize;
  out->rom = header ? data + kCopierHeaderSize : data;
  out->size = size_t(length) - (header ? kCopierHeaderSize : 0);
  return true;
}

bool tarvix_rom_is_readable(const char *path) { return tarvix_file_readable(path); }

const char *tarvix_rom_image_refusal(const char *path) {
  // One buffer per thread, so a call on another thread does not overwrite the text returned here.
  static thread_local char text[192];
  uint64_t file_size = 0;
  if (!RegularFileSize(path, &file_size)) {
    // Read before UnreadableFileText runs, so the error named is the one that RegularFileSize
    // left.
    const int error = platform_last_error();
    if (const char *why = UnreadableFileText(path)) return why;
    std::snprintf(text, sizeof text, "cannot be opened (%s)", platform_error_text(error));
    return text;
  }
  if (const char *refusal = cart_image_size_refusal(file_size)) return refusal;
  size_t length = 0;
  // The buffer is released with free on every return below. The read is bounded by
  // kCartMaxImageFileSize.
  const std::unique_ptr<uint8_t, decltype(&std::free)> image(ReadSmallFile(path, kCartMaxImageFileSize, &length),
                                                             &std::free);
  if (!image) {
    std::snprintf(text, sizeof text, "cannot be read (%s)", platform_error_text(platform_last_error()));
  } else if (const char *refusal = cart_image_refusal(image.get(), uint32_t(length))) {
    std::snprintf(text, sizeof text, "is no cartridge image (%s)", refusal);
  } else {
    return nullptr;
  }
  return text;
}

bool tarvix_rom_digest_known(const uint8_t *expected) {
  return expected && std::any_of(expected, expected + kSha256DigestSize, [](uint8_t byte) { return byte != 0; });
}

bool tarvix_rom_verify_sha256(const char *path, const uint8_t *expected) {
  // Without a known digest, the file is not even opened.
  if (!tarvix_rom_digest_known(expected)) return true;
  RomImage image;
  if (!rom_image_load(path, &image)) return false;
  uint8_t digest[kSha256DigestSize];
  sha256_of_image(image, digest);
  // The buffer is freed as soon as the digest exists, before either return.
  std::free(image.data);
  if (std::memcmp(digest, expected, kSha256DigestSize) == 0) return true;
  char want[65], got[65];
  digest_hex(expected, want);
  digest_hex(digest, got);
  char message[512];
  std::snprintf(message, sizeof message,
                "ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s\n\nPlease select the correct ROM file.", want, got);
  report_mismatch(message);
  return false;
}

bool tarvix_rom_verify_crc32(const char *path, uint32_t expected) {
  if (expected == 0) return true;
  RomImage image;
  if (!rom_image_load(path, &image)) return false;
  const uint32_t crc = crc32_compute(image.rom, image.size);
  std::free(image.data);
  if (crc == expected) return true;
  char message[256];
  std::snprintf(message, sizeof message,
                "ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct ROM file.",
                unsigned(expected), unsigned(crc));
  report_mismatch(message);
  return false;
}

int tarvix_rom_match_sha256(const char *path, const uint8_t (*digests)[32], size_t count) {
  RomImage image;
  // No message box here, unlike the verify functions. A failed read and no match both give -1, and
  // only the no-match case logs the digest.
  if (!rom_image_load(path, &image)) return -1;
  uint8_t digest[kSha256DigestSize];
  sha256_of_image(image, digest);
  std::free(image.data);
  for (size_t i = 0; i < count; ++i)
    if (std::memcmp(digest, digests[i], kSha256DigestSize) == 0) return int(i);
  char hex[65];
  digest_hex(digest, hex);
  std::fprintf(stderr, "[Launcher] ROM SHA-256 %s matches no known hash.\n", hex);
  return -1;
}
