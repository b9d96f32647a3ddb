#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "support/enemy_kit.h"
#include "support/object_attack_kit.h"

namespace {

constexpr uint16_t kWeapon = pool::kAttack;  // the weapon's record; children take the next free ones
constexpr uint8_t kState = 0x01, kSubstate = 0x02, kXFrac = 0x04, kX = 0x05, kY = 0x08, kType = 0x0A,
                  kSubtype = 0x0B, kVisible = 0x0E, kAnimSet = 0x12, kFrameTimer = 0x16,
                  kFrameCtrl = 0x17, kXSpeed = 0x1A, kYSpeed = 0x1C, kGravity = 0x1E, kShape = 0x27,
                  kProbeAdjust = 0x2D;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8, kSoundWrite = 0x0B50, kSoundCommand = 0x0B52,
                   kPlayerHurt = 0x0C0F, kPlayerLastAttacker = 0x0C31, kPlayerHitPoints = 0x0C35,
                   kPlayerHitTimer = 0x0C36, kKnockbackDir = 0x0C4B, kPlayerCooldown = 0x0C4C;
constexpr uint32_t kDirectionSpeeds = 0xC0C2A3;
constexpr uint8_t kSet = 0x2E;  // the animation set of every weapon

uint16_t attack_slot(int n) { return uint16_t(pool::kAttack + 0x40 * n); }

class EnemyWeapons : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    cart.poke(0xC0AAD6, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16});  // weapon_draw_mode_table
    cart.poke(0xC0AADD, {0x00, 0x01, 0x02, 0x03, 0x03, 0x04, 0x04});  // weapon_anim_table
    cart.poke16(kDirectionSpeeds + 4 * 12, 0x0300);
    cart.poke16(kDirectionSpeeds + 4 * 12 + 2, 0xFF00);
    cart.poke16(kDirectionSpeeds + 4 * 10, 0xFD00);
    cart.poke16(kDirectionSpeeds + 4 * 10 + 2, 0x0100);
    object_attack_kit::boxes(cart, kSet);
    load(cart);
  }
  static void place(uint8_t state, uint8_t substate, uint8_t subtype, uint16_t record = kWeapon) {
    set_object(record, field::kInUse, 1);
    set_object(record, kState, state);
    set_object(record, kSubstate, substate);
    set_object(record, kSubtype, subtype);
    set_object16(record, kX, 0x0200);
    set_object16(record, kY, 0x0200);
    set_object(record, kFrameTimer, 10);
    set_object16(kCameraX, 0, 0x0180);
    set_object16(kCameraY, 0, 0x0180);
  }
  static uint32_t frame(uint16_t record = kWeapon) { return run_handler(bank_C2_D502_M1X1, record); }
  // One frame of the weapon with the player ready to be hit again (no
  // cooldown, no record of the last attack): whether it was hit.
  static bool frame_hits_player() {
    ready_player();
    EXPECT_EQ(frame(), 0u);
    return ram(kPlayerHitTimer) == 6;
  }
  static void ready_player() {
    g_ram[kPlayerCooldown] = 0;
    g_ram[kPlayerHitTimer] = 0;
    set_object16(kPlayerLastAttacker, 0, 0);
  }
  static int live_attack_records() {
    int live = 0;
    for (int n = 0; n < 8; ++n) live += obj(field::kInUse, attack_slot(n)) != 0;
    return live;
  }
};

TEST_F(EnemyWeapons, BombMovesFromItsFirstFrameAfterTheInitialisation) {
  place(0, 0, 1);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kState, kWeapon), 4);
  EXPECT_EQ(obj16(kX, kWeapon), 0x0200) << "the initialisation frame does not move";

  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(kXSpeed, kWeapon), 0x0300);
  EXPECT_EQ(obj16(kYSpeed, kWeapon), 0x0420 - 0x40);
  EXPECT_EQ(obj(kGravity, kWeapon), 0x40);
  EXPECT_EQ(obj(kProbeAdjust, kWeapon), 0x40);
  EXPECT_EQ(obj16(kShape, kWeapon), 0xAAE4);
  EXPECT_EQ(obj(kSubstate, kWeapon), 1);
  EXPECT_EQ(obj16(kX, kWeapon), 0x0203);
  EXPECT_EQ(obj16(kY, kWeapon), 0x0200 - 4) << "3.875 pixels up";
  EXPECT_EQ(obj(kVisible, kWeapon), 0x81);
}

