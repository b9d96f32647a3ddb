/*
 * Tests the picture unit's CPU-facing ports, memories and save block by driving registers through
 * ppu_write and ppu_read and then checking fields of the Ppu structure. Each test builds its own
 * unit with make_ppu, so no state carries between tests except the global VRAM write-log hook and
 * g_snes, which the tests that touch them put back. Save-block tests go through an in-memory
 * stream: save_block writes a block of exactly kPpuSaveBlockSize bytes, and load_block reads one
 * back. without_ports rebuilds the older layout, which has no port section, so both layouts are
 * checked against the same unit state.
 */
#include "console/ppu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "console/snes.h"
#include "base/saveload_stream.h"

namespace {

// Lets std::unique_ptr release a unit through ppu_free.
struct PpuDeleter {
  void operator()(Ppu *ppu) const { ppu_free(ppu); }
};
using PpuPtr = std::unique_ptr<Ppu, PpuDeleter>;

// Reset right after init, so every test starts from the reset state that ppu_reset defines rather
// than whatever init leaves.
PpuPtr make_ppu() {
  PpuPtr ppu(ppu_init());
  ppu_reset(ppu.get());
  return ppu;
}

// The low byte goes to $2116 before the high byte goes to $2117; ppu_write takes only the low byte
// of the register address.
void set_vram_address(Ppu *ppu, uint16_t address) {
  ppu_write(ppu, 0x16, uint8_t(address));
  ppu_write(ppu, 0x17, uint8_t(address >> 8));
}

// The true flag opens the stream for writing. The position check fails as soon as the serialised
// layout grows or shrinks relative to kPpuSaveBlockSize.
std::vector<uint8_t> save_block(Ppu *ppu) {
  std::vector<uint8_t> bytes(kPpuSaveBlockSize);
  MemorySaveLoadStream out = memory_saveload_stream(bytes.data(), bytes.size(), 0, true);
  ppu_saveload(ppu, &out.base);
  EXPECT_FALSE(out.failed);
  EXPECT_EQ(out.position, kPpuSaveBlockSize);
  return bytes;
}

// A block of the version without ports ends after the memories.
void load_block(Ppu *ppu, std::vector<uint8_t> &bytes, size_t expected_size = kPpuSaveBlockSize) {
  // The false flag opens the stream for reading. expected_size lets an old-layout block confirm
  // that the loader consumed only kPpuSaveBlockSizeNoPorts bytes and read no port section.
  MemorySaveLoadStream in = memory_saveload_stream(bytes.data(), bytes.size(), 0, false);
  ppu_saveload(ppu, &in.base);
  EXPECT_FALSE(in.failed);
  EXPECT_EQ(in.position, expected_size);
}

// The block as the version without ports wrote it.
std::vector<uint8_t> without_ports(std::vector<uint8_t> bytes) {
  // Drops the port section and overwrites the 4-byte version that follows the 4-byte tag, leaving
  // the tag itself as it was.
  bytes.resize(kPpuSaveBlockSizeNoPorts);
  std::memcpy(bytes.data() + 4, &kPpuSaveVersionNoPorts, 4);
  return bytes;
}

// With VMAIN bit 7 set, the address steps only after the high-byte port. The low byte 0xCD
// therefore waits at 0x1234 until 0xAB completes the word 0xABCD.
TEST(PpuVram, HighByteStepWritesOneWordAndStepsOnce) {
  PpuPtr ppu = make_ppu();
  ppu_write(ppu.get(), 0x15, 0x80);
  set_vram_address(ppu.get(), 0x1234);
  ppu_write(ppu.get(), 0x18, 0xCD);
  EXPECT_EQ(ppu->vram_addr, 0x1234);
  ppu_write(ppu.get(), 0x19, 0xAB);
  EXPECT_EQ(ppu->vram[0x1234], 0xABCD);
  EXPECT_EQ(ppu->vram_addr, 0x1235);
}

// VMAIN bits 0-1 pick the step: 0 gives 1, 1 gives 32, and both 2 and 3 give 128. With bit 7 clear
// the low-byte write steps the address. For step 32, 0x11 lands in word 0x0100 and the address
// moves to 0x0120, so the following high byte 0x22 fills word 0x0120 instead.
TEST(PpuVram, StepSizesAndLowByteStepping) {
  struct Case {
    uint8_t vmain;
    uint16_t step;
  };
  for (const Case c : {Case{0x00, 1}, Case{0x01, 32}, Case{0x02, 128}, Case{0x03, 128}}) {
    PpuPtr ppu = make_ppu();
    ppu_write(ppu.get(), 0x15, c.vmain);
    set_vram_address(ppu.get(), 0x0100);
    ppu_write(ppu.get(), 0x18, 0x11);
    EXPECT_EQ(ppu->vram_addr, 0x0100 + c.step) << int(c.vmain);
    ppu_write(ppu.get(), 0x19, 0x22);  // the high byte lands in the stepped-to word
    EXPECT_EQ(ppu->vram[0x0100], 0x0011);
    EXPECT_EQ(ppu->vram[0x0100 + c.step], 0x2200);
  }
}

// VMAIN bits 2-3 select the remap. In the remap 1 case, address 0x0021 (bits 0-4 are 00001, bits
// 5-7 are 001) is expected at word 0x0009, the three bits above bit 4 moved to the bottom.
TEST(PpuVram, AddressRemapModesAndWrapAt32KWords) {
  struct Case {
    uint8_t remap;
    uint16_t address;
    uint16_t index;
  };
  const Case cases[] = {
      {0, 0x1234, 0x1234},
      {1, 0x0021, 0x0009},
      {1, 0x12E5, 0x122F},
      {2, 0x0041, 0x0009},
      {2, 0x03C7, 0x023F},
      {3, 0x0081, 0x0009},
      {3, 0x07FF, 0x07FF},
      {0, 0x9234, 0x1234},   // the top address bit is beyond VRAM
  };
  for (const Case &c : cases) {
    PpuPtr ppu = make_ppu();
    ppu_write(ppu.get(), 0x15, uint8_t(c.remap << 2));
    set_vram_address(ppu.get(), c.address);
    ppu_write(ppu.get(), 0x18, 0x5A);
    EXPECT_EQ(ppu->vram[c.index], 0x005A) << "remap " << int(c.remap) << " address " << c.address;
  }
}

// The address write loads a read latch from 0x2000. Each stepping read returns the latch, reloads
// it from the current address, then steps. The values seen are therefore B0, B0, B1, while the
// address climbs to 0x2003.
TEST(PpuVram, ReadPrefetchLagsOneAccessBehind) {
  PpuPtr ppu = make_ppu();
  for (uint16_t i = 0; i < 4; ++i) ppu->vram[0x2000 + i] = uint16_t(0xA0B0 + i * 0x0101);
  ppu_write(ppu.get(), 0x15, 0x00);
  set_vram_address(ppu.get(), 0x2000);
  EXPECT_EQ(ppu_read(ppu.get(), 0x39), 0xB0u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x39), 0xB0u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x39), 0xB1u);
  EXPECT_EQ(ppu->vram_addr, 0x2003);

  // Stepping on the high byte: $2139 reads do not step, $213A reads do.
  ppu_write(ppu.get(), 0x15, 0x80);
  // The latch now holds vram[0x2001] = 0xA1B1. Low-byte reads leave it and the address alone. Each
  // $213A read reloads then steps, so it returns A1, A1, A2 and ends at 0x2004.
  set_vram_address(ppu.get(), 0x2001);
  EXPECT_EQ(ppu_read(ppu.get(), 0x39), 0xB1u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x39), 0xB1u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x3A), 0xA1u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x3A), 0xA1u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x3A), 0xA2u);
  EXPECT_EQ(ppu->vram_addr, 0x2004);
}

