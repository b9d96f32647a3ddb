/*
 * Tests the walker's range, ground and randomiser checks against guest code. Each test loads a
 * cart from checks_cart, places the foe and the player with place, and then does one of two
 * things: it calls a translated check directly, or it runs the interpreted state code so a check
 * that takes over can be seen abandoning its caller. The markers at $1F00 and $1F01 show which
 * parts of that caller still ran, and $1F02 to $1F04 show the registers it was left with. The
 * block-equivalence tests yield at block starts and resume in the interpreter, expecting the same
 * end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "game/game_routines.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

constexpr uint16_t kFoe = pool::kMain + 2 * 0x50;
// Word holding the random generator's seed; the randomiser test expects it to have advanced by
// exactly two draws.
constexpr uint16_t kSeed = 0x00F5;
constexpr uint8_t kSubtype = 0x0B, kContactFlags = 0x2B, kAirborne = 0x2D, kAttackRangeX = 0x3D, kRangeSpare = 0x3E,
                  kApproachRangeX = 0x3F;
// Markers our interpreted code writes: after the check in the behaviour
// routine, after the behaviour routine in the state code, and A, X and Y as
// the behaviour routine left them.
constexpr uint16_t kAfterCheck = 0x1F00, kAfterBehaviour = 0x1F01, kLeftA = 0x1F02, kLeftX = 0x1F03, kLeftY = 0x1F04;
constexpr uint32_t kBehaviour = 0xC29000, kStateCode = 0xC29100;

// Our guest code of the checks and the helpers they call; an interpreted
// behaviour routine at $C2:9000 (JSR check / LDA #$99 / STA $1F00 / RTS)
// and the state code that calls it at $C2:9100 (JSR $9000 / STA $1F02 /
// STX $1F03 / STY $1F04 / LDA #$77 / STA $1F01 / RTL).
GameCart checks_cart(uint16_t check) {
  GameCart cart;
  guest_code::walker_checks(cart);
  guest_code::object_helpers(cart);
  guest_code::random_generator(cart);
  // The JSR's operand is the check's address within bank $C2, low byte first, so one behaviour
  // routine serves every check under test.
  cart.poke(kBehaviour, {0x20, uint8_t(check), uint8_t(check >> 8), 0xA9, 0x99, 0x8D, 0x00, 0x1F, 0x60});
  cart.poke(kStateCode, {0x20, 0x00, 0x90, 0x8D, 0x02, 0x1F, 0x8E, 0x03, 0x1F, 0x8C, 0x04, 0x1F, 0xA9, 0x77, 0x8D, 0x01,
                         0x1F, 0x6B});
  cart.poke(0xC09746, {0x00, 0x01});  // walker_param_tables: subtype 0 zero, subtype 1 not
  return cart;
}

class WalkerChecks : public GameFixture {
 protected:
  // The foe at ($0100, $0100) with the player at the given offsets.
  static void place(int16_t dx, int16_t dy, uint8_t range) {
    // The direct page is put on the foe's record so that direct-page operands in the checks land
    // on the foe's fields; it must be set before any call.
    set_widths(1, 1);
    g_cpu.D = kFoe;
    set_object16(kFoe, field::kX, 0x0100);
    set_object16(kFoe, field::kY, 0x0100);
    set_object(kFoe, kAttackRangeX, range);
    // Offsets are added as signed values and wrap in 16 bits, so dx -41 puts the player at $00D7.
    set_object16(pool::kPlayer, field::kX, uint16_t(0x0100 + dx));
    set_object16(pool::kPlayer, field::kY, uint16_t(0x0100 + dy));
  }
  // The state code run in the interpreter as a JSL from kCallerSite would enter it.
  static void run_state_code() {
    g_cpu.S = kEntryS;
    // A JSL pushes the bank byte first, then its return address minus one, high byte first; a JSL
    // at kCallerSite is four bytes long, hence kCallerSite + 3.
    for (const uint8_t byte : {uint8_t(kCallerSite >> 16), uint8_t((kCallerSite + 3) >> 8), uint8_t(kCallerSite + 3)})
      cpu_op_push8(&g_cpu, byte);
    g_cpu.PB = 0xC2;
    // The state code's closing RTL pulls those three bytes, so a run that ends normally leaves S
    // at kEntryS, which each caller checks.
    run_interpreted(kStateCode, kEntryS - 3);
  }
};

struct RangeCase {
  const char *what;
  int16_t dx, dy;
  uint8_t range;
  int substate;  // -1: the check returns normally
};

TEST_F(WalkerChecks, AttackRangeCheckFiresWithinTheRangeAndEndsItsInterpretedCaller) {
  // The check fires when the horizontal distance is at most the range (40 fires at range 40, 41
  // does not) and the vertical distance is at most 64. A vertical distance of 65 gives substate
  // $10 instead, even with range 0 at equal X.
  const RangeCase cases[] = {
      {"distance equal to the range", 40, 0, 40, 0x0A},
      {"one pixel more", -41, 0, 40, -1},
      {"vertical 64", 10, -64, 40, 0x0A},
      {"vertical 65", 10, 65, 40, 0x10},
      {"range 0 at equal X", 0, 200, 0, 0x10},
      {"range 0, one pixel apart", 1, 0, 0, -1},
  };
  for (const RangeCase &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    load(checks_cart(0x0BE4));
    place(c.dx, c.dy, c.range);
    set_object(kFoe, field::kSubstate, 0x06);
    set_object(kFoe, field::kStep, 0x01);
    run_state_code();
    EXPECT_EQ(g_cpu.S, kEntryS) << "the state code returned";
    EXPECT_EQ(g_ram[kAfterBehaviour], 0x77);
    EXPECT_EQ(g_recomp_stack_top, 0);
    if (c.substate < 0) {
      EXPECT_EQ(g_ram[kAfterCheck], 0x99) << "the behaviour routine went on";
      EXPECT_EQ(g_ram[field::kSubstate + kFoe], 0x06);
      continue;
    }
    EXPECT_EQ(g_ram[kAfterCheck], 0x00) << "the rest of the behaviour routine skipped";
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], c.substate);
    EXPECT_EQ(g_ram[kFoe + field::kStep], 0);
    EXPECT_EQ(g_ram[kLeftA], 0x90) << "the high byte of the discarded return $9002";
    EXPECT_EQ(g_ram[kLeftX], c.range);
    EXPECT_EQ(g_ram[kLeftY], 0x40);
  }
}

TEST_F(WalkerChecks, AttackRangeCheckOutOfRangeReturnsWithTheDistance) {
  load(checks_cart(0x0BE4));
  place(-41, 0, 40);
  EXPECT_EQ(call_near(bank_C2_0BE4_M1X1, 0xC2), 0u);
  // Out of range, the check returns with carry clear, X holding the range, and both A and scratch
  // word $0000 holding the distance, 41.
  EXPECT_EQ(g_cpu.c, 0);
  EXPECT_EQ(g_cpu.X, 40);
  EXPECT_EQ(g_cpu.A, 41);
  EXPECT_EQ(word_at(0x0000), 41);
  EXPECT_EQ(g_cpu.S, kEntryS);
}

TEST_F(WalkerChecks, GroundCheckTakesOverWithoutTheFloorBit) {
  struct Case {
    uint8_t flags;
    bool takes_over;
  };
  // Only bit 1 of contact_flags decides: $02 and $87 have it set and return, while $00 and $0D
  // have it clear and take over.
  for (const Case c : {Case{0x02, false}, Case{0x87, false}, Case{0x00, true}, Case{0x0D, true}}) {
    SCOPED_TRACE(testing::Message() << "contact_flags $" << std::hex << int(c.flags));
    SetUp();
    load(checks_cart(0x0C0B));
    place(0, 0, 0);
    set_object(kFoe, field::kState, 0x04);
    set_object(kFoe, field::kSubstate, 0x06);
    set_object(kFoe, field::kStep, 0x05);
    set_object(kFoe, kContactFlags, c.flags);
    // On return the check writes no RAM and leaves A holding the flags, so Z is clear and N copies
    // bit 7, while X and Y are kept.
    if (!c.takes_over) {
      const auto before = ram_snapshot();
      g_cpu.X = 0x12;
      g_cpu.Y = 0x34;
      EXPECT_EQ(call_near(bank_C2_0C0B_M1X1, 0xC2), 0u);
      expect_ram_changes(before, {});
      EXPECT_EQ(g_cpu.A & 0xFF, c.flags);
      EXPECT_EQ(g_cpu.z, 0);
      EXPECT_EQ(g_cpu.n, c.flags >> 7);
      EXPECT_EQ(g_cpu.X, 0x12);
      EXPECT_EQ(g_cpu.Y, 0x34);
      continue;
    }
    // A take-over saves state, substate and step in bytes $43 to $45, then switches to state 2,
    // substate $0E, step 0 and sets the airborne byte.
    run_state_code();
    EXPECT_EQ(g_ram[kAfterCheck], 0x00);
    EXPECT_EQ(g_ram[kAfterBehaviour], 0x77);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_ram[kFoe + 0x43], 0x04);
    EXPECT_EQ(g_ram[kFoe + 0x44], 0x06);
    EXPECT_EQ(g_ram[kFoe + 0x45], 0x05) << "step 5 saved";
    EXPECT_EQ(g_ram[kFoe + field::kState], 2);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0x0E);
    EXPECT_EQ(g_ram[kFoe + field::kStep], 0);
    EXPECT_EQ(g_ram[kFoe + kAirborne], 1);
    EXPECT_EQ(g_ram[kLeftA], 0x90);
  }
}

TEST_F(WalkerChecks, RandomiserDrawsBothRangesFromTwoSteps) {
  for (const uint8_t subtype : {0, 1}) {
    for (const uint16_t seed : {0x0D37, 0x4F2A, 0xFFFF}) {
      SCOPED_TRACE(testing::Message() << "subtype " << int(subtype) << ", seed $" << std::hex << seed);
      SetUp();
      load(checks_cart(0x0BE4));
      place(0, 0, 0);
      set_object(kFoe, kSubtype, subtype);
      set_object(kFoe, kRangeSpare, 0x55);
      set_object16(0, kSeed, seed);
      EXPECT_EQ(call_near(bank_C2_0C2E_M1X1, 0xC2), 0u);
      const uint16_t first = guest_code::random_seed_after(seed);
      const uint16_t second = guest_code::random_seed_after(first);
      EXPECT_EQ(word_at(kSeed), second);
      // Subtype 1's non-zero byte in the table poked by checks_cart selects the $48 base and
      // subtype 0's zero selects $40; for example, a first draw ending in nibble 5 gives $4D for
      // subtype 1.
      EXPECT_EQ(g_ram[kFoe + kApproachRangeX], (first & 0x0F) + (subtype ? 0x48 : 0x40));
      // The attack range thus spans $28 to $37, taken from the second draw's low nibble.
      EXPECT_EQ(g_ram[kFoe + kAttackRangeX], (second & 0x0F) + 0x28);
      EXPECT_EQ(g_ram[kFoe + kRangeSpare], 0);
      EXPECT_EQ(g_cpu.X, subtype);
      EXPECT_EQ(g_cpu.A & 0xFF, g_ram[kFoe + kAttackRangeX]);
      EXPECT_EQ(g_cpu.c, 0);
      EXPECT_EQ(g_cpu.z, 0);
      EXPECT_EQ(g_cpu.n, 0);
    }
  }
}

TEST_F(WalkerChecks, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = checks_cart(0x0BE4);
  // Each listed block start must be in the set that expect_block_equivalence returns for this
  // out-of-range run.
  const std::set<uint32_t> out_of_range = expect_block_equivalence(
      cart, bank_C2_0BE4_M1X1, 0xC2, [] { place(-41, 0, 40); }, GuestCall::kNear);
  for (const uint32_t block : {0xC20BE4u, 0xC20BE9u, 0xC20BFEu}) EXPECT_EQ(out_of_range.count(block), 1u);
  EXPECT_EQ(expect_block_equivalence(
                cart, bank_C2_0C0B_M1X1, 0xC2,
                [] {
                  place(0, 0, 0);
                  set_object(kFoe, kContactFlags, 0x02);
                },
                GuestCall::kNear),
            (std::set<uint32_t>{0xC20C0B, 0xC20C2D}));
  for (const uint8_t subtype : {0, 1}) {
    const std::set<uint32_t> yielded = expect_block_equivalence(
        cart, bank_C2_0C2E_M1X1, 0xC2,
        [=] {
          place(0, 0, 0);
          set_object(kFoe, kSubtype, subtype);
        },
        GuestCall::kNear);
    // The subtype selects which branch of the randomiser runs, $C20C39 for subtype 1 and $C20C46
    // for subtype 0, and both runs reach $C20C51.
    EXPECT_EQ(yielded.count(subtype ? 0xC20C39 : 0xC20C46), 1u);
    EXPECT_EQ(yielded.count(0xC20C51), 1u);
  }
}

TEST_F(WalkerChecks, OurGuestCodeHoldsTheirCallSites) {
  load(checks_cart(0x0BE4));
  expect_sites_hold({0xC20BE4, 0xC20C2E});
}

}  // namespace
