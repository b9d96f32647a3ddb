// The runtime's guest bus: decoding into work RAM, registers, battery RAM and
// ROM, word accesses across region and bank ends, open bus, direct pointers,
// access times, register routing and the diagnostic write logs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/apu_bridge.h"
#include "support/temp_path.h"
#include "tests/console/snes_fixture.h"

namespace {

using BusTest = SnesFixture;

// Thin wrappers that send each access through the fixture's g_cpu, so the cases below read as bank
// and address pairs.
uint8_t read8(uint8_t bank, uint16_t addr) { return cpu_read8(&g_cpu, bank, addr); }
uint16_t read16(uint8_t bank, uint16_t addr) { return cpu_read16(&g_cpu, bank, addr); }
void write8(uint8_t bank, uint16_t addr, uint8_t value) { cpu_write8(&g_cpu, bank, addr, value); }
void write16(uint8_t bank, uint16_t addr, uint16_t value) { cpu_write16(&g_cpu, bank, addr, value); }

// Banks $00-$3F and $80-$BF show work RAM at $0000-$1FFF through the first 8 KiB of bank $7E,
// while bank $7F reaches the second 64 KiB of g_ram starting at $10000.
TEST_F(BusTest, WorkRamAndItsLowMirror) {
  load_cart(kCartHirom, patterned_image(0x20000), 0);
  g_ram[0x0123] = 0x11;
  g_ram[0x10123] = 0x22;
  for (uint8_t bank : {0x00, 0x1F, 0x3F, 0x80, 0xBF}) EXPECT_EQ(read8(bank, 0x0123), 0x11) << int(bank);
  EXPECT_EQ(read8(0x7E, 0x0123), 0x11);
  EXPECT_EQ(read8(0x7F, 0x0123), 0x22);
  EXPECT_EQ(read8(0x40, 0x0123), snes->cart->rom[0x0123]) << "banks with bit 6 set have no mirror";
  EXPECT_EQ(read8(0xC0, 0x0123), snes->cart->rom[0x0123]);

  // The mirror also takes writes, up to its top byte at $1FFE and $1FFF.
  write8(0xBF, 0x1FFE, 0x33);
  EXPECT_EQ(g_ram[0x1FFE], 0x33);
  // $7F:FFFF is the last byte of the 128 KiB array.
  write8(0x7F, 0xFFFF, 0x44);
  EXPECT_EQ(g_ram[0x1FFFF], 0x44);
}

// The two bytes are seeded separately so that the low half and the high half of g_ram can be told
// apart in each word below.
TEST_F(BusTest, WordAccessesWrapWithinTheBankAndSplitAtTheMirrorEnd) {
  g_ram[0x0FFFF] = 0x01;
  g_ram[0x00000] = 0x02;
  g_ram[0x10000] = 0x03;
  g_ram[0x1FFFF] = 0x04;
  // The high byte of $7E:FFFF comes from $7E:0000 and not from $7F:0000, so the address wraps
  // inside the bank.
  EXPECT_EQ(read16(0x7E, 0xFFFF), 0x0201);
  EXPECT_EQ(read16(0x7F, 0xFFFF), 0x0304);
  // The open-bus byte is the last byte read, which is the high byte of the word.
  EXPECT_EQ(g_cpu.open_bus, 0x03);

  // The word write wraps the same way and leaves bank $7F alone.
  write16(0x7E, 0xFFFF, 0xBBAA);
  EXPECT_EQ(g_ram[0x0FFFF], 0xAA);
  EXPECT_EQ(g_ram[0x00000], 0xBB);
  EXPECT_EQ(g_ram[0x10000], 0x03);

  // $1FFF: the high byte comes from the register at $2000, which nothing
  // answers, so it repeats the byte just driven.
  g_ram[0x1FFF] = 0x12;
  // Work RAM at $2000 holds a different value, so a high byte read from RAM would show up in the
  // result.
  g_ram[0x2000] = 0x99;
  EXPECT_EQ(read16(0x00, 0x1FFF), 0x1212);
  // Through bank $80 the low byte still reaches the mirror, while the high byte goes to the
  // register and is recorded only as the open-bus value.
  write16(0x80, 0x1FFF, 0x5678);
  EXPECT_EQ(g_ram[0x1FFF], 0x78);
  EXPECT_EQ(g_ram[0x2000], 0x99);
  EXPECT_EQ(g_cpu.open_bus, 0x56);
}

// Under low mapping each bank holds 32 KiB, so $83:FFFF is bank 3 (bit 7 dropped) times $8000 plus
// $7FFF, which is $1FFFF. Under high mapping each bank holds 64 KiB, so $C1:1234 is $11234.
TEST_F(BusTest, RomByLowAndHighMapping) {
  struct Case {
    uint8_t type;
    uint8_t bank;
    uint16_t addr;
    uint32_t romOffset;
  };
  const Case cases[] = {
      {kCartLorom, 0x00, 0x8000, 0x00000}, {kCartLorom, 0x01, 0x8000, 0x08000}, {kCartLorom, 0x83, 0xFFFF, 0x1FFFF},
      {kCartLorom, 0x40, 0x1234, 0x01234}, {kCartHirom, 0x00, 0x8000, 0x08000}, {kCartHirom, 0xC1, 0x1234, 0x11234},
      {kCartHirom, 0x41, 0xFFFF, 0x1FFFF}, {kCartHirom, 0x80, 0x9000, 0x09000},
  };
  for (const Case &c : cases) {
    load_cart(c.type, patterned_image(0x20000), 0);
    EXPECT_EQ(read8(c.bank, c.addr), snes->cart->rom[c.romOffset]) << int(c.type) << " " << int(c.bank) << ":" << c.addr;
    // RomPtr takes the same address packed into 24 bits and must point at the byte that read8
    // returned.
    EXPECT_EQ(RomPtr(static_cast<uint32_t>(c.bank) << 16 | c.addr), &snes->cart->rom[c.romOffset]);
  }
}

// At the last byte of the 128 KiB image the high byte comes from $C1:0000 (ROM offset $10000).
TEST_F(BusTest, RomWordAtTheLastByteTakesItsHighByteFromTheWrappedAddress) {
  load_cart(kCartHirom, patterned_image(0x20000), 0);
  const uint8_t *rom = snes->cart->rom;
  EXPECT_EQ(read16(0xC1, 0xFFFF), rom[0x1FFFF] | rom[0x10000] << 8);
  // One bank earlier, the next byte in the image is used.
  EXPECT_EQ(read16(0xC0, 0xFFFF), rom[0x0FFFF] | rom[0x10000] << 8) << "inside the image the word is contiguous";
}

// With no battery RAM, $00:7000 is backed by nothing, so reads return the byte last driven onto
// the bus.
TEST_F(BusTest, LowMappedBoardWithoutBatteryRamLeavesItsWindowOpen) {
  load_cart(kCartLorom, patterned_image(0x20000), 0);
  write8(0x7E, 0x0000, 0x5C);  // drives $5C onto the bus
  EXPECT_EQ(read8(0x00, 0x7000), 0x5C);
  // Both halves of the word see the same open-bus byte.
  EXPECT_EQ(read16(0x00, 0x7000), 0x5C5C);
}

// An offset of -1 means the address is not battery RAM. Under low mapping with 64 KiB, $71:1234 is
// $8000 plus $1234, which is $9234. Under high mapping each bank adds an 8 KiB window at $6000, so
// $81:6001 gives $2000 plus $0001.
TEST_F(BusTest, BatteryRamOffsetsByBoard) {
  struct Case {
    uint8_t type;
    int32_t ramSize;
    uint8_t bank;
    uint16_t addr;
    int32_t offset;
  };
  const Case cases[] = {
      {kCartLorom, 0x8000, 0x70, 0x8000, -1},     {kCartLorom, 0x8000, 0xF1, 0x0001, 0x0001},
      {kCartLorom, 0x10000, 0x71, 0x1234, 0x9234}, {kCartLorom, 0x8000, 0x6F, 0x0000, -1},
      {kCartLorom, 0, 0x70, 0x0000, -1},          {kCartHirom, 0x2000, 0x30, 0x6000, 0x0000},
      {kCartHirom, 0x8000, 0x3F, 0x7FFF, 0x7FFF}, {kCartHirom, 0x8000, 0x81, 0x6001, 0x2001},
      {kCartHirom, 0x8000, 0x40, 0x6000, -1},     {kCartHirom, 0x8000, 0x00, 0x8000, -1},
      {kCartDsp1, 0x800, 0x20, 0x6805, 0x0005},   {kCartDsp1, 0x800, 0x00, 0x6000, -1},
      {kCartSdd1, 0x2000, 0x70, 0x0000, -1},
  };
  for (const Case &c : cases) {
    load_cart(c.type, patterned_image(0x20000), c.ramSize);
    EXPECT_EQ(cpu_sram_offset(c.bank, c.addr), c.offset) << int(c.type) << " " << int(c.bank) << ":" << c.addr;
  }
}

// The high-mapped board with 8 KiB of battery RAM uses the window $6000-$7FFF.
TEST_F(BusTest, BatteryRamWordsSplitAtTheWindowEnd) {
  load_cart(kCartHirom, patterned_image(0x20000), 0x2000);
  // Words are stored low byte first.
  write16(0x20, 0x6000, 0x2211);
  EXPECT_EQ(g_sram[0], 0x11);
  EXPECT_EQ(g_sram[1], 0x22);
  // Bank $A0 reaches the same RAM as bank $20.
  EXPECT_EQ(read8(0xA0, 0x6001), 0x22);

  // $7FFF is the last byte of the window, and the byte after it is ROM at $00:8000.
  g_sram[0x1FFF] = 0x77;
  EXPECT_EQ(read16(0x00, 0x7FFF), 0x77 | snes->cart->rom[0x8000] << 8) << "the high byte is ROM";
  // The second expectation shows that the high byte does not wrap to the start of battery RAM.
  write16(0x00, 0x7FFF, 0xEEDD);
  EXPECT_EQ(g_sram[0x1FFF], 0xDD);
  EXPECT_EQ(g_sram[0x0000], 0x11) << "the high byte lands on ROM and is dropped";
}

// Asking RomPtr for a work-RAM address raises g_fail and still returns the start of the ROM.
TEST_F(BusTest, RomPointersNeverPointIntoWorkRamOrNowhere) {
  load_cart(kCartHirom, patterned_image(0x20000), 0);
  // g_fail is clear before the bad request.
  EXPECT_FALSE(g_fail);
  EXPECT_EQ(RomPtr(0x7E1234), g_rom);
  EXPECT_TRUE(g_fail);
  EXPECT_EQ(SnesRomPtr(0x005000), g_rom) << "unmapped addresses fall back to the start of the ROM";
}

// With no cartridge loaded, and later with no console at all, the pointers stay non-null and ROM
// reads give 0.
TEST_F(BusTest, WithoutAnImageOrConsolePointersStillPointSomewhere) {
  ASSERT_NE(RomPtr(0xC00000), nullptr);  // empty cartridge
  EXPECT_EQ(read16(0xC0, 0xFFFF), 0);
  // Once the console is gone, the registers fall back to the open-bus byte.
  g_snes = nullptr;
  ASSERT_NE(RomPtr(0xC08000), nullptr);
  EXPECT_EQ(read8(0xC0, 0x8000), 0);
  g_cpu.open_bus = 0x3A;
  EXPECT_EQ(read8(0x00, 0x2140), 0x3A) << "no console answers the registers";
}

TEST_F(BusTest, IndirectPointers) {
  load_cart(kCartHirom, patterned_image(0x20000), 0);
  uint8_t *rom = snes->cart->rom;
  struct Case {
    uint8_t pointer[3];
    uint16_t offset;
    uint8_t *expect;
  };
  // The pointer bytes are low, high, bank. For example, $7F:1234 plus $10 is $7F:1244, which is
  // g_ram[$11244].
  const Case cases[] = {
      {{0x34, 0x12, 0x7E}, 0, &g_ram[0x01234]},
      {{0x34, 0x12, 0x7F}, 0x10, &g_ram[0x11244]},
      {{0x00, 0x10, 0x01}, 0, &g_ram[0x01000]},  // low mirror of bank $01, not $7F:1000
      {{0xFF, 0xFF, 0x7F}, 2, &g_ram[0x00001]},  // the 24-bit sum reaches $80:0001
      {{0x00, 0x10, 0x40}, 0, &rom[0x01000]},    // bank $40 has no mirror
      {{0x00, 0x80, 0x00}, 0, &rom[0x08000]},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IndirPtr_Slow(c.pointer, c.offset), c.expect)
        << int(c.pointer[2]) << ":" << int(c.pointer[1]) << int(c.pointer[0]) << "+" << c.offset;
  }

