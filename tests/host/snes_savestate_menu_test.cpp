// The save-state browser: opening and closing by the pad gesture, navigation
// with key repeat and wrap-around, the held-button guard, loads and saves of
// slots on a small synthetic cartridge with their status texts and on-screen
// messages, thumbnail files, and the panel as drawn. Texts on the panel are
// checked against the glyph table: set bits in the text's colour, the rest in
// the colour behind it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/dulm_config.h"
#include "host/hotkeys.h"
#include "host/snes_osd.h"
#include "host/snes_overlay_draw.h"
#include "host/snes_savestate_menu.h"
#include "host/state_autosave.h"
#include "osd_probe.h"
#include "runtime/common_rtl_sram.h"
#include "base/le_bytes.h"
#include "support/file_size_limit.h"
#include "support/files_owner.h"
#include "support/special_files.h"
#include "tests/runtime/savestate_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kB = 0x001, kSelect = 0x004, kUp = 0x010, kDown = 0x020, kA = 0x100, kX = 0x200, kR = 0x800;
constexpr uint32_t kSelectR = kSelect | kR;

constexpr uint32_t kBackground = 0xFF0F1118, kBar = 0xFF171B25, kAccent = 0xFFFFD24D, kDim = 0xFF7F8796;
constexpr uint32_t kLabel = 0xFFE2E5EB, kCardSelected = 0xFF2B2830, kCardFill = 0xFF191D27, kBoxFill = 0xFF242A35;

// One frame of the picture unit: every pixel tells where it came from.
constexpr int kFrameW = 256, kFrameH = 224;
uint32_t frame_pixel(int x, int y, uint32_t tag) { return (tag << 20) | uint32_t(x) << 8 | uint32_t(y); }
std::vector<uint32_t> frame(uint32_t tag) {
  std::vector<uint32_t> px(kFrameW * kFrameH);
  for (int y = 0; y < kFrameH; ++y)
    for (int x = 0; x < kFrameW; ++x) px[y * kFrameW + x] = frame_pixel(x, y, tag);
  return px;
}

void open_menu() {
  snes_savestate_menu_poll_open(0);
  ASSERT_TRUE(snes_savestate_menu_poll_open(kSelectR));
}

// Pressed and released again.
void tap(uint32_t button) {
  snes_savestate_menu_poll_nav(button, 0);
  snes_savestate_menu_poll_nav(0, 1);
}

const uint32_t *panel() {
  uint32_t *px = nullptr;
  int w = 0, h = 0;
  EXPECT_TRUE(snes_savestate_menu_overlay_image(&px, &w, &h));
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 448);
  return px;
}

// Whether the panel shows text at (x, y) at scale 1 in colour over behind.
::testing::AssertionResult shows_text(int x, int y, const std::string &text, uint32_t colour, uint32_t behind,
                                      int scale = 1) {
  const uint32_t *px = panel();
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t *glyph = kFont8x8[text[i] - kFontFirstCode];
    for (int row = 0; row < 8 * scale; ++row)
      for (int bit = 0; bit < 8 * scale; ++bit) {
        const int gx = x + int(i) * 8 * scale + bit, gy = y + row;
        const uint32_t want = (glyph[row / scale] >> (bit / scale) & 1) ? colour : behind;
        if (px[gy * 512 + gx] != want)
          return ::testing::AssertionFailure() << "\"" << text << "\" at (" << x << ", " << y << "): pixel (" << gx
                                               << ", " << gy << ") is " << std::hex << px[gy * 512 + gx];
      }
  }
  return ::testing::AssertionSuccess();
}

using osd_probe::osd_image;
using osd_probe::osd_shows;

class SavestateMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { snes_savestate_menu_reset(); }
  void TearDown() override { snes_savestate_menu_reset(); }
};

TEST_F(SavestateMenuTest, OpensOnlyOnTheEdgeOfSelectPlusR) {
  struct Case {
    uint32_t before, now;
    bool opens;
  };
  const Case cases[] = {
      {0, kSelectR, true},       {kSelect, kSelectR, true}, {kR, kSelectR | kA, true},
      {kSelectR, kSelectR, false}, {0, kR, false},           {kSelectR | kB, kSelectR, false},
  };
  for (const Case &c : cases) {
    snes_savestate_menu_reset();
    snes_savestate_menu_poll_nav(c.before, 0);  // closed: only remembers the pads
    EXPECT_EQ(snes_savestate_menu_poll_open(c.now), c.opens) << std::hex << c.before << " -> " << c.now;
    EXPECT_EQ(snes_savestate_menu_is_open(), c.opens);
    if (c.opens) { EXPECT_FALSE(snes_savestate_menu_poll_open(0) || snes_savestate_menu_poll_open(kSelectR)); }
  }
}