// The hook takes a plain function, so the lambda captures nothing and records into a static
// vector. Word 0x0010 is reported as byte addresses 0x20 (low) and 0x21 (high). After the hook is
// cleared, the write of 0x03 is not recorded, and later tests see no hook.
TEST(PpuVram, WriteLogHookSeesByteAddressOfEachWrite) {
  static std::vector<std::pair<uint32_t, uint8_t>> seen;
  seen.clear();
  ppu_set_vram_write_log_hook([](uint32_t address, uint8_t value) { seen.emplace_back(address, value); });
  PpuPtr ppu = make_ppu();
  ppu_write(ppu.get(), 0x15, 0x80);
  set_vram_address(ppu.get(), 0x0010);
  ppu_write(ppu.get(), 0x18, 0x01);
  ppu_write(ppu.get(), 0x19, 0x02);
  ppu_set_vram_write_log_hook(nullptr);
  ppu_write(ppu.get(), 0x18, 0x03);
  const std::vector<std::pair<uint32_t, uint8_t>> expected = {{0x20, 0x01}, {0x21, 0x02}};
  EXPECT_EQ(seen, expected);
}

// From address 0, 256 byte pairs fill the low table, word w becoming (~w)<<8 | w. The next 512
// bytes go to the 32-byte high table, so it is rewritten every 16 words. The last pass, words
// 240-255, leaves high_oam[0] = 240 and high_oam[31] = 0x7F, and the address wraps to 0.
TEST(PpuOam, PortFillsLowTableThenHighTableRepeatingEvery16Words) {
  PpuPtr ppu = make_ppu();
  ppu_write(ppu.get(), 0x02, 0);
  ppu_write(ppu.get(), 0x03, 0);
  for (int word = 0; word < 256; ++word) {
    ppu_write(ppu.get(), 0x04, uint8_t(word));
    ppu_write(ppu.get(), 0x04, uint8_t(~word));
  }
  EXPECT_EQ(ppu->oam[0], 0xFF00);
  EXPECT_EQ(ppu->oam[255], 0x00FF);
  EXPECT_EQ(ppu->oam_high, 1);

  for (int word = 0; word < 256; ++word) {
    ppu_write(ppu.get(), 0x04, uint8_t(word));
    ppu_write(ppu.get(), 0x04, uint8_t(word + 0x80));
    // The 32 high-table bytes are rewritten every 16 words until the address wraps.
    if (word < 255) {
      EXPECT_EQ(ppu->oam_high, 1) << word;
    }
  }
  EXPECT_EQ(ppu->high_oam[0], 240);  // the last pass: words 240-255
  EXPECT_EQ(ppu->high_oam[31], uint8_t(255 + 0x80));
  EXPECT_EQ(ppu->oam_high, 0);
  EXPECT_EQ(ppu->oam_addr, 0);
}

