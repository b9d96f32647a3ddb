// [KeyMap] and [GamepadMap] bindings, and keybinds.ini.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dulm_config.h"
#include "host/keybinds.h"
#include "host/sdl_keyboard.h"
#include "host_fixture.h"
#include "support/file_size_limit.h"
#include "support/special_files.h"

using namespace host_test;

namespace {

// F(n) builds a scancode-based keycode: the scancode mask plus 57 + n, so F1 is the mask with 58.
constexpr SdlKeycode F(int n) { return kSdlkScancodeMask | SdlKeycode(57 + n); }
// Return has a character keycode, the carriage return itself.
constexpr SdlKeycode kReturn = '\r';
constexpr SdlKeycode kKeypadPlus = kSdlkScancodeMask | 87;

// One expected lookup: a key with modifiers should find this command, and 0 means it must find
// none.
struct KeyLookup {
  SdlKeycode key;
  SdlKeymod mod;
  int command;
};

// When state_menu_defaults is set, the state-menu defaults are chosen before parsing. messages is
// the exact stderr expected, and migrated is what ConfigKeyMapMigrated must report afterwards.
struct KeyMapCase {
  const char *name;
  bool state_menu_defaults;
  const char *text;
  std::vector<KeyLookup> lookups;
  const char *messages;
  bool migrated;
};

class BindingsTest : public HostFilesTest {};

TEST_F(BindingsTest, KeyMapLinesBindCommands) {
  const KeyMapCase cases[] = {
      {"empty items keep their place; a named command gets no defaults", false, "Load = F1,,F3",
       {{F(1), 0, kCmdLoadFirst}, {F(2), 0, 0}, {F(3), 0, kCmdLoadFirst + 2}, {F(4), 0, 0}},
       "", false},
      {"a single command takes every item", false, "Fullscreen = Alt+Return, F11",
       {{kReturn, kSdlKmodLAlt, kCmdFullscreen}, {F(11), 0, kCmdFullscreen}, {kReturn, kSdlKmodLCtrl, 0}}, "", false},
      {"the state menu takes a key from a slot", false, "Load = F1\nSaveStateMenu = F1",
       {{F(1), 0, kCmdSaveStateMenu}}, "", false},
      {"a slot leaves the state menu its key", false, "SaveStateMenu = F1\nLoad = F1",
       {{F(1), 0, kCmdSaveStateMenu}}, "", false},
      {"any other clash is a duplicate", false, "Load = F1\nReset = F1", {{F(1), 0, kCmdLoadFirst}},
       "Duplicate key: 'F1'\n", false},
      {"modifiers in any order and case", false, "Reset = ctrl+SHIFT+r",
       {{'r', kSdlKmodRCtrl | kSdlKmodLShift, kCmdReset}, {'r', kSdlKmodLCtrl, 0}}, "", false},
      {"unknown key names", false, "Pause = Blorp, None, (unbound), p",
       {{'p', 0, kCmdPause}}, "Unknown key: 'Blorp'\n", false},
      {"an Alt key alone", false, "Turbo = Left Alt", {{kSdlkLAlt, kSdlKmodLAlt, kCmdTurbo}}, "", false},
      {"old volume keys migrate", false, "VolumeUp = Shift+=\nVolumeDown = Shift+-",
       {{kKeypadPlus, 0, kCmdVolumeUp}, {'=', kSdlKmodLShift, 0}}, "", true},
      {"the state menu moves Load 7 and 8", true, "Load = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10",
       {{F(11), 0, kCmdLoadFirst + 6}, {F(12), 0, kCmdLoadFirst + 7}, {F(7), 0, kCmdSaveStateMenu},
        {F(8), 0, kCmdRewind}},
       "", false},
      {"unnamed commands keep their defaults", false, "Pause = F5",
       {{'p', kSdlKmodLShift, 0}, {F(5), 0, kCmdPause}, {'p', 0, kCmdPauseDimmed}, {F(1), 0, kCmdLoadFirst},
        {'w', kSdlKmodRAlt, kCmdToggleWidescreen}},
       "", false},
      {"unknown command names", false, "Sparkle = F5", {}, "config.ini:2: Can't parse 'Sparkle'\n", false},
  };
  for (const KeyMapCase &test : cases) {
    SCOPED_TRACE(test.name);
    // Bindings and switches are cleared before each case, so a key bound by an earlier case cannot
    // answer a later lookup.
    reset_modules();
    if (test.state_menu_defaults) ConfigUseStateMenuDefaults();
    write_file("config.ini", std::string("[KeyMap]\n") + test.text + "\n");
    // The parse runs under capture, so its messages can be compared exactly with the case's
    // expected text.
    const Captured output = capture([] { ParseConfigFile(nullptr); });
    EXPECT_EQ(output.err, test.messages);
    EXPECT_EQ(ConfigKeyMapMigrated(), test.migrated);
    for (const KeyLookup &lookup : test.lookups)
      EXPECT_EQ(FindCmdForSdlKey(lookup.key, lookup.mod), lookup.command) << std::hex << lookup.key;
  }
}

// button is the pressed button's index and held is a mask of other buttons already down. The
// expected command must come back for that combination, or 0 for none.
struct PadLookup {
  int button;
  uint32_t held;
  int command;
};

TEST_F(BindingsTest, GamepadMapLinesBindButtonCombinations) {
  // Held-button mask bits used as combination modifiers.
  constexpr uint32_t kBack = 1u << 4, kA = 1u << 0, kB = 1u << 1;
  const struct {
    const char *name;
    const char *text;
    std::vector<PadLookup> lookups;
    const char *messages;
  } cases[] = {
      {"a single command takes only its first item", "Controls =\nFullscreen = Back+Start, Guide\nPause = Start",
       {{6, kBack, kCmdFullscreen}, {6, 0, kCmdPause}, {5, 0, 0}}, ""},
      {"more modifiers first, then the newest", "Turbo = R3\nReset = A+B+R3\nPause = B+R3\nPauseDimmed = a+r3",
       {{8, kA | kB, kCmdReset}, {8, kB, kCmdPause}, {8, kA, kCmdPauseDimmed}, {8, 0, kCmdTurbo}}, ""},
      {"no blank after a plus", "Pause = B+ R3", {{8, kB, 0}}, "Unknown gamepad button: 'B+ R3'\n"},
      {"player 2 sits 17 buttons up; player 1 keeps its defaults", "ControlsP2 = DpadDown",
       {{12 + 17, 0, kCmdControlsP2}, {11 + 17, 0, 0}, {11, 0, kCmdControlsP1}}, ""},
      {"unknown buttons", "Pause = Start+Bogus, Guide", {{5, 0, 0}, {6, 0, kCmdControlsP1 + 5}},
       "Unknown gamepad button: 'Start+Bogus'\n"},
      {"switches are not bindings", "EnableGamepad2 = no\nSparkle = A", {},
       "config.ini:3: Can't parse 'Sparkle'\n"},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.name);
    reset_modules();
    write_file("config.ini", std::string("[GamepadMap]\n") + test.text + "\n");
    const Captured output = capture([] { ParseConfigFile(nullptr); });
    EXPECT_EQ(output.err, test.messages);
    for (const PadLookup &lookup : test.lookups)
      EXPECT_EQ(FindCmdForGamepadButton(lookup.button, lookup.held), lookup.command) << lookup.button;
  }
}

