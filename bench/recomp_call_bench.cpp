// Cost of one translated call and return through the frame helpers: a leaf
// routine of three blocks entered as the scheduler's bounce enters it, and a
// caller that reaches the same leaf with a JSR.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "console/snes.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_frame.h"
#include "runtime/recomp_stack.h"
#include "support/host_contract_double.h"
#include "support/recomp_test_module.h"

namespace {

constexpr uint16_t kStackTop = 0x01F0;

void prepare_guest() {
  std::memset(g_ram, 0, sizeof g_ram);
  cpu_state_init(&g_cpu, g_ram);
  g_cpu.e = 0;
  g_cpu.PB = 0xC0;
  g_cpu.S = kStackTop;
  snes_frame_counter = 0;
  RecompStackReset();
  g_interp_bridge_lle = InterpBridgeLleState{};
  snes_refresh_state_set(0, 0);
  recomp_test_module_select();
}

// Pushes the return bytes of an interpreted JSR at $C0:7000 and enters the routine.
uint32_t bounce_into(RecompFunc routine) {
  // The host double records every work-RAM write; the real host's hook does not.
  host_double().wram_writes.clear();
  cpu_op_push8(&g_cpu, 0x70);
  cpu_op_push8(&g_cpu, 0x02);
  g_cpu.host_return_valid = 2;
  return routine(&g_cpu);
}

void BM_LeafCallAndReturn(benchmark::State &state) {
  prepare_guest();
  for (auto _ : state) benchmark::DoNotOptimize(bounce_into(bank_C0_8000_M1X1));
  if (g_cpu.S != kStackTop || g_recomp_stack_top != 0) state.SkipWithError("unbalanced call");
  snes_program_module_select(nullptr);
}
BENCHMARK(BM_LeafCallAndReturn);

void BM_CallerToLeafAndBack(benchmark::State &state) {
  prepare_guest();
  for (auto _ : state) benchmark::DoNotOptimize(bounce_into(bank_C0_8100_M1X1));
  if (g_cpu.S != kStackTop || g_recomp_stack_top != 0) state.SkipWithError("unbalanced call");
  snes_program_module_select(nullptr);
}
BENCHMARK(BM_CallerToLeafAndBack);

}  // namespace
