// The SA-1's save block, a board without BW-RAM, and loaded blocks of random
// bytes, which must run without a fault and leave a working timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "console/snes.h"
#include "runtime/interp816.h"
#include "support/sa1_rig.h"

namespace {

using sa1test::Sa1Rig;

// Long-address stores and loads, INC A and BRA, used by countingProgram.
constexpr uint8_t STA_LONG = 0x8F, LDA_LONG = 0xAF, INC_A = 0x1A, BRA = 0x80;

// Two passes: a first pass with no buffer only counts the size, and the second writes into a
// buffer of exactly that size.
std::vector<uint8_t> save(Sa1 *sa1) {
  MemorySaveLoadStream counting = memory_saveload_stream(nullptr, 0, 0, true);
  sa1_saveload(sa1, &counting.base);
  std::vector<uint8_t> bytes(counting.position);
  MemorySaveLoadStream out = memory_saveload_stream(bytes.data(), bytes.size(), 0, true);
  sa1_saveload(sa1, &out.base);
  return bytes;
}

// Succeeds only when the stream did not fail and used every byte, so a block that is too short or
// too long counts as a failure.
bool load(Sa1 *sa1, std::vector<uint8_t> bytes) {
  MemorySaveLoadStream in = memory_saveload_stream(bytes.data(), bytes.size(), 0, false);
  sa1_saveload(sa1, &in.base);
  return !in.failed && in.position == bytes.size();
}

// A loop that counts in A and stores it to BW-RAM and I-RAM.
void countingProgram(Sa1Rig &rig) {
  // INC A, STA $40:0100, STA $00:3010, LDA $40:0100, then BRA $F1. The branch goes back 15 bytes
  // from $800F to $8000.
  rig.program(0x8000, {INC_A, STA_LONG, 0x00, 0x01, 0x40, STA_LONG, 0x10, 0x30, 0x00, LDA_LONG, 0x00, 0x01, 0x40,
                       BRA, 0xF1});
  // The SA-1 gets BW-RAM writes, all I-RAM pages and an H timer at 100 for its program.
  rig.sa1Write(0x002227, 0x80);
  rig.release(0x8000);
  rig.sa1Write(0x00222A, 0xFF);
  rig.sa1Write16(0x002212, 100);
  rig.sa1Write(0x002210, 0x01);
}

TEST(Sa1State, BlockHasItsFixedSizeAndLoadsBackToTheSameBytes) {
  Sa1Rig rig;
  countingProgram(rig);
  rig.runFor(5001);
  const std::vector<uint8_t> saved = save(rig.sa1);
  // The size is fixed: the interpreter block, 128 bytes, the 2048 bytes of I-RAM and 34 more
  // bytes.
  EXPECT_EQ(saved.size(), size_t(kInterp816SaveBlockSize) + 128 + 2048 + 34);

  Sa1Rig other;
  ASSERT_TRUE(load(other.sa1, saved));
  // The same cartridge: its ROM, and the BW-RAM the cartridge saves.
  std::copy(rig.rom.begin(), rig.rom.end(), other.rom.begin());
  std::copy(rig.bwram.begin(), rig.bwram.end(), other.bwram.begin());
  EXPECT_EQ(save(other.sa1), saved);
  rig.runFor(7000);
  other.runFor(7000);
  EXPECT_EQ(save(other.sa1), save(rig.sa1)) << "runs on like the original";
  EXPECT_EQ(other.bwram, rig.bwram);
  EXPECT_GT(sa1_instructions_executed(rig.sa1), 100u);
}

TEST(Sa1State, ClockFollowsResetsAndStaysWithinAFrameOfALoad) {
  Sa1Rig rig;
  sa1_set_time(rig.sa1, 123456);
  EXPECT_EQ(sa1_master_clock(rig.sa1), 123456u);
  const uint64_t frame = kSnesClocksPerFrame;
  struct Case {
    uint64_t loaded, master, expected;
  };
  // The loaded clock is kept when it is within a frame of the master clock, and otherwise clamped
  // to one frame either side. Two frames ahead becomes master + 1 frame, three frames behind
  // becomes master - 1 frame, and all ones becomes 100 + 1 frame.
  const Case cases[] = {
      {5000000, 5000100, 5000000},
      {5000000 + 2 * frame, 5000000, 5000000 + frame},
      {5000000, 5000000 + 3 * frame, 5000000 + 2 * frame},
      {~uint64_t(0), 100, 100 + frame},
  };
  for (const Case &c : cases) {
    rig.sa1->clock = c.loaded;
    sa1_after_state_load(rig.sa1, c.master);
    EXPECT_EQ(sa1_master_clock(rig.sa1), c.expected) << c.loaded << " " << c.master;
  }
}

TEST(Sa1State, BoardWithoutBwramReadsTheLastBusValue) {
  // 512 KiB of ROM and no BW-RAM.
  Sa1Rig rig(0x80000, 0);
  // The main CPU's windows give its open value and no pointer.
  rig.cpuWrite(0x002226, 0x80);
  rig.cpuWrite(0x006000, 0x11);
  rig.cpuWrite(0x401234, 0x11);
  EXPECT_EQ(rig.cpuRead(0x006000, 0x3C), 0x3C);
  EXPECT_EQ(rig.cpuRead(0x4F0000, 0x3D), 0x3D);
  EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, 0x00, 0x6000), nullptr);
  EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, 0x40, 0x0000), nullptr);

  // The SA-1's: both windows, banks $40-$5F, the bitmap banks.
  struct Access {
    uint32_t address;
    uint8_t bitmapControl, format;
    uint8_t expected;  // after a write of $A6 left $A6 on the bus
  };
  // Every SA-1 read returns the $A6 left on the bus, read as a pixel where a bitmap view applies.
  // A 4-bit odd pixel gives $A, and 2-bit pixels 0 and 3 give the low and the top two bits, both
  // 2.
  const Access accesses[] = {
      {0x006000, 0x00, 0x00, 0xA6}, {0x5F0000, 0x00, 0x00, 0xA6}, {0x006001, 0x80, 0x00, 0x0A},
      {0x600000, 0x00, 0x80, 0x02}, {0x600003, 0x00, 0x80, 0x02}, {0x6F0001, 0x00, 0x00, 0x0A},
  };
  for (const Access &a : accesses) {
    SCOPED_TRACE(a.address);
    rig.sa1Write(0x002225, a.bitmapControl);
    rig.sa1Write(0x00223F, a.format);
    rig.sa1Write(a.address, 0xA6);
    EXPECT_EQ(rig.sa1Read(a.address), a.expected);
  }

  // DMA both ways, type 1 conversion and the bit reader.
  rig.sa1Write(0x002230, 0x81);  // BW-RAM to I-RAM
  rig.sa1Write16(0x002238, 4);
  rig.sa1Write(0x002235, 0x00);
  rig.sa1Write(0x002236, 0x01);
  EXPECT_EQ(rig.sa1->iram[0x100], 0x01) << "the last bus value: the $2236 write";
  rig.sa1Write(0x002230, 0x86);  // I-RAM to BW-RAM
  rig.sa1Write16(0x002238, 4);
  rig.sa1Write(0x002237, 0x00);
  rig.sa1Write(0x002230, 0xB0);
  rig.cpuWrite(0x002231, 0x02);
  rig.cpuWrite(0x002236, 0x01);
  EXPECT_EQ(rig.cpuRead(0x400000, 0xFF), 0xFF) << "bitplanes of open-value pixels";
  EXPECT_EQ(rig.cpuRead(0x400001, 0xFF), 0xFF);
  // The bit reader's source is bank $40, with no BW-RAM behind it, so it returns the $40 of the
  // $225B write. At $00:6000 it returns the $00 of its own last write.
  rig.sa1Write(0x002259, 0x00);
  rig.sa1Write(0x00225A, 0x00);
  rig.sa1Write(0x00225B, 0x40);
  EXPECT_EQ(rig.sa1Read(0x00230C), 0x40) << "the last bus value: the $225B write";
  rig.sa1Write16(0x002259, 0x6000);
  rig.sa1Write(0x00225B, 0x00);
  EXPECT_EQ(rig.sa1Read(0x00230C), 0x00);
}

