/*
 * Tests the VRAM transfer queue. $C0:1D99 splits a transfer at the end of its source bank,
 * $C0:1C9C queues a list of transfers named by the list table, and $C0:1CF7 queues the current
 * frame's list for an object that has an upload request. Queue entries are 8 bytes (0x80, VRAM
 * address, count, source, bank) in a 256-byte ring at $0500, whose end offset is kept at $00CB.
 * Frame uploads are also counted at $00D0.
 */
#include <gtest/gtest.h>

#include <array>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

constexpr uint16_t kQueue = 0x0500, kQueueEnd = 0x00CB, kUploadCount = 0x00D0;
constexpr uint16_t kObject = 0x1800;

// Our guest code of the three routines; a transfer list at $C0:B600 named by
// the list table at $C0:B530, and frame tables in bank $C1.
GameCart vram_cart() {
  GameCart cart;
  guest_code::transfer_queue(cart);
  // List 2 (offset 4 in the table): a transfer crossing the bank end, then
  // one that does not; list 0 ends at once.
  cart.poke16(0xC0B530, 0xB6F0);
  cart.poke16(0xC0B534, 0xB600);
  cart.poke(0xC0B600, {0x00, 0x20, 0x00, 0x40, 0x00, 0xF0, 0xC8, 0x40, 0x00, 0x00, 0x50, 0x34, 0x12, 0xC2,
                       0x01, 0x00});
  cart.poke16(0xC0B6F0, 0x0001);
  // Frame table at $81:9000: frame 5 (and $85) names the list at $9100;
  // frame 6 an empty list at $9200.
  cart.poke16(0xC19000 + 2 * 5, 0x9100);
  cart.poke16(0xC19000 + 2 * 6, 0x9200);
  cart.poke(0xC19100, {0x04, 0x00, 0x80, 0xC3, 0x02, 0x02, 0x00, 0xA0, 0xC4, 0x81});
  return cart;
}

using Entry = std::array<uint8_t, 8>;
// An expected entry in the layout the routines write: the byte 0x80, then the VRAM address, count
// and source little-endian, then the bank.
Entry entry(uint16_t vram, uint16_t count, uint16_t source, uint8_t bank) {
  return {0x80, uint8_t(vram), uint8_t(vram >> 8), uint8_t(count), uint8_t(count >> 8), uint8_t(source),
          uint8_t(source >> 8), bank};
}
Entry queued(uint16_t offset) {
  Entry e;
  for (int i = 0; i < 8; ++i) e[i] = g_ram[kQueue + offset + i];
  return e;
}

class VramQueue : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(vram_cart());
  }
};

struct SplitCase {
  const char *what;
  uint16_t source, count;
  uint8_t bank;
  bool split;
  Entry first;
  uint16_t rest_count, rest_vram;
  uint8_t rest_bank;
  uint64_t cycles;
};

