// The SA-1's units: normal DMA with its wait cycles, the arithmetic unit, the
// bit reader, and both kinds of character conversion against the planar
// tiles the test works out itself.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/sa1_rig.h"
#include "support/sa1_tiles.h"

namespace {

using sa1test::Sa1Rig;

// Programs a transfer without giving the destination: the control byte goes to $2230, the 24-bit
// source to $2232..$2234 low byte first ($C01000 becomes $00, $10, $C0), and the length to $2238.
// Callers write the destination afterwards, so source and length are already in place when it
// arrives.
void setDma(Sa1Rig &rig, uint8_t control, uint32_t source, uint16_t length) {
  rig.sa1Write(0x002230, control);
  for (uint32_t i = 0; i < 3; ++i) rig.sa1Write(0x002232 + i, uint8_t(source >> (8 * i)));
  rig.sa1Write16(0x002238, length);
}

// Each case copies 16 bytes into I-RAM $0010..$001F. The expected wait is 16 for ROM and 32 for
// BW-RAM and I-RAM, which is one cycle per byte from ROM and two per byte otherwise.
TEST(Sa1Units, NormalDmaMovesBytesAndChargesWaitCycles) {
  struct Case {
    const char *what;
    uint8_t control;
    uint32_t source;
    uint32_t expectedWait;
  };
  const Case cases[] = {
      {"ROM to I-RAM", 0x80, 0xC01000, 16},
      {"BW-RAM to I-RAM", 0x81, 0x000123, 32},
      {"I-RAM to I-RAM", 0x82, 0x000700, 32},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Sa1Rig rig;
    // Fills the sources with patterns that depend on position, so every copied byte shows which
    // address it came from.
    for (uint32_t i = 0; i < 0x800; ++i) rig.sa1->iram[i] = uint8_t(i ^ 0x5A);
    for (uint32_t i = 0; i < 0x200; ++i) rig.bwram[i] = uint8_t(i * 3);
    std::vector<uint8_t> expected(16);
    for (uint32_t i = 0; i < 16; ++i) {
      const uint32_t s = c.source + i;
      // The expected bytes are read before the DMA runs. For ROM the test masks the source with
      // $FFFFF, so $C01000 reads rom[$01000].
      expected[i] = c.control == 0x80 ? rig.rom[s & 0xFFFFF] : c.control == 0x81 ? rig.bwram[s] : rig.sa1->iram[s];
    }
    setDma(rig, c.control, c.source, 16);
    // Destination $0010 goes in low byte then high byte. The checks follow straight after the
    // $2236 write, so the copy has finished by then.
    rig.sa1Write(0x002235, 0x10);
    rig.sa1Write(0x002236, 0x00);
    EXPECT_EQ(rig.sa1->waitCycles, c.expectedWait);
    EXPECT_EQ(std::vector<uint8_t>(rig.sa1->iram + 0x10, rig.sa1->iram + 0x20), expected);
    // Bit 5 of $2301 reports the DMA IRQ as pending, and dmaLength has counted down to 0.
    EXPECT_EQ(rig.sa1Read(0x002301) & 0x20, 0x20) << "DMA IRQ pending";
    EXPECT_EQ(rig.sa1->regs.dmaLength, 0);
  }
}

// A length of 0 copies 65536 bytes from BW-RAM $000000 to $010000, with destination bytes $00,
// $00, $01 in $2235..$2237. The first attempt runs with the protection set and the second after
// $2227 = $80.
TEST(Sa1Units, DmaOfLengthZeroMoves65536BytesUnderTheProtection) {
  Sa1Rig rig;
  // i * 7 + (i >> 8) changes with the high byte, so a page copied to the wrong place would not
  // match.
  for (uint32_t i = 0; i < 0x10000; ++i) rig.bwram[i] = uint8_t(i * 7 + (i >> 8));
  rig.cpuWrite(0x002228, 0x0D);  // every offset protected
  setDma(rig, 0x85, 0x000000, 0);
  rig.sa1Write(0x002235, 0x00);
  rig.sa1Write(0x002236, 0x00);
  rig.sa1Write(0x002237, 0x01);
  // BW-RAM starts at zero, so a 0 at the destination's first byte means the protected copy wrote
  // nothing there.
  EXPECT_EQ(rig.bwram[0x10000], 0) << "protected";
  rig.sa1Write(0x002227, 0x80);
  // The source and length are programmed again, and $2235 is not written again because its earlier
  // $00 still holds.
  setDma(rig, 0x85, 0x000000, 0);
  rig.sa1Write(0x002236, 0x00);
  // Cleared so that the check counts only this second transfer: 2 cycles times 65536 bytes is
  // 131072.
  rig.sa1->waitCycles = 0;
  rig.sa1Write(0x002237, 0x01);
  for (uint32_t i = 0; i < 0x10000; ++i) ASSERT_EQ(rig.bwram[0x10000 + i], rig.bwram[i]) << i;
  // The byte just past the 64 KiB destination stays 0, so the count is exactly 65536 and not
  // 65537.
  EXPECT_EQ(rig.bwram[0x20000], 0) << "not one byte more";
  EXPECT_EQ(rig.sa1->waitCycles, 2u * 0x10000);
}

TEST(Sa1Units, ArithmeticUnit) {
  struct Case {
    const char *what;
    uint8_t mode;
    uint16_t ma, mb;
    uint64_t startMr;
    uint64_t mr;
    uint8_t overflow;
  };
  // Signed operands: -3 x 1000 = -3000, or $FFFFF448 in 32 bits. -7 / 2 gives quotient $FFFC (-4)
  // in the low 16 bits and remainder 1 above it, since -4 * 2 + 1 = -7. 1000 / 7 gives 142
  // remainder 6. Division by 0 gives 0 whatever was in mr before. Accumulating -1 wraps the 40-bit
  // sum to $FFFFFFFFFF and sets the overflow bit.
  const Case cases[] = {
      {"multiply $8000 x $8000", 0, 0x8000, 0x8000, 0, 0x40000000, 0},
      {"multiply -3 x 1000", 0, 0xFFFD, 1000, 0, 0xFFFFF448, 0},
      {"divide -7 / 2", 1, 0xFFF9, 2, 0, 0x0001FFFC, 0},
      {"divide 1000 / 7", 1, 1000, 7, 0, 6u << 16 | 142, 0},
      {"divide by 0", 1, 1234, 0, 0x1234567, 0, 0},
      {"accumulate -1 x 1 onto 0", 2, 0xFFFF, 1, 0, 0xFFFFFFFFFF, 1},
      {"accumulate 300 x 300 onto 0", 2, 300, 300, 0, 90000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Sa1Rig rig;
    rig.sa1->regs.mr = c.startMr;
    rig.sa1Write(0x002250, c.mode);
    rig.sa1Write16(0x002251, c.ma);
    rig.sa1Write16(0x002253, c.mb);
    uint64_t mr = 0;
    // The 40-bit result is read as five bytes from $2306 upward, low byte first.
    for (uint32_t i = 0; i < 5; ++i) mr |= uint64_t(rig.sa1Read(0x002306 + i)) << (8 * i);
    EXPECT_EQ(mr, c.mr);
    EXPECT_EQ(rig.sa1Read(0x00230B), c.overflow << 7);
    // Every operation clears mb. ma is kept by multiply and accumulate but cleared by divide.
    EXPECT_EQ(rig.sa1->regs.mb, 0);
    EXPECT_EQ(rig.sa1->regs.ma, c.mode == 1 ? 0 : c.ma);
  }
  // Accumulating twice adds up; writing $2250 with bit 1 clears the sum.
  Sa1Rig rig;
  rig.sa1Write(0x002250, 0x02);
  // Each pass writes both operands, and the second write triggers an accumulation. -2000 x 3000
  // twice is -12,000,000, compared as 40-bit two's complement.
  for (int i = 0; i < 2; ++i) {
    rig.sa1Write16(0x002251, uint16_t(-2000));
    rig.sa1Write16(0x002253, 3000);
  }
  EXPECT_EQ(rig.sa1->regs.mr, uint64_t(-12000000) & 0xFFFFFFFFFF);
  rig.sa1Write(0x002250, 0x02);
  EXPECT_EQ(rig.sa1->regs.mr, 0u);
}

TEST(Sa1Units, BitReaderReadsAcrossBytesAndAdvances) {
  Sa1Rig rig;
  const uint32_t base = 0x071000;  // $C7:1000
  // The first four ROM bytes at $C7:1000, little-endian, so the expected reads can be taken as
  // plain shifts of one 32-bit value.
  const uint32_t stream = rig.rom[base] | rig.rom[base + 1] << 8 | rig.rom[base + 2] << 16 | rig.rom[base + 3] << 24;
  rig.sa1Write(0x002259, 0x00);
  rig.sa1Write(0x00225A, 0x10);
  rig.sa1Write(0x00225B, 0xC7);
  rig.sa1Write(0x002258, 0x03);  // advance 3 now
  rig.sa1Write(0x002258, 0x03);  // and 3 more: offset 6
  rig.sa1Write(0x002258, 0x84);  // width 4, auto-advance
  // With the bit offset at 6, $230C gives bits 6..13 of the stream, and this read does not move
  // the address.
  EXPECT_EQ(rig.sa1Read(0x00230C), uint8_t(stream >> 6));
  EXPECT_EQ(rig.sa1->regs.varAddress, 0xC71000u);
  // $230D gives bits 14..21 and then advances by the width: offset 6 + 4 = 10, which becomes
  // address + 1 with offset 2. The next $230C read therefore gives stream >> 10.
  EXPECT_EQ(rig.sa1Read(0x00230D), uint8_t(stream >> 14)) << "the width never masks";
  EXPECT_EQ(rig.sa1->regs.varAddress, 0xC71001u);
  EXPECT_EQ(rig.sa1->regs.varOffset, 2);
  EXPECT_EQ(rig.sa1Read(0x00230C), uint8_t(stream >> 10));

  // Width 0 is 16; I-RAM and the BW-RAM banks are readable, other places $FF.
  rig.sa1->iram[0x7FE] = 0x34;
  rig.sa1->iram[0x7FF] = 0x12;
  // Address $00:37FE reads I-RAM $7FE and $7FF. Width 0 advances 16 bits to $3800, which reads
  // $FF. Bank $42 offset 5 reads BW-RAM $20005.
  rig.sa1Write16(0x002259, 0x37FE);
  rig.sa1Write(0x00225B, 0x00);
  rig.sa1Write(0x002258, 0x80);
  EXPECT_EQ(rig.sa1Read(0x00230C), 0x34);
  EXPECT_EQ(rig.sa1Read(0x00230D), 0x12);
  EXPECT_EQ(rig.sa1->regs.varAddress, 0x003800u);
  EXPECT_EQ(rig.sa1Read(0x00230C), 0xFF) << "$3800 is not mapped";
  rig.bwram[0x20005] = 0x77;
  rig.sa1Write16(0x002259, 0x0005);
  rig.sa1Write(0x00225B, 0x42);
  EXPECT_EQ(rig.sa1Read(0x00230C), 0x77);
}

TEST(Sa1Units, Type2ConversionWritesPlanarRowsIntoIram) {
  for (const int depthCode : {0, 1, 2}) {
    SCOPED_TRACE(depthCode);
    // Depth codes 0, 1 and 2 give 8, 4 and 2 bits per pixel. An 8-row tile takes 8 * bits bytes,
    // 64, 32 or 16 of them.
    const int bits = 8 >> depthCode;
    Sa1Rig rig;
    // $EE marks I-RAM that the conversion must not touch.
    std::memset(rig.sa1->iram, 0xEE, sizeof rig.sa1->iram);
    std::mt19937 rng(depthCode);
    uint8_t pixels[16][8];
    for (auto &row : pixels)
      for (uint8_t &p : row) p = uint8_t(rng() & ((1 << bits) - 1));
    // Only the destination is written: there is no source or length, because rows come in through
    // the $2240 registers.
    rig.sa1Write(0x002230, 0xA0);  // DMA on, character conversion, type 2
    rig.sa1Write(0x002231, uint8_t(depthCode));
    rig.sa1Write(0x002235, 0x00);
    rig.sa1Write(0x002236, 0x02);  // destination $0200
    for (int row = 0; row < 16; ++row) {
      // Even rows go to $2240..$2247 and odd rows to $2248..$224F. Sixteen rows make two tiles,
      // written back to back from $0200.
      const uint16_t file = 0x2240 + (row & 1) * 8;
      for (int x = 0; x < 8; ++x) rig.sa1Write(file + x, pixels[row][x]);
    }
    for (int tile = 0; tile < 2; ++tile) {
      const auto expected =
          sa1test::planarTile(bits, [&](int x, int y) { return pixels[tile * 8 + y][x]; });
      const uint8_t *written = rig.sa1->iram + 0x200 + tile * 8 * bits;
      EXPECT_EQ(std::vector<uint8_t>(written, written + expected.size()), expected) << "tile " << tile;
    }
    // For 4 bits per pixel the pair fills $0200..$023F, so $0240 and $01FF must still hold $EE.
    EXPECT_EQ(rig.sa1->iram[0x200 + 16 * bits], 0xEE) << "nothing past the pair";
    EXPECT_EQ(rig.sa1->iram[0x1FF], 0xEE);
  }
  // 2 bits per pixel: the first row writes planes 0 and 1 alone.
  Sa1Rig rig;
  // The destination is not set here and stays at the reset value 0. With every pixel 3, row 0's
  // two plane bytes are $FF, and row 1 (byte 2) and the next tile (byte 16) are untouched.
  std::memset(rig.sa1->iram, 0xEE, sizeof rig.sa1->iram);
  rig.sa1Write(0x002230, 0xA0);
  rig.sa1Write(0x002231, 0x02);
  for (int x = 0; x < 8; ++x) rig.sa1Write(0x002240 + x, 3);
  EXPECT_EQ(rig.sa1->iram[0], 0xFF);
  EXPECT_EQ(rig.sa1->iram[1], 0xFF);
  EXPECT_EQ(rig.sa1->iram[2], 0xEE);
  EXPECT_EQ(rig.sa1->iram[16], 0xEE);
}

// Control $B0 selects type 1 conversion. Writing the destination copies nothing and costs no wait
// cycles. The DMA IRQ stays clear, while the conversion IRQ to the main CPU and conversionActive
// are set.
TEST(Sa1Units, Type1ConversionStartsNoTransferButRaisesTheIrq) {
  Sa1Rig rig;
  std::memset(rig.sa1->iram, 0xEE, sizeof rig.sa1->iram);
  setDma(rig, 0xB0, 0x000000, 16);
  rig.sa1Write(0x002235, 0x00);
  rig.sa1Write(0x002236, 0x01);
  EXPECT_EQ(rig.sa1->iram[0x100], 0xEE);
  EXPECT_EQ(rig.sa1->waitCycles, 0u);
  EXPECT_EQ(rig.sa1->regs.dmaIrq, 0);
  EXPECT_EQ(rig.sa1->regs.conversionIrqToCpu, 1);
  EXPECT_EQ(rig.sa1->conversionActive, 1);
}

// The main CPU reads the bitmap area tile by tile, as its DMA does, and gets
// the planar tiles.
TEST(Sa1Units, Type1ConversionDeliversPlanarTilesToMainCpuReads) {
  for (const int depthCode : {0, 1, 2}) {
    for (const int widthCode : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "depth " << depthCode << " width " << widthCode);
      const int bits = 8 >> depthCode;
      // Width codes 1 and 3 give 2 and 8 tiles per line, and the test reads two lines of tiles.
      const int tilesPerLine = 1 << widthCode;
      const uint32_t source = 0x10040;
      Sa1Rig rig;
      std::mt19937 rng(uint32_t(depthCode * 8 + widthCode));
      for (uint8_t &b : rig.bwram) b = uint8_t(rng());
      // $2231 takes the width code in bits 2 and up and the depth code in bits 0 and 1, written by
      // the main CPU.
      rig.cpuWrite(0x002231, uint8_t(widthCode << 2 | depthCode));
      for (uint32_t i = 0; i < 3; ++i) rig.cpuWrite(0x002232 + i, uint8_t(source >> (8 * i)));
      rig.sa1Write(0x002230, 0xB0);
      rig.cpuWrite(0x002235, 0x00);
      rig.cpuWrite(0x002236, 0x03);  // I-RAM $0300
      const uint8_t *bitmap = rig.bwram.data() + source;
      const int tiles = tilesPerLine * 2;
      const int tileSize = 8 * bits;
      for (int n = 0; n < tiles; ++n) {
        const int tx = n % tilesPerLine, ty = n / tilesPerLine;
        const auto expected = sa1test::planarTile(bits, [&](int x, int y) {
          return sa1test::packedPixel(bitmap, widthCode, bits, tx * 8 + x, ty * 8 + y);
        });
        std::vector<uint8_t> read(tileSize);
        // The main CPU reads bank $40 at source + n * tileSize + f, so tile n's bytes follow each
        // other as they would in a DMA. Tile n comes from column n % tilesPerLine and row n /
        // tilesPerLine of the packed bitmap.
        for (int f = 0; f < tileSize; ++f) read[f] = rig.cpuRead(0x400000 + source + n * tileSize + f);
        ASSERT_EQ(read, expected) << "tile " << n;
      }
      // The $6000 window converts as well; ending it gives plain BW-RAM back.
      rig.cpuWrite(0x002224, uint8_t(source >> 13));
      EXPECT_EQ(rig.cpuRead(0x006000 | (source & 0x1FFF)), sa1test::planarTile(bits, [&](int x, int y) {
                  return sa1test::packedPixel(bitmap, widthCode, bits, x, y);
                })[0]);
      // Writing $80 to $2231 ends the conversion, after which bank $40 returns the packed byte
      // itself.
      rig.cpuWrite(0x002231, 0x80);
      EXPECT_EQ(rig.cpuRead(0x400000 + source), bitmap[0]);
    }
  }
}

}  // namespace
