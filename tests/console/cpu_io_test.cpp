// The console's bus decoding, the B bus with its work-RAM port, and the CPU
// I/O registers: interrupts and status, the multiply/divide unit and the
// timers.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/apu_bridge.h"
#include "tests/console/snes_fixture.h"

namespace {

using CpuIoTest = SnesFixture;

// One work-RAM write as reported to the logging hook, with the route label the bus gave it.
struct LoggedWrite {
  uint32_t address;
  uint8_t value;
  std::string label;
};
// Kept at file scope because the hook is a plain function with no context pointer; each test using
// it clears it first.
std::vector<LoggedWrite> s_logged;

void log_wram_write(uint32_t address, uint8_t value, const char *label) { s_logged.push_back({address, value, label}); }

TEST_F(CpuIoTest, ReadDecodesWorkRamMirrorsRegistersAndCartridge) {
  // High-mapped 128 KiB image with no battery RAM.
  load_cart(kCartHirom, patterned_image(0x20000), 0);
  // Offset 0x10123 lies in the second 64 KiB, which bank 7F reaches.
  g_ram[0x00123] = 0x11;
  g_ram[0x10123] = 0x22;
  g_ram[0x1FFF] = 0x33;
  g_ram[0x2000] = 0x44;
  struct Case {
    uint32_t address;
    uint8_t expect;
  };
  // Banks 00–3F and 80–BF mirror only the first 8 KiB of work RAM, so $BF:1FFF reads offset 0x1FFF
  // while $00:2000 misses offset 0x2000. On this board $C1:8000 reads ROM offset 0x18000 and
  // $00:8000 reads offset 0x8000.
  const Case cases[] = {
      {0x7E0123, 0x11}, {0x7F0123, 0x22}, {0x000123, 0x11}, {0x3F0123, 0x11}, {0x800123, 0x11},
      {0xBF1FFF, 0x33},
      {0x002000, 0x00},  // not RAM: nothing answers below the B bus
      {0x400123, snes->cart->rom[0x0123]},  // bit-6 banks belong to the cartridge
      {0xC18000, snes->cart->rom[0x18000]},
      {0x008000, snes->cart->rom[0x8000]},
      {0x004210, 0x02},  // CPU I/O register
  };
  for (const Case &c : cases) EXPECT_EQ(snes_read(snes, c.address), c.expect) << std::hex << c.address;

  // A DMA register write is readable again through the bank-80 mirror and lands in the low byte of
  // channel 0's A address.
  snes_write(snes, 0x4302, 0x5A);  // DMA channel registers
  EXPECT_EQ(snes_read(snes, 0x804302), 0x5A);
  EXPECT_EQ(snes->dma->channel[0].aAdr & 0xFF, 0x5A);
}

TEST_F(CpuIoTest, WorkRamWritesAreLoggedWithTheirRoute) {
  s_logged.clear();
  snes_set_wram_write_log_hook(log_wram_write);
  g_ram[0x10005] = 0x77;
  // These three writes take the three routes: a direct bank-7F write, a low-bank mirror write, and
  // the $2180 port.
  snes_write(snes, 0x7F0005, 0x01);
  snes_write(snes, 0x801FFF, 0x02);
  // With the port address at the top of the 17-bit space, the write through $2180 wraps the
  // address to 0.
  snes->ramAdr = 0x1FFFF;
  snes_write(snes, 0x002180, 0x03);

  ASSERT_EQ(s_logged.size(), 3u);
  EXPECT_EQ(s_logged[0].address, 0x10005u);
  EXPECT_EQ(s_logged[0].label, "snes_write");
  EXPECT_EQ(s_logged[1].address, 0x1FFFu);
  EXPECT_EQ(s_logged[1].label, "snes_write_mirror");
  EXPECT_EQ(s_logged[2].address, 0x1FFFFu);
  EXPECT_EQ(s_logged[2].label, "wmdata");
  EXPECT_EQ(g_ram[0x1FFFF], 0x03);
  EXPECT_EQ(snes->ramAdr, 0u);

  // The host double records old and new values as well, so 0x77 is the value the write replaced.
  const auto &debug = host_double().wram_writes;
  ASSERT_EQ(debug.size(), 3u);
  EXPECT_EQ(debug[0].offset, 0x10005u);
  EXPECT_EQ(debug[0].old_value, 0x77);
  EXPECT_EQ(debug[0].new_value, 0x01);
}

TEST_F(CpuIoTest, CartridgeSeesEveryWriteAndKeepsOnlyItsOwn) {
  // 8 KiB of battery RAM.
  load_cart(kCartHirom, patterned_image(0x20000), 0x2000);
  g_ram[0] = 0;
  // Both this write and the next are offered to the cartridge, but only the bank-30 $6000 write
  // lands in its RAM.
  snes_write(snes, 0x7E0000, 0x99);  // work RAM, also offered to the cartridge
  snes_write(snes, 0x306000, 0x42);  // battery RAM of a high-mapped board
  EXPECT_EQ(g_ram[0], 0x99);
  EXPECT_EQ(snes->cart->ram[0], 0x42);
  EXPECT_EQ(snes_read(snes, 0x306000), 0x42);
}

TEST_F(CpuIoTest, WorkRamPortStreamsAndWraps) {
  for (int i = 0; i < 5; ++i) g_ram[0x1F000 + i] = static_cast<uint8_t>(0xA0 + i);
  // Ports $2181–$2183 build the 17-bit address low byte first. The 0xFF written to the high port
  // contributes only bit 16, giving 0x1F000.
  snes_writeBBus(snes, 0x81, 0x00);
  snes_writeBBus(snes, 0x82, 0xF0);
  snes_writeBBus(snes, 0x83, 0xFF);  // only bit 0 counts
  EXPECT_EQ(snes->ramAdr, 0x1F000u);
  // Each read of $2180 returns one byte and advances the address by one.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(snes_read(snes, 0x002180), 0xA0 + i);
  EXPECT_EQ(snes->ramAdr, 0x1F005u);

  g_ram[0x1FFFF] = 0xEE;
  g_ram[0] = 0xDD;
  snes->ramAdr = 0x1FFFF;
  EXPECT_EQ(snes_readBBus(snes, 0x80), 0xEE);
  EXPECT_EQ(snes->ramAdr, 0u);
  EXPECT_EQ(snes_readBBus(snes, 0x80), 0xDD);

  // A restored address beyond 17 bits is masked before use.
  snes->ramAdr = 0xFFFFFFFF;
  // 0xFFFFFFFF masked to 17 bits is 0x1FFFF, so the read returns 0xEE and then wraps to 0.
  EXPECT_EQ(snes_readBBus(snes, 0x80), 0xEE);
  EXPECT_EQ(snes->ramAdr, 0u);

  // The address ports are write-only and the other ports tested here have nothing behind them, so
  // each reads 0.
  for (uint8_t port : {0x81, 0x82, 0x83, 0x84, 0xFF}) EXPECT_EQ(snes_readBBus(snes, port), 0) << int(port);
}

TEST_F(CpuIoTest, PictureUnitPortsGoToThePictureUnit) {
  // B-bus port $16 and A-bus $2117 set the low and high halves of the same VRAM address.
  snes_writeBBus(snes, 0x16, 0x34);
  snes_write(snes, 0x002117, 0x12);
  EXPECT_EQ(snes->ppu->vram_addr, 0x1234);
  set_beam(77, 400);
  // Reading $2137 latches the beam, and dot 400 becomes horizontal count 100, a quarter of the dot
  // value.
  snes_readBBus(snes, 0x37);
  EXPECT_EQ(snes->ppu->v_count, 77);
  EXPECT_EQ(snes->ppu->h_count, 100);
}

TEST_F(CpuIoTest, SoundPortReadTakesTheAudioLockAndReportsTheByte) {
  EXPECT_EQ(snes_read(snes, 0x002141), 0);
  // B-bus port $7E has low bits 2, so it reaches sound port 2.
  EXPECT_EQ(snes_readBBus(snes, 0x7E), 0);  // mirrors of the four ports
  EXPECT_EQ(host_double().apu_lock_calls, 2);
  // Each read takes and releases the lock, so two calls leave the depth at 0.
  EXPECT_EQ(host_double().apu_lock_depth, 0);
  const std::vector<std::pair<int, uint8_t>> expect{{1, 0}, {2, 0}};
  EXPECT_EQ(host_double().cpu_port_reads, expect);
}

TEST_F(CpuIoTest, NmiAndIrqFlagsClearOnRead) {
  struct Case {
    uint8_t nmiFlag, latch, expect;
  };
  // Bit 7 is set when either the NMI flag or the delivery latch is set, and the read clears both,
  // so the second read always gives only 0x02.
  for (const Case &c : {Case{1, 0, 0x82}, Case{0, 1, 0x82}, Case{0, 0, 0x02}, Case{1, 1, 0x82}}) {
    snes->nmiFlag = c.nmiFlag;
    snes->nmiDeliveryLatch = c.latch;
    EXPECT_EQ(snes_readReg(snes, 0x4210), c.expect);
    EXPECT_EQ(snes_readReg(snes, 0x4210), 0x02);
  }
  snes->irqFlag = 1;
  EXPECT_EQ(snes_readReg(snes, 0x4211), 0x80);
  EXPECT_EQ(snes_readReg(snes, 0x4211), 0x00);
}

TEST_F(CpuIoTest, StatusReadWalksTheBeamWithoutTheClock) {
  set_beam(224, 1300);
  snes->masterClock = 5000;
  EXPECT_EQ(snes_readReg(snes, 0x4212), 0x80);
  EXPECT_EQ(snes->vPos, 225);
  EXPECT_EQ(snes->hPos, 0);
  EXPECT_EQ(snes->nmiFlag, 1);
  EXPECT_EQ(snes->masterClock, 5000u);

  // The walk starts the automatic read, raises no timer IRQ and wraps the frame.
  snes->autoJoyRead = 1;
  set_beam(225, 0);
  // Bit 0 reports the automatic joypad read that the walk into vertical blank started.
  EXPECT_EQ(snes_readReg(snes, 0x4212), 0x81);
  EXPECT_EQ(snes->autoJoyTimer, 4224 - 64);

  snes->vIrqEnabled = 1;
  snes->vTimer = 0;
  snes->irqFiredThisFrame = 1;
  set_beam(261, 1363 - 10);
  EXPECT_EQ(snes_readReg(snes, 0x4212) & 0x80, 0);
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_EQ(snes->hPos, 53);
  EXPECT_EQ(snes->nmiFlag, 0);
  EXPECT_EQ(snes->irqFiredThisFrame, 0);
  EXPECT_EQ(snes->irqFlag, 0);

  snes->autoJoyTimer = 0;
  set_beam(10, 1000);
  EXPECT_EQ(snes_readReg(snes, 0x4212), 0x40) << "horizontal blank from dot 1024";

  // While the interpreter drives time, the read does not move the beam, so dot 1000 stays short of
  // horizontal blank.
  g_interp_apu_driving = 1;
  set_beam(10, 1000);
  EXPECT_EQ(snes_readReg(snes, 0x4212), 0x00);
  EXPECT_EQ(snes->hPos, 1000) << "the interpreter drives time itself";
  g_interp_apu_driving = 0;
}

TEST_F(CpuIoTest, MultiplyAndDivideAnswerAtOnce) {
  struct Case {
    uint8_t a, b;
    uint16_t product;
  };
  // 0xFF × 0xFF = 0xFE01, and writing the multiplier at $4203 starts the product.
  for (const Case &c : {Case{0xFF, 0xFF, 0xFE01}, Case{12, 11, 132}, Case{0, 200, 0}}) {
    snes_writeReg(snes, 0x4202, c.a);
    snes_writeReg(snes, 0x4203, c.b);
    EXPECT_EQ(snes_readReg(snes, 0x4216) | snes_readReg(snes, 0x4217) << 8, c.product);
  }
  struct Div {
    uint16_t dividend;
    uint8_t divisor;
    uint16_t quotient, remainder;
  };
  // 1000 / 7 gives 142 remainder 6. Dividing by 0 gives quotient 0xFFFF with the dividend as the
  // remainder.
  for (const Div &d : {Div{1000, 7, 142, 6}, Div{0xFFFF, 0xFF, 0x101, 0}, Div{1234, 0, 0xFFFF, 1234}}) {
    snes_writeReg(snes, 0x4204, d.dividend & 0xFF);
    snes_writeReg(snes, 0x4205, d.dividend >> 8);
    snes_writeReg(snes, 0x4206, d.divisor);
    EXPECT_EQ(snes_readReg(snes, 0x4214) | snes_readReg(snes, 0x4215) << 8, d.quotient) << d.dividend;
    EXPECT_EQ(snes_readReg(snes, 0x4216) | snes_readReg(snes, 0x4217) << 8, d.remainder) << d.dividend;
  }
}

TEST_F(CpuIoTest, InterruptEnableRegister) {
  snes->irqFlag = 1;
  snes->autoJoyTimer = 100;
  // 0xB1 sets bits 7, 5, 4 and 0: NMI, V IRQ, H IRQ and the automatic read.
  snes_writeReg(snes, 0x4200, 0xB1);
  EXPECT_EQ(std::make_tuple(snes->nmiEnabled, snes->vIrqEnabled, snes->hIrqEnabled, snes->autoJoyRead),
            std::make_tuple(1, 1, 1, 1));
  EXPECT_EQ(snes->irqFlag, 1) << "a timer stays enabled";
  EXPECT_EQ(snes->autoJoyTimer, 100);

  // Turning off both timers drops a pending IRQ, and turning off the automatic read cancels its
  // countdown.
  snes_writeReg(snes, 0x4200, 0x80);
  EXPECT_EQ(snes->irqFlag, 0);
  EXPECT_EQ(snes->autoJoyTimer, 0);
  EXPECT_EQ(snes->autoJoyRead, 0);
}

TEST_F(CpuIoTest, TimerRegistersKeepNineBitsAndNoteTimersBehindTheBeam) {
  // Only bit 0 of each high byte is kept, so the high byte 0xFF with low 0x34 gives 0x134.
  snes_writeReg(snes, 0x4207, 0x34);
  snes_writeReg(snes, 0x4208, 0xFF);
  snes_writeReg(snes, 0x420A, 0x00);
  EXPECT_EQ(snes->hTimer, 0x134);
  EXPECT_EQ(snes->vTimer, 0x0FF);

  snes->vIrqEnabled = 1;
  set_beam(100, 0);
  // With V IRQ enabled, a V timer set to a line the beam has already passed in the visible frame
  // is counted and noted.
  snes_writeReg(snes, 0x4209, 50);
  EXPECT_EQ(snes->vTimerBehindCount, 1u);
  EXPECT_EQ(snes->vTimerBehindValue, 50);
  EXPECT_EQ(snes->vTimerBehindLine, 100);
  snes_writeReg(snes, 0x4209, 150);
  set_beam(230, 0);
  snes_writeReg(snes, 0x4209, 50);
  EXPECT_EQ(snes->vTimerBehindCount, 1u) << "ahead of the beam, or in vertical blank";
}

TEST_F(CpuIoTest, CounterLatchOnTheFallingEdgeOfIoBit7) {
  struct Case {
    uint8_t first, second;
    uint8_t latched;
  };
  // Only a 1→0 change of bit 7 latches the counters, and $4213 reads back the top two bits
  // written.
  for (const Case &c : {Case{0x80, 0x00, 1}, Case{0x00, 0x00, 0}, Case{0x00, 0x80, 0}, Case{0x80, 0x80, 0}}) {
    snes_writeReg(snes, 0x4201, c.first);
    snes->ppu->counters_latched = 0;
    snes_writeReg(snes, 0x4201, c.second);
    EXPECT_EQ(snes->ppu->counters_latched, c.latched) << int(c.first) << "->" << int(c.second);
    EXPECT_EQ(snes->wrioBit7, c.second >> 7);
    EXPECT_EQ(snes_readReg(snes, 0x4213), c.second & 0xC0);
  }
}

TEST_F(CpuIoTest, HdmaEnableIsLatchedAndRemembered) {
  // 0x05 enables channels 0 and 2, and the value is also kept in g_tarvix_last_hdmaen.
  snes_writeReg(snes, 0x420C, 0x05);
  EXPECT_EQ(g_tarvix_last_hdmaen, 0x05);
  EXPECT_EQ(snes->dma->channel[0].hdmaActive, 1);
  EXPECT_EQ(snes->dma->channel[1].hdmaActive, 0);
  EXPECT_EQ(snes->dma->channel[2].hdmaActive, 1);
}

TEST_F(CpuIoTest, GeneralDmaRunsInsideTheRegisterWrite) {
  // Channel 0: four bytes from $7E:1000 to the work-RAM port.
  const uint8_t regs[] = {0x00, 0x80, 0x00, 0x10, 0x7E, 0x04, 0x00};
  for (int r = 0; r < 7; ++r) snes_write(snes, 0x4300u + r, regs[r]);
  for (int i = 0; i < 4; ++i) g_ram[0x1000 + i] = static_cast<uint8_t>(i + 1);
  snes->ramAdr = 0x2000;
  // Bit 0 of $420B runs channel 0 to completion before the write returns.
  snes_write(snes, 0x00420B, 0x01);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_ram[0x2000 + i], i + 1);
  // 12 + 8 × 5 = 52 master clocks.
  EXPECT_EQ(snes->masterClock, 12u + 8 * 5) << "its time is charged to the clock";
}

TEST_F(CpuIoTest, SerialControllerPortsFollowTheStrobe) {
  snes->padWord[0] = 0x0005;
  // Strobe high then low latches the pad word, and each serial read then shifts out one bit,
  // lowest first: 0x0005 gives 1, 0, 1, 0.
  snes_write(snes, 0x004016, 1);
  snes_write(snes, 0x004016, 0);
  const uint8_t expect[] = {1, 0, 1, 0};
  for (uint8_t bit : expect) EXPECT_EQ(snes_read(snes, 0x004016) & 1, bit);
  snes_writeReg(snes, 0x4016, 1);
  EXPECT_EQ(snes->strobe, 1);
}

TEST_F(CpuIoTest, UnmappedRegistersReadZero) {
  // Each of these registers reads 0.
  for (uint16_t address : {0x4000, 0x420D, 0x4220, 0x4400}) EXPECT_EQ(snes_readReg(snes, address), 0);
}

}  // namespace
