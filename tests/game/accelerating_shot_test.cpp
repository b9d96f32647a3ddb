#include <gtest/gtest.h>

#include <vector>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "support/enemy_kit.h"
#include "support/object_attack_kit.h"

namespace {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kX = 0x05, kY = 0x08, kSubtype = 0x0B,
                  kVisible = 0x0E, kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kFrameTimer = 0x16,
                  kXSpeed = 0x1A, kYSpeed = 0x1C, kXAccel = 0x1F, kShotYAccel = 0x2E, kWindUp = 0x35;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8, kShotClearFlag = 0x0BB0, kSoundWrite = 0x0B50,
                   kSoundCommand = 0x0B52, kPlayerHurt = 0x0C0F, kPlayerHitTimer = 0x0C36;
constexpr uint32_t kMotionTable = 0xC0AB0D;
constexpr uint8_t kSet = 0x30;  // the animation set the initialisation gives
constexpr uint16_t kFrames = 0xA000;  // each animation of the set has a first frame of its own

class AcceleratingShot : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    // Record 5: starting speeds 1 right and 1/4 up, 1/64 more on X and 1/16
    // down on Y each frame; record 0 (subtype 0) another.
    cart.poke(kMotionTable + 8 * 5, {0x00, 0x01, 0xC0, 0xFF, 0x04, 0x00, 0x10, 0x00});
    cart.poke(kMotionTable, {0x80, 0x02, 0x20, 0x00, 0x08, 0x00, 0x01, 0x00});
    object_attack_kit::boxes(cart, kSet);
    foe_kit::one_frame_animations(cart, kSet, 0x80, 5, kFrames);
    load(cart);
    g_ram[0xFE87] = 0x03;  // sprite set 7's attribute
  }
  static void place(uint8_t state, uint8_t subtype) {
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, kState, state);
    set_object(kObject, kSubtype, subtype);
    set_object(kObject, kAnimSet, kSet);
    set_object16(kObject, kX, 0x0200);
    set_object16(kObject, kY, 0x0200);
    set_object(kObject, kFrameTimer, 100);
    follow();
  }
  static void follow() {
    set_object16(kCameraX, 0, uint16_t(obj16(kX) - 0x80));
    set_object16(kCameraY, 0, uint16_t(obj16(kY) - 0x80));
  }
  // One frame, with visible cleared before it: whether it was drawn.
  static bool frame_drawn() {
    follow();
    set_object(kObject, kVisible, 0);
    EXPECT_EQ(run_handler(bank_C2_DB08_M1X1), 0u);
    return obj(kVisible) != 0;
  }
};

TEST_F(AcceleratingShot, WindsUpForSixteenFramesThenFliesOnItsRecord) {
  place(0, 0xF5);
  std::vector<bool> drawn;
  drawn.push_back(frame_drawn());
  EXPECT_EQ(obj16(kAnimPtr), foe_kit::own_frame(kFrames, 6)) << "animation 6";
  for (int frame = 2; frame <= 18; ++frame) drawn.push_back(frame_drawn());
  EXPECT_EQ(obj(kSubtype), 0x05) << "bits 4-7 cleared";
  EXPECT_FALSE(drawn[0]) << "frame 1 initialises";
  for (int frame = 2; frame <= 16; ++frame) EXPECT_TRUE(drawn[frame - 1]) << frame;
  EXPECT_FALSE(drawn[16]) << "frame 17 sounds and is not drawn";
  EXPECT_EQ(ram(kSoundWrite), 2);
  EXPECT_EQ(ram(kSoundCommand), 0x17);
  EXPECT_TRUE(drawn[17]);
  EXPECT_EQ(obj16(kX), 0x0201) << "the first move at the starting speed";
  EXPECT_EQ(obj16(kXSpeed), 0x0104) << "then accelerated";
  EXPECT_EQ(obj16(kYSpeed), 0xFFD0);
  EXPECT_EQ(obj(kWindUp), 0);
}

TEST_F(AcceleratingShot, OrientationBySubtypeBitTwo) {
  struct Case {
    uint8_t subtype, oam_attr;
  } cases[] = {{0x00, 0x67}, {0x0B, 0x67}, {0x04, 0x27}, {0x0F, 0x27}};
  for (const Case &c : cases) {
    SetUp();
    place(0, c.subtype);
    EXPECT_TRUE(!frame_drawn());
    EXPECT_EQ(obj(kOamAttr), c.oam_attr) << int(c.subtype);
  }
}

TEST_F(AcceleratingShot, VanishBlinksForEightFramesThenRemoves) {
  place(4, 5);
  set_object(kObject, kSubstate, 1);
  g_ram[kShotClearFlag] = 1;
  std::vector<bool> drawn;
  for (int frame = 0; frame < 9; ++frame) drawn.push_back(frame_drawn());
  const std::vector<bool> expected = {true, false, true, false, true, false, true, false, false};
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(obj(kState), 8) << "frame v + 8 only sets state 8";
  EXPECT_TRUE(!frame_drawn());
  EXPECT_EQ(obj16(field::kInUse), 0) << "deleted on v + 9";
}

