// The SA-1 work cartridge (tests/carts/chip_sa1_work.s) end to end: both
// processors run their 65816 programs from the cartridge; the test works out
// every result itself from the inputs it places in the image, checks them in
// process and in the dumps of snes_run, and runs the SA-1's long loop through
// save states and rollbacks.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/ppu.h"
#include "coprocessors/sa1_internal.h"
#include "runtime/frame_fixture.h"
#include "support/command_output.h"
#include "support/sa1_tiles.h"
#include "support/state_replay.h"
#include "support/temp_path.h"

namespace {

// kResults is the offset in work RAM of the cartridge's results block, and checkResults reads
// every result from there. The byte just before it, kResultsDone, must hold $A5 once the cartridge
// has finished.
constexpr uint32_t kResults = 0x0400, kResultsDone = 0x03FF;
// The random bitmap and bit stream are copied into the image at these file offsets: 128 bytes at
// $8000 and 8 bytes at $8100.
constexpr size_t kBitmapOffset = 0x8000, kStreamOffset = 0x8100, kBitmapSize = 128, kStreamSize = 8;
constexpr int kFrames = 7;  // the cartridge finishes in frame 6
// The number of passes the model in expected() makes through the SA-1's loop. Results $20-$21
// expect the last index, kWorkLoops - 1 = $5FFF.
constexpr uint32_t kWorkLoops = 0x6000;

// The cartridge's operands (chip_sa1_work.s).
constexpr int16_t kMulA = -1234, kMulB = 5678, kDivA = -30000, kDivB = 7;
// 32767 x 32767 = 1073676289 and -32768 x 2 = -65536, so the sum is 1073610753. It is positive and
// below 2^40, so the overflow byte at $0D is expected to be 0.
constexpr int16_t kAccA1 = 32767, kAccB1 = 32767, kAccA2 = -32768, kAccB2 = 2;

// The random bytes that workImage places in the image, kept so that expected() can work out the
// results from the same bytes.
struct Inputs {
  std::vector<uint8_t> bitmap, stream;
};

// Each byte that checkResults compares, laid out as the cartridge leaves it.
struct Expected {
  std::array<uint8_t, 0x22> iram{};  // results $00-$21
  std::vector<uint8_t> tiles2;       // results $40-$7F
  uint8_t loopValue = 0;
  std::vector<uint8_t> sram;         // the bytes the cartridge wrote
  std::vector<uint8_t> vram;         // the first 128 bytes
};

// Writes the low `bytes` bytes of value, least significant first; for example putLe(p, 0x5FFF, 2)
// stores FF 5F.
void putLe(uint8_t *out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * i));
}

