// The HG51B's data ROM: built from closed forms at every load, then checked
// against the player's own dump when one is found. No file is needed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coprocessors/cx4_internal.h"
#include "base/util.h"
#include "platform/platform.h"

namespace {

// Each entry is stored as 3 little-endian bytes.
constexpr uint32_t kFileSize = kCx4DataRomEntries * 3;
// Longer image paths are skipped instead of being used to build the neighbouring file name.
constexpr size_t kMaxImagePathLength = 1007;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwo24 = 16777216.0;
constexpr double kAsinScale = 5340353.715440872;  // 2^24 / pi
// These paths are relative to the working directory and are tried in this order.
constexpr const char *kWorkingDirNames[] = {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"};

// Largest j with j * j <= n.
uint64_t integerSqrt(uint64_t n) {
  // The double estimate can be off by one for large n, so the two loops correct it in either
  // direction.
  uint64_t j = uint64_t(std::sqrt(double(n)));
  while (j * j > n) --j;
  while ((j + 1) * (j + 1) <= n) ++j;
  return j;
}

// Negative values wrap to 24-bit two's complement. For example, floor(-0.5) gives 0xFFFFFF.
uint32_t floorTo24(double value) { return uint32_t(int64_t(std::floor(value))) & kCx4Mask24; }

// x from 0 to 127 covers the range from 0 up to, but not including, pi/2.
double angle(uint32_t x) { return (double(x) * kPi) * (1.0 / 256); }

}  // namespace

void cx4_synthesize_data_rom(Cx4 *cx4) {
  if (!cx4) return;
  uint32_t *rom = cx4->dataRom;
  rom[0] = kCx4Mask24;
  // Entry 0 is all ones; the others hold 2^23 / x. For example, x = 2 gives 0x400000.
  for (uint32_t x = 1; x < 256; ++x) rom[x] = 0x800000 / x;
  // Entry 256 + k holds floor(sqrt(k) * 2^20).
  for (uint32_t k = 0; k < 256; ++k) rom[256 + k] = uint32_t(integerSqrt(uint64_t(k) << 40)) & kCx4Mask24;
  for (uint32_t x = 0; x < 128; ++x) {
    rom[512 + x] = floorTo24(std::sin(angle(x)) * kTwo24);
    rom[640 + x] = floorTo24(std::asin(double(x) * (1.0 / 128)) * kAsinScale);
    rom[768 + x] = floorTo24(std::tan(angle(x)) * 65536);
    const double cosine = std::floor(std::cos(angle(x)) * kTwo24);
    // cos(0) * 2^24 does not fit in 24 bits, so that entry is clamped to 0xFFFFFF.
    rom[896 + x] = cosine > double(kCx4Mask24) ? kCx4Mask24 : floorTo24(cosine);
  }
  // Entries 832 and 960 are set after the loop, replacing their computed values.
  rom[832] = 0x010000;
  rom[960] = 0xB504F3;
  cx4->dataRomReady = 1;
}

int cx4_verify_against_file(Cx4 *cx4, const char *path) {
  if (!cx4 || !path) return 0;
  // Only a regular file is read: a FIFO would stall the cartridge load.
  std::FILE *file = platform_open_regular_file(path);
  if (!file) {
    if (const char *kind = NonRegularFileKind(path))
      std::fprintf(stderr, "[cx4] %s is %s, not a regular file \u2014 ignoring\n", path, kind);
    return 0;
  }
  uint8_t bytes[kFileSize];
  const size_t count = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  // A short read or a short file is rejected, so a partial table never replaces the built one.
  if (count != kFileSize) {
    std::fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 \u2014 ignoring\n", path, unsigned(count));
    return 0;
  }
  uint32_t fromFile[kCx4DataRomEntries];
  uint32_t differing = 0, first = 0;
  for (uint32_t i = 0; i < kCx4DataRomEntries; ++i) {
    fromFile[i] = uint32_t(bytes[3 * i]) | uint32_t(bytes[3 * i + 1]) << 8 | uint32_t(bytes[3 * i + 2]) << 16;
    // The post-increment test records the index of only the first differing entry.
    if (fromFile[i] != cx4->dataRom[i] && differing++ == 0) first = i;
  }
  if (differing == 0) {
    std::fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
    return 1;
  }
  std::fprintf(stderr,
               "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] %u of 1024 synthesized entries differ from %s (first at "
               "%u:\n[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n[cx4] This means the "
               "closed-form model is wrong on this platform's\n[cx4] libm \u2014 please report it; see "
               "tests/test_cx4_datarom.\n\n",
               differing, path, first, cx4->dataRom[first], fromFile[first]);
  // When the two differ, the file's table replaces the built one, and it still counts as used.
  std::memcpy(cx4->dataRom, fromFile, sizeof fromFile);
  return 1;
}

int cx4_load_firmware(Cx4 *cx4, const char *imagePath) {
  if (!cx4) return 0;
  cx4_synthesize_data_rom(cx4);
  const char *fromEnvironment = std::getenv("TARVIX_CX4_ROM");
  // An empty variable is ignored. The first file that can be used ends the search.
  if (fromEnvironment && fromEnvironment[0] && cx4_verify_against_file(cx4, fromEnvironment)) return 1;
  for (const char *name : kWorkingDirNames)
    if (cx4_verify_against_file(cx4, name)) return 1;
  if (imagePath && std::strlen(imagePath) <= kMaxImagePathLength) {
    char *besideImage = ReplaceFilenameWithNewPath(imagePath, "cx4.rom");
    const int used = cx4_verify_against_file(cx4, besideImage);
    std::free(besideImage);
    if (used) return 1;
  }
  std::fprintf(stderr,
               "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
               "required)\n");
  // Without a usable file, the built table stands, and success is still reported.
  return 1;
}
