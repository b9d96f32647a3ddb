/*
 * Lists the available render back ends, picks one from the [Graphics] settings, and fills
 * g_renderer_funcs with either the OpenGL back end's functions or the SDL renderer functions
 * defined here. The SDL path keeps one streaming ARGB texture, which is recreated whenever the
 * frame size changes. BeginDraw locks that texture for the caller to fill. EndDraw unlocks it and
 * draws it into a letterboxed rectangle, which the descriptor's viewport hook may replace, and
 * then presents. Vsync and filtering follow the configuration at Init and on Reconfigure. The file
 * also provides the window's hit test and the window-scale step, which keeps the window inside the
 * display's usable area.
 */
#include "host/desktop_renderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/dulm_config.h"
#include "platform/host_contract.h"
#include "host/host_env.h"
#include "host/opengl_stub.h"
#include "host/sdl_render.h"

RendererFuncs g_renderer_funcs;
// Parallel tables sharing one index. After enumeration, index 0 is "auto" and index 1 is "opengl".
char g_renderer_id[kRendererMax][kRendererIdSize];
char g_renderer_label[kRendererMax][kRendererIdSize];
int g_renderer_count = 0;
SDL_Renderer *g_renderer = nullptr;
SDL_Texture *g_texture = nullptr;
DesktopRect g_sdl_renderer_rect;
DesktopRect g_sdl_present_rect;

namespace {

// Width factor for each [Graphics] display aspect 0..2; any other value uses entry 0. Example:
// aspect 0 turns 256 into 256 * 7 / 6 = 298.67.
constexpr uint8_t kNumerators[] = {7, 1, 7};
constexpr uint8_t kDenominators[] = {6, 1, 8};
constexpr int kHitBorder = 20;
constexpr int kMaxWindowScale = 10;
constexpr double kDefaultDisplayHz = 60.0;

struct DriverLabel {
  const char *id, *label;
};
constexpr DriverLabel kDriverLabels[] = {
    {"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"}, {"vulkan", "Vulkan"},
    {"metal", "Metal"},         {"gpu", "SDL3_GPU"},           {"software", "Software"},
};

// Names longer than kRendererIdSize - 1 are cut by snprintf.
void add_renderer(const char *id, const char *label) {
  std::snprintf(g_renderer_id[g_renderer_count], kRendererIdSize, "%s", id);
  std::snprintf(g_renderer_label[g_renderer_count], kRendererIdSize, "%s", label);
  ++g_renderer_count;
}

int find_renderer(const char *id) {
  for (int i = 0; i < g_renderer_count; ++i)
    if (std::strcmp(g_renderer_id[i], id) == 0) return i;
  return -1;
}

void report_unavailable(const char *id) {
  std::fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", id);
}

double window_display_hz() {
  double hz = 0;
  return sdl_get_window_display_refresh_rate(g_window, &hz) ? hz : kDefaultDisplayHz;
}

// 0 when presentation paces itself or frame delay is off, -1 adaptive, else 1.
int wanted_vsync() {
  // A positive presentation rate from the title means it paces itself, so vsync is turned off.
  if (g_game && g_game->presentation_hz && g_game->presentation_hz(window_display_hz()) > 0) return 0;
  if (g_config.disable_frame_delay || g_config.vsync == 0) return 0;
  return g_config.vsync == 2 ? -1 : 1;
}

void apply_vsync(int mode) {
  // When adaptive vsync (-1) is refused, ordinary vsync is tried instead. A refusal of 0 or 1 is
  // left as it is.
  if (!sdl_set_render_vsync(g_renderer, mode) && mode < 0) sdl_set_render_vsync(g_renderer, 1);
}

SdlScaleMode scale_mode() { return g_config.linear_filtering ? SdlScaleMode::kLinear : SdlScaleMode::kNearest; }

SDL_Texture *make_texture(int width, int height) {
  SDL_Texture *texture = sdl_create_streaming_texture_argb8888(g_renderer, width, height);
  if (texture) {
    // Blending is off so the frame's alpha byte never lets the cleared background show through.
    sdl_set_texture_blending(texture, false);
    sdl_set_texture_scale_mode(texture, scale_mode());
  }
  return texture;
}

// The gap rule of one axis: a gap up to one source pixel's worth is filled.
void place_axis(int out, int source, int scaled, int *at, int *size) {
  const int gap = out - scaled;
  if (gap > 0 && gap <= int(std::ceil(double(out) / double(source)))) {
    *at = 0;
    *size = out;
  } else {
    *at = gap / 2;
    *size = scaled;
  }
}

}  // namespace

