/*
 * Tests the sound command queue: a ring of 16 command and parameter byte pairs in work RAM, filled
 * by producers and drained one entry per call by a pump that writes the APU ports. Observers
 * registered in SetUp record every port write and answer reads of port $2142 with a value the test
 * picks, which lets a test grant or withhold the acknowledgement the pump waits for. The pump is
 * entered as if by JSR from the scheduler loop and the producers by long calls, and the last test
 * compares each routine with the interpreter at every block start.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "game/game_routines.h"
#include "runtime/apu_bridge.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// The ring follows the two index bytes; both indices are byte offsets into it, kept even and below
// $20.
constexpr uint16_t kWriteIndex = 0x0B50, kReadIndex = 0x0B51, kRing = 0x0B52;
constexpr uint16_t kPlayerX = 0x0C05;
constexpr uint32_t kAckCounter = 0xFFFE;  // $7E:FFFE as a work-RAM offset

// Our guest code of the pump, the panned producer and the plain producer
// with the queueing tail they share.
GameCart sound_cart() {
  GameCart cart;
  guest_code::sound_queue(cart);
  return cart;
}

// Port writes captured in order and the value handed out for reads of $2142; SetUp clears both for
// each case.
std::vector<std::pair<uint16_t, uint8_t>> s_port_writes;
uint8_t s_port2 = 0;

int record_port_write(uint16_t addr, uint8_t value) {
  s_port_writes.emplace_back(addr, value);
  return 1;
}
// Reports s_port2 for $2142 only; for any other port it returns 0 and leaves *value untouched.
int answer_port2(uint16_t addr, uint8_t *value) {
  if (addr != 0x2142) return 0;
  *value = s_port2;
  return 1;
}

class SoundQueue : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(sound_cart());
    s_port_writes.clear();
    s_port2 = 0;
    RtlAddApuPortObserver(record_port_write);
    RtlAddApuPortReadObserver(answer_port2);
  }
  void TearDown() override {
    RtlRemoveApuPortObserver(record_port_write);
    RtlRemoveApuPortReadObserver(answer_port2);
    GameFixture::TearDown();
  }
  // Stores the pair at the write index and advances the index by 2 masked with $1E, so an entry at
  // $1E wraps the index to 0.
  static void queue(uint8_t command, uint8_t parameter) {
    const uint8_t at = g_ram[kWriteIndex];
    g_ram[kRing + at] = command;
    g_ram[kRing + at + 1] = parameter;
    g_ram[kWriteIndex] = (at + 2) & 0x1E;
  }
  // The pump as the scheduler loop calls it: JSR from $C0:00AD.
  static uint32_t pump() {
    // A JSR at $00AD is three bytes long, so the return address pushed is $00AF, high byte first,
    // and the pump's RTS lands at $00B0.
    g_cpu.S = kEntryS;
    g_cpu.PB = 0xC0;
    cpu_op_push8(&g_cpu, 0x00);
    cpu_op_push8(&g_cpu, 0xAF);
    g_cpu.host_return_valid = 2;
    return bank_C0_1586_M1X1(&g_cpu);
  }
};

// writes is the port traffic expected in order, and y is Y on return.
struct PumpCase {
  const char *what;
  uint8_t command, parameter;
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  uint8_t y;
  uint64_t cycles;
};

// Each case queues one entry at $1E with the acknowledgement counter equal to the port 2 reading,
// so the pump sends it. Below $F0 the parameter goes to port 1; $F0 to $FD also clear port 2 and
// copy the parameter to port 3; $FE and $FF put 2 in port 3 instead. Port 0 always takes the
// command last, and the counter steps from $41 to $42.
TEST_F(SoundQueue, PumpSendsOneAcknowledgedCommandWithPortZeroLast) {
  const PumpCase cases[] = {
      {"command below $F0", 0x7C, 0x40, {{0x2141, 0x40}, {0x2140, 0x7C}}, 0x40, 70},
      {"command $EF, the last below $F0", 0xEF, 0x21, {{0x2141, 0x21}, {0x2140, 0xEF}}, 0x21, 70},
      {"command $F0", 0xF0, 0x21, {{0x2141, 0x21}, {0x2142, 0x00}, {0x2143, 0x21}, {0x2140, 0xF0}}, 0x21, 82},
      {"command $F1", 0xF1, 0x21, {{0x2141, 0x21}, {0x2142, 0x00}, {0x2143, 0x21}, {0x2140, 0xF1}}, 0x21, 82},
      {"command $F3", 0xF3, 0x10, {{0x2141, 0x10}, {0x2142, 0x00}, {0x2143, 0x10}, {0x2140, 0xF3}}, 0x10, 82},
      {"command $FD, the last with the parameter in port 3", 0xFD, 0x21,
       {{0x2141, 0x21}, {0x2142, 0x00}, {0x2143, 0x21}, {0x2140, 0xFD}}, 0x21, 82},
      {"command $FE", 0xFE, 0x10, {{0x2141, 0x10}, {0x2142, 0x00}, {0x2143, 0x02}, {0x2140, 0xFE}}, 0x02, 86},
      {"command $FF", 0xFF, 0x33, {{0x2141, 0x33}, {0x2142, 0x00}, {0x2143, 0x02}, {0x2140, 0xFF}}, 0x02, 86},
  };
  for (const PumpCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    g_ram[kReadIndex] = g_ram[kWriteIndex] = 0x1E;
    queue(c.command, c.parameter);
    g_ram[kAckCounter] = 0x41;
    s_port2 = 0x41;
    EXPECT_EQ(pump(), 0u);
    EXPECT_EQ(s_port_writes, c.writes);
    EXPECT_EQ(g_ram[kAckCounter], 0x42);
    EXPECT_EQ(g_ram[kReadIndex], 0x00) << "after the entry at $1E the read index wraps to 0";
    EXPECT_EQ(g_cpu.X, 0x20);
    EXPECT_EQ(g_cpu.A & 0xFF, 0x00);
    EXPECT_EQ(g_cpu.Y, c.y);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
  }
}

// With both indices 0 the pump writes nothing in 20 cycles. With an entry queued but port 2
// reading 4 against a counter of 5, it writes no port and no RAM and leaves the port value in A;
// once port 2 reads 5 the entry goes out.
TEST_F(SoundQueue, PumpWaitsForTheAcknowledgementAndSkipsAnEmptyRing) {
  EXPECT_EQ(pump(), 0u);
  EXPECT_TRUE(s_port_writes.empty());
  EXPECT_EQ(g_cpu.cycles, 20u);

  queue(0x12, 0x00);
  g_ram[kAckCounter] = 5;
  s_port2 = 4;
  g_cpu.cycles = 0;
  const auto before = ram_snapshot();
  EXPECT_EQ(pump(), 0u);
  EXPECT_TRUE(s_port_writes.empty());
  EXPECT_EQ(g_cpu.A & 0xFF, 4);
  EXPECT_EQ(g_cpu.cycles, 31u);
  expect_ram_changes(before, {});
  s_port2 = 5;
  EXPECT_EQ(pump(), 0u);
  EXPECT_EQ(s_port_writes.back(), (std::pair<uint16_t, uint8_t>{0x2140, 0x12}));
}

// dx is the object's X minus the player's, and pan is the byte queued after the command.
struct PanCase {
  int dx;
  uint8_t pan;
  uint64_t cycles;
};

// dx 1 and -1 give pan $00 and $FF, while 300 and -300 saturate at $7F and $81; -254 also yields
// $81, in five cycles fewer than -300. The command is A's low byte; A's high byte survives, and
// its low byte returns the new write index, $04 + 2 = $06.
TEST_F(SoundQueue, ProducersQueueWithThePanAndKeepTheCallersRegisters) {
  const PanCase cases[] = {{1, 0x00, 100}, {-1, 0xFF, 102}, {300, 0x7F, 102}, {-300, 0x81, 107}, {-254, 0x81, 102}};
  for (const PanCase &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << "dx " << c.dx);
    set_widths(1, 1);
    g_cpu.D = 0x1200;
    set_object16(0x1200, field::kX, uint16_t(0x0800 + c.dx));
    set_object16(kPlayerX, 0, 0x0800);
    g_ram[kWriteIndex] = 0x04;
    g_cpu.A = 0x9933;
    g_cpu.X = 0x11;
    g_cpu.Y = 0x22;
    // $F1 keeps both widths 8-bit and sets N, V and C, so a P that was not restored would show.
    cpu_op_set_p(&g_cpu, 0xF1);
    const uint8_t p_entry = g_cpu.P;
    EXPECT_EQ(call_long(bank_C0_1606_M1X1, 0xC0), 0u);
    EXPECT_EQ(g_ram[kRing + 4], 0x33);
    EXPECT_EQ(g_ram[kRing + 5], c.pan);
    EXPECT_EQ(g_ram[kWriteIndex], 0x06);
    EXPECT_EQ(g_cpu.A, 0x9906);
    EXPECT_EQ(g_cpu.X, 0x11);
    EXPECT_EQ(g_cpu.Y, 0x22);
    // P is pulled before Y and X, whose pulls then set N and Z from X.
    EXPECT_EQ(g_cpu.P & ~0x82, p_entry & ~0x82);
    EXPECT_EQ(g_cpu.n + g_cpu.z, 0);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.cycles, c.cycles);
  }
  // The plain producer queues A's low byte with a zero parameter at the fresh write index 0.
  SetUp();
  set_widths(1, 1);
  g_cpu.A = 0x55;
  EXPECT_EQ(call_long(bank_C0_1631_M1X1, 0xC0), 0u);
  EXPECT_EQ(g_ram[kRing], 0x55);
  EXPECT_EQ(g_ram[kRing + 1], 0x00);
  EXPECT_EQ(g_cpu.cycles, 63u);
}

// Sixteen entries advance the write index by 32, which the $1E mask wraps back onto the read
// index, so a full ring reads as empty and the pump sends nothing.
TEST_F(SoundQueue, SixteenEntriesBetweenTwoPassesReadAsAnEmptyRing) {
  set_widths(1, 1);
  for (int i = 0; i < 16; ++i) {
    g_cpu.A = uint16_t(i);
    ASSERT_EQ(call_long(bank_C0_1631_M1X1, 0xC0), 0u);
  }
  EXPECT_EQ(g_ram[kWriteIndex], g_ram[kReadIndex]);
  EXPECT_EQ(pump(), 0u);
  EXPECT_TRUE(s_port_writes.empty());
}

// An object left of the player ($0500) and one right of it ($0B00) take different middle blocks
// and meet again at $C0162D.
TEST_F(SoundQueue, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = sound_cart();
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1606_M1X1, 0xC0,
                                     [] {
                                       g_cpu.D = 0x1200;
                                       set_object16(0x1200, field::kX, 0x0500);
                                       set_object16(kPlayerX, 0, 0x0800);
                                     }),
            (std::set<uint32_t>{0xC01606, 0xC01616, 0xC0161F, 0xC0162D, 0xC01638}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1606_M1X1, 0xC0,
                                     [] {
                                       g_cpu.D = 0x1200;
                                       set_object16(0x1200, field::kX, 0x0B00);
                                       set_object16(kPlayerX, 0, 0x0800);
                                     }),
            (std::set<uint32_t>{0xC01606, 0xC01624, 0xC0162A, 0xC0162D, 0xC01638}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1631_M1X1, 0xC0, [] {}), (std::set<uint32_t>{0xC01631}));

  // The pump, entered by a JSR: an empty ring, no acknowledgement, and a
  // command of each of the three port patterns.
  struct PumpPath {
    const char *what;
    uint8_t command, port2;
    std::set<uint32_t> blocks;
  };
  const PumpPath paths[] = {
      {"empty ring", 0, 0x41, {0xC01586, 0xC015CA}},
      {"no acknowledgement", 0x7C, 0x40, {0xC01586, 0xC01590, 0xC015CA}},
      {"command below $F0", 0x7C, 0x41, {0xC01586, 0xC01590, 0xC01599, 0xC015BF, 0xC015CA}},
      {"command $F3", 0xF3, 0x41, {0xC01586, 0xC01590, 0xC01599, 0xC015AB, 0xC015B9, 0xC015BF, 0xC015CA}},
      {"command $FE", 0xFE, 0x41, {0xC01586, 0xC01590, 0xC01599, 0xC015AB, 0xC015AF, 0xC015BF, 0xC015CA}},
  };
  for (const PumpPath &path : paths) {
    SCOPED_TRACE(path.what);
    // Port 2 $40 against counter $41 is the unacknowledged path, and command 0 leaves the ring
    // empty.
    auto prepare = [&path] {
      g_ram[kReadIndex] = g_ram[kWriteIndex] = 0x1E;
      if (path.command) queue(path.command, 0x10);
      g_ram[kAckCounter] = 0x41;
      s_port2 = path.port2;
    };
    EXPECT_EQ(expect_block_equivalence(cart, bank_C0_1586_M1X1, 0xC0, prepare, GuestCall::kNear), path.blocks);
  }
}

}  // namespace
