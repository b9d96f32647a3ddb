// Random picture-unit states, as a damaged state file or a wild game would
// leave them, drawn through the whole line renderer at random extra widths.
// The sanitizer build turns any stray index into a failure.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "console/ppu_line.h"
#include "console/ppu_sprites.h"
#include "console/ppu_render_fixture.h"
#include "runtime/saveload_stream.h"

namespace {

class PpuFuzz : public PpuRenderTest {
 protected:
  std::mt19937 rng{12345};

  uint32_t next() { return rng(); }
  uint8_t byte() { return uint8_t(rng()); }

  // The state block loaded from random bytes, tag and version included.
  void load_random_state() {
    std::vector<uint8_t> block(kPpuSaveBlockSize);
    for (uint8_t &b : block) b = byte();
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
      }
    }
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
    const ExtraObject object{int(next() % 1200) - 600, int(next() % 300) - 30, 8, 8, 8, uint8_t(next() % 5),
                             byte(), int8_t(byte()), next() % 3, extra_pixels};
    PpuSetExtraObjects(ppu, (next() & 1) ? &object : nullptr, 1);
    PpuSetWidescreenLineEnhancer(ppu, (next() & 3) == 0 ? enhancer : nullptr, nullptr);
    if (next() & 1) ppu->regs.inidisp &= 0x7F;  // draw more often than forced blank
    const uint32_t flags = (next() & 1) | (next() & 8);
    // A frame drawn twice so the second sees tables built from this state.
    scene_render(ppu, extra, flags);
    const SceneFrame f = scene_render(ppu, ppu->extra_space, flags | 1);
    ASSERT_EQ(f.width, 256 + 2 * ppu->extra_space);
    for (uint32_t p : f.pixels) ASSERT_EQ(p >> 24, 0u) << "frame " << frame;
  }
}

}  // namespace
