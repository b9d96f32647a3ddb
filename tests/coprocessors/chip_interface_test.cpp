// The cartridge's use of the five chips' operation sets, checked against the
// recording double that this program links in place of the real models: what
// each main-CPU access reaches, when chips are synced and in which order,
// creation, reset, save and free orders, interrupts and chip time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/cx4.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/sa1.h"
#include "coprocessors/sdd1.h"
#include "coprocessors/superfx.h"
#include "console/snes_fixture.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/frame_fixture.h"
#include "runtime/interp_bridge_run.h"
#include "base/saveload_stream.h"
#include "support/coprocessor_double.h"

namespace {

using Calls = std::vector<std::string>;

// The register decoder syncs with the CPU's clock, the cartridge with the
// block-start clock it was pointed at: distinct values tell them apart.
constexpr uint64_t kCpuClock = 999, kBlockClock = 777;

// Resets the recording double after setup and after teardown, so calls recorded while one test
// builds or tears down its console never reach the next test's expectations.
class ChipRoutingTest : public SnesFixture {
 protected:
  void SetUp() override {
    SnesFixture::SetUp();
    chip_double_reset();
  }
  void TearDown() override {
    SnesFixture::TearDown();
    chip_double_reset();
  }

  // Each board loads from the same 1 MiB patterned image. The cartridge's clock source is pointed
  // at block_master_clock, so a recorded 777 means the cartridge synced the chip and 999 means the
  // register decoder did.
  void load(uint8_t type) {
    load_cart(type, patterned_image(0x100000), 0x2000);
    cart_set_master_clock_source(snes->cart, &g_cpu.block_master_clock);
    g_cpu.master_clock = kCpuClock;
    g_cpu.block_master_clock = kBlockClock;
    // Drops the calls made during creation and reset, so only the access under test is recorded.
    g_chip_double.calls.clear();
  }
};

struct Access {
  const char *name;
  uint8_t type;
  bool write;
  uint32_t address;
  // The exact sequence of strings the double must record, in order; an empty list means no chip
  // function may be called.
  Calls expected;
};

// The SA-1 register write shows both paths in one access: a bus-address handover and sync at 999
// from the decoder, then the same pair at 777 from the cartridge, before the write itself.
const Access kAccesses[] = {
    // SuperFX: the decoder syncs its register window; the cartridge never does.
    {"superfx io read", kCartSuperFx, false, 0x003030, {"superfx_sync 999", "superfx_cpu_read_io 3030"}},
    {"superfx io write", kCartSuperFx, true, 0x803031, {"superfx_sync 999", "superfx_cpu_write_io 3031 5A"}},
    {"superfx ram window", kCartSuperFx, false, 0x006010, {"superfx_cpu_read_ram 00010 00"}},
    {"superfx ram window write", kCartSuperFx, true, 0x3F7FFF, {"superfx_cpu_write_ram 01FFF 5A"}},
    {"superfx low rom", kCartSuperFx, false, 0x018123, {"superfx_cpu_read_rom 008123 00"}},
    {"superfx bank 70", kCartSuperFx, false, 0x701234, {"superfx_cpu_read_ram 01234 00"}},
    {"superfx bank 71 write", kCartSuperFx, true, 0x710005, {"superfx_cpu_write_ram 10005 5A"}},
    {"superfx bank F1 write", kCartSuperFx, true, 0xF10005, {"superfx_cpu_write_ram 10005 5A"}},
    {"superfx high rom", kCartSuperFx, false, 0x456789, {"superfx_cpu_read_rom 056789 00"}},
    {"superfx high rom write dropped", kCartSuperFx, true, 0x456789, {}},
    // Cx4: synced with the clock source before every cartridge access.
    {"cx4 window", kCartCx4, false, 0x006000, {"cx4_sync 777", "cx4_read 6000"}},
    {"cx4 window write", kCartCx4, true, 0x807F51, {"cx4_sync 777", "cx4_write 7F51 5A"}},
    {"cx4 vector while idle", kCartCx4, false, 0x00FFEA, {"cx4_sync 777", "cx4_owns_bus"}},
    {"cx4 rom elsewhere", kCartCx4, false, 0x018000, {}},
    // DSP-1: the port from address bit 12, only where bank bits 5 and 6 are clear.
    {"dsp1 data port", kCartDsp1, false, 0x006000, {"dsp1_sync 777", "dsp1_read 0"}},
    {"dsp1 status port", kCartDsp1, false, 0x9F7000, {"dsp1_sync 777", "dsp1_read 1"}},
    {"dsp1 data write", kCartDsp1, true, 0x1F6FFF, {"dsp1_sync 777", "dsp1_write 0 5A"}},
    {"dsp1 ram bank", kCartDsp1, false, 0x206000, {}},
    {"dsp1 hirom status", kCartDsp1Hirom, false, 0x807000, {"dsp1_sync 777", "dsp1_read 1"}},
    // SA-1: every cartridge access, its bus address handed over before the sync.
    {"sa1 register window", kCartSa1, false, 0x002300,
     {"sa1_set_cpu_bus_address 002300", "sa1_sync 999", "sa1_cpu_read 00 2300 00"}},
    {"sa1 iram window", kCartSa1, false, 0x803000,
     {"sa1_set_cpu_bus_address 803000", "sa1_sync 999", "sa1_cpu_read 00 3000 00"}},
    {"sa1 register write", kCartSa1, true, 0x002200,
     {"sa1_set_cpu_bus_address 002200", "sa1_sync 999", "sa1_set_cpu_bus_address 002200", "sa1_sync 777",
      "sa1_cpu_write 00 2200 5A"}},
    {"sa1 cartridge read", kCartSa1, false, 0xC01234,
     {"sa1_set_cpu_bus_address C01234", "sa1_sync 777", "sa1_cpu_read C0 1234 FF"}},
    {"sa1 cartridge write", kCartSa1, true, 0x400000,
     {"sa1_set_cpu_bus_address 400000", "sa1_sync 777", "sa1_cpu_write 40 0000 5A"}},
    // S-DD1: registers (synced by the decoder and the cartridge), the stream
    // before the bank map, the bank map and the LoROM fold through pointers.
    {"sdd1 register", kCartSdd1, false, 0x004805, {"sdd1_sync 999", "sdd1_sync 777", "sdd1_read 4805"}},
    {"sdd1 register write", kCartSdd1, true, 0x804801, {"sdd1_sync 999", "sdd1_sync 777", "sdd1_write 4801 5A"}},
    {"sdd1 stream then bank map", kCartSdd1, false, 0xC18000,
     {"sdd1_sync 777", "sdd1_cpu_read C18000", "sdd1_mmc_read C18000"}},
    {"sdd1 bank map below 8000", kCartSdd1, false, 0xC11000, {"sdd1_mmc_offset C11000"}},
    {"sdd1 lorom fold", kCartSdd1, false, 0x208000, {"sdd1_lorom_window_offset 20 8000"}},
    {"sdd1 channel mirror", kCartSdd1, true, 0x004302, {"sdd1_dma_channel_write 4302 5A"}},
    // Plain boards call no chip function.
    {"lorom rom", kCartLorom, false, 0x808000, {}},
    {"lorom ram", kCartLorom, true, 0x700000, {}},
    {"lorom window", kCartLorom, false, 0x006000, {}},
    {"hirom rom", kCartHirom, false, 0xC01234, {}},
    {"hirom ram", kCartHirom, true, 0x206000, {}},
    {"hirom registers", kCartHirom, false, 0x004800, {}},
};

TEST_F(ChipRoutingTest, EachMainCpuAccessReachesItsChipFunctions) {
  for (const Access &a : kAccesses) {
    SCOPED_TRACE(a.name);
    load(a.type);
    const uint8_t bank = a.address >> 16;
    const uint16_t offset = a.address & 0xFFFF;
    if (a.write) {
      // Writes always store $5A, which is the 5A in the expected write strings.
      cpu_write8(&g_cpu, bank, offset, 0x5A);
    } else {
      // Pins open bus to a known value before each read.
      g_cpu.open_bus = 0;
      cpu_read8(&g_cpu, bank, offset);
    }
    EXPECT_EQ(g_chip_double.calls, a.expected);
    // Loading an unknown type with no image removes the chip before the next entry loads its own
    // board.
    cart_load(snes->cart, kCartUnknown, nullptr, 0, 0);
  }
}

TEST_F(ChipRoutingTest, ChipAnswersReachTheCpu) {
  load(kCartSuperFx);
  // $C5 is the double's answer to a SuperFX register read, which the CPU must receive unchanged.
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x3030), 0xC5);
  load(kCartCx4);
  // While the Cx4 holds the bus, a read of $FFEA returns the chip's vector override instead of
  // ROM.
  g_chip_double.cx4_owns_bus = true;
  g_chip_double.read_value = 0x77;
  EXPECT_EQ(cpu_read8(&g_cpu, 0x80, 0xFFEA), 0x77) << "the vector the Cx4 supplies while it holds the bus";
  EXPECT_EQ(g_chip_double.calls.back(), "cx4_read_vector_override FFEA");
  load(kCartSdd1);
  // When the S-DD1 stream answers, the bank map is never asked; compare the C18000 entry, which
  // records an mmc read after the stream read.
  g_chip_double.sdd1_stream_answers = true;
  g_chip_double.read_value = 0x42;
  EXPECT_EQ(cpu_read8(&g_cpu, 0xFF, 0xFFFF), 0x42);
  EXPECT_EQ(g_chip_double.calls, (Calls{"sdd1_sync 777", "sdd1_cpu_read FFFFFF"}));
}

