// The SuperFX as the main CPU sees it: the register window, the IRQ line,
// the vector and open values while the GSU owns the bus, the cache window,
// the sync and its debt, the job log, job timing and the saved block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "support/superfx_rig.h"

namespace {

using namespace gsutest;

using GsuChipTest = GsuTest;

// CACHE, then BRA to itself with a NOP in its delay slot: runs for ever
// from the cache.
const std::vector<uint8_t> kEndless = {kCache, 0x05, 0xFE, kNop};

TEST_F(GsuChipTest, ReadingSfrHighAcknowledgesTheIrq) {
  load({kStop});
  start(kUncachedBase);
  steps(2);
  ASSERT_FALSE(flag(kSfrGo));
  EXPECT_EQ(fx->irqLine, 1);
  EXPECT_EQ(read(0x31) & 0x80, 0x80);
  EXPECT_EQ(fx->irqLine, 0);
  EXPECT_EQ(read(0x31) & 0x80, 0);

  write(0x37, 0x80);  // IRQ masked
  start(kUncachedBase);
  steps(2);
  EXPECT_FALSE(flag(kSfrGo));
  EXPECT_EQ(fx->irqLine, 0);
}

TEST_F(GsuChipTest, ClearingGoStopsTheGsuAndEmptiesTheCacheOnlyWhileItRuns) {
  load(kEndless);
  start(kUncachedBase);
  steps(10);
  ASSERT_TRUE(flag(kSfrGo));
  EXPECT_EQ(fx->cbr, kUncachedBase);
  EXPECT_EQ(fx->lineValid[0], 1);
  write(0x30, 0);
  EXPECT_FALSE(flag(kSfrGo));
  EXPECT_EQ(fx->cbr, 0);
  EXPECT_EQ(fx->lineValid[0], 0);
  EXPECT_EQ(read(0x3E) | read(0x3F), 0);

  fx->cbr = 0x8000;
  fx->lineValid[3] = 1;
  write(0x30, 0);
  EXPECT_EQ(fx->cbr, 0x8000) << "stopped: CBR stays";
  EXPECT_EQ(fx->lineValid[3], 1);
}

TEST_F(GsuChipTest, RegisterWindow) {
  write(0x40A, 0x34);  // R5's low byte through the window's mirror
  write(0x0B, 0x12);
  EXPECT_EQ(r(5), 0x1234);
  EXPECT_EQ(read(0x0A), 0x34);
  EXPECT_EQ(read(0x40B), 0x12) << "the window repeats every 1 KiB";
  write(0x1C, 0x00);  // R14: a ROM buffer fetch
  EXPECT_TRUE(flag(kSfrR));
  EXPECT_EQ(fx->romBufferCountdown, 6u);
  const struct {
    uint16_t reg;
    uint8_t written, read;
  } rows[] = {{0x34, 0xFF, 0x7F}, {0x3B, 0x55, 0x04}, {0x3C, 0x00, 0x00}, {0x36, 0x12, 0x00}, {0x35, 0x12, 0x00}};
  for (const auto &row : rows) {
    write(row.reg, row.written);
    EXPECT_EQ(read(row.reg), row.read) << std::hex << row.reg;
  }
  write(0x37, 0xFF);
  EXPECT_EQ(fx->cfgr, 0xA0);
  write(0x39, 0xFF);
  EXPECT_EQ(fx->clsr, 1);
  write(0x3A, 0xFF);
  EXPECT_EQ(fx->scmr, 0x3F);
  write(0x33, 0xFF);
  EXPECT_EQ(fx->bramr, 1);
  write(0x38, 0x9C);
  EXPECT_EQ(fx->scbr, 0x9C);
}

// With CBR = $8000, $3100 + k is cache byte k; the write of a line's last
// byte validates it.
TEST_F(GsuChipTest, CacheWindowWritesValidateLinesAtTheirLastByte) {
  fx->cbr = 0x8000;
  for (uint16_t k = 0; k < 32; ++k) {
    write(uint16_t(0x100 + k), uint8_t(k + 1));
    EXPECT_EQ(fx->cache[k], k + 1);
    EXPECT_EQ(fx->lineValid[k / 16], k % 16 == 15 ? 1 : 0) << k;
    EXPECT_EQ(read(uint16_t(0x100 + k)), k + 1);
  }
  EXPECT_EQ(fx->lineValid[2], 0);
  fx->cbr = 0x8010;
  write(0x10F, 0x77);
  EXPECT_EQ(fx->cache[0x1F], 0x77) << "the window follows CBR";
}

// While the GSU runs, SCMR bits 4 and 3 hand ROM and RAM to it: the main
// CPU reads the fixed vectors and the open value.
TEST(GsuCartTest, BusOwnershipShowsVectorsAndTheOpenValue) {
  std::vector<uint8_t> image(0x20000, 0xEE);
  Snes snes{};
  snes.cart = cart_init(&snes);
  cart_load(snes.cart, kCartSuperFx, image.data(), uint32_t(image.size()), 0x10000);
  SuperFx *fx = snes.cart->superfx;
  ASSERT_NE(fx, nullptr);
  snes.cart->ram[0x1234] = 0x99;
  EXPECT_EQ(cart_read(snes.cart, 0x00, 0xFFEA), 0xEE);
  fx->sfr |= kSfrGo;
  EXPECT_EQ(cart_read(snes.cart, 0x00, 0xFFEA), 0xEE) << "SCMR bit 4 clear: the ROM";
  fx->scmr = 0x18;
  EXPECT_EQ(cart_read(snes.cart, 0x00, 0xFFEA), 8);
  EXPECT_EQ(cart_read(snes.cart, 0x00, 0xFFEB), 1);
  EXPECT_EQ(cart_read(snes.cart, 0x00, 0xFFEE), 12);
  EXPECT_EQ(cart_read(snes.cart, 0x70, 0x1234), 0) << "the open value";
  EXPECT_EQ(cart_read(snes.cart, 0x00, 0x7234), 0);
  cart_write(snes.cart, 0x70, 0x1234, 0x55);
  EXPECT_EQ(snes.cart->ram[0x1234], 0x55) << "writes land at any time";
  fx->sfr &= uint16_t(~kSfrGo);
  EXPECT_EQ(cart_read(snes.cart, 0x70, 0x1234), 0x55);
  EXPECT_EQ(cart_read(snes.cart, 0x00, 0xFFEA), 0xEE);
  cart_free(snes.cart);
}

TEST_F(GsuChipTest, SyncPaysTheDebtAndKeepsTheRest) {
  superfx_set_time(fx, 1000);
  superfx_sync(fx, 1100);
  EXPECT_LE(fx->debt, 5) << "a stopped GSU pays 6 a step";
  EXPECT_GE(fx->debt, 0);
  superfx_sync(fx, 500);
  EXPECT_EQ(fx->debt, 0) << "an earlier time clears the debt";
  EXPECT_EQ(fx->lastSyncTime, 500u);

  load(kEndless);
  start(kUncachedBase);
  fx->debt = 0;
  const uint64_t stepsBefore = fx->steps;
  superfx_sync(fx, 500 + 100000000);
  EXPECT_EQ(fx->steps - stepsBefore, 2000000u) << "one sync stops at 2,000,000 steps";
  EXPECT_GT(fx->debt, 5) << "the rest stays as debt";
}

TEST_F(GsuChipTest, JobLogKeepsTheNewest4096OldestFirst) {
  for (uint16_t job = 0; job < 4100; ++job) {
    set(15, job);
    write(0x1F, uint8_t(job >> 8));
  }
  std::vector<SuperFxJob> jobs(5000);
  ASSERT_EQ(superfx_job_log(jobs.data(), 5000), 4096u);
  EXPECT_EQ(jobs[0].entryAddress, 4u);
  EXPECT_EQ(jobs[4095].entryAddress, 4099u);
  EXPECT_EQ(superfx_job_log(jobs.data(), 3), 3u);
  EXPECT_EQ(jobs[2].entryAddress, 4099u);
  EXPECT_EQ(superfx_job_log(jobs.data(), -1), 0u);
  EXPECT_EQ(superfx_job_log(nullptr, 5), 0u);
}

// A chip that was destroyed leaves no claim on the newest job: a later
// record (likely at the same address) never stamps its stop.
TEST_F(GsuChipTest, DestroyedChipLeavesTheNewestJobAlone) {
  std::vector<uint8_t> rom(0x8000), ram(0x2000);
  SuperFx *first = superfx_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  superfx_cpu_write_io(first, 0x301F, 0x80);
  superfx_destroy(first);
  SuperFx *second = superfx_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  second->sfr |= kSfrGo;
  second->pipeline = kStop;
  superfx_step(second);
  SuperFxJob job{};
  ASSERT_EQ(superfx_job_log(&job, 1), 1u);
  EXPECT_EQ(job.stopMaster, 0u);
  superfx_destroy(second);
}

// A loop from the cache: its line fills at the byte cost, then one fast
// fetch per instruction, from the start to the STOP the job log records.
TEST_F(GsuChipTest, JobTimesDifferByTheProgramsCost) {
  constexpr uint16_t kIterations = 1000;
  const std::vector<uint8_t> program =
      code({{kCache}, iwt(12, kIterations), iwt(13, kUncachedBase + 7), {inc(1), kLoop, kNop, kStop}});
  for (const uint8_t clsr : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "CLSR " << int(clsr));
    superfx_job_log_reset();
    GsuRig g;
    g.load(program);
    g.write(0x39, clsr);
    superfx_set_time(g.fx, 50000);
    g.start(kUncachedBase);
    superfx_sync(g.fx, 50000 + 100000);
    EXPECT_EQ(g.r(1), kIterations);
    SuperFxJob job{};
    ASSERT_EQ(superfx_job_log(&job, 1), 1u);
    const uint64_t c = clsr ? 5 : 6, f = clsr ? 1 : 2;
    // The NOP and CACHE fetch from ROM, the first fetch after CACHE fills
    // line 0, and every other fetch comes from the cache.
    const uint64_t expected = 2 * c + 16 * c + (2 + 3 + 3 * kIterations + 1) * f;
    EXPECT_EQ(job.startMaster, 50000u);
    EXPECT_EQ(job.stopMaster - job.startMaster, expected);
    EXPECT_EQ(job.entryAddress, kUncachedBase);
  }
}

