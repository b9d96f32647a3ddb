// The frame dump: the work-RAM record and its checksum, the picture as a
// top-down BMP, the video memories and registers, and the settings that
// choose frames and parts.
#include "host/frame_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "console/ppu.h"
#include "host_fixture.h"
#include "runtime/common_rtl.h"
#include "support/bitwise_crc32.h"
#include "support/byte_fields.h"
#include "support/special_files.h"

namespace {

namespace fs = std::filesystem;
using host_test::read_file;

// Size of the work-RAM buffer handed to the callback: the .json record reports it as wram_size,
// and the _wram.bin file must hold exactly this many bytes.
constexpr size_t kWram = 131072;

// Each test writes under "out" inside HostFilesTest's files. SetUp unsets the four
// TARVIX_FRAMEDUMP variables so a value in the outer environment cannot choose frames or parts.
// framedump_reset runs on both ends so one test's hook and range do not carry into the next.
class FrameDumpTest : public host_test::HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    for (const char *name :
         {"TARVIX_FRAMEDUMP_START", "TARVIX_FRAMEDUMP_END", "TARVIX_FRAMEDUMP_PIXELS", "TARVIX_FRAMEDUMP_VIDEO"})
      env_.set(name, nullptr);
    framedump_reset();
  }
  void TearDown() override {
    framedump_reset();
    HostFilesTest::TearDown();
  }
  // FrameDump_Init on "out" with the settings; its standard error.
  std::string init(std::initializer_list<std::pair<const char *, const char *>> settings = {}) {
    for (const auto &[name, value] : settings) env_.set(name, value);
    return host_test::capture([] { FrameDump_Init("out"); }).err;
  }
  // The frame number is zero-padded to six digits: frame 42 with ".json" gives
  // "out/frame_000042.json"; a larger number just widens the name.
  static std::string file(uint32_t frame, const char *suffix) {
    char name[64];
    std::snprintf(name, sizeof name, "out/frame_%06u%s", frame, suffix);
    return name;
  }
  // Counts only the entries directly in "out". Each dumped frame with work RAM leaves two of them
  // (.json and _wram.bin), so the tests expect twice the number of frames.
  size_t files_written() const {
    return size_t(std::distance(fs::directory_iterator("out"), fs::directory_iterator()));
  }
};

TEST_F(FrameDumpTest, WorkRamRecordHoldsTheChecksumOfTheBytesBeside) {
  const std::string err = init();
  // With neither START nor END set, the range runs from frame 0 to the largest 32-bit value,
  // 4294967295.
  EXPECT_EQ(err, "framedump: writing to 'out' frames 0..4294967295\n");
  ASSERT_TRUE(fs::is_directory("out"));
  ASSERT_EQ(g_framedump_callback, &framedump_callback);

  std::vector<uint8_t> wram(kWram);
  // The bytes change along the buffer and again from one 512-byte block to the next, so a shifted,
  // cut or reordered copy would alter both the checksum and the file.
  for (size_t i = 0; i < wram.size(); ++i) wram[i] = uint8_t(i * 7 + (i >> 9));
  g_framedump_callback(42, wram.data());
  char crc[16];
  // The record's text is "0x" and eight uppercase hex digits. The expected value is computed here
  // with bitwise_crc32 over the same 131072 bytes, apart from the code under test.
  std::snprintf(crc, sizeof crc, "0x%08X", bitwise_crc32(wram.data(), wram.size()));
  EXPECT_EQ(read_file(file(42, ".json")),
            std::string("{\n  \"frame\": 42,\n  \"wram_size\": 131072,\n  \"crc32_wram\": \"") + crc + "\"\n}\n");
  EXPECT_EQ(read_file(file(42, "_wram.bin")), std::string(wram.begin(), wram.end()));

  // A null work-RAM pointer writes nothing, so only frame 42's two files exist.
  g_framedump_callback(43, nullptr);  // no work RAM: nothing
  EXPECT_EQ(files_written(), 2u);
}

