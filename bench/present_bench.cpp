// Presenting one 342 x 224 widescreen frame: the copy into the staging
// surface, the frozen-frame copy, the on-screen display's rate line blended
// in, and the row copy into the renderer's surface (a plain buffer here, so
// no upload). The frame budget at 60 Hz is 16.64 ms; this stays far below.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/desktop_present.h"
#include "host/desktop_renderer.h"
#include "host/desktop_state.h"
#include "host/snes_osd.h"

namespace {

std::vector<uint32_t> s_surface(342 * 224);

void surface_begin(int width, int height, uint8_t **pixels, int *pitch) {
  s_surface.resize(size_t(width) * height);
  *pixels = reinterpret_cast<uint8_t *>(s_surface.data());
  *pitch = width * 4;
}
void surface_end() {}
void widescreen_frame(int, int, int *w, int *h) {
  *w = 342;
  *h = 224;
}

void BM_PresentWidescreenFrameWithRateLine(benchmark::State &state) {
  DesktopDescriptor descriptor{};
  descriptor.widescreen = 1;
  descriptor.prepare_frame = widescreen_frame;
  g_game = &descriptor;
  g_renderer_funcs = {nullptr, nullptr, nullptr, surface_begin, surface_end, nullptr};
  for (size_t i = 0; i < 342 * 224; ++i) g_my_pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  snes_osd_set_fps_visible(true);
  uint64_t counter = 0;
  for (auto _ : state) {
    snes_osd_note_frame_at(counter += 16640, 1000000);
    DrawPpuFrameWithPerf();
    benchmark::DoNotOptimize(s_surface.data());
  }
  state.SetItemsProcessed(state.iterations());
  snes_osd_reset();
  desktop_present_reset();
  g_renderer_funcs = RendererFuncs{};
  g_game = nullptr;
}
BENCHMARK(BM_PresentWidescreenFrameWithRateLine);

}  // namespace