TEST_F(AcceleratingShot, HitEndsInImpactUnlessTheVanishEndsFirst) {
  // The step the frame starts with: the handler counts it down first, so 2
  // makes the hit's frame one with step 1.
  for (const uint8_t step : {0, 3, 2}) {
    SetUp();
    SCOPED_TRACE(int(step));
    place(4, 5);
    set_object(kObject, kSubstate, 1);
    set_object(kObject, kStep, step);
    set_object(kObject, kVisible, 0x81);  // drawn the frame before: a step-1 frame draws nothing
    object_attack_kit::attack_reaches(kObject, 8);
    object_attack_kit::player_hit_neighbours();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(run_handler(bank_C2_DB08_M1X1), 0u);
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = kObject; at < kObject + 0x50u; ++at) before[at] = g_ram[at];
    for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x20u; ++at) before[at] = g_ram[at];
    for (const uint32_t at : {0x0B50u, 0x0B52u, 0x0B53u}) before[at] = g_ram[at];
    // Outside the shot's own record (checked here where it tells), the
    // scratch, the spark and the sound queue, as the run leaves them (their
    // own tests state them): only the test's record of the hit on the player
    // and the full hit's hurt request, hit timer and knock-back.
    std::vector<RamChange> changes = object_attack_kit::player_hit_record(kObject);
    changes.insert(changes.end(), {{kPlayerHurt, 2}, {kPlayerHitTimer, 6}, {0x0C4Bu, 0x40}});
    expect_ram_changes(before, changes);
    EXPECT_EQ(ram(kPlayerHurt), 2) << "the full hit";
    EXPECT_EQ(ram(kPlayerHitTimer), 6);
    EXPECT_EQ(obj(kState), 6);
    const uint16_t child = pool::kSmall + 0x20;  // the hit's spark took the first small record
    frame_drawn();
    if (step == 2) {
      EXPECT_EQ(obj(kState), 8) << "the countdown overwrites the impact";
      EXPECT_EQ(obj(field::kInUse), 1);
      EXPECT_EQ(obj(field::kInUse, child), 0);
    } else {
      EXPECT_EQ(obj16(field::kInUse), 0) << "impact: deleted";
      EXPECT_EQ(obj(field::kInUse, child), 1) << "with a child";
      EXPECT_EQ(obj(field::kType, child), 1);
    }
  }
}

TEST_F(AcceleratingShot, CameraRangeRemovalLeavesNoChild) {
  for (const uint8_t state : {4, 6}) {
    SetUp();
    place(state, 5);
    set_object(kObject, kSubstate, 1);
    set_object16(kCameraX, 0, 0x0200 - 512);  // 512 to the right: out of range
    EXPECT_EQ(run_handler(bank_C2_DB08_M1X1), 0u);
    EXPECT_EQ(obj16(field::kInUse), 0);
    EXPECT_EQ(obj(field::kInUse, pool::kSmall), 0);
  }
}

TEST_F(AcceleratingShot, AccelerationIsOneCarryChain) {
  struct Case {
    uint16_t x_speed, x_accel, y_speed, y_accel, y_after;
  } cases[] = {{0x0100, 0xFFF0, 0x0200, 0x0010, 0x0211}, {0x0100, 0x0000, 0x0200, 0x0010, 0x0210}};
  for (const Case &c : cases) {
    SetUp();
    place(4, 5);
    set_object(kObject, kSubstate, 1);
    set_object16(kObject, kXSpeed, c.x_speed);
    set_object16(kObject, kXAccel, c.x_accel);
    set_object16(kObject, kYSpeed, c.y_speed);
    set_object16(kObject, kShotYAccel, c.y_accel);
    frame_drawn();
    EXPECT_EQ(obj16(kXSpeed), uint16_t(c.x_speed + c.x_accel));
    EXPECT_EQ(obj16(kYSpeed), c.y_after);
  }
}

TEST_F(AcceleratingShot, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  const auto flight = expect_handler_equivalence(bank_C2_DB08_M1X1, [] {
    place(4, 5);
    set_object16(kObject, kXSpeed, 0x0100);
    set_object16(kObject, kXAccel, 0xFFF0);
    g_ram[kShotClearFlag] = 1;
    object_attack_kit::attack_reaches(kObject, 8);
    g_cpu.D = kObject;
  });
  for (const uint32_t block : {0xC2DB08, 0xC2DB19, 0xC2DB97, 0xC2DB9B, 0xC2DBCC, 0xC2DC04, 0xC2DBE4, 0xC2DBED}) {
    EXPECT_TRUE(flight.count(block)) << std::hex << block;
  }
  for (const uint8_t state : {0, 2}) {
    expect_handler_equivalence(bank_C2_DB08_M1X1, [state] {
      place(state, 5);
      set_object(kObject, kWindUp, 1);
      set_object(kObject, kSubstate, 1);
      g_cpu.D = kObject;
    });
  }
  // The initialisation's other orientation (subtype bit 2 clear): the same
  // stores, so no automatic walk takes it.
  expect_handler_equivalence(bank_C2_DB08_M1X1, [] {
    place(0, 0);
    g_cpu.D = kObject;
  });
}

}  // namespace