// A frame's file that leads to no regular file is left as it is, and said
// once a run: the frames after it would only repeat it.
TEST_F(FrameDumpTest, AFileThatIsNoRegularFileIsLeftAsItIsAndSaidOnce) {
  // Each kind of non-regular node from kOutputCases sits at the .json path of two frames in a row.
  // The frame number comes from the node kind so that cases do not collide: a node value of 1 uses
  // frames 102 and 103.
  for (const special_files::NodeCase &node : special_files::kOutputCases) {
    SCOPED_TRACE(node.name);
    framedump_reset();
    init();
    const uint32_t frame = 100 + 2 * uint32_t(node.node);
    const std::string json = file(frame, ".json");
    ASSERT_TRUE(special_files::make(node.node, json, "nodes"));
    ASSERT_TRUE(special_files::make(node.node, file(frame + 1, ".json"), "nodes"));
    special_files::FifoRelease guard(node.node, json);
    const std::vector<uint8_t> wram(kWram, 0x5A);
    const std::string err = host_test::capture([&] {
      g_framedump_callback(frame, wram.data());
      g_framedump_callback(frame + 1, wram.data());
    }).err;
    // Two frames fail, yet the message appears exactly once: the second failure is not repeated in
    // the same run.
    EXPECT_EQ(err, "framedump: cannot write " + json + ": " + node.reason + "\n");
    EXPECT_TRUE(special_files::unchanged(node.node, json));
    // The guard tells whether the FIFO was opened; the dump must leave it untouched.
    EXPECT_FALSE(guard.released()) << "the FIFO was opened";
    // A failing .json does not stop that frame's _wram.bin.
    EXPECT_EQ(fs::file_size(file(frame, "_wram.bin")), kWram) << "the frame's other files are written";
  }
}

// START and END accept decimal or "0x" hex ("0x7" is 7, "0x10" is 16). An unset END runs to
// 4294967295. With START above END, Init still reports "frames 9..3", but none of the 21 frames is
// written.
TEST_F(FrameDumpTest, RangeChoosesTheFramesAndAnEmptyRangeWritesNothing) {
  struct Case {
    const char *start, *end, *message;
    std::vector<uint32_t> written;  // of frames 0..20
  };
  const Case cases[] = {
      {"5", "0x7", "frames 5..7", {5, 6, 7}},
      {"0x10", nullptr, "frames 16..4294967295", {16, 17, 18, 19, 20}},
      {"9", "3", "frames 9..3", {}},
  };
  std::vector<uint8_t> wram(kWram, 0xA5);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // Clearing the folder first makes files_written count only this case's frames.
    fs::remove_all("out");
    framedump_reset();
    EXPECT_NE(init({{"TARVIX_FRAMEDUMP_START", c.start}, {"TARVIX_FRAMEDUMP_END", c.end}}).find(c.message),
              std::string::npos);
    for (uint32_t f = 0; f <= 20; ++f) g_framedump_callback(f, wram.data());
    EXPECT_EQ(files_written(), 2 * c.written.size());
    for (uint32_t f : c.written) EXPECT_TRUE(fs::exists(file(f, "_wram.bin"))) << f;
  }
}

