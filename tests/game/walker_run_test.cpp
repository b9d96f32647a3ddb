// One walking foe run frame by frame through the object update loop: the
// translated loop calls its handler, whose state jump reaches interpreted
// state code of our own, which calls the translated sub-states.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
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

constexpr uint16_t kRecorder = pool::kMain + 0x50;  // the next slot
constexpr uint16_t kStateCodeRuns = 0x1F10, kRecorderRuns = 0x1F11, kSeed = 0x00F5;
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kHitPoints = 0x35;
constexpr uint16_t kFrames = 0xA000;  // each animation of set 1 a first frame of its own

// Our state code's sub-state table at $C2:A000: substate n runs routine n / 2
// ($C2:9F20 is an RTS for those it leaves idle).
constexpr uint16_t kSubstateRoutines[] = {0x0635, 0x0664, 0x074E, 0x06D5, 0x07B7, 0x0850,
                                          0x9F20, 0x0906, 0x9F20, 0x9F20, 0x9F20, 0x9F20};

// The next substates each routine may write, itself or through a check that
// takes over (the attack-range check: $0A or $10; the ground check: $0E).
const std::map<uint8_t, std::set<uint8_t>> kTransitions = {
    {0x00, {0x02, 0x0A, 0x10}},       {0x02, {0x06, 0x08, 0x0A, 0x10}}, {0x04, {0x04, 0x08, 0x16, 0x0A, 0x10}},
    {0x06, {0x08, 0x0A, 0x10}},       {0x08, {0x00, 0x02, 0x0A, 0x10}}, {0x0A, {0x00, 0x08}},
};

// The animation each routine starts in its first frame (the attack: its
// looped one, the fixture's subtype having no single-loop attack).
const std::map<uint8_t, uint8_t> kFirstAnimations = {{0x00, 0}, {0x02, 2}, {0x04, 0}, {0x06, 2}, {0x08, 3}, {0x0A, 1}};

class WalkerRun : public WalkerFixture {
 protected:
  void SetUp() override {
    guest_code::object_loop(cart);
    cart.poke16(0xC2030D, 0x04D8);  // type 0: the walking foe's handler
    cart.poke16(0xC2030F, 0x9F30);  // type 1: INC $1F11 / RTS
    cart.poke(0xC29F30, {0xEE, 0x11, 0x1F, 0x60});
    guest_code::walking_foe_handler(cart);
    // State 2: LDX $02 / JSR ($A000,X) / JSL $C01E6D / INC $1F10 / RTS.
    cart.poke16(0xC29E02, 0x9F00);
    cart.poke(0xC29F00, {0xA6, 0x02, 0xFC, 0x00, 0xA0, 0x22, 0x6D, 0x1E, 0xC0, 0xEE, 0x10, 0x1F, 0x60});
    cart.poke(0xC29F20, {0x60});
    for (size_t n = 0; n < std::size(kSubstateRoutines); ++n) cart.poke16(0xC2A000 + 2 * n, kSubstateRoutines[n]);
    guest_code::walker_substates(cart);
    guest_code::walker_actions(cart);
    guest_code::walker_checks(cart);
    guest_code::object_helpers(cart);
    guest_code::hit_reactions(cart);
    guest_code::random_generator(cart);
    guest_code::animation(cart);
    guest_code::movers(cart);
    guest_code::sound_queue(cart);
    guest_code::box_overlap(cart);
    guest_code::body_hit_test(cart);
    guest_code::object_attack_test(cart);
    guest_code::damage_exchange(cart);
    guest_code::small_pool_search(cart);
    guest_code::object_deletions(cart);
    guest_code::transfer_queue(cart);
    guest_code::visibility(cart);
    guest_code::sprite_slots(cart);
    guest_code::stage_condition(cart);
    // Every animation one end frame of 3 ticks: each attack frame ends a loop.
    foe_kit::one_frame_animations(cart, 1, 0x80, 3, kFrames);
    cart.poke(0xC09734, {4});  // waits of 4 to 11 frames
    for (int i = 0; i < 16; ++i) cart.poke(0xC096B6 + i, {2});  // attacks of two loops
    WalkerFixture::SetUp();
    // Floor under the probes all along the way.
    for (int dx = -96; dx <= 224; dx += 16) place_tile(uint16_t(kFoeX + dx), kFoeY + 0x29, 2, 0x0010, 0x01);
  }
  // The foe in slot 0, state 2 and substate 0, the player 144 pixels to its
  // right; the recorder in slot 1.
  static void place_run() {
    place_foe(0x00, 0, 0x0100, 0x90);
    set_object(kFoe, field::kInUse, 0x80);
    set_object(kFoe, field::kState, 2);
    set_object(kFoe, kHitPoints, 3);
    set_object(kFoe, kAnimSet, 1);
    set_object(kRecorder, field::kInUse, 0x80);
    set_object(kRecorder, field::kState, 1);
    set_object(kRecorder, field::kType, 1);
    set_object16(0, kSeed, 0x1234);
  }
  // One pass of the loop as the interpreted task code makes it.
  static void frame() {
    set_widths(0, 1);
    g_cpu.D = 0x0000;
    ASSERT_EQ(call_long(bank_C2_02DA_M0X1, 0xC2), 0u);
    ASSERT_EQ(g_cpu.S, kEntryS);
    ASSERT_EQ(g_recomp_stack_top, 0);
  }
};

