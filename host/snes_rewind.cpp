/*
 * Keeps a ring of in-memory save states, one taken every few emulated frames together with a
 * reduced picture of the frame before it, and draws the filmstrip panel used to pick one and
 * resume from it. snes_rewind_configure allocates the ring once; snes_rewind_note_framebuffer and
 * snes_rewind_note_frame fill it while the filmstrip is closed; open, step, commit and close drive
 * the filmstrip. Selection 0 is the newest snapshot and larger selections go back in time. s_head
 * is the slot the next capture writes, and s_count is how many slots hold history.
 */
#include "host/snes_rewind.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/snes_overlay_draw.h"
#include "host/snes_savestate_menu.h"
#include "runtime/common_rtl_savestate.h"

namespace {

// Depth is the number of snapshots kept and interval the frames between them; ages assume 60
// frames a second, so 60 x 6 gives 6.0 s of history.
constexpr int kDefaultDepth = 60;
constexpr int kDefaultInterval = 6;
constexpr int kMinDepth = 4, kMaxDepth = 240;
constexpr int kMinInterval = 1, kMaxInterval = 60;
constexpr size_t kProbeBytes = 2097152;  // the first capture learns the state's size in this
constexpr int kThumbPixels = kSavestateThumbW * kSavestateThumbH;

// Panel layout
constexpr int kTrackLeft = 12, kTrackRight = 499, kTrackTop = 30, kTrackRows = 4;
// Width of the track in pixels, columns 12 to 499 inclusive; draw_timeline maps the selection onto
// it.
constexpr int kTrackSpan = 488;
constexpr int kSlots = 6;
// Six thumbnail slots of 72 x 63 at a 78-pixel stride leave 6 pixels between frames; the last slot
// starts at 12 + 5 x 78 = 402.
constexpr int kSlotLeft = 12, kSlotStride = 78, kSlotTop = 42, kSlotWidth = 72, kSlotHeight = 63;
constexpr int kAgeRight = 500;
constexpr uint32_t kPanelFill = 0xE0101014;
constexpr uint32_t kTitleColour = 0xFFFFD24D;
constexpr uint32_t kTextColour = 0xFFE2E5EB;
constexpr uint32_t kTrackColour = 0xFF303030;
constexpr uint32_t kTrackFilled = 0xFFE0E0E0;
constexpr uint32_t kNoPicture = 0xFF202028;
constexpr uint32_t kFrameColour = 0xFF404048;
constexpr uint32_t kSelectedFrame = 0xFFFFFFFF;
constexpr uint32_t kFooterColour = 0xFF171B25;
constexpr uint32_t kSelectColour = 0xFF6BE06B;
constexpr uint32_t kBackColour = 0xFFFF6B6B;

// One ring slot. blob is allocated on first use and reused when the slot is overwritten, with the
// first used bytes of capacity holding the state. valid is cleared when a save into it fails.
// thumb copies the live picture at capture time, and has_thumb tells whether one had been noted.
struct RewindEntry {
  uint8_t *blob;
  size_t used;
  size_t capacity;
  uint32_t thumb[kThumbPixels];
  int32_t has_thumb;
  int32_t valid;
};

struct HostDefaults {
  bool enabled = true;
  int depth = kDefaultDepth;
  int interval = kDefaultInterval;
};

// s_host holds what the host asked for; s_enabled, s_depth and s_interval are what configure
// settled on after the environment.
HostDefaults s_host;
bool s_enabled = true;
int s_depth = kDefaultDepth;
int s_interval = kDefaultInterval;
// s_ring has s_depth entries; s_count goes up to s_depth, and s_frame_tick counts frames since the
// last capture.
RewindEntry *s_ring;
int s_head;
int s_count;
int s_frame_tick;
// Zero until the first capture measures the state; it then sizes every slot's buffer.
size_t s_blob_size;
uint32_t s_live_thumb[kThumbPixels];
bool s_have_live_thumb;
bool s_configured;
// While s_open is set, captures and thumbnail updates pause, so the ring holds still under the
// selection s_sel.
bool s_open;
int s_sel;
// The panel image, redrawn in full by draw_panel each time it is requested.
uint32_t s_strip[kRewindPanelWidth * kRewindPanelHeight];

// Index arithmetic on the ring stays in 0..depth - 1 for negative operands.
int ring_index(int value) { return (value % s_depth + s_depth) % s_depth; }

// The slot just behind s_head is selection 0; with depth 60 and head 0, selection 0 wraps to slot
// 59.
RewindEntry &entry_at_selection(int selection) { return s_ring[ring_index(s_head - 1 - selection)]; }

// An unset or empty variable keeps the fallback unclamped; anything else goes through atoi and the
// clamp, so a non-number reads as 0 and becomes lo.
int env_setting(const char *name, int fallback, int lo, int hi) {
  const char *text = std::getenv(name);
  if (!text || !text[0]) return fallback;
  return std::clamp(std::atoi(text), lo, hi);
}

// Learns the state's size from a first save into a generous buffer.
bool measure_state() {
  const std::unique_ptr<uint8_t[]> probe(new (std::nothrow) uint8_t[kProbeBytes]);
  if (!probe) return false;
  const size_t size = RtlSaveSnapshotToMemory(probe.get(), kProbeBytes);
  // A zero size leaves s_blob_size at 0, so capture gives up this time and measures again on its
  // next call.
  if (size == 0) return false;
  s_blob_size = size;
  std::fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", size,
               double(s_depth) * double(size) / 1048576.0);
  return true;
}