TEST_F(EnemyWeapons, PlayerAttackExplodesAVisibleBombOnly) {
  for (const uint8_t visible : {0x81, 0x00}) {
    SetUp();
    SCOPED_TRACE(int(visible));
    place(2, 1, 0);
    player_attack_reaches(0x2E, kWeapon);
    set_object(kWeapon, kVisible, visible);
    set_object16(kWeapon, kYSpeed, 0x0040);  // hovering: gravity takes it to 0
    EXPECT_EQ(frame(), 0u);
    if (visible) {
      EXPECT_EQ(obj16(field::kInUse, kWeapon), 0) << "exploded";
      EXPECT_EQ(obj(field::kType, pool::kSmall), 1) << "the effect object";
      EXPECT_EQ(ram(kSoundCommand), 0x1F);
    } else {
      EXPECT_EQ(obj(field::kInUse, kWeapon), 1) << "an invisible bomb cannot be hit";
      EXPECT_EQ(ram(kSoundWrite), 0);
    }
  }
}

// A bomb hovering over the floor tile under its lowest probe point (its
// shape at $80:AAE4 centred (2, -8), 6 x 8), far below the camera window:
// this frame it lands.
TEST_F(EnemyWeapons, LandingBombLeavesAFlameAboveItUnlessHitOrThePoolIsFull) {
  struct Case {
    const char *what;
    bool hit, full;
  };
  const auto landing = [](const Case &c) {
    place(2, 1, 0);
    set_object16(kWeapon, kX, 0x0208);
    set_object16(kWeapon, kY, 0x02FE);
    set_object16(kWeapon, background::kPrevX, 0x0208);
    set_object16(kWeapon, background::kPrevY, 0x02FE);
    set_object16(kWeapon, kXSpeed, 0);
    set_object16(kWeapon, kYSpeed, 0x0040);  // hovering: gravity takes it to 0
    set_object16(kWeapon, kShape, 0xAAE4);
    set_object(kWeapon, kGravity, 0x40);
    set_object(kWeapon, kProbeAdjust, 0x40);
    for (int n = 1; n < 8; ++n) {
      set_object(attack_slot(n), field::kInUse, c.full ? 1 : 0);
      set_object(attack_slot(n), kXFrac, 0x5A);
    }
  };
  for (const Case c : {Case{"lands outside the window: the flame still made", false, false},
                       Case{"a full attack pool: no flame, still deleted", false, true},
                       Case{"hit on the landing frame: explodes without a flame", true, false}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    cart.poke(0xC0AAE4, {0x02, 0xF8, 0x06, 0x08, 0x03});
    background::set_response(cart, background::kFloorTable, 0x01, background::kVerticalSnap);
    place_tile(0x020A, 0x02FE, 1, 0x0100, 0x01);
    landing(c);
    if (c.hit) player_attack_reaches(0x2E, kWeapon);
    // The free slots' fields past those a deletion clears, left over from
    // earlier objects, each non-zero: the flame's stores of the wrong width
    // show.
    for (int n = 1; n < 8; ++n)
      for (uint8_t i = kX; i < 0x40; ++i)
        if (i != kVisible && i != field::kDrawMode) g_ram[attack_slot(n) + i] = uint8_t(0x40 + i);
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(field::kInUse, kWeapon), 0) << "deleted";
    EXPECT_EQ(live_attack_records(), c.full ? 7 : c.hit ? 0 : 1);
    // Besides the bomb's own record, landed or exploded and deleted, the
    // scratch, and on the hit the effect object and the sound queue, as
    // the run leaves them (their services' own tests state them): only the
    // player's hit counted, or the flame, in use, of type $0D and subtype 2
    // at the bomb's X and 16 pixels above it.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = kWeapon; at < kWeapon + 0x40u; ++at) before[at] = g_ram[at];
    if (c.hit) {
      for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x20u; ++at) before[at] = g_ram[at];
      for (const uint32_t at : {0x0B50u, 0x0B52u, 0x0B53u}) before[at] = g_ram[at];
    }
    const uint32_t flame = attack_slot(1);
    const uint16_t flame_y = uint16_t(obj16(kY, kWeapon) - 0x10);
    if (c.hit) {
      expect_ram_changes(before, {{0x0C49, 1}});  // the player's landed hits
    } else if (c.full) {
      expect_ram_changes(before, {});
    } else {
      expect_ram_changes(before, {{flame + 0u, 1},
                                  {flame + uint32_t(kType), 0x0D},
                                  {flame + uint32_t(kSubtype), 2},
                                  {flame + uint32_t(kX), 0x08},
                                  {flame + uint32_t(kX) + 1, 0x02},
                                  {flame + uint32_t(kY), uint8_t(flame_y)},
                                  {flame + uint32_t(kY) + 1, uint8_t(flame_y >> 8)}});
    }
    if (c.hit) {
      EXPECT_EQ(obj(field::kType, pool::kSmall), 1) << "the effect object";
      EXPECT_EQ(ram(kSoundCommand), 0x1F);
      continue;
    }
    EXPECT_EQ(ram(kSoundWrite), 0);
    EXPECT_NE(obj(background::kContactFlags, kWeapon) & 0x02, 0) << "on the floor";
    if (c.full) continue;
    EXPECT_EQ(obj(field::kInUse, flame), 1);
    EXPECT_EQ(obj(kType, flame), 0x0D);
    EXPECT_EQ(obj(kSubtype, flame), 2);
    EXPECT_EQ(obj(kState, flame), 0) << "its own initialisation comes next";
    EXPECT_EQ(obj16(kX, flame), 0x0208);
    EXPECT_EQ(obj16(kY, flame), uint16_t(obj16(kY, kWeapon) - 0x10)) << "16 pixels above the bomb's final position";
    EXPECT_EQ(obj(kXFrac, flame), 0x5A) << "the slot's own fraction";
    // The landing frame yields and resumes like the guest code.
    expect_handler_equivalence(bank_C2_D502_M1X1, [this, landing, c] {
      write_map();
      landing(c);
      g_cpu.D = kWeapon;
    });
  }
}

