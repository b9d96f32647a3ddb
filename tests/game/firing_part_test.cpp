#include <gtest/gtest.h>

#include "game/composite_kit.h"
#include "game/game_routines.h"
#include "support/guest_code.h"

namespace {

using namespace composite_kit;

constexpr uint16_t kParentX = 0x0240, kParentY = 0x0120;
constexpr uint8_t kShotType = 0x1D;

class FiringPart : public CompositeFixture {
 protected:
  void SetUp() override {
    CompositeFixture::SetUp();
    place(4, 0, 0);
    place_parent(kParentX, kParentY, 0);
  }
  static uint32_t pass() { return run_handler(bank_C2_E8B1_M1X1); }
  static int attack_objects() {
    int count = 0;
    for (uint16_t r = pool::kAttack; r < pool::kSmall; r = uint16_t(r + 0x40)) count += obj(field::kInUse, r) != 0;
    return count;
  }
};

TEST_F(FiringPart, WaitsThenOpens) {
  int passes = 0;
  for (; obj(kSubstate) == 0 && passes < 300; ++passes) EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(passes, 255);
  EXPECT_EQ(obj(kFrameTimer), 0x13) << "animation 3 started, never ticked";
  EXPECT_EQ(obj16(kX), kParentX);
  EXPECT_EQ(obj16(kY), kParentY + 7);
  // Animation 4 is ticked from its first pass; its end frame opens the volley.
  place_animation(4, 0x80);
  load(cart);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kFrameTimer), 0x13) << "animation 4 started and ticked";
  EXPECT_EQ(obj(kSubstate), 4);
  EXPECT_EQ(obj(kStep), 0);
}

TEST_F(FiringPart, OpeningHoldsUntilItsEndFrame) {
  place(4, 2, 0);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kFrameTimer), 0x13) << "animation 4 started and ticked";
  EXPECT_EQ(obj(kSubstate), 2);
  EXPECT_EQ(obj(kStep), 1);
  EXPECT_EQ(attack_objects(), 0);
}

TEST_F(FiringPart, VolleyLeavesAtPasses19_51_83And115) {
  place(4, 4, 0);
  // The free attack records' fields past those a deletion clears, left over
  // from earlier objects, each non-zero: the shots' stores of the wrong
  // width show.
  for (uint16_t record = pool::kAttack; record < pool::kSmall; record = uint16_t(record + 0x40))
    for (uint8_t i = 4; i < 0x40; ++i)
      if (i != kVisible && i != kDrawMode) g_ram[record + i] = uint8_t(0x40 + i);
  std::vector<int> launches;
  for (int pass_no = 1; pass_no <= 120 && obj(kSubstate) == 4; ++pass_no) {
    const int before = attack_objects();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    const std::vector<uint8_t> memory = ram_snapshot();
    EXPECT_EQ(pass(), 0u);
    if (attack_objects() == before) continue;
    launches.push_back(pass_no);
    // A shot in the next free record at the part's position, the part's
    // timer restarted and its count lowered; the fourth ends the volley.
    SCOPED_TRACE(pass_no);
    const uint32_t shot = pool::kAttack + 0x40u * uint32_t(before);
    const uint16_t y = kParentY + 7;
    std::vector<RamChange> changes = {{shot + 0, 1},
                                      {shot + field::kType, kShotType},
                                      {shot + kSubtype, 2},
                                      {shot + kX, uint8_t(kParentX)},
                                      {shot + kX + 1u, uint8_t(kParentX >> 8)},
                                      {shot + kY, uint8_t(y)},
                                      {shot + kY + 1u, uint8_t(y >> 8)},
                                      {kObject + uint32_t(kPartTimer), 0x20},
                                      {kObject + uint32_t(kShotCount), uint8_t(3 - before)}};
    if (before == 3) changes.insert(changes.end(), {{kObject + uint32_t(kSubstate), 6}, {kObject + uint32_t(kStep), 0}});
    expect_ram_changes(memory, changes);
  }
  EXPECT_EQ(launches, (std::vector<int>{19, 51, 83, 115}));
  EXPECT_EQ(obj(kSubstate), 6) << "the fourth ends the volley in its pass";
  EXPECT_EQ(obj(kShotCount), 0);
  const uint16_t shot = pool::kAttack;
  EXPECT_EQ(obj(field::kType, shot), kShotType);
  EXPECT_EQ(obj(kSubtype, shot), 2);
  EXPECT_EQ(obj16(kX, shot), kParentX);
  EXPECT_EQ(obj16(kY, shot), kParentY + 7);
}