  // IndirPtrDB reads its 16-bit pointer from g_ram at its first argument ($2000 here) and takes
  // the bank from the data bank db.
  g_ram[0x10] = 0x00;
  g_ram[0x11] = 0x20;
  snes->cpu->db = 0x7F;
  // $7F:2000 plus $10 is g_ram[$12010].
  EXPECT_EQ(IndirPtrDB(0x10, 0x0010), &g_ram[0x12010]);
  snes->cpu->db = 0x80;
  EXPECT_EQ(IndirPtrDB(0x10, 0x0000), g_rom) << "$80:2000 is a register, neither work RAM nor ROM";
  snes->cpu->db = 0x00;
  // The pointer becomes $1000, so with db at $00 the result is work RAM through the low mirror.
  g_ram[0x11] = 0x10;
  EXPECT_EQ(IndirPtrDB(0x10, 0x0005), &g_ram[0x01005]);
}

// Any write drives its byte onto the bus, and unanswered register areas return that byte.
TEST_F(BusTest, OpenBusFollowsTheLastDrivenByte) {
  load_cart(kCartHirom, patterned_image(0x20000), 0);
  write8(0x7E, 0x0000, 0xA5);
  for (uint16_t addr : {0x2000, 0x21FF, 0x3000, 0x4000, 0x5000}) EXPECT_EQ(read8(0x00, addr), 0xA5) << addr;
  // A word write leaves its high byte on the bus.
  write16(0x7E, 0x0000, 0x1234);
  EXPECT_EQ(g_cpu.open_bus, 0x12);
  EXPECT_EQ(read8(0x00, 0x3000), 0x12) << "no SuperFX or SA-1 on this board";
  // ROM reads drive the bus too.
  read8(0xC0, 0x0005);
  EXPECT_EQ(g_cpu.open_bus, snes->cart->rom[5]);
}

