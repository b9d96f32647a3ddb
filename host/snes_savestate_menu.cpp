/*
 * Holds the save-state browser in one static MenuState and turns pad words and keys into slot
 * choices, loads and saves. Pad handling is edge-triggered: both poll functions store each pad
 * word in prev_inputs, so poll_open sees Select+R become held and poll_nav acts on at most one new
 * press per call. A save removes the slot's old thumbnail file, writes the snapshot, then writes a
 * fresh thumbnail where it has a picture and rescans all thumbnails. Whatever changes the panel
 * sets dirty, and overlay_image redraws it only then.
 */
#include "host/snes_savestate_menu.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "host/snes_netplay.h"
#include "host/snes_osd.h"
#include "host/snes_overlay_draw.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/common_rtl_sram.h"
#include "base/le_bytes.h"
#include "base/util.h"

namespace {

// One thumbnail's pixel count, 128 x 112 = 14336.
constexpr int kThumbPixels = kSavestateThumbW * kSavestateThumbH;
// Three little-endian u32 words (magic, width and height) come ahead of the pixels;
// kSavestateThumbFileSize counts the same 12 bytes.
constexpr int kThumbHeaderSize = 12;
// Network play offers only the twelve numbered slots, 0 to 11, and leaves out the quick slot.
constexpr int kNetplaySlots = 12;
constexpr int kStatusMax = kSavestateMenuStatusMax;
constexpr int kSlotPathMax = 160;
constexpr int kVisibleRows = 3;
// With three rows shown, first = 10 puts slots 10, 11 and 12 on screen, the last of the thirteen.
constexpr int kFirstRowsLimit = 10;  // the last three rows start at slot 10
// A held Up or Down moves once at once, again after 350 ms, then every 90 ms while it stays held.
constexpr uint32_t kFirstRepeatMs = 350;
constexpr uint32_t kRepeatMs = 90;

// Bits of the packed pad word; Select 0x004 and R 0x800 together make kSavestateMenuGesture,
// 0x804.
constexpr uint32_t kButtonB = 0x001, kButtonSelect = 0x004, kButtonUp = 0x010, kButtonDown = 0x020;
constexpr uint32_t kButtonA = 0x100, kButtonX = 0x200, kButtonR = 0x800;

// The ASCII codes for backspace and escape, which SDL keycodes share.
constexpr SdlKeycode kKeyBackspace = 8, kKeyEscape = 27;

// Panel layout and colours.
constexpr int kPanelW = kSavestateMenuPanelW, kPanelH = kSavestateMenuPanelH;
constexpr int kCardX = 20, kCardW = 472, kCardH = 106, kRowTop = 52, kRowPitch = 112;
constexpr int kBoxX = 108, kBoxDy = 3, kBoxW = 116, kBoxH = 100;
constexpr int kCardWordX = 142, kStatusX = 20, kStatusY = 436;
constexpr int kTextW = 8;  // a character at scale 1
// 20 + 8 x 47 = 396, within the 492 pixels before the right margin.
static_assert(kStatusX + kTextW * kStatusMax <= kPanelW - kStatusX, "a whole status line fits the panel");
// Colours are 0xAARRGGBB with alpha 0xFF, so the panel is opaque.
constexpr uint32_t kBackground = 0xFF0F1118;
constexpr uint32_t kBar = 0xFF171B25;
constexpr uint32_t kAccent = 0xFFFFD24D;
constexpr uint32_t kSubtle = 0xFFB8BDC8;
constexpr uint32_t kDim = 0xFF7F8796;
constexpr uint32_t kLabel = 0xFFE2E5EB;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kCardFillSelected = 0xFF2B2830, kCardFill = 0xFF191D27, kCardEdge = 0xFF303746;
constexpr uint32_t kBoxFill = 0xFF242A35, kBoxEdge = 0xFF3A4352;
constexpr uint32_t kSavedText = 0xFF9AA3B2, kNewText = 0xFF707887, kDateText = 0xFFB2B8C2;
constexpr uint32_t kLoadBadge = 0xFF6BE06B, kSaveBadge = 0xFF5FA8FF, kBackBadge = 0xFFFF6B6B;

struct MenuState {
  bool open;
  // Slot index of the highlighted card, 0 to 12; it survives closing, so the browser reopens on
  // it.
  int selected;
  // True while this peer only mirrors a network-play menu that the host drives.
  bool mirror;
  char status[kStatusMax + 1];
  // The last pad word seen by either poll function, used to find buttons newly pressed.
  uint32_t prev_inputs;
  // Buttons held when the browser closed; filter_guest_input hides each from the guest until it is
  // released once.
  uint32_t input_guard;
  int repeat_dir;
  // Time in ms at which a held direction moves again.
  uint32_t repeat_next;
  bool have_live_thumb;
  bool have_thumb[kSavestateMenuSlots];
  // False after opening, so the next draw rereads every thumbnail from disk.
  bool thumbs_scanned;
  // Starts true, so the first overlay_image after start or reset draws; MenuState{} leaves every
  // other field zero, false or null.
  bool dirty = true;
  SavestateComposeFn compose;
};

// The pictures, apart from the small state so a reset need not touch them:
// every one counts only under its flag.
struct MenuImages {
  uint32_t live_thumb[kThumbPixels];
  uint32_t thumbs[kSavestateMenuSlots][kThumbPixels];
  uint32_t panel[kPanelW * kPanelH];
  uint32_t compose[kSavestateComposeCapacity];
  uint8_t thumb_file[kSavestateThumbFileSize];
};

MenuState s_menu;
MenuImages s_images;

bool network_play() { return snes_netplay_active(); }
// Twelve slots in network play, thirteen otherwise; the wrap in move_selection uses this count.
int slot_count() { return network_play() ? kNetplaySlots : kSavestateMenuSlots; }
bool is_quick(int slot) { return slot == kQuickSaveSlot; }

// The text is cut to fit status, 47 characters plus the terminator.
void set_status(SavestateMenuOutcome outcome, int slot, const char *reason = nullptr) {
  snes_savestate_menu_status_text(outcome, slot, reason, s_menu.status, sizeof s_menu.status);
}

void reset_repeat() {
  s_menu.repeat_dir = 0;
  s_menu.repeat_next = 0;
}

// selected is kept, and the thumbnails are marked for a rescan so files changed while closed show.
void open_menu() {
  s_menu.open = true;
  s_menu.mirror = false;
  s_menu.status[0] = 0;
  s_menu.thumbs_scanned = false;
  reset_repeat();
  s_menu.dirty = true;
}

void downscale_into_live_thumb(const uint32_t *pixels, int width, int height) {
  snes_savestate_menu_downscale(s_images.live_thumb, pixels, width, height);
  s_menu.have_live_thumb = true;
}

// False when snprintf fails or the name would be cut; the callers' 168-byte buffers hold any
// 159-character slot path plus ".thumb".
bool thumb_path(const char *slot_path, char *out, size_t size) {
  const int n = std::snprintf(out, size, "%s%s", slot_path, kSavestateThumbSuffix);
  return n > 0 && size_t(n) < size;
}

// tell: a thumbnail there that cannot be read is named in one line.
bool read_thumbnail(int slot, uint32_t *pixels, bool tell) {
  char slot_path[kSlotPathMax], path[kSlotPathMax + 8];
  if (!RtlSaveSlotPath(slot, slot_path, sizeof slot_path) || !thumb_path(slot_path, path, sizeof path)) return false;
  // The file closes on every return below; a null pointer never reaches fclose.
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(platform_open_regular_file(path), &std::fclose);
  if (!file) {
    // Reports only when asked and when UnreadableFileText gives a reason for the path.
    if (const char *why = tell ? UnreadableFileText(path) : nullptr)
      std::printf("[saves] %s %s: it is left as it is, and the slot is shown without its picture\n", path, why);
    return false;
  }
  uint8_t header[kThumbHeaderSize];
  if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return false;
  // A file whose magic or size differs from 128 x 112 is treated as no thumbnail.
  if (le_get<uint32_t>(header) != kSavestateThumbMagic || le_get<uint32_t>(header + 4) != kSavestateThumbW ||
      le_get<uint32_t>(header + 8) != kSavestateThumbH)
    return false;
  // True only when all 14336 pixels were read; a short file leaves the slot without a picture.
  return std::fread(pixels, sizeof *pixels, kThumbPixels, file.get()) == size_t(kThumbPixels);
}

// tell: the scan of an opening browser, which names the thumbnails it cannot read.
void scan_thumbnails(bool tell = false) {
  // Reads all thirteen slots even in network play, and sets each flag from whether its whole file
  // read.
  for (int slot = 0; slot < kSavestateMenuSlots; ++slot)
    s_menu.have_thumb[slot] = read_thumbnail(slot, s_images.thumbs[slot], tell);
  s_menu.thumbs_scanned = true;
}

void write_thumbnail_file(const char *slot_path) {
  char path[kSlotPathMax + 8];
  if (!thumb_path(slot_path, path, sizeof path)) return;
  // Built in the static thumb_file buffer, 12 + 57344 bytes, rather than on the stack.
  uint8_t *bytes = s_images.thumb_file;
  le_put<uint32_t>(bytes, kSavestateThumbMagic);
  le_put<uint32_t>(bytes + 4, kSavestateThumbW);
  le_put<uint32_t>(bytes + 8, kSavestateThumbH);
  std::memcpy(bytes + kThumbHeaderSize, s_images.live_thumb, sizeof s_images.live_thumb);
  platform_write_file_replacing(path, bytes, kSavestateThumbFileSize);  // a thumbnail that cannot be written is skipped
}

// Before a state is written over the slot: a picture left from the state
// before would be shown beside the new one, so it goes first, and a cut
// between the state and its new picture leaves none. Only a regular file is
// the slot's picture; anything else under that name is left alone.
void drop_thumbnail_file(int slot, const char *slot_path) {
  char path[kSlotPathMax + 8];
  if (!thumb_path(slot_path, path, sizeof path)) return;
  if (platform_file_kind(path) == PlatformFileKind::kRegular)
    platform_file_remove(path);
  else if (const char *why = UnreadableFileText(path))
    std::printf("[saves] %s %s: it is left as it is\n", path, why);
  // The public drop accepts any slot number, so only slots the browser shows have a flag to clear.
  if (slot >= 0 && slot < kSavestateMenuSlots) s_menu.have_thumb[slot] = false;
  s_menu.dirty = true;
}

void write_slot_thumbnail(int slot, const char *slot_path) {
  int width = 0, height = 0;
  // A fresh compose is preferred, and its size is checked in 64 bits against the buffer before
  // use. When compose is unset or fails, live_thumb still holds the last frame noted before the
  // browser opened, if any.
  if (s_menu.compose && s_menu.compose(s_images.compose, kSavestateComposeCapacity, &width, &height) && width > 0 &&
      height > 0 && int64_t(width) * height <= kSavestateComposeCapacity)
    downscale_into_live_thumb(s_images.compose, width, height);
  // With no live thumbnail at all no file is written, and the slot shows its word instead.
  if (slot >= 0 && slot < kSavestateMenuSlots && s_menu.have_live_thumb) write_thumbnail_file(slot_path);
  // Rescans every slot so have_thumb matches the disk, including a file just written or one whose
  // write failed.
  scan_thumbnails();
  s_menu.dirty = true;
}

// Ensures the directories; false when the slot's path does not fit.
bool slot_path_of(int slot, char *out, size_t size) {
  RtlEnsureSaveDir();
  return RtlSaveSlotPath(slot, out, size);
}

// The old thumbnail goes before the snapshot, so a failed snapshot leaves the slot without a
// picture rather than with one of an older state; the new picture is written only after the
// snapshot succeeded.
bool save_slot(int slot) {
  char path[kSlotPathMax];
  if (!slot_path_of(slot, path, sizeof path)) return false;
  drop_thumbnail_file(slot, path);
  if (!RtlSaveSnapshot(path)) return false;
  write_slot_thumbnail(slot, path);
  return true;
}

void submit_save(int slot) {
  if (!save_slot(slot)) {
    set_status(SavestateMenuOutcome::kSaveFailed, slot, RtlStateSaveFailure());
    return;
  }
  set_status(SavestateMenuOutcome::kSaved, slot);
  snes_osd_push_slot_saved(slot);
}

// A load that succeeds closes the browser; an empty slot or a failure keeps it open with a status
// line.
void submit_load(int slot) {
  char path[kSlotPathMax];
  const bool have_path = slot_path_of(slot, path, sizeof path);
  // A slot that cannot be read, or is no file, is refused by the load with its reason.
  if (have_path && RtlSaveSlotState(slot) == RtlSlotState::kEmpty) {
    set_status(SavestateMenuOutcome::kEmpty, slot);
    snes_osd_push_slot_empty(slot);
    return;
  }
  if (!have_path || !RtlLoadSnapshot(path)) {
    // Without a path no load was tried, so the status carries no reason.
    set_status(SavestateMenuOutcome::kLoadFailed, slot, have_path ? RtlStateLoadRefusal() : nullptr);
    return;
  }
  snes_osd_push_slot_loaded(slot);
  snes_savestate_menu_close();
}

// Marks the panel for redraw whichever way the load or save went, since the status line and
// thumbnails may have changed.
void submit(bool save) {
  if (save) {
    submit_save(s_menu.selected);
  } else {
    submit_load(s_menu.selected);
  }
  s_menu.dirty = true;
}

void select_slot(int slot) {
  s_menu.selected = slot;
  s_menu.status[0] = 0;
  s_menu.dirty = true;
}

// Wraps both ways: with 13 slots, 0 - 1 gives ((-1 % 13) + 13) % 13 = 12, and 12 + 1 gives 0.
// Selecting also clears the status line.
void move_selection(int dir) {
  const int count = slot_count();
  select_slot(((s_menu.selected + dir) % count + count) % count);
}

void navigate(uint32_t pads, uint32_t now_ms) {
  int dir = 0;
  // Down wins when both Up and Down are held.
  if (pads & kButtonDown) {
    dir = 1;
  } else if (pads & kButtonUp) {
    dir = -1;
  }
  if (dir == 0) {
    // Releasing the direction lets the next press move at once.
    s_menu.repeat_dir = 0;
    return;
  }
  if (dir == s_menu.repeat_dir) {
    // The signed difference stays right when the millisecond clock wraps past 2^32.
    if (int32_t(now_ms - s_menu.repeat_next) < 0) return;
    s_menu.repeat_next = now_ms + kRepeatMs;
  } else {
    s_menu.repeat_dir = dir;
    // A new or changed direction moves now and arms the longer first delay.
    s_menu.repeat_next = now_ms + kFirstRepeatMs;
  }
  move_selection(dir);
}

// ---- panel ----

void draw_text(int x, int y, const char *text, uint32_t colour, int scale = 1) {
  snes_ovl_draw_text(s_images.panel, kPanelW, kPanelH, x, y, text, colour, scale);
}

void fill(int x, int y, int w, int h, uint32_t colour) {
  snes_ovl_fill_rect(s_images.panel, kPanelW, kPanelH, x, y, w, h, colour);
}

void stroke(int x, int y, int w, int h, uint32_t colour) {
  snes_ovl_stroke_rect(s_images.panel, kPanelW, kPanelH, x, y, w, h, colour);
}

// The file's modification time in local time; false when it has none.
bool format_mtime(const char *slot_path, char *out, size_t size) {
  // The error_code overload keeps a missing or unreadable file from throwing.
  std::error_code error;
  const auto stamp = std::filesystem::last_write_time(slot_path, error);
  if (error) return false;
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(stamp));
  // A null from localtime or a result too long for out returns false; the date takes 16
  // characters, well within the 32-byte buffer used.
  const std::tm *local = std::localtime(&seconds);
  return local && std::strftime(out, size, "%Y-%m-%d %H:%M", local) > 0;
}

