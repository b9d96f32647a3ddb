// The game's program end to end with saves that cannot be what they should:
// paths that lead to no regular file, and saves at exit that cannot be
// written. Every run is bounded in time and in the bytes it may write, so
// a fault that waits on a FIFO or copies a device without end fails the
// test instead of hanging it or filling the disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "host/program_fixture.h"
#include "support/special_files.h"

namespace {

namespace fs = std::filesystem;
using special_files::NodeCase;

// A fast run: no pacing, so frames run back to back.
constexpr const char *kUnpacedConfig = "[General]\nDisableFrameDelay = 1\n";

struct ProgramRun {
  int code;
  std::string out, err;
};

using program_test::count_of;

class OrlandineSavesTest : public program_test::ProgramTest {
 protected:
  // How a run is cut off after a file step on save.srm's names, or has its
  // steps fail from one on, and the exit code of a run that stopped so.
  struct CutWay {
    const char *switch_name;
    int first_code;
  };
  static constexpr CutWay kCutWays[] = {
      {"TARVIX_TEST_CUT_AFTER", 137}, {"TARVIX_TEST_FAIL_STEPS_FROM", 4}, {"TARVIX_TEST_FAIL_RENAMES_FROM", 4}};
  // A run slowed past a second writes the battery save once more: more steps.
  static constexpr int kMostCutSteps = 30;
  // The environment of a run cut off as the step switch that follows says.
  static std::string cutter() {
    return std::string("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 ") +
           "LD_PRELOAD=" + TARVIX_FILE_STEP_CUT + " TARVIX_TEST_CUT_PATHS=save.srm TARVIX_RUN_FRAMES=5 ";
  }

