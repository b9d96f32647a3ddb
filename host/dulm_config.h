// The host's configuration: config.ini, config.local.ini and their include
// files read into g_config and into the key and gamepad binding tables, and
// config.ini rewritten in place when a setting changed, keeping the user's
// layout and comments.
#pragma once

#include <cstdint>
#include <string>

#include "host/sdl_keyboard.h"

struct HostConfig {
  int32_t window_width, window_height;  // 0 x 0: automatic
  uint8_t new_renderer;
  uint8_t ignore_aspect_ratio;
  uint8_t display_aspect;  // 0 4:3, 1 8:7, 2 1:1
  uint8_t fullscreen;      // 0 windowed, 1 desktop, 2 with a mode change
  uint8_t window_scale;
  uint8_t enable_audio;
  uint8_t linear_filtering;
  uint8_t output_method;  // 0 SDL renderer, 1 SDL-Software, 2 OpenGL
  uint16_t audio_freq;
  uint8_t audio_channels;
  uint16_t audio_samples;
  uint8_t autosave;
  uint8_t no_sprite_limits;
  uint8_t widescreen;
  uint8_t display_perf_in_title;
  uint8_t disable_frame_delay;
  uint8_t skip_launcher;
  uint8_t expose_coverage_mod;
  int32_t coverage_capture;  // -1 unset, 0 off, 1 on
  char player_name[64];
  char rewind_gesture[64];
  char launcher_gesture[64];
  uint8_t frame_blend;
  uint8_t vsync;  // 0 off, 1 on, 2 adaptive
  uint8_t rewind_enabled;
  int32_t rewind_depth;
  int32_t rewind_interval;
  int32_t run_ahead;
  char renderer[32];  // SDL render driver name; empty: automatic
  int32_t volume;     // 0..100
  uint8_t enable_reference_oracle;
  // The text of the last file read. Every file's text stays allocated until
  // ConfigReset, because text settings such as shader point into it.
  char *config_text;
  const char *shader;  // null when empty
  uint8_t enable_gamepad1, enable_gamepad2;
  int32_t source_p1, source_p2;  // 0..2
  int32_t gamepad_deadzone;      // SDL axis units
};

extern HostConfig g_config;

// Section ids of HandleIniConfig.
constexpr int kIniKeyMap = 0;
constexpr int kIniGraphics = 1;
constexpr int kIniSound = 2;
constexpr int kIniGeneral = 3;
constexpr int kIniFeatures = 4;
constexpr int kIniGamepadMap = 5;
constexpr int kIniNetplay = 6;
constexpr int kIniController = 7;
constexpr int kIniControllerSub = 8;  // [Controller.anything]
constexpr int kIniVideo = 9;          // [Video] or [Emulation]
constexpr int kIniRewind = 10;
constexpr int kIniDiagnostics = 11;

// The former default dead zone, migrated to kGamepadDeadzoneDefault.
constexpr int32_t kGamepadDeadzoneOld = 10000;
constexpr int32_t kGamepadDeadzoneDefault = 3277;

// Sets the defaults of the settings that have one, reads path (null:
// "config.ini"), then completes the binding tables with their defaults. A
// file that is there but cannot be read gets one line saying why.
void ParseConfigFile(const char *path);
// Reads path over the settings already in force: what it does not repeat
// keeps its value. Then completes the binding tables as ParseConfigFile does.
void ParseConfigOverlay(const char *path);
// Start-up's reading: path (null: "config.ini"), then "config.local.ini"
// over it when that file exists.
void ParseConfigFiles(const char *path);
// One file at one include depth; false only when it cannot be read.
bool ParseOneConfigFile(const char *path, int depth);
// Applies one key of one section; false: not recognised or value refused.
bool HandleIniConfig(int section, const char *key, char *value);
// Re-applies the keys under header from path (null: "config.ini") and from
// "config.local.ini", silently.
void ReloadSection(const char *path, const char *header, int section, bool skip_pad_switches);
// Rewrites path (null: "config.ini"), keeping everything else: a setting
// changed since the files were read (ConfigMarkLoaded) gets its value from
// g_config, any other the value the active file itself gave it, so nothing
// read from config.local.ini is written. False, with a warning and the old
// file untouched, when it cannot be written; false at once for the active
// file when it was there but could not be read.
bool WriteConfigFile(const char *path);
// Start-up has read every file and made the settings sane: what changes
// after this is the player's, written back by WriteConfigFile.
void ConfigMarkLoaded();
// The file ParseConfigFile read last (the active configuration file).
const char *ConfigActivePath();

