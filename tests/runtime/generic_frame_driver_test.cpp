// The generic frame driver and the simple HDMA engine it draws with.
#include <gtest/gtest.h>

#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/cpu_state.h"
#include "runtime/simple_hdma.h"
#include "tests/runtime/frame_fixture.h"

namespace {

// Runs SimpleHdma directly on a console brought up over an image whose only code byte is $DB (the
// interpreter's STP), so the guest does nothing while tables are fed in.
class SimpleHdmaTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    // The base SetUp must run first, because its reset_all clears work RAM and module state that
    // SnesInit then builds on; title_ only serves to register a game before SnesInit.
    start(&title_, image({0xDB}));
  }

  // Channel 0 reading a table at $7E:4000 into INIDISP ($2100).
  static DmaChannel channel(uint8_t control, uint16_t table = 0x4000) {
    // Bits 0-2 of control give the transfer mode and bit 6 selects indirect mode, so 0x40 yields
    // mode 0 with indirect data; bAdr 0 makes B-bus register $2100 the target, and indBank keeps
    // indirect data in bank $7E as well.
    DmaChannel ch{};
    ch.hdmaActive = 1;
    ch.aBank = 0x7E;
    ch.aAdr = table;
    ch.mode = control & 7;
    ch.indirect = control >> 6 & 1;
    ch.bAdr = 0x00;
    ch.indBank = 0x7E;
    return ch;
  }

  // The INIDISP value after each line, 0xEE where the line wrote nothing.
  static std::vector<uint8_t> run_lines(SimpleHdma &hdma, int lines) {
    // The 0xEE sentinel is put back before every SimpleHdma_DoLine call, so each entry shows only
    // that line's write; the result holds one value per line run.
    std::vector<uint8_t> seen;
    for (int i = 0; i < lines; ++i) {
      g_ppu->regs.inidisp = 0xEE;
      SimpleHdma_DoLine(&hdma);
      seen.push_back(g_ppu->regs.inidisp);
    }
    return seen;
  }

  RtlGameInfo title_{};
};

// Each table runs for as many lines as its expected list holds, and finished tells whether the
// table pointer ends null. In "02 11 00" a count of 2 writes once and the next line writes
// nothing. In "repeat $83" a new byte is written on each of its 3 lines. "count $80" writes its
// byte once and leaves the table open.
TEST_F(SimpleHdmaTest, TablesWriteTheirLines) {
  struct Case {
    const char *name;
    uint8_t control;
    std::vector<uint8_t> table;
    std::vector<uint8_t> lines;
    bool finished;
  };
  const Case cases[] = {
      {"02 11 00", 0x00, {0x02, 0x11, 0x00}, {0x11, 0xEE, 0xEE, 0xEE}, true},
      {"repeat $83", 0x00, {0x83, 0x01, 0x02, 0x03, 0x01, 0x04, 0x00}, {0x01, 0x02, 0x03, 0x04, 0xEE}, true},
      {"indirect", 0x40, {0x01, 0x00, 0x50, 0x81, 0x02, 0x50, 0x00}, {0x44, 0x55, 0xEE}, true},
      {"count $80", 0x00, {0x80, 0x21}, {0x21, 0xEE, 0xEE}, false},
  };
  // Indirect data for the "indirect" case, whose pointers $5000 and $5002 address these two bytes.
  g_ram[0x5000] = 0x44;
  g_ram[0x5002] = 0x55;
  for (const Case &c : cases) {
    // Each table is copied over the previous one at the same address without clearing it first.
    std::copy(c.table.begin(), c.table.end(), g_ram + 0x4000);
    const DmaChannel ch = channel(c.control);
    SimpleHdma hdma;
    SimpleHdma_Init(&hdma, &ch);
    EXPECT_EQ(run_lines(hdma, static_cast<int>(c.lines.size())), c.lines) << c.name;
    EXPECT_EQ(hdma.table == nullptr, c.finished) << c.name;
  }
  // Initialising a SimpleHdma is expected to have switched the console's beam-driven HDMA off.
  EXPECT_EQ(g_snes->beamHdmaOff, 1) << "the beam-driven HDMA is switched off";
}

// g_ram offset $1FFFF is $7F:FFFF, the last byte of the 128 KiB work RAM. An entry of $81 (one
// line, one data byte following) there has its data past the end, so the channel must write
// nothing and end with a null table.
TEST_F(SimpleHdmaTest, ChannelStopsAtTheEndOfReadableMemory) {
  // The entry's count is the last byte of work RAM; its data would lie past it.
  g_ram[0x1FFFF] = 0x81;
  DmaChannel ch = channel(0x00, 0xFFFF);
  ch.aBank = 0x7F;
  SimpleHdma hdma;
  SimpleHdma_Init(&hdma, &ch);
  EXPECT_EQ(run_lines(hdma, 2), (std::vector<uint8_t>{0xEE, 0xEE}));
  EXPECT_EQ(hdma.table, nullptr);

  // A channel with hdmaActive cleared must leave the reused SimpleHdma with no table as well.
  ch = channel(0x00);
  ch.hdmaActive = 0;
  SimpleHdma_Init(&hdma, &ch);
  EXPECT_EQ(hdma.table, nullptr);
}

// Registers the generic driver's record under the title used by the tests below and returns it.
const RtlGameInfo *generic_title() { return snes_generic_frame_driver_game_info("generic test"); }

using GenericDriverTest = FrameFixture;

