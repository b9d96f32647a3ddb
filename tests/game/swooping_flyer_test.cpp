#include <gtest/gtest.h>

#include <set>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"
#include "support/object_attack_kit.h"

namespace {

constexpr uint16_t kPlayerY = 0x0C08, kPlayerDrawMode = 0x0C0F, kPlayerHitPoints = 0x0C35,
                   kPlayerHitTimer = 0x0C36, kPlayerHitsLanded = 0x0C49, kKnockbackDir = 0x0C4B;
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kXSpeed = 0x1A, kYSpeed = 0x1C, kHitTimer = 0x36;
constexpr uint8_t kSet = 0x15, kDamage = 3;
constexpr uint16_t kFrames = 0xA000;  // each animation of the set has a first frame of its own

class SwoopingFlyer : public FoeFixture {
 protected:
  void SetUp() override {
    FoeFixture::SetUp();
    walk_every_scenario(true);
  }
  void place_tables() override {
    guest_code::movers(cart);
    guest_code::spawners(cart);
    guest_code::small_pool_search(cart);
    object_attack_kit::boxes(cart, kSet);
    foe_kit::one_frame_animations(cart, kSet, 0x80, 5, kFrames);
    object_attack_kit::player_damage(cart, kDamage, 0xA900);
    // Our guest code of the handler with its state table at $C2:CF47, the
    // initialisation at $C2:CF4D, the speeding-up state at $C2:CF97, the
    // plain flight at $C2:CFC6 and the shared tail at $C2:CFCA-$C2:CFF7.
    foe_kit::table_handler(cart, 0xCF42, {0xCF4D, 0xCF97, 0xCFC6});
    cart.poke(0xC2CF4D, {0xA9, 0x02, 0x85, 0x01, 0xAF, 0x26, 0xFE, 0x7E, 0x85, 0x15, 0xAF, 0xA6, 0xFE, 0x7E, 0x09,
                         0x20, 0x05, 0x14, 0x85, 0x14, 0xA9, 0x15, 0x85, 0x12, 0x85, 0x35, 0xA9, 0x02, 0x85, 0x0F,
                         0xA9, 0x07, 0x22, 0x8F, 0x1E, 0xC0, 0x20, 0x2C, 0xF1, 0x64, 0x1E, 0x24, 0x14, 0xC2, 0x20,
                         0xA9, 0x00, 0x01, 0x70, 0x03, 0xA9, 0x00, 0xFF, 0x85, 0x1A, 0xA9, 0x10, 0x00, 0x70, 0x03,
                         0xA9, 0xE0, 0xFF, 0x85, 0x1F, 0x64, 0x1C, 0xE2, 0x20, 0xA9, 0x30, 0x85, 0x03, 0x60});
    cart.poke(0xC2CF97, {0x22, 0x25, 0x02, 0xC1, 0xC6, 0x03, 0xD0, 0x2B, 0xA9, 0x08, 0x22, 0x8F, 0x1E, 0xC0, 0xC2,
                         0x20, 0x64, 0x1F, 0xA5, 0x08, 0xCD, 0x08, 0x0C, 0xA9, 0x00, 0x04, 0xB0, 0x03, 0xA9, 0x00,
                         0xFC, 0x85, 0x1C, 0xE2, 0x20, 0xB0, 0x0E, 0xA5, 0x14, 0x09, 0x80, 0x85, 0x14, 0x80, 0x06});
    cart.poke(0xC2CFC6, {0x22, 0x63, 0x02, 0xC1, 0x20, 0xDF, 0xEE, 0xD0, 0x0D, 0x20, 0x8D, 0xF0, 0xF0, 0x19, 0xA9,
                         0x12, 0x20, 0xB1, 0xF3, 0x20, 0x35, 0x02, 0xA9, 0x0A, 0x22, 0x1F, 0x01, 0xC1, 0xA9, 0x1F,
                         0x22, 0x06, 0x16, 0xC0, 0x22, 0x4E, 0x08, 0xC1, 0x60, 0x22, 0xFE, 0x00, 0xC1, 0xB0, 0xF5,
                         0x22, 0x0A, 0x1F, 0xC0, 0x60});
  }
  static void place(uint16_t x, uint16_t y, uint8_t attr) {
    place_foe(0, x, y);
    set_object(kFoe, kOamAttr, attr);
    set_object(kFoe, kAnimSet, kSet);
  }
  // The flyer, drawn last frame, and the player `dx` pixels right of it:
  // its attack reaches the player while |dx| < 16.
  static void player_at(int dx) {
    set_object(kFoe, field::kVisible, 0x81);
    object_attack_kit::attack_reaches(kFoe, dx);
  }
  static uint32_t frame() { return frame_of(bank_C2_CF42_M1X1); }
};

TEST_F(SwoopingFlyer, SpeedsUpFor48FramesThenSwoopsTowardThePlayer) {
  struct Case {
    uint8_t attr;
    uint16_t y, player_y, x_speed, y_speed;
    uint8_t attr_after;
  } cases[] = {{0x40, 0x0080, 0x0080, 0x0400, 0x0400, 0x60}, {0x00, 0x0080, 0x0081, 0xF900, 0xFC00, 0xA0}};
  for (const Case &c : cases) {
    SetUp();
    place(0x0180, c.y, c.attr);
    set_object16(kCameraX, 0, 0x0100);
    set_object16(kPlayerY, 0, c.player_y);
    EXPECT_EQ(frame(), 0u);  // the initialisation: no drawing, no off-screen test
    EXPECT_EQ(g_ram[kFoe + field::kVisible], 0);
    EXPECT_EQ(word_at(kFoe + kAnimPtr), foe_kit::own_frame(kFrames, 7)) << "the speeding-up animation";
    for (int n = 1; n <= 48; ++n) EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(word_at(kFoe + kAnimPtr), foe_kit::own_frame(kFrames, 8)) << "the swoop's animation";
    EXPECT_EQ(word_at(kFoe + kXSpeed), c.x_speed);
    EXPECT_EQ(word_at(kFoe + kYSpeed), c.y_speed);
    EXPECT_EQ(g_ram[kFoe + kOamAttr], c.attr_after);
    EXPECT_EQ(g_ram[kFoe + field::kInUse], 1);
  }
}

TEST_F(SwoopingFlyer, TurnsAgain256FramesLaterKeepingItsFlip) {
  place(0x0100, 0x0080, 0x80);
  set_object(kFoe, field::kState, 2);
  set_object(kFoe, field::kStep, 1);
  set_object16(kFoe, kXSpeed, 0);
  set_object16(kFoe, kYSpeed, 0);
  set_object16(kPlayerY, 0, 0x0070);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(word_at(kFoe + kYSpeed), 0x0400);
  EXPECT_EQ(g_ram[kFoe + kOamAttr], 0x80);
  EXPECT_EQ(g_ram[kFoe + field::kStep], 0);
}

TEST_F(SwoopingFlyer, InitialisationYieldsWhereTheGuestWouldFacingEitherWay) {
  // The facings differ only in the values stored, which the automatic walk
  // does not tell apart.
  for (const uint8_t attr : {uint8_t(0x40), uint8_t(0x00)}) {
    SCOPED_TRACE(int(attr));
    const auto prepare = [attr] { place(0x0180, 0x0080, attr); };
    const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C2_CF42_M1X1, 0xC2, prepare, GuestCall::kNear);
    EXPECT_TRUE(at.count(0xC2CF4D));
  }
}

