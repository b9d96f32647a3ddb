// The kit's censuses each print their list once every test of the program
// has run: a count line, then one line per place, under their own tag; and
// all pause together.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace census_report {

using Lines = std::vector<std::string> (*)();

class Printer : public ::testing::Environment {
 public:
  // what follows the count, e.g. "yield point(s) that ...".
  Printer(const char *tag, const char *what, Lines lines) : tag_(tag), what_(what), lines_(lines) {}
  void TearDown() override {
    const std::vector<std::string> lines = lines_();
    std::printf("[%s] %zu %s\n", tag_, lines.size(), what_);
    for (const std::string &line : lines) std::printf("[%s] %s\n", tag_, line.c_str());
  }

 private:
  const char *tag_, *what_;
  Lines lines_;
};

// "a, b" of the names whose flag is false: what a place never differed from.
template <size_t N>
std::string never_differed(const bool (&differed)[N], const char *const (&names)[N]) {
  std::string same;
  for (size_t i = 0; i < N; ++i)
    if (!differed[i]) same += std::string(same.empty() ? "" : ", ") + names[i];
  return same;
}

// The censuses count nothing while one lives: runs over the developer's
// image, whose code and records are not the fixtures'.
class Paused {
 public:
  Paused() { paused() = true; }
  ~Paused() { paused() = false; }
  Paused(const Paused &) = delete;
  Paused &operator=(const Paused &) = delete;
  static bool &paused() {
    static bool s = false;
    return s;
  }
};

// Registers the printer; the value only lets a namespace-scope constant do it.
inline bool print_at_end(const char *tag, const char *what, Lines lines) {
  ::testing::AddGlobalTestEnvironment(new Printer(tag, what, lines));
  return true;
}

}  // namespace census_report
