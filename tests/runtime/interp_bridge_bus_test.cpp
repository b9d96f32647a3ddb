// The interpreter bridge's bus callbacks over the console: which word
// accesses it serves, its time charge, the progress epochs and the cache of
// last values, and the sound unit kept in step around the sound ports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "console/apu.h"
#include "runtime/interp816_internal.h"
#include "runtime/interp_bridge_bus.h"
#include "tests/console/snes_fixture.h"

namespace {

// Each test starts with the bridge's counters and caches reset and a 32 KiB (0x8000-byte)
// low-mapped cartridge loaded. TearDown resets the bridge again, so no epoch or cached value
// carries into the next test.
class BridgeBus : public SnesFixture {
 protected:
  void SetUp() override {
    SnesFixture::SetUp();
    interp_bridge_bus_reset();
    load_cart(kCartLorom, patterned_image(0x8000), 0);
  }
  void TearDown() override {
    interp_bridge_bus_reset();
    SnesFixture::TearDown();
  }
  // These helpers send single bytes through the same callbacks the interpreter is given, always
  // against the global CPU state; bus() only reads the bridge state.
  static uint8_t read(uint32_t address) { return bridge_bus_read(&g_cpu, address); }
  static void write(uint32_t address, uint8_t value) { bridge_bus_write(&g_cpu, address, value); }
  static const InterpBridgeBusState &bus() { return g_interp_bridge_bus; }
};

// A word access is served only when its two bytes are adjacent and both lie in the register space
// of a bank the cases accept; a false result leaves the caller to make two byte accesses.
// $00:1FFF/$00:2000 starts in RAM, $5FFF/$6000 ends past the registers, and bank $C0 is refused
// while mirror bank $80 is served.
TEST_F(BridgeBus, WordAccessesOutsideTheRegisterSpaceAreLeftToByteAccesses) {
  struct Case {
    const char *what;
    uint32_t low, high;
    bool handled;
  } cases[] = {
      {"work RAM bank", 0x7E1000, 0x7E1001, false},
      {"bank with bit 6 set", 0xC02118, 0xC02119, false},
      {"across the mirror end", 0x001FFF, 0x002000, false},
      {"bytes not adjacent", 0x002116, 0x002118, false},
      {"last word of the register space", 0x005FFF, 0x006000, false},
      {"a picture-unit register pair", 0x002116, 0x002117, true},
      {"the same in a mirror bank", 0x802116, 0x802117, true},
  };
  // Each case is checked as a read and as a plain write, so the two callbacks must agree on which
  // words they take.
  for (const Case &c : cases) {
    uint16_t value = 0;
    EXPECT_EQ(bridge_bus_read_word(&g_cpu, c.low, c.high, &value), c.handled) << c.what;
    EXPECT_EQ(bridge_bus_write_word(&g_cpu, c.low, c.high, 0x1234, false), c.handled) << c.what;
  }
  // With the last argument true, the write is a read-modify-write's write-back, which goes high
  // byte first, so even a register pair is left to byte accesses.
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x002116, 0x002117, 0x1234, true))
      << "a read-modify-write's write-back, high byte first";
}

// Charges accrue only between timing_start and timing_stop. Inside that window, interp_bus_cycles
// counts byte accesses and interp_bus_master sums their charges. Four single-byte calls plus the
// two bytes of the word read give 6 accesses, and 8 + 8 + 6 + 12 + 6 + 6 = 46 master cycles.
TEST_F(BridgeBus, ChargesEachAccessByRegionWhileTimingIsActive) {
  read(0x7E0000);
  EXPECT_EQ(bus().interp_bus_cycles, 0u) << "nothing is counted outside an instruction";
  interp_bridge_bus_timing_start();
  read(0x7E0000);          // work RAM: 8
  read(0x008000);          // slow ROM: 8
  write(0x002100, 0x80);   // B bus: 6
  read(0x004016);          // joypad port: 12
  uint16_t value;
  bridge_bus_read_word(&g_cpu, 0x004214, 0x004215, &value);  // 6 + 6
  interp_bridge_bus_timing_stop();
  EXPECT_EQ(bus().interp_bus_cycles, 6u);
  EXPECT_EQ(bus().interp_bus_master, 8u + 8 + 6 + 12 + 6 + 6);
}

