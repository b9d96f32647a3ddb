// The DSP-1 command cartridges end to end (tests/carts/chip_dsp1_commands*.s):
// the cartridge runs a script of commands the test places in its ROM, through
// the data and status ports, polling RQM, and the bytes it reads back are
// compared with values the test works out itself. Once with synthetic
// firmware named by TARVIX_DSP1_ROM, once with the firmware-free model.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/frame_fixture.h"
#include "support/dsp1_projection_reference.h"
#include "tests/coprocessors/dsp1_cart_harness.h"

namespace {

using namespace dsp1_kit;
namespace ref = dsp1_reference;

constexpr uint32_t kFrame = 0x0300, kEntries = 0x0303, kResultsDone = 0x03FF, kResults = 0x0400;
constexpr uint8_t kDoneMark = 0xA5;
constexpr size_t kLoromScript = 0x8000, kHiromScript = 0x0000, kScriptRoom = 0x8000;
constexpr int kFramesToFinish = 6;

void appendWord(std::vector<uint8_t> &bytes, uint16_t word) {
  bytes.push_back(uint8_t(word));
  bytes.push_back(uint8_t(word >> 8));
}

std::vector<uint8_t> wordBytes(const int64_t *values, int n) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < n; ++i) appendWord(bytes, uint16_t(values[i]));
  return bytes;
}

// The script the cartridge runs, and the bytes it must read back.
class Script {
 public:
  std::vector<uint8_t> expected;
  int entries = 0;

  // Sends the bytes, then reads back as many as reads holds, which must match them.
  void entry(const std::vector<uint8_t> &send, const std::vector<uint8_t> &reads) {
    bytes_.push_back(uint8_t(send.size()));
    bytes_.insert(bytes_.end(), send.begin(), send.end());
    bytes_.push_back(uint8_t(reads.size()));
    expected.insert(expected.end(), reads.begin(), reads.end());
    ++entries;
  }

  void command(uint8_t command, const std::vector<uint16_t> &inputs, const std::vector<uint8_t> &reads) {
    std::vector<uint8_t> send{command};
    for (uint16_t word : inputs) appendWord(send, word);
    entry(send, reads);
  }

  // A command the chip never answers: the cartridge waits for its result.
  void hold(uint8_t command) {
    bytes_.insert(bytes_.end(), {1, command, 2});
  }

  // The cartridge's image with the script, ended, in its place.
  std::vector<uint8_t> in(std::vector<uint8_t> image, size_t offset) const {
    std::vector<uint8_t> script = bytes_;
    script.push_back(0);
    EXPECT_LE(script.size(), kScriptRoom);
    EXPECT_LE(expected.size(), 0x400u);
    std::copy(script.begin(), script.end(), image.begin() + ptrdiff_t(offset));
    return image;
  }

 private:
  std::vector<uint8_t> bytes_;
};

class Dsp1CommandCarts : public FrameFixture {
 protected:
  std::optional<ScopedWorkDir> work;

  void SetUp() override {
    FrameFixture::SetUp();
    work.emplace();
  }
  void TearDown() override {
    FrameFixture::TearDown();
    work.reset();
  }

  // Starts the cartridge; what the chip printed while loading.
  static std::string startCapturing(const std::vector<uint8_t> &image) {
    testing::internal::CaptureStderr();
    start(&kBeamDriverTitle, image);
    return testing::internal::GetCapturedStderr();
  }

  static void run(int frames) {
    for (int i = 0; i < frames; ++i) RtlRunFrame(0);
  }

  static std::vector<uint8_t> results(size_t size) { return {g_ram + kResults, g_ram + kResults + size}; }
  static Dsp1 *dsp() { return g_snes->cart->dsp1; }
};

TEST_F(Dsp1CommandCarts, FirmwareAnswersThroughThePorts) {
  setenv("TARVIX_DSP1_ROM", work->put("multiply.rom", multiplyFirmware()).c_str(), 1);
  const int16_t pairs[][2] = {{0x4000, 0x4000}, {-0x8000, 0x7FFF}, {-0x8000, -0x8000}, {0x1234, -0x2345},
                              {-1, -1},         {0x7FFF, 0x7FFF},  {100, -3000},       {0, 0x5555}};
  Script script;
  for (const auto &[a, b] : pairs) {
    const int64_t product = (int64_t{a} * b) >> 15;
    script.command(0x00, {uint16_t(a), uint16_t(b)}, wordBytes(&product, 1));
  }

  const std::string log = startCapturing(script.in(test_cart("chip_dsp1_commands.sfc"), kLoromScript));
  ASSERT_EQ(g_snes->cart->type, kCartDsp1);
  EXPECT_NE(log.find("multiply.rom (forward firmware byte order)"), std::string::npos) << log;
  ASSERT_TRUE(dsp1_firmware_loaded(dsp()));

  run(kFramesToFinish);
  ASSERT_EQ(g_ram[kResultsDone], kDoneMark) << "finished after " << int(g_ram[kEntries]) << " commands";
  EXPECT_EQ(results(script.expected.size()), script.expected);
  EXPECT_EQ(dsp1_command_count(dsp(), 0x00), std::size(pairs)) << "only the command bytes start commands";
}

