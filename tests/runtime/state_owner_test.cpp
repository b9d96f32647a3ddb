// A save-state file names the cartridge it was saved from and its own bytes
// beside it, and only that cartridge loads it, only while the file holds
// those bytes; a state without the record, with an older build's record, or
// with a damaged one, loads as states always did. One whose record cannot be
// read is neither loaded nor written over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/common_rtl_savestate.h"
#include "runtime/state_owner.h"
#include "support/bitwise_crc32.h"
#include "support/unreadable_files.h"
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
  // A new run of ORLANDINE a few frames in, saved to kState; the machine
  // as it was saved.
  std::vector<uint8_t> a_saved_run() {
    start_over();
    insert("ORLANDINE", 0x20, 0xBEEF);
    play_a_little(5);
    const std::vector<uint8_t> saved = machine();
    save();
    return saved;
  }
  // Play moves on, then kState is loaded: whether it loads, what that
  // prints, and the machine as saved after a load, else as play left it.
  void expect_load_after_play(bool loads, const std::string &told, const std::vector<uint8_t> &saved) {
    play_a_little(9);
    const std::vector<uint8_t> played = machine();
    std::string printed;
    EXPECT_EQ(load(&printed), loads);
    EXPECT_EQ(printed, told);
    EXPECT_TRUE(machine() == (loads ? saved : played)) << "the machine after the load";
  }
  // Whether the state loaded; what it printed goes to *told.
  static bool load(std::string *told) {
    ::testing::internal::CaptureStdout();
    const bool loaded = RtlLoadSnapshot(kState);
    *told = ::testing::internal::GetCapturedStdout();
    return loaded;
  }
};

// The lines a record of the state at kState names its bytes with, each
// key after prefix.
std::string byte_lines(const char *prefix = "") {
  std::ifstream in(kState, std::ios::binary);
  const std::string state((std::istreambuf_iterator<char>(in)), {});
  char lines[96];
  std::snprintf(lines, sizeof lines, "%ssize = %zu\n%scrc32 = %08X\n", prefix, state.size(), prefix,
                unsigned(bitwise_crc32(reinterpret_cast<const uint8_t *>(state.data()), state.size())));
  return lines;
}

TEST_F(StateOwnerTest, ASavedStateNamesTheRunningCartridgeAndItsBytesBesideIt) {
  insert("ORLANDINE", 0x20, 0xBEEF);
  EXPECT_EQ(save(), "");
  EXPECT_EQ(read(kRecord),
            "# The cartridge whose state is saved in the file of this name without .cart\ntitle = ORLANDINE\n"
            "map mode = 20\nchecksum = BEEF\n" + byte_lines());
  insert("Moon & Sun", 0x31, 0x0042);
  play_a_little(3);
  save();
  EXPECT_EQ(read(kRecord),
            "# The cartridge whose state is saved in the file of this name without .cart\ntitle = Moon & Sun\n"
            "map mode = 31\nchecksum = 0042\n" + byte_lines());
  // A cartridge that cannot be named leaves no record of an earlier state.
  snes->cart->identity.known = false;
  save();
  EXPECT_FALSE(fs::exists(kRecord));
  EXPECT_TRUE(fs::exists(kState));
}

// The record is written before the state. When it cannot be written, the
// state is not either (a state beside no record, or another's, would load
// where it must not); when the state cannot be written after it, the record
// goes back to what it was, so the state still there keeps loading.
TEST_F(StateOwnerTest, ASaveThatFailsLeavesTheStateAndItsRecordAsTheyWere) {
  enum Fault { kRecordIsADirectory, kNoRoomForTheState };
  const struct {
    const char *case_name;
    Fault fault;
    bool earlier_record;  // the earlier state has its record (else one of an older build: none)
    const char *told;
  } cases[] = {
      {"the record is a directory", kRecordIsADirectory, false,
       "Save write error: saves/s.sav.cart: it cannot be read (it is a directory, not a regular file): it and its "
       "state are kept as they are\n"},
      {"no room for the state, beside its record", kNoRoomForTheState, true,
       "Save write error: saves/s.sav: File too large\n"},
      {"no room for the state, beside no record", kNoRoomForTheState, false,
       "Save write error: saves/s.sav: File too large\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.case_name);
    const std::vector<uint8_t> saved = a_saved_run();
    if (!c.earlier_record) fs::remove(kRecord);
    if (c.fault == kRecordIsADirectory) fs::create_directory(kRecord);
    const std::string state = read(kState), record = c.earlier_record ? read(kRecord) : "";
    play_a_little(9);

    // A file size limit below the state's size and above the record's.
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit low{c.fault == kNoRoomForTheState ? rlim_t(16384) : limit.rlim_cur, limit.rlim_max};
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &low);
    ::testing::internal::CaptureStdout();
    const bool written = RtlSaveSnapshot(kState);
    const std::string told = ::testing::internal::GetCapturedStdout();
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(written);
    EXPECT_EQ(told, c.told);
    EXPECT_TRUE(read(kState) == state) << "the state was replaced";
    if (c.fault == kRecordIsADirectory) {
      EXPECT_TRUE(fs::is_directory(kRecord));
    } else {
      EXPECT_EQ(fs::exists(kRecord), c.earlier_record);
      EXPECT_EQ(read(kRecord), record);
    }
    std::string load_told;
    if (c.fault == kNoRoomForTheState) {
      EXPECT_TRUE(load(&load_told)) << load_told;
      EXPECT_TRUE(machine() == saved);
    }
  }
}