TEST_F(SwoopingFlyer, SpeedingUpStateYieldsWhereTheGuestWould) {
  struct Case {
    const char *what;
    uint8_t step;
    bool touching;
    std::set<uint32_t> blocks;
  } cases[] = {
      {"the swoop, then drawn", 1, false,
       {0xC2CF97, 0xC2CF9B, 0xC2CFA5, 0xC2CFCA, 0xC2CFCF, 0xC2CFED, 0xC2CFF3, 0xC2CFF7}},
      {"touching the player", 5, true,
       {0xC2CF97, 0xC2CF9B, 0xC2CFCA, 0xC2CFCF, 0xC2CFD9, 0xC2CFDC, 0xC2CFE8, 0xC2CFEC}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto prepare = [&c] {
      place(0x0100, 0x0080, 0x00);
      set_object(kFoe, field::kState, 2);
      set_object(kFoe, field::kStep, c.step);
      player_at(c.touching ? 8 : 40);
      set_object16(kPlayerY, 0, 0x0088);  // below the flyer, within its reach
    };
    const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C2_CF97_M1X1, 0xC2, prepare, GuestCall::kNear);
    for (const uint32_t block : c.blocks) EXPECT_TRUE(at.count(block)) << std::hex << block;
  }
  expect_sites_hold({0xC2CF42, 0xC2CF4D, 0xC2CF97, 0xC2CFC6});
}

