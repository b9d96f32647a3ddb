/*
 * Runs the emitter-and-flyer stage object handler at $C2:E674 on guest code written into the cart,
 * one frame per pass(). The fixture loads that code and scripts 4 and 5 of animation set $39, and
 * place() builds one object record at kObject. Subtype 0, the emitter, only initialises in its
 * first pass; in its next it puts a single flyer of type $1B, subtype 1, into the attack pool at
 * its own position. The flyer moves left, queues one sound, and is deleted on touching the player
 * or leaving the window. The last test checks that a yield at any block resumes to the same end
 * state as the interpreter.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "stage_object_kit.h"

namespace {

using namespace stage_object_kit;

// Offsets inside an object record, added to the record's base by set_object and obj.
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kTileBase = 0x15, kFrameTimer = 0x16,
                  kFrameCtrl = 0x17, kXSpeed = 0x1A, kYSpeed = 0x1C;
// Absolute RAM addresses of the player and sound state that the flyer's contact and first flight
// pass write.
constexpr uint16_t kPlayerDrawMode = 0x0C0F, kPlayerHitTimer = 0x0C36, kSoundCommand = 0x0B52;
// Start position for both kinds; expected positions derive from it, e.g. the flyer at $01FC after
// one move of 4 pixels left.
constexpr uint16_t kX = 0x0200, kY = 0x0180;

// Our guest code of the emitter and flyer, $C2:E674-$C2:E714, the state table included.
void emitter_code(GameCart &cart) {
  // Each poke writes one block at its own address; the handler entries driven directly in the last
  // test, $E6A7 and $E6E0, begin the third and fourth.
  cart.poke(0xC2E674, {0xA6, 0x01, 0x7C, 0x79, 0xE6, 0x7F, 0xE6, 0xA7, 0xE6, 0xE0, 0xE6});
  cart.poke(0xC2E67F, {0xA5, 0x0B, 0x1A, 0x0A, 0x85, 0x01, 0xAF, 0x56, 0xFE, 0x7E, 0x85, 0x15, 0xAF, 0xD6, 0xFE, 0x7E,
                       0x29, 0x01, 0x09, 0x62, 0x85, 0x14, 0xA9, 0x39, 0x85, 0x12, 0xA9, 0x04, 0x85, 0x0F, 0xA5, 0x0B,
                       0x18, 0x69, 0x04, 0x22, 0x8F, 0x1E, 0xC0, 0x60});
  cart.poke(0xC2E6A7, {0xA5, 0x02, 0xD0, 0x23, 0x22, 0x26, 0x08, 0xC1, 0xD0, 0x1B, 0xFE, 0x00, 0x00, 0xA9, 0x1B, 0x9D,
                       0x0A, 0x00, 0xA9, 0x01, 0x9D, 0x0B, 0x00, 0xC2, 0x20, 0xA5, 0x05, 0x9D, 0x05, 0x00, 0xA5, 0x08,
                       0x9D, 0x08, 0x00, 0xE6, 0x02, 0xE2, 0x30, 0x22, 0x6D, 0x1E, 0xC0, 0xA5, 0x17, 0x10, 0x05, 0x22,
                       0x4E, 0x08, 0xC1, 0x60, 0x22, 0x0A, 0x1F, 0xC0, 0x60});
  cart.poke(0xC2E6E0, {0xA5, 0x02, 0xD0, 0x15, 0xC2, 0x20, 0xA9, 0x00, 0xFC, 0x85, 0x1A, 0xE2, 0x20, 0xE6, 0x02, 0xA9,
                       0x18, 0x22, 0x06, 0x16, 0xC0, 0xA9, 0x40, 0x14, 0x14, 0x22, 0xED, 0x01, 0xC1, 0x20, 0x8D, 0xF0,
                       0xF0, 0x0A, 0xA9, 0x1F, 0x20, 0xB1, 0xF3, 0x22, 0x4E, 0x08, 0xC1, 0x60, 0x22, 0x0A, 0x1F, 0xC0,
                       0xA5, 0x0E, 0xF0, 0xF3, 0x60});
}

class EmitterFlyer : public StageObjectFixture {
 protected:
  void SetUp() override {
    StageObjectFixture::SetUp();
    emitter_code(cart);
    // Scripts 4 and 5 are the animations the initialisations choose: kAnimPtr reads $1000 for the
    // emitter's 4 and $1005 for the flyer's 5.
    place_script(0x39, 4, {{0x40, 0x00}});
    place_script(0x39, 5, {{0x40, 0x00}});
  }
  // The frame timer starts at $40 so one tick shows as $3F; camera_near keeps the object inside
  // the window so it is drawn and not deleted.
  static void place(uint8_t state, uint8_t subtype) {
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, field::kState, state);
    set_object(kObject, field::kSubtype, subtype);
    set_object16(kObject, field::kX, kX);
    set_object16(kObject, field::kY, kY);
    set_object(kObject, kFrameTimer, 0x40);
    set_object(kObject, kAnimSet, 0x39);
    camera_near(kX, kY);
  }
  static uint32_t pass() { return run_handler(bank_C2_E674_M1X1); }
};

// kTileBase copies $FE56, and kOamAttr reads $63 for both $FED6 values these tests use ($03 here,
// $01 below).
TEST_F(EmitterFlyer, EmitterPlacesExactlyOneFlyerInItsFirstEmitterPass) {
  place(0, 0);
  g_ram[0xFE56] = 0x48;
  g_ram[0xFED6] = 0x03;
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kState), 2);
  EXPECT_EQ(obj(kOamAttr), 0x63);
  EXPECT_EQ(obj(kTileBase), 0x48);
  EXPECT_EQ(obj(kAnimSet) & 0x7F, 0x39);
  EXPECT_EQ(obj(field::kDrawMode), 4);
  EXPECT_EQ(obj16(kAnimPtr), 0x1000) << "animation 4";
  EXPECT_EQ(live_attack_records(), 0);
  EXPECT_EQ(ram(kDraws), 0) << "no drawing in the initialisation pass";
  // The free attack record's fields past those a deletion clears, left over
  // from an earlier object, each non-zero and its own: the flyer's stores of
  // the wrong width show.
  for (uint8_t i = 4; i < 0x40; ++i)
    if (i != field::kVisible && i != field::kDrawMode) g_ram[pool::kAttack + i] = uint8_t(0x40 + i);
  g_cpu.A = 0xA500;  // the accumulator's unused high byte
  // expect_ram_changes fails on any byte outside the listed ones, so a store that leaks the $A5
  // high byte or touches a leftover field shows up.
  const std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(g_cpu.x, 1);
  // The flyer at the emitter's position; the emitter's substate word 1, its
  // animation ticked and drawn.
  expect_ram_changes(before, {{pool::kAttack + field::kInUse, 1},
                              {pool::kAttack + field::kType, 0x1B},
                              {pool::kAttack + field::kSubtype, 1},
                              {pool::kAttack + field::kX, uint8_t(kX)},
                              {pool::kAttack + field::kX + 1u, uint8_t(kX >> 8)},
                              {pool::kAttack + field::kY, uint8_t(kY)},
                              {pool::kAttack + field::kY + 1u, uint8_t(kY >> 8)},
                              {kObject + field::kSubstate, 1},
                              {kObject + field::kStep, 0},
                              {kObject + field::kVisible, 0x81},
                              {kObject + kFrameTimer, 0x3F},
                              {kDraws, 1}});
  // Later passes leave substate 1 alone, so no second flyer appears; only the draw count climbs,
  // to 3.
  for (int later = 1; later < 3; ++later) {
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(live_attack_records(), 1);
    EXPECT_EQ(g_cpu.x, 1);
  }
  EXPECT_EQ(ram(pool::kAttack + field::kType), 0x1B);
  EXPECT_EQ(ram(pool::kAttack + field::kSubtype), 1);
  EXPECT_EQ(word_at(pool::kAttack + field::kX), kX);
  EXPECT_EQ(word_at(pool::kAttack + field::kY), kY);
  EXPECT_EQ(obj16(field::kSubstate), 1);
  EXPECT_EQ(ram(kDraws), 3);
}

// State 2 skips initialisation, and frame control $80 ends the emitter in this pass; the flyer is
// still placed before the deletion, and nothing is drawn.
TEST_F(EmitterFlyer, EmitterEndingInItsFirstPassStillPlacesItsFlyer) {
  place(2, 0);
  set_object(kObject, kFrameCtrl, 0x80);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(live_attack_records(), 1);
  EXPECT_EQ(obj(field::kInUse), 0);
  EXPECT_EQ(ram(kDraws), 0);
}

// All eight attack records marked in use: the substate stays 0, so the next pass tries again and
// takes the freed record 5.
TEST_F(EmitterFlyer, FullPoolKeepsTheEmitterTrying) {
  for (int i = 0; i < 8; ++i) g_ram[pool::kAttack + 0x40 * i] = 1;
  place(2, 0);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kSubstate), 0);
  g_ram[pool::kAttack + 0x40 * 5] = 0;
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kSubstate), 1);
  EXPECT_EQ(ram(pool::kAttack + 0x40 * 5 + field::kType), 0x1B);
}

// The second pass overwrites X speed with $FC00, minus 4 pixels in 8.8, and keeps the set Y speed,
// yet Y stays put; OAM attribute $63 becomes $23. The third pass moves 4 more and queues nothing,
// so the write index stays at 2.
TEST_F(EmitterFlyer, FlyerTurnsLeftSoundsAndMovesInItsFirstFlightPass) {
  place(0, 1);
  g_ram[0xFED6] = 0x01;
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kState), 4);
  EXPECT_EQ(obj(kOamAttr), 0x63);
  EXPECT_EQ(obj16(kAnimPtr), 0x1005) << "animation 5";
  set_object16(kObject, kXSpeed, 0x1234);
  set_object16(kObject, kYSpeed, 0x0300);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kOamAttr), 0x23);
  EXPECT_EQ(obj16(kXSpeed), 0xFC00);
  EXPECT_EQ(obj16(kYSpeed), 0x0300);
  EXPECT_EQ(obj16(field::kX), kX - 4);
  EXPECT_EQ(obj16(field::kY), kY);
  EXPECT_EQ(ram(kSoundCommand), 0x18);
  EXPECT_EQ(obj(field::kSubstate), 1);
  EXPECT_EQ(ram(kDraws), 1);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj16(field::kX), kX - 8);
  EXPECT_EQ(ram(0x0B50), 2) << "one sound only";
}

// Substate 1 skips the flight set-up, and speed 0 keeps the flyer in reach; it is deleted before
// drawing, so kDraws stays 0.
TEST_F(EmitterFlyer, FlyerTouchingThePlayerAppliesEveryEffectAndVanishesUndrawn) {
  place(4, 1);
  set_object(kObject, field::kSubstate, 1);
  set_object16(kObject, kXSpeed, 0x0000);
  attack_reaches_player(0x39);
  g_ram[0x0C35] = 10;
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kInUse), 0);
  EXPECT_EQ(ram(kPlayerDrawMode), 2) << "the hurt request";
  EXPECT_EQ(ram(kPlayerHitTimer), 6);
  EXPECT_EQ(ram(pool::kSmall), 1) << "the spark";
  EXPECT_EQ(ram(kDraws), 0);
}

// Moving the camera $200 to the right leaves the flyer outside the window.
TEST_F(EmitterFlyer, FlyerLeavingTheWindowIsDeleted) {
  place(4, 1);
  set_object(kObject, field::kSubstate, 1);
  camera_near(kX + 0x200, kY);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(field::kInUse), 0);
}

// expect_handler_equivalence returns the set of block addresses it yielded at; checking each
// listed block proves every one was tried.
TEST_F(EmitterFlyer, YieldAtEveryBlockResumesToTheSameEnd) {
  const auto emitter = expect_handler_equivalence(bank_C2_E6A7_M1X1, [] {
    place(2, 0);
    g_cpu.D = kObject;
  });
  for (const uint32_t block : {0xC2E6A7, 0xC2E6AB, 0xC2E6AF, 0xC2E6B1, 0xC2E6CC, 0xC2E6CE, 0xC2E6D2, 0xC2E6DB})
    EXPECT_TRUE(emitter.count(block)) << std::hex << block;
  const auto flyer = expect_handler_equivalence(bank_C2_E6E0_M1X1, [] {
    place(4, 1);
    g_cpu.D = kObject;
  });
  for (const uint32_t block : {0xC2E6E0, 0xC2E6E4, 0xC2E6F5, 0xC2E6F9, 0xC2E6FD, 0xC2E700, 0xC2E70C, 0xC2E710,
                               0xC2E714})
    EXPECT_TRUE(flyer.count(block)) << std::hex << block;
  expect_sites_hold({0xC2E674, 0xC2E67F, 0xC2E6A7, 0xC2E6E0});
}

}  // namespace
