// The host's hotkey commands (ids 25-80 of the key and gamepad bindings):
// slot load and save, reset, pause, turbo, window and volume changes, and the
// requests that the main loop turns into overlays. Also the start-up report
// of which probe keys reach the main commands. Main thread only.
#pragma once

#include <cstdint>

// Requests the main loop serves and clears.
extern bool g_savestate_menu_hotkey;
extern bool g_rewind_hotkey;
extern bool g_open_launcher_hotkey;
// Settings changed during the run, so config.ini is rewritten at exit.
extern bool g_volume_changed;
extern bool g_fullscreen_changed;
// The mouse cursor's visibility: 1 shown (the start), 0 hidden.
extern int g_cursor;

// One command: pressed for every key-down (repeats included) and with the
// button state for pad buttons. Only Turbo acts on a release.
void HandleCommand(int id, bool pressed);
// The rewind filmstrip's keys: Return or Space commit, Escape closes,
// Right and Left step. The rewind loop handles these keys inline.
void RewindKeyDown(int key);

// Start-up's KEYMAP_DUMP report: for each probed command, the last probe key
// with modifier that reaches it, on standard error.
void HotkeysKeymapDump();
// Shut-down: config_path (null: "config.ini") rewritten when the volume or
// the full-screen setting changed during the run.
void HotkeysSaveChangedSettings(const char *config_path);

// The clock of the screenshot rate limit, in seconds (tests inject one;
// null restores the host's clock).
void hotkeys_set_clock(double (*now)());
// Back to program start (tests).
void hotkeys_reset();
