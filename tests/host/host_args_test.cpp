/*
 * Tests the host's command-line parsing, path helpers and config-directory start-up, using a
 * fixture that supplies a root directory (root_), a binary directory (bin()), output capture and
 * an executable-path override. The argument tests build a writable argv, pass it by address to the
 * parser or start-up routine, then check the exit code, the stderr text, the filled HostOptions
 * and the arguments left in argv. The config tests anchor the working directory, then check where
 * config.ini is found, generated or left untouched, including under a file-size limit and with
 * special files in its place.
 */
#include "host/host_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dulm_config.h"
#include "host_fixture.h"
#include "runtime/tier2_capture.h"
#include "support/file_size_limit.h"
#include "support/special_files.h"

using namespace host_test;

namespace {

class HostArgsTest : public HostFilesTest {
 protected:
  // Parsing the coverage options changes the tier-2 capture state, so it is reset before the base
  // teardown to keep one test's settings out of the next.
  void TearDown() override {
    tier2_capture_reset();
    HostFilesTest::TearDown();
  }
  // A writable argv with its final null, as main receives it.
  struct Args {
    std::vector<std::string> text;
    std::vector<char *> pointers;
    // pointers aim into the strings of text, so text must not be resized once built; the trailing
    // nullptr keeps argv[argc] null, as the start-up test checks after arguments are removed.
    explicit Args(std::vector<std::string> words) : text(std::move(words)) {
      for (std::string &word : text) pointers.push_back(word.data());
      pointers.push_back(nullptr);
    }
  };
  // The expected result for a relative argument: the tests run with root_ as the working
  // directory, so "roms/../a.sfc" becomes root_/a.sfc.
  std::string abs(const std::string &relative) const { return (root_ / relative).lexically_normal().string(); }
};

// Copies exactly argc entries, leaving out the terminating null.
std::vector<std::string> rest_of(int argc, char **argv) { return std::vector<std::string>(argv, argv + argc); }

std::string usage_of(const char *program) {
  // Usage with no extra message, as captured on stderr; the error cases expect their message, a
  // blank line, then this text.
  return capture([&] { tarvix_host_args_usage(program, nullptr); }).err;
}

TEST_F(HostArgsTest, StartupExitCodesMessagesAndRemainingArguments) {
  const std::string usage = usage_of("prog");
  // Each case gives argv, the expected exit code, the full stderr text and the remaining
  // arguments; an empty rest means the remaining arguments are not checked.
  const struct {
    std::vector<std::string> argv;
    int exit_code;  // kHostArgsContinue: start-up goes on
    std::string messages;
    std::vector<std::string> rest;
  } cases[] = {
      {{"prog", "game.sfc", "other.sfc"}, kHostArgsContinue, "", {"prog", "other.sfc"}},
      {{"prog", "--rom", "a.sfc", "b.sfc"}, kHostArgsContinue,
       "note: --rom a.sfc overrides the positional ROM b.sfc\n", {"prog"}},
      {{"prog", "--rom", "a.sfc", "a.sfc"}, kHostArgsContinue, "", {"prog"}},
      {{"prog", "--config"}, 2, "--config requires a path\n\n" + usage, {}},
      {{"prog", "--frobnicate"}, 2, "unknown option: --frobnicate\n\n" + usage, {"prog", "--frobnicate"}},
      {{"prog", "-", ""}, kHostArgsContinue, "", {"prog", "-", ""}},
      {{"prog", "-h", "x", "--bad"}, 0, usage, {"prog", "--bad"}},
      {{"prog", "--coverage-capture=maybe"}, 2, "--coverage-capture requires on or off\n" + usage, {}},
      {{"prog", "--coverage-capture"}, 2, "unknown option: --coverage-capture\n\n" + usage, {"prog", "--coverage-capture"}},
      {{"prog", "--launcher", "--no-launcher"}, 2, "--launcher and --no-launcher are mutually exclusive\n\n" + usage,
       {"prog"}},
      {{"prog", "--paused", "--script", "-odd name"}, kHostArgsContinue, "", {"prog"}},
  };
  for (const auto &test : cases) {
    // Every case has at least two words, so argv[1] names the case in failure output.
    SCOPED_TRACE(test.argv[1]);
    Args args(test.argv);
    // argc and argv are passed by address because the call rewrites them to the arguments it did
    // not consume.
    int argc = int(test.argv.size());
    char **argv = args.pointers.data();
    HostOptions options;
    int code = 0;
    const Captured output = capture([&] { code = tarvix_host_args_startup(&argc, &argv, &options); });
    EXPECT_EQ(code, test.exit_code);
    EXPECT_EQ(output.err, test.messages);
    // Cases ending in a missing or bad option value leave rest empty, so their leftover argv is
    // not compared.
    if (!test.rest.empty()) {
      EXPECT_EQ(rest_of(argc, argv), test.rest);
      EXPECT_EQ(argv[argc], nullptr);
    }
  }
}

TEST_F(HostArgsTest, OptionsFillTheRecordWithAbsolutePaths) {
  Args args({"prog", "--rom", "roms/../a.sfc", "--config", "my.ini", "--script", "s.txt", "--framedump",
             "dumps/new", "--resume-state", "/tmp/./r.st", "--paused", "--no-launcher", "--expose-coverage-mod",
             "--coverage-capture=off"});
  int argc = int(args.text.size());
  char **argv = args.pointers.data();
  HostOptions options;
  // The parse form reports failure as false instead of an exit code; here every option is
  // consumed, leaving only "prog".
  ASSERT_TRUE(tarvix_host_args_parse(&argc, &argv, &options));
  EXPECT_EQ(argc, 1);
  EXPECT_STREQ(options.rom, abs("a.sfc").c_str());
  // rom and rom_path are expected to be the same pointer, not merely equal strings.
  EXPECT_EQ(options.rom, options.rom_path);
  EXPECT_STREQ(options.config, abs("my.ini").c_str());
  EXPECT_STREQ(options.script, abs("s.txt").c_str());
  EXPECT_STREQ(options.framedump, abs("dumps/new").c_str());  // need not exist
  // An absolute argument is still normalised: "/tmp/./r.st" becomes "/tmp/r.st".
  EXPECT_STREQ(options.resume_state, "/tmp/r.st");
  EXPECT_EQ(options.paused, 1);
  EXPECT_EQ(options.no_launcher, 1);
  EXPECT_EQ(options.launcher, 0);
  EXPECT_EQ(options.expose_coverage_mod, 1);
  EXPECT_EQ(options.coverage_capture, 0);
  EXPECT_EQ(options.help, 0);
  // The coverage capture takes the two options.
  EXPECT_EQ(tier2_capture_exposed(), 1);
  EXPECT_FALSE(tier2_capture_enabled());
  EXPECT_STREQ(tier2_capture_setting_source(), "launch");

  // The record from the first parse is reused; the checks below show a bare parse clears rom to
  // null and sets coverage_capture to -1 rather than keeping the earlier values.
  Args none({"prog"});
  argc = 1;
  argv = none.pointers.data();
  ASSERT_TRUE(tarvix_host_args_parse(&argc, &argv, &options));
  EXPECT_EQ(options.rom, nullptr);
  EXPECT_EQ(options.coverage_capture, -1);
  // A null argc pointer makes the parse fail.
  EXPECT_FALSE(tarvix_host_args_parse(nullptr, &argv, &options));
}

TEST_F(HostArgsTest, UsageListsEveryOptionAlignedAndWrapped) {
  const std::string usage = usage_of(nullptr);
  // rfind with position 0 checks that usage begins with this header.
  EXPECT_EQ(usage.rfind("usage: <game> [options] [<rom>]\n\n", 0), 0u);
  for (const char *option : {"<rom>", "--rom <path>", "--no-launcher", "--launcher", "--config <path>",
                             "--expose-coverage-mod", "--coverage-capture=on|off", "--paused", "--script <path>",
                             "--framedump <dir>", "--resume-state <path>", "--help, -h"})
    EXPECT_NE(usage.find(std::string("\n  ") + option), std::string::npos) << option;
  // The option lines start after the first blank line.
  size_t start = usage.find("\n\n") + 2;
  while (start < usage.size()) {
    const size_t end = usage.find('\n', start);
    const std::string line = usage.substr(start, end - start);
    EXPECT_LE(line.size(), 80u) << line;
    // Option lines put '<' or '-' at column 2; any other line is a wrapped description and must
    // begin at column 25, e.g. "  --paused" gives 2, a continuation gives 25.
    EXPECT_EQ(line.find_first_not_of(' ', 2), line[2] == '<' || line[2] == '-' ? 2u : 25u) << line;
    start = end + 1;
  }
  // Extra text is written after the usage, unchanged.
  EXPECT_EQ(capture([] { tarvix_host_args_usage("p", "extra\n"); }).err, usage_of("p") + "extra\n");
}

// ---- Paths ---------------------------------------------------------------

TEST_F(HostArgsTest, AbsolutePathsAreWorkedOutLexically) {
  // The working directory is root_, so relative cases resolve against it; components need not
  // exist, "/.." stops at "/", a trailing slash is kept, and an empty path fails.
  const std::string cwd = root_.string();
  const struct {
    const char *path;
    bool ok;
    std::string expected;
  } cases[] = {
      {"a/../b/./c", true, cwd + "/b/c"},
      {"/x//y/", true, "/x/y/"},
      {"/..", true, "/"},
      {"missing/dir/../file", true, cwd + "/missing/file"},
      {"", false, ""},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.path);
    char out[kHostPathSize];
    EXPECT_EQ(tarvix_abspath(test.path, out, sizeof out), test.ok);
    if (test.ok) {
      EXPECT_EQ(std::string(out), test.expected);
    }
  }
  // Eight bytes cannot hold root_ joined with "name", so the call fails.
  char small[8];
  EXPECT_FALSE(tarvix_abspath("name", small, sizeof small));
  EXPECT_FALSE(tarvix_abspath(nullptr, small, sizeof small));
}

