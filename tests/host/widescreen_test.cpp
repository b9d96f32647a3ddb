// Copying the frame into a pitched destination, and the BMP captures of the
// TARVIX_FRAME_BMP switches: the file layout, the single file (at a frame or
// every 60th present) and the numbered series.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/snes.h"
#include "host/widescreen.h"
#include "host_fixture.h"
#include "support/byte_fields.h"

namespace {

using host_test::read_file;
namespace fs = std::filesystem;

// SetUp clears all six TARVIX_FRAME_BMP variables and resets the capture state. That way only what
// a test sets itself decides which presents write a BMP.
class WidescreenTest : public host_test::HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    for (const char *name : {"TARVIX_FRAME_BMP", "TARVIX_FRAME_BMP_FRAME", "TARVIX_FRAME_BMP_DIR",
                             "TARVIX_FRAME_BMP_START", "TARVIX_FRAME_BMP_END", "TARVIX_FRAME_BMP_STEP"})
      env_.set(name, nullptr);
    widescreen_reset();
    snes_frame_counter = 0;
  }
  void TearDown() override {
    widescreen_reset();
    snes_frame_counter = 0;
    HostFilesTest::TearDown();
  }
  // One present of a small frame at the given frame number.
  void present_at(uint64_t frame) {
    snes_frame_counter = frame;
    // Every pixel holds the frame number. The first pixel of a written BMP (offset 54) therefore
    // tells which present wrote it.
    std::vector<uint32_t> src(6 * 2, uint32_t(frame)), dst(6 * 2);
    RtlWidescreenPresent(dst.data(), 6 * 4, src.data(), 6, 2);
  }
};

TEST_F(WidescreenTest, RowsLandAtTheDestinationPitchAndThePaddingStays) {
  // The destination pitch is 8 pixels (32 bytes) for a 5-pixel row. Columns 5 to 7 of each row
  // must keep 0xDEADBEEF.
  const int w = 5, h = 3, pitch_pixels = 8;
  std::vector<uint32_t> src(w * h);
  for (int i = 0; i < w * h; ++i) src[i] = 0xFF000000u | uint32_t(i * 0x010203);
  std::vector<uint32_t> dst(pitch_pixels * h, 0xDEADBEEF);
  RtlWidescreenPresent(dst.data(), pitch_pixels * 4, src.data(), w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < pitch_pixels; ++x)
      EXPECT_EQ(dst[y * pitch_pixels + x], x < w ? src[y * w + x] : 0xDEADBEEFu) << x << "," << y;
}

TEST_F(WidescreenTest, BmpOfA342By224FrameHasItsHeaderAndPixels) {
  std::vector<uint32_t> px(342 * 224);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 2654435761u);
  ASSERT_TRUE(widescreen_write_bmp("f.bmp", px.data(), 342, 224));
  const std::string b = read_file("f.bmp");
  // 342 × 224 × 4 = 306432 bytes of pixels plus the 54-byte header gives 306486.
  ASSERT_EQ(b.size(), 306486u);
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(le32(b, 2), 306486u);
  EXPECT_EQ(le32(b, 6), 0u);
  EXPECT_EQ(le32(b, 10), 54u);
  EXPECT_EQ(le32(b, 14), 40u);
  EXPECT_EQ(le32(b, 18), 342u);
  // A negative height marks rows stored top-down, unlike the state dump's bottom-up 24-bit file.
  EXPECT_EQ(int32_t(le32(b, 22)), -224);
  EXPECT_EQ(le32(b, 26), 1u | 32u << 16);  // planes, bits per pixel
  EXPECT_EQ(le32(b, 30), 0u);
  EXPECT_EQ(le32(b, 34), 342u * 224u * 4u);
  for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(le32(b, at), 0u);
  // Four bytes per pixel need no row padding, so pixel 342, the first of row 1, follows right
  // after pixel 341.
  for (size_t i : {size_t(0), size_t(341), size_t(342), px.size() - 1}) EXPECT_EQ(le32(b, 54 + 4 * i), px[i]) << i;
  // A file that cannot be created makes the writer return false.
  EXPECT_FALSE(widescreen_write_bmp("missing_dir/f.bmp", px.data(), 342, 224));
}

