/*
 * Tests the recompiled handler of a stage object that acts either as a launcher or as its missile,
 * with the guest code and its state table placed in the cartridge by launcher_code. The fixture
 * puts one object record at kObject with a state, subtype, attribute byte and position near the
 * camera. Each pass() runs the handler once on that record. The checks cover the record, player
 * RAM, the attack and small-object pools, the sound queue and the draw count. The tests cover
 * first-pass setup by subtype, the missile's growing speed, the launcher firing into the attack
 * pool, a full pool, the missile's hit on the player, deletion outside the window, and resuming
 * after a yield at each block.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "stage_object_kit.h"

namespace {

using namespace stage_object_kit;

// Byte offsets of the fields this code uses inside an object record.
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kTileBase = 0x15, kFrameTimer = 0x16,
                  kFrameCtrl = 0x17, kXSpeed = 0x1A, kYSpeed = 0x1C, kGravity = 0x1E, kXAccel = 0x1F, kHitTimer = 0x36,
                  kHitsTaken = 0x39;
// Addresses of the player fields the missile's hit reads or writes, and of the sound queue's end
// index and first command entry.
constexpr uint16_t kPlayerHitAttackId = 0x0C30, kPlayerHitPoints = 0x0C35, kPlayerHitTimer = 0x0C36,
                   kPlayerLastAttacker = 0x0C31, kPlayerDrawMode = 0x0C0F, kKnockbackDir = 0x0C4B,
                   kSoundEnd = 0x0B50, kSoundCommand = 0x0B52;
// Every test places the object at this position, with the camera kept near it.
constexpr uint16_t kX = 0x0200, kY = 0x0180;
constexpr uint16_t kDamageRow = 0xB000;  // in bank $C7, named by the word at $C7:A7D7

// Our guest code of the launcher and missile, $C2:E554-$C2:E673, the state table included.
void launcher_code(GameCart &cart) {
  cart.poke(0xC2E554, {0xA6, 0x01, 0x7C, 0x59, 0xE5, 0x5F, 0xE5, 0xC2, 0xE5, 0x14, 0xE6});
  cart.poke(0xC2E55F, {0xA5, 0x0B, 0x29, 0x0F, 0x1A, 0x0A, 0x85, 0x01, 0xA5, 0x0B, 0x29, 0xF0, 0xD0, 0x10, 0xA9, 0x0C,
                       0x85, 0x12, 0x64, 0x15, 0xA5, 0x14, 0x29, 0x40, 0x09, 0x29, 0x85, 0x14, 0x80, 0x14, 0xA9, 0x78,
                       0x85, 0x12, 0xAF, 0xC2, 0xFE, 0x7E, 0x85, 0x15, 0xA5, 0x14, 0x0F, 0x42, 0xFF, 0x7E, 0x09, 0x20,
                       0x85, 0x14, 0x64, 0x39, 0xA9, 0x02, 0x85, 0x0F, 0xA5, 0x0B, 0x29, 0x0F, 0x22, 0x8F, 0x1E, 0xC0,
                       0x22, 0xDE, 0x1E, 0xC0, 0x24, 0x14, 0xC2, 0x30, 0xA9, 0x00, 0x08, 0xA2, 0x00, 0x01, 0x70, 0x06,
                       0xA9, 0x00, 0xF8, 0xA2, 0x00, 0xFF, 0x85, 0x1A, 0x86, 0x1F, 0x64, 0x1C, 0xE2, 0x30, 0x64, 0x1E,
                       0x4C, 0x2C, 0xF1});
  cart.poke(0xC2E5C2, {0x22, 0x6D, 0x1E, 0xC0, 0xA5, 0x17, 0xF0, 0x45, 0x10, 0x05, 0x22, 0x4E, 0x08, 0xC1, 0x60, 0x22,
                       0x26, 0x08, 0xC1, 0xD0, 0x24, 0xFE, 0x00, 0x00, 0xA9, 0x1A, 0x9D, 0x0A, 0x00, 0xA5, 0x0B, 0x29,
                       0xF0, 0x09, 0x01, 0x9D, 0x0B, 0x00, 0xA5, 0x14, 0x29, 0x40, 0x9D, 0x14, 0x00, 0xC2, 0x20, 0xA5,
                       0x05, 0x9D, 0x05, 0x00, 0xA5, 0x08, 0x9D, 0x08, 0x00, 0xE2, 0x20, 0xA5, 0x0B, 0x29, 0xF0, 0xD0,
                       0x04, 0xA9, 0x4E, 0x80, 0x02, 0xA9, 0x67, 0x22, 0x31, 0x16, 0xC0, 0xE6, 0x02, 0x22, 0xDE, 0x1E,
                       0xC0, 0x60});
  cart.poke(0xC2E614, {0x22, 0x25, 0x02, 0xC1, 0x22, 0x6D, 0x1E, 0xC0, 0x22, 0xDE, 0x1E, 0xC0, 0xA5, 0x0E, 0xD0, 0x05,
                       0x22, 0x4E, 0x08, 0xC1, 0x60, 0x20, 0x8D, 0xF0, 0xF0, 0x45, 0x0B, 0xF4, 0x00, 0x00, 0x2B, 0xA5,
                       0x0C, 0x29, 0x40, 0x49, 0x40, 0x8D, 0x4B, 0x0C, 0xAD, 0x30, 0x0C, 0x29, 0x7F, 0xA8, 0xA2, 0x24,
                       0xC2, 0x20, 0xAF, 0xD7, 0xA7, 0xC7, 0x85, 0x10, 0xE2, 0x20, 0xA9, 0xC7, 0x85, 0x12, 0xAD, 0x35,
                       0x0C, 0x38, 0xF7, 0x10, 0xB0, 0x01, 0x7B, 0x8D, 0x35, 0x0C, 0xA9, 0x01, 0x85, 0x02, 0x20, 0x14,
                       0xF4, 0x2B, 0xA9, 0x06, 0x85, 0x36, 0x8D, 0x36, 0x0C, 0xA9, 0x10, 0x22, 0x06, 0x16, 0xC0, 0x60});
}

class LauncherMissile : public StageObjectFixture {
 protected:
  void SetUp() override {
    StageObjectFixture::SetUp();
    launcher_code(cart);
    // Sets the word at $C7:A7D7 to kDamageRow, so the hit test's damage lookup reads from the row
    // at $C7:B000.
    cart.poke16(0xC7A7D7, kDamageRow);
    // Scripts for the two animation sets the setup chooses (0x78 for the launcher, 0x0C for the
    // missile), so the first pass's animation step finds data.
    place_script(0x78, 0, {{0x40, 0x80}});
    place_script(0x0C, 1, {{0x40, 0x80}});
  }
  // Writes a fresh in-use record. The caller chooses state 0 for first-pass setup, 2 for the
  // launcher or 4 for the missile.
  static void place(uint8_t state, uint8_t subtype, uint8_t attr) {
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, field::kState, state);
    set_object(kObject, field::kSubtype, subtype);
    set_object(kObject, kOamAttr, attr);
    set_object16(kObject, field::kX, kX);
    set_object16(kObject, field::kY, kY);
    set_object(kObject, kFrameTimer, 0x40);  // no frame change during a test
    camera_near(kX, kY);
  }
  // One frame of the object. A result of 0 means the run completed without a yield or other stop.
  static uint32_t pass() { return run_handler(bank_C2_E554_M1X1); }
};

// In these cases the high nibble of the subtype picks the behaviour: 0x10 gives the launcher
// (state 2), and 0x01 gives the missile (state 4). Attribute bit 0x40 picks the direction: set
// gives +0x0800 with +0x0100 acceleration; clear gives their negatives.
TEST_F(LauncherMissile, InitialisationChoosesBehaviourLookAndFlight) {
  struct Case {
    const char *what;
    uint8_t subtype, attr, state, anim_set, tile_base, oam_attr;
    uint16_t x_speed, x_accel;
  } cases[] = {
      {"launcher, second look, facing right", 0x10, 0x40, 2, 0x78, 0x5A, 0x63, 0x0800, 0x0100},
      {"missile, first look, facing left", 0x01, 0x00, 4, 0x0C, 0x00, 0x29, 0xF800, 0xFF00},
      {"missile, first look, facing right", 0x01, 0xC7, 4, 0x0C, 0x00, 0x69, 0x0800, 0x0100},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(0, c.subtype, c.attr);
    // These fields are set to non-zero values so that the checks can show the setup clears them.
    set_object(kObject, kTileBase, 0x33);
    set_object(kObject, kHitsTaken, 7);
    set_object(kObject, kYSpeed, 0x55);
    set_object(kObject, kGravity, 0x55);
    // The launcher takes its tile base from here (0x5A). Its expected attribute 0x63 is 0x40 for
    // facing, 0x03 from $FF42 and 0x20.
    g_ram[0xFEC2] = 0x5A;
    g_ram[0xFF42] = 0x03;
    // The player's last attacker is set to this object, so the check further down can show the
    // jump to $F12C clearing it.
    g_ram[kPlayerLastAttacker] = uint8_t(kObject);
    g_ram[kPlayerLastAttacker + 1] = uint8_t(kObject >> 8);
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(obj(field::kState), c.state);
    EXPECT_EQ(obj(kAnimSet) & 0x7F, c.anim_set);
    EXPECT_EQ(obj(kTileBase), c.tile_base);
    EXPECT_EQ(obj(kOamAttr), c.oam_attr);
    EXPECT_EQ(obj16(kXSpeed), c.x_speed);
    EXPECT_EQ(obj16(kXAccel), c.x_accel);
    EXPECT_EQ(obj16(kYSpeed), 0);
    EXPECT_EQ(obj(kGravity), 0);
    EXPECT_EQ(obj(kHitsTaken), 0);
    EXPECT_EQ(obj(field::kDrawMode), 2);
    EXPECT_EQ(obj16(kAnimPtr), c.anim_set == 0x78 ? 0x1000 : 0x1007) << "animation subtype AND $0F";
    EXPECT_EQ(ram(kDraws), 1);
    EXPECT_EQ(word_at(kPlayerLastAttacker), 0) << "the jump to $F12C re-arms the player's hit test";
    EXPECT_EQ(obj16(field::kX), kX);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
  }
}

// The first pass only sets the missile up. After that the acceleration is added before the move:
// −0x0800 − 0x0100 = −0x0900 gives 9 pixels, then 10, then 11.
TEST_F(LauncherMissile, MissileGainsAPixelAFrameFromItsSecondPass) {
  place(0, 0x01, 0x00);
  EXPECT_EQ(pass(), 0u);
  for (const int step : {9, 10, 11}) {
    const uint16_t before = obj16(field::kX);
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(uint16_t(before - obj16(field::kX)), step);
  }
}

// A control byte that is non-zero and positive fires each pass. 0 only draws the launcher, and a
// negative byte deletes it.
TEST_F(LauncherMissile, LauncherFiresOnEachControlPassAndEndsAtItsEndFrame) {
  place(2, 0x10, 0x41);
  set_object(kObject, kFrameCtrl, 0x01);
  // The free attack records' fields past those a deletion clears, left over
  // from earlier objects, each non-zero: the missiles' stores of the wrong
  // width show.
  for (uint16_t record = pool::kAttack; record < pool::kAttack + 0x40 * 3; record += 0x40)
    for (uint8_t i = 4; i < 0x40; ++i)
      if (i != field::kVisible && i != field::kDrawMode) g_ram[record + i] = uint8_t(0x40 + i);
  for (int shot = 1; shot <= 3; ++shot) {
    // A non-zero high byte in A makes a 16-bit store where an 8-bit one is intended write a wrong
    // value into RAM.
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    const std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(live_attack_records(), shot);
    EXPECT_EQ(ram(kSoundEnd), 2 * shot);
    EXPECT_EQ(g_cpu.x, 0) << "the slot search leaves the index registers 16-bit";
    // A missile in the next free record, of the launcher's position, side
    // and subtype group; the shot's sound $67 queued; the shot counted, the
    // animation ticked and drawn.
    const uint32_t missile = uint32_t(pool::kAttack + 0x40 * (shot - 1));
    // Each sound queue entry takes two bytes, so kSoundEnd grows by 2 with each shot.
    const uint32_t entry = uint32_t(kSoundCommand + 2 * (shot - 1));
    expect_ram_changes(before, {{missile + field::kInUse, 1},
                                {missile + field::kType, 0x1A},
                                {missile + field::kSubtype, 0x11},
                                {missile + kOamAttr, 0x40},
                                {missile + field::kX, uint8_t(kX)},
                                {missile + field::kX + 1u, uint8_t(kX >> 8)},
                                {missile + field::kY, uint8_t(kY)},
                                {missile + field::kY + 1u, uint8_t(kY >> 8)},
                                {kSoundEnd, uint8_t(2 * shot)},
                                {entry, 0x67},
                                {entry + 1, 0x00},
                                {kObject + field::kSubstate, uint8_t(shot)},
                                {kObject + kFrameTimer, uint8_t(0x40 - shot)},
                                {kDraws, uint8_t(shot)}});
  }
  // The first queue entry still holds the first shot's $67.
  EXPECT_EQ(ram(kSoundCommand), 0x67);
  EXPECT_EQ(obj(field::kSubstate), 3);
  EXPECT_EQ(ram(kDraws), 3);
  const uint16_t missile = pool::kAttack + 0x40;
  EXPECT_EQ(ram(missile + field::kType), 0x1A);
  EXPECT_EQ(ram(missile + field::kSubtype), 0x11);
  EXPECT_EQ(ram(missile + kOamAttr), 0x40);
  EXPECT_EQ(word_at(missile + field::kX), kX);
  EXPECT_EQ(word_at(missile + field::kY), kY);

  // With the control byte set to 0 the launcher fires nothing, but it is still drawn.
  set_object(kObject, kFrameCtrl, 0x00);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(live_attack_records(), 3) << "control byte 0: only drawn";
  EXPECT_EQ(ram(kDraws), 4);
  set_object(kObject, kFrameCtrl, 0x80);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kInUse), 0);
  EXPECT_EQ(live_attack_records(), 3);
  EXPECT_EQ(ram(kDraws), 4) << "deleted before any shot or drawing";
}

// With all eight attack records in use no missile is written. The shot's sound ($4E for subtype
// group 0) and the shot count still change.
TEST_F(LauncherMissile, FullAttackPoolStillSoundsAndCounts) {
  for (int i = 0; i < 8; ++i) g_ram[pool::kAttack + 0x40 * i] = 1;
  place(2, 0x00, 0x00);
  set_object(kObject, kFrameCtrl, 0x7F);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(ram(kSoundCommand), 0x4E);
  EXPECT_EQ(obj(field::kSubstate), 1);
  EXPECT_EQ(ram(pool::kAttack + field::kType), 0);
}

// Hit points after the hit are the old value minus the damage, and 0 when the subtraction borrows.
// Knockback is the missile's facing bit inverted: 0x40 gives 0x00, and 0x00 gives 0x40.
TEST_F(LauncherMissile, MissileHitTakesTheDamageRowAndSetsTheKnockback) {
  struct Case {
    uint8_t attr, hit_points, damage, hit_points_after, knockback;
  } cases[] = {
      {0x40, 3, 5, 0, 0x00},  // borrows: 0
      {0x00, 5, 5, 0, 0x40},
      {0x40, 9, 5, 4, 0x00},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << int(c.hit_points) << " - " << int(c.damage));
    place(4, 0x01, c.attr);
    attack_reaches_player(0x0C);
    // The attack box's id $87 becomes the player's hit_attack_id: column 7 of the row.
    place_rom(0xC78005, {0x87});
    place_rom(0xC70000 | (kDamageRow + 7), {c.damage});
    set_object16(kObject, kXAccel, 0);
    g_ram[kPlayerHitPoints] = c.hit_points;
    // A non-zero draw mode is set beforehand, so that the check can show the hit leaves it
    // unchanged.
    g_ram[kPlayerDrawMode] = 0x11;
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(ram(kPlayerHitAttackId), 0x87);
    EXPECT_EQ(ram(kPlayerHitPoints), c.hit_points_after);
    EXPECT_EQ(ram(kKnockbackDir), c.knockback);
    EXPECT_EQ(obj(kHitTimer), 6);
    EXPECT_EQ(ram(kPlayerHitTimer), 6);
    EXPECT_EQ(ram(kSoundCommand), 0x10);
    EXPECT_EQ(ram(pool::kSmall), 1) << "a spark";
    EXPECT_EQ(ram(pool::kSmall + field::kSubtype), 1);
    EXPECT_EQ(ram(kPlayerDrawMode), 0x11) << "no hurt request";
    EXPECT_EQ(obj(field::kInUse), 1) << "the missile flies on";
    // D still points at the object's record after the pass.
    EXPECT_EQ(g_cpu.D, kObject);
  }
  // A hit yields and resumes like the rest of the missile.
  const auto blocks = expect_handler_equivalence(bank_C2_E614_M1X1, [this] {
    place(4, 0x01, 0x40);
    attack_reaches_player(0x0C);
    g_ram[kPlayerHitPoints] = 3;
    g_cpu.D = kObject;
  });
  for (const uint32_t block : {0xC2E614, 0xC2E620, 0xC2E629, 0xC2E62C, 0xC2E62E, 0xC2E65A, 0xC2E65B, 0xC2E665,
                               0xC2E673})
    EXPECT_TRUE(blocks.count(block)) << std::hex << block;
}

TEST_F(LauncherMissile, MissileOutsideTheWideWindowIsDeleted) {
  place(4, 0x01, 0x00);
  // 0x200 pixels to the side is outside the missile's window, so the pass deletes it.
  camera_near(kX + 0x200, kY);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kInUse), 0);
}

// Three launcher paths: a normal shot, a shot with the attack pool full, and deletion on a
// negative control byte.
TEST_F(LauncherMissile, YieldAtEveryLauncherBlockResumesToTheSameEnd) {
  struct Case {
    uint8_t ctrl, subtype;
    bool pool_full;
    std::vector<uint32_t> blocks;
  } cases[] = {
      {0x01, 0x00, false, {0xC2E5C2, 0xC2E5C6, 0xC2E5CA, 0xC2E5D1, 0xC2E5D5, 0xC2E5D7, 0xC2E5FB, 0xC2E603, 0xC2E609,
                           0xC2E60D, 0xC2E60F, 0xC2E613}},
      {0x01, 0x10, true, {0xC2E5FB, 0xC2E607, 0xC2E609}},
      {0x80, 0x00, false, {0xC2E5CC, 0xC2E5D0}},
  };
  for (const Case &c : cases) {
    const auto blocks = expect_handler_equivalence(bank_C2_E5C2_M1X1, [&c] {
      place(2, c.subtype, 0x40);
      set_object(kObject, kFrameCtrl, c.ctrl);
      if (c.pool_full)
        for (int i = 0; i < 8; ++i) g_ram[pool::kAttack + 0x40 * i] = 1;
      g_cpu.D = kObject;
    });
    for (const uint32_t block : c.blocks) EXPECT_TRUE(blocks.count(block)) << std::hex << block;
  }
  // Checks the call sites at the entry, at the setup code, and at the launcher and missile states.
  expect_sites_hold({0xC2E554, 0xC2E55F, 0xC2E5C2, 0xC2E614});
}

}  // namespace