// Reads return the low byte, then the high byte, and step once per pair.
TEST(PpuOam, ReadBackThroughPortAndVblankReload) {
  PpuPtr ppu = make_ppu();
  ppu->oam[5] = 0x1234;
  ppu->oam[255] = 0xBEEF;
  ppu->high_oam[0] = 0x77;
  ppu->high_oam[1] = 0x88;
  ppu_write(ppu.get(), 0x02, 5);
  ppu_write(ppu.get(), 0x03, 0);
  EXPECT_EQ(ppu_read(ppu.get(), 0x38), 0x34u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x38), 0x12u);
  EXPECT_EQ(ppu->oam_addr, 6);

  // Only $2102 is written here, so the high-table bit stays 0 from the earlier $2103 write.
  // Reading past word 255 crosses into the high table.
  ppu_write(ppu.get(), 0x02, 255);
  EXPECT_EQ(ppu_read(ppu.get(), 0x38), 0xEFu);
  EXPECT_EQ(ppu_read(ppu.get(), 0x38), 0xBEu);
  EXPECT_EQ(ppu->oam_high, 1);  // wrapped into the high table
  EXPECT_EQ(ppu_read(ppu.get(), 0x38), 0x77u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x38), 0x88u);

  // At vertical blank the port returns to $2102/$2103, unless in forced blank.
  ppu_write(ppu.get(), 0x02, 0x40);
  // Bit 0 of $2103 selects the high table. The single byte 0x99 leaves a pair half written
  // (oam_second = 1).
  ppu_write(ppu.get(), 0x03, 0x01);
  ppu_write(ppu.get(), 0x04, 0x99);
  // Forced blank ($2100 bit 7): the vblank handler leaves the half-written pair pending.
  ppu_write(ppu.get(), 0x00, 0x80);
  ppu_handleVblank(ppu.get());
  EXPECT_EQ(ppu->oam_second, 1);
  // Brightness 15 without forced blank: vblank reloads address 0x40 in the high table and drops
  // the pending byte.
  ppu_write(ppu.get(), 0x00, 0x0F);
  ppu_handleVblank(ppu.get());
  EXPECT_EQ(ppu->oam_addr, 0x40);
  EXPECT_EQ(ppu->oam_high, 1);
  EXPECT_EQ(ppu->oam_second, 0);
}

