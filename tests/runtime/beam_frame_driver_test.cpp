// The beam frame driver on the frame test cartridge and on small programs:
// NMI and IRQ delivery, the frame's length, WAI, the I flag and a handler
// that never returns.
#include <gtest/gtest.h>

#include <cstring>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/cpu_state.h"
#include "tests/runtime/frame_fixture.h"

namespace {

constexpr uint64_t kFirstDeadline = uint64_t{kSnesVblankLine} * kSnesDotsPerLine;

// The frame test cartridge's results (see tests/carts/frame_cart.s).
constexpr uint32_t kResults = 0x300, kResultCount = 11, kResAll = 0x30F;
constexpr uint32_t kNmis = 0x310, kIrqs = 0x312, kIrqSeen = 0x314;

class BeamDriverTest : public FrameFixture {
 protected:
  static void frame() {
    RtlRunFrame(0);
    kBeamDriverTitle.draw_ppu_frame();
  }
};

TEST_F(BeamDriverTest, TestCartridgeGetsOneNmiPerFrameAfterTheFirstAndItsIrqOnItsLine) {
  start(&kBeamDriverTitle, test_cart("frame_cart.sfc"));
  frame();
  EXPECT_EQ(wram_word(kNmis), 0) << "no NMI on the first frame";
  EXPECT_EQ(g_snes->masterClock, kFirstDeadline);
  EXPECT_GE(g_cpu.master_clock, kFirstDeadline);

  for (int k = 2; k <= 12; ++k) {
    const uint64_t frame_start = g_snes->masterClock;
    frame();
    EXPECT_EQ(wram_word(kNmis), k - 1) << "frame " << k;
    EXPECT_EQ(g_snes->masterClock - frame_start, kSnesClocksPerFrame) << "frame " << k;
    EXPECT_EQ(g_snes->vPos, kSnesVblankLine);
    EXPECT_EQ(g_snes->hPos, 0);
    EXPECT_GE(g_cpu.master_clock, g_snes->masterClock);
    EXPECT_LT(g_cpu.master_clock, g_snes->masterClock + 200) << "the guest stops at its deadline";
  }
  EXPECT_EQ(wram_word(kIrqSeen), 160);
  EXPECT_GE(wram_word(kIrqs), 10);
  for (uint32_t i = 0; i < kResultCount; ++i) EXPECT_EQ(g_ram[kResults + i], 0x01) << "check " << i;
  EXPECT_EQ(g_ram[kResAll], 0xA5);
}

TEST_F(BeamDriverTest, WaiWithNothingArmedSkipsTimeInsteadOfInterpreting) {
  start(&kBeamDriverTitle, image({0x18, 0xFB, 0x78, 0xCB, 0x80, 0xFD}));  // CLC XCE SEI; WAI; BRA WAI
  frame();
  EXPECT_EQ(g_cpu.master_clock, kFirstDeadline);
  EXPECT_EQ(g_snes->masterClock, kFirstDeadline);
  EXPECT_LT(g_interp_bridge_steps, 50u);
  frame();
  EXPECT_EQ(g_cpu.master_clock, kFirstDeadline + kSnesClocksPerFrame);
}

// CLC XCE, then I set (SEI) or clear (CLI), the V-IRQ at line 10, then
// WAI / INC $0200 / BRA to the WAI.
std::vector<uint8_t> irq_program(uint8_t i_flag_op, std::initializer_list<uint8_t> handler) {
  return FrameFixture::image({0x18, 0xFB, i_flag_op, 0xA9, 0x0A, 0x8D, 0x09, 0x42, 0x9C, 0x0A, 0x42, 0xA9, 0x20, 0x8D,
                              0x00, 0x42, 0xCB, 0xEE, 0x00, 0x02, 0x80, 0xFA},
                             {0x40}, handler);
}

TEST_F(BeamDriverTest, RaisedIrqIsNotDeliveredWhileIIsSet) {
  start(&kBeamDriverTitle, irq_program(0x78, {0xA9, 0x01, 0x8D, 0x00, 0x03, 0x40}));  // handler: $0300 = 1
  frame();
  EXPECT_EQ(g_snes->irqFlag, 1);
  EXPECT_EQ(g_ram[0x300], 0) << "the handler never ran";
  EXPECT_GT(g_ram[0x200], 1) << "the guest kept running after its WAI";
  EXPECT_EQ(g_cpu.master_clock, kFirstDeadline);
}

TEST_F(BeamDriverTest, IrqHandlerThatNeverReturnsIsStoppedAndTheFrameCompletes) {
  setenv("TARVIX_INTERP_STEP_CAP", "1000", 1);
  interp_run_core_reset();
  start(&kBeamDriverTitle, irq_program(0x58, {0x80, 0xFE}));  // handler: BRA to itself
  const uint16_t s_before = 0x01FF;
  // Each delivery runs the handler to the step cap, which abandons it, until
  // the run under way at the deadline stops there; the frames end in
  // vertical blank all the same.
  for (int k = 0; k < 2; ++k) {
    frame();
    EXPECT_GE(g_cpu.master_clock, kFirstDeadline + k * kSnesClocksPerFrame);
    EXPECT_LT(g_cpu.master_clock, kFirstDeadline + k * kSnesClocksPerFrame + 200);
    EXPECT_EQ(g_snes->vPos, kSnesVblankLine);
    if (k == 0) {
      EXPECT_EQ(g_cpu.S, s_before - 4) << "the abandoned handlers' interrupt frames are gone; the one stopped at the "
                                          "deadline keeps its own for its RTI";
    }
  }
}

// The NMI-with-RTL cartridges (tests/carts/nmi_rtl.inc): the handler never
// executes RTI, so its run goes on through the main loop. It must still stop
// at each frame's deadline and go on from there the next frame.
TEST_F(BeamDriverTest, NmiHandlerThatLeavesWithRtlStillEndsEveryFrameAtItsDeadline) {
  constexpr uint32_t kNmiCount = 0x300, kMainLoops = 0x302, kSa1Seen = 0x304;
  constexpr uint16_t kStackAtTheWait = 0x1FFF - 3;
  // No instruction takes less than two cycles of six master clocks.
  constexpr uint64_t kMostStepsInAFrame = kSnesClocksPerFrame / 12;
  for (const char *cart : {"nmi_rtl.sfc", "chip_sa1_nmi_rtl.sfc"}) {
    SCOPED_TRACE(cart);
    reset_all();
    start(&kBeamDriverTitle, test_cart(cart));
    const bool sa1 = g_snes->cart->sa1 != nullptr;
    EXPECT_EQ(sa1, std::strncmp(cart, "chip_sa1", 8) == 0);
    RtlRunFrame(0);
    uint16_t sa1_seen = 0;
    for (int k = 2; k <= 300; ++k) {
      const uint64_t steps_before = g_interp_bridge_steps;
      RtlRunFrame(0);
      // The frame ends with the instruction under way at its deadline.
      const uint64_t deadline = kFirstDeadline + (k - 1) * kSnesClocksPerFrame;
      ASSERT_GE(g_cpu.master_clock, deadline) << "frame " << k;
      ASSERT_LT(g_cpu.master_clock, deadline + 100) << "frame " << k;
      ASSERT_EQ(g_snes->vPos, kSnesVblankLine) << "frame " << k;
      ASSERT_LE(g_interp_bridge_steps - steps_before, kMostStepsInAFrame) << "frame " << k;
      ASSERT_EQ(wram_word(kNmiCount), k - 1) << "one NMI a frame";
      ASSERT_EQ(wram_word(kMainLoops), k - 1) << "the main loop ran on after each NMI";
      ASSERT_EQ(g_cpu.S, kStackAtTheWait) << "frame " << k << ": the guest stack stays balanced";
      if (sa1 && k > 2) {
        ASSERT_NE(wram_word(kSa1Seen), sa1_seen) << "frame " << k << ": the SA-1 runs on";
        sa1_seen = wram_word(kSa1Seen);
      }
    }
  }
}

// The title's session reset is the frame driver's: without it the guest
// resumed mid-program with NMI off and its frame counter never moved again.
TEST_F(BeamDriverTest, RtlResetRebootsTheTestCartridgeWhichCountsItsFramesAgain) {
  start(&kBeamDriverTitle, test_cart("frame_cart.sfc"));
  for (int k = 0; k < 30; ++k) frame();
  ASSERT_EQ(wram_word(kNmis), 29);
  RtlReset(1);
  EXPECT_EQ(snes_beam_frame_driver_resume_pc(), 0u);
  for (int k = 0; k < 30; ++k) frame();
  EXPECT_EQ(wram_word(kNmis), 29) << "the game boots again and counts from its first frame";
  for (uint32_t i = 0; i < kResultCount; ++i) EXPECT_EQ(g_ram[kResults + i], 0x01) << "check " << i;
  EXPECT_EQ(g_ram[kResAll], 0xA5);
}

TEST_F(BeamDriverTest, ResetBootsFromTheResetVectorAgain) {
  start(&kBeamDriverTitle, image({0x18, 0xFB, 0x78, 0xCB, 0x80, 0xFD}));
  EXPECT_EQ(snes_beam_frame_driver_resume_pc(), 0u);
  frame();
  EXPECT_NE(snes_beam_frame_driver_resume_pc(), 0u);
  snes_beam_frame_driver_reset();
  EXPECT_EQ(snes_beam_frame_driver_resume_pc(), 0u);
}

}  // namespace
