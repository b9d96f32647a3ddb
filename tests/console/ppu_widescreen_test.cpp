/*
 * Tests the widescreen setters on the fixture's PPU by reading back the fields they store. The
 * checks cover how extra widths are clamped, which settings survive a width change or a reset, and
 * how out-of-range layers, slots and bands are refused or cleared. They also cover how elastic
 * segments are built, the checks on host surfaces, and how the environment override is cached. The
 * tests call setters directly and render nothing, so each test depends only on the state it sets
 * up itself.
 */
#include "console/ppu_widescreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/ppu_render_fixture.h"

namespace {

using PpuWidescreen = PpuRenderTest;

// Every extra width is capped at 272, and a side can never exceed the total. With a total of 43,
// -5 is stored as 0 and 500 as 43. A side limit of 20 is stored as 16, and -3 as 0.
TEST_F(PpuWidescreen, ExtraColumnSetters) {
  PpuSetExtraSpace(ppu, 300);
  EXPECT_EQ(ppu->extra_left, 272);
  EXPECT_EQ(ppu->extra_right, 272);
  EXPECT_EQ(ppu->extra_space, 272);
  PpuSetExtraSpace(ppu, 43);
  PpuSetExtraSideSpace(ppu, -5, 500, 20);
  EXPECT_EQ(ppu->extra_left, 0);
  EXPECT_EQ(ppu->extra_right, 43);
  EXPECT_EQ(ppu->extra_side_limit, 16);
  PpuSetExtraSideSpace(ppu, 10, -1, -3);
  EXPECT_EQ(ppu->extra_left, 10);
  EXPECT_EQ(ppu->extra_right, 0);
  EXPECT_EQ(ppu->extra_side_limit, 0);
  // The centred setter stores the capped total, 500 becoming 272, and sets both side widths to
  // zero.
  PpuSetExtraSpaceCentered(ppu, 500);
  EXPECT_EQ(ppu->extra_space, 272);
  EXPECT_EQ(ppu->extra_left, 0);
  EXPECT_EQ(ppu->extra_right, 0);
}

// Every setting is placed first and a new extra width is applied last, so the test shows which
// settings it resets and which it leaves alone.
TEST_F(PpuWidescreen, NewExtraWidthClearsBandsButKeepsHudHintsAndCaptures) {
  PpuSetWidescreenLayerClampBand(ppu, 1, 5, 10);
  PpuSetWidescreenLayerAnchorBandSlot(ppu, 1, 2, 1, 9, 16, 240);
  PpuSetWidescreenLayerMirror(ppu, 3);
  PpuSetWidescreenWindowExpansion(ppu, 0xFF, 0xFF);
  PpuSetWidescreenHudSplit(ppu, 20, 64, 192);
  PpuSetWidescreenBg3Widen(ppu, 40);
  PpuSetMode2LayerCapture(ppu, 1);
  // Only the first hint byte is 1, and that is enough to make the stored hint set enabled.
  const uint8_t hints[16] = {1};
  PpuWsSetOamLeftHints(ppu, hints);
  // Changing the width drops the clamp, anchor, mirror and window-expansion settings, but leaves
  // the HUD split, the BG3 widen line, the mode 2 capture and the OAM hints in place.
  PpuSetExtraSpace(ppu, 43);
  EXPECT_EQ(ppu->ws_clamp_band[1].end, 0);
  EXPECT_EQ(ppu->ws_anchor_band[1][2].hi, 0);
  EXPECT_EQ(ppu->ws_layer_mirror, 0);
  EXPECT_EQ(ppu->ws_window_expand.amount, 0);
  EXPECT_EQ(ppu->hud_split, 20);
  EXPECT_EQ(ppu->ws_bg3_widen, 40);
  // The capture setter stores the layer argument plus one, so 1 is kept as 2.
  EXPECT_EQ(ppu->mode2_capture_layer, 2);
  EXPECT_EQ(ppu->oam_left_hints.enable, 1);
}

TEST_F(PpuWidescreen, HudSetters) {
  PpuSetWidescreenHudAlwaysVisible(ppu, true);
  // With always-visible on, a split of 0xA0 keeps the flag in bit 7 and uses the low bits 0x20 as
  // both the split and the OAM line.
  PpuSetWidescreenHudSplit(ppu, 0xA0, 64, 192);
  EXPECT_EQ(ppu->hud_split, 0x80 | 0x20);
  EXPECT_EQ(ppu->hud_oam_line, 0x20);
  // A left limit of 0 leaves only the always-visible flag 0x80 and clears the OAM line, while the
  // x limits are still stored as given.
  PpuSetWidescreenHudSplit(ppu, 20, 0, 200);  // no left limit: no HUD lines
  EXPECT_EQ(ppu->hud_split, 0x80);
  EXPECT_EQ(ppu->hud_oam_line, 0);
  EXPECT_EQ(ppu->hud_x_left, 0);
  EXPECT_EQ(ppu->hud_x_right, 200);
  PpuSetWsHudOamBand(ppu, 30, 100, 50);
  EXPECT_EQ(ppu->hud_oam_line, 0);
  EXPECT_EQ(ppu->hud_x_left, 100);
  PpuSetWsHudOamBand(ppu, 30, 50, 100);
  EXPECT_EQ(ppu->hud_oam_line, 30);
  // A shift with no range given covers the whole OAM, entries 0 to 127.
  PpuSetWsHudOamShift(ppu, 500);
  EXPECT_EQ(ppu->hud_oam_first, 0);
  EXPECT_EQ(ppu->hud_oam_count, 128);
  struct Range {
    unsigned first, count, stored_first, stored_count;
  };
  // Ranges are clipped to the 128 OAM entries: 120 plus 20 keeps 8. A first entry of 128 or
  // beyond, or a count of 0, stores 0 and 0. Both range setters follow the same rule.
  for (const Range r : {Range{120, 20, 120, 8}, Range{128, 1, 0, 0}, Range{5, 0, 0, 0}, Range{0xFFFFFFFF, 3, 0, 0},
                        Range{10, 10, 10, 10}}) {
    PpuSetWsHudOamShiftRange(ppu, r.first, r.count);
    EXPECT_EQ(ppu->hud_oam_first, r.stored_first) << r.first << "," << r.count;
    EXPECT_EQ(ppu->hud_oam_count, r.stored_count) << r.first << "," << r.count;
    PpuSetWsHudOamShiftRange2(ppu, r.first, r.count);
    EXPECT_EQ(ppu->hud_oam_first2, r.stored_first);
    EXPECT_EQ(ppu->hud_oam_count2, r.stored_count);
  }
}

// Layers -1, 4 and INT_MIN must change nothing. The memcmp compares every byte from ws_clamp_band
// up to oam_history against a freshly reset PPU, and a second memcmp shows the registers are
// untouched too.
TEST_F(PpuWidescreen, PerLayerSettersRefuseLayersAndSlotsOutOfRange) {
  const PpuRegs regs_before = ppu->regs;
  for (const int layer : {-1, 4, -2147483647 - 1}) {
    PpuSetWidescreenLayerClampBand(ppu, layer, 1, 2);
    PpuSetWidescreenLayerRepeatBand(ppu, layer, 1, 2);
    PpuSetWidescreenLayerStretchBand(ppu, layer, 1, 2);
    PpuSetWidescreenLayerMarginGap(ppu, layer, 1, 2);
    PpuSetWidescreenLayerViewportInset(ppu, layer, 1, 2);
    PpuSetWidescreenLayerAnchorBand(ppu, layer, 1, 9, 16, 240);
    PpuSetWidescreenLayerWorldMirrorBand(ppu, layer, 1, 9, 10, 20);
    const PpuElasticSegment seg{0, 256, 0, 256};
    PpuSetWidescreenLayerElasticBand(ppu, layer, 1, 9, &seg, 1);
    EXPECT_FALSE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 0, layer, 1, 9, 0, 0, 0, 0));
  }
  // Anchor and world-mirror slots accept only 0 and 1, so -1 and 2 are refused. Elastic slots
  // reject 6 and -1.
  for (const int slot : {-1, 2}) {
    PpuSetWidescreenLayerAnchorBandSlot(ppu, slot, 0, 1, 9, 16, 240);
    PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, slot, 0, 1, 9, 10, 20);
  }
  const PpuElasticSegment seg{0, 256, 0, 256};
  PpuSetWidescreenLayerElasticBandSlot(ppu, 6, 0, 1, 9, &seg, 1);
  PpuSetWidescreenLayerElasticBandSlot(ppu, -1, 0, 1, 9, &seg, 1);
  Ppu *fresh = ppu_init();
  ASSERT_NE(fresh, nullptr);
  ppu_reset(fresh);
  EXPECT_EQ(std::memcmp(fresh->ws_clamp_band, ppu->ws_clamp_band,
                        size_t(reinterpret_cast<uint8_t *>(&ppu->oam_history) -
                               reinterpret_cast<uint8_t *>(ppu->ws_clamp_band))),
            0);
  ppu_free(fresh);
  EXPECT_EQ(std::memcmp(&regs_before, &ppu->regs, sizeof regs_before), 0);
}

