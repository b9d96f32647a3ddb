// Cx4 instructions per second on a program that stays in its cache page (ALU,
// multiply and work-RAM access in a loop), with no wait states, synced a frame
// at a time as the console does. Real time is 20 million a second.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/cx4_programs.h"

namespace {

using namespace cx4test;

void BM_Cx4CacheResidentProgram(benchmark::State &state) {
  BareChip chip;
  cx4_synthesize_data_rom(chip.cx4);
  chip.program({
      op(kLdAI, 0x35), op(kAddR, kR0),   op(kStA, kR0),      op(kMulR, kR0 + 1), op(kLdAR, kMulLow),
      op(kXorR | 1, kR0 + 2), op(kStA, kR0 + 2), op(kStA, kDr), op(kWrRamI, 0x10), op(kWrRamI | 1, 0x11),
      op(kLdAI, 0x40), op(kRdRamA), op(kSubI | 2, 0x12), op(kShrI, 3), op(kOrR, kR0 + 3), op(kCmpI, 0x80),
      op(kAndI, 0x7F), op(kSubrR, kR0 + 1), op(kShlI, 2), op(kWrRamA | 2), op(kJmp, 1),
  });
  cx4_io_write(chip.cx4, 0x350, 0x00);  // no wait states
  chip.start();
  chip.sync(kFrame);  // loads the page
  const uint64_t before = cx4_instructions_executed(chip.cx4);
  for (auto _ : state) chip.sync(kFrame);
  if (chip.cx4->ctl.halted) state.SkipWithError("the program halted");
  state.SetItemsProcessed(int64_t(cx4_instructions_executed(chip.cx4) - before));
}
BENCHMARK(BM_Cx4CacheResidentProgram);

}  // namespace
