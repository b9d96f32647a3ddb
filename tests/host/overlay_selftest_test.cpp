// The overlays driven through the program by its own drills: the virtual
// pad's gestures, the browser's save and load, the rewind filmstrip, the
// volume drill, and run-ahead's promise never to change the game. Each run is
// a few hundred frames on the frame test cartridge under SDL's dummy drivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>

#include "host/program_fixture.h"

namespace {

namespace fs = std::filesystem;
using program_test::read_file;

// The trailing space keeps the last driver assignment apart from the variables each test appends
// after it.
constexpr const char *kDummyDrivers = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ";
// Frames back to back, with the picture widened to 342 columns.
constexpr const char *kFastWideConfig = "[General]\nDisableFrameDelay = 1\n[Graphics]\nWidescreen = 1\n";

class OverlaySelftestTest : public program_test::ProgramTest {
 protected:
  // Every run loads the same cartridge, cart.sfc, with the dummy drivers placed before the test's
  // own variables.
  int run(const std::string &env) const { return run_program(kDummyDrivers + env, "cart.sfc"); }

  // A binary PPM with its header "P6\n<w> <h>\n255\n" and w x h RGB bytes.
  static void expect_ppm(const fs::path &path, int width, int height) {
    ASSERT_TRUE(fs::exists(path)) << path;
    const std::string ppm = read_file(path);
    // For 684x448 the header is "P6\n684 448\n255\n" and 684 * 448 * 3 = 919296 pixel bytes must
    // follow; the products are taken in size_t.
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    EXPECT_EQ(ppm.substr(0, header.size()), header);
    EXPECT_EQ(ppm.size(), header.size() + size_t(width) * size_t(height) * 3);
  }
};

// Reads four bytes in host byte order; memcpy avoids an unaligned load, and the caller must leave
// offset + 4 within the string.
uint32_t u32_at(const std::string &bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

TEST_F(OverlaySelftestTest, PadOpensAndClosesBothOverlaysAndTheFilmstripIsDumped) {
  write("config.ini", kFastWideConfig);
  // The pad drill runs within the 200 frames, and the filmstrip is written to rewind.ppm in the
  // test directory.
  ASSERT_EQ(run("TARVIX_RUN_FRAMES=200 TARVIX_OVERLAY_SELFTEST_PAD=0 TARVIX_REWIND_DUMP=rewind.ppm"), 0) << err();
  const std::string e = err();
  for (const char *line : {"[overlay_selftest_pad] virtual gamepad attached\n",
                           "[overlay_selftest_pad] frame 0: holding Select+R on the pad\n",
                           "[overlay_selftest_pad] frame 60: holding Select+R3 on the pad\n",
                           "] save-state browser OPEN - guest frozen",
                           "] rewind filmstrip OPEN - guest frozen",
                           "[snes_rewind] 60 snapshots every 6 frames (6.0s of history)\n",
                           "[overlay_dump] wrote rewind.ppm (684x448, rewind filmstrip)\n",
                           "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n",
                           "] exit: RUN_FRAMES reached after 200 frames\n"})
    EXPECT_NE(e.find(line), std::string::npos) << line << "\n" << e;
  // No line of the log may contain FAIL, whichever drill printed it.
  EXPECT_EQ(e.find("FAIL"), std::string::npos) << e;
  // Each overlay closed by the pad's B at pump 14, one pump after the press.
  EXPECT_NE(e.find("] save-state browser CLOSED after 16 pumps"), std::string::npos) << e;
  EXPECT_NE(e.find("] rewind filmstrip CLOSED after 16 pumps"), std::string::npos) << e;
  // The dumped overlay is twice the widened picture's 342 columns across.
  expect_ppm(dir_ / "rewind.ppm", 684, 448);
}

TEST_F(OverlaySelftestTest, BrowserDrillSavesWithThumbnailLoadsAndCloses) {
  write("config.ini", kFastWideConfig);
  ASSERT_EQ(run("TARVIX_RUN_FRAMES=60 TARVIX_OVERLAY_SELFTEST=30 TARVIX_OVERLAY_SELFTEST_SAVELOAD=1 "
                "TARVIX_OVERLAY_DUMP=browser.ppm"),
            0)
      << err();
  const std::string e = err();
  for (const char *line : {"[overlay_selftest] opening save-state browser at frame 30\n",
                           "[overlay_selftest] pad X (save)...\n", "[overlay_selftest] pad A (load)...\n",
                           "[overlay_selftest] after load, menu is closed\n",
                           "[overlay_selftest] pumped 30 present passes, closed: ok\n",
                           "[overlay_dump] wrote browser.ppm (684x448, save-state browser)\n"})
    EXPECT_NE(e.find(line), std::string::npos) << line << "\n" << e;

  fs::path thumb;
  // When several thumbnails exist the last one the iterator yields is used.
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir_ / "saves"))
    if (entry.path().extension() == ".thumb") thumb = entry.path();
  ASSERT_FALSE(thumb.empty()) << "no thumbnail under saves/";
  fs::path slot = thumb;
  // Dropping the ".thumb" extension gives the save slot the thumbnail belongs to.
  slot.replace_extension();
  ASSERT_TRUE(fs::exists(slot)) << slot;
  EXPECT_GT(fs::file_size(slot), 0u);
  const std::string bytes = read_file(thumb);
  // 57356 = 12 header bytes ("STHB", width 128, height 112) plus 128 * 112 * 4 = 57344 pixel
  // bytes.
  ASSERT_EQ(bytes.size(), 57356u);
  EXPECT_EQ(bytes.substr(0, 4), "STHB");
  EXPECT_EQ(u32_at(bytes, 4), 128u);
  EXPECT_EQ(u32_at(bytes, 8), 112u);
  // Every pixel word must have its top byte at 0xFF; ASSERT stops at the first offset that does
  // not.
  for (size_t offset = 12; offset < bytes.size(); offset += 4) ASSERT_EQ(u32_at(bytes, offset) >> 24, 0xFFu) << offset;
  expect_ppm(dir_ / "browser.ppm", 684, 448);
}

