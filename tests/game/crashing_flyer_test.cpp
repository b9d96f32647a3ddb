/*
 * Runs a crashing flyer's handler at $C2:CD8E and its three states against code written into the
 * cartridge. The start sets up the flight; the flight moves diagonally, hurts the player when
 * harmful and lands on ground; the impact ends with the object deleted. place_tables builds the
 * cartridge from kit tables and raw bytes, place puts the flyer in a chosen state, subtype, facing
 * and ground answer, and frame runs one handler pass. The tests follow facing, landing timing,
 * subtype effects and the heavy landing's fragment. The last resumes every state in the
 * interpreter at each block and requires listed blocks to be reached.
 */
#include <gtest/gtest.h>

#include <set>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/background_kit.h"
#include "support/game_kit.h"
#include "support/guest_code.h"
#include "support/object_attack_kit.h"

namespace {

// Offsets into the flyer's object record; kGravity is also where a thrown fragment is given 0x40.
constexpr uint8_t kCountdown = 0x0C, kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kXSpeed = 0x1A, kYSpeed = 0x1C,
                  kGravity = 0x1E;
// The random generator's seed word. The yield cases set it, so heavy landings draw from seeds
// 0x0100 and 0x1234 as well as 0.
constexpr uint16_t kRandomSeed = 0x00F5;
// Read to tell a harmful contact: with the 3-point damage set up in place_tables, 10 hit points
// fall to 7.
constexpr uint16_t kPlayerHurt = 0x0C0F, kPlayerHitPoints = 0x0C35, kPlayerHitTimer = 0x0C36;
constexpr uint8_t kSet = 0x0E;  // the flyer's animation set, with the kit's hitboxes
constexpr uint16_t kFrames = 0xA000;  // each animation of the set has a first frame of its own

class CrashingFlyer : public FoeFixture {
 protected:
  void place_tables() override {
    walk_every_scenario(true);  // the cartridge holds our guest code of the routines under test
    // Sixteen table bytes, entry i holding 0x40 + i. Whatever entry a fragment draws, its
    // subtype's high nibble is 0x40, as the fragment test checks; entry 0 gives exactly 0x40.
    for (int i = 0; i < 16; ++i) cart.poke(0xC0AA6C + i, {uint8_t(0x40 + i)});
    object_attack_kit::boxes(cart, kSet);
    foe_kit::one_frame_animations(cart, kSet, 0x80, 5, kFrames);
    // Three points of damage per harmful contact, the 10-to-7 drop the subtype test expects.
    object_attack_kit::player_damage(cart, 3);
    guest_code::movers(cart);
    guest_code::random_generator(cart);
    guest_code::small_pool_search(cart);
    guest_code::timed_effect(cart);
    background::single_point_probes(cart);
    // Our guest code of the handler at $C2:CD8E with its state table at
    // $CD9E, and of the three states, $C2:CDA4-$C2:CEB4. The flight ends at
    // $CE90, a byte before the impact state: its landing sets the
    // accumulator and the index registers back to 8 bits in two steps, the
    // second of which is where a full pool joins, at $CE84.
    foe_kit::crashing_flyer_handler(cart);
    // The bytes run unbroken from $C2:CDA4: 57 bytes up to $CDDD, 45 up to $CE0A, and 135 from
    // there, the last at $C2:CE90. Changing them moves the block addresses the yield test lists.
    cart.poke(0xC2CDA4, {0xA9, 0x02, 0x85, 0x01, 0xA9, 0xFF, 0x85, 0x35, 0xA9, 0x02, 0x85, 0x0F, 0xA9, 0x0E, 0x85,
                         0x12, 0xAF, 0x1B, 0xFE, 0x7E, 0x85, 0x15, 0x24, 0x14, 0xC2, 0x20, 0xA9, 0x00, 0xFA, 0x50,
                         0x03, 0xA9, 0x00, 0x06, 0x85, 0x1A, 0xA9, 0x00, 0xFD, 0x85, 0x1C, 0xE2, 0x20, 0x20, 0x2C,
                         0xF1, 0xA9, 0x0A, 0x22, 0x8F, 0x1E, 0xC0, 0x22, 0x0A, 0x1F, 0xC0, 0x60,
                         // $CDDD
                         0x64, 0x29, 0xA9, 0x04, 0x85, 0x2A, 0x22, 0x0D, 0x07, 0xC1, 0xAA, 0xD0, 0x20, 0x22, 0x63,
                         0x02, 0xC1, 0x22, 0x0A, 0x1F, 0xC0, 0xA5, 0x0B, 0x4A, 0xB0, 0x12, 0x20, 0x8D, 0xF0, 0xF0,
                         0x0D, 0x20, 0x67, 0xF3, 0xA9, 0x10, 0x22, 0x06, 0x16, 0xC0, 0x22, 0x4E, 0x08, 0xC1, 0x60,
                         // $CE0A
                         0xA5, 0x0B, 0xC9, 0x02, 0x90, 0x76, 0xA9, 0x20, 0xA2, 0x02, 0x22, 0xFD, 0x63, 0xC0, 0x22,
                         0xB5, 0x07, 0xC1, 0xD0, 0x66, 0xFE, 0x00, 0x00, 0xA9, 0x0D, 0x9D, 0x0A, 0x00, 0x22, 0xD3,
                         0x01, 0xC1, 0xC2, 0x20, 0x29, 0x0F, 0x00, 0xA8, 0xE2, 0x20, 0xB9, 0x6C, 0xAA, 0x9D, 0x0B,
                         0x00, 0xA9, 0x40, 0x9D, 0x1E, 0x00, 0x22, 0xD3, 0x01, 0xC1, 0x4A, 0xA5, 0x14, 0x90, 0x04,
                         0x09, 0x40, 0x80, 0x02, 0x29, 0xBF, 0x9D, 0x14, 0x00, 0xC2, 0x20, 0xA5, 0x05, 0x9D, 0x05,
                         0x00, 0xA5, 0x08, 0x38, 0xE9, 0x08, 0x00, 0x9D, 0x08, 0x00, 0x22, 0xD3, 0x01, 0xC1, 0x29,
                         0xFF, 0x01, 0x18, 0x69, 0x00, 0x01, 0x24, 0x13, 0x70, 0x04, 0x49, 0xFF, 0xFF, 0x1A, 0x9D,
                         0x1A, 0x00, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0xFF, 0x03, 0x69, 0x00, 0x01, 0x9D, 0x1C, 0x00,
                         0xE2, 0x20, 0xE2, 0x10, 0xA9, 0x04, 0x85, 0x01, 0x64, 0x02, 0x22, 0x0A, 0x1F, 0xC0, 0x60});
    // The impact state's 35 bytes, $C2:CE92 through $C2:CEB4.
    cart.poke(0xC2CE92, {0xA5, 0x02, 0xD0, 0x11, 0xE6, 0x02, 0xA9, 0x08, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x08, 0x85,
                         0x0C, 0x22, 0x0A, 0x1F, 0xC0, 0x60, 0xC6, 0x0C, 0xD0, 0x05, 0x22, 0x4E, 0x08, 0xC1, 0x60,
                         0x22, 0x0A, 0x1F, 0xC0, 0x60});
  }
  // The flyer in `state`, in the animation set its initialisation gives.
  static void place(uint8_t state, uint8_t subtype, uint8_t attr, uint8_t ground) {
    // The flyer starts at x 0x0100 and y 0x0080, the position the diagonal, landing and fragment
    // checks compare against.
    place_foe(state, 0x0100, 0x0080, 0x0080);
    set_object(kFoe, kAnimSet, kSet);
    set_object(kFoe, field::kSubtype, subtype);
    set_object(kFoe, kOamAttr, attr);
    // A non-zero answer makes the tile probes find ground, so a flying flyer lands that frame; 0
    // keeps it in the air.
    answer_every_tile(ground);
  }
  static uint32_t frame() { return frame_of(bank_C2_CD8E_M1X1); }
};

// Two frames. The first, in state 0, starts the flight: state 2 and animation 0x0A. The second
// takes one diagonal step. Facing right (attr bit 6) gives 0x0100 + 6 = 0x0106, facing left gives
// 0x0100 - 6 = 0x00FA, and y becomes 0x0080 + 3 = 0x0083.
TEST_F(CrashingFlyer, FacingDecidesTheDiagonal) {
  for (const uint8_t attr : {0x00, 0x40}) {
    SetUp();
    place(0, 1, attr, 0);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kState], 2);
    EXPECT_EQ(word_at(kFoe + kAnimPtr), foe_kit::own_frame(kFrames, 0x0A)) << "the flight animation";
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(word_at(kFoe + field::kX), attr ? 0x0106 : 0x00FA);
    EXPECT_EQ(word_at(kFoe + field::kY), 0x0083);
  }
}