void capture() {
  // Measuring happens only while s_blob_size is 0, which is until a measurement succeeds and again
  // after shutdown.
  if (s_blob_size == 0 && !measure_state()) return;
  RewindEntry &e = s_ring[s_head];
  if (!e.blob) {
    // Headroom over the measured size: 800000 bytes gives 800000 + 100000 + 4096 = 904096.
    const size_t capacity = s_blob_size + s_blob_size / 8 + 4096;
    e.blob = static_cast<uint8_t *>(std::malloc(capacity));
    // On allocation failure nothing is recorded and the head stays, so the next capture tries this
    // slot again.
    if (!e.blob) return;
    e.capacity = capacity;
  }
  const size_t used = RtlSaveSnapshotToMemory(e.blob, e.capacity);
  // The head stays, so the slot is retried next time; when the ring is full this slot is still the
  // oldest counted entry, and marking it invalid keeps commit from loading its half-written bytes.
  if (used == 0) {
    e.valid = 0;
    return;
  }
  e.used = used;
  e.valid = 1;
  std::memcpy(e.thumb, s_live_thumb, sizeof e.thumb);
  e.has_thumb = s_have_live_thumb;
  // Once the ring is full, count stays at depth and each capture overwrites the oldest snapshot.
  s_head = (s_head + 1) % s_depth;
  s_count = std::min(s_count + 1, s_depth);
}

void close_filmstrip() {
  s_open = false;
  s_sel = 0;
}

void draw_age() {
  char text[32];
  // Age at 60 frames a second: selection 10 with interval 6 is 1.0 s.
  snes_rewind_format_age(s_sel * s_interval / 60.0, text, sizeof text);
  // Right-aligned at x 500 with 16 pixels per character at scale 2: "-1.0S" starts at 500 - 80 =
  // 420.
  const int x = kAgeRight - 16 * int(std::strlen(text));
  snes_ovl_draw_text(s_strip, kRewindPanelWidth, kRewindPanelHeight, x, 10, text, kTextColour, 2);
}

void draw_timeline() {
  snes_ovl_fill_rect(s_strip, kRewindPanelWidth, kRewindPanelHeight, kTrackLeft, kTrackTop,
                     kTrackRight - kTrackLeft + 1, kTrackRows, kTrackColour);
  // With fewer than two snapshots only the grey track is drawn; the guard also keeps count - 1
  // from being zero below.
  if (s_count < 2) return;
  // The lit part shrinks as the selection goes older: 5 snapshots with selection 2 give p = 244
  // and 244 lit columns.
  const int p = s_sel * kTrackSpan / (s_count - 1);
  // At the oldest snapshots two columns stay lit, so the bar never vanishes.
  const int width = std::max(kTrackRight - p - kTrackLeft + 1, 2);
  snes_ovl_fill_rect(s_strip, kRewindPanelWidth, kRewindPanelHeight, kTrackLeft, kTrackTop, width, kTrackRows,
                     kTrackFilled);
}