TEST_F(EnemyWeapons, FlameLightsOneCopyPerEventTickAndEndsAtTheJumpFrame) {
  place_script(0x2E, 2, {{3, 0x01}, {1, 0x80}});
  place(0, 0, 2);
  set_object(attack_slot(1), kXFrac, 0x77);
  EXPECT_EQ(frame(), 0u);  // the shared initialisation starts script 2
  object_attack_kit::attack_reaches(kWeapon, -8);
  EXPECT_FALSE(frame_hits_player()) << "the flame's first frame: drawing only";
  EXPECT_EQ(live_attack_records(), 1);
  // The free slots' fields past those a deletion clears, left over from
  // earlier objects, each non-zero but the first's fraction: the copies'
  // stores of the wrong width show.
  for (int n = 1; n < 8; ++n)
    for (uint8_t i = kX; i < 0x40; ++i)
      if (i != kVisible && i != field::kDrawMode) g_ram[attack_slot(n) + i] = uint8_t(0x40 + i);
  for (int tick = 0; tick < 2; ++tick) {
    SCOPED_TRACE(tick);
    ready_player();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_TRUE(frame_hits_player()) << "tested on every tick";
    // A copy in the next free slot, 16 pixels right; the flame's hit on the
    // player (the test's record of it, the exchange under mask $1F with the
    // damage row's 0, the knock-back 0 from the flip bit the initialisation
    // set), its animation ticked as the tick's own tests state it. The
    // scratch and the sparks as the run leaves them.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x40u; ++at) before[at] = g_ram[at];
    const uint32_t copy = attack_slot(tick + 1);
    std::vector<RamChange> changes = object_attack_kit::player_hit_record(kWeapon);
    changes.insert(changes.end(), {{copy + 0u, 1},
                                   {copy + uint32_t(kType), 0x0D},
                                   {copy + uint32_t(kSubtype), 2},
                                   {copy + uint32_t(kX), 0x10},
                                   {copy + uint32_t(kX) + 1, 0x02},
                                   {copy + uint32_t(kY), 0x00},
                                   {copy + uint32_t(kY) + 1, 0x02},
                                   {kWeapon + uint32_t(kFrameTimer), obj(kFrameTimer, kWeapon)},
                                   {kWeapon + 0x36u, 6},
                                   {kKnockbackDir, 0x00},
                                   {kPlayerHurt, 2},
                                   {kPlayerHitTimer, 6}});
    expect_ram_changes(before, changes);
  }
  EXPECT_EQ(live_attack_records(), 3) << "two event ticks, two flames";
  EXPECT_EQ(obj(kType, attack_slot(1)), 0x0D);
  EXPECT_EQ(obj(kSubtype, attack_slot(1)), 2);
  EXPECT_EQ(obj16(kX, attack_slot(1)), 0x0210);
  EXPECT_EQ(obj16(kY, attack_slot(1)), 0x0200);
  EXPECT_EQ(obj(kState, attack_slot(1)), 0) << "the copy initialises itself";
  EXPECT_EQ(obj(kXFrac, attack_slot(1)), 0x77) << "the slot keeps what it held";

  // The next tick reaches the jump frame: deleted before drawing and testing
  // (it was visible and in reach until then).
  EXPECT_EQ(obj(kVisible, kWeapon), 0x81);
  EXPECT_FALSE(frame_hits_player());
  EXPECT_EQ(obj16(field::kInUse, kWeapon), 0);
  EXPECT_EQ(obj(kVisible, kWeapon), 0);
}

