/*
 * Tests three guest routines for breakable objects in bank $C2: the handler at $C2:26B1, which
 * keeps hit points, the debris burst at $C2:270E that it calls, and the one-hit handler at
 * $C2:2784, which holds its own copy of the burst. breakables_cart pokes their code, assembles
 * every routine they call, and adds two one-run maps plus the hitbox and damage tables. place sets
 * one object in the third main-pool record, its placement byte, the player 8 pixels to its left
 * with an attack box, and how many small-pool records are free. Tests run a handler once and check
 * state, hit points, deletion, placement release, map stamping and pieces. The pieces are modelled
 * by Draws and signed_half. The tests also check that a yield at each block start resumes in the
 * interpreter to the same end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "game/game_routines.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"
#include "support/map_kit.h"

namespace {

// Main-pool records are $50 bytes apart, so this is record 2.
constexpr uint16_t kObject = pool::kMain + 2 * 0x50;
constexpr uint8_t kAnimSet = 0x12, kOamAttr = 0x14, kGravity = 0x1E, kXSpeed = 0x1A, kYSpeed = 0x1C,
                  kLastAttacker = 0x31, kAttackBox = 0x33, kBodyBox = 0x34, kHitPoints = 0x35, kDamageClass = 0x37;
// kSeed is the random generator's seed word. The break writes its map origin to kOriginX and
// kOriginY. kSoundWrite and kSoundQueue are the sound queue's write index and first entry.
constexpr uint16_t kSeed = 0x00F5, kOriginX = 0x0008, kOriginY = 0x000A, kSoundWrite = 0x0B50,
                   kSoundQueue = 0x0B52;
// The object's link indexes this table. place sets its byte to $55, and a release zeroes it.
constexpr uint32_t kPlacement = 0xF500;  // placement_table in work RAM
constexpr uint16_t kLink = 0x0040;
constexpr uint8_t kWeakAttack = 1, kStrongAttack = 2;  // the player's attack boxes: damage 2 and 6

// Map 4's one word and map 5's: run 0 of each, at (0, 0) and at ($0800, $0800).
const map_kit::TestRun kMap4Run = {0, 1, 0x0000, 0x0000}, kMap5Run = {0, 1, 0x0800, 0x0800};

// Our guest code of the three routines, $C2:26B1-$C2:284A, and of
// everything they call, with the hitbox and damage tables: the player's
// attack boxes 1 (id 7) and 2 (id 8) reach body box 2 of animation set 6
// within 16 pixels; class $0A takes 2 from id 7 and 6 from id 8.
GameCart breakables_cart() {
  GameCart cart;
  // The code of the handler at $C2:26B1, up to the burst.
  cart.poke(0xC226B1, {0xA5, 0x01, 0xD0, 0x1A, 0xE6, 0x01, 0x64, 0x14, 0xA9, 0x06, 0x85, 0x12, 0xA9, 0x02, 0x85,
                       0x34, 0x85, 0x0E, 0xA9, 0x0A, 0x85, 0x37, 0xA9, 0x06, 0x85, 0x35, 0x64, 0x31, 0x64, 0x32,
                       0x20, 0xDF, 0xEE, 0xF0, 0x2F, 0x20, 0x37, 0xF2, 0xA5, 0x35, 0xD0, 0x28, 0x22, 0xE5, 0x36,
                       0xC2, 0xC2, 0x20, 0xA5, 0x05, 0x38, 0xE9, 0x18, 0x00, 0x8D, 0x08, 0x00, 0xA5, 0x08, 0x38,
                       0xE9, 0x20, 0x00, 0x8D, 0x0A, 0x00, 0xE2, 0x20, 0xA9, 0x04, 0x22, 0x80, 0x2B, 0xC0, 0x20,
                       0x0E, 0x27, 0x22, 0x4E, 0x08, 0xC1, 0x60, 0x22, 0xFE, 0x00, 0xC1, 0x90, 0x04, 0x22, 0x3F,
                       0x08, 0xC1, 0x60});
  // The code of the debris burst at $C2:270E.
  cart.poke(0xC2270E, {0xA0, 0x10, 0x22, 0xB5, 0x07, 0xC1, 0xD0, 0x6B, 0xFE, 0x00, 0x00, 0xA9, 0x0D, 0x9D, 0x0A,
                       0x00, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0x03, 0x9D, 0x0B, 0x00, 0x22, 0xD3, 0x01, 0xC1, 0x29,
                       0xC0, 0x9D, 0x14, 0x00, 0xA9, 0x40, 0x9D, 0x1E, 0x00, 0xC2, 0x20, 0x22, 0xD3, 0x01, 0xC1,
                       0x29, 0x1F, 0x00, 0x4A, 0x90, 0x04, 0x49, 0xFF, 0xFF, 0x1A, 0x18, 0x65, 0x05, 0x9D, 0x05,
                       0x00, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0x1F, 0x00, 0x4A, 0x90, 0x04, 0x49, 0xFF, 0xFF, 0x1A,
                       0x18, 0x65, 0x08, 0x9D, 0x08, 0x00, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0xFF, 0x03, 0x18, 0x69,
                       0x00, 0x02, 0x9D, 0x1C, 0x00, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0xFF, 0x03, 0x4A, 0x90, 0x04,
                       0x49, 0xFF, 0xFF, 0x1A, 0x9D, 0x1A, 0x00, 0x88, 0xD0, 0x8F, 0xE2, 0x30, 0x60});
  // The code of the one-hit handler at $C2:2784, with its own copy of the burst loop.
  cart.poke(0xC22784, {0xA5, 0x01, 0xD0, 0x14, 0xE6, 0x01, 0x64, 0x14, 0xA9, 0x06, 0x85, 0x12, 0xA9, 0x02, 0x85,
                       0x34, 0x85, 0x35, 0x85, 0x0E, 0xA9, 0x00, 0x85, 0x37, 0x20, 0xDF, 0xEE, 0xD0, 0x01, 0x60,
                       0xA9, 0x05, 0x22, 0x70, 0x2B, 0xC0, 0xA0, 0x10, 0x22, 0xB5, 0x07, 0xC1, 0xD0, 0x76, 0xFE,
                       0x00, 0x00, 0xA9, 0x0D, 0x9D, 0x0A, 0x00, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0x03, 0x18, 0x69,
                       0x04, 0x9D, 0x0B, 0x00, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0xC0, 0x9D, 0x14, 0x00, 0xA9, 0x40,
                       0x9D, 0x1E, 0x00, 0xC2, 0x20, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0x1F, 0x00, 0x4A, 0x90, 0x04,
                       0x49, 0xFF, 0xFF, 0x1A, 0x18, 0x65, 0x05, 0x9D, 0x05, 0x00, 0x22, 0xD3, 0x01, 0xC1, 0x29,
                       0x3F, 0x00, 0x4A, 0x90, 0x04, 0x49, 0xFF, 0xFF, 0x1A, 0x18, 0x65, 0x08, 0x38, 0xE9, 0x20,
                       0x00, 0x9D, 0x08, 0x00, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0xFF, 0x03, 0x18, 0x69, 0x00, 0x03,
                       0x9D, 0x1C, 0x00, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0xFF, 0x03, 0x4A, 0x90, 0x04, 0x49, 0xFF,
                       0xFF, 0x1A, 0x18, 0x69, 0x80, 0x00, 0x9D, 0x1A, 0x00, 0x88, 0xD0, 0x84, 0xE2, 0x30, 0xA9,
                       0x03, 0x22, 0x1F, 0x01, 0xC1, 0xA9, 0x03, 0x22, 0x1F, 0x01, 0xC1, 0xA9, 0x04, 0x22, 0x1F,
                       0x01, 0xC1, 0xA9, 0x05, 0x22, 0x1F, 0x01, 0xC1, 0xA9, 0x1F, 0x22, 0x31, 0x16, 0xC0, 0x22,
                       0x4E, 0x08, 0xC1, 0x60});
  // Guest code of every routine the three handlers call.
  guest_code::box_overlap(cart);
  guest_code::body_hit_test(cart);
  guest_code::damage_exchange(cart);
  guest_code::sound_queue(cart);
  guest_code::random_generator(cart);
  guest_code::pool_searches(cart);
  guest_code::part_spawner_and_item_drop(cart);
  guest_code::spawners(cart);
  guest_code::object_deletions(cart);
  guest_code::off_screen_test(cart);
  map_kit::map_routines(cart);
  map_kit::poke_map(cart, {4, 0x50, {kMap4Run}});
  map_kit::poke_map(cart, {5, 0x50, {kMap5Run}});
  // Animation sets 1 (the player) and 6 (the object) both point their box records at $C7:8000 and
  // their rectangle lists at $C7:8100. Entries are 4 bytes apart, one per set.
  for (const uint8_t set : {1, 6}) {
    cart.poke16(0xC79D69 + 4 * set, 0x8000);
    cart.poke16(0xC79D6B + 4 * set, 0x8100);
  }
  // Box record n sits at $8000 + 5n, so attack boxes 1 and 2 start at $8005 and $800A.
  cart.poke(0xC78005, {0x07, 0x08, 0x08, 0x00, 0x00, 0x08, 0x08, 0x08, 0x00, 0x00});
  // Word entry 2 of the list table, $8100 + 2 * 2, points to one rectangle at $8200 and its zero
  // terminator.
  cart.poke16(0xC78104, 0x8200);
  cart.poke(0xC78200, {0x08, 0x08, 0x00, 0x00, 0x00});
  // Damage class $0A points to $9000. Indexing that by box id puts the damage for ids 7 and 8 at
  // $9007 and $9008.
  cart.poke16(0xC7A7B3 + 0x0A, 0x9000);
  cart.poke(0xC79007, {2, 6});
  return cart;
}

// Small-pool records are $20 bytes apart.
uint16_t small(int n) { return uint16_t(pool::kSmall + 0x20 * n); }

// The random generator's draws from a seed: the byte an 8-bit caller takes
// and the word a 16-bit one does.
struct Draws {
  uint16_t seed;
  // An 8-bit draw takes the low byte of the next seed.
  uint8_t byte() {
    const uint16_t next = guest_code::random_seed_after(seed);
    seed = next;
    return uint8_t(next);
  }
  uint16_t word() {
    // A 16-bit draw takes its high byte from the low byte of three times the old seed and its low
    // byte from the new seed.
    const uint16_t product = uint16_t(3 * seed);
    seed = guest_code::random_seed_after(seed);
    return uint16_t((product & 0xFF) << 8 | (seed & 0xFF));
  }
};

// s(r, m): the half of r AND m, negated when bit 0 of r is 1.
uint16_t signed_half(uint16_t r, uint16_t mask) {
  // Example: r = $0007 with mask $1F gives 7 >> 1 = 3; bit 0 is set, so the result is $FFFD.
  const uint16_t half = uint16_t((r & mask) >> 1);
  return (r & 1) ? uint16_t(-half) : half;
}

class Breakables : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    // Each SetUp loads a freshly built cart.
    load(breakables_cart());
  }
  // The object at (x, y), its placement record named by its link, the
  // camera at 0, `free` small records free; the player's attack box (0:
  // none) 8 pixels to its left.
  static void place(uint8_t state, uint16_t x, uint16_t y, uint8_t player_box, int free = 48) {
    // 8-bit A and X, with D on the object's record, as the handlers are entered.
    set_widths(1, 1);
    g_cpu.D = kObject;
    set_object(kObject, field::kInUse, 1);
    set_object(kObject, field::kState, state);
    set_object16(kObject, field::kX, x);
    set_object16(kObject, field::kY, y);
    set_object16(kObject, field::kLink, kLink);
    if (state) {  // as the first frame left it
      set_object(kObject, kAnimSet, 6);
      set_object(kObject, kBodyBox, 2);
      set_object(kObject, field::kVisible, 2);
      set_object(kObject, kHitPoints, 6);
      set_object(kObject, kDamageClass, 0x0A);
    }
    // A non-zero placement byte, so a release shows as 0.
    g_ram[kPlacement + kLink] = 0x55;
    set_object(pool::kPlayer, kAttackBox, player_box);
    set_object(pool::kPlayer, kAnimSet, 1);
    set_object16(pool::kPlayer, field::kX, uint16_t(x - 8));
    set_object16(pool::kPlayer, field::kY, y);
    // The first 48 - free records are marked in use, so the free ones are the last. With free = 1
    // only small(47) is free.
    for (int n = 0; n < 48; ++n) set_object(small(n), field::kInUse, n < 48 - free);
    // A fixed seed, so the draws can be replayed by Draws.
    set_object16(0, kSeed, 0x1234);
    map_kit::fill_screen_maps();
    map_kit::set_metatile_table();
  }
  static uint16_t map_word(const map_kit::TestRun &run, uint16_t origin_x, uint16_t origin_y) {
    // Reads the screen-map word for the run's position shifted by the origin, masked to 16-pixel
    // steps within $1FF0. Run (0, 0) with origin $FFF8 reads at $1FF0.
    return word_at(map_kit::map_word_offset(0x2000, uint16_t((run.x + origin_x) & 0x1FF0),
                                            uint16_t((run.y + origin_y) & 0x1FF0)));
  }
  // Live small-pool records of a type: the debris ($0D) or the children (1).
  static int small_records(uint8_t type) {
    int count = 0;
    // A record counts only if it is in use and its type matches.
    for (int n = 0; n < 48; ++n) count += g_ram[small(n) + field::kType] == type && g_ram[small(n) + field::kInUse];
    return count;
  }
  static int pieces() { return small_records(0x0D); }
  static int children() { return small_records(0x01); }
};

TEST_F(Breakables, FirstFrameInitialisesAndTestsForHits) {
  struct Case {
    RecompFunc handler;
    uint8_t hit_points, damage_class;
    uint16_t last_attacker;  // from $0077: cleared by the breakable with hit points only
  };
  // Both handlers set the same first-frame fields. The hit-point handler gives 6 hit points and
  // class $0A and clears the recorded last hit. The one-hit handler gives 2 and class 0 and leaves
  // the recorded word at $0077.
  for (const Case c : {Case{bank_C2_26B1_M1X1, 6, 0x0A, 0}, Case{bank_C2_2784_M1X1, 2, 0, 0x0077}}) {
    SetUp();
    place(0, 0x0080, 0x0080, 0);
    // Non-zero values beforehand, so the clearing of the OAM attribute shows.
    set_object(kObject, kOamAttr, 0x40);
    set_object16(kObject, kLastAttacker, 0x0077);
    EXPECT_EQ(call_near(c.handler, 0xC2), 0u);
    EXPECT_EQ(g_ram[kObject + field::kState], 1);
    EXPECT_EQ(g_ram[kObject + kOamAttr], 0);
    EXPECT_EQ(g_ram[kObject + kAnimSet], 6);
    EXPECT_EQ(g_ram[kObject + kBodyBox], 2);
    EXPECT_EQ(g_ram[kObject + field::kVisible], 2);
    EXPECT_EQ(g_ram[kObject + kHitPoints], c.hit_points);
    EXPECT_EQ(g_ram[kObject + kDamageClass], c.damage_class);
    EXPECT_EQ(word_at(kObject + kLastAttacker), c.last_attacker);
    EXPECT_EQ(g_ram[kObject + field::kInUse], 1) << "no hit: it stays";
  }

  // A strong hit in the first frame breaks it at once.
  for (const RecompFunc handler : {bank_C2_26B1_M1X1, bank_C2_2784_M1X1}) {
    SetUp();
    place(0, 0x0080, 0x0080, kStrongAttack);
    EXPECT_EQ(call_near(handler, 0xC2), 0u);
    EXPECT_EQ(g_ram[kObject + field::kInUse], 0) << "broken and deleted";
    EXPECT_GT(pieces(), 0);
  }
}

TEST_F(Breakables, HitPointsDecideTheBreakAndTheOffScreenTestRunsOtherwise) {
  struct Case {
    const char *what;
    uint8_t hit_points, player_box;
    uint16_t x;
    uint8_t hit_points_after;
    bool deleted, released, broken;
  };
  // A weak hit deals 2, so 6 falls to 4 and 2 falls to 0. X $0400 is off screen: that deletes the
  // object and releases its placement, unless it has broken, in which case the placement is kept
  // and no off-screen test runs.
  const Case cases[] = {
      {"no hit, on screen", 6, 0, 0x0080, 6, false, false, false},
      {"no hit, off screen: deleted, the placement released", 6, 0, 0x0400, 6, true, true, false},
      {"a hit that leaves hit points", 6, kWeakAttack, 0x0080, 4, false, false, false},
      {"a hit that leaves hit points, off screen", 6, kWeakAttack, 0x0400, 4, true, true, false},
      {"the last hit points: broken, the placement kept", 2, kWeakAttack, 0x0080, 0, true, false, true},
      {"broken off screen: no off-screen test", 2, kWeakAttack, 0x0400, 0, true, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    place(1, c.x, 0x0080, c.player_box);
    set_object(kObject, kHitPoints, c.hit_points);
    EXPECT_EQ(call_near(bank_C2_26B1_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kObject + kHitPoints], c.hit_points_after);
    EXPECT_EQ(g_ram[kObject + field::kInUse] == 0, c.deleted);
    EXPECT_EQ(g_ram[kPlacement + kLink], c.released ? 0 : 0x55);
    EXPECT_EQ(pieces() > 0, c.broken);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

TEST_F(Breakables, BreakRebuildsMapFourAroundTheObjectWrappingTheOrigin) {
  struct Case {
    uint16_t x, y, origin_x, origin_y;
  };
  // The origin is the object's position minus ($18, $20). For ($0010, $0018) that wraps to ($FFF8,
  // $FFF8).
  for (const Case c : {Case{0x0180, 0x0140, 0x0168, 0x0120}, Case{0x0010, 0x0018, 0xFFF8, 0xFFF8}}) {
    SCOPED_TRACE(testing::Message() << "at $" << std::hex << c.x << ", $" << c.y);
    SetUp();
    place(1, c.x, c.y, kStrongAttack);
    EXPECT_EQ(call_near(bank_C2_26B1_M1X1, 0xC2), 0u);
    EXPECT_EQ(word_at(kOriginX), c.origin_x);
    EXPECT_EQ(word_at(kOriginY), c.origin_y);
    EXPECT_EQ(map_word(kMap4Run, c.origin_x, c.origin_y), map_kit::run_word(0, 0)) << "map 4 at the origin";
    EXPECT_NE(map_word(kMap5Run, 0, 0), map_kit::run_word(0, 0)) << "not map 5";
    // With all 48 records free, the burst makes 16 pieces.
    EXPECT_EQ(pieces(), 16);
    EXPECT_NE(word_at(kSeed), 0x1234) << "the item drop and the pieces drew";
  }
}

TEST_F(Breakables, OneHitBreakableBreaksWhateverTheDamageIntoMapFivePiecesAndChildren) {
  struct Case {
    const char *what;
    int free;
    int pieces, children;
  };
  // Pieces come before children and are capped by the free records. 48 free gives 16 pieces and 4
  // children, 5 free gives 5 pieces and none, and a full pool gives nothing.
  for (const Case c : {Case{"a free pool", 48, 16, 4}, Case{"five free records", 5, 5, 0},
                       Case{"a full pool", 0, 0, 0}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    place(1, 0x0080, 0x0400, kWeakAttack, c.free);
    set_object(kObject, kHitPoints, 2);
    // Non-zero origins beforehand, so the one-hit break's origin of (0, 0) shows.
    set_object16(0, kOriginX, 0x1111);
    set_object16(0, kOriginY, 0x2222);
    EXPECT_EQ(call_near(bank_C2_2784_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kObject + kHitPoints], 2) << "never lowered";
    EXPECT_EQ(word_at(kOriginX), 0);
    EXPECT_EQ(word_at(kOriginY), 0);
    EXPECT_EQ(map_word(kMap5Run, 0, 0), map_kit::run_word(0, 0)) << "map 5 at origin (0, 0)";
    EXPECT_EQ(pieces(), c.pieces);
    EXPECT_EQ(children(), c.children);
    // The break queues sound command $1F and leaves the write index at 2.
    EXPECT_EQ(g_ram[kSoundWrite], 2);
    EXPECT_EQ(g_ram[kSoundQueue], 0x1F);
    EXPECT_EQ(g_ram[kObject + field::kInUse], 0) << "deleted";
    EXPECT_EQ(g_ram[kPlacement + kLink], 0x55) << "its placement record kept";
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
  // Without a hit it stays, also far off screen.
  SetUp();
  place(1, 0x0080, 0x0400, 0);
  EXPECT_EQ(call_near(bank_C2_2784_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kObject + field::kInUse], 1);
  EXPECT_EQ(pieces(), 0);
}

// The first piece of either burst follows the draws: r1 and r2 as bytes, r3
// to r6 as words.
TEST_F(Breakables, PiecesTakeTheirFieldsFromSixDraws) {
  struct Case {
    const char *what;
    RecompFunc routine;
    uint16_t seed;
    uint8_t subtype_add;
    uint16_t y_mask, y_lift, y_speed_base, x_speed_add;
  };
  // The first seed whose third draw masks to 1: an offset of 0.
  uint16_t masked_one = 0x0D37;
  // Searches upward from $0D37 for a seed whose third draw masks to 1. Half of 1 is 0, so the x
  // offset is 0 whichever sign bit 0 sets.
  for (;; ++masked_one) {
    Draws d{masked_one};
    d.byte();
    d.byte();
    if ((d.word() & 0x1F) == 1) break;
  }
  // The one-hit copy adds 4 to the subtype, masks y with $3F, lifts it by 32, and uses base y
  // speed $0300 and x speed +$0080.
  const Case cases[] = {
      {"the debris burst", bank_C2_270E_M1X1, 0x1234, 0, 0x1F, 0, 0x0200, 0},
      {"the debris burst, x offset of a masked 1", bank_C2_270E_M1X1, masked_one, 0, 0x1F, 0, 0x0200, 0},
      {"the one-hit breakable's copy", bank_C2_2784_M1X1, 0x1234, 4, 0x3F, 32, 0x0300, 0x0080},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The burst at $C2:270E is called directly and needs no hit; the one-hit handler only bursts
    // on one. With one free record the piece goes to small(47).
    place(1, 0x0480, 0x0380, c.routine == bank_C2_2784_M1X1 ? kWeakAttack : 0, 1);
    set_object16(0, kSeed, c.seed);
    // The free record's fields past those a deletion clears, left over from
    // an earlier object, each non-zero: the piece's stores of the wrong
    // width show.
    for (uint8_t i = 5; i < 0x20; ++i)
      if (i != field::kVisible && i != field::kDrawMode) g_ram[small(47) + i] = uint8_t(0x60 + i);
    set_object(small(47), field::kXFrac, 0x5A);
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(call_near(c.routine, 0xC2), 0u);
    // Replays the draws from the same seed in the routine's order: two bytes, then four words.
    Draws d{c.seed};
    const uint16_t p = small(47);
    EXPECT_EQ(g_ram[p + field::kInUse], 1);
    EXPECT_EQ(g_ram[p + field::kType], 0x0D);
    EXPECT_EQ(g_ram[p + field::kSubtype], (d.byte() & 3) + c.subtype_add);
    EXPECT_EQ(g_ram[p + kOamAttr], d.byte() & 0xC0);
    EXPECT_EQ(g_ram[p + kGravity], 0x40);
    const uint16_t dx = signed_half(d.word(), 0x1F);
    EXPECT_EQ(word_at(p + field::kX), uint16_t(0x0480 + dx));
    if (c.seed == masked_one) { EXPECT_EQ(dx, 0); }
    // The y offset is signed_half of the fourth draw under the case's mask, less the lift.
    EXPECT_EQ(word_at(p + field::kY), uint16_t(0x0380 + signed_half(d.word(), c.y_mask) - c.y_lift));
    EXPECT_EQ(word_at(p + kYSpeed), uint16_t((d.word() & 0x03FF) + c.y_speed_base));
    EXPECT_EQ(word_at(p + kXSpeed), uint16_t(signed_half(d.word(), 0x03FF) + c.x_speed_add));
    EXPECT_EQ(g_ram[p + field::kXFrac], 0x5A) << "the rest of the record as the slot held it";
    EXPECT_EQ(word_at(kSeed), d.seed) << "six draws, then the full pool ends the burst";
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
    // Besides the piece's fields, stated above, nothing of its record
    // changes. The scratch and the seed, and for the one-hit breakable its
    // own record, the hit test's count, the sound queue and the map it
    // stamps, as the run leaves them: their own tests state them.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (const uint32_t at : {uint32_t(kSeed), kSeed + 1u}) before[at] = g_ram[at];
    if (c.routine == bank_C2_2784_M1X1) {
      for (uint32_t at = kObject; at < kObject + 0x50u; ++at) before[at] = g_ram[at];
      for (const uint32_t at : {0x0B50u, 0x0B52u, 0x0B53u, 0x0C49u}) before[at] = g_ram[at];
      for (uint32_t at = 0x2000; at < 0x10000; ++at) before[at] = g_ram[at];  // screen maps and pages
    }
    std::vector<RamChange> changes;
    for (const uint8_t f : {field::kInUse, field::kType, field::kSubtype, kOamAttr, kGravity, field::kX,
                            uint8_t(field::kX + 1), field::kY, uint8_t(field::kY + 1), kYSpeed, uint8_t(kYSpeed + 1),
                            kXSpeed, uint8_t(kXSpeed + 1)})
      changes.push_back({uint32_t(p + f), g_ram[p + f]});
    expect_ram_changes(before, changes);
  }
}

TEST_F(Breakables, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  // Each expect_block_equivalence call prepares with place and must report every listed block
  // start in its returned set.
  const GameCart cart = breakables_cart();
  // The damage's spark takes the one free record: the burst's search finds
  // the pool full (the pieces' loop runs in the one-hit breakable's copy).
  const std::set<uint32_t> broken = expect_block_equivalence(
      cart, bank_C2_26B1_M1X1, 0xC2, [] { place(1, 0x0010, 0x0018, kStrongAttack, 1); }, GuestCall::kNear);
  for (const uint32_t block : {0xC226B1u, 0xC226CFu, 0xC226D2u, 0xC226D4u, 0xC226D7u, 0xC226DBu, 0xC226DFu,
                               0xC226FBu, 0xC2270Eu, 0xC22710u, 0xC22714u, 0xC22781u, 0xC226FEu, 0xC22702u})
    EXPECT_EQ(broken.count(block), 1u) << std::hex << block;
  // The burst alone, two pieces: the second one's search and draws with 16-bit registers.
  const std::set<uint32_t> burst = expect_block_equivalence(
      cart, bank_C2_270E_M1X1, 0xC2, [] { place(1, 0x0010, 0x0018, 0, 2); }, GuestCall::kNear);
  for (const uint32_t block : {0xC2270Eu, 0xC22710u, 0xC22714u, 0xC22722u, 0xC2272Bu, 0xC2273Bu, 0xC2274Fu,
                               0xC22763u, 0xC22771u, 0xC22781u})
    EXPECT_EQ(burst.count(block), 1u) << std::hex << block;
  // An off-screen first frame with a weak hit, which takes the off-screen test's blocks.
  const std::set<uint32_t> off_screen = expect_block_equivalence(
      cart, bank_C2_26B1_M1X1, 0xC2, [] { place(0, 0x0400, 0x0080, kWeakAttack); }, GuestCall::kNear);
  for (const uint32_t block : {0xC226B5u, 0xC22703u, 0xC22707u, 0xC22709u, 0xC2270Du})
    EXPECT_EQ(off_screen.count(block), 1u) << std::hex << block;
  // Two pieces: the second one's search and draws with 16-bit registers.
  const std::set<uint32_t> one_hit = expect_block_equivalence(
      cart, bank_C2_2784_M1X1, 0xC2, [] { place(0, 0x0080, 0x0080, kWeakAttack, 2); }, GuestCall::kNear);
  for (const uint32_t block : {0xC22784u, 0xC22788u, 0xC2279Cu, 0xC2279Fu, 0xC227A2u, 0xC227A8u, 0xC227AAu,
                               0xC227AEu, 0xC227BCu, 0xC227C8u, 0xC227D8u, 0xC227ECu, 0xC22804u, 0xC22812u,
                               0xC22826u, 0xC2282Eu, 0xC22834u, 0xC2283Au, 0xC22840u, 0xC22846u, 0xC2284Au})
    EXPECT_EQ(one_hit.count(block), 1u) << std::hex << block;
  // Without a hit the one-hit handler takes the block at $C2:27A1.
  const std::set<uint32_t> no_hit = expect_block_equivalence(
      cart, bank_C2_2784_M1X1, 0xC2, [] { place(1, 0x0080, 0x0080, 0); }, GuestCall::kNear);
  EXPECT_EQ(no_hit.count(0xC227A1), 1u);
}

// Checks the call sites of the three entries.
TEST_F(Breakables, OurGuestCodeHoldsTheirCallSites) { expect_sites_hold({0xC226B1, 0xC2270E, 0xC22784}); }

}  // namespace
