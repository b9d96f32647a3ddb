// The save-state browser: an in-game panel over the thirteen save-state slots
// (twelve numbered ones and the quick slot), three at a time, each with a
// thumbnail of the picture at the moment of saving. Opened from the pad with
// Select+R; while it is open the guest is frozen and the host presents the
// last frame with the panel over it. A loads, X saves, B or Select+R closes,
// Up and Down move with key repeat.
//
// Thumbnails live beside the slot files as "<slot path>.thumb": little-endian
// "STHB", u32 width 128, u32 height 112, then 128 x 112 u32 0xAARRGGBB pixels.
//
// Pad words have the packed input word's bit order (B 0x001 ... R 0x800).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/sdl_keyboard.h"

inline constexpr int kSavestateMenuSlots = 13;  // slot 12 is the quick slot
inline constexpr int kSavestateMenuPanelW = 512;
inline constexpr int kSavestateMenuPanelH = 448;
inline constexpr int kSavestateThumbW = 128;
inline constexpr int kSavestateThumbH = 112;
inline constexpr uint32_t kSavestateThumbMagic = 0x42485453;  // "STHB"
// A thumbnail's file name is its slot file's with this added.
inline constexpr char kSavestateThumbSuffix[] = ".thumb";
inline constexpr int kSavestateThumbFileSize = 12 + kSavestateThumbW * kSavestateThumbH * 4;
// Pixels the host's compose callback may deliver.
inline constexpr int kSavestateComposeCapacity = 262144;
// The characters the status line holds.
inline constexpr int kSavestateMenuStatusMax = 47;
// Select+R: opens and closes the browser.
inline constexpr uint32_t kSavestateMenuGesture = 0x804;

// Composes the current picture into pixels (at most capacity of them); true
// with its size, row length = width.
using SavestateComposeFn = bool (*)(uint32_t *pixels, int capacity, int *width, int *height);

// Remembers the pads; opens the browser when it is closed and Select+R became
// held with this word. True when it opened.
bool snes_savestate_menu_poll_open(uint32_t pads);
// One navigation step while open: close, load, save or move (with repeat).
void snes_savestate_menu_poll_nav(uint32_t pads, uint32_t now_ms);
// Keyboard shortcuts while open; auto-repeat is ignored.
void snes_savestate_menu_handle_key(SdlKeycode key, bool repeat);
// The pads without the buttons still held since the browser closed.
uint32_t snes_savestate_menu_filter_guest_input(uint32_t pads);
bool snes_savestate_menu_is_open();
int snes_savestate_menu_selected();
void snes_savestate_menu_close();
void snes_savestate_menu_set_compose(SavestateComposeFn fn);
// The latest picture (row length = width), kept as the live thumbnail while
// the browser is closed.
void snes_savestate_menu_note_frame(const uint32_t *pixels, int width, int height);
// A picture of width x height (row length = width) shrunk nearest-neighbour
// into a kSavestateThumbW x kSavestateThumbH thumbnail, alpha forced opaque.
void snes_savestate_menu_downscale(uint32_t *thumb, const uint32_t *pixels, int width, int height);
// Before a save that makes no picture (a hotkey's, the autosave): removes
// the slot's thumbnail, so the browser never shows the state before's
// picture beside the new state. Only a regular file is removed.
void snes_savestate_menu_drop_thumbnail(int slot);
// After a save made elsewhere: writes the live thumbnail for the slot.
void snes_savestate_menu_note_slot_saved(int slot);
// The 512 x 448 panel while open (redrawn when needed); null, 0, 0 and false
// when closed.
bool snes_savestate_menu_overlay_image(uint32_t **pixels, int *width, int *height);
// What the status line says after a load or a save of the slot (index
// 0-12), a failure's reason (a few words, or null) after it in capitals.
// Returns the whole text's length, as snprintf does: the line shows it whole
// when that is at most kSavestateMenuStatusMax.
enum class SavestateMenuOutcome { kSaved, kSaveFailed, kEmpty, kLoadFailed };
int snes_savestate_menu_status_text(SavestateMenuOutcome outcome, int slot, const char *reason, char *out,
                                    size_t size);
// The largest 4:3 rectangle centred in w x h; all 0 for non-positive sizes.
void snes_savestate_menu_viewport(int w, int h, int *x, int *y, int *vw, int *vh);

// Network play: a menu the host controls, mirrored on every peer; slots 0..11.
// Opens the browser; returns whether this peer only mirrors it.
bool snes_savestate_menu_netplay_show();
void snes_savestate_menu_netplay_hide();
void snes_savestate_menu_netplay_cursor(int slot);
// The status text from format with slot + 1 (one int conversion).
void snes_savestate_menu_netplay_status(const char *format, int slot);
// Saves the slot as the browser does, without status text or message.
bool snes_savestate_menu_netplay_write_slot(int slot);

// Everything as at program start (tests).
void snes_savestate_menu_reset();
