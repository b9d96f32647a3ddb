/*
 * Sizes each frame, has the picture unit draw into g_my_pixels, composes that buffer (through the
 * descriptor's compose hook or else the widescreen presentation) into g_frame_stage, adds the
 * on-screen display and copies the rows into the renderer's surface between BeginDraw and EndDraw.
 * Each composed frame is also copied into g_frozen_frame before the on-screen display is added.
 * The overlay and pause presentations later redraw from that copy, doubled or dimmed. The
 * environment switches are read once into s_switches and drive the screenshot, the
 * per-presentation PPM files and the CSV log. desktop_present_reset clears that state, the frozen
 * frame and the remembered drawable size.
 */
#include "host/desktop_present.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "console/ppu.h"
#include "console/ppu_widescreen.h"
#include "console/snes.h"
#include "host/desktop_renderer.h"
#include "host/desktop_state.h"
#include "host/dulm_config.h"
#include "host/frame_dump.h"
#include "platform/host_contract.h"
#include "host/host_env.h"
#include "host/host_paths.h"
#include "host/host_timing.h"
#include "host/sdl_window.h"
#include "host/snes_osd.h"
#include "host/snes_overlay_draw.h"
#include "host/snes_rewind.h"
#include "host/snes_savestate_menu.h"
#include "host/widescreen.h"
#include "platform/platform.h"
#include "base/util.h"
#include "runtime/apu_bridge.h"
#include "runtime/common_rtl.h"
#include "base/crc32.h"

// The picture unit draws here. Rows are 256 * 4 bytes apart, or width * 4 for widescreen titles
// (see PreparePpuFrame).
uint32_t g_my_pixels[kFrameBufferWidth * kFrameBufferHeight];
// Rows are packed at width * 4 bytes, with no padding, whatever the renderer's pitch is.
uint32_t g_frame_stage[kStageWidth * kStageHeight];
uint32_t g_frozen_frame[kStageWidth * kStageHeight];
int g_frozen_w = 0, g_frozen_h = 0;
// output_size falls back to these when neither the renderer nor the window reports a positive
// size.
int g_last_drawable_width = 0, g_last_drawable_height = 0;

namespace {

// Used when the descriptor gives no positive size, or when prepare_frame leaves a size outside the
// limits.
constexpr int kDefaultWidth = 256;
constexpr int kDefaultHeight = 224;

// The picture switches, read on first use. Empty values count as unset.
struct PictureSwitches {
  bool loaded;
  std::string screenshot;
  // The screenshot is taken at the first presentation whose g_present_frame is at least this; the
  // default is 1.
  uint32_t screenshot_frame;
  bool screenshot_done;
  std::string dir;  // absolute against the directory the program was started in
  // Set after the first attempt to create the directory, whatever that attempt returned.
  bool dir_made;
  std::string present_log;
  bool present_log_refused;  // said once; later presentations still try
  // Inclusive range of g_present_frame that gets logged; the defaults are 0 and INT32_MAX.
  uint32_t from, to;
  std::string overlay_dump, rewind_dump;
  bool overlay_dump_done, rewind_dump_done;
};
// Zero-initialised static, so loaded starts false and the first switches() call reads the
// environment.
PictureSwitches s_switches;
// Stays open across presentations; only desktop_present_reset closes it.
std::FILE *s_present_log = nullptr;
// Numbers the logged presentations, naming the PPM files and filling the first CSV column. It
// advances only for presentations that pass the filters.
uint32_t s_present_count = 0;

// Returns null for both unset and empty values, so the two cases behave alike.
const char *switch_text(const char *name) {
  const char *value = HostGetenv(name);
  return value && *value ? value : nullptr;
}

std::string switch_string(const char *name) {
  const char *value = switch_text(name);
  return value ? value : "";
}

const PictureSwitches &switches() {
  if (!s_switches.loaded) {
    s_switches.loaded = true;
    s_switches.screenshot = switch_string("SCREENSHOT");
    s_switches.screenshot_frame = HostGetenvNumber("SCREENSHOT_FRAME", 1);
    s_switches.dir = tarvix_abspath_or_given(switch_text("SCREENSHOT_DIR"));
    s_switches.present_log = switch_string("PRESENT_LOG");
    s_switches.from = HostGetenvNumber("SCREENSHOT_FROM", 0);
    s_switches.to = HostGetenvNumber("SCREENSHOT_TO", INT32_MAX);
    s_switches.overlay_dump = switch_string("OVERLAY_DUMP");
    s_switches.rewind_dump = switch_string("REWIND_DUMP");
  }
  return s_switches;
}

// CRC over width * 4 bytes of each row, skipping any pitch padding, so equal pictures give equal
// values whatever their pitch. The result is the standard inverted form.
uint32_t composed_crc32(const uint32_t *pixels, int pitch, int width, int height) {
  uint32_t crc = 0xFFFFFFFFu;
  for (int y = 0; y < height; ++y)
    crc = crc32_update(crc, reinterpret_cast<const uint8_t *>(pixels) + size_t(y) * size_t(pitch), size_t(width) * 4);
  return ~crc;
}

// Mean over all pixels of (R + G + B) / 3, ignoring alpha. Example: every pixel 0x00FF8000 gives
// (255 + 128 + 0) / 3 = 127.667.
double composed_luma(const uint32_t *pixels, int pitch, int width, int height) {
  uint64_t sum = 0;
  for (int y = 0; y < height; ++y) {
    const uint32_t *row = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + size_t(y) * size_t(pitch));
    for (int x = 0; x < width; ++x) sum += ((row[x] >> 16) & 0xFF) + ((row[x] >> 8) & 0xFF) + (row[x] & 0xFF);
  }
  return double(sum) / 3.0 / (double(width) * double(height));
}

