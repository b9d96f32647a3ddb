// Battery saves and save slots: the root rules, slot paths, the write that
// keeps a backup and leaves no temporary file, the reader's fallback, legacy
// migration, whose cartridge a battery file is, links, temporaries left by
// cut-off writes and the slot commands' progress line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "runtime/cart_identity_file.h"
#include "runtime/common_rtl_sram.h"
#include "support/files_owner.h"
#include "support/gone_process.h"
#include "support/osd_fit.h"
#include "support/output_capture.h"
#include "support/special_files.h"
#include "support/unreadable_files.h"
#include "tests/runtime/savestate_fixture.h"

namespace {

namespace fs = std::filesystem;

class SramTest : public SaveDirFixture {
 protected:
  static void fill_battery(uint8_t value) { std::memset(g_sram, value, size_t(g_sram_size)); }

  // Starts a run of the inserted cartridge: what it reads as its battery RAM.
  static uint8_t start_reading(std::string *err = nullptr) {
    fill_battery(0);
    ::testing::internal::CaptureStderr();
    RtlReadSram();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    if (err) *err = printed;
    return g_sram[0];
  }
  static std::string battery(char value) { return std::string(size_t(kBatteryRam), value); }
  // What a start of the run shows on screen; its lines on standard output
  // are not looked at.
  static std::string notice_at_start() {
    ::testing::internal::CaptureStdout();
    start_reading();
    ::testing::internal::GetCapturedStdout();
    return RtlTakeSramNotice();
  }
  // Three sessions of the run, $55 to $57: how many were written, with each
  // one's screen notice after a "|".
  static int write_three_sessions(std::string *notices) {
    int written = 0;
    for (uint8_t value : {0x55, 0x56, 0x57}) {
      fill_battery(value);
      written += RtlWriteSram();
      *notices += RtlTakeSramNotice() + "|";
    }
    return written;
  }
  // A run that starts and writes three sessions: what it read at start, how
  // many sessions it wrote, and what it printed and showed.
  struct ThreeSessions {
    uint8_t started_from;
    int written;
    std::string out, err, notices;
  };
  static ThreeSessions start_and_write_three_sessions() {
    ThreeSessions run;
    ::testing::internal::CaptureStdout();
    run.started_from = start_reading(&run.err);
    run.notices = RtlTakeSramNotice() + "|";
    ::testing::internal::CaptureStderr();
    run.written = write_three_sessions(&run.notices);
    run.err += ::testing::internal::GetCapturedStderr();
    run.out = ::testing::internal::GetCapturedStdout();
    return run;
  }
};

TEST_F(SramTest, SaveRootRules) {
  const struct {
    const char *dir;
    const char *root;
  } cases[] = {{"dir//", "dir"}, {"/", "/"}, {"a\\/", "a"}, {"x", "x"}, {nullptr, "saves"}, {"", "saves"}};
  for (const auto &c : cases) {
    RtlSetSaveRoot(c.dir);
    EXPECT_STREQ(RtlSaveRoot(), c.root) << (c.dir ? c.dir : "(null)");
  }
  RtlSetSaveRoot("kept");
  ::testing::internal::CaptureStderr();
  RtlSetSaveRoot(std::string(96, 'd').c_str());  // refused rather than cut
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
  EXPECT_STREQ(RtlSaveRoot(), "kept");
  RtlSetSaveRoot((std::string(95, 'd') + "/").c_str());
  EXPECT_EQ(std::string(RtlSaveRoot()), std::string(95, 'd'));
}

TEST_F(SramTest, SlotPathsFollowTheTitlesPrefix) {
  RtlGameInfo title{};
  g_rtl_game_info = &title;
  const struct {
    const char *prefix;
    const char *title;
    const char *quick_root;
    int slot;
    const char *path;
  } cases[] = {
      {"pre", "game", nullptr, 3, "saves/pre3.sav"},
      {"pre", "game", nullptr, 12, "saves/prequick.sav"},
      {"pre", "game", "q", 12, "q/prequick.sav"},
      {"pre", "game", "q", 11, "saves/pre11.sav"},
      {nullptr, "game", nullptr, 0, "saves/game_save0.sav"},
      {nullptr, "game", nullptr, 12, "saves/game_quick.sav"},
      {nullptr, nullptr, nullptr, 5, "saves/save5.sav"},
      {nullptr, nullptr, nullptr, 12, "saves/quick.sav"},
  };
  for (const auto &c : cases) {
    title.save_prefix = c.prefix;
    title.title = c.title;
    RtlSetQuickSaveRoot(c.quick_root);
    char path[128];
    EXPECT_TRUE(RtlSaveSlotPath(c.slot, path, sizeof path));
    EXPECT_STREQ(path, c.path);
  }
  g_rtl_game_info = nullptr;
  char path[128];
  EXPECT_TRUE(RtlSaveSlotPath(12, path, sizeof path));
  EXPECT_STREQ(path, "saves/quick.sav");
  RtlSetSaveRoot(std::string(95, 'r').c_str());
  title.save_prefix = "a-long-prefix-for-a-long-root";
  g_rtl_game_info = &title;
  EXPECT_FALSE(RtlSaveSlotPath(3, path, sizeof path));  // refused, not cut
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(RtlSaveLoad(1, 3));
}

TEST_F(SramTest, TwoWritesKeepTheFirstAsBackupAndLeaveNoTemporaryFile) {
  fill_battery(0x11);
  ASSERT_TRUE(RtlWriteSram());
  fill_battery(0x22);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(read("saves/save.srm"), std::string(size_t(g_sram_size), '\x22'));
  EXPECT_EQ(read("saves/save.srm.bak"), std::string(size_t(g_sram_size), '\x11'));
  EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));

  fill_battery(0);
  RtlReadSram();
  EXPECT_EQ(g_sram[0], 0x22);
}

// The autosave writes every second while the battery RAM differs: a write
// that fails (here past a file size limit below the battery's size, as on
// a full disk) says why once, naming the battery save the player knows
// rather than its temporary, and says when it is written again.
TEST_F(SramTest, AFailedWriteKeepsTheSaveInPlaceAndIsToldOnce) {
  fill_battery(0x11);
  ASSERT_TRUE(RtlWriteSram());
  fill_battery(0x22);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit low{4096, limit.rlim_max};
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &low);
  ::testing::internal::CaptureStderr();
  for (int second = 0; second < 3; ++second) EXPECT_FALSE(RtlWriteSram());
  const std::string told = ::testing::internal::GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(told, "Unable to write saves/save.srm: File too large\n");
  EXPECT_EQ(read("saves/save.srm"), std::string(size_t(g_sram_size), '\x11'));
  EXPECT_EQ(std::distance(fs::directory_iterator("saves"), fs::directory_iterator()), 1) << "a temporary stayed";

  ::testing::internal::CaptureStderr();
  for (int second = 0; second < 2; ++second) EXPECT_TRUE(RtlWriteSram());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[saves] saves/save.srm is written again\n");
  EXPECT_EQ(read("saves/save.srm"), std::string(size_t(g_sram_size), '\x22'));
}

TEST_F(SramTest, ReaderFallsBackToTheBackupAndLeavesRamAloneWithoutAFile) {
  fill_battery(0x5A);
  RtlReadSram();  // nothing saved yet
  EXPECT_EQ(g_sram[g_sram_size - 1], 0x5A);

  fill_battery(0x11);
  ASSERT_TRUE(RtlWriteSram());
  fill_battery(0x22);
  ASSERT_TRUE(RtlWriteSram());
  write("saves/save.srm", "short");
  fill_battery(0);
  ::testing::internal::CaptureStderr();
  RtlReadSram();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[saves] battery save taken from saves/save.srm.bak\n"), std::string::npos) << err;
  EXPECT_EQ(g_sram[0], 0x11);
  EXPECT_EQ(g_sram[g_sram_size - 1], 0x11);

  // The file of this run's size, cut short: why it was not read, on screen too.
  write("saves/save.srm.8192", "cut short");
  rtl_sram_reset();
  RtlTakeSramNotice();
  std::string told;
  EXPECT_EQ(start_reading(&told), 0x11);
  EXPECT_NE(told.find("Error reading saves/save.srm.8192: it holds 9 of 8192 bytes\n"), std::string::npos) << told;
  EXPECT_EQ(RtlTakeSramNotice(), "Battery save not read: save.srm.8192");
}