// Pitch 1368 is 342 × 4, so rows here are packed and the pixel data must equal the whole buffer.
// The header is 54 bytes: a 14-byte file header, then a 40-byte info header (its size is checked
// at offset 14). It declares 32 bits per pixel, compression 0 and an image size of 342 × 224 × 4 =
// 306432 bytes.
TEST_F(FrameDumpTest, PictureIsATopDownBmpOfTheRowsAtTheirPitch) {
  init({{"TARVIX_FRAMEDUMP_PIXELS", "1"}});
  constexpr int kWidth = 342, kHeight = 224, kPitch = 1368;
  // The buffer holds one uint32 per pixel: 1368 / 4 = 342 words a row, times 224 rows.
  std::vector<uint32_t> px(kPitch / 4 * kHeight);
  // Each pixel gets its own value, so a misplaced or skipped pixel shows up in the byte
  // comparison.
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 2654435761u);
  FrameDump_Present(3, px.data(), kPitch, kWidth, kHeight);
  const std::string b = read_file(file(3, ".bmp"));
  ASSERT_EQ(b.size(), 54u + 342u * 224u * 4u);
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(le32(b, 2), b.size());
  EXPECT_EQ(le32(b, 6), 0u);
  EXPECT_EQ(le32(b, 10), 54u);
  EXPECT_EQ(le32(b, 14), 40u);
  EXPECT_EQ(int32_t(le32(b, 18)), kWidth);
  // A negative height marks a top-down image, so rows are stored in buffer order with no flip.
  EXPECT_EQ(int32_t(le32(b, 22)), -kHeight);
  EXPECT_EQ(le16(b, 26), 1u);
  EXPECT_EQ(le16(b, 28), 32u);
  EXPECT_EQ(le32(b, 30), 0u);
  EXPECT_EQ(le32(b, 34), 342u * 224u * 4u);
  // Offsets 38 to 53 hold the resolution and palette fields, all zero.
  for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(le32(b, at), 0u) << at;
  EXPECT_EQ(b.substr(54), std::string(reinterpret_cast<const char *>(px.data()), px.size() * 4));

  // A wider pitch: only each row's width is written.
  std::vector<uint32_t> padded = {1, 2, 0xEEEEEEEE, 3, 4, 0xEEEEEEEE};
  // A pitch of 12 bytes is three words a row against a width of 2. The third word of each row is
  // padding and must not reach the file.
  FrameDump_Present(4, padded.data(), 12, 2, 2);
  const std::string small = read_file(file(4, ".bmp"));
  const uint32_t expected[] = {1, 2, 3, 4};
  EXPECT_EQ(small.substr(54), std::string(reinterpret_cast<const char *>(expected), sizeof expected));

  // Unusable pictures are skipped.
  FrameDump_Present(5, px.data(), kWidth * 4 - 1, kWidth, kHeight);
  FrameDump_Present(6, nullptr, kPitch, kWidth, kHeight);
  FrameDump_Present(7, px.data(), kPitch, 0, kHeight);
  EXPECT_EQ(files_written(), 2u);
}

