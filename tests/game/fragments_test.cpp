/*
 * Tests the burst at $C1:6DF1, which fills free records of the small pool with fragments, and the
 * per-frame fragment routine at $C1:6D6A, which starts each fragment's animation, moves it,
 * bounces it once off a solid tile, and draws or deletes it in alternate frames. The fixture
 * places the guest code and its services in the cartridge before the background fixture sets up.
 * Each test places records, then calls the translated routine with 8-bit registers and D naming
 * the record, as the object loop would. It then checks the record's fields or the exact RAM
 * changes. The last tests rerun each routine with a yield at every block start and require the
 * same end as a straight run.
 */
#include <gtest/gtest.h>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_stack.h"
#include "support/background_kit.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// The seed is a word at the bottom of the direct page, so the tests set it through set_object16
// with record 0; the phase byte picks which of two neighbouring records draws and deletes in the
// current frame.
constexpr uint16_t kSeed = 0x00F5, kPhaseByte = 0x00D2, kCameraX = 0x1EB5, kCameraY = 0x1EB8;
// Offsets within a fragment's record, used with set_object and word_at on a record's base.
constexpr uint8_t kBounceCount = 0x0C, kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kTileBase = 0x15,
                  kXSpeed = 0x1A, kYSpeed = 0x1C, kGravity = 0x1E;
// own_frame(kFrames, n) is $9800 + 8n, so animation 3 starts at $9818 and animation 5 at $9828.
constexpr uint16_t kFrames = 0x9800;  // each animation of set 8 a first frame of its own
// The four spawn records (x, y, x_speed, y_speed), at offsets 0, 8, $10, $18.
constexpr uint16_t kSpawn[4][4] = {{0x0100, 0x0200, 0x0010, 0x0020},
                                   {0x0101, 0x0201, 0x0011, 0x0021},
                                   {0x0102, 0x0202, 0x0012, 0x0022},
                                   {0x0103, 0x0203, 0x0013, 0x0023}};

// Records lie $20 bytes apart from pool::kSmall, so record 20 starts $280 past it; fill_pool
// assumes 48 of them.
uint16_t small_record(int i) { return uint16_t(pool::kSmall + 0x20 * i); }

