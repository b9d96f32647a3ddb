// Battery RAM reaches save.srm during play: only when it changed, and at
// most once a second.
#include <gtest/gtest.h>

#include <array>

#include "host/host_fixture.h"
#include "host/osd_probe.h"
#include "host/sram_autosave.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_sram.h"
#include "support/files_owner.h"
#include "support/osd_fit.h"

namespace {

namespace fs = std::filesystem;

class SramAutosaveTest : public host_test::HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    rtl_sram_reset();
    host_sram_autosave_reset();
    snes_osd_reset();
    battery_.fill(0x11);
    g_sram = battery_.data();
    g_sram_size = int32_t(battery_.size());
  }
  void TearDown() override {
    g_sram = nullptr;
    g_sram_size = 0;
    host_sram_autosave_reset();
    snes_osd_reset();
    rtl_sram_reset();
    HostFilesTest::TearDown();
  }
  fs::path save() const { return root_ / "saves" / "save.srm"; }
  std::string battery_text() const { return std::string(battery_.begin(), battery_.end()); }

  std::array<uint8_t, 2048> battery_;
};

TEST_F(SramAutosaveTest, WritesChangesAtMostOnceASecond) {
  host_sram_autosave_init(100.0);
  battery_[5] = 0x42;
  host_sram_autosave_tick(100.5);
  EXPECT_FALSE(fs::exists(save())) << "less than a second since start-up";
  host_sram_autosave_tick(101.0);
  ASSERT_TRUE(fs::exists(save()));
  EXPECT_EQ(host_test::read_file(save()), battery_text());

  battery_[6] = 0x43;
  host_sram_autosave_tick(101.9);
  EXPECT_NE(host_test::read_file(save()), battery_text()) << "a second has not passed";
  host_sram_autosave_tick(102.0);
  EXPECT_EQ(host_test::read_file(save()), battery_text());
}

TEST_F(SramAutosaveTest, UnchangedBatteryRamIsNotRewritten) {
  host_sram_autosave_init(0.0);
  for (double t = 1.0; t < 5.0; t += 1.0) host_sram_autosave_tick(t);
  EXPECT_FALSE(fs::exists(save()));
  battery_[0] = 0;
  host_sram_autosave_tick(5.0);
  ASSERT_TRUE(fs::exists(save()));
  fs::remove(save());
  host_sram_autosave_tick(6.0);
  EXPECT_FALSE(fs::exists(save())) << "what was written is remembered";
}

// The player sees that progress is not kept, once, not only a line on
// standard error; then the next check tries again.
TEST_F(SramAutosaveTest, AFailedWriteShowsOnceOnTheScreenAndIsTriedAgain) {
  host_sram_autosave_init(0.0);
  host_test::write_file(root_ / "saves", "a file where the directory should be");
  battery_[1] = 7;
  const host_test::Captured failed = host_test::capture([] { host_sram_autosave_tick(1.0); });
  EXPECT_EQ(failed.out + failed.err, "Unable to write saves/save.srm: Not a directory\n");
  EXPECT_TRUE(osd_fit::shows_whole("Battery save failed: no folder"));
  EXPECT_TRUE(osd_probe::osd_shows("Battery save failed: no folder"));
  snes_osd_reset();
  host_test::capture([] { host_sram_autosave_tick(1.5); });
  EXPECT_TRUE(osd_probe::osd_image().empty()) << "shown again";
  fs::remove(root_ / "saves");
  host_sram_autosave_tick(2.0);
  ASSERT_TRUE(fs::exists(save()));
  EXPECT_EQ(host_test::read_file(save()), battery_text());
}

// A battery save start-up could not read is said on the screen as the
// window opens, naming where its bytes are kept.
TEST_F(SramAutosaveTest, ABatterySaveSetAsideAtStartShowsOnTheScreen) {
  fs::create_directories(root_ / "saves");
  host_test::write_file(save(), std::string(battery_.size(), '\x22'));
  fs::permissions(save(), fs::perms::none);
  {
    AsFilesOwner owner;
    if (!owner.modes_hold()) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
    host_test::capture([] { RtlReadSram(); });
  }
  host_sram_autosave_init(0.0);
  EXPECT_TRUE(osd_fit::shows_whole("Battery save kept aside: save.srm.unreadable"));
  EXPECT_TRUE(osd_probe::osd_shows("Battery save kept aside: save.srm.unreadable"));
}

// A backup that cannot be made (here save.srm.bak is a link that leads
// nowhere) no longer stops the writes during play, and the player sees why
// there is none: once, not every second.
TEST_F(SramAutosaveTest, AWriteWithoutABackupShowsWhyOnceOnTheScreen) {
  host_sram_autosave_init(0.0);
  host_sram_autosave_tick(0.0);
  fs::create_directories(root_ / "saves");
  host_test::write_file(save(), std::string(battery_.size(), '\x22'));  // an earlier session
  fs::create_symlink("nowhere.srm", root_ / "saves" / "save.srm.bak");
  battery_[1] = 7;
  const host_test::Captured first = host_test::capture([] { host_sram_autosave_tick(1.0); });
  EXPECT_EQ(host_test::read_file(save()), battery_text());
  EXPECT_NE(first.out.find("saves/save.srm.bak is in the way"), std::string::npos) << first.out;
  EXPECT_TRUE(osd_fit::shows_whole("No backup made: save.srm.bak is in the way"));
  EXPECT_TRUE(osd_probe::osd_shows("No backup made: save.srm.bak is in the way"));

  snes_osd_reset();
  battery_[2] = 8;
  const host_test::Captured second = host_test::capture([] { host_sram_autosave_tick(2.0); });
  EXPECT_EQ(host_test::read_file(save()), battery_text());
  EXPECT_EQ(second.out + second.err, "");
  EXPECT_TRUE(osd_probe::osd_image().empty()) << "shown again";
  EXPECT_EQ(fs::read_symlink(root_ / "saves" / "save.srm.bak"), "nowhere.srm");
}

}  // namespace