TEST_F(FiringPart, ClosingHoldsFortyEightPassesThenWaitsAgainAtItsEndFrame) {
  for (const uint8_t ctrl : {uint8_t(0x00), uint8_t(0x80)}) {
    SetUp();
    SCOPED_TRACE(int(ctrl));
    place_animation(5, ctrl);
    load(cart);
    place(4, 6, 0);
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(obj(kFrameTimer), 0x15) << "animation 5 started, not ticked";
    EXPECT_EQ(obj(kPartTimer), 0x2F) << "counted down in its first pass";
    EXPECT_EQ(obj(kStep), 1);
    for (int i = 0; i < 0x2F; ++i) EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(obj(kPartTimer), 0);
    EXPECT_EQ(obj(kFrameTimer), 0x15) << "held while the timer ran";
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(obj(kFrameTimer), 0x14) << "ticked once it ran out";
    EXPECT_EQ(obj(kSubstate), ctrl ? 0 : 6) << "the end frame ends the closing";
    EXPECT_EQ(obj(kStep), ctrl ? 0 : 1);
    EXPECT_EQ(obj16(kY), kParentY + 7);
    EXPECT_EQ(attack_objects(), 0);
  }
}

TEST_F(FiringPart, RefusedAttemptWaits256Passes) {
  place(4, 4, 0);
  for (uint16_t r = pool::kAttack; r < pool::kSmall; r = uint16_t(r + 0x40)) set_object(r, field::kInUse, 1);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kPartTimer), 0);
  EXPECT_EQ(obj(kShotCount), 4);
  set_object(pool::kAttack + 0x80, field::kInUse, 0);
  for (int i = 0; i < 255; ++i) EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kInUse, pool::kAttack + 0x80), 0);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kInUse, pool::kAttack + 0x80), 1);
  EXPECT_EQ(obj(kShotCount), 3);
}

