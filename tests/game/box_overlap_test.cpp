/*
 * Tests the guest routine at $C2:F13A, which checks one object's box record against another
 * object's zero-ended list of rectangles, and the routine at $C2:F12C, which clears a recorded
 * hit. place pokes the record and the list into bank $C7 and loads the cart. prepare then lays out
 * the direct-page inputs at object 0: both positions, both attribute bytes, the record and list
 * pointers, and the two object addresses. Each run checks the result word at $00, the box centre,
 * the overlap and the exit registers. On a miss it also checks that only $00-$01 and the scratch
 * changed. The last test resumes both entries in the interpreter after a yield and requires the
 * same end state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// On a hit the routine stores the box id at kHitAttackId of kDefender's record and kAttacker's
// address at kLastAttacker. When both already match, the routine skips the pair without touching
// the geometry.
constexpr uint16_t kAttacker = 0x0C80, kDefender = pool::kMain;
// place pokes these at 0xC70000 | address, and prepare stores them as 16-bit pointers at $10 and
// $12.
constexpr uint16_t kRecord = 0x8000, kList = 0x8100;  // in bank $C7
constexpr uint8_t kHitAttackId = 0x30, kLastAttacker = 0x31;
// Output offsets on the direct page: the box centre, the body rectangle's centre and the overlap
// on each axis. All of them lie in the $14-$2B range that prepare fills with $FFFF, so an output
// the routine never writes reads $FFFF.
constexpr uint16_t kAttackCx = 0x1C, kAttackCy = 0x1E, kBodyCx = 0x20, kBodyCy = 0x22, kOverlapX = 0x28,
                   kOverlapY = 0x2A;

// The record at kRecord is five bytes: id, half width, half height, then the signed x and y
// offsets.
struct Box {
  uint8_t id, half_w, half_h;
  int8_t dx, dy;
};
// One four-byte list entry. place ends the list with a single zero byte.
struct Rect {
  uint8_t half_w, half_h;
  int8_t dx, dy;
};
struct Side {
  uint16_t x, y;
  uint8_t attr;
};

// hit_result is the 1-based index of the rectangle that hit, or 0 for none; "the second rectangle"
// expects 2.
struct OverlapCase {
  const char *what;
  Box box;
  std::vector<Rect> list;
  Side attacker, defender;
  uint8_t old_hit_attack_id;
  uint16_t old_last_attacker;
  uint16_t hit_result;
  uint16_t attack_cx, attack_cy;  // $FFFF: not written
  int16_t overlap_x, overlap_y;   // on a hit
};

class BoxOverlap : public GameFixture {
 protected:
  GameCart cart;
  void SetUp() override {
    GameFixture::SetUp();
    // A fresh cart on each SetUp, because the looped tests call SetUp again for every case.
    cart = GameCart();
    guest_code::box_overlap(cart);
  }
  void place(const OverlapCase &c) {
    // The signed offsets go in as their two's-complement bytes.
    cart.poke(0xC70000 | kRecord, {c.box.id, c.box.half_w, c.box.half_h, uint8_t(c.box.dx), uint8_t(c.box.dy)});
    std::vector<uint8_t> list;
    for (const Rect &r : c.list) list.insert(list.end(), {r.half_w, r.half_h, uint8_t(r.dx), uint8_t(r.dy)});
    // The zero terminator. The empty-list case pokes only this byte and expects a miss.
    list.push_back(0);
    cart.poke(0xC70000 | kList, list);
    load(cart);
  }
  static void prepare(const OverlapCase &c) {
    // 16-bit A and X with D = 0, as the M0X0 entry expects, so object 0 is the direct page.
    set_widths(0, 0);
    g_cpu.D = 0;
    // A non-zero result word, so a miss's store of 0 shows in the RAM comparison.
    set_object16(0, 0x00, 0x5555);
    set_object16(0, 0x04, c.attacker.x);
    set_object16(0, 0x06, c.attacker.y);
    set_object16(0, 0x08, c.defender.x);
    set_object16(0, 0x0A, c.defender.y);
    set_object16(0, 0x0C, uint16_t(0xFF00 | c.attacker.attr));  // the high bytes are never read
    set_object16(0, 0x0E, uint16_t(0xFF00 | c.defender.attr));
    set_object16(0, 0x10, kRecord);
    set_object16(0, 0x12, kList);
    // Fills the scratch $14-$2B with $FFFF so that any untouched output reads $FFFF.
    for (uint16_t at = 0x14; at < 0x2C; at += 2) set_object16(0, uint8_t(at), 0xFFFF);
    set_object16(0, 0x2C, kDefender);
    set_object16(0, 0x2E, kAttacker);
    // The defender's recorded hit; the skip case sets both fields to match the box id and
    // kAttacker.
    set_object(kDefender, kHitAttackId, c.old_hit_attack_id);
    set_object16(kDefender, kLastAttacker, c.old_last_attacker);
  }
};

// The overlap on each axis is the centre distance minus the sum of the half sizes. With half
// widths 8 and 8 the sum is 16: a distance of 16 misses, and 15 hits with an x overlap of 15 - 16
// = -1 and a y overlap of 0 - 16 = -16.
TEST_F(BoxOverlap, AttackBoxAgainstTheBodyList) {
  const Box plain = {5, 8, 8, 0, 0};
  const Rect square = {8, 8, 0, 0};
  const std::vector<OverlapCase> cases = {
      {"centres sum_half_w apart: a miss", plain, {square}, {100, 100, 0}, {116, 100, 0}, 0, 0, 0, 100, 100, 0, 0},
      {"one pixel closer: a hit", plain, {square}, {100, 100, 0}, {115, 100, 0}, 0, 0, 1, 100, 100, -1, -16},
      {"equal centres", plain, {square}, {100, 100, 0}, {100, 100, 0}, 0, 0, 1, 100, 100, -16, -16},
      {"the same attack again: skipped, no geometry", plain, {square}, {100, 100, 0}, {100, 100, 0}, 5, kAttacker,
       0, 0xFFFF, 0xFFFF, 0, 0},
      {"another attack id, the old one greater: the stale carry", plain, {square}, {100, 100, 0}, {100, 100, 0}, 9,
       kAttacker, 1, 101, 100, -15, -16},
      {"another attack id, the old one smaller", plain, {square}, {100, 100, 0}, {100, 100, 0}, 3, kAttacker, 1, 100,
       100, -16, -16},
      {"last_attacker a higher record", plain, {square}, {100, 100, 0}, {100, 100, 0}, 5, 0x1000, 1, 101, 100, -15,
       -16},
      {"last_attacker 0", plain, {square}, {100, 100, 0}, {100, 100, 0}, 5, 0, 1, 100, 100, -16, -16},
      {"attacker bits 6 and 7 mirror its box", {5, 8, 8, 8, -16}, {square}, {100, 100, 0xC0}, {92, 116, 0}, 0, 0, 1,
       92, 116, -16, -16},
      {"the defender's bits mirror only its rectangles", {5, 8, 8, 8, -16}, {{8, 8, 4, 2}}, {100, 100, 0},
       {112, 86, 0xC0}, 0, 0, 1, 108, 84, -16, -16},
      {"the second rectangle", plain, {{8, 8, 100, 0}, {8, 8, 0, 0}}, {100, 100, 0}, {100, 100, 0}, 0, 0, 2, 100,
       100, -16, -16},
      {"an empty list", plain, {}, {100, 100, 0}, {100, 100, 0}, 0, 0, 0, 100, 100, 0, 0},
      {"centres at $0010 and $FFF0 are far apart", plain, {square}, {0x0010, 100, 0}, {0xFFF0, 100, 0}, 0, 0, 0,
       0x0010, 100, 0, 0},
  };
  for (const OverlapCase &c : cases) {
    // SetUp runs again per case, so each case starts from fresh RAM and a fresh cart.
    SetUp();
    SCOPED_TRACE(c.what);
    place(c);
    prepare(c);
    const auto before = ram_snapshot();
    EXPECT_EQ(call_near(bank_C2_F13A_M0X0, 0xC2), 0u);
    EXPECT_EQ(word_at(0x00), c.hit_result);
    EXPECT_EQ(word_at(kAttackCx), c.attack_cx);
    EXPECT_EQ(word_at(kAttackCy), c.attack_cy);
    // Every exit leaves a 16-bit accumulator, data bank $80 and a balanced stack.
    EXPECT_EQ(g_cpu.m, 0);
    EXPECT_EQ(g_cpu.DB, 0x80);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
    // A hit exits with 16-bit index registers, the two object addresses in A and X, and the
    // defender's record updated.
    if (c.hit_result) {
      EXPECT_EQ(int16_t(word_at(kOverlapX)), c.overlap_x);
      EXPECT_EQ(int16_t(word_at(kOverlapY)), c.overlap_y);
      EXPECT_EQ(g_cpu.x, 0);
      EXPECT_EQ(g_cpu.A, kAttacker);
      EXPECT_EQ(g_cpu.X, kDefender);
      EXPECT_EQ(g_cpu.Y, 0);
      EXPECT_EQ(g_ram[kDefender + kHitAttackId], c.box.id);
      EXPECT_EQ(word_at(kDefender + kLastAttacker), kAttacker);
    } else {
      // A miss exits with 8-bit index registers. Only the result word (zeroed) and the scratch may
      // differ from the snapshot.
      EXPECT_EQ(g_cpu.x, 1);
      std::vector<RamChange> changes = {{0, 0}, {1, 0}};
      // The scratch bytes are taken at their end values, so anything written there passes.
      for (uint32_t at = 0x14; at < 0x2C; ++at) changes.push_back({at, g_ram[at]});  // scratch
      expect_ram_changes(before, changes);
    }
    expect_p_matches_flags();
  }
}

TEST_F(BoxOverlap, BothEntriesRunTheSameBody) {
  // The centres are 10 apart, so the x overlap is 10 - 16 = -6.
  const OverlapCase c = {"", {5, 8, 8, 0, 0}, {{8, 8, 0, 0}}, {100, 100, 0}, {110, 100, 0}, 0, 0, 1, 100, 100, -6,
                         -16};
  place(c);
  prepare(c);
  // The M0X1 entry runs with 8-bit index registers; its results must match the M0X0 entry's.
  set_widths(0, 1);
  g_cpu.D = 0;
  EXPECT_EQ(call_near(bank_C2_F13A_M0X1, 0xC2), 0u);
  EXPECT_EQ(word_at(kOverlapX), uint16_t(-6));
  // The body centre is the defender's position plus the rectangle's offset, here (110, 100).
  EXPECT_EQ(word_at(kBodyCx), 110);
  EXPECT_EQ(word_at(kBodyCy), 100);
}

TEST_F(BoxOverlap, RearmingClearsOnlyTheCallersRecord) {
  // The first value equals the caller's D and is cleared. The second is another record's address
  // and must stay.
  for (const uint16_t recorded : {uint16_t(pool::kMain), uint16_t(pool::kMain + 0x50)}) {
    SetUp();
    load(cart);
    set_widths(1, 1);
    g_cpu.D = pool::kMain;
    set_object16(pool::kPlayer, kLastAttacker, recorded);
    const bool mine = recorded == pool::kMain;
    EXPECT_EQ(call_near(bank_C2_F12C_M1X1, 0xC2), 0u);
    EXPECT_EQ(word_at(pool::kPlayer + kLastAttacker), mine ? 0 : recorded);
    // The Z flag reports whether the player's recorded word equalled D.
    EXPECT_EQ(g_cpu.z, mine);
    EXPECT_EQ(g_cpu.A & 0xFF, pool::kMain & 0xFF);
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
  }
}

// Each case is prepared the same way for the compiled run and for the yield-then-interpret run.
// The returned set must name only the entry block.
TEST_F(BoxOverlap, EntryYieldResumesInTheInterpreterToTheSameEnd) {
  const std::vector<OverlapCase> cases = {
      {"", {5, 8, 8, 8, -16}, {{8, 8, 100, 0}, {8, 8, 4, 2}}, {100, 100, 0xC0}, {92, 116, 0xC0}, 9, kAttacker, 0, 0,
       0, 0, 0},
      {"", {5, 8, 8, 0, 0}, {{8, 8, 0, 0}}, {100, 100, 0}, {100, 100, 0}, 5, kAttacker, 0, 0, 0, 0, 0},
      {"", {5, 8, 8, 0, 0}, {{8, 8, 0, 0}, {4, 4, 0, 50}}, {100, 100, 0}, {100, 200, 0x40}, 0, 0x1000, 0, 0, 0, 0, 0},
  };
  for (const OverlapCase &c : cases) {
    SetUp();
    place(c);
    EXPECT_EQ(expect_block_equivalence(cart, bank_C2_F13A_M0X0, 0xC2, [&] { prepare(c); }, GuestCall::kNear),
              std::set<uint32_t>{0xC2F13A});
  }
  // The F12C run needs a loaded record and list, so it places cases[0] first.
  place(cases[0]);
  EXPECT_EQ(expect_block_equivalence(cart, bank_C2_F12C_M1X1, 0xC2,
                                     [] {
                                       g_cpu.D = pool::kMain;
                                       set_object16(pool::kPlayer, kLastAttacker, pool::kMain);
                                     },
                                     GuestCall::kNear),
            std::set<uint32_t>{0xC2F12C});
}

}  // namespace
