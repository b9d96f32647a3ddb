/*
 * Tests a recompiled object handler at $C2:CC8C whose state table leads to an initialisation, a
 * launcher's running state and a directed shot, each poked into the cartridge as guest code.
 * place_tables writes the lookup tables, helper services and guest bytes once per fixture. place
 * sets up the foe in a chosen state and subtype, and live counts occupied records in a pool. Each
 * test runs one frame with call_near and checks RAM and registers: how the subtype picks launcher
 * or shot, how firing frames spawn shots and a sound, what happens with a full pool, the
 * launcher's end, the shot's hits, and yields matching the interpreter.
 */
#include <gtest/gtest.h>

#include <set>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/background_kit.h"
#include "support/game_kit.h"
#include "support/object_attack_kit.h"

namespace {

// Byte offsets inside an object record that the handler reads or writes; 16-bit values such as the
// speeds and the shape pointer take the offset and the next byte.
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kFrameTimer = 0x16, kFrameCtrl = 0x17,
                  kXSpeed = 0x1A, kYSpeed = 0x1C, kShape = 0x27, kContact = 0x2B;
// RAM addresses outside the record; each queued sound takes two bytes from $0B52, so after n
// sounds kSoundWrite reads 2n.
constexpr uint16_t kSoundWrite = 0x0B50, kPlayerDrawMode = 0x0C0F, kPlayerHitTimer = 0x0C36,
                   kPlayerHitResult = 0x0C4A;
constexpr uint8_t kShotSet = 0x12;  // the animation set the initialisation gives
constexpr uint16_t kFrames = 0xA000;  // each animation of the set has a first frame of its own

class ShotLauncher : public FoeFixture {
 protected:
  void place_tables() override {
    walk_every_scenario(true);  // the cartridge holds our guest code of the routines under test
    // Values 0 to 5 in order, so whichever subtype indexes this table reads back its own number;
    // the tests then expect subtype n's own first frame.
    cart.poke(0xC0AA36, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05});
    cart.poke(0xC0AA3C, {0x00, 0x40, 0x00, 0x80, 0xC0, 0x80});  // flips by subtype, each unlike its neighbours
    cart.poke(0xC0AA42, {0x04, 0x08, 0x0C});
    // Rows of two 16-bit X offsets, one per shot of a volley: row 0 gives +16 and -16, row 1 gives
    // +32 and -32; the launcher's subtype picks the row, as the firing tests show.
    cart.poke(0xC0AA45, {0x10, 0x00, 0xF0, 0xFF, 0x20, 0x00, 0xE0, 0xFF, 0x30, 0x00, 0xD0, 0xFF});
    // The matching Y offsets, 1 to 6 in 16-bit words, so a volley's two shots sit one pixel apart
    // vertically.
    cart.poke(0xC0AA51, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00});
    // Pairs of 16-bit X and Y speeds; the last pair, $0080 and $FF80, is what subtype 5 receives
    // in the first test.
    cart.poke(0xC0C2A3, {0, 0, 0, 0, 0x00, 0x01, 0x00, 0x02, 0x00, 0xFF, 0x00, 0xFE, 0x80, 0x00, 0x80, 0xFF});
    guest_code::pool_searches(cart);
    guest_code::movers(cart);
    guest_code::spawners(cart);
    background::collision_services(cart);
    foe_kit::one_frame_animations(cart, kShotSet, 0x00, 5, kFrames);
    object_attack_kit::boxes(cart, kShotSet);
    // Seven state entries, reached with the state halved: state 0 runs the initialisation, states
    // 2 to 6 the launcher's running state and states 8 to 12 the directed shot.
    foe_kit::table_handler(cart, 0xCC8C, {0xCC9F, 0xCD03, 0xCD03, 0xCD03, 0xCD62, 0xCD62, 0xCD62});
    // Our guest code of the initialisation, $C2:CC9F-$C2:CD02.
    cart.poke(0xC2CC9F, {0xA6, 0x0B, 0x8A, 0x1A, 0x0A, 0x85, 0x01, 0xE0, 0x03, 0x90, 0x04, 0xA9, 0x80, 0x85, 0x00,
                         // $CCAE
                         0xA9, 0x12, 0x85, 0x12, 0xAF, 0x1F, 0xFE, 0x7E, 0x85, 0x15, 0xAF, 0x9F, 0xFE, 0x7E, 0x18,
                         0x69, 0x02, 0x09, 0x20, 0x1D, 0x3C, 0xAA, 0x85, 0x14, 0xA9, 0x04, 0x85, 0x0F, 0xBD, 0x36,
                         0xAA, 0x22, 0x8F, 0x1E, 0xC0,
                         // $CCD1
                         0xA6, 0x0B, 0xE0, 0x03, 0x90, 0x27, 0xA4, 0x0B, 0xBE, 0x3F, 0xAA, 0xC2, 0x20, 0xBF, 0xA3,
                         0xC2, 0x80, 0x85, 0x1A, 0xBF, 0xA5, 0xC2, 0x80, 0x85, 0x1C, 0xA5, 0x0B, 0x29, 0xFF, 0x00,
                         0x8D, 0x00, 0x00, 0x0A, 0x0A, 0x6D, 0x00, 0x00, 0x69, 0x4E, 0xAA, 0x85, 0x27, 0xE2, 0x20,
                         // $CCFE
                         0x22, 0x0A, 0x1F, 0xC0, 0x60});
    // Our guest code of the directed shot, $C2:CD62-$C2:CD8D.
    cart.poke(0xC2CD62, {0x22, 0x63, 0x02, 0xC1, 0x20, 0x8D, 0xF0, 0xF0, 0x05, 0x20, 0x67, 0xF3, 0x80, 0x08, 0x22,
                         0xB4, 0x02, 0xC1, 0xA5, 0x2B, 0xF0, 0x11, 0xA9, 0x0B, 0x22, 0x1F, 0x01, 0xC1, 0xA9, 0x1F,
                         0x22, 0x06, 0x16, 0xC0, 0x22, 0x4E, 0x08, 0xC1, 0x60, 0x22, 0x0A, 0x1F, 0xC0, 0x60});
    // Our guest code of the launcher's running state, $C2:CD03-$C2:CD61.
    cart.poke(0xC2CD03, {0x22, 0x6D, 0x1E, 0xC0, 0x24, 0x17, 0x70, 0x0C, 0x10, 0x05, 0x22, 0x4E, 0x08, 0xC1, 0x60,
                         0x22, 0x0A, 0x1F, 0xC0, 0x60, 0xA9, 0x02, 0x8D, 0x00, 0x00, 0x9C, 0x01, 0x00, 0xA5, 0x0B,
                         0x0A, 0x0A, 0xA8, 0x22, 0x26, 0x08, 0xC1, 0xD0, 0x2B, 0xFE, 0x00, 0x00, 0xA9, 0x04, 0x9D,
                         0x0A, 0x00, 0xA5, 0x0B, 0x18, 0x69, 0x03, 0x9D, 0x0B, 0x00, 0xC2, 0x20, 0xB9, 0x45, 0xAA,
                         0x18, 0x65, 0x05, 0x9D, 0x05, 0x00, 0xB9, 0x51, 0xAA, 0x18, 0x65, 0x08, 0x9D, 0x08, 0x00,
                         0xC8, 0xC8, 0xCE, 0x00, 0x00, 0xD0, 0xCF, 0xE2, 0x30, 0xA9, 0x1A, 0x22, 0x06, 0x16, 0xC0,
                         0x22, 0x0A, 0x1F, 0xC0, 0x60});
  }
  // The foe goes at X $0100, Y $0080; every position expected below is this plus an offset or a
  // speed.
  static void place(uint8_t state, uint8_t subtype) {
    place_foe(state, 0x0100, 0x0080);
    set_object(kFoe, field::kSubtype, subtype);
    set_object(kFoe, kFrameTimer, 0x40);  // no frame change during a test
  }
  // Counts records whose first byte (in use) is non-zero among count records spaced stride bytes
  // apart.
  static int live(uint16_t pool, uint16_t stride, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += g_ram[pool + i * stride] != 0;
    return n;
  }
};

