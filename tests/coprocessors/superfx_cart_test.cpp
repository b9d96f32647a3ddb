// The SuperFX plotting cartridge (tests/carts/chip_superfx_plot.s) end to
// end: through the headless runner's dumps, the picture, the bitplanes and
// the arithmetic the test works out itself; in-process, the long fill job
// through save states and rollbacks, a hook at the instruction a load
// resumes, and the state dump's job table.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/ppu.h"
#include "coprocessors/superfx_internal.h"
#include "host/state_dump.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/frame_fixture.h"
#include "support/dump_picture.h"
#include "support/temp_path.h"

namespace {

constexpr char kCart[] = "chip_superfx_plot.sfc";
constexpr uint32_t kResults = 0x0400, kResultsDone = 0x03FF;
constexpr int kFrames = 14;

// The cartridge's inputs.
constexpr int kLineX0 = 10, kLineY0 = 100, kLineSlope = -0x90, kLineCount = 110;
constexpr uint16_t kMultA = 0x12FE, kMultB = 0x0034, kFmultA = 0x7000, kFmultB = 0x3000, kDiv2A = 0x8765,
                   kMergeA = 0x1234, kMergeB = 0x5678;
constexpr int kFillPasses = 2;
constexpr uint32_t kTableFileOffset = 0x8000, kScreen1 = 0x0000, kScreen2 = 0x2000;

using Screen = std::array<uint8_t, 128 * 128>;

// Job 1: three pixels, then the line with y in 8.8 fixed point.
Screen plotScreen() {
  Screen s{};
  s[7 * 128 + 5] = 3;
  s[20 * 128 + 100] = 9;
  s[127 * 128 + 127] = 15;
  uint16_t y = uint16_t(kLineY0 * 256 + 0x80);
  for (int i = 0; i < kLineCount; ++i) {
    s[(y >> 8) * 128 + kLineX0 + i] = 12;
    y = uint16_t(y + kLineSlope);
  }
  return s;
}

// Job 3: colour (x XOR y) + pass, colour 0 left as it was.
Screen fillScreen() {
  Screen s{};
  for (int pass = 0; pass < kFillPasses; ++pass)
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x)
        if (const int c = ((x ^ y) + pass) & 15) s[y * 128 + x] = uint8_t(c);
  return s;
}

// 4-bit characters in columns of 16: character (x / 8) * 16 + y / 8.
std::vector<uint8_t> bitplanes(const Screen &s) {
  std::vector<uint8_t> bytes(8192);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const int row = ((x / 8) * 16 + y / 8) * 32 + (y % 8) * 2;
      for (int plane = 0; plane < 4; ++plane)
        if ((s[y * 128 + x] >> plane) & 1) bytes[row + plane % 2 + plane / 2 * 16] |= uint8_t(0x80 >> (x % 8));
    }
  return bytes;
}

