// The chip test cartridges end to end: board headers for every chip type,
// and the S-DD1 streams cartridge (tests/carts/chip_sdd1_streams.s) with
// compressed blocks the test makes, across save states and rollbacks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/ppu.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/frame_fixture.h"
#include "support/sdd1_compressor.h"

namespace {

// WRAM addresses where the cartridge puts its CPU-read stream and its done marker ($A5), WRAM and
// VRAM word destinations for blocks A and B, and the frame count the tests allow for the run.
constexpr uint32_t kResults = 0x0400, kResultsDone = 0x03FF, kWramA = 0x2000, kVramB = 0x1000;
constexpr int kFramesToFinish = 8;

// The compressed copy goes at file_offset in the image. size is the length of the uncompressed
// data, and header is passed to the compressor.
struct Block {
  uint32_t file_offset;  // where the cartridge's code expects it ($C0:xxxx)
  size_t size;
  uint8_t header;
};
constexpr Block kA{0x8000, 256, 0xC0}, kB{0x9000, 512, 0x10}, kC{0xA000, 64, 0x60};

class ChipCartTest : public FrameFixture {
 protected:
  std::vector<uint8_t> a_, b_, c_;

  std::vector<uint8_t> make(const Block &block, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> data(block.size);
    // Three of every seven bytes are random and the rest are i / 5, which repeats for up to five
    // bytes in a row, so the data mixes noise and runs.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i % 7 < 3 ? rng() : i / 5);
    return data;
  }

  // Makes a_, b_ and c_ again on every call, so they always match the image returned. Each
  // compressed block must fit in the $1000 bytes before the next block's offset and inside the
  // image.
  std::vector<uint8_t> streams_image() {
    std::vector<uint8_t> image = test_cart("chip_sdd1_streams.sfc");
    a_ = make(kA, 1);
    b_ = make(kB, 2);
    c_ = make(kC, 3);
    for (const auto &[block, data] : {std::pair{kA, &a_}, std::pair{kB, &b_}, std::pair{kC, &c_}}) {
      const std::vector<uint8_t> compressed = sdd1_test_compress(*data, block.header);
      EXPECT_LE(compressed.size(), 0x1000u);
      EXPECT_LE(block.file_offset + compressed.size(), image.size());
      std::copy(compressed.begin(), compressed.end(), image.begin() + block.file_offset);
    }
    return image;
  }

  static void run(int frames) {
    for (int i = 0; i < frames; ++i) RtlRunFrame(0);
  }

  struct Dumps {
    std::vector<uint8_t> wram;
    std::vector<uint16_t> vram;
    bool operator==(const Dumps &) const = default;
  };
  // Takes all 128 KiB of WRAM and the whole of VRAM, which is enough to compare two runs.
  static Dumps dumps() {
    return {std::vector<uint8_t>(g_ram, g_ram + 0x20000),
            std::vector<uint16_t>(g_snes->ppu->vram, g_snes->ppu->vram + kPpuVramWords)};
  }

  // The first call with a null buffer gives the size, and the second must write exactly that many
  // bytes.
  std::vector<uint8_t> state() {
    std::vector<uint8_t> bytes(RtlSaveSnapshotToMemory(nullptr, 0));
    EXPECT_EQ(RtlSaveSnapshotToMemory(bytes.data(), bytes.size()), bytes.size());
    return bytes;
  }
};

TEST_F(ChipCartTest, BoardHeadersGiveTheLoadersBoardTypes) {
  const std::pair<const char *, uint8_t> boards[] = {
      {"chip_board_superfx.sfc", kCartSuperFx}, {"chip_board_cx4.sfc", kCartCx4},
      {"chip_board_dsp1.sfc", kCartDsp1},       {"chip_board_dsp1_hirom.sfc", kCartDsp1Hirom},
      {"chip_board_sa1.sfc", kCartSa1},         {"chip_board_sdd1.sfc", kCartSdd1}};
  for (const auto &[name, type] : boards) {
    SCOPED_TRACE(name);
    reset_all();
    start(&kBeamDriverTitle, test_cart(name));
    EXPECT_EQ(g_snes->cart->type, type);
  }
}

TEST_F(ChipCartTest, Sdd1StreamsDeliverTheOriginalBlocks) {
  start(&kBeamDriverTitle, streams_image());
  ASSERT_EQ(g_snes->cart->type, kCartSdd1);
  run(kFramesToFinish);
  ASSERT_EQ(g_ram[kResultsDone], 0xA5) << "the cartridge finished";
  EXPECT_EQ(std::vector<uint8_t>(g_ram + kWramA, g_ram + kWramA + a_.size()), a_) << "DMA through $2180";
  std::vector<uint8_t> vram_b;
  // Each VRAM word is split low byte first, matching the byte order block B was streamed in.
  for (size_t i = 0; i < b_.size() / 2; ++i) {
    vram_b.push_back(uint8_t(g_snes->ppu->vram[kVramB + i]));
    vram_b.push_back(uint8_t(g_snes->ppu->vram[kVramB + i] >> 8));
  }
  EXPECT_EQ(vram_b, b_) << "DMA into VRAM";
  EXPECT_EQ(std::vector<uint8_t>(g_ram + kResults, g_ram + kResults + c_.size()), c_) << "CPU-read stream";
}

// A state saved after each frame (between the transfers, and with the
// CPU-read stream half read) loads into a fresh console and ends where a
// straight run ends; so does a rollback taken and restored every frame.
TEST_F(ChipCartTest, Sdd1StatesAndRollbacksEndLikeAStraightRun) {
  const std::vector<uint8_t> image = streams_image();
  start(&kBeamDriverTitle, image);
  run(kFramesToFinish);
  const Dumps straight = dumps();
  ASSERT_EQ(g_ram[kResultsDone], 0xA5);

  // States saved after frames 1 to 5, each loaded into a console restarted from the same image,
  // must run out the remaining frames to 8 and match the straight run.
  for (int saved_at = 1; saved_at < kFramesToFinish - 2; ++saved_at) {
    SCOPED_TRACE(saved_at);
    reset_all();
    start(&kBeamDriverTitle, image);
    run(saved_at);
    const std::vector<uint8_t> saved = state();
    reset_all();
    start(&kBeamDriverTitle, image);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(saved.data(), saved.size()));
    run(kFramesToFinish - saved_at);
    EXPECT_TRUE(dumps() == straight);
  }

  reset_all();
  start(&kBeamDriverTitle, image);
  // The buffer is sized from the rollback bound. Each frame is saved and at once loaded back into
  // the same console, so any state the rollback drops would make the end differ.
  std::vector<uint8_t> rollback(RtlRollbackSnapshotBound());
  for (int frame = 0; frame < kFramesToFinish; ++frame) {
    RtlRunFrame(0);
    const size_t size = RtlRollbackSaveToMemory(rollback.data(), rollback.size());
    ASSERT_GT(size, 0u);
    ASSERT_TRUE(RtlRollbackLoadFromMemory(rollback.data(), size));
  }
  EXPECT_TRUE(dumps() == straight);
}

}  // namespace
