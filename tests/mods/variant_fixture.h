// The content-variant registry, the selector and every runtime state that
// preparing a variant touches, put back around each test, with a temporary
// directory of the test's own as the current one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <string>

#include "mods/content_variant.h"
#include "mods/variant_selector.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_sram.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/program_module.h"
#include "support/temp_path.h"

// Every state the variants touch put back, and a temporary directory, the
// current one while the test runs, whose "saves" is the save root: a
// relative root, as a long temporary path would leave no room under
// kSaveRootMax for the profiles' roots.
class VariantSandbox {
 public:
  void open() {
    reset_all();
    temp_.emplace();
    dir = temp_->path();
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    RtlSetSaveRoot(base.c_str());
  }
  void close() {
    reset_all();
    std::filesystem::current_path(previous_dir_);
    temp_.reset();
  }

  static void reset_all() {
    snes_variant_reset();
    snes_variant_selector_reset();
    rtl_sram_reset();
    snes_program_module_select(nullptr);
    snes_generic_frame_driver_set_boot_policy(nullptr);
    snes_generic_frame_driver_reset();
    snes_generic_frame_driver_game_info("variant");
    RtlRegisterGame(nullptr);
  }

  std::filesystem::path dir;
  const std::filesystem::path base = "saves";

 private:
  std::optional<TestTempDir> temp_;
  std::filesystem::path previous_dir_;
};

// Prepares a variant over a stand-in image; the message.
inline std::string prepare_variant(const char *id, int profile, int *result = nullptr) {
  static const uint8_t kImage[4] = {1, 2, 3, 4};
  const uint8_t *image = nullptr;
  size_t length = 0;
  int owned = -1;
  char message[160] = "untouched";
  const int ok =
      snes_variant_prepare(id, profile, kImage, sizeof kImage, &image, &length, &owned, message, sizeof message);
  if (result) *result = ok;
  if (ok) {
    EXPECT_EQ(image, kImage);
    EXPECT_EQ(length, sizeof kImage);
    EXPECT_EQ(owned, 0);
  }
  return message;
}

class VariantFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.open();
    dir_ = sandbox_.dir;
    base_ = sandbox_.base;
  }
  void TearDown() override { sandbox_.close(); }

  static std::string prepare(const char *id, int profile, int *result = nullptr) {
    return prepare_variant(id, profile, result);
  }

  // A declared record as a package would hand it over.
  static ContentVariant declared(const char *id) {
    ContentVariant v{};
    std::snprintf(v.id, sizeof v.id, "%s", id);
    return v;
  }

  static void write_file(const std::filesystem::path &path, const std::string &text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  VariantSandbox sandbox_;
  std::filesystem::path dir_, base_;
};