bool ConfigKeyMapMigrated();
bool ConfigDeadzoneMigrated();
// Makes WriteConfigFile write the [Rewind] settings.
void ConfigEnableRewindKeys();
// Whether a file set the input source of player 0 or 1.
bool ConfigHasPlayerSource(unsigned player);
// Default key bindings of titles with the save-state browser (before any file).
void ConfigUseStateMenuDefaults();
// Default key binding of the in-game launcher (before any file).
void ConfigUseInGameLauncherDefaults();
// The text of a newly generated config.ini.
std::string ConfigDefaultText(bool state_menu_defaults);

// Back to program start: settings zero, flags clear, binding tables empty,
// configuration texts freed.
void ConfigReset();

// ---- Command ids and the key and gamepad bindings ------------------------

// 1-12 and 13-24: controller buttons of players 1 and 2 (Up, Down, Left,
// Right, Select, Start, A, B, X, Y, L, R); 25-44 load and 45-64 save slot
// id - 25 / id - 45; then the single commands. 0 is no command.
constexpr uint16_t kCmdControlsP1 = 1;
constexpr uint16_t kCmdControlsP2 = 13;
constexpr uint16_t kCmdLoadFirst = 25;
constexpr uint16_t kCmdSaveFirst = 45;
constexpr uint16_t kCmdFullscreen = 65;
constexpr uint16_t kCmdReset = 66;
constexpr uint16_t kCmdPause = 67;
constexpr uint16_t kCmdPauseDimmed = 68;
constexpr uint16_t kCmdTurbo = 69;
constexpr uint16_t kCmdWindowBigger = 70;
constexpr uint16_t kCmdWindowSmaller = 71;
constexpr uint16_t kCmdDisplayPerf = 72;
constexpr uint16_t kCmdToggleRenderer = 73;
constexpr uint16_t kCmdToggleWidescreen = 74;
constexpr uint16_t kCmdVolumeUp = 75;
constexpr uint16_t kCmdVolumeDown = 76;
constexpr uint16_t kCmdSaveStateMenu = 77;
constexpr uint16_t kCmdRewind = 78;
constexpr uint16_t kCmdScreenshot = 79;
constexpr uint16_t kCmdOpenLauncher = 80;
constexpr int kCmdCount = 81;

// Key code bits over the keycode's low nine bits.
constexpr uint16_t kKeyScancodeFlag = 0x200;
constexpr uint16_t kKeyAlt = 0x400;
constexpr uint16_t kKeyShift = 0x800;
constexpr uint16_t kKeyCtrl = 0x1000;

// Gamepad buttons 0-14 are SDL's; 15 and 16 the left and right triggers.
// Player 2's bindings sit at button + kGamepadP2Offset.
constexpr int kGamepadButtonCount = 17;
constexpr int kGamepadP2Offset = 17;

// The key code of an SDL keycode with modifier bits; 0 when it has bits
// beyond the low nine and the scancode flag.
uint16_t KeyCodeFromSdl(SdlKeycode keycode, uint16_t modifiers);
// False for a conflicting duplicate.
bool KeyMapHash_Add(uint16_t key_code, uint16_t command);
void GamepadMap_Add(int button, uint32_t modifier_mask, uint16_t command);
int FindCmdForSdlKey(SdlKeycode keycode, SdlKeymod mod);
// held: bit n set while button n is down.
int FindCmdForGamepadButton(int button, uint32_t held);
void ConfigReloadKeyMap(const char *path);
void ConfigReloadGamepadMap(const char *path);