// A valid anchor band is stored as given. Then each bad band, with lo 0, lo above hi, or first
// equal to end, clears the slot that was just filled, rather than leaving the old band in place.
TEST_F(PpuWidescreen, BandSettersStoreOrClear) {
  PpuSetWidescreenLayerAnchorBandSlot(ppu, 1, 3, 1, 9, 16, 240);
  const PpuAnchorBand stored = ppu->ws_anchor_band[1][3];
  EXPECT_EQ(stored.first, 1);
  EXPECT_EQ(stored.hi, 240);
  for (const PpuAnchorBand bad : {PpuAnchorBand{1, 9, 0, 240}, PpuAnchorBand{1, 9, 240, 16},
                                  PpuAnchorBand{9, 9, 16, 240}}) {
    PpuSetWidescreenLayerAnchorBandSlot(ppu, 1, 3, 1, 9, 16, 240);
    PpuSetWidescreenLayerAnchorBandSlot(ppu, 1, 3, bad.first, bad.end, bad.lo, bad.hi);
    EXPECT_EQ(ppu->ws_anchor_band[1][3].first, 0);
    EXPECT_EQ(ppu->ws_anchor_band[1][3].end, 0);
    EXPECT_EQ(ppu->ws_anchor_band[1][3].lo, 0);
  }
  // A world mirror band whose x0 exceeds its x1 clears the slot instead of swapping the ends.
  PpuSetWidescreenLayerWorldMirrorBand(ppu, 1, 1, 9, 100, 400);
  EXPECT_EQ(ppu->ws_world_mirror_band[0][1].x1, 400);
  PpuSetWidescreenLayerWorldMirrorBand(ppu, 1, 1, 9, 400, 100);
  EXPECT_EQ(ppu->ws_world_mirror_band[0][1].x1, 0);
  // The layer mask keeps only the four layer bits. Window expansion caps the amount at 63 and the
  // mode at 3.
  PpuSetWidescreenLayerMask(ppu, 0xFF);
  EXPECT_EQ(ppu->ws_layer_mask, 0x0F);
  PpuSetWidescreenWindowExpansion(ppu, 0xFF, 0xFF);
  EXPECT_EQ(ppu->ws_window_expand.amount, 63);
  EXPECT_EQ(ppu->ws_window_expand.mode, 3);
  // The capture buffer is returned only while layer 1 is captured. Any other layer gives nullptr,
  // and the palette getter returns the buffer that belongs to the PPU.
  PpuSetMode2LayerCapture(ppu, 1);
  EXPECT_EQ(PpuGetMode2LayerCapture(ppu), ppu->mode2_capture);
  PpuSetMode2LayerCapture(ppu, 2);
  EXPECT_EQ(PpuGetMode2LayerCapture(ppu), nullptr);
  EXPECT_EQ(PpuGetMode2Bg1Palette(ppu), ppu->mode2_bg1_palette);
}

