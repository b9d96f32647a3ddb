// Guest instructions per second of the 65816 interpreter on a mixed stream of
// loads, stores, arithmetic, indexed, indirect and long modes, branches,
// width switches and JSR/RTS, over flat-memory callbacks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "runtime/interp816.h"

namespace {

uint8_t flat_read(void *ctx, uint32_t address) { return static_cast<uint8_t *>(ctx)[address & 0xFFFFFF]; }

void flat_write(void *ctx, uint32_t address, uint8_t value) { static_cast<uint8_t *>(ctx)[address & 0xFFFFFF] = value; }

void poke(std::vector<uint8_t> &memory, uint32_t address, std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) memory[address++] = byte;
}

// A loop over 64 elements that calls a subroutine for each; the stream runs
// forever, so every benchmark iteration is the same mix.
void load_program(std::vector<uint8_t> &memory) {
  poke(memory, 0x8000,
       {
           0xA2, 0x00,        // 8000 LDX #$00
           0xBD, 0x00, 0x20,  // 8002 LDA $2000,X
           0x18,              // 8005 CLC
           0x65, 0x10,        // 8006 ADC $10
           0x95, 0x40,        // 8008 STA $40,X
           0xB1, 0x12,        // 800A LDA ($12),Y
           0x49, 0x5A,        // 800C EOR #$5A
           0x91, 0x14,        // 800E STA ($14),Y
           0x20, 0x00, 0x90,  // 8010 JSR $9000
           0xC8,              // 8013 INY
           0xE8,              // 8014 INX
           0xE0, 0x40,        // 8015 CPX #$40
           0xD0, 0xE9,        // 8017 BNE $8002
           0x4C, 0x00, 0x80,  // 8019 JMP $8000
       });
  poke(memory, 0x9000,
       {
           0xC2, 0x20,        // 9000 REP #$20
           0xAD, 0x00, 0x21,  // 9002 LDA $2100
           0x69, 0x01, 0x00,  // 9005 ADC #$0001
           0x8D, 0x00, 0x21,  // 9008 STA $2100
           0xE2, 0x20,        // 900B SEP #$20
           0xA7, 0x16,        // 900D LDA [$16]
           0x60,              // 900F RTS
       });
  poke(memory, 0x0012, {0x00, 0x30, 0x00, 0x31, 0x00, 0x00, 0x7E});  // ($12), ($14), [$16]
}

void BM_Interp816MixedStream(benchmark::State &state) {
  std::vector<uint8_t> memory(1u << 24);
  load_program(memory);
  Interp816 cpu{};
  cpu.ctx = memory.data();
  cpu.read = flat_read;
  cpu.write = flat_write;
  cpu.sp = 0x01FF;
  cpu.pc = 0x8000;
  interp816_setFlags(&cpu, 0x30);

  constexpr int kStepsPerIteration = 1000;
  int64_t instructions = 0;
  for (auto _ : state) {
    for (int step = 0; step < kStepsPerIteration; ++step) benchmark::DoNotOptimize(interp816_runOpcode(&cpu));
    instructions += kStepsPerIteration;
  }
  state.counters["guest_insns"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Interp816MixedStream);

}  // namespace