TEST_F(SavestateMenuTest, BOrAFreshSelectPlusRClosesButTheOpeningChordDoesNot) {
  struct Step {
    uint32_t pads;
    bool open_after;
  };
  const std::vector<std::vector<Step>> runs = {
      {{kSelectR, true}, {kSelectR, true}, {kSelect, true}, {kSelectR, false}},  // R released and pressed again
      {{kR, true}, {kSelectR, false}},                                           // Select released and pressed again
      {{0, true}, {kSelect, true}, {kR, true}, {kB, false}},                      // one at a time never closes; B does
      {{kSelectR | kB, false}},
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    snes_savestate_menu_reset();
    open_menu();
    for (size_t s = 0; s < runs[r].size(); ++s) {
      snes_savestate_menu_poll_nav(runs[r][s].pads, uint32_t(s));
      EXPECT_EQ(snes_savestate_menu_is_open(), runs[r][s].open_after) << "run " << r << " step " << s;
    }
  }
}

TEST_F(SavestateMenuTest, EscapeAndBackspaceCloseButNotTheirAutoRepeat) {
  for (const SdlKeycode key : {SdlKeycode(27), SdlKeycode(8)}) {
    open_menu();
    snes_savestate_menu_handle_key(key, true);
    EXPECT_TRUE(snes_savestate_menu_is_open());
    snes_savestate_menu_handle_key(key, false);
    EXPECT_FALSE(snes_savestate_menu_is_open());
  }
}

TEST_F(SavestateMenuTest, HeldDirectionMovesAtOnceThenAfter350ThenEvery90Milliseconds) {
  struct Step {
    uint32_t pads, now;
    int selected;
  };
  const Step steps[] = {
      {kDown, 1000, 1},  // at once
      {kDown, 1349, 1}, {kDown, 1350, 2},  // first repeat
      {kDown, 1439, 2}, {kDown, 1440, 3}, {kDown, 1530, 4},  // then every 90 ms
      {kUp | kDown, 1620, 5},  // Down wins over Up
      {kUp, 1625, 4},  // a new direction moves at once and waits 350 ms again
      {kUp, 1974, 4}, {kUp, 1975, 3},
      {0, 1980, 3},  // released: nothing moves
      {kDown, 1981, 4}, {0, 1982, 4}, {kDown, 1983, 5},  // every fresh press moves at once
      // The tick counter wraps: the next repeat is due 350 ms later, beyond it.
      {0, 0xFFFFFF00u, 5}, {kDown, 0xFFFFFF00u, 6}, {kDown, 0xFFFFFFF0u, 6}, {kDown, 0x5Du, 6}, {kDown, 0x5Eu, 7},
  };
  open_menu();
  for (const Step &s : steps) {
    snes_savestate_menu_poll_nav(s.pads, s.now);
    EXPECT_EQ(snes_savestate_menu_selected(), s.selected) << "pads " << s.pads << " at " << s.now;
  }
}

TEST_F(SavestateMenuTest, SelectionWrapsAtBothEndsThroughTheQuickSlot) {
  open_menu();
  snes_savestate_menu_poll_nav(kUp, 0);
  EXPECT_EQ(snes_savestate_menu_selected(), 12);
  // Slots 11, 12 and QUICK are shown, the range line reads 11-13 / 13.
  EXPECT_TRUE(shows_text(20, 42, "11-13 / 13", kDim, kBackground));
  EXPECT_TRUE(shows_text(32, 52 + 14, "SLOT 11", kLabel, kCardFill));
  EXPECT_TRUE(shows_text(32, 164 + 14, "SLOT 12", kLabel, kCardFill));
  EXPECT_TRUE(shows_text(32, 276 + 14, "QUICK", kAccent, kCardSelected));
  snes_savestate_menu_poll_nav(0, 1);
  snes_savestate_menu_poll_nav(kDown, 2);
  EXPECT_EQ(snes_savestate_menu_selected(), 0);
  EXPECT_TRUE(shows_text(20, 42, "01-03 / 13", kDim, kBackground));
}

