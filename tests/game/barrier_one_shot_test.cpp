/*
 * Tests two object kinds run as near calls in bank $C1. The first is a barrier that takes the list
 * of objects whose type equals its subtype and sets back to its own X any of them that moved right
 * to 1-31 pixels past it; it deletes itself once out of the camera's range. The second is a
 * one-shot effect that starts an animation of set 6 at the player's priority and is deleted at its
 * end frame. The fixture builds one cart with the kit's services, the list, helper and random
 * routines, both kinds' code and one-frame animations. The tests compare RAM byte by byte and
 * check resumption at each block.
 */
#include <gtest/gtest.h>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"

namespace {

// Three main-pool records $50 apart: the barrier, the object under test, and a second object of
// the guarded type.
constexpr uint16_t kBarrier = pool::kMain, kObject = pool::kMain + 0x50, kOther = pool::kMain + 0xA0;
constexpr uint16_t kFrames = 0x9800, kCameraX = 0x1EB5;  // each animation of set 6 a first frame of its own
// kType is both the barrier's subtype and the guarded objects' type. kPrevX holds an object's X
// from the previous frame, so X minus kPrevX is its movement.
constexpr uint8_t kType = 0x21, kPrevX = 0x23, kAnimPtr = 0x10, kOamAttr = 0x14;

// Our guest code of the barrier, $C1:58D0-$C1:5914.
void barrier_code(GameCart &cart) {
  cart.poke(0xC158D0, {0x22, 0xC2, 0x02, 0xC2, 0xB0, 0x3A, 0xA5, 0x0B, 0x22, 0x5E, 0x00, 0xC1, 0x8A, 0xF0, 0x30,
                       0xC2, 0x30, 0xCA, 0xCA, 0xBF, 0x00, 0x80, 0x7F, 0xA8, 0xB9, 0x05, 0x00, 0x38, 0xE5, 0x05,
                       0xF0, 0x16, 0x90, 0x14, 0xC9, 0x20, 0x00, 0xB0, 0x0F, 0xB9, 0x05, 0x00, 0xD9, 0x23, 0x00,
                       0xF0, 0x07, 0x90, 0x05, 0xA5, 0x05, 0x99, 0x05, 0x00, 0x8A, 0xF0, 0x04, 0xCA, 0xCA, 0x80,
                       0xD6, 0xE2, 0x30, 0x60, 0x22, 0x3F, 0x08, 0xC1, 0x60});
}

// Our guest code of the one-shot effect, $C1:6909-$C1:6962. Its
// initialisation's steps take fewer bytes than the span between the random
// draw and the animation start at $6948: a BRA leads over the rest.
void one_shot_code(GameCart &cart) {
  cart.poke(0xC16909, {0xA5, 0x01, 0xD0, 0x44, 0x22, 0xD3, 0x01, 0xC1, 0x80, 0x18});
  cart.poke(0xC1692B, {0xE6, 0x01, 0xA9, 0x02, 0x85, 0x0F, 0xA9, 0x06, 0x85, 0x12, 0xAD, 0x14, 0x0C, 0x29, 0x30,
                       0x09, 0x02, 0x85, 0x14, 0x64, 0x15, 0xA9, 0x00, 0xA6, 0x0B, 0xD0, 0x02, 0xA9, 0x04,
                       // $6948
                       0x22, 0x8F, 0x1E, 0xC0, 0x22, 0x0A, 0x1F, 0xC0, 0x60,
                       // $6951
                       0x22, 0x6D, 0x1E, 0xC0, 0xA5, 0x17, 0x30, 0x05, 0x22, 0x0A, 0x1F, 0xC0, 0x60, 0x22, 0x4E,
                       0x08, 0xC1, 0x60});
}

class EffectKinds : public GameFixture {
 protected:
  // Kept as a member because the equivalence test hands it to the interpreter; each SetUp pokes
  // the same bytes into it again, so repeated calls leave it unchanged.
  GameCart cart;  // the kinds' guest code and the services they call

