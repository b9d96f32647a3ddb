// Rewind over real save states of a small console: the configuration and its
// message, the capture cadence, commits with the ring's head wrapped to 0
// (work RAM tells which snapshot came back), a refused load, and the
// filmstrip panel's pixels computed from its layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/snes_overlay_draw.h"
#include "host/snes_rewind.h"
#include "runtime/savestate_fixture.h"

namespace {

// Used as an index into g_ram; the byte there tells which snapshot the machine came from.
constexpr uint32_t kMarker = 0x1234;  // work-RAM byte that names the snapshot
// The panel's background, seen wherever nothing is drawn; its alpha is E0, not opaque.
constexpr uint32_t kFill = 0xE0101014;
constexpr uint32_t kTrack = 0xFF303030, kTrackFilled = 0xFFE0E0E0;
constexpr uint32_t kNoPicture = 0xFF202028, kFrame = 0xFF404048, kWhite = 0xFFFFFFFF;
constexpr int kPictureW = 256, kPictureH = 224;

// Cleared before and after every test, so the process environment can't leak into the
// configuration cases.
const char *const kEnv[] = {"TARVIX_REWIND", "TARVIX_REWIND_DEPTH", "TARVIX_REWIND_INTERVAL"};

bool s_refuse_loads = false;
const RtlGameInfo kRefusingTitle = [] {
  RtlGameInfo info{};
  info.title = "refusing";
  // Answers false while s_refuse_loads is set, which makes a commit refuse its snapshot; TearDown
  // clears the flag.
  info.validate_load = [](const uint8_t *, size_t) { return !s_refuse_loads; };
  return info;
}();

class RewindTest : public SaveStateFixture {
 protected:
  void SetUp() override {
    SaveStateFixture::SetUp();
    clear_env();
    snes_rewind_reset();
  }
  void TearDown() override {
    snes_rewind_reset();
    clear_env();
    s_refuse_loads = false;
    SaveStateFixture::TearDown();
  }
  static void clear_env() {
    for (const char *name : kEnv) unsetenv(name);
  }

  // Host defaults are turned on and the configuration line is captured and thrown away to keep
  // test output quiet.
  static void configure(int depth, int interval) {
    snes_rewind_set_defaults(true, depth, interval);
    ::testing::internal::CaptureStderr();
    snes_rewind_configure();
    ::testing::internal::GetCapturedStderr();
  }

  // One snapshot of a machine named by `marker`, with a picture when given.
  static void take(uint8_t marker, int interval, const std::vector<uint32_t> *picture = nullptr) {
    // The marker is written before the frames, so the snapshot taken on the interval-th frame
    // carries it.
    g_ram[kMarker] = marker;
    if (picture) snes_rewind_note_framebuffer(picture->data(), kPictureW, kPictureH);
    for (int i = 0; i < interval; ++i) snes_rewind_note_frame();
  }

  // Selects `older` snapshots back from the newest and commits; the marker
  // of the machine afterwards.
  static int commit_back(int older) {
    EXPECT_TRUE(snes_rewind_open());
    for (int i = 0; i < older; ++i) snes_rewind_step(-1);
    // Overwriting the marker with 0xEE means any other value afterwards proves a snapshot was
    // loaded.
    g_ram[kMarker] = 0xEE;
    snes_rewind_commit();
    EXPECT_FALSE(snes_rewind_is_open());
    return g_ram[kMarker];
  }
};

// Colours passed here have alpha 0, which lets the panel test show that thumbnails force alpha to
// FF.
std::vector<uint32_t> solid_picture(uint32_t colour) {
  return std::vector<uint32_t>(size_t(kPictureW) * kPictureH, colour);
}

TEST_F(RewindTest, ConfigurationAppliesHostSettingsAndClampedEnvironment) {
  const struct {
    bool host_enabled;
    int host_depth, host_interval;
    const char *rewind, *depth, *interval;
    const char *line;
  } cases[] = {
      {true, 0, 0, nullptr, nullptr, nullptr, "[snes_rewind] 60 snapshots every 6 frames (6.0s of history)\n"},
      {true, 60, 6, nullptr, "1000", "0", "[snes_rewind] 240 snapshots every 1 frames (4.0s of history)\n"},
      {true, 60, 6, "1", "2", "99", "[snes_rewind] 4 snapshots every 60 frames (4.0s of history)\n"},
      // Host values are not clamped; empty variables leave them.
      {true, 2, 100, nullptr, "", "", "[snes_rewind] 2 snapshots every 100 frames (3.3s of history)\n"},
      {true, 60, 6, "0", nullptr, nullptr, ""},
      {false, 60, 6, nullptr, nullptr, nullptr, ""},
  };
  for (const auto &c : cases) {
    snes_rewind_reset();
    clear_env();
    if (c.rewind) setenv("TARVIX_REWIND", c.rewind, 1);
    if (c.depth) setenv("TARVIX_REWIND_DEPTH", c.depth, 1);
    if (c.interval) setenv("TARVIX_REWIND_INTERVAL", c.interval, 1);
    snes_rewind_set_defaults(c.host_enabled, c.host_depth, c.host_interval);
    ::testing::internal::CaptureStderr();
    snes_rewind_configure();
    // The second call prints nothing, so the captured text holds at most one line.
    snes_rewind_configure();  // once until shut down
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line) << c.line;
    // Rewind counts as enabled exactly when the configuration line was printed.
    EXPECT_EQ(snes_rewind_enabled(), c.line[0] != 0) << c.line;
  }
}

