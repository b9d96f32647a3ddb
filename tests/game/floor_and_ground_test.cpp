/*
 * Tests three player routines, run through bank_C1_16B5_M1X1, bank_C1_16D6_M1X1 and
 * bank_C1_170C_M1X1, against bytes that floor_cart pokes into bank $C1 along with their helpers.
 * The fixture loads that cartridge. place() fills the player's record (contact, held input,
 * facing, speeds, gravity and walking parameters) and points D at it, and call() runs a routine as
 * a near call in bank $C1. The tests cover starting a fall when bit 1 of the contact byte is
 * clear, landing when it is set, and horizontal control in the air. Other tests check which width
 * variant of the walk input at $C1:1785 each caller reaches, that call sites hold, and that
 * yielding at each block resumes in the interpreter to the same end.
 */
#include <gtest/gtest.h>

#include <set>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// The player's record in the object pool, the sound queue's entries and its write index.
constexpr uint16_t kPlayer = pool::kPlayer, kSoundQueue = 0x0B52, kSoundWrite = 0x0B50;
// Offsets inside the player's record, reached through D = kPlayer; in kHeld, 0x01 is right and
// 0x02 is left in the cases below.
constexpr uint8_t kAnimPtr = 0x10, kOamAttr = 0x14, kAnimSet = 0x12, kXSpeed = 0x1A, kYSpeed = 0x1C, kGravity = 0x1E,
                  kXAccel = 0x1F, kContact = 0x2B, kAirborne = 0x2D, kHeld = 0x40, kWalkSpeed = 0x43, kWalkAccel = 0x45,
                  kBrakeAccel = 0x47, kAttackCount = 0x4F, kStance = 0x50, kCommandMove = 0x54;
// Walk speed limit, walking acceleration and brake, copied by place() into the record's word
// fields.
constexpr uint16_t kWalk = 0x0180, kAccel = 0x0010, kBrake = 0x0030;
// The player's animation set: each animation a first frame of its own.
constexpr uint8_t kSet = 0x05, kLandingAnimation = 2;
constexpr uint16_t kFrames = 0xA000;

// Our guest code of the three routines and of what they call.
GameCart floor_cart() {
  GameCart cart;
  // Bytes of the fall-start routine called through bank_C1_16B5_M1X1.
  cart.poke(0xC116B5, {0xA5, 0x2B, 0x29, 0x02, 0xD0, 0x1A, 0xC2, 0x20, 0x64, 0x1C, 0xE2, 0x20, 0xA9, 0x40, 0x85, 0x1E,
                       0xA9, 0x06, 0x85, 0x02, 0x64, 0x03, 0x64, 0x4F, 0x64, 0x54, 0x64, 0x50, 0xA9, 0xFF, 0x85, 0x2D,
                       0x60});
  // Bytes of the landing routine called through bank_C1_16D6_M1X1.
  cart.poke(0xC116D6, {0xA5, 0x2B, 0x29, 0x02, 0xF0, 0x2D, 0xA9, 0x02, 0x22, 0x8F, 0x1E, 0xC0, 0xC2, 0x20, 0x64, 0x1A,
                       0x64, 0x1C, 0x64, 0x1F, 0xE2, 0x20, 0x64, 0x1E, 0xA9, 0x08, 0x85, 0x02, 0x64, 0x03, 0x64, 0x2D,
                       0x64, 0x4F, 0x20, 0x85, 0x17, 0x90, 0x04, 0xA9, 0x02, 0x85, 0x02, 0xA9, 0x0C, 0x22, 0x31, 0x16,
                       0xC0, 0x38, 0x60, 0x18, 0x60});
  // Bytes of the horizontal control routine called through bank_C1_170C_M1X1.
  cart.poke(0xC1170C, {0xC2, 0x10, 0xA6, 0x1C, 0xE0, 0x00, 0xFA, 0x10, 0x05, 0xA2, 0x00, 0xFA, 0x86, 0x1C, 0xA6, 0x1A,
                       0xDA, 0x20, 0x85, 0x17, 0xFA, 0x86, 0x1A, 0x90, 0x3C, 0x24, 0x14, 0xC2, 0x20, 0x70, 0x21, 0xA5,
                       0x45, 0x49, 0xFF, 0xFF, 0x1A, 0xA6, 0x1A, 0x30, 0x06, 0xA5, 0x47, 0x49, 0xFF, 0xFF, 0x1A, 0x85,
                       0x1F, 0xA5, 0x43, 0x49, 0xFF, 0xFF, 0x1A, 0xC5, 0x1A, 0x30, 0x02, 0x85, 0x1A, 0xE2, 0x30, 0x60,
                       0xA6, 0x45, 0xA5, 0x1A, 0x10, 0x02, 0xA6, 0x47, 0x86, 0x1F, 0xA5, 0x43, 0xC5, 0x1A, 0x10, 0x02,
                       0x85, 0x1A, 0xE2, 0x30, 0x60, 0xC2, 0x20, 0xA5, 0x1A, 0x10, 0x04, 0x49, 0xFF, 0xFF, 0x1A, 0xC5,
                       0x47, 0xB0, 0x07, 0x64, 0x1A, 0x64, 0x1F, 0xE2, 0x30, 0x60, 0xA5, 0x47, 0xA6, 0x1A, 0x30, 0x04,
                       0x49, 0xFF, 0xFF, 0x1A, 0x85, 0x1F, 0xE2, 0x30, 0x60});
  guest_code::player_input(cart);
  guest_code::animation(cart);
  guest_code::sound_queue(cart);
  // Five one-frame animations of kSet with control 0x00; own_frame(kFrames, kLandingAnimation)
  // identifies the landing animation.
  foe_kit::one_frame_animations(cart, kSet, 0x00, 5, kFrames);
  return cart;
}

