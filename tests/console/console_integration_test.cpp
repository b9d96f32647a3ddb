// The console core end to end: the 65816 interpreter runs an assembled test
// cartridge over the console bus, with its time charged to the beam and the
// console's interrupt lines fed back to it, as the runtime's scheduler does.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/apu.h"
#include "console/cart.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/apu_bridge.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/interp816.h"
#include "tests/console/snes_fixture.h"

namespace {

// Master clocks of the bus accesses of the step in progress.
struct BusCharge {
  Snes *snes;
  uint32_t accesses;
  uint64_t master;
};

uint8_t bus_read(void *ctx, uint32_t address) {
  auto *bus = static_cast<BusCharge *>(ctx);
  bus->accesses++;
  bus->master += cpu_region_speed(address);
  return snes_read(bus->snes, address);
}

void bus_write(void *ctx, uint32_t address, uint8_t value) {
  auto *bus = static_cast<BusCharge *>(ctx);
  bus->accesses++;
  bus->master += cpu_region_speed(address);
  snes_write(bus->snes, address, value);
}

struct InterpDeleter {
  void operator()(Interp816 *cpu) const { interp816_free(cpu); }
};

class ConsoleIntegrationTest : public SnesFixture {
 protected:
  BusCharge bus_{};
  std::unique_ptr<Interp816, InterpDeleter> cpu_;
  bool in_vblank_ = false;

  void SetUp() override {
    SnesFixture::SetUp();
    // As under the runtime: DMA time is charged to the guest clock, and the
    // beam moves only with that clock, not with status reads.
    snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
    g_interp_apu_driving = 1;
    bus_.snes = snes;
  }

  void TearDown() override {
    cpu_.reset();
    g_interp_apu_driving = 0;
    g_apu_frame_time_valid = 0;
    g_apu_extended_frame_timing = 0;
    g_apu_frame_clock = {};
    SnesFixture::TearDown();
  }

  // The sound unit follows the guest clock continuously from time 0, as the
  // frame runner's timeline makes it do frame by frame.
  static void start_sound_timeline() {
    g_apu_frame_time_valid = 1;
    g_apu_extended_frame_timing = 1;
    g_apu_frame_clock = {};
  }

  void load_test_cart(const char *name) {
    std::vector<uint8_t> image;
    SnesFixture::load_test_cart(name, &image);
    header_ = cart_readHeader(image.data(), static_cast<uint32_t>(image.size()), 0x7FC0);
  }

  void power_on() {
    cpu_.reset(interp816_init(&bus_, bus_read, bus_write));
    ASSERT_NE(cpu_, nullptr);
    interp816_reset(cpu_.get());
  }

  // One instruction or interrupt entry: internal cycles cost 6 master clocks
  // each, bus cycles what their region costs; then the beam catches up and
  // the console's interrupt lines reach the processor.
  void step() {
    bus_.accesses = 0;
    bus_.master = 0;
    const uint32_t cycles = static_cast<uint32_t>(interp816_runOpcode(cpu_.get()));
    uint64_t charge = bus_.master;
    if (cycles > bus_.accesses) charge += 6ull * (cycles - bus_.accesses);
    g_cpu.master_clock += charge;
    snes_sync_master_clock(snes, g_cpu.master_clock);

    const bool vblank = snes->vPos >= kSnesVblankLine;
    if (vblank && !in_vblank_ && snes->nmiEnabled) cpu_->nmi_wanted = 1;
    in_vblank_ = vblank;
    cpu_->irq_wanted = snes->irqFlag;
  }

  // Steps until the program executes STP; false when it does not within the budget.
  bool run_until_stopped(int max_steps) {
    for (int i = 0; i < max_steps && !cpu_->stopped; ++i) step();
    return cpu_->stopped;
  }

  // Steps until the beam has entered vertical blank `frames` more times.
  void run_frames(int frames) {
    for (int seen = 0; seen < frames;) {
      const bool before = in_vblank_;
      step();
      ASSERT_FALSE(cpu_->stopped) << "stopped at pc=" << std::hex << g_interp816_cur_pc;
      if (in_vblank_ && !before) ++seen;
    }
  }

  uint16_t wram_word(uint32_t offset) const { return static_cast<uint16_t>(g_ram[offset] | g_ram[offset + 1] << 8); }

