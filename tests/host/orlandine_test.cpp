// The game's program end to end: each run in a fresh directory with its own
// copy of the executable and SDL's dummy drivers (the disk audio driver where
// the sound is checked), on the frame test cartridge.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/dulm_config.h"
#include "host/program_fixture.h"
#include "support/byte_fields.h"
#include "support/gone_process.h"
#include "support/not_a_cartridge.h"

namespace {

namespace fs = std::filesystem;
using program_test::lines_of;
using program_test::read_file;

// The cartridge's tone: 32 samples a period at 32,040 Hz.
constexpr double kToneHz = 32040.0 / 32.0;
constexpr int kDeviceRate = 32000;  // the generated config.ini's AudioFreq
// A fast run: no pacing, so frames run back to back.
constexpr const char *kUnpacedConfig = "[General]\nDisableFrameDelay = 1\n";

struct ProgramRun {
  int code;
  std::string out, err;
};

class OrlandineTest : public program_test::ProgramTest {
 protected:
  // SDL's dummy video driver and the given audio driver.
  ProgramRun run(const std::string &env, const std::string &args, const char *audio = "dummy") const {
    const int code = run_program("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=" + std::string(audio) + " " + env, args);
    return {code, out(), err()};
  }
  // two.sfc: the frame cartridge under another title, battery RAM and all
  // else the same.
  void write_second_image() const {
    std::string image = read_file(dir_ / "cart.sfc");
    image.replace(0x7FC0, 21, "TARVIX FRAME TWO     ");
    write("two.sfc", image);
  }
};

TEST_F(OrlandineTest, CommandLineAndMissingImageExitCodes) {
  ProgramRun r = run("", "--help");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("usage: ./orlandine"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--resume-state <path>"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "config.ini")) << "--help touches nothing";

  r = run("", "--frobnicate");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--frobnicate"), std::string::npos) << r.err;

  r = run("", "");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("\nYou must legally own a copy of Orlandine.\n"), std::string::npos) << r.err;
}

// An empty image used to run as "no cartridge" and one over 4 GiB was read
// as its size modulo 2^32: both are refused in one line, as is any image
// larger than the largest cartridge, and no battery save is written.
TEST_F(OrlandineTest, EmptyAndOversizedImagesAreRefusedInOneLine) {
  write("empty.sfc", "");
  write("huge.sfc", "");
  write("over_4gib.sfc", "");
  fs::resize_file(dir_ / "huge.sfc", 0x1000000 + 512 + 1);  // sparse files
  fs::resize_file(dir_ / "over_4gib.sfc", (uint64_t{1} << 32) + 0x8000);
  const struct {
    const char *image, *reason;
  } cases[] = {{"empty.sfc", "empty.sfc is empty\n"},
               {"huge.sfc", "huge.sfc is larger than the largest cartridge (16 MiB)\n"},
               {"over_4gib.sfc", "over_4gib.sfc is larger than the largest cartridge (16 MiB)\n"}};
  for (const auto &c : cases) {
    const ProgramRun r = run("TARVIX_RUN_FRAMES=5", c.image);
    EXPECT_EQ(r.code, 1) << c.image << "\n" << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("first frame simulated"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "saves" / "save.srm")) << c.image;
  }
}

