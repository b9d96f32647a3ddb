/*
 * Tests the slide move's steps and an overhead probe, guest code poked into bank $C1 and run
 * through recompiled entries over the background fixture's player object. SetUp pokes that code,
 * and the animation, sound, mover, spawner and pool search guest code, before the fixture's own
 * SetUp runs. Each test places the player with place, calls an entry with call and reads object
 * fields with at. The slide is driven step by step, 2 to 4 to 6 and back to 0, by setting the
 * frame control byte between calls. The last tests pass the entry addresses to expect_sites_hold
 * and require runs resumed in the interpreter at each listed block start to end the same.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/background_kit.h"
#include "support/guest_code.h"

namespace {

using background::kBase;
constexpr uint16_t kPhaseByte = 0x00D2, kSoundQueue = 0x0B52;
// Byte offsets inside the player object at kBase; kPhaseByte is a global byte whose low two bits
// gate spawning during the dash.
constexpr uint8_t kAnimPtr = 0x10, kFrameTimer = 0x16, kFrameCtrl = 0x17, kOamAttr = 0x14, kXSpeed = 0x1A,
                  kYSpeed = 0x1C, kGravity = 0x1E, kXAccel = 0x1F, kProbeX = 0x29, kProbeY = 0x2A,
                  kAttackCount = 0x4F, kStance = 0x50, kCommandMove = 0x54, kMoveId = 0x68;

// Our guest code of the probe and the slide steps over the background kit's
// cartridge, with the animation, sound, mover and spawner services.
class MoveSteps : public BackgroundFixture {
 protected:
  // Each call repokes the same bytes, so table-driven cases can call SetUp again per case.
  void SetUp() override {
    cart.poke(0xC12674, {0x64, 0x29, 0xA9, 0xD0, 0x85, 0x2A, 0x22, 0x0D, 0x07, 0xC1, 0xC9, 0x30, 0xB0, 0x1D, 0xA9,
                         0xD4, 0x85, 0x2A, 0xA9, 0x12, 0x24, 0x14, 0x70, 0x02, 0xA9, 0xEE, 0x85, 0x29, 0x22, 0x0D,
                         0x07, 0xC1, 0xC9, 0x3D, 0xF0, 0x07, 0xC9, 0x30, 0x90, 0x03, 0xA9, 0x01, 0x60, 0xA9, 0x00,
                         0x60});
    cart.poke(0xC12A2F, {0xA9, 0x02, 0x85, 0x03, 0xA9, 0x1A, 0x22, 0x8F, 0x1E, 0xC0, 0xA9, 0x47, 0x85, 0x68, 0xA9,
                         0x23, 0x22, 0x31, 0x16, 0xC0, 0xA9, 0x01, 0x85, 0x50, 0x60, 0x22, 0x6D, 0x1E, 0xC0, 0xA5,
                         0x17, 0xD0, 0x1A, 0xA9, 0x04, 0x85, 0x03, 0x24, 0x14, 0xC2, 0x20, 0xA9, 0x00, 0x03, 0x70,
                         0x03, 0xA9, 0x00, 0xFD, 0x85, 0x1A, 0x64, 0x1C, 0x64, 0x1F, 0xE2, 0x20, 0x64, 0x1E, 0x60,
                         0x22, 0xED, 0x01, 0xC1, 0x22, 0x6D, 0x1E, 0xC0, 0xAD, 0xD2, 0x00, 0x29, 0x03, 0xD0, 0x16,
                         0xC2, 0x30, 0xA9, 0x03, 0x00, 0x22, 0xAB, 0x01, 0xC1, 0xB0, 0x09, 0xA5, 0x08, 0x18, 0x69,
                         0x20, 0x00, 0x9D, 0x08, 0x00, 0xE2, 0x30, 0xA5, 0x17, 0xF0, 0x04, 0xA9, 0x06, 0x85, 0x03,
                         0x60, 0x22, 0x6D, 0x1E, 0xC0, 0xA5, 0x17, 0x10, 0x0A, 0xA9, 0x0A, 0x85, 0x02, 0x64, 0x03,
                         0x64, 0x4F, 0x64, 0x54, 0x60});
    guest_code::animation(cart);
    guest_code::numbered_animations(cart);
    guest_code::sound_queue(cart);
    guest_code::movers(cart);
    guest_code::spawners(cart);
    guest_code::small_pool_search(cart);
    BackgroundFixture::SetUp();
  }
  // The player at (x, y) facing as given, its frame holding for a while.
  static void place(uint16_t x, uint16_t y, uint8_t facing, uint8_t frame_ctrl = 0) {
    set_widths(1, 1);
    g_cpu.D = kBase;
    place_object(x, y);
    set_object(kBase, kOamAttr, facing);
    set_object(kBase, kFrameTimer, 5);
    set_object(kBase, kFrameCtrl, frame_ctrl);
    set_object16(kBase, kXSpeed, 0x1111);
    set_object16(kBase, kYSpeed, 0x2222);
    set_object16(kBase, kXAccel, 0x3333);
    set_object(kBase, kGravity, 0x44);
  }
  static uint32_t call(RecompFunc routine) { return call_near(routine, 0xC1); }
  static uint8_t at(uint8_t field) { return g_ram[kBase + field]; }
};

// The result is 1 only when the tile above is below $30 and the tile ahead is $30 or more but not
// $3D; a $30 above stops before the second probe, leaving probe x 0 and probe y $D0. The ahead
// probe is $12 from x facing $40 and $EE facing 0.
TEST_F(MoveSteps, OverheadProbeWantsAnOpeningAboveAndAnEdgeAhead) {
  struct Case {
    const char *what;
    uint8_t facing, above, ahead;
    uint8_t result, probe_x, probe_y;
  } cases[] = {
      {"opening and an edge ahead, facing right", 0x40, 0x2F, 0x30, 1, 0x12, 0xD4},
      {"facing left", 0x00, 0x00, 0x31, 1, 0xEE, 0xD4},
      {"a solid tile above: no second probe", 0x40, 0x30, 0x30, 0, 0x00, 0xD0},
      {"$3D ahead", 0x40, 0x2F, 0x3D, 0, 0x12, 0xD4},
      {"nothing ahead", 0x40, 0x2F, 0x2F, 0, 0x12, 0xD4},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place_tile(0x0100, 0x00D0, 1, 0x0010, c.above);
    place_tile(c.facing ? 0x0112 : 0x00EE, 0x00D4, 1, 0x0020, c.ahead);
    place(0x0100, 0x0100, c.facing);
    EXPECT_EQ(call(bank_C1_2674_M1X1), 0u);
    EXPECT_EQ(g_cpu.A & 0xFF, c.result);
    // The Z flag matches a zero result.
    EXPECT_EQ(g_cpu.z, c.result == 0);
    EXPECT_EQ(at(kProbeX), c.probe_x);
    EXPECT_EQ(at(kProbeY), c.probe_y);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

// Start: step 2, animation pointer $801A, move $47, sound $23 queued, stance 1 and A = 1.
TEST_F(MoveSteps, SlideStartsWindsUpDashesAndRecovers) {
  place(0x0100, 0x00F0, 0x40);
  EXPECT_EQ(call(bank_C1_2A2F_M1X1), 0u);
  EXPECT_EQ(at(field::kStep), 2);
  EXPECT_EQ(word_at(kBase + kAnimPtr), 0x801A);
  EXPECT_EQ(at(kMoveId), 0x47);
  EXPECT_EQ(g_ram[kSoundQueue], 0x23);
  EXPECT_EQ(at(kStance), 1);
  EXPECT_EQ(g_cpu.A & 0xFF, 1);

  // A non-zero control byte keeps the wind-up going; the first zero one dashes.
  set_object(kBase, kFrameTimer, 5);
  set_object(kBase, kFrameCtrl, 0x01);
  EXPECT_EQ(call(bank_C1_2A48_M1X1), 0u);
  EXPECT_EQ(at(field::kStep), 2);
  EXPECT_EQ(word_at(kBase + kXSpeed), 0x1111);
  set_object(kBase, kFrameCtrl, 0x00);
  EXPECT_EQ(call(bank_C1_2A48_M1X1), 0u);
  EXPECT_EQ(at(field::kStep), 4);
  // Facing $40 gives x speed $0300, and the dash clears y speed, acceleration and gravity.
  EXPECT_EQ(word_at(kBase + kXSpeed), 0x0300);
  EXPECT_EQ(word_at(kBase + kYSpeed), 0);
  EXPECT_EQ(word_at(kBase + kXAccel), 0);
  EXPECT_EQ(at(kGravity), 0);
  EXPECT_EQ(g_cpu.m, 1);

  // Turning does not change the dash; a phase with its low bits clear spawns.
  set_object(kBase, kOamAttr, 0x00);
  g_ram[kPhaseByte] = 0x04;
  // Speed $0300 moves x from $0100 to $0103 even after facing turns to 0; phase 4 spawns a child
  // of type 2, subtype 3 at the player's x, 32 pixels lower: $00F0 + $20 = $0110.
  EXPECT_EQ(call(bank_C1_2A6B_M1X1), 0u);
  EXPECT_EQ(word_at(kBase + field::kX), 0x0103);
  EXPECT_EQ(word_at(kBase + kXSpeed), 0x0300);
  EXPECT_EQ(at(field::kStep), 4);
  const uint16_t child = pool::kSmall;
  EXPECT_EQ(g_ram[child + field::kType], 2);
  EXPECT_EQ(g_ram[child + field::kSubtype], 3);
  EXPECT_EQ(word_at(child + field::kY), 0x0110) << "32 below, the carry in the high byte";
  EXPECT_EQ(word_at(child + field::kX), 0x0103);
  EXPECT_EQ(g_cpu.m, 1);
  EXPECT_EQ(g_cpu.x, 1);
  // Other phases spawn nothing; a non-zero control byte ends the dash.
  g_ram[kPhaseByte] = 0x05;
  set_object(kBase, kFrameCtrl, 0x02);
  EXPECT_EQ(call(bank_C1_2A6B_M1X1), 0u);
  // The slot after the first, $20 bytes on, stays clear at phase 5.
  EXPECT_EQ(g_ram[child + 0x20], 0);
  EXPECT_EQ(at(field::kStep), 6);

  // Control bytes $40 and $01 leave the recovery at step 6; only $80 ends it and clears the attack
  // count and command move.
  for (const uint8_t frame_ctrl : {0x40, 0x01}) {
    set_object(kBase, kFrameCtrl, frame_ctrl);
    EXPECT_EQ(call(bank_C1_2A99_M1X1), 0u);
    EXPECT_EQ(at(field::kStep), 6) << "only bit 7 ends the recovery";
  }
  set_object(kBase, kAttackCount, 2);
  set_object(kBase, kCommandMove, 1);
  set_object(kBase, kFrameCtrl, 0x80);
  EXPECT_EQ(call(bank_C1_2A99_M1X1), 0u);
  EXPECT_EQ(at(field::kSubstate), 0x0A);
  EXPECT_EQ(at(field::kStep), 0);
  EXPECT_EQ(at(kAttackCount), 0);
  EXPECT_EQ(at(kCommandMove), 0);
  EXPECT_EQ(g_cpu.S, kEntryS);
}

TEST_F(MoveSteps, DashWithAFullPoolWritesNoRecord) {
  place(0x0100, 0x00F0, 0x00);
  // Every small-pool slot from pool::kSmall to $1680 gets a non-zero first byte; with speed $FD00
  // x goes from $0100 to $00FD and the frame timer drops from 5 to 4.
  for (uint16_t slot = pool::kSmall; slot < 0x1680; slot += 0x20) g_ram[slot] = 1;
  set_object16(kBase, kXSpeed, 0xFD00);
  const std::vector<uint8_t> before = ram_snapshot();
  EXPECT_EQ(call(bank_C1_2A6B_M1X1), 0u);
  // The spawner's scratch takes the subtype and type; no record is written.
  expect_ram_changes(before, {{kBase + field::kX, 0xFD}, {kBase + field::kX + 1, 0x00}, {kBase + kFrameTimer, 4},
                              {0x0000, 3}, {0x0001, 2}});
  EXPECT_EQ(g_cpu.m, 1);
  EXPECT_EQ(g_cpu.x, 1);
}

TEST_F(MoveSteps, OurGuestCodeHoldsTheirCalls) {
  expect_sites_hold({0xC12674, 0xC12A2F, 0xC12A48, 0xC12A6B, 0xC12A99});
}

TEST_F(MoveSteps, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const auto near = GuestCall::kNear;
  // These tiles match the passing facing-left case, so the probe runs both of its probes; the
  // recovery below starts with control byte $80, so it takes its ending branch.
  place_tile(0x0100, 0x00D0, 1, 0x0010, 0x2F);
  place_tile(0x00EE, 0x00D4, 1, 0x0020, 0x31);
  const std::set<uint32_t> probe =
      expect_block_equivalence(cart, bank_C1_2674_M1X1, 0xC1, [this] {
        write_map();
        place(0x0100, 0x0100, 0x00);
      }, near);
  for (const uint32_t block : {0xC12674u, 0xC1267Eu, 0xC12682u, 0xC1268Cu, 0xC1268Eu, 0xC12694u, 0xC12698u,
                               0xC1269Cu}) {
    EXPECT_TRUE(probe.count(block)) << std::hex << block;
  }
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_2A2F_M1X1, 0xC1, [] { place(0x0100, 0x00F0, 0x40); }, near)
                .count(0xC12A43),
            1u);
  const std::set<uint32_t> windup =
      expect_block_equivalence(cart, bank_C1_2A48_M1X1, 0xC1, [] { place(0x0100, 0x00F0, 0x00); }, near);
  for (const uint32_t block : {0xC12A48u, 0xC12A4Cu, 0xC12A50u, 0xC12A5Du, 0xC12A60u, 0xC12A6Au}) {
    EXPECT_TRUE(windup.count(block)) << std::hex << block;
  }
  const std::set<uint32_t> recovery =
      expect_block_equivalence(cart, bank_C1_2A99_M1X1, 0xC1, [] { place(0x0100, 0x00F0, 0x00, 0x80); }, near);
  for (const uint32_t block : {0xC12A99u, 0xC12A9Du, 0xC12AA1u, 0xC12AABu}) {
    EXPECT_TRUE(recovery.count(block)) << std::hex << block;
  }
}

}  // namespace