TEST_F(WalkerRun, SubstatesFollowTheirTransitionsThroughTheUpdateLoop) {
  place_run();
  std::vector<uint8_t> visited = {0x00};
  std::set<uint8_t> animated;  // the substates whose first animation was checked
  for (int n = 0; n < 300; ++n) {
    const uint8_t before = g_ram[kFoe + field::kSubstate], step = g_ram[kFoe + field::kStep];
    frame();
    ASSERT_EQ(g_ram[kRecorderRuns], uint8_t(n + 1)) << "the loop walked the next slot";
    ASSERT_EQ(g_ram[kStateCodeRuns], uint8_t(n + 1)) << "the state code carried on after its call";
    const uint8_t after = g_ram[kFoe + field::kSubstate];
    if (after == before) {
      if (step == 0 && g_ram[kFoe + field::kStep] != 0 && kFirstAnimations.count(after)) {
        EXPECT_EQ(word_at(kFoe + kAnimPtr), foe_kit::own_frame(kFrames, kFirstAnimations.at(after)))
            << "frame " << n << ": the first animation of substate $" << std::hex << int(after);
        animated.insert(after);
      }
      continue;
    }
    ASSERT_TRUE(kTransitions.count(before)) << "frame " << n << ": substate $" << std::hex << int(before);
    EXPECT_TRUE(kTransitions.at(before).count(after))
        << "frame " << n << ": $" << std::hex << int(before) << " to $" << int(after);
    EXPECT_EQ(g_ram[kFoe + field::kStep], 0) << "a transition restarts the step";
    visited.push_back(after);
  }
  // Wait, walk to the approach range, walk to the attack range, attack, back
  // off; then the walk's attack-range check takes over.
  ASSERT_GE(visited.size(), 7u);
  EXPECT_EQ(std::vector<uint8_t>(visited.begin(), visited.begin() + 7), (std::vector<uint8_t>{0, 2, 6, 0x0A, 8, 2, 0x0A}));
  EXPECT_EQ(animated, (std::set<uint8_t>{0, 2, 6, 0x0A, 8}));
}

// The attack-range check of a wait takes the sub-state over: the wait
// routine ends early, its caller, the loop and the next slot carry on.
TEST_F(WalkerRun, ACheckThatTakesOverLeavesTheLoopWalkingTheNextSlot) {
  place_run();
  frame();
  ASSERT_EQ(g_ram[kFoe + field::kStep], 1) << "the wait's first frame";
  set_object16(pool::kPlayer, field::kX, kFoeX + 40);
  const uint8_t timer = g_ram[kFoe + 0x3A];
  frame();
  EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0x0A);
  EXPECT_EQ(g_ram[kFoe + field::kStep], 0);
  EXPECT_EQ(g_ram[kFoe + 0x3A], timer) << "the wait's own countdown never ran";
  EXPECT_EQ(g_ram[kStateCodeRuns], 2);
  EXPECT_EQ(g_ram[kRecorderRuns], 2);
}

}  // namespace
