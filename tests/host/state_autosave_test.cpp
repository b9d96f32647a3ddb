// The Autosave setting's slot: a state there that start-up refused is set
// aside, never replaced by the exit's save.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/state_autosave.h"
#include "runtime/savestate_fixture.h"
#include "support/special_files.h"

namespace {

namespace fs = std::filesystem;

class StateAutosaveTest : public SaveDirFixture {
 protected:
  void SetUp() override {
    SaveDirFixture::SetUp();
    host_state_autosave_reset();
  }
  void TearDown() override {
    host_state_autosave_reset();
    SaveDirFixture::TearDown();
  }
  // Start-up's load; what it printed.
  static std::string load() {
    ::testing::internal::CaptureStdout();
    host_state_autosave_load();
    return ::testing::internal::GetCapturedStdout();
  }
  // The exit's save; what it printed, and in *saved whether it saved.
  static std::string save(bool *saved = nullptr) {
    ::testing::internal::CaptureStdout();
    const bool done = host_state_autosave_save();
    if (saved) *saved = done;
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(StateAutosaveTest, AnAutosaveThatLoadsStaysAndIsReplacedAtExit) {
  EXPECT_EQ(load(), "");  // none yet: nothing to say, nothing claims a load
  play_a_little(5);
  const std::vector<uint8_t> saved = machine();
  bool written = false;
  EXPECT_EQ(save(&written), "*** Saving slot 1: saves/save0.sav\n");
  EXPECT_TRUE(written);
  play_a_little(9);
  EXPECT_EQ(load(), "*** Loading slot 1: saves/save0.sav\n");
  EXPECT_TRUE(machine() == saved);
  EXPECT_EQ(std::distance(fs::directory_iterator("saves"), fs::directory_iterator()), 1);
}

// Another image's autosave (or a damaged one) is refused at start and used
// to be overwritten at exit. Now it goes to the first free name that says
// so, and the line tells where; when no name is free it stays, and the
// exit's save is left out.
TEST_F(StateAutosaveTest, ARefusedAutosaveIsSetAsideBeforeTheExitsSave) {
  const std::string refused = "another image's state";
  const struct {
    int taken;  // set-aside names already used by earlier refusals
    const char *told;
    const char *kept_as;
  } cases[] = {
      {0,
       "[saves] autosave refused; the autosave saves/save0.sav is set aside as saves/save0.refused.sav, so the "
       "autosave at exit does not replace it\n",
       "saves/save0.refused.sav"},
      {2,
       "[saves] autosave refused; the autosave saves/save0.sav is set aside as saves/save0.refused-3.sav, so the "
       "autosave at exit does not replace it\n",
       "saves/save0.refused-3.sav"},
      {100,
       "[saves] autosave refused; the autosave saves/save0.sav could not be set aside: it is kept, and this run's "
       "autosave is not saved\n",
       "saves/save0.sav"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.taken);
    host_state_autosave_reset();
    start_over();
    for (int n = 1; n <= c.taken; ++n)
      write("saves/save0.refused" + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".sav", "earlier");
    write("saves/save0.sav", refused);
    write("saves/save0.sav.thumb", "its picture");
    const std::string told = load();
    EXPECT_NE(told.find("Save file saves/save0.sav: bad magic/version"), std::string::npos) << told;
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    bool saved = false;
    save(&saved);
    EXPECT_EQ(saved, c.taken < 100) << "an autosave left out is not saved";
    EXPECT_EQ(read(c.kept_as), refused);
    EXPECT_EQ(read(std::string(c.kept_as) + ".thumb"), "its picture");
    if (c.taken > 0) {
      EXPECT_EQ(read("saves/save0.refused.sav"), "earlier");
    }
    if (c.taken < 100) {
      EXPECT_EQ(load(), "*** Loading slot 1: saves/save0.sav\n") << "the exit's save loads";
    }
  }
}

// Another image's autosave with battery RAM of the same size used to load:
// its battery RAM became this image's and the exit wrote it over this
// image's battery save. Its record refuses it, and it goes aside under that
// image's name with the record and its thumbnail; the exit's autosave names
// this image.
TEST_F(StateAutosaveTest, AnotherImagesAutosaveGoesAsideWithItsRecord) {
  insert("IMAGE A", 0x20, 0x1111);
  play_a_little(5);
  save();
  write("saves/save0.sav.thumb", "its picture");
  const std::string autosave = read("saves/save0.sav"), record = read("saves/save0.sav.cart");
  ASSERT_NE(record.find("title = IMAGE A\n"), std::string::npos) << record;

  insert("IMAGE B", 0x20, 0x1111);
  play_a_little(9);
  const std::vector<uint8_t> played = machine();
  EXPECT_EQ(load(),
            "[savestate] state refused: it was saved from another cartridge, \"IMAGE A\", as its .cart file says; the "
            "machine was left as it was; the autosave saves/save0.sav is set aside as saves/save0.IMAGE_A-20-1111.sav, "
            "so the autosave at exit does not replace it\n");
  EXPECT_TRUE(machine() == played);
  EXPECT_EQ(read("saves/save0.IMAGE_A-20-1111.sav"), autosave);
  EXPECT_EQ(read("saves/save0.IMAGE_A-20-1111.sav.cart"), record);
  EXPECT_EQ(read("saves/save0.IMAGE_A-20-1111.sav.thumb"), "its picture");
  for (const char *moved : {"saves/save0.sav", "saves/save0.sav.cart", "saves/save0.sav.thumb"})
    EXPECT_FALSE(fs::exists(moved)) << moved;

  save();
  EXPECT_NE(read("saves/save0.sav.cart").find("title = IMAGE B\n"), std::string::npos);
  EXPECT_EQ(load(), "*** Loading slot 1: saves/save0.sav\n");
  EXPECT_TRUE(machine() == played);
}

// Two images with Autosave, taking turns: each start set the other's
// autosave aside under a new number, and neither image ever resumed its own
// session. Each image's set-aside autosave now has one name, a newer one
// replacing the older, and the image whose autosave the other set aside
// resumes it.
TEST_F(StateAutosaveTest, TwoImagesTakingTurnsEachResumeTheirOwnSession) {
  const char *aside[] = {"saves/save0.IMAGE_A-20-1111.sav", "saves/save0.IMAGE_B-20-2222.sav"};
  std::vector<uint8_t> session[2];
  for (int turn = 0; turn < 6; ++turn) {
    const int image = turn % 2;
    SCOPED_TRACE(turn);
    host_state_autosave_reset();
    insert(image == 0 ? "IMAGE A" : "IMAGE B", 0x20, image == 0 ? 0x1111 : 0x2222);
    play_a_little(uint8_t(40 + turn));  // the machine as a fresh start leaves it
    const std::string told = load();
    if (turn >= 2) {
      EXPECT_NE(told.find(std::string("is resumed from ") + aside[image] + "\n"), std::string::npos) << told;
      EXPECT_TRUE(machine() == session[image]) << "the image's own session";
    }
    play_a_little(uint8_t(turn));
    session[image] = machine();
    save();
    int set_aside = 0;
    for (const auto &entry : fs::directory_iterator("saves"))
      set_aside += entry.path().extension() == ".sav" && entry.path() != "saves/save0.sav";
    EXPECT_EQ(set_aside, turn == 0 ? 0 : 1 + (turn >= 2)) << "one set-aside autosave an image";
  }
}

// Only a set-aside state whose record names this cartridge and the state's
// bytes is resumed: one of an older build (a record without its bytes), one
// whose record names other bytes, one without a record and one set aside
// for another reason are not.
TEST_F(StateAutosaveTest, OnlyAWholeSetAsideAutosaveOfThisImageIsResumed) {
  enum Spoil { kNone, kOlderBuildsRecord, kOtherBytes, kNoRecord, kNumbered };
  const struct {
    const char *case_name;
    Spoil spoil;
  } cases[] = {{"whole", kNone},
               {"an older build's record", kOlderBuildsRecord},
               {"a record of other bytes", kOtherBytes},
               {"no record", kNoRecord},
               {"set aside as damaged", kNumbered}};
  const std::string own = "saves/save0.IMAGE_A-20-1111.sav";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.case_name);
    host_state_autosave_reset();
    start_over();
    insert("IMAGE A", 0x20, 0x1111);
    play_a_little(5);
    const std::vector<uint8_t> saved = machine();
    save();
    fs::rename("saves/save0.sav", own);
    fs::rename("saves/save0.sav.cart", own + ".cart");
    const std::string record = read(own + ".cart");
    if (c.spoil == kOlderBuildsRecord) write(own + ".cart", record.substr(0, record.find("size = ")));
    if (c.spoil == kOtherBytes) write(own, read(own) + "x");
    if (c.spoil == kNoRecord) fs::remove(own + ".cart");
    if (c.spoil == kNumbered) {
      fs::rename(own, "saves/save0.refused.sav");
      fs::rename(own + ".cart", "saves/save0.refused.sav.cart");
    }
    play_a_little(9);
    const std::vector<uint8_t> played = machine();
    const std::string told = load();
    EXPECT_EQ(told.find("[savestate]"), std::string::npos) << told;
    EXPECT_EQ(told.find("resumed") != std::string::npos, c.spoil == kNone) << told;
    EXPECT_TRUE(machine() == (c.spoil == kNone ? saved : played));
  }
}

// An autosave that is no regular file (a FIFO stalled the start for ever)
// is neither read, renamed nor replaced: the line says so, and the exit's
// save is left out.
TEST_F(StateAutosaveTest, AnAutosaveThatIsNoRegularFileStaysAndIsNotReplaced) {
  for (const special_files::NodeCase &node : {special_files::kFifoCase, special_files::kNullDeviceCase}) {
    SCOPED_TRACE(node.name);
    host_state_autosave_reset();
    start_over();
    fs::remove_all("nodes");
    ASSERT_TRUE(special_files::make(node.node, "saves/save0.sav", "nodes"));
    special_files::FifoRelease guard(node.node, "saves/save0.sav");
    EXPECT_EQ(load(), std::string("[savestate] saves/save0.sav is ") + node.kind +
                          ", not a regular file: it is left as it is, and this run's autosave is not saved\n");
    bool saved = true;
    EXPECT_EQ(save(&saved), "");
    EXPECT_FALSE(saved);
    EXPECT_TRUE(special_files::unchanged(node.node, "saves/save0.sav"));
    EXPECT_EQ(std::distance(fs::directory_iterator("saves"), fs::directory_iterator()), 1);
    EXPECT_FALSE(guard.released()) << "the FIFO was opened";
  }
}

// What is no regular file at a name the autosave would be set aside under
// (a FIFO, a directory, a link that leads nowhere, which a rename would
// replace by a file) is named in one line and left as it is; the autosave
// stays, and this run's is not saved.
TEST_F(StateAutosaveTest, NoSpecialFileIsReplacedBySettingAnAutosaveAside) {
  const std::string aside = "saves/save0.IMAGE_A-20-1111.sav";
  for (const special_files::NodeCase &node :
       {special_files::kFifoCase, special_files::kDirectoryCase, special_files::kDanglingLinkCase}) {
    for (const std::string &at : {aside, aside + ".cart", aside + ".thumb"}) {
      SCOPED_TRACE(std::string(node.name) + " at " + at);
      host_state_autosave_reset();
      start_over();
      insert("IMAGE A", 0x20, 0x1111);
      play_a_little(5);
      save();
      const std::string autosave = read("saves/save0.sav"), record = read("saves/save0.sav.cart");
      fs::remove_all("nodes");
      ASSERT_TRUE(special_files::make(node.node, at, "nodes"));
      special_files::FifoRelease guard(node.node, at);
      insert("IMAGE B", 0x20, 0x2222);
      const std::string told = load();
      EXPECT_NE(told.find("; the autosave saves/save0.sav is kept, and this run's autosave is not saved: it cannot "
                          "be set aside over " + at + ", as " + node.reason + "\n"),
                std::string::npos)
          << told;
      bool saved = true;
      save(&saved);
      EXPECT_FALSE(saved);
      EXPECT_EQ(read("saves/save0.sav"), autosave);
      EXPECT_EQ(read("saves/save0.sav.cart"), record);
      EXPECT_TRUE(special_files::unchanged(node.node, at));
      EXPECT_FALSE(guard.released()) << "the FIFO was opened";
      fs::remove_all(at);
    }
  }
}

// The slot's thumbnail that is no regular file stays where it is, named in
// one line, while the autosave goes aside; a set-aside autosave of this
// image whose record is no regular file is named in one line and not
// resumed.
TEST_F(StateAutosaveTest, SpecialFilesBesideAnAutosaveAreLeftAsTheyAre) {
  insert("IMAGE A", 0x20, 0x1111);
  play_a_little(5);
  save();
  ASSERT_TRUE(special_files::make(special_files::Node::kFifo, "saves/save0.sav.thumb", "nodes"));
  special_files::FifoRelease thumb_guard(special_files::Node::kFifo, "saves/save0.sav.thumb");
  insert("IMAGE B", 0x20, 0x2222);
  std::string told = load();
  EXPECT_NE(told.find("[saves] saves/save0.sav.thumb is a FIFO, not a regular file: it is left as it is\n"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("is set aside as saves/save0.IMAGE_A-20-1111.sav,"), std::string::npos) << told;
  EXPECT_TRUE(special_files::unchanged(special_files::Node::kFifo, "saves/save0.sav.thumb"));
  EXPECT_FALSE(fs::exists("saves/save0.IMAGE_A-20-1111.sav.thumb"));

  const std::string aside_record = "saves/save0.IMAGE_A-20-1111.sav.cart";
  fs::remove(aside_record);
  ASSERT_TRUE(special_files::make(special_files::Node::kFifo, aside_record, "nodes"));
  special_files::FifoRelease record_guard(special_files::Node::kFifo, aside_record);
  host_state_autosave_reset();
  insert("IMAGE A", 0x20, 0x1111);
  play_a_little(9);
  const std::vector<uint8_t> played = machine();
  told = load();
  EXPECT_NE(told.find("[saves] " + aside_record +
                      " is a FIFO, not a regular file: it is left as it is, and this cartridge's autosave set aside "
                      "as saves/save0.IMAGE_A-20-1111.sav is not resumed\n"),
            std::string::npos)
      << told;
  EXPECT_TRUE(machine() == played);
  EXPECT_TRUE(special_files::unchanged(special_files::Node::kFifo, aside_record));
  EXPECT_FALSE(thumb_guard.released() || record_guard.released()) << "a FIFO was opened";
}

}  // namespace
