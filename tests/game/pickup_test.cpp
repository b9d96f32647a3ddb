/*
 * Tests the recompiled pickup routine, a stage-condition test, a display object's set-up and
 * per-frame routines, and the long entry of an overlap test, each run over a cartridge of their
 * guest code and the helpers they call. A pickup is put in a main-pool record with a placement
 * link and the player placed on it or beside it; after the call the tests read the tally, reserve
 * counts, queued sound, animation fields, visibility and deletion. The condition test is driven by
 * a table of stage mode, hit points and a reference object's state and y. The last tests check
 * block-by-block interpreter resumption and the cartridge's call sites.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/foe_kit.h"
#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// Work-RAM bytes the routines read and write: the pickup tally, the reserve index and the counts
// it selects, the stage mode, and the word naming the reference object.
constexpr uint16_t kPickupTally = 0x0BA0, kReserveIndex = 0x0B77, kReserveCounts = 0x0B7E, kStageMode = 0x0B72,
                   kReferenceObject = 0x0BA3;
// The sound queue's write offset and the ring of commands it indexes, both read back by
// last_sound.
constexpr uint16_t kSoundWrite = 0x0B50, kSoundRing = 0x0B52;
// The player's solid box, and the scratch word only the overlap test writes (the player's shape).
constexpr uint16_t kPlayerShape = 0xA9E2, kOverlapShapeScratch = 0x0010;
// Placement bytes in work RAM, one per link, so a pickup with link 8 owns $F508.
constexpr uint32_t kPlacement = 0xF500;
// The pickup's record, $A0 bytes past the main pool's first, which is two records at $50 bytes
// each.
constexpr uint16_t kObject = pool::kMain + 0xA0;
constexpr uint16_t kReference = 0x1800;
// Offsets within an object of its animation pointer and its frame timer.
constexpr uint8_t kAnimPtr = 0x10, kFrameTimer = 0x16;
// Each animation of sets 6 and $79 a first frame of its own.
constexpr uint16_t kPickupFrames = 0x9000, kDisplayFrames = 0x9100;

// Our guest code of the four routines and the solid-object tests with the
// routines they call, 16 x 16 solid boxes for the pickup and the player; animation sets 6 and $79
// whose animations each start a frame of their own of 5 ticks; y_position_table at $C0:B46C.
GameCart pickup_cart() {
  GameCart cart;
  guest_code::pickup_actor(cart);
  guest_code::stage_condition(cart);
  // Guest code of the display object's two entries, $C7:5F11 and $C7:5F3A.
  cart.poke(0xC75F11, {0xA9, 0x02, 0x85, 0x01, 0x85, 0x0F, 0xA9, 0x79, 0x85, 0x12, 0xA5, 0x0B, 0xD0, 0x0F, 0xA9,
                       0x2A, 0x85, 0x14, 0xA9, 0x48, 0x85, 0x05, 0x64, 0x06, 0x64, 0x09, 0x4C, 0x32, 0x5F, 0xA9,
                       0x2C, 0x85, 0x14, 0x64, 0x15, 0xA5, 0x0B, 0x22, 0x8F, 0x1E, 0xC0, 0xA5, 0x0B, 0xC9, 0x02,
                       0xD0, 0x05, 0x22, 0x0A, 0x1F, 0xC0, 0x60, 0xA6, 0x02, 0xA5, 0x03, 0xF0, 0x0D, 0x64, 0x03,
                       0xA9, 0x01, 0x22, 0x8F, 0x1E, 0xC0, 0x22, 0x0A, 0x1F, 0xC0, 0x60, 0xBD, 0x6C, 0xB4, 0x85,
                       0x08, 0x22, 0x6D, 0x1E, 0xC0, 0x22, 0x0A, 0x1F, 0xC0, 0x60});
  guest_code::solid_objects(cart);
  // The pickup's solid box at $C0:A9DD, the address its set-up writes into offset $27.
  cart.poke(0xC0A9DD, {0, 0, 8, 8, 0});
  cart.poke(0xC00000 | kPlayerShape, {0, 0, 8, 8, 0});
  guest_code::animation(cart);
  guest_code::visibility(cart);
  guest_code::off_screen_test(cart);
  guest_code::sound_queue(cart);
  guest_code::object_deletions(cart);
  // Each animation of sets 6 and $79 starts a 5-tick frame of its own, which own_frame locates for
  // the checks.
  foe_kit::one_frame_animations(cart, 0x06, 0x00, 5, kPickupFrames);
  foe_kit::one_frame_animations(cart, 0x79, 0x00, 5, kDisplayFrames);
  cart.poke(0xC0B46C, {0x40, 0x50, 0x60});
  return cart;
}

class Pickup : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(pickup_cart());
  }
  // A new pickup at (x, $0080) with the camera at 0, from placement record 8.
  static void place_pickup(uint16_t x, bool touching) {
    // Zeroes the whole $50-byte record first, so no earlier case's fields survive; a deletion that
    // frees the placement shows as byte $F508 going from $81 to 0.
    set_widths(1, 1);
    g_cpu.D = kObject;
    for (int b = 0; b < 0x50; ++b) g_ram[kObject + b] = 0;
    set_object16(kObject, field::kInUse, 0x0001);
    set_object16(kObject, field::kX, x);
    set_object16(kObject, field::kY, 0x0080);
    set_object16(kObject, field::kLink, 0x0008);
    g_ram[kPlacement + 8] = 0x81;
    place_player(x, touching);
  }
  // The player on the pickup's row, on it or 64 pixels to its right.
  static void place_player(uint16_t x, bool touching) {
    set_object16(pool::kPlayer, field::kX, uint16_t(touching ? x : x + 0x40));
    set_object16(pool::kPlayer, field::kY, 0x0080);
    // The player's shape word at offset $27 names its solid box, which the overlap test reads.
    set_object16(pool::kPlayer, 0x27, kPlayerShape);
  }
  // The sound command queued last.
  static uint8_t last_sound() { return g_ram[kSoundRing + ((g_ram[kSoundWrite] - 2) & 0x1E)]; }
};

struct CollectStep {
  uint8_t tally_after, count_after, sound;
};

// Reserve index 2 selects the third count; the tally runs 1, 2, then wraps to 0 as that count
// rises by one, with 8 left as it is.
TEST_F(Pickup, EveryThirdPickupRaisesTheReserveCountUpToEight) {
  struct Run {
    const char *what;
    uint8_t count_before;
    CollectStep steps[3];
  };
  const Run runs[] = {
      {"count 2", 2, {{1, 2, 0x30}, {2, 2, 0x30}, {0, 3, 0x34}}},
      {"count 8 stays 8", 8, {{1, 8, 0x30}, {2, 8, 0x30}, {0, 8, 0x34}}},
  };
  for (const Run &run : runs) {
    SetUp();
    SCOPED_TRACE(run.what);
    g_ram[kReserveIndex] = 2;
    g_ram[kReserveCounts + 2] = run.count_before;
    for (const CollectStep &step : run.steps) {
      // Each step places a fresh pickup on the player, so each call collects one.
      place_pickup(0x0080, true);
      EXPECT_EQ(call_long(bank_C7_58BD_M1X1, 0xC7), 0u);
      EXPECT_EQ(g_ram[kPickupTally], step.tally_after);
      EXPECT_EQ(g_ram[kReserveCounts + 2], step.count_after);
      // Sound $30 marks an ordinary collection and $34 the third, whether or not the count rose.
      EXPECT_EQ(last_sound(), step.sound);
      EXPECT_EQ(word_at(kObject + field::kInUse), 0) << "collected: deleted";
      // A collected pickup is deleted through the entry that leaves its placement byte as it was.
      EXPECT_EQ(g_ram[kPlacement + 8], 0x81) << "its placement record untouched";
      // The first call's set-up, before the deletion cleared the live words.
      EXPECT_EQ(g_ram[kObject + 0x12], 0x86) << "animation set 6, tile reload requested";
      EXPECT_EQ(g_ram[kObject + 0x14], 0x22);
      EXPECT_EQ(word_at(kObject + 0x27), 0xA9DD);
      EXPECT_EQ(g_cpu.S, kEntryS);
      EXPECT_EQ(g_recomp_stack_top, 0);
    }
  }
}

// Without contact the pickup sets itself up to state 1, starts animation $0B and ticks once, and
// is marked visible.
TEST_F(Pickup, WithoutContactItAnimatesAndIsDrawnAndOutsideTheWindowItGoes) {
  place_pickup(0x0080, false);
  EXPECT_EQ(call_long(bank_C7_58BD_M1X1, 0xC7), 0u);
  EXPECT_EQ(g_ram[kObject + field::kState], 1);
  EXPECT_EQ(g_ram[kObject + kFrameTimer], 4) << "started with 5 ticks, then one tick";
  EXPECT_EQ(word_at(kObject + kAnimPtr), foe_kit::own_frame(kPickupFrames, 0x0B)) << "animation $0B started";
  EXPECT_EQ(g_ram[kObject + field::kVisible], 0x81);
  // The overlap test leaves the player's shape in the scratch word, the only sign that it ran.
  EXPECT_EQ(word_at(kOverlapShapeScratch), kPlayerShape) << "the contact test ran";
  EXPECT_EQ(g_cpu.S, kEntryS);

  // Clears the scratch so the second run can show that no contact test ran.
  set_object16(0, kOverlapShapeScratch, 0);

  // At x $0400 the pickup is outside the window: it is initialised, then deleted together with its
  // placement byte, though the player touches it.
  place_pickup(0x0400, true);
  EXPECT_EQ(call_long(bank_C7_58BD_M1X1, 0xC7), 0u);
  EXPECT_EQ(word_at(kObject + field::kInUse), 0);
  EXPECT_EQ(g_ram[kPlacement + 8], 0) << "deleted with its placement record";
  EXPECT_EQ(g_ram[kObject + 0x27], 0xDD) << "initialised first";
  EXPECT_EQ(word_at(kOverlapShapeScratch), 0) << "no contact test";
  EXPECT_EQ(g_ram[kPickupTally], 0);
  EXPECT_EQ(g_cpu.S, kEntryS);
}

struct ConditionCase {
  const char *what;
  uint8_t stage_mode, hit_points, reference_state;
  uint16_t reference_y, foe_y;
  uint8_t answer;
};

// Answers 1 in these cases only in stage mode 3 with hit points: reference state 2 needs foe y at
// or above $0738, and states 6 and 9 need foe y at or above the reference's y minus 3, so $0100
// admits $00FD but not $00FC.
TEST_F(Pickup, ConditionTestAnswersOnlyInStageModeThreeByTheReferenceState) {
  const ConditionCase cases[] = {
      {"state 2, y $0738", 3, 5, 2, 0, 0x0738, 1},
      {"state 2, y $0737", 3, 5, 2, 0, 0x0737, 0},
      {"state 6, reference y $0100, foe $00FD", 3, 5, 6, 0x0100, 0x00FD, 1},
      {"state 6, foe $00FC", 3, 5, 6, 0x0100, 0x00FC, 0},
      {"state 9 as 6", 3, 5, 9, 0x0100, 0x0200, 1},
      {"state 1", 3, 5, 1, 0, 0x0800, 0},
      {"state 3", 3, 5, 3, 0, 0x0800, 0},
      {"state 4", 3, 5, 4, 0, 0x0800, 0},
      {"state 5", 3, 5, 5, 0, 0x0800, 0},
      {"state 0", 3, 5, 0, 0, 0x0800, 0},
      {"no hit points", 3, 0, 2, 0, 0x0800, 0},
      {"stage mode 2", 2, 5, 2, 0, 0x0800, 0},
  };
  for (const ConditionCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    set_widths(1, 1);
    g_cpu.D = kObject;
    g_ram[kStageMode] = c.stage_mode;
    set_object(kObject, 0x35, c.hit_points);
    set_object16(kObject, field::kY, c.foe_y);
    // The reference object is reached through the word stored at kReferenceObject.
    set_object16(kReferenceObject, 0, kReference);
    set_object(kReference, field::kState, c.reference_state);
    set_object16(kReference, field::kY, c.reference_y);
    // The test must change no RAM, only A and the flags.
    const auto before = ram_snapshot();
    EXPECT_EQ(call_long(bank_C7_5D2D_M1X1, 0xC7), 0u);
    EXPECT_EQ(g_cpu.A & 0xFF, c.answer);
    EXPECT_EQ(g_cpu.z, c.answer == 0);
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.x, 1);
    expect_ram_changes(before, {});
  }
}

struct DisplayCase {
  const char *what;
  RecompFunc routine;
  uint8_t subtype, substate, step;
  uint8_t attr;
  uint16_t x;
  uint8_t y_low, timer;
  uint8_t animation;  // the one whose frame the object shows after
};

TEST_F(Pickup, DisplayObjectTakesItsRowFromTheTable) {
  constexpr uint8_t kShown = 5;  // the animation the object shows before the call
  const DisplayCase cases[] = {
      {"initialisation, subtype 0", bank_C7_5F11_M1X1, 0, 1, 0, 0x2A, 0x0048, 0x50, 4, 0},
      {"initialisation, subtype 1 keeps x", bank_C7_5F11_M1X1, 1, 2, 0, 0x2C, 0x0070, 0x60, 4, 1},
      {"subtype 2 never ticks nor moves", bank_C7_5F3A_M1X1, 2, 1, 0, 0x00, 0x0070, 0x77, 9, kShown},
      {"step set: animation 1 restarts, no table read", bank_C7_5F3A_M1X1, 1, 1, 1, 0x00, 0x0070, 0x77, 5, 1},
      {"per frame", bank_C7_5F3A_M1X1, 1, 0, 0, 0x00, 0x0070, 0x40, 8, kShown},
  };
  for (const DisplayCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    set_widths(1, 1);
    g_cpu.D = kObject;
    set_object(kObject, field::kSubtype, c.subtype);
    set_object(kObject, field::kSubstate, c.substate);
    set_object(kObject, field::kStep, c.step);
    set_object16(kObject, field::kX, 0x0070);
    set_object16(kObject, field::kY, 0x0177);
    // Animation set $79 sits in byte $12, showing animation kShown with 9 ticks left.
    set_object(kObject, 0x12, 0x79);
    set_object16(kObject, kAnimPtr, foe_kit::own_frame(kDisplayFrames, kShown));
    set_object(kObject, kFrameTimer, 9);
    EXPECT_EQ(call_guest(c.routine, 0xC7, GuestCall::kNear), 0u);
    if (c.routine == bank_C7_5F11_M1X1) {
      EXPECT_EQ(g_ram[kObject + field::kState], 2);
      EXPECT_EQ(g_ram[kObject + field::kDrawMode], 2);
      EXPECT_EQ(g_ram[kObject + 0x14], c.attr);
      EXPECT_EQ(g_ram[kObject + 0x15], 0);
      // Subtype 0 clears y's high byte; other subtypes keep the $01 it started with.
      EXPECT_EQ(g_ram[kObject + field::kY + 1], c.subtype == 0 ? 0 : 1);
    }
    EXPECT_EQ(word_at(kObject + field::kX), c.x);
    EXPECT_EQ(g_ram[kObject + field::kY], c.y_low);
    // A timer of 9 ticks to 8 per frame; a restarted animation reads 5, or 4 when it also ticks in
    // that call; subtype 2 keeps 9.
    EXPECT_EQ(g_ram[kObject + kFrameTimer], c.timer);
    EXPECT_EQ(word_at(kObject + kAnimPtr), foe_kit::own_frame(kDisplayFrames, c.animation));
    EXPECT_EQ(g_ram[kObject + field::kStep], 0);
    // y starts at $01xx, below the window, unless the initialisation clears its high byte.
    const bool drawn = c.routine == bank_C7_5F11_M1X1 && c.subtype == 0;
    EXPECT_EQ(g_ram[kObject + field::kVisible], drawn ? 0x81 : 0x00);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

TEST_F(Pickup, LongEntryOfTheOverlapTestConsumesBothReturnFrames) {
  for (const uint8_t touching : {0, 1}) {
    SetUp();
    set_widths(1, 1);
    g_cpu.D = kObject;
    set_object16(kObject, field::kX, 0x0080);
    set_object16(kObject, field::kY, 0x0080);
    set_object16(kObject, 0x27, 0xA9DD);
    place_player(0x0080, touching);
    // S back at its entry value and PB at $C0 show the long entry popped its own return frame as
    // well as the caller's.
    EXPECT_EQ(call_long(bank_C2_F8AE_M1X1, 0xC2), 0u);
    EXPECT_EQ(g_cpu.z, touching == 0);
    if (touching) {
      EXPECT_EQ(g_cpu.A & 0xFF, 1);
    }
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.PB, 0xC0) << "back in the caller's bank";
  }
}

TEST_F(Pickup, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = pickup_cart();
  // A third pickup with the tally at 2, so the run takes the collection path through the deletion
  // at $C1:084E.
  const std::set<uint32_t> third = expect_block_equivalence(cart, bank_C7_58BD_M1X1, 0xC7, [] {
    place_pickup(0x0080, true);
    g_ram[kPickupTally] = 2;
    g_ram[kReserveCounts] = 4;
  });
  // Each listed block must be among those reported; the reported set may hold more.
  for (const uint32_t block : {0xC758BDu, 0xC758C1u, 0xC01E8Fu, 0xC758D3u, 0xC758E0u, 0xC100FEu, 0xC758E4u,
                               0xC758EAu, 0xC2F8AEu, 0xC2F8B1u, 0xC758EEu, 0xC758F8u, 0xC75902u, 0xC7590Du,
                               0xC75910u, 0xC01631u, 0xC75916u, 0xC1084Eu}) {
    EXPECT_TRUE(third.count(block)) << std::hex << block;
  }
  const std::set<uint32_t> drawn = expect_block_equivalence(cart, bank_C7_58BD_M1X1, 0xC7, [] {
    place_pickup(0x0080, false);
    // State 1 and a shape already set, as after initialisation, so the run animates and draws
    // without set-up.
    g_ram[kObject + field::kState] = 1;
    set_object16(kObject, 0x27, 0xA9DD);
    g_ram[kObject + kFrameTimer] = 3;
  });
  for (const uint32_t block : {0xC758BDu, 0xC758E0u, 0xC758F0u, 0xC01E6Du, 0xC758F4u, 0xC01F0Au, 0xC01F51u}) {
    EXPECT_TRUE(drawn.count(block)) << std::hex << block;
  }
  // Reference state 7 in stage mode 3, a state the condition table does not list; the reported
  // starts must equal these seven exactly.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C7_5D2D_M1X1, 0xC7,
                                     [] {
                                       g_cpu.D = kObject;
                                       g_ram[kStageMode] = 3;
                                       set_object(kObject, 0x35, 1);
                                       set_object16(kObject, field::kY, 0x0100);
                                       set_object16(kReferenceObject, 0, kReference);
                                       set_object(kReference, field::kState, 7);
                                       set_object16(kReference, field::kY, 0x0100);
                                     }),
            (std::set<uint32_t>{0xC75D2D, 0xC75D34, 0xC75D38, 0xC75D42, 0xC75D51, 0xC75D55, 0xC75D67}));
  // Both display entries are called near, with substate 2 and y $0080.
  const auto display = [&](RecompFunc routine) {
    return expect_block_equivalence(
        cart, routine, 0xC7,
        [] {
          g_cpu.D = kObject;
          set_object(kObject, field::kSubstate, 2);
          set_object16(kObject, field::kY, 0x0080);
        },
        GuestCall::kNear);
  };
  const std::set<uint32_t> initialised = display(bank_C7_5F11_M1X1);
  for (const uint32_t block : {0xC75F11u, 0xC75F1Fu, 0xC75F32u}) {
    EXPECT_TRUE(initialised.count(block)) << std::hex << block;
  }
  // The initialisation runs into the frame's blocks; entered alone, the frame yields there as its own.
  const std::set<uint32_t> frame = display(bank_C7_5F3A_M1X1);
  for (const uint32_t block : {0xC75F3Au, 0xC75F45u, 0xC75F58u, 0xC75F61u, 0xC75F65u}) {
    EXPECT_TRUE(initialised.count(block)) << std::hex << block;
    EXPECT_TRUE(frame.count(block)) << std::hex << block;
  }
}

TEST_F(Pickup, OurGuestCodeHoldsItsCallSites) { expect_sites_hold({0xC758BD, 0xC75F11, 0xC75F3A}); }

}  // namespace
