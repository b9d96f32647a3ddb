// The GSU synced a frame at a time as the console does: instructions per
// second on an ALU loop in the code cache at 21 MHz (real time is one
// instruction per master clock, 21.5 million a second), and master clocks
// per second of a plotting job whose pixel caches flush to RAM and whose
// rows end in an RPIX (real time is 21,477,272 a second).
#include <benchmark/benchmark.h>

#include <vector>

#include "console/snes.h"
#include "support/superfx_rig.h"

namespace {

using namespace gsutest;

void syncFrames(GsuRig &g, benchmark::State &state) {
  uint64_t time = 0;
  superfx_set_time(g.fx, time);
  superfx_sync(g.fx, time += kSnesClocksPerFrame);  // fills the cache lines
  for (auto _ : state) superfx_sync(g.fx, time += kSnesClocksPerFrame);
  if (!superfx_is_running(g.fx)) state.SkipWithError("the program stopped");
}

void BM_GsuCacheResidentAluLoop(benchmark::State &state) {
  GsuRig g;
  g.load({kCache,
          inc(1), with(2), 0x51,        // +1: R2 += R1
          from(2), to(3), kAlt1, 0xC1,  // R3 = R2 ^ R1
          with(3), 0x03,                // R3 >>= 1
          from(3), to(4), kAlt2, 0x75,  // R4 = R3 & 5
          with(4), kAlt1, 0x52,         // R4 += R2 + CY
          from(4), to(5), 0x4F,         // R5 = ~R4
          with(5), 0x62,                // R5 -= R2
          kMerge,                       // R0 = R7:R8
          0x05, uint8_t(1 - 25), kNop});  // +23: BRA to +1
  g.write(0x39, 1);
  g.start(kUncachedBase);
  const uint64_t before = g.fx->steps;
  syncFrames(g, state);
  state.SetItemsProcessed(int64_t(g.fx->steps - before));
}
BENCHMARK(BM_GsuCacheResidentAluLoop);

void BM_GsuPlottingJob(benchmark::State &state) {
  GsuRig g;
  // Rows of 256 PLOTs, each ending in an RPIX and a new colour.
  constexpr uint16_t kPixel = kUncachedBase + 4;
  g.load(code({{kCache, kNop, kNop, kNop},
               {kPlot, kLoop, kNop},    // +4: one pixel a LOOP
               {kAlt1, kPlot},          // RPIX
               {inc(2), inc(0), 0x4E},  // the next row in the next colour
               iwt(12, 256),
               {0x05, uint8_t(4 - 17), kNop}}));  // +15: BRA to +4
  g.write(0x3A, 0x01);
  g.write(0x39, 1);
  g.start(kUncachedBase);
  g.set(13, kPixel);
  g.set(12, 256);
  g.fx->colr = 1;
  syncFrames(g, state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSnesClocksPerFrame);
}
BENCHMARK(BM_GsuPlottingJob);

}  // namespace