Expected expected(const Inputs &in) {
  Expected e;
  // -1234 x 5678 = -7006652, stored as its 32-bit two's complement.
  putLe(&e.iram[0x00], uint32_t(int32_t(kMulA) * kMulB), 4);
  // C++ % truncates toward zero: -30000 % 7 = -5, then (-5 + 7) % 7 = 2. Quotient = (-30000 - 2) /
  // 7 = -4286, so the division is floored and the remainder is never negative.
  const int32_t remainder = ((kDivA % kDivB) + kDivB) % kDivB;
  const int32_t quotient = (kDivA - remainder) / kDivB;
  // The quotient goes in $04-$05 and the remainder in $06-$07.
  putLe(&e.iram[0x04], uint32_t(remainder) << 16 | (uint32_t(quotient) & 0xFFFF), 4);
  const int64_t sum = int64_t(kAccA1) * kAccB1 + int64_t(kAccA2) * kAccB2;
  // Only 40 bits of the sum are kept, as five bytes at $08-$0C.
  putLe(&e.iram[0x08], uint64_t(sum) & 0xFFFFFFFFFF, 5);
  // $0D gets $80 only when the sum falls outside 0 to 2^40 - 1.
  e.iram[0x0D] = sum < 0 || sum > 0xFFFFFFFFFF ? 0x80 : 0x00;
  // Four reads, 5 bits apart. Each one takes a 24-bit window starting at byte bit/8, shifts it
  // right by bit%8, and keeps 16 bits. For example, k = 3 gives bit 15: bytes 1-3, shifted by 7.
  // The highest byte read is 3, inside the 8-byte stream.
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t bit = 5 * k;
    const uint32_t at = bit / 8;
    const uint32_t window = (in.stream[at] | in.stream[at + 1] << 8 | in.stream[at + 2] << 16) >> (bit % 8);
    e.iram[0x10 + 2 * k] = uint8_t(window);
    e.iram[0x11 + 2 * k] = uint8_t(window >> 8);
  }
  uint8_t v = 0;
  // Each pass rotates v left by one bit and then XORs in the low byte of the index. The final byte
  // is expected both at result $81 and at SRAM $100.
  for (uint32_t y = 0; y < kWorkLoops; ++y) v = uint8_t((v << 1 | v >> 7) ^ (y & 0xFF));
  e.loopValue = v;
  putLe(&e.iram[0x20], kWorkLoops - 1, 2);

  // Two 8x8 4-bit tiles made from the low nibble of each bitmap byte, 8 bytes per row. Tile t uses
  // rows 8t to 8t+7. Together they fill the 64 bytes at $40-$7F.
  for (int tile = 0; tile < 2; ++tile) {
    const auto t = sa1test::planarTile(4, [&](int x, int y) { return in.bitmap[(tile * 8 + y) * 8 + x] & 15; });
    e.tiles2.insert(e.tiles2.end(), t.begin(), t.end());
  }
  // SRAM is checked over $480 bytes: $000-$0FF hold 1 + 3i modulo 256, $100 holds the loop value,
  // $400-$47F hold the bitmap, and everything else must still be zero.
  e.sram.assign(0x480, 0);
  for (uint32_t i = 0; i < 0x100; ++i) e.sram[i] = uint8_t(1 + 3 * i);
  e.sram[0x100] = v;
  std::copy(in.bitmap.begin(), in.bitmap.end(), e.sram.begin() + 0x400);
  // Four tiles read from the same bitmap through packedPixel as a 16x16 image. Tile n sits at
  // column (n%2)*8 and row (n/2)*8, giving the first 128 bytes of VRAM.
  for (int n = 0; n < 4; ++n) {
    const auto t = sa1test::planarTile(
        4, [&](int x, int y) { return sa1test::packedPixel(in.bitmap.data(), 1, 4, (n % 2) * 8 + x, (n / 2) * 8 + y); });
    e.vram.insert(e.vram.end(), t.begin(), t.end());
  }
  return e;
}

// Shared by the in-process test and the snes_run dump test. Each pointer is the first byte of work
// RAM, SRAM and VRAM, in the dump file's layout.
void checkResults(const Expected &e, const uint8_t *wram, const uint8_t *sram, const uint8_t *vram) {
  // The check is fatal, so that the results are not compared when the cartridge has not reached
  // its end.
  ASSERT_EQ(wram[kResultsDone], 0xA5) << "the cartridge finished";
  const uint8_t *results = wram + kResults;
  EXPECT_EQ(std::vector<uint8_t>(results, results + 0x22), std::vector<uint8_t>(e.iram.begin(), e.iram.end()));
  EXPECT_EQ(std::vector<uint8_t>(results + 0x40, results + 0x80), e.tiles2) << "type 2 conversion";
  EXPECT_EQ(results[0x80], 0x85) << "message 5 with the SA-1's IRQ";
  EXPECT_EQ(results[0x81], e.loopValue);
  EXPECT_EQ(std::vector<uint8_t>(sram, sram + e.sram.size()), e.sram);
  EXPECT_EQ(std::vector<uint8_t>(vram, vram + e.vram.size()), e.vram) << "type 1 conversion into VRAM";
}

class Sa1CartTest : public FrameFixture {
 protected:
  Inputs inputs_;

  // Seed 40 makes the inputs repeat exactly, so every test and the snes_run child see the same
  // bytes. The call also fills inputs_, which must happen before expected(inputs_).
  std::vector<uint8_t> workImage() {
    std::vector<uint8_t> image = test_cart("chip_sa1_work.sfc");
    std::mt19937 rng(40);
    inputs_.bitmap.resize(kBitmapSize);
    inputs_.stream.resize(kStreamSize);
    for (uint8_t &b : inputs_.bitmap) b = uint8_t(rng());
    for (uint8_t &b : inputs_.stream) b = uint8_t(rng());
    // The image has to reach past the stream for both copies below.
    EXPECT_GE(image.size(), kStreamOffset + kStreamSize);
    std::copy(inputs_.bitmap.begin(), inputs_.bitmap.end(), image.begin() + kBitmapOffset);
    std::copy(inputs_.stream.begin(), inputs_.stream.end(), image.begin() + kStreamOffset);
    return image;
  }

