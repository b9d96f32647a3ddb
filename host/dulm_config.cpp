/*
 * Reads the host's INI settings into g_config and the keyboard and gamepad binding maps, writes
 * changed settings back into the active file, and answers key and button lookups.
 * ParseOneConfigFile tracks the current section and passes each key=value line to HandleIniConfig,
 * whose per-section handlers parse it; includes recurse through read_include. ParseConfigFiles
 * reads the main file over fresh defaults and then layers config.local.ini on top, each pass
 * ending with default bindings for names no file set. The s_own_settings and s_loaded_settings
 * snapshots let WriteConfigFile tell the player's changes from overlay values. The
 * ConfigUse…Defaults switches take effect only when called before parsing.
 */
#include "host/dulm_config.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/host_contract.h"
#include "host/host_paths.h"
#include "platform/platform.h"
#include "base/util.h"

HostConfig g_config;

namespace {
// ---- Module state --------------------------------------------------------

bool s_keymap_migrated;
// Set when a GamepadDeadzone equal to kGamepadDeadzoneOld was read and replaced by the default;
// ConfigDeadzoneMigrated reports it.
bool s_deadzone_migrated;
// Whether SourceP1 or SourceP2 appeared in a file read since the last defaults; set_defaults
// clears both.
bool s_player_src_seen[2];
// Set by ConfigEnableRewindKeys; without it build_rows marks the [Rewind] rows used, so a write
// leaves those lines as the file has them and adds none.
bool s_rewind_keys;
// Set by ConfigUseStateMenuDefaults; keymap_bind_item then moves plain F7 and F8 Load bindings to
// F11 and F12.
bool s_state_menu_defaults;
// Deleter for the buffers ReadWholeFile and ReplaceFilenameWithNewPath hand over, releasing them
// with std::free.
struct TextFree {
  void operator()(char *text) const { std::free(text); }
};
// Every configuration text read, kept while settings point into it.
std::vector<std::unique_ptr<char, TextFree>> s_texts;
// The absolute paths of the files being read, outermost first: including one
// of them again would read it at every level up to the depth limit.
std::vector<std::string> s_include_chain;
// Files read since ParseConfigFile began: includes that are no cycle can
// still multiply (a file including another twice, at every level).
int s_files_read;
// The settings as the active file alone set them, and as they stood once
// start-up had read every file: a rewrite of the active file writes what
// changed since then and otherwise the file's own values, never one that
// came from config.local.ini.
HostConfig s_own_settings;
HostConfig s_loaded_settings;
// The main file of the last ParseConfigFile; WriteConfigFile compares its target against it before
// honouring s_active_kept.
std::string s_active_path = "config.ini";
// The active file is there but could not be read: it still holds the
// player's settings, so no rewrite may put the defaults in force over it.
bool s_active_kept;

// A top file is depth 0 and a file at depth 11 may not include, so a chain holds at most 12 files;
// across one start, overlay included, at most 64 files are read.
constexpr int kIncludeDepthLimit = 11;
constexpr int kConfigFileLimit = 64;

// ---- Command names and the default bindings ------------------------------

struct KeyNameId {
  // Item k of a line under this name binds command first + k.
  const char *name;
  uint16_t first;
  uint16_t count;
};

// Entry 0 is not a command; the order is the one defaults are added in.
constexpr KeyNameId kKeyNameId[] = {
    {"Null", 0, 65535},          {"Controls", kCmdControlsP1, 12},
    {"ControlsP2", kCmdControlsP2, 12}, {"Load", kCmdLoadFirst, 20},
    {"Save", kCmdSaveFirst, 20}, {"Fullscreen", kCmdFullscreen, 1},
    {"Reset", kCmdReset, 1},     {"Pause", kCmdPause, 1},
    {"PauseDimmed", kCmdPauseDimmed, 1}, {"Turbo", kCmdTurbo, 1},
    {"WindowBigger", kCmdWindowBigger, 1}, {"WindowSmaller", kCmdWindowSmaller, 1},
    {"VolumeUp", kCmdVolumeUp, 1}, {"VolumeDown", kCmdVolumeDown, 1},
    {"DisplayPerf", kCmdDisplayPerf, 1}, {"ToggleRenderer", kCmdToggleRenderer, 1},
    {"ToggleWidescreen", kCmdToggleWidescreen, 1}, {"SaveStateMenu", kCmdSaveStateMenu, 1},
    {"Rewind", kCmdRewind, 1},   {"Screenshot", kCmdScreenshot, 1},
    {"OpenLauncher", kCmdOpenLauncher, 1},
};
constexpr int kKeyNameCount = int(std::size(kKeyNameId));

// Keeps the low 9 bits of the keycode and adds kKeyScancodeFlag for scancode-derived keys: 'x'
// stays 0x78, and the Up arrow, scancode 82, becomes 82 with the flag.
constexpr uint16_t key_of(SdlKeycode keycode) {
  return uint16_t((keycode & 0x1FF) | ((keycode & kSdlkScancodeMask) ? kKeyScancodeFlag : 0));
}
constexpr uint16_t scancode_key(int scancode) { return key_of(kSdlkScancodeMask | SdlKeycode(scancode)); }
constexpr uint16_t function_key(int n) { return scancode_key(57 + n); }  // F1 is scancode 58

constexpr uint16_t kKeyUp = scancode_key(82), kKeyDown = scancode_key(81), kKeyLeft = scancode_key(80),
                   kKeyRight = scancode_key(79), kKeyRightShift = key_of(kSdlkRShift), kKeyReturn = '\r',
                   kKeyTab = '\t', kKeyKeypadPlus = scancode_key(87), kKeyKeypadMinus = scancode_key(86);

// One default key code per command id; 0 means no default binding.
struct DefaultKeys {
  uint16_t code[kCmdCount];
};

// Player 1's Select is Right Shift and Start is Return, then A x, B z, X s, Y a, L c, R v. Slots
// 1-10 load on F1-F10 and save on Shift+F1-F10. Slots 11-20, ControlsP2, WindowBigger,
// WindowSmaller, Screenshot and OpenLauncher get no key here.
constexpr DefaultKeys make_default_keys() {
  DefaultKeys keys{};
  const uint16_t controls[12] = {kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyRightShift, kKeyReturn,
                                 'x',    'z',      's',      'a',       'c',            'v'};
  for (int i = 0; i < 12; ++i) keys.code[kCmdControlsP1 + i] = controls[i];
  for (int i = 0; i < 10; ++i) {
    keys.code[kCmdLoadFirst + i] = function_key(i + 1);
    keys.code[kCmdSaveFirst + i] = uint16_t(kKeyShift | function_key(i + 1));
  }
  keys.code[kCmdFullscreen] = kKeyAlt | kKeyReturn;
  keys.code[kCmdReset] = kKeyCtrl | 'r';
  keys.code[kCmdPause] = kKeyShift | 'p';
  keys.code[kCmdPauseDimmed] = 'p';
  keys.code[kCmdTurbo] = kKeyTab;
  keys.code[kCmdDisplayPerf] = 'f';
  keys.code[kCmdToggleRenderer] = 'r';
  keys.code[kCmdToggleWidescreen] = kKeyAlt | 'w';
  keys.code[kCmdVolumeUp] = kKeyKeypadPlus;
  keys.code[kCmdVolumeDown] = kKeyKeypadMinus;
  keys.code[kCmdSaveStateMenu] = function_key(11);
  keys.code[kCmdRewind] = function_key(12);
  return keys;
}
constexpr DefaultKeys kDefaultKbdControls = make_default_keys();
// Mutable copy that the ConfigUse…Defaults switches edit; ConfigReset restores it from
// kDefaultKbdControls.
DefaultKeys s_default_keys = kDefaultKbdControls;

// Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.
constexpr uint8_t kDefaultGamepadCmds[12] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};

