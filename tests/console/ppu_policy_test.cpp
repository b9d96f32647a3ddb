#include "console/ppu_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/ppu_bg.h"
#include "console/ppu_render_fixture.h"
#include "console/ppu_tiles.h"

namespace {

constexpr int kOrigin = kPpuLineOrigin;
constexpr uint16_t kPoison = 0xFFFF;  // in front of every real word

using Line = std::vector<uint16_t>;

// The merges on their own: scratch column X holds a word that names X, the
// target holds the backdrop, so each target entry tells which scratch column
// reached it (or none).
class PpuMerge : public PpuRenderTest {
 protected:
  Line scratch = Line(kPpuLineEntries), dst = Line(kPpuLineEntries, kPpuBackdropWord);
  void SetUp() override {
    PpuRenderTest::SetUp();
    for (int i = 0; i < kPpuLineEntries; ++i) scratch[size_t(i)] = uint16_t(0x1000 + i);
  }
  void sides(int space, int left, int right) {
    ppu->extra_space = uint16_t(space);
    ppu->extra_left = uint16_t(left);
    ppu->extra_right = uint16_t(right);
  }
  // Scratch column shown at target column x, or kNone.
  static constexpr int kNone = 9999;
  int source(int x) const {
    const uint16_t w = dst[size_t(kOrigin + x)];
    return w == kPpuBackdropWord ? kNone : int(w) - 0x1000 - kOrigin;
  }
  void expect_sources(const std::vector<std::pair<int, int>> &table, const char *what) {
    for (const auto &[x, expected] : table) EXPECT_EQ(source(x), expected) << what << ": column " << x;
  }
  void expect_centre_unchanged(const char *what) {
    for (int x = 0; x < 256; ++x) ASSERT_EQ(source(x), x) << what << ": column " << x;
  }
};

TEST_F(PpuMerge, PaddedMirrorReflectsAboutTheEdgeColumns) {
  sides(43, 43, 43);
  PpuMergePaddedBackground(ppu, dst.data(), scratch.data(), 0, 0);
  expect_centre_unchanged("mirror");
  expect_sources({{-1, 1}, {-2, 2}, {-43, 43}, {-44, kNone}, {256, 254}, {257, 253}, {298, 212}, {299, kNone}},
                 "mirror");
}

TEST_F(PpuMerge, RepeatBandRepeatsThePictureOverTheFullExtraWidth) {
  sides(43, 20, 43);  // the band uses the full width even where extra_left is smaller
  PpuMergePaddedBackground(ppu, dst.data(), scratch.data(), 1, 1);
  expect_centre_unchanged("repeat band");
  expect_sources({{-1, 255}, {-43, 213}, {-44, kNone}, {256, 0}, {298, 42}, {299, kNone}}, "repeat band");
  // Outside a band the repeat keeps to the side widths.
  dst.assign(kPpuLineEntries, kPpuBackdropWord);
  PpuMergePaddedBackground(ppu, dst.data(), scratch.data(), 1, 0);
  expect_sources({{-20, 236}, {-21, kNone}, {298, 42}}, "repeat bit");
}

TEST_F(PpuMerge, StretchSpreadsThePictureOverTheWidenedLine) {
  sides(43, 43, 43);
  ppu_merge_stretched_background(ppu, dst.data(), scratch.data());
  expect_sources({{-43, 0}, {128, 128}, {298, 255}, {-44, kNone}, {299, kNone}}, "stretch");
  for (int x = -43; x < 299; ++x) {
    ASSERT_EQ(source(x), std::min(256 * (x + 43) / 342, 255)) << x;
    if (x > -43) {
      ASSERT_LE(source(x) - source(x - 1), 1) << x;
    }
  }
}

TEST_F(PpuMerge, WorldMirrorReflectsTheBandAtBothEdges) {
  sides(43, 43, 43);
  // x0 = 100, x1 = 400, hscroll 150: the band covers screen columns -50..249.
  PpuMergeWorldMirroredBackground(ppu, dst.data(), scratch.data(), 100, 400, 150);
  for (int x = -43; x < 250; ++x) ASSERT_EQ(source(x), x) << x;
  expect_sources({{250, 249}, {298, 201}}, "x0 = 100");
  // x0 = 200: the band starts at screen column 50.
  dst.assign(kPpuLineEntries, kPpuBackdropWord);
  PpuMergeWorldMirroredBackground(ppu, dst.data(), scratch.data(), 200, 400, 150);
  for (int x = -43; x < 50; ++x) ASSERT_EQ(source(x), 99 - x) << x;
  expect_sources({{-43, 142}, {49, 50}, {50, 50}, {249, 249}, {250, 249}, {298, 201}}, "x0 = 200");
  // A narrow band: reflections that fall outside it keep the target's word.
  dst.assign(kPpuLineEntries, kPpuBackdropWord);
  PpuMergeWorldMirroredBackground(ppu, dst.data(), scratch.data(), 160, 170, 150);  // columns 10..19
  expect_sources({{9, 10}, {0, 19}, {-1, kNone}, {20, 19}, {29, 10}, {30, kNone}}, "narrow band");
}

TEST_F(PpuMerge, ElasticSegmentsRemapColumnRanges) {
  sides(43, 43, 43);
  const PpuElasticSegment left_half{0, 128, -43, 128};
  PpuMergeElasticBackground(ppu, dst.data(), scratch.data(), &left_half, 1);
  expect_sources({{-43, 0}, {-42, 1}, {42, 64}, {127, 127}, {128, kNone}, {-44, kNone}}, "left half");
  for (int x = -42; x < 128; ++x) ASSERT_LE(source(x) - source(x - 1), 1) << x;
  // Identity and a squeeze; empty segments and targets beyond the line are skipped.
  dst.assign(kPpuLineEntries, kPpuBackdropWord);
  const PpuElasticSegment list[3] = {{0, 256, 0, 128}, {10, 10, 130, 140}, {0, 64, 290, 400}};
  PpuMergeElasticBackground(ppu, dst.data(), scratch.data(), list, 3);
  expect_sources({{0, 1}, {127, 255}, {135, kNone}, {290, 0}, {298, 4}, {299, kNone}}, "list");
}

TEST_F(PpuMerge, AMergeNeverCoversAWordInFront) {
  sides(0, 0, 0);
  dst[size_t(kOrigin + 5)] = 0xE405;  // a priority-3 sprite pixel
  PpuMergePaddedBackground(ppu, dst.data(), scratch.data(), 0, 0);
  EXPECT_EQ(dst[size_t(kOrigin + 5)], 0xE405);
  EXPECT_EQ(source(6), 6);
}

// The policies on rendered frames: BG1 the 4bpp ruler, BG3 the 2bpp ruler.
class PpuPolicy : public PpuRenderTest {
 protected:
  void SetUp() override {
    PpuRenderTest::SetUp();
    identity_cgram();
    make_ruler(0, 4, 0x1000, 0x2000);
    make_ruler(2, 2, 0x1800, 0x3000);
    reg(0x05, 0x01);
    reg(0x2C, 0x01);
    reg(0x0D, 37);  // BG1 scrolled, so picture columns differ from world columns
    reg(0x0D, 0);
  }
  // Ruler colour of BG1 at picture column x.
  static int bg1(int x) { return ruler_index(4, x + 37); }
};

TEST_F(PpuPolicy, MirrorBitAndRepeatBandReachTheRenderedPicture) {
  PpuSetExtraSpace(ppu, 43);
  PpuSetWidescreenLayerMirror(ppu, 1);
  SceneFrame f = render_as_set();
  for (const auto &[x, picture] : {std::pair{-1, 1}, {-2, 2}, {256, 254}, {257, 253}})
    EXPECT_EQ(index_at(f, x, 50), bg1(picture)) << x;

  PpuSetExtraSpace(ppu, 43);
  PpuSetWidescreenLayerRepeatBand(ppu, 0, 1, 25);
  f = render_as_set();
  for (const int row : {0, 23}) {
    EXPECT_EQ(index_at(f, -1, row), bg1(255)) << row;
    EXPECT_EQ(index_at(f, -43, row), bg1(213)) << row;
    EXPECT_EQ(index_at(f, 256, row), bg1(0)) << row;
  }
  EXPECT_EQ(index_at(f, -1, 24), bg1(-1)) << "below the band the layer widens into the map";
}

TEST_F(PpuPolicy, StretchElasticAndWorldMirrorBandsReachTheRenderedPicture) {
  PpuSetExtraSpace(ppu, 43);
  PpuSetWidescreenLayerStretchBand(ppu, 0, 1, 11);
  const PpuElasticSegment half{0, 128, -43, 128};
  PpuSetWidescreenLayerElasticBand(ppu, 0, 11, 21, &half, 1);
  PpuSetWidescreenLayerWorldMirrorBand(ppu, 0, 21, 31, 200, 400);  // band from screen column 163
  const SceneFrame f = render_as_set();
  EXPECT_EQ(index_at(f, -43, 5), bg1(0));
  EXPECT_EQ(index_at(f, 298, 5), bg1(255));
  EXPECT_EQ(index_at(f, -43, 15), bg1(0));
  EXPECT_EQ(index_at(f, 127, 15), bg1(127));
  EXPECT_EQ(index_at(f, 160, 15), 0) << "right of the segment the layer is not drawn";
  EXPECT_EQ(index_at(f, 162, 25), bg1(163));
  EXPECT_EQ(index_at(f, 298, 25), bg1(298));
  EXPECT_EQ(index_at(f, 40, 35), bg1(40)) << "below the bands the layer is drawn directly";
  EXPECT_EQ(index_at(f, -43, 35), bg1(-43));
}

TEST_F(PpuPolicy, ThirdLayerBelowItsWidenLineIsDrawnDirectlyInsideBands) {
  reg(0x2C, 0x04);
  PpuSetExtraSpace(ppu, 43);
  const PpuElasticSegment half{0, 128, -43, 128};
  PpuSetWidescreenLayerElasticBand(ppu, 2, 1, 225, &half, 1);
  PpuSetWidescreenLayerWorldMirrorBand(ppu, 2, 1, 225, 0, 100);
  const SceneFrame f = render_as_set();
  for (const int x : {-43, -1, 256, 298}) EXPECT_EQ(index_at(f, x, 10), 0) << x;
  for (const int x : {0, 130, 255}) EXPECT_EQ(index_at(f, x, 10), ruler_index(2, x)) << x;
}

// Settings that select no merge, and merges over no extra columns, leave
// every row exactly as the direct path draws it.
TEST_F(PpuPolicy, SettingsAtZeroGiveTheDirectPathsRows) {
  std::mt19937 rng(11);
  for (uint32_t i = 0; i < 0x4000; ++i) ppu->vram[0x2000 + i] = uint16_t(rng() & rng());  // holes in the characters
  reg(0x2C, 0x05);
  const PpuElasticSegment identity{0, 256, 0, 256};
  struct Case {
    const char *name;
    bool zero_extra;  // only meaningful without extra columns
    std::function<void(Ppu *)> set;
  };
  const std::vector<Case> cases = {
      {"nothing", false, [](Ppu *) {}},
      {"empty bands", false,
       [](Ppu *p) {
         p->ws_repeat_band[0] = {30, 30};
         p->ws_stretch_band[0] = {40, 20};
         p->ws_clamp_band[2] = {9, 9};
       }},
      {"elastic without segments", false, [](Ppu *p) { p->ws_elastic_band[0][0] = {1, 225, 0, {}}; }},
      {"world mirror without width", false, [](Ppu *p) { p->ws_world_mirror_band[1][0] = {1, 225, 300, 300}; }},
      {"mirror bit", true, [](Ppu *p) { p->ws_layer_mirror = 5; }},
      {"repeat bit", true, [](Ppu *p) { p->ws_layer_repeat = 5; }},
      {"repeat band", true, [](Ppu *p) { p->ws_repeat_band[0] = {1, 225}; }},
      {"stretch band", true, [](Ppu *p) { p->ws_stretch_band[2] = {1, 225}; }},
      {"elastic identity", true, [&](Ppu *p) { PpuSetWidescreenLayerElasticBand(p, 0, 1, 225, &identity, 1); }},
  };
  for (const int extra : {0, 43}) {
    PpuSetExtraSpace(ppu, uint16_t(extra));
    const SceneFrame direct = render_as_set();
    for (const Case &c : cases) {
      if (c.zero_extra && extra) continue;
      PpuSetExtraSpace(ppu, uint16_t(extra));
      c.set(ppu);
      EXPECT_EQ(render_as_set().pixels, direct.pixels) << c.name << " with " << extra << " extra columns";
    }
  }
}

// Whatever the scratch line holds on entry never reaches the target.
TEST_F(PpuPolicy, PoisonedScratchNeverLeaks) {
  reg(0x2C, 0x05);
  // A window on BG1 from column 200 to the right edge of the line, so the
  // scratch columns a merge reads there, the last one included, stay undrawn.
  reg(0x2E, 0x01);
  reg(0x23, 0x02);
  reg(0x26, 200);
  reg(0x27, 255);
  const PpuElasticSegment half{0, 128, -44, 128};
  struct Case {
    const char *name;
    int layer;
    std::function<void(Ppu *)> set;
  };
  const std::vector<Case> cases = {
      {"mirror", 0, [](Ppu *p) { p->ws_layer_mirror = 1; }},
      {"repeat", 0, [](Ppu *p) { p->ws_layer_repeat = 1; }},
      {"repeat band", 0, [](Ppu *p) { p->ws_repeat_band[0] = {1, 225}; }},
      {"stretch band", 2, [](Ppu *p) { p->ws_stretch_band[2] = {1, 225}; }},
      {"elastic", 0, [&](Ppu *p) { PpuSetWidescreenLayerElasticBand(p, 0, 1, 225, &half, 1); }},
      {"world mirror", 0, [](Ppu *p) { PpuSetWidescreenLayerWorldMirrorBand(p, 0, 1, 225, 20, 400); }},
  };
  for (const int extra : {0, 44}) {
    for (const Case &c : cases) {
      PpuSetExtraSpace(ppu, uint16_t(extra));
      c.set(ppu);
      const int bpp = c.layer == 2 ? 2 : 4;
      Line clean, poisoned;
      for (const uint16_t fill : {uint16_t(0), kPoison}) {
        Line target(kPpuLineEntries, kPpuBackdropWord), scratch(kPpuLineEntries, fill);
        ppu_draw_background_policy(ppu, target.data(), scratch.data(), 40, 0, c.layer, bpp, 0xC000, 0x8000, 0);
        (fill ? poisoned : clean) = target;
      }
      EXPECT_EQ(poisoned, clean) << c.name << " with " << extra << " extra columns";
      EXPECT_EQ(std::count(poisoned.begin(), poisoned.end(), kPoison), 0) << c.name << " " << extra;
      EXPECT_NE(std::count(clean.begin() + kOrigin, clean.begin() + kOrigin + 256, kPpuBackdropWord), 256)
          << c.name << ": the layer was drawn";
    }
  }
}

}  // namespace