// The speeds given would move the flyer, but with ground answered on this first flying frame, x
// stays 0x0100 and the state is 4 at once.
TEST_F(CrashingFlyer, GroundBelowOnTheFirstFlyingFrameLandsInPlaceAndVanishesNineFramesLater) {
  place(2, 0, 0x00, 0x01);
  set_object16(kFoe, kXSpeed, 0xFA00);
  set_object16(kFoe, kYSpeed, 0xFD00);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(word_at(kFoe + field::kX), 0x0100);
  EXPECT_EQ(g_ram[kFoe + field::kState], 4);
  int frames = 0;
  // Frames are counted until the in-use byte clears. The bound of 20 only stops a runaway loop; 9
  // are expected, the first starting impact animation 8.
  while (g_ram[kFoe + field::kInUse] && frames < 20) {
    EXPECT_EQ(frame(), 0u);
    if (++frames == 1) {
      EXPECT_EQ(word_at(kFoe + kAnimPtr), foe_kit::own_frame(kFrames, 8)) << "the impact animation";
    }
  }
  EXPECT_EQ(frames, 9);
  EXPECT_EQ(g_ram[kFoe + field::kVisible], 0) << "not drawn in the deleting frame";
  EXPECT_EQ(g_ram[0x1ED7], 0) << "light: no timed effect";
}

