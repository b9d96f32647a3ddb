// General DMA of 16 KiB from work RAM to the VRAM data port ($2118/$2119,
// word steps), once per frame as a game streams its tiles; the master-clock
// charge is left out so only the transfer is timed.
#include <benchmark/benchmark.h>

#include <cstring>

#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/common_cpu_infra.h"

namespace {

void BM_DmaVram16KiB(benchmark::State &state) {
  std::memset(g_ram, 0, sizeof g_ram);
  for (uint32_t i = 0; i < 0x4000; ++i) g_ram[0x2000 + i] = uint8_t(i * 7 + (i >> 8));
  Snes *snes = snes_init(g_ram);
  snes_reset(snes, 0);
  Snes *const saved = g_snes;
  g_snes = snes;
  snes_set_master_clock_charge_hook([](Snes *, uint64_t) {});
  Dma *dma = snes->dma;
  Ppu *ppu = snes->ppu;
  for (auto _ : state) {
    ppu_write(ppu, 0x15, 0x80);
    ppu_write(ppu, 0x16, 0x00);
    ppu_write(ppu, 0x17, 0x20);
    const uint8_t channel[7] = {0x01, 0x18, 0x00, 0x20, 0x7E, 0x00, 0x40};  // mode 1, $7E:2000, $4000 bytes
    for (uint16_t r = 0; r < 7; ++r) dma_write(dma, uint16_t(0x4300 + r), channel[r]);
    dma_runGeneralDma(dma, 0x01);
    benchmark::DoNotOptimize(ppu->vram[0x2000]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 0x4000);
  snes_set_master_clock_charge_hook(nullptr);
  g_snes = saved;
  snes_free(snes);
}
BENCHMARK(BM_DmaVram16KiB)->Unit(benchmark::kMicrosecond);

}  // namespace
