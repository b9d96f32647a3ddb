// Scripted runs of the game's program on the frame test cartridge, which
// counts its frames at $0310 and keeps every controller-1 bit it has read at
// $0326 (the $4219 bits in $0327: Start is $10).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/program_fixture.h"
#include "support/bitwise_crc32.h"
#include "support/special_files.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using program_test::lines_of;
using program_test::read_file;

constexpr const char *kUnpaced = "[General]\nDisableFrameDelay = 1\n";
constexpr size_t kFrames = 0x310;
constexpr int kFrameHeight = 224;

struct ProgramRun {
  int code;
  std::string err;
};

// A trace line without its frame number: the work-RAM CRC and the registers.
std::string machine_state(const std::string &trace_line) { return trace_line.substr(trace_line.find(',') + 1); }

class ScriptProgramTest : public program_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    write("config.ini", kUnpaced);
  }
  ProgramRun run_script(const std::string &script, const std::string &env = "") const {
    write("run.script", script);
    const int code = run_program("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + env, "--script run.script cart.sfc");
    return {code, err()};
  }
};

TEST_F(ScriptProgramTest, PressedStartIsSeenByTheCartridgeAndQuitEndsTheRun) {
  const ProgramRun r = run_script("press start 2\nuntil 327 == 10 60\nquit\n");
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char *line : {"script: loaded 3 entries from '", " until 00327 ok after ", " quit\n",
                           "] exit: script quit after 3 frames\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
}

TEST_F(ScriptProgramTest, FailedScriptsExitWithThree) {
  ProgramRun r = run_script("until 327 == 10 30\nquit\n");
  EXPECT_EQ(r.code, 3) << r.err;
  for (const char *line : {" until 00327 timed out after 30 frames\n", "] exit: script until timed out after 30 frames\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;

  r = run_script("press a\nturbo maybe\n");
  EXPECT_EQ(r.code, 3) << r.err;
  for (const char *line : {"script: expected 'turbo on' or 'turbo off': turbo maybe\n",
                           "] exit: script bad turbo line after 0 frames\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  EXPECT_EQ(r.err.find("first frame simulated"), std::string::npos) << r.err;
}

// After a reset the cartridge boots again: its frame counter starts over and
// moves, and its own checks pass once more.
TEST_F(ScriptProgramTest, ResetRebootsTheCartridge) {
  const ProgramRun r = run_script("wait 30\nreset\nuntil16 310 == 14 60\nuntil 30f == a5 60\nquit\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find(" until 00310 ok after "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" until 0030F ok after "), std::string::npos) << r.err;
}

TEST_F(ScriptProgramTest, DumpWritesTheMachineFiles) {
  fs::create_directories(dir_ / "dumps");
  const ProgramRun r = run_script("wait 5\ndump snap\nquit\n", "TARVIX_DUMP_DIR=dumps");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find(" dump snap ok\n"), std::string::npos) << r.err;
  const fs::path base = dir_ / "dumps";
  const struct {
    const char *suffix;
    uintmax_t size;
  } files[] = {{".fb.bmp", 54 + kFrameHeight * 768}, {".fb.bgrx", kFrameHeight * 1024}, {".wram.bin", 131072},
               {".vram.bin", 65536}, {".cgram.bin", 512}, {".oam.bin", 544}, {".sram.bin", 2048}};
  for (const auto &f : files) {
    const fs::path path = base / (std::string("snap") + f.suffix);
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(fs::file_size(path), f.size) << path;
  }
  const nlohmann::json regs = nlohmann::json::parse(read_file(base / "snap.regs.json"));
  EXPECT_EQ(regs.at("dma").size(), 8u);
  const nlohmann::json info = nlohmann::json::parse(read_file(base / "snap.info.json"));
  EXPECT_EQ(info.at("fb_height"), kFrameHeight);
  EXPECT_EQ(info.at("source"), "tarvix");
}

// A relative dump directory is taken from where the program was started,
// not from its own folder, and is created; a name cannot leave it.
TEST_F(ScriptProgramTest, DumpDirectoryIsResolvedFromTheStartingDirectory) {
  write("run.script", "wait 2\ndump ../escaped\ndump snap\nquit\n");
  ASSERT_EQ(shell("mkdir work && cd work && env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TARVIX_DUMP_DIR=dumps "
                  "../orlandine --script ../run.script ../cart.sfc >../out.txt 2>../err.txt"),
            0)
      << err();
  EXPECT_NE(err().find("script: bad dump line: dump ../escaped\n"), std::string::npos) << err();
  EXPECT_NE(err().find(" dump snap ok\n"), std::string::npos) << err();
  EXPECT_EQ(fs::file_size(dir_ / "work" / "dumps" / "snap.wram.bin"), 131072u);
  EXPECT_FALSE(fs::exists(dir_ / "dumps"));
  EXPECT_FALSE(fs::exists(dir_ / "work" / "escaped.wram.bin"));
}

// A dump that cannot be written fails the run at once, saying why.
TEST_F(ScriptProgramTest, FailedDumpExitsWithThree) {
  const ProgramRun r = run_script("wait 2\ndump snap\nwait 30\nquit\n", "TARVIX_DUMP_DIR=missing/deeper");
  EXPECT_EQ(r.code, 3) << r.err;
  for (const char *line : {" dump snap partial\n", "] exit: script dump failed after 2 frames\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
}

// The frame counter is held at 0 before and after every frame: the dump
// (taken before frame 23) shows it, and its work RAM is what the trace saw
// after frame 22.
TEST_F(ScriptProgramTest, ForcePokeHoldsItsBytesOnEveryFrame) {
  const ProgramRun r =
      run_script("forcepoke 310 0000\nwait 20\ndump held\nquit\n", "TARVIX_STATE_TRACE=trace.csv");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string wram = read_file(dir_ / "held.wram.bin");
  ASSERT_EQ(wram.size(), 131072u);
  EXPECT_EQ(wram[kFrames], 0);
  EXPECT_EQ(wram[kFrames + 1], 0);
  const std::vector<std::string> trace = lines_of(read_file(dir_ / "trace.csv"));
  ASSERT_EQ(trace.size(), 22u);
  const uint32_t crc = bitwise_crc32(reinterpret_cast<const uint8_t *>(wram.data()), wram.size());
  EXPECT_EQ(std::strtoul(machine_state(trace.back()).substr(0, 8).c_str(), nullptr, 16), crc) << trace.back();
}

// A state saved by one run (Autosave at its end, after 30 frames) and loaded
// by a script before frame 4 of another: from there on that run's trace is
// the uninterrupted run's from frame 31.
TEST_F(ScriptProgramTest, LoadStateContinuesFromAnotherRunsState) {
  write("config.ini", std::string(kUnpaced) + "Autosave = 1\n");
  ASSERT_EQ(run_program("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TARVIX_RUN_FRAMES=30", "cart.sfc"), 0) << err();
  write("config.ini", kUnpaced);
  ASSERT_EQ(run_program("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TARVIX_RUN_FRAMES=50 TARVIX_STATE_TRACE=whole.csv",
                        "cart.sfc"),
            0)
      << err();
  const ProgramRun r = run_script("wait 3\nloadstate 0\n", "TARVIX_RUN_FRAMES=20 TARVIX_STATE_TRACE=loaded.csv");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> whole = lines_of(read_file(dir_ / "whole.csv"));
  const std::vector<std::string> loaded = lines_of(read_file(dir_ / "loaded.csv"));
  ASSERT_EQ(whole.size(), 50u);
  ASSERT_EQ(loaded.size(), 20u);
  for (size_t frame = 1; frame <= 20; ++frame) {
    const size_t same_point = frame <= 3 ? frame : frame + 27;
    EXPECT_EQ(machine_state(loaded[frame - 1]), machine_state(whole[same_point - 1])) << "frame " << frame;
  }
}

// The program reads its script from a pipe in each form a shell gives one.
TEST_F(ScriptProgramTest, ScriptsFromPipesRun) {
  write("run.script", "press start 2\nuntil 327 == 10 60\nquit\n");
  const std::string program =
      "timeout -s KILL 60 env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./orlandine --script ";
  const struct {
    const char *name;
    std::string command;  // the program's output goes to out.txt and err.txt
  } cases[] = {
      {"a FIFO with a writer", "rm -f fifo.script && mkfifo fifo.script && "
                               "{ timeout 60 sh -c 'cat run.script >fifo.script' & } && " +
                                   program + "fifo.script cart.sfc"},
      {"a pipe on standard input", "cat run.script | " + program + "/dev/stdin cart.sfc"},
      {"a process substitution", "bash -c \"" + program + "<(cat run.script) cart.sfc\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Braced, so the closed standard input goes to the shell, not the program.
    EXPECT_EQ(shell("{ " + c.command + " >out.txt 2>err.txt; }"), 0) << err();
    for (const char *line :
         {"script: loaded 3 entries from '", " until 00327 ok after ", "] exit: script quit after 3 frames\n"})
      EXPECT_NE(err().find(line), std::string::npos) << line << "\n" << err();
  }
}

// The zero device read without end, and the end signals were not heeded
// meanwhile: it is refused before anything is read, and the run goes on.
TEST_F(ScriptProgramTest, ScriptOnTheZeroDeviceIsRefusedInTime) {
  ASSERT_TRUE(special_files::make(special_files::Node::kZeroDevice, dir_ / "zero.script", dir_ / "nodes"));
  const int code = shell("timeout -s KILL 30 env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TARVIX_RUN_FRAMES=30 "
                         "./orlandine --script zero.script cart.sfc >out.txt 2>err.txt");
  EXPECT_EQ(code, 0) << err();
  std::vector<std::string> script_lines;
  for (const std::string &line : lines_of(err()))
    if (line.rfind("script", 0) == 0) script_lines.push_back(line);
  ASSERT_EQ(script_lines.size(), 1u) << err();
  EXPECT_NE(script_lines[0].find("zero.script' is a device; a script is read from a regular file or a pipe"),
            std::string::npos)
      << script_lines[0];
  EXPECT_NE(err().find("] exit: RUN_FRAMES reached after 30 frames\n"), std::string::npos) << err();
  EXPECT_TRUE(special_files::unchanged(special_files::Node::kZeroDevice, dir_ / "zero.script"));
}

// Whether the process holds the file open.
bool holds_open(pid_t pid, const fs::path &file) {
  std::error_code error;
  for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    if (fs::read_symlink(fd.path(), error) == file) return true;
  return false;
}

// A pipe whose writer has not come, or writes nothing and never closes,
// kept the program from ending on SIGTERM or Ctrl+C (which the terminal
// sends to the whole process group). It ends as on either signal at any
// other time, before its first frame, with the script not loaded.
TEST_F(ScriptProgramTest, EndSignalsEndTheProgramWaitingOnAPipe) {
  const fs::path fifo = fs::canonical(dir_) / "fifo.script";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const struct {
    const char *name;
    int signal;
    bool to_group;
    bool silent_writer;  // one holds the pipe open and writes nothing
  } cases[] = {{"SIGTERM, no writer", SIGTERM, false, false}, {"Ctrl+C, a silent writer", SIGINT, true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int writer = c.silent_writer ? open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    ASSERT_EQ(writer >= 0, c.silent_writer);
    // Frames bound a run that went on after all.
    std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "TARVIX_RUN_FRAMES=600"};
    for (char **name = environ; *name; ++name) env.emplace_back(*name);
    std::vector<char *> envp;
    for (std::string &entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string exe = (dir_ / "orlandine").string(), cart = (dir_ / "cart.sfc").string();
    char *const argv[] = {const_cast<char *>(exe.c_str()), const_cast<char *>("--script"),
                          const_cast<char *>(fifo.c_str()), const_cast<char *>(cart.c_str()), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    constexpr int kCreated = O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, (dir_ / "out.txt").c_str(), kCreated, 0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, (dir_ / "err.txt").c_str(), kCreated, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A foreground job of its own, with the signals' default handling
    // whatever this process inherited.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t program = 0;
    const int spawned = posix_spawn(&program, argv[0], &files, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(spawned, 0);

    // Waiting: it opens a pipe without waiting for a writer, then waits on it.
    bool waiting = false;
    for (int i = 0; i < 3000 && !waiting; ++i) {  // 30 s
      waiting = holds_open(program, fifo);
      if (!waiting) usleep(10000);
    }
    int status = 0;
    pid_t ended = 0;
    if (waiting) {
      kill(c.to_group ? -program : program, c.signal);
      for (int i = 0; i < 1000 && ended == 0; ++i) {  // 10 s
        ended = waitpid(program, &status, WNOHANG);
        if (ended == 0) usleep(10000);
      }
    }
    if (ended == 0) {
      kill(program, SIGKILL);
      waitpid(program, &status, 0);
    }
    if (writer >= 0) close(writer);
    ASSERT_TRUE(waiting) << "the program never opened the pipe\n" << err();
    ASSERT_NE(ended, 0) << "the program did not end\n" << err();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << err();
    EXPECT_NE(err().find("script: '" + fifo.string() + "' was not read: the program was told to end\n"),
              std::string::npos)
        << err();
    EXPECT_NE(err().find("] exit: SDL_QUIT event after 0 frames\n"), std::string::npos) << err();
  }
}

}  // namespace
