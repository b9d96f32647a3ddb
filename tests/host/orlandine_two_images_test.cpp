// Two images that differ only in their title share the save folder. Each
// battery save here holds bytes of its own image's: a state one image wrote
// that another loads brings its battery RAM along, which the exit writes to
// that image's battery save, so any such load shows in the files.
//
// Saves cut off at each file step, as a crash or a power cut leaves them:
// each operation on a state and its record is cut off after every rename and
// removal it makes, and then both images run twice.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/program_fixture.h"
#include "support/special_files.h"
#include "support/unreadable_files.h"

namespace {

namespace fs = std::filesystem;
using program_test::read_file;

constexpr size_t kBatteryRam = 2048;
constexpr const char *kPlainConfig = "[General]\nDisableFrameDelay = 1\n";
constexpr const char *kAutosaveConfig = "[General]\nDisableFrameDelay = 1\nAutosave = 1\n";

struct Image {
  const char *file, *title, *battery;
  char seed;  // the image's own bytes in its battery save
};
const Image kImageA{"cart.sfc", "TARVIX FRAME TEST", "saves/save.srm", '\xA1'};
const Image kImageB{"two.sfc", "TARVIX FRAME TWO", "saves/save.srm.2048", '\xB2'};

// An operation on a state and its record, as image B makes it.
struct Operation {
  const char *name;
  const char *before;  // the images that run with Autosave first, in this order ("A", "BABA")
  const char *config;  // B's run that is cut off
  const char *env;
  const char *args;
  const char *paths;     // a part of every path the operation's steps touch
  int steps;             // the renames and removals on those paths
  int renames;           // the renames among them
  const char *sessions;  // the images whose session goes on whatever step is cut
  // A's state the operation saves over: its session goes on while the step
  // that replaces it (overwriting_step) is not done.
  int overwriting_step;
};

void PrintTo(const Operation &op, std::ostream *out) { *out << op.name; }

// Every later run is asked to resume resume.sav: a state of B's left there
// without its record would load into A.
constexpr const char *kResume = "--resume-state resume.sav ";
constexpr const char *kBrowserSave = "TARVIX_OVERLAY_SELFTEST=3 TARVIX_OVERLAY_SELFTEST_SAVEONLY=1";

const Operation kOperations[] = {
    // The start sets A's autosave aside, the exit writes B's first one.
    {"SetAsideAndFirstWrite", "A", kAutosaveConfig, "", "", "saves/kelm0", 5, 4, "A", 0},
    // The start sets A's autosave aside over an older one of A's there, and
    // resumes B's own where A's start set it aside; the exit writes B's.
    {"SetAsideOverAnOlderOneAndResumeInPlace", "BABA", kAutosaveConfig, "", "", "saves/kelm0", 6, 5, "AB", 0},
    {"ResumeStateRemoval", "B", kPlainConfig, "", kResume, "resume.sav", 2, 0, "B", 0},
    // The browser's save of slot 1 over B's own autosave there, then the
    // exit's autosave over that.
    {"SlotSaveAndAutosaveOverOwnState", "AB", kAutosaveConfig, kBrowserSave, "", "saves/kelm0", 8, 7, "AB", 0},
    // The browser's save of slot 1, over A's autosave there.
    {"SlotSaveOverAnotherImagesState", "A", kPlainConfig, kBrowserSave, "", "saves/kelm0", 4, 4, "", 2},
};

const Image &image_named(char name) { return name == 'A' ? kImageA : kImageB; }

class TwoImagesTest : public program_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    std::string image = read_file(dir_ / kImageA.file);
    image.replace(0x7FC0, 21, "TARVIX FRAME TWO     ");
    write(kImageB.file, image);
    fs::create_directories(dir_ / "saves");
    for (const Image *i : {&kImageA, &kImageB}) {
      write(i->battery, std::string(kBatteryRam, i->seed));
      write(std::string(i->battery) + ".cart", std::string("title = ") + i->title + "\nmap mode = 20\nchecksum = 0000\n");
    }
  }
  // The exit code; 137 when the run was cut off. prefix: a command the
  // program runs under (as_files_owner).
  int run(const std::string &env, const Image &image, const std::string &args = "",
          const std::string &prefix = "") const {
    return shell("ulimit -f 65536; timeout -s KILL 60 env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TARVIX_RUN_FRAMES=5 " +
                 env + " " + prefix + "./orlandine " + args + image.file + " >out.txt 2>err.txt");
  }
  // The frames of the image's session, as the cartridge keeps them in the
  // battery RAM's first word (XOR $5A5A).
  uint16_t frame_count(const Image &image) const {
    const std::string battery = read_file(dir_ / image.battery);
    EXPECT_EQ(battery.size(), kBatteryRam);
    if (battery.size() < 2) return 0;
    return uint16_t((uint8_t(battery[0]) | uint8_t(battery[1]) << 8) ^ 0x5A5A);
  }
  // The images in order with Autosave (both twice by default), then each
  // battery save's bytes checked. Each image of sessions goes on from the
  // frame count it had in *frames.
  void expect_each_image_keeps_its_own(const std::string &sessions = "", const uint16_t *frames = nullptr,
                                       const std::string &order = "ABAB") const {
    write("config.ini", kAutosaveConfig);
    for (char name : order) {
      const Image &image = image_named(name);
      SCOPED_TRACE(image.file);
      ASSERT_EQ(run("", image, kResume), 0) << out() << err();
      if (sessions.find(name) != std::string::npos) {
        EXPECT_GT(frame_count(image), frames[name - 'A']) << "the session goes on\n" << out();
      }
    }
    expect_battery_saves_their_own();
  }
  // Each battery save and its backup hold their own image's bytes around the
  // words the cartridge writes each frame.
  void expect_battery_saves_their_own() const {
    for (const Image *i : {&kImageA, &kImageB}) {
      for (const std::string &name : {std::string(i->battery), std::string(i->battery) + ".bak"}) {
        const std::string bytes = read_file(dir_ / name);
        ASSERT_EQ(bytes.size(), kBatteryRam) << name;
        EXPECT_TRUE(bytes.substr(2, kBatteryRam - 4) == std::string(kBatteryRam - 4, i->seed))
            << name << " holds another image's battery RAM";
      }
    }
  }
};

