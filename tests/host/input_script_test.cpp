// Scripts parsed from files and stepped by a fake frame loop over work RAM.
#include "host/input_script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/desktop_loop.h"
#include "host/host_fixture.h"
#include "runtime/common_cpu_infra.h"
#include "support/special_files.h"

namespace {

namespace fs = std::filesystem;
using host_test::capture;

// Writes text into the FIFO once a reader holds it open (waiting 30 s at
// most for one, so it can only come after the reader), then closes it.
class FifoWriter {
 public:
  // The thread starts here and owns its own copies of the path and text, so it writes while the
  // calling thread sits in the loader, and the caller's arguments may go away at once.
  FifoWriter(const fs::path &fifo, std::string text)
      : thread_([path = fifo.string(), text = std::move(text)] {
          // A reader that stops early makes the write fail, not end the tests.
          sigset_t broken_pipe;
          sigemptyset(&broken_pipe);
          sigaddset(&broken_pipe, SIGPIPE);
          // The mask is per thread: only this writer's SIGPIPE is blocked, so a closed reader
          // turns into a failed write here.
          pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
          int fd = -1;
          // A write-only, non-blocking open of a FIFO fails until some process has it open for
          // reading, so this polls every 10 ms; 3000 tries make the 30 s.
          for (int tries = 0; tries < 3000 && fd < 0; ++tries) {
            fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) usleep(10000);
          }
          // No reader came: nothing is written, and the thread just ends so the destructor's join
          // returns.
          if (fd < 0) return;
          // Blocking again lets a write wait while the pipe is full. Otherwise a script larger
          // than the pipe's buffer would fail with EAGAIN, stop the loop and reach the reader cut
          // short.
          fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
          // A write on a pipe may take only part of what is left, so the position moves on by what
          // each call wrote.
          for (size_t at = 0; at < text.size();) {
            const ssize_t written = write(fd, text.data() + at, text.size() - at);
            // A failed write, such as one after the reader closed its end, ends the writing.
            if (written <= 0) break;
            at += size_t(written);
          }
          // Closing is what gives the reader end-of-file, the mark that the whole script has come.
          close(fd);
        }) {}
  // Joining here makes a test wait for the writer at the end of its scope, after the load has
  // returned.
  ~FifoWriter() { thread_.join(); }
  FifoWriter(const FifoWriter &) = delete;
  FifoWriter &operator=(const FifoWriter &) = delete;

 private:
  // Started by the constructor and joined by the destructor, so the object's scope bounds the
  // writing.
  std::thread thread_;
};

// Input-word bits of the buttons the tests press.
constexpr uint32_t kB = 1u << 0, kStart = 1u << 3, kA = 1u << 8, kX = 1u << 9, kP2B = 1u << 12;

// The script's state lives in globals (entries, turbo, work RAM), so the fixture clears it before
// and after each test to keep tests from seeing each other's scripts.
class InputScriptTest : public host_test::HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    input_script_reset();
    g_turbo = false;
    // Zeroed work RAM gives every until a known starting value and lets a poke's bytes be told
    // apart from what was there.
    std::memset(g_ram, 0, sizeof g_ram);
  }
  void TearDown() override {
    // Reset before the base class's teardown, so no loaded script outlives the test.
    input_script_reset();
    g_turbo = false;
    HostFilesTest::TearDown();
  }
  // Loads the text as a script; what the loader printed.
  std::string load(const std::string &text) {
    host_test::write_file(root_ / "run.script", text);
    // Only standard error is kept: the loader's "loaded N entries" line and its complaints.
    return capture([] { LoadInputScript("run.script"); }).err;
  }
  // The buttons of the next frames, stepped as the main loop does.
  static std::vector<uint32_t> buttons_of_frames(int frames) {
    std::vector<uint32_t> pressed;
    for (int i = 0; i < frames; ++i) pressed.push_back(ScriptStep().buttons);
    return pressed;
  }
};