// A save of another size (another image's, or one cut short) is never
// overwritten or rotated into the backup: this run's battery RAM goes to a
// file of its own, which the next start of the same image reads back.
TEST_F(SramTest, SaveOfAnotherSizeIsKeptAndThisRunWritesBesideIt) {
  fs::create_directory("saves");
  const std::string players_save(2048, '\x42'), players_backup(2048, '\x41');
  write("saves/save.srm", players_save);
  write("saves/save.srm.bak", players_backup);
  ASSERT_EQ(g_sram_size, 0x2000);
  fill_battery(0x33);
  StderrCapture captured;
  RtlReadSram();
  EXPECT_EQ(g_sram[0], 0x33) << "nothing of another size is read";
  fill_battery(0x44);
  ASSERT_TRUE(RtlWriteSram());
  fill_battery(0x55);
  ASSERT_TRUE(RtlWriteSram());
  const std::string err = captured.take();
  EXPECT_EQ(err,
            "[saves] saves/save.srm holds 2048 bytes, not this cartridge's 8192 bytes of battery RAM: it is kept as it "
            "is, and this run's battery RAM goes to saves/save.srm.8192\n");
  EXPECT_EQ(read("saves/save.srm"), players_save);
  EXPECT_EQ(read("saves/save.srm.bak"), players_backup);
  EXPECT_EQ(read("saves/save.srm.8192"), std::string(8192, '\x55'));
  EXPECT_EQ(read("saves/save.srm.8192.bak"), std::string(8192, '\x44'));

  fill_battery(0);
  RtlReadSram();
  EXPECT_EQ(g_sram[8191], 0x55) << "the next start of this image reads its own file";
}

// A player's save.srm from before cartridges were told apart loads as it
// always did and is claimed; another image of the same battery size used to
// overwrite it and now writes beside it, as one of another size does.
TEST_F(SramTest, EachCartridgeKeepsItsOwnBatteryFileBesideThePlayers) {
  fs::create_directory("saves");
  write("saves/save.srm", battery('\x11'));
  write("saves/save.srm.bak", battery('\x10'));
  insert("ORLANDINE", 0x31, 0xBEEF);
  EXPECT_EQ(start_reading(), 0x11);
  EXPECT_EQ(read("saves/save.srm.cart"),
            "# The cartridge whose battery RAM is saved in the file of this name without .cart\ntitle = ORLANDINE\n"
            "map mode = 31\nchecksum = BEEF\n");

  // Another image, same size: it neither reads nor touches the player's save.
  rtl_sram_reset();
  insert("ORLANDINE", 0x31, 0x1234);
  std::string err;
  EXPECT_EQ(start_reading(&err), 0) << "no other cartridge's battery RAM is read, nor its backup";
  EXPECT_EQ(err,
            "[saves] saves/save.srm holds the battery RAM of another cartridge, \"ORLANDINE\": it is kept as it is, and "
            "this run's battery RAM goes to saves/save.srm.8192\n");
  fill_battery(0x22);
  ASSERT_TRUE(RtlWriteSram());
  fill_battery(0x23);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(read("saves/save.srm"), battery('\x11'));
  EXPECT_EQ(read("saves/save.srm.bak"), battery('\x10'));
  EXPECT_EQ(read("saves/save.srm.8192"), battery('\x23'));
  EXPECT_NE(read("saves/save.srm.8192.cart").find("\nchecksum = 1234\n"), std::string::npos);

  // A third, when both names are taken, gets a name from its own identity.
  rtl_sram_reset();
  insert("Moon & Sun", 0x20, 0x0042);
  EXPECT_EQ(start_reading(), 0);
  fill_battery(0x33);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(read("saves/save.srm.Moon_Sun-20-0042"), battery('\x33'));
  EXPECT_NE(read("saves/save.srm.Moon_Sun-20-0042.cart").find("\ntitle = Moon & Sun\n"), std::string::npos);

  // Each start finds its own again.
  const struct {
    const char *title;
    uint8_t map_mode;
    uint16_t checksum;
    uint8_t battery;
  } runs[] = {{"ORLANDINE", 0x31, 0xBEEF, 0x11}, {"ORLANDINE", 0x31, 0x1234, 0x23}, {"Moon & Sun", 0x20, 0x0042, 0x33}};
  for (const auto &run : runs) {
    rtl_sram_reset();
    insert(run.title, run.map_mode, run.checksum);
    EXPECT_EQ(start_reading(), run.battery) << run.checksum;
  }

  // With the player's save gone, a cartridge's own file still comes first.
  for (const char *name : {"saves/save.srm", "saves/save.srm.cart", "saves/save.srm.bak"}) fs::remove(name);
  rtl_sram_reset();
  insert("ORLANDINE", 0x31, 0x1234);
  std::string quiet;
  EXPECT_EQ(start_reading(&quiet), 0x23);
  EXPECT_EQ(quiet, "");
  fill_battery(0x24);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_FALSE(fs::exists("saves/save.srm"));
  EXPECT_EQ(read("saves/save.srm.8192"), battery('\x24'));
}