// Address 0xFF: 0x34 then 0xF2 form 0xF234 with bit 15 kept in memory, and the next pair wraps to
// colour 0. The readback gives 0x34, then 0xF2 masked to 0x72, and the address steps from 0xFF
// round to 0.
TEST(PpuCgram, WordWritesKeepBit15AndReadsMaskIt) {
  PpuPtr ppu = make_ppu();
  ppu_write(ppu.get(), 0x21, 0xFF);
  ppu_write(ppu.get(), 0x22, 0x34);
  EXPECT_EQ(ppu->cgram_second, 1);
  ppu_write(ppu.get(), 0x22, 0xF2);
  ppu_write(ppu.get(), 0x22, 0x78);
  ppu_write(ppu.get(), 0x22, 0x56);
  EXPECT_EQ(ppu->cgram[0xFF], 0xF234);
  EXPECT_EQ(ppu->cgram[0x00], 0x5678);  // the address wraps

  ppu_write(ppu.get(), 0x21, 0xFF);
  EXPECT_EQ(ppu_read(ppu.get(), 0x3B), 0x34u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x3B), 0x72u);
  EXPECT_EQ(ppu->cgram_addr, 0);
}

// Setting the address in the middle of a byte pair drops the half-written
// word: the next byte is a first byte again.
TEST(PpuPorts, AddressWritesResetTheWordLatches) {
  // The lone 0x11 never reaches colour 5: the address write discards it.
  PpuPtr ppu = make_ppu();
  ppu_write(ppu.get(), 0x21, 5);
  ppu_write(ppu.get(), 0x22, 0x11);
  ppu_write(ppu.get(), 0x21, 7);
  ppu_write(ppu.get(), 0x22, 0x34);
  ppu_write(ppu.get(), 0x22, 0x12);
  EXPECT_EQ(ppu->cgram[5], 0);
  EXPECT_EQ(ppu->cgram[7], 0x1234);
  EXPECT_EQ(ppu->cgram_addr, 8);

  // The same holds for OAM. Only $2102 changes, so the address goes to word 4 and the lone 0x11 is
  // lost.
  ppu_write(ppu.get(), 0x02, 3);
  ppu_write(ppu.get(), 0x03, 0);
  ppu_write(ppu.get(), 0x04, 0x11);
  ppu_write(ppu.get(), 0x02, 4);
  ppu_write(ppu.get(), 0x04, 0x78);
  ppu_write(ppu.get(), 0x04, 0x56);
  EXPECT_EQ(ppu->oam[3], 0);
  EXPECT_EQ(ppu->oam[4], 0x5678);
  EXPECT_EQ(ppu->oam_addr, 5);
}

