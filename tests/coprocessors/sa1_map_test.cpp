// The SA-1's memory map as both processors see it: the banked ROM and the
// replaced vectors, the I-RAM and BW-RAM windows with their block registers
// and write protections, the main CPU's register window and the bitmap view.
#include <gtest/gtest.h>

#include "support/sa1_rig.h"

namespace {

using sa1test::Sa1Rig;

// 8 MiB of ROM, so that every bank register can reach an offset up to $7FFFFF.
constexpr uint32_t kBigRom = 0x800000;

TEST(Sa1Map, BankRegistersMapRomForBothProcessors) {
  Sa1Rig rig(kBigRom);
  struct Case {
    uint8_t bankC;
    uint32_t address;
    uint32_t romOffset;
  };
  // With bit 7 set, register C maps the low area to its value times 1 MiB: $84 gives $400000. With
  // bit 7 clear, $1F:8123 maps linearly to $1F x $8000 + $0123 = $0F8123. Banks $C0-$CF use C
  // either way, with 64 KiB per bank.
  const Case cases[] = {
      {0x84, 0x008000, 0x400000},  // low area follows register C
      {0x04, 0x008000, 0x000000},  // flag clear: the linear offset
      {0x84, 0xC00000, 0x400000},  // banks $C0-$CF: register C either way
      {0x04, 0xC00000, 0x400000},  {0x04, 0x1F8123, 0x0F8123},  {0x84, 0x1F8123, 0x4F8123},
      {0x00, 0xCF1234, 0x0F1234},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.bankC) << " " << c.address);
    rig.cpuWrite(0x002220, c.bankC);
    EXPECT_EQ(rig.cpuRead(c.address), rig.rom[c.romOffset]);
    EXPECT_EQ(rig.sa1Read(c.address), rig.rom[c.romOffset]);
    // Both processors and the direct pointer must agree on the same ROM byte.
    EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, uint8_t(c.address >> 16), uint16_t(c.address)), &rig.rom[c.romOffset]);
  }
  // Registers D, E and F follow their regions; $80-$BF start at $200000.
  rig.cpuWrite(0x002221, 0x85);
  rig.cpuWrite(0x002222, 0x06);
  rig.cpuWrite(0x002223, 0x87);
  EXPECT_EQ(rig.cpuRead(0x208000), rig.rom[0x500000]);
  EXPECT_EQ(rig.cpuRead(0x808000), rig.rom[0x200000]);
  // Register F = $87 maps $A0:8000 to $700000, since $300000 & $FFFFF is 0.
  EXPECT_EQ(rig.cpuRead(0xA08000), rig.rom[0x700000 | (0x300000 & 0xFFFFF)]);
  EXPECT_EQ(rig.cpuRead(0xD00005), rig.rom[0x500005]);
  EXPECT_EQ(rig.cpuRead(0xF00005), rig.rom[0x700005]);
  // Unmapped places answer the open value.
  EXPECT_EQ(rig.cpuRead(0x504000, 0x77), 0x77);
  EXPECT_EQ(rig.cpuRead(0x004000, 0x66), 0x66);
  EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, 0x00, 0x4000), nullptr);
}

// $2209 bit 4 replaces the bytes at $FFEA and bit 6 those at $FFEE, using the values in $220C and
// $220E. The replaced bytes come from registers, so they have no ROM pointer.
TEST(Sa1Map, ReplacedVectorsOnlyWhileSelected) {
  Sa1Rig rig;
  rig.sa1Write16(0x00220C, 0x1234);
  rig.sa1Write16(0x00220E, 0x5678);
  EXPECT_EQ(rig.cpuRead(0x00FFEA), rig.rom[0x7FEA]) << "select clear";
  rig.sa1Write(0x002209, 0x10);
  for (const uint8_t bank : {0x00, 0x80}) {
    const uint32_t base = uint32_t(bank) << 16;
    EXPECT_EQ(rig.cpuRead(base | 0xFFEA), 0x34);
    EXPECT_EQ(rig.cpuRead(base | 0xFFEB), 0x12);
    EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, bank, 0xFFEA), nullptr);
    EXPECT_EQ(rig.cpuRead(base | 0xFFEE), rig.rom[0x7FEE]) << "IRQ select clear";
    EXPECT_NE(sa1_cpu_memory_ptr(rig.sa1, bank, 0xFFEE), nullptr);
  }
  rig.sa1Write(0x002209, 0x40);
  EXPECT_EQ(rig.cpuRead(0x00FFEA), rig.rom[0x7FEA]);
  EXPECT_EQ(rig.cpuRead(0x00FFEE), 0x78);
  EXPECT_EQ(rig.cpuRead(0x80FFEF), 0x56);
  EXPECT_EQ(rig.cpuRead(0x01FFEE), rig.rom[0xFFEE]) << "only banks $00 and $80";
  EXPECT_EQ(rig.cpuRead(0x002300) & 0x50, 0x40) << "$2300 shows the selects";
}

