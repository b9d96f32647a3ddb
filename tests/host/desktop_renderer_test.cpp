// The renderer table under SDL's dummy video driver: the renderer list and
// the choice of backend with its fallbacks, the letterbox rule, the SDL
// backend's texture and destination, the borderless hit test and the window
// scale change.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "host/desktop_renderer.h"
#include "host/desktop_state.h"
#include "host/dulm_config.h"
#include "host/sdl_window.h"
#include "host_fixture.h"

namespace {

using host_test::capture;

// The exact text RendererChoose writes to standard error when it will not take a requested
// renderer; the choice tests compare captured output against this format filled with the id.
constexpr const char kUnavailable[] = "[video] Renderer '%s' is not available in this build; using Auto\n";

// Fills the format with the id the same way RendererChoose does, so the expected text is built
// rather than spelled out per case; snprintf cuts anything past 127 characters.
std::string unavailable(const std::string &id) {
  char text[128];
  std::snprintf(text, sizeof text, kUnavailable, id.c_str());
  return text;
}

// Each test starts with the video subsystem up, no render-driver hint, renderer state reset and a
// 256 x 224 picture at window scale 2. TearDown undoes all of it so that globals such as g_window,
// g_game and the modifier state do not leak into the next test.
class RendererTest : public host_test::HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // A hint left by an earlier test or by RendererChoose would break the checks below that expect
    // it unset.
    SDL_ResetHint("SDL_RENDER_DRIVER");
    renderer_reset();
    g_snes_width = 256;
    g_snes_height = 224;
    g_current_window_scale = 2;
  }
  void TearDown() override {
    renderer_reset();
    sdl_destroy_window(g_window);
    g_window = nullptr;
    // One test points g_game at a descriptor on its own stack, so it must not outlive that test.
    g_game = nullptr;
    SDL_ResetHint("SDL_RENDER_DRIVER");
    // The hit-test test holds left Ctrl through SDL_SetModState; without this reset, later hit
    // tests would see a drag.
    SDL_SetModState(KMOD_NONE);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    HostFilesTest::TearDown();
  }
  void open_window(int w, int h) {
    g_window = sdl_create_window("test", w, h, {.resizable = true, .fullscreen = false, .borderless = false, .opengl = false});
    ASSERT_NE(g_window, nullptr) << SDL_GetError();
  }
};

// Enumeration puts "auto" and "opengl" first, then SDL's drivers without the GL ones. Each driver
// is labelled with its own id, except "software", which is labelled "Software". A second call
// leaves the count unchanged, so the list is built once.
TEST_F(RendererTest, ListStartsWithAutoAndOpenGLThenSdlDriversWithoutTheGLOnes) {
  RendererEnumerate();
  ASSERT_GE(g_renderer_count, 3);
  EXPECT_STREQ(g_renderer_id[0], "auto");
  EXPECT_STREQ(g_renderer_label[0], "Auto");
  EXPECT_STREQ(g_renderer_id[1], "opengl");
  EXPECT_STREQ(g_renderer_label[1], "OpenGL");
  for (int i = 2; i < g_renderer_count; ++i) {
    EXPECT_STRNE(g_renderer_id[i], "opengl");
    EXPECT_STRNE(g_renderer_id[i], "opengles2");
    EXPECT_STRNE(g_renderer_id[i], "opengles");
    // A non-zero strcmp means any id other than "software" must be its own label.
    EXPECT_STREQ(g_renderer_label[i], std::strcmp(g_renderer_id[i], "software") ? g_renderer_id[i] : "Software");
  }
  const int count = g_renderer_count;
  RendererEnumerate();
  EXPECT_EQ(g_renderer_count, count) << "built once";
}

