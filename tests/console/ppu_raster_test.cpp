/*
 * Tests the raster recorder and the write log. The raster recorder stores PPU register writes
 * stamped with the beam line. At each field boundary the recording becomes the completed field,
 * and drawing replays it one line at a time before restoring the live registers. A field must be
 * armed with ppu_rasterBegin, then closed with ppu_rasterFieldBoundary, and then drawn between
 * ppu_rasterRenderBegin and ppu_rasterRenderEnd, taking lines in order. The write log keeps each
 * frame's register writes, together with the vertical blank before it, for collection by frame
 * number.
 */
#include "console/ppu_raster.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_wlog.h"
#include "console/snes_fixture.h"
#include "console/snes_other.h"

namespace {

class RasterRecorder : public SnesFixture {
 protected:
  Ppu *ppu = nullptr;

  void SetUp() override {
    SnesFixture::SetUp();
    ppu = snes->ppu;
    // The recorder and write log calls take no Ppu argument, so their state lives outside the
    // fixture and is cleared on both sides of each test.
    ppu_wlog_reset();
  }
  void TearDown() override {
    ppu_rasterReset();
    ppu_wlog_reset();
    SnesFixture::TearDown();
  }

  // The write is stamped with the line held in vPos when it is made.
  void write_at(int line, uint8_t address, uint8_t value) {
    snes->vPos = uint16_t(line);
    ppu_write(ppu, address, value);
  }
  void boundary() {
    snes->vPos = 225;
    ppu_rasterFieldBoundary();
  }
  // The frame driver's draw: before each line L, apply line L - 1 and take
  // the HDMA enable; `at_line` sees the registers line L is drawn with.
  void draw(const std::function<void(int line, bool hdmaen_taken, uint8_t hdmaen)> &at_line) {
    ppu_rasterRenderBegin(ppu);
    for (int line = 1; line <= 224; ++line) {
      ppu_rasterApplyLine(ppu, line - 1);
      uint8_t hdmaen = 0;
      const bool taken = ppu_rasterTakeHdmaen(&hdmaen) != 0;
      at_line(line, taken, hdmaen);
    }
    ppu_rasterRenderEnd(ppu);
  }
  // A 1 MiB buffer holds the whole JSON dump for these small recordings.
  nlohmann::json dump() {
    std::vector<char> text(1 << 20);
    ppu_rasterDebugDump(text.data(), text.size());
    return nlohmann::json::parse(text.data());
  }
};

TEST_F(RasterRecorder, ScrollWrittenDuringALineAppliesFromTheNextLine) {
  ppu_rasterBegin(ppu);
  write_at(100, 0x0D, 0x05);
  write_at(100, 0x0D, 0x00);
  // The live register takes the write at once; only the replay delays it.
  ASSERT_EQ(ppu->regs.hscroll[0], 5);
  boundary();
  draw([&](int line, bool, uint8_t) { ASSERT_EQ(ppu->regs.hscroll[0], line <= 100 ? 0 : 5) << line; });
  EXPECT_EQ(ppu->regs.hscroll[0], 5);
}

TEST_F(RasterRecorder, VerticalBlankWriteBelongsToTheNextFieldAndRegistersEndLive) {
  ppu_rasterBegin(ppu);
  write_at(20, 0x2C, 0x01);
  boundary();
  // These writes fall after the boundary, so they belong to the next field and must not show while
  // this field is drawn.
  write_at(230, 0x2C, 0x13);
  write_at(240, 0x31, 0x22);
  draw([&](int line, bool, uint8_t) {
    ASSERT_EQ(ppu->regs.tm, line <= 20 ? 0x00 : 0x01) << line;
    ASSERT_EQ(ppu->regs.cgadsub, 0) << line;
  });
  EXPECT_EQ(ppu->regs.tm, 0x13);  // the values the game wrote last
  EXPECT_EQ(ppu->regs.cgadsub, 0x22);

  ppu_rasterBegin(ppu);
  write_at(10, 0x2C, 0x15);
  boundary();
  draw([&](int line, bool, uint8_t) {
    ASSERT_EQ(ppu->regs.tm, line <= 10 ? 0x13 : 0x15) << line;
    ASSERT_EQ(ppu->regs.cgadsub, 0x22) << line;
  });
  EXPECT_EQ(ppu->regs.tm, 0x15);
}

TEST_F(RasterRecorder, HdmaEnableWrittenDuringLineFiftyIsTakenBeforeLineFiftyOne) {
  ppu_rasterBegin(ppu);
  snes->vPos = 50;
  // The HDMA enable goes through the bus address 0x420C, not a PPU register port.
  snes_write(snes, 0x420C, 0x3C);
  boundary();
  int taken_at = -1;
  draw([&](int line, bool taken, uint8_t value) {
    if (!taken) return;
    EXPECT_EQ(taken_at, -1);
    taken_at = line;
    EXPECT_EQ(value, 0x3C);
  });
  EXPECT_EQ(taken_at, 51);
}

TEST_F(RasterRecorder, FieldKeepsFourThousandNinetySixWritesAndCountsTheRest) {
  ppu_rasterBegin(ppu);
  // 4096 writes fill the field; the 4097th is dropped and counted, so tm 0x1F must never reach any
  // drawn line.
  for (int i = 0; i < 4096; ++i) write_at(10, 0x2C, uint8_t(i & 0x0F));
  write_at(20, 0x2C, 0x1F);
  const nlohmann::json recording = dump()["recording"];
  EXPECT_EQ(recording["count"], 4096);
  EXPECT_EQ(recording["dropped"], 1);
  boundary();
  draw([&](int line, bool, uint8_t) { ASSERT_NE(ppu->regs.tm, 0x1F) << line; });
  const nlohmann::json completed = dump()["completed"];
  EXPECT_EQ(completed["count"], 4096);
  EXPECT_EQ(completed["dropped"], 1);
}

TEST_F(RasterRecorder, PortsAndMemoryWritesAreNotRecorded) {
  ppu_rasterBegin(ppu);
  // Data ports and the other listed ports are not kept as raster state, and neither is a bus
  // address such as 0x4200.
  for (const uint8_t port : {0x04, 0x15, 0x16, 0x17, 0x18, 0x19, 0x21, 0x22, 0x34, 0x40}) write_at(100, port, 1);
  ppu_rasterRecord(0x4200, 100, 1);
  EXPECT_EQ(dump()["recording"]["count"], 0);
  write_at(100, 0x02, 0x10);  // the OAM address is a register
  EXPECT_EQ(dump()["recording"]["count"], 1);
}

TEST_F(RasterRecorder, DrawRestoresTheOamPortAndVramIsSeenAsItStands) {
  ppu_rasterBegin(ppu);
  write_at(5, 0x02, 0x20);
  // The first byte of an OAM word leaves the port holding a latch. Drawing must restore the
  // address, the second-byte flag and the latch exactly.
  write_at(6, 0x04, 0x11);  // first byte of an OAM word: the port is mid-word
  snes->vPos = 100;
  // VRAM is not replayed per line, so every drawn line sees the value as it stands now.
  ppu->vram[0x100] = 0x1234;
  boundary();
  const uint8_t address = ppu->oam_addr, second = ppu->oam_second, latch = ppu->oam_latch;
  draw([&](int line, bool, uint8_t) { ASSERT_EQ(ppu->vram[0x100], 0x1234) << line; });
  EXPECT_EQ(ppu->oam_addr, address);
  EXPECT_EQ(ppu->oam_second, second);
  EXPECT_EQ(ppu->oam_latch, latch);
}

TEST_F(RasterRecorder, RebaseAfterALoadDrawsAndLeavesTheLoadedRegisters) {
  ppu_rasterBegin(ppu);
  write_at(10, 0x2C, 0x05);
  boundary();
  write_at(230, 0x2C, 0x07);
  ppu->regs.tm = 0x09;  // a state load puts its own registers in place
  // A state load replaces the registers, so the rebase discards both the completed and the
  // recording field, and drawing keeps the loaded tm.
  ppu_rasterRebase(ppu);
  draw([&](int line, bool, uint8_t) { ASSERT_EQ(ppu->regs.tm, 0x09) << line; });
  EXPECT_EQ(ppu->regs.tm, 0x09);
  const nlohmann::json d = dump();
  EXPECT_EQ(d["have_completed"], 0);
  EXPECT_EQ(d["recording"]["count"], 0);
  EXPECT_EQ(d["completed"]["count"], 0);
}

TEST_F(RasterRecorder, ReplayWritesAreNeitherRecordedNorCountedTwice) {
  ppu_rasterBegin(ppu);
  write_at(10, 0x2C, 0x05);
  boundary();
  draw([](int, bool, uint8_t) {});
  ppu_rasterRenderBegin(ppu);
  // Writes marked as replay are the recorder's own output and must not enter the recording.
  g_ppu_wlog_src = kPpuWriteReplay;
  write_at(230, 0x2C, 0x01);
  g_ppu_wlog_src = kPpuWriteCpu;
  ppu_rasterRenderEnd(ppu);
  EXPECT_EQ(dump()["recording"]["count"], 0);
}

TEST_F(RasterRecorder, NothingIsRecordedOrReplayedBeforeArming) {
  write_at(10, 0x2C, 0x05);
  ppu_rasterRenderBegin(ppu);
  ppu_rasterApplyLine(ppu, 100);
  ppu_rasterRenderEnd(ppu);
  // Without ppu_rasterBegin, nothing is recorded and applying a line changes nothing, so the live
  // tm stays 0x05.
  EXPECT_EQ(ppu->regs.tm, 0x05);
  EXPECT_EQ(dump()["armed"], 0);
  EXPECT_EQ(dump()["recording"]["count"], 0);
}

TEST_F(RasterRecorder, DebugDumpStaysInsideItsBufferAndIsAlwaysTerminated) {
  ppu_rasterBegin(ppu);
  for (int i = 0; i < 300; ++i) write_at(i % 262, 0x0D, uint8_t(i));
  boundary();
  for (int i = 0; i < 300; ++i) write_at(i % 262, 0x2C, uint8_t(i));
  // Sizes from 0 up to well past the full dump check each cut point.
  for (const size_t size : {size_t(0), size_t(1), size_t(2), size_t(40), size_t(263), size_t(264), size_t(300),
                            size_t(2000), size_t(100000)}) {
    // 64 guard bytes after the declared size catch any write past it.
    std::vector<char> buffer(size + 64, char(0x5A));
    const int length = ppu_rasterDebugDump(buffer.data(), size);
    for (size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], char(0x5A)) << "size " << size;
    if (size == 0) continue;
    const size_t end = std::strlen(buffer.data());
    ASSERT_LT(end, size);
    EXPECT_GT(length, 0);
    if (size >= 2000) {
      // From 2000 bytes up the dump cuts only at whole entries, so it still parses as JSON.
      const nlohmann::json d = nlohmann::json::parse(buffer.data());  // cut at whole entries
      EXPECT_EQ(d["recording"]["count"], 300);
      EXPECT_EQ(d["completed"]["base"]["inidisp"], "0x00");
      EXPECT_LE(d["completed"]["entries"].size(), 300u);
    }
  }
  ppu_rasterDebugDump(nullptr, 0);
}

