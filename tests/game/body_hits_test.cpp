/*
 * Tests the translated hit routines of bank $C2. The body-hit test has two entry modes and checks
 * the player's attack box and pool attackers' attack boxes against the defender's body box. The
 * object-attack test checks the defender's attack box against the player's body, and two foes' hit
 * reactions are tested as well. Each case builds a cart of guest code and hand-poked box, damage
 * and animation tables, then places records in RAM with D pointing at the defender. It then calls
 * the routine and checks flags, registers, the named outputs and, through a RAM diff, that nothing
 * else changed. Walks with expect_block_equivalence check that yielding at block starts and
 * resuming in the interpreter reaches the same end, and the blocks yielded at are collected.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// The defender's record doubles as the direct page: both placement helpers set D to it, so the
// guest code reaches its fields by their record offsets.
constexpr uint16_t kDefender = pool::kMain;
// Byte offsets inside an object record; kLastAttacker is a word (+$31 and +$32), so kAttackBox at
// +$33 is the byte just past it.
constexpr uint8_t kVisible = 0x0E, kAnimSet = 0x12, kOamAttr = 0x14, kHitAttackId = 0x30, kLastAttacker = 0x31,
                  kAttackBox = 0x33,
                  kBodyBox = 0x34, kHitPoints = 0x35, kHitsLanded = 0x39;
// Absolute RAM addresses, not record offsets; all but kPlayerHits lie below $40, the scratch range
// the body test checks directly and then leaves out of its RAM diff.
constexpr uint16_t kAttackerKind = 0x02, kHitTestMode = 0x26, kAttackerPtr = 0x2E, kPlayerHits = 0x0C49;

// Pool records are $40 bytes apart: aux(2) is pool::kAux + $80, and attack(n) counts the same way
// from the attack pool.
uint16_t aux(int n) { return uint16_t(pool::kAux + 0x40 * n); }
uint16_t attack(int n) { return uint16_t(pool::kAttack + 0x40 * n); }

// Animation set 1: attack box 1 is 8 x 8 around the attacker, id 7; body
// box 1 one rectangle of 8 x 8 around the defender. Hits within 16 pixels.
GameCart hit_cart() {
  GameCart cart;
  guest_code::box_overlap(cart);
  guest_code::body_hit_test(cart);
  // The attack-box and body-box directories as 16-bit pointers within bank $C7, at $8000 and
  // $8100.
  cart.poke16(0xC79D6D, 0x8000);
  cart.poke16(0xC79D6F, 0x8100);
  cart.poke(0xC78005, {0x07, 0x08, 0x08, 0x00, 0x00});
  // Body box n's list pointer is the word at $8100 + 2n: box 1 at $8102 leads to $8200, box 2 at
  // $8104 to $8300.
  cart.poke16(0xC78102, 0x8200);
  cart.poke(0xC78200, {0x08, 0x08, 0x00, 0x00, 0x00});
  // Body box 2: a far rectangle, then one around the body.
  cart.poke16(0xC78104, 0x8300);
  // The first rectangle of box 2 is the far one, so a hit on box 2 can only come from its second
  // rectangle, as the object-attack hit case and the reaction cases rely on.
  cart.poke(0xC78300, {0x08, 0x08, 0x64, 0x00, 0x08, 0x08, 0x00, 0x00, 0x00});
  guest_code::object_attack_test(cart);
  return cart;
}

// One pool attacker as place writes it; every attacker stands at y 100 like the defender, so only
// x decides the overlap, and hits is its landed-hits byte before the call.
struct Attacker {
  uint16_t record;
  uint8_t in_use, attack_box;
  uint16_t x;
  uint8_t anim_set;
  uint8_t hits;
};

// player_box is the player's attack box, 0 when not attacking. visible and hit_points go to the
// defender, and last_attacker is the defender's record of its attacker before the call.
struct Scene {
  uint8_t player_box;
  uint16_t player_x;
  uint8_t visible, hit_points;
  uint16_t last_attacker;
  std::vector<Attacker> pool;
};

// The reverse direction: the defender's attack box against the player's body. block_flag and
// cooldown go to $0BA7 and $0C4C.
struct ObjectAttackCase {
  const char *what;
  uint8_t block_flag, cooldown, attack_box, visible, player_hit_points, player_body_box;
  uint16_t last_attacker;  // the player's, before
  bool hit;
  uint16_t last_attacker_after;
};

class BodyHits : public GameFixture {
 protected:
  // Tests call SetUp again for each case, so each case starts from a fresh fixture with the hit
  // cart newly loaded.
  void SetUp() override {
    GameFixture::SetUp();
    load(hit_cart());
  }
  // set_widths(1, 1) matches the M1X1 entries, whose m and x the tests expect unchanged
  // afterwards. Defender and player both stand at y 100.
  static void place(const Scene &s) {
    set_widths(1, 1);
    g_cpu.D = kDefender;
    set_object16(kDefender, field::kX, 100);
    set_object16(kDefender, field::kY, 100);
    set_object(kDefender, kVisible, s.visible);
    set_object(kDefender, kAnimSet, 0x81);
    set_object(kDefender, kOamAttr, 0);
    set_object(kDefender, kBodyBox, 1);
    set_object(kDefender, kHitPoints, s.hit_points);
    set_object16(kDefender, kLastAttacker, s.last_attacker);
    // Attack box 0 means the player is not attacking; per the cases, only the pool is then
    // examined.
    set_object(pool::kPlayer, kAttackBox, s.player_box);
    set_object16(pool::kPlayer, field::kX, s.player_x);
    set_object16(pool::kPlayer, field::kY, 100);
    set_object(pool::kPlayer, kAnimSet, 1);
    // With $FF preset, one hit must leave exactly $00, and the RAM diff catches any carry into the
    // next byte.
    g_ram[kPlayerHits] = 0xFF;  // wraps on a hit
    for (const Attacker &a : s.pool) {
      set_object(a.record, field::kInUse, a.in_use);
      set_object(a.record, kAttackBox, a.attack_box);
      set_object16(a.record, field::kX, a.x);
      set_object16(a.record, field::kY, 100);
      set_object(a.record, kAnimSet, a.anim_set);
      set_object(a.record, kHitsLanded, a.hits);
    }
    // Sentinels: kind $77 survives when nothing hit, and attacker pointer $AAAA means no pool slot
    // was examined.
    g_ram[kAttackerKind] = 0x77;
    set_object16(0, kAttackerPtr, 0xAAAA);
  }
  static void place_object_attack(const ObjectAttackCase &c) {
    // The same positions with roles swapped: the defender attacks with anim set 1, and the player
    // at x 105 is 5 pixels off, well within the 16-pixel reach.
    g_cpu.D = kDefender;
    set_object16(kDefender, field::kX, 100);
    set_object16(kDefender, field::kY, 100);
    set_object(kDefender, kVisible, c.visible);
    set_object(kDefender, kAnimSet, 1);
    set_object(kDefender, kAttackBox, c.attack_box);
    set_object16(pool::kPlayer, field::kX, 105);
    set_object16(pool::kPlayer, field::kY, 100);
    set_object(pool::kPlayer, kAnimSet, 0x81);
    set_object(pool::kPlayer, kBodyBox, c.player_body_box);
    set_object(pool::kPlayer, kHitPoints, c.player_hit_points);
    set_object16(pool::kPlayer, kLastAttacker, c.last_attacker);
    // A non-zero block flag or cooldown makes the routine skip the test and clear the player's
    // record of this object, as the first two cases expect.
    g_ram[0x0BA7] = c.block_flag;
    g_ram[0x0C4C] = c.cooldown;
    // Scratch sentinels: a skip must write 0 to $00 and leave $01 at $66.
    g_ram[0x00] = 0x55;
    g_ram[0x01] = 0x66;
  }
};

// Per the table, kind comes out as 0 for the player, 1 for an aux object, or an attack object's
// in_use; $77 means unchanged.
struct BodyCase {
  const char *what;
  RecompFunc entry;
  Scene scene;
  bool hit;
  uint8_t kind;
  uint16_t last_attacker;   // the defender's, after
  uint16_t attacker_ptr;    // the last attacker examined ($AAAA: none)
  uint8_t player_hits;  // hits the player's attack gained: 0 or 1
  std::vector<uint8_t> pool_hits;  // each pool attacker's +$39 after
};

// The two entries leave mode 0 or 1 at $26; only mode 1 reports attackers from the attack pool,
// per the cases.
constexpr RecompFunc mode0 = bank_C2_EEDF_M1X1, mode1 = bank_C2_EED5_M1X1;
// Example, "the player hits": the player at x 110 is 10 from the defender's 100, inside 16. So
// kind is 0, the defender's record and the pointer both name the player, and the player's hits
// wrap from $FF to 0.
const BodyCase kBodyCases[] = {
    {"not attacking, the record names the player, invisible: cleared, no slot examined", mode0,
     {0, 100, 0, 5, pool::kPlayer, {{aux(0), 1, 1, 100, 1, 0}}}, false, 0x77, 0, 0xAAAA, 0, {0}},
    {"attacking against no hit points: early exit, the record cleared", mode1,
     {1, 100, 0x81, 0, aux(3), {}}, false, 0x77, 0, 0xAAAA, 0, {}},
    {"the player misses, an aux object hits", mode0,
     {1, 500, 0x81, 5, 0, {{aux(0), 0, 1, 100, 1, 0}, {aux(2), 1, 1, 105, 1, 0xFF}}}, true, 1, aux(2), aux(2), 0,
     {0, 0x00}},
    {"the player hits: no slot examined", mode1, {1, 110, 0x81, 5, 0, {{aux(0), 1, 1, 100, 1, 0}}}, true, 0,
     pool::kPlayer, pool::kPlayer, 1, {0}},
    {"mode 0 never reports the attack pool", mode0, {0, 100, 0x81, 5, 0, {{attack(1), 2, 1, 100, 1, 0}}}, false,
     0x77, 0, 0xAAAA, 0, {0}},
    {"mode 1 skips an attack object with in_use 1", mode1, {0, 100, 0x81, 5, 0, {{attack(1), 1, 1, 100, 1, 0}}},
     false, 0x77, 0, 0xAAAA, 0, {0}},
    {"mode 1 reports in_use 3 as the kind", mode1, {0, 100, 0x81, 5, 0, {{attack(1), 3, 1, 100, 1, 4}}}, true, 3,
     attack(1), attack(1), 0, {5}},
    {"two overlapping: the lower address wins", mode1,
     {0, 100, 0x81, 5, 0, {{aux(1), 1, 1, 100, 1, 0}, {aux(5), 1, 1, 100, 1, 0}}}, true, 1, aux(1), aux(1), 0,
     {1, 0}},
    {"a live slot without a box named by the record clears it", mode0,
     {0, 100, 0x81, 5, aux(4), {{aux(4), 1, 0, 100, 1, 0}}}, false, 0x77, 0, aux(4), 0, {0}},
    {"a free slot named by the record leaves it", mode0, {0, 100, 0x81, 5, aux(4), {{aux(4), 0, 0, 100, 1, 0}}},
     false, 0x77, aux(4), 0xAAAA, 0, {0}},
    {"the player misses while the record names the player: left", mode0, {1, 500, 0x81, 5, pool::kPlayer, {}},
     false, 0x77, pool::kPlayer, pool::kPlayer, 0, {}},
};

TEST_F(BodyHits, AttackersAgainstTheDefendersBody) {
  for (const BodyCase &c : kBodyCases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(c.scene);
    g_ram[0x01] = 0x66;
    // The bytes around those the test stores to, non-zero: a store of the
    // wrong width shows.
    set_object(kDefender, kHitAttackId - 1, 0x5B);
    // +$2F and +$33 flank the hit_attack_id byte and the last-attacker word, so a store of the
    // wrong width to either shows in the diff.
    set_object(kDefender, kAttackBox, 0x5C);
    for (const Attacker &a : c.scene.pool) {
      // The bytes on both sides of each attacker's landed-hits byte get the same guard.
      set_object(a.record, kHitsLanded - 1, 0x5D);
      set_object(a.record, kHitsLanded + 1, 0x5E);
    }
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    // 0 is a plain return; a yield would give a non-zero result.
    EXPECT_EQ(call_near(c.entry, 0xC2), 0u);
    // A hit is reported three ways: Z clear, scratch $00 non-zero, and A's low byte equal to $00.
    EXPECT_EQ(g_cpu.z, !c.hit);
    EXPECT_EQ(g_ram[0x00] != 0, c.hit);
    if (c.hit) {
      EXPECT_EQ(g_cpu.A & 0xFF, g_ram[0x00]);
    }
    EXPECT_EQ(g_ram[kAttackerKind], c.kind);
    EXPECT_EQ(word_at(kDefender + kLastAttacker), c.last_attacker);
    EXPECT_EQ(word_at(kAttackerPtr), c.attacker_ptr);
    // Example: one hit gives uint8_t(0xFF + 1) = 0.
    EXPECT_EQ(g_ram[kPlayerHits], uint8_t(0xFF + c.player_hits)) << "+$49 wraps";
    for (size_t i = 0; i < c.pool_hits.size(); ++i) {
      EXPECT_EQ(g_ram[c.scene.pool[i].record + kHitsLanded], c.pool_hits[i]) << "attacker " << i;
    }
    EXPECT_EQ(g_ram[kHitTestMode], c.entry == mode1 ? 1 : 0);
    // The routine must hand back the widths, D, the data bank $80 and the stack as they were, with
    // no recomp frames left.
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
    EXPECT_EQ(g_cpu.D, kDefender);
    EXPECT_EQ(g_cpu.DB, 0x80);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
    expect_p_matches_flags();
    // Past the scratch (checked above where it tells), only the defender's
    // record of the hit, the player's landed hits and the pool attackers'.
    for (uint32_t at = 0; at < 0x40; ++at) before[at] = g_ram[at];
    std::vector<RamChange> changes = {{kDefender + kLastAttacker, uint8_t(c.last_attacker)},
                                      {kDefender + kLastAttacker + 1u, uint8_t(c.last_attacker >> 8)},
                                      {kPlayerHits, uint8_t(0xFF + c.player_hits)}};
    // On a hit the defender's hit_attack_id takes 7, the id byte of attack box 1 in hit_cart.
    if (c.hit) changes.push_back({kDefender + kHitAttackId, 7});
    for (size_t i = 0; i < c.pool_hits.size(); ++i)
      changes.push_back({uint32_t(c.scene.pool[i].record + kHitsLanded), c.pool_hits[i]});
    expect_ram_changes(before, changes);
  }
}

TEST_F(BodyHits, PoolSlotsAfterAMissRunWithEightBitIndexes) {
  // anim_set $41: its directory entry lies at offset $104 before a miss of a
  // pool slot (an empty entry there: a miss), at offset 4 after one.
  for (const bool earlier_miss : {false, true}) {
    SetUp();
    SCOPED_TRACE(earlier_miss ? "after a miss" : "first pool test");
    // aux(1) at x 112 is 12 pixels off, so it hits whenever its directory entry is read at offset
    // 4.
    Scene s = {0, 100, 0x81, 5, 0, {{aux(1), 1, 1, 112, 0x41, 0}}};
    // aux(0) at x 400 misses first, which changes where the later slot's entry is read.
    if (earlier_miss) s.pool.insert(s.pool.begin(), {aux(0), 1, 1, 400, 1, 0});
    place(s);
    EXPECT_EQ(call_near(bank_C2_EEDF_M1X1, 0xC2), 0u);
    // Z set means no hit: the first run reads the empty entry at $104, and the run after a miss
    // finds box 1.
    EXPECT_EQ(g_cpu.z, !earlier_miss);
  }
  // A slot without a box named by the record: after a miss the word at
  // $0031 + the low byte of defender_ptr ($80) is compared and cleared.
  SetUp();
  // aux(1) is live with box 0 and named by the defender's record, while aux(0) misses before it is
  // reached.
  place({0, 100, 0x81, 5, aux(1), {{aux(0), 1, 1, 400, 1, 0}, {aux(1), 1, 0, 100, 1, 0}}});
  // The word at $B1, which is $31 plus the defender pointer's low byte $80, is preset to aux(1) so
  // its comparison matches and the clear lands there.
  set_object16(0, 0xB1, aux(1));
  EXPECT_EQ(call_near(bank_C2_EEDF_M1X1, 0xC2), 0u);
  EXPECT_EQ(word_at(0x00B1), 0);
  // The defender's own record at +$31 stays, because the compare and clear went to $B1.
  EXPECT_EQ(word_at(kDefender + kLastAttacker), aux(1));
}

TEST_F(BodyHits, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  // The scenes reach the listed blocks between them: misses before a boxless live slot, both
  // pools, no hit, a player hit and an invisible defender.
  const std::vector<std::pair<RecompFunc, Scene>> scenes = {
      {bank_C2_EEDF_M1X1, {1, 500, 0x81, 5, aux(1), {{aux(0), 1, 1, 400, 1, 0}, {aux(1), 1, 0, 100, 1, 0}}}},
      {bank_C2_EEDF_M1X1, {1, 500, 0x81, 5, aux(1), {{aux(0), 1, 1, 400, 1, 0}}}},
      {bank_C2_EED5_M1X1, {1, 500, 0x81, 5, aux(1), {{attack(0), 2, 1, 400, 1, 0}, {attack(2), 3, 1, 100, 1, 0}}}},
      {bank_C2_EED5_M1X1,
       {1, 500, 0x81, 5, aux(1),
        {{aux(0), 1, 1, 400, 1, 0}, {aux(1), 1, 0, 100, 1, 0}, {attack(0), 2, 1, 400, 1, 0}, {attack(2), 3, 1, 100, 1, 0}}}},
      {bank_C2_EEDF_M1X1, {0, 100, 0x81, 5, pool::kPlayer, {{aux(3), 1, 1, 100, 1, 0}}}},
      {bank_C2_EED5_M1X1, {0, 100, 0x81, 5, 0, {{attack(0), 1, 1, 100, 1, 0}}}},
      {bank_C2_EEDF_M1X1, {1, 105, 0x81, 5, 0, {}}},
      {bank_C2_EEDF_M1X1, {1, 105, 0, 5, 0, {}}},
  };
  // The union, over all scenes, of the block starts each walk yielded at.
  std::set<uint32_t> yielded;
  int n = 0;
  for (const auto &[entry, scene] : scenes) {
    SetUp();
    SCOPED_TRACE(n++);
    const Scene s = scene;
    // Each walk starts from a fresh hit cart with place(s) as setup and returns the block
    // addresses it yielded at; s is copied into the lambda so every run places the same scene.
    for (const uint32_t at : expect_block_equivalence(hit_cart(), entry, 0xC2, [s] { place(s); }, GuestCall::kNear)) {
      yielded.insert(at);
    }
  }
  // Every listed block must be yielded at in some scene; the set holds each address once, so a
  // count of 1 means covered.
  for (const uint32_t block : {0xC2EED5, 0xC2EEDF, 0xC2EEE5, 0xC2EE76, 0xC2EF67, 0xC2EF78, 0xC2EF7D, 0xC2EFF0,
                               0xC2EFCF, 0xC2F045, 0xC2EFDB, 0xC2F04E, 0xC2EFE5, 0xC2F058, 0xC2F13A}) {
    EXPECT_EQ(yielded.count(block), 1u) << std::hex << block;
  }
}

TEST_F(BodyHits, ObjectAttackAgainstThePlayer) {
  // In the last case the player's body box 2 has its first rectangle far away, so only the second
  // overlaps, and the player's record goes from 0 to kDefender.
  const ObjectAttackCase cases[] = {
      {"blocking flags: no test, the record of this object cleared", 1, 0, 1, 0x81, 5, 2, kDefender, false, 0},
      {"cooldown: no test, the record cleared", 0, 4, 1, 0x81, 5, 2, kDefender, false, 0},
      {"no attack box: the record cleared", 0, 0, 0, 0x81, 5, 2, kDefender, false, 0},
      {"a record of another object stays", 0, 0, 0, 0x81, 5, 2, aux(1), false, aux(1)},
      {"invisible: the record stays", 0, 0, 1, 0, 5, 2, kDefender, false, kDefender},
      {"a player without hit points: the record stays", 0, 0, 1, 0x81, 0, 2, kDefender, false, kDefender},
      {"a player without a body box: the record stays", 0, 0, 1, 0x81, 5, 0, kDefender, false, kDefender},
      {"a hit on the second rectangle", 0, 0, 1, 0x81, 5, 2, 0, true, kDefender},
  };
  for (const ObjectAttackCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    set_widths(1, 1);
    place_object_attack(c);
    EXPECT_EQ(call_near(bank_C2_F08D_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_cpu.z, !c.hit);
    EXPECT_EQ(word_at(pool::kPlayer + kLastAttacker), c.last_attacker_after);
    if (c.hit) {
      // A hit leaves A = 2 and X = 4, stores them at $0C4A and $0C4C (the cooldown byte), and
      // gives the player's +$30 attack id 7.
      EXPECT_EQ(g_cpu.A & 0xFF, 2);
      EXPECT_EQ(g_cpu.X, 4);
      EXPECT_EQ(g_ram[0x0C4A], 2);
      EXPECT_EQ(g_ram[0x0C4C], 4);
      EXPECT_EQ(g_ram[0x0C30], 7) << "the player's hit_attack_id";
    } else {
      // A skip or miss writes 0 to $00 only, and the cooldown stays as placed.
      EXPECT_EQ(g_ram[0x00], 0);
      EXPECT_EQ(g_ram[0x01], 0x66) << "a skip leaves the high byte";
      EXPECT_EQ(g_ram[0x0C4C], c.cooldown);
    }
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
    EXPECT_EQ(g_cpu.D, kDefender);
    EXPECT_EQ(g_cpu.S, kEntryS);
    expect_p_matches_flags();
  }
  std::set<uint32_t> yielded;
  // Five cases cover the walk's branches: a blocked skip, another object's record, invisible, a
  // hit, and no body box.
  for (const ObjectAttackCase &c : {cases[0], cases[3], cases[4], cases[7], cases[6]}) {
    SetUp();
    for (const uint32_t at :
         expect_block_equivalence(hit_cart(), bank_C2_F08D_M1X1, 0xC2, [c] { place_object_attack(c); }, GuestCall::kNear)) {
      yielded.insert(at);
    }
  }
  // An exact set: the walks must yield at these blocks and at no others.
  EXPECT_EQ(yielded, (std::set<uint32_t>{0xC2F08D, 0xC2F07B, 0xC2F086, 0xC2F13A, 0xC2F11B, 0xC2F12B}));
}

// The hit tests with everything a hit reaction calls: the damage exchange
// (object_damage_table's row of class 4 takes 3 for attack 7, damage_table's
// first row 2), the spark, the sound queue and the animation start (the
// script of animation n of set 1 at $B000 + $10 n).
GameCart reaction_cart() {
  GameCart cart = hit_cart();
  guest_code::hit_reactions(cart);
  guest_code::damage_exchange(cart);
  guest_code::small_pool_search(cart);
  guest_code::sound_queue(cart);
  guest_code::animation(cart);
  // Each table's row pointer leads to $9000 or $9100, where the byte at offset 7, for attack 7,
  // holds the amount.
  cart.poke16(0xC7A7B3 + 4, 0x9000);
  cart.poke16(0xC7A768, 0x9100);
  cart.poke(0xC79007, {3});
  cart.poke(0xC79107, {2});
  cart.poke16(0xC76089, 0xA000);
  // Animation n's script pointer at $A000 + 2n is $B000 + $10n, so the defender's word at +$10
  // shows which animation started; animation 5 gives $B050.
  for (uint16_t n = 0; n < 16; ++n) cart.poke16(0xC7A000 + 2 * n, uint16_t(0xB000 + 0x10 * n));
  return cart;
}

// The fixture's scene placement, for the case placement below.
struct BodyHitsAccess : BodyHits {
  using BodyHits::place;
};

// hit_points_after follows the cart's amounts: 10 becomes 7 when the player attacks, 8 for an
// attack object, and 3 becomes 0.
struct ReactionCase {
  const char *what;
  RecompFunc reaction;
  uint16_t attacker;  // pool::kPlayer or a pool slot
  uint8_t in_use, attack_id;
  uint8_t body_box, hits_landed, airborne, hit_points;
  bool hit;
  uint8_t animation, substate, hurt_lock, hit_points_after, player_timer;
  bool spark;
};

// The player attacks from x 105 with attack box 1 when it is the attacker. Otherwise it stands at
// x 500 with no attack box, and the single pool attacker stands at x 100.
void place_reaction(const ReactionCase &c) {
  const bool player = c.attacker == pool::kPlayer;
  BodyHitsAccess::place({uint8_t(player), player ? uint16_t(105) : uint16_t(500), 0x81, c.hit_points, 0,
                         player ? std::vector<Attacker>{} : std::vector<Attacker>{{c.attacker, c.in_use, 1, 100, 1, 0}}});
  // Overrides place's anim set $81 so the case's body box, 1 or 2, is read through set 1.
  g_ram[kDefender + kAnimSet] = 1;
  g_ram[kDefender + kBodyBox] = c.body_box;
  g_ram[kDefender + kHitsLanded] = c.hits_landed;
  g_ram[kDefender + 0x2D] = c.airborne;
  g_ram[kDefender + 0x37] = 4;
  // Sentinels: substate $55 and animation word $EEEE survive a miss, as the no-hit cases expect.
  g_ram[kDefender + field::kSubstate] = 0x55;
  g_ram[kDefender + 0x10] = 0xEE;
  g_ram[kDefender + 0x11] = 0xEE;
}

TEST_F(BodyHits, HitReactionsOfTheFirstFoes) {
  const RecompFunc walker = bank_C2_0C5B_M1X1, shooter = bank_C2_0E7E_M1X1;
  const ReactionCase cases[] = {
      {"no hit", walker, aux(2), 0, 7, 1, 0, 0, 10, false, 0, 0x55, 0, 10, 0, false},
      {"hits_landed 1, second rectangle: animation $0A", walker, pool::kPlayer, 0, 7, 2, 1, 0, 10, true, 0x0A, 0, 0,
       7, 6, true},
      {"first rectangle: animation 4", walker, pool::kPlayer, 0, 7, 1, 0, 0, 10, true, 4, 0, 0, 7, 6, true},
      {"second rectangle: animation 5", walker, pool::kPlayer, 0, 7, 2, 0, 0, 10, true, 5, 0, 0, 7, 6, true},
      {"attack pool in_use 2: mask $C1", walker, attack(1), 2, 7, 1, 0, 0, 10, true, 4, 0, 0, 8, 0, false},
      {"attack pool in_use 3: mask $E0", walker, attack(1), 3, 7, 1, 0, 0, 10, true, 4, 0, 0, 8, 0, false},
      {"no hit points left", walker, pool::kPlayer, 0, 7, 1, 0, 0, 3, true, 4, 2, 2, 0, 6, true},
      {"a bit-7 attack", walker, pool::kPlayer, 0, 0x87, 1, 0, 0, 10, true, 4, 2, 2, 7, 6, true},
      {"airborne", walker, pool::kPlayer, 0, 7, 1, 0, 1, 10, true, 4, 2, 2, 7, 6, true},
      {"shooter: animation 2 whatever it was hit on", shooter, pool::kPlayer, 0, 7, 2, 1, 1, 10, true, 2, 0, 0, 7, 6,
       true},
      {"shooter: an aux object", shooter, aux(2), 1, 7, 1, 0, 0, 3, true, 2, 2, 0, 0, 6, true},
      {"shooter never sees the attack pool", shooter, attack(1), 2, 7, 1, 0, 0, 10, false, 0, 0x55, 0, 10, 0, false},
  };
  for (const ReactionCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    GameCart cart = reaction_cart();
    // Replaces the id byte of attack box 1 for each case, $87 in the bit-7 case.
    cart.poke(0xC78005, {c.attack_id});
    load(cart);
    place_reaction(c);
    // The bytes beside those the reaction and the exchange store to in the
    // foe's and the player's records, non-zero: a store of the wrong width
    // shows.
    g_ram[kDefender + 0x47] = 0x5A;
    // +$47 and +$49 flank the hurt lock at +$48; the player's +$35 and +$37 flank its hit timer at
    // +$36.
    g_ram[kDefender + 0x49] = 0x5B;
    g_ram[pool::kPlayer + 0x35] = 0x5C;
    g_ram[pool::kPlayer + 0x37] = 0x5D;
    g_cpu.A = 0xA500;  // the accumulator's unused high byte
    std::vector<uint8_t> before = ram_snapshot();
    EXPECT_EQ(call_near(c.reaction, 0xC2), 0u);
    // A hit puts the foe in state 4; a miss leaves 0.
    EXPECT_EQ(g_ram[kDefender + field::kState], c.hit ? 4 : 0);
    EXPECT_EQ(g_ram[kDefender + field::kSubstate], c.substate);
    EXPECT_EQ(g_ram[kDefender + 0x48], c.hurt_lock);
    EXPECT_EQ(g_ram[kDefender + kHitPoints], c.hit_points_after);
    EXPECT_EQ(word_at(kDefender + 0x10), c.hit ? 0xB000 + 0x10 * c.animation : 0xEEEE) << "the animation started";
    EXPECT_EQ(g_ram[0x0C36], c.player_timer) << "the player's hit_timer";
    EXPECT_EQ(g_ram[pool::kSmall] != 0, c.spark);
    EXPECT_EQ(g_cpu.D, kDefender);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
    // Past the scratch, the hit test's bytes (the foe's record of the hit,
    // the attackers' landed hits), the spark and the sound queue as the run
    // leaves them: their own tests state them. Besides those, on a hit only
    // the foe's hit state, hit points, hit timer and animation, and the
    // player's hit timer; nothing at all otherwise.
    for (uint32_t at = 0; at < 0x30; ++at) before[at] = g_ram[at];
    for (const uint32_t at : {uint32_t(kDefender + kHitAttackId), uint32_t(kDefender + kLastAttacker),
                              uint32_t(kDefender + kLastAttacker + 1), uint32_t(kPlayerHits),
                              c.attacker + uint32_t(kHitsLanded), 0x0B50u, 0x0B52u, 0x0B53u})
      before[at] = g_ram[at];
    for (uint32_t at = pool::kSmall; at < pool::kSmall + 0x20u; ++at) before[at] = g_ram[at];
    std::vector<RamChange> changes;
    if (c.hit) {
      // Example, "first rectangle": animation 4 starts at $B040, so +$10 gets $40 and +$11 gets
      // $B0; hit points go from 10 to 7, and both hit timers take 6.
      changes = {{kDefender + field::kState, 4},
                 {kDefender + field::kSubstate, c.substate},
                 {kDefender + field::kStep, 0},
                 {kDefender + kHitPoints, c.hit_points_after},
                 {kDefender + 0x36u, 6},
                 {kDefender + 0x10u, uint8_t(0x10 * c.animation)},
                 {kDefender + 0x11u, uint8_t((0xB000 + 0x10 * c.animation) >> 8)},
                 {pool::kPlayer + 0x36u, c.player_timer}};
      // The animation start's frame fields and tile-reload bit, and the
      // exchange's facing, as their own tests state them.
      for (const uint8_t i : {kAnimSet, uint8_t(0x13), kOamAttr, uint8_t(0x16), uint8_t(0x17), uint8_t(0x19)})
        changes.push_back({kDefender + uint32_t(i), g_ram[kDefender + i]});
      // The hurt lock enters the diff only when a case expects it non-zero: out of hit points, a
      // bit-7 attack, or airborne.
      if (c.hurt_lock) changes.push_back({kDefender + 0x48u, c.hurt_lock});
    }
    expect_ram_changes(before, changes);
  }
  // Every case: several differ only in the values stored, which the
  // automatic walk does not tell apart.
  std::set<uint32_t> yielded;
  for (const ReactionCase &c : cases) {
    SetUp();
    GameCart cart = reaction_cart();
    cart.poke(0xC78005, {c.attack_id});
    for (const uint32_t at :
         expect_block_equivalence(cart, c.reaction, 0xC2, [c] { place_reaction(c); }, GuestCall::kNear)) {
      yielded.insert(at);
    }
  }
  for (const uint32_t block : {0xC20C5B, 0xC20C5E, 0xC20C72, 0xC20C76, 0xC20C85, 0xC20C88, 0xC20C8A, 0xC20C8D,
                               0xC20CA7, 0xC20E7E, 0xC20E81, 0xC20E89, 0xC20E8C, 0xC20EA0}) {
    EXPECT_EQ(yielded.count(block), 1u) << std::hex << block;
  }
}

// Hands the three routine entries called from this file to expect_sites_hold.
TEST_F(BodyHits, OurGuestCodeHoldsTheirCallSites) {
  expect_sites_hold({0xC2EED5, 0xC2EEDF, 0xC2F08D});
}

}  // namespace
