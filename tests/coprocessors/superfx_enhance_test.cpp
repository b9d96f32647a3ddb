// The SuperFX's extras on synthetic jobs: the widescreen snapshot and
// re-render into the wide buffers, latching, the presentation replay's
// shadow, snapshot replays, program-counter hooks and redirects, the step
// guard and failed allocations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/superfx_rig.h"

namespace {

using namespace gsutest;

// Addresses in the test RAM that the job reads with LM: the left and right x words, and a word the
// re-render's copy can be told to read as 0.
constexpr uint16_t kLeft = 0x7000, kRight = 0x7002, kZeroWord = 0x7004;

// Stores low byte first, so putWord(ram, kZeroWord, 0x1234) leaves 0x34 at 0x7004 and 0x12 at
// 0x7005, which is the 0x34 the first test expects in the live RAM.
void putWord(std::vector<uint8_t> &ram, uint32_t at, uint16_t value) {
  ram[at] = uint8_t(value);
  ram[at + 1] = uint8_t(value >> 8);
}

// LM R1, (address)
std::vector<uint8_t> lm(int r, uint16_t address) {
  // Encodes ALT1, then 0xF0 with the register in the low nibble, then the address low byte first:
  // lm(1, 0x7000) gives {kAlt1, 0xF1, 0x00, 0x70}.
  return {kAlt1, uint8_t(0xF0 | r), uint8_t(address), uint8_t(address >> 8)};
}

class GsuWideTest : public GsuTest {
 protected:
  void SetUp() override {
    GsuTest::SetUp();
    write(0x3A, 0x01);  // 4-bit characters, 128 lines
    // Widescreen settings take effect only in mode 1, so every test in this fixture starts there.
    superfx_set_enhancement_mode(fx, 1);
  }

  // A narrow pixel already in the bitplanes: (10, 3) in colour 7.
  void paintNarrowPixel() {
    // Byte offset of pixel row 3 in a 4-bit tile layout with 16 tiles per column: tile column 10 /
    // 8 = 1, tile row 3 / 8 = 0, so (1 * 16 + 0) * 32 + 3 * 2 = 518.
    const uint32_t row = (10 / 8 * 16 + 3 / 8) * 32 + 3 * 2;
    // Sets bit 0x80 >> 2 in planes 0 and 1 (bytes 518 and 519) and plane 2 (byte 534) but not
    // plane 3, so the pixel reads 1 + 2 + 4 = 7.
    for (int plane = 0; plane < 3; ++plane) ram[row + plane % 2 + plane / 2 * 16] |= 0x80 >> (10 % 8);
  }

  // Plots colour 5 at (left, 2) and (right, 2), and at (the zero word, 4).
  void loadPlottingJob() {
    // R0 = 5 feeds 0x4E; R2 is the y for each PLOT and R1 the x loaded from RAM, so the three
    // plots land on rows 2, 2 and 4.
    load(code({ibt(0, 5), {0x4E}, ibt(2, 2), lm(1, kLeft), {kPlot}, lm(1, kRight), {kPlot}, ibt(2, 4),
               lm(1, kZeroWord), {kPlot, kAlt1, kPlot, kStop, kNop}}));
  }

  void runJob() {
    // Zeroing the clock makes the 100000 sync target a budget counted from the job's start; the
    // assertion then checks the job reached its STOP within it.
    superfx_set_time(fx, 0);
    start(kUncachedBase);
    superfx_sync(fx, 100000);
    ASSERT_FALSE(flag(kSfrGo));
  }

