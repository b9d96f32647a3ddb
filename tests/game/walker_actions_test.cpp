#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "game/game_routines.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/recomp_stack.h"
#include "game/walker_kit.h"
#include "support/guest_code.h"
#include "support/object_attack_kit.h"

namespace {

using namespace walker_kit;

constexpr uint16_t kSeed = 0x00F5;
constexpr uint8_t kVisible = 0x0E, kAnimSet = 0x12, kAnimPtr = 0x10, kFrameCtrl = 0x17, kXSpeed = 0x1A, kYSpeed = 0x1C,
                  kGravity = 0x1E, kAirborne = 0x2D, kHitsLanded = 0x39, kTimer = 0x3A, kRangeCheckDelay = 0x3B,
                  kAttackLoops = 0x3C, kRangeSpare = 0x3E, kWalkParam = 0x40, kFinalLoopFlag = 0x46, kAttackBox = 0x33,
                  kBodyBox = 0x34, kHitPoints = 0x35, kHitTimer = 0x36;
constexpr uint16_t kOneLoopAttack = 0x973D, kAttackLoopTable = 0x96B6, kSoundWrite = 0x0B50, kSoundQueue = 0x0B52;
// Animation set 1: animation n's script at $C7:9000 + $10 n, so anim_ptr names the animation.
constexpr uint16_t kScripts = 0x9000;

class WalkerActions : public WalkerFixture {
 protected:
  void SetUp() override {
    guest_code::walker_actions(cart);
    guest_code::walker_checks(cart);
    guest_code::object_helpers(cart);
    guest_code::random_generator(cart);
    guest_code::animation(cart);
    guest_code::movers(cart);
    guest_code::sound_queue(cart);
    guest_code::box_overlap(cart);
    guest_code::object_attack_test(cart);
    guest_code::damage_exchange(cart);
    cart.poke16(0xC76087 + 2, 0x8000);
    for (int anim = 0; anim < 12; ++anim) cart.poke16(0xC78000 + 2 * anim, uint16_t(kScripts + 0x10 * anim));
    BackgroundFixture::SetUp();
    // Ground ahead of the foe (its first back-off probe, facing left).
    place_tile(kFoeX + 10, kFoeY + 0x29, 2, 0x0010, 0x01);
  }
  // The walker's placement, visible in animation set 1 at walk speed $0100.
  static void place_foe(uint8_t substate, uint8_t step, int16_t player_dx) {
    WalkerFixture::place_foe(substate, step, 0x0100, player_dx);
    set_object(kFoe, kVisible, 1);
    set_object(kFoe, kAnimSet, 1);
  }
  static uint8_t animation() { return uint8_t((word_at(kFoe + kAnimPtr) - kScripts) / 0x10); }
  // The first seed from the boot seed whose next draw's low nibble is the value.
  static uint16_t seed_for_nibble(uint8_t nibble) {
    for (uint16_t seed = 0x0D37;; ++seed)
      if ((guest_code::random_seed_after(seed) & 0x0F) == nibble) return seed;
  }
};

TEST_F(WalkerActions, BackOffChecksFromTheSeventeenthFrameAndEndsOnTheSeventySecond) {
  struct Case {
    const char *what;
    int16_t player_dx;
    int frames;  // after the first, until the substate changes
    uint8_t substate;
  };
  for (const Case c : {Case{"player in attack range: the check on the 17th", -20, 17, 0x0A},
                       Case{"player 96 away: the timer's 72nd", -96, 72, 0x00},
                       Case{"player 97 away: the distance exit on the 41st", -97, 41, 0x00}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    // A walk resumes the back-off walk in the interpreter as the kit's JSR
    // alone entered it, so the check taking over there would return past
    // the end of that run.
    walk_every_scenario(c.substate != 0x0A);
    place_foe(0x0C, 0, c.player_dx);
    set_object(kFoe, kRangeSpare, 0x55);
    set_object16(kFoe, kWalkSpeed, 0x0001);  // too slow to change the distance in 72 frames
    EXPECT_EQ(call_near(bank_C2_07B7_M1X1, 0xC2), 0u);
    EXPECT_EQ(animation(), 3);
    EXPECT_EQ(word_at(kFoe + kXSpeed), 0x0001) << "away from the player on its left";
    EXPECT_EQ(g_ram[kFoe + kRangeCheckDelay], 0x10);
    EXPECT_EQ(g_ram[kFoe + kTimer], 0x48);
    EXPECT_EQ(word_at(kFoe + field::kX), kFoeX) << "no move in the first frame";
    int frame = 0;
    while (g_ram[kFoe + field::kSubstate] == 0x0C && frame < 100) {
      ++frame;
      EXPECT_EQ(call_near(bank_C2_07B7_M1X1, 0xC2), 0u);
      EXPECT_EQ(g_cpu.S, kEntryS);
    }
    EXPECT_EQ(frame, c.frames);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], c.substate);
    EXPECT_EQ(g_ram[kFoe + kRangeSpare], c.frames == 41 ? 0x00 : 0x55) << "the randomiser ran on the distance exit";
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

TEST_F(WalkerActions, BackOffStopsWhenBlockedOrOutOfSight) {
  for (const uint8_t visible_or_wall : {0x00, 0x04}) {
    SetUp();
    place_foe(0x0C, 1, -50);
    set_object(kFoe, kTimer, 0x30);
    if (visible_or_wall)
      set_object(kFoe, kContactFlags, uint8_t(0x02 | visible_or_wall));
    else
      set_object(kFoe, kVisible, 0);
    EXPECT_EQ(call_near(bank_C2_07B7_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0x02);
    EXPECT_EQ(g_ram[kFoe + field::kStep], 0);
  }
}

struct AttackStart {
  const char *what;
  uint8_t one_loop_allowed, nibble, table_entry;
  uint8_t animation, loops, final_flag, hits_landed, draws;
};

TEST_F(WalkerActions, AttackChoosesItsLoopsOnItsFirstFrame) {
  const AttackStart cases[] = {
      {"table byte 0: animation 1, one draw", 0, 8, 2, 1, 2, 0x00, 0, 1},
      {"nibble 8: animation 9", 1, 8, 2, 9, 1, 0x00, 1, 1},
      {"nibble 9: animation 1", 1, 9, 2, 1, 2, 0x00, 0, 2},
      {"an entry of 3 sets the final loop flag", 0, 0, 3, 1, 3, 0xFF, 0, 1},
  };
  // The case's bytes are those of subtype 1 and of the last draw's low three
  // bits; every other byte of the two tables would choose otherwise.
  constexpr uint8_t kSubtype = 1;
  for (const AttackStart &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const uint16_t seed = seed_for_nibble(c.nibble);
    const uint16_t one = guest_code::random_seed_after(seed);
    const uint16_t last = c.draws == 1 ? one : guest_code::random_seed_after(one);
    std::vector<uint8_t> one_loop(3, !c.one_loop_allowed), loop_table(24, uint8_t(c.table_entry + 4));
    one_loop[kSubtype] = c.one_loop_allowed;
    loop_table[8 * kSubtype + (last & 7)] = c.table_entry;
    cart.poke(0xC00000 | kOneLoopAttack, one_loop);
    cart.poke(0xC00000 | kAttackLoopTable, loop_table);
    load(cart);
    place_foe(0x0A, 0, -20);
    set_object(kFoe, field::kSubtype, kSubtype);
    set_object16(0, kSeed, seed);
    EXPECT_EQ(call_near(bank_C2_0850_M1X1, 0xC2), 0u);
    EXPECT_EQ(animation(), c.animation);
    EXPECT_EQ(g_ram[kFoe + kAttackLoops], c.loops);
    EXPECT_EQ(g_ram[kFoe + kFinalLoopFlag], c.final_flag);
    EXPECT_EQ(g_ram[kFoe + kHitsLanded], c.hits_landed);
    EXPECT_EQ(word_at(kSeed), last);
    EXPECT_EQ(g_ram[kFoe + field::kStep], 1);
    EXPECT_EQ(word_at(kFoe + field::kX), kFoeX) << "the attack never moves the foe";
  }
}

TEST_F(WalkerActions, AttackCountsLoopsOnEndFramesAndEndsWithNewRanges) {
  SetUp();
  place_foe(0x0A, 1, -20);
  set_object(kFoe, kAttackLoops, 2);
  set_object(kFoe, kFinalLoopFlag, 0xFF);
  set_object(kFoe, kFrameCtrl, 0x80);
  set_object(kFoe, kHitsLanded, 1);
  EXPECT_EQ(call_near(bank_C2_0850_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + kAttackLoops], 1);
  EXPECT_EQ(animation(), 8) << "the final loop's animation";
  set_object(kFoe, kFrameCtrl, 0x80);  // its end frame
  EXPECT_EQ(call_near(bank_C2_0850_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0x08);
  EXPECT_EQ(g_ram[kFoe + field::kStep], 0);
  EXPECT_EQ(g_ram[kFoe + kWalkParam], 72) << "the old approach range";
  EXPECT_EQ(g_ram[kFoe + kHitsLanded], 0);
  EXPECT_EQ(g_ram[kFoe + kRangeSpare], 0) << "new ranges";
  EXPECT_EQ(g_cpu.S, kEntryS);

  // An entry of 0 gives 256 loops; a player beyond the approach range ends the attack.
  place_foe(0x0A, 1, -20);
  set_object(kFoe, kAttackLoops, 0);
  set_object(kFoe, kFrameCtrl, 0x80);
  EXPECT_EQ(call_near(bank_C2_0850_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + kAttackLoops], 0xFF);
  EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0x0A);
  set_object16(pool::kPlayer, field::kX, kFoeX - 73);
  EXPECT_EQ(call_near(bank_C2_0850_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0x00);
  EXPECT_EQ(g_ram[kFoe + kAttackLoops], 0xFF);
}

// A frame of the attack that is not an end frame tests its attack box: a
// hit on the player runs the player-side damage exchange and queues
// command $10 with its pan.
TEST_F(WalkerActions, AttackHitOnThePlayerDamagesAndSoundsWithItsPan) {
  // Hitbox set 1: attack box 1 (id 7) and body box 1, 8 x 8 around the record.
  cart.poke16(0xC79D6D, 0xA000);
  cart.poke16(0xC79D6F, 0xA100);
  cart.poke(0xC7A005, {0x07, 0x08, 0x08, 0x00, 0x00});
  cart.poke16(0xC7A102, 0xA200);
  cart.poke(0xC7A200, {0x08, 0x08, 0x00, 0x00, 0x00});
  guest_code::small_pool_search(cart);  // the spark's
  const auto attack_frame = [this](int16_t player_dx) {
    return [=, this] {
      write_map();
      place_foe(0x0A, 1, player_dx);
      set_object(kFoe, kAttackBox, 1);
      set_object(kFoe, kAttackLoops, 2);
      set_object(pool::kPlayer, kAnimSet, 0x81);
      set_object(pool::kPlayer, kBodyBox, 1);
      set_object(pool::kPlayer, kHitPoints, 9);
    };
  };
  for (const int16_t player_dx : {-10, -17}) {
    SCOPED_TRACE(player_dx == -10 ? "in reach" : "out of reach");
    SetUp();
    attack_frame(player_dx)();
    object_attack_kit::player_hit_neighbours();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(call_near(bank_C2_0850_M1X1, 0xC2), 0u);
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = kFoe; at < kFoe + 0x50u; ++at) before[at] = g_ram[at];
    for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x20u; ++at) before[at] = g_ram[at];
    for (const uint32_t at : {0x0B50u, 0x0B52u, 0x0B53u}) before[at] = g_ram[at];
    // Outside the foe's own record (checked here where it tells), the
    // scratch, the spark and the sound queue, as the run leaves them (their
    // own tests state them): in reach only the test's record of the hit on
    // the player and the complete exchange's knock-back, hurt request and
    // hit timer (the damage table's 0 takes nothing).
    std::vector<RamChange> changes;
    if (player_dx == -10) {
      changes = object_attack_kit::player_hit_record(kFoe);
      changes.insert(changes.end(), {{0x0C4Bu, 0x40}, {0x0C0Fu, 2}, {pool::kPlayer + uint32_t(kHitTimer), 6}});
    }
    expect_ram_changes(before, changes);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0x0A) << "still attacking";
    const bool hit = player_dx == -10;
    EXPECT_EQ(g_ram[pool::kPlayer + kHitTimer] != 0, hit) << "the exchange's hit timer";
    EXPECT_EQ(g_ram[pool::kSmall + field::kInUse], hit ? 1 : 0) << "its spark";
    EXPECT_EQ(g_ram[kSoundWrite], hit ? 2 : 0);
    if (!hit) continue;
    EXPECT_EQ(g_ram[kSoundQueue], 0x10);
    EXPECT_EQ(g_ram[kSoundQueue + 1], 5) << "(x - player_x) / 2";
  }
  const std::set<uint32_t> hit = expect_block_equivalence(cart, bank_C2_0850_M1X1, 0xC2, attack_frame(-10),
                                                          GuestCall::kNear);
  for (const uint32_t block : {0xC208D9u, 0xC208DCu, 0xC208DEu, 0xC208E1u, 0xC208E7u})
    EXPECT_EQ(hit.count(block), 1u) << std::hex << block;
}

TEST_F(WalkerActions, FallSpendsItsFirstFrameStillThenLandsWithTheSavedState) {
  place_foe(0x0E, 0, -90);
  set_object(kFoe, field::kState, 2);
  set_object(kFoe, kAirborne, 1);
  set_object16(kFoe, kXSpeed, 0x0100);
  set_object(kFoe, 0x43, 0x04);
  set_object(kFoe, 0x44, 0x06);
  set_object(kFoe, 0x45, 0x05);
  set_object16(kFoe, kYSpeed, 0xFF00);
  EXPECT_EQ(call_near(bank_C2_0906_M1X1, 0xC2), 0u);
  EXPECT_EQ(word_at(kFoe + field::kX), kFoeX) << "floor already, still no move";
  EXPECT_EQ(g_ram[kFoe + kGravity], 0x40);
  EXPECT_EQ(g_ram[kFoe + field::kStep], 1);
  EXPECT_EQ(call_near(bank_C2_0906_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kState], 0x04);
  EXPECT_EQ(g_ram[kFoe + field::kSubstate], 0x06);
  EXPECT_EQ(g_ram[kFoe + field::kStep], 0x05);
  EXPECT_EQ(g_ram[kFoe + kAirborne], 0);
  EXPECT_EQ(g_ram[kFoe + kGravity], 0);
  EXPECT_EQ(word_at(kFoe + kYSpeed), 0);
  EXPECT_EQ(word_at(kFoe + kXSpeed), 0x0100) << "the horizontal speed kept";

  place_foe(0x0E, 1, -90);
  set_object(kFoe, kContactFlags, 0x00);
  set_object(kFoe, kGravity, 0x40);
  set_object16(kFoe, kXSpeed, 0x0100);
  EXPECT_EQ(call_near(bank_C2_0906_M1X1, 0xC2), 0u);
  EXPECT_EQ(word_at(kFoe + field::kX), kFoeX + 1) << "falling moves";
  EXPECT_EQ(word_at(kFoe + kYSpeed), 0xFFC0);
}

TEST_F(WalkerActions, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart &actions_cart = cart;
  const auto run = [&](RecompFunc routine, uint8_t step, int16_t player_dx, uint8_t timer, uint8_t loops) {
    return expect_block_equivalence(
        actions_cart, routine, 0xC2,
        [=, this] {
          write_map();
          place_foe(0x0C, step, player_dx);
          set_object(kFoe, kTimer, timer);
          set_object(kFoe, kAttackLoops, loops);
          set_object(kFoe, kFrameCtrl, 0x80);
        },
        GuestCall::kNear);
  };
  const std::set<uint32_t> far = run(bank_C2_07B7_M1X1, 1, -97, 0x20, 0);
  for (const uint32_t block : {0xC207E6u, 0xC207EAu, 0xC207EDu, 0xC207F1u, 0xC207F7u, 0xC2081Eu, 0xC20821u, 0xC20825u,
                               0xC20829u, 0xC2082Fu, 0xC20834u, 0xC2083Bu, 0xC20C2Eu, 0xC20C51u})
    EXPECT_EQ(far.count(block), 1u) << std::hex << block;
  const std::set<uint32_t> first = run(bank_C2_07B7_M1X1, 0, -97, 0, 0);
  for (const uint32_t block : {0xC207B7u, 0xC20C0Bu, 0xC207BAu, 0xC207BEu, 0xC207C6u, 0xC207C9u, 0xC207D5u})
    EXPECT_EQ(first.count(block), 1u) << std::hex << block;
  const std::set<uint32_t> done = run(bank_C2_0850_M1X1, 1, -20, 0, 1);
  for (const uint32_t block : {0xC20850u, 0xC20853u, 0xC208A4u, 0xC208A8u, 0xC208ADu, 0xC208B4u, 0xC208B8u})
    EXPECT_EQ(done.count(block), 1u) << std::hex << block;
  const std::set<uint32_t> looped = run(bank_C2_0850_M1X1, 0, -20, 0, 0);
  for (const uint32_t block : {0xC20857u, 0xC2085Au, 0xC2086Du, 0xC20873u, 0xC2087Fu, 0xC20892u})
    EXPECT_EQ(looped.count(block), 1u) << std::hex << block;
  run(bank_C2_0906_M1X1, 1, -20, 0, 0);

  // A check that takes over ends the back-off walk. Resumed in the back-off
  // walk's own code, the interpreter would call the translated check, whose
  // take-over returns past the end of the resume's run; so only the checks'
  // own blocks are walked, over the guest code alone.
  walk_every_scenario(false);
  const auto taking_over = [&](int16_t player_dy, uint8_t contact_flags, const std::set<uint32_t> &blocks) {
    expect_first_block_starts_equivalent(
        actions_cart, bank_C2_07B7_M1X1, 0xC2,
        [=, this] {
          write_map();
          place_foe(0x0C, 1, -20);
          set_object16(pool::kPlayer, field::kY, uint16_t(kFoeY + player_dy));
          set_object(kFoe, kContactFlags, contact_flags);
        },
        GuestCall::kNear, blocks, {0xC207B7, 0xC20C0B, 0xC20BE4});
  };
  taking_over(64, 0x02, {0xC20BE4, 0xC20BE9, 0xC20BEB, 0xC20BF0, 0xC20BF2, 0xC20BF8, 0xC20BFE});
  taking_over(65, 0x02, {0xC20BF6, 0xC20BF8, 0xC20BFE});
  taking_over(0, 0x00, {0xC20C0B, 0xC20C11, 0xC20C2D});
}

TEST_F(WalkerActions, OurGuestCodeHoldsTheirCallSites) { expect_sites_hold({0xC207B7, 0xC20850, 0xC20906}); }

}  // namespace
