#include <gtest/gtest.h>

#include <algorithm>

#include "game/composite_kit.h"
#include "game/game_routines.h"
#include "support/object_attack_kit.h"

namespace {

using namespace composite_kit;

constexpr uint8_t kAttackBox = 0x33, kBodyBox = 0x34, kHitTimer = 0x36, kFollowerCount = 0x21;
constexpr uint16_t kOther = 0x1820, kShotX = 0x0200, kShotY = 0x0180, kSoundRing = 0x0B52;

class AimedShot : public CompositeFixture {
 protected:
  void SetUp() override {
    CompositeFixture::SetUp();
    // Hitbox set $54 (the shot) names an attack list, set 1 (the player) a body list.
    cart.poke16(0xC79D69 + 4 * 0x54, 0x8000);
    cart.poke16(0xC79D6B + 4 * 1, 0x8100);
    cart.poke(0xC78005, {0x07, 0x08, 0x08, 0x00, 0x00});
    cart.poke16(0xC78102, 0x8200);
    cart.poke(0xC78200, {0x08, 0x08, 0x00, 0x00, 0x00});
    load(cart);
    place_shot(0, 0);
  }
  // A shot in `substate` at (kShotX, kShotY), visible, its attack box 1; the
  // player far away unless placed.
  static void place_shot(uint8_t substate, uint8_t step) {
    place(6, substate, step, kShotX, kShotY);
    set_object(kObject, kVisible, 0x81);
    set_object(kObject, kAttackBox, 1);
    set_object(kObject, kHitPoints, 1);
    set_object(kObject, kFrameTimer, 0x30);
    set_object(kObject, kDrawMode, 6);
    set_object16(kObject, kXSpeed, 0x0180);
    set_object16(kObject, kYSpeed, 0xFF00);
    g_ram[0x0001] = 0;
    set_object16(pool::kPlayer, kX, 0x0600);
    set_object16(pool::kPlayer, kY, kShotY);
    set_object(pool::kPlayer, kAnimSet, 0x81);
    set_object(pool::kPlayer, kBodyBox, 1);
    set_object(pool::kPlayer, kHitPoints, 10);
  }
  static void player_on_the_shot() { set_object16(pool::kPlayer, kX, uint16_t(kShotX + 4)); }
  // A live record of type $44 at the given distance from the shot.
  static void other_at(int dx, int dy, uint8_t subtype = 0) {
    set_object(kOther, field::kInUse, 1);
    set_object(kOther, field::kType, 0x44);
    set_object(kOther, kSubtype, subtype);
    set_object16(kOther, kX, uint16_t(kShotX + dx));
    set_object16(kOther, kY, uint16_t(kShotY + dy));
  }
  static uint32_t pass() { return run_handler(bank_C2_E8B1_M1X1); }
  static bool queued(uint8_t command) {
    return std::find(&g_ram[kSoundRing], &g_ram[kSoundRing + 32], command) != &g_ram[kSoundRing + 32];
  }
};

TEST_F(AimedShot, BurstCheckReadsTheWorkRamByteAtOne) {
  for (const uint8_t value : {uint8_t(4), uint8_t(3), uint8_t(0x84)}) {
    for (const uint16_t link : {uint16_t(0x0000), uint16_t(0x17D0)}) {
      SetUp();
      SCOPED_TRACE(testing::Message() << int(value) << " link " << link);
      place_shot(2, 1);
      set_object16(kObject, kLink, link);
      set_object(0x17D0, 0x01, 4);
      g_ram[0x0001] = value;
      set_object(kObject, kVisible, 0x33);
      EXPECT_EQ(pass(), 0u);
      const bool fired = value == 4;
      EXPECT_EQ(obj16(kSubstate), fired ? 0x0006 : 0x0102);
      EXPECT_EQ(obj(kVisible), fired ? 0x33 : 0x81) << "the drawing runs only without a burst";
    }
  }
}

TEST_F(AimedShot, ChargingShotHurtsAndBurstsOnContactWithoutMoving) {
  player_on_the_shot();
  object_attack_kit::player_hit_neighbours();
  g_cpu.A = 0xA500;  // the accumulator's unused high byte
  std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(pass(), 0u);
  // The hit test's record of the hit on the player (attack 7 by the shot,
  // the first rectangle, the cooldown), the exchange (knock-back away from
  // the shot, the hurt request, both hit timers; the damage table's zero
  // takes nothing); the shot bursts, its animation ticked. The scratch, the
  // spark and the sound queue as the run leaves them: their own tests state
  // them.
  for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
  for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x20u; ++at) before[at] = g_ram[at];
  for (const uint32_t at : {0x0B50u, 0x0B52u, 0x0B53u}) before[at] = g_ram[at];
  std::vector<RamChange> changes = object_attack_kit::player_hit_record(kObject);
  changes.insert(changes.end(), {{pool::kPlayer + 0x4Bu, 0x40},
                                 {pool::kPlayer + uint32_t(kDrawMode), 2},
                                 {pool::kPlayer + uint32_t(kHitTimer), 6},
                                 {kObject + uint32_t(kHitTimer), 6},
                                 {kObject + uint32_t(kSubstate), 6},
                                 {kObject + uint32_t(kFrameTimer), 0x2F}});
  expect_ram_changes(before, changes);
  EXPECT_EQ(obj16(kSubstate), 0x0006);
  EXPECT_EQ(obj(kHitTimer, pool::kPlayer), 6);
  EXPECT_TRUE(queued(0x10));
  EXPECT_EQ(obj16(kX), kShotX);
  EXPECT_EQ(obj16(kY), kShotY);
  SetUp();
  other_at(3, -3);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj16(kSubstate), 0x0006);
  EXPECT_EQ(obj(kHitTimer, pool::kPlayer), 0);
}