  // renderColour is row-major with wideWidth as the stride: (319, 2) is index 2 * 320 + 319 = 959.
  const uint8_t *colour(uint32_t x, uint32_t y) const { return &fx->renderColour[y * fx->wideWidth + x]; }
};

TEST_F(GsuWideTest, ReRenderWidensTheJobIntoTheRenderBuffers) {
  paintNarrowPixel();
  putWord(ram, kLeft, 0);
  putWord(ram, kRight, 255);
  putWord(ram, kZeroWord, 0x1234);
  loadPlottingJob();
  // Arguments are extra columns, 0, start address, left word, right word, height; the wide width
  // comes out as right + 2 * extra + 1 = 255 + 64 + 1 = 320.
  superfx_set_widescreen(fx, 32, 0, kUncachedBase, kLeft, kRight, 8);
  const uint16_t zero[] = {kZeroWord};
  superfx_set_widescreen_replay_zero_words(fx, zero, 1);
  runJob();

  EXPECT_EQ(fx->wideWidth, 320);
  EXPECT_EQ(fx->lastRerenderResult, 1);
  // The narrow bitplane pixel at x 10 moves right by the 32 extra columns.
  EXPECT_EQ(*colour(10 + 32, 3), 7) << "the narrow picture lands in columns 32-287";
  EXPECT_EQ(*colour(10, 3), 0);
  EXPECT_EQ(*colour(32, 2), 5) << "left + extra";
  EXPECT_EQ(*colour(319, 2), 5) << "right + 2 x extra";
  EXPECT_EQ(*colour(0, 4), 5) << "the zero word read 0 in the copy";
  EXPECT_EQ(fx->renderCoverage[2 * 320 + 319], 1);
  // Pixel (42, 3) holds the narrow picture's colour 7 but was not plotted by the job, so its
  // coverage stays 0.
  EXPECT_EQ(fx->renderCoverage[3 * 320 + 42], 0) << "coverage marks the job's plots alone";
  EXPECT_EQ(ram[kZeroWord], 0x34) << "the live RAM keeps its word";

  // Rendering alone does not publish a frame; a latch has to come first.
  EXPECT_EQ(superfx_get_widescreen_frame(fx, nullptr, nullptr, nullptr, nullptr), 0) << "nothing latched yet";
  const uint8_t *rendered = fx->renderColour;
  superfx_latch_widescreen_frame(fx);
  const uint8_t *shown = nullptr;
  uint16_t width = 0;
  uint8_t height = 0;
  ASSERT_EQ(superfx_get_widescreen_frame(fx, &shown, nullptr, &width, &height), 1);
  EXPECT_EQ(shown, rendered) << "the pairs were exchanged";
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 8);
}

// Each row runs the snapshot test at the job's start with different limits.
TEST_F(GsuWideTest, SnapshotLimitsAndSettings) {
  loadPlottingJob();
  struct Row {
    uint16_t extra, left, right;
    bool snapshotted;
  } rows[] = {{288, 0, 223, true}, {288, 0, 224, false}, {32, 10, 9, false}, {32, 10, 10, true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << row.extra << " " << row.left << " " << row.right);
    putWord(ram, kLeft, row.left);
    putWord(ram, kRight, row.right);
    superfx_set_widescreen(fx, row.extra, 0, kUncachedBase, kLeft, kRight, 224);
    EXPECT_EQ(fx->wideHeight, 192);
    // Cleared so that a start which takes no snapshot shows as width 0.
    fx->wideWidth = 0;
    start(kUncachedBase);
    EXPECT_EQ(fx->snapshotArmed, row.snapshotted);
    EXPECT_EQ(fx->wideWidth, row.snapshotted ? row.right + 2 * row.extra + 1 : 0);
    write(0x30, 0);
    fx->snapshotArmed = 0;
  }
  superfx_set_widescreen(fx, 400, 0, kUncachedBase, kLeft, kRight, 8);
  // An extra of 400 is clamped to 288.
  EXPECT_EQ(fx->wideExtra, 288);

  // A 64 KiB RAM: the left word at 0xFFFF needs its high byte at 0x10000, one past the end.
  GsuRig small(0x8000, 0x10000);
  superfx_set_enhancement_mode(small.fx, 1);
  superfx_set_widescreen(small.fx, 32, 0, kUncachedBase, 0xFFFF, kRight, 8);
  small.start(kUncachedBase);
  EXPECT_FALSE(small.fx->snapshotArmed) << "a word past the RAM is not read";
}

// The host widens the extra columns while a snapshotted job runs: the
// re-render keeps inside the snapshot's rows.
TEST_F(GsuWideTest, ExtraChangedMidJobStaysInsideTheBuffers) {
  putWord(ram, kRight, 797);
  loadPlottingJob();
  superfx_set_widescreen(fx, 1, 0, kUncachedBase, kLeft, kRight, 192);
  superfx_set_time(fx, 0);
  start(kUncachedBase);
  ASSERT_TRUE(fx->snapshotArmed);
  EXPECT_EQ(fx->wideWidth, 800);
  // The new extra would make the width 797 + 576 + 1 = 1374, beyond the 800 columns the snapshot
  // sized at the start; the re-render still succeeds.
  superfx_set_widescreen(fx, 288, 0, kUncachedBase, kLeft, kRight, 192);
  superfx_sync(fx, 100000);
  EXPECT_FALSE(flag(kSfrGo));
  EXPECT_EQ(fx->lastRerenderResult, 1);
}

