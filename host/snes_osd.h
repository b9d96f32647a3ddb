// The on-screen display: a status line (frame rate, turbo), short messages
// that expire, and a volume bar shown for a moment after a volume change,
// rendered on demand into two small images that the presentation blends in.
// Main thread only.
#pragma once

#include <cstdint>

struct SDL_Renderer;

// Where the presentation shows the text panel: kOsdMargin of the panel's
// pixels in from the top-left corner, at 1/kOsdPanelScale of its size over
// the game picture, which is never narrower or lower than the one below.
inline constexpr int kOsdMargin = 4;
inline constexpr int kOsdPanelScale = 2;
inline constexpr int kOsdNarrowestPictureW = 256, kOsdNarrowestPictureH = 224;

// Shows text until duration_ms from now; 2000 ms when not positive, and
// longer for a text of several lines, so that it can be read: at least
// 4000 ms for two lines and 1000 ms more for each further line. Null or
// empty text does nothing. The text is laid out in lines that fit the
// narrowest picture, below the status line: broken at spaces, and a word
// longer than a line after a '.', '-' or '_' where it can, else at the
// line's end. Lines beyond the picture's height are not shown.
void snes_osd_push(const char *text, int duration_ms);
// What became of a save-state slot, for 2000 ms (or as above when the
// text takes two lines). slot is the index (0-11,
// 12 the quick slot); the text names it as the player sees it: "Slot 1"
// for index 0, as the browser counts, or the quick slot.
void snes_osd_push_slot_saved(int slot);
void snes_osd_push_slot_loaded(int slot);
void snes_osd_push_slot_empty(int slot);
// With a reason (a few words, RtlStateLoadRefusal or RtlStateSaveFailure)
// it follows the text: "Slot 5 load failed: damaged", "Slot 4 save failed:
// disk full".
void snes_osd_push_slot_load_failed(int slot, const char *reason = nullptr);
void snes_osd_push_slot_save_failed(int slot, const char *reason = nullptr);

// Showing the rate starts its measurement afresh.
void snes_osd_toggle_fps();
void snes_osd_set_fps_visible(bool visible);
bool snes_osd_fps_visible();
float snes_osd_fps();
void snes_osd_set_turbo(bool on);
bool snes_osd_turbo();

// One emulated frame: a rate sample from the performance counter.
void snes_osd_note_frame();
// The same with a counter value the caller read.
void snes_osd_note_frame_at(uint64_t counter, uint64_t frequency);
// Clamped to 0..100; shows the bar for 1500 ms.
void snes_osd_note_volume(int percent);

// The text panel; null, 0, 0 and false when there is nothing to show.
bool snes_osd_image(uint32_t **pixels, int *width, int *height);
// The 60 x 160 volume bar; null, 0, 0 and false when hidden.
bool snes_osd_volume_image(uint32_t **pixels, int *width, int *height);
// Whether anything is to be shown or cleared (also expires message and bar).
bool snes_osd_needs_present();
// Clears the flag telling that an overlay just disappeared.
void snes_osd_present_done();

// Draws the text panel at (8, 8) in its own size through a blending
// streaming texture, made anew when the size or the renderer changed.
// Nothing when there is no panel. The presentation blends the panel itself;
// this is for hosts that draw with an SDL renderer.
void snes_osd_draw_sdl(SDL_Renderer *renderer);

// Everything hidden, as at start (the texture stays with its renderer).
void snes_osd_reset();