void log_presentation(const uint32_t *pixels, int pitch, int width, int height) {
  const PictureSwitches &s = switches();
  // With neither SCREENSHOT_DIR nor PRESENT_LOG set, nothing is written and the counter stays put.
  if (s.dir.empty() && s.present_log.empty()) return;
  if (g_present_frame < s.from || g_present_frame > s.to) return;
  if (!s.dir.empty() && !s_switches.dir_made) {
    platform_make_directory(s.dir.c_str());
    s_switches.dir_made = true;
  }
  // The log is opened at the first presentation in range. After a failure, opening is tried again
  // on each later presentation; present_log_refused only keeps the breadcrumb to one.
  if (!s_present_log) {
    char path[1024];
    // PRESENT_LOG wins; otherwise the log goes to presents.csv inside the directory.
    if (!s.present_log.empty()) std::snprintf(path, sizeof path, "%s", s.present_log.c_str());
    else std::snprintf(path, sizeof path, "%s/presents.csv", s.dir.c_str());
    s_present_log = platform_open_output_file(path, "w");
    if (s_present_log) {
      std::fputs("present,frame,alpha,crc32,luma\n", s_present_log);
    } else if (!s_switches.present_log_refused) {
      s_switches.present_log_refused = true;
      host_report_breadcrumb("present log: cannot write %s: %s", path, FileFailureText(path, platform_last_error()));
    }
  }
  if (s_present_log) {
    std::fprintf(s_present_log, "%u,%u,%.4f,%08x,%.3f\n", s_present_count, g_present_frame, g_present_alpha,
                 composed_crc32(pixels, pitch, width, height), composed_luma(pixels, pitch, width, height));
    // Flushed after every line, so the log is complete up to the last presentation even if the
    // process ends abruptly.
    std::fflush(s_present_log);
  }
  if (!s.dir.empty()) {
    char path[1024];
    // Example: count 7 gives present_000007.ppm.
    std::snprintf(path, sizeof path, "%s/present_%06u.ppm", s.dir.c_str(), s_present_count);
    WritePpm(path, pixels, pitch, width, height, g_present_frame, false);
  }
  ++s_present_count;
}

void take_screenshot(const uint32_t *pixels, int pitch, int width, int height) {
  const PictureSwitches &s = switches();
  if (s.screenshot.empty() || s_switches.screenshot_done || g_present_frame < s.screenshot_frame) return;
  // Marked done before writing, so a failed write is not tried again.
  s_switches.screenshot_done = true;
  WritePpm(s.screenshot.c_str(), pixels, pitch, width, height, g_present_frame, true);
}

void copy_rows(uint8_t *dst, int dst_pitch, const uint8_t *src, int src_pitch, int row_bytes, int rows) {
  for (int y = 0; y < rows; ++y)
    std::memcpy(dst + size_t(y) * size_t(dst_pitch), src + size_t(y) * size_t(src_pitch), size_t(row_bytes));
}

// Tries the renderer's output size, then the window size, then the last remembered size. Any
// positive result is remembered for next time.
void output_size(int *w, int *h) {
  *w = *h = 0;
  if (g_renderer_funcs.GetOutputSize) g_renderer_funcs.GetOutputSize(w, h);
  if ((*w <= 0 || *h <= 0) && !(g_window && sdl_get_window_size(g_window, w, h) && *w > 0 && *h > 0)) {
    *w = g_last_drawable_width;
    *h = g_last_drawable_height;
  }
  if (*w > 0 && *h > 0) {
    g_last_drawable_width = *w;
    g_last_drawable_height = *h;
  }
}