TEST_F(HostArgsTest, ExecutableNameAndDirectory) {
  char out[kHostPathSize];
  // The name is joined onto the executable's directory, which the fixture makes bin().
  ASSERT_TRUE(tarvix_exe_dir_path("rom.cfg", out, sizeof out));
  EXPECT_EQ(std::string(out), (bin() / "rom.cfg").string());
  const struct {
    const char *exe;
    const char *basename;
  } cases[] = {{"/games/Tarvix.EXE", "Tarvix"}, {"/games/.exe", ".exe"}, {"/games/tarvix", "tarvix"}};
  for (const auto &test : cases) {
    platform_set_exe_path_override(test.exe);
    ASSERT_TRUE(tarvix_exe_basename(out, sizeof out));
    EXPECT_STREQ(out, test.basename);
  }
  // A null override returns to the path reported by the system, which must be absolute and exist.
  platform_set_exe_path_override(nullptr);  // the real one, from the system
  ASSERT_TRUE(tarvix_exe_path(out, sizeof out));
  EXPECT_EQ(out[0], '/');
  EXPECT_TRUE(fs::exists(out));
  char tiny[4];
  // Four bytes cannot hold the directory plus "x".
  EXPECT_FALSE(tarvix_exe_dir_path("x", tiny, sizeof tiny));
}