class FloorAndGround : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(floor_cart());
  }
  // Every field a routine may clear starts non-zero (acceleration 0x5555, the three flags 1,
  // substate 0x0C, step 4), so a clear shows up as a change.
  static void place(uint8_t contact, uint8_t held, uint8_t facing, uint16_t x_speed, uint16_t y_speed = 0) {
    // Both widths are 8-bit on entry, as the _M1X1 variants expect.
    set_widths(1, 1);
    g_cpu.D = kPlayer;
    set_object(kPlayer, kContact, contact);
    set_object(kPlayer, kHeld, held);
    set_object(kPlayer, kOamAttr, facing);
    set_object(kPlayer, kAnimSet, kSet);
    set_object16(kPlayer, kXSpeed, x_speed);
    set_object16(kPlayer, kYSpeed, y_speed);
    set_object16(kPlayer, kXAccel, 0x5555);
    set_object(kPlayer, kGravity, 0x20);
    set_object16(kPlayer, kWalkSpeed, kWalk);
    set_object16(kPlayer, kWalkAccel, kAccel);
    set_object16(kPlayer, kBrakeAccel, kBrake);
    for (const uint8_t flag : {kAttackCount, kStance, kCommandMove}) set_object(kPlayer, flag, 1);
    set_object(kPlayer, field::kSubstate, 0x0C);
    set_object(kPlayer, field::kStep, 0x04);
  }
  // Runs the routine as a near call from bank $C1 and returns 0 when it reaches its end.
  static uint32_t call(RecompFunc routine) { return call_near(routine, 0xC1); }
};