// Our guest code of the burst ($C1:6DF1) and the bouncing fragment ($C1:6D6A).
void fragment_code(GameCart &cart) {
  // The bouncing fragment, placed byte for byte at its guest address so the interpreter and the
  // block equivalence runs see the same code as the translated routine; the $6D9D marker gives the
  // address of the bytes after it.
  cart.poke(0xC16D6A, {0xA5, 0x01, 0xD0, 0x2F, 0xE6, 0x01, 0xA9, 0x08, 0x85, 0x12, 0x64, 0x0C, 0xAF, 0x8D, 0xFE,
                       0x7E, 0x85, 0x14, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0x40, 0x09, 0x20, 0x04, 0x14, 0xA5, 0x0B,
                       0x29, 0x0F, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x0D, 0x24, 0x0B, 0x10, 0x02, 0xA9, 0x12, 0xAA,
                       0xBF, 0x00, 0xFE, 0x7E, 0x85, 0x15,
                       // $6D9D
                       0x22, 0x3F, 0x02, 0xC1, 0x7B, 0x0A, 0x0A, 0x0A, 0x2A, 0x4D, 0xD2, 0x00, 0x4A, 0x90, 0x44,
                       0xA5, 0x0C, 0xD0, 0x32, 0xC2, 0x20, 0xA5, 0x05, 0x8D, 0x00, 0x00, 0xA5, 0x08, 0x8D, 0x02,
                       0x00, 0x22, 0xFD, 0x06, 0xC1, 0xC9, 0x30, 0x00, 0x90, 0x1D, 0xA9, 0x00, 0x00, 0x38, 0xE5,
                       0x1C, 0x4A, 0x4A, 0x85, 0x1C, 0xE6, 0x0C, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0x03, 0x00, 0xD0,
                       0x08, 0xA9, 0x00, 0x00, 0x38, 0xE5, 0x1A, 0x85, 0x1A, 0xE2, 0x20, 0x22, 0x0A, 0x1F, 0xC0,
                       0xA5, 0x0E, 0xD0, 0x04, 0x22, 0x4E, 0x08, 0xC1, 0x60});
  // The burst, placed the same way, with a marker at $6E31 where its second loop begins.
  cart.poke(0xC16DF1, {0xA0, 0x18, 0x22, 0xB5, 0x07, 0xC1, 0xF0, 0x03, 0x4C, 0x8C, 0x6E, 0xFE, 0x00, 0x00, 0xA9,
                       0x03, 0x9D, 0x0A, 0x00, 0xA9, 0x50, 0x9D, 0x1E, 0x00, 0x9E, 0x0B, 0x00, 0xC2, 0x20, 0xB9,
                       0x59, 0xB1, 0x9D, 0x05, 0x00, 0xB9, 0x5B, 0xB1, 0x9D, 0x08, 0x00, 0xB9, 0x5D, 0xB1, 0x9D,
                       0x1A, 0x00, 0xB9, 0x5F, 0xB1, 0x9D, 0x1C, 0x00, 0x98, 0x38, 0xE9, 0x08, 0x00, 0xA8, 0xB0,
                       0xC5, 0xA0, 0x10, 0x00,
                       // $6E31
                       0x22, 0xB5, 0x07, 0xC1, 0xD0, 0x55, 0xFE, 0x00, 0x00, 0xA9, 0x03, 0x9D, 0x0A, 0x00, 0xA9,
                       0x50, 0x9D, 0x1E, 0x00, 0x22, 0xD3, 0x01, 0xC1, 0x29, 0x03, 0xF0, 0xF8, 0x9D, 0x0B, 0x00,
                       0xC2, 0x20, 0x22, 0xD3, 0x01, 0xC1, 0x18, 0x69, 0x80, 0x00, 0x29, 0xFF, 0x03, 0x9D, 0x1A,
                       0x00, 0x22, 0xD3, 0x01, 0xC1, 0x18, 0x69, 0x80, 0x00, 0x29, 0xFF, 0x03, 0x9D, 0x1C, 0x00,
                       0x22, 0xD3, 0x01, 0xC1, 0x29, 0x1F, 0x00, 0x18, 0x69, 0x20, 0x00, 0x9D, 0x05, 0x00, 0x22,
                       0xD3, 0x01, 0xC1, 0x29, 0x3F, 0x00, 0x18, 0x69, 0x30, 0x07, 0x9D, 0x08, 0x00, 0x88, 0xD0,
                       0xA5, 0xE2, 0x30, 0x60});
}

class Fragments : public BackgroundFixture {
 protected:
  void SetUp() override {
    // Everything goes into the cartridge before the base set-up runs; tests that call SetUp again
    // within one test poke the same bytes once more.
    foe_kit::place_services(cart);
    guest_code::random_generator(cart);
    guest_code::small_pool_search(cart);
    guest_code::movers(cart);
    fragment_code(cart);
    // Record i, word w of the spawn table lies at $C0:B159 + 8i + 2w, so record 2's y speed is at
    // $C0:B16F.
    for (int i = 0; i < 4; ++i)
      for (int w = 0; w < 4; ++w) cart.poke16(0xC0B159 + 8 * i + 2 * w, kSpawn[i][w]);
    // Set 8 with control byte 0 and five ticks per frame, its frames from kFrames on.
    foe_kit::one_frame_animations(cart, 0x08, 0x00, 5, kFrames);
    BackgroundFixture::SetUp();
  }
  // The first `live` records of the small pool in use, the rest free but
  // for the bytes the burst must leave alone.
  static void fill_pool(int live) {
    // Every byte of every record starts as $C0 plus its offset, so a byte the burst leaves alone
    // keeps a known value: offset 4 reads $C4.
    for (int i = 0; i < 48; ++i) {
      for (int b = 0; b < 0x20; ++b) g_ram[small_record(i) + b] = uint8_t(0xC0 + b);
      // The word $0101 marks the record in use; a free record gets 0 in both bytes.
      set_object16(small_record(i), field::kInUse, i < live ? 0x0101 : 0);
    }
    // A fixed seed makes the random draws repeatable.
    set_object16(0, kSeed, 0x0D37);
  }
  static uint32_t burst() {
    set_widths(1, 1);
    // D names the record the burst runs as, as the object loop would set it.
    g_cpu.D = 0x0C00;
    return call_near(bank_C1_6DF1_M1X1, 0xC1);
  }
  // A running fragment at record `at` that no longer probes, in the camera's window.
  static void place_fragment(uint16_t at) {
    // State 1 and a bounce count of 1 skip the start-up and the tile probe; with zero speed and
    // gravity the fragment stays at (0x80, 0x780), inside the camera's window at y $700.
    set_object(at, field::kInUse, 1);
    set_object(at, field::kState, 1);
    set_object16(at, kBounceCount, 1);
    set_object16(at, field::kX, 0x0080);
    set_object16(at, field::kY, 0x0780);
    set_object16(at, kYSpeed, 0);
    set_object(at, kGravity, 0);
    set_object16(kCameraX, 0, 0x0000);
    set_object16(kCameraY, 0, 0x0700);
  }
  static uint32_t run(uint16_t at) {
    set_widths(1, 1);
    // D is the fragment's own record, which the routine reads and writes through direct-page
    // addresses.
    g_cpu.D = at;
    return call_near(bank_C1_6D6A_M1X1, 0xC1);
  }
};

