// Hotkey commands: slot load and save, volume, the screenshot rate limit, the
// dimmed pause, turbo, released keys, the key-map report, and config.ini
// rewritten at exit after a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/desktop_loop.h"
#include "host/desktop_main.h"
#include "host/desktop_present.h"
#include "host/desktop_renderer.h"
#include "host/desktop_state.h"
#include "host/dulm_config.h"
#include "host/host_audio.h"
#include "host/hotkeys.h"
#include "host/program_fixture.h"
#include "host/snes_osd.h"
#include "host/snes_rewind.h"
#include "host_fixture.h"
#include "osd_probe.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_sram.h"
#include "runtime/savestate_fixture.h"
#include "support/file_size_limit.h"
#include "support/files_owner.h"
#include "support/special_files.h"

namespace {

using host_test::capture;
using host_test::Captured;
using host_test::read_file;
using host_test::write_file;

// A backend that records what was presented, unpadded.
struct FakeBackend {
  std::vector<uint32_t> surface;
  int width = 0, height = 0, begins = 0;
};
FakeBackend s_backend;

void fake_begin(int width, int height, uint8_t **pixels, int *pitch) {
  ++s_backend.begins;
  s_backend.width = width;
  s_backend.height = height;
  s_backend.surface.assign(size_t(width) * size_t(height), 0);
  *pixels = reinterpret_cast<uint8_t *>(s_backend.surface.data());
  *pitch = width * 4;
}
void fake_end() {}

// Save and load stop at the title's veto, so no console is needed.
std::vector<std::string> s_saveload_paths;
bool record_and_veto(const char *path, const uint8_t *, size_t) {
  s_saveload_paths.push_back(path ? path : "");
  return false;
}

int s_after_load_calls = 0;
void count_after_load() { ++s_after_load_calls; }

double s_now = 0;
double fake_clock() { return s_now; }

class HotkeysTest : public host_test::HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    reset();
    title_.title = "test";
    title_.save_prefix = "t";
    title_.veto_saveload = record_and_veto;
    g_rtl_game_info = &title_;
    descriptor_.display_name = "Test";
    descriptor_.after_load_or_reset = count_after_load;
    g_game = &descriptor_;
    g_renderer_funcs = {nullptr, nullptr, nullptr, fake_begin, fake_end, nullptr};
    hotkeys_set_clock(fake_clock);
  }
  void TearDown() override {
    reset();
    HostFilesTest::TearDown();
  }
  static void reset() {
    hotkeys_reset();
    desktop_present_reset();
    snes_osd_reset();
    host_audio_reset();
    rtl_sram_reset();
    renderer_reset();
    g_renderer_funcs = RendererFuncs{};
    g_rtl_game_info = nullptr;
    g_game = nullptr;
    g_turbo = g_paused = g_reset_clock = false;
    g_ppu_render_flags = 0;
    g_window_options = SdlWindowOptions{};
    s_backend = FakeBackend{};
    s_saveload_paths.clear();
    s_after_load_calls = 0;
    s_now = 0;
  }

  RtlGameInfo title_{};
  DesktopDescriptor descriptor_{};
};

