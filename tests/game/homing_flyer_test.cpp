#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"
#include "support/object_attack_kit.h"

namespace {

constexpr uint16_t kPhaseByte = 0x00D2, kPlayerDrawMode = 0x0C0F, kPlayerHitPoints = 0x0C35,
                   kPlayerHitTimer = 0x0C36, kPlayerHitsLanded = 0x0C49, kKnockbackDir = 0x0C4B;
constexpr uint8_t kCountdown = 0x0C, kFlightDirection = 0x0D, kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kTileBase = 0x15,
                  kXSpeed = 0x1A, kYSpeed = 0x1C, kHitPoints = 0x35, kHitTimer = 0x36, kDamageClass = 0x37;
constexpr uint8_t kSet = 2, kDamage = 3;

// The animation of each flight direction, every one its own frame.
constexpr uint8_t animation_of(int direction) { return uint8_t((5 * direction + 3) & 0x0F); }
constexpr uint16_t kFrames = 0xB000;

class HomingFlyer : public FoeFixture {
 protected:
  void SetUp() override {
    FoeFixture::SetUp();
    walk_every_scenario(true);
  }
  void place_tables() override {
    for (int d = 0; d < 32; ++d) {
      cart.poke16(0xC0C2A3 + 4 * d, uint16_t(0x0100 + d));
      cart.poke16(0xC0C2A5 + 4 * d, uint16_t(0x0200 + d));
    }
    for (int k = 0; k < 16; ++k) cart.poke(0xC0A9F7 + k, {uint8_t(k << 4)});  // flip bits show the index
    for (int d = 0; d < 32; ++d) cart.poke(0xC0AA07 + d, {animation_of(d)});
    guest_code::movers(cart);
    guest_code::spawners(cart);
    guest_code::small_pool_search(cart);
    object_attack_kit::boxes(cart, kSet);
    object_attack_kit::player_damage(cart, kDamage, 0xA900);
    // Our guest code of the handler, of the flight at $C2:CB3A-$C2:CBC9 and
    // of the blast it runs on into, $C2:CBCA-$C2:CBDA.
    foe_kit::offscreen_handler(cart, 0xCAE6, {0xCAFC, 0xCB3A, 0xCBCA});
    cart.poke(0xC2CB3A, {0xAD, 0xD2, 0x00, 0x4A, 0x90, 0x25, 0x22, 0xB5, 0x07, 0xC1, 0xD0, 0x1D, 0xFE, 0x00, 0x00,
                         0xA9, 0x05, 0x9F, 0x0A, 0x00, 0x7E, 0xA5, 0x14, 0x9F, 0x14, 0x00, 0x7E, 0xC2, 0x20, 0xA5,
                         0x05, 0x9F, 0x05, 0x00, 0x7E, 0xA5, 0x08, 0x9F, 0x08, 0x00, 0x7E, 0xE2, 0x30});
    cart.poke(0xC2CB65, {0xC6, 0x0C, 0xD0, 0x43, 0xA9, 0x10, 0x85, 0x0C, 0x20, 0x00, 0x00, 0x38, 0xE5, 0x0D, 0x29,
                         0x1F, 0xC9, 0x10, 0xA5, 0x0D, 0x90, 0x02, 0x3A, 0x3A, 0x1A, 0x29, 0x1F, 0x85, 0x0D, 0x0A,
                         0x0A, 0xAA, 0xC2, 0x20, 0xBD, 0xA3, 0xC2, 0x85, 0x1A, 0xBD, 0xA5, 0xC2, 0x85, 0x1C, 0xE2,
                         0x20, 0xA6, 0x0D, 0xBD, 0x07, 0xAA, 0x22, 0x8F, 0x1E, 0xC0, 0xA5, 0x0D, 0x1A, 0x4A, 0x29,
                         0x0F, 0xAA, 0xA5, 0x14, 0x29, 0x3F, 0x1D, 0xF7, 0xA9, 0x85, 0x14,
                         // $CBAC
                         0x20, 0x8D, 0xF0, 0xF0, 0x07, 0xA9, 0x13, 0x20, 0xB1, 0xF3, 0x80, 0x12, 0x20, 0xDF, 0xEE,
                         0xD0, 0x0D, 0x22, 0x6D, 0x1E, 0xC0, 0x22, 0x63, 0x02, 0xC1, 0x22, 0x0A, 0x1F, 0xC0, 0x60,
                         // $CBCA
                         0xA9, 0x07, 0x22, 0x1F, 0x01, 0xC1, 0xA9, 0x1F, 0x22, 0x06, 0x16, 0xC0, 0x22, 0x4E, 0x08,
                         0xC1, 0x60});
  }
  // The direction helper answers `direction` wherever the player stands:
  // every entry of its lookup table at $C0:82D2 holds it.
  void player_lies_toward(uint8_t direction) {
    cart.poke(0xC082D2, std::vector<uint8_t>(64, direction));
    load(cart);
  }
  static void place(uint8_t direction, uint8_t countdown) {
    place_foe(2, 0x0100, 0x0080, 0x0080);
    set_object(kFoe, kFlightDirection, direction);
    set_object(kFoe, kCountdown, countdown);
    set_object(kFoe, kAnimSet, kSet);
  }
  // The flyer, drawn last frame, touches the player, who stands 8 pixels
  // left of it; with `struck` the player's attack reaches its body too.
  static void touching_the_player(bool struck) {
    set_object(kFoe, field::kVisible, 0x81);
    if (struck) object_attack_kit::player_attack_reaches(kFoe, kSet, kSet);
    object_attack_kit::attack_reaches(kFoe, -8);
  }
};

TEST_F(HomingFlyer, InitialisationSetsItsFieldsAndFacesByItsAttribute) {
  // Our guest code holds only the initialisation's end, $CB35 JSL $C01F0A /
  // $CB39 RTS: what lies before it is not known byte for byte (its steps
  // fill four bytes less than the span, and the time the translation
  // charges there is not theirs alone), so the comparison resumes only from
  // the drawing's entry on; the diff below holds the steps before it.
  cart.poke(0xC2CB35, {0x22, 0x0A, 0x1F, 0xC0, 0x60});
  // Animation set 2's list names a frame of its own for animation $0F only.
  cart.poke16(0xC7608B, 0x7100);
  cart.poke16(0xC7711E, 0x9F00);
  cart.poke(0xC79F00, {0x2F, 0x07, 0x40, 0x00, 0x00});
  struct Case {
    uint8_t attr, set_attr, joined, direction;
  } cases[] = {{0x45, 0x21, 0x65, 0x08}, {0x05, 0x21, 0x25, 0x18}, {0x05, 0x40, 0x45, 0x08}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.joined));
    SetUp();
    walk_every_scenario(false);
    const auto prepare = [&c] {
      place_foe(0, 0x0100, 0x0080, 0x0080);
      // Every field the initialisation does not name, and those it
      // overwrites, hold a mark: a store of the wrong width shows.
      for (uint8_t i = 0x0A; i < 0x50; ++i)
        if (i != field::kVisible) g_ram[kFoe + i] = uint8_t(0x60 + i);
      set_object(kFoe, kOamAttr, c.attr);
      g_ram[0xFE07] = 0x64;
      g_ram[0xFE87] = c.set_attr;
      set_object16(0x0C31, 0, kFoe);  // the player's last hit came from this record
      g_cpu.A = 0xA500;               // the accumulator's unused high byte
    };
    prepare();
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(call_near(bank_C2_CAE6_M1X1, 0xC2), 0u);
    // The scratch the off-screen test and the drawing use: their own tests state it.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    expect_ram_changes(before, {{kFoe + uint32_t(field::kState), 2},
                                {kFoe + uint32_t(kHitPoints), 1},
                                {kFoe + uint32_t(field::kDrawMode), 2},
                                {kFoe + uint32_t(kDamageClass), 0},
                                {kFoe + uint32_t(kTileBase), 0x64},
                                {kFoe + uint32_t(kOamAttr), c.joined},
                                {kFoe + uint32_t(kFlightDirection), c.direction},
                                {kFoe + uint32_t(kCountdown), 1},
                                // re-armed: the player's last hit forgotten
                                {0x0C31, 0},
                                {0x0C32, 0},
                                // animation $0F of set 2, its frame loaded
                                {kFoe + uint32_t(kAnimSet), 0x82},
                                {kFoe + 0x10u, 0x00},
                                {kFoe + 0x11u, 0x9F},
                                {kFoe + 0x13u, 0x2F},
                                {kFoe + 0x16u, 0x07},
                                {kFoe + 0x17u, 0x00},
                                {kFoe + 0x19u, 0x40},
                                // drawn
                                {kFoe + uint32_t(field::kVisible), 0x81}});
    EXPECT_EQ(word_at(kFoe + kXSpeed), 0x7B7A) << "no speed set";
    const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C2_CAFC_M1X1, 0xC2, prepare, GuestCall::kNear,
                                                           0xC01F0A);
    for (const uint32_t block : {0xC01F0A, 0xC2CB39}) EXPECT_TRUE(at.count(block)) << std::hex << block;
  }
}