// For example, "wait 10" and "wait 5" give 15 idle frames, then "press a 2" gives two frames of A
// and the script runs out into idle frames.
TEST_F(InputScriptTest, FramesPressedFollowWaitsAndCounts) {
  struct Case {
    const char *script;
    std::vector<uint32_t> frames;
  };
  const std::vector<uint32_t> fifteen_idle(15, 0);
  std::vector<uint32_t> waits = fifteen_idle;
  waits.insert(waits.end(), {kA, kA, 0, 0});
  // Four idle frames from the wait, X on the fifth, then idle: none of the rejected lines in
  // between adds an entry or a frame.
  std::vector<uint32_t> kept = {0, 0, 0, 0, kX, 0};
  const Case cases[] = {
      {"wait 10\nwait 5\npress a 2\n", waits},
      {"press start\n", {kStart, 0, 0}},
      {"press p1:a+p2:b 3\n", {kA | kP2B, kA | kP2B, kA | kP2B, 0}},
      {"press a++b\n", {0, 0}},
      {"press a 2\npress b,x|start\n", {kA, kA, 0, kB | kX | kStart, 0}},
      {"press a 1 # comment\n  \n# whole line\npress b\n", {kA, 0, kB, 0}},
      // The wait survives every kind of skipped line.
      {"wait 4\nbogus\nuntil16 1FFFF == 0\npoke 1FFFF 0102\nforcepoke 12 0\ndump\npress x\n", kept},
  };
  for (const Case &c : cases) {
    // Cases share the globals, so each starts from an empty script.
    input_script_reset();
    load(c.script);
    EXPECT_EQ(buttons_of_frames(int(c.frames.size())), c.frames) << c.script;
    EXPECT_FALSE(g_script_quit) << c.script;
  }
}

TEST_F(InputScriptTest, ParsedEntriesAndMessages) {
  struct Case {
    const char *script;
    const char *message;  // expected on standard error, "" for none
    size_t entries;
    uint32_t first_kind;
  };
  // For a press line the entry's kind is the button mask itself: an unknown button is reported and
  // dropped, leaving the others, so "p3:a" leaves a press of nothing. The "%s%n" cases show names
  // are printed as text, not as a format.
  const Case cases[] = {
      {"press a+q 2\n", "script: unknown button 'q'\n", 1, kA},
      {"press p3:a\n", "script: unknown button 'p3:a'\n", 1, 0},
      {"press a+%s%n\n", "script: unknown button '%s%n'\n", 1, kA},
      {"frob 1\n", "script: unknown command 'frob'\n", 0, 0},
      {"until16 1FFFF == 0\n", "script: bad until16 line: until16 1FFFF == 0\n", 0, 0},
      {"until 1F0 >= 5\n", "script: bad until line: until 1F0 >= 5\n", 0, 0},
      {"until 1F0 ==\n", "script: bad until line: until 1F0 ==\n", 0, 0},
      {"until 100000000 == 0\n", "script: bad until line", 0, 0},
      {"until FFFFFFFFFFFFFFFFFF == 0\n", "script: bad until line", 0, 0},
      {"until 1FFFF == 5\n", "script: loaded 1 entries from 'run.script'\n", 1, kScriptUntil},
      {"poke 1FFFF 0102\n", "", 0, 0},
      {"poke FFFFFFFF 00\n", "", 0, 0},
      {"pokefor FFFFFFFFFFFFFFFF 00 3\n", "", 0, 0},
      {"poke 100 012\n", "", 0, 0},
      {"poke 1FFFF 01\n", "script: loaded 1 entries", 1, kScriptPoke},
      {"loadstate 17\n", "", 1, kScriptLoadState | 1},
      {"loadstate\n", "", 1, kScriptLoadState},
      {"dump %s%s%n\n", "", 1, kScriptDump},
      {"dump ../x\n", "script: bad dump line: dump ../x\n", 0, 0},
      {"dump a/b\n", "script: bad dump line: dump a/b\n", 0, 0},
      {"dump a\\b\n", "script: bad dump line: dump a\\b\n", 0, 0},
      {"dump ..\n", "script: bad dump line: dump ..\n", 0, 0},
      {"dump .snap.\n", "", 1, kScriptDump},
      {"turbo on\n", "", 1, kScriptTurbo | 1},
      {"reset\nquit\n", "script: loaded 2 entries", 2, kScriptReset},
  };
  for (const Case &c : cases) {
    input_script_reset();
    const std::string err = load(c.script);
    EXPECT_NE(err.find(c.message), std::string::npos) << c.script << err;
    // Asserted, so the first entry is read only when the count is right.
    ASSERT_EQ(g_script_entries.size(), c.entries) << c.script;
    if (c.entries) {
      EXPECT_EQ(g_script_entries[0].kind, c.first_kind) << c.script;
    }
    // Unlike a malformed turbo line, none of these problems marks the script as failed.
    EXPECT_FALSE(g_script_failed) << c.script;
  }
}