// B's run of the operation, again and again from the same files: each time
// with a switch of file_step_cut that acts at the nth step.
class OrlandineStateStepTest : public TwoImagesTest, public ::testing::WithParamInterface<Operation> {
 protected:
  void SetUp() override {
    TwoImagesTest::SetUp();
    const Operation &op = GetParam();
    write("config.ini", kAutosaveConfig);
    for (char name : std::string(op.before)) {
      ASSERT_EQ(run("", image_named(name)), 0) << err();
      frames_[name - 'A'] = frame_count(image_named(name));
    }
    if (op.args == std::string(kResume)) {
      fs::copy_file(dir_ / "saves" / "kelm0.sav", dir_ / "saves" / "resume.sav");
      fs::copy_file(dir_ / "saves" / "kelm0.sav.cart", dir_ / "saves" / "resume.sav.cart");
    }
    fs::copy(dir_ / "saves", dir_ / "before", fs::copy_options::recursive);
  }
  // B's run with the switch set to step, from the files as they were
  // before; its exit code.
  int run_operation(const std::string &switch_name, int step) const {
    const Operation &op = GetParam();
    fs::remove_all(dir_ / "saves");
    fs::copy(dir_ / "before", dir_ / "saves", fs::copy_options::recursive);
    fs::remove(dir_ / "resume.sav");
    fs::remove(dir_ / "resume.sav.cart");
    if (op.args == std::string(kResume)) {
      fs::rename(dir_ / "saves" / "resume.sav", dir_ / "resume.sav");
      fs::rename(dir_ / "saves" / "resume.sav.cart", dir_ / "resume.sav.cart");
    }
    write("config.ini", op.config);
    // ASan wants its runtime first among the libraries; the cutter is no part of the program.
    const std::string cutter = std::string("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 ") +
                               "LD_PRELOAD=" + TARVIX_FILE_STEP_CUT + " TARVIX_TEST_CUT_PATHS=" + op.paths + " " +
                               op.env + " " + switch_name + "=" + std::to_string(step);
    return run(cutter, kImageB, op.args);
  }