void draw_thumbnails() {
  // The six-slot window starts three below the selection and is moved back when it would run past
  // the oldest: count 20 and selection 18 give first 14, showing 14 to 19.
  int first = std::max(s_sel - 3, 0);
  if (s_count < first + kSlots) first = std::max(s_count - kSlots, 0);
  for (int k = 0; k < kSlots; ++k) {
    // Slot 0 gets the oldest selection in the window, so time runs left to right; with 4 snapshots
    // slots 0 and 1 stay empty and slots 2 to 5 show selections 3 to 0.
    const int selection = first + kSlots - 1 - k;
    if (selection >= s_count) continue;
    const int x = kSlotLeft + kSlotStride * k;
    const RewindEntry &e = entry_at_selection(selection);
    // The thumbnail is stretched into the slot by writing from its top-left with the panel's pitch
    // of 512 x 4 bytes.
    if (e.has_thumb)
      snes_ovl_upscale_frame(s_strip + kSlotTop * kRewindPanelWidth + x, kRewindPanelWidth * 4, kSlotWidth,
                             kSlotHeight, e.thumb, kSavestateThumbW * 4, kSavestateThumbW, kSavestateThumbH);
    else
      snes_ovl_fill_rect(s_strip, kRewindPanelWidth, kRewindPanelHeight, x, kSlotTop, kSlotWidth, kSlotHeight,
                         kNoPicture);
    const bool selected = selection == s_sel;
    snes_ovl_stroke_rect(s_strip, kRewindPanelWidth, kRewindPanelHeight, x - 1, kSlotTop - 1, kSlotWidth + 2,
                         kSlotHeight + 2, selected ? kSelectedFrame : kFrameColour);
    // A second stroke inside the first gives the selected slot a two-pixel white frame.
    if (selected)
      snes_ovl_stroke_rect(s_strip, kRewindPanelWidth, kRewindPanelHeight, x, kSlotTop, kSlotWidth, kSlotHeight,
                           kSelectedFrame);
  }
}

void draw_footer() {
  constexpr int w = kRewindPanelWidth, h = kRewindPanelHeight;
  // The footer band runs from row 132 to the panel's bottom, 132 + 44 = 176.
  snes_ovl_fill_rect(s_strip, w, h, 0, 132, w, 44, kFooterColour);
  snes_ovl_draw_button(s_strip, w, h, 12, 145, 'A', kSelectColour);
  snes_ovl_draw_text(s_strip, w, h, 36, 150, "SELECT", kTextColour, 1);
  snes_ovl_draw_button(s_strip, w, h, 120, 145, 'B', kBackColour);
  snes_ovl_draw_text(s_strip, w, h, 144, 150, "BACK", kTextColour, 1);
}

void draw_panel() {
  // Every pixel is cleared first, since the parts drawn below cover only pieces of the panel.
  std::fill(std::begin(s_strip), std::end(s_strip), kPanelFill);
  snes_ovl_draw_text(s_strip, kRewindPanelWidth, kRewindPanelHeight, 12, 10, "REWIND", kTitleColour, 2);
  draw_age();
  draw_timeline();
  draw_thumbnails();
  draw_footer();
}

}  // namespace

// Zero or negative depth and interval keep the earlier value; enabled is always stored.
void snes_rewind_set_defaults(bool enabled, int depth, int interval) {
  s_host.enabled = enabled;
  if (depth > 0) s_host.depth = depth;
  if (interval > 0) s_host.interval = interval;
}

void snes_rewind_configure() {
  // Later calls return at once until shutdown clears s_configured, so the ring is allocated only
  // once between shutdowns.
  if (s_configured) return;
  s_configured = true;
  const char *rewind = std::getenv("TARVIX_REWIND");
  // A variable starting with '0' turns rewind off; an empty or other value leaves it to the host
  // setting.
  if (!s_host.enabled || (rewind && rewind[0] == '0')) {
    s_enabled = false;
    return;
  }
  // Only a variable's value is clamped to 4..240 and 1..60; without one, the host's value is used
  // as given.
  s_depth = env_setting("TARVIX_REWIND_DEPTH", s_host.depth > 0 ? s_host.depth : kDefaultDepth, kMinDepth, kMaxDepth);
  s_interval = env_setting("TARVIX_REWIND_INTERVAL", s_host.interval > 0 ? s_host.interval : kDefaultInterval,
                           kMinInterval, kMaxInterval);
  // calloc zeroes every entry, so each blob starts null and each valid flag at 0.
  s_ring = static_cast<RewindEntry *>(std::calloc(size_t(s_depth), sizeof(RewindEntry)));
  if (!s_ring) {
    std::fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", s_depth);
    s_enabled = false;
    return;
  }
  std::fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", s_depth, s_interval,
               double(s_depth) * s_interval / 60.0);
}

