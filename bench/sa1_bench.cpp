// The SA-1 running 60 frames of a busy loop that reads and writes BW-RAM and
// I-RAM, with its timer raising an IRQ every line, while the main CPU sits
// on ROM. Real time for 60 frames is one second.
#include <benchmark/benchmark.h>

#include "console/snes.h"
#include "runtime/interp816.h"
#include "support/sa1_rig.h"

namespace {

void BM_Sa1BusyLoopSixtyFrames(benchmark::State &state) {
  sa1test::Sa1Rig rig;
  rig.program(0x8000, {
                          0xA9, 0x80, 0x8D, 0x27, 0x22,  // LDA #$80, STA $2227: BW-RAM writes
                          0xA9, 0xFF, 0x8D, 0x2A, 0x22,  // LDA #$FF, STA $222A: I-RAM writes
                          0xA9, 0x64, 0x8D, 0x12, 0x22,  // LDA #100, STA $2212: H target
                          0x9C, 0x13, 0x22,              // STZ $2213
                          0xA9, 0x01, 0x8D, 0x10, 0x22,  // LDA #$01, STA $2210: H-IRQ
                          0xA9, 0x40, 0x8D, 0x0A, 0x22,  // LDA #$40, STA $220A: timer IRQ on
                          0x58,                          // CLI
                          0xBD, 0x00, 0x60,              // loop: LDA $6000,X
                          0x1A,                          // INC A
                          0x9D, 0x00, 0x60,              // STA $6000,X
                          0x9D, 0x00, 0x02,              // STA $0200,X (I-RAM)
                          0xE8,                          // INX
                          0x80, 0xF3,                    // BRA loop
                      });
  rig.program(0x8100, {0x48, 0xA9, 0x40, 0x8D, 0x0B, 0x22, 0x68, 0x40});  // PHA, ack the timer, PLA, RTI
  rig.cpuWrite16(0x002207, 0x8100);
  rig.release(0x8000);
  sa1_set_cpu_bus_address(rig.sa1, 0x808000);
  constexpr uint64_t kSixtyFrames = 60 * uint64_t(kSnesClocksPerFrame);
  uint64_t instructions = 0;
  for (auto _ : state) {
    const uint64_t before = sa1_instructions_executed(rig.sa1);
    rig.runFor(kSixtyFrames);
    instructions += sa1_instructions_executed(rig.sa1) - before;
  }
  if (rig.sa1->cpu->pc < 0x801C || rig.sa1->cpu->pc > 0x8108) state.SkipWithError("the loop was left");
  if (rig.sa1->iram[0x200] == 0) state.SkipWithError("no I-RAM traffic");
  state.SetItemsProcessed(int64_t(instructions));
}
BENCHMARK(BM_Sa1BusyLoopSixtyFrames)->Unit(benchmark::kMillisecond);

}  // namespace
