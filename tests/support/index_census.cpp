#include "support/index_census.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_map>

#include "runtime/interp_bridge_run.h"
#include "support/census_report.h"

namespace index_census {

namespace {

// The opcodes whose operand address adds X or Y: dp,X; abs,X; long,X;
// (dp,X); (abs,X); dp,Y; abs,Y; (dp),Y; [dp],Y; (sr,S),Y.
constexpr std::array<bool, 256> kIndexed = [] {
  std::array<bool, 256> indexed{};
  for (const int op : {0x15, 0x16, 0x34, 0x35, 0x36, 0x55, 0x56, 0x74, 0x75, 0x76, 0x94, 0x95, 0xB4, 0xB5, 0xD5,
                       0xD6, 0xF5, 0xF6, 0x1D, 0x1E, 0x3C, 0x3D, 0x3E, 0x5D, 0x5E, 0x7D, 0x7E, 0x9D, 0x9E, 0xBC,
                       0xBD, 0xDD, 0xDE, 0xFD, 0xFE, 0x1F, 0x3F, 0x5F, 0x7F, 0x9F, 0xBF, 0xDF, 0xFF, 0x01, 0x21,
                       0x41, 0x61, 0x81, 0xA1, 0xC1, 0xE1, 0x7C, 0xFC, 0x96, 0xB6, 0x19, 0x39, 0x59, 0x79, 0x99,
                       0xB9, 0xBE, 0xD9, 0xF9, 0x11, 0x31, 0x51, 0x71, 0x91, 0xB1, 0xD1, 0xF1, 0x17, 0x37, 0x57,
                       0x77, 0x97, 0xB7, 0xD7, 0xF7, 0x13, 0x33, 0x53, 0x73, 0x93, 0xB3, 0xD3, 0xF3})
    indexed[op] = true;
  return indexed;
}();

// Where X = Y tells nothing of the translation: the guest code makes them
// equal whatever the game gives, or the instruction is never translated.
constexpr uint32_t kEqualByTheGuestCode[] = {
    0xC107AA,  // the image's own code after the short pool entry, handed to the interpreter
    0xC2CCD9,  // LDX $AA3F,Y: X and Y are both loaded from the subtype just before
    0xC2EC03,  // LDA $7F8000,X right after TYX
};

bool s_paused = false;

struct Seen {
  bool differed = false;
  std::string first_test;
};

std::unordered_map<uint32_t, Seen> &census() {
  static std::unordered_map<uint32_t, Seen> s;
  return s;
}

void note(uint32_t pc24, uint8_t opcode, uint8_t xf, uint16_t x, uint16_t y) {
  if (!kIndexed[opcode] || s_paused) return;
  // The high bytes are 0 while the index registers are 8 bits wide.
  const bool differ = xf ? uint8_t(x) != uint8_t(y) : x != y;
  auto [it, added] = census().try_emplace(pc24);
  if (added) {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    it->second.first_test = test ? std::string(test->test_suite_name()) + "." + test->name() : "";
  }
  it->second.differed |= differ;
}

const bool s_printer_registered =
    census_report::print_at_end("index-census", "indexed instruction(s) that ran only with X = Y", same_index_only);

}  // namespace

void observe() { g_interp_bridge_step_hook = note; }

Paused::Paused() { s_paused = true; }
Paused::~Paused() { s_paused = false; }

std::vector<std::string> same_index_only() {
  std::vector<std::string> lines;
  for (const auto &[pc24, seen] : census()) {
    if (seen.differed || std::count(std::begin(kEqualByTheGuestCode), std::end(kEqualByTheGuestCode), pc24)) continue;
    char line[32];
    std::snprintf(line, sizeof line, "$%06X", pc24);
    lines.emplace_back(std::string(line) + " (first run in " + seen.first_test + ")");
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace index_census
