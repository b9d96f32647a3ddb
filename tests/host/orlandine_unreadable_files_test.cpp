// The game's program end to end with files that are there but cannot be
// read: a file of mode 000, another user's, a link that leads nowhere, round
// in a loop or through a file. None
// is taken for a missing file: each is named in one line with the reason
// and left as it is. The program runs as its files' owner, without root's
// file-permission override.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/program_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kUnpacedConfig = "[General]\nDisableFrameDelay = 1\n";
constexpr const char *kContent = "kept bytes\n";

struct Unreadable {
  const char *name;
  const char *make;  // shell command making FILE unreadable, or
  const char *link;  // where a link in FILE's place leads (FILE: to itself)
  const char *why;   // as the line names it
  bool needs_root;   // another user's file can only be made by root
};
const Unreadable kUnreadable[] = {
    {"mode 000", "chmod 000 FILE", nullptr, "cannot be read (Permission denied)", false},
    {"another user's", "chown nobody FILE && chmod 600 FILE", nullptr, "cannot be read (Permission denied)", true},
    {"a link that leads nowhere", nullptr, "missing/file", "is a link that leads nowhere", false},
    {"a link to itself", nullptr, "FILE", "is a link that goes round in a loop", false},
    {"a link through a file", nullptr, "config.ini/FILE", "is a link through a file", false},
};

struct Role {
  const char *file;
  const char *config;  // after the unpaced settings
  const char *args;
  const char *line;  // DIR stands for the program's directory, WHY for the reason
};
const Role kRoles[] = {
    {"config.local.ini", "", "cart.sfc", "Warning: config.local.ini WHY: it is not read\n"},
    {"keybinds.ini", "", "cart.sfc",
     "[Keybinds] DIR/keybinds.ini WHY: it is left as it is, and the default keys are used\n"},
    {"inc.ini", "!include inc.ini\n", "cart.sfc", "Warning: Unable to read inc.ini: it WHY\n"},
    // Without an image named, rom.cfg would name it.
    {"rom.cfg", "", "",
     "[Launcher] DIR/rom.cfg WHY: it is left as it is, and the image it names is not used\n"},
    // With an image named, rom.cfg would be written.
    {"rom.cfg", "", "cart.sfc", "Warning: unable to write DIR/rom.cfg: it WHY\n"},
};

std::string replaced(std::string text, const std::string &mark, const std::string &by) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
  return text;
}

using program_test::count_of;

class OrlandineUnreadableFilesTest : public program_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (shell(as_files_owner() + "true") != 0) GTEST_SKIP() << "root's file-permission override cannot be dropped";
  }
  int run(const std::string &env, const std::string &args) const {
    return shell("timeout -s KILL 60 env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TARVIX_RUN_FRAMES=10 " + env +
                 " " + as_files_owner() + "./orlandine " + args + " >out.txt 2>err.txt");
  }
  // Whether the file is still what make left: the same bytes behind the
  // same mode, or the same link.
  bool unchanged(const Unreadable &how, const fs::path &path) const {
    if (how.link)
      return fs::is_symlink(fs::symlink_status(path)) &&
             fs::read_symlink(path) == replaced(how.link, "FILE", path.filename().string());
    return program_test::read_file(path) == kContent;
  }
};

// Each used to be taken for a missing file without a word: the default keys
// or settings were used silently, rom.cfg was written over, and a rom.cfg
// that could not be read left the start asking for an image with no reason.
TEST_F(OrlandineUnreadableFilesTest, EachIsNamedWithItsReasonAndLeft) {
  for (const Unreadable &how : kUnreadable) {
    if (how.needs_root && geteuid() != 0) continue;
    for (const Role &role : kRoles) {
      SCOPED_TRACE(std::string(role.file) + " " + role.args + " is " + how.name);
      for (const char *name : {"config.local.ini", "keybinds.ini", "inc.ini", "rom.cfg", "saves"})
        fs::remove_all(dir_ / name);
      write("config.ini", std::string(kUnpacedConfig) + role.config);
      write(role.file, kContent);
      const std::string make = how.link ? std::string("rm FILE && ln -s ") + how.link + " FILE" : how.make;
      ASSERT_EQ(shell(replaced(make, "FILE", role.file)), 0);

      run("", role.args);
      const std::string line = replaced(replaced(role.line, "DIR", dir_.string()), "WHY", how.why);
      EXPECT_EQ(count_of(out() + err(), line), 1u) << line << out() << err();
      EXPECT_TRUE(unchanged(how, dir_ / role.file));
    }
  }
}

// A slot's state behind a link that leads nowhere was taken for an empty
// slot: the script's load and the autosave said nothing. Now the load is
// refused in one line, and the autosave is left and not saved over it. An
// autosave of mode 000 was set aside as refused, where its own image no
// longer found it: it stays too.
TEST_F(OrlandineUnreadableFilesTest, AStateThatCannotBeReadIsRefusedAndLeft) {
  constexpr const char *kAutosaveConfig = "[General]\nDisableFrameDelay = 1\nAutosave = 1\n";
  const struct {
    bool link;  // else the state, of mode 000
    const char *config, *args;
    int code;
    const char *line;
  } cases[] = {
      {true, kUnpacedConfig, "--script load.txt cart.sfc", 0,
       "[savestate] saves/kelm0.sav is a link that leads nowhere: it is left as it is\n"},
      {true, kAutosaveConfig, "cart.sfc", 4,
       "[savestate] saves/kelm0.sav is a link that leads nowhere: it is left as it is, and this run's autosave is "
       "not saved\n"},
      {false, kAutosaveConfig, "cart.sfc", 4,
       "[savestate] saves/kelm0.sav cannot be read (Permission denied), and this run's autosave is not saved\n"},
  };
  write("load.txt", "wait 2\nloadstate 0\nwait 2\n");
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.args) + (c.link ? " behind a link" : " of mode 000"));
    fs::remove_all(dir_ / "saves");
    write("config.ini", c.config);
    std::string state;
    if (c.link) {
      fs::create_directories(dir_ / "saves");
      fs::create_symlink("missing/file", dir_ / "saves" / "kelm0.sav");
    } else {
      ASSERT_EQ(run("", c.args), 0) << out() << err();
      state = program_test::read_file(dir_ / "saves" / "kelm0.sav");
      fs::permissions(dir_ / "saves" / "kelm0.sav", fs::perms::none);
    }
    EXPECT_EQ(run("", c.args), c.code) << out() << err();
    EXPECT_EQ(count_of(out() + err(), c.line), 1u) << c.line << out() << err();
    if (c.link) {
      EXPECT_EQ(fs::read_symlink(dir_ / "saves" / "kelm0.sav"), "missing/file");
      continue;
    }
    EXPECT_FALSE(fs::exists(dir_ / "saves" / "kelm0.refused.sav"));
    fs::permissions(dir_ / "saves" / "kelm0.sav", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(program_test::read_file(dir_ / "saves" / "kelm0.sav") == state) << "the autosave was written over";
    EXPECT_EQ(run("", c.args), 0) << out() << err();
    EXPECT_NE(out().find("*** Loading slot 1: saves/kelm0.sav\n"), std::string::npos) << out();
  }
}

}  // namespace