// Names and, at the same index in kGamepadKeyIds, their button ids; Lb and Rb share the ids of L1
// and R1.
constexpr const char *kGamepadKeyNames[] = {"Back",    "Guide",    "Start",    "L3",        "R3", "L1", "R1",
                                            "DpadUp",  "DpadDown", "DpadLeft", "DpadRight", "L2", "R2", "Lb",
                                            "Rb",      "A",        "B",        "X",         "Y"};
constexpr uint8_t kGamepadKeyIds[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 9, 10, 0, 1, 2, 3};
static_assert(std::size(kGamepadKeyNames) == std::size(kGamepadKeyIds));

// ---- Key map: 255 hash chains over one entry array -----------------------

struct KeyMapEntry {
  uint16_t code, command, next;  // next: entry number + 1, 0 = end
};
// Codes hash by code % 255; each bucket holds its chain's first entry number + 1, 0 when empty.
constexpr int kKeyMapBuckets = 255;
uint16_t s_keymap_hash_first[kKeyMapBuckets];
std::vector<KeyMapEntry> s_keymap_hash;
// Names a file set in [KeyMap]; keymap_add_defaults skips them, so an empty line such as "Turbo ="
// removes the default Tab binding.
bool s_has_keynameid[kKeyNameCount];

// ---- Gamepad map: a list per button over one entry array -----------------

struct JoyMapEntry {
  // Bit n set: button id n must be held as well.
  uint32_t modifiers;
  uint16_t command, next;
};
// Indexed by button id, with player 2's ids shifted by kGamepadP2Offset; each holds the first
// entry number + 1 of that button's list.
uint16_t s_joymap_first[kGamepadButtonCount * 2];
std::vector<JoyMapEntry> s_joymap_ents;
// Bit 0: a Controls line was read, bit 1: a ControlsP2 line; joymap_add_defaults skips those
// players.
uint8_t s_has_assigned_joypad_controls;

// Clearing s_has_keynameid too lets defaults return for every name until a line sets it again.
void keymap_clear() {
  std::fill(std::begin(s_keymap_hash_first), std::end(s_keymap_hash_first), 0);
  s_keymap_hash.clear();
  std::fill(std::begin(s_has_keynameid), std::end(s_has_keynameid), false);
}

void joymap_clear() {
  std::fill(std::begin(s_joymap_first), std::end(s_joymap_first), 0);
  s_joymap_ents.clear();
  s_has_assigned_joypad_controls = 0;
}

// A default whose key a file already bound is refused by KeyMapHash_Add, unless the default is
// SaveStateMenu or Rewind and the file bound a Load or Save slot, in which case the menu command
// takes the key. The return value is ignored, so keys bound under Null stay free of defaults, and
// a second run after the overlay adds nothing twice.
void keymap_add_defaults() {
  for (int name = 1; name < kKeyNameCount; ++name) {
    if (s_has_keynameid[name]) continue;
    const KeyNameId &entry = kKeyNameId[name];
    for (int id = entry.first; id < entry.first + entry.count; ++id)
      if (s_default_keys.code[id]) KeyMapHash_Add(s_default_keys.code[id], uint16_t(id));
  }
}

// kDefaultGamepadCmds matches the generated Controls line: Up to Right are DpadUp to DpadRight
// (11-14), Select Back (4), Start 6, the SNES A sits on the name B (1), B on A (0), X on Y (3), Y
// on X (2), L and R on Lb and Rb (9, 10).
void joymap_add_defaults() {
  for (int player = 0; player < 2; ++player) {
    if (s_has_assigned_joypad_controls & (1 << player)) continue;
    for (int i = 0; i < 12; ++i)
      GamepadMap_Add(kDefaultGamepadCmds[i] + player * kGamepadP2Offset, 0,
                     uint16_t((player ? kCmdControlsP2 : kCmdControlsP1) + i));
  }
}

// Case-insensitive linear search; index 0 is Null, and -1 means no name matched.
int find_key_name(const char *key) {
  for (int i = 0; i < kKeyNameCount; ++i)
    if (StringEqualsNoCase(key, kKeyNameId[i].name)) return i;
  return -1;
}

// "None" and "(unbound)" spell an empty slot; the caller still advances the slot number past it.
bool is_unbound_item(const char *item) {
  return *item == 0 || StringEqualsNoCase(item, "None") || StringEqualsNoCase(item, "(unbound)");
}

// One item of a [KeyMap] line: modifiers, key name, migrations, binding.
void keymap_bind_item(char *item, uint16_t command) {
  uint16_t modifiers = 0;
  // Prefixes may repeat and come in any order: "Ctrl+Shift+F1" and "Shift+Ctrl+F1" both give Shift
  // and Ctrl with the name F1.
  for (;;) {
    if (const char *rest = StringStartsWithNoCase(item, "Shift+")) {
      modifiers |= kKeyShift;
      item = const_cast<char *>(rest);
    } else if (const char *rest2 = StringStartsWithNoCase(item, "Ctrl+")) {
      modifiers |= kKeyCtrl;
      item = const_cast<char *>(rest2);
    } else if (const char *rest3 = StringStartsWithNoCase(item, "Alt+")) {
      modifiers |= kKeyAlt;
      item = const_cast<char *>(rest3);
    } else {
      break;
    }
  }
  SdlKeycode keycode = sdl_get_key_from_name(item);
  // With state-menu defaults F7 and F8 belong to SaveStateMenu and Rewind, so plain F7 (scancode
  // 64 = 57 + 7) on Load slot 7 moves to F11 (68), and F8 (65) on slot 8 to F12 (69).
  if (s_state_menu_defaults && modifiers == 0) {
    if (command == kCmdLoadFirst + 6 && keycode == (kSdlkScancodeMask | 64)) keycode = kSdlkScancodeMask | 68;
    if (command == kCmdLoadFirst + 7 && keycode == (kSdlkScancodeMask | 65)) keycode = kSdlkScancodeMask | 69;
  }
  // An old Shift+= or Shift+- volume binding becomes Keypad + or Keypad - (scancodes 87 and 86,
  // the kKeyKeypadPlus and kKeyKeypadMinus defaults) without modifiers; s_keymap_migrated makes
  // the next write store the new names.
  if (modifiers == kKeyShift && ((command == kCmdVolumeUp && keycode == '=') ||
                                 (command == kCmdVolumeDown && keycode == '-'))) {
    keycode = kSdlkScancodeMask | (command == kCmdVolumeUp ? 87 : 86);
    modifiers = 0;
    s_keymap_migrated = true;
  }
  if (keycode == 0) {
    std::fprintf(stderr, "Unknown key: '%s'\n", item);
    return;
  }
  const uint16_t code = KeyCodeFromSdl(keycode, modifiers);
  // KeyMapHash_Add refuses a code already bound, apart from the menu and slot exchange it allows.
  if (code == 0 || !KeyMapHash_Add(code, command)) std::fprintf(stderr, "Duplicate key: '%s'\n", item);
}

