// A busy picture: mode 1 with three scrolled layers, the sub screen with
// colour math, and 128 sprites, drawn as 224 lines at 0 and 43 extra columns,
// and at 43 with every layer merged into the widened line. Beside it a
// 256-colour layer whose scroll HDMA changes on every line.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_line.h"
#include "console/ppu_widescreen.h"

namespace {

struct PpuFree {
  void operator()(Ppu *ppu) const { ppu_free(ppu); }
};

// Characters everywhere from $2000 on, every tile with opaque and
// transparent pixels; maps (and sprite characters) below, random colours.
std::unique_ptr<Ppu, PpuFree> random_memory_scene(std::mt19937 &rng) {
  std::unique_ptr<Ppu, PpuFree> ppu(ppu_init());
  ppu_reset(ppu.get());
  Ppu *p = ppu.get();
  for (uint32_t i = 0x2000; i < 0x8000; ++i) p->vram[i] = uint16_t(rng() & rng());
  for (uint32_t i = 0; i < 0x2000; ++i) p->vram[i] = uint16_t(rng() & 0xE3FF);
  for (uint16_t &c : p->cgram) c = uint16_t(rng() & 0x7FFF);
  return ppu;
}

std::unique_ptr<Ppu, PpuFree> busy_scene() {
  std::mt19937 rng(7);
  std::unique_ptr<Ppu, PpuFree> ppu = random_memory_scene(rng);
  Ppu *p = ppu.get();
  for (int s = 0; s < 128; ++s) {
    p->oam[2 * s] = uint16_t((rng() & 0xFF) | (rng() % 200) << 8);
    p->oam[2 * s + 1] = uint16_t(rng() & 0xFFFF);
  }
  for (uint8_t &b : p->high_oam) b = uint8_t(rng() & 0xAA);  // some large sprites, X below 256
  auto reg = [p](uint8_t a, uint8_t v) { ppu_write(p, a, v); };
  reg(0x00, 0x0F);
  reg(0x01, 0x02);  // sprites 8/16... characters at $4000
  reg(0x05, 0x09);  // mode 1, BG3 priority
  reg(0x07, 0x01);  // BG1 map $0000, 64 wide
  reg(0x08, 0x09);  // BG2 map $0800, 64 wide
  reg(0x09, 0x10);  // BG3 map $1000
  reg(0x0B, 0x32);  // BG1 characters $2000, BG2 $3000
  reg(0x0C, 0x05);  // BG3 characters $5000
  for (int layer = 0; layer < 3; ++layer) {
    reg(uint8_t(0x0D + 2 * layer), uint8_t(37 * (layer + 1)));
    reg(uint8_t(0x0D + 2 * layer), 0);
  }
  reg(0x2C, 0x15);  // main: BG1, BG3, sprites
  reg(0x2D, 0x02);  // sub: BG2
  reg(0x30, 0x02);  // sub screen as the colour-math source
  reg(0x31, 0x41);  // half add on BG1
  return ppu;
}

// Every layer through a scratch line: BG1 stretched at both sides by an
// elastic band, BG2 mirrored at the borders of a world region, BG3 stretched
// over the whole widened line.
void merge_every_layer(Ppu *ppu) {
  PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 0, 0, 1, 225, 0, 64, 192, 256);
  PpuSetWidescreenLayerWorldMirrorBand(ppu, 1, 1, 225, 100, 400);
  PpuSetWidescreenLayerStretchBand(ppu, 2, 1, 225);
}