TEST_F(BusTest, RegisterRoutingReachesEachOwner) {
  // Picture unit.
  write8(0x00, 0x2116, 0x00);
  write8(0x80, 0x2117, 0x10);
  EXPECT_EQ(snes->ppu->vram_addr, 0x1000);
  // Work-RAM port.
  g_ram[0x1ABCD] = 0x6B;
  // $2181-$2183 form the 17-bit work-RAM address $1ABCD, and $2180 reads the byte at that address.
  write8(0x00, 0x2181, 0xCD);
  write8(0x00, 0x2182, 0xAB);
  write8(0x00, 0x2183, 0x01);
  EXPECT_EQ(read8(0x00, 0x2180), 0x6B);
  // CPU I/O and DMA.
  write8(0x00, 0x4202, 7);
  write8(0x00, 0x4203, 6);
  EXPECT_EQ(read16(0x00, 0x4216), 42);
  // $4375 is the low byte of channel 7's size, and it can be read back.
  write8(0x00, 0x4375, 0x99);
  EXPECT_EQ(read8(0x00, 0x4375), 0x99);
  EXPECT_EQ(snes->dma->channel[7].size & 0xFF, 0x99);
  // Controller strobe and serial port.
  snes->padWord[0] = 0x0002;
  write8(0x00, 0x4016, 1);
  write8(0x00, 0x4016, 0);
  EXPECT_EQ(read8(0x00, 0x4016) & 1, 0);
  EXPECT_EQ(read8(0x00, 0x4016) & 1, 1);
}