TEST_F(BindingsTest, ReloadRebuildsOneMapFromBothFiles) {
  // Pause on F5 clashes with the default Load slot on F5; Pause keeps the key.
  write_file("config.ini", "[KeyMap]\nPause = F5\n[GamepadMap]\nGamepadDeadzone = 9000\nPause = Guide\n");
  // F5 clashes with the Load default and keeps Pause.
  write_file("config.local.ini", "[KeyMap]\nReset = F6\n");
  // The first parse reads both files. Setting the deadzone to 1 afterwards makes it visible
  // whether a reload touches the pad switches.
  capture([] { ParseConfigFile(nullptr); });
  g_config.gamepad_deadzone = 1;
  write_file("config.ini", "[KeyMap]\nPause = F7\n[GamepadMap]\nGamepadDeadzone = 9000\nPause = L3\n");
  capture([] {
    // Only the two maps are reloaded, from the rewritten config.ini and the unchanged
    // config.local.ini.
    ConfigReloadKeyMap(nullptr);
    ConfigReloadGamepadMap(nullptr);
  });
  // F5 falls back to its Load default (slot 5). F7 is now Pause, and F6 keeps Reset from the local
  // file. Pad button 5 no longer finds Pause; button 7 does.
  EXPECT_EQ(FindCmdForSdlKey(F(5), 0), kCmdLoadFirst + 4);
  EXPECT_EQ(FindCmdForSdlKey(F(7), 0), kCmdPause);
  EXPECT_EQ(FindCmdForSdlKey(F(6), 0), kCmdReset);
  EXPECT_EQ(FindCmdForGamepadButton(5, 0), 0);
  EXPECT_EQ(FindCmdForGamepadButton(7, 0), kCmdPause);
  EXPECT_EQ(g_config.gamepad_deadzone, 1);  // the pad switches are skipped
}

TEST_F(BindingsTest, TooManyKeysEndsTheProgram) {
  // The key table accepts 10240 distinct keys. The next one ends the program through the host's
  // die hook, which this test build turns into a HostDieCalled exception.
  for (int i = 0; i < 10240; ++i) ASSERT_TRUE(KeyMapHash_Add(uint16_t(i + 1), kCmdPause));
  EXPECT_THROW(KeyMapHash_Add(20000, kCmdPause), HostDieCalled);
}

