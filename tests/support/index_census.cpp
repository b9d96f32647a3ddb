#include "support/index_census.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>

#include "runtime/interp816.h"
#include "runtime/interp_bridge_run.h"
#include "support/census_report.h"
#include "support/indexed_operand.h"

namespace index_census {

namespace {

// Where X = Y tells nothing of the translation: the guest code makes them
// equal whatever the game gives, or the instruction is never translated.
constexpr uint32_t kEqualByTheGuestCode[] = {
    0xC107AA,  // the image's own code after the short pool entry, handed to the interpreter
    0xC2CCD9,  // LDX $AA3F,Y: X and Y are both loaded from the subtype just before
    0xC2EC03,  // LDA $7F8000,X right after TYX
};

template <size_t N>
bool listed(const uint32_t (&list)[N], uint32_t pc24) {
  return std::count(std::begin(list), std::end(list), pc24) != 0;
}

// What an indexed read took against what it would have taken through the
// other index register and the entry (byte or word, as read) before and after.
enum Counterpart : uint8_t { kOtherIndex, kEntryBefore, kEntryAfter, kCounterparts };
constexpr const char *kCounterpartNames[kCounterparts] = {"the other index", "the entry before", "the entry after"};

struct Seen {
  bool differed = false;
  bool read = false;
  bool read_differed[kCounterparts] = {};
  std::string first_test;
};

std::unordered_map<uint32_t, Seen> &census() {
  static std::unordered_map<uint32_t, Seen> s;
  return s;
}

void note_read(Seen &seen, uint32_t pc24, uint8_t opcode, const Interp816 &in) {
  if (seen.read && std::all_of(std::begin(seen.read_differed), std::end(seen.read_differed), [](bool d) { return d; }))
    return;  // nothing left to learn, and the walks run it by the thousand
  const bool by_x = indexed_operand::by_x(opcode);
  const uint16_t own = by_x ? in.x : in.y, other = by_x ? in.y : in.x;
  const std::optional<uint16_t> value = indexed_operand::value_read(pc24, opcode, in, own, 0);
  if (!value) return;  // registers or the cartridge's RAM: nothing to compare
  seen.read = true;
  const std::optional<uint16_t> counterparts[kCounterparts] = {
      indexed_operand::value_read(pc24, opcode, in, other, 0), indexed_operand::value_read(pc24, opcode, in, own, -1),
      indexed_operand::value_read(pc24, opcode, in, own, 1)};
  // One that is not work RAM or the image is some other byte: it differs.
  for (int i = 0; i < kCounterparts; ++i) seen.read_differed[i] |= counterparts[i] != value;
  // Equal by the guest code: reading through the other register is the same read.
  seen.read_differed[kOtherIndex] |= listed(kEqualByTheGuestCode, pc24);
}

void note(uint32_t pc24, uint8_t opcode, const Interp816 &in) {
  if (!indexed_operand::indexed(opcode) || census_report::Paused::paused()) return;
  // The high bytes are 0 while the index registers are 8 bits wide.
  const bool differ = in.xf ? uint8_t(in.x) != uint8_t(in.y) : in.x != in.y;
  auto [it, added] = census().try_emplace(pc24);
  if (added) {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    it->second.first_test = test ? std::string(test->test_suite_name()) + "." + test->name() : "";
  }
  it->second.differed |= differ;
  if (indexed_operand::reads(opcode)) note_read(it->second, pc24, opcode, in);
}

std::string place(uint32_t pc24, const Seen &seen) {
  char line[16];
  std::snprintf(line, sizeof line, "$%06X", pc24);
  return std::string(line) + " (first run in " + seen.first_test + ")";
}

const bool s_index_printer_registered =
    census_report::print_at_end("index-census", "indexed instruction(s) that ran only with X = Y", same_index_only);
const bool s_read_printer_registered = census_report::print_at_end(
    "read-census", "indexed read(s) that only ever read what the other index or a neighbouring byte holds",
    same_value_only);

}  // namespace

void observe() { g_interp_bridge_step_hook = note; }

std::vector<std::string> same_index_only() {
  std::vector<std::string> lines;
  for (const auto &[pc24, seen] : census()) {
    if (seen.differed || listed(kEqualByTheGuestCode, pc24)) continue;
    lines.push_back(place(pc24, seen));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> same_value_only() {
  std::vector<std::string> lines;
  for (const auto &[pc24, seen] : census()) {
    if (!seen.read) continue;
    const std::string same = census_report::never_differed(seen.read_differed, kCounterpartNames);
    if (!same.empty()) lines.push_back(place(pc24, seen) + ": as " + same);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace index_census