TEST_F(BusTest, FastRomAndHdmaEnableLatches) {
  // Only bit 0 of $420D counts, so $FE clears the fast-ROM latch.
  write8(0x00, 0x420D, 0x01);
  EXPECT_EQ(g_memsel, 1);
  write8(0x00, 0x420D, 0xFE);
  EXPECT_EQ(g_memsel, 0);
  // $420C, written through bank $80, is remembered whole, and its bit 7 starts HDMA on channel 7.
  write8(0x80, 0x420C, 0x81);
  EXPECT_EQ(g_tarvix_last_hdmaen, 0x81);
  EXPECT_EQ(snes->dma->channel[7].hdmaActive, 1);
}

TEST_F(BusTest, CounterLatchSeesTheBeamAtTheCpusTime) {
  g_cpu.master_clock = snes->masterClock + 10 * 1364 + 8;
  read8(0x00, 0x2137);
  EXPECT_EQ(snes->vPos, 10);
  EXPECT_EQ(snes->ppu->v_count, 10);
  EXPECT_EQ(snes->ppu->h_count, 2);
}

TEST_F(BusTest, RegisterWritesBringTheBeamUpToTheCpu) {
  // A register write brings the console's clock to the CPU's, which is 3 lines here.
  g_cpu.master_clock = 3 * 1364;
  write8(0x00, 0x2100, 0x0F);
  EXPECT_EQ(snes->masterClock, 3u * 1364);
  EXPECT_EQ(snes->vPos, 3);
}