// The word a card shows for its slot without a thumbnail; a slot that cannot
// load says why in the words its load refusal uses.
constexpr const char *card_word(RtlSlotState state) {
  switch (state) {
    case RtlSlotState::kFilled: return "SAVED";
    case RtlSlotState::kUnreadable: return "UNREADABLE";
    case RtlSlotState::kNotAFile: return "NOT A FILE";
    case RtlSlotState::kEmpty: break;
  }
  return "NEW";
}

// Inside the thumbnail box's outline; the date's place, where a refused
// slot's word shows too, is wider.
constexpr bool card_word_fits(RtlSlotState state) {
  // Example: "UNREADABLE" is 10 characters, 142 + 80 = 222, within 108 + 116 - 1 = 223.
  return kCardWordX + kTextW * int(std::char_traits<char>::length(card_word(state))) <= kBoxX + kBoxW - 1;
}
static_assert(card_word_fits(RtlSlotState::kEmpty) && card_word_fits(RtlSlotState::kFilled) &&
              card_word_fits(RtlSlotState::kUnreadable) && card_word_fits(RtlSlotState::kNotAFile));

// Nearest-neighbour stretch of the 128 x 112 thumbnail into the 116 x 100 box: box row 99 reads
// thumbnail row 99 x 112 / 100 = 110, and box column 115 reads column 115 x 128 / 116 = 126.
void draw_thumbnail(const uint32_t *thumb, int top) {
  for (int y = 0; y < kBoxH; ++y) {
    const uint32_t *row = thumb + y * kSavestateThumbH / kBoxH * kSavestateThumbW;
    uint32_t *out = s_images.panel + (top + y) * kPanelW + kBoxX;
    for (int x = 0; x < kBoxW; ++x) out[x] = row[x * kSavestateThumbW / kBoxW];
  }
}

