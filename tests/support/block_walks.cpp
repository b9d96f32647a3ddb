#include "support/block_walks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "runtime/cpu_state.h"
#include "runtime/recomp_frame.h"
#include "runtime/recomp_stack.h"
#include "support/census_report.h"

namespace block_walks {

namespace {

// A yield point of one routine variant: its name string (one constant per
// variant, so the pointer tells them apart) and the 24-bit address.
using Point = std::pair<const char *, uint32_t>;

struct PointHash {
  size_t operator()(const Point &p) const {
    return std::hash<const void *>()(p.first) ^ (size_t(p.second) * 0x9E3779B97F4A7C15ull);
  }
};

// A step from one yield point to the next; from {nullptr, 0} is a run's start.
using Step = std::pair<Point, Point>;

struct StepHash {
  size_t operator()(const Step &step) const { return PointHash()(step.first) * 31 ^ PointHash()(step.second); }
};

struct Census {
  std::unordered_map<Point, std::string, PointHash> passed;  // the test that passed each first
  std::unordered_set<Point, PointHash> walked;
  std::unordered_set<Step, StepHash> walked_steps;
  std::unordered_set<uint64_t> walked_runs;  // each walked path with its stores, hashed
  Point last{nullptr, 0};
  bool recording = false;
  std::vector<Point> path;
};

Census &census() {
  static Census s;
  return s;
}

void note(const CpuState *cpu, uint16_t block_addr) {
  Census &s = census();
  const uint32_t pc24 = uint32_t(cpu->PB) << 16 | block_addr;
  const char *routine = g_recomp_stack_top > 0 ? g_recomp_stack[g_recomp_stack_top - 1] : "";
  const Point point{routine, pc24};
  if (point == s.last) return;  // an entry's first block start, told again
  s.last = point;
  if (!s.passed.count(point)) {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    s.passed.emplace(point, test ? std::string(test->test_suite_name()) + "." + test->name() : "");
  }
  if (s.recording) s.path.push_back(point);
}

template <typename Fn>
void for_each_step(const std::vector<Point> &path, Fn fn) {
  Point from{nullptr, 0};
  for (const Point &to : path) {
    fn(Step{from, to});
    from = to;
  }
}

const bool s_printer_registered =
    census_report::print_at_end("block-walks", "yield point(s) that tests pass and no walk yielded at", unreached);

}  // namespace

void observe() { g_recomp_block_observer = note; }

void open_path() {
  Census &s = census();
  s.path.clear();
  s.last = {nullptr, 0};
  s.recording = true;
}

namespace {

uint64_t run_key(const std::vector<Point> &path, uint64_t stores) {
  uint64_t key = stores;
  for (const Point &point : path) key = key * 0x100000001B3ull ^ PointHash()(point);
  return key;
}

}  // namespace

bool close_path_is_new(uint64_t stores) {
  Census &s = census();
  s.recording = false;
  // A walked run's steps are all walked, so an unwalked step makes the key new too.
  return !s.walked_runs.count(run_key(s.path, stores));
}

void close_path_walked(uint64_t stores) {
  Census &s = census();
  s.recording = false;
  for_each_step(s.path, [&](const Step &step) { s.walked_steps.insert(step); });
  s.walked_runs.insert(run_key(s.path, stores));
}

void yielded(uint32_t pc24) {
  Census &s = census();
  if (s.last.second != pc24) return;
  s.walked.insert(s.last);
}

std::vector<std::string> unreached() {
  const Census &s = census();
  std::vector<std::string> lines;
  for (const auto &[point, test] : s.passed) {
    if (s.walked.count(point)) continue;
    char line[64];
    std::snprintf(line, sizeof line, "%s $%06X", point.first, point.second);
    lines.emplace_back(std::string(line) + " (first passed in " + test + ")");
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace block_walks