// Of these subtypes only 2 is harmful, and subtypes 2 and 3 are heavy.
TEST_F(CrashingFlyer, SubtypeDecidesHarmAndWeight) {
  struct Case {
    uint8_t subtype;
    bool harmful, heavy;
  } cases[] = {{1, false, false}, {2, true, true}, {3, false, true}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.subtype));
    place(2, c.subtype, 0x40, 0x00);
    object_attack_kit::attack_reaches(kFoe, 0);  // still touching after the frame's diagonal step
    EXPECT_EQ(frame(), 0u);
    // The full hit: the hurt request, 3 points of damage, the hit timers.
    EXPECT_EQ(g_ram[kPlayerHurt], c.harmful ? 2 : 0);
    EXPECT_EQ(g_ram[kPlayerHitPoints], c.harmful ? 7 : 10);
    EXPECT_EQ(g_ram[kPlayerHitTimer], c.harmful ? 6 : 0);
    // A harmful flyer is deleted by its hit and leaves 0x10 at 0x0B52. The harmless ones go on to
    // a second frame.
    EXPECT_EQ(g_ram[kFoe + field::kInUse], c.harmful ? 0 : 1);
    EXPECT_EQ(g_ram[0x0B52], c.harmful ? 0x10 : 0x00);
    if (c.harmful) continue;
    // With the byte at 0x3000 set to 1, the next frame reaches state 4. Only the heavy subtype 3
    // then starts the timed effect at 0x1ED7 and puts a type-0x0D record first in the small pool.
    g_ram[0x3000] = 0x01;
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(g_ram[kFoe + field::kState], 4);
    EXPECT_EQ(g_ram[0x1ED7], c.heavy ? 1 : 0);
    EXPECT_EQ(g_ram[pool::kSmall + field::kType], c.heavy ? 0x0D : 0x00);
  }
}

