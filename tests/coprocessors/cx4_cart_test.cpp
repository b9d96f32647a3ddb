// The Cx4 jobs cartridge (tests/carts/chip_cx4_jobs.s) end to end: the main
// CPU starts two chip programs held in the cartridge's ROM and a chip DMA,
// waits for them and reads the work RAM back; the test works every value out
// itself from the inputs it knows. The second program runs across several
// frames, through save states and rollbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "console/cart.h"
#include "coprocessors/cx4_internal.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/frame_fixture.h"
#include "support/cx4_rig.h"
#include "support/state_replay.h"

namespace {

constexpr uint32_t kResults = 0x0400, kResultsDone = 0x03FF, kIrqCount = 0x0302;
constexpr uint32_t kBlockOffset = 0x9000;  // $01:9000
constexpr size_t kBlock = 64;
constexpr uint32_t kProgramBase = 0x018000;
constexpr int kFramesToFinish = 6;  // job 2 ends in frame 4

// The cartridge's inputs: R0, R1 and R3.
constexpr int32_t kFactorA = -1234567, kFactorB = 654321;
constexpr uint32_t kCount = 60000;

constexpr uint32_t kMask24 = 0xFFFFFF;

uint32_t integerSquareRoot(uint64_t n) {
  uint64_t root = 0;
  for (uint64_t bit = uint64_t(1) << 31; bit; bit >>= 1)
    if ((root | bit) * (root | bit) <= n) root |= bit;
  return uint32_t(root);
}

void putLe24(uint8_t *out, uint32_t value) {
  for (int i = 0; i < 3; ++i) out[i] = uint8_t(value >> (8 * i));
}

// What the two jobs leave in the chip's work RAM, and job 2's R1 and R2.
struct Expected {
  std::array<uint8_t, kCx4RamSize> ram{};
  uint32_t count = 0, folded = 0;
};

Expected expected(const std::vector<uint8_t> &block) {
  Expected e;
  const uint64_t product = uint64_t(int64_t(kFactorA) * kFactorB) & 0xFFFFFFFFFFFF;
  putLe24(&e.ram[0x000], uint32_t(product) & kMask24);
  putLe24(&e.ram[0x003], uint32_t(product >> 24) & kMask24);
  putLe24(&e.ram[0x006], 0x800000 / 3);                            // entry 3: 1/3
  putLe24(&e.ram[0x009], integerSquareRoot(uint64_t(200) << 40));  // entry 456: sqrt(200)
  std::copy(block.begin(), block.end(), e.ram.begin() + 0x100);
  do {
    ++e.count;
    e.folded ^= uint32_t(uint64_t(e.count) * e.count) & kMask24;
    e.ram[0x200 + (e.count & 0xFF)] = uint8_t(e.folded);
  } while (e.count < kCount);
  putLe24(&e.ram[0x010], e.folded);
  putLe24(&e.ram[0x013], e.count);
  return e;
}

class Cx4CartTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    cx4_reset_warnings();
  }

  cx4test::DataRomSearchIsolation isolation_;
  std::vector<uint8_t> block_;

  std::vector<uint8_t> jobsImage() {
    std::vector<uint8_t> image = test_cart("chip_cx4_jobs.sfc");
    std::mt19937 rng(38);
    block_.resize(kBlock);
    for (uint8_t &b : block_) b = uint8_t(rng());
    EXPECT_GE(image.size(), kBlockOffset + kBlock);
    std::copy(block_.begin(), block_.end(), image.begin() + kBlockOffset);
    return image;
  }

  static Cx4 *chip() { return g_snes->cart->cx4; }

  static void run(int frames) {
    for (int i = 0; i < frames; ++i) RtlRunFrame(0);
  }

  struct Dumps {
    std::vector<uint8_t> wram;
    std::vector<uint8_t> chipRam;
    std::vector<uint8_t> chipRegisters;
    bool operator==(const Dumps &) const = default;
  };
  static Dumps dumps() {
    const auto *registers = reinterpret_cast<const uint8_t *>(&chip()->regs);
    return {std::vector<uint8_t>(g_ram, g_ram + 0x20000), std::vector<uint8_t>(chip()->ram, chip()->ram + kCx4RamSize),
            std::vector<uint8_t>(registers, registers + sizeof(Cx4Registers))};
  }
};

TEST_F(Cx4CartTest, JobsAndDmaLeaveTheValuesWorkedOut) {
  start(&kBeamDriverTitle, jobsImage());
  ASSERT_EQ(g_snes->cart->type, kCartCx4);
  run(kFramesToFinish);
  ASSERT_EQ(g_ram[kResultsDone], 0xA5) << "the cartridge finished";
  const Expected e = expected(block_);

  // What the main CPU read through $6000-$6BFF.
  const uint8_t *results = g_ram + kResults;
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(results[i], e.ram[i]) << "job 1, byte " << i;
  for (uint32_t i = 0; i < kBlock; ++i) EXPECT_EQ(results[0x10 + i], e.ram[0x100 + i]) << "DMA, byte " << i;
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(results[0x50 + i], e.ram[0x010 + i]) << "job 2, byte " << i;
  for (uint32_t i = 0; i < 0x100; ++i) EXPECT_EQ(results[0x100 + i], e.ram[0x200 + i]) << "job 2, RAM " << i;

  // The runtime's direct pointers, in both windows of two banks, reach the
  // same bytes.
  for (const uint32_t window : {0x006000u, 0x007000u, 0x806000u, 0x3F7000u}) {
    SCOPED_TRACE(window);
    for (uint32_t offset = 0; offset < kCx4RamSize; ++offset) {
      uint8_t *direct = cx4_ram_ptr(chip(), uint16_t(window + offset));
      ASSERT_NE(direct, nullptr) << offset;
      ASSERT_EQ(RomPtr(window + offset), direct) << offset;
      ASSERT_EQ(*direct, e.ram[offset]) << offset;
    }
  }

  EXPECT_EQ(chip()->regs.r[1], e.count);
  EXPECT_EQ(chip()->regs.r[2], e.folded);
  EXPECT_EQ(cx4_irq_pending(chip()), 0) << "the cartridge dropped the line";
  EXPECT_EQ(g_ram[kIrqCount], 2) << "one interrupt a job";
  Cx4RunEntry starts[2];
  ASSERT_EQ(cx4_run_ring_copy(chip(), starts, 2), 2u);
  for (uint16_t page = 0; page < 2; ++page) {
    EXPECT_EQ(starts[page].programPage, page);
    EXPECT_EQ(starts[page].pcStart, 0);
    EXPECT_EQ(starts[page].programRomBase, kProgramBase);
  }
}

// States saved after each frame, three of them with job 2 under way, and
// rollbacks every frame, run on like a straight run.
TEST_F(Cx4CartTest, StatesAndRollbacksInTheMiddleOfAJobRunLikeAStraightRun) {
  const std::vector<uint8_t> image = jobsImage();
  const int savedMidJob = state_replay::expectStatesAndRollbacksRunLikeAStraightRun(
      [&] {
        reset_all();
        start(&kBeamDriverTitle, image);
      },
      dumps, [] { return !chip()->ctl.halted; }, kFramesToFinish);
  EXPECT_EQ(g_ram[kResultsDone], 0xA5);
  EXPECT_GE(savedMidJob, 2) << "states taken while job 2 runs";
}

}  // namespace
