/*
 * Tests three stage object handlers through HazardFixture: a leaping hazard ($E169) that drops to
 * a line below the camera and then slides, a rising hazard ($E22C) that turns harmful and bursts
 * into a child, and a decor object ($E2DB). Each case places the record with a state, substate,
 * position and camera, runs one or more passes, and checks position, speeds, state, deletion and
 * the hit exchange with the player. The last tests check a yield inside a state's callee and that
 * every listed block start yields in some scenario.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_site_check.h"
#include "runtime/recomp_stack.h"
#include "support/hazard_kit.h"

namespace {

constexpr uint16_t kKnockbackDir = 0x0C4B, kSoundEntry = 0x0B52;
constexpr uint8_t kDrawMode = 0x0F, kAnimSet = 0x12, kOamAttr = 0x14, kTileBase = 0x15, kFrameTimer = 0x16,
                  kFrameCtrl = 0x17, kXSpeed = 0x1A, kYSpeed = 0x1C, kDamageClass = 0x37,
                  kHitsTaken = 0x39, kHarmLine = 0x3A, kBurstLine = 0x3C, kHitPoints = 0x35;
constexpr uint16_t kMarker = 0x1F42;

class StageHazards : public HazardFixture {
 protected:
  // A record at (x, y) with the camera at (0, camera_y).
  static void hazard(uint8_t state, uint8_t substate, uint16_t x, uint16_t y, uint16_t camera_y = 0x0100) {
    // place sets the record's state, substate and position. The camera's y defaults to $0100, so
    // the cases' y values read as distances below it.
    place(state, substate, x, y);
    camera(0, camera_y);
  }
};

TEST_F(StageHazards, LeapingHazardDropEndsOnTheSlideLineInThePassItGoesTooFar) {
  struct Case {
    const char *what;
    uint16_t y;
    uint8_t state_after;
    uint16_t y_after;
  } cases[] = {
      {"184 below the camera: +16, +8 by the mover, then the line", 0x0100 + 184, 6, 0x0100 + 192},
      {"175 below: 199 after the move, still dropping", 0x0100 + 175, 4, 0x0100 + 199},
      {"above the view reads as far below", 0x0100 - 40, 6, 0x0100 + 192},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Both positions end past 192 after +24 (208 and 199), yet only the first switches to state 6.
    // The test therefore pins the pass in which the switch happens, not just the end position.
    hazard(4, 0, 0x0080, c.y);
    // The X speed is preset so that the check below shows the drop clears it.
    set_object16(kObject, kXSpeed, 0x1234);
    EXPECT_EQ(run_handler(bank_C2_E169_M1X1), 0u);
    EXPECT_EQ(obj(field::kState), c.state_after);
    EXPECT_EQ(obj16(field::kY), c.y_after);
    EXPECT_EQ(obj(field::kSubstate), 1);
    EXPECT_EQ(animation(), c.state_after == 6 ? 0x0A : 9) << "the slide's, else the drop's";
    EXPECT_EQ(obj16(kYSpeed), 0xF800);
    EXPECT_EQ(obj16(kXSpeed), 0x0000);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
  // Later passes fall 8 each.
  SetUp();
  // Substate 1 skips the first pass's +16, and the Y speed $F800 moves it 8 down: $0140 to $0148.
  hazard(4, 1, 0x0080, 0x0140);
  set_object16(kObject, kYSpeed, 0xF800);
  EXPECT_EQ(run_handler(bank_C2_E169_M1X1), 0u);
  EXPECT_EQ(obj16(field::kY), 0x0148);
}

TEST_F(StageHazards, LeapingHazardSlidesOnTheCameraLineUntilItsEndFrameOrTheViewEnds) {
  struct Case {
    const char *what;
    uint16_t x;
    uint8_t frame_ctrl;
    bool gone;
  } cases[] = {
      {"visible and animating: stays", 0x0080, 0x00, false},
      {"the end frame deletes it while visible", 0x0080, 0x80, true},
      {"out of view deletes it while animating", 0x0400, 0x00, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // With the camera at $0230 and both speeds at $7FFF, y still ends at $0230 + 192 and x moves 8
    // left. The slide therefore places the hazard instead of applying its speeds.
    hazard(6, 1, c.x, 0x0000, 0x0230);
    set_object(kObject, kFrameCtrl, c.frame_ctrl);
    set_object16(kObject, kYSpeed, 0x7FFF);
    set_object16(kObject, kXSpeed, 0x7FFF);
    EXPECT_EQ(run_handler(bank_C2_E169_M1X1), 0u);
    EXPECT_EQ(deleted(), c.gone);
    EXPECT_EQ(obj16(field::kY), 0x0230 + 192) << "y follows the camera whatever its speeds";
    EXPECT_EQ(obj16(field::kX), uint16_t(c.x - 8));
  }
}

TEST_F(StageHazards, LeapingHazardContactAppliesMask1EAndThenTheKnockback) {
  for (const bool reaches : {true, false}) {
    SCOPED_TRACE(reaches ? "contact" : "no contact");
    SetUp();
    hazard(4, 1, 0x0080, 0x0140);
    set_object(kObject, kAnimSet, 0x39);
    set_object16(kObject, kYSpeed, 0x0000);
    attack_reaches_player();
    // Moving the player to x $0300 takes it out of reach for the no-contact case, with everything
    // else the same.
    if (!reaches) set_object16(pool::kPlayer, field::kX, 0x0300);
    set_object(pool::kPlayer, kDrawMode, 0);
    // Preset so that the knock-back's write of $40 shows, and so that the no-contact case can
    // prove nothing was written.
    g_ram[kKnockbackDir] = 0x77;
    object_attack_kit::player_hit_neighbours();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(run_handler(bank_C2_E169_M1X1), 0u);
    // The animation ticked; on contact the test's record of the hit on the
    // player (attack 7 by the hazard, the first rectangle, the cooldown),
    // the exchange under mask $1E (the damage row's 0, the hurt request,
    // both hit timers) and the knock-back. The scratch and the spark as the
    // run leaves them: their own tests state them.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x20u; ++at) before[at] = g_ram[at];
    // The frame timer always ticks to 19 ($13), with or without contact.
    std::vector<RamChange> changes = {{kObject + uint32_t(kFrameTimer), 0x13}};
    if (reaches) {
      const std::vector<RamChange> record = object_attack_kit::player_hit_record(kObject);
      changes.insert(changes.end(), record.begin(), record.end());
      changes.insert(changes.end(), {{pool::kPlayer + uint32_t(kDrawMode), 2},
                                     {pool::kPlayer + 0x36u, 6},
                                     {kObject + 0x36u, 6},
                                     {kKnockbackDir, 0x40}});
    }
    expect_ram_changes(before, changes);
    EXPECT_EQ(player_hit_timer(), reaches ? 6 : 0) << "mask bit 4: the hit stop";
    EXPECT_EQ(obj(kDrawMode, pool::kPlayer), reaches ? 2 : 0) << "mask bit 3: the hurt request";
    EXPECT_EQ(ram(kKnockbackDir), reaches ? 0x40 : 0x77) << "the player on its left";
  }
}

TEST_F(StageHazards, LeapingHazardInitialisationAddsThe22AsTheDecimalFlagSays) {
  for (const uint8_t decimal : {0, 1}) {
    SetUp();
    hazard(0, 0, 0x0080, 0x0140);
    // Binary addition gives $19 + $22 = $3B, and with the decimal flag set it gives 19 + 22 = 41
    // in BCD, so $41. The tile base is copied from $FE56.
    g_ram[0xFE56] = 0x31;
    g_ram[0xFED6] = 0x19;
    set_widths(1, 1);
    // Bit 3 of P is the decimal flag; it is set through cpu_op_set_p rather than by writing P
    // directly.
    cpu_op_set_p(&g_cpu, uint8_t(g_cpu.P | decimal << 3));
    g_cpu.D = kObject;
    EXPECT_EQ(call_near(bank_C2_E169_M1X1, 0xC2), 0u);
    EXPECT_EQ(obj(kOamAttr), decimal ? 0x41 : 0x3B);
    EXPECT_EQ(obj(kTileBase), 0x31);
    EXPECT_EQ(obj(field::kState), 2);
    EXPECT_EQ(obj(kAnimSet) & 0x7F, 0x39);
    EXPECT_EQ(obj(kDrawMode), 2);
    EXPECT_EQ(obj(kHitPoints), 16);
  }
  // State 2 only animates and draws.
  SetUp();
  hazard(2, 0, 0x0080, 0x0140);
  EXPECT_EQ(run_handler(bank_C2_E169_M1X1), 0u);
  EXPECT_EQ(obj(field::kState), 2);
  // State 2's pass ticks the frame timer to 19 and marks the record drawn ($81), and leaves the
  // state at 2.
  EXPECT_EQ(obj(kFrameTimer), 19);
  EXPECT_EQ(obj(field::kVisible), 0x81);
}

TEST_F(StageHazards, LeapingHazardOddOrOuterStatesContinueAtTheLiveTableWords) {
  // State 5 reads the high byte of entry 2 and the low byte of entry 3
  // ($02E1), state 8 the first bytes of $E176 ($02A9).
  struct Case {
    uint8_t state;
    uint16_t word;
  } cases[] = {{5, 0x02E1}, {8, 0x02A9}};
  for (const Case &c : cases) {
    SetUp();
    // The marker rises by one only if the handler jumps to this address, which shows where the
    // state reads its table word.
    place_rom(0xC20000 | c.word, {0xEE, 0x42, 0x1F, 0x60});  // INC $1F42 / RTS
    hazard(c.state, 0, 0x0080, 0x0140);
    EXPECT_EQ(run_handler(bank_C2_E169_M1X1), 0u);
    EXPECT_EQ(ram(kMarker), 1) << int(c.state);
    EXPECT_EQ(obj(field::kState), c.state) << "no state routine ran";
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

TEST_F(StageHazards, YieldInsideAStatesCalleeUnwindsThroughTheStateJumpLessOne) {
  // Deadlines one block start after another until the mover yields: its
  // 0x40000000 reaches the state as 0x3FFFFFFF, which the handler's jump
  // passes on unchanged.
  uint32_t result = 0;
  // Each round arms the deadline one cycle past where the previous run stopped, moving the yield
  // one block start further, until it lands in the mover at $C10206. The assertion bounds the
  // search.
  for (uint64_t deadline = 5000; g_interp_bridge_lle.lle_unwind_pc24 != 0xC10206;) {
    ASSERT_LT(deadline, 6000u);
    SetUp();
    hazard(4, 1, 0x0080, 0x0140);
    set_widths(1, 1);
    g_cpu.D = kObject;
    g_cpu.master_clock = 5000;
    arm_deadline(deadline);
    result = call_near(bank_C2_E169_M1X1, 0xC2);
    deadline = g_cpu.master_clock + 1;
  }
  // The mover's yield code comes back one lower through the state's call and is returned unchanged
  // by the handler's jump.
  EXPECT_EQ(result, kLleYieldUnwind - 1);
  EXPECT_EQ(g_cpu.S, kEntryS - 2 - 3) << "the mover's return bytes stay for the interpreter";
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(StageHazards, RisingHazardTurnsHarmfulInItsFifteenthPassAndBurstsInItsSixteenth) {
  hazard(0, 0, 0x0100, 0x0200);
  // The rising hazard's damage class is loaded from here, as the check for 5 below shows.
  g_ram[0xFEE3] = 0x05;
  int harmful_from = 0, burst_in = 0;
  for (int pass = 1; pass <= 20 && !burst_in; ++pass) {
    EXPECT_EQ(run_handler(bank_C2_E22C_M1X1), 0u);
    if (pass == 1) {
      // An X speed of $1000 moves 16 per pass and a Y speed of $0800 moves 8 per pass, both from
      // the first pass.
      EXPECT_EQ(obj16(field::kY), 0x0200 - 8) << "the first pass already moves";
      EXPECT_EQ(animation(), 4) << "subtype 0's rise";
      EXPECT_EQ(obj16(kHarmLine), 0x0200 - 112);
      EXPECT_EQ(obj16(kBurstLine), 0x0200 - 120);
      EXPECT_EQ(obj16(kXSpeed), 0x1000);
      EXPECT_EQ(obj16(kYSpeed), 0x0800);
      EXPECT_EQ(obj(kOamAttr), 0x35);
      EXPECT_EQ(obj(kDamageClass), 5);
      EXPECT_EQ(obj(field::kState), 1);
    }
    // An in-use value of 3 marks the record harmful. The loop stops after the pass that deletes
    // it.
    if (!harmful_from && obj(field::kInUse) == 3) harmful_from = pass;
    if (deleted()) burst_in = pass;
  }
  EXPECT_EQ(harmful_from, 15);
  EXPECT_EQ(burst_in, 16);
  // Sixteen passes at 16 each put x at $0100 + $100.
  EXPECT_EQ(obj16(field::kX), 0x0100 + 16 * 16);
  EXPECT_EQ(obj(field::kType, pool::kSmall), 1) << "the child";
  EXPECT_EQ(obj(field::kSubtype, pool::kSmall), 0);
  EXPECT_EQ(ram(kSoundEntry), 0x1F);
}

TEST_F(StageHazards, RisingHazardBurstEdges) {
  struct Case {
    const char *what;
    uint16_t y;
    uint8_t subtype, step;
    bool pool_full;
  } cases[] = {
      {"spawned above line 112: the lines wrap, harmful and burst at once", 0x0050, 0, 0, false},
      {"flying left", 0x0050, 2, 0, false},
      {"a full small pool loses only the child", 0x0050, 0, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // At y $0050, y - 112 and y - 120 wrap below zero, so both lines lie far below and the first
    // pass is both harmful and bursting.
    hazard(0, 0, 0x0100, c.y);
    set_object(kObject, field::kSubtype, c.subtype);
    if (c.pool_full)
      for (int i = 0; i < 48; ++i) set_object(uint16_t(pool::kSmall + 0x20 * i), field::kInUse, 1);
    EXPECT_EQ(run_handler(bank_C2_E22C_M1X1), 0u);
    EXPECT_TRUE(deleted());
    EXPECT_EQ(obj16(kXSpeed), c.subtype ? 0xF000 : 0x1000);
    EXPECT_EQ(obj16(field::kX), c.subtype ? 0x0100 - 16 : 0x0100 + 16);
    EXPECT_EQ(obj(field::kType, pool::kSmall), c.pool_full ? 0 : 1);
    EXPECT_EQ(ram(kSoundEntry), 0x1F);
  }
}

TEST_F(StageHazards, RisingHazardHurtsWithMask12OnlyWhileItsStepIsZero) {
  for (const uint8_t step : {0, 1}) {
    SCOPED_TRACE(int(step));
    SetUp();
    hazard(1, 0, 0x0100, 0x0200);
    set_object(kObject, field::kStep, step);
    set_object(kObject, kAnimSet, 0x3E);
    // A harm line of $0300 lies below y $0200, so the hazard counts as harmful while the burst
    // line stays unreached.
    set_object16(kObject, kHarmLine, 0x0300);  // harmful, not yet bursting
    set_object16(kObject, kXSpeed, 0x0000);
    attack_reaches_player();
    set_object16(kObject, kYSpeed, 0x0000);
    EXPECT_EQ(run_handler(bank_C2_E22C_M1X1), 0u);
    EXPECT_EQ(obj(field::kInUse), 3);
    EXPECT_EQ(player_hit_timer(), step ? 0 : 6);
    EXPECT_EQ(obj(kDrawMode, pool::kPlayer), 0) << "no hurt request under $12";
    // The hit is counted and cleared within the same pass, so the counter reads 0 either way.
    EXPECT_EQ(obj(kHitsTaken), 0) << "counted and cleared in the pass";
    EXPECT_FALSE(deleted());
  }
}

TEST_F(StageHazards, DecorObjectSetsItsShadowsOnceAndStaysOutOfView) {
  // Substate 5 and step 7 are preset to show that the set-up pass resets both.
  hazard(0, 5, 0x0080, 0x0140);
  set_object(kObject, field::kStep, 7);
  set_object(kObject, field::kVisible, 0x55);
  EXPECT_EQ(run_handler(bank_C2_E2DB_M1X1), 0u);
  EXPECT_EQ(obj(field::kState), 1);
  EXPECT_EQ(obj(field::kSubstate), 0);
  EXPECT_EQ(obj(field::kStep), 0);
  EXPECT_EQ(obj(kDrawMode), 0x0A);
  EXPECT_EQ(obj(kOamAttr), 0x0E);
  EXPECT_EQ(obj(kTileBase), 0);
  // The set-up pass writes the shadow bytes $BB–$BD, and only this pass writes them.
  EXPECT_EQ(ram(0x00BB), 0x10);
  EXPECT_EQ(ram(0x00BC), 0x02);
  EXPECT_EQ(ram(0x00BD), 0x43);
  EXPECT_EQ(obj(field::kVisible), 0x55) << "the set-up pass starts the animation only";

  // A later pass, also one spawned past the set-up: no shadows, tick and
  // visibility only, and out of view it stays in the pool.
  SetUp();
  // At x $0400 the decor is out of view, but unlike the leaping hazard it stays in the pool, with
  // in-use still 1.
  hazard(3, 0, 0x0400, 0x0140);
  EXPECT_EQ(run_handler(bank_C2_E2DB_M1X1), 0u);
  EXPECT_EQ(ram(0x00BB), 0);
  EXPECT_EQ(obj(field::kState), 3);
  EXPECT_EQ(obj(kFrameTimer), 19);
  EXPECT_EQ(obj(field::kVisible), 0);
  EXPECT_EQ(obj(field::kInUse), 1);
}

TEST_F(StageHazards, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  std::set<uint32_t> yielded;
  // Runs each scenario from a fresh SetUp and gathers every block start at which it yielded into
  // one set, checked against the list below.
  const auto check = [&](RecompFunc routine, const std::function<void()> &prepare) {
    SetUp();
    for (const uint32_t at : expect_equivalent(routine, prepare)) yielded.insert(at);
  };
  check(bank_C2_E169_M1X1, [] { hazard(0, 0, 0x0080, 0x0140); });
  check(bank_C2_E169_M1X1, [] { hazard(2, 0, 0x0080, 0x0140); });
  // Captures this because attack_reaches_player is a fixture member; the player's y is set to
  // where the first pass puts the hazard, so contact happens in that pass.
  check(bank_C2_E169_M1X1, [this] {
    hazard(4, 0, 0x0080, 0x0100 + 184);
    set_object(kObject, kAnimSet, 0x39);
    attack_reaches_player();
    set_object16(pool::kPlayer, field::kY, 0x0100 + 184 + 24);  // where the first pass moves it
  });
  check(bank_C2_E169_M1X1, [] { hazard(4, 1, 0x0080, 0x0140); });
  check(bank_C2_E169_M1X1, [] { hazard(6, 1, 0x0080, 0x0000); });
  check(bank_C2_E169_M1X1, [] {
    hazard(6, 1, 0x0080, 0x0000);
    set_object(kObject, kFrameCtrl, 0x80);
  });
  check(bank_C2_E22C_M1X1, [] { hazard(0, 0, 0x0100, 0x0200); });
  check(bank_C2_E22C_M1X1, [] { hazard(0, 0, 0x0100, 0x0050); });
  check(bank_C2_E22C_M1X1, [this] {
    hazard(1, 0, 0x0100, 0x0200);
    set_object(kObject, kAnimSet, 0x3E);
    set_object16(kObject, kHarmLine, 0x0300);
    attack_reaches_player();
  });
  check(bank_C2_E22C_M1X1, [] {
    hazard(1, 0, 0x0100, 0x0200);
    set_object16(kObject, kHarmLine, 0x0300);
    set_object(kObject, field::kStep, 1);
  });
  check(bank_C2_E2DB_M1X1, [] { hazard(0, 0, 0x0080, 0x0140); });
  check(bank_C2_E2DB_M1X1, [] { hazard(1, 0, 0x0080, 0x0140); });
  // Every listed block must have yielded in at least one scenario above.
  for (const uint32_t block :
       {0xC2E169, 0xC2E176, 0xC2E197, 0xC2E19C, 0xC2E1A0, 0xC2E1A4, 0xC2E1A5, 0xC2E1A9, 0xC2E1C4, 0xC2E1C8, 0xC2E1CC,
        0xC2E1CF, 0xC2E1D1, 0xC2E1D6, 0xC2E1D9, 0xC2E1E6, 0xC2E1FB, 0xC2E1FD, 0xC2E201, 0xC2E202, 0xC2E21B, 0xC2E21F,
        0xC2E223, 0xC2E227, 0xC2E22B, 0xC2E22C, 0xC2E230, 0xC2E24C, 0xC2E258, 0xC2E282, 0xC2E286, 0xC2E288, 0xC2E28C,
        0xC2E296, 0xC2E29E, 0xC2E2A5, 0xC2E2A7, 0xC2E2AC, 0xC2E2AF, 0xC2E2B1, 0xC2E2B5, 0xC2E2B7, 0xC2E2C1, 0xC2E2C5,
        0xC2E2C6, 0xC2E2CC, 0xC2E2D2, 0xC2E2D6, 0xC2E2DA, 0xC2E2DB, 0xC2E2DF, 0xC2E308, 0xC2E309, 0xC2E30D, 0xC2E311})
    EXPECT_EQ(yielded.count(block), 1u) << std::hex << block;
  expect_sites_hold({0xC2E169, 0xC2E176, 0xC2E19C, 0xC2E1A5, 0xC2E202, 0xC2E22C, 0xC2E2DB});
}

}  // namespace