TEST_F(HostArgsTest, AnchoringMovesIntoAWritableExecutableDirectory) {
  // Anchoring changes the working directory to bin(), reports it on stderr, and leaves no
  // .tarvix_write_probe behind.
  const Captured output = capture([] { EXPECT_TRUE(tarvix_anchor_to_exe_dir()); });
  EXPECT_EQ(output.err, "[Launcher] Config/saves anchored to '" + bin().string() + "/'.\n");
  EXPECT_EQ(fs::current_path(), bin());
  EXPECT_FALSE(fs::exists(bin() / ".tarvix_write_probe"));
}

// With the executable's directory refused, config.ini is looked for in the
// working directory and two parents, and generated when there is none.
TEST_F(HostArgsTest, ConfigDirectoryFallsBackToParentsThenGenerates) {
  // The executable is placed in a directory that does not exist, so anchoring there is declined.
  const std::string missing = (root_ / "gone" / "tarvix").string();
  platform_set_exe_path_override(missing.c_str());
  fs::create_directories(root_ / "a" / "b");
  write_file(root_ / "config.ini", "[Sound]\n");
  // Starting two levels below root_, the config.ini in root_ is found in the second parent, which
  // becomes the working directory.
  fs::current_path(root_ / "a" / "b");
  // The default text is not used when an existing config.ini is found.
  Captured output = capture([] { tarvix_setup_config_dir("./tarvix", "unused"); });
  EXPECT_EQ(output.err, "[Launcher] Executable directory '" + (root_ / "gone").string() +
                            "/' is not writable; config and saves stay in the current directory.\n");
  EXPECT_EQ(output.out, "Found config.ini in " + root_.string() + "\n");
  EXPECT_EQ(fs::current_path(), root_);
  ASSERT_EQ(host_double().breadcrumbs.size(), 1u);
  EXPECT_EQ(host_double().breadcrumbs[0], "config dir anchored: " + root_.string() + " (exe-dir anchor: declined)");

  fs::remove(root_ / "config.ini");
  // From root_/a, with root_'s config.ini gone, the default text is written into root_/a.
  fs::current_path(root_ / "a");
  output = capture([] { tarvix_setup_config_dir("./tarvix", "[General]\n"); });
  EXPECT_EQ(output.out, "[config.ini] Generated config.ini in the anchored directory\n");
  EXPECT_EQ(read_file(root_ / "a" / "config.ini"), "[General]\n");
}

