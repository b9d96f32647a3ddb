/*
 * Exercises the DMA and HDMA controller on a fixture console whose work RAM is g_ram, so a source
 * of $7E:xxxx reads g_ram[xxxx]. Channels are programmed through their $43x0-$43x6 registers and
 * then run in one of three ways: in one call with dma_runGeneralDma, through the CPU's $420B/$420C
 * writes, or a step at a time with dma_cycle. HDMA tables are loaded by dma_initHdma and played
 * one line per dma_doHdma. Results come from the picture unit's memories and registers, the VRAM
 * write log filled by the hook SetUp installs, the host double's recorded starts and the master
 * clock. The save-block tests round-trip the controller through memory streams, including a legacy
 * layout and out-of-range fields.
 */
#include "console/dma.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_raster.h"
#include "console/ppu_wlog.h"
#include "console/snes.h"
#include "runtime/common_cpu_infra.h"
#include "base/saveload_stream.h"
#include "support/host_contract_double.h"
#include "tests/console/snes_fixture.h"

namespace {

// B-address offsets of each byte of a unit, and the unit lengths, per mode.
constexpr uint8_t kModeOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
// Bytes per unit for each mode, indexed like kModeOffsets. The HDMA mode test expects one line to
// move the table address past the count byte, one unit and the next count byte, so mode 3 ends at
// $4000 + 1 + 4 + 1 = $4006.
constexpr int kModeUnitLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};

using VramWrite = std::pair<uint32_t, uint8_t>;
// Kept at file scope so the capture-free hook lambda in SetUp can append to it. Each entry is the
// VRAM byte address and value of one write, and SetUp empties it so a test sees only its own
// writes.
std::vector<VramWrite> s_vram_writes;

// The real console over a zeroed work RAM: DMA moves its bytes through the
// console bus into the real picture unit.
class DmaTest : public SnesFixture {
 protected:
  void SetUp() override {
    SnesFixture::SetUp();
    s_vram_writes.clear();
    dma_ = snes->dma;
    ppu_ = snes->ppu;
    ppu_set_vram_write_log_hook([](uint32_t address, uint8_t value) { s_vram_writes.emplace_back(address, value); });
  }
  // The hooks are cleared before the console is torn down, so no later test's writes or notices
  // reach this vector or lambda.
  void TearDown() override {
    ppu_set_vram_write_log_hook(nullptr);
    dma_set_vram_notify_hook(nullptr);
    SnesFixture::TearDown();
  }

  // Writes the seven registers of channel ch at $4300 + 16 * ch in order: control, then B address,
  // then the 24-bit source as low, high and bank bytes, then the size low and high. For ch 2 and
  // source 0x7E2000 that is $4322 = 0x00, $4323 = 0x20 and $4324 = 0x7E. A size of 0 is written as
  // is, and the controller treats it as 65,536 bytes.
  void set_channel(int ch, uint8_t control, uint8_t bAdr, uint32_t source, uint16_t size) {
    const uint16_t base = uint16_t(0x4300 + ch * 0x10);
    dma_write(dma_, base + 0, control);
    dma_write(dma_, base + 1, bAdr);
    dma_write(dma_, base + 2, uint8_t(source));
    dma_write(dma_, base + 3, uint8_t(source >> 8));
    dma_write(dma_, base + 4, uint8_t(source >> 16));
    dma_write(dma_, base + 5, uint8_t(size));
    dma_write(dma_, base + 6, uint8_t(size >> 8));
  }
  // VRAM port stepping after the high byte, from word 0.
  void aim_vram_port() {
    ppu_write(ppu_, 0x15, 0x80);
    ppu_write(ppu_, 0x16, 0);
    ppu_write(ppu_, 0x17, 0);
  }
  void poke(uint32_t offset, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) g_ram[offset++] = b;
  }

  Dma *dma_ = nullptr;
  Ppu *ppu_ = nullptr;
};

// Mode 1 sends the two bytes of each unit to $2118 and $2119 in turn. Four bytes therefore fill
// VRAM bytes 0 to 3, with the port stepping after each high byte.
TEST_F(DmaTest, FourByteModeOneTransferCosts52ClocksAndAlternatesPorts) {
  poke(0x1000, {0x11, 0x22, 0x33, 0x44});
  aim_vram_port();
  set_channel(0, 0x01, 0x18, 0x7E1000, 4);
  const uint64_t before = snes->masterClock;
  dma_runGeneralDma(dma_, 0x01);

  // The cost is 12 once, 8 per channel and 8 per byte: 12 + 8 + 8 * 4 = 52.
  EXPECT_EQ(snes->masterClock - before, 52u);
  const std::vector<VramWrite> expected = {{0, 0x11}, {1, 0x22}, {2, 0x33}, {3, 0x44}};
  EXPECT_EQ(s_vram_writes, expected);
  const DmaChannel &ch = dma_->channel[0];
  // Size counts down to 0 and the source moves up one per byte, from $1000 to $1004. Both the
  // channel and the controller are idle once the call returns.
  EXPECT_EQ(ch.size, 0);
  EXPECT_EQ(ch.aAdr, 0x1004);
  EXPECT_EQ(ch.dmaActive, 0);
  EXPECT_EQ(dma_->dmaBusy, 0);
  ASSERT_EQ(host_double().dma_starts.size(), 1u);
  EXPECT_EQ(host_double().dma_starts[0].bAdr, 0x18);
}