TEST_F(SwoopingFlyer, SharedTailOrder) {
  struct Case {
    const char *what;
    uint8_t state;
    uint16_t x;
    bool struck, touching;
    bool explodes, deleted;
  } cases[] = {
      {"hit by an attack: no contact test", 2, 0x0100, true, true, true, true},
      {"touching the player", 4, 0x0100, false, true, true, true},
      {"off screen: both tests come before the deletion", 4, 0x0300, false, true, true, true},
      {"off screen, untouched: deleted without a blast", 4, 0x0300, false, false, false, true},
      {"neither: drawn", 2, 0x0100, false, false, false, false},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(c.x, 0x0080, 0x00);
    set_object(kFoe, field::kState, c.state);
    set_object(kFoe, field::kStep, 5);
    if (c.struck) object_attack_kit::player_attack_reaches(kFoe, kSet, kSet);
    player_at(c.touching ? -8 : 40);
    object_attack_kit::player_hit_neighbours();
    g_ram[kPlayerHitsLanded] = 0;  // counted below
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(frame(), 0u);
    // Outside the flyer's own record (checked here where it tells), the
    // scratch, the blast's child and the sound queue, as the run leaves
    // them: the player's landed strike, or the test's record of the
    // flyer's hit on the player, the exchange under mask $12 and the
    // knock-back.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = kFoe; at < kFoe + 0x50u; ++at) before[at] = g_ram[at];
    for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x20u; ++at) before[at] = g_ram[at];
    for (const uint32_t at : {0x0B50u, 0x0B52u, 0x0B53u}) before[at] = g_ram[at];
    std::vector<RamChange> changes;
    if (c.struck) changes.push_back({kPlayerHitsLanded, 1});
    if (c.touching && !c.struck) {
      changes = object_attack_kit::player_hit_record(kFoe);
      changes.insert(changes.end(),
                     {{kPlayerHitPoints, 10 - kDamage}, {kPlayerHitTimer, 6}, {kKnockbackDir, 0x40}});
    }
    expect_ram_changes(before, changes);
    EXPECT_EQ(g_ram[kPlayerHitsLanded], c.struck ? 1 : 0) << "the body test counts the player's strike";
    // The contact: mask $12 (damage, both hit timers; no hurt request), then
    // the knockback away from the flyer, which stands right of the player.
    const bool hurt = c.touching && !c.struck;
    EXPECT_EQ(g_ram[kPlayerHitPoints], hurt ? 10 - kDamage : 10);
    EXPECT_EQ(g_ram[kPlayerHitTimer], hurt ? 6 : 0);
    EXPECT_EQ(g_ram[kFoe + kHitTimer], hurt ? 6 : 0);
    EXPECT_EQ(g_ram[kKnockbackDir], hurt ? 0x40 : 0);
    EXPECT_EQ(g_ram[kPlayerDrawMode], 0);
    EXPECT_EQ(g_ram[kFoe + field::kInUse], c.deleted ? 0 : 1);
    EXPECT_EQ(g_ram[pool::kSmall + field::kSubtype], c.explodes ? 0x0A : 0);
    EXPECT_EQ(g_ram[0x0B52], c.explodes ? 0x1F : 0);
  }
}

}  // namespace