  // prefix: a command the program runs under (as_files_owner).
  ProgramRun run(const std::string &env, const std::string &args, const std::string &prefix = "") const {
    const int code = shell("ulimit -f 65536; timeout -s KILL 60 env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                           env + " " + prefix + "./orlandine " + args + " >out.txt 2>err.txt");
    return {code, out(), err()};
  }
};

// A FIFO as save.srm stalled the start for ever, one as the autosave or the
// image until SIGTERM; save.srm linked to a device had a file renamed over
// the device, and to the zero device its backup copy never ended. Each is
// left as it is with one line naming it: the battery RAM goes beside
// save.srm, the autosave is not saved (exit code 4), and the image is
// refused like any other that is no cartridge, touching neither rom.cfg nor
// the saves.
TEST_F(OrlandineSavesTest, PathsThatAreNoRegularFileAreLeftAsTheyAre) {
  const std::string image = (dir_ / "image.sfc").string();
  const struct {
    const char *role;
    fs::path path;
    int code;
    const char *told;  // KIND stands for what the node is
  } roles[] = {
      {"battery save", dir_ / "saves" / "save.srm", 0,
       "[saves] saves/save.srm is KIND, not a regular file: it is kept as it is, and this run's battery RAM goes to "
       "saves/save.srm.2048\n"},
      {"autosave", dir_ / "saves" / "kelm0.sav", 4,
       "[savestate] saves/kelm0.sav is KIND, not a regular file: it is left as it is, and this run's autosave is not "
       "saved\n"},
      {"image", dir_ / "image.sfc", 1, "Error: unable to load rom: IMAGE is KIND\n"},
  };
  for (const NodeCase &node : {special_files::kFifoCase, special_files::kNullDeviceCase, special_files::kZeroDeviceCase}) {
    for (const auto &role : roles) {
      SCOPED_TRACE(std::string(role.role) + " is " + node.name);
      for (const char *name : {"saves", "nodes", "rom.cfg", "image.sfc"}) fs::remove_all(dir_ / name);
      write("config.ini", std::string(kUnpacedConfig) + "Autosave = 1\n");
      const bool is_image = role.path.filename() == "image.sfc";
      if (!is_image) fs::create_directories(dir_ / "saves");
      ASSERT_TRUE(special_files::make(node.node, role.path, dir_ / "nodes"));

      const ProgramRun r = run("TARVIX_RUN_FRAMES=30", is_image ? "image.sfc" : "cart.sfc");
      EXPECT_EQ(r.code, role.code) << r.out << r.err;
      std::string told = role.told;
      told.replace(told.find("KIND"), 4, node.kind);
      if (is_image) told.replace(told.find("IMAGE"), 5, image);
      EXPECT_EQ(count_of(r.out + r.err, told), 1u) << told << "\n" << r.out << r.err;
      EXPECT_TRUE(special_files::unchanged(node.node, role.path));
      if (is_image) {
        EXPECT_FALSE(fs::exists(dir_ / "rom.cfg"));
        EXPECT_FALSE(fs::exists(dir_ / "saves"));
      } else {
        EXPECT_EQ(fs::file_size(dir_ / "saves" / (role.code == 0 ? "save.srm.2048" : "save.srm")), 2048u);
      }
    }
  }
}

// A state given with --resume-state is deleted with its record once it has
// loaded; a record that was a FIFO or a device was removed as well. Such a
// record cannot be read: the state is refused, and both are left as they
// are, the record never opened.
TEST_F(OrlandineSavesTest, TheResumedStatesRecordThatIsNoRegularFileStays) {
  write("config.ini", std::string(kUnpacedConfig) + "Autosave = 1\n");
  ASSERT_EQ(run("TARVIX_RUN_FRAMES=30", "cart.sfc").code, 0) << err();
  write("config.ini", kUnpacedConfig);
  const fs::path state = dir_ / "resume.sav", record = dir_ / "resume.sav.cart";
  for (const NodeCase &node : {special_files::kFifoCase, special_files::kNullDeviceCase, special_files::kZeroDeviceCase}) {
    SCOPED_TRACE(node.name);
    fs::remove_all(dir_ / "nodes");
    fs::remove(record);
    fs::copy_file(dir_ / "saves" / "kelm0.sav", state, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(special_files::make(node.node, record, dir_ / "nodes"));
    special_files::FifoRelease guard(node.node, record);

    const ProgramRun r = run("TARVIX_RUN_FRAMES=5", "--resume-state resume.sav cart.sfc");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(count_of(r.out, "[savestate] state refused: " + state.string() +
                                  ".cart, which names its cartridge, cannot be read (it is " + node.kind +
                                  ", not a regular file); the machine was left as it was\n"),
              1u)
        << r.out;
    EXPECT_TRUE(fs::exists(state)) << "the state was removed";
    EXPECT_TRUE(special_files::unchanged(node.node, record));
    EXPECT_FALSE(guard.released()) << "the FIFO was opened";
  }
}

// What stood at save.srm.bak (a link leading nowhere, a FIFO) or at a
// temporary name of the battery write (a folder) stopped every battery
// write: nothing written, one line on standard error, exit code 4. It stays
// as it is, one line on standard output names it, and the battery save is
// written.
TEST_F(OrlandineSavesTest, WhatStandsInTheWayOfTheBatteryWriteStaysAndTheSaveIsWritten) {
  using special_files::Node;
  const struct {
    const char *at;
    Node node;
    const char *reason, *outcome;
  } cases[] = {
      {"save.srm.bak", Node::kDanglingLink, "it is a link that leads nowhere", "written without a backup"},
      {"save.srm.bak", Node::kFifo, "it is a FIFO, not a regular file", "written without a backup"},
      {"save.srm.tmp", Node::kDirectory, "it is a directory, not a regular file",
       "written through another temporary name"},
      {"save.srm.bak.tmp", Node::kDirectory, "it is a directory, not a regular file", "written without a backup"},
  };
  write("config.ini", kUnpacedConfig);
  const fs::path saves = dir_ / "saves", save = saves / "save.srm";
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.at) + ": " + c.reason);
    for (const fs::path &path : {saves, dir_ / "nodes"}) fs::remove_all(path);
    fs::create_directories(saves);
    write("saves/save.srm", std::string(2048, '\x5A'));
    const fs::path odd = saves / c.at;
    ASSERT_TRUE(special_files::make(c.node, odd, dir_ / "nodes"));
    special_files::FifoRelease guard(c.node, odd);