TEST_F(SavestateMenuTest, KeysSelectSlotsAndTheSelectionSurvivesClosing) {
  struct Case {
    SdlKeycode key;
    int slot;
  };
  const Case cases[] = {{'1', 0}, {'9', 8}, {'0', 9}, {'-', 10}, {'=', 11}, {'q', 12}, {'5', 4}};
  open_menu();
  for (const Case &c : cases) {
    snes_savestate_menu_handle_key(c.key, false);
    EXPECT_EQ(snes_savestate_menu_selected(), c.slot) << char(c.key);
  }
  snes_savestate_menu_handle_key('7', true);
  EXPECT_EQ(snes_savestate_menu_selected(), 4) << "auto-repeat is ignored";
  snes_savestate_menu_close();
  snes_savestate_menu_handle_key('7', false);
  EXPECT_EQ(snes_savestate_menu_selected(), 4) << "keys do nothing while closed";
  open_menu();
  EXPECT_EQ(snes_savestate_menu_selected(), 4);
}

TEST_F(SavestateMenuTest, ButtonsHeldAtClosingReachTheGuestOnlyAfterRelease) {
  open_menu();
  snes_savestate_menu_poll_nav(kB | kDown, 0);
  ASSERT_FALSE(snes_savestate_menu_is_open());
  struct Step {
    uint32_t pads, guest;
  };
  const Step steps[] = {
      {kB | kDown | kA, kA},  // a button pressed afterwards passes
      {kB, 0},                // Down released
      {kB | kDown, kDown},    // and pressed again: it passes
      {0, 0},
      {kB, kB},
  };
  for (const Step &s : steps) EXPECT_EQ(snes_savestate_menu_filter_guest_input(s.pads), s.guest) << s.pads;
}

TEST_F(SavestateMenuTest, ViewportIsTheLargestCentredFourByThreeRectangle) {
  struct Case {
    int w, h, x, y, vw, vh;
  };
  const Case cases[] = {
      {640, 480, 0, 0, 640, 480}, {800, 480, 80, 0, 640, 480}, {640, 600, 0, 60, 640, 480},
      {1, 10, 0, 0, 1, 0},        {0, 480, 0, 0, 0, 0},        {640, -1, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    int x = -1, y = -1, vw = -1, vh = -1;
    snes_savestate_menu_viewport(c.w, c.h, &x, &y, &vw, &vh);
    EXPECT_EQ((std::vector<int>{x, y, vw, vh}), (std::vector<int>{c.x, c.y, c.vw, c.vh})) << c.w << "x" << c.h;
  }
}

TEST_F(SavestateMenuTest, ClosedBrowserHasNoOverlay) {
  uint32_t dummy = 0;
  uint32_t *px = &dummy;
  int w = -1, h = -1;
  EXPECT_FALSE(snes_savestate_menu_overlay_image(&px, &w, &h));
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w + h, 0);
}

// ---- slots on a synthetic cartridge ----

class SavestateMenuSlotTest : public SaveDirFixture {
 protected:
  void SetUp() override {
    SaveDirFixture::SetUp();
    snes_savestate_menu_reset();
    snes_osd_reset();
    g_rtl_game_info = &kTestTitle;
    RtlSetSaveRoot(root_.c_str());
  }
  void TearDown() override {
    snes_savestate_menu_reset();
    snes_osd_reset();
    SaveDirFixture::TearDown();
  }
  std::string slot_path(int slot) const {
    char path[256];
    EXPECT_TRUE(RtlSaveSlotPath(slot, path, sizeof path));
    return path;
  }
  static void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }
  static std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // A thumbnail file whose pixel (x, y) is 0xFF000000 | x << 8 | y.
  static std::vector<uint8_t> thumbnail_file(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes(12 + 128 * 112 * 4);
    le_put<uint32_t>(bytes.data(), 0x42485453);
    le_put<uint32_t>(bytes.data() + 4, width);
    le_put<uint32_t>(bytes.data() + 8, height);
    for (uint32_t y = 0; y < 112; ++y)
      for (uint32_t x = 0; x < 128; ++x) le_put<uint32_t>(bytes.data() + 12 + (y * 128 + x) * 4, 0xFF000000u | x << 8 | y);
    return bytes;
  }
  // The test's directory, relative: a long temporary path leaves the save
  // paths as short.
  const std::string root_ = ".";
};