TEST_F(GsuWideTest, ModeChangesClearTheFrameAndRepeatsChangeNothing) {
  putWord(ram, kRight, 100);
  loadPlottingJob();
  superfx_set_widescreen(fx, 16, 0, kUncachedBase, kLeft, kRight, 8);
  runJob();
  superfx_latch_widescreen_frame(fx);
  ASSERT_EQ(fx->frameReady, 1);
  // Setting the mode it already has keeps the latched frame and the extra columns; leaving mode 1
  // and coming back clears both.
  superfx_set_enhancement_mode(fx, 1);
  EXPECT_EQ(fx->frameReady, 1) << "the same mode again";
  EXPECT_EQ(fx->wideExtra, 16);
  superfx_set_enhancement_mode(fx, 2);
  superfx_set_enhancement_mode(fx, 1);
  EXPECT_EQ(fx->frameReady, 0);
  EXPECT_EQ(fx->wideExtra, 0);
  superfx_set_enhancement_mode(fx, 7);
  EXPECT_EQ(superfx_get_enhancement_mode(fx), 0u) << "3 and above count as off";
  superfx_set_widescreen(fx, 16, 0, kUncachedBase, kLeft, kRight, 8);
  EXPECT_EQ(fx->wideExtra, 0) << "only in mode 1";
}

// The re-render's copy runs away when its zero word reads 0: the guard
// prints its line and the frame presented before stays.
TEST_F(GsuWideTest, GuardKeepsThePreviousFrame) {
  // Bounds the copy to 1000 steps so the runaway loop ends fast.
  superfx_set_copy_step_cap(1000);
  putWord(ram, kRight, 100);
  putWord(ram, kZeroWord, 1);
  // LM R1, (zero word); MOVES R1, R1; BNE to the STOP; else loop for ever.
  load(code({lm(1, kZeroWord), {with(1), from(1), 0x08, 0x04, kNop, 0x05, 0xFE, kNop, kStop, kNop}}));
  superfx_set_widescreen(fx, 16, 0, kUncachedBase, kLeft, kRight, 8);
  // The first run reads 1 from the zero word, branches to STOP, and gives a frame to latch.
  runJob();
  superfx_latch_widescreen_frame(fx);
  const uint8_t *presented = fx->presentedColour;
  ASSERT_EQ(fx->frameReady, 1);

  const uint16_t zero[] = {kZeroWord};
  superfx_set_widescreen_replay_zero_words(fx, zero, 1);
  testing::internal::CaptureStderr();
  // This time the copy reads the zero word as 0, loops until the step cap, and fails the
  // re-render, while the live job still reads 1 and stops.
  runJob();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[superfx] widescreen replay exceeded guard\n");
  EXPECT_EQ(fx->lastRerenderResult, 0);
  superfx_latch_widescreen_frame(fx);
  // The failed re-render leaves the previously presented buffer and its ready flag in place.
  EXPECT_EQ(fx->presentedColour, presented);
  EXPECT_EQ(superfx_get_widescreen_frame(fx, nullptr, nullptr, nullptr, nullptr), 1);
}

// Records what the presentation-replay callbacks saw: the call counts, the live chip passed to
// begin, and the shadow's R3 and stopped state passed to done.
struct Replay {
  int begun = 0, done = 0;
  SuperFx *live = nullptr;
  uint16_t shadowR3 = 0;
  bool shadowStopped = false;
};

// INC R3 five times, then STOP.
const std::vector<uint8_t> kCounting = {inc(3), inc(3), inc(3), inc(3), inc(3), kStop, kNop};

