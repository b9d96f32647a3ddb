/*
 * Tests the flying projectile's handler at $C2:D332 one frame at a time. It covers setting up from
 * record 3 of the table at $C0:AA86, flight with probes that alternate sides, deletion on a player
 * hit or a wall, and a burst variant using set $28. SetUp writes the record, the hitboxes for both
 * animation sets and the flying animations, then loads the cartridge. place puts one object at
 * ($0200, $0200) with the camera at ($0180, $0180). effect_children counts the type-1 objects that
 * a deletion spawns, and the last test checks that resuming at any block in the interpreter gives
 * the same end state.
 */
#include <gtest/gtest.h>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "support/enemy_kit.h"
#include "support/object_attack_kit.h"

namespace {

// Offsets into the projectile's record, added to kObject.
constexpr uint8_t kState = 0x01, kSubstate = 0x02, kX = 0x05, kY = 0x08, kSubtype = 0x0B, kVisible = 0x0E,
                  kDrawMode = 0x0F, kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kTileBase = 0x15,
                  kFrameTimer = 0x16, kFrameCtrl = 0x17, kXSpeed = 0x1A, kYSpeed = 0x1C, kProbeX = 0x29,
                  kProbeY = 0x2A, kHitPoints = 0x35;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8, kSoundWrite = 0x0B50, kSoundCommand = 0x0B52,
                   kPlayerHurt = 0x0C0F, kPlayerLastAttacker = 0x0C31, kPlayerHitTimer = 0x0C36;
// Per-subtype records; record 3 starts at +$30, and subtypes $03 and $E3 both read it.
constexpr uint32_t kRecords = 0xC0AA86;
// The animation sets the flying and the burst variant take.
constexpr uint8_t kFlyingSet = 0x2D, kBurstSet = 0x28;
constexpr uint16_t kFlyingFrames = 0xA000;  // each animation of the flying set has a first frame of its own

// Effect objects (type 1) in small_object_pool; the hit sparks there are type 0.
int effect_children() {
  int children = 0;
  // Walks the small pool in $20-byte slots up to pool::kMini.
  for (uint16_t slot = pool::kSmall; slot < pool::kMini; slot += 0x20)
    children += g_ram[slot + field::kInUse] && g_ram[slot + field::kType] == 1;
  return children;
}

class FlyingProjectile : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    // Record 3: speeds (2, 1.5 up), launch offset (+16, -4), probe (+6, -2), script 7.
    cart.poke16(kRecords + 0x30, 0x0200);
    cart.poke16(kRecords + 0x32, 0x0180);
    cart.poke16(kRecords + 0x34, 0x0010);
    cart.poke16(kRecords + 0x36, 0xFFFC);
    // Probe X +6, probe Y −2 and script 7.
    cart.poke(kRecords + 0x38, {0x06, 0xFE, 0x07});
    object_attack_kit::boxes(cart, kFlyingSet);
    object_attack_kit::boxes(cart, kBurstSet);
    foe_kit::one_frame_animations(cart, kFlyingSet, 0x80, 5, kFlyingFrames);
    // Loaded after every poke so that the routine reads the finished cartridge.
    load(cart);
    g_ram[0xFE46] = 0x40;  // sprite set $46: tile base
    g_ram[0xFEC6] = 0x05;  // and attribute
  }
  // The camera sits $80 left of and above the object, so the object starts inside the view.
  static void place(uint8_t state, uint8_t subtype, uint8_t oam_attr) {
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, kState, state);
    set_object(kObject, kSubtype, subtype);
    set_object(kObject, kOamAttr, oam_attr);
    set_object16(kObject, kX, 0x0200);
    set_object16(kObject, kY, 0x0200);
    set_object16(kCameraX, 0, 0x0180);
    set_object16(kCameraY, 0, 0x0180);
    set_object(kObject, kFrameTimer, 10);
  }
  static uint32_t frame() { return run_handler(bank_C2_D332_M1X1); }
};

