// A SuperFX chip over ROM and RAM buffers of the test's own, driven step by
// step or through its register window, with a few GSU instruction encoders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "coprocessors/superfx_internal.h"

namespace gsutest {

constexpr uint8_t kStop = 0x00, kNop = 0x01, kCache = 0x02, kLoop = 0x3C, kAlt1 = 0x3D, kAlt2 = 0x3E, kAlt3 = 0x3F,
                  kPlot = 0x4C, kMerge = 0x70, kSbk = 0x90, kGetb = 0xEF;

inline uint8_t to(int r) { return uint8_t(0x10 | r); }
inline uint8_t with(int r) { return uint8_t(0x20 | r); }
inline uint8_t from(int r) { return uint8_t(0xB0 | r); }
inline uint8_t inc(int r) { return uint8_t(0xD0 | r); }
inline std::vector<uint8_t> iwt(int r, uint16_t value) { return {uint8_t(0xF0 | r), uint8_t(value), uint8_t(value >> 8)}; }
inline std::vector<uint8_t> ibt(int r, int8_t value) { return {uint8_t(0xA0 | r), uint8_t(value)}; }

// Concatenates instruction bytes and encoded instructions.
inline std::vector<uint8_t> code(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> bytes;
  for (const auto &part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// Programs run from ROM offset 0, which the GSU sees at $00:8000 (outside
// the code cache after a reset) and at $00:0000 (inside it).
constexpr uint16_t kUncachedBase = 0x8000;
constexpr uint16_t kCachedBase = 0x0000;

class GsuRig {
 public:
  explicit GsuRig(uint32_t romSize = 0x10000, uint32_t ramSize = 0x20000) : rom(romSize), ram(ramSize) {
    fx = superfx_create(rom.data(), romSize, ram.data(), ramSize);
  }
  ~GsuRig() { superfx_destroy(fx); }
  GsuRig(const GsuRig &) = delete;
  GsuRig &operator=(const GsuRig &) = delete;

  void load(const std::vector<uint8_t> &program, uint32_t at = 0) {
    std::copy(program.begin(), program.end(), rom.begin() + at);
  }
  void write(uint16_t reg, uint8_t value) { superfx_cpu_write_io(fx, uint16_t(0x3000 + reg), value); }
  uint8_t read(uint16_t reg) { return superfx_cpu_read_io(fx, uint16_t(0x3000 + reg)); }

  // Loads the code cache through the main CPU's window from ROM offset 0,
  // all 32 lines valid (CBR 0).
  void preloadCache() {
    for (uint16_t k = 0; k < kSuperFxCacheSize; ++k) write(uint16_t(0x100 + k), rom[k]);
  }

  // Starts the GSU at PBR:pc the way the main CPU does.
  void start(uint16_t pc, uint8_t pbr = 0) {
    if (pbr != fx->pbr) write(0x34, pbr);  // a PBR write empties the cache
    write(0x1E, uint8_t(pc));
    write(0x1F, uint8_t(pc >> 8));
  }

  // One step; its cost in master clocks.
  int64_t step() {
    const int64_t before = fx->debt;
    superfx_step(fx);
    return before - fx->debt;
  }
  int64_t steps(int n) {
    int64_t cost = 0;
    for (int i = 0; i < n; ++i) cost += step();
    return cost;
  }
  // Steps until STOP (at most limit); the cost.
  int64_t runToStop(int limit = 100000) {
    int64_t cost = 0;
    for (int i = 0; i < limit && (fx->sfr & kSfrGo); ++i) cost += step();
    EXPECT_FALSE(fx->sfr & kSfrGo) << "the program stopped";
    return cost;
  }
  // Lets a pending RAM write land.
  void settle() { superfx_step_clocks(fx, 64); }

  uint16_t r(int n) const { return fx->r[n].value; }
  void set(int n, uint16_t value) { fx->r[n].value = value; }
  bool flag(uint16_t bit) const { return fx->sfr & bit; }

  std::vector<uint8_t> rom;
  std::vector<uint8_t> ram;
  SuperFx *fx = nullptr;
};

// A fixture over a fresh rig with the module's job log and test seams put
// back.
class GsuTest : public ::testing::Test, public GsuRig {
 protected:
  void SetUp() override {
    superfx_job_log_reset();
    superfx_set_copy_step_cap(0);
    superfx_set_allocations_fail(false);
  }
  void TearDown() override {
    superfx_set_copy_step_cap(0);
    superfx_set_allocations_fail(false);
  }
};

}  // namespace gsutest
