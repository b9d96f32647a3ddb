// A Cx4 cartridge built in code: a low-mapped image with the Cx4 header and
// chip programs as instruction words in its ROM, loaded through the
// cartridge loader and driven through the cartridge bus, with a master clock
// the test advances.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "support/cx4_programs.h"

namespace cx4test {

// Runs the test in an empty temporary working directory with TARVIX_CX4_ROM
// cleared, so no data-ROM file on the machine can change a result.
class DataRomSearchIsolation {
 public:
  DataRomSearchIsolation() {
    static std::mt19937_64 s_names{std::random_device{}()};
    if (const char *value = std::getenv("TARVIX_CX4_ROM")) savedEnv_ = value;
    unsetenv("TARVIX_CX4_ROM");
    savedCwd_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("tarvix_cx4_" + std::to_string(s_names()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~DataRomSearchIsolation() {
    std::filesystem::current_path(savedCwd_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    if (savedEnv_)
      setenv("TARVIX_CX4_ROM", savedEnv_->c_str(), 1);
    else
      unsetenv("TARVIX_CX4_ROM");
  }
  const std::filesystem::path &dir() const { return dir_; }

 private:
  std::optional<std::string> savedEnv_;
  std::filesystem::path savedCwd_;
  std::filesystem::path dir_;
};

// The Cx4 header at $00:FFC0 and a reset vector; every other byte patterned.
inline std::vector<uint8_t> cx4Image() {
  std::vector<uint8_t> image(kImageSize);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3);
  uint8_t *h = image.data() + 0x7FC0;
  std::memset(h, ' ', 21);
  std::memcpy(h, "CX4 TEST", 8);
  h[0x15] = 0x20;
  h[0x16] = 0xF3;
  h[0x17] = 0x07;
  h[0x18] = 0x00;
  h[0x19] = 0x01;
  h[0x1A] = 0x33;
  h[0x1C] = 0xCB;
  h[0x1D] = 0xED;
  h[0x1E] = 0x34;
  h[0x1F] = 0x12;
  h[0x3C] = 0x00;
  h[0x3D] = 0x80;
  h[-1] = 0x10;  // Cx4 sub-type
  image[0] = 0x78;  // SEI at the reset vector
  return image;
}

// A console with a Cx4 cartridge, driven through the cartridge bus.
class Cx4Console {
 public:
  Cx4Console() { snes.cart = cart_init(&snes); }
  ~Cx4Console() { cart_free(snes.cart); }
  Cx4Console(const Cx4Console &) = delete;
  Cx4Console &operator=(const Cx4Console &) = delete;

  // Loads the image as the loader does; the chip builds its data ROM.
  void load(const std::vector<uint8_t> &image) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool loaded = snes_loadRom(&snes, image.data(), uint32_t(image.size()));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(snes.cart->type, kCartCx4);
    ASSERT_NE(chip(), nullptr);
    cx4_set_time(chip(), snes.masterClock);
  }

  Cx4 *chip() { return snes.cart->cx4; }
  Cart *cart() { return snes.cart; }

  void write(uint16_t address, uint8_t value, uint8_t bank = 0x00) { cart_write(cart(), bank, address, value); }
  uint8_t read(uint16_t address, uint8_t bank = 0x00) { return cart_read(cart(), bank, address); }

  // Program ROM base and page through the main CPU's registers.
  void selectProgram(uint32_t page, uint32_t base = kProgramBase) {
    write(0x7F49, uint8_t(base));
    write(0x7F4A, uint8_t(base >> 8));
    write(0x7F4B, uint8_t(base >> 16));
    write(0x7F4D, uint8_t(page));
    write(0x7F4E, uint8_t(page >> 8));
  }

  // Loads the selected program page into cache page 0 ahead of the start,
  // paying for it in full (256 words at the reset's 3 ROM wait states).
  void preloadPage0() {
    write(0x7F48, 1);  // page 1 selected: the load goes to the other page
    runCycles(256 * 4);
  }

  void start(uint8_t pc = 0) { write(0x7F4F, pc); }

  // A DMA from source to target through the main CPU's registers.
  void dma(uint32_t source, uint32_t target, uint16_t length) {
    for (int i = 0; i < 3; ++i) write(uint16_t(0x7F40 + i), uint8_t(source >> (8 * i)));
    write(0x7F43, uint8_t(length));
    write(0x7F44, uint8_t(length >> 8));
    for (int i = 0; i < 3; ++i) write(uint16_t(0x7F45 + i), uint8_t(target >> (8 * i)));
  }

  // Advances the master clock by just enough for the chip to be owed exactly
  // n more cycles, and syncs.
  void runCycles(uint64_t n) {
    snes.masterClock += (n * kCx4MasterHz - chip()->remainder + kCx4ChipHz - 1) / kCx4ChipHz;
    cart_sync_coprocessors(cart(), snes.masterClock);
  }

  void runFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
      snes.masterClock += kFrame;
      cart_sync_coprocessors(cart(), snes.masterClock);
    }
  }

  // Runs frames until the chip halts (at most `limit`).
  void runUntilHalted(int limit = 8) {
    for (int i = 0; i < limit && !chip()->ctl.halted; ++i) runFrames(1);
    ASSERT_TRUE(chip()->ctl.halted);
  }

  Snes snes{};
};

class Cx4Rig : public ::testing::Test, public Cx4Console {
 protected:
  void SetUp() override { cx4_reset_warnings(); }
};

}  // namespace cx4test
