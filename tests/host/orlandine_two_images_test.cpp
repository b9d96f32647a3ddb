// Two images that differ only in their title share the save folder. Each
// battery save here holds bytes of its own image's: a state one image wrote
// that another loads brings its battery RAM along, which the exit writes to
// that image's battery save, so any such load shows in the files.
//
// Saves cut off at each file step, as a crash or a power cut leaves them:
// each operation on a state and its record is cut off after every rename and
// removal it makes, and then both images run twice.
#include <gtest/gtest.h>

#include <string>

#include "host/program_fixture.h"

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
  const char *before;  // "autosave A" or "autosave B": that run first
  const char *config;  // B's run that is cut off
  const char *env;
  const char *args;
  const char *paths;  // a part of every path the operation's steps touch
  int steps;
};

void PrintTo(const Operation &op, std::ostream *out) { *out << op.name; }

// Every later run is asked to resume resume.sav: a state of B's left there
// without its record would load into A.
constexpr const char *kResume = "--resume-state resume.sav ";

const Operation kOperations[] = {
    // The start sets A's autosave aside, the exit writes B's first one.
    {"SetAsideAndFirstWrite", "autosave A", kAutosaveConfig, "", "", "saves/kelm0", 4},
    {"ResumeStateRemoval", "autosave B", kPlainConfig, "", kResume, "resume.sav", 2},
    // The browser's save of slot 1, over A's autosave there.
    {"SlotSaveOverAnotherImagesState", "autosave A", kPlainConfig,
     "TARVIX_OVERLAY_SELFTEST=3 TARVIX_OVERLAY_SELFTEST_SAVEONLY=1", "", "saves/kelm0", 3},
};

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
  // The exit code; 137 when the run was cut off.
  int run(const std::string &env, const Image &image, const std::string &args = "") const {
    return shell("ulimit -f 65536; timeout -s KILL 60 env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TARVIX_RUN_FRAMES=5 " +
                 env + " ./orlandine " + args + image.file + " >out.txt 2>err.txt");
  }
  // Both images twice with Autosave, then each battery save's bytes checked.
  void expect_each_image_keeps_its_own() const {
    write("config.ini", kAutosaveConfig);
    for (const Image *image : {&kImageA, &kImageB, &kImageA, &kImageB}) {
      SCOPED_TRACE(image->file);
      ASSERT_EQ(run("", *image, kResume), 0) << out() << err();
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

class OrlandineStateCutTest : public TwoImagesTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(OrlandineStateCutTest, NoImageLoadsAStateAnotherWroteAfterACutAtAnyStep) {
  const Operation &op = GetParam();
  write("config.ini", kAutosaveConfig);
  const bool a_first = std::string(op.before) == "autosave A";
  ASSERT_EQ(run("", a_first ? kImageA : kImageB), 0) << err();
  if (!a_first) {
    fs::copy_file(dir_ / "saves" / "kelm0.sav", dir_ / "resume.sav");
    fs::copy_file(dir_ / "saves" / "kelm0.sav.cart", dir_ / "resume.sav.cart");
  }
  fs::copy(dir_ / "saves", dir_ / "before", fs::copy_options::recursive);
  // ASan wants its runtime first among the libraries; the cutter is no part of the program.
  const std::string cutter = std::string("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 ") +
                             "LD_PRELOAD=" + TARVIX_FILE_STEP_CUT + " TARVIX_TEST_CUT_PATHS=" + op.paths + " " + op.env;
  int cut = 0;
  for (int step = 1; step <= op.steps + 1; ++step) {
    SCOPED_TRACE("cut after step " + std::to_string(step));
    fs::remove_all(dir_ / "saves");
    fs::copy(dir_ / "before", dir_ / "saves", fs::copy_options::recursive);
    if (!a_first) {
      fs::copy_file(dir_ / "before" / "kelm0.sav", dir_ / "resume.sav", fs::copy_options::overwrite_existing);
      fs::copy_file(dir_ / "before" / "kelm0.sav.cart", dir_ / "resume.sav.cart", fs::copy_options::overwrite_existing);
    }
    write("config.ini", op.config);
    const int code = run(cutter + " TARVIX_TEST_CUT_AFTER=" + std::to_string(step), kImageB, op.args);
    ASSERT_TRUE(code == 137 || code == 0) << code << "\n" << out() << err();
    cut += code == 137;
    expect_each_image_keeps_its_own();
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(cut, op.steps) << "every step was cut after, and the run ended after the last";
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
    // The cartridge writes its frame count, XOR $5A5A, to the battery RAM's first word.
    const std::string battery = read_file(dir_ / image.battery);
    ASSERT_EQ(battery.size(), kBatteryRam);
    const uint16_t count = uint16_t((uint8_t(battery[0]) | uint8_t(battery[1]) << 8) ^ 0x5A5A);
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

INSTANTIATE_TEST_SUITE_P(Operations, OrlandineStateCutTest, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation> &info) { return info.param.name; });

}  // namespace