bool widescreen_title() { return g_game && g_game->widescreen; }

// The descriptor's compose hook, else the widescreen presentation.
void compose_frame(uint32_t *target, int pitch, int width, int height) {
  // A missing hook, or a hook that returns false, leads to the widescreen presentation.
  if (!(g_game && g_game->compose && g_game->compose(target, size_t(pitch), g_my_pixels, width, height, g_present_alpha)))
    RtlWidescreenPresent(target, pitch, g_my_pixels, width, height);
}

void draw_title_frame() {
  const double start = host_timing_start();
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  host_timing_stop(kStageRasterCapture, start);
}

// The first overlay picture of the run of each kind, when its switch names a file.
void dump_overlay(bool browser, const uint32_t *pixels, int pitch, int width, int height) {
  // Loads the switches if needed. The mutable s_switches is then used because the done flags get
  // written.
  switches();
  PictureSwitches &s = s_switches;
  const std::string &path = browser ? s.overlay_dump : s.rewind_dump;
  bool &done = browser ? s.overlay_dump_done : s.rewind_dump_done;
  if (path.empty() || done) return;
  // Set before the write, so each kind is attempted only once per run even if the write fails.
  done = true;
  if (WritePpm(path.c_str(), pixels, pitch, width, height, g_present_frame, false))
    std::fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path.c_str(), width, height,
                 browser ? "save-state browser" : "rewind filmstrip");
}

}  // namespace

void PreparePpuFrame() {
  int out_w = 0, out_h = 0;
  output_size(&out_w, &out_h);
  int width = g_game && g_game->frame_width > 0 ? g_game->frame_width : kDefaultWidth;
  int height = g_game && g_game->frame_height > 0 ? g_game->frame_height : kDefaultHeight;
  // The hook sees the output size and may change the frame size; the result is still checked
  // against the limits below.
  if (g_game && g_game->prepare_frame) g_game->prepare_frame(out_w, out_h, &width, &height);
  // Both limits stay inside the frame buffer and the staging surface.
  const int limit = widescreen_title() ? kWidescreenMaxWidth : kStageWidth;
  // Example: a widescreen title asking for 900 gets 256, because its limit is kWidescreenMaxWidth
  // = 800; other titles may go up to kStageWidth = 1024.
  if (width <= 0 || width > limit) width = kDefaultWidth;
  if (height < 1 || height > kStageHeight) height = kDefaultHeight;
  g_snes_width = width;
  g_snes_height = height;
  // The margin added on each side. Example: width 400 gives (400 - 256) / 2 = 72; width 257 gives
  // 0, so widescreen stays inactive.
  g_ws_extra = widescreen_title() ? (width - kDefaultWidth) / 2 : 0;
  g_ws_active = g_ws_extra != 0;
  // Re-synced from the configuration every frame, so toggling the setting takes effect on the next
  // frame.
  g_ppu_render_flags = g_config.no_sprite_limits ? g_ppu_render_flags | kPpuRenderNoSpriteLimits
                                                 : g_ppu_render_flags & ~kPpuRenderNoSpriteLimits;
  // The line renderer is added only for this frame's drawing and is not stored in
  // g_ppu_render_flags.
  const int flags = g_ws_active ? g_ppu_render_flags | kPpuRenderLineRenderer : g_ppu_render_flags;
  // Without a picture unit, the size and widescreen state above are still updated.
  if (!g_ppu) return;
  // Example: a widescreen title at width 400 gets a 1600-byte pitch; other titles always get 1024
  // bytes.
  PpuBeginDrawing(g_ppu, g_my_pixels, uint32_t(widescreen_title() ? width * 4 : kDefaultWidth * 4), uint32_t(flags));
  PpuSetExtraSpace(g_ppu, uint16_t(g_ws_extra));
}

void DrawGuestFrame(int frame) {
  PreparePpuFrame();
  if (g_game && g_game->draw_before) g_game->draw_before(frame);
  draw_title_frame();
  if (g_game && g_game->draw_after) g_game->draw_after(g_my_pixels, frame);
}

void RunaheadCapture(void *ctx, bool last) {
  // ctx points at a uint32_t counter; the frame drawn is that counter plus one.
  if (last) DrawGuestFrame(int(*static_cast<const uint32_t *>(ctx) + 1));
  else draw_title_frame();
}

