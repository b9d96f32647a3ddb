/*
 * Runs the translated variants of three bank-$C1 display routines against guest code of them
 * written into the cartridge: a shell at $C1:73C0, a marker at $C1:7A3D and a reserve counter at
 * $C1:7A7B. The fixture's place_tables hook installs that code plus one-frame animations for sets
 * $16, $43 and $23. Each test places an object at kObject, makes it the direct page and calls the
 * routine near from bank $C1. A first call in state 0 sets the object up; later calls take the
 * per-frame path. The checks read the object's bytes, the six-byte tile queue records and, in the
 * last test, the blocks a yield can stop at.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// The object sits $50 into the main pool. run() makes it the direct page, so the byte offsets
// below address its fields.
constexpr uint16_t kObject = pool::kMain + 0x50;
// The reserve counts are indexed by the byte at kReserveIndex. The tile queue at $0600 grows by
// six-byte records, and the byte at $00CC holds the offset of its end, so with $06 there the next
// record goes to $0606.
constexpr uint16_t kReserveIndex = 0x0B77, kReserveCounts = 0x0B7E, kTileQueue = 0x0600, kTileQueueEnd = 0x00CC;
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kTileBase = 0x15, kFrameTimer = 0x16,
                  kCounter = 0x35;
// Each animation of the three kinds' sets a first frame of its own.
constexpr uint16_t kShellFrames = 0xA000, kMarkerFrames = 0xA100, kCounterFrames = 0xA200;

// Our guest code of the three routines; the shell's table at $73E5 sends
// each subtype to a stub that marks it (guest_code::marked_jump_table).
void display_code(GameCart &cart) {
  cart.poke(0xC173C0, {0xA5, 0x01, 0xD0, 0x1A, 0xE6, 0x01, 0xA9, 0x16, 0x85, 0x12, 0x64, 0x15, 0xA9, 0x20, 0xA6,
                       0x0B, 0xE0, 0x04, 0xD0, 0x02, 0xA9, 0x22, 0x85, 0x14, 0xA5, 0x0B, 0x22, 0x8F, 0x1E, 0xC0,
                       0xA5, 0x0B, 0x0A, 0xAA, 0x7C, 0xE5, 0x73});
  guest_code::marked_jump_table(cart, 0xC173E5, 8);
  cart.poke(0xC17A3D, {0xA5, 0x01, 0xD0, 0x27, 0xE6, 0x01, 0x64, 0x02, 0x64, 0x03, 0x64, 0x0F, 0xA9, 0x43, 0x85,
                       0x12, 0x64, 0x15, 0xA9, 0x2E, 0x85, 0x14, 0xC2, 0x20, 0xA9, 0x92, 0x00, 0x85, 0x05, 0xA9,
                       0xCB, 0x00, 0x85, 0x08, 0xE2, 0x20, 0xA9, 0x01, 0x22, 0x8F, 0x1E, 0xC0, 0x60, 0x22, 0x6D,
                       0x1E, 0xC0, 0xE6, 0x35, 0xA5, 0x35, 0x29, 0x08, 0xD0, 0x04, 0x22, 0x0A, 0x1F, 0xC0, 0x60});
  cart.poke(0xC17A7B, {0xA5, 0x01, 0xD0, 0x3A, 0xE6, 0x01, 0xA9, 0x23, 0x85, 0x12, 0xA9, 0x60, 0x85, 0x15, 0xA9,
                       0x24, 0x85, 0x14, 0xA9, 0xFF, 0x85, 0x03, 0xAE, 0xCC, 0x00, 0xA9, 0x80, 0x9D, 0x00, 0x06,
                       0xA9, 0xF1, 0x9D, 0x01, 0x06, 0xA9, 0x0A, 0x9D, 0x02, 0x06, 0xA9, 0x02, 0x9D, 0x03, 0x06,
                       0xA9, 0x3D, 0x9D, 0x04, 0x06, 0xA9, 0x20, 0x9D, 0x05, 0x06, 0x8A, 0x18, 0x69, 0x06, 0x8D,
                       0xCC, 0x00, 0xAD, 0x77, 0x0B, 0xC5, 0x03, 0xF0, 0x38, 0x22, 0x8F, 0x1E, 0xC0, 0xAE, 0xCC,
                       0x00, 0xA9, 0x80, 0x9D, 0x00, 0x06, 0xA9, 0xF2, 0x9D, 0x01, 0x06, 0xA9, 0x0A, 0x9D, 0x02,
                       0x06, 0xA9, 0x02, 0x9D, 0x03, 0x06, 0xAC, 0x77, 0x0B, 0xB9, 0x7E, 0x0B, 0x10, 0x02, 0xA9,
                       0xFF, 0x1A, 0x18, 0x69, 0x30, 0x9D, 0x04, 0x06, 0xA9, 0x20, 0x9D, 0x05, 0x06, 0x8A, 0x18,
                       0x69, 0x06, 0x8D, 0xCC, 0x00, 0x22, 0x6D, 0x1E, 0xC0, 0x22, 0x0A, 0x1F, 0xC0, 0xAD, 0x77,
                       0x0B, 0x85, 0x03, 0x60});
}

// Adds the guest code and animations to the foe fixture's cartridge, along with helpers that place
// the object and call a routine with 8-bit widths.
class DisplayObjects : public FoeFixture {
 protected:
  void place_tables() override {
    walk_every_scenario(true);  // the cartridge holds our guest code of the routines under test
    display_code(cart);
    foe_kit::one_frame_animations(cart, 0x16, 0x00, 5, kShellFrames);
    foe_kit::one_frame_animations(cart, 0x43, 0x00, 5, kMarkerFrames);
    foe_kit::one_frame_animations(cart, 0x23, 0x00, 5, kCounterFrames);
  }
  static void place() { place_object(kObject, 0, 0x0080, 0x0080); }
  // Every test expects 0 from a run that ends normally.
  static uint32_t run(RecompFunc kind) {
    set_widths(1, 1);
    g_cpu.D = kObject;
    return call_near(kind, 0xC1);
  }
  // The six bytes of the tile_write_queue record at `offset`.
  static std::vector<uint8_t> queued(uint8_t offset) {
    // Reads the bytes straight from RAM; offset is relative to the queue's start at $0600.
    return std::vector<uint8_t>(&g_ram[kTileQueue + offset], &g_ram[kTileQueue + offset + 6]);
  }
};

TEST_F(DisplayObjects, ShellSetsUpItsSpriteAndDispatchesTheSubtype) {
  for (const uint8_t subtype : {0, 3, 4, 5, 0x80}) {
    // Each subtype starts from a fresh fixture.
    SetUp();
    SCOPED_TRACE(int(subtype));
    place();
    set_object(kObject, field::kSubtype, subtype);
    // The tile base is seeded non-zero so that its clearing shows.
    set_object(kObject, kTileBase, 0x55);
    EXPECT_EQ(run(bank_C1_73C0_M1X1), 0u);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_ram[kObject + field::kState], 1);
    EXPECT_EQ(g_ram[kObject + kAnimSet], 0x96) << "set $16 with the tile reload request";
    EXPECT_EQ(g_ram[kObject + kTileBase], 0);
    // Only subtype 4 gets attribute $22; the others get $20.
    EXPECT_EQ(g_ram[kObject + kOamAttr], subtype == 4 ? 0x22 : 0x20);
    // Subtype $80 doubles to $100, which 8 bits keep as 0, so it takes entry 0 like subtype 0,
    // while subtype 5 takes entry 5.
    const uint8_t entry = uint8_t(2 * subtype) / 2;  // X = 2 x subtype, 8-bit
    EXPECT_EQ(g_ram[kObject + kFrameTimer], 5) << "its animation started";
    EXPECT_EQ(word_at(kObject + kAnimPtr), foe_kit::own_frame(kShellFrames, entry)) << "the subtype's animation";
    EXPECT_EQ(g_ram[guest_code::kJumpMark], guest_code::jump_mark(entry));

    // Later calls only dispatch.
    set_object(kObject, kOamAttr, 0x77);
    // The mark is overwritten first so the check below proves that this second call dispatched
    // again.
    g_ram[guest_code::kJumpMark] = 0xEE;
    EXPECT_EQ(run(bank_C1_73C0_M1X1), 0u);
    // The attribute changed to $77 survives, so the set-up did not run a second time.
    EXPECT_EQ(g_ram[kObject + kOamAttr], 0x77);
    EXPECT_EQ(g_ram[guest_code::kJumpMark], guest_code::jump_mark(entry));
  }
}

TEST_F(DisplayObjects, MarkerDrawsEightFramesOutOfSixteen) {
  place();
  // The counter starts at $0D so the first per-frame call brings it to $0E, whose low nibble, 14,
  // is 8 or more, so nothing is drawn.
  set_object(kObject, kCounter, 0x0D);
  EXPECT_EQ(run(bank_C1_7A3D_M1X1), 0u);
  EXPECT_EQ(word_at(kObject + field::kX), 0x0092);
  EXPECT_EQ(word_at(kObject + field::kY), 0x00CB);
  EXPECT_EQ(g_ram[kObject + kOamAttr], 0x2E);
  EXPECT_EQ(g_ram[kObject + kCounter], 0x0D) << "the set-up leaves the counter";
  EXPECT_EQ(g_ram[kObject + field::kVisible], 0) << "nor is it drawn";
  // The marker uses animation 1 of its set.
  EXPECT_EQ(word_at(kObject + kAnimPtr), foe_kit::own_frame(kMarkerFrames, 1));
  for (int frame = 0; frame < 32; ++frame) {
    // Visible is cleared before each call, so a stale $81 cannot pass for a draw.
    set_object(kObject, field::kVisible, 0);
    EXPECT_EQ(run(bank_C1_7A3D_M1X1), 0u);
    const uint8_t counter = g_ram[kObject + kCounter];
    EXPECT_EQ(counter, uint8_t(0x0E + frame));
    // Over 32 calls the counter runs from $0E to $2D. Low nibbles 0 to 7 draw ($81) and 8 to 15 do
    // not; for example, $10 draws and $18 does not.
    EXPECT_EQ(g_ram[kObject + field::kVisible], (counter & 0x0F) < 8 ? 0x81 : 0) << int(counter);
  }
}

TEST_F(DisplayObjects, ReserveCounterWritesItsCountTileWhenTheIndexChanges) {
  struct Case {
    uint8_t count;
    bool decimal;
    uint8_t tile;
  } cases[] = {{0, false, 0x31}, {9, false, 0x3A}, {0xFF, false, 0x30}, {0x85, false, 0x30}, {9, true, 0x40}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << int(c.count) << (c.decimal ? " decimal" : ""));
    place();
    // Index 2 picks the third count byte, and further on the index's animation and step 2.
    g_ram[kReserveIndex] = 2;
    g_ram[kReserveCounts + 2] = c.count;
    // With the queue's end at 6, the first record is written at offset 6 and the second at $0C.
    g_ram[kTileQueueEnd] = 0x06;
    set_widths(1, 1);
    g_cpu.D = kObject;
    // Sets the decimal flag, bit 3 of P ($08), before the call.
    if (c.decimal) cpu_op_set_p(&g_cpu, uint8_t(g_cpu.P | 0x08));
    EXPECT_EQ(call_near(bank_C1_7A7B_M1X1, 0xC1), 0u);
    // The first record does not depend on the count.
    EXPECT_EQ(queued(0x06), (std::vector<uint8_t>{0x80, 0xF1, 0x0A, 0x02, 0x3D, 0x20}));
    EXPECT_EQ(word_at(kObject + kAnimPtr), foe_kit::own_frame(kCounterFrames, 2)) << "the animation of the index";
    // The queue's end is added in decimal too: 6 + 6 is $12 then.
    EXPECT_EQ(queued(c.decimal ? 0x12 : 0x0C), (std::vector<uint8_t>{0x80, 0xF2, 0x0A, 0x02, c.tile, 0x20}));
    if (c.decimal) continue;
    // Two records written from offset 6 leave the end at $12.
    EXPECT_EQ(g_ram[kTileQueueEnd], 0x12);
    EXPECT_EQ(g_ram[kObject + field::kStep], 2);
    EXPECT_EQ(g_ram[kObject + kTileBase], 0x60);
    EXPECT_EQ(g_ram[kObject + field::kVisible], 0x81);

    // A changed count alone is not redrawn; a changed index is.
    g_ram[kReserveCounts + 2] = 4;
    EXPECT_EQ(run(bank_C1_7A7B_M1X1), 0u);
    EXPECT_EQ(g_ram[kTileQueueEnd], 0x12);
    // Index 0 with count 7: one record is appended at $12, ending at $18, with tile 7 + 1 + $30 =
    // $38.
    g_ram[kReserveIndex] = 0;
    g_ram[kReserveCounts] = 7;
    EXPECT_EQ(run(bank_C1_7A7B_M1X1), 0u);
    EXPECT_EQ(g_ram[kTileQueueEnd], 0x18);
    EXPECT_EQ(queued(0x12), (std::vector<uint8_t>{0x80, 0xF2, 0x0A, 0x02, 0x38, 0x20}));
    EXPECT_EQ(word_at(kObject + kAnimPtr), foe_kit::own_frame(kCounterFrames, 0));
    EXPECT_EQ(g_ram[kObject + field::kStep], 0);
  }
}

TEST_F(DisplayObjects, YieldWhereTheGuestWould) {
  // Builds a preparation for the equivalence runs, set afresh before each run: an object in the
  // given state with subtype 4 and the given counter, and reserve index 1 with count 3.
  const auto object = [](uint8_t state, uint8_t counter) {
    return [=] {
      place();
      set_object(kObject, field::kState, state);
      set_object(kObject, field::kSubtype, 4);
      set_object(kObject, kCounter, counter);
      g_ram[kReserveIndex] = 1;
      g_ram[kReserveCounts + 1] = 3;
      g_cpu.D = kObject;
    };
  };
  // The routine's own blocks among those yielded at.
  const auto own = [this](RecompFunc routine, const std::function<void()> &prepare) {
    std::set<uint32_t> blocks;
    for (const uint32_t at : expect_block_equivalence(cart, routine, 0xC1, prepare, GuestCall::kNear))
      if (at >= 0xC17300 && at < 0xC17B10) blocks.insert(at);
    return blocks;
  };
  EXPECT_EQ(own(bank_C1_73C0_M1X1, object(0, 0)),
            (std::set<uint32_t>{0xC173C0, 0xC173DE}));
  // State 0 takes the marker's set-up path, and state 1 takes its per-frame path.
  EXPECT_EQ(own(bank_C1_7A3D_M1X1, object(0, 0)),
            (std::set<uint32_t>{0xC17A3D, 0xC17A67}));
  EXPECT_EQ(own(bank_C1_7A3D_M1X1, object(1, 0)),
            (std::set<uint32_t>{0xC17A3D, 0xC17A68, 0xC17A6C, 0xC17A74, 0xC17A78}));
  // Counter 7 becomes 8 during the call and is not drawn, and the set loses $C1:7A74, unlike
  // counter 0, which becomes 1.
  EXPECT_EQ(own(bank_C1_7A3D_M1X1, object(1, 7)),
            (std::set<uint32_t>{0xC17A3D, 0xC17A68, 0xC17A6C, 0xC17A78}));
  EXPECT_EQ(own(bank_C1_7A7B_M1X1, object(0, 0)),
            (std::set<uint32_t>{0xC17A7B, 0xC17AC0, 0xC17AC4, 0xC17AF8, 0xC17AFC, 0xC17B00}));
  expect_sites_hold({0xC173C0, 0xC17A3D, 0xC17A7B});
}

}  // namespace