// Every slot file holds something, so each load reaches the title's veto,
// which refuses it: the screen says so and nothing that follows a load runs.
TEST_F(HotkeysTest, SlotCommandsReachTheirSlotAndARefusalShowsOnScreen) {
  struct Case {
    int id;
    const char *path;
    bool load;
    const char *message;
  };
  const Case cases[] = {
      {25, "saves/t0.sav", true, "Slot 1 load failed"},    {34, "saves/t9.sav", true, "Slot 10 load failed"},
      {35, "saves/t10.sav", true, "Slot 11 load failed"},  {44, "saves/t19.sav", true, "Slot 20 load failed"},
      {45, "saves/t0.sav", false, "Slot 1 save failed"},   {54, "saves/t9.sav", false, "Slot 10 save failed"},
      {55, "saves/t10.sav", false, "Slot 11 save failed"}, {64, "saves/t19.sav", false, "Slot 20 save failed"},
  };
  for (const Case &c : cases) write_file(c.path, "state");
  for (const Case &c : cases) {
    s_saveload_paths.clear();
    snes_osd_reset();
    const Captured out = capture([&] { HandleCommand(c.id, true); });
    ASSERT_EQ(s_saveload_paths.size(), 1u) << c.id;
    EXPECT_EQ(s_saveload_paths[0], c.path) << c.id;
    // A refused load is no load: only a save says it is under way.
    EXPECT_EQ(out.out.find("*** Loading slot "), std::string::npos) << out.out;
    EXPECT_EQ(out.out.find("*** Saving slot ") != std::string::npos, !c.load) << out.out;
    EXPECT_TRUE(osd_probe::osd_shows(c.message)) << c.id;
    EXPECT_EQ(s_after_load_calls, 0) << c.id;
    EXPECT_FALSE(g_reset_clock) << c.id;
  }
  // Auto-repeat of a held Load key loads again on every repeat.
  write_file("saves/t2.sav", "state");
  s_saveload_paths.clear();
  capture([] {
    HandleCommand(27, true);
    HandleCommand(27, true);
  });
  EXPECT_EQ(s_saveload_paths, (std::vector<std::string>{"saves/t2.sav", "saves/t2.sav"}));
}

TEST_F(HotkeysTest, VolumeStepsClampAndAlwaysMarkTheChange) {
  struct Case {
    int start, id, volume, mixer;  // mixer = (volume * 128 + 50) / 100
  };
  const Case cases[] = {
      {100, kCmdVolumeUp, 100, 128}, {0, kCmdVolumeDown, 0, 0}, {3, kCmdVolumeDown, 0, 0},
      {50, kCmdVolumeUp, 55, 70},    {50, kCmdVolumeDown, 45, 58},
  };
  for (const Case &c : cases) {
    hotkeys_reset();
    snes_osd_reset();
    g_config.volume = c.start;
    g_sdl_audio_mixer_volume = -1;
    HandleCommand(c.id, true);
    EXPECT_EQ(g_config.volume, c.volume) << c.start << " " << c.id;
    EXPECT_EQ(g_sdl_audio_mixer_volume, c.mixer) << c.start << " " << c.id;
    EXPECT_TRUE(g_volume_changed);
    uint32_t *bar = nullptr;
    int w = 0, h = 0;
    EXPECT_TRUE(snes_osd_volume_image(&bar, &w, &h)) << "the volume bar shows";
  }
}

TEST_F(HotkeysTest, ScreenshotsCloserThanHalfASecondGiveOneMessage) {
  const std::string message =
      "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n";
  std::string err;
  for (double at : {0.0, 0.3, 0.6, 0.9}) {
    s_now = at;
    err += capture([] { HandleCommand(kCmdScreenshot, true); }).err;
  }
  // 0.0 accepted, 0.3 too soon, 0.6 accepted, 0.9 too soon after 0.6.
  EXPECT_EQ(err, message + message);

  g_config.output_method = 2;  // OpenGL: the backend's request, no message
  s_now = 5.0;
  EXPECT_EQ(capture([] { HandleCommand(kCmdScreenshot, true); }).err, "");
}

TEST_F(HotkeysTest, DimmedPauseNeverCompounds) {
  // One composed frame of 3 x 2 pixels.
  constexpr uint32_t kPixel = 0xFFFF5500;
  g_frozen_w = 3;
  g_frozen_h = 2;
  std::fill(g_frozen_frame, g_frozen_frame + 6, kPixel);
  // Black at alpha 159 keeps 96/255 of each channel: 255 -> 96, 85 -> 32, 0 -> 0.
  constexpr uint32_t kDimmed = 0xFF602000;
  const std::vector<uint32_t> dimmed(6, kDimmed);

  HandleCommand(kCmdPauseDimmed, true);
  EXPECT_TRUE(g_paused);
  EXPECT_EQ(s_backend.begins, 1);
  EXPECT_EQ(s_backend.width, 3);
  EXPECT_EQ(s_backend.height, 2);
  EXPECT_EQ(s_backend.surface, dimmed);

  HandleCommand(kCmdPauseDimmed, true);  // resumes without dimming
  EXPECT_FALSE(g_paused);
  EXPECT_EQ(s_backend.begins, 1);

  HandleCommand(kCmdPauseDimmed, true);
  EXPECT_TRUE(g_paused);
  EXPECT_EQ(s_backend.begins, 2);
  EXPECT_EQ(s_backend.surface, dimmed) << "the second dim starts from the undimmed frame";

  HandleCommand(kCmdPause, true);  // the plain pause never presents
  HandleCommand(kCmdPause, true);
  EXPECT_TRUE(g_paused);
  EXPECT_EQ(s_backend.begins, 2);
}

