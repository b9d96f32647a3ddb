// Frame preparation and presentation through a recording renderer table: the
// frame size rules, composition into the surface with the on-screen display,
// the screenshot, the present log with presents.csv and numbered PPMs, and
// the frozen-frame presentation.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/ppu.h"
#include "host/desktop_present.h"
#include "host/desktop_renderer.h"
#include "host/desktop_state.h"
#include "host/host_timing.h"
#include "host/snes_osd.h"
#include "host/widescreen.h"
#include "host_fixture.h"
#include "runtime/common_rtl.h"
#include "base/crc32.h"

namespace {

namespace fs = std::filesystem;
using host_test::read_file;

// The recording backend: a surface wider than the frame, so pitch padding shows.
struct FakeBackend {
  // The fake surface keeps its own size and pitch. begins and ends count the begin and end calls.
  // refuse makes begin hand back no pixels. out_w and out_h are the output size reported to the
  // presenter.
  std::vector<uint32_t> surface;
  int width = 0, height = 0, pitch_pixels = 0;
  int begins = 0, ends = 0;
  bool refuse = false;
  int out_w = 1366, out_h = 768;
};
FakeBackend s_backend;

void fake_output_size(int *w, int *h) {
  *w = s_backend.out_w;
  *h = s_backend.out_h;
}
// Each begin allocates a surface 3 pixels wider than asked and fills it with 0xDEADBEEF, so
// padding or any pixel the presenter skips stays visibly unwritten. The pitch is returned in
// bytes: 4 per pixel.
void fake_begin(int width, int height, uint8_t **pixels, int *pitch) {
  ++s_backend.begins;
  s_backend.width = width;
  s_backend.height = height;
  s_backend.pitch_pixels = width + 3;
  s_backend.surface.assign(size_t(s_backend.pitch_pixels) * height, 0xDEADBEEF);
  *pixels = s_backend.refuse ? nullptr : reinterpret_cast<uint8_t *>(s_backend.surface.data());
  *pitch = s_backend.pitch_pixels * 4;
}
void fake_end() { ++s_backend.ends; }

// The prepare hook ignores its inputs and always asks for these dimensions, which tests change to
// probe the size rules.
int s_prepared_w = 342, s_prepared_h = 224;
void fixed_prepare(int, int, int *w, int *h) {
  *w = s_prepared_w;
  *h = s_prepared_h;
}

DesktopDescriptor widescreen_descriptor() {
  DesktopDescriptor d{};
  d.display_name = "Test";
  d.frame_width = 342;
  d.frame_height = 224;
  d.widescreen = 1;
  d.prepare_frame = fixed_prepare;
  return d;
}

class PresentTest : public host_test::HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    // Each presentation variable is set to nullptr through env_. Names starting with T are already
    // full names; the rest get the TARVIX_ prefix. A screenshot or log is therefore on only when a
    // test sets one.
    for (const char *name : {"SCREENSHOT", "SCREENSHOT_FRAME", "SCREENSHOT_DIR", "SCREENSHOT_FROM", "SCREENSHOT_TO",
                             "PRESENT_LOG", "TARVIX_FRAME_BMP", "TARVIX_FRAME_BMP_DIR"})
      env_.set(name[0] == 'T' ? name : ("TARVIX_" + std::string(name)).c_str(), nullptr);
    reset();
    descriptor_ = widescreen_descriptor();
    g_game = &descriptor_;
    // Only the output-size, begin and end slots of the renderer table are filled; the other three
    // stay null.
    g_renderer_funcs = {nullptr, nullptr, fake_output_size, fake_begin, fake_end, nullptr};
  }
  void TearDown() override {
    reset();
    HostFilesTest::TearDown();
  }
  // Clears every global the presenter reads or writes, including the fake backend and the prepared
  // size, so no test sees another's frame, flags or counters.
  void reset() {
    desktop_present_reset();
    widescreen_reset();
    snes_osd_reset();
    host_timing_reset();
    g_renderer_funcs = RendererFuncs{};
    g_game = nullptr;
    g_ppu = nullptr;
    g_present_frame = 0;
    g_present_alpha = 1.0;
    g_ppu_render_flags = 0;
    s_backend = FakeBackend{};
    s_prepared_w = 342;
    s_prepared_h = 224;
  }
  // Writes the frame into g_my_pixels with a row stride of exactly w pixels.
  void fill_frame(int w, int h, uint32_t (*pixel)(int x, int y)) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) g_my_pixels[size_t(y) * w + x] = pixel(x, y);
  }
  // Reads the fake surface using its padded pitch.
  uint32_t shown(int x, int y) const { return s_backend.surface[size_t(y) * s_backend.pitch_pixels + x]; }

  DesktopDescriptor descriptor_{};
};