TEST_F(BusTest, VramWordWriteStoresTheWholeWordWithoutRemapping) {
  write8(0x00, 0x2115, 0x05);  // step 32, remap mode 1
  write16(0x00, 0x2116, 0x0123);
  // The word lands whole at $0123 even with remap mode 1 set. The address then steps by 32.
  write16(0x00, 0x2118, 0xBEEF);
  EXPECT_EQ(snes->ppu->vram[0x0123], 0xBEEF);
  EXPECT_EQ(snes->ppu->vram_addr, 0x0123 + 32);
  // Address $FFFF lands at word $7FFF, so the address is taken within 32K words.
  write16(0x00, 0x2116, 0xFFFF);
  write16(0x00, 0x2118, 0x1234);
  EXPECT_EQ(snes->ppu->vram[0x7FFF], 0x1234);
}

// The word read at $2142 gives 0 and clears the open-bus byte. It takes the sound-unit lock
// exactly once and leaves it released.
TEST_F(BusTest, SoundPortWordReadIsLocked) {
  g_cpu.open_bus = 0xFF;
  EXPECT_EQ(read16(0x00, 0x2142), 0);
  EXPECT_EQ(g_cpu.open_bus, 0);
  EXPECT_EQ(host_double().apu_lock_calls, 1);
  EXPECT_EQ(host_double().apu_lock_depth, 0);
}

// Each register access adds 256 to the main estimate, and a word counts as one access. Only $2140
// and $2141 add to the sound estimate. $7E:2140 adds nothing.
TEST_F(BusTest, RegisterAccessesFeedThePacingEstimates) {
  const uint64_t main0 = g_main_cpu_cycles_estimate, apu0 = g_apu_pace_cycles_estimate;
  read8(0x00, 0x4212);
  write8(0x00, 0x2140, 1);
  read16(0x00, 0x2141);
  read8(0x7E, 0x2140);  // work RAM, not a register
  EXPECT_EQ(g_main_cpu_cycles_estimate - main0, 3u * 256);
  EXPECT_EQ(g_apu_pace_cycles_estimate - apu0, 2u * 256);
}