  void SetUp() override {
    GameFixture::SetUp();
    foe_kit::place_services(cart);
    guest_code::same_type_lists(cart);
    guest_code::object_helpers(cart);
    guest_code::random_generator(cart);
    barrier_code(cart);
    one_shot_code(cart);
    foe_kit::one_frame_animations(cart, 0x06, 0x80, 1, kFrames);
    load(cart);
  }
  static void place_barrier() {
    set_widths(1, 1);
    g_cpu.D = kBarrier;
    set_object(kBarrier, field::kInUse, 1);
    set_object(kBarrier, field::kType, 0x30);
    set_object(kBarrier, field::kSubtype, kType);
    set_object16(kBarrier, field::kX, 0x0200);
    set_object16(kBarrier, field::kLink, 0x0005);
    // At camera X $0100 the barrier's X of $0200 counts as in range; the deletion test moves the
    // camera to 0.
    set_object16(kCameraX, 0, 0x0100);  // the barrier lies in the camera's range
  }
  static void place_object(uint16_t record, uint8_t type, uint16_t x, uint16_t prev_x) {
    set_object(record, field::kInUse, 1);
    set_object(record, field::kType, type);
    set_object16(record, field::kX, x);
    set_object16(record, kPrevX, prev_x);
  }
};

// Offsets 1 and $1F with a rightward move are put back. Offset $20, offset 0, offset -1, no move,
// a leftward move and another type are not. The X fraction stays $77 because only the X word is
// stored.
TEST_F(EffectKinds, BarrierPutsBackOnlyItsTypeMovingRightIntoItsBand) {
  struct Case {
    const char *what;
    uint8_t type;
    int16_t offset, moved;
    bool put_back;
  } cases[] = {
      {"+1 moving right", kType, 1, 1, true},       {"+$1F moving right", kType, 0x1F, 4, true},
      {"+$20 passes", kType, 0x20, 4, false},       {"on its X", kType, 0, 1, false},
      {"left of it", kType, -1, 1, false},          {"at rest in the band", kType, 4, 0, false},
      {"moving left in the band", kType, 4, -1, false}, {"another type", kType + 1, 4, 1, false},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place_barrier();
    const uint16_t x = uint16_t(0x0200 + c.offset);
    place_object(kObject, c.type, x, uint16_t(x - c.moved));
    // kOther at $0210 moved right by 1, so it is put back in every case.
    place_object(kOther, kType, 0x0210, 0x020F);  // listed first, scanned last
    set_object(kObject, field::kXFrac, 0x77);
    // Their other position bytes around X non-zero: a store of the wrong
    // width or place shows.
    for (const uint16_t record : {kObject, kOther}) {
      set_object(record, field::kYFrac, 0x55);
      set_object16(record, field::kY, 0x0166);
    }
    // A store made at 16 bits would carry $A5 into a high byte and show in the comparison.
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(call_near(bank_C1_58D0_M1X1, 0xC1), 0u);
    EXPECT_EQ(word_at(kObject + field::kX), c.put_back ? 0x0200 : x);
    EXPECT_EQ(g_ram[kObject + field::kXFrac], 0x77);
    EXPECT_EQ(word_at(kOther + field::kX), 0x0200);
    EXPECT_EQ(word_at(kBarrier + field::kX), 0x0200);
    EXPECT_TRUE(g_cpu.m && g_cpu.x);
    EXPECT_EQ(g_cpu.S, kEntryS);
    for (uint32_t at = 0; at < 4; ++at) before[at] = g_ram[at];  // the list walk's scratch
    // The type's list ($7F:8000, records in pool order), then the X words put back.
    std::vector<RamChange> changes;
    // g_ram begins at $7E:0000, so $7F:8000 is offset $18000; each listed record adds its low byte
    // and then its high byte.
    uint32_t list = 0x18000;
    for (const uint16_t record : {kObject, kOther}) {
      if (g_ram[record + field::kType] != kType) continue;
      changes.push_back({list++, uint8_t(record)});
      changes.push_back({list++, uint8_t(record >> 8)});
    }
    // Putting $0210 back to $0200 changes only its low byte, and every offset in the band keeps
    // the high byte $02, so one changed byte per object appears.
    changes.push_back({kOther + field::kX, 0x00});
    if (c.put_back) changes.push_back({kObject + field::kX, 0x00});
    expect_ram_changes(before, changes);
  }
}

// With no other object the barrier still returns in 8-bit widths. Then, out of range, it is
// deleted and the placement byte that its link 5 selects is cleared.
TEST_F(EffectKinds, BarrierAloneKeepsTheWidthsAndLeavesTheRangeByDeletion) {
  place_barrier();
  EXPECT_EQ(call_near(bank_C1_58D0_M1X1, 0xC1), 0u);
  EXPECT_TRUE(g_cpu.m && g_cpu.x);
  EXPECT_EQ(word_at(kBarrier + field::kInUse), 1);

  set_object16(kCameraX, 0, 0x0000);  // $0200 is 512 pixels right of the camera
  g_ram[0x1F500 + 5] = 0x42;  // its placement record in bank $7E
  EXPECT_EQ(call_near(bank_C1_58D0_M1X1, 0xC1), 0u);
  EXPECT_EQ(word_at(kBarrier + field::kInUse), 0);
  EXPECT_EQ(g_ram[0xF500 + 5], 0);
}

// Subtype 0 starts the own frame of animation 4, and subtype 3 that of animation 0; with $0C14 at
// $FF the attribute comes out $32. The second call finds the one-frame animation over and deletes
// the record, and clearing the visible byte beforehand shows that it is not redrawn.
TEST_F(EffectKinds, OneShotPlaysOnceAtThePlayersPriority) {
  for (const uint8_t subtype : {0, 3}) {
    SetUp();
    set_widths(1, 1);
    g_cpu.D = pool::kSmall;
    set_object(pool::kSmall, field::kInUse, 1);
    set_object(pool::kSmall, field::kSubtype, subtype);
    set_object16(pool::kSmall, field::kX, 0x0080);
    set_object16(pool::kSmall, field::kY, 0x0080);
    g_ram[0x0C14] = 0xFF;
    EXPECT_EQ(call_near(bank_C1_6909_M1X1, 0xC1), 0u);
    EXPECT_EQ(g_ram[pool::kSmall + kOamAttr], 0x32);
    EXPECT_EQ(g_ram[pool::kSmall + field::kVisible], 0x81) << "drawn in its first frame";
    EXPECT_EQ(word_at(pool::kSmall + kAnimPtr), foe_kit::own_frame(kFrames, subtype ? 0 : 4));
    g_ram[0x0C14] = 0x00;
    set_widths(1, 1);
    set_object(pool::kSmall, field::kVisible, 0);
    EXPECT_EQ(call_near(bank_C1_6909_M1X1, 0xC1), 0u);
    EXPECT_EQ(g_ram[pool::kSmall + field::kInUse], 0);
    EXPECT_EQ(g_ram[pool::kSmall + field::kVisible], 0) << "not drawn in its end frame";
  }
}

// kObject, 4 pixels past the barrier and moving right, is put back, while kOther, $30 past, is
// passed over, so the scan takes both outcomes.
TEST_F(EffectKinds, BarrierScanYieldsWhereTheGuestWould) {
  const auto prepare = [] {
    place_barrier();
    place_object(kObject, kType, 0x0204, 0x0203);
    place_object(kOther, kType, 0x0230, 0x0220);
  };
  const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C1_58D0_M1X1, 0xC1, prepare, GuestCall::kNear);
  for (const uint32_t block : {0xC158D0, 0xC158D4, 0xC158DC, 0xC158E3, 0xC1590F})
    EXPECT_TRUE(at.count(block)) << std::hex << block;
}

// Both kinds' entries are checked with the kit's call-site check.
TEST_F(EffectKinds, OurGuestCodeHoldsTheirCallSites) { expect_sites_hold({0xC158D0, 0xC16909}); }

}  // namespace