// A subtype below 3 becomes a launcher; a higher one becomes a shot that the initialisation gives
// its speeds and shape at once.
TEST_F(ShotLauncher, SubtypeChoosesLauncherOrShot) {
  place(0, 2);
  EXPECT_EQ(call_near(bank_C2_CC8C_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kState], 6);
  EXPECT_EQ(g_ram[kFoe + field::kInUse], 1);
  EXPECT_EQ(g_ram[kFoe + field::kDrawMode], 4);
  EXPECT_EQ(g_ram[kFoe + field::kVisible], 0x81) << "drawn in its first frame";
  EXPECT_EQ(word_at(kFoe + kAnimPtr), foe_kit::own_frame(kFrames, 2)) << "the subtype's animation";

  // Resets RAM and the fixture so the second half starts from the same state as the first.
  SetUp();
  place(0, 5);
  g_ram[0xFE9F] = 0x01;
  EXPECT_EQ(call_near(bank_C2_CC8C_M1X1, 0xC2), 0u);
  // State 12 is the table's last entry, so the next frame runs the directed shot.
  EXPECT_EQ(g_ram[kFoe + field::kState], 12);
  EXPECT_EQ(g_ram[kFoe + field::kInUse], 0x80);
  EXPECT_EQ(word_at(kFoe + kShape), 0xAA67);
  EXPECT_EQ(g_ram[kFoe + kOamAttr], 0xA3);
  EXPECT_EQ(word_at(kFoe + kXSpeed), 0x0080);
  EXPECT_EQ(word_at(kFoe + kYSpeed), 0xFF80);
  EXPECT_EQ(word_at(kFoe + kAnimPtr), foe_kit::own_frame(kFrames, 5));
}