TEST_F(AimedShot, ContactNeedsASmallSubtypeWithinTheBounds) {
  struct Case {
    int dx, dy;
    uint8_t subtype;
    bool bursts;
  } cases[] = {
      {15, 19, 0, true}, {-15, -19, 0, true}, {16, 0, 0, false}, {0, 20, 0, false},
      {-16, 0, 0, false}, {0, 0, 0x0F, true}, {0, 0, 0x10, false}, {0, 0, 0xF0, false},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy << " subtype " << int(c.subtype));
    other_at(c.dx, c.dy, c.subtype);
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(obj(kSubstate), c.bursts ? 6 : 0);
    // The misses store the bytes a lone shot does, so no automatic walk
    // takes the test's branch that passes them over: every case compared.
    expect_equivalence(bank_C2_E8B1_M1X1, [&c] {
      place_shot(0, 0);
      other_at(c.dx, c.dy, c.subtype);
    });
  }
}

TEST_F(AimedShot, LaunchMakesThreeFollowersInThreeFramesThenFlies) {
  set_object(kObject, kFrameCtrl, 0x80);  // animation 6 at its end frame
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kSubstate), 2);
  EXPECT_EQ(obj(kFollowerCount), 3);
  EXPECT_EQ(obj(kFrameTimer), 0x17) << "animation 7";
  EXPECT_TRUE(queued(0x12));
  // The free records' fields past those a deletion clears, left over from
  // earlier objects, each non-zero: the followers' stores of the wrong width
  // show.
  for (uint16_t record = pool::kSmall; record < pool::kSmall + 0x20 * 3; record += 0x20)
    for (uint8_t i = 4; i < 0x20; ++i)
      if (i != kVisible && i != kDrawMode) g_ram[record + i] = uint8_t(0x60 + i);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(pass(), 0u);
    const uint16_t follower = uint16_t(pool::kSmall + 0x20 * k);
    // The follower: in use, type $1A, subtype $FF, twice the count, linked
    // to the shot, at its position with its speeds; the shot's count, and on
    // the third its flight. The scratch as the run leaves it.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    std::vector<RamChange> changes = {{follower + 0u, 1},
                                      {follower + uint32_t(field::kType), 0x1A},
                                      {follower + uint32_t(kSubtype), 0xFF},
                                      {follower + 0x1Eu, uint8_t(6 + 2 * k)},
                                      {follower + uint32_t(kLink), uint8_t(kObject)},
                                      {follower + uint32_t(kLink) + 1, uint8_t(kObject >> 8)},
                                      {follower + uint32_t(kX), uint8_t(kShotX)},
                                      {follower + uint32_t(kX) + 1, uint8_t(kShotX >> 8)},
                                      {follower + uint32_t(kY), uint8_t(kShotY)},
                                      {follower + uint32_t(kY) + 1, uint8_t(kShotY >> 8)},
                                      {follower + uint32_t(kXSpeed), 0x80},
                                      {follower + uint32_t(kXSpeed) + 1, 0x01},
                                      {follower + uint32_t(kYSpeed), 0x00},
                                      {follower + uint32_t(kYSpeed) + 1, 0xFF},
                                      {kObject + uint32_t(kFollowerCount), uint8_t(4 + k)}};
    if (k == 2) changes.insert(changes.end(), {{kObject + uint32_t(kSubstate), 4}, {kObject + uint32_t(kDrawMode), 4}});
    expect_ram_changes(before, changes);
    EXPECT_EQ(obj(field::kInUse, follower), 1);
    EXPECT_EQ(obj(field::kType, follower), 0x1A);
    EXPECT_EQ(obj(kSubtype, follower), 0xFF);
    EXPECT_EQ(obj(0x1E, follower), 6 + 2 * k);
    EXPECT_EQ(obj16(kLink, follower), kObject);
    EXPECT_EQ(obj16(kX, follower), kShotX);
    EXPECT_EQ(obj16(kY, follower), kShotY);
    EXPECT_EQ(obj16(kXSpeed, follower), 0x0180);
    EXPECT_EQ(obj16(kYSpeed, follower), 0xFF00);
    EXPECT_EQ(obj(kSubstate), k == 2 ? 4 : 2);
    EXPECT_EQ(obj(kDrawMode), k == 2 ? 4 : 6);
  }
  EXPECT_EQ(obj(field::kInUse, pool::kSmall + 0x60), 0);
  EXPECT_EQ(obj16(kX), kShotX) << "movement starts next frame";
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj16(kX), kShotX + 1);
}