// g_memsel changes only the ROM in banks $80 and up, from 8 clocks to 6. $4000-$41FF costs 12
// clocks. $2000-$3FFF and $4200-$5FFF cost 6 whatever the setting.
TEST_F(BusTest, RegionSpeeds) {
  struct Case {
    uint32_t addr24;
    uint32_t slow, fast;
  };
  const Case cases[] = {
      {0x400000, 8, 8},  {0x7FFFFF, 8, 8},  {0xC00000, 8, 6},  {0xFFFFFF, 8, 6},  {0x808000, 8, 6},
      {0x008000, 8, 8},  {0x3FFFFF, 8, 8},  {0x001FFF, 8, 8},  {0x802000, 6, 6},  {0x003FFF, 6, 6},
      {0x004000, 12, 12}, {0x0041FF, 12, 12}, {0x004200, 6, 6}, {0x005FFF, 6, 6}, {0x806000, 8, 8},
  };
  for (const Case &c : cases) {
    g_memsel = 0;
    EXPECT_EQ(cpu_region_speed(c.addr24), c.slow) << std::hex << c.addr24;
    g_memsel = 1;
    EXPECT_EQ(cpu_region_speed(c.addr24), c.fast) << std::hex << c.addr24;
  }
}

TEST_F(BusTest, PacedAccessesChargeTheirTime) {
  // $4000 costs 12, so 100 becomes 112. The word at $1FFF then costs 8 plus 6, reaching 126.
  g_cpu.master_clock = 100;
  cpu_read8_paced(&g_cpu, 0x00, 0x4000);
  EXPECT_EQ(g_cpu.master_clock, 112u);
  cpu_read16_paced(&g_cpu, 0x00, 0x1FFF);  // 8 for $1FFF, 6 for $2000
  EXPECT_EQ(g_cpu.master_clock, 126u);
  cpu_write8_paced(&g_cpu, 0x7E, 0x0000, 1);
  // The high byte wraps to $C0:0000, and each byte costs 8.
  cpu_write16_paced(&g_cpu, 0xC0, 0xFFFF, 1);  // both bytes in bank $C0
  EXPECT_EQ(g_cpu.master_clock, 126u + 8 + 16);
}

TEST_F(BusTest, WorkRamWritesReachTheDebugHooks) {
  g_ram[0x0100] = 0x01;
  g_ram[0x0101] = 0x02;
  // A word write is logged as one entry with width 2. Its old value $0201 is read from both bytes
  // before the store.
  write16(0x7E, 0x0100, 0xBBAA);
  // The byte write through the mirror sees the $AA just stored.
  write8(0x00, 0x0100, 0xCC);
  // The word at $7F:FFFF is logged as two byte entries, at $1FFFF and then $10000.
  write16(0x7F, 0xFFFF, 0x2211);
  const auto &w = host_double().wram_writes;
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0].offset, 0x100u);
  EXPECT_EQ(w[0].old_value, 0x0201);
  EXPECT_EQ(w[0].new_value, 0xBBAA);
  EXPECT_EQ(w[0].width, 2);
  EXPECT_EQ(w[1].old_value, 0xAA);
  EXPECT_EQ(w[1].width, 1);
  EXPECT_EQ(w[2].offset, 0x1FFFFu);
  EXPECT_EQ(w[3].offset, 0x10000u) << "the wrapped byte stays in bank $7F";
}

// The hook is a capture-less lambda, so what it reports is kept here at file scope. It is cleared
// at the start of the test.
std::vector<uint32_t> s_stage_stores;

