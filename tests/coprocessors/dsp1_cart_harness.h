// A DSP-1 cartridge driven as the main CPU drives it: accesses through
// cart_read/cart_write at $00:6000 (data) and $00:7000 (status) with a clock
// the test moves, and the firmware the tests share: command $00 (multiply)
// run on the interpreter the way the model answers it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/dsp1_internal.h"
#include "support/dsp1_firmware_kit.h"

namespace dsp1_kit {

// Takes a command byte in 8-bit mode, two words in 16-bit mode, and gives
// (word0 x word1) >> 15 as one word; then waits for the next command.
inline Firmware multiplyFirmware() {
  Firmware f;
  const std::vector<uint32_t> program = {
      ld(0x0400, kToSr),             // 0: 8-bit mode for the command byte
      op({.src = kDr}),              // 1: RQM: ready for it
      jp(kJrqm, 2),                  // 2: until the host wrote it
      op({.src = kDrQuiet, .dst = kToTr}),
      ld(0x0000, kToSr),             // 4: 16-bit mode for the words
      op({.src = kDr}),              // 5
      jp(kJrqm, 6),                  // 6
      op({.src = kDr, .dst = kToK}),  // 7: first word, ready for the second
      jp(kJrqm, 8),                  // 8
      op({.src = kDrQuiet, .dst = kToL}),
      ld(0x0000, kToA),              // 10: the product is ready for the next one
      op({.pSelect = 2, .alu = 1}),  // 11: A = M
      op({.src = kA, .dst = kToDr}),  // 12: result out, RQM
      jp(kJrqm, 13),                 // 13: until the host read it
      jp(kJmp, 0),
  };
  std::copy(program.begin(), program.end(), f.program.begin());
  return f;
}

class CartHarness {
 public:
  Cart *cart = nullptr;
  uint64_t clock = 0;

  explicit CartHarness(uint8_t type = kCartDsp1) {
    cart = cart_init(nullptr);
    const std::vector<uint8_t> image(0x8000, 0xEA);
    cart_load(cart, type, image.data(), uint32_t(image.size()), 0x800);
    cart_set_master_clock_source(cart, &clock);
  }
  // Through the console's loader, which takes the board from the header.
  explicit CartHarness(const std::vector<uint8_t> &image) {
    snes_.cart = cart = cart_init(&snes_);
    EXPECT_TRUE(snes_loadRom(&snes_, image.data(), uint32_t(image.size())));
    cart_set_master_clock_source(cart, &clock);
  }
  ~CartHarness() { cart_free(cart); }
  CartHarness(const CartHarness &) = delete;
  CartHarness &operator=(const CartHarness &) = delete;

  Dsp1 *dsp() const { return cart->dsp1; }
  uint8_t status() { return cart_read(cart, 0x00, 0x7000); }
  uint8_t readData() { return cart_read(cart, 0x00, 0x6000); }
  void writeData(uint8_t value) { cart_write(cart, 0x80, 0x6FFF, value); }

  // Polls the status register as a game does, moving the clock between
  // polls; false when RQM never rose.
  bool waitRqm(uint64_t step = 64, int limit = 100000) {
    for (int i = 0; i < limit; ++i) {
      if (status() & 0x80) return true;
      clock += step;
    }
    return false;
  }

  void writeWord(uint16_t word) {
    ASSERT_TRUE(waitRqm());
    writeData(uint8_t(word));
    writeData(uint8_t(word >> 8));
  }

  uint16_t readWord() {
    EXPECT_TRUE(waitRqm());
    const uint8_t low = readData();
    return uint16_t(low | readData() << 8);
  }

  void sendCommand(uint8_t command, const std::vector<uint16_t> &inputs) {
    ASSERT_TRUE(waitRqm());
    writeData(command);
    for (uint16_t word : inputs) writeWord(word);
  }

  std::vector<uint16_t> runCommand(uint8_t command, const std::vector<uint16_t> &inputs, int outputs) {
    sendCommand(command, inputs);
    std::vector<uint16_t> results;
    for (int i = 0; i < outputs; ++i) results.push_back(readWord());
    return results;
  }

  std::vector<uint8_t> save() {
    MemorySaveLoadStream count = memory_saveload_stream(nullptr, 0, 0, true);
    cart_saveload(cart, &count.base);
    std::vector<uint8_t> bytes(count.position);
    MemorySaveLoadStream out = memory_saveload_stream(bytes.data(), bytes.size(), 0, true);
    cart_saveload(cart, &out.base);
    return bytes;
  }

  // Loads a state as the console does, then takes the loaded clock as the
  // chip's time.
  bool load(std::vector<uint8_t> bytes, uint64_t at) {
    MemorySaveLoadStream in = memory_saveload_stream(bytes.data(), bytes.size(), 0, false);
    cart_saveload(cart, &in.base);
    clock = at;
    dsp1_set_time(dsp(), at);
    return !in.failed && in.position == bytes.size();
  }

 private:
  Snes snes_{};
};

}  // namespace dsp1_kit