bool parse_keymap_line(const char *key, char *value) {
  const int name = find_key_name(key);
  if (name < 0) return false;
  s_has_keynameid[name] = true;
  const KeyNameId &entry = kKeyNameId[name];
  char *cursor = value;
  for (int k = 0; cursor != nullptr; ++k) {
    // Multi-slot names stop after count items. Single commands accept any number of items, each
    // binding the same command, and Null, with count 65535, binds its items to command 0.
    if (entry.count > 1 && k >= entry.count) break;
    char *item = NextDelim(&cursor, ',');
    if (is_unbound_item(item)) continue;
    const uint16_t command = name == 0 ? 0 : uint16_t(entry.count > 1 ? entry.first + k : entry.first);
    keymap_bind_item(item, command);
  }
  return true;
}

// Button names joined by "+": all but the last are held modifiers.
bool parse_gamepad_item(const char *item, int *button, uint32_t *modifiers) {
  // Names match as prefixes in table order. "L1+R1+A" gives modifier bits 9 and 10 with button 0,
  // while "Start2" fails, since a name may be followed only by blanks and then '+' or the end.
  const char *cursor = item;
  *modifiers = 0;
  for (;;) {
    int found = -1;
    const char *rest = nullptr;
    for (size_t i = 0; i < std::size(kGamepadKeyNames) && found < 0; ++i) {
      if ((rest = StringStartsWithNoCase(cursor, kGamepadKeyNames[i]))) found = kGamepadKeyIds[i];
    }
    if (found < 0) return false;
    while (*rest == ' ' || *rest == '\t') ++rest;
    if (*rest == 0) {
      *button = found;
      return true;
    }
    if (*rest != '+') return false;
    *modifiers |= 1u << found;
    cursor = rest + 1;
  }
}

bool parse_gamepad_line(const char *key, char *value) {
  const int name = find_key_name(key);
  if (name < 0) return false;
  const KeyNameId &entry = kKeyNameId[name];
  // Only the Controls and ControlsP2 names mark a player as assigned; other names bind buttons to
  // single commands such as Pause, and Null binds them to 0.
  const bool player2 = entry.first == kCmdControlsP2 && name != 0;
  if (entry.first == kCmdControlsP1 && name != 0) s_has_assigned_joypad_controls |= 1;
  if (player2) s_has_assigned_joypad_controls |= 2;
  char *cursor = value;
  // Unlike [KeyMap], every name stops after count items, so a single command takes one button; an
  // empty item leaves its slot unbound.
  for (int k = 0; cursor != nullptr && k < entry.count; ++k) {
    char *item = NextDelim(&cursor, ',');
    if (*item == 0) continue;
    int button = 0;
    uint32_t modifiers = 0;
    if (!parse_gamepad_item(item, &button, &modifiers)) {
      std::fprintf(stderr, "Unknown gamepad button: '%s'\n", item);
      continue;
    }
    GamepadMap_Add(button + (player2 ? kGamepadP2Offset : 0), modifiers,
                   uint16_t(name == 0 ? 0 : entry.first + k));
  }
  return true;
}

// ---- Reading -------------------------------------------------------------

void set_defaults() {
  // Only the fields listed here change; every other field keeps what g_config held before, which
  // ConfigReset zeroes.
  HostConfig &c = g_config;
  c.display_aspect = 0;
  c.enable_audio = 1;
  c.audio_freq = 32040;
  c.audio_channels = 2;
  c.audio_samples = 512;
  c.skip_launcher = 0;
  c.coverage_capture = -1;
  c.vsync = 1;
  c.rewind_enabled = 1;
  c.rewind_depth = 60;
  c.rewind_interval = 6;
  c.volume = 100;
  c.enable_reference_oracle = 1;
  c.enable_gamepad1 = 1;
  c.enable_gamepad2 = 1;
  c.source_p1 = 1;
  c.source_p2 = 0;
  c.gamepad_deadzone = kGamepadDeadzoneDefault;
  s_player_src_seen[0] = s_player_src_seen[1] = false;
}

// Base 10 via strtol: leading blanks are skipped, unparsable text gives 0 and "12abc" gives 12.
long number(const char *value) { return std::strtol(value, nullptr, 10); }

// When ParseBool rejects the value the field keeps its value, and false makes the caller report
// the line.
bool set_bool(uint8_t *field, const char *value) {
  bool parsed = false;
  if (!ParseBool(value, &parsed)) return false;
  *field = parsed;
  return true;
}

// The value is cut to fit; blanks the cut leaves at its end go too, since a
// read drops them and the rewrite of the file would change the setting.
void set_text(char *field, size_t size, const char *value) {
  // snprintf keeps at most size - 1 characters.
  std::snprintf(field, size, "%s", value);
  size_t length = std::strlen(field);
  while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == '\t')) --length;
  field[length] = 0;
}

bool set_vsync(const char *value) {
  if (StringEqualsNoCase(value, "adaptive") || !std::strcmp(value, "2")) {
    g_config.vsync = 2;
    return true;
  }
  return set_bool(&g_config.vsync, value);
}

// "1280x720" sets 1280 by 720. A value with no 'x' still sets the width from its leading number
// but returns false and leaves the height as it was.
bool set_window_size(const char *value) {
  if (StringEqualsNoCase(value, "Auto")) {
    g_config.window_width = g_config.window_height = 0;
    return true;
  }
  g_config.window_width = std::atoi(value);
  const char *x = std::strchr(value, 'x');
  if (x == nullptr) return false;
  g_config.window_height = std::atoi(x + 1);
  return true;
}

// Each aspect accepts its ratio, its name or its number: "8:7", "SquarePixels" and "1" all give 1.
bool set_display_aspect(const char *value) {
  static const char *const kNames[3][3] = {
      {"4:3", "CRT", "0"}, {"8:7", "SquarePixels", "1"}, {"1:1", "SquareFrame", "2"}};
  for (int aspect = 0; aspect < 3; ++aspect) {
    for (const char *name : kNames[aspect]) {
      if (StringEqualsNoCase(value, name)) {
        g_config.display_aspect = uint8_t(aspect);
        return true;
      }
    }
  }
  return false;
}

bool handle_graphics(const char *key, char *value) {
  HostConfig &c = g_config;
  if (StringEqualsNoCase(key, "FrameBlend")) return set_bool(&c.frame_blend, value);
  if (StringEqualsNoCase(key, "VSync")) return set_vsync(value);
  if (StringEqualsNoCase(key, "Renderer")) return set_text(c.renderer, sizeof c.renderer, value), true;
  if (StringEqualsNoCase(key, "WindowSize")) return set_window_size(value);
  if (StringEqualsNoCase(key, "NewRenderer")) return set_bool(&c.new_renderer, value);
  if (StringEqualsNoCase(key, "IgnoreAspectRatio")) return set_bool(&c.ignore_aspect_ratio, value);
  if (StringEqualsNoCase(key, "DisplayAspect")) return set_display_aspect(value);
  // The uint8_t casts wrap: WindowScale = 257 gives 1.
  if (StringEqualsNoCase(key, "Fullscreen")) return c.fullscreen = uint8_t(number(value)), true;
  if (StringEqualsNoCase(key, "WindowScale")) return c.window_scale = uint8_t(number(value)), true;
  if (StringEqualsNoCase(key, "OutputMethod")) {
    // Any other value, "SDL" included, gives 0.
    c.output_method = StringEqualsNoCase(value, "SDL-Software") ? 1 : StringEqualsNoCase(value, "OpenGL") ? 2 : 0;
    return true;
  }
  if (StringEqualsNoCase(key, "LinearFiltering")) return set_bool(&c.linear_filtering, value);
  if (StringEqualsNoCase(key, "NoSpriteLimits")) return set_bool(&c.no_sprite_limits, value);
  if (StringEqualsNoCase(key, "Widescreen")) return set_bool(&c.widescreen, value);
  // Shader points into the file's text, which s_texts keeps alive; an empty value clears it.
  if (StringEqualsNoCase(key, "Shader")) return c.shader = *value ? value : nullptr, true;
  return false;
}