void RendererEnumerate() {
  // Enumerates only once, until renderer_reset clears the count.
  if (g_renderer_count > 0) return;
  add_renderer("auto", "Auto");
  add_renderer("opengl", "OpenGL");
  for (int i = 0; i < sdl_get_num_render_drivers() && g_renderer_count < kRendererMax; ++i) {
    const char *name = sdl_get_render_driver(i);
    // SDL's OpenGL drivers are skipped, so the "opengl" entry above is the only OpenGL choice.
    // Unknown driver names are shown under their own name.
    if (!name || !*name || !std::strcmp(name, "opengl") || !std::strcmp(name, "opengles2") ||
        !std::strcmp(name, "opengles"))
      continue;
    const char *label = name;
    for (const DriverLabel &known : kDriverLabels)
      if (std::strcmp(known.id, name) == 0) label = known.label;
    add_renderer(name, label);
  }
}

void RendererChoose() {
  RendererEnumerate();
  // An explicit [Graphics] Renderer wins; otherwise output_method 2 selects opengl, 1 selects
  // software, and anything else selects auto.
  const char *request = g_config.renderer[0] ? g_config.renderer
                        : g_config.output_method == 2 ? "opengl"
                        : g_config.output_method == 1 ? "software"
                                                      : "auto";
  int chosen = find_renderer(request);
  if (chosen < 0) {
    if (std::strcmp(request, "auto") != 0) report_unavailable(request);
    chosen = 0;
  }
  const char *id = g_renderer_id[chosen];
  // The chosen id is written back into the configuration, truncated to fit, so the setting names
  // what is actually in use.
  const size_t length = strnlen(id, sizeof g_config.renderer - 1);
  std::memcpy(g_config.renderer, id, length);
  g_config.renderer[length] = 0;

  g_renderer_funcs = RendererFuncs{};
  if (std::strcmp(id, "opengl") == 0) {
    OpenGLRenderer_Create(&g_renderer_funcs);
    // If OpenGL leaves Init unset, it is reported and the SDL path is used with automatic driver
    // choice.
    if (g_renderer_funcs.Init) return;
    report_unavailable(id);
    id = "auto";
  }
  if (std::strcmp(id, "software") == 0) {
    g_config.output_method = 1;
  } else {
    g_config.output_method = 0;
    if (std::strcmp(id, "auto") != 0) {
      // The hint has to be set before Init creates the renderer so that SDL picks this driver.
      sdl_set_hint("SDL_RENDER_DRIVER", id);
      host_report_breadcrumb("renderer request: %s ([Graphics] Renderer)", id);
    }
  }
  g_renderer_funcs = {SdlRenderer_Init,      SdlRenderer_Destroy, SdlRenderer_GetOutputSize,
                      SdlRenderer_BeginDraw, SdlRenderer_EndDraw, SdlRenderer_Reconfigure};
}

bool SdlRenderer_Init(SDL_Window *window) {
  if (g_config.shader) std::fputs("Warning: Shaders are supported only with the OpenGL backend\n", stderr);
  const int vsync = wanted_vsync();
  // The software renderer gets no vsync call.
  if (g_config.output_method == 1) {
    g_renderer = sdl_create_renderer(window, "software");
  } else {
    g_renderer = sdl_create_renderer(window, nullptr);
    if (g_renderer) apply_vsync(vsync);
  }
  if (!g_renderer) {
    std::printf("Failed to create renderer: %s\n", sdl_get_error());
    return false;
  }
  if (HostGetenv("HOST_PROFILE") || HostGetenv("FRAME_TIMING")) {
    int reported = -2;
    // -2 in the printed line means the renderer did not report a vsync mode.
    if (!sdl_get_render_vsync(g_renderer, &reported)) reported = -2;
    const char *name = sdl_get_renderer_name(g_renderer);
    std::printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", name ? name : "(unknown)", reported,
                window_display_hz(), g_simulation_hz);
  }
  // The first texture matches the current frame size; BeginDraw recreates it when the size
  // changes.
  g_texture = make_texture(g_snes_width, g_snes_height);
  if (!g_texture) {
    std::printf("Failed to create texture: %s\n", sdl_get_error());
    return false;
  }
  return true;
}

