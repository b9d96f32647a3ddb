/*
 * Drives the S-DD1 chip model directly through its C functions: ROM bank mapping, register reads
 * and writes, DMA and CPU-read decompression streams, sync, and save states. The fixture fills a 2
 * MiB ROM with a pattern and creates and resets a chip over it. place_block then writes a
 * compressed block into that same rom vector at $048000. Tests arm channels through $4800/$4801
 * and pull bytes until the stream ends. save and load each set the save version around a single
 * sdd1_saveload pass and put it back to 0 afterwards.
 */
#include "coprocessors/sdd1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "console/snes.h"
#include "support/sdd1_compressor.h"

namespace {

constexpr uint32_t kBlockAddress = 0xC48000;  // window 0 (bank register $04): ROM $048000
constexpr uint32_t kBlockOffset = 0x048000;

class Sdd1Test : public ::testing::Test {
 protected:
  // Filled in SetUp with i * 7 + (i >> 12), so bytes that are 4 KiB apart differ, and a wrong
  // mapping shows up as a wrong byte.
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x200000);
  Sdd1 *chip = nullptr;

  void SetUp() override {
    sdd1_diagnostics_reset();
    snes_saveload_set_version(0);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 7 + (i >> 12));
    make(rom);
  }
  void TearDown() override {
    sdd1_destroy(chip);
    snes_saveload_set_version(0);
  }

  // Destroys any earlier chip before creating one over the given image, then resets it.
  // BankMapAndLoromFold uses this to swap in a 6 MiB image, and the state tests use it to get a
  // fresh chip.
  void make(std::vector<uint8_t> &image) {
    sdd1_destroy(chip);
    chip = sdd1_create(image.data(), uint32_t(image.size()), nullptr, 0);
    ASSERT_NE(chip, nullptr);
    sdd1_reset(chip);
  }

  // A compressed block at kBlockAddress; returns its original.
  std::vector<uint8_t> place_block(size_t size, uint8_t header, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> block(size);
    // Every third 16-byte group holds random low nibbles and the other groups hold $40, which
    // gives the compressor both runs and noise.
    for (size_t i = 0; i < size; ++i) block[i] = uint8_t(i / 16 % 3 == 0 ? rng() & 0x0F : 0x40);
    const std::vector<uint8_t> compressed = sdd1_test_compress(block, header);
    std::copy(compressed.begin(), compressed.end(), rom.begin() + kBlockOffset);
    return block;
  }

  // Writes the same channel mask to $4800 and $4801. The tests show that a channel's $4801 bit
  // arms its stream and is cleared when the stream ends.
  void enable(uint8_t channels) {
    sdd1_write(chip, 0x4800, channels);
    sdd1_write(chip, 0x4801, channels);
  }

  // Stores the source in bytes 2 to 4 of the channel's 16-byte register block, low byte first, and
  // the count in bytes 5 and 6. The CPU-read stream takes its address and length from these.
  void program_channel(int channel, uint32_t source, uint16_t count) {
    const uint16_t base = uint16_t(0x4300 + channel * 16);
    sdd1_dma_channel_write(chip, base + 2, uint8_t(source));
    sdd1_dma_channel_write(chip, base + 3, uint8_t(source >> 8));
    sdd1_dma_channel_write(chip, base + 4, uint8_t(source >> 16));
    sdd1_dma_channel_write(chip, base + 5, uint8_t(count));
    sdd1_dma_channel_write(chip, base + 6, uint8_t(count >> 8));
  }

  // Stops at the first read the chip does not claim, so the returned size shows where the stream
  // ended, even when n is larger.
  std::vector<uint8_t> cpu_reads(uint32_t address, size_t n) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < n; ++i) {
      uint8_t value = 0;
      if (!sdd1_cpu_read(chip, address, &value)) break;
      bytes.push_back(value);
    }
    return bytes;
  }

  std::vector<uint8_t> save(uint32_t version = 0) {
    snes_saveload_set_version(version);
    // The first pass has no buffer and only counts bytes, and its position gives the size of the
    // second, real pass.
    MemorySaveLoadStream count = memory_saveload_stream(nullptr, 0, 0, true);
    sdd1_saveload(chip, &count.base);
    std::vector<uint8_t> state(count.position);
    MemorySaveLoadStream out = memory_saveload_stream(state.data(), state.size(), 0, true);
    sdd1_saveload(chip, &out.base);
    snes_saveload_set_version(0);
    return state;
  }

  void load(std::vector<uint8_t> state, uint32_t version = 0) {
    snes_saveload_set_version(version);
    MemorySaveLoadStream in = memory_saveload_stream(state.data(), state.size(), 0, false);
    sdd1_saveload(chip, &in.base);
    snes_saveload_set_version(0);
  }
};

