#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "support/enemy_kit.h"
#include "support/object_attack_kit.h"

namespace {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kX = 0x05, kY = 0x08, kSubtype = 0x0B, kVisible = 0x0E,
                  kAnimPtr = 0x10, kOamAttr = 0x14, kFrameTimer = 0x16, kFrameCtrl = 0x17, kXSpeed = 0x1A, kYSpeed = 0x1C,
                  kProbeX = 0x29, kProbeY = 0x2A;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8, kSoundCommand = 0x0B52;
constexpr uint16_t kPlayerHurt = 0x0C0F, kPlayerHitTimer = 0x0C36, kPlayerKnockback = 0x0C4B,
                   kPlayerCooldown = 0x0C4C;
constexpr uint8_t kAnimSet = 0x12, kSet = 0x3C;  // the dart's animation set, its hitboxes too
constexpr uint32_t kSubtypeDirections = 0xC0AB8D, kProbes = 0xC0AB90, kLandingOffsets = 0xC0AB96,
                   kSpeedsByDirection = 0xC0C2A3, kSubtypeAnimations = 0xC0ABA2;

class WallDart : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    // Subtype 0: direction 1 (2 right); 1: direction 2 (0.5 right); 2: direction 3 (2 left).
    cart.poke(kSubtypeDirections, {4, 8, 12});
    cart.poke16(kSpeedsByDirection + 0, 0x0300);  // direction 0, no subtype's: a wrong index shows
    cart.poke16(kSpeedsByDirection + 2, 0x0040);
    cart.poke16(kSpeedsByDirection + 4, 0x0200);
    cart.poke16(kSpeedsByDirection + 8, 0x0080);
    cart.poke16(kSpeedsByDirection + 12, 0xFE00);
    cart.poke(kProbes, {0xF8, 0x02, 0xF6, 0x03, 0xF4, 0x04});
    for (int s = 0; s < 3; ++s) {
      cart.poke16(kLandingOffsets + 4 * s, uint16_t(0x10 + s));
      cart.poke16(kLandingOffsets + 4 * s + 2, uint16_t(0x20 + s));
    }
    object_attack_kit::boxes(cart, kSet);
    cart.poke(kSubtypeAnimations, {kAnimations[0], kAnimations[1], kAnimations[2]});
    for (int s = 0; s < 3; ++s) scripts_[s] = place_script(kSet, kAnimations[s], {{5, 0x00}, {5, 0x80}});
    load(cart);
    g_ram[0xFEDF] = 0x4A;  // sprite set $5F's attribute, facing bit set
  }
  static void place(uint8_t state, uint8_t subtype, uint16_t x = 0x0200) {
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, kState, state);
    set_object(kObject, kSubtype, subtype);
    set_object(kObject, kAnimSet, kSet);
    set_object16(kObject, kX, x);
    set_object16(kObject, kY, 0x0200);
    set_object(kObject, kFrameTimer, 100);
    set_object16(kCameraX, 0, 0x0180);
    set_object16(kCameraY, 0, 0x0180);
  }
  static uint32_t frame() { return run_handler(bank_C2_DC12_M1X1); }
  // The animation of each subtype, each a script of its own.
  static constexpr uint8_t kAnimations[3] = {3, 5, 2};
  uint16_t scripts_[3] = {};
};

TEST_F(WallDart, LaunchSetsDirectionFacingAndProbeAfterTheFirstDrawing) {
  struct Case {
    uint8_t subtype;
    uint16_t x_speed;
    uint8_t oam_attr;
    uint8_t probes[3];  // probe_offset X after each flying frame
  } cases[] = {
      {0, 0x0200, 0x6A, {0x08, 0xF8, 0x08}},  // facing right: alternating
      {1, 0x0080, 0x2A, {0xF6, 0xF6, 0xF6}},  // high byte 0: unflipped
      {2, 0xFE00, 0x2A, {0xF4, 0xF4, 0xF4}},
  };
  for (const auto &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.subtype));
    place(0, c.subtype);
    set_object(kObject, kVisible, 0);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kState), 2);
    EXPECT_EQ(obj(kVisible), 0) << "not drawn on its first frame";
    EXPECT_EQ(obj(kOamAttr), 0x2A);
    EXPECT_EQ(obj16(kAnimPtr), scripts_[c.subtype]) << "the animation of its subtype";
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kVisible), 0x81) << "drawn on the second";
    EXPECT_EQ(ram(kSoundCommand), 0x12);
    EXPECT_EQ(obj16(kXSpeed), c.x_speed);
    EXPECT_EQ(obj16(kYSpeed), 0);
    EXPECT_EQ(obj(kOamAttr), c.oam_attr);
    EXPECT_EQ(obj(kProbeY), 0x02 + c.subtype);
    EXPECT_EQ(obj(kProbeX), c.probes[0]);
    for (int f = 1; f < 3; ++f) {
      EXPECT_EQ(frame(), 0u);
      EXPECT_EQ(obj(kProbeX), c.probes[f]);
    }
    EXPECT_EQ(obj(kState), 2);
  }
}