// Opaque pixels: x fills the low two bytes (x * 0x0101) and y the third, so every pixel of a small
// frame differs.
uint32_t pattern(int x, int y) { return 0xFF000000u | uint32_t(x * 0x0101 + y * 0x010000); }

TEST_F(PresentTest, FrameSizeFollowsTheHookWithinItsLimits) {
  struct Case {
    int widescreen, asked_w, asked_h, width, height, extra;
  };
  // Fields are widescreen, asked width and height, expected width and height, and expected extra
  // columns. In widescreen, extra is (width - 256) / 2: 342 gives 43 and 800 gives 272. A height
  // of 250 is cut to 224. A width of 900, or 0 x 0, falls back to 256 x 224. Plain descriptors
  // take up to 1024 wide with no extra columns.
  const Case cases[] = {
      {1, 342, 224, 342, 224, 43}, {1, 900, 224, 256, 224, 0}, {1, 300, 250, 300, 224, 22},
      {1, 800, 240, 800, 240, 272}, {1, 0, 0, 256, 224, 0},     {1, 256, 1, 256, 1, 0},
      {0, 1024, 224, 1024, 224, 0}, {0, 1025, 224, 256, 224, 0}, {0, 342, 224, 342, 224, 0},
  };
  Ppu *ppu = ppu_init();
  g_ppu = ppu;
  for (const Case &c : cases) {
    descriptor_.widescreen = c.widescreen;
    s_prepared_w = c.asked_w;
    s_prepared_h = c.asked_h;
    PreparePpuFrame();
    EXPECT_EQ(g_snes_width, c.width) << c.asked_w << "x" << c.asked_h;
    EXPECT_EQ(g_snes_height, c.height) << c.asked_w << "x" << c.asked_h;
    EXPECT_EQ(g_ws_extra, c.extra) << c.asked_w;
    EXPECT_EQ(g_ws_active, c.extra != 0);
    EXPECT_EQ(ppu->pixels, g_my_pixels);
    // The PPU pitch in widescreen is the frame width in bytes; for a plain descriptor it is a
    // fixed 1024 bytes.
    EXPECT_EQ(ppu->pitch, uint32_t(c.widescreen ? c.width * 4 : 1024));
    EXPECT_EQ(ppu->extra_space, c.extra);
    EXPECT_EQ(ppu->render_flags & 1u, c.extra ? 1u : 0u) << "the line renderer draws the extra columns";
  }
  // The extra-column bit is set only in the PPU's flags, never in the stored g_ppu_render_flags.
  EXPECT_EQ(g_ppu_render_flags & 1, 0) << "the stored flags keep their own bit 0";
  // With no sprite limits, the PPU gets flag bit 8. The drawable width comes from the fake output
  // size, 1366.
  g_config.no_sprite_limits = 1;
  PreparePpuFrame();
  EXPECT_EQ(ppu->render_flags & 8u, 8u);
  EXPECT_EQ(g_last_drawable_width, 1366);
  g_ppu = nullptr;
  ppu_free(ppu);

  g_game = nullptr;  // no descriptor: 256 x 224
  PreparePpuFrame();
  EXPECT_EQ(g_snes_width * 1000 + g_snes_height, 256224);
}