TEST_F(RendererTest, ChoiceFallsBackToAutoForUnknownAndOpenGLRequests) {
  struct Case {
    const char *renderer;
    int output_method;
    const char *message_id;  // null: no message
    const char *stored;
    int method_after;
  };
  // Reading the table: an unknown id, or one whose letter case differs, warns and falls back to
  // "auto". Asking for OpenGL, by name or through output method 2, keeps "opengl" stored but warns
  // and sets the method to 0. An empty name with method 1 becomes "software" and keeps method 1.
  // "auto" with method 1 resets the method to 0. No case sets the driver hint, and every case
  // installs the SDL backend's functions.
  const Case cases[] = {
      {"vulkan", 0, "vulkan", "auto", 0},
      {"Software", 0, "Software", "auto", 0},  // the letter case must match
      {"opengl", 0, "opengl", "opengl", 0},
      {"", 2, "opengl", "opengl", 0},
      {"", 1, nullptr, "software", 1},
      {"", 0, nullptr, "auto", 0},
      {"auto", 1, nullptr, "auto", 0},
  };
  for (const Case &c : cases) {
    renderer_reset();
    SDL_ResetHint("SDL_RENDER_DRIVER");
    std::snprintf(g_config.renderer, sizeof g_config.renderer, "%s", c.renderer);
    g_config.output_method = uint8_t(c.output_method);
    // capture runs the call and returns what it wrote to standard output and standard error, so
    // the warning can be compared byte for byte.
    const host_test::Captured out = capture([] { RendererChoose(); });
    EXPECT_EQ(out.err, c.message_id ? unavailable(c.message_id) : "") << c.renderer << "/" << c.output_method;
    EXPECT_STREQ(g_config.renderer, c.stored) << c.renderer;
    EXPECT_EQ(g_config.output_method, c.method_after) << c.renderer;
    EXPECT_EQ(SDL_GetHint("SDL_RENDER_DRIVER"), nullptr) << c.renderer;
    EXPECT_EQ(g_renderer_funcs.BeginDraw, SdlRenderer_BeginDraw);
    EXPECT_EQ(g_renderer_funcs.Init, SdlRenderer_Init);
  }
  // A driver SDL has sets the hint and leaves a breadcrumb.
  renderer_reset();
  // Index 2 is the first real SDL driver after auto and opengl. The check is skipped when that
  // driver is "software".
  RendererEnumerate();
  ASSERT_GT(g_renderer_count, 2);
  const std::string id = g_renderer_id[2];
  if (id != "software") {
    std::snprintf(g_config.renderer, sizeof g_config.renderer, "%s", id.c_str());
    RendererChoose();
    EXPECT_STREQ(SDL_GetHint("SDL_RENDER_DRIVER"), id.c_str());
    // The last breadcrumb names both the driver and the configuration key it came from.
    EXPECT_EQ(host_double().breadcrumbs.back(), "renderer request: " + id + " ([Graphics] Renderer)");
  }
}

TEST_F(RendererTest, LetterboxKeepsTheDisplayAspectAndFillsSmallGaps) {
  struct Case {
    int aspect, ignore, width, height, out_w, out_h;
    DesktopRect want;
  };
  // The last two cases: ignoring the aspect stretches the picture over the whole output, and a
  // zero-sized output still yields a 1 x 1 rectangle at the origin.
  const Case cases[] = {
      // 342 x 224 at 4:3 units: 399 wide, scale 4.812; the 2-line gap is filled.
      {0, 0, 342, 224, 1920, 1080, {0, 0, 1920, 1080}},
      // 256 at 4:3 is 298.67 wide; scale min(3.348, 2.232): 667 x 500, centred.
      {0, 0, 256, 224, 1000, 500, {166, 0, 667, 500}},
      // 8:7 draws square pixels: 256 x 224 in 640 x 480 scales by 2.143 to 549 x 480.
      {1, 0, 256, 224, 640, 480, {45, 0, 549, 480}},
      // 1:1 aspect table entry 7/8: 224 x 224 display; tall output, centred vertically.
      {2, 0, 256, 224, 448, 900, {0, 226, 448, 448}},
      // An out-of-range aspect counts as 4:3.
      {9, 0, 256, 224, 1000, 500, {166, 0, 667, 500}},
      {0, 1, 256, 224, 1000, 500, {0, 0, 1000, 500}},
      {0, 0, 256, 224, 0, 0, {0, 0, 1, 1}},
  };
  for (const Case &c : cases) {
    g_config.display_aspect = uint8_t(c.aspect);
    g_config.ignore_aspect_ratio = uint8_t(c.ignore);
    // renderer_letterbox reads display_aspect and ignore_aspect_ratio from g_config, which are set
    // just above, not passed in.
    const DesktopRect r = renderer_letterbox(c.width, c.height, c.out_w, c.out_h);
    EXPECT_EQ(r.x, c.want.x) << c.width << " in " << c.out_w << "x" << c.out_h;
    EXPECT_EQ(r.y, c.want.y) << c.width << " in " << c.out_w << "x" << c.out_h;
    EXPECT_EQ(r.w, c.want.w) << c.width << " in " << c.out_w << "x" << c.out_h;
    EXPECT_EQ(r.h, c.want.h) << c.width << " in " << c.out_w << "x" << c.out_h;
  }
}

