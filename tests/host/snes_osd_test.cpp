// The on-screen display on a driven millisecond clock: the status line
// (frame rate, turbo), messages and their expiry, the volume bar, and the
// needs-clear flag. Panel pixels are compared with pictures built from the
// glyph table: white 2 x 2 glyphs on the panel's fill.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "host/snes_osd.h"
#include "host/snes_overlay_draw.h"
#include "host_fixture.h"

namespace {

constexpr uint32_t kPanel = 0xFF202020;
constexpr uint32_t kWhite = 0xFFFFFFFF;

uint64_t s_now_ms = 0;
uint64_t test_clock() { return s_now_ms; }

class OsdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_now_ms = 100000;
    platform_set_tick_ms_source(test_clock);
    snes_osd_reset();
  }
  void TearDown() override {
    snes_osd_reset();
    platform_set_tick_ms_source(nullptr);
  }
};

// The text panel as it must look for these lines.
std::vector<uint32_t> expected_panel(const std::vector<std::string> &lines, int *w, int *h) {
  size_t longest = 0;
  for (const std::string &line : lines) longest = std::max(longest, line.size());
  *w = int(16 * longest + 8);
  *h = int(24 + 18 * (lines.size() - 1));
  std::vector<uint32_t> px(size_t(*w) * *h, kPanel);
  for (size_t l = 0; l < lines.size(); ++l)
    for (size_t c = 0; c < lines[l].size(); ++c) {
      int code = (unsigned char)lines[l][c];
      if (code < 32 || code > 126) code = '?';
      const uint8_t *rows = kFont8x8[code - 32];
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          if (rows[y / 2] >> (x / 2) & 1) px[size_t(4 + 18 * l + y) * *w + 4 + 16 * c + x] = kWhite;
    }
  return px;
}

void expect_panel(const std::vector<std::string> &lines) {
  uint32_t *px = nullptr;
  int w = 0, h = 0;
  ASSERT_TRUE(snes_osd_image(&px, &w, &h));
  int ew = 0, eh = 0;
  const std::vector<uint32_t> want = expected_panel(lines, &ew, &eh);
  ASSERT_EQ(w, ew);
  ASSERT_EQ(h, eh);
  EXPECT_EQ(std::vector<uint32_t>(px, px + size_t(w) * h), want);
}

TEST_F(OsdTest, NothingShownAtStart) {
  uint32_t *px = reinterpret_cast<uint32_t *>(1);
  int w = 1, h = 1;
  EXPECT_FALSE(snes_osd_image(&px, &w, &h));
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w + h, 0);
  EXPECT_FALSE(snes_osd_volume_image(&px, &w, &h));
  EXPECT_FALSE(snes_osd_needs_present());
}

TEST_F(OsdTest, TurboAloneShowsOneLine) {
  snes_osd_set_turbo(true);
  expect_panel({"TURBO"});
}

TEST_F(OsdTest, RateAndMessageShowAsTwoLinesAtTheirPlaces) {
  snes_osd_set_fps_visible(true);
  // Frames 1/50 s apart on a 1 MHz counter: 50 FPS.
  for (uint64_t t = 0; t <= 5 * 20000; t += 20000) snes_osd_note_frame_at(t, 1000000);
  snes_osd_set_turbo(true);
  snes_osd_push("Slot 3 saved~", 0);
  expect_panel({"50 FPS  TURBO", "Slot 3 saved~"});
  snes_osd_set_turbo(false);
  expect_panel({"50 FPS", "Slot 3 saved~"});
}

TEST_F(OsdTest, MessagesLastTheirTimeAndANewOneRestartsIt) {
  snes_osd_push("", 500);
  snes_osd_push(nullptr, 500);
  EXPECT_FALSE(snes_osd_needs_present());
  snes_osd_push("Hello", 0);  // 0: 2000 ms
  s_now_ms += 1999;
  expect_panel({"Hello"});
  snes_osd_push_slot_loaded(4);
  s_now_ms += 1999;
  expect_panel({"Slot 5 loaded"});
  s_now_ms += 1;
  uint32_t *px;
  int w, h;
  EXPECT_FALSE(snes_osd_image(&px, &w, &h));
  // The next presentation sees the clear request once.
  EXPECT_TRUE(snes_osd_needs_present());
  snes_osd_present_done();
  EXPECT_FALSE(snes_osd_needs_present());
}

