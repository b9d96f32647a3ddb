#include "host/snes_osd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "host/sdl_render.h"
#include "host/snes_overlay_draw.h"
#include "runtime/common_rtl_sram.h"

namespace {

// Panel geometry: 16 x 16 glyphs, a line every 18 pixels, 4 pixels of
// padding around the text.
constexpr int kGlyphW = 16, kGlyphH = 16, kLinePitch = 18, kPadding = 4;
// The panel's room: the narrowest picture at the panel's scale, less the
// margin on both sides.
constexpr int kRoomW = kOsdPanelScale * kOsdNarrowestPictureW - 2 * kOsdMargin;
constexpr int kRoomH = kOsdPanelScale * kOsdNarrowestPictureH - 2 * kOsdMargin;
constexpr int kLineChars = (kRoomW - 2 * kPadding) / kGlyphW;
constexpr int kMaxLines = (kRoomH - 2 * kPadding - kGlyphH) / kLinePitch + 1;
constexpr int panel_height(int lines) { return 2 * kPadding + kGlyphH + kLinePitch * (lines - 1); }
constexpr int kPanelMaxWidth = 2 * kPadding + kGlyphW * kLineChars;
constexpr int kPanelMaxHeight = panel_height(kMaxLines);
static_assert(kPanelMaxWidth <= kRoomW && kPanelMaxHeight <= kRoomH);
// The longest message: a few words around a file name of up to 255 bytes
// and a battery file's name (save.srm. and a cartridge's tag, 38 bytes).
constexpr int kMessageMax = 352;
constexpr int kFpsRing = 64;
constexpr int kDefaultMessageMs = 2000;
// A message of several lines needs time to be read: at least this long for
// two lines, and this much more for each further line.
constexpr int kTwoLineMessageMs = 4000, kFurtherLineMs = 1000;
constexpr int kVolumeShowMs = 1500;
constexpr int kVolumeW = 60, kVolumeH = 160;
constexpr uint32_t kPanelFill = 0xFF202020;
constexpr uint32_t kVolumeFill = 0xC0202020;
constexpr uint32_t kVolumeTrack = 0xFF505050;
constexpr uint32_t kVolumeTick = 0xFFC0C0C0;
constexpr uint32_t kWhite = 0xFFFFFFFF;
// The 75, 50 and 25 percent levels.
constexpr int kVolumeTickRows[] = {36, 68, 100};

// A line of the panel: length characters of its text from start.
struct Line {
  const char *start;
  int length;
};

struct OsdState {
  char status[kLineChars + 1];
  bool status_active;
  char msg[kMessageMax + 1];
  bool msg_active;
  uint64_t expire_ms;
  bool fps_have_last;
  uint64_t fps_last_tick;
  float fps_history[kFpsRing];
  int fps_pos;
  bool fps_filled;
  float fps_average;
  bool fps_visible;
  bool turbo;
  int vol_percent = -1;
  bool vol_active;
  uint64_t vol_expire_ms;
  bool vol_dirty;
  uint32_t vol_img[kVolumeW * kVolumeH];
  uint32_t img[kPanelMaxWidth * kPanelMaxHeight];
  int img_w, img_h;
  bool dirty = true;
  bool needs_clear;
};

OsdState s_osd;

// The text panel's texture for snes_osd_draw_sdl, with the renderer that
// owns it (SDL frees it with that renderer).
struct OsdTexture {
  SDL_Renderer *renderer;
  SDL_Texture *texture;
  int w, h;
};
OsdTexture s_texture;

void copy_text(char *dst, const char *src, size_t max) {
  const size_t length = strnlen(src, max);
  std::memcpy(dst, src, length);
  dst[length] = 0;
}

// 2 x 2 white glyphs from the full font; other codes draw "?".
void draw_text2(uint32_t *img, int w, int h, int x, int y, const char *text, int length) {
  for (int i = 0; i < length; ++i, x += kGlyphW) {
    int code = static_cast<unsigned char>(text[i]);
    if (code < kFontFirstCode || code > kFontLastCode) code = '?';
    ovl_draw_glyph(img, w, h, x, y, kFont8x8[code - kFontFirstCode], kWhite, 2);
  }
}

// Where a line of text that goes on past kLineChars ends: at its last space
// (dropped), else in a word longer than a line after its last '.', '-' or
// '_', else at the line's end. Returns the line's length and sets *next to
// where the next line starts.
int line_break(const char *text, const char **next) {
  for (int i = kLineChars; i > 0; --i)
    if (text[i] == ' ') {
      *next = text + i + 1;
      return i;
    }
  int length = kLineChars;
  for (int i = kLineChars - 1; i > 0; --i)
    if (std::strchr(".-_", text[i])) {
      length = i + 1;
      break;
    }
  *next = text + length;
  return length;
}

// The text in lines of at most kLineChars, at most max of them; their count.
int lay_out(const char *text, Line *lines, int max) {
  int count = 0;
  while (*text && count < max) {
    const int rest = int(strnlen(text, kLineChars + 1));
    if (rest <= kLineChars) {
      lines[count++] = {text, rest};
      break;
    }
    const char *next = nullptr;
    lines[count++] = {text, line_break(text, &next)};
    text = next;
  }
  return count;
}

float displayed_rate() {
  if (s_osd.fps_filled) return s_osd.fps_average;
  return s_osd.fps_pos == 0 ? 0.0f : kFpsRing * s_osd.fps_average / float(s_osd.fps_pos);
}

void refresh_status() {
  char text[kLineChars + 1] = "";
  if (s_osd.fps_visible)
    std::snprintf(text, sizeof text, s_osd.turbo ? "%d FPS  TURBO" : "%d FPS", int(displayed_rate() + 0.5f));
  else if (s_osd.turbo)
    copy_text(text, "TURBO", kLineChars);
  if (std::strcmp(text, s_osd.status) == 0) return;
  const bool was_active = s_osd.status_active;
  copy_text(s_osd.status, text, kLineChars);
  s_osd.status_active = text[0] != 0;
  s_osd.dirty = true;
  if (was_active && !s_osd.status_active) s_osd.needs_clear = true;
}

void clear_fps_samples() {
  s_osd.fps_have_last = false;
  s_osd.fps_last_tick = 0;
  std::memset(s_osd.fps_history, 0, sizeof s_osd.fps_history);
  s_osd.fps_pos = 0;
  s_osd.fps_filled = false;
  s_osd.fps_average = 0;
}

void expire_message(uint64_t now) {
  if (s_osd.msg_active && now >= s_osd.expire_ms) {
    s_osd.msg_active = false;
    s_osd.needs_clear = true;
    s_osd.dirty = true;
  }
}

bool volume_visible(uint64_t now) {
  if (!s_osd.vol_active) return false;
  if (now < s_osd.vol_expire_ms) return true;
  s_osd.vol_active = false;
  s_osd.needs_clear = true;
  return false;
}

void draw_volume_bar() {
  uint32_t *img = s_osd.vol_img;
  snes_ovl_fill_rect(img, kVolumeW, kVolumeH, 0, 0, kVolumeW, kVolumeH, kVolumeFill);
  snes_ovl_fill_rect(img, kVolumeW, kVolumeH, 22, 4, 16, 128, kVolumeTrack);
  const int q = (s_osd.vol_percent * 64 + 50) / 100;
  if (q > 0) snes_ovl_fill_rect(img, kVolumeW, kVolumeH, 22, 132 - 2 * q, 16, 2 * q, kWhite);
  for (const int row : kVolumeTickRows) {
    snes_ovl_fill_rect(img, kVolumeW, kVolumeH, 20, row, 2, 2, kVolumeTick);
    snes_ovl_fill_rect(img, kVolumeW, kVolumeH, 38, row, 2, 2, kVolumeTick);
  }
  char label[8];
  const int length = std::snprintf(label, sizeof label, "%d%%", s_osd.vol_percent);
  const int half = 30 - 8 * length;
  const int x = 2 * (half >= 0 ? half / 2 : (half - 1) / 2);  // rounded down
  draw_text2(img, kVolumeW, kVolumeH, x, 138, label, length);
}

// A numbered slot by the number the browser shows, index + 1; the quick
// slot by its own text. A reason follows after a colon.
void push_slot(const char *format, const char *quick_text, int slot, const char *reason = nullptr) {
  char text[kMessageMax + 1];
  const int length = slot == kQuickSaveSlot ? std::snprintf(text, sizeof text, "%s", quick_text)
                                            : std::snprintf(text, sizeof text, format, slot + 1);
  if (reason && length >= 0 && size_t(length) < sizeof text)
    std::snprintf(text + length, sizeof text - size_t(length), ": %s", reason);
  snes_osd_push(text, kDefaultMessageMs);
}

}  // namespace