// Lines are read whole however long, so a comment's tail never runs as a
// command; a line holding a NUL byte is reported and the lines after it run.
TEST_F(InputScriptTest, LongLinesAreWholeAndANulByteMakesABadLine) {
  const std::string hex(254, 'a');
  // The first line is 259 characters ("# ", 253 x's, "quit"). Read whole, "quit" stays inside the
  // comment. The second line's 254 hex digits make a poke of 127 bytes of 0xAA.
  std::string script = "# " + std::string(253, 'x') + "quit\npoke 100 " + hex + "\n";
  // The 17 bytes are "press b\n" (8) and "pre", NUL, "ss x\n" (9), so the NUL line is the script's
  // fourth.
  script += std::string("press b\npre\0ss x\n", 17) + "press a\n";
  const std::string err = load(script);
  EXPECT_NE(err.find("run.script:4: the line holds a NUL byte; it is skipped\n"), std::string::npos) << err;
  ASSERT_EQ(g_script_entries.size(), 3u) << err;
  EXPECT_EQ(g_script_entries[0].kind, kScriptPoke);
  EXPECT_EQ(g_script_entries[0].data, std::vector<uint8_t>(127, 0xAA));
  EXPECT_EQ(g_script_entries[1].kind, kB);
  EXPECT_EQ(g_script_entries[2].kind, kA);
  // Not quitting shows the tail of the long comment never ran.
  EXPECT_FALSE(g_script_quit);
}

// A script saved with a byte-order mark and CR-only line ends runs every line.
TEST_F(InputScriptTest, AByteOrderMarkAndCarriageReturnLinesRun) {
  for (const char *end : {"\r", "\r\n"}) {
    // Only "\r\n" has a second character.
    SCOPED_TRACE(end[1] ? "CR LF" : "CR");
    input_script_reset();
    // The UTF-8 byte-order mark leads the file. Four lines hold three presses and a comment.
    const std::string err =
        load(std::string("\xEF\xBB\xBFpress b") + end + "# note" + end + "press a" + end + "press x" + end);
    ASSERT_EQ(g_script_entries.size(), 3u) << err;
    EXPECT_EQ(g_script_entries[0].kind, kB);
    EXPECT_EQ(g_script_entries[1].kind, kA);
    EXPECT_EQ(g_script_entries[2].kind, kX);
  }
}

