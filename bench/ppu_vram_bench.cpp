// The VRAM data port: word writes through $2118/$2119, with the world tile
// shadow inactive (as in this title) and capturing BG1.
#include <benchmark/benchmark.h>

#include <memory>

#include "console/ppu.h"
#include "console/ws_shadow.h"

namespace {

struct PpuFree {
  void operator()(Ppu *ppu) const { ppu_free(ppu); }
};

void BM_PpuVramDataPortWords(benchmark::State &state) {
  std::unique_ptr<Ppu, PpuFree> ppu(ppu_init());
  Ppu *p = ppu.get();
  ppu_reset(p);
  ws_shadow_reset_all();
  if (state.range(0)) {
    ppu_write(p, 0x07, 0x04);  // BG1 map at $0400
    WsShadowSetWorld(0, 800, 320);
    WsShadowFrame(p);
  }
  ppu_write(p, 0x15, 0x80);  // step 1 after the high byte
  constexpr int kWords = 4096;
  for (auto _ : state) {
    ppu_write(p, 0x16, 0x00);
    ppu_write(p, 0x17, 0x00);
    for (int i = 0; i < kWords; ++i) {
      ppu_write(p, 0x18, uint8_t(i));
      ppu_write(p, 0x19, uint8_t(i >> 8));
    }
  }
  benchmark::DoNotOptimize(p->vram[0]);
  state.SetItemsProcessed(state.iterations() * kWords);
  ws_shadow_reset_all();
}
BENCHMARK(BM_PpuVramDataPortWords)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
