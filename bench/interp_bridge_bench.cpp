// Interpreted guest instructions per second through the interpreter bridge
// over the console bus: the scheduler's until-quiescent run over the bridge
// bench cartridge's busy loop (loads, stores, branches, calls and returns in
// ROM and work RAM), cut by the frame deadline as the frame driver does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_run.h"
#include "base/util.h"
#include "support/host_contract_double.h"

namespace {

constexpr uint32_t kBenchEntry = 0x008000;

// state.range(0): 1 keeps the sound unit in step (pending time flushed every
// 1,024 master clocks through its one-clock catch-up), 0 drops the time as
// TARVIX_INTERP_NOAPU does, leaving the bridge and the console bus alone.
void BM_InterpBridgeBusyLoop(benchmark::State &state) {
  if (state.range(0) == 0) {
    setenv("TARVIX_INTERP_NOAPU", "1", 1);
  } else {
    unsetenv("TARVIX_INTERP_NOAPU");
  }
  interp_bridge_bus_reset();
  Snes *snes = snes_init(g_ram);
  snes_reset(snes, 1);
  g_snes = snes;
  const std::string path = std::string(TARVIX_TEST_CARTS_DIR) + "/bridge_bench.sfc";
  size_t size = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> image(ReadWholeFile(path.c_str(), &size), &std::free);
  if (!image || !snes_loadRom(snes, image.get(), static_cast<uint32_t>(size))) {
    state.SkipWithError("bridge_bench.sfc missing");
    return;
  }
  uint8_t *const saved_rom = g_rom;
  g_rom = snes->cart->rom;
  cpu_state_init(&g_cpu, g_ram);
  g_cpu.e = 0;
  g_cpu.m = g_cpu.x = 1;
  g_cpu.P = cpu_mirrors_to_p(&g_cpu);

  uint32_t pc = kBenchEntry;
  uint64_t steps = 0;
  for (auto _ : state) {
    // The recording host double keeps every work-RAM write; the real host's
    // hooks keep nothing.
    state.PauseTiming();
    host_double_reset();
    state.ResumeTiming();
    interp_bridge_set_master_deadline(g_cpu.master_clock + kSnesClocksPerFrame);
    const uint64_t before = g_interp_bridge_steps;
    interp_bridge_run_until_quiescent(&g_cpu, pc);
    steps += g_interp_bridge_steps - before;
    pc = interp_bridge_lle_resume_pc();
  }
  interp_bridge_set_master_deadline(0);
  state.SetItemsProcessed(static_cast<int64_t>(steps));
  g_snes = nullptr;
  g_rom = saved_rom;
  snes_free(snes);
  unsetenv("TARVIX_INTERP_NOAPU");
  interp_bridge_bus_reset();
}
BENCHMARK(BM_InterpBridgeBusyLoop)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