// RomPtr gives the chip a chance to supply a direct pointer before it falls back to the cartridge
// mapping.
TEST_F(ChipRoutingTest, DirectPointersAskTheChipFirst) {
  load(kCartCx4);
  uint8_t cx4_ram = 0x31;
  g_chip_double.cx4_ram = &cx4_ram;
  EXPECT_EQ(RomPtr(0x806123), &cx4_ram);
  EXPECT_EQ(g_chip_double.calls, Calls{"cx4_ram_ptr 6123"});
  g_chip_double.cx4_ram = nullptr;
  g_chip_double.calls.clear();
  EXPECT_EQ(RomPtr(0x007000), g_rom) << "falls back to the cartridge, which maps no ROM there";
  EXPECT_EQ(g_chip_double.calls, Calls{"cx4_ram_ptr 7000"});

  load(kCartSa1);
  uint8_t sa1_byte = 0x44;
  g_chip_double.sa1_memory = &sa1_byte;
  EXPECT_EQ(RomPtr(0xC01234), &sa1_byte);
  EXPECT_EQ(g_chip_double.calls, Calls{"sa1_cpu_memory_ptr C0 1234"});

  load(kCartSdd1);
  g_chip_double.sdd1_offset = 0x12345;
  // An S-DD1 offset is used as an index into the cartridge ROM.
  EXPECT_EQ(RomPtr(0xD01000), &snes->cart->rom[0x12345]);
  EXPECT_EQ(g_chip_double.calls, Calls{"sdd1_mmc_offset D01000"});
}