TEST_F(PresentTest, FrameIsComposedIntoTheSurfaceWithTheDisplayPanelAtHalfSize) {
  fill_frame(342, 224, pattern);
  // The 88 x 24 panel is drawn at half size, 44 x 12, at offset (2, 2) by taking every other panel
  // pixel in each direction. Every other pixel shows the frame itself.
  snes_osd_set_turbo(true);  // one line "TURBO": an 88 x 24 panel
  uint32_t *panel = nullptr;
  int pw = 0, ph = 0;
  ASSERT_TRUE(snes_osd_image(&panel, &pw, &ph));
  ASSERT_EQ(pw * 100 + ph, 8824);
  const std::vector<uint32_t> panel_copy(panel, panel + pw * ph);

  DrawPpuFrameWithPerf();
  ASSERT_EQ(s_backend.begins, 1);
  ASSERT_EQ(s_backend.ends, 1);
  ASSERT_EQ(s_backend.width, 342);
  ASSERT_EQ(s_backend.height, 224);
  for (int y = 0; y < 224; ++y) {
    for (int x = 0; x < 342; ++x) {
      const bool in_panel = x >= 2 && x < 2 + 44 && y >= 2 && y < 2 + 12;
      const uint32_t want = in_panel ? panel_copy[size_t(2 * (y - 2)) * pw + 2 * (x - 2)] : pattern(x, y);
      ASSERT_EQ(shown(x, y), want) << x << "," << y;
    }
    // The three padding pixels of every row stay 0xDEADBEEF; the composition writes nothing past
    // the frame width.
    for (int x = 342; x < 345; ++x) ASSERT_EQ(shown(x, y), 0xDEADBEEFu);
  }
  // The frozen frame holds the picture without the display.
  ASSERT_EQ(g_frozen_w * 1000 + g_frozen_h, 342224);
  EXPECT_EQ(g_frozen_frame[3 * 342 + 3], pattern(3, 3));
}

// The widest frame a plain descriptor allows fills both buffers exactly; the
// composition stays inside them.
TEST_F(PresentTest, WidestPlainFrameIsComposedWhole) {
  // A plain descriptor at the full stage size. Every seventh row is checked across its full width,
  // plus the final pixel, to show the copy neither stops short nor runs past the buffers.
  descriptor_.widescreen = 0;
  s_prepared_w = kStageWidth;
  s_prepared_h = kStageHeight;
  fill_frame(kStageWidth, kStageHeight, pattern);
  DrawPpuFrameWithPerf();
  ASSERT_EQ(s_backend.width * 1000 + s_backend.height, kStageWidth * 1000 + kStageHeight);
  for (int y = 0; y < kStageHeight; y += 7)
    for (int x = 0; x < kStageWidth; ++x) ASSERT_EQ(shown(x, y), pattern(x, y)) << x << "," << y;
  EXPECT_EQ(shown(kStageWidth - 1, kStageHeight - 1), pattern(kStageWidth - 1, kStageHeight - 1));
}

TEST_F(PresentTest, WithoutASurfaceOnlyEndDrawRuns) {
  env_.set("TARVIX_SCREENSHOT", "shot.ppm");
  // When begin refuses, the presenter still calls end once. It writes no screenshot and leaves the
  // frozen frame empty.
  s_backend.refuse = true;
  g_present_frame = 5;
  DrawPpuFrameWithPerf();
  EXPECT_EQ(s_backend.ends, 1);
  EXPECT_FALSE(fs::exists("shot.ppm"));
  EXPECT_EQ(g_frozen_w, 0);
}

// Builds the expected binary P6 file: a header and then R, G, B taken from bits 23-16, 15-8 and
// 7-0 of each pixel.
std::string ppm_of(int w, int h, uint32_t (*pixel)(int, int)) {
  std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = pixel(x, y);
      out += char(p >> 16), out += char(p >> 8), out += char(p);
    }
  return out;
}

TEST_F(PresentTest, ScreenshotWithoutAFrameNumberIsTheFirstPresentedFrame) {
  env_.set("TARVIX_SCREENSHOT", "shot.ppm");
  s_prepared_w = 256;
  fill_frame(256, 224, pattern);
  g_present_frame = 1;
  DrawPpuFrameWithPerf();
  EXPECT_EQ(read_file("shot.ppm"), ppm_of(256, 224, pattern));
  ASSERT_FALSE(host_double().breadcrumbs.empty());
  EXPECT_EQ(host_double().breadcrumbs.back(), "screenshot: wrote shot.ppm (256x224) at frame 1");
  // The second present shows a black frame, so a rewrite would change the file's contents.
  fill_frame(256, 224, [](int, int) { return 0xFF000000u; });
  g_present_frame = 2;
  DrawPpuFrameWithPerf();
  EXPECT_EQ(read_file("shot.ppm"), ppm_of(256, 224, pattern)) << "written once";
}