TEST_F(SavestateMenuSlotTest, SaveWritesTheSlotAndTheThumbnailOfThePictureBeforeOpening) {
  const std::vector<uint32_t> game = frame(1), with_panel = frame(2);
  snes_savestate_menu_note_frame(game.data(), kFrameW, kFrameH);
  open_menu();
  snes_savestate_menu_note_frame(with_panel.data(), kFrameW, kFrameH);  // the frozen picture is not taken
  snes_savestate_menu_handle_key('5', false);
  play_a_little(7);
  tap(kX);
  EXPECT_TRUE(snes_savestate_menu_is_open());
  EXPECT_TRUE(shows_text(20, 436, "SAVED SLOT 05", kAccent, kBar));
  EXPECT_TRUE(osd_shows("Slot 5 saved"));  // the number on the card, as in "SAVED SLOT 05"
  EXPECT_GT(fs::file_size(slot_path(4)), 0u);

  const std::vector<uint8_t> thumb = read_bytes(slot_path(4) + ".thumb");
  ASSERT_EQ(thumb.size(), 57356u);
  EXPECT_EQ(std::string(thumb.begin(), thumb.begin() + 4), "STHB");
  EXPECT_EQ(le_get<uint32_t>(thumb.data() + 4), 128u);
  EXPECT_EQ(le_get<uint32_t>(thumb.data() + 8), 112u);
  for (int y = 0; y < 112; y += 37)
    for (int x = 0; x < 128; x += 41)
      EXPECT_EQ(le_get<uint32_t>(thumb.data() + 12 + (y * 128 + x) * 4), 0xFF000000u | frame_pixel(2 * x, 2 * y, 1))
          << x << "," << y;

  // The card now shows that thumbnail, shrunk into its 116 x 100 box.
  const uint32_t *px = panel();
  const int box_x = 108, box_y = 164 + 3;  // slot 05 is the second row
  EXPECT_EQ(px[(box_y + 1) * 512 + box_x + 1], 0xFF000000u | frame_pixel(2 * 1, 2 * 1, 1));
  EXPECT_EQ(px[(box_y + 98) * 512 + box_x + 114], 0xFF000000u | frame_pixel(2 * 125, 2 * 109, 1));
  EXPECT_EQ(px[box_y * 512 + box_x], 0xFF3A4352u) << "the box's outline is drawn over the picture";

  // A loads it back and closes; A stays masked from the guest until released.
  play_a_little(40);
  snes_osd_reset();
  snes_savestate_menu_poll_nav(kA, 10);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  EXPECT_EQ(g_test_title.ext_value, 7 * 11u);
  EXPECT_TRUE(osd_shows("Slot 5 loaded"));
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kA), 0u);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(0), 0u);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kA), kA);
}

