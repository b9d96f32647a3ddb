#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

constexpr uint16_t kObject = pool::kMain;
constexpr uint16_t kLoopActive = 0x0B99;
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kFrame = 0x13, kTimer = 0x16, kCtrl = 0x17, kFlip = 0x19,
                  kAttackBox = 0x33, kBodyBox = 0x34;

// Our guest code of the start, the tick and their shared frame load.
GameCart animation_cart() {
  GameCart cart;
  guest_code::animation(cart);
  // Set 5's script list at $C7:8000; script 2 at $9000: a frame of one
  // tick, then a frame of 256 ticks followed by the jump word -5.
  cart.poke16(0xC76087 + 2 * 5, 0x8000);
  cart.poke16(0xC78000 + 2 * 2, 0x9000);
  cart.poke(0xC79000, {0x11, 0x01, 0xC5, 0x07, 0x00, 0x22, 0x00, 0x4A, 0x08, 0x80, 0xFB, 0xFF});
  // Script 3 at $90FC: its control byte lies in the next page.
  cart.poke16(0xC78000 + 2 * 3, 0x90FC);
  cart.poke(0xC790FC, {0x33, 0x02, 0x81, 0x09, 0x01});
  return cart;
}

class Animation : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(animation_cart());
  }
  static uint8_t obj(uint8_t offset) { return g_ram[kObject + offset]; }
  static void start(uint8_t n, uint8_t set, uint8_t loop_active) {
    set_widths(1, 1);
    g_cpu.D = kObject;
    g_cpu.A = 0x4400 | n;
    set_object(kObject, kAnimSet, set);
    set_object(kObject, kAttackBox, 0xEE);
    set_object(kObject, kBodyBox, 0xDD);
    g_ram[kLoopActive] = loop_active;
  }
};

// The record at $1780 pays one cycle per direct-page instruction: 17 in a
// start that loads the box ids, 13 in one that does not; 13 in a tick that
// loads a frame, 1 in one that goes on.
struct StartCase {
  const char *what;
  uint8_t n, set, loop_active;
  uint16_t frame_ptr;
  uint8_t frame, timer, flip, ctrl, attack_box, body_box;
  uint64_t cycles;
};

TEST_F(Animation, StartLoadsTheScriptsFirstFrame) {
  const StartCase cases[] = {
      {"number 2 of set 5 in the object loop", 2, 0x05, 1, 0x9000, 0x11, 0x01, 0xC0, 0x00, 0x05, 0x07, 164},
      {"number 130 and set $85 select the same", 130, 0x85, 1, 0x9000, 0x11, 0x01, 0xC0, 0x00, 0x05, 0x07, 164},
      {"outside the object loop the box ids stay", 2, 0x05, 0, 0x9000, 0x11, 0x01, 0xC0, 0x00, 0xEE, 0xDD, 141},
      {"a frame read across a page pays a cycle", 3, 0x05, 0, 0x90FC, 0x33, 0x02, 0x80, 0x01, 0xEE, 0xDD, 142},
  };
  for (const StartCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    start(c.n, c.set, c.loop_active);
    EXPECT_EQ(call_long(bank_C0_1E8F_M1X1, 0xC0), 0u);
    EXPECT_EQ(word_at(kObject + kAnimPtr), c.frame_ptr);
    EXPECT_EQ(obj(kFrame), c.frame);
    EXPECT_EQ(obj(kTimer), c.timer);
    EXPECT_EQ(obj(kFlip), c.flip);
    EXPECT_EQ(obj(kCtrl), c.ctrl);
    EXPECT_EQ(obj(kAttackBox), c.attack_box);
    EXPECT_EQ(obj(kBodyBox), c.body_box);
    EXPECT_EQ(obj(kAnimSet), c.set | 0x80);
    EXPECT_EQ(g_cpu.A & 0xFF, 0x80);
    EXPECT_EQ(g_cpu.X, 2 * (c.set & 0x7F));
    EXPECT_EQ(g_cpu.Y, 4);
    EXPECT_EQ(g_cpu.DB, 0x80);
    EXPECT_EQ(g_cpu.n, 1) << "N and Z from the restored data bank $80";
    EXPECT_EQ(g_cpu.c, 0);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
    expect_p_matches_flags();
  }
}