void draw_card(int slot, int row) {
  // Rows sit 112 pixels apart from y = 52, so row 2 starts at 276 and ends at 382, above the
  // footer bar at 388.
  const int y = kRowTop + kRowPitch * row;
  const bool selected = slot == s_menu.selected;
  fill(kCardX, y, kCardW, kCardH, selected ? kCardFillSelected : kCardFill);
  stroke(kCardX, y, kCardW, kCardH, selected ? kAccent : kCardEdge);
  char text[32];
  if (is_quick(slot)) {
    std::snprintf(text, sizeof text, "QUICK");
  } else {
    std::snprintf(text, sizeof text, "SLOT %02d", slot + 1);
  }
  draw_text(32, y + 14, text, selected ? kAccent : kLabel);

  char path[kSlotPathMax];
  // A slot whose path does not fit is shown as empty.
  const RtlSlotState state =
      RtlSaveSlotPath(slot, path, sizeof path) ? RtlSaveSlotState(slot) : RtlSlotState::kEmpty;
  const bool saved = state == RtlSlotState::kFilled;
  // slot is at most 12 here, since draw_panel starts the window at slot 10 or earlier.
  if (s_menu.have_thumb[slot]) {
    draw_thumbnail(s_images.thumbs[slot], y + kBoxDy);
  } else {
    fill(kBoxX, y + kBoxDy, kBoxW, kBoxH, kBoxFill);
    draw_text(kCardWordX, y + 46, card_word(state), saved ? kSavedText : kNewText);
  }
  stroke(kBoxX, y + kBoxDy, kBoxW, kBoxH, kBoxEdge);

  // A slot that is there but cannot load says why where its date would be.
  const bool refused = state == RtlSlotState::kUnreadable || state == RtlSlotState::kNotAFile;
  // Only a filled slot with a readable modification time shows a date; a filled one without it
  // shows "NEW SLOT", and a refused one shows its word.
  if (!saved || !format_mtime(path, text, sizeof text))
    std::snprintf(text, sizeof text, "%s", refused ? card_word(state) : "NEW SLOT");
  draw_text(242, y + 42, text, selected ? kWhite : kDateText);
  if (selected) draw_text(420, y + 84, "SELECT", kAccent);
}