TEST_F(SavestateMenuSlotTest, StatusAndMessageForEmptyFailingAndQuickSlots) {
  // kOtherImage: saved by another image, whose record names it. kNoRoom:
  // writes fail as on a full disk.
  enum Setup { kNothing, kGarbage, kBlockedRoot, kSaved, kOtherImage, kNoRoom };
  struct Case {
    SdlKeycode key;
    Setup setup;
    uint32_t button;
    const char *status;
    const char *message;  // null: none
    bool open_after;
  };
  const Case cases[] = {
      {'5', kNothing, kA, "SLOT 05 IS EMPTY", "Slot 5 empty", true},
      {'q', kNothing, kA, "QUICK SLOT IS EMPTY", "Quick slot is empty", true},
      {'5', kGarbage, kA, "LOAD FAILED: SLOT 05: DAMAGED", nullptr, true},
      {'q', kGarbage, kA, "QUICK LOAD FAILED: DAMAGED", nullptr, true},
      {'5', kOtherImage, kA, "LOAD FAILED: SLOT 05: OTHER CART", nullptr, true},
      {'5', kBlockedRoot, kX, "SAVE FAILED: SLOT 05: NO FOLDER", nullptr, true},
      {'q', kBlockedRoot, kX, "QUICK SAVE FAILED: NO FOLDER", nullptr, true},
      {'5', kNoRoom, kX, "SAVE FAILED: SLOT 05: TOO LARGE", nullptr, true},
      {'q', kNothing, kX, "QUICK STATE SAVED", "Quick state saved", true},
      {'q', kSaved, kA, nullptr, "Quick state loaded", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status ? c.status : c.message);
    snes_savestate_menu_reset();
    snes_osd_reset();
    const std::string dir = root_ + "/" + std::to_string(&c - cases);
    fs::create_directories(dir);
    RtlSetSaveRoot((c.setup == kBlockedRoot ? dir + "/file/saves" : dir).c_str());
    RtlSetQuickSaveRoot(nullptr);
    if (c.setup == kBlockedRoot) write_bytes(dir + "/file", {1});
    const int slot = c.key == 'q' ? 12 : 4;
    if (c.setup == kGarbage) write_bytes(slot_path(slot), {'j', 'u', 'n', 'k'});
    if (c.setup == kSaved) { ASSERT_TRUE(RtlSaveSnapshot(slot_path(slot).c_str())); }
    if (c.setup == kOtherImage) {
      insert("IMAGE A", 0x20, 0x1111);
      ASSERT_TRUE(RtlSaveSnapshot(slot_path(slot).c_str()));
      insert("IMAGE B", 0x20, 0x1111);
    }

    open_menu();
    snes_savestate_menu_handle_key(c.key, false);
    ::testing::internal::CaptureStdout();
    {
      std::optional<FileSizeLimit> no_room;
      if (c.setup == kNoRoom) no_room.emplace(16384);  // below a state's size
      tap(c.button);
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(snes_savestate_menu_is_open(), c.open_after);
    if (c.status) { EXPECT_TRUE(shows_text(20, 436, c.status, kAccent, kBar)); }
    if (c.message) {
      EXPECT_TRUE(osd_shows(c.message));
    } else {
      EXPECT_TRUE(osd_image().empty());
    }
  }
}

// A save that makes no picture (a key's, the autosave, the browser's before
// any frame) used to leave the slot's earlier picture, shown beside the new
// state, even another image's. The picture is gone before the state is
// written, so a cut between the two cannot leave it either; what is no
// regular file under its name stays as it is.
TEST_F(SavestateMenuSlotTest, ASaveWithoutAPictureTakesTheSlotsEarlierOneAway) {
  static std::vector<bool> s_thumb_at_write;
  RtlGameInfo title = kTestTitle;
  title.veto_saveload = [](const char *path, const uint8_t *, size_t) {
    if (path) s_thumb_at_write.push_back(fs::exists(std::string(path) + ".thumb"));
    return true;
  };
  g_rtl_game_info = &title;
  enum Kind { kPicture, kFifo };
  const struct {
    const char *saver;
    void (*save)();
    Kind before;
  } cases[] = {
      {"a key", [] { HandleCommand(kCmdSaveFirst, true); }, kPicture},
      {"the autosave", [] { EXPECT_TRUE(host_state_autosave_save()); }, kPicture},
      {"the browser", [] { open_menu(); snes_savestate_menu_handle_key('1', false); tap(kX); }, kPicture},
      {"a key", [] { HandleCommand(kCmdSaveFirst, true); }, kFifo},
      {"the browser", [] { open_menu(); snes_savestate_menu_handle_key('1', false); tap(kX); }, kFifo},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.saver) + (c.before == kFifo ? " over a FIFO" : ""));
    snes_savestate_menu_reset();
    host_state_autosave_reset();
    s_thumb_at_write.clear();
    const std::string thumb = slot_path(0) + ".thumb";
    fs::remove(thumb);
    if (c.before == kPicture) write_bytes(thumb, thumbnail_file(128, 112));
    if (c.before == kFifo) { ASSERT_TRUE(special_files::make(special_files::Node::kFifo, thumb, root_)); }
    special_files::FifoRelease guard(c.before == kFifo ? special_files::Node::kFifo : special_files::Node::kDirectory,
                                     thumb);
    ::testing::internal::CaptureStdout();
    c.save();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_thumb_at_write, std::vector<bool>{c.before == kFifo}) << "the state is written after";
    EXPECT_GT(fs::file_size(slot_path(0)), 0u);
    if (c.before == kFifo) {
      EXPECT_TRUE(special_files::unchanged(special_files::Node::kFifo, thumb));
      EXPECT_FALSE(guard.released()) << "the FIFO was opened";
    } else {
      EXPECT_FALSE(fs::exists(thumb));
    }
    snes_savestate_menu_reset();
    open_menu();
    EXPECT_TRUE(shows_text(142, 52 + 46, "SAVED", 0xFF9AA3B2, kBoxFill)) << "no picture on the card";
  }
}