TEST_F(HomingFlyer, TurnsOneStepTowardThePlayerEverySixteenFrames) {
  struct Case {
    uint8_t direction, player, turned, flip_index;
  } cases[] = {{5, 5, 6, 3}, {5, 0x15, 4, 2}, {0x1F, 0x02, 0x00, 0}, {0x1E, 0x1E, 0x1F, 0}, {2, 2, 3, 2}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.direction));
    foe_kit::one_frame_animations(cart, kSet, 0x00, 5, kFrames);
    load(cart);
    player_lies_toward(c.player);
    place(c.direction, 1);
    set_object(kFoe, kOamAttr, 0xC5);
    EXPECT_EQ(call_near(bank_C2_CAE6_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kFoe + kFlightDirection], c.turned);
    EXPECT_EQ(g_ram[kFoe + kCountdown], 0x10);
    EXPECT_EQ(word_at(kFoe + kXSpeed), 0x0100 + c.turned);
    EXPECT_EQ(word_at(kFoe + kYSpeed), 0x0200 + c.turned);
    EXPECT_EQ(word_at(kFoe + field::kX), 0x0101) << "moved in the turning frame";
    EXPECT_EQ(g_ram[kFoe + kOamAttr], uint8_t(0x05 | c.flip_index << 4));
    EXPECT_EQ(word_at(kFoe + kAnimPtr), kFrames + 8 * animation_of(c.turned)) << "the animation of its direction";
  }
  place(5, 2);
  EXPECT_EQ(call_near(bank_C2_CAE6_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + kFlightDirection], 5) << "no turn while the countdown runs";
}