void draw_footer() {
  uint32_t *panel = s_images.panel;
  fill(0, 388, kPanelW, 60, kBar);
  snes_ovl_draw_button(panel, kPanelW, kPanelH, 20, 398, 'A', kLoadBadge);
  draw_text(44, 402, "LOAD", kLabel);
  snes_ovl_draw_button(panel, kPanelW, kPanelH, 116, 398, 'X', kSaveBadge);
  draw_text(140, 402, "SAVE", kLabel);
  snes_ovl_draw_button(panel, kPanelW, kPanelH, 212, 398, 'B', kBackBadge);
  draw_text(236, 402, "BACK", kLabel);
  draw_text(316, 402, "UP DOWN SLOT", kDim);
  // The mirroring peer is told the host drives; otherwise the keyboard keys are listed.
  draw_text(20, 422,
            s_menu.mirror ? "NETPLAY: THE HOST CONTROLS THIS MENU"
                          : "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK",
            kSubtle);
  if (s_menu.status[0]) draw_text(kStatusX, kStatusY, s_menu.status, kAccent);
}

void draw_panel() {
  fill(0, 0, kPanelW, kPanelH, kBackground);
  fill(0, 0, kPanelW, 40, kBar);
  draw_text(20, 12, "SAVE STATES", kAccent, 2);
  draw_text(384, 16, "SELECT+R MENU", kSubtle);
  // The first draw after opening rescans and names unreadable thumbnails; later rescans come from
  // saves and stay quiet.
  if (!s_menu.thumbs_scanned) scan_thumbnails(true);

  // Keeps the selection in the middle row where it can: selected 0 or 1 gives first 0, selected 5
  // gives first 4 (shown "05-07"), and selected 12 gives 11, clamped to 10.
  int first = s_menu.selected > 1 ? s_menu.selected - 1 : 0;
  if (first > kFirstRowsLimit) first = kFirstRowsLimit;
  char range[32];
  std::snprintf(range, sizeof range, "%02d-%02d / %02d", first + 1, first + kVisibleRows, slot_count());
  draw_text(20, 42, range, kDim);
  for (int row = 0; row < kVisibleRows; ++row) draw_card(first + row, row);
  draw_footer();
  // Cleared last, after everything has drawn.
  s_menu.dirty = false;
}

}  // namespace