void snes_osd_push(const char *text, int duration_ms) {
  if (!text || !*text) return;
  copy_text(s_osd.msg, text, kMessageMax);
  s_osd.msg_active = true;
  Line lines[kMaxLines];
  const int count = lay_out(s_osd.msg, lines, kMaxLines);
  int shown_ms = duration_ms > 0 ? duration_ms : kDefaultMessageMs;
  if (count >= 2) shown_ms = std::max(shown_ms, kTwoLineMessageMs + kFurtherLineMs * (count - 2));
  s_osd.expire_ms = platform_tick_ms() + uint64_t(shown_ms);
  s_osd.dirty = true;
}

void snes_osd_push_slot_saved(int slot) { push_slot("Slot %d saved", "Quick state saved", slot); }
void snes_osd_push_slot_loaded(int slot) { push_slot("Slot %d loaded", "Quick state loaded", slot); }
void snes_osd_push_slot_empty(int slot) { push_slot("Slot %d empty", "Quick slot is empty", slot); }
void snes_osd_push_slot_save_failed(int slot, const char *reason) {
  push_slot("Slot %d save failed", "Quick save failed", slot, reason);
}
void snes_osd_push_slot_load_failed(int slot, const char *reason) {
  push_slot("Slot %d load failed", "Quick load failed", slot, reason);
}

