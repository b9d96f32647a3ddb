/*
 * Checks the translated bank C1 player-input routines against a small cart of guest code. The
 * routines covered are a walk routine that sets speed and facing, a down-held stance test, a
 * classifier of input changes, an empty state and three directional-sequence detectors. Each test
 * loads input_cart in SetUp and points D at the player record, whose held, previous and pressed
 * bytes drive the routine. It calls the routine near from bank C1 and checks RAM, flags, registers
 * and that S is back at kEntryS. Detector tests call repeatedly, because each detector's progress,
 * timers and armed count persist in the record between calls.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

constexpr uint16_t kPlayer = pool::kPlayer;
// Offsets in the player record, read through D = kPlayer. In these tests bit 0x40 of the kOamAttr
// byte marks facing right. Held bits are 0x01 right, 0x02 left and 0x04 down.
constexpr uint8_t kOamAttr = 0x14, kXSpeed = 0x1A, kHeld = 0x40, kPrevious = 0x41, kPressed = 0x42,
                  kWalkSpeed = 0x43, kStance = 0x50;
// The player's type byte; each detector reads its entry at table base + kType to find the
// sequences.
constexpr uint8_t kType = 1;

// One detector: its translated entry, its guest address, the right and left tables indexed by
// type, and the record offset of its five state bytes. The offsets 0x55, 0x5A and 0x5F are five
// apart, so the three state blocks never overlap.
struct DetectorRoutine {
  RecompFunc entry;
  uint32_t addr;
  uint16_t right_table, left_table;
  uint8_t state;
};
constexpr DetectorRoutine kDetectors[] = {
    {bank_C1_1958_M1X1, 0xC11958, 0x9570, 0x9575, 0x55},
    {bank_C1_19C1_M1X1, 0xC119C1, 0x957A, 0x957F, 0x5A},
    {bank_C1_1A2A_M1X1, 0xC11A2A, 0x9584, 0x9589, 0x5F},
};

// Our guest code; type 1's sequences, shared by the three commands: facing
// right down, down-right, right at $C0:95A0, facing left down, down-left,
// left at $C0:95A8.
GameCart input_cart() {
  GameCart cart;
  guest_code::player_input(cart);
  for (const DetectorRoutine &d : kDetectors) {
    // Each table entry is a one-byte offset that reaches its sequence from right_table. For the
    // first detector that is 0x95A0 - 0x9570 = 0x30.
    cart.poke(0xC00000 | uint16_t(d.right_table + kType), {uint8_t(0x95A0 - d.right_table)});
    // The left offset is also taken from right_table: 0x95A8 - 0x9570 = 0x38 for the first
    // detector.
    cart.poke(0xC00000 | uint16_t(d.left_table + kType), {uint8_t(0x95A8 - d.right_table)});
  }
  // Each sequence is a length of 3 followed by three held masks, and the detector tests drive
  // exactly these masks in order.
  cart.poke(0xC095A0, {3, 0x04, 0x05, 0x01});
  cart.poke(0xC095A8, {3, 0x04, 0x06, 0x02});
  return cart;
}

// A detector's five state bytes after one call with the held directions.
struct DetectorState {
  // Copied from d.state onward in this order.
  uint8_t right_progress, left_progress, right_timer, left_timer, armed;
};

class PlayerInput : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(input_cart());
  }
  // 8-bit A and X, with D on the player record so that direct-page operands reach its fields;
  // previous and pressed default to 0.
  static void place(uint8_t held, uint8_t previous = 0, uint8_t pressed = 0) {
    set_widths(1, 1);
    g_cpu.D = kPlayer;
    set_object(kPlayer, field::kType, kType);
    set_object(kPlayer, kHeld, held);
    set_object(kPlayer, kPrevious, previous);
    set_object(kPlayer, kPressed, pressed);
  }
  static uint32_t call(RecompFunc routine) { return call_near(routine, 0xC1); }
  // Writes only the held byte, so progress and timers from the previous call carry over. The call
  // must return 0 with the stack balanced.
  static DetectorState detect(const DetectorRoutine &d, uint8_t held) {
    set_widths(1, 1);
    g_cpu.D = kPlayer;
    g_ram[kPlayer + kHeld] = held;
    EXPECT_EQ(call_near(d.entry, 0xC1), 0u);
    EXPECT_EQ(g_cpu.S, kEntryS);
    const uint8_t *s = &g_ram[kPlayer + d.state];
    return {s[0], s[1], s[2], s[3], s[4]};
  }
};

// Left is tested first, so 0x03 (both) and 0x06 go left. No left or right bit (0x00, 0x0C) leaves
// carry clear and touches nothing. Right copies the walk speed 0x0180, and left negates it to
// 0x10000 - 0x180 = 0xFE80.
TEST_F(PlayerInput, WalkInputSetsTheSpeedAndFacingOfTheHeldDirectionLeftFirst) {
  struct Case {
    uint8_t held;
    bool carry;
    uint16_t x_speed;
    uint8_t oam_attr;
  } cases[] = {
      {0x00, false, 0x1111, 0x8F}, {0x0C, false, 0x1111, 0x8F}, {0x01, true, 0x0180, 0xCF},
      {0x02, true, 0xFE80, 0x8F},  {0x03, true, 0xFE80, 0x8F},  {0x06, true, 0xFE80, 0x8F},
  };
  // Both the 8-bit and the 16-bit X variants must give the same results and leave the X width as
  // set.
  for (const auto &[variant, x] : {std::pair<RecompFunc, uint8_t>{bank_C1_1785_M1X1, 1}, {bank_C1_1785_M1X0, 0}}) {
    for (const Case &c : cases) {
      SetUp();
      SCOPED_TRACE(testing::Message() << "held " << int(c.held) << " x " << int(x));
      place(c.held);
      set_widths(1, x);
      set_object16(kPlayer, kWalkSpeed, 0x0180);
      set_object16(kPlayer, kXSpeed, 0x1111);
      // The attribute starts at the opposite facing, so a write by the routine shows.
      set_object(kPlayer, kOamAttr, c.held & 1 ? 0x8F : 0xCF);
      // A sentinel: it is unchanged when carry is clear. When carry is set its high byte is the
      // speed's high byte and its low byte is 0x40, for example 0xFE40 when moving left.
      g_cpu.A = 0x7700;
      EXPECT_EQ(call(variant), 0u);
      EXPECT_EQ(g_cpu.c, c.carry);
      EXPECT_EQ(word_at(kPlayer + kXSpeed), c.x_speed);
      EXPECT_EQ(g_ram[kPlayer + kOamAttr], c.carry ? c.oam_attr : (c.held & 1 ? 0x8F : 0xCF));
      EXPECT_EQ(g_cpu.A, c.carry ? uint16_t((c.x_speed & 0xFF00) | 0x40) : 0x7700) << "A's high byte is the speed's";
      EXPECT_EQ(g_cpu.x, x);
      EXPECT_EQ(g_cpu.S, kEntryS);
    }
  }
}

// Held 0x05 includes down, so substate becomes 0x0A, step 0 and stance 1. Held 0x0B lacks bit
// 0x04, so only the stance is cleared.
TEST_F(PlayerInput, DownHeldTestEntersTheLowStanceOrClearsIt) {
  place(0x05);
  set_object(kPlayer, field::kSubstate, 0x02);
  set_object(kPlayer, field::kStep, 0x04);
  EXPECT_EQ(call(bank_C1_16A1_M1X1), 0u);
  EXPECT_EQ(g_ram[kPlayer + field::kSubstate], 0x0A);
  EXPECT_EQ(g_ram[kPlayer + field::kStep], 0);
  EXPECT_EQ(g_ram[kPlayer + kStance], 1);
  place(0x0B);
  EXPECT_EQ(call(bank_C1_16A1_M1X1), 0u);
  EXPECT_EQ(g_ram[kPlayer + kStance], 0);
  EXPECT_EQ(g_ram[kPlayer + field::kSubstate], 0x0A) << "left as it was";
}

// By these cases, an unchanged held byte gives 0 even with a press bit set. A direction bit absent
// from previous gives 3, even alongside a press. Otherwise a press gives 2, and a pure release
// gives 0.
TEST_F(PlayerInput, ClassifierTellsADirectionChangeFromAPressAndNothing) {
  struct Case {
    const char *what;
    uint8_t held, previous, pressed, result;
  } cases[] = {
      {"nothing changed, buttons held", 0x41, 0x41, 0x40, 0},
      {"a new diagonal while right stays held", 0x09, 0x01, 0x00, 3},
      {"a direction change outranks a press", 0x48, 0x01, 0x40, 3},
      {"the last direction released with a press", 0x40, 0x01, 0x40, 2},
      {"the last direction released alone", 0x00, 0x01, 0x00, 0},
      {"a button alone", 0x80, 0x00, 0x80, 2},
      {"a button released", 0x00, 0x80, 0x00, 0},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(c.held, c.previous, c.pressed);
    // Only A's low byte carries the result, so the 0x55 high byte must survive.
    g_cpu.A = 0x5555;
    EXPECT_EQ(call(bank_C1_1C5D_M1X1), 0u);
    EXPECT_EQ(g_cpu.A, 0x5500 | c.result);
    EXPECT_EQ(g_cpu.z, c.result == 0);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

// The empty state must change no RAM and cost exactly 6 cycles.
TEST_F(PlayerInput, EmptyStateOnlyReturns) {
  place(0);
  const std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(call(bank_C1_170B_M1X1), 0u);
  expect_ram_changes(before, {});
  EXPECT_EQ(g_cpu.cycles, 6u);
}

// Each detector and facing goes through the same path. Step one sets that side's progress to 1 and
// its timer to 9, and step two raises progress to 2. Step three completes in the same call: both
// progresses are cleared, both timers become 3 and armed becomes 8. Armed then drops by one on
// each idle call and stays at 0.
TEST_F(PlayerInput, DetectorCompletesInTheCallOfItsLastStepAndStaysArmedEightCalls) {
  for (const DetectorRoutine &d : kDetectors) {
    for (const bool right : {true, false}) {
      SetUp();
      SCOPED_TRACE(testing::Message() << std::hex << d.addr << (right ? " right" : " left"));
      place(0);
      // The facing bit chooses which sequence's progress the detector advances.
      set_object(kPlayer, kOamAttr, right ? 0x40 : 0x00);
      DetectorState s = detect(d, 0x04);
      EXPECT_EQ(right ? s.right_progress : s.left_progress, 1);
      EXPECT_EQ(right ? s.right_timer : s.left_timer, 9);
      s = detect(d, right ? 0x05 : 0x06);
      EXPECT_EQ(right ? s.right_progress : s.left_progress, 2);
      s = detect(d, right ? 0x01 : 0x02);
      EXPECT_EQ(s.right_progress, 0);
      EXPECT_EQ(s.left_progress, 0);
      EXPECT_EQ(s.right_timer, 3);
      EXPECT_EQ(s.left_timer, 3);
      EXPECT_EQ(s.armed, 8);
      // After eight idle calls armed is 0; the ninth call checks it does not wrap.
      for (int call = 1; call <= 8; ++call) EXPECT_EQ(detect(d, 0x00).armed, 8 - call);
      EXPECT_EQ(detect(d, 0x00).armed, 0);
    }
  }
}

// Holding the first step keeps progress at 1 for ten calls in all. It is lost on the eleventh,
// once the timer of 9 has run out, leaving timer 0.
TEST_F(PlayerInput, DetectorLosesAStepHeldTooLongAndCompletesThroughEitherProgress) {
  const DetectorRoutine &d = kDetectors[0];
  place(0);
  set_object(kPlayer, kOamAttr, 0x40);
  EXPECT_EQ(detect(d, 0x04).right_progress, 1);
  for (int call = 2; call <= 10; ++call) EXPECT_EQ(detect(d, 0x04).right_progress, 1) << call;
  const DetectorState lost = detect(d, 0x04);
  EXPECT_EQ(lost.right_progress, 0);
  EXPECT_EQ(lost.right_timer, 0);

  SetUp();
  place(0);
  set_object(kPlayer, kOamAttr, 0x40);
  set_object(kPlayer, d.state + 1, 3);  // facing-left progress at the sequence's length
  // Facing right, with left progress already at the sequence's length, the call still completes,
  // so completion is checked on either progress.
  const DetectorState done = detect(d, 0x04);
  EXPECT_EQ(done.armed, 8);
  EXPECT_EQ(done.right_progress, 0);
  EXPECT_EQ(done.left_progress, 0);
}

// In every case below the set of block starts reached is only the routine's entry.
TEST_F(PlayerInput, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = input_cart();
  const auto completing = [] {
    place(0x01);
    set_object(kPlayer, kOamAttr, 0x40);
    // Right progress of the first detector at 2, so held 0x01 completes the sequence.
    set_object(kPlayer, 0x55, 2);
  };
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_1958_M1X1, 0xC1, completing, GuestCall::kNear),
            (std::set<uint32_t>{0xC11958}));
  EXPECT_EQ(expect_block_equivalence(
                cart, bank_C1_1958_M1X1, 0xC1, [] { place(0x07); }, GuestCall::kNear),
            (std::set<uint32_t>{0xC11958}));
  EXPECT_EQ(expect_block_equivalence(
                cart, bank_C1_1785_M1X1, 0xC1, [] { place(0x02); }, GuestCall::kNear),
            (std::set<uint32_t>{0xC11785}));
  EXPECT_EQ(expect_block_equivalence(
                cart, bank_C1_1C5D_M1X1, 0xC1, [] { place(0x40, 0x01, 0x40); }, GuestCall::kNear),
            (std::set<uint32_t>{0xC11C5D}));
}

}  // namespace