// Opens only on the call where Select+R becomes fully held, not while it stays held. prev_inputs
// is stored even when the menu is open or nothing opens, so callers must pass every pad word.
bool snes_savestate_menu_poll_open(uint32_t pads) {
  const bool held = (pads & kSavestateMenuGesture) == kSavestateMenuGesture;
  const bool was_held = (s_menu.prev_inputs & kSavestateMenuGesture) == kSavestateMenuGesture;
  s_menu.prev_inputs = pads;
  if (s_menu.open || !held || was_held) return false;
  open_menu();
  return true;
}

void snes_savestate_menu_poll_nav(uint32_t pads, uint32_t now_ms) {
  // Bits set now but not in the previous word.
  const uint32_t pressed = pads & ~s_menu.prev_inputs;
  s_menu.prev_inputs = pads;
  if (!s_menu.open) return;
  const bool gesture_held = (pads & kSavestateMenuGesture) == kSavestateMenuGesture;
  // Select or R newly pressed while both are held closes, as does B; one action per call, in the
  // order close, load, save, move.
  if (((pressed & kSavestateMenuGesture) && gesture_held) || (pressed & kButtonB)) {
    snes_savestate_menu_close();
  } else if (pressed & kButtonA) {
    submit(false);
  } else if (pressed & kButtonX) {
    submit(true);
  } else {
    navigate(pads, now_ms);
  }
}

