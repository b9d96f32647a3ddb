/*
 * Backs the entry-flag check. entry_of maps a compiled variant back to its guest entry through the
 * dispatch table. path_is_new remembers each entry, P, cycle count and store hash already seen,
 * for the running test only. expect_same_end compares a rerun with the test's own run in three
 * stages: first register by register, then work RAM outside the 256 stack bytes ending at the end
 * S, then the stored-to addresses.
 */
#include "support/entry_flags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace entry_flags {

namespace {

// Each variant's guest entry address, from the game's dispatch table.
uint32_t entry_of(RecompFunc variant) {
  // Built once on first use. A variant listed at several addresses keeps the first, since emplace
  // never overwrites, and an unlisted variant maps to 0.
  static const std::map<RecompFunc, uint32_t> entries = [] {
    std::map<RecompFunc, uint32_t> all;
    for (uint32_t i = 0; i < g_dispatch_table_count; ++i)
      for (const RecompFunc v : g_dispatch_table[i].variant)
        if (v) all.emplace(v, g_dispatch_table[i].addr);
    return all;
  }();
  const auto it = entries.find(variant);
  return it == entries.end() ? 0 : it->second;
}

// The entry address and P name the variant.
struct Path {
  uint32_t entry;
  uint8_t entry_p;
  uint64_t cycles, stores;
  auto operator<=>(const Path &) const = default;
};

}  // namespace

bool path_is_new(RecompFunc variant, uint8_t entry_p, uint64_t cycles, uint64_t stores) {
  static const ::testing::TestInfo *s_test = nullptr;
  static std::set<Path> s_checked;
  const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The set is emptied when the running test changes, so each test checks its own paths; insert's
  // second member reports whether the path was new.
  if (test != s_test) {
    s_test = test;
    s_checked.clear();
  }
  return s_checked.insert({entry_of(variant), entry_p, cycles, stores}).second;
}

void expect_same_end(RecompFunc variant, uint8_t entry_p, const RunEnd &test_run, const RunEnd &rerun) {
  SCOPED_TRACE(testing::Message() << "entered again at $" << std::hex << entry_of(variant) << " with P $"
                                  << int(entry_p ^ kFlipped) << " in place of $" << int(entry_p));
  uint8_t passed_through = 0;
  // A flag is passed through when each run ended with its own entry value. For example, C entered
  // as 0 and ended as 0, and the flipped run entered as 1 and ended as 1, so C is left out of the
  // P compare.
  for (const uint8_t flag : {kFlagC, kFlagV}) {
    if ((test_run.cpu.P & flag) == (entry_p & flag) && (rerun.cpu.P & flag) != (entry_p & flag)) passed_through |= flag;
  }
  EXPECT_EQ(rerun.result, test_run.result);
  EXPECT_EQ(rerun.cpu.A, test_run.cpu.A);
  EXPECT_EQ(rerun.cpu.X, test_run.cpu.X);
  EXPECT_EQ(rerun.cpu.Y, test_run.cpu.Y);
  EXPECT_EQ(rerun.cpu.S, test_run.cpu.S);
  EXPECT_EQ(rerun.cpu.D, test_run.cpu.D);
  EXPECT_EQ(rerun.cpu.DB, test_run.cpu.DB);
  EXPECT_EQ(rerun.cpu.PB, test_run.cpu.PB);
  EXPECT_EQ(rerun.cpu.P & ~passed_through, test_run.cpu.P & ~passed_through) << "P";
  EXPECT_EQ(rerun.cpu.cycles, test_run.cpu.cycles);
  // Skips the 256 bytes ending at S, clamped at offset 0: S = $1FF0 leaves $1EF1-$1FF0 out.
  const size_t dead_from = size_t(std::max(0, test_run.cpu.S - 0xFF)), dead_to = size_t(test_run.cpu.S) + 1;
  for (const auto &[from, to] : {std::pair<size_t, size_t>{0, dead_from}, {dead_to, test_run.ram.size()}}) {
    // A plain compare first: every new path of every test comes here.
    if (std::memcmp(rerun.ram.data() + from, test_run.ram.data() + from, to - from) == 0) continue;
    const auto [end, want] =
        std::mismatch(rerun.ram.begin() + from, rerun.ram.begin() + to, test_run.ram.begin() + from);
    ADD_FAILURE() << "work RAM differs first at offset $" << std::hex << (end - rerun.ram.begin()) << ": " << int(*end)
                  << " against " << int(*want);
  }
  EXPECT_TRUE(rerun.written == test_run.written) << "the runs stored to other work-RAM bytes";
}

}  // namespace entry_flags