// $2229 enables main-CPU writes one I-RAM page per bit, so $01 unlocks only page 0. $3000-$37FF
// holds all 2 KiB, so $37FF is iram[$7FF].
TEST(Sa1Map, IramWritesFollowEachProcessorsPageEnables) {
  Sa1Rig rig;
  rig.cpuWrite(0x003000, 0x11);
  EXPECT_EQ(rig.sa1->iram[0], 0) << "protected after reset";
  rig.cpuWrite(0x002229, 0x01);
  rig.cpuWrite(0x003000, 0x22);
  rig.cpuWrite(0x003100, 0x33);
  EXPECT_EQ(rig.sa1->iram[0x000], 0x22);
  EXPECT_EQ(rig.sa1->iram[0x100], 0) << "page 1 stays protected";
  rig.cpuWrite(0x803000, 0x44);
  EXPECT_EQ(rig.sa1->iram[0], 0x44) << "mirrored in the high banks";
  EXPECT_EQ(rig.cpuRead(0x3F3000), 0x44);
  EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, 0x00, 0x37FF), &rig.sa1->iram[0x7FF]);
  EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, 0x00, 0x0000), nullptr) << "the main CPU sees work RAM there";

  // The SA-1's own enables: its low window and $3000 are the same I-RAM.
  rig.sa1Write(0x000100, 0x55);
  EXPECT_EQ(rig.sa1->iram[0x100], 0);
  rig.sa1Write(0x00222A, 0x02);
  rig.sa1Write(0x000100, 0x55);
  rig.sa1Write(0x003000, 0x66);
  EXPECT_EQ(rig.sa1->iram[0x100], 0x55);
  EXPECT_EQ(rig.sa1->iram[0x000], 0x44);
  EXPECT_EQ(rig.sa1Read(0x003100), 0x55);
}

TEST(Sa1Map, BwramProtectionAndWriteEnables) {
  struct Case {
    uint8_t cpuEnable, sa1Enable, area;
    uint32_t offset;
    bool lands;
  };
  // The protected size is $100 << area: area 0 protects $000-$0FF and area 3 protects $000-$7FF.
  // Area 15 covers the whole 256 KiB, so $3FFFF stays protected. Either enable bit ($2226 or
  // $2227, bit 7) lets writes from both processors land.
  const Case cases[] = {
      {0, 0, 0, 0x00FF, false}, {0, 0, 0, 0x0100, true},   {0, 0, 15, 0x3FFFF, false},
      {0, 0, 3, 0x07FF, false}, {0, 0, 3, 0x0800, true},   {0x80, 0, 15, 0x0000, true},
      {0, 0x80, 15, 0x0000, true},
  };
  for (const Case &c : cases) {
    for (const bool bySa1 : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.offset << " area " << int(c.area) << " sa1 " << bySa1);
      // A fresh rig for each case and each processor, so one write cannot affect the next check.
      Sa1Rig rig;
      rig.cpuWrite(0x002226, c.cpuEnable);
      rig.sa1Write(0x002227, c.sa1Enable);
      rig.cpuWrite(0x002228, c.area);
      const uint32_t address = 0x400000 + c.offset;
      if (bySa1)
        rig.sa1Write(address, 0xA7);
      else
        rig.cpuWrite(address, 0xA7);
      EXPECT_EQ(rig.bwram[c.offset], c.lands ? 0xA7 : 0x00);
    }
  }
}