// Four table fragments and sixteen random ones fill records 0 to 19 of an empty pool.
TEST_F(Fragments, BurstMakesFourTableAndSixteenRandomFragments) {
  fill_pool(0);
  EXPECT_EQ(burst(), 0u);
  EXPECT_TRUE(g_cpu.m && g_cpu.x);
  // The burst must leave the stack pointer where it found it, its pushes all pulled.
  EXPECT_EQ(g_cpu.S, kEntryS);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const uint16_t at = small_record(i);
    EXPECT_EQ(g_ram[at + field::kInUse], 1);
    EXPECT_EQ(g_ram[at + field::kState], 0);
    EXPECT_EQ(g_ram[at + field::kType], 3);
    EXPECT_EQ(g_ram[at + kGravity], 0x50);
    EXPECT_EQ(g_ram[at + field::kXFrac], 0xC4) << "the fractions keep the free record's bytes";
    EXPECT_EQ(g_ram[at + field::kYFrac], 0xC7);
    const uint16_t x = word_at(at + field::kX), y = word_at(at + field::kY);
    if (i < 4) {
      // The table is read from offset $18 downward, so record 0 takes kSpawn[3] and record 3 takes
      // kSpawn[0].
      const uint16_t *spawn = kSpawn[3 - i];  // offset $18 first
      EXPECT_EQ(g_ram[at + field::kSubtype], 0);
      EXPECT_EQ(x, spawn[0]);
      EXPECT_EQ(y, spawn[1]);
      EXPECT_EQ(word_at(at + kXSpeed), spawn[2]);
      EXPECT_EQ(word_at(at + kYSpeed), spawn[3]);
    } else {
      EXPECT_GE(g_ram[at + field::kSubtype], 1);
      EXPECT_LE(g_ram[at + field::kSubtype], 3);
      // The random fragments land in fixed windows: x from 32 to 63, y from $730 to $76F, and each
      // speed at most $3FF.
      EXPECT_TRUE(x >= 32 && x <= 63) << x;
      EXPECT_TRUE(y >= 0x730 && y <= 0x76F) << y;
      EXPECT_LE(word_at(at + kXSpeed), 0x03FF);
      EXPECT_LE(word_at(at + kYSpeed), 0x03FF);
    }
  }
  // Record 20 stays free because the burst makes only twenty fragments.
  EXPECT_EQ(g_ram[small_record(20) + field::kInUse], 0);
}

TEST_F(Fragments, AFullPoolEndsTheBurstWhereItFills) {
  // With no free record, the burst returns before storing anything.
  fill_pool(48);
  auto before = ram_snapshot();
  EXPECT_EQ(burst(), 0u);
  EXPECT_TRUE(g_cpu.m && g_cpu.x) << "8-bit registers also at once";
  expect_ram_changes(before, {});

  // Two free records: two table fragments, and no random draw at all.
  fill_pool(46);
  before = ram_snapshot();
  EXPECT_EQ(burst(), 0u);
  EXPECT_TRUE(g_cpu.m && g_cpu.x);
  // The two free records, 46 and 47, take the first two table entries, offsets $18 and $10, and
  // the seed is unchanged because no random fragment was started.
  EXPECT_EQ(word_at(small_record(46) + field::kX), kSpawn[3][0]);
  EXPECT_EQ(word_at(small_record(47) + field::kX), kSpawn[2][0]);
  EXPECT_EQ(word_at(kSeed), 0x0D37);
}