std::vector<uint8_t> readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint16_t le16(const std::vector<uint8_t> &bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

TEST(SuperFxCartRunTest, DumpsShowThePixelsTheLineAndTheArithmetic) {
  TestTempDir temp;
  const std::string dir = temp.str();
  const std::string image = std::string(TARVIX_TEST_CARTS_DIR) + "/" + kCart;
  const std::string command = std::string(TARVIX_SNES_RUN) + " " + image + " --frames " + std::to_string(kFrames) +
                              " --dump " + dir + " > " + dir + "/out.txt 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

  const std::vector<uint8_t> wram = readFile(dir + "/wram.bin"), sram = readFile(dir + "/sram.bin"),
                             cgram = readFile(dir + "/cgram.bin"), rom = readFile(image);
  ASSERT_EQ(wram.size(), 0x20000u);
  ASSERT_EQ(sram.size(), 0x10000u);
  ASSERT_EQ(cgram.size(), 512u);
  ASSERT_EQ(wram[kResultsDone], 0xA5) << "the cartridge finished";

  // The arithmetic of job 2.
  const uint16_t mult = uint16_t(int8_t(kMultA & 0xFF) * int8_t(kMultB & 0xFF));
  const uint16_t fmult = uint16_t((int32_t(int16_t(kFmultA)) * int16_t(kFmultB)) >> 16);
  const uint16_t div2 = uint16_t(int16_t(kDiv2A) >> 1);
  const uint16_t merge = uint16_t((kMergeA & 0xFF00) | kMergeB >> 8);
  const uint16_t getb = rom[kTableFileOffset + 3], getbs = uint16_t(int8_t(rom[kTableFileOffset + 4]));
  const uint16_t expected[] = {mult, fmult, div2, merge, getb, getbs};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(le16(wram, kResults + 2 * i), expected[i]) << i;
  EXPECT_EQ(wram[kResults + 0x10], 1) << "the masked job raised no interrupt";
  EXPECT_EQ(wram[kResults + 0x11], 2);

  // The bitplanes of both screens in the GSU's RAM.
  const Screen plotted = plotScreen();
  EXPECT_TRUE(std::equal(sram.begin() + kScreen1, sram.begin() + kScreen1 + 8192, bitplanes(plotted).begin()));
  EXPECT_TRUE(std::equal(sram.begin() + kScreen2, sram.begin() + kScreen2 + 8192, bitplanes(fillScreen()).begin()));

  // The picture: job 1's screen in the top left corner, in the cartridge's
  // colours, the backdrop elsewhere.
  DumpPicture picture;
  ASSERT_TRUE(read_dump_picture(dir + "/frame.png", &picture));
  ASSERT_EQ(picture.width, 256u);
  ASSERT_EQ(picture.height, 224u);
  int mismatches = 0;
  for (int y = 0; y < 224; ++y)
    for (int x = 0; x < 256; ++x) {
      const uint8_t colour = x < 128 && y < 128 ? plotted[y * 128 + x] : 0;
      if (picture.at(x, y) != cgram_rgb(le16(cgram, 2 * colour)) && ++mismatches < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " colour " << int(colour);
    }
  EXPECT_EQ(mismatches, 0);
}

class SuperFxCartTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    superfx_job_log_reset();
  }
  static SuperFx *chip() { return g_snes->cart->superfx; }

  struct Dumps {
    std::vector<uint8_t> gsuRam, block, vram, cgram;
    size_t jobs;
    bool operator==(const Dumps &) const = default;
  };
  static Dumps dumps() {
    const Cart *cart = g_snes->cart;
    const uint8_t *block = superfx_saved_block(chip());
    const Ppu *ppu = g_snes->ppu;
    const auto *vram = reinterpret_cast<const uint8_t *>(ppu->vram);
    const auto *cgram = reinterpret_cast<const uint8_t *>(ppu->cgram);
    std::vector<SuperFxJob> jobs(8);
    return {std::vector<uint8_t>(cart->ram, cart->ram + cart->ramSize),
            std::vector<uint8_t>(block, block + kSuperFxSavedBlockSize),
            std::vector<uint8_t>(vram, vram + sizeof ppu->vram), std::vector<uint8_t>(cgram, cgram + sizeof ppu->cgram),
            superfx_job_log(jobs.data(), 8)};
  }
  static std::vector<uint8_t> state() {
    std::vector<uint8_t> bytes(RtlSaveSnapshotToMemory(nullptr, 0));
    EXPECT_EQ(RtlSaveSnapshotToMemory(bytes.data(), bytes.size()), bytes.size());
    return bytes;
  }
  static void run(int frames) {
    for (int i = 0; i < frames; ++i) RtlRunFrame(0);
  }
};