// One cartridge holding every chip at once shows the orders among them.
class ChipOrderTest : public ::testing::Test {
 protected:
  // A bare cartridge with all five chips attached at once, so the orders among them can be seen.
  Cart *cart = nullptr;
  uint64_t clock = 4242;

  void SetUp() override {
    chip_double_reset();
    cart = cart_init(nullptr);
    cart->superfx = superfx_create(nullptr, 0, nullptr, 0);
    cart->cx4 = cx4_create(nullptr, 0, nullptr, 0);
    cart->dsp1 = dsp1_create();
    cart->sa1 = sa1_create(nullptr, 0, nullptr, 0);
    cart->sdd1 = sdd1_create(nullptr, 0, nullptr, 0);
    cart_set_master_clock_source(cart, &clock);
    // The noted bus address 12:3456 reappears as 123456 in the SA-1's handover before its sync.
    cart_note_cpu_bus(cart, 0x12, 0x3456);
    g_chip_double.calls.clear();
  }
  void TearDown() override {
    cart_free(cart);
    chip_double_reset();
  }
};

// Sync order: SuperFX, Cx4, DSP-1, S-DD1, and SA-1 last, after its bus address. Reset gives each
// chip except the S-DD1 the clock source's time. After a state load, the SuperFX time is clamped,
// the SA-1 gets its own hook, and the S-DD1 gets nothing.
TEST_F(ChipOrderTest, SyncResetAndFreeOrders) {
  cart_sync_coprocessors(cart, 100);
  EXPECT_EQ(g_chip_double.calls, (Calls{"superfx_sync 100", "cx4_sync 100", "dsp1_sync 100", "sdd1_sync 100",
                                        "sa1_set_cpu_bus_address 123456", "sa1_sync 100"}));
  g_chip_double.calls.clear();
  cart_reset(cart);
  EXPECT_EQ(g_chip_double.calls,
            (Calls{"superfx_reset", "superfx_set_time 4242", "cx4_reset", "cx4_set_time 4242", "dsp1_reset",
                   "dsp1_set_time 4242", "sa1_reset", "sa1_set_time 4242", "sdd1_reset"}));
  g_chip_double.calls.clear();
  cart_after_state_load(cart, 5151);
  EXPECT_EQ(g_chip_double.calls, (Calls{"superfx_clamp_time 5151", "cx4_set_time 5151", "dsp1_set_time 5151",
                                        "sa1_after_state_load 5151"}));
  g_chip_double.calls.clear();
  cart_free(cart);
  cart = nullptr;
  EXPECT_EQ(g_chip_double.calls, (Calls{"superfx_destroy", "cx4_destroy", "dsp1_destroy", "sa1_destroy", "sdd1_destroy"}));
}