// The creator's attribute bit 6 mirrors the launch: clear gives speed $0200 and X $0200+$10=$0210,
// set gives $FE00 and $01F0. Y always moves −4 to $01FC, and the probe offsets stay +6/−2.
TEST_F(FlyingProjectile, InitialisationMirrorsSpeedAndOffsetButNotTheProbe) {
  struct Case {
    uint8_t subtype, oam_attr;
    uint16_t x_speed, x;
  } cases[] = {{0x03, 0x00, 0x0200, 0x0210}, {0xE3, 0x40, 0xFE00, 0x01F0}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.subtype));
    // Adds $3A under the facing bit to show that the initialisation drops those bits and keeps
    // only the facing.
    place(0, c.subtype, uint8_t(c.oam_attr | 0x3A));
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj16(kXSpeed), c.x_speed);
    EXPECT_EQ(obj16(kYSpeed), 0x0180);
    EXPECT_EQ(obj16(kX), c.x) << "moved by the launch offset only";
    EXPECT_EQ(obj16(kY), 0x01FC);
    EXPECT_EQ(obj(kProbeX), 0x06);
    EXPECT_EQ(obj(kProbeY), 0xFE);
    // For example, with attribute $3A the result is $35: the creator's $3A is replaced by $30 and
    // the sprite set's $05.
    EXPECT_EQ(obj(kOamAttr), uint8_t(c.oam_attr | 0x30 | 0x05));
    EXPECT_EQ(obj(kTileBase), 0x40);
    EXPECT_EQ(obj(kAnimSet) & 0x7F, 0x2D);
    EXPECT_EQ(obj16(kAnimPtr), foe_kit::own_frame(kFlyingFrames, 7)) << "the record's animation";
    EXPECT_EQ(obj(kDrawMode), 2);
    EXPECT_EQ(obj(kState), 4);
    EXPECT_EQ(obj(kVisible), 0x81);
  }
}

// After the initialisation frame leaves $06, each flying frame flips probe X between $FA and $06,
// starting with $FA.
TEST_F(FlyingProjectile, FacingRightProbesOnAlternatingSides) {
  place(0, 0x03, 0x40);
  EXPECT_EQ(frame(), 0u);
  const uint8_t expected[] = {0xFA, 0x06, 0xFA};
  for (const uint8_t probe_x : expected) {
    // Moves the camera to $80 left of the projectile's current X, so it stays in view however far
    // it flies.
    set_object16(kCameraX, 0, uint16_t(obj16(kX) - 0x80));
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kProbeX), probe_x);
  }
  EXPECT_EQ(obj(kState), 4);
}

TEST_F(FlyingProjectile, PlayerHitAndWallInOneFrameSpawnTwiceAndDeleteTwice) {
  struct Case {
    const char *what;
    bool player_hit, wall;
    int children;
    uint8_t visible;
  } cases[] = {
      {"both", true, true, 2, 0x00},
      {"player hit, clear probe: still drawn", true, false, 1, 0x81},
      {"wall alone", false, true, 1, 0x00},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(4, 0x03, 0x00);
    // With no speed, the probe point stays at $0200+6, $0200−2 = ($0206, $01FE), where the wall
    // tile is placed.
    set_object16(kObject, kXSpeed, 0);
    set_object16(kObject, kYSpeed, 0);
    set_object(kObject, kProbeX, 0x06);
    set_object(kObject, kProbeY, 0xFE);
    // Puts a wall tile where the probe reads.
    if (c.wall) place_tile(0x0206, 0x01FE, 3, 0x0010, 0x01);
    set_object(kObject, kAnimSet, kFlyingSet);
    set_object(kObject, kVisible, 0x81);  // drawn last frame
    object_attack_kit::attack_reaches(kObject, c.player_hit ? 8 : 40);
    object_attack_kit::player_hit_neighbours();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(frame(), 0u);
    // Outside the projectile's own record (checked here where it tells),
    // the scratch, the spark, the children and the sound queue, as the run
    // leaves them (their own tests state them): on a hit only the test's
    // record of it on the player, its attacker re-armed to none, and the
    // full hit's hurt request, hit timer and knock-back.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = kObject; at < kObject + 0x50u; ++at) before[at] = g_ram[at];
    // Three $20-byte slots of the small pool: the spark and up to two effect children.
    for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x60u; ++at) before[at] = g_ram[at];
    // The sound queue bytes, stated separately by the wall checks below.
    for (const uint32_t at : {0x0B50u, 0x0B52u, 0x0B53u, 0x0B54u, 0x0B55u}) before[at] = g_ram[at];
    std::vector<RamChange> changes;
    if (c.player_hit) {
      // Attacker 0: the hit re-arms the player's last attacker to none.
      changes = object_attack_kit::player_hit_record(0x0000);
      changes.insert(changes.end(), {{kPlayerHurt, 2}, {kPlayerHitTimer, 6}, {0x0C4Bu, 0x40}});
    }
    expect_ram_changes(before, changes);
    // Two children when both a hit and a wall occur in one frame, otherwise one.
    EXPECT_EQ(effect_children(), c.children);
    EXPECT_EQ(obj16(field::kInUse), 0) << "deleted";
    EXPECT_EQ(ram(kPlayerHurt), c.player_hit ? 2 : 0) << "the full hit";
    EXPECT_EQ(ram(kPlayerHitTimer), c.player_hit ? 6 : 0);
    if (c.player_hit) {
      EXPECT_EQ(word_at(kPlayerLastAttacker), 0) << "re-armed after the hit";
    }
    EXPECT_EQ(ram(kSoundWrite), c.wall ? 2 : 0);
    if (c.wall) {
      EXPECT_EQ(ram(kSoundCommand), 0x1F);
    }
    EXPECT_EQ(obj(kVisible), c.visible);
  }
}