TEST_F(WallDart, HitAndWallTogetherStickTheDartAfterTheFullHit) {
  // The full hit knocks the player away from the dart's facing (bit 6 clear:
  // $40); subtype 1's positional knockback then sends it right, away from
  // the dart on its left (0). A miss leaves the byte as set ($FF).
  struct Case {
    uint8_t subtype;
    bool hit, wall;
    uint8_t state, knockback;
  } cases[] = {
      {1, true, true, 6, 0x00}, {0, true, true, 6, 0x40}, {0, true, false, 4, 0x40}, {0, false, true, 6, 0xFF}};
  for (const auto &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << int(c.subtype) << c.hit << c.wall);
    place(2, c.subtype);
    set_object(kObject, kSubstate, 1);
    set_object(kObject, kProbeX, 0xF8);
    set_object(kObject, kProbeY, 0x02);
    if (c.wall) place_tile(0x01F8, 0x0202, 3, 0x0010, 0x01);
    object_attack_kit::attack_reaches(kObject, c.hit ? 8 : 40);
    g_ram[kPlayerKnockback] = 0xFF;
    object_attack_kit::player_hit_neighbours();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(frame(), 0u);
    // Outside the dart's own record (checked here where it tells), the
    // scratch, the spark and the sound queue, as the run leaves them (their
    // own tests state them): on a hit only the test's record of it on the
    // player, the full hit's hurt request and hit timers, and the
    // knock-back.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = kObject; at < kObject + 0x50u; ++at) before[at] = g_ram[at];
    for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x20u; ++at) before[at] = g_ram[at];
    for (const uint32_t at : {0x0B50u, 0x0B52u, 0x0B53u}) before[at] = g_ram[at];
    std::vector<RamChange> changes;
    if (c.hit) {
      changes = object_attack_kit::player_hit_record(kObject);
      changes.insert(changes.end(), {{kPlayerHurt, 2}, {kPlayerHitTimer, 6}, {kPlayerKnockback, c.knockback}});
    }
    expect_ram_changes(before, changes);
    EXPECT_EQ(obj(kState), c.state);
    EXPECT_EQ(obj(kSubstate), 0);
    EXPECT_EQ(ram(kPlayerKnockback), c.knockback);
    EXPECT_EQ(ram(kPlayerHurt), c.hit ? 2 : 0) << "the full hit's hurt request";
    EXPECT_EQ(ram(kPlayerHitTimer), c.hit ? 6 : 0);
    EXPECT_EQ(obj(field::kInUse, pool::kSmall), c.hit ? 1 : 0) << "and its spark";
  }
  // The impact: a child, then deleted.
  place(4, 0);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(field::kInUse), 0);
  EXPECT_EQ(obj(field::kType, pool::kSmall), 1);
}

TEST_F(WallDart, StuckDartShiftsOnceAndEndsWithItsAnimation) {
  // The shift by the subtype's landing offsets plus bit 6 of the subtype,
  // the carry out of forming the index. Starting animation 5 leaves Y = 4,
  // subtype 1's index: the other subtypes tell an offset read through Y.
  struct Case {
    uint8_t subtype;
    uint16_t x_shift, y_shift;
  } cases[] = {{0x00, 0x10, 0x20}, {0x02, 0x12, 0x22}, {0x41, 0x11 + 1, 0x21}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.subtype));
    place_script(kSet, 5, {{2, 0}, {1, 0x80}});
    place(6, c.subtype);
    object_attack_kit::attack_reaches(kObject, 8);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj16(kX), 0x0200 + c.x_shift);
    EXPECT_EQ(obj16(kY), 0x0200 + c.y_shift);
    EXPECT_EQ(obj(kSubstate), 1);
    EXPECT_EQ(obj(kFrameTimer), 1) << "animation 5 started and ticked";
    EXPECT_EQ(ram(kPlayerCooldown), 0) << "never tested, though its attack reaches the player";
  }

  // The last dart plays its animation to the end frame.

  set_object16(kCameraX, 0, uint16_t(obj16(kX) - 0x80));
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kFrameCtrl), 0x80);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(field::kInUse), 0) << "deleted at the end frame";
  EXPECT_EQ(obj(kFrameTimer), 2) << "and ticked once more on the freed record, back to the first frame";

  place(6, 0);
  set_object(kObject, kSubstate, 1);
  set_object16(kCameraX, 0, 0x0000);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(field::kInUse), 0) << "removed outside its window";
  EXPECT_EQ(obj(kFrameTimer), 100);
}

TEST_F(WallDart, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  // Launch frames with the full hit: subtype 0 turns to face right, subtype 1
  // adds its positional knockback.
  std::set<uint32_t> launch;
  for (const uint8_t subtype : {0, 1}) {
    for (const uint32_t block : expect_handler_equivalence(bank_C2_DC12_M1X1, [subtype] {
           place(2, subtype);
           object_attack_kit::attack_reaches(kObject, 8);
           g_cpu.D = kObject;
         }))
      launch.insert(block);
  }
  for (const uint32_t block : {0xC2DC12, 0xC2DC1C, 0xC2DC5F, 0xC2DC6B, 0xC2DC85, 0xC2DCA6, 0xC2DCA9, 0xC2DCAF,
                               0xC2DCB2, 0xC2DCB8, 0xC2DCBE}) {
    EXPECT_TRUE(launch.count(block)) << std::hex << block;
  }
  expect_handler_equivalence(bank_C2_DC12_M1X1, [] {
    place(0, 1);
    g_cpu.D = kObject;
  });
  // Stuck: subtypes 0 and 2 with X other than the Y that starting the animation leaves.
  for (const uint8_t subtype : {0x00, 0x02, 0x41}) {
    expect_handler_equivalence(bank_C2_DC12_M1X1, [subtype] {
      place(6, subtype);
      g_cpu.D = kObject;
    });
  }
}

}  // namespace