// $211B takes two bytes, low then high. Only the last byte written to $211C counts, so the 0x55
// must not change the result. The cases fix a signed 16 x signed 8 product in 24 bits. For
// example, 0x8000 x 0x7F is -32768 x 127 = -4161536, which is 0xC08000. Likewise 0xFFFF x 0x80 is
// -1 x -128 = 0x80.
TEST(PpuRegisters, MultiplyResult) {
  struct Case {
    uint16_t a;
    uint8_t b_high;
    uint32_t product;
  };
  const Case cases[] = {
      {0x8000, 0xFF, 0x008000},
      {0x0100, 0x02, 0x000200},
      {0x7FFF, 0x7F, 0x3F7F81},
      {0xFFFF, 0x80, 0x000080},
      {0x8000, 0x7F, 0xC08000},
  };
  for (const Case &c : cases) {
    PpuPtr ppu = make_ppu();
    ppu_write(ppu.get(), 0x1B, uint8_t(c.a));
    ppu_write(ppu.get(), 0x1B, uint8_t(c.a >> 8));
    ppu_write(ppu.get(), 0x1C, 0x55);
    ppu_write(ppu.get(), 0x1C, c.b_high);
    EXPECT_EQ(ppu_read(ppu.get(), 0x34), c.product & 0xFF);
    EXPECT_EQ(ppu_read(ppu.get(), 0x35), (c.product >> 8) & 0xFF);
    EXPECT_EQ(ppu_read(ppu.get(), 0x36), c.product >> 16);
  }
}

// A $2137 read latches the counters from the global console. g_snes points at a local Snes only
// for that read and is put back at once. The latched horizontal count is 1001 / 4 = 250.
TEST(PpuRegisters, CounterLatchAndStatusToggles) {
  Snes console{};
  console.hPos = 1001;
  console.vPos = 0x105;
  Snes *const previous = g_snes;
  g_snes = &console;
  PpuPtr ppu = make_ppu();
  EXPECT_EQ(ppu_read(ppu.get(), 0x37), 0u);
  g_snes = previous;

  // Each counter port alternates between low byte and high bit on successive reads: 250 then 0 for
  // H, and 0x05, 0x01, 0x05 for V.
  EXPECT_EQ(ppu->h_count, 250);
  EXPECT_EQ(ppu_read(ppu.get(), 0x3C), 250u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x3C), 0u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x3D), 0x05u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x3D), 0x01u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x3D), 0x05u);

  // $213F reports the latch once and resets both byte toggles.
  EXPECT_EQ(ppu_read(ppu.get(), 0x3F), 0x43u);
  // The second $213F read shows bit 6 cleared. The following $213D read again returns the low
  // byte, because the toggle was reset.
  EXPECT_EQ(ppu_read(ppu.get(), 0x3F), 0x03u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x3D), 0x05u);

  ppu->time_over = 1;
  EXPECT_EQ(ppu_read(ppu.get(), 0x3E), 0x81u);
  EXPECT_EQ(ppu_read(ppu.get(), 0x40), 0u);
}

// The low 5 bits are the intensity, and bits 5-7 pick which components take it. 0xE0|31 sets all
// three to 31. 0x40|3 changes only bits 5-9 to 3, leaving bits 0-4 and 10-14 at 31.
TEST(PpuRegisters, FixedColourComponentsAndScrollLatches) {
  PpuPtr ppu = make_ppu();
  ppu_write(ppu.get(), 0x32, 0xE0 | 31);
  EXPECT_EQ(ppu->regs.fixed_color, 0x7FFF);
  ppu_write(ppu.get(), 0x32, 0x40 | 3);
  EXPECT_EQ(ppu->regs.fixed_color, 0x7C1F | 3 << 5);

  // BG2 horizontal scroll takes its low bits from the previous scroll writes.
  ppu_write(ppu.get(), 0x0F, 0xFD);
  // The 0xFD from the first write supplies the low byte, and the new 0x03 supplies the top bits,
  // giving 0x3FD.
  ppu_write(ppu.get(), 0x0F, 0x03);
  EXPECT_EQ(ppu->regs.hscroll[1], 0x3FD);
  ppu_write(ppu.get(), 0x12, 0x20);
  ppu_write(ppu.get(), 0x12, 0x01);
  EXPECT_EQ(ppu->regs.vscroll[2], 0x120);

  // $210D feeds both the mode-7 offset (13 bits) and BG1's scroll.
  ppu_write(ppu.get(), 0x0D, 0x34);
  // 0xF234 is cut to 13 bits (0x1234) for the mode-7 offset and to 10 bits (0x234) for the BG1
  // scroll.
  ppu_write(ppu.get(), 0x0D, 0xF2);
  EXPECT_EQ(ppu->regs.m7matrix[kM7Hofs], 0x1234);
  EXPECT_EQ(ppu->regs.hscroll[0], 0x234);
}