// 1 to 9 pick slots 0 to 8, 0 picks 9, - picks 10 and = picks 11; q picks the quick slot outside
// network play.
void snes_savestate_menu_handle_key(SdlKeycode key, bool repeat) {
  if (!s_menu.open || repeat) return;
  if (key == kKeyEscape || key == kKeyBackspace) {
    snes_savestate_menu_close();
  } else if (key >= '1' && key <= '9') {
    select_slot(int(key - '1'));
  } else if (key == '0') {
    select_slot(9);
  } else if (key == '-') {
    select_slot(10);
  } else if (key == '=') {
    select_slot(11);
  } else if (key == 'q' && !network_play()) {
    select_slot(kQuickSaveSlot);
  }
}

uint32_t snes_savestate_menu_filter_guest_input(uint32_t pads) {
  // Once a guarded button is seen released it leaves the guard for good. Example: closing with B
  // held sets the guard to 0x001, and B stays hidden from the guest until a word without it
  // arrives.
  s_menu.input_guard &= pads;
  return pads & ~s_menu.input_guard;
}

bool snes_savestate_menu_is_open() { return s_menu.open; }
int snes_savestate_menu_selected() { return s_menu.selected; }

void snes_savestate_menu_close() {
  s_menu.open = false;
  s_menu.mirror = false;
  reset_repeat();
  // Without this, the buttons held at closing would reach the guest on the next frame.
  s_menu.input_guard = s_menu.prev_inputs;
  s_menu.status[0] = 0;
  s_menu.dirty = true;
}

