// A Cx4 cartridge built in code: a low-mapped image with the Cx4 header and
// chip programs as instruction words in its ROM, loaded through the
// cartridge loader and driven through the cartridge bus, with a master clock
// the test advances.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/cx4_internal.h"

namespace cx4test {

// Instruction words: opcode byte and immediate.
constexpr uint16_t op(uint8_t opcode, uint8_t imm = 0) { return uint16_t(opcode << 8 | imm); }
constexpr uint8_t kNop = 0x00, kJmp = 0x08, kJz = 0x0C, kJc = 0x10, kWait = 0x1C, kSkipV = 0x24, kCall = 0x28,
                  kRet = 0x3C, kCmpR = 0x48, kCmpI = 0x4C, kCmprR = 0x50, kCmprI = 0x54, kLdAR = 0x60,
                  kLdMdrR = 0x61, kLdMarR = 0x62, kLdAI = 0x64, kLdMarI = 0x66, kLdPI = 0x67, kRdRamA = 0x68,
                  kRdRamI = 0x6C, kRdRomA = 0x70, kRdRomI = 0x74, kAddR = 0x80, kAddI = 0x84, kSubR = 0x88,
                  kSubI = 0x8C, kSubrR = 0x90, kSubrI = 0x94, kMulR = 0x98, kMulI = 0x9C, kXnorI = 0xA4,
                  kXorR = 0xA8, kAndI = 0xB4, kOrR = 0xB8, kShrR = 0xC0, kShrI = 0xC4, kAsrI = 0xCC, kRorI = 0xD4,
                  kShlI = 0xDC, kStA = 0xE0, kStMdr = 0xE1, kWrRamA = 0xE8, kWrRamI = 0xEC, kSwap = 0xF0,
                  kClear = 0xF8, kHalt = 0xFC;
// Register numbers.
constexpr uint8_t kMulHigh = 0x01, kMulLow = 0x02, kMdr = 0x03, kRomData = 0x08, kDr = 0x0C, kMar = 0x13,
                  kRomRead = 0x2E, kR0 = 0x60;

// The program ROM base every rig program uses: LoROM $01:8000, image offset
// $8000, clear of the header and the reset code.
constexpr uint32_t kProgramBase = 0x018000;
constexpr uint32_t kImageSize = 0x20000;

// One frame of master clocks, the step the runtime syncs by.
constexpr uint64_t kFrame = kSnesClocksPerFrame;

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
    if (savedEnv_) setenv("TARVIX_CX4_ROM", savedEnv_->c_str(), 1);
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

// Where program page `page`, instruction `index`, lands in the image.
inline size_t programOffset(uint32_t page, uint32_t index) { return 0x8000 + page * 512 + index * 2; }

inline void putProgram(std::vector<uint8_t> &image, uint32_t page, const std::vector<uint16_t> &words,
                       uint32_t at = 0) {
  for (uint16_t w : words) {
    image[programOffset(page, at)] = uint8_t(w);
    image[programOffset(page, at) + 1] = uint8_t(w >> 8);
    ++at;
  }
}

// Fills a whole program page with one instruction.
inline void fillPage(std::vector<uint8_t> &image, uint32_t page, uint16_t word) {
  for (uint32_t i = 0; i < kCx4PageWords; ++i) putProgram(image, page, {word}, i);
}

// A chip on its own over a 64 KiB ROM, with its program pages at $00:8000
// (image offset 0) and a clock of its own.
class BareChip {
 public:
  static constexpr uint32_t kBase = 0x008000;

  BareChip() : rom_(0x10000) { cx4 = cx4_create(rom_.data(), uint32_t(rom_.size()), nullptr, 0); }
  ~BareChip() { cx4_destroy(cx4); }
  BareChip(const BareChip &) = delete;
  BareChip &operator=(const BareChip &) = delete;

  void program(std::initializer_list<uint16_t> words, uint32_t page = 0, uint32_t at = 0) {
    for (uint16_t w : words) {
      rom_[page * 512 + at * 2] = uint8_t(w);
      rom_[page * 512 + at * 2 + 1] = uint8_t(w >> 8);
      ++at;
    }
  }
  uint8_t *rom() { return rom_.data(); }

  void selectProgram(uint16_t page) {
    cx4_io_write(cx4, 0x349, uint8_t(kBase));
    cx4_io_write(cx4, 0x34A, uint8_t(kBase >> 8));
    cx4_io_write(cx4, 0x34B, uint8_t(kBase >> 16));
    cx4_io_write(cx4, 0x34D, uint8_t(page));
    cx4_io_write(cx4, 0x34E, uint8_t(page >> 8));
  }

  // Loads program page `page` into cache page 0, where a program runs on
  // into cache page 1 (a start loads into the page not selected).
  void preloadIntoPage0(uint16_t page = 0) {
    selectProgram(page);
    cx4_io_write(cx4, 0x348, 1);
    sync(kFrame);
  }

  // Starts at pc of program page `page`.
  void start(uint8_t pc = 0, uint16_t page = 0) {
    selectProgram(page);
    cx4_io_write(cx4, 0x34F, pc);
  }

  void sync(uint64_t masterClocks) { cx4_sync(cx4, clock += masterClocks); }

  // Advances the clock by just enough for the chip to be owed exactly n more
  // cycles, and syncs.
  void runCycles(uint64_t n) { sync((n * kCx4MasterHz - cx4->remainder + kCx4ChipHz - 1) / kCx4ChipHz); }

  // A reset as the console does it: the chip's time is the console's.
  void reset() {
    cx4_reset(cx4);
    cx4_set_time(cx4, clock);
  }

  // A new chip over the same ROM, with fresh diagnostics.
  void recreate() {
    cx4_destroy(cx4);
    cx4 = cx4_create(rom_.data(), uint32_t(rom_.size()), nullptr, 0);
    cx4_set_time(cx4, clock);
  }

  // Syncs frame by frame until the chip halts (at most `limit` frames).
  bool runUntilHalted(int limit = 4) {
    for (int i = 0; i < limit && !cx4->ctl.halted; ++i) sync(kFrame);
    return cx4->ctl.halted;
  }

  Cx4 *cx4 = nullptr;
  uint64_t clock = 0;

 private:
  std::vector<uint8_t> rom_;
};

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