TEST_F(InputScriptTest, UntilAndPokeFieldsAndConnectedPlayers) {
  // Hex is read in either case ("A0b1"), and a pokefor of 0 frames is kept.
  load("until16 1F0 != 1234\nuntil 20 == ff 90\npokefor 100 A0b1 0\npress p2:start\n");
  ASSERT_EQ(g_script_entries.size(), 4u);
  const ScriptEntry &word = g_script_entries[0];
  // until16 reads two bytes at 0x1F0, with != stored as not_equal; an until without a timeout gets
  // kScriptDefaultTimeout.
  EXPECT_EQ(word.address, 0x1F0u);
  EXPECT_EQ(word.width, 2);
  EXPECT_EQ(word.not_equal, 1);
  EXPECT_EQ(word.value, 0x1234);
  EXPECT_EQ(word.timeout, kScriptDefaultTimeout);
  EXPECT_EQ(g_script_entries[1].timeout, 90);
  EXPECT_EQ(g_script_entries[2].data, (std::vector<uint8_t>{0xA0, 0xB1}));
  EXPECT_EQ(g_script_entries[2].frames, 1) << "N <= 0 means 1";
  EXPECT_EQ(g_script_controllers, 2u);
  // Only player 2 was named, so only its bit, 31, is set, though two controllers are counted.
  EXPECT_EQ(ScriptConnectedBits(), 1u << 31);

  // A fresh load, so the second script's players are counted from none: naming players 1 and 2
  // sets bits 30 and 31.
  input_script_reset();
  load("press p1:a+p2:b 3\n");
  EXPECT_EQ(ScriptConnectedBits(), (1u << 30) | (1u << 31));
}

// Two hex digits per byte, at least one byte, and every byte inside the 0x20000 bytes of work RAM.
// At 0x1FFFF one byte fits, but a second would fall at 0x20000. UINT64_MAX checks that the end is
// found without wrapping around.
TEST_F(InputScriptTest, HexBytesAreCheckedAgainstWorkRamInSixtyFourBits) {
  struct Case {
    uint64_t address;
    const char *hex;
    bool ok;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0x100, "0102", true, {0x01, 0x02}},    {0, "aBcD", true, {0xAB, 0xCD}},
      {0x1FFFF, "01", true, {0x01}},          {0x1FFFF, "0102", false, {}},
      {0x20000, "00", false, {}},             {0xFFFFFFFF, "00", false, {}},
      {UINT64_MAX, "00", false, {}},          {0, "", false, {}},
      {0, "123", false, {}},                  {0, "0g", false, {}},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ParseHexBytes(c.address, c.hex, &bytes), c.ok) << c.hex << " at " << c.address;
    EXPECT_EQ(bytes, c.bytes) << c.hex;
  }
}

TEST_F(InputScriptTest, ButtonMasks) {
  // The twelve names in this order are bits 0 to 11, so all of them give 0xFFF.
  EXPECT_EQ(ParseButtonMask("b+y+select+start+up+down+left+right+a+x+l+r"), 0xFFF);
  // Player 2's bits are player 1's moved up by 12: p2:b is bit 12, p2:r is 11 + 12 = 23, and up is
  // bit 4.
  EXPECT_EQ(ParseButtonMask("p2:b|p2:r,p1:up"), int((1u << 12) | (1u << 23) | (1u << 4)));
  EXPECT_EQ(ParseButtonMask("a+"), 0);
  EXPECT_EQ(ParseButtonMask(std::string(32, 'a').c_str()), 0) << "a part of 32 characters";
  const std::string err = capture([] { EXPECT_EQ(ParseButtonMask("A"), 0); }).err;
  EXPECT_EQ(err, "script: unknown button 'A'\n") << "names are lower case";
}

TEST_F(InputScriptTest, UntilWaitsThenTheChainActsInOneFrame) {
  load("until 1F0 == 5 3\nuntil16 1F2 == 1234\nquit\n");
  // Little-endian, like the machine: low byte 0x34 first, so the word at 0x1F2 is 0x1234 before
  // the script starts.
  g_ram[0x1F2] = 0x34;
  g_ram[0x1F3] = 0x12;
  std::string err = capture([] {
    // 0x1F0 still holds 0, so the first until keeps the script waiting and says nothing.
    EXPECT_FALSE(ScriptStep().end);
    EXPECT_FALSE(ScriptStep().end);
  }).err;
  EXPECT_EQ(err, "");
  g_ram[0x1F0] = 5;
  ScriptFrame frame{};
  // Once the first until holds, the chain goes on in this same step. The second until is already
  // true (0 frames), and quit ends the run.
  err = capture([&] { frame = ScriptStep(); }).err;
  EXPECT_TRUE(frame.end);
  EXPECT_NE(err.find(" until 001F0 ok after 2 frames\n"), std::string::npos) << err;
  EXPECT_NE(err.find(" until 001F2 ok after 0 frames\n"), std::string::npos) << err;
  EXPECT_NE(err.find(" quit\n"), std::string::npos) << err;
  EXPECT_STREQ(ScriptEndReason(), "script quit");
  // A quit ends the run with exit code 0.
  EXPECT_EQ(ScriptExitCode(), 0);
}