  CartHeader header_{};
};

// The cartridge's own results (see tests/carts/console_smoke.s).
constexpr uint32_t kProduct = 0x200, kQuotient = 0x202, kRemainder = 0x204, kPad1 = 0x206;
constexpr uint32_t kAutoJoyPolls = 0x208, kNmiCount = 0x20A, kNmiRdnmi = 0x20B, kIrqCount = 0x20C;
constexpr uint32_t kIrqTimeup = 0x20D, kDone = 0x20E;

TEST_F(ConsoleIntegrationTest, SmokeCartridgeFillsVideoMemoriesAndWorkRam) {
  load_test_cart("console_smoke.sfc");
  // Low-mapped slow ROM +10, region +7, checksum pair +8, reset vector from
  // $8000 +28, SEI first +6, base -12.
  EXPECT_EQ(header_.score, 47);
  EXPECT_EQ(snes->cart->type, kCartLorom);

  // Pad 1 holds B, Start, Right and A; the automatic-read registers show it
  // in the console's order: $4219 = B Y Select Start Up Down Left Right,
  // $4218 = A X L R 0 0 0 0.
  snes->padWord[0] = 1 << 0 | 1 << 3 | 1 << 7 | 1 << 8;
  power_on();
  ASSERT_TRUE(run_until_stopped(200000)) << "pc=" << std::hex << g_interp816_cur_pc;
  EXPECT_EQ(g_ram[kDone], 0xA5) << "stopped before the end, pc=" << std::hex << g_interp816_cur_pc;

  const Ppu *ppu = snes->ppu;
  for (uint32_t word = 0; word < 32; ++word) {
    const uint8_t low = static_cast<uint8_t>(2 * word * 37 + 5);
    const uint8_t high = static_cast<uint8_t>((2 * word + 1) * 37 + 5);
    EXPECT_EQ(ppu->vram[0x1000 + word], high << 8 | low) << "VRAM word " << word;
  }
  EXPECT_EQ(ppu->vram[0x0FFF], 0);
  EXPECT_EQ(ppu->vram[0x1020], 0);
  for (uint32_t colour = 0; colour < 16; ++colour)
    EXPECT_EQ(ppu->cgram[0x10 + colour], (colour * 0x0421 + 0x0100) & 0x7FFF) << "colour " << colour;
  EXPECT_EQ(ppu->cgram[0x0F], 0);
  EXPECT_EQ(ppu->cgram[0x20], 0);

  EXPECT_EQ(wram_word(kProduct), 23 * 19);
  EXPECT_EQ(wram_word(kQuotient), 50000 / 7);
  EXPECT_EQ(wram_word(kRemainder), 50000 % 7);
  EXPECT_EQ(wram_word(kPad1), 0x9180);
  EXPECT_GT(wram_word(kAutoJoyPolls), 0) << "the automatic read was never seen busy";
  EXPECT_EQ(g_ram[kIrqCount], 1);
  EXPECT_EQ(g_ram[kIrqTimeup], 0x80);
  EXPECT_EQ(g_ram[kNmiCount], 1);
  EXPECT_EQ(g_ram[kNmiRdnmi], 0x82);
  // The whole run, DMA included, is guest time the beam followed: it ends
  // inside the first vertical blank, the beam standing where the clock says.
  EXPECT_EQ(snes->masterClock, g_cpu.master_clock);
  EXPECT_EQ(snes->masterClock, uint64_t{snes->vPos} * kSnesDotsPerLine + snes->hPos);
  EXPECT_GE(snes->vPos, kSnesVblankLine);
}

// The frame test cartridge's results table (see tests/carts/frame_cart.s).
constexpr uint32_t kResults = 0x300, kResultCount = 11, kResAll = 0x30F;
constexpr uint32_t kFrames = 0x310, kIrqs = 0x312, kIrqSeen = 0x314, kPadRead = 0x316;

TEST_F(ConsoleIntegrationTest, FrameCartridgeUploadsItsSoundProgramAndPassesEveryCheck) {
  load_test_cart("frame_cart.sfc");
  EXPECT_EQ(snes->cart->type, kCartLorom);
  EXPECT_EQ(snes->cart->ramSize, 2048u);
  start_sound_timeline();
  snes->padWord[0] = 0x0A5A;
  power_on();
  run_frames(8);

  for (uint32_t i = 0; i < kResultCount; ++i) EXPECT_EQ(g_ram[kResults + i], 0x01) << "check " << i;
  EXPECT_EQ(g_ram[kResAll], 0xA5);
  const uint16_t frames = wram_word(kFrames);
  EXPECT_GE(frames, 6);
  EXPECT_GE(wram_word(kIrqs), frames - 1);
  EXPECT_EQ(wram_word(kIrqSeen), 160);
  EXPECT_EQ(wram_word(kPadRead), joypad_auto_read_word(0x0A5A));

  // The uploaded program is in sound RAM and playing: voice 0 keyed on.
  const Apu *apu = snes->apu;
  EXPECT_EQ(apu->ram[0x0304], 0xA3);
  EXPECT_EQ(apu->outPorts[1], 0x5A);
  EXPECT_EQ(apu->romReadable, 1) << "the boot ROM stays mapped; the program never unmaps it";
  // Battery RAM holds the last frame's word and its complement at the end.
  const uint8_t *sram = snes->cart->ram;
  const uint16_t last = static_cast<uint16_t>(sram[0] | sram[1] << 8);
  EXPECT_EQ(last, frames ^ 0x5A5A);
  EXPECT_EQ(static_cast<uint16_t>(sram[0x7FE] | sram[0x7FF] << 8), static_cast<uint16_t>(~last));
}

}  // namespace