// Only the exact text "1" turns pictures on: a trailing blank, "true", "01" or an unset variable
// leave them off.
TEST_F(FrameDumpTest, PicturesNeedPixelsSetToExactlyOne) {
  const std::vector<uint32_t> px(4 * 4, 0x00112233);
  const struct {
    const char *value;
    bool on;
  } cases[] = {{"1", true}, {"1 ", false}, {"true", false}, {"01", false}, {nullptr, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    fs::remove_all("out");
    framedump_reset();
    init({{"TARVIX_FRAMEDUMP_PIXELS", c.value}});
    FrameDump_Present(1, px.data(), 16, 4, 4);
    EXPECT_EQ(fs::exists(file(1, ".bmp")), c.on);
  }
}

TEST_F(FrameDumpTest, VideoDumpHoldsTheMemoriesAndTheMainRegisters) {
  // Owned with ppu_free so the PPU is released even when an ASSERT ends the test early.
  std::unique_ptr<Ppu, decltype(&ppu_free)> ppu(ppu_init(), &ppu_free);
  ASSERT_NE(ppu, nullptr);
  PpuRegs &r = ppu->regs;
  r.bgmode = 0x09;
  r.bg12nba = 0x21;
  r.bg34nba = 0x43;
  for (int i = 0; i < 4; ++i) {
    r.bgsc[i] = uint8_t(0x10 + i);
    r.hscroll[i] = uint16_t(0x300 + i);
    r.vscroll[i] = uint16_t(0x100 + i);
    r.window[i] = uint8_t(0xF0 + i);
  }
  r.tm = 0x13, r.ts = 0x04, r.tmw = 0x11, r.tsw = 0x02;
  r.cgadsub = 0x81, r.cgwsel = 0x02, r.fixed_color = 0x7FFF;
  r.w12sel = 0x01, r.w34sel = 0x02, r.wobjsel = 0x03, r.spare = 0x04;
  ppu->vram[1] = 0x1234;
  ppu->cgram[255] = 0x7C1F;

  init({{"TARVIX_FRAMEDUMP_PIXELS", "1"}});
  // The pixels switch does not cover the video parts, which have a switch of their own.
  FrameDump_Ppu(9, ppu.get());  // the video switch is off
  EXPECT_EQ(files_written(), 0u);

  // The video switch is read at each FrameDump_Ppu call, not at Init, so setting it after Init
  // takes effect.
  env_.set("TARVIX_FRAMEDUMP_VIDEO", "1");  // read at every call
  FrameDump_Ppu(9, ppu.get());
  const std::string vram = read_file(file(9, "_vram.bin")), cgram = read_file(file(9, "_cgram.bin"));
  // VRAM is dumped as 32768 little-endian 16-bit words. Word 1 sits at byte 2, and CGRAM word 255
  // at byte 510 of its 512.
  ASSERT_EQ(vram.size(), 65536u);
  EXPECT_EQ(le16(vram, 2), 0x1234);
  ASSERT_EQ(cgram.size(), 512u);
  EXPECT_EQ(le16(cgram, 510), 0x7C1F);

  const std::string text = read_file(file(9, "_ppu.json"));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // The text is compact JSON with no blanks, ending in a newline.
  EXPECT_EQ(text.find(' '), std::string::npos) << text;
  const nlohmann::json j = nlohmann::json::parse(text);
  const std::vector<std::string> keys = {"frame",       "bgmode",         "bg_tile_address", "bg_maps", "hscroll",
                                         "vscroll",     "screen_enabled", "screen_windowed", "cgadsub", "cgwsel",
                                         "fixed_color", "windowsel",      "window_positions"};
  // Each search starts where the previous key was found, so the keys must appear in this order.
  size_t at = 0;
  for (const std::string &key : keys) {  // in this order
    const size_t found = text.find("\"" + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_EQ(j["frame"], 9);
  EXPECT_EQ(j["bgmode"], 9);
  // bg34nba forms the high byte and bg12nba the low one: 0x43 and 0x21 give 0x4321.
  EXPECT_EQ(j["bg_tile_address"], 0x4321);
  EXPECT_EQ(j["bg_maps"], nlohmann::json({0x10, 0x11, 0x12, 0x13}));
  EXPECT_EQ(j["hscroll"], nlohmann::json({0x300, 0x301, 0x302, 0x303}));
  EXPECT_EQ(j["vscroll"], nlohmann::json({0x100, 0x101, 0x102, 0x103}));
  // Main screen first, then sub screen: tm/ts, and for the windowed list tmw/tsw.
  EXPECT_EQ(j["screen_enabled"], nlohmann::json({0x13, 0x04}));
  EXPECT_EQ(j["screen_windowed"], nlohmann::json({0x11, 0x02}));
  EXPECT_EQ(j["cgadsub"], 0x81);
  EXPECT_EQ(j["cgwsel"], 2);
  EXPECT_EQ(j["fixed_color"], 0x7FFF);
  // Four selection registers packed one per byte, w12sel lowest, then w34sel, wobjsel and spare
  // highest: 0x01, 0x02, 0x03 and 0x04 give 0x04030201.
  EXPECT_EQ(j["windowsel"], 0x04030201);
  EXPECT_EQ(j["window_positions"], nlohmann::json({0xF0, 0xF1, 0xF2, 0xF3}));
}

}  // namespace