void ComposeOsd(uint32_t *pixels, int pitch, int width, int height, int divisor) {
  uint32_t *image = nullptr;
  int w = 0, h = 0;
  // The main display is drawn at the margin in the top-left corner. The volume image is drawn
  // against the right margin, centred vertically. Both are scaled by 1/divisor; example: a 200 x
  // 40 image at divisor 2 covers 100 x 20.
  if (snes_osd_image(&image, &w, &h) && w > 0 && h > 0)
    snes_ovl_blit_panel_rect(pixels, pitch, width, height, image, w, h, kOsdMargin / divisor, kOsdMargin / divisor,
                             w / divisor, h / divisor);
  if (snes_osd_volume_image(&image, &w, &h) && w > 0 && h > 0)
    snes_ovl_blit_panel_rect(pixels, pitch, width, height, image, w, h, width - kOsdMargin / divisor - w / divisor,
                             (height - h / divisor) / 2, w / divisor, h / divisor);
  // Called even when no image was drawn.
  snes_osd_present_done();
}

void DrawPpuFrameWithPerf() {
  PreparePpuFrame();
  // The composition never outgrows the staging surface.
  const int width = std::min(g_snes_width, kStageWidth), height = std::min(g_snes_height, kStageHeight);
  double start = host_timing_start();
  uint8_t *surface = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(width, height, &surface, &pitch);
  host_timing_stop(kStageSurfaceAcquire, start);
  // EndDraw still pairs the BeginDraw. Nothing is composed, and the frozen frame keeps its
  // previous picture.
  if (!surface) {
    g_renderer_funcs.EndDraw();
    return;
  }
  start = host_timing_start();
  const int stage_pitch = width * 4;
  compose_frame(g_frame_stage, stage_pitch, width, height);
  // Copied before the on-screen display is added, so the overlay and pause pictures do not carry a
  // stale display.
  std::memcpy(g_frozen_frame, g_frame_stage, size_t(width) * size_t(height) * 4);
  g_frozen_w = width;
  g_frozen_h = height;
  ComposeOsd(g_frame_stage, stage_pitch, width, height, kOsdPanelScale);
  // Frame number for the dumps: the frame counter minus one, or 0 while the counter is 0.
  const uint32_t dump_frame = snes_frame_counter ? uint32_t(snes_frame_counter - 1) : 0;
  FrameDump_Present(dump_frame, g_frame_stage, stage_pitch, width, height);
  FrameDump_Ppu(dump_frame, g_ppu);
  take_screenshot(g_frame_stage, stage_pitch, width, height);
  log_presentation(g_frame_stage, stage_pitch, width, height);
  // Copies the packed stage rows into the renderer's surface, which may have a wider pitch.
  copy_rows(surface, pitch, reinterpret_cast<const uint8_t *>(g_frame_stage), stage_pitch, stage_pitch, height);
  host_timing_stop(kStageCompose, start);
  start = host_timing_start();
  g_renderer_funcs.EndDraw();
  host_timing_stop(kStageUploadPresent, start);
  if (g_profile)
    host_timing_add_record(g_present_frame, host_seconds_now() - g_profile_start_seconds, RtlLastFramePeriods());
}

// Uses the size set by the last PreparePpuFrame and adds no on-screen display.
void RtlDrawPpuFrame(uint32_t *dst, int pitch) {
  if (dst) compose_frame(dst, pitch, g_snes_width, g_snes_height);
}

bool ComposeStateThumbnail(uint32_t *dst, int capacity_pixels, int *width, int *height) {
  const int w = g_snes_width, h = g_snes_height;
  // Example: a 256 x 224 frame needs a capacity of at least 57344 pixels. width and height are
  // written only on success.
  if (!(g_game && g_game->compose) || int64_t(capacity_pixels) < int64_t(w) * h) return false;
  if (!g_game->compose(dst, size_t(w) * 4, g_my_pixels, w, h, 1.0)) return false;
  *width = w;
  *height = h;
  return true;
}