// Three frames in a row, each firing: the free records fill two at a time and the sound queue
// grows by one entry per frame.
TEST_F(ShotLauncher, EveryFireMarkedFrameMakesTwoShotsAndASound) {
  place(2, 0);
  set_object(kFoe, kFrameCtrl, 0xC0);  // the fire mark wins over the end mark
  // The free records' fields past those a deletion clears, left over from
  // earlier objects, each non-zero: the shots' stores of the wrong width
  // show.
  for (uint16_t record = pool::kAttack; record < pool::kAttack + 0x40 * 6; record += 0x40)
    for (uint8_t i = 4; i < 0x40; ++i)
      if (i != field::kVisible && i != field::kDrawMode) g_ram[record + i] = uint8_t(0x40 + i);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    set_widths(1, 1);  // our drawing stand-in returns with the accumulator 16-bit
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    // Taken after the registers are set so every byte the frame writes can be compared with this
    // copy.
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(call_near(bank_C2_CC8C_M1X1, 0xC2), 0u);
    // Two shots of type 4 and subtype 3 at the launcher's position plus the
    // first row's offsets, (+16, +1) and (-16, +2); the sound $1A queued,
    // its pan as the queue's tests state it; the animation ticked, drawn.
    // The scratch counter as the run leaves it.
    for (uint32_t at = 0; at < 2; ++at) before[at] = g_ram[at];
    // Frame 0's sound lands at $0B52, frame 2's at $0B56.
    const uint32_t sound = 0x0B52u + 2u * uint32_t(frame);
    // The frame timer starts at $40 and drops by one each frame: $3F, $3E, $3D.
    std::vector<RamChange> changes = {{kSoundWrite, uint8_t(2 * frame + 2)},
                                      {sound, 0x1A},
                                      {sound + 1, g_ram[sound + 1]},
                                      {kFoe + uint32_t(kFrameTimer), uint8_t(0x3F - frame)},
                                      {kFoe + uint32_t(field::kVisible), 0x81}};
    // The launcher's X $0100 plus the first row's +16 and -16.
    const uint16_t xs[2] = {0x0110, 0x00F0};
    for (int k = 0; k < 2; ++k) {
      // Shots take the lowest free records, so frame 1's pair lands in records 2 and 3.
      const uint32_t shot = pool::kAttack + 0x40u * uint32_t(2 * frame + k);
      const uint16_t y = uint16_t(0x0081 + k);
      // Only these bytes may change; the leftovers filled in above must survive, so a 16-bit store
      // where an 8-bit one belongs shows up as an extra change.
      changes.insert(changes.end(), {{shot + 0, 1},
                                     {shot + field::kType, 4},
                                     {shot + field::kSubtype, 3},
                                     {shot + field::kX, uint8_t(xs[k])},
                                     {shot + field::kX + 1u, uint8_t(xs[k] >> 8)},
                                     {shot + field::kY, uint8_t(y)},
                                     {shot + field::kY + 1u, uint8_t(y >> 8)}});
    }
    expect_ram_changes(before, changes);
  }
  // Three frames of two shots: six of the eight records live.
  EXPECT_EQ(live(pool::kAttack, 0x40, 8), 6);
  EXPECT_EQ(g_ram[kSoundWrite], 6) << "three sounds";
  EXPECT_EQ(g_ram[0x0B52], 0x1A);
  EXPECT_EQ(g_ram[pool::kAttack + field::kType], 4);
  EXPECT_EQ(g_ram[pool::kAttack + field::kSubtype], 3);
  EXPECT_EQ(word_at(pool::kAttack + field::kX), 0x0110);
  EXPECT_EQ(word_at(pool::kAttack + 0x40 + field::kX), 0x00F0);
  EXPECT_EQ(word_at(pool::kAttack + 0x40 + field::kY), 0x0082);
  EXPECT_EQ(g_ram[kFoe + field::kInUse], 1) << "a firing frame never deletes";
  // The stack pointer is back where it was on entry after the pushes and pulls of every frame.
  EXPECT_EQ(g_cpu.S, kEntryS);
}

