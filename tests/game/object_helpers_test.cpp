/*
 * Tests the bank $C2 object helpers natively against a player record: a direction index from a
 * 64-entry table, facing and knockback by side, distance and camera-range tests reported in carry,
 * a falling step against background tiles, and forwarders that run other routines. ObjectHelpers
 * loads a cart with the helpers and a known direction table, and its place() points D at the
 * object record so the helpers read their own fields by direct page. FallingStep builds on the
 * background kit plus helpers and movers. Loops call SetUp per case to start fresh.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "game/foe_kit.h"
#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_stack.h"
#include "support/background_kit.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// D is set to this address, so offsets such as kOamAttr reach this record by direct page.
constexpr uint16_t kObject = pool::kMain;
constexpr uint8_t kAnimPtr = 0x10, kOamAttr = 0x14, kYSpeed = 0x1C;
// Absolute addresses: kKnockback receives the side written by $0235, and the camera words are what
// the range tests measure the object against.
constexpr uint16_t kKnockback = 0x0C4B, kCameraX = 0x1EB5, kCameraY = 0x1EB8;
constexpr uint16_t kPickupFrames = 0x9000;  // each animation of the pickup's set 6 a first frame of its own

// The direction table at $C0:82D2 holds $80 + its index.
GameCart helpers_cart() {
  GameCart cart;
  guest_code::object_helpers(cart);
  // Entry i holds $80 + i, so the accumulator a direction call returns reveals the index it looked
  // up, which the check A = $80 + X relies on.
  std::vector<uint8_t> table(64);
  for (int i = 0; i < 64; ++i) table[i] = uint8_t(0x80 + i);
  cart.poke(0xC082D2, table);
  return cart;
}

// With the forwarders' targets, the player bank's sprite objects and the
// pickup actor with its animation set, and the services those call.
GameCart forwarders_cart() {
  GameCart cart = helpers_cart();
  guest_code::sprite_objects(cart);
  foe_kit::one_frame_animations(cart, 0x06, 0x00, 5, kPickupFrames);
  guest_code::palette_loader(cart);
  guest_code::transfer_queue(cart);
  guest_code::pickup_actor(cart);
  guest_code::off_screen_test(cart);
  guest_code::solid_objects(cart);
  guest_code::sound_queue(cart);
  guest_code::object_deletions(cart);
  guest_code::animation(cart);
  guest_code::visibility(cart);
  return cart;
}

class ObjectHelpers : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(helpers_cart());
  }
  // Writes both the object's and the player's positions; the player record sits at pool::kPlayer,
  // apart from the record D points at.
  static void place(uint16_t x, uint16_t y, uint16_t player_x, uint16_t player_y) {
    set_widths(1, 1);
    g_cpu.D = kObject;
    set_object16(kObject, field::kX, x);
    set_object16(kObject, field::kY, y);
    set_object16(pool::kPlayer, field::kX, player_x);
    set_object16(pool::kPlayer, field::kY, player_y);
  }
};

TEST_F(ObjectHelpers, DirectionToThePlayer) {
  // The cases follow one rule: 32 if the player is left, 16 if below (larger y), 8 if the
  // horizontal distance is the larger, plus the smallest k with larger × (2k + 1) ≥ 8 × smaller.
  // Below-left with distances 100 and 50: 400 first needs 5 × 100, so k = 2 and the index is 58;
  // equal distances give 9 ≥ 8, so k = 4.
  struct Case {
    const char *what;
    uint16_t player_x, player_y;
    uint8_t index;
  } cases[] = {
      {"on the object", 500, 500, 0},
      {"straight above", 500, 400, 0},
      {"straight below", 500, 600, 16},
      {"straight left", 400, 500, 40},
      {"straight right", 600, 500, 8},
      {"equal distances: k = 4", 600, 400, 4},
      {"b = 100, a = 10: 100 x 1 >= 80", 510, 400, 0},
      {"b = 100, a = 20: k = 1 (300 >= 160)", 520, 400, 1},
      {"b = 100, a = 40: k = 2 (500 >= 320)", 540, 400, 2},
      {"b = 100, a = 70: k = 3 (700 >= 560)", 570, 400, 3},
      {"below and left, horizontal larger", 400, 550, 32 + 16 + 8 + 2},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(500, 500, c.player_x, c.player_y);
    cpu_op_set_carry(&g_cpu, 0);
    const uint8_t p = g_cpu.P;
    EXPECT_EQ(call_near(bank_C2_0000_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_cpu.X, c.index);
    EXPECT_EQ(g_cpu.A & 0xFF, 0x80 + c.index);
    EXPECT_EQ(g_cpu.P, p) << "the caller's flags";
    EXPECT_EQ(g_cpu.D, kObject);
    // The helper leaves the object's coordinate 500 at $0000 and the player's x at $0004, outside
    // the record D points at.
    EXPECT_EQ(word_at(0x0000), 500);
    EXPECT_EQ(word_at(0x0004), c.player_x);
  }
}

TEST_F(ObjectHelpers, FacingKnockbackAndDistances) {
  // Face the player: bit 6 set only when the object lies left of the player.
  for (const uint16_t player_x : {uint16_t(501), uint16_t(500), uint16_t(499)}) {
    SetUp();
    // Player x 501, 500 and 499 put the object left of, on and right of the player; equal x counts
    // as not left, clearing bit 6 and setting carry.
    place(500, 0, player_x, 0);
    set_object(kObject, kOamAttr, 0x40);
    EXPECT_EQ(call_near(bank_C2_0167_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kObject + kOamAttr], player_x > 500 ? 0x40 : 0x00);
    EXPECT_EQ(g_cpu.c, player_x <= 500);
    EXPECT_EQ(g_cpu.z, 0) << "bit 6 was set";
    SetUp();
    place(500, 0, player_x, 0);
    // Knockback is the opposite side test: $40 unless the player is right of the object.
    EXPECT_EQ(call_near(bank_C2_0235_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kKnockback], player_x > 500 ? 0 : 0x40);
    EXPECT_EQ(g_cpu.x, 1);
  }
  // X holds the horizontal limit and Y the vertical; carry set means within the limit, inclusive.
  // $018D tests both and skips writing $0002 after a failed horizontal test, while $01B8 and $01CF
  // test one axis each. A distance is the larger coordinate minus the smaller, compared unsigned,
  // so $0010 and $FFF0 lie $FFE0 apart, not $20.
  struct Case {
    const char *what;
    RecompFunc routine;
    uint16_t x, y, player_x, player_y;
    uint8_t limit_x, limit_y;
    bool pass;
    uint16_t horizontal, vertical;  // $0000 and $0002 after ($EEEE: not written)
  } cases[] = {
      {"both within, inclusive", bank_C2_018D_M1X1, 100, 100, 110, 90, 10, 10, true, 10, 10},
      {"limit 0, distance 0", bank_C2_018D_M1X1, 100, 100, 100, 100, 0, 0, true, 0, 0},
      {"limit 0, distance 1", bank_C2_018D_M1X1, 100, 100, 101, 100, 0, 0, false, 1, 0xEEEE},
      {"vertical fails", bank_C2_018D_M1X1, 100, 100, 100, 111, 10, 10, false, 0, 11},
      {"modular: $0010 against $FFF0", bank_C2_01B8_M1X1, 0x0010, 0, 0xFFF0, 0, 0x20, 0, false, 0xFFE0, 0xEEEE},
      {"horizontal only", bank_C2_01B8_M1X1, 100, 0, 90, 500, 10, 0, true, 10, 0xEEEE},
      {"vertical only", bank_C2_01CF_M1X1, 0, 100, 500, 91, 0, 9, true, 0xEEEE, 9},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(c.x, c.y, c.player_x, c.player_y);
    // Both words start at $EEEE so an unwritten result shows.
    set_object16(0, 0x00, 0xEEEE);
    set_object16(0, 0x02, 0xEEEE);
    g_cpu.X = c.limit_x;
    g_cpu.Y = c.limit_y;
    EXPECT_EQ(call_near(c.routine, 0xC2), 0u);
    EXPECT_EQ(g_cpu.c, c.pass);
    EXPECT_EQ(word_at(0x00), c.horizontal);
    EXPECT_EQ(word_at(0x02), c.vertical);
    EXPECT_EQ(g_cpu.X, c.limit_x);
    // All three routines return with m and x at 1.
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
  }
}

TEST_F(ObjectHelpers, CameraRanges) {
  // With the camera at ($1000, $0800) and the object at camera plus offset, $01E6 passes
  // horizontal offsets from -256 and vertical ones up to 511, setting carry when out. $0207, with
  // margin m in A, passes -m to 255 + m, leaving m at $0000 and the span 2m + 256 at $0002; m = 32
  // gives -32 to 287 and span 320.
  struct Case {
    const char *what;
    int margin;  // -1: the fixed test
    int16_t offset_x, offset_y;
    bool out;
  } cases[] = {
      {"-256 in", -1, -256, 0, false},       {"511 in", -1, 511, 511, false},
      {"-257 out", -1, -257, 0, true},       {"512 out", -1, 0, 512, true},
      {"margin 0: 0 in", 0, 0, 255, false},  {"margin 0: -1 out", 0, -1, 0, true},
      {"margin 0: 256 out", 0, 0, 256, true}, {"margin 32: -32 in", 32, -32, 287, false},
      {"margin 32: 288 out", 32, 288, 0, true}, {"margin $FF: -255 and 510 in", 0xFF, -255, 510, false},
      {"margin $FF: 511 out", 0xFF, 0, 511, true},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(uint16_t(0x1000 + c.offset_x), uint16_t(0x0800 + c.offset_y), 0, 0);
    set_object16(0, uint8_t(kCameraX), 0);
    g_ram[kCameraX] = 0x00;
    g_ram[kCameraX + 1] = 0x10;
    g_ram[kCameraY] = 0x00;
    g_ram[kCameraY + 1] = 0x08;
    g_cpu.A = uint16_t(c.margin & 0xFF);
    if (c.margin < 0) {
      EXPECT_EQ(call_near(bank_C2_01E6_M1X1, 0xC2), 0u);
    } else {
      EXPECT_EQ(call_near(bank_C2_0207_M1X1, 0xC2), 0u);
      EXPECT_EQ(word_at(0x00), c.margin);
      EXPECT_EQ(word_at(0x02), 2 * c.margin + 0x100) << "written also when the horizontal test fails";
    }
    EXPECT_EQ(g_cpu.c, c.out);
    EXPECT_EQ(g_cpu.m, 1);
  }
  // The long form gives the same and returns by RTL.
  SetUp();
  // 257 pixels left of the camera is out, as in the fixed test's case.
  place(0x1000 - 257, 0x0800, 0, 0);
  g_ram[kCameraX + 1] = 0x10;
  g_ram[kCameraY + 1] = 0x08;
  EXPECT_EQ(call_long(bank_C2_02C2_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_cpu.c, 1);
  EXPECT_EQ(g_cpu.S, kEntryS);
}

// The falling step over the background kit with the movers: its shape
// record at $80:9000 (centre (2, -8), half size 6 x 8), no gravity.
class FallingStep : public BackgroundFixture {
 protected:
  void SetUp() override {
    cart.poke(0xC09000, {0x02, 0xF8, 0x06, 0x08, 0x03});
    // Attribute $01 answers as a floor with a vertical snap, $02 as a wall with a horizontal snap
    // and $05 as a ceiling that records: the values the tests place.
    background::set_response(cart, background::kFloorTable, 0x01, background::kVerticalSnap);
    background::set_response(cart, background::kWallTable, 0x02, background::kHorizontalSnap);
    background::set_response(cart, background::kCeilingTable, 0x05, background::kRecorder);
    guest_code::object_helpers(cart);
    guest_code::movers(cart);
    BackgroundFixture::SetUp();
  }
  // prev_y is set equal to y, prev_x comes from the caller, the shape pointer names the record
  // poked at $9000 and the object starts airborne.
  static void place(uint16_t x, uint16_t prev_x, uint16_t x_speed, uint16_t y, uint16_t y_speed) {
    set_widths(1, 1);
    g_cpu.D = background::kBase;
    set_object16(background::kBase, field::kX, x);
    set_object16(background::kBase, background::kPrevX, prev_x);
    set_object16(background::kBase, background::kXSpeed, x_speed);
    set_object16(background::kBase, field::kY, y);
    set_object16(background::kBase, background::kPrevY, y);
    set_object16(background::kBase, background::kYSpeed, y_speed);
    set_object16(background::kBase, background::kShape, 0x9000);
    set_object(background::kBase, background::kAirborne, 1);
  }
};

TEST_F(FallingStep, CapsTheFallSpeedAndStopsOnContacts) {
  // Fall speed is capped at $FA00, -6 pixels a frame in 8.8: $F9FF and $8000 are raised to it,
  // while $FA00, $FFFF, zero and the positive (upward) $7FFF pass unchanged.
  struct Case {
    uint16_t y_speed, after;
  } cases[] = {{0xF9FF, 0xFA00}, {0x8000, 0xFA00}, {0xFA00, 0xFA00}, {0xFFFF, 0xFFFF}, {0x0000, 0x0000}, {0x7FFF, 0x7FFF}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.y_speed);
    place(0x4000, 0x4000, 0, 0x4000, c.y_speed);
    EXPECT_EQ(call_near(bank_C2_0136_M1X1, 0xC2), 0u);
    EXPECT_EQ(word_at(background::kBase + background::kYSpeed), c.after);
    EXPECT_EQ(g_cpu.z, 1) << "no floor";
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
  // A floor alone: no speed changes, Z clear.
  SetUp();
  place_tile(0x020A, 0x0302, 1, 0x0100, 0x01);
  write_map();
  place(0x0208, 0x0208, 0x0003, 0x02FE, 0);
  set_object(background::kBase, background::kAirborne, 0);
  EXPECT_EQ(call_near(bank_C2_0136_M1X1, 0xC2), 0u);
  // The floor sets contact bit $02; a ceiling sets $01 and a wall $04.
  EXPECT_EQ(g_ram[background::kBase + background::kContactFlags], 0x02);
  EXPECT_EQ(g_cpu.z, 0);
  EXPECT_EQ(word_at(background::kBase + background::kXSpeed), 0x0003);
  // Moving up into a ceiling: y_speed stops, x_speed stays.
  SetUp();
  place_tile(0x0200, 0x02F0, 1, 0x0101, 0x05);
  write_map();
  place(0x0206, 0x0206, 0x0002, 0x0301, 0x0100);
  EXPECT_EQ(call_near(bank_C2_0136_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[background::kBase + background::kContactFlags], 0x01);
  EXPECT_EQ(word_at(background::kBase + background::kXSpeed), 0x0002);
  EXPECT_EQ(word_at(background::kBase + background::kYSpeed), 0);
}

TEST_F(FallingStep, ACeilingStopsTheRiseAndAWallTheSidewaysMotionBothBytesOfEach) {
  // Speeds of 1.5 pixels a frame from a half-pixel fraction: the move lands on
  // whole pixels, and both bytes of every speed are non-zero.
  struct Tile {
    uint16_t mx, my;
    uint8_t attribute;  // 2 a wall, 5 a ceiling
  };
  struct Case {
    const char *what;
    std::vector<Tile> tiles;
    uint16_t x, prev_x, x_speed, y, y_speed;
    uint8_t contact;
    uint16_t x_speed_after, y_speed_after;
  } cases[] = {
      {"rising into a ceiling", {{0x0200, 0x02F0, 0x05}}, 0x0206, 0x0206, 0x0180, 0x0301, 0x0180, 0x01, 0x0180, 0},
      {"moving left into a wall", {{0x0204, 0x02F7, 0x02}}, 0x0209, 0x020A, 0xFE80, 0x02FE, 0xFF80, 0x04, 0, 0xFF80},
      {"a wall, then the ceiling above the snapped position", {{0x0204, 0x02F7, 0x02}, {0x021C, 0x02F0, 0x05}},
       0x0209, 0x020A, 0xFE80, 0x0301, 0x0180, 0x05, 0, 0},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    uint16_t word = 0x0101;
    // Each tile gets its own tile word, counting up from $0101.
    for (const Tile &t : c.tiles) place_tile(t.mx, t.my, 1, word++, t.attribute);
    write_map();
    place(c.x, c.prev_x, c.x_speed, c.y, c.y_speed);
    set_object(background::kBase, field::kXFrac, 0x80);
    set_object(background::kBase, field::kYFrac, 0x80);
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    EXPECT_EQ(call_near(bank_C2_0136_M1X1, 0xC2), 0u);
    // Contacts combine, wall $04 with ceiling $01 giving $05, and each contact clears both bytes
    // of its own axis's speed while leaving the other axis's.
    EXPECT_EQ(g_ram[background::kBase + background::kContactFlags], c.contact);
    EXPECT_EQ(word_at(background::kBase + background::kXSpeed), c.x_speed_after);
    EXPECT_EQ(word_at(background::kBase + background::kYSpeed), c.y_speed_after);
    EXPECT_EQ(g_cpu.z, 1) << "no floor";
  }
}

TEST_F(ObjectHelpers, ForwardersRunTheirTargets) {
  // The uploading sprite object runs natively: its initialisation in a fresh record.
  load(forwarders_cart());
  place(0, 0, 0, 0);
  EXPECT_EQ(call_near(bank_C2_03DC_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[g_cpu.D + 0x01], 1);
  EXPECT_EQ(g_ram[g_cpu.D + 0x12] & 0x7F, 0x65);
  EXPECT_EQ(g_cpu.PB, 0xC2);
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(g_recomp_stack_top, 0);
  // So does the pickup actor: initialised, away from the player, drawn.
  SetUp();
  // SetUp reloads the helpers cart, so the forwarders cart is loaded again on top.
  load(forwarders_cart());
  place(0x0040, 0x0040, 0x0200, 0x0040);
  EXPECT_EQ(call_near(bank_C2_0431_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kObject + field::kState], 1);
  EXPECT_EQ(word_at(kObject + kAnimPtr), foe_kit::own_frame(kPickupFrames, 0x0B)) << "its animation $0B started";
  EXPECT_EQ(g_ram[kObject + field::kVisible], 0x81);
  EXPECT_EQ(g_cpu.PB, 0xC2);
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(g_recomp_stack_top, 0);
  // A translated target meeting the deadline: the forwarder hands one level less.
  SetUp();
  place(0, 0, 0, 0);
  g_cpu.master_clock = 0;
  arm_deadline(10);  // past the forwarder's entry block, reached at the target's entry
  EXPECT_EQ(call_near(bank_C2_0431_M1X1, 0xC2), kLleYieldUnwind - 1);
  // The resume address lies in the target's bank, not at the forwarder, so the interpreter
  // continues inside the target.
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, 0xC758BDu);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(ObjectHelpers, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = helpers_cart();
  // Player x 400, 540 and 600 with y 450 take the helper to the left, to a vertical-dominant
  // right, and to a horizontal-dominant right; each yields only at its one block, $C20000.
  for (const uint16_t player_x : {uint16_t(400), uint16_t(540), uint16_t(600)}) {
    SetUp();
    EXPECT_EQ(expect_block_equivalence(cart, bank_C2_0000_M1X1, 0xC2, [player_x] { place(500, 500, player_x, 450); },
                                       GuestCall::kNear),
              std::set<uint32_t>{0xC20000});
  }
  const RecompFunc others[] = {bank_C2_0167_M1X1, bank_C2_018D_M1X1, bank_C2_01B8_M1X1, bank_C2_01CF_M1X1,
                               bank_C2_01E6_M1X1, bank_C2_0207_M1X1, bank_C2_0235_M1X1};
  for (const RecompFunc routine : others) {
    SetUp();
    // The returned yield sets are discarded here; only the equivalence checked inside
    // expect_block_equivalence applies.
    expect_block_equivalence(cart, routine, 0xC2, [] {
      place(500, 500, 540, 450);
      g_cpu.X = 100;
      g_cpu.Y = 100;
      g_cpu.A = 0x20;
    }, GuestCall::kNear);
  }
}

TEST_F(ObjectHelpers, OurGuestCodeHoldsTheirCallSites) {
  expect_sites_hold({0xC20136, 0xC202C2, 0xC203DC, 0xC203E6, 0xC20431});
}

}  // namespace