// ---- keybinds.ini --------------------------------------------------------

class KeybindsTest : public HostFilesTest {};

TEST_F(KeybindsTest, CreatedBesideTheExecutableWithTheDefaults) {
  // With no keybinds.ini present, init writes one with the default table into the executable's
  // directory and announces the path on stdout.
  const Captured output = capture([] { keybinds_init("tarvix"); });
  const std::string path = (bin() / "keybinds.ini").string();
  EXPECT_EQ(keybinds_path(), path);
  EXPECT_EQ(output.out, "[Keybinds] Wrote " + path + "\n");
  const std::string text = read_file(path);
  EXPECT_EQ(text.rfind("# SNES Controller Keybinds\n", 0), 0u);
  EXPECT_NE(text.find("[player1]\na       = X\nb       = Z\n"), std::string::npos);
  EXPECT_NE(text.find("select  = Right Shift\n"), std::string::npos);
  EXPECT_NE(text.find("[player2]\n"), std::string::npos);
  // The file ends with a blank line.
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

  // What was written reads back as the same table.
  const KeybindsPlayer before = keybinds_get()[0];
  // After a reset, a second init loads the file it just wrote; every player 1 scancode must match
  // the table from before.
  keybinds_reset();
  EXPECT_EQ(capture([] { keybinds_init("tarvix"); }).out, "[Keybinds] Loaded " + path + "\n");
  for (int i = 0; i < kKeybindsButtonCount; ++i) EXPECT_EQ(keybinds_get()[0].scancode[i], before.scancode[i]);
}

// A first start on a full disk left an empty keybinds.ini, without a word,
// and only a missing one was written. It is written whole or not at all, one
// line says why, and an empty one is filled at the next start with room.
TEST_F(KeybindsTest, WrittenWholeOrNotAtAllAndAnEmptyOneIsFilled) {
  const std::string path = (bin() / "keybinds.ini").string();
  Captured output;
  {
    // The file size limit lasts only for this block, so the later write of the empty file has
    // room.
    const FileSizeLimit no_room(256);  // below the file's size
    output = capture([] { keybinds_init("tarvix"); });
  }
  EXPECT_EQ(output.out, "[Keybinds] Could not write " + path + ": File too large; the default keys are used\n");
  // A failed write leaves neither a partial file nor a temporary beside the executable. Player 1's
  // a keeps its default scancode.
  EXPECT_TRUE(fs::is_empty(bin())) << "a file or a temporary was left";
  EXPECT_EQ(keybinds_get_button(1, 0), 27);  // X

  // An existing but empty keybinds.ini is treated like a missing one and rewritten whole.
  write_file(path, "");
  output = capture([] { keybinds_init("tarvix"); });
  EXPECT_EQ(output.out, "[Keybinds] Wrote " + path + "\n");
  const std::string text = read_file(path);
  EXPECT_EQ(text.rfind("# SNES Controller Keybinds\n", 0), 0u);
  EXPECT_NE(text.find("[player2]\na       = X\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

// A keybinds.ini that is no regular file is named, never opened (a FIFO
// would stall the start) nor replaced; the default keys are used.
TEST_F(KeybindsTest, NoRegularFileIsNamedAndLeftAsItIs) {
  namespace sf = special_files;
  const std::string path = (bin() / "keybinds.ini").string();
  for (const sf::NodeCase &node : {sf::kFifoCase, sf::kZeroDeviceCase, sf::kDirectoryCase}) {
    SCOPED_TRACE(node.name);
    // The table is reset and the node made fresh for each kind. The guard's scope closes before
    // its result is read. The node is removed at the end so the next kind can be created at the
    // same path.
    keybinds_reset();
    ASSERT_TRUE(sf::make(node.node, path, root_ / "nodes"));
    bool released = false;
    Captured output;
    {
      sf::FifoRelease guard(node.node, path);
      output = capture([] { keybinds_init("tarvix"); });
      released = guard.released();
    }
    EXPECT_FALSE(released) << "the FIFO was opened";
    EXPECT_EQ(output.out, "[Keybinds] " + path + " is " + node.kind +
                              ", not a regular file: it is left as it is, and the default keys are used\n");
    EXPECT_EQ(keybinds_get_button(1, 0), 27);  // X
    EXPECT_TRUE(sf::unchanged(node.node, path));
    fs::remove(path);
  }
}

// Started as "./tarvix" from its own directory, the program has changed
// directory by the time the bindings are read: the file is still found.
TEST_F(KeybindsTest, FoundAfterRelativeStartAndChangeOfDirectory) {
  // The file holds a = Q, and the test then moves the working directory away from bin() before
  // init runs with the relative name.
  write_file(bin() / "keybinds.ini", "[player1]\na = Q\n");
  fs::create_directories(root_ / "elsewhere");
  fs::current_path(root_ / "elsewhere");
  const Captured output = capture([] { keybinds_init("./tarvix"); });
  EXPECT_EQ(output.out, "[Keybinds] Loaded " + (bin() / "keybinds.ini").string() + "\n");
  EXPECT_EQ(keybinds_get_button(1, 0), 20);  // Q
  // No keybinds.ini appears in the new working directory.
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "keybinds.ini"));
}

TEST_F(KeybindsTest, FileLinesSetOrClearButtons) {
  const struct {
    const char *name;
    std::string text;
    int player, button, scancode;
  } cases[] = {
      {"section names are exact", "[Player1]\na = Q\n", 1, 0, 27},
      {"aliases where SDL knows no name", "[player1]\na = Enter\n", 1, 0, 40},
      {"aliases ignore case", "[player1]\nstart = LShift\n", 1, 6, 225},
      {"None unbinds", "[player1]\nb = None\n", 1, 1, 0},
      {"an empty value unbinds", "[player1]\nb =\n", 1, 1, 0},
      {"unknown keys unbind", "[player2]\nb = Sparkle\n", 2, 1, 0},
      {"button names ignore case and blanks", "[player2]\n  UP   =   W  \r\n", 2, 8, 26},
      {"comments and unknown buttons are skipped", "[player1]\n; x = Q\n# y = Q\nz = Q\n", 1, 2, 22},
      {"lines outside a player are skipped", "a = Q\n[other]\na = Q\n", 1, 0, 27},
      {"a long comment stays one comment", "[player1]\n#" + std::string(300, ' ') + "a = Q\n", 1, 0, 27},
      {"a NUL byte spoils only its own line", std::string("[player1]\nb = \0Q\na = Q\n", 23), 1, 0, 20},
      {"a byte-order mark before the first section", "\xEF\xBB\xBF[player1]\na = Q\n", 1, 0, 20},
      {"carriage returns end lines", "[player2]\rb = Q\ra = W\r", 2, 0, 26},
      {"a mark and carriage returns", "\xEF\xBB\xBF[player1]\ra = Q\r", 1, 0, 20},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.name);
    keybinds_reset();
    write_file(bin() / "keybinds.ini", test.text);
    const Captured output = capture([] { keybinds_init("tarvix"); });
    EXPECT_EQ(keybinds_get_button(test.player, test.button), test.scancode);
    if (test.text.find('\0') != std::string::npos) {
      EXPECT_EQ(output.err, keybinds_path() + std::string(":2: the line holds a NUL byte; it is skipped\n"));
    }
  }
}

