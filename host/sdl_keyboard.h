// Keyboard names and codes as SDL3 has them, over SDL2. Usable before SDL is
// initialised: configuration files are read first.
#pragma once

#include <cstdint>

using SdlKeycode = uint32_t;
using SdlScancode = int;
using SdlKeymod = uint16_t;

// Keycodes of keys without a character carry this bit over their scancode.
constexpr SdlKeycode kSdlkScancodeMask = 1u << 30;
constexpr SdlKeycode kSdlkLCtrl = kSdlkScancodeMask | 224;
constexpr SdlKeycode kSdlkLShift = kSdlkScancodeMask | 225;
constexpr SdlKeycode kSdlkLAlt = kSdlkScancodeMask | 226;
constexpr SdlKeycode kSdlkRCtrl = kSdlkScancodeMask | 228;
constexpr SdlKeycode kSdlkRShift = kSdlkScancodeMask | 229;
constexpr SdlKeycode kSdlkRAlt = kSdlkScancodeMask | 230;

constexpr SdlKeymod kSdlKmodLShift = 0x0001;
constexpr SdlKeymod kSdlKmodRShift = 0x0002;
constexpr SdlKeymod kSdlKmodLCtrl = 0x0040;
constexpr SdlKeymod kSdlKmodRCtrl = 0x0080;
constexpr SdlKeymod kSdlKmodLAlt = 0x0100;
constexpr SdlKeymod kSdlKmodRAlt = 0x0200;
constexpr SdlKeymod kSdlKmodShift = kSdlKmodLShift | kSdlKmodRShift;
constexpr SdlKeymod kSdlKmodCtrl = kSdlKmodLCtrl | kSdlKmodRCtrl;
constexpr SdlKeymod kSdlKmodAlt = kSdlKmodLAlt | kSdlKmodRAlt;

constexpr int kSdlScancodeCount = 512;

// 0 for a name SDL does not know.
SdlKeycode sdl_get_key_from_name(const char *name);
SdlScancode sdl_get_scancode_from_name(const char *name);
// SDL's name of a key ("Keypad +", "F11", "F" for f); "" when it has none.
const char *sdl_get_key_name(SdlKeycode key);
// "" for a scancode without a name.
const char *sdl_get_scancode_name(SdlScancode scancode);
