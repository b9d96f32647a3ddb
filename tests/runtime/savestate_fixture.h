// A console over a small low-mapped image with battery RAM, a title whose
// hooks the test sets, and every piece of runtime state a save state or a
// rollback buffer touches put back around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/apu_bridge.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/common_rtl_sram.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/execution_residue.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/common_rtl.h"
#include "support/temp_path.h"
#include "tests/console/snes_fixture.h"

// What the test title keeps and how its hooks answer.
struct TestTitleState {
  const char *identity = nullptr;
  uint32_t ext_value = 0;           // its save-state block: 4 bytes
  uint32_t rollback_value = 0;      // its rollback block: 4 bytes
  bool rollback_read_ok = true;
  int after_loads = 0;
};
inline TestTitleState g_test_title;

inline RtlGameInfo make_test_title() {
  RtlGameInfo info{};
  info.title = "testcart";
  info.save_prefix = nullptr;
  info.state_ext_write = [](SaveLoadStream *s) { saveload_transfer(s, g_test_title.ext_value); };
  info.state_ext_read = [](SaveLoadStream *s, uint32_t) { saveload_transfer(s, g_test_title.ext_value); };
  info.after_load = [](uint32_t) { ++g_test_title.after_loads; };
  info.rollback_ext_bound = [] { return size_t(4); };
  info.rollback_ext_write = [](uint8_t *dst, size_t capacity) -> size_t {
    if (capacity < 4) return 0;
    std::memcpy(dst, &g_test_title.rollback_value, 4);
    return 4;
  };
  info.rollback_ext_read = [](const uint8_t *src, size_t length) {
    if (!g_test_title.rollback_read_ok || length != 4) return false;
    std::memcpy(&g_test_title.rollback_value, src, 4);
    return true;
  };
  info.guard_identity = [] { return g_test_title.identity; };
  return info;
}
inline const RtlGameInfo kTestTitle = make_test_title();

class SaveStateFixture : public SnesFixture {
 protected:
  static constexpr int32_t kBatteryRam = 0x2000;

  void SetUp() override {
    SnesFixture::SetUp();
    reset_runtime();
    load_cart(1, patterned_image(0x8000), kBatteryRam);
  }
  void TearDown() override {
    reset_runtime();
    SnesFixture::TearDown();
  }

  static void reset_runtime() {
    g_rtl_game_info = nullptr;
    g_test_title = TestTitleState{};
    rtl_savestate_reset();
    snes_saveload_set_version(0);
    g_interp_bridge_lle = InterpBridgeLleState{};
    g_interp_bridge_bus = InterpBridgeBusState{};
    g_interp_bridge_write_epoch = 0;
    g_interp_apu_driving = 0;
    rtl_reset_host_pacing();
  }

  // Everything a rollback buffer holds: equal bytes, equal machines.
  static std::vector<uint8_t> machine() {
    std::vector<uint8_t> bytes(RtlRollbackSnapshotBound());
    bytes.resize(RtlRollbackSaveToMemory(bytes.data(), bytes.size()));
    EXPECT_FALSE(bytes.empty());
    return bytes;
  }

  static std::vector<uint8_t> save_state() {
    std::vector<uint8_t> bytes(RtlSaveSnapshotToMemory(nullptr, 0));
    EXPECT_EQ(RtlSaveSnapshotToMemory(bytes.data(), bytes.size()), bytes.size());
    return bytes;
  }

  // The running cartridge as the loader sets it from the image's header.
  void insert(const char *title, uint8_t map_mode, uint16_t checksum) {
    CartIdentity &id = snes->cart->identity;
    id.known = true;
    std::snprintf(id.title, sizeof id.title, "%-21s", title);
    id.mapMode = map_mode;
    id.checksum = checksum;
  }

  // Changes something in every part the state carries.
  void play_a_little(uint8_t seed) {
    for (uint32_t i = 0; i < 0x400; ++i) g_ram[i * 97 % kSnesWramSize] = uint8_t(seed + i);
    snes->cart->ram[seed] = seed;
    snes->apu->ram[0x1000 + seed] = seed;
    ppu_write(snes->ppu, 0x16, seed);
    ppu_write(snes->ppu, 0x18, seed);
    set_beam(seed, seed * 3);
    g_cpu.A = uint16_t(seed * 0x101);
    g_cpu.X = seed;
    g_cpu.c = seed & 1;
    g_cpu.master_clock += 1000u * seed;
    snes->masterClock = g_cpu.master_clock;
    snes_frame_counter += seed;
    interp_bridge_set_lle_resume_pc(0x8000u + seed);
    g_test_title.ext_value = seed * 11u;
    g_test_title.rollback_value = seed * 13u;
  }

  // The test's own directory for its files, removed after it.
  std::string temp_dir() const { return temp_.str(); }

 private:
  TestTempDir temp_;
};

// The same in the test's own directory, with the save roots at their
// defaults: the saves/ of every save and battery file is the test's.
class SaveDirFixture : public SaveStateFixture {
 protected:
  void SetUp() override {
    SaveStateFixture::SetUp();
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(temp_dir());
    rtl_sram_reset();
  }
  void TearDown() override {
    rtl_sram_reset();
    std::filesystem::current_path(previous_dir_);
    SaveStateFixture::TearDown();
  }

  // An empty saves/ and the save module as at program start, for the next
  // case of a table.
  static void start_over() {
    rtl_sram_reset();
    std::filesystem::remove_all("saves");
    std::filesystem::create_directory("saves");
  }
  static std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

 private:
  std::filesystem::path previous_dir_;
};