bool handle_sound(const char *key, const char *value) {
  HostConfig &c = g_config;
  // Volume is clamped to 0-100; AudioFreq and AudioSamples wrap above 65535, AudioChannels above
  // 255.
  if (StringEqualsNoCase(key, "Volume")) return c.volume = int32_t(std::clamp(number(value), 0L, 100L)), true;
  if (StringEqualsNoCase(key, "EnableAudio")) return set_bool(&c.enable_audio, value);
  if (StringEqualsNoCase(key, "AudioFreq")) return c.audio_freq = uint16_t(number(value)), true;
  if (StringEqualsNoCase(key, "AudioChannels")) return c.audio_channels = uint8_t(number(value)), true;
  if (StringEqualsNoCase(key, "AudioSamples")) return c.audio_samples = uint16_t(number(value)), true;
  return false;
}

bool handle_general(const char *key, const char *value) {
  HostConfig &c = g_config;
  if (StringEqualsNoCase(key, "RunAhead")) return c.run_ahead = int32_t(number(value)), true;
  // Any nonzero number turns Autosave on.
  if (StringEqualsNoCase(key, "Autosave")) return c.autosave = number(value) != 0, true;
  if (StringEqualsNoCase(key, "DisplayPerfInTitle")) return set_bool(&c.display_perf_in_title, value);
  if (StringEqualsNoCase(key, "DisableFrameDelay")) return set_bool(&c.disable_frame_delay, value);
  if (StringEqualsNoCase(key, "EnableReferenceOracle")) return set_bool(&c.enable_reference_oracle, value);
  if (StringEqualsNoCase(key, "SkipLauncher")) return set_bool(&c.skip_launcher, value);
  return false;
}

bool handle_gamepad_map(const char *key, char *value) {
  HostConfig &c = g_config;
  if (StringEqualsNoCase(key, "EnableGamepad1")) return set_bool(&c.enable_gamepad1, value);
  if (StringEqualsNoCase(key, "EnableGamepad2")) return set_bool(&c.enable_gamepad2, value);
  // The old default value is read as the current default and flagged so start-up can report the
  // change.
  if (StringEqualsNoCase(key, "GamepadDeadzone")) {
    c.gamepad_deadzone = int32_t(number(value));
    if (c.gamepad_deadzone == kGamepadDeadzoneOld) {
      c.gamepad_deadzone = kGamepadDeadzoneDefault;
      s_deadzone_migrated = true;
    }
    return true;
  }
  // Any other key is tried as a binding name; an unknown name returns false.
  return parse_gamepad_line(key, value);
}

// Returns true for unknown keys too; only a SourceP1 or SourceP2 outside 0-2 is refused, and the
// previous source then stays in place.
bool handle_controller(const char *key, const char *value) {
  HostConfig &c = g_config;
  if (StringEqualsNoCase(key, "RewindGesture")) set_text(c.rewind_gesture, sizeof c.rewind_gesture, value);
  if (StringEqualsNoCase(key, "LauncherGesture")) set_text(c.launcher_gesture, sizeof c.launcher_gesture, value);
  for (int player = 0; player < 2; ++player) {
    if (!StringEqualsNoCase(key, player ? "SourceP2" : "SourceP1")) continue;
    const long source = number(value);
    if (source < 0 || source > 2) return false;
    (player ? c.source_p2 : c.source_p1) = int32_t(source);
    s_player_src_seen[player] = true;
  }
  return true;
}

// Keys of [Video] and [Emulation], mapped onto the [Graphics] and [General] settings; unknown keys
// are accepted without a message.
bool handle_video(const char *key, const char *value) {
  HostConfig &c = g_config;
  if (StringEqualsNoCase(key, "FrameBlend")) return set_bool(&c.frame_blend, value);
  if (StringEqualsNoCase(key, "Vsync")) return set_vsync(value);
  if (StringEqualsNoCase(key, "Renderer")) return set_text(c.renderer, sizeof c.renderer, value), true;
  if (StringEqualsNoCase(key, "LinearFilter")) return set_bool(&c.linear_filtering, value);
  if (StringEqualsNoCase(key, "RunAhead")) return c.run_ahead = int32_t(number(value)), true;
  return true;
}

// Unknown keys are accepted without a message.
bool handle_rewind(const char *key, const char *value) {
  HostConfig &c = g_config;
  if (StringEqualsNoCase(key, "Enabled")) return set_bool(&c.rewind_enabled, value);
  if (StringEqualsNoCase(key, "Depth")) return c.rewind_depth = int32_t(number(value)), true;
  if (StringEqualsNoCase(key, "Interval")) return c.rewind_interval = int32_t(number(value)), true;
  return true;
}

// Both keys need a boolean value; an unparsable one is refused before the key is looked at.
bool handle_diagnostics(const char *key, const char *value) {
  bool on = false;
  if (!ParseBool(value, &on)) return false;
  if (StringEqualsNoCase(key, "ExposeCoverageMod")) return g_config.expose_coverage_mod = on, true;
  if (StringEqualsNoCase(key, "CoverageCapture")) return g_config.coverage_capture = on ? 1 : 0, true;
  return false;
}

// The section id of a header line; -1 when it names none.
int section_of_header(const char *line) {
  // Headers match whole and case-insensitively. [Emulation] is read as [Video], and any
  // [Controller.…] subsection is accepted and then ignored by HandleIniConfig.
  static const struct {
    const char *header;
    int id;
  } kSections[] = {
      {"[KeyMap]", kIniKeyMap},         {"[Graphics]", kIniGraphics},     {"[Sound]", kIniSound},
      {"[General]", kIniGeneral},       {"[Features]", kIniFeatures},     {"[GamepadMap]", kIniGamepadMap},
      {"[Netplay]", kIniNetplay},       {"[Controller]", kIniController}, {"[Video]", kIniVideo},
      {"[Emulation]", kIniVideo},       {"[Rewind]", kIniRewind},         {"[Diagnostics]", kIniDiagnostics},
  };
  for (const auto &section : kSections)
    if (StringEqualsNoCase(line, section.header)) return section.id;
  if (StringStartsWithNoCase(line, "[Controller.")) return kIniControllerSub;
  return -1;
}

// Falls back to the path as given when it cannot be made absolute, so such a file is compared by
// that spelling in the include chain.
std::string absolute_path(const char *path) {
  char full[kHostPathSize];
  return tarvix_abspath(path, full, sizeof full) ? std::string(full) : std::string(path);
}

