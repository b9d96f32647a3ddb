// Rewriting config.ini: before and after fixtures compared byte for byte.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/dulm_config.h"
#include "host/sdl_keyboard.h"
#include "host_fixture.h"

using namespace host_test;

namespace {

class ConfigWriteTest : public HostFilesTest {
 protected:
  // Start-up's order: read the file, then a setting changes during the run.
  std::string parse_then_write(const std::string &before) {
    write_file("config.ini", before);
    capture([] { ParseConfigFile(nullptr); });
    return write_and_read();
  }
  std::string write_and_read() {
    bool written = false;
    const Captured output = capture([&] { written = WriteConfigFile(nullptr); });
    EXPECT_TRUE(written);
    EXPECT_EQ(output.err, "");
    return read_file("config.ini");
  }
};

// The user's comments, layout and unknown lines survive; a commented-out key
// becomes the active line; the MSU-1 lines of [Sound] go; settings the file
// lacks join the end of their section or a new section at the end.
TEST_F(ConfigWriteTest, KeepsLayoutActivatesCommentedKeyAndDropsMsuLines) {
  const std::string long_comment = "# " + std::string(3000, 'x');
  const std::string before =
      "# My settings\n"
      "[Graphics]\n"
      "WindowScale = 2   \n"
      "  # keep this comment\n"
      "Fullscreen=0\n"
      "\n"
      "[Sound]\n"
      "EnableAudio = 1\n"
      "# Volume = 80\n"
      "Msu1Dir = msu\n"
      "AudioFreq = 32000\n"
      "\n"
      "[KeyMap]\r\n"
      "Pause = p\r\n" +
      long_comment + "\n" + "Turbo = Tab";
  write_file("config.ini", before);
  capture([] { ParseConfigFile(nullptr); });
  g_config.volume = 55;
  const std::string after = write_and_read();
  const std::string expected =
      "# My settings\n"
      "[Graphics]\n"
      "WindowScale = 2\n"
      "  # keep this comment\n"
      "Fullscreen = 0\n"
      "DisplayAspect = 4:3\n"
      "OutputMethod = SDL\n"
      "LinearFiltering = 0\n"
      "Shader = \n"
      "Widescreen = 0\n"
      "FrameBlend = 0\n"
      "VSync = 1\n"
      "Renderer = \n"
      "\n"
      "[Sound]\n"
      "EnableAudio = 1\n"
      "Volume = 55\n"
      "AudioFreq = 32000\n"
      "\n"
      "[KeyMap]\n"
      "Pause = p\n" +
      long_comment + "\n" +
      "Turbo = Tab\n"
      "\n"
      "[GamepadMap]\n"
      "EnableGamepad1 = true\n"
      "EnableGamepad2 = true\n"
      "GamepadDeadzone = 3277\n"
      "\n"
      "[General]\n"
      "SkipLauncher = 0\n"
      "RunAhead = 0\n"
      "\n"
      "[Netplay]\n"
      "PlayerName = \n"
      "\n"
      "[Controller]\n"
      "SourceP1 = 1\n"
      "SourceP2 = 0\n";
  EXPECT_EQ(after, expected);
}

TEST_F(ConfigWriteTest, WithoutFileWritesEverySectionInRowOrder) {
  capture([] { ParseConfigFile(nullptr); });
  const std::string expected =
      "\n[Graphics]\n"
      "WindowScale = 0\n"
      "Fullscreen = 0\n"
      "DisplayAspect = 4:3\n"
      "OutputMethod = SDL\n"
      "LinearFiltering = 0\n"
      "Shader = \n"
      "Widescreen = 0\n"
      "FrameBlend = 0\n"
      "VSync = 1\n"
      "Renderer = \n"
      "\n[Sound]\n"
      "EnableAudio = 1\n"
      "AudioFreq = 32040\n"
      "Volume = 100\n"
      "\n[GamepadMap]\n"
      "EnableGamepad1 = true\n"
      "EnableGamepad2 = true\n"
      "GamepadDeadzone = 3277\n"
      "\n[General]\n"
      "SkipLauncher = 0\n"
      "RunAhead = 0\n"
      "\n[Netplay]\n"
      "PlayerName = \n"
      "\n[Controller]\n"
      "SourceP1 = 1\n"
      "SourceP2 = 0\n";
  EXPECT_EQ(write_and_read(), expected);
}

// Migrations rewrite the old values; the rewind rows join only when enabled.
TEST_F(ConfigWriteTest, MigratedValuesAndRewindRowsAreWrittenBack) {
  ConfigEnableRewindKeys();
  const std::string after = parse_then_write(
      "[Graphics]\nVSync = adaptive\nWindowScale = 1\nFullscreen = 1\nDisplayAspect = 8:7\nOutputMethod = OpenGL\n"
      "LinearFiltering = 1\nShader = crt.glsl\nWidescreen = 1\nFrameBlend = 1\nRenderer = opengl\n"
      "[GamepadMap]\nEnableGamepad2 = off\nGamepadDeadzone = 10000\n"
      "[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n");
  const std::string expected =
      "[Graphics]\nVSync = adaptive\nWindowScale = 1\nFullscreen = 1\nDisplayAspect = 8:7\nOutputMethod = OpenGL\n"
      "LinearFiltering = 1\nShader = crt.glsl\nWidescreen = 1\nFrameBlend = 1\nRenderer = opengl\n"
      "[GamepadMap]\nEnableGamepad2 = false\nGamepadDeadzone = 3277\nEnableGamepad1 = true\n"
      "[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\n"
      "\n[Sound]\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 100\n"
      "\n[General]\nSkipLauncher = 0\nRunAhead = 0\n"
      "\n[Netplay]\nPlayerName = \n"
      "\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\n"
      "\n[Rewind]\nEnabled = 1\nDepth = 60\nInterval = 6\n";
  EXPECT_EQ(after, expected);

  // Read back: the same settings, and nothing left to migrate.
  reset_modules();
  capture([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(g_config.vsync, 2);
  EXPECT_EQ(g_config.gamepad_deadzone, 3277);
  EXPECT_FALSE(ConfigDeadzoneMigrated());
  EXPECT_FALSE(ConfigKeyMapMigrated());
  EXPECT_EQ(FindCmdForSdlKey(kSdlkScancodeMask | 87, 0), kCmdVolumeUp);
}

// Every setting of the record, one a line: two reads compare as texts.
std::string settings_of(const HostConfig &c) {
  std::ostringstream out;
#define SETTING(field) out << #field " = " << +c.field << "\n"
  SETTING(window_width); SETTING(window_height); SETTING(new_renderer); SETTING(ignore_aspect_ratio);
  SETTING(display_aspect); SETTING(fullscreen); SETTING(window_scale); SETTING(enable_audio);
  SETTING(linear_filtering); SETTING(output_method); SETTING(audio_freq); SETTING(audio_channels);
  SETTING(audio_samples); SETTING(autosave); SETTING(no_sprite_limits); SETTING(widescreen);
  SETTING(display_perf_in_title); SETTING(disable_frame_delay); SETTING(skip_launcher);
  SETTING(expose_coverage_mod); SETTING(coverage_capture); SETTING(frame_blend); SETTING(vsync);
  SETTING(rewind_enabled); SETTING(rewind_depth); SETTING(rewind_interval); SETTING(run_ahead); SETTING(volume);
  SETTING(enable_reference_oracle); SETTING(enable_gamepad1); SETTING(enable_gamepad2); SETTING(source_p1);
  SETTING(source_p2); SETTING(gamepad_deadzone);
#undef SETTING
  out << "player_name = " << c.player_name << "\nrewind_gesture = " << c.rewind_gesture
      << "\nlauncher_gesture = " << c.launcher_gesture << "\nrenderer = " << c.renderer
      << "\nshader = " << (c.shader ? c.shader : "(none)") << "\n";
  return out.str();
}

// Reading config.ini, writing it back and reading it again gives the same
// settings, whatever the file held. A text setting cut to size used to keep
// a blank at the cut, which the rewrite wrote and the next read dropped.
TEST_F(ConfigWriteTest, RewriteKeepsEverySetting) {
  std::vector<std::string> files = {ConfigDefaultText(true), ConfigDefaultText(false), "",
                                    "[GamepadMap]\nGamepadDeadzone = 10000\n",
                                    "[Graphics]\nVSync = adaptive\nDisplayAspect = 1:1\nShader = crt.glsl\n"
                                    "WindowSize = 640x480\n[Netplay]\nPlayerName = Ana\n[Sound]\nVolume = 35\n"
                                    "[Rewind]\nDepth = 20\n[Controller]\nSourceP1 = 2\nRewindGesture = Select+L\n"};
  for (const char *method : {"SDL", "SDL-Software", "OpenGL"})
    for (const char *renderer : {"", "software", "direct3d"})
      files.push_back(std::string("[Graphics]\nOutputMethod = ") + method + "\nRenderer = " + renderer + "\n");
  for (const std::string &renderer : {std::string(30, 'r') + " x", std::string(30, 'r') + "\t x",
                                      "a" + std::string(40, ' ') + "b", std::string(31, 'r') + " x",
                                      std::string(29, 'r') + " x y z"})
    for (const char *section : {"Graphics", "Video"})
      files.push_back(std::string("[") + section + "]\nRenderer = " + renderer + "\n");
  files.push_back("[Netplay]\nPlayerName = " + std::string(62, 'n') + " and more\n");
  files.push_back("[Controller]\nRewindGesture = " + std::string(62, 'g') + " +L\nLauncherGesture = L" +
                  std::string(70, '\t') + "R\n");
  for (int scale = 0; scale <= 10; ++scale)
    files.push_back("[General]\nRunAhead = 1\n\n[Graphics]\nWindowScale = " + std::to_string(scale) + "\n");
  for (const std::string &file : files) {
    reset_modules();
    ConfigEnableRewindKeys();
    write_file("config.ini", file);
    capture([] { ParseConfigFile(nullptr); });
    const std::string first = settings_of(g_config);
    const std::string written = write_and_read();
    reset_modules();
    capture([] { ParseConfigFile(nullptr); });
    EXPECT_EQ(settings_of(g_config), first) << file << "\n---- written:\n" << written;
  }
}

// Settings a section lacked join it before the blank line that ends it.
TEST_F(ConfigWriteTest, RewriteKeepsABlankLineBetweenSections) {
  const std::string after = parse_then_write(ConfigDefaultText(true));
  for (size_t header = after.find("\n["); header != std::string::npos; header = after.find("\n[", header + 1))
    EXPECT_EQ(after.substr(header - 1, 3), "\n\n[") << after;
  EXPECT_NE(after.find("\nSkipLauncher = 0\n\n[Graphics]\n"), std::string::npos) << after;
}

// After one Alt+Return, config.local.ini's EnableAudio = 0 used to land in
// config.ini: a rewrite writes config.ini's own settings and what the player
// changed, whether or not the local file also set it.
TEST_F(ConfigWriteTest, RewriteWritesNothingThatCameFromConfigLocalIni) {
  write_file("config.ini", "[Graphics]\nFullscreen = 0\nWindowScale = 2\n[Sound]\nEnableAudio = 1\nVolume = 80\n");
  write_file("config.local.ini", "[Sound]\nEnableAudio = 0\nVolume = 30\n[Graphics]\nFullscreen = 1\nWindowScale = 5\n");
  capture([] { ParseConfigFiles(nullptr); });
  g_config.audio_freq = 44100;  // start-up makes a local value sane: not the player's change
  ConfigMarkLoaded();
  g_config.fullscreen = 0;  // Alt+Return, over the local file's value
  g_config.volume = 35;     // VolumeUp
  const std::string after = write_and_read();
  for (const char *line : {"\nFullscreen = 0\n", "\nWindowScale = 2\n", "\nEnableAudio = 1\n", "\nVolume = 35\n",
                           "\nAudioFreq = 32040\n"})
    EXPECT_NE(after.find(line), std::string::npos) << line << "\n" << after;
  // A setting turned back to what it was at start is no change either.
  g_config.volume = 30;
  EXPECT_NE(write_and_read().find("\nVolume = 80\n"), std::string::npos);
}

// Bytes after a NUL used to be lost, so the rewrite changed every setting
// below it; now only the line holding it is bad, and the rewrite keeps it.
TEST_F(ConfigWriteTest, ANulByteSpoilsOneLineAndTheRewriteKeepsIt) {
  const std::string before = std::string("[Sound]\nVol\0ume = 5\nVolume = 80\n[Graphics]\nWindowScale = 4\n", 59);
  write_file("config.ini", before);
  const Captured read = capture([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(read.err, "config.ini:2: the line holds a NUL byte; it is skipped\n");
  EXPECT_EQ(g_config.volume, 80);
  EXPECT_EQ(g_config.window_scale, 4);
  const std::string after = write_and_read();
  EXPECT_EQ(after.substr(0, 32), before.substr(0, 32)) << after;
  EXPECT_NE(after.find("\nWindowScale = 4\n"), std::string::npos) << after;
}

// A file saved with a byte-order mark and CR-only line ends is rewritten line
// by line like any other: the mark stays, the setting is replaced in place.
TEST_F(ConfigWriteTest, RewriteKeepsTheMarkAndReadsCarriageReturnLines) {
  write_file("config.ini", "\xEF\xBB\xBF[Sound]\r# mine\rVolume = 80\r[Graphics]\rWindowScale = 4\r");
  capture([] { ParseConfigFile(nullptr); });
  ASSERT_EQ(g_config.volume, 80);
  g_config.volume = 55;
  const std::string after = write_and_read();
  EXPECT_EQ(after.rfind("\xEF\xBB\xBF[Sound]\n# mine\nVolume = 55\n", 0), 0u) << after;
  EXPECT_NE(after.find("\n[Graphics]\nWindowScale = 4\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("\n[Sound]"), std::string::npos) << "no second [Sound]: " << after;
  EXPECT_EQ(after.find('\r'), std::string::npos) << after;
}

// The file is replaced only once the new text is safely written: a failure
// leaves the old file as it was and is reported with the system's reason
// (a full disk used to be told as a bare "unable to write").
TEST_F(ConfigWriteTest, FailedWriteLeavesOldFileAndSaysWhy) {
  const struct {
    const char *what;
    std::string path;
    const char *old_text;  // null: nothing there to keep
    const char *reason;
  } cases[] = {
      // A name at the length limit leaves no room for the temporary file's name.
      {"a name too long for its temporary", std::string(250, 'c'), "[Sound]\nVolume = 80\n", "File name too long"},
      {"a missing folder", "nowhere/config.ini", nullptr, "No such file or directory"},
      {"a directory in the way", "a_folder", nullptr, "it is a directory, not a regular file"},
  };
  fs::create_directory("a_folder");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.old_text) {
      write_file(c.path, c.old_text);
      capture([&] { ParseConfigFile(c.path.c_str()); });
    }
    g_config.volume = 10;
    bool written = true;
    const Captured output = capture([&] { written = WriteConfigFile(c.path.c_str()); });
    EXPECT_FALSE(written);
    EXPECT_EQ(output.err, "Warning: unable to write config file " + c.path + ": " + c.reason + "\n");
    if (c.old_text) {
      EXPECT_EQ(read_file(c.path), c.old_text);
    }
  }
  EXPECT_TRUE(fs::is_directory("a_folder"));
}

}  // namespace