TEST_F(HomingFlyer, FlightYieldsWhereTheGuestWouldAndRunsOnIntoTheBlast) {
  struct Case {
    const char *what;
    bool touching, struck;
    std::set<uint32_t> blocks;
  } cases[] = {
      {"steered, drawn", false, false,
       {0xC2CB3A, 0xC2CB70, 0xC2CB9C, 0xC2CBAC, 0xC2CBAF, 0xC2CBB8, 0xC2CBBB, 0xC2CBBD, 0xC2CBC9}},
      {"touching the player", true, false,
       {0xC2CB3A, 0xC2CBAC, 0xC2CBAF, 0xC2CBB6, 0xC2CBCA, 0xC2CBD0, 0xC2CBD6, 0xC2CBDA}},
      {"struck by the player's attack", false, true, {0xC2CB3A, 0xC2CBAC, 0xC2CBB8, 0xC2CBBB, 0xC2CBCA, 0xC2CBD6}},
  };
  player_lies_toward(0x15);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto prepare = [&c] {
      place(5, 1);
      g_ram[kPhaseByte] = 0x02;  // bit 0 clear: no trail
      if (c.touching) {
        touching_the_player(false);
      } else if (c.struck) {
        object_attack_kit::player_attack_reaches(kFoe, kSet, kSet);  // the flyer has no attack box
      } else {
        object_attack_kit::attack_reaches(kFoe, 40);
      }
    };
    const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C2_CB3A_M1X1, 0xC2, prepare, GuestCall::kNear);
    for (const uint32_t block : c.blocks) EXPECT_TRUE(at.count(block)) << std::hex << block;
  }
}

TEST_F(HomingFlyer, StateFourIsTheBlastAlone) {
  const auto prepare = [] {
    place(5, 2);
    set_object(kFoe, field::kState, 4);
    touching_the_player(true);
  };
  prepare();
  EXPECT_EQ(call_near(bank_C2_CAE6_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kInUse], 0);
  EXPECT_EQ(g_ram[pool::kSmall + field::kSubtype], 7);
  EXPECT_EQ(g_ram[0x0B50], 2) << "one sound";
  EXPECT_EQ(g_ram[kPlayerHitTimer], 0) << "no contact test";
  EXPECT_EQ(g_ram[kPlayerHitsLanded], 0) << "nor body test";
  const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C2_CAE6_M1X1, 0xC2, prepare, GuestCall::kNear);
  for (const uint32_t block : {0xC2CAE6, 0xC2CAEC, 0xC2CBCA, 0xC2CBD0, 0xC2CBD6, 0xC2CBDA})
    EXPECT_TRUE(at.count(block)) << std::hex << block;
}