TEST_F(VramQueue, SplitAtTheEndOfTheSourceBank) {
  // First case worked through: 0x10000 - 0xF000 = 0x1000 bytes fit in bank 0xC8 and are queued.
  // The other 0x1000 go on at source 0 in bank 0xC9 and VRAM 0x4000 + 0x1000 / 2 = 0x4800, since
  // VRAM addresses count words. The odd start queues 1 byte, then 2 at 0x4000 + 1 / 2 = 0x4000. A
  // source that ends exactly at 0x10000 is not split.
  const SplitCase cases[] = {
      {"crossing", 0xF000, 0x2000, 0xC8, true, entry(0x4000, 0x1000, 0xF000, 0xC8), 0x1000, 0x4800, 0xC9, 120},
      {"ending exactly at the bank end", 0xE000, 0x2000, 0xC8, false, {}, 0x2000, 0x4000, 0xC8, 21},
      {"within the bank", 0x1000, 0x0100, 0xC8, false, {}, 0x0100, 0x4000, 0xC8, 19},
      {"odd start: one byte, then two", 0xFFFF, 0x0003, 0xC8, true, entry(0x4000, 0x0001, 0xFFFF, 0xC8), 0x0002,
       0x4000, 0xC9, 120},
      {"bank $FF goes on in bank $00", 0xFF00, 0x0200, 0xFF, true, entry(0x4000, 0x0100, 0xFF00, 0xFF), 0x0100,
       0x4080, 0x00, 120},
  };
  for (const SplitCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    set_widths(0, 1);
    g_cpu.DB = 0x80;
    g_cpu.D = 0;
    // X is the queue offset; a split writes the first part there and moves X on by 8.
    g_cpu.X = 0x10;
    // With D = 0 the count is at $00, the source at $14, the bank at $16 and the VRAM address at
    // $18. The routine rewrites them to describe what is left.
    set_object16(0, 0x00, c.count);
    set_object16(0, 0x14, c.source);
    set_object(0, 0x16, c.bank);
    set_object16(0, 0x18, 0x4000);
    EXPECT_EQ(call_near(bank_C0_1D99_M0X1), 0u);
    EXPECT_EQ(g_cpu.X, c.split ? 0x18 : 0x10);
    if (c.split) {
      EXPECT_EQ(queued(0x10), c.first);
    }
    EXPECT_EQ(word_at(0x00), c.rest_count);
    EXPECT_EQ(word_at(0x18), c.rest_vram);
    EXPECT_EQ(word_at(0x14), c.split ? 0 : c.source);
    EXPECT_EQ(g_ram[0x16], c.rest_bank);
    EXPECT_EQ(g_cpu.m, 0);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
  }
}

// Y = 4 selects the list named by the table's third word at $C0:B534. Starting at queue end 0xF0,
// the entries fill 0xF0 and 0xF8 and the third wraps to 0x00, leaving the end at 0x08. The first
// transfer is split as in the crossing case above.
TEST_F(VramQueue, ListOfTransfersQueuedInOrder) {
  set_widths(1, 1);
  g_cpu.D = 0x1234;
  g_cpu.Y = 4;
  g_ram[kQueueEnd] = 0xF0;
  cpu_op_set_carry(&g_cpu, 1);
  const uint8_t p_entry = g_cpu.P;
  EXPECT_EQ(call_near(bank_C0_1C9C_M1X1), 0u);
  EXPECT_EQ(queued(0xF0), entry(0x4000, 0x1000, 0xF000, 0xC8));
  EXPECT_EQ(queued(0xF8), entry(0x4800, 0x1000, 0x0000, 0xC9));
  EXPECT_EQ(queued(0x00), entry(0x5000, 0x0040, 0x1234, 0xC2)) << "the queue offset wraps at 256 bytes";
  EXPECT_EQ(g_ram[kQueueEnd], 0x08);
  EXPECT_EQ(g_cpu.X, 0x08);
  EXPECT_EQ(g_cpu.Y, 14);
  EXPECT_EQ(g_cpu.A, 0x0001);
  EXPECT_EQ(g_cpu.D, 0x1234);
  // P, with carry set at entry, comes back unchanged.
  EXPECT_EQ(g_cpu.P, p_entry);
  EXPECT_EQ(g_cpu.S, kEntryS);

  SetUp();
  set_widths(1, 1);
  // List 0 ends at once: only the list pointer at $10-$11 is written, and the queue end stays
  // 0x20.
  g_cpu.Y = 0;
  g_ram[kQueueEnd] = 0x20;
  const auto before = ram_snapshot();
  EXPECT_EQ(call_near(bank_C0_1C9C_M1X1), 0u);
  expect_ram_changes(before, {{0x0010, 0xF0}, {0x0011, 0xB6}});  // only the list pointer
  EXPECT_EQ(g_cpu.cycles, 33u + 11 + 1 + 18);
}

struct FrameCase {
  const char *what;
  uint8_t frame, oam_attr;
  uint16_t base;
};

