#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "game/composite_kit.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_stack.h"

namespace {

using namespace composite_kit;

constexpr uint16_t kSpriteSetTile = 0xFE7D, kSpriteSetAttr = 0xFEFD;  // set $7D in bank $7E
constexpr uint16_t kPlayerX = 0x0C05, kPlayerY = 0x0C08;

class CompositeEnemy : public CompositeFixture {
 protected:
  void SetUp() override {
    CompositeFixture::SetUp();
    for (int d = 0; d < 32; ++d) {
      cart.poke16(kDirectionSpeeds + 4 * d, uint16_t(0x1000 + d));
      cart.poke16(kDirectionSpeeds + 4 * d + 2, uint16_t(0x2000 + d));
    }
    load(cart);
    g_ram[kSpriteSetTile] = 0x44;
    g_ram[kSpriteSetAttr] = 0x01;
  }
  // Every index of direction_lookup_table gives direction d.
  void every_direction_is(uint8_t d) {
    for (int i = 0; i < 64; ++i) cart.poke(kDirectionLookup + i, {d});
    load(cart);
    g_ram[kSpriteSetTile] = 0x44;
    g_ram[kSpriteSetAttr] = 0x01;
  }
  static void place_new(uint8_t subtype, uint16_t x = 0x0200) {
    place(0, 5, 5, x);
    set_object(kObject, kSubtype, subtype);
    set_object(kObject, kFrameTimer, 0x77);
    set_object(kObject, 0x18, 0x55);
    set_object(kObject, kDamageClass, 9);
    set_object16(kPlayerX, 0, 0x0200);
    set_object16(kPlayerY, 0, 0x0180);
  }
  static uint32_t pass() { return run_handler(bank_C2_E8B1_M1X1); }
};

TEST_F(CompositeEnemy, InitialisationGivesEachRoleItsStateAndAnimation) {
  struct Case {
    uint8_t subtype;
    uint16_t x;  // the player stands at $0200
    uint8_t state, oam_attr, frame_timer;
  } cases[] = {
      {0, 0x0200, 2, 0x37, 0x11},  // bursting part: animation 1
      {1, 0x0200, 4, 0x37, 0x77},  // firing part: no animation yet
      {2, 0x01FF, 6, 0x7F, 0x16},  // aimed shot left of the player: bit 6, bit 3, animation 6
      {2, 0x0200, 6, 0x3F, 0x16},  // at the player: bit 6 clear
      {0xFF, 0x0300, 6, 0x3F, 0x16},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << int(c.subtype) << " at " << c.x);
    place_new(c.subtype, c.x);
    set_object(kObject, kOamAttr, 0x40);  // overwritten, whatever it held
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(obj(kState), c.state);
    EXPECT_EQ(obj(kOamAttr), c.oam_attr);
    EXPECT_EQ(obj(kFrameTimer), c.frame_timer);
    EXPECT_EQ(obj(kHitPoints), 1);
    EXPECT_EQ(obj(kAnimSet) & 0x7F, 0x54);
    EXPECT_EQ(obj(kDrawMode), 6);
    EXPECT_EQ(obj(kTileBase), 0x44);
    EXPECT_EQ(obj(kDamageClass), 0);
    EXPECT_EQ(obj(0x18), 0);
    EXPECT_EQ(obj16(kSubstate), 0);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

TEST_F(CompositeEnemy, AimedShotTakesItsSpeedsFromTheDirectionsEntry) {
  for (const uint8_t d : {uint8_t(0), uint8_t(9), uint8_t(31)}) {
    SetUp();
    every_direction_is(d);
    place_new(2);
    set_object16(kObject, kProbeX, 0x3344);
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(obj16(kXSpeed), 0x1000 + d) << "offset " << 4 * d;
    EXPECT_EQ(obj16(kYSpeed), 0x2000 + d) << "offset " << 4 * d + 2;
    EXPECT_EQ(obj16(kProbeX), 0);
  }
}

TEST_F(CompositeEnemy, OutsideStatesGoToTheInterpreterThroughTheLiveTableWord) {
  // State 5 reads the high byte of entry 2 and the low byte of entry 3:
  // $E9 and $1E, the word $1EE9.
  place_marker(0xC21EE9);
  place(5, 0, 0);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(ram(kMarker), 0x5A);
  EXPECT_EQ(g_cpu.S, kEntryS);
}

// A yield inside a callee unwinds every level: a call level hands on one
// less, the type handler's state jump passes its target's result unchanged.
TEST_F(CompositeEnemy, YieldInACalleeUnwindsThroughCallsAndTheStateJump) {
  struct Case {
    uint8_t state, substate;
    uint32_t callee, result;
  } cases[] = {
      {0, 0, 0xC01E8F, kLleYieldUnwind - 1},  // jump to $E8BE, JSL of the animation start
      {2, 0, 0xC01E6D, kLleYieldUnwind - 2},  // jump to $E929, its substate call, JSL of the tick
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.state));
    bool found = false;
    for (uint64_t deadline = 1000; deadline < 3000 && !found; deadline += 32) {  // finer than any block
      SetUp();
      place_new(0);
      set_object(kObject, kState, c.state);
      set_object(kObject, kSubstate, c.substate);
      place_parent(0x0200, 0x0100, 0);
      g_cpu.master_clock = 1000;
      arm_deadline(deadline);
      const uint32_t result = pass();
      if (g_interp_bridge_lle.lle_unwind_pc24 != c.callee) continue;
      found = true;
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(g_recomp_stack_top, 0);
    }
    EXPECT_TRUE(found);
  }
}