// Saved by ORLANDINE, then the record as each case leaves it, then loaded
// by the running cartridge after play moved on. Another cartridge's state
// changes nothing and says so in one line; no record, or a damaged one,
// loads (a damaged one with its own line); one that cannot be read does not.
TEST_F(StateOwnerTest, OnlyTheCartridgeARecordNamesLoadsTheState) {
  const std::string damaged_line = "[savestate] saves/s.sav.cart is damaged (%s): saves/s.sav is taken as a state "
                                   "that names no cartridge\n";
  const auto damaged = [&](const char *why) {
    std::string line = damaged_line;
    return line.replace(line.find("%s"), 2, why);
  };
  const std::string refused = "[savestate] state refused: it was saved from another cartridge, \"ORLANDINE\", as its "
                              ".cart file says; the machine was left as it was\n";
  const std::string cut_off = "[savestate] state refused: it is not the state its .cart file names (a save was cut "
                              "off before the state was in place); the machine was left as it was\n";
  // kOlderBuild: the record without its byte lines. kEarlierState: the file
  // holds the state saved before, as a save cut off after its record leaves it.
  enum Record { kAsSaved, kNone, kText, kDirectory, kLong, kOlderBuild, kEarlierState };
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
      {"a record that is a directory", "ORLANDINE 2", 0x20, 0xBEEF, kDirectory, "", false,
       "[savestate] state refused: saves/s.sav.cart, which names its cartridge, cannot be read (it is a directory, "
       "not a regular file); the machine was left as it was\n"},
      {"a record past 4096 bytes", "ORLANDINE 2", 0x20, 0xBEEF, kLong, "", true,
       damaged("it is longer than 4096 bytes")},
      {"an older build's record", "ORLANDINE", 0x20, 0xBEEF, kOlderBuild, "", true, ""},
      {"an older build's record of another cartridge", "ORLANDINE 2", 0x20, 0xBEEF, kOlderBuild, "", false, refused},
      {"a record of other bytes", "ORLANDINE", 0x20, 0xBEEF, kEarlierState, "", false, cut_off},
      {"a record of other bytes and another cartridge", "ORLANDINE 2", 0x20, 0xBEEF, kEarlierState, "", false,
       refused},
      {"a record naming half the bytes", "ORLANDINE 2", 0x20, 0xBEEF, kText,
       "title = ORLANDINE 2\nmap mode = 20\nchecksum = BEEF\nsize = 12\n", true,
       damaged("its size and crc32 lines do not both name bytes")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.case_name);
    const std::vector<uint8_t> saved = a_saved_run();
    if (c.record == kEarlierState) {
      const std::string earlier = read(kState);
      play_a_little(7);
      save();
      write(kState, earlier);
    }
    const std::string record = read(kRecord);
    if (c.record != kAsSaved && c.record != kEarlierState) fs::remove(kRecord);
    if (c.record == kOlderBuild) write(kRecord, record.substr(0, record.find("size = ")));
    if (c.record == kText) write(kRecord, c.text);
    if (c.record == kDirectory) fs::create_directory(kRecord);
    if (c.record == kLong) write(kRecord, record + "#" + std::string(4096, ' ') + "\n");
    if (c.running) {
      insert(c.running, c.map_mode, c.checksum);
    } else {
      snes->cart->identity.known = false;
    }
    expect_load_after_play(c.loads, c.told, saved);
    if (c.record == kAsSaved || c.record == kEarlierState) {
      EXPECT_EQ(read(kRecord), record) << "a load leaves the record as it is";
    }
  }
}