// What the identity file says decides, however an editor saved it; another
// cartridge's is kept.
TEST_F(SramTest, IdentityFilesAreReadLikeAnyTextAndAnotherCartridgesIsKept) {
  fs::create_directory("saves");
  insert("ORLANDINE", 0x31, 0xBEEF);
  const struct {
    const char *name;
    std::string identity;
    bool ours;
  } cases[] = {
      {"mark and CR LF, any case", "\xEF\xBB\xBFTitle =  ORLANDINE \r\nmap mode=31\r\nChecksum = beef\r\n", true},
      {"CR only", "title = ORLANDINE\rmap mode = 31\rchecksum = BEEF", true},
      {"another map mode", "title = ORLANDINE\nmap mode = 21\nchecksum = BEEF\n", false},
      {"another title", "title = ORLANDINF\nmap mode = 31\nchecksum = BEEF\n", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    write("saves/save.srm", battery('\x44'));
    write("saves/save.srm.cart", c.identity);
    std::string err;
    EXPECT_EQ(start_reading(&err), c.ours ? 0x44 : 0);
    if (c.ours) continue;
    fill_battery(0x55);
    ASSERT_TRUE(RtlWriteSram());
    EXPECT_EQ(read("saves/save.srm"), battery('\x44'));
    EXPECT_EQ(read("saves/save.srm.cart"), c.identity);
    EXPECT_EQ(read("saves/save.srm.8192"), battery('\x55'));
    EXPECT_NE(err.find("another cartridge"), std::string::npos) << err;
  }
}

// An identity file that names no cartridge counts as missing: the player's
// save.srm of this battery size loads and is claimed, with one line, and the
// run's battery RAM goes back to it. It is read once, and only its head: a
// huge one no longer stalls the start and every write, or ends the start.
TEST_F(SramTest, ADamagedIdentityCountsAsMissing) {
  insert("ORLANDINE", 0x31, 0xBEEF);
  const std::string claimed =
      "# The cartridge whose battery RAM is saved in the file of this name without .cart\ntitle = ORLANDINE\n"
      "map mode = 31\nchecksum = BEEF\n";
  const struct {
    const char *name;
    std::string identity;  // written as it stands, or one of the special cases below
    const char *damage;
  } cases[] = {
      {"garbage", "\x13\x37 no key here\n\xFF\xFE=\n", "it names no title, map mode and checksum"},
      {"empty", "", "it names no title, map mode and checksum"},
      {"no checksum", "title = ORLANDINE\nmap mode = 31\n", "it names no title, map mode and checksum"},
      {"a checksum that is no number", "title = ORLANDINE\nmap mode = 31\nchecksum = BEEFY\n",
       "it names no title, map mode and checksum"},
      {"a NUL in a line", std::string("title = ORLANDINE\nmap mode = 31\nchecksum = BE") + '\0' + "EF\n",
       "it holds a NUL byte"},
      {"64 GiB", "sparse", "it is longer than 4096 bytes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    write("saves/save.srm", battery('\x44'));
    if (c.identity == "sparse") {
      write("saves/save.srm.cart", "title = ORLANDINE\nmap mode = 31\nchecksum = BEEF\n");
      fs::resize_file("saves/save.srm.cart", uint64_t{64} << 30);
    } else {
      write("saves/save.srm.cart", c.identity);
    }
    StderrCapture captured;
    fill_battery(0);
    RtlReadSram();
    EXPECT_EQ(g_sram[0], 0x44);
    for (uint8_t value : {0x55, 0x56}) {
      fill_battery(value);
      ASSERT_TRUE(RtlWriteSram());
    }
    const std::string err = captured.take();
    const std::string told = std::string("[saves] saves/save.srm.cart is damaged (") + c.damage +
                             "): saves/save.srm is taken as this cartridge's battery save and claimed\n";
    EXPECT_EQ(err, told);
    ASSERT_LT(fs::file_size("saves/save.srm.cart"), 4096u) << "not rewritten";
    EXPECT_EQ(read("saves/save.srm.cart"), claimed);
    EXPECT_EQ(read("saves/save.srm"), battery('\x56'));
    EXPECT_EQ(read("saves/save.srm.bak"), battery('\x55'));
    EXPECT_FALSE(fs::exists("saves/save.srm.8192"));
  }
}

// A battery file, its identity or its backup that is no regular file is
// never opened, copied or replaced (a FIFO as save.srm stalled the start for
// ever; a link to a device had a file renamed over the device): one line
// names it, and the battery RAM goes where it can (without a backup when
// the backup's name is taken).
TEST_F(SramTest, FilesThatAreNoRegularFileAreLeftAsTheyAre) {
  insert("ORLANDINE", 0x31, 0xBEEF);
  const struct {
    const char *name;
    uint8_t read;           // what the start reads as the battery RAM
    bool written;           // the writes succeed
    const char *written_to; // where they go
    std::string told;       // KIND stands for what the node is
  } roles[] = {
      {"save.srm", 0, true, "saves/save.srm.8192",
       "[saves] saves/save.srm is KIND, not a regular file: it is kept as it is, and this run's battery RAM goes to "
       "saves/save.srm.8192\n"},
      {"save.srm.cart", 0, true, "saves/save.srm.8192",
       "[saves] saves/save.srm is not known to be this cartridge's, as saves/save.srm.cart cannot be read (it is "
       "KIND, not a regular file): it is kept as it is, and this run's battery RAM goes to saves/save.srm.8192\n"},
      {"save.srm.bak", 0x44, true, "saves/save.srm",
       "[saves] saves/save.srm.bak is in the way (it is KIND, not a regular file): it is left as it is, and "
       "saves/save.srm is written without a backup\n"},
  };
  for (const special_files::NodeCase &node :
       {special_files::kFifoCase, special_files::kDirectoryCase, special_files::kNullDeviceCase}) {
    for (const auto &role : roles) {
      SCOPED_TRACE(std::string(role.name) + " is " + node.name);
      start_over();
      fs::remove_all("nodes");
      if (std::string(role.name) != "save.srm") write("saves/save.srm", battery('\x44'));
      const fs::path path = fs::path("saves") / role.name;
      ASSERT_TRUE(special_files::make(node.node, path, "nodes"));
      special_files::FifoRelease guard(node.node, path);
      std::string err;
      EXPECT_EQ(start_reading(&err), role.read);
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      for (uint8_t value : {0x55, 0x56}) {
        fill_battery(value);
        EXPECT_EQ(RtlWriteSram(), role.written);
      }
      err += ::testing::internal::GetCapturedStderr();
      const std::string out = ::testing::internal::GetCapturedStdout();
      std::string told = role.told;
      told.replace(told.find("KIND"), 4, node.kind);
      // A backup that cannot be made is no failure of the save: it is told on standard output.
      EXPECT_EQ(told.rfind("[saves] saves/save.srm.bak ", 0) == 0 ? out : err, told);
      EXPECT_EQ(out + err, told);
      EXPECT_TRUE(special_files::unchanged(node.node, path));
      EXPECT_EQ(read(role.written_to), battery(role.written ? '\x56' : '\x44'));
      EXPECT_FALSE(guard.released()) << "the FIFO was opened";
    }
  }
}

// A battery save whose identity cannot be read was taken as this
// cartridge's and claimed: another image ran on its battery RAM and wrote
// its own name over the identity. Whose it is is not known: every image
// passes it over in one line naming the identity and why, and its battery
// RAM goes beside it; once the identity can be read again, its own
// cartridge finds the battery save as it was.
TEST_F(SramTest, ABatterySaveWhoseIdentityCannotBeReadIsKeptForItsOwnCartridge) {
  const std::string identity = "title = ORLANDINE\nmap mode = 31\nchecksum = BEEF\n";
  for (const unreadable_files::UnreadableCase &c : unreadable_files::kCases) {
    SCOPED_TRACE(c.name);
    AsFilesOwner modes;
    if (!unreadable_files::tried(c, modes)) continue;
    start_over();
    fs::remove_all("nodes");
    write("saves/save.srm", battery('\x44'));
    write("saves/save.srm.cart", identity);
    ASSERT_TRUE(unreadable_files::make(c, "saves/save.srm.cart", "nodes"));
    std::optional<special_files::FifoRelease> guard;
    if (c.node) guard.emplace(*c.node, "saves/save.srm.cart");
    for (const char *running : {"MOON", "ORLANDINE"}) {
      SCOPED_TRACE(running);
      rtl_sram_reset();
      insert(running, 0x31, 0xBEEF);
      std::string err;
      EXPECT_EQ(start_reading(&err), 0);
      EXPECT_EQ(err, std::string("[saves] saves/save.srm is not known to be this cartridge's, as "
                                 "saves/save.srm.cart cannot be read (") +
                         c.why + "): it is kept as it is, and this run's battery RAM goes to saves/save.srm.8192\n");
      fill_battery(0x55);
      ASSERT_TRUE(RtlWriteSram());
      EXPECT_EQ(read("saves/save.srm"), battery('\x44'));
      EXPECT_EQ(read("saves/save.srm.8192"), battery('\x55'));
      fs::remove("saves/save.srm.8192");
      fs::remove("saves/save.srm.8192.cart");
    }
    EXPECT_FALSE(guard && guard->released()) << "the FIFO was opened";
    EXPECT_TRUE(unreadable_files::unchanged_then_restored(c, "saves/save.srm.cart", identity));
    rtl_sram_reset();
    EXPECT_EQ(start_reading(), 0x44) << "its own cartridge's battery save";
  }
}

// The same header with another battery size (an altered image, or a save
// cut short) keeps the rule of sizes: save.srm is left as it is.
TEST_F(SramTest, ASaveOfThisCartridgeButAnotherSizeIsNotTouched) {
  fs::create_directory("saves");
  write("saves/save.srm", std::string(2048, '\x42'));
  write("saves/save.srm.cart", "title = ORLANDINE\nmap mode = 31\nchecksum = BEEF\n");
  insert("ORLANDINE", 0x31, 0xBEEF);
  std::string err;
  EXPECT_EQ(start_reading(&err), 0);
  EXPECT_NE(err.find("saves/save.srm holds 2048 bytes"), std::string::npos) << err;
  fill_battery(0x24);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(read("saves/save.srm"), std::string(2048, '\x42'));
  EXPECT_EQ(read("saves/save.srm.8192"), battery('\x24'));
}

// save.srm gone but its identity there: the name stays the other cartridge's,
// and neither its backup nor a legacy file of this title fills it.
TEST_F(SramTest, AnotherCartridgesNameIsKeptWhenOnlyItsIdentityAndBackupRemain) {
  RtlGameInfo title{};
  title.title = "orl";
  g_rtl_game_info = &title;
  fs::create_directory("saves");
  write("saves/save.srm.cart", "title = OTHER\nmap mode = 20\nchecksum = 0001\n");
  write("saves/save.srm.bak", battery('\x66'));
  write("saves/orl.srm", battery('\x77'));
  insert("ORLANDINE", 0x31, 0xBEEF);
  EXPECT_EQ(start_reading(), 0);
  EXPECT_FALSE(fs::exists("saves/save.srm"));
  fill_battery(0x12);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_FALSE(fs::exists("saves/save.srm"));
  EXPECT_EQ(read("saves/save.srm.bak"), battery('\x66'));
  EXPECT_EQ(read("saves/save.srm.8192"), battery('\x12'));
}

// A save.srm that is a link stays one: the writes go to the file it leads to
// (made there when it is not yet, in a folder that is there), and the backup
// beside the link holds the previous content.
TEST_F(SramTest, ALinkedBatterySaveKeepsItsLink) {
  const struct {
    const char *name, *link;  // an empty link: the absolute path
    bool file_there;
  } cases[] = {
      {"to a file", "", true},
      {"to a file not made yet", "", false},
      {"relative, to a file not made yet", "../elsewhere/orl.srm", false},
      {"through another link, to a file not made yet", "../hop.srm", false},
  };
  insert("ORLANDINE", 0x31, 0xBEEF);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    rtl_sram_reset();
    for (const char *path : {"saves", "elsewhere", "hop.srm"}) fs::remove_all(path);
    fs::create_directory("saves");
    fs::create_directory("elsewhere");
    if (c.file_there) write("elsewhere/orl.srm", battery('\x01'));
    fs::create_symlink("elsewhere/orl.srm", "hop.srm");
    fs::create_symlink(*c.link ? fs::path(c.link) : fs::absolute("elsewhere/orl.srm"), "saves/save.srm");
    const fs::path link_text = fs::read_symlink("saves/save.srm");
    std::string err;
    EXPECT_EQ(start_reading(&err), c.file_there ? 0x01 : 0);
    StderrCapture captured;
    fill_battery(0x02);
    ASSERT_TRUE(RtlWriteSram());
    fill_battery(0x03);
    ASSERT_TRUE(RtlWriteSram());
    EXPECT_EQ(err + captured.take(), "");
    EXPECT_EQ(fs::read_symlink("saves/save.srm"), link_text);
    EXPECT_EQ(read("elsewhere/orl.srm"), battery('\x03'));
    EXPECT_FALSE(fs::is_symlink("saves/save.srm.bak"));
    EXPECT_EQ(read("saves/save.srm.bak"), battery('\x02'));
    EXPECT_FALSE(fs::exists("elsewhere/orl.srm.tmp"));
    EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));
    EXPECT_EQ(start_reading(), 0x03);
  }
}

