// The program end to end, for its pictures: each run is a copy of the
// executable in a fresh directory, on the frame test cartridge
// (tests/carts/frame_cart.s), with SDL's dummy drivers. The screenshot must
// show the cartridge's picture rebuilt from its data: the backdrop COLOUR0,
// BG1's vertical stripes of COLOUR1 in odd tile columns scrolled by the HDMA
// table band by band, and sprite 0 (COLOUR1 from the same palette at 128) at
// (100, 80). The last test opens a real window under Xvfb and captures the
// screen with xwd.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/program_fixture.h"

namespace {

namespace fs = std::filesystem;
using program_test::read_file;


// From frame_cart.s.
constexpr uint16_t kColour0 = 0x2842, kColour1 = 0x03FF;
constexpr int kSpriteX = 100, kSpriteY = 80;
struct Band {
  int first, end, scroll;  // lines [first, end) and BG1's horizontal scroll there
};
constexpr Band kBands[] = {{0, 64, 0}, {64, 128, 8}, {128, 192, 16}, {192, 224, 24}};

uint32_t rgb(uint16_t c) {
  auto expand = [](int v) { return uint32_t(v << 3 | v >> 2); };
  return expand(c & 31) << 16 | expand((c >> 5) & 31) << 8 | expand((c >> 10) & 31);
}

// The picture at column x of a frame with extra columns on each side: the
// background map is 32 tiles wide and repeats.
uint32_t expected_pixel(int x, int row, int extra) {
  const int bx = x - extra;
  if (bx >= kSpriteX && bx < kSpriteX + 8 && row >= kSpriteY && row < kSpriteY + 8) return rgb(kColour1);
  for (const Band &band : kBands)
    if (row >= band.first && row < band.end) return ((((bx + band.scroll) % 256 + 256) % 256 / 8) & 1) ? rgb(kColour1) : rgb(kColour0);
  return 0;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * width + x]; }
};