TEST_F(DmaTest, SizeZeroMoves65536BytesAndWrapsWithinTheBank) {
  // i * 7 + (i >> 8) makes neighbouring bytes and pages differ, so a byte taken from the wrong
  // offset shows up in the word check below.
  for (uint32_t i = 0; i < 0x10000; ++i) g_ram[i] = uint8_t(i * 7 + (i >> 8));
  aim_vram_port();
  set_channel(1, 0x01, 0x18, 0x7E0000, 0);
  const uint64_t before = snes->masterClock;
  // Size 0 moves 65,536 bytes, giving a cost of 12 + 8 * (65,536 + 1). dma_generalDmaCost must
  // agree with the clocks the run then charges.
  EXPECT_EQ(dma_generalDmaCost(dma_, 0x02), 12u + 8u * 65537u);
  dma_runGeneralDma(dma_, 0x02);

  EXPECT_EQ(snes->masterClock - before, 12u + 8u * 65537u);
  for (uint32_t word = 0; word < kPpuVramWords; ++word)
    ASSERT_EQ(ppu_->vram[word], g_ram[word * 2] | g_ram[word * 2 + 1] << 8) << word;
  // The address wraps from $FFFF to $0000 without carrying into the bank byte, which stays $7E.
  EXPECT_EQ(dma_->channel[1].aAdr, 0x0000);
  EXPECT_EQ(dma_->channel[1].aBank, 0x7E);
  EXPECT_EQ(g_ram[0x10000], 0);  // bank $7F untouched: the source never left $7E
}

TEST_F(DmaTest, ChannelsRunOneAfterAnotherInChannelOrder) {
  poke(0x1000, {0xA0, 0xA1, 0xA2});
  poke(0x2000, {0xB0, 0xB1});
  // With VMAIN 0 and mode 0, only $2118 is written. Each byte therefore lands in the low half of a
  // new word: byte addresses 0, 2, 4 and so on.
  ppu_write(ppu_, 0x15, 0x00);  // step after each low byte
  set_channel(2, 0x00, 0x18, 0x7E2000, 2);
  set_channel(0, 0x00, 0x18, 0x7E1000, 3);
  const uint64_t before = snes->masterClock;
  // Mask 0x05 enables channels 0 and 2. Channel 0 runs first even though it was programmed second,
  // and channel 2 carries on from word 3, where channel 0 left the port.
  dma_runGeneralDma(dma_, 0x05);

  const std::vector<VramWrite> expected = {{0, 0xA0}, {2, 0xA1}, {4, 0xA2}, {6, 0xB0}, {8, 0xB1}};
  EXPECT_EQ(s_vram_writes, expected);
  // Three bytes on channel 0 and two on channel 2 give 12 + 8 * (3 + 1) + 8 * (2 + 1) = 68 clocks.
  EXPECT_EQ(snes->masterClock - before, 12u + 8u * 4 + 8u * 3);
  ASSERT_EQ(host_double().dma_starts.size(), 2u);
  EXPECT_EQ(host_double().dma_starts[0].channel, 0);
  EXPECT_EQ(host_double().dma_starts[1].channel, 2);
}

TEST_F(DmaTest, EveryModeVisitsItsBAddressesInOrder) {
  // Read B to A from $2134-$2137: the product bytes and the counter latch's 0
  // name the register each byte came from.
  ppu_write(ppu_, 0x1B, 0xFF);
  ppu_write(ppu_, 0x1B, 0x7F);
  ppu_write(ppu_, 0x1C, 0x00);
  ppu_write(ppu_, 0x1C, 0x7F);
  // from_register[k] is the byte a read of $2134 + k gives, so kModeOffsets[mode][j & 3] picks the
  // value that byte j must hold.
  const uint8_t from_register[4] = {0x81, 0x7F, 0x3F, 0x00};
  for (uint8_t mode = 0; mode < 8; ++mode) {
    // Bit 7 turns the direction to B to A, and the low three bits pick the mode. Eight bytes is a
    // whole number of units in every mode, so offIndex must be back at 0 after each run.
    set_channel(3, uint8_t(0x80 | mode), 0x34, 0x7E3000, 8);
    dma_runGeneralDma(dma_, 0x08);
    for (int j = 0; j < 8; ++j)
      EXPECT_EQ(g_ram[0x3000 + j], from_register[kModeOffsets[mode][j & 3]]) << "mode " << int(mode) << " byte " << j;
    EXPECT_EQ(dma_->channel[3].offIndex, 0);
  }
}

