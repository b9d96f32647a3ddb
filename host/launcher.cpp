/*
 * Picks the cartridge image path the program loads and prints the accepted one. resolve tries
 * candidates in order: first the first non-option argument, accepted even when its digest check
 * fails, after a warning. Next comes the path in rom.cfg, kept only when usable and matching.
 * Last, file chooser picks repeat until one matches or the chooser is cancelled. Check carries the
 * verifier, its expected value and the warning, so the SHA-256 and CRC-32 entry points share that
 * flow; the multi-digest variant accepts any readable image. tarvix_launcher_startup builds a
 * two-entry argument list and runs the SHA-256 flow.
 */
#include "host/launcher.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_args.h"
#include "platform/host_contract.h"
#include "host/host_paths.h"
#include "host/launcher_cache.h"
#include "host/launcher_picker.h"
#include "host/rom_image_verify.h"
#include "platform/platform.h"
#include "base/util.h"

namespace {
// verify gets expected as passed in; mismatch_warning is a printf format with one %s for the path.
struct Check {
  bool (*verify)(const char *path, const void *expected);
  const void *expected;
  const char *mismatch_warning;
};

// expected is the caller's 32-byte digest.
bool verify_sha256(const char *path, const void *expected) {
  return tarvix_rom_verify_sha256(path, static_cast<const uint8_t *>(expected));
}

// expected is the address of the CRC value held by tarvix_launcher_resolve_rom.
bool verify_crc32(const char *path, const void *expected) {
  return tarvix_rom_verify_crc32(path, *static_cast<const uint32_t *>(expected));
}

// Null entries are skipped as well.
const char *explicit_candidate(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && argv[i][0] != 0 && argv[i][0] != '-') return argv[i];
  return nullptr;
}

// When no absolute path can be formed, the argument is used as given, cut to size.
void set_out(char *out, size_t size, const char *argument) {
  if (!tarvix_abspath(argument, out, size)) std::snprintf(out, size, "%s", argument);
}

// Always true, so a caller can log and return in one step.
bool accept(const char *path) {
  std::printf("[Launcher] ROM: %s\n", path);
  return true;
}

const char *program_name(const char *argv0) { return argv0 && *argv0 ? argv0 : "tarvix"; }

// rom.cfg stays as it is: the image may be on a drive that is not mounted
// just now, and only one that loads is written there.
bool remembered_image_usable(const char *path, const char *program) {
  const std::string cache = tarvix_rom_cache_path();
  const char *why = tarvix_rom_image_refusal(path);
  if (why == nullptr) return true;
  if (platform_open_file_dialog_available()) {
    std::fprintf(stderr, "[Launcher] %s names '%s', which %s: it is not used; pick the image.\n", cache.c_str(), path,
                 why);
  } else {
    std::fprintf(stderr,
                 "[Launcher] %s names '%s', which %s: it is not used; no file chooser can open, so give the image's "
                 "path as the argument: %s IMAGE\n",
                 cache.c_str(), path, why, program);
  }
  return false;
}

// Empties out so a failed resolve leaves no partial path; false so callers return it directly.
bool give_up(char *out) {
  std::fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
  out[0] = 0;
  return false;
}

// The explicit path is verified in its absolute form. A remembered or picked path that fails the
// check is cleared and the chooser opens again, so only a cancelled chooser ends this with false.
bool resolve(int argc, char **argv, char *out, size_t size, const Check &check) {
  if (out == nullptr || size == 0) return false;
  out[0] = 0;
  if (const char *candidate = explicit_candidate(argc, argv)) {
    set_out(out, size, candidate);
    if (!check.verify(out, check.expected)) std::fprintf(stderr, check.mismatch_warning, out);
    return accept(out);
  }
  if (tarvix_rom_cache_read(out, size)) {
    if (remembered_image_usable(out, program_name(argc > 0 ? argv[0] : nullptr)) && check.verify(out, check.expected))
      return accept(out);
    out[0] = 0;
  }
  while (tarvix_pick_rom_file(out, size)) {
    if (check.verify(out, check.expected)) return accept(out);
    out[0] = 0;
  }
  return give_up(out);
}

