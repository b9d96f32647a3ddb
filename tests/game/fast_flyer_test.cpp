/*
 * Checks the routine run by bank_C2_CEB5_M1X1 against the bytes poked at $C2:CEB5, using the
 * helpers the fixture adds to the cartridge. Each test places the flyer with place() and runs one
 * frame of it per frame() call. A first frame in state 0 sets its flight animation, its speeds and
 * a vertical drift taken from the random word, then moves it to state 1. The tests follow it
 * braking to a fixed leftward speed, leaving past the camera, being hit by the player and touching
 * the player. The last test yields at each block, checks that the interpreter reaches the same
 * end, and checks that the call site holds.
 */
#include <gtest/gtest.h>

#include <set>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"
#include "support/object_attack_kit.h"

namespace {

// RAM word of the random generator; tests seed it with set_object16(kRandomSeed, 0, seed) before
// the first frame.
constexpr uint16_t kRandomSeed = 0x00F5;
// Offsets inside the foe's record at kFoe; the speed and acceleration fields are read as words.
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kXSpeed = 0x1A, kYSpeed = 0x1C, kXAccel = 0x1F;
// Absolute RAM addresses of the player's state that the hit cases read or expect to change.
constexpr uint16_t kPlayerAttackBox = 0x0C33, kPlayerHitPoints = 0x0C35, kPlayerHitTimer = 0x0C36,
                   kPlayerHitsLanded = 0x0C49, kKnockbackDir = 0x0C4B;
constexpr uint8_t kSet = 0x15;  // the flyer's animation set, with the kit's hitboxes
constexpr uint16_t kFrames = 0xA000;  // each animation of the set has a first frame of its own

// Fixture whose place_tables override lays down the flyer's bytes and everything it reaches; tests
// then use only place() and frame().
class FastFlyer : public FoeFixture {
 protected:
  void place_tables() override {
    walk_every_scenario(true);  // the cartridge holds our guest code of the routines under test
    object_attack_kit::boxes(cart, kSet);
    // Five one-frame animations in set kSet; own_frame(kFrames, 3) is the flight animation the
    // first test expects after frame 1.
    foe_kit::one_frame_animations(cart, kSet, 0x80, 5, kFrames);
    // The 3 matches the hurt case below, where the player's hit points go from 10 to 7.
    object_attack_kit::player_damage(cart, 3);
    guest_code::movers(cart);
    guest_code::random_generator(cart);
    guest_code::spawners(cart);
    guest_code::small_pool_search(cart);
    // Our guest code of the flyer, $C2:CEB5-$C2:CF41.
    cart.poke(0xC2CEB5, {0xA5, 0x01, 0xD0, 0x43,
                         // $CEB9
                         0xE6, 0x01, 0xAF, 0x26, 0xFE, 0x7E, 0x85, 0x15, 0xAF, 0xA6, 0xFE, 0x7E, 0x09, 0x20, 0x85,
                         0x14, 0xA9, 0x15, 0x85, 0x12, 0x85, 0x35, 0xA9, 0x02, 0x85, 0x0F, 0xA9, 0x03, 0x22, 0x8F,
                         0x1E, 0xC0, 0x20, 0x2C, 0xF1, 0x64, 0x1E, 0xC2, 0x20, 0xA9, 0x00, 0x04, 0x85, 0x1A, 0xA9,
                         0xE0, 0xFF, 0x85, 0x1F, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0xFF, 0x01, 0x4A, 0x90, 0x04, 0x49,
                         0xFF, 0xFF, 0x1A, 0x85, 0x1C, 0xE2, 0x20,
                         // $CEFC
                         0x22, 0x25, 0x02, 0xC1, 0xC2, 0x20, 0xA9, 0x00, 0xFA, 0xC5, 0x1A, 0x30, 0x04, 0x85, 0x1A,
                         0x64, 0x1F, 0xAD, 0xB5, 0x1E, 0x38, 0xE9, 0x10, 0x00, 0xC5, 0x05, 0xE2, 0x20, 0xB0, 0x1E,
                         // $CF1A
                         0x20, 0xDF, 0xEE, 0xD0, 0x0D, 0x20, 0x8D, 0xF0, 0xF0, 0x19, 0xA9, 0x12, 0x20, 0xB1, 0xF3,
                         0x20, 0x35, 0x02, 0xA9, 0x0A, 0x22, 0x1F, 0x01, 0xC1, 0xA9, 0x1F, 0x22, 0x06, 0x16, 0xC0,
                         0x22, 0x4E, 0x08, 0xC1, 0x60, 0x22, 0x0A, 0x1F, 0xC0, 0x60});
  }
  // The flyer's y stays 0x0080; only its state, x and the camera's x vary between tests.
  static void place(uint8_t state, uint16_t x, uint16_t camera_x) { place_foe(state, x, 0x0080, camera_x); }
  // Tests expect 0 from each call, meaning the frame ran to its end.
  static uint32_t frame() { return frame_of(bank_C2_CEB5_M1X1); }
};

TEST_F(FastFlyer, BrakesFromRightToSixPixelsLeft) {
  // State 0 with the flyer 0x100 pixels right of the camera, so it stays on screen for all 90
  // frames.
  place(0, 0x0200, 0x0100);
  int right = 0, still = 0;
  for (int n = 1; n <= 90; ++n) {
    // Fixed-point x with one pixel as 256: the whole pixels shifted up 8, with the fraction byte
    // in the low bits.
    const auto position = [] { return int32_t(word_at(kFoe + field::kX)) << 8 | g_ram[kFoe + field::kXFrac]; };
    const int32_t x = position();
    EXPECT_EQ(frame(), 0u);
    const int32_t moved = position() - x;
    if (n == 1) {
      EXPECT_EQ(word_at(kFoe + kAnimPtr), foe_kit::own_frame(kFrames, 3)) << "the flight animation";
    }
    // Every one of the first 31 frames must move right while the braking uses up the rightward
    // speed.
    if (n <= 31) right += moved > 0;
    // Frame 32 must be the first with no movement and an x speed of zero.
    if (n == 32) still = moved == 0 && word_at(kFoe + kXSpeed) == 0;
    // The speed reaches its leftward limit exactly at frame 80, not before.
    if (n == 79) {
      EXPECT_NE(word_at(kFoe + kXSpeed), 0xFA00);
    }
    // At the limit the acceleration is cleared, so the speed holds from here on.
    if (n == 80) {
      EXPECT_EQ(word_at(kFoe + kXSpeed), 0xFA00);
      EXPECT_EQ(word_at(kFoe + kXAccel), 0);
    }
    // 0xFA00 read as signed is -0x600, which is -6 * 256, so each later frame moves six whole
    // pixels left.
    if (n > 80) {
      EXPECT_EQ(moved, -6 * 256);
    }
  }
  EXPECT_EQ(right, 31);
  EXPECT_TRUE(still);
  // After its first frame the flyer stays in state 1.
  EXPECT_EQ(g_ram[kFoe + field::kState], 1);
  // Offset 0x35 ends up holding the same value as kSet.
  EXPECT_EQ(g_ram[kFoe + 0x35], 0x15);
}

TEST_F(FastFlyer, RandomWordSetsTheDrift) {
  struct Case {
    uint16_t seed, y_speed;  // seeds whose next random word is $0003 and $0102
  } cases[] = {{0x0100, 0xFFFF}, {0xC7AB, 0x0081}};
  // SetUp runs again for each case so that no flyer state carries over from the previous seed.
  for (const Case &c : cases) {
    SetUp();
    place(0, 0x0200, 0x0100);
    set_object16(kRandomSeed, 0, c.seed);
    EXPECT_EQ(frame(), 0u);
    // Seed 0x0100 gives 0xFFFF, a negative y speed (the "drifting down" case of the last test);
    // seed 0xC7AB gives 0x0081 ("drifting up").
    EXPECT_EQ(word_at(kFoe + kYSpeed), c.y_speed) << std::hex << c.seed;
  }
}

TEST_F(FastFlyer, LeavingDeletesSilentlyAndHitsBurst) {
  struct Case {
    const char *what;
    uint16_t x, camera_x;
    bool attacking, touching;  // the player's attack out; the player beside the flyer
    bool drawn, bursts, hurt;
  } cases[] = {
      {"16 pixels left of the camera", 0x0100, 0x0110, true, true, false, false, false},
      {"camera below 16: the test wraps", 0x0100, 0x0008, false, false, false, false, false},
      {"hit and touching: no damage", 0x0200, 0x0100, true, true, false, true, false},
      {"touching", 0x0200, 0x0100, false, true, false, true, true},
      {"neither: drawn", 0x0200, 0x0100, false, false, true, false, false},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    // State 1 skips the setup frame, so this frame only runs the leave, hit and touch checks.
    place(1, c.x, c.camera_x);
    set_object(kFoe, kAnimSet, kSet);
    object_attack_kit::player_attack_reaches(kFoe, kSet, kSet);
    // -8 puts the player beside the flyer; 40 keeps the player out of reach.
    object_attack_kit::attack_reaches(kFoe, c.touching ? -8 : 40);
    g_ram[kPlayerAttackBox] = c.attacking;
    set_object(kFoe, field::kVisible, 1);  // drawn before; the drawing writes $81
    object_attack_kit::player_hit_neighbours();
    g_ram[kPlayerHitsLanded] = 0;  // counted below
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    // Snapshot taken before the frame; the loops below overwrite the areas checked separately with
    // their after-frame values, so expect_ram_changes ignores them.
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(frame(), 0u);
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = kFoe; at < kFoe + 0x50u; ++at) before[at] = g_ram[at];
    for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x20u; ++at) before[at] = g_ram[at];
    for (const uint32_t at : {0x0B50u, 0x0B52u, 0x0B53u}) before[at] = g_ram[at];
    // Outside the flyer's own record (checked here where it tells), the
    // scratch, the burst's child and the sound queue, as the run leaves them
    // (their own tests state them): the player's landed attack, or the
    // test's record of the flyer's hit on the player and the exchange under
    // mask $12 with the knock-back.
    std::vector<RamChange> changes;
    // When the player's attack lands without the flyer hurting the player, the only other change
    // is the landed-hit counter going to 1.
    if (c.bursts && !c.hurt) changes.push_back({kPlayerHitsLanded, 1});
    // A touch with no attack out gives the player_hit_record changes plus hit points 7, hit timer
    // 6 and knock-back 0x40.
    if (c.hurt) {
      changes = object_attack_kit::player_hit_record(kFoe);
      changes.insert(changes.end(), {{kPlayerHitPoints, 7}, {kPlayerHitTimer, 6}, {kKnockbackDir, 0x40}});
    }
    expect_ram_changes(before, changes);
    // The record stays in use only when the flyer neither leaves nor bursts.
    EXPECT_EQ(g_ram[kFoe + field::kInUse], c.drawn ? 1 : 0);
    EXPECT_EQ(g_ram[kFoe + field::kVisible], c.drawn ? 0x81 : 0);
    // A burst puts subtype 0x0A in the first small-pool record; that record stays zero when the
    // flyer leaves or is simply drawn.
    EXPECT_EQ(g_ram[pool::kSmall + field::kSubtype], c.bursts ? 0x0A : 0) << "the burst, and no hit spark before it";
    // 0x0B52, one of the sound addresses excluded above, gets 0x1F only when the flyer bursts.
    EXPECT_EQ(g_ram[0x0B52], c.bursts ? 0x1F : 0);
    EXPECT_EQ(g_ram[kPlayerHitsLanded], c.bursts && !c.hurt ? 1 : 0) << "the player's attack landed";
    // Mask $12: damage and the hit timers; the knockback from the flyer's side of the player.
    EXPECT_EQ(g_ram[kPlayerHitPoints], c.hurt ? 7 : 10);
    EXPECT_EQ(g_ram[kPlayerHitTimer], c.hurt ? 6 : 0);
    EXPECT_EQ(g_ram[kKnockbackDir], c.hurt ? 0x40 : 0);
  }
}