TEST_F(PresentTest, ScreenshotWaitsForItsFrameAndAnUnwritablePathLeavesABreadcrumb) {
  // After the prefix becomes VASK, the path is taken from VASK_SCREENSHOT. The frame is given in
  // hex, 0x10 = 16, so frame 15 takes nothing and frame 16 tries the write.
  env_.set("VASK_SCREENSHOT", "nodir/shot.ppm");
  env_.set("TARVIX_SCREENSHOT_FRAME", "0x10");
  host_env_set_prefix("VASK");
  s_prepared_w = 256;
  g_present_frame = 15;
  DrawPpuFrameWithPerf();
  EXPECT_TRUE(host_double().breadcrumbs.empty());
  g_present_frame = 16;
  DrawPpuFrameWithPerf();
  ASSERT_EQ(host_double().breadcrumbs.size(), 1u);
  EXPECT_EQ(host_double().breadcrumbs[0], "screenshot: cannot open nodir/shot.ppm: No such file or directory");
}

// A present log named as a folder said nothing at all; now once, however
// many presentations try it again.
TEST_F(PresentTest, APresentLogThatCannotBeWrittenSaysSoOnce) {
  // A directory as the log path gives a single breadcrumb across three presents, and the directory
  // stays in place.
  fs::create_directory("a_folder");
  env_.set("TARVIX_PRESENT_LOG", "a_folder");
  s_prepared_w = 4;
  s_prepared_h = 3;
  for (uint32_t frame = 1; frame <= 3; ++frame) {
    g_present_frame = frame;
    DrawPpuFrameWithPerf();
  }
  ASSERT_EQ(host_double().breadcrumbs.size(), 1u);
  EXPECT_EQ(host_double().breadcrumbs[0], "present log: cannot write a_folder: it is a directory, not a regular file");
  EXPECT_TRUE(fs::is_directory("a_folder"));
}

TEST_F(PresentTest, PresentLogWritesTheRangeWithChecksumsAndNumberedPictures) {
  fs::create_directory("shots");
  env_.set("TARVIX_SCREENSHOT_DIR", "shots");
  // The range runs from 100 to 0x65 = 101, so frames 99 and 102 are outside it. The two logged
  // presents get indices 0 and 1, and their pictures are numbered by that index.
  env_.set("TARVIX_SCREENSHOT_FROM", "100");
  env_.set("TARVIX_SCREENSHOT_TO", "0x65");
  s_prepared_w = 4;
  s_prepared_h = 3;
  descriptor_.widescreen = 0;
  uint32_t (*const white)(int, int) = [](int, int) { return 0xFFFFFFFFu; };
  uint32_t (*const black)(int, int) = [](int, int) { return 0xFF000000u; };
  uint32_t (*const mixed)(int, int) = [](int x, int y) { return 0xFF000000u | uint32_t(x * 40 << 16 | y * 50 << 8 | 7); };
  const struct {
    uint32_t frame;
    uint32_t (*pixel)(int, int);
  } presents[] = {{99, mixed}, {100, white}, {101, mixed}, {102, black}};
  for (const auto &p : presents) {
    fill_frame(4, 3, p.pixel);
    g_present_frame = p.frame;
    // Frame 101 is presented with alpha 0.25, which the CSV shows with four decimals.
    g_present_alpha = p.frame == 101 ? 0.25 : 1.0;
    DrawPpuFrameWithPerf();
  }
  // The expected checksum covers the frame's memory bytes, low byte of each pixel first: 4 bytes x
  // 12 pixels = 48. Luma is the mean over pixels of (R + G + B) / 3, so white gives 255.000.
  std::vector<uint8_t> mixed_bytes;
  double mixed_sum = 0;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint32_t px = mixed(x, y);
      for (int b = 0; b < 4; ++b) mixed_bytes.push_back(uint8_t(px >> (8 * b)));
      mixed_sum += (px >> 16 & 255) + (px >> 8 & 255) + (px & 255);
    }
  const std::vector<uint8_t> white_bytes(48, 0xFF);
  char want[256];
  std::snprintf(want, sizeof want, "present,frame,alpha,crc32,luma\n0,100,1.0000,%08x,255.000\n1,101,0.2500,%08x,%.3f\n",
                crc32_compute(white_bytes.data(), 48), crc32_compute(mixed_bytes.data(), 48), mixed_sum / 3 / 12);
  EXPECT_EQ(read_file("shots/presents.csv"), want);
  EXPECT_EQ(read_file("shots/present_000000.ppm"), ppm_of(4, 3, white));
  EXPECT_EQ(read_file("shots/present_000001.ppm"), ppm_of(4, 3, mixed));
  EXPECT_FALSE(fs::exists("shots/present_000002.ppm"));
}