// The output buffer is only bound here, never drawn into. Reset must keep the pixel pointer,
// pitch, flags and overlay surfaces, while clearing VRAM, registers and extra columns, putting the
// VRAM step back to 1 and marking the OAM history line as -1.
TEST(PpuLifecycle, ResetKeepsOutputBindingsOnly) {
  PpuPtr ppu = make_ppu();
  uint32_t pixels[4];
  PpuBeginDrawing(ppu.get(), pixels, 2048, 1);
  ppu->overlay_surface[4] = {pixels, 1024, 1};
  ppu->extra_space = 43;
  ppu->vram[7] = 7;
  ppu->regs.tm = 0x1F;
  ppu->oam_history.line = 100;
  ppu_reset(ppu.get());
  EXPECT_EQ(ppu->pixels, pixels);
  EXPECT_EQ(ppu->pitch, 2048u);
  EXPECT_EQ(ppu->render_flags, 1u);
  EXPECT_EQ(ppu->overlay_surface[4].pixels, pixels);
  EXPECT_EQ(ppu->extra_space, 0);
  EXPECT_EQ(ppu->vram[7], 0);
  EXPECT_EQ(ppu->regs.tm, 0);
  EXPECT_EQ(ppu->vram_incr, 1);
  EXPECT_EQ(ppu->oam_history.line, -1);
}

// Memories are filled with distinct patterns, and a few port writes change registers, so a byte
// lost or shifted in either table shows up.
TEST(PpuSaveBlock, RoundTripsRegistersAndMemoriesAndAnOldBlockKeepsThePorts) {
  PpuPtr a = make_ppu();
  for (uint32_t i = 0; i < kPpuVramWords; ++i) a->vram[i] = uint16_t(i * 2654435761u >> 7);
  for (int i = 0; i < 256; ++i) {
    a->cgram[i] = uint16_t(i * 131);
    a->oam[i] = uint16_t(i * 257 + 3);
  }
  for (int i = 0; i < 32; ++i) a->high_oam[i] = uint8_t(i * 7);
  ppu_write(a.get(), 0x2C, 0x13);
  ppu_write(a.get(), 0x0F, 0xFF);
  ppu_write(a.get(), 0x0F, 0x03);
  ppu_write(a.get(), 0x1B, 0x11);
  ppu_write(a.get(), 0x1B, 0x22);
  std::vector<uint8_t> bytes = save_block(a.get());
  // The block begins with a 4-byte tag and a 4-byte version, and the registers follow as raw bytes
  // from offset 8.
  EXPECT_EQ(std::memcmp(bytes.data(), "PPU0\x61\x04\x01\x00", 8), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 8, &a->regs, sizeof a->regs), 0);

  PpuPtr b = make_ppu();
  // The old layout has no port section, so b's VRAM address (0x4321) and scroll latch survive the
  // load. Re-saving b and trimming the result reproduces the old block exactly.
  set_vram_address(b.get(), 0x4321);
  std::vector<uint8_t> old = without_ports(bytes);
  load_block(b.get(), old, kPpuSaveBlockSizeNoPorts);
  EXPECT_EQ(std::memcmp(&a->regs, &b->regs, sizeof a->regs), 0);
  EXPECT_EQ(std::memcmp(a->vram, b->vram, sizeof a->vram), 0);
  EXPECT_EQ(std::memcmp(a->cgram, b->cgram, sizeof a->cgram), 0);
  EXPECT_EQ(std::memcmp(a->oam, b->oam, sizeof a->oam), 0);
  EXPECT_EQ(std::memcmp(a->high_oam, b->high_oam, sizeof a->high_oam), 0);
  EXPECT_EQ(b->vram_addr, 0x4321);  // ports keep their current values
  EXPECT_EQ(b->scroll_prev, 0);
  EXPECT_EQ(without_ports(save_block(b.get())), old);
}