// A viewport hook for the backend test: it moves the letterbox destination 5 pixels right, so the
// test can see that the hook's result reaches g_sdl_present_rect.
void shifted_viewport(int, int, int, int, DesktopRect *dst) { dst->x += 5; }

TEST_F(RendererTest, SdlBackendHandsOutASurfaceAndLetterboxesIt) {
  open_window(640, 480);
  RendererChoose();
  const host_test::Captured init = capture([] { ASSERT_TRUE(g_renderer_funcs.Init(g_window)); });
  EXPECT_EQ(init.out, "");
  int w = 0, h = 0;
  g_renderer_funcs.GetOutputSize(&w, &h);
  // Both sizes are packed into one number so that a single check covers them: 640 x 480 gives
  // 6400480.
  EXPECT_EQ(w * 10000 + h, 6400480);

  uint8_t *pixels = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(342, 224, &pixels, &pitch);
  ASSERT_NE(pixels, nullptr);
  EXPECT_GE(pitch, 342 * 4);
  // Rows are reached through pitch, which may exceed 342 * 4, so any padding after each row is
  // left untouched.
  for (int y = 0; y < 224; ++y) std::memset(pixels + size_t(y) * pitch, 0x7F, 342 * 4);
  // 399 x 224 display units in 640 x 480: scale 1.604, 640 x 359, 121 lines to share.
  EXPECT_EQ(g_sdl_present_rect.x, 0);
  // The 121 spare lines split as 60 above and 61 below, so the odd line goes to the bottom.
  EXPECT_EQ(g_sdl_present_rect.y, 60);
  EXPECT_EQ(g_sdl_present_rect.w, 640);
  EXPECT_EQ(g_sdl_present_rect.h, 359);
  // The source rectangle is the picture size passed to BeginDraw, 342 x 224.
  EXPECT_EQ(g_sdl_renderer_rect.w * 1000 + g_sdl_renderer_rect.h, 342224);
  g_renderer_funcs.EndDraw();

  // Another size re-creates the texture; the viewport hook may move the picture.
  DesktopDescriptor d{};
  d.viewport = shifted_viewport;
  g_game = &d;
  g_renderer_funcs.BeginDraw(256, 224, &pixels, &pitch);
  ASSERT_NE(pixels, nullptr);
  int tw = 0, th = 0;
  // Querying the texture shows it was re-created at the new 256 x 224 size rather than reused.
  SDL_QueryTexture(g_texture, nullptr, nullptr, &tw, &th);
  EXPECT_EQ(tw * 1000 + th, 256224);
  // Letterboxing alone would give x 0 here, since 298.67 x 224 display units scaled by 2.143 fill
  // 640 x 480 exactly; the hook's +5 makes it 5.
  EXPECT_EQ(g_sdl_present_rect.x, 5);
  g_renderer_funcs.EndDraw();
  g_renderer_funcs.Reconfigure();
  g_renderer_funcs.Destroy();
  // Destroy must clear both globals, since other code tests them against null.
  EXPECT_EQ(g_renderer, nullptr);
  EXPECT_EQ(g_texture, nullptr);
}