// Subtype $10 uses the burst set's two-frame script. The initialisation frame gives state 2, 1 hit
// point and the creator's graphics without drawing. The next frame keeps the object, and on the
// frame where its animation ends it is deleted, drawn and still hurts the player.
TEST_F(FlyingProjectile, BurstVariantLastsItsAnimationAndStillHurtsOnItsLastFrame) {
  place_script(0x28, 5, {{2, 0}, {1, 0x80}});
  place(0, 0x10, 0x3A);
  set_object(kObject, kVisible, 0);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kState), 2);
  EXPECT_EQ(obj(kHitPoints), 1);
  EXPECT_EQ(obj(kOamAttr), 0x3A) << "graphics as created";
  EXPECT_EQ(obj(kVisible), 0) << "not drawn on the initialisation frame";

  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(field::kInUse), 1);
  object_attack_kit::attack_reaches(kObject, 8);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kFrameCtrl), 0x80);
  EXPECT_EQ(obj16(field::kInUse), 0) << "deleted first";
  EXPECT_EQ(obj(kVisible), 0x81) << "then still drawn";
  EXPECT_EQ(ram(kPlayerHurt), 2) << "and still tested: the full hit";
  EXPECT_EQ(ram(kPlayerHitTimer), 6);
  EXPECT_EQ(ram(kSoundCommand), 0x10);
}

// Three set-ups go through the interpreter comparison: initialisation, a hit in flight (which must
// pass the hit block $C2:D412) and the burst's last frame.
TEST_F(FlyingProjectile, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  expect_handler_equivalence(bank_C2_D332_M1X1, [] {
    place(0, 0x03, 0x40);
    // The direct page points at the object's record, where the handler reads its fields.
    g_cpu.D = kObject;
  });
  const auto hit = expect_handler_equivalence(bank_C2_D332_M1X1, [] {
    place(4, 0x03, 0x40);
    set_object(kObject, kAnimSet, kFlyingSet);
    set_object(kObject, kVisible, 0x81);
    object_attack_kit::attack_reaches(kObject, 8);
    g_cpu.D = kObject;
  });
  EXPECT_TRUE(hit.count(0xC2D412)) << "the hit";
  expect_handler_equivalence(bank_C2_D332_M1X1, [] {
    place(2, 0x10, 0x00);
    set_object(kObject, kFrameCtrl, 0x80);
    set_object(kObject, kFrameTimer, 1);
    g_cpu.D = kObject;
  });
}

}  // namespace
