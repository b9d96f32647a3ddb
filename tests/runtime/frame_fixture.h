// The runtime brought up by SnesInit over a cartridge image, with every
// module-level state of the start-up, the frame runner, the frame drivers and
// the interpreter bridge put back before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/joypad.h"
#include "console/snes.h"
#include "runtime/apu_bridge.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_diag.h"
#include "runtime/interp_bridge_run.h"
#include "runtime/interp_bridge_stops.h"
#include "runtime/recomp_stack.h"
#include "runtime/tier2_capture.h"
#include "base/util.h"
#include "support/bridge_reset.h"
#include "support/host_contract_double.h"

// A title that runs and draws its frames through the beam frame driver.
inline const RtlGameInfo kBeamDriverTitle = [] {
  RtlGameInfo info{};
  info.title = "beam driver test";
  info.run_one_frame = snes_beam_frame_driver_run_frame;
  info.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
  info.session_reset = snes_beam_frame_driver_reset;
  return info;
}();

class FrameFixture : public ::testing::Test {
 public:
  // A 32 KiB low-mapped image with 2 KiB of battery RAM: code at $00:8000,
  // the NMI handler at $00:9000 and the IRQ handler at $00:A000 by default.
  static std::vector<uint8_t> image(std::initializer_list<uint8_t> code, std::initializer_list<uint8_t> nmi = {0x40},
                                    std::initializer_list<uint8_t> irq = {0x40});

 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override {
    reset_all();
    unsetenv("SNES_MULTITAP");
    unsetenv("TARVIX_INTERP_STEP_CAP");
    unsetenv("TARVIX_DSPOUT");
  }

  static void reset_all() {
    rtl_shutdown();
    snes_beam_frame_driver_reset();
    snes_generic_frame_driver_reset();
    snes_generic_frame_driver_set_boot_policy(nullptr);
    snes_generic_frame_driver_game_info("variant");
    reset_interpreter_bridge();
    watchdog_set_clock(nullptr);
    joypad_set_multitap(0, false);
    joypad_set_multitap(1, false);
    joypad_reset_state();
    host_double_reset();
    rtl_apu_bridge_reset();
    std::memset(g_ram, 0, sizeof g_ram);
  }


  static std::vector<uint8_t> test_cart(const char *name) {
    const std::string path = std::string(TARVIX_TEST_CARTS_DIR) + "/" + name;
    size_t size = 0;
    uint8_t *bytes = ReadWholeFile(path.c_str(), &size);
    EXPECT_NE(bytes, nullptr) << "test cartridge missing: " << path;
    std::vector<uint8_t> rom(bytes, bytes + (bytes ? size : 0));
    std::free(bytes);
    return rom;
  }

  static void start(const RtlGameInfo *title, const std::vector<uint8_t> &rom) {
    RtlRegisterGame(title);
    ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  }

  static uint16_t wram_word(uint32_t offset) { return static_cast<uint16_t>(g_ram[offset] | g_ram[offset + 1] << 8); }
};

inline std::vector<uint8_t> FrameFixture::image(std::initializer_list<uint8_t> code, std::initializer_list<uint8_t> nmi,
                                              std::initializer_list<uint8_t> irq) {
  std::vector<uint8_t> rom(0x8000, 0xFF);
  auto put = [&rom](uint16_t address, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), rom.begin() + (address - 0x8000));
  };
  put(0x8000, code);
  put(0x9000, nmi);
  put(0xA000, irq);
  std::memcpy(&rom[0x7FC0], "TARVIX FRAME FIXTURE ", 21);
  put(0xFFD5, {0x20, 0x02, 0x05, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00});
  put(0xFFEA, {0x00, 0x90});  // native NMI
  put(0xFFEE, {0x00, 0xA0});  // native IRQ
  put(0xFFFC, {0x00, 0x80});  // reset
  return rom;
}