std::vector<uint8_t> saveBlock(SuperFx *fx) {
  std::vector<uint8_t> bytes(kSuperFxSavedBlockSize);
  MemorySaveLoadStream out = memory_saveload_stream(bytes.data(), bytes.size(), 0, true);
  superfx_saveload(fx, &out.base);
  return bytes;
}

bool loadBlock(SuperFx *fx, std::vector<uint8_t> bytes) {
  MemorySaveLoadStream in = memory_saveload_stream(bytes.data(), bytes.size(), 0, false);
  return superfx_saveload(fx, &in.base);
}

TEST_F(GsuChipTest, SavedBlockRoundTripsAndALoadResumesAtThePipeline) {
  load(kEndless);
  start(kUncachedBase);
  steps(7);
  const std::vector<uint8_t> saved = saveBlock(fx);
  EXPECT_EQ(std::memcmp(saved.data(), superfx_saved_block(fx), kSuperFxSavedBlockSize), 0) << "byte for byte";
  EXPECT_FALSE(loadBlock(fx, saved)) << "the same bytes";

  GsuRig other;
  EXPECT_TRUE(loadBlock(other.fx, saved));
  EXPECT_EQ(saveBlock(other.fx), saved);
  EXPECT_EQ(other.fx->nextInstruction, uint32_t(r(15) - 1)) << "the byte before the next fetch";

  // Register numbers and widths come back within their ranges.
  std::vector<uint8_t> wild = saved;
  wild[84] = 0xFF;  // Sreg
  wild[85] = 0x93;  // Dreg
  wild[66] = wild[67] = wild[68] = wild[73] = wild[75] = wild[79] = 0xFF;
  EXPECT_TRUE(loadBlock(other.fx, wild));
  EXPECT_EQ(other.fx->sreg, 15);
  EXPECT_EQ(other.fx->dreg, 3);
  EXPECT_EQ(other.fx->pbr, 0x7F);
  EXPECT_EQ(other.fx->rombr, 0x7F);
  EXPECT_EQ(other.fx->rambr, 1);
  EXPECT_EQ(other.fx->scmr, 0x3F);
  EXPECT_EQ(other.fx->por, 0x1F);
  EXPECT_EQ(other.fx->clsr, 1);

  // A loaded time and debt stay within a frame of the loaded clock.
  other.fx->lastSyncTime = 10;
  other.fx->debt = -int64_t(1) << 40;
  superfx_clamp_time(other.fx, 10000000);
  EXPECT_EQ(other.fx->lastSyncTime, 10000000u - kSnesClocksPerFrame);
  EXPECT_EQ(other.fx->debt, -int64_t(kSnesClocksPerFrame));
}