TEST_F(HotkeysTest, TurboFollowsTheKeyAndOtherReleasesDoNothing) {
  HandleCommand(kCmdTurbo, true);
  EXPECT_TRUE(g_turbo);
  HandleCommand(kCmdTurbo, false);
  EXPECT_FALSE(g_turbo);

  descriptor_.ingame_launcher = 1;
  g_config.volume = 50;
  for (int id = kCmdLoadFirst; id < kCmdCount; ++id) {
    if (id == kCmdTurbo) continue;
    const Captured out = capture([id] { HandleCommand(id, false); });
    EXPECT_EQ(out.out + out.err, "") << id;
  }
  EXPECT_TRUE(s_saveload_paths.empty());
  EXPECT_TRUE(host_double().breadcrumbs.empty());
  EXPECT_FALSE(g_paused || g_turbo || g_reset_clock);
  EXPECT_FALSE(g_savestate_menu_hotkey || g_rewind_hotkey || g_open_launcher_hotkey);
  EXPECT_FALSE(g_volume_changed || g_fullscreen_changed);
  EXPECT_EQ(g_config.volume, 50);
  EXPECT_EQ(g_cursor, 1);
  EXPECT_EQ(g_ppu_render_flags, 0);
  EXPECT_EQ(s_backend.begins, 0);
}

