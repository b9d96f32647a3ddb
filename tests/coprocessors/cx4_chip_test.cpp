// The Cx4 cartridge as the main CPU sees it: the window at $6000-$7FFF,
// program start, DMA, suspension, the interrupt line, the vector bytes, the
// run ring and the save block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/cx4_rig.h"

namespace {

using namespace cx4test;

using Cx4ChipTest = Cx4Rig;

// Mask for the two high bits of $7F53: both are set during a DMA and while a conflicting DMA holds
// the chip locked, and both are clear once the DMA ends or a 0 is written to $7F53.
constexpr uint8_t kStatusBusy = 0xC0;

TEST_F(Cx4ChipTest, ResetStateAndTheWindow) {
  load(cx4Image());
  // $7F50 reads $33 after load and again after cart_reset, although $75 was written between, so
  // reset puts the default back.
  EXPECT_EQ(read(0x7F50), 0x33);
  EXPECT_EQ(read(0x7F52), 0x01);
  EXPECT_EQ(read(0x7F53), 0x00) << "halted, idle";
  write(0x7F50, 0x75);
  EXPECT_EQ(read(0x7F50), 0x75);
  cart_reset(cart());
  EXPECT_EQ(read(0x7F50), 0x33);

  // R1 through $7F83-$7F85 and its mirror at $7FC3.
  write(0x7F83, 0x11);
  write(0x7F84, 0x22);
  write(0x7F85, 0x33);
  // The three byte writes build R1 little-endian: $11, $22, $33 give $332211.
  EXPECT_EQ(chip()->regs.r[1], 0x332211u);
  EXPECT_EQ(read(0x7F83), 0x11);
  // $7FC3 is $7F83 plus $40, and writes through the mirror land in R1 as well.
  EXPECT_EQ(read(0x7FC3), 0x11);
  write(0x7FC5, 0x99);
  EXPECT_EQ(read(0x7F85), 0x99);
  EXPECT_EQ(read(0x7FB0), 0x00);
  EXPECT_EQ(read(0x7F58), 0x00);

  // Work RAM at $6000-$6BFF, mirrored at $7000-$7BFF; registers above.
  write(0x6BFF, 0x5A);
  EXPECT_EQ(read(0x7BFF), 0x5A);
  // The same byte is seen through bank $80.
  EXPECT_EQ(read(0x6BFF, 0x80), 0x5A);
  EXPECT_EQ(*cx4_ram_ptr(chip(), 0x7BFF), 0x5A);
  // The RAM window is $C00 bytes, so the direct pointer is null one byte past it at $6C00 and one
  // byte below it at $5FFF.
  EXPECT_EQ(cx4_ram_ptr(chip(), 0x6C00), nullptr);
  EXPECT_EQ(cx4_ram_ptr(chip(), 0x5FFF), nullptr);
  // $6F60 reaches the register at $7F60, so the $7Fxx registers also appear at $6Fxx.
  write(0x6F60, 0x42);  // vector byte 0 through the low register mirror
  EXPECT_EQ(read(0x7F60), 0x42);
}

// The program is a single jump to itself, so the chip never halts; a later write to $7F4F keeps
// the value but adds no run-ring entry and leaves the PC at the loop.
TEST_F(Cx4ChipTest, ProgramStartWhileRunningOnlyStoresTheCounter) {
  std::vector<uint8_t> image = cx4Image();
  putProgram(image, 0, {op(kJmp, 0)});
  load(image);
  selectProgram(0);
  start(0);
  runCycles(2000);
  ASSERT_FALSE(chip()->ctl.halted);
  write(0x7F4F, 7);
  EXPECT_EQ(read(0x7F4F), 7);
  EXPECT_EQ(cx4_run_ring_count(chip()), 1u);
  runCycles(100);
  EXPECT_LE(chip()->regs.pc, 1) << "still looping at the first instruction";
  EXPECT_EQ(read(0x7F53) & 0x40, 0x40) << "running";
}

TEST_F(Cx4ChipTest, VectorBytesReplaceTheRomWhileTheChipOwnsTheBus) {
  const std::vector<uint8_t> image = cx4Image();
  load(image);
  write(0x7F6A, 0xA5);
  // $7F6A is the vector byte behind $FFEA ($7F60 plus n pairs with $FFE0 plus n), but while the
  // chip is idle the ROM byte at image offset $7FEA shows.
  EXPECT_EQ(read(0xFFEA), image[0x7FEA]) << "idle: the ROM byte";

  // Sixteen bytes from $00:8000, which is image offset 0 as the check below confirms.
  dma(0x008000, 0x006000, 16);
  ASSERT_TRUE(cx4_owns_bus(chip()));
  EXPECT_EQ(read(0xFFEA), 0xA5);
  EXPECT_EQ(read(0xFFEA, 0x80), 0xA5);
  // $FFC3 reads 16, the length passed to dma.
  EXPECT_EQ(read(0xFFC3), 16) << "$FFC0-$FFDF show the control registers";
  EXPECT_EQ(read(0x7F53) & kStatusBusy, kStatusBusy);

  // After 1000 cycles the 16-byte copy has finished and the bus is handed back, so the ROM byte
  // returns.
  runCycles(1000);
  EXPECT_FALSE(cx4_owns_bus(chip()));
  EXPECT_EQ(read(0xFFEA), image[0x7FEA]);
  EXPECT_EQ(read(0x7F53) & kStatusBusy, 0);
  for (uint16_t i = 0; i < 16; ++i) {
    EXPECT_EQ(read(uint16_t(0x6000 + i)), image[i]) << i;
    EXPECT_EQ(*cx4_ram_ptr(chip(), uint16_t(0x7000 + i)), image[i]) << i;
  }
}

TEST_F(Cx4ChipTest, ConflictingDmaLocksTheChipUntilStopped) {
  load(cx4Image());
  const struct {
    const char *what;
    uint32_t source, target;
  } cases[] = {{"ROM to ROM", 0xC00000, 0x008000}, {"battery RAM to battery RAM", 0x700000, 0x710000}};
  for (const auto &c : cases) {
    dma(c.source, c.target, 4);
    runCycles(10);
    EXPECT_TRUE(cx4_locked(chip())) << c.what;
    runFrames(1);
    EXPECT_TRUE(cx4_locked(chip())) << c.what;
    EXPECT_EQ(read(0x7F53) & kStatusBusy, kStatusBusy) << c.what;
    // Writing 0 to $7F53 is the stop, and a later frame does not lock the chip again.
    write(0x7F53, 0);
    EXPECT_FALSE(cx4_locked(chip())) << c.what;
    EXPECT_EQ(read(0x7F53) & kStatusBusy, 0) << c.what;
    runFrames(1);
    EXPECT_FALSE(cx4_locked(chip())) << c.what << ": a stop lets the chip go for good";
  }
}

TEST_F(Cx4ChipTest, SuspensionsHoldTheProgram) {
  std::vector<uint8_t> image = cx4Image();  // page 0: NOPs, each one cycle
  fillPage(image, 0, op(kNop));
  putProgram(image, 0, {op(kJmp, 0)}, 255);
  load(image);
  selectProgram(0);
  // With page 0 preloaded, 10 cycles run exactly 10 NOPs, which the ASSERT below relies on.
  preloadPage0();
  start(0);
  runCycles(10);
  uint64_t executed = cx4_instructions_executed(chip());
  ASSERT_EQ(executed, 10u);
  // Each write to $7F55 plus k, for k from 1 to 7, holds the program for 32 times k cycles. For k
  // = 3, 96 cycles pass with no instruction and one NOP runs on the 97th. Status bit 0 is set by
  // the write and is clear after one cycle.
  for (uint16_t k = 1; k <= 7; ++k) {
    write(uint16_t(0x7F55 + k), 0);
    EXPECT_EQ(read(0x7F53) & 1, 1);
    runCycles(1);
    EXPECT_EQ(read(0x7F53) & 1, 0) << "the suspension is charged at once";
    runCycles(32 * k - 1);
    EXPECT_EQ(cx4_instructions_executed(chip()), executed) << 32 * k << " cycles";
    runCycles(1);
    EXPECT_EQ(cx4_instructions_executed(chip()), ++executed) << 32 * k << " cycles";
  }
  // $7F55 holds with no end: 1000 cycles run no instruction and bit 0 stays set until the write to
  // $7F5D, after which 5 cycles run 5 NOPs.
  write(0x7F55, 0);
  runCycles(1000);
  EXPECT_EQ(cx4_instructions_executed(chip()), executed);
  EXPECT_EQ(read(0x7F53) & 1, 1);
  write(0x7F5D, 0);
  runCycles(5);
  EXPECT_EQ(cx4_instructions_executed(chip()), executed + 5);
}

// The program halts at once, and with $7F51 bit 0 clear that halt raises the line. Neither
// clearing the $7F53 bit 1 flag through $7F5E nor rewriting $7F51 with 0 drops the line; only the
// tested way does.
TEST_F(Cx4ChipTest, InterruptLineFallsOnlyByItsThreeWays) {
  std::vector<uint8_t> image = cx4Image();
  putProgram(image, 0, {op(kHalt)});
  load(image);
  const struct {
    const char *what;
    void (*drop)(Cx4ChipTest &);
  } ways[] = {
      {"$7F51 bit 0", [](Cx4ChipTest &rig) { rig.write(0x7F51, 1); }},
      {"acknowledge", [](Cx4ChipTest &rig) { cx4_irq_acknowledge(rig.chip()); }},
      {"reset", [](Cx4ChipTest &rig) { cart_reset(rig.cart()); }},
  };
  for (const auto &way : ways) {
    // A 0 is written each round so that the previous way, which sets bit 0, does not leave IRQs
    // off for the next start.
    write(0x7F51, 0);
    selectProgram(0);
    start(0);
    runFrames(1);
    ASSERT_EQ(cx4_irq_pending(chip()), 1) << way.what;
    EXPECT_TRUE(cart_coprocessor_irq_pending(cart())) << way.what;
    EXPECT_EQ(read(0x7F53) & 2, 2) << way.what;
    write(0x7F5E, 0);
    EXPECT_EQ(read(0x7F53) & 2, 0) << way.what << ": the flag clears";
    write(0x7F51, 0);
    runFrames(1);
    EXPECT_EQ(cx4_irq_pending(chip()), 1) << way.what << ": the line stays";
    way.drop(*this);
    EXPECT_EQ(cx4_irq_pending(chip()), 0) << way.what;
  }
  // With IRQs disabled a halt raises nothing.
  write(0x7F51, 1);
  selectProgram(0);
  start(0);
  runFrames(1);
  EXPECT_TRUE(chip()->ctl.halted);
  EXPECT_EQ(cx4_irq_pending(chip()), 0);
}

TEST_F(Cx4ChipTest, RunRingKeepsTheNewestStartsOldestFirst) {
  std::vector<uint8_t> image = cx4Image();
  // Every instruction on the page is a halt, so each start, at any PC, halts at once and logs one
  // entry.
  fillPage(image, 0, op(kHalt));
  load(image);
  selectProgram(0);
  constexpr uint32_t kStarts = kCx4RunRingSize + 4;
  for (uint32_t i = 0; i < kStarts; ++i) {
    start(uint8_t(i));
    runCycles(1100);
    ASSERT_TRUE(chip()->ctl.halted);
  }
  EXPECT_EQ(cx4_run_ring_count(chip()), kStarts);
  std::vector<Cx4RunEntry> entries(kStarts);
  // The ring holds kCx4RunRingSize entries, oldest first. With four more starts than that,
  // sequences 0 to 3 were overwritten, so the first kept entry is sequence 4.
  ASSERT_EQ(cx4_run_ring_copy(chip(), entries.data(), entries.size()), kCx4RunRingSize);
  EXPECT_EQ(entries[0].sequence, 4u);
  EXPECT_EQ(entries[kCx4RunRingSize - 1].sequence, kStarts - 1);
  EXPECT_EQ(entries[kCx4RunRingSize - 1].pcStart, uint8_t(kStarts - 1));
  EXPECT_EQ(entries[0].programRomBase, kProgramBase);
  // When fewer entries are asked for, the newest ones come back, still oldest first.
  ASSERT_EQ(cx4_run_ring_copy(chip(), entries.data(), 2), 2u);
  EXPECT_EQ(entries[0].sequence, kStarts - 2);
  EXPECT_EQ(entries[1].sequence, kStarts - 1);
  // A null buffer or a count of 0 copies nothing.
  EXPECT_EQ(cx4_run_ring_copy(chip(), nullptr, 2), 0u);
  EXPECT_EQ(cx4_run_ring_copy(chip(), entries.data(), 0), 0u);
}

// The main CPU's part of a whole job: it points the chip at its program,
// starts it and waits for the interrupt, then has it copy a ROM block into
// its work RAM, and reads the results back.
TEST_F(Cx4ChipTest, MultiplyDataRomAndDmaJob) {
  DataRomSearchIsolation isolation;
  std::vector<uint8_t> image = cx4Image();
  // Stores A through kDr into three RAM bytes, at, at+1 and at+2. The low bits 0 to 2 of each
  // kWrRamI pick one byte, little-endian as the expected bytes show.
  const auto store3 = [](uint8_t at) {
    return std::vector<uint16_t>{op(kStA, kDr), op(kWrRamI, at), op(kWrRamI | 1, uint8_t(at + 1)),
                                           op(kWrRamI | 2, uint8_t(at + 2))};
  };
  // The last argument of putProgram is the instruction index: 3 ops at 0-2, a store at 3-6, a read
  // at 7-8, a store at 9-12, a read at 13-14, a store at 15-18 and the halt at 19. Here $7F times
  // $FF is $7E81.
  putProgram(image, 2, {op(kLdAI, 0x7F), op(kMulI, 0xFF), op(kLdAR, kMulLow)});
  putProgram(image, 2, store3(0), 3);
  // Data ROM entry 3 is $2AAAAA, 2,796,202.
  putProgram(image, 2, {op(kRdRomI, 3), op(kLdAR, kRomData)}, 7);
  putProgram(image, 2, store3(3), 9);
  // The low bits of the opcode extend the index: 3 in the high byte and $C0 in the low byte give
  // entry $3C0, which is 960.
  putProgram(image, 2, {op(kRdRomI | 3, 0xC0), op(kLdAR, kRomData)}, 13);
  putProgram(image, 2, store3(6), 15);
  putProgram(image, 2, {op(kHalt)}, 19);
  load(image);

  selectProgram(2);
  start(0);
  for (int frame = 0; frame < 4 && !cart_coprocessor_irq_pending(cart()); ++frame) runFrames(1);
  ASSERT_TRUE(cart_coprocessor_irq_pending(cart()));
  // Setting bit 0 drops the line, and clearing it again turns IRQs back on for later halts.
  write(0x7F51, 1);
  write(0x7F51, 0);

  dma(0x019000, 0x006100, 64);
  for (int frame = 0; frame < 4 && (read(0x7F53) & kStatusBusy); ++frame) runFrames(1);
  ASSERT_EQ(read(0x7F53) & kStatusBusy, 0);

  const uint8_t expected[9] = {0x81, 0x7E, 0x00,   // $7F x $FF
                               0xAA, 0xAA, 0x2A,   // entry 3: 2,796,202
                               0xF3, 0x04, 0xB5};  // entry 960
  const uint8_t *direct = cx4_ram_ptr(chip(), 0x6000);
  for (uint16_t i = 0; i < 9; ++i) {
    EXPECT_EQ(read(uint16_t(0x6000 + i)), expected[i]) << i;
    EXPECT_EQ(direct[i], expected[i]) << i;
  }
  for (uint16_t i = 0; i < 64; ++i) EXPECT_EQ(read(uint16_t(0x6100 + i)), image[0x9000 + i]) << i;
  // The count is 2, one for each of the two RdRom instructions in the program.
  EXPECT_EQ(cx4_rdrom_hits(chip()), 2u);
}

// A job that takes about three frames: it squares a counter up to 60,000,
// folding the squares into R2 and the counter into work RAM.
std::vector<uint8_t> longJobImage() {
  std::vector<uint8_t> image = cx4Image();
  // R1 starts at 0. Each pass adds 1 to it, writes it to RAM bytes 0-2, multiplies it by itself
  // and XORs the low product into R2. When R1 compares against R3 the jump to 17 halts, and
  // otherwise the loop goes back to index 2.
  putProgram(image, 0,
             {op(kLdAI, 0), op(kStA, 0x61), op(kLdAR, 0x61), op(kAddI, 1), op(kStA, 0x61), op(kStA, kDr),
              op(kWrRamI, 0), op(kWrRamI | 1, 1), op(kWrRamI | 2, 2), op(kMulR, 0x61), op(kLdAR, kMulLow),
              op(kXorR, 0x62), op(kStA, 0x62), op(kLdAR, 0x61), op(kCmprR, 0x63), op(kJc, 17), op(kJmp, 2),
              op(kHalt)});
  return image;
}

void startLongJob(Cx4Console &console) {
  // R3's low two bytes: $EA60 is 60,000.
  console.write(0x7F89, 0x60);  // R3 = 60,000
  console.write(0x7F8A, 0xEA);
  console.selectProgram(0);
  console.start(0);
}

std::vector<uint8_t> saveChip(Cx4Console &console) {
  // The first pass uses a null counting stream only to learn the size. The second pass writes into
  // a buffer of exactly that size, in the same order: the cart block, then the clock.
  MemorySaveLoadStream counter = memory_saveload_stream(nullptr, 0, 0, true);
  cart_saveload(console.cart(), &counter.base);
  cx4_saveload_clock(console.chip(), &counter.base);
  std::vector<uint8_t> bytes(counter.position);
  MemorySaveLoadStream out = memory_saveload_stream(bytes.data(), bytes.size(), 0, true);
  cart_saveload(console.cart(), &out.base);
  cx4_saveload_clock(console.chip(), &out.base);
  EXPECT_FALSE(out.failed);
  return bytes;
}

// Loads as the console does: the chip's block, its clock, then its time is
// the loaded master clock.
void loadChip(Cx4Console &console, std::vector<uint8_t> bytes) {
  MemorySaveLoadStream in = memory_saveload_stream(bytes.data(), bytes.size(), 0, false);
  cart_saveload(console.cart(), &in.base);
  cx4_saveload_clock(console.chip(), &in.base);
  ASSERT_FALSE(in.failed);
  // The master clock is taken from the chip's loaded sync time, and then the chip's time is set
  // from it, so the two agree after a load.
  console.snes.masterClock = console.chip()->lastSyncTime;
  cx4_set_time(console.chip(), console.snes.masterClock);
}

void expectSameChip(Cx4 *a, Cx4 *b) {
  EXPECT_EQ(std::memcmp(a->ram, b->ram, sizeof a->ram), 0);
  EXPECT_EQ(std::memcmp(&a->regs, &b->regs, sizeof a->regs), 0);
  EXPECT_EQ(std::memcmp(&a->ctl, &b->ctl, sizeof a->ctl), 0);
  EXPECT_EQ(std::memcmp(a->stack, b->stack, sizeof a->stack), 0);
  EXPECT_EQ(a->irqLine, b->irqLine);
  EXPECT_EQ(a->balance, b->balance);
  EXPECT_EQ(a->remainder, b->remainder);
}

TEST_F(Cx4ChipTest, SaveStatesInTheMiddleOfAJob) {
  const std::vector<uint8_t> image = longJobImage();
  load(image);
  startLongJob(*this);
  runFrames(2);
  ASSERT_FALSE(chip()->ctl.halted) << "the job must still be running at the save";
  const std::vector<uint8_t> saved = saveChip(*this);
  // The cart block is 1024 + 3072 + 112 + 84 + 32 + 1 + 8 + 4 bytes, and the clock adds the last
  // 8; 3072 is the work RAM.
  EXPECT_EQ(saved.size(), 1024u + 3072 + 112 + 84 + 32 + 1 + 8 + 4 + 8);
  runFrames(4);
  ASSERT_TRUE(chip()->ctl.halted);
  EXPECT_EQ(chip()->regs.r[1], 60000u);

  {
    SCOPED_TRACE("loaded into a fresh console");
    Cx4Console fresh;
    fresh.load(image);
    loadChip(fresh, saved);
    EXPECT_EQ(saveChip(fresh), saved) << "save, load and save give the same bytes";
    // The saved state was 2 frames in, so 4 more frames end level with the original, which ran 2 +
    // 4 frames.
    fresh.runFrames(4);
    expectSameChip(chip(), fresh.chip());
  }
  {
    SCOPED_TRACE("a rollback taken and restored every frame");
    Cx4Console rolled;
    rolled.load(image);
    startLongJob(rolled);
    // Six frames, each followed by a save and a reload, must end where the original ended after
    // its 6 frames.
    for (int frame = 0; frame < 6; ++frame) {
      rolled.runFrames(1);
      loadChip(rolled, saveChip(rolled));
    }
    expectSameChip(chip(), rolled.chip());
  }
}

TEST_F(Cx4ChipTest, ClockTravelsAloneForTheRollbackResidue) {
  load(cx4Image());
  uint8_t bytes[16] = {};
  MemorySaveLoadStream none = memory_saveload_stream(bytes, sizeof bytes, 0, true);
  // With no chip, the clock writes nothing and the stream position stays 0.
  cx4_saveload_clock(nullptr, &none.base);
  EXPECT_EQ(none.position, 0u) << "nothing without a chip";
  chip()->lastSyncTime = 0x0102030405060708;
  MemorySaveLoadStream out = memory_saveload_stream(bytes, sizeof bytes, 0, true);
  cx4_saveload_clock(chip(), &out.base);
  // The clock on its own is 8 bytes and reads back unchanged.
  ASSERT_EQ(out.position, 8u);
  chip()->lastSyncTime = 0;
  MemorySaveLoadStream in = memory_saveload_stream(bytes, sizeof bytes, 0, false);
  cx4_saveload_clock(chip(), &in.base);
  EXPECT_EQ(chip()->lastSyncTime, 0x0102030405060708u);
}

// A block of random bytes loads into fields that index or count, each
// brought back to its width, and the chip then runs within its frame.
TEST_F(Cx4ChipTest, RandomStateBlocksLoadAndRun) {
  std::vector<uint8_t> image = cx4Image();
  std::mt19937 random(38);
  for (size_t i = 0x8000; i < image.size(); ++i) image[i] = uint8_t(random());
  load(image);
  // The same sizes as the cart block, without the 8 clock bytes, because cx4_saveload leaves the
  // clock out.
  const size_t blockSize = 1024 + 3072 + 112 + 84 + 32 + 1 + 8 + 4;
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> block(blockSize);
    for (uint8_t &b : block) b = uint8_t(random());
    MemorySaveLoadStream in = memory_saveload_stream(block.data(), block.size(), 0, false);
    cx4_saveload(chip(), &in.base);
    ASSERT_FALSE(in.failed);
    // The time is set after the load, as loadChip does, so the random balance and remainder are
    // taken against the current master clock.
    cx4_set_time(chip(), snes.masterClock);
    const Cx4Control &c = chip()->ctl;
    EXPECT_LE(c.selectedPage, 1);
    EXPECT_LE(c.romWait, 7);
    EXPECT_LE(c.ramWait, 7);
    EXPECT_LT(chip()->remainder, kCx4MasterHz);
    EXPECT_LE(chip()->balance, int64_t(kFrame));
    runFrames(1);
    for (uint16_t offset = 0x7F40; offset < 0x7F60; ++offset) (void)read(offset);
    (void)read(0xFFEA);
  }
}

// Random programs run for a bounded number of cycles.
TEST_F(Cx4ChipTest, RandomProgramsRunBounded) {
  std::mt19937 random(3805);
  for (int round = 0; round < 24; ++round) {
    std::vector<uint8_t> image = cx4Image();
    for (size_t i = 0x8000; i < image.size(); ++i) image[i] = uint8_t(random());
    load(image);
    // Random values for $7F50 and $7F4C (0 to 3), page 0 to 63 and start PC; each round only has
    // to finish its frame.
    write(0x7F50, uint8_t(random()));
    write(0x7F4C, uint8_t(random() & 3));
    selectProgram(random() & 0x3F);
    start(uint8_t(random()));
    runFrames(1);
    (void)read(0x7F53);
  }
}

}  // namespace
