/*
 * Tests the foe initialiser at $C2:D6CB: subtype 0, subtype 1 and the rest (2 and $FF here) choose
 * three set-ups, and every case clears the substate word, word $21, the shape word, the hit timer
 * and the damage class. place fills those fields with nonzero values so the clearing shows.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "support/enemy_kit.h"

namespace {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kSubtype = 0x0B, kDrawMode = 0x0F, kAnimSet = 0x12,
                  kOamAttr = 0x14, kTileBase = 0x15, kFrameTimer = 0x16, kWord21 = 0x21, kShape = 0x27,
                  kContactFlags = 0x2B, kHitPoints = 0x35, kHitTimer = 0x36, kDamageClass = 0x37;

class FoeInit : public EnemyFixture {
 protected:
  void SetUp() override {
    EnemyFixture::SetUp();
    // Scripts for sets $46 and $47, whose frame timers of 11 and 12 show which animation the
    // initialiser started.
    place_script(0x46, 1, {{11, 0}});
    place_script(0x47, 0, {{12, 0}});
    g_ram[0xFE6B] = 0x61;  // sprite set $6B: tile base
    g_ram[0xFEEB] = 0x04;  // and attribute
    g_ram[0xFE6C] = 0x62;  // sprite set $6C
    g_ram[0xFEEC] = 0xCE;
  }
  static void place(uint8_t subtype) {
    set_object(kObject, kSubtype, subtype);
    set_object(kObject, kState, 9);
    set_object16(kObject, kSubstate, 0x0909);
    set_object(kObject, kFrameTimer, 99);
    set_object(kObject, kContactFlags, 0x55);
    set_object16(kObject, kWord21, 0x1234);
    set_object16(kObject, kShape, 0x5678);
    set_object(kObject, kHitTimer, 4);
    set_object(kObject, kDamageClass, 5);
    set_widths(1, 1);
    // The direct page points at the object, so the routine's field accesses reach its record.
    g_cpu.D = kObject;
  }
};

TEST_F(FoeInit, SubtypeChoosesOneOfThreeSetUps) {
  struct Case {
    uint8_t subtype, state, hit_points, draw_mode, anim_set, oam_attr, tile_base, contact_flags, frame_timer;
  } cases[] = {
      {0x00, 2, 8, 4, 0xC6, 0x34, 0x61, 3, 11},
      {0x01, 4, 1, 6, 0xC7, 0x00, 0x62, 0x55, 12},  // ($CE | $30) + 2 wraps to 0
      {0x02, 6, 1, 6, 0x47, 0xFE, 0x62, 0x55, 99},  // no animation started
      {0xFF, 6, 1, 6, 0x47, 0xFE, 0x62, 0x55, 99},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.subtype));
    place(c.subtype);
    EXPECT_EQ(call_near(bank_C2_D6CB_M1X1, 0xC2), 0u);
    EXPECT_EQ(obj(kState), c.state);
    EXPECT_EQ(obj16(kSubstate), 0);
    EXPECT_EQ(obj(kHitPoints), c.hit_points);
    EXPECT_EQ(obj(kDrawMode), c.draw_mode);
    EXPECT_EQ(obj(kAnimSet), c.anim_set) << "the animation start raises bit 7";
    EXPECT_EQ(obj(kOamAttr), c.oam_attr);
    EXPECT_EQ(obj(kTileBase), c.tile_base);
    EXPECT_EQ(obj(kContactFlags), c.contact_flags);
    EXPECT_EQ(obj(kFrameTimer), c.frame_timer);
    EXPECT_EQ(obj16(kWord21), 0);
    EXPECT_EQ(obj16(kShape), 0);
    EXPECT_EQ(obj(kHitTimer), 0);
    EXPECT_EQ(obj(kDamageClass), 0);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

// Resuming at every block in the interpreter must end the same for subtypes 0, 1 and 2.
TEST_F(FoeInit, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  for (const uint8_t subtype : {0, 1, 2}) {
    expect_handler_equivalence(bank_C2_D6CB_M1X1, [subtype] { place(subtype); });
  }
}

}  // namespace
