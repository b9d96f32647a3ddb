/*
 * Tests how window registers become the spans of one screen line. calc runs the window calculation
 * with the PPU's current side widths and returns the span edges and the hidden mask, in which bit
 * i hides span i. The window1 and window2 helpers write the left and right edge registers. The
 * tests check the console's window logic, how far each layer reaches into the extra columns, and
 * the helpers that split spans and shift the side spans.
 */
#include "console/ppu_windows.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/ppu_render_fixture.h"

namespace {

class PpuWindowMasks : public PpuRenderTest {
 protected:
  // edges holds count + 1 boundaries, so span i runs from edges[i] up to but not including edges[i
  // + 1].
  struct Spans {
    std::vector<int> edges;
    uint8_t hidden;
  };
  Spans calc(int layer, int line = 10) {
    PpuWindows w;
    PpuWindows_CalcWithExtra(&w, ppu, layer, line, ppu->extra_left, ppu->extra_right);
    // A line with count spans has count + 1 edges, so the copy takes one entry more than the
    // count.
    return {std::vector<int>(w.edges, w.edges + w.count + 1), w.hidden};
  }
  void window1(int left, int right) {
    reg(0x26, uint8_t(left));
    reg(0x27, uint8_t(right));
  }
  void window2(int left, int right) {
    reg(0x28, uint8_t(left));
    reg(0x29, uint8_t(right));
  }
};

// Right edges are inclusive: window 1 from 10 to 20 gives the edges 10 and 21. w12sel 0x02 enables
// window 1 for BG1, 0x03 also inverts it, and 0x0A enables both windows. wbglog selects OR, AND,
// XOR or XNOR as 0 to 3.
TEST_F(PpuWindowMasks, SpanListsOfTheConsolesWindows) {
  struct Case {
    const char *name;
    int extra;
    uint8_t w12sel, wbglog;
    int w1l, w1r, w2l, w2r;
    std::vector<int> edges;
    uint8_t hidden;
  };
  const Case cases[] = {
      {"window 1", 0, 0x02, 0, 10, 20, 0, 0, {0, 10, 21, 256}, 0x02},
      {"window 1 inverted", 0, 0x03, 0, 10, 20, 0, 0, {0, 10, 21, 256}, 0x05},
      {"disabled window", 0, 0x00, 0, 10, 20, 0, 0, {0, 256}, 0x00},
      {"empty window", 0, 0x02, 0, 30, 20, 0, 0, {0, 256}, 0x00},
      {"empty inverted window hides the whole line", 0, 0x03, 0, 30, 20, 0, 0, {0, 256}, 0x01},
      {"whole line reaches the widened edges", 43, 0x02, 0, 0, 255, 0, 0, {-43, 299}, 0x01},
      {"left-touching window reaches the widened left edge", 43, 0x02, 0, 0, 100, 0, 0, {-43, 101, 299}, 0x01},
      {"both windows OR", 0, 0x0A, 0x00, 10, 20, 15, 40, {0, 10, 15, 21, 41, 256}, 0x0E},
      {"both windows AND", 0, 0x0A, 0x01, 10, 20, 15, 40, {0, 10, 15, 21, 41, 256}, 0x04},
      {"both windows XOR", 0, 0x0A, 0x02, 10, 20, 15, 40, {0, 10, 15, 21, 41, 256}, 0x0A},
      // XNOR is the complement of XOR: equal ranges hide the whole line.
      {"XNOR of equal ranges", 0, 0x0A, 0x03, 10, 20, 10, 20, {0, 10, 21, 256}, 0x07},
      {"XNOR with window 2 inverted shows the whole line", 0, 0x0E, 0x03, 10, 20, 10, 20, {0, 10, 21, 256}, 0x00},
      {"window 2 sharing an edge", 0, 0x0A, 0x00, 10, 20, 21, 30, {0, 10, 21, 31, 256}, 0x06},
  };
  for (const Case &c : cases) {
    // Each case starts from a reset PPU, so no registers or widescreen settings carry over from
    // the previous case.
    ppu_reset(ppu);
    PpuSetExtraSpace(ppu, uint16_t(c.extra));
    PpuSetWidescreenLayerMask(ppu, 1);  // BG1 widens when there are extra columns
    reg(0x23, c.w12sel);
    reg(0x2A, c.wbglog);
    window1(c.w1l, c.w1r);
    window2(c.w2l, c.w2r);
    const Spans s = calc(0);
    EXPECT_EQ(s.edges, c.edges) << c.name;
    EXPECT_EQ(s.hidden, c.hidden) << c.name;
  }
}

TEST_F(PpuWindowMasks, WhichLayersReachIntoTheExtraColumns) {
  PpuSetExtraSpace(ppu, 43);
  EXPECT_EQ(calc(0).edges, (std::vector<int>{-43, 299}));
  EXPECT_EQ(calc(2).edges, (std::vector<int>{0, 256}));  // BG3 without a widen line
  PpuSetWidescreenBg3Widen(ppu, 40);
  EXPECT_EQ(calc(2, 39).edges, (std::vector<int>{0, 256}));
  EXPECT_EQ(calc(2, 40).edges, (std::vector<int>{-43, 299}));
  PpuSetWidescreenLayerClampBand(ppu, 0, 10, 20);
  EXPECT_EQ(calc(0, 10).edges, (std::vector<int>{0, 256}));
  EXPECT_EQ(calc(0, 20).edges, (std::vector<int>{-43, 299}));
  // Mask 2 widens only BG2, but sprites and the colour window always reach the side widths. Those
  // widths are asymmetric here, 10 and 20, so the span runs from -10 to 276.
  PpuSetWidescreenLayerMask(ppu, 2);
  EXPECT_EQ(calc(0, 30).edges, (std::vector<int>{0, 256}));
  EXPECT_EQ(calc(1, 30).edges, (std::vector<int>{-43, 299}));
  EXPECT_EQ(calc(kPpuLayerObj).edges, (std::vector<int>{-43, 299}));
  EXPECT_EQ(calc(kPpuLayerColor).edges, (std::vector<int>{-43, 299}));
  PpuSetExtraSideSpace(ppu, 10, 20, 0);
  EXPECT_EQ(calc(kPpuLayerObj).edges, (std::vector<int>{-10, 276}));
}

// Expansion moves the edges of window 1 outward by the 43 extra columns: the left edge goes from
// 10 to -33 and the right edge from 251 to 294, while the window's middle span stays hidden.
TEST_F(PpuWindowMasks, ExpansionGrowsWindowsOutwardWithinTheBaseSpan) {
  PpuSetExtraSpace(ppu, 43);
  reg(0x23, 0x02);
  window1(10, 250);
  PpuSetWidescreenWindowExpansion(ppu, 0x01, 0x01);
  const Spans s = calc(0);
  EXPECT_EQ(s.edges, (std::vector<int>{-43, -33, 294, 299}));
  EXPECT_EQ(s.hidden, 0x02);
  window1(0, 250);  // touching the left edge: already at the widened edge
  EXPECT_EQ(calc(0).edges, (std::vector<int>{-43, 294, 299}));
}

// Splitting at 100 copies the offset of the span that is cut and duplicates its hidden bit, so
// mask 1 becomes 3. Splits exactly on an existing edge, on the outer edges, or outside the line
// change nothing.
TEST_F(PpuWindowMasks, SplitCutsOnlyASpanThatStrictlyContainsTheColumn) {
  PpuWindows w;
  PpuWindows_Clear(&w, ppu, 0, 1);
  int16_t offsets[8] = {5, 0, 0, 0, 0, 0, 0, 0};
  w.hidden = 1;
  PpuWindowsSplit(&w, offsets, 100);
  ASSERT_EQ(w.count, 2);
  EXPECT_EQ(w.edges[1], 100);
  EXPECT_EQ(offsets[1], 5);
  EXPECT_EQ(w.hidden, 0x03);
  PpuWindowsSplit(&w, offsets, 100);
  PpuWindowsSplit(&w, offsets, 0);
  PpuWindowsSplit(&w, offsets, 300);
  PpuWindowsSplit(&w, offsets, -5);
  EXPECT_EQ(w.count, 2);
}

// The 8-column gaps cut the full line at 0 and 256. The left span is shifted by -8, the centre is
// left unchanged, and the right span is shifted by +8.
TEST_F(PpuWindowMasks, MarginGapShiftsTheSideSpans) {
  PpuSetExtraSpace(ppu, 43);
  PpuSetWidescreenLayerMarginGap(ppu, 0, 8, 8);
  PpuWindows w;
  PpuWindows_Clear(&w, ppu, 0, 1);
  int16_t offsets[8] = {};
  PpuApplyMarginGap(ppu, 0, &w, offsets);
  ASSERT_EQ(w.count, 3);
  EXPECT_EQ(std::vector<int>(w.edges, w.edges + 4), (std::vector<int>{-43, 0, 256, 299}));
  EXPECT_EQ(offsets[0], -8);
  EXPECT_EQ(offsets[1], 0);
  EXPECT_EQ(offsets[2], 8);
  PpuApplyMarginGap(ppu, -1, &w, offsets);  // no such layer
  EXPECT_EQ(w.count, 3);
}

// Corrupt widths and a negative right side are still clipped, so the edges stay within -272 to
// 528, the limits of the line buffers.
TEST_F(PpuWindowMasks, DamagedExtraWidthsNeverLeaveTheLineBuffers) {
  ppu->extra_left = ppu->extra_right = 0xFFFF;
  ppu->extra_space = 0xFFFF;
  PpuWindows w;
  PpuWindows_CalcWithExtra(&w, ppu, 0, 1, 0xFFFF, -5000);
  EXPECT_GE(w.edges[0], -272);
  EXPECT_LE(w.edges[w.count], 528);
  PpuWindows_Clear(&w, ppu, kPpuLayerObj, 1);
  EXPECT_EQ(w.edges[0], -272);
  EXPECT_EQ(w.edges[1], 528);
}

}  // namespace