// The length must be exact: 63 or 65 characters fail.
bool hex_digits(const char *text, size_t count) {
  if (text == nullptr || std::strlen(text) != count) return false;
  for (size_t i = 0; i < count; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Valid only after hex_digits; "| 0x20" lowers letters, so 'B' and 'b' both give 11.
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The expected name is taken when its file opens, and also when something
// that is no regular file has it: loading the image then says what it is.
bool image_named(const char *path) { return tarvix_file_readable(path) || NonRegularFileKind(path); }
}  // namespace

bool tarvix_launcher_resolve_rom_sha256(int argc, char **argv, char *out, size_t size, const uint8_t *expected) {
  const Check check = {verify_sha256, expected, "[Launcher] Warning: SHA-256 mismatch for '%s' - continuing anyway\n"};
  return resolve(argc, argv, out, size, check);
}

bool tarvix_launcher_resolve_rom(int argc, char **argv, char *out, size_t size, uint32_t expected_crc) {
  // The CRC's address stays valid for the whole resolve call.
  const Check check = {verify_crc32, &expected_crc, "[Launcher] Warning: CRC mismatch for '%s' - continuing anyway\n"};
  return resolve(argc, argv, out, size, check);
}

// The explicit argument is taken without a readability check. A remembered or picked path must be
// readable, and an unreadable remembered one sends the user to the chooser; a digest mismatch only
// warns.
bool tarvix_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *out, size_t size,
                                              const uint8_t (*digests)[32], size_t count) {
  if (out == nullptr || size == 0) return false;
  out[0] = 0;
  if (const char *candidate = explicit_candidate(argc, argv)) {
    set_out(out, size, candidate);
  } else {
    bool have = tarvix_rom_cache_read(out, size);
    for (;;) {
      if (!have && !tarvix_pick_rom_file(out, size)) return give_up(out);
      if (tarvix_rom_is_readable(out)) break;
      std::fprintf(stderr, "[Launcher] '%s' is not readable - pick again.\n", out);
      have = false;
    }
  }
  // A count of 0 skips the check; a negative result means no digest matched.
  if (count != 0 && tarvix_rom_match_sha256(out, digests, count) < 0)
    std::fprintf(stderr,
                 "[Launcher] Warning: '%s' is not a recognized ROM for this build - loading anyway; the game may "
                 "misbehave.\n",
                 out);
  return accept(out);
}

// Both texts are checked before anything is written, so on false sha256 and crc32 are untouched.
// Each byte is read high digit first ("ab" gives 0xab), and the CRC most significant digit first:
// "0000001f" gives 0x1F.
bool tarvix_parse_rom_identity(const char *sha256_hex, const char *crc32_hex, uint8_t sha256[32], uint32_t *crc32) {
  if (!hex_digits(sha256_hex, 64) || !hex_digits(crc32_hex, 8)) return false;
  for (int i = 0; i < 32; ++i) sha256[i] = uint8_t(hex_value(sha256_hex[2 * i]) << 4 | hex_value(sha256_hex[2 * i + 1]));
  uint32_t crc = 0;
  for (int i = 0; i < 8; ++i) crc = crc << 4 | uint32_t(hex_value(crc32_hex[i]));
  *crc32 = crc;
  return true;
}

int tarvix_launcher_startup(const char *program, const char *cli_rom, const char *rom_file_name,
                            const uint8_t *expected_sha256, const char *display_name, char *out, size_t size) {
  std::string candidate;
  if (cli_rom && *cli_rom) {
    candidate = cli_rom;
  } else if (rom_file_name && *rom_file_name) {
    char beside[kHostPathSize];
    if (tarvix_exe_dir_path(rom_file_name, beside, sizeof beside) && image_named(beside)) {
      candidate = beside;
    } else if (image_named(rom_file_name)) {
      candidate = rom_file_name;
    }
  }
  // With no candidate, argc is 1, so the null second entry is never read and resolve goes to
  // rom.cfg and the chooser.
  char *args[2] = {const_cast<char *>(program_name(program)), candidate.empty() ? nullptr : candidate.data()};
  // Fails when no image was chosen; the usage and the ownership line precede exit code 1.
  if (!tarvix_launcher_resolve_rom_sha256(candidate.empty() ? 1 : 2, args, out, size, expected_sha256)) {
    tarvix_host_args_usage(program, nullptr);
    std::fprintf(stderr, "\nYou must legally own a copy of %s.\n", display_name ? display_name : "");
    return 1;
  }
  // A path that names no file fails to load next, and says why.
  if (!tarvix_rom_digest_known(expected_sha256) && tarvix_file_readable(out))
    std::fprintf(stderr, "[Launcher] This build knows no SHA-256 of the image: '%s' was not verified\n", out);
  // The accepted path is also recorded for later reports.
  host_report_breadcrumb("rom resolved: %s", out);
  return 0;
}