// A message of several lines stays long enough to read: 4 s for two lines
// and a second more for each further one; one line keeps its own time.
TEST_F(OsdTest, AMessageStaysLongerAsItGrows) {
  const std::string x31(31, 'x');
  const struct {
    std::string text;
    int duration_ms;
    uint64_t shown_ms;
  } cases[] = {
      {"Slot 5 loaded", 0, 2000},
      {x31, 0, 2000},
      {x31, 700, 700},
      {"Slot 12 save failed: write error", 0, 4000},
      {x31 + " " + x31 + " y", 0, 5000},
      {x31 + " " + x31 + " y", 9000, 9000},
      {std::string(400, 'x'), 0, 14000},  // 12 lines
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40) + " " + std::to_string(c.duration_ms));
    snes_osd_reset();
    const uint64_t pushed = s_now_ms;
    snes_osd_push(c.text.c_str(), c.duration_ms);
    uint32_t *px;
    int w, h;
    s_now_ms = pushed + c.shown_ms - 1;
    EXPECT_TRUE(snes_osd_image(&px, &w, &h));
    s_now_ms = pushed + c.shown_ms;
    EXPECT_FALSE(snes_osd_image(&px, &w, &h));
  }
}

// A message is laid out in lines of at most 31 characters, what the
// narrowest picture holds, below the status line, and every character shows:
// broken at a space, else in a word longer than a line after its last '.',
// '-' or '_' that fits, else at the line's end.
TEST_F(OsdTest, LongMessagesBreakIntoLinesThatFitTheNarrowestPicture) {
  const std::string x31(31, 'x');
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {x31, {x31}},
      {"Slot 12 save failed: write error", {"Slot 12 save failed: write", "error"}},
      {"Battery save kept aside: save.srm.ABCDEFGHIJKLMNOPQRSTU-07-1A2B.unreadable99",
       {"Battery save kept aside:", "save.srm.ABCDEFGHIJKLMNOPQRSTU-", "07-1A2B.unreadable99"}},
      {"abcdefghij_abcdefghij.abcdefghij-abcdefghij", {"abcdefghij_abcdefghij.", "abcdefghij-abcdefghij"}},
      {"a.bcdefghij_" + x31, {"a.bcdefghij_", x31}},
      {x31 + "yy", {x31, "yy"}},
      {x31 + " " + x31, {x31, x31}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    snes_osd_push(c.text.c_str(), 0);
    expect_panel(c.lines);
  }
  snes_osd_set_turbo(true);
  snes_osd_push("Slot 12 save failed: write error", 0);
  expect_panel({"TURBO", "Slot 12 save failed: write", "error"});
}

// The message holds 352 characters, enough for a file name of 255 bytes and
// a battery file's name with a few words; lines that would outgrow the
// narrowest picture's height are not shown.
TEST_F(OsdTest, AMessageStopsAtItsCapacityAndThePicturesHeight) {
  snes_osd_push(std::string(400, 'x').c_str(), 0);
  std::vector<std::string> lines(11, std::string(31, 'x'));
  lines.push_back(std::string(11, 'x'));
  expect_panel(lines);

  // Each piece takes three lines: "x", "y." and the 31 c's.
  std::string text;
  while (text.size() < 300) text += "x y." + std::string(31, 'c');
  snes_osd_push(text.c_str(), 0);
  uint32_t *px = nullptr;
  int w = 0, h = 0;
  ASSERT_TRUE(snes_osd_image(&px, &w, &h));
  const int room = kOsdPanelScale * kOsdNarrowestPictureH - 2 * kOsdMargin;
  EXPECT_LE(h, room);
  EXPECT_GT(h + 18, room) << "lines left out where there was room";
}