// A link that goes round in a loop or into a missing folder is left as it
// is, and said once: the battery RAM is written every second.
TEST_F(SramTest, ALinkThatLeadsToNoFileIsToldOnceOrPassedOver) {
  const struct {
    const char *name, *link, *told;
    bool passed_over;
  } cases[] = {
      {"a loop", "loop.srm",
       "[saves] saves/save.srm is a link that goes round in a loop: it is kept as it is, and this run's battery RAM "
       "goes to saves/save.srm.8192\n",
       true},
      {"a file on the way", "the.srm/orl.srm",
       "[saves] saves/save.srm is a link through a file: it is kept as it is, and this run's battery RAM goes to "
       "saves/save.srm.8192\n",
       true},
      {"a missing folder", "missing-dir/orl.srm",
       "Unable to write saves/save.srm: the folder its link leads into is missing\n", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    fs::create_symlink("save.srm", "saves/loop.srm");
    write("saves/the.srm", "a file");
    fs::create_symlink(c.link, "saves/save.srm");
    ::testing::internal::CaptureStderr();
    fill_battery(0x71);
    RtlReadSram();
    for (int second = 0; second < 3; ++second) EXPECT_EQ(RtlWriteSram(), c.passed_over);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.told);
    EXPECT_EQ(fs::read_symlink("saves/save.srm"), c.link);
    if (c.passed_over) {
      EXPECT_EQ(read("saves/save.srm.8192"), battery('\x71'));
    }
  }
}

// A battery file replaced by a write keeps its permission bits, through a
// link too, as the state slots' files do; its owner may always read and
// write it, so a file the owner could not read is not written again as one.
TEST_F(SramTest, AReplacedBatteryFileKeepsItsModeAndStaysItsOwners) {
  fs::create_directory("saves");
  fs::create_directory("elsewhere");
  write("saves/save.srm", battery('\x01'));
  write("elsewhere/orl.srm", battery('\x01'));
  fs::create_symlink(fs::absolute("elsewhere/orl.srm"), "saves/save.srm.8192");
  using fs::perms;
  constexpr perms kOwnerOnly = perms::owner_read | perms::owner_write;
  constexpr perms kReadOnly = perms::owner_read | perms::group_read | perms::others_read;
  const struct {
    const char *written, *file;
    perms mode, kept;
  } cases[] = {{"saves/save.srm", "saves/save.srm", kReadOnly, kReadOnly | perms::owner_write},
               {"saves/save.srm", "saves/save.srm", kOwnerOnly | perms::group_read, kOwnerOnly | perms::group_read},
               {"saves/save.srm", "saves/save.srm", perms::none, kOwnerOnly},
               {"saves/save.srm.8192", "elsewhere/orl.srm", kReadOnly, kReadOnly | perms::owner_write}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    rtl_sram_reset();
    // save.srm.8192 is chosen while save.srm holds another size.
    fs::resize_file("saves/save.srm", std::string(c.written) == "saves/save.srm" ? 8192 : 100);
    fs::permissions(c.file, c.mode);
    fill_battery(0x02);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
      AsFilesOwner owner;
      EXPECT_TRUE(RtlWriteSram());
    }
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read(c.file), battery('\x02'));
    EXPECT_EQ(fs::status(c.file).permissions() & perms::all, c.kept);
    fs::permissions(c.file, kOwnerOnly);
  }
}

// What stands at the backup's name or at a temporary name of the write, and
// is no leftover of the program's (a link leading to no file, a FIFO, a
// device, a directory, a file this user may not read), stopped every battery
// write, or was removed without a word. It stays as it is, one line on
// standard output names it once (and once for the screen), and the battery
// save is written all the same: through another temporary name, or without
// a backup.
TEST_F(SramTest, WhatStandsInTheWayOfABackupOrATemporaryStaysAndTheSaveIsWritten) {
  AsFilesOwner owner;
  if (!owner.modes_hold()) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
  enum Odd { kFifo, kDirectory, kDevice, kNowhere, kLoop, kUnreadable };
  const auto make = [](Odd odd, const std::string &path) {
    switch (odd) {
      case kFifo: return special_files::make(special_files::Node::kFifo, path, "nodes");
      case kDirectory: return special_files::make(special_files::Node::kDirectory, path, "nodes");
      case kDevice: return special_files::make(special_files::Node::kNullDevice, path, "nodes");
      case kNowhere: return special_files::make(special_files::Node::kDanglingLink, path, "nodes");
      case kLoop: return special_files::make(special_files::Node::kSelfLink, path, "nodes");
      case kUnreadable: write(path, "theirs"); fs::permissions(path, fs::perms::none); return true;
    }
    return false;
  };
  // What is at path, without reading it or following a link.
  const auto what_is_at = [](const std::string &path) {
    const fs::file_status status = fs::symlink_status(path);
    std::string what = std::to_string(int(status.type())) + " " + std::to_string(int(status.permissions()));
    if (fs::is_symlink(status)) what += " -> " + fs::read_symlink(path).string();
    if (fs::is_regular_file(status)) what += " of " + std::to_string(fs::file_size(path));
    return what;
  };
  const std::string without_backup = "saves/save.srm is written without a backup\n";
  const std::string through_another = "saves/save.srm is written through another temporary name\n";
  struct Case {
    std::string at;
    Odd odd;
    const char *reason;
  };
  std::vector<Case> cases = {{"save.srm.bak", kNowhere, "it is a link that leads nowhere"},
                             {"save.srm.bak", kLoop, "it is a link that goes round in a loop"},
                             {"save.srm.bak", kUnreadable, "Permission denied"}};
  const Case at_a_temporary[] = {{"", kDirectory, "it is a directory, not a regular file"},
                                 {"", kFifo, "it is a FIFO, not a regular file"},
                                 {"", kDevice, "it is a device, not a regular file"},
                                 {"", kNowhere, "it is a link that leads nowhere"},
                                 {"", kUnreadable, "Permission denied"}};
  for (const char *temporary : {"save.srm.tmp", "save.srm.bak.tmp"})
    for (const Case &c : at_a_temporary) cases.push_back({temporary, c.odd, c.reason});
  for (const Case &c : cases) {
    const std::string odd = "saves/" + c.at;
    // Only the write's own temporary name leaves the backup to be made.
    const bool backed_up = c.at == "save.srm.tmp";
    SCOPED_TRACE(odd + " " + c.reason);
    start_over();
    fs::remove_all("nodes");
    write("saves/save.srm", battery('\x44'));
    ASSERT_TRUE(make(c.odd, odd));
    special_files::FifoRelease guard(c.odd == kFifo ? special_files::Node::kFifo : special_files::Node::kDirectory,
                                     odd);
    const std::string before = what_is_at(odd);
    std::string err;
    EXPECT_EQ(start_reading(&err), 0x44);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::string notices;
    for (uint8_t value : {0x55, 0x56}) {
      fill_battery(value);
      EXPECT_TRUE(RtlWriteSram());
      notices += RtlTakeSramNotice() + "|";
    }
    err += ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[saves] " + odd + " is in the way (" + c.reason + "): it is left as it is, and " +
                       (backed_up ? through_another : without_backup));
    EXPECT_EQ(err, "");
    EXPECT_EQ(notices, std::string(backed_up ? "Battery save: " : "No backup made: ") + c.at + " is in the way||");
    EXPECT_EQ(what_is_at(odd), before);
    EXPECT_EQ(read("saves/save.srm"), battery('\x56'));
    if (backed_up) { EXPECT_EQ(read("saves/save.srm.bak"), battery('\x55')); }
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator("saves")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> left = {"save.srm", c.at};
    if (backed_up) left.push_back("save.srm.bak");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names, left) << "no temporary stays, no backup is made where its name is taken";
    EXPECT_FALSE(guard.released()) << "the FIFO was opened";
  }
}