// The write epoch moves once per write call wherever it lands, so two byte writes and one word
// write give 3. Reads split: high work RAM and ROM move nothing, low work RAM moves only the
// continuous epoch, an untracked register or an unmapped window moves only the volatile epoch, and
// $4212 moves both.
TEST_F(BridgeBus, EpochsCountWritesVolatileAndTrackedReads) {
  write(0x7E0010, 1);
  write(0x000010, 1);
  bridge_bus_write_word(&g_cpu, 0x002116, 0x002117, 0, false);
  EXPECT_EQ(g_interp_bridge_write_epoch, 3u) << "a word write counts once";

  read(0x7E0010);  // high work RAM: no epoch
  read(0x008000);  // mapped ROM: no epoch
  EXPECT_EQ(interp_bridge_volatile_read_epoch(), 0u);
  EXPECT_EQ(bus().interp_continuous_read_epoch, 0u);
  read(0x000010);  // low work RAM: tracked
  EXPECT_EQ(bus().interp_continuous_read_epoch, 1u);
  read(0x002100);  // register, untracked: volatile
  read(0x006000);  // unmapped window of a low-mapped board: volatile
  EXPECT_EQ(interp_bridge_volatile_read_epoch(), 2u);
  EXPECT_EQ(bus().interp_continuous_read_epoch, 1u);
  read(0x004212);  // tracked register: both
  EXPECT_EQ(interp_bridge_volatile_read_epoch(), 3u);
  EXPECT_EQ(bus().interp_continuous_read_epoch, 2u);
}

// The dynamic epoch counts tracked reads whose value differs from what the cache last held for
// that slot: the first 5 counts, 5 again does not, and 6 counts.
TEST_F(BridgeBus, DynamicProgressCountsChangedValuesOnly) {
  g_ram[0x0040] = 5;
  read(0x000040);
  const uint64_t first = bus().interp_dynamic_progress_epoch;
  EXPECT_EQ(first, 1u) << "a first sighting is progress";
  read(0x000040);
  EXPECT_EQ(bus().interp_dynamic_progress_epoch, first) << "the same value again is not";
  g_ram[0x0040] = 6;
  read(0x000040);
  EXPECT_EQ(bus().interp_dynamic_progress_epoch, first + 1);

  // $4212's beam bits flip as the beam moves.
  read(0x004212);
  const uint64_t before = bus().interp_dynamic_progress_epoch;
  // Adding 230 × 1364 = 313,720 master cycles and syncing the console moves the beam, so the
  // second $4212 read returns different bits.
  g_cpu.master_clock += 230u * 1364u;
  snes_sync_master_clock(snes, g_cpu.master_clock);
  read(0x004212);
  EXPECT_EQ(bus().interp_dynamic_progress_epoch, before + 1);

  // $00:0040 and $00:0000 share slot 0: alternating between them is progress.
  read(0x000000);
  // The read of $00:0000 has just taken slot 0. Each later read evicts the other address's value,
  // so both count and the epoch rises by 2.
  const uint64_t alternating = bus().interp_dynamic_progress_epoch;
  read(0x000040);
  read(0x000000);
  EXPECT_EQ(bus().interp_dynamic_progress_epoch, alternating + 2);
}

// A sound-port access first flushes the bridge's pending master time into the sound unit, then
// makes the port access, and after a write syncs again. Every lock taken is released, leaving
// depth 0.
TEST_F(BridgeBus, SoundPortsFlushPendingTimeBeforeAndSyncAfter) {
  g_interp_bridge_bus.apu_pending_master = 357368;
  read(0x002140);
  EXPECT_EQ(bus().apu_pending_master, 0u) << "flushed before the port was read";
  EXPECT_LT(snes->apuCatchupDebt, 1.0) << "the debt of a frame (17,088 steps) was paid down";
  EXPECT_GT(snes->apu->stepCount, 0u);
  const int locks_after_read = host_double().apu_lock_calls;
  EXPECT_GE(locks_after_read, 2) << "the flush and the port read";

  g_interp_bridge_bus.apu_pending_master = 100;
  write(0x002141, 0x5A);
  EXPECT_EQ(bus().apu_pending_master, 0u);
  EXPECT_GE(host_double().apu_lock_calls, locks_after_read + 3) << "flush, port write, sync after";
  EXPECT_EQ(host_double().apu_lock_depth, 0);
}