TEST_F(KeybindsTest, ControllerWordsFromKeyboardState) {
  capture([] { keybinds_init("tarvix"); });
  bool state[kSdlScancodeCount] = {};
  // Scancodes 27 and 82 are pressed.
  state[27] = true;  // X: a
  state[82] = true;  // Up
  // The two readers lay bits out differently. The runner word puts a at bit 8 and Up at bit 4; the
  // player word puts them at bits 7 and 3. A null keyboard state reads as no buttons.
  EXPECT_EQ(keybinds_read_player_runner(state, 1), (1u << 8) | (1u << 4));
  EXPECT_EQ(keybinds_read_player(state, 1), (1u << 3) | (1u << 7));
  EXPECT_EQ(keybinds_read_player_runner(nullptr, 1), 0u);

  // With player 2's a bound to scancode 0, pressing scancode 0 sets no a bit. Resetting player 2
  // restores its defaults, and with X still held, a reads again.
  keybinds_set_button(2, 0, 0);  // player 2's a unbound
  state[0] = true;
  EXPECT_EQ(keybinds_read_player_runner(state, 2), 1u << 4);
  keybinds_reset_player(2);
  EXPECT_EQ(keybinds_read_player_runner(state, 2), (1u << 8) | (1u << 4));
  EXPECT_STREQ(keybinds_button_name(7), "select");
  // A button index past the table gives "?".
  EXPECT_STREQ(keybinds_button_name(12), "?");
}

TEST_F(KeybindsTest, SaveWritesTheTable) {
  capture([] { keybinds_init("tarvix"); });
  // Button 7 (select) is unbound, so the saved player 1 block writes it as None while the other
  // seven keep their defaults in table order.
  keybinds_set_button(1, 7, 0);
  ASSERT_TRUE(keybinds_save());
  EXPECT_NE(read_file(bin() / "keybinds.ini").find("[player1]\n"
                                                   "a       = X\nb       = Z\nx       = S\ny       = A\n"
                                                   "l       = C\nr       = V\nstart   = Return\nselect  = None\n"),
            std::string::npos);
}

}  // namespace
