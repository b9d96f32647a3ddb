/*
 * Reads the image named by the environment variable once, into a static, and keeps the reason if
 * the file is refused. Tests can put their own bytes in its place. Findings go into a report that
 * drops repeated lines. A gtest global environment, registered during static initialisation,
 * prints the report after all tests, but only when the variable is set. is_guest_code looks up the
 * game's dispatch table.
 */
#include "support/own_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "runtime/program_module.h"

namespace own_image {

namespace {

struct Loaded {
  bool tried = false;
  std::vector<uint8_t> bytes;
  std::string error;
  // When set this takes precedence over the loaded file. The caller keeps ownership and must keep
  // it alive while it is in use.
  const std::vector<uint8_t> *override = nullptr;
};

Loaded &loaded() {
  static Loaded s;
  return s;
}

// A high-mapped image is a power of two from 64 KiB to 4 MiB; anything
// else (a copier header, a truncated file) is refused with its size.
std::string check_size(size_t size) {
  // A power of two has a single bit set, so size & (size - 1) is zero. A 2 MiB image with a
  // 512-byte copier header (0x200200 bytes) fails the check.
  if (size >= 0x10000 && size <= 0x400000 && (size & (size - 1)) == 0) return {};
  return "is not a cartridge image of a power-of-two size from 64 KiB to 4 MiB (" + std::to_string(size) +
         " bytes)";
}

struct Report {
  std::set<std::string> seen;
  std::vector<std::string> lines;
};

Report &report() {
  static Report s;
  return s;
}

// Prints the report once every test has run.
class ReportPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!requested()) return;
    std::printf("[own-image] %zu finding(s) against %s\n", lines().size(), std::getenv(kVariable));
    for (const std::string &line : lines()) std::printf("[own-image] %s\n", line.c_str());
  }
};

// The comma expression registers the printer during static initialisation, and gtest takes
// ownership of it.
const bool s_printer_registered = (::testing::AddGlobalTestEnvironment(new ReportPrinter), true);

}  // namespace

bool requested() {
  const char *path = std::getenv(kVariable);
  return path && *path;
}

const std::vector<uint8_t> *image() {
  Loaded &s = loaded();
  if (s.override) return s.override;
  if (!s.tried && requested()) {
    // tried is set before the attempt, so a failed read is not retried and its message is printed
    // only once.
    s.tried = true;
    const std::string path = std::getenv(kVariable);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      s.error = path + " cannot be read";
    } else {
      s.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      const std::string size_error = check_size(s.bytes.size());
      if (!size_error.empty()) s.error = path + " " + size_error;
    }
    if (!s.error.empty()) {
      // Clearing the bytes on an error is what makes image() return null afterwards.
      s.bytes.clear();
      std::fprintf(stderr, "[own-image] %s: the checks over it are skipped\n", s.error.c_str());
    }
  }
  return s.bytes.empty() ? nullptr : &s.bytes;
}

const std::string &load_error() { return loaded().error; }

void override_image(const std::vector<uint8_t> *bytes) { loaded().override = bytes; }

bool is_guest_code(uint32_t addr24, uint32_t length) {
  for (uint32_t i = 0; i < g_dispatch_table_count; ++i) {
    const uint32_t entry = g_dispatch_table[i].addr;
    // With unsigned subtraction, an entry below addr24 wraps to a large value and fails the test,
    // so this accepts only entries in [addr24, addr24 + length).
    if (entry >= addr24 && entry - addr24 < length) return true;
  }
  return false;
}

void note(const std::string &line) {
  Report &r = report();
  // insert reports false for a line already seen, so a duplicate is not kept twice.
  if (r.seen.insert(line).second) r.lines.push_back(line);
}

const std::vector<std::string> &lines() { return report().lines; }

std::vector<std::string> take_lines_since(size_t mark) {
  Report &r = report();
  // mark is clamped to the report's size, so a mark past the end takes nothing. The taken lines
  // are also erased from seen, so they can be noted again.
  std::vector<std::string> taken(r.lines.begin() + std::ptrdiff_t(std::min(mark, r.lines.size())), r.lines.end());
  r.lines.resize(r.lines.size() - taken.size());
  for (const std::string &line : taken) r.seen.erase(line);
  return taken;
}

}  // namespace own_image