TEST_F(AimedShot, FullPoolEndsTheLaunchAtOnce) {
  place_shot(2, 0);
  set_object(kObject, kFollowerCount, 3);
  fill_small_pool_but({});
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kSubstate), 4);
  EXPECT_EQ(obj(kDrawMode), 4);
}

TEST_F(AimedShot, ProbeAndHitInOneFlightFrameBothApply) {
  place_tile(kShotX + 1, kShotY + 1, 1, 5, 3);
  place_shot(4, 0);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj16(kSubstate), 0x0006) << "the tile's attribute alone";
  EXPECT_EQ(obj(kHitTimer, pool::kPlayer), 0);
  place_shot(4, 0);
  player_on_the_shot();
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj16(kSubstate), 0x0006);
  EXPECT_EQ(obj(kHitTimer, pool::kPlayer), 6);
  EXPECT_TRUE(queued(0x10));
  EXPECT_EQ(obj(kProbeX), 0);
}

TEST_F(AimedShot, BurstingShotNeitherHurtsNorStopsAndDeletesOnItsEndFrame) {
  struct Case {
    uint8_t frame_timer, frame_ctrl;
    bool deleted;
  } cases[] = {{3, 0x80, true}, {4, 0x80, false}, {3, 0x00, false}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << int(c.frame_timer) << " " << int(c.frame_ctrl));
    place_shot(6, 1);
    set_object(kObject, kFrameTimer, c.frame_timer);
    set_object(kObject, kFrameCtrl, c.frame_ctrl);
    player_on_the_shot();
    other_at(0, 0);
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(obj(kHitTimer, pool::kPlayer), 0);
    EXPECT_EQ(obj(field::kInUse), c.deleted ? 0 : 1);
    EXPECT_EQ(obj(kSubstate), c.deleted ? 0 : 6);
    EXPECT_EQ(obj(kVisible), 0x81) << "drawn, also when freed";
  }
  // The first burst frame starts animation $0F and ticks it.
  place_shot(6, 0);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(obj(kStep), 1);
  EXPECT_EQ(obj(kFrameTimer), 0x1F - 1);
}

TEST_F(AimedShot, ShotRoutineResumesAtEveryBlock) {
  struct Prepared {
    uint8_t substate, burst_byte;
    bool player_hit, contact;
  } runs[] = {{0, 4, false, false}, {0, 0, true, true}, {2, 0, false, true}, {4, 0, true, false}};
  std::set<uint32_t> yielded;
  for (const Prepared &p : runs) {
    SCOPED_TRACE(int(p.substate));
    for (const uint32_t at : expect_equivalence(bank_C2_EB1E_M1X1, [p] {
           place_shot(p.substate, 0);
           set_object(kObject, kFrameCtrl, 0x80);
           set_object(kObject, kFollowerCount, 3);
           g_ram[0x0001] = p.burst_byte;
           if (p.player_hit) player_on_the_shot();
           if (p.contact) other_at(15, 19);
         })) {
      yielded.insert(at);
    }
  }
  for (const uint32_t block : {0xC2EB1E, 0xC2EB2B, 0xC2EB32, 0xC2EB37, 0xC2EB3B, 0xC2EB44, 0xC2EB4C, 0xC2EB60,
                               0xC2EB63, 0xC2EB66, 0xC2EB67, 0xC2EB6F, 0xC2EBAE, 0xC2EBB7, 0xC2EBC5, 0xC2EBCE,
                               0xC2EBF4, 0xC2EBFD, 0xC2EC43, 0xC2EC48, 0xC2EC51, 0xC2EC57}) {
    EXPECT_TRUE(yielded.count(block)) << std::hex << block;
  }
}

}  // namespace