// A text file (English, or Greek whose letters read as a header), random
// bytes or a zip archive of a cartridge once ran as a black window with exit
// code 0, became the image rom.cfg names, and had its garbage header claim
// the battery save; with Autosave on, the exit wrote the garbage machine
// over the title's autosave. Each is refused before rom.cfg or any save is
// touched.
TEST_F(OrlandineTest, ImagesWithoutACartridgeHeaderAreRefusedAndTouchNothing) {
  write("config.ini", std::string(kUnpacedConfig) + "Autosave = 1\n");
  ASSERT_EQ(run("TARVIX_RUN_FRAMES=30", "cart.sfc").code, 0) << err();
  // rom.cfg and every file in saves/: a digest of its bytes and its time.
  const auto files = [&] {
    std::map<std::string, std::string> found;
    const auto note = [&](const fs::path &path) {
      found[fs::relative(path, dir_).string()] =
          std::to_string(std::hash<std::string>{}(read_file(path))) + " at " +
          std::to_string(fs::last_write_time(path).time_since_epoch().count());
    };
    note(dir_ / "rom.cfg");
    for (const fs::directory_entry &entry : fs::directory_iterator(dir_ / "saves")) note(entry.path());
    return found;
  };
  const std::map<std::string, std::string> before = files();
  for (const char *name : {"saves/kelm0.sav", "saves/save.srm", "saves/save.srm.cart"})
    ASSERT_EQ(before.count(name), 1u) << name;

  write("walkthrough.sfc", not_a_cartridge::text(40 * 1024));
  write("noise.sfc", not_a_cartridge::random_bytes(64 * 1024, 7));
  write("noise_32k.sfc", not_a_cartridge::random_bytes(32 * 1024, 8));
  write("noise_4m.sfc", not_a_cartridge::random_bytes(4 * 1024 * 1024, 9));
  write("cart.zip", not_a_cartridge::zip_like(64 * 1024));
  write("tutorial_el.sfc", not_a_cartridge::text_with_header_at(not_a_cartridge::Script::greek, 100 * 1024, 5, 0xFFC0));
  for (const char *image :
       {"walkthrough.sfc", "noise.sfc", "noise_32k.sfc", "noise_4m.sfc", "cart.zip", "tutorial_el.sfc"}) {
    SCOPED_TRACE(image);
    const ProgramRun r = run("TARVIX_RUN_FRAMES=30", image);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("Error: unable to load rom: " + (dir_ / image).string() +
                         ": no cartridge header found (is this a cartridge image?)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("first frame simulated"), std::string::npos) << r.err;
    EXPECT_EQ(files(), before);
  }
}

// The cartridge with a homebrew-style header (tests/carts/nmi_rtl.s: 2 KiB
// declared in 32 KiB, checksums that do not add up) starts and runs: by its
// last frame it took an NMI a frame after the first and went round its main
// loop after each.
TEST_F(OrlandineTest, HomebrewHeaderCartridgeStartsAndRuns) {
  fs::copy_file(fs::path(TARVIX_TEST_CARTS_DIR) / "nmi_rtl.sfc", dir_ / "homebrew.sfc");
  const ProgramRun r = run("TARVIX_RUN_FRAMES=30 TARVIX_FRAMEDUMP_START=29", "--framedump dumps homebrew.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("[snes_load] name=TARVIX NMI RTL        coproc=0 chips=0 maker=00 -> cartType=1\n"),
            std::string::npos)
      << r.err;
  const std::string wram = read_file(dir_ / "dumps" / "frame_000029_wram.bin");
  ASSERT_EQ(wram.size(), 131072u);
  EXPECT_EQ(le16(wram, 0x300), 29) << "NMIs taken";
  EXPECT_EQ(le16(wram, 0x302), 29) << "passes of the main loop";
}

// What a new user reads when the image is missing, is a directory or is no
// cartridge image, or the command line is wrong, started from another directory: the image's path
// and the reason, the crash report's real path, and the run report beside
// the program, never in the directory the program was started from.
TEST_F(OrlandineTest, StartFailuresNameTheImageAndTheReportsWhereTheyAre) {
  fs::create_directories(dir_ / "elsewhere" / "folder.sfc");
  const fs::path elsewhere = dir_ / "elsewhere";
  write("elsewhere/notes.sfc", "not a cartridge\n");
  const struct {
    const char *args;
    int code;
    std::string told;
    bool names_a_file;  // then, and only then, the image is said to be unverified
  } cases[] = {
      {"nothere.sfc", 1, "Error: unable to load rom: " + (elsewhere / "nothere.sfc").string() + ": No such file or directory\n",
       false},
      {"folder.sfc", 1, "Error: unable to load rom: " + (elsewhere / "folder.sfc").string() + " is a directory\n", false},
      {"notes.sfc", 1,
       "Error: unable to load rom: " + (elsewhere / "notes.sfc").string() + ": image too small (16 bytes)\n", true},
      {"--bogus", 2, "--bogus", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove(dir_ / "last_run_report.json");
    const int code = shell(std::string("cd elsewhere && env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ../orlandine ") +
                           c.args + " >../out.txt 2>../err.txt");
    EXPECT_EQ(code, c.code);
    EXPECT_NE(err().find(c.told), std::string::npos) << err();
    EXPECT_EQ(err().find("' was not verified\n") != std::string::npos, c.names_a_file) << err();
    EXPECT_TRUE(fs::exists(dir_ / "last_run_report.json"));
    EXPECT_FALSE(fs::exists(elsewhere / "last_run_report.json"));
    if (c.code == 1) {
      const std::string preserved = "[post_mortem] crash report preserved: ";
      const std::string text = err();
      const size_t at = text.find(preserved);
      ASSERT_NE(at, std::string::npos) << text;
      const size_t start = at + preserved.size();
      const fs::path path = text.substr(start, text.find('\n', start) - start);
      EXPECT_EQ(path.parent_path(), dir_) << path;
      EXPECT_TRUE(fs::exists(path)) << path;
    }
  }
}

// A WindowSize the display cannot hold (the dummy display's usable area is
// 1024 x 768) or that is not positive gives the automatic size, scale 2 of
// 428 x 240, and says so; one that fits is taken.
TEST_F(OrlandineTest, WindowSizeFallsBackToTheAutomaticSize) {
  const struct {
    const char *size, *told, *created;
  } cases[] = {
      {"20000x20000",
       "[Graphics] WindowSize = 20000x20000 does not fit the display (1024x768 usable); using the automatic size 856x480\n",
       "] window created: 856x480 "},
      {"-5x-5", "[Graphics] WindowSize = -5x-5 is not a window size; using the automatic size 856x480\n",
       "] window created: 856x480 "},
      {"640x400", nullptr, "] window created: 640x400 "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    write("config.ini", std::string("[Graphics]\nWindowSize = ") + c.size + "\n");
    const ProgramRun r = run("TARVIX_RUN_FRAMES=2", "cart.sfc");
    EXPECT_EQ(r.code, 0) << r.err;
    if (c.told) EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    else EXPECT_EQ(r.err.find("WindowSize"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.created), std::string::npos) << r.err;
  }
}

// Without a sound device the program says how to run silent, and that works
// even where the sound system itself cannot start.
TEST_F(OrlandineTest, NoSoundDeviceTellsHowToRunSilentAndSilentRuns) {
  const std::string hint = "No sound device: set EnableAudio = 0 in config.ini to run silent.\n";
  ProgramRun r = run("TARVIX_RUN_FRAMES=3 SDL_DISKAUDIOFILE=nodir/sound.raw", "cart.sfc", "disk");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Failed to open audio device: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(hint), std::string::npos) << r.out;
  r = run("TARVIX_RUN_FRAMES=3", "cart.sfc", "none");  // SDL's sound cannot start at all
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(hint), std::string::npos) << r.out;
  write("config.local.ini", "[Sound]\nEnableAudio = 0\n");
  r = run("TARVIX_RUN_FRAMES=3", "cart.sfc", "none");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
}

// A plain run is quiet: one summary of the site check, no coverage line
// while coverage is off, no advice for another system.
TEST_F(OrlandineTest, APlainRunIsQuiet) {
  const ProgramRun r = run("TARVIX_RUN_FRAMES=3", "cart.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("site check failed"), std::string::npos);
  const size_t summary = r.err.find("[recomp] site check: ");
  ASSERT_NE(summary, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[recomp] site check: ", summary + 1), std::string::npos);
  EXPECT_NE(r.err.find("TARVIX_SITE_CHECK_LIST=1 lists them\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[coverage]"), std::string::npos) << r.err;
  EXPECT_EQ((r.out + r.err).find("Windows"), std::string::npos) << r.out;
}

// --paused: the loop runs and answers the quit request, but no frame runs
// (one would end the run at once here).
TEST_F(OrlandineTest, PausedStartRunsNoFrame) {
  const int code = shell(
      "(env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TARVIX_RUN_FRAMES=1 ./orlandine --paused cart.sfc "
      ">out.txt 2>err.txt & pid=$!; "
      "for i in $(seq 300); do grep -q 'entering main loop' err.txt && break; sleep 0.1; done; "
      "sleep 0.5; kill -TERM $pid; wait $pid)");
  EXPECT_EQ(code, 0) << err();
  EXPECT_NE(err().find("exit: SDL_QUIT event after 0 frames"), std::string::npos) << err();
}

// The player's 2 KiB battery save and its backup survive, byte for byte, two
// starts of an image whose header declares 32 KiB of battery RAM; that
// image's battery RAM is kept in a file of its own.
TEST_F(OrlandineTest, BatterySaveOfAnotherSizeIsNeverOverwritten) {
  for (int run_number = 0; run_number < 2; ++run_number)
    ASSERT_EQ(run("TARVIX_RUN_FRAMES=10", "cart.sfc").code, 0) << err();
  const std::string save = read_file(dir_ / "saves" / "save.srm"), backup = read_file(dir_ / "saves" / "save.srm.bak");
  ASSERT_EQ(save.size(), 2048u);
  ASSERT_EQ(backup.size(), 2048u);
  std::string image = read_file(dir_ / "cart.sfc");
  image[0x7FD8] = 5;  // 1 KiB << 5
  write("big_ram.sfc", image);
  for (int run_number = 0; run_number < 2; ++run_number) {
    const ProgramRun r = run("TARVIX_RUN_FRAMES=10", "big_ram.sfc");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string told = "[saves] saves/save.srm holds 2048 bytes, not this cartridge's 32768 bytes of battery RAM";
    const size_t first = r.err.find(told);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(told, first + 1), std::string::npos) << "said once\n" << r.err;
  }
  EXPECT_EQ(read_file(dir_ / "saves" / "save.srm"), save);
  EXPECT_EQ(read_file(dir_ / "saves" / "save.srm.bak"), backup);
  EXPECT_EQ(fs::file_size(dir_ / "saves" / "save.srm.32768"), 32768u);
}

// A damaged save.srm.cart (a NUL byte in a line, or grown to 64 GiB, which
// stalled or ended the start) counts as missing: the player's save.srm stays
// this image's battery save, said once, and no save.srm.2048 takes its place.
TEST_F(OrlandineTest, ADamagedIdentityFileLeavesThePlayersSaveInUse) {
  ASSERT_EQ(run("TARVIX_RUN_FRAMES=10", "cart.sfc").code, 0) << err();
  const fs::path identity = dir_ / "saves" / "save.srm.cart";
  const std::string claimed = read_file(identity);
  ASSERT_NE(claimed.find("\nchecksum = "), std::string::npos) << claimed;
  const struct {
    std::string text;
    uint64_t size;
    const char *damage;
  } cases[] = {{std::string("title = FRAME\nmap mode = 2") + '\0' + "\n", 0, "it holds a NUL byte"},
               {claimed, uint64_t{64} << 30, "it is longer than 4096 bytes"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.damage);
    write("saves/save.srm.cart", c.text);
    if (c.size) fs::resize_file(identity, c.size);
    const ProgramRun r = run("TARVIX_RUN_FRAMES=10", "cart.sfc");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string told = std::string("[saves] saves/save.srm.cart is damaged (") + c.damage +
                             "): saves/save.srm is taken as this cartridge's battery save and claimed\n";
    const size_t first = r.err.find(told);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("save.srm.cart", first + told.size()), std::string::npos) << "said once\n" << r.err;
    ASSERT_LT(fs::file_size(identity), 4096u) << "not rewritten";
    EXPECT_EQ(read_file(identity), claimed);
    EXPECT_FALSE(fs::exists(dir_ / "saves" / "save.srm.2048"));
  }
}

// --resume-state deletes the file only when it loaded: a state cut before its
// residue loaded half and was deleted; now it is refused and kept.
TEST_F(OrlandineTest, ResumeStateDeletesOnlyAFileItLoaded) {
  write("config.ini", std::string(kUnpacedConfig) + "Autosave = 1\n");
  ASSERT_EQ(run("TARVIX_RUN_FRAMES=30", "cart.sfc").code, 0) << err();
  write("config.ini", kUnpacedConfig);
  const std::string state = read_file(dir_ / "saves" / "kelm0.sav");
  // Cut just before the execution residue: its length word, then its tag.
  const size_t residue = state.rfind("RBRS");
  ASSERT_NE(residue, std::string::npos);
  const std::string cut = state.substr(0, residue - 4);
  write("cut.sav", cut);
  write("whole.sav", state);

  ProgramRun r = run("TARVIX_RUN_FRAMES=5", "--resume-state cut.sav cart.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("[savestate] state refused: "), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir_ / "cut.sav"), cut);

  r = run("TARVIX_RUN_FRAMES=5", "--resume-state whole.sav cart.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "whole.sav"));
}

// The program runs on measured frame lengths and loads its states under
// that timing: a state whose sound frame clock was moved whole 2^30 steps
// ahead of its sound unit would pass the fixed timing's check and then stall
// every frame on sound syncs that run out of budget. As --resume-state and as
// the autosave it is refused, the run goes at its pace, and the exit autosave
// that replaces the damaged one loads at the next start.
TEST_F(OrlandineTest, StatesLoadUnderTheFrameTimingTheRunUses) {
  write("config.ini", std::string(kUnpacedConfig) + "Autosave = 1\n");
  ASSERT_EQ(run("TARVIX_RUN_FRAMES=30", "cart.sfc").code, 0) << err();
  std::string state = read_file(dir_ / "saves" / "kelm0.sav");
  const size_t residue = state.rfind("RBRS");
  ASSERT_NE(residue, std::string::npos);
  constexpr size_t kStartStep = 18536 + 8, kTargetStep = 18536 + 16;
  for (const size_t at : {residue + kStartStep, residue + kTargetStep}) {
    uint64_t step = 0;
    std::memcpy(&step, &state[at], sizeof step);
    step += uint64_t(1) << 30;
    std::memcpy(&state[at], &step, sizeof step);
  }
  const std::string refused = "[savestate] state refused: its sound frame clock lies beyond its sound unit's reach";
  const std::string stalled = "guest-clock sync timed out";

  write("config.ini", kUnpacedConfig);
  write("moved.sav", state);
  ProgramRun r = run("TARVIX_RUN_FRAMES=5", "--resume-state moved.sav cart.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(refused), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(stalled), std::string::npos) << r.err;
  EXPECT_TRUE(read_file(dir_ / "moved.sav") == state) << "the refused file was not kept as it was";

  write("config.ini", std::string(kUnpacedConfig) + "Autosave = 1\n");
  write("saves/kelm0.sav", state);
  fs::remove(dir_ / "saves" / "kelm0.sav.cart");  // its record names the bytes before the change
  r = run("TARVIX_RUN_FRAMES=5", "cart.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(refused), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(stalled), std::string::npos) << r.err;
  EXPECT_TRUE(read_file(dir_ / "saves" / "kelm0.refused.sav") == state) << "the refused autosave was not kept";
  r = run("TARVIX_RUN_FRAMES=5", "cart.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("[savestate]"), std::string::npos) << r.out;
}

// Another image's autosave, with another battery size, is refused at start;
// the exit's autosave used to overwrite it. It is set aside first, the line
// says where, and put back it loads for its own image.
TEST_F(OrlandineTest, ARefusedAutosaveIsSetAsideBeforeTheExitsSave) {
  write("config.ini", std::string(kUnpacedConfig) + "Autosave = 1\n");
  ASSERT_EQ(run("TARVIX_RUN_FRAMES=30", "cart.sfc").code, 0) << err();
  const std::string autosave = read_file(dir_ / "saves" / "kelm0.sav");
  std::string image = read_file(dir_ / "cart.sfc");
  image[0x7FD8] = 5;  // 1 KiB << 5
  write("big_ram.sfc", image);

  ProgramRun r = run("TARVIX_RUN_FRAMES=5", "big_ram.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  const char *line =
      "[savestate] state refused: it holds 2048 bytes of battery RAM, not this cartridge's 32768; the machine was left "
      "as it was; the autosave saves/kelm0.sav is set aside as saves/kelm0.refused.sav, so the autosave at exit does "
      "not replace it\n";
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  EXPECT_TRUE(read_file(dir_ / "saves" / "kelm0.refused.sav") == autosave);
  EXPECT_FALSE(read_file(dir_ / "saves" / "kelm0.sav") == autosave) << "the exit's autosave is the new image's";

  fs::rename(dir_ / "saves" / "kelm0.refused.sav", dir_ / "saves" / "kelm0.sav");
  fs::rename(dir_ / "saves" / "kelm0.refused.sav.cart", dir_ / "saves" / "kelm0.sav.cart");
  r = run("TARVIX_RUN_FRAMES=5", "cart.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
}

// Two images that differ only in their title, with battery RAM of one size.
// With Autosave on, a run of B after one of A loaded A's autosave: B's
// battery RAM became A's, the exit wrote it over B's battery save, and a
// second run of B replaced the backup too. The record beside A's autosave
// refuses it, so B's battery save and backup come out of two runs byte for
// byte as they do where A never ran, and A's autosave is set aside under
// A's name with its record.
TEST_F(OrlandineTest, AnotherImagesAutosaveNeverReachesThisImagesBatterySave) {
  write_second_image();
  const std::string autosave_on = std::string(kUnpacedConfig) + "Autosave = 1\n";
  // B's battery save made, then two runs of B with Autosave on, after a run
  // of A when asked; the runs of B.
  const auto two_runs_of_b = [&](bool after_a) {
    fs::remove_all(dir_ / "saves");
    write("config.ini", kUnpacedConfig);
    EXPECT_EQ(run("TARVIX_RUN_FRAMES=5", "two.sfc").code, 0) << err();
    write("config.ini", autosave_on);
    if (after_a) {
      EXPECT_EQ(run("TARVIX_RUN_FRAMES=30", "cart.sfc").code, 0) << err();
    }
    std::vector<ProgramRun> runs;
    for (int n = 0; n < 2; ++n) runs.push_back(run("TARVIX_RUN_FRAMES=5", "two.sfc"));
    return runs;
  };
  two_runs_of_b(false);
  const std::string save = read_file(dir_ / "saves" / "save.srm"), backup = read_file(dir_ / "saves" / "save.srm.bak");
  ASSERT_EQ(save.size(), 2048u);
  ASSERT_EQ(backup.size(), 2048u);

  const std::vector<ProgramRun> runs = two_runs_of_b(true);
  const std::string a_autosave = read_file(dir_ / "saves" / "kelm0.TARVIX_FRAME_TEST-20-0000.sav");
  const char *line =
      "[savestate] state refused: it was saved from another cartridge, \"TARVIX FRAME TEST\", as its .cart file says; "
      "the machine was left as it was; the autosave saves/kelm0.sav is set aside as saves/kelm0.TARVIX_FRAME_TEST-20-0000.sav, so the "
      "autosave at exit does not replace it\n";
  EXPECT_NE(runs[0].out.find(line), std::string::npos) << runs[0].out;
  EXPECT_EQ(runs[1].out.find("refused"), std::string::npos) << "B's own autosave loads\n" << runs[1].out;
  EXPECT_EQ(read_file(dir_ / "saves" / "save.srm"), save);
  // The backup is the last write but one: a periodic write during a run on
  // a loaded machine makes it an earlier frame's word (the first and last
  // two bytes), but never A's bytes.
  const std::string backup_now = read_file(dir_ / "saves" / "save.srm.bak");
  ASSERT_EQ(backup_now.size(), backup.size());
  EXPECT_EQ(backup_now.substr(2, backup.size() - 4), backup.substr(2, backup.size() - 4));
  EXPECT_FALSE(a_autosave.empty());
  EXPECT_NE(read_file(dir_ / "saves" / "kelm0.TARVIX_FRAME_TEST-20-0000.sav.cart").find("\ntitle = TARVIX FRAME TEST\n"),
            std::string::npos);
  EXPECT_NE(read_file(dir_ / "saves" / "kelm0.sav.cart").find("\ntitle = TARVIX FRAME TWO\n"), std::string::npos);
}

// --resume-state names its file, and the record beside it (there when the
// program saved it) applies as to a slot: another image's state is refused
// and kept with its record; a state that loads is deleted with its record.
TEST_F(OrlandineTest, ResumeStateHonoursTheRecordBesideIt) {
  write_second_image();
  write("config.ini", std::string(kUnpacedConfig) + "Autosave = 1\n");
  ASSERT_EQ(run("TARVIX_RUN_FRAMES=30", "cart.sfc").code, 0) << err();
  write("config.ini", kUnpacedConfig);
  fs::copy_file(dir_ / "saves" / "kelm0.sav", dir_ / "resume.sav");
  fs::copy_file(dir_ / "saves" / "kelm0.sav.cart", dir_ / "resume.sav.cart");
  const std::string state = read_file(dir_ / "resume.sav"), record = read_file(dir_ / "resume.sav.cart");

  ProgramRun r = run("TARVIX_RUN_FRAMES=5", "--resume-state resume.sav two.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("[savestate] state refused: it was saved from another cartridge, \"TARVIX FRAME TEST\", as "
                       "its .cart file says; the machine was left as it was\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(dir_ / "resume.sav"), state);
  EXPECT_EQ(read_file(dir_ / "resume.sav.cart"), record);

  r = run("TARVIX_RUN_FRAMES=5", "--resume-state resume.sav cart.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("[savestate]"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "resume.sav"));
  EXPECT_FALSE(fs::exists(dir_ / "resume.sav.cart"));
}

TEST_F(OrlandineTest, RunFramesLeavesItsFilesAndReport) {
  const ProgramRun r = run("TARVIX_RUN_FRAMES=120", "cart.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char *name : {"config.ini", "keybinds.ini", "rom.cfg", "saves"})
    EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir_ / "saves"));
  // The cartridge writes its battery RAM every frame.
  EXPECT_EQ(fs::file_size(dir_ / "saves" / "save.srm"), 2048u);
  const std::string remembered = read_file(dir_ / "rom.cfg");
  EXPECT_EQ(fs::path(lines_of(remembered).at(0)), fs::canonical(dir_ / "cart.sfc"));
  for (const char *line : {"' was not verified\n", "] entering main loop\n", "] first frame simulated\n",
                           "] exit: RUN_FRAMES reached after 120 frames\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;

  const nlohmann::json report = nlohmann::json::parse(read_file(dir_ / "last_run_report.json"));
  EXPECT_EQ(report.at("reason"), "atexit");
}

// Every configuration text read stays until the program ends and is freed
// then: a sanitizer build reports no leak after includes and a local file.
TEST_F(OrlandineTest, ConfigurationTextsAreFreedAtExit) {
  write("config.ini", "!include more.ini\n[Sound]\nVolume = 50\n");
  write("more.ini", "[General]\nDisableFrameDelay = 1\n");
  write("config.local.ini", "[Sound]\nVolume = 40\n");
  const ProgramRun r = run("TARVIX_RUN_FRAMES=5", "cart.sfc");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
}

// What a player met: a NUL byte that cut config.ini and keybinds.ini short,
// config.local.ini's settings written into config.ini by the rewrite after a
// change at run time, and temporaries of saves and battery writes killed
// mid-write piling up.
TEST_F(OrlandineTest, ConfigStaysItsOwnANulSpoilsOneLineAndStaleTemporariesGo) {
  write("config.ini", std::string("[General]\nDisableFrameDelay = 1\n[Sound]\nVol\0ume = 5\nEnableAudio = 1\n"
                                  "Volume = 80\n[Graphics]\nWindowScale = 2\n",
                                  107));
  write("config.local.ini", "[Sound]\nEnableAudio = 0\n[Graphics]\nWindowScale = 4\n");
  write("keybinds.ini", std::string("[player1]\nst\0art = Q\na = W\n", 27));
  const long gone = gone_process_id();
  ASSERT_GT(gone, 0);
  const std::string dead = std::to_string(gone), live = std::to_string(long(getpid()));
  fs::create_directories(dir_ / "saves");
  const std::vector<std::string> stale = {"kelm3.sav.tmp" + dead + "_1", "kelm3.sav.thumb.tmp" + dead + "_2",
                                          "kelm3.sav.cart.tmp" + dead + "_4", "kelmquick.sav.tmp" + dead + "_7",
                                          "save.srm.tmp", "save.srm.bak.tmp"};
  const std::vector<std::string> kept = {"kelm3.sav.tmp" + live + "_1", "notes.txt.tmp" + dead + "_1"};
  for (const auto &names : {stale, kept})
    for (const std::string &name : names) write("saves/" + name, std::string(1000, 'x'));
  // Slot 5 is a link: its file's temporaries are beside the file it leads to.
  fs::create_directories(dir_ / "elsewhere");
  fs::create_symlink("../elsewhere/slot5.sav", dir_ / "saves" / "kelm4.sav");
  const std::string beside_target = "elsewhere/slot5.sav.tmp" + dead + "_3";
  write(beside_target, std::string(1000, 'x'));

  // The volume drill turns the volume down at frame 5, so config.ini is rewritten at exit.
  const ProgramRun r = run("TARVIX_RUN_FRAMES=10 TARVIX_VOLUME_DEMO=5", "cart.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char *line : {"config.ini:4: the line holds a NUL byte; it is skipped\n",
                           "keybinds.ini:2: the line holds a NUL byte; it is skipped\n",
                           "[saves] removed 7 temporary files left by saves that were cut off\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  const std::string config = read_file(dir_ / "config.ini");
  for (const char *line : {"\nDisableFrameDelay = 1\n", "\nEnableAudio = 1\n", "\nVolume = 75\n", "\nWindowScale = 2\n"})
    EXPECT_NE(config.find(line), std::string::npos) << line << "\n" << config;
  EXPECT_NE(config.find(std::string("\nVol\0ume = 5\n", 13)), std::string::npos) << "the bad line is the player's";
  for (const std::string &name : stale) EXPECT_FALSE(fs::exists(dir_ / "saves" / name)) << name;
  for (const std::string &name : kept) EXPECT_TRUE(fs::exists(dir_ / "saves" / name)) << name;
  EXPECT_FALSE(fs::exists(dir_ / beside_target));
}

// A config.ini the program may not read (mode 0200, another user's) was
// overwritten with the defaults at start, and by the rewrite at exit after a
// volume change. Only a missing one is generated; one that is there is kept
// byte for byte, the defaults are used, and one line says why.
TEST_F(OrlandineTest, OnlyAMissingConfigIsGeneratedAndAnUnreadableOneIsKept) {
  const ProgramRun generated = run("TARVIX_RUN_FRAMES=2", "cart.sfc");
  ASSERT_EQ(generated.code, 0) << generated.err;
  EXPECT_NE(generated.out.find("[config.ini] Generated config.ini in the anchored directory\n"), std::string::npos)
      << generated.out;
  EXPECT_NE(read_file(dir_ / "config.ini").find("\n[Sound]\n"), std::string::npos);

  // Root reads a file whatever its mode; without that override it reads as
  // its owner does, and 0200 lets the owner write only.
  const std::string as_owner = as_files_owner();
  if (shell(as_owner + "true") != 0) GTEST_SKIP() << "root's override of file modes cannot be dropped here";
  const std::string settings = "[General]\nAutosave = 1\n[Sound]\nVolume = 40\n";
  const struct {
    const char *file, *args;
    std::string named;  // as the program names it
  } configs[] = {{"config.ini", "cart.sfc", "config.ini"},
                 {"mine.ini", "--config mine.ini cart.sfc", (dir_ / "mine.ini").string()}};
  for (const auto &config : configs) {
    SCOPED_TRACE(config.file);
    fs::remove_all(dir_ / "saves");
    write(config.file, settings);
    fs::permissions(dir_ / config.file, fs::perms::owner_write);
    ASSERT_NE(shell(as_owner + "cat " + config.file + " >/dev/null 2>&1"), 0) << "the file reads here";
    // The volume drill turns the volume down at frame 5: a rewrite at exit.
    const int code = shell("timeout -s KILL 60 env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TARVIX_RUN_FRAMES=10 "
                           "TARVIX_VOLUME_DEMO=5 " + as_owner + "./orlandine " + config.args + " >out.txt 2>err.txt");
    EXPECT_EQ(code, 0) << err();
    EXPECT_EQ(read_file(dir_ / config.file), settings);
    EXPECT_EQ(fs::status(dir_ / config.file).permissions() & fs::perms::all, fs::perms::owner_write);
    const std::string told = "[config.ini] " + config.named +
                             " cannot be read (Permission denied): it is left as it is, and the default settings "
                             "are used";
    std::vector<std::string> naming;
    for (const std::string &line : lines_of(out() + err()))
      if (line.find(config.file) != std::string::npos) naming.push_back(line);
    EXPECT_EQ(naming, std::vector<std::string>{told}) << out() << err();
    EXPECT_FALSE(fs::exists(dir_ / "saves" / "kelm0.sav")) << "the file's Autosave = 1 was used";
  }
}

// A first start on a full disk left config.ini and keybinds.ini empty, and
// every later start, which generates only a missing file, ran on settings
// other than the generated ones. Each is now written whole or not at all,
// with the system's reason, and the next start with room writes both; an
// empty one (as earlier versions left it) is filled.
TEST_F(OrlandineTest, SettingsFilesAreWrittenWholeOrNotAtAll) {
  // No room for any file: writes past the file size limit fail as on a full
  // disk, for root too, while its signal is ignored. A pipe takes the output.
  shell("((trap '' XFSZ; ulimit -f 0; exec env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TARVIX_RUN_FRAMES=2 "
        "./orlandine cart.sfc) 2>&1 | cat >out.txt)");
  const std::string told = out();
  EXPECT_FALSE(fs::exists(dir_ / "config.ini"));
  EXPECT_FALSE(fs::exists(dir_ / "keybinds.ini"));
  const std::string lines[] = {
      "Warning: could not write default config.ini to ./config.ini: File too large\n",
      "[Keybinds] Could not write " + (dir_ / "keybinds.ini").string() +
          ": File too large; the default keys are used\n"};
  for (const std::string &line : lines)
    EXPECT_NE(told.find(line), std::string::npos) << line << told;

  const auto written_whole = [&] {
    EXPECT_EQ(read_file(dir_ / "config.ini"), ConfigDefaultText(true));
    const std::string keys = read_file(dir_ / "keybinds.ini");
    EXPECT_EQ(keys.rfind("# SNES Controller Keybinds\n", 0), 0u) << keys;
    EXPECT_NE(keys.find("\n[player2]\na       = X\n"), std::string::npos) << keys;
    EXPECT_EQ(keys.substr(keys.size() - 2), "\n\n") << keys;
  };
  const ProgramRun next = run("TARVIX_RUN_FRAMES=2", "cart.sfc");
  EXPECT_EQ(next.code, 0) << next.err;
  written_whole();

  write("config.ini", "");
  write("keybinds.ini", "");
  const ProgramRun refilled = run("TARVIX_RUN_FRAMES=2", "cart.sfc");
  EXPECT_EQ(refilled.code, 0) << refilled.err;
  const std::string refill_lines[] = {"[config.ini] Generated config.ini in the anchored directory\n",
                                      "[Keybinds] Wrote " + (dir_ / "keybinds.ini").string() + "\n"};
  for (const std::string &line : refill_lines)
    EXPECT_NE(refilled.out.find(line), std::string::npos) << line << refilled.out;
  written_whole();
}

// A write of rom.cfg, keybinds.ini, config.ini or the run report cut off
// before its rename left its temporary for good. The start removes those
// of a writer that is gone; a live process's, and files the program never
// replaces, stay.
TEST_F(OrlandineTest, StaleTemporariesOfTheProgramsOwnFilesGo) {
  write("config.ini", kUnpacedConfig);
  const long gone = gone_process_id();
  ASSERT_GT(gone, 0);
  const std::string dead = std::to_string(gone), live = std::to_string(long(getpid()));
  const std::vector<std::string> stale = {"rom.cfg.tmp" + dead + "_1", "keybinds.ini.tmp" + dead + "_2",
                                          "config.ini.tmp" + dead + "_3", "last_run_report.json.tmp" + dead + "_4"};
  const std::vector<std::string> kept = {"rom.cfg.tmp" + live + "_1", "config.local.ini.tmp" + dead + "_1",
                                         "notes.txt.tmp" + dead + "_1", "rom.cfg.tmp"};
  for (const auto &names : {stale, kept})
    for (const std::string &name : names) write(name, "x");

  const ProgramRun r = run("TARVIX_RUN_FRAMES=2", "cart.sfc");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("[files] removed 3 temporary files left by writes of rom.cfg, keybinds.ini or config.ini "
                       "that were cut off\n"),
            std::string::npos)
      << r.err;
  for (const std::string &name : stale) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const std::string &name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
}

TEST_F(OrlandineTest, StateTraceIsDeterministicAndFrameTimingHasItsHeader) {
  write("config.ini", kUnpacedConfig);
  for (const char *name : {"a", "b"}) {
    const ProgramRun r = run(std::string("TARVIX_RUN_FRAMES=90 VASK_STATE_TRACE=trace_") + name +
                          ".csv TARVIX_FRAME_TIMING=timing_" + name + ".csv",
                      "cart.sfc");
    ASSERT_EQ(r.code, 0) << r.err;
  }
  const std::string a = read_file(dir_ / "trace_a.csv");
  EXPECT_EQ(a, read_file(dir_ / "trace_b.csv"));
  const std::vector<std::string> trace = lines_of(a);
  ASSERT_EQ(trace.size(), 90u);
  EXPECT_EQ(trace.front().substr(0, 2), "1,");
  EXPECT_EQ(trace.back().substr(0, 3), "90,");
  EXPECT_EQ(std::count(trace.back().begin(), trace.back().end(), ','), 9);

  const std::vector<std::string> timing = lines_of(read_file(dir_ / "timing_a.csv"));
  ASSERT_EQ(timing.size(), 91u) << "a row per presentation";
  EXPECT_EQ(timing[0],
            "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,hook_ms,"
            "events_ms,wait_ms");
  EXPECT_EQ(timing[1].substr(0, 2), "1,");
}

// Rising zero crossings in one channel of interleaved stereo 16-bit samples;
// the mean distance between neighbours that are one period apart.
double mean_period(const std::vector<int16_t> &samples, size_t first_frame) {
  double sum = 0;
  int count = 0;
  long previous = -1;
  for (size_t f = first_frame + 1; f < samples.size() / 2; ++f) {
    if (samples[2 * (f - 1)] < 0 && samples[2 * f] >= 0) {
      const long gap = long(f) - previous;
      if (previous >= 0 && gap > 20 && gap < 45) {
        sum += double(gap);
        ++count;
      }
      previous = long(f);
    }
  }
  return count > 1000 ? sum / count : 0;
}

TEST_F(OrlandineTest, ToneReachesTheDeviceAtItsPitchAndTheRingStaysInItsLimits) {
  const ProgramRun r = run("SDL_DISKAUDIOFILE=sound.raw TARVIX_AUDIO_STATS=stats.txt TARVIX_RUN_FRAMES=600", "cart.sfc", "disk");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string raw = read_file(dir_ / "sound.raw");
  std::vector<int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  ASSERT_GT(samples.size() / 2, size_t(kDeviceRate) * 8) << "about ten seconds of sound";
  const double period = mean_period(samples, kDeviceRate);  // after the first second
  const double want = kDeviceRate / kToneHz;                // 31.96 device frames
  EXPECT_NEAR(period, want, want * 0.01);

  // Once a second: the ring never overflowed, and stayed at most a frame's
  // sound above the limit the producer is held back at.
  const std::vector<std::string> stats = lines_of(read_file(dir_ / "stats.txt"));
  ASSERT_GE(stats.size(), 9u);
  for (size_t i = 1; i < stats.size(); ++i) {
    std::istringstream fields(stats[i]);
    uint64_t ms, produced, consumed, dropped, audible, runs, underflows, calls, occupancy, hiwater;
    fields >> ms >> produced >> consumed >> dropped >> audible >> runs >> underflows >> calls >> occupancy >> hiwater;
    EXPECT_EQ(dropped, 0u) << stats[i];
    EXPECT_LE(hiwater, 4096u + 2 * 534u) << stats[i];
    EXPECT_LE(produced - consumed, 4096u + 3 * 534u) << "the device keeps pulling: " << stats[i];
  }
}

}  // namespace
