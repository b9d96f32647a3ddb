/*
 * Tests the hopping walker's per-frame handler, bank_C2_CFF9_M1X1, one state at a time: the
 * initialisation from the spawn flags in the step field, the intro, drop, rise, landing, walk with
 * its ground test, fall, and the burst after a death. SetUp writes the sprite-set bytes, both
 * damage values, the square boxes and numbered animations into the cart, then loads it. place()
 * puts one walker and the camera into RAM. Each test runs one frame and reads fields back, and
 * loops over cases by calling SetUp() again. The last test repeats scenarios with a yield at every
 * block and checks that the interpreter reaches the same end.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "support/enemy_kit.h"
#include "support/guest_code.h"
#include "support/object_attack_kit.h"

namespace {

// Byte offsets into the walker's object record, used with set_object and obj. Each fraction byte
// sits just below its 16-bit whole, so kYFrac, kY and kY + 1 read as one Y.frac value.
constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kXFrac = 0x04, kX = 0x05, kYFrac = 0x07, kY = 0x08,
                  kSubtype = 0x0B, kVisible = 0x0E, kDrawMode = 0x0F, kAnimSet = 0x12, kOamAttr = 0x14,
                  kAnimPtr = 0x10, kTileBase = 0x15, kFrameTimer = 0x16, kFrameCtrl = 0x17, kXSpeed = 0x1A, kYSpeed = 0x1C,
                  kGravity = 0x1E, kXAccel = 0x1F, kProbeX = 0x29, kProbeY = 0x2A, kLastAttacker = 0x31,
                  kHitPoints = 0x35, kHitTimer = 0x36, kDamageClass = 0x37;
// Absolute RAM addresses, written through set_object16 with offset 0. The camera X and Y words are
// what place() sets relative to the walker.
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8, kPlayerHitsLanded = 0x0C49;
constexpr uint16_t kSoundWrite = 0x0B50, kSoundCommand = 0x0B52, kEffectDuration = 0x1ECE, kEffectActive = 0x1ED7;
constexpr uint16_t kPlayerHitPoints = 0x0C35, kPlayerHitTimer = 0x0C36, kPlayerKnockback = 0x0C4B,
                   kPlayerCooldown = 0x0C4C;
// dp_scratch's attacker pointer, which the attack test fills once it measures the boxes.
constexpr uint16_t kAttackerPtr = 0x002E;
// The walker's own animation set; the player's hits use it too. Its attack 7
// takes kPlayerDamage from a player and kWalkerDamage from a walker, both of
// damage_class 0.
constexpr uint8_t kSet = 0x1F, kPlayerDamage = 3, kWalkerDamage = 2;
// Its animations' scripts: animation A's begins at kAnimScripts + A, blank frames.
constexpr uint16_t kAnimList = 0x6200, kAnimScripts = 0x6600;
// The burst's set, its list beside the walker's.
constexpr uint8_t kBurstSet = 6;
constexpr uint16_t kBurstAnimList = 0x6280;

class HoppingWalker : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    g_ram[0xFE35] = 0x42;  // sprite set $35: tile base
    g_ram[0xFEB5] = 0x0C;  // and attribute
    // The player's attack box and kPlayerDamage go to $9000. The next two lines point the word at
    // $C7A7B3 to $9100 and store kWalkerDamage at $9100 + 7 in bank $C7, attack 7's entry.
    object_attack_kit::player_damage(cart, kPlayerDamage, 0x9000);
    cart.poke16(0xC7A7B3, 0x9100);
    cart.poke(0xC79107, {kWalkerDamage});
    place_square_boxes(kSet);
    // The walker's set and the burst's set share the script area, so animation() reads the same
    // numbers for both.
    guest_code::numbered_animations(cart, kSet, kAnimList, kAnimScripts);
    guest_code::numbered_animations(cart, kBurstSet, kBurstAnimList, kAnimScripts);
    // Loaded last, so the cart holds every poke above.
    load(cart);
  }
  // The walker at (x, y) with the set its initialisation gives it, the
  // camera 100 pixels up and left of it, a plain current frame that lasts on.
  static void place(uint8_t state, uint8_t substate, uint16_t x = 0x0200, uint16_t y = 0x0200) {
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, kAnimSet, kSet);
    set_object(kObject, kState, state);
    set_object(kObject, kSubstate, substate);
    set_object16(kObject, kX, x);
    set_object16(kObject, kY, y);
    // Keeps the walker 100 pixels inside the camera on both axes. The off-screen test moves the
    // camera afterwards to make it leave.
    set_object16(kCameraX, 0, uint16_t(x - 100));
    set_object16(kCameraY, 0, uint16_t(y - 100));
    // A frame timer of 10 with the frame control left clear, so a frame that animates shows 9 and
    // never reaches an end frame by accident.
    set_object(kObject, kFrameTimer, 10);
  }
  // Runs one handler frame and returns run_handler's result. Every test expects 0.
  static uint32_t frame() { return run_handler(bank_C2_CFF9_M1X1); }
  // The script of the animation the walker runs: kAnimScripts + its number.
  static uint16_t animation() { return uint16_t(obj16(kAnimPtr) - kAnimScripts); }
  // The walker, visible, attacks with its set's box; the player stands dx
  // pixels right of it (in reach while |dx| < 16).
  static void walker_attack_reaches(int dx) {
    set_object(kObject, kAnimSet, kSet);
    set_object(kObject, kVisible, 1);
    // A dx of 40 or -8 decides whether the player is in reach, since reach needs |dx| < 16.
    object_attack_kit::attack_reaches(kObject, dx);
  }
};

// One spawn-flag case. x_speed is an 8.8 value, so 0xFF80 drifts half a pixel left per frame and
// 0x0080 half a pixel right.
struct InitCase {
  const char *what;
  uint8_t step;
  uint8_t state;
  uint16_t x_speed;
  uint8_t draw_mode, oam_attr;
};

TEST_F(HoppingWalker, InitialisationReadsTheSpawnFlagsAndRunsTheTail) {
  // The step field's top bits choose the start. With 0xC0 or 0x40 the walker goes straight to the
  // walk (state 4), and bit 7 picks the direction. With neither bit it starts the intro (state 6)
  // with its speed cleared.
  const InitCase cases[] = {
      {"bits 7 and 6: walking left", 0xC0, 4, 0xFF80, 6, 0x2C},
      {"bit 6 alone: walking right", 0x40, 4, 0x0080, 6, 0x2C},
      {"no flag: the intro", 0x00, 6, 0x0000, 0x0A, 0x0C},
  };
  for (const InitCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(0, 0);
    set_object(kObject, kStep, c.step);
    // Both last-attacker links are seeded, the player's pointing at this walker, so clearing them
    // both shows.
    set_object16(kObject, kLastAttacker, 0x1234);
    set_object16(pool::kPlayer, kLastAttacker, kObject);
    // A non-zero speed, so the intro case shows the speed being zeroed.
    set_object16(kObject, kXSpeed, 0x5555);
    set_object(kObject, kHitTimer, 0);
    // Out of reach, so the tail's attack test runs and misses, and the cooldown stays 0.
    walker_attack_reaches(40);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kState), c.state);
    EXPECT_EQ(obj(kSubstate), 0);
    EXPECT_EQ(obj16(kXSpeed), c.x_speed);
    EXPECT_EQ(obj(kDrawMode), c.draw_mode);
    EXPECT_EQ(obj(kOamAttr), c.oam_attr);
    EXPECT_EQ(obj(kTileBase), 0x42);
    // Only the low seven bits are compared.
    EXPECT_EQ(obj(kAnimSet) & 0x7F, 0x1F);
    EXPECT_EQ(obj(kHitPoints), 1);
    EXPECT_EQ(obj(kDamageClass), 6);
    EXPECT_EQ(obj16(kLastAttacker), 0);
    EXPECT_EQ(obj16(kLastAttacker, pool::kPlayer), 0) << "no longer the player's last attacker";
    EXPECT_EQ(word_at(kAttackerPtr), kObject) << "the tail's attack test ran in the first frame";
    EXPECT_EQ(ram(kPlayerCooldown), 0) << "and missed";
    EXPECT_EQ(obj(kVisible), 0x81);
  }
}

// With both attacks in reach on the first frame, the death state follows the spawn flag: 0x80 ends
// in 0x0C, 0 in 0x0A.
TEST_F(HoppingWalker, FirstFrameContactDiesByTheStateTheInitialisationLeft) {
  for (const uint8_t step : {0x00, 0x80}) {
    SetUp();
    place(0, 0);
    set_object(kObject, kStep, step);
    player_attack_reaches(kSet);
    // The player stands 8 pixels left of the walker, so the knock-back pushes it away from a
    // walker on its right.
    walker_attack_reaches(-8);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kState), step ? 0x0C : 0x0A);
    EXPECT_EQ(animation(), 2) << "the intro's, started before the death";
    // This assumes the fixture starts the player at 10 hit points: 10 - 3 = 7.
    EXPECT_EQ(ram(kPlayerHitPoints), 10 - kPlayerDamage) << "mask $12: the damage";
    EXPECT_EQ(ram(kPlayerHitTimer), 6) << "and the hit timers";
    EXPECT_EQ(ram(kPlayerKnockback), 0x40) << "knocked away from the walker on its right";
    EXPECT_EQ(ram(kPlayerHitsLanded), 0) << "a hit on the player skips the attack test";
    EXPECT_EQ(obj(kHitPoints), 1) << "the walker takes nothing";
    EXPECT_EQ(ram(kSoundWrite), 0);
  }
}

// The intro only ticks the frame timer from 10 to 9 and draws, even with both attacks reaching.
TEST_F(HoppingWalker, IntroTicksAndDrawsWithoutHitTests) {
  place(6, 0);
  player_attack_reaches(kSet);
  walker_attack_reaches(-8);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kFrameTimer), 9);
  EXPECT_EQ(obj(kVisible), 0x81);
  EXPECT_EQ(ram(kPlayerCooldown), 0) << "both attacks reach, neither is tested";
  EXPECT_EQ(ram(kPlayerHitsLanded), 0);
  EXPECT_EQ(obj(kState), 6);
}

TEST_F(HoppingWalker, DropStartsAtTheIntrosEndFrameAndLimitsItsSpeed) {
  // Y is placed at $0300 so the drop's first move can be traced exactly.
  place(6, 0, 0x0200, 0x0300);
  // Bit 7 of the frame control marks the intro's end frame, which starts the drop.
  set_object(kObject, kFrameCtrl, 0x80);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kSubstate), 1);
  EXPECT_EQ(animation(), 1) << "the drop's";
  EXPECT_EQ(obj(kGravity), 0xFF);
  // The speed is 0 - gravity $FF = $FF01. Y is lowered by the speed, so $0300.00 - $FF01 gives
  // $0300.FF, as the next two checks show.
  EXPECT_EQ(obj16(kYSpeed), 0xFF01) << "the first drop frame's speed";
  EXPECT_EQ(obj16(kY), 0x0300);
  EXPECT_EQ(obj(kYFrac), 0xFF);

  struct {
    uint16_t y_speed, after;
  } limits[] = {{0xFCFE, 0xFC00}, {0xFCFF, 0xFC00}, {0xFD00, 0xFC01}};
  for (const auto &l : limits) {
    // No SetUp here. Substate 1 with gravity $FF is a drop already set up.
    place(6, 1, 0x0200, 0x0300);
    set_object(kObject, kGravity, 0xFF);
    set_object16(kObject, kYSpeed, l.y_speed);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj16(kYSpeed), l.after);
  }
}

// The drop moves first and then compares Y, so a drop that lands on 931 turns into a rise (state
// 2) in the same frame. The rise compares first, so at 928 it stops at 927 without moving. A
// moving frame drifts X by the half-pixel speed, and the stopping frame does not.
TEST_F(HoppingWalker, DropTestsYAfterItsMoveAndRiseBeforeIts) {
  struct Case {
    const char *what;
    uint8_t state;
    uint16_t y, y_speed;
    uint8_t state_after;
    uint16_t y_after;
  } cases[] = {
      {"drop ending at 930 keeps dropping", 6, 929, 0xFF00, 6, 930},
      {"drop ending at 931 rises in that frame", 6, 930, 0xFF00, 2, 931},
      {"rise from 929 moves", 2, 929, 0x0100, 2, 928},
      {"rise at 928 settles at 927 without moving", 2, 928, 0x0100, 4, 927},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(c.state, 1, 0x0200, c.y);
    // A non-zero fraction, checked to come through unchanged.
    set_object(kObject, kYFrac, 0x40);
    set_object16(kObject, kYSpeed, c.y_speed);
    set_object16(kObject, kXSpeed, 0x0080);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kState), c.state_after);
    EXPECT_EQ(obj16(kY), c.y_after);
    EXPECT_EQ(obj(kYFrac), 0x40) << "the fraction is kept";
    EXPECT_EQ(obj16(kX), 0x0200);
    EXPECT_EQ(obj(kXFrac), c.y_after == 927 ? 0x00 : 0x80) << "a move drifts half a pixel";
  }
}

// The rise's set-up picks the drift from the subtype: 0 goes left ($FF80), non-zero goes right.
TEST_F(HoppingWalker, RiseSetUpDriftsBySubtype) {
  for (const uint8_t subtype : {0, 3}) {
    SetUp();
    place(2, 0, 0x0200, 0x03B0);
    set_object(kObject, kSubtype, subtype);
    // Bit 5 set turns 0x0C into 0x2C.
    set_object(kObject, kOamAttr, 0x0C);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj16(kXSpeed), subtype ? 0x0080 : 0xFF80);
    EXPECT_EQ(obj(kGravity), 0x40);
    EXPECT_EQ(animation(), 0) << "the rise's";
    EXPECT_EQ(obj(kOamAttr), 0x2C);
    // The speed is 0 + gravity $40, applied in the set-up frame itself.
    EXPECT_EQ(obj16(kYSpeed), 0x0040) << "the first rise already accelerates";
  }
}

// A landing frame without bit 7 of the frame control changes nothing. The end frame moves X twice,
// $0200.00 + $0080 + $0080 = $0201.00, clears the Y speed and runs the ground test. With no tile
// placed, that test starts the fall (state 8).
TEST_F(HoppingWalker, LandingEndFrameMovesTwiceAndProbes) {
  for (const bool ended : {false, true}) {
    SetUp();
    SCOPED_TRACE(ended ? "the landing ends" : "still landing");
    place(4, 0);
    set_object(kObject, kFrameCtrl, ended ? 0x80 : 0x00);
    set_object16(kObject, kXSpeed, 0x0080);
    set_object16(kObject, kYSpeed, 0x1234);
    set_object(kObject, kProbeY, 0x77);
    walker_attack_reaches(40);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kXFrac), ended ? 0x00 : 0x80);
    EXPECT_EQ(obj16(kX), ended ? 0x0201 : 0x0200);
    EXPECT_EQ(obj16(kYSpeed), ended ? 0 : 0x1234);
    EXPECT_EQ(obj(kProbeY), ended ? 8 : 0x77) << "the ground test runs only once walking";
    EXPECT_EQ(obj(kState), ended ? 8 : 4) << "no ground under either probe";
    if (ended) {
      EXPECT_EQ(animation(), 2) << "the fall's";
    }
    EXPECT_EQ(word_at(kAttackerPtr), kObject) << "the tail's attack test ran";
  }
}

// Gravity is subtracted before the limit check and the move uses the unlimited speed. From 0,
// $0000 - $40 = $FFC0, and Y goes $0200.00 → $0200.40. From $FA20, $FA20 - $40 = $F9E0 moves Y to
// $0206.20, then the speed is raised to the $FA00 limit. A later frame keeps its own gravity of
// $20: $FA1F - $20 = $F9FF moves Y to $0206.01.
TEST_F(HoppingWalker, FallSetsItsGravityOnceAndHoldsItsSpeedAtTheLimit) {
  // The field after gravity holds a mark: the fall's set-up stores gravity
  // alone. A later frame keeps a gravity the set-up did not write.
  constexpr uint8_t kMark = 0x5A;
  struct Case {
    const char *what;
    uint8_t substate, gravity;
    uint16_t y_speed, speed_after, y_after;
    uint8_t y_frac_after;
  } cases[] = {
      {"first frame from the walk", 0, 0x00, 0x0000, 0xFFC0, 0x0200, 0x40},
      {"first frame into the limit", 0, 0x00, 0xFA20, 0xFA00, 0x0206, 0x20},
      {"later frame at the limit", 1, 0x20, 0xFA20, 0xFA00, 0x0206, 0x00},
      {"later frame past the limit", 1, 0x20, 0xFA1F, 0xFA00, 0x0206, 0x01},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(8, c.substate);
    set_object(kObject, kGravity, c.gravity);
    set_object(kObject, kXAccel, kMark);
    set_object16(kObject, kYSpeed, c.y_speed);
    set_object16(kObject, kXSpeed, 0x0080);
    walker_attack_reaches(40);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kState), 8) << "no landing";
    EXPECT_EQ(obj(kSubstate), 1);
    EXPECT_EQ(obj(kGravity), c.substate ? c.gravity : 0x40);
    EXPECT_EQ(obj(kXAccel), kMark);
    EXPECT_EQ(obj16(kYSpeed), c.speed_after);
    EXPECT_EQ(obj16(kY), c.y_after) << "moved by the speed before its limit";
    EXPECT_EQ(obj(kYFrac), c.y_frac_after);
    EXPECT_EQ(obj(kXFrac), 0x80) << "drifting on";
    EXPECT_EQ(word_at(kAttackerPtr), kObject) << "the tail's attack test ran";
    EXPECT_EQ(obj(kFrameTimer), 9);
  }
}

// Calls the ground test directly with D set to the walker. OAM bit 6 chooses the first probe:
// flipped probes 8 pixels left ($F8) first, otherwise 8 pixels right. Ground at the first probe
// keeps state 4. Otherwise the other side is tried, and with ground nowhere the test sets state 8
// and substate 0, leaving probe X at the last side tried.
TEST_F(HoppingWalker, GroundTestProbesBothSidesBeforeTheFall) {
  struct Case {
    const char *what;
    bool flipped;
    int ground_at;  // -8, +8, or 0 for none
    uint8_t probe_x, state;
  } cases[] = {
      {"flipped: the first probe is on the left", true, -8, 0xF8, 4},
      {"flipped: ground only on the right", true, 8, 0x08, 4},
      {"flipped: no ground", true, 0, 0x08, 8},
      {"facing left: the first probe is on the right", false, 8, 0x08, 4},
      {"facing left: ground only on the left", false, -8, 0xF8, 4},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(4, 1, 0x0300, 0x0200);
    set_object(kObject, kSubstate, 5);
    set_object(kObject, kOamAttr, c.flipped ? 0x40 : 0x00);
    // The tile sits 8 pixels below the walker's Y, where probe Y 8 looks.
    if (c.ground_at) place_tile(uint16_t(0x0300 + c.ground_at), 0x0208, 3, 0x0010, 0x01);
    set_widths(1, 1);
    g_cpu.D = kObject;
    EXPECT_EQ(call_near(bank_C2_D1F9_M1X1, 0xC2), 0u);
    EXPECT_EQ(obj(kProbeX), c.probe_x);
    EXPECT_EQ(obj(kProbeY), 8);
    EXPECT_EQ(obj(kState), c.state);
    EXPECT_EQ(obj(kSubstate), c.state == 8 ? 0 : 5);
  }
}

// When both attacks connect, only the hit on the player lands and the walker dies by state 0x0A. A
// player hit alone costs the walker kWalkerDamage and dies by 0x0C, spawning a spark and a sound.
// With no hit, the walk goes on.
TEST_F(HoppingWalker, TailKillsOnEitherHitBySide) {
  struct Case {
    const char *what;
    uint8_t state;
    int walker_attack_dx;  // 0: the walker does not attack
    bool player_attacks;
    uint8_t state_after;
    bool player_hurt, walker_hurt;
  } cases[] = {
      {"both connect: only the player's damage", 8, -8, true, 0x0A, true, false},
      {"a player attack on the walk", 4, 0, true, 0x0C, false, true},
      {"no hit", 4, 40, false, 4, false, false},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    // State and substate 1 skip the set-ups. The left-side tile keeps the flipped walker on the
    // ground.
    place(c.state, 1, 0x0300, 0x0200);
    set_object(kObject, kOamAttr, 0x40);
    place_tile(0x02F8, 0x0208, 3, 0x0010, 0x01);  // ground for the walk
    if (c.player_attacks) player_attack_reaches(kSet);
    if (c.walker_attack_dx) walker_attack_reaches(c.walker_attack_dx);
    set_object(kObject, kHitPoints, 5);
    g_ram[kPlayerHitPoints] = 10;
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kState), c.state_after);
    EXPECT_EQ(ram(kPlayerHitPoints), 10 - (c.player_hurt ? kPlayerDamage : 0));
    EXPECT_EQ(obj(kHitPoints), 5 - (c.walker_hurt ? kWalkerDamage : 0));
    EXPECT_EQ(ram(kPlayerHitTimer), c.player_hurt || c.walker_hurt ? 6 : 0);
    EXPECT_EQ(obj(field::kInUse, pool::kSmall), c.walker_hurt ? 1 : 0) << "the spark of a hit on the walker";
    EXPECT_EQ(ram(kSoundWrite), c.walker_hurt ? 2 : 0) << "and its sound";
    // Hits landed counts only when the player's attack is tested, which a walker hit on the player
    // skips.
    EXPECT_EQ(ram(kPlayerHitsLanded), c.player_attacks && !c.walker_attack_dx ? 1 : 0)
        << "the attack test runs without a player hit";
    EXPECT_EQ(obj(kFrameTimer), 9) << "ticked in every case";
    EXPECT_EQ(obj(kVisible), 0x81);
  }
}

// A hit timer of 3 holds three frames. Each one only decrements the timer and draws, without
// running the state or ticking the animation. The fourth frame walks: $0200.00 + $0100 = $0201.
TEST_F(HoppingWalker, HitStopHoldsAnyStateButTheInitialisation) {
  place(4, 1);
  set_object(kObject, kHitTimer, 3);
  set_object16(kObject, kXSpeed, 0x0100);
  for (int held = 1; held <= 3; ++held) {
    set_object(kObject, kVisible, 0);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kHitTimer), 3 - held);
    EXPECT_EQ(obj(kVisible), 0x81) << "drawn while held";
    EXPECT_EQ(obj16(kX), 0x0200) << "no state routine";
    EXPECT_EQ(obj(kFrameTimer), 10) << "not animated";
  }
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(kX), 0x0201) << "the walk runs again";

  // State 0 runs its initialisation despite the timer, which ends at 0, and the step 0 sends it
  // into the intro.
  place(0, 0);
  set_object(kObject, kHitTimer, 3);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kState), 6) << "state 0 is not held";
  EXPECT_EQ(obj(kHitTimer), 0);
}

// With the camera at 0 and X at $0400 the walker is deleted before its state runs, so its reaching
// attack is never tested.
TEST_F(HoppingWalker, OffScreenWalkerIsDeletedBeforeItsState) {
  place(4, 1);
  set_object16(kCameraX, 0, 0x0000);
  set_object16(kObject, kX, 0x0400);
  walker_attack_reaches(-8);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(field::kInUse), 0);
  EXPECT_EQ(ram(kPlayerCooldown), 0) << "the attack reaching the player was not tested";
}

// Both death states switch to the burst's set and animation 1 and play one sound. 0x0A spawns a
// small child with subtype 7 and 0x0C one with subtype 2. A full small pool spawns nothing, but
// the sound still plays.
TEST_F(HoppingWalker, BurstSpawnsSoundsAndEndsUndrawn) {
  struct Case {
    uint8_t state, child_subtype;
    bool pool_full;
  } cases[] = {{0x0A, 7, false}, {0x0C, 2, false}, {0x0A, 0, true}};
  for (const Case &c : cases) {
    SetUp();
    place(c.state, 0);
    set_object(kObject, kOamAttr, 0x4C);
    if (c.pool_full)
      for (uint16_t slot = pool::kSmall; slot < pool::kMini; slot += 0x20) set_object(slot, field::kInUse, 1);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kSubstate), 1);
    EXPECT_EQ(obj(kAnimSet) & 0x7F, kBurstSet);
    EXPECT_EQ(animation(), 1) << "the burst's";
    EXPECT_EQ(obj(kOamAttr), 0x22);
    EXPECT_EQ(obj(kTileBase), 0);
    if (!c.pool_full) {
      EXPECT_EQ(obj(field::kType, pool::kSmall), 1);
      EXPECT_EQ(obj(field::kSubtype, pool::kSmall), c.child_subtype);
      EXPECT_EQ(obj(field::kInUse, pool::kSmall + 0x20), 0) << "one child";
    }
    EXPECT_EQ(ram(kSoundWrite), 2) << "one sound";
    EXPECT_EQ(ram(kSoundCommand), 0x1F);
    EXPECT_EQ(ram(kEffectDuration), 60);
    EXPECT_EQ(ram(kEffectActive), 1);
    EXPECT_EQ(obj(kVisible), 0x81);
  }
  // Later frames tick until the end frame, which deletes undrawn.
  set_object(kObject, kVisible, 0);
  const uint8_t timer = obj(kFrameTimer);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kFrameTimer), uint8_t(timer - 1));
  EXPECT_EQ(obj(kVisible), 0x81);
  EXPECT_EQ(ram(kSoundWrite), 2) << "no second sound";
  // The end frame deletes the walker before any tick or draw: the timer stays 5, it is not
  // visible, and the player's last-attacker link is cleared.
  set_object(kObject, kFrameCtrl, 0x80);
  set_object(kObject, kFrameTimer, 5);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(field::kInUse), 0);
  EXPECT_EQ(obj(kVisible), 0);
  EXPECT_EQ(obj(kFrameTimer), 5);
  EXPECT_EQ(obj16(kLastAttacker, pool::kPlayer), 0);
  EXPECT_EQ(ram(kSoundWrite), 2);
}

// The handler just before the walker's leaves RAM and the stack unchanged and costs 6 cycles.
TEST_F(HoppingWalker, EmptyHandlerChangesNothing) {
  place(4, 1);
  const auto before = ram_snapshot();
  EXPECT_EQ(run_handler(bank_C2_CFF8_M1X1), 0u);
  expect_ram_changes(before, {});
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(g_cpu.cycles, 6u);
}

TEST_F(HoppingWalker, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  // The hit stop, and the tail jumps into the initialisation (with its copy
  // of the tail) and the walk with its ground test.
  expect_handler_equivalence(bank_C2_CFF9_M1X1, [] {
    place(4, 1);
    set_object(kObject, kHitTimer, 2);
    g_cpu.D = kObject;
  });
  const auto init = expect_handler_equivalence(bank_C2_CFF9_M1X1, [] {
    place(0, 0);
    set_object(kObject, kStep, 0x80);
    walker_attack_reaches(-8);
    g_cpu.D = kObject;
  });
  // The initialisation and its copy of the tail, both taken with step 0x80 and the attack in
  // reach.
  for (const uint32_t block : {0xC2D026, 0xC2D029, 0xC2D1C9, 0xC2D1D3, 0xC2D1EA}) {
    EXPECT_TRUE(init.count(block)) << std::hex << block;
  }
  const auto walk = expect_handler_equivalence(bank_C2_CFF9_M1X1, [] {
    place(4, 1);
    object_attack_kit::player_attack_reaches(kObject, 1, kSet);
    g_cpu.D = kObject;
  });
  // The walk's blocks and those of its ground test at $D1F9.
  for (const uint32_t block : {0xC2D13D, 0xC2D159, 0xC2D1F9, 0xC2D1D8, 0xC2D1DD, 0xC2D1E2}) {
    EXPECT_TRUE(walk.count(block)) << std::hex << block;
  }
  // The rise's set-up drifting either way, with its 16-bit store at $D111.
  for (const uint8_t subtype : {0, 3}) {
    const auto rise = expect_handler_equivalence(bank_C2_CFF9_M1X1, [subtype] {
      place(2, 0, 0x0200, 0x03B0);
      set_object(kObject, kSubtype, subtype);
      g_cpu.D = kObject;
    });
    // The middle block is $D105 when drifting right and $D10C when drifting left.
    for (const uint32_t block : {0xC2D0E9, 0xC2D0F9, subtype ? 0xC2D105 : 0xC2D10C, 0xC2D111, 0xC2D115, 0xC2D11E})
      EXPECT_TRUE(rise.count(block)) << std::hex << block;
  }
  // Branches whose stores the walks above already saw, so no automatic
  // walk takes them: walking right from the spawn flags, the drop's speed
  // limit and the burst's frames after its first.
  const auto right = expect_handler_equivalence(bank_C2_CFF9_M1X1, [] {
    place(0, 0);
    set_object(kObject, kStep, 0x40);
    g_cpu.D = kObject;
  });
  // The branch for walking right from bit 6 alone.
  EXPECT_TRUE(right.count(0xC2D1C9));
  const auto drop = expect_handler_equivalence(bank_C2_CFF9_M1X1, [] {
    place(6, 1);
    set_object(kObject, kGravity, 0xFF);
    set_object16(kObject, kYSpeed, 0xFCFE);
    g_cpu.D = kObject;
  });
  // The block that raises the drop's speed to its limit.
  EXPECT_TRUE(drop.count(0xC2D0BD));
  const auto burst = expect_handler_equivalence(bank_C2_CFF9_M1X1, [] {
    place(0x0A, 1);
    g_cpu.D = kObject;
  });
  // The burst in substate 1, past its first frame.
  for (const uint32_t block : {0xC2D184, 0xC2D1B4, 0xC2D1C0, 0xC2D1C4, 0xC2D1C8})
    EXPECT_TRUE(burst.count(block)) << std::hex << block;
  // The fall's first frame, with its 8-bit gravity store, into the limit.
  const auto fall = expect_handler_equivalence(bank_C2_CFF9_M1X1, [] {
    place(8, 0);
    set_object(kObject, kXAccel, 0x5A);
    set_object16(kObject, kYSpeed, 0xFA20);
    g_cpu.D = kObject;
  });
  for (const uint32_t block : {0xC2D163, 0xC2D167, 0xC2D16D, 0xC2D171, 0xC2D17A, 0xC2D17F})
    EXPECT_TRUE(fall.count(block)) << std::hex << block;
}

}  // namespace