void SdlRenderer_Destroy() {
  sdl_destroy_texture(g_texture);
  g_texture = nullptr;
  sdl_destroy_renderer(g_renderer);
  g_renderer = nullptr;
}

void SdlRenderer_GetOutputSize(int *width, int *height) {
  // A failure yields 0 x 0, which makes the caller fall back to other size sources.
  if (!sdl_get_current_render_output_size(g_renderer, width, height)) *width = *height = 0;
}

DesktopRect renderer_letterbox(int width, int height, int out_w, int out_h) {
  // The whole output, at least 1 x 1, is returned when aspect is ignored or any size is not
  // positive.
  DesktopRect rect{0, 0, out_w > 1 ? out_w : 1, out_h > 1 ? out_h : 1};
  if (g_config.ignore_aspect_ratio || width <= 0 || height <= 0 || out_w <= 0 || out_h <= 0) return rect;
  const int aspect = g_config.display_aspect < 3 ? g_config.display_aspect : 0;
  const double display_w = double(width) * kNumerators[aspect] / kDenominators[aspect];
  // Example: 256 x 224 into 1280 x 720 at aspect 0: display_w 298.67, scale = min(4.286, 3.214) =
  // 3.214, giving 960 x 720. The 320-pixel horizontal gap is more than ceil(1280 / 256) = 5, so
  // the picture is centred at x = 160.
  const double scale = std::fmin(out_w / display_w, double(out_h) / height);
  place_axis(out_w, width, int(display_w * scale + 0.5), &rect.x, &rect.w);
  place_axis(out_h, height, int(height * scale + 0.5), &rect.y, &rect.h);
  return rect;
}

void SdlRenderer_BeginDraw(int width, int height, uint8_t **pixels, int *pitch) {
  *pixels = nullptr;
  int tw = 0, th = 0;
  if (!sdl_get_texture_size(g_texture, &tw, &th) || tw != width || th != height) {
    sdl_destroy_texture(g_texture);
    g_texture = make_texture(width, height);
    if (!g_texture) Die("SDL texture allocation failed");
  }
  g_sdl_renderer_rect = {0, 0, width, height};
  int out_w = 0, out_h = 0;
  if (sdl_get_current_render_output_size(g_renderer, &out_w, &out_h)) {
    g_sdl_present_rect = renderer_letterbox(width, height, out_w, out_h);
  } else {
    out_w = out_h = 0;
    // An unknown output size gives a 1 x 1 target rectangle.
    g_sdl_present_rect = {0, 0, 1, 1};
  }
  // The title's hook gets the final say over the target rectangle.
  if (g_game && g_game->viewport) g_game->viewport(width, height, out_w, out_h, &g_sdl_present_rect);
  void *locked = nullptr;
  if (!sdl_lock_texture(g_texture, &locked, pitch)) {
    std::printf("Failed to lock texture: %s\n", sdl_get_error());
    return;
  }
  *pixels = static_cast<uint8_t *>(locked);
}

void SdlRenderer_EndDraw() {
  sdl_unlock_texture(g_texture);
  sdl_render_clear(g_renderer);
  const SdlFRect src{float(g_sdl_renderer_rect.x), float(g_sdl_renderer_rect.y), float(g_sdl_renderer_rect.w),
                     float(g_sdl_renderer_rect.h)};
  const SdlFRect dst{float(g_sdl_present_rect.x), float(g_sdl_present_rect.y), float(g_sdl_present_rect.w),
                     float(g_sdl_present_rect.h)};
  sdl_render_texture(g_renderer, g_texture, &src, &dst);
  sdl_render_present(g_renderer);
}

void SdlRenderer_Reconfigure() {
  // Vsync is not reapplied to the software renderer, matching Init.
  if (g_renderer && g_config.output_method != 1) apply_vsync(wanted_vsync());
  if (g_texture) sdl_set_texture_scale_mode(g_texture, scale_mode());
}