TEST_F(Fragments, ASeedOnAFixedPointLoopsUntilTheDeadline) {
  fill_pool(0);
  // With the seed at 0, the subtype draw is retried while its low two bits are 0, so the first
  // random fragment never finishes.
  set_object16(0, kSeed, 0x0000);  // every draw gives 0: A AND 3 is never other than 0
  set_widths(1, 1);
  g_cpu.D = 0x0C00;
  // The deadline counts from a master clock of 0; once it passes, the run unwinds with
  // kLleYieldUnwind and leaves the recomp stack empty.
  g_cpu.master_clock = 0;
  arm_deadline(200000);
  EXPECT_EQ(call_near(bank_C1_6DF1_M1X1, 0xC1), kLleYieldUnwind);
  EXPECT_EQ(g_recomp_stack_top, 0);
  EXPECT_EQ(g_ram[small_record(4) + field::kType], 3) << "stuck in the first random fragment";
  EXPECT_EQ(g_ram[small_record(5) + field::kInUse], 0);
}

TEST_F(Fragments, BurstYieldsWhereTheGuestWould) {
  const auto prepare = [] {
    // With 42 records in use, six are free: four take table fragments and two take random ones, so
    // the run passes through both loops and the exit on a full pool.
    fill_pool(42);  // four table fragments, two random ones, then a full pool
    g_cpu.D = 0x0C00;
  };
  const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C1_6DF1_M1X1, 0xC1, prepare, GuestCall::kNear);
  // Each listed block start must be among those the equivalence runs yielded at.
  for (const uint32_t block : {0xC16DF1, 0xC16DF3, 0xC16DF7, 0xC16E31, 0xC16E35, 0xC16E44, 0xC16E48, 0xC16E55,
                               0xC16E63, 0xC16E71, 0xC16E7F})
    EXPECT_TRUE(at.count(block)) << std::hex << block;
  expect_sites_hold({0xC16DF1, 0xC16D6A});
}

TEST_F(Fragments, FragmentStartsWithItsSubtypesAnimationAndSpriteSet) {
  // The animation is the subtype's low four bits, the sprite set its bit 7.
  for (const uint8_t subtype : {0x83, 0x35}) {
    SetUp();
    SCOPED_TRACE(int(subtype));
    // Bits 0 to 2 of the attribute come from $FE8D; bit 5 is always set and bit 6, the flip, is
    // copied from the random draw.
    g_ram[0xFE8D] = 0x05;
    g_ram[0xFE0D] = 0x40;
    g_ram[0xFE12] = 0x60;
    const uint16_t at = small_record(1);
    place_fragment(at);
    set_object(at, field::kState, 0);
    // A bounce count word of $0107 becomes $0100: start-up clears only the low byte.
    set_object16(at, kBounceCount, 0x0107);
    set_object(at, field::kSubtype, subtype);
    set_object16(at, kYSpeed, 0x0100);
    set_object16(0, kSeed, 0x0D37);
    g_ram[kPhaseByte] = 0;  // record 1 is processed in even frames
    EXPECT_EQ(run(at), 0u);
    EXPECT_EQ(g_ram[at + field::kState], 1);
    EXPECT_EQ(g_ram[at + kAnimSet], 0x88) << "set 8 with the tile reload request";
    EXPECT_EQ(word_at(at + kAnimPtr), foe_kit::own_frame(kFrames, subtype & 0x0F));
    EXPECT_EQ(g_ram[at + kTileBase], subtype & 0x80 ? 0x60 : 0x40);
    const uint8_t flip = uint8_t(guest_code::random_seed_after(0x0D37)) & 0x40;
    EXPECT_EQ(g_ram[at + kOamAttr], 0x05 | 0x20 | flip);
    EXPECT_EQ(word_at(at + kBounceCount), 0x0100) << "only the low byte cleared";
    // A y speed of $0100 moves y from $0780 to $077F in the same frame.
    EXPECT_EQ(word_at(at + field::kY), 0x077F) << "it moves in its first frame";
    EXPECT_EQ(g_ram[at + field::kVisible], 0x81) << "and is drawn";
  }
}

