/*
 * Tests for the joypad emulation, driven through its C entry points against one Snes value and the
 * global g_jp state: strobe edges latch pad words, serial port reads shift them out, and automatic
 * reads fill the $4218–$421F registers. Multitap setup decides how many seats exist, which pads
 * are marked connected, and which pair of pads a port presents according to I/O port bits 6 and 7.
 * Because g_jp outlives each test, the fixture resets it on both sides. Configuration from a
 * setting string and the 58-byte state block are also checked, including clamping of damaged data.
 */
#include "console/joypad.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/snes.h"

namespace {

// Button bits in serial order.
constexpr uint16_t kB = 1 << 0;
// Pad words hold twelve button bits; kR at bit 11 is the last, so serial reads 13 to 16 give
// zeros.
constexpr uint16_t kStart = 1 << 3;
constexpr uint16_t kRight = 1 << 7;
constexpr uint16_t kA = 1 << 8;
constexpr uint16_t kR = 1 << 11;

class JoypadTest : public ::testing::Test {
 protected:
  // Multitaps are unplugged before the reset because joypad_reset_state keeps the multitap
  // setting.
  void SetUp() override {
    joypad_set_multitap(0, false);
    joypad_set_multitap(1, false);
    joypad_reset_state();
  }
  // g_jp is global, so clearing it again stops one test's pads and multitaps leaking into the
  // next.
  void TearDown() override { SetUp(); }

  // The falling edge copies each padWord into latchedPad and restarts the serial counters.
  void strobe() {
    joypad_write_strobe(&snes, 1);
    joypad_write_strobe(&snes, 0);
  }

  // n reads of a port, each read's data bits packed as one entry.
  std::vector<uint8_t> readPort(int port, int n) {
    std::vector<uint8_t> bits;
    // A port without a multitap gives one data bit per read; a multitap port gives two, in bits 0
    // and 1.
    for (int i = 0; i < n; ++i) bits.push_back(joypad_read_port(&snes, port));
    return bits;
  }

  // The bits of a word as 16 serial reads show them.
  static std::vector<uint8_t> serialBits(uint16_t word) {
    std::vector<uint8_t> bits;
    // Least significant bit first, so kA (0x100) puts its 1 at index 8.
    for (int i = 0; i < 16; ++i) bits.push_back(word >> i & 1);
    return bits;
  }