  static Sa1 *chip() { return g_snes->cart->sa1; }

  static void run(int frames) {
    for (int i = 0; i < frames; ++i) RtlRunFrame(0);
  }

  // The state that state_replay compares between runs. The defaulted == compares every field.
  struct Dumps {
    std::vector<uint8_t> wram, bwram, iram, registers;
    uint64_t instructions;
    bool operator==(const Dumps &) const = default;
  };
  // Captures 128 KiB of work RAM, all cartridge RAM, the I-RAM, the raw bytes of the register
  // struct and the instruction count.
  static Dumps dumps() {
    const Cart *cart = g_snes->cart;
    const auto *registers = reinterpret_cast<const uint8_t *>(&chip()->regs);
    return {std::vector<uint8_t>(g_ram, g_ram + 0x20000), std::vector<uint8_t>(cart->ram, cart->ram + cart->ramSize),
            std::vector<uint8_t>(chip()->iram, chip()->iram + kSa1IramSize),
            std::vector<uint8_t>(registers, registers + sizeof(Sa1Registers)), sa1_instructions_executed(chip())};
  }
};

TEST_F(Sa1CartTest, BothProcessorsLeaveTheValuesWorkedOut) {
  start(&kBeamDriverTitle, workImage());
  ASSERT_EQ(g_snes->cart->type, kCartSa1);
  ASSERT_NE(chip(), nullptr);
  run(kFrames);
  // VRAM words are split into little-endian bytes, so checkResults sees the same layout as the
  // dumped vram.bin.
  std::vector<uint8_t> vram(2 * kPpuVramWords);
  for (uint32_t w = 0; w < kPpuVramWords; ++w) putLe(&vram[2 * w], g_ppu->vram[w], 2);
  checkResults(expected(inputs_), g_ram, g_snes->cart->ram, vram.data());
  EXPECT_EQ(sa1_cpu_irq_pending(chip()), 0) << "acknowledged through $2202";
}

// Returns an empty vector when the file cannot be opened, and the size assertions that follow then
// fail.
std::vector<uint8_t> readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Sa1CartTest, SnesRunDumpsHoldTheValuesWorkedOut) {
  TestTempDir temp;
  const std::vector<uint8_t> image = workImage();
  const std::string cart = temp.file("sa1_work.sfc");
  std::ofstream(cart, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
  // Redirecting stderr into the output lets a failing exit code print the child's messages.
  const std::string command = std::string(TARVIX_SNES_RUN) + " " + cart + " --frames " + std::to_string(kFrames) +
                              " --dump " + temp.file("d") + " 2>&1";
  const CommandResult result = run_command(command);
  ASSERT_EQ(result.code, 0) << result.output;
  const std::vector<uint8_t> wram = readFile(temp.file("d/wram.bin"));
  const std::vector<uint8_t> sram = readFile(temp.file("d/sram.bin"));
  const std::vector<uint8_t> vram = readFile(temp.file("d/vram.bin"));
  // Sizes: 128 KiB of work RAM, 2 KiB of SRAM (enough for the $480 bytes checked) and 64 KiB of
  // VRAM.
  ASSERT_EQ(wram.size(), 0x20000u);
  ASSERT_EQ(sram.size(), 0x800u);
  ASSERT_EQ(vram.size(), 0x10000u);
  checkResults(expected(inputs_), wram.data(), sram.data(), vram.data());
}

// States saved in the SA-1's long loop, and rollbacks every frame, run on
// like a straight run.
TEST_F(Sa1CartTest, StatesAndRollbacksInTheMiddleOfTheWorkRunLikeAStraightRun) {
  const std::vector<uint8_t> image = workImage();
  // The predicate picks states while result $80 is still zero and the SA-1 has already run, which
  // places them inside the long loop. The function returns how many states were taken there.
  const int savedBusy = state_replay::expectStatesAndRollbacksRunLikeAStraightRun(
      [&] {
        reset_all();
        start(&kBeamDriverTitle, image);
      },
      dumps, [] { return g_ram[kResults + 0x80] == 0 && sa1_instructions_executed(chip()) > 0; }, kFrames, 2);
  EXPECT_EQ(g_ram[kResultsDone], 0xA5);
  EXPECT_GE(savedBusy, 2) << "states taken while the SA-1 works";
}

}  // namespace