SdlHitTestResult HitTestCallback(SDL_Window *window, const SdlPoint *point, void *) {
  // Fullscreen windows get no hit zones. With Ctrl held, the whole window drags.
  if (sdl_window_is_fullscreen(window)) return SdlHitTestResult::kNormal;
  if (sdl_ctrl_held()) return SdlHitTestResult::kDraggable;
  int w = 0, h = 0;
  sdl_get_window_size(window, &w, &h);
  // Bands kHitBorder pixels wide along each edge resize the window, and corner overlaps pick the
  // diagonal zones.
  const bool left = point->x < kHitBorder, right = point->x >= w - kHitBorder;
  if (point->y < kHitBorder)
    return left ? SdlHitTestResult::kResizeTopLeft : right ? SdlHitTestResult::kResizeTopRight : SdlHitTestResult::kResizeTop;
  if (point->y >= h - kHitBorder)
    return left    ? SdlHitTestResult::kResizeBottomLeft
           : right ? SdlHitTestResult::kResizeBottomRight
                   : SdlHitTestResult::kResizeBottom;
  if (left) return SdlHitTestResult::kResizeLeft;
  if (right) return SdlHitTestResult::kResizeRight;
  return SdlHitTestResult::kNormal;
}

void ChangeWindowScale(int delta) {
  SDL_Window *window = g_window;
  // Fullscreen, minimised and maximised windows are left alone.
  if (!window || sdl_window_is_fullscreen(window) || sdl_window_is_minimized(window) ||
      sdl_window_is_maximized(window))
    return;
  const int base_w = desktop_window_base_width(), base_h = desktop_window_base_height();
  if (base_w <= 0 || base_h <= 0) return;
  SdlRect usable{};
  const bool known = sdl_get_window_display_usable_bounds(window, &usable);
  WindowFrame frame = kWindowFrameGuess;
  if (known && !sdl_get_window_borders_size(window, &frame.top, &frame.left, &frame.bottom, &frame.right))
    frame = kWindowFrameGuess;
  const auto [top, left, bottom, right] = frame;
  int max_scale = kMaxWindowScale;
  if (known) {
    // Adding a quarter of the base size before dividing lets a scale count even when it overshoots
    // by up to a quarter. Example: usable width 1918 after borders with base 256 gives (1918 + 64)
    // / 256 = 7.
    const int fit_w = (usable.w - left - right + base_w / 4) / base_w;
    const int fit_h = (usable.h - top - bottom + base_h / 4) / base_h;
    max_scale = fit_w < fit_h ? fit_w : fit_h;
  }
  int scale = g_current_window_scale + delta;
  if (scale > max_scale) scale = max_scale;
  // Clamped to 1..max_scale; with no room at all the result is still 1. Without known bounds the
  // maximum is 10.
  if (scale < 1) scale = 1;
  g_current_window_scale = uint8_t(scale);
  const int w = base_w * scale, h = base_h * scale;
  sdl_set_window_size(window, w, h);
  // Without usable bounds the window is just centred.
  if (!known) {
    sdl_center_window(window);
    return;
  }
  int mouse_x = 0, mouse_y = 0;
  sdl_get_global_mouse_state(&mouse_x, &mouse_y);
  // Centres the window on the mouse, then pulls it back inside the usable area minus the frame.
  // The top/left bound is applied last, so it wins when the window is larger than the area.
  auto clamp_axis = [](int mouse, int size, int origin, int extent, int before, int after) {
    const int wanted = mouse - size / 2, last = origin + extent - after - size;
    const int at = wanted < last ? wanted : last;
    return at > origin + before ? at : origin + before;
  };
  sdl_set_window_position(window, clamp_axis(mouse_x, w, usable.x, usable.w, left, right),
                          clamp_axis(mouse_y, h, usable.y, usable.h, top, bottom));
}

// Destroys the SDL objects and clears the table, the renderer list and the rectangles, so the next
// RendererChoose enumerates again.
void renderer_reset() {
  SdlRenderer_Destroy();
  g_renderer_funcs = RendererFuncs{};
  g_renderer_count = 0;
  g_sdl_renderer_rect = g_sdl_present_rect = DesktopRect{};
}