// A battery save this user may not read (mode 000, or another user's) was
// linked to save.srm.bak, where the next rotation dropped its bytes; where
// hard links are protected, another user's stopped every write. It is set
// aside, bytes, mode and owner, under a name no write replaces; the backup
// stands in at start, save.srm holds each session, and one line names the
// kept file. Where it cannot be moved (another user's in a sticky folder),
// the session goes beside it, to save.srm.SIZE, and that is said.
TEST_F(SramTest, ABatterySaveThisUserMayNotReadIsKeptAsideAndTheSessionWritten) {
  constexpr uid_t kAnotherUser = 65534;
  enum Case { kModeNone, kAnotherUsers, kAnotherUsersInASharedFolder };
  for (const Case c : {kModeNone, kAnotherUsers, kAnotherUsersInASharedFolder}) {
    SCOPED_TRACE(c);
    if (c != kModeNone && geteuid() != 0) continue;  // only root makes another user's file
    start_over();
    fs::create_directory("saves");
    write("saves/save.srm", battery('\x44'));
    write("saves/save.srm.bak", battery('\x33'));
    if (c == kModeNone) fs::permissions("saves/save.srm", fs::perms::none);
    if (c != kModeNone) {
      fs::permissions("saves/save.srm", fs::perms::owner_read | fs::perms::owner_write);
      ASSERT_EQ(chown("saves/save.srm", kAnotherUser, kAnotherUser), 0);
    }
    if (c == kAnotherUsersInASharedFolder) {
      fs::permissions("saves", fs::perms::all | fs::perms::sticky_bit);
      ASSERT_EQ(chown("saves", kAnotherUser, kAnotherUser), 0);
    }
    const bool moves = c != kAnotherUsersInASharedFolder;
    const std::string session = moves ? "saves/save.srm" : "saves/save.srm.8192";
    const std::string kept = moves ? "saves/save.srm.unreadable" : "saves/save.srm";
    {
      AsFilesOwner owner;
      if (!owner.modes_hold()) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
      ASSERT_FALSE(AsFilesOwner::reads("saves/save.srm")) << "the file reads here";
      const ThreeSessions run = start_and_write_three_sessions();
      EXPECT_EQ(run.started_from, 0x33) << "the backup stands in";
      EXPECT_EQ(run.written, 3);
      if (moves) {
        EXPECT_EQ(run.out, "[saves] saves/save.srm cannot be read (Permission denied): its bytes are kept in "
                           "saves/save.srm.unreadable, and this run's battery RAM goes to saves/save.srm\n");
        EXPECT_EQ(run.notices, "Battery save kept aside: save.srm.unreadable||||");
      } else {
        EXPECT_NE(run.err.find("saves/save.srm cannot be read (Permission denied) nor be set aside (Operation not "
                               "permitted): it is kept as it is, and this run's battery RAM goes to "
                               "saves/save.srm.8192"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.notices, "Battery save goes to save.srm.8192||||");
      }
      EXPECT_EQ(read(session), battery('\x57'));
      if (moves) {
        EXPECT_EQ(fs::status(session).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << "the kept file's mode, readable and writable by its owner";
      }
      rtl_sram_reset();
      EXPECT_EQ(start_reading(), 0x57) << "the next start reads the session";
    }
    if (c == kAnotherUsersInASharedFolder) fs::permissions("saves", fs::perms::owner_all);
    struct stat info {};
    ASSERT_EQ(stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c == kModeNone ? geteuid() : kAnotherUser);
    EXPECT_EQ(read(kept), battery('\x44')) << "its bytes, after three writes";
  }
}

// Two of save.srm in turn that this user may not read are both kept, each
// under the next name free: a set-aside that replaced a name would drop the
// first one's bytes. A name already taken stays as it is.
TEST_F(SramTest, UnreadableBatterySavesInTurnAreEachKeptUnderANameOfTheirOwn) {
  fs::create_directory("saves");
  write("saves/save.srm.unreadable2", "a stray file");
  const struct {
    char bytes;
    const char *kept_as;
  } turns[] = {{'\x41', "saves/save.srm.unreadable"}, {'\x42', "saves/save.srm.unreadable3"},
               {'\x43', "saves/save.srm.unreadable4"}};
  AsFilesOwner owner;
  if (!owner.modes_hold()) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
  for (const auto &turn : turns) {
    SCOPED_TRACE(turn.kept_as);
    write("saves/save.srm", battery(turn.bytes));
    fs::permissions("saves/save.srm", fs::perms::none);
    rtl_sram_reset();
    ::testing::internal::CaptureStdout();
    start_reading();
    fill_battery(0x50);
    EXPECT_TRUE(RtlWriteSram());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("its bytes are kept in ") + turn.kept_as), std::string::npos) << out;
  }
  for (const auto &turn : turns) {
    fs::permissions(turn.kept_as, fs::perms::owner_read);
    EXPECT_EQ(read(turn.kept_as), battery(turn.bytes)) << turn.kept_as;
  }
  EXPECT_EQ(read("saves/save.srm.unreadable2"), "a stray file");
}