// Bank register $4804 = 5 maps $C1:2345 to 5 * $100000 + $12345 = $512345. That is past the end of
// the 2 MiB ROM, so the read gives 0. With $0D the offset is unmapped instead of wrapping, and
// $4807 keeps only bits 7 and 0 to 3 ($FF reads back as $8F).
TEST_F(Sdd1Test, BankMapAndLoromFold) {
  sdd1_write(chip, 0x4804, 0x05);
  EXPECT_EQ(sdd1_mmc_read(chip, 0xC12345), 0) << "beyond a 2 MiB ROM";
  std::vector<uint8_t> big(0x600000);
  big[0x512345] = 0xAB;
  make(big);
  sdd1_write(chip, 0x4804, 0x05);
  EXPECT_EQ(sdd1_mmc_read(chip, 0xC12345), 0xAB);
  EXPECT_EQ(sdd1_mmc_offset(chip, 0xC12345), 0x512345u);
  sdd1_write(chip, 0x4804, 0x0D);
  EXPECT_EQ(sdd1_mmc_offset(chip, 0xC12345), kSdd1Unmapped) << "no mirroring";
  EXPECT_EQ(sdd1_read(chip, 0x4804), 0x0D);
  sdd1_write(chip, 0x4807, 0xFF);
  EXPECT_EQ(sdd1_read(chip, 0x4807), 0x8F);

  // The LoROM window at $20:8000 gives offset 0 with $4805 = $81 and $100000 with $01. Addresses
  // below $8000 and bank $60 are unmapped, and after $4807 = $80, $A1:9234 maps straight to $9234.
  sdd1_write(chip, 0x4805, 0x81);
  EXPECT_EQ(sdd1_lorom_window_offset(chip, 0x20, 0x8000), 0u);
  sdd1_write(chip, 0x4805, 0x01);
  EXPECT_EQ(sdd1_lorom_window_offset(chip, 0x20, 0x8000), 0x100000u);
  EXPECT_EQ(sdd1_lorom_window_offset(chip, 0x20, 0x7FFF), kSdd1Unmapped);
  EXPECT_EQ(sdd1_lorom_window_offset(chip, 0x60, 0x8000), kSdd1Unmapped);
  sdd1_write(chip, 0x4807, 0x80);
  EXPECT_EQ(sdd1_lorom_window_offset(chip, 0xA1, 0x9234), 0x9234u);
}

// $4802 and $480C take writes but read back 0, and after the reset the bank registers hold 0 to 3.
// A null chip reads 0, ignores writes and reports no DMA.
TEST_F(Sdd1Test, RegistersAndWhatReadsAsZero) {
  sdd1_write(chip, 0x4800, 0x12);
  sdd1_write(chip, 0x4801, 0x34);
  sdd1_write(chip, 0x4802, 0x56);
  sdd1_write(chip, 0x480C, 0x78);
  EXPECT_EQ(sdd1_read(chip, 0x4800), 0x12);
  EXPECT_EQ(sdd1_read(chip, 0x4801), 0x34);
  EXPECT_EQ(sdd1_read(chip, 0x4802), 0);
  EXPECT_EQ(sdd1_read(chip, 0x4808), 0);
  EXPECT_EQ(sdd1_read(chip, 0x4804), 0) << "bank registers 0-3 after the reset";
  EXPECT_EQ(sdd1_read(chip, 0x4807), 3);
  EXPECT_EQ(sdd1_read(nullptr, 0x4800), 0);
  sdd1_write(nullptr, 0x4800, 1);
  EXPECT_FALSE(sdd1_dma_active(nullptr, 0));
}