void draw_frame(benchmark::State &state, int extra, bool merges) {
  auto ppu = busy_scene();
  PpuSetExtraSpace(ppu.get(), uint16_t(extra));
  if (merges) merge_every_layer(ppu.get());
  const int width = 256 + 2 * extra;
  std::vector<uint32_t> rows(size_t(width) * 224);
  PpuBeginDrawing(ppu.get(), rows.data(), uint32_t(width) * 4, 1);
  for (auto _ : state) {
    for (int line = 0; line <= 224; ++line) ppu_runLine(ppu.get(), line);
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["range_over"] = ppu->range_over;
}

void BM_PpuBusyFrame(benchmark::State &state) { draw_frame(state, int(state.range(0)), false); }
BENCHMARK(BM_PpuBusyFrame)->Arg(0)->Arg(43)->Unit(benchmark::kMicrosecond);

void BM_PpuBusyFrameMerges(benchmark::State &state) { draw_frame(state, int(state.range(0)), true); }
BENCHMARK(BM_PpuBusyFrameMerges)->Arg(43)->Unit(benchmark::kMicrosecond);

// Mode 3: BG1 of 256-colour tiles over BG2, no colour math; a wave on BG1's
// horizontal scroll written before every line as HDMA writes it.
std::unique_ptr<Ppu, PpuFree> hdma_8bpp_scene() {
  std::unique_ptr<Ppu, PpuFree> ppu(ppu_init());
  ppu_reset(ppu.get());
  Ppu *p = ppu.get();
  std::mt19937 rng(11);
  for (uint32_t i = 0x1000; i < 0x8000; ++i) p->vram[i] = uint16_t(rng() & rng());
  for (uint32_t i = 0; i < 0x1000; ++i) p->vram[i] = uint16_t(rng() & 0xE0FF);  // maps: characters 0-255
  for (uint16_t &c : p->cgram) c = uint16_t(rng() & 0x7FFF);
  auto reg = [p](uint8_t a, uint8_t v) { ppu_write(p, a, v); };
  reg(0x05, 0x03);  // mode 3
  reg(0x07, 0x01);  // BG1 map $0000, 64 wide
  reg(0x08, 0x08);  // BG2 map $0800
  reg(0x0B, 0x41);  // BG1 characters $1000, BG2 $4000
  reg(0x2C, 0x03);  // main: BG1, BG2
  return ppu;
}

void BM_PpuHdma8bppFrame(benchmark::State &state) {
  auto ppu = hdma_8bpp_scene();
  Ppu *p = ppu.get();
  PpuSetExtraSpace(p, uint16_t(state.range(0)));
  const int width = 256 + 2 * int(state.range(0));
  std::vector<uint32_t> rows(size_t(width) * 224);
  PpuBeginDrawing(p, rows.data(), uint32_t(width) * 4, 1);
  for (auto _ : state) {
    for (int line = 0; line <= 224; ++line) {
      const int wave = (line * 5) & 31;
      ppu_write(p, 0x0D, uint8_t(wave < 16 ? wave : 31 - wave));
      ppu_write(p, 0x0D, 0);
      ppu_runLine(p, line);
    }
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_PpuHdma8bppFrame)->Arg(0)->Arg(43)->Unit(benchmark::kMicrosecond);

// Mode 5: BG1 on the main screen, BG2 on the sub screen added to it at half,
// blocks of 5 columns and lines on both layers.
std::unique_ptr<Ppu, PpuFree> hires_mosaic_scene() {
  std::mt19937 rng(13);
  std::unique_ptr<Ppu, PpuFree> ppu = random_memory_scene(rng);
  Ppu *p = ppu.get();
  auto reg = [p](uint8_t a, uint8_t v) { ppu_write(p, a, v); };
  reg(0x00, 0x0F);
  reg(0x05, 0x05);  // mode 5
  reg(0x06, 0x43);  // blocks of 5 on BG1 and BG2
  reg(0x07, 0x01);  // BG1 map $0000, 64 wide
  reg(0x08, 0x08);  // BG2 map $0800
  reg(0x0B, 0x32);  // BG1 characters $2000, BG2 $3000
  reg(0x0D, 21);
  reg(0x0D, 0);
  reg(0x2C, 0x01);  // main: BG1
  reg(0x2D, 0x02);  // sub: BG2
  reg(0x30, 0x02);  // sub screen as the colour-math source
  reg(0x31, 0x41);  // half add on BG1
  return ppu;
}

void BM_PpuHiresMosaicFrame(benchmark::State &state) {
  auto ppu = hires_mosaic_scene();
  std::vector<uint32_t> rows(size_t(256) * 224);
  PpuBeginDrawing(ppu.get(), rows.data(), 256 * 4, uint32_t(state.range(0)));
  for (auto _ : state) {
    for (int line = 0; line <= 224; ++line) ppu_runLine(ppu.get(), line);
    benchmark::DoNotOptimize(rows.data());
  }
}
// Render flags 1 (the line renderer, which hands the hires modes over) and 0.
BENCHMARK(BM_PpuHiresMosaicFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
