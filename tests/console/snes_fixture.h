// A console record over the runtime's work RAM, installed as g_snes, with
// every module-level switch of the console and the guest bus put back after
// each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "platform/platform.h"
#include "runtime/apu_bridge.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/recomp_hw.h"
#include "base/util.h"
#include "support/host_contract_double.h"

class SnesFixture : public ::testing::Test {
 protected:
  Snes *snes = nullptr;

  void SetUp() override {
    host_double_reset();
    // Wall time stands still, so the sound pacing's wall-clock credit never
    // depends on how fast the machine runs the test.
    platform_set_tick_ms_source([] { return uint64_t{1000000}; });
    rtl_apu_bridge_reset();
    std::memset(g_ram, 0, sizeof g_ram);
    snes = snes_init(g_ram);
    ASSERT_NE(snes, nullptr);
    snes_reset(snes, 1);
    g_snes = snes;
    cpu_state_init(&g_cpu, g_ram);
    rtl_reset_host_pacing();  // no sound debt left over from an earlier test
    // That reset silences the mod voices under the audio lock; tests count
    // only the locks their own calls take.
    host_double().apu_lock_calls = 0;
    saved_rom_ = g_rom;
  }

  void TearDown() override {
    g_snes = nullptr;
    snes_free(snes);
    snes_set_master_clock_charge_hook(nullptr);
    snes_set_wram_write_log_hook(nullptr);
    snes_set_raster_irq_beam_enabled(true);
    snes_beam_hold(0);
    cpu_set_stage_window_store_hook(nullptr);
    g_rom = saved_rom_;
    g_sram = nullptr;
    g_sram_size = 0;
    g_memsel = 0;
    g_tarvix_last_hdmaen = 0;
    g_fail = false;
    rtl_apu_bridge_reset();
    platform_set_tick_ms_source(nullptr);
  }

  // Loads an image of the given board type and hands ROM and battery RAM to
  // the guest bus as the runtime's start-up does.
  void load_cart(uint8_t type, const std::vector<uint8_t> &image, int32_t ramSize) {
    cart_load(snes->cart, type, image.data(), static_cast<uint32_t>(image.size()), ramSize);
    g_rom = snes->cart->rom;
    g_sram = snes->cart->ram;
    g_sram_size = static_cast<int32_t>(snes->cart->ramSize);
  }

  // Loads one of the assembled test cartridges (tests/carts/) into the
  // console; the image is kept in *image when given.
  void load_test_cart(const char *name, std::vector<uint8_t> *image = nullptr) {
    const std::string path = std::string(TARVIX_TEST_CARTS_DIR) + "/" + name;
    size_t size = 0;
    std::unique_ptr<uint8_t, decltype(&std::free)> bytes(ReadWholeFile(path.c_str(), &size), &std::free);
    ASSERT_NE(bytes, nullptr) << "test cartridge missing: " << path;
    ASSERT_TRUE(snes_loadRom(snes, bytes.get(), static_cast<uint32_t>(size)));
    if (image) image->assign(bytes.get(), bytes.get() + size);
  }

  void set_beam(uint16_t line, uint16_t dot) {
    snes->vPos = line;
    snes->hPos = dot;
  }

  // An image whose every byte names its own offset's low bits, so a read
  // shows where it landed.
  static std::vector<uint8_t> patterned_image(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 16));
    return image;
  }

 private:
  uint8_t *saved_rom_ = nullptr;
};