TEST_F(DmaTest, FixedAndDecrementingSources) {
  poke(0x1000, {0x01, 0x02, 0x03, 0x04});
  struct Case {
    uint8_t control;
    uint16_t start;
    uint8_t expected[4];
    uint16_t end;
  };
  // Bit 3 (0x08) fixes the source and bit 4 (0x10) decrements it. With both set (0x18), the fixed
  // bit wins and the address stays put. Decrementing from $1003 reads 4, 3, 2, 1 and leaves $0FFF.
  const Case cases[] = {
      {0x00, 0x1000, {1, 2, 3, 4}, 0x1004},
      {0x08, 0x1001, {2, 2, 2, 2}, 0x1001},
      {0x10, 0x1003, {4, 3, 2, 1}, 0x0FFF},
      {0x18, 0x1002, {3, 3, 3, 3}, 0x1002},
  };
  for (const Case &c : cases) {
    // The work-RAM port is re-aimed for each case because every byte written through $2180 moves
    // it on.
    snes_writeBBus(snes, 0x81, 0x00);  // the WRAM port at $7E:2000
    snes_writeBBus(snes, 0x82, 0x20);
    snes_writeBBus(snes, 0x83, 0x00);
    set_channel(0, c.control, 0x80, 0x7E0000 | c.start, 4);
    dma_runGeneralDma(dma_, 0x01);
    EXPECT_EQ(std::memcmp(&g_ram[0x2000], c.expected, 4), 0) << int(c.control);
    EXPECT_EQ(dma_->channel[0].aAdr, c.end) << int(c.control);
  }
}

TEST_F(DmaTest, ThroughTheCpuRegisterWriteWithTheVramNotice) {
  static std::vector<std::vector<uint32_t>> notices;
  notices.clear();
  dma_set_vram_notify_hook([](uint8_t bank, uint16_t address, uint16_t vram, uint16_t size) {
    notices.push_back({bank, address, vram, size});
  });
  poke(0x1000, {0x5A, 0xA5});
  aim_vram_port();
  ppu_write(ppu_, 0x16, 0x40);
  set_channel(0, 0x01, 0x18, 0x7E1000, 2);
  // Only bit 0 is set in the $420B write, so channel 1 must neither run nor give a notice. The
  // notice carries the source bank and address, the VRAM word set through $2116, and the byte
  // count.
  set_channel(1, 0x00, 0x22, 0x7E1000, 0);  // armed but not enabled
  snes_write(snes, 0x00420B, 0x01);
  EXPECT_EQ(ppu_->vram[0x40], 0xA55A);
  const std::vector<std::vector<uint32_t>> expected = {{0x7E, 0x1000, 0x0040, 2}};
  EXPECT_EQ(notices, expected);
}

// The console's own registers are not on the A bus during DMA: reads give
// open bus and leave the register alone, writes do nothing.
TEST_F(DmaTest, RegistersOnTheABusGiveOpenBusAndIgnoreWrites) {
  struct Case {
    uint32_t source;
    uint8_t expected;
  };
  g_cpu.open_bus = 0x5A;
  g_ram[0x4210] = 0x66;
  // The sources sit on registers in banks $00, $80 and $BF. Only $7E:4210 is ordinary work RAM, so
  // it alone returns the 0x66 stored there instead of the open-bus 0x5A.
  const Case cases[] = {{0x004210, 0x5A}, {0x802180, 0x5A}, {0x0021FF, 0x5A}, {0xBF43F0, 0x5A}, {0x7E4210, 0x66}};
  for (const Case &c : cases) {
    // nmiFlag is set first so that a real read of $4210 would show as a change. ramAdr is a g_ram
    // offset, and 0x18000 is $7F:8000.
    snes->nmiFlag = 1;
    snes->ramAdr = 0x18000;
    g_ram[0x18000] = 0;
    set_channel(0, 0x08, 0x80, c.source, 1);  // fixed source into the work-RAM port
    dma_runGeneralDma(dma_, 0x01);
    EXPECT_EQ(g_ram[0x18000], c.expected) << std::hex << c.source;
    EXPECT_EQ(snes->nmiFlag, 1) << "$4210 was not read";
    EXPECT_EQ(snes->ramAdr, 0x18001u) << "only the B-bus side moved the port";
  }

  // B to A into the DMA start register: without the A bus it cannot restart itself.
  g_ram[0x18000] = 0x01;
  snes->ramAdr = 0x18000;
  // Control 0x88 reads the work-RAM port four times into the fixed $00:420B. Its 0x01 byte would
  // start channel 0 if it reached that register, yet the channel ends idle while the B side still
  // advanced four times.
  set_channel(0, 0x88, 0x80, 0x00420B, 4);
  dma_runGeneralDma(dma_, 0x01);
  EXPECT_EQ(dma_->channel[0].dmaActive, 0);
  EXPECT_EQ(dma_->dmaBusy, 0);
  EXPECT_EQ(snes->ramAdr, 0x18004u);

  // An HDMA table placed on a register reads open bus too.
  set_channel(1, 0x00, 0x07, 0x004300, 0);
  // The table at $00:4300 lies on the channel registers. With open bus 0, the first count byte
  // read is 0, so dma_initHdma ends the channel at once.
  g_cpu.open_bus = 0x00;
  dma_startDma(dma_, 0x02, true);
  dma_initHdma(dma_);
  EXPECT_EQ(dma_->channel[1].terminated, 1);
}