// The second segment's destination, 100 to 299, overlaps the first one's, -43 to 128, so asking
// for both clears the whole slot, including first and the stored segments. One segment alone is
// accepted.
TEST_F(PpuWidescreen, ElasticBands) {
  const PpuElasticSegment overlapping[2] = {{0, 128, -43, 128}, {128, 256, 100, 299}};
  PpuSetWidescreenLayerElasticBandSlot(ppu, 2, 0, 1, 9, overlapping, 1);
  EXPECT_EQ(ppu->ws_elastic_band[2][0].count, 1);
  PpuSetWidescreenLayerElasticBandSlot(ppu, 2, 0, 1, 9, overlapping, 2);
  EXPECT_EQ(ppu->ws_elastic_band[2][0].count, 0);
  EXPECT_EQ(ppu->ws_elastic_band[2][0].first, 0);
  EXPECT_EQ(ppu->ws_elastic_band[2][0].segments[0].dst_x1, 0);
  // Counts of 0, 9 and -1, and a null segment array, all leave the slot empty.
  for (const int count : {0, 9, -1}) {
    PpuSetWidescreenLayerElasticBandSlot(ppu, 2, 0, 1, 9, overlapping, count);
    EXPECT_EQ(ppu->ws_elastic_band[2][0].count, 0);
  }
  PpuSetWidescreenLayerElasticBandSlot(ppu, 2, 0, 1, 9, nullptr, 1);
  EXPECT_EQ(ppu->ws_elastic_band[2][0].count, 0);

  PpuSetExtraSpace(ppu, 43);
  // With 43 extra columns, the split 0/32/224/256 builds three segments. Source 0 to 32 is
  // stretched over -43 to 32, the centre is copied one to one, and source 224 to 256 is stretched
  // over 224 to 299.
  ASSERT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 5, 1, 1, 9, 0, 32, 224, 256));
  const PpuElasticBand &band = ppu->ws_elastic_band[5][1];
  ASSERT_EQ(band.count, 3);
  const PpuElasticSegment expected[3] = {{0, 32, -43, 32}, {32, 224, 32, 224}, {224, 256, 224, 299}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(band.segments[i].src_x0, expected[i].src_x0) << i;
    EXPECT_EQ(band.segments[i].src_x1, expected[i].src_x1) << i;
    EXPECT_EQ(band.segments[i].dst_x0, expected[i].dst_x0) << i;
    EXPECT_EQ(band.segments[i].dst_x1, expected[i].dst_x1) << i;
  }
  // This split has empty sides and reversed inner edges, yet it still succeeds and stores a single
  // segment. A split whose inner edges 100 and 50 are reversed against its outer ones fails and
  // clears the slot.
  ASSERT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 5, 1, 1, 9, 10, 10, 200, 100));
  EXPECT_EQ(ppu->ws_elastic_band[5][1].count, 1);
  EXPECT_FALSE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 5, 1, 1, 9, 0, 100, 50, 256));
  EXPECT_EQ(ppu->ws_elastic_band[5][1].count, 0);
}