TEST_F(PresentTest, PresentLogAloneWritesNoPicturesAndRetriesAnUnopenableFile) {
  env_.set("TARVIX_PRESENT_LOG", "logs/p.csv");
  s_prepared_w = 2;
  s_prepared_h = 1;
  descriptor_.widescreen = 0;
  fill_frame(2, 1, [](int, int) { return 0xFF000000u; });
  // The first present still advances the present index, so the first line that lands in the file
  // carries index 1.
  DrawPpuFrameWithPerf();  // logs/ is missing: no line, counted all the same
  fs::create_directory("logs");
  g_present_frame = 7;
  DrawPpuFrameWithPerf();
  // The memory bytes of two opaque black pixels.
  const std::vector<uint8_t> zeros = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
  char want[128];
  std::snprintf(want, sizeof want, "present,frame,alpha,crc32,luma\n1,7,1.0000,%08x,0.000\n",
                crc32_compute(zeros.data(), zeros.size()));
  EXPECT_EQ(read_file("logs/p.csv"), want);
  // Only the CSV is in logs/; a present log alone writes no PPM pictures.
  EXPECT_EQ(std::distance(fs::directory_iterator("logs"), fs::directory_iterator()), 1);
}

TEST_F(PresentTest, ProfilingAddsTheThreePresentationStagesAndARecord) {
  host_timing_configure(true, 1, true);
  // Iteration 2 is the loop's pass for frame 3, so each stage recorded here carries frame 3 as its
  // worst frame.
  host_timing_begin_iteration(2, host_seconds_now());  // the loop's iteration of frame 3
  ASSERT_TRUE(g_profile);
  g_present_frame = 3;
  DrawPpuFrameWithPerf();
  for (HostStage stage : {kStageSurfaceAcquire, kStageCompose, kStageUploadPresent}) {
    EXPECT_EQ(g_timings[stage].count, 1u) << kHostStageNames[stage];
    EXPECT_EQ(g_timings[stage].max_frame, 3u);
  }
  // The presenter adds only its three stages; the guest stage stays at zero. The one frame record
  // stores the same compose time as the stage total.
  EXPECT_EQ(g_timings[kStageGuest].count, 0u);
  ASSERT_EQ(g_frame_timing_count, 1u);
  EXPECT_EQ(g_frame_timings[0].frame, 3u);
  EXPECT_DOUBLE_EQ(g_frame_timings[0].stage_seconds[kStageCompose], g_timings[kStageCompose].total);
}

TEST_F(PresentTest, FrozenPresentationDoublesTheLastFrameOrShowsBlack) {
  s_prepared_w = 256;
  descriptor_.widescreen = 0;
  g_snes_width = 256;
  g_snes_height = 224;
  // Before any present, the frozen presentation shows a 512 x 448 black picture.
  PresentFrozenWithOverlay();  // nothing presented yet
  ASSERT_EQ(s_backend.width * 1000 + s_backend.height, 512448);
  for (int y = 0; y < 448; y += 37)
    for (int x = 0; x < 512; x += 41) ASSERT_EQ(shown(x, y), 0u);

  fill_frame(256, 224, pattern);
  DrawPpuFrameWithPerf();
  PresentFrozenWithOverlay();
  ASSERT_EQ(s_backend.width * 1000 + s_backend.height, 512448);
  // After a present, each frame pixel appears as a 2 x 2 block in the 512 x 448 surface.
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 512; ++x) ASSERT_EQ(shown(x, y), pattern(x / 2, y / 2)) << x << "," << y;
  // Three end calls: the two frozen presentations and the normal draw between them.
  EXPECT_EQ(s_backend.ends, 3);
}

}  // namespace