// A first start on a full disk left an empty config.ini, which was never
// written again: only a missing one was generated. It is written whole or
// not at all, one line says why (beside argv[0] a config.ini with settings
// stays as it is), and an empty one is filled at the next start with room.
TEST_F(HostArgsTest, TheDefaultConfigIsWrittenWholeOrNotAtAll) {
  // The third case puts argv[0] beside a config.ini with settings; the anchored message shows
  // anchoring still goes to bin().
  const std::string text = ConfigDefaultText(true), anchored =
      "[Launcher] Config/saves anchored to '" + bin().string() + "/'.\n";
  const std::string settings = "[Sound]\nVolume = 40\n";
  write_file(root_ / "own" / "config.ini", settings);
  const struct {
    std::string argv0, named;
  } cases[] = {{"./tarvix", "./config.ini"},
               {"tarvix", "config.ini"},
               {(root_ / "own" / "tarvix").string(), "config.ini"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.argv0);
    fs::current_path(root_);
    Captured output;
    {
      // The limit is below the default text's size, so writing fails with "File too large"; it
      // ends with the scope, before the checks.
      const FileSizeLimit no_room(512);  // below the text's size
      output = capture([&] { tarvix_setup_config_dir(c.argv0.c_str(), text.c_str()); });
    }
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err,
              anchored + "Warning: could not write default config.ini to " + c.named + ": File too large\n");
    // bin() stays empty: neither a partial config.ini nor a temporary file remains.
    EXPECT_TRUE(fs::is_empty(bin())) << "a file or a temporary was left";
    EXPECT_EQ(read_file(root_ / "own" / "config.ini"), settings);
  }

  // An empty config.ini is treated like a missing one and filled with the whole default text.
  write_file(bin() / "config.ini", "");
  const Captured output = capture([&] { tarvix_setup_config_dir("./tarvix", text.c_str()); });
  EXPECT_EQ(output.out, "[config.ini] Generated config.ini in the anchored directory\n");
  EXPECT_EQ(read_file(bin() / "config.ini"), text);
}

// A config.ini that is no regular file is neither read nor written over (a
// FIFO there stalled the start), nor by a rewrite: one line, and the defaults.
TEST_F(HostArgsTest, AConfigThatIsNoRegularFileIsLeftAsItIs) {
  // A FIFO, a directory and a null device each stand where config.ini would be.
  for (const special_files::NodeCase &node :
       {special_files::kFifoCase, special_files::kDirectoryCase, special_files::kNullDeviceCase}) {
    SCOPED_TRACE(node.name);
    fs::remove_all(bin() / "config.ini");
    ASSERT_TRUE(special_files::make(node.node, bin() / "config.ini", root_ / "nodes"));
    // released() reports whether the FIFO was ever opened; it must stay false.
    special_files::FifoRelease guard(node.node, bin() / "config.ini");
    // Starts true so that the false return from WriteConfigFile is what the check sees.
    bool rewritten = true;
    const Captured output = capture([&] {
      tarvix_setup_config_dir("./tarvix", "[General]\n");
      ParseConfigFiles(nullptr);
      rewritten = WriteConfigFile(nullptr);
    });
    EXPECT_EQ(output.out, "");
    const std::string told = std::string("[config.ini] config.ini is ") + node.kind +
                             ", not a regular file: it is left as it is, and the default settings are used\n";
    EXPECT_EQ(output.err, "[Launcher] Config/saves anchored to '" + bin().string() + "/'.\n" + told);
    EXPECT_FALSE(rewritten);
    // With the file refused, volume keeps its default of 100.
    EXPECT_EQ(g_config.volume, 100);
    EXPECT_TRUE(special_files::unchanged(node.node, bin() / "config.ini"));
    EXPECT_FALSE(guard.released()) << "the FIFO was opened";
  }
}

}  // namespace
