// Cx4 programs as instruction words, and a chip on its own to run them: for
// the tests and the benchmark.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "console/snes.h"
#include "coprocessors/cx4_internal.h"

namespace cx4test {

// Instruction words: opcode byte and immediate.
constexpr uint16_t op(uint8_t opcode, uint8_t imm = 0) { return uint16_t(opcode << 8 | imm); }
constexpr uint8_t kNop = 0x00, kJmp = 0x08, kJz = 0x0C, kJc = 0x10, kWait = 0x1C, kSkipV = 0x24, kCall = 0x28,
                  kRet = 0x3C, kIncMar = 0x40, kSignExtendByte = 0x59, kSignExtendWord = 0x5A, kPLow = 0x7C, kPHigh = 0x7D, kCmpR = 0x48, kCmpI = 0x4C, kCmprR = 0x50, kCmprI = 0x54, kLdAR = 0x60,
                  kLdMdrR = 0x61, kLdMarR = 0x62, kLdAI = 0x64, kLdPI = 0x67, kRdRamA = 0x68,
                  kRdRamI = 0x6C, kRdRomA = 0x70, kRdRomI = 0x74, kAddR = 0x80, kAddI = 0x84, kSubR = 0x88,
                  kSubI = 0x8C, kSubrR = 0x90, kSubrI = 0x94, kMulR = 0x98, kMulI = 0x9C, kXnorI = 0xA4,
                  kXorR = 0xA8, kAndI = 0xB4, kOrR = 0xB8, kShrR = 0xC0, kShrI = 0xC4, kAsrI = 0xCC, kRorI = 0xD4,
                  kShlI = 0xDC, kStA = 0xE0, kStMdr = 0xE1, kWrRamA = 0xE8, kWrRamI = 0xEC, kSwap = 0xF0,
                  kClear = 0xF8, kHalt = 0xFC;
// Register numbers.
constexpr uint8_t kMulHigh = 0x01, kMulLow = 0x02, kRomData = 0x08, kDr = 0x0C, kP = 0x28,
                  kRomRead = 0x2E, kR0 = 0x60;

// The program ROM base every rig program uses: LoROM $01:8000, image offset
// $8000, clear of the header and the reset code.
constexpr uint32_t kProgramBase = 0x018000;
constexpr uint32_t kImageSize = 0x20000;

// One frame of master clocks, the step the runtime syncs by.
constexpr uint64_t kFrame = kSnesClocksPerFrame;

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

}  // namespace cx4test