// With one free record the volley's second search finds nothing, and with none both fail; either
// way the sound is still queued.
TEST_F(ShotLauncher, OneFreeRecordMakesOneShotAndTheSoundComesAnyway) {
  for (const int free_records : {1, 0}) {
    SetUp();
    place(4, 1);
    set_object(kFoe, kFrameCtrl, 0x40);
    // Marks records from the top down, so the lowest free_records records stay free.
    for (int i = 0; i < 8 - free_records; ++i) g_ram[pool::kAttack + 0x40 * (7 - i)] = 1;
    EXPECT_EQ(call_near(bank_C2_CC8C_M1X1, 0xC2), 0u);
    // The pool ends full either way: the one free record is used, or none was free.
    EXPECT_EQ(live(pool::kAttack, 0x40, 8), 8);
    // One sound entry, two bytes, even with no shot made.
    EXPECT_EQ(g_ram[kSoundWrite], 2);
    if (free_records) {
      // Subtype 1 takes row 1: X $0100 + 32 = $0120 and Y $0080 + 3 = $0083.
      EXPECT_EQ(word_at(pool::kAttack + field::kX), 0x0120) << "offset word 2 of the tables";
      EXPECT_EQ(word_at(pool::kAttack + field::kY), 0x0083);
      // The shot's subtype is the launcher's plus 3: subtype 0 gave 3, subtype 1 gives 4.
      EXPECT_EQ(g_ram[pool::kAttack + field::kSubtype], 4);
    }
  }
}

TEST_F(ShotLauncher, FiringYieldsWhereTheGuestWould) {
  // Two shots, the second search in M0X0 inside the loop, then the sound.
  const auto firing = [] {
    place(4, 1);
    set_object(kFoe, kFrameCtrl, 0x40);
  };
  // Returns every block at which a yield was taken and resumed in the interpreter with the same
  // outcome.
  const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C2_CD03_M1X1, 0xC2, firing, GuestCall::kNear);
  for (const uint32_t block : {0xC2CD03, 0xC2CD07, 0xC2CD17, 0xC2CD24, 0xC2CD28, 0xC2CD2A, 0xC2CD55, 0xC2CD5D,
                               0xC2CD61})
    EXPECT_TRUE(at.count(block)) << std::hex << block;
  // Frames without the fire mark: the end mark $80 leaves by $CD0D, a plain frame by $CD12.
  for (const uint8_t ctrl : {0x00, 0x80}) {
    const std::set<uint32_t> plain = expect_block_equivalence(
        cart, bank_C2_CD03_M1X1, 0xC2, [ctrl] {
          place(4, 1);
          set_object(kFoe, kFrameCtrl, ctrl);
        }, GuestCall::kNear);
    EXPECT_TRUE(plain.count(ctrl ? 0xC2CD0D : 0xC2CD12));
  }
  expect_sites_hold({0xC2CD03});
}