TEST_F(SavestateMenuSlotTest, OnlyAWholeThumbnailOfTheRightShapeIsShown) {
  const std::vector<uint8_t> whole = thumbnail_file(128, 112);
  std::vector<uint8_t> truncated = whole;
  truncated.pop_back();
  std::vector<uint8_t> bad_magic = whole;
  bad_magic[0] = 'X';
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    bool shown;
  };
  const Case cases[] = {
      {"whole", whole, true},
      {"one byte short", truncated, false},
      {"height 100", thumbnail_file(128, 100), false},
      {"width 112", thumbnail_file(112, 112), false},
      {"another magic", bad_magic, false},
      {"header only", std::vector<uint8_t>(whole.begin(), whole.begin() + 12), false},
      {"empty", {}, false},
  };
  write_bytes(slot_path(0), {'s', 'a', 'v', 'e', 'd'});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(slot_path(0) + ".thumb", c.bytes);
    snes_savestate_menu_reset();
    open_menu();
    const int box_x = 108, box_y = 52 + 3;
    if (c.shown) {
      const uint32_t *px = panel();
      // Box pixel (x, y) is thumbnail pixel (x * 128 / 116, y * 112 / 100).
      EXPECT_EQ(px[(box_y + 1) * 512 + box_x + 1], 0xFF000000u | 1u << 8 | 1u);
      EXPECT_EQ(px[(box_y + 50) * 512 + box_x + 58], 0xFF000000u | 64u << 8 | 56u);
      EXPECT_EQ(px[(box_y + 98) * 512 + box_x + 114], 0xFF000000u | 125u << 8 | 109u);
    } else {
      EXPECT_TRUE(shows_text(142, 52 + 46, "SAVED", 0xFF9AA3B2, kBoxFill));
    }
  }
}