// The overlay checks refuse pitches of 1023, 1026 and 3204, slots 5 and -1, and a height of 0.
// Slot 4 with a pitch of 1376 is accepted.
TEST_F(PpuWidescreen, SurfaceBindings) {
  std::vector<uint32_t> surface(800 * 4 * 240 * 4);
  EXPECT_FALSE(PpuBindOverlaySurface(ppu, 0, surface.data(), 1023, 224));
  EXPECT_FALSE(PpuBindOverlaySurface(ppu, 0, surface.data(), 1026, 224));
  EXPECT_FALSE(PpuBindOverlaySurface(ppu, 0, surface.data(), 3204, 224));
  EXPECT_FALSE(PpuBindOverlaySurface(ppu, 5, surface.data(), 1024, 224));
  EXPECT_FALSE(PpuBindOverlaySurface(ppu, -1, surface.data(), 1024, 224));
  EXPECT_FALSE(PpuBindOverlaySurface(ppu, 0, surface.data(), 1024, 0));  // a surface without rows
  EXPECT_TRUE(PpuBindOverlaySurface(ppu, 4, surface.data(), 1376, 224));
  EXPECT_EQ(ppu->overlay_surface[4].pitch, 1376u);
  // A capture rectangle is clipped to x from -272 to 528 and y from 0 to 240. If no OAM range is
  // given it covers all 128 entries.
  EXPECT_TRUE(PpuSetOverlayCapture(ppu, 4, -300, -10, 1000, 300, 1));
  const PpuOverlayCapture &c = ppu->overlay_capture[4];
  EXPECT_EQ(c.x0, -272);
  EXPECT_EQ(c.x1, 528);
  EXPECT_EQ(c.y0, 0);
  EXPECT_EQ(c.y1, 240);
  EXPECT_EQ(c.mode, 1);
  EXPECT_EQ(c.oam_first, 0);
  EXPECT_EQ(c.oam_count, 128);
  // An OAM range that runs past entry 128 (120 plus 9) or has a count of 0 is refused, and so is a
  // capture whose width is reversed or zero.
  EXPECT_TRUE(PpuSetOverlayOamRange(ppu, 10, 20));
  EXPECT_FALSE(PpuSetOverlayOamRange(ppu, 120, 9));
  EXPECT_FALSE(PpuSetOverlayOamRange(ppu, 0, 0));
  EXPECT_FALSE(PpuSetOverlayCapture(ppu, 0, 600, 0, 10, 10, 0));
  EXPECT_FALSE(PpuSetOverlayCapture(ppu, 0, 0, 0, 0, 10, 0));
  EXPECT_FALSE(PpuSetOverlayCapture(ppu, -1, 0, 0, 10, 10, 0));
  // Unbinding with a null surface succeeds and also clears that slot's capture rectangle.
  EXPECT_TRUE(PpuBindOverlaySurface(ppu, 4, nullptr, 0, 0));
  EXPECT_EQ(ppu->overlay_capture[4].x1, 0);

  EXPECT_FALSE(PpuBindMode7HdSurface(nullptr, surface.data(), 0, 0, 0, 0, 0));
  const size_t bytes = surface.size() * 4;
  // The Mode 7 HD surface needs an even width, a pitch of at least width times scale times 4
  // bytes, and a buffer large enough for the rows. A scale of 5 and a huge pitch are refused, and
  // a null binding clears the pixels.
  EXPECT_TRUE(PpuBindMode7HdSurface(ppu, surface.data(), bytes, 342 * 2 * 4, 342, 224, 2));
  EXPECT_EQ(ppu->m7hd.scale, 2u);
  EXPECT_FALSE(PpuBindMode7HdSurface(ppu, surface.data(), bytes, 342 * 2 * 4, 343, 224, 2));  // odd width
  EXPECT_FALSE(PpuBindMode7HdSurface(ppu, surface.data(), bytes, 342 * 4, 342, 224, 2));      // pitch too small
  EXPECT_FALSE(PpuBindMode7HdSurface(ppu, surface.data(), 1000, 342 * 2 * 4, 342, 224, 2));   // size too small
  EXPECT_FALSE(PpuBindMode7HdSurface(ppu, surface.data(), bytes, 342 * 5 * 4, 342, 224, 5));  // scale
  EXPECT_FALSE(PpuBindMode7HdSurface(ppu, surface.data(), bytes, UINT64_MAX & ~uint64_t(3), 342, 224, 2));
  EXPECT_TRUE(PpuBindMode7HdSurface(ppu, nullptr, 0, 0, 0, 0, 0));
  EXPECT_EQ(ppu->m7hd.pixels, nullptr);
}