// A binary PPM as the program writes it.
bool read_ppm(const fs::path &path, Picture *out) {
  const std::string bytes = read_file(path);
  int w = 0, h = 0, max = 0, used = 0;
  if (std::sscanf(bytes.c_str(), "P6\n%d %d\n%d\n%n", &w, &h, &max, &used) != 3 || max != 255 || used == 0) return false;
  if (bytes.size() != size_t(used) + size_t(w) * h * 3) return false;
  out->width = w;
  out->height = h;
  out->px.resize(size_t(w) * h);
  for (size_t i = 0; i < out->px.size(); ++i) {
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data()) + used + 3 * i;
    out->px[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  return true;
}

// Rows two lines clear of each band's edges, whatever line the scroll change takes effect on.
void expect_cartridge_picture(const Picture &pic, int extra) {
  int checked = 0;
  for (const Band &band : kBands)
    for (int row = band.first + 2; row < band.end - 2; ++row)
      for (int x = 0; x < pic.width; ++x) {
        ASSERT_EQ(pic.at(x, row), expected_pixel(x, row, extra)) << "x " << x << " row " << row;
        ++checked;
      }
  EXPECT_GT(checked, 200 * pic.width);
}

class OrlandinePresentTest : public program_test::ProgramTest {
 public:
  // Runs the copied program on the cartridge with the environment prefix;
  // the exit code, -1 when it did not exit normally.
  int run(const std::string &env, const std::string &wrapper = "") {
    return shell("env SDL_AUDIODRIVER=dummy " + env + " " + wrapper + " ./orlandine cart.sfc >out.txt 2>err.txt");
  }
  std::string log() const { return out() + err(); }
  void widescreen_config() {
    std::ofstream(dir_ / "config.ini") << "[Graphics]\nWidescreen = 1\n";
  }
};

constexpr const char kDummy[] = "SDL_VIDEODRIVER=dummy ";

// A screenshot at frame 30 of a 30-frame run.
void expect_screenshot(OrlandinePresentTest &test, int width) {
  ASSERT_EQ(test.run(std::string(kDummy) + "TARVIX_RUN_FRAMES=30 TARVIX_SCREENSHOT=shot.ppm TARVIX_SCREENSHOT_FRAME=30"), 0)
      << test.log();
  Picture pic;
  ASSERT_TRUE(read_ppm(test.dir_ / "shot.ppm", &pic));
  ASSERT_EQ(pic.width, width);
  ASSERT_EQ(pic.height, 224);
  expect_cartridge_picture(pic, (width - 256) / 2);
}

TEST_F(OrlandinePresentTest, ScreenshotShowsTheCartridgesPicture) { expect_screenshot(*this, 256); }

TEST_F(OrlandinePresentTest, WidescreenScreenshotIs342WideWithThePictureCentred) {
  widescreen_config();
  expect_screenshot(*this, 342);
}

// Started from another directory, as TARVIX_DUMP_DIR: the relative directory
// is taken from there, not from the program's, and made when missing.
TEST_F(OrlandinePresentTest, ScreenshotDirectoryRangeWritesPresentsCsvAndNumberedPictures) {
  fs::create_directory(dir_ / "elsewhere");
  ASSERT_EQ(shell("cd elsewhere && env SDL_AUDIODRIVER=dummy " + std::string(kDummy) +
                  "TARVIX_RUN_FRAMES=8 TARVIX_SCREENSHOT_DIR=shots TARVIX_SCREENSHOT_FROM=5 TARVIX_SCREENSHOT_TO=7 "
                  "../orlandine ../cart.sfc >../out.txt 2>../err.txt"),
            0)
      << log();
  EXPECT_FALSE(fs::exists(dir_ / "shots"));
  const fs::path shots = dir_ / "elsewhere" / "shots";
  std::istringstream csv(read_file(shots / "presents.csv"));
  std::string line;
  ASSERT_TRUE(std::getline(csv, line));
  EXPECT_EQ(line, "present,frame,alpha,crc32,luma");
  for (unsigned i = 0; i < 3; ++i) {
    ASSERT_TRUE(std::getline(csv, line)) << i;
    unsigned present = 99, frame = 0, crc = 0;
    double alpha = 0, luma = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%u,%u,%lf,%8x,%lf", &present, &frame, &alpha, &crc, &luma), 5) << line;
    EXPECT_EQ(present, i);
    EXPECT_EQ(frame, 5 + i);
    EXPECT_EQ(alpha, 1.0);
    char name[32];
    std::snprintf(name, sizeof name, "present_%06u.ppm", i);
    Picture pic;
    ASSERT_TRUE(read_ppm(shots / name, &pic)) << name;
    double sum = 0;
    for (uint32_t p : pic.px) sum += (p >> 16 & 255) + (p >> 8 & 255) + (p & 255);
    EXPECT_NEAR(luma, sum / 3 / double(pic.px.size()), 0.0005) << name;
  }
  EXPECT_FALSE(std::getline(csv, line)) << line;
  EXPECT_FALSE(fs::exists(dir_ / "shots/present_000003.ppm"));
}

TEST_F(OrlandinePresentTest, FrameBmpHasTheSizeOfTheFrame) {
  widescreen_config();
  ASSERT_EQ(run(std::string(kDummy) + "TARVIX_RUN_FRAMES=12 TARVIX_FRAME_BMP=frame.bmp TARVIX_FRAME_BMP_FRAME=10"), 0)
      << log();
  const std::string bmp = read_file(dir_ / "frame.bmp");
  ASSERT_EQ(bmp.size(), 306486u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
}

// A new player's first run with a real display and no CI variable, so that
// message boxes could be shown: the image remembered in rom.cfg is taken
// without a digest to compare it with, the generated config.ini's scale 3
// (1284 x 720) loses the 6 columns the 1280 x 800 screen cannot hold with the
// window's frame, and a 60-frame run ends by itself.
TEST_F(OrlandinePresentTest, FirstRunUnderXvfbWaitsForNoClick) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb)";
  std::ofstream(dir_ / "rom.cfg") << (dir_ / "cart.sfc").string() << "\n";
  ASSERT_EQ(shell("env -u SDL_VIDEODRIVER -u CI SDL_AUDIODRIVER=dummy TARVIX_RUN_FRAMES=60 ASAN_OPTIONS=detect_leaks=0 "
                  "timeout 60 xvfb-run -a -s '-screen 0 1280x800x24' ./orlandine >out.txt 2>err.txt"),
            0)
      << log();
  for (const char *line : {"' was not verified\n", "] window created: 1278x720 ", "] exit: RUN_FRAMES reached after 60 frames\n"})
    EXPECT_NE(err().find(line), std::string::npos) << line << "\n" << log();
  EXPECT_EQ(err().find("mismatch"), std::string::npos) << log();
}