// States saved after each frame, several of them while the fill job runs,
// load into a fresh console, save back to the same bytes and end where a
// straight run ends; so does a rollback taken and restored every frame.
TEST_F(SuperFxCartTest, StatesAndRollbacksInTheMiddleOfTheFillJobRunLikeAStraightRun) {
  const std::vector<uint8_t> image = test_cart(kCart);
  start(&kBeamDriverTitle, image);
  ASSERT_EQ(g_snes->cart->type, kCartSuperFx);
  run(kFrames);
  ASSERT_EQ(g_ram[kResultsDone], 0xA5);
  const Dumps straight = dumps();
  EXPECT_EQ(straight.jobs, 3u);
  EXPECT_EQ(std::vector<uint8_t>(straight.gsuRam.begin() + kScreen2, straight.gsuRam.begin() + kScreen2 + 8192),
            bitplanes(fillScreen()));

  int savedMidJob = 0;
  for (int savedAt = 2; savedAt < kFrames - 2; savedAt += 2) {
    SCOPED_TRACE(savedAt);
    reset_all();
    superfx_job_log_reset();
    start(&kBeamDriverTitle, image);
    run(savedAt);
    savedMidJob += superfx_is_running(chip()) && chip()->scbr == 8;
    const std::vector<uint8_t> saved = state();
    reset_all();
    start(&kBeamDriverTitle, image);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(saved.data(), saved.size()));
    EXPECT_EQ(state(), saved) << "save, load and save";
    run(kFrames - savedAt);
    Dumps loaded = dumps();
    loaded.jobs = straight.jobs;  // the job log is not saved
    EXPECT_TRUE(loaded == straight);
  }
  EXPECT_GE(savedMidJob, 2) << "states taken while the fill job runs";

  reset_all();
  superfx_job_log_reset();
  start(&kBeamDriverTitle, image);
  std::vector<uint8_t> rollback(RtlRollbackSnapshotBound());
  for (int frame = 0; frame < kFrames; ++frame) {
    RtlRunFrame(0);
    const size_t size = RtlRollbackSaveToMemory(rollback.data(), rollback.size());
    ASSERT_GT(size, 0u);
    ASSERT_TRUE(RtlRollbackLoadFromMemory(rollback.data(), size));
  }
  EXPECT_TRUE(dumps() == straight);
}

// A load that brings the chip new bytes points the next-instruction address
// at the instruction the GSU resumes with, so a hook there fires at once.
TEST_F(SuperFxCartTest, HookAtTheResumedInstructionFiresAfterALoad) {
  const std::vector<uint8_t> image = test_cart(kCart);
  start(&kBeamDriverTitle, image);
  run(5);
  ASSERT_TRUE(superfx_is_running(chip()));
  const std::vector<uint8_t> saved = state();
  const uint32_t resumed = uint32_t(chip()->pbr) << 16 | uint16_t(chip()->r[15].value - 1);
  reset_all();
  start(&kBeamDriverTitle, image);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(saved.data(), saved.size()));
  EXPECT_EQ(chip()->nextInstruction, resumed);
  static int s_calls;
  s_calls = 0;
  ASSERT_EQ(superfx_set_pc_hook(chip(), resumed, [](SuperFx *, uint32_t, void *) { ++s_calls; }, nullptr), 1);
  superfx_step(chip());
  EXPECT_EQ(s_calls, 1);
}

// The state dump's job table lists the log's jobs.
TEST_F(SuperFxCartTest, StateDumpListsTheJobLog) {
  start(&kBeamDriverTitle, test_cart(kCart));
  run(kFrames);
  TestTempDir temp;
  testing::internal::CaptureStderr();
  snes_state_dump(temp.str().c_str(), "fx", nullptr, 0, 0, 0, 1);
  testing::internal::GetCapturedStderr();
  std::ifstream in(temp.str() + "/fx.gsu.tsv");
  ASSERT_TRUE(in.good());
  std::vector<SuperFxJob> jobs(16);
  jobs.resize(superfx_job_log(jobs.data(), 16));
  ASSERT_EQ(jobs.size(), 3u);
  std::ostringstream expected;
  expected << "# start_master\tstop_master\tclocks\tpc24\n";
  for (const SuperFxJob &job : jobs) {
    ASSERT_GT(job.stopMaster, job.startMaster);
    char line[96];
    std::snprintf(line, sizeof line, "%llu\t%llu\t%lld\t%06X\n", static_cast<unsigned long long>(job.startMaster),
                  static_cast<unsigned long long>(job.stopMaster),
                  static_cast<long long>(job.stopMaster - job.startMaster), job.entryAddress);
    expected << line;
  }
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), expected.str());
}

}  // namespace