TEST_F(DmaTest, ChannelRegistersReadBackAndPowerOnState) {
  for (uint16_t reg = 0; reg < 16; ++reg) {
    // At power-on every channel register reads 0xFF except $43xC-$43xE, which read 0.
    const uint8_t expected = reg >= 0xC && reg <= 0xE ? 0x00 : 0xFF;
    EXPECT_EQ(dma_read(dma_, 0x4350 + reg), expected) << reg;
  }
  // Control 0xA5 is binary 1010 0101. That gives mode 5, bits 3 (fixed) and 4 (decrement) clear,
  // bit 5 into unusedBit, bit 6 (indirect) clear and bit 7 (fromB) set. $43x8/9 form tableAdr
  // $ABCD.
  const uint8_t values[16] = {0xA5, 0x18, 0x34, 0x12, 0x7E, 0x78, 0x56, 0x7F, 0xCD, 0xAB, 0x83, 0x42, 0x11, 0x22, 0x33, 0x24};
  for (uint16_t reg = 0; reg < 16; ++reg) dma_write(dma_, 0x4350 + reg, values[reg]);
  const DmaChannel &ch = dma_->channel[5];
  EXPECT_EQ(ch.mode, 5);
  EXPECT_EQ(ch.fixed, 0);
  EXPECT_EQ(ch.decrement, 0);
  EXPECT_EQ(ch.unusedBit, 1);
  EXPECT_EQ(ch.indirect, 0);
  EXPECT_EQ(ch.fromB, 1);
  EXPECT_EQ(ch.aAdr, 0x1234);
  EXPECT_EQ(ch.size, 0x5678);
  EXPECT_EQ(ch.tableAdr, 0xABCD);
  EXPECT_EQ(ch.unusedByte, 0x24);  // $43xB and $43xF are one byte
  // Reads return what was written, with two exceptions. $43xC-$43xE still read 0, and $43xB shows
  // 0x24, the later write to the byte it shares with $43xF.
  for (uint16_t reg = 0; reg < 16; ++reg) {
    uint8_t expected = values[reg];
    if (reg >= 0xC && reg <= 0xE) expected = 0;
    if (reg == 0xB) expected = 0x24;
    EXPECT_EQ(dma_read(dma_, 0x4350 + reg), expected) << reg;
  }
  // $43D5 has channel nibble $D, and $D mod 8 = 5, so this reads channel 5's size low byte.
  EXPECT_EQ(dma_read(dma_, 0x43D5), 0x78);  // channel bits are taken modulo 8
}

// Fills a buffer of exactly kDmaSaveBlockSize and checks that the writer uses all of it without
// failing. The last argument is true for a save and false for a load.
std::vector<uint8_t> save_dma(Dma *dma) {
  std::vector<uint8_t> bytes(kDmaSaveBlockSize);
  MemorySaveLoadStream out = memory_saveload_stream(bytes.data(), bytes.size(), 0, true);
  dma_saveload(dma, &out.base);
  EXPECT_EQ(out.position, kDmaSaveBlockSize);
  EXPECT_FALSE(out.failed);
  return bytes;
}

// Channel 4 is enabled for HDMA, so a start is pending (0x10). The block begins with the raw
// channel array. A fresh controller loading it gets the channels and the step counter but not the
// pending start, which the source controller still holds.
TEST_F(DmaTest, SaveBlockRoundTripsAndKeepsPendingInitOutside) {
  set_channel(4, 0x43, 0x22, 0xC01234, 0x0456);
  dma_write(dma_, 0x4347, 0x7F);
  dma_startDma(dma_, 0x10, true);
  dma_->stepCounter = 6;
  std::vector<uint8_t> bytes = save_dma(dma_);
  EXPECT_EQ(std::memcmp(bytes.data(), dma_->channel, sizeof dma_->channel), 0);

  Dma *other = dma_init(snes);
  dma_reset(other);
  MemorySaveLoadStream in = memory_saveload_stream(bytes.data(), bytes.size(), 0, false);
  dma_saveload(other, &in.base);
  EXPECT_EQ(in.position, kDmaSaveBlockSize);
  EXPECT_EQ(std::memcmp(other->channel, dma_->channel, sizeof dma_->channel), 0);
  EXPECT_EQ(other->stepCounter, 6u);
  EXPECT_EQ(dma_hdma_pending_init_get(other), 0);
  EXPECT_EQ(dma_hdma_pending_init_get(dma_), 0x10);
  EXPECT_EQ(dma_hdma_pending_init_get(nullptr), 0);
  dma_free(other);
}