  // Value-initialized, so pad words, latches and counters start at zero.
  Snes snes{};
};

TEST_F(JoypadTest, SerialReadShiftsTwelveButtonsFourZerosThenOnes) {
  // 0x001 + 0x008 + 0x080 + 0x100 + 0x800 = 0x0989.
  const uint16_t word = kB | kStart | kRight | kA | kR;
  snes.padWord[0] = word;
  snes.padWord[1] = kA;
  strobe();
  EXPECT_EQ(snes.latchedPad[0], word);
  EXPECT_EQ(snes.latchedPad[1], kA);
  EXPECT_EQ(readPort(0, 16), serialBits(word));
  EXPECT_EQ(snes.serialCount[0], 16);
  // Past sixteen reads every read gives 1, and serialCount stays at 16.
  EXPECT_EQ(readPort(0, 300), std::vector<uint8_t>(300, 1));
  EXPECT_EQ(snes.serialCount[0], 16);
  // The per-pair shift count keeps counting but stops at 255: 16 + 300 reads would be 316.
  EXPECT_EQ(g_jp.shiftCount[0][0], 255);
  // Port 2 shifts on its own counter.
  EXPECT_EQ(readPort(1, 16), serialBits(kA));
  // A new pad word shows only after the next strobe.
  snes.padWord[0] = kR;
  // Still reading past the old latch, so 1 comes back, not kR's bit 0.
  EXPECT_EQ(joypad_read_port(&snes, 0), 1);
  strobe();
  EXPECT_EQ(readPort(0, 16), serialBits(kR));
}

// While the strobe is high, reads give bit 0 of the live padWord and do not advance the counter.
TEST_F(JoypadTest, StrobeHeldHighReadsTheLiveFirstButton) {
  snes.padWord[0] = kB;
  joypad_write_strobe(&snes, 1);
  EXPECT_EQ(snes.strobe, 1);
  EXPECT_EQ(readPort(0, 3), std::vector<uint8_t>(3, 1));
  snes.padWord[0] = kA;
  EXPECT_EQ(joypad_read_port(&snes, 0), 0);
  EXPECT_EQ(snes.serialCount[0], 0);
  // The falling edge latches the word in force at that moment.
  snes.padWord[0] = kStart;
  joypad_write_strobe(&snes, 0);
  EXPECT_EQ(readPort(0, 16), serialBits(kStart));
}

// Null consoles and ports outside 0 and 1 read as 1, the same as an exhausted shift register.
TEST_F(JoypadTest, BadPortsAndMissingConsoleReadOne) {
  EXPECT_EQ(joypad_read_port(nullptr, 0), 1);
  EXPECT_EQ(joypad_read_port(&snes, 2), 1);
  EXPECT_EQ(joypad_read_port(&snes, -1), 1);
  EXPECT_EQ(joypad_read_serial(&snes, 2), 1);
}

TEST_F(JoypadTest, AutoReadRegistersWithoutMultitapsFollowThePortWords) {
  snes.padWord[0] = kB;
  snes.padWord[1] = kR | kA;
  // Before any automatic read.
  EXPECT_EQ(joypad_auto_read_reg_addr(&snes, 0x4218), 0x00);
  EXPECT_EQ(joypad_auto_read_reg_addr(&snes, 0x4219), 0x80);
  // kR | kA = 0x0900 reversed is 0x0090: $90 at $421A and $00 at $421B.
  EXPECT_EQ(joypad_auto_read_reg_addr(&snes, 0x421A), 0x90);
  EXPECT_EQ(joypad_auto_read_reg_addr(&snes, 0x421B), 0x00);
  for (uint16_t reg = 0x421C; reg <= 0x421F; ++reg) EXPECT_EQ(joypad_auto_read_reg_addr(&snes, reg), 0);
  EXPECT_EQ(joypad_auto_read_reg_addr(&snes, 0x4217), 0);
  EXPECT_EQ(joypad_auto_read_reg_addr(&snes, 0x4220), 0);

  // The automatic read latches both ports and shifts all sixteen bits, so later serial reads give
  // only 1s.
  joypad_auto_read(&snes);
  EXPECT_EQ(g_jp.autoValid, 1);
  EXPECT_EQ(g_jp.autoRegs[0], 0x8000);
  EXPECT_EQ(snes.latchedPad[1], kR | kA);
  EXPECT_EQ(snes.serialCount[0], 16);
  EXPECT_EQ(snes.serialCount[1], 16);
  // The serial port was read out by the automatic read.
  EXPECT_EQ(readPort(0, 2), std::vector<uint8_t>(2, 1));
}

TEST_F(JoypadTest, BitReversal) {
  EXPECT_EQ(joypad_auto_read_word(0x0001), 0x8000);
  EXPECT_EQ(joypad_auto_read_word(0x0F0F), 0xF0F0);
  // 0x1234 is 0001 0010 0011 0100 and reversed is 0010 1100 0100 1000 = 0x2C48.
  EXPECT_EQ(joypad_auto_read_word(0x1234), 0x2C48);
  EXPECT_EQ(SwapInputBits(0x0800), 0x0010);
  // kB | kR = 0x0801 reversed is 0x8010, giving a low byte of 0x10 and a high byte of 0x80.
  EXPECT_EQ(joypad_auto_read_reg(kB | kR, 0x4218), 0x10);
  EXPECT_EQ(joypad_auto_read_reg(kB | kR, 0x4219), 0x80);
}

TEST_F(JoypadTest, IoPortBitsReadBack) {
  joypad_write_iobit(&snes, 0xFF);
  // Only bits 7 and 6 are kept. Bit 6 goes to ioBit[0] and bit 7 to ioBit[1], as the 0x80 write
  // shows.
  EXPECT_EQ(joypad_read_iobit(&snes), 0xC0);
  joypad_write_iobit(&snes, 0x80);
  EXPECT_EQ(joypad_read_iobit(&snes), 0x80);
  EXPECT_EQ(g_jp.ioBit[0], 0);
  EXPECT_EQ(g_jp.ioBit[1], 1);
}

TEST_F(JoypadTest, MultitapOnPort2PresentsPadsThreeAndFourWhenBit7IsClear) {
  joypad_set_multitap(1, true);
  for (int pad = 0; pad < 8; ++pad) joypad_set_pad(pad, uint16_t(0x100 + pad));
  joypad_set_connected(4, false);
  joypad_write_iobit(&snes, 0x00);
  strobe();
  std::vector<uint8_t> expected;
  // Entry i puts pad 3's bit i in bit 0 and pad 4's in bit 1. At i = 0, 0x103 gives 1 and 0x104
  // gives 0, so the entry is 1.
  for (int i = 0; i < 16; ++i) expected.push_back(uint8_t((0x103 >> i & 1) | (0x104 >> i & 1) << 1));
  EXPECT_EQ(readPort(1, 16), expected);
  // After the sixteen bits, each line gives its pad's connected flag, and then both lines read 1.
  EXPECT_EQ(joypad_read_port(&snes, 1), 0x01);  // pad 3 connected, pad 4 not
  EXPECT_EQ(readPort(1, 2), std::vector<uint8_t>(2, 3));
  // Port 1 without a multitap carries pad 0; its live word while the strobe
  // is high is the controller model's pad, since a multitap is plugged.
  EXPECT_EQ(readPort(0, 16), serialBits(0x100));
  joypad_write_strobe(&snes, 1);
  EXPECT_EQ(joypad_read_port(&snes, 1), 2);
  EXPECT_EQ(joypad_read_port(&snes, 0), 0);

  // Bit 7 set selects pads 1 and 2, on the pair's own counter.
  joypad_write_strobe(&snes, 0);
  joypad_write_iobit(&snes, 0x80);
  expected.clear();
  for (int i = 0; i < 16; ++i) expected.push_back(uint8_t((0x101 >> i & 1) | (0x102 >> i & 1) << 1));
  EXPECT_EQ(readPort(1, 16), expected);
}

TEST_F(JoypadTest, SingleLineReadOfAMultitapPort) {
  joypad_set_multitap(0, true);
  joypad_set_pad(0, kA);
  // Bit 6 set sets ioBit[0], which selects the first pair of pads on port 1.
  joypad_write_iobit(&snes, 0x40);
  joypad_write_strobe(&snes, 1);
  EXPECT_EQ(joypad_read_serial(&snes, 0), 0);
  joypad_write_strobe(&snes, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(joypad_read_serial(&snes, 0), kA >> i & 1) << i;
  EXPECT_EQ(joypad_read_serial(&snes, 0), 1);  // pad 0's connected flag
  EXPECT_EQ(joypad_read_serial(&snes, 0), 1);
}

TEST_F(JoypadTest, AutoReadWithMultitapsOnBothPorts) {
  joypad_set_multitap(0, true);
  joypad_set_multitap(1, true);
  for (int pad = 0; pad < 8; ++pad) joypad_set_pad(pad, uint16_t(1 << pad));
  // Before the first automatic read the registers read 0.
  EXPECT_EQ(joypad_auto_read_reg_addr(&snes, 0x4219), 0);

  joypad_write_iobit(&snes, 0x40);  // port 1 first pair, port 2 second pair
  joypad_auto_read(&snes);
  const uint16_t expected[4] = {joypad_auto_read_word(1 << 0), joypad_auto_read_word(1 << 6),
                                joypad_auto_read_word(1 << 1), joypad_auto_read_word(1 << 7)};
  for (int reg = 0; reg < 4; ++reg) {
    EXPECT_EQ(g_jp.autoRegs[reg], expected[reg]) << reg;
    EXPECT_EQ(joypad_auto_read_reg_addr(&snes, uint16_t(0x4218 + 2 * reg)), expected[reg] & 0xFF);
    EXPECT_EQ(joypad_auto_read_reg_addr(&snes, uint16_t(0x4219 + 2 * reg)), expected[reg] >> 8);
  }
  // Only the pair selected on each port is shifted; the other pair's count stays at 0.
  EXPECT_EQ(g_jp.shiftCount[0][0], 16);
  EXPECT_EQ(g_jp.shiftCount[0][1], 0);
  EXPECT_EQ(g_jp.shiftCount[1][1], 16);
  EXPECT_EQ(g_jp.shiftCount[1][0], 0);
  // The pair that was read continues with its connected flags.
  EXPECT_EQ(joypad_read_port(&snes, 0), 3);
}

TEST_F(JoypadTest, MultitapSetupAndPlayerCount) {
  // Without multitaps there are two seats; one multitap makes five, two make eight. Each seat set
  // up is marked connected.
  EXPECT_EQ(joypad_player_count(), 2);
  EXPECT_TRUE(joypad_get_connected(1));
  EXPECT_FALSE(joypad_get_connected(2));
  joypad_set_multitap(1, true);
  EXPECT_EQ(joypad_player_count(), 5);
  EXPECT_TRUE(joypad_get_connected(4));
  EXPECT_FALSE(joypad_get_connected(5));
  // Unchanged settings leave the flags alone.
  joypad_set_connected(4, false);
  joypad_set_multitap(1, true);
  EXPECT_FALSE(joypad_get_connected(4));
  joypad_set_multitap(0, true);
  EXPECT_EQ(joypad_player_count(), 8);
  EXPECT_TRUE(joypad_get_connected(7));
  // Unplugging keeps the flags of pads beyond the new setup.
  joypad_set_multitap(0, false);
  joypad_set_multitap(1, false);
  EXPECT_TRUE(joypad_get_connected(7));
  // A reset keeps only the multitap setting.
  joypad_set_multitap(0, true);
  // The reset clears pad words and marks connected the seats of the multitap setup it keeps.
  joypad_set_pad(3, 0xFFFF);
  joypad_reset_state();
  EXPECT_EQ(joypad_get_pad(3), 0);
  EXPECT_TRUE(joypad_get_multitap(0));
  EXPECT_TRUE(joypad_get_connected(4));
  EXPECT_FALSE(joypad_get_connected(5));
  // Out-of-range pads and ports are ignored.
  joypad_set_pad(8, 1);
  joypad_set_connected(-1, true);
  joypad_set_multitap(2, true);
  EXPECT_EQ(joypad_get_pad(8), 0);
  EXPECT_FALSE(joypad_get_connected(8));
  EXPECT_FALSE(joypad_get_multitap(2));
  EXPECT_EQ(joypad_get_pad(0), 0);
  joypad_set_pad(0, 0xFFFF);
  // Pad words keep only the twelve button bits.
  EXPECT_EQ(joypad_get_pad(0), 0x0FFF);
}

TEST_F(JoypadTest, MultitapSettingFromTheEnvironment) {
  struct Case {
    const char *setting;
    bool port1, port2;
    int players;
  };
  const Case cases[] = {
      {"port1", true, false, 5}, {"1", true, false, 5},  {"port2", false, true, 5}, {"2", false, true, 5},
      {"both", true, true, 8},   {"8", true, true, 8},   {"off", false, false, 2},  {"none", false, false, 2},
      {"0", false, false, 2},
  };
  for (const Case &c : cases) {
    // Each case starts from the opposite setting, so the call has to change both ports.
    joypad_set_multitap(0, !c.port1);
    joypad_set_multitap(1, !c.port2);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(joypad_configure_multitap(c.setting));
    const std::string expected = "tarvix: multitap port1=" + std::to_string(c.port1) +
                                 " port2=" + std::to_string(c.port2) + " (" + std::to_string(c.players) +
                                 " seats)\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << c.setting;
    EXPECT_EQ(joypad_player_count(), c.players) << c.setting;
  }

  joypad_set_multitap(1, true);
  testing::internal::CaptureStderr();
  // Matching is case-sensitive; a rejected value leaves the setup as it was and prints a message.
  EXPECT_FALSE(joypad_configure_multitap("Both"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "SNES_MULTITAP=Both not understood (expected port1, port2, both, or off) \u2014 ignoring\n");
  EXPECT_EQ(joypad_player_count(), 5);
  testing::internal::CaptureStderr();
  // Empty and null settings are refused without printing anything.
  EXPECT_FALSE(joypad_configure_multitap(""));
  EXPECT_FALSE(joypad_configure_multitap(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(JoypadTest, StateBlockRoundTripsAndLoadedValuesAreKeptInRange) {
  size_t size = 0;
  // The state block is g_jp itself.
  EXPECT_EQ(joypad_state_blob(&size), &g_jp);
  EXPECT_EQ(size, 58u);

  joypad_set_multitap(1, true);
  joypad_set_pad(3, kA);
  snes.padWord[0] = kB;
  joypad_auto_read(&snes);
  const JoypadState saved = g_jp;
  uint8_t buffer[58];
  auto save = memory_saveload_stream(buffer, sizeof buffer, 0, true);
  joypad_saveload(&save.base);
  // The save covers the whole block.
  EXPECT_EQ(save.position, 58u);
  joypad_set_multitap(1, false);
  joypad_reset_state();
  auto load = memory_saveload_stream(buffer, sizeof buffer, 0, false);
  joypad_saveload(&load.base);
  // The loaded state is byte-for-byte the same as the saved one, so the reset in between left
  // nothing behind.
  EXPECT_EQ(std::memcmp(&g_jp, &saved, sizeof saved), 0);

  // A damaged state: every byte $FF.
  std::memset(buffer, 0xFF, sizeof buffer);
  auto damaged = memory_saveload_stream(buffer, sizeof buffer, 0, false);
  joypad_saveload(&damaged.base);
  for (int pad = 0; pad < 8; ++pad) {
    // Loading clamps pad words to twelve bits and flags to 0 or 1.
    EXPECT_EQ(g_jp.pads[pad], 0x0FFF);
    EXPECT_EQ(g_jp.latched[pad], 0x0FFF);
    EXPECT_EQ(g_jp.connected[pad], 1);
  }
  EXPECT_EQ(g_jp.multitap[0], 1);
  EXPECT_EQ(g_jp.ioBit[1], 1);
  // 0xFFF0 is 0x0FFF bit-reversed, the register word of a pad with all twelve buttons held.
  EXPECT_EQ(g_jp.autoRegs[2], 0xFFF0);
  EXPECT_EQ(g_jp.autoValid, 1);
  EXPECT_EQ(g_jp.zero, 0);
  EXPECT_EQ(joypad_player_count(), 8);
  EXPECT_EQ(joypad_read_iobit(&snes), 0xC0);
  joypad_set_multitap(0, false);  // marks the setup's pads: stays inside the eight
  EXPECT_EQ(joypad_player_count(), 5);
}

}  // namespace
