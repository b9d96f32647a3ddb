// A prepared variant running the frame test cartridge through RtlRunFrame.
#include <gtest/gtest.h>

#include <filesystem>

#include "mods/variant_fixture.h"
#include "runtime/common_rtl_sram.h"
#include "support/output_capture.h"
#include "support/test_program_module.h"
#include "tests/runtime/frame_fixture.h"

namespace {

// From tests/carts/frame_cart.s: the entry that reports the poked byte.
constexpr uint32_t kVariantEntry = 0x008000;
// The first boot-policy poke writes 0x5C to bank $7E at this offset, and the test reads it back
// through g_ram at the same offset.
constexpr uint32_t kPoked = 0x0400;
// The test expects the variant entry to copy the poked byte here, so 0x5C here means the poke
// happened before the entry ran.
constexpr uint32_t kPokedSeen = 0x0401;
// The size the variant's battery save file is expected to have.
constexpr uint32_t kBatteryRamSize = 2048;

int s_session_resets;

// Counts each session reset and still runs the generic driver's reset.
void counting_session_reset() {
  ++s_session_resets;
  snes_generic_frame_driver_reset();
}

class VariantBootTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    sandbox_.open();
    s_session_resets = 0;
    start(&kBeamDriverTitle, test_cart("frame_cart.sfc"));
  }
  void TearDown() override {
    sandbox_.close();
    FrameFixture::TearDown();
  }

  VariantSandbox sandbox_;
};

// Preparing profile 2 must reset the session exactly once, and the first RtlRunFrame must not
// reset it again. The battery save has to land under variants/boot/p2 in the sandbox's save root.
TEST_F(VariantBootTest, PreparedVariantBootsUnderItsPolicyAndSavesUnderItsProfile) {
  RtlGameInfo hooks{};
  hooks.title = "variant boot test";
  hooks.run_one_frame = snes_generic_frame_driver_run_frame;
  hooks.draw_ppu_frame = snes_generic_frame_driver_draw_ppu_frame;
  hooks.session_reset = counting_session_reset;
  ContentVariant *v = snes_variant_register_builtin("boot", nullptr, "main", nullptr, 0, 1, 0, 0);
  v->boot_policy.pokes[0] = {0x7E0000 | kPoked, 0x5C};
  v->boot_policy.pokes[1] = {0x7E0402, 0xA7};
  v->boot_policy.count = 2;
  v->boot_policy.entry = kVariantEntry;
  snes_variant_bind_game_info("main", &hooks);
  snes_program_module_select(nullptr);

  StderrCapture err;
  ASSERT_EQ(prepare_variant("boot", 2), "");
  EXPECT_EQ(s_session_resets, 1);
  EXPECT_EQ(g_rtl_game_info, &hooks);
  EXPECT_EQ(snes_program_module_active(), &g_test_main_module);
  RtlRunFrame(0);
  const std::string log = err.take();
  EXPECT_NE(log.find("[frame-driver] boot policy: 2 poke(s), entry $008000\n"), std::string::npos) << log;
  EXPECT_EQ(g_ram[kPokedSeen], 0x5C) << "the entry ran and found the poke already made";
  EXPECT_EQ(g_ram[0x0402], 0xA7);
  EXPECT_EQ(s_session_resets, 1);

  ASSERT_TRUE(RtlWriteSram());
  const std::filesystem::path battery = sandbox_.base / "variants" / "boot" / "p2" / "save.srm";
  ASSERT_TRUE(std::filesystem::exists(battery));
  EXPECT_EQ(std::filesystem::file_size(battery), kBatteryRamSize);
}

// With no hooks bound to its module, the variant runs the generic frame driver's record, titled
// with the variant id.
TEST_F(VariantBootTest, AModuleWithoutBoundHooksRunsTheGenericDriversRecord) {
  snes_variant_register_builtin("plain", nullptr, "main", nullptr, 0, 1, 0, 0);
  StderrCapture err;
  ASSERT_EQ(prepare_variant("plain", 1), "");
  err.take();
  ASSERT_NE(g_rtl_game_info, nullptr);
  EXPECT_STREQ(g_rtl_game_info->title, "plain");
  EXPECT_EQ(g_rtl_game_info->run_one_frame, snes_generic_frame_driver_run_frame);
  EXPECT_EQ(g_rtl_game_info->session_reset, snes_generic_frame_driver_reset);
}

}  // namespace