// The variable is set before the reset and removed only after the flush, so these calls run with
// it in force. The pending time is discarded and no sound-unit lock is taken.
TEST_F(BridgeBus, NoApuDropsPendingTimeInsteadOfFlushing) {
  setenv("TARVIX_INTERP_NOAPU", "1", 1);
  interp_bridge_bus_reset();
  g_interp_bridge_bus.apu_pending_master = 5000;
  bridge_apu_flush(&g_cpu);
  unsetenv("TARVIX_INTERP_NOAPU");
  EXPECT_EQ(bus().apu_pending_master, 0u);
  EXPECT_EQ(host_double().apu_lock_calls, 0) << "the sound unit was never touched";
}

// Kept at namespace scope because the observer is a captureless lambda, which cannot hold a
// reference to a local vector.
std::vector<std::pair<uint16_t, uint8_t>> s_port_writes;

// A word write to $2140/$2141 reaches the observer as the high byte to $2141 first, then the low
// byte to $2140, and it still counts as one write in the epoch.
TEST_F(BridgeBus, WordWriteToThePortsDeliversPortOneFirst) {
  s_port_writes.clear();
  ASSERT_EQ(RtlAddApuPortObserver([](uint16_t addr, uint8_t value) {
              s_port_writes.emplace_back(addr, value);
              return 0;
            }),
            1);
  EXPECT_TRUE(bridge_bus_write_word(&g_cpu, 0x002140, 0x002141, 0xBBAA, false));
  const std::vector<std::pair<uint16_t, uint8_t>> expect{{0x2141, 0xBB}, {0x2140, 0xAA}};
  EXPECT_EQ(s_port_writes, expect);
  EXPECT_EQ(g_interp_bridge_write_epoch, 1u);
}

TEST_F(BridgeBus, RegisterCopyPacksTheStatusByte) {
  Interp816 in{};
  in.a = 0x1234;
  in.x = 0x56;
  in.y = 0x78;
  in.sp = 0x01F0;
  in.dp = 0x0300;
  in.db = 0x7E;
  in.k = 0xC0;
  in.n = 1;
  in.v = 0;
  in.mf = 1;
  in.xf = 1;
  in.d = 0;
  in.i = 1;
  in.z = 0;
  in.c = 1;
  sync_interp_to_cpu(&in, &g_cpu);
  EXPECT_EQ(g_cpu.P, 0xB5);
  EXPECT_EQ(g_cpu.A, 0x1234);
  EXPECT_EQ(g_cpu.S, 0x01F0);
  EXPECT_EQ(g_cpu.D, 0x0300);
  EXPECT_EQ(g_cpu.DB, 0x7E);
  EXPECT_EQ(g_cpu.PB, 0xC0);
  EXPECT_EQ(g_cpu.e, 0);
}

}  // namespace