    const ProgramRun r = run("TARVIX_RUN_FRAMES=30", "cart.sfc");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::string told = std::string("[saves] saves/") + c.at + " is in the way (" + c.reason +
                             "): it is left as it is, and saves/save.srm is " + c.outcome + "\n";
    EXPECT_EQ(count_of(r.out, told), 1u) << told << r.out;
    EXPECT_EQ(count_of(r.out + r.err, "in the way"), 1u) << r.out << r.err;
    EXPECT_TRUE(special_files::unchanged(c.node, odd));
    EXPECT_FALSE(guard.released()) << "the FIFO was opened";
    // The cartridge writes each frame's word; a file number may come back
    // after two writes without a backup, so the bytes tell.
    const std::string written = program_test::read_file(save);
    EXPECT_EQ(written.size(), 2048u);
    EXPECT_NE(written, std::string(2048, '\x5A')) << "save.srm was not written";
  }
}

// A battery save this user may not read (mode 000, or another user's: one
// left by a run under sudo) was linked to save.srm.bak, where the next
// rotation dropped it; another user's, where hard links are protected,
// ended every run with "Unable to rotate" and exit code 4. It is set aside
// under a name no write replaces, and save.srm holds each session again.
TEST_F(OrlandineSavesTest, ABatterySaveThisUserMayNotReadIsKeptAsideAndWrittenAgain) {
  write("config.ini", kUnpacedConfig);
  const std::string as_owner = as_files_owner();
  if (shell(as_owner + "true") != 0) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
  const fs::path save = dir_ / "saves" / "save.srm", kept = dir_ / "saves" / "save.srm.unreadable";
  constexpr uid_t kAnotherUser = 65534;
  for (const bool another_users : {false, true}) {
    SCOPED_TRACE(another_users ? "another user's" : "mode 000");
    if (another_users && geteuid() != 0) continue;  // only root makes another user's file
    fs::remove_all(dir_ / "saves");
    fs::create_directories(dir_ / "saves");
    const std::string theirs(2048, another_users ? '\x5B' : '\x5A');
    write("saves/save.srm", theirs);
    fs::permissions(save, another_users ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
    if (another_users) {
      ASSERT_EQ(chown(save.c_str(), kAnotherUser, kAnotherUser), 0);
    }
    ASSERT_NE(shell(as_owner + "cat saves/save.srm >/dev/null 2>&1"), 0) << "the file reads here";

    const std::string told = "[saves] saves/save.srm cannot be read (Permission denied): its bytes are kept in "
                             "saves/save.srm.unreadable, and this run's battery RAM goes to saves/save.srm\n";
    for (int run_number = 1; run_number <= 3; ++run_number) {
      const ProgramRun r = run("TARVIX_RUN_FRAMES=30", "cart.sfc", as_owner);
      EXPECT_EQ(r.code, 0) << r.out << r.err;
      EXPECT_EQ(count_of(r.out, told), run_number == 1 ? 1u : 0u) << r.out;
      EXPECT_EQ(count_of(r.err, "Unable to") + count_of(r.err, "Error reading"), 0u) << r.err;
      EXPECT_EQ(fs::file_size(save), 2048u);
      EXPECT_EQ(fs::status(save).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
      ASSERT_EQ(shell(as_owner + "cat saves/save.srm >/dev/null"), 0) << "the session's save reads";
    }
    EXPECT_EQ(program_test::read_file(kept), theirs) << "kept through three runs";
    struct stat kept_info {};
    ASSERT_EQ(stat(kept.c_str(), &kept_info), 0);
    EXPECT_EQ(kept_info.st_uid, another_users ? kAnotherUser : geteuid());
  }
}

// Another user's save.srm in a shared (sticky) folder reads but cannot be
// replaced: every run ended with "Unable to publish" and exit code 4, and no
// session was kept. It is read, the session goes beside it, said once, and
// the next runs read that session.
TEST_F(OrlandineSavesTest, ABatterySaveThatCanBeReadButNotReplacedIsReadAndTheSessionKeptBesideIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes another user's file";
  write("config.ini", kUnpacedConfig);
  const std::string as_owner = as_files_owner();
  if (shell(as_owner + "true") != 0) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
  constexpr uid_t kAnotherUser = 65534;
  const fs::path saves = dir_ / "saves", save = saves / "save.srm", beside = saves / "save.srm.2048";
  fs::create_directories(saves);
  const std::string theirs(2048, '\x5C');
  write("saves/save.srm", theirs);
  ASSERT_EQ(chown(save.c_str(), kAnotherUser, kAnotherUser), 0);
  fs::permissions(saves, fs::perms::all | fs::perms::sticky_bit);
  ASSERT_EQ(chown(saves.c_str(), kAnotherUser, kAnotherUser), 0);
  ASSERT_NE(shell(as_owner + "mv saves/save.srm saves/moved 2>/dev/null"), 0) << "the file can be replaced here";

  for (int run_number = 1; run_number <= 3; ++run_number) {
    const ProgramRun r = run("TARVIX_RUN_FRAMES=30", "cart.sfc", as_owner);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(count_of(r.err, "Unable to"), 0u) << r.err;
    EXPECT_EQ(count_of(r.err, "saves/save.srm cannot be replaced (Operation not permitted)"), run_number == 1 ? 1u : 0u)
        << r.err;
    // The cartridge writes a frame's word at both ends; the rest is what was read.
    const std::string kept = program_test::read_file(beside);
    EXPECT_EQ(kept.size(), theirs.size());
    EXPECT_EQ(kept.substr(2, kept.size() - 4), theirs.substr(2, theirs.size() - 4))
        << "the battery RAM read from save.srm, kept beside it";
  }
  EXPECT_EQ(program_test::read_file(save), theirs);
  fs::permissions(saves, fs::perms::owner_all);
}

// Another user's newer save.srm in a shared (sticky) folder, beside the
// player's own older save.srm.2048 and, where taken, an older save under the
// cartridge's own name; each with a record naming this cartridge. The run
// said it left save.srm.2048 as it is, then wrote the session over it when
// save.srm could not be replaced.
class OlderSavesLeftTest : public OrlandineSavesTest {
 protected:
  static constexpr uid_t kAnotherUser = 65534;
  void SetUp() override {
    OrlandineSavesTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "only root makes another user's file";
    as_owner_ = as_files_owner();
    if (shell(as_owner_ + "true") != 0) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
    write("config.ini", kUnpacedConfig);
    // The cartridge's own name and its record: where a run goes when both
    // other names hold another cartridge's.
    fs::create_directories(saves_);
    for (const std::string name : {"saves/save.srm", "saves/save.srm.2048"}) {
      write(name, std::string(2048, '\x11'));
      write(name + ".cart", "title = OTHER\nmap mode = 20\nchecksum = 0001\n");
    }
    ASSERT_EQ(run("TARVIX_RUN_FRAMES=5", "cart.sfc").code, 0) << err();
    for (const auto &entry : fs::directory_iterator(saves_)) {
      const std::string name = entry.path().filename().string();
      if (name != "save.srm" && name != "save.srm.2048" && fs::exists(saves_ / (name + ".cart"))) own_ = name;
    }
    ASSERT_FALSE(own_.empty());
    record_ = program_test::read_file(saves_ / (own_ + ".cart"));
  }
  void TearDown() override {
    if (fs::exists(saves_)) fs::permissions(saves_, fs::perms::owner_all);
  }

  // Lays the saves out anew, the newest first.
  void lay_out(bool own_name_taken) {
    if (fs::exists(saves_)) fs::permissions(saves_, fs::perms::owner_all);
    fs::remove_all(saves_);
    fs::create_directories(saves_);
    holders_ = {{"save.srm", std::string(2048, '\x5C')}, {"save.srm.2048", std::string(2048, '\x5D')}};
    if (own_name_taken) holders_.emplace_back(own_, std::string(2048, '\x5E'));
    const auto now = fs::file_time_type::clock::now();
    const std::chrono::minutes ages[] = {std::chrono::minutes(1), std::chrono::minutes(120), std::chrono::minutes(60)};
    for (size_t i = 0; i < holders_.size(); ++i) {
      write("saves/" + holders_[i].first, holders_[i].second);
      write("saves/" + holders_[i].first + ".cart", record_);
      fs::last_write_time(saves_ / holders_[i].first, now - ages[i]);
    }
    for (const char *theirs : {"save.srm", "save.srm.cart"})
      ASSERT_EQ(chown((saves_ / theirs).c_str(), kAnotherUser, kAnotherUser), 0);
    fs::permissions(saves_, fs::perms::all | fs::perms::sticky_bit);
    ASSERT_EQ(chown(saves_.c_str(), kAnotherUser, kAnotherUser), 0);
  }
  void expect_holders_kept() const {
    for (const auto &[name, bytes] : holders_) EXPECT_EQ(program_test::read_file(saves_ / name), bytes) << name;
  }
  // The session under the cartridge's own name holds the battery RAM read
  // from save.srm (the cartridge writes a frame's word at both ends).
  void expect_session_from_save_srm() const {
    const std::string session = program_test::read_file(saves_ / own_);
    ASSERT_EQ(session.size(), 2048u);
    EXPECT_EQ(session.substr(2, 2044), holders_[0].second.substr(2, 2044));
  }

  const fs::path saves_ = dir_ / "saves";
  std::string as_owner_, own_, record_;
  std::vector<std::pair<std::string, std::string>> holders_;
};

// Over three runs save.srm.2048 keeps its bytes, and the session goes to the
// cartridge's own name, which the next run reads. With that name holding an
// older save of the player's too, nothing is written, every file stays as
// it was, and the run ends with exit code 4.
TEST_F(OlderSavesLeftTest, TheSessionGoesWhereNoSaveIsAndTheNextRunReadsIt) {
  for (const bool own_name_taken : {false, true}) {
    SCOPED_TRACE(own_name_taken ? "no name free" : "its own name free");
    lay_out(own_name_taken);
    for (int run_number = 1; run_number <= (own_name_taken ? 1 : 3); ++run_number) {
      SCOPED_TRACE("run " + std::to_string(run_number));
      const ProgramRun r = run("TARVIX_RUN_FRAMES=30", "cart.sfc", as_owner_);
      EXPECT_EQ(r.code, own_name_taken ? 4 : 0) << r.out << r.err;
      if (own_name_taken) {
        EXPECT_EQ(count_of(r.err, "is older and left as it is: each is kept as it is, and this run's battery RAM is "
                                  "not saved\n"),
                  1u)
            << r.err;
      } else {
        const std::string read_first = run_number == 1 ? "save.srm" : own_;
        EXPECT_EQ(count_of(r.out, "[saves] saves/" + read_first + " is the newest"), 1u) << r.out;
        expect_session_from_save_srm();
      }
      expect_holders_kept();
    }
  }
}

// Cut off after any file step of that run, or with its steps failing from
// any one on, the older saves keep their bytes, and the next run writes the
// session from save.srm's under the cartridge's own name.
TEST_F(OlderSavesLeftTest, TheOlderSavesKeepTheirBytesWhenTheDetourIsCutOrFails) {
  for (const CutWay &way : kCutWays) {
    bool went_through = false;
    int stopped = 0;
    for (int step = 1; step <= kMostCutSteps && !went_through; ++step) {
      SCOPED_TRACE(std::string(way.switch_name) + "=" + std::to_string(step));
      lay_out(false);
      const ProgramRun r = run(cutter() + way.switch_name + "=" + std::to_string(step), "cart.sfc", as_owner_);
      ASSERT_TRUE(r.code == 0 || r.code == way.first_code) << r.code << r.out << r.err;
      went_through = r.code == 0;
      stopped += r.code == way.first_code;
      expect_holders_kept();
      const ProgramRun next = run("TARVIX_RUN_FRAMES=30", "cart.sfc", as_owner_);
      EXPECT_EQ(next.code, 0) << next.out << next.err;
      expect_holders_kept();
      expect_session_from_save_srm();
    }
    EXPECT_TRUE(went_through) << "a run that no step stopped";
    EXPECT_GT(stopped, 0) << way.switch_name << " stopped no run";
  }
}

// Setting an unreadable battery save aside is one rename among the write's
// steps; the session of another user's save.srm that cannot be replaced goes
// beside it, with its record. Cut off after any step, or with every rename
// failing from any of them on, the save's bytes are still in a file under
// saves/, and the next run writes its session (exit code 0) from them.
TEST_F(OrlandineSavesTest, ABatterySaveThatCannotBeUsedKeepsItsBytesWhenItsDetourIsCutOrFails) {
  write("config.ini", kUnpacedConfig);
  const std::string as_owner = as_files_owner();
  if (shell(as_owner + "true") != 0) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
  constexpr uid_t kAnotherUser = 65534;
  const std::string theirs(2048, '\x5A');
  const fs::path saves = dir_ / "saves";
  const auto holds_theirs = [&] {
    for (const auto &entry : fs::directory_iterator(dir_ / "saves"))
      if (entry.is_regular_file() && program_test::read_file(entry.path()) == theirs) return true;
    return false;
  };
  for (const bool shared_folder : {false, true}) {
    if (shared_folder && geteuid() != 0) continue;  // only root makes another user's file
    for (const CutWay &way : kCutWays) {
      bool went_through = false;
      int stopped = 0;
      for (int step = 1; step <= kMostCutSteps && !went_through; ++step) {
        SCOPED_TRACE(std::string(shared_folder ? "another user's in a shared folder, " : "mode 000, ") +
                     way.switch_name + "=" + std::to_string(step));
        fs::remove_all(saves);
        fs::create_directories(saves);
        write("saves/save.srm", theirs);
        if (shared_folder) {
          ASSERT_EQ(chown((saves / "save.srm").c_str(), kAnotherUser, kAnotherUser), 0);
          fs::permissions(saves, fs::perms::all | fs::perms::sticky_bit);
          ASSERT_EQ(chown(saves.c_str(), kAnotherUser, kAnotherUser), 0);
        } else {
          fs::permissions(saves / "save.srm", fs::perms::none);
        }
        const ProgramRun r = run(cutter() + way.switch_name + "=" + std::to_string(step), "cart.sfc", as_owner);
        ASSERT_TRUE(r.code == 0 || r.code == way.first_code) << r.code << r.out << r.err;
        went_through = r.code == 0;
        stopped += r.code == way.first_code;
        EXPECT_TRUE(holds_theirs()) << r.out << r.err;
        const ProgramRun next = run("TARVIX_RUN_FRAMES=30", "cart.sfc", as_owner);
        EXPECT_EQ(next.code, 0) << next.out << next.err;
        EXPECT_EQ(count_of(next.err, "Unable to"), 0u) << next.err;
        EXPECT_TRUE(holds_theirs());
        if (shared_folder) {
          // The session the next run wrote came from their bytes (the
          // cartridge writes a frame's word at both ends).
          const std::string session = program_test::read_file(saves / "save.srm.2048");
          EXPECT_EQ(session.substr(2, 2044), theirs.substr(2, 2044)) << next.out << next.err;
        }
      }
      EXPECT_TRUE(went_through) << "a run that no step stopped";
      EXPECT_GT(stopped, 0) << way.switch_name << " stopped no run";
    }
  }
  fs::permissions(saves, fs::perms::owner_all);
}

// A slot the player may not read (mode 000) was "empty" to its load key, and
// a save into it kept mode 000: "saved", but it never loaded. Run as a user
// who cannot read it: the load is refused as unreadable in one line, the
// browser's save into the slot leaves a state its owner may read, and the
// same load then takes it.
TEST_F(OrlandineSavesTest, AnUnreadableSlotIsRefusedAndASaveIntoItLoads) {
  write("config.ini", kUnpacedConfig);
  const std::string saves_slot_1 = "TARVIX_OVERLAY_SELFTEST=10 TARVIX_OVERLAY_SELFTEST_SAVEONLY=1";
  ASSERT_EQ(run("TARVIX_RUN_FRAMES=20 " + saves_slot_1, "cart.sfc").code, 0) << err();
  const fs::path slot = dir_ / "saves" / "kelm0.sav";
  ASSERT_TRUE(fs::exists(slot));
  fs::permissions(slot, fs::perms::none);
  const std::string as_owner = as_files_owner();
  if (shell(as_owner + "true") != 0) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
  ASSERT_NE(shell(as_owner + "cat saves/kelm0.sav >/dev/null 2>&1"), 0) << "the file reads here";

  // Slot 1 is loaded before the browser saves it at frame 10, and after.
  write("run.script", "wait 3\nloadstate 0\nwait 30\nloadstate 0\nquit\n");
  const ProgramRun r = run(saves_slot_1, "--script run.script cart.sfc", as_owner);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::string refused = "[savestate] saves/kelm0.sav cannot be read (Permission denied)\n";
  const std::string loaded = "*** Loading slot 1: saves/kelm0.sav\n";
  EXPECT_EQ(count_of(r.out, refused), 1u) << r.out;
  EXPECT_EQ(count_of(r.out, loaded), 1u) << r.out;
  EXPECT_LT(r.out.find(refused), r.out.find(loaded)) << r.out;
  EXPECT_EQ(fs::status(slot).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A save at exit that could not be written (here saves/ is a file, which
// stops writes even for root) kept the data there but ended with 0, which a
// script takes as success. Now the exit code is 4, and each save says why
// it failed once, though the battery RAM is tried again every second.
TEST_F(OrlandineSavesTest, SavesThatCannotBeWrittenEndWithExitCode4) {
  write("config.ini", "[General]\nAutosave = 1\n");  // paced: the battery write is tried every second
  write("saves", "not a folder\n");
  const ProgramRun r = run("TARVIX_RUN_FRAMES=150", "cart.sfc");
  EXPECT_EQ(r.code, 4) << r.out << r.err;
  EXPECT_EQ(count_of(r.err, "Unable to write saves/save.srm: Not a directory\n"), 1u) << r.err;
  EXPECT_EQ(count_of(r.err, "Unable to write saves/save.srm.cart: Not a directory\n"), 1u) << r.err;
  EXPECT_EQ(count_of(r.err, "Unable to write"), 2u) << r.err;
  // The state's record is written first, and the state not without it.
  EXPECT_EQ(count_of(r.out, "Failed fopen for save: saves/kelm0.sav.cart: Not a directory\n"), 1u) << r.out;
  EXPECT_EQ(count_of(r.err, "] exit: not every save could be written (exit code 4)\n"), 1u) << r.err;
  EXPECT_EQ(program_test::read_file(dir_ / "saves"), "not a folder\n");

  // The same run with a folder to write to ends with 0.
  fs::remove(dir_ / "saves");
  EXPECT_EQ(run("TARVIX_RUN_FRAMES=30", "cart.sfc").code, 0) << err();
}

}  // namespace