TEST_F(GsuTest, ReplayShadowBeginsAtTheJobAndIsDoneAtItsStop) {
  load(kCounting);
  superfx_set_enhancement_mode(fx, 2);
  Replay replay;
  auto begin = [](void *user, SuperFx *live, uint8_t *copy) {
    auto *r = static_cast<Replay *>(user);
    ++r->begun;
    r->live = live;
    // Arms the shadow only when a RAM copy was supplied.
    return copy != nullptr;
  };
  auto done = [](void *user, SuperFx *shadow) {
    auto *r = static_cast<Replay *>(user);
    ++r->done;
    // Tolerates a null shadow, in which case shadowR3 keeps its old value.
    r->shadowStopped = shadow && !(shadow->sfr & kSfrGo);
    if (shadow) r->shadowR3 = shadow->r[3].value;
  };
  ASSERT_EQ(superfx_set_presentation_replay(fx, 0, kUncachedBase, begin, done, &replay), 1);
  set(3, 100);
  start(kUncachedBase);
  EXPECT_EQ(replay.begun, 1);
  EXPECT_EQ(replay.live, fx);
  EXPECT_TRUE(fx->shadow->armed);
  superfx_set_time(fx, 0);
  superfx_sync(fx, 1000);
  EXPECT_EQ(r(3), 105);
  EXPECT_EQ(replay.done, 1);
  EXPECT_TRUE(replay.shadowStopped);
  // R3 was set to 100 before the start, so 105 means the shadow began from the job's starting
  // registers.
  EXPECT_EQ(replay.shadowR3, 105) << "the shadow ran the job from its start";

  // The replay is registered for kUncachedBase, so a start elsewhere does not call begin.
  start(kUncachedBase + 2);
  EXPECT_EQ(replay.begun, 1) << "another start address";
  superfx_set_enhancement_mode(fx, 0);
  EXPECT_EQ(superfx_set_presentation_replay(fx, 0, kUncachedBase, begin, done, &replay), 0) << "mode 2 only";
}

TEST_F(GsuTest, SnapshotReplaysRunACopyToTheEndOfItsJob) {
  load(kCounting);
  superfx_set_enhancement_mode(fx, 2);
  start(kUncachedBase);
  // Copied after the start, so the replay works on RAM as it was at the job's start.
  std::vector<uint8_t> ramCopy(ram);
  SuperFx out{};
  ASSERT_EQ(superfx_replay_snapshot(fx, ramCopy.data(), &out), 1);
  EXPECT_EQ(out.r[3].value, 5);
  EXPECT_FALSE(out.sfr & kSfrGo);
  EXPECT_TRUE(flag(kSfrGo)) << "the live chip did not move";
  EXPECT_EQ(r(3), 0);
  // The replayed copy carries no hook list or render buffers of the live chip.
  EXPECT_EQ(out.hooks, nullptr);
  EXPECT_EQ(out.renderColour, nullptr);

  // Static so that the captureless lambda, which converts to a function pointer, can count the
  // calls.
  static int s_hits;
  s_hits = 0;
  const SuperFxHook hooks[] = {{kUncachedBase + 2, [](SuperFx *, uint32_t, void *) { ++s_hits; }, nullptr}};
  ASSERT_EQ(superfx_replay_snapshot_with_hooks(fx, ramCopy.data(), &out, hooks, 1), 1);
  // kUncachedBase + 2 is the second INC, reached once in a run to STOP.
  EXPECT_EQ(s_hits, 1);
  EXPECT_EQ(out.hooks, nullptr) << "the private hook list was freed";

  const SuperFxHook noCallback[] = {{kUncachedBase, nullptr, nullptr}};
  EXPECT_EQ(superfx_replay_snapshot_with_hooks(fx, ramCopy.data(), &out, noCallback, 1), 0);
  EXPECT_EQ(superfx_replay_snapshot_with_hooks(fx, ramCopy.data(), &out, nullptr, 1), 0);
  // Requests of 65536 hooks exceed the 65,535 limit.
  EXPECT_EQ(superfx_replay_snapshot_with_hooks(fx, ramCopy.data(), &out, hooks, 65536), 0);
  EXPECT_EQ(superfx_replay_snapshot(fx, ram.data(), &out), 0) << "not into the live RAM";
  // The output may not be the live chip itself.
  EXPECT_EQ(superfx_replay_snapshot(fx, ramCopy.data(), fx), 0);
  superfx_set_enhancement_mode(fx, 1);
  EXPECT_EQ(superfx_replay_snapshot(fx, ramCopy.data(), &out), 0) << "mode 2 only";
}