// A heavy landing (subtype 2, ground answered) with the pool free, then full. Both reach state 4
// and start the timed effect; only the free pool gets a fragment.
TEST_F(CrashingFlyer, HeavyLandingThrowsOneFragmentUnlessThePoolIsFull) {
  for (const bool full : {false, true}) {
    SetUp();
    place(2, 2, 0x00, 0x01);
    if (full) {
      // Marks each of the 48 records of 0x20 bytes in use through its first byte, leaving no free
      // record.
      for (int i = 0; i < 48; ++i) g_ram[pool::kSmall + 0x20 * i] = 1;
    }
    // The free record's fields past those a deletion clears, left over from
    // an earlier object, each non-zero and its own: the fragment's stores of
    // the wrong width show.
    for (uint8_t i = 4; i < 0x20; ++i)
      if (i != field::kVisible && i != field::kDrawMode) g_ram[pool::kSmall + i] = uint8_t(0x60 + i);
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(frame(), 0u);
    // The timed effect's two bytes are checked directly as well as through the change list.
    EXPECT_EQ(g_ram[0x1ECE], 0x20);
    EXPECT_EQ(g_ram[0x1ECF], 0x02);
    EXPECT_EQ(g_ram[kFoe + field::kState], 4);
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];  // scratch
    // The landing: state 4, drawn, probe offset Y 4, the timed effect started.
    std::vector<RamChange> changes = {{kFoe + field::kState, 4}, {kFoe + field::kVisible, 0x81},
                                      {kFoe + 0x2Au, 4},        {0x1ECE, 0x20},
                                      {0x1ECF, 0x02},           {0x1ED7, 0x01}};
    if (!full) {
      // The fragment, with every draw of seed 0 being 0: subtype table entry
      // 0, unflipped, thrown left at 1 pixel a frame and up at 1.
      const uint16_t f = pool::kSmall;
      changes.insert(changes.end(), {{f + field::kInUse, 1},
                                     {f + field::kType, 0x0D},
                                     {f + field::kSubtype, 0x40},
                                     {f + kGravity, 0x40},
                                     {f + kOamAttr, 0x00},
                                     {f + field::kX, 0x00},
                                     {f + field::kX + 1u, 0x01},
                                     {f + field::kY, 0x78},
                                     {f + field::kY + 1u, 0x00},
                                     {f + kXSpeed, 0x00},
                                     {f + kXSpeed + 1u, 0xFF},
                                     {f + kYSpeed, 0x00},
                                     {f + kYSpeed + 1u, 0x01}});
    }
    expect_ram_changes(before, changes);
    // A full pool leaves only the landing's changes, so the rest of the checks apply to the
    // fragment case alone.
    if (full) continue;
    const uint16_t f = pool::kSmall;
    EXPECT_EQ(g_ram[f + field::kInUse], 1);
    EXPECT_EQ(g_ram[f + field::kType], 0x0D);
    EXPECT_EQ(g_ram[f + kGravity], 0x40);
    EXPECT_EQ(g_ram[f + field::kSubtype] & 0xF0, 0x40) << "from the subtype table";
    EXPECT_EQ(word_at(f + field::kX), 0x0100);
    EXPECT_EQ(word_at(f + field::kY), 0x0078);
    const int16_t x_speed = int16_t(word_at(f + kXSpeed));
    // The exact values above lie in these ranges: -0x100 is within -0x2FF..-0x100 and 0x0100
    // within 0x0100..0x04FF.
    EXPECT_TRUE(x_speed <= -0x0100 && x_speed >= -0x02FF) << x_speed << ": left, as the flyer faces";
    EXPECT_GE(word_at(f + kYSpeed), 0x0100);
    EXPECT_LE(word_at(f + kYSpeed), 0x04FF);
    // The landing returns both register widths to 8 bits before the handler returns.
    EXPECT_TRUE(g_cpu.m && g_cpu.x) << "back to 8-bit registers";
  }
}

