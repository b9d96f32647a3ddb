// The headless runner end to end: the frame test cartridge run for 600
// frames, its results, the reproducibility of dumps and sound, the tone's
// pitch, the pad script, a cartridge with a homebrew-style header, and the
// exit codes for bad images and arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/command_output.h"
#include "support/dump_picture.h"
#include "support/not_a_cartridge.h"
#include "support/special_files.h"
#include "support/temp_path.h"

#include "console/joypad.h"

namespace {

const std::string kRunner = TARVIX_SNES_RUN;
const std::string kCart = std::string(TARVIX_TEST_CARTS_DIR) + "/frame_cart.sfc";

// The runner with arguments, and environment assignments (NAME=value ...)
// given to it alone.
CommandResult run_with_env(const std::string &environment, const std::string &arguments) {
  return run_command(environment + " " + kRunner + " " + arguments + " 2>&1");
}

CommandResult run(const std::string &arguments) { return run_with_env("", arguments); }

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

uint32_t le32(const std::vector<uint8_t> &bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t> &bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

class SnesRunTest : public ::testing::Test {
 protected:
  TestTempDir temp_;
  std::string dir_ = temp_.str();
};

// The cartridge's results table (see tests/carts/frame_cart.s).
constexpr size_t kResults = 0x300, kResultCount = 11, kResAll = 0x30F, kPadRead = 0x316;

TEST_F(SnesRunTest, TestCartridgeRunsSixHundredFramesReproducibly) {
  for (const char *name : {"a", "b"}) {
    const CommandResult result = run(kCart + " --frames 600 --pad 0A5A --dump " + dir_ + "/" + name + " --wav " + dir_ +
                                 "/" + name + ".wav");
    ASSERT_EQ(result.code, 0) << result.output;
  }
  const std::vector<uint8_t> wram = read_file(dir_ + "/a/wram.bin");
  ASSERT_EQ(wram.size(), 131072u);
  for (size_t i = 0; i < kResultCount; ++i) EXPECT_EQ(wram[kResults + i], 0x01) << "check " << i;
  EXPECT_EQ(wram[kResAll], 0xA5);
  EXPECT_EQ(le16(wram, kPadRead), joypad_auto_read_word(0x0A5A));

  const struct {
    const char *name;
    size_t size;
  } dumps[] = {{"wram.bin", 131072}, {"vram.bin", 65536}, {"cgram.bin", 512}, {"oam.bin", 544}, {"sram.bin", 2048}};
  for (const auto &dump : dumps) {
    const std::vector<uint8_t> a = read_file(dir_ + "/a/" + dump.name);
    EXPECT_EQ(a.size(), dump.size) << dump.name;
    EXPECT_EQ(a, read_file(dir_ + "/b/" + dump.name)) << dump.name;
  }
  // Sprite 0 and the background's colour 1 as the cartridge put them.
  const std::vector<uint8_t> oam = read_file(dir_ + "/a/oam.bin");
  EXPECT_EQ(oam[0], 100);
  EXPECT_EQ(oam[1], 80);
  const std::vector<uint8_t> cgram = read_file(dir_ + "/a/cgram.bin");
  EXPECT_EQ(le16(cgram, 2), 0x03FF);

  const std::vector<uint8_t> wav = read_file(dir_ + "/a.wav");
  EXPECT_EQ(wav, read_file(dir_ + "/b.wav"));
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(le16(wav, 22), 2);       // stereo
  EXPECT_EQ(le32(wav, 24), 32040u);  // rate
  EXPECT_EQ(le16(wav, 34), 16);      // bits
  const size_t frames = le32(wav, 40) / 4;
  // 534 output frames per guest frame; port syncs can run the sound unit a
  // few samples past the last frame boundary.
  EXPECT_GE(frames, 600u * 534u);
  EXPECT_LT(frames, 601u * 534u);

  // The tone: a square wave of 16 source samples at half rate repeats every
  // 32 output samples, 1001.25 Hz. Count the left channel's sign changes over
  // the run once it has started.
  std::vector<int16_t> left;
  for (size_t i = 0; i < frames; ++i) left.push_back(static_cast<int16_t>(le16(wav, 44 + 4 * i)));
  size_t first = 0;
  while (first < left.size() && left[first] == 0) ++first;
  ASSERT_LT(first, 600u * 534u / 10) << "the tone starts within the first frames";
  const size_t from = first + 1000;
  size_t crossings = 0;
  for (size_t i = from + 1; i < left.size(); ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
  const double period = 2.0 * double(left.size() - from) / double(crossings);
  EXPECT_NEAR(period, 32.0, 0.05);
}

// The picture of the cartridge's last frame, rebuilt from its own data: BG1
// stripes (tile 1, colour 1, in odd map columns; colour 0 the backdrop),
// scrolled by the HDMA table band by band, and sprite 0 (colour 129) at its
// OAM position. Colours and the sprite's place come from the run's dumps;
// the HDMA bands are the cartridge's table (see tests/carts/frame_cart.s).
TEST_F(SnesRunTest, FramePictureShowsTheCartridgesBackgroundSpriteAndScrollBands) {
  const CommandResult result = run(kCart + " --frames 30 --dump " + dir_);
  ASSERT_EQ(result.code, 0) << result.output;
  const std::vector<uint8_t> cgram = read_file(dir_ + "/cgram.bin"), oam = read_file(dir_ + "/oam.bin");
  ASSERT_EQ(cgram.size(), 512u);
  ASSERT_EQ(oam.size(), 544u);
  const uint32_t backdrop = cgram_rgb(le16(cgram, 0)), stripe = cgram_rgb(le16(cgram, 2)),
                 sprite_colour = cgram_rgb(le16(cgram, 2 * 129));
  ASSERT_NE(backdrop, stripe);
  const int sprite_x = oam[0], sprite_y = oam[1];

  DumpPicture picture;
  ASSERT_TRUE(read_dump_picture(dir_ + "/frame.png", &picture));
  ASSERT_EQ(picture.width, 256u);
  ASSERT_EQ(picture.height, 224u);

  struct Band {
    int first, end, scroll;  // rows [first, end) and BG1's horizontal scroll there
  };
  const Band bands[] = {{0, 64, 0}, {64, 128, 8}, {128, 192, 16}, {192, 224, 24}};
  int checked = 0;
  for (const Band &band : bands) {
    // Row r is line r + 1, drawn with what the HDMA run of line r wrote: each
    // entry's scroll covers exactly its band of rows, the first included.
    for (int row = band.first; row < band.end; ++row) {
      for (int x = 0; x < 256; ++x) {
        const bool in_sprite = x >= sprite_x && x < sprite_x + 8 && row >= sprite_y && row < sprite_y + 8;
        const uint32_t expected = in_sprite ? sprite_colour : (((x + band.scroll) / 8) & 1) ? stripe : backdrop;
        ASSERT_EQ(picture.at(x, row), expected) << "x " << x << " row " << row;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 224 * 256);
}

// The cartridge with a homebrew-style header (tests/carts/nmi_rtl.s: 2 KiB
// declared in 32 KiB, checksums that do not add up) loads and runs: it took
// an NMI a frame after the first and went round its main loop after each.
TEST_F(SnesRunTest, HomebrewHeaderCartridgeLoadsAndRuns) {
  const CommandResult result = run(std::string(TARVIX_TEST_CARTS_DIR) + "/nmi_rtl.sfc --frames 30 --dump " + dir_);
  ASSERT_EQ(result.code, 0) << result.output;
  EXPECT_NE(result.output.find("[snes_load] name=TARVIX NMI RTL        coproc=0 chips=0 maker=00 -> cartType=1\n"),
            std::string::npos)
      << result.output;
  const std::vector<uint8_t> wram = read_file(dir_ + "/wram.bin");
  ASSERT_EQ(wram.size(), 131072u);
  EXPECT_EQ(le16(wram, 0x300), 29) << "NMIs taken";
  EXPECT_EQ(le16(wram, 0x302), 29) << "passes of the main loop";
}

TEST_F(SnesRunTest, PadScriptChangesTheInputFromItsFrame) {
  write_file(dir_ + "/pads.txt", "# frame input\n0 0001\n\n30 0100  # A from frame 30\n");
  CommandResult result = run(kCart + " --frames 20 --pad-script " + dir_ + "/pads.txt --dump " + dir_ + "/early");
  ASSERT_EQ(result.code, 0) << result.output;
  EXPECT_EQ(le16(read_file(dir_ + "/early/wram.bin"), kPadRead), joypad_auto_read_word(0x0001));
  result = run(kCart + " --frames 40 --pad FFF --pad-script " + dir_ + "/pads.txt --dump " + dir_ + "/late");
  ASSERT_EQ(result.code, 0) << result.output;
  EXPECT_EQ(le16(read_file(dir_ + "/late/wram.bin"), kPadRead), joypad_auto_read_word(0x0100));
}

TEST_F(SnesRunTest, BadImagesAndArgumentsExitWithTheirCodes) {
  write_file(dir_ + "/empty.sfc", "");
  const std::vector<uint8_t> cart = read_file(kCart);
  write_file(dir_ + "/short.sfc", std::string(cart.begin(), cart.begin() + 1000));
  write_file(dir_ + "/noise.sfc", not_a_cartridge::random_bytes(32 * 1024, 5));
  write_file(dir_ + "/bad_script.txt", "10 zz\n");
  write_file(dir_ + "/nul_script.txt", std::string("0 0001\n\n5 0100\0 7\n9 0200\n", 25));
  write_file(dir_ + "/huge.sfc", "");
  write_file(dir_ + "/over_4gib.sfc", "");
  // Sparse files: nothing is written, and neither is read.
  std::filesystem::resize_file(dir_ + "/huge.sfc", 0x1000000 + 512 + 1);
  std::filesystem::resize_file(dir_ + "/over_4gib.sfc", (uint64_t{1} << 32) + 0x8000);
  const struct {
    std::string arguments;
    int code;
    std::string message;
  } cases[] = {
      {dir_ + "/empty.sfc --frames 5", 1, "snes_run: " + dir_ + "/empty.sfc is empty\n"},
      {dir_ + "/huge.sfc --frames 5", 1, "snes_run: " + dir_ + "/huge.sfc is larger than the largest cartridge (16 MiB)\n"},
      {dir_ + "/over_4gib.sfc --frames 5", 1,
       "snes_run: " + dir_ + "/over_4gib.sfc is larger than the largest cartridge (16 MiB)\n"},
      {dir_ + "/short.sfc --frames 5", 1, "snes_run: " + dir_ + "/short.sfc is not a cartridge image that loads\n"},
      {dir_ + "/noise.sfc --frames 5", 1, "snes_run: " + dir_ + "/noise.sfc is not a cartridge image that loads\n"},
      {dir_ + "/missing.sfc --frames 5", 1, "snes_run: cannot read " + dir_ + "/missing.sfc: No such file or directory\n"},
      {"", 2, "snes_run: no image given\n"},
      {kCart, 2, "snes_run: --frames is required\n"},
      {kCart + " --frames 0", 2, "snes_run: --frames takes a whole number of at least 1\n"},
      {kCart + " --frames 5x", 2, "snes_run: --frames takes a whole number of at least 1\n"},
      {kCart + " --frames 5 --pad G1", 2, "snes_run: --pad takes a hexadecimal input word up to FFFFFF\n"},
      {kCart + " --frames 5 --pad 1000000", 2, "snes_run: --pad takes a hexadecimal input word up to FFFFFF\n"},
      {kCart + " --frames 5 --speed 2", 2, "snes_run: unknown option --speed\n"},
      {kCart + " --frames", 2, "snes_run: --frames needs a value\n"},
      {kCart + " " + kCart + " --frames 5", 2, "snes_run: more than one image given\n"},
      {kCart + " --frames 5 --pad-script " + dir_ + "/bad_script.txt", 2,
       "snes_run: " + dir_ + "/bad_script.txt:1: expected \"FRAME HEX\"\n"},
      {kCart + " --frames 5 --pad-script " + dir_ + "/nul_script.txt", 2,
       "snes_run: " + dir_ + "/nul_script.txt:3: expected \"FRAME HEX\"\n"},
      {kCart + " --frames 5 --pad-script " + dir_ + "/none.txt", 2,
       "snes_run: cannot read pad script " + dir_ + "/none.txt\n"},
  };
  for (const auto &c : cases) {
    const CommandResult result = run(c.arguments);
    EXPECT_EQ(result.code, c.code) << c.arguments << "\n" << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << "\n" << result.output;
    if (c.code == 2) {
      EXPECT_NE(result.output.find("usage: snes_run IMAGE --frames N"), std::string::npos);
    }
  }
  const CommandResult help = run("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.output.rfind("usage: snes_run IMAGE --frames N", 0), 0u) << help.output;
}

// An image or pad script that is no regular file is refused in one line
// naming it: a FIFO stalled the runner for ever. Bounded in time, and in what
// it may write.
TEST_F(SnesRunTest, ImagesAndPadScriptsThatAreNoRegularFileAreRefused) {
  for (const special_files::NodeCase &node : {special_files::kFifoCase, special_files::kDirectoryCase,
                                               special_files::kNullDeviceCase, special_files::kZeroDeviceCase}) {
    SCOPED_TRACE(node.name);
    const std::string image = dir_ + "/image" + std::to_string(int(node.node)) + ".sfc";
    const std::string script = dir_ + "/script" + std::to_string(int(node.node)) + ".txt";
    ASSERT_TRUE(special_files::make(node.node, image, dir_ + "/nodes"));
    ASSERT_TRUE(special_files::make(node.node, script, dir_ + "/nodes"));
    const struct {
      std::string arguments, message;
      int code;
    } cases[] = {
        {image + " --frames 5", "snes_run: " + image + " is " + node.kind + "\n", 1},
        {kCart + " --frames 5 --pad-script " + script, "snes_run: pad script " + script + " is " + node.kind + "\n", 2},
    };
    for (const auto &c : cases) {
      const CommandResult result = run_with_env("ulimit -f 65536; timeout -s KILL 60", c.arguments);
      EXPECT_EQ(result.code, c.code) << c.arguments << "\n" << result.output;
      EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
    EXPECT_TRUE(special_files::unchanged(node.node, image));
    EXPECT_TRUE(special_files::unchanged(node.node, script));
  }
}

// A FIFO as the WAV hung the runner until killed; a link leading nowhere had
// its target made. Each is left as it is, and the run fails naming it.
TEST_F(SnesRunTest, WavThatIsNoRegularFileIsLeftAsItIs) {
  for (const special_files::NodeCase &node : special_files::kOutputCases) {
    SCOPED_TRACE(node.name);
    const std::string wav = dir_ + "/run" + std::to_string(int(node.node)) + ".wav";
    ASSERT_TRUE(special_files::make(node.node, wav, dir_ + "/nodes"));
    special_files::FifoRelease guard(node.node, wav);
    const CommandResult result = run_with_env("ulimit -f 65536; timeout -s KILL 60", kCart + " --frames 2 --wav " + wav);
    EXPECT_EQ(result.code, 1) << result.output;
    const std::string told = "snes_run: cannot write " + wav + ": " + node.reason + "\n";
    const size_t at = result.output.find(told);
    EXPECT_NE(at, std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(told, at + 1), std::string::npos) << "said once";
    EXPECT_TRUE(special_files::unchanged(node.node, wav));
    EXPECT_FALSE(guard.released()) << "the FIFO was opened";
  }
}

// The MSU-1 cartridge (tests/carts/msu1_cart.s) beside a synthetic pack, run
// with the add-on switched on: its checks of the add-on's registers, and the
// track in the WAV at its pitch, first at full volume and then at 64.
// Outputs that cannot be written fail the run: what it was for is missing.
TEST_F(SnesRunTest, UnwritableDumpOrWavExitsWithOne) {
  write_file(dir_ + "/blocker", "a file, not a directory");
  const struct {
    std::string option, message;
  } cases[] = {
      {"--dump " + dir_ + "/blocker/dumps", "snes_run: cannot write dumps to " + dir_ + "/blocker/dumps\n"},
      {"--wav " + dir_ + "/blocker/run.wav", "snes_run: cannot write " + dir_ + "/blocker/run.wav: Not a directory\n"},
  };
  for (const auto &c : cases) {
    const CommandResult result = run(kCart + " --frames 2 " + c.option);
    EXPECT_EQ(result.code, 1) << c.option << "\n" << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  }
}

TEST_F(SnesRunTest, Msu1CartridgeReadsItsPackAndItsTrackPlaysInTheWav) {
  const std::string cart = dir_ + "/game.sfc";
  {
    const std::vector<uint8_t> image = read_file(std::string(TARVIX_TEST_CARTS_DIR) + "/msu1_cart.sfc");
    ASSERT_FALSE(image.empty());
    std::ofstream(cart, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
  }
  std::string data;
  for (int i = 0; i < 16; ++i) data += char(0x30 + i * 5);
  write_file(dir_ + "/game.msu", data);
  // Three seconds of a 441 Hz sine (100 source frames a period), looping.
  constexpr double kPi = 3.14159265358979323846;
  constexpr int kAmplitude = 8000;
  std::string track = std::string("MSU1") + std::string(4, '\0');
  for (int i = 0; i < 3 * 44100; ++i) {
    const int16_t s = int16_t(std::lround(kAmplitude * std::sin(2 * kPi * i / 100.0)));
    for (int channel = 0; channel < 2; ++channel) {
      track += char(s & 0xFF);
      track += char((s >> 8) & 0xFF);
    }
  }
  write_file(dir_ + "/game-1.pcm", track);

  const CommandResult result = run_with_env("TARVIX_MSU1=1", cart + " --frames 150 --dump " + dir_ + "/d --wav " + dir_ + "/out.wav");
  ASSERT_EQ(result.code, 0) << result.output;
  EXPECT_NE(result.output.find("[MSU-1] enabled: base='(awaiting ROM path)'"), std::string::npos) << result.output;

  const std::vector<uint8_t> wram = read_file(dir_ + "/d/wram.bin");
  ASSERT_EQ(wram.size(), 0x20000u);
  EXPECT_EQ(wram[0x3FF], 0xA5) << "the cartridge finished";
  EXPECT_EQ(std::string(wram.begin() + 0x400, wram.begin() + 0x406), "S-MSU1");
  EXPECT_EQ(std::string(wram.begin() + 0x406, wram.begin() + 0x40E), data.substr(4, 8));
  EXPECT_EQ(wram[0x40E], 0x09) << "track 9 is missing";
  EXPECT_EQ(wram[0x40F], 0x01) << "track 1 selected";
  EXPECT_EQ(wram[0x410], 0x31) << "playing with repeat";

  const std::vector<uint8_t> wav = read_file(dir_ + "/out.wav");
  ASSERT_GT(wav.size(), 44u);
  const size_t frames = le32(wav, 40) / 4;
  ASSERT_GE(frames, 140u * 534u);
  auto left = [&](size_t i) { return int16_t(le16(wav, 44 + 4 * i)); };
  // Pitch from the zero crossings of a loud stretch; peaks before and after
  // the volume change.
  const size_t from = 10 * 534, to = 50 * 534;
  size_t crossings = 0;
  int loud = 0, quiet = 0;
  for (size_t i = from + 1; i < to; ++i) crossings += (left(i - 1) < 0) != (left(i) < 0);
  for (size_t i = from; i < to; ++i) loud = std::max(loud, std::abs(int(left(i))));
  for (size_t i = 80 * 534; i < 140 * 534; ++i) quiet = std::max(quiet, std::abs(int(left(i))));
  const double hz = crossings / 2.0 / (double(to - from) / 32040.0);
  EXPECT_NEAR(hz, 441.0, 2.0);
  EXPECT_NEAR(loud, kAmplitude, 80);
  EXPECT_NEAR(quiet, kAmplitude * 64 / 255, 40);
}

}  // namespace