TEST_F(RewindTest, SnapshotsFollowTheIntervalAndOneDoesNotOpen) {
  configure(4, 3);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) snes_rewind_note_frame();
  const std::string first = ::testing::internal::GetCapturedStderr();
  // A null buffer with zero capacity is used here to obtain the snapshot size that the message
  // reports; the ring figure is depth 4 times that size in MiB.
  const size_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  char line[128];
  std::snprintf(line, sizeof line, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", size,
                4.0 * double(size) / 1048576.0);
  EXPECT_EQ(first, line) << "one snapshot after three frames";
  // A single snapshot gives nothing to go back to, so opening fails.
  EXPECT_FALSE(snes_rewind_open());
  EXPECT_FALSE(snes_rewind_is_open());
  snes_rewind_note_frame();  // the sixth frame: the second snapshot
  EXPECT_TRUE(snes_rewind_open());
  EXPECT_TRUE(snes_rewind_is_open());
  snes_rewind_close();
  EXPECT_FALSE(snes_rewind_is_open());
}

TEST_F(RewindTest, CommitsWithTheHeadWrappedToZeroLoadTheSelectedSnapshot) {
  configure(4, 1);
  // At depth 4 and interval 1 each take records one snapshot, so four fill the ring and its head
  // wraps to 0.
  for (uint8_t m = 1; m <= 4; ++m) take(m, 1);  // the head is back at 0
  EXPECT_EQ(commit_back(2), 2) << "newest 4, then 3, then 2";
  // Committing to snapshot 2 dropped the newer 3 and 4, so the ring now holds 1, 2, 5.
  take(5, 1);  // 3 and 4 were dropped: written where 3 was
  EXPECT_EQ(commit_back(0), 5) << "selection 0 reloads the newest";
  snes_rewind_open();
  snes_rewind_step(-1);
  snes_rewind_step(-1);
  // With three snapshots the oldest is two steps back; its age is 2 snapshots * 1 frame / 60.
  snes_rewind_step(-1);  // clamped at the oldest
  EXPECT_FLOAT_EQ(snes_rewind_selected_seconds(), 2.0f / 60.0f);
  snes_rewind_step(1);
  // Stepping forward then back returns to the oldest, which the commit then loads.
  snes_rewind_step(-1);
  g_ram[kMarker] = 0xEE;
  snes_rewind_commit();
  EXPECT_EQ(g_ram[kMarker], 1) << "the count was kept: 5, 2, 1";
  // Loading the oldest left only snapshot 1, and one snapshot cannot open.
  EXPECT_FALSE(snes_rewind_open()) << "one snapshot left";
}

