// A save-state file names the cartridge it was saved from beside it, and only
// that cartridge loads it; a state without the record, or with a damaged
// one, loads as states always did.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/common_rtl_savestate.h"
#include "tests/runtime/savestate_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr char kState[] = "saves/s.sav";
constexpr char kRecord[] = "saves/s.sav.cart";

class StateOwnerTest : public SaveDirFixture {
 protected:
  void SetUp() override {
    SaveDirFixture::SetUp();
    fs::create_directory("saves");
  }
  // The running cartridge's state saved; what it printed.
  static std::string save() {
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(RtlSaveSnapshot(kState));
    return ::testing::internal::GetCapturedStdout();
  }
  // Whether the state loaded; what it printed goes to *told.
  static bool load(std::string *told) {
    ::testing::internal::CaptureStdout();
    const bool loaded = RtlLoadSnapshot(kState);
    *told = ::testing::internal::GetCapturedStdout();
    return loaded;
  }
};

TEST_F(StateOwnerTest, ASavedStateNamesTheRunningCartridgeBesideIt) {
  insert("ORLANDINE", 0x20, 0xBEEF);
  EXPECT_EQ(save(), "");
  EXPECT_EQ(read(kRecord),
            "# The cartridge whose state is saved in the file of this name without .cart\ntitle = ORLANDINE\n"
            "map mode = 20\nchecksum = BEEF\n");
  insert("Moon & Sun", 0x31, 0x0042);
  save();
  EXPECT_EQ(read(kRecord),
            "# The cartridge whose state is saved in the file of this name without .cart\ntitle = Moon & Sun\n"
            "map mode = 31\nchecksum = 0042\n");
  // A cartridge that cannot be named leaves no record of an earlier state.
  snes->cart->identity.known = false;
  save();
  EXPECT_FALSE(fs::exists(kRecord));
  EXPECT_TRUE(fs::exists(kState));
}

// Saved by ORLANDINE, then the record as each case leaves it, then loaded
// by the running cartridge after play moved on. Another cartridge's state
// changes nothing and says so in one line; no record, or a damaged one,
// loads (a damaged one with its own line).
TEST_F(StateOwnerTest, OnlyTheCartridgeARecordNamesLoadsTheState) {
  const std::string damaged_line = "[savestate] saves/s.sav.cart is damaged (%s): saves/s.sav is taken as a state "
                                   "that names no cartridge\n";
  const auto damaged = [&](const char *why) {
    std::string line = damaged_line;
    return line.replace(line.find("%s"), 2, why);
  };
  const std::string refused = "[savestate] state refused: it was saved from another cartridge, \"ORLANDINE\", as its "
                              ".cart file says; the machine was left as it was\n";
  enum Record { kAsSaved, kNone, kText, kDirectory, kLong };
  const struct {
    const char *case_name;
    const char *running;  // title of the running cartridge; null: not known
    uint8_t map_mode;
    uint16_t checksum;
    Record record;
    std::string text;  // for kText
    bool loads;
    std::string told;
  } cases[] = {
      {"the same cartridge", "ORLANDINE", 0x20, 0xBEEF, kAsSaved, "", true, ""},
      {"another title", "ORLANDINE 2", 0x20, 0xBEEF, kAsSaved, "", false, refused},
      {"another map mode", "ORLANDINE", 0x21, 0xBEEF, kAsSaved, "", false, refused},
      {"another checksum", "ORLANDINE", 0x20, 0xBEEE, kAsSaved, "", false, refused},
      {"a cartridge that cannot be named", nullptr, 0, 0, kAsSaved, "", true, ""},
      {"a state saved before records", "ORLANDINE 2", 0x20, 0xBEEF, kNone, "", true, ""},
      {"a record naming nothing", "ORLANDINE 2", 0x20, 0xBEEF, kText, "title = ORLANDINE\n", true,
       damaged("it names no title, map mode and checksum")},
      {"a record with a NUL byte", "ORLANDINE 2", 0x20, 0xBEEF, kText,
       "title = ORLANDINE\nmap mode = 20\nchecksum = BEEF\n\0"s, true, damaged("it holds a NUL byte")},
      {"a record that is a directory", "ORLANDINE 2", 0x20, 0xBEEF, kDirectory, "", true,
       damaged("it is a directory, not a regular file")},
      {"a record past 4096 bytes", "ORLANDINE 2", 0x20, 0xBEEF, kLong, "", true,
       damaged("it is longer than 4096 bytes")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.case_name);
    start_over();
    insert("ORLANDINE", 0x20, 0xBEEF);
    play_a_little(5);
    const std::vector<uint8_t> saved = machine();
    save();
    const std::string record = read(kRecord);
    if (c.record != kAsSaved) fs::remove(kRecord);
    if (c.record == kText) write(kRecord, c.text);
    if (c.record == kDirectory) fs::create_directory(kRecord);
    if (c.record == kLong) write(kRecord, record + "#" + std::string(4096, ' ') + "\n");
    if (c.running) {
      insert(c.running, c.map_mode, c.checksum);
    } else {
      snes->cart->identity.known = false;
    }
    play_a_little(9);
    const std::vector<uint8_t> played = machine();
    std::string told;
    EXPECT_EQ(load(&told), c.loads);
    EXPECT_EQ(told, c.told);
    EXPECT_TRUE(machine() == (c.loads ? saved : played)) << "the machine after the load";
    if (c.record == kAsSaved) {
      EXPECT_EQ(read(kRecord), record) << "a load leaves the record as it is";
    }
  }
}

}  // namespace
