// This title's frame-size choice and start-up's small rules: the window
// scale, the audio settings made sane, the debug-port check, the window size
// and the interpreter settings of the title's initialize hook.
#include <gtest/gtest.h>

#include "host/desktop_loop.h"
#include "host/desktop_main.h"
#include "host/dulm_config.h"
#include "host/host_audio.h"
#include "host/kelm_game.h"
#include "host/host_fixture.h"
#include "runtime/interp_bridge_diag.h"
#include "support/special_files.h"

namespace {

class KelmGameTest : public ::testing::Test {
 protected:
  void SetUp() override { ConfigReset(); }
  void TearDown() override {
    ConfigReset();
    host_audio_reset();
    g_game = nullptr;
  }
};

TEST_F(KelmGameTest, FrameWidthFollowsTheDrawableAndDisplayAspect) {
  const struct {
    bool widescreen;
    int aspect, w, h, want;
  } cases[] = {
      {false, 0, 1920, 1080, 256},  // widescreen off
      {true, 0, 1920, 1080, 342},   // 16:9 at 4:3 pixels: 42.67 columns a side, rounded to 43
      {true, 0, 1024, 768, 342},    // narrower than 16:9 counts as 16:9
      {true, 0, 0, 768, 342},       // unknown drawable
      {true, 1, 1920, 1080, 398},   // 8:7: 71.1 a side, 71
      {true, 2, 1920, 1080, 456},   // 1:1: 99.56 a side, 100
      {true, 7, 1920, 1080, 342},   // unknown aspect counts as 4:3
      {true, 0, 2560, 1080, 456},   // 64:27: 99.55 a side, 100
      {true, 0, 4000, 400, 800},    // ultra-wide stops at 800
  };
  for (const auto &c : cases) {
    g_config.widescreen = c.widescreen;
    g_config.display_aspect = uint8_t(c.aspect);
    int width = 0, height = 0;
    VaskPrepareFrame(c.w, c.h, &width, &height);
    EXPECT_EQ(width, c.want) << c.w << "x" << c.h << " aspect " << c.aspect;
    EXPECT_EQ(height, 224);
  }
}

TEST_F(KelmGameTest, WindowScaleAndSize) {
  EXPECT_EQ(tarvix_window_scale(0), 2);
  EXPECT_EQ(tarvix_window_scale(1), 1);
  EXPECT_EQ(tarvix_window_scale(10), 10);
  EXPECT_EQ(tarvix_window_scale(11), 10);

  g_game = &kVaskDescriptor;
  g_snes_width = 342;
  g_current_window_scale = 3;
  int w = 0, h = 0;
  tarvix_initial_window_size(&w, &h);
  EXPECT_EQ(w, (342 * 5 + 2) / 4 * 3);
  EXPECT_EQ(h, 720);
  g_config.window_width = 1000;
  g_config.window_height = 700;
  tarvix_initial_window_size(&w, &h);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 700);
  g_snes_width = 256;
  g_current_window_scale = 2;
}

// The first window, for this title's base size 428 x 240. The frame guessed
// around it takes 2 columns and 32 lines of the usable area: scale 3 (1284 x
// 720) on a 1280-wide display loses 6 columns and keeps its height, where
// dropping to scale 2 would lose a third of the picture.
TEST_F(KelmGameTest, FirstWindowSizeFromScaleOrWindowSize) {
  using F = WindowSizeFallback;
  const SdlRect sxga{0, 0, 1280, 1024}, wide{0, 0, 1920, 1050}, tiny{0, 0, 320, 200};
  const struct {
    int size_w, size_h;
    uint8_t scale;
    const SdlRect *usable;
    int want_w, want_h;
    F fallback;
  } cases[] = {
      {0, 0, 3, &sxga, 1278, 720, F::kNone},
      {0, 0, 2, &sxga, 856, 480, F::kNone},
      {0, 0, 3, &wide, 1284, 720, F::kNone},
      {0, 0, 10, &wide, 1918, 1018, F::kNone},
      {0, 0, 1, &tiny, 318, 168, F::kNone},
      {0, 0, 3, nullptr, 1284, 720, F::kNone},
      {1000, 700, 3, &sxga, 1000, 700, F::kNone},
      {1278, 992, 2, &sxga, 1278, 992, F::kNone},  // exactly the usable area less the frame
      {1279, 992, 2, &sxga, 856, 480, F::kTooLarge},
      {1278, 993, 2, &sxga, 856, 480, F::kTooLarge},
      {20000, 20000, 3, &sxga, 1278, 720, F::kTooLarge},
      {20000, 20000, 3, nullptr, 20000, 20000, F::kNone},  // nothing to compare with
      {-5, -5, 2, &sxga, 856, 480, F::kNotPositive},
      {-5, -5, 2, nullptr, 856, 480, F::kNotPositive},
      {640, 0, 2, &sxga, 856, 480, F::kNotPositive},  // a single number sets the width only
      {0, -1, 2, &sxga, 856, 480, F::kNotPositive},
  };
  for (const auto &c : cases) {
    const FirstWindow window = tarvix_first_window_size(c.size_w, c.size_h, c.scale, 428, 240, c.usable);
    EXPECT_EQ(window.width, c.want_w) << c.size_w << "x" << c.size_h << " scale " << int(c.scale);
    EXPECT_EQ(window.height, c.want_h) << c.size_w << "x" << c.size_h << " scale " << int(c.scale);
    EXPECT_EQ(window.fallback, c.fallback) << c.size_w << "x" << c.size_h << " scale " << int(c.scale);
  }
}