// Bit 7 of field $12 requests the upload and is cleared by it (0x83 becomes 0x03). Field $13 picks
// the frame's word from the table at field $21, ignoring bit 7, so 0x85 reads frame 5's word. Bit
// 0 of field $14 moves the VRAM base from 0x6200 to 0x7200. The two transfers land at 0x08 and
// 0x10, the end goes to 0x18 and the count from 4 to 5.
TEST_F(VramQueue, FrameUploadQueuesTheCurrentFramesList) {
  const FrameCase cases[] = {
      {"frame 5, low VRAM base", 0x05, 0x00, 0x6200},
      {"frame $85 selects the same word; oam_attr bit 0 takes the high base", 0x85, 0x01, 0x7200},
  };
  for (const FrameCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    set_widths(1, 1);
    g_cpu.D = kObject;
    set_object(kObject, 0x12, 0x83);
    set_object(kObject, 0x13, c.frame);
    set_object(kObject, 0x14, c.oam_attr);
    set_object(kObject, 0x15, 0x20);
    set_object16(kObject, 0x21, 0x9000);
    g_ram[kQueueEnd] = 0x08;
    g_ram[kUploadCount] = 4;
    EXPECT_EQ(call_long(bank_C0_1CF7_M1X1, 0xC0), 0u);
    EXPECT_EQ(queued(0x08), entry(uint16_t(c.base + 0x200), 0x40, 0x8000, 0xC3));
    EXPECT_EQ(queued(0x10), entry(uint16_t(c.base + 0x100), 0x20, 0xA000, 0xC4));
    EXPECT_EQ(g_ram[kQueueEnd], 0x18);
    EXPECT_EQ(g_ram[kUploadCount], 5);
    EXPECT_EQ(g_ram[kObject + 0x12], 0x03);
    EXPECT_EQ(g_cpu.X, 0x18);
    EXPECT_EQ(g_cpu.Y, 9);
    EXPECT_EQ(g_cpu.A & 0xFF, 0x81);
    EXPECT_EQ(g_cpu.DB, 0x80);
    EXPECT_EQ(g_cpu.n, 1) << "N and Z from the restored data bank";
    EXPECT_EQ(g_cpu.D, kObject);
    EXPECT_EQ(g_cpu.S, kEntryS);
  }
}

// With bit 7 of $12 clear the routine returns after 14 cycles, writing no RAM. With frame 6's
// empty list it still clears the request and counts the upload, and the queue end stays 0.
TEST_F(VramQueue, FrameUploadWithoutARequestOrWithAnEmptyList) {
  set_widths(1, 1);
  g_cpu.D = kObject;
  set_object(kObject, 0x12, 0x03);
  const auto before = ram_snapshot();
  EXPECT_EQ(call_long(bank_C0_1CF7_M1X1, 0xC0), 0u);
  expect_ram_changes(before, {});
  EXPECT_EQ(g_cpu.A & 0xFF, 0x03);
  EXPECT_EQ(g_cpu.cycles, 8u + 6);

  SetUp();
  set_widths(1, 1);
  g_cpu.D = kObject;
  set_object(kObject, 0x12, 0x80);
  set_object(kObject, 0x13, 6);
  set_object16(kObject, 0x21, 0x9000);
  EXPECT_EQ(call_long(bank_C0_1CF7_M1X1, 0xC0), 0u);
  EXPECT_EQ(g_ram[kObject + 0x12], 0x00);
  EXPECT_EQ(g_ram[kUploadCount], 1);
  EXPECT_EQ(g_ram[kQueueEnd], 0);
}

TEST_F(VramQueue, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = vram_cart();
  // The set includes $C0:1D99, so the frame upload runs through the bank-split routine.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1CF7_M1X1, 0xC0,
                                     [] {
                                       g_cpu.D = kObject;
                                       set_object(kObject, 0x12, 0x83);
                                       set_object(kObject, 0x13, 0x05);
                                       set_object(kObject, 0x14, 0x01);
                                       set_object(kObject, 0x15, 0x20);
                                       set_object16(kObject, 0x21, 0x9000);
                                     }),
            (std::set<uint32_t>{0xC01CF7, 0xC01CFE, 0xC01D1D, 0xC01D20, 0xC01D41, 0xC01D45, 0xC01D99, 0xC01DD8,
                                0xC01D6A, 0xC01D8E, 0xC01D91}));
}

TEST_F(VramQueue, OurGuestCodeHoldsItsCallSites) { expect_sites_hold({0xC01C9C, 0xC01CF7}); }

}  // namespace