// With the frame-timing variable set, Init prints a "Renderer:" line on standard output. Output
// method 1 selects the software driver, and a shader with a non-OpenGL backend is refused with a
// warning on standard error.
TEST_F(RendererTest, ProfilingSwitchPrintsTheRendererLineAndShadersAreRefused) {
  env_.set("TARVIX_FRAME_TIMING", "t.csv");
  open_window(320, 240);
  g_config.output_method = 1;
  g_config.shader = "crt.glsl";
  RendererChoose();
  const host_test::Captured init = capture([] { ASSERT_TRUE(g_renderer_funcs.Init(g_window)); });
  EXPECT_EQ(init.err, "Warning: Shaders are supported only with the OpenGL backend\n");
  EXPECT_EQ(init.out.rfind("Renderer: software (vsync=", 0), 0u) << init.out;
  EXPECT_NE(init.out.find(" simulation_hz=60.098812)\n"), std::string::npos) << init.out;
}

// The hit test uses a 20-pixel band on each edge of the 400 x 300 window: x or y below 20, or at
// 380 or 280 and above. A point in two bands is a corner. Holding Ctrl turns any point, even a
// corner, into a drag.
TEST_F(RendererTest, HitTestGivesResizeBandsAndCtrlDrags) {
  open_window(400, 300);
  struct Case {
    int x, y;
    SdlHitTestResult want;
  };
  const Case cases[] = {
      {5, 5, SdlHitTestResult::kResizeTopLeft},       {200, 19, SdlHitTestResult::kResizeTop},
      {390, 3, SdlHitTestResult::kResizeTopRight},    {399, 150, SdlHitTestResult::kResizeRight},
      {385, 290, SdlHitTestResult::kResizeBottomRight}, {200, 280, SdlHitTestResult::kResizeBottom},
      {0, 299, SdlHitTestResult::kResizeBottomLeft},  {19, 150, SdlHitTestResult::kResizeLeft},
      {20, 20, SdlHitTestResult::kNormal},            {379, 279, SdlHitTestResult::kNormal},
  };
  for (const Case &c : cases) {
    const SdlPoint p{c.x, c.y};
    EXPECT_EQ(HitTestCallback(g_window, &p, nullptr), c.want) << c.x << "," << c.y;
  }
  SDL_SetModState(KMOD_LCTRL);
  const SdlPoint corner{5, 5};
  EXPECT_EQ(HitTestCallback(g_window, &corner, nullptr), SdlHitTestResult::kDraggable);
}

// The dummy display is 1024 x 768 and reports no borders (31, 1, 1, 1 are
// assumed): a 320 x 240 base fits three times.
TEST_F(RendererTest, WindowScaleStopsAtTheLargestFittingScale) {
  SdlRect usable{};
  open_window(640, 480);
  ASSERT_TRUE(sdl_get_window_display_usable_bounds(g_window, &usable));
  // Both usable sizes are packed into one number, as above; the dummy display gives 1024 x 768.
  ASSERT_EQ(usable.w * 10000 + usable.h, 10240768);
  struct Step {
    int delta, scale;
  };
  // Starting from scale 2, +1 gives 3 (960 x 720). A further +1 stays at 3 because 1280 x 960 does
  // not fit. -5 stops at 1, and +1 returns to 2.
  for (const Step &s : {Step{1, 3}, Step{1, 3}, Step{-5, 1}, Step{1, 2}}) {
    ChangeWindowScale(s.delta);
    EXPECT_EQ(g_current_window_scale, s.scale);
    int w = 0, h = 0;
    sdl_get_window_size(g_window, &w, &h);
    EXPECT_EQ(w, 320 * s.scale);
    EXPECT_EQ(h, 240 * s.scale);
  }
  // Centred on the pointer (at 0, 0 here) and kept inside the usable area.
  int x = 0, y = 0;
  SDL_GetWindowPosition(g_window, &x, &y);
  // Centring on a pointer at the origin would put the window at negative coordinates, so it is
  // pushed to the usable area's corner plus the assumed left and top borders.
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 31);
}

}  // namespace