TEST_F(EnemyWeapons, FlameFrameWithoutAnEventLightsNothingButStillHits) {
  place(6, 1, 2);
  set_object(kWeapon, kAnimSet, kSet);
  object_attack_kit::attack_reaches(kWeapon, -8);
  EXPECT_TRUE(frame_hits_player());
  EXPECT_EQ(live_attack_records(), 1) << "no copy";
  EXPECT_EQ(obj(kVisible, kWeapon), 0x81);
}

TEST_F(EnemyWeapons, FlameOutsideTheWindowOnItsFirstFrameVanishes) {
  for (const bool inside : {true, false}) {
    SetUp();
    place(6, 0, 2);
    set_object(kWeapon, kAnimSet, kSet);
    if (!inside) set_object16(kCameraX, 0, 0x0000);
    object_attack_kit::attack_reaches(kWeapon, -8);
    EXPECT_FALSE(frame_hits_player()) << "no hit test on the first frame";
    EXPECT_EQ(obj(field::kInUse, kWeapon), inside ? 1 : 0);
    EXPECT_EQ(obj(kSubstate, kWeapon), inside ? 1 : 0);
    EXPECT_EQ(obj(kVisible, kWeapon), inside ? 0x81 : 0) << "drawn, so a test would hit";
  }
}