// An include line of path: the named file, beside path, read one level deeper.
void read_include(const char *path, int line_number, const char *name, int depth) {
  // The name is resolved beside the including file, and the returned buffer is freed with
  // std::free.
  std::unique_ptr<char, TextFree> included(ReplaceFilenameWithNewPath(path, name));
  const std::string full = absolute_path(included.get());
  // Checks run in order: a file already in the chain, then the 64-file limit, then depth. A depth
  // refusal and a failed read share the "Unable to read" message.
  if (std::find(s_include_chain.begin(), s_include_chain.end(), full) != s_include_chain.end()) {
    std::fprintf(stderr, "%s:%d: Warning: %s is already being read; include skipped\n", path, line_number,
                 included.get());
  } else if (s_files_read >= kConfigFileLimit) {
    std::fprintf(stderr, "%s:%d: Warning: %s not read: one start reads at most %d configuration files\n", path,
                 line_number, included.get(), kConfigFileLimit);
  } else if (depth >= kIncludeDepthLimit || !ParseOneConfigFile(included.get(), depth + 1)) {
    if (const char *why = UnreadableFileText(included.get()))
      std::fprintf(stderr, "Warning: Unable to read %s: it %s\n", included.get(), why);
    else
      std::fprintf(stderr, "Warning: Unable to read %s\n", included.get());
  }
}

// Why a configuration file gave no settings, in one line; why: what keeps
// a file that is there from being read, null when none is there.
void tell_unread(const char *file, const char *why) {
  if (!why) {
    std::fprintf(stderr, "Warning: Unable to read config file %s\n", file);
    return;
  }
  std::fprintf(stderr, "[config.ini] %s %s: it is left as it is, and the default settings are used\n", file, why);
}

constexpr int kNoSection = -2;
constexpr int kInvalidSection = -1;

void parse_config(const char *path, bool with_defaults) {
  // with_defaults starts over from the defaults and a zero file count. An overlay keeps g_config,
  // so its values override the main file's, and its files count toward the same 64.
  if (with_defaults) {
    set_defaults();
    s_files_read = 0;
  }
  const char *file = path ? path : "config.ini";
  const bool read = ParseOneConfigFile(file, 0);
  const char *why = read ? nullptr : UnreadableFileText(file);
  const bool kept = why != nullptr;
  if (!read) tell_unread(file, why);
  // After each pass, names no file set get their default keys and unassigned players their default
  // buttons.
  keymap_add_defaults();
  joymap_add_defaults();
  if (with_defaults) {
    // Only the main pass records what the active file set by itself; the overlay leaves this
    // snapshot alone.
    s_own_settings = g_config;
    s_active_path = file;
    s_active_kept = kept;
  }
  // Updated after every pass, so after the overlay it holds the merged start-up settings, which
  // WriteConfigFile treats as unchanged.
  s_loaded_settings = g_config;
}

// ---- Writing -------------------------------------------------------------

struct KvsRow {
  // The section and key as spelled on output; used is set once the row is written or must not be.
  const char *section;
  const char *key;
  std::string value;
  bool used;
};

// Every build_rows uses this order, so WriteConfigFile pairs rows of different builds by index;
// pending rows are also appended in this order.
constexpr struct {
  const char *section, *key;
} kKvsLayout[] = {
    {"Graphics", "WindowScale"},      {"Graphics", "Fullscreen"},     {"Graphics", "DisplayAspect"},
    {"Graphics", "OutputMethod"},     {"Graphics", "LinearFiltering"}, {"Graphics", "Shader"},
    {"Graphics", "Widescreen"},       {"Sound", "EnableAudio"},       {"Sound", "AudioFreq"},
    {"GamepadMap", "EnableGamepad1"}, {"GamepadMap", "EnableGamepad2"}, {"General", "SkipLauncher"},
    {"GamepadMap", "GamepadDeadzone"}, {"Netplay", "PlayerName"},     {"Graphics", "FrameBlend"},
    {"Graphics", "VSync"},            {"Graphics", "Renderer"},       {"General", "RunAhead"},
    {"Sound", "Volume"},              {"Controller", "SourceP1"},     {"Controller", "SourceP2"},
    {"Rewind", "Enabled"},            {"Rewind", "Depth"},            {"Rewind", "Interval"},
    {"KeyMap", "VolumeUp"},           {"KeyMap", "VolumeDown"},
};

// Formats twice: a measuring pass on a va_copy, since the first vsnprintf consumes its list, then
// into a buffer one longer for the NUL, which the final resize drops. A key missing from
// kKvsLayout ends the program.
__attribute__((format(printf, 4, 5))) void cfg_set(std::vector<KvsRow> &rows, const char *section,
                                                    const char *key, const char *format, ...) {
  for (KvsRow &row : rows) {
    if (!StringEqualsNoCase(row.section, section) || !StringEqualsNoCase(row.key, key)) continue;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    row.value.resize(size_t(std::max(length, 0)) + 1);
    std::vsnprintf(row.value.data(), row.value.size(), format, args);
    row.value.resize(size_t(std::max(length, 0)));
    va_end(args);
    return;
  }
  Die("WriteConfigFile: no kvs row for the requested key");
}

// A used row is neither matched against file lines nor appended, so those lines are copied as they
// stand.
void mark_used(std::vector<KvsRow> &rows, const char *section, const char *key) {
  for (KvsRow &row : rows)
    if (StringEqualsNoCase(row.section, section) && StringEqualsNoCase(row.key, key)) row.used = true;
}

std::vector<KvsRow> build_rows(const HostConfig &c) {
  std::vector<KvsRow> rows;
  for (const auto &layout : kKvsLayout) rows.push_back({layout.section, layout.key, {}, false});
  static const char *const kAspects[] = {"4:3", "8:7", "1:1"};
  cfg_set(rows, "Graphics", "WindowScale", "%d", c.window_scale);
  cfg_set(rows, "Graphics", "Fullscreen", "%d", c.fullscreen);
  // Aspects above 2 are written as 4:3.
  cfg_set(rows, "Graphics", "DisplayAspect", "%s", kAspects[c.display_aspect > 2 ? 0 : c.display_aspect]);
  cfg_set(rows, "Graphics", "OutputMethod", "%s",
          c.output_method == 2 ? "OpenGL" : c.output_method == 1 ? "SDL-Software" : "SDL");
  cfg_set(rows, "Graphics", "LinearFiltering", "%d", c.linear_filtering);
  cfg_set(rows, "Graphics", "Shader", "%s", c.shader ? c.shader : "");
  cfg_set(rows, "Graphics", "Widescreen", "%d", c.widescreen);
  cfg_set(rows, "Sound", "EnableAudio", "%d", c.enable_audio);
  cfg_set(rows, "Sound", "AudioFreq", "%d", c.audio_freq);
  cfg_set(rows, "GamepadMap", "EnableGamepad1", "%s", c.enable_gamepad1 ? "true" : "false");
  cfg_set(rows, "GamepadMap", "EnableGamepad2", "%s", c.enable_gamepad2 ? "true" : "false");
  cfg_set(rows, "General", "SkipLauncher", "%d", c.skip_launcher);
  cfg_set(rows, "GamepadMap", "GamepadDeadzone", "%d", c.gamepad_deadzone);
  cfg_set(rows, "Netplay", "PlayerName", "%s", c.player_name);
  cfg_set(rows, "Graphics", "FrameBlend", "%d", c.frame_blend);
  cfg_set(rows, "Graphics", "VSync", "%s", c.vsync == 2 ? "adaptive" : c.vsync ? "1" : "0");
  // Empty stays empty: a written "auto" would override OutputMethod.
  cfg_set(rows, "Graphics", "Renderer", "%s", c.renderer);
  cfg_set(rows, "General", "RunAhead", "%d", c.run_ahead);
  cfg_set(rows, "Sound", "Volume", "%d", c.volume);
  cfg_set(rows, "Controller", "SourceP1", "%d", c.source_p1);
  cfg_set(rows, "Controller", "SourceP2", "%d", c.source_p2);
  if (s_rewind_keys) {
    cfg_set(rows, "Rewind", "Enabled", "%d", c.rewind_enabled);
    cfg_set(rows, "Rewind", "Depth", "%d", c.rewind_depth);
    cfg_set(rows, "Rewind", "Interval", "%d", c.rewind_interval);
  } else {
    for (const char *key : {"Enabled", "Depth", "Interval"}) mark_used(rows, "Rewind", key);
  }
  // The volume keys are rewritten only after a migration, to the names keymap_bind_item moved them
  // to.
  if (s_keymap_migrated) {
    cfg_set(rows, "KeyMap", "VolumeUp", "%s", "Keypad +");
    cfg_set(rows, "KeyMap", "VolumeDown", "%s", "Keypad -");
  } else {
    mark_used(rows, "KeyMap", "VolumeUp");
    mark_used(rows, "KeyMap", "VolumeDown");
  }
  return rows;
}