// The shot's initialisation: $0167's carry goes into $0000, whose result
// picks the speeds; every block boundary resumes alike in the interpreter.
TEST_F(CompositeEnemy, InitialisationResumesAtEveryBlock) {
  for (int i = 0; i < 64; ++i) cart.poke(kDirectionLookup + i, {uint8_t(i & 31)});
  for (const uint8_t subtype : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
    SCOPED_TRACE(int(subtype));
    const std::set<uint32_t> yielded = expect_equivalence(bank_C2_E8BE_M1X1, [subtype] {
      g_ram[kSpriteSetAttr] = 0x01;
      place_new(subtype, 0x0100);
      set_object16(kPlayerX, 0, 0x0180);
      set_object16(kPlayerY, 0, 0x0120);
    });
    EXPECT_TRUE(yielded.count(subtype == 2 ? 0xC2E903 : 0xC2E8BE)) << testing::PrintToString(yielded);
  }
}

class DebrisPiece : public CompositeFixture {
 protected:
  static uint32_t spawn() {
    set_widths(1, 1);
    g_cpu.D = kObject;
    cpu_op_set_carry(&g_cpu, 0);  // as every caller leaves it
    return call_near(bank_C2_EC81_M1X1, 0xC2);
  }
  static void place_part() {
    place(4, 8, 1, 0x0234, 0x0156);
    set_object(kObject, kOamAttr, 0xC5);
    set_object(kObject, kDebrisSubtype, 0x13);
  }
};

TEST_F(DebrisPiece, PieceTakesThePartsFieldsAndTwoRandomSpeeds) {
  struct Case {
    uint16_t record, spilled;  // where the high byte of the zero word lands
    uint16_t seed;
  } cases[] = {
      {0x1660, 0x1680, 0x1234},  // the last small record: mini_object_pool's first byte
      {0x10A0, 0x10C0, 0x8001},
      {0x1080, 0x10A0, 0xFFFF},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << std::hex << c.record);
    place_part();
    fill_small_pool_but({c.record});
    g_ram[c.spilled] = 0x77;
    set_object16(kRandomSeed, 0, c.seed);
    EXPECT_EQ(spawn(), 0u);
    EXPECT_EQ(obj(field::kInUse, c.record), 1);
    EXPECT_EQ(obj(field::kType, c.record), 0x1A);
    EXPECT_EQ(obj(kSubtype, c.record), 0x13);
    EXPECT_EQ(obj(kOamAttr, c.record), 0xC5);
    EXPECT_EQ(obj(0x1E, c.record), 0x40);
    EXPECT_EQ(obj16(kX, c.record), 0x0234);
    EXPECT_EQ(obj16(kY, c.record), 0x0156);
    EXPECT_EQ(obj(0x1F, c.record), 0);
    EXPECT_EQ(ram(c.spilled), 0) << "the zero word spills into the next record";
    // Two draws; the carry of the subtraction goes into the addition.
    const uint16_t first = random_word(c.seed);
    const uint16_t second = random_word(guest_code::random_seed_after(c.seed));
    const int x_speed = (first & 0x3FF) - 0x201;
    EXPECT_EQ(obj16(kXSpeed, c.record), uint16_t(x_speed));
    EXPECT_EQ(obj16(kYSpeed, c.record), (second & 0x3FF) + 0x100 + (x_speed >= 0));
    EXPECT_EQ(word_at(kRandomSeed), guest_code::random_seed_after(guest_code::random_seed_after(c.seed)));
    EXPECT_EQ(g_cpu.x, 1);
    EXPECT_EQ(g_cpu.m, 1);
  }
}

TEST_F(DebrisPiece, FullPoolChangesNothingNotEvenTheSeed) {
  place_part();
  fill_small_pool_but({});
  set_object16(kRandomSeed, 0, 0x4321);
  const std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(spawn(), 0u);
  expect_ram_changes(before, {});
  EXPECT_EQ(g_cpu.x, 1);
}

}  // namespace

namespace {

TEST_F(CompositeFixture, OurGuestCodeHoldsEverySiteTheRoutinesRelyOn) {
  expect_sites_hold({0xC2E8B1, 0xC2E8BE, 0xC2E929, 0xC2E937, 0xC2E961, 0xC2E98F, 0xC2E9EA, 0xC2E9EF, 0xC2EA28,
                     0xC2EA43, 0xC2EA5E, 0xC2EAA4, 0xC2EACB, 0xC2EB1E, 0xC2EB44, 0xC2EB67, 0xC2EBB7, 0xC2EBD5,
                     0xC2EBF4, 0xC2EC43, 0xC2EC58, 0xC2EC81});
}

}  // namespace