// Each case names the routine to resume (the handler, or a state entered directly), the object's
// setup, and blocks that must be among those yielded at.
TEST_F(CrashingFlyer, EveryStateYieldsWhereTheGuestWould) {
  struct Case {
    const char *what;
    RecompFunc routine;
    uint8_t state, substate, subtype, attr, ground, countdown;
    uint16_t x, seed;
    bool touching, full;
    std::set<uint32_t> blocks;
  } cases[] = {
      {"handler: off screen", bank_C2_CD8E_M1X1, 2, 0, 0, 0x00, 0, 0, 0x0400, 0, false, false,
       {0xC2CD8E, 0xC2CD92, 0xC2CD94, 0xC2CD98}},
      {"handler into the start, facing right", bank_C2_CD8E_M1X1, 0, 0, 0, 0x40, 0, 0, 0x0100, 0, false, false,
       {0xC2CD8E, 0xC2CD92, 0xC2CD99, 0xC2CDA4, 0xC2CDD2, 0xC2CDD8, 0xC2CDDC}},
      {"start facing left", bank_C2_CDA4_M1X1, 0, 0, 0, 0x00, 0, 0, 0x0100, 0, false, false,
       {0xC2CDA4, 0xC2CDD2, 0xC2CDD8, 0xC2CDDC}},
      {"flying, harmless", bank_C2_CDDD_M1X1, 2, 0, 1, 0x00, 0, 0, 0x0100, 0, true, false,
       {0xC2CDDD, 0xC2CDE7, 0xC2CDEA, 0xC2CDEE, 0xC2CDF2, 0xC2CE09}},
      {"flying clear of the player", bank_C2_CDDD_M1X1, 2, 0, 0, 0x00, 0, 0, 0x0100, 0, false, false,
       {0xC2CDF2, 0xC2CDF7, 0xC2CDFA, 0xC2CE09}},
      {"flying into the player", bank_C2_CDDD_M1X1, 2, 0, 0, 0x40, 0, 0, 0x0100, 0, true, false,
       {0xC2CDF7, 0xC2CDFA, 0xC2CDFC, 0xC2CDFF, 0xC2CE05, 0xC2CE09}},
      {"light landing", bank_C2_CDDD_M1X1, 2, 0, 1, 0x00, 1, 0, 0x0100, 0, false, false,
       {0xC2CDDD, 0xC2CDE7, 0xC2CE90}},
      {"heavy landing, facing left", bank_C2_CDDD_M1X1, 2, 0, 2, 0x00, 1, 0, 0x0100, 0x0100, false, false,
       {0xC2CE18, 0xC2CE1C, 0xC2CE2A, 0xC2CE41, 0xC2CE63, 0xC2CE79, 0xC2CE90}},
      {"heavy landing, facing right", bank_C2_CDDD_M1X1, 2, 0, 3, 0x40, 1, 0, 0x0100, 0x1234, false, false,
       {0xC2CE18, 0xC2CE1C, 0xC2CE2A, 0xC2CE41, 0xC2CE63, 0xC2CE79, 0xC2CE90}},
      {"heavy landing, pool full", bank_C2_CDDD_M1X1, 2, 0, 2, 0x00, 1, 0, 0x0100, 0, false, true,
       {0xC2CE18, 0xC2CE1C, 0xC2CE90}},
      {"impact starts", bank_C2_CE92_M1X1, 4, 0, 0, 0x00, 0, 0, 0x0100, 0, false, false,
       {0xC2CE92, 0xC2CE9E, 0xC2CEA6}},
      {"impact ends", bank_C2_CE92_M1X1, 4, 1, 0, 0x00, 0, 1, 0x0100, 0, false, false, {0xC2CE92, 0xC2CEAB, 0xC2CEAF}},
      {"impact", bank_C2_CE92_M1X1, 4, 1, 0, 0x00, 0, 5, 0x0100, 0, false, false, {0xC2CE92, 0xC2CEB0, 0xC2CEB4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The lambda captures the case by reference and sets every run up. It calls place first, then
    // sets x, substate, countdown, speeds matching the facing, the seed and the player's reach,
    // and for a full pool all 48 in-use bytes.
    const auto prepare = [&c] {
      place(c.state, c.subtype, c.attr, c.ground);
      set_object16(kFoe, field::kX, c.x);
      set_object(kFoe, field::kSubstate, c.substate);
      set_object(kFoe, kCountdown, c.countdown);
      // Speeds point the way the flyer faces: 0x0600 when attr is 0x40, 0xFA00 otherwise.
      set_object16(kFoe, kXSpeed, c.attr ? 0x0600 : 0xFA00);
      set_object16(kFoe, kYSpeed, 0xFD00);
      set_object16(kRandomSeed, 0, c.seed);
      // A reach offset of 0 keeps the player in contact; 40 keeps it clear.
      object_attack_kit::attack_reaches(kFoe, c.touching ? 0 : 40);
      if (c.full) {
        for (int i = 0; i < 48; ++i) g_ram[pool::kSmall + 0x20 * i] = 1;
      }
    };
    // Each routine is entered with a near call in bank 0xC2.
    const std::set<uint32_t> at = expect_block_equivalence(cart, c.routine, 0xC2, prepare, GuestCall::kNear);
    for (const uint32_t block : c.blocks) EXPECT_TRUE(at.count(block)) << std::hex << block;
  }
  // The four entries written into the cartridge: the handler and the three states.
  expect_sites_hold({0xC2CD8E, 0xC2CDA4, 0xC2CDDD, 0xC2CE92});
}

}  // namespace