// The first init on channel 2 does nothing because bit 2 of $4801 is clear. Once it is armed,
// bytes are pulled until the stream reports inactive. The channel's source address stays at the
// value given to init.
TEST_F(Sdd1Test, DmaStreamDecompressesItsBlockAndEnds) {
  const std::vector<uint8_t> block = place_block(300, 0x00);
  sdd1_dma_init(chip, 2, kBlockAddress, 300);
  EXPECT_FALSE(sdd1_dma_active(chip, 2)) << "its $4801 bit is clear: the DMA reads plain ROM";
  enable(0x04);
  sdd1_dma_init(chip, 2, kBlockAddress, 300);
  ASSERT_TRUE(sdd1_dma_active(chip, 2));
  std::vector<uint8_t> got;
  while (sdd1_dma_active(chip, 2)) got.push_back(sdd1_dma_get_byte(chip, 2));
  EXPECT_EQ(got, block);
  EXPECT_EQ(sdd1_read(chip, 0x4801), 0) << "its $4801 bit cleared at the end";
  EXPECT_EQ(sdd1_dma_src_addr(chip, 2), kBlockAddress);
}

// A count of 0 streams 65536 bytes. Only channel 7's bit ($80) is cleared at the end, and channel
// 0's bit ($01) stays set.
TEST_F(Sdd1Test, DmaOfCountZeroDelivers65536Bytes) {
  const std::vector<uint8_t> block = place_block(0x10000, 0xC0);
  enable(0x81);
  sdd1_dma_init(chip, 7, kBlockAddress, 0);
  size_t n = 0;
  bool same = true;
  while (sdd1_dma_active(chip, 7)) same &= sdd1_dma_get_byte(chip, 7) == block[n++];
  EXPECT_EQ(n, 0x10000u);
  EXPECT_TRUE(same);
  EXPECT_EQ(sdd1_read(chip, 0x4801), 0x01);
}

// The CPU-read stream takes its source and length from program_channel. A read is claimed only at
// exactly that address and only while the channel is armed. Asking for 200 bytes returns just the
// block's 100.
TEST_F(Sdd1Test, CpuReadStreamServesItsBlockByteByByte) {
  const std::vector<uint8_t> block = place_block(100, 0x40);
  program_channel(1, kBlockAddress, 100);
  uint8_t value = 0;
  EXPECT_FALSE(sdd1_cpu_read(chip, kBlockAddress, &value)) << "nothing enabled";
  enable(0x02);
  EXPECT_FALSE(sdd1_cpu_read(chip, kBlockAddress + 1, &value)) << "another address";
  EXPECT_EQ(cpu_reads(kBlockAddress, 200), block);
  EXPECT_EQ(sdd1_read(chip, 0x4801), 0) << "disarmed at the block's end";
  EXPECT_EQ(chip->cpu[1].buffer, nullptr);

  // Writing $4801 = 0 disarms and releases a partly read stream.
  enable(0x02);
  EXPECT_EQ(cpu_reads(kBlockAddress, 10), std::vector<uint8_t>(block.begin(), block.begin() + 10));
  sdd1_write(chip, 0x4801, 0);
  EXPECT_EQ(chip->cpu[1].armed, 0);
  EXPECT_EQ(chip->cpu[1].buffer, nullptr);
  EXPECT_FALSE(sdd1_cpu_read(chip, kBlockAddress, &value));
}

// Copies the whole struct byte for byte, with one DMA stream and one CPU stream armed, to show
// that sync with a large cycle count writes nothing.
TEST_F(Sdd1Test, SyncChangesNothing) {
  place_block(64, 0x00);
  enable(0x03);
  program_channel(0, kBlockAddress, 64);
  sdd1_dma_init(chip, 1, kBlockAddress, 64);
  sdd1_dma_get_byte(chip, 1);
  Sdd1 before;
  std::memcpy(&before, chip, sizeof before);
  sdd1_sync(chip, 123456789);
  EXPECT_EQ(std::memcmp(&before, chip, sizeof before), 0);
}