// The SuperFX line is a field read directly, so once it is raised the function-based polls are
// never made. Otherwise the Cx4 is asked first and the SA-1 is asked only if the Cx4 line is low.
TEST_F(ChipOrderTest, InterruptLinesArePolledSuperFxCx4ThenSa1) {
  EXPECT_FALSE(cart_coprocessor_irq_pending(cart));
  EXPECT_EQ(g_chip_double.calls, (Calls{"cx4_irq_pending", "sa1_cpu_irq_pending"}));
  g_chip_double.calls.clear();
  cart->superfx->irqLine = 1;
  EXPECT_TRUE(cart_coprocessor_irq_pending(cart));
  EXPECT_TRUE(g_chip_double.calls.empty()) << "the SuperFX byte is read first, directly";
  cart->superfx->irqLine = 0;
  g_chip_double.cx4_irq = 1;
  EXPECT_TRUE(cart_coprocessor_irq_pending(cart));
  EXPECT_EQ(g_chip_double.calls, Calls{"cx4_irq_pending"});
}

// The chips' saveload functions each write one byte of $11. Version 10 gives 4 RAM bytes + 4 chip
// bytes + 4 address bytes + 1 SA-1 byte = 13. Version 8 omits the SuperFX byte, giving 12.
TEST_F(ChipOrderTest, SaveOrderAndTheSuperFxBlockOnlyAboveVersion8) {
  cart->ram = static_cast<uint8_t *>(std::calloc(4, 1));
  cart->ramSize = 4;
  cart->cpuBusAddress = 0xABCDEF;
  std::vector<uint8_t> buffer(64);
  for (uint32_t version : {8u, 10u}) {
    SCOPED_TRACE(version);
    snes_saveload_set_version(version);
    g_chip_double.calls.clear();
    g_chip_double.block_fill = 0x11;
    MemorySaveLoadStream out = memory_saveload_stream(buffer.data(), buffer.size(), 0, true);
    cart_saveload(cart, &out.base);
    Calls expected{"cx4_saveload", "dsp1_saveload", "sdd1_saveload", "sa1_saveload"};
    if (version > 8) expected.insert(expected.begin(), "superfx_saveload");
    EXPECT_EQ(g_chip_double.calls, expected);
    // Battery RAM, the chips' one-byte blocks, then the bus address before the SA-1's block.
    const size_t chips_before_sa1 = version > 8 ? 4 : 3;
    ASSERT_EQ(out.position, 4 + chips_before_sa1 + 4 + 1);
    // The bus address is written low byte first, and its fourth byte is zero because the address
    // fits in 24 bits.
    EXPECT_EQ(buffer[4 + chips_before_sa1], 0xEF);
    EXPECT_EQ(buffer[4 + chips_before_sa1 + 3], 0x00);
  }
  // Puts the global save version back to 0 so later tests are not affected.
  snes_saveload_set_version(0);
}

// A version-8 state has no SuperFX block: loading it leaves the chip alone.
TEST_F(ChipRoutingTest, Version8StateLeavesTheSuperFxAsItWas) {
  load(kCartSuperFx);
  std::vector<uint8_t> buffer(0x4000);
  snes_saveload_set_version(8);
  MemorySaveLoadStream out = memory_saveload_stream(buffer.data(), buffer.size(), 0, true);
  cart_saveload(snes->cart, &out.base);
  g_chip_double.calls.clear();
  MemorySaveLoadStream in = memory_saveload_stream(buffer.data(), out.position, 0, false);
  cart_saveload(snes->cart, &in.base);
  snes_saveload_set_version(0);
  EXPECT_TRUE(g_chip_double.calls.empty());
  EXPECT_EQ(in.position, out.position);
}

