// Tests of the DSP-1 with synthetic firmware: each test runs in a working
// directory of its own with TARVIX_DSP1_ROM cleared, so no stray firmware
// file changes a result.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "coprocessors/dsp1.h"
#include "support/dsp1_firmware.h"
#include "support/temp_path.h"

namespace dsp1_kit {

inline void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A fresh working directory with TARVIX_DSP1_ROM cleared, for as long as it
// lives; the DSP-1's once-only messages and trace switch start over.
class ScopedWorkDir {
 public:
  std::filesystem::path dir;

  ScopedWorkDir() {
    saved_cwd_ = std::filesystem::current_path();
    if (const char *rom = std::getenv("TARVIX_DSP1_ROM")) saved_rom_ = rom, had_rom_ = true;
    unsetenv("TARVIX_DSP1_ROM");
    unsetenv("TARVIX_DSP1_TIMING_TRACE");
    dsp1_reset_diagnostics();
    temp_.emplace();
    dir = temp_->path();
    std::filesystem::create_directories(dir / "firmware");
    std::filesystem::current_path(dir);
  }

  ~ScopedWorkDir() {
    std::filesystem::current_path(saved_cwd_);
    temp_.reset();
    if (had_rom_) setenv("TARVIX_DSP1_ROM", saved_rom_.c_str(), 1);
    else unsetenv("TARVIX_DSP1_ROM");
    unsetenv("TARVIX_DSP1_TIMING_TRACE");
    dsp1_reset_diagnostics();
  }

  ScopedWorkDir(const ScopedWorkDir &) = delete;
  ScopedWorkDir &operator=(const ScopedWorkDir &) = delete;

  // Writes the firmware into the working directory under name.
  std::string put(const std::string &name, const Firmware &firmware, bool forward = true) const {
    const std::string path = (dir / name).string();
    write_file(path, firmware.bytes(forward));
    return path;
  }

 private:
  std::filesystem::path saved_cwd_;
  std::optional<TestTempDir> temp_;
  std::string saved_rom_;
  bool had_rom_ = false;
};

// Each test in a ScopedWorkDir of its own.
class WorkDirFixture : public ::testing::Test {
 protected:
  std::filesystem::path dir;

  void SetUp() override {
    work_.emplace();
    dir = work_->dir;
  }

  void TearDown() override { work_.reset(); }

  std::string put(const std::string &name, const Firmware &firmware, bool forward = true) {
    return work_->put(name, firmware, forward);
  }

 private:
  std::optional<ScopedWorkDir> work_;
};

}  // namespace dsp1_kit
