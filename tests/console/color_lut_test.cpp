/*
 * Checks the colour lookup that maps 0xRRGGBB pixels through a table built for one display kind.
 * The chosen kind is process-wide state, so each test starts from raw with TARVIX_SCREEN unset. It
 * then picks a kind directly with snes_color_lut_setup_kind, or through the environment with
 * snes_color_lut_setup. Mapped pixels are compared against levels computed here, independently of
 * the table.
 */
#include "console/color_lut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class ColorLut : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting in both SetUp and TearDown stops a kind chosen by one test from leaking into the
    // next.
    snes_color_lut_setup_kind(kColorLutRaw);
    unsetenv("TARVIX_SCREEN");
  }
  void TearDown() override {
    snes_color_lut_setup_kind(kColorLutRaw);
    unsetenv("TARVIX_SCREEN");
  }
  // Sends a single pixel through the active table, as a probe of one colour.
  static uint32_t map_one(uint32_t pixel) {
    uint32_t out = 0;
    snes_color_lut_map(&pixel, &out, 1);
    return out;
  }
};

// 8-bit sRGB level of a linear value lifted by the display's black floor.
int expected_level(double linear, double floor) {
  // Lifts linear light onto the black floor, so 0 becomes the floor and 1 stays 1.
  const double v = linear * (1.0 - floor) + floor;
  // sRGB transfer curve: the linear segment applies only below 0.0031308, so a floor of 0.004
  // already takes the power branch.
  const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  // Rounds to the nearest level rather than truncating.
  return int(encoded * 255.0 + 0.5);
}

TEST_F(ColorLut, BlackAndWhiteOfEachDisplayKindLandOnTheirLevels) {
  // Both colour spaces share the D65 white, so white stays neutral at the
  // display's gain and black at its floor.
  struct Case {
    int kind;
    double gain, floor;
  };
  const Case cases[] = {{kColorLutCrt, 0.92, 0.004}, {kColorLutComposite, 0.9, 0.012}, {kColorLutTrinitron, 0.95, 0.002}};
  for (const Case &c : cases) {
    ASSERT_EQ(snes_color_lut_setup_kind(c.kind), 1);
    EXPECT_EQ(snes_color_lut_active(), 1);
    // For CRT, white is v = 0.92 * 0.996 + 0.004 ≈ 0.9203, which encodes to about 0.964 and gives
    // level 246.
    const int black = expected_level(0.0, c.floor), white = expected_level(c.gain, c.floor);
    const uint32_t mapped_black = map_one(0x000000), mapped_white = map_one(0xFFFFFF);
    // All three channels must match, because white and black stay neutral; the tolerance of 1
    // absorbs rounding differences from the table.
    for (int shift : {16, 8, 0}) {
      EXPECT_NEAR(int((mapped_black >> shift) & 0xFF), black, 1) << "kind " << c.kind;
      EXPECT_NEAR(int((mapped_white >> shift) & 0xFF), white, 1) << "kind " << c.kind;
    }
  }
  // The worked value: the CRT floor 0.004 encodes to about 0.0507, level 13.
  ASSERT_EQ(snes_color_lut_setup_kind(kColorLutCrt), 1);
  // Level 13 is 0x0D, repeated in each channel.
  EXPECT_EQ(map_one(0), 0x0D0D0Du);
}

TEST_F(ColorLut, MappingReadsTheTopFiveBitsOfEachComponentAndKeepsTheTopByte) {
  ASSERT_EQ(snes_color_lut_setup_kind(kColorLutComposite), 1);
  // Low three bits of each component do not matter; pure red stays reddest.
  EXPECT_EQ(map_one(0x80F80000) & 0x00FFFFFF, map_one(0x00FF0707) & 0x00FFFFFF);
  EXPECT_EQ(map_one(0x80F80000) >> 24, 0x80u);
  const uint32_t red = map_one(0xF80000);
  EXPECT_GT((red >> 16) & 0xFF, (red >> 8) & 0xFF);
  EXPECT_GT((red >> 16) & 0xFF, red & 0xFF);
  // In place.
  std::vector<uint32_t> pixels = {0xFF000000, 0x12FFFFFF};
  // The same buffer serves as source and destination.
  snes_color_lut_map(pixels.data(), pixels.data(), pixels.size());
  EXPECT_EQ(pixels[0], 0xFF000000u | map_one(0));
  EXPECT_EQ(pixels[1], 0x12000000u | map_one(0xFFFFFF));
}