void snes_osd_toggle_fps() { snes_osd_set_fps_visible(!s_osd.fps_visible); }

void snes_osd_set_fps_visible(bool visible) {
  if (visible) clear_fps_samples();
  s_osd.fps_visible = visible;
  refresh_status();
}

bool snes_osd_fps_visible() { return s_osd.fps_visible; }
float snes_osd_fps() { return displayed_rate(); }

void snes_osd_set_turbo(bool on) {
  s_osd.turbo = on;
  refresh_status();
}

bool snes_osd_turbo() { return s_osd.turbo; }

void snes_osd_note_frame() { snes_osd_note_frame_at(platform_perf_counter(), platform_perf_frequency()); }

void snes_osd_note_frame_at(uint64_t counter, uint64_t frequency) {
  if (s_osd.fps_have_last && counter != s_osd.fps_last_tick) {
    const float sample = float(double(frequency) / double(counter - s_osd.fps_last_tick));
    float &slot = s_osd.fps_history[s_osd.fps_pos];
    s_osd.fps_average += (sample - slot) / kFpsRing;
    slot = sample;
    s_osd.fps_pos = (s_osd.fps_pos + 1) % kFpsRing;
    if (s_osd.fps_pos == 0) s_osd.fps_filled = true;
  }
  s_osd.fps_have_last = true;
  s_osd.fps_last_tick = counter;
  if (s_osd.fps_visible) refresh_status();
}

void snes_osd_note_volume(int percent) {
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  if (percent != s_osd.vol_percent) s_osd.vol_dirty = true;
  s_osd.vol_percent = percent;
  s_osd.vol_active = true;
  s_osd.vol_expire_ms = platform_tick_ms() + kVolumeShowMs;
}

bool snes_osd_image(uint32_t **pixels, int *width, int *height) {
  expire_message(platform_tick_ms());
  *pixels = nullptr;
  *width = *height = 0;
  if (!s_osd.msg_active && !s_osd.status_active) return false;
  if (s_osd.dirty) {
    Line lines[kMaxLines];
    int count = 0;
    if (s_osd.status_active) lines[count++] = {s_osd.status, int(std::strlen(s_osd.status))};
    if (s_osd.msg_active) count += lay_out(s_osd.msg, lines + count, kMaxLines - count);
    int longest = 0;
    for (int i = 0; i < count; ++i)
      if (lines[i].length > longest) longest = lines[i].length;
    s_osd.img_w = 2 * kPadding + kGlyphW * longest;
    s_osd.img_h = panel_height(count);
    snes_ovl_fill_rect(s_osd.img, s_osd.img_w, s_osd.img_h, 0, 0, s_osd.img_w, s_osd.img_h, kPanelFill);
    for (int i = 0; i < count; ++i)
      draw_text2(s_osd.img, s_osd.img_w, s_osd.img_h, kPadding, kPadding + kLinePitch * i, lines[i].start,
                 lines[i].length);
    s_osd.dirty = false;
  }
  *pixels = s_osd.img;
  *width = s_osd.img_w;
  *height = s_osd.img_h;
  return true;
}

bool snes_osd_volume_image(uint32_t **pixels, int *width, int *height) {
  *pixels = nullptr;
  *width = *height = 0;
  if (!volume_visible(platform_tick_ms())) return false;
  if (s_osd.vol_dirty) {
    draw_volume_bar();
    s_osd.vol_dirty = false;
  }
  *pixels = s_osd.vol_img;
  *width = kVolumeW;
  *height = kVolumeH;
  return true;
}

bool snes_osd_needs_present() {
  const uint64_t now = platform_tick_ms();
  expire_message(now);
  const bool volume = volume_visible(now);
  return s_osd.msg_active || s_osd.status_active || volume || s_osd.needs_clear;
}

void snes_osd_present_done() { s_osd.needs_clear = false; }

void snes_osd_draw_sdl(SDL_Renderer *renderer) {
  uint32_t *pixels = nullptr;
  int w = 0, h = 0;
  if (!renderer || !snes_osd_image(&pixels, &w, &h)) return;
  OsdTexture &t = s_texture;
  if (!t.texture || t.renderer != renderer || t.w != w || t.h != h) {
    // A texture of another renderer went with it; only one of this renderer is freed.
    if (t.texture && t.renderer == renderer) sdl_destroy_texture(t.texture);
    t = OsdTexture{renderer, sdl_create_streaming_texture_argb8888(renderer, w, h), w, h};
    if (!t.texture) return;
    sdl_set_texture_blending(t.texture, true);
  }
  void *locked = nullptr;
  int pitch = 0;
  if (!sdl_lock_texture(t.texture, &locked, &pitch)) return;
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t *>(locked) + size_t(y) * size_t(pitch), pixels + size_t(y) * size_t(w),
                size_t(w) * sizeof *pixels);
  sdl_unlock_texture(t.texture);
  const SdlFRect dst{8, 8, float(w), float(h)};
  sdl_render_texture(renderer, t.texture, nullptr, &dst);
}

void snes_osd_reset() {
  s_osd = OsdState{};
  s_texture = OsdTexture{};
}
