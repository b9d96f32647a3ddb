// Battery saves and save slots: the root rules, slot paths, the write that
// keeps a backup and leaves no temporary file, the reader's fallback, legacy
// migration and the slot commands' progress line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/common_rtl_sram.h"
#include "tests/runtime/savestate_fixture.h"

namespace {

namespace fs = std::filesystem;

class SramTest : public SaveStateFixture {
 protected:
  void SetUp() override {
    SaveStateFixture::SetUp();
    previous_dir_ = fs::current_path();
    fs::current_path(temp_dir());
    rtl_sram_reset();
  }
  void TearDown() override {
    rtl_sram_reset();
    fs::current_path(previous_dir_);
    SaveStateFixture::TearDown();
  }

  static void fill_battery(uint8_t value) { std::memset(g_sram, value, size_t(g_sram_size)); }

  static std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

 private:
  fs::path previous_dir_;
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

TEST_F(SramTest, WriteThatCannotStartKeepsTheSaveInPlace) {
  fill_battery(0x11);
  ASSERT_TRUE(RtlWriteSram());
  fs::create_directory("saves/save.srm.tmp");
  fill_battery(0x22);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlWriteSram());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unable to write saves/save.srm.tmp\n");
  EXPECT_EQ(read("saves/save.srm"), std::string(size_t(g_sram_size), '\x11'));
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
  ::testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_EQ(g_sram[0], 0x33) << "nothing of another size is read";
  fill_battery(0x44);
  ASSERT_TRUE(RtlWriteSram());
  fill_battery(0x55);
  ASSERT_TRUE(RtlWriteSram());
  const std::string err = ::testing::internal::GetCapturedStderr();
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
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(RtlSaveLoad(1, kQuickSaveSlot));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "*** Saving quick slot: saves/prequick.sav\n");
  EXPECT_EQ(host_double().breadcrumbs.back(), "savestate save: saves/prequick.sav");

  play_a_little(70);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(RtlSaveLoad(2, kQuickSaveSlot));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "*** Loading quick slot: saves/prequick.sav\n");
  EXPECT_EQ(host_double().breadcrumbs.back(), "savestate load: saves/prequick.sav");
  EXPECT_TRUE(machine() == saved);
  EXPECT_FALSE(RtlSaveSlotFilled(4));
  EXPECT_FALSE(RtlSaveLoad(2, 4));  // nothing saved in that slot
  EXPECT_TRUE(RtlSaveSlotFilled(kQuickSaveSlot));

  // A numbered slot goes by the number the browser shows, index + 1.
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(RtlSaveLoad(1, 0));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "*** Saving slot 1: saves/pre0.sav\n");
  EXPECT_TRUE(RtlSaveSlotFilled(0));
  fs::resize_file("saves/pre0.sav", 0);
  EXPECT_FALSE(RtlSaveSlotFilled(0));  // an empty file holds no state
}

}  // namespace