// A hook that redirects to its own address holds the GSU there: nothing
// executes and the hook is called at every step.
TEST_F(GsuTest, HooksAndRedirects) {
  load(kCounting);
  static int s_calls;
  s_calls = 0;
  auto hold = [](SuperFx *chip, uint32_t address, void *) {
    ++s_calls;
    // Redirecting to the hooked address keeps the program counter there, so the next step reaches
    // the hook again.
    superfx_hook_redirect(chip, uint16_t(address));
  };
  // Bit 24 is set to show that only the low 24 bits of the address are kept.
  ASSERT_EQ(superfx_set_pc_hook(fx, 0x1000000 | (kUncachedBase + 2), hold, nullptr), 1);
  EXPECT_EQ(fx->hooks[0].address, kUncachedBase + 2u) << "24-bit addresses";
  start(kUncachedBase);
  steps(3);
  EXPECT_EQ(r(3), 2);
  EXPECT_EQ(s_calls, 0);
  steps(4);
  EXPECT_EQ(s_calls, 4);
  EXPECT_EQ(r(3), 2) << "the held instruction never ran";

  // A null callback removes the hook at that address.
  ASSERT_EQ(superfx_set_pc_hook(fx, kUncachedBase + 2, nullptr, nullptr), 1) << "removed";
  EXPECT_EQ(fx->hookCount, 0);
  // With the hook gone, the remaining three INCs run: 2 + 3 = 5.
  steps(4);
  EXPECT_EQ(r(3), 5);
  EXPECT_EQ(superfx_set_pc_hook(fx, 0x8000, nullptr, nullptr), 1) << "removing nothing";

  // The list stops at 65,535 hooks.
  superfx_clear_pc_hooks(fx);
  std::free(fx->hooks);
  // Fills the list by hand to the 0xFFFF limit, with addresses 0 to 0xFFFE, rather than making
  // 65,535 calls.
  fx->hooks = static_cast<SuperFxHook *>(std::malloc(sizeof(SuperFxHook) * 0xFFFF));
  for (uint32_t i = 0; i < 0xFFFF; ++i) fx->hooks[i] = {i, hold, nullptr};
  fx->hookCount = fx->hookCapacity = 0xFFFF;
  EXPECT_EQ(superfx_set_pc_hook(fx, 0x123456, hold, nullptr), 0);
  EXPECT_EQ(fx->hookCount, 0xFFFF);
  // Address 5 is already in the full list, so it is replaced in place and no room is needed.
  EXPECT_EQ(superfx_set_pc_hook(fx, 5, hold, nullptr), 1) << "an existing address is replaced";
}

TEST_F(GsuTest, FailedAllocationsLeaveTheFeaturesOffAndTheChipAlone) {
  load(kCounting);
  // Saved-state bytes taken before the features are tried; the memcmp at the end shows that the
  // failed allocations changed none of them.
  const std::vector<uint8_t> before(superfx_saved_block(fx), superfx_saved_block(fx) + kSuperFxSavedBlockSize);
  superfx_set_allocations_fail(true);
  superfx_set_enhancement_mode(fx, 1);
  superfx_set_widescreen(fx, 32, 0, kUncachedBase, kLeft, kRight, 8);
  EXPECT_EQ(fx->wideExtra, 0);
  EXPECT_EQ(fx->renderColour, nullptr);
  EXPECT_EQ(fx->snapshotRam, nullptr);
  superfx_set_enhancement_mode(fx, 2);
  EXPECT_EQ(superfx_set_presentation_replay(fx, 0, kUncachedBase, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(fx->shadow, nullptr);
  EXPECT_EQ(superfx_set_pc_hook(fx, kUncachedBase, [](SuperFx *, uint32_t, void *) {}, nullptr), 0);
  EXPECT_EQ(std::memcmp(before.data(), superfx_saved_block(fx), kSuperFxSavedBlockSize), 0);
  start(kUncachedBase);
  runToStop();
  EXPECT_EQ(r(3), 5);
}

TEST_F(GsuTest, RegisterAndRamAccess) {
  superfx_set_reg(fx, 17, 0xBEEF);
  // Register index 17 lands in R1.
  EXPECT_EQ(superfx_reg(fx, 1), 0xBEEF);
  superfx_set_reg(fx, 14, 0x1234);
  // Writing R14 raises the SFR's R flag and sets the ROM buffer countdown to 6.
  EXPECT_TRUE(flag(kSfrR));
  EXPECT_EQ(fx->romBufferCountdown, 6u);
  ram[0x1234] = 0x42;
  EXPECT_EQ(superfx_ram_peek(fx, 0x1234), 0x42);
  // 0x21234 is masked down to 0x1234.
  EXPECT_EQ(superfx_ram_peek(fx, 0x21234), 0x42) << "masked into the RAM";
  fx->ramBufferCountdown = 3;
  fx->ramBufferAddress = 0x1234;
  fx->ramBufferValue = 0x77;
  // While the RAM buffer countdown is nonzero, a peek at its address returns the value still
  // waiting to be written.
  EXPECT_EQ(superfx_ram_peek(fx, 0x1234), 0x77) << "the pending write";
  EXPECT_EQ(superfx_reg(nullptr, 0), 0);
  EXPECT_EQ(superfx_ram_peek(nullptr, 0), 0);
}

}  // namespace