TEST_F(ColorLut, InactiveMappingCopiesThePixelsUnchanged) {
  // The fixture left the kind raw, so no table is active.
  std::vector<uint32_t> source = {0xAB123456, 0x00FFFFFF, 0x80000000};
  std::vector<uint32_t> destination(3, 0);
  snes_color_lut_map(source.data(), destination.data(), source.size());
  EXPECT_EQ(destination, source);
  snes_color_lut_map(source.data(), source.data(), source.size());
  EXPECT_EQ(destination, source);
}

TEST_F(ColorLut, NamesAndKinds) {
  struct Case {
    const char *name;
    int ok, kind;
  };
  // Matching is exact and case-sensitive. Each failure leaves the output at the sentinel 99.
  const Case cases[] = {{"raw", 1, 0},        {"crt", 1, 1}, {"composite", 1, 2}, {"trinitron", 1, 3},
                        {"CRT", 0, 99},       {"Crt", 0, 99}, {"", 0, 99},         {"crt ", 0, 99}};
  for (const Case &c : cases) {
    int kind = 99;
    EXPECT_EQ(snes_color_lut_kind_from_name(c.name, &kind), c.ok) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  int kind = 99;
  // A null name or a null output pointer fails without writing anything.
  EXPECT_EQ(snes_color_lut_kind_from_name(nullptr, &kind), 0);
  EXPECT_EQ(kind, 99);
  EXPECT_EQ(snes_color_lut_kind_from_name("crt", nullptr), 0);

  EXPECT_STREQ(snes_color_lut_kind_name(0), "Raw");
  EXPECT_STREQ(snes_color_lut_kind_name(1), "CRT");
  EXPECT_STREQ(snes_color_lut_kind_name(2), "Composite");
  EXPECT_STREQ(snes_color_lut_kind_name(3), "Trinitron");
  // An out-of-range kind falls back to the raw name.
  EXPECT_STREQ(snes_color_lut_kind_name(4), "Raw");

  ASSERT_EQ(snes_color_lut_setup_kind(kColorLutCrt), 1);
  // An unknown kind returns -1 and leaves the lookup inactive, even though CRT was active before.
  EXPECT_EQ(snes_color_lut_setup_kind(4), -1);
  EXPECT_EQ(snes_color_lut_active(), 0);
  EXPECT_EQ(snes_color_lut_setup_kind(kColorLutRaw), 0);
  EXPECT_EQ(snes_color_lut_active(), 0);
}

TEST_F(ColorLut, ScreenVariableBuildsOnlyKnownTelevisionKinds) {
  ASSERT_EQ(snes_color_lut_setup_kind(kColorLutTrinitron), 1);
  const uint32_t trinitron_white = map_one(0xFFFFFF);
  // None of these values names a television kind, so setup returns 0 and keeps the Trinitron table
  // already built; "raw" does not switch the lookup off.
  for (const char *value : {"raw", "", "bogus", "CRT"}) {
    setenv("TARVIX_SCREEN", value, 1);
    EXPECT_EQ(snes_color_lut_setup(), 0) << value;
    EXPECT_EQ(snes_color_lut_active(), 1) << value;  // changes nothing
    EXPECT_EQ(map_one(0xFFFFFF), trinitron_white) << value;
  }
  unsetenv("TARVIX_SCREEN");
  EXPECT_EQ(snes_color_lut_setup(), 0);
  setenv("TARVIX_SCREEN", "crt", 1);
  EXPECT_EQ(snes_color_lut_setup(), 1);
  EXPECT_EQ(snes_color_lut_active(), 1);
  // Black mapping to level 13 shows the CRT table is the one now active.
  EXPECT_EQ(map_one(0), 0x0D0D0Du);
}

}  // namespace