// The record must route all three frame hooks to the generic driver, leave input_hook null and use
// the save prefix "save"; a 100-character title is cut to 63 characters.
TEST_F(GenericDriverTest, TitleRecordNamesTheDriversHooks) {
  const RtlGameInfo *info = snes_generic_frame_driver_game_info("");
  EXPECT_STREQ(info->title, "variant");
  EXPECT_STREQ(info->save_prefix, "save");
  EXPECT_EQ(info->run_one_frame, snes_generic_frame_driver_run_frame);
  EXPECT_EQ(info->draw_ppu_frame, snes_generic_frame_driver_draw_ppu_frame);
  EXPECT_EQ(info->session_reset, snes_generic_frame_driver_reset);
  EXPECT_EQ(info->input_hook, nullptr);
  const std::string long_title(100, 'x');
  EXPECT_EQ(std::string(snes_generic_frame_driver_game_info(long_title.c_str())->title), std::string(63, 'x'));
}

// A count of 12 is clamped to the poke limit, which this test expects to be 8; poke i targets
// $7E:0400+i, which is g_ram offset $400+i.
TEST_F(GenericDriverTest, BootPolicyIsClampedAppliedAndReported) {
  BootPolicy policy{};
  policy.count = 12;
  for (uint32_t i = 0; i < kBootPolicyMaxPokes; ++i) policy.pokes[i] = {0x7E0400 + i, uint8_t(0x10 + i)};
  snes_generic_frame_driver_set_boot_policy(&policy);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->count, 8u);

  // CLC XCE SEI; WAI; BRA WAI, and at $8006 a second entry: INC $0300; WAI; BRA.
  start(generic_title(), image({0x18, 0xFB, 0x78, 0xCB, 0x80, 0xFD, 0xEE, 0x00, 0x03, 0xCB, 0x80, 0xFD}));
  // The policy is reported on stderr during the first frame; with entry 0 the reported entry is
  // the reset vector's $008000.
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[frame-driver] boot policy: 8 poke(s), entry $008000\n");
  for (uint32_t i = 0; i < kBootPolicyMaxPokes; ++i) EXPECT_EQ(g_ram[0x400 + i], 0x10 + i);

  // An entry address replaces the reset vector; a null policy boots plainly.
  policy = BootPolicy{};
  policy.entry = 0x008006;
  snes_generic_frame_driver_set_boot_policy(&policy);
  // Resetting the driver makes the next frame boot again, now from $8006, whose INC $0300 raises
  // that byte from 0 to 1.
  snes_generic_frame_driver_reset();
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[frame-driver] boot policy: 0 poke(s), entry $008006\n");
  EXPECT_EQ(g_ram[0x300], 1) << "the run started at the entry";

  // Clearing the policy zeroes both count and entry, and a boot with no policy prints nothing.
  snes_generic_frame_driver_set_boot_policy(nullptr);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->count, 0u);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->entry, 0u);
  snes_generic_frame_driver_reset();
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(GenericDriverTest, VIrqAtLineZeroRunsWhileTheFrameIsDrawn) {
  // CLC XCE CLI, V-IRQ at line 0, then WAI / BRA; the handler counts at $0300
  // and acknowledges through TIMEUP.
  start(generic_title(), image({0x18, 0xFB, 0x58, 0x9C, 0x09, 0x42, 0x9C, 0x0A, 0x42, 0xA9, 0x20, 0x8D, 0x00, 0x42,
                                0xCB, 0x80, 0xFD},
                               {0x40}, {0xEE, 0x00, 0x03, 0xAD, 0x11, 0x42, 0x40}));
  // The first frame runs the set-up code into WAI; the IRQ flag is then cleared so that only a
  // delivery during the draw is counted.
  RtlRunFrame(0);
  g_snes->irqFlag = 0;
  const uint8_t before = g_ram[0x300];
  // Drawing alone must deliver the line-0 V-IRQ exactly once. The handler's read of $4211 leaves
  // irqFlag clear, and its RTI brings S back to $01FF.
  generic_title()->draw_ppu_frame();
  EXPECT_EQ(g_ram[0x300], before + 1) << "one delivery at line 0 during the draw";
  EXPECT_EQ(g_snes->irqFlag, 0);
  EXPECT_EQ(g_cpu.S, 0x01FF);
}

// Frames after the first are measured from their own start clock and step count, so the boot
// frame's work is left out of the multiple-of-64 check.
TEST_F(GenericDriverTest, FrameOfEarlyStoppingRunsEndsAfterSixtyFourOfThem) {
  // BRA to itself: each run stops once it sees the guest make no progress.
  start(generic_title(), image({0x18, 0xFB, 0x78, 0x80, 0xFE}));
  RtlRunFrame(0);
  EXPECT_LT(g_cpu.master_clock, kSnesClocksPerFrame) << "ended before its deadline";
  for (int k = 0; k < 2; ++k) {
    const uint64_t steps = g_interp_bridge_steps;
    const uint64_t start_clock = g_cpu.master_clock;
    RtlRunFrame(0);
    EXPECT_LT(g_cpu.master_clock - start_clock, kSnesClocksPerFrame);
    const uint64_t frame_steps = g_interp_bridge_steps - steps;
    EXPECT_GT(frame_steps, 0u);
    EXPECT_EQ(frame_steps % 64, 0u) << "64 runs of the same loop";
  }
}

// Each of two frames in a row must finish before a full frame's clocks have passed.
TEST_F(GenericDriverTest, FrameEndsAfterSixtyFourRunsOrAtWai) {
  // A frame of WAI ends after its first run, long before the deadline.
  start(generic_title(), image({0x18, 0xFB, 0x78, 0xCB, 0x80, 0xFD}));
  RtlRunFrame(0);
  EXPECT_LT(g_cpu.master_clock, kSnesClocksPerFrame);
  const uint64_t after_first = g_cpu.master_clock;
  RtlRunFrame(0);
  EXPECT_LT(g_cpu.master_clock - after_first, kSnesClocksPerFrame);
}

}  // namespace