TEST_F(HomingFlyer, TrailOnlyOnOddPhasesAndWithAFreeRecord) {
  struct Case {
    uint8_t phase;
    bool full;
    bool trail;
  } cases[] = {{1, false, true}, {0, false, false}, {1, true, false}};
  for (const Case &c : cases) {
    SetUp();
    place(5, 2);
    g_ram[kPhaseByte] = c.phase;
    set_object(kFoe, kOamAttr, 0x2A);
    if (c.full) {
      for (int i = 0; i < 48; ++i) g_ram[pool::kSmall + 0x20 * i] = 1;
    }
    // The first record's fields past those a deletion clears, left over
    // from an earlier object, each non-zero: the trail's stores of the wrong
    // width show.
    for (uint8_t i = 4; i < 0x20; ++i)
      if (i != field::kVisible && i != field::kDrawMode) g_ram[pool::kSmall + i] = uint8_t(0x60 + i);
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    const std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(call_near(bank_C2_CAE6_M1X1, 0xC2), 0u);
    // The flyer's countdown, animation tick (its frame timer from 0) and
    // drawing; the trail: in use, type 5, the flyer's attribute and
    // position.
    std::vector<RamChange> changes = {{kFoe + uint32_t(kCountdown), 1},
                                      {kFoe + uint32_t(field::kVisible), 0x81},
                                      {kFoe + 0x16u, 0xFF}};
    if (c.trail) {
      changes.insert(changes.end(), {{pool::kSmall + 0u, 1},
                                     {pool::kSmall + uint32_t(field::kType), 5},
                                     {pool::kSmall + uint32_t(kOamAttr), 0x2A},
                                     {pool::kSmall + uint32_t(field::kX), 0x00},
                                     {pool::kSmall + uint32_t(field::kX) + 1, 0x01},
                                     {pool::kSmall + uint32_t(field::kY), 0x80},
                                     {pool::kSmall + uint32_t(field::kY) + 1, 0x00}});
    }
    expect_ram_changes(before, changes);
    EXPECT_EQ(g_ram[pool::kSmall + field::kType], c.trail ? 5 : before[pool::kSmall + field::kType]);
    if (c.trail) {
      EXPECT_EQ(g_ram[pool::kSmall + kOamAttr], 0x2A);
      EXPECT_EQ(word_at(pool::kSmall + field::kX), 0x0100);
    }
    EXPECT_EQ(g_ram[kFoe + field::kInUse], 1) << "flies on";
    EXPECT_TRUE(g_cpu.x) << "index registers back to 8 bits";
  }
}

TEST_F(HomingFlyer, TouchedAndTouchingBlowsUpOnce) {
  place(5, 2);
  touching_the_player(true);
  // The player's bytes beside those the hit stores to, non-zero: a store of
  // the wrong width shows.
  for (const uint8_t i : {0x2F, 0x4D}) g_ram[pool::kPlayer + i] = uint8_t(0x50 + i);
  g_cpu.A = 0xA500;  // the accumulator's unused high byte
  std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(call_near(bank_C2_CAE6_M1X1, 0xC2), 0u);
  // Mask $13: knocked back from the flyer's facing, damaged, both hit timers;
  // no hurt request and no spark.
  EXPECT_EQ(g_ram[kKnockbackDir], 0x40);
  EXPECT_EQ(g_ram[kPlayerHitPoints], 10 - kDamage);
  EXPECT_EQ(g_ram[kPlayerHitTimer], 6);
  EXPECT_EQ(g_ram[kFoe + kHitTimer], 6);
  EXPECT_EQ(g_ram[kPlayerDrawMode], 0);
  EXPECT_EQ(g_ram[kPlayerHitsLanded], 0) << "blown up before the body test could count the player's strike";
  EXPECT_EQ(g_ram[kFoe + field::kInUse], 0);
  EXPECT_EQ(g_ram[pool::kSmall + field::kSubtype], 7);
  EXPECT_EQ(g_ram[pool::kSmall + 0x20 + field::kInUse], 0) << "one blast";
  EXPECT_EQ(g_ram[0x0B50], 2) << "one sound";
  // The hit test's record of the hit on the player (attack 7 by the flyer,
  // the first rectangle, the cooldown), the exchange's knock-back, damage
  // and hit timers, the flyer's countdown before its deletion. The scratch,
  // the blast's child and the sound queue as the run leaves them: their own
  // tests state them.
  for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
  for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x20u; ++at) before[at] = g_ram[at];
  for (const uint32_t at : {0x0B50u, 0x0B52u, 0x0B53u}) before[at] = g_ram[at];
  std::vector<RamChange> changes = object_attack_kit::player_hit_record(kFoe);
  changes.insert(changes.end(), {{kKnockbackDir, 0x40},
                                 {kPlayerHitPoints, 10 - kDamage},
                                 {kPlayerHitTimer, 6},
                                 {kFoe + uint32_t(kHitTimer), 6},
                                 {kFoe + uint32_t(kCountdown), 1},
                                 {kFoe + uint32_t(field::kInUse), 0},
                                 {kFoe + uint32_t(field::kState), 0},
                                 {kFoe + uint32_t(field::kSubstate), 0},
                                 {kFoe + uint32_t(field::kStep), 0},
                                 {kFoe + uint32_t(field::kVisible), 0},
                                 {kFoe + uint32_t(field::kDrawMode), 0}});
  expect_ram_changes(before, changes);
}

}  // namespace