// The first window takes WindowScale on an X display of 1280 x 1024: scale 2
// is 856 x 480, scale 3 is 1284 x 720 less the columns the display cannot
// hold with a frame; a WindowSize too large for it gives the automatic size.
TEST_F(OrlandinePresentTest, FirstWindowUnderXvfbFollowsTheScale) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb)";
  const struct {
    const char *setting, *created;
  } cases[] = {{"WindowScale = 2", "] window created: 856x480 "},
               {"WindowScale = 3", "] window created: 1278x720 "},
               {"WindowScale = 3\nWindowSize = 20000x20000", "] window created: 1278x720 "}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setting);
    std::ofstream(dir_ / "config.ini") << "[Graphics]\n" << c.setting << "\n";
    ASSERT_EQ(shell("env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy CI=1 TARVIX_RUN_FRAMES=3 ASAN_OPTIONS=detect_leaks=0 "
                    "timeout 60 xvfb-run -a -s '-screen 0 1280x1024x24' ./orlandine cart.sfc >out.txt 2>err.txt"),
              0)
        << log();
    EXPECT_NE(err().find(c.created), std::string::npos) << log();
  }
}

// A file that is no cartridge image, on a real display: the error box (a
// stand-in zenity that notes what it was asked to show) and the terminal
// both name the file and the reason.
TEST_F(OrlandinePresentTest, ErrorBoxAndTerminalNameTheImageAndTheReason) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb)";
  fs::create_directories(dir_ / "tools");
  std::ofstream(dir_ / "tools" / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > box_args.txt\n";
  fs::permissions(dir_ / "tools" / "zenity", fs::perms::owner_all);
  std::ofstream(dir_ / "notes.sfc") << "not a cartridge\n";
  ASSERT_EQ(shell("env -u SDL_VIDEODRIVER -u CI PATH=\"$PWD/tools:$PATH\" SDL_AUDIODRIVER=dummy "
                  "ASAN_OPTIONS=detect_leaks=0 timeout 60 xvfb-run -a ./orlandine notes.sfc >out.txt 2>err.txt"),
            1)
      << log();
  const std::string told = "unable to load rom: " + (dir_ / "notes.sfc").string() + ": image too small (16 bytes)\n";
  EXPECT_NE(err().find("Error: " + told), std::string::npos) << log();
  EXPECT_NE(read_file(dir_ / "box_args.txt").find("--error\n--no-markup\n--title=Orlandine (Recompiled)\n--text=" + told),
            std::string::npos)
      << read_file(dir_ / "box_args.txt");
}

// The image rom.cfg names was moved, and the program is started from the
// desktop, with no argument: one line drops the path, the chooser (a stand-in
// zenity that answers with the cartridge) opens, the cartridge runs, and
// rom.cfg names it from then on.
TEST_F(OrlandinePresentTest, GoneRememberedImageOpensTheChooserAndThePickIsRemembered) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb)";
  const std::string moved = (dir_ / "moved.sfc").string(), picked = (dir_ / "cart.sfc").string();
  fs::create_directories(dir_ / "tools");
  std::ofstream(dir_ / "tools" / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> chooser_args.txt\necho '" << picked
                                           << "'\n";
  fs::permissions(dir_ / "tools" / "zenity", fs::perms::owner_all);
  std::ofstream(dir_ / "rom.cfg") << moved << "\n";
  ASSERT_EQ(shell("env -u SDL_VIDEODRIVER -u CI PATH=\"$PWD/tools:$PATH\" SDL_AUDIODRIVER=dummy TARVIX_RUN_FRAMES=3 "
                  "ASAN_OPTIONS=detect_leaks=0 timeout 60 xvfb-run -a ./orlandine >out.txt 2>err.txt"),
            0)
      << log();
  EXPECT_NE(err().find("[Launcher] " + (dir_ / "rom.cfg").string() + " names '" + moved +
                       "', which cannot be opened (No such file or directory): it is not used; pick the image.\n"),
            std::string::npos)
      << log();
  EXPECT_EQ(read_file(dir_ / "chooser_args.txt").rfind("--file-selection\n", 0), 0u) << read_file(dir_ / "chooser_args.txt");
  EXPECT_EQ(read_file(dir_ / "rom.cfg"), picked + "\n");
}

