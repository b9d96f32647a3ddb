// The platform layer's file replacement, external programs and dialogs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "host/launcher_picker.h"
#include "platform/platform.h"
#include "host/sdl_message_box.h"
#include "host_fixture.h"
#include "support/files_owner.h"
#include "support/gone_process.h"
#include "support/special_files.h"

using namespace host_test;

namespace {

class PlatformFilesTest : public HostFilesTest {};

TEST_F(PlatformFilesTest, ReplacingKeepsModeAndLinksAndLeavesNoTemporaryFile) {
  write_file("settings.ini", "old");
  fs::permissions("settings.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(platform_write_file_replacing("settings.ini", "new text", 8));
  EXPECT_EQ(read_file("settings.ini"), "new text");
  EXPECT_EQ(fs::status("settings.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  fs::create_directories("dotfiles");
  write_file("dotfiles/real.ini", "old");
  fs::create_symlink("dotfiles/real.ini", "linked.ini");
  ASSERT_TRUE(platform_write_file_replacing("linked.ini", "via link", 8));
  EXPECT_TRUE(fs::is_symlink("linked.ini"));
  EXPECT_EQ(read_file("dotfiles/real.ini"), "via link");

  EXPECT_FALSE(platform_write_file_replacing("no/such/dir/file", "x", 1));
  for (const auto &entry : fs::recursive_directory_iterator(root_))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// A replacement keeps the old file's mode, but its owner may always read and
// write it: a state saved over one of mode 000 kept that mode, and could
// not be loaded.
TEST_F(PlatformFilesTest, ReplacingKeepsTheModeWithReadAndWriteForTheOwner) {
  using fs::perms;
  const struct {
    perms before, after;
  } cases[] = {
      {perms::owner_read | perms::owner_write | perms::group_read, perms::owner_read | perms::owner_write | perms::group_read},
      {perms::owner_read | perms::group_read | perms::others_read,
       perms::owner_read | perms::owner_write | perms::group_read | perms::others_read},
      {perms::owner_write | perms::group_read, perms::owner_read | perms::owner_write | perms::group_read},
      {perms::none, perms::owner_read | perms::owner_write},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.before));
    write_file("state.sav", "old");
    fs::permissions("state.sav", c.before);
    ASSERT_TRUE(platform_write_file_replacing("state.sav", "new", 3));
    EXPECT_EQ(fs::status("state.sav").permissions() & perms::all, c.after);
    EXPECT_EQ(read_file("state.sav"), "new");
  }
}

// What is no regular file is never opened for reading, copied or replaced:
// a FIFO would be waited on for ever, a device read without end, and a file
// renamed over a device (through a link) replaces the device.
TEST_F(PlatformFilesTest, NoRegularFileIsOpenedCopiedOrReplaced) {
  write_file("plain", "bytes");
  EXPECT_EQ(platform_file_kind("plain"), PlatformFileKind::kRegular);
  EXPECT_EQ(platform_file_kind("missing"), PlatformFileKind::kNone);
  std::FILE *file = platform_open_regular_file("plain");
  ASSERT_NE(file, nullptr);
  char bytes[8] = {};
  EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 5u);
  std::fclose(file);
  EXPECT_STREQ(bytes, "bytes");
  EXPECT_EQ(platform_open_regular_file("missing"), nullptr);
  EXPECT_EQ(platform_last_error(), ENOENT);

  const struct {
    special_files::NodeCase node;
    PlatformFileKind kind;
    bool copied_from;  // the zero device is never a copy's source here: a fault would fill the disk
  } cases[] = {{special_files::kFifoCase, PlatformFileKind::kFifo, true},
               {special_files::kDirectoryCase, PlatformFileKind::kDirectory, true},
               {special_files::kNullDeviceCase, PlatformFileKind::kDevice, true},
               {special_files::kZeroDeviceCase, PlatformFileKind::kDevice, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.node.name);
    const std::string path = "node" + std::to_string(int(c.node.node));
    ASSERT_TRUE(special_files::make(c.node.node, path, "nodes"));
    special_files::FifoRelease guard(c.node.node, path);
    EXPECT_EQ(platform_file_kind(path.c_str()), c.kind);
    EXPECT_EQ(platform_open_regular_file(path.c_str()), nullptr);
    EXPECT_FALSE(platform_write_file_replacing(path.c_str(), "x", 1));
    if (c.copied_from) {
      EXPECT_FALSE(platform_backup_file(path.c_str(), "copy"));
    }
    EXPECT_FALSE(platform_backup_file("plain", path.c_str()));
    EXPECT_TRUE(special_files::unchanged(c.node.node, path));
    EXPECT_FALSE(fs::exists("copy"));
    EXPECT_FALSE(guard.released()) << "the FIFO was opened";
  }
  // Nor does a copy take the place of a link that leads nowhere.
  ASSERT_TRUE(special_files::make(special_files::Node::kDanglingLink, "dangling", "nodes"));
  EXPECT_FALSE(platform_backup_file("plain", "dangling"));
  EXPECT_TRUE(special_files::unchanged(special_files::Node::kDanglingLink, "dangling"));
  ASSERT_TRUE(platform_backup_file("plain", "copy"));
  EXPECT_EQ(read_file("copy"), "bytes");
  EXPECT_EQ(read_file("plain"), "bytes");
  for (const auto &entry : fs::directory_iterator(root_))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// A backup is a link to the file, which needs no read access: a file its
// owner may not read is backed up too (its copy used to need reading it).
// What stops one says where: the backup's name, its temporary name (only a
// leftover file there is taken over) or the file itself.
TEST_F(PlatformFilesTest, ABackupNeedsNoReadAccessAndSaysWhatStoppedIt) {
  AsFilesOwner owner;
  if (!owner.modes_hold()) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
  enum Setup { kUnreadable, kLeftover, kUnreadableLeftover, kFolderAtTemporary, kFolderAtBackup };
  const struct {
    Setup setup;
    bool made;
    PlatformBackupFault fault;
  } cases[] = {
      {kUnreadable, true, PlatformBackupFault::kNone},
      {kLeftover, true, PlatformBackupFault::kNone},
      {kUnreadableLeftover, false, PlatformBackupFault::kTemporaryName},
      {kFolderAtTemporary, false, PlatformBackupFault::kTemporaryName},
      {kFolderAtBackup, false, PlatformBackupFault::kBackupName},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.setup));
    for (const char *name : {"save", "save.bak", "save.bak.tmp"}) fs::remove_all(name);
    write_file("save", "player's");
    if (c.setup == kUnreadable) fs::permissions("save", fs::perms::none);
    if (c.setup == kLeftover || c.setup == kUnreadableLeftover) write_file("save.bak.tmp", "cut off");
    if (c.setup == kUnreadableLeftover) fs::permissions("save.bak.tmp", fs::perms::none);
    if (c.setup == kFolderAtTemporary) fs::create_directory("save.bak.tmp");
    if (c.setup == kFolderAtBackup) fs::create_directory("save.bak");
    PlatformBackupFault fault = PlatformBackupFault::kCopy;
    EXPECT_EQ(platform_backup_file("save", "save.bak", &fault), c.made);
    EXPECT_EQ(fault, c.fault);
    const bool stays = c.setup == kUnreadableLeftover || c.setup == kFolderAtTemporary;
    EXPECT_EQ(fs::exists(fs::symlink_status("save.bak.tmp")), stays) << "only a leftover is taken over";
    if (c.made) {
      EXPECT_TRUE(fs::equivalent("save", "save.bak"));
      EXPECT_EQ(fs::status("save.bak").permissions() & fs::perms::all, fs::status("save").permissions() & fs::perms::all);
    }
  }
  EXPECT_FALSE(platform_backup_file("missing", "copy", nullptr));
}

// The file a write through a link replaces is where the link leads, made
// there when it is not yet, as long as its folder is there.
TEST_F(PlatformFilesTest, LinkTargetsAndWhyALinkGivesNone) {
  fs::create_directories("real");
  write_file("real/file", "x");
  fs::create_symlink("real/file", "to_file");
  fs::create_symlink("real/new", "to_new");
  fs::create_symlink("to_new", "to_link_to_new");
  fs::create_symlink("gone/new", "to_missing_folder");
  fs::create_symlink("real/file/new", "through_file");
  fs::create_symlink("loop_b", "loop_a");
  fs::create_symlink("loop_a", "loop_b");
  const std::string real = fs::canonical("real").string();
  const struct {
    const char *path;
    std::string target;  // empty: none
    PlatformLinkFault fault;
  } cases[] = {
      {"not/a/link", "not/a/link", PlatformLinkFault::kNone},
      {"to_file", real + "/file", PlatformLinkFault::kNone},
      {"to_new", real + "/new", PlatformLinkFault::kNone},
      {"to_link_to_new", real + "/new", PlatformLinkFault::kNone},
      {"to_missing_folder", "", PlatformLinkFault::kMissingFolder},
      {"through_file", "", PlatformLinkFault::kThroughFile},
      {"loop_a", "", PlatformLinkFault::kLoop},
  };
  for (const auto &c : cases) {
    char target[512] = "";
    PlatformLinkFault fault = PlatformLinkFault::kOther;
    EXPECT_EQ(platform_link_target(c.path, target, sizeof target, &fault), !c.target.empty()) << c.path;
    if (!c.target.empty()) {
      EXPECT_EQ(target, c.target) << c.path;
    }
    EXPECT_EQ(fault, c.fault) << c.path;
  }
  ASSERT_TRUE(platform_write_file_replacing("to_link_to_new", "made", 4));
  EXPECT_EQ(read_file("real/new"), "made");
  EXPECT_TRUE(fs::is_symlink("to_link_to_new"));
  EXPECT_TRUE(fs::is_symlink("to_new"));
}

// Arguments reach the program exactly as given: no shell sees them.
// A save killed mid-write left its temporary for good: only those of a gone
// process, made for a file the filter accepts, are removed.
TEST_F(PlatformFilesTest, StaleTemporariesOfGoneProcessesAreRemoved) {
  const long gone = gone_process_id();
  ASSERT_GT(gone, 0);
  const std::string dead = std::to_string(gone), live = std::to_string(long(getppid())),
                    self = std::to_string(platform_process_id());
  fs::create_directories("saves/a.sav.tmp" + dead + "_9");  // not a file
  const std::vector<std::string> removed = {"a.sav.tmp" + dead + "_1", "b.sav.tmp" + dead + "_22"};
  const std::vector<std::string> kept = {"a.sav.tmp" + live + "_1", "a.sav.tmp" + self + "_1", "c.sav.tmp" + dead + "_1",
                                         "a.sav.tmp" + dead, "a.sav.tmp" + dead + "_", "a.sav.tmp" + dead + "_1x",
                                         "a.sav.tmpx_1", ".tmp" + dead + "_1", "a.sav"};
  for (const auto &names : {removed, kept})
    for (const std::string &name : names) write_file("saves/" + name, "x");
  const auto ours = [](void *, const char *name) { return std::string(name) == "a.sav" || std::string(name) == "b.sav"; };
  EXPECT_EQ(platform_remove_stale_temporaries("saves", ours, nullptr), 2);
  for (const std::string &name : removed) EXPECT_FALSE(fs::exists("saves/" + name)) << name;
  for (const std::string &name : kept) EXPECT_TRUE(fs::exists("saves/" + name)) << name;
  EXPECT_TRUE(fs::is_directory("saves/a.sav.tmp" + dead + "_9"));
  EXPECT_EQ(platform_remove_stale_temporaries("no_such_dir", ours, nullptr), 0);

  // One file's: beside it and beside the file its link leads to (made yet or not).
  fs::create_directories("elsewhere");
  fs::create_symlink("../elsewhere/real.sav", "saves/linked.sav");
  const std::vector<std::string> linked_removed = {"saves/linked.sav.tmp" + dead + "_3",
                                                   "elsewhere/real.sav.tmp" + dead + "_4"};
  const std::vector<std::string> linked_kept = {"elsewhere/other.sav.tmp" + dead + "_5",
                                                "elsewhere/real.sav.tmp" + live + "_6"};
  for (const auto &names : {linked_removed, linked_kept})
    for (const std::string &name : names) write_file(name, "x");
  EXPECT_EQ(platform_remove_stale_temporaries_of("saves/linked.sav"), 2);
  for (const std::string &name : linked_removed) EXPECT_FALSE(fs::exists(name)) << name;
  for (const std::string &name : linked_kept) EXPECT_TRUE(fs::exists(name)) << name;
}

TEST_F(PlatformFilesTest, ProgramsGetTheirArgumentsVerbatim) {
  char out[256];
  const char *const argv[] = {"printf", "%s|", "a b", "$(touch pwned)", "'q';", nullptr};
  ASSERT_TRUE(platform_run_capture(argv, out, sizeof out));
  EXPECT_STREQ(out, "a b|$(touch pwned)|'q';|");
  EXPECT_FALSE(fs::exists("pwned"));

  const char *const failing[] = {"false", nullptr};
  EXPECT_FALSE(platform_run_capture(failing, out, sizeof out));
  const char *const missing[] = {"tarvix-no-such-program", nullptr};
  EXPECT_FALSE(platform_run_capture(missing, out, sizeof out));
  char tiny[4];
  EXPECT_FALSE(platform_run_capture(argv, tiny, sizeof tiny));
}

TEST_F(PlatformFilesTest, HeadlessRunsShowNoDialogs) {
  const struct {
    const char *display, *wayland, *driver;
    bool possible;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"", "", nullptr, false},
      {":0", nullptr, "dummy", false},
      {nullptr, "wayland-0", "OFFSCREEN", false},
      {":0", nullptr, nullptr, true},
      {nullptr, "wayland-0", "x11", true},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(std::string(test.display ? test.display : "-") + " " + (test.driver ? test.driver : "-"));
    ScopedEnv env;
    env.set("DISPLAY", test.display);
    env.set("WAYLAND_DISPLAY", test.wayland);
    env.set("SDL_VIDEODRIVER", test.driver);
    env.set("SDL_VIDEO_DRIVER", nullptr);
    env.set("CI", nullptr);
    EXPECT_EQ(platform_dialogs_possible(), test.possible);
  }
  {
    // In CI with standard input not a terminal nobody could answer a dialog.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    ScopedEnv env;
    env.set("DISPLAY", ":0");
    env.set("SDL_VIDEODRIVER", nullptr);
    env.set("SDL_VIDEO_DRIVER", nullptr);
    env.set("CI", "true");
    EXPECT_FALSE(platform_dialogs_possible());
  }
  // The fixture's run is headless: the message box returns at once.
  EXPECT_FALSE(sdl_show_simple_message_box(kSdlMessageBoxWarning, "Wrong ROM", "text"));
  char out[kHostPathSize] = "stale";
  EXPECT_FALSE(tarvix_pick_rom_file(out, sizeof out));
  EXPECT_STREQ(out, "");
}

