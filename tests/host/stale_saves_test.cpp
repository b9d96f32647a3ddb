// Start-up removes the temporaries that saves cut off mid-write left behind,
// those of an autosave set aside by an earlier start included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/stale_saves.h"
#include "runtime/savestate_fixture.h"
#include "support/gone_process.h"

namespace {

namespace fs = std::filesystem;

using StaleSavesTest = SaveDirFixture;

// A cut while an autosave was set aside (its record written at the new
// name) left that record's temporary for good: only the slots' and the
// battery save's names were swept.
TEST_F(StaleSavesTest, TemporariesOfSetAsideAutosavesGoWithTheOthers) {
  RtlGameInfo title{};
  title.save_prefix = "kelm";
  g_rtl_game_info = &title;
  fs::create_directories("saves");
  const long gone = gone_process_id();
  ASSERT_GT(gone, 0);
  const std::string dead = std::to_string(gone), live = std::to_string(long(getpid()));
  const std::vector<std::string> stale = {"kelm0.ORLANDINE-31-BEEF.sav.cart.tmp" + dead + "_1",
                                          "kelm0.ORLANDINE-31-BEEF.sav.thumb.tmp" + dead + "_2",
                                          "kelm0.refused.sav.tmp" + dead + "_3",
                                          "kelm0.refused-2.sav.cart.tmp" + dead + "_4",
                                          "kelm0.sav.cart.tmp" + dead + "_5"};
  const std::vector<std::string> kept = {"kelm0.ORLANDINE-31-BEEF.sav.cart.tmp" + live + "_6",
                                         "kelm0.a.b.sav.tmp" + dead + "_7",
                                         "kelm0..sav.tmp" + dead + "_8",
                                         "kelm1.refused.sav.tmp" + dead + "_9",
                                         "kelm0.refused.sav.bak.tmp" + dead + "_10",
                                         "kelm0.refused.sav.cart",
                                         "kelm0.ORLANDINE-31-BEEF.sav"};
  for (const auto &names : {stale, kept})
    for (const std::string &name : names) write("saves/" + name, "x");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(host_remove_stale_save_temporaries(), int(stale.size()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[saves] removed 5 temporary files left by saves that were cut off\n");
  for (const std::string &name : stale) EXPECT_FALSE(fs::exists("saves/" + name)) << name;
  for (const std::string &name : kept) EXPECT_TRUE(fs::exists("saves/" + name)) << name;
}

}  // namespace
