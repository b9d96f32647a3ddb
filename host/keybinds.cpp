/*
 * Keeps two players' keyboard bindings as SDL scancodes, reads them from keybinds.ini and turns
 * held keys into controller words. keybinds_init chooses the path first (the executable's
 * directory, else beside argv[0], else the working directory). It then puts both records back to
 * the defaults and lets parse_file overwrite only the buttons the file names. When no file is
 * there it may write one with the defaults; an unreadable one is left alone. keybinds_save writes
 * the whole table in the same section and key layout parse_file reads back.
 */
#include "host/keybinds.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_paths.h"
#include "platform/platform.h"
#include "host/sdl_keyboard.h"
#include "base/util.h"

namespace {
// Capacity of s_ini_path including its terminator; path_from_argv0 checks the room for the
// directory part against it.
constexpr size_t kIniPathSize = 512;

// Same order as KeybindsPlayer's scancodes; these lowercase names are both the keys parse_file
// matches (after lowering the key) and the ones format_file writes.
constexpr const char *kButtonNames[kKeybindsButtonCount] = {"a",     "b",      "x",  "y",    "l",    "r",
                                                            "start", "select", "up", "down", "left", "right"};
// X, Z, S, A, C, V, Return, Right Shift, Up, Down, Left, Right.
constexpr KeybindsPlayer kDefaultBinds = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79}};
// Bit of each button in the runner's controller word.
constexpr int kRunnerBit[kKeybindsButtonCount] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};

struct Alias {
  const char *name;
  int scancode;
};
// Tried only when SDL does not know the value, after lowering it; e.g. "ESC" becomes "esc" and
// gives 41.
constexpr Alias kAliases[] = {{"enter", 40},     {"return", 40},    {"tab", 43},   {"space", 44},
                              {"lshift", 225},   {"rshift", 229},   {"lctrl", 224}, {"rctrl", 228},
                              {"backslash", 49}, {"escape", 41},    {"esc", 41},   {"backspace", 42}};

// Written at the top of every saved file; parse_file skips each of its lines because they start
// with '#' or are blank.
constexpr const char kHeader[] =
    "# SNES Controller Keybinds\n"
    "# Edit the values below and restart the game to apply them.\n"
    "# Values are SDL key names: letters (X, Z), Return, Space, Tab, Escape,\n"
    "# Up, Down, Left, Right, Left Shift, Right Shift, Left Ctrl, Keypad 8, F1...\n"
    "# Write None (or leave the value empty) to leave a button unbound.\n"
    "# Both players default to the same keys.\n"
    "# Only a player whose input source is the keyboard reads these keys:\n"
    "# player 1 by default, player 2 with SourceP2 = 1 in a [Controller]\n"
    "# section added to config.ini. Gamepads are set in config.ini under\n"
    "# [GamepadMap].\n"
    "\n";

// keybinds_init and keybinds_reset put both records back to these defaults.
KeybindsPlayer s_binds[2] = {kDefaultBinds, kDefaultBinds};
// Empty until keybinds_init runs; keybinds_save falls back to "keybinds.ini" while it is.
char s_ini_path[kIniPathSize];

// Player 2 selects the second record; any other number, 0 and 1 included, selects the first.
KeybindsPlayer &player_record(int player) { return s_binds[player == 2 ? 1 : 0]; }

// An empty value yields 0 (unbound). A name neither SDL nor kAliases knows also yields 0, so a
// misspelled key leaves that button unbound rather than at its default.
int scancode_for(const char *value) {
  if (*value == 0) return 0;
  if (int scancode = sdl_get_scancode_from_name(value)) return scancode;
  std::string lower(value, std::min<size_t>(std::strlen(value), 31));
  for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const Alias &alias : kAliases)
    if (lower == alias.name) return alias.scancode;
  return 0;
}

int button_index(const char *name) {
  for (int i = 0; i < kKeybindsButtonCount; ++i)
    if (!std::strcmp(name, kButtonNames[i])) return i;
  return -1;
}

// player stays -1 until a [player1] or [player2] header, so key lines before any header or under
// another section are skipped. The text is cut in place at ']' and '=', so the buffer must be
// writable. A later line for the same button overwrites an earlier one.
void parse_file(char *text, size_t length) {
  int player = -1;
  TextLines lines = TextLinesOver(text, length, s_ini_path);
  while (char *line = NextTextLine(&lines)) {
    trim(line);
    if (*line == 0 || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      // Cutting at ']' lets "[player1] extra" match; a header without ']' is compared whole, so
      // "[player1" still matches.
      if (char *close = std::strchr(line, ']')) *close = 0;
      // The comparison is case-sensitive: "[Player1]" selects no player.
      player = !std::strcmp(line + 1, "player1") ? 0 : !std::strcmp(line + 1, "player2") ? 1 : -1;
      continue;
    }
    char *equals = std::strchr(line, '=');
    if (equals == nullptr || player < 0) continue;
    *equals = 0;
    char *value = equals + 1;
    trim(line);
    trim(value);
    // Only the key is lowered, so "Start = Return" binds start; the value keeps its case for SDL's
    // lookup.
    for (char *c = line; *c; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
    const int button = button_index(line);
    // An unknown key such as "turbo" is ignored.
    if (button >= 0) s_binds[player].scancode[button] = scancode_for(value);
  }
}

// Writes each player's twelve buttons in table order under its header.
std::string format_file() {
  std::string text = kHeader;
  for (int player = 0; player < 2; ++player) {
    text += player ? "[player2]\n" : "[player1]\n";
    for (int i = 0; i < kKeybindsButtonCount; ++i) {
      const char *name = sdl_get_scancode_name(s_binds[player].scancode[i]);
      char line[128];
      // Padding names to seven characters lines up the '=' signs, e.g. "a       = X". A scancode
      // whose name comes back empty is written as None.
      std::snprintf(line, sizeof line, "%-7s = %s\n", kButtonNames[i], *name ? name : "None");
      text += line;
    }
    text += "\n";
  }
  return text;
}

// Where the executable's own path cannot be had: beside argv[0] when it
// names a directory, else the working directory.
void path_from_argv0(const char *argv0) {
  const char *slash = argv0 ? std::strrchr(argv0, '/') : nullptr;
  const char *backslash = argv0 ? std::strrchr(argv0, '\\') : nullptr;
  // The later of the two separators ends the directory part, so both '/' and '\\' paths work.
  const char *separator = slash > backslash ? slash : backslash;
  // The directory part through the separator, the twelve characters of keybinds.ini and the
  // terminator must fit. E.g. "bin/tarvix" has its separator at 3 and gives "bin/keybinds.ini"; a
  // directory too long to fit falls back to the working directory instead of a cut path.
  if (separator && size_t(separator - argv0) + 14 <= kIniPathSize - 1) {
    std::snprintf(s_ini_path, sizeof s_ini_path, "%.*skeybinds.ini", int(separator - argv0 + 1), argv0);
  } else {
    std::snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");
  }
}
}  // namespace