TEST_F(HotkeysTest, RequestsRendererAndWidescreenMessages) {
  HandleCommand(kCmdSaveStateMenu, true);
  HandleCommand(kCmdRewind, true);
  HandleCommand(kCmdOpenLauncher, true);
  EXPECT_TRUE(g_savestate_menu_hotkey);
  EXPECT_TRUE(g_rewind_hotkey);
  EXPECT_FALSE(g_open_launcher_hotkey) << "the title has no in-game launcher";
  descriptor_.ingame_launcher = 1;
  HandleCommand(kCmdOpenLauncher, true);
  EXPECT_TRUE(g_open_launcher_hotkey);

  g_ppu_render_flags = kPpuRenderNoSpriteLimits;
  Captured out = capture([] {
    HandleCommand(kCmdToggleRenderer, true);
    HandleCommand(kCmdToggleRenderer, true);
  });
  EXPECT_EQ(out.out, "New renderer = 1\nNew renderer = 0\n");
  EXPECT_EQ(g_ppu_render_flags, kPpuRenderNoSpriteLimits);
  out = capture([] { HandleCommand(kCmdToggleWidescreen, true); });
  EXPECT_EQ(out.out, "Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
}

TEST_F(HotkeysTest, ResetKeepsTheBreadcrumbAndAsksForTheClock) {
  HandleCommand(kCmdReset, true);
  EXPECT_EQ(host_double().breadcrumbs, std::vector<std::string>{"console reset"});
  EXPECT_EQ(s_after_load_calls, 1);
  EXPECT_TRUE(g_reset_clock);
}

// Expected lines from the default key bindings: the plain defaults, the
// save-state browser's (F7 and F8 for the menu and rewind) and the in-game
// launcher's (Ctrl+l).
TEST_F(HotkeysTest, KeymapReportOfTheDefaultBindings) {
  struct Case {
    bool state_menu, launcher;
    const char *menu, *rewind, *open_launcher;
  };
  const char *unbound = "(unbound among the probed keys)";
  const Case cases[] = {
      {false, false, "F11", "F12", unbound},
      {true, false, "F7", "F8", unbound},
      {true, true, "F7", "F8", "Ctrl+L"},
  };
  for (const Case &c : cases) {
    ConfigReset();
    if (c.state_menu) ConfigUseStateMenuDefaults();
    if (c.launcher) ConfigUseInGameLauncherDefaults();
    capture([] { ParseConfigFile("missing.ini"); });
    const std::string expected = std::string("[keymap] VolumeUp = Keypad +\n") + "[keymap] VolumeDown = Keypad -\n" +
                                 "[keymap] SaveStateMenu = " + c.menu + "\n" + "[keymap] Rewind = " + c.rewind + "\n" +
                                 "[keymap] Screenshot = " + unbound + "\n" + "[keymap] DisplayPerf = F\n" +
                                 "[keymap] Pause = Shift+P\n" + "[keymap] Reset = Ctrl+R\n" +
                                 "[keymap] OpenLauncher = " + c.open_launcher + "\n";
    EXPECT_EQ(capture([] { HotkeysKeymapDump(); }).err, expected) << c.state_menu << c.launcher;
  }
}

TEST_F(HotkeysTest, ChangedVolumeOrFullscreenRewritesConfigAtExit) {
  const std::string original = "[Graphics]\nFullscreen = 0\n\n[Sound]\nVolume = 50\n";
  write_file("config.ini", original);
  capture([] { ParseConfigFile("config.ini"); });
  capture([] { HotkeysSaveChangedSettings("config.ini"); });
  EXPECT_EQ(read_file("config.ini"), original) << "nothing changed, nothing written";

  HandleCommand(kCmdVolumeUp, true);
  capture([] { HotkeysSaveChangedSettings("config.ini"); });
  std::string text = read_file("config.ini");
  EXPECT_NE(text.find("[Graphics]\nFullscreen = 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Sound]\nVolume = 55\n"), std::string::npos) << text;

  hotkeys_reset();
  HandleCommand(kCmdFullscreen, true);  // no window: the setting still follows
  EXPECT_EQ(g_cursor, 0);
  EXPECT_TRUE(g_window_options.fullscreen);
  capture([] { HotkeysSaveChangedSettings("config.ini"); });
  text = read_file("config.ini");
  EXPECT_NE(text.find("[Graphics]\nFullscreen = 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Sound]\nVolume = 55\n"), std::string::npos) << text;
  HandleCommand(kCmdFullscreen, true);
  EXPECT_EQ(g_cursor, 1);
  EXPECT_EQ(g_config.fullscreen, 0);
}

// The slot keys over a real console: what the screen says after each, and
// that only a load that happened runs what follows a load.
class SlotKeysTest : public SaveDirFixture {
 protected:
  void SetUp() override {
    SaveDirFixture::SetUp();
    snes_osd_reset();
    g_rtl_game_info = &kTestTitle;
    descriptor_.display_name = "Test";
    descriptor_.after_load_or_reset = count_after_load;
    g_game = &descriptor_;
    s_after_load_calls = 0;
    g_reset_clock = false;
    RtlSetSaveRoot(root_.c_str());
  }
  void TearDown() override {
    snes_osd_reset();
    g_game = nullptr;
    g_reset_clock = false;
    SaveDirFixture::TearDown();
  }
  // The command with its output captured; standard output.
  static std::string press(int id) {
    return capture([id] { HandleCommand(id, true); }).out;
  }
  std::string slot_path(int slot) const {
    char path[256];
    EXPECT_TRUE(RtlSaveSlotPath(slot, path, sizeof path));
    return path;
  }

  // The test's directory, relative: a long temporary path leaves the save
  // paths as short.
  const std::string root_ = ".";
  DesktopDescriptor descriptor_{};
};

TEST_F(SlotKeysTest, TheScreenSaysWhatBecameOfTheSlot) {
  constexpr int kLoadSlot5 = kCmdLoadFirst + 4, kSaveSlot5 = kCmdSaveFirst + 4, kLoadSlot6 = kCmdLoadFirst + 5;
  // An empty slot: nothing claims a load, nothing that follows one runs.
  std::string out = press(kLoadSlot5);
  EXPECT_TRUE(osd_probe::osd_shows("Slot 5 empty"));
  EXPECT_EQ(out.find("Loading"), std::string::npos) << out;
  EXPECT_EQ(s_after_load_calls, 0);
  EXPECT_FALSE(g_reset_clock);

  g_test_title.ext_value = 7;
  out = press(kSaveSlot5);
  EXPECT_EQ(out, "*** Saving slot 5: " + slot_path(4) + "\n");
  EXPECT_TRUE(osd_probe::osd_shows("Slot 5 saved"));

  g_test_title.ext_value = 8;
  out = press(kLoadSlot5);
  EXPECT_EQ(out, "*** Loading slot 5: " + slot_path(4) + "\n");
  EXPECT_TRUE(osd_probe::osd_shows("Slot 5 loaded"));
  EXPECT_EQ(g_test_title.ext_value, 7u);
  EXPECT_EQ(s_after_load_calls, 1);
  EXPECT_TRUE(g_reset_clock);

  // A file that holds no state: the load fails and the game stays as it was.
  s_after_load_calls = 0;
  g_reset_clock = false;
  std::ofstream(slot_path(5)) << "junk";
  press(kLoadSlot6);
  EXPECT_TRUE(osd_probe::osd_shows("Slot 6 load failed: damaged"));
  EXPECT_EQ(g_test_title.ext_value, 7u);
  EXPECT_EQ(s_after_load_calls, 0);
  EXPECT_FALSE(g_reset_clock);

  // A save root that cannot be made: the save fails on screen.
  std::ofstream(root_ + "/file") << "x";
  RtlSetSaveRoot((root_ + "/file/saves").c_str());
  press(kSaveSlot5);
  EXPECT_TRUE(osd_probe::osd_shows("Slot 5 save failed: no folder"));
}

// A failed save showed "Slot 5 save failed" and nothing more, while standard
// output had the reason: the screen gives it too, in a few words.
TEST_F(SlotKeysTest, AFailedSaveSaysWhyOnScreen) {
  enum Fault { kNoRoom, kDirectory };
  const struct {
    Fault fault;
    int slot;
    const char *message, *reason;  // on screen, and as standard output says it
  } cases[] = {
      {kNoRoom, 4, "Slot 5 save failed: too large", "File too large"},
      {kNoRoom, kQuickSaveSlot, "Quick save failed: too large", "File too large"},
      {kDirectory, 4, "Slot 5 save failed: not a file", "it is a directory, not a regular file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    snes_osd_reset();
    const std::string path = slot_path(c.slot);
    std::filesystem::remove_all(path);
    if (c.fault == kDirectory) std::filesystem::create_directories(path);
    std::string out;
    {
      std::optional<FileSizeLimit> no_room;
      if (c.fault == kNoRoom) no_room.emplace(16384);  // below a state's size
      out = press(kCmdSaveFirst + c.slot);
    }
    EXPECT_TRUE(osd_probe::osd_shows(c.message));
    EXPECT_NE(out.find(std::string(": ") + c.reason + "\n"), std::string::npos) << out;
  }
}

// Another image's state in a slot (its record beside it names that image):
// the load key changes nothing, one line says why, and so does the screen.
TEST_F(SlotKeysTest, AnotherImagesStateChangesNothing) {
  constexpr int kLoadSlot5 = kCmdLoadFirst + 4, kSaveSlot5 = kCmdSaveFirst + 4;
  insert("IMAGE A", 0x20, 0x1111);
  play_a_little(5);
  press(kSaveSlot5);
  insert("IMAGE B", 0x20, 0x1111);
  play_a_little(9);
  const std::vector<uint8_t> played = machine();
  snes_osd_reset();
  EXPECT_EQ(press(kLoadSlot5),
            "[savestate] state refused: it was saved from another cartridge, \"IMAGE A\", as its .cart file says; the "
            "machine was left as it was\n");
  EXPECT_TRUE(osd_probe::osd_shows("Slot 5 load failed: other cart"));
  EXPECT_TRUE(machine() == played);
  EXPECT_EQ(s_after_load_calls, 0);
  EXPECT_FALSE(g_reset_clock);
}

// A refused load says why in a few words, and the longest slot names with
// them still fit the narrowest picture, on which the message is drawn at half
// size two pixels in: 256 pixels.
// A slot that is no file (a FIFO, a folder, a link to one) showed "empty" and
// said nothing more. The load is refused with its reason on screen and one
// line, and what is no file is never opened.
TEST_F(SlotKeysTest, ASlotThatIsNoFileSaysWhy) {
  constexpr int kLoadSlot5 = kCmdLoadFirst + 4;
  const std::string path = slot_path(4);
  const struct {
    const char *name;
    special_files::Node node;
    const char *kind;
  } nodes[] = {{"a FIFO", special_files::Node::kFifo, "a FIFO"},
               {"a directory", special_files::Node::kDirectory, "a directory"},
               {"a link to a directory", special_files::Node::kDirectory, "a directory"}};
  for (const auto &c : nodes) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path);
    std::filesystem::remove_all(root_ + "/folder");
    if (&c == &nodes[2]) {
      std::filesystem::create_directory(root_ + "/folder");
      std::filesystem::create_directory_symlink(root_ + "/folder", path);
    } else {
      ASSERT_TRUE(special_files::make(c.node, path, root_ + "/nodes"));
    }
    special_files::FifoRelease guard(c.node, path);
    snes_osd_reset();
    EXPECT_EQ(press(kLoadSlot5), "[savestate] " + path + " is " + c.kind + ", not a regular file: it is left as it is\n");
    EXPECT_TRUE(osd_probe::osd_shows("Slot 5 load failed: not a file"));
    EXPECT_EQ(s_after_load_calls, 0);
    EXPECT_FALSE(guard.released()) << "the FIFO was opened";
  }
}

