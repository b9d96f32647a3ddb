/*
 * Runs the configuration reader on files written into the fixture's directory and checks both the
 * g_config fields it sets and the exact text it writes to standard error. Most reading rules sit
 * in one case table: each case resets the modules, writes config.ini, parses it, runs a check
 * lambda and compares the messages. Later tests cover includes (depth limit, cycles, the 64-file
 * cap, non-regular files, section scope), byte-order marks and line ends, config.local.ini layered
 * over config.ini by ParseConfigFiles, and the generated default text read back.
 */
#include "host/dulm_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "host/sdl_keyboard.h"
#include "host_fixture.h"
#include "support/special_files.h"

using namespace host_test;

namespace {

// A separate fixture name over HostFilesTest, which supplies the directory, write_file, capture
// and module reset used below.
class ConfigFileTest : public HostFilesTest {};

// One table row. check runs after parsing and reads g_config, and messages must equal standard
// error exactly, with "" meaning nothing was written.
struct ConfigCase {
  const char *name;
  std::string text;
  std::function<void()> check;
  const char *messages;  // standard error, exactly
};

// ---- Reading: one table of fixture files ---------------------------------

TEST_F(ConfigFileTest, FixtureFilesSetFieldsAndReportProblemsWithFileAndLine) {
  // c is a reference, so each lambda sees the state left by the latest parse, not a copy.
  const HostConfig &c = g_config;
  // Rules seen across the table: messages start with "config.ini:N:", and a refused value keeps
  // the field's earlier value. Volume clamps to 0..100 without a message. An unknown section is
  // reported once, and its keys are then skipped silently, though a line without '=' is still
  // reported. A key before any section is reported and dropped, while blank and '#' lines there
  // pass.
  const ConfigCase cases[] = {
      {"sections and keys ignore case", "[graphics]\nwindowscale = 2\n[SOUND]\nVOLUME = 7\n",
       [&] {
         EXPECT_EQ(c.window_scale, 2);
         EXPECT_EQ(c.volume, 7);
       },
       ""},
      {"volume above range", "[Sound]\nVolume = 250\n", [&] { EXPECT_EQ(c.volume, 100); }, ""},
      {"volume below range", "[Sound]\nVolume = -5\n", [&] { EXPECT_EQ(c.volume, 0); }, ""},
      {"source out of range keeps the earlier value", "[Controller]\nSourceP1 = 2\nSourceP1 = 3\n",
       [&] {
         EXPECT_EQ(c.source_p1, 2);
         EXPECT_TRUE(ConfigHasPlayerSource(0));
         EXPECT_FALSE(ConfigHasPlayerSource(1));
       },
       "config.ini:3: Can't parse 'SourceP1'\n"},
      {"negative source is out of range", "[Controller]\nSourceP2 = -1\n",
       [&] {
         // -1 is refused too, so source_p2 keeps its 0 and player 2 has no source marked.
         EXPECT_EQ(c.source_p2, 0);
         EXPECT_FALSE(ConfigHasPlayerSource(1));
       },
       "config.ini:2: Can't parse 'SourceP2'\n"},
      {"vsync adaptive", "[Graphics]\nVSync = adaptive\n", [&] { EXPECT_EQ(c.vsync, 2); }, ""},
      {"vsync refuses other words", "[Graphics]\nVSync = sometimes\n", [&] { EXPECT_EQ(c.vsync, 1); },
       "config.ini:2: Can't parse 'VSync'\n"},
      {"a value ends at a number sign", "[Graphics]\nShader = a#b\n", [&] { EXPECT_STREQ(c.shader, "a"); }, ""},
      {"empty shader is none", "[Graphics]\nShader =\n", [&] { EXPECT_EQ(c.shader, nullptr); }, ""},
      {"window size, later line wins", "[Graphics]\nWindowSize = 800x600\nWindowSize = 640x480\n",
       [&] {
         // A repeated key is no error; the later line overwrites the earlier one.
         EXPECT_EQ(c.window_width, 640);
         EXPECT_EQ(c.window_height, 480);
       },
       ""},
      {"window size with one number sets the width only", "[Graphics]\nWindowSize = 1024\n",
       [&] {
         // A size without a height still sets the width from the number read, yet the line is
         // reported.
         EXPECT_EQ(c.window_width, 1024);
         EXPECT_EQ(c.window_height, 0);
       },
       "config.ini:2: Can't parse 'WindowSize'\n"},
      {"display aspect names", "[Graphics]\nDisplayAspect = squarepixels\n", [&] { EXPECT_EQ(c.display_aspect, 1); },
       ""},
      {"display aspect refuses others", "[Graphics]\nDisplayAspect = 16:9\n", [&] { EXPECT_EQ(c.display_aspect, 0); },
       "config.ini:2: Can't parse 'DisplayAspect'\n"},
      {"output method", "[Graphics]\nOutputMethod = OpenGL\n", [&] { EXPECT_EQ(c.output_method, 2); }, ""},
      {"renderer keeps 31 characters", "[Graphics]\nRenderer = 0123456789012345678901234567890123456789\n",
       [&] { EXPECT_STREQ(c.renderer, "0123456789012345678901234567890"); }, ""},
      // What is kept is what a read of it gives back: no blank at the cut.
      {"renderer cut after a blank keeps none", "[Graphics]\nRenderer = " + std::string(30, 'r') + " \tx\n",
       [&] { EXPECT_EQ(std::string(c.renderer), std::string(30, 'r')); }, ""},
      {"bool refuses other words", "[Sound]\nEnableAudio = maybe\n", [&] { EXPECT_EQ(c.enable_audio, 1); },
       "config.ini:2: Can't parse 'EnableAudio'\n"},
      {"autosave: any non-zero number is on", "[General]\nAutosave = 7\n", [&] { EXPECT_EQ(c.autosave, 1); }, ""},
      {"deadzone 10000 migrates", "[GamepadMap]\nGamepadDeadzone = 10000\n",
       [&] {
         // Exactly 10000 is rewritten to 3277, the default seen in the last case, and
         // ConfigDeadzoneMigrated reports that it happened; 8000 below is kept as read.
         EXPECT_EQ(c.gamepad_deadzone, 3277);
         EXPECT_TRUE(ConfigDeadzoneMigrated());
       },
       ""},
      {"other deadzones stay", "[GamepadMap]\nGamepadDeadzone = 8000\n",
       [&] {
         EXPECT_EQ(c.gamepad_deadzone, 8000);
         EXPECT_FALSE(ConfigDeadzoneMigrated());
       },
       ""},
      {"older section names", "[Emulation]\nVsync = adaptive\nLinearFilter = on\nAnything = 1\n",
       [&] {
         // [Emulation] is accepted as an older section name. Its VSync and LinearFilter reach the
         // graphics fields, and an unknown key there draws no message.
         EXPECT_EQ(c.vsync, 2);
         EXPECT_EQ(c.linear_filtering, 1);
       },
       ""},
      {"controller sub-sections accept everything", "[Controller.P1]\nWhatever = 1\n", [] {}, ""},
      {"features parse nothing", "[Features]\nThing = 1\n", [] {}, "config.ini:2: Can't parse 'Thing'\n"},
      {"diagnostics need a bool", "[Diagnostics]\nCoverageCapture = on\nExposeCoverageMod = perhaps\n",
       [&] {
         // The refused bool leaves expose_coverage_mod at 0, while coverage_capture, whose default
         // is -1, becomes 1.
         EXPECT_EQ(c.coverage_capture, 1);
         EXPECT_EQ(c.expose_coverage_mod, 0);
       },
       "config.ini:3: Can't parse 'ExposeCoverageMod'\n"},
      {"rewind keys have no bounds here", "[Rewind]\nDepth = -3\nInterval = 0\nColour = red\n",
       [&] {
         // Rewind values are stored as read, negative and zero included, and the unknown Colour
         // key draws no message.
         EXPECT_EQ(c.rewind_depth, -3);
         EXPECT_EQ(c.rewind_interval, 0);
       },
       ""},
      {"netplay name keeps 63 characters", "[Netplay]\nPlayerName = " + std::string(70, 'n') + "\n",
       [&] { EXPECT_EQ(std::string(c.player_name), std::string(63, 'n')); }, ""},
      {"netplay name cut after blanks keeps none", "[Netplay]\nPlayerName = Ana" + std::string(65, ' ') + "x\n",
       [&] { EXPECT_STREQ(c.player_name, "Ana"); }, ""},
      {"unknown section silences its keys", "[Bogus]\nfoo = 1\nbar\n[Sound]\nVolume = 3\n",
       [&] { EXPECT_EQ(c.volume, 3); },
       "config.ini:1: Invalid .ini section [Bogus]\nconfig.ini:3: Expecting 'key=value'\n"},
      {"line before any section", "\n# note\nVolume = 1\n", [&] { EXPECT_EQ(c.volume, 100); },
       "config.ini:3: Expecting [section]\n"},
      {"unknown key in a checked section", "[Graphics]\nSparkle = 1\n", [] {},
       "config.ini:2: Can't parse 'Sparkle'\n"},
      {"defaults without a setting", "[General]\n",
       [&] {
         // Defaults an otherwise empty file leaves in place; coverage_capture -1 stands apart from
         // both bool values.
         EXPECT_EQ(c.audio_freq, 32040);
         EXPECT_EQ(c.audio_samples, 512);
         EXPECT_EQ(c.audio_channels, 2);
         EXPECT_EQ(c.coverage_capture, -1);
         EXPECT_EQ(c.rewind_depth, 60);
         EXPECT_EQ(c.rewind_interval, 6);
         EXPECT_EQ(c.source_p1, 1);
         EXPECT_EQ(c.gamepad_deadzone, 3277);
       },
       ""},
  };
  // reset_modules restores defaults before each case, so no case depends on the one before.
  // ParseConfigFile(nullptr) reads config.ini, the name the messages carry.
  for (const ConfigCase &test : cases) {
    SCOPED_TRACE(test.name);
    reset_modules();
    write_file("config.ini", test.text);
    // Lambdas without captures, as here, keep capture's argument independent of loop state.
    const Captured output = capture([] { ParseConfigFile(nullptr); });
    test.check();
    EXPECT_EQ(output.err, test.messages);
  }
}

// A missing file only warns: the defaults stay, and default key bindings are still added, as the
// 'p' lookup shows.
TEST_F(ConfigFileTest, MissingFileWarnsAndKeepsDefaults) {
  const Captured output = capture([] { ParseConfigFile("absent.ini"); });
  EXPECT_EQ(output.err, "Warning: Unable to read config file absent.ini\n");
  EXPECT_EQ(g_config.volume, 100);
  EXPECT_EQ(g_config.enable_audio, 1);
  EXPECT_EQ(FindCmdForSdlKey('p', 0), kCmdPauseDimmed);  // binding defaults still added
}

// Twelve files, each including the next: depths 0 to 11 are read and the
// include in the last one is refused with the path it names.
TEST_F(ConfigFileTest, IncludeChainStopsAtDepthEleven) {
  // Files c0 to c12 all exist, so the refusal of c12 comes from the depth limit, not a missing
  // file, though the message is the same.
  for (int i = 0; i <= 12; ++i) {
    const std::string number = std::to_string(i), next = std::to_string(i + 1);
    // Each file sets Volume to its own number before including the next, so the final volume names
    // the deepest file read: 11.
    write_file(root_ / "conf" / ("c" + number + ".ini"), "[Sound]\nVolume = " + number + "\n!include c" + next + ".ini\n");
  }
  const std::string top = (root_ / "conf" / "c0.ini").string();
  const Captured output = capture([&] { ParseConfigFile(top.c_str()); });
  EXPECT_EQ(g_config.volume, 11);
  EXPECT_EQ(output.err, "Warning: Unable to read " + (root_ / "conf" / "c12.ini").string() + "\n");
}

// An included file or config.local.ini that is no regular file is named in
// one line, never opened (a FIFO would stall the start) and left as it is.
TEST_F(ConfigFileTest, IncludeOrLocalFileThatIsNoRegularFileIsNamed) {
  namespace sf = special_files;
  // Each node type is tried twice, once as an include target named in config.ini and once as
  // config.local.ini.
  for (const sf::NodeCase &node : {sf::kFifoCase, sf::kZeroDeviceCase}) {
    for (const bool include : {true, false}) {
      const char *path = include ? "included.ini" : "config.local.ini";
      SCOPED_TRACE(std::string(node.name) + " as " + path);
      write_file("config.ini", std::string("[Sound]\nVolume = 7\n") + (include ? "!include included.ini\n" : ""));
      ASSERT_TRUE(sf::make(node.node, path, "nodes"));
      bool released = false;
      Captured output;
      {
        // The guard watches the node while parsing runs. released() true would mean the reader
        // opened the FIFO.
        sf::FifoRelease guard(node.node, root_ / path);
        output = capture([] { ParseConfigFiles(nullptr); });
        released = guard.released();
      }
      EXPECT_FALSE(released) << "the FIFO was opened";
      EXPECT_EQ(output.err, include ? "Warning: Unable to read included.ini: it is " + std::string(node.kind) +
                                          ", not a regular file\n"
                                    : "Warning: config.local.ini is " + std::string(node.kind) +
                                          ", not a regular file: it is not read\n");
      // The refusal costs only that one file; config.ini's Volume still applies.
      EXPECT_EQ(g_config.volume, 7);
      EXPECT_TRUE(sf::unchanged(node.node, path));
      // The node is removed so that the next round can create it again under the same name.
      fs::remove(path);
    }
  }
}

// A file already on the include chain is skipped where it is named, so a
// self-include or a cycle reads each file once.
TEST_F(ConfigFileTest, IncludeCyclesAreSkippedWithFileAndLine) {
  const fs::path conf = root_ / "conf";
  // The third include spells the path "./self.ini" and is still caught, although the message shows
  // the joined path with "./" kept.
  write_file(conf / "self.ini", "[Sound]\nVolume = 5\n!include self.ini\n!include self.ini\n!include ./self.ini\n");
  write_file(conf / "a.ini", "!include b.ini\n[Sound]\nAudioFreq = 44100\n");
  // a includes b before its own settings, and b includes a back through "../conf/a.ini", a
  // different spelling of the same file.
  write_file(conf / "b.ini", "[Sound]\nVolume = 9\n!include ../conf/a.ini\n");
  const std::string self = (conf / "self.ini").string(), a = (conf / "a.ini").string(),
                    b = (conf / "b.ini").string();
  Captured output = capture([&] { ParseConfigFile(self.c_str()); });
  EXPECT_EQ(g_config.volume, 5);
  const std::string skip_self = "Warning: " + self + " is already being read; include skipped\n";
  EXPECT_EQ(output.err, self + ":3: " + skip_self + self + ":4: " + skip_self + self + ":5: Warning: " + conf.string() +
                            "/./self.ini is already being read; include skipped\n");

  output = capture([&] { ParseConfigFile(a.c_str()); });
  // Volume 9 comes from b. AudioFreq comes from a's lines after its include returns, so a refused
  // cycle does not stop the includer.
  EXPECT_EQ(g_config.volume, 9);
  EXPECT_EQ(g_config.audio_freq, 44100);
  EXPECT_EQ(output.err, b + ":3: Warning: " + conf.string() + "/../conf/a.ini is already being read; include skipped\n");
}

// Includes that are not cycles can still multiply: one start reads at most
// 64 files, and each include past that is named.
TEST_F(ConfigFileTest, OneStartReadsAtMostSixtyFourFiles) {
  std::string top = "[Sound]\n";
  // The same leaf 70 times is no cycle, because leaf leaves the chain after each read; only the
  // overall cap stops it.
  for (int i = 0; i < 70; ++i) top += "!include leaf.ini\n";
  write_file(root_ / "top.ini", top);
  write_file(root_ / "leaf.ini", "[General]\nRunAhead = 2\n");
  write_file("config.local.ini", "!include leaf.ini\n");
  const std::string path = (root_ / "top.ini").string(), leaf = (root_ / "leaf.ini").string();
  const Captured output = capture([&] { ParseConfigFiles(path.c_str()); });
  std::string expected;
  for (int line = 65; line <= 71; ++line)
    expected += path + ":" + std::to_string(line) + ": Warning: " + leaf + " not read: one start reads at most 64 configuration files\n";
  expected += "config.local.ini:1: Warning: leaf.ini not read: one start reads at most 64 configuration files\n";
  EXPECT_EQ(output.err, expected);
  EXPECT_EQ(g_config.run_ahead, 2);
}

TEST_F(ConfigFileTest, IncludedFileStartsWithoutSectionAndIncluderKeepsItsOwn) {
  // The quotes let the included name contain a blank.
  write_file(root_ / "conf" / "main.ini", "[Sound]\n!include \"extra settings.ini\"\nVolume = 30\n");
  write_file(root_ / "conf" / "extra settings.ini", "AudioFreq = 44100\n[Graphics]\nWindowScale = 4\n");
  const std::string top = (root_ / "conf" / "main.ini").string();
  const Captured output = capture([&] { ParseConfigFile(top.c_str()); });
  EXPECT_EQ(g_config.volume, 30);  // [Sound] again after the include
  // The included file's own [Graphics] applies to its keys, but the includer goes back to [Sound]
  // for Volume after the include.
  EXPECT_EQ(g_config.window_scale, 4);
  // AudioFreq stands before any section in the included file, so it is refused and the default
  // stays: an included file does not inherit the includer's section.
  EXPECT_EQ(g_config.audio_freq, 32040);
  EXPECT_EQ(output.err, (root_ / "conf" / "extra settings.ini").string() + ":1: Expecting [section]\n");
}

// A byte-order mark used to spoil the first section's header, and a file with
// CR-only line ends read as one line, losing every setting without a word.
TEST_F(ConfigFileTest, AByteOrderMarkAndAnyLineEndReadAsPlainLines) {
  // Each case uses one line ending (LF, CR or CR LF), with or without a UTF-8 byte-order mark at
  // the start of both files.
  const struct {
    const char *name;
    const char *mark;
    const char *end;
  } cases[] = {{"LF", "", "\n"}, {"CR", "", "\r"}, {"CR LF", "", "\r\n"}, {"mark, CR", "\xEF\xBB\xBF", "\r"},
               {"mark, CR LF", "\xEF\xBB\xBF", "\r\n"}};
  for (const auto &test : cases) {
    SCOPED_TRACE(test.name);
    reset_modules();
    const std::string mark = test.mark, end = test.end;
    write_file("config.ini", mark + "[Graphics]" + end + "WindowScale = 2" + end + "[Sound]" + end + "Bogus" +
                                 end + "AudioFreq = 44100" + end);
    // config.local.ini has no final line end, so its last line must still be read.
    write_file("config.local.ini", mark + "[Sound]" + end + "Volume = 40");
    const Captured output = capture([] { ParseConfigFiles(nullptr); });
    EXPECT_EQ(g_config.window_scale, 2);
    EXPECT_EQ(g_config.audio_freq, 44100);
    EXPECT_EQ(g_config.volume, 40);
    EXPECT_EQ(output.err, "config.ini:4: Expecting 'key=value'\n");
  }
}

// config.local.ini completes config.ini: what it does not repeat keeps
// config.ini's value, including settings that have defaults.
TEST_F(ConfigFileTest, LocalFileLayersOverConfigIni) {
  write_file("config.ini",
             "[Sound]\nVolume = 40\nAudioFreq = 44100\n[Controller]\nSourceP1 = 2\n[Graphics]\nShader = crt.glsl\n");
  write_file("config.local.ini", "[Sound]\nVolume = 70\n");
  const Captured output = capture([] { ParseConfigFiles(nullptr); });
  EXPECT_EQ(output.err, "");
  // config.local.ini's Volume 70 replaces config.ini's 40; the keys it does not name keep
  // config.ini's values.
  EXPECT_EQ(g_config.volume, 70);
  EXPECT_EQ(g_config.audio_freq, 44100);
  EXPECT_EQ(g_config.source_p1, 2);
  // The player-source mark set while reading config.ini also survives the second file.
  EXPECT_TRUE(ConfigHasPlayerSource(0));
  EXPECT_STREQ(g_config.shader, "crt.glsl");  // points into the first file's text, still held
}

TEST_F(ConfigFileTest, GeneratedTextParsesCleanlyInBothVariants) {
  for (bool state_menu : {false, true}) {
    SCOPED_TRACE(state_menu);
    reset_modules();
    // ConfigUseStateMenuDefaults is called before the text is generated, since the parsed result
    // below depends on it.
    if (state_menu) ConfigUseStateMenuDefaults();
    const std::string text = ConfigDefaultText(state_menu);
    // The settings the README tells the player to change are there to change.
    for (const char *line : {"\nRunAhead = 0\n", "\nWidescreen = 0\n", "\nScreenshot =\n", "\nEnableAudio = 1\n"})
      EXPECT_NE(text.find(line), std::string::npos) << line;
    write_file("config.ini", text);
    const Captured output = capture([] { ParseConfigFile(nullptr); });
    // The generated text must parse with no message at all, in either variant.
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(g_config.window_scale, 3);
    EXPECT_EQ(g_config.new_renderer, 1);
    EXPECT_EQ(g_config.no_sprite_limits, 1);
    EXPECT_EQ(g_config.audio_freq, 32000);
    EXPECT_EQ(FindCmdForSdlKey(kSdlkScancodeMask | 58, kSdlKmodLShift), kCmdSaveFirst);  // Shift+F1
    const SdlKeycode f7 = kSdlkScancodeMask | 64, f11 = kSdlkScancodeMask | 68;
    // The variants swap F7 and F11 between the state menu and load slot 7 (kCmdLoadFirst + 6).
    EXPECT_EQ(FindCmdForSdlKey(f7, 0), state_menu ? kCmdSaveStateMenu : kCmdLoadFirst + 6);
    EXPECT_EQ(FindCmdForSdlKey(f11, 0), state_menu ? kCmdLoadFirst + 6 : kCmdSaveStateMenu);
    // Gamepad button 1 maps to player 1's control at offset 6.
    EXPECT_EQ(FindCmdForGamepadButton(1, 0), kCmdControlsP1 + 6);  // B is the console's A
  }
}

}  // namespace