// The legacy block holds the channel array, a 4-byte step counter at 208 and a busy byte at 212.
// The picture unit's 8-byte tag follows it at 216. The load must stop at kDmaLegacySaveBlockSize
// and leave the tag unread. The current layout keeps these fields at 210 and 214 instead.
TEST_F(DmaTest, LegacyBlockIsRecognisedByThePictureUnitTagBehindIt) {
  std::vector<uint8_t> bytes(kDmaLegacySaveBlockSize + 8, 0);
  DmaChannel channels[kDmaChannels] = {};
  channels[2].bAdr = 0x18;
  channels[2].mode = 1;
  std::memcpy(bytes.data(), channels, sizeof channels);
  const uint32_t steps = 14;
  std::memcpy(&bytes[208], &steps, 4);
  bytes[212] = 1;
  std::memcpy(&bytes[216], "PPU0\x60\x04\x01\x00", 8);

  MemorySaveLoadStream in = memory_saveload_stream(bytes.data(), bytes.size(), 0, false);
  dma_saveload(dma_, &in.base);
  EXPECT_EQ(in.position, kDmaLegacySaveBlockSize);
  EXPECT_EQ(dma_->channel[2].bAdr, 0x18);
  EXPECT_EQ(dma_->channel[2].mode, 1);
  EXPECT_EQ(dma_->stepCounter, 14u);
  EXPECT_EQ(dma_->dmaBusy, 1);
}

TEST_F(DmaTest, LoadedOutOfRangeFieldsAreBroughtBackIntoRange) {
  std::vector<uint8_t> bytes = save_dma(dma_);
  DmaChannel &ch = *reinterpret_cast<DmaChannel *>(bytes.data());
  // Each bad value is brought into range on load. The mode keeps its low three bits (7), offIndex
  // 0xFE becomes 2, nonzero flags become 1, zero1 becomes 0, and busy byte 0x20 becomes 1.
  ch.mode = 0xFF;
  ch.offIndex = 0xFE;
  ch.fixed = 0x80;
  ch.dmaActive = 0x40;
  ch.zero1 = 0x99;
  const uint32_t steps = 0xFFFFFFFF;
  std::memcpy(&bytes[210], &steps, 4);
  bytes[214] = 0x20;

  MemorySaveLoadStream in = memory_saveload_stream(bytes.data(), bytes.size(), 0, false);
  dma_saveload(dma_, &in.base);
  const DmaChannel &loaded = dma_->channel[0];
  EXPECT_EQ(loaded.mode, 7);
  EXPECT_EQ(loaded.offIndex, 2);
  EXPECT_EQ(loaded.fixed, 1);
  EXPECT_EQ(loaded.dmaActive, 1);
  EXPECT_EQ(loaded.zero1, 0);
  EXPECT_EQ(dma_->dmaBusy, 1);
  EXPECT_EQ(dma_read(dma_, 0x4300), 0xFF);

  // The restored transfer (channel 0, fixed, 65,535 bytes) finishes in bounded steps.
  int steps_taken = 0;
  while (dma_cycle(dma_) && steps_taken < 1 << 20) ++steps_taken;
  // The 2^20 cap keeps the loop finite whatever counter was restored. Ending below the cap shows
  // dma_cycle finishes the transfer on its own.
  EXPECT_LT(steps_taken, 1 << 20);
  EXPECT_EQ(dma_->dmaBusy, 0);
}

// General DMA into the memory ports moves in bulk; it must leave exactly what
// the byte path leaves: memories, ports, the VRAM write notices, the channel
// and controller, the write log and the raster recorder.
struct MemoryPortCase {
  // Each setup gives VMAIN, the VRAM word, the colour-RAM and OAM addresses, the $420B mask and
  // three channels. offIndex is forced per channel so a transfer can start mid-unit, and channels
  // left out of the mask never run.
  const char *name;
  uint8_t vmain;
  uint16_t vram_address;
  uint8_t cgram_address;
  uint16_t oam_address;  // $2102/$2103
  uint8_t channels;      // $420B
  struct Channel {
    uint8_t control, bAdr;
    uint32_t source;
    uint16_t size;
    uint8_t off_index;
  } channel[3];
};

// Everything compared after one run, including up to 64 write-log entries as (line, address,
// value, source) and the raster dump.
struct PortOutcome {
  std::vector<uint16_t> vram, cgram, oam;
  std::vector<uint8_t> high_oam;
  std::vector<uint8_t> ports;
  std::vector<VramWrite> vram_writes;
  std::vector<uint8_t> channels;
  uint32_t step_counter;
  uint8_t busy, source_mark;
  std::vector<std::tuple<int, uint16_t, uint8_t, uint8_t>> wlog;
  std::string raster;
};

// Both recorders are reset on the way out as well as in run, so these cases leave no entries for
// later tests.
class DmaBulkTest : public DmaTest {
 protected:
  void TearDown() override {
    ppu_rasterReset();
    ppu_wlog_reset();
    DmaTest::TearDown();
  }