TEST_F(EnemyWeapons, EmitterFiresAShotAndASoundPerEventTick) {
  struct Case {
    const char *what;
    uint8_t subtype;
    bool pool_full;
  } cases[] = {{"kind 3 fires kind 5", 3, false}, {"kind 4 fires kind 6", 4, false}, {"a full pool", 3, true}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(8, 0, c.subtype);
    set_object16(kWeapon, kX, 0x0234);
    set_object16(kWeapon, kY, 0x0256);
    set_object(kWeapon, kFrameCtrl, 0x05);
    if (c.pool_full)
      for (int n = 1; n < 8; ++n) set_object(attack_slot(n), field::kInUse, 1);
    // The slots' fields past those a deletion clears, left over from
    // earlier objects, each non-zero: the shots' stores of the wrong width
    // show.
    for (int n = 1; n < 8; ++n)
      for (uint8_t i = kXFrac; i < 0x40; ++i)
        if (i != kVisible && i != field::kDrawMode) g_ram[attack_slot(n) + i] = uint8_t(0x40 + i);
    for (int tick = 0; tick < 2; ++tick) {
      SCOPED_TRACE(tick);
      g_cpu.A = 0xA500;  // the accumulator's unused high byte
      std::vector<uint8_t> before = ram_snapshot();
      EXPECT_EQ(frame(), 0u);
      // The shot in the next free slot, of the emitter's kind + 2 at its
      // position; the sound $1A queued, its pan as the queue's own tests
      // state it; the emitter's animation ticked and drawn.
      const uint32_t sound = kSoundCommand + 2u * uint32_t(tick);
      std::vector<RamChange> changes = {{kSoundWrite, uint8_t(2 * tick + 2)},
                                        {sound, 0x1A},
                                        {sound + 1, ram(uint16_t(sound + 1))},
                                        {kWeapon + uint32_t(kFrameTimer), uint8_t(9 - tick)},
                                        {kWeapon + uint32_t(kVisible), 0x81}};
      if (!c.pool_full) {
        const uint32_t shot = attack_slot(tick + 1);
        changes.insert(changes.end(), {{shot + 0u, 1},
                                       {shot + uint32_t(kType), 0x0D},
                                       {shot + uint32_t(kSubtype), uint8_t(c.subtype + 2)},
                                       {shot + uint32_t(kX), 0x34},
                                       {shot + uint32_t(kX) + 1, 0x02},
                                       {shot + uint32_t(kY), 0x56},
                                       {shot + uint32_t(kY) + 1, 0x02}});
      }
      expect_ram_changes(before, changes);
    }
    EXPECT_EQ(ram(kSoundWrite), 4) << "two sounds";
    EXPECT_EQ(ram(kSoundCommand), 0x1A);
    if (!c.pool_full) {
      EXPECT_EQ(live_attack_records(), 3);
      EXPECT_EQ(obj(kSubtype, attack_slot(2)), c.subtype + 2);
      EXPECT_EQ(obj16(kX, attack_slot(2)), 0x0234);
      EXPECT_EQ(obj16(kY, attack_slot(2)), 0x0256);
    }
    EXPECT_EQ(obj(kVisible, kWeapon), 0x81);
  }
}

TEST_F(EnemyWeapons, EmitterAtItsEndFrameIsDeletedWithoutFiring) {
  place(8, 0, 3);
  set_object(kWeapon, kFrameCtrl, 0x80);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(field::kInUse, kWeapon), 0);
  EXPECT_EQ(obj(kFrameTimer, kWeapon), 9) << "ticked first";
  EXPECT_EQ(live_attack_records(), 0);
  EXPECT_EQ(ram(kSoundWrite), 0);
  EXPECT_EQ(obj(kVisible, kWeapon), 0) << "not drawn";
}

TEST_F(EnemyWeapons, BombLeavingTheViewInFlightIsDeleted) {
  place(2, 1, 0);
  set_object16(kCameraX, 0, 0x0000);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(field::kInUse, kWeapon), 0);
  EXPECT_EQ(live_attack_records(), 0) << "no flame without a landing";
  EXPECT_EQ(ram(kSoundWrite), 0);
}