// The model's commands, a screen-line stream of several lines ended by a
// write during the results, a command after it, then one it does not cover:
// the cartridge waits on the status port while frames go on.
TEST_F(Dsp1CommandCarts, ModelAnswersItsCommandsAndHoldsOnAnUnsupportedOne) {
  Script script;
  auto q15 = [](int64_t a, int64_t b) { return (a * b) >> 15; };
  for (const int64_t a : {0x4000, -0x8000, 0x1234, -3000}) {
    const int64_t b = a == 0x4000 ? 0x4000 : 0x5A5A - a;
    const int64_t product = q15(a, b);
    script.command(0x00, {uint16_t(a), uint16_t(b)}, wordBytes(&product, 1));
  }
  const int64_t reciprocals[][4] = {{0, 5, 0x7FFF, 0x002F}, {0x4000, 0, 0x7FFF, 1}, {-0x4000, 0, -0x4000, 2}};
  for (const auto &r : reciprocals) script.command(0x10, {uint16_t(r[0]), uint16_t(r[1])}, wordBytes(r + 2, 2));
  for (const int64_t angle : {0, 0x2000, -0x4000, 0x1234}) {
    const int64_t radius = 0x3000 - angle / 2;
    const int16_t a = int16_t(angle);
    const int64_t rotated[2] = {q15(radius, dsp1_sin(a)), q15(radius, dsp1_cos(a))};
    script.command(0x04, {uint16_t(angle), uint16_t(radius)}, wordBytes(rotated, 2));
  }

  const int64_t camera[7] = {0x0800, 0x0400, 0x0020, 0x0100, 0x0080, 0x1000, 0x2000};
  ref::Camera k{};
  int64_t out[4];
  ASSERT_TRUE(ref::setup(camera, &k, out));
  std::vector<uint16_t> cameraWords(camera, camera + 7);
  script.command(0x02, cameraWords, wordBytes(out, 4));
  const int64_t points[][3] = {{0x0800, 0x0400, 0x0020}, {0x1000, -0x1000, 0x0100}, {0x0E60, 0x0BD0, 0x0040}};
  for (const auto &p : points) {
    ref::point(k, p, out);
    script.command(0x06, {uint16_t(p[0]), uint16_t(p[1]), uint16_t(p[2])}, wordBytes(out, 3));
  }
  constexpr int64_t kFirstLine = 0x50, kFullLines = 3;
  std::vector<uint8_t> lines;
  for (int64_t line = kFirstLine; line < kFirstLine + kFullLines; ++line) {
    ref::line(k, line, out);
    const std::vector<uint8_t> bytes = wordBytes(out, 4);
    lines.insert(lines.end(), bytes.begin(), bytes.end());
  }
  script.command(0x0A, {uint16_t(kFirstLine)}, lines);
  ref::line(k, kFirstLine + kFullLines, out);
  const std::vector<uint8_t> lastLine = wordBytes(out, 4);
  script.entry({0xAA}, {lastLine.begin() + 1, lastLine.end()});  // the write takes the first byte's place
  const int64_t after = q15(0x4000, 0x4000);
  script.command(0x00, {0x4000, 0x4000}, wordBytes(&after, 1));
  script.hold(0x01);

  const std::string log = startCapturing(script.in(test_cart("chip_dsp1_commands_hirom.sfc"), kHiromScript));
  ASSERT_EQ(g_snes->cart->type, kCartDsp1Hirom);
  EXPECT_NE(log.find("[dsp1] no firmware found; using firmware-free HLE."), std::string::npos) << log;
  ASSERT_TRUE(dsp1_hle_active(dsp()));

  testing::internal::CaptureStderr();
  run(kFramesToFinish);
  const std::string stop = testing::internal::GetCapturedStderr();
  EXPECT_NE(stop.find("HLE stopped on unsupported or invalid command 01"), std::string::npos) << stop;
  ASSERT_EQ(g_ram[kEntries], script.entries) << "the cartridge waits on the unsupported command";
  EXPECT_EQ(results(script.expected.size()), script.expected);
  EXPECT_TRUE(dsp1_hle_failed(dsp()));
  EXPECT_EQ(dsp1_hle_failed_command(dsp()), 0x01);

  const uint8_t frame = g_ram[kFrame];
  run(kFramesToFinish);
  EXPECT_EQ(uint8_t(g_ram[kFrame] - frame), kFramesToFinish) << "frames go on";
  EXPECT_EQ(g_ram[kEntries], script.entries);
  EXPECT_NE(g_ram[kResultsDone], kDoneMark);
}

}  // namespace