TEST_F(InputScriptTest, UntilTimesOutAfterItsFrames) {
  load("wait 1\nuntil 1F0 != 0 2\npress a\n");
  std::string err = capture([] {
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ScriptStep().end) << i;  // the wait, then waited 1 and 2
  }).err;
  EXPECT_EQ(err, "");
  ScriptFrame frame{};
  // The fourth step finds the until has waited its 2 frames. It times out, marks the script failed
  // and ends with 3, and the press after it never runs.
  err = capture([&] { frame = ScriptStep(); }).err;
  EXPECT_TRUE(frame.end);
  EXPECT_NE(err.find(" until 001F0 timed out after 2 frames\n"), std::string::npos) << err;
  EXPECT_TRUE(g_script_failed);
  EXPECT_STREQ(ScriptEndReason(), "script until timed out");
  EXPECT_EQ(ScriptExitCode(), 3);
}

TEST_F(InputScriptTest, MalformedTurboFailsBeforeAnyFrame) {
  const std::string err = load("wait 3\nturbo maybe\npress a\n");
  EXPECT_NE(err.find("script: expected 'turbo on' or 'turbo off': turbo maybe\n"), std::string::npos) << err;
  EXPECT_EQ(g_script_entries.size(), 1u) << "loading goes on";
  EXPECT_EQ(g_script_entries[0].wait, 3);
  // The very first step ends the run, before any of the wait's 3 frames.
  EXPECT_TRUE(ScriptStep().end);
  EXPECT_EQ(ScriptExitCode(), 3);
  EXPECT_STREQ(ScriptEndReason(), "script bad turbo line");
}

TEST_F(InputScriptTest, MissingFileIsReportedAndNothingRuns) {
  const std::string err = capture([] { LoadInputScript("absent.script"); }).err;
  EXPECT_EQ(err, "script: cannot open 'absent.script'\n");
  // With no entries, steps press nothing and never end, so the program runs on as if it had no
  // script.
  EXPECT_EQ(ScriptStep().buttons, 0u);
  EXPECT_FALSE(ScriptStep().end);
}