// Xvfb's screen is black (-br) and has no window manager: the window sits
// centred where the program put it. The 856 x 480 window (base width
// (342 * 5 + 2) / 4 = 428 at scale 2) shows the 256 x 224 frame at the 4:3
// display aspect: 640 x 480 with bars of 108 columns on each side.
TEST_F(OrlandinePresentTest, RealWindowUnderXvfbShowsTheLetterboxedPicture) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xwd >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run or xwd is not installed (Debian packages xvfb and x11-apps)";
  std::ofstream(dir_ / "config.ini") << "[Graphics]\nWindowScale = 2\n";
  // The capture waits until frame 60 was presented (its screenshot file
  // appears), however slow the machine; two seconds of frames follow, then
  // the run ends by itself. CI=1 with no terminal on standard input keeps
  // message boxes away.
  std::ofstream(dir_ / "capture.sh") << "./orlandine cart.sfc >out.txt 2>err.txt </dev/null &\n"
                                        "pid=$!\n"
                                        "until [ -s shot.ppm ] || ! kill -0 $pid 2>/dev/null; do sleep 0.1; done\n"
                                        "sleep 0.2\n"
                                        "xwd -root -silent >screen.xwd\n"
                                        "wait $pid\n";
  ASSERT_EQ(shell("env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy CI=1 TARVIX_RUN_FRAMES=180 TARVIX_SCREENSHOT=shot.ppm "
                  // The X11 stack's own allocations (D-Bus) outlive the run; a
                  // sanitizer build checks the program's memory, not theirs.
                  "ASAN_OPTIONS=detect_leaks=0 "
                  "TARVIX_SCREENSHOT_FRAME=60 "
                  "timeout 60 xvfb-run -a -s '-screen 0 1024x768x24 -br' sh capture.sh"),
            0)
      << log();

  // XWD: a big-endian header, the window name, the colour map, then the pixels.
  const std::string x = read_file(dir_ / "screen.xwd");
  auto be32 = [&](size_t field) {
    const auto *p = reinterpret_cast<const uint8_t *>(x.data()) + 4 * field;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  ASSERT_GE(x.size(), 100u);
  const uint32_t header = be32(0), width = be32(4), height = be32(5), byte_order = be32(7), bpp = be32(11),
                 line = be32(12), red = be32(14), green = be32(15), blue = be32(16), colours = be32(19);
  ASSERT_TRUE(bpp == 24 || bpp == 32) << bpp;
  const size_t pixels = header + size_t(colours) * 12;
  ASSERT_GE(x.size(), pixels + size_t(line) * height);
  auto channel = [](uint32_t p, uint32_t mask) { return (p & mask) >> __builtin_ctz(mask); };
  auto at = [&](int px, int py) {
    const auto *p = reinterpret_cast<const uint8_t *>(x.data()) + pixels + size_t(py) * line + bpp / 8 * size_t(px);
    uint32_t v = 0;
    for (uint32_t b = 0; b < bpp / 8; ++b) v |= uint32_t(p[b]) << (byte_order == 0 ? 8 * b : bpp - 8 - 8 * b);
    return channel(v, red) << 16 | channel(v, green) << 8 | channel(v, blue);
  };
  int x0 = int(width), y0 = int(height), x1 = -1, y1 = -1;
  for (int py = 0; py < int(height); ++py)
    for (int px = 0; px < int(width); ++px)
      if (at(px, py) != 0) x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
  EXPECT_EQ(x0, 84 + 108);
  EXPECT_EQ(y0, 144);
  EXPECT_EQ(x1 - x0 + 1, 640);
  EXPECT_EQ(y1 - y0 + 1, 480);
  if (x1 < 0) return;
  // Inside it, the cartridge's picture scaled by 2.5 across and 480/224 down:
  // sample the middle of each screen pixel's block.
  int checked = 0;
  for (const Band &band : kBands)
    for (int row = band.first + 2; row < band.end - 2; row += 5)
      for (int col = 1; col < 255; col += 3) {
        const int sx = x0 + int((col + 0.5) * 640 / 256), sy = y0 + int((row + 0.5) * 480 / 224);
        EXPECT_EQ(at(sx, sy), expected_pixel(col, row, 0)) << "frame pixel " << col << "," << row;
        ++checked;
      }
  EXPECT_GT(checked, 1000);
}

}  // namespace