TEST_F(FloorAndGround, FallStartTakesOnlyAMissingFloorBit) {
  // 0x02 and 0x07 have bit 1 set and must leave RAM untouched; the other four values start a fall.
  for (const uint8_t contact : {0x02, 0x07, 0x00, 0x01, 0x04, 0x05}) {
    SetUp();
    SCOPED_TRACE(int(contact));
    place(contact, 0, 0x40, 0x0123, 0x0300);
    const std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(call(bank_C1_16B5_M1X1), 0u);
    if (contact & 0x02) {
      expect_ram_changes(before, {});
      // With bit 1 set, the routine returns the contact byte masked to 0x02 in A.
      EXPECT_EQ(g_cpu.A & 0xFF, 0x02);
      continue;
    }
    // A fall zeroes the y speed, sets gravity 0x40, enters substate 6 at step 0, clears three
    // flags and marks the player airborne with 0xFF.
    expect_ram_changes(before, {{kPlayer + kYSpeed, 0}, {kPlayer + kYSpeed + 1, 0}, {kPlayer + kGravity, 0x40},
                                {kPlayer + field::kSubstate, 6}, {kPlayer + field::kStep, 0},
                                {kPlayer + kAttackCount, 0}, {kPlayer + kCommandMove, 0}, {kPlayer + kStance, 0},
                                {kPlayer + kAirborne, 0xFF}});
    EXPECT_EQ(g_cpu.A & 0xFF, 0xFF);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

TEST_F(FloorAndGround, LandingEntersSubstateTwoWithADirectionAndEightWithout) {
  struct Case {
    uint8_t held;
    uint8_t substate;
    uint16_t x_speed;
    uint8_t facing;
  } cases[] = {{0x03, 2, uint16_t(-kWalk), 0x00}, {0x01, 2, kWalk, 0x40}, {0x00, 8, 0, 0x40}, {0x0C, 8, 0, 0x40}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.held));
    place(0x02, c.held, 0x40, 0x0123, 0xFC00);
    // Write index 4 puts the landing sound 0x0C in queue entry 4 and advances the index to 6.
    g_ram[kSoundWrite] = 0x04;
    EXPECT_EQ(call(bank_C1_16D6_M1X1), 0u);
    // Carry set reports a landing to the caller.
    EXPECT_EQ(g_cpu.c, 1);
    EXPECT_EQ(g_ram[kPlayer + field::kSubstate], c.substate);
    EXPECT_EQ(g_ram[kPlayer + field::kStep], 0);
    EXPECT_EQ(word_at(kPlayer + kXSpeed), c.x_speed);
    EXPECT_EQ(g_ram[kPlayer + kOamAttr], c.facing);
    EXPECT_EQ(word_at(kPlayer + kYSpeed), 0);
    EXPECT_EQ(word_at(kPlayer + kXAccel), 0);
    EXPECT_EQ(g_ram[kPlayer + kGravity], 0);
    EXPECT_EQ(g_ram[kPlayer + kAirborne], 0);
    EXPECT_EQ(g_ram[kPlayer + kAttackCount], 0);
    EXPECT_EQ(g_ram[kPlayer + kStance], 1) << "not touched";
    EXPECT_EQ(g_ram[kPlayer + kCommandMove], 1) << "not touched";
    EXPECT_EQ(g_ram[kPlayer + kAnimSet] & 0x80, 0x80) << "an animation was started";
    EXPECT_EQ(word_at(kPlayer + kAnimPtr), foe_kit::own_frame(kFrames, kLandingAnimation)) << "the landing one";
    EXPECT_EQ(g_ram[kSoundQueue + 4], 0x0C);
    EXPECT_EQ(g_ram[kSoundWrite], 0x06);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
  // Contact 0x05 lacks bit 1, so the routine returns carry clear and A = 0 and changes nothing.
  SetUp();
  place(0x05, 0x01, 0x40, 0x0123);
  const std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(call(bank_C1_16D6_M1X1), 0u);
  EXPECT_EQ(g_cpu.c, 0);
  EXPECT_EQ(g_cpu.A & 0xFF, 0);
  expect_ram_changes(before, {});
}

TEST_F(FloorAndGround, HorizontalControlLimitsTheFallAndAcceleratesOrBrakes) {
  struct Case {
    const char *what;
    uint8_t held, facing;
    uint16_t x_speed, y_speed;
    uint16_t out_x_speed, out_x_accel, out_y_speed;
    uint8_t out_facing;
  } cases[] = {
      {"falling just past the limit", 0x00, 0x40, 0, 0xF9FF, 0, 0, 0xFA00, 0x40},
      {"at the limit", 0x00, 0x40, 0, 0xFA00, 0, 0, 0xFA00, 0x40},
      {"rising", 0x00, 0x40, 0, 0x0200, 0, 0, 0x0200, 0x40},
      {"from rest facing right", 0x01, 0x00, 0, 0, 0, kAccel, 0, 0x40},
      {"from rest facing left", 0x02, 0x40, 0, 0, 0, uint16_t(-kBrake), 0, 0x00},
      {"left at walk speed + 1", 0x02, 0x00, uint16_t(-(kWalk + 1)), 0, uint16_t(-kWalk), uint16_t(-kAccel), 0, 0x00},
      {"right at walk speed", 0x01, 0x40, kWalk, 0, kWalk, kAccel, 0, 0x40},
      {"right over walk speed", 0x01, 0x40, kWalk + 1, 0, kWalk, kAccel, 0, 0x40},
      {"turning right while moving left", 0x01, 0x00, 0xFF00, 0, 0xFF00, kBrake, 0, 0x40},
      {"stop one below the brake", 0x00, 0x40, kBrake - 1, 0, 0, 0, 0, 0x40},
      {"stop one below the brake, leftward", 0x00, 0x40, uint16_t(-(kBrake - 1)), 0, 0, 0, 0, 0x40},
      {"brake at the brake", 0x00, 0x40, kBrake, 0, kBrake, uint16_t(-kBrake), 0, 0x40},
      {"brake leftward", 0x00, 0x00, uint16_t(-kBrake), 0, uint16_t(-kBrake), kBrake, 0, 0x00},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(0x02, c.held, c.facing, c.x_speed, c.y_speed);
    EXPECT_EQ(call(bank_C1_170C_M1X1), 0u);
    EXPECT_EQ(word_at(kPlayer + kXSpeed), c.out_x_speed) << "the walk input's speed is undone";
    // With no input and no speed, the acceleration field is not checked.
    if (c.held || c.x_speed) {
      EXPECT_EQ(word_at(kPlayer + kXAccel), c.out_x_accel);
    }
    EXPECT_EQ(word_at(kPlayer + kYSpeed), c.out_y_speed);
    EXPECT_EQ(g_ram[kPlayer + kOamAttr], c.out_facing) << "the walk input's facing stays";
    // The routine must return with both widths back at 8 bits and P consistent with the flags.
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
    EXPECT_EQ(g_cpu.S, kEntryS);
    expect_p_matches_flags();
  }
}

// The first deadline that stops a routine at the walk input's entry names
// the variant the routine took there.
TEST_F(FloorAndGround, WalkInputIsTakenWithTheCallersIndexWidth) {
  // The landing routine reaches $C1:1785 as _M1X1 and horizontal control reaches it as _M1X0; the
  // stack entry under the caller names the variant used.
  for (const auto &[routine, variant] : {std::pair<RecompFunc, const char *>{bank_C1_16D6_M1X1, "bank_C1_1785_M1X1"},
                                         {bank_C1_170C_M1X1, "bank_C1_1785_M1X0"}}) {
    bool stopped = false;
    // Tries deadlines 8 clocks apart, each on a fresh setup with the clock at zero, until one
    // stops the run exactly at $C1:1785.
    for (uint64_t deadline = 8; deadline < 4000 && !stopped; deadline += 8) {
      SetUp();
      place(0x02, 0x01, 0x40, 0, 0);
      g_cpu.master_clock = 0;
      arm_deadline(deadline);
      // A non-zero return means the deadline stopped the routine before its end.
      ASSERT_NE(call(routine), 0u);
      stopped = g_interp_bridge_lle.lle_unwind_pc24 == 0xC11785u;
      if (stopped) { EXPECT_STREQ(g_recomp_stack[1], variant); }
      disarm_deadline();
    }
    EXPECT_TRUE(stopped) << variant;
  }
}

TEST_F(FloorAndGround, OurGuestCodeHoldsTheirCalls) { expect_sites_hold({0xC116D6, 0xC1170C}); }

TEST_F(FloorAndGround, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = floor_cart();
  const auto near = GuestCall::kNear;
  // Contact 0 takes the fall path through exactly these three blocks.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_16B5_M1X1, 0xC1, [] { place(0x00, 0, 0x40, 0); }, near),
            (std::set<uint32_t>{0xC116B5, 0xC116BB, 0xC116D5}));
  const std::set<uint32_t> landing =
      expect_block_equivalence(cart, bank_C1_16D6_M1X1, 0xC1, [] { place(0x02, 0x02, 0x40, 0); }, near);
  // The landing blocks include those of the animation and sound helpers in bank $C0 and the walk
  // input's entry.
  for (const uint32_t block : {0xC116D6u, 0xC116DCu, 0xC01E8Fu, 0xC116E2u, 0xC11785u, 0xC116FBu, 0xC116FDu,
                               0xC11701u, 0xC01631u, 0xC11707u}) {
    EXPECT_TRUE(landing.count(block)) << std::hex << block;
  }
  // Left held at walk speed + 1 while falling at 0xF000 takes the clamping path for both x and y.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_170C_M1X1, 0xC1,
                                     [] { place(0x02, 0x02, 0x40, uint16_t(-(kWalk + 1)), 0xF000); }, near),
            (std::set<uint32_t>{0xC1170C, 0xC11715, 0xC1171A, 0xC11785, 0xC11720, 0xC11725, 0xC1172B, 0xC1173B,
                                0xC11747, 0xC11749}));
  // Right held while moving left takes the turning path.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_170C_M1X1, 0xC1, [] { place(0x02, 0x01, 0x40, 0xFF00); }, near),
            (std::set<uint32_t>{0xC1170C, 0xC1171A, 0xC11785, 0xC11720, 0xC11725, 0xC1174C, 0xC11752, 0xC11754,
                                0xC1175E}));
  // 0xFFC0 is -0x40, at least the brake of 0x30, so with nothing held the braking path runs.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_170C_M1X1, 0xC1, [] { place(0x02, 0x00, 0x40, 0xFFC0); }, near),
            (std::set<uint32_t>{0xC1170C, 0xC1171A, 0xC11785, 0xC11720, 0xC11761, 0xC11767, 0xC1176B, 0xC11776,
                                0xC11780}));
  // A speed of 1 is below the brake, so the routine takes the stop path.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_170C_M1X1, 0xC1, [] { place(0x02, 0x00, 0x40, 0x0001); }, near),
            (std::set<uint32_t>{0xC1170C, 0xC1171A, 0xC11785, 0xC11720, 0xC11761, 0xC1176B, 0xC1176F}));
}

}  // namespace