// Slot messages take the slot's index and name it by the number the browser
// shows on its card, or as the quick slot.
TEST_F(OsdTest, SlotMessagesNameTheSlotAsThePlayerSeesIt) {
  const struct {
    void (*push)(int);
    int slot;
    const char *text;
  } cases[] = {
      {snes_osd_push_slot_saved, 0, "Slot 1 saved"},
      {snes_osd_push_slot_loaded, 11, "Slot 12 loaded"},
      {snes_osd_push_slot_empty, 2, "Slot 3 empty"},
      {[](int slot) { snes_osd_push_slot_save_failed(slot); }, 9, "Slot 10 save failed"},
      {[](int slot) { snes_osd_push_slot_save_failed(slot, "disk full"); }, 3, "Slot 4 save failed: disk full"},
      {[](int slot) { snes_osd_push_slot_load_failed(slot); }, 1, "Slot 2 load failed"},
      {[](int slot) { snes_osd_push_slot_load_failed(slot, "damaged"); }, 1, "Slot 2 load failed: damaged"},
      {snes_osd_push_slot_saved, 12, "Quick state saved"},
      {snes_osd_push_slot_loaded, 12, "Quick state loaded"},
      {snes_osd_push_slot_empty, 12, "Quick slot is empty"},
      {[](int slot) { snes_osd_push_slot_save_failed(slot); }, 12, "Quick save failed"},
      {[](int slot) { snes_osd_push_slot_load_failed(slot); }, 12, "Quick load failed"},
      {[](int slot) { snes_osd_push_slot_load_failed(slot, "other cart"); }, 12, "Quick load failed: other cart"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    c.push(c.slot);
    expect_panel({c.text});
  }
}

TEST_F(OsdTest, HidingTheLastStatusLineAsksForAClear) {
  snes_osd_set_turbo(true);
  snes_osd_present_done();
  snes_osd_set_turbo(false);
  EXPECT_TRUE(snes_osd_needs_present());
  snes_osd_present_done();
  EXPECT_FALSE(snes_osd_needs_present());
}

// Before the ring fills the rate is 64 * average / position: the mean of the
// samples so far; then the mean of the last 64.
TEST_F(OsdTest, RateIsTheMeanOfTheSamplesSoFar) {
  snes_osd_set_fps_visible(true);
  const uint64_t intervals[] = {10000, 20000, 25000, 16000, 40000, 12500, 20000, 10000, 50000, 16667};
  uint64_t t = 5;
  snes_osd_note_frame_at(t, 1000000);
  double sum = 0;
  for (uint64_t d : intervals) {
    snes_osd_note_frame_at(t += d, 1000000);
    sum += 1e6 / double(d);
  }
  EXPECT_NEAR(snes_osd_fps(), sum / 10, 1e-3);
  expect_panel({std::to_string(int(sum / 10 + 0.5)) + " FPS"});
  for (int i = 0; i < 64; ++i) snes_osd_note_frame_at(t += 16000, 1000000);
  EXPECT_NEAR(snes_osd_fps(), 62.5, 1e-3);
  // An unchanged counter adds no sample; showing the rate again starts afresh.
  snes_osd_note_frame_at(t, 1000000);
  EXPECT_NEAR(snes_osd_fps(), 62.5, 1e-3);
  snes_osd_toggle_fps();
  snes_osd_toggle_fps();
  EXPECT_EQ(snes_osd_fps(), 0.0f);
  expect_panel({"0 FPS"});
}

// The bar: fill, track, level rows, ticks and the label centred (and clipped
// for "100%").
std::vector<uint32_t> expected_bar(int percent) {
  const int w = 60, h = 160;
  std::vector<uint32_t> px(size_t(w) * h, 0xC0202020);
  auto set = [&](int x, int y, uint32_t c) {
    if (x >= 0 && x < w && y >= 0 && y < h) px[size_t(y) * w + x] = c;
  };
  for (int y = 4; y <= 131; ++y)
    for (int x = 22; x <= 37; ++x) set(x, y, 0xFF505050);
  const int q = (percent * 64 + 50) / 100;
  for (int y = 132 - 2 * q; y <= 131; ++y)
    for (int x = 22; x <= 37; ++x) set(x, y, kWhite);
  for (int row : {36, 68, 100})
    for (int x : {20, 21, 38, 39}) set(x, row, 0xFFC0C0C0), set(x, row + 1, 0xFFC0C0C0);
  const std::string label = std::to_string(percent) + "%";
  const int x0 = 2 * int(std::floor((30 - 8 * int(label.size())) / 2.0));
  for (size_t c = 0; c < label.size(); ++c)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (kFont8x8[label[c] - 32][y / 2] >> (x / 2) & 1) set(x0 + 16 * int(c) + x, 138 + y, kWhite);
  return px;
}

TEST_F(OsdTest, VolumeBarShowsTheLevelTicksAndLabel) {
  struct Case {
    int given, shown, first_white_row;  // -1: no level rows
  };
  const Case cases[] = {{100, 100, 4}, {0, 0, -1}, {50, 50, 68}, {80, 80, 30}, {150, 100, 4}, {-3, 0, -1}};
  for (const Case &c : cases) {
    snes_osd_note_volume(c.given);
    uint32_t *px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(snes_osd_volume_image(&px, &w, &h));
    ASSERT_EQ(w, 60);
    ASSERT_EQ(h, 160);
    EXPECT_EQ(std::vector<uint32_t>(px, px + 60 * 160), expected_bar(c.shown)) << c.given;
    EXPECT_EQ(px[131 * 60 + 30], c.first_white_row < 0 ? 0xFF505050u : kWhite) << c.given;
    if (c.first_white_row > 4) {
      EXPECT_EQ(px[(c.first_white_row - 1) * 60 + 30], 0xFF505050u) << c.given;
    }
  }
  // "100%" is four characters, starting at x = -2: the "1" loses its two left columns.
  snes_osd_note_volume(100);
  s_now_ms += 1499;
  uint32_t *px;
  int w, h;
  EXPECT_TRUE(snes_osd_volume_image(&px, &w, &h));
  s_now_ms += 1;
  EXPECT_FALSE(snes_osd_volume_image(&px, &w, &h));
  EXPECT_TRUE(snes_osd_needs_present());
}

}  // namespace