  // Gives both paths the same start. The console is reset, clock charging becomes a no-op and 128
  // KiB of g_ram is refilled; then the raster recorder begins and the ports and channels are
  // programmed. The byte path steps dma_cycle until it returns false. The bulk path makes one
  // dma_runGeneralDma call.
  PortOutcome run(const MemoryPortCase &c, bool byte_path) {
    ppu_wlog_reset();
    ppu_rasterReset();
    snes_reset(snes, 1);
    s_vram_writes.clear();
    snes_set_master_clock_charge_hook([](Snes *, uint64_t) {});
    for (uint32_t i = 0; i < 0x20000; ++i) g_ram[i] = uint8_t(i * 13 + (i >> 9));
    set_beam(100, 40);  // active display: the model takes these writes then too
    ppu_rasterBegin(ppu_);
    ppu_write(ppu_, 0x15, c.vmain);
    ppu_write(ppu_, 0x16, uint8_t(c.vram_address));
    ppu_write(ppu_, 0x17, uint8_t(c.vram_address >> 8));
    ppu_write(ppu_, 0x21, c.cgram_address);
    ppu_write(ppu_, 0x02, uint8_t(c.oam_address));
    ppu_write(ppu_, 0x03, uint8_t(c.oam_address >> 8));
    for (int i = 0; i < 3; ++i) {
      const MemoryPortCase::Channel &ch = c.channel[i];
      set_channel(i, ch.control, ch.bAdr, ch.source, ch.size);
      dma_->channel[i].offIndex = ch.off_index;
    }
    if (byte_path) {
      dma_startDma(dma_, c.channels, false);
      while (dma_cycle(dma_)) {
      }
    } else {
      dma_runGeneralDma(dma_, c.channels);
    }
    PortOutcome o;
    o.vram.assign(ppu_->vram, ppu_->vram + kPpuVramWords);
    o.cgram.assign(ppu_->cgram, ppu_->cgram + 256);
    o.oam.assign(ppu_->oam, ppu_->oam + 256);
    o.high_oam.assign(ppu_->high_oam, ppu_->high_oam + 32);
    o.ports = {uint8_t(ppu_->vram_addr), uint8_t(ppu_->vram_addr >> 8), ppu_->cgram_addr, ppu_->cgram_second,
               ppu_->cgram_latch, ppu_->oam_addr, ppu_->oam_high, ppu_->oam_second, ppu_->oam_latch};
    o.vram_writes = s_vram_writes;
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(dma_->channel);
    o.channels.assign(raw, raw + sizeof dma_->channel);
    o.step_counter = dma_->stepCounter;
    o.busy = dma_->dmaBusy;
    o.source_mark = g_ppu_wlog_src;
    std::vector<PpuWriteLogEntry> entries(64);
    entries.resize(size_t(ppu_wlog_collect(ppu_wlog_position(nullptr, nullptr), entries.data(), 64, nullptr)));
    for (const PpuWriteLogEntry &e : entries) o.wlog.emplace_back(e.line, e.address, e.value, e.source);
    std::string text(1 << 16, '\0');
    text.resize(size_t(ppu_rasterDebugDump(text.data(), text.size())));
    o.raster = text;
    return o;
  }
};

TEST_F(DmaBulkTest, MemoryPortsGetWhatTheBytePathGives) {
  // In case 6, channel 1 writes $2132, a register rather than a memory port, between two bulk
  // channels. The last case's mode 4 unit reaches $211A and $211B.
  const MemoryPortCase cases[] = {
      {"vram words, odd length", 0x80, 0x1234, 0, 0, 0x01, {{0x01, 0x18, 0x7E1000, 7, 0}}},
      {"vram high bytes, step 32, remapped, wrapping, decrementing", 0x89, 0x7FF0, 0, 0, 0x01,
       {{0x10, 0x19, 0x7F0100, 300, 0}}},
      {"vram steps on low bytes, remap 3, fixed source, mid-unit start", 0x0F, 0x0400, 0, 0, 0x01,
       {{0x09, 0x18, 0x7E0040, 33, 1}}},
      {"colour RAM wrapping, source through the register space", 0x80, 0, 0xFE, 0, 0x01,
       {{0x00, 0x22, 0x001FFC, 0x0109, 0}}},
      {"OAM into the high table and around, source wrapping in its bank", 0x80, 0, 0, 0x00FF, 0x01,
       {{0x00, 0x04, 0x7FFF00, 600, 0}}},
      {"whole VRAM (size 0)", 0x80, 0x0001, 0, 0, 0x01, {{0x01, 0x18, 0x7E8000, 0, 0}}},
      {"bulk channels between logged ones", 0x80, 0x2000, 0x10, 0, 0x07,
       {{0x01, 0x18, 0x7E0200, 5, 0}, {0x00, 0x32, 0x7E0300, 3, 0}, {0x02, 0x22, 0x7E0400, 4, 0}}},
      {"a unit reaching a register port keeps the byte path", 0x80, 0, 0, 0, 0x01, {{0x04, 0x18, 0x7E0500, 9, 0}}},
  };
  for (const MemoryPortCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs the byte path and then the bulk path from the same reset state, and every
    // outcome field must match.
    const PortOutcome bytes = run(c, true), bulk = run(c, false);
    EXPECT_EQ(bulk.vram, bytes.vram);
    EXPECT_EQ(bulk.cgram, bytes.cgram);
    EXPECT_EQ(bulk.oam, bytes.oam);
    EXPECT_EQ(bulk.high_oam, bytes.high_oam);
    EXPECT_EQ(bulk.ports, bytes.ports);
    EXPECT_EQ(bulk.vram_writes, bytes.vram_writes);
    EXPECT_EQ(bulk.channels, bytes.channels);
    EXPECT_EQ(bulk.step_counter, bytes.step_counter);
    EXPECT_EQ(bulk.busy, bytes.busy);
    EXPECT_EQ(bulk.source_mark, bytes.source_mark);
    EXPECT_EQ(bulk.wlog, bytes.wlog);
    EXPECT_EQ(bulk.raster, bytes.raster);
  }
  // The mixed case shows the logs are compared at all: its fixed-colour
  // writes are in both, from DMA.
  const PortOutcome mixed = run(cases[6], false);
  // Channel 1 reads three bytes from $7E:0300, so the last logged write is g_ram[0x302], tagged as
  // DMA.
  ASSERT_GE(mixed.wlog.size(), 3u);
  EXPECT_EQ(mixed.wlog.back(), std::make_tuple(0, uint16_t(0x2132), g_ram[0x302], uint8_t(kPpuWriteDma)));
  EXPECT_NE(mixed.raster.find("\"r\":\"0x2132\""), std::string::npos);
}