// Loading a new board destroys the old chip before creating the new one. A failed creation leaves
// the pointer null, and syncing, resetting and reading that board then call nothing.
TEST_F(ChipRoutingTest, CreationDestroysTheOldChipFirstAndFailureLeavesNoChip) {
  load(kCartSa1);
  cart_load(snes->cart, kCartCx4, patterned_image(0x8000).data(), 0x8000, 0);
  EXPECT_EQ(g_chip_double.calls, (Calls{"sa1_destroy", "cx4_create 32768 0", "cx4_load_firmware null"}));
  g_chip_double.calls.clear();
  cart_load(snes->cart, kCartDsp1Hirom, patterned_image(0x8000).data(), 0x8000, 0);
  EXPECT_EQ(g_chip_double.calls, (Calls{"cx4_destroy", "dsp1_create", "dsp1_load_firmware null"}));
  g_chip_double.calls.clear();
  g_chip_double.create_fails = true;
  cart_load(snes->cart, kCartSdd1, patterned_image(0x8000).data(), 0x8000, 0);
  EXPECT_EQ(snes->cart->sdd1, nullptr);
  g_chip_double.calls.clear();
  cart_sync_coprocessors(snes->cart, 5);
  cart_reset(snes->cart);
  // With no S-DD1 present, this read returns 0 without calling the double.
  EXPECT_EQ(cart_read(snes->cart, 0xC0, 0x8000), 0);
  EXPECT_TRUE(g_chip_double.calls.empty()) << "a failed creation leaves nothing to call";
}

// The runtime's own paths: frames, interrupts, state save and load.
class ChipRuntimeTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    chip_double_reset();
    // Turns the double's ROM serving on for every runtime test; the interrupt test turns it on
    // again after each reset.
    g_chip_double.serve_rom = true;
  }
  void TearDown() override {
    FrameFixture::TearDown();
    chip_double_reset();
  }

  // The fixture's image with its header asking for a chip board.
  static std::vector<uint8_t> board_image(uint8_t type, std::initializer_list<uint8_t> code,
                                          std::initializer_list<uint8_t> irq = {0x40}) {
    // The default interrupt handler is a single RTI.
    std::vector<uint8_t> rom = image(code, {0x40}, irq);
    switch (type) {
      // The header byte at $7FD6 selects the chip board that the runtime builds for this image.
      case kCartSuperFx: rom[0x7FD6] = 0x13; break;
      case kCartSa1: rom[0x7FD6] = 0x33; break;
      case kCartCx4:
        rom[0x7FD6] = 0xF3;
        rom[0x7FD4] = 0;  // a short title: the chip sub-type byte is read
        rom[0x7FBF] = 0x10;
        break;
      case kCartDsp1: rom[0x7FD6] = 0x03; break;
      default: break;
    }
    return rom;
  }

  // Collects the numeric argument of every recorded call whose name matches exactly. rfind from
  // position 0 works as a starts-with test.
  static std::vector<uint64_t> times_of(const char *call) {
    std::vector<uint64_t> times;
    const std::string prefix = std::string(call) + " ";
    for (const std::string &line : g_chip_double.calls)
      if (line.rfind(prefix, 0) == 0) times.push_back(std::stoull(line.substr(prefix.size())));
    return times;
  }
};

TEST_F(ChipRuntimeTest, InterpreterAndFrameDriverSyncTheChipToTheCpuClock) {
  // CLC XCE, then INC $0200 / BRA forever.
  start(&kBeamDriverTitle, board_image(kCartDsp1, {0x18, 0xFB, 0xEE, 0x00, 0x02, 0x80, 0xFB}));
  ASSERT_EQ(g_snes->cart->type, kCartDsp1);
  g_chip_double.calls.clear();
  const uint64_t steps_before = g_interp_bridge_steps;
  RtlRunFrame(0);
  const std::vector<uint64_t> syncs = times_of("dsp1_sync");
  ASSERT_FALSE(syncs.empty());
  // There must be at least one sync per interpreted step. The syncs never go backwards in time,
  // and the last one lands on the CPU's final clock.
  EXPECT_GE(syncs.size(), g_interp_bridge_steps - steps_before) << "a sync after every interpreted step";
  for (size_t i = 1; i < syncs.size(); ++i) ASSERT_LE(syncs[i - 1], syncs[i]);
  EXPECT_EQ(syncs.back(), g_cpu.master_clock);
}

