#include "host/hotkeys.h"

bool g_savestate_menu_hotkey = false;
bool g_rewind_hotkey = false;
bool g_open_launcher_hotkey = false;
bool g_volume_changed = false;
bool g_fullscreen_changed = false;
int g_cursor = 1;

void HandleCommand(int, bool) {}
void RewindKeyDown(int) {}
void HotkeysKeymapDump() {}
void HotkeysSaveChangedSettings(const char *) {}
void hotkeys_set_clock(double (*)()) {}
void hotkeys_reset() {}