// A script is text of a bounded size from a file or a pipe; a pipe is read
// to its writer's end, even when the writer comes only after the program.
TEST_F(InputScriptTest, ScriptsUpToTheLimitLoadFromFilesAndPipesAndLongerOnesAreRefused) {
  const struct {
    const char *name;
    bool pipe;
    uint64_t size;
    bool loads;
  } cases[] = {
      {"a file of the limit", false, kScriptMaxBytes, true},
      {"a file a byte longer", false, kScriptMaxBytes + 1, false},
      {"a pipe of the limit", true, kScriptMaxBytes, true},
      {"a pipe a byte longer", true, kScriptMaxBytes + 1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    input_script_reset();
    // mkfifo fails on an existing name, so the previous case's file or FIFO goes first.
    fs::remove("run.script");
    // One press, then a comment filling the script up to its size.
    std::string text = "press a\n#";
    // "press a\n#" is 9 bytes. Padding with x's to one short of the size and adding the newline
    // makes exactly that size: a size of 20 gives 19 characters and the newline.
    text.resize(size_t(c.size) - 1, 'x');
    text += '\n';
    std::string err;
    if (c.pipe) {
      ASSERT_EQ(mkfifo("run.script", 0644), 0);
      // The writer is destroyed at the end of this block, after the load, and its join waits for
      // it there.
      FifoWriter writer("run.script", text);
      err = capture([] { LoadInputScript("run.script"); }).err;
    } else {
      host_test::write_file("run.script", text);
      err = capture([] { LoadInputScript("run.script"); }).err;
    }
    if (c.loads) {
      EXPECT_EQ(err, "script: loaded 1 entries from 'run.script'\n");
      ASSERT_EQ(g_script_entries.size(), 1u);
      EXPECT_EQ(g_script_entries[0].kind, kA);
    } else {
      EXPECT_EQ(err, "script: 'run.script' is longer than 4194304 bytes (4 MiB), the most a script may hold; it is "
                     "not loaded\n");
      EXPECT_TRUE(g_script_entries.empty());
    }
    // An over-long script is refused, not failed, so the run would go on without it.
    EXPECT_FALSE(g_script_failed);
  }
}

// Reading a device, a directory or a socket never ends well (the zero
// device reads without end): each is refused, as a missing file is.
TEST_F(InputScriptTest, ScriptsThatAreNeitherFileNorPipeAreRefusedInOneLine) {
  using special_files::Node;
  const struct {
    const char *name;
    const char *kind;
    std::optional<Node> node;  // none: a socket
  } cases[] = {
      {"a directory", "a directory", Node::kDirectory},
      {"a link to the null device", "a device", Node::kNullDevice},
      {"a socket", "a socket", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    input_script_reset();
    // The previous case may have left a directory, which a plain remove could not take.
    fs::remove_all("run.script");
    if (c.node) {
      ASSERT_TRUE(special_files::make(*c.node, "run.script", root_ / "nodes"));
    } else {
      // Binding a Unix socket to the name makes a socket file. Closing it leaves the file, with
      // nothing listening.
      const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(sock, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, "run.script");
      ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
      close(sock);
    }
    const std::string err = capture([] { LoadInputScript("run.script"); }).err;
    EXPECT_EQ(err, std::string("script: 'run.script' is ") + c.kind +
                       "; a script is read from a regular file or a pipe\n");
    EXPECT_TRUE(g_script_entries.empty());
    // A refused script leaves nothing to run, as a missing one does, so stepping never ends the
    // run.
    EXPECT_FALSE(ScriptStep().end);
    if (c.node) {
      // The refusal must happen without reading from or altering the node.
      EXPECT_TRUE(special_files::unchanged(*c.node, "run.script"));
    }
  }
}

TEST_F(InputScriptTest, PokesWriteForTheirFramesAndForcePokesHold) {
  load("pokefor 100 ab 2\nforcepoke 1FFFE 0102\nturbo on\n");
  // "pokefor 100 ab 2" writes 0xAB on frames 1 and 2 and moves on during frame 3.
  for (int frame = 1; frame <= 3; ++frame) {
    ScriptStep();
    EXPECT_EQ(g_ram[0x100], frame <= 2 ? 0xAB : 0) << frame;
    // Cleared each time, so the next frame shows whether the poke wrote again.
    g_ram[0x100] = 0;
  }
  EXPECT_TRUE(g_script_force_pokes.empty()) << "the pokefor's third frame moves on";
  const std::string err = capture([] {
    ScriptStep();  // the force-poke joins the list
    ScriptStep();  // it moves on, which ends the frame
    ScriptStep();  // turbo
  }).err;
  EXPECT_NE(err.find(" turbo on\n"), std::string::npos) << err;
  EXPECT_TRUE(g_turbo);
  ASSERT_EQ(g_script_force_pokes.size(), 1u);
  g_ram[0x1FFFE] = 9;
  g_ram[0x1FFFF] = 9;
  // The held bytes are written by this separate call, not by ScriptStep. It puts 01 02 back over
  // the 9s.
  ScriptApplyForcePokes();
  EXPECT_EQ(g_ram[0x1FFFE], 0x01);
  EXPECT_EQ(g_ram[0x1FFFF], 0x02);
}

}  // namespace
