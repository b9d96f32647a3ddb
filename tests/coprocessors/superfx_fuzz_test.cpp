// Robustness of the SuperFX model, meant for the sanitizer build: saved
// blocks of random bytes loaded and run, random programs over random
// registers, and host-given widescreen offsets and peek addresses beyond a
// small RAM. Nothing may read or write outside the chip's memories.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/superfx_rig.h"

namespace {

using namespace gsutest;

// Step budget for each run; the widescreen test also uses it as the copy step cap.
constexpr int kSteps = 1500;

void pokeIo(SuperFx *fx, std::mt19937 &rng, int count) {
  for (int i = 0; i < count; ++i) {
    // Random registers in 0x3000 to 0x32FF, each one written or read with equal odds.
    const uint16_t address = uint16_t(0x3000 + rng() % 0x300);
    if (rng() & 1)
      superfx_cpu_write_io(fx, address, uint8_t(rng()));
    else
      (void)superfx_cpu_read_io(fx, address);
  }
}

TEST_F(GsuTest, RandomSavedBlocksLoadAndRun) {
  std::mt19937 rng(37);
  // A RAM size of 0 runs the chip with no RAM at all.
  for (const uint32_t ramSize : {0u, 0x800u}) {
    GsuRig g(0x8000, ramSize);
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> block(kSuperFxSavedBlockSize);
      for (uint8_t &b : block) b = uint8_t(rng());
      MemorySaveLoadStream in = memory_saveload_stream(block.data(), block.size(), 0, false);
      superfx_saveload(g.fx, &in.base);
      // Limits the clock that the random block loaded, before stepping and syncing to a target
      // just above 1,000,000.
      superfx_clamp_time(g.fx, 1000000);
      for (int i = 0; i < kSteps / 3; ++i) superfx_step(g.fx);
      superfx_sync(g.fx, 1000000 + rng() % 20000);
      pokeIo(g.fx, rng, 8);
      (void)superfx_cpu_read_rom(g.fx, rng(), 0);
      (void)superfx_cpu_read_ram(g.fx, rng(), 0);
    }
  }
}

TEST_F(GsuTest, RandomProgramsOverRandomRegistersRun) {
  std::mt19937 rng(38);
  GsuRig g(0x8000, 0x2000);
  for (int round = 0; round < 120; ++round) {
    for (uint8_t &b : g.rom) b = uint8_t(rng());
    for (int n = 0; n < 16; ++n) g.set(n, uint16_t(rng()));
    g.write(0x3A, uint8_t(rng()));
    g.write(0x38, uint8_t(rng()));
    g.write(0x39, uint8_t(rng()));
    g.write(0x37, uint8_t(rng()));
    // POR is kept to its low five bits.
    g.fx->por = uint8_t(rng() & 0x1F);
    // Starts at a random address with a bank below 0x80.
    g.start(uint16_t(rng()), uint8_t(rng() & 0x7F));
    for (int i = 0; i < kSteps && superfx_is_running(g.fx); ++i) superfx_step(g.fx);
    pokeIo(g.fx, rng, 4);
  }
}

TEST_F(GsuTest, WidescreenOffsetsAndPeeksBeyondTheRam) {
  std::mt19937 rng(39);
  superfx_set_copy_step_cap(kSteps);
  GsuRig g(0x8000, 0x1000);
  superfx_set_enhancement_mode(g.fx, 1);
  for (int round = 0; round < 60; ++round) {
    for (uint8_t &b : g.rom) b = uint8_t(rng());
    // right is either random or 0xFFF, the last byte of the 0x1000 RAM, so the word reaches past
    // its end.
    const uint16_t left = uint16_t(rng()), right = uint16_t(rng() % 2 ? rng() : 0xFFF);
    // A left address inside the RAM reads 0 there.
    if (left < 0x1000) g.ram[left] = 0;
    superfx_set_widescreen(g.fx, uint16_t(1 + rng() % 300), 0, 0x8000, left, right, uint16_t(rng()));
    // 0xFFFF lies beyond the RAM and 0x0FFF straddles its end.
    const uint16_t zero[] = {uint16_t(rng()), 0xFFFF, 0x0FFF};
    superfx_set_widescreen_replay_zero_words(g.fx, zero, 3);
    g.write(0x3A, uint8_t(rng()));
    g.start(0x8000);
    for (int i = 0; i < kSteps && superfx_is_running(g.fx); ++i) superfx_step(g.fx);
    // Whatever the program did, a STOP gives the re-render its turn.
    g.fx->pipeline = kStop;
    // Swallows any guard message from a runaway copy.
    testing::internal::CaptureStderr();
    superfx_step(g.fx);
    superfx_enhance_after_step(g.fx);
    testing::internal::GetCapturedStderr();
    superfx_latch_widescreen_frame(g.fx);
    // Peeks at random 32-bit addresses, most of them far beyond the 0x1000 RAM.
    for (int i = 0; i < 16; ++i) (void)superfx_ram_peek(g.fx, rng());
  }
}

}  // namespace