TEST_F(RewindTest, RefusedLoadStaysPutAndCloses) {
  g_rtl_game_info = &kRefusingTitle;
  configure(4, 1);
  take(1, 1);
  take(2, 1);
  ASSERT_TRUE(snes_rewind_open());
  snes_rewind_step(-1);
  g_ram[kMarker] = 0xEE;
  s_refuse_loads = true;
  ::testing::internal::CaptureStderr();
  snes_rewind_commit();
  // Snapshot 1 is the selection one step back from the newest; the machine keeps its state and the
  // panel still closes.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[snes_rewind] snapshot 1 refused; staying put\n");
  EXPECT_EQ(g_ram[kMarker], 0xEE);
  EXPECT_FALSE(snes_rewind_is_open());
  s_refuse_loads = false;
  // The refusal dropped nothing, so one step back still reaches snapshot 1.
  EXPECT_EQ(commit_back(1), 1) << "both snapshots kept";
}

TEST(RewindAge, SecondsAndRoundedTenths) {
  const struct {
    double seconds;
    const char *text;
  } cases[] = {{2 * 6 / 60.0, "-0.2S"}, {1.96, "-2.0S"}, {0.0, "-0.0S"}, {24.0, "-24.0S"}, {0.44, "-0.4S"}};
  for (const auto &c : cases) {
    char text[32];
    snes_rewind_format_age(c.seconds, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.seconds;
  }
}

class RewindPanelTest : public RewindTest {
 protected:
  void SetUp() override {
    RewindTest::SetUp();
    // Depth 4 at interval 6 with three snapshots taken, so the panel shows three thumbnails and
    // the open selection is the newest.
    configure(4, 6);
    // Oldest without a picture, then a green one, then green and blue halves.
    take(1, 6);
    const std::vector<uint32_t> green = solid_picture(0x0000FF00);
    take(2, 6, &green);
    std::vector<uint32_t> halves = green;
    for (int y = 0; y < kPictureH; ++y)
      for (int x = kPictureW / 2; x < kPictureW; ++x) halves[size_t(y) * kPictureW + x] = 0x000000FF;
    take(3, 6, &halves);
    ASSERT_TRUE(snes_rewind_open());
  }

  // The panel as drawn now.
  struct Panel {
    std::vector<uint32_t> px;
    uint32_t operator()(int x, int y) const { return px[size_t(y) * 512 + x]; }
  };
  // Copies the current overlay and checks it is 512 x 176; on a null pointer it returns zeros so
  // that later checks fail instead of crashing.
  static Panel panel() {
    uint32_t *px = nullptr;
    int w = 0, h = 0;
    EXPECT_TRUE(snes_rewind_overlay_image(&px, &w, &h));
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 176);
    return Panel{px ? std::vector<uint32_t>(px, px + size_t(w) * h) : std::vector<uint32_t>(512 * 176)};
  }

  // The text's glyphs at scale 2 and nothing around them.
  static void expect_text(int x, int y, const char *text, uint32_t colour) {
    const Panel at = panel();
    for (int c = 0; text[c]; ++c) {
      const uint8_t *rows = kFont8x8[text[c] - kFontFirstCode];
      for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 16; ++px)
          ASSERT_EQ(at(x + 16 * c + px, y + py), rows[py / 2] >> (px / 2) & 1 ? colour : kFill)
              << text << " glyph " << c << " at " << px << "," << py;
    }
  }
};

