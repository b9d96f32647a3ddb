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
#include "runtime/common_rtl_savestate.h"
#include "runtime/frame_fixture.h"
#include "support/cx4_rig.h"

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

  static std::vector<uint8_t> state() {
    std::vector<uint8_t> bytes(RtlSaveSnapshotToMemory(nullptr, 0));
    EXPECT_EQ(RtlSaveSnapshotToMemory(bytes.data(), bytes.size()), bytes.size());
    return bytes;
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

// A state saved after each frame, three of them with job 2 under way, loads
// into a fresh console, saves back to the same bytes and from there runs
// frame for frame like a straight run; so does a run that takes a rollback
// every frame, runs the frame ahead, restores the rollback and runs it again.
TEST_F(Cx4CartTest, StatesAndRollbacksInTheMiddleOfAJobRunLikeAStraightRun) {
  const std::vector<uint8_t> image = jobsImage();
  start(&kBeamDriverTitle, image);
  std::vector<Dumps> straight{dumps()};
  for (int frame = 1; frame <= kFramesToFinish; ++frame) {
    RtlRunFrame(0);
    straight.push_back(dumps());
  }
  ASSERT_EQ(g_ram[kResultsDone], 0xA5);

  int savedMidJob = 0;
  for (int savedAt = 1; savedAt < kFramesToFinish; ++savedAt) {
    SCOPED_TRACE(savedAt);
    reset_all();
    start(&kBeamDriverTitle, image);
    run(savedAt);
    savedMidJob += !chip()->ctl.halted;
    const std::vector<uint8_t> saved = state();
    reset_all();
    start(&kBeamDriverTitle, image);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(saved.data(), saved.size()));
    EXPECT_EQ(state(), saved) << "save, load and save";
    for (int frame = savedAt + 1; frame <= kFramesToFinish; ++frame) {
      RtlRunFrame(0);
      EXPECT_TRUE(dumps() == straight[frame]) << "frame " << frame;
    }
  }
  EXPECT_GE(savedMidJob, 2) << "states taken while job 2 runs";

  reset_all();
  start(&kBeamDriverTitle, image);
  std::vector<uint8_t> rollback(RtlRollbackSnapshotBound());
  for (int frame = 1; frame <= kFramesToFinish; ++frame) {
    const size_t size = RtlRollbackSaveToMemory(rollback.data(), rollback.size());
    ASSERT_GT(size, 0u);
    RtlRunFrame(0);
    ASSERT_TRUE(RtlRollbackLoadFromMemory(rollback.data(), size));
    RtlRunFrame(0);
    EXPECT_TRUE(dumps() == straight[frame]) << "frame " << frame;
  }
}

}  // namespace
