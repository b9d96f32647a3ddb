// The game's program run end to end: each test gets a fresh directory with
// its own copy of the executable and the frame test cartridge, and runs it
// there through the shell with standard input closed.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_path.h"

namespace program_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// How often part stands in text (overlapping too).
inline size_t count_of(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ProgramTest : public ::testing::Test {
 public:
  void SetUp() override {
    fs::copy_file(TARVIX_ORLANDINE, dir_ / "orlandine");
    fs::copy_file(fs::path(TARVIX_TEST_CARTS_DIR) / "frame_cart.sfc", dir_ / "cart.sfc");
  }
  // Runs the shell command in the directory; the exit code, -1 when it did
  // not exit normally.
  int shell(const std::string &command) const {
    const int status = std::system(("cd '" + dir_.string() + "' && " + command + " </dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The program with the environment and arguments, its output in out.txt and err.txt.
  int run_program(const std::string &env, const std::string &args) const {
    return shell("env " + env + " ./orlandine " + args + " >out.txt 2>err.txt");
  }
  // Runs a command after it as its files' owner would: root reads and
  // writes a file whatever its mode, and loses that override; empty for
  // another user. Whether it can be dropped here: shell(prefix + "true") == 0.
  static std::string as_files_owner() {
    return geteuid() == 0 ? "setpriv --inh-caps=-dac_override,-dac_read_search,-fowner "
                            "--bounding-set=-dac_override,-dac_read_search,-fowner "
                          : "";
  }
  std::string out() const { return read_file(dir_ / "out.txt"); }
  std::string err() const { return read_file(dir_ / "err.txt"); }
  void write(const std::string &name, const std::string &text) const { std::ofstream(dir_ / name) << text; }

  TestTempDir temp_;
  fs::path dir_ = temp_.path();
};

}  // namespace program_test