// Writes the key in its layout spelling with " = " and marks the row used, so any later line for
// the same key in that section is copied unchanged.
void emit_key_line(std::string &out, KvsRow &row) {
  out += row.key;
  out += " = ";
  out += row.value;
  out += '\n';
  row.used = true;
}

void emit_pending_of(std::string &out, std::vector<KvsRow> &rows, const std::string &section) {
  for (KvsRow &row : rows)
    if (!row.used && StringEqualsNoCase(row.section, section.c_str())) emit_key_line(out, row);
}

// Where the blank lines that end out begin (out.size() when it ends in none).
size_t trailing_blank_lines(const std::string &out) {
  // Steps back one line at a time while lines hold only blanks, tabs or CR. For "a = 1" and two
  // newlines (7 bytes), the line at byte 6 is blank and the one before is not, so it returns 6.
  size_t end = out.size();
  while (end > 0) {
    const size_t previous = end >= 2 ? out.rfind('\n', end - 2) : std::string::npos;
    const size_t start = previous == std::string::npos ? 0 : previous + 1;
    if (out.find_first_not_of(" \t\r", start) < end - 1) break;
    end = start;
  }
  return end;
}

// The pending rows of the section being left join its last setting, before
// the blank lines that separate it from the next section.
void emit_pending_at_section_end(std::string &out, std::vector<KvsRow> &rows, const std::string &section) {
  // Called with an empty section before the first header, it adds nothing, since every row names a
  // section.
  const size_t blanks = trailing_blank_lines(out);
  const std::string tail = out.substr(blanks);
  out.resize(blanks);
  emit_pending_of(out, rows, section);
  out += tail;
}

const char *skip_blanks(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

// The line, past blanks and one optional '#' with its blanks, assigns key.
bool line_assigns(const std::string &line, const char *key) {
  // A commented-out "# VSync = 1" also matches, so a write turns it into a live setting;
  // "VSyncRate =" does not, since only blanks may stand between the key and '='.
  const char *text = skip_blanks(line.c_str());
  if (*text == '#') text = skip_blanks(text + 1);
  const char *rest = StringStartsWithNoCase(text, key);
  return rest && *skip_blanks(rest) == '=';
}
}  // namespace

// ---- Reading: public entries ---------------------------------------------

void ParseConfigFile(const char *path) { parse_config(path, true); }

void ParseConfigOverlay(const char *path) { parse_config(path, false); }

// The overlay is read only when readable. A config.local.ini that is there but unreadable is
// reported; one that is missing is not.
void ParseConfigFiles(const char *path) {
  ParseConfigFile(path);
  if (tarvix_file_readable("config.local.ini"))
    ParseConfigOverlay("config.local.ini");
  else if (const char *why = UnreadableFileText("config.local.ini"))
    std::fprintf(stderr, "Warning: config.local.ini %s: it is not read\n", why);
}

// Returns false only when the file cannot be read. The text stays in s_texts for the rest of the
// run, since handlers keep pointers into it, and g_config.config_text ends at the text of the most
// recently opened file.
bool ParseOneConfigFile(const char *path, int depth) {
  size_t length = 0;
  char *text = reinterpret_cast<char *>(ReadWholeFile(path, &length));
  if (text == nullptr) return false;
  s_texts.emplace_back(text);
  g_config.config_text = text;
  ++s_files_read;
  // Pushed before the lines are read, so an include of this file at any depth counts as a cycle;
  // popped when the file ends.
  s_include_chain.push_back(absolute_path(path));
  int section = kNoSection;
  TextLines lines = TextLinesOver(text, length, path);
  while (char *line = NextLineStripComments(&lines)) {
    const int line_number = lines.number;
    if (*line == 0) continue;
    if (*line == '[') {
      // After an invalid header its lines are skipped without a message until the next header.
      section = section_of_header(line);
      if (section < 0) {
        std::fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, line_number, line);
        section = kInvalidSection;
      }
      continue;
    }
    // Includes are followed anywhere, even before the first header; the included file starts with
    // no section, and this file's section resumes after it.
    if (const char *include = SkipPrefix(line, "!include ")) {
      char *rest = const_cast<char *>(include);
      read_include(path, line_number, NextPossiblyQuotedString(&rest), depth);
      continue;
    }
    // Lines before any header are reported one by one.
    if (section == kNoSection) {
      std::fprintf(stderr, "%s:%d: Expecting [section]\n", path, line_number);
      continue;
    }
    char *value = SplitKeyValue(line);
    if (value == nullptr) {
      std::fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, line_number);
      continue;
    }
    if (section != kInvalidSection && !HandleIniConfig(section, line, value))
      std::fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, line_number, line);
  }
  s_include_chain.pop_back();
  return true;
}

// A false return makes ParseOneConfigFile report the line; ReloadSection ignores it.
bool HandleIniConfig(int section, const char *key, char *value) {
  switch (section) {
    case kIniKeyMap: return parse_keymap_line(key, value);
    case kIniGraphics: return handle_graphics(key, value);
    case kIniSound: return handle_sound(key, value);
    case kIniGeneral: return handle_general(key, value);
    case kIniGamepadMap: return handle_gamepad_map(key, value);
    case kIniNetplay:
      if (!StringEqualsNoCase(key, "PlayerName")) return false;
      set_text(g_config.player_name, sizeof g_config.player_name, value);
      return true;
    case kIniController: return handle_controller(key, value);
    case kIniControllerSub: return true;
    case kIniVideo: return handle_video(key, value);
    case kIniRewind: return handle_rewind(key, value);
    case kIniDiagnostics: return handle_diagnostics(key, value);
    default: return false;  // [Features] and unknown ids
  }
}