TEST_F(OverlaySelftestTest, RunAheadLeavesTheStateTraceUnchanged) {
  write("config.ini", kFastWideConfig);
  ASSERT_EQ(run("TARVIX_RUN_FRAMES=300 TARVIX_STATE_TRACE=plain.csv"), 0) << err();
  // Both runs share the directory and config, so the traces differ only by the three run-ahead
  // frames.
  ASSERT_EQ(run("TARVIX_RUN_FRAMES=300 TARVIX_STATE_TRACE=ahead.csv TARVIX_RUNAHEAD=3"), 0) << err();
  EXPECT_NE(err().find("[runahead] 3 frame(s)\n"), std::string::npos) << err();
  const std::string plain = read_file(dir_ / "plain.csv");
  // One trace line per frame: 300 frames give 300 newlines, and the run-ahead trace must match
  // byte for byte.
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 300);
  EXPECT_EQ(plain, read_file(dir_ / "ahead.csv"));
}

TEST_F(OverlaySelftestTest, VolumeDrillLowersTheVolumeByFiveInConfigIni) {
  // The generated config.ini, paced: Volume = 100.
  ASSERT_EQ(run("TARVIX_RUN_FRAMES=12 TARVIX_VOLUME_DEMO=5"), 0) << err();
  // With no config.ini written beforehand the program creates one; the drill of 5 takes Volume
  // from 100 to 95.
  const std::string config = read_file(dir_ / "config.ini");
  // The newlines on both sides make the match a whole line, so a value such as 950 does not pass.
  EXPECT_TRUE(std::regex_search(config, std::regex("\\nVolume = 95\\n"))) << config;
}

}  // namespace