// A state loaded into a freshly reset picture unit sends the next VRAM, colour
// and OAM writes where the saved one would have, scroll and mode-7 pairs
// included.
TEST(PpuSaveBlock, CurrentBlockCarriesPortsAndLatchesIntoAResetUnit) {
  PpuPtr a = make_ppu();
  // Each port of a is left halfway through a byte pair or with a pending latch, so the next writes
  // show whether the load carried that state.
  ppu_write(a.get(), 0x15, 0x80 | 0x04 | 0x01);  // step after high byte, remap 1, step 32
  set_vram_address(a.get(), 0x1234);
  ppu_write(a.get(), 0x21, 0x40);
  ppu_write(a.get(), 0x22, 0x1F);  // first byte of a colour pair
  ppu_write(a.get(), 0x02, 0x10);
  ppu_write(a.get(), 0x04, 0xAB);  // first byte of an OAM pair
  ppu_write(a.get(), 0x1B, 0x34);  // first byte of M7A
  ppu_write(a.get(), 0x0D, 0x07);  // first byte of BG1HOFS
  std::vector<uint8_t> bytes = save_block(a.get());

  PpuPtr b = make_ppu();
  load_block(b.get(), bytes);
  for (Ppu *ppu : {a.get(), b.get()}) {
    ppu_write(ppu, 0x18, 0x11);
    ppu_write(ppu, 0x19, 0x22);
    ppu_write(ppu, 0x19, 0x33);
    ppu_write(ppu, 0x22, 0x02);
    ppu_write(ppu, 0x04, 0xCD);
    // The mode-7 pair latch is shared by $211B and $210D. The 0x07 written to $210D became the
    // pending low byte, so M7A ends up as 0x1207 and not 0x1234.
    ppu_write(ppu, 0x1B, 0x12);
    ppu_write(ppu, 0x0D, 0x01);
  }
  EXPECT_EQ(std::memcmp(a->vram, b->vram, sizeof a->vram), 0);
  EXPECT_EQ(b->cgram[0x40], 0x021F);
  EXPECT_EQ(b->oam[0x10], 0xCDAB);
  EXPECT_EQ(b->regs.hscroll[0], a->regs.hscroll[0]);
  EXPECT_EQ(b->regs.m7matrix[kM7A], 0x1207);
  EXPECT_EQ(save_block(b.get()), save_block(a.get()));
}

// The port section starts right after the old layout's size and holds PpuPorts fields at their
// struct offsets. After loading, a step of 7 becomes 1, the remap 0xFE becomes 2, and the two pair
// flags of 0x80 become 1.
TEST(PpuSaveBlock, LoadedPortsAreBroughtIntoRange) {
  PpuPtr a = make_ppu();
  std::vector<uint8_t> bytes = save_block(a.get());
  uint8_t *ports = bytes.data() + kPpuSaveBlockSizeNoPorts;
  ports[offsetof(PpuPorts, vram_incr)] = 7;
  ports[offsetof(PpuPorts, vram_remap)] = 0xFE;
  ports[offsetof(PpuPorts, oam_high)] = 0x80;
  ports[offsetof(PpuPorts, cgram_second)] = 0x80;
  PpuPtr b = make_ppu();
  load_block(b.get(), bytes);
  EXPECT_EQ(b->vram_incr, 1);
  EXPECT_EQ(b->vram_remap, 2);
  EXPECT_EQ(b->oam_high, 1);
  EXPECT_EQ(b->cgram_second, 1);
}