// Sessions went beside save.srm while it could not be used (its record
// unreadable, a file in the way). Of the files whose records name this
// cartridge, the newest is read and written, whichever its name, and the
// others stay; a record whose file is gone holds nothing. A file read that
// is not save.srm is named, also when it is the only one: a player who
// removed save.srm to start over got older progress back without a word.
TEST_F(SramTest, TheNewestOfThisCartridgesBatterySavesIsReadAndWritten) {
  insert("ORLANDINE", 0x31, 0xBEEF);
  enum Players { kNewer, kOlder, kGone };
  for (const Players players : {kNewer, kOlder, kGone}) {
    SCOPED_TRACE(players);
    start_over();
    const CartIdentity &id = *rtl_running_cartridge();
    write("saves/save.srm", battery('\x11'));
    write("saves/save.srm.8192", battery('\x22'));
    for (const char *file : {"saves/save.srm", "saves/save.srm.8192"})
      ASSERT_TRUE(rtl_write_cart_claim(file, id, "battery RAM"));
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time("saves/save.srm", players == kNewer ? now : now - std::chrono::hours(1));
    fs::last_write_time("saves/save.srm.8192", players == kNewer ? now - std::chrono::hours(1) : now);
    if (players == kGone) fs::remove("saves/save.srm");
    const std::string newest = players == kNewer ? "saves/save.srm" : "saves/save.srm.8192";
    const std::string older = players == kNewer ? "saves/save.srm.8192" : "saves/save.srm";
    const std::string older_bytes = read(older);

    std::string err;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(start_reading(&err), players == kNewer ? 0x11 : 0x22);
    const std::string out = ::testing::internal::GetCapturedStdout(), notice = RtlTakeSramNotice();
    EXPECT_EQ(err, "");
    if (players == kGone) {
      EXPECT_EQ(out, "[saves] saves/save.srm.8192 holds this cartridge's battery save: it is read, and this run's "
                     "battery RAM goes to it\n");
      EXPECT_EQ(notice, "Battery save read from save.srm.8192");
    } else {
      EXPECT_EQ(out, "[saves] " + newest +
                         " is the newest of this cartridge's battery saves: it is read, and this run's battery RAM "
                         "goes to it; " +
                         older + " is older and left as it is\n");
      EXPECT_EQ(notice, "Battery save read from " + newest.substr(6) + "; older " + older.substr(6) + " left");
    }
    fill_battery(0x33);
    {
      const StderrCapture quiet;
      ASSERT_TRUE(RtlWriteSram());
    }
    EXPECT_EQ(read(newest), battery('\x33'));
    EXPECT_EQ(read(older), older_bytes) << "the older one stays";
    EXPECT_EQ(fs::exists("saves/save.srm"), players != kGone);

    rtl_sram_reset();
    EXPECT_EQ(start_reading(), 0x33) << "the next start reads the session";
  }
}

// A file of this cartridge that this user may not read, beside the one
// read, is named and kept as it is: it may hold the newest session. One
// set aside is named as itself when the newest of the others is read.
TEST_F(SramTest, AnUnreadableBatteryFileBesideTheOneReadIsNamedAndKept) {
  insert("ORLANDINE", 0x31, 0xBEEF);
  AsFilesOwner owner;
  if (!owner.modes_hold()) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
  const struct {
    const char *unreadable, *read, *told, *notice;
  } cases[] = {
      {"saves/save.srm.8192", "saves/save.srm",
       "[saves] saves/save.srm.8192 cannot be read (Permission denied): it is left as it is, and this run's battery RAM "
       "goes to saves/save.srm\n",
       "Battery save not read: save.srm.8192"},
      {"saves/save.srm", "saves/save.srm.8192",
       "[saves] saves/save.srm cannot be read (Permission denied): its bytes are kept in saves/save.srm.unreadable, and "
       "this run's battery RAM goes to saves/save.srm.8192\n[saves] saves/save.srm.8192 holds this cartridge's "
       "battery save: it is read, and this run's battery RAM goes to it\n",
       "Battery save kept aside: save.srm.unreadable; read from save.srm.8192"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.unreadable);
    start_over();
    write(c.unreadable, battery('\x66'));
    write(c.read, battery('\x22'));
    for (const char *file : {c.unreadable, c.read})
      ASSERT_TRUE(rtl_write_cart_claim(file, *rtl_running_cartridge(), "battery RAM"));
    fs::permissions(c.unreadable, fs::perms::none);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(start_reading(), 0x22);
    fill_battery(0x33);
    EXPECT_TRUE(RtlWriteSram());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.told);
    EXPECT_EQ(RtlTakeSramNotice(), c.notice);
    EXPECT_TRUE(osd_fit::fits_on_screen(c.notice));
    EXPECT_EQ(read(c.read), battery('\x33'));
    const std::string kept = fs::exists(c.unreadable) ? c.unreadable : "saves/save.srm.unreadable";
    fs::permissions(kept, fs::perms::owner_read);
    EXPECT_EQ(read(kept), battery('\x66'));
  }
}

// Another user's save.srm in a shared (sticky) folder may be read but not
// replaced: every write failed, and no session was kept. It is read, and at
// the first write the session goes beside it, said once; the next start
// reads the session, the newer of the two.
TEST_F(SramTest, ABatterySaveThatCanBeReadButNotReplacedIsReadAndTheSessionGoesBesideIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes another user's file";
  constexpr uid_t kAnotherUser = 65534;
  insert("ORLANDINE", 0x31, 0xBEEF);
  fs::create_directory("saves");
  write("saves/save.srm", battery('\x44'));
  ASSERT_EQ(chown("saves/save.srm", kAnotherUser, kAnotherUser), 0);
  fs::permissions("saves", fs::perms::all | fs::perms::sticky_bit);
  ASSERT_EQ(chown("saves", kAnotherUser, kAnotherUser), 0);
  {
    AsFilesOwner owner;
    if (!owner.modes_hold()) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
    const ThreeSessions run = start_and_write_three_sessions();
    EXPECT_EQ(run.started_from, 0x44);
    EXPECT_EQ(run.written, 3);
    EXPECT_EQ(run.err,
              "[saves] saves/save.srm cannot be replaced (Operation not permitted): it is kept as it is, and this run's "
              "battery RAM goes to saves/save.srm.8192\n");
    EXPECT_EQ(run.notices, "|Battery save goes to save.srm.8192|||");
    EXPECT_EQ(read("saves/save.srm.8192"), battery('\x57'));
    EXPECT_EQ(read("saves/save.srm"), battery('\x44'));
    rtl_sram_reset();
    EXPECT_EQ(start_reading(), 0x57) << "the next start reads the session";
  }
  fs::permissions("saves", fs::perms::owner_all);
}