  uint16_t frames_[2] = {0, 0};  // each image's frame count after the runs before
};

class OrlandineStateCutTest : public OrlandineStateStepTest {};

TEST_P(OrlandineStateCutTest, EachImageResumesItsOwnSessionAfterACutAtAnyStep) {
  const Operation &op = GetParam();
  int cut = 0;
  for (int step = 1; step <= op.steps + 1; ++step) {
    SCOPED_TRACE("cut after step " + std::to_string(step));
    const int code = run_operation("TARVIX_TEST_CUT_AFTER", step);
    ASSERT_TRUE(code == 137 || code == 0) << code << "\n" << out() << err();
    cut += code == 137;
    expect_each_image_keeps_its_own(op.sessions + std::string(step < op.overwriting_step ? "A" : ""), frames_);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(cut, op.steps) << "every step was cut after, and the run ended after the last";
}

// A disk that fails every rename and removal from some step of the
// operation on, or every rename only: the operation fails there, and each
// state stays where its own image takes it up again, whatever was left half
// done. Renames alone show what removals that fail too would hide: a record
// that could not be put back by a rename must not be removed.
class OrlandineStateFailTest : public OrlandineStateStepTest {};

TEST_P(OrlandineStateFailTest, NoStateIsLostOrLoadedElsewhereWhenStepsFailFromAnyStep) {
  const Operation &op = GetParam();
  const struct {
    const char *switch_name;
    int attempts;
  } failures[] = {
      // One more than the steps that succeed: an attempt that fails anyway
      // (the removal of a file that is not there) counts too.
      {"TARVIX_TEST_FAIL_STEPS_FROM", op.steps + 1},
      {"TARVIX_TEST_FAIL_RENAMES_FROM", op.renames},
  };
  for (const auto &failure : failures) {
    for (int step = 1; step <= failure.attempts; ++step) {
      SCOPED_TRACE(std::string(failure.switch_name) + "=" + std::to_string(step));
      const int code = run_operation(failure.switch_name, step);
      ASSERT_TRUE(code == 0 || code == 4) << code << "\n" << out() << err();
      // Each image once, B first: its run would load A's state the failed
      // steps left unnamed before A's own run saved over it.
      expect_each_image_keeps_its_own(op.sessions + std::string(step <= op.overwriting_step ? "A" : ""), frames_,
                                      "BA");
      if (HasFatalFailure()) return;
    }
  }
}

// A record an older build wrote names no bytes. The other image's start
// sets such an autosave aside under its image's name all the same, and its
// image takes it up there.
TEST_F(TwoImagesTest, AnOlderBuildsAutosaveSetAsideIsResumedByItsImage) {
  write("config.ini", kAutosaveConfig);
  ASSERT_EQ(run("", kImageA), 0) << err();
  const uint16_t frames = frame_count(kImageA);
  const std::string record = read_file(dir_ / "saves" / "kelm0.sav.cart");
  write("saves/kelm0.sav.cart", record.substr(0, record.find("size = ")));
  ASSERT_EQ(run("", kImageB), 0) << err();
  EXPECT_NE(out().find("is set aside as saves/kelm0.TARVIX_FRAME_TEST-20-0000.sav"), std::string::npos) << out();
  ASSERT_EQ(run("", kImageA), 0) << err();
  EXPECT_NE(out().find("is resumed from saves/kelm0.TARVIX_FRAME_TEST-20-0000.sav\n"), std::string::npos) << out();
  EXPECT_GT(frame_count(kImageA), frames) << "the session goes on";
  expect_battery_saves_their_own();
}

// Alternating two images with Autosave, each start set the other's autosave
// aside under a new number (62 files after 260 runs), and neither image ever
// resumed its own session. Each image's autosave set aside now has one name,
// and the image takes it up again: the frame count its battery save carries
// goes on from run to run.
TEST_F(TwoImagesTest, TenAlternatingRunsEachResumeTheirOwnSession) {
  write("config.ini", kAutosaveConfig);
  uint16_t frames[2] = {0, 0};
  for (int run_number = 0; run_number < 10; ++run_number) {
    SCOPED_TRACE(run_number);
    const Image &image = run_number % 2 ? kImageB : kImageA;
    ASSERT_EQ(run("", image), 0) << err();
    if (run_number >= 2) {
      EXPECT_NE(out().find("[saves] this cartridge's autosave, set aside by another image's run, is resumed from "
                           "saves/kelm0." +
                           std::string(run_number % 2 ? "TARVIX_FRAME_TWO" : "TARVIX_FRAME_TEST") + "-20-0000.sav\n"),
                std::string::npos)
          << out();
    }
    const uint16_t count = frame_count(image);
    EXPECT_GT(count, frames[run_number % 2]) << "the session goes on";
    frames[run_number % 2] = count;
    size_t set_aside = 0;
    for (const auto &entry : fs::directory_iterator(dir_ / "saves"))
      set_aside += entry.path().extension() == ".sav" && entry.path().filename() != "kelm0.sav";
    EXPECT_LE(set_aside, 2u);
  }
  EXPECT_GE(frames[0], 4 * 5) << "the frames of five runs of five";
  expect_battery_saves_their_own();
}

using unreadable_files::UnreadableCase;

class OrlandineUnreadableRecordTest : public TwoImagesTest, public ::testing::WithParamInterface<UnreadableCase> {};

// A's autosave and battery save, their records made unreadable, then B,
// which has no battery save of its own, with Autosave: B took the state as
// one of no cartridge and ran on it, took save.srm as its own battery save
// and claimed it, and its exit replaced A's state. B now loads nothing of
// either, and writes over neither; once the records can be read again, A
// resumes its session from both.
TEST_P(OrlandineUnreadableRecordTest, TheOtherImageLoadsNothingOfWhatTheyGuardAndTheirOwnFindsItAgain) {
  const UnreadableCase &c = GetParam();
  const std::string prefix = c.node ? "" : as_files_owner();
  if (shell(prefix + "true") != 0) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
  write("config.ini", kAutosaveConfig);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(run("", kImageA), 0) << err();
  const uint16_t frames = frame_count(kImageA);
  fs::remove(dir_ / kImageB.battery);
  fs::remove(dir_ / (std::string(kImageB.battery) + ".cart"));
  const fs::path saves = dir_ / "saves";
  const std::vector<std::string> guarded = {"kelm0.sav", "save.srm"};
  std::vector<std::string> files, records;
  std::vector<std::unique_ptr<special_files::FifoRelease>> guards;
  for (const std::string &name : guarded) {
    const fs::path record = saves / (name + ".cart");
    files.push_back(read_file(saves / name));
    records.push_back(read_file(record));
    ASSERT_TRUE(unreadable_files::make(c, record, dir_ / "nodes"));
    if (c.node) guards.push_back(std::make_unique<special_files::FifoRelease>(*c.node, record));
  }

  EXPECT_EQ(run("", kImageB, "", prefix), 4) << out() << err();
  EXPECT_NE(out().find(std::string("[savestate] state refused: saves/kelm0.sav.cart, which names its cartridge, "
                                   "cannot be read (") +
                       c.why + "); the machine was left as it was, and this run's autosave is not saved\n"),
            std::string::npos)
      << out();
  EXPECT_EQ(out().find("*** Loading"), std::string::npos) << out();
  EXPECT_NE(err().find(std::string("[saves] saves/save.srm is not known to be this cartridge's, as "
                                   "saves/save.srm.cart cannot be read (") +
                       c.why + "): it is kept as it is, and this run's battery RAM goes to saves/save.srm.2048\n"),
            std::string::npos)
      << err();
  for (size_t i = 0; i < guarded.size(); ++i) {
    const fs::path record = saves / (guarded[i] + ".cart");
    EXPECT_TRUE(read_file(saves / guarded[i]) == files[i]) << guarded[i] << " was written over";
    EXPECT_FALSE(c.node && guards[i]->released()) << "the FIFO was opened";
    EXPECT_TRUE(unreadable_files::unchanged_then_restored(c, record, records[i])) << record;
  }
  for (const char *aside : {"kelm0.refused.sav", "kelm0.TARVIX_FRAME_TEST-20-0000.sav"})
    EXPECT_FALSE(fs::exists(saves / aside)) << aside;
  const std::string b_battery = read_file(dir_ / kImageB.battery);
  ASSERT_EQ(b_battery.size(), kBatteryRam);
  EXPECT_EQ(b_battery.substr(2, kBatteryRam - 4).find(kImageA.seed), std::string::npos)
      << "B runs on A's battery RAM";

  ASSERT_EQ(run("", kImageA), 0) << out() << err();
  EXPECT_NE(out().find("*** Loading slot 1: saves/kelm0.sav\n"), std::string::npos) << out();
  EXPECT_GT(frame_count(kImageA), frames) << "A's session goes on";
  for (const std::string &name : {std::string(kImageA.battery), std::string(kImageA.battery) + ".bak"}) {
    const std::string bytes = read_file(dir_ / name);
    ASSERT_EQ(bytes.size(), kBatteryRam) << name;
    EXPECT_TRUE(bytes.substr(2, kBatteryRam - 4) == std::string(kBatteryRam - 4, kImageA.seed)) << name;
  }
}

// A file at the name a refused autosave goes aside to that cannot be read
// was replaced by the rename: another image's older autosave or its picture,
// and at a numbered name the leftover picture or record of an earlier one.
// At the other image's name the autosave now stays in slot 1 and this run's
// is not saved; a numbered name with any of its files there is taken.
TEST_F(TwoImagesTest, AnUnreadableFileWhereAnAutosaveGoesAsideIsLeft) {
  if (shell(as_files_owner() + "true") != 0) GTEST_SKIP() << "root's file-permission override cannot be dropped";
  const std::string as_owner = "TARVIX_AS_OWNER=1 " + as_files_owner();
  const struct {
    const char *file;   // made unreadable before A runs
    bool others;        // slot 1 holds B's autosave, else a damaged one
    int code;
    const char *told;
  } cases[] = {
      {"saves/kelm0.TARVIX_FRAME_TWO-20-0000.sav", true, 4,
       "this run's autosave is not saved: it cannot be set aside over saves/kelm0.TARVIX_FRAME_TWO-20-0000.sav, as "
       "it cannot be read (Permission denied)\n"},
      {"saves/kelm0.TARVIX_FRAME_TWO-20-0000.sav.thumb", true, 4,
       "over saves/kelm0.TARVIX_FRAME_TWO-20-0000.sav.thumb, as it cannot be read (Permission denied)\n"},
      {"saves/kelm0.refused.sav.thumb", false, 0, "is set aside as saves/kelm0.refused-2.sav, so"},
      {"saves/kelm0.refused.sav.cart", false, 0, "is set aside as saves/kelm0.refused-2.sav, so"},
  };
  write("config.ini", kAutosaveConfig);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    for (const auto &entry : fs::directory_iterator(dir_ / "saves"))
      if (entry.path().filename().string().starts_with("kelm0")) fs::remove(entry.path());
    if (c.others) {
      ASSERT_EQ(run("", kImageB), 0) << err();
    } else {
      write("saves/kelm0.sav", "no state");
    }
    const std::string slot = read_file(dir_ / "saves" / "kelm0.sav");
    write(c.file, "kept");
    fs::permissions(dir_ / c.file, fs::perms::none);
    EXPECT_EQ(run(as_owner, kImageA), c.code) << out() << err();
    EXPECT_NE(out().find(c.told), std::string::npos) << out();
    EXPECT_EQ(read_file(dir_ / c.file), "kept");
    EXPECT_EQ(fs::status(dir_ / c.file).permissions(), fs::perms::none);
    if (c.others) {
      EXPECT_EQ(read_file(dir_ / "saves" / "kelm0.sav"), slot) << "B's autosave stays in slot 1";
    }
  }
}

std::string operation_name(const ::testing::TestParamInfo<Operation> &info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Operations, OrlandineStateCutTest, ::testing::ValuesIn(kOperations), operation_name);
INSTANTIATE_TEST_SUITE_P(Operations, OrlandineStateFailTest, ::testing::ValuesIn(kOperations), operation_name);
INSTANTIATE_TEST_SUITE_P(Records, OrlandineUnreadableRecordTest, ::testing::ValuesIn(unreadable_files::kCases),
                         [](const ::testing::TestParamInfo<UnreadableCase> &info) { return info.param.name; });

}  // namespace