// Rereads one section from the main file and then config.local.ini, so local lines are applied
// last. Each text is freed when its file is done, so only handlers that copy their values may run
// through here.
void ReloadSection(const char *path, const char *header, int section, bool skip_pad_switches) {
  for (const char *file : {path ? path : "config.ini", "config.local.ini"}) {
    size_t length = 0;
    char *text = reinterpret_cast<char *>(ReadWholeFile(file, &length));
    if (text == nullptr) continue;
    bool inside = false;
    TextLines lines = TextLinesOver(text, length, file);
    while (char *line = NextLineStripComments(&lines)) {
      if (*line == '[') {
        inside = StringEqualsNoCase(line, header);
        continue;
      }
      if (!inside) continue;
      char *value = SplitKeyValue(line);
      if (value == nullptr) continue;
      // skip_pad_switches keeps the running EnableGamepad and deadzone values rather than the
      // files'.
      if (skip_pad_switches && (StringEqualsNoCase(line, "EnableGamepad1") ||
                                StringEqualsNoCase(line, "EnableGamepad2") ||
                                StringEqualsNoCase(line, "GamepadDeadzone")))
        continue;
      HandleIniConfig(section, line, value);
    }
    std::free(text);
  }
}

// Later writes treat every value equal to this snapshot as unchanged and write the active file's
// own value for it.
void ConfigMarkLoaded() { s_loaded_settings = g_config; }

const char *ConfigActivePath() { return s_active_path.c_str(); }

bool ConfigKeyMapMigrated() { return s_keymap_migrated; }
bool ConfigDeadzoneMigrated() { return s_deadzone_migrated; }
void ConfigEnableRewindKeys() { s_rewind_keys = true; }
bool ConfigHasPlayerSource(unsigned player) { return player < 2 && s_player_src_seen[player]; }

// Must run before parsing, since the migrations in keymap_bind_item and the defaults added after
// each pass read these. F7 and F8 go to SaveStateMenu and Rewind, and Load slots 7 and 8 take F11
// and F12, as kStateMenuConfigMenuKeys writes them.
void ConfigUseStateMenuDefaults() {
  s_state_menu_defaults = true;
  s_default_keys.code[kCmdLoadFirst + 6] = function_key(11);
  s_default_keys.code[kCmdLoadFirst + 7] = function_key(12);
  s_default_keys.code[kCmdSaveStateMenu] = function_key(7);
  s_default_keys.code[kCmdRewind] = function_key(8);
}

// Ctrl+L opens the launcher; without this call OpenLauncher has no default key.
void ConfigUseInGameLauncherDefaults() { s_default_keys.code[kCmdOpenLauncher] = kKeyCtrl | 'l'; }

// Returns all module state to its value before start-up, for tests; g_config is cleared before the
// kept texts are freed.
void ConfigReset() {
  g_config = HostConfig{};
  s_keymap_migrated = s_deadzone_migrated = s_rewind_keys = s_state_menu_defaults = false;
  s_player_src_seen[0] = s_player_src_seen[1] = false;
  s_default_keys = kDefaultKbdControls;
  s_texts.clear();
  s_include_chain.clear();
  s_files_read = 0;
  s_own_settings = s_loaded_settings = HostConfig{};
  s_active_path = "config.ini";
  s_active_kept = false;
  keymap_clear();
  joymap_clear();
}

// ---- Writing: public entry -----------------------------------------------

bool WriteConfigFile(const char *path) {
  const char *file = path ? path : "config.ini";
  // The start said why it was not read.
  if (s_active_kept && s_active_path == file) return false;
  // Three builds of the same layout pair by index. A value equal to what start-up loaded is
  // replaced by the active file's own, so an overlay value stays out of the file: if
  // config.local.ini set Volume 50 over the file's 100, an untouched 50 is written back as 100,
  // while a change to 70 is written as 70.
  std::vector<KvsRow> rows = build_rows(g_config);
  const std::vector<KvsRow> own = build_rows(s_own_settings), loaded = build_rows(s_loaded_settings);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].value == loaded[i].value) rows[i].value = own[i].value;
  size_t old_length = 0;
  char *old_text = reinterpret_cast<char *>(ReadWholeFile(file, &old_length));
  // Its lines would be lost: only a file that is not there is written anew.
  if (const char *why = old_text ? nullptr : UnreadableFileText(file)) {
    std::fprintf(stderr, "Warning: unable to write config file %s: it %s\n", file, why);
    return false;
  }
  std::string out;
  std::string section;
  const std::string old(old_text ? old_text : "", old_text ? old_length : 0);
  std::free(old_text);
  // The player's editor wrote the mark: it stays.
  const size_t mark = ByteOrderMarkLength(old.data(), old.size());
  out.append(old, 0, mark);
  const char *const old_end = old.data() + old.size();
  for (const char *at = old.data() + mark; at != nullptr && at < old_end;) {
    const char *next = nullptr;
    // Lines are kept whole, however long, a NUL byte and all.
    std::string line(at, FindLineEnd(at, old_end, &next));
    at = next;
    const char *first = skip_blanks(line.c_str());
    // A header first flushes the section being left, then names the new one: the text after '[' up
    // to ']', at most 63 characters, compared case-insensitively with row sections.
    if (*first == '[') {
      emit_pending_at_section_end(out, rows, section);
      const char *name = first + 1;
      section.assign(name, std::min<size_t>(std::strcspn(name, "]"), 63));
      out += line + '\n';
      continue;
    }
    // Lines outside any section pass through; inside one, the first unused row whose key the line
    // assigns replaces the line.
    if (!section.empty()) {
      KvsRow *match = nullptr;
      for (KvsRow &row : rows) {
        if (!row.used && StringEqualsNoCase(row.section, section.c_str()) && line_assigns(line, row.key)) {
          match = &row;
          break;
        }
      }
      if (match) {
        emit_key_line(out, *match);
        continue;
      }
      // Msu1Enabled and Msu1Dir lines in [Sound] are dropped from the rewritten file.
      if (StringEqualsNoCase(section.c_str(), "Sound") &&
          (line_assigns(line, "Msu1Enabled") || line_assigns(line, "Msu1Dir")))
        continue;
    }
    out += line + '\n';
  }
  // Rows still unused after the last section go at its end. Each remaining section is then
  // appended as a new block, in the layout order of its first row; emit_pending_of marks the whole
  // section used, so no header repeats.
  emit_pending_at_section_end(out, rows, section);
  for (KvsRow &row : rows) {
    if (row.used) continue;
    out += std::string("\n[") + row.section + "]\n";
    emit_pending_of(out, rows, row.section);
  }
  // The whole text replaces the file in one call; on failure the reason is printed and false
  // returned.
  if (!platform_write_file_replacing(file, out.data(), out.size())) {
    std::fprintf(stderr, "Warning: unable to write config file %s: %s\n", file,
                 FileFailureText(file, platform_last_error()));
    return false;
  }
  return true;
}

// ---- Key and gamepad bindings --------------------------------------------

uint16_t KeyCodeFromSdl(SdlKeycode keycode, uint16_t modifiers) {
  // Keycodes with bits outside the scancode mask and the low 9 bits give 0, which the lookups
  // treat as no binding; key_of would otherwise fold distinct keys together.
  if (keycode & ~(kSdlkScancodeMask | 0x1FFu)) return 0;
  return uint16_t(key_of(keycode) | modifiers);
}

