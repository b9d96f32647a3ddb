// Decompressing one whole S-DD1 block, as the first byte of a DMA does.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "coprocessors/sdd1.h"
#include "coprocessors/sdd1_decomp.h"
#include "support/sdd1_compressor.h"

namespace {

// Graphics-like data: a few colours in runs, as the chip's blocks hold.
std::vector<uint8_t> block_data() {
  std::mt19937 rng(115);
  std::vector<uint8_t> block(0x10000);
  size_t i = 0;
  while (i < block.size()) {
    const uint8_t value = uint8_t(0x11 * (rng() % 4) ^ (rng() % 8 == 0 ? rng() : 0));
    for (unsigned n = 1 + rng() % 24; n > 0 && i < block.size(); --n) block[i++] = value;
  }
  return block;
}

void BM_Sdd1Decompress64KiB(benchmark::State &state) {
  const uint8_t header = uint8_t(state.range(0));
  std::vector<uint8_t> rom(0x100000);
  const std::vector<uint8_t> compressed = sdd1_test_compress(block_data(), header);
  std::copy(compressed.begin(), compressed.end(), rom.begin());
  Sdd1 *chip = sdd1_create(rom.data(), uint32_t(rom.size()), nullptr, 0);
  sdd1_reset(chip);
  sdd1_write(chip, 0x4800, 1);
  sdd1_write(chip, 0x4801, 1);
  for (auto _ : state) {
    sdd1_write(chip, 0x4801, 1);
    sdd1_dma_init(chip, 0, 0xC00000, 0);
    benchmark::DoNotOptimize(sdd1_dma_get_byte(chip, 0));  // decompresses the whole block
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 0x10000);
  state.counters["compressed"] = double(compressed.size());
  sdd1_destroy(chip);
}
BENCHMARK(BM_Sdd1Decompress64KiB)->Arg(0x00)->Arg(0xC0)->Arg(0x30)->Unit(benchmark::kMillisecond);

}  // namespace