// Only the end mark, with no fire mark, frees the launcher's record.
TEST_F(ShotLauncher, LauncherEndsAtItsAnimationsEnd) {
  place(6, 2);
  set_object(kFoe, kFrameCtrl, 0x80);
  EXPECT_EQ(call_near(bank_C2_CC8C_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kFoe + field::kInUse], 0);
}

// A shot within reach of the player hits and frees itself the same frame; the small pool receives
// a spark and then a burst child.
TEST_F(ShotLauncher, ShotBurstsOnThePlayerOrTheBackground) {
  struct Case {
    const char *what;
    bool small_pool_full;
  } cases[] = {
      {"touching the player: no background test", false},
      {"a full small pool loses only the children", true},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(8, 3);
    // Speed $0200 moves the shot 2 pixels a frame, so X becomes $0102.
    set_object16(kFoe, kXSpeed, 0x0200);
    // Preset so an unchanged value shows the background test was skipped.
    set_object(kFoe, kContact, 0xF0);
    set_object(kFoe, kAnimSet, kShotSet);
    set_object(kFoe, field::kVisible, 0x81);  // drawn last frame
    // Puts the player within 8 of the shot, close enough to be hit.
    object_attack_kit::attack_reaches(kFoe, 8);
    if (c.small_pool_full) {
      // All 48 records of the small pool, 32 bytes apart, marked in use, so no child can be made.
      for (int i = 0; i < 48; ++i) g_ram[pool::kSmall + 0x20 * i] = 1;
    }
    EXPECT_EQ(call_near(bank_C2_CC8C_M1X1, 0xC2), 0u);
    // The player's full hit: the hit result, the hurt request, the hit timer.
    EXPECT_NE(g_ram[kPlayerHitResult], 0);
    EXPECT_EQ(g_ram[kPlayerDrawMode], 2);
    EXPECT_EQ(g_ram[kPlayerHitTimer], 6);
    EXPECT_EQ(g_ram[kFoe + kContact], 0xF0);
    EXPECT_EQ(word_at(kFoe + field::kX), 0x0102);
    EXPECT_EQ(g_ram[kFoe + field::kInUse], 0);
    EXPECT_EQ(g_ram[0x0B52], 0x1F);
    // The hit's spark first, then the burst child.
    EXPECT_EQ(g_ram[pool::kSmall + field::kSubtype], c.small_pool_full ? 0 : 1);
    EXPECT_EQ(g_ram[pool::kSmall + 0x20 + field::kSubtype], c.small_pool_full ? 0 : 0x0B);
  }
}

// Out of the player's reach the shot moves on; only a wall tile makes it burst, with a sound and a
// burst child.
TEST_F(ShotLauncher, ClearOfThePlayerAShotFliesOnUntilItMeetsTheBackground) {
  for (const bool wall : {false, true}) {
    SetUp();
    SCOPED_TRACE(wall ? "a wall ahead" : "open space");
    // Tiles of class 1 stop a shot coming from the side.
    background::set_response(cart, background::kWallTable, 1, background::kHorizontalSnap);
    // Reloads the cartridge so the new wall response takes effect.
    load(cart);
    place(8, 3);
    set_object16(kFoe, kXSpeed, 0x0200);
    set_object(kFoe, kAnimSet, kShotSet);
    object_attack_kit::attack_reaches(kFoe, 40);
    // Every tile reads as class 1 (a wall) or 0 (open).
    answer_every_tile(wall ? 1 : 0);
    EXPECT_EQ(call_near(bank_C2_CC8C_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kPlayerHitResult], 0);
    EXPECT_EQ(g_ram[kPlayerHitTimer], 0);
    EXPECT_EQ(g_ram[kFoe + kContact], wall ? 0x08 : 0x00) << "a wall on the right";
    EXPECT_EQ(g_ram[kFoe + field::kInUse], wall ? 0 : 1);
    // One sound, two bytes, only on the burst.
    EXPECT_EQ(g_ram[kSoundWrite], wall ? 2 : 0);
    EXPECT_EQ(g_ram[pool::kSmall + field::kSubtype], wall ? 0x0B : 0) << "the burst child";
    if (!wall) {
      // Moved by its speed of $0200, two pixels right.
      EXPECT_EQ(word_at(kFoe + field::kX), 0x0102);
      EXPECT_EQ(g_ram[kFoe + field::kVisible], 0x81) << "drawn";
    }
  }
}

}  // namespace