void snes_savestate_menu_set_compose(SavestateComposeFn fn) { s_menu.compose = fn; }

// Nearest-neighbour, with 64-bit products so large pictures cannot overflow. Example: a 256 x 224
// picture gives thumbnail pixel (x, y) from source (2x, 2y).
void snes_savestate_menu_downscale(uint32_t *thumb, const uint32_t *pixels, int width, int height) {
  for (int y = 0; y < kSavestateThumbH; ++y) {
    const uint32_t *row = pixels + int64_t(y) * height / kSavestateThumbH * width;
    for (int x = 0; x < kSavestateThumbW; ++x)
      thumb[y * kSavestateThumbW + x] = row[int64_t(x) * width / kSavestateThumbW] | 0xFF000000u;
  }
}

void snes_savestate_menu_note_frame(const uint32_t *pixels, int width, int height) {
  // While open the noted frames are skipped, so the live thumbnail keeps the picture from before
  // the browser opened.
  if (s_menu.open || !pixels || width <= 0 || height <= 0) return;
  downscale_into_live_thumb(pixels, width, height);
}

void snes_savestate_menu_drop_thumbnail(int slot) {
  char path[kSlotPathMax];
  if (RtlSaveSlotPath(slot, path, sizeof path)) drop_thumbnail_file(slot, path);
}

void snes_savestate_menu_note_slot_saved(int slot) {
  // Only slots the browser shows get a thumbnail; others are ignored.
  if (slot < 0 || slot >= kSavestateMenuSlots) return;
  char path[kSlotPathMax];
  if (!RtlSaveSlotPath(slot, path, sizeof path)) return;
  write_slot_thumbnail(slot, path);
}

bool snes_savestate_menu_overlay_image(uint32_t **pixels, int *width, int *height) {
  if (!s_menu.open) {
    *pixels = nullptr;
    *width = *height = 0;
    return false;
  }
  // Draws lazily; an unchanged panel is returned as last drawn.
  if (s_menu.dirty) draw_panel();
  *pixels = s_images.panel;
  *width = kPanelW;
  *height = kPanelH;
  return true;
}