// The kept text is moved to the buffer's start, so the caller's pointer stays valid; e.g. "  start
// \r" becomes "start", and all-space text becomes empty.
void trim(char *text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  char *start = text;
  while (space(*start)) ++start;
  size_t length = std::strlen(start);
  while (length > 0 && space(start[length - 1])) --length;
  std::memmove(text, start, length);
  text[length] = 0;
}

// The path is set before anything else because both reading and saving use s_ini_path.
void keybinds_init(const char *argv0) {
  if (!tarvix_exe_dir_path("keybinds.ini", s_ini_path, sizeof s_ini_path)) path_from_argv0(argv0);
  s_binds[0] = s_binds[1] = kDefaultBinds;
  size_t length = 0;
  // The buffer is released with std::free at the end on every branch.
  char *text = reinterpret_cast<char *>(ReadWholeFile(s_ini_path, &length));
  // An empty file loads nothing and falls through to the checks below.
  if (text && length > 0) {
    parse_file(text, length);
    std::printf("[Keybinds] Loaded %s\n", s_ini_path);
  } else if (const char *why = UnreadableFileText(s_ini_path)) {
    std::printf("[Keybinds] %s %s: it is left as it is, and the default keys are used\n", s_ini_path, why);
  } else if (tarvix_settings_file_wanted(s_ini_path)) {
    if (keybinds_save()) {
      std::printf("[Keybinds] Wrote %s\n", s_ini_path);
    } else {
      std::printf("[Keybinds] Could not write %s: %s; the default keys are used\n", s_ini_path,
                  FileFailureText(s_ini_path, platform_last_error()));
    }
  }
  std::free(text);
}

const char *keybinds_path() { return s_ini_path; }

// A scancode outside 1 to kSdlScancodeCount-1 counts as unbound, so a stray value from the file or
// keybinds_set_button never indexes past the state. E.g. holding start (index 6) sets bit
// kRunnerBit[6] = 3, giving 0x8.
uint32_t keybinds_read_player_runner(const bool *keyboard_state, int player) {
  if (keyboard_state == nullptr) return 0;
  const KeybindsPlayer &binds = player_record(player);
  uint32_t word = 0;
  for (int i = 0; i < kKeybindsButtonCount; ++i) {
    const int scancode = binds.scancode[i];
    if (scancode > 0 && scancode < kSdlScancodeCount && keyboard_state[scancode]) word |= 1u << kRunnerBit[i];
  }
  return word;
}

// Runner bit b moves to bit 11-b: start's bit 3 becomes bit 8, and b's bit 0 becomes bit 11.
uint32_t keybinds_read_player(const bool *keyboard_state, int player) {
  const uint32_t runner = keybinds_read_player_runner(keyboard_state, player);
  uint32_t word = 0;
  for (int bit = 0; bit < kKeybindsButtonCount; ++bit)
    if (runner & (1u << bit)) word |= 1u << (kKeybindsButtonCount - 1 - bit);
  return word;
}

const KeybindsPlayer *keybinds_get() { return s_binds; }
int keybinds_button_count() { return kKeybindsButtonCount; }

const char *keybinds_button_name(int button) {
  return button >= 0 && button < kKeybindsButtonCount ? kButtonNames[button] : "?";
}

// An out-of-range button reads as 0, the same as unbound.
int keybinds_get_button(int player, int button) {
  return button >= 0 && button < kKeybindsButtonCount ? player_record(player).scancode[button] : 0;
}

// An out-of-range button is ignored; the change reaches the file only through keybinds_save.
void keybinds_set_button(int player, int button, int scancode) {
  if (button >= 0 && button < kKeybindsButtonCount) player_record(player).scancode[button] = scancode;
}

void keybinds_reset_player(int player) { player_record(player) = kDefaultBinds; }

// The file is replaced whole; false when the write fails.
bool keybinds_save() {
  const char *path = s_ini_path[0] ? s_ini_path : "keybinds.ini";
  const std::string text = format_file();
  return platform_write_file_replacing(path, text.data(), text.size());
}

void keybinds_reset() {
  s_binds[0] = s_binds[1] = kDefaultBinds;
  s_ini_path[0] = 0;
}
