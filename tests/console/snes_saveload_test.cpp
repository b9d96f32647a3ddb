// The console save-state stream: block sizes, the layout of every version,
// the legacy form found by peeking, and a save-load-save that gives the same
// bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "console/apu.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/dsp.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "base/saveload_stream.h"
#include "tests/console/snes_fixture.h"

namespace {

constexpr int32_t kBatteryRam = 0x2000;

class SnesSaveloadTest : public SnesFixture {
 protected:
  void SetUp() override {
    SnesFixture::SetUp();
    load_cart(kCartLorom, patterned_image(0x8000), kBatteryRam);
  }
  void TearDown() override {
    snes_saveload_set_version(0);
    SnesFixture::TearDown();
  }

  std::vector<uint8_t> save(uint32_t version) {
    snes_saveload_set_version(version);
    MemorySaveLoadStream count = memory_saveload_stream(nullptr, 0, 0, true);
    snes_saveload(snes, &count.base);
    std::vector<uint8_t> bytes(count.position);
    MemorySaveLoadStream out = memory_saveload_stream(bytes.data(), bytes.size(), 0, true);
    snes_saveload(snes, &out.base);
    EXPECT_FALSE(out.failed);
    EXPECT_EQ(out.position, bytes.size());
    return bytes;
  }

  // Loads at the version; true when the stream was read whole and exactly.
  bool load(std::vector<uint8_t> &bytes, uint32_t version) {
    snes_saveload_set_version(version);
    MemorySaveLoadStream in = memory_saveload_stream(bytes.data(), bytes.size(), 0, false);
    snes_saveload(snes, &in.base);
    return !in.failed && in.position == bytes.size();
  }