TEST_F(SavestateMenuSlotTest, PanelLayout) {
  // Slot 1 saved at a known time, shown in UTC; slot 2 new.
  write_bytes(slot_path(0), {1});
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours{21} +
                    std::chrono::minutes{30} + std::chrono::seconds{5};
  fs::last_write_time(slot_path(0), std::chrono::file_clock::from_sys(when));
  const char *old_tz = std::getenv("TZ");
  const std::string saved_tz = old_tz ? old_tz : "";
  setenv("TZ", "UTC0", 1);
  open_menu();
  const uint32_t *px = panel();
  if (old_tz) {
    setenv("TZ", saved_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  EXPECT_EQ(px[0], kBar);
  EXPECT_EQ(px[39 * 512 + 511], kBar);
  EXPECT_EQ(px[40 * 512 + 0], kBackground);
  EXPECT_TRUE(shows_text(20, 12, "SAVE STATES", kAccent, kBar, 2));
  EXPECT_TRUE(shows_text(384, 16, "SELECT+R MENU", 0xFFB8BDC8, kBar));
  EXPECT_TRUE(shows_text(20, 42, "01-03 / 13", kDim, kBackground));

  // The selected card (slot 1) and a plain one (slot 2).
  EXPECT_EQ(px[52 * 512 + 20], kAccent);
  EXPECT_EQ(px[53 * 512 + 21], kCardSelected);
  EXPECT_EQ(px[164 * 512 + 20], 0xFF303746u);
  EXPECT_EQ(px[165 * 512 + 21], kCardFill);
  EXPECT_TRUE(shows_text(32, 66, "SLOT 01", kAccent, kCardSelected));
  EXPECT_TRUE(shows_text(242, 94, "2026-12-14 21:30", 0xFFFFFFFF, kCardSelected));
  EXPECT_TRUE(shows_text(420, 136, "SELECT", kAccent, kCardSelected));
  EXPECT_TRUE(shows_text(142, 52 + 46, "SAVED", 0xFF9AA3B2, kBoxFill));
  EXPECT_EQ(px[55 * 512 + 108], 0xFF3A4352u) << "box outline";
  EXPECT_TRUE(shows_text(32, 178, "SLOT 02", kLabel, kCardFill));
  EXPECT_TRUE(shows_text(142, 164 + 46, "NEW", 0xFF707887, kBoxFill));
  EXPECT_TRUE(shows_text(242, 206, "NEW SLOT", 0xFFB2B8C2, kCardFill));

  // Footer: the A badge's ring and middle, the labels and the hint.
  EXPECT_EQ(px[388 * 512], kBar);
  EXPECT_EQ(px[398 * 512 + 29], 0xFF6BE06Bu);
  EXPECT_EQ(px[407 * 512 + 20], 0xFF6BE06Bu);
  EXPECT_TRUE(shows_text(44, 402, "LOAD", kLabel, kBar));
  EXPECT_TRUE(shows_text(316, 402, "UP DOWN SLOT", kDim, kBar));
  EXPECT_TRUE(shows_text(20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK", 0xFFB8BDC8, kBar));
  EXPECT_TRUE(shows_text(20, 436, "    ", kBar, kBar)) << "no status";
}

TEST_F(SavestateMenuSlotTest, ComposedPictureBecomesTheThumbnailWhenItFits) {
  static std::vector<uint32_t> s_picture;
  static int s_w, s_h;
  snes_savestate_menu_set_compose([](uint32_t *pixels, int capacity, int *w, int *h) {
    EXPECT_EQ(capacity, 262144);
    if (int64_t(s_w) * s_h <= capacity) std::copy(s_picture.begin(), s_picture.end(), pixels);
    *w = s_w;
    *h = s_h;
    return true;
  });
  const std::vector<uint32_t> game = frame(1);
  snes_savestate_menu_note_frame(game.data(), kFrameW, kFrameH);
  struct Case {
    int w, h;
    uint32_t thumb_last;  // thumbnail pixel (127, 111)
  };
  const Case cases[] = {
      {512, 448, 0xFF000000u | 508u << 9 | 444u},  // composed: pixel (x * 512 / 128, y * 448 / 112)
      {513, 512, 0xFF000000u | 508u << 9 | 444u},  // too big: the last good thumbnail stays
  };
  for (const Case &c : cases) {
    s_w = c.w;
    s_h = c.h;
    s_picture.assign(size_t(c.w) * c.h, 0);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) s_picture[size_t(y) * c.w + x] = uint32_t(x) << 9 | uint32_t(y);
    snes_savestate_menu_note_slot_saved(3);
    const std::vector<uint8_t> thumb = read_bytes(slot_path(3) + ".thumb");
    ASSERT_EQ(thumb.size(), 57356u);
    EXPECT_EQ(le_get<uint32_t>(thumb.data() + 12 + (111 * 128 + 127) * 4), c.thumb_last) << c.w << "x" << c.h;
  }
}

TEST_F(SavestateMenuSlotTest, NetplaySaveWritesNumberedSlotsOnly) {
  const std::vector<uint32_t> game = frame(3);
  snes_savestate_menu_note_frame(game.data(), kFrameW, kFrameH);
  EXPECT_FALSE(snes_savestate_menu_netplay_write_slot(12));
  EXPECT_FALSE(fs::exists(slot_path(12)));
  EXPECT_TRUE(snes_savestate_menu_netplay_write_slot(11));
  EXPECT_EQ(fs::file_size(slot_path(11) + ".thumb"), 57356u);
  EXPECT_TRUE(osd_image().empty());
}

// A slot that is no file (a FIFO, a folder, a link to a folder) showed as a
// new slot, and A said it was empty. Its card and the load's status say
// "not a file", one line names it, and the FIFO is never opened.
TEST_F(SavestateMenuSlotTest, ASlotThatIsNoFileSaysSoOnItsCardAndWhenLoaded) {
  ASSERT_TRUE(special_files::make(special_files::Node::kFifo, slot_path(0), root_ + "/nodes"));
  ASSERT_TRUE(special_files::make(special_files::Node::kDirectory, slot_path(1), root_ + "/nodes"));
  fs::create_directory(root_ + "/folder");
  fs::create_directory_symlink(root_ + "/folder", slot_path(2));
  special_files::FifoRelease guard(special_files::Node::kFifo, slot_path(0));
  open_menu();
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const int y = 52 + 112 * row;
    EXPECT_TRUE(shows_text(142, y + 46, "NOT A FILE", 0xFF707887, kBoxFill));
    EXPECT_TRUE(shows_text(242, y + 42, "NOT A FILE", row == 0 ? 0xFFFFFFFF : 0xFFB2B8C2,
                           row == 0 ? kCardSelected : kCardFill));
  }
  const struct {
    SdlKeycode key;
    const char *status, *kind;
  } loads[] = {{'1', "LOAD FAILED: SLOT 01: NOT A FILE", "a FIFO"},
               {'2', "LOAD FAILED: SLOT 02: NOT A FILE", "a directory"},
               {'3', "LOAD FAILED: SLOT 03: NOT A FILE", "a directory"}};
  for (const auto &c : loads) {
    SCOPED_TRACE(c.status);
    snes_savestate_menu_handle_key(c.key, false);
    ::testing::internal::CaptureStdout();
    tap(kA);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[savestate] " + slot_path(c.key - '1') + " is " + c.kind +
                                                            ", not a regular file: it is left as it is\n");
    EXPECT_TRUE(snes_savestate_menu_is_open());
    EXPECT_TRUE(shows_text(20, 436, c.status, kAccent, kBar));
  }
  EXPECT_TRUE(osd_image().empty());
  EXPECT_FALSE(guard.released()) << "the FIFO was opened";
}

// A state saved over one of mode 000 kept that mode: "saved", but it could
// not be loaded. The state and its record keep their mode with read and
// write for their owner, and the state loads; the picture, taken away before
// a save, is made anew.
TEST_F(SavestateMenuSlotTest, ASaveOverFilesItsOwnerCannotReadLeavesOnesItCan) {
  insert("ORLANDINE", 0x20, 0x1111);
  const std::vector<uint32_t> game = frame(4);
  snes_savestate_menu_note_frame(game.data(), kFrameW, kFrameH);
  open_menu();
  tap(kX);
  const std::string state = slot_path(0);
  const std::vector<std::string> files = {state, state + ".cart", state + ".thumb"};
  for (const std::string &file : files) {
    ASSERT_TRUE(fs::exists(file)) << file;
    fs::permissions(file, fs::perms::none);
  }
  play_a_little(6);
  tap(kX);
  EXPECT_TRUE(shows_text(20, 436, "SAVED SLOT 01", kAccent, kBar));
  constexpr fs::perms kOwners = fs::perms::owner_read | fs::perms::owner_write;
  for (const std::string &file : {files[0], files[1]})
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, kOwners) << file;
  EXPECT_EQ(fs::status(files[2]).permissions() & kOwners, kOwners);
  play_a_little(9);
  tap(kA);
  EXPECT_FALSE(snes_savestate_menu_is_open()) << "it loaded";
  EXPECT_EQ(g_test_title.ext_value, 6 * 11u);
}