// Another user's newer save.srm in a shared (sticky) folder, beside the
// player's own older save.srm.8192: the run read save.srm and said it left
// save.srm.8192 as it is, then, save.srm refusing its replacement, wrote the
// session over save.srm.8192, so the player's older bytes were in no file
// by the second run. The session goes to a name that holds no bytes, where
// the next run reads it, and save.srm.8192 keeps its bytes over every run,
// also when it has no record (a save from before records). With no such
// name, nothing is written and every file stays as it was.
TEST_F(SramTest, ASessionThatCannotReplaceTheNewestNeverGoesOverBytesItDidNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes another user's file";
  constexpr uid_t kAnotherUser = 65534;
  insert("ORLANDINE", 0x31, 0xBEEF);
  const std::string own = "saves/save.srm.ORLANDINE-31-BEEF", own_name = own.substr(6);
  const std::string read_newest =
      "[saves] saves/save.srm is the newest of this cartridge's battery saves: it is read, and this run's battery RAM "
      "goes to it; ";
  const struct {
    const char *name;
    bool older_has_record, own_name_taken;
    std::string out, passed, notices;
  } cases[] = {
      {"the player's older save beside it", true, false,
       read_newest + "saves/save.srm.8192 is older and left as it is\n",
       "saves/save.srm.8192 is older and left as it is: each is kept as it is, and this run's battery RAM goes to " +
           own,
       "Battery save read from save.srm; older save.srm.8192 left|Battery save goes to " + own_name + "|||"},
      {"a save without a record beside it", false, false, "",
       "saves/save.srm.8192 holds bytes this run did not read: each is kept as it is, and this run's battery RAM goes "
       "to " + own,
       "|Battery save goes to " + own_name + "|||"},
      {"no name free", true, true,
       read_newest + "saves/save.srm.8192 and " + own + " are older and left as they are\n",
       "saves/save.srm.8192 is older and left as it is; " + own +
           " is older and left as it is: each is kept as it is, and this run's battery RAM is not saved",
       "Battery save read from save.srm; older save.srm.8192, " + own_name + " left|Battery save not kept this run|||"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (fs::exists("saves")) fs::permissions("saves", fs::perms::owner_all);
    start_over();
    const auto now = fs::file_time_type::clock::now();
    struct Holder {
      std::string path;
      char bytes;
      std::chrono::minutes age;
      bool record;
    };
    std::vector<Holder> holders = {{"saves/save.srm", '\x44', std::chrono::minutes(1), true},
                                   {"saves/save.srm.8192", '\x22', std::chrono::minutes(120), c.older_has_record}};
    if (c.own_name_taken) holders.push_back({own, '\x33', std::chrono::minutes(60), true});
    for (const Holder &h : holders) {
      write(h.path, battery(h.bytes));
      if (h.record) { ASSERT_TRUE(rtl_write_cart_claim(h.path, *rtl_running_cartridge(), "battery RAM")); }
      fs::last_write_time(h.path, now - h.age);
    }
    for (const std::string theirs : {"saves/save.srm", "saves/save.srm.cart"})
      ASSERT_EQ(chown(theirs.c_str(), kAnotherUser, kAnotherUser), 0);
    fs::permissions("saves", fs::perms::all | fs::perms::sticky_bit);
    ASSERT_EQ(chown("saves", kAnotherUser, kAnotherUser), 0);
    AsFilesOwner owner;
    if (!owner.modes_hold()) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
    const ThreeSessions first = start_and_write_three_sessions();
    EXPECT_EQ(first.started_from, 0x44);
    EXPECT_EQ(first.out, c.out);
    EXPECT_EQ(first.err, "[saves] saves/save.srm cannot be replaced (Operation not permitted); " + c.passed + "\n");
    EXPECT_EQ(first.notices, c.notices);
    EXPECT_EQ(first.written, c.own_name_taken ? 0 : 3);
    for (int run_number = 2; run_number <= 3 && !c.own_name_taken; ++run_number) {
      SCOPED_TRACE("run " + std::to_string(run_number));
      rtl_sram_reset();
      const ThreeSessions run = start_and_write_three_sessions();
      EXPECT_EQ(run.started_from, 0x57) << "the session is read";
      EXPECT_EQ(run.out.rfind("[saves] " + own + " is the newest", 0), 0u) << run.out;
      EXPECT_EQ(run.written, 3);
    }
    for (const Holder &h : holders) EXPECT_EQ(read(h.path), battery(h.bytes)) << h.path;
    if (!c.own_name_taken) { EXPECT_EQ(read(own), battery('\x57')); }
  }
  fs::permissions("saves", fs::perms::owner_all);
}

// A battery write cut off mid-way leaves its temporaries; the next start
// removes them (beside a link's target too, made yet or not) and nothing
// else: a FIFO or a link at such a name is no leftover of the program's.
TEST_F(SramTest, TemporariesOfCutOffBatteryWritesGoAtStart) {
  fs::create_directories("saves");
  fs::create_directories("elsewhere");
  write("elsewhere/orl.srm", battery('\x01'));
  fs::create_symlink(fs::absolute("elsewhere/orl.srm"), "saves/save.srm.8192");
  fs::create_symlink("../elsewhere/new.srm", "saves/save.srm.ORLANDINE-31-BEEF");
  const long gone = gone_process_id();
  ASSERT_GT(gone, 0);
  const std::string dead = std::to_string(gone), live = std::to_string(long(getpid()));
  const std::vector<std::string> stale = {"saves/save.srm.tmp",
                                          "saves/save.srm.bak.tmp",
                                          "saves/save.srm.8192.bak.tmp",
                                          "saves/save.srm.ORLANDINE-31-BEEF.tmp",
                                          "elsewhere/orl.srm.tmp",
                                          "elsewhere/orl.srm.tmp" + dead + "_3",
                                          "elsewhere/new.srm.tmp",
                                          "elsewhere/new.srm.tmp" + dead + "_4",
                                          "saves/save.srm.cart.tmp" + dead + "_1",
                                          "saves/save.srm.tmp" + dead + "_2"};
  const std::vector<std::string> kept = {"saves/save.srm",         "saves/save.srm.bak",
                                         "saves/save.srm.cart",    "saves/notes.tmp",
                                         "saves/save.srm.a.b.tmp", "saves/save.srmx.tmp",
                                         "saves/save.srm.cart.tmp" + live + "_1",
                                         "elsewhere/orl.srm.tmp" + live + "_5",
                                         "elsewhere/notes.txt.tmp" + dead + "_6"};
  for (const auto &names : {stale, kept})
    for (const std::string &name : names) write(name, "x");
  // What is no leftover of a write at a temporary's name stays too.
  const std::vector<std::string> odd = {"saves/save.srm.8192.tmp", "saves/save.srm.ORLANDINE-31-BEEF.bak.tmp"};
  ASSERT_TRUE(special_files::make(special_files::Node::kFifo, odd[0], "nodes"));
  ASSERT_TRUE(special_files::make(special_files::Node::kDanglingLink, odd[1], "nodes"));
  EXPECT_EQ(RtlRemoveStaleSramTemporaries(), int(stale.size()));
  for (const std::string &name : stale) EXPECT_FALSE(fs::exists(name)) << name;
  for (const std::string &name : kept) EXPECT_TRUE(fs::exists(name)) << name;
  EXPECT_TRUE(special_files::unchanged(special_files::Node::kFifo, odd[0]));
  EXPECT_TRUE(special_files::unchanged(special_files::Node::kDanglingLink, odd[1]));
  EXPECT_TRUE(fs::is_symlink("saves/save.srm.8192"));
  EXPECT_EQ(read("elsewhere/orl.srm"), battery('\x01'));
  EXPECT_FALSE(fs::exists("elsewhere/new.srm"));
}

TEST_F(SramTest, LegacyBatterySaveMigratesOnlyUnderTheDefaultRoot) {
  RtlGameInfo title{};
  title.title = "orl";
  g_rtl_game_info = &title;
  fs::create_directory("saves");
  write("saves/orl.srm", std::string(size_t(g_sram_size), '\x77'));

  RtlSetSaveRoot("elsewhere");
  RtlReadSram();
  EXPECT_FALSE(fs::exists("elsewhere/save.srm"));
  EXPECT_NE(g_sram[0], 0x77);

  RtlSetSaveRoot(nullptr);
  ::testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[saves] migrated legacy saves/orl.srm -> saves/save.srm\n");
  EXPECT_EQ(g_sram[0], 0x77);
  EXPECT_TRUE(fs::exists("saves/orl.srm"));  // the old file stays
}

TEST_F(SramTest, SlotCommandsPrintProgressAndRoundTripTheMachine) {
  RtlGameInfo title{};
  title.title = "game";
  title.save_prefix = "pre";
  g_rtl_game_info = &title;
  play_a_little(9);
  const std::vector<uint8_t> saved = machine();
  StdoutCapture saving;
  ASSERT_TRUE(RtlSaveLoad(1, kQuickSaveSlot));
  EXPECT_EQ(saving.take(), "*** Saving quick slot: saves/prequick.sav\n");
  EXPECT_EQ(host_double().breadcrumbs.back(), "savestate save: saves/prequick.sav");

  play_a_little(70);
  StdoutCapture loading;
  ASSERT_TRUE(RtlSaveLoad(2, kQuickSaveSlot));
  EXPECT_EQ(loading.take(), "*** Loading quick slot: saves/prequick.sav\n");
  EXPECT_EQ(host_double().breadcrumbs.back(), "savestate load: saves/prequick.sav");
  EXPECT_TRUE(machine() == saved);
  EXPECT_EQ(RtlSaveSlotState(4), RtlSlotState::kEmpty);
  EXPECT_FALSE(RtlSaveLoad(2, 4));  // nothing saved in that slot
  EXPECT_EQ(RtlSaveSlotState(kQuickSaveSlot), RtlSlotState::kFilled);

  // A numbered slot goes by the number the browser shows, index + 1.
  StdoutCapture saving_slot_1;
  ASSERT_TRUE(RtlSaveLoad(1, 0));
  EXPECT_EQ(saving_slot_1.take(), "*** Saving slot 1: saves/pre0.sav\n");
  EXPECT_EQ(RtlSaveSlotState(0), RtlSlotState::kFilled);
  fs::resize_file("saves/pre0.sav", 0);
  EXPECT_EQ(RtlSaveSlotState(0), RtlSlotState::kEmpty);  // an empty file holds no state
}

// A slot the player may not read, or that is no file, showed as empty. Each
// is told apart without opening what is no file; a link that leads to no
// file (nowhere, round, through a file) is there too, so the slot is not
// empty.
TEST_F(SramTest, ASlotThatCannotLoadIsToldApartFromAnEmptyOne) {
  RtlGameInfo title{};
  title.save_prefix = "pre";
  g_rtl_game_info = &title;
  fs::create_directories("saves");
  fs::create_directories("elsewhere");
  write("saves/pre1.sav", "state");
  write("saves/pre2.sav", "");
  ASSERT_TRUE(special_files::make(special_files::Node::kFifo, "saves/pre3.sav", "nodes"));
  ASSERT_TRUE(special_files::make(special_files::Node::kDirectory, "saves/pre4.sav", "nodes"));
  fs::create_symlink(fs::absolute("elsewhere"), "saves/pre5.sav");
  ASSERT_TRUE(special_files::make(special_files::Node::kNullDevice, "saves/pre6.sav", "nodes"));
  ASSERT_TRUE(special_files::make(special_files::Node::kDanglingLink, "saves/pre7.sav", "nodes"));
  ASSERT_TRUE(special_files::make(special_files::Node::kSelfLink, "saves/pre8.sav", "nodes"));
  ASSERT_TRUE(special_files::make(special_files::Node::kLinkThroughFile, "saves/pre9.sav", "nodes"));
  special_files::FifoRelease guard(special_files::Node::kFifo, "saves/pre3.sav");
  const struct {
    int slot;
    const char *what;
    RtlSlotState state;
  } cases[] = {
      {0, "no file", RtlSlotState::kEmpty},          {1, "a state", RtlSlotState::kFilled},
      {2, "an empty file", RtlSlotState::kEmpty},    {3, "a FIFO", RtlSlotState::kNotAFile},
      {4, "a directory", RtlSlotState::kNotAFile},   {5, "a link to a directory", RtlSlotState::kNotAFile},
      {6, "a device", RtlSlotState::kNotAFile},      {7, "a link that leads nowhere", RtlSlotState::kNotAFile},
      {8, "a link to itself", RtlSlotState::kNotAFile}, {9, "a link through a file", RtlSlotState::kNotAFile},
  };
  for (const auto &c : cases) EXPECT_EQ(RtlSaveSlotState(c.slot), c.state) << c.what;
  EXPECT_FALSE(guard.released()) << "the FIFO was opened";
}

TEST_F(SramTest, ASlotThePlayerMayNotReadIsToldApartFromAnEmptyOne) {
  RtlGameInfo title{};
  title.save_prefix = "pre";
  g_rtl_game_info = &title;
  fs::create_directories("saves");
  write("saves/pre1.sav", "state");
  fs::permissions("saves/pre1.sav", fs::perms::none);
  const AsFilesOwner as_owner;
  if (AsFilesOwner::reads("saves/pre1.sav")) GTEST_SKIP() << "this file system lets anyone read a file of mode 000";
  EXPECT_EQ(RtlSaveSlotState(1), RtlSlotState::kUnreadable);
}


// The progress line and the breadcrumb (on standard error) used to claim a
// load before it was tried: a refused state seemed loaded, and an absent
// autosave too. They now follow the outcome; only a line that does not claim
// the load comes before it, so that a crash inside it still names the state.
TEST_F(SramTest, ASlotLoadIsToldAsALoadOnlyWhenTheStateLoaded) {
  RtlGameInfo title{};
  title.save_prefix = "pre";
  g_rtl_game_info = &title;
  enum Setup { kNoFile, kNoState, kState };
  const std::string started = "savestate load started: saves/pre4.sav";
  const struct {
    Setup setup;
    const char *out;  // standard output starts with this ("": nothing at all)
    std::vector<std::string> breadcrumbs;
  } cases[] = {
      {kNoFile, "", {}},
      {kNoState, "Save file saves/pre4.sav: bad magic/version",
       {started, "savestate load refused (damaged): saves/pre4.sav"}},
      {kState, "*** Loading slot 5: saves/pre4.sav\n", {started, "savestate load: saves/pre4.sav"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.breadcrumbs.empty() ? "no file" : c.breadcrumbs.back());
    start_over();
    if (c.setup == kNoState) write("saves/pre4.sav", "junk");
    if (c.setup == kState) { ASSERT_TRUE(RtlSaveSnapshot("saves/pre4.sav")); }
    host_double_reset();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RtlSaveLoad(2, 4), c.setup == kState);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
    if (c.out[0] == 0) { EXPECT_EQ(out, ""); }
    EXPECT_EQ(out.find("*** Loading") != std::string::npos, c.setup == kState) << out;
    EXPECT_EQ(host_double().breadcrumbs, c.breadcrumbs);
  }
}

// The battery notices naming the longest files they can name show whole on
// screen: the own file of a cartridge whose title has 21 characters, the most
// a header holds, with the write's temporary names; and the file a link
// leads to, set aside under a name as long as a name can be (255 bytes).
TEST_F(SramTest, BatteryNoticesNamingTheLongestFilesShowWhole) {
  fs::create_directory("saves");
  for (const std::string other : {"saves/save.srm", "saves/save.srm.8192"}) {
    write(other, battery('\x11'));
    write(other + ".cart", "title = OTHER\nmap mode = 20\nchecksum = 0001\n");
  }
  insert("MOON AND THE SUN TALE", 0x20, 0x0042);
  const std::string own = "save.srm.MOON_AND_THE_SUN_TALE-20-0042";
  start_reading();
  std::vector<std::string> notices = {RtlTakeSramNotice()};
  ASSERT_TRUE(RtlWriteSram());
  for (const std::string &in_the_way : {own + ".tmp", own + ".bak.tmp"}) {
    fs::create_directory("saves/" + in_the_way);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(RtlWriteSram());
    ::testing::internal::GetCapturedStdout();
    notices.push_back(RtlTakeSramNotice());
  }
  rtl_sram_reset();
  write("saves/" + own, "cut short");
  start_reading();
  notices.push_back(RtlTakeSramNotice());
  EXPECT_EQ(notices, (std::vector<std::string>{"Battery save goes to " + own,
                                               "Battery save: " + own + ".tmp is in the way",
                                               "No backup made: " + own + ".bak.tmp is in the way",
                                               "Battery save not read: " + own}));
  for (const std::string &notice : notices) EXPECT_TRUE(osd_fit::fits_on_screen(notice));

  // All three names hold this cartridge's, its own the newest.
  start_over();
  const auto now = fs::file_time_type::clock::now();
  int hours_ago = 2;
  for (const std::string name : {"save.srm", "save.srm.8192", own.c_str()}) {
    write("saves/" + name, battery('\x22'));
    ASSERT_TRUE(rtl_write_cart_claim("saves/" + name, *rtl_running_cartridge(), "battery RAM"));
    fs::last_write_time("saves/" + name, now - std::chrono::hours(hours_ago--));
  }
  const std::string newest = notice_at_start();
  EXPECT_EQ(newest, "Battery save read from " + own + "; older save.srm, save.srm.8192 left");
  EXPECT_TRUE(osd_fit::fits_on_screen(newest));

  // The file a link leads to, set aside; then, its record naming this
  // cartridge, with the own file read beside it.
  const std::string target(255 - std::strlen(".unreadable"), 'n');
  AsFilesOwner owner;
  if (!owner.modes_hold()) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
  for (const bool own_read : {false, true}) {
    SCOPED_TRACE(own_read ? "the own file read" : "nothing read");
    start_over();
    write("saves/" + target, battery('\x44'));
    fs::permissions("saves/" + target, fs::perms::none);
    fs::create_symlink(target, "saves/save.srm");
    if (own_read) {
      write("saves/" + own, battery('\x22'));
      for (const std::string &claimed : {std::string("saves/save.srm"), "saves/" + own})
        ASSERT_TRUE(rtl_write_cart_claim(claimed, *rtl_running_cartridge(), "battery RAM"));
    }
    const std::string kept_aside = notice_at_start();
    EXPECT_EQ(kept_aside, "Battery save kept aside: " + target + ".unreadable" + (own_read ? "; read from " + own : ""));
    EXPECT_TRUE(osd_fit::fits_on_screen(kept_aside));
  }
}

}  // namespace
