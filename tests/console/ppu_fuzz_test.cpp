// Random picture-unit states, as a damaged state file or a wild game would
// leave them, drawn through the whole line renderer at random extra widths,
// widescreen settings and host surfaces.
// The sanitizer build turns any stray index into a failure.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "console/ppu_line.h"
#include "console/ppu_sprites.h"
#include "console/ppu_render_fixture.h"
#include "base/saveload_stream.h"

namespace {

class PpuFuzz : public PpuRenderTest {
 protected:
  std::mt19937 rng{12345};

  uint32_t next() { return rng(); }
  uint8_t byte() { return uint8_t(rng()); }

  // The state block loaded from random bytes, tag included.
  void load_random_state() {
    std::vector<uint8_t> block(kPpuSaveBlockSize);
    for (uint8_t &b : block) b = byte();
    // A version the block does not know fails the load before the registers.
    std::memcpy(block.data() + 4, next() & 1 ? &kPpuSaveVersion : &kPpuSaveVersionNoPorts, 4);
    MemorySaveLoadStream in = memory_saveload_stream(block.data(), block.size(), 0, false);
    ppu_saveload(ppu, &in.base);
  }
  void random_latches() {
    ppu->scroll_prev = byte();
    ppu->scroll_prev2 = byte();
    ppu->m7_prev = byte();
    ppu->frame_odd = byte();
    ppu->mosaic_start = byte();
  }
  void random_widescreen(int extra) {
    PpuSetExtraSpace(ppu, uint16_t(extra));
    if (next() & 1) PpuSetExtraSideSpace(ppu, int(next() % 600) - 300, int(next() % 600) - 300, int(next() % 40) - 20);
    if (next() & 1) PpuSetWidescreenHudSplit(ppu, byte(), byte(), byte());
    if (next() & 1) PpuSetWidescreenHudAlwaysVisible(ppu, next() & 1);
    if (next() & 1) PpuSetWsHudOamBand(ppu, byte(), byte(), byte());
    if (next() & 1) PpuSetWsHudOamShiftRange(ppu, next() % 200, next() % 200);
    if (next() & 1) PpuSetWsHudOamShiftRange2(ppu, next() % 200, next() % 200);
    if (next() & 1) PpuSetWidescreenBg3Widen(ppu, byte());
    if (next() & 1) PpuSetWidescreenLayerMask(ppu, byte());
    if (next() & 1) PpuSetMode2LayerCapture(ppu, next() % 3);
    if (next() & 3) PpuSetWidescreenWindowExpansion(ppu, byte(), byte());
    uint8_t hints[16];
    for (uint8_t &h : hints) h = byte();
    if (next() & 1) PpuWsSetOamLeftHints(ppu, hints);
    if (next() & 1) PpuWsSetOamRightHints(ppu, hints);
    // Band tables straight into the record: the drawers must cope with any bytes.
    for (int layer = 0; layer < 4; ++layer) {
      if (next() & 1) ppu->ws_anchor_band[next() & 1][layer] = {byte(), byte(), byte(), byte()};
      if (next() & 3) ppu->ws_margin_gap[layer] = {byte(), byte()};
      if (next() & 3) ppu->ws_viewport_inset[layer] = {byte(), byte()};
      if (next() & 3) ppu->ws_clamp_band[layer] = {byte(), byte()};
      if (next() & 3) ppu->ws_repeat_band[layer] = {byte(), byte()};
      if (next() & 3) ppu->ws_stretch_band[layer] = {byte(), byte()};
      if (next() & 3) {
        PpuElasticBand &band = ppu->ws_elastic_band[next() % 6][layer];
        band.first = byte();
        band.end = byte();
        band.count = byte();
        for (PpuElasticSegment &s : band.segments)
          s = {int16_t(next()), int16_t(next() % 600), int16_t(next()), int16_t(int(next() % 900) - 300)};
      }
      if (next() & 3)
        ppu->ws_world_mirror_band[next() & 1][layer] = {byte(), byte(), uint16_t(next()), uint16_t(next())};
    }
    ppu->ws_layer_clamp = byte();
    ppu->ws_layer_mirror = byte();
    ppu->ws_layer_repeat = byte();
  }
  // Host surfaces with captures anywhere on the line, and an HD surface.
  std::vector<uint32_t> overlay = std::vector<uint32_t>(800 * 120);  // 120 to 375 rows
  std::vector<uint32_t> hd;
  void random_surfaces(int extra) {
    for (int plane = 0; plane < kPpuOverlayPlanes; ++plane) {
      if (next() & 1) continue;
      const uint32_t pitch = 1024 + 4 * (next() % 544);
      PpuBindOverlaySurface(ppu, plane, overlay.data(), pitch, uint32_t(overlay.size() * 4 / pitch));
      PpuSetOverlayCapture(ppu, plane, int(next() % 1200) - 600, int(next() % 300) - 30, int(next() % 900),
                           int(next() % 300), byte());
    }
    const uint32_t scale = 1 + next() % 4;
    const uint32_t width = (next() & 3) ? uint32_t(256 + 2 * extra) : 256 + 2 * (next() % 272);
    hd.assign(size_t(width) * scale * 224 * scale, 0);
    PpuBindMode7HdSurface(ppu, hd.data(), hd.size() * 4, uint64_t(width) * scale * 4, width, 224, scale);
  }
};

void enhancer(Ppu *, int, int, void *) {}

TEST_F(PpuFuzz, RandomStatesAndWidthsDrawWithinTheirBuffers) {
  const int frames = 120;
  uint16_t extra_pixels[64];
  for (uint16_t &p : extra_pixels) p = uint16_t(rng());
  for (int frame = 0; frame < frames; ++frame) {
    ppu_reset(ppu);
    load_random_state();
    for (uint16_t &w : ppu->vram) w = uint16_t(rng());
    random_latches();
    const int extra = frame % 4 == 0 ? 272 : int(next() % 300);
    random_widescreen(extra);
    random_surfaces(ppu->extra_space);
    const ExtraObject object{int(next() % 1200) - 600, int(next() % 300) - 30, 8, 8, 8, uint8_t(next() % 5),
                             byte(), int8_t(byte()), next() % 3, extra_pixels};
    PpuSetExtraObjects(ppu, (next() & 1) ? &object : nullptr, 1);
    PpuSetWidescreenLineEnhancer(ppu, (next() & 3) == 0 ? enhancer : nullptr, nullptr);
    if (next() & 1) ppu->regs.inidisp &= 0x7F;  // draw more often than forced blank
    const uint32_t flags = (next() & 1) | (next() & 8);
    // A frame drawn twice so the second sees tables built from this state.
    render_as_set(flags);
    const SceneFrame f = render_as_set(flags | 1);
    ASSERT_EQ(f.width, 256 + 2 * ppu->extra_space);
    for (uint32_t p : f.pixels) ASSERT_EQ(p >> 24, 0u) << "frame " << frame;
    PpuClearOverlayBindings(ppu);
    PpuBindMode7HdSurface(ppu, nullptr, 0, 0, 0, 0, 0);
  }
}

}  // namespace