// A reset clears the run state and keeps the chip's memories and the
// enhancement set-up.
TEST_F(GsuChipTest, ResetKeepsTheMemoriesAndTheEnhancementSetUp) {
  load(kEndless);
  superfx_set_enhancement_mode(fx, 2);
  ASSERT_EQ(superfx_set_presentation_replay(fx, 0, kUncachedBase, [](void *, SuperFx *, uint8_t *) { return true; },
                                            nullptr, nullptr),
            1);
  start(kUncachedBase);
  ASSERT_TRUE(fx->shadow->armed);
  steps(5);
  superfx_reset(fx);
  EXPECT_FALSE(flag(kSfrGo));
  EXPECT_EQ(fx->pipeline, kNop);
  EXPECT_EQ(fx->vcr, 4);
  EXPECT_EQ(fx->primary.key, kSuperFxEmptyKey);
  EXPECT_EQ(fx->nextInstruction, kSuperFxNoInstruction);
  EXPECT_EQ(fx->rom, rom.data());
  EXPECT_EQ(fx->ramSize, ram.size());
  EXPECT_EQ(superfx_get_enhancement_mode(fx), 2u);
  ASSERT_NE(fx->shadow, nullptr);
  EXPECT_FALSE(fx->shadow->armed);
}

}  // namespace