// A save over a state names both in its record until the new one is in
// place; a cut in between leaves either, and the record names each with its
// own cartridge. Saved by ORLANDINE, the record as each case writes it, then
// loaded by the running cartridge.
TEST_F(StateOwnerTest, ARecordNamingTwoStatesNamesEachWithItsOwnCartridge) {
  const std::string other_bytes = "size = 12\ncrc32 = 0BADF00D\n";
  const auto refused = [](const std::string &title) {
    return "[savestate] state refused: it was saved from another cartridge, \"" + title +
           "\", as its .cart file says; the machine was left as it was\n";
  };
  const std::string cut_off = "[savestate] state refused: it is not the state its .cart file names (a save was cut "
                              "off before the state was in place); the machine was left as it was\n";
  const std::string half = "[savestate] saves/s.sav.cart is damaged (its replaced lines do not name a whole state): "
                           "saves/s.sav is taken as a state that names no cartridge\n";
  const std::string moon = "title = MOON\nmap mode = 31\nchecksum = 0042\n";
  const std::string orlandine = "replaced title = ORLANDINE\nreplaced map mode = 20\nreplaced checksum = BEEF\n";
  const struct {
    const char *case_name;
    const char *running;  // ORLANDINE (20, BEEF) or MOON (31, 0042)
    std::string record;  // "@" stands for the lines naming the state's bytes, "@@" for those as the replaced one's
    bool loads;
    std::string told;
  } cases[] = {
      {"the replaced one's bytes, its own cartridge", "ORLANDINE", moon + other_bytes + orlandine + "@@", true, ""},
      {"the replaced one's bytes, another cartridge", "MOON", moon + other_bytes + orlandine + "@@", false,
       refused("ORLANDINE")},
      {"the replaced one's bytes, no cartridge", "MOON", moon + other_bytes + "@@", true, ""},
      {"the new one's bytes", "ORLANDINE", moon + "@" + orlandine + "replaced size = 12\nreplaced crc32 = 0\n", false,
       refused("MOON")},
      {"neither's bytes", "ORLANDINE", moon + other_bytes + orlandine + "replaced size = 12\nreplaced crc32 = 0\n",
       false, refused("MOON")},
      {"neither's bytes, the running cartridge's record", "ORLANDINE",
       "title = ORLANDINE\nmap mode = 20\nchecksum = BEEF\n" + other_bytes + "replaced size = 12\nreplaced crc32 = 0\n",
       false, cut_off},
      {"the replaced one's size without its crc32", "MOON", moon + other_bytes + "@@", true, half},
      {"the replaced one's cartridge without its bytes", "MOON", moon + "@" + orlandine, true, half},
      {"the replaced one's title without its checksum", "MOON",
       moon + other_bytes + "replaced title = ORLANDINE\nreplaced map mode = 20\n@@", true, half},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.case_name);
    const std::vector<uint8_t> saved = a_saved_run();
    std::string record = c.record;
    if (const size_t at = record.find("@@"); at != std::string::npos) {
      std::string lines = byte_lines("replaced ");
      if (std::string(c.case_name).find("without its crc32") != std::string::npos)
        lines = lines.substr(0, lines.find("replaced crc32"));
      record.replace(at, 2, lines);
    } else if (const size_t at = record.find('@'); at != std::string::npos) {
      record.replace(at, 1, byte_lines());
    }
    write(kRecord, record);
    const bool moon_runs = std::string(c.running) == "MOON";
    insert(c.running, moon_runs ? 0x31 : 0x20, moon_runs ? 0x0042 : 0xBEEF);
    expect_load_after_play(c.loads, c.told, saved);
  }
}

// A record that cannot be read was taken as a damaged one: its state loaded
// into any cartridge, and a save replaced both. Whose state it is is not
// known: every cartridge is refused, in one line naming the record and why,
// no save replaces the state or the record, nor is the record copied; once
// it can be read again, its own cartridge loads the state.
TEST_F(StateOwnerTest, ARecordThatCannotBeReadKeepsItsStateForItsOwnCartridge) {
  const std::string refused_line = "[savestate] state refused: saves/s.sav.cart, which names its cartridge, cannot "
                                   "be read (WHY); the machine was left as it was\n";
  const std::string kept_line = "Save write error: saves/s.sav.cart: it cannot be read (WHY): it and its state are "
                                "kept as they are\n";
  for (const unreadable_files::UnreadableCase &c : unreadable_files::kCases) {
    SCOPED_TRACE(c.name);
    AsFilesOwner modes;
    if (!unreadable_files::tried(c, modes)) continue;
    const std::vector<uint8_t> saved = a_saved_run();
    const std::string state = read(kState), record = read(kRecord);
    fs::remove_all("nodes");
    ASSERT_TRUE(unreadable_files::make(c, kRecord, "nodes"));
    std::optional<special_files::FifoRelease> guard;
    if (c.node) guard.emplace(*c.node, kRecord);
    std::string refused = refused_line, kept = kept_line;
    refused.replace(refused.find("WHY"), 3, c.why);
    kept.replace(kept.find("WHY"), 3, c.why);
    for (const char *running : {"ORLANDINE", "ORLANDINE 2"}) {
      SCOPED_TRACE(running);
      insert(running, 0x20, 0xBEEF);
      expect_load_after_play(false, refused, saved);
      EXPECT_STREQ(RtlStateLoadRefusal(), "unreadable");
      ::testing::internal::CaptureStdout();
      EXPECT_FALSE(RtlSaveSnapshot(kState));
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), kept);
    }
    snes->cart->identity.known = false;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlSaveSnapshot(kState)) << "a cartridge that cannot be named";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), kept);
    EXPECT_FALSE(rtl_state_owner_copy(kState, "saves/t.sav"));
    EXPECT_FALSE(fs::exists("saves/t.sav.cart"));

    EXPECT_TRUE(read(kState) == state) << "the state was replaced";
    EXPECT_FALSE(guard && guard->released()) << "the FIFO was opened";
    EXPECT_TRUE(unreadable_files::unchanged_then_restored(c, kRecord, record));
    insert("ORLANDINE", 0x20, 0xBEEF);
    expect_load_after_play(true, "", saved);
  }
}

}  // namespace