// The chooser is zenity, else kdialog, each started with an argument array;
// a non-zero exit is a cancel.
class FileChooserTest : public HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    use_stand_in_dialogs(env_, root_);
  }
  void install(const char *name, const std::string &answer, int status) { install_stand_in(root_, name, answer, status); }
};

TEST_F(FileChooserTest, ZenityFirstThenKdialog) {
  install("kdialog", "/roms/from kdialog.sfc", 0);
  install("zenity", "/roms/My Game (USA).sfc", 0);
  char out[kHostPathSize];
  ASSERT_TRUE(tarvix_pick_rom_file(out, sizeof out));
  EXPECT_STREQ(out, "/roms/My Game (USA).sfc");
  EXPECT_EQ(read_file(root_ / "args.txt"),
            "--file-selection\n--title=Select SNES ROM\n--file-filter=SNES ROMs (*.sfc;*.smc) | *.sfc *.smc\n"
            "--file-filter=All Files (*.*) | *\n");

  fs::remove(root_ / "tools" / "zenity");
  ASSERT_TRUE(tarvix_pick_rom_file(out, sizeof out));
  EXPECT_STREQ(out, "/roms/from kdialog.sfc");
  EXPECT_EQ(read_file(root_ / "args.txt"),
            "--title\nSelect SNES ROM\n--getopenfilename\n.\n*.sfc *.smc|SNES ROMs (*.sfc;*.smc)\n*|All Files (*.*)\n");
}