class HdmaTest : public DmaTest {
 protected:
  // One HDMA line per call; the sentinel shows lines that transfer nothing.
  std::vector<uint8_t> run_lines(int lines, uint8_t &target) {
    // target must be the register the channel writes; its value after each line is recorded.
    std::vector<uint8_t> seen;
    for (int i = 0; i < lines; ++i) {
      target = 0xEE;
      dma_doHdma(dma_);
      seen.push_back(target);
    }
    return seen;
  }
};

TEST_F(HdmaTest, DirectTablesRepeatWaitAndTerminate) {
  struct Case {
    const char *name;
    std::vector<uint8_t> table;
    std::vector<uint8_t> lines;
  };
  // A count below $80 sends one unit on its first line and waits out the rest; bit 7 sends a unit
  // every line. In the first case, $83 gives $0A, $0B and $0C on three lines, and $02 sends $0D
  // then waits one line before $00 ends the channel.
  const Case cases[] = {
      {"repeat then single", {0x83, 0x0A, 0x0B, 0x0C, 0x02, 0x0D, 0x00}, {0x0A, 0x0B, 0x0C, 0x0D, 0xEE, 0xEE, 0xEE}},
      {"count 5 waits 4 lines", {0x05, 0x01, 0x01, 0x02, 0x00}, {0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0x02, 0xEE}},
      {"terminated at once", {0x00, 0x55}, {0xEE, 0xEE, 0xEE}},
      // $80: bit 7 with a count of 0 transfers on its first line, then the
      // count runs down from $7F without transfers: 128 lines in all.
      {"count $80", {0x80, 0x21, 0x01, 0x22, 0x00}, [] {
         std::vector<uint8_t> lines(130, 0xEE);
         lines[0] = 0x21;
         lines[128] = 0x22;
         return lines;
       }()},
  };
  for (const Case &c : cases) {
    std::memcpy(&g_ram[0x4000], c.table.data(), c.table.size());
    set_channel(0, 0x00, 0x07, 0x7E4000, 0);
    // Disabling first lets each case enable channel 0 afresh, and dma_initHdma must consume that
    // pending start.
    dma_startDma(dma_, 0x00, true);
    dma_startDma(dma_, 0x01, true);
    dma_initHdma(dma_);
    EXPECT_EQ(dma_hdma_pending_init_get(dma_), 0);
    EXPECT_EQ(run_lines(int(c.lines.size()), ppu_->regs.bgsc[0]), c.lines) << c.name;
    EXPECT_EQ(dma_->channel[0].terminated, 1) << c.name;
  }
}

TEST_F(HdmaTest, IndirectTableReadsFromIndirectBankAndAdvancesSize) {
  poke(0x4000, {0x82, 0x00, 0x50, 0x00});
  poke(0x5000, {0x11, 0x22, 0x33, 0x44});
  // 0x41 is mode 1 ($2107, $2108) with bit 6 making the table indirect. The count $82 is followed
  // by the pointer $5000, read in bank $7E set through $4307. size holds that pointer and advances
  // one unit per line. tableAdr ends at $4004, past the $00 count.
  set_channel(0, 0x41, 0x07, 0x7E4000, 0);
  dma_write(dma_, 0x4307, 0x7E);
  dma_startDma(dma_, 0x01, true);
  dma_initHdma(dma_);
  EXPECT_EQ(dma_->channel[0].size, 0x5000);
  dma_doHdma(dma_);
  EXPECT_EQ(ppu_->regs.bgsc[0], 0x11);
  EXPECT_EQ(ppu_->regs.bgsc[1], 0x22);
  dma_doHdma(dma_);
  EXPECT_EQ(ppu_->regs.bgsc[0], 0x33);
  EXPECT_EQ(ppu_->regs.bgsc[1], 0x44);
  EXPECT_EQ(dma_->channel[0].size, 0x5004);
  EXPECT_EQ(dma_->channel[0].tableAdr, 0x4004);
  EXPECT_EQ(dma_->channel[0].terminated, 1);
}