TEST_F(KelmGameTest, AudioSettingsAreMadeSane) {
  const struct {
    int freq, channels, samples, volume;
    int want_freq, want_channels, want_samples, want_volume, want_mixer;
  } cases[] = {
      {32040, 2, 512, 100, 32040, 2, 512, 100, 128},
      {11025, 1, 1, 50, 11025, 1, 1, 50, 64},
      {11024, 3, 0, 0, 44100, 2, 2048, 0, 0},
      {48001, 0, 1000, 150, 44100, 2, 2048, 100, 128},
      {48000, 2, 4096, -5, 48000, 2, 4096, 0, 0},
  };
  for (const auto &c : cases) {
    g_config.audio_freq = uint16_t(c.freq);
    g_config.audio_channels = uint8_t(c.channels);
    g_config.audio_samples = uint16_t(c.samples);
    g_config.volume = c.volume;
    tarvix_sanitize_audio_settings();
    EXPECT_EQ(g_config.audio_freq, c.want_freq);
    EXPECT_EQ(g_config.audio_channels, c.want_channels);
    EXPECT_EQ(g_config.audio_samples, c.want_samples);
    EXPECT_EQ(g_config.volume, c.want_volume);
    EXPECT_EQ(g_sdl_audio_mixer_volume, c.want_mixer);
  }
}

class DesktopAccessorTest : public host_test::HostFilesTest {};

TEST_F(DesktopAccessorTest, FrameSizeClockResetAndWidescreen) {
  const int width = g_snes_width, height = g_snes_height;
  g_snes_width = 342;
  g_snes_height = 224;
  EXPECT_EQ(tarvix_desktop_frame_width(), 342);
  EXPECT_EQ(tarvix_desktop_frame_height(), 224);
  g_snes_width = 0;
  g_snes_height = -1;
  EXPECT_EQ(tarvix_desktop_frame_width(), 256);
  EXPECT_EQ(tarvix_desktop_frame_height(), 224);
  g_snes_width = width;
  g_snes_height = height;

  g_reset_clock = false;
  tarvix_desktop_request_clock_reset();
  EXPECT_TRUE(g_reset_clock);
  g_reset_clock = false;

  // The file given with --config is the one rewritten.
  host_test::write_file("my.ini", "[Graphics]\nWidescreen = 0\nWindowScale = 2\n");
  host_test::capture([] { ParseConfigFile("my.ini"); });
  host_test::capture([] { tarvix_desktop_set_widescreen(5); });
  EXPECT_EQ(g_config.widescreen, 1);
  EXPECT_EQ(host_test::read_file("my.ini").rfind("[Graphics]\nWidescreen = 1\nWindowScale = 2\n", 0), 0u);
  EXPECT_FALSE(host_test::fs::exists("config.ini"));
}

TEST_F(KelmGameTest, DebugPortMustBeAWholeNumberInRange) {
  for (const char *good : {static_cast<const char *>(nullptr), "", "1", "65535", "0x1F90", "010"})
    EXPECT_TRUE(tarvix_debug_port_valid(good)) << (good ? good : "(null)");
  for (const char *bad : {"0", "65536", "-1", "80x", "port", "80 "}) EXPECT_FALSE(tarvix_debug_port_valid(bad)) << bad;
}

TEST_F(KelmGameTest, InitializeSetsTheStepCapAndTheTargetFileOnlyWhenUnset) {
  host_test::ScopedEnv env;
  env.set("TARVIX_INTERP_STEP_CAP", nullptr);
  env.set("TARVIX_LLE_INTERP_TARGET_FILE", "mine.txt");
  KelmInitialize();
  EXPECT_STREQ(std::getenv("TARVIX_INTERP_STEP_CAP"), "20000000");
  EXPECT_STREQ(std::getenv("TARVIX_LLE_INTERP_TARGET_FILE"), "mine.txt");
  env.set("TARVIX_INTERP_STEP_CAP", "5");
  KelmInitialize();
  EXPECT_STREQ(std::getenv("TARVIX_INTERP_STEP_CAP"), "5");
}

// The targets file the initialize hook finds is only looked at, never
// opened: a FIFO there neither hangs the start nor is passed over silently;
// the reader names it and reads nothing.
class KelmTargetsFileTest : public host_test::HostFilesTest {
 protected:
  void TearDown() override {
    interp_file_targets_reset();
    HostFilesTest::TearDown();
  }
};

TEST_F(KelmTargetsFileTest, NoRegularFileIsNamedByTheReader) {
  namespace sf = special_files;
  for (const sf::NodeCase &node : {sf::kFifoCase, sf::kZeroDeviceCase}) {
    SCOPED_TRACE(node.name);
    host_test::fs::create_directories("runner");
    ASSERT_TRUE(sf::make(node.node, "runner/kelm_interp_targets.txt", "nodes"));
    env_.set("TARVIX_LLE_INTERP_TARGET_FILE", nullptr);
    env_.set("TARVIX_INTERP_STEP_CAP", nullptr);  // set by the hook: put back afterwards
    interp_file_targets_reset();
    bool released = false;
    {
      sf::FifoRelease guard(node.node, "runner/kelm_interp_targets.txt");
      KelmInitialize();
      EXPECT_STREQ(std::getenv("TARVIX_LLE_INTERP_TARGET_FILE"), "runner/kelm_interp_targets.txt");
      testing::internal::CaptureStderr();
      ensure_interp_file_targets_loaded();
      EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("[interp_bridge] runner/kelm_interp_targets.txt is ") +
                                                            node.kind + ", not a regular file; no interpreter targets read\n");
      released = guard.released();
    }
    EXPECT_FALSE(released) << "the FIFO was opened";
    EXPECT_EQ(interp_file_target_count(), 0);
    EXPECT_TRUE(sf::unchanged(node.node, "runner/kelm_interp_targets.txt"));
    host_test::fs::remove_all("runner");
  }
}

}  // namespace