TEST_F(FileChooserTest, CancelAndMissingChooserChooseNothing) {
  install("zenity", "", 1);
  char out[kHostPathSize];
  EXPECT_FALSE(tarvix_pick_rom_file(out, sizeof out));
  EXPECT_STREQ(out, "");
  fs::remove(root_ / "tools" / "zenity");
  EXPECT_FALSE(tarvix_pick_rom_file(out, sizeof out));
}

// A fatal error's box is open (a stand-in zenity that waits for good) when
// the program is told to end: by SIGTERM, or by Ctrl+C, which the terminal
// sends to the program's whole process group. The program ends at once with
// the fatal exit code, after the terminal's error line, and the box is gone.
TEST_F(FileChooserTest, SignalWhileTheErrorBoxIsOpenEndsTheProgramAndTheBox) {
  write_file(root_ / "tools" / "zenity",
             "#!/bin/sh\nprintf '%s\\n' \"$@\" > box_args.txt\necho $$ > box_pid.txt\nexec /bin/sleep 60\n");
  fs::permissions(root_ / "tools" / "zenity", fs::perms::owner_all);
  const struct {
    const char *name;
    int signal;
    bool to_group;
  } cases[] = {{"SIGTERM", SIGTERM, false}, {"Ctrl+C", SIGINT, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("box_pid.txt");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // a foreground job of its own
    posix_spawnattr_setpgroup(&attributes, 0);
    char *const argv[] = {const_cast<char *>(TARVIX_HOST_CRASH_DRIVER), const_cast<char *>("die"), nullptr};
    pid_t driver = 0;
    ASSERT_EQ(posix_spawn(&driver, argv[0], &files, &attributes, argv, environ), 0);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);

    long box = 0;
    for (int i = 0; i < 1000 && box == 0; ++i) {
      if (fs::exists("box_pid.txt")) box = std::atol(read_file("box_pid.txt").c_str());
      if (box == 0) usleep(10000);
    }
    ASSERT_GT(box, 0) << read_file("err.txt");
    EXPECT_EQ(kill(pid_t(box), 0), 0) << "the box is open";
    ASSERT_EQ(kill(c.to_group ? -driver : driver, c.signal), 0);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 300 && ended == 0; ++i) {  // 3 s
      ended = waitpid(driver, &status, WNOHANG);
      if (ended == 0) usleep(10000);
    }
    if (ended == 0) {
      kill(driver, SIGKILL);
      waitpid(driver, &status, 0);
      kill(pid_t(box), SIGKILL);
      FAIL() << "the program did not end";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(kill(pid_t(box), 0), -1) << "the box is still open";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_NE(read_file("err.txt").find("Error: driver fatal: \"quoted\" \\ path\n"), std::string::npos)
        << read_file("err.txt");
    EXPECT_NE(read_file("box_args.txt").find("--error\n--no-markup\n"), std::string::npos) << read_file("box_args.txt");
    EXPECT_NE(read_file("box_args.txt").find("\n--text=driver fatal: \"quoted\" \\ path\n"), std::string::npos)
        << read_file("box_args.txt");
  }
}