// The loader does not check the tag.
TEST(PpuSaveBlock, LoadIgnoresTagAndBringsRegistersIntoRange) {
  PpuPtr a = make_ppu();
  std::vector<uint8_t> bytes = save_block(a.get());
  std::memcpy(bytes.data(), "XXXX", 4);
  std::memcpy(bytes.data() + 4, &kPpuSaveVersionNoPorts, 4);
  const size_t regs = 8;
  // The high byte of a 10-bit scroll is cut to 0x03, giving 0x300. Mode-7 Y keeps 13 bits
  // (0x1F00), while A keeps all 16. The colour table follows the registers directly, and its words
  // are little-endian.
  bytes[regs + offsetof(PpuRegs, tm)] = 0x15;
  bytes[regs + offsetof(PpuRegs, hscroll) + 1] = 0xFF;  // 16 bits where the port writes 10
  bytes[regs + offsetof(PpuRegs, m7matrix) + 2 * kM7Y + 1] = 0xFF;
  bytes[regs + offsetof(PpuRegs, m7matrix) + 2 * kM7A + 1] = 0xFF;
  bytes[regs + sizeof(PpuRegs) + 255 * 2 + 1] = 0x12;  // last colour word, high byte
  PpuPtr b = make_ppu();
  load_block(b.get(), bytes, kPpuSaveBlockSizeNoPorts);
  EXPECT_EQ(b->regs.tm, 0x15);
  EXPECT_EQ(b->regs.hscroll[0], 0x300);
  EXPECT_EQ(b->regs.m7matrix[kM7Y], 0x1F00);
  EXPECT_EQ(b->regs.m7matrix[kM7A], int16_t(0xFF00));  // the matrix keeps all 16 bits
  EXPECT_EQ(b->cgram[255], 0x1200);
}

// Read in either layout, a block of another version would shift every
// field after it: the stream fails before the registers are touched.
TEST(PpuSaveBlock, LoadRefusesAVersionItDoesNotKnow) {
  // A version one past the current is refused: the stream reports failure, and b's registers stay
  // as reset.
  PpuPtr a = make_ppu();
  a->regs.tm = 0x15;
  std::vector<uint8_t> bytes = save_block(a.get());
  const uint32_t unknown = kPpuSaveVersion + 1;
  std::memcpy(bytes.data() + 4, &unknown, 4);
  PpuPtr b = make_ppu();
  MemorySaveLoadStream in = memory_saveload_stream(bytes.data(), bytes.size(), 0, false);
  ppu_saveload(b.get(), &in.base);
  EXPECT_TRUE(in.failed);
  EXPECT_EQ(b->regs.tm, 0);
}

// The residue copies the OAM port and the whole widescreen history. Setting it reads any nonzero
// oam_high or oam_second as 1. Calls with a null unit or a null residue are made only to show that
// they return.
TEST(PpuResidue, RoundTripsPortAndHistoryWithFlagsAsBits) {
  PpuPtr a = make_ppu();
  a->oam_addr = 0x7E;
  a->oam_latch = 0x42;
  a->oam_history.line = 17;
  a->oam_history.last_x[127] = -212;
  a->oam_history.last_key[3] = 0x01ABCDEF;
  a->oam_history.seen[15] = 0x80;
  a->oam_history.hold[9] = 4;
  PpuResidue residue;
  ppu_rb_residue_get(a.get(), &residue);
  residue.oam_high = 0x20;
  residue.oam_second = 0xFF;

  PpuPtr b = make_ppu();
  ppu_rb_residue_set(b.get(), &residue);
  EXPECT_EQ(b->oam_addr, 0x7E);
  EXPECT_EQ(b->oam_high, 1);
  EXPECT_EQ(b->oam_second, 1);
  EXPECT_EQ(b->oam_latch, 0x42);
  EXPECT_EQ(std::memcmp(&a->oam_history, &b->oam_history, sizeof a->oam_history), 0);
  ppu_rb_residue_set(b.get(), nullptr);
  ppu_rb_residue_get(nullptr, &residue);

  // Resetting the history clears hold counts and marks the line as -1.
  PpuResetWidescreenOamHistory(b.get());
  EXPECT_EQ(b->oam_history.line, -1);
  EXPECT_EQ(b->oam_history.hold[9], 0);
}

}  // namespace