TEST_F(ChipRuntimeTest, ChipInterruptRunsTheVectorOnlyWithIClear) {
  struct Board {
    uint8_t type;
    // A pointer to a member of the double, so one loop can raise each chip's interrupt line in
    // turn.
    uint8_t ChipDouble::*line;
  };
  for (const Board board : {Board{kCartSuperFx, &ChipDouble::superfx_irq}, Board{kCartCx4, &ChipDouble::cx4_irq},
                            Board{kCartSa1, &ChipDouble::sa1_irq}}) {
    for (const uint8_t i_flag_op : {uint8_t{0x58}, uint8_t{0x78}}) {  // CLI, SEI
      SCOPED_TRACE(testing::Message() << "type " << int(board.type) << (i_flag_op == 0x58 ? " I clear" : " I set"));
      reset_all();
      chip_double_reset();
      g_chip_double.serve_rom = true;
      // The chip's line is raised before the program starts, so it is pending from the first
      // instruction.
      g_chip_double.*board.line = 1;
      // CLC XCE, CLI or SEI, then WAI / INC $0200 / BRA to the WAI; the
      // handler sets $0300.
      start(&kBeamDriverTitle, board_image(board.type, {0x18, 0xFB, i_flag_op, 0xCB, 0xEE, 0x00, 0x02, 0x80, 0xFA},
                                           {0xA9, 0x01, 0x8D, 0x00, 0x03, 0x40}));
      ASSERT_EQ(g_snes->cart->type, board.type);
      RtlRunFrame(0);
      // The console's own interrupt flag stays clear, so any handler run comes from the chip's
      // line.
      EXPECT_EQ(g_snes->irqFlag, 0) << "the console raised nothing";
      // The handler stores 1 at $0300, and it runs only when CLI cleared I.
      EXPECT_EQ(g_ram[0x300], i_flag_op == 0x58 ? 1 : 0);
      if (i_flag_op == 0x78) {
        EXPECT_GT(g_ram[0x200], 1) << "the WAI ended and the guest ran on";
      }
    }
  }
}

TEST_F(ChipRuntimeTest, SaveSyncsTheChipAndLoadSetsTheTimeOfChipsWithoutIt) {
  start(&kBeamDriverTitle, board_image(kCartCx4, {0x18, 0xFB, 0xEE, 0x00, 0x02, 0x80, 0xFB}));
  ASSERT_EQ(g_snes->cart->type, kCartCx4);
  // The reset gives the Cx4 the block-start clock as its time.
  EXPECT_EQ(times_of("cx4_set_time"), std::vector<uint64_t>{g_cpu.block_master_clock}) << "set at the reset";
  RtlRunFrame(0);
  g_cpu.master_clock += 5;  // time the chip has not been synced to yet
  const uint64_t saved_clock = g_cpu.master_clock;
  g_chip_double.calls.clear();
  // A null buffer asks only for the snapshot size.
  std::vector<uint8_t> state(RtlSaveSnapshotToMemory(nullptr, 0));
  g_chip_double.calls.clear();
  ASSERT_EQ(RtlSaveSnapshotToMemory(state.data(), state.size()), state.size());
  ASSERT_GE(g_chip_double.calls.size(), 2u);
  // Saving first syncs the Cx4 to the CPU clock, including the 5 unsynced cycles, and only then
  // writes the chip's block.
  EXPECT_EQ(g_chip_double.calls[0], "cx4_sync " + std::to_string(saved_clock));
  EXPECT_EQ(g_chip_double.calls[1], "cx4_saveload");

  RtlRunFrame(0);
  g_chip_double.calls.clear();
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size()));
  EXPECT_EQ(g_cpu.master_clock, saved_clock);
  // Loading restores the CPU clock and sets the Cx4's time to the saved clock exactly once.
  EXPECT_EQ(times_of("cx4_set_time"), std::vector<uint64_t>{saved_clock});
}

}  // namespace