// Example: 1920 x 1080 is wider than 4:3, so the rectangle is 1440 x 1080 at x = 240; 640 x 800
// gives 640 x 480 at y = 160. A width below 2 leaves the height 0.
void snes_savestate_menu_viewport(int w, int h, int *x, int *y, int *vw, int *vh) {
  *x = *y = *vw = *vh = 0;
  if (w <= 0 || h <= 0) return;
  if (int64_t(4) * h < int64_t(3) * w) {
    *vw = int(int64_t(4) * h / 3);
    *x = (w - *vw) / 2;
    *vh = h;
  } else {
    *vw = w;
    if (w < 2) return;
    *vh = int(int64_t(3) * w / 4);
    *y = (h - *vh) / 2;
  }
}

bool snes_savestate_menu_netplay_show() {
  // The quick slot or any index past 11 falls back to slot 0, since network play shows only
  // twelve.
  if (s_menu.selected >= kNetplaySlots) s_menu.selected = 0;
  open_menu();
  // The host drives the menu; every other peer only mirrors it.
  s_menu.mirror = !snes_netplay_is_host();
  return s_menu.mirror;
}

void snes_savestate_menu_netplay_hide() { snes_savestate_menu_close(); }

void snes_savestate_menu_netplay_cursor(int slot) {
  // Out-of-range slots from the network are ignored.
  if (slot < 0 || slot >= kNetplaySlots) return;
  s_menu.selected = slot;
  s_menu.dirty = true;
}

int snes_savestate_menu_status_text(SavestateMenuOutcome outcome, int slot, const char *reason, char *out,
                                    size_t size) {
  struct Words {
    const char *slot_format, *quick;
  };
  // Rows follow SavestateMenuOutcome's order, which indexes them directly.
  static constexpr Words kWords[] = {{"SAVED SLOT %02d", "QUICK STATE SAVED"},
                                     {"SAVE FAILED: SLOT %02d", "QUICK SAVE FAILED"},
                                     {"SLOT %02d IS EMPTY", "QUICK SLOT IS EMPTY"},
                                     {"LOAD FAILED: SLOT %02d", "QUICK LOAD FAILED"}};
  const Words &words = kWords[int(outcome)];
  // A numbered slot by its panel number (index + 1); the reason in the panel's capitals.
  char head[32];
  // Example: slot 2 saved gives "SAVED SLOT 03"; a load failure on it with reason "no file" gives
  // "LOAD FAILED: SLOT 03: NO FILE".
  if (is_quick(slot)) {
    std::snprintf(head, sizeof head, "%s", words.quick);
  } else {
    std::snprintf(head, sizeof head, words.slot_format, slot + 1);
  }
  std::string text = head;
  if (reason) {
    text += ": ";
    for (const char *c = reason; *c; ++c) text += char(std::toupper(static_cast<unsigned char>(*c)));
  }
  // Copies at most size - 1 characters but returns the full length, so a caller can tell the text
  // was cut.
  std::snprintf(out, size, "%s", text.c_str());
  return int(text.size());
}

void snes_savestate_menu_netplay_status(const char *format, int slot) {
  s_menu.status[0] = 0;
  // A null format leaves the status line empty.
  if (format) std::snprintf(s_menu.status, sizeof s_menu.status, format, slot + 1);
  // A save made through the network may have rewritten a slot, so thumbnails are reread from disk.
  scan_thumbnails();
  s_menu.dirty = true;
}

bool snes_savestate_menu_netplay_write_slot(int slot) {
  if (slot < 0 || slot >= kNetplaySlots) return false;
  return save_slot(slot);
}

// Only the small state resets; the pixel buffers keep their contents, which count only under flags
// now false.
void snes_savestate_menu_reset() { s_menu = MenuState{}; }
