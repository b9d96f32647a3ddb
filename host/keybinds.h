// The twelve controller buttons of the keyboard players: keybinds.ini beside
// the executable, read into a table of SDL scancodes and sampled every frame
// against the keyboard state.
#pragma once

#include <cstdint>

constexpr int kKeybindsButtonCount = 12;

// One player's scancodes in the order a, b, x, y, l, r, start, select, up,
// down, left, right; 0 is unbound.
struct KeybindsPlayer {
  int32_t scancode[kKeybindsButtonCount];
};

// Sets the path (the executable's directory, so a relative start and a later
// change of directory do not matter) and the defaults, then reads the file,
// or creates it with the defaults when there is none.
void keybinds_init(const char *argv0);
// The path keybinds_init chose; empty before it ran.
const char *keybinds_path();

// The controller word of player 1 (2 when player is 2) from a keyboard state
// indexed by scancode: bit 0 b, 1 y, 2 select, 3 start, 4 up, 5 down, 6 left,
// 7 right, 8 a, 9 x, 10 l, 11 r. 0 for a null state.
uint32_t keybinds_read_player_runner(const bool *keyboard_state, int player);
// The same in the opposite bit order: bit 0 r ... bit 11 b.
uint32_t keybinds_read_player(const bool *keyboard_state, int player);

// For the accessors player 2 selects the second record, anything else the first.
const KeybindsPlayer *keybinds_get();  // both records
int keybinds_button_count();
const char *keybinds_button_name(int button);  // "?" past the last
int keybinds_get_button(int player, int button);
void keybinds_set_button(int player, int button, int scancode);
void keybinds_reset_player(int player);
// Writes keybinds.ini from the table ("keybinds.ini" when no path was set).
bool keybinds_save();

// Back to program start: no path, default bindings.
void keybinds_reset();

// Removes leading and trailing white space in place.
void trim(char *text);
