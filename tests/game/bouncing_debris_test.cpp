/*
 * Tests bank_C2_DDC4_M1X1, the recompiled handler for bouncing debris, against guest code the
 * fixture writes into the cart. The tests cover initialisation, resting, the bouncing flight and
 * its wall stop, the lying rest timer, a hop, the burst that spawns a child and hurts the player,
 * a substate past its table, and yields at every block. SetUp writes the code, the hit boxes, a
 * shape record, a routine past the substate table, the responses, a floor row, a wall column and
 * the animation scripts. place then writes one record and the camera, and frame notes the position
 * as the object loop would before running a single pass. The record's state, substate and step
 * together select what the next pass does, so tests chain frame calls and read those bytes.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "support/enemy_kit.h"
#include "support/object_attack_kit.h"

namespace {

using namespace background;

// Byte offsets in the debris's object record as these tests read and write them.
constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kX = 0x05, kY = 0x08, kBounces = 0x0C,
                  kRestTimer = 0x0D, kVisible = 0x0E, kDrawMode = 0x0F, kAnimPtr = 0x10, kAnimSet = 0x12,
                  kTileBase = 0x15, kFrameCtrl = 0x17, kCleared18 = 0x18, kGravity = 0x1E, kBounceSpeed = 0x21,
                  kHitPoints = 0x35, kHitsTaken = 0x39;
// RAM outside the record that the handler reads or writes.
constexpr uint16_t kEnemyTally = 0x0BAD, kCameraX = 0x1EB5, kCameraY = 0x1EB8, kEffectFrames = 0x1ECE,
                   kSoundCommand = 0x0B52, kPlayerHitTimer = 0x0C36, kKnockbackDir = 0x0C4B;
// The debris rests on a floor of 16 x 16 tiles whose tops are at Y $0300
// (map page 1): its shape's floor probes snap it to Y $02FF. A wall stands
// at X $0260-$026F above the floor (page 2).
constexpr uint16_t kStartX = 0x0280, kFloorY = 0x02FF, kWallX = 0x0260;
// The low six bits of each attribute index the response table set in SetUp: $01 for floors and $02
// for walls.
constexpr uint8_t kFloorAttr = 0x41, kWallAttr = 0x82;
// Only the low word $ABAD is stored in the record's kShape.
constexpr uint32_t kShapeRecord = 0xC0ABAD;
// A routine at the word past the substate table's end ($C2:DE16 + 0: the
// bytes $60 $A6 of our code), which the interpreter runs for substate 6.
constexpr uint32_t kPastTheTable = 0xC2A660;
// The routine past the table counts this byte up; it reads 1 after one pass in substate 6.
constexpr uint16_t kPastTheTableRan = 0x1F40;

// Our guest code of the bouncing debris $C2:DDC4-$C2:DF29, its tables included.
void bouncing_debris_code(GameCart &cart) {
  // Each poke places one routine or table of the guest code at its own address. The interpreter
  // runs these bytes whenever the handler yields, so the equivalence test ties them to the
  // handler.
  cart.poke(0xC2DDC4, {0xA6, 0x01, 0x7C, 0xC9, 0xDD, 0xCF, 0xDD, 0x06, 0xDE, 0xD9, 0xDE});
  cart.poke(0xC2DDCF, {0x20, 0x2C, 0xF1, 0xA9, 0x02, 0x85, 0x01, 0xA9, 0x02, 0x85, 0x0F, 0xA9, 0xFF, 0x85, 0x35,
                       0xA9, 0x4F, 0x85, 0x12, 0x64, 0x18, 0x64, 0x39, 0xAF, 0x77, 0xFE, 0x7E, 0x85, 0x15, 0xAF,
                       0xF7, 0xFE, 0x7E, 0x05, 0x14, 0x85, 0x14, 0xA9, 0x01, 0x22, 0x8F, 0x1E, 0xC0, 0xC2, 0x20,
                       0xA9, 0xAD, 0xAB, 0x85, 0x27, 0x22, 0x0A, 0x1F, 0xC0, 0x60});
  cart.poke(0xC2DE06, {0xA6, 0x02, 0xFC, 0x10, 0xDE, 0x22, 0x0A, 0x1F, 0xC0, 0x60, 0x16, 0xDE, 0x17, 0xDE, 0xA8,
                       0xDE, 0x60, 0xA6, 0x03, 0x7C, 0x1C, 0xDE, 0x22, 0xDE, 0x47, 0xDE, 0x8B, 0xDE});
  cart.poke(0xC2DE22, {0xE6, 0x00, 0xA9, 0x02, 0x85, 0x03, 0xA9, 0x03, 0x85, 0x0C, 0xA9, 0x40, 0x85, 0x1E, 0xC2,
                       0x20, 0xA9, 0x00, 0x01, 0x24, 0x13, 0x70, 0x03, 0xA9, 0x00, 0xFF, 0x85, 0x1A, 0xA9, 0x00,
                       0x08, 0x85, 0x21, 0x4A, 0x85, 0x1C, 0x60});
  cart.poke(0xC2DE47, {0x22, 0x3F, 0x02, 0xC1, 0x22, 0xB4, 0x02, 0xC1, 0xA5, 0x2B, 0x29, 0x0C, 0xF0, 0x04, 0x64,
                       0x1A, 0x64, 0x1B, 0xA5, 0x1D, 0x10, 0x12, 0xA5, 0x2B, 0x29, 0x02, 0xF0, 0x0C, 0xC6, 0x0C,
                       0xF0, 0x09, 0xC2, 0x20, 0x46, 0x21, 0xA5, 0x21, 0x85, 0x1C, 0x60, 0xA9, 0x40, 0x85, 0x1E,
                       0x4A, 0x85, 0x0D, 0x64, 0x1A, 0x64, 0x1B, 0x64, 0x1C, 0x64, 0x1D, 0xA9, 0x04, 0x85, 0x03,
                       0x4A, 0x22, 0x8F, 0x1E, 0xC0, 0xE6, 0x00, 0x60});
  cart.poke(0xC2DE8B, {0x22, 0xB4, 0x02, 0xC1, 0xA5, 0x2B, 0x29, 0x02, 0xD0, 0x04, 0x22, 0x3F, 0x02, 0xC1, 0xC6,
                       0x0D, 0xD0, 0x06, 0xA9, 0x04, 0x85, 0x01, 0x64, 0x02, 0x22, 0x6D, 0x1E, 0xC0, 0x60});
  cart.poke(0xC2DEA8, {0xA5, 0x03, 0xD0, 0x14, 0xE6, 0x00, 0xE6, 0x00, 0xE6, 0x03, 0xA9, 0x40, 0x85, 0x1E, 0xC2,
                       0x20, 0xA9, 0xC8, 0x00, 0x85, 0x1C, 0x64, 0x1A, 0x60, 0x22, 0x3F, 0x02, 0xC1, 0xA5, 0x1D,
                       0x10, 0x10, 0x22, 0xB4, 0x02, 0xC1, 0xA5, 0x2B, 0x29, 0x02, 0xF0, 0x06, 0xA9, 0x04, 0x85,
                       0x01, 0x64, 0x02, 0x60});
  cart.poke(0xC2DED9, {0xA5, 0x02, 0xD0, 0x2E, 0xE6, 0x02, 0xCE, 0xAD, 0x0B, 0xA9, 0x06, 0x85, 0x12, 0xA9, 0x22,
                       0x85, 0x14, 0x64, 0x15, 0xA9, 0x0B, 0x22, 0x1F, 0x01, 0xC1, 0xA5, 0x0E, 0xF0, 0x0A, 0x22,
                       0xF7, 0x63, 0xC0, 0xA9, 0x1F, 0x22, 0x06, 0x16, 0xC0, 0xA9, 0x01, 0x22, 0x8F, 0x1E, 0xC0,
                       0x22, 0x0A, 0x1F, 0xC0, 0x60, 0xA5, 0x17, 0x10, 0x05, 0x22, 0x4E, 0x08, 0xC1, 0x60, 0x20,
                       0x8D, 0xF0, 0xF0, 0x08, 0xA9, 0x12, 0x20, 0xB1, 0xF3, 0x20, 0x35, 0x02, 0x22, 0x6D, 0x1E,
                       0xC0, 0x22, 0x0A, 0x1F, 0xC0, 0x60});
}

class BouncingDebris : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    bouncing_debris_code(cart);
    object_attack_kit::boxes(cart, 6);
    // Centre (2, -8), half size 6 x 8, foot inset 3: floor probes at Y 0 (+4).
    cart.poke(kShapeRecord, {0x02, 0xF8, 0x06, 0x08, 0x03});
    // The routine's operand is kPastTheTableRan, low byte first.
    cart.poke(kPastTheTable, {0xEE, uint8_t(kPastTheTableRan), uint8_t(kPastTheTableRan >> 8), 0x60});
    set_response(cart, kFloorTable, kFloorAttr & 0x3F, kVerticalSnap);
    set_response(cart, kWallTable, kWallAttr & 0x3F, kHorizontalSnap);
    // The floor is sixteen tiles from X $0200 to $02F0 at Y $0302 on page 1. The wall is six tiles
    // from Y $02A0 to $02F0 at X $0260 on page 2.
    for (uint16_t mx = 0x0200; mx < 0x0300; mx += 0x10) place_tile(mx, 0x0302, 1, 0x0100, kFloorAttr);
    for (uint16_t my = 0x02A0; my < 0x0300; my += 0x10) place_tile(kWallX, my, 2, 0x0101, kWallAttr);
    // Two 8-frame entries each for animations 1 and 2 of set $4F and animation 1 of set 6; the
    // burst switches to set 6.
    place_script(0x4F, 1, {{8, 0x00}, {8, 0x80}});
    place_script(0x4F, 2, {{8, 0x00}, {8, 0x80}});
    place_script(6, 1, {{8, 0x00}, {8, 0x80}});
  }
  // A debris in `state`/`substate`/`step` at X, on the floor unless given a Y,
  // facing larger X unless told otherwise, the camera on it.
  void place(uint8_t state, uint8_t substate, uint8_t step, uint16_t x = kStartX, uint16_t y = kFloorY,
             bool faces_right = true) const {
    write_map();
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, kState, state);
    set_object(kObject, kSubstate, substate);
    set_object(kObject, kStep, step);
    set_object16(kObject, kX, x);
    set_object16(kObject, kY, y);
    // Bit $40 of the OAM attribute is the facing that initialisation keeps and flight uses for its
    // X speed sign.
    set_object(kObject, kOamAttr, faces_right ? 0x40 : 0x00);
    set_object(kObject, kAnimSet, 0x4F);
    set_object16(kObject, kShape, uint16_t(kShapeRecord));
    // The camera at ($0200, $0280) keeps kStartX on screen; the burst test moves camera X to $0800
    // to push the debris off screen.
    set_object16(kCameraX, 0, 0x0200);
    set_object16(kCameraY, 0, 0x0280);
    g_ram[0xFE77] = 0x31;  // sprite set $77: tile base and attribute byte
    g_ram[0xFEF7] = 0x0A;
    // Starting from noted positions, the first pass sees no motion since the last frame.
    note_position();
  }
  // The object loop's position notes before the handler.
  static void note_position() {
    set_object16(kObject, kPrevX, obj16(kX));
    set_object16(kObject, kPrevY, obj16(kY));
  }
  // One game frame. Every test expects the handler to return 0.
  static uint32_t frame() {
    note_position();
    return run_handler(bank_C2_DDC4_M1X1);
  }
};

TEST_F(BouncingDebris, InitialisationKeepsTheFacingAndDraws) {
  place(0, 0, 0);
  // Junk values show that initialisation clears bytes $18 and $39.
  set_object(kObject, kCleared18, 0x77);
  set_object(kObject, kHitsTaken, 0x05);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kState), 2);
  EXPECT_EQ(obj(kDrawMode), 2);
  EXPECT_EQ(obj(kHitPoints), 0xFF);
  EXPECT_EQ(obj(kAnimSet) & 0x7F, 0x4F);
  EXPECT_EQ(obj(kCleared18), 0);
  EXPECT_EQ(obj(kHitsTaken), 0);
  EXPECT_EQ(obj(kTileBase), 0x31);
  // $0A from $7E:FEF7 ORed into the facing $40 gives $4A.
  EXPECT_EQ(obj(kOamAttr), 0x4A) << "ORed into the creator's facing";
  EXPECT_EQ(obj16(kShape), 0xABAD);
  EXPECT_EQ(obj(kVisible), 0x81);
}

TEST_F(BouncingDebris, RestingDebrisIsDrawnAndNeverMoves) {
  place(2, 0, 0);
  for (int f = 0; f < 3; ++f) {
    // Clearing the visible flag every frame shows that each resting pass draws again.
    set_object(kObject, kVisible, 0);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kVisible), 0x81);
  }
  EXPECT_EQ(obj16(kX), kStartX);
  EXPECT_EQ(obj16(kY), kFloorY);
  EXPECT_EQ(obj(kState), 2);
  EXPECT_EQ(obj(kSubstate), 0);
}

TEST_F(BouncingDebris, FlightReboundsTwiceStopsOnTheThirdLandingAndBurstsAfterItsRest) {
  for (const bool faces_right : {true, false}) {
    SCOPED_TRACE(faces_right ? "facing right" : "facing left");
    SetUp();
    // The left-facing debris starts at $02B0 so that it still flies over the floor row, which ends
    // at $02FF.
    place(2, 2, 0, faces_right ? kStartX : uint16_t(kStartX + 0x30), kFloorY, faces_right);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj16(kXSpeed), faces_right ? 0x0100 : 0xFF00);
    EXPECT_EQ(obj16(kYSpeed), 0x0400);
    EXPECT_EQ(obj16(kBounceSpeed), 0x0800);
    EXPECT_EQ(obj(kBounces), 3);
    EXPECT_EQ(obj(kGravity), 0x40);
    EXPECT_EQ(obj(field::kInUse), 2);
    EXPECT_EQ(obj16(kX), faces_right ? kStartX : kStartX + 0x30) << "no move on the first frame";
    EXPECT_EQ(obj(kVisible), 0x81) << "drawn by the M0X1 variant";

    // A rebound is recorded on each frame where the bounce count dropped while step stayed 2. The
    // bounce speed starts at $0800, and the rebounds come out as $0400 and then $0200. The third
    // landing takes kBounces to step 4 instead of rebounding.
    std::vector<uint16_t> rebounds;
    int frames = 0;
    // The 200-frame cap keeps the test finite if the debris never lands.
    while (obj(kStep) == 2 && frames < 200) {
      const uint8_t bounces = obj(kBounces);
      EXPECT_EQ(frame(), 0u);
      ++frames;
      if (obj(kBounces) != bounces && obj(kStep) == 2) rebounds.push_back(obj16(kYSpeed));
    }
    EXPECT_EQ(rebounds, (std::vector<uint16_t>{0x0400, 0x0200}));
    EXPECT_EQ(obj(kStep), 4);
    EXPECT_EQ(obj16(kXSpeed), 0);
    EXPECT_EQ(obj16(kYSpeed), 0);
    // A rest timer of $20 counts down once per frame, so the loop below takes exactly 32 frames to
    // reach state 4.
    EXPECT_EQ(obj(kRestTimer), 0x20);
    EXPECT_EQ(obj(field::kInUse), 3);
    EXPECT_EQ(obj16(kY), kFloorY);
    // The flight moved it sideways.
    EXPECT_NE(obj16(kX), faces_right ? kStartX : kStartX + 0x30);

    frames = 0;
    while (obj(kState) == 2 && frames < 100) frame(), ++frames;
    EXPECT_EQ(frames, 32);
    EXPECT_EQ(obj(kState), 4);
    EXPECT_EQ(obj(kSubstate), 0);
  }
}

TEST_F(BouncingDebris, AWallStopsTheFlightSidewaysForGood) {
  // Starting at $0278 facing left, the debris flies toward the wall's right edge at $026F. Once
  // the horizontal snap zeroes X speed, every later frame must keep X fixed until the bounces run
  // out.
  place(2, 2, 0, kWallX + 0x18, kFloorY, false);
  int frames = 0;
  EXPECT_EQ(frame(), 0u);  // the flight starts towards the wall
  while (obj16(kXSpeed) != 0 && frames < 100) frame(), ++frames;
  EXPECT_EQ(obj(kStep), 2) << "stopped sideways while still bouncing";
  const uint16_t x = obj16(kX);
  while (obj(kStep) == 2 && frames < 300) {
    frame(), ++frames;
    EXPECT_EQ(obj16(kX), x);
    EXPECT_EQ(obj16(kXSpeed), 0);
  }
  EXPECT_EQ(obj(kStep), 4) << "the rebounds went on vertically";
}

TEST_F(BouncingDebris, OnlyAFloorWhileFallingIsALanding) {
  struct Case {
    uint16_t y_speed;  // before the gravity of the frame
    bool landing;
  } cases[] = {{0x0040, false}, {0x0000, true}};  // y_speed 0 on the floor, then $FFC0
  for (const Case &c : cases) {
    SCOPED_TRACE(c.y_speed);
    SetUp();
    place(2, 2, 2);
    set_object(kObject, field::kYFrac, 0x80);  // a quarter pixel either way keeps the pixel: the floor is probed
    set_object(kObject, kBounces, 3);
    set_object(kObject, kGravity, 0x40);
    set_object16(kObject, kBounceSpeed, 0x0800);
    set_object16(kObject, kYSpeed, c.y_speed);
    EXPECT_EQ(frame(), 0u);
    EXPECT_NE(obj(background::kContactFlags) & 0x02, 0) << "on the floor";
    EXPECT_EQ(obj(kBounces), c.landing ? 2 : 3);
  }
}

TEST_F(BouncingDebris, LyingDebrisWithoutFloorFallsWhileItsTimerRuns) {
  // Lying at Y $0200, above any floor: the rest timer still ends after 32 frames while gravity
  // pulls the debris down.
  place(2, 2, 4, kStartX, 0x0200);
  set_object(kObject, kRestTimer, 0x20);
  set_object(kObject, kGravity, 0x40);
  int frames = 0;
  while (obj(kState) == 2 && frames < 100) frame(), ++frames;
  EXPECT_EQ(frames, 32);
  EXPECT_GT(obj16(kY), 0x0200) << "it fell";
  EXPECT_EQ(obj(kState), 4);
}

TEST_F(BouncingDebris, HopTestsNothingWhileRisingAndBurstsAtTheFirstFloorFalling) {
  // Starting the hop sets in-use 3, step 1 and an upward speed of $00C8 with no X speed.
  place(2, 4, 0);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(field::kInUse), 3);
  EXPECT_EQ(obj(kStep), 1);
  EXPECT_EQ(obj16(kYSpeed), 0x00C8);
  EXPECT_EQ(obj16(kXSpeed), 0);
  EXPECT_EQ(obj16(kY), kFloorY) << "no move on the first frame";
  int frames = 0;
  while (obj(kState) == 2 && frames < 20) {
    // The collision clears these flags and ORs into them, so $F0 surviving a frame shows that no
    // background test ran.
    set_object(kObject, background::kContactFlags, 0xF0);
    frame(), ++frames;
    if (obj(kState) == 2) {
      EXPECT_EQ(obj(background::kContactFlags), 0xF0) << "no background test while rising, frame " << frames;
    }
  }
  EXPECT_EQ(frames, 4) << "3 frames up, the first down lands";
  EXPECT_EQ(obj(kSubstate), 0);
}

TEST_F(BouncingDebris, HopFallingOverNoFloorFallsOn) {
  // $FF00 minus gravity $40 gives $FEC0. The negative speed moves the debris down from Y $0200 to
  // $0201, where there is no floor, so state and substate stay.
  place(2, 4, 1, kStartX, 0x0200);
  set_object(kObject, kGravity, 0x40);
  set_object16(kObject, kYSpeed, 0xFF00);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kState), 2);
  EXPECT_EQ(obj(kSubstate), 4);
  EXPECT_EQ(obj16(kYSpeed), 0xFEC0);
  EXPECT_EQ(obj16(kY), 0x0201) << "falling on";
}

TEST_F(BouncingDebris, BurstSpawnsCountsAndAnimatesOnOrOffScreen) {
  struct Case {
    const char *what;
    bool on_screen, pool_full;
  } cases[] = {
      {"on screen", true, false},
      {"off screen: no effect, no sound", false, false},
      {"a full small pool: no child", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    place(4, 0, 0);
    set_object(kObject, kVisible, c.on_screen ? 0x81 : 0x00);
    // Camera X $0800 puts the debris far left of the view.
    if (!c.on_screen) set_object16(kCameraX, 0, 0x0800);
    // The burst decrements the tally, so 0 becomes $FF.
    g_ram[kEnemyTally] = 0;
    // 48 small-pool slots of $20 bytes each; the first byte is in-use, and setting it in every
    // slot fills the pool.
    for (int slot = 0; slot < 48; ++slot) g_ram[pool::kSmall + 0x20 * slot] = c.pool_full ? 1 : 0;
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kSubstate), 1);
    EXPECT_EQ(ram(kEnemyTally), 0xFF);
    EXPECT_EQ(obj(kAnimSet) & 0x7F, 6);
    EXPECT_EQ(obj(kOamAttr), 0x22);
    EXPECT_EQ(obj(kTileBase), 0);
    // When a slot is free the child takes the first one, with subtype $0B.
    EXPECT_EQ(ram(pool::kSmall + field::kSubtype), c.pool_full ? 0 : 0x0B);
    EXPECT_EQ(ram(kEffectFrames), c.on_screen ? 60 : 0);
    EXPECT_EQ(ram(kSoundCommand), c.on_screen ? 0x1F : 0);
    // Animation 1 of set 6 started, so its pointer is nonzero.
    EXPECT_NE(obj16(kAnimPtr), 0) << "animation 1 started";
    EXPECT_EQ(obj(kVisible), c.on_screen ? 0x81 : 0x00);
  }
}

TEST_F(BouncingDebris, BurstHurtsThePlayerUntilTheEndFrameDeletesIt) {
  place(4, 1, 0);
  set_object(kObject, kAnimSet, 6);
  set_object(kObject, kVisible, 0x81);
  object_attack_kit::attack_reaches(kObject, -8);
  object_attack_kit::player_hit_neighbours();
  g_cpu.A = 0xA500;  // the accumulator's unused high byte
  std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(frame(), 0u);
  // Outside the debris's own record (checked here where it tells) and the
  // scratch, as the run leaves them: only the test's record of the hit on
  // the player, the exchange under mask $12 (the damage row's 0, the hit
  // timers) and the knock-back.
  for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
  // Excluding the record's $50 bytes and the scratch leaves only the listed changes to compare.
  for (uint32_t at = kObject; at < kObject + 0x50u; ++at) before[at] = g_ram[at];
  std::vector<RamChange> changes = object_attack_kit::player_hit_record(kObject);
  changes.insert(changes.end(), {{kPlayerHitTimer, 6}, {kKnockbackDir, 0x40}});
  expect_ram_changes(before, changes);
  EXPECT_EQ(ram(kPlayerHitTimer), 6) << "mask $12: the hit timers";
  EXPECT_EQ(ram(kKnockbackDir), 0x40) << "the debris right of the player";
  EXPECT_EQ(obj(field::kInUse), 1);

  // Second part: frame control $80 is the end frame, and it frees the record before any hit test.
  // The cleared timers would show a hit.
  place(4, 1, 0);
  set_object(kObject, kAnimSet, 6);
  set_object(kObject, kVisible, 0x81);
  set_object(kObject, kFrameCtrl, 0x80);
  g_ram[kPlayerHitTimer] = 0;
  g_ram[0x0C4C] = 0;  // the player's collision cooldown
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(field::kInUse), 0);
  EXPECT_EQ(ram(kPlayerHitTimer), 0) << "deleted before the hit test";
}

TEST_F(BouncingDebris, SubstatePastTheTableRunsItsWordInTheInterpreterThenDraws) {
  // Substate 6 reads the word past the substate table. That routine runs in the interpreter, and
  // the handler still draws afterwards.
  place(2, 6, 0);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(ram(kPastTheTableRan), 1);
  EXPECT_EQ(obj(kVisible), 0x81);
}

TEST_F(BouncingDebris, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  std::set<uint32_t> yielded;
  const auto run = [&](const std::function<void()> &prepare) {
    for (const uint32_t block : expect_handler_equivalence(bank_C2_DDC4_M1X1, [&prepare] {
           prepare();
           // The direct page register is set to the record's address before each run.
           g_cpu.D = kObject;
         }))
      yielded.insert(block);
  };
  run([this] { place(0, 0, 0); });
  run([this] { place(2, 0, 0); });
  run([this] { place(2, 2, 0, kStartX, kFloorY, false); });
  struct Bounce {
    uint8_t bounces;
    uint16_t y_speed;
  };
  for (const Bounce b : {Bounce{2, 0x0100}, Bounce{2, 0x0000}, Bounce{1, 0x0000}}) {  // rising, rebound, stop
    run([this, b] {
      place(2, 2, 2);
      set_object(kObject, kBounces, b.bounces);
      set_object(kObject, kGravity, 0x40);
      set_object16(kObject, kYSpeed, b.y_speed);
    });
  }
  // A debris at $0272, eight pixels above the floor, with one bounce left, moving left into the
  // wall.
  run([this] {
    place(2, 2, 2, kWallX + 0x12, kFloorY - 8, false);
    set_object(kObject, kBounces, 1);
    set_object16(kObject, kXSpeed, 0xFF00);
  });
  // A rest timer of 1 expires on this pass, once on the floor and once in the air.
  for (const uint16_t y : {kFloorY, uint16_t(0x0200)}) {
    run([this, y] {
      place(2, 2, 4, kStartX, y);
      set_object(kObject, kRestTimer, 1);
    });
  }
  run([this] { place(2, 4, 0); });
  // A falling hop over the floor and one that is still level.
  for (const uint16_t y_speed : {0x0100, 0x0000}) {
    run([this, y_speed] {
      place(2, 4, 1);
      set_object16(kObject, kYSpeed, y_speed);
      set_object(kObject, kGravity, 0x40);
    });
  }
  run([this] {
    place(4, 0, 0);
    set_object(kObject, kVisible, 0x81);
  });
  // The burst's hurting path with frame control 0 and the end-frame path with $80.
  for (const uint8_t ctrl : {0x00, 0x80}) {
    run([this, ctrl] {
      place(4, 1, 0);
      set_object(kObject, kAnimSet, 6);
      set_object(kObject, kVisible, 0x81);
      set_object(kObject, kFrameCtrl, ctrl);
      object_attack_kit::attack_reaches(kObject, -8);
    });
  }
  // Every listed block must be a yield point in at least one scenario above; a missing one is
  // printed in hex.
  for (const uint32_t block :
       {0xC2DDC4, 0xC2DDCF, 0xC2DDD2, 0xC2DDFA, 0xC2DE05, 0xC2DE06, 0xC2DE0B, 0xC2DE0F, 0xC2DE16, 0xC2DE17,
        0xC2DE22, 0xC2DE39, 0xC2DE3C, 0xC2DE47, 0xC2DE4B, 0xC2DE4F, 0xC2DE55, 0xC2DE59, 0xC2DE5D, 0xC2DE63,
        0xC2DE67, 0xC2DE6F, 0xC2DE70, 0xC2DE88, 0xC2DE8B, 0xC2DE8F, 0xC2DE95, 0xC2DE99, 0xC2DE9D, 0xC2DEA3,
        0xC2DEA7, 0xC2DEA8, 0xC2DEAC, 0xC2DEC0, 0xC2DEC4, 0xC2DEC8, 0xC2DECC, 0xC2DED2, 0xC2DED8, 0xC2DED9,
        0xC2DEF2, 0xC2DEFA, 0xC2DF00, 0xC2DF06, 0xC2DF0A, 0xC2DF13, 0xC2DF17, 0xC2DF1E, 0xC2DF21, 0xC2DF25,
        0xC2DF29}) {
    EXPECT_TRUE(yielded.count(block)) << std::hex << block;
  }
  expect_sites_hold({0xC2DDC4, 0xC2DDCF, 0xC2DE06, 0xC2DE17, 0xC2DE47, 0xC2DE8B, 0xC2DEA8, 0xC2DED9});
}

}  // namespace
