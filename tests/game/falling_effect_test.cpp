/*
 * Checks the falling-effect handler at $C2:D432 one frame at a time, through `frame()`, on an
 * object that `place` sets up with the camera 128 pixels up and left of it. Tests cover the
 * initialisation into state 2, the fall until its countdown runs out, the ending in state 4, the
 * deletion when drawing fails, and the interpreter resuming from a yield at each block. `SetUp`
 * installs three animation scripts of set $29 whose durations differ, so the frame timer after one
 * tick shows which script started.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "support/enemy_kit.h"

namespace {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kY = 0x08, kSubtype = 0x0B, kVisible = 0x0E,
                  kDrawMode = 0x0F, kAnimSet = 0x12, kOamAttr = 0x14, kTileBase = 0x15, kFrameTimer = 0x16,
                  kXSpeed = 0x1A, kYSpeed = 0x1C, kGravity = 0x1E, kXAccel = 0x1F, kCounter = 0x35,
                  kFallCountdown = 0x3A;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8;

class FallingEffect : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    // Animation set $29: scripts 3, 4 and 5 tell themselves apart by duration.
    place_script(0x29, 3, {{30, 0}});
    place_script(0x29, 4, {{40, 0}});
    place_script(0x29, 5, {{50, 0}, {1, 0x80}});
    g_ram[0xFE3F] = 0x44;  // sprite set $3F: tile base
    g_ram[0xFEBF] = 0x09;  // and attribute
  }
  // The facing bit $40 written here lets the initialisation test show that the attribute byte is
  // replaced whole rather than ORed.
  static void place(uint8_t state, uint8_t subtype) {
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, kState, state);
    set_object(kObject, kSubtype, subtype);
    set_object(kObject, kOamAttr, 0x40);  // the creator's facing
    set_object(kObject, kAnimSet, 0x29);
    set_object16(kObject, field::kX, 0x0200);
    set_object16(kObject, kY, 0x0200);
    follow();
  }
  // The camera 128 pixels up and left of the object.
  static void follow() {
    set_object16(kCameraX, 0, 0x0180);
    set_object16(kCameraY, 0, uint16_t(obj16(kY) - 0x80));
  }
  // A zero return is expected from every handler run in these tests.
  static uint32_t frame() { return run_handler(bank_C2_D432_M1X1); }
};

TEST_F(FallingEffect, InitialisationSetsTheFallWithoutDrawingOrCounting) {
  place(0, 0);
  set_object16(kObject, kXSpeed, 0x1234);
  set_object16(kObject, kXAccel, 0x5678);
  set_object(kObject, kGravity, 9);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kState), 2);
  EXPECT_EQ(obj(kSubstate), 0);
  EXPECT_EQ(obj(kStep), 0);
  EXPECT_EQ(obj(kDrawMode), 8);
  EXPECT_EQ(obj(kOamAttr), 0x29) << "replaced whole: the facing is lost";
  EXPECT_EQ(obj(kTileBase), 0x44);
  EXPECT_EQ(obj16(kYSpeed), 0xF800);
  EXPECT_EQ(obj16(kXSpeed), 0);
  EXPECT_EQ(obj16(kXAccel), 0);
  EXPECT_EQ(obj(kGravity), 0);
  EXPECT_EQ(obj(kFallCountdown), 0x16);
  EXPECT_EQ(obj(kFrameTimer), 29) << "animation 3 started and ticked";
  EXPECT_EQ(obj(kVisible), 0) << "not drawn";
  EXPECT_EQ(obj16(kY), 0x0200);
}

TEST_F(FallingEffect, FallsBySubtypeThenEndsWithoutMoving) {
  for (const uint8_t subtype : {0, 5}) {
    SetUp();
    SCOPED_TRACE(int(subtype));
    place(0, subtype);
    ASSERT_EQ(frame(), 0u);
    EXPECT_EQ(obj(kFallCountdown), subtype ? 0x18 : 0x16);
    int frames = 0;
    while (obj(kState) == 2 && frames < 40) {
      // The object moves each frame, so the camera is recentred on it and the visibility byte
      // cleared; the final 0x81 then comes only from the last frame's draw.
      follow();
      set_object(kObject, kVisible, 0);
      ASSERT_EQ(frame(), 0u);
      ++frames;
      if (frames == 1) {
        EXPECT_EQ(obj(kFrameTimer), 39) << "the first falling frame restarts animation 4";
      }
    }
    // Countdown $16 = 22 gives 21 moves of 8 pixels and one last frame that enters state 4 without
    // moving: 22 frames and Y = $0200 + 168.
    const int moves = subtype ? 23 : 21;
    EXPECT_EQ(frames, moves + 1);
    EXPECT_EQ(obj16(kY), 0x0200 + 8 * moves);
    EXPECT_EQ(obj(kDrawMode), 6) << "state 4 ran in the frame the countdown ended";
    EXPECT_EQ(obj(kFrameTimer), 49) << "animation 5 started and ticked";
    EXPECT_EQ(obj(kVisible), 0x81) << "drawn before the state, in mode 8";
  }
}

TEST_F(FallingEffect, FailedDrawingDeletesBeforeTheMove) {
  place(2, 0);
  set_object(kObject, kFallCountdown, 9);
  set_object16(kObject, kYSpeed, 0xF800);
  // With the camera at Y 0 the object is 512 pixels below it, so the draw fails; an unchanged Y
  // shows the deletion came before the move.
  set_object16(kCameraY, 0, 0x0000);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj16(field::kInUse), 0);
  EXPECT_EQ(obj16(kY), 0x0200);
}

TEST_F(FallingEffect, CountdownRunningOutAgainRestartsTheEnding) {
  place(4, 0);
  set_object(kObject, kStep, 1);
  set_object(kObject, kDrawMode, 6);
  // The countdown going from 1 to 0 restarts animation 5, so the timer reads 49. The next frame
  // wraps it to $FF, and the timer only ticks from 3 to 2.
  set_object(kObject, kFallCountdown, 1);
  set_object(kObject, kFrameTimer, 3);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kStep), 1);
  EXPECT_EQ(obj(kFrameTimer), 49) << "animation 5 restarted";
  EXPECT_EQ(obj(kFallCountdown), 0);

  set_object(kObject, kFrameTimer, 3);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(obj(kFallCountdown), 0xFF);
  EXPECT_EQ(obj(kFrameTimer), 2) << "otherwise only ticked";
}

TEST_F(FallingEffect, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  // The odd substates call the phase table's live words, where markers stand
  // (INC $1F30 / RTS).
  place_rom(0xC2C9D4, {0xEE, 0x30, 0x1F, 0x60});
  place_rom(0xC2A5D4, {0xEE, 0x30, 0x1F, 0x60});
  struct Case {
    const char *what;
    uint8_t state, substate, subtype;
  };
  const Case cases[] = {
      {"the initialisation", 0, 0, 3},
      {"falling, substate 0", 2, 0, 0},
      {"falling, substate 1: the live word $C9D4", 2, 1, 0},
      {"falling, substate 3: the live word $A5D4", 2, 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto yielded = expect_handler_equivalence(bank_C2_D432_M1X1, [c] {
      place(c.state, c.subtype);
      set_object(kObject, kSubstate, c.substate);
      // A countdown of 5 keeps the single frame inside the fall rather than ending it.
      set_object(kObject, kFallCountdown, 5);
      g_cpu.D = kObject;
    });
    // The initialisation is checked only for equivalence, since the block list below holds for the
    // falling state's path.
    if (!c.state) continue;
    for (const uint32_t block : {0xC2D432, 0xC2D436, 0xC2D442, 0xC2D446, 0xC2D44D, 0xC2D49C, 0xC2D4A1, 0xC2D4A5}) {
      EXPECT_TRUE(yielded.count(block)) << std::hex << block;
    }
  }
}

}  // namespace