// Each round loads random bytes of the block's exact size. It then syncs 3000 clocks ahead and
// makes 64 random main-CPU reads, and the clock must stay within two frames. At least 8 rounds
// run, and at most 200, stopping after 800 ms once 8 are done.
TEST(Sa1State, RandomBlocksLoadRunAndKeepAWorkingTimer) {
  Sa1Rig rig;
  countingProgram(rig);
  const size_t size = save(rig.sa1).size();
  std::mt19937_64 rng(40);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  int rounds = 0;
  while (rounds < 8 || (rounds < 200 && std::chrono::steady_clock::now() < deadline)) {
    ++rounds;
    std::vector<uint8_t> block(size);
    for (uint8_t &b : block) b = uint8_t(rng());
    const uint64_t master = 1000000 + (rng() & 0xFFFFF);
    ASSERT_TRUE(load(rig.sa1, block));
    sa1_after_state_load(rig.sa1, master);
    sa1_set_cpu_bus_address(rig.sa1, uint32_t(rng()));
    sa1_sync(rig.sa1, master + 3000);
    for (uint32_t i = 0; i < 64; ++i) rig.cpuRead(uint32_t(rng()) & 0xFFFFFF);
    EXPECT_LE(sa1_master_clock(rig.sa1), master + 3000 + 2 * kSnesClocksPerFrame);

    // Held, with H-IRQ at 5: the timer fires within a line.
    rig.cpuWrite(0x002200, 0x20);
    rig.sa1Write(0x00220B, 0x40);
    rig.sa1Write16(0x002212, 5);
    rig.sa1Write(0x002210, uint8_t(rng() & 0x80) | 0x01);
    rig.runFor(2048);
    ASSERT_EQ(rig.sa1->regs.timerIrq, 1) << "round " << rounds;
  }
}

}  // namespace