TEST_F(Fragments, FragmentBouncesOnceOffASolidTile) {
  // A falling speed of $FF00, negated to $0100 and shifted right twice, gives $0040; a rising
  // speed of $0200, negated to $FE00 and shifted without sign, gives $3F80.
  struct Case {
    const char *what;
    uint16_t y_speed, bounced;
  } cases[] = {
      {"falling", 0xFF00, 0x0040},
      {"rising: an unsigned shift of the negated speed", 0x0200, 0x3F80},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    // The solid tile is placed under (0x80, 0x780).
    place_tile(0x0080, 0x0780, 3, 0x0010, 0x30);
    const uint16_t at = small_record(1);
    place_fragment(at);
    set_object16(at, kBounceCount, 0);
    // Each start y is one frame's move away from $0780: falling $FF00 starts at $077F, rising
    // $0200 starts at $0782.
    set_object16(at, field::kY, uint16_t(0x0780 + int16_t(c.y_speed) / 256));
    set_object16(at, kYSpeed, c.y_speed);
    set_object16(at, kXSpeed, 0x0120);
    set_object16(0, kSeed, 0x0D37);
    EXPECT_EQ(run(at), 0u);
    EXPECT_EQ(word_at(at + field::kY), 0x0780);
    EXPECT_EQ(word_at(at + kYSpeed), c.bounced);
    EXPECT_EQ(word_at(at + kBounceCount), 1);
    // The x speed is negated only when the draw's low two bits are 0, turning $0120 into $FEE0.
    const bool turns = (guest_code::random_seed_after(0x0D37) & 3) == 0;
    EXPECT_EQ(word_at(at + kXSpeed), turns ? 0xFEE0 : 0x0120);
    EXPECT_TRUE(g_cpu.m && g_cpu.x);

    // Bounced once, it never probes again: the speed only falls.
    set_object16(at, kYSpeed, 0xFF00);
    set_object16(at, field::kY, 0x077F);
    EXPECT_EQ(run(at), 0u);
    EXPECT_EQ(word_at(at + kYSpeed), 0xFF00);
    EXPECT_EQ(word_at(at + kBounceCount), 1);
  }
}

TEST_F(Fragments, NeighboursAreDrawnAndDeletedInAlternateFrames) {
  // D bit 5 clear: processed in odd frames; set: in even ones.
  const uint16_t odd = small_record(2), even = small_record(3);
  for (const uint8_t phase : {0, 1}) {
    SetUp();
    SCOPED_TRACE(int(phase));
    place_fragment(even);
    place_fragment(odd);
    // A gravity of $10 takes a zero y speed to $FFF0 in one frame.
    set_object(even, kGravity, 0x10);
    set_object(odd, kGravity, 0x10);
    g_ram[kPhaseByte] = phase;
    EXPECT_EQ(run(even), 0u);
    EXPECT_EQ(run(odd), 0u);
    EXPECT_EQ(g_ram[even + field::kVisible], phase ? 0 : 0x81);
    EXPECT_EQ(g_ram[odd + field::kVisible], phase ? 0x81 : 0);
    EXPECT_EQ(word_at(even + kYSpeed), 0xFFF0) << "both move in every frame";
    EXPECT_EQ(word_at(odd + kYSpeed), 0xFFF0);

    // Out of the window: only the one in its phase frame is deleted.
    set_object16(kCameraY, 0, 0x0000);
    EXPECT_EQ(run(even), 0u);
    EXPECT_EQ(run(odd), 0u);
    EXPECT_EQ(g_ram[even + field::kInUse], phase ? 1 : 0);
    EXPECT_EQ(g_ram[odd + field::kInUse], phase ? 0 : 1);
  }
}

TEST_F(Fragments, FragmentYieldsWhereTheGuestWould) {
  // The tile is placed once; prepare rewrites the map from it before every run of the equivalence
  // check.
  place_tile(0x0080, 0x0780, 3, 0x0010, 0x30);
  const auto prepare = [this] {
    write_map();
    const uint16_t at = small_record(1);
    place_fragment(at);
    set_object(at, field::kState, 0);
    set_object16(at, kBounceCount, 0);
    set_object16(at, kYSpeed, 0xFF00);
    set_object16(at, field::kY, 0x077F);
    set_object16(0, kSeed, 0x0D37);
    g_cpu.D = at;
  };
  const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C1_6D6A_M1X1, 0xC1, prepare, GuestCall::kNear);
  for (const uint32_t block : {0xC16D6A, 0xC16D6E, 0xC16D9D, 0xC16DB0, 0xC16DC5, 0xC16DE8})
    EXPECT_TRUE(at.count(block)) << std::hex << block;
}

}  // namespace
