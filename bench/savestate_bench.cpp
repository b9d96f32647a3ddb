// Rollback buffers: one save and one load of the whole machine, the pair that
// run-ahead and rewind pay every frame. Target: the pair under 200 us (aim
// 100 us). The counter "buffer_bytes" is the rollback buffer's size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/apu_bridge.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/cpu_state.h"
#include "support/host_contract_double.h"

namespace {

// A 2 MiB high-mapped image with 8 KiB of battery RAM, as the title's board.
constexpr uint32_t kImageSize = 2u << 20;
constexpr int32_t kBatteryRam = 0x2000;

void BM_RollbackSaveAndLoad(benchmark::State &state) {
  host_double_reset();
  Snes *snes = snes_init(g_ram);
  snes_reset(snes, 1);
  g_snes = snes;
  cpu_state_init(&g_cpu, g_ram);
  // The sound pacing marks left by an earlier benchmark would lie ahead of
  // this fresh clock, which a rollback load refuses.
  rtl_apu_bridge_reset();
  std::vector<uint8_t> image(kImageSize);
  for (uint32_t i = 0; i < kImageSize; ++i) image[i] = uint8_t(i * 31 >> 3);
  cart_load(snes->cart, 2, image.data(), kImageSize, kBatteryRam);
  for (uint32_t i = 0; i < kSnesWramSize; ++i) g_ram[i] = uint8_t(i * 7);

  std::vector<uint8_t> buffer(RtlRollbackSnapshotBound());
  size_t size = 0;
  for (auto _ : state) {
    size = RtlRollbackSaveToMemory(buffer.data(), buffer.size());
    if (size == 0 || !RtlRollbackLoadFromMemory(buffer.data(), size)) {
      state.SkipWithError("rollback failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.counters["buffer_bytes"] = double(size);
  rtl_savestate_reset();
  g_snes = nullptr;
  snes_free(snes);
}
BENCHMARK(BM_RollbackSaveAndLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