void PresentFrozenWithOverlay() {
  uint32_t *panel = nullptr;
  int panel_w = 0, panel_h = 0;
  const bool browser = snes_savestate_menu_overlay_image(&panel, &panel_w, &panel_h);
  // The browser takes precedence: the filmstrip is asked for only when the browser has no image.
  const bool filmstrip = !browser && snes_rewind_overlay_image(&panel, &panel_w, &panel_h);
  const bool have_frozen = g_frozen_w > 0 && g_frozen_h > 0;
  const int frame_h = have_frozen ? g_frozen_h : g_snes_height;
  const int out_w = 2 * (have_frozen ? g_frozen_w : g_snes_width);
  // Example: a 256 x 224 frozen frame is presented at 512 x 448. Without a frozen frame, the
  // current frame size is used over black.
  const int out_h = 2 * frame_h;
  uint8_t *surface = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(out_w, out_h, &surface, &pitch);
  if (surface) {
    uint32_t *pixels = reinterpret_cast<uint32_t *>(surface);
    if (have_frozen)
      snes_ovl_upscale_frame(pixels, pitch, out_w, out_h, g_frozen_frame, g_frozen_w * 4, g_frozen_w, g_frozen_h);
    else
      for (int y = 0; y < out_h; ++y) std::memset(surface + size_t(y) * size_t(pitch), 0, size_t(out_w) * 4);
    if (browser) {
      snes_ovl_blit_panel(pixels, pitch, out_w, out_h, panel, panel_w, panel_h);
    } else if (filmstrip) {
      // Stretched over the full width at the bottom.
      const int strip_h = panel_h > 0 && panel_h <= frame_h ? panel_h : out_h / 3;
      snes_ovl_blit_panel_rect(pixels, pitch, out_w, out_h, panel, panel_w, panel_h, 0, out_h - strip_h, out_w, strip_h);
    }
    // The display is halved when the output is narrower than 512, otherwise drawn at full size.
    ComposeOsd(pixels, pitch, out_w, out_h, out_w < 512 ? 2 : 1);
    if (panel && (browser || filmstrip)) dump_overlay(browser, pixels, pitch, out_w, out_h);
  }
  g_renderer_funcs.EndDraw();
}

void PresentDimmedFrame() {
  if (g_frozen_w <= 0 || g_frozen_h <= 0) return;
  uint8_t *surface = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(g_frozen_w, g_frozen_h, &surface, &pitch);
  if (surface) {
    // Black at alpha a over c leaves c * (255 - a) / 255, rounded.
    constexpr uint32_t kKeep = 255 - kPauseDimAlpha;
    // kKeep is 96. Examples: c = 255 gives (24480 + 127) / 255 = 96; c = 100 gives 9727 / 255 =
    // 38. The alpha byte is kept unchanged.
    const auto dim = [](uint32_t c) { return (c * kKeep + 127) / 255; };
    for (int y = 0; y < g_frozen_h; ++y) {
      const uint32_t *from = g_frozen_frame + size_t(y) * size_t(g_frozen_w);
      uint32_t *to = reinterpret_cast<uint32_t *>(surface + size_t(y) * size_t(pitch));
      for (int x = 0; x < g_frozen_w; ++x) {
        const uint32_t p = from[x];
        to[x] = (p & 0xFF000000u) | dim((p >> 16) & 0xFF) << 16 | dim((p >> 8) & 0xFF) << 8 | dim(p & 0xFF);
      }
    }
  }
  g_renderer_funcs.EndDraw();
}

bool WritePpm(const char *path, const uint32_t *pixels, int pitch, int width, int height, uint32_t frame, bool note) {
  // unique_ptr closes the file on every return path.
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(platform_open_output_file(path, "wb"), &std::fclose);
  if (!file) {
    host_report_breadcrumb("screenshot: cannot open %s: %s", path, FileFailureText(path, platform_last_error()));
    return false;
  }
  std::fprintf(file.get(), "P6\n%d %d\n255\n", width, height);
  // Each row is converted in runs of up to 1024 pixels into a 3 KB stack buffer, dropping alpha.
  // The return value reports only whether the file could be opened.
  constexpr int kChunk = 1024;
  uint8_t rgb[kChunk * 3];
  for (int y = 0; y < height; ++y) {
    const uint32_t *from = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + size_t(y) * size_t(pitch));
    for (int x0 = 0; x0 < width; x0 += kChunk) {
      const int count = std::min(kChunk, width - x0);
      for (int i = 0; i < count; ++i) {
        const uint32_t p = from[x0 + i];
        rgb[3 * i] = uint8_t(p >> 16);
        rgb[3 * i + 1] = uint8_t(p >> 8);
        rgb[3 * i + 2] = uint8_t(p);
      }
      std::fwrite(rgb, 3, size_t(count), file.get());
    }
  }
  if (note) host_report_breadcrumb("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
  return true;
}

void desktop_present_read_switches() { switches(); }

void desktop_present_reset() {
  if (s_present_log) std::fclose(s_present_log);
  s_present_log = nullptr;
  s_present_count = 0;
  // Makes the next switches() call read the environment again.
  s_switches = PictureSwitches{};
  g_frozen_w = g_frozen_h = 0;
  g_last_drawable_width = g_last_drawable_height = 0;
}