// A slot the player may not read showed "empty", and a save into it kept its
// mode 000: "saved", but it never loaded. The load says "unreadable", and a
// save into the slot leaves a state that loads.
TEST_F(SlotKeysTest, AnUnreadableSlotSaysWhyAndASaveIntoItLoads) {
  constexpr int kLoadSlot5 = kCmdLoadFirst + 4, kSaveSlot5 = kCmdSaveFirst + 4;
  const std::string path = slot_path(4);
  g_test_title.ext_value = 7;
  press(kSaveSlot5);
  std::filesystem::permissions(path, std::filesystem::perms::none);
  const AsFilesOwner as_owner;
  if (AsFilesOwner::reads(path.c_str())) GTEST_SKIP() << "this file system lets anyone read a file of mode 000";
  g_test_title.ext_value = 8;
  EXPECT_EQ(press(kLoadSlot5), "[savestate] " + path + " cannot be read (Permission denied)\n");
  EXPECT_TRUE(osd_probe::osd_shows("Slot 5 load failed: unreadable"));
  EXPECT_EQ(s_after_load_calls, 0);
  press(kSaveSlot5);
  EXPECT_TRUE(osd_probe::osd_shows("Slot 5 saved"));
  g_test_title.ext_value = 9;
  press(kLoadSlot5);
  EXPECT_TRUE(osd_probe::osd_shows("Slot 5 loaded"));
  EXPECT_EQ(g_test_title.ext_value, 8u);
}