TEST(Sa1Map, BwramWindowsFollowTheirBlockRegisters) {
  Sa1Rig rig;
  rig.cpuWrite(0x002226, 0x80);
  // The fill mixes in i >> 12, so equal low bits in different blocks still read differently.
  for (uint32_t i = 0; i < rig.bwram.size(); ++i) rig.bwram[i] = uint8_t(i * 13 + (i >> 12));
  // Block 3 puts the $6000-$7FFF window at BW-RAM offset 3 x $2000 = $6000, in banks $00 and $80
  // alike.
  rig.cpuWrite(0x002224, 0x03);
  EXPECT_EQ(rig.cpuRead(0x006000), rig.bwram[0x6000]);
  EXPECT_EQ(rig.cpuRead(0xBF7FFF), rig.bwram[0x7FFF]);
  EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, 0x80, 0x6001), &rig.bwram[0x6001]);
  EXPECT_EQ(rig.cpuRead(0x451234), rig.bwram[0x51234 % 0x40000]) << "banks $40-$4F, modulo the size";
  EXPECT_EQ(rig.cpuRead(0x501234, 0x99), 0x99) << "banks $50-$5F are not the main CPU's";
  rig.cpuWrite(0x006010, 0xC3);
  EXPECT_EQ(rig.bwram[0x6010], 0xC3);

  // $25 = block 37: 37 x $2000 = $4A000, which wraps modulo $40000 to $0A000.
  rig.sa1Write(0x002225, 0x25);  // block 37: offset $4A000, past the 256 KiB
  EXPECT_EQ(rig.sa1Read(0x006004), rig.bwram[0x0A004]);
  EXPECT_EQ(rig.sa1Read(0x5F0001), rig.bwram[0x1F0001 % 0x40000]) << "banks $40-$5F are the SA-1's";
  rig.sa1Write(0x006008, 0x5C);
  EXPECT_EQ(rig.bwram[0x0A008], 0x5C);
  EXPECT_EQ(rig.cpuRead(0x002301, 0x3C), 0x3C) << "the SA-1's status is not the main CPU's";
}

TEST(Sa1Map, BitmapViewInTwoAndFourBitsPerPixel) {
  struct Case {
    uint8_t format;
    uint32_t pixel;
    uint32_t byte;
    uint8_t mask;
  };
  // $223F bit 7 selects 2 bits per pixel, four pixels per byte: pixel 5 is byte 1, bits 2-3.
  // Otherwise it is 4 bits per pixel, with even pixels in the low nibble: pixel $12345 is byte
  // $91A2, high nibble.
  const Case cases[] = {
      {0x80, 5, 1, 0x0C}, {0x80, 0, 0, 0x03}, {0x80, 0x3FF, 0xFF, 0xC0},
      {0x00, 5, 2, 0xF0}, {0x00, 4, 2, 0x0F}, {0x00, 0x12345, 0x91A2, 0xF0},
  };
  for (const Case &c : cases) {
    for (const bool window : {false, true}) {
      SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " pixel " << c.pixel << " window " << window);
      Sa1Rig rig;
      rig.sa1Write(0x002227, 0x80);
      rig.sa1Write(0x00223F, c.format);
      rig.bwram[c.byte] = 0xA5;
      uint32_t address = 0x600000 + c.pixel;
      // The window route sets $2225 bit 7 with block pixel >> 13, and addresses the pixel at $6000
      // plus its low 13 bits.
      if (window) {
        rig.sa1Write(0x002225, uint8_t(0x80 | c.pixel >> 13));
        address = 0x006000 | (c.pixel & 0x1FFF);
      }
      const int shift = __builtin_ctz(c.mask);
      EXPECT_EQ(rig.sa1Read(address), (0xA5 & c.mask) >> shift);
      rig.sa1Write(address, 0xFE);  // only the pixel's low bits count
      // The other pixels in the byte keep their bits, and the pixel gets only the low bits of $FE:
      // 2 in 2-bit mode, $E in 4-bit mode.
      EXPECT_EQ(rig.bwram[c.byte], uint8_t((0xA5 & ~c.mask) | ((0xFE << shift) & c.mask)));
    }
  }
}

}  // namespace