TEST_F(FastFlyer, YieldsWhereTheGuestWould) {
  struct Case {
    const char *what;
    uint8_t state;
    uint16_t seed, x_speed, x, camera_x;
    bool attacking, touching;
    std::set<uint32_t> blocks;
  } cases[] = {
      {"first frame, drifting down", 0, 0x0100, 0x0000, 0x0200, 0x0100, false, false,
       {0xC2CEB5, 0xC2CEB9, 0xC2CED9, 0xC2CEDC, 0xC2CEEE, 0xC2CEF4, 0xC2CEF8, 0xC2CEFC, 0xC2CF00, 0xC2CF0D, 0xC2CF1A,
        0xC2CF1D, 0xC2CF1F, 0xC2CF22, 0xC2CF3D, 0xC2CF41}},
      {"first frame, drifting up", 0, 0xC7AB, 0x0000, 0x0200, 0x0100, false, false,
       {0xC2CEB5, 0xC2CEB9, 0xC2CEEE, 0xC2CEF8, 0xC2CEFC}},
      {"braked to the limit", 1, 0x0000, 0xFA20, 0x0200, 0x0100, false, false,
       {0xC2CEFC, 0xC2CF00, 0xC2CF09, 0xC2CF0D}},
      {"leaving", 1, 0x0000, 0x0000, 0x0100, 0x0110, false, false, {0xC2CEB5, 0xC2CF0D, 0xC2CF38, 0xC2CF3C}},
      {"hit", 1, 0x0000, 0x0100, 0x0200, 0x0100, true, true, {0xC2CF1A, 0xC2CF1D, 0xC2CF2C, 0xC2CF32, 0xC2CF38}},
      {"touching", 1, 0x0000, 0x0100, 0x0200, 0x0100, false, true,
       {0xC2CF1F, 0xC2CF22, 0xC2CF24, 0xC2CF29, 0xC2CF2C, 0xC2CF32, 0xC2CF38, 0xC2CF3C}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Lays out the whole starting scene for the equivalence check, including a seed, a speed and
    // an acceleration of 0xFFE0.
    const auto prepare = [&c] {
      place(c.state, c.x, c.camera_x);
      set_object16(kRandomSeed, 0, c.seed);
      set_object16(kFoe, kXSpeed, c.x_speed);
      set_object16(kFoe, kXAccel, 0xFFE0);
      set_object(kFoe, kAnimSet, kSet);
      object_attack_kit::player_attack_reaches(kFoe, kSet, kSet);
      object_attack_kit::attack_reaches(kFoe, c.touching ? -8 : 40);
      g_ram[kPlayerAttackBox] = c.attacking;
    };
    // Returns the block addresses the routine yielded at; the loop below requires each listed
    // block to be among them, not an exact match.
    const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C2_CEB5_M1X1, 0xC2, prepare, GuestCall::kNear);
    for (const uint32_t block : c.blocks) EXPECT_TRUE(at.count(block)) << std::hex << block;
  }
  expect_sites_hold({0xC2CEB5});
}

}  // namespace