TEST_F(WidescreenTest, SingleFileIsRewrittenEverySixtiethPresentByDefault) {
  env_.set("TARVIX_FRAME_BMP", "one.bmp");
  // Presents 1 to 59 write nothing. The 60th present writes the file, and the 120th rewrites it
  // over the same name.
  for (int present = 1; present <= 59; ++present) present_at(present + 1000);
  EXPECT_FALSE(fs::exists("one.bmp"));
  present_at(1060);
  EXPECT_EQ(le32(read_file("one.bmp"), 54), 1060u);
  for (int present = 61; present <= 120; ++present) present_at(present + 1000);
  EXPECT_EQ(le32(read_file("one.bmp"), 54), 1120u);
}

TEST_F(WidescreenTest, SingleFileAtAFrameIsWrittenOnceAtTheFirstPresentReachingIt) {
  env_.set("TARVIX_FRAME_BMP", "one.bmp");
  env_.set("TARVIX_FRAME_BMP_FRAME", "7");
  // With TARVIX_FRAME_BMP_FRAME at 7, frame 5 is too early. Frame 9 is the first present at or
  // past 7 and writes the file; frame 60 leaves it alone, so the pixel stays 9.
  present_at(5);
  EXPECT_FALSE(fs::exists("one.bmp"));
  present_at(9);
  present_at(60);
  EXPECT_EQ(le32(read_file("one.bmp"), 54), 9u);
}

TEST_F(WidescreenTest, SeriesWritesEachStepFromItsStartUpToItsEnd) {
  fs::create_directory("shots");
  env_.set("TARVIX_FRAME_BMP_DIR", "shots");
  env_.set("TARVIX_FRAME_BMP_START", "100");
  env_.set("TARVIX_FRAME_BMP_STEP", "50");
  env_.set("TARVIX_FRAME_BMP_END", "300");
  // The series is due at 100, 150, 200, 250 and 300. Frame 120 writes nothing, frame 260 catches
  // up 150, 200 and 250, frame 400 writes 300, and frame 500 is past the end. That gives five
  // zero-padded six-digit names in all.
  present_at(99);
  EXPECT_TRUE(fs::is_empty("shots"));
  present_at(100);
  present_at(120);
  present_at(260);  // 150, 200 and 250 missed: each written with this picture
  present_at(400);  // 300, the last
  present_at(500);
  const std::pair<const char *, uint32_t> want[] = {
      {"frame_000100.bmp", 100}, {"frame_000150.bmp", 260}, {"frame_000200.bmp", 260},
      {"frame_000250.bmp", 260}, {"frame_000300.bmp", 400}};
  size_t count = 0;
  for (const auto &entry : fs::directory_iterator("shots")) (void)entry, ++count;
  EXPECT_EQ(count, std::size(want));
  for (const auto &[name, pixel] : want) EXPECT_EQ(le32(read_file(fs::path("shots") / name), 54), pixel) << name;
}

TEST_F(WidescreenTest, SeriesStepBelowOneIsSixtyAndANegativeStartDisablesIt) {
  fs::create_directory("shots");
  env_.set("TARVIX_FRAME_BMP_DIR", "shots");
  env_.set("TARVIX_FRAME_BMP_STEP", "0");
  // A step of 0 becomes 60, and the series starts at frame 0 when no start is set. Frame 61
  // therefore writes frames 0 and 60 but not 120.
  present_at(61);
  EXPECT_TRUE(fs::exists("shots/frame_000000.bmp"));
  EXPECT_TRUE(fs::exists("shots/frame_000060.bmp"));
  EXPECT_FALSE(fs::exists("shots/frame_000120.bmp"));

  fs::remove_all("shots");
  fs::create_directory("shots");
  widescreen_reset();
  // The directory and step 0 are still set; only the negative start turns the series off, so frame
  // 500 writes nothing.
  env_.set("TARVIX_FRAME_BMP_START", "-1");
  present_at(500);
  EXPECT_TRUE(fs::is_empty("shots"));
}

}  // namespace