TEST_F(EnemyWeapons, WeaponShotsTakeTheirDirectionAndFlyOnAfterAHit) {
  struct Case {
    uint8_t state, subtype;
    uint16_t x_speed, y_speed;
    uint8_t slot_visible;  // what the slot held: the first frame tests before drawing
  } cases[] = {{12, 5, 0x0300, 0xFF00, 0x81}, {14, 6, 0xFD00, 0x0100, 0x81}, {12, 5, 0x0300, 0xFF00, 0x00}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << int(c.subtype) << " visible " << int(c.slot_visible));
    // Attack 7 takes 3 of the player's 10 hit points.
    object_attack_kit::player_damage(cart, 3, 0x7000);
    load(cart);
    place(c.state, 0, c.subtype);
    set_object(kWeapon, kAnimSet, kSet);
    set_object(kWeapon, kVisible, c.slot_visible);
    object_attack_kit::attack_reaches(kWeapon, 8);
    object_attack_kit::player_hit_neighbours();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(frame(), 0u);
    // The shot's speeds from its direction, substate 1, drawn; on the hit
    // the test's record of it on the player (attack 7 by the shot, the first
    // rectangle, the cooldown) and the exchange under mask $1F (knock-back
    // away from the shot, 3 hit points, the hurt request, both hit timers).
    // The scratch and the spark as the run leaves them: their own tests
    // state them.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x20u; ++at) before[at] = g_ram[at];
    std::vector<RamChange> changes = {{kWeapon + uint32_t(kSubstate), 1},
                                      {kWeapon + uint32_t(kXSpeed), uint8_t(c.x_speed)},
                                      {kWeapon + uint32_t(kXSpeed) + 1, uint8_t(c.x_speed >> 8)},
                                      {kWeapon + uint32_t(kYSpeed), uint8_t(c.y_speed)},
                                      {kWeapon + uint32_t(kYSpeed) + 1, uint8_t(c.y_speed >> 8)},
                                      {kWeapon + uint32_t(kVisible), 0x81}};
    if (c.slot_visible) {
      const std::vector<RamChange> record = object_attack_kit::player_hit_record(kWeapon);
      changes.insert(changes.end(), record.begin(), record.end());
      changes.insert(changes.end(), {{kKnockbackDir, 0x40},
                                     {kPlayerHitPoints, 7},
                                     {kPlayerHurt, 2},
                                     {kPlayerHitTimer, 6},
                                     {kWeapon + 0x36u, 6}});
    }
    expect_ram_changes(before, changes);
    EXPECT_EQ(obj16(kXSpeed, kWeapon), c.x_speed);
    EXPECT_EQ(obj16(kYSpeed, kWeapon), c.y_speed);
    EXPECT_EQ(obj16(kX, kWeapon), 0x0200) << "no move on the first frame";
    EXPECT_EQ(obj(kFrameTimer, kWeapon), 10) << "no tick either";
    if (c.slot_visible) {
      // Mask $1F: the knockback from its facing, the damage, a spark, the
      // hurt request and both hit timers.
      EXPECT_EQ(ram(kKnockbackDir), 0x40);
      EXPECT_EQ(ram(kPlayerHitPoints), 7);
      EXPECT_EQ(obj(field::kInUse, pool::kSmall), 1) << "the spark";
      EXPECT_EQ(ram(kPlayerHurt), 2);
      EXPECT_EQ(ram(kPlayerHitTimer), 6);
    } else {
      EXPECT_EQ(ram(kPlayerHitPoints), 10) << "the slot held visible 0: no hit";
    }
    EXPECT_EQ(obj(field::kInUse, kWeapon), 1) << "not used up by the hit";
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj16(kX, kWeapon), uint16_t(0x0200 + int16_t(c.x_speed) / 256));
    EXPECT_EQ(obj(kFrameTimer, kWeapon), 9);
  }
  place(12, 1, 5);
  set_object16(kCameraX, 0, 0x0000);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(field::kInUse, kWeapon), 0) << "deleted outside the window";
}

TEST_F(EnemyWeapons, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  // Two entries naming the emitter, a flame lighting a copy, a bomb's first
  // frame through the slow bomb's own entry, a weapon shot hitting.
  for (const uint8_t state : {8, 10}) {
    expect_handler_equivalence(bank_C2_D502_M1X1, [state] {
      place(state, 0, 3);
      set_object(kWeapon, kFrameCtrl, 0x05);
      g_cpu.D = kWeapon;
    });
  }
  expect_handler_equivalence(bank_C2_D502_M1X1, [] {
    place(6, 1, 2);
    set_object(kWeapon, kFrameCtrl, 0x05);
    g_cpu.D = kWeapon;
  });
  const auto bomb = expect_handler_equivalence(bank_C2_D502_M1X1, [] {
    place(2, 0, 0);
    g_cpu.D = kWeapon;
  });
  for (const uint32_t block : {0xC2D502, 0xC2D53F, 0xC2D572, 0xC2D576, 0xC2D579}) {
    EXPECT_TRUE(bomb.count(block)) << std::hex << block;
  }
  const auto shot = expect_handler_equivalence(bank_C2_D502_M1X1, [] {
    place(12, 1, 5);
    set_object(kWeapon, kAnimSet, kSet);
    set_object(kWeapon, kVisible, 0x81);
    object_attack_kit::attack_reaches(kWeapon, 8);
    g_cpu.D = kWeapon;
  });
  EXPECT_TRUE(shot.count(0xC2D689)) << "the hit";
}

}  // namespace