TEST_F(RewindPanelTest, ThreeSnapshotsFillTheRightmostPositionsOldestFirst) {
  constexpr int kTop = 42;
  Panel at = panel();
  // Thumbnail positions start at x = 12 and lie 78 pixels apart; snapshots fill positions 3, 4 and
  // 5 here.
  auto slot_x = [](int k) { return 12 + 78 * k; };
  for (int k = 0; k < 3; ++k) {
    // An empty position shows kFill both inside and where its frame would be.
    EXPECT_EQ(at(slot_x(k) + 30, kTop + 30), kFill) << "position " << k << " empty";
    EXPECT_EQ(at(slot_x(k) - 1, kTop - 1), kFill) << "position " << k << " has no frame";
  }
  EXPECT_EQ(at(slot_x(3) + 30, kTop + 30), kNoPicture) << "the oldest had no picture";
  EXPECT_EQ(at(slot_x(4) + 30, kTop + 30), 0xFF00FF00u) << "the middle one, alpha forced";
  // The newest: thumbnail column i shows picture column 2 * (i * 128 / 72).
  EXPECT_EQ(at(slot_x(5) + 35, kTop + 30), 0xFF00FF00u);
  EXPECT_EQ(at(slot_x(5) + 36, kTop + 30), 0xFF0000FFu);
  for (int k = 3; k < 5; ++k) {
    // The frame sits one pixel outside the thumbnail area, whose last pixel is (71, 62).
    EXPECT_EQ(at(slot_x(k) - 1, kTop - 1), kFrame);
    EXPECT_EQ(at(slot_x(k) + 72, kTop + 63), kFrame);
    EXPECT_NE(at(slot_x(k), kTop), kWhite);
  }
  // The selection's frame covers both the outer ring at -1 and the first ring inside the area,
  // while (1, 1) still shows the picture.
  EXPECT_EQ(at(slot_x(5) - 1, kTop - 1), kWhite) << "the selection's frame is two pixels wide";
  EXPECT_EQ(at(slot_x(5), kTop), kWhite);
  EXPECT_EQ(at(slot_x(5) + 71, kTop + 62), kWhite);
  EXPECT_EQ(at(slot_x(5) + 1, kTop + 1), 0xFF00FF00u);

  snes_rewind_step(-1);
  snes_rewind_step(-1);
  at = panel();
  EXPECT_EQ(at(slot_x(3), kTop), kWhite) << "the selection moved to the oldest";
  EXPECT_EQ(at(slot_x(5) - 1, kTop - 1), kFrame);
}

TEST_F(RewindPanelTest, TimelineShrinksTowardTheOldest) {
  const struct {
    int older;
    // With three snapshots the step is 488 / 2: one step gives 499 - 244 = 255, and two would give
    // 11, which is raised to 13.
    int last_lit;  // 499 - selection * 488 / 2, at least 13
  } cases[] = {{0, 499}, {1, 255}, {2, 13}};
  for (const auto &c : cases) {
    snes_rewind_open();
    for (int i = 0; i < c.older; ++i) snes_rewind_step(-1);
    const Panel at = panel();
    // The track fills rows 30..33 and columns 12..499; rows 29 and 34 and columns 11 and 500 stay
    // kFill.
    for (int y = 30; y <= 33; ++y) {
      EXPECT_EQ(at(12, y), kTrackFilled) << c.older;
      EXPECT_EQ(at(c.last_lit, y), kTrackFilled) << c.older;
      if (c.last_lit < 499) {
        EXPECT_EQ(at(c.last_lit + 1, y), kTrack) << c.older;
      }
    }
    EXPECT_EQ(at(11, 31), kFill);
    EXPECT_EQ(at(500, 31), kFill);
    EXPECT_EQ(at(200, 29), kFill);
    EXPECT_EQ(at(200, 34), kFill);
  }
}

TEST_F(RewindPanelTest, TitleAgeAndFooter) {
  expect_text(12, 10, "REWIND", 0xFFFFD24D);
  // The age is right-aligned so its five 16-pixel glyphs end at x = 500.
  expect_text(500 - 16 * 5, 10, "-0.0S", 0xFFE2E5EB);
  snes_rewind_step(-1);
  snes_rewind_step(-1);
  // Two steps back at interval 6 is 12 frames, 0.2 s.
  expect_text(500 - 16 * 5, 10, "-0.2S", 0xFFE2E5EB);
  const Panel at = panel();
  // The footer colour spans the full width from row 132 to the panel's last row, 175.
  EXPECT_EQ(at(0, 132), 0xFF171B25u);
  EXPECT_EQ(at(511, 175), 0xFF171B25u);
  // Each pixel lies on a badge's ring, so it takes that badge's own ring colour.
  EXPECT_EQ(at(12 + 9, 145), 0xFF6BE06Bu) << "the A badge's ring";
  EXPECT_EQ(at(120 + 9, 145), 0xFFFF6B6Bu) << "the B badge's ring";

  snes_rewind_close();
  // Non-null and non-zero starting values show that a closed panel overwrites all three outputs.
  uint32_t *px = reinterpret_cast<uint32_t *>(1);
  int w = 1, h = 1;
  EXPECT_FALSE(snes_rewind_overlay_image(&px, &w, &h));
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

}  // namespace