TEST_F(HdmaTest, EveryModeTransfersOneUnitPerLine) {
  for (uint8_t mode = 0; mode < 8; ++mode) {
    s_vram_writes.clear();
    aim_vram_port();
    poke(0x4000, {0x01, 0xB0, 0xB1, 0xB2, 0xB3, 0x00});
    set_channel(0, mode, 0x18, 0x7E4000, 0);
    dma_startDma(dma_, 0x01, true);
    dma_initHdma(dma_);
    dma_doHdma(dma_);

    // Only offsets 0 and 1 reach VRAM, and the port steps after offset 1. Mode 3 (offsets 0, 0, 1,
    // 1) therefore expects ($0, $B0), ($0, $B1), ($1, $B2), ($3, $B3). Offsets 2 and 3 go to
    // $211A/$211B.
    const int length = kModeUnitLength[mode];
    std::vector<VramWrite> expected;
    uint32_t word = 0;
    for (int j = 0; j < length; ++j) {
      const uint8_t offset = kModeOffsets[mode][j];
      if (offset > 1) continue;
      expected.emplace_back(word * 2 + offset, uint8_t(0xB0 + j));
      if (offset == 1) ++word;
    }
    EXPECT_EQ(s_vram_writes, expected) << "mode " << int(mode);
    EXPECT_EQ(dma_->channel[0].tableAdr, 0x4000 + 1 + length + 1) << "mode " << int(mode);
    if (mode == 4) {
      EXPECT_EQ(ppu_->regs.m7sel, 0xB2);
      EXPECT_EQ(ppu_->m7_prev, 0xB3);
    }
    dma_startDma(dma_, 0x00, true);
  }
}

TEST_F(HdmaTest, EnablingMidFrameLoadsTheTableOnTheNextLineWithoutTransfer) {
  poke(0x4100, {0x83, 0x31, 0x32, 0x33, 0x00});
  // Channel 1 is not enabled when dma_initHdma loads the frame's tables, so the first two lines
  // move nothing.
  set_channel(1, 0x00, 0x08, 0x7E4100, 0);
  dma_initHdma(dma_);
  EXPECT_EQ(run_lines(2, ppu_->regs.bgsc[1]), (std::vector<uint8_t>{0xEE, 0xEE}));

  // Enabling through $420C leaves a pending start. The next line only loads the table, and the one
  // after sends $31.
  snes_write(snes, 0x00420C, 0x02);
  EXPECT_EQ(dma_hdma_pending_init_get(dma_), 0x02);
  EXPECT_EQ(run_lines(2, ppu_->regs.bgsc[1]), (std::vector<uint8_t>{0xEE, 0x31}));
  snes_write(snes, 0x00420C, 0x02);  // already enabled: not restarted
  EXPECT_EQ(dma_hdma_pending_init_get(dma_), 0);
  EXPECT_EQ(run_lines(2, ppu_->regs.bgsc[1]), (std::vector<uint8_t>{0x32, 0x33}));

  // Disabling drops a pending start.
  dma_hdma_pending_init_set(dma_, 0);
  // An enable followed at once by a disable leaves neither a pending start nor an active channel.
  dma_startDma(dma_, 0x00, true);
  dma_startDma(dma_, 0x02, true);
  dma_startDma(dma_, 0x00, true);
  EXPECT_EQ(dma_hdma_pending_init_get(dma_), 0);
  EXPECT_EQ(dma_->channel[1].hdmaActive, 0);
}

TEST_F(HdmaTest, LineZerosRunIsMadeBeforeLineOneAndKeepsWhatItConsumed) {
  // The console's lines: the run of line 0 sets line 1, the run of line 1
  // sets line 2, and a count of 2 covers exactly two lines.
  poke(0x4000, {0x02, 0x0A, 0x01, 0x0B, 0x00});
  set_channel(0, 0x00, 0x07, 0x7E4000, 0);
  dma_startDma(dma_, 0x01, true);
  dma_initHdma(dma_);
  ppu_->regs.bgsc[0] = 0xEE;
  dma_primeHdmaFirstLine(dma_);
  EXPECT_EQ(ppu_->regs.bgsc[0], 0x0A) << "line 1";
  EXPECT_EQ(dma_->channel[0].repCount, 0x01) << "line 0's unit stays consumed";
  EXPECT_EQ(dma_->channel[0].tableAdr, 0x4002);
  EXPECT_EQ(run_lines(3, ppu_->regs.bgsc[0]), (std::vector<uint8_t>{0xEE, 0x0B, 0xEE})) << "lines 2, 3 and 4";
  EXPECT_EQ(dma_->channel[0].terminated, 1);
}

TEST_F(HdmaTest, FrameTimeEstimate) {
  EXPECT_EQ(dma_hdmaMasterEstimate(dma_), 0u);
  set_channel(0, 0x01, 0x07, 0x7E4000, 0);
  set_channel(2, 0x43, 0x07, 0x7E4000, 0);
  dma_startDma(dma_, 0x05, true);
  // With no channel enabled the estimate is 0. Here channel 0 is direct mode 1 and channel 2 is
  // indirect mode 3. The expected value is 224 lines at 8 per byte plus 8 per channel, with 16
  // more for the indirect channel, plus a fixed 4160.
  EXPECT_EQ(dma_hdmaMasterEstimate(dma_), 224u * ((8 * 2 + 8) + (8 * 4 + 16 + 8)) + 4160);
}

}  // namespace
