/*
 * Tests the recompiled handler bank_C2_E312_M1X1 for a thrown bomb: the throw setup, flight under
 * gravity, floor bounces and wall hits, the explosion and its hit on the player, state values
 * outside the table, and yielding to the interpreter at each block. BouncingBomb's SetUp writes a
 * probe shape record, two bounce speeds and the floor and wall responses into the cart before
 * loading it. The helpers flying and exploding then write one object record in a chosen state, so
 * each test runs a single handler pass and checks the record, outside RAM and the CPU stack. Tests
 * that loop over cases call SetUp again for each case, so every case starts from a fresh cart.
 */
#include <gtest/gtest.h>

#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/hazard_kit.h"
#include "support/object_attack_kit.h"

namespace {

using namespace background;

// RAM addresses outside the object record that the handler writes; the expectations below read
// them back.
constexpr uint16_t kLastAttacker = 0x0C31, kKnockbackDir = 0x0C4B, kSoundEntry = 0x0B52, kEffectFrames = 0x1ECE,
                   kEffectParam = 0x1ECF, kEffectActive = 0x1ED7;
// Byte offsets inside the object record, used with obj and set_object.
constexpr uint8_t kAnimSet = 0x12, kTileBase = 0x15, kFrameTimer = 0x16, kFrameCtrl = 0x17, kGravity = 0x1E;
// Tile attribute bytes; only their low six bits index the response tables (0x41 & 0x3F = 0x01,
// 0x82 & 0x3F = 0x02).
constexpr uint8_t kFloorAttr = 0x41, kWallAttr = 0x82;
// The Y speeds written at $C0:ABC5 and $C0:ABC7; the floor cases expect the first landing to set
// kFirstBounce and the second to set kSecondBounce.
constexpr uint16_t kFirstBounce = 0x0300, kSecondBounce = 0x0280;

// The bomb's probe shape at its $ABC0 (centre (2, -8), half size 6 x 8),
// floors and walls that stop it, and the two bounce speeds.
class BouncingBomb : public HazardFixture {
 protected:
  // Every poke and response must be written before load(cart), so load comes last.
  void SetUp() override {
    HazardFixture::SetUp();
    // The shape record whose low word $ABC0 is what flying and the throw leave in kShape.
    cart.poke(0xC0ABC0, {0x02, 0xF8, 0x06, 0x08, 0x03});
    cart.poke16(0xC0ABC5, kFirstBounce);
    cart.poke16(0xC0ABC7, kSecondBounce);
    set_response(cart, kFloorTable, kFloorAttr & 0x3F, kVerticalSnap);
    set_response(cart, kWallTable, kWallAttr & 0x3F, kHorizontalSnap);
    load(cart);
  }
  // A bomb in flight at (x, y) after its mover, a step of `step` bounces.
  static void flying(uint16_t x, uint16_t y, uint16_t x_speed, uint16_t y_speed, uint8_t step) {
    // In-use 3 and state 2 are the values the throw test sees the handler leave, so this record
    // looks like one already in flight.
    set_object(kObject, field::kInUse, 3);
    set_object(kObject, field::kState, 2);
    set_object(kObject, field::kStep, step);
    // X is set back by the speed's whole pixels so that the mover puts the bomb at x. For example,
    // x_speed $FE00 is int16 -512, and -512 / 256 = -2, so X is stored as x + 2 and the pass moves
    // it to x.
    set_object16(kObject, field::kX, uint16_t(x - int16_t(x_speed) / 256));
    set_object16(kObject, kPrevX, uint16_t(x - int16_t(x_speed) / 256));
    // Previous Y equals Y here; a case that needs a descending pass overwrites kPrevY afterwards.
    set_object16(kObject, field::kY, y);
    set_object16(kObject, kPrevY, y);
    set_object16(kObject, kXSpeed, x_speed);
    set_object16(kObject, kYSpeed, y_speed);
    // Gravity of $40 per pass; the arc and floor cases depend on it.
    set_object(kObject, kGravity, 0x40);
    set_object16(kObject, kShape, 0xABC0);
    // A frame timer of 20 lets a test see one animation step as a drop to 19.
    set_object(kObject, kFrameTimer, 20);
    // Beside the contact flags, which the collision clears and ORs its
    // findings into, a byte it must not take in.
    set_object(kObject, kContactFlags + 1, 0x5A);
  }
  // Substate 0 of state 4 sets up the explosion, and substate 1 is the hurting phase, as the
  // explosion test checks.
  static void exploding(uint8_t substate) {
    set_object(kObject, field::kInUse, 3);
    set_object(kObject, field::kState, 4);
    set_object(kObject, field::kSubstate, substate);
    set_object16(kObject, field::kX, 0x0080);
    set_object16(kObject, field::kY, 0x0080);
    // Animation set 6, which the setup pass keeps in the low seven bits.
    set_object(kObject, kAnimSet, 6);
    set_object(kObject, kFrameTimer, 20);
  }
};

// Bit $40 of the OAM attribute picks the throw direction: with it set, X speed is $0200 (right);
// with it clear, X speed is $FE00 (left).
TEST_F(BouncingBomb, ThrowGoesTheWayTheSpriteFacesAndTheJumpToF12CReturnsToTheLoop) {
  for (const uint8_t facing : {0x00, 0x40}) {
    // Calling SetUp again gives the second facing a fresh cart and fresh RAM.
    SetUp();
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, kOamAttr, facing);
    g_ram[0xFECF] = 0x8B;
    // The player's word at offset $31 names this bomb's record.
    set_object16(pool::kPlayer, 0x31, kObject);
    EXPECT_EQ(run_handler(bank_C2_E312_M1X1), 0u);
    EXPECT_EQ(obj16(kXSpeed), facing ? 0x0200 : 0xFE00);
    EXPECT_EQ(obj16(kYSpeed), 0x0400);
    EXPECT_EQ(obj(kGravity), 0x40);
    EXPECT_EQ(animation(), 1) << "the throw's";
    EXPECT_EQ(obj16(kShape), 0xABC0);
    // The throw ORs $23 into the attribute and keeps the facing bit.
    EXPECT_EQ(obj(kOamAttr), facing | 0x23);
    EXPECT_EQ(obj(field::kInUse), 3);
    EXPECT_EQ(obj(field::kState), 2);
    EXPECT_EQ(obj(field::kVisible), 0x81) << "drawn in its first pass";
    EXPECT_EQ(word_at(kLastAttacker), 0) << "$C2:F12C ran";
    // S back at kEntryS and g_recomp_stack_top at 0 show that nothing stays pushed after the jump
    // to $C2:F12C.
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

// Y speed starts at $0400 and loses $40 each pass, so after 16 passes it is $0400 - 16 x $40 = 0,
// the peak. The 17th pass makes it $FFC0. X speed never changes in open air.
TEST_F(BouncingBomb, ArcPeaksOnTheSixteenthFlightPass) {
  flying(0x0080, 0x0080, 0xFE00, 0x0400, 0);
  for (int pass = 1; pass <= 17; ++pass) {
    EXPECT_EQ(run_handler(bank_C2_E312_M1X1), 0u);
    if (pass == 16) { EXPECT_EQ(obj16(kYSpeed), 0x0000); }
  }
  EXPECT_EQ(obj16(kYSpeed), 0xFFC0);
  EXPECT_EQ(obj16(kXSpeed), 0xFE00);
  EXPECT_EQ(obj(field::kState), 2);
}

TEST_F(BouncingBomb, FloorContactsWhileFallingBounceTwiceThenExplode) {
  // Gravity is applied before the landing test: rising $0080 becomes $0040 and level $0040 becomes
  // 0, so neither is falling and step stays 0. A falling $FF00 lands. Step counts landings in
  // twos: step 0 bounces with kFirstBounce to step 2, and step 2 bounces with kSecondBounce to
  // step 4. At step 4 a landing explodes the bomb into state 4 and keeps the fallen speed $FF00 -
  // $40 = $FEC0.
  struct Case {
    const char *what;
    uint16_t y, y_speed;
    uint8_t step;
    uint8_t state, step_after;
    uint16_t y_speed_after;
  } cases[] = {
      {"rising: no landing", 0x02FF, 0x0080, 0, 2, 0, 0x0040},
      {"level: no landing", 0x02FE, 0x0040, 0, 2, 0, 0x0000},
      {"the first landing", 0x02FE, 0xFF00, 0, 2, 2, kFirstBounce},
      {"the second landing", 0x02FE, 0xFF00, 2, 2, 4, kSecondBounce},
      {"the third landing explodes", 0x02FE, 0xFF00, 4, 4, 4, 0xFEC0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // One floor tile under X $0208; every case flies over it.
    place_tile(0x020A, 0x0302, 1, 0x0100, kFloorAttr);
    flying(0x0208, c.y, 0xFE00, c.y_speed, c.step);
    set_object16(kObject, kPrevY, uint16_t(c.y - 2));  // the pass sees it come down
    EXPECT_EQ(run_handler(bank_C2_E312_M1X1), 0u);
    // The floor bit is set in every case, so whether the bomb lands depends only on the falling
    // speed.
    EXPECT_NE(obj(kContactFlags) & 0x02, 0) << "the floor was found";
    EXPECT_EQ(obj(field::kState), c.state);
    EXPECT_EQ(obj(field::kStep), c.step_after);
    EXPECT_EQ(obj16(kYSpeed), c.y_speed_after);
    EXPECT_EQ(obj(kFrameTimer), 19) << "animated in every flight pass";
  }
  // A wall explodes the bomb before its first bounce.
  SetUp();
  // A wall tile at X $020C with the bomb moving right at $0200; a wall contact at step 0 goes
  // straight to state 4, substate 0, with no bounce.
  place_tile(0x020C, 0x02F5, 1, 0x0100, kWallAttr);
  flying(0x0208, 0x02FE, 0x0200, 0x0200, 0);
  EXPECT_EQ(run_handler(bank_C2_E312_M1X1), 0u);
  EXPECT_EQ(obj(field::kState), 4);
  EXPECT_EQ(obj(field::kSubstate), 0);
  EXPECT_EQ(obj(field::kStep), 0);
}

TEST_F(BouncingBomb, ExplosionSetsUpItsEffectsThenHurtsUntilItsEndFrame) {
  // The first pass of substate 0 spawns the child, starts the sound and the effect, and moves on
  // to substate 1.
  exploding(0);
  EXPECT_EQ(run_handler(bank_C2_E312_M1X1), 0u);
  EXPECT_EQ(obj(field::kSubstate), 1);
  EXPECT_EQ(obj(kAnimSet) & 0x7F, 6);
  EXPECT_EQ(animation(), 1) << "the explosion's";
  EXPECT_EQ(obj(kOamAttr), 0x22);
  EXPECT_EQ(obj(kTileBase), 0);
  // The child lands in the small pool's first slot as type 1, subtype $0B.
  EXPECT_EQ(obj(field::kType, pool::kSmall), 1);
  EXPECT_EQ(obj(field::kSubtype, pool::kSmall), 0x0B);
  EXPECT_EQ(ram(kSoundEntry), 0x1F);
  EXPECT_EQ(ram(kEffectFrames), 60);
  EXPECT_EQ(ram(kEffectParam), 2);
  EXPECT_EQ(ram(kEffectActive), 1);

  // Substate 1 is run with frame control 0 and with $80; only $80 ends the explosion.
  for (const uint8_t end_frame : {0x00, 0x80}) {
    SCOPED_TRACE(int(end_frame));
    SetUp();
    exploding(1);
    set_object(kObject, kFrameCtrl, end_frame);
    attack_reaches_player();
    object_attack_kit::player_hit_neighbours();
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(run_handler(bank_C2_E312_M1X1), 0u);
    // Outside the bomb's own record (checked here where it tells) and the
    // scratch, as the run leaves them: before the end frame only the test's
    // record of the hit on the player, the exchange under mask $12 (the
    // damage row's 0, the hit timers) and the knock-back.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    // Copying the current bytes into the snapshot drops the scratch and the record's $50 bytes
    // from the comparison.
    for (uint32_t at = kObject; at < kObject + 0x50u; ++at) before[at] = g_ram[at];
    std::vector<RamChange> changes;
    // On the end frame no RAM change at all is expected outside the record. Otherwise the expected
    // changes are the player's hit record, byte $36 of the player set to 6, and a knock-back of
    // $40.
    if (!end_frame) {
      changes = object_attack_kit::player_hit_record(kObject);
      changes.insert(changes.end(), {{pool::kPlayer + 0x36u, 6}, {kKnockbackDir, 0x40}});
    }
    expect_ram_changes(before, changes);
    // The end frame frees the record: its in-use word reads 0 only then.
    EXPECT_EQ(obj16(field::kInUse) == 0, end_frame != 0);
    EXPECT_EQ(player_hit_timer(), end_frame ? 0 : 6) << "mask $12: the hit stop";
    EXPECT_EQ(obj(0x0F, pool::kPlayer), 0) << "no hurt request";
    EXPECT_EQ(ram(kKnockbackDir), end_frame ? 0 : 0x40);
    EXPECT_EQ(obj(kFrameTimer), end_frame ? 20 : 19) << "the end-frame pass does not animate";
  }
}

// State 5 has no table entry, yet the dispatch still reads a word at its slot. The routine placed
// there counts $1F42 up once.
TEST_F(BouncingBomb, OddOrOuterStatesContinueAtTheLiveTableWords) {
  // State 5 reads $E3 $A9 (the high byte of entry 2, then $E31D's first byte).
  place_rom(0xC2A9E3, {0xEE, 0x42, 0x1F, 0x60});
  set_object(kObject, field::kState, 5);
  EXPECT_EQ(run_handler(bank_C2_E312_M1X1), 0u);
  EXPECT_EQ(ram(0x1F42), 1);
  // S back at kEntryS shows that the routine run by the interpreter returned out of the handler.
  EXPECT_EQ(g_cpu.S, kEntryS);
}

// Each scenario's yield addresses are collected into yielded. The list at the end requires every
// block to be a yield point in at least one scenario.
TEST_F(BouncingBomb, YieldAtEveryBlockResumesInTheInterpreterToTheSameEnd) {
  std::set<uint32_t> yielded;
  const auto check = [&](const std::function<void()> &prepare) {
    for (const uint32_t at : expect_equivalent(bank_C2_E312_M1X1, [&] {
           write_map();
           prepare();
         }))
      yielded.insert(at);
  };
  // The initialisation's jump to $C2:F12C, both facings.
  for (const uint8_t facing : {0x00, 0x40})
    check([facing] {
      set_object(kObject, kOamAttr, facing);
      set_object16(pool::kPlayer, 0x31, kObject);
    });
  // Placed once after the facing scenarios, so every flight scenario below shares the floor tile.
  place_tile(0x020A, 0x0302, 1, 0x0100, kFloorAttr);
  // Rising, then falling at steps 0, 2 and 4: no landing, first bounce, second bounce and
  // explosion.
  check([] { flying(0x0208, 0x02FE, 0xFE00, 0x0080, 0); });
  check([] { flying(0x0208, 0x02FE, 0xFE00, 0xFF00, 0); });
  check([] { flying(0x0208, 0x02FE, 0xFE00, 0xFF00, 2); });  // the second bounce's speed, by step in X
  check([] { flying(0x0208, 0x02FE, 0xFE00, 0xFF00, 4); });
  // Explosion setup, then the hurting and end-frame paths of substate 1.
  check([] { exploding(0); });
  check([this] {
    exploding(1);
    attack_reaches_player();
  });
  check([] {
    exploding(1);
    set_object(kObject, kFrameCtrl, 0x80);
  });
  // A block that no scenario yields at fails here, with its address printed in hex.
  for (const uint32_t block :
       {0xC2E312, 0xC2E31D, 0xC2E348, 0xC2E34B, 0xC2E365, 0xC2E369, 0xC2F12C, 0xC2E36C, 0xC2E370, 0xC2E374,
        0xC2E37A, 0xC2E37E, 0xC2E382, 0xC2E388, 0xC2E395, 0xC2E399, 0xC2E39D, 0xC2E39E, 0xC2E3A8, 0xC2E3AC,
        0xC2E3AD, 0xC2E3B1, 0xC2E3C3, 0xC2E3C9, 0xC2E3CD, 0xC2E3D3, 0xC2E3D7, 0xC2E3D8, 0xC2E3DC, 0xC2E3E0,
        0xC2E3E1, 0xC2E3E4, 0xC2E3E6, 0xC2E3EB, 0xC2E3EE, 0xC2E3F2, 0xC2E3F6})
    EXPECT_EQ(yielded.count(block), 1u) << std::hex << block;
  expect_sites_hold({0xC2E312, 0xC2E31D, 0xC2E36C, 0xC2E3AD});
}

}  // namespace