// The expected list shows that bank $7F and $00:1E7A fall outside the hook's window, that the
// mirror in bank $00 is inside, and that each write is reported at most once, even a word write.
TEST_F(BusTest, StageWindowHookSeesItsWindowInBank7EAndTheMirror) {
  s_stage_stores.clear();
  cpu_set_stage_window_store_hook([](uint32_t address, uint32_t) { s_stage_stores.push_back(address); });
  write8(0x7E, 0x1E72, 1);
  write8(0x7F, 0x1E72, 1);
  write8(0x00, 0x1E79, 1);
  write8(0x00, 0x1E7A, 1);
  write16(0x00, 0x1E74, 1);
  write16(0x7E, 0x1E71, 1);
  write16(0x7E, 0x1E70, 1);
  EXPECT_EQ(s_stage_stores, (std::vector<uint32_t>{0x1E72, 0x1E79, 0x1E75, 0x1E71}));
}

// A file that cannot be opened yields an empty string, so the comparison fails instead of
// throwing.
std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The write logs read their switches once per process, so each case runs in
// a fresh child process, which writes its log into the parent's directory.
constexpr const char *kSharedTempDir = "TARVIX_BUS_TEST_DIR";

// In this death-test style the child runs the test binary again from the start, so it reads the
// environment set just before EXPECT_EXIT.
class BusWriteLogTest : public SnesFixture {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SnesFixture::SetUp();
  }
};

// The range $1000-$1010 is logged. The $01 written to $2000 is outside it and leaves no line. The
// direct note at offset $11004 is logged as $7F:1004. The byte $7F at $1005 does not halt, but the
// word's high byte $90 does, after the word has been logged.
TEST_F(BusWriteLogTest, AddressLogRecordsItsRangeAndHaltsOnTheWatchedByte) {
  const TestTempDir temp(kSharedTempDir);
  const std::string path = temp.file("bus_wlog_addr.txt");
  setenv("TARVIX_WLOG_ADDR", ("1000:1010:" + path).c_str(), 1);
  setenv("TARVIX_WLOG_ADDR_HALT", "1005:80", 1);
  EXPECT_EXIT(
      {
        write8(0x7E, 0x1000, 0x12);
        write16(0x00, 0x1002, 0xBEEF);
        write8(0x7E, 0x2000, 0x01);
        wlog_addr_note_direct(0x11004, 0x34, "wmdata");
        write8(0x7E, 0x1005, 0x7F);
        write16(0x7E, 0x1004, 0x9000);
      },
      ::testing::ExitedWithCode(42), "HALT: write of 90 to g_ram\\[1005\\]");
  // The child inherited these variables, so the parent removes them once the child is done.
  unsetenv("TARVIX_WLOG_ADDR");
  unsetenv("TARVIX_WLOG_ADDR_HALT");
  // The child wrote the log in the shared directory. Bank $00 in the second line shows that the
  // log keeps the bank that was used, not $7E.
  EXPECT_EQ(read_file(path),
            "f0      7E:1000=12 w1 (none)\n"
            "f0      00:1002=BEEF w2 (none)\n"
            "f0      7F:1004=34 w1 (none) via=wmdata\n"
            "f0      7E:1005=7F w1 (none)\n"
            "f0      7E:1004=9000 w2 (none)\n");
}

// A word at the mirror's end drives its high byte into the register at
// $2000, so work RAM $2000 is not written and the watch must not fire.
TEST_F(BusWriteLogTest, AddressLogHaltWatchesOnlyBytesThatLandInWorkRam) {
  const TestTempDir temp(kSharedTempDir);
  const std::string path = temp.file("bus_wlog_mirror_end.txt");
  setenv("TARVIX_WLOG_ADDR", ("1FFF:2000:" + path).c_str(), 1);
  setenv("TARVIX_WLOG_ADDR_HALT", "2000:0", 1);
  // The word's high byte goes to the register, so only the later byte write of $56 to $7E:2000
  // halts.
  EXPECT_EXIT(
      {
        write16(0x00, 0x1FFF, 0x1234);
        write8(0x7E, 0x2000, 0x56);
      },
      ::testing::ExitedWithCode(42), "HALT: write of 56 to g_ram\\[2000\\]");
  unsetenv("TARVIX_WLOG_ADDR");
  unsetenv("TARVIX_WLOG_ADDR_HALT");
  // The word at $1FFF is still logged as one entry.
  EXPECT_EQ(read_file(path),
            "f0      00:1FFF=1234 w2 (none)\n"
            "f0      7E:2000=56 w1 (none)\n");
}