TEST_F(SlotKeysTest, ARefusalsReasonShowsWhole) {
  enum Setup { kNoState, kOtherBatterySize, kOtherImage, kNotAFile };
  const struct {
    Setup setup;
    int slot;
    const char *message;
  } cases[] = {
      {kNoState, 11, "Slot 12 load failed: damaged"},
      {kNoState, 12, "Quick load failed: damaged"},
      {kOtherBatterySize, 11, "Slot 12 load failed: SRAM size"},
      {kOtherImage, 11, "Slot 12 load failed: other cart"},
      {kOtherImage, 12, "Quick load failed: other cart"},
      {kNotAFile, 11, "Slot 12 load failed: not a file"},
      {kNotAFile, 12, "Quick load failed: not a file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    const std::string path = slot_path(c.slot);
    std::filesystem::remove(path + ".cart");
    if (c.setup == kNoState) std::ofstream(path) << "junk";
    if (c.setup == kNotAFile) {
      std::filesystem::remove(path);
      std::filesystem::create_directory(path);
    }
    if (c.setup == kOtherBatterySize) {
      load_cart(1, patterned_image(0x8000), kBatteryRam * 2);
      ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
      load_cart(1, patterned_image(0x8000), kBatteryRam);
    }
    if (c.setup == kOtherImage) {
      insert("IMAGE A", 0x20, 0x1111);
      ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
      insert("IMAGE B", 0x20, 0x1111);
    }
    snes_osd_reset();
    press(kCmdLoadFirst + c.slot);
    uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(snes_osd_image(&pixels, &w, &h));
    EXPECT_LE(2 + w / 2, 256);
    EXPECT_TRUE(osd_probe::osd_shows(c.message));
    EXPECT_EQ(s_after_load_calls, 0);
  }
}

// The filmstrip's keys over real snapshots; work RAM names the snapshot a
// commit brings back.
class RewindKeysTest : public SaveStateFixture {
 protected:
  void SetUp() override {
    SaveStateFixture::SetUp();
    snes_rewind_reset();
  }
  // A fresh ring of snapshots named 1 to 4, the filmstrip open on the newest.
  static void open_on_four_snapshots() {
    snes_rewind_reset();
    snes_rewind_set_defaults(true, 8, 1);
    capture([] { snes_rewind_configure(); });
    for (uint8_t marker = 1; marker <= 4; ++marker) {
      g_ram[kMarker] = marker;
      capture([] { snes_rewind_note_frame(); });
    }
    ASSERT_TRUE(snes_rewind_open());
  }
  void TearDown() override {
    snes_rewind_reset();
    SaveStateFixture::TearDown();
  }
  static constexpr uint32_t kMarker = 0x40;
};

TEST_F(RewindKeysTest, KeysStepCommitAndClose) {
  constexpr int kReturn = '\r', kSpace = ' ', kEscape = 27;
  constexpr int kRight = int(kSdlkScancodeMask | 79), kLeft = int(kSdlkScancodeMask | 80);
  struct Case {
    std::vector<int> keys;
    int marker;  // after the keys; 0xEE: nothing loaded
    bool open;
  };
  const Case cases[] = {
      {{kLeft, kLeft, kReturn}, 2, false},
      {{kLeft, kLeft, kRight, kSpace}, 3, false},
      {{kLeft, 'a', kEscape}, 0xEE, false},
      {{kLeft, 'x'}, 0xEE, true},
  };
  for (const Case &c : cases) {
    open_on_four_snapshots();
    g_ram[kMarker] = 0xEE;
    capture([&] {
      for (int key : c.keys) RewindKeyDown(key);
    });
    EXPECT_EQ(g_ram[kMarker], c.marker) << c.keys.size();
    EXPECT_EQ(snes_rewind_is_open(), c.open) << c.keys.size();
  }
}

// The program prints the report at start-up for this title's key map.
class HotkeysProgramTest : public program_test::ProgramTest {};

TEST_F(HotkeysProgramTest, KeymapDumpAtStartUp) {
  ASSERT_EQ(run_program("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TARVIX_RUN_FRAMES=1 TARVIX_KEYMAP_DUMP=1",
                        "cart.sfc"),
            0)
      << err();
  const std::string unbound = "(unbound among the probed keys)";
  EXPECT_NE(err().find("[keymap] VolumeUp = Keypad +\n[keymap] VolumeDown = Keypad -\n"
                       "[keymap] SaveStateMenu = F7\n[keymap] Rewind = F8\n[keymap] Screenshot = " +
                       unbound +
                       "\n[keymap] DisplayPerf = F\n[keymap] Pause = Shift+P\n"
                       "[keymap] Reset = Ctrl+R\n[keymap] OpenLauncher = " +
                       unbound + "\n"),
            std::string::npos)
      << err();
}

}  // namespace
