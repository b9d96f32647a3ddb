/*
 * Exercises the translated damage-exchange routines of bank $C2 against a cart built from
 * guest-code pieces plus three damage rows. Each case resets the fixture and lays out an object,
 * an attacker, the player and a low-RAM overlap record with place(). It then calls one routine
 * near and checks hit points, facing, hit timers, the spark record in the small pool, the sound
 * queue, and that the CPU frame is left as on entry. The last two tests run each routine with a
 * yield at every block start, collecting the block addresses reached, and check the call sites of
 * the five entries.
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

constexpr uint16_t kObject = pool::kMain;
constexpr uint16_t kAttacker = pool::kAux + 0x40;
// Byte offsets within an object record, added to a record address in set_object and in g_ram
// reads.
constexpr uint8_t kOamAttr = 0x14, kHitAttackId = 0x30, kHitPoints = 0x35, kHitTimer = 0x36, kDamageClass = 0x37,
                  kHitsLanded = 0x39;
// Absolute RAM addresses: the sound queue's write offset and first slot, the byte holding the
// command queued for an attacker whose hit count is 0, and the knockback byte the player exchange
// writes.
constexpr uint16_t kSoundWrite = 0x0B50, kSoundQueue = 0x0B52, kPlayerHitSound = 0x0C68, kKnockback = 0x0C4B;
// Offset into every damage row: the damage byte for this attack is at row + 3.
constexpr uint8_t kAttackId = 3;
// Damage rows: object_damage_table's row of class 4, damage_table's first
// row and its row of class 2 (the player's).
constexpr uint16_t kObjectRow = 0x9000, kFirstRow = 0x9100, kPlayerRow = 0x9200;

// Row pointers go into each table at the class value as a byte offset: class 4 at +4, the first
// row at +0 and class 2 at +2. The damage bytes are 5 for the object, 2 in the first row and 4 for
// the player.
GameCart damage_cart() {
  GameCart cart;
  guest_code::damage_exchange(cart);
  guest_code::small_pool_search(cart);
  guest_code::sound_queue(cart);
  cart.poke16(0xC7A7B3 + 4, kObjectRow);
  cart.poke16(0xC7A768, kFirstRow);
  cart.poke16(0xC7A768 + 2, kPlayerRow);
  // The rows are in bank $C7, so each 16-bit pointer above is an offset ORed onto 0xC70000.
  cart.poke(0xC70000 | (kObjectRow + kAttackId), {5});
  cart.poke(0xC70000 | (kFirstRow + kAttackId), {2});
  cart.poke(0xC70000 | (kPlayerRow + kAttackId), {4});
  return cart;
}

// Small-pool records are 0x20 bytes apart, so small(2) is kSmall + 0x40.
uint16_t small(int n) { return uint16_t(pool::kSmall + 0x20 * n); }

// Cases fill a Hit positionally, so the member order is part of the case tables: hit points, the
// two attributes, kind, hits, busy records, then the two x positions.
struct Hit {
  uint8_t hit_points = 10;
  uint8_t object_attr = 0x00, attacker_attr = 0x00;
  // Stored at $0002. In every case here the spark's subtype is 0 when that byte is 0 and 1
  // otherwise, $80 included.
  uint8_t attacker_kind = 1;
  // Written to the attacker's hits-landed count. At 0, the complete exchange queues the byte at
  // kPlayerHitSound instead of $10.
  uint8_t attacker_hits = 1;
  int busy_small = 0;  // records of small_object_pool in use
  // The $E0 masked exchange compares these. Equal positions clear bit 6 of the object's attribute,
  // and the object left of the attacker (100 < 120) sets it.
  uint16_t object_x = 100, attacker_x = 120;
};

class Damage : public GameFixture {
 protected:
  // Tests call SetUp() again at the start of each case, so every case starts from freshly loaded
  // RAM.
  void SetUp() override {
    GameFixture::SetUp();
    load(damage_cart());
  }
  // A hit of the attacker on the object (or of the object on the player):
  // the overlap record of attack box (100, 50) half 8 x 8 against a body at
  // (110, 50), overlaps -6 and -16.
  static void place(const Hit &h) {
    set_widths(1, 1);
    g_cpu.D = kObject;
    set_object16(kObject, field::kX, h.object_x);
    set_object(kObject, kOamAttr, h.object_attr);
    set_object(kObject, kHitAttackId, 0x80 | kAttackId);
    set_object(kObject, kHitPoints, h.hit_points);
    set_object(kObject, kDamageClass, 4);
    set_object16(kAttacker, field::kX, h.attacker_x);
    set_object(kAttacker, kHitsLanded, h.attacker_hits);
    set_object(pool::kPlayer, kHitAttackId, kAttackId);
    set_object(pool::kPlayer, kHitPoints, 9);
    set_object(pool::kPlayer, kDamageClass, 2);
    // A value distinct from $10, so the wrapped-count case shows which command was queued.
    g_ram[kPlayerHitSound] = 0x2C;
    g_ram[0x02] = h.attacker_kind;
    // Record base 0 addresses the overlap record in low RAM. The attributes are at $0C/$0E, the
    // half sizes at $14/$16, the attack centre at $1C/$1E and the body centre at $20/$22. The
    // overlaps are at $28/$2A and the attacker's record address at $2E.
    set_object16(0, 0x0C, h.attacker_attr);
    set_object16(0, 0x0E, h.object_attr);
    set_object16(0, 0x14, 8);
    set_object16(0, 0x16, 8);
    set_object16(0, 0x1C, 100);
    set_object16(0, 0x1E, 50);
    set_object16(0, 0x20, 110);
    set_object16(0, 0x22, 50);
    set_object16(0, 0x28, uint16_t(-6));
    set_object16(0, 0x2A, uint16_t(-16));
    set_object16(0, 0x2E, kAttacker);
    // Marks the first busy_small of the 48 records in use and the rest free. Every record gets X
    // fraction $5A, so the spark check can see the fraction is not rewritten.
    for (int n = 0; n < 48; ++n) {
      set_object(small(n), field::kInUse, n < h.busy_small);
      set_object(small(n), field::kXFrac, 0x5A);
    }
  }
  // The spark in the first free record: subtype, x, y; or none.
  static void expect_spark(int record, int subtype) {
    // A negative subtype means no spark is expected in the record.
    if (subtype < 0) {
      EXPECT_EQ(g_ram[small(record) + field::kInUse], 0) << "no spark";
      return;
    }
    EXPECT_EQ(g_ram[small(record) + field::kInUse], 1);
    EXPECT_EQ(g_ram[small(record) + field::kType], 0);
    EXPECT_EQ(g_ram[small(record) + field::kSubtype], subtype);
    // With the attack centre below the body's, x is centre + half width + overlap/2: 100 + 8 - 3 =
    // 105.
    EXPECT_EQ(word_at(small(record) + field::kX), 105);
    EXPECT_EQ(word_at(small(record) + field::kY), 50 + 8 - 8) << "equal centres: the offset negated";
    EXPECT_EQ(g_ram[small(record) + field::kXFrac], 0x5A) << "the old occupant's fraction";
  }
  static void expect_sound(int count, uint8_t command) {
    // Each queued command advances the write offset by 2: the command byte, then a 0.
    EXPECT_EQ(g_ram[kSoundWrite], 2 * count);
    if (count) {
      EXPECT_EQ(g_ram[kSoundQueue], command);
      EXPECT_EQ(g_ram[kSoundQueue + 1], 0);
    }
  }
  // The routine must hand back the direct page, the stack pointer, 8-bit widths, an empty recomp
  // stack and a P register matching the flags.
  static void expect_frame_left() {
    EXPECT_EQ(g_cpu.D, kObject);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
    EXPECT_EQ(g_recomp_stack_top, 0);
    expect_p_matches_flags();
  }
};

// Damage is subtracted with a floor of 0: 3 - 5 gives 0, while $FF drops to $FA, so hit points act
// as unsigned. The object's bit 6 ends as the opposite of the attacker's.
TEST_F(Damage, CompleteExchangeOnTheObject) {
  struct Case {
    const char *what;
    Hit hit;
    uint8_t damage;  // object_damage_table's byte for the attack
    uint8_t hit_points, attr;
    int subtype;
    uint8_t sound;
  } cases[] = {
      {"5 - 5", {5}, 5, 0, 0x40, 1, 0x10},
      {"3 - 5", {3}, 5, 0, 0x40, 1, 0x10},
      {"0 stays", {0}, 5, 0, 0x40, 1, 0x10},
      {"$FF is reduced", {0xFF}, 5, 0xFA, 0x40, 1, 0x10},
      {"facing each other already", {10, 0x40, 0x00}, 5, 5, 0x40, 1, 0x10},
      {"both facing the same way: the object turns", {10, 0x40, 0x40}, 5, 5, 0x00, 1, 0x10},
      {"a damage byte of 0: subtype 0, still a sound", {10}, 0, 10, 0x40, 0, 0x10},
      {"a pool attacker whose count wrapped to 0 sounds with $0C68", {10, 0, 0, 1, 0}, 5, 5, 0x40, 1, 0x2C},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    // Rebuilds the cart so this case's damage byte sits in the object's row before loading.
    GameCart cart = damage_cart();
    cart.poke(0xC70000 | (kObjectRow + kAttackId), {c.damage});
    load(cart);
    place(c.hit);
    // Preset to show that the complete exchange leaves $0000 alone.
    g_ram[0x00] = 0x01;
    EXPECT_EQ(call_near(bank_C2_F237_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kObject + kHitPoints], c.hit_points);
    EXPECT_EQ(g_ram[kObject + kOamAttr], c.attr);
    EXPECT_EQ(g_ram[kObject + kHitTimer], 6);
    EXPECT_EQ(g_ram[0x0C36], 6);
    EXPECT_EQ(g_ram[0x00], 0x01) << "hit_result is left";
    expect_spark(0, c.subtype);
    expect_sound(1, c.sound);
    expect_frame_left();
  }
}

// The mask in A selects which parts of the exchange run, and $0000 ends at 0 every time. With $C1
// the object takes the first row's 2 (10 to 8) rather than its class row's 5.
TEST_F(Damage, MaskedExchangeOnTheObject) {
  struct Case {
    const char *what;
    Hit hit;
    uint8_t mask;
    uint8_t hit_points, attr, hit_timer, player_timer;
    int subtype;
    int sounds;
  } cases[] = {
      {"mask 0: only $0000", {}, 0x00, 10, 0x00, 0, 0, -1, 0},
      {"$C1 on class 4: the first row of damage_table, the object's timer only", {10, 0x40, 0x40}, 0xC1, 8, 0x00, 6, 0,
       -1, 0},
      {"$E0, the object at the attacker's x: bit 6 cleared", {10, 0x40, 0, 1, 1, 0, 120, 120}, 0xE0, 8, 0x00, 6, 0, -1,
       0},
      {"$E0, the object left of the attacker: bit 6 set", {10, 0x00, 0, 1, 1, 0, 100, 120}, 0xE0, 8, 0x40, 6, 0, -1, 0},
      {"bit 2 without bit 1 after an aux hit: subtype 1", {10, 0, 0, 1}, 0x04, 10, 0x00, 0, 0, 1, 0},
      {"bit 2 without bit 1 after the player's hit: subtype 0", {10, 0, 0, 0}, 0x04, 10, 0x00, 0, 0, 0, 0},
      {"$1F: as the complete exchange", {10}, 0x1F, 5, 0x40, 6, 6, 1, 1},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(c.hit);
    const auto before = ram_snapshot();
    g_cpu.A = c.mask;
    EXPECT_EQ(call_near(bank_C2_F292_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kObject + kHitPoints], c.hit_points);
    EXPECT_EQ(g_ram[kObject + kOamAttr], c.attr);
    EXPECT_EQ(g_ram[kObject + kHitTimer], c.hit_timer);
    EXPECT_EQ(g_ram[0x0C36], c.player_timer);
    EXPECT_EQ(g_ram[0x00], 0) << "the mask shifted out";
    expect_spark(0, c.subtype);
    expect_sound(c.sounds, 0x10);
    // With mask 0 the only RAM written is $0000.
    if (c.mask == 0) expect_ram_changes(before, {{0x00, 0}});
    expect_frame_left();
  }
}

TEST_F(Damage, ExchangeOnThePlayer) {
  // The complete one: knockback away from the attacker's facing, the hurt
  // request, damage_table's row of the player's class, a spark of subtype 1.
  for (const uint8_t attr : {0x00, 0x40}) {
    SetUp();
    place({10, 0, attr});
    EXPECT_EQ(call_near(bank_C2_F367_M1X1, 0xC2), 0u);
    // Knockback is the attacker's attribute with bit 6 flipped: 0x00 gives 0x40.
    EXPECT_EQ(g_ram[kKnockback], attr ^ 0x40);
    EXPECT_EQ(g_ram[0x0C0F], 2);
    // The player's 9 hit points less the player row's 4.
    EXPECT_EQ(g_ram[0x0C35], 9 - 4);
    EXPECT_EQ(g_ram[kObject + kHitTimer], 6);
    EXPECT_EQ(g_ram[0x0C36], 6);
    expect_spark(0, 1);
    expect_sound(0, 0);
    expect_frame_left();
  }
  // The masked one: $E0 touches no record and leaves $07.
  SetUp();
  place({});
  auto before = ram_snapshot();
  g_cpu.A = 0xE0;
  EXPECT_EQ(call_near(bank_C2_F3B1_M1X1, 0xC2), 0u);
  expect_ram_changes(before, {{0x00, 0x07}});
  expect_frame_left();
  // $1F: everything of the complete one.
  SetUp();
  place({});
  g_cpu.A = 0x1F;
  EXPECT_EQ(call_near(bank_C2_F3B1_M1X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[kKnockback], 0x40);
  EXPECT_EQ(g_ram[0x0C0F], 2);
  EXPECT_EQ(g_ram[0x0C35], 5);
  EXPECT_EQ(g_ram[kObject + kHitTimer], 6);
  expect_spark(0, 1);
  expect_frame_left();
}

// The spark routine reads the overlap record at direct page 0, and with two records busy the spark
// lands in record 2. Equal centres negate the offset: 100 - 8 + 10 = 102. An odd overlap halves
// with an arithmetic shift, -5 to -3: 100 + 4 - 3 = 101.
TEST_F(Damage, SparkBetweenTheBoxes) {
  struct Case {
    const char *what;
    uint16_t attack_cx, half_w, body_cx;
    int16_t overlap_x;
    uint8_t damage_byte;
    uint16_t x;
    uint8_t subtype;
  } cases[] = {
      {"attack box below the body", 100, 8, 110, -6, 1, 105, 1},
      {"equal centres: negated", 100, 8, 100, -20, 1, 102, 1},
      {"an odd overlap halves downwards", 100, 4, 110, -5, 0x80, 101, 1},
      {"$0002 = 0: subtype 0", 100, 8, 110, -6, 0, 105, 0},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place({.busy_small = 2});
    g_cpu.D = 0;
    set_object16(0, 0x14, c.half_w);
    set_object16(0, 0x1C, c.attack_cx);
    set_object16(0, 0x20, c.body_cx);
    set_object16(0, 0x28, uint16_t(c.overlap_x));
    g_ram[0x02] = c.damage_byte;
    EXPECT_EQ(call_near(bank_C2_F414_M1X1, 0xC2), 0u);
    EXPECT_EQ(word_at(small(2) + field::kX), c.x);
    EXPECT_EQ(g_ram[small(2) + field::kSubtype], c.subtype);
    EXPECT_EQ(g_ram[small(2) + field::kInUse], 1);
    EXPECT_EQ(g_ram[small(2) + field::kXFrac], 0x5A);
  }
  SetUp();
  // With all 48 records busy there is no free record, so no RAM changes and the widths stay 8-bit.
  place({.busy_small = 48});
  g_cpu.D = 0;
  const auto before = ram_snapshot();
  EXPECT_EQ(call_near(bank_C2_F414_M1X1, 0xC2), 0u);
  expect_ram_changes(before, {});
  EXPECT_EQ(g_cpu.m, 1);
  EXPECT_EQ(g_cpu.x, 1);
}

// Each run picks a routine, mask and hit that reach different blocks. expect_block_equivalence
// returns the addresses it yielded at, and their union must cover every listed block start.
TEST_F(Damage, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  struct Run {
    RecompFunc routine;
    uint8_t mask;
    Hit hit;
  } runs[] = {
      {bank_C2_F292_M1X1, 0xFF, {10, 0x40, 0x40, 1, 0, 0, 100, 120}},
      {bank_C2_F292_M1X1, 0x5A, {}},
      {bank_C2_F237_M1X1, 0, {3, 0x40, 0x40}},
      {bank_C2_F367_M1X1, 0, {}},
      {bank_C2_F3B1_M1X1, 0x1F, {}},
      {bank_C2_F3B1_M1X1, 0x0A, {.busy_small = 48}},
  };
  std::set<uint32_t> yielded;
  for (const Run &run : runs) {
    SetUp();
    const Run copy = run;
    // The setup lambda holds its own copy of the run; it places the hit and loads the mask into A.
    for (const uint32_t at : expect_block_equivalence(damage_cart(), run.routine, 0xC2, [copy] {
           place(copy.hit);
           g_cpu.A = copy.mask;
         }, GuestCall::kNear)) {
      yielded.insert(at);
    }
  }
  for (const uint32_t block : {0xC2F292, 0xC2F2EA, 0xC2F307, 0xC2F237, 0xC2F26B, 0xC2F278, 0xC2F27C, 0xC2F367,
                               0xC2F3A7, 0xC2F3B1, 0xC2F3FA, 0xC2F414, 0xC2F418}) {
    // Each block start must be reached by at least one run.
    EXPECT_EQ(yielded.count(block), 1u) << std::hex << block;
  }
}

TEST_F(Damage, OurGuestCodeHoldsTheirCallSites) {
  expect_sites_hold({0xC2F237, 0xC2F292, 0xC2F367, 0xC2F3B1, 0xC2F414});
}

}  // namespace