TEST_F(FiringPart, SignalStopsTheVolleyAndTheBreakUpRunsNextPass) {
  place(4, 4, 1);
  set_object(kObject, kPartTimer, 1);
  set_object(kObject, kShotCount, 3);
  set_object(kObject, kOamAttr, 0x25);
  set_object16(kRandomSeed, 0, 0x1357);
  set_object(kParent, kSignal, 0x80);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(attack_objects(), 1) << "the substate ran once more";
  EXPECT_EQ(obj(kSubstate), 8);
  EXPECT_EQ(obj(kStep), 0);
  g_cpu.A = 0xA500;  // the accumulator's unused high byte
  std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(pass(), 0u);
  // The child's and the pieces' records (stated below and by their makers'
  // own tests), the scratch, the sound queue and the seed as the run leaves
  // them; besides, only the part's own record: deleted, its saved attribute
  // and the last piece's subtype kept, the flips of its attribute.
  for (uint32_t at = pool::kSmall; at < pool::kSmall + 9 * 0x20u; ++at) before[at] = g_ram[at];
  for (uint32_t at = 0; at < 0x20; ++at) before[at] = g_ram[at];
  for (const uint32_t at : {0x0B50u, 0x0B52u, 0x0B53u, uint32_t(kRandomSeed), kRandomSeed + 1u}) before[at] = g_ram[at];
  expect_ram_changes(before, {{kObject + 0u, 0},
                              {kObject + uint32_t(kState), 0},
                              {kObject + uint32_t(kOamAttr), 0xA5},
                              {kObject + uint32_t(kDebrisSubtype), 0x10},
                              {kObject + uint32_t(kSavedAttr), 0x25},
                              {kObject + uint32_t(kPartTimer), 0}});
  EXPECT_EQ(attack_objects(), 1);
  // The break-up: a child, the sound and eight pieces, twenty draws.
  EXPECT_EQ(obj(field::kType, pool::kSmall), 1);
  EXPECT_EQ(obj(kSubtype, pool::kSmall), 7);
  EXPECT_EQ(ram(kSoundCommand), 0x1F);
  uint16_t seed = 0x1357;
  for (int k = 0; k < 8; ++k) {
    const uint16_t piece = uint16_t(pool::kSmall + 0x20 * (k + 1));
    SCOPED_TRACE(k);
    if (k < 4) {
      seed = guest_code::random_seed_after(seed);
      EXPECT_EQ(obj(kSubtype, piece), 0x13 + (seed & 1));
      EXPECT_EQ(obj(kOamAttr, piece), 0x25);
    } else {
      constexpr uint8_t kFlips[4] = {0x25, 0x65, 0xE5, 0xA5};
      EXPECT_EQ(obj(kSubtype, piece), 0x10);
      EXPECT_EQ(obj(kOamAttr, piece), kFlips[k - 4]);
    }
    seed = guest_code::random_seed_after(guest_code::random_seed_after(seed));
  }
  EXPECT_EQ(word_at(kRandomSeed), seed);
  // The dispatch's tail ran on the freed record.
  EXPECT_EQ(obj(field::kInUse), 0);
  EXPECT_EQ(obj(kState), 0);
  EXPECT_EQ(obj(kOamAttr), 0xA5);
  EXPECT_EQ(obj16(kX), kParentX);
  EXPECT_EQ(obj16(kY), kParentY + 7);
  EXPECT_EQ(obj(kSubstate), 8);
}

TEST_F(FiringPart, SubstateTenRunsTheAimedShotRoutine) {
  // Without a fired burst check the shot's table is indexed past its end:
  // the live word at $EB3C + $0A, $C01E, is called in the interpreter.
  place_marker(0xC2C01E);
  place(4, 0x0A, 0);
  g_ram[0x0001] = 3;
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(ram(kMarker), 0x5A);
  EXPECT_EQ(obj(kSubstate), 0x0A);
  EXPECT_EQ(obj16(kY), kParentY + 7);
  EXPECT_EQ(g_cpu.S, kEntryS);
  // $0001 = 4 fires it: substate 6, no call and no drawing in the shot routine.
  SetUp();
  place_marker(0xC2C01E);
  place(4, 0x0A, 3);
  g_ram[0x0001] = 4;
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(ram(kMarker), 0);
  EXPECT_EQ(obj16(kSubstate), 0x0006);
}

TEST_F(FiringPart, SubstatePastTheTableCallsTheLiveWord) {
  // 11: the high byte of entry 5 and the byte after the table, $A5EB.
  place_marker(0xC2A5EB);
  place(4, 11, 0);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(ram(kMarker), 0x5A);
}

TEST_F(FiringPart, ShotCaseResumesAtEveryBlock) {
  for (const uint8_t burst_byte : {uint8_t(3), uint8_t(4)}) {
    SCOPED_TRACE(int(burst_byte));
    place_marker(0xC2C01E);
    const std::set<uint32_t> yielded = expect_equivalence(bank_C2_E9EF_M1X1, [burst_byte] {
      place(4, 0x0A, 0);
      place_parent(kParentX, kParentY, 0x80);
      g_ram[0x0001] = burst_byte;
    });
    for (const uint32_t block : {0xC2E9EF, 0xC2EB1E, 0xC2E9F4, 0xC2E9F7, 0xC2EA0B, 0xC2EA11, 0xC2EA17, 0xC2EA1B})
      EXPECT_TRUE(yielded.count(block)) << std::hex << block;
    EXPECT_EQ(yielded.count(0xC2EB32), burst_byte == 3 ? 1u : 0u);
  }
}

}  // namespace