namespace {

// In this low-mapped image, $00:8123 is ROM offset $0123. After a new image is loaded the same
// address must read the new byte, so no stale ROM copy is kept, and the cartridge's bus address
// still records the access.
TEST_F(BridgeBus, RomReadsFollowANewlyLoadedImage) {
  const uint8_t first = read(0x008123);
  EXPECT_EQ(first, snes->cart->rom[0x0123]);
  EXPECT_EQ(g_cpu.open_bus, first);
  std::vector<uint8_t> other(0x8000, 0x00);
  other[0x0123] = static_cast<uint8_t>(first ^ 0xFF);
  load_cart(kCartLorom, other, 0);
  EXPECT_EQ(read(0x008123), static_cast<uint8_t>(first ^ 0xFF));
  EXPECT_EQ(snes->cart->cpuBusAddress, 0x008123u) << "the cartridge still sees the access";
}

// What one access leaves behind on the bus, the console and the host.
struct BusTrace {
  uint8_t value, open_bus;
  uint32_t cart_address;
  uint32_t cycles;
  uint64_t master, write_epoch, volatile_epoch, read_epoch, dynamic_epoch;
  size_t wram_writes;
  // g_ram[0x10] catches the writes to $00:0010 and $7E:0010, and g_ram[0x1FFFF] is the last byte
  // of work RAM, the one read at $7F:FFFF.
  uint8_t ram_10, ram_7f;
  // Defaulted equality compares every field, so a difference in any one of them fails that access.
  bool operator==(const BusTrace &) const = default;
};

// The interpreter's step reaches the bridge through the bus compiled into it;
// every access must leave exactly what the same access through the
// callbacks leaves: value, open bus, the cartridge's bus address, the charge,
// the four epochs and the work-RAM write record.
TEST_F(BridgeBus, TheCompiledInBusLeavesWhatTheCallbacksLeave) {
  // memsel is stored into g_memsel before its access, so the ROM read at $80:8002 is charged with
  // it at 1 and every other access with it at 0.
  struct Access {
    bool write;
    uint32_t address;
    uint8_t memsel;
  };
  const Access accesses[] = {
      {true, 0x000010, 0},  {false, 0x000010, 0}, {false, 0x800010, 0}, {true, 0x7E0010, 0},
      {false, 0x7E0010, 0}, {true, 0x7F0010, 0},  {false, 0x7FFFFF, 0}, {false, 0x008000, 0},
      {false, 0x008001, 0}, {false, 0x808002, 1}, {false, 0x808003, 0}, {false, 0x009000, 0},
      {false, 0x006000, 0}, {true, 0x002100, 0},  {false, 0x004016, 0}, {false, 0x002140, 0},
      {true, 0x001FFF, 0},  {true, 0x402000, 0},  {false, 0x7E2000, 0},
  };
  // The callback path goes through these two function pointers; the compiled-in path is given the
  // same interpreter and context.
  Interp816 in{};
  in.ctx = &g_cpu;
  in.read = bridge_bus_read;
  in.write = bridge_bus_write;
  // run_begin and run_end bracket the sequence. Each access gets its own timing window, and its
  // snapshot is taken after the window closes.
  const auto run = [&](bool compiled_in) {
    std::vector<BusTrace> trace;
    interp_bridge_bus_run_begin();
    for (const Access &a : accesses) {
      g_memsel = a.memsel;
      interp_bridge_bus_timing_start();
      // Writes store 0x5A; reads replace it with the byte returned.
      uint8_t value = 0x5A;
      if (a.write && compiled_in) InterpBridgeBus::write8(&in, a.address, value);
      if (a.write && !compiled_in) Interp816CallbackBus::write8(&in, a.address, value);
      if (!a.write) value = compiled_in ? InterpBridgeBus::read8(&in, a.address) : Interp816CallbackBus::read8(&in, a.address);
      interp_bridge_bus_timing_stop();
      trace.push_back({value, g_cpu.open_bus, snes->cart->cpuBusAddress, bus().interp_bus_cycles,
                       bus().interp_bus_master, g_interp_bridge_write_epoch, interp_bridge_volatile_read_epoch(),
                       bus().interp_continuous_read_epoch, bus().interp_dynamic_progress_epoch,
                       host_double().wram_writes.size(), g_ram[0x10], g_ram[0x1FFFF]});
    }
    interp_bridge_bus_run_end();
    return trace;
  };
  const std::vector<BusTrace> through_callbacks = run(false);
  // A fresh fixture between the runs makes both sequences start from the same bridge, console and
  // host state. Otherwise the epochs and the write record of the second run would be offset by the
  // first.
  TearDown();
  SetUp();
  const std::vector<BusTrace> compiled_in = run(true);
  ASSERT_EQ(compiled_in.size(), through_callbacks.size());
  for (size_t i = 0; i < compiled_in.size(); ++i)
    EXPECT_TRUE(compiled_in[i] == through_callbacks[i]) << "access " << i << " at $" << std::hex << accesses[i].address;
}

}  // namespace