void snes_rewind_shutdown() {
  // The loop uses the current s_depth, the count the ring was allocated with, since only configure
  // and reset change it.
  if (s_ring)
    for (int i = 0; i < s_depth; ++i) std::free(s_ring[i].blob);
  std::free(s_ring);
  s_ring = nullptr;
  s_head = s_count = s_frame_tick = 0;
  s_blob_size = 0;
  s_have_live_thumb = false;
  close_filmstrip();
  // These let the next configure read host settings and environment afresh; s_blob_size 0 makes
  // the next capture measure again.
  s_enabled = true;
  s_configured = false;
}

// Rewind works only after a configure that allocated the ring.
bool snes_rewind_enabled() { return s_enabled && s_ring; }

void snes_rewind_note_frame() {
  if (!snes_rewind_enabled() || s_open) return;
  // With interval 6 the first five calls only count; the sixth captures and resets the tick.
  if (s_frame_tick + 1 < s_interval) {
    ++s_frame_tick;
    return;
  }
  s_frame_tick = 0;
  capture();
}

void snes_rewind_note_framebuffer(const uint32_t *pixels, int width, int height) {
  if (!snes_rewind_enabled() || s_open || !pixels || width <= 0 || height <= 0) return;
  // The picture is reduced to thumbnail size at once and becomes the thumbnail of the next
  // capture.
  snes_savestate_menu_downscale(s_live_thumb, pixels, width, height);
  s_have_live_thumb = true;
}

bool snes_rewind_open() {
  // With fewer than two snapshots there is nothing to step back to.
  if (!snes_rewind_enabled() || s_count < 2) return false;
  s_open = true;
  s_sel = 0;
  return true;
}

bool snes_rewind_is_open() { return s_open; }

void snes_rewind_step(int direction) {
  if (!s_open) return;
  // Negative steps go older by raising the selection; the clamp keeps it between 0, the newest,
  // and count - 1, the oldest.
  s_sel = std::clamp(direction < 0 ? s_sel + 1 : s_sel - 1, 0, s_count - 1);
}

float snes_rewind_selected_seconds() { return float(s_sel * s_interval) / 60.0f; }

void snes_rewind_commit() {
  const int selection = s_sel;
  if (selection < 0 || selection >= s_count) {
    close_filmstrip();
    return;
  }
  const RewindEntry &e = entry_at_selection(selection);
  if (!s_open) return;
  close_filmstrip();
  if (!e.valid) return;
  // On a refused load the ring is left as it was and play continues from the current state.
  if (!RtlLoadSnapshotFromMemory(e.blob, e.used)) {
    std::fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", selection);
    return;
  }
  // Snapshots newer than the loaded one are dropped: head 10, count 20, selection 3 give count 17
  // and head 7, so slot 6, the loaded state, is now the newest and the next capture overwrites
  // slot 7.
  s_count -= selection;
  s_head = ring_index(s_head - selection);
  s_sel = 0;
  // Restarting the tick puts the next snapshot a full interval after the loaded one.
  s_frame_tick = 0;
}

void snes_rewind_close() { close_filmstrip(); }

bool snes_rewind_overlay_image(uint32_t **pixels, int *width, int *height) {
  if (!s_open) {
    *pixels = nullptr;
    *width = *height = 0;
    return false;
  }
  // Redrawn on every call, so the panel follows the current selection and ring.
  draw_panel();
  *pixels = s_strip;
  *width = kRewindPanelWidth;
  *height = kRewindPanelHeight;
  return true;
}

void snes_rewind_format_age(double seconds, char *out, size_t size) {
  int whole = int(seconds);
  // Tenths are rounded and carried: 1.96 s gives 9.6 + 0.5, so 10 tenths, and the text "-2.0S".
  int tenths = int((seconds - whole) * 10.0 + 0.5);
  if (tenths >= 10) {
    ++whole;
    tenths -= 10;
  }
  std::snprintf(out, size, "-%d.%dS", whole, tenths);
}

void snes_rewind_reset() {
  snes_rewind_shutdown();
  // Unlike shutdown, this also returns the host settings, depth and interval to their defaults.
  s_host = HostDefaults{};
  s_depth = kDefaultDepth;
  s_interval = kDefaultInterval;
}