TEST_F(BusWriteLogTest, ScopeLogRecordsTheWritesOfOneNamedRoutine) {
  const TestTempDir temp(kSharedTempDir);
  const std::string path = temp.file("bus_wlog_scope.txt");
  setenv("TARVIX_WLOG", path.c_str(), 1);
  setenv("TARVIX_WLOG_MAXCALLS", "1", 1);
  // Exit codes 1 to 5 name the check that failed. The routine named other_routine is refused. A
  // scope with no writes does not use up the single allowed call. While a scope is open, or once
  // its one call is spent, no new scope is available.
  EXPECT_EXIT(
      {
        if (wlog_scope_enter("other_routine")) std::exit(1);
        if (!wlog_scope_enter("vram_payload_handler_M0X0")) std::exit(2);
        wlog_scope_exit();  // wrote nothing: does not count
        g_cpu.A = 0x1234;
        if (!wlog_scope_enter("vram_payload_handler_M1X1")) std::exit(3);
        if (wlog_scope_available()) std::exit(4);
        write8(0x7E, 0x0010, 0xAB);
        write16(0x00, 0x2116, 0x4000);
        g_cpu.A = 0x5678;
        wlog_scope_exit();
        if (wlog_scope_available() || wlog_scope_enter("vram_payload_handler_M0X0")) std::exit(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  unsetenv("TARVIX_WLOG");
  unsetenv("TARVIX_WLOG_MAXCALLS");
  // The header holds the registers at entry and the EXIT line holds them at exit. The register
  // write to $2116 is logged as well as the work-RAM byte.
  EXPECT_EQ(read_file(path),
            "# CALL 0 vram_payload_handler_M1X1 A=1234 X=0000 Y=0000 M=1 Xf=1 DB=00 PB=00\n"
            "7E:0010=AB w1\n"
            "00:2116=4000 w2\n"
            "# EXIT 0 A=5678 X=0000 Y=0000 M=1 Xf=1 DB=00\n");
}

}  // namespace

namespace {

// Chip windows with nothing to answer read 0 and writes go nowhere: the
// DSP-1's data port waiting for a command and the Cx4's unused register
// offsets, whatever the open-bus byte is.
TEST_F(BusTest, CoprocessorWindowsWithNothingToAnswerReadZero) {
  struct Case {
    const char *what;
    uint8_t type;
    uint8_t bank;
    uint16_t addr;
  } cases[] = {
      {"Cx4 window, unused register", kCartCx4, 0x00, 0x7FF0},
      {"DSP-1 data port", kCartDsp1, 0x00, 0x6000},
      {"DSP-1 data port (high-mapped)", kCartDsp1Hirom, 0x80, 0x6000},
  };
  // Each board gets a fresh console by running the fixture's teardown and setup again.
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    // Each board gets 8 KiB of battery RAM.
    load_cart(c.type, patterned_image(0x20000), 0x2000);
    g_ram[0x0100] = 0x5A;
    read8(0x00, 0x0100);  // the open-bus byte is now $5A
    EXPECT_EQ(read8(c.bank, c.addr), 0x00) << c.what;
    write8(c.bank, c.addr, 0xA5);
    EXPECT_EQ(read8(c.bank, c.addr), 0x00) << c.what << ": the write reached nothing";
    // The write changed neither the window nor work RAM.
    EXPECT_EQ(g_ram[0x0100], 0x5A) << c.what;
  }
}

}  // namespace
