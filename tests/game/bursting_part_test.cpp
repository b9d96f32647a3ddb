#include <gtest/gtest.h>

#include <vector>

#include "game/composite_kit.h"
#include "game/game_routines.h"

namespace {

using namespace composite_kit;

constexpr uint16_t kParentX = 0x0240, kParentY = 0x0120;

class BurstingPart : public CompositeFixture {
 protected:
  void SetUp() override {
    CompositeFixture::SetUp();
    place(2, 0, 0);
    place_parent(kParentX, kParentY, 0);
  }
  static uint32_t pass() { return run_handler(bank_C2_E8B1_M1X1); }
  static void expect_hanging_below_the_parent() {
    EXPECT_EQ(obj16(kX), kParentX);
    EXPECT_EQ(obj16(kY), kParentY + 60);
  }
};

TEST_F(BurstingPart, SignalIsSeenOnlyByAWaitingPass) {
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kSubstate), 0);
  expect_hanging_below_the_parent();
  EXPECT_EQ(obj(kVisible), 0x81) << "drawn";
  // Set and cleared again between two passes: missed.
  set_object(kParent, kSignal, 0x80);
  set_object(kParent, kSignal, 0x7F);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kSubstate), 0);
  set_object(kParent, kSignal, 0x80);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kSubstate), 2);
  EXPECT_EQ(obj(kPartTimer), 0x30);
  // Once counting down, the signal is no longer read.
  set_object(kParent, kSignal, 0);
  g_ram[kPhaseByte] = 1;
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kSubstate), 2);
  EXPECT_EQ(obj(kPartTimer), 0x2F);
}

TEST_F(BurstingPart, CountdownRunsOnOddPhasePassesOnly) {
  place(2, 2, 0);
  set_object(kObject, kPartTimer, 0x30);
  set_object16(kObject, kYSpeed, 0x7777);
  g_ram[kPhaseByte] = 2;  // stuck even: the countdown holds for ever
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kPartTimer), 0x30);
  expect_hanging_below_the_parent();
  int passes = 0;
  for (; obj(kSubstate) == 2 && passes < 100; ++passes) {
    g_ram[kPhaseByte] = uint8_t(2 * passes + 1);
    EXPECT_EQ(pass(), 0u);
  }
  EXPECT_EQ(passes, 48);
  EXPECT_EQ(obj(kSubstate), 4);
  EXPECT_EQ(obj(kStep), 0);
  EXPECT_EQ(obj(kPartTimer), 1);
  EXPECT_EQ(obj16(kYSpeed), 0x7703) << "the low byte of y_speed";
}

TEST_F(BurstingPart, BurstsOnTheSeventeenthPassIntoFourChildrenAndFourPieces) {
  place(2, 4, 0);
  int passes = 0;
  std::vector<uint8_t> before;
  for (; obj(kSubstate) == 4 && passes < 40; ++passes) {
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    before = ram_snapshot();
    EXPECT_EQ(pass(), 0u);
  }
  EXPECT_EQ(passes, 17);
  // The bursting pass: the children's and the pieces' records (stated
  // below and by their makers' own tests), the scratch and the sound queue
  // as the run leaves them; besides, only the part's substate, step and
  // timer.
  for (uint32_t at = pool::kSmall; at < pool::kSmall + 8 * 0x20u; ++at) before[at] = g_ram[at];
  for (uint32_t at = 0; at < 0x20; ++at) before[at] = g_ram[at];
  for (const uint32_t at : {0x0B50u, 0x0B52u, 0x0B53u}) before[at] = g_ram[at];
  expect_ram_changes(before, {{kObject + uint32_t(kSubstate), 6},
                              {kObject + uint32_t(kStep), 0},
                              {kObject + uint32_t(kPartTimer), 0xFF}});
  EXPECT_EQ(obj(kSubstate), 6);
  EXPECT_EQ(obj(kStep), 0);
  EXPECT_EQ(obj(kPartTimer), 0xFF);
  EXPECT_EQ(obj(kDebrisSubtype), 0x12);
  EXPECT_EQ(ram(kSoundCommand), 0x1F);
  expect_hanging_below_the_parent();  // drawn back under the parent
  // Children and pieces take the small records in turn, each pair at the
  // part's X of its repetition: +16, +16, 0 and -32 from the start.
  const int moves[4] = {16, 0, -16, -32};
  uint16_t x = kParentX;
  for (int k = 0; k < 4; ++k) {
    x = uint16_t(x + moves[k]);
    const uint16_t child = uint16_t(pool::kSmall + 0x40 * k), piece = uint16_t(child + 0x20);
    SCOPED_TRACE(k);
    EXPECT_EQ(obj(field::kType, child), 1);
    EXPECT_EQ(obj(kSubtype, child), 5);
    EXPECT_EQ(obj16(kX, child), x);
    EXPECT_EQ(obj(field::kType, piece), 0x1A);
    EXPECT_EQ(obj(kSubtype, piece), 0x12);
    EXPECT_EQ(obj16(kX, piece), x);
    EXPECT_EQ(obj16(kY, piece), kParentY + 60);
  }
  // The next pass deletes the part without following or drawing.
  set_object16(kParent, kX, 0x0300);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kInUse), 0);
  EXPECT_EQ(obj(kState), 0);
  EXPECT_EQ(obj16(kX), kParentX);
}

TEST_F(BurstingPart, FullSmallPoolStillBurstsAndSounds) {
  place(2, 4, 1);
  set_object(kObject, kPartTimer, 3);
  fill_small_pool_but({});
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kSubstate), 6);
  EXPECT_EQ(ram(kSoundCommand), 0x1F);
}

TEST_F(BurstingPart, SubstatesPastTheTableCallTheLiveWord) {
  // Substate 5: the high byte of entry 2 and the low byte of entry 3, $EAE9.
  place_marker(0xC2EAE9);
  place(2, 5, 0);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(ram(kMarker), 0x5A);
  EXPECT_EQ(g_cpu.S, kEntryS);
}

TEST_F(BurstingPart, BurstPassResumesAtEveryBlock) {
  const std::set<uint32_t> yielded = expect_equivalence(bank_C2_E98F_M1X1, [] {
    place(2, 4, 1, 0x0200, 0x0100);
    place_parent(kParentX, kParentY, 0);
    set_object(kObject, kPartTimer, 3);
    set_object(kObject, kDebrisSubtype, 0x12);
    set_object16(kRandomSeed, 0, 0x2345);
    fill_small_pool_but({0x1080, 0x10A0, 0x1100, 0x1140, 0x1160, 0x1660});
  });
  for (const uint32_t block : {0xC2E9A1, 0xC2E9A9, 0xC2E9C4, 0xC2E9C7, 0xC2E9CB, 0xC2E9D7, 0xC2E9DA, 0xC2E9E9,
                               0xC2EC81, 0xC2EC89, 0xC2ECB0, 0xC2ECBD, 0xC2ECCB, 0xC2EC58}) {
    EXPECT_TRUE(yielded.count(block)) << std::hex << block;
  }
}

}  // namespace
