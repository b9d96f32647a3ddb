/*
 * Calls the walking foe's translated sub-state routines directly, one call or a short run at a
 * time, and checks the record each leaves behind: the wait timers, the choice made after a wait,
 * the walks' speed, probes and range stops, and the attack walk's end. Every case calls SetUp
 * again for a fresh cartridge and map. Cartridge bytes a case pokes after that are followed by
 * load(cart), and write_map() where the map matters. The last tests yield at each block start,
 * finish the run in the interpreter and compare the two ends, and check that our guest code holds
 * the routines' call sites.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "game/foe_kit.h"
#include "game/game_routines.h"
#include "game/walker_kit.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/recomp_stack.h"
#include "support/guest_code.h"

namespace {

using namespace walker_kit;

// The random seed word, read from direct page 0.
constexpr uint16_t kSeed = 0x00F5;
// Offsets into the foe's record. kProbeX holds the low byte of the last probe's x offset, e.g. $F6
// for -10.
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kAttr = 0x14, kXSpeed = 0x1A, kYSpeed = 0x1C, kGravity = 0x1E,
                  kProbeX = 0x29, kProbeY = 0x2A, kTimer = 0x3A, kWalkParam = 0x40;
// Bank $C0 tables indexed by the foe's subtype. The wait test writes subtype 3's wait byte at
// kWaitBase + 3.
constexpr uint16_t kWaitBase = 0x9734, kOppositeThreshold = 0x9722, kSameThreshold = 0x972B, kSixteenAllowed = 0x9746;
// The foe's animation set: each animation a first frame of its own.
constexpr uint8_t kSet = 1, kWaitAnimation = 0, kWalkAnimation = 2;
// Each animation of the set has a first frame of its own here, so foe_kit::own_frame can tell
// which animation a routine started.
constexpr uint16_t kFrames = 0xA000;
// The foe's three probe points (x - 10, x + 4, x - 16 at y + $29/$28) lie in three map cells.

class WalkerSubstates : public WalkerFixture {
 protected:
  // Loads only the guest code the sub-states reach, with every animation of set 1 made a single
  // frame of 5 ticks.
  void SetUp() override {
    guest_code::walker_substates(cart);
    guest_code::walker_checks(cart);
    guest_code::object_helpers(cart);
    guest_code::random_generator(cart);
    guest_code::animation(cart);
    guest_code::movers(cart);
    foe_kit::one_frame_animations(cart, kSet, 0x00, 5, kFrames);
    BackgroundFixture::SetUp();
  }
  // The foe standing at (kFoeX, kFoeY), the player far to its right, ranges 40 and 72, floor contact.
  static void place_foe(uint8_t substate, uint8_t step) {
    // Walk speed $0180 and the player $90 pixels to the right, well beyond both ranges.
    WalkerFixture::place_foe(substate, step, 0x0180, 0x90);
    set_object(kFoe, kAnimSet, kSet);
  }
  // Ground under the given probe points (1 to 3).
  void ground_at(std::initializer_list<int> probes) {
    // Probe 1 is at x - 10, probe 2 at x + 4 and probe 3 at x - 16. Each probe's tile value is $10
    // times its number.
    const int16_t dx[] = {-10, 4, -16};
    const uint8_t dy[] = {0x29, 0x28, 0x29};
    for (const int probe : probes)
      place_tile(uint16_t(kFoeX + dx[probe - 1]), uint16_t(kFoeY + dy[probe - 1]), 2, uint16_t(0x10 * probe), 0x01);
  }
};

// The wait's timer is its subtype's base byte plus a random draw masked by 7 or 15. The byte is
// poked so the sum wraps to c.timer. For timer 0 with draw 5 the byte is $FB, and $FB + 5 wraps to
// 0, which the routine counts as 256 calls.
TEST_F(WalkerSubstates, WaitsLastTheirComputedTimeAndZeroMeansTwoHundredFiftySix) {
  struct Case {
    RecompFunc routine;
    uint8_t mask, timer;
  };
  for (const Case c : {Case{bank_C2_0635_M1X1, 0x07, 3}, Case{bank_C2_0635_M1X1, 0x07, 0},
                       Case{bank_C2_074E_M1X1, 0x0F, 1}, Case{bank_C2_074E_M1X1, 0x0F, 0}}) {
    SCOPED_TRACE(testing::Message() << "mask " << int(c.mask) << ", timer " << int(c.timer));
    SetUp();
    const uint16_t seed = 0x4F2A;
    // Computes the draw the routine will make from this seed, so the poked base can cancel it.
    const uint8_t drawn = uint8_t(guest_code::random_seed_after(seed)) & c.mask;
    cart.poke(0xC00000 | (kWaitBase + 3), {uint8_t(c.timer - drawn)});
    load(cart);
    write_map();
    place_foe(0x04, 0);
    set_object(kFoe, field::kSubtype, 3);
    set_object16(0, kSeed, seed);
    EXPECT_EQ(call_near(c.routine, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + kTimer], c.timer);
    EXPECT_EQ(g_ram[kFoe + field::kStep], 1);
    EXPECT_EQ(g_ram[kFoe + kAttr] & 0x40, 0x40) << "faced the player on its right";
    EXPECT_EQ(word_at(kFoe + kAnimPtr), foe_kit::own_frame(kFrames, kWaitAnimation));
    EXPECT_EQ(g_cpu.S, kEntryS);
    // The first call already counted once, so the loop makes calls - 1 more and stops one call
    // short of the end.
    const int calls = c.timer ? c.timer : 256;
    for (int call = 1; call < calls; ++call) call_near(c.routine, 0xC2);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0x04) << "one call before the end";
    // With a zero seed the choice's draws are 0. That is below any threshold above 0, so the
    // routine ends in some new substate rather than staying at $04.
    set_object16(0, kSeed, 0x0000);  // the choice's draws: 0, below any threshold above 0
    call_near(c.routine, 0xC2);
    EXPECT_EQ(g_ram[kFoe + field::kStep], 0);
    EXPECT_NE(g_ram[kFoe + field::kSubstate], 0x04);
  }
}

struct ChoiceCase {
  const char *what;
  uint8_t opposite, same;  // thresholds
  bool same_facing;
  uint8_t sixteen_allowed, y_high;
  std::set<uint8_t> allowed;
};

// The routine picks the next substate from draws against a threshold. The threshold is the
// opposite-facing one, or the same-facing one when the player faces like the foe. Substate $16 is
// taken only when the $9746 byte allows it and the y high byte is nonzero.
TEST_F(WalkerSubstates, WaitAndChooseTakesEightFourOrSixteen) {
  // The case's bytes are the subtype's; the other subtypes' would choose otherwise.
  constexpr uint8_t kSubtype = 2, kSubtypes = 9;
  const ChoiceCase cases[] = {
      {"threshold 0: always 8", 0, 9, false, 1, 0x10, {0x08}},
      {"same facing takes the second threshold", 5, 0, true, 1, 0x10, {0x08}},
      {"threshold 16: never 8, $16 when allowed and y high", 16, 16, false, 1, 0x10, {0x16}},
      {"the $9746 byte 0: never $16", 16, 16, false, 0, 0x10, {0x04}},
      {"y high byte 0: never $16", 16, 16, false, 1, 0x00, {0x04}},
  };
  for (const ChoiceCase &c : cases) {
    for (const uint16_t seed : {0x0D37, 0x1234, 0xBEEF, 0x7777}) {
      SCOPED_TRACE(testing::Message() << c.what << ", seed $" << std::hex << seed);
      SetUp();
      // Gives every other subtype the contrasting value: 0 where the case has a threshold, 16
      // where it has 0, and the opposite allowance. A read at the wrong subtype's index then shows
      // up as a different substate.
      const auto by_subtype = [](uint8_t value, uint8_t others) {
        std::vector<uint8_t> table(kSubtypes, others);
        table[kSubtype] = value;
        return table;
      };
      cart.poke(0xC00000 | kOppositeThreshold, by_subtype(c.opposite, c.opposite ? 0 : 16));
      cart.poke(0xC00000 | kSameThreshold, by_subtype(c.same, c.same ? 0 : 16));
      cart.poke(0xC00000 | kSixteenAllowed, by_subtype(c.sixteen_allowed, !c.sixteen_allowed));
      load(cart);
      place_foe(0x04, 1);
      set_object(kFoe, field::kSubtype, kSubtype);
      set_object(kFoe, kTimer, 1);
      set_object(kFoe, field::kY + 1, c.y_high);
      set_object(kFoe, kAttr, 0x40);
      set_object(pool::kPlayer, kAttr, c.same_facing ? 0x40 : 0x00);
      set_object16(0, kSeed, seed);
      EXPECT_EQ(call_near(bank_C2_074E_M1X1, 0xC2), 0u);
      const uint8_t next = g_ram[kFoe + field::kSubstate];
      EXPECT_TRUE(c.allowed.count(next)) << "substate $" << std::hex << int(next);
      EXPECT_EQ(g_ram[kFoe + field::kStep], 0);
      // Only a choice of $08 leaves walk parameter $60.
      EXPECT_EQ(g_ram[kFoe + kWalkParam], next == 0x08 ? 0x60 : 0x00);
    }
  }
}

// Speed $0180 is written on the first frame, with the sign set by facing. Bit 6 clear gives $FE80,
// the two's complement of $0180. The y speed and gravity are cleared and x is left unmoved.
TEST_F(WalkerSubstates, WalksSetTheirSpeedOnceAndNeverMoveInTheirFirstFrame) {
  for (const RecompFunc walk : {bank_C2_0664_M1X1, bank_C2_06D5_M1X1}) {
    for (const uint8_t attr : {0x00, 0x40}) {
      SetUp();
      place_foe(0x06, 0);
      set_object(kFoe, kAttr, attr);
      // The player is to the left, so 06D5, which faces the player first, ends unflipped and moves
      // left.
      set_object16(pool::kPlayer, field::kX, kFoeX - 0x90);  // to the left: 06D5 faces it before the speed
      set_object16(kFoe, kYSpeed, 0x1234);
      set_object(kFoe, kGravity, 0x40);
      EXPECT_EQ(call_near(walk, 0xC2), 0u);
      const bool flipped = (g_ram[kFoe + kAttr] & 0x40) != 0;
      EXPECT_EQ(word_at(kFoe + kXSpeed), flipped ? 0x0180 : 0xFE80);
      EXPECT_EQ(flipped, walk == bank_C2_0664_M1X1 && attr == 0x40) << "0664 keeps its facing, 06D5 faces";
      EXPECT_EQ(word_at(kFoe + kYSpeed), 0);
      EXPECT_EQ(g_ram[kFoe + kGravity], 0);
      EXPECT_EQ(word_at(kFoe + field::kX), kFoeX) << "no move in the first frame";
      EXPECT_EQ(g_ram[kFoe + field::kStep], 1);
      EXPECT_EQ(g_ram[kFoe + kAnimSet] & 0x80, 0x80) << "an animation started";
      EXPECT_EQ(word_at(kFoe + kAnimPtr), foe_kit::own_frame(kFrames, kWalkAnimation)) << "the walk";
    }
  }
}

struct WalkCase {
  const char *what;
  uint8_t contact;
  std::vector<int> ground;
  int16_t player_dx, player_dy;
  uint8_t substate;  // 6 = unchanged, keeps walking
  uint8_t last_probe_x;
  bool moved;
};

// Contact bits 2 or 3 end the walk in $08 before any probe runs. Otherwise the first probe with
// ground decides, and no ground at all gives $08. A player at exactly the approach range of 72
// stops the walk in $06, while at 73 it keeps walking. A walk that goes on moves x by the $0100
// speed, which is one pixel.
TEST_F(WalkerSubstates, WalksProbeUntilGroundThenStopInRangeOrMove) {
  const WalkCase approach[] = {
      {"contact bit 2: 8 without probing", 0x06, {1}, 0x90, 0, 0x08, 0x00, false},
      {"contact bit 3: 8 without probing", 0x0A, {1}, 0x90, 0, 0x08, 0x00, false},
      {"ground at the first probe", 0x02, {1, 2, 3}, 0x90, 0, 0x07, 0xF6, true},
      {"ground at the second only", 0x02, {2}, 0x90, 0, 0x07, 0x04, true},
      {"ground at the third only", 0x02, {3}, 0x90, 0, 0x07, 0xF0, true},
      {"no ground: 8", 0x02, {}, 0x90, 0, 0x08, 0xF0, false},
      {"exactly the approach range: 6", 0x02, {1}, 72, 0, 0x06, 0xF6, false},
      {"one pixel beyond: walks", 0x02, {1}, 73, 0, 0x07, 0xF6, true},
  };
  for (const WalkCase &c : approach) {
    SCOPED_TRACE(c.what);
    SetUp();
    std::vector<int> cells = c.ground;
    for (const int probe : cells) ground_at({probe});
    place_foe(0x07, 1);
    set_object(kFoe, kContactFlags, c.contact);
    set_object16(kFoe, kXSpeed, 0x0100);
    set_object16(pool::kPlayer, field::kX, uint16_t(kFoeX + c.player_dx));
    EXPECT_EQ(call_near(bank_C2_0664_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], c.substate);
    EXPECT_EQ(g_ram[kFoe + kProbeX], c.last_probe_x);
    EXPECT_EQ(word_at(kFoe + field::kX), c.moved ? kFoeX + 1 : kFoeX);
    EXPECT_EQ(word_at(kFoe + kXSpeed), 0x0100) << "the speed is the first frame's";
    // The walk faces the player only after a probe ran and the routine did not give up in $08.
    const bool faced = c.last_probe_x != 0x00 && c.substate != 0x08;
    EXPECT_EQ(g_ram[kFoe + kAttr], faced ? 0x40 : 0x00) << "faces the player only past the probes";
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

// dx 40 is inside the attack range and 41 is not. With the player in range, a vertical distance of
// 64 ends in $0A and 65 ends in $10. Without ground the walk ends in $08 first.
TEST_F(WalkerSubstates, AttackWalkEndsInTenOrSixteenByTheVerticalDistance) {
  struct Case {
    int16_t dx, dy;
    uint8_t substate;
    bool ground;
  };
  for (const Case c : {Case{40, 64, 0x0A, true}, Case{-40, -65, 0x10, true}, Case{41, 0, 0x07, true},
                       Case{40, 64, 0x08, false}}) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy << (c.ground ? "" : ", no ground"));
    SetUp();
    if (c.ground) ground_at({1});
    place_foe(0x07, 1);
    set_object16(pool::kPlayer, field::kX, uint16_t(kFoeX + c.dx));
    set_object16(pool::kPlayer, field::kY, uint16_t(kFoeY + c.dy));
    EXPECT_EQ(call_near(bank_C2_06D5_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], c.substate);
    EXPECT_EQ(g_ram[kFoe + field::kStep], c.substate == 0x07 ? 1 : 0);
  }
}

TEST_F(WalkerSubstates, ACheckThatTakesOverEndsTheTranslatedRoutineAsItsOwnReturnWould) {
  // Its cartridge stands in for guest code that the walks' resumes would run.
  walk_every_scenario(false);
  // The player at +40 is in attack range, so the check writes $0A and the routine returns before
  // its own work. The timer stays at 5, and both the CPU stack and the recompiler stack are back
  // at their entry values.
  for (const RecompFunc routine : {bank_C2_0635_M1X1, bank_C2_0664_M1X1, bank_C2_074E_M1X1}) {
    SetUp();
    place_foe(0x07, 1);
    set_object(kFoe, kTimer, 5);
    set_object16(pool::kPlayer, field::kX, kFoeX + 40);
    EXPECT_EQ(call_near(routine, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0x0A);
    EXPECT_EQ(g_ram[kFoe + kTimer], 5) << "none of its own work done";
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
  // Contact flags 0 let the ground check take over, putting state 2 in substate $0E.
  SetUp();
  place_foe(0x07, 1);
  set_object(kFoe, kContactFlags, 0x00);
  EXPECT_EQ(call_near(bank_C2_06D5_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kState], 2);
  EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0x0E);
  EXPECT_EQ(g_cpu.S, kEntryS);
}

TEST_F(WalkerSubstates, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  // Only probe 2 has ground, so the walk reaches its later probe blocks.
  ground_at({2});
  // Thresholds and waits by subtype, each its own.
  cart.poke(0xC00000 | kOppositeThreshold, {3, 7, 11, 5, 9});
  cart.poke(0xC00000 | kSameThreshold, {8, 12, 1, 13, 14});
  cart.poke(0xC00000 | kWaitBase, {0x31, 0x42, 0x53, 0x64, 0x75});
  // The cart is captured as a const reference so the lambda runs every scenario on the same
  // cartridge.
  const GameCart &walk_cart = cart;
  const auto run = [&](RecompFunc routine, uint8_t step, int16_t player_dx) {
    return expect_block_equivalence(
        walk_cart, routine, 0xC2,
        [=, this] {
          write_map();
          place_foe(0x07, step);
          set_object(kFoe, field::kSubtype, 2);
          set_object(kFoe, kTimer, 1);
          set_object16(pool::kPlayer, field::kX, uint16_t(kFoeX + player_dx));
        },
        GuestCall::kNear);
  };
  const std::set<uint32_t> choice = run(bank_C2_074E_M1X1, 1, 0x90);
  // Each listed block start must have been yielded at exactly once, which shows the run passed
  // through it.
  for (const uint32_t block : {0xC20771u, 0xC20775u, 0xC20786u, 0xC2078Du}) EXPECT_EQ(choice.count(block), 1u);
  const std::set<uint32_t> walk = run(bank_C2_0664_M1X1, 1, 0x90);
  for (const uint32_t block : {0xC2068Bu, 0xC20691u, 0xC2069Bu, 0xC2069Eu, 0xC206A8u, 0xC206B8u, 0xC206C9u})
    EXPECT_EQ(walk.count(block), 1u) << std::hex << block;
  const std::set<uint32_t> attack = run(bank_C2_06D5_M1X1, 1, -40);
  for (const uint32_t block : {0xC206FCu, 0xC20729u, 0xC20733u, 0xC2073Au, 0xC20744u})
    EXPECT_EQ(attack.count(block), 1u) << std::hex << block;
  // First-frame runs at step 0: the wait and the attack walk, with the player out of range.
  run(bank_C2_0635_M1X1, 0, 0x90);
  run(bank_C2_06D5_M1X1, 0, 0x90);
  // The wait's first frame ends in the tail jump to $C2:0167, whose RTS returns to $074E's caller.
  const std::set<uint32_t> first = run(bank_C2_074E_M1X1, 0, 0x90);
  for (const uint32_t block : {0xC2074Eu, 0xC20751u, 0xC20167u}) EXPECT_EQ(first.count(block), 1u) << std::hex << block;
}

TEST_F(WalkerSubstates, OurGuestCodeHoldsTheirCallSites) {
  expect_sites_hold({0xC20635, 0xC20664, 0xC206D5, 0xC2074E});
}

}  // namespace
