// The DSP-1 interpreter on a synthetic busy firmware (ALU work, multiplies,
// data RAM and ROM traffic, jumps), one frame of master clocks per iteration.
// Floor: 7.6 million instructions per second (real time); aim: 30 million.
// The counter "instructions" is the rate.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "coprocessors/dsp1.h"
#include "runtime/apu_bridge.h"
#include "support/dsp1_firmware.h"

namespace {

using namespace dsp1_kit;

Firmware busyFirmware() {
  Firmware f;
  const uint32_t program[] = {
      ld(0x1234, kToK),
      ld(0x0567, kToL),
      op({.pSelect = 2, .alu = 5, .src = kA, .dst = kToRam}),
      op({.pSelect = 3, .alu = 5, .onB = 1, .dpl = 1, .src = kRam, .dst = kToK}),   // 3
      op({.pSelect = 1, .alu = 3, .rpdcr = 1, .src = kB, .dst = kToL}),
      op({.pSelect = 0, .alu = 4, .onB = 1, .src = kRom, .dst = kToRam}),
      op({.alu = 12, .src = kA, .dst = kToTr}),
      jp(0x088, 3),  // JNZA
      op({.pSelect = 1, .alu = 9, .dphm = 1, .src = kTr, .dst = kToB}),
      jp(kJmp, 3),
  };
  std::copy(std::begin(program), std::end(program), f.program.begin());
  for (size_t i = 0; i < f.data.size(); ++i) f.data[i] = uint16_t(i * 40503u);
  return f;
}

void BM_Dsp1FirmwareInstructions(benchmark::State &state) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("tarvix_dsp1_bench_" + std::to_string(getpid()) + ".rom")).string();
  const std::vector<uint8_t> bytes = busyFirmware().bytes(true);
  std::FILE *file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  Dsp1 *dsp = dsp1_create();
  const int loaded = dsp1_load_firmware_file(dsp, path.c_str());
  std::remove(path.c_str());
  if (!loaded) {
    state.SkipWithError("firmware did not load");
    dsp1_destroy(dsp);
    return;
  }
  uint64_t time = 0;
  for (auto _ : state) {
    time += kMasterClocksPerFrame;
    dsp1_sync(dsp, time);
  }
  state.counters["instructions"] =
      benchmark::Counter(double(dsp1_instructions_executed(dsp)), benchmark::Counter::kIsRate);
  dsp1_destroy(dsp);
}
BENCHMARK(BM_Dsp1FirmwareInstructions)->Unit(benchmark::kMicrosecond);

}  // namespace
