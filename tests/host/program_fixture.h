// Runs of the game's program end to end: each test gets a fresh directory
// with its own copy of the executable and the frame test cartridge; runs use
// SDL's dummy drivers (another audio driver where the sound is checked) with
// standard input closed.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace program_test {

namespace fs = std::filesystem;

inline const fs::path kProgram = TARVIX_ORLANDINE;
inline const fs::path kCart = fs::path(TARVIX_TEST_CARTS_DIR) / "frame_cart.sfc";

inline std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ProgramRun {
  int code;
  std::string out, err;
};

class ProgramTest : public ::testing::Test {
 public:
  void SetUp() override {
    static std::mt19937_64 s_names{std::random_device{}()};
    dir_ = fs::temp_directory_path() / ("orlandine_" + std::to_string(s_names()));
    fs::create_directories(dir_);
    fs::copy_file(kProgram, dir_ / "orlandine");
    fs::copy_file(kCart, dir_ / "cart.sfc");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The program in its directory with the environment and arguments given.
  ProgramRun run(const std::string &env, const std::string &args, const char *audio = "dummy") const {
    const std::string command = "cd '" + dir_.string() + "' && env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=" + audio +
                                " " + env + " ./orlandine " + args + " </dev/null >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(dir_ / "out.txt"), read_text(dir_ / "err.txt")};
  }
  void write(const std::string &name, const std::string &text) const { std::ofstream(dir_ / name) << text; }

  fs::path dir_;
};

}  // namespace program_test