// Without zenity or kdialog the box is SDL's own, on a real X display, shown
// from a child process that forks once more: SIGTERM ends the program and
// every process of the box (a process that ended but is not yet reaped by
// the system, as a container's first process may never do, counts as gone).
TEST_F(FileChooserTest, SignalWhileSdlsErrorBoxIsOpenEndsTheProgramAndTheBox) {
  env_.set("PATH", "/usr/bin:/bin");
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb)";
  env_.set("DISPLAY", nullptr);
  write_file("box.sh", std::string("env PATH=/nonexistent '") + TARVIX_HOST_CRASH_DRIVER +
                           "' die >out.txt 2>err.txt </dev/null &\n"
                           "pid=$!\n"
                           "children() { cat /proc/$1/task/*/children 2>/dev/null; }\n"
                           "for i in $(seq 200); do box=$(children $pid); [ -n \"$box\" ] && break; sleep 0.05; done\n"
                           "sleep 1\n"
                           "inner=\"$box $(for b in $box; do children $b; done)\"\n"
                           "echo $inner > box_pids.txt\n"
                           "kill -TERM $pid\n"
                           "wait $pid\n"
                           "echo $? > rc.txt\n"
                           "sleep 0.2\n"
                           "for b in $inner; do s=$(cut -d' ' -f3 /proc/$b/stat 2>/dev/null); [ -n \"$s\" ] && [ $s != Z ] && echo $b $s; done "
                           ">left.txt\nexit 0\n");
  ASSERT_EQ(std::system("timeout 60 xvfb-run -a sh box.sh"), 0);
  EXPECT_NE(read_file("box_pids.txt"), "\n") << "no box was shown";
  EXPECT_EQ(read_file("rc.txt"), "1\n");
  EXPECT_EQ(read_file("left.txt"), "") << "of " << read_file("box_pids.txt");
  EXPECT_NE(read_file("err.txt").find("Error: driver fatal:"), std::string::npos) << read_file("err.txt");
}

}  // namespace
