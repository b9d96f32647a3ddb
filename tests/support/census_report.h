// The kit's censuses each print their list once every test of the program
// has run: a count line, then one line per place, under their own tag.
#pragma once

#include <gtest/gtest.h>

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

// Registers the printer; the value only lets a namespace-scope constant do it.
inline bool print_at_end(const char *tag, const char *what, Lines lines) {
  ::testing::AddGlobalTestEnvironment(new Printer(tag, what, lines));
  return true;
}

}  // namespace census_report