TEST_F(Animation, TicksCountTheFrameDownAndFollowOneJumpPerLoad) {
  start(2, 0x05, 0);
  ASSERT_EQ(call_long(bank_C0_1E8F_M1X1, 0xC0), 0u);
  set_object(kObject, kAnimSet, 0x05);

  // The one-tick frame is replaced on the first tick.
  g_cpu.cycles = 0;
  g_cpu.DB = 0x7E;
  EXPECT_EQ(call_long(bank_C0_1E6D_M1X1, 0xC0), 0u);
  EXPECT_EQ(word_at(kObject + kAnimPtr), 0x9005);
  EXPECT_EQ(obj(kFrame), 0x22);
  EXPECT_EQ(obj(kCtrl), 0x80);
  EXPECT_EQ(obj(kAnimSet), 0x85);
  EXPECT_EQ(g_cpu.X, 0x00) << "the control byte of the frame that ended";
  EXPECT_EQ(g_cpu.DB, 0x7E) << "the caller's data bank, whatever it was";
  EXPECT_EQ(g_cpu.cycles, 10u + 1 + 31 + 1 + 42 + 1 + 27 + 13);

  // Duration 0: 255 ticks go on, touching nothing but the timer.
  set_object(kObject, kAnimSet, 0x05);
  for (int tick = 1; tick < 256; ++tick) {
    g_cpu.A = 0x1234;
    g_cpu.X = 0x56;
    g_cpu.Y = 0x78;
    g_cpu.DB = 0x80;
    g_cpu.cycles = 0;
    ASSERT_EQ(call_long(bank_C0_1E6D_M1X1, 0xC0), 0u);
    ASSERT_EQ(obj(kTimer), uint8_t(256 - tick));
    ASSERT_EQ(g_cpu.A, 0x1234);
    ASSERT_EQ(g_cpu.X, 0x56);
    ASSERT_EQ(g_cpu.Y, 0x78);
    ASSERT_EQ(g_cpu.DB, 0x80);
    ASSERT_EQ(g_cpu.z, 0);
    ASSERT_EQ(g_cpu.n, obj(kTimer) >> 7);
    ASSERT_EQ(g_cpu.cycles, 16u + 1);
    ASSERT_EQ(obj(kAnimSet), 0x05);
  }
  // The 256th reloads the same frame through the jump word -5.
  EXPECT_EQ(call_long(bank_C0_1E6D_M1X1, 0xC0), 0u);
  EXPECT_EQ(word_at(kObject + kAnimPtr), 0x9005);
  EXPECT_EQ(obj(kTimer), 0x00);
  EXPECT_EQ(obj(kAnimSet), 0x85) << "the reload request is raised again";
  EXPECT_EQ(g_cpu.X, 0x80);
}

TEST_F(Animation, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = animation_cart();
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1E8F_M1X1, 0xC0, [] { start(2, 0x05, 1); }),
            (std::set<uint32_t>{0xC01E8F, 0xC01EAC, 0xC01EC6, 0xC01ED1}));
  // A tick that follows the jump word.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1E6D_M1X1, 0xC0,
                                     [] {
                                       start(2, 0x05, 0);
                                       set_object16(kObject, kAnimPtr, 0x9005);
                                       set_object(kObject, kCtrl, 0x80);
                                       set_object(kObject, kTimer, 1);
                                     }),
            (std::set<uint32_t>{0xC01E6D, 0xC01E74, 0xC01E86, 0xC01EAC, 0xC01ED1}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1E6D_M1X1, 0xC0,
                                     [] {
                                       start(2, 0x05, 0);
                                       set_object(kObject, kTimer, 2);
                                     }),
            (std::set<uint32_t>{0xC01E6D, 0xC01E73}));
}

}  // namespace
