/*
 * Checks two bank C2 handlers, run through HazardFixture's run_handler on the kObject record: a
 * shot placed relative to a parent object ($C2:E3F7) and a falling object ($C2:E495). The shot
 * fixture places animation scripts for set 0x3A, and its shot helper fills in the subtype, facing
 * and parent link. The falling helper sets its animation set, a Y speed of 0xF700 and a camera at
 * 0. The tests cover the set-up pass, the camera window, tile probing and hits on the player, and
 * end with block-by-block equivalence and call sites.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/hazard_kit.h"
#include "support/object_attack_kit.h"

namespace {

// Knock-back direction byte written by the hit exchange, and the sound byte written by the falling
// object's set-up.
constexpr uint16_t kKnockbackDir = 0x0C4B, kSoundEntry = 0x0B52;
constexpr uint8_t kDrawMode = 0x0F, kAnimSet = 0x12, kOamAttr = 0x14, kTileBase = 0x15, kFrameTimer = 0x16,
                  kFrameCtrl = 0x17, kXSpeed = 0x1A, kYSpeed = 0x1C, kGravity = 0x1E,
                  kDamageClass = 0x37, kParentSignal = 0x3A;
// The parent record the shot's link points at; each pass reads its byte at kParentSignal.
constexpr uint16_t kParent = 0x1820;

class ParentRelativeShot : public HazardFixture {
 protected:
  void SetUp() override {
    HazardFixture::SetUp();
    // The shot's animations by subtype, told apart by their first frame's length.
    place_script(0x3A, 0x00, {{9, 0}});
    place_script(0x3A, 0x01, {{7, 0}});
    place_script(0x3A, 0x02, {{5, 0}});  // the service's index for $82 as well
  }
  static void shot(uint8_t state, uint8_t subtype, uint8_t facing) {
    place(state, 0, 0x0100, 0x0100);
    set_object(kObject, field::kInUse, 3);
    set_object(kObject, field::kSubtype, subtype);
    set_object(kObject, kOamAttr, facing);
    set_object(kObject, kAnimSet, 0x3A);
    set_object16(kObject, field::kLink, kParent);
    // A camera at (0x0080, 0x0080) keeps the shot at (0x0100, 0x0100) inside its window; moving
    // the camera to 0x1000 puts it outside.
    camera(0x0080, 0x0080);
  }
};

TEST_F(ParentRelativeShot, SubtypeAndFacingPlaceAndAimTheShot) {
  struct Case {
    uint8_t subtype, facing;
    int dx, dy;
    uint16_t x_speed, y_speed;
    uint8_t frame_timer;  // the first frame's length - 1: which animation started
  } cases[] = {
      {0x00, 0x00, 2, -25, 0x0000, 0xFA00, 8},    {0x00, 0x40, -2, -25, 0x0000, 0xFA00, 8},
      {0x01, 0x40, 15, -29, 0x043E, 0xFBC2, 6},   {0x01, 0x00, -15, -29, 0xFBC2, 0xFBC2, 6},
      {0x82, 0x40, 15, -29, 0x0000, 0xFA00, 4},   {0x82, 0x00, -15, -29, 0x0000, 0xFA00, 4},
  };
  // Worked rows: subtype 0 goes to (+2, -25) facing 0 and to (-2, -25) facing 0x40, with Y speed
  // 0xFA00 only. Subtype 1 facing 0x40 goes to (+15, -29) with speeds 0x043E and 0xFBC2. Subtype
  // 0x82 takes subtype 1's offsets and subtype 0's speeds.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "subtype " << int(c.subtype) << " facing " << int(c.facing));
    SetUp();
    shot(0, c.subtype, c.facing);
    // The byte at 0xFE57 is read back below as the shot's tile base, 0x44.
    g_ram[0xFE57] = 0x44;
    g_ram[0xFED7] = 0xF3;
    EXPECT_EQ(run_handler(bank_C2_E3F7_M1X1), 0u);
    EXPECT_EQ(obj16(field::kX), uint16_t(0x0100 + c.dx));
    EXPECT_EQ(obj16(field::kY), uint16_t(0x0100 + c.dy)) << "no move in the set-up pass";
    EXPECT_EQ(obj16(kXSpeed), c.x_speed);
    EXPECT_EQ(obj16(kYSpeed), c.y_speed);
    EXPECT_EQ(obj(kFrameTimer), c.frame_timer);
    // The facing bit is kept and 0x23 is ORed in, so facing 0x40 gives 0x63.
    EXPECT_EQ(obj(kOamAttr), c.facing | 0x23);
    EXPECT_EQ(obj(kTileBase), 0x44);
    EXPECT_EQ(obj(kDrawMode), 2);
    EXPECT_EQ(obj(field::kState), 2);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

TEST_F(ParentRelativeShot, HitsWithoutEndingAndGoesOutsideItsWindowOrOnItsParentsSignal) {
  struct Case {
    const char *what;
    uint8_t state;
    uint16_t camera_x;
    uint8_t signal;
    bool hit, gone, moved;
  } cases[] = {
      {"flying in view: hits and stays", 2, 0x0080, 0x00, true, false, true},
      {"set up outside its window: hit tested, then deleted", 0, 0x1000, 0x00, true, true, false},
      {"the parent's bit 6, read from a free record: deleted before it moves", 2, 0x0080, 0x40, false, true, false},
      {"the parent's bit 7 alone does nothing", 2, 0x0080, 0x80, true, false, true},
  };
  // A state-0 shot under camera 0x1000 is set up outside its window: it is still hit tested, then
  // deleted. Signal bit 0x40 deletes a flying shot before it moves or hits; 0x80 alone changes
  // nothing.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    shot(c.state, 0, 0x00);
    camera(c.camera_x, 0x0080);
    // A Y speed of 0xFF00 makes a flying shot's Y change during its pass.
    set_object16(kObject, kYSpeed, 0xFF00);
    g_ram[kParent + kParentSignal] = c.signal;
    attack_reaches_player();
    if (c.state == 0) set_object16(pool::kPlayer, field::kY, 0x0100 - 25);  // where the set-up puts the shot
    const uint16_t x = obj16(field::kX), y = obj16(field::kY);
    object_attack_kit::player_hit_neighbours();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(run_handler(bank_C2_E3F7_M1X1), 0u);
    // Nothing of the parent's record changes. On a hit the test's record of
    // it on the player and the exchange (knock-back away from the shot, the
    // hurt request, both hit timers). A flying shot moved and ticked; the
    // shot the parent's signal ends deleted; the record of the one set up,
    // the scratch and the spark as the run leaves them: their own tests
    // state them.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x20u; ++at) before[at] = g_ram[at];
    // The set-up pass rewrites the whole 0x50-byte record, so all of it is taken out of the
    // comparison.
    if (c.state == 0)
      for (uint32_t at = kObject; at < kObject + 0x50u; ++at) before[at] = g_ram[at];
    std::vector<RamChange> changes;
    if (c.hit) {
      changes = object_attack_kit::player_hit_record(kObject);
      // The player's draw mode 2, both hit timers at 6 and the knock-back 0x40 are the exchange's
      // writes.
      changes.insert(changes.end(), {{pool::kPlayer + uint32_t(kDrawMode), 2},
                                     {pool::kPlayer + 0x36u, 6},
                                     {kKnockbackDir, 0x40},
                                     {kObject + 0x36u, 6}});
    }
    if (c.state == 2 && !c.gone) {
      changes.insert(changes.end(), {{kObject + uint32_t(field::kY), uint8_t(obj16(field::kY))},
                                     {kObject + uint32_t(field::kY) + 1, uint8_t(obj16(field::kY) >> 8)},
                                     {kObject + uint32_t(kFrameTimer), 0x13}});
    }
    if (c.state == 2 && c.gone) {
      // A deletion zeroes bytes 0 to 3, 0x0E and 0x0F of the record.
      for (const uint8_t f : {0x00, 0x01, 0x02, 0x03, 0x0E, 0x0F}) changes.push_back({kObject + uint32_t(f), 0});
    }
    expect_ram_changes(before, changes);
    EXPECT_EQ(player_hit_timer(), c.hit ? 6 : 0);
    EXPECT_EQ(deleted(), c.gone);
    if (c.state == 2) { EXPECT_EQ(obj16(field::kY) != y, c.moved); }
    // X changes only in the set-up pass, where the subtype's offset is applied; a flying shot
    // keeps its X.
    EXPECT_EQ(obj16(field::kX) == x, c.state == 2);
  }
}

class FallingObject : public HazardFixture {
 protected:
  // Every falling object starts with Y speed 0xF700 and a camera at (0, 0) unless the caller moves
  // the camera.
  static void falling(uint8_t state, uint8_t substate, uint16_t x, uint16_t y) {
    place(state, substate, x, y);
    set_object(kObject, field::kInUse, 3);
    set_object(kObject, kAnimSet, 0x4C);
    set_object16(kObject, kYSpeed, 0xF700);
    camera(0x0000, 0x0000);
  }
};

TEST_F(FallingObject, CameraRangeRemovesItFirstOutsideMinus256To511) {
  struct Case {
    int dx, dy;
    bool gone;
  } cases[] = {{512, 0, true}, {511, 0, false}, {-256, 0, false}, {-257, 0, true},
               {0, 512, true}, {0, 511, false}, {0, -256, false}, {0, -257, true}};
  // The object sits at camera + (dx, dy) and is removed when either offset falls outside
  // -256..511: 511 and -256 stay, while 512 and -257 go.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    SetUp();
    falling(2, 1, uint16_t(0x1000 + c.dx), uint16_t(0x1000 + c.dy));
    camera(0x1000, 0x1000);
    EXPECT_EQ(run_handler(bank_C2_E495_M1X1), 0u);
    EXPECT_EQ(deleted(), c.gone);
    // A kept object moves 9 down in its state-2 pass, while a removed one keeps its Y because the
    // camera check comes first.
    EXPECT_EQ(obj16(field::kY), uint16_t(0x1000 + c.dy + (c.gone ? 0 : 9))) << "removed before the state runs";
  }
}

TEST_F(FallingObject, InitialisationSoundsAndAlreadyRunsTheEmergingStep) {
  falling(0, 0, 0x0080, 0x0080);
  // The Y speed and gravity are given other values so that the overwrite shows: X speed 0, Y speed
  // 0xF700, gravity 0.
  set_object16(kObject, kYSpeed, 0x1234);
  set_object(kObject, kGravity, 0x55);
  // The byte at 0xFE74 is read back as the tile base, 0x21.
  g_ram[0xFE74] = 0x21;
  g_ram[0xFEF4] = 0x06;
  set_object(kObject, kOamAttr, 0x40);
  EXPECT_EQ(run_handler(bank_C2_E495_M1X1), 0u);
  EXPECT_EQ(ram(kSoundEntry), 0x3F);
  EXPECT_EQ(obj(field::kState), 2);
  EXPECT_EQ(obj(kDrawMode), 4);
  EXPECT_EQ(obj(kAnimSet) & 0x7F, 0x4C);
  EXPECT_EQ(animation(), 0) << "the emerging one's";
  EXPECT_EQ(obj(kDamageClass), 3);
  EXPECT_EQ(obj(kTileBase), 0x21);
  EXPECT_EQ(obj(kOamAttr), 0x26) << "set, not ORed";
  EXPECT_EQ(obj16(kXSpeed), 0x0000);
  EXPECT_EQ(obj16(kYSpeed), 0xF700);
  EXPECT_EQ(obj(kGravity), 0);
  EXPECT_EQ(obj16(field::kY), 0x0080) << "emerging in place";
  EXPECT_EQ(obj(field::kVisible), 0x81);
}

TEST_F(FallingObject, ProbeTwentySixBelowStopsTheFallOnAttribute20AndUp) {
  struct Case {
    uint8_t attribute, facing, state;
  } cases[] = {{0x1F, 0x00, 2}, {0x20, 0x00, 4}, {0x20, 0x40, 4}, {0xC3, 0x40, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.attribute) << " facing " << int(c.facing));
    SetUp();
    // The tile sits 9 + 26 = 35 below Y 0x0080, at 0x00A3: the object moves 9 down to 0x0089 and
    // probes 26 below that.
    place_tile(0x0080, 0x0080 + 9 + 26, 1, 0x0100, c.attribute);
    write_map();
    falling(2, 1, 0x0080, 0x0080);
    set_object(kObject, kOamAttr, c.facing);
    EXPECT_EQ(run_handler(bank_C2_E495_M1X1), 0u);
    EXPECT_EQ(obj16(field::kY), 0x0089);
    EXPECT_EQ(obj(field::kState), c.state);
    // Attribute 0x1F keeps it falling (state 2, substate 1); 0x20 and 0xC3 both land it in state
    // 4, substate 0, whatever the facing.
    EXPECT_EQ(obj(field::kSubstate), c.state == 4 ? 0 : 1);
    // Field 0x2A holds 0x1A, which is 26 decimal, in every case.
    EXPECT_EQ(obj(0x2A), 0x1A);
  }
  // The landing pass moves it 16 down with no probe; its end frame deletes it.
  SetUp();
  falling(4, 0, 0x0080, 0x0089);
  EXPECT_EQ(run_handler(bank_C2_E495_M1X1), 0u);
  // 0x0089 + 16 = 0x0099, and the substate advances to 1.
  EXPECT_EQ(obj16(field::kY), 0x0099);
  EXPECT_EQ(obj(field::kSubstate), 1);
  set_object(kObject, kFrameCtrl, 0x80);
  // End-frame control 0x80 makes this pass delete the object.
  set_object(kObject, kFrameTimer, 20);
  EXPECT_EQ(run_handler(bank_C2_E495_M1X1), 0u);
  EXPECT_TRUE(deleted());
  EXPECT_EQ(obj(kFrameTimer), 20) << "no tick in the deleting pass";
}

TEST_F(FallingObject, HurtsWithMask12InEveryPhase) {
  struct Case {
    uint8_t state, substate;
  } cases[] = {{2, 0}, {2, 1}, {4, 0}, {4, 1}};
  // All four state and substate pairs must produce the same hit and the same list of RAM changes.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.state) << "/" << int(c.substate));
    SetUp();
    falling(c.state, c.substate, 0x0080, 0x0080);
    set_object16(kObject, kYSpeed, 0x0000);
    attack_reaches_player();
    set_object16(pool::kPlayer, field::kY, 0x0088);  // in reach also after the landing's 16 down
    object_attack_kit::player_hit_neighbours();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(run_handler(bank_C2_E495_M1X1), 0u);
    // Outside the object's own record (checked here where it tells), the
    // scratch and the sound queue, as the run leaves them: only the test's
    // record of the hit on the player, the exchange under mask $12 (the
    // damage row's 0, the hit timers) and the knock-back.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (uint32_t at = kObject; at < kObject + 0x50u; ++at) before[at] = g_ram[at];
    // The three sound-queue bytes at 0x0B50, 0x0B52 and 0x0B53 are taken out of the comparison as
    // the run leaves them.
    for (const uint32_t at : {0x0B50u, 0x0B52u, 0x0B53u}) before[at] = g_ram[at];
    std::vector<RamChange> changes = object_attack_kit::player_hit_record(kObject);
    changes.insert(changes.end(), {{pool::kPlayer + 0x36u, 6}, {kKnockbackDir, 0x40}});
    expect_ram_changes(before, changes);
    EXPECT_EQ(player_hit_timer(), 6);
    // Unlike the shot's exchange, this one leaves the player's draw mode at 0.
    EXPECT_EQ(obj(kDrawMode, pool::kPlayer), 0);
    EXPECT_EQ(ram(kKnockbackDir), 0x40);
    EXPECT_FALSE(deleted());
  }
}

TEST_F(ParentRelativeShot, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  std::set<uint32_t> yielded;
  // Collects every address expect_equivalent returns across all the preparations, so each listed
  // block only needs to be reached by one of them.
  const auto check = [&](const std::function<void()> &prepare) {
    for (const uint32_t at : expect_equivalent(bank_C2_E3F7_M1X1, prepare)) yielded.insert(at);
  };
  // Six set-up runs, one for each subtype and facing, then a flying hit, an out-of-window set-up
  // and a parent-signal deletion.
  for (const uint8_t subtype : {0x00, 0x01, 0x82})
    for (const uint8_t facing : {0x00, 0x40}) check([=] { shot(0, subtype, facing); });
  check([this] {
    shot(2, 0, 0);
    attack_reaches_player();
  });
  check([] {
    shot(0, 1, 0);
    camera(0x1000, 0x0080);
  });
  check([] {
    shot(2, 0, 0);
    g_ram[kParent + kParentSignal] = 0x40;
  });
  for (const uint32_t block :
       {0xC2E3F7, 0xC2E400, 0xC2E429, 0xC2E42C, 0xC2E437, 0xC2E43A, 0xC2E43E, 0xC2E444, 0xC2E451, 0xC2E458,
        0xC2E45B, 0xC2E460, 0xC2E46A, 0xC2E46D, 0xC2E46F, 0xC2E47A, 0xC2E47E, 0xC2E481, 0xC2E483, 0xC2E486,
        0xC2E48A, 0xC2E48E, 0xC2E490, 0xC2E494})
    EXPECT_EQ(yielded.count(block), 1u) << std::hex << block;
  expect_sites_hold({0xC2E3F7, 0xC2E400, 0xC2E46F});
}

TEST_F(FallingObject, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  // The tile is placed once here, and each preparation calls write_map before placing the object.
  place_tile(0x0080, 0x0080 + 9 + 26, 1, 0x0100, 0x20);
  std::set<uint32_t> yielded;
  const auto check = [&](const std::function<void()> &prepare) {
    for (const uint32_t at : expect_equivalent(bank_C2_E495_M1X1, [&] {
           write_map();
           prepare();
         }))
      yielded.insert(at);
  };
  check([] { falling(0, 0, 0x0080, 0x0080); });
  check([] {
    falling(2, 0, 0x0080, 0x0080);
    set_object(kObject, kFrameCtrl, 0x80);
  });
  check([] { falling(2, 1, 0x0080, 0x0080); });
  check([this] {
    falling(4, 0, 0x0080, 0x0080);
    attack_reaches_player();
    set_object16(pool::kPlayer, field::kY, 0x0088);
  });
  check([] {
    falling(4, 1, 0x0080, 0x0080);
    set_object(kObject, kFrameCtrl, 0x80);
  });
  check([] { falling(4, 1, 0x0080, 0x0080); });
  // X 0x0400 with the camera at 0 puts the object 1024 pixels to the side, past 511, which takes
  // the removal path.
  check([] { falling(2, 1, 0x0400, 0x0080); });
  for (const uint32_t block :
       {0xC2E495, 0xC2E499, 0xC2E49B, 0xC2E4A0, 0xC2E4A4, 0xC2E4AB, 0xC2E4AE, 0xC2E4B4, 0xC2E4DC, 0xC2E4E9,
        0xC2E4ED, 0xC2E4F1, 0xC2E4F7, 0xC2E4F9, 0xC2E4FC, 0xC2E500, 0xC2E50A, 0xC2E50E, 0xC2E514, 0xC2E517,
        0xC2E51B, 0xC2E521, 0xC2E532, 0xC2E536, 0xC2E53A, 0xC2E53B, 0xC2E53E, 0xC2E541, 0xC2E543, 0xC2E548,
        0xC2E54B, 0xC2E54F, 0xC2E553})
    EXPECT_EQ(yielded.count(block), 1u) << std::hex << block;
  expect_sites_hold({0xC2E495, 0xC2E4AB, 0xC2E4E9, 0xC2E517});
}

}  // namespace
