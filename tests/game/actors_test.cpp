/*
 * Tests two guest actors run with call_long. A trigger writes which side of it the player stands
 * on into a shared code byte, queues a task restart only when that code changes, and deletes
 * itself once outside the screen window. A tile-animation actor steps through transfer lists on a
 * frame timer, holds a due step while the upload queue is busy, deletes itself when the camera
 * leaves its range, and removes itself at once if another actor of its type is live. Further tests
 * check block-by-block equivalence with the interpreter and that a routine whose call site differs
 * from the image is handed over to it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_site_check.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// kTriggerCode is the byte the trigger publishes; kUploadCount holds the pending uploads the tile
// animation checks before queueing.
constexpr uint16_t kTriggerCode = 0x0B74, kPlayerX = 0x0C05, kCameraX = 0x1EB5, kUploadCount = 0x00D0;
// kSlot2 is the task slot a restart fills: byte 1 set and the word at +2 set to $1293. kQueueEnd
// is nonzero once a transfer entry was queued.
constexpr uint16_t kSlot2 = 0x0050, kQueue = 0x0500, kQueueEnd = 0x00CB;
constexpr uint32_t kPlacement = 0xF500;  // $7E:F500 as a work-RAM offset
constexpr uint16_t kTrigger = pool::kMain + 0x50;
constexpr uint16_t kTileAnim = pool::kMini + 0x10;
constexpr uint8_t kTileAnimType = 0x33;

// Our guest code of the two actors and of what they call; tile-animation
// parameters for subtype 1 (three steps of 8 frames naming lists 2, 0, 1,
// camera $0100-$02FF) and transfer lists whose VRAM address tells them apart.
GameCart actors_cart() {
  GameCart cart;
  cart.poke(0xC06DF3, {0xC2, 0x20, 0xA5, 0x05, 0xCD, 0x05, 0x0C, 0xE2, 0x20, 0xB0, 0x06, 0xA5, 0x0B, 0x29, 0x0F,
                       0x80, 0x06, 0xA5, 0x0B, 0x4A, 0x4A, 0x4A, 0x4A, 0xCD, 0x74, 0x0B, 0xF0, 0x07, 0x8D, 0x74,
                       0x0B, 0x22, 0x7E, 0x12, 0xC0, 0x22, 0xFE, 0x00, 0xC1, 0x90, 0x04, 0x5C, 0x3F, 0x08, 0xC1,
                       0x6B});
  cart.poke(0xC06F83, {0xA5, 0x01, 0xD0, 0x3F, 0x22, 0x1D, 0x00, 0xC1, 0xE0, 0x00, 0xF0, 0x04, 0x5C, 0x3F, 0x08,
                       0xC1, 0xE6, 0x01, 0xC2, 0x30, 0xA5, 0x0B, 0x29, 0xFF, 0x00, 0x0A, 0xAA, 0xBD, 0x6F, 0xAE,
                       0xAA, 0x18, 0x69, 0x75, 0xAE, 0x85, 0x0E, 0xBD, 0x71, 0xAE, 0x85, 0x06, 0xBD, 0x73, 0xAE,
                       0x85, 0x04, 0xE2, 0x20, 0xBD, 0x6F, 0xAE, 0x85, 0x09, 0xBD, 0x70, 0xAE, 0x85, 0x08, 0xE2,
                       0x10, 0xA9, 0x01, 0x85, 0x02, 0x64, 0x03, 0xC6, 0x02, 0xD0, 0x23, 0xAD, 0xD0, 0x00, 0x29,
                       0xFC, 0xF0, 0x04, 0xE6, 0x02, 0x80, 0x18, 0xA4, 0x03, 0xB1, 0x0E, 0x0A, 0xA8, 0x20, 0x9C,
                       0x1C, 0xA5, 0x08, 0x85, 0x02, 0xA5, 0x03, 0x1A, 0xC5, 0x09, 0x90, 0x02, 0xA9, 0x00, 0x85,
                       0x03, 0xC2, 0x20, 0xAD, 0xB5, 0x1E, 0xC5, 0x04, 0x10, 0x05, 0xC5, 0x06, 0x30, 0x01, 0x6B,
                       0x5C, 0x3F, 0x08, 0xC1});
  guest_code::task_queueing(cart);
  guest_code::off_screen_test(cart);
  guest_code::same_type_lists(cart);
  guest_code::transfer_queue(cart);
  guest_code::object_deletions(cart);
  // Table entry 1 gives subtype 1's offset, $10, into the parameter records at $C0AE6F.
  cart.poke16(0xC0AE6F + 2 * 1, 0x0010);
  cart.poke(0xC0AE6F + 0x10, {0x03, 0x08, 0x00, 0x01, 0x00, 0x03, 0x02, 0x00, 0x01});
  // Three lists at $B600, $B610 and $B620, entered in the table at $C0B530 by index, so the VRAM
  // address the queue receives tells which list was stepped to.
  for (uint16_t list = 0; list < 3; ++list) {
    const uint16_t at = uint16_t(0xB600 + 0x10 * list);
    cart.poke16(0xC0B530 + 2 * list, at);
    cart.poke(0xC00000 | at, {0x20, 0x00, 0x00, uint8_t(0x10 + list), 0x00, 0x80, 0xC3, 0x01, 0x00});  // VRAM $1000 + $100 x list
  }
  return cart;
}

class Actors : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(actors_cart());
  }
  // A placed trigger at x inside the screen window (camera at 0), from placement record 8.
  static void place_trigger(uint16_t x, uint8_t subtype, uint16_t player_x) {
    set_widths(1, 1);
    g_cpu.D = kTrigger;
    // The word writes 1 into both the in-use byte and the byte after it.
    set_object16(kTrigger, field::kInUse, 0x0101);
    set_object16(kTrigger, field::kX, x);
    set_object16(kTrigger, field::kY, 0x0080);
    set_object(kTrigger, field::kSubtype, subtype);
    set_object16(kTrigger, field::kLink, 0x0008);
    set_object16(kPlayerX, 0, player_x);
    g_ram[kPlacement + 8] = 0x81;
  }
  // A new tile-animation actor of subtype 1 from placement record $10;
  // another live one of its type when duplicate is set.
  static void place_tile_anim(bool duplicate = false) {
    set_widths(1, 1);
    g_cpu.D = kTileAnim;
    set_object(kTileAnim, 0x00, 1);
    set_object(kTileAnim, 0x0A, kTileAnimType);
    set_object(kTileAnim, field::kSubtype, 1);
    set_object16(kTileAnim, field::kLink, 0x0010);
    g_ram[kPlacement + 0x10] = 0x81;
    if (duplicate) {
      set_object(pool::kMini + 0x50, 0x00, 1);
      set_object(pool::kMini + 0x50, 0x0A, kTileAnimType);
    }
    set_object16(kCameraX, 0, 0x0180);
  }
  // One update; the VRAM address of the list it queued, or 0.
  static uint16_t tile_anim_frame(uint8_t uploads_pending) {
    g_ram[kUploadCount] = uploads_pending;
    g_ram[kQueueEnd] = 0;
    set_widths(1, 1);
    g_cpu.D = kTileAnim;
    EXPECT_EQ(call_long(bank_C0_6F83_M1X1, 0xC0), 0u);
    return g_ram[kQueueEnd] ? word_at(kQueue + 1) : 0;
  }
};

struct TriggerStep {
  const char *what;
  uint16_t player_x;
  uint8_t code;
  bool restarts;
};

// The code is rewritten and the task restarted only on a change: the second step leaves code 1 and
// slot 2 unset, and a player at exactly the trigger's x already counts as the code-2 side.
TEST_F(Actors, TriggerPublishesThePlayersSideAndRestartsTheTaskOnAChange) {
  const TriggerStep steps[] = {
      {"player right of the trigger", 0x0101, 1, true},
      {"still right: nothing", 0x0180, 1, false},
      {"player at the trigger's x", 0x0100, 2, true},
      {"player left", 0x0020, 2, false},
      {"right again", 0x0200, 1, true},
  };
  place_trigger(0x0100, 0x21, 0);
  g_ram[kTriggerCode] = 0;
  for (const TriggerStep &s : steps) {
    SCOPED_TRACE(s.what);
    // Placing again sets the new player x but leaves the code from the previous step, so each step
    // compares against it.
    place_trigger(0x0100, 0x21, s.player_x);
    g_ram[kSlot2] = 0;
    EXPECT_EQ(call_long(bank_C0_6DF3_M1X1, 0xC0), 0u);
    EXPECT_EQ(g_ram[kTriggerCode], s.code);
    EXPECT_EQ(g_ram[kSlot2], s.restarts ? 1 : 0);
    if (s.restarts) {
      EXPECT_EQ(word_at(kSlot2 + 2), 0x1293);
    }
    EXPECT_EQ(g_ram[kTrigger], 0x01) << "it stays";
    EXPECT_EQ(g_cpu.m, 1);
    EXPECT_EQ(g_cpu.c, 0);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

// At $0300 with the camera at 0 the trigger is outside the window, yet it first publishes code 1
// and restarts the task, then clears its record and its placement status.
TEST_F(Actors, TriggerOutsideTheWindowIsDeletedAfterItsCodeUpdate) {
  place_trigger(0x0300, 0x21, 0x0400);
  g_ram[kTriggerCode] = 2;
  EXPECT_EQ(call_long(bank_C0_6DF3_M1X1, 0xC0), 0u);
  EXPECT_EQ(g_ram[kTriggerCode], 1);
  EXPECT_EQ(g_ram[kSlot2], 1);
  EXPECT_EQ(word_at(kTrigger + field::kInUse), 0);
  EXPECT_EQ(g_ram[kPlacement + 8], 0) << "its placement record's status";
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

// The timer counts 8 frames from each queued step: frame 8 is due but waits while four uploads are
// pending, frame 9 queues with three, so the next steps fall on frames 17 and 25, and 25 wraps to
// list 2.
TEST_F(Actors, TileAnimationStepsEveryFewFramesAndWaitsForABusyQueue) {
  place_tile_anim();
  // Frame by frame: the pending uploads and the list queued (by its VRAM address; 0 none).
  struct Frame {
    uint8_t uploads;
    uint16_t queued;
  };
  std::vector<Frame> frames = {{0, 0x1200}};  // the first update initialises and steps at once
  for (int f = 1; f < 8; ++f) frames.push_back({0, 0});
  frames.push_back({4, 0});     // frame 8 is due, but four uploads are pending
  frames.push_back({3, 0x1000});  // frame 9: queued; the spacing restarts here
  for (int f = 10; f < 17; ++f) frames.push_back({0, 0});
  frames.push_back({0, 0x1100});
  for (int f = 18; f < 25; ++f) frames.push_back({0, 0});
  frames.push_back({0, 0x1200});  // the cycle wraps to step 0
  for (size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE(testing::Message() << "frame " << f);
    EXPECT_EQ(tile_anim_frame(frames[f].uploads), frames[f].queued);
  }
  // After the run the record holds the camera range's end $0300 and start $0100, and $0E points at
  // the step list, six bytes into the parameter record at $AE7F.
  EXPECT_EQ(g_ram[kTileAnim + 0x01], 1);
  EXPECT_EQ(word_at(kTileAnim + 0x04), 0x0300);
  EXPECT_EQ(word_at(kTileAnim + 0x06), 0x0100);
  EXPECT_EQ(word_at(kTileAnim + 0x0E), 0xAE85);
  EXPECT_EQ(g_cpu.m, 0) << "it stays with a 16-bit accumulator holding camera_x";
  EXPECT_EQ(g_cpu.A, 0x0180);
}

struct StepCase {
  const char *what;
  uint8_t step_frames, step_count, step_index;
  uint8_t next_timer, next_index;
};

TEST_F(Actors, TileAnimationStepEdges) {
  const StepCase cases[] = {
      {"frames per step 0: the timer wraps to 256 frames", 0, 3, 1, 0, 2},
      {"count 1 always reuses step 0", 8, 1, 0, 8, 0},
      {"count 0 too", 8, 0, 0, 8, 0},
  };
  for (const StepCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place_tile_anim();
    // Preset as already initialised with timer 1, so this single update is due and queues a list
    // before reloading the timer and index.
    set_object(kTileAnim, 0x01, 1);
    set_object(kTileAnim, 0x02, 1);
    set_object(kTileAnim, 0x03, c.step_index);
    set_object16(kTileAnim, 0x04, 0x0300);
    set_object16(kTileAnim, 0x06, 0x0100);
    set_object(kTileAnim, 0x08, c.step_frames);
    set_object(kTileAnim, 0x09, c.step_count);
    set_object16(kTileAnim, 0x0E, 0xAE85);
    EXPECT_NE(tile_anim_frame(0), 0);
    EXPECT_EQ(g_ram[kTileAnim + 0x02], c.next_timer);
    EXPECT_EQ(g_ram[kTileAnim + 0x03], c.next_index);
  }
}

struct CameraCase {
  uint16_t camera_x;
  bool stays;
};

// The range is inclusive at both ends: $0100 and $02FF keep the actor, one beyond either end
// deletes it and its placement status.
TEST_F(Actors, TileAnimationLivesWhileTheCameraIsInItsRange) {
  const CameraCase cases[] = {{0x0100, true}, {0x02FF, true}, {0x00FF, false}, {0x0300, false}};
  for (const CameraCase &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << "camera_x $" << std::hex << c.camera_x);
    place_tile_anim();
    tile_anim_frame(0);
    set_object16(kCameraX, 0, c.camera_x);
    tile_anim_frame(0);
    EXPECT_EQ(g_ram[kTileAnim], c.stays ? 1 : 0);
    EXPECT_EQ(g_ram[kPlacement + 0x10], c.stays ? 0x81 : 0);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

// Apart from the deletion of the record and its placement status, the only writes are the listed
// scratch and stack-area bytes, so no parameter field was read into the record.
TEST_F(Actors, SecondTileAnimationOfALiveTypeDeletesItselfBeforeReadingItsParameters) {
  place_tile_anim(true);
  const auto before = ram_snapshot();
  EXPECT_EQ(tile_anim_frame(0), 0);
  expect_ram_changes(before, {{0x0000, uint8_t(kTileAnim)}, {0x0001, uint8_t(kTileAnim >> 8)},
                              {0x0002, kTileAnimType}, {0x0003, 0}, {0x18000, 0xD0}, {0x18001, 0x16},
                              {kTileAnim, 0}, {kPlacement + 0x10, 0}});
  EXPECT_EQ(g_cpu.m, 1);
  EXPECT_EQ(g_cpu.S, kEntryS);
}

TEST_F(Actors, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = actors_cart();
  // The second trigger path also reaches $C06E1C and the deletion blocks at $C1083F and $C1084F,
  // which the in-window path never enters.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_6DF3_M1X1, 0xC0, [] { place_trigger(0x0100, 0x21, 0x0180); }),
            (std::set<uint32_t>{0xC06DF3, 0xC06DFE, 0xC06E0A, 0xC06E0F, 0xC0127E, 0xC00159, 0xC01290, 0xC06E16,
                                0xC100FE, 0xC1010F, 0xC1011C, 0xC06E1A, 0xC06E20}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_6DF3_M1X1, 0xC0, [] { place_trigger(0x0300, 0x21, 0x0020); }),
            (std::set<uint32_t>{0xC06DF3, 0xC06E04, 0xC06E0A, 0xC06E0F, 0xC0127E, 0xC00159, 0xC01290, 0xC06E16,
                                0xC100FE, 0xC1011C, 0xC06E1A, 0xC06E1C, 0xC1083F, 0xC1084F}));
  const std::set<uint32_t> first_update = expect_block_equivalence(cart, bank_C0_6F83_M1X1, 0xC0, [] {
    place_tile_anim();
    set_object16(kCameraX, 0, 0x0300);
  });
  for (const uint32_t block : {0xC06F83u, 0xC06F87u, 0xC06F8Bu, 0xC06F93u, 0xC06FC6u, 0xC06FCAu, 0xC06FD5u,
                               0xC01C9Cu, 0xC06FDEu, 0xC06FEBu, 0xC06FEDu, 0xC06FFBu, 0xC1083Fu}) {
    EXPECT_TRUE(first_update.count(block)) << std::hex << block;
  }
}

// The restart's call of the task queueing names a routine of its own in the
// image, so the restart is handed to the interpreter: the trigger still runs
// translated and calls it, and the image's code is what runs.
TEST_F(Actors, ADifferingCallSiteHandsOverOnlyItsRoutine) {
  GameCart cart = actors_cart();
  // Loads the image, turns the listing on through the environment, runs the site check and returns
  // what it printed on stderr.
  const auto checked = [this](const GameCart &image) {
    load(image);
    setenv("TARVIX_SITE_CHECK_LIST", "1", 1);
    ::testing::internal::CaptureStderr();
    recomp_site_check_run();
    unsetenv("TARVIX_SITE_CHECK_LIST");
    return ::testing::internal::GetCapturedStderr();
  };
  std::string report = checked(cart);
  EXPECT_EQ(report.find("bank_C0_127E"), std::string::npos) << report;
  EXPECT_EQ(report.find("bank_C0_6DF3"), std::string::npos) << report;
  EXPECT_EQ(report.find("bank_C0_6F83"), std::string::npos) << report;
  // With the image unchanged no routine is named and nothing is handed over.
  EXPECT_FALSE(recomp_site_check_handed_over(0xC0127E));

  // Changes the call inside $C0127E so its site differs from the translated code; the new callee
  // increments $0B00 so the test can see whether the image's code ran.
  cart.poke(0xC0128D, {0x20, 0x00, 0x91});                    // JSR $9100
  cart.poke(0xC09100, {0xEE, 0x00, 0x0B, 0x4C, 0x59, 0x01});  // INC $0B00 / JMP $0159
  report = checked(cart);
  EXPECT_NE(report.find("[recomp] site check failed: bank_C0_127E at $C0128D\n"), std::string::npos) << report;
  // Without the switch: only the summary.
  ::testing::internal::CaptureStderr();
  recomp_site_check_run();
  const std::string quiet = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(quiet.find("site check failed"), std::string::npos) << quiet;
  EXPECT_NE(quiet.find(" routines (" ), std::string::npos) << quiet;
  EXPECT_NE(quiet.find("differ from the image and run interpreted; TARVIX_SITE_CHECK_LIST=1 lists them\n"),
            std::string::npos)
      << quiet;
  EXPECT_EQ(report.find("bank_C0_6DF3"), std::string::npos) << report;
  EXPECT_TRUE(recomp_site_check_handed_over(0xC0127E));
  // Only the routine with the differing site is handed over; the trigger that calls it stays
  // translated.
  EXPECT_FALSE(recomp_site_check_handed_over(0xC06DF3));

  place_trigger(0x0100, 0x21, 0x0101);
  g_ram[kTriggerCode] = 0;
  EXPECT_EQ(call_long(bank_C0_6DF3_M1X1, 0xC0), 0u);
  EXPECT_EQ(g_ram[0x0B00], 1) << "the interpreter ran the restart from its entry";
  EXPECT_EQ(g_ram[kTriggerCode], 1);
  EXPECT_EQ(g_ram[kSlot2], 1);
  EXPECT_EQ(word_at(kSlot2 + 2), 0x1293);
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(g_cpu.PB, 0xC0);
  EXPECT_EQ(g_recomp_stack_top, 0);

  // Resetting clears the handover so later tests run the translated routine again.
  recomp_site_check_reset();
  EXPECT_FALSE(recomp_site_check_handed_over(0xC0127E));
}

}  // namespace