bool KeyMapHash_Add(uint16_t key_code, uint16_t command) {
  // Entry numbers are 16-bit; the limit check fires at multiples of 256, first at 10240 entries.
  if (s_keymap_hash.size() % 256 == 0 && s_keymap_hash.size() > 10000) Die("Too many keys");
  uint16_t *head = &s_keymap_hash_first[key_code % kKeyMapBuckets];
  uint16_t last = 0;  // entry number + 1 of the chain's end
  // Walks to the chain's end, remembering its last entry so a new one can be linked after it.
  for (uint16_t link = *head; link; link = s_keymap_hash[link - 1].next) {
    KeyMapEntry &entry = s_keymap_hash[link - 1];
    last = link;
    if (entry.code != key_code) continue;
    const bool new_is_menu = command == kCmdSaveStateMenu || command == kCmdRewind;
    const bool old_is_menu = entry.command == kCmdSaveStateMenu || entry.command == kCmdRewind;
    const auto is_slot = [](uint16_t id) { return id >= kCmdLoadFirst && id < kCmdSaveFirst + 20; };
    // On a code already bound, SaveStateMenu or Rewind takes it from a Load or Save slot and
    // reports success. A slot arriving after a menu command is dropped but still reported as
    // success, and every other clash keeps the first binding and returns false.
    if (new_is_menu && is_slot(entry.command)) {
      entry.command = command;
      return true;
    }
    return old_is_menu && is_slot(command);
  }
  s_keymap_hash.push_back({key_code, command, 0});
  const uint16_t number = uint16_t(s_keymap_hash.size());
  (last ? s_keymap_hash[last - 1].next : *head) = number;
  return true;
}

void GamepadMap_Add(int button, uint32_t modifier_mask, uint16_t command) {
  if (button < 0 || button >= kGamepadButtonCount * 2) return;
  // The limit check fires at multiples of 64, first at 1024 entries.
  if (s_joymap_ents.size() % 64 == 0 && s_joymap_ents.size() > 1000) Die("Too many joypad keys");
  s_joymap_ents.push_back({modifier_mask, command, 0});
  const uint16_t number = uint16_t(s_joymap_ents.size());
  const int bits = std::popcount(modifier_mask);
  uint16_t *link = &s_joymap_first[button];
  // Keeps each button's list ordered by falling modifier count, with modifier-less entries last,
  // and puts a new entry before older ones with as many; so "L1+A" is found before plain "A" when
  // L1 is held.
  while (*link) {
    const JoyMapEntry &entry = s_joymap_ents[*link - 1];
    if (entry.modifiers == 0 || std::popcount(entry.modifiers) <= bits) break;
    link = &s_joymap_ents[*link - 1].next;
  }
  s_joymap_ents.back().next = *link;
  *link = number;
}

int FindCmdForSdlKey(SdlKeycode keycode, SdlKeymod mod) {
  if (keycode & ~(kSdlkScancodeMask | 0x1FFu)) return 0;
  uint16_t modifiers = 0;
  // A modifier key counts as a modifier only for other keys, so Right Shift alone, player 1's
  // default Select, looks up its bare code.
  if ((mod & kSdlKmodCtrl) && keycode != kSdlkLCtrl && keycode != kSdlkRCtrl) modifiers |= kKeyCtrl;
  if ((mod & kSdlKmodShift) && keycode != kSdlkLShift && keycode != kSdlkRShift) modifiers |= kKeyShift;
  if ((mod & kSdlKmodAlt) && keycode != kSdlkLAlt && keycode != kSdlkRAlt) modifiers |= kKeyAlt;
  const uint16_t code = KeyCodeFromSdl(keycode, modifiers);
  for (uint16_t link = s_keymap_hash_first[code % kKeyMapBuckets]; link; link = s_keymap_hash[link - 1].next)
    if (s_keymap_hash[link - 1].code == code) return s_keymap_hash[link - 1].command;
  return 0;
}

int FindCmdForGamepadButton(int button, uint32_t held) {
  if (button < 0 || button >= kGamepadButtonCount * 2) return 0;
  for (uint16_t link = s_joymap_first[button]; link; link = s_joymap_ents[link - 1].next) {
    const JoyMapEntry &entry = s_joymap_ents[link - 1];
    // The first entry whose modifiers are all held wins; held may carry extra bits.
    if ((entry.modifiers & held) == entry.modifiers) return entry.command;
  }
  return 0;
}

// Rebuilds the key map from the files' [KeyMap] sections as they stand now, then adds defaults for
// the names they leave out.
void ConfigReloadKeyMap(const char *path) {
  keymap_clear();
  ReloadSection(path, "[KeyMap]", kIniKeyMap, false);
  keymap_add_defaults();
}

void ConfigReloadGamepadMap(const char *path) {
  joymap_clear();
  ReloadSection(path, "[GamepadMap]", kIniGamepadMap, true);
  joymap_add_defaults();
}

// ---- The generated config.ini --------------------------------------------

namespace {
// Text of the generated config.ini, split so ConfigDefaultText can insert the menu keys that match
// the chosen defaults.
constexpr const char kDefaultConfigHead[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "# Skip the per-frame SDL_Delay and vertical sync; only for displays that\n"
    "# run at exactly 60 Hz\n"
    "DisableFrameDelay = 0\n"
    "# Run-ahead frames (0-4): the game's reaction shows that many frames early\n"
    "RunAhead = 0\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "# Widen the picture to fill the window (at least 16:9, at most 800 pixels wide)\n"
    "Widescreen = 0\n"
    "\n"
    "[Sound]\n"
    "# Play sound (0 = silent)\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "# Output sample rate in Hz\n"
    "AudioFreq = 32000\n"
    "# 1 = mono, 2 = stereo\n"
    "AudioChannels = 2\n"
    "# Device buffer length in sample frames (a power of two)\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# System-level shortcuts only. The 12 SNES controller buttons\n"
    "# (D-pad, A, B, X, Y, L, R, Start, Select) are set in keybinds.ini\n"
    "# next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "# Needs OutputMethod = OpenGL, which this build lacks; the TARVIX_SCREENSHOT\n"
    "# switches take screenshots instead\n"
    "Screenshot =\n";

constexpr const char kDefaultConfigMenuKeys[] =
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Load =       F1,       F2,       F3,       F4,       F5,       F6,       F7,       F8,       F9,       F10\n";

// Matches ConfigUseStateMenuDefaults: F7 and F8 open the menu and rewind, and Load slots 7 and 8
// sit on F11 and F12.
constexpr const char kStateMenuConfigMenuKeys[] =
    "SaveStateMenu = F7\n"
    "Rewind = F8\n"
    "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n";

// Its Controls lines give the same button ids as kDefaultGamepadCmds.
constexpr const char kDefaultConfigTail[] =
    "Save = Shift+F1, Shift+F2, Shift+F3, Shift+F4, Shift+F5, Shift+F6, Shift+F7, Shift+F8, Shift+F9, Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Switch a player's gamepad slot off to force keyboard-only play\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "# Order: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Shoulders are Lb and Rb (or L1 and R1), triggers L2 and R2\n"
    "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";
}  // namespace

std::string ConfigDefaultText(bool state_menu_defaults) {
  return std::string(kDefaultConfigHead) + (state_menu_defaults ? kStateMenuConfigMenuKeys : kDefaultConfigMenuKeys) +
         kDefaultConfigTail;
}