// The panel drawn through an SDL renderer (dummy video, software renderer):
// at (8, 8) in its own size over what was there, and again at its new size
// after the text changed.
class OsdSdlTest : public OsdTest {
 protected:
  void SetUp() override {
    OsdTest::SetUp();
    env_.set("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("osd", 0, 0, kW, kH, 0);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    snes_osd_reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    OsdTest::TearDown();
  }
  // The output after clearing to kBehind and drawing the panel.
  std::vector<uint32_t> draw() {
    SDL_SetRenderDrawColor(renderer_, 0x10, 0x40, 0x70, 0xFF);
    SDL_RenderClear(renderer_);
    snes_osd_draw_sdl(renderer_);
    std::vector<uint32_t> px(size_t(kW) * kH);
    EXPECT_EQ(SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), kW * 4), 0)
        << SDL_GetError();
    return px;
  }
  // The output holds the panel of these lines at (8, 8) and kBehind elsewhere.
  static void expect_output(const std::vector<uint32_t> &px, const std::vector<std::string> &lines) {
    int w = 0, h = 0;
    const std::vector<uint32_t> panel = lines.empty() ? std::vector<uint32_t>{} : expected_panel(lines, &w, &h);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool inside = x >= 8 && x < 8 + w && y >= 8 && y < 8 + h;
        const uint32_t want = inside ? panel[size_t(y - 8) * w + (x - 8)] : kBehind;
        if (px[size_t(y) * kW + x] != want && ++wrong <= 3)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << px[size_t(y) * kW + x] << ", not "
                        << want;
      }
  }
  static constexpr int kW = 400, kH = 80;
  static constexpr uint32_t kBehind = 0xFF104070;
  host_test::ScopedEnv env_;
  SDL_Window *window_ = nullptr;
  SDL_Renderer *renderer_ = nullptr;
};

TEST_F(OsdSdlTest, DrawsThePanelAtItsPlaceAndFollowsItsSize) {
  expect_output(draw(), {});  // nothing to show: nothing drawn
  snes_osd_push("Hi", 0);
  expect_output(draw(), {"Hi"});
  snes_osd_set_turbo(true);
  snes_osd_push("Slot 3 saved", 0);
  expect_output(draw(), {"TURBO", "Slot 3 saved"});
  snes_osd_draw_sdl(nullptr);  // no renderer: nothing happens
}