// A slot the player may not read showed as a new slot, and A said it was
// empty. Its card and the load's status say "unreadable", with one line.
TEST_F(SavestateMenuSlotTest, AnUnreadableSlotSaysSoOnItsCardAndWhenLoaded) {
  ASSERT_TRUE(RtlSaveSnapshot(slot_path(0).c_str()));
  fs::permissions(slot_path(0), fs::perms::none);
  const AsFilesOwner as_owner;
  if (AsFilesOwner::reads(slot_path(0).c_str())) GTEST_SKIP() << "this file system lets anyone read a file of mode 000";
  open_menu();
  EXPECT_TRUE(shows_text(142, 52 + 46, "UNREADABLE", 0xFF707887, kBoxFill));
  EXPECT_TRUE(shows_text(242, 52 + 42, "UNREADABLE", 0xFFFFFFFF, kCardSelected));
  ::testing::internal::CaptureStdout();
  tap(kA);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[savestate] " + slot_path(0) + " cannot be read (Permission denied)\n");
  EXPECT_TRUE(snes_savestate_menu_is_open());
  EXPECT_TRUE(shows_text(20, 436, "LOAD FAILED: SLOT 01: UNREADABLE", kAccent, kBar));
  EXPECT_TRUE(osd_image().empty());
}

}  // namespace