TEST_F(RasterRecorder, DebugDumpNamesBeamLinesAndRegisters) {
  ppu_rasterBegin(ppu);
  write_at(0, 0x2C, 0x11);
  write_at(224, 0x2D, 0x02);
  boundary();
  write_at(230, 0x31, 0x41);
  const nlohmann::json d = dump();
  EXPECT_EQ(d["armed"], 1);
  EXPECT_EQ(d["have_completed"], 1);
  const nlohmann::json &done = d["completed"]["entries"];
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0]["l"], 0);
  // Entries name the line as l, the full bus address as r and the value as v, both in hex strings.
  EXPECT_EQ(done[0]["r"], "0x212C");
  EXPECT_EQ(done[0]["v"], "0x11");
  EXPECT_EQ(done[1]["l"], 224);
  EXPECT_EQ(d["recording"]["entries"][0]["l"], 230);
  EXPECT_EQ(d["recording"]["base"]["tm"], "0x11");
}

// The write log keeps the frame's writes stamped with the line being drawn.
class WriteLog : public RasterRecorder {};

TEST_F(WriteLog, CollectsOneFrameWithThePreviousVerticalBlank) {
  snes_frame_counter = 7;
  // A write in frame 7's vertical blank is collected with frame 8 and carries line -1.
  ppu_wlog_stamp_line(230);  // previous frame's vertical blank
  write_at(230, 0x2C, 0x01);
  snes_frame_counter = 8;
  ppu_wlog_stamp_line(9);
  write_at(10, 0x2D, 0x02);
  g_ppu_wlog_src = kPpuWriteDma;
  ppu_wlog_note_reg(0x420C, 0x03);
  g_ppu_wlog_src = kPpuWriteCpu;
  write_at(10, 0x18, 0x55);  // data port: not logged
  uint32_t frame = 0;
  int line = 0;
  EXPECT_EQ(ppu_wlog_position(&frame, &line), 8u);
  EXPECT_EQ(line, 10);
  PpuWriteLogEntry out[8];
  int truncated = -1;
  // Three entries are collected: the vertical-blank write, the line-10 write and the DMA write of
  // 0x420C. The data-port write is left out.
  ASSERT_EQ(ppu_wlog_collect(8, out, 8, &truncated), 3);
  EXPECT_EQ(truncated, 0);
  EXPECT_EQ(out[0].frame, 8u);
  EXPECT_EQ(out[0].line, -1);
  EXPECT_EQ(out[0].address, 0x212C);
  EXPECT_EQ(out[1].line, 10);
  EXPECT_EQ(out[2].address, 0x420C);
  EXPECT_EQ(out[2].source, kPpuWriteDma);
  // Collection stops at the given capacity of one entry.
  EXPECT_EQ(ppu_wlog_collect(8, out, 1, nullptr), 1);
  snes_frame_counter = 9;
  EXPECT_EQ(ppu_wlog_position(nullptr, &line), 9u);
  EXPECT_EQ(line, 0);  // stamped in another frame
  snes_frame_counter = 0;
}

TEST_F(WriteLog, WrappedRingReportsATruncatedFrame) {
  snes_frame_counter = 3;
  // Ten writes more than the ring holds overwrite the frame's oldest entries, so the frame is
  // reported as truncated.
  for (uint32_t i = 0; i < kPpuWriteLogEntries + 10; ++i) ppu_wlog_note_reg(0x2100, 0);
  PpuWriteLogEntry out[4];
  int truncated = 0;
  EXPECT_EQ(ppu_wlog_collect(3, out, 4, &truncated), 4);
  EXPECT_EQ(truncated, 1);
  snes_frame_counter = 0;
}

}  // namespace