// A reset keeps the overlay pixels bound by the host but clears the extra width and the HUD split.
TEST_F(PpuWidescreen, ResetKeepsTheHostsSurfacesOnly) {
  std::vector<uint32_t> surface(342 * 224 * 4);
  ASSERT_TRUE(PpuBindOverlaySurface(ppu, 1, surface.data(), 1376, 224));
  PpuSetExtraSpace(ppu, 43);
  PpuSetWidescreenHudSplit(ppu, 20, 64, 192);
  ppu_reset(ppu);
  EXPECT_EQ(ppu->overlay_surface[1].pixels, surface.data());
  EXPECT_EQ(ppu->extra_space, 0);
  EXPECT_EQ(ppu->hud_split, 0);
}

// The override is read on the first call and then cached, so setting the variable afterwards has
// no effect until ppu_ws_reset_switches. When the variable is unset the result is -1, 500 is
// capped to 272, and -7 is returned unchanged.
TEST_F(PpuWidescreen, ExtraOverrideFromTheEnvironment) {
  unsetenv("TARVIX_WS_EXTRA");
  EXPECT_EQ(PpuWsExtraOverride(), -1);
  setenv("TARVIX_WS_EXTRA", "500", 1);
  EXPECT_EQ(PpuWsExtraOverride(), -1);  // read once
  ppu_ws_reset_switches();
  EXPECT_EQ(PpuWsExtraOverride(), 272);
  ppu_ws_reset_switches();
  setenv("TARVIX_WS_EXTRA", "-7", 1);
  EXPECT_EQ(PpuWsExtraOverride(), -7);
  // The variable is removed and the cache cleared again, so tests that run later see no override.
  unsetenv("TARVIX_WS_EXTRA");
  ppu_ws_reset_switches();
}

}  // namespace