  // Puts something different from the reset state into every block.
  void scramble() {
    for (uint32_t i = 0; i < kSnesWramSize; ++i) g_ram[i] = uint8_t(i * 7 + (i >> 9));
    for (uint32_t i = 0; i < 0x10000; ++i) snes->apu->ram[i] = uint8_t(i * 13);
    for (int32_t i = 0; i < kBatteryRam; ++i) snes->cart->ram[i] = uint8_t(i ^ 0x5A);
    snes->cpu->a = 0x1234;
    snes->cpu->e = 1;
    dma_write(snes->dma, 0x4312, 0x80);
    ppu_write(snes->ppu, 0x15, 0x80);
    ppu_write(snes->ppu, 0x16, 0x00);
    ppu_write(snes->ppu, 0x17, 0x20);
    for (int i = 0; i < 64; ++i) ppu_write(snes->ppu, 0x18 + (i & 1), uint8_t(i * 3));
    set_beam(123, 456);
    snes->hTimer = 0x80;
    snes->irqFiredCount = 9;
    snes->ramAdr = 0x1ABCD;
    snes->strobe = 1;
    snes->serialCount[1] = 5;
    snes->latchedPad[0] = 0x0F0F;
    snes->nmiFlag = 1;
  }
};

// Blocks 2-4 together: sound RAM and registers, the S-DSP, the SPC700.
constexpr size_t kSoundBlocks = 65576 + 33664 + 15;
constexpr size_t kAlways = 24 + kSoundBlocks + 222 + kPpuSaveBlockSize + kBatteryRam + 131072 + 4;

TEST_F(SnesSaveloadTest, EachPartHasItsBlockSize) {
  struct Part {
    const char *name;
    void (*saveload)(Snes *, SaveLoadStream *);
    size_t size;
  };
  const Part parts[] = {
      {"cpu", [](Snes *s, SaveLoadStream *st) { cpu_saveload(s->cpu, st); }, 24},
      {"sound", [](Snes *s, SaveLoadStream *st) { apu_saveload(s->apu, st); }, kSoundBlocks},
      {"dma", [](Snes *s, SaveLoadStream *st) { dma_saveload(s->dma, st); }, 222},
      {"ppu", [](Snes *s, SaveLoadStream *st) { ppu_saveload(s->ppu, st); }, 66664 + 20},
      {"cart", [](Snes *s, SaveLoadStream *st) { cart_saveload(s->cart, st); }, size_t(kBatteryRam)},
      {"joypad", [](Snes *, SaveLoadStream *st) { joypad_saveload(st); }, 58},
  };
  for (const Part &part : parts) {
    MemorySaveLoadStream count = memory_saveload_stream(nullptr, 0, 0, true);
    part.saveload(snes, &count.base);
    EXPECT_EQ(count.position, part.size) << part.name;
  }
}

TEST_F(SnesSaveloadTest, EachVersionOmitsTheBlocksItLacks) {
  const struct {
    uint32_t version;
    size_t size;
  } cases[] = {
      {5, kAlways},
      {6, kAlways + 96},
      {7, kAlways + 96 + 7},
      {8, kAlways + 96 + 7 + 58},
      {9, kAlways + 96 + 7 + 58},
      {10, kAlways + 96 + 7 + 58 + 1},
  };
  scramble();
  for (const auto &c : cases) {
    std::vector<uint8_t> bytes = save(c.version);
    EXPECT_EQ(bytes.size(), c.size) << "version " << c.version;
    EXPECT_TRUE(load(bytes, c.version)) << "version " << c.version;
  }
}

TEST_F(SnesSaveloadTest, SaveLoadSaveGivesTheSameBytesAndClearsE) {
  scramble();
  std::vector<uint8_t> first = save(10);
  EXPECT_EQ(snes->cpu->e, 0);  // cleared after a save as after a load
  snes_reset(snes, 1);
  snes->cpu->e = 1;
  ASSERT_TRUE(load(first, 10));
  EXPECT_EQ(snes->cpu->e, 0);
  EXPECT_EQ(snes->vPos, 123);
  EXPECT_EQ(snes->ramAdr, 0x1ABCDu);
  EXPECT_EQ(snes->nmiFlag, 1);
  EXPECT_EQ(save(10), first);
}

TEST_F(SnesSaveloadTest, OlderVersionsClearWhatTheyDoNotCarry) {
  scramble();
  std::vector<uint8_t> v7 = save(7);
  std::vector<uint8_t> v5 = save(5);

  snes->nmiFlag = 1;
  ASSERT_TRUE(load(v7, 7));
  EXPECT_EQ(snes->nmiFlag, 0);
  EXPECT_EQ(snes->latchedPad[0], 0x0F0F);  // version 7 carries the port bytes

  // Version 5 has no timing block: the beam and timers in force stay.
  set_beam(10, 20);
  snes->hTimer = 0x33;
  ASSERT_TRUE(load(v5, 5));
  EXPECT_EQ(snes->vPos, 10);
  EXPECT_EQ(snes->hPos, 20);
  EXPECT_EQ(snes->hTimer, 0x33);
  EXPECT_EQ(snes->strobe, 0);
  EXPECT_EQ(snes->latchedPad[0], 0);
  EXPECT_EQ(snes->serialCount[1], 0);
}

// A version-7 stream from before the timer diagnostics: the 216-byte DMA block,
// then the picture block of the version without ports, then the 40-byte timing
// block.
TEST_F(SnesSaveloadTest, LegacyVersion7StreamIsFoundByPeekingAndReadInItsLayout) {
  scramble();
  std::vector<uint8_t> current = save(10);
  const size_t dma_at = 24 + kSoundBlocks;
  const size_t ppu_at = dma_at + 222;
  const size_t cart_at = ppu_at + kPpuSaveBlockSize;
  const size_t timing_at = cart_at + kBatteryRam;
  const size_t wram_at = timing_at + 96;

  std::vector<uint8_t> legacy;
  auto append = [&legacy](const uint8_t *bytes, size_t size) {
    const size_t at = legacy.size();
    legacy.resize(at + size);
    std::memcpy(legacy.data() + at, bytes, size);
  };
  append(current.data(), dma_at + 208);
  const uint8_t step_and_busy[8] = {5, 0, 0, 0, 7, 0, 0, 0};  // step 5, busy (as 1), 3 unused
  append(step_and_busy, sizeof step_and_busy);
  const size_t ppu_version_at = legacy.size() + 4;
  append(current.data() + ppu_at, kPpuSaveBlockSizeNoPorts);
  std::memcpy(legacy.data() + ppu_version_at, &kPpuSaveVersionNoPorts, 4);
  append(current.data() + cart_at, kBatteryRam);
  uint8_t timing[40] = {};
  timing[0] = 0x34, timing[1] = 0x01;    // hPos $134
  timing[2] = 200;                       // vPos
  timing[20] = 0x21, timing[21] = 0x01;  // hTimer $121
  timing[25] = 1;                        // irqFlag
  timing[26] = 9;                        // inVblank, non-zero = 1
  timing[32] = 0x99;                     // multiplyResult
  append(timing, sizeof timing);
  append(current.data() + wram_at, 131072 + 4 + 7);

  snes->dma->pendingHdmaInit = 0xFF;
  snes->multiplyA = 0x44;
  ASSERT_TRUE(load(legacy, 7));
  EXPECT_EQ(snes->hPos, 0x134);
  EXPECT_EQ(snes->vPos, 200);
  EXPECT_EQ(snes->hTimer, 0x121);
  EXPECT_EQ(snes->irqFlag, 1);
  EXPECT_EQ(snes->inVblank, 1);
  EXPECT_EQ(snes->multiplyResult, 0x99);
  EXPECT_EQ(snes->irqFiredCount, 0u);  // not in the legacy block: cleared
  EXPECT_EQ(snes->multiplyA, 0);
  EXPECT_EQ(snes->dma->stepCounter, 5u);
  EXPECT_EQ(snes->dma->dmaBusy, 1);
  EXPECT_EQ(snes->dma->pendingHdmaInit, 0);
  EXPECT_EQ(std::memcmp(g_ram, current.data() + wram_at, kSnesWramSize), 0);

  // Marked version 8, the same bytes take the 96-byte timing block and run short.
  EXPECT_FALSE(load(legacy, 8));
}

TEST_F(SnesSaveloadTest, LoadedTimingAndPortFieldsAreBroughtIntoRange) {
  std::vector<uint8_t> bytes = save(10);
  const size_t timing_at = 24 + kSoundBlocks + 222 + kPpuSaveBlockSize + kBatteryRam;
  const size_t ports_at = timing_at + 96 + 131072;
  bytes[timing_at + 0] = 0xFF, bytes[timing_at + 1] = 0xFF;  // hPos
  bytes[timing_at + 2] = 0xFF, bytes[timing_at + 3] = 0xFF;  // vPos
  bytes[timing_at + 21] = 0xFF;                              // hTimer high byte
  bytes[ports_at + 2] = 0xFF;                                // ramAdr bit 16 and above
  bytes[ports_at + 3] = 0xFF;
  bytes[ports_at + 5] = 0xEE;                                // serialCount port 1
  bytes[bytes.size() - 1] = 0x80;                            // nmiFlag
  ASSERT_TRUE(load(bytes, 10));
  EXPECT_EQ(snes->hPos, kSnesDotsPerLine - 1);
  EXPECT_EQ(snes->vPos, kSnesLinesPerFrame - 1);
  EXPECT_EQ(snes->hTimer, 0x1FF);
  EXPECT_LT(snes->ramAdr, kSnesWramSize);
  EXPECT_EQ(snes->serialCount[0], 16);
  EXPECT_EQ(snes->nmiFlag, 1);
}

// A load moves the beam and may bring a timer IRQ point ahead of it: the
// stretch the beam was crossing quietly before counts no more.
TEST_F(SnesSaveloadTest, LoadedBeamMeetsTheLoadedIrqPoint) {
  const std::pair<uint16_t, uint8_t> writes[] = {{0x4207, 100}, {0x4208, 0}, {0x4209, 50}, {0x420A, 0}, {0x4200, 0x30}};
  for (const auto &[reg, value] : writes) snes_writeReg(snes, reg, value);  // H and V: dot 400 of line 50
  set_beam(50, 0);
  std::vector<uint8_t> bytes = save(10);
  set_beam(60, 0);
  snes_sync_master_clock(snes, snes->masterClock + 8);  // quiet up to dot 1024 on line 60
  ASSERT_TRUE(load(bytes, 10));
  snes_sync_master_clock(snes, snes->masterClock + 1000);
  EXPECT_EQ(snes->irqFlag, 1);
  EXPECT_EQ(snes->vPos, 50);
  EXPECT_EQ(snes->hPos, 401);
}

}  // namespace