TEST_F(Sdd1Test, StateRoundTripsAndStreamsReadOnAfterALoad) {
  const std::vector<uint8_t> block = place_block(200, 0x80);
  enable(0x11);
  sdd1_write(chip, 0x4806, 0x8A);
  program_channel(0, kBlockAddress, 200);
  sdd1_dma_init(chip, 4, kBlockAddress, 200);
  std::vector<uint8_t> dma_part;
  for (int i = 0; i < 50; ++i) dma_part.push_back(sdd1_dma_get_byte(chip, 4));
  const std::vector<uint8_t> cpu_part = cpu_reads(kBlockAddress, 70);
  const std::vector<uint8_t> state = save();
  // The state is 6 bytes, then 8 channels of 14 bytes, 8 buffer records of 8 bytes and 8
  // CPU-stream records of 15 bytes: 302 bytes in all. The fuzz test's offsets follow this layout.
  EXPECT_EQ(state.size(), 6u + 8 * 14 + 8 * 8 + 8 * 15);

  // A fresh chip loads the state and both streams read on.
  make(rom);
  // The state is loaded into a freshly made chip over the same ROM. Saving again must give
  // identical bytes, and both streams carry on from byte 50 and byte 70.
  load(state);
  EXPECT_EQ(save(), state) << "save, load and save give the same bytes";
  std::vector<uint8_t> dma_rest;
  while (sdd1_dma_active(chip, 4)) dma_rest.push_back(sdd1_dma_get_byte(chip, 4));
  dma_part.insert(dma_part.end(), dma_rest.begin(), dma_rest.end());
  EXPECT_EQ(dma_part, block);
  std::vector<uint8_t> cpu_all = cpu_part;
  const std::vector<uint8_t> cpu_rest = cpu_reads(kBlockAddress, 500);
  cpu_all.insert(cpu_all.end(), cpu_rest.begin(), cpu_rest.end());
  EXPECT_EQ(cpu_all, block);
}

// Version 10 saves only the header and the 14-byte channel records, 118 bytes. Loading it leaves
// the DMA and CPU stream buffers of channel 0 released and invalid.
TEST_F(Sdd1Test, OlderStateReleasesEveryBuffer) {
  place_block(200, 0x80);
  enable(0x01);
  program_channel(0, kBlockAddress, 200);
  cpu_reads(kBlockAddress, 5);
  sdd1_dma_init(chip, 0, kBlockAddress, 200);
  sdd1_dma_get_byte(chip, 0);
  const std::vector<uint8_t> state = save(10);
  EXPECT_EQ(state.size(), 6u + 8 * 14);
  load(state, 10);
  EXPECT_EQ(chip->dma[0].buffer, nullptr);
  EXPECT_EQ(chip->dma[0].bufferValid, 0);
  EXPECT_EQ(chip->cpu[0].buffer, nullptr);
}

// Loads random states of the exact current size into a chip over a 32 KiB ROM. It then pulls at
// most 64 DMA bytes per channel, makes CPU reads at the stored source and at a random address, and
// starts a new DMA with a count from 1 to 4096.
TEST_F(Sdd1Test, FuzzedStateBlocksThenDrivenStayInBounds) {
  std::mt19937 rng(116);
  std::vector<uint8_t> small(0x8000);
  for (uint8_t &b : small) b = uint8_t(rng());
  make(small);
  const size_t size = save().size();
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> state(size);
    for (uint8_t &b : state) b = uint8_t(rng());
    // Block sizes below 4 KiB keep a round quick; the rest stays random.
    auto shrink = [&](size_t at) { state[at + 1] &= 0x0F, state[at + 2] = state[at + 3] = 0; };
    for (int i = 0; i < kSdd1Channels; ++i) {
      shrink(6 + 14 * i + 9);             // bytes remaining
      shrink(6 + 14 * 8 + 8 * i);         // DMA buffer size
      shrink(6 + 14 * 8 + 64 + 15 * i + 7);  // CPU buffer size
      state[6 + 14 * 8 + 64 + 15 * i + 5] &= 0x0F;  // CPU byte count, high byte
    }
    load(state);
    for (int channel = 0; channel < kSdd1Channels; ++channel) {
      for (int i = 0; i < 64 && sdd1_dma_active(chip, channel); ++i) sdd1_dma_get_byte(chip, channel);
      uint8_t value;
      sdd1_cpu_read(chip, chip->cpu[channel].sourceAddress, &value);
      sdd1_cpu_read(chip, 0xC00000 | uint32_t(rng() & 0x3FFFFF), &value);
    }
    sdd1_dma_init(chip, int(rng() % 8), 0xC00000 | uint32_t(rng() & 0x3FFFFF), uint32_t(rng() & 0xFFF) + 1);
  }
}

}  // namespace
